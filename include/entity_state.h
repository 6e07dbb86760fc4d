// The three records the game modules exchange with the engine every frame.
// The modules are built separately and use these byte layouts in their own
// memory, so every offset is fixed and checked below.
#pragma once
#include <stddef.h>

// Fixes the memory layout of three records: one command from a player, the state of one entity and
// the state of one player. The limits come first because they size the arrays inside the records.
// The structs follow, and then compile-time checks compare the size and the member offsets with
// literal numbers, so a changed limit, type or member order stops the build instead of shifting
// data under a module built earlier. Nothing here runs; the whole contract is the position of the
// bytes.
#define MAX_GENTITIES   1024
// The marker takes the last number of the range, 1023, so ordinary entities can use 0 to 1022. It
// still fits in GENTITYNUM_BITS, where it is ten one bits, and it stays a valid index into an
// array of MAX_GENTITIES elements. The bit count and the limit must change together: 1 << 10 =
// 1024.
#define ENTITYNUM_NONE  (MAX_GENTITIES - 1) // none, removed, end of list
#define GENTITYNUM_BITS 10

#define MAX_STATS      16
#define MAX_PERSISTANT 16
#define MAX_POWERUPS   16
// Sizes both ammo and ammoclip in playerState_t, 64 * 4 = 256 bytes each: ammo starts at 400, so
// ammoclip starts at 656 and holdable at 912. The weapons member is two ints, 64 bits in all, and
// does not follow this limit by itself.
#define MAX_WEAPONS    64
#define MAX_HOLDABLE   16
#define MAX_PS_EVENTS  4
#define MAX_EVENTS     4

// 28 bytes, sent delta-coded against the previous command.
typedef struct {
    int serverTime;
    unsigned char buttons;
    unsigned char buttons2;
    unsigned char cgameValue1;
    unsigned char cgameValue2;
    int angles[3]; // 16-bit angle units, 65536 = 360 degrees
    signed char forwardmove;
    signed char rightmove;
    signed char upmove;
    signed char extraMove;
    signed char cgameValue3;
    signed char cgameValue4;
    // The members before this end at byte 26. Naming the last two bytes makes the padding to 28, a
    // multiple of the int alignment, part of the layout rather than something left to the
    // compiler.
    unsigned char reserved[2]; // not transmitted
} usercmd_t;

// A position or angle over time.
typedef struct {
    int trType;
    int trTime;
    int trDuration;
    float trBase[3];
    float trDelta[3];
} trajectory_t;

// 288 bytes: number, then 71 coded fields. Wire order (the field table)
// differs from memory order around loopSound and frame.
typedef struct {
    // This number and the 71 fields after it are 72 four-byte values, 72 * 4 = 288, so the struct
    // has no padding. A trajectory_t counts as nine of them.
    int number; // 0..1023, ENTITYNUM_NONE for none or removed
    int eType;
    int eFlags;
    trajectory_t pos;
    trajectory_t apos;
    int time;
    int time2;
    float origin[3];
    float origin2[3];
    float angles[3];
    float angles2[3];
    int otherEntityNum;
    int otherEntityNum2;
    int groundEntityNum;
    int constantLight;
    int dl_intensity;
    int loopSound;
    int modelindex;
    int modelindex2;
    int clientNum;
    int frame;
    int solid;
    int event;
    int eventParm;
    int eventSequence;
    int events[MAX_EVENTS];
    int eventParms[MAX_EVENTS];
    int powerups;
    int weapon;
    int legsAnim;
    int torsoAnim;
    int density;
    int dmgFlags;
    int onFireStart;
    int onFireEnd;
    int aiChar;
    int teamNum;
    int effect1Time;
    int effect2Time;
    int effect3Time;
    int aiState;
    int animMovetype;
} entityState_t;

