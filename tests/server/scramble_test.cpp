// The channel scramble against an independent Python model of the rule,
// short and fragmented, in both directions through real channels over the
// in-process loopback.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fixtures/whole_file.h"
#include "server/server.h"

namespace {

// Scrambles byte buffers with the engine and checks them against a Python script, which gets its
// input as a line of hex from a temporary file and answers in hex through a pipe. Seeded patterns
// serve as payloads, so a failing case repeats with the same bytes. One test drives the byte
// routine alone, the next a client record, and the last two pass a message between a pair of
// channels and inspect what the far end holds. They share one global client record, whose
// sequence, challenge and command text must be in place before a scramble takes its key from them.
typedef std::vector<unsigned char> Bytes;

// Empty input becomes "-", so that the space-separated line for the script keeps its four fields;
// Oracle turns the same mark back into no bytes.
std::string Hex(const Bytes &b)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s.empty() ? "-" : s;
}

// Takes two digits at a time, "5a" giving 0x5a. A lone last digit is dropped, and a pair that is
// not hex decodes as 0.
Bytes Unhex(const std::string &s)
{
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back((unsigned char)strtol(s.substr(i, 2).c_str(), nullptr, 16));
    return b;
}

// The oracle's scramble of data from start on.
Bytes Oracle(int key, int start, const std::string &text, const Bytes &data)
{
    // A writable array, because mkstemp replaces the X's in place; the redirect and the unlink
    // below need the resulting name.
    char inPath[] = "/tmp/kest_scrambleXXXXXX";
    int fd = mkstemp(inPath);
    EXPECT_GE(fd, 0);
    // Key and start go in decimal, text and data in hex, so that spaces, percent signs and high
    // bytes in the text cannot split a field.
    std::string line = std::to_string(key) + " " + std::to_string(start) + " " +
                       Hex(Bytes(text.begin(), text.end())) + " " + Hex(data) + "\n";
    EXPECT_EQ(write(fd, line.data(), line.size()), (ssize_t)line.size());
    close(fd);
    std::string cmd =
        std::string("python3 ") + KEST_SOURCE_DIR + "/tests/server/scramble_oracle.py < " + inPath;
    FILE *p = popen(cmd.c_str(), "r");
    // The output is read to its end before pclose waits for the script, which could otherwise
    // block on a full pipe.
    std::string out = ReadToEnd(p);
    EXPECT_EQ(pclose(p), 0);
    unlink(inPath);
    // With its newline left on, "-" would miss the test for the empty mark, and a "\r\n" pair
    // would decode as an extra zero byte.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out == "-")
        return Bytes();
    return Unhex(out);
}

// Steps a linear congruential generator with unsigned wraparound and keeps bits 16 to 23, since
// the low bits of such a generator repeat quickly. Seed 1 gives 0xc6 as its first byte.
Bytes Pattern(int length, unsigned seed)
{
    Bytes b(length);
    for (int i = 0; i < length; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = (unsigned char)(seed >> 16);
    }
    return b;
}

netAddress_t Loopback()
{
    netAddress_t adr = {};
    adr.type = ADDR_LOOPBACK;
    return adr;
}

serverClient_t g_client; // large: keep it out of the stack

class Scramble : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Com_StartSmallZone();
        Com_StartMainZone();
        memset(&g_client, 0, sizeof(g_client));
    }
};

} // namespace

