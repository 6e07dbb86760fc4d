// Message bit-stream: both modes, typed values, strings, bounds.
#include <gtest/gtest.h>
#include "core/common.h"
#include "fixtures/print_capture.h"
#include <random>
#include <string>
#include <vector>

// A write is refused once fewer than four bytes are free, however small it is. With 16 bytes, the
// 13th byte goes in at cursize 12 (four free) and the 14th is refused at cursize 13 (three free).
TEST(Msg, RawWritesStopFourBytesBeforeTheEnd)
{
    unsigned char storage[16];
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    for (int i = 0; i < 13; i++)
        MSG_WriteByte(&msg, i);
    EXPECT_EQ(msg.cursize, 13);
    EXPECT_FALSE(msg.overflowed);
    MSG_WriteByte(&msg, 99);
    EXPECT_TRUE(msg.overflowed);
    EXPECT_EQ(msg.cursize, 13);
    EXPECT_EQ(msg.bit, 13 * 8);
    // bitsWritten counts the refused byte as well, while bit and cursize stay where the last
    // accepted write left them.
    EXPECT_EQ(msg.bitsWritten, 14 * 8);
}

// The code for byte 0 is a 0 bit and then a 1 bit. Bits fill a byte from the lowest up, so the two
// give 0x02.
TEST(Msg, HuffmanByteZeroIsTwoBits)
{
    unsigned char storage[16] = {};
    msg_t msg;
    MSG_Init(&msg, storage, sizeof(storage));
    MSG_WriteBits(&msg, 0, 8);
    EXPECT_EQ(storage[0], 0x02);
    // A coded message's cursize is (bit >> 3) + 1: two bits in use already count as one byte.
    EXPECT_EQ(msg.cursize, 1);
    EXPECT_EQ(msg.bit, 2);
}

// The sign of the width decides how a value comes back. The same three one bits read as -1 with
// width -3 and as 7 with width 3. The 3-bit part is left out in raw mode, where such a width is an
// error.
TEST(Msg, SignedAndUnsignedWidths)
{
    for (int raw = 0; raw < 2; raw++) {
        unsigned char storage[64] = {};
        msg_t msg;
        if (raw)
            MSG_InitRaw(&msg, storage, sizeof(storage));
        else
            MSG_Init(&msg, storage, sizeof(storage));
        if (!raw) {
            MSG_WriteBits(&msg, -1, -3);
            MSG_WriteBits(&msg, -1, -3);
        }
        MSG_WriteBits(&msg, 0x12345678, 32);
        int bitAfterLong = msg.bit;
        MSG_StartReading(&msg);
        // MSG_StartReading prepares a coded read, so the raw round has to put its mode back before
        // it reads.
        msg.rawMode = raw;
        if (!raw) {
            EXPECT_EQ(MSG_ReadBits(&msg, -3), -1);
            EXPECT_EQ(MSG_ReadBits(&msg, 3), 7);
        } else {
            EXPECT_EQ(bitAfterLong, 32);
        }
        EXPECT_EQ(MSG_ReadBits(&msg, 32), 0x12345678);
    }

    // raw 16-bit reads come back sign-extended whatever the request
    unsigned char ff[4] = { 0xFF, 0xFF, 0, 0 };
    msg_t msg;
    MSG_InitRaw(&msg, ff, sizeof(ff));
    // The bytes were placed without a writer, so the message length is set by hand.
    msg.cursize = 4;
    EXPECT_EQ(MSG_ReadBits(&msg, 16), -1);
}

// In raw mode an 8-bit read is sign-extended only for a negative width, while a 16-bit read is
// sign-extended for either sign. The lower byte comes first: FE FF is 0xFFFE, which is -2.
TEST(Msg, RawReadsOfASignedRequestAreSignExtended)
{
    // bytes, width (negative: signed), value
    const struct {
        unsigned char bytes[4];
        int bits;
        int value;
    } cases[] = {
        { { 0xFF }, -8, -1 },
        { { 0x80 }, -8, -128 },
        { { 0x7F }, -8, 127 },
        { { 0xFF }, 8, 255 },
        { { 0xFE, 0xFF }, 16, -2 },
        { { 0xFE, 0xFF }, -16, -2 },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, 32, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        unsigned char storage[4];
        memcpy(storage, c.bytes, 4);
        msg_t msg;
        MSG_InitRaw(&msg, storage, sizeof(storage));
        msg.cursize = 4;
        EXPECT_EQ(MSG_ReadBits(&msg, c.bits), c.value);
    }
}

// The widths tried are 0 and 33, the neighbours of the range 1 to 32 that the random tests write.
TEST(Msg, BadWidthsAreDropErrors)
{
    unsigned char storage[64];
    static msg_t msg;
    MSG_Init(&msg, storage, sizeof(storage));
    EXPECT_TRUE(RaisesError([&] { MSG_WriteBits(&msg, 1, 0); }));
    EXPECT_STREQ(com_errorText, "MSG_WriteBits: bad bits 0");
    EXPECT_TRUE(RaisesError([&] { MSG_WriteBits(&msg, 1, 33); }));
    EXPECT_STREQ(com_errorText, "MSG_WriteBits: bad bits 33");
}

// Widths of 12 and 3 are fine in a coded message, which can carry single bits; raw mode raises a
// drop error for them in both directions.
TEST(Msg, RawModeTakesOnlyWholeBytes)
{
    unsigned char storage[64];
    static msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    EXPECT_TRUE(RaisesError([&] { MSG_WriteBits(&msg, 1, 12); }));
    EXPECT_STREQ(com_errorText, "can't read 12 bits\n");
    EXPECT_TRUE(RaisesError([&] { MSG_ReadBits(&msg, 3); }));
    EXPECT_STREQ(com_errorText, "can't read 3 bits\n");
}

