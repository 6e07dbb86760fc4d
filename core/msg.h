// Message bit-stream and delta coding of the networked records.
#pragma once
#include "include/net_types.h"
#include "include/entity_state.h"
#include "core/huffman.h"
#include "include/kest_assert.h"

#include <stdint.h>
#include <string.h>

// Set-up.
void MSG_Init(msg_t *msg, unsigned char *data, int length);
void MSG_InitRaw(msg_t *msg, unsigned char *data, int length);
void MSG_Reset(msg_t *msg);
void MSG_SetHuffmanMode(msg_t *msg);
void MSG_StartReading(msg_t *msg);
void MSG_StartReadingRaw(msg_t *msg);

// Core bit access; a negative count marks a signed value.
void MSG_WriteBits(msg_t *msg, int value, int bits);
// count (at most 32) one-bit writes of value's bits, bit 0 first: the same
// bytes, counts and overflow as that many MSG_WriteBits (msg, bit, 1).
void MSG_WriteFlagBits(msg_t *msg, unsigned int value, int count);
// What every write leaves, by its overflow rules: the size within the
// buffer and, coded, the next bit inside it.
inline void MSG_CheckWritePosition(const msg_t *msg)
{
    KEST_ASSERT(msg->cursize >= 0 && msg->cursize <= msg->maxsize &&
                (msg->rawMode || (msg->bit >= 0 && msg->bit < 8 * msg->maxsize)));
}

// Copies count bits already coded (as a coded message holds them, bit 0
// first) in at the bit position, storing what that many Huff_PutBitAt
// calls would. Adds nothing to bitsWritten, which counts uncoded bits:
// that is the caller's. The caller has made room, so that no overflow rule
// can apply: 4 bytes stay behind cursize and the last bit lies inside the
// buffer. Inline: it carries most of a snapshot's entity deltas.
__attribute__((always_inline)) inline void MSG_WriteCodedBits(msg_t *msg, const unsigned char *bytes, int count)
{
    KEST_ASSERT(count >= 0 && !msg->rawMode);
    if (count <= 0)
        return;
    KEST_ASSERT(msg->cursize <= msg->maxsize - 4 && (long long)msg->bit + count < 8LL * msg->maxsize);
    // A byte is cleared when its first bit is written; four source bytes
    // a step.
    const int p = msg->bit, offset = p & 7;
    const int whole = count >> 3, rest = count & 7;
    const unsigned restMask = (1u << rest) - 1;
    unsigned char *d = msg->data + (p >> 3);
    if (offset == 0) {
        memcpy(d, bytes, whole);
        if (rest)
            d[whole] = (unsigned char)(bytes[whole] & restMask);
    } else {
        unsigned carry = d[0];
        int k = 0;
        for (; k + 4 <= whole; k += 4) {
            uint32_t w;
            memcpy(&w, bytes + k, 4);
            uint32_t low = carry | w << offset;
            memcpy(d + k, &low, 4);
            carry = w >> (32 - offset);
        }
        for (; k < whole; k++) {
            unsigned v = carry | (unsigned)bytes[k] << offset;
            d[k] = (unsigned char)v;
            carry = v >> 8;
        }
        if (rest) {
            unsigned v = carry | (bytes[whole] & restMask) << offset;
            d[whole] = (unsigned char)v;
            if (offset + rest > 8)
                d[whole + 1] = (unsigned char)(v >> 8);
        } else {
            d[whole] = (unsigned char)carry;
        }
    }
    msg->bit = p + count;
    msg->cursize = (msg->bit >> 3) + 1;
    MSG_CheckWritePosition(msg);
}

