// The client-game module host: a native test module and bytecode modules on
// a listen server, the system-call dispatcher, and the snapshot, user-command
// and server-command queries with the engine's own server commands.
#include "client/module_fixture.h"

#include <math.h>

#include <algorithm>

#include "include/cgame_api.h"
#include "include/ui_api.h"
#include "tools/yvmasm.h"
#include "fixtures/call_rows.h"
#include "fixtures/unwritable_home.h"

TEST(CGameCallRows, AreSortedAndEachIsFound)
{
    int count = 0;
    const moduleCall_t *rows = CL_CGameCallRows(&count);
    callrows::ExpectSortedAndFound(rows, count);
    // The frequent calls are not rows.
    EXPECT_EQ(Mod_FindCall(rows, count, CGT_CM_TRACE_BOX), nullptr);
}

namespace {

struct CGame : clfix::Client {
    // Runs one system call with the given words (call number first) as the
    // module's argument array; false with the error text on an error.
    bool Trap(std::vector<int> words, int *result = nullptr)
    {
        return clfix::RunTrap(CL_CGameTrapHandler, words, result, error);
    }

    // Replaces the native client-game module with bytecode assembled from source.
    void UseBytecode(const std::string &source)
    {
        unlink((base + "/main/cgame_mp_x86.so").c_str());
        yvmAsmResult_t r;
        ASSERT_TRUE(YVM_Assemble(source.c_str(), &r)) << r.error;
        mkdir((base + "/main/vm").c_str(), 0755);
        WriteFile(base + "/main/vm/cgame.yvm", std::string((const char *)r.file, r.fileLength));
        YVM_FreeResult(&r);
    }
};

TEST_F(CGame, ListenGameReachesActiveThroughTheModule)
{
    Boot();
    Cvar_Assign("cg_log", "");
    ASSERT_TRUE(Exec("map t1")) << error;
    std::vector<int> seen;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE, &seen)) << "state " << cls.state << " " << error;
    ASSERT_NE(cgvm, nullptr);
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), CONN_PRIMED) != seen.end());

    // Entry 0 with the server message sequence, command sequence and client number.
    std::string log = Cvar_StringValue("cg_log");
    ASSERT_EQ(log.rfind("E0,", 0), 0u) << log;
    int msg, cmd, client;
    ASSERT_EQ(sscanf(log.c_str(), "E0,%d,%d,%d", &msg, &cmd, &client), 3);
    EXPECT_GT(msg, 0);
    EXPECT_EQ(client, conn.clientNum);
    EXPECT_STREQ(cl_mapFileName, "maps/t1.bsp");

    // The screen update draws through entry 3 with the client server time.
    Frame();
    int drawTime = 0, stereo = -1, demo = -1;
    ASSERT_EQ(sscanf(Cvar_StringValue("cg_lastDraw"), "%d,%d,%d", &drawTime, &stereo, &demo), 3);
    EXPECT_EQ(drawTime, cl.serverTime);
    EXPECT_EQ(stereo, 0);
    EXPECT_EQ(demo, 0);

    // The hunk use of the map was recorded.
    std::string usage = ReadWholeFile(base + "/main/hunkusage.dat");
    EXPECT_EQ(usage.rfind("maps/t1.bsp ", 0), 0u) << usage;

    // System calls through the module reach the engine and answer.
    Cvar_Assign("cg_log", "");
    ASSERT_TRUE(Exec(va("cg_trap %d", CGT_CURRENT_USERCMD_NUMBER))) << error;
    ASSERT_TRUE(Exec(va("cg_trap %d", CGT_CM_INLINE_MODEL_COUNT))) << error;
    ASSERT_TRUE(Exec(va("cg_trap %d %d", CGT_KEY_IS_DOWN, 5000))) << error;
    ASSERT_TRUE(Exec(va("cg_trap %d", CGT_NOTHING_96))) << error;
    EXPECT_EQ(Cvar_StringValue("cg_log"),
              std::string(va("T68=%d;T19=%d;T74=0;T96=0", cl.cmdNumber, CM_InlineModelCount())));

    // Collision queries with the module's own records (native addresses).
    static traceResult_t trace;
    static float start[3] = { 128, 128, 64 }, end[3] = { 128, 128, -200 }, water[3] = { 450, 50, 16 };
    static const char mapPath[] = "maps/t1.bsp";
    auto addr = [](const void *p) { return (int)(intptr_t)p; };
    ASSERT_TRUE(Exec(va("cg_trap %d %d", CGT_CM_LOAD_MAP, addr(mapPath)))) << error;
    ASSERT_TRUE(
        Exec(va("cg_trap %d %d %d %d 0 0 0 1", CGT_CM_TRACE_BOX, addr(&trace), addr(start), addr(end))))
        << error;
    EXPECT_GT(trace.fraction, 0.0f);
    EXPECT_LT(trace.fraction, 1.0f);
    EXPECT_NEAR(trace.endPos[2], 0.0f, 1.0f);
    Cvar_Assign("cg_log", "");
    ASSERT_TRUE(Exec(va("cg_trap %d %d 0", CGT_CM_CONTENTS_AT_POINT, addr(water)))) << error;
    EXPECT_STREQ(Cvar_StringValue("cg_log"), "T23=32");

    // The forwarded query of the server game module reaches entry 9.
    EXPECT_EQ(CL_CGameForwardCall(1, 2, 3), 6);

    // A bad number from the module drops the connection with its message.
    EXPECT_FALSE(Exec(va("cg_trap %d", 87)));
    EXPECT_EQ(error, "Bad cgame system trap: 87");
    EXPECT_EQ(cgvm, nullptr);
}

