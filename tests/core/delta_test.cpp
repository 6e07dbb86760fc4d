// Delta coding of user commands, entity states and player states.
#include <gtest/gtest.h>
#include "core/common.h"
#include "fixtures/print_capture.h"
#include <cmath>
#include <limits>
#include <random>

namespace {

// One expected row of a delta field table. These rows are written out here rather than taken from
// the engine, so a reordered, resized or moved engine field fails the table test.
struct SpecRow {
    const char *name;
    // Zero marks a float field. A negative width is a signed field of that many bits, so -16 is
    // sent in 16 bits and sign-extended on reading.
    int bits;
    int offset;
};

// The field tables as published: wire order, widths and byte offsets.
const SpecRow kSpecEntityFields[] = {
    { "eType", 8, 4 },
    { "eFlags", 24, 8 },
    { "pos.trType", 8, 12 },
    { "pos.trTime", 32, 16 },
    { "pos.trDuration", 32, 20 },
    { "pos.trBase[0]", 0, 24 },
    { "pos.trBase[1]", 0, 28 },
    { "pos.trBase[2]", 0, 32 },
    { "pos.trDelta[0]", 0, 36 },
    { "pos.trDelta[1]", 0, 40 },
    { "pos.trDelta[2]", 0, 44 },
    { "apos.trType", 8, 48 },
    { "apos.trTime", 32, 52 },
    { "apos.trDuration", 32, 56 },
    { "apos.trBase[0]", 0, 60 },
    { "apos.trBase[1]", 0, 64 },
    { "apos.trBase[2]", 0, 68 },
    { "apos.trDelta[0]", 0, 72 },
    { "apos.trDelta[1]", 0, 76 },
    { "apos.trDelta[2]", 0, 80 },
    { "time", 32, 84 },
    { "time2", 32, 88 },
    { "origin[0]", 0, 92 },
    { "origin[1]", 0, 96 },
    { "origin[2]", 0, 100 },
    { "origin2[0]", 0, 104 },
    { "origin2[1]", 0, 108 },
    { "origin2[2]", 0, 112 },
    { "angles[0]", 0, 116 },
    { "angles[1]", 0, 120 },
    { "angles[2]", 0, 124 },
    { "angles2[0]", 0, 128 },
    { "angles2[1]", 0, 132 },
    { "angles2[2]", 0, 136 },
    { "otherEntityNum", 10, 140 },
    { "otherEntityNum2", 10, 144 },
    { "groundEntityNum", 10, 148 },
    { "loopSound", 8, 160 },
    { "constantLight", 32, 152 },
    { "dl_intensity", 32, 156 },
    { "modelindex", 9, 164 },
    { "modelindex2", 9, 168 },
    { "frame", 16, 176 },
    { "clientNum", 8, 172 },
    { "solid", 24, 180 },
    { "event", 10, 184 },
    { "eventParm", 8, 188 },
    { "eventSequence", 8, 192 },
    { "events[0]", 8, 196 },
    { "events[1]", 8, 200 },
    { "events[2]", 8, 204 },
    { "events[3]", 8, 208 },
    { "eventParms[0]", 8, 212 },
    { "eventParms[1]", 8, 216 },
    { "eventParms[2]", 8, 220 },
    { "eventParms[3]", 8, 224 },
    { "powerups", 16, 228 },
    { "weapon", 8, 232 },
    { "legsAnim", 10, 236 },
    { "torsoAnim", 10, 240 },
    { "density", 10, 244 },
    { "dmgFlags", 32, 248 },
    { "onFireStart", 32, 252 },
    { "onFireEnd", 32, 256 },
    { "aiChar", 8, 260 },
    { "teamNum", 8, 264 },
    { "effect1Time", 32, 268 },
    { "effect2Time", 32, 272 },
    { "effect3Time", 32, 276 },
    { "aiState", 2, 280 },
    { "animMovetype", 4, 284 },
};
// Row order is wire order, not memory order: torsoTimer at 92 comes before legsAnim at 88, and the
// two weapons words at 980 sit between clientNum and weapon. Sorting the rows by offset would
// describe a different stream.
const SpecRow kSpecPlayerFields[] = {
    { "commandTime", 32, 0 },
    { "pm_type", 8, 4 },
    { "bobCycle", 8, 8 },
    { "pm_flags", 16, 12 },
    { "pm_time", -16, 16 },
    { "origin[0]", 0, 20 },
    { "origin[1]", 0, 24 },
    { "origin[2]", 0, 28 },
    { "velocity[0]", 0, 32 },
    { "velocity[1]", 0, 36 },
    { "velocity[2]", 0, 40 },
    { "weaponTime", -16, 44 },
    { "weaponDelay", -16, 48 },
    { "grenadeTimeLeft", -16, 52 },
    { "gravity", 16, 56 },
    { "leanf", 0, 60 },
    { "speed", 16, 64 },
    { "delta_angles[0]", 16, 68 },
    { "delta_angles[1]", 16, 72 },
    { "delta_angles[2]", 16, 76 },
    { "groundEntityNum", 10, 80 },
    { "legsTimer", 16, 84 },
    { "torsoTimer", 16, 92 },
    { "legsAnim", 10, 88 },
    { "torsoAnim", 10, 96 },
    { "movementDir", 8, 100 },
    { "eFlags", 24, 104 },
    { "eventSequence", 8, 108 },
    { "events[0]", 8, 112 },
    { "events[1]", 8, 116 },
    { "events[2]", 8, 120 },
    { "events[3]", 8, 124 },
    { "eventParms[0]", 8, 128 },
    { "eventParms[1]", 8, 132 },
    { "eventParms[2]", 8, 136 },
    { "eventParms[3]", 8, 140 },
    { "clientNum", 8, 160 },
    { "weapons[0]", 32, 980 },
    { "weapons[1]", 32, 984 },
    { "weapon", 7, 164 },
    { "weaponstate", 4, 168 },
    { "weapAnim", 10, 1164 },
    { "viewangles[0]", 0, 176 },
    { "viewangles[1]", 0, 180 },
    { "viewangles[2]", 0, 184 },
    { "viewheight", -8, 188 },
    { "damageEvent", 8, 192 },
    { "damageYaw", 8, 196 },
    { "damagePitch", 8, 200 },
    { "damageCount", 8, 204 },
    { "mins[0]", 0, 988 },
    { "mins[1]", 0, 992 },
    { "mins[2]", 0, 996 },
    { "maxs[0]", 0, 1000 },
    { "maxs[1]", 0, 1004 },
    { "maxs[2]", 0, 1008 },
    { "crouchMaxZ", 0, 1012 },
    { "crouchViewHeight", 0, 1016 },
    { "standViewHeight", 0, 1020 },
    { "deadViewHeight", 0, 1024 },
    { "runSpeedScale", 0, 1028 },
    { "sprintSpeedScale", 0, 1032 },
    { "crouchSpeedScale", 0, 1036 },
    { "friction", 0, 1048 },
    { "viewlocked", 8, 1040 },
    { "viewlocked_entNum", 16, 1044 },
    { "aiChar", 8, 1052 },
    { "teamNum", 8, 1056 },
    { "gunfx", 8, 1060 },
    { "onFireStart", 32, 1064 },
    { "curWeapHeat", 8, 1448 },
    { "sprintTime", 16, 1144 },
    { "aimSpreadScale", 8, 1176 },
    { "aiState", 2, 1456 },
    { "serverCursorHint", 8, 1068 },
    { "serverCursorHintVal", 8, 1072 },
    { "classWeaponTime", 32, 1152 },
};

// A message together with its own buffer. The message writes into storage, so a copied Writer
// would still refer to the first one's bytes; the tests keep each one in place.
struct Writer {
    unsigned char storage[MAX_MSGLEN];
    msg_t msg;
    Writer() { MSG_Init(&msg, storage, sizeof(storage)); }
    // Can be called more than once. Several tests first check the raw bits, then call it again to
    // run the real reader over the same data from the start.
    void StartReading() { MSG_StartReading(&msg); }
    // Advances the same read position as the MSG_ReadDelta functions, so a header can be taken
    // here and the rest left to the engine.
    int Bits(int n) { return MSG_ReadBits(&msg, n); }
};

// Gives the bit pattern, not the converted value: 2.0f becomes 0x40000000 and -0.0f becomes
// 0x80000000. memcpy avoids reading a float through an int pointer.
int FloatBits(float f)
{
    int i;
    memcpy(&i, &f, 4);
    return i;
}

// The offset is in bytes, and four bytes are always written, so it serves int and float fields
// alike. Float values must go through FloatBits first.
void SetWord(void *record, int offset, int value)
{
    memcpy((unsigned char *)record + offset, &value, 4);
}

// Comparing fields through this compares bits, not numbers: a NaN equals itself, and -0.0 differs
// from 0.0. The delta's notion of "changed" used in these tests depends on that.
int GetWord(const void *record, int offset)
{
    int v;
    memcpy(&v, (const unsigned char *)record + offset, 4);
    return v;
}

} // namespace

