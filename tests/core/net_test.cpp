// Address texts and comparison, packet routing, loopback queues and the
// connectionless framing.
#include <gtest/gtest.h>
#include "core/common.h"
#include "fixtures/core_reset.h"
#include "include/platform_api.h"
#include "fixtures/print_capture.h"
#include <string>
#include <vector>

namespace {

// Checks the network layer from the outside: address text is parsed, printed and compared, and
// packets are sent through the loopback queues and read back. Before each test, core state is
// reset, then the small zone and the main zone are started. Addresses that are not under test as
// text are built by hand, so those tests do not depend on the parser. A packet sent by one side is
// taken by the other, so a test that sends as NETSRC_SERVER reads with NETSRC_CLIENT.
class Net : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ResetCoreState();
        Com_StartSmallZone();
        Com_StartMainZone();
    }
};

netAddress_t Ip(int a, int b, int c, int d, int port)
{
    netAddress_t adr = {};
    adr.type = ADDR_IP;
    adr.ip[0] = a;
    adr.ip[1] = b;
    adr.ip[2] = c;
    adr.ip[3] = d;
    // The port is kept with its two bytes swapped: 27960 is 0x6D38 and is stored as 0x386D, which
    // a little-endian machine lays out in network byte order.
    adr.port = (unsigned short)(((port & 255) << 8) | ((port >> 8) & 255));
    return adr;
}

netAddress_t Loopback()
{
    netAddress_t adr = {};
    adr.type = ADDR_LOOPBACK;
    return adr;
}

// The result is a copy because the static storage is reused by the next call. An empty vector
// means that no packet was taken. maxsize must not exceed MAX_MSGLEN, the size of the storage.
std::vector<unsigned char> Take(netSource_t side, int maxsize = MAX_MSGLEN)
{
    static unsigned char storage[MAX_MSGLEN];
    msg_t msg;
    MSG_InitRaw(&msg, storage, maxsize);
    netAddress_t from;
    if (!NET_TakeLoopPacket(side, &from, &msg))
        return {};
    EXPECT_EQ(from.type, ADDR_LOOPBACK);
    return std::vector<unsigned char>(storage, storage + msg.cursize);
}

} // namespace

TEST_F(Net, TextToAddress)
{
    struct Case {
        const char *text;
        int ok;
        netAddressType_t type;
        const char *printed; // null: not checked
    };
    // Without a colon the port becomes 27960, while a colon with no digits gives 0, and digits are
    // read up to the first other character. Only the exact lower-case "localhost" without a port
    // becomes a loopback address.
    const Case cases[] = {
        { "localhost", 1, ADDR_LOOPBACK, "loopback" },
        { "localhost:27961", 1, ADDR_IP, "127.0.0.1:27961" }, // goes to the resolver
        { "LOCALHOST", 1, ADDR_IP, "127.0.0.1:27960" },
        { "192.168.0.1", 1, ADDR_IP, "192.168.0.1:27960" },
        { "192.168.0.1:40000", 1, ADDR_IP, "192.168.0.1:40000" },
        { "10.0.0.2:65535", 1, ADDR_IP, "10.0.0.2:65535" },
        { "10.0.0.2:0", 1, ADDR_IP, "10.0.0.2:0" },
        { "10.0.0.2:", 1, ADDR_IP, "10.0.0.2:0" },
        { "10.0.0.2:12ab", 1, ADDR_IP, "10.0.0.2:12" },
        { "255.255.255.255", 0, ADDR_BAD, nullptr },
        { "1.2.3", 1, ADDR_IP, "1.2.0.3:27960" }, // the classic short form
        { "127.1:27961", 1, ADDR_IP, "127.0.0.1:27961" },
        { "1.2.3.400", 0, ADDR_BAD, nullptr },
        { "0102030a.0a0b0c0d0e0f", 0, ADDR_BAD, nullptr }, // no IPX here
    };
    for (const Case &c : cases) {
        netAddress_t adr;
        // The filler exposes any field the parser leaves unwritten; on failure too, the type must
        // be set to ADDR_BAD.
        memset(&adr, 0x5A, sizeof(adr));
        EXPECT_EQ(NET_TextToAdr(c.text, &adr), c.ok) << c.text;
        EXPECT_EQ(adr.type, c.type) << c.text;
        if (c.printed) {
            std::string printed = NET_AdrToText(adr);
            EXPECT_EQ(printed, c.printed) << c.text;
            netAddress_t again;
            // Only IP texts make the round trip, as a loopback address prints as "loopback", not
            // as the "localhost" it was parsed from.
            if (c.type == ADDR_IP) {
                ASSERT_TRUE(NET_TextToAdr(printed.c_str(), &again));
                EXPECT_TRUE(NET_CompareAdr(adr, again)) << c.text;
            }
        }
    }
    // a loopback address is all zero
    netAddress_t adr;
    memset(&adr, 0x5A, sizeof(adr));
    NET_TextToAdr("localhost", &adr);
    netAddress_t zero = Loopback();
    // Comparing raw memory covers the unused address bytes and the port as well, so leftover 0x5A
    // anywhere fails.
    EXPECT_EQ(memcmp(&adr, &zero, sizeof(adr)), 0);
}

