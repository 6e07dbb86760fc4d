// Delta coding of user commands, entity states and player states against
// an earlier copy, driven by field tables whose row order is the wire order.
#include "core/common.h"

// Writers turn the difference between two records into single-bit flags and the values that
// changed, and readers rebuild the new record from those bits plus the old record. Nothing on the
// wire names a field, so reader and writer must take the same steps in the same order with the
// same tables, widths and old record. For entities and players the writer finds the last changed
// row, sends that count, then walks the rows before it. Player arrays follow their fields as
// masked groups. User commands use a fixed list instead of a table, with a plain and a keyed form.
// The console variable below affects just the diagnostic printing.
consoleVar_t *msg_shownet;

// ---- field tables ----

#define ESF(f, b)                                                                                            \
    {                                                                                                        \
#f, (int)offsetof(entityState_t, f), b                                                               \
    }
// The name is stringised for the diagnostics, the offset lets one loop reach any member as a
// 4-byte word, and b is the width in bits.
#define PSF(f, b)                                                                                            \
    {                                                                                                        \
#f, (int)offsetof(playerState_t, f), b                                                               \
    }
// Stands in the width column to mark a float. Such a row goes through Delta_WriteFloat and
// Delta_ReadFloat, which choose the number of bits by value.
#define FLOAT_FIELD 0

// A change in a late row costs at least a flag bit for each row before it, since rows are sent up
// to the last changed one. The entity number has no row: it is sent ahead of the fields, and the
// reader sets it by hand. Both ends need the same rows, order and widths, or all bits after the
// first mismatch are misread.
const deltaField_t entityStateFields[ENTITY_STATE_FIELDS] = {
    ESF(eType, 8),
    ESF(eFlags, 24),
    ESF(pos.trType, 8),
    ESF(pos.trTime, 32),
    ESF(pos.trDuration, 32),
    ESF(pos.trBase[0], FLOAT_FIELD),
    ESF(pos.trBase[1], FLOAT_FIELD),
    ESF(pos.trBase[2], FLOAT_FIELD),
    ESF(pos.trDelta[0], FLOAT_FIELD),
    ESF(pos.trDelta[1], FLOAT_FIELD),
    ESF(pos.trDelta[2], FLOAT_FIELD),
    ESF(apos.trType, 8),
    ESF(apos.trTime, 32),
    ESF(apos.trDuration, 32),
    ESF(apos.trBase[0], FLOAT_FIELD),
    ESF(apos.trBase[1], FLOAT_FIELD),
    ESF(apos.trBase[2], FLOAT_FIELD),
    ESF(apos.trDelta[0], FLOAT_FIELD),
    ESF(apos.trDelta[1], FLOAT_FIELD),
    ESF(apos.trDelta[2], FLOAT_FIELD),
    ESF(time, 32),
    ESF(time2, 32),
    ESF(origin[0], FLOAT_FIELD),
    ESF(origin[1], FLOAT_FIELD),
    ESF(origin[2], FLOAT_FIELD),
    ESF(origin2[0], FLOAT_FIELD),
    ESF(origin2[1], FLOAT_FIELD),
    ESF(origin2[2], FLOAT_FIELD),
    ESF(angles[0], FLOAT_FIELD),
    ESF(angles[1], FLOAT_FIELD),
    ESF(angles[2], FLOAT_FIELD),
    ESF(angles2[0], FLOAT_FIELD),
    ESF(angles2[1], FLOAT_FIELD),
    ESF(angles2[2], FLOAT_FIELD),
    ESF(otherEntityNum, GENTITYNUM_BITS),
    ESF(otherEntityNum2, GENTITYNUM_BITS),
    ESF(groundEntityNum, GENTITYNUM_BITS),
    ESF(loopSound, 8),
    ESF(constantLight, 32),
    ESF(dl_intensity, 32),
    ESF(modelindex, 9),
    ESF(modelindex2, 9),
    ESF(frame, 16),
    ESF(clientNum, 8),
    ESF(solid, 24),
    ESF(event, 10),
    ESF(eventParm, 8),
    ESF(eventSequence, 8),
    ESF(events[0], 8),
    ESF(events[1], 8),
    ESF(events[2], 8),
    ESF(events[3], 8),
    ESF(eventParms[0], 8),
    ESF(eventParms[1], 8),
    ESF(eventParms[2], 8),
    ESF(eventParms[3], 8),
    ESF(powerups, 16),
    ESF(weapon, 8),
    ESF(legsAnim, 10),
    ESF(torsoAnim, 10),
    ESF(density, 10),
    ESF(dmgFlags, 32),
    ESF(onFireStart, 32),
    ESF(onFireEnd, 32),
    ESF(aiChar, 8),
    ESF(teamNum, 8),
    ESF(effect1Time, 32),
    ESF(effect2Time, 32),
    ESF(effect3Time, 32),
    ESF(aiState, 2),
    ESF(animMovetype, 4),
};

