// A folder is never a file: Linux lets fopen open one, and its "length"
// would size a read.
#include "fixtures/fs_fixture.h"

using namespace fsfix;

namespace {
class FsFolders : public FsTest {};
} // namespace

TEST_F(FsFolders, FolderPathsReadAsAbsent)
{
    Shell("mkdir -p " + tree.base + "/main/cameras/inner");
    void *buf = nullptr;
    EXPECT_EQ(FS_ReadFile("cameras", &buf), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(FS_ReadFile("cameras/", &buf), -1);
    EXPECT_EQ(FS_ReadFile("cameras/inner", NULL), -1);
    fsHandle_t h = 5;
    EXPECT_EQ(FS_FOpenFileRead("cameras/inner", &h, 0), -1);
    EXPECT_EQ(h, 0);
}