// Example: with maxsize 4 the first long passes the four-byte rule at cursize 0, yet needs 44 bits
// where 32 exist. The writer therefore has to check the coded length too.
TEST(Msg, HuffmanWritesNeverPassTheBuffer)
{
    // 0xF7 has the longest static code: four of them are 44 bits, so the
    // 4-byte rule alone would let a write run past maxsize.
    for (int maxsize = 4; maxsize <= 40; maxsize++) {
        // Eight guard bytes of 0xAA follow the part the message is told about; a write beyond
        // maxsize would change them.
        std::vector<unsigned char> storage(maxsize + 8, 0xAA);
        msg_t msg;
        MSG_Init(&msg, storage.data(), maxsize);
        // The bound of 64 only ends the loop if overflow is never flagged: 64 longs of 44 bits are
        // 352 bytes, far more than the largest buffer of 40.
        for (int i = 0; i < 64 && !msg.overflowed; i++)
            MSG_WriteLong(&msg, (int)0xF7F7F7F7);
        EXPECT_TRUE(msg.overflowed);
        EXPECT_LE(msg.cursize, maxsize);
        EXPECT_LE(msg.bit, maxsize * 8);
        for (int i = maxsize; i < maxsize + 8; i++)
            EXPECT_EQ(storage[i], 0xAA) << "maxsize " << maxsize << " byte " << i;
    }
}

// The message is empty, so the first read already moves readcount past cursize and the typed
// readers answer -1. The others follow from that: an angle is -1 scaled by 360/65536, a byte copy
// stores 0xFF, and a string ends at once.
TEST(Msg, ReadingPastTheEnd)
{
    unsigned char storage[8] = {};
    msg_t msg;
    MSG_Init(&msg, storage, sizeof(storage));
    MSG_StartReading(&msg);
    EXPECT_EQ(MSG_ReadByte(&msg), -1);
    EXPECT_EQ(MSG_ReadChar(&msg), -1);
    EXPECT_EQ(MSG_ReadShort(&msg), -1);
    EXPECT_EQ(MSG_ReadLong(&msg), -1);
    EXPECT_EQ(MSG_ReadFloat(&msg), -1.0f);
    EXPECT_FLOAT_EQ(MSG_ReadShortAngle(&msg), -360.0f / 65536);
    unsigned char bytes[3];
    MSG_ReadBytes(&msg, bytes, 3);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_STREQ(MSG_ReadString(&msg), "");

    // raw reads far past the buffer answer zero instead of reading outside
    msg_t raw;
    MSG_InitRaw(&raw, storage, sizeof(storage));
    raw.cursize = 8;
    raw.readcount = 1000;
    // MSG_ReadBits has no end-of-message answer of its own and returns the zero bits it found;
    // MSG_ReadLong adds the check of readcount against cursize and turns the same situation into
    // -1.
    EXPECT_EQ(MSG_ReadBits(&raw, 32), 0);
    EXPECT_EQ(MSG_ReadLong(&raw), -1);
}

// These eleven bits form a single code. It differs from the code of byte 0, which is a 0 and then
// a 1, but its symbol cut to eight bits also reads as 0. The cursor must move by the whole code,
// so the test checks bit as well as the value.
TEST(Msg, EscapeCodeReadsWithinItsWidth)
{
    MSG_InitHuffmanTrees();
    unsigned char storage[8] = {};
    int pos = 0;
    for (char c : std::string("00000000100"))
        Huff_PutBitAt(c - '0', storage, &pos);
    msg_t msg;
    MSG_Init(&msg, storage, sizeof(storage));
    msg.cursize = 8;
    EXPECT_EQ(MSG_ReadBits(&msg, 8), 0);
    EXPECT_EQ(msg.bit, 11);
}

