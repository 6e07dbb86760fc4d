// Search path, handles, reads, writes and seeks over archives made by
// Python's zipfile and the zip command.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/unwritable_home.h"

using namespace fsfix;

namespace {

class FsSearch : public FsTest {};

std::vector<std::string> SearchOrder()
{
    std::vector<std::string> v;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        v.push_back(s->pak ? std::string(s->pak->baseName)
                           : std::string(s->dir->basePath) + "/" + s->dir->gameDir);
    return v;
}

TEST_F(FsSearch, MountOrderAndLaterPakWins)
{
    std::vector<std::string> expect = {
        tree.home + "/main", "mp_pak0", "zz_genuine", "zpak", "pak1", "pak0", "empty", tree.base + "/main"
    };
    EXPECT_EQ(SearchOrder(), expect); // sp_ skipped, damaged and non-zip refused
    EXPECT_EQ(ReadGame("dup.txt"), "from mp_pak0");
    EXPECT_EQ(ReadGame("genuine.txt"), "genuine zz pak");
}

TEST_F(FsSearch, ReadsBackByteExact)
{
    static const struct {
        const char *pak, *entry;
    } cases[] = {
        { "base/main/pak0.pk3", "big.bin" }, // deflated, zipfile
        { "base/main/pak0.pk3", "text.txt" },       { "base/main/pak0.pk3", "nested/deep/inner/file.dat" },
        { "base/main/pak1.pk3", "big2.bin" }, // zip command, data descriptors
        { "base/main/pak1.pk3", "maps/sub/c.bsp" }, { "base/main/mp_pak0.pk3", "dup.txt" }, // stored
    };
    for (const auto &c : cases) {
        std::string want = Extracted(c.pak, c.entry);
        ASSERT_FALSE(want.empty()) << c.entry;
        EXPECT_EQ(ReadGame(c.entry), want) << c.entry;
    }
    // Names inside archives match ignoring case; loose files by the name given.
    EXPECT_EQ(ReadGame("MAPS/b.BSP"), "pak0 B");
    EXPECT_EQ(ReadGame("LOOSE.TXT"), "<absent>");
    EXPECT_EQ(ReadGame("loose.txt"), "loose text\n");
    EXPECT_EQ(FS_LoadStackDepth(), 0);
}

TEST_F(FsSearch, LeadingSlashAndRefusedPaths)
{
    fsHandle_t h;
    EXPECT_EQ(FS_FOpenFileRead("/maps/B.bsp", &h, 0), 6);
    EXPECT_NE(h, 0);
    FS_CloseHandle(h);
    for (const char *bad : { "maps/../maps/B.bsp", "../base/main/loose.txt", "c::/x", "..\\loose.txt" }) {
        h = 77;
        EXPECT_EQ(FS_FOpenFileRead(bad, &h, 0), -1) << bad;
        EXPECT_EQ(h, 0) << bad;
        EXPECT_EQ(FS_FOpenFileRead(bad, NULL, 0), 0) << bad;
        EXPECT_EQ(FS_FOpenFileWrite(bad), 0) << bad;
        EXPECT_EQ(FS_GameFileExists(bad), 0) << bad;
        fsHandle_t sv;
        EXPECT_EQ(FS_SV_FOpenFileRead(bad, &sv), 0) << bad;
        EXPECT_EQ(sv, 0);
        EXPECT_EQ(FS_FindInPaks(bad, NULL), -1) << bad;
    }
    FS_Rename("../x", "y");
    EXPECT_FALSE(Exists(tree.root + "/home/y"));
    EXPECT_EQ(FS_FOpenFileRead("maps/B.bsp", NULL, 0), 1);
    EXPECT_EQ(FS_FOpenFileRead("maps/none.bsp", NULL, 0), 0);
}

// Paths that climb out of the roots are refused by every entry point that
// creates, renames, tests or lists, with real files where they would land.
TEST_F(FsSearch, EveryEntryPointRefusesParentPaths)
{
    std::string outside = tree.root + "/outside.txt";
    WriteWholeFile(outside, "outside");
    WriteWholeFile(tree.home + "/main/mine.txt", "mine");
    WriteWholeFile(tree.home + "/svmine.txt", "sv mine");

    EXPECT_EQ(FS_FOpenFileAppend("../../appended.txt"), 0);
    EXPECT_EQ(FS_SV_FOpenFileWrite("../svwritten.txt"), 0);
    EXPECT_EQ(FS_HomeFileExists("../outside.txt"), 0);
    EXPECT_EQ(FS_HomeFileExists("svmine.txt"), 1);
    EXPECT_EQ(FS_GameFileExists("../../outside.txt"), 0);
    FS_Rename("../../outside.txt", "taken.txt");
    FS_Rename("mine.txt", "../../moved.txt");
    FS_SV_Rename("../outside.txt", "svtaken.txt");
    FS_SV_Rename("svmine.txt", "../svmoved.txt");
    FS_Copyfiles(outside.c_str(), (tree.home + "/main/../copied.txt").c_str());
    FS_Copyfiles((tree.home + "/main/../../outside.txt").c_str(), (tree.home + "/copied.txt").c_str());
    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(Exists(tree.home + "/main/mine.txt"));
    EXPECT_TRUE(Exists(tree.home + "/svmine.txt"));
    for (const char *made : { "/appended.txt", "/svwritten.txt", "/moved.txt", "/svmoved.txt", "/copied.txt",
                              "/home/main/taken.txt", "/home/svtaken.txt", "/home/copied.txt" })
        EXPECT_FALSE(Exists(tree.root + made)) << made;

    int n = 7;
    EXPECT_EQ(FS_CollectFiles("", "", "../*", &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(FS_CollectFiles("maps/../..", ".txt", NULL, &n), nullptr);
    EXPECT_EQ(n, 0);
}

// A write open of a climbing path says why it fails, naming the path it
// would have made.
TEST_F(FsSearch, WriteOpensWarnOfRefusedPaths)
{
    static const struct {
        const char *entry, *path;
        fsHandle_t (*open)(const char *);
        const char *madeUnder; // the folder the path is named under
    } cases[] = {
        { "write", "../climbed.txt", FS_FOpenFileWrite, "/home/main/" },
        { "append", "sub/../../climbed.txt", FS_FOpenFileAppend, "/home/main/" },
        { "home write", "../climbed.txt", FS_SV_FOpenFileWrite, "/home/" },
        { "write ::", "c::/climbed.txt", FS_FOpenFileWrite, "/home/main/" },
        { "replacement", "../climbed.txt", FS_FOpenReplacement, "/home/main/" },
        { "home replacement", "../climbed.txt", FS_SV_FOpenReplacement, "/home/" },
    };
    for (const auto &c : cases) {
        PrintCapture::Start();
        fsHandle_t h = c.open(c.path);
        std::string printed = PrintCapture::Stop();
        EXPECT_EQ(h, 0) << c.entry;
        std::string want = "WARNING: refusing to create relative path \"" + tree.root + c.madeUnder + c.path + "\"\n";
        EXPECT_NE(printed.find(want), std::string::npos) << c.entry << ": " << printed;
    }
    EXPECT_FALSE(Exists(tree.root + "/climbed.txt"));
    EXPECT_FALSE(Exists(tree.root + "/home/climbed.txt"));
}

TEST_F(FsSearch, UsedBitsAndPureHiding)
{
    fsPak_t *pak0 = NULL;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->pak && !strcmp(s->pak->baseName, "pak0"))
            pak0 = s->pak;
    ASSERT_TRUE(pak0);
    FS_ResetPakUse(0);
    ReadGame("scripts/s.shader");
    ReadGame("levelshots/l.tga");
    EXPECT_EQ(pak0->usedBits, 0);
    ReadGame("models/m.md3");
    EXPECT_EQ(pak0->usedBits, 1);

    FS_SetServerPaks(va("%i", pak0->pureChecksum), "pak0");
    EXPECT_EQ(ReadGame("scripts/loose.shader"), "<absent>");
    EXPECT_EQ(ReadGame("autoexec.cfg"), "set fromauto 1\n");
    EXPECT_EQ(ReadGame("dup.txt"), "from pak0"); // paks off the list are skipped
    int sum = 0;
    EXPECT_EQ(FS_FindInPaks("maps/a.bsp", &sum), 1);
    EXPECT_EQ(sum, pak0->pureChecksum);
    EXPECT_EQ(FS_FindInPaks("genuine.txt", NULL), -1);
    FS_SetServerPaks("", "");
    EXPECT_EQ(ReadGame("scripts/loose.shader"), "loose shader\n");
}

// Archive-entry seeks honour their origin, move backward and go past 64 KB.
TEST_F(FsSearch, SeeksInArchiveEntriesAndFiles)
{
    std::string want = Extracted("base/main/pak0.pk3", "big.bin");
    WriteWholeFile(tree.root + "/seek.bin", want);
    fsHandle_t zh, sh;
    ASSERT_EQ(FS_FOpenFileRead("big.bin", &zh, 0), (int)want.size());
    ASSERT_EQ(FS_SV_FOpenFileRead("../seek.bin", &sh), 0); // refused
    Cvar_Assign("fs_homepath", tree.root.c_str());
    ASSERT_EQ(FS_SV_FOpenFileRead("seek.bin", &sh), (int)want.size());
    for (fsHandle_t h : { zh, sh }) {
        char buf[64];
        static const struct {
            int offset, origin, expect;
        } seeks[] = {
            { 100, FSSEEK_CURRENT, 700 },     { 70000, FSSEEK_START, 70000 },
            { 5, FSSEEK_START, 5 },           { -10, FSSEEK_END, 200000 - 10 },
            { 150000, FSSEEK_START, 150000 }, { -100, FSSEEK_CURRENT, 149908 },
        };
        char big[600];
        FS_Seek(h, 0, FSSEEK_START);
        ASSERT_EQ(FS_Read(big, 600, h), 600);
        for (const auto &s : seeks) {
            ASSERT_EQ(FS_Seek(h, s.offset, s.origin), 0) << h << " " << s.offset;
            ASSERT_EQ(FS_Position(h), s.expect);
            int n = FS_Read(buf, 8, h);
            ASSERT_EQ(n, 8);
            EXPECT_EQ(std::string(buf, 8), want.substr(s.expect, 8));
        }
    }
    EXPECT_EQ(FS_Seek(zh, -1, FSSEEK_START), -1);
    EXPECT_EQ(FS_Seek(zh, 1, FSSEEK_END), -1);
    FS_CloseHandle(zh);
    FS_CloseHandle(sh);
}

TEST_F(FsSearch, HandleTableLimitsAndBadHandles)
{
    std::vector<fsHandle_t> open;
    std::string err = RaisedError([&] {
        for (int i = 0; i < 64; i++) {
            fsHandle_t h;
            FS_FOpenFileRead("maps/B.bsp", &h, 0);
            open.push_back(h);
        }
    });
    EXPECT_EQ(err, "FS_HandleForFile: none free");
    EXPECT_EQ(open.size(), 63u);
    for (fsHandle_t h : open)
        FS_CloseHandle(h);
    char buf[8];
    const char *range = "FS_FileForHandle: out of reange";
    EXPECT_EQ(RaisedError([&] { FS_Read(buf, 8, -1); }), range);
    EXPECT_EQ(RaisedError([&] { FS_Read(buf, 8, 64); }), range);
    EXPECT_EQ(RaisedError([&] { FS_Seek(-100000, 0, FSSEEK_START); }), range);
    EXPECT_EQ(RaisedError([&] { FS_CloseHandle(64); }), range);
    EXPECT_EQ(RaisedError([&] { FS_Position(-1); }), range);
    EXPECT_EQ(RaisedError([&] { FS_CheckHandleOwner(1000, 1); }), range);
    EXPECT_EQ(FS_Read(buf, 8, 5), 0); // a free slot reads nothing
    EXPECT_EQ(FS_Read(buf, 8, 0), 0);

    fsHandle_t mine;
    EXPECT_EQ(FSH_FOpenFileOwned("maps/B.bsp", &mine, FSMODE_READ, 2), 6);
    FS_CheckHandleOwner(mine, 2);
    EXPECT_NE(RaisedError([&] { FS_CheckHandleOwner(mine, 3); }), "");
    EXPECT_NE(RaisedError([&] { FS_CheckHandleOwner(mine, 0); }), "");
    FS_CloseHandle(mine);
}

// Handles on one archive keep their own positions, and a handle held across
// a reload keeps reading the same entry.
TEST_F(FsSearch, SharedArchiveReadersStayIndependent)
{
    std::string big = Extracted("base/main/pak0.pk3", "big.bin");
    std::string text = Extracted("base/main/pak0.pk3", "text.txt");
    fsHandle_t a, b, c;
    FS_FOpenFileRead("big.bin", &a, 0);
    FS_FOpenFileRead("text.txt", &b, 0);
    FS_FOpenFileRead("big.bin", &c, 0);
    std::string ra, rb, rc;
    char buf[997];
    for (int i = 0; i < 400; i++) {
        int n = FS_Read(buf, sizeof(buf), a);
        ra.append(buf, n);
        n = FS_Read(buf, 500, b);
        rb.append(buf, n);
        n = FS_Read(buf, 300, c);
        rc.append(buf, n);
        if (i == 100)
            FS_Reload(0);
    }
    while (int n = FS_Read(buf, sizeof(buf), c))
        rc.append(buf, n);
    EXPECT_EQ(ra, big);
    EXPECT_EQ(rb, text);
    EXPECT_EQ(rc, big);
    FS_CloseHandle(a);
    FS_CloseHandle(b);
    FS_CloseHandle(c);
}

// Runs a Python script with one argument; false when it fails.
static bool RunPython(const std::string &script, const std::string &arg)
{
    char name[] = "/tmp/kestpyXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return false;
    bool ok = write(fd, script.data(), script.size()) == (ssize_t)script.size();
    close(fd);
    ok = ok && system(("python3 " + std::string(name) + " " + arg).c_str()) == 0;
    unlink(name);
    return ok;
}

// Counted in-process: a helper process would add descriptors of its own.
static int OpenDescriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (readdir(d))
        n++;
    closedir(d);
    return n;
}

// An archive whose directory claims an entry of 2 GB or more (lengths are
// ints): the entry is left out, and no open of it keeps a reader or a slot.
TEST_F(FsSearch, EntryClaimingTwoGigabytesIsLeftOut)
{
    std::string pak = tree.base + "/main/huge.pk3";
    std::string script = "import struct, sys, zipfile\n"
                         "p = sys.argv[1]\n"
                         "with zipfile.ZipFile(p, 'w', zipfile.ZIP_STORED) as z:\n"
                         "    z.writestr('huge.dat', b'abc')\n"
                         "    z.writestr('fine.dat', b'fine')\n"
                         "b = bytearray(open(p, 'rb').read())\n"
                         "struct.pack_into('<I', b, 22, 0x80000000)\n"
                         "struct.pack_into('<I', b, b.find(b'PK\\x01\\x02') + 24, 0x80000000)\n"
                         "open(p, 'wb').write(b)\n";
    ASSERT_TRUE(RunPython(script, pak));
    FS_Reload(0);
    fsPak_t *huge = nullptr;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->pak && !strcmp(s->pak->baseName, "huge"))
            huge = s->pak;
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->fileCount, 2);

    int before = OpenDescriptors();
    for (int i = 0; i < 4; i++) {
        fsHandle_t h = 77;
        EXPECT_EQ(FS_FOpenFileRead("huge.dat", &h, i & 1), -1);
        EXPECT_EQ(h, 0);
    }
    EXPECT_EQ(FS_FOpenFileRead("huge.dat", NULL, 0), 0);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(huge->archiveUser, 0);
    EXPECT_EQ(ReadGame("fine.dat"), "fine");
}

