// File lists, the mod list, the "dir" and "fdir" commands and the platform
// listing underneath them.
#include "fixtures/fs_fixture.h"
#include "include/platform_api.h"

#include <set>

#include "fixtures/print_capture.h"

extern zoneHeap_t *mainZone;

using namespace fsfix;

namespace {

class FsList : public FsTest {};

std::vector<std::string> Names(char **list, int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; i++)
        v.push_back(list[i]);
    FS_FreeNameList(list);
    return v;
}

std::set<std::string> NameSet(const char *path, const char *ext)
{
    int n;
    char **list = FS_ListGameFiles(path, ext, &n);
    std::vector<std::string> v = Names(list, n);
    return std::set<std::string>(v.begin(), v.end());
}

TEST_F(FsList, ListsUniqueNamesByFolderAndExtension)
{
    int n;
    char **list = FS_ListGameFiles("maps", ".bsp", &n);
    std::vector<std::string> v = Names(list, n);
    std::set<std::string> got(v.begin(), v.end());
    EXPECT_EQ(v.size(), got.size()); // unique
    // maps/sub/x/y/d.bsp is too deep, mapsx/e.bsp another folder; the loose
    // a.bsp and pak0's maps/a.bsp are one name.
    std::set<std::string> want = { "zkdm1.bsp", "zkdm2.bsp", "sub/c.bsp", "a.bsp", "b.bsp" };
    EXPECT_EQ(got, want);
    EXPECT_EQ(NameSet("maps/", ".BSP"), want);

    fsPak_t *pak0 = NULL;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->pak && !strcmp(s->pak->baseName, "pak0"))
            pak0 = s->pak;
    FS_SetServerPaks(va("%i", pak0->pureChecksum), "");
    EXPECT_EQ(NameSet("scripts", ".shader"), std::set<std::string>({ "s.shader" })); // no loose names
    FS_SetServerPaks("", "");
    EXPECT_EQ(NameSet("scripts", ".shader"), std::set<std::string>({ "s.shader", "loose.shader" }));

    EXPECT_EQ(FS_ListGameFiles("../base", "", &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(FS_ListGameFiles(NULL, "", &n), nullptr);
    EXPECT_EQ(FS_ListGameFiles("nothing/here", ".x", &n), nullptr);
}

TEST_F(FsList, PackedListStopsAtTheBufferEnd)
{
    char buf[64];
    memset(buf, 'X', sizeof(buf));
    int n = FS_PackFileList("maps", ".bsp", buf, sizeof(buf));
    EXPECT_EQ(n, 5);
    int used = 0;
    for (int i = 0; i < n; i++)
        used += (int)strlen(buf + used) + 1;
    // "zkdm1.bsp" "zkdm2.bsp" "sub/c.bsp" "a.bsp" "b.bsp": 42 bytes; a name
    // goes in while its length + the bytes used + 2 stays below the size.
    EXPECT_EQ(used, 42);
    EXPECT_STREQ(buf + 36, "b.bsp");
    EXPECT_EQ(FS_PackFileList("maps", ".bsp", buf, 43), 4);
    EXPECT_EQ(FS_PackFileList("maps", ".bsp", buf, 44), 5);
}

TEST_F(FsList, ModListSkipsFoldersWithoutPaksAndHiddenOnes)
{
    char buf[1024];
    int n = FS_BuildModList(buf, sizeof(buf));
    std::map<std::string, std::string> mods;
    const char *p = buf;
    for (int i = 0; i < n; i++) {
        std::string name = p;
        p += name.size() + 1;
        mods[name] = p;
        p += strlen(p) + 1;
    }
    std::map<std::string, std::string> want = {
        { "main", "main" },
        { "homemod", "homemod" },
        { "mod1", std::string(48, 'D') },
        { "nocfg", "nocfg" },
    };
    EXPECT_EQ(mods, want);
    EXPECT_EQ(FS_PackFileList("$MODLIST", "", buf, sizeof(buf)), 4);
    // An entry goes in only while it leaves more than 2 bytes of the buffer:
    // "main\0main\0" takes 10.
    const struct {
        int size, entries;
    } room[] = { { 12, 0 }, { 13, 1 }, { 20, 1 } };
    for (const auto &r : room)
        EXPECT_EQ(FS_BuildModList(buf, r.size), r.entries) << r.size;
}

// With every file handle taken (a module holding them all), asking for the
// mod list is the handles' drop error, and its folder lists are not left
// in the zone.
TEST_F(FsList, ModListWithNoHandleFreeRefusesBeforeTakingItsLists)
{
    std::vector<fsHandle_t> held;
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        fsHandle_t h = 0;
        ASSERT_GT(FS_FOpenFileRead("loose.txt", &h, 0), 0);
        held.push_back(h);
    }
    char buf[1024];
    for (int round = 0; round < 3; round++) {
        int before = mainZone->usedBytes;
        EXPECT_TRUE(RaisesError([&] { FS_BuildModList(buf, sizeof(buf)); }));
        EXPECT_STREQ(com_errorText, "FS_HandleForFile: none free");
        EXPECT_EQ(mainZone->usedBytes, before) << "round " << round;
    }
    for (fsHandle_t h : held)
        FS_CloseHandle(h);
    EXPECT_EQ(FS_BuildModList(buf, sizeof(buf)), 4);
}