TEST_F(Scramble, RuleMatchesTheModel)
{
    struct Case {
        const char *name;
        int key;
        int start;
        std::string text;
        int length;
    } cases[] = {
        { "empty text keeps the initial key", 0x5a, 0, "", 17 },
        { "plain text, odd start", 0x13, 3, "say hello", 40 },
        { "text shorter than the message wraps", 0xff, 4, "ab", 33 },
        { "percent counts as a dot", 0x77, 4, "a%b%%", 29 },
        { "high bytes count as dots", 0x01, 5, std::string("x\x80y\xff", 4), 31 },
        { "start past the end changes nothing", 0x42, 20, "zz", 10 },
        // Messages of many periods of the walk (two lengths of the text),
        // ending whole or part way through one.
        { "short command over a long message", 0x2c, 13, "cp 1234567", 413 },
        { "empty text over a long message", 0xa1, 12, "", 300 },
        { "odd-length text, several periods and a part", 0x08, 12, "abcde", 101 },
        { "period boundaries meet the message's end", 0x6e, 4, "abcd", 4 + 8 * 9 },
        { "key above one byte", 0x1a5, 7, "q%\x90", 200 },
        { "long text over a longer message", 0x99, 12, std::string(300, 'w') + "%z", 1400 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = Pattern(c.length, (unsigned)c.length * 7u + (unsigned)c.key);
        Bytes mine = data;
        // The size is that of the whole buffer, not the count from start on: the case with start
        // 20 and length 10 must come back untouched.
        Netchan_ScrambleBytes(mine.data(), c.start, (int)mine.size(), c.key, c.text.c_str());
        EXPECT_EQ(Hex(mine), Hex(Oracle(c.key, c.start, c.text, data)));
    }

    // The equivalences the rule states, checked directly.
    Bytes a = Pattern(24, 9), b = a, d = a;
    Netchan_ScrambleBytes(a.data(), 0, 24, 0x33, "k%y");
    Netchan_ScrambleBytes(b.data(), 0, 24, 0x33, "k.y");
    Netchan_ScrambleBytes(d.data(), 0, 24, 0x33, "k\xc3y");
    // '%' and the high byte 0xc3 both count as '.', so the three texts must scramble equal data to
    // equal bytes.
    EXPECT_EQ(Hex(a), Hex(b));
    EXPECT_EQ(Hex(a), Hex(d));
    Bytes e = Pattern(16, 3), f = e;
    Netchan_ScrambleBytes(e.data(), 0, 16, 0x5a, "");
    // With no text to alter the key on the way, each byte is just XORed with 0x5a, and start 0
    // leaves none out.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(e[i], f[i] ^ 0x5a);
}

TEST_F(Scramble, ShortMessagesAndInvolution)
{
    unsigned char data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    data[0] = 1, data[1] = 2, data[2] = 3;
    msg.cursize = 3;
    g_client.channel.outgoingSequence = 99;
    g_client.challenge = 1234;
    // Three bytes end before the scramble's start at byte 4. The key would be (99 ^ 1234) & 0xff =
    // 0xb1, so a byte scrambled by mistake would show.
    SV_ChannelScramble(&g_client, &msg);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 2);
    EXPECT_EQ(data[2], 3);

    unsigned seed = 1;
    for (int round = 0; round < 200; round++) {
        seed = seed * 69069u + 1u;
        // Lengths run from 4 to 3003. The first round has seed 69070, which gives 74 bytes of
        // message and 30 of text.
        int length = 4 + (int)(seed % 3000);
        Bytes original = Pattern(length, seed);
        memcpy(data, original.data(), length);
        msg.cursize = length;
        g_client.channel.outgoingSequence = (int)(seed >> 3);
        g_client.challenge = (int)(seed * 31u);
        Bytes text = Pattern((int)(seed % 40), seed ^ 0x55);
        // A zero inside the text would end the string early, so it becomes a 'q'.
        for (unsigned char &c : text)
            if (!c)
                c = 'q';
        if (!text.empty())
            memcpy(g_client.lastClientCommandText, text.data(), text.size());
        // Ends the text here, or the tail of a longer one from an earlier round would still count.
        g_client.lastClientCommandText[text.size()] = 0;
        SV_ChannelScramble(&g_client, &msg);
        ASSERT_EQ(memcmp(data, original.data(), 4), 0) << "the first four bytes stay";
        // Sequence, challenge and text are unchanged since the first call, so the same key bytes
        // are XORed in again and cancel out.
        SV_ChannelScramble(&g_client, &msg);
        ASSERT_EQ(memcmp(data, original.data(), length), 0) << "round " << round;
    }
}