TEST_F(CGame, BadTrapNumbersAreDropErrors)
{
    Boot();
    for (int trap : { 21, 87, 120, 5000, -1 }) {
        error.clear();
        EXPECT_FALSE(Trap({ trap })) << trap;
        EXPECT_EQ(error, std::string(va("Bad cgame system trap: %i", trap)));
    }
    int r = -1;
    EXPECT_TRUE(Trap({ CGT_NOTHING_37, 99 }, &r));
    EXPECT_EQ(r, 0);
}

TEST_F(CGame, FloatsTravelAsBitPatterns)
{
    Boot();
    auto bits = [](float f) {
        int b;
        memcpy(&b, &f, 4);
        return b;
    };
    auto value = [](int b) {
        float f;
        memcpy(&f, &b, 4);
        return f;
    };
    struct {
        std::vector<int> words;
        float expected;
    } cases[] = {
        { { CGT_SQRT, bits(16.0f) }, 4.0f },
        { { CGT_FLOOR, bits(-1.5f) }, -2.0f },
        { { CGT_CEIL, bits(1.25f) }, 2.0f },
        { { CGT_ATAN2, bits(1.0f), bits(1.0f) }, atan2f(1.0f, 1.0f) },
        { { CGT_SIN, bits(0.5f) }, sinf(0.5f) },
        { { CGT_COS, bits(0.5f) }, cosf(0.5f) },
        { { CGT_CLAMPED_ACOS, bits(2.0f) }, 0.0f },
    };
    for (auto &c : cases) {
        int r = 0;
        ASSERT_TRUE(Trap(c.words, &r)) << error;
        EXPECT_FLOAT_EQ(value(r), c.expected) << c.words[0];
    }
}