TEST(Msg, Strings)
{
    static unsigned char storage[4 * MAX_STRING_CHARS];
    msg_t msg;
    std::string s1022(1022, 'x'), s1023(1023, 'x');

    // The longest string written is the longest a reader takes whole, its
    // terminator included: what follows it reads back as it was sent.
    MSG_InitRaw(&msg, storage, sizeof(storage));
    // A string of 1022 characters takes 1023 bytes with its terminator, which is all that one
    // MSG_ReadString consumes. One character more and the terminator would stay behind, to be
    // taken for the start of the next value.
    MSG_WriteString(&msg, s1022.c_str());
    EXPECT_EQ(msg.cursize, 1023);
    MSG_WriteByte(&msg, 7);
    MSG_StartReadingRaw(&msg);
    EXPECT_EQ(MSG_ReadString(&msg), s1022);
    EXPECT_EQ(MSG_ReadByte(&msg), 7);

    MSG_InitRaw(&msg, storage, sizeof(storage));
    PrintCapture::Start();
    // A string that is too long is not cut: the writer prints a message and sends an empty string,
    // a single zero byte, so the reader still finds a string at this place.
    MSG_WriteString(&msg, s1023.c_str());
    EXPECT_EQ(std::string(PrintCapture::Stop()), "MSG_WriteString: MAX_STRING_CHARS");
    EXPECT_EQ(msg.cursize, 1);
    EXPECT_EQ(storage[0], 0);

    MSG_InitRaw(&msg, storage, sizeof(storage));
    // A null pointer is written as an empty string, so only the terminator goes out.
    MSG_WriteString(&msg, nullptr);
    EXPECT_EQ(msg.cursize, 1);

    // writers replace bytes above 127; the short reader maps '%' and high
    // bytes, the long reader and the line reader only '%'
    MSG_Init(&msg, storage, sizeof(storage));
    MSG_WriteString(&msg, "50% \xE9t\xE9");
    // MSG_WriteBytes passes bytes through unchanged, which gets the high byte 0xC3 to the readers;
    // MSG_WriteString would have replaced it. The length of 5 includes the terminator.
    MSG_WriteBytes(&msg, "a%\xC3z", 5);
    MSG_WriteBytes(&msg, "b%\xC3z", 5);
    // The 18 bytes are 17 characters and a terminator. The first line read ends at the newline,
    // the second at the zero.
    MSG_WriteBytes(&msg, "line one\nline two", 18);
    MSG_StartReading(&msg);
    EXPECT_STREQ(MSG_ReadString(&msg), "50. .t.");
    EXPECT_STREQ(MSG_ReadString(&msg), "a..z");
    EXPECT_STREQ(MSG_ReadLongString(&msg), "b.\xC3z");
    EXPECT_STREQ(MSG_ReadTextLine(&msg), "line one");
    EXPECT_STREQ(MSG_ReadTextLine(&msg), "line two");

    // a longer string stops after 1023 characters; the rest stays unread
    std::string s1500(1500, 'y');
    MSG_InitRaw(&msg, storage, sizeof(storage));
    MSG_WriteBytes(&msg, s1500.c_str(), 1501);
    MSG_StartReadingRaw(&msg);
    // The split is 1023 + 477 = 1500: the second read goes on at the first unread character and
    // ends at the terminator.
    EXPECT_EQ(strlen(MSG_ReadString(&msg)), 1023u);
    EXPECT_EQ(strlen(MSG_ReadString(&msg)), 477u);

    // the long form writes up to 8190 characters, which read back whole
    static unsigned char big[3 * BIG_INFO_STRING];
    std::string s8190(8190, 'z'), s8191(8191, 'z');
    MSG_InitRaw(&msg, big, sizeof(big));
    MSG_WriteLongString(&msg, s8190.c_str());
    EXPECT_EQ(msg.cursize, 8191);
    PrintCapture::Start();
    // As with the short form, an over-long text goes out as one zero byte. That is why the second
    // long read below is empty and the byte 7 after it still lines up.
    MSG_WriteLongString(&msg, s8191.c_str());
    EXPECT_EQ(std::string(PrintCapture::Stop()), "MSG_WriteString: BIG_INFO_STRING");
    MSG_WriteByte(&msg, 7);
    MSG_StartReadingRaw(&msg);
    EXPECT_EQ(MSG_ReadLongString(&msg), s8190);
    EXPECT_STREQ(MSG_ReadLongString(&msg), "");
    EXPECT_EQ(MSG_ReadByte(&msg), 7);
}

// A byte angle is 256 steps to the turn, so 90 degrees is 64. A short angle is 65536 steps: -90 is
// -16384, stored as 49152. 359.99 truncates to 65534, which reads back as the signed short -2, an
// angle just below zero instead of just below 360.
TEST(Msg, Angles)
{
    unsigned char storage[32];
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    MSG_WriteAngle(&msg, 90.0f);
    MSG_WriteAngle(&msg, -1.0f); // truncates towards zero: 0
    MSG_WriteShortAngle(&msg, -90.0f);
    MSG_WriteShortAngle(&msg, 359.99f);
    EXPECT_EQ(storage[0], 64);
    EXPECT_EQ(storage[1], 0);
    EXPECT_EQ(storage[2] | storage[3] << 8, 49152);
    MSG_StartReadingRaw(&msg);
    // The two byte angles are stepped over to reach the short ones.
    MSG_ReadByte(&msg);
    MSG_ReadByte(&msg);
    EXPECT_FLOAT_EQ(MSG_ReadShortAngle(&msg), -90.0f);
    EXPECT_NEAR(MSG_ReadShortAngle(&msg), -2 * 360.0f / 65536, 1e-6f);
}

namespace {

// One value of a random sequence. The width matters to kinds 0 and 1 only, value to kinds 0 to 4,
// f to kind 5 and text to kind 6.
struct Op {
    int kind; // 0 bits, 1 signed bits, 2 byte, 3 short, 4 long, 5 float, 6 string
    int bits;
    int value;
    float f;
    std::string text;
};

} // namespace

