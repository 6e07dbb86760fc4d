// Client commands and connectionless replies: the printed forms, the
// refusals, and the packets the commands send.
#include "client/cl_fixture.h"
#include "fixtures/fresh_process.h"
#include "fixtures/unwritable_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

using clfix::Client;

namespace {

netAddress_t Ip(int a, int b, int c, int d, int port)
{
    netAddress_t adr = {};
    adr.type = ADDR_IP;
    adr.ip[0] = (unsigned char)a;
    adr.ip[1] = (unsigned char)b;
    adr.ip[2] = (unsigned char)c;
    adr.ip[3] = (unsigned char)d;
    adr.port = BigShort((short)port);
    return adr;
}

// Hands the client a connectionless datagram with the text.
void Deliver(netAddress_t from, const std::string &text)
{
    static unsigned char data[MAX_MSGLEN];
    msg_t msg;
    MSG_InitRaw(&msg, data, sizeof(data));
    memset(data, 0xff, 4);
    memcpy(data + 4, text.data(), text.size());
    msg.cursize = 4 + (int)text.size();
    CL_ReceivePacket(from, &msg);
}

// A UDP socket of the test's own on 127.0.0.1.
struct Peer {
    int sock;
    int port;
    Peer()
    {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sock, (struct sockaddr *)&sa, sizeof(sa));
        socklen_t len = sizeof(sa);
        getsockname(sock, (struct sockaddr *)&sa, &len);
        port = ntohs(sa.sin_port);
    }
    ~Peer() { close(sock); }
    netAddress_t Address() const { return Ip(127, 0, 0, 1, port); }
    // The next datagram, waiting at most msec; "" when none came.
    std::string Next(int msec)
    {
        struct pollfd p = { sock, POLLIN, 0 };
        if (poll(&p, 1, msec) <= 0)
            return "";
        char data[2048];
        ssize_t n = recv(sock, data, sizeof(data), 0);
        return n > 0 ? std::string(data, n) : "";
    }
};

} // namespace

TEST_F(Client, EchoAnswersOnlyTheServerOverUdp)
{
    Boot(va("+set net_ip 127.0.0.1 +set net_port %i", 33000 + (int)(getpid() % 700) * 10));
    NET_StartSockets();
    Peer server, stranger;
    const std::string mark("\xff\xff\xff\xff", 4);

    // Nobody is answered while disconnected.
    Deliver(server.Address(), "echo idle");
    Exec(va("connect 127.0.0.1:%i", server.port));
    ASSERT_EQ(cls.state, CONN_CONNECTING);
    // Connecting: the server asked is answered, a stranger is not.
    Deliver(stranger.Address(), "echo reflected");
    Deliver(server.Address(), "echo one");
    EXPECT_EQ(server.Next(5000), mark + "one");
    Deliver(server.Address(), "challengeResponse 7");
    Deliver(server.Address(), "connectResponse");
    ASSERT_EQ(cls.state, CONN_CONNECTED);
    Deliver(stranger.Address(), "echo reflected");
    Deliver(server.Address(), "echo two");
    EXPECT_EQ(server.Next(5000), mark + "two");
    NET_StopSockets();
    // Every datagram sent before the server's second one has arrived.
    EXPECT_EQ(stranger.Next(0), "");
    EXPECT_EQ(server.Next(0), "");
}

