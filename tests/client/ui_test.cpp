// The user-interface module host: start with its version check, system
// calls and bad numbers, the server lists and their cache, and the small
// queries (focus, config strings, save-file removal).
#include "client/module_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>

#include "include/ui_api.h"
#include "tools/yvmasm.h"
#include "fixtures/call_rows.h"
#include "fixtures/unwritable_home.h"

TEST(UICallRows, AreSortedAndEachIsFound)
{
    int count = 0;
    const moduleCall_t *rows = CL_UICallRows(&count);
    callrows::ExpectSortedAndFound(rows, count);
    // The shared calls are not rows.
    EXPECT_EQ(Mod_FindCall(rows, count, UIT_PRINT), nullptr);
}

namespace {

struct Ui : clfix::Client {
    bool Trap(std::vector<int> words, int *result = nullptr)
    {
        return clfix::RunTrap(CL_UITrapHandler, words, result, error);
    }
    static int Ptr(const void *p) { return (int)(intptr_t)p; }
};

TEST_F(Ui, StartsWithVersionCheckAndInit)
{
    Boot();
    Cvar_Assign("ui_log", "");
    ASSERT_TRUE(LoadUi()) << error;
    ASSERT_NE(uivm, nullptr);
    EXPECT_EQ(Cvar_StringValue("ui_log"), std::string("E0,0,0,0;E1,0,0,0"));

    // System calls through the module.
    Cvar_Assign("ui_log", "");
    ASSERT_TRUE(Exec(va("ui_trap %d %d", UIT_SERVER_LIST_COUNT, 2))) << error;
    ASSERT_TRUE(Exec(va("ui_trap %d %d", UIT_KEY_OVERSTRIKE_STATE, 0))) << error;
    ASSERT_TRUE(Exec(va("ui_trap %d", 60))) << error;
    EXPECT_EQ(Cvar_StringValue("ui_log"), std::string(va("T72=0;T40=%d;T60=0", Key_OverstrikeState())));
    EXPECT_EQ(CL_UIKeyWanted(5), 0);

    // Stop: entry 2, the module is gone and its focus bit cleared.
    Cvar_Assign("ui_log", "");
    cls.inputFocus = INPUTFOCUS_UI | INPUTFOCUS_CGAME;
    CL_StopUIModule();
    EXPECT_EQ(uivm, nullptr);
    EXPECT_EQ(cls.inputFocus, INPUTFOCUS_CGAME);
    EXPECT_EQ(Cvar_StringValue("ui_log"), std::string("E2,0,0,0"));
    EXPECT_EQ(CL_UIConsoleCommand(), 0);
}

TEST_F(Ui, WrongVersionIsFatal)
{
    EXPECT_EXIT(
        {
            Boot();
            Cvar_Get("ui_testVersion", "3", 0);
            Cvar_Assign("ui_testVersion", "3");
            LoadUi();
            exit(0);
        },
        ::testing::ExitedWithCode(1), "User Interface is version 3, expected 4");
}

// An interface of another version whose every other entry faults: the
// fatal error's path (its shutdowns, the menu it would set) never enters
// it again, so the program ends with the version's message, not a
// recursive error.
const char *kOtherVersionUi = R"(
main: ENTER 32
    LOCAL 40
    LOAD4
    CONST 0
    NE fault
    CONST 3
    LEAVE 32
fault:
    CONST 1
    CONST 0
    DIVI
    LEAVE 32
)";

TEST_F(Ui, WrongVersionIsFatalWithoutEnteringTheModuleAgain)
{
    Boot();
    unlink((base + "/main/ui_mp_x86.so").c_str());
    yvmAsmResult_t r;
    ASSERT_TRUE(YVM_Assemble(kOtherVersionUi, &r)) << r.error;
    mkdir((base + "/main/vm").c_str(), 0755);
    WriteFile(base + "/main/vm/ui.yvm", std::string((const char *)r.file, r.fileLength));
    YVM_FreeResult(&r);
    std::string said = base + "/said.txt";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The fatal path's output, both streams, into a file the test reads.
        int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        LoadUi();
        fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string out = ReadWholeFile(said);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("User Interface is version 3, expected 4"), std::string::npos) << out;
    EXPECT_EQ(out.find("recursive error"), std::string::npos) << out;
    EXPECT_EQ(out.find("division by zero"), std::string::npos) << out;
}