// The list of operations is the reference: it is written once, then read back in the same order,
// and each value must come back as its kind would cut or extend it. The change from raw to coded
// has to fall after the same operation on both sides, or the reader would take coded bits for
// whole bytes.
TEST(Msg, RandomTypedSequencesRoundTripInBothModes)
{
    std::mt19937 rng(42);
    static unsigned char storage[MAX_MSGLEN];
    for (int round = 0; round < 200; round++) {
        // a raw header of whole bytes, then coded payload, as channel
        // messages are read
        std::vector<Op> header, body;
        int headerCount = rng() % 4;
        for (int i = 0; i < headerCount; i++) {
            Op op{};
            // The header uses kinds 2 to 4 only (byte, short, long), all of whole-byte width.
            op.kind = 2 + rng() % 3;
            op.value = (int)rng();
            header.push_back(op);
        }
        int count = 1 + rng() % 60;
        for (int i = 0; i < count; i++) {
            Op op{};
            op.kind = rng() % 7;
            // Signed widths stop at 31, while unsigned ones go up to 32.
            op.bits = 1 + rng() % (op.kind == 1 ? 31 : 32);
            op.value = (int)rng();
            op.f = (float)(int)rng() / 1000.0f;
            int len = rng() % 40;
            for (int c = 0; c < len; c++)
                op.text += (char)(' ' + rng() % 90);
            // MSG_ReadString turns '%' into '.', so the text is changed beforehand to survive the
            // trip unaltered. The other characters run from space to 'y', all below 128, and need
            // no such care.
            for (auto &ch : op.text)
                if (ch == '%')
                    ch = '.';
            body.push_back(op);
        }
        msg_t msg;
        MSG_InitRaw(&msg, storage, sizeof(storage));
        for (const Op &op : header) {
            if (op.kind == 2)
                MSG_WriteByte(&msg, op.value);
            if (op.kind == 3)
                MSG_WriteShort(&msg, op.value);
            if (op.kind == 4)
                MSG_WriteLong(&msg, op.value);
        }
        // Switching the mode keeps the position: the coded payload starts at the bit where the raw
        // header ended.
        MSG_SetHuffmanMode(&msg);
        for (const Op &op : body) {
            switch (op.kind) {
            case 0:
                MSG_WriteBits(&msg, op.value, op.bits);
                break;
            case 1:
                MSG_WriteBits(&msg, op.value, -op.bits);
                break;
            case 2:
                MSG_WriteByte(&msg, op.value);
                break;
            case 3:
                MSG_WriteShort(&msg, op.value);
                break;
            case 4:
                MSG_WriteLong(&msg, op.value);
                break;
            case 5:
                MSG_WriteFloat(&msg, op.f);
                break;
            case 6:
                MSG_WriteString(&msg, op.text.c_str());
                break;
            }
        }
        ASSERT_FALSE(msg.overflowed);

        MSG_StartReadingRaw(&msg);
        for (const Op &op : header) {
            if (op.kind == 2) {
                EXPECT_EQ(MSG_ReadByte(&msg), op.value & 255);
            } else if (op.kind == 3) {
                EXPECT_EQ(MSG_ReadShort(&msg), (short)op.value);
            } else {
                EXPECT_EQ(MSG_ReadLong(&msg), op.value);
            }
        }
        MSG_SetHuffmanMode(&msg);
        for (const Op &op : body) {
            // Width 32 is a case of its own because shifting a 32-bit value by 32 is undefined.
            unsigned mask = op.bits == 32 ? ~0u : (1u << op.bits) - 1;
            switch (op.kind) {
            case 0:
                EXPECT_EQ((unsigned)MSG_ReadBits(&msg, op.bits), (unsigned)op.value & mask);
                break;
            case 1: {
                // The expected value is sign-extended by hand. For width 3 and value 5 (binary
                // 101) the top bit is set, so the bits above the mask are filled in and the result
                // is -3.
                int expected = (int)((unsigned)op.value & mask);
                if (expected & (1 << (op.bits - 1)))
                    expected |= (int)~mask;
                EXPECT_EQ(MSG_ReadBits(&msg, -op.bits), expected);
                break;
            }
            case 2:
                EXPECT_EQ(MSG_ReadByte(&msg), op.value & 255);
                break;
            case 3:
                EXPECT_EQ(MSG_ReadShort(&msg), (short)op.value);
                break;
            case 4:
                EXPECT_EQ(MSG_ReadLong(&msg), op.value);
                break;
            case 5:
                // Exact equality is meant: the float has to come back bit for bit, without any
                // rounding.
                EXPECT_EQ(MSG_ReadFloat(&msg), op.f);
                break;
            case 6:
                EXPECT_EQ(std::string(MSG_ReadString(&msg)), op.text);
                break;
            }
        }
        EXPECT_LE(msg.readcount, msg.cursize);
        EXPECT_EQ(MSG_ReadByte(&msg) == -1 || msg.readcount <= msg.cursize, true);
    }
}

// Random bytes are decoded with random reads, up to 80 of them on at most 64 bytes, so many rounds
// run on well past the end of the message.
TEST(Msg, GarbageReadsStayInBounds)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 500; round++) {
        int size = 1 + rng() % 64;
        std::vector<unsigned char> storage(size);
        for (auto &b : storage)
            b = (unsigned char)rng();
        const std::vector<unsigned char> original = storage;
        msg_t msg;
        MSG_Init(&msg, storage.data(), size);
        // The message may be shorter than its buffer, down to empty, so the end of the message and
        // the end of the storage are met separately.
        msg.cursize = rng() % (size + 1);
        if (rng() & 1)
            MSG_StartReadingRaw(&msg);
        for (int i = 0; i < 80; i++) {
            switch (rng() % 5) {
            case 0:
                MSG_ReadByte(&msg);
                break;
            case 1:
                MSG_ReadShort(&msg);
                break;
            case 2:
                MSG_ReadLong(&msg);
                break;
            case 3:
                MSG_ReadString(&msg);
                break;
            case 4:
                // Random widths are for coded reads only; in raw mode a width such as 3 would
                // raise a drop error and leave the test.
                if (!msg.rawMode)
                    MSG_ReadBits(&msg, 1 + rng() % 32);
                break;
            }
        }
        // Reading writes nothing, and once past the end every byte reads
        // as the end marker.
        EXPECT_EQ(storage, original) << round;
        if (msg.readcount > msg.cursize) {
            EXPECT_EQ(MSG_ReadByte(&msg), -1) << round;
        }
    }
}

// Writes that go out together must equal their one-by-one forms exactly,
// also where the buffer runs out part way: bytes, positions, counts and
// the overflow flag.
namespace {
// Compares two messages field by field and then their storage. Callers pass the size of the whole
// array, not maxsize, so bytes written beyond the message's end show up too. A failed ASSERT
// leaves only this helper; the caller's loop goes on.
void ExpectSameMessage(const msg_t &a, const msg_t &b, const unsigned char *da, const unsigned char *db,
                       int size, const std::string &what)
{
    ASSERT_EQ(a.cursize, b.cursize) << what;
    ASSERT_EQ(a.bit, b.bit) << what;
    ASSERT_EQ(a.bitsWritten, b.bitsWritten) << what;
    ASSERT_EQ(a.overflowed, b.overflowed) << what;
    ASSERT_EQ(memcmp(da, db, size), 0) << what;
}
} // namespace