TEST(Delta, FieldTablesFollowTheWireOrder)
{
    // Counts are asserted before the loops because one index walks both tables; with a shorter
    // expected table the loops would run past its end.
    ASSERT_EQ(sizeof(kSpecEntityFields) / sizeof(SpecRow), (size_t)ENTITY_STATE_FIELDS);
    ASSERT_EQ(sizeof(kSpecPlayerFields) / sizeof(SpecRow), (size_t)PLAYER_STATE_FIELDS);
    for (int i = 0; i < ENTITY_STATE_FIELDS; i++) {
        EXPECT_STREQ(entityStateFields[i].name, kSpecEntityFields[i].name) << i;
        EXPECT_EQ(entityStateFields[i].bits, kSpecEntityFields[i].bits) << i;
        EXPECT_EQ(entityStateFields[i].offset, kSpecEntityFields[i].offset) << i;
    }
    for (int i = 0; i < PLAYER_STATE_FIELDS; i++) {
        EXPECT_STREQ(playerStateFields[i].name, kSpecPlayerFields[i].name) << i;
        EXPECT_EQ(playerStateFields[i].bits, kSpecPlayerFields[i].bits) << i;
        EXPECT_EQ(playerStateFields[i].offset, kSpecPlayerFields[i].offset) << i;
    }
    // every entity word after the number is a table field
    bool seen[72] = {};
    // The last entity row has offset 284, which is word 71, the final slot of seen.
    for (int i = 0; i < ENTITY_STATE_FIELDS; i++)
        seen[entityStateFields[i].offset / 4] = true;
    // Starts at word 1 because word 0 is the entity number, which travels in the record header and
    // has no table row.
    for (int w = 1; w < 72; w++)
        EXPECT_TRUE(seen[w]) << "word " << w;
}

// With nothing changed, the force argument decides whether the entity appears in the message at
// all: 0 leaves no trace, 1 writes a header that says "same as base".
TEST(Delta, UnchangedEntity)
{
    entityState_t base = {};
    base.number = 5;
    base.eType = 3;
    Writer w;
    MSG_WriteDeltaEntity(&w.msg, &base, &base, 0);
    EXPECT_EQ(w.msg.bitsWritten, 0);

    MSG_WriteDeltaEntity(&w.msg, &base, &base, 1);
    // Ten bits of number, a clear removed bit and a clear changed bit: 10 + 1 + 1 = 12.
    EXPECT_EQ(w.msg.bitsWritten, 12);
    w.StartReading();
    EXPECT_EQ(w.Bits(GENTITYNUM_BITS), 5);
    EXPECT_EQ(w.Bits(1), 0);
    EXPECT_EQ(w.Bits(1), 0);

    w.StartReading();
    entityState_t out;
    // The fill pattern makes a word that the reader failed to set show up in the memcmp below.
    memset(&out, 0x55, sizeof(out));
    int number = w.Bits(GENTITYNUM_BITS);
    base.number = 77; // the reader takes the number it is given
    MSG_ReadDeltaEntity(&w.msg, &base, &out, number);
    base.number = 5;
    EXPECT_EQ(memcmp(&out, &base, sizeof(out)), 0);
}