// 1464 bytes. The moduleWords* members belong to the game modules: the
// engine neither transmits nor interprets them, only copies them along.
typedef struct {
    int commandTime;
    int pm_type;
    int bobCycle;
    int pm_flags;
    int pm_time;
    float origin[3];
    float velocity[3];
    int weaponTime;
    int weaponDelay;
    int grenadeTimeLeft;
    int gravity;
    float leanf;
    int speed;
    int delta_angles[3];
    int groundEntityNum;
    int legsTimer;
    int legsAnim;
    int torsoTimer;
    int torsoAnim;
    int movementDir;
    int eFlags;
    int eventSequence;
    int events[MAX_PS_EVENTS];
    int eventParms[MAX_PS_EVENTS];
    // The number in such a name is the member's byte offset. eventParms starts at 128 and takes 4
    // * 4 bytes, so this block starts at 144 and clientNum follows at 160. The engine copies these
    // words along, so the space must stay even though the engine gives it no meaning.
    int moduleWords144[4]; // bytes 144..159
    int clientNum;
    int weapon;
    int weaponstate;
    int moduleWord172;
    float viewangles[3];
    int viewheight;
    int damageEvent;
    int damageYaw;
    int damagePitch;
    int damageCount;
    int stats[MAX_STATS];
    int persistant[MAX_PERSISTANT];
    int powerups[MAX_POWERUPS];
    int ammo[MAX_WEAPONS];
    int ammoclip[MAX_WEAPONS];
    int holdable[MAX_HOLDABLE];
    int moduleWord976;
    int weapons[2];
    float mins[3];
    float maxs[3];
    float crouchMaxZ;
    float crouchViewHeight;
    float standViewHeight;
    float deadViewHeight;
    float runSpeedScale;
    float sprintSpeedScale;
    float crouchSpeedScale;
    int viewlocked;
    int viewlocked_entNum;
    float friction;
    int aiChar;
    int teamNum;
    int gunfx;
    int onFireStart;
    int serverCursorHint;
    int serverCursorHintVal;
    int moduleWords1076[14]; // bytes 1076..1131
    int ping;                // written by the server every frame, not sent
    int moduleWord1136;
    int moduleWord1140;
    int sprintTime;
    int moduleWord1148;
    int classWeaponTime;
    int moduleWord1156;
    int moduleWord1160;
    int weapAnim;
    int moduleWord1168;
    int moduleWord1172;
    int aimSpreadScale;
    // The length is what keeps the next member in place: 1180 + 67 * 4 = 1448, the offset of
    // curWeapHeat. Giving one of these words a name of its own means splitting the array and
    // keeping that sum.
    int moduleWords1180[67]; // bytes 1180..1447
    int curWeapHeat;
    int moduleWord1452;
    int aiState;
    int moduleWord1460;
} playerState_t;

// Takes a member and its expected offset, and puts the member's name into the message, so a failed
// build says which one moved. The member may be a nested one such as pos.trType, which checks the
// place of the trajectory and the layout inside it together. The three helpers are undefined again
// at the end, so their short names do not leak into code that includes this header.
#define ES_AT(f, o) static_assert(offsetof(entityState_t, f) == (o), "entityState_t." #f)
#define PS_AT(f, o) static_assert(offsetof(playerState_t, f) == (o), "playerState_t." #f)
#define UC_AT(f, o) static_assert(offsetof(usercmd_t, f) == (o), "usercmd_t." #f)

// The size needs a check of its own: a member added at the very end would leave the offsets below
// correct and still make the record longer than the one a module has in its memory.
static_assert(sizeof(usercmd_t) == 28, "usercmd_t is 28 bytes");
UC_AT(serverTime, 0);
UC_AT(buttons, 4);
UC_AT(buttons2, 5);
UC_AT(cgameValue1, 6);
UC_AT(cgameValue2, 7);
UC_AT(angles, 8);
UC_AT(forwardmove, 20);
UC_AT(rightmove, 21);
UC_AT(upmove, 22);
UC_AT(extraMove, 23);
UC_AT(cgameValue3, 24);
UC_AT(cgameValue4, 25);
UC_AT(reserved, 26);

static_assert(sizeof(trajectory_t) == 36, "trajectory_t is 36 bytes");
static_assert(sizeof(entityState_t) == 288, "entityState_t is 288 bytes");
ES_AT(number, 0);
ES_AT(eType, 4);
ES_AT(eFlags, 8);
// pos starts at 12 and is 36 bytes long, so apos starts at 48 and time at 84. A change to
// trajectory_t therefore moves the rest of the entity record.
ES_AT(pos.trType, 12);
ES_AT(pos.trTime, 16);
ES_AT(pos.trDuration, 20);
ES_AT(pos.trBase, 24);
ES_AT(pos.trDelta, 36);
ES_AT(apos.trType, 48);
ES_AT(apos.trTime, 52);
ES_AT(apos.trDuration, 56);
ES_AT(apos.trBase, 60);
ES_AT(apos.trDelta, 72);
ES_AT(time, 84);
ES_AT(time2, 88);
ES_AT(origin, 92);
ES_AT(origin2, 104);
ES_AT(angles, 116);
ES_AT(angles2, 128);
ES_AT(otherEntityNum, 140);
ES_AT(otherEntityNum2, 144);
ES_AT(groundEntityNum, 148);
ES_AT(constantLight, 152);
ES_AT(dl_intensity, 156);
ES_AT(loopSound, 160);
ES_AT(modelindex, 164);
ES_AT(modelindex2, 168);
ES_AT(clientNum, 172);
ES_AT(frame, 176);
ES_AT(solid, 180);
ES_AT(event, 184);
ES_AT(eventParm, 188);
ES_AT(eventSequence, 192);
ES_AT(events, 196);
ES_AT(eventParms, 212);
ES_AT(powerups, 228);
ES_AT(weapon, 232);
ES_AT(legsAnim, 236);
ES_AT(torsoAnim, 240);
ES_AT(density, 244);
ES_AT(dmgFlags, 248);
ES_AT(onFireStart, 252);
ES_AT(onFireEnd, 256);
ES_AT(aiChar, 260);
ES_AT(teamNum, 264);
ES_AT(effect1Time, 268);
ES_AT(effect2Time, 272);
ES_AT(effect3Time, 276);
ES_AT(aiState, 280);
ES_AT(animMovetype, 284);