TEST_F(CGame, SnapshotQuery)
{
    Boot();
    static gameSnapshot_t out;
    cl.snap.messageNum = 40;
    snapshotRecord_t &s = cl.snapshots[40 & PACKET_MASK];
    s.valid = 1;
    s.messageNum = 40;
    s.serverTime = 1234;
    s.ping = 17;
    s.snapFlags = 4;
    s.serverCommandNum = 9;
    s.numEntities = 300;
    s.parseEntitiesNum = 100;
    cl.parseEntitiesNum = 400;
    for (int i = 0; i < 300; i++)
        cl.parseEntities[(100 + i) & CL_PARSE_ENTITIES_MASK].number = i;

    Cvar_Assign("developer", "1");
    PrintCapture::Start();
    ASSERT_EQ(CL_GetSnapshot(40, &out), 1);
    std::string printed = PrintCapture::Stop();
    EXPECT_NE(printed.find("CL_GetSnapshot: truncated 300 entities to 256\n"), std::string::npos) << printed;
    EXPECT_EQ(out.numEntities, 256);
    EXPECT_EQ(out.entities[255].number, 255);
    EXPECT_EQ(out.serverTime, 1234);
    EXPECT_EQ(out.ping, 17);
    EXPECT_EQ(out.snapFlags, 4);
    EXPECT_EQ(out.serverCommandSequence, 9);

    // Too old, an invalid slot, entities overwritten since: nothing.
    EXPECT_EQ(CL_GetSnapshot(40 - PACKET_BACKUP, &out), 0);
    EXPECT_EQ(CL_GetSnapshot(39, &out), 0);
    cl.parseEntitiesNum = 100 + CL_PARSE_ENTITIES;
    EXPECT_EQ(CL_GetSnapshot(40, &out), 0);

    // From the future: a drop error.
    EXPECT_FALSE(Trap({ CGT_GET_SNAPSHOT, 41, (int)(intptr_t)&out }));
    // No module runs here: the output record address reads as absent.
    EXPECT_EQ(error, "NULL pointer passed to a module system call");
    error.clear();
    if (!setjmp(com_abortPoint)) {
        CL_GetSnapshot(41, &out);
        ADD_FAILURE() << "no error";
    }
    VM_ResetCallState();
    EXPECT_STREQ(com_errorText, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
}

TEST_F(CGame, UserCommandWindow)
{
    Boot();
    usercmd_t out;
    cl.cmdNumber = 100;
    cl.cmds[100 & CL_CMD_MASK].serverTime = 777;
    EXPECT_EQ(CL_GetUserCmd(100, &out), 1);
    EXPECT_EQ(out.serverTime, 777);
    EXPECT_EQ(CL_GetUserCmd(100 - CL_CMD_BACKUP + 1, &out), 1);
    EXPECT_EQ(CL_GetUserCmd(100 - CL_CMD_BACKUP, &out), 0);
    if (!setjmp(com_abortPoint)) {
        CL_GetUserCmd(101, &out);
        ADD_FAILURE() << "no error";
    }
    EXPECT_STREQ(com_errorText, "CL_GetUserCmd: 101 >= 100");
}

TEST_F(CGame, ServerCommandsTheEngineActsOn)
{
    StartListenGame();
    int base = conn.serverCommandSequence;
    auto put = [&](int n, const char *text) {
        Ys_strncpyz(conn.serverCommands[n & (MAX_RELIABLE_COMMANDS - 1)], text, MAX_STRING_CHARS);
        if (n > conn.serverCommandSequence)
            conn.serverCommandSequence = n;
    };
    // A config string split in three reaches the module as one "cs".
    std::string whole = "first third|second third|last third";
    put(base + 1, "bcs0 5 \"first third|\"");
    put(base + 2, "bcs1 5 \"second third|\"");
    put(base + 3, "bcs2 5 \"last third\"");
    EXPECT_EQ(CL_GetServerCommand(base + 1), 0);
    EXPECT_EQ(CL_GetServerCommand(base + 2), 0);
    EXPECT_EQ(CL_GetServerCommand(base + 3), 1);
    EXPECT_STREQ(Cmd_Arg(0), "cs");
    EXPECT_STREQ(Cmd_Arg(1), "5");
    EXPECT_EQ(std::string(Cmd_Arg(2)), whole);
    EXPECT_EQ(std::string(CL_ConfigString(5)), whole);
    EXPECT_EQ(conn.lastExecutedServerCommand, base + 3);

    struct {
        const char *text;
        int answer;
    } cases[] = { { "popup menu", 0 }, { "print hello", 1 }, { "map_restart", 1 }, { "clientLevelShot", 1 } };
    cl.cmds[3].serverTime = 55;
    for (auto &c : cases) {
        put(base + 4, c.text);
        EXPECT_EQ(CL_GetServerCommand(base + 4), c.answer) << c.text;
        base++;
    }
    EXPECT_EQ(cl.cmds[3].serverTime, 0); // map_restart cleared the command ring

    // Out of the window: from the future, cycled out.
    if (!setjmp(com_abortPoint)) {
        CL_GetServerCommand(conn.serverCommandSequence + 1);
        ADD_FAILURE();
    }
    EXPECT_STREQ(com_errorText, "CL_GetServerCommand: requested a command not received");
    conn.demoPlaying = 1;
    EXPECT_EQ(CL_GetServerCommand(conn.serverCommandSequence - MAX_RELIABLE_COMMANDS), 0);
    conn.demoPlaying = 0;
    if (!setjmp(com_abortPoint)) {
        CL_GetServerCommand(conn.serverCommandSequence - MAX_RELIABLE_COMMANDS);
        ADD_FAILURE();
    }
    EXPECT_STREQ(com_errorText, "CL_GetServerCommand: a reliable command was cycled out");

    // An over-long split config string.
    std::string big(1000, 'x');
    put(conn.serverCommandSequence + 1, "bcs0 6 \"a\"");
    CL_GetServerCommand(conn.serverCommandSequence);
    volatile int failedAt = -1;
    for (volatile int i = 0; i < 10 && failedAt < 0; i++) {
        put(conn.serverCommandSequence + 1, ("bcs1 6 \"" + big + "\"").c_str());
        if (setjmp(com_abortPoint)) {
            failedAt = i;
            break;
        }
        CL_GetServerCommand(conn.serverCommandSequence);
    }
    EXPECT_EQ(failedAt, 8);
    EXPECT_STREQ(com_errorText, "bcs exceeded BIG_INFO_STRING");

    // "disconnect" ends the connection at level 2.
    put(conn.serverCommandSequence + 1, "disconnect \"kicked\"");
    if (!setjmp(com_abortPoint)) {
        CL_GetServerCommand(conn.serverCommandSequence);
        ADD_FAILURE();
    }
    EXPECT_STREQ(com_errorText, "Server Disconnected - kicked");
}

TEST_F(CGame, ClockFollowsTheServer)
{
    Boot();
    cls.state = CONN_ACTIVE;
    Ys_strncpyz(cls.serverName, "10.0.0.1:27960", sizeof(cls.serverName));
    cl.snap.valid = 1;
    cl.snap.serverTime = 10000;
    cls.realtime = 1000;

    // Nudge clamped to 30 ms.
    cl.serverTimeDelta = 9000;
    cl.oldServerTime = 0;
    Cvar_Assign("cl_timeNudge", "-100");
    CL_SetCGameTime();
    EXPECT_EQ(cl.serverTime, 1000 + 9000 + 30);

    // Offset errors of 500 ms halve the offset, 501 ms replace it.
    struct {
        int error, expected;
    } cases[] = { { 500, 8750 }, { 501, 9000 }, { -501, 9000 } };
    for (auto &c : cases) {
        cl.serverTimeDelta = 9000 - c.error;
        cl.newSnapshots = 1;
        CL_TuneServerTimeDelta();
        EXPECT_EQ(cl.serverTimeDelta, c.expected) << c.error;
    }

    // Server time going backwards: a drop on a remote server, a resync on localhost.
    cl.oldFrameServerTime = 20000;
    if (!setjmp(com_abortPoint)) {
        CL_SetCGameTime();
        ADD_FAILURE();
    }
    EXPECT_STREQ(com_errorText, "cl.snap.serverTime < cl.oldFrameServerTime");
    // The drop disconnected: the same state again, on a local game.
    Ys_strncpyz(cls.serverName, "LocalHost", sizeof(cls.serverName));
    cls.state = CONN_ACTIVE;
    cl.snap.valid = 1;
    cl.snap.serverTime = 10000;
    cls.realtime = 1000;
    cl.oldFrameServerTime = 20000;
    CL_SetCGameTime();
    EXPECT_EQ(cls.state, CONN_ACTIVE);
    EXPECT_EQ(cl.serverTimeDelta, 10000 - 1000);
}

TEST_F(CGame, MenusOpenedByName)
{
    StartListenGame();
    ASSERT_TRUE(LoadUi()) << error;
    ASSERT_NE(uivm, nullptr);
    struct {
        const char *name;
        int menu;
    } cases[] = { { "hbook2", UIMENU_HBOOK2 },
                  { "UIMENU_KV_PICKTEAM", UIMENU_KV_PICKTEAM },
                  { "uimenu_kv_quickmessagealt", UIMENU_KV_QUICKMESSAGEALT },
                  { "nosuch", UIMENU_CGAME_DEFAULT } };
    // Through the native module the name arrives.
    for (auto &c : cases) {
        Cvar_Assign("ui_log", "");
        char line[256];
        snprintf(line, sizeof(line), "cg_trap %d %d", CGT_UI_OPEN_MENU, (int)(intptr_t)c.name);
        ASSERT_TRUE(Exec(line)) << error;
        EXPECT_EQ(Cvar_StringValue("ui_log"), std::string(va("E7,%d,0,0", c.menu))) << c.name;
    }
    // The limbo menu asks for the active menu first; closing it sends two ESCAPEs.
    Cvar_Assign("ui_log", "");
    static const char limbo[] = "UIMENU_KV_LIMBO";
    ASSERT_TRUE(Exec(va("cg_trap %d %d", CGT_UI_OPEN_MENU, (int)(intptr_t)limbo))) << error;
    EXPECT_EQ(Cvar_StringValue("ui_log"), std::string("E8,0,0,0;E7,17,0,0"));
    Cvar_Assign("ui_log", "");
    Cvar_Assign("ui_testActiveMenu", "17");
    ASSERT_TRUE(Exec(va("cg_trap %d %d", CGT_UI_CLOSE_LIMBO, (int)(intptr_t)limbo))) << error;
    EXPECT_EQ(Cvar_StringValue("ui_log"), std::string("E8,0,0,0;E3,27,1,0;E3,27,1,0"));
}

TEST_F(CGame, HunkUsageFile)
{
    Boot();
    Ys_strncpyz(cl_mapFileName, "maps/b.bsp", sizeof(cl_mapFileName));
    Cvar_Assign("com_hunkused", "5000");
    Cvar_Get("hunk_soundadjust", "0", 0);
    Cvar_Assign("hunk_soundadjust", "25");
    std::string path = base + "/main/hunkusage.dat";
    WriteFile(path, "maps/a.bsp 100\nmaps/B.bsp 99\nmaps/c.bsp 300\n");
    ASSERT_TRUE(Exec("updatehunkusage")) << error;
    EXPECT_EQ(ReadWholeFile(path), "maps/a.bsp 100\nmaps/c.bsp 300\nmaps/b.bsp 5025\n");

    // The same value again: the file is left alone.
    WriteFile(path, "maps/b.bsp   5025\n");
    ASSERT_TRUE(Exec("updatehunkusage")) << error;
    EXPECT_EQ(ReadWholeFile(path), "maps/b.bsp   5025\n");

    // Expected use for a map, -1 when missing.
    CL_LoadExpectedHunkUsage("maps/B.BSP");
    EXPECT_STREQ(Cvar_StringValue("com_expectedhunkusage"), "5025");
    CL_LoadExpectedHunkUsage("maps/none.bsp");
    EXPECT_STREQ(Cvar_StringValue("com_expectedhunkusage"), "-1");

    // A last line without its newline keeps its pair whole.
    WriteFile(path, "maps/a.bsp 100");
    ASSERT_TRUE(Exec("updatehunkusage")) << error;
    EXPECT_EQ(ReadWholeFile(path), "maps/a.bsp 100\nmaps/b.bsp 5025\n");

    // Lines that cannot be read are lost hints: a warning, and the file is
    // written anew without them; the loader passes over them.
    struct Bad {
        const char *line;
    } bad[] = { { "maps/lonely.bsp" }, { "maps/yar\xe9" "d.bsp 7" }, { "maps/x.bsp 7 8" },
                { "maps/x.bsp seven" }, { "\"maps/x.bsp\" 7" } };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.line);
        WriteFile(path, std::string("maps/a.bsp 1\n") + b.line + "\nmaps/c.bsp 3\n");
        CL_LoadExpectedHunkUsage("maps/c.bsp");
        EXPECT_STREQ(Cvar_StringValue("com_expectedhunkusage"), "3");
        PrintCapture::Start();
        ASSERT_TRUE(Exec("updatehunkusage")) << error;
        EXPECT_NE(std::string(PrintCapture::Stop()).find("WARNING: hunkusage.dat: 1 line that cannot be read left out\n"),
                  std::string::npos);
        EXPECT_EQ(ReadWholeFile(path), "maps/a.bsp 1\nmaps/c.bsp 3\nmaps/b.bsp 5025\n");
    }
    // Its own value unchanged, a file with such a line is still written anew.
    WriteFile(path, "maps/b.bsp 5025\n\xff\n");
    ASSERT_TRUE(Exec("updatehunkusage")) << error;
    EXPECT_EQ(ReadWholeFile(path), "maps/b.bsp 5025\n");

    // A map name the server sent with a blank cannot be one token: it is
    // not recorded, so the file stays readable for every later map.
    Cvar_Assign("com_hunkused", "5000");
    WriteFile(path, "maps/a.bsp 100\n");
    Ys_strncpyz(cl_mapFileName, "maps/two words.bsp", sizeof(cl_mapFileName));
    ASSERT_TRUE(Exec("updatehunkusage")) << error;
    EXPECT_EQ(ReadWholeFile(path), "maps/a.bsp 100\n");
    // Nor is one with a byte the parser reads as a blank.
    Ys_strncpyz(cl_mapFileName, "maps/yar\xe9" "d.bsp", sizeof(cl_mapFileName));
    ASSERT_TRUE(Exec("updatehunkusage")) << error;
    EXPECT_EQ(ReadWholeFile(path), "maps/a.bsp 100\n");
    Ys_strncpyz(cl_mapFileName, "maps/b.bsp", sizeof(cl_mapFileName));
    ASSERT_TRUE(Exec("updatehunkusage")) << error;
    EXPECT_EQ(ReadWholeFile(path), "maps/a.bsp 100\nmaps/b.bsp 5025\n");
}