// A null target state means removal: the number and one set bit, 10 + 1 = 11 bits, with no changed
// bit after it.
TEST(Delta, RemovedEntity)
{
    entityState_t base = {};
    base.number = 9;
    base.eType = 1;
    Writer w;
    MSG_WriteDeltaEntity(&w.msg, &base, nullptr, 0);
    EXPECT_EQ(w.msg.bitsWritten, 11);
    // With neither a base nor a target there is nothing to remove, so the bit count must stay at
    // 11.
    MSG_WriteDeltaEntity(&w.msg, nullptr, nullptr, 0);
    EXPECT_EQ(w.msg.bitsWritten, 11);
    w.StartReading();
    entityState_t out;
    memset(&out, 0x55, sizeof(out));
    // The number is an argument, so it is read before the call starts; the reader itself begins at
    // the removed bit.
    MSG_ReadDeltaEntity(&w.msg, &base, &out, w.Bits(GENTITYNUM_BITS));
    entityState_t expected = {};
    // A removed entity comes back as all zeros except for the number, which is the marker
    // ENTITYNUM_NONE and not the 9 that was sent.
    expected.number = ENTITYNUM_NONE;
    EXPECT_EQ(memcmp(&out, &expected, sizeof(out)), 0);
}

TEST(Delta, EntityFieldForms)
{
    // lc, the changed bit, and then the value form of each field kind
    struct Case {
        const char *what;
        // Index into entityStateFields. Row 22 is origin[0], so its cases also pass over 22
        // unchanged fields.
        int row;
        int word;
        int expectedBits[8]; // the bits read after number, 0, 1, lc, and the row's skip bits; -1 ends
        // Width of the item at the same index in expectedBits. Entries past the -1 are not used,
        // and no expected value may itself be -1.
        int widths[8];
    };
    // A whole float from -4096 to 4095 is sent as value + 4096 in 13 bits: 2.0 gives 4098, -4096
    // gives 0 and 4095 gives 8191. 4096 would need 8192, which takes 14 bits, so it goes as 32 raw
    // bits, like fractions and NaN.
    const Case cases[] = {
        { "eType 3", 0, 3, { 1, 1, 3, -1 }, { 1, 1, 8 } },
        { "eType 0 from 1", 0, 0, { 1, 0, -1 }, { 1, 1 } },
        { "float 2.0", 22, FloatBits(2.0f), { 1, 1, 0, 4098, -1 }, { 1, 1, 1, 13 } },
        { "float 2.5", 22, FloatBits(2.5f), { 1, 1, 1, FloatBits(2.5f), -1 }, { 1, 1, 1, 32 } },
        { "float 4096", 22, FloatBits(4096.0f), { 1, 1, 1, FloatBits(4096.0f), -1 }, { 1, 1, 1, 32 } },
        { "float -4096", 22, FloatBits(-4096.0f), { 1, 1, 0, 0, -1 }, { 1, 1, 1, 13 } },
        { "float 4095", 22, FloatBits(4095.0f), { 1, 1, 0, 8191, -1 }, { 1, 1, 1, 13 } },
        { "float -0.0", 22, FloatBits(-0.0f), { 1, 0, -1 }, { 1, 1 } },
        { "float NaN", 22, 0x7fc00001, { 1, 1, 1, 0x7fc00001, -1 }, { 1, 1, 1, 32 } },
    };
    for (const Case &c : cases) {
        entityState_t from = {}, to = {};
        from.number = to.number = 12;
        // The zero case needs a nonzero base. Otherwise both states would be equal and, without
        // force, no record would be written.
        if (c.row == 0 && c.word == 0)
            from.eType = 1;
        SetWord(&to, entityStateFields[c.row].offset, c.word);
        Writer w;
        MSG_WriteDeltaEntity(&w.msg, &from, &to, 0);
        w.StartReading();
        EXPECT_EQ(w.Bits(GENTITYNUM_BITS), 12) << c.what;
        EXPECT_EQ(w.Bits(1), 0) << c.what;
        EXPECT_EQ(w.Bits(1), 1) << c.what;
        // Only this one row differs, so the count of fields that follow is its index plus one: 1
        // for eType, 23 for origin[0].
        EXPECT_EQ(w.Bits(8), c.row + 1) << c.what;
        // Each earlier field is unchanged and costs one clear bit.
        for (int i = 0; i < c.row; i++)
            EXPECT_EQ(w.Bits(1), 0) << c.what;
        for (int i = 0; c.expectedBits[i] != -1; i++)
            EXPECT_EQ(w.Bits(c.widths[i]), c.expectedBits[i]) << c.what << " item " << i;

        // and the reader gives the value back (-0.0 arrives as +0.0)
        w.StartReading();
        entityState_t out;
        MSG_ReadDeltaEntity(&w.msg, &from, &out, w.Bits(GENTITYNUM_BITS));
        // -0.0 differs from the zero base as a word, so it is sent as a change, but it then takes
        // the one-bit zero form and loses its sign.
        int expected = c.word == FloatBits(-0.0f) ? 0 : c.word;
        EXPECT_EQ(GetWord(&out, entityStateFields[c.row].offset), expected) << c.what;
    }
}

// Unlike an entity, an unchanged player state still takes up space: an 8-bit field count of 0,
// then the empty array flags.
TEST(Delta, IdenticalPlayerState)
{
    playerState_t ps = {};
    ps.commandTime = 100;
    ps.stats[3] = 7;
    Writer w;
    MSG_WriteDeltaPlayer(&w.msg, &ps, &ps);
    // One bit covers stats, persistant, holdable and powerups, one covers all the ammo, and the
    // four sixteens of ammoclip have a bit each.
    EXPECT_EQ(w.msg.bitsWritten, 8 + 1 + 1 + 4);
    w.StartReading();
    EXPECT_EQ(w.Bits(8), 0);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(w.Bits(1), 0);
}

// Entries sent as 16 bits come back sign-extended, so values outside -32768 to 32767 change on the
// way. Powerups use 32 bits and survive.
TEST(Delta, PlayerArraysTravelAsShortsButPowerupsWhole)
{
    playerState_t from = {}, to = {};
    to.stats[2] = 70000;
    to.powerups[5] = 70000;
    to.persistant[15] = -3;
    to.holdable[0] = 40000;
    to.ammo[40] = 12;
    to.ammoclip[63] = 65535;
    Writer w;
    MSG_WriteDeltaPlayer(&w.msg, &from, &to);
    w.StartReading();
    playerState_t out;
    MSG_ReadDeltaPlayer(&w.msg, &from, &out);
    // 70000 - 65536 = 4464, whose bit 15 is clear, so it stays positive. 40000 and 65535 have bit
    // 15 set and come back as -25536 and -1.
    EXPECT_EQ(out.stats[2], 4464);
    EXPECT_EQ(out.powerups[5], 70000);
    EXPECT_EQ(out.persistant[15], -3);
    EXPECT_EQ(out.holdable[0], 40000 - 65536);
    EXPECT_EQ(out.ammo[40], 12);
    EXPECT_EQ(out.ammoclip[63], -1);
}

