// Connectionless requests: a Python requester over UDP against the running
// server, and the challenge table and status rules with injected senders.
#include "tests/server/net_fixture.h"

using namespace netfix;

namespace {

struct ServerOob : Server {
    // Runs the Python requester while the server runs its frames; returns
    // its exit status and fills output.
    int RunScript(const std::string &args, std::string *output)
    {
        char outPath[] = "/tmp/kest_oobXXXXXX";
        int fd = mkstemp(outPath);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            std::string script = std::string(KEST_SOURCE_DIR) + "/tests/server/oob_requests.py";
            std::string cmd = "exec python3 " + script + " " + args;
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(fd);
        int status = -1;
        int start = NowMsec(), lastFrame = start;
        while (NowMsec() - start < 120000) {
            Pump();
            if (NowMsec() - lastFrame >= 50) {
                Frame(50);
                lastFrame += 50;
            }
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            usleep(1000);
        }
        if (NowMsec() - start >= 120000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        output->append(ReadWholeFile(outPath));
        unlink(outPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The server's event clock, moved by the test.
int fakeNow;
int FakeClock(void)
{
    return fakeNow;
}

struct ServerFlood : Server {
    int (*savedClock)(void) = nullptr;
    void SetUp() override
    {
        savedClock = sv_eventClock;
        fakeNow = 100000;
        sv_eventClock = FakeClock;
    }
    void TearDown() override
    {
        sv_eventClock = savedClock;
        Server::TearDown();
    }
    // Replies captured for `to` since the last call; every capture is
    // emptied.
    std::map<std::string, std::vector<std::string>> Replies(void)
    {
        std::map<std::string, std::vector<std::string>> out;
        for (const CapturedPacket &p : captured)
            out[NET_AdrToText(p.to)].push_back(ConnectionlessText(p.data));
        captured.clear();
        return out;
    }
};

} // namespace

TEST_F(ServerFlood, ConnectionlessRepliesAreLimitedPerHostAndOverall)
{
    StartMap();
    netAddress_t flooder = Ip(203, 0, 113, 5, 27960);
    netAddress_t browser = Ip(198, 51, 100, 7, 27960);
    // A second of status requests, one a millisecond from one host (on
    // changing ports), while a browser asks every 200 ms.
    int browserAsked = 0;
    for (int i = 0; i < 1000; i++, fakeNow++) {
        flooder.port = htons((unsigned short)(20000 + i));
        ASSERT_TRUE(InjectText(flooder, i & 1 ? "getstatus" : "getinfo x"));
        if (i % 200 == 199) {
            ASSERT_TRUE(InjectText(browser, "getinfo b"));
            browserAsked++;
        }
    }
    int flooded = 0, browsed = 0;
    for (const CapturedPacket &p : captured) {
        if (p.to.ip[0] == 203)
            flooded++;
        else
            browsed++;
    }
    captured.clear();
    EXPECT_GE(flooded, 10);
    EXPECT_LE(flooded, 12);
    EXPECT_EQ(browsed, browserAsked);

    // The host is answered again once its bucket drained.
    fakeNow += 2000;
    ASSERT_TRUE(InjectText(flooder, "getinfo again"));
    EXPECT_EQ(CapturedTexts().size(), 1u);

    // Many hosts at once share the overall bucket.
    fakeNow += 5000;
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(InjectText(Ip(192, 0, 2, i, 27960), "getstatus"));
    EXPECT_EQ(CapturedTexts().size(), 10u);

    // This process's own client on the loopback is never limited.
    netAddress_t local = {};
    local.type = ADDR_LOOPBACK;
    int answered = 0;
    for (int i = 0; i < 30; i++) {
        ASSERT_TRUE(InjectText(local, "getinfo l"));
        static unsigned char data[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        netAddress_t from;
        while (NET_TakeLoopPacket(NETSRC_CLIENT, &from, &msg))
            answered++;
    }
    EXPECT_EQ(answered, 30);
}

// A channel packet of no slot is answered "disconnect" (its sender may be a
// client whose slot was freed) within the same limits: a flood of small
// packets from one host, then from many, draws a bounded answer, and a
// host that goes on sending is told again once its room came back.
TEST_F(ServerFlood, PacketsOfNoSlotDrawBoundedDisconnects)
{
    StartMap();
    const std::vector<unsigned char> small = { 1, 0, 0, 0, 7, 0 };
    netAddress_t stray = Ip(203, 0, 113, 9, 27960);
    for (int i = 0; i < 1000; i++, fakeNow++) {
        stray.port = htons((unsigned short)(20000 + i));
        ASSERT_TRUE(Inject(stray, small));
    }
    std::vector<std::string> texts = CapturedTexts();
    EXPECT_GE(texts.size(), 10u);
    EXPECT_LE(texts.size(), 12u);
    for (const std::string &t : texts)
        EXPECT_EQ(t, "disconnect");

    fakeNow += 2000;
    ASSERT_TRUE(Inject(stray, small));
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{ "disconnect" });

    fakeNow += 5000;
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(Inject(Ip(192, 0, 2, i, 27960), small));
    EXPECT_EQ(CapturedTexts().size(), 10u);
}

TEST_F(ServerFlood, RemoteConsoleIsThrottledPerSenderFirst)
{
    StartMap("+set rconPassword pw");
    netAddress_t guesser = Ip(203, 0, 113, 5, 27960);
    netAddress_t admin = Ip(198, 51, 100, 7, 27960);
    // Three seconds of wrong passwords, one each 10 ms, while the
    // administrator sends a command every 600 ms.
    int commands = 0;
    for (int i = 0; i < 300; i++, fakeNow += 10) {
        ASSERT_TRUE(InjectText(guesser, "rcon guess echo no"));
        if (i % 60 == 59) {
            ASSERT_TRUE(InjectText(admin, "rcon pw echo yes" + std::to_string(commands)));
            commands++;
        }
    }
    std::map<std::string, std::vector<std::string>> r = Replies();
    const std::vector<std::string> &answers = r[NET_AdrToText(admin)];
    ASSERT_EQ((int)answers.size(), commands);
    for (int i = 0; i < commands; i++)
        EXPECT_EQ(answers[i].find("print\nyes" + std::to_string(i) + " "), 0u) << answers[i];
    const std::vector<std::string> &bad = r[NET_AdrToText(guesser)];
    EXPECT_GE(bad.size(), 5u);
    EXPECT_LE(bad.size(), 7u);
    for (const std::string &text : bad)
        EXPECT_EQ(text, "print\nBad rconpassword.\n");

    // Guesses from many hosts at once draw one answer between them; the
    // right password right after is still answered.
    fakeNow += 1000;
    for (int i = 0; i < 50; i++)
        ASSERT_TRUE(InjectText(Ip(192, 0, 2, i, 27960), "rcon guess echo no"));
    ASSERT_TRUE(InjectText(admin, "rcon pw echo last"));
    r = Replies();
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r[NET_AdrToText(admin)].size(), 1u);
}

// A guesser needs no reply, so it may send from as many addresses as it
// likes: the checks of all senders together are bounded, and only a sender
// that gave the right password before is exempt.
TEST_F(ServerFlood, RemoteConsoleChecksAreBoundedOverAllSenders)
{
    StartMap("+set rconPassword pw");
    netAddress_t admin = Ip(198, 51, 100, 7, 27960);
    ASSERT_TRUE(InjectText(admin, "rcon pw echo hello"));
    ASSERT_EQ(Replies()[NET_AdrToText(admin)].size(), 1u);

    // Three seconds of guesses from 500 addresses, one a
    // millisecond, so each address is within its own throttle every time.
    // Now and then a flooding address gives the right password, each one
    // only once: every such command run is one check that happened.
    const int addresses = 500, guesses = 3000;
    int executed = 0, commands = 0, answered = 0;
    for (int i = 0; i < guesses; i++, fakeNow++) {
        int n = i % addresses;
        netAddress_t from = Ip(198, 18, n / 250, 1 + n % 250, 27960);
        bool right = n % 100 == 7 + i / addresses;
        ASSERT_TRUE(
            InjectText(from, right ? "rcon pw echo ran" : "rcon guess" + std::to_string(i) + " echo no"));
        if (i % 600 == 599) {
            ASSERT_TRUE(InjectText(admin, "rcon pw echo yes" + std::to_string(commands)));
            commands++;
        }
        for (const CapturedPacket &p : captured) {
            std::string text = ConnectionlessText(p.data);
            if (NET_CompareAdr(p.to, admin))
                answered += text.find("print\nyes") == 0;
            else
                executed += text.find("print\nran") == 0;
        }
        captured.clear();
    }
    // A burst and then two checks a second: at most 4 + 3000 / 500.
    EXPECT_LE(executed, 10);
    EXPECT_EQ(answered, commands);

    // A quiet second later, right passwords from 300 new addresses within
    // 900 ms: each is one check, so the count shows the bound itself.
    fakeNow += 5000;
    executed = 0;
    for (int i = 0; i < 300; i++, fakeNow += 3) {
        ASSERT_TRUE(InjectText(Ip(198, 19, i / 250, 1 + i % 250, 27960), "rcon pw echo ran"));
        for (const CapturedPacket &p : captured)
            executed += ConnectionlessText(p.data).find("print\nran") == 0;
        captured.clear();
    }
    EXPECT_GE(executed, 4);
    EXPECT_LE(executed, 6);

    // A new sender is checked again once the flood is over.
    fakeNow += 5000;
    netAddress_t late = Ip(192, 0, 2, 200, 27960);
    ASSERT_TRUE(InjectText(late, "rcon pw echo late"));
    std::map<std::string, std::vector<std::string>> r = Replies();
    ASSERT_EQ(r[NET_AdrToText(late)].size(), 1u);
    EXPECT_EQ(r[NET_AdrToText(late)][0].find("print\nlate "), 0u);
}

// Five thousand "getchallenge" a second, while twenty players on real UDP
// each ask for a challenge and connect 300 ms later: from one host on
// changing ports (real UDP from 127.0.0.2), then from ever new hosts
// (injected). Every player gets in, and the flooding host draws few
// replies.
TEST_F(ServerFlood, ChallengeFloodsLockNoPlayerOut)
{
    const int players = 20, perFrame = 250, frameMsec = 50, answerFrames = 6;
    enum { ONE_HOST, MANY_HOSTS };
    for (int kind : { ONE_HOST, MANY_HOSTS }) {
        SCOPED_TRACE(kind == ONE_HOST ? "one host on changing ports" : "many hosts");
        StartMap("+set sv_maxclients 24");
        captured.clear();

        // What the flooding host 127.0.0.2 is sent back.
        static int floodReplies;
        floodReplies = 0;
        watchSent = [](int, const void *, netAddress_t to) {
            floodReplies += to.ip[0] == 127 && to.ip[1] == 0 && to.ip[2] == 0 && to.ip[3] == 2;
        };
        struct sockaddr_in server = {};
        server.sin_family = AF_INET;
        server.sin_port = htons((unsigned short)port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const char request[] = "\xff\xff\xff\xffgetchallenge";
        int hostNumber = 0;
        auto flood = [&](int count) {
            for (int i = 0; i < count; i++) {
                if (kind == ONE_HOST) {
                    // A socket of its own each time: a new port.
                    int sock = socket(AF_INET, SOCK_DGRAM, 0);
                    struct sockaddr_in sa = {};
                    sa.sin_family = AF_INET;
                    sa.sin_addr.s_addr = htonl(0x7f000002);
                    EXPECT_EQ(bind(sock, (struct sockaddr *)&sa, sizeof(sa)), 0);
                    sendto(sock, request, sizeof(request) - 1, 0, (struct sockaddr *)&server, sizeof(server));
                    close(sock);
                    hostNumber++;
                } else {
                    int n = hostNumber++;
                    EXPECT_TRUE(InjectText(Ip(198, 18 + (n >> 16) % 2, (n >> 8) & 255, n & 255, 27960),
                                           "getchallenge"));
                }
            }
            // The server reads its socket now and then, as its frames do.
            EXPECT_TRUE(Pump()) << error;
            captured.clear();
        };

        std::vector<TestClient *> clients;
        for (int i = 0; i < players; i++)
            clients.push_back(new TestClient);
        // Until the player has the reply it waits for (bounded).
        auto await = [&](TestClient *c, auto done) {
            for (int tries = 0; tries < 400 && !done(); tries++) {
                EXPECT_TRUE(Pump()) << error;
                captured.clear();
                c->Receive();
                struct pollfd p = { c->sock, POLLIN, 0 };
                if (!done())
                    poll(&p, 1, 5);
            }
            return done();
        };

        // Player k asks in frame 2k and answers answerFrames later.
        int lastFrame = 2 * (players - 1) + answerFrames;
        int connected = 0;
        for (int frame = 0; frame <= lastFrame; frame++) {
            flood(perFrame / 2);
            if (frame % 2 == 0 && frame / 2 < players) {
                TestClient *c = clients[frame / 2];
                c->SendText("getchallenge");
                EXPECT_TRUE(await(c, [&] { return c->challenge != 0; })) << "player " << frame / 2;
            }
            int answering = (frame - answerFrames) / 2;
            if (frame >= answerFrames && (frame - answerFrames) % 2 == 0 && answering < players) {
                TestClient *c = clients[answering];
                size_t before = c->texts.size();
                c->SendConnect(c->Userinfo());
                EXPECT_TRUE(await(c, [&] { return c->texts.size() > before; }));
                EXPECT_EQ(c->texts.back(), "connectResponse") << "player " << answering;
                connected += c->SawText("connectResponse");
            }
            flood(perFrame - perFrame / 2);
            fakeNow += frameMsec;
            ASSERT_TRUE(Frame(frameMsec)) << error;
        }
        EXPECT_EQ(connected, players);
        EXPECT_EQ(sv.state, SV_STATE_GAME);
        EXPECT_EQ(hostNumber, perFrame * (lastFrame + 1));

        // The flooding host drew a burst and then one reply each 50 ms.
        watchSent = nullptr;
        if (kind == ONE_HOST) {
            int elapsed = (lastFrame + 1) * frameMsec;
            EXPECT_GE(floodReplies, 32);
            EXPECT_LE(floodReplies, 32 + elapsed / 50 + 1);
        }
        for (TestClient *c : clients)
            delete c;
        system(("rm -rf " + base).c_str());
        base.clear();
    }
}

TEST_F(ServerOob, PythonRequesterGetsEveryReply)
{
    StartMap("+set sv_privateClients 2 +set rconPassword pw +set sv_pure 0");
    std::string output;
    int status = RunScript(std::to_string(port) + " pw", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("DONE 0 failures"), std::string::npos) << output;

    Cvar_Assign("rconPassword", "");
    output.clear();
    status = RunScript(std::to_string(port) + " --empty", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("DONE 0 failures"), std::string::npos) << output;
}

TEST_F(ServerOob, FloodsDrawBoundedRepliesAndNeverSilenceOthers)
{
    StartMap("+set rconPassword pw");
    std::string output;
    int status = RunScript(std::to_string(port) + " --flood pw", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("DONE 0 failures"), std::string::npos) << output;
}

TEST_F(ServerOob, GuessesFromManyHostsAreCheckedAtABoundedRate)
{
    StartMap("+set rconPassword pw");
    std::string output;
    int status = RunScript(std::to_string(port) + " --spread pw", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("DONE 0 failures"), std::string::npos) << output;
}

TEST_F(ServerOob, ChallengesAreKeptPerAddressAndLastAMinute)
{
    StartMap("+set sv_maxclients 4");
    netAddress_t a = Ip(203, 0, 113, 5, 27960);
    ASSERT_TRUE(InjectText(a, "getchallenge"));
    ASSERT_TRUE(InjectText(a, "getchallenge"));
    std::vector<std::string> replies = CapturedTexts();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].compare(0, 18, "challengeResponse "), 0);
    EXPECT_EQ(replies[0], replies[1]);
    int challenge = atoi(replies[0].c_str() + 18);

    // Another host gets another number, which is not this one's; another
    // port of the same host gets the same.
    netAddress_t other = Ip(203, 0, 113, 6, 27960);
    ASSERT_TRUE(InjectText(other, "getchallenge"));
    replies = CapturedTexts();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0], "challengeResponse " + std::to_string(challenge));
    ASSERT_TRUE(InjectText(Ip(203, 0, 113, 5, 27961), "getchallenge"));
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{ "challengeResponse " + std::to_string(challenge) });
    auto connect = [&](netAddress_t from, int number, int yport) {
        std::string info = "\\protocol\\50\\challenge\\" + std::to_string(number) + "\\yport\\" +
                           std::to_string(yport) + "\\name\\far";
        EXPECT_TRUE(InjectConnect(from, info)) << error;
        std::vector<std::string> r = CapturedTexts();
        return r.size() == 1 ? r[0] : std::string("(") + std::to_string(r.size()) + " replies)";
    };
    EXPECT_EQ(connect(other, challenge, 1), "print\nNo or bad challenge for address.\n");

    // Good 55 seconds on, however many requests came in between; gone at
    // 65.
    for (int i = 0; i < 2 * MAX_CHALLENGES; i++)
        ASSERT_TRUE(InjectText(Ip(198, 18, i / 250, i % 250, 1000), "getchallenge"));
    CapturedTexts();
    svs.time += 55000;
    EXPECT_EQ(connect(a, challenge, 2), "connectResponse");
    ASSERT_TRUE(InjectText(other, "getchallenge"));
    replies = CapturedTexts();
    ASSERT_EQ(replies.size(), 1u);
    int late = atoi(replies[0].c_str() + 18);
    svs.time += 65000;
    EXPECT_EQ(connect(other, late, 3), "print\nNo or bad challenge for address.\n");

    // A new start of the server draws a new key: the same address at the
    // same server time gets another number.
    auto afterRestart = [&] {
        EXPECT_TRUE(Exec("killserver")) << error;
        EXPECT_TRUE(Exec("map yard")) << error;
        svs.time = 0;
        captured.clear();
        EXPECT_TRUE(InjectText(a, "getchallenge"));
        std::vector<std::string> r = CapturedTexts();
        return r.size() == 1 ? r[0] : std::string("(") + std::to_string(r.size()) + " replies)";
    };
    std::string first = afterRestart();
    EXPECT_EQ(first.compare(0, 18, "challengeResponse "), 0) << first;
    EXPECT_NE(afterRestart(), first);
}

