// A game folder holding the camera-file fixtures (tests/fixtures/cameras)
// under "cameras/", with the engine core and its file system started over
// it, and helpers to write more camera files and to catch raised errors.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <new>
#include <string>

#include "camera/cam_parse.h"
#include "camera/cam_path.h"
#include "fixtures/fs_fixture.h"
#include "include/camera_api.h"

namespace camfix {

// The camera library as a fresh process has it: no parse session open and
// every slot as constructed.
inline void ResetCameraState(void)
{
    campath::Com_RestoreParseSessionDepth(0);
    for (campath::CameraPathDef &slot : campath::camera_slots) {
        slot.~CameraPathDef();
        new (&slot) campath::CameraPathDef();
    }
}

class CameraTest : public ::testing::Test {
  protected:
    std::string root;
    std::string game; // the game folder: root/base/main

    void SetUp() override
    {
        char tmpl[] = "/tmp/kestcamXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        game = root + "/base/main";
        fsfix::Shell("mkdir -p " + game + "/cameras && cp " + std::string(KEST_SOURCE_DIR) +
                     "/tests/fixtures/cameras/*.camera " + game + "/cameras/ && echo // > " + game +
                     "/default.cfg");
        fsfix::StartCore();
        ResetCameraState();
        Cvar_Assign("fs_basepath", (root + "/base").c_str());
        Cvar_Assign("fs_homepath", (root + "/base").c_str());
        Cvar_Assign("fs_cdpath", "");
        if (setjmp(com_abortPoint)) {
            ADD_FAILURE() << "error during start-up: " << com_errorText;
            return;
        }
        FS_Reload(0);
    }
    void TearDown() override
    {
        if (!root.empty())
            fsfix::Shell("rm -rf " + root);
    }
    // Writes a camera file "cameras/<name>.camera" into the game folder.
    void WriteCamera(const std::string &name, const std::string &text)
    {
        ASSERT_TRUE(WriteWholeFile(game + "/cameras/" + name + ".camera", text));
    }
};

// Runs f; the text of the error it raised, or "" when it returned.
template <typename F> std::string Raised(F f)
{
    com_errorText[0] = 0;
    if (setjmp(com_abortPoint))
        return com_errorText;
    f();
    return "";
}

} // namespace camfix