TEST_F(Client, CommandsPrintTheirFormsWhileDisconnected)
{
    Boot();
    struct {
        const char *line;
        const char *printed;
    } const cases[] = {
        { "connect", "usage: connect [server]\n" },
        { "connect a b", "usage: connect [server]\n" },
        { "reconnect", "Can't reconnect to localhost.\n" },
        { "cmd say hi", "Not connected to a server.\n" },
        { "configstrings", "Not connected to a server.\n" },
        { "rcon status", "You must set 'rcon_password' before\nissuing an rcon command.\n" },
        { "setenv KEST_SURELY_UNSET_VAR", "KEST_SURELY_UNSET_VAR undefined\n" },
        { "record", "You must be in a level to record.\n" },
        { "stoprecord", "Not recording a demo.\n" },
        { "demo", "playdemo <demoname>\n" },
        { "+nonsense", "Unknown command \"+nonsense\"\n" },
        { "nonsense now", "Unknown command \"nonsense\"\n" },
        { "-nonsense", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Printed(c.line), c.printed) << c.line;

    Cvar_Assign("rconPassword", "secret");
    EXPECT_EQ(Printed("rcon status"),
              "You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
    EXPECT_EQ(Printed("setenv KEST_TEST_VAR one two"), "");
    EXPECT_EQ(Printed("setenv KEST_TEST_VAR"), "KEST_TEST_VAR=one two\n");

    std::string info = Printed("clientinfo");
    EXPECT_EQ(info.find("--------- Client Information ---------\nstate: 1\nServer: \nUser info settings:\n"),
              0u)
        << info;
    EXPECT_NE(info.find("KestPlayer"), std::string::npos);
    EXPECT_EQ(info.substr(info.size() - 39), "--------------------------------------\n");
}

TEST_F(Client, ConnectResolvesAndChallengesOnTheNextFrame)
{
    Boot();
    EXPECT_EQ(Printed("connect 127.0.0.1:27999"), "127.0.0.1:27999 resolved to 127.0.0.1:27999\n");
    EXPECT_EQ(cls.state, CONN_CONNECTING);
    EXPECT_EQ(conn.connectPacketCount, 0);
    CL_RunFrame(10);
    EXPECT_EQ(conn.connectPacketCount, 1);
    CL_RunFrame(2989);
    EXPECT_EQ(conn.connectPacketCount, 1);
    CL_RunFrame(11);
    EXPECT_EQ(conn.connectPacketCount, 2);
    EXPECT_EQ(Printed("connect 127.0.0.1"), "127.0.0.1 resolved to 127.0.0.1:27960\n");
    EXPECT_EQ(Printed("connect 127.0.0.1:40000"), "127.0.0.1:40000 resolved to 127.0.0.1:40000\n");
    // The reconnect test is case-sensitive.
    Ys_strncpyz(cls.serverName, "LOCALHOST", sizeof(cls.serverName));
    EXPECT_EQ(Printed("reconnect"), "");
}

TEST_F(Client, ConnectionlessRepliesFollowTheStateAndTheSender)
{
    Boot();
    netAddress_t server = Ip(127, 0, 0, 1, 27999);
    netAddress_t otherPort = Ip(127, 0, 0, 1, 28000);
    netAddress_t otherHost = Ip(127, 0, 0, 2, 27999);

    PrintCapture::Start();
    Deliver(server, "challengeResponse 55");
    EXPECT_STREQ(PrintCapture::Stop(), "Unwanted challenge response received.  Ignored.\n");

    Exec("connect 127.0.0.1:27999");
    // Only the host asked may answer the challenge request.
    Deliver(otherHost, "challengeResponse 66 1");
    EXPECT_EQ(cls.state, CONN_CONNECTING);
    Deliver(server, "challengeResponse 1234");
    EXPECT_EQ(cls.state, CONN_CHALLENGING);
    EXPECT_EQ(conn.challenge, 1234);
    EXPECT_EQ(conn.playerVisibility, 0);

    PrintCapture::Start();
    Deliver(otherHost, "connectResponse");
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(out, "connectResponse from a different address.  Ignored.\n"
                   "127.0.0.2:27999 should have been 127.0.0.1:27999\n");
    EXPECT_EQ(cls.state, CONN_CHALLENGING);

    // Another port of the right host is accepted.
    Deliver(otherPort, "connectResponse");
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    EXPECT_EQ(conn.channel.remoteAddress.port, otherPort.port);
    PrintCapture::Start();
    Deliver(otherPort, "connectResponse");
    EXPECT_STREQ(PrintCapture::Stop(), "Dup connect received.  Ignored.\n");

    PrintCapture::Start();
    Deliver(server, "print\nhello there\n");
    EXPECT_STREQ(PrintCapture::Stop(), "hello there\n");
    EXPECT_STREQ(conn.serverMessage, "hello there\n");

    // A disconnect from the peer needs 3000 ms of silence before it; one
    // from anyone else is never honoured.
    Deliver(otherPort, "disconnect");
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    cls.realtime = conn.lastPacketTime + 3000;
    Deliver(server, "disconnect");
    Deliver(otherHost, "disconnect");
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    cls.realtime = conn.lastPacketTime + 3000;
    PrintCapture::Start();
    Deliver(otherPort, "disconnect");
    EXPECT_STREQ(PrintCapture::Stop(), "Server disconnected for unknown reason\n");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);

    // Runt and foreign sequenced packets.
    Exec("connect 127.0.0.1:27999");
    Deliver(server, "challengeResponse 9 1");
    EXPECT_EQ(conn.playerVisibility, 1);
    Deliver(server, "connectResponse");
    ASSERT_EQ(cls.state, CONN_CONNECTED);
    unsigned char runt[3] = { 1, 2, 3 };
    msg_t msg;
    MSG_InitRaw(&msg, runt, sizeof(runt));
    msg.cursize = 3;
    PrintCapture::Start();
    CL_ReceivePacket(server, &msg);
    EXPECT_STREQ(PrintCapture::Stop(), "127.0.0.1:27999: Runt packet\n");
}

TEST_F(Client, ChallengeReplyMovesToTheConnectRequestWithTheChallenge)
{
    Boot();
    char info[MAX_INFO_STRING];
    conn.challenge = -77;
    CL_BuildConnectInfo(info, sizeof(info));
    EXPECT_STREQ(Info_ValueForKey(info, "protocol"), "50");
    EXPECT_STREQ(Info_ValueForKey(info, "challenge"), "-77");
    EXPECT_STREQ(Info_ValueForKey(info, "yport"), va("%i", netchan_yport->intValue));
    EXPECT_STREQ(Info_ValueForKey(info, "name"), "KestPlayer");
    EXPECT_STREQ(Info_ValueForKey(info, "rate"), "5000");
}

TEST_F(Client, RconSendsPasswordAndArgumentsToThePeer)
{
    StartListenGame();
    Cvar_Assign("rconPassword", "pw");
    // Keep the server from answering: take its loopback queue ourselves.
    Exec("rcon status");
    netAddress_t from;
    static unsigned char data[MAX_MSGLEN];
    msg_t msg;
    MSG_InitRaw(&msg, data, sizeof(data));
    bool found = false;
    while (NET_TakeLoopPacket(NETSRC_SERVER, &from, &msg)) {
        if (msg.cursize > 4 && !memcmp(msg.data, "\xff\xff\xff\xffrcon", 8)) {
            EXPECT_EQ(std::string((char *)msg.data, msg.cursize),
                      std::string("\xff\xff\xff\xffrcon pw status \0", 20));
            found = true;
        }
    }
    EXPECT_TRUE(found);

    // Connected: the commands forward, and list the config strings.
    int before = conn.reliableSequence;
    Exec("say something");
    EXPECT_EQ(conn.reliableSequence, before + 1);
    EXPECT_STREQ(conn.reliableCommands[conn.reliableSequence & 255], "say something");
    Exec("-ignored");
    EXPECT_EQ(conn.reliableSequence, before + 1);
    std::string listed = Printed("configstrings");
    EXPECT_EQ(listed.find("   0: \\"), 0u) << listed;
}

// A config string the game state sent empty has a place in the store but
// no text: the listing leaves it out, as it does the ones never sent.
TEST_F(Client, ConfigStringListingSkipsEmptyTexts)
{
    Boot();
    cls.state = CONN_ACTIVE;
    configStringStore_t *gs = &cl.gameState;
    memset(gs, 0, sizeof(*gs));
    gs->dataCount = 1;
    const struct {
        int index;
        const char *text;
    } stored[] = { { 0, "first" }, { 3, "" }, { 5, "fifth" } };
    for (const auto &s : stored) {
        gs->stringOffsets[s.index] = gs->dataCount;
        strcpy(gs->stringData + gs->dataCount, s.text);
        gs->dataCount += (int)strlen(s.text) + 1;
    }
    EXPECT_EQ(Printed("configstrings"), "   0: first\n   5: fifth\n");
}

TEST_F(Client, CacheGatheringWritesTheUsedNames)
{
    Boot();
    EXPECT_FALSE(Exec("cache_usedfile"));
    EXPECT_EQ(error, "usedfile without enough parameters\n");
    EXPECT_FALSE(Exec("cache_usedfile music x"));
    EXPECT_EQ(error, "usedfile without a valid cache group\n");
    EXPECT_FALSE(Exec("cache_setindex"));
    EXPECT_EQ(error, "setindex needs an index\n");

    ASSERT_TRUE(Exec("cache_startgather"));
    EXPECT_EQ(Cvar_IntValue("cl_cacheGathering"), 1);
    ASSERT_TRUE(Exec("cache_usedfile model Models/A.md3"));
    ASSERT_TRUE(Exec("cache_usedfile model models/a.md3"));
    ASSERT_TRUE(Exec("cache_usedfile image noslash"));
    ASSERT_TRUE(Exec("cache_usedfile image gfx/two words"));
    ASSERT_TRUE(Exec("cache_usedfile sound"));
    ASSERT_TRUE(Exec("cache_endgather"));
    EXPECT_EQ(Cvar_IntValue("cl_cacheGathering"), 0);
    EXPECT_EQ(ReadWholeFile(base + "/main/model.cache"), "models/a.md3\n");
    EXPECT_EQ(ReadWholeFile(base + "/main/image.cache"), "gfx/two words\n");
    EXPECT_EQ(ReadWholeFile(base + "/main/sound.cache"), "");

    // With four map changes the threshold is 3: a name used on one map
    // only is left out.
    ASSERT_TRUE(Exec("cache_startgather"));
    for (int map = 0; map < 4; map++) {
        ASSERT_TRUE(Exec("cache_usedfile model models/every.md3"));
        if (map == 0) {
            ASSERT_TRUE(Exec("cache_usedfile model models/once.md3"));
        }
        ASSERT_TRUE(Exec("cache_mapchange"));
    }
    ASSERT_TRUE(Exec("cache_endgather"));
    EXPECT_EQ(ReadWholeFile(base + "/main/model.cache"), "models/every.md3\n");
}

// "cache_endgather" on a disk that cannot take a list, from its first byte
// (the model list's new file a link to /dev/full; a file size limit of 0)
// or part way (a limit of 5 bytes): a warning with the system's reason for
// each list not written (the empty sound list needs no byte), and the last
// gathering's list still whole; with room the new lists take their place.
TEST_F(Client, ACacheListTheDiskCannotTakeKeepsTheLastOne)
{
    Boot();
    std::string folder = base + "/main/";
    auto gather = [&](const char *model) {
        ASSERT_TRUE(Exec("cache_startgather"));
        ASSERT_TRUE(Exec(va("cache_usedfile model %s", model)));
        ASSERT_TRUE(Exec(va("cache_usedfile image %s.tga", model)));
    };
    gather("models/earlier.md3");
    ASSERT_TRUE(Exec("cache_endgather"));
    ASSERT_EQ(ReadWholeFile(folder + "model.cache"), "models/earlier.md3\n");
    const struct {
        long limit; // -1: the model list's new file a link to /dev/full
        const char *said;
    } cases[] = {
        { -1, S_COLOUR_YELLOW "WARNING: couldn't write model.cache: No space left on device\n" },
        { 0, S_COLOUR_YELLOW "WARNING: couldn't write model.cache: File too large\n" S_COLOUR_YELLOW
             "WARNING: couldn't write image.cache: File too large\n" },
        { 5, S_COLOUR_YELLOW "WARNING: couldn't write model.cache: File too large\n" S_COLOUR_YELLOW
             "WARNING: couldn't write image.cache: File too large\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        std::string before[3];
        const char *lists[3] = { "sound.cache", "model.cache", "image.cache" };
        for (int i = 0; i < 3; i++)
            before[i] = ReadWholeFile(folder + lists[i]);
        gather("models/later.md3");
        if (c.limit < 0) {
            ASSERT_EQ(symlink("/dev/full", (folder + "model.cache.tmp").c_str()), 0);
        }
        std::string said;
        if (c.limit < 0) {
            said = Printed("cache_endgather");
        } else {
            NoFileBytes full((rlim_t)c.limit);
            said = Printed("cache_endgather");
        }
        EXPECT_EQ(said, c.said);
        for (int i = 0; i < 3; i++) {
            struct stat st;
            EXPECT_NE(lstat((folder + lists[i] + ".tmp").c_str(), &st), 0) << lists[i];
            if (strstr(c.said, lists[i])) {
                EXPECT_EQ(ReadWholeFile(folder + lists[i]), before[i]) << lists[i] << " lost its last copy";
            }
        }
        EXPECT_EQ(Cvar_IntValue("cl_cacheGathering"), 0);
    }
    gather("models/later.md3");
    EXPECT_EQ(Printed("cache_endgather"), "");
    EXPECT_EQ(ReadWholeFile(folder + "model.cache"), "models/later.md3\n");
    EXPECT_EQ(ReadWholeFile(folder + "image.cache"), "models/later.md3.tga\n");
}

TEST_F(Client, ShutdownKeepsTheCommandsOutsideItsList)
{
    Boot();
    CL_Shutdown();
    EXPECT_EQ(cls.state, CONN_UNINITIALIZED);
    EXPECT_EQ(Cvar_IntValue("cl_running"), 0);
    Cmd_ForEachName([](const char *name) {
        if (!strcmp(name, "connect") || !strcmp(name, "reconnect") || !strcmp(name, "clientinfo") ||
            !strcmp(name, "ui_restart") || !strcmp(name, "record"))
            Cvar_Assign("kest_seen", va("%s %s", Cvar_StringValue("kest_seen"), name));
    });
    std::string seen = Cvar_StringValue("kest_seen");
    EXPECT_NE(seen.find("reconnect"), std::string::npos);
    EXPECT_NE(seen.find("clientinfo"), std::string::npos);
    EXPECT_NE(seen.find("ui_restart"), std::string::npos);
    EXPECT_EQ(seen.find(" connect"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("record"), std::string::npos);
    // What stays registered does nothing while the client is stopped.
    for (const char *line : { "ui_restart", "reconnect", "clientinfo", "updatescreen", "savetranslations",
                              "loadtranslations", "setRecommended", "fs_openedList" }) {
        PrintCapture::Start();
        EXPECT_TRUE(Exec(line)) << line << ": " << error;
        EXPECT_STREQ(PrintCapture::Stop(), "") << line;
        EXPECT_EQ(uivm, nullptr) << line;
        EXPECT_EQ(Cvar_IntValue("cl_running"), 0) << line;
    }
    // A line nothing takes is answered as unknown, as on a dedicated
    // server, the removed commands' names included.
    struct {
        const char *line;
        const char *printed;
    } const unknown[] = {
        { "nonsense now", "Unknown command \"nonsense\"\n" },
        { "connect 127.0.0.1", "Unknown command \"connect\"\n" },
        { "-nonsense", "" },
    };
    for (const auto &c : unknown)
        EXPECT_EQ(Printed(c.line), c.printed) << c.line;
    // A second shutdown does nothing.
    PrintCapture::Start();
    CL_Shutdown();
    EXPECT_STREQ(PrintCapture::Stop(), "");
}

TEST_F(Client, ScrambleLeavesTheHeaderAndMirrorsTheServer)
{
    Boot();
    unsigned char data[32];
    msg_t msg;
    // 12 bytes go out as written; a 13th is the only one changed.
    for (int size : { 12, 13 }) {
        for (int i = 0; i < 32; i++)
            data[i] = (unsigned char)(i * 7 + 1);
        MSG_InitRaw(&msg, data, sizeof(data));
        msg.cursize = size;
        conn.challenge = 0x1234;
        CL_ScrambleOutgoing(&msg);
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(data[i], (unsigned char)(i * 7 + 1)) << size << " " << i;
        if (size == 13) {
            EXPECT_NE(data[12], (unsigned char)(12 * 7 + 1));
        }
    }
    // Outgoing: the key is the challenge, server id and acknowledge, the
    // text the acknowledged server command; the server undoes it with the
    // same inputs.
    unsigned char out[64];
    MSG_Init(&msg, out, sizeof(out));
    MSG_WriteLong(&msg, 0x71);
    MSG_WriteLong(&msg, 9);
    MSG_WriteLong(&msg, 3);
    for (int i = 0; i < 20; i++)
        MSG_WriteByte(&msg, i);
    unsigned char plain[64];
    memcpy(plain, out, sizeof(out));
    conn.challenge = 0x4400;
    Ys_strncpyz(conn.serverCommands[3], "cs 5 \"100% odd\"", MAX_STRING_CHARS);
    CL_ScrambleOutgoing(&msg);
    EXPECT_EQ(memcmp(out, plain, 12), 0);
    EXPECT_NE(memcmp(out + 12, plain + 12, msg.cursize - 12), 0);
    Netchan_ScrambleBytes(out, 12, msg.cursize, (0x4400 ^ 0x71 ^ 9) & 0xff, "cs 5 \"100% odd\"");
    EXPECT_EQ(memcmp(out, plain, msg.cursize), 0);
}

TEST_F(Client, ReliableCommandOverflowIsADropError)
{
    Boot();
    if (setjmp(com_abortPoint) == 0) {
        for (int i = 0; i < 256; i++)
            CL_QueueReliableCommand("x");
        EXPECT_EQ(conn.reliableSequence, 256);
        CL_QueueReliableCommand("one too many");
        FAIL() << "no error";
    } else {
        EXPECT_STREQ(com_errorText, "Client command overflow");
    }
}

// A server that stops acknowledging while the player's commands pile up:
// the connection ends (by the command past the queue, or by the time-out
// with the queue full), the farewell finds no room, and the client must
// still come back disconnected and able to connect again. Run in a copy of
// the program: the fault ends the process.
TEST_F(Client, FullCommandQueueStillDisconnects)
{
    struct {
        const char *name;
        int commands; // lines the player sends on while nothing is acknowledged
        int frames;   // 1000 ms client frames after them
        const char *error;
    } const cases[] = {
        { "command past the queue", MAX_RELIABLE_COMMANDS + 1, 0, "Client command overflow" },
        { "time-out with the queue full", MAX_RELIABLE_COMMANDS, 10, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InFreshProcess(
            [&] {
                Boot(va("+set net_ip 127.0.0.1 +set net_port %i +set cl_timeout 1",
                        33000 + (int)(getpid() % 700) * 10 + 7));
                NET_StartSockets();
                Peer server;
                const std::string mark("\xff\xff\xff\xff", 4);
                ASSERT_TRUE(Exec(va("connect 127.0.0.1:%i", server.port))) << error;
                Deliver(server.Address(), "challengeResponse 7");
                Deliver(server.Address(), "connectResponse");
                ASSERT_EQ(cls.state, CONN_CONNECTED);
                error.clear();
                for (int i = 0; i < c.commands && error.empty(); i++)
                    Exec(va("hostile_say %d", i));
                for (int i = 0; i < c.frames && cls.state != CONN_DISCONNECTED; i++)
                    Frame(1000);
                EXPECT_EQ(error, c.error);
                EXPECT_EQ(cls.state, CONN_DISCONNECTED);
                // The next connection starts from an empty queue.
                while (!server.Next(0).empty()) {
                }
                ASSERT_TRUE(Exec(va("connect 127.0.0.1:%i", server.port))) << error;
                EXPECT_EQ(conn.reliableSequence, 0);
                ASSERT_TRUE(Frame(1000)) << error;
                EXPECT_EQ(server.Next(5000), mark + "getchallenge");
                NET_StopSockets();
            },
            [&] { TearDown(); });
    }
}

// No outside host is named by default: nothing goes to a message-of-the-day
// server and the page commands open nothing.
TEST_F(Client, OutsideHostsDefaultToNone)
{
    Boot();
    EXPECT_STREQ(Cvar_StringValue("cl_motdServer"), "");
    EXPECT_STREQ(Cvar_StringValue("cl_purchasePage"), "");
    EXPECT_STREQ(Cvar_StringValue("cl_homePage"), "");
    PrintCapture::Start();
    CL_AskForMotd();
    Cmd_ExecuteLine("buyNow");
    Cmd_ExecuteLine("singlePlayLink");
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(out.find("Resolving"), std::string::npos) << out;
    EXPECT_NE(out.find("cl_purchasePage is not set\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cl_homePage is not set\n"), std::string::npos) << out;
}

// The server's system info sets only what it publishes or what nothing here
// registered, and never a game folder outside the base.
TEST_F(Client, SystemInfoSetsOnlySystemInfoVariables)
{
    Boot();
    Cvar_Get("cl_secret", "mine", CVF_ARCHIVE);
    std::string basepath = Cvar_StringValue("fs_basepath");
    mkdir((basepath + "/mymod").c_str(), 0755); // a game folder the player has
    struct Case {
        const char *key, *value, *expected;
    } cases[] = {
        { "sv_pure", "0", "0" },
        { "timescale", "1", "1" },
        { "kest_newsetting", "7", "7" },
        { "cl_secret", "theirs", "mine" },
        { "fs_basepath", "/tmp/elsewhere", basepath.c_str() },
        { "fs_game", "../up", "" },
        { "fs_game", "a/b", "" },
        { "fs_game", "c:x", "" },
        { "fs_game", "mymod", "mymod" },
    };
    for (const Case &c : cases) {
        char info[MAX_INFO_STRING] = "";
        Info_SetValueForKey(info, "sv_serverid", "5");
        Info_SetValueForKey(info, c.key, c.value);
        const char *line = va("cs %i \"%s\"", CS_SYSTEMINFO, info);
        Cmd_Tokenize(line);
        CL_UpdateConfigString(line);
        EXPECT_STREQ(Cvar_StringValue(c.key), c.expected) << c.key << " " << c.value;
        EXPECT_EQ(cl.serverId, 5);
        Cvar_Assign("fs_game", "");
    }
}

// Entities of a snapshot come in rising number order; anything else is a
// drop error naming both numbers.
TEST_F(Client, SnapshotEntityNumbersMustRise)
{
    Boot();
    struct Case {
        std::vector<int> numbers;
        const char *error; // nullptr: parsed
    } cases[] = {
        { { 2, 7, 300 }, nullptr },
        { { 5, 3 }, "CL_ParsePacketEntities: entity 3 after 5" },
        { { 4, 4 }, "CL_ParsePacketEntities: entity 4 after 4" },
        { { 0, 9, 1 }, "CL_ParsePacketEntities: entity 1 after 9" },
    };
    for (const Case &c : cases) {
        static unsigned char data[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        static const entityState_t nullState = {};
        for (int n : c.numbers) {
            entityState_t e = {};
            e.number = n;
            e.eType = 1;
            MSG_WriteDeltaEntity(&msg, &nullState, &e, 1);
        }
        MSG_WriteBits(&msg, ENTITYNUM_NONE, 10);
        MSG_StartReading(&msg);
        memset(cl.entityBaselines, 0, sizeof(cl.entityBaselines));
        static snapshotRecord_t frame;
        memset(&frame, 0, sizeof(frame));
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            EXPECT_STREQ(com_errorText, c.error ? c.error : "");
            continue;
        }
        CL_ParsePacketEntities(&msg, nullptr, &frame);
        EXPECT_EQ(c.error, nullptr) << "parsed " << frame.numEntities;
        EXPECT_EQ(frame.numEntities, (int)c.numbers.size());
    }
}
