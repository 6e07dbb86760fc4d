// The server browser over real UDP on 127.0.0.1: a fake master answering
// "getservers", fake servers answering "getinfo" and "getstatus", the local
// scan aimed by `net_broadcast` at a loopback address, and replies from
// addresses the client never asked.
#include "client/cl_fixture.h"
#include "client/module_fixture.h"
#include "fixtures/own_network.h"
#include "include/ui_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include <functional>
#include <regex>

namespace {

int NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

const std::string kOob("\xff\xff\xff\xff", 4);

// A UDP peer of the client: a fake master or server.
struct Peer {
    int sock = -1;
    struct sockaddr_in self = {};
    struct sockaddr_in last = {}; // sender of the last datagram read

    // Binds ip:port (port 0: any). A fixed port may be held for a while by
    // the same test of another build: wait for it, bounded.
    explicit Peer(const char *ip = "127.0.0.1", int port = 0)
    {
        self.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &self.sin_addr);
        self.sin_port = htons((unsigned short)port);
        for (int tries = 0; tries < 300; tries++) {
            sock = socket(AF_INET, SOCK_DGRAM, 0);
            if (bind(sock, (struct sockaddr *)&self, sizeof(self)) == 0)
                break;
            close(sock);
            sock = -1;
            usleep(100000);
        }
        socklen_t len = sizeof(self);
        if (sock >= 0)
            getsockname(sock, (struct sockaddr *)&self, &len);
    }
    ~Peer()
    {
        if (sock >= 0)
            close(sock);
    }
    int Port() const { return ntohs(self.sin_port); }
    std::string Address() const
    {
        char ip[32];
        inet_ntop(AF_INET, &self.sin_addr, ip, sizeof(ip));
        return std::string(ip) + ":" + std::to_string(Port());
    }

    // One datagram within 3 s, or "" (sender in last).
    std::string Read(int msec = 3000)
    {
        struct pollfd p = { sock, POLLIN, 0 };
        if (poll(&p, 1, msec) <= 0)
            return "";
        char buf[65536];
        socklen_t len = sizeof(last);
        ssize_t n = recvfrom(sock, buf, sizeof(buf), 0, (struct sockaddr *)&last, &len);
        return n > 0 ? std::string(buf, n) : "";
    }
    // Whether a datagram is waiting (without waiting for one).
    bool Idle()
    {
        struct pollfd p = { sock, POLLIN, 0 };
        return poll(&p, 1, 0) <= 0;
    }
    void Reply(const std::string &data)
    {
        sendto(sock, data.data(), data.size(), 0, (struct sockaddr *)&last, sizeof(last));
    }
    void SendTo(int port, const std::string &data)
    {
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((unsigned short)port);
        sendto(sock, data.data(), data.size(), 0, (struct sockaddr *)&to, sizeof(to));
    }
};

// Address record i of the fake master: 127.1.(i >> 8).(i & 255), port 20000 + i.
std::string Record(int i)
{
    int port = 20000 + i;
    const char r[7] = {
        '\\', 127, 1, (char)(i >> 8), (char)(i & 255), (char)(port >> 8), (char)(port & 255)
    };
    return std::string(r, 7);
}

std::string ServersReply(int first, int count, bool eot)
{
    std::string s = kOob + "getserversResponse";
    for (int i = first; i < first + count; i++)
        s += Record(i);
    s += eot ? "\\EOT" : "\\";
    return s;
}

struct Browser : clfix::Client {
    unsigned char storage[MAX_MSGLEN];