// Negative widths, as on pm_time, are handed to the bit coder unchanged; the magnitude is the
// number of bits. The arrays for stats, ammo and the like are not here but in playerStateGroups,
// because they travel as masks.
const deltaField_t playerStateFields[PLAYER_STATE_FIELDS] = {
    PSF(commandTime, 32),
    PSF(pm_type, 8),
    PSF(bobCycle, 8),
    PSF(pm_flags, 16),
    PSF(pm_time, -16),
    PSF(origin[0], FLOAT_FIELD),
    PSF(origin[1], FLOAT_FIELD),
    PSF(origin[2], FLOAT_FIELD),
    PSF(velocity[0], FLOAT_FIELD),
    PSF(velocity[1], FLOAT_FIELD),
    PSF(velocity[2], FLOAT_FIELD),
    PSF(weaponTime, -16),
    PSF(weaponDelay, -16),
    PSF(grenadeTimeLeft, -16),
    PSF(gravity, 16),
    PSF(leanf, FLOAT_FIELD),
    PSF(speed, 16),
    PSF(delta_angles[0], 16),
    PSF(delta_angles[1], 16),
    PSF(delta_angles[2], 16),
    PSF(groundEntityNum, GENTITYNUM_BITS),
    PSF(legsTimer, 16),
    PSF(torsoTimer, 16),
    PSF(legsAnim, 10),
    PSF(torsoAnim, 10),
    PSF(movementDir, 8),
    PSF(eFlags, 24),
    PSF(eventSequence, 8),
    PSF(events[0], 8),
    PSF(events[1], 8),
    PSF(events[2], 8),
    PSF(events[3], 8),
    PSF(eventParms[0], 8),
    PSF(eventParms[1], 8),
    PSF(eventParms[2], 8),
    PSF(eventParms[3], 8),
    PSF(clientNum, 8),
    PSF(weapons[0], 32),
    PSF(weapons[1], 32),
    PSF(weapon, 7),
    PSF(weaponstate, 4),
    PSF(weapAnim, 10),
    PSF(viewangles[0], FLOAT_FIELD),
    PSF(viewangles[1], FLOAT_FIELD),
    PSF(viewangles[2], FLOAT_FIELD),
    PSF(viewheight, -8),
    PSF(damageEvent, 8),
    PSF(damageYaw, 8),
    PSF(damagePitch, 8),
    PSF(damageCount, 8),
    PSF(mins[0], FLOAT_FIELD),
    PSF(mins[1], FLOAT_FIELD),
    PSF(mins[2], FLOAT_FIELD),
    PSF(maxs[0], FLOAT_FIELD),
    PSF(maxs[1], FLOAT_FIELD),
    PSF(maxs[2], FLOAT_FIELD),
    PSF(crouchMaxZ, FLOAT_FIELD),
    PSF(crouchViewHeight, FLOAT_FIELD),
    PSF(standViewHeight, FLOAT_FIELD),
    PSF(deadViewHeight, FLOAT_FIELD),
    PSF(runSpeedScale, FLOAT_FIELD),
    PSF(sprintSpeedScale, FLOAT_FIELD),
    PSF(crouchSpeedScale, FLOAT_FIELD),
    PSF(friction, FLOAT_FIELD),
    PSF(viewlocked, 8),
    PSF(viewlocked_entNum, 16),
    PSF(aiChar, 8),
    PSF(teamNum, 8),
    PSF(gunfx, 8),
    PSF(onFireStart, 32),
    PSF(curWeapHeat, 8),
    PSF(sprintTime, 16),
    PSF(aimSpreadScale, 8),
    PSF(aiState, 2),
    PSF(serverCursorHint, 8),
    PSF(serverCursorHintVal, 8),
    PSF(classWeaponTime, 32),
};

#undef ESF
#undef PSF

// Floats whose value is an integer in this range travel in 13 bits.
#define FLOAT_INT_BITS 13
// 1 << 12 is 4096, so integers from -4096 to 4095 shift to 0..8191, which is what 13 bits hold.
#define FLOAT_INT_BIAS (1 << (FLOAT_INT_BITS - 1))

// Fetches a member as its raw 32 bits, whatever its type, so ints and floats can share the compare
// and copy loops. The member must be 4 bytes wide.
static inline int Delta_Word(const void *record, int offset)
{
    int v;
    // memcpy avoids reading a float through an int pointer, which the language's aliasing rules
    // forbid.
    memcpy(&v, (const unsigned char *)record + offset, 4);
    return v;
}

static inline void Delta_SetWord(void *record, int offset, int v)
{
    memcpy((unsigned char *)record + offset, &v, 4);
}

