// Operator commands and their printed formats.
#include "fixtures/sv_fixture.h"

using svfix::Server;

namespace {
// Runs one command line and returns what it printed. When Exec fails, "ERROR: " and the error text
// are appended, so an exact comparison in a test also fails on an unexpected error.
std::string Printed(Server *s, const char *line)
{
    PrintCapture::Start();
    bool ok = s->Exec(line);
    std::string out = PrintCapture::Stop();
    return ok ? out : out + "ERROR: " + s->error;
}
} // namespace

// An active client shows its number in the ping column, a connected one CNCT and a zombie ZMBI.
// The lastmsg column is an age, so 15 comes from svs.time - (svs.time - 15).
TEST_F(Server, StatusShowsEverySlotInItsColumns)
{
    StartMap();
    FakeClient(0, CS_ACTIVE, "Alpha")->ping = 42;
    FakeClient(1, CS_CONNECTED, "Beta");
    FakeClient(2, CS_ZOMBIE, "Gamma");
    SV_GameClientByNum(0)->persistant[0] = 7;
    svs.clients[0].lastReceiveTime = svs.time - 15;
    std::string out = Printed(this, "status");
    EXPECT_NE(out.find("map: t1\n"
                       "num score ping name            lastmsg address               yport rate\n"
                       "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                       "  0     7   42 Alpha                15 10.0.0.1:27960          100 25000\n"
                       "  1     0 CNCT Beta                  0 10.0.0.2:27961          101 25000\n"
                       "  2     0 ZMBI Gamma                 0 10.0.0.3:27962          102 25000\n"
                       "\n"),
              std::string::npos)
        << out;
}

TEST_F(Server, KickAndClientkickRefuseBadArguments)
{
    StartMap();
    FakeClient(1, CS_ACTIVE, "^1Red");
    serverClient_t *host = FakeClient(2, CS_ACTIVE, "Host");
    host->channel.remoteAddress.type = ADDR_LOOPBACK;
    // The rows run in order on one server. The row that really kicks slot 1 stands last, because
    // each earlier row expects that slot to be still active.
    const struct {
        const char *line, *printed;
        int slot1State;
    } cases[] = {
        { "kick", "Usage: kick <player name>\nkick all = kick everyone\n", CS_ACTIVE },
        { "clientkick", "Usage: kicknum <client number>\n", CS_ACTIVE },
        { "clientkick 1x", "Bad slot number: 1x\n", CS_ACTIVE },
        { "clientkick 9", "Bad client slot: 9\n", CS_ACTIVE },
        { "clientkick 3", "Client 3 is not active\n", CS_ACTIVE },
        { "kick Blue", "Player Blue is not on the server\n", CS_ACTIVE },
        { "clientkick 2", "", CS_ACTIVE },
        { "kick red", "", CS_ZOMBIE }, // found by the name without colours
    };
    for (const auto &c : cases) {
        std::string out = Printed(this, c.line);
        // The printed text has to start the output, not equal it. An empty string is found at
        // position 0 of anything, so the last two rows check only the state of slot 1.
        EXPECT_EQ(out.find(c.printed), 0u) << c.line << ": " << out;
        EXPECT_EQ(svs.clients[1].state, c.slot1State) << c.line;
    }
    // The host player is never kicked; everyone hears why.
    EXPECT_EQ(host->state, CS_ACTIVE);
    EXPECT_STREQ(host->serverCommands[1], "print \"Cannot kick host player\n\"");
}

TEST_F(Server, KickAllDropsEveryRemoteClientAndAllbotsTheBots)
{
    StartMap();
    FakeClient(0, CS_ACTIVE, "one");
    serverClient_t *bot = FakeClient(1, CS_ACTIVE, "bot");
    bot->channel.remoteAddress.type = ADDR_BOT;
    serverClient_t *host = FakeClient(2, CS_ACTIVE, "host");
    host->channel.remoteAddress.type = ADDR_LOOPBACK;
    std::string out = Printed(this, "kick allbots");
    // The name search runs first and reports its miss, even though allbots then does its work. The
    // broadcast shows its line break as a backslash and an n.
    EXPECT_EQ(out, "Player allbots is not on the server\nbroadcast: print \"bot^7 was kicked\\n\"\n");
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    EXPECT_EQ(bot->state, CS_FREE);
    out = Printed(this, "kick all");
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    EXPECT_EQ(host->state, CS_ACTIVE);
}