static_assert(sizeof(playerState_t) == 1464, "playerState_t is 1464 bytes");
PS_AT(commandTime, 0);
PS_AT(pm_type, 4);
PS_AT(bobCycle, 8);
PS_AT(pm_flags, 12);
PS_AT(pm_time, 16);
PS_AT(origin, 20);
PS_AT(velocity, 32);
PS_AT(weaponTime, 44);
PS_AT(weaponDelay, 48);
PS_AT(grenadeTimeLeft, 52);
PS_AT(gravity, 56);
PS_AT(leanf, 60);
PS_AT(speed, 64);
PS_AT(delta_angles, 68);
PS_AT(groundEntityNum, 80);
PS_AT(legsTimer, 84);
PS_AT(legsAnim, 88);
PS_AT(torsoTimer, 92);
PS_AT(torsoAnim, 96);
PS_AT(movementDir, 100);
PS_AT(eFlags, 104);
PS_AT(eventSequence, 108);
PS_AT(events, 112);
PS_AT(eventParms, 128);
PS_AT(moduleWords144, 144);
PS_AT(clientNum, 160);
PS_AT(weapon, 164);
PS_AT(weaponstate, 168);
PS_AT(moduleWord172, 172);
PS_AT(viewangles, 176);
PS_AT(viewheight, 188);
PS_AT(damageEvent, 192);
PS_AT(damageYaw, 196);
PS_AT(damagePitch, 200);
PS_AT(damageCount, 204);
PS_AT(stats, 208);
PS_AT(persistant, 272);
PS_AT(powerups, 336);
PS_AT(ammo, 400);
PS_AT(ammoclip, 656);
PS_AT(holdable, 912);
PS_AT(moduleWord976, 976);
PS_AT(weapons, 980);
PS_AT(mins, 988);
PS_AT(maxs, 1000);
PS_AT(crouchMaxZ, 1012);
PS_AT(crouchViewHeight, 1016);
PS_AT(standViewHeight, 1020);
PS_AT(deadViewHeight, 1024);
PS_AT(runSpeedScale, 1028);
PS_AT(sprintSpeedScale, 1032);
PS_AT(crouchSpeedScale, 1036);
PS_AT(viewlocked, 1040);
PS_AT(viewlocked_entNum, 1044);
PS_AT(friction, 1048);
PS_AT(aiChar, 1052);
PS_AT(teamNum, 1056);
PS_AT(gunfx, 1060);
PS_AT(onFireStart, 1064);
PS_AT(serverCursorHint, 1068);
PS_AT(serverCursorHintVal, 1072);
PS_AT(moduleWords1076, 1076);
PS_AT(ping, 1132);
PS_AT(moduleWord1136, 1136);
PS_AT(moduleWord1140, 1140);
PS_AT(sprintTime, 1144);
PS_AT(moduleWord1148, 1148);
PS_AT(classWeaponTime, 1152);
PS_AT(moduleWord1156, 1156);
PS_AT(moduleWord1160, 1160);
PS_AT(weapAnim, 1164);
PS_AT(moduleWord1168, 1168);
PS_AT(moduleWord1172, 1172);
PS_AT(aimSpreadScale, 1176);
PS_AT(moduleWords1180, 1180);
PS_AT(curWeapHeat, 1448);
PS_AT(moduleWord1452, 1452);
PS_AT(aiState, 1456);
// The last member ends at 1460 + 4 = 1464, which is the whole size, so there is no hidden padding
// at the end.
PS_AT(moduleWord1460, 1460);

#undef ES_AT
#undef PS_AT
#undef UC_AT