// Entries whose data is damaged behind a sound directory: a broken deflate
// stream reads as nothing (a whole-file read of it is refused), a
// stored entry with other bytes than its CRC says is reported when closed.
TEST_F(FsSearch, DamagedEntryDataIsReportedNotTrusted)
{
    std::string script = "import sys, zipfile\n"
                         "p = sys.argv[1]\n"
                         "data = b''.join(b'line %d of a text\\n' % i for i in range(3000))[:50000]\n"
                         "with zipfile.ZipFile(p, 'w') as z:\n"
                         "    z.writestr('broken.dat', data, zipfile.ZIP_DEFLATED)\n"
                         "    z.writestr('altered.dat', b'original bytes', zipfile.ZIP_STORED)\n"
                         "b = bytearray(open(p, 'rb').read())\n"
                         "start = 30 + len('broken.dat')\n"
                         "b[start] = 7  # a final block of the reserved type\n"
                         "at = b.find(b'original bytes')\n"
                         "b[at:at + 8] = b'ALTERED!'\n"
                         "open(p, 'wb').write(b)\n";
    ASSERT_TRUE(RunPython(script, tree.base + "/main/damage.pk3"));
    FS_Reload(0);

    std::string printed;
    {
        Capture capture;
        void *buf = &buf;
        // Whole, or not at all: never padded out to the declared length.
        EXPECT_EQ(FS_ReadFile("broken.dat", &buf), -1);
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(ReadGame("altered.dat"), "ALTERED! bytes");
        printed = capture.Stop();
    }
    EXPECT_NE(printed.find("WARNING: error"), std::string::npos) << printed;
    EXPECT_NE(printed.find("broken.dat"), std::string::npos) << printed;
    EXPECT_NE(printed.find("WARNING: broken.dat gave 0 of its 50000 bytes, not read\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("WARNING: altered.dat failed its CRC check"), std::string::npos) << printed;
    EXPECT_EQ(FS_LoadStackDepth(), 0);
}

// Broken calls get the error of their level: handles of the wrong kind are
// drop errors, broken parameters fatal.
TEST_F(FsSearch, BrokenCallsRaiseTheirErrors)
{
    fsHandle_t zip;
    ASSERT_EQ(FS_FOpenFileRead("maps/B.bsp", &zip, 0), 6);
    EXPECT_EQ(RaisedError([&] { FS_Write("x", 1, zip); }), "FS_FileForHandle: can't get FILE on zip file");
    EXPECT_EQ(RaisedError([&] { FS_FlushHandle(zip); }), "FS_FileForHandle: can't get FILE on zip file");
    EXPECT_EQ(RaisedError([&] { FS_FlushHandle(40); }), "FS_FileForHandle: NULL");
    FS_CloseHandle(zip);

    static const struct {
        const char *message;
        void (*call)(void);
    } fatal[] = {
        { "FS_ReadFile with empty name", [] { FS_ReadFile("", NULL); } },
        { "FS_ReadFile with empty name", [] { FS_ReadFile(NULL, NULL); } },
        { "FS_FreeFile\\( NULL \\)", [] { FS_FreeFile(NULL); } },
        { "FS_FOpenFileRead: NULL 'filename' parameter passed",
          [] {
              fsHandle_t h;
              FS_FOpenFileRead(NULL, &h, 0);
          } },
        { "FSH_FOpenFile: bad mode",
          [] {
              fsHandle_t h;
              FSH_FOpenFile("maps/B.bsp", &h, (fsOpenMode_t)7);
          } },
        { "FS_WriteFile: NULL parameter", [] { FS_WriteFile("x.txt", NULL, 1); } },
        { "Bad origin in FS_Seek",
          [] {
              fsHandle_t h;
              FS_FOpenFileRead("loose.txt", &h, 0);
              FS_Seek(h, 0, 9);
          } },
    };
    for (const auto &c : fatal)
        EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), c.message);
}