TEST_F(Net, AddressTexts)
{
    netAddress_t bot = {};
    bot.type = ADDR_BOT;
    EXPECT_STREQ(NET_AdrToText(bot), "bot");
    netAddress_t ipx = {};
    ipx.type = ADDR_BROADCAST_IPX;
    for (int i = 0; i < 10; i++)
        ipx.ipx[i] = (unsigned char)(0xA0 + i);
    // Swapped back, 0x3412 is 0x1234, which prints as 4660; likewise 0x1027 below is 0x2710, or
    // 10000.
    ipx.port = 0x3412;
    EXPECT_STREQ(NET_AdrToText(ipx), "a0a1a2a3.a4a5a6a7a8a9:4660");
    netAddress_t broadcast = {};
    broadcast.type = ADDR_BROADCAST;
    broadcast.port = 0x1027;
    EXPECT_STREQ(NET_AdrToText(broadcast), "00000000.000000000000:10000");
}

TEST_F(Net, Comparison)
{
    netAddress_t a = Ip(10, 1, 2, 3, 27960), samePortDiff = Ip(10, 1, 2, 3, 27961),
                 other = Ip(10, 1, 2, 4, 27960);
    netAddress_t loopA = Loopback(), loopB = Loopback();
    // For loopback addresses the type alone decides, so a stray address byte and port must not
    // make them differ.
    loopB.ip[0] = 9;
    loopB.port = 77;
    netAddress_t ipxA = {}, ipxB = {};
    ipxA.type = ipxB.type = ADDR_IPX;
    ipxA.ipx[9] = ipxB.ipx[9] = 1;
    ipxB.port = 5;
    netAddress_t bot = {};
    bot.type = ADDR_BOT;

    struct Case {
        netAddress_t x, y;
        int base, full;
        const char *print;
    };
    // The base comparison ignores the port and the full one includes it, hence 1 and 0 for the
    // pairs that differ only there. A non-empty last column merely says that both functions must
    // complain, each under its own name.
    const Case cases[] = {
        { a, a, 1, 1, "" },
        { a, samePortDiff, 1, 0, "" },
        { a, other, 0, 0, "" },
        { a, loopA, 0, 0, "" },
        { loopA, loopB, 1, 1, "" },
        { ipxA, ipxB, 1, 0, "" },
        { bot, bot, 0, 0, "bad address type\n" },
    };
    for (const Case &c : cases) {
        PrintCapture::Start();
        EXPECT_EQ(NET_CompareBaseAdr(c.x, c.y), c.base);
        EXPECT_EQ(NET_CompareAdr(c.x, c.y), c.full);
        std::string printed = PrintCapture::Stop();
        if (c.print[0]) {
            EXPECT_EQ(printed, "NET_CompareBaseAdr: bad address type\nNET_CompareAdr: bad address type\n");
        } else {
            EXPECT_EQ(printed, "");
        }
    }
    EXPECT_TRUE(NET_AddressIsLocal(loopB));
    EXPECT_FALSE(NET_AddressIsLocal(Ip(127, 0, 0, 1, 1)));
}

TEST_F(Net, LoopbackKeepsTheNewestSixteen)
{
    for (int i = 0; i < 17; i++) {
        unsigned char packet[3] = { (unsigned char)i, 1, 2 };
        NET_SendPacket(NETSRC_CLIENT, sizeof(packet), packet, Loopback());
    }
    EXPECT_TRUE(Take(NETSRC_CLIENT).empty()); // the other side's queue
    // Packet 0 was overwritten by the seventeenth send, so reading starts at 1 and ends at 16,
    // oldest first.
    for (int i = 1; i < 17; i++) {
        std::vector<unsigned char> p = Take(NETSRC_SERVER);
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0], i);
    }
    EXPECT_TRUE(Take(NETSRC_SERVER).empty());
}