TEST_F(Ui, BadTrapNumbersAreDropErrors)
{
    Boot();
    for (int trap : { 33, 49, 50, 51, 52, 95, 99, 109, 4000, -1 }) {
        error.clear();
        EXPECT_FALSE(Trap({ trap })) << trap;
        EXPECT_EQ(error, std::string(va("Bad UI system trap: %i", trap)));
    }
    for (int trap : { 60, 61, 88 }) {
        int r = -1;
        EXPECT_TRUE(Trap({ trap }, &r)) << error;
        EXPECT_EQ(r, 0);
    }
}

TEST_F(Ui, FocusAndConfigStrings)
{
    StartListenGame();
    ASSERT_TRUE(LoadUi()) << error;
    cls.inputFocus = INPUTFOCUS_CONSOLE | INPUTFOCUS_UI;
    CL_SetInputFocus(0);
    EXPECT_EQ(CL_GetInputFocus(), INPUTFOCUS_CONSOLE);
    cls.inputFocus = 0;
    CL_SetInputFocus(INPUTFOCUS_CGAME);
    EXPECT_EQ(CL_GetInputFocus(), INPUTFOCUS_CGAME);

    char buf[64] = "junk";
    EXPECT_EQ(CL_GetConfigString(MAX_CONFIGSTRINGS, buf, sizeof(buf)), 0);
    EXPECT_EQ(CL_GetConfigString(-1, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "junk");
    EXPECT_EQ(CL_GetConfigString(1900, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    ASSERT_EQ(CL_GetConfigString(CS_SERVERINFO, buf, sizeof(buf)), 1);
    EXPECT_EQ(std::string(buf), std::string(CL_ConfigString(CS_SERVERINFO)).substr(0, 63));

    static uiConnectionInfo_t info;
    int r = -1;
    ASSERT_TRUE(Trap({ UIT_GET_CONNECTION_INFO, Ptr(&info) }, &r)) << error;
    EXPECT_EQ(info.connState, CONN_ACTIVE);
    EXPECT_STREQ(info.serverName, cls.serverName);
    EXPECT_EQ(info.clientNum, cl.snap.ps.clientNum);
}

// The calls whose list line says 'f' answer their float's bits through the
// module's own calls, the interface's own row and a shared one alike.
TEST_F(Ui, FloatCallsAnswerTheirFloatsBits)
{
    Boot();
    ASSERT_TRUE(LoadUi()) << error;
    Cvar_Get("ui_testFloat", "2.75", 0);
    static const char name[] = "ui_testFloat";
    auto bits = [](float f) {
        int b;
        memcpy(&b, &f, 4);
        return b;
    };
    struct {
        int number;
        unsigned argument;
        float expected;
    } cases[] = {
        { UIT_CVAR_FLOAT_VALUE, (unsigned)Ptr(name), 2.75f },
        { UIT_SQRT, (unsigned)bits(6.25f), 2.5f },
        { UIT_FLOOR, (unsigned)bits(-0.5f), -1.0f },
    };
    for (auto &c : cases) {
        ASSERT_TRUE(UITrap_ReturnsFloat(c.number)) << c.number;
        Cvar_Assign("ui_log", "");
        ASSERT_TRUE(Exec(va("ui_trap %d %u", c.number, c.argument))) << error;
        EXPECT_EQ(Cvar_StringValue("ui_log"), std::string(va("T%d=%d", c.number, bits(c.expected))));
    }
}

TEST_F(Ui, ServerListsAndTheirOperations)
{
    Boot();
    // The UI's own list: no duplicates, room for 128.
    EXPECT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "one", "127.0.0.1:27960"), 1);
    EXPECT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "again", "127.0.0.1:27960"), 0);
    EXPECT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "two", "127.0.0.1:27961"), 1);
    EXPECT_EQ(CL_ServerListCount(SERVERLIST_FAVORITES), 2);
    EXPECT_EQ(CL_AddListServer(7, "x", "127.0.0.1:1"), -1);
    for (int i = 2; i < MAX_FAVORITE_SERVERS; i++)
        ASSERT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "n", va("127.0.0.2:%d", 1000 + i)), 1);
    EXPECT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "full", "127.0.0.3:1"), -1);

    // Removing the last entry only lowers the count; an earlier one moves the rest down.
    CL_RemoveListServer(SERVERLIST_FAVORITES, va("127.0.0.2:%d", 1000 + MAX_FAVORITE_SERVERS - 1));
    EXPECT_EQ(CL_ServerListCount(SERVERLIST_FAVORITES), MAX_FAVORITE_SERVERS - 1);
    CL_RemoveListServer(SERVERLIST_FAVORITES, "127.0.0.1:27960");
    EXPECT_EQ(CL_ServerListCount(SERVERLIST_FAVORITES), MAX_FAVORITE_SERVERS - 2);
    char text[MAX_INFO_STRING];
    CL_ListServerAddress(SERVERLIST_FAVORITES, 0, text, sizeof(text));
    EXPECT_STREQ(text, "127.0.0.1:27961");
    CL_ListServerAddress(SERVERLIST_FAVORITES, MAX_FAVORITE_SERVERS, text, sizeof(text));
    EXPECT_STREQ(text, "");

    // The info string, in its order.
    serverListEntry_t *e = CL_ListServerEntry(SERVERLIST_FAVORITES, 0);
    ASSERT_NE(e, nullptr);
    Ys_strncpyz(e->mapname, "yard", sizeof(e->mapname));
    Ys_strncpyz(e->game, "main", sizeof(e->game));
    e->clients = 3, e->maxClients = 8, e->ping = 40, e->gametype = 4, e->nettype = 1, e->tourney = 1;
    CL_ListServerInfo(SERVERLIST_FAVORITES, 0, text, sizeof(text));
    EXPECT_STREQ(text,
                 "\\hostname\\two\\mapname\\yard\\clients\\3\\sv_maxclients\\8\\ping\\40\\minping\\0"
                 "\\maxping\\0\\game\\main\\gametype\\4\\nettype\\1\\addr\\127.0.0.1:27961\\friendlyFire\\0"
                 "\\maxlives\\0\\tourney\\1");

    // Pings: reset over the whole capacity, compared both ways.
    CL_ResetListPings(SERVERLIST_FAVORITES);
    EXPECT_EQ(CL_ListServerPing(SERVERLIST_FAVORITES, MAX_FAVORITE_SERVERS - 1), -1);
    EXPECT_EQ(CL_ListServerPing(SERVERLIST_FAVORITES, MAX_FAVORITE_SERVERS), -1);
    CL_ListServerEntry(SERVERLIST_FAVORITES, 0)->ping = 300;
    CL_ListServerEntry(SERVERLIST_FAVORITES, 1)->ping = 20;
    EXPECT_EQ(CL_CompareListServers(SERVERLIST_FAVORITES, 4, 0, 0, 1), 1);
    EXPECT_EQ(CL_CompareListServers(SERVERLIST_FAVORITES, 4, 1, 0, 1), -1);
    EXPECT_EQ(CL_CompareListServers(SERVERLIST_FAVORITES, 0, 0, 0, 0), 0);
    EXPECT_EQ(CL_CompareListServers(SERVERLIST_FAVORITES, 9, 0, 0, 1), 0);
    EXPECT_EQ(CL_CompareListServers(SERVERLIST_FAVORITES, 4, 0, 0, MAX_FAVORITE_SERVERS), 0);

    // Visibility: one entry, or all with index -1.
    CL_MarkListServer(SERVERLIST_FAVORITES, -1, 0);
    EXPECT_EQ(CL_ListServerVisible(SERVERLIST_FAVORITES, MAX_FAVORITE_SERVERS - 1), 0);
    CL_MarkListServer(SERVERLIST_FAVORITES, 3, 1);
    EXPECT_EQ(CL_ListServerVisible(SERVERLIST_FAVORITES, 3), 1);
    EXPECT_EQ(CL_ListServerVisible(SERVERLIST_FAVORITES, 2), 0);
    EXPECT_EQ(CL_ListServerVisible(SERVERLIST_MASTER0, MAX_MASTER0_SERVERS), 0);
    EXPECT_NE(CL_ListServerEntry(SERVERLIST_MASTER0, MAX_MASTER0_SERVERS - 1), nullptr);
    EXPECT_EQ(CL_ListServerEntry(SERVERLIST_MASTER1, MAX_MASTER1_SERVERS), nullptr);
}

