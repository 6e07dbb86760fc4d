// Message bit-stream: raw little-endian bytes or static-Huffman-coded bits
// over caller storage. Every read stays inside the buffer: bytes and bits
// past maxsize read as zero, and the typed reads then report the end.
#include "core/common.h"
#include "include/kest_assert.h"

// ---- set-up ----

void MSG_Init(msg_t *msg, unsigned char *data, int length)
{
    MSG_InitHuffmanTrees();
    memset(msg, 0, sizeof(*msg));
    msg->data = data;
    msg->maxsize = length;
    msg->nextEntry = Huff_StaticEntry(0);
}

void MSG_InitRaw(msg_t *msg, unsigned char *data, int length)
{
    MSG_Init(msg, data, length);
    msg->rawMode = 1;
}

void MSG_Reset(msg_t *msg)
{
    msg->cursize = 0;
    msg->overflowed = 0;
    msg->bit = 0;
    msg->nextEntry = Huff_StaticEntry(0);
}

void MSG_SetHuffmanMode(msg_t *msg)
{
    msg->rawMode = 0;
}

void MSG_StartReading(msg_t *msg)
{
    msg->readcount = 0;
    msg->bit = 0;
    msg->rawMode = 0;
    msg->nextEntry = Huff_StaticEntry(0);
}

void MSG_StartReadingRaw(msg_t *msg)
{
    MSG_StartReading(msg);
    msg->rawMode = 1;
}

// ---- core bit access ----