// Writer and reader must both take a null base as an all-zero state. If only one side did, the
// fields left out as unchanged would be filled from different values.
TEST(Delta, PlayerStateWithoutBaseUsesZeros)
{
    playerState_t to = {};
    to.origin[2] = 24.0f;
    to.ping = 50;         // never transmitted
    to.moduleWord172 = 9; // belongs to the modules, never transmitted
    Writer w;
    MSG_WriteDeltaPlayer(&w.msg, nullptr, &to);
    w.StartReading();
    // Left uninitialised on purpose of the checks below: the zeros in ping and moduleWord172 must
    // come from the reader.
    playerState_t out;
    MSG_ReadDeltaPlayer(&w.msg, nullptr, &out);
    EXPECT_EQ(out.origin[2], 24.0f);
    EXPECT_EQ(out.ping, 0);
    EXPECT_EQ(out.moduleWord172, 0);
}

TEST(Delta, UserCommandTimeForms)
{
    struct Case {
        int from, to;
        int shortForm;
    };
    // The short form holds a forward step of 0 to 255 in 8 bits. 1255 - 1000 = 255 is the largest
    // that fits; a step of 300 takes the whole 32-bit time.
    const Case cases[] = {
        { 1000, 1300, 0 },
        { 1000, 1255, 1 },
        { 1000, 1000, 1 },
        { 1000, 990, 0 },                   // negative: whole time
        { 0x7fffff80, (int)0x80000010, 1 }, // wraps, still 144 ahead
    };
    for (const Case &c : cases) {
        usercmd_t from = {}, to = {};
        from.serverTime = c.from;
        to.serverTime = c.to;
        Writer w;
        MSG_WriteDeltaUserCmdKeyed(&w.msg, 0x1234, &from, &to);
        // Form bit, time and a final "anything else changed" bit: 10 bits in the short form, 34 in
        // the long one.
        EXPECT_EQ(w.msg.bitsWritten, c.shortForm ? 1 + 8 + 1 : 1 + 32 + 1) << c.to;
        w.StartReading();
        EXPECT_EQ(w.Bits(1), c.shortForm);
        // The time is compared as plain bits although a key was passed, because the reader needs
        // the time before it can fold it into the key.
        EXPECT_EQ(w.Bits(c.shortForm ? 8 : 32), c.shortForm ? c.to - c.from : c.to);
        EXPECT_EQ(w.Bits(1), 0); // nothing else changed
        w.StartReading();
        usercmd_t out;
        MSG_ReadDeltaUserCmdKeyed(&w.msg, 0x1234, &from, &out);
        EXPECT_EQ(out.serverTime, c.to);
    }
}

TEST(Delta, KeyedDeltaKeepsTheKeyToTheFieldWidth)
{
    // Key bit 16 must not reach a 16-bit angle.
    usercmd_t from = {}, to = {};
    to.serverTime = 10;
    to.angles[1] = 0x1234;
    // Folding in the time 10 cancels the low bits and leaves 0x10000. Applied to the angle without
    // masking, that would turn 0x1234 into 0x11234.
    const int key = 0x10000 ^ 10; // after the time is folded in, bit 16 stays
    Writer w;
    MSG_WriteDeltaUserCmdKeyed(&w.msg, key, &from, &to);
    w.StartReading();
    usercmd_t out;
    MSG_ReadDeltaUserCmdKeyed(&w.msg, key, &from, &out);
    EXPECT_EQ(out.angles[1], 0x1234);
}

namespace {

// Mixes values so that each float form turns up often: both zeros, whole numbers that fit 13 bits,
// fractions, and values that need the raw form.
float RandomFloat(std::mt19937 &rng)
{
    switch (rng() % 8) {
    case 0:
        return 0.0f;
    case 1:
        return -0.0f;
    case 2:
        // Covers exactly -4096 to 4095, the range of the 13-bit form.
        return (float)((int)(rng() % 8192) - 4096);
    case 3:
        // Runs from -10000 to 9999, so whole numbers fall on both sides of the 13-bit limits.
        return (float)((int)(rng() % 20000) - 10000);
    case 4:
        return std::numeric_limits<float>::quiet_NaN();
    case 5:
        return 1e30f;
    default:
        // The remainder keeps its sign, giving values of either sign up to about 14286 in size,
        // most of them with a fraction.
        return ((int)rng() % 100000) / 7.0f;
    }
}

// Takes the width as the tables store it, negative for signed fields. Half the draws fill the
// field's width, a quarter are zero and a quarter are full 32-bit values.
int RandomInt(std::mt19937 &rng, int bits)
{
    switch (rng() % 4) {
    case 0:
        return 0;
    case 1:
        return (int)rng(); // may exceed the width
    default: {
        int w = bits < 0 ? -bits : bits;
        // The test for 32 comes first because shifting a 32-bit value by 32 is undefined. For a
        // signed width of 16 this yields 0 to 65535, so about half of the results read back as
        // negative.
        return (int)(rng() & (w >= 32 ? ~0u : (1u << w) - 1));
    }
    }
}

// What the reader must produce from a word the writer sent.
int ExpectedWord(const deltaField_t &field, int word, bool entity)
{
    // Works out the reader's result independently of the engine. It applies to fields that were
    // sent; an unchanged field keeps the base's word even if that is wider than the field.
    if (field.bits == 0) {
        float f;
        memcpy(&f, &word, 4);
        // True for -0.0 as well, so both zeros become the all-zero word.
        if (f == 0.0f)
            return 0;
        // The range is tested before the cast because converting a NaN or a huge float to int is
        // undefined. A NaN fails the first comparison and falls through to the raw word.
        if (f >= -4096.0f && f <= 4095.0f && (float)(int)f == f)
            return FloatBits((float)(int)f);
        return word;
    }
    if (entity && word == 0)
        return 0;
    int w = field.bits < 0 ? -field.bits : field.bits;
    // Returns before the shifts below, which would be undefined for a width of 32.
    if (w >= 32)
        return word;
    // Bits above the width are not sent: 0x103 in an 8-bit field arrives as 3.
    unsigned v = (unsigned)word & ((1u << w) - 1);
    // Copies the sign bit upwards for signed fields. With a width of -8, 200 has bit 7 set and
    // becomes 200 - 256 = -56.
    if (field.bits < 0 && (v & (1u << (w - 1))))
        v |= ~((1u << w) - 1);
    return (int)v;
}

// Overwrites about one field in changeOdds and leaves the others alone, so it can both fill a base
// and vary a copy of it. The odds must be at least 1, which touches each field. A redrawn field
// may get its old value back.
void Randomise(void *record, const deltaField_t *fields, int count, std::mt19937 &rng, int changeOdds)
{
    for (int i = 0; i < count; i++) {
        if (rng() % changeOdds)
            continue;
        int w = fields[i].bits == 0 ? FloatBits(RandomFloat(rng)) : RandomInt(rng, fields[i].bits);
        SetWord(record, fields[i].offset, w);
    }
}

} // namespace

