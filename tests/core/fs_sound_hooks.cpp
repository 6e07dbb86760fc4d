// Slow file operations clear the mixer's output first, once each, through the
// core's hook (see fs_sound_hooks.cmake).
#include <functional>

#include "fixtures/fs_fixture.h"

using namespace fsfix;

// Counts the hook's calls; the test sets it back to zero before each operation it measures.
static int clearCalls;

static void FakeS_ClearOutputBuffer(void)
{
    clearCalls++;
}
// The lambda runs while static objects are initialized, so the hook is set before a test starts.
// The stored 1 only gives the initializer a value.
static const int hooksSet = [] {
    com_hooks.clearSoundOutput = FakeS_ClearOutputBuffer;
    return 1;
}();

namespace {

class FsSound : public FsTest {};

TEST_F(FsSound, AppendServerReadAndRenamesClearTheOutputOnce)
{
    struct Case {
        const char *what;
        std::function<void()> run;
    };
    // The order matters: the rename needs the file the append case creates, and the server rename
    // moves away the file the server read opens.
    const Case cases[] = {
        { "append",
          [] {
              fsHandle_t h = FS_FOpenFileAppend("appended.txt");
              // Inside a lambda a failed ASSERT leaves only the lambda, so the loop still checks
              // the count.
              ASSERT_NE(h, 0);
              FS_CloseHandle(h);
          } },
        { "server read",
          [] {
              fsHandle_t h;
              EXPECT_GT(FS_SV_FOpenFileRead("svonly.txt", &h), 0);
              FS_CloseHandle(h);
          } },
        { "rename", [] { FS_Rename("appended.txt", "renamed.txt"); } },
        { "server rename", [] { FS_SV_Rename("svonly.txt", "svmoved.txt"); } },
    };
    for (const Case &c : cases) {
        clearCalls = 0;
        c.run();
        EXPECT_EQ(clearCalls, 1) << c.what;
    }
    EXPECT_TRUE(Exists(tree.home + "/main/renamed.txt"));
    EXPECT_TRUE(Exists(tree.home + "/svmoved.txt"));

    // Plain reads and writes leave the mixer alone.
    clearCalls = 0;
    EXPECT_EQ(ReadGame("loose.txt"), "loose text\n");
    FS_WriteFile("written.txt", "x", 1);
    EXPECT_EQ(clearCalls, 0);
}

} // namespace