static inline unsigned int MSG_Mask(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

void MSG_WriteBits(msg_t *msg, int value, int bits)
{
    msg->bitsWritten += bits;
    if (msg->maxsize - msg->cursize < 4) {
        msg->overflowed = 1;
        return;
    }
    if (bits == 0 || bits < -31 || bits > 32)
        Com_RaiseError(ERRLEVEL_DROP, "MSG_WriteBits: bad bits %i", bits);
    if (bits < 0)
        bits = -bits;

    if (msg->rawMode) {
        unsigned char *p = msg->data + msg->cursize;
        switch (bits) {
        case 8:
            p[0] = (unsigned char)value;
            break;
        case 16:
            p[0] = (unsigned char)value;
            p[1] = (unsigned char)(value >> 8);
            break;
        case 32:
            p[0] = (unsigned char)value;
            p[1] = (unsigned char)(value >> 8);
            p[2] = (unsigned char)(value >> 16);
            p[3] = (unsigned char)(value >> 24);
            break;
        default:
            Com_RaiseError(ERRLEVEL_DROP, "can't read %d bits\n", bits);
            return;
        }
        msg->cursize += bits >> 3;
        msg->bit += bits;
        MSG_CheckWritePosition(msg);
        return;
    }

    // The 4-byte rule alone lets four long codes run past the buffer, so
    // also refuse a write whose worst case does not fit; cursize is
    // bit / 8 + 1, so the last bit must stay below the buffer's end.
    int plain = bits & 7;
    int whole = bits >> 3;
    if ((long long)msg->bit + plain + whole * huffStaticMaxLength >= 8LL * msg->maxsize) {
        msg->overflowed = 1;
        return;
    }
    unsigned int v = (unsigned int)value & MSG_Mask(bits);
    if (plain) {
        Huff_PutBitsAt(v, plain, msg->data, &msg->bit);
        v >>= plain;
    }
    for (int i = 0; i < whole; i++) {
        Huff_SendStaticAt(v & 255, msg->data, &msg->bit);
        v >>= 8;
    }
    msg->cursize = (msg->bit >> 3) + 1;
    MSG_CheckWritePosition(msg);
}

void MSG_WriteFlagBits(msg_t *msg, unsigned int value, int count)
{
    // The rules of MSG_WriteBits hold for every one of the writes when
    // they hold for the first and the last: cursize only grows.
    int last = msg->bit + count - 1;
    if (count > 0 && !msg->rawMode && msg->maxsize - msg->cursize >= 4 &&
        (long long)msg->bit + 1 < 8LL * msg->maxsize && msg->maxsize - ((last >> 3) + 1) >= 4 &&
        (long long)last + 1 < 8LL * msg->maxsize) {
        msg->bitsWritten += count;
        Huff_PutBitsAt(value, count, msg->data, &msg->bit);
        msg->cursize = (msg->bit >> 3) + 1;
        MSG_CheckWritePosition(msg);
        return;
    }
    for (int i = 0; i < count; i++)
        MSG_WriteBits(msg, (int)((value >> i) & 1), 1);
}

// A raw byte, zero outside the buffer.
static inline unsigned int MSG_RawByte(const msg_t *msg, int index)
{
    return (index >= 0 && index < msg->maxsize) ? msg->data[index] : 0u;
}

// Bits of a coded message at or past this read as zero.
static int MSG_BitLimit(const msg_t *msg)
{
    return msg->maxsize <= 0 ? 0 : msg->maxsize > 0x7FFFFFFF / 8 ? 0x7FFFFFFF : msg->maxsize * 8;
}

unsigned int MSG_ReceiveSymbolNearEnd(msg_t *msg)
{
    return Huff_ReceiveStaticBounded(msg->data, &msg->bit, MSG_BitLimit(msg));
}

int MSG_ReadBits(msg_t *msg, int bits)
{
    // the common case, one coded byte, first
    if (bits == 8 && !msg->rawMode) {
        unsigned int value = (unsigned int)Huff_EntryByte(MSG_ReceiveSymbol(msg));
        msg->readcount = (msg->bit >> 3) + 1;
        return (int)value;
    }
    int sgn = bits < 0;
    if (bits < 0)
        bits = -bits;
    unsigned int value = 0;

    if (msg->rawMode) {
        int r = msg->readcount;
        switch (bits) {
        case 8:
            value = MSG_RawByte(msg, r);
            break;
        case 16:
            // always sign-extended, whatever the request
            value = (unsigned int)(int)(short)(MSG_RawByte(msg, r) | (MSG_RawByte(msg, r + 1) << 8));
            break;
        case 32:
            value = MSG_RawByte(msg, r) | (MSG_RawByte(msg, r + 1) << 8) | (MSG_RawByte(msg, r + 2) << 16) |
                    (MSG_RawByte(msg, r + 3) << 24);
            break;
        default:
            Com_RaiseError(ERRLEVEL_DROP, "can't read %d bits\n", bits);
            return 0;
        }
        msg->readcount += bits >> 3;
        msg->bit += bits;
        if (sgn && bits < 32 && (value & (1u << (bits - 1))))
            value |= ~MSG_Mask(bits);
        return (int)value;
    }

    if (bits == 0 || bits > 32)
        return 0;
    int plain = bits & 7;
    int whole = bits >> 3;
    if (plain) {
        int p = msg->bit;
        if (Huff_WordFits(p, msg->maxsize)) {
            // at least 25 bits from p: these and the window behind them
            unsigned int word;
            memcpy(&word, msg->data + ((unsigned int)p >> 3), 4);
            unsigned int window = word >> (p & 7);
            value = window & MSG_Mask(plain);
            msg->nextEntry = Huff_StaticEntry(window >> plain);
        } else {
            const int limit = MSG_BitLimit(msg);
            for (int i = 0; i < plain; i++) {
                long long q = (long long)p + i;
                if (q >= 0 && q < limit)
                    value |= (unsigned int)((msg->data[q >> 3] >> (q & 7)) & 1) << i;
            }
        }
        msg->bit = p + plain;
    }
    for (int i = 0, shift = plain; i < whole; i++, shift += 8)
        value |= (unsigned int)Huff_EntrySymbol(MSG_ReceiveSymbol(msg)) << shift;
    // the escape leaf decodes as 256: keep the result to its width
    value &= MSG_Mask(bits);
    msg->readcount = (msg->bit >> 3) + 1;
    if (sgn && bits < 32 && (value & (1u << (bits - 1))))
        value |= ~MSG_Mask(bits);
    return (int)value;
}

// ---- typed writes ----

void MSG_WriteChar(msg_t *msg, int c)
{
    MSG_WriteBits(msg, c, 8);
}
void MSG_WriteByte(msg_t *msg, int c)
{
    MSG_WriteBits(msg, c, 8);
}
void MSG_WriteShort(msg_t *msg, int c)
{
    MSG_WriteBits(msg, c, 16);
}
void MSG_WriteLong(msg_t *msg, int c)
{
    MSG_WriteBits(msg, c, 32);
}

void MSG_WriteFloat(msg_t *msg, float f)
{
    MSG_WriteBits(msg, FloatAsBits(f), 32);
}

void MSG_WriteBytes(msg_t *msg, const void *data, int length)
{
    const unsigned char *p = (const unsigned char *)data;
    if (msg->rawMode && length > 0) {
        // As that many byte writes: each is stored while 4 bytes remain
        // behind cursize, and counted whether stored or not.
        int room = msg->maxsize - 4 - msg->cursize + 1;
        int stored = room < 0 ? 0 : room < length ? room : length;
        memcpy(msg->data + msg->cursize, p, stored);
        msg->cursize += stored;
        msg->bit += stored * 8;
        msg->bitsWritten += length * 8;
        if (stored < length)
            msg->overflowed = 1;
        MSG_CheckWritePosition(msg);
        return;
    }
    for (int i = 0; i < length; i++)
        MSG_WriteByte(msg, p[i]);
}

static void MSG_WriteBoundedString(msg_t *msg, const char *s, int limit, const char *warning)
{
    if (!s) {
        MSG_WriteByte(msg, 0);
        return;
    }
    // A text the reader cannot take whole with its terminator would leave
    // the rest of the message illegible: it is refused.
    int l = (int)strlen(s);
    if (l >= limit - 1) {
        Com_ConsolePrint("%s", warning);
        MSG_WriteByte(msg, 0);
        return;
    }
    for (int i = 0; i < l; i++) {
        unsigned char c = (unsigned char)s[i];
        MSG_WriteByte(msg, c > 127 ? '.' : c);
    }
    MSG_WriteByte(msg, 0);
}

void MSG_WriteString(msg_t *msg, const char *s)
{
    MSG_WriteBoundedString(msg, s, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_WriteLongString(msg_t *msg, const char *s)
{
    MSG_WriteBoundedString(msg, s, BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

void MSG_WriteAngle(msg_t *msg, float degrees)
{
    MSG_WriteByte(msg, (int)(degrees * 256 / 360) & 255);
}

void MSG_WriteShortAngle(msg_t *msg, float degrees)
{
    MSG_WriteShort(msg, (int)(degrees * 65536 / 360) & 65535);
}

// ---- typed reads ----

int MSG_ReadChar(msg_t *msg)
{
    int c = (signed char)MSG_ReadBits(msg, 8);
    if (msg->readcount > msg->cursize)
        c = -1;
    return c;
}

int MSG_ReadShort(msg_t *msg)
{
    int c = (short)MSG_ReadBits(msg, 16);
    if (msg->readcount > msg->cursize)
        c = -1;
    return c;
}

int MSG_ReadLong(msg_t *msg)
{
    int c = MSG_ReadBits(msg, 32);
    if (msg->readcount > msg->cursize)
        c = -1;
    return c;
}

float MSG_ReadFloat(msg_t *msg)
{
    float f = BitsAsFloat(MSG_ReadBits(msg, 32));
    if (msg->readcount > msg->cursize)
        f = -1.0f;
    return f;
}

float MSG_ReadShortAngle(msg_t *msg)
{
    return MSG_ReadShort(msg) * (360.0f / 65536);
}

void MSG_ReadBytes(msg_t *msg, void *buffer, int length)
{
    unsigned char *p = (unsigned char *)buffer;
    for (int i = 0; i < length; i++)
        p[i] = (unsigned char)MSG_ReadByte(msg);
}

// mode 0: short string ('%' and bytes above 127 become '.'), 1: long string
// (only '%'), 2: text line (also ends at a newline; only '%').
static char *MSG_ReadText(msg_t *msg, char *buffer, int size, int mode)
{
    int l = 0;
    while (l < size - 1) {
        int c = MSG_ReadByte(msg);
        if (c == -1 || c == 0)
            break;
        if (mode == 2 && c == '\n')
            break;
        if (c == '%' || (mode == 0 && c > 127))
            c = '.';
        buffer[l++] = (char)c;
    }
    buffer[l] = 0;
    return buffer;
}

char *MSG_ReadString(msg_t *msg)
{
    static char buffer[MAX_STRING_CHARS];
    return MSG_ReadText(msg, buffer, sizeof(buffer), 0);
}

char *MSG_ReadLongString(msg_t *msg)
{
    static char buffer[BIG_INFO_STRING];
    return MSG_ReadText(msg, buffer, sizeof(buffer), 1);
}

char *MSG_ReadTextLine(msg_t *msg)
{
    static char buffer[MAX_STRING_CHARS];
    return MSG_ReadText(msg, buffer, sizeof(buffer), 2);
}