TEST(Delta, RandomEntitiesRoundTrip)
{
    // A fixed seed gives the same records on each run, so the record number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(2024);
    // Static keeps the large buffer off the stack. It is shared by all rounds, hence the MSG_Init
    // before each record.
    static Writer w;
    for (int n = 0; n < 10000; n++) {
        entityState_t from, to;
        memset(&from, 0, sizeof(from));
        Randomise(&from, entityStateFields, ENTITY_STATE_FIELDS, rng, 2);
        to = from;
        // Odds from 1 to 20 give anything from a fully redrawn state to a few scattered changes.
        Randomise(&to, entityStateFields, ENTITY_STATE_FIELDS, rng, 1 + rng() % 20);
        // Set separately because the number has no table row, so Randomise does not touch it.
        from.number = to.number = rng() % MAX_GENTITIES;
        for (int i = 0; i < ENTITY_STATE_FIELDS; i++) {
            // make the base hold what a reader would have received
            const deltaField_t &f = entityStateFields[i];
            // Done after to was copied, so a narrowed base field now differs from to and is sent.
            // If both held eType 0x103, the base becomes 3, to still has 0x103, and the value
            // arrives as 3.
            SetWord(&from, f.offset, ExpectedWord(f, GetWord(&from, f.offset), true));
        }
        MSG_Init(&w.msg, w.storage, sizeof(w.storage));
        // Force is on so that an unchanged pair still writes a header; the reading side below
        // expects one each time.
        MSG_WriteDeltaEntity(&w.msg, &from, &to, 1);
        ASSERT_FALSE(w.msg.overflowed);
        entityState_t expected = from;
        for (int i = 0; i < ENTITY_STATE_FIELDS; i++) {
            const deltaField_t &f = entityStateFields[i];
            int t = GetWord(&to, f.offset);
            // Compares against the adjusted base, just as the writer does. Unchanged fields keep
            // the base value already in expected.
            if (t != GetWord(&from, f.offset))
                SetWord(&expected, f.offset, ExpectedWord(f, t, true));
        }
        w.StartReading();
        entityState_t out;
        int number = w.Bits(GENTITYNUM_BITS);
        ASSERT_EQ(number, to.number);
        MSG_ReadDeltaEntity(&w.msg, &from, &out, number);
        ASSERT_EQ(memcmp(&out, &expected, sizeof(out)), 0) << "record " << n;
        // The reader must not have consumed more bytes than the writer produced.
        ASSERT_LE(w.msg.readcount, w.msg.cursize);
    }
}

TEST(Delta, RandomPlayerStatesRoundTrip)
{
    std::mt19937 rng(77);
    static Writer w;
    for (int n = 0; n < 10000; n++) {
        playerState_t from, to;
        memset(&from, 0, sizeof(from));
        Randomise(&from, playerStateFields, PLAYER_STATE_FIELDS, rng, 2);
        // Visits each word of the state's 1464 bytes, so the arrays and the words without a table
        // row get values too. Shorts are used because that is what a base array entry holds after
        // a 16-bit transfer.
        for (int i = 0; i < 1464 / 4; i++)
            if (rng() % 3 == 0)
                SetWord(&from, i * 4, (short)rng());
        to = from;
        Randomise(&to, playerStateFields, PLAYER_STATE_FIELDS, rng, 1 + rng() % 20);
        int arrayOdds = 1 + rng() % 50;
        // Full 32-bit values here, unlike in the base, so that the cut to 16 bits is exercised.
        for (int i = 0; i < 1464 / 4; i++)
            if (rng() % arrayOdds == 0)
                SetWord(&to, i * 4, (int)rng());
        bool noBase = rng() % 10 == 0;
        // Clears the base only after to was derived from it, so to still differs widely from zero.
        // The zeroed copy stands for the null base in the expectation.
        if (noBase)
            memset(&from, 0, sizeof(from));

        MSG_Init(&w.msg, w.storage, sizeof(w.storage));
        MSG_WriteDeltaPlayer(&w.msg, noBase ? nullptr : &from, &to);
        ASSERT_FALSE(w.msg.overflowed);

        // Starts from the base so that words outside the table and the arrays keep its values,
        // even where to differs: such words are not sent.
        playerState_t expected = from;
        for (int i = 0; i < PLAYER_STATE_FIELDS; i++) {
            const deltaField_t &f = playerStateFields[i];
            int t = GetWord(&to, f.offset);
            if (t != GetWord(&from, f.offset))
                SetWord(&expected, f.offset, ExpectedWord(f, t, false));
        }
        // The arrays with their lengths and whether an entry travels in all 32 bits, which is so
        // only for powerups.
        struct {
            int *e;
            const int *f, *t;
            int n;
            bool whole;
        } arrays[] = {
            { expected.stats, from.stats, to.stats, 16, false },
            { expected.persistant, from.persistant, to.persistant, 16, false },
            { expected.holdable, from.holdable, to.holdable, 16, false },
            { expected.powerups, from.powerups, to.powerups, 16, true },
            { expected.ammo, from.ammo, to.ammo, 64, false },
            { expected.ammoclip, from.ammoclip, to.ammoclip, 64, false },
        };
        // Only changed entries are cut to 16 bits. An entry equal to the base is not sent and
        // keeps its full word.
        for (auto &a : arrays)
            for (int i = 0; i < a.n; i++)
                if (a.t[i] != a.f[i])
                    a.e[i] = a.whole ? a.t[i] : (short)a.t[i];

        w.StartReading();
        playerState_t out;
        MSG_ReadDeltaPlayer(&w.msg, noBase ? nullptr : &from, &out);
        ASSERT_EQ(memcmp(&out, &expected, sizeof(out)), 0) << "record " << n;
        ASSERT_LE(w.msg.readcount, w.msg.cursize);
    }
}

