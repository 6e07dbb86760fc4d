// Network channel: whole packets and fragments, reassembly, order and
// loss detection, over the in-process loopback.
#include <gtest/gtest.h>
#include "core/common.h"
#include "fixtures/core_reset.h"
#include "fixtures/print_capture.h"
#include <random>
#include <string>
#include <vector>

namespace {

// Runs the network channel between a client and a server in one process. Netchan_Transmit leaves
// packets in the loopback, Drain takes out those waiting for a side, and Receive hands them to a
// channel and records the read position and message. Where a test needs a gap, a duplicate or a
// bad length, Whole and Fragment build the packet by hand and no sending channel is involved. The
// fixture reopens both channels for each test, so sequence numbers start afresh, but within a test
// they carry on from message to message.
typedef std::vector<unsigned char> Packet;

class Netchan : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ResetCoreState();
        Com_StartSmallZone();
        Com_StartMainZone();
        Netchan_Init(0xBEEF);
        // Clears the whole address first, so the fields not set here are zero.
        memset(&adr, 0, sizeof(adr));
        adr.type = ADDR_LOOPBACK;
        client = new netChannel_t;
        server = new netChannel_t;
        Netchan_Open(NETSRC_CLIENT, client, adr, 0xBEEF);
        Netchan_Open(NETSRC_SERVER, server, adr, 0xBEEF);
    }
    void TearDown() override
    {
        delete client;
        delete server;
    }

    // Packets waiting for a side.
    std::vector<Packet> Drain(netSource_t side)
    {
        std::vector<Packet> out;
        static unsigned char storage[MAX_MSGLEN];
        msg_t msg;
        netAddress_t from;
        for (;;) {
            // The message is set up again for each packet over the same storage, so the bytes must
            // be copied out before the next take overwrites them.
            MSG_InitRaw(&msg, storage, sizeof(storage));
            if (!NET_TakeLoopPacket(side, &from, &msg))
                break;
            out.emplace_back(storage, storage + msg.cursize);
        }
        return out;
    }

    // Feeds one packet to a channel: 1 when a whole message is ready, its
    // bytes behind the read position in *payload.
    int Receive(netChannel_t *chan, const Packet &p, Packet *payload = nullptr, int maxsize = MAX_MSGLEN)
    {
        static unsigned char storage[MAX_MSGLEN];
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes. The copy is unchecked, so a packet must not exceed MAX_MSGLEN.
        if (!p.empty())
            memcpy(storage, p.data(), p.size());
        msg_t msg;
        // The limit is the caller's and not the size of storage, which lets a test claim a small
        // buffer such as 203 bytes.
        MSG_InitRaw(&msg, storage, maxsize);
        msg.cursize = (int)p.size();
        int rc = Netchan_Receive(chan, &msg);
        // Recorded for refused packets too, unlike lastMessage, which keeps the previous message
        // when Receive returns 0.
        lastReadcount = msg.readcount;
        // The payload starts behind the header that the channel has read, while lastMessage starts
        // at the first byte of storage and so includes the sequence number.
        if (rc && payload)
            payload->assign(storage + msg.readcount, storage + msg.cursize);
        if (rc)
            lastMessage.assign(storage, storage + msg.cursize);
        return rc;
    }

    netAddress_t adr;
    netChannel_t *client;
    netChannel_t *server;
    int lastReadcount = 0;
    Packet lastMessage;
};

// Byte i is i * 31 + seed, cut to eight bits, so the pattern repeats every 256 bytes. A fragment
// starts 1300 bytes after the last, which is 20 past a repeat, so swapped neighbours give
// different bytes.
Packet Pattern(int n, int seed = 1)
{
    Packet p(n);
    for (int i = 0; i < n; i++)
        p[i] = (unsigned char)(i * 31 + seed);
    return p;
}

// Reads four bytes, lowest first. A set top bit in the last byte makes the result negative, so
// fragment headers are compared as unsigned. The caller must make sure the four bytes exist.
int Le32(const Packet &p, int at)
{
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | p[at + 3] << 24;
}

// The cast extends the sign: 0xBEEF comes back as -16657. Callers mask with 0xFFFF to compare a
// yport, but compare fragment starts and lengths directly.
int Le16(const Packet &p, int at)
{
    return (short)(p[at] | p[at + 1] << 8);
}

// A fragment as a client would send it.
Packet Fragment(int sequence, int yport, int start, int length, const unsigned char *data,
                int declared = -99999)
{
    unsigned char buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, (int)(sequence | FRAGMENT_BIT));
    MSG_WriteShort(&msg, yport);
    MSG_WriteShort(&msg, start);
    // The default, -99999, lies outside the 16-bit range and means that the true length is
    // declared. Another value makes the header disagree with the bytes that follow.
    MSG_WriteShort(&msg, declared == -99999 ? length : declared);
    MSG_WriteBytes(&msg, data, length);
    return Packet(buffer, buffer + msg.cursize);
}