    // The client on a UDP port of its own on 127.0.0.1.
    void Start(const std::string &extra = "")
    {
        int port = 39000 + (int)(getpid() % 500) * 10;
        Boot(("+set net_ip 127.0.0.1 +set net_port " + std::to_string(port) + " " + extra).c_str());
        NET_StartSockets();
        ASSERT_GT(ClientPort(), 0);
        // The lists and queries of an earlier test in this process go.
        cls.numLocalServers = cls.numMaster0Servers = cls.numFavoriteServers = cls.numMaster1Servers = 0;
        memset(cls.localServers, 0, sizeof(cls.localServers));
        memset(cls.favoriteServers, 0, sizeof(cls.favoriteServers));
        memset(cls.pingSlots, 0, sizeof(cls.pingSlots));
        memset(cls.statusQueries, 0, sizeof(cls.statusQueries));
        cls.numOverflowServers = cls.masterQueried = cls.localScanSent = cls.browserSource = 0;
    }
    void TearDown() override
    {
        NET_ConfigureSockets(0);
        clfix::Client::TearDown();
    }
    int ClientPort() { return Cvar_IntValue("net_port"); }
    void ScanLocalNetwork();

    // Hands the client every datagram that arrives until n were handled
    // (bounded); answers how many were.
    int Deliver(int n, int msec = 3000)
    {
        int handled = 0;
        int until = NowMs() + msec;
        while (handled < n && NowMs() < until) {
            msg_t msg;
            netAddress_t from;
            MSG_Init(&msg, storage, (int)sizeof(storage));
            if (!NET_GetPacket(&from, &msg)) {
                usleep(500);
                continue;
            }
            CL_ReceivePacket(from, &msg);
            handled++;
        }
        return handled;
    }

    std::string Captured(const std::function<void()> &step)
    {
        PrintCapture::Start();
        step();
        return PrintCapture::Stop();
    }
};

void ExpectRecord(const serverListEntry_t &e, int i)
{
    EXPECT_EQ(e.address.type, ADDR_IP) << i;
    EXPECT_EQ(e.address.ip[0], 127) << i;
    EXPECT_EQ(e.address.ip[1], 1) << i;
    EXPECT_EQ(e.address.ip[2], (i >> 8) & 255) << i;
    EXPECT_EQ(e.address.ip[3], i & 255) << i;
    EXPECT_EQ(ntohs(e.address.port), 20000 + i) << i;
    EXPECT_EQ(e.ping, -1) << i;
    EXPECT_STREQ(e.hostname, "") << i;
}

} // namespace

