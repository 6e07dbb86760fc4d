// Admission rules that need senders outside the local network or the local
// player, and the pure check of the client's paks.
#include "tests/server/net_fixture.h"

using namespace netfix;

namespace {

struct ServerAdmission : Server {
    serverClient_t *Occupy(int slot, netAddress_t adr, int bot)
    {
        serverClient_t *cl = netboot::FakeClient(slot, adr, CS_ACTIVE);
        cl->entity->r.serverFlags = bot ? SVF_BOT : 0;
        cl->connectTime = -100000;
        return cl;
    }

    int ChallengeFor(netAddress_t from)
    {
        captured.clear();
        EXPECT_TRUE(InjectText(from, "getchallenge"));
        std::vector<std::string> r = CapturedTexts();
        return r.size() == 1 ? atoi(r[0].c_str() + 18) : 0;
    }
};

std::string Userinfo(int challenge, int yport = 9)
{
    return "\\protocol\\50\\challenge\\" + std::to_string(challenge) + "\\yport\\" + std::to_string(yport) +
           "\\name\\far";
}

const netAddress_t kFar = Ip(203, 0, 113, 5, 27960);

} // namespace

TEST_F(ServerAdmission, PingLimitsApplyOutsideTheLocalNetwork)
{
    StartMap("+set sv_maxPing 100");
    int challenge = ChallengeFor(kFar);
    svs.time += 300; // the challenge reply took 300 ms to come back
    ASSERT_TRUE(InjectConnect(kFar, Userinfo(challenge))) << error;
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{ "print\nServer is for low pings only\n" });

    Cvar_Assign("sv_maxPing", "0");
    Cvar_Assign("sv_minPing", "500");
    ASSERT_TRUE(InjectConnect(kFar, Userinfo(challenge))) << error; // the first ping is kept
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{ "print\nServer is for high pings only\n" });

    Cvar_Assign("sv_minPing", "0");
    ASSERT_TRUE(InjectConnect(kFar, Userinfo(challenge))) << error;
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{ "connectResponse" });
    // A client far away: the rate it asked for, and one message a second
    // while it connects.
    serverClient_t *cl = &svs.clients[0];
    EXPECT_EQ(cl->rate, 3000);
    EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), "203.0.113.5:27960");
}

// Requests from more hosts than there are records take the record of when
// the challenge went out: the player still gets in, with no ping measured
// to hold against the limits.
TEST_F(ServerAdmission, AChallengeWhoseRecordWasTakenStillAdmits)
{
    StartMap("+set sv_maxPing 100");
    int challenge = ChallengeFor(kFar);
    svs.time += 300;
    for (int i = 0; i < MAX_CHALLENGES; i++)
        ASSERT_TRUE(InjectText(Ip(198, 18, i / 250, i % 250, 1000), "getchallenge"));
    EXPECT_EQ(CapturedTexts().size(), (size_t)MAX_CHALLENGES);
    ASSERT_TRUE(InjectConnect(kFar, Userinfo(challenge))) << error;
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{ "connectResponse" });
}

TEST_F(ServerAdmission, LocalPlayerDisplacesABotButNotAHuman)
{
    StartMap("+set sv_maxclients 2");
    netAddress_t local = {};
    local.type = ADDR_LOOPBACK;
    netAddress_t bot = {};
    bot.type = ADDR_BOT;

    Occupy(0, bot, 1);
    Occupy(1, bot, 1);
    ASSERT_TRUE(InjectConnect(local, Userinfo(0))) << error;
    EXPECT_EQ(svs.clients[1].state, CS_CONNECTED);
    EXPECT_EQ(svs.clients[1].channel.remoteAddress.type, ADDR_LOOPBACK);
    EXPECT_STREQ(Info_ValueForKey(svs.clients[1].userinfo, "ip"), "localhost");
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);

    Occupy(0, Ip(203, 0, 113, 7, 1), 0);
    Occupy(1, Ip(203, 0, 113, 8, 1), 0);
    EXPECT_FALSE(InjectConnect(local, Userinfo(0)));
    // A drop error, not the end of the process: the error routine ends the
    // server.
    EXPECT_EQ(error, "server is full on local connect\n");
}

TEST_F(ServerAdmission, PureCheck)
{
    base = netboot::MakeBase();
    ASSERT_FALSE(base.empty());
    for (const char *name : { "pak0", "pak1" }) {
        std::string cmd = "python3 -c \"import zipfile; z = zipfile.ZipFile('" + base + "/main/" + name +
                          ".pk3', 'w'); z.writestr('" + name + ".txt', '" + name + "'); z.close()\"";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    port = netboot::Boot(base, "+set sv_pure 1");
    serverAddress = Ip(127, 0, 0, 1, port);
    ASSERT_TRUE(Exec("map yard")) << error;

    int sums[2], count = 0;
    const char *p = FS_PakPureChecksumList();
    while (count < 2 && *p) {
        char *end;
        sums[count++] = (int)strtol(p, &end, 10);
        p = end;
    }
    ASSERT_EQ(count, 2) << FS_PakPureChecksumList();
    int feed = sv.pakChecksumFeed;
    auto command = [&](std::vector<int> list, int key) {
        std::string s = "cp";
        for (int v : list)
            s += " " + std::to_string(v);
        return s + " " + std::to_string(key);
    };
    int good = feed ^ sums[0] ^ sums[1] ^ 2;
    struct Case {
        const char *name;
        std::string text;
        int pureState;
    } cases[] = {
        { "both paks and the right key", command({ sums[0], sums[1] }, good), 1 },
        { "one pak", command({ sums[1] }, feed ^ sums[1] ^ 1), 1 },
        { "a pak twice", command({ sums[0], sums[0] }, feed ^ 2), -1 },
        { "a pak the server lacks", command({ 12345 }, feed ^ 12345 ^ 1), -1 },
        { "a wrong key", command({ sums[0], sums[1] }, good + 1), -1 },
        { "no arguments", "cp", -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serverClient_t *cl = Occupy(0, kFar, 0);
        cl->state = CS_PRIMED;
        SV_RunClientCommand(cl, c.text.c_str(), 1);
        EXPECT_EQ(cl->pureState, c.pureState);
        EXPECT_NE(cl->state, CS_ZOMBIE);
    }

    // The second failure after a game state drops the client, after one
    // last message.
    serverClient_t *cl = Occupy(0, kFar, 0);
    cl->state = CS_PRIMED;
    captured.clear();
    SV_RunClientCommand(cl, "cp 1 2", 1);
    EXPECT_TRUE(captured.empty());
    SV_RunClientCommand(cl, "cp 1 2", 1);
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_EQ(captured.size(), 1u);

    // User commands before a passing check drop the client.
    TestClient a;
    ASSERT_TRUE(Connect(*this, a));
    a.SendMessage();
    usleep(2000);
    ASSERT_TRUE(RunUntil(
        *this, { &a }, [&] { return a.gamestates > 0; }, 10));
    a.SendMessage(1);
    usleep(2000);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(svs.clients[a.clientNum].state, CS_ZOMBIE);
}