// The range is tested before converting: a NaN or huge value cast to int
// is undefined.
static int Delta_SmallIntegralFloat(float f, int *t)
{
    // Written as a negated "inside" test because both comparisons are false for a NaN, which is
    // therefore rejected here.
    if (!(f >= -(float)FLOAT_INT_BIAS && f <= (float)(FLOAT_INT_BIAS - 1)))
        return 0;
    int i = (int)f;
    // The cast drops any fraction, so 2.5 becomes 2 and fails the comparison. Negative zero
    // compares equal to 0 and passes, so it travels as 0 and loses its sign.
    if ((float)i != f)
        return 0;
    *t = i;
    return 1;
}

static inline int Delta_Mask(int bits)
{
    // Shifting a 32-bit value by 32 is undefined, so full width is handled apart. For 8 bits the
    // result is 255.
    return bits >= 32 ? -1 : (int)((1u << bits) - 1u);
}

// ---- diagnostics ----

static int Delta_Shownet(void)
{
    // Gives 0, no printing, while the variable's pointer is still null.
    return msg_shownet ? msg_shownet->intValue : 0;
}

static int Delta_ReadBitPosition(const msg_t *msg)
{
    // With bit at 0 the counted bytes are used up; otherwise the last counted byte is partly used.
    // A readcount of 5 with bit 3 means 4 * 8 + 3 = 35 bits. The constant taken off cancels out,
    // since callers print the difference of two positions.
    if (msg->bit == 0)
        return msg->readcount * 8 - GENTITYNUM_BITS;
    return (msg->readcount - 1) * 8 + msg->bit - GENTITYNUM_BITS;
}

static int Delta_WriteBitPosition(const msg_t *msg)
{
    // Same arithmetic as the read side, but on the bytes written so far.
    if (msg->bit == 0)
        return msg->cursize * 8 - GENTITYNUM_BITS;
    return (msg->cursize - 1) * 8 + msg->bit - GENTITYNUM_BITS;
}

static void Delta_PrintField(const deltaField_t *field, int word)
{
    // A float's word holds its bit pattern and must be turned back before printing. Integral
    // values in the 13-bit range print without decimals.
    if (field->bits == FLOAT_FIELD) {
        float f = BitsAsFloat(word);
        int t;
        if (Delta_SmallIntegralFloat(f, &t))
            Com_ConsolePrint("%s:%i ", field->name, t);
        else
            Com_ConsolePrint("%s:%f ", field->name, f);
    } else {
        Com_ConsolePrint("%s:%i ", field->name, word);
    }
}

// ---- value deltas ----

void MSG_WriteValueDelta(msg_t *msg, int oldV, int newV, int bits)
{
    // An unchanged value costs one bit, a changed one 1 + bits.
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newV, bits);
}

// oldV must equal the one the writer compared with, because a clear flag sends nothing else and
// this value is returned as the result.
int MSG_ReadValueDelta(msg_t *msg, int oldV, int bits)
{
    if (MSG_ReadBits(msg, 1))
        return MSG_ReadBits(msg, bits);
    return oldV;
}

void MSG_WriteKeyedDelta(msg_t *msg, int key, int oldV, int newV, int bits)
{
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // XOR with the same key undoes itself on the reading side. With value 5, key 0x1234 and 8
    // bits, the low byte 0x31 is sent, and 0x31 ^ 0x34 gives 5 again.
    MSG_WriteBits(msg, newV ^ key, bits);
}

int MSG_ReadKeyedDelta(msg_t *msg, int key, int oldV, int bits)
{
    if (MSG_ReadBits(msg, 1)) {
        // The width may be negative, and the mask needs its magnitude because a negative shift
        // count is undefined.
        int w = bits < 0 ? -bits : bits;
        // the key is kept to the field's width, so no key bit leaks into it
        return MSG_ReadBits(msg, bits) ^ (key & Delta_Mask(w));
    }
    return oldV;
}

void MSG_WriteFloatDelta(msg_t *msg, float oldV, float newV, int bits)
{
    // Compared as floats, not as bits: 0.0 and -0.0 count as unchanged, while a NaN differs even
    // from itself and is sent each time.
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // The bit pattern goes whole, so the value arrives exactly; there is no short integer form
    // here as there is in Delta_WriteFloat.
    MSG_WriteBits(msg, FloatAsBits(newV), 32);
}

float MSG_ReadFloatDelta(msg_t *msg, float oldV, int bits)
{
    if (MSG_ReadBits(msg, 1))
        return BitsAsFloat(MSG_ReadBits(msg, 32));
    return oldV;
}

void MSG_WriteKeyedFloatDelta(msg_t *msg, int key, float oldV, float newV, int bits)
{
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // The key is applied to the bit pattern, not to the number. All 32 bits are sent, so the
    // reader needs no mask on the key.
    MSG_WriteBits(msg, FloatAsBits(newV) ^ key, 32);
}

float MSG_ReadKeyedFloatDelta(msg_t *msg, int key, float oldV, int bits)
{
    if (MSG_ReadBits(msg, 1))
        return BitsAsFloat(MSG_ReadBits(msg, 32) ^ key);
    return oldV;
}