TEST_F(Browser, MasterRepliesFillListsAndOverflow)
{
    Peer master;
    ASSERT_GE(master.sock, 0);
    Start("+set sv_master1 " + master.Address() + " +set sv_master2 " + master.Address());

    // Master 0: 300 records over two packets, one ending in EOT; then enough
    // for the rest of the list, the whole overflow table and more.
    ASSERT_TRUE(Exec("globalservers 0 50 full empty")) << error;
    EXPECT_EQ(cls.numMaster0Servers, -1);
    EXPECT_EQ(cls.browserSource, SERVERLIST_MASTER0);
    EXPECT_EQ(master.Read(), kOob + "getservers 50 full empty");

    master.Reply(ServersReply(0, 200, false));
    master.Reply(ServersReply(200, 100, true));
    std::string printed = Captured([&] { EXPECT_EQ(Deliver(2), 2); });
    EXPECT_EQ(printed, "CL_ServersResponsePacket\n200 servers parsed (total 200)\n"
                       "CL_ServersResponsePacket\n100 servers parsed (total 300)\n");
    ASSERT_EQ(cls.numMaster0Servers, 300);

    // A packet of 300 records gives 256; the EOT mark ends a packet early.
    master.Reply(ServersReply(300, 300, false));
    master.Reply(ServersReply(556, 10, true) + Record(9999).substr(1));
    EXPECT_EQ(Deliver(2), 2);
    ASSERT_EQ(cls.numMaster0Servers, 566);
    int packets = 0;
    for (int first = 566; first < 4096 + 100; first += 256, packets++)
        master.Reply(ServersReply(first, 256, false));
    EXPECT_EQ(Deliver(packets), packets);
    EXPECT_EQ(cls.numMaster0Servers, MAX_MASTER0_SERVERS);
    EXPECT_EQ(cls.numOverflowServers, CL_MAX_OVERFLOW_SERVERS);
    for (int i = 0; i < MAX_MASTER0_SERVERS; i++)
        ExpectRecord(cls.master0Servers[i], i);
    for (int i = 0; i < CL_MAX_OVERFLOW_SERVERS; i++) {
        int r = MAX_MASTER0_SERVERS + i;
        const overflowServer_t &o = cls.overflowServers[i];
        ASSERT_TRUE(o.ip[0] == 127 && o.ip[1] == 1 && o.ip[2] == ((r >> 8) & 255) && o.ip[3] == (r & 255) &&
                    ntohs(o.port) == 20000 + r)
            << i;
    }

    // A list-1 entry that got no answer gives way to the newest overflow
    // address at the next refresh.
    CL_MarkListServer(SERVERLIST_MASTER0, -1, 1);
    for (int i = 0; i < 20; i++)
        cls.master0Servers[i].ping = 30;
    cls.master0Servers[7].ping = 0;
    cls.master0Servers[9].ping = 0;
    CL_MarkListServer(SERVERLIST_MASTER0, 9, 0);
    for (int i = 20; i < MAX_MASTER0_SERVERS; i++)
        cls.master0Servers[i].ping = 25;
    CL_RefreshListPings(SERVERLIST_MASTER0);
    ExpectRecord(cls.master0Servers[7], 4095);
    EXPECT_EQ(cls.numOverflowServers, CL_MAX_OVERFLOW_SERVERS - 1);
    EXPECT_EQ(cls.master0Servers[9].ping, 0) << "an invisible entry is not replaced";
    EXPECT_EQ(cls.master0Servers[8].address.ip[3], 8);

    // A reply from anyone but the master changes nothing.
    Peer stranger;
    stranger.SendTo(ClientPort(), ServersReply(0, 50, true));
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_EQ(cls.numMaster0Servers, MAX_MASTER0_SERVERS);
    EXPECT_EQ(cls.master0Servers[0].address.ip[1], 1);
    EXPECT_EQ(cls.master0Servers[0].ping, 30);

    // Sixteen pings started end the walk only at the next entry to ping: an
    // unanswered entry before it still gives way to an overflow address.
    CL_MarkListServer(SERVERLIST_MASTER0, 9, 1);
    for (int i = 0; i < 16; i++)
        cls.master0Servers[i].ping = -1;
    cls.master0Servers[16].ping = 0;
    CL_RefreshListPings(SERVERLIST_MASTER0);
    EXPECT_EQ(CL_ActivePingCount(), CL_PING_SLOTS);
    ExpectRecord(cls.master0Servers[16], 4094);
    EXPECT_EQ(cls.numOverflowServers, CL_MAX_OVERFLOW_SERVERS - 2);
    EXPECT_EQ(cls.master0Servers[17].ping, 30);

    // A new query starts the list and its overflow again.
    ASSERT_TRUE(Exec("globalservers 0 50")) << error;
    EXPECT_EQ(master.Read(), kOob + "getservers 50");
    master.Reply(ServersReply(5000, 10, true));
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_EQ(cls.numMaster0Servers, 10);
    EXPECT_EQ(cls.numOverflowServers, 0);
    ExpectRecord(cls.master0Servers[3], 5003);

    // Master 1 fills list 3, at most 128, with no overflow.
    ASSERT_TRUE(Exec("globalservers 1 50 demo")) << error;
    EXPECT_EQ(cls.numMaster1Servers, -1);
    EXPECT_EQ(master.Read(), kOob + "getservers 50 demo");
    master.Reply(ServersReply(0, 200, true));
    printed = Captured([&] { EXPECT_EQ(Deliver(1), 1); });
    EXPECT_EQ(printed, "CL_ServersResponsePacket\n200 servers parsed (total 128)\n");
    EXPECT_EQ(cls.numMaster1Servers, MAX_MASTER1_SERVERS);
    ExpectRecord(cls.master1Servers[127], 127);
    EXPECT_EQ(cls.numMaster0Servers, 10);
}