TEST_F(Net, LoopbackCarriesLongPacketsWholeOrNotAtAll)
{
    static unsigned char big[MAX_MSGLEN];
    for (int i = 0; i < MAX_MSGLEN; i++)
        big[i] = (unsigned char)(i * 7);
    NET_QueueLoopPacket(NETSRC_SERVER, 5000, big);
    NET_QueueLoopPacket(NETSRC_SERVER, 10, big);
    NET_QueueLoopPacket(NETSRC_SERVER, MAX_MSGLEN, big);
    // a buffer too small for the first: it is dropped, the next arrives
    std::vector<unsigned char> p = Take(NETSRC_CLIENT, 1400);
    ASSERT_EQ(p.size(), 10u);
    // The default size equals the packet's length, so an exact fit must still be delivered.
    p = Take(NETSRC_CLIENT);
    ASSERT_EQ(p.size(), (size_t)MAX_MSGLEN);
    EXPECT_EQ(memcmp(p.data(), big, MAX_MSGLEN), 0);
}

TEST_F(Net, BotsAndBadAddressesGetNothing)
{
    netAddress_t bot = {}, bad = {};
    bot.type = ADDR_BOT;
    bad.type = ADDR_BAD;
    NET_SendPacket(NETSRC_SERVER, 3, "abc", bot);
    NET_SendPacket(NETSRC_SERVER, 3, "abc", bad);
    EXPECT_TRUE(Take(NETSRC_CLIENT).empty());
}

TEST_F(Net, ConnectionlessText)
{
    NET_SendConnectionlessText(NETSRC_SERVER, Loopback(), "%s %i", "print", 12345); // 11 characters
    std::vector<unsigned char> p = Take(NETSRC_CLIENT);
    // Four 0xFF bytes and 11 characters make 15; no terminating zero is sent.
    ASSERT_EQ(p.size(), 15u);
    EXPECT_EQ(std::string(p.begin(), p.end()), "\xFF\xFF\xFF\xFFprint 12345");

    // long texts are cut to what the work buffer holds
    std::string longText(40000, 'q');
    NET_SendConnectionlessText(NETSRC_SERVER, Loopback(), "%s", longText.c_str());
    p = Take(NETSRC_CLIENT);
    EXPECT_EQ(p.size(), 4u + 32763u);
}

TEST_F(Net, ConnectionlessDataIsCodedFromByteTwelve)
{
    const char request[] = "connect \"\\challenge\\1234\\qport\\5\\name\\player\"";
    int length = (int)strlen(request);
    NET_SendConnectionlessData(NETSRC_CLIENT, Loopback(), (const unsigned char *)request, length);
    std::vector<unsigned char> p = Take(NETSRC_SERVER);
    ASSERT_GT(p.size(), 14u);
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // last \xFF escape.
    EXPECT_EQ(std::string(p.begin(), p.begin() + 12), "\xFF\xFF\xFF\xFF"
                                                      "connect ");
    // Coding starts after the 4 marker bytes and the 8 of "connect ". The plain size of the rest
    // comes first, high byte first: the request has 45 characters, so the two bytes are 0 and 37.
    EXPECT_EQ(p[12] * 256 + p[13], length - 8);

    static unsigned char storage[MAX_MSGLEN];
    // Decoding happens in place and can lengthen the message, so it needs a full-sized buffer
    // rather than the packet's own.
    memcpy(storage, p.data(), p.size());
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    msg.cursize = (int)p.size();
    Huff_DecompressBlock(&msg, 12);
    // The two size bytes are gone after decoding, leaving the marker and the request: 4 + 45 = 49.
    ASSERT_EQ(msg.cursize, length + 4);
    EXPECT_EQ(memcmp(storage + 4, request, length), 0);

    // input whose coded form could not fit a message is not sent
    static unsigned char huge[MAX_CONNECTIONLESS_DATA + 1];
    NET_SendConnectionlessData(NETSRC_CLIENT, Loopback(), huge, sizeof(huge));
    EXPECT_TRUE(Take(NETSRC_SERVER).empty());
}

TEST_F(Net, ShowpacketsNamesConnectionlessSends)
{
    Netchan_Init(1234);
    Cvar_Assign("showpackets", "1");
    PrintCapture::Start();
    NET_SendConnectionlessText(NETSRC_SERVER, Loopback(), "ping");
    NET_SendPacket(NETSRC_SERVER, 4, "abcd", Loopback());
    // "ping" with its marker is 8 bytes. The plain 4-byte packet has no marker and must add no
    // line.
    EXPECT_STREQ(PrintCapture::Stop(), "send packet    8\n");
    EXPECT_EQ(netchan_yport->intValue, 1234);
    EXPECT_TRUE(netchan_yport->flags & CVF_INIT);
}