// ---- user commands ----

// The thirteen fields after the time, in wire order.
enum {
    // These values index both the int arrays below and usercmdWidths, so a reordering must change
    // the widths in step, and changes the wire format.
    UC_ANGLE0,
    UC_ANGLE1,
    UC_ANGLE2,
    UC_FORWARD,
    UC_RIGHT,
    UC_UP,
    UC_BUTTONS,
    UC_BUTTONS2,
    UC_CGAME1,
    UC_CGAME2,
    UC_EXTRA,
    UC_CGAME3,
    UC_CGAME4,
    UC_FIELDS
};
// Three 16-bit angles, then ten 8-bit fields, one width per enum entry.
static const int usercmdWidths[UC_FIELDS] = { 16, 16, 16, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8 };

// Widens the fields to ints so that one loop can compare and code them. The server time is left
// out because it has its own coding.
static void UserCmd_Get(const usercmd_t *c, int v[UC_FIELDS])
{
    v[UC_ANGLE0] = c->angles[0];
    v[UC_ANGLE1] = c->angles[1];
    v[UC_ANGLE2] = c->angles[2];
    v[UC_FORWARD] = c->forwardmove;
    v[UC_RIGHT] = c->rightmove;
    v[UC_UP] = c->upmove;
    v[UC_BUTTONS] = c->buttons;
    v[UC_BUTTONS2] = c->buttons2;
    v[UC_CGAME1] = c->cgameValue1;
    v[UC_CGAME2] = c->cgameValue2;
    v[UC_EXTRA] = c->extraMove;
    v[UC_CGAME3] = c->cgameValue3;
    v[UC_CGAME4] = c->cgameValue4;
}

static void UserCmd_Set(usercmd_t *c, const int v[UC_FIELDS])
{
    c->angles[0] = v[UC_ANGLE0];
    c->angles[1] = v[UC_ANGLE1];
    c->angles[2] = v[UC_ANGLE2];
    // The narrowing cast restores the sign: -127 goes out as the byte 0x81, and even if that is
    // read back as 129, the cast makes it -127 again.
    c->forwardmove = (signed char)v[UC_FORWARD];
    c->rightmove = (signed char)v[UC_RIGHT];
    c->upmove = (signed char)v[UC_UP];
    c->buttons = (unsigned char)v[UC_BUTTONS];
    c->buttons2 = (unsigned char)v[UC_BUTTONS2];
    c->cgameValue1 = (unsigned char)v[UC_CGAME1];
    c->cgameValue2 = (unsigned char)v[UC_CGAME2];
    c->extraMove = (signed char)v[UC_EXTRA];
    c->cgameValue3 = (signed char)v[UC_CGAME3];
    c->cgameValue4 = (signed char)v[UC_CGAME4];
}

// A time difference in 0..255 travels as 8 bits. A negative difference
// would read back wrong in that form, so it goes as the whole time.
static void UserCmd_WriteTime(msg_t *msg, const usercmd_t *from, const usercmd_t *to)
{
    int d = to->serverTime - from->serverTime;
    // From 1000 to 1050 the flag and the value 50 take 9 bits. A step of 256 no longer fits in 8
    // bits and takes the 33-bit form.
    if (d >= 0 && d < 256) {
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, d, 8);
    } else {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, to->serverTime, 32);
    }
}

static int UserCmd_ReadTime(msg_t *msg, const usercmd_t *from)
{
    // The short form is relative, so from must carry the same time as the writer's from.
    if (MSG_ReadBits(msg, 1))
        return from->serverTime + MSG_ReadBits(msg, 8);
    return MSG_ReadBits(msg, 32);
}

void MSG_WriteDeltaUserCmdKeyed(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to)
{
    // The time goes first and unkeyed, because the reader needs it to build the key for the other
    // fields.
    UserCmd_WriteTime(msg, from, to);
    int a[UC_FIELDS], b[UC_FIELDS];
    UserCmd_Get(from, a);
    UserCmd_Get(to, b);
    // The arrays hold nothing but ints, so there is no padding to upset a byte comparison. The
    // time is not part of it: a command that differs in time alone ends after this one clear bit.
    if (!memcmp(a, b, sizeof(a))) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // Mixing in the time makes equal field values look different on the wire from one command to
    // the next. The reader does the same with the time it has just decoded.
    key ^= to->serverTime;
    for (int i = 0; i < UC_FIELDS; i++)
        MSG_WriteKeyedDelta(msg, key, a[i], b[i], usercmdWidths[i]);
}

