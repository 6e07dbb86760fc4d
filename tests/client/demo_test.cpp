// Demos recorded from a game on the local server, played back through the
// same parser; damaged files end with the proper message.
#include "client/cl_fixture.h"

#include <signal.h>
#include <sys/resource.h>

using clfix::Client;

namespace {

struct Demo : Client {
    // Records "name" over frames frames; returns the snapshot times seen.
    std::vector<int> Record(const char *name, int frames)
    {
        std::vector<int> times;
        Cvar_Assign("g_syncronousClients", "1");
        std::string out = Printed(va("record %s", name));
        EXPECT_NE(out.find(va("recording to demos/%s.dm_50.\n", name)), std::string::npos) << out;
        int last = -1;
        for (int i = 0; i < frames; i++) {
            EXPECT_TRUE(Frame()) << error;
            if (!conn.demoWaiting && cl.snap.serverTime != last) {
                last = cl.snap.serverTime;
                times.push_back(last);
            }
        }
        EXPECT_EQ(Printed("stoprecord"), "Stopped demo.\n");
        return times;
    }

    std::string DemoFile(const char *name) { return base + "/main/demos/" + name + ".dm_50"; }

    // Reads the server commands that arrived after read, as the client-game
    // module does (which swallows the split config strings' pieces and
    // applies the config strings); false with the error text when that
    // raised one.
    int read = 0;
    bool ReadServerCommands()
    {
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        if (read < conn.serverCommandSequence - MAX_RELIABLE_COMMANDS)
            read = conn.serverCommandSequence - MAX_RELIABLE_COMMANDS;
        while (read < conn.serverCommandSequence)
            CL_GetServerCommand(++read);
        return true;
    }

    // Plays the demo to its end; returns the snapshot times seen.
    std::vector<int> Play(const char *line, std::string *printed = nullptr, int msec = 50)
    {
        std::vector<int> times;
        PrintCapture::Start();
        bool ok = Exec(line);
        int last = -1;
        for (int i = 0; ok && i < 400 && cls.state >= CONN_CONNECTED; i++) {
            if (cls.state == CONN_ACTIVE && cl.snap.serverTime != last) {
                last = cl.snap.serverTime;
                times.push_back(last);
            }
            ok = Frame(msec);
        }
        std::string out = PrintCapture::Stop();
        if (printed)
            *printed = out;
        return times;
    }
};

int Word(const std::string &data, size_t at)
{
    int v;
    memcpy(&v, data.data() + at, 4);
    return v;
}

// The records of a demo file as (sequence, message bytes), up to the end.
std::vector<std::pair<int, std::string>> Records(const std::string &data)
{
    std::vector<std::pair<int, std::string>> records;
    size_t at = 0;
    while (at + 8 <= data.size() && Word(data, at + 4) != -1) {
        int length = Word(data, at + 4);
        if (length < 0 || at + 8 + length > data.size())
            break;
        records.push_back({ Word(data, at), data.substr(at + 8, length) });
        at += 8 + length;
    }
    return records;
}

// Reads a recorded message (copied into data) past its reliable
// acknowledge and any server commands; the first other command.
int ReadToFirstCommand(const std::string &bytes, unsigned char *data, int size, msg_t *msg)
{
    memcpy(data, bytes.data(), bytes.size());
    MSG_Init(msg, data, size);
    msg->cursize = (int)bytes.size();
    MSG_StartReading(msg);
    MSG_ReadLong(msg);
    int op = MSG_ReadByte(msg);
    while (op == SVC_SERVERCOMMAND) {
        MSG_ReadLong(msg);
        MSG_ReadString(msg);
        op = MSG_ReadByte(msg);
    }
    return op;
}

int FirstCommand(const std::string &bytes)
{
    static unsigned char data[MAX_MSGLEN];
    msg_t msg;
    return ReadToFirstCommand(bytes, data, sizeof(data), &msg);
}

int Bit(const std::string &bytes, int i)
{
    return ((unsigned char)bytes[i >> 3] >> (i & 7)) & 1;
}

// The recorded message with its snapshot's server time replaced: the
// coded bits of the old time are cut out and those of the new one put in
// their place, the rest of the message unchanged. Empty without a snapshot.
std::string WithSnapshotTime(const std::string &bytes, int delta, int *oldTime)
{
    static unsigned char data[MAX_MSGLEN];
    msg_t msg;
    if (ReadToFirstCommand(bytes, data, sizeof(data), &msg) != SVC_SNAPSHOT)
        return "";
    int from = msg.bit;
    *oldTime = MSG_ReadLong(&msg);
    int to = msg.bit;

    static unsigned char timeData[16];
    msg_t coded;
    MSG_Init(&coded, timeData, sizeof(timeData));
    MSG_WriteLong(&coded, *oldTime + delta);
    std::string codedBytes((const char *)timeData, sizeof(timeData));

    std::vector<int> bits;
    for (int i = 0; i < from; i++)
        bits.push_back(Bit(bytes, i));
    for (int i = 0; i < coded.bit; i++)
        bits.push_back(Bit(codedBytes, i));
    for (int i = to; i < (int)bytes.size() * 8; i++)
        bits.push_back(Bit(bytes, i));
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); i++)
        out[i >> 3] |= (char)(bits[i] << (i & 7));
    return out;
}

