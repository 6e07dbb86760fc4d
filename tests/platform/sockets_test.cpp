// The socket layer over real UDP and TCP on 127.0.0.1: port allocation,
// datagrams both ways, the channel through a lossy peer, the SOCKS5 relay
// with a scripted server and with Debian's dante-server.
#include <gtest/gtest.h>
#include "core/common.h"
#include "include/platform_api.h"
#include "fixtures/core_reset.h"
#include "fixtures/print_capture.h"
#include "platform/sys_local.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Drives the engine's socket calls from a single process while plain sockets, a Python script or a
// SOCKS daemon play the other end. The fixture resets the engine around each test, Start opens the
// layer and hands back what it printed, and Poll turns NET_GetPacket into a bounded wait. Settings
// travel through cvars, so a test assigns them before it opens or restarts the sockets. Messages
// are read into the fixture's one storage buffer, which the tests then inspect directly.
extern char **environ;

namespace {

typedef std::vector<unsigned char> Bytes;

// The monotonic clock is used so that a change of the wall clock can't stretch or cut short a
// wait. 12 s and 345678901 ns give 12345.
int NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// A UDP socket of the test's own on 127.0.0.1; port 0 picks one.
struct TestSocket {
    // Stays -1 when the bind failed; FreeBasePort and the tests read that as "port taken".
    int fd = -1;
    // In host byte order, and 0 when the bind failed.
    int port = 0;
    explicit TestSocket(int wanted = 0)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(wanted);
        // No address reuse is asked for, so a port that another socket holds makes the bind fail.
        // Clearing fd also keeps the destructor from closing the descriptor a second time.
        if (bind(fd, (sockaddr *)&a, sizeof(a)) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        // With a wanted port of 0 the kernel picks the number during bind, so the real one has to
        // be read back.
        socklen_t len = sizeof(a);
        getsockname(fd, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
        // After three seconds without a datagram recvfrom gives up, so a lost packet fails a test
        // instead of hanging it.
        timeval tv = { 3, 0 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~TestSocket()
    {
        if (fd != -1)
            close(fd);
    }
    // The datagram leaves from the bound port, which is what lets tests compare the sender the
    // engine reports with this socket's port.
    void SendTo(int toPort, const Bytes &data) const
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(toPort);
        sendto(fd, data.data(), data.size(), 0, (sockaddr *)&a, sizeof(a));
    }
    // Empty on a timeout or an error, and then fromPort is left untouched, so a caller that reads
    // it afterwards must initialise it. The buffer is larger than any UDP payload over IPv4, so
    // nothing is cut off.
    Bytes Receive(int *fromPort = nullptr) const
    {
        unsigned char buffer[65536];
        sockaddr_in a = {};
        socklen_t len = sizeof(a);
        ssize_t n = recvfrom(fd, buffer, sizeof(buffer), 0, (sockaddr *)&a, &len);
        if (n < 0)
            return {};
        if (fromPort)
            *fromPort = ntohs(a.sin_port);
        return Bytes(buffer, buffer + n);
    }
};

// A base port with the next ten free, below the kernel's ephemeral range
// so that no other socket is handed one of them meanwhile.
int FreeBasePort()
{
    // Seeding with the process id gives test programs running side by side different sequences.
    // Within one process each call restarts the same sequence, so the same base comes back for as
    // long as its ten ports are free.
    std::mt19937 rng((unsigned)getpid() * 2654435761u);
    for (int attempt = 0; attempt < 200; attempt++) {
        // Bases run from 20000 to 31999, so the last port probed is at most 32008, under Linux's
        // default ephemeral start of 32768.
        int base = 20000 + (int)(rng() % 12000);
        bool ok = true;
        for (int i = 0; i < 10 && ok; i++) {
            // Each probe is closed at the end of its pass, so the ports are free again when the
            // base is returned.
            TestSocket probe(base + i);
            ok = probe.fd != -1;
        }
        if (ok)
            return base;
    }
    // No base found in 200 tries; 0 is never a valid result otherwise.
    return 0;
}

// One of the script's peers; its first line holds the port(s) it bound.
struct Peer {
    // Owned by this struct and closed by Finish.
    FILE *pipe = nullptr;
    int port = 0, port2 = 0;
    // Waits for the script's first line, so the script has announced its port before the test goes
    // on. If no number arrives the ports stay 0, which the tests check. The arguments reach a
    // shell unquoted.
    explicit Peer(const std::string &args)
    {
        std::string cmd = std::string("python3 ") + KEST_SOURCE_DIR "/tests/platform/net_peer.py " + args;
        pipe = popen(cmd.c_str(), "r");
        std::string line = Line();
        sscanf(line.c_str(), "%d %d", &port, &port2);
    }
    // Blocks until the script prints a line, with no time limit; an empty string means the output
    // ended or the line was empty. The buffer leaves room for a datagram in hex: 65507 bytes take
    // 131014 digits.
    std::string Line()
    {
        char buffer[200000];
        if (!pipe || !fgets(buffer, sizeof(buffer), pipe))
            return "";
        std::string s = buffer;
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // pclose waits for the script to exit and returns its wait status, 0 for a normal exit with
    // code 0. Clearing the pointer makes the destructor's later call harmless; a second call
    // returns -1.
    int Finish()
    {
        int rc = pipe ? pclose(pipe) : -1;
        pipe = nullptr;
        return rc;
    }
    ~Peer() { Finish(); }
};

// Takes the port in host order and stores it in network order, as netAddress_t keeps it: 0x1234
// becomes the bytes 12 34. The two middle address bytes stay 0 from the initialiser.
netAddress_t LocalAddress(int port)
{
    netAddress_t adr = {};
    adr.type = ADDR_IP;
    adr.ip[0] = 127;
    adr.ip[3] = 1;
    adr.port = htons((unsigned short)port);
    return adr;
}

// Two lower-case digits per byte, leading zero kept, to match the script's lines: 0x0a gives "0a".
std::string Hex(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

class Sockets : public ::testing::Test {
  protected:
    // The zones are started after the reset and before any test opens a socket. Pinning net_ip to
    // loopback makes the engine compete for the same address and ports that TestSocket binds.
    void SetUp() override
    {
        NET_StopSockets();
        ResetCoreState();
        Com_StartSmallZone();
        Com_StartMainZone();
        Cvar_Assign("net_ip", "127.0.0.1");
    }
    // Some tests open the sockets through NET_ConfigureSockets alone, which
    // leaves the layer unstarted: closing them here keeps the next test's
    // start from finding them open.
    void TearDown() override
    {
        NET_ConfigureSockets(0);
        NET_StopSockets();
    }

    // Starts the layer on a base port; returns what it printed.
    std::string Start(int base)
    {
        // The port has to be in the cvar before the layer starts, since that is where the layer
        // takes it from.
        Cvar_Assign("net_port", va("%i", base));
        PrintCapture::Start();
        NET_StartSockets();
        return PrintCapture::Stop();
    }

    // Opening writes the port it obtained back to the cvar: base + 1 when base was taken. When all
    // ten are taken it still holds base, so the value alone doesn't prove that a socket is open.
    int EnginePort() { return Cvar_IntValue("net_port"); }

    // Waits (bounded) for one datagram.
    int Poll(netAddress_t *from, msg_t *msg, int timeoutMs = 3000)
    {
        int end = NowMs() + timeoutMs;
        // Tries at least once, even with a timeout of 0. A datagram the layer drops doesn't end
        // the wait, so a valid one behind it is still found.
        do {
            if (NET_GetPacket(from, msg))
                return 1;
            usleep(500);
        } while (NowMs() < end);
        return 0;
    }

    // Backs every msg_t in the tests, so received bytes can be checked here directly. The next
    // packet overwrites them.
    unsigned char storage[MAX_MSGLEN];
};

} // namespace

TEST_F(Sockets, OpensTheNextFreePort)
{
    int base = FreeBasePort();
    ASSERT_NE(base, 0);
    // Must stay open until Start has run: it is what makes the engine's first bind fail and move
    // on to base + 1.
    TestSocket taken(base);
    ASSERT_NE(taken.fd, -1);
    std::string printed = Start(base);
    EXPECT_EQ(EnginePort(), base + 1);
    EXPECT_NE(printed.find("Winsock Initialized\n"), std::string::npos);
    EXPECT_NE(printed.find(va("Opening IP socket: 127.0.0.1:%i\n", base)), std::string::npos);
    EXPECT_NE(printed.find(va("WARNING: UDP_OpenSocket: bind: WSAEADDRINUSE\n")), std::string::npos);
    EXPECT_NE(printed.find(va("Opening IP socket: 127.0.0.1:%i\n", base + 1)), std::string::npos);
    EXPECT_NE(printed.find("IP: 127.0.0.1\n"), std::string::npos) << printed;

    // a datagram reaches the engine with its sender
    TestSocket peer;
    peer.SendTo(base + 1, Bytes{ 'h', 'i', '!' });
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    netAddress_t from;
    ASSERT_TRUE(Poll(&from, &msg));
    EXPECT_EQ(msg.cursize, 3);
    // Without a relay the payload starts at offset 0; the SOCKS tests expect 10 here instead.
    EXPECT_EQ(msg.readcount, 0);
    EXPECT_TRUE(NET_CompareAdr(from, LocalAddress(peer.port)));
    EXPECT_EQ(memcmp(storage, "hi!", 3), 0);
}

TEST_F(Sockets, ADatagramArrivesAsAPacketEventWithItsSender)
{
    int base = FreeBasePort();
    ASSERT_NE(base, 0);
    Start(base);
    // Reset before the datagram is sent, so that the first event fetched afterwards should be the
    // packet.
    Sys_ResetEventQueue();
    TestSocket peer;
    // The zero byte inside the payload shows that the length is carried along and the data isn't
    // treated as a C string.
    peer.SendTo(base, Bytes{ 'p', 'i', 'n', 'g', 0, 9 });
    systemEvent_t ev = {};
    // When the time runs out ev still holds the last SYSEV_NONE, and the assertion after the loop
    // fails.
    for (int end = NowMs() + 3000; NowMs() < end; usleep(500)) {
        ev = Sys_FetchEvent();
        if (ev.kind != SYSEV_NONE)
            break;
    }
    ASSERT_EQ(ev.kind, SYSEV_PACKET);
    // The sender's 20-byte address, then the payload.
    ASSERT_EQ(ev.dataLength, (int)sizeof(netAddress_t) + 6);
    netAddress_t from;
    // Copied out because the event's data is a plain byte block with the address packed in front.
    memcpy(&from, ev.data, sizeof(from));
    EXPECT_TRUE(NET_CompareAdr(from, LocalAddress(peer.port)));
    EXPECT_EQ(ntohs(from.port), peer.port);
    EXPECT_EQ(memcmp((unsigned char *)ev.data + sizeof(netAddress_t), "ping\0\x09", 6), 0);
    // Whoever fetches the event owns its data block, so it is freed here, after the last read.
    Z_Free(ev.data);
    EXPECT_EQ(Sys_FetchEvent().kind, SYSEV_NONE);
}

TEST_F(Sockets, AllTenPortsTaken)
{
    int base = FreeBasePort();
    ASSERT_NE(base, 0);
    // Held by pointer because TestSocket closes its descriptor when destroyed: a copy made while
    // the vector grows would close a port that must stay taken.
    std::vector<TestSocket *> taken;
    for (int i = 0; i < 10; i++)
        taken.push_back(new TestSocket(base + i));
    std::string printed = Start(base);
    EXPECT_NE(printed.find("WARNING: Couldn't allocate IP port\n"), std::string::npos) << printed;
    EXPECT_EQ(EnginePort(), base);
    // nothing to send with: silently nothing
    NET_SendPacket(NETSRC_SERVER, 3, "abc", LocalAddress(base));
    for (TestSocket *t : taken)
        delete t;
}

TEST_F(Sockets, OversizeDatagramsAreDropped)
{
    int base = FreeBasePort();
    Start(base);
    TestSocket peer;
    // As large as the message buffer set below, which already counts as oversize; 99 bytes is the
    // most that a 100-byte buffer accepts.
    peer.SendTo(base, Bytes(100, 7));
    peer.SendTo(base, Bytes(99, 8));
    msg_t msg;
    MSG_InitRaw(&msg, storage, 100);
    netAddress_t from;
    PrintCapture::Start();
    ASSERT_TRUE(Poll(&from, &msg));
    std::string printed = PrintCapture::Stop();
    EXPECT_EQ(msg.cursize, 99);
    EXPECT_EQ(storage[0], 8);
    // Compared whole, so exactly one line may be printed, and it names the sender of the dropped
    // datagram.
    EXPECT_EQ(printed, va("Oversize packet from 127.0.0.1:%i\n", peer.port));
}

TEST_F(Sockets, ConnectionlessTextOnTheWire)
{
    Start(FreeBasePort());
    Peer listener("listen");
    ASSERT_NE(listener.port, 0);
    NET_SendConnectionlessText(NETSRC_CLIENT, LocalAddress(listener.port), "getinfo %s", "xxx");
    std::string hex = listener.Line();
    // Four 0xff bytes, then the 11 characters of the formatted text with no terminating zero: 8 +
    // 22 hex digits.
    EXPECT_EQ(hex, "ffffffff" + Hex(Bytes{ 'g', 'e', 't', 'i', 'n', 'f', 'o', ' ', 'x', 'x', 'x' }));
    EXPECT_EQ(listener.Finish(), 0);
}

TEST_F(Sockets, DisablingClosesEverything)
{
    int base = FreeBasePort();
    Start(base);
    // Changing the cvars closes nothing by itself; the restart below puts them into effect.
    Cvar_Assign("net_noudp", "1");
    Cvar_Assign("net_noipx", "1");
    NET_RestartSockets();
    {
        // the port is free again
        TestSocket again(base);
        // Binding can succeed only if the engine has let go of the port.
        EXPECT_NE(again.fd, -1);
    }
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    netAddress_t from;
    EXPECT_FALSE(NET_GetPacket(&from, &msg));
}

TEST_F(Sockets, ResolveAddress)
{
    struct Case {
        const char *text;
        // Malformed dotted text still returns 1, with the broadcast address as its result, so
        // success alone doesn't mean a usable address.
        int ok;
        // Null where resolving fails and the address isn't looked at.
        const char *printed;
    };
    const Case cases[] = {
        { "0102030a.0a0b0c0d0e0f", 0, nullptr }, // IPX: not on this platform
        { "10.20.30.40", 1, "10.20.30.40:0" },
        // the classic short forms: the last part fills the bytes left
        { "10.20.30", 1, "10.20.0.30:0" },
        { "127.1", 1, "127.0.0.1:0" },
        { "10.1.2", 1, "10.1.0.2:0" },
        // malformed dotted addresses are refused later
        { "10.20.30.40.50", 1, "255.255.255.255:0" },
        { "1.2.3.256", 1, "255.255.255.255:0" },
        { "127.1.x", 1, "255.255.255.255:0" },
        { "localhost", 1, "127.0.0.1:0" },
    };
    for (const Case &c : cases) {
        netAddress_t adr;
        // Filled with a nonzero pattern so that a field left unset, such as the port expected to
        // be 0, shows up in the text.
        memset(&adr, 0x11, sizeof(adr));
        EXPECT_EQ(Sys_ResolveAddress(c.text, &adr), c.ok) << c.text;
        if (c.printed) {
            EXPECT_STREQ(NET_AdrToText(adr), c.printed) << c.text;
        }
    }
}

// A short dotted form with a port reaches the peer on 127.0.0.1.
TEST_F(Sockets, AShortDottedAddressReachesItsPeer)
{
    Start(FreeBasePort());
    TestSocket peer;
    ASSERT_NE(peer.fd, -1);
    netAddress_t to;
    ASSERT_TRUE(NET_TextToAdr(va("127.1:%i", peer.port), &to));
    EXPECT_TRUE(NET_CompareAdr(to, LocalAddress(peer.port))) << NET_AdrToText(to);
    NET_SendPacket(NETSRC_CLIENT, 5, "hello", to);
    EXPECT_EQ(peer.Receive(), (Bytes{ 'h', 'e', 'l', 'l', 'o' }));
}

TEST_F(Sockets, LocalNetworkRule)
{
    const unsigned char local[][4] = {
        { 10, 9, 9, 9 }, { 172, 16, 5, 5 }, { 192, 168, 0, 2 }, { 130, 1, 2, 3 }
    };
    // The rule compares against the machine's own addresses, so a fixed set is installed to make
    // the answers independent of the host.
    NET_SetLocalAddresses(local, 4);
    struct Case {
        unsigned char ip[4];
        int local;
    };
    const Case cases[] = {
        { { 10, 1, 2, 3 }, 1 },    { { 11, 1, 2, 3 }, 0 },    { { 172, 20, 0, 1 }, 1 },
        { { 172, 32, 0, 1 }, 0 },  { { 130, 1, 99, 99 }, 1 }, { { 130, 2, 0, 0 }, 0 },
        { { 192, 168, 7, 1 }, 1 }, { { 192, 169, 0, 2 }, 0 }, { { 127, 0, 0, 1 }, 1 },
        { { 127, 0, 0, 2 }, 0 },
    };
    for (const Case &c : cases) {
        netAddress_t adr = {};
        adr.type = ADDR_IP;
        memcpy(adr.ip, c.ip, 4);
        EXPECT_EQ(Sys_AddressIsLocalNet(adr), c.local) << NET_AdrToText(adr);
    }
    // For types other than ADDR_IP the type alone decides; the ip bytes are all zero here.
    netAddress_t other = {};
    other.type = ADDR_LOOPBACK;
    EXPECT_TRUE(Sys_AddressIsLocalNet(other));
    other.type = ADDR_IPX;
    EXPECT_TRUE(Sys_AddressIsLocalNet(other));
    other.type = ADDR_BROADCAST;
    EXPECT_FALSE(Sys_AddressIsLocalNet(other));
    // A count of 0 empties the list. Even a 10.x address is then not local, so a private range
    // counts only when the machine has an address in it.
    NET_SetLocalAddresses(local, 0);
    netAddress_t ten = {};
    ten.type = ADDR_IP;
    ten.ip[0] = 10;
    EXPECT_FALSE(Sys_AddressIsLocalNet(ten));

    PrintCapture::Start();
    // The count limits the list: four addresses are passed, but only the first two are kept and
    // printed.
    NET_SetLocalAddresses(local, 2);
    Sys_PrintLocalAddresses();
    EXPECT_STREQ(PrintCapture::Stop(), "IP: 10.9.9.9\nIP: 172.16.5.5\n");
}

TEST_F(Sockets, ChannelThroughALossyPeer)
{
    int base = FreeBasePort();
    Start(base);
    Netchan_Init(4321);
    Cvar_Assign("showdrop", "1");
    // The script sends what it receives back to the engine's port and expects six messages, the
    // length of the table below.
    Peer proxy(va("proxy %i 6", EnginePort()));
    ASSERT_NE(proxy.port, 0);
    netAddress_t via = LocalAddress(proxy.port);
    static netChannel_t client, server;
    // Both ends live in this process and share one engine socket. Each has the proxy as its remote
    // address, so the client's packets come back looking like the server's peer.
    Netchan_Open(NETSRC_CLIENT, &client, via, 4321);
    Netchan_Open(NETSRC_SERVER, &server, via, 4321);

    Bytes data(30000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 13 + 1);
    // packets the peer passes on for each message, and whether it completes
    const struct {
        // A message takes 24 packets when all get through. The second brings 48, twice as many,
        // yet must complete only once; the fourth is one short, and of the fifth nothing arrives.
        int packets;
        int completes;
    } expected[6] = {
        { 24, 1 }, { 48, 1 }, { 24, 0 }, { 23, 0 }, { 0, 0 }, { 24, 1 },
    };
    std::string printed;
    for (int m = 0; m < 6; m++) {
        // Marks the message, so that the bytes of an earlier one left in storage can't pass the
        // comparison.
        data[0] = (unsigned char)m;
        Netchan_Transmit(&client, (int)data.size(), data.data());
        // A long message leaves in pieces; all of them must be out before the next
        // Netchan_Transmit.
        while (client.unsentFragments)
            Netchan_SendNextFragment(&client);
        int packets = 0, completes = 0;
        msg_t msg;
        netAddress_t from;
        PrintCapture::Start();
        for (int i = 0; i < expected[m].packets; i++) {
            // Set up afresh for each packet, because the last one moved the sizes and a completed
            // message was assembled in the same storage.
            MSG_InitRaw(&msg, storage, sizeof(storage));
            if (!Poll(&from, &msg))
                break;
            packets++;
            EXPECT_TRUE(NET_CompareAdr(from, via));
            if (Netchan_Receive(&server, &msg)) {
                completes++;
                // Four bytes precede the 30000 of data, and readcount 4 leaves the reader on the
                // first data byte.
                ASSERT_EQ(msg.cursize, 30004);
                EXPECT_EQ(msg.readcount, 4);
                EXPECT_EQ(memcmp(storage + 4, data.data(), data.size()), 0) << "message " << m;
            }
        }
        printed += PrintCapture::Stop();
        EXPECT_EQ(packets, expected[m].packets) << "message " << m;
        EXPECT_EQ(completes, expected[m].completes) << "message " << m;
    }
    // Sequences start at 1, so the last message is number 6.
    EXPECT_EQ(server.incomingSequence, 6);
    // Messages 3, 4 and 5 never completed. When 6 arrives after 2, the gap is 6 - (2 + 1) = 3, the
    // same number as in the printed line.
    EXPECT_EQ(server.dropped, 3);
    std::string lead = va("127.0.0.1:%i:", proxy.port);
    EXPECT_NE(printed.find(lead + "Dropped a message fragment\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(lead + "Dropped 3 packets at 6\n"), std::string::npos) << printed;
    EXPECT_EQ(proxy.Finish(), 0);
}

namespace {

struct SocksCase {
    // Passed to the script as its argument and selects the step of the handshake that goes wrong.
    const char *mode;
    const char *user;
    const char *password;
    const char *message; // printed by the layer; null: the relay is used
};

} // namespace

// The name depends only on the number passed in, so no fixture and no open sockets are needed.
TEST(SocketErrors, NamesOfErrors)
{
    const struct {
        int error;
        const char *name;
    } cases[] = {
        { EINTR, "WSAEINTR" },
        { ECONNRESET, "WSAECONNRESET" },
        { ECONNABORTED, "WSWSAECONNABORTEDAEINTR" },
        { EHOSTDOWN, "WSAEHOSTDOWN" },
    };
    for (const auto &c : cases)
        EXPECT_STREQ(NET_ErrorNameFor(c.error), c.name) << c.error;
}

TEST_F(Sockets, SocksServerFailures)
{
    // The failures follow the handshake: greeting, login, then the associate reply. The number
    // printed at the end comes from the server: a reply code of 5, or address type 4, which is
    // IPv6 in SOCKS5, where IPv4 is 1.
    const SocksCase cases[] = {
        { "bad-greeting", "", "", "NET_OpenSocks: bad response\n" },
        { "short", "", "", "NET_OpenSocks: bad response\n" },
        { "denied", "", "", "NET_OpenSocks: request denied\n" },
        { "auth-fail", "player", "secret", "NET_OpenSocks: authentication failed\n" },
        { "bad-auth-version", "player", "secret", "NET_OpenSocks: bad response\n" },
        { "reply-error", "", "", "NET_OpenSocks: request denied: 5\n" },
        { "not-ipv4", "", "", "NET_OpenSocks: relay address is not IPV4: 4\n" },
    };
    for (const SocksCase &c : cases) {
        Peer server(std::string("socks ") + c.mode);
        ASSERT_NE(server.port, 0) << c.mode;
        Cvar_Assign("net_socksEnabled", "1");
        Cvar_Assign("net_socksServer", "127.0.0.1");
        Cvar_Assign("net_socksPort", va("%i", server.port));
        Cvar_Assign("net_socksUsername", c.user);
        Cvar_Assign("net_socksPassword", c.password);
        // Chosen while the previous pass's socket is still open, so that FreeBasePort, which
        // restarts the same sequence, passes over that port.
        int base = FreeBasePort();
        // Closes the previous pass's sockets; the new settings are read when they are opened again
        // below.
        NET_ConfigureSockets(0);
        Cvar_Assign("net_port", va("%i", base));
        PrintCapture::Start();
        NET_ConfigureSockets(1);
        std::string printed = PrintCapture::Stop();
        EXPECT_NE(printed.find("Opening connection to SOCKS server.\n"), std::string::npos) << c.mode;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.mode << ": " << printed;
        // Searching for an empty password would match at position 0 and fail the check, so a byte
        // that the output shouldn't contain stands in for it.
        EXPECT_EQ(printed.find(c.password[0] ? c.password : "\x01"), std::string::npos) << "password printed";
        if (c.user[0]) {
            // The script repeats the credentials it was given, which shows that they were sent
            // even though they weren't printed.
            std::string auth = server.Line();
            EXPECT_EQ(auth, std::string("auth 1 ") + c.user + " " + c.password) << c.mode;
        }
        server.Finish();

        // failing to reach a relay leaves plain UDP working
        TestSocket peer;
        NET_SendPacket(NETSRC_SERVER, 3, "abc", LocalAddress(peer.port));
        EXPECT_EQ(peer.Receive(), (Bytes{ 'a', 'b', 'c' })) << c.mode;
    }
}

TEST_F(Sockets, SocksCredentialsTooLongAreRefused)
{
    Peer server("socks auth-ok");
    // SOCKS5 sends the length of the name in a single byte, so 255 is the longest that fits and
    // 256 is the first to be refused.
    std::string longName(256, 'u');
    Cvar_Assign("net_socksEnabled", "1");
    Cvar_Assign("net_socksServer", "127.0.0.1");
    Cvar_Assign("net_socksPort", va("%i", server.port));
    Cvar_Assign("net_socksUsername", longName.c_str());
    std::string printed = Start(FreeBasePort());
    EXPECT_NE(printed.find("NET_OpenSocks: user name or password longer than 255 bytes\n"), std::string::npos)
        << printed;
    // The engine's connection is closed first, because Finish waits for the script to exit.
    NET_ConfigureSockets(0);
    server.Finish();
}

TEST_F(Sockets, SocksRelayAtTheServersOwnAddress)
{
    Peer server("socks auth-ok");
    ASSERT_NE(server.port, 0);
    Cvar_Assign("net_socksEnabled", "1");
    Cvar_Assign("net_socksServer", "127.0.0.1");
    Cvar_Assign("net_socksPort", va("%i", server.port));
    Cvar_Assign("net_socksUsername", "player");
    Cvar_Assign("net_socksPassword", "pw");
    std::string printed = Start(FreeBasePort());
    EXPECT_EQ(printed.find("NET_OpenSocks:"), std::string::npos) << printed;
    // The script's lines come in the order of the handshake and must be read in that order.
    EXPECT_EQ(server.Line(), "auth 1 player pw");
    // The associate request carries the engine's own UDP port, the one its datagrams will come
    // from.
    EXPECT_EQ(server.Line(), va("associate %i", EnginePort()));

    // sent through the relay with its header in front
    NET_SendPacket(NETSRC_CLIENT, 5, "hello", LocalAddress(0x1234));
    EXPECT_EQ(server.Line(), "relayed 000000017f000001"
                             "1234" +
                                 Hex(Bytes{ 'h', 'e', 'l', 'l', 'o' }));

    // the 7-byte datagram is dropped silently; the reply arrives stripped
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    netAddress_t from;
    PrintCapture::Start();
    ASSERT_TRUE(Poll(&from, &msg));
    EXPECT_STREQ(PrintCapture::Stop(), "");
    // The header stays in the buffer and is skipped by readcount: 10 bytes of header and 5 of
    // "reply" make cursize 15.
    EXPECT_EQ(msg.readcount, 10);
    EXPECT_EQ(msg.cursize, 15);
    EXPECT_EQ(memcmp(storage + 10, "reply", 5), 0);
    // The sender is taken from the relay header, not from the relay's own address.
    EXPECT_TRUE(NET_CompareAdr(from, LocalAddress(0x1234)));

    NET_ConfigureSockets(0);
    EXPECT_EQ(server.Finish(), 0);
}

namespace {

// Debian's dante-server on 127.0.0.1, started by the test.
struct Dante {
    // Stays -1 until the daemon is running, so the destructor knows whether there is a process to
    // stop.
    pid_t pid = -1;
    int port = 0;
    // Empty until the folder exists; the destructor removes it only when it is set.
    std::string dir;
    static bool Installed() { return access("/usr/sbin/danted", X_OK) == 0; }
    // May fail at any step and return false; the destructor then clears up whatever had been made
    // by that point.
    bool Start()
    {
        char tmpl[] = "/tmp/kest-dante-XXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        dir = tmpl;
        {
            // a free TCP port for the relay
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(s, (sockaddr *)&a, sizeof(a));
            socklen_t len = sizeof(a);
            getsockname(s, (sockaddr *)&a, &len);
            port = ntohs(a.sin_port);
            // The socket served only to learn a free number and must be closed so that danted can
            // bind it.
            close(s);
        }
        std::string conf = dir + "/danted.conf";
        FILE *f = fopen(conf.c_str(), "w");
        if (!f)
            return false;
        // No login is asked for, as the test sets no credentials. The first socks rule allows the
        // association and datagrams out, and the second lets the replies back in.
        fprintf(f,
                "logoutput: %s/danted.log\n"
                "internal: 127.0.0.1 port = %d\n"
                "external: 127.0.0.1\n"
                "socksmethod: none\n"
                "clientmethod: none\n"
                "user.privileged: root\n"
                "user.unprivileged: nobody\n"
                "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: udpassociate }\n"
                "socks pass { from: 0.0.0.0/0 to: 127.0.0.0/8 command: udpreply }\n",
                dir.c_str(), port);
        fclose(f);
        std::string pidFile = dir + "/danted.pid";
        // Without -D danted doesn't detach, so the spawned pid remains the daemon that the
        // destructor signals. The list must end with a null.
        const char *argv[] = { "/usr/sbin/danted", "-f",   conf.c_str(), "-N", "1", "-p",
                               pidFile.c_str(),    nullptr };
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, (char **)argv, environ) != 0) {
            pid = -1;
            return false;
        }
        // wait (bounded) until it accepts connections
        for (int i = 0; i < 100; i++) {
            // Each try uses a new socket, since one whose connect failed can't be relied on for
            // another. 100 tries 30 ms apart give about three seconds.
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            int rc = connect(s, (sockaddr *)&a, sizeof(a));
            close(s);
            if (rc == 0)
                return true;
            usleep(30000);
        }
        return false;
    }
    ~Dante()
    {
        if (pid > 0) {
            // Waiting for the exit reaps the child and comes before the folder is removed, as the
            // daemon keeps its log there.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            (void)system(cmd.c_str());
        }
    }
};

} // namespace

TEST_F(Sockets, RelayThroughDante)
{
    if (!Dante::Installed())
        GTEST_SKIP() << "dante-server (/usr/sbin/danted) is not installed";
    Dante dante;
    ASSERT_TRUE(dante.Start()) << "danted did not come up";
    Cvar_Assign("net_socksEnabled", "1");
    Cvar_Assign("net_socksServer", "127.0.0.1");
    Cvar_Assign("net_socksPort", va("%i", dante.port));
    std::string printed = Start(FreeBasePort());
    // Must stop here on a failure: the layer would fall back to plain UDP and "hello" would still
    // arrive, without passing through the relay.
    ASSERT_EQ(printed.find("NET_OpenSocks"), std::string::npos) << printed;

    TestSocket peer;
    NET_SendPacket(NETSRC_CLIENT, 5, "hello", LocalAddress(peer.port));
    int relayPort = 0;
    // The peer sees the relay as the sender, so the answer has to go to this port and not to the
    // engine's.
    EXPECT_EQ(peer.Receive(&relayPort), (Bytes{ 'h', 'e', 'l', 'l', 'o' }));
    ASSERT_NE(relayPort, 0);
    peer.SendTo(relayPort, Bytes{ 'b', 'a', 'c', 'k' });

    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    netAddress_t from;
    ASSERT_TRUE(Poll(&from, &msg));
    EXPECT_TRUE(NET_CompareAdr(from, LocalAddress(peer.port))) << NET_AdrToText(from);
    EXPECT_EQ(msg.readcount, 10);
    // cursize includes the 10-byte header, so the payload's length is the difference.
    EXPECT_EQ(msg.cursize - msg.readcount, 4);
    EXPECT_EQ(memcmp(storage + msg.readcount, "back", 4), 0);

    // A datagram far beyond a few kilobytes goes through whole both ways.
    Bytes big(20000);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (unsigned char)(i * 7 + 3);
    NET_SendPacket(NETSRC_CLIENT, (int)big.size(), big.data(), LocalAddress(peer.port));
    EXPECT_EQ(peer.Receive(), big);
    peer.SendTo(relayPort, big);
    // Rewinds the message, which still holds the sizes of the first reply.
    MSG_InitRaw(&msg, storage, sizeof(storage));
    ASSERT_TRUE(Poll(&from, &msg));
    // Stops the test on a short datagram, so that the comparison below never covers bytes that
    // didn't arrive.
    ASSERT_EQ(msg.cursize - msg.readcount, (int)big.size());
    EXPECT_EQ(memcmp(storage + msg.readcount, big.data(), big.size()), 0);
}