void MSG_ReadDeltaUserCmdKeyed(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to)
{
    // All reading from the message and from the old command is done before to is written, apart
    // from the final whole copy, so from and to may be the same object.
    int serverTime = UserCmd_ReadTime(msg, from);
    int a[UC_FIELDS];
    UserCmd_Get(from, a);
    if (MSG_ReadBits(msg, 1)) {
        key ^= serverTime;
        int v[UC_FIELDS];
        for (int i = 0; i < UC_FIELDS; i++)
            v[i] = MSG_ReadKeyedDelta(msg, key, a[i], usercmdWidths[i]);
        *to = *from;
        // Follows the whole copy, which supplies members outside the thirteen fields and would
        // otherwise overwrite the decoded ones.
        UserCmd_Set(to, v);
    } else {
        *to = *from;
    }
    // Set last, since both branches copied the old time over it.
    to->serverTime = serverTime;
}

// The plain form has no flag for the command as a whole, so an unchanged command still costs
// thirteen clear bits after its time. It cannot be read by the keyed reader, even with a key of 0.
void MSG_WriteDeltaUserCmd(msg_t *msg, const usercmd_t *from, const usercmd_t *to)
{
    UserCmd_WriteTime(msg, from, to);
    int a[UC_FIELDS], b[UC_FIELDS];
    UserCmd_Get(from, a);
    UserCmd_Get(to, b);
    for (int i = 0; i < UC_FIELDS; i++)
        MSG_WriteValueDelta(msg, a[i], b[i], usercmdWidths[i]);
}

void MSG_ReadDeltaUserCmd(msg_t *msg, const usercmd_t *from, usercmd_t *to)
{
    int serverTime = UserCmd_ReadTime(msg, from);
    int a[UC_FIELDS], v[UC_FIELDS];
    UserCmd_Get(from, a);
    for (int i = 0; i < UC_FIELDS; i++)
        v[i] = MSG_ReadValueDelta(msg, a[i], usercmdWidths[i]);
    *to = *from;
    UserCmd_Set(to, v);
    // The copy above brought the old time with it, so the decoded one goes in afterwards.
    to->serverTime = serverTime;
}

// ---- table-driven fields ----

static int Delta_LastChanged(const deltaField_t *fields, int count, const void *from, const void *to)
{
    // One more than the index of the last differing row, or 0 when all rows match. Words are
    // compared as bits, so 0.0 and -0.0 count as a change here, unlike in MSG_WriteFloatDelta.
    int lc = 0;
    for (int i = 0; i < count; i++) {
        if (Delta_Word(from, fields[i].offset) != Delta_Word(to, fields[i].offset))
            lc = i + 1;
    }
    return lc;
}

static void Delta_WriteFloat(msg_t *msg, int word)
{
    int t;
    // A small integral float takes 14 bits with its flag, any other 33. For example 100.0 is sent
    // as 100 + 4096 = 4196, and the bias keeps the sent number from being negative.
    if (Delta_SmallIntegralFloat(BitsAsFloat(word), &t)) {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, t + FLOAT_INT_BIAS, FLOAT_INT_BITS);
    } else {
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, word, 32);
    }
}

static void Delta_WriteFieldValue(msg_t *msg, const deltaField_t *field, int word)
{
    if (field->bits == FLOAT_FIELD)
        Delta_WriteFloat(msg, word);
    else
        MSG_WriteBits(msg, word, field->bits);
}

static int Delta_ReadFloat(msg_t *msg)
{
    if (MSG_ReadBits(msg, 1))
        return MSG_ReadBits(msg, 32);
    // Undoes the bias: 4196 - 4096 gives 100.0, returned as a bit pattern like the 32-bit form, so
    // callers can store either as a word.
    return FloatAsBits((float)(MSG_ReadBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS));
}

static int Delta_ReadFieldValue(msg_t *msg, const deltaField_t *field)
{
    // The result is a raw word in both cases, ready for Delta_SetWord.
    return field->bits == FLOAT_FIELD ? Delta_ReadFloat(msg) : MSG_ReadBits(msg, field->bits);
}

// The one-bit flags between field values, gathered and written 32 at a
// time: the coder's bulk put is far cheaper than a write per bit and puts
// the same bits on the wire, so where a run is cut changes nothing.
typedef struct {
    // The first flag put is the lowest bit.
    unsigned bits;
    // Stays in 0..31 between calls, because reaching 32 empties the run.
    int count;
} deltaFlagRun_t;

static inline void Delta_FlushFlags(msg_t *msg, deltaFlagRun_t *run)
{
    // Must run before a value is written, or the value would overtake the flags waiting ahead of
    // it. The count can be 0 here, for example when the 32nd flag has just emptied the run.
    MSG_WriteFlagBits(msg, run->bits, run->count);
    run->bits = 0;
    run->count = 0;
}

static inline void Delta_PutFlag(msg_t *msg, deltaFlagRun_t *run, bool set)
{
    // The cast matters: the shift can reach 31, which must be done on an unsigned value. A shift
    // by 32 cannot happen because of the flush below.
    run->bits |= (unsigned)set << run->count;
    if (++run->count == 32)
        Delta_FlushFlags(msg, run);
}

// ---- entities ----