std::string Assemble(const std::vector<std::pair<int, std::string>> &records)
{
    std::string data;
    for (auto &r : records) {
        int length = (int)r.second.size();
        data.append((const char *)&r.first, 4);
        data.append((const char *)&length, 4);
        data += r.second;
    }
    int end = -1;
    data.append((const char *)&end, 4);
    data.append((const char *)&end, 4);
    return data;
}

} // namespace

// A new game state and a message after it arrive in one loop: the game
// state's parse runs the loop again (to finish the level load), which takes
// the second message while the first is still being handled. Both are
// recorded with their own bytes, in the order they came.
TEST_F(Demo, GameStateAndTheMessageAfterItAreRecordedWhole)
{
    StartListenGame();
    Cvar_Assign("g_syncronousClients", "1");
    Printed("record level");
    for (int i = 0; i < 40 && conn.demoWaiting; i++)
        ASSERT_TRUE(Frame()) << error;
    ASSERT_EQ(conn.demoWaiting, 0);
    FS_FlushHandle(conn.demoFile);
    size_t before = Records(ReadWholeFile(DemoFile("level"))).size();

    serverClient_t *client = &svs.clients[0];
    SV_SendClientGameState(client);
    SV_SnapshotToClient(client);
    if (setjmp(com_abortPoint)) {
        VM_ResetCallState();
        FAIL() << com_errorText;
    }
    Com_EventLoop();
    EXPECT_EQ(Printed("stoprecord"), "Stopped demo.\n");

    auto records = Records(ReadWholeFile(DemoFile("level")));
    ASSERT_GE(records.size(), before + 2);
    EXPECT_EQ(FirstCommand(records[0].second), SVC_GAMESTATE) << "the recording's own game state";
    EXPECT_EQ(FirstCommand(records[before].second), SVC_GAMESTATE);
    EXPECT_EQ(FirstCommand(records[before + 1].second), SVC_SNAPSHOT);
    EXPECT_LT(records[before].first, records[before + 1].first);
    int gameStates = 0;
    for (auto &r : records)
        gameStates += FirstCommand(r.second) == SVC_GAMESTATE;
    EXPECT_EQ(gameStates, 2);
}