TEST_F(FsSearch, WritesAppendsRenamesAndCopies)
{
    const char *data = "written text";
    fsHandle_t h = FS_FOpenFileWrite("out/dir/w.txt");
    ASSERT_NE(h, 0);
    EXPECT_EQ(FS_Write(data, (int)strlen(data), h), (int)strlen(data));
    FS_CloseHandle(h);
    EXPECT_EQ(ReadWholeFile(tree.home + "/main/out/dir/w.txt"), data);
    EXPECT_EQ(ReadGame("out/dir/w.txt"), data);

    h = FS_FOpenFileAppend("out/dir/w.txt");
    FS_PrintToFile(h, " %d", 42);
    FS_CloseHandle(h);
    EXPECT_EQ(ReadGame("out/dir/w.txt"), "written text 42");
    EXPECT_TRUE(FS_GameFileExists("out/dir/w.txt"));

    fsHandle_t m;
    EXPECT_EQ(FSH_FOpenFile("log.txt", &m, FSMODE_APPEND_SYNC), 0);
    FS_Write("a", 1, m);
    EXPECT_EQ(ReadWholeFile(tree.home + "/main/log.txt"), "a"); // synced without a close
    FS_CloseHandle(m);

    FS_Rename("out/dir/w.txt", "renamed.txt");
    EXPECT_FALSE(FS_GameFileExists("out/dir/w.txt"));
    EXPECT_EQ(ReadGame("renamed.txt"), "written text 42");
    // The target folder does not exist: the rename fails and copies instead.
    FS_Rename("renamed.txt", "new/folder/copied.txt");
    EXPECT_FALSE(FS_GameFileExists("renamed.txt"));
    EXPECT_EQ(ReadGame("new/folder/copied.txt"), "written text 42");

    FS_WriteFile("whole.dat", "abc", 3);
    EXPECT_EQ(ReadGame("whole.dat"), "abc");
    fsHandle_t sv = FS_SV_FOpenFileWrite("svwritten.txt");
    FS_Write("sv", 2, sv);
    FS_CloseHandle(sv);
    EXPECT_TRUE(FS_HomeFileExists("svwritten.txt"));
    FS_SV_Rename("svwritten.txt", "svmoved.txt");
    EXPECT_EQ(ReadWholeFile(tree.home + "/svmoved.txt"), "sv");
}