void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, int force)
{
    // A null to means the entity is gone; if from is null too, nothing is written. With a non-null
    // to, from must be non-null as well, since the comparison below reads it.
    if (!to) {
        if (from) {
            if (Delta_Shownet() >= 2 || Delta_Shownet() == -1)
                Com_ConsolePrint("W|%3i: #%-3i remove\n", msg->cursize, from->number);
            MSG_WriteBits(msg, from->number, GENTITYNUM_BITS);
            MSG_WriteBits(msg, 1, 1);
        }
        return;
    }
    if (to->number < 0 || to->number >= MAX_GENTITIES)
        Com_RaiseError(ERRLEVEL_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);

    int lc = Delta_LastChanged(entityStateFields, ENTITY_STATE_FIELDS, from, to);
    // An unchanged entity is left out of the message altogether unless force is set. Then it sends
    // its number and two clear bits, for not removed and not changed.
    if (lc == 0) {
        if (force) {
            MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
            MSG_WriteBits(msg, 0, 1);
            MSG_WriteBits(msg, 0, 1);
        }
        return;
    }
    MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
    // The low bit goes first, so 2 puts a 0 and then a 1 on the wire, the order in which the
    // reader tests them.
    MSG_WriteFlagBits(msg, 2, 2); // not removed, changed
    // The reader needs the count to know where the flags stop. If just eFlags, the second row,
    // changed and became 0, the count is 2 and the flags are 0, 1, 0 with no value after them.
    MSG_WriteBits(msg, lc, 8);
    // Each field: a changed flag; a changed one then a non-zero flag, and
    // a non-zero one its value.
    deltaFlagRun_t run = {};
    for (int i = 0; i < lc; i++) {
        const deltaField_t *field = &entityStateFields[i];
        int oldW = Delta_Word(from, field->offset);
        int newW = Delta_Word(to, field->offset);
        if (oldW == newW) {
            Delta_PutFlag(msg, &run, false);
            continue;
        }
        Delta_PutFlag(msg, &run, true);
        // Floats are tested by value, so -0.0 also takes the short zero form and arrives as 0.0.
        bool zero = field->bits == FLOAT_FIELD ? BitsAsFloat(newW) == 0.0f : newW == 0;
        Delta_PutFlag(msg, &run, !zero);
        if (zero)
            continue;
        // The flags gathered so far belong before this value on the wire.
        Delta_FlushFlags(msg, &run);
        Delta_WriteFieldValue(msg, field, newW);
    }
    // Sends flags left after the last value, which happens when the last changed field became
    // zero.
    Delta_FlushFlags(msg, &run);
}

void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number)
{
    // The number was read by the caller, so decoding starts at the removed flag.
    if (number < 0 || number >= MAX_GENTITIES)
        Com_RaiseError(ERRLEVEL_DROP, "Bad delta entity number: %i", number);

    int shownet = Delta_Shownet();
    int print = shownet >= 2 || shownet == -1;
    // Taken after the number was read, so the bit count printed at the end leaves the number out.
    int startBit = Delta_ReadBitPosition(msg);

    if (MSG_ReadBits(msg, 1) == 1) {
        memset(to, 0, sizeof(*to));
        // Marks the cleared state as holding no entity, since 0 is itself a valid number.
        to->number = ENTITYNUM_NONE;
        if (print)
            Com_ConsolePrint("%3i: #%-3i remove\n", msg->readcount, number);
        return;
    }
    if (MSG_ReadBits(msg, 1) == 0) {
        *to = *from;
        // from may carry another number than the one this update is for, so the copied one is
        // replaced.
        to->number = number;
        return;
    }
    int lc = MSG_ReadBits(msg, 8);
    // Eight bits can say up to 255, and a count past the table would make the loop read rows that
    // do not exist. The error call does not return here.
    if (lc > ENTITY_STATE_FIELDS)
        Com_RaiseError(ERRLEVEL_DROP, "Bad delta entity field count: %i", lc);

    to->number = number;
    if (print)
        Com_ConsolePrint("%3i: #%-3i ", msg->readcount, to->number);
    for (int i = 0; i < lc; i++) {
        const deltaField_t *field = &entityStateFields[i];
        if (!MSG_ReadBits(msg, 1)) {
            // The old word is copied explicitly because to was not filled from from beforehand on
            // this path.
            Delta_SetWord(to, field->offset, Delta_Word(from, field->offset));
            continue;
        }
        // a clear non-zero flag: the field is now zero
        int w = MSG_ReadBits(msg, 1) ? Delta_ReadFieldValue(msg, field) : 0;
        Delta_SetWord(to, field->offset, w);
        if (print && w)
            Delta_PrintField(field, w);
    }
    // Rows past the sent count are unchanged by definition and take their old words.
    for (int i = lc; i < ENTITY_STATE_FIELDS; i++) {
        const deltaField_t *field = &entityStateFields[i];
        Delta_SetWord(to, field->offset, Delta_Word(from, field->offset));
    }
    if (print)
        Com_ConsolePrint(" (%i bits)\n", Delta_ReadBitPosition(msg) - startBit);
}

