// The sample yard drawn by Mesa into a real window from fixed view points,
// judged by probe pixels of screenshots written by the screenshot code.
#include <gtest/gtest.h>
#include <math.h>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "renderer/tr_view.h"

namespace {

// The window fixture's font writer is not needed here.
[[maybe_unused]] auto *unusedFontWriter = &WriteTestFont;

class WorldPixels : public ::testing::Test {
  protected:
    void SetUp() override {
        WindowDrawStart(3, 1);
        R_ForgetWorld();
        memset(&trv, 0, sizeof(trv));
        trv.viewCluster = -1;
        SetSetting("r_mapOverBrightBits", "0");
        tr.overbrightBits = 0;
        WriteWhole(FakePath("textures/sample/wall.tga"), TGAFile(8, 8, SolidPixels(8, 8, 200, 100, 50, 255)));
        std::string dir = fake.root;
        mkdir((dir + "/maps").c_str(), 0755);
        std::string cmd = std::string("python3 '") + KEST_SOURCE_DIR + "/tools/mapwriter.py' '" + KEST_SOURCE_DIR +
                          "/sample/maps/yard.json' '" + dir + "/maps/yard.bsp' 2>&1";
        std::string log = RunCapture(cmd);
        ASSERT_FALSE(RaisesError([] { RE_LoadWorldMap("maps/yard.bsp"); })) << fake.errorText << log;
    }
    void TearDown() override {
        R_ForgetWorld();
        WindowDrawStop();
    }
    // One frame of the scene from origin looking along yaw and pitch
    // (degrees, pitch down positive); the screenshot's bytes.
    std::string Shot(float x, float y, float z, float yaw, float pitch = 0) {
        sceneDef_t scene;
        memset(&scene, 0, sizeof(scene));
        scene.width = glConfig.vidWidth;
        scene.height = glConfig.vidHeight;
        scene.fovX = 90;
        scene.fovY = (float)(atan((double)scene.height / scene.width) * 360 / M_PI);
        VectorSet(scene.viewOrigin, x, y, z);
        float a = yaw * (float)M_PI / 180, p = pitch * (float)M_PI / 180;
        VectorSet(scene.viewAxis[0], cosf(a) * cosf(p), sinf(a) * cosf(p), -sinf(p));
        VectorSet(scene.viewAxis[1], -sinf(a), cosf(a), 0);
        CrossProduct(scene.viewAxis[0], scene.viewAxis[1], scene.viewAxis[2]);
        scene.time = 1000;
        RE_BeginFrame(0);
        RE_ClearScene();
        RE_RenderScene(&scene);
        R_FinishCommands();
        FakeCommand({"screenshot", "world"});
        R_ScreenshotCmd();
        RE_EndFrame(NULL, NULL);
        std::string shot = ReadWhole(FakePath("screenshots/world.tga"));
        if (getenv("KEST_KEEP_SHOT")) WriteWhole(getenv("KEST_KEEP_SHOT"), shot);
        return shot;
    }
};

TEST_F(WorldPixels, WallIsTextureTimesLightmap) {
    std::string shot = Shot(96, 96, 64, 0);
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
    ShotPixel c = PixelAt(shot, 320, 240);
    // Lightmap 128 of 255 over the wall's (200, 100, 50).
    EXPECT_NEAR(c.r, 200 * 128 / 255, 3);
    EXPECT_NEAR(c.g, 100 * 128 / 255, 3);
    EXPECT_NEAR(c.b, 50 * 128 / 255, 3);
}

}  // namespace