int MSG_ReadBits(msg_t *msg, int bits);
// The decode entry of the static-code symbol at the message's bit cursor
// where the word read does not fit: bits past the buffer read as zero.
unsigned int MSG_ReceiveSymbolNearEnd(msg_t *msg);
// The decode entry of the static-code symbol at the message's bit cursor.
inline unsigned int MSG_ReceiveSymbol(msg_t *msg)
{
    if (__builtin_expect(!Huff_WordFits(msg->bit, msg->maxsize), 0))
        return MSG_ReceiveSymbolNearEnd(msg);
    return Huff_ReceiveStaticWord(msg->data, &msg->bit, &msg->nextEntry);
}

// Typed writes.
void MSG_WriteChar(msg_t *msg, int c);
void MSG_WriteByte(msg_t *msg, int c);
void MSG_WriteShort(msg_t *msg, int c);
void MSG_WriteLong(msg_t *msg, int c);
void MSG_WriteFloat(msg_t *msg, float f);
void MSG_WriteBytes(msg_t *msg, const void *data, int length);
void MSG_WriteString(msg_t *msg, const char *s);
void MSG_WriteLongString(msg_t *msg, const char *s);
void MSG_WriteAngle(msg_t *msg, float degrees);
void MSG_WriteShortAngle(msg_t *msg, float degrees);

// Typed reads; past the end they return -1 (-1.0 for floats).
int MSG_ReadChar(msg_t *msg);
// The most common read, inline so that a run of them keeps the position
// at hand: MSG_ReadBits (msg, 8) and the past-the-end test.
inline int MSG_ReadByte(msg_t *msg)
{
    int c;
    if (__builtin_expect(!msg->rawMode, 1)) {
        c = Huff_EntryByte(MSG_ReceiveSymbol(msg));
        msg->readcount = (msg->bit >> 3) + 1;
    } else {
        c = (unsigned char)MSG_ReadBits(msg, 8);
    }
    return msg->readcount > msg->cursize ? -1 : c;
}
int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
float MSG_ReadFloat(msg_t *msg);
float MSG_ReadShortAngle(msg_t *msg);
void MSG_ReadBytes(msg_t *msg, void *buffer, int length);
// Each returns its own static buffer, valid until that reader runs again.
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadLongString(msg_t *msg);
char *MSG_ReadTextLine(msg_t *msg);

// One row of a delta field table: bits 0 = float, negative = signed width.
typedef struct {
    const char *name;
    int offset;
    int bits;
} deltaField_t;

#define ENTITY_STATE_FIELDS 71
#define PLAYER_STATE_FIELDS 77
extern const deltaField_t entityStateFields[ENTITY_STATE_FIELDS];
extern const deltaField_t playerStateFields[PLAYER_STATE_FIELDS];

// Value deltas.
void MSG_WriteValueDelta(msg_t *msg, int oldV, int newV, int bits);
int MSG_ReadValueDelta(msg_t *msg, int oldV, int bits);
void MSG_WriteKeyedDelta(msg_t *msg, int key, int oldV, int newV, int bits);
int MSG_ReadKeyedDelta(msg_t *msg, int key, int oldV, int bits);
void MSG_WriteFloatDelta(msg_t *msg, float oldV, float newV, int bits);
float MSG_ReadFloatDelta(msg_t *msg, float oldV, int bits);
void MSG_WriteKeyedFloatDelta(msg_t *msg, int key, float oldV, float newV, int bits);
float MSG_ReadKeyedFloatDelta(msg_t *msg, int key, float oldV, int bits);

// Records.
void MSG_WriteDeltaUserCmd(msg_t *msg, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUserCmd(msg_t *msg, const usercmd_t *from, usercmd_t *to);
void MSG_WriteDeltaUserCmdKeyed(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUserCmdKeyed(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, int force);
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);
void MSG_WriteDeltaPlayer(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayer(msg_t *msg, const playerState_t *from, playerState_t *to);

// "changeVectors" console command.
void MSG_ReportChangeVectors_f(void);

// The client's cl_shownet setting once the client registers it; while it
// is null the delta coders print nothing.
#include "include/cvar_types.h"
extern consoleVar_t *msg_shownet;
