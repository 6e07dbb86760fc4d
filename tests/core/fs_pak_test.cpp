// pk3 directories and checksums (against zipfile's CRCs folded through
// openssl's MD4), pure lists, reloads and the fall-back to the last valid
// game folder.
#include "fixtures/fs_fixture.h"
#include "core/fs_local.h"

using namespace fsfix;

namespace {

const int kFeed = 1234567;

class FsPak : public FsTest {
  protected:
    int Feed() override { return kFeed; }
    fsPak_t *Pak(const char *name)
    {
        for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
            if (s->pak && !strcmp(s->pak->baseName, name))
                return s->pak;
        return NULL;
    }
};

TEST_F(FsPak, ChecksumsMatchAnIndependentComputation)
{
    int paks = 0;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (!s->pak)
            continue;
        std::string rel = std::string("base/main/") + s->pak->baseName + ".pk3";
        ASSERT_TRUE(tree.sums.count(rel)) << rel;
        EXPECT_EQ(s->pak->checksum, tree.sums[rel].first) << rel;
        EXPECT_EQ(s->pak->pureChecksum, tree.sums[rel].second) << rel;
        paks++;
    }
    EXPECT_EQ(paks, 6);
    EXPECT_EQ((unsigned)Pak("empty")->checksum, 0xC6F640B7u);

    // Folder entries leave both checksums unchanged; bucket counts.
    static const struct {
        const char *file;
        int buckets, files;
    } cases[] = {
        { "withdirs.pk3", 8, 4 },
        { "nodirs.pk3", 4, 2 },
        { "three.pk3", 4, 3 },
        { "many.pk3", 2048, 1500 },
    };
    for (const auto &c : cases) {
        std::string rel = std::string("loose/") + c.file;
        fsPak_t *pak = FS_OpenPak((tree.root + "/" + rel).c_str(), c.file);
        ASSERT_TRUE(pak) << c.file;
        EXPECT_EQ(pak->checksum, tree.sums[rel].first) << c.file;
        EXPECT_EQ(pak->pureChecksum, tree.sums[rel].second) << c.file;
        EXPECT_EQ(pak->bucketCount, c.buckets) << c.file;
        EXPECT_EQ(pak->fileCount, c.files) << c.file;
        FS_FreePak(pak);
    }
    EXPECT_EQ(tree.sums["loose/withdirs.pk3"], tree.sums["loose/nodirs.pk3"]);
    EXPECT_EQ(FS_OpenPak((tree.base + "/main/damaged.pk3").c_str(), "damaged.pk3"), nullptr);
    EXPECT_EQ(FS_OpenPak((tree.base + "/main/notzip.pk3").c_str(), "notzip.pk3"), nullptr);
    EXPECT_EQ(FS_OpenPak((tree.base + "/main/none.pk3").c_str(), "none.pk3"), nullptr);
}

TEST_F(FsPak, HashIgnoresCaseSeparatorsAndExtension)
{
    EXPECT_EQ(FS_HashPath("maps/A.bsp", 1024), FS_HashPath("MAPS\\a.aas", 1024));
    int sum = 0;
    const char *p = "ab";
    for (int i = 0; p[i]; i++)
        sum += p[i] * (i + 119);
    EXPECT_EQ(FS_HashPath("AB.x", 4096), (sum ^ (sum >> 10) ^ (sum >> 20)) & 4095);
}

TEST_F(FsPak, ListsAndUsedPureList)
{
    EXPECT_EQ(std::string(FS_PakNameList()), "mp_pak0 zz_genuine zpak pak1 pak0 empty");
    std::string sums;
    for (const char *n : { "mp_pak0", "zz_genuine", "zpak", "pak1", "pak0", "empty" })
        sums += std::to_string(Pak(n)->checksum) + " ";
    EXPECT_EQ(std::string(FS_PakChecksumList()), sums);

    FS_ResetPakUse(0);
    ReadGame("maps/zkdm1.bsp");   // mp_pak0
    ReadGame("models/m.md3");     // pak0
    ReadGame("scripts/s.shader"); // pak0 again, no mark anyway
    int a = Pak("mp_pak0")->pureChecksum, b = Pak("pak0")->pureChecksum;
    std::string want =
        std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(kFeed ^ a ^ b ^ 2) + " ";
    EXPECT_EQ(std::string(FS_UsedPakPureChecksumList()), want);
    EXPECT_EQ(std::string(FS_UsedPakChecksumList()),
              std::to_string(Pak("mp_pak0")->checksum) + " " + std::to_string(Pak("pak0")->checksum) + " ");
    EXPECT_EQ(std::string(FS_UsedPakNameList()), "main/mp_pak0    main/pak0 ");
    FS_ResetPakUse(1);
    EXPECT_EQ(std::string(FS_UsedPakPureChecksumList()), std::to_string(kFeed) + " ");

    // touchFile marks the pak too.
    Cmd_ExecuteLine("touchFile models/m.md3");
    EXPECT_EQ(Pak("pak0")->usedBits, 1);
}