TEST_F(Ui, ServerCacheRoundTrip)
{
    Boot();
    cls.numMaster0Servers = 2;
    Ys_strncpyz(cls.master0Servers[1].hostname, "m0", 32);
    cls.numMaster1Servers = 1;
    cls.master1Servers[0].ping = 77;
    CL_AddListServer(SERVERLIST_FAVORITES, "fav", "127.0.0.1:5");
    CL_SaveServerCache();
    std::string path = base + "/servercache.dat";
    std::string file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), 377872u);
    int head[4];
    memcpy(head, file.data(), sizeof(head));
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[1], 1);
    EXPECT_EQ(head[2], 1);
    EXPECT_EQ(head[3], 377856);

    memset(cls.master0Servers, 0, sizeof(cls.master0Servers));
    cls.numMaster0Servers = cls.numMaster1Servers = cls.numFavoriteServers = 9;
    CL_LoadServerCache();
    EXPECT_EQ(cls.numMaster0Servers, 2);
    EXPECT_EQ(cls.numMaster1Servers, 1);
    EXPECT_EQ(cls.numFavoriteServers, 1);
    EXPECT_STREQ(cls.master0Servers[1].hostname, "m0");
    EXPECT_EQ(cls.master1Servers[0].ping, 77);
    EXPECT_STREQ(cls.favoriteServers[0].hostname, "fav");

    // A wrong size check loads nothing; counts beyond a list are cut.
    head[3] = 5;
    WriteFile(path, std::string((const char *)head, sizeof(head)) + file.substr(16));
    CL_LoadServerCache();
    EXPECT_EQ(cls.numMaster0Servers + cls.numMaster1Servers + cls.numFavoriteServers, 0);
    int big[4] = { 5000, 129, -3, 377856 };
    WriteFile(path, std::string((const char *)big, sizeof(big)) + file.substr(16));
    CL_LoadServerCache();
    EXPECT_EQ(cls.numMaster0Servers, MAX_MASTER0_SERVERS);
    EXPECT_EQ(cls.numMaster1Servers, MAX_MASTER1_SERVERS);
    EXPECT_EQ(cls.numFavoriteServers, 0);
    // A missing cache is no error.
    unlink(path.c_str());
    CL_LoadServerCache();
    EXPECT_EQ(cls.numMaster0Servers, 0);
}