TEST_F(Browser, MasterQueryNeedsANamedMaster)
{
    Peer master;
    Start("+set sv_master2 " + master.Address());
    EXPECT_EQ(Printed("globalservers 0"), "usage: globalservers <master# 0-1> <protocol> [keywords]\n");
    EXPECT_EQ(Printed("globalservers 0 50"), "Requesting servers from the master...\n");
    EXPECT_TRUE(master.Idle());
    // The master not asked this time is not listened to either.
    master.SendTo(ClientPort(), ServersReply(0, 5, true));
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_EQ(cls.numMaster0Servers, -1);
    EXPECT_EQ(cls.numMaster1Servers, 0);
    // While the list waits for its first reply nothing may be added to it.
    EXPECT_EQ(CL_AddListServer(SERVERLIST_MASTER0, "x", "127.0.0.1:27960"), -1);
    EXPECT_EQ(cls.numMaster0Servers, -1);
}

TEST_F(Browser, PingsFillEveryListAndTimeOut)
{
    Start();
    Peer servers[3];
    const std::string names[3] = { "first", "a host name far longer than its thirty-one places", "third" };
    for (int k = 0; k < 3; k++) {
        ASSERT_GE(servers[k].sock, 0);
        EXPECT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "", servers[k].Address().c_str()), 1);
    }
    // The same address in another list, invisible, is filled too.
    ASSERT_EQ(CL_AddListServer(SERVERLIST_LOCAL, "", servers[0].Address().c_str()), 1);
    CL_MarkListServer(SERVERLIST_LOCAL, 0, 0);
    Peer silent;
    ASSERT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "", silent.Address().c_str()), 1);

    cls.realtime = 1000;
    Cvar_Assign("cl_maxPing", "50");
    EXPECT_EQ(CL_RefreshListPings(SERVERLIST_FAVORITES), 1);
    EXPECT_EQ(CL_ActivePingCount(), 4);
    EXPECT_EQ(CL_RefreshListPings(7), 0);
    EXPECT_EQ(silent.Read(), kOob + "getinfo xxx");

    cls.realtime = 1040;
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(servers[k].Read(), kOob + "getinfo xxx") << k;
        servers[k].Reply(kOob + "infoResponse\n\\challenge\\xxx\\protocol\\50\\hostname\\" + names[k] +
                         "\\mapname\\yard\\clients\\" + std::to_string(k + 1) +
                         "\\sv_maxclients\\8\\gametype\\4\\game\\main\\maxlives\\1\\tourney\\1");
    }
    EXPECT_EQ(Deliver(3), 3);
    for (int k = 0; k < 3; k++) {
        const serverListEntry_t &e = cls.favoriteServers[k];
        EXPECT_EQ(e.ping, 41) << k;
        EXPECT_EQ(std::string(e.hostname), names[k].substr(0, 31)) << k;
        EXPECT_STREQ(e.mapname, "yard");
        EXPECT_EQ(e.clients, k + 1);
        EXPECT_EQ(e.maxClients, 8);
        EXPECT_EQ(e.gametype, 4);
        EXPECT_EQ(e.nettype, SERVER_NETTYPE_UDP);
        EXPECT_EQ(e.maxLives, 1);
        EXPECT_EQ(e.tourney, 1);
    }
    EXPECT_EQ(cls.localServers[0].ping, 41);
    EXPECT_STREQ(cls.localServers[0].hostname, "first");
    char info[MAX_INFO_STRING];
    CL_PingSlotInfoString(0, info, sizeof(info));
    EXPECT_STREQ(Info_ValueForKey(info, "nettype"), "1");

    // A second answer of a server already answered changes nothing.
    servers[0].Reply(kOob + "infoResponse\n\\protocol\\50\\hostname\\again");
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_STREQ(cls.favoriteServers[0].hostname, "first");

    // The limit is the larger of cl_maxPing and 100 ms: the silent server
    // is given up at 100 ms, not 50. Answered slots are freed at once.
    struct {
        int maxPing, now, expectActive;
    } steps[] = { { 50, 1099, 1 }, { 50, 1100, 0 } };
    for (auto s : steps) {
        Cvar_Assign("cl_maxPing", va("%d", s.maxPing));
        cls.realtime = s.now;
        EXPECT_EQ(CL_RefreshListPings(SERVERLIST_FAVORITES), 1) << s.now;
        EXPECT_EQ(CL_ActivePingCount(), s.expectActive) << s.now;
        EXPECT_EQ(cls.favoriteServers[3].ping, 0) << s.now;
    }
    // A larger cl_maxPing waits longer.
    Cvar_Assign("cl_maxPing", "300");
    cls.realtime = 2000;
    ASSERT_TRUE(Exec(("ping " + silent.Address()).c_str())) << error;
    int ping = -1;
    char address[64];
    struct {
        int now, ping;
    } waits[] = { { 2100, 0 }, { 2299, 0 }, { 2300, 300 } };
    for (auto w : waits) {
        cls.realtime = w.now;
        CL_PingSlotInfo(0, address, sizeof(address), &ping);
        EXPECT_EQ(ping, w.ping) << w.now;
    }
    EXPECT_EQ(std::string(address), silent.Address());
    EXPECT_EQ(Printed("ping"), "usage: ping [server]\n");
}