// ---- player states ----

// Change mask over n entries (at most 16).
static int Delta_ArrayMask(const int *a, const int *b, int n)
{
    // Bit i stands for entry i, so changes in entries 0 and 2 give 5.
    int mask = 0;
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i])
            mask |= 1 << i;
    }
    return mask;
}

static void Delta_WriteMasked(msg_t *msg, int mask, const int *values, int n, int bits)
{
    // The mask takes 16 bits even for a group with fewer entries; the reader relies on this fixed
    // size.
    MSG_WriteBits(msg, mask, 16);
    for (int i = 0; i < n; i++) {
        if (mask & (1 << i))
            MSG_WriteBits(msg, values[i], bits);
    }
}

// Entries arrive as 16-bit signed values, or whole ones for 32 bits.
static void Delta_ReadMasked(msg_t *msg, int *values, int n, int bits)
{
    // Entries whose bit is clear are left alone, so values must already hold the old state. A mask
    // of 5 is followed by entries 0 and 2, in that order.
    int mask = MSG_ReadBits(msg, 16);
    for (int i = 0; i < n; i++) {
        if (mask & (1 << i))
            values[i] = bits == 32 ? MSG_ReadLong(msg) : MSG_ReadShort(msg);
    }
}

// The player state's arrays after its fields, in wire order: each group
// travels as a flag bit, then (when set) a mask of the changed entries and
// those entries.
typedef struct {
    const char *name; // shown by "cl_shownet 4"
    int offset;       // of the group's first entry
    int count;        // at most 16
    // Width of one entry: 32 for the powerups, 16 for the other groups.
    int bits;
} deltaArrayGroup_t;

// first counts ints, not bytes: a group starting at ammo entry 16 lies 64 bytes into the array.
#define PS_GROUP(name, field, first, count, bits)                                                            \
    {                                                                                                        \
        name, (int)offsetof(playerState_t, field) + (first) * (int)sizeof(int), count, bits                  \
    }

// playerStateGroupRuns refers to these rows by index, so inserting or moving one means changing
// the runs too.
static const deltaArrayGroup_t playerStateGroups[] = {
    PS_GROUP("PS_STATS", stats, 0, MAX_STATS, 16),
    PS_GROUP("PS_PERSISTANT", persistant, 0, MAX_PERSISTANT, 16),
    PS_GROUP("PS_HOLDABLE", holdable, 0, MAX_HOLDABLE, 16),
    PS_GROUP("PS_POWERUPS", powerups, 0, MAX_POWERUPS, 32),
    PS_GROUP("PS_AMMO", ammo, 0, 16, 16),
    PS_GROUP("PS_AMMO", ammo, 16, 16, 16),
    PS_GROUP("PS_AMMO", ammo, 32, 16, 16),
    PS_GROUP("PS_AMMO", ammo, 48, 16, 16),
    PS_GROUP("PS_AMMOCLIP", ammoclip, 0, 16, 16),
    PS_GROUP("PS_AMMOCLIP", ammoclip, 16, 16, 16),
    PS_GROUP("PS_AMMOCLIP", ammoclip, 32, 16, 16),
    PS_GROUP("PS_AMMOCLIP", ammoclip, 48, 16, 16),
};

// Runs of groups; a run with a leading bit sends it first, set when any of
// its groups changed, and nothing more when clear.
static const struct {
    // Rows 0 to 3 share a leading bit and so do the four ammo rows, 4 to 7. The clip rows, 8 to
    // 11, have none and cost four bits even when unchanged.
    int first, count, leadingBit;
} playerStateGroupRuns[] = { { 0, 4, 1 }, { 4, 4, 1 }, { 8, 4, 0 } };

#define PS_GROUP_COUNT ((int)(sizeof(playerStateGroups) / sizeof(playerStateGroups[0])))
// A larger array would have entries that no group sends, and a smaller one would let the last
// groups run past its end.
static_assert(sizeof(((playerState_t *)0)->ammo) == 64 * sizeof(int), "four ammo groups of 16");
static_assert(sizeof(((playerState_t *)0)->ammoclip) == 64 * sizeof(int), "four clip groups of 16");

static inline const int *Delta_Group(const playerState_t *ps, const deltaArrayGroup_t *group)
{
    return (const int *)((const char *)ps + group->offset);
}

static inline int *Delta_GroupOut(playerState_t *ps, const deltaArrayGroup_t *group)
{
    return (int *)((char *)ps + group->offset);
}