TEST_F(Server, DumpuserMasksThePassword)
{
    StartMap();
    FakeClient(1, CS_ACTIVE, "user");
    SV_SetUserinfo(1, "\\name\\user\\password\\hunter2\\rate\\25000");
    std::string out = Printed(this, "dumpuser user");
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("userinfo\n--------\n", 0), 0u) << out;
    // The key stays in the listing and its value is replaced by asterisks; the rate shows that
    // other values are printed unchanged.
    EXPECT_NE(out.find("password"), std::string::npos);
    EXPECT_NE(out.find("********"), std::string::npos);
    EXPECT_NE(out.find("25000"), std::string::npos);
    EXPECT_EQ(Printed(this, "dumpuser"), "Usage: info <userid>\n");
}

TEST_F(Server, InfoCommandsAndSay)
{
    StartMap();
    std::string out = Printed(this, "serverinfo");
    EXPECT_EQ(out.rfind("Server info settings:\n", 0), 0u);
    EXPECT_NE(out.find("mapname"), std::string::npos);
    out = Printed(this, "systeminfo");
    EXPECT_EQ(out.rfind("System info settings:\n", 0), 0u);
    EXPECT_NE(out.find("sv_serverid"), std::string::npos);

    serverClient_t *cl = FakeClient(1, CS_ACTIVE, "listener");
    Printed(this, "say \"hello there\"");
    // The low eight bits of the sequence number pick the place in a ring of 256 commands, so
    // number 257 is stored at index 1. Here that is the newest command.
    EXPECT_STREQ(cl->serverCommands[cl->serverCommandSequence & 255], "chat \"console: hello there\n\"");
    Printed(this, "say plain words");
    EXPECT_STREQ(cl->serverCommands[cl->serverCommandSequence & 255], "chat \"console: plain words\n\"");
}

TEST_F(Server, GamestateChangesFollowTheMatrix)
{
    // Each row is current state, requested state and answer. Staying in the same state, for
    // example, is allowed for 0 but refused for 1 and 4.
    const struct {
        int current, requested, allowed;
    } m[] = {
        { -1, 0, 1 }, { -1, 3, 1 }, { 0, 0, 1 }, { 1, 1, 0 }, { 5, 4, 1 }, { 5, 2, 1 }, { 5, 3, 0 },
        { 5, 0, 0 },  { 3, 2, 1 },  { 3, 1, 0 }, { 4, 2, 1 }, { 4, 3, 0 }, { 4, 4, 0 }, { 2, 5, 1 },
    };
    for (const auto &c : m)
        EXPECT_EQ(SV_GamestateChangeAllowed(c.current, c.requested), c.allowed)
            << c.current << "->" << c.requested;

    StartMap();
    Cvar_Assign("gamestate", "4");
    ClearLog();
    // The second argument is the requested state. A refusal is no error: the command still
    // succeeds, and only the empty log shows it.
    EXPECT_TRUE(Exec("map_restart 0 3"));
    EXPECT_EQ(Log(), ""); // refused: nothing restarts
    Cvar_Assign("gamestate", "3");
    EXPECT_TRUE(Exec("map_restart 0 0")); // 3 then 0 asks for 2
    EXPECT_STREQ(Cvar_StringValue("gamestate"), "2");
    Cvar_Assign("gamestate", "0");
    EXPECT_TRUE(Exec("map_restart 0 5"));
    EXPECT_STREQ(Cvar_StringValue("gamestate"), "2");
}

