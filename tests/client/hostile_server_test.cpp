// The client against a server that sends what it should not: system-info
// keys meant to be run as commands or saved in the player's configuration,
// values meant to outlast the connection, a game folder the player lacks or
// that holds no interface, and a split config string left open when the
// connection ends.
#include "client/module_fixture.h"

#include "core/cvar.h"
#include "fixtures/fresh_process.h"
#include "include/cgame_api.h"
#include "include/protocol.h"

using clfix::Client;

namespace {

struct Hostile : Client {
    // One reliable server command, as the client-game module fetches it;
    // false with the error text when it raised one.
    bool ServerCommand(const std::string &text)
    {
        int number = conn.serverCommandSequence + 1;
        Ys_strncpyz(conn.serverCommands[number & (MAX_RELIABLE_COMMANDS - 1)], text.c_str(), MAX_STRING_CHARS);
        conn.serverCommandSequence = number;
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        CL_GetServerCommand(number);
        return true;
    }

    // The server's command that replaces the system info with the current
    // one and the given keys after it.
    bool SendSystemInfo(const std::string &keys)
    {
        return ServerCommand("cs 1 \"" + std::string(CL_ConfigString(CS_SYSTEMINFO)) + keys + "\"");
    }

    // A new game state as the server writes it: the current config strings
    // with the system info replaced, parsed as one server message.
    bool GameState(const std::string &systemInfo)
    {
        static unsigned char data[MAX_MSGLEN];
        static configStringStore_t strings;
        strings = cl.gameState;
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        MSG_WriteLong(&msg, conn.reliableSequence);
        MSG_WriteByte(&msg, SVC_GAMESTATE);
        MSG_WriteLong(&msg, conn.serverCommandSequence);
        for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
            const char *text = i == CS_SYSTEMINFO ? systemInfo.c_str() : strings.stringData + strings.stringOffsets[i];
            if (!text[0])
                continue;
            MSG_WriteByte(&msg, SVC_CONFIGSTRING);
            MSG_WriteShort(&msg, i);
            MSG_WriteLongString(&msg, text);
        }
        MSG_WriteByte(&msg, SVC_END);
        MSG_WriteLong(&msg, conn.clientNum);
        MSG_WriteLong(&msg, conn.checksumFeed);
        MSG_WriteByte(&msg, SVC_END);
        MSG_StartReading(&msg);
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        CL_ParseServerMessage(&msg);
        return true;
    }

    bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

    // A game folder under the base path, with the test modules when it is
    // a whole game.
    void MakeGameFolder(const char *name, bool withModules)
    {
        mkdir((base + "/" + name).c_str(), 0755);
        for (const char *module : { "cgame", "ui" }) {
            if (!withModules)
                break;
            std::string from = std::string(KEST_BINARY_DIR) + "/cltest/main/" + module + "_mp_x86.so";
            symlink(from.c_str(), (base + "/" + name + "/" + module + "_mp_x86.so").c_str());
        }
    }

    bool CGameTrap(std::vector<int> words) { return clfix::RunTrap(CL_CGameTrapHandler, words, nullptr, error); }
    static int Ptr(const void *p) { return (int)(intptr_t)p; }

    // "writeconfig" into the game folder; the file's text.
    std::string WrittenConfig()
    {
        unlink((base + "/main/saved.cfg").c_str());
        EXPECT_TRUE(Exec("writeconfig saved.cfg")) << error;
        return ReadWholeFile(base + "/main/saved.cfg");
    }
};

} // namespace