// Builds an unfragmented packet in the client's layout: four bytes of sequence, two of yport, then
// the data.
Packet Whole(int sequence, int yport, const Packet &data)
{
    unsigned char buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, sequence);
    MSG_WriteShort(&msg, yport);
    MSG_WriteBytes(&msg, data.data(), (int)data.size());
    return Packet(buffer, buffer + msg.cursize);
}

} // namespace

TEST_F(Netchan, PacketLayoutAndFragmentSplits)
{
    struct Case {
        int length;
        std::vector<int> pieces;
    }; // empty pieces: one whole packet
    // A fragment shorter than 1300 bytes ends a message, so an exact multiple needs an empty one
    // at the end: 2600 goes out as 1300, 1300, 0. A message of 1299 still travels whole, one of
    // 1300 does not.
    const Case cases[] = {
        { 0, {} },
        { 1299, {} },
        { 1300, { 1300, 0 } },
        { 2600, { 1300, 1300, 0 } },
        { 2700, { 1300, 1300, 100 } },
    };
    for (const Case &c : cases) {
        Packet data = Pattern(c.length);
        int sequence = client->outgoingSequence;
        Netchan_Transmit(client, c.length, data.data());
        // Netchan_Transmit has already sent the first fragment; each call here sends one more.
        while (client->unsentFragments)
            Netchan_SendNextFragment(client);
        std::vector<Packet> sent = Drain(NETSRC_SERVER);
        // The sequence grows by one per message, however many fragments it took.
        EXPECT_EQ(client->outgoingSequence, sequence + 1) << c.length;
        if (c.pieces.empty()) {
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(sent[0].size(), (size_t)(6 + c.length));
            EXPECT_EQ(Le32(sent[0], 0), sequence);
            EXPECT_EQ(Le16(sent[0], 4) & 0xFFFF, 0xBEEF);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), sent[0].begin() + 6));
        } else {
            ASSERT_EQ(sent.size(), c.pieces.size()) << c.length;
            int start = 0;
            for (size_t i = 0; i < sent.size(); i++) {
                EXPECT_EQ((unsigned)Le32(sent[i], 0), sequence | FRAGMENT_BIT);
                EXPECT_EQ(Le16(sent[i], 4) & 0xFFFF, 0xBEEF);
                EXPECT_EQ(Le16(sent[i], 6), start);
                EXPECT_EQ(Le16(sent[i], 8), c.pieces[i]);
                // Ten header bytes: sequence 4, yport 2, start 2, length 2.
                EXPECT_EQ(sent[i].size(), (size_t)(10 + c.pieces[i]));
                EXPECT_TRUE(std::equal(data.begin() + start, data.begin() + start + c.pieces[i],
                                       sent[i].begin() + 10));
                start += c.pieces[i];
            }
        }
        // and the server side puts the message back together
        Packet payload;
        // Receive returns 1 for the packet that completes the message and 0 before it, so the sum
        // must be exactly 1.
        int complete = 0;
        for (const Packet &p : sent)
            complete += Receive(server, p, &payload);
        EXPECT_EQ(complete, 1) << c.length;
        EXPECT_EQ(payload, data) << c.length;
        EXPECT_EQ(server->incomingSequence, sequence);
        EXPECT_EQ(server->dropped, 0);
    }
}

TEST_F(Netchan, YportIsAnUnsignedSixteenBitNumber)
{
    // Just the low 16 bits are kept, so 0x1BEEF becomes 0xBEEF and -1 becomes 65535.
    Netchan_Open(NETSRC_SERVER, server, adr, 0x1BEEF);
    EXPECT_EQ(server->yport, 0xBEEF);
    Netchan_Open(NETSRC_SERVER, server, adr, -1);
    EXPECT_EQ(server->yport, 0xFFFF);
}

TEST_F(Netchan, ServerPacketsCarryNoYport)
{
    Packet data = Pattern(20);
    Netchan_Transmit(server, 20, data.data());
    std::vector<Packet> sent = Drain(NETSRC_CLIENT);
    ASSERT_EQ(sent.size(), 1u);
    // Four bytes of sequence and 20 of data. The client must therefore begin the payload at 4,
    // where the server would begin it at 6.
    EXPECT_EQ(sent[0].size(), 24u);
    Packet payload;
    ASSERT_EQ(Receive(client, sent[0], &payload), 1);
    EXPECT_EQ(lastReadcount, 4);
    EXPECT_EQ(payload, data);
}