TEST(Delta, RandomUserCommandsRoundTrip)
{
    std::mt19937 rng(3);
    static Writer w;
    for (int n = 0; n < 10000; n++) {
        usercmd_t from, to;
        unsigned char *pf = (unsigned char *)&from, *pt = (unsigned char *)&to;
        // Random bytes over the whole struct, so fields of any size start from arbitrary values.
        for (size_t i = 0; i < sizeof(from); i++)
            pf[i] = (unsigned char)rng();
        to = from;
        int odds = 1 + rng() % 8;
        for (size_t i = 0; i < sizeof(to); i++)
            if (rng() % odds == 0)
                pt[i] = (unsigned char)rng();
        // Steers the time so that both forms occur: steps of 0 to 255 take the short form, steps
        // backwards take the long one, and the default keeps whatever the byte changes gave.
        switch (rng() % 3) {
        case 0:
            to.serverTime = from.serverTime + (int)(rng() % 256);
            break;
        case 1:
            to.serverTime = from.serverTime - (int)(rng() % 300);
            break;
        default:
            break;
        }
        int key = (int)rng();
        // Three commands in four use the keyed pair and the rest the plain pair. Writer and reader
        // must be chosen by the same flag, and with the same key.
        bool keyed = rng() % 4 != 0;

        MSG_Init(&w.msg, w.storage, sizeof(w.storage));
        if (keyed)
            MSG_WriteDeltaUserCmdKeyed(&w.msg, key, &from, &to);
        else
            MSG_WriteDeltaUserCmd(&w.msg, &from, &to);

        // The command should arrive as written, apart from the two exceptions below.
        usercmd_t expected = to;
        // The reserved bytes are not sent, so the reader's copy comes from the base.
        memcpy(expected.reserved, from.reserved, 2);
        // A changed angle carries 16 bits, so 0x12345 arrives as 0x2345. An unchanged one is
        // copied from the base with its upper bits intact.
        for (int a = 0; a < 3; a++)
            expected.angles[a] = to.angles[a] == from.angles[a] ? from.angles[a] : to.angles[a] & 0xFFFF;

        w.StartReading();
        usercmd_t out;
        if (keyed)
            MSG_ReadDeltaUserCmdKeyed(&w.msg, key, &from, &out);
        else
            MSG_ReadDeltaUserCmd(&w.msg, &from, &out);
        ASSERT_EQ(memcmp(&out, &expected, sizeof(out)), 0) << "command " << n;
    }
}

TEST(Delta, FieldCountAboveTheTableIsRefused)
{
    Writer w;
    // A hand-made record: not removed, changed, then a count of 72, one more than the 71 entity
    // rows. Accepting it would index past the table.
    MSG_WriteBits(&w.msg, 0, 1);
    MSG_WriteBits(&w.msg, 1, 1);
    MSG_WriteBits(&w.msg, 72, 8);
    w.StartReading();
    static entityState_t from, out;
    EXPECT_TRUE(RaisesError([&] { MSG_ReadDeltaEntity(&w.msg, &from, &out, 3); }));
    EXPECT_STREQ(com_errorText, "Bad delta entity field count: 72");
    // 1024 is one past the largest 10-bit entity number. The expected text shows that the number
    // is refused whatever bits remain in the message.
    EXPECT_TRUE(RaisesError([&] { MSG_ReadDeltaEntity(&w.msg, &from, &out, 1024); }));
    EXPECT_STREQ(com_errorText, "Bad delta entity number: 1024");

    MSG_Init(&w.msg, w.storage, sizeof(w.storage));
    // One more than the 77 player rows. The player record has no number or flags, so the count
    // comes first.
    MSG_WriteBits(&w.msg, 78, 8);
    w.StartReading();
    static playerState_t ps;
    EXPECT_TRUE(RaisesError([&] { MSG_ReadDeltaPlayer(&w.msg, nullptr, &ps); }));
    EXPECT_STREQ(com_errorText, "Bad delta playerstate field count: 78");
}

TEST(DeltaDeathTest, WritingABadEntityNumberIsFatal)
{
    entityState_t from = {}, to = {};
    to.number = 1024;
    Writer w;
    // The write ends the process, so gtest runs it in a child process and checks the exit code and
    // the error text there.
    EXPECT_EXIT(MSG_WriteDeltaEntity(&w.msg, &from, &to, 0), ::testing::ExitedWithCode(1),
                "MSG_WriteDeltaEntity: Bad entity number: 1024");
}

TEST(Delta, GarbageReadsAreHarmless)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; round++) {
        unsigned char storage[64];
        int size = 1 + rng() % 64;
        for (int i = 0; i < size; i++)
            storage[i] = (unsigned char)rng();
        unsigned char original[64];
        memcpy(original, storage, sizeof(original));
        msg_t msg;
        MSG_Init(&msg, storage, size);
        // Marks the random bytes as received content; MSG_Init alone leaves the message empty.
        msg.cursize = size;
        entityState_t from = {}, ent;
        playerState_t ps;
        usercmd_t cmdFrom = {}, cmd;
        // a field count above the table is a drop error; skip those here
        MSG_StartReading(&msg);
        switch (rng() % 3) {
        case 0: {
            // Peeks through a copy of the message so that the real read position stays at the
            // start of the record.
            msg_t copy = msg;
            int removed = MSG_ReadBits(&copy, 1);
            int changed = MSG_ReadBits(&copy, 1);
            // The count exists only when the entity is not removed and has changed. The short
            // circuit keeps the peek from taking other bits for a count.
            if (!removed && changed && MSG_ReadBits(&copy, 8) > ENTITY_STATE_FIELDS)
                break;
            int number = rng() % MAX_GENTITIES;
            MSG_ReadDeltaEntity(&msg, &from, &ent, number);
            // The entity is the one asked for, or removed.
            EXPECT_TRUE(ent.number == number || ent.number == ENTITYNUM_NONE) << round << " " << ent.number;
            break;
        }
        case 1: {
            msg_t copy = msg;
            if (MSG_ReadBits(&copy, 8) > PLAYER_STATE_FIELDS)
                break;
            MSG_ReadDeltaPlayer(&msg, nullptr, &ps);
            break;
        }
        default:
            // A user command carries no field count, so any bytes may be given to it without a
            // check first.
            MSG_ReadDeltaUserCmdKeyed(&msg, (int)rng(), &cmdFrom, &cmd);
            break;
        }
        // Reading writes nothing into the message.
        EXPECT_EQ(memcmp(storage, original, size), 0) << round;
    }
}