TEST_F(Browser, SixteenPingSlotsAreReused)
{
    Start();
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(CL_AddListServer(SERVERLIST_FAVORITES, "", va("127.2.0.%d:%d", i + 1, 21000 + i)), 1);
    }
    cls.realtime = 5000;
    EXPECT_EQ(CL_RefreshListPings(SERVERLIST_FAVORITES), 1);
    EXPECT_EQ(CL_ActivePingCount(), CL_PING_SLOTS);
    for (int j = 0; j < CL_PING_SLOTS; j++)
        EXPECT_EQ(cls.pingSlots[j].address.ip[3], j + 1) << j;

    // "ping" with every slot waiting takes the one started first; a slot
    // 500 ms old (or answered with a time of 500) may be taken at once.
    for (int j = 0; j < CL_PING_SLOTS; j++)
        cls.pingSlots[j].startTime = 5000 + (j == 6 ? -5 : j);
    cls.realtime = 5400;
    EXPECT_EQ(CL_AllocPingSlot(), 6);
    cls.pingSlots[11].replyTime = 500;
    EXPECT_EQ(CL_AllocPingSlot(), 11);
    EXPECT_EQ(cls.pingSlots[11].address.port, 0);
    cls.realtime = 5504;
    EXPECT_EQ(CL_AllocPingSlot(), 0);
    EXPECT_EQ(CL_ActivePingCount(), CL_PING_SLOTS - 2);

    // The refresh fills the free slots with the entries still unpinged.
    EXPECT_EQ(CL_RefreshListPings(SERVERLIST_FAVORITES), 1);
    EXPECT_EQ(cls.pingSlots[0].address.ip[3], 17);
    EXPECT_EQ(cls.pingSlots[11].address.ip[3], 18);
    CL_FreePingSlot(3);
    CL_FreePingSlot(99);
    EXPECT_EQ(CL_ActivePingCount(), CL_PING_SLOTS - 1);
    CL_PingSlotInfo(3, nullptr, 0, nullptr);
}