// Message a gets each flag as a write of one bit, message b gets the whole run at once, lowest bit
// of v first. After the same random prefix both must agree, including when the run starts in a
// full buffer or fills it half way through.
TEST(Msg, FlagRunsEqualOneBitWritesUpToTheEnd)
{
    std::mt19937 rng(77);
    for (int trial = 0; trial < 4000; trial++) {
        // Sizes run from 5 to 28 in arrays of 32, so at least four bytes of 0xAA remain behind the
        // buffer as a guard.
        int size = 5 + rng() % 24;
        unsigned char da[32], db[32];
        memset(da, 0xAA, sizeof(da));
        memset(db, 0xAA, sizeof(db));
        msg_t a, b;
        MSG_Init(&a, da, size);
        MSG_Init(&b, db, size);
        // a prefix of mixed writes puts the run anywhere, up to past the end
        int prefix = rng() % (size * 3);
        for (int i = 0; i < prefix; i++) {
            int bits = 1 + rng() % 16;
            int v = (int)rng();
            MSG_WriteBits(&a, v, bits);
            MSG_WriteBits(&b, v, bits);
        }
        for (int run = 0; run < 3; run++) {
            // Runs of 0 and of 32 flags are both included: an empty run must change nothing, and a
            // full one uses every bit of v.
            int count = rng() % 33;
            unsigned v = rng();
            for (int i = 0; i < count; i++)
                MSG_WriteBits(&a, (v >> i) & 1, 1);
            MSG_WriteFlagBits(&b, v, count);
            ExpectSameMessage(a, b, da, db, sizeof(da),
                              "trial " + std::to_string(trial) + " run " + std::to_string(run));
        }
    }
}

// Copies of coded bits (the server's shared entity deltas) against the
// one-bit put of the coder, at every offset and length that fits.
TEST(Msg, CodedBitCopiesEqualOneBitPuts)
{
    std::mt19937 rng(79);
    int copied = 0;
    for (int trial = 0; trial < 3000; trial++) {
        int size = 6 + rng() % 40;
        unsigned char da[64], db[64], src[48];
        memset(da, 0x33, sizeof(da));
        for (unsigned char &c : src)
            c = (unsigned char)rng();
        msg_t a;
        MSG_Init(&a, da, size);
        int prefix = rng() % (size * 4);
        for (int i = 0; i < prefix && !a.overflowed; i++) {
            int v = (int)rng();
            // Widths of 1 to 3 bits move the cursor in small steps, so the copies start at every
            // offset within a byte.
            MSG_WriteBits(&a, v, 1 + rng() % 3);
        }
        // any length up to the last bit of the buffer
        int room = 8 * size - 1 - a.bit;
        // MSG_WriteCodedBits leaves making room to its caller, so starts that do not meet its
        // conditions are skipped. One bit is held back from room: with size 6 and bit 10 it is 37,
        // the copy ends at bit 47 at most, and cursize becomes (47 >> 3) + 1 = 6, just within the
        // buffer.
        if (a.overflowed || size - a.cursize < 4 || room < 0)
            continue;
        int count = (int)(rng() % (unsigned)(room + 1));
        // 320 bits are 40 bytes, which stays inside the 48 bytes of src.
        if (count > 8 * 40)
            count = 8 * 40;
        copied++;
        // The reference starts from the bytes the prefix left, so any later difference comes from
        // the copy alone.
        memcpy(db, da, sizeof(db));
        int start = a.bit, startSize = a.cursize, written = a.bitsWritten;
        MSG_WriteCodedBits(&a, src, count);
        int pos = start;
        for (int i = 0; i < count; i++)
            Huff_PutBitAt((src[i >> 3] >> (i & 7)) & 1, db, &pos);
        EXPECT_FALSE(a.overflowed) << trial;
        // Copied bits are not added to bitsWritten, unlike those of an ordinary write.
        EXPECT_EQ(a.bitsWritten, written) << trial;
        EXPECT_EQ(a.bit, pos) << trial;
        // An empty copy leaves cursize as it was; a copy that ends exactly on a byte boundary
        // counts the next byte already, just as coded writes do.
        EXPECT_EQ(a.cursize, count ? (pos >> 3) + 1 : startSize) << trial;
        ASSERT_EQ(memcmp(da, db, sizeof(da)), 0) << "trial " << trial << " offset " << (start & 7);
    }
    // Guards against a test that passes by skipping: more than a third of the trials must really
    // have copied.
    EXPECT_GT(copied, 1000);
}

