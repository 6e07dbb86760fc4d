// Demos recorded from a game on the local server, played back through the
// same parser; damaged files end with the proper message.
#include "client/cl_fixture.h"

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

    // Plays the demo to its end; returns the snapshot times seen.
    std::vector<int> Play(const char *line, std::string *printed = nullptr)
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
            ok = Frame();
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

} // namespace

TEST_F(Demo, RecordedGamePlaysBackToTheSameSnapshots)
{
    StartListenGame();
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(Frame());
    int sequenceAtStart = conn.serverMessageSequence;
    std::vector<int> recorded = Record("one", 40);
    ASSERT_GT(recorded.size(), 10u);

    // Records of sequence, length and bytes, ended by two -1 words.
    std::string data = ReadFile(DemoFile("one"));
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
    std::string data = ReadFile(DemoFile("good"));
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