TEST_F(FsPak, ServerListsReplaceEachOther)
{
    FS_SetServerPaks("1 2 3", "a b c");
    FS_SetServerPaks("4", "d");
    FS_SetServerPaks("5 6", "");
    FS_SetServerUsedPaks("7 8", "main/x main/y");
    FS_SetServerUsedPaks("", "");
    Capture cap;
    FS_SetServerPaks(va("%i", Pak("pak0")->pureChecksum), "pak0");
    Cmd_ExecuteLine("path");
    std::string out = cap.Stop();
    EXPECT_NE(out.find("Current search path:\n" + tree.home + "/main\n" + tree.base +
                       "/main/mp_pak0.pk3 (2 files)\n    not on the pure list\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(tree.base + "/main/pak0.pk3 (13 files)\n    on the pure list\n"), std::string::npos);
    FS_SetServerPaks("", "");
    EXPECT_TRUE(FS_PakAllowed(Pak("zpak")));
}

TEST_F(FsPak, ModFolderReloadAndFallBack)
{
    EXPECT_FALSE(FS_ReloadIfChanged(kFeed));
    Cvar_Assign("fs_game", "mod1");
    EXPECT_TRUE(FS_ReloadIfChanged(kFeed));
    EXPECT_EQ(ReadGame("dup.txt"), "from mod1");
    EXPECT_STREQ(FS_CurrentGameDir(), "mod1");
    EXPECT_FALSE(FS_ReloadIfChanged(kFeed));
    EXPECT_TRUE(FS_ReloadIfChanged(kFeed + 1));
    // Checksums follow the new feed.
    EXPECT_EQ(Pak("pak0")->pureChecksum == tree.sums["base/main/pak0.pk3"].second, false);

    // No default.cfg anywhere on the new path: back to the last valid one.
    Cvar_Assign("fs_basepath", (tree.root + "/nowhere").c_str());
    Cvar_Assign("fs_game", "nocfg");
    EXPECT_EQ(RaisedError([] { FS_ReloadIfChanged(kFeed); }), "Invalid game folder\n");
    EXPECT_STREQ(Cvar_StringValue("fs_game"), "mod1");
    EXPECT_EQ(std::string(Cvar_StringValue("fs_basepath")), tree.base);
    EXPECT_TRUE(FS_IsRunning());
    EXPECT_EQ(ReadGame("dup.txt"), "from mod1");
}

TEST_F(FsPak, StartingInAFolderWithoutDefaultCfgIsFatal)
{
    FS_Teardown();
    EXPECT_FALSE(FS_IsRunning());
    Cvar_Assign("fs_basepath", (tree.root + "/nowhere").c_str());
    Cvar_Assign("fs_game", "nocfg");
    EXPECT_EXIT(FS_InitialStartup(), ::testing::ExitedWithCode(1), "Couldn't load default.cfg");
}

// Entries declaring sizes their data cannot give (written by pk3_sizes.py:
// zipfile, then both headers' size fields patched): the pak still loads,
// the damaged entry is left out or refused when read, nothing past its
// data is allocated or handed out, and the good entry reads.
TEST_F(FsPak, EntriesWhoseSizeTheirDataCannotGiveAreLeftOutOrRefused)
{
    std::string made = tree.root + "/sizes";
    ASSERT_EQ(system(("python3 " KEST_SOURCE_DIR "/tests/fixtures/pk3_sizes.py " + made).c_str()), 0);
    static const struct {
        const char *pak;
        bool listed;         // still in the pak's directory
        const char *warning; // what the load or the read says
    } cases[] = {
        { "stored_mismatch", false, "holds an entry whose size its data cannot give\n" },
        { "deflated_beyond", false, "holds an entry whose size its data cannot give\n" },
        { "declared_max", false, "holds an entry whose size its data cannot give\n" },
        { "stored_max", false, "holds an entry whose size its data cannot give\n" },
        { "past_end", false, "holds an entry whose size its data cannot give\n" },
        { "past_end_inside", true, "WARNING: can't read bad.cfg from " },
        { "deflated_short", true, "WARNING: bad.cfg gave 10 of its 100 bytes, not read\n" },
    };
    std::string home = tree.home + "/main/";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pak);
        std::string file = std::string(c.pak) + ".pk3";
        Capture cap;
        fsPak_t *pak = FS_OpenPak((made + "/" + file).c_str(), file.c_str());
        ASSERT_TRUE(pak);
        EXPECT_EQ(FS_FindPakEntry(pak, "bad.cfg") != nullptr, c.listed);
        EXPECT_TRUE(FS_FindPakEntry(pak, "good.txt"));
        FS_FreePak(pak);

        // Through the search path, the pak in the home's game folder.
        ASSERT_EQ(rename((made + "/" + file).c_str(), (home + file).c_str()), 0);
        std::string read;
        std::string error = RaisedError([&] {
            FS_Reload(kFeed);
            read = ReadGame("bad.cfg");
        });
        EXPECT_EQ(error, "");
        EXPECT_EQ(read, "<absent>");
        EXPECT_EQ(ReadGame("good.txt"), "a good entry still reads\n");
        EXPECT_EQ(FS_LoadStackDepth(), 0);
        EXPECT_NE(cap.Stop().find(c.warning), std::string::npos) << cap.Stop();
        remove((home + file).c_str());
    }

    // Deflate's own furthest expansion (about 1028:1 here) is believed.
    ASSERT_EQ(rename((made + "/zeros.pk3").c_str(), (home + "zeros.pk3").c_str()), 0);
    FS_Reload(kFeed);
    std::string zeros = ReadGame("zeros.bin");
    EXPECT_EQ(zeros, std::string(4 * 1024 * 1024, '\0'));
}