TEST_F(Browser, ServerStatusPrintsTheReply)
{
    Start();
    Peer server;
    EXPECT_EQ(Printed("serverstatus"), "Not connected to a server.\nUsage: serverstatus [server]\n");
    ASSERT_TRUE(Exec(("serverstatus " + server.Address()).c_str())) << error;
    EXPECT_EQ(server.Read(), kOob + "getstatus");
    // A second request while the first is pending keeps its slot.
    ASSERT_TRUE(Exec(("serverstatus " + server.Address()).c_str())) << error;
    EXPECT_EQ(server.Read(), kOob + "getstatus");
    int holding = 0;
    for (const serverStatusQuery_t &q : cls.statusQueries)
        holding += q.address.port != 0;
    EXPECT_EQ(holding, 1);

    server.Reply(kOob + "statusResponse\n\\sv_hostname\\Yard\\g_gametype\\4\\mapname\\yard\n"
                        "12 50 \"Alpha\"\n-3 999 \"Beta two\"\n7 0\n");
    std::string printed = Captured([&] { EXPECT_EQ(Deliver(1), 1); });
    EXPECT_EQ(printed, "Server settings:\n"
                       "sv_hostname             Yard\n"
                       "g_gametype              4\n"
                       "mapname                 yard\n"
                       "\nPlayers:\n"
                       "num: score: ping: name:\n"
                       "0    12     50    \"Alpha\"\n"
                       "1    -3     999   \"Beta two\"\n"
                       "2    7      0     unknown\n");

    // Unasked, the same reply is ignored.
    printed = Captured([&] {
        server.Reply(kOob + "statusResponse\n\\sv_hostname\\Again\n");
        EXPECT_EQ(Deliver(1), 1);
    });
    EXPECT_EQ(printed, "");
}