#if KEST_ASSERTS
// Copying coded bits into a raw message, or past the room the caller
// must have made, is a fault of the caller's.
TEST(MsgDeathTest, CodedBitsIntoARawOrFullMessageAbort)
{
    unsigned char storage[32], bits[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    // The count of 20 is valid, so it is the raw mode that trips the assertion.
    EXPECT_DEATH(MSG_WriteCodedBits(&msg, bits, 20), "assertion failed: count >= 0 && !msg->rawMode");
    MSG_Init(&msg, storage, 8);
    // Sixty-four bits would end at bit 64 of an 8-byte buffer, one more than the 63 that leave
    // cursize within it.
    EXPECT_DEATH(MSG_WriteCodedBits(&msg, bits, 64), "assertion failed: msg->cursize <= msg->maxsize - 4");
}
#endif

// A run of bytes has to stop at the same byte as single writes would. In a buffer of 16, a run of
// 14 leaves cursize 13, sets overflowed and still counts 14 * 8 bits. Sizes below 4 are included;
// there not even the first byte fits.
TEST(Msg, RawByteRunsEqualByteWritesUpToTheEnd)
{
    std::mt19937 rng(78);
    for (int trial = 0; trial < 2000; trial++) {
        int size = rng() % 40;
        unsigned char da[48], db[48], src[64];
        memset(da, 0x55, sizeof(da));
        memset(db, 0x55, sizeof(db));
        for (unsigned char &c : src)
            c = (unsigned char)rng();
        msg_t a, b;
        MSG_InitRaw(&a, da, size);
        MSG_InitRaw(&b, db, size);
        for (int run = 0; run < 3; run++) {
            int length = rng() % 30;
            for (int i = 0; i < length; i++)
                MSG_WriteByte(&a, src[i]);
            MSG_WriteBytes(&b, src, length);
            ExpectSameMessage(a, b, da, db, sizeof(da),
                              "trial " + std::to_string(trial) + " run " + std::to_string(run));
        }
    }
}

// Byte reads against the tree walk of the static code, bit by bit, on
// coded messages, garbage and cut-short buffers, between reads of other
// widths and in raw mode: the same values, positions and past-the-end
// answers.
TEST(Msg, ByteReadsEqualTheTreeWalk)
{
    std::mt19937 rng(31);
    static unsigned char data[4096];
    for (int trial = 0; trial < 3000; trial++) {
        int maxsize = rng() % 600;
        // In a third of the trials cursize is drawn freely and may lie up to seven bytes beyond
        // maxsize, so that the message end and the storage bound are told apart.
        int cursize = trial % 3 ? maxsize : (int)(rng() % (maxsize + 8));
        if (trial % 2) {
            msg_t w;
            MSG_Init(&w, data, maxsize);
            while (!w.overflowed)
                MSG_WriteBits(&w, rng() % 4 ? (int)(rng() % 24) : (int)rng(), 1 + rng() % 32);
        } else {
            for (int i = 0; i < maxsize; i++)
                data[i] = (unsigned char)rng();
        }
        msg_t msg;
        MSG_Init(&msg, data, maxsize);
        msg.cursize = cursize;
        MSG_StartReading(&msg);
        // The test's own cursor. Coded reads move it by bit and raw reads by readcount, and both
        // are compared with the message after every byte.
        int bit = 0, readcount = 0, raw = 0;
        for (int step = 0; step < maxsize * 2 + 4; step++) {
            if (rng() % 16 == 0) {
                // another width moves both to the same place
                // (raw mode takes whole bytes only)
                int bits = raw ? 8 << (rng() % 3) : 1 + (int)(rng() % 32);
                MSG_ReadBits(&msg, bits);
                // Only byte reads are checked here, so after a read of another width the test
                // takes over the message's position instead of working it out.
                bit = msg.bit;
                readcount = msg.readcount;
                continue;
            }
            // The change to raw happens at most once per trial and is never undone. Raw reads go
            // by readcount, so that is taken from the message again.
            if (rng() % 64 == 0 && !raw) {
                raw = 1;
                msg.rawMode = 1;
                readcount = msg.readcount;
            }
            int expected;
            if (raw) {
                // Raw bytes outside the storage count as zero; the cursor moves on all the same.
                expected = readcount >= 0 && readcount < maxsize ? data[readcount] : 0;
                readcount++;
                bit += 8;
            } else {
                int symbol;
                Huff_ReceiveSymbolAtBounded(msgHuffman.decompressor.tree, &symbol, data, &bit,
                                            maxsize > 0 ? maxsize * 8 : 0);
                // A symbol can be wider than a byte, as the escape code's is, so it is cut to
                // eight bits before comparing.
                expected = symbol & 0xFF;
                readcount = (bit >> 3) + 1;
            }
            // The end check uses readcount after the read, so a byte whose code ends beyond
            // cursize is already reported as -1.
            if (readcount > cursize)
                expected = -1;
            int got = MSG_ReadByte(&msg);
            ASSERT_EQ(got, expected) << "trial " << trial << " step " << step;
            ASSERT_EQ(msg.bit, bit) << "trial " << trial << " step " << step;
            ASSERT_EQ(msg.readcount, readcount) << "trial " << trial << " step " << step;
        }
    }
}

// ---- reads against a plain decoder ----

namespace {

// The reading rules, plainly: every coded bit one at a time and every
// symbol by a walk down the code tree, nothing looked up or kept between
// reads. The decoder under test must agree with it read for read.
struct PlainReader {
    const unsigned char *data;
    // maxsize bounds what may be touched, while cursize is where the message ends. Bits looks only
    // at the first; PastEnd looks only at the second.
    int maxsize, cursize;
    // A raw read advances both by whole bytes; a coded read advances bit and derives readcount
    // from it. A raw header can therefore be followed by coded reads with no adjustment.
    int bit = 0, readcount = 0;
    bool raw = false;

    int Limit() const { return maxsize > 0 ? maxsize * 8 : 0; }
    unsigned RawByte(int i) const { return i >= 0 && i < maxsize ? data[i] : 0u; }
    // Reads one value; a negative width asks for sign extension. A coded value is the width's odd
    // bits as plain bits, lowest first, followed by one symbol for each whole byte: 12 bits are
    // four plain bits for positions 0 to 3 and one symbol for positions 4 to 11.
    int Bits(int bits)
    {
        bool sgn = bits < 0;
        bits = bits < 0 ? -bits : bits;
        unsigned value = 0;
        // The raw branch pays no heed to the sign of the width; ReadPair::Step asks for positive
        // widths only while in raw mode.
        if (raw) {
            int r = readcount;
            if (bits == 8)
                value = RawByte(r);
            else if (bits == 16)
                value = (unsigned)(int)(short)(RawByte(r) | RawByte(r + 1) << 8);
            else
                value = RawByte(r) | RawByte(r + 1) << 8 | RawByte(r + 2) << 16 | RawByte(r + 3) << 24;
            readcount += bits / 8;
            bit += bits;
            return (int)value;
        }
        if (bits == 0 || bits > 32)
            return 0;
        int shift = 0;
        // Bits beyond the limit read as zero, but bit still advances, so the position tells that
        // the end was passed.
        for (int i = 0; i < (bits & 7); i++, shift++, bit++)
            if (bit < Limit())
                value |= (unsigned)((data[bit >> 3] >> (bit & 7)) & 1) << shift;
        for (int i = 0; i < bits >> 3; i++, shift += 8) {
            int symbol = 0;
            Huff_ReceiveSymbolAtBounded(msgHuffman.decompressor.tree, &symbol, data, &bit, Limit());
            value |= (unsigned)symbol << shift;
        }
        unsigned mask = bits == 32 ? ~0u : (1u << bits) - 1;
        // Cuts off whatever a symbol wider than a byte left above the requested width.
        value &= mask;
        readcount = (bit >> 3) + 1;
        if (sgn && bits < 32 && (value & (1u << (bits - 1))))
            value |= ~mask;
        return (int)value;
    }
    // Its argument is evaluated before the body runs, so in PastEnd(Bits(8)) readcount already
    // includes that read. The typed readers of the message behave the same way.
    int PastEnd(int value) const { return readcount > cursize ? -1 : value; }
};

// One message read both ways over the same storage.
struct ReadPair {
    msg_t msg;
    PlainReader plain;
    void Start(unsigned char *data, int maxsize, int cursize, bool raw)
    {
        MSG_Init(&msg, data, maxsize);
        msg.cursize = cursize;
        if (raw)
            MSG_StartReadingRaw(&msg);
        else
            MSG_StartReading(&msg);
        // A fresh PlainReader puts bit and readcount back to zero, so a pair can be started again
        // on other storage.
        plain = PlainReader{ data, maxsize, cursize };
        plain.raw = raw;
    }
    // A random read of any width the mode takes, the same on both sides.
    void Step(std::mt19937 &rng, const std::string &where)
    {
        int got, want;
        int kind = rng() % 8;
        // Kinds 5 to 7 use widths that raw mode refuses, so in raw mode they are drawn again from
        // the first five.
        if (plain.raw && kind >= 5)
            kind = rng() % 5;
        switch (kind) {
        case 0:
            got = MSG_ReadByte(&msg);
            want = plain.PastEnd(plain.Bits(8) & 0xFF);
            break;
        case 1:
            got = MSG_ReadShort(&msg);
            want = plain.PastEnd((short)plain.Bits(16));
            break;
        case 2:
            got = MSG_ReadLong(&msg);
            want = plain.PastEnd(plain.Bits(32));
            break;
        case 3:
            got = MSG_ReadChar(&msg);
            want = plain.PastEnd((signed char)plain.Bits(8));
            break;
        case 4: {
            int bits = 8 << (rng() % 3);
            got = MSG_ReadBits(&msg, bits);
            // No PastEnd here: MSG_ReadBits hands out what it decoded, even beyond the end of the
            // message.
            want = plain.Bits(bits);
            break;
        }
        case 5:
        case 6: {
            int bits = 1 + (int)(rng() % 32);
            got = MSG_ReadBits(&msg, bits);
            want = plain.Bits(bits);
            break;
        }
        default: {
            // Signed widths from -1 to -31.
            int bits = -1 - (int)(rng() % 31);
            got = MSG_ReadBits(&msg, bits);
            want = plain.Bits(bits);
            break;
        }
        }
        // A failed ASSERT returns from Step only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop their own loop.
        ASSERT_EQ(got, want) << where << " read kind " << kind;
        ASSERT_EQ(msg.bit, plain.bit) << where;
        ASSERT_EQ(msg.readcount, plain.readcount) << where;
    }
};

// Streams the engine writes: coded bits of random widths, message-like
// bytes, and delta-coded entities, players, commands and strings.
int WriteStream(std::mt19937 &rng, unsigned char *data, int size, int kind)
{
    msg_t w;
    MSG_Init(&w, data, size);
    if (kind == 0) {
        while (!w.overflowed)
            MSG_WriteBits(&w, (int)rng(), 1 + rng() % 32);
    } else if (kind == 1) {
        while (!w.overflowed) {
            unsigned r = rng() % 100;
            // Weighted towards low values: 40 in 100 are zero, 30 are below 16 and 30 are any
            // byte, which gives a mix of code lengths.
            MSG_WriteByte(&w, r < 40 ? 0 : r < 70 ? rng() % 16 : rng() & 255);
        }
    } else {
        // These states are static and carry over from one call to the next, so a stream depends on
        // those written before it; the commands start from zero each time.
        static entityState_t from, to;
        static playerState_t pfrom, pto;
        usercmd_t cfrom = {}, cto = {};
        while (!w.overflowed) {
            switch (rng() % 4) {
            case 0:
                // About a quarter of the fields get a new value, half of those a small one, so
                // that the delta contains both unchanged and changed fields. Each field is written
                // through its offset as an int.
                for (const deltaField_t &f : entityStateFields)
                    if (rng() % 4 == 0)
                        *(int *)((char *)&to + f.offset) = rng() % 2 ? (int)(rng() % 64) : (int)rng();
                // Set after the random fields, so that the entity number stays below MAX_GENTITIES
                // whatever they stored.
                to.number = rng() % MAX_GENTITIES;
                MSG_WriteDeltaEntity(&w, &from, &to, rng() % 2);
                // The state just sent becomes the base of the next delta.
                from = to;
                break;
            case 1:
                for (const deltaField_t &f : playerStateFields)
                    if (rng() % 6 == 0)
                        *(int *)((char *)&pto + f.offset) = rng() % 2 ? (int)(rng() % 300) : (int)rng();
                pto.stats[rng() % 16] = rng() % 200;
                MSG_WriteDeltaPlayer(&w, &pfrom, &pto);
                pfrom = pto;
                break;
            case 2:
                // Time moves on by 1 to 300 with each command, so two commands in a row never have
                // the same time.
                cto.serverTime = cfrom.serverTime + 1 + rng() % 300;
                cto.angles[rng() % 3] = rng() % 65536;
                cto.forwardmove = (signed char)rng();
                cto.buttons = rng() % 2 ? 0 : (unsigned char)rng();
                MSG_WriteDeltaUserCmdKeyed(&w, (int)rng(), &cfrom, &cto);
                cfrom = cto;
                break;
            default: {
                std::string text(rng() % 40, 'a');
                for (char &c : text)
                    c = (char)(' ' + rng() % 95);
                MSG_WriteString(&w, text.c_str());
                break;
            }
            }
        }
    }
    return w.cursize;
}

} // namespace

// Every read width in both modes on written streams, random bytes,
// streams with flipped bits and buffers cut short (each copied to storage
// of exactly its size, so that a read past it shows in the sanitizer
// build): the same values, positions and past-the-end answers.
TEST(Msg, ReadsOfEveryWidthEqualThePlainDecoder)
{
    // The plain reader walks the tree in msgHuffman itself, so the tree has to be built before the
    // first pair is read.
    MSG_InitHuffmanTrees();
    std::mt19937 rng(61);
    static unsigned char written[MAX_MSGLEN];
    for (int trial = 0; trial < 1500; trial++) {
        std::string where = "trial " + std::to_string(trial);
        int kind = trial % 4;
        int length;
        if (kind < 3) {
            length = WriteStream(rng, written, 16 + rng() % 1200, kind);
        } else {
            length = rng() % 200;
            for (int i = 0; i < length; i++)
                written[i] = (unsigned char)rng();
        }
        for (int flips = (trial / 4) % 3 == 1 ? 1 + rng() % 8 : 0; flips > 0 && length > 0; flips--)
            written[rng() % length] ^= (unsigned char)(1u << (rng() % 8));
        int maxsize = (trial / 4) % 3 == 2 ? (int)(rng() % (length + 1)) : length;
        int cursize = rng() % 4 ? maxsize : (int)(rng() % (maxsize + 8));
        std::vector<unsigned char> storage(written, written + maxsize);
        storage.shrink_to_fit();

        ReadPair pair;
        // a raw header now and then, then the coded payload
        bool raw = rng() % 3 == 0;
        pair.Start(storage.data(), maxsize, cursize, raw);
        // Enough reads to get beyond the end of most messages, with 24 extra for the very short
        // ones.
        int steps = maxsize / 2 + 24;
        for (int step = 0; step < steps; step++) {
            // Both sides leave raw mode between the same two reads; from then on the payload is
            // read as coded bits.
            if (pair.plain.raw && rng() % 4 == 0) {
                MSG_SetHuffmanMode(&pair.msg);
                pair.plain.raw = false;
            }
            ASSERT_NO_FATAL_FAILURE(pair.Step(rng, where + " step " + std::to_string(step)));
        }
    }
}

// What the decoder may remember from one read to the next must never
// outlive what it was made from: reads that jump, bytes ahead of the
// cursor changed in place (as the channel unscrambles a payload behind a
// coded header), two messages read in turn, and one buffer read with
// different sizes.
TEST(Msg, ReadsAfterJumpsChangedBytesAndOtherMessagesEqualThePlainDecoder)
{
    MSG_InitHuffmanTrees();
    std::mt19937 rng(62);
    static unsigned char written[2][MAX_MSGLEN];
    for (int trial = 0; trial < 600; trial++) {
        std::string where = "trial " + std::to_string(trial);
        int length[2];
        std::vector<unsigned char> storage[2];
        ReadPair pair[2];
        for (int m = 0; m < 2; m++) {
            length[m] = WriteStream(rng, written[m], 16 + rng() % 600, rng() % 3);
            storage[m].assign(written[m], written[m] + length[m]);
            pair[m].Start(storage[m].data(), length[m], length[m], false);
        }
        // the second message reads the first's buffer, shorter, now and then
        bool shared = trial % 3 == 0;
        if (shared) {
            int maxsize = rng() % (length[0] + 1);
            // Starts the second pair again on the first one's storage with a smaller bound. The
            // same address then has two different ends, and bytes decoded for one message may be
            // out of reach for the other.
            pair[1].Start(storage[0].data(), maxsize, maxsize, false);
        }
        for (int step = 0; step < 300; step++) {
            // Three reads in four go to the first message, so there are both longer runs on one
            // message and frequent changes.
            int m = rng() % 4 == 0 ? 1 : 0;
            ReadPair &p = pair[m];
            int size = shared && m == 1 ? p.msg.maxsize : length[m];
            switch (rng() % 12) {
            case 0: {
                // jump, as a reader that saved and restored its place does
                int bit = size > 0 ? (int)(rng() % (size * 8 + 16)) : 0;
                // Only bit is moved, on both sides alike; the next coded read works out readcount
                // from it. The target may lie up to 15 bits past the end.
                p.msg.bit = p.plain.bit = bit;
                break;
            }
            case 1: {
                // change bytes from the one after the cursor's
                unsigned char *data = storage[shared ? 0 : m].data();
                // The change begins in the cursor's own byte or in the one after it and covers up
                // to four bytes, so even bits of a byte that is already partly read may differ at
                // the next read.
                int from = (p.msg.bit >> 3) + (int)(rng() % 2);
                for (int i = from; i < from + 4 && i < size; i++)
                    data[i] = (unsigned char)rng();
                break;
            }
            default:
                break;
            }
            ASSERT_NO_FATAL_FAILURE(p.Step(rng, where + " message " + std::to_string(m) + " step " +
                                                    std::to_string(step)));
        }
    }
}
