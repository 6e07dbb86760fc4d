// Message bit-stream and delta coding of the networked records.
#pragma once
#include "include/net_types.h"
#include "include/entity_state.h"
#include "core/huffman.h"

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
int MSG_ReadBits(msg_t *msg, int bits);
// The decode entry of the static-code symbol at the message's bit cursor
// where the word read does not fit: bits past the buffer read as zero.
unsigned int MSG_ReceiveSymbolNearEnd(msg_t *msg);
// The decode entry of the static-code symbol at the message's bit cursor.
inline unsigned int MSG_ReceiveSymbol(msg_t *msg)
{
    if (__builtin_expect(!Huff_WordFits(msg->bit, msg->maxsize), 0))
        return MSG_ReceiveSymbolNearEnd(msg);
    return Huff_ReceiveStaticWord(msg->data, &msg->bit);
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