TEST_F(Server, MapRestartRestartsTheModuleOrWaits)
{
    StartMap();
    serverClient_t *cl = FakeClient(1, CS_CONNECTED, "waiting");
    int flagBit = svs.snapshotFlagBit, id = sv.serverId;
    ClearLog();
    ASSERT_TRUE(Exec("map_restart")) << error;
    EXPECT_EQ(Log(), "S1;I400,1;F400;F500;F600;C1,0;B1;F700");
    // The bit is flipped, not set, so that two restarts in a row each show as a change: 0, 4, 0.
    EXPECT_EQ(svs.snapshotFlagBit, flagBit ^ 4);
    EXPECT_EQ(sv.previousServerId, id);
    EXPECT_NE(sv.serverId, id);
    EXPECT_EQ(cl->state, CS_ACTIVE);
    EXPECT_STREQ(cl->serverCommands[1], "map_restart\n");

    // Twice in one frame does nothing.
    sv_frameTime = []() { return sv.serverId; };
    // With the frame time equal to the server id, the restart counts as already done in this
    // frame.
    ClearLog();
    EXPECT_TRUE(Exec("map_restart"));
    EXPECT_EQ(Log(), "");
    // The usual test clock must come back, or each restart below would be taken for a second one
    // in the same frame.
    sv_frameTime = Server::FrameClock;

    // A delay goes through config string 5 and the frame.
    ASSERT_TRUE(Exec("map_restart 15"));
    char cs[64];
    SV_GetConfigstring(CS_RESTART_DUE, cs, sizeof(cs));
    EXPECT_EQ(atoi(cs), svs.time + 15000);
    ClearLog();
    EXPECT_TRUE(Exec("map_restart"));
    EXPECT_EQ(Log(), ""); // a second restart meanwhile is ignored
    for (int i = 0; i < 400 && sv.restartDueTime; i++)
        ASSERT_TRUE(Frame(50));
    EXPECT_EQ(sv.restartDueTime, 0);
    EXPECT_GE(svs.time, atoi(cs));
    ClearLog();
    // The frame only queues the due restart; it runs when the command buffer is executed.
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Log().substr(0, 4), "S1;I");
}

TEST_F(Server, MapRestartReadsTheWorldMapFlagsOnlyWhenAnnounced)
{
    Boot();
    Cvar_Assign("tg_mapFlags", "1");
    ASSERT_TRUE(Exec("map t1"));
    ASSERT_TRUE(Exec("map_restart"));
    EXPECT_EQ(Cvar_IntValue("g_gametype"), 7);

    // tg_mapFlags is still 1, so a read of the world entity would give 7 again. Keeping 5 proves
    // that the flags were not read.
    Cvar_Assign("g_gametype", "5");
    Cvar_Assign("tg_count", "64"); // the world entity is not announced
    ASSERT_TRUE(Exec("map t1"));
    ASSERT_TRUE(Exec("map_restart"));
    EXPECT_EQ(Cvar_IntValue("g_gametype"), 5);
}

TEST_F(Server, LoadgameFindsRefusesAndRestartsOrQueues)
{
    StartMap();
    std::string save = base + "/main/save";
    mkdir(save.c_str(), 0755);
    auto write = [&](const char *name, const std::string &bytes) {
        WriteWholeFile(save + "/" + name, bytes);
    };
    // A save is four bytes, then the map name closed by a zero byte. The lengths are passed
    // because the constructor would otherwise stop at that zero: 4 + 2 + 1 + 4 = 11. The last two
    // files break the layout, one by its length, the other by lacking the zero.
    write("here.svg", std::string("\x01\x02\x03\x04t1\0rest", 11));
    write("there.svg", std::string("\x01\x02\x03\x04other\0", 10));
    write("short.svg", std::string("\x01\x02\x03", 3));
    write("open.svg", std::string("\x01\x02\x03\x04t1", 6));

    EXPECT_EQ(Printed(this, "loadgame"), "You must specify a savegame to load\n");
    EXPECT_EQ(Printed(this, "loadgame missing"), "Can't find savegame save/missing.svg\n");
    EXPECT_EQ(Printed(this, "loadgame short"), "Can't find savegame save/short.svg\n");
    EXPECT_EQ(Printed(this, "loadgame open"), "Can't find savegame save/open.svg\n");
    // The semicolon inside quotes is part of the name and does not start a second command.
    EXPECT_EQ(Printed(this, "loadgame \"a;quit\""), "Can't find savegame save/a;quit.svg\n");

    ClearLog();
    EXPECT_TRUE(Exec("loadgame here"));
    EXPECT_EQ(Log().substr(0, 4), "S1;I"); // restarted in place
    EXPECT_STREQ(Cvar_StringValue("savegame_loading"), "2");
    FILE *f = fopen((save + "/current.svg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[11];
    EXPECT_EQ(fread(head, 1, sizeof(head), f), sizeof(head));
    fclose(f);
    EXPECT_EQ(memcmp(head + 4, "t1\0rest", 7), 0);

    // Another map: the command is queued for the modules.
    Cbuf_ExecuteBuffer();
    static std::string queued;
    Cmd_AddCommand("spmap", []() { queued = Cmd_JoinArgsFrom(0); });
    // The name may carry its folder and extension already; neither is added twice.
    Exec("loadgame save/there.svg");
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(queued, "spmap save/there.svg");
}
