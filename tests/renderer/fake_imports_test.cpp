// The fake imports' temporary memory and whole-file reads keep the core's
// rules (tests/core/hunk_test.cpp, fs_search_test.cpp), so that what the
// renderer's tests show of its frees holds in the engine.
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"

namespace {

class FakeImports : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeRendererStart();
        WriteWhole(FakePath("a.txt"), "abc");
    }
    void TearDown() override { RunShell(std::string("rm -rf '") + fake.root + "'"); }
};

TEST_F(FakeImports, AFileIsATemporaryBlockEndedByAZero)
{
    void *file = nullptr;
    ASSERT_EQ(ri->FS_ReadFile("a.txt", &file), 3);
    EXPECT_EQ(((const char *)file)[3], 0);
    EXPECT_EQ(std::string((const char *)file), "abc");
    EXPECT_EQ(fakeTemp.BlocksOut(), 1);
    EXPECT_EQ(fakeTemp.FilesOut(), 1);
    ri->FS_FreeFile(file);
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    EXPECT_EQ(fakeTemp.FilesOut(), 0);
}

TEST_F(FakeImports, TheLastFilesFreeDropsEveryTemporaryBlock)
{
    void *first = ri->Hunk_AllocateTempMemory(8);
    void *file = nullptr;
    ri->FS_ReadFile("a.txt", &file);
    ri->FS_FreeFile(file);
    EXPECT_EQ(fakeTemp.BlocksOut(), 0) << "the block taken before the file went with it";
    // The next block takes the dropped one's place, as in the core's hunk.
    EXPECT_EQ(ri->Hunk_AllocateTempMemory(8), first);
}

using FakeImportsDeathTest = FakeImports;

TEST_F(FakeImportsDeathTest, ABlockFreedOutOfOrderOrTwiceEndsTheTest)
{
    void *a = ri->Hunk_AllocateTempMemory(8);
    void *b = ri->Hunk_AllocateTempMemory(8);
    EXPECT_DEATH(ri->Hunk_FreeTempMemory(a), "Hunk_FreeTempMemory: not the final block");
    ri->Hunk_FreeTempMemory(b);
    ri->Hunk_FreeTempMemory(a);
    EXPECT_DEATH(ri->Hunk_FreeTempMemory(a), "Hunk_FreeTempMemory: bad magic");
    EXPECT_DEATH(ri->FS_FreeFile(nullptr), "FS_FreeFile\\( NULL \\)");
}

} // namespace