// A recording across a level change holds the new level's game state and
// plays on into the new level.
TEST_F(Demo, RecordingAcrossALevelChangePlaysIntoTheNewLevel)
{
    StartListenGame();
    Cvar_Assign("g_syncronousClients", "1");
    Printed("record change");
    std::vector<int> before;
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(Frame()) << error;
        if (!conn.demoWaiting && (before.empty() || before.back() != cl.snap.serverTime))
            before.push_back(cl.snap.serverTime);
    }
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    std::vector<int> after;
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(Frame()) << error;
        if (after.empty() || after.back() != cl.snap.serverTime)
            after.push_back(cl.snap.serverTime);
    }
    EXPECT_EQ(Printed("stoprecord"), "Stopped demo.\n");
    SV_ShutdownServer("bye\n");

    int gameStates = 0;
    for (auto &r : Records(ReadWholeFile(DemoFile("change"))))
        gameStates += FirstCommand(r.second) == SVC_GAMESTATE;
    EXPECT_EQ(gameStates, 2);
    std::vector<int> played = Play("demo change");
    EXPECT_EQ(error, "");
    ASSERT_FALSE(after.empty());
    EXPECT_NE(std::find(played.begin(), played.end(), after.back() - 50), played.end())
        << ::testing::PrintToString(played) << " " << ::testing::PrintToString(after);
}

TEST_F(Demo, RecordedGamePlaysBackToTheSameSnapshots)
{
    StartListenGame();
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(Frame());
    int sequenceAtStart = conn.serverMessageSequence;
    std::vector<int> recorded = Record("one", 40);
    ASSERT_GT(recorded.size(), 10u);

    // Records of sequence, length and bytes, ended by two -1 words.
    std::string data = ReadWholeFile(DemoFile("one"));
    ASSERT_GT(data.size(), 16u);
    EXPECT_EQ(Word(data, 0), sequenceAtStart - 1);
    size_t at = 0;
    int records = 0;
    while (at + 8 <= data.size() && Word(data, at + 4) != -1) {
        ASSERT_LE(Word(data, at + 4), MAX_MSGLEN);
        at += 8 + Word(data, at + 4);
        records++;
    }
    EXPECT_EQ(at + 8, data.size());
    EXPECT_EQ(Word(data, at), -1);
    EXPECT_GT(records, 10);

    // Playback after the server is gone: the same snapshots in order.
    SV_ShutdownServer("bye\n");
    std::vector<int> played = Play("demo one");
    ASSERT_FALSE(played.empty()) << error;
    // The recorder counts from the frame in which the first complete
    // snapshot arrived; the demo holds that one as well.
    while (!played.empty() && played.front() < recorded.front())
        played.erase(played.begin());
    while (!played.empty() && !recorded.empty() && recorded.front() < played.front())
        recorded.erase(recorded.begin());
    EXPECT_EQ(played, std::vector<int>(recorded.begin(), recorded.begin() + played.size()));
    EXPECT_GE(played.size() + 2, recorded.size());
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(conn.demoPlaying, 0);

    // The suffix in capitals names the same file.
    std::vector<int> again = Play("demo one.DM_50");
    EXPECT_EQ(again, played) << error;
}

// Config strings holding quotes, in the recorded game state and changed
// while recording (a long one in pieces), play back as the server held them.
TEST_F(Demo, ConfigStringsWithQuotesPlayBackWhole)
{
    StartListenGame();
    const int inState = 1000, changed = 1001;
    const std::string stateText = "say \"hi\" there \\";
    const std::string changedText = "\"" + std::string(997, 'x') + "\"\"" + std::string(300, '"') + "/* \" // ;\n";
    SV_SetConfigstring(inState, stateText.c_str());
    for (int i = 0; i < 40 && CL_ConfigString(inState) != stateText; i++)
        ASSERT_TRUE(Frame() && ReadServerCommands()) << error;
    ASSERT_EQ(std::string(CL_ConfigString(inState)), stateText);

    Cvar_Assign("g_syncronousClients", "1");
    Printed("record quotes");
    for (int i = 0; i < 40 && conn.demoWaiting; i++)
        ASSERT_TRUE(Frame() && ReadServerCommands()) << error;
    ASSERT_EQ(conn.demoWaiting, 0);
    SV_SetConfigstring(changed, changedText.c_str());
    for (int i = 0; i < 40 && CL_ConfigString(changed) != changedText; i++)
        ASSERT_TRUE(Frame() && ReadServerCommands()) << error;
    ASSERT_EQ(std::string(CL_ConfigString(changed)), changedText);
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(Frame() && ReadServerCommands()) << error;
    EXPECT_EQ(Printed("stoprecord"), "Stopped demo.\n");
    SV_ShutdownServer("bye\n");

    ASSERT_TRUE(Exec("demo quotes")) << error;
    read = conn.serverCommandSequence;
    EXPECT_EQ(std::string(CL_ConfigString(inState)), stateText);
    std::string played;
    for (int i = 0; i < 400 && conn.demoPlaying; i++) {
        ASSERT_TRUE(ReadServerCommands()) << error;
        played = CL_ConfigString(changed);
        if (played == changedText)
            break;
        ASSERT_TRUE(Frame()) << error;
    }
    EXPECT_EQ(played, changedText);
    EXPECT_EQ(std::string(CL_ConfigString(inState)), stateText);
}

