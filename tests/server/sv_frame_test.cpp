// The server frame with its clock handed in: frame lengths, time-outs,
// zombies, pause and the time-wrap restart.
#include "fixtures/sv_fixture.h"

using svfix::Server;

TEST_F(Server, FrameLengthFollowsSvFpsAndCarriesTheRemainder)
{
    StartMap();
    // A frame lasts 1000 / sv_fps ms, cut to whole ms: 33 at 30 fps, so 100 ms give three frames
    // and carry 1. 120 ms at 20 fps are two frames of 50 with 20 left over, and 32 ms at 30 fps
    // run none.
    const struct {
        const char *fps;
        int msec, frames, carried;
    } cases[] = {
        { "0", 100, 1, 0 },  { "20", 50, 1, 0 },  { "20", 120, 2, 20 },
        { "30", 100, 3, 1 }, { "30", 32, 0, 32 }, { "5000", 3, 3, 0 }, // above 1000 a frame still lasts 1 ms
    };
    for (const auto &c : cases) {
        Cvar_Assign("sv_fps", c.fps);
        sv.pendingFrameMsec = 0;
        int before = svs.time;
        ClearLog();
        ASSERT_TRUE(Frame(c.msec));
        int length = SV_FrameLength();
        EXPECT_EQ(svs.time - before, c.frames * length) << c.fps << " " << c.msec;
        EXPECT_EQ(sv.pendingFrameMsec, c.carried) << c.fps << " " << c.msec;
        int semicolons = 0;
        for (char ch : Log())
            semicolons += ch == ';';
        // Each frame leaves one log entry, with semicolons between them: three frames give two
        // semicolons, and an empty log means that none ran.
        EXPECT_EQ(Log().empty() ? 0 : semicolons + 1, c.frames) << Log();
    }
    EXPECT_STREQ(Cvar_StringValue("sv_fps"), "5000");
    Cvar_Assign("sv_fps", "0");
    EXPECT_EQ(SV_FrameLength(), 100);
    // Asking for the length rewrites 0 to the 10 fps it is treated as, while 5000 above is left as
    // it was.
    EXPECT_STREQ(Cvar_StringValue("sv_fps"), "10");
    Cvar_Assign("sv_fps", "30");
    EXPECT_EQ(SV_FrameLength(), 33);
}

TEST_F(Server, SilentClientsAreDroppedAfterSixFramesAndZombiesFreed)
{
    StartMap("+set sv_timeout 2 +set sv_zombietime 1");
    serverClient_t *cl = FakeClient(1, CS_ACTIVE, "quiet");
    cl->lastReceiveTime = svs.time;
    int frames = 0;
    while (cl->state == CS_ACTIVE && frames < 100) {
        ASSERT_TRUE(Frame(50));
        frames++;
    }
    // 2 s of 50 ms frames reach the drop point; six more frames follow.
    EXPECT_EQ(frames, 40 + 6);
    // By the end of that frame the timed-out slot is free already, whereas SV_DisconnectClient
    // below leaves a zombie.
    EXPECT_EQ(cl->state, CS_FREE);
    EXPECT_NE(Log().find("D1"), std::string::npos);

    serverClient_t *z = FakeClient(2, CS_ACTIVE, "zombie");
    SV_DisconnectClient(z, "bye");
    EXPECT_EQ(z->state, CS_ZOMBIE);
    frames = 0;
    while (z->state == CS_ZOMBIE && frames < 100) {
        ASSERT_TRUE(Frame(50));
        frames++;
    }
    EXPECT_EQ(z->state, CS_FREE);
    // 1 s is 20 frames of 50 ms. At the twentieth the zombie is exactly at the limit and is kept,
    // so the next one frees it.
    EXPECT_EQ(frames, 21); // strictly before the zombie point
}

TEST_F(Server, OneHumanPausesTheServerTwoDoNot)
{
    StartMap();
    FakeClient(1, CS_ACTIVE, "one");
    Cvar_Assign("cl_paused", "1");
    int before = svs.time;
    ASSERT_TRUE(Frame(100));
    EXPECT_EQ(svs.time, before);
    EXPECT_EQ(Cvar_IntValue("sv_paused"), 1);
    // A client that has only connected counts as a second human and lifts the pause, although
    // cl_paused is still 1.
    FakeClient(2, CS_CONNECTED, "two");
    ASSERT_TRUE(Frame(100));
    EXPECT_EQ(svs.time, before + 100);
    EXPECT_EQ(Cvar_IntValue("sv_paused"), 0);
}

TEST_F(Server, TimeWrapRestartsTheMap)
{
    StartMap();
    svs.time = 1879048193;
    PrintCapture::Start();
    ASSERT_TRUE(Frame(50));
    PrintCapture::Stop();
    EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
    // The frame shuts the server down and only queues the map command, so the server is back after
    // the buffer runs.
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Cvar_IntValue("sv_running"), 1);
    EXPECT_STREQ(Cvar_StringValue("mapname"), "t1");
}

TEST_F(Server, KillserverVariableAndChangedServerinfo)
{
    StartMap();
    serverClient_t *cl = FakeClient(1, CS_ACTIVE, "watcher");
    Cvar_Assign("sv_hostname", "Renamed");
    ASSERT_TRUE(Frame(50));
    EXPECT_NE(std::string(cl->serverCommands[cl->serverCommandSequence & 255]).find("Renamed"),
              std::string::npos);
    Cvar_Assign("sv_killserver", "1");
    ASSERT_TRUE(Frame(50));
    EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
    // The request is cleared as it is served, or the next server would be stopped by its first
    // frame.
    EXPECT_STREQ(Cvar_StringValue("sv_killserver"), "0");
}

TEST_F(Server, PingsComeFromAcknowledgedFrames)
{
    StartMap();
    serverClient_t *cl = FakeClient(1, CS_ACTIVE, "pinger");
    serverClient_t *bot = FakeClient(2, CS_ACTIVE, "bot");
    bot->entity->r.serverFlags |= SVF_BOT;
    FakeClient(3, CS_CONNECTED, "connecting");
    // An ackTime of -1 marks a snapshot as not acknowledged and keeps it out of the average. The
    // two that remain took 60 and 40 ms, hence 50.
    for (int i = 0; i < PACKET_BACKUP; i++)
        cl->snapshotFrames[i].ackTime = -1;
    cl->snapshotFrames[0].sentTime = 100;
    cl->snapshotFrames[0].ackTime = 160;
    cl->snapshotFrames[1].sentTime = 200;
    cl->snapshotFrames[1].ackTime = 240;
    SV_UpdatePings();
    EXPECT_EQ(cl->ping, 50);
    EXPECT_EQ(SV_GameClientByNum(1)->ping, 50);
    EXPECT_EQ(bot->ping, 0);
    EXPECT_EQ(svs.clients[3].ping, 999);
}