TEST(Delta, ShownetPrints)
{
    consoleVar_t shownet = {};
    shownet.intValue = 2;
    // The global now points at a local variable. It must be cleared before this test returns, or
    // later tests would read through a dangling pointer.
    msg_shownet = &shownet;
    entityState_t from = {}, to = {};
    from.number = to.number = 7;
    to.eType = 3;
    Writer w;
    MSG_WriteDeltaEntity(&w.msg, &from, &to, 0);
    // Puts a removal right behind the changed entity, so one message yields both kinds of printed
    // line when read twice in a row.
    MSG_WriteDeltaEntity(&w.msg, &from, nullptr, 0);
    w.StartReading();
    PrintCapture::Start();
    entityState_t out;
    MSG_ReadDeltaEntity(&w.msg, &from, &out, w.Bits(GENTITYNUM_BITS));
    MSG_ReadDeltaEntity(&w.msg, &from, &out, w.Bits(GENTITYNUM_BITS));
    std::string text = std::string(PrintCapture::Stop());
    msg_shownet = nullptr;
    EXPECT_NE(text.find("#7   eType:3  ("), std::string::npos) << text;
    EXPECT_NE(text.find("bits)\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": #7   remove\n"), std::string::npos) << text;
}

namespace {

// A float field's value, after its flags.
void ReferenceFloat(msg_t *msg, int n)
{
    float v;
    memcpy(&v, &n, 4);
    // The range test guards the cast, which is undefined for NaN and large values. Player fields
    // come here without a zero flag, so 0.0 and -0.0 are both written as 4096 in 13 bits.
    if (v >= -4096.0f && v <= 4095.0f && (float)(int)v == v) {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, (int)v + 4096, 13);
    } else {
        MSG_WriteBits(msg, 1, 1);
        // Writes the original word rather than the float, which keeps a NaN's exact bits.
        MSG_WriteBits(msg, n, 32);
    }
}

// The entity delta as published, one MSG_WriteBits per field form.
void ReferenceEntityDelta(msg_t *msg, const entityState_t *from, const entityState_t *to, int force)
{
    // One past the last differing field. Fields from there on are not mentioned in the record, and
    // the reader takes them from the base.
    int lc = 0;
    for (int i = 0; i < ENTITY_STATE_FIELDS; i++)
        if (GetWord(from, entityStateFields[i].offset) != GetWord(to, entityStateFields[i].offset))
            lc = i + 1;
    if (lc == 0) {
        // Without force an unchanged entity leaves the message untouched, not even a number.
        if (force) {
            MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
            MSG_WriteBits(msg, 0, 1);
            MSG_WriteBits(msg, 0, 1);
        }
        return;
    }
    MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, lc, 8);
    for (int i = 0; i < lc; i++) {
        const deltaField_t &f = entityStateFields[i];
        int n = GetWord(to, f.offset);
        if (GetWord(from, f.offset) == n) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        if (f.bits == 0) {
            float v;
            memcpy(&v, &n, 4);
            // Tested as a float so that -0.0, whose word is not zero, also takes the short zero
            // form.
            if (v == 0.0f) {
                MSG_WriteBits(msg, 0, 1);
                continue;
            }
            MSG_WriteBits(msg, 1, 1);
            ReferenceFloat(msg, n);
        } else if (n == 0) {
            MSG_WriteBits(msg, 0, 1);
        } else {
            MSG_WriteBits(msg, 1, 1);
            // The zero test above looks at the whole word, so 0x100 in an 8-bit field is flagged
            // as nonzero and then followed by eight clear bits.
            MSG_WriteBits(msg, n, f.bits);
        }
    }
}

// The player-state delta as published, one MSG_WriteBits per flag: the
// fields up to the last changed one, then the arrays in three runs (stats,
// persistant, holdable and powerups behind one bit; the ammo's four
// sixteens behind another; the clips' four sixteens with no bit), each
// array a bit, then its change mask and changed entries.
void ReferencePlayerDelta(msg_t *msg, const playerState_t *from, const playerState_t *to)
{
    int lc = 0;
    for (int i = 0; i < PLAYER_STATE_FIELDS; i++)
        if (GetWord(from, playerStateFields[i].offset) != GetWord(to, playerStateFields[i].offset))
            lc = i + 1;
    // Written even when it is 0, since the array flags follow in any case.
    MSG_WriteBits(msg, lc, 8);
    for (int i = 0; i < lc; i++) {
        const deltaField_t &f = playerStateFields[i];
        int n = GetWord(to, f.offset);
        if (GetWord(from, f.offset) == n) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        // Player fields have no zero flag after the changed bit, unlike entity fields; a zero
        // integer is sent at full width.
        if (f.bits == 0)
            ReferenceFloat(msg, n);
        else
            MSG_WriteBits(msg, n, f.bits);
    }
    // Twelve blocks of sixteen entries in wire order. Run r uses blocks 4r to 4r + 3, which the
    // mask and writing loops rely on.
    struct {
        const int *f, *t;
        int bits;
    } arrays[12] = {
        { from->stats, to->stats, 16 },
        { from->persistant, to->persistant, 16 },
        { from->holdable, to->holdable, 16 },
        { from->powerups, to->powerups, 32 },
    };
    // The 64-entry arrays are cut into sixteens because a change mask has 16 bits. ammo[40] lands
    // in block 4 + 2 = 6 as entry 8.
    for (int k = 0; k < 4; k++) {
        arrays[4 + k] = { from->ammo + 16 * k, to->ammo + 16 * k, 16 };
        arrays[8 + k] = { from->ammoclip + 16 * k, to->ammoclip + 16 * k, 16 };
    }
    // Whole ints are compared, so a change only above bit 15 still sets the mask, although the 16
    // bits sent are the same as before.
    int masks[12] = {};
    for (int a = 0; a < 12; a++)
        for (int i = 0; i < 16; i++)
            if (arrays[a].f[i] != arrays[a].t[i])
                masks[a] |= 1 << i;
    for (int run = 0; run < 3; run++) {
        // The third run, the clips, has no shared bit; its four blocks are always visited.
        if (run < 2) {
            int any = masks[4 * run] | masks[4 * run + 1] | masks[4 * run + 2] | masks[4 * run + 3];
            MSG_WriteBits(msg, any != 0, 1);
            if (!any)
                continue;
        }
        for (int a = 4 * run; a < 4 * run + 4; a++) {
            MSG_WriteBits(msg, masks[a] != 0, 1);
            if (!masks[a])
                continue;
            MSG_WriteBits(msg, masks[a], 16);
            // Entries follow in rising index order, matching the mask from its lowest bit up.
            for (int i = 0; i < 16; i++)
                if (masks[a] & (1 << i))
                    MSG_WriteBits(msg, arrays[a].t[i], arrays[a].bits);
        }
    }
}

// Writes one record by the published form and by the engine into
// buffers of every size up to the whole delta, each from a bit position
// other than zero, and checks that both give the same bits and overflow
// alike. write(msg, reference) writes the record one way.
template <typename Write> void ExpectWritersAgree(std::mt19937 &rng, int n, int largest, Write write)
{
    // Both buffers have room for the largest size passed in, 4096, so the comparison can cover
    // bytes beyond the size given to the message.
    static unsigned char a[4096], b[4096];
    int full = 0;
    // Steps by one byte up to 64 to stop the writers at many different points in a record, then
    // doubles: 128, 256 and so on up to largest.
    for (int size = 4; size <= largest; size = size < 64 ? size + 1 : size * 2) {
        // The same fill on both sides makes untouched bytes equal, so a stray write past the
        // message's size by one writer is noticed.
        memset(a, 0xCC, sizeof(a));
        memset(b, 0xCC, sizeof(b));
        msg_t ma, mb;
        MSG_Init(&ma, a, size);
        MSG_Init(&mb, b, size);
        // Starting 0 to 7 bits in tests writers that gather bits, whose output must not depend on
        // byte alignment.
        int lead = rng() % 8;
        if (lead) {
            MSG_WriteBits(&ma, 5, lead);
            MSG_WriteBits(&mb, 5, lead);
        }
        write(&ma, true);
        write(&mb, false);
        ASSERT_EQ(ma.bit, mb.bit) << "record " << n << " size " << size;
        ASSERT_EQ(ma.cursize, mb.cursize) << "record " << n << " size " << size;
        ASSERT_EQ(ma.bitsWritten, mb.bitsWritten) << "record " << n << " size " << size;
        ASSERT_EQ(ma.overflowed, mb.overflowed) << "record " << n << " size " << size;
        ASSERT_EQ(memcmp(a, b, sizeof(a)), 0) << "record " << n << " size " << size;
        // Stops after the second size that holds the whole record, since larger buffers would only
        // repeat the same result.
        if (!ma.overflowed && ++full > 1)
            break;
    }
}

} // namespace