TEST_F(Browser, InterfaceStatusQueryAnswersOnceReplied)
{
    Start();
    Peer server;
    char buffer[BIG_INFO_STRING];
    std::string adr = server.Address();
    EXPECT_EQ(CL_QueryServerStatus(adr.c_str(), buffer, sizeof(buffer)), 0);
    EXPECT_EQ(server.Read(), kOob + "getstatus");
    // Pending and asked again before the resend time: nothing is sent.
    Cvar_Assign("cl_serverStatusResendTime", "100000");
    EXPECT_EQ(CL_QueryServerStatus(adr.c_str(), buffer, sizeof(buffer)), 0);
    EXPECT_TRUE(server.Idle());
    // After it, the request goes again.
    Cvar_Assign("cl_serverStatusResendTime", "0");
    EXPECT_EQ(CL_QueryServerStatus(adr.c_str(), buffer, sizeof(buffer)), 0);
    EXPECT_EQ(server.Read(), kOob + "getstatus");

    server.Reply(kOob + "statusResponse\n\\sv_hostname\\Yard\n1 2 \"A\"\n3 4 \"B\"\n");
    std::string printed = Captured([&] { EXPECT_EQ(Deliver(1), 1); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(CL_QueryServerStatus(adr.c_str(), buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "\\sv_hostname\\Yard\\\\1 2 \"A\"\\3 4 \"B\"\\");
    char small[8];
    EXPECT_EQ(CL_QueryServerStatus(adr.c_str(), small, sizeof(small)), 1);
    EXPECT_STREQ(small, "\\sv_hos");

    // The interface's system call: a null address (0) forgets every query;
    // the next one is sent afresh.
    int result = -1;
    ASSERT_TRUE(LoadUi()) << error;
    ASSERT_TRUE(clfix::RunTrap(
        CL_UITrapHandler,
        { UIT_QUERY_SERVER_STATUS, (int)(intptr_t)adr.c_str(), (int)(intptr_t)small, (int)sizeof(small) },
        &result, error))
        << error;
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(clfix::RunTrap(CL_UITrapHandler, { UIT_QUERY_SERVER_STATUS, 0, 0, 0 }, &result, error))
        << error;
    EXPECT_EQ(result, 0);
    for (const serverStatusQuery_t &q : cls.statusQueries)
        ASSERT_TRUE(q.done && !q.address.port);
    EXPECT_EQ(CL_QueryServerStatus(adr.c_str(), buffer, sizeof(buffer)), 0);
    EXPECT_EQ(server.Read(), kOob + "getstatus");

    // A reply too long for the text is cut, never overrun.
    std::string reply = kOob + "statusResponse\n\\sv_hostname\\Yard\n";
    for (int i = 0; i < 10; i++)
        reply += "5 6 " + std::string(1000, 'a' + i) + "\n";
    server.Reply(reply);
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_EQ(CL_QueryServerStatus(adr.c_str(), buffer, sizeof(buffer)), 1);
    EXPECT_EQ(strlen(buffer), (size_t)BIG_INFO_STRING - 1);
    EXPECT_EQ(std::string(buffer).substr(0, 22), "\\sv_hostname\\Yard\\\\5 6");

    EXPECT_EQ(CL_QueryServerStatus("no.such.host.invalid", buffer, sizeof(buffer)), 0);
}

TEST_F(Browser, ShowIpListsTheInterfaces)
{
    Start();
    std::string printed = Printed("showip");
    EXPECT_NE(printed.find("IP: 127.0.0.1\n"), std::string::npos) << printed;
    EXPECT_TRUE(std::regex_match(printed, std::regex("(IP: \\d+\\.\\d+\\.\\d+\\.\\d+\n)+"))) << printed;
}

TEST_F(Browser, LocalScanAsksFourPortsAndCollectsAnswers)
{
    // In a child process, in a network of its own where one can be made
    // (else on this machine's loopback, waiting a while for the ports).
    EXPECT_EXIT(
        {
            EnterOwnNetwork();
            ScanLocalNetwork();
            exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

void Browser::ScanLocalNetwork()
{
    // A loopback address of this run's own stands for the broadcast.
    char target[32];
    snprintf(target, sizeof(target), "127.%d.%d.1", 100 + (int)(getpid() % 100),
             (int)((getpid() / 100) % 250));
    Start(std::string("+set net_broadcast ") + target);
    Peer servers[4] = { Peer(target, 27960), Peer(target, 27961), Peer(target, 27962), Peer(target, 27963) };
    for (Peer &p : servers)
        ASSERT_GE(p.sock, 0) << "a scan port of " << target << " stayed taken";

    // Before any scan, an info reply is nobody's answer.
    servers[0].SendTo(ClientPort(), kOob + "infoResponse\n\\protocol\\50\\hostname\\early");
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_EQ(cls.numLocalServers, 0);

    cls.localServers[5].visible = 1;
    cls.localServers[5].ping = 77;
    EXPECT_EQ(Printed("localservers"), "Scanning for servers on the local network...\n");
    EXPECT_EQ(cls.localServers[5].visible, 1);
    EXPECT_EQ(cls.localServers[5].ping, 0);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(servers[k].Read(), kOob + "getinfo xxx") << k;
        EXPECT_EQ(servers[k].Read(), kOob + "getinfo xxx") << k;
    }
    // Servers at two of the ports answer (one twice); one answers with
    // another protocol.
    servers[0].Reply(kOob + "infoResponse\n\\protocol\\50\\hostname\\one");
    servers[2].Reply(kOob + "infoResponse\n\\protocol\\50\\hostname\\two");
    servers[0].Reply(kOob + "infoResponse\n\\protocol\\50\\hostname\\one");
    servers[3].Reply(kOob + "infoResponse\n\\protocol\\43\\hostname\\old");
    EXPECT_EQ(Deliver(4), 4);
    ASSERT_EQ(cls.numLocalServers, 2);
    EXPECT_EQ(NET_AdrToText(cls.localServers[0].address), std::string(target) + ":27960");
    EXPECT_EQ(NET_AdrToText(cls.localServers[1].address), std::string(target) + ":27962");
    EXPECT_EQ(cls.localServers[1].nettype, ADDR_IP);
    EXPECT_EQ(cls.localServers[1].ping, -1);

    // From a port the scan did not ask, or once another list is browsed,
    // an info reply is ignored.
    Peer other(target);
    other.SendTo(ClientPort(), kOob + "infoResponse\n\\protocol\\50\\hostname\\other");
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_EQ(cls.numLocalServers, 2);
    CL_RefreshListPings(SERVERLIST_FAVORITES);
    servers[1].SendTo(ClientPort(), kOob + "infoResponse\n\\protocol\\50\\hostname\\late");
    EXPECT_EQ(Deliver(1), 1);
    EXPECT_EQ(cls.numLocalServers, 2);
}