// A home folder that cannot take the file is a warning with the system's
// reason, and the old file stays as it was, with the other maps' values:
// a full disk (the new file a link to /dev/full: it opens, and the
// buffered bytes fail at the close), a new file that cannot be made (its
// name taken by a folder), a folder without write permission (not for
// root, whom permissions do not stop).
TEST_F(CGame, HunkUsageThatCannotBeWrittenIsAWarningAndKeepsTheOldFile)
{
    Boot();
    Ys_strncpyz(cl_mapFileName, "maps/b.bsp", sizeof(cl_mapFileName));
    Cvar_Get("hunk_soundadjust", "0", 0);
    std::string folder = base + "/main", path = folder + "/hunkusage.dat", temp = path + ".tmp";
    enum { FULL, TAKEN, READ_ONLY };
    struct {
        int home;
        const char *old; // null: no file yet
        const char *reason;
        const char *after; // once the folder takes it
    } cases[] = {
        { FULL, nullptr, "No space left on device", "maps/b.bsp 5000\n" },
        { FULL, "maps/a.bsp 100\nmaps/b.bsp 99\n", "No space left on device", "maps/a.bsp 100\nmaps/b.bsp 5000\n" },
        { TAKEN, "maps/a.bsp 100\n", "Is a directory", "maps/a.bsp 100\nmaps/b.bsp 5000\n" },
        { READ_ONLY, "maps/a.bsp 100\n", "Permission denied", "maps/a.bsp 100\nmaps/b.bsp 5000\n" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.reason);
        if (c.home == READ_ONLY && geteuid() == 0) {
            printf("running as root, whom a folder's permissions do not stop: the read-only case is skipped\n");
            continue;
        }
        unlink(path.c_str());
        if (c.old)
            WriteFile(path, c.old);
        Cvar_Assign("com_hunkused", "5000");
        if (c.home == FULL)
            ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
        else if (c.home == TAKEN)
            ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
        else
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        PrintCapture::Start();
        bool ran = Exec("updatehunkusage");
        std::string out = PrintCapture::Stop();
        if (c.home == READ_ONLY)
            chmod(folder.c_str(), 0755);
        EXPECT_TRUE(ran) << error;
        EXPECT_NE(out.find(std::string("WARNING: couldn't write hunkusage.dat: ") + c.reason + "\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("FS_Write"), std::string::npos) << out;
        if (c.home == TAKEN) {
            EXPECT_EQ(rmdir(temp.c_str()), 0) << "the folder in the new file's place is gone";
        }
        struct stat st;
        EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the new file is left behind";
        if (c.old)
            EXPECT_EQ(ReadWholeFile(path), c.old);
        else
            EXPECT_NE(lstat(path.c_str(), &st), 0) << "a file appears";

        // With room again the value is recorded.
        Cvar_Assign("com_hunkused", "5000");
        ASSERT_TRUE(Exec("updatehunkusage")) << error;
        EXPECT_EQ(ReadWholeFile(path), c.after);
    }
}

// A read-only home without its game folder: the warning names why the
// folder could not be made, not the file then missing from it.
TEST_F(CGame, HunkUsageOnAHomeWithoutItsGameFolderNamesTheFolderReason)
{
    std::string reason = UnwritableHomeReason();
    if (reason.empty())
        GTEST_SKIP() << kUnwritableHome << " is not the kernel's";
    Boot(va("+set fs_homepath %s", kUnwritableHome));
    Ys_strncpyz(cl_mapFileName, "maps/b.bsp", sizeof(cl_mapFileName));
    Cvar_Get("hunk_soundadjust", "0", 0);
    Cvar_Assign("com_hunkused", "5000");
    PrintCapture::Start();
    bool ran = Exec("updatehunkusage");
    std::string out = PrintCapture::Stop();
    EXPECT_TRUE(ran) << error;
    EXPECT_NE(out.find("WARNING: couldn't write hunkusage.dat: " + reason + "\n"), std::string::npos) << out;
}

// A listen game whose home folder cannot be written (a path through a
// plain file: nothing can be made there, whoever runs the test) reaches
// the game: the hint for the next load is only a warning.
TEST_F(CGame, ALevelPlaysOnWhenTheHomeFolderCannotBeWritten)
{
    char tmpl[] = "/tmp/kestfileXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string home = std::string(tmpl) + "/home";
    Boot(va("+set fs_homepath %s", home.c_str()));
    EXPECT_STREQ(Cvar_StringValue("fs_homepath"), home.c_str());
    PrintCapture::Start();
    bool started = Exec("map t1");
    bool active = started && RunUntil(CONN_ACTIVE);
    std::string out = PrintCapture::Stop();
    unlink(tmpl);
    ASSERT_TRUE(started) << error;
    EXPECT_TRUE(active) << "state " << cls.state << " " << error << "\n" << out;
    EXPECT_NE(out.find("WARNING: couldn't write hunkusage.dat: Not a directory\n"), std::string::npos) << out;
    EXPECT_NE(cgvm, nullptr);
}

// ---------------------------------------------------------------- bytecode modules

// Entry 0 sets "cg_bytecode" to a text of its image; other entries answer 0.
const char *kGoodModule = R"(
main: ENTER 32
    LOCAL 40
    LOAD4
    CONST 0
    NE done
    CONST name
    ARG 8
    CONST value
    ARG 12
    CONST -6
    CALL
    POP
done:
    CONST 0
    LEAVE 32
.data
unused: .word 0 ; offset 0 reads as a null pointer
.lit
name: .string "cg_bytecode"
value: .string "up"
)";

TEST_F(CGame, BytecodeModuleReachesActive)
{
    Boot();
    UseBytecode(kGoodModule);
    Cvar_Get("cg_bytecode", "", 0);
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    ASSERT_NE(cgvm, nullptr);
    EXPECT_EQ(cgvm->entryPoint, nullptr);
    EXPECT_STREQ(Cvar_StringValue("cg_bytecode"), "up");
}

// Entry 0 makes one system call with three arguments, one of them a
// pointer that leaves its image.
std::string HostileModule(int trap, int a1, int a2, int a3)
{
    return "main: ENTER 32\nLOCAL 40\nLOAD4\nCONST 0\nNE done\nCONST " + std::to_string(a1) +
           "\nARG 8\nCONST " + std::to_string(a2) + "\nARG 12\nCONST " + std::to_string(a3) +
           "\nARG 16\nCONST " + std::to_string(-1 - trap) + "\nCALL\nPOP\ndone:\nCONST 0\nLEAVE 32\n";
}

TEST_F(CGame, HostilePointersFromBytecodeAreDropErrors)
{
    struct {
        int trap, a1, a2, a3;
        const char *message;
    } cases[] = {
        { CGT_GET_SNAPSHOT, 0, 0x7ffffff0, 0, "leave the image" }, // output record far outside
        { CGT_GET_SNAPSHOT, 0, -8, 0, "leave the image" },         // wraps below zero
        { CGT_COPY_CONFIG_STRING_STORE, 0x7f000000, 0, 0, "leave the image" },
        { CGT_CMD_ARG_COPY, 0, 64, 0x7fff0000, "leave the image" },    // buffer longer than the image
        { CGT_PRINT, 0x7ffffff0, 0, 0, "leaves the image" },           // text outside
        { CGT_MEMSET, 0, 1, 64, "NULL pointer" },                      // null destination
        { CGT_R_ADD_POLY_TO_SCENE, 0, -5, 64, "Bad array length -5" }, // negative count
        { CGT_R_ADD_POLY_TO_SCENE, 0, 0x1000000, 64, "leave the image" },
    };
    Boot();
    for (auto &c : cases) {
        SCOPED_TRACE(c.trap);
        error.clear();
        UseBytecode(HostileModule(c.trap, c.a1, c.a2, c.a3));
        ASSERT_TRUE(Exec("map t1")) << error;
        EXPECT_FALSE(RunUntil(CONN_ACTIVE, nullptr, 40));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(cgvm, nullptr);
    }
}

} // namespace