// The player-state writer, likewise: its flags gathered into runs give
// the published bits, and it overflows where the published form would.
TEST(Delta, PlayerDeltasEqualTheFieldByFieldFormInEveryBufferSize)
{
    std::mt19937 rng(911);
    for (int n = 0; n < 2000; n++) {
        playerState_t from, to;
        memset(&from, 0, sizeof(from));
        Randomise(&from, playerStateFields, PLAYER_STATE_FIELDS, rng, 2);
        to = from;
        // sparse changes make runs of unchanged fields past 32; dense few
        Randomise(&to, playerStateFields, PLAYER_STATE_FIELDS, rng, 1 + rng() % 60);
        // Often changes the last row, which forces a count of 77 and makes both writers walk the
        // whole table.
        if (rng() % 4 == 0)
            SetWord(&to, playerStateFields[PLAYER_STATE_FIELDS - 1].offset, (int)rng());
        // High odds leave many blocks and whole runs without a change, so the clear flags are
        // tested as well as the masks.
        int arrayOdds = 1 + rng() % 400;
        for (int i = 0; i < 1464 / 4; i++)
            if (rng() % arrayOdds == 0)
                SetWord(&to, i * 4, (int)rng());
        // The base is always given here because the reference form reads through it and has no
        // null case.
        ExpectWritersAgree(rng, n, 4096, [&](msg_t *msg, bool reference) {
            if (reference)
                ReferencePlayerDelta(msg, &from, &to);
            else
                MSG_WriteDeltaPlayer(msg, &from, &to);
        });
        // A failed ASSERT leaves only the helper it is in, so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
}

// The writer must give the published form's bits exactly, long runs of
// unchanged fields included, and overflow where it would, in buffers of
// every size up to the whole delta.
TEST(Delta, EntityDeltasEqualTheFieldByFieldFormInEveryBufferSize)
{
    std::mt19937 rng(909);
    for (int n = 0; n < 3000; n++) {
        entityState_t from, to;
        memset(&from, 0, sizeof(from));
        Randomise(&from, entityStateFields, ENTITY_STATE_FIELDS, rng, 2);
        to = from;
        // sparse changes make long unchanged runs; dense ones few
        Randomise(&to, entityStateFields, ENTITY_STATE_FIELDS, rng, 1 + rng() % 40);
        if (rng() % 4 == 0)
            SetWord(&to, entityStateFields[ENTITY_STATE_FIELDS - 1].offset, (int)rng());
        from.number = to.number = rng() % MAX_GENTITIES;
        // Matters when the two states are equal: 0 must give no bits and 1 the 12-bit header.
        int force = rng() % 2;
        // 1024 is ample: a header of 20 bits and 71 fields of at most 35 bits make 2505 bits,
        // under 320 bytes.
        ExpectWritersAgree(rng, n, 1024, [&](msg_t *msg, bool reference) {
            if (reference)
                ReferenceEntityDelta(msg, &from, &to, force);
            else
                MSG_WriteDeltaEntity(msg, &from, &to, force);
        });
        if (HasFatalFailure())
            return;
    }
}