// "demo" while the local server still runs: the server stops before the
// playback starts, so its shutdown cannot end the playback.
TEST_F(Demo, DemoDuringAListenGamePlaysEverySnapshot)
{
    StartListenGame();
    std::vector<int> recorded = Record("listen", 30);
    ASSERT_GT(recorded.size(), 10u);
    ASSERT_EQ(Cvar_IntValue("sv_running"), 1);

    std::vector<int> played = Play("demo listen");
    EXPECT_EQ(error, "");
    EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
    ASSERT_FALSE(played.empty());
    while (!recorded.empty() && recorded.front() < played.front())
        recorded.erase(recorded.begin());
    EXPECT_GE(played.size() + 2, recorded.size()) << ::testing::PrintToString(played);
    EXPECT_EQ(played, std::vector<int>(recorded.begin(), recorded.begin() + std::min(played.size(), recorded.size())));
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(conn.demoPlaying, 0);
}

// A demo on a full disk (the file a link to /dev/full: it opens, and every
// byte fails when it goes out) is reported once, at the stop, in place of
// the success.
TEST_F(Demo, ARecordingThatReachesNoDiskIsReportedAtTheStop)
{
    StartListenGame();
    mkdir((base + "/main/demos").c_str(), 0755);
    ASSERT_EQ(symlink("/dev/full", DemoFile("full").c_str()), 0);
    Cvar_Assign("g_syncronousClients", "1");
    PrintCapture::Start();
    Exec("record full");
    for (int i = 0; i < 60; i++)
        ASSERT_TRUE(Frame()) << error;
    Exec("stoprecord");
    std::string out = PrintCapture::Stop();
    EXPECT_NE(out.find("recording to demos/full.dm_50.\n"), std::string::npos) << out;
    size_t report = out.find("ERROR: couldn't write demos/full.dm_50.\n");
    EXPECT_NE(report, std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR: couldn't write", report + 1), std::string::npos) << "reported more than once";
    EXPECT_EQ(out.find("Stopped demo."), std::string::npos) << out;
    EXPECT_EQ(out.find("FS_Write"), std::string::npos) << out;
    EXPECT_EQ(conn.demoRecording, 0);
    struct stat st;
    EXPECT_NE(lstat(DemoFile("full").c_str(), &st), 0) << "a recording that holds nothing is left";

    // With room again the next recording succeeds.
    std::vector<int> recorded = Record("room", 10);
    EXPECT_FALSE(recorded.empty());
}

// A disk that fills during the recording (the process's file size limit,
// which stops root as well): the stop reports it, and what reached the
// disk is kept and plays up to where it was cut.
TEST_F(Demo, ARecordingCutByAFullDiskKeepsWhatItRecorded)
{
    StartListenGame();
    Record("whole", 60);
    auto records = Records(ReadWholeFile(DemoFile("whole")));
    ASSERT_GT(records.size(), 10u);
    size_t cut = 0;
    for (size_t i = 0; i < 8; i++)
        cut += 8 + records[i].second.size();
    cut += 8 + records[8].second.size() / 2;

    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limit = old;
    limit.rlim_cur = cut;
    void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    PrintCapture::Start();
    Exec("record cut");
    bool framed = true;
    for (int i = 0; i < 60 && framed; i++)
        framed = Frame();
    Exec("stoprecord");
    std::string out = PrintCapture::Stop();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(framed) << error;
    EXPECT_NE(out.find("ERROR: couldn't write demos/cut.dm_50.\n"), std::string::npos) << out;
    EXPECT_EQ(ReadWholeFile(DemoFile("cut")).size(), cut);

    SV_ShutdownServer("bye\n");
    std::vector<int> played = Play("demo cut", &out);
    EXPECT_NE(out.find("Demo file was truncated.\n"), std::string::npos) << out;
    EXPECT_FALSE(played.empty());
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

TEST_F(Demo, AutomaticNamesSkipExistingDemos)
{
    char name[64];
    CL_MakeDemoName(7, name, sizeof(name));
    EXPECT_STREQ(name, "demo0007");
    CL_MakeDemoName(10000, name, sizeof(name));
    EXPECT_STREQ(name, "demo9999.tga");

    StartListenGame();
    mkdir((base + "/main/demos").c_str(), 0755);
    WriteFile(DemoFile("demo0000"), "x");
    WriteFile(DemoFile("demo0001"), "x");
    Cvar_Assign("g_syncronousClients", "1");
    EXPECT_EQ(Printed("record"), "recording to demos/demo0002.dm_50.\n");
    EXPECT_EQ(Printed("record"), "Already recording.\n");
    Printed("stoprecord");
}

TEST_F(Demo, RecordRefusalsChangeNothing)
{
    Boot();
    EXPECT_EQ(Printed("record a b"), "record <demoname>\n");
    EXPECT_EQ(Printed("record a"), "You must be in a level to record.\n");
    EXPECT_EQ(Printed("stoprecord"), "Not recording a demo.\n");
    EXPECT_EQ(Printed("demo"), "playdemo <demoname>\n");
    EXPECT_FALSE(Exec("demo missing"));
    EXPECT_EQ(error, "couldn't open demos/missing.dm_50");
    // the failed "demo" asked the next server frame to stop the server
    Cvar_Assign("sv_killserver", "0");
    ASSERT_TRUE(Exec("map t1")) << error;
    std::vector<int> seen;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE, &seen)) << error << ::testing::PrintToString(seen);
    Cvar_Assign("g_syncronousClients", "0");
    EXPECT_EQ(Printed("record a"), "The server must have 'g_synchronousClients 1' set for demos\n");
    EXPECT_EQ(conn.demoRecording, 0);
}

