// The client against the real server over the in-process loopback: the
// road to the game, snapshots, commands, and leaving again.
#include "client/cl_fixture.h"

using clfix::Client;

TEST_F(Client, ListenServerConnectionReachesTheGameAndLeavesCleanly)
{
    Boot();
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    ASSERT_TRUE(Exec("map t1")) << error;
    // The local map load connects through the loopback without a challenge.
    EXPECT_EQ(cls.state, CONN_CHALLENGING);
    EXPECT_STREQ(cls.serverName, "localhost");
    EXPECT_EQ(conn.connectPacketCount, 1);

    std::vector<int> seen;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE, &seen)) << error << ::testing::PrintToString(seen);
    std::vector<int> road = { CONN_CHALLENGING, CONN_CONNECTED, CONN_PRIMED, CONN_ACTIVE };
    EXPECT_EQ(seen, road);

    // Game state: config strings, the server id and the client number.
    EXPECT_NE(std::string(CL_ConfigString(CS_SERVERINFO)).find("\\mapname\\t1"), std::string::npos);
    EXPECT_EQ(cl.serverId, sv.serverId);
    EXPECT_EQ(conn.clientNum, 0);
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);

    // Delta snapshots arrive into the ring, each based on an earlier one.
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(Frame()) << error;
    EXPECT_TRUE(cl.snap.valid);
    EXPECT_GT(cl.snap.deltaNum, 0);
    EXPECT_EQ(cl.snapshots[cl.snap.messageNum & PACKET_MASK].messageNum, cl.snap.messageNum);
    EXPECT_LT(cl.snap.ping, 999);
    EXPECT_LE(cl.snap.serverTime, svs.time);
    EXPECT_GT(cl.snap.serverTime, svs.time - 200);
    // The client server time follows the snapshots.
    EXPECT_GT(cl.serverTime, 0);
    EXPECT_LE(abs(cl.serverTime - cl.snap.serverTime), 100);
    // The server ran the user commands.
    EXPECT_GT(svs.clients[0].lastUserCommand.serverTime, 0);

    // A reliable command reaches the server and is acknowledged.
    int sent = conn.reliableSequence;
    ASSERT_TRUE(Exec("cmd say hello"));
    EXPECT_EQ(conn.reliableSequence, sent + 1);
    EXPECT_STREQ(conn.reliableCommands[conn.reliableSequence & 255], "say hello");
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(Frame()) << error;
    EXPECT_EQ(svs.clients[0].clientCommandSequence, conn.reliableSequence);
    EXPECT_STREQ(svs.clients[0].lastClientCommandText, "say hello");
    EXPECT_EQ(conn.reliableAcknowledge, conn.reliableSequence);

    // Leaving: the server hears "disconnect" and frees the slot.
    ClearLog();
    CL_DisconnectFromServer(1);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(conn.reliableSequence, 0);
    Com_EventLoop();
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    EXPECT_NE(Log().find("D0"), std::string::npos) << Log();

    // The command leaves through the error routine, which also ends the
    // local server.
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    EXPECT_FALSE(Exec("disconnect"));
    EXPECT_EQ(error, "Disconnected from server");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
}

TEST_F(Client, MapChangeOnTheListenServerKeepsTheChannel)
{
    StartListenGame();
    int incoming = conn.channel.incomingSequence;
    ASSERT_TRUE(Exec("map t1")) << error;
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    std::vector<int> seen;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE, &seen)) << error << ::testing::PrintToString(seen);
    std::vector<int> road = { CONN_CONNECTED, CONN_PRIMED, CONN_ACTIVE };
    EXPECT_EQ(seen, road);
    EXPECT_GT(conn.channel.incomingSequence, incoming);
    EXPECT_EQ(cl.serverId, sv.serverId);
}

TEST_F(Client, SilentServerTimesOutOnTheSixthLateFrame)
{
    StartListenGame("+set cl_timeout 1");
    // The server stops talking: keep only the client running.
    int last = conn.lastPacketTime;
    cls.realtime = last + 1001;
    for (int i = 0; i < 5; i++) {
        CL_CheckConnectionTimeout();
        EXPECT_EQ(cls.state, CONN_ACTIVE) << i;
    }
    PrintCapture::Start();
    CL_CheckConnectionTimeout();
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_NE(out.find("\nServer connection timed out.\n"), std::string::npos) << out;
}