void MSG_WriteDeltaPlayer(msg_t *msg, const playerState_t *from, const playerState_t *to)
{
    static const playerState_t zero = {};
    if (!from)
        from = &zero;

    int shownet = Delta_Shownet();
    int print = shownet >= 2 || shownet == -2;
    int startBit = Delta_WriteBitPosition(msg);
    if (print)
        Com_ConsolePrint("W|%3i: playerstate ", msg->cursize);

    int lc = Delta_LastChanged(playerStateFields, PLAYER_STATE_FIELDS, from, to);
    // Written even when 0, because an unchanged player state still sends its array flags.
    MSG_WriteBits(msg, lc, 8);
    // Each field: a changed flag, and a changed one its value.
    deltaFlagRun_t run = {};
    for (int i = 0; i < lc; i++) {
        const deltaField_t *field = &playerStateFields[i];
        int oldW = Delta_Word(from, field->offset);
        int newW = Delta_Word(to, field->offset);
        if (oldW == newW) {
            Delta_PutFlag(msg, &run, false);
            continue;
        }
        // Unlike an entity field, a changed one has no zero flag here: a value that became 0 is
        // sent at its normal width.
        Delta_PutFlag(msg, &run, true);
        Delta_FlushFlags(msg, &run);
        Delta_WriteFieldValue(msg, field, newW);
        if (print)
            Delta_PrintField(field, newW);
    }
    // The array bits come next, so no field flag may still be waiting.
    Delta_FlushFlags(msg, &run);

    // Worked out for all groups first, because a run's leading bit goes out before its groups and
    // depends on all of them.
    int masks[PS_GROUP_COUNT];
    for (int g = 0; g < PS_GROUP_COUNT; g++) {
        const deltaArrayGroup_t *group = &playerStateGroups[g];
        masks[g] = Delta_ArrayMask(Delta_Group(from, group), Delta_Group(to, group), group->count);
    }
    // If just ammo entry 17 changed, the first run sends 0. The ammo run sends 1, then 0 for its
    // first group, 1 with mask 2 and a 16-bit value for the second, and 0, 0. The clip groups send
    // four zeros.
    for (const auto &run : playerStateGroupRuns) {
        if (run.leadingBit) {
            int any = 0;
            for (int g = run.first; g < run.first + run.count; g++)
                any |= masks[g];
            MSG_WriteBits(msg, any != 0, 1);
            if (!any)
                continue;
        }
        for (int g = run.first; g < run.first + run.count; g++) {
            const deltaArrayGroup_t *group = &playerStateGroups[g];
            MSG_WriteBits(msg, masks[g] != 0, 1);
            if (masks[g])
                Delta_WriteMasked(msg, masks[g], Delta_Group(to, group), group->count, group->bits);
        }
    }

    if (print)
        Com_ConsolePrint(" (%i bits)\n", Delta_WriteBitPosition(msg) - startBit);
}

void MSG_ReadDeltaPlayer(msg_t *msg, const playerState_t *from, playerState_t *to)
{
    static const playerState_t zero = {};
    if (!from)
        from = &zero;
    *to = *from;

    int shownet = Delta_Shownet();
    int print = shownet >= 2 || shownet == -2;
    int startBit = Delta_ReadBitPosition(msg);
    if (print)
        Com_ConsolePrint("%3i: playerstate ", msg->readcount);

    int lc = MSG_ReadBits(msg, 8);
    // Guards the table index, as in the entity reader.
    if (lc > PLAYER_STATE_FIELDS)
        Com_RaiseError(ERRLEVEL_DROP, "Bad delta playerstate field count: %i", lc);
    for (int i = 0; i < lc; i++) {
        const deltaField_t *field = &playerStateFields[i];
        // Nothing to store: to began as a copy of the old state, which also covers the rows past
        // the count.
        if (!MSG_ReadBits(msg, 1))
            continue;
        int w = Delta_ReadFieldValue(msg, field);
        Delta_SetWord(to, field->offset, w);
        if (print)
            Delta_PrintField(field, w);
    }

    for (const auto &run : playerStateGroupRuns) {
        // The order of the test matters: a run without a leading bit must not consume one from the
        // message.
        if (run.leadingBit && !MSG_ReadBits(msg, 1))
            continue;
        for (int g = run.first; g < run.first + run.count; g++) {
            const deltaArrayGroup_t *group = &playerStateGroups[g];
            if (!MSG_ReadBits(msg, 1))
                continue;
            // The group names appear at level 4 exactly, not at higher levels.
            if (shownet == 4)
                Com_ConsolePrint("%s ", group->name);
            // Overwrites just the masked entries in to; the others keep the values copied from the
            // old state.
            Delta_ReadMasked(msg, Delta_GroupOut(to, group), group->count, group->bits);
        }
    }

    if (print)
        Com_ConsolePrint(" (%i bits)\n", Delta_ReadBitPosition(msg) - startBit);
}

// ---- "changeVectors" ----

// Nothing adds to these counters, so the command prints nothing.
static int msgChangeVectors[256];

void MSG_ReportChangeVectors_f(void)
{
    for (int i = 0; i < 256; i++) {
        if (msgChangeVectors[i])
            Com_ConsolePrint("%d used %d\n", i, msgChangeVectors[i]);
    }
}