// Server to client: what arrives on the client's channel equals the model's
// scramble of the message with its end op, for a short message and for one
// the channel sends in fragments.
TEST_F(Scramble, OutgoingThroughTheChannel)
{
    for (int length : { 40, 3100 }) {
        SCOPED_TRACE(length);
        memset(&g_client, 0, sizeof(g_client));
        Netchan_Open(NETSRC_SERVER, &g_client.channel, Loopback(), 0);
        g_client.channel.outgoingSequence = 0x1234;
        g_client.challenge = 0x5678abcd;
        Ys_strncpyz(g_client.lastClientCommandText, "say hello %s \xff!",
                    sizeof(g_client.lastClientCommandText));

        static unsigned char data[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        Bytes body = Pattern(length, 77);
        for (unsigned char c : body)
            MSG_WriteByte(&msg, c);
        Bytes plain(data, data + msg.cursize);
        {
            // the same message with its end op, as the send completes it
            static unsigned char copy[MAX_MSGLEN];
            // The copy carries on from the writer's state after the body, but its data pointer
            // still names the original buffer. It is redirected before the write, so that msg
            // itself goes to the send without an end op.
            msg_t m2 = msg;
            memcpy(copy, data, msg.cursize);
            m2.data = copy;
            MSG_WriteByte(&m2, SVC_END);
            plain.assign(copy, copy + m2.cursize);
        }
        // The key is the low byte of sequence ^ challenge, 0x34 ^ 0xcd = 0xf9, and the scramble
        // starts at byte 4.
        Bytes expected = Oracle((0x1234 ^ 0x5678abcd) & 0xff, 4, "say hello %s \xff!", plain);

        SV_ChannelSend(&g_client, &msg);
        while (g_client.channel.unsentFragments)
            SV_ChannelSendNextFragment(&g_client);

        netChannel_t clientSide;
        memset(&clientSide, 0, sizeof(clientSide));
        Netchan_Open(NETSRC_CLIENT, &clientSide, Loopback(), 0);
        // One below the sender's 0x1234, so that the arriving message is the direct successor of
        // the last one seen.
        clientSide.incomingSequence = 0x1233;
        static unsigned char in[MAX_MSGLEN];
        msg_t rx;
        int complete = 0, packets = 0;
        netAddress_t from;
        for (;;) {
            MSG_InitRaw(&rx, in, sizeof(in));
            if (!NET_TakeLoopPacket(NETSRC_CLIENT, &from, &rx))
                break;
            packets++;
            // Stays false while fragments are still outstanding, so the loop goes on taking
            // packets until the message is whole.
            if (Netchan_Receive(&clientSide, &rx)) {
                complete = 1;
                break;
            }
        }
        ASSERT_TRUE(complete);
        // Two full fragments and a part make three packets. The division also expects one packet
        // more when the payload is an exact multiple of the fragment length.
        EXPECT_EQ(packets, length > FRAGMENT_LENGTH ? (int)plain.size() / FRAGMENT_LENGTH + 1 : 1);
        // The read position stands past the channel's header, so only the payload is compared.
        Bytes got(in + rx.readcount, in + rx.cursize);
        EXPECT_EQ(Hex(got), Hex(expected));
    }
}

// Client to server: a message scrambled by the model from payload byte 12
// on (the client's rule) comes out of the server's receive as written.
TEST_F(Scramble, IncomingThroughTheChannel)
{
    for (int extra : { 30, 2600 }) {
        SCOPED_TRACE(extra);
        memset(&g_client, 0, sizeof(g_client));
        Netchan_Open(NETSRC_SERVER, &g_client.channel, Loopback(), 0);
        g_client.challenge = 0x0badf00d;
        const int serverId = 0x31337, messageAck = 0x205, reliableAck = 258;
        // The acknowledged command's text feeds the scramble. Its slot is the number's low eight
        // bits, 258 & 255 = 2.
        Ys_strncpyz(g_client.serverCommands[reliableAck & 255], "cs 5 \"a%b\"", MAX_STRING_CHARS);

        static unsigned char data[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        MSG_WriteLong(&msg, serverId);
        MSG_WriteLong(&msg, messageAck);
        MSG_WriteLong(&msg, reliableAck);
        Bytes body = Pattern(extra, 5);
        for (unsigned char c : body)
            MSG_WriteByte(&msg, c);
        MSG_WriteByte(&msg, CLC_END);
        Bytes plain(data, data + msg.cursize);
        // The key is the low byte of challenge ^ serverId ^ messageAck: 0x0d ^ 0x37 ^ 0x05 = 0x3f.
        Bytes sent = Oracle((0x0badf00d ^ serverId ^ messageAck) & 0xff, 12, "cs 5 \"a%b\"", plain);

        netChannel_t clientSide;
        memset(&clientSide, 0, sizeof(clientSide));
        Netchan_Open(NETSRC_CLIENT, &clientSide, Loopback(), 0);
        // The bytes are already scrambled by the model, so they go out through the plain channel
        // calls.
        Netchan_Transmit(&clientSide, (int)sent.size(), sent.data());
        while (clientSide.unsentFragments)
            Netchan_SendNextFragment(&clientSide);

        static unsigned char in[MAX_MSGLEN];
        msg_t rx;
        int complete = 0;
        netAddress_t from;
        // The bound of 40 packets ends the loop even if the message never completes; the assertion
        // below then fails.
        for (int i = 0; i < 40 && !complete; i++) {
            MSG_InitRaw(&rx, in, sizeof(in));
            if (!NET_TakeLoopPacket(NETSRC_SERVER, &from, &rx))
                break;
            complete = SV_ChannelReceive(&g_client, &rx);
        }
        ASSERT_TRUE(complete);
        Bytes got(in + rx.readcount, in + rx.cursize);
        EXPECT_EQ(Hex(got), Hex(plain));
        // the peek left the read position for the parser
        MSG_SetHuffmanMode(&rx);
        EXPECT_EQ(MSG_ReadLong(&rx), serverId);
        EXPECT_EQ(MSG_ReadLong(&rx), messageAck);
        EXPECT_EQ(MSG_ReadLong(&rx), reliableAck);
    }
}