TEST_F(Demo, DamagedDemosEndWithTheirMessage)
{
    StartListenGame();
    std::vector<int> recorded = Record("good", 30);
    SV_ShutdownServer("bye\n");
    std::string data = ReadWholeFile(DemoFile("good"));
    ASSERT_GT(data.size(), 100u);

    // Cut inside the last message record: played up to it, then the text.
    size_t at = 0, lastStart = 0;
    while (Word(data, at + 4) != -1) {
        lastStart = at;
        at += 8 + Word(data, at + 4);
    }
    WriteFile(DemoFile("cut"), data.substr(0, lastStart + 8 + Word(data, lastStart + 4) / 2));
    std::string out;
    std::vector<int> played = Play("demo cut", &out);
    EXPECT_NE(out.find("Demo file was truncated.\n"), std::string::npos) << out;
    EXPECT_FALSE(played.empty());
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);

    // An impossible length is a drop error.
    std::string big = data;
    int huge = MAX_MSGLEN + 1;
    memcpy(&big[lastStart + 4], &huge, 4);
    WriteFile(DemoFile("big"), big);
    Play("demo big", &out);
    EXPECT_EQ(error, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);

    // Scrambled message bytes: whatever the parser makes of them, the
    // demo ends and the client stays usable.
    for (int seed = 1; seed <= 12; seed++) {
        std::string bad = data;
        unsigned int r = (unsigned)seed * 2654435761u;
        for (size_t i = 8; i < bad.size(); i += 1 + (r >> 27)) {
            r = r * 1103515245u + 12345u;
            bad[i] ^= (char)(r >> 24);
        }
        WriteFile(DemoFile("bad"), bad);
        Play("demo bad");
        EXPECT_EQ(cls.state, CONN_DISCONNECTED) << seed;
    }
    // An empty file ends at once.
    WriteFile(DemoFile("empty"), "");
    Play("demo empty");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