TEST_F(Netchan, ReassembledMessageHasItsSequenceInFront)
{
    Packet data = Pattern(3000, 9);
    Netchan_Transmit(client, 3000, data.data());
    while (client->unsentFragments)
        Netchan_SendNextFragment(client);
    // 3000 bytes make fragments of 1300, 1300 and 400, and the short third one completes the
    // message.
    std::vector<Packet> sent = Drain(NETSRC_SERVER);
    ASSERT_EQ(Receive(server, sent[0]), 0);
    ASSERT_EQ(Receive(server, sent[1]), 0);
    ASSERT_EQ(Receive(server, sent[2]), 1);
    EXPECT_EQ(lastReadcount, 4);
    ASSERT_EQ(lastMessage.size(), 3004u);
    EXPECT_EQ(Le32(lastMessage, 0), 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), lastMessage.begin() + 4));

    // A whole message straight after a reassembled one must count as the next in order, with
    // nothing lost.
    Netchan_Transmit(client, 5, data.data());
    sent = Drain(NETSRC_SERVER);
    ASSERT_EQ(Receive(server, sent[0]), 1);
    EXPECT_EQ(server->dropped, 0);
    EXPECT_EQ(server->incomingSequence, 2);
}

TEST_F(Netchan, OrderAndLossWithPrints)
{
    Cvar_Assign("showdrop", "1");
    Packet data = Pattern(8);
    PrintCapture::Start();
    // The yport 1 differs from the channel's 0xBEEF and the packet is still taken. From 0 the next
    // expected sequence is 1, so 7 means 6 lost; later 10 after 7 means 2 lost.
    EXPECT_EQ(Receive(server, Whole(7, 1, data)), 1);
    EXPECT_EQ(Receive(server, Whole(5, 1, data)), 0);
    EXPECT_EQ(Receive(server, Whole(7, 1, data)), 0); // duplicate
    EXPECT_EQ(Receive(server, Whole(10, 1, data)), 1);
    EXPECT_EQ(server->dropped, 2);
    std::string printed = PrintCapture::Stop();
    EXPECT_EQ(printed, "loopback:Dropped 6 packets at 7\n"
                       "loopback:Out of order packet 5 at 7\n"
                       "loopback:Out of order packet 7 at 7\n"
                       "loopback:Dropped 2 packets at 10\n");
}

TEST_F(Netchan, LostFragmentNeverCompletes)
{
    Cvar_Assign("showdrop", "1");
    Packet data = Pattern(2700);
    PrintCapture::Start();
    EXPECT_EQ(Receive(server, Fragment(3, 1, 0, 1300, data.data())), 0);
    // The channel has 1300 bytes and expects the next fragment to start there, so a start of 2600
    // is refused, and so is its repeat. incomingSequence stays 0 until a message completes, which
    // is why each fragment prints the same loss of 2.
    EXPECT_EQ(Receive(server, Fragment(3, 1, 2600, 100, data.data() + 2600)), 0);
    EXPECT_EQ(Receive(server, Fragment(3, 1, 2600, 100, data.data() + 2600)), 0);
    std::string printed = PrintCapture::Stop();
    EXPECT_EQ(printed, "loopback:Dropped 2 packets at 3\nloopback:Dropped 2 packets at 3\n"
                       "loopback:Dropped a message fragment\n"
                       "loopback:Dropped 2 packets at 3\nloopback:Dropped a message fragment\n");
    EXPECT_EQ(server->incomingSequence, 0);

    // a newer message abandons the unfinished one
    EXPECT_EQ(Receive(server, Fragment(4, 1, 0, 50, data.data())), 1);
    EXPECT_EQ(server->incomingSequence, 4);
}

TEST_F(Netchan, BadFragmentLengths)
{
    Cvar_Assign("showdrop", "1");
    static unsigned char data[MAX_MSGLEN];
    struct Case {
        const char *what;
        Packet packet;
        const char *print;
        int maxsize;
    };
    std::vector<Case> cases;
    cases.push_back(
        { "negative", Fragment(2, 1, 0, 10, data, -5), "loopback:illegal fragment length\n", MAX_MSGLEN });
    cases.push_back({ "past the packet", Fragment(2, 1, 0, 10, data, 11),
                      "loopback:illegal fragment length\n", MAX_MSGLEN });
    // The message needs four bytes for the sequence in front of the 200, so 204 do not fit in 203.
    cases.push_back({ "above maxsize", Fragment(2, 1, 0, 200, data),
                      "loopback:fragmentLength 200 > msg->maxsize\n", 203 });
    for (const Case &c : cases) {
        // A fresh channel has no leftovers from the case before, and sequence 2 is not stale.
        Netchan_Open(NETSRC_SERVER, server, adr, 1);
        PrintCapture::Start();
        EXPECT_EQ(Receive(server, c.packet, nullptr, c.maxsize), 0) << c.what;
        std::string printed = PrintCapture::Stop();
        EXPECT_NE(printed.find(c.print), std::string::npos) << c.what << ": " << printed;
    }

    // a total above the largest message
    Netchan_Open(NETSRC_SERVER, server, adr, 1);
    // The loop sends 25 full fragments, 32500 bytes. One more would reach 33800, above the limit
    // of 32768.
    int start = 0;
    for (; start + FRAGMENT_LENGTH <= MAX_MSGLEN; start += FRAGMENT_LENGTH)
        ASSERT_EQ(Receive(server, Fragment(2, 1, start, FRAGMENT_LENGTH, data)), 0);
    PrintCapture::Start();
    EXPECT_EQ(Receive(server, Fragment(2, 1, start, FRAGMENT_LENGTH, data)), 0);
    EXPECT_NE(std::string(PrintCapture::Stop()).find("illegal fragment length"), std::string::npos);

    // too short for its own header
    Netchan_Open(NETSRC_SERVER, server, adr, 1);
    // The five bytes hold the sequence but half of the yport, so the packet is refused and the
    // sequence does not move.
    EXPECT_EQ(Receive(server, Packet{ 1, 0, 0, 0, 5 }), 0);
    EXPECT_EQ(server->incomingSequence, 0);
}