// The interface's save of the server cache, on a disk that cannot take
// it from the first byte (the new file a link to /dev/full, a file size
// limit of 0) or part way (a limit of 1000 bytes): a warning with the
// system's reason, and the cache of the last save still whole; with room
// the new lists take its place.
TEST_F(Ui, AServerCacheTheDiskCannotTakeKeepsTheLastOne)
{
    Boot();
    ASSERT_TRUE(LoadUi()) << error;
    std::string path = base + "/servercache.dat", temp = path + ".tmp";
    std::string save = va("ui_trap %d", UIT_SAVE_SERVER_CACHE);
    CL_AddListServer(SERVERLIST_FAVORITES, "earlier", "127.0.0.1:5");
    ASSERT_TRUE(Exec(save.c_str())) << error;
    std::string earlier = ReadWholeFile(path);
    ASSERT_EQ(earlier.size(), 377872u);
    CL_AddListServer(SERVERLIST_FAVORITES, "later", "127.0.0.1:6");
    const struct {
        long limit; // -1: /dev/full
        const char *reason;
    } cases[] = { { -1, "No space left on device" }, { 0, "File too large" }, { 1000, "File too large" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        if (c.limit < 0) {
            ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
        }
        std::string said;
        if (c.limit < 0) {
            said = Printed(save.c_str());
        } else {
            NoFileBytes full((rlim_t)c.limit);
            said = Printed(save.c_str());
        }
        EXPECT_EQ(said, std::string(S_COLOUR_YELLOW "WARNING: couldn't write servercache.dat: ") + c.reason + "\n");
        EXPECT_TRUE(ReadWholeFile(path) == earlier) << "the last cache is lost";
        struct stat st;
        EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the new file is left";
    }
    EXPECT_EQ(Printed(save.c_str()), "");
    CL_LoadServerCache();
    EXPECT_EQ(cls.numFavoriteServers, 2);
    EXPECT_STREQ(cls.favoriteServers[1].hostname, "later");
}

TEST_F(Ui, SaveFileRemoval)
{
    Boot();
    mkdir((base + "/main/save").c_str(), 0755);
    WriteFile(base + "/main/save/a.svg", "x");
    WriteFile(base + "/main/keep.cfg", "x");
    struct {
        const char *name;
        int answer;
        const char *path; // what must be gone (answer 1) or still there
    } cases[] = {
        { "save/a.svg", 1, "/main/save/a.svg" },
        { "save/a.svg", 0, nullptr },
        { "keep.cfg", 0, "/main/keep.cfg" },
        { "Save/../keep.cfg", 0, "/main/keep.cfg" },
        { "save/../keep.cfg", 0, "/main/keep.cfg" },
        { "", 0, nullptr },
        { nullptr, 0, nullptr },
    };
    for (auto &c : cases) {
        EXPECT_EQ(FS_RemoveSaveFile(c.name), c.answer) << (c.name ? c.name : "(null)");
        if (c.path) {
            EXPECT_EQ(access((base + c.path).c_str(), F_OK) == 0, c.answer == 0) << c.path;
        }
    }
}

// A bytecode interface: entry 0 answers 4; entry 1 asks for the connection
// information into a record outside its image.
const char *kHostileUi = R"(
main: ENTER 32
    LOCAL 40
    LOAD4
    CONST 0
    NE notversion
    CONST 4
    LEAVE 32
notversion:
    LOCAL 40
    LOAD4
    CONST 1
    NE done
    CONST -16
    ARG 8
    CONST -48
    CALL
    POP
done:
    CONST 0
    LEAVE 32
)";

TEST_F(Ui, HostilePointerFromBytecodeIsADropError)
{
    Boot();
    unlink((base + "/main/ui_mp_x86.so").c_str());
    yvmAsmResult_t r;
    ASSERT_TRUE(YVM_Assemble(kHostileUi, &r)) << r.error;
    mkdir((base + "/main/vm").c_str(), 0755);
    WriteFile(base + "/main/vm/ui.yvm", std::string((const char *)r.file, r.fileLength));
    YVM_FreeResult(&r);
    // The drop error restarts the client's systems, whose interface faults
    // again in its init: that call ends with a warning instead of touching
    // memory, and the client goes on with the interface marked.
    const char *refusal = "VM_DataRange: 3084 bytes at -16 leave the image of ui";
    PrintCapture::Start();
    bool loaded = LoadUi();
    std::string printed = PrintCapture::Stop();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, refusal);
    EXPECT_NE(printed.find(std::string("WARNING: ") + refusal + ", raised while handling: " + refusal + "\n"),
              std::string::npos)
        << printed;
    ASSERT_NE(uivm, nullptr);
    EXPECT_EQ(CL_UIConsoleCommand(), 0);
    EXPECT_TRUE(Exec("echo")) << error;
}

} // namespace