TEST_F(FsList, DirAndFdirCommands)
{
    Capture cap;
    Cmd_ExecuteLine("fdir *zkdm*.bsp");
    Cmd_ExecuteLine("fdir");
    Cmd_ExecuteLine("dir scripts .shader");
    Cmd_ExecuteLine("dir");
    std::string out = cap.Stop();
    EXPECT_EQ(out, "---------------\nmaps/zkdm1.bsp\nmaps/zkdm2.bsp\n2 files listed\n"
                   "usage: fdir <filter>\nexample: fdir *zkdm*.bsp\n"
                   "Directory of scripts .shader\n---------------\ns.shader\nloose.shader\n"
                   "usage: dir <directory> [extension]\n");
}

TEST_F(FsList, FilteredListingWalksLooseTrees)
{
    int n;
    char **list = FS_CollectFiles("", "", "*nested*file.dat", &n);
    std::vector<std::string> v = Names(list, n);
    EXPECT_EQ(v, std::vector<std::string>({ "nested/deep/inner/file.dat" }));
    // A loop of links must not recurse without end.
    ASSERT_EQ(symlink(".", (tree.base + "/main/maps/loop").c_str()), 0);
    list = FS_CollectFiles("", "", "*a.bsp", &n);
    v = Names(list, n);
    std::set<std::string> got(v.begin(), v.end());
    EXPECT_EQ(got, std::set<std::string>({ "maps/a.bsp" })); // the pak's and the loose one
}

TEST_F(FsList, ListingStopsAt4095Names)
{
    std::string dir = tree.base + "/main/many";
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < 4096; i++)
        fclose(fopen((dir + "/" + std::to_string(i) + ".txt").c_str(), "wb"));
    int n;
    char **list = FS_ListGameFiles("many", ".txt", &n);
    EXPECT_EQ(n, 4095);
    FS_FreeNameList(list);
}

TEST(SysListDirectory, OrderFoldersAndExtensions)
{
    StartCore();
    char tmpl[] = "/tmp/kestlsXXXXXX";
    std::string d = mkdtemp(tmpl);
    for (const char *f : { "a.pk3", "B.pk3", "c.txt", "D.PK3" })
        fclose(fopen((d + "/" + f).c_str(), "wb"));
    mkdir((d + "/sub.pk3").c_str(), 0755);
    int n;
    char **list = Sys_ListDirectory(d.c_str(), ".pk3", NULL, &n, 0);
    std::vector<std::string> v = Names(list, n);
    EXPECT_EQ(v, std::vector<std::string>({ "a.pk3", "D.PK3", "B.pk3" }));
    list = Sys_ListDirectory(d.c_str(), "/", NULL, &n, 0);
    v = Names(list, n);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], "sub.pk3");
    EXPECT_EQ(std::set<std::string>(v.begin() + 1, v.end()), std::set<std::string>({ ".", ".." }));
    EXPECT_EQ(Sys_ListDirectory((d + "/none").c_str(), NULL, NULL, &n, 0), nullptr);
    EXPECT_EQ(n, 0);
    Shell("rm -rf " + d);
}

TEST(SysListDirectory, PrefixNamesComeOutTheSameWhateverTheFolderOrder)
{
    // Names that are prefixes of each other are never swapped by the sort,
    // so the listing must not depend on the order the folder hands them out.
    StartCore();
    char tmpl[] = "/tmp/kestlsXXXXXX";
    std::string d = mkdtemp(tmpl);
    for (const char *f : { "xxxx", "xxx", "b", "xx", "y", "x" })
        fclose(fopen((d + "/" + f).c_str(), "wb"));
    int n;
    char **list = Sys_ListDirectory(d.c_str(), "", NULL, &n, 0);
    EXPECT_EQ(Names(list, n), std::vector<std::string>({ "y", "x", "xx", "xxx", "xxxx", "b" }));
    Shell("rm -rf " + d);
}

TEST(FsListOrdering, ComparePathsAndDirPart)
{
    EXPECT_EQ(FS_ComparePaths("maps\\A", "MAPS/a"), 0);
    EXPECT_EQ(FS_ComparePaths("a:b", "a/b"), 0);
    EXPECT_EQ(FS_ComparePaths("abc", "abd"), -1);
    EXPECT_EQ(FS_ComparePaths("abd", "ab"), 1);
    char out[64];
    int depth;
    FS_DirPart("maps/sub/c.bsp", out, sizeof(out), &depth);
    EXPECT_STREQ(out, "maps/sub");
    EXPECT_EQ(depth, 2);
    FS_DirPart("c.bsp", out, sizeof(out), &depth);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(depth, 0);
}

} // namespace