// A whole-file write that cannot complete answers -1 and leaves no file:
// the new file leads to a device that is always full (as a full disk
// refuses the bytes), or the path names a folder, which the new file cannot
// take the place of.
TEST_F(FsSearch, FailedWholeFileWritesLeaveNothing)
{
    std::string folder = tree.home + "/main/refused";
    ASSERT_EQ(system(("mkdir -p '" + folder + "/dir.dat'").c_str()), 0);
    std::string big(256 * 1024, 'x');
    struct {
        const char *path;
        int length;
        bool leftAsFolder;
    } cases[] = { { "refused/full.dat", 1, false },
                  { "refused/full.dat", (int)big.size(), false },
                  { "refused/dir.dat", 3, true } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        if (!c.leftAsFolder) {
            ASSERT_EQ(symlink("/dev/full", (folder + "/full.dat.tmp").c_str()), 0);
        }
        PrintCapture::Start();
        EXPECT_EQ(FS_WriteFile(c.path, big.data(), c.length), -1) << c.length;
        std::string said = PrintCapture::Stop();
        struct stat st;
        std::string os = tree.home + "/main/" + c.path;
        EXPECT_NE(said.find(std::string("Failed to write ") + c.path), std::string::npos) << said;
        EXPECT_NE(lstat((os + ".tmp").c_str(), &st), 0) << "the new file is left";
        if (c.leftAsFolder) {
            ASSERT_EQ(stat(os.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else {
            EXPECT_NE(lstat(os.c_str(), &st), 0) << "nothing left at the name";
        }
    }
    // A new file that cannot be opened (its name taken by a folder).
    ASSERT_EQ(mkdir((folder + "/blocked.dat.tmp").c_str(), 0755), 0);
    PrintCapture::Start();
    EXPECT_EQ(FS_WriteFile("refused/blocked.dat", "abc", 3), -1);
    EXPECT_NE(std::string(PrintCapture::Stop()).find("Failed to open refused/blocked.dat"), std::string::npos);
    EXPECT_FALSE(Exists(folder + "/blocked.dat"));
    // A write that completes answers its length.
    EXPECT_EQ(FS_WriteFile("refused/fine.dat", "abc", 3), 3);
    EXPECT_EQ(ReadGame("refused/fine.dat"), "abc");
    EXPECT_EQ(FS_WriteFile("refused/empty.dat", "", 0), 0);
    EXPECT_TRUE(FS_GameFileExists("refused/empty.dat"));
}

// Written bytes that a full device refuses (a link to /dev/full: the open
// works, the buffered bytes fail when they go out) make the close answer -1;
// a close that loses nothing answers 0, whatever the handle was for.
TEST_F(FsSearch, TheCloseReportsBytesTheDiskRefused)
{
    std::string folder = tree.home + "/main/closing";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", (folder + "/full.dat").c_str()), 0);
    std::string big(64 * 1024, 'x');
    struct {
        const char *path;
        int length;
        int closed;
    } cases[] = { { "closing/full.dat", 10, -1 },  { "closing/full.dat", (int)big.size(), -1 },
                  { "closing/full.dat", 0, 0 },    { "closing/fine.dat", 10, 0 },
                  { "closing/fine.dat", (int)big.size(), 0 } };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.length));
        fsHandle_t h = FS_FOpenFileWrite(c.path);
        ASSERT_NE(h, 0);
        PrintCapture::Start();
        FS_WriteUnreported(big.data(), c.length, h);
        EXPECT_EQ(FS_CloseHandle(h), c.closed);
        EXPECT_EQ(std::string(PrintCapture::Stop()), "") << "the writer words the failure";
        EXPECT_EQ(FS_HandleForFile(), h) << "the handle is free again";
    }
    EXPECT_EQ(ReadGame("closing/fine.dat"), big);

    // Writes that fail at once print the failure once per file, not once
    // per write.
    fsHandle_t full = FS_FOpenFileWrite("closing/full.dat");
    PrintCapture::Start();
    for (int i = 0; i < 4; i++)
        FS_Write(big.data(), (int)big.size(), full);
    EXPECT_EQ(FS_CloseHandle(full), -1);
    std::string said = PrintCapture::Stop();
    EXPECT_EQ(said.rfind("FS_Write: ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;

    fsHandle_t h;
    ASSERT_GT(FS_FOpenFileRead("closing/fine.dat", &h, 0), 0);
    EXPECT_EQ(FS_CloseHandle(h), 0);
    EXPECT_EQ(FS_CloseHandle(0), 0);

    // A replacement keeps the old file when the new one fails, and leaves
    // no temporary file; with room it takes the old one's place.
    ASSERT_TRUE(WriteWholeFile(folder + "/table.txt", "old\n"));
    ASSERT_EQ(symlink("/dev/full", (folder + "/table.txt.tmp").c_str()), 0);
    h = FS_FOpenReplacement("closing/table.txt");
    ASSERT_NE(h, 0);
    PrintCapture::Start();
    FS_Write(big.data(), (int)big.size(), h); // fails at once, quietly
    EXPECT_EQ(FS_CloseReplacement(h, "closing/table.txt"), -1);
    EXPECT_EQ(std::string(PrintCapture::Stop()), "") << "the writer words the failure";
    EXPECT_EQ(ReadGame("closing/table.txt"), "old\n");
    struct stat st;
    EXPECT_NE(lstat((folder + "/table.txt.tmp").c_str(), &st), 0);
    h = FS_FOpenReplacement("closing/table.txt");
    FS_Write("new\n", 4, h);
    EXPECT_EQ(FS_CloseReplacement(h, "closing/table.txt"), 0);
    EXPECT_EQ(ReadGame("closing/table.txt"), "new\n");
    EXPECT_NE(lstat((folder + "/table.txt.tmp").c_str(), &st), 0);
}

// A replacement that fails says why in errno: a full disk at the close,
// and a rename the system refuses (the old file's name taken by a folder
// that holds a file), which keeps what is there and removes the new file.
TEST_F(FsSearch, AFailedReplacementKeepsTheOldAndSaysWhy)
{
    std::string folder = tree.home + "/main/replacing";
    ASSERT_EQ(system(("mkdir -p '" + folder + "/taken'").c_str()), 0);
    FILE *inside = fopen((folder + "/taken/kept.txt").c_str(), "wb");
    ASSERT_NE(inside, nullptr);
    fclose(inside);
    ASSERT_EQ(symlink("/dev/full", (folder + "/full.txt.tmp").c_str()), 0);
    const struct {
        const char *path;
        int reason;
    } cases[] = { { "replacing/full.txt", ENOSPC }, { "replacing/taken", EISDIR } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        fsHandle_t h = FS_FOpenReplacement(c.path);
        ASSERT_NE(h, 0);
        FS_WriteUnreported("new\n", 4, h);
        errno = 0;
        EXPECT_EQ(FS_CloseReplacement(h, c.path), -1);
        EXPECT_EQ(errno, c.reason) << strerror(errno);
        struct stat st;
        EXPECT_NE(lstat((tree.home + "/main/" + c.path + ".tmp").c_str(), &st), 0) << "the new file is left";
    }
    struct stat st;
    EXPECT_NE(lstat((folder + "/full.txt").c_str(), &st), 0);
    EXPECT_EQ(stat((folder + "/taken/kept.txt").c_str(), &st), 0);
}

// A whole-file write over an earlier copy that the disk cannot take, from
// its first byte (the new file a link to /dev/full, a file size limit of 0)
// or part way (a limit of 1000 bytes), answers -1, says so, and leaves the
// earlier copy whole and no new file; with room it takes the old one's place.
TEST_F(FsSearch, AFailedWholeFileRewriteKeepsTheEarlierCopy)
{
    std::string folder = tree.home + "/main/save", path = folder + "/current.svg", temp = path + ".tmp";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    std::string big(64 * 1024, 'n');
    for (long limit : { -1L, 0L, 1000L }) {
        SCOPED_TRACE(limit < 0 ? std::string("/dev/full") : "limit " + std::to_string(limit));
        ASSERT_TRUE(WriteWholeFile(path, "earlier copy\n"));
        if (limit < 0) {
            ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
        }
        PrintCapture::Start();
        int answer;
        if (limit < 0) {
            answer = FS_WriteFile("save/current.svg", big.data(), (int)big.size());
        } else {
            NoFileBytes full((rlim_t)limit);
            answer = FS_WriteFile("save/current.svg", big.data(), (int)big.size());
        }
        std::string said = PrintCapture::Stop();
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(said, "Failed to write save/current.svg\n");
        EXPECT_TRUE(ReadWholeFile(path) == "earlier copy\n") << "the earlier copy is lost";
        struct stat st;
        EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the new file is left";
    }
    EXPECT_EQ(FS_WriteFile("save/current.svg", big.data(), (int)big.size()), (int)big.size());
    EXPECT_TRUE(ReadWholeFile(path) == big);
    struct stat st;
    EXPECT_NE(lstat(temp.c_str(), &st), 0);
}

// A drop error between a replacement's open and its close abandons the
// writer part way: the handle is free again and the new file removed, the
// old one left whole, in the game folder and in the home path itself.
TEST_F(FsSearch, ADropErrorBeforeAReplacementIsWholeKeepsTheOldFile)
{
    ASSERT_EQ(system(("mkdir -p '" + tree.home + "/main/kept'").c_str()), 0);
    static const std::string big(64 * 1024, 'n');
    const struct {
        const char *path;
        std::string os;
        fsHandle_t (*open)(const char *);
    } cases[] = { { "kept/table.txt", tree.home + "/main/kept/table.txt", FS_FOpenReplacement },
                  { "kepttable.txt", tree.home + "/kepttable.txt", FS_SV_FOpenReplacement } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(WriteWholeFile(c.os, "old\n"));
        static fsHandle_t opened;
        static fsHandle_t (*open)(const char *);
        static const char *path;
        opened = 0;
        open = c.open;
        path = c.path;
        std::string error = RaisedError([] {
            opened = open(path);
            FS_Write(big.data(), (int)big.size(), opened);
            Com_RaiseError(ERRLEVEL_DROP, "abandoned");
        });
        EXPECT_EQ(error, "abandoned");
        ASSERT_NE(opened, 0);
        EXPECT_EQ(FS_HandleForFile(), opened) << "the handle is free again";
        EXPECT_EQ(ReadWholeFile(c.os), "old\n");
        struct stat st;
        EXPECT_NE(lstat((c.os + ".tmp").c_str(), &st), 0) << "the new file is left";
    }
}

// Out of order, the first free is the engine's fault (fatal where checks
// are on, tests/core/hunk_test.cpp); without checks the last file's free
// still gives all the temporary memory back.
TEST_F(FsSearch, WholeFileBuffers)
{
    int before = Hunk_FreeSpace();
    void *a, *b;
    EXPECT_EQ(FS_ReadFile("maps/B.bsp", &a), 6);
    EXPECT_EQ(FS_ReadFile("text.txt", &b), (int)Extracted("base/main/pak0.pk3", "text.txt").size());
    EXPECT_EQ(((char *)a)[6], 0);
    EXPECT_EQ(FS_LoadStackDepth(), 2);
#if KEST_ASSERTS
    FS_FreeFile(b);
    FS_FreeFile(a);
#else
    FS_FreeFile(a);
    FS_FreeFile(b);
#endif
    EXPECT_EQ(FS_LoadStackDepth(), 0);
    EXPECT_EQ(Hunk_FreeSpace(), before);
    EXPECT_EQ(FS_ReadFile("maps/B.bsp", NULL), 6);
    void *none = (void *)1;
    EXPECT_EQ(FS_ReadFile("nothing.cfg", &none), -1);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FsSearch, JournalRecordsAndReplaysConfigReads)
{
    fsHandle_t rec = FS_FOpenFileWrite("journaldata.dat");
    FS_SetJournalDataFile(rec, 1);
    EXPECT_EQ(ReadGame("autoexec.cfg"), "set fromauto 1\n");
    EXPECT_EQ(ReadGame("missing.cfg"), "<absent>");
    EXPECT_EQ(FS_ReadFile("default.cfg", NULL), 18);
    FS_SetJournalDataFile(0, 0);
    FS_CloseHandle(rec);
    std::string j = ReadWholeFile(tree.home + "/main/journaldata.dat");
    std::string expect = std::string("\x0f\0\0\0", 4) + "set fromauto 1\n" + std::string(4, '\0') +
                         std::string("\x12\0\0\0", 4);
    EXPECT_EQ(j, expect);

    // Replay serves the recorded contents, whatever the disk holds now.
    WriteWholeFile(tree.base + "/main/autoexec.cfg", "changed");
    fsHandle_t play;
    FS_FOpenFileRead("journaldata.dat", &play, 0);
    FS_SetJournalDataFile(play, 2);
    EXPECT_EQ(ReadGame("autoexec.cfg"), "set fromauto 1\n");
    EXPECT_EQ(ReadGame("missing.cfg"), "<absent>");
    EXPECT_EQ(FS_ReadFile("default.cfg", NULL), 18);
    EXPECT_EQ(ReadGame("anything.cfg"), "<absent>"); // past the last record
    FS_SetJournalDataFile(0, 0);
    FS_CloseHandle(play);
}

class FsSearchCd : public FsTest {
    bool UseCd() override { return true; }
};

TEST_F(FsSearchCd, ServerReadsFallBackFromHomeToBaseToCd)
{
    static const struct {
        const char *path, *data;
    } cases[] = {
        { "svonly.txt", "sv home" },
        { "svbase.txt", "sv base" },
        { "svcd.txt", "sv cd" },
    };
    for (const auto &c : cases) {
        fsHandle_t h;
        int len = FS_SV_FOpenFileRead(c.path, &h);
        ASSERT_NE(h, 0) << c.path;
        char buf[32] = {};
        FS_Read(buf, len, h);
        EXPECT_EQ(std::string(buf), c.data);
        FS_CloseHandle(h);
    }
    fsHandle_t h;
    EXPECT_EQ(FS_SV_FOpenFileRead("nowhere.txt", &h), 0);
    EXPECT_EQ(h, 0);
}

TEST(FsNotRunning, CallsAreFatal)
{
    StartCore();
    EXPECT_FALSE(FS_IsRunning());
    EXPECT_EXIT(FS_ReadFile("x", NULL), ::testing::ExitedWithCode(1),
                "Filesystem call made without initialization");
    EXPECT_EXIT(FS_FOpenFileWrite("x"), ::testing::ExitedWithCode(1),
                "Filesystem call made without initialization");
}

} // namespace