TEST_F(Client, ATrafficGapResetsTheTimeoutCount)
{
    StartListenGame("+set cl_timeout 1");
    cls.realtime = conn.lastPacketTime + 1001;
    for (int i = 0; i < 5; i++)
        CL_CheckConnectionTimeout();
    conn.lastPacketTime = cls.realtime;
    CL_CheckConnectionTimeout();
    EXPECT_EQ(cl.timeoutCount, 0);
    cls.realtime += 1001;
    for (int i = 0; i < 5; i++)
        CL_CheckConnectionTimeout();
    EXPECT_EQ(cls.state, CONN_ACTIVE);
}

TEST_F(Client, RefusedConnectionPrintsTheServersText)
{
    Boot("+set tg_refuse \"No room for you\"");
    PrintCapture::Start();
    Exec("map t1");
    for (int i = 0; i < 5; i++)
        Frame();
    std::string out = PrintCapture::Stop();
    EXPECT_NE(out.find("No room for you"), std::string::npos) << out;
    EXPECT_STREQ(conn.serverMessage, "No room for you\n");
    EXPECT_EQ(cls.state, CONN_CHALLENGING);
}

// The setting the input unit registers is the one the packet writer reads:
// set from the console, it makes every snapshot a full one, and cleared,
// the snapshots are deltas again.
TEST_F(Client, NoDeltaSettingAsksForFullSnapshots)
{
    Boot();
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(Frame()) << error;
    ASSERT_GT(cl.snap.deltaNum, 0);

    ASSERT_TRUE(Exec("cl_nodelta 1")) << error;
    // The packet in flight may still ask for a delta: a few frames later
    // every snapshot is whole.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(Frame()) << error;
    for (int i = 0; i < 6; i++) {
        ASSERT_TRUE(Frame()) << error;
        EXPECT_EQ(cl.snap.deltaNum, -1) << i;
        EXPECT_EQ(svs.clients[0].deltaBaseMessage, -1) << i;
    }

    ASSERT_TRUE(Exec("cl_nodelta 0")) << error;
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(Frame()) << error;
    EXPECT_GT(cl.snap.deltaNum, 0);
}

// A pure server's check of the local client runs once, after the game
// state; switched on under a running map, the server finds the client never
// passed it. The client is refused as unpure and told why; it leaves when its
// module reads the command, the local server runs on, and the next map,
// pure from its start, takes the client back.
TEST_F(Client, PureSwitchedOnUnderTheMapRefusesTheLocalClientWithTheReason)
{
    StartListenGame();
    const std::string reason = "Unpure client detected. Invalid files referenced!";
    ASSERT_TRUE(Exec("set sv_pure 1")) << error;
    // The command reaches the client within a snapshot's commands.
    ASSERT_TRUE(RunUntilDropped()) << "slot " << svs.clients[0].state << " " << error;
    EXPECT_EQ(conn.serverCommands[conn.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)],
              "disconnect \"" + reason + "\"");

    EXPECT_FALSE(ModuleReadsServerCommands());
    EXPECT_EQ(error, "Server Disconnected - " + reason);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_STREQ(Cvar_StringValue("com_errorMessage"), error.c_str());
    EXPECT_EQ(Cvar_IntValue("sv_running"), 1);

    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << error;
    EXPECT_EQ(svs.clients[0].pureState, 1);
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(Frame()) << error;
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
}

// The client misses its drop (its game never read the command) and the
// next map frees the slot: the server then answers each of its packets
// with a connectionless "disconnect", which the client honours once its
// channel has been silent long enough, rather than waiting for good.
TEST_F(Client, AClientWhoseSlotTheServerFreedLeavesOnTheServersDisconnect)
{
    StartListenGame();
    ASSERT_TRUE(Exec("set sv_pure 1")) << error;
    ASSERT_TRUE(RunUntilDropped()) << "slot " << svs.clients[0].state << " " << error;
    ASSERT_TRUE(Exec("set sv_maxclients 8")) << error;
    ASSERT_TRUE(Exec("map t1")) << error;
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
    PrintCapture::Start();
    // 200 frames of 50 ms: far more than the 3 s of silence it waits for.
    bool left = RunUntil(CONN_DISCONNECTED, nullptr, 200);
    std::string out = PrintCapture::Stop();
    ASSERT_TRUE(left) << "state " << cls.state << " " << error;
    EXPECT_NE(out.find("Server disconnected for unknown reason\n"), std::string::npos) << out;
}