// A snapshot whose server time runs backwards or leaps further than the
// connection's time-out lets a recording go silent ends the playback with
// the error; the same file with the time left as it was (the splice itself)
// or with a silence the time-out holds plays to its end (in frames of 2 s,
// so that a long silence passes in a few).
TEST_F(Demo, SnapshotTimeOutOfStepEndsPlayback)
{
    StartListenGame();
    Record("steps", 30);
    SV_ShutdownServer("bye\n");
    auto records = Records(ReadWholeFile(DemoFile("steps")));
    // A snapshot a few records in, after complete ones.
    size_t target = 0;
    int snapshots = 0;
    for (size_t i = 1; i < records.size() && !target; i++) {
        int unused;
        if (!WithSnapshotTime(records[i].second, 0, &unused).empty() && ++snapshots == 4)
            target = i;
    }
    ASSERT_NE(target, 0u);

    const struct {
        int delta;
        const char *timeout; // cl_timeout, seconds
        bool damaged;
    } cases[] = {
        { 0, "200", false },      { 150000, "200", false }, { 3600000, "200", true },
        { 202000, "200", true },  { 150000, "100", true },  { -5000, "200", true },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.delta << " ms with cl_timeout " << c.timeout);
        Cvar_Assign("cl_timeout", c.timeout);
        // The target and every snapshot after it move by the delta, as
        // after a silence of the server.
        auto changed = records;
        int oldTime = 0;
        changed[target].second = WithSnapshotTime(records[target].second, c.delta, &oldTime);
        for (size_t i = target + 1; i < changed.size(); i++) {
            int unused;
            std::string moved = WithSnapshotTime(records[i].second, c.delta, &unused);
            if (!moved.empty())
                changed[i].second = moved;
        }
        WriteFile(DemoFile("stepped"), Assemble(changed));
        error.clear();
        std::string out;
        std::vector<int> played = Play("demo stepped", &out, 2000);
        EXPECT_EQ(cls.state, CONN_DISCONNECTED);
        if (c.damaged) {
            EXPECT_EQ(error.rfind("CL_ReadDemoMessage: bad snapshot time ", 0), 0u) << error;
            EXPECT_NE(error.find(va("%i", oldTime + c.delta)), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            // Played to the end: the snapshots after the silence were shown.
            ASSERT_FALSE(played.empty());
            if (c.delta > 0) {
                EXPECT_GE(played.back(), oldTime + c.delta);
            }
        }
    }
    Cvar_Assign("cl_timeout", "200");
}

TEST_F(Demo, NextDemoRunsAfterTheEnd)
{
    StartListenGame();
    Record("loop", 20);
    SV_ShutdownServer("bye\n");
    Cvar_Assign("nextdemo", "echo next-demo-ran");
    std::string out;
    Play("demo loop", &out);
    EXPECT_NE(out.find("next-demo-ran"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_StringValue("nextdemo"), "");
}

TEST_F(Demo, SoundCaptureFileIsClosedWhenTheDemoEndsEarly)
{
    Boot();
    mkdir((base + "/main/demos").c_str(), 0755);
    // The capture file opens before the first record; a demo that ends
    // before the game starts must not leave it open.
    WriteFile(DemoFile("short"), std::string("\1\0\0\0", 4));
    Cvar_Assign("cl_wavefilerecord", "1");
    fsHandle_t before = FS_HandleForFile();
    Play("demo short");
    EXPECT_EQ(error, "");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(access((base + "/main/demodata.pcm").c_str(), F_OK), 0);
    // The demo took the first free handle and the capture the next one:
    // both are free again.
    fsHandle_t probe = FS_FOpenFileWrite("probe.txt");
    EXPECT_EQ(probe, before);
    EXPECT_EQ(FS_HandleForFile(), before + 1);
    FS_CloseHandle(probe);
    Cvar_Assign("cl_wavefilerecord", "0");
}