TEST_F(Netchan, ShowpacketsLines)
{
    Cvar_Assign("showpackets", "1");
    Packet data = Pattern(1400);
    PrintCapture::Start();
    Netchan_Transmit(client, 10, data.data());
    Netchan_Transmit(client, 1400, data.data());
    Netchan_SendNextFragment(client);
    // The loopback keeps the packets until now, so the send lines come before the receive lines.
    // The sizes include the header: 6 + 10, 10 + 1300 and 10 + 100.
    std::vector<Packet> sent = Drain(NETSRC_SERVER);
    for (const Packet &p : sent)
        Receive(server, p);
    std::string printed = PrintCapture::Stop();
    EXPECT_EQ(printed, "client send   16 : s=1 ack=0\n"
                       "client send 1310 : s=2 fragment=0,1300\n"
                       "client send  110 : s=2 fragment=1300,100\n"
                       "server recv   16 : s=1\n"
                       "server recv 1310 : s=2 fragment=0,1300\n"
                       "server recv  110 : s=2 fragment=1300,100\n");
}

TEST_F(Netchan, OversizeTransmitIsADropError)
{
    static unsigned char data[MAX_MSGLEN + 1];
    EXPECT_TRUE(RaisesError([&] { Netchan_Transmit(client, MAX_MSGLEN + 1, data); }));
    EXPECT_STREQ(com_errorText, "Netchan_Transmit: length = 32769");
}

TEST_F(Netchan, ThirtyKilobytesOverLoopback)
{
    Packet data = Pattern(30000, 4);
    Netchan_Transmit(client, 30000, data.data());
    Packet payload;
    int complete = 0, packets = 0;
    // the loopback holds 16 packets: drain as the fragments go out
    for (;;) {
        // Draining comes before the check for unsent fragments, or the last one would stay behind.
        // 30000 bytes are 23 full fragments and one of 100.
        for (const Packet &p : Drain(NETSRC_SERVER)) {
            packets++;
            complete += Receive(server, p, &payload);
        }
        if (!client->unsentFragments)
            break;
        Netchan_SendNextFragment(client);
    }
    EXPECT_EQ(packets, 24);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(payload, data);
}

TEST_F(Netchan, GarbageIsDiscardedSafely)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; round++) {
        int n = rng() % 40;
        Packet p(n);
        for (auto &b : p)
            b = (unsigned char)rng();
        if (n >= 4 && rng() % 2)
            p[3] |= 0x80; // often a fragment
        // Turns the bytes into a sound first fragment in the client's layout, with start 0 and a
        // length matching what follows, so reassembly is reached as well.
        if (n >= 10 && rng() % 2) {
            p[8] = (unsigned char)(n - 10);
            p[9] = 0;
            p[6] = p[7] = 0;
        }
        netChannel_t *chan = rng() % 2 ? server : client;
        // The limit is at least the packet's own size, so cursize does not exceed maxsize on the
        // way in.
        int maxsize = std::max(n, (int)(1 + rng() % MAX_MSGLEN));
        int before = chan->incomingSequence;
        int rc = Receive(chan, p, nullptr, maxsize);
        // Whatever arrives, the channel never goes back in its sequence, and
        // a message it takes fits the buffer it was read into.
        EXPECT_GE(chan->incomingSequence, before) << round;
        if (rc) {
            EXPECT_LE((int)lastMessage.size(), maxsize) << round;
        }
        // Random sequence numbers soon push incomingSequence so high that later packets are mostly
        // stale; reopening lets them through again.
        if (round % 100 == 0) {
            Netchan_Open(NETSRC_SERVER, server, adr, 1);
            Netchan_Open(NETSRC_CLIENT, client, adr, 1);
        }
    }
}