// Every place that runs a variable's text as commands refuses a server's
// value: the demo loop's next demo, the command on entering the game, and
// "vstr" of a name a script would have defined.
TEST_F(Hostile, SystemInfoValuesAreNeverRunAsCommands)
{
    StartListenGame();
    ASSERT_TRUE(GameState(std::string(CL_ConfigString(CS_SYSTEMINFO)) + "\\nextdemo\\writeconfig pwned1.cfg"
                          "\\activeAction\\writeconfig pwned2.cfg\\myscript\\writeconfig pwned3.cfg"))
        << error;
    // The keys were taken: nothing here had registered them.
    ASSERT_STREQ(Cvar_StringValue("nextdemo"), "writeconfig pwned1.cfg");

    CL_NextDemo();
    cl.snap.snapFlags = 0;
    CL_EnterActiveState();
    Cbuf_ExecuteBuffer();
    ASSERT_TRUE(Exec("vstr myscript")) << error;
    Cbuf_ExecuteBuffer();
    for (const char *name : { "pwned1.cfg", "pwned2.cfg", "pwned3.cfg" })
        EXPECT_FALSE(Exists(base + "/main/" + name)) << name;

    // The player's own value still runs.
    Cvar_Assign("nextdemo", "writeconfig own.cfg");
    CL_NextDemo();
    EXPECT_TRUE(Exists(base + "/main/own.cfg"));
}