// Entries that honestly inflate to more than the free memory (written by
// pk3_sizes.py: zipfile, deflated zeros): a whole-file read refuses them
// with a warning instead of the allocator's error, and the memory's last
// byte still serves a file that fits it exactly. Before the hunk exists the
// zone serves the read, and the same holds.
TEST_F(FsPak, EntriesBiggerThanTheFreeMemoryAreRefusedWhenRead)
{
    // The buffer takes the data, its 0, rounding to 4 and an 8-byte header.
    int free = Hunk_FreeSpace();
    ASSERT_EQ(free % 4, 0);
    std::string exact = "big_" + std::to_string(free - 9), over = "big_" + std::to_string(free - 8);
    std::string home = tree.home + "/main/";
    std::string write = "python3 " KEST_SOURCE_DIR "/tests/fixtures/pk3_sizes.py " + home;
    ASSERT_EQ(system((write + " --bad exact.bin " + exact).c_str()), 0);
    ASSERT_EQ(system((write + " --bad over.bin " + over).c_str()), 0);
    ASSERT_EQ(system((write + " --bad zone.bin big_" + std::to_string(MIN_ZONE_MEGS << 20)).c_str()), 0);
    FS_Reload(kFeed);
    ASSERT_EQ(Hunk_FreeSpace(), free);

    Capture cap;
    std::string read, error = RaisedError([&] { read = ReadGame("over.bin"); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(read, "<absent>");
    EXPECT_NE(cap.Stop().find("WARNING: over.bin is " + std::to_string(free - 8) +
                              " bytes, more than the free memory holds, not read\n"),
              std::string::npos)
        << cap.Stop();
    EXPECT_EQ(FS_LoadStackDepth(), 0);
    EXPECT_EQ(Hunk_FreeSpace(), free);

    error = RaisedError([&] { read = ReadGame("exact.bin"); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(read, std::string(free - 9, '\0'));
    read.clear();
    read.shrink_to_fit();
    EXPECT_EQ(FS_LoadStackDepth(), 0);

    Com_ShutdownHunk();
    Capture zoneCap;
    error = RaisedError([&] { read = ReadGame("zone.bin"); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(read, "<absent>");
    EXPECT_NE(zoneCap.Stop().find("WARNING: zone.bin is " + std::to_string(MIN_ZONE_MEGS << 20) +
                                  " bytes, more than the free memory holds, not read\n"),
              std::string::npos)
        << zoneCap.Stop();
    EXPECT_EQ(ReadGame("good.txt"), "a good entry still reads\n");
    EXPECT_EQ(FS_LoadStackDepth(), 0);
}

class FsPakSameHome : public FsPak {
    bool UseHome() override { return false; }
};

TEST_F(FsPakSameHome, HomeEqualToBaseIsMountedOnce)
{
    int dirs = 0;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        dirs += s->dir != NULL;
    EXPECT_EQ(dirs, 1);
}

TEST_F(FsPak, ExecRunsScriptsFromFoldersAndArchives)
{
    Cmd_ExecuteLine("exec exec.cfg");     // inside pak0
    Cmd_ExecuteLine("exec autoexec.cfg"); // loose
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Cvar_IntValue("fromexec"), 1);
    EXPECT_EQ(Cvar_IntValue("fromauto"), 1);
}

} // namespace