TEST_F(ServerOob, ChallengesAreUnpredictable)
{
    StartMap();
    int values[64];
    for (int i = 0; i < 64; i++) {
        // Hosts of their own: a host has one number an epoch.
        ASSERT_TRUE(InjectText(Ip(203, 0, 113, 9 + i, 2000 + i), "getchallenge"));
        std::vector<std::string> r = CapturedTexts();
        ASSERT_EQ(r.size(), 1u);
        values[i] = atoi(r[0].c_str() + 18);
    }
    // Same server time for all: a time-seeded generator would repeat.
    int distinct = 0;
    for (int i = 0; i < 64; i++) {
        int j;
        for (j = 0; j < i && values[j] != values[i]; j++)
            ;
        distinct += j == i;
    }
    EXPECT_EQ(distinct, 64);
}

TEST_F(ServerOob, InfoCountsPublicSlotsAndGametypeTwoIsSilent)
{
    StartMap("+set sv_maxclients 20 +set sv_privateClients 4");
    for (int slot : { 0, 3, 4, 7 }) {
        svs.clients[slot].state = CS_CONNECTED;
        Ys_strncpyz(svs.clients[slot].name, "someone", sizeof(svs.clients[slot].name));
    }
    netAddress_t from = Ip(203, 0, 113, 5, 27960);
    ASSERT_TRUE(InjectText(from, "getinfo q"));
    std::vector<std::string> r = CapturedTexts();
    ASSERT_EQ(r.size(), 1u);
    std::string info = r[0].substr(strlen("infoResponse\n"));
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "sv_maxclients"), "16");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "clients"), "2");

    // A negative private count opens nothing and counts every slot.
    Cvar_Assign("sv_privateClients", "-5");
    ASSERT_TRUE(InjectText(from, "getinfo q"));
    r = CapturedTexts();
    ASSERT_EQ(r.size(), 1u);
    info = r[0].substr(strlen("infoResponse\n"));
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "sv_maxclients"), "20");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "clients"), "4");

    // The status lists every connected slot, one line each.
    ASSERT_TRUE(InjectText(from, "getstatus"));
    r = CapturedTexts();
    ASSERT_EQ(r.size(), 1u);
    int lines = 0;
    for (char c : r[0])
        lines += c == '\n';
    EXPECT_EQ(lines, 2 + 4);
    EXPECT_NE(r[0].find(" \"someone\"\n"), std::string::npos);

    Cvar_Assign("g_gametype", "2");
    ASSERT_EQ(Cvar_IntValue("g_gametype"), 2);
    for (const char *request : { "getstatus", "getinfo x", "getchallenge" })
        ASSERT_TRUE(InjectText(from, request));
    EXPECT_TRUE(CapturedTexts().empty());
}

TEST_F(ServerOob, AnErrorInsideARemoteCommandEndsTheCapture)
{
    StartMap("+set developer 1 +set rconPassword pw");
    netAddress_t from = Ip(203, 0, 113, 5, 27960);
    // "error" with an argument raises a drop error, which ends the server.
    EXPECT_FALSE(InjectText(from, "rcon pw error drop"));
    EXPECT_EQ(error, "Testing drop error");
    std::vector<std::string> r = CapturedTexts();
    ASSERT_FALSE(r.empty());
    EXPECT_NE(r.back().find("Testing drop error"), std::string::npos) << r.back();
    // Printing reaches the console again, not the requester.
    Com_ConsolePrint("after the error\n");
    EXPECT_TRUE(CapturedTexts().empty());
}