// A server's value of a saved variable nothing had registered yet, then a
// local map (which registers it) and "writeconfig".
TEST_F(Hostile, ServerValueOfAnUnregisteredVariableNeverReachesTheConfiguration)
{
    Boot();
    ASSERT_EQ(Cvar_Find("cm_playerCurveClip"), nullptr);
    ASSERT_TRUE(SendSystemInfo("\\cm_playerCurveClip\\0")) << error;
    EXPECT_STREQ(Cvar_StringValue("cm_playerCurveClip"), "0");
    ASSERT_TRUE(Exec("devmap t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    EXPECT_STREQ(Cvar_StringValue("cm_playerCurveClip"), "1");
    std::string config = WrittenConfig();
    EXPECT_NE(config.find("seta cm_playerCurveClip \"1\"\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("cm_playerCurveClip \"0\""), std::string::npos) << config;
}

// While connected: a registration takes the engine's default and flags,
// unless the variable is one a server publishes; a saved published
// variable keeps the player's value in the file and gets it back at the
// end; what the server created is gone then; what the engine registered
// for itself is refused.
TEST_F(Hostile, ServerValuesAreTheServersForTheConnection)
{
    StartListenGame();
    Cvar_Get("hostile_published", "mine", CVF_ARCHIVE | CVF_SYSTEMINFO);
    Cvar_Get("hostile_own", "engine", CVF_ARCHIVE);
    ASSERT_TRUE(SendSystemInfo("\\hostile_later\\server\\hostile_laterPublished\\server"
                               "\\hostile_published\\server\\hostile_own\\server\\hostile_gone\\server"))
        << error;
    EXPECT_STREQ(Cvar_StringValue("hostile_own"), "engine");
    EXPECT_STREQ(Cvar_StringValue("hostile_published"), "server");

    // The engine registers two of the server's variables.
    consoleVar_t *later = Cvar_Get("hostile_later", "engine", CVF_ARCHIVE | CVF_CHEAT);
    EXPECT_STREQ(later->text, "engine");
    EXPECT_STREQ(later->defaultText, "engine");
    EXPECT_EQ(later->flags, CVF_ARCHIVE | CVF_CHEAT);
    Cvar_RevertCheats();
    EXPECT_STREQ(later->text, "engine");
    consoleVar_t *published = Cvar_Get("hostile_laterPublished", "engine", CVF_ARCHIVE | CVF_SYSTEMINFO);
    EXPECT_STREQ(published->text, "server");
    EXPECT_STREQ(published->defaultText, "engine");

    std::string config = WrittenConfig();
    EXPECT_EQ(config.find("\"server\""), std::string::npos) << config;
    EXPECT_NE(config.find("seta hostile_published \"mine\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("seta hostile_laterPublished \"engine\"\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("hostile_gone"), std::string::npos) << config;

    CL_DisconnectFromServer(1);
    EXPECT_EQ(Cvar_Find("hostile_gone"), nullptr);
    EXPECT_STREQ(Cvar_StringValue("hostile_published"), "mine");
    EXPECT_STREQ(Cvar_StringValue("hostile_laterPublished"), "engine");
    EXPECT_STREQ(later->text, "engine");
}

// A variable the server created and the player then set is the player's:
// it is saved and stays after the connection.
TEST_F(Hostile, PlayersSetOfAServerVariableMakesItThePlayers)
{
    StartListenGame();
    ASSERT_TRUE(SendSystemInfo("\\hostile_taken\\server")) << error;
    ASSERT_TRUE(Exec("seta hostile_taken mine")) << error;
    EXPECT_NE(WrittenConfig().find("seta hostile_taken \"mine\"\n"), std::string::npos);
    CL_DisconnectFromServer(1);
    EXPECT_STREQ(Cvar_StringValue("hostile_taken"), "mine");
}

// A game folder the player's install lacks, in the game state or in a
// later "cs 1", is a drop error naming it; the client stays and the
// interface still loads from the game it has.
TEST_F(Hostile, MissingGameFolderIsADropErrorNamingIt)
{
    const std::string expected = "The server's game folder \"nosuchmod\" is not installed";
    // In a new map's game state.
    StartListenGame();
    ASSERT_TRUE(LoadUi()) << error;
    EXPECT_FALSE(GameState(std::string(CL_ConfigString(CS_SYSTEMINFO)) + "\\fs_game\\nosuchmod"));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_STREQ(Cvar_StringValue("fs_game"), "");
    EXPECT_STREQ(FS_CurrentGameDir(), "main");
    ASSERT_TRUE(LoadUi()) << error;
    EXPECT_NE(uivm, nullptr);

    // In a config-string change during the game.
    error.clear();
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    EXPECT_FALSE(SendSystemInfo("\\fs_game\\nosuchmod"));
    EXPECT_EQ(error, expected);
    EXPECT_STREQ(Cvar_StringValue("fs_game"), "");
    Frame();
    ASSERT_TRUE(LoadUi()) << error;
    EXPECT_NE(uivm, nullptr);

    // A folder the player has is a game folder; names are exact.
    mkdir((base + "/othermod").c_str(), 0755);
    EXPECT_TRUE(FS_GameFolderInstalled("othermod"));
    EXPECT_TRUE(FS_GameFolderInstalled("main"));
    EXPECT_FALSE(FS_GameFolderInstalled("nosuchmod"));
    EXPECT_FALSE(FS_GameFolderInstalled("OTHERMOD"));
}

// A chain begun on one connection is not continued on the next.
TEST_F(Hostile, SplitConfigStringEndsWithTheConnection)
{
    StartListenGame();
    std::string before = CL_ConfigString(5);
    ASSERT_TRUE(ServerCommand("bcs0 5 \"first third|\""));
    CL_DisconnectFromServer(1);
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;

    ASSERT_TRUE(ServerCommand("bcs1 5 \"second third|\""));
    ASSERT_TRUE(ServerCommand("bcs2 5 \"last third\""));
    EXPECT_EQ(std::string(CL_ConfigString(5)), before);
    EXPECT_EQ(std::string(CL_ConfigString(5)).find("first third"), std::string::npos);

    // A whole chain on the new connection still joins.
    ASSERT_TRUE(ServerCommand("bcs0 5 \"a|\""));
    ASSERT_TRUE(ServerCommand("bcs1 5 \"b|\""));
    ASSERT_TRUE(ServerCommand("bcs2 5 \"c\""));
    EXPECT_STREQ(CL_ConfigString(5), "a|b|c");
}

// A config string command's text is what stands between the quote after its
// index and its last quote, whatever it holds; a command of another form
// reads as the arguments of any command do.
TEST_F(Hostile, ConfigStringCommandsCarryTheirTextsRaw)
{
    StartListenGame();
    struct {
        std::vector<std::string> commands;
        std::string text;
    } cases[] = {
        { { "cs 5 \"a\"b\"\n" }, "a\"b" },
        { { "cs 5 \"a\"b\"" }, "a\"b" },
        { { "cs 5 \"\"\"\"\n" }, "\"\"" },
        { { "cs 5 \"a\n\"\n" }, "a\n" },
        { { "cs 5 \"ends in \\\"\n" }, "ends in \\" },
        { { "cs 5 \"// x /* y\"\n" }, "// x /* y" },
        { { "cs 5 \"x\" // after the text" }, "x" },
        { { "cs 5 plain  words" }, "plain words" },
        { { "cs 5 \"unclosed" }, "unclosed" },
        { { "bcs0 5 \"\"a\"\n", "bcs1 5 \"b\"\"\n", "bcs2 5 \"\"c\"\n" }, "\"ab\"\"c" },
        { { "bcs0 5 \"\"\"", "bcs2 5 \"\"\"" }, "\"\"" },
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(ServerCommand("cs 5 \"before\"")) << error;
        for (const std::string &command : c.commands)
            ASSERT_TRUE(ServerCommand(command)) << error;
        EXPECT_EQ(std::string(CL_ConfigString(5)), c.text) << c.commands[0];
        EXPECT_STREQ(Cmd_Arg(0), "cs") << c.commands[0];
        EXPECT_STREQ(Cmd_Arg(1), "5") << c.commands[0];
    }
}

// A server's system info that names more variables than the table holds
// leaves the engine room to register its own, and the slots come back at
// the end of the connection.
TEST_F(Hostile, SystemInfoFloodLeavesRoomForTheEngine)
{
    Boot();
    std::string flood;
    for (int i = 0; i < MAX_CVARS + 100; i++)
        flood += va("\\f%x\\1", i);
    auto apply = [&]() -> bool {
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        cl.gameState.stringOffsets[CS_SYSTEMINFO] = 1;
        memcpy(cl.gameState.stringData + 1, flood.c_str(), flood.size() + 1);
        cl.gameState.dataCount = 2 + (int)flood.size();
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        CL_ApplySystemInfo();
        return true;
    };
    // The table slots used, as "cvarlist" ends by telling.
    auto indexes = [&]() {
        std::string out = Printed("cvarlist");
        size_t end = out.rfind(" cvar indexes\n");
        size_t start = out.rfind('\n', end) + 1;
        return out.substr(start, end - start);
    };

    ASSERT_TRUE(apply()) << error;
    EXPECT_NE(Cvar_Find("f0"), nullptr);
    EXPECT_EQ(Cvar_Find(va("f%x", MAX_CVARS + 99)), nullptr);
    for (int i = 0; i < 200; i++)
        Cvar_Get(va("engine_own%i", i), "1", 0);
    CL_DisconnectFromServer(1);
    EXPECT_EQ(Cvar_Find("f0"), nullptr);
    std::string used = indexes();

    // The next flood takes the same slots again.
    ASSERT_TRUE(apply()) << error;
    EXPECT_NE(Cvar_Find("f0"), nullptr);
    CL_DisconnectFromServer(1);
    EXPECT_EQ(indexes(), used);
}

// A client whose table scripts have filled: a new variable its server
// publishes is refused with a warning, not a drop, and the client plays on;
// its client game registering one gets its default and keeps updating.
TEST_F(Hostile, ServerValuesArrivingAtAFullTableAreRefusedWithAWarning)
{
    StartListenGame();
    for (int i = 0; i < MAX_CVARS; i++) {
        ASSERT_TRUE(Exec(va("set fill%i 1", i))) << error;
        if (!Cvar_Find(va("fill%i", i)))
            break;
    }
    PrintCapture::Start();
    bool taken = SendSystemInfo("\\sv_lateFromServer\\1");
    std::string printed = PrintCapture::Stop();
    ASSERT_TRUE(taken) << error;
    const std::string warning = "WARNING: cvar sv_lateFromServer not created: the table is full\n";
    EXPECT_NE(printed.find(warning), std::string::npos) << printed;
    EXPECT_EQ(Cvar_Find("sv_lateFromServer"), nullptr);

    static moduleCvar_t mirror;
    memset(&mirror, 0x55, sizeof(mirror));
    ASSERT_TRUE(Exec(va("cg_trap %d %d %d %d 0", CGT_CVAR_REGISTER_MIRROR, Ptr(&mirror), Ptr("cg_lateMirror"),
                        Ptr("3"))))
        << error;
    ASSERT_TRUE(Exec(va("cg_trap %d %d", CGT_CVAR_UPDATE, Ptr(&mirror)))) << error;
    EXPECT_STREQ(mirror.text, "3");
    EXPECT_EQ(mirror.intValue, 3);
    EXPECT_EQ(Cvar_Find("cg_lateMirror"), nullptr);

    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(Frame()) << error;
    EXPECT_EQ(cls.state, CONN_ACTIVE);
}

// A game folder the player has but that holds no interface module: the
// client goes back to its own game's interface and shows the drop error
// naming the folder. A client with a window (for which an interface that
// does not load is fatal), run in a copy of the program since the fault
// ends the process.
TEST_F(Hostile, GameFolderWithoutAnInterfaceGivesTheBaseGameBack)
{
    InFreshProcess(
        [&] {
            StartListenGame();
            ASSERT_TRUE(LoadUi()) << error;
            MakeGameFolder("othermod", false);
            cls.rendererLoaded = 1;
            EXPECT_FALSE(GameState(std::string(CL_ConfigString(CS_SYSTEMINFO)) + "\\fs_game\\othermod"));
            const std::string expected = "The server's game folder \"othermod\" has no interface module";
            EXPECT_EQ(error, expected);
            EXPECT_EQ(std::string(Cvar_StringValue("com_errorMessage")), expected);
            EXPECT_EQ(cls.state, CONN_DISCONNECTED);
            EXPECT_STREQ(Cvar_StringValue("fs_game"), "");
            EXPECT_STREQ(FS_CurrentGameDir(), "main");
            EXPECT_NE(uivm, nullptr);
            // The player plays on.
            error.clear();
            EXPECT_TRUE(Exec("map t1")) << error;
            EXPECT_TRUE(RunUntil(CONN_ACTIVE)) << error;
            cls.rendererLoaded = 0;
        },
        [&] { TearDown(); });
}

// What a server changed on the client goes back at disconnect to the value
// it had before the connection, whatever the variable's flags: the game
// folder (with the search path and the interface), a cheat variable the
// server set or whose rule it reverted, latched, write-protected and
// read-only variables, and the pure list. A latched value the player sets
// meanwhile is the one that comes back.
TEST_F(Hostile, EveryValueAServerChangedGoesBackAtDisconnect)
{
    Boot();
    MakeGameFolder("othermod", true);
    ASSERT_TRUE(Exec("devmap t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    ASSERT_TRUE(LoadUi()) << error;
    struct Case {
        const char *name;
        int flags; // a registration of the test's own, with the default "1"
        const char *before, *server, *connected;
        const char *player; // set by the player while connected
    } cases[] = {
        { "timescale", 0, "0.5", "2", "2", nullptr },
        { "fs_game", 0, "", "othermod", "othermod", nullptr },
        // Reverted by the server's sv_cheats 0.
        { "hostile_cheat", CVF_CHEAT, "3", nullptr, "1", nullptr },
        { "hostile_latched", CVF_LATCH | CVF_SYSTEMINFO, "engine", "server", "server", nullptr },
        { "hostile_pending", CVF_LATCH | CVF_SYSTEMINFO, "engine", "server", "server", "pending" },
        { "hostile_init", CVF_INIT | CVF_SYSTEMINFO, "engine", "server", "server", nullptr },
        { "hostile_readonly", CVF_READONLY | CVF_SYSTEMINFO, "engine", "server", "server", nullptr },
        { "hostile_plain", CVF_SYSTEMINFO, "mine", "server", "server", nullptr },
    };
    static char info[BIG_INFO_STRING];
    Ys_strncpyz(info, CL_ConfigString(CS_SYSTEMINFO), sizeof(info));
    Info_SetValueForKey_Big(info, "sv_cheats", "0");
    Info_SetValueForKey_Big(info, "sv_paks", "12345");
    Info_SetValueForKey_Big(info, "sv_pakNames", "elsewhere");
    for (const Case &c : cases) {
        if (c.flags)
            Cvar_Get(c.name, "1", c.flags);
        Cvar_Assign(c.name, c.before);
        if (c.server)
            Info_SetValueForKey_Big(info, c.name, c.server);
    }
    ASSERT_TRUE(GameState(info)) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    for (const Case &c : cases) {
        EXPECT_STREQ(Cvar_StringValue(c.name), c.connected) << c.name;
        if (c.player) {
            ASSERT_TRUE(Exec(va("%s %s", c.name, c.player))) << error;
        }
    }
    EXPECT_STREQ(FS_CurrentGameDir(), "othermod");
    // Pure: the map's loose file is not read.
    EXPECT_LT(FS_ReadFile("maps/t1.bsp", nullptr), 0);

    CL_DisconnectFromServer(1);
    for (const Case &c : cases)
        EXPECT_STREQ(Cvar_StringValue(c.name), c.player ? c.player : c.before) << c.name;
    EXPECT_STREQ(Cvar_StringValue("sv_cheats"), "1");
    EXPECT_GT(FS_ReadFile("maps/t1.bsp", nullptr), 0);
    // The next frame's client is on the player's game folder again.
    ASSERT_TRUE(Exec("killserver")) << error;
    ASSERT_TRUE(Frame()) << error;
    EXPECT_STREQ(FS_CurrentGameDir(), "main");
    EXPECT_NE(uivm, nullptr);
}

// A client module that registers, as its own, a variable a server
// published before anyone had it reads the server's value for the
// connection and takes its updates; the value is never saved nor run and
// is gone at disconnect, and the next connection's server publishes it
// again.
TEST_F(Hostile, ModuleRegistrationKeepsAPublishedServerValue)
{
    StartListenGame();
    ASSERT_EQ(Cvar_Find("g_hostileRule"), nullptr);
    ASSERT_TRUE(SendSystemInfo("\\g_hostileRule\\7")) << error;
    static moduleCvar_t mirror;
    ASSERT_TRUE(CGameTrap({ CGT_CVAR_REGISTER_MIRROR, Ptr(&mirror), Ptr("g_hostileRule"), Ptr("3"), CVF_ARCHIVE }))
        << error;
    EXPECT_STREQ(mirror.text, "7");
    EXPECT_EQ(mirror.intValue, 7);

    ASSERT_TRUE(SendSystemInfo("\\g_hostileRule\\9")) << error;
    ASSERT_TRUE(CGameTrap({ CGT_CVAR_UPDATE, Ptr(&mirror) })) << error;
    EXPECT_STREQ(mirror.text, "9");
    EXPECT_STREQ(Cvar_CommandText("g_hostileRule"), "");
    std::string config = WrittenConfig();
    EXPECT_NE(config.find("seta g_hostileRule \"3\"\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("g_hostileRule \"9\""), std::string::npos) << config;

    CL_DisconnectFromServer(1);
    ASSERT_TRUE(CGameTrap({ CGT_CVAR_UPDATE, Ptr(&mirror) })) << error;
    EXPECT_STREQ(mirror.text, "3");

    // The next connection: the module registers it again, the server
    // publishes it again.
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    ASSERT_TRUE(CGameTrap({ CGT_CVAR_REGISTER_MIRROR, Ptr(&mirror), Ptr("g_hostileRule"), Ptr("3"), CVF_ARCHIVE }))
        << error;
    ASSERT_TRUE(SendSystemInfo("\\g_hostileRule\\5")) << error;
    ASSERT_TRUE(CGameTrap({ CGT_CVAR_UPDATE, Ptr(&mirror) })) << error;
    EXPECT_STREQ(mirror.text, "5");
    CL_DisconnectFromServer(1);
    EXPECT_STREQ(Cvar_StringValue("g_hostileRule"), "3");

    // The engine registering it ends the servers' claim: its default decides.
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    ASSERT_TRUE(SendSystemInfo("\\g_hostileRule\\8")) << error;
    EXPECT_STREQ(Cvar_Get("g_hostileRule", "4", 0)->text, "4");
    EXPECT_FALSE(Cvar_SetFromServer("g_hostileRule", "6"));
}
