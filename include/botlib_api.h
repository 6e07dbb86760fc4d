// The bot library boundary: the 24 host services the server hands the
// library, the 136 operations the library hands back, and the records that
// pass through them. The server game module fills and reads many of these
// records in its own memory (it is built separately, possibly as bytecode),
// so their layouts are fixed little-endian formats pinned below.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "include/shared.h"

// The version BotLibGetExports must be called with.
#define BOTLIB_API_VERSION 2

// Status codes of library operations.
typedef enum {
    BOTLIB_OK = 0,
    BOTLIB_NOT_SETUP = 1,
    BOTLIB_INVALID_ENTITY = 4,
    BOTLIB_NAV_NOT_LOADED = 5,
    BOTLIB_NAV_CANNOT_OPEN = 6,
    BOTLIB_NAV_WRONG_ID = 9,
    BOTLIB_NAV_WRONG_VERSION = 10,
    BOTLIB_NAV_LUMP_FAILED = 11,
    BOTLIB_CHAT_FAILED = 27,
    BOTLIB_ITEM_WEIGHTS_FAILED = 28,
    BOTLIB_ITEM_CONFIG_FAILED = 29,
    BOTLIB_WEAPON_WEIGHTS_FAILED = 30,
    BOTLIB_WEAPON_CONFIG_FAILED = 31
} botLibError_t;

// Severities of the host's print service.
typedef enum {
    BOTPRINT_MESSAGE = 1,
    BOTPRINT_WARNING = 2,
    BOTPRINT_ERROR = 3,
    BOTPRINT_FATAL = 4, // only prints
    BOTPRINT_EXIT = 5   // raises a drop error
} botPrintType_t;

// ---------------------------------------------------------------- host traces

typedef struct {
    float normal[3];
    float dist;
    uint8_t type;
    uint8_t signBits;
    uint8_t pad[2];
} botTracePlane_t;

// The library's trace record as the host's trace services fill it.
typedef struct {
    int32_t allSolid;
    int32_t startSolid;
    float fraction;
    vector3_t endPos;
    botTracePlane_t plane;
    int32_t zero44;        // set to 0
    int32_t zero48;        // set to 0
    uint8_t unwritten[20]; // left as they were
    int32_t surfaceFlags;
    int32_t contents; // set to 0
    int32_t entityNum;
} botTrace_t;

static_assert(sizeof(botTracePlane_t) == 20, "botTracePlane_t is 20 bytes");
static_assert(sizeof(botTrace_t) == 84, "botTrace_t is 84 bytes");
#define BT_AT(f, o) static_assert(offsetof(botTrace_t, f) == (o), "botTrace_t." #f)
BT_AT(allSolid, 0);
BT_AT(startSolid, 4);
BT_AT(fraction, 8);
BT_AT(endPos, 12);
BT_AT(plane.normal, 24);
BT_AT(plane.dist, 36);
BT_AT(plane.type, 40);
BT_AT(plane.signBits, 41);
BT_AT(zero44, 44);
BT_AT(zero48, 48);
BT_AT(unwritten, 52);
BT_AT(surfaceFlags, 72);
BT_AT(contents, 76);
BT_AT(entityNum, 80);
#undef BT_AT

// ---------------------------------------------------------------- host services

// Copied by the library at BotLibGetExports and called through the copy.
// Slot order is fixed. File modes: 0 read, 1 write, 2 append, 3 append
// with a flush after each write, BOTFILE_REPLACE; seek origins: 0 current,
// 1 end, 2 start. A failed open or close leaves the system's reason in
// errno.
// Writes beside the file, which the close replaces only when every byte
// was written (nonzero from the close: the old file stayed as it was).
#define BOTFILE_REPLACE 4

typedef struct {
    void (*Print)(int severity, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void (*Trace)(botTrace_t *result, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                  const vector3_t end, int passEntity, int contentMask);
    void (*EntityTrace)(botTrace_t *result, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                        const vector3_t end, int entityNum, int contentMask);
    int (*PointContents)(const vector3_t point);
    int (*InPVS)(const vector3_t p1, const vector3_t p2);
    const char *(*BSPEntityData)(void);
    void (*BSPModelBounds)(int modelNum, const vector3_t angles, vector3_t mins, vector3_t maxs,
                           vector3_t origin);
    void (*ClientCommand)(int client, const char *command);
    void *(*GetMemory)(int size); // zero-filled zone block, bot-library tag
    void (*FreeMemory)(void *block);
    void (*FreeTaggedMemory)(void); // never called by the library
    void *(*HunkAlloc)(int size);   // permanent, zero-filled
    int (*FS_FOpenFile)(const char *path, int *handle, int mode);
    int (*FS_Read)(void *buffer, int length, int handle);
    int (*FS_Write)(const void *buffer, int length, int handle);
    int (*FS_CloseHandle)(int handle); // nonzero: written bytes were lost
    int (*FS_Seek)(int handle, int offset, int origin);
    int (*DebugLineCreate)(void);
    void (*DebugLineDelete)(int id);
    void (*DebugLineShow)(int id, const vector3_t start, const vector3_t end, int color);
    int (*DebugPolygonCreate)(int color, int numPoints, const vector3_t *points);
    void (*DebugPolygonDelete)(int id);
    int (*GameVisibilityQuery)(int a, int b, int c, int d, int e);
    int (*GameAreaQuery)(int a, int b, int c, int d, int e);
    // As GetMemory, or null when the zone cannot hold the block: for blocks
    // a file sizes, which are refused rather than fatal.
    void *(*TryGetMemory)(int size);
} botLibImports_t;

#define BOTLIB_IMPORT_SLOTS 25
static_assert(sizeof(botLibImports_t) == BOTLIB_IMPORT_SLOTS * sizeof(void (*)(void)),
              "botLibImports_t holds 24 function pointers");
static_assert(offsetof(botLibImports_t, GetMemory) == 8 * 4, "import slot 8");
static_assert(offsetof(botLibImports_t, HunkAlloc) == 11 * 4, "import slot 11");
static_assert(offsetof(botLibImports_t, FS_Seek) == 16 * 4, "import slot 16");
static_assert(offsetof(botLibImports_t, GameAreaQuery) == 23 * 4, "import slot 23");

// ---------------------------------------------------------------- navigation records

typedef struct {
    int32_t startSolid; // the trace starts where the box may not be
    float fraction;
    vector3_t endPos;
    int32_t ent; // entity hit, 0 for none
    int32_t lastArea;
    int32_t area; // area that stopped the box, 0 for solid space
    int32_t planeNum;
} aasTrace_t;

static_assert(sizeof(aasTrace_t) == 36, "aasTrace_t is 36 bytes");
static_assert(offsetof(aasTrace_t, ent) == 20, "aasTrace_t.ent");
static_assert(offsetof(aasTrace_t, planeNum) == 32, "aasTrace_t.planeNum");

typedef struct {
    int32_t valid;
    int32_t type;
    int32_t flags;
    float lastUpdateTime; // world time, seconds
    float updateInterval;
    int32_t number;
    vector3_t origin;
    vector3_t angles;
    vector3_t oldOrigin;
    vector3_t previousOrigin;
    vector3_t mins, maxs;
    int32_t groundEntity;
    int32_t solid;
    int32_t modelIndex;
    int32_t gameWordB, gameWordC;
    int32_t reserved; // always 0
    int32_t gameWords[5];
} aasEntityInfo_t;

static_assert(sizeof(aasEntityInfo_t) == 140, "aasEntityInfo_t is 140 bytes");
#define AEI_AT(f, o) static_assert(offsetof(aasEntityInfo_t, f) == (o), "aasEntityInfo_t." #f)
AEI_AT(lastUpdateTime, 12);
AEI_AT(number, 20);
AEI_AT(origin, 24);
AEI_AT(angles, 36);
AEI_AT(oldOrigin, 48);
AEI_AT(previousOrigin, 60);
AEI_AT(mins, 72);
AEI_AT(maxs, 84);
AEI_AT(groundEntity, 96);
AEI_AT(solid, 100);
AEI_AT(modelIndex, 104);
AEI_AT(gameWordB, 108);
AEI_AT(gameWordC, 112);
AEI_AT(reserved, 116);
AEI_AT(gameWords, 120);
#undef AEI_AT

// Filled by the game module for every entity each frame.
typedef struct {
    int32_t type;
    int32_t flags;
    vector3_t origin;
    vector3_t angles;
    vector3_t oldOrigin;
    vector3_t mins, maxs;
    int32_t groundEntity;
    int32_t solid; // 2 axis-aligned box, 3 brush model
    int32_t modelIndex;
    int32_t gameWordB, gameWordC;
    int32_t ignored;
    int32_t gameWords[5];
} botEntityUpdate_t;

static_assert(sizeof(botEntityUpdate_t) == 112, "botEntityUpdate_t is 112 bytes");
#define BEU_AT(f, o) static_assert(offsetof(botEntityUpdate_t, f) == (o), "botEntityUpdate_t." #f)
BEU_AT(origin, 8);
BEU_AT(angles, 20);
BEU_AT(oldOrigin, 32);
BEU_AT(mins, 44);
BEU_AT(maxs, 56);
BEU_AT(groundEntity, 68);
BEU_AT(solid, 72);
BEU_AT(modelIndex, 76);
BEU_AT(gameWordB, 80);
BEU_AT(gameWordC, 84);
BEU_AT(ignored, 88);
BEU_AT(gameWords, 92);
#undef BEU_AT

// The result of a movement prediction.
typedef struct {
    vector3_t endPos;
    vector3_t velocity; // units per second
    aasTrace_t trace;   // the last trace
    int32_t presenceType;
    int32_t stopEvent; // the event that ended it, 0 for none
    float endContents;
    float time; // frames x frame time
    int32_t frames;
} aasPrediction_t;

static_assert(sizeof(aasPrediction_t) == 80, "aasPrediction_t is 80 bytes");
static_assert(offsetof(aasPrediction_t, trace) == 24, "aasPrediction_t.trace");
static_assert(offsetof(aasPrediction_t, presenceType) == 60, "aasPrediction_t.presenceType");
static_assert(offsetof(aasPrediction_t, frames) == 76, "aasPrediction_t.frames");

// Presence types of the navigation boxes.
#define PRESENCE_NORMAL 2
#define PRESENCE_CROUCH 4

// Pickup classes of the game whose places are worth a weapon jump: the
// reachability computation marks the areas under them.
inline constexpr const char *BOTLIB_WEAPONJUMP_ITEMS[12] = {
    "item_armour_heavy", "item_armour_medium", "item_health_mega", "weapon_scattergun",
    "weapon_grenade",    "weapon_launcher",    "weapon_arc",       "weapon_slug",
    "weapon_pulse",      "powerup_haste",      "powerup_shield",   "powerup_strength",
};

// ---------------------------------------------------------------- input actions

// actionFlags bits as the library sets them; the unnamed ones mean what
// the game module makes of them.
#define ACTION_ATTACK          0x1
#define ACTION_0002            0x2
#define ACTION_0004            0x4
#define ACTION_JUMP            0x8
#define ACTION_CROUCH          0x10
#define ACTION_MOVEUP          0x20 // climb ladders, leave water
#define ACTION_0040            0x40
#define ACTION_JUMPEDLASTFRAME 0x80
#define ACTION_0100            0x100
#define ACTION_DELAYEDJUMP     0x200
#define ACTION_0400            0x400
#define ACTION_0800            0x800
#define ACTION_WALK            0x1000
#define ACTION_2000            0x2000

// One client's collected input for a bot frame.
typedef struct {
    float thinkTime;
    vector3_t moveDir;
    float speed;          // within [-400, 400]
    vector3_t viewAngles; // pitch, yaw, roll in degrees
    int32_t actionFlags;
    int32_t weapon;
} botActionInput_t;

static_assert(sizeof(botActionInput_t) == 40, "botActionInput_t is 40 bytes");
static_assert(offsetof(botActionInput_t, speed) == 16, "botActionInput_t.speed");
static_assert(offsetof(botActionInput_t, viewAngles) == 20, "botActionInput_t.viewAngles");
static_assert(offsetof(botActionInput_t, actionFlags) == 32, "botActionInput_t.actionFlags");
static_assert(offsetof(botActionInput_t, weapon) == 36, "botActionInput_t.weapon");

// ---------------------------------------------------------------- weapons

#define BOT_WEAPON_TEXT_CHARS 80

typedef struct {
    char name[BOT_WEAPON_TEXT_CHARS];
    char model[BOT_WEAPON_TEXT_CHARS];
    int32_t flags;
    float gravity;
    int32_t damage;
    float radius;
    int32_t visdamage;
    int32_t damagetype;
    int32_t healthinc;
    float push;
    float detonation;
    float bounce;
    float bouncefric;
    float bouncestop;
} botProjectileInfo_t;

static_assert(sizeof(botProjectileInfo_t) == 208, "botProjectileInfo_t is 208 bytes");
#define BPI_AT(f, o) static_assert(offsetof(botProjectileInfo_t, f) == (o), "botProjectileInfo_t." #f)
BPI_AT(model, 80);
BPI_AT(flags, 160);
BPI_AT(gravity, 164);
BPI_AT(damage, 168);
BPI_AT(radius, 172);
BPI_AT(visdamage, 176);
BPI_AT(damagetype, 180);
BPI_AT(healthinc, 184);
BPI_AT(push, 188);
BPI_AT(detonation, 192);
BPI_AT(bounce, 196);
BPI_AT(bouncefric, 200);
BPI_AT(bouncestop, 204);
#undef BPI_AT

typedef struct {
    int32_t valid; // 1 when defined in the file
    int32_t number;
    char name[BOT_WEAPON_TEXT_CHARS];
    char model[BOT_WEAPON_TEXT_CHARS];
    int32_t level;
    int32_t weaponindex;
    int32_t flags;
    char projectile[BOT_WEAPON_TEXT_CHARS]; // name of its projectile
    int32_t numprojectiles;
    float hspread;
    float vspread;
    float speed;
    float acceleration;
    vector3_t recoil;
    vector3_t offset;
    vector3_t angleoffset;
    float extrazvelocity;
    int32_t ammoamount;
    int32_t ammoindex;
    float activate;
    float reload;
    float spinup;
    float spindown;
    botProjectileInfo_t proj; // a copy of the named projectile
} botWeaponInfo_t;

static_assert(sizeof(botWeaponInfo_t) == 552, "botWeaponInfo_t is 552 bytes");
#define BWI_AT(f, o) static_assert(offsetof(botWeaponInfo_t, f) == (o), "botWeaponInfo_t." #f)
BWI_AT(number, 4);
BWI_AT(name, 8);
BWI_AT(model, 88);
BWI_AT(level, 168);
BWI_AT(weaponindex, 172);
BWI_AT(flags, 176);
BWI_AT(projectile, 180);
BWI_AT(numprojectiles, 260);
BWI_AT(hspread, 264);
BWI_AT(vspread, 268);
BWI_AT(speed, 272);
BWI_AT(acceleration, 276);
BWI_AT(recoil, 280);
BWI_AT(offset, 292);
BWI_AT(angleoffset, 304);
BWI_AT(extrazvelocity, 316);
BWI_AT(ammoamount, 320);
BWI_AT(ammoindex, 324);
BWI_AT(activate, 328);
BWI_AT(reload, 332);
BWI_AT(spinup, 336);
BWI_AT(spindown, 340);
BWI_AT(proj, 344);
#undef BWI_AT

// ---------------------------------------------------------------- goals

#define GOAL_FLAG_ITEM 0x1

typedef struct {
    vector3_t origin;
    int32_t areaNum;
    vector3_t mins, maxs; // the goal's box relative to its origin
    int32_t entityNum;    // 0 = none
    int32_t number;       // the level item's number
    int32_t flags;        // GOAL_FLAG_*
    int32_t iteminfo;
} botGoal_t;

static_assert(sizeof(botGoal_t) == 56, "botGoal_t is 56 bytes");
#define BG_AT(f, o) static_assert(offsetof(botGoal_t, f) == (o), "botGoal_t." #f)
BG_AT(areaNum, 12);
BG_AT(mins, 16);
BG_AT(maxs, 28);
BG_AT(entityNum, 40);
BG_AT(number, 44);
BG_AT(flags, 48);
BG_AT(iteminfo, 52);
#undef BG_AT

// ---------------------------------------------------------------- movement

// moveFlags bits of a move state.
#define MFL_BARRIERJUMP      0x1
#define MFL_ONGROUND         0x2
#define MFL_SWIMMING         0x4
#define MFL_AGAINSTLADDER    0x8
#define MFL_WATERJUMP        0x10
#define MFL_TELEPORTED       0x20
#define MFL_GRAPPLE_OUT      0x40
#define MFL_GRAPPLE_RELEASED 0x80
#define MFL_WALK             0x100

// flags bits of a move result.
#define MOVERESULT_MOVEMENTVIEW     0x1
#define MOVERESULT_SWIMVIEW         0x2
#define MOVERESULT_WAITING          0x4
#define MOVERESULT_MOVEMENTVIEWSET  0x8
#define MOVERESULT_MOVEMENTWEAPON   0x10
#define MOVERESULT_ONTOPOFOBSTACLE  0x20
#define MOVERESULT_ONTOPOF_FUNCBOB  0x40
#define MOVERESULT_ONTOPOF_ELEVATOR 0x80
#define MOVERESULT_LOOKAHEAD_VIEW   0x100

// Filled by the game module to start a movement step.
typedef struct {
    vector3_t origin;
    vector3_t velocity;
    vector3_t viewOffset; // eye above origin
    int32_t entityNum;
    int32_t client;
    float thinkTime;      // seconds per bot frame
    int32_t presenceType; // PRESENCE_*
    vector3_t viewAngles; // pitch, yaw, roll
    int32_t orMoveFlags;
} botMoveInit_t;

static_assert(sizeof(botMoveInit_t) == 68, "botMoveInit_t is 68 bytes");
#define BMI_AT(f, o) static_assert(offsetof(botMoveInit_t, f) == (o), "botMoveInit_t." #f)
BMI_AT(velocity, 12);
BMI_AT(viewOffset, 24);
BMI_AT(entityNum, 36);
BMI_AT(client, 40);
BMI_AT(thinkTime, 44);
BMI_AT(presenceType, 48);
BMI_AT(viewAngles, 52);
BMI_AT(orMoveFlags, 64);
#undef BMI_AT

// The move type bits of BotMoveAlongDirection: crouching, jumping.
#define MOVE_CROUCH 2
#define MOVE_JUMP   4

// The number of leading 32-bit words a move state takes from its init record.
#define MOVE_INIT_COPIED_WORDS 16

// The library's move state behind a handle; begins like botMoveInit_t.
typedef struct {
    vector3_t origin;
    vector3_t velocity;
    vector3_t viewOffset;
    int32_t entityNum;
    int32_t client;
    float thinkTime;
    int32_t presenceType;
    vector3_t viewAngles;
    int32_t areaNum;
    int32_t lastAreaNum;
    int32_t lastGoalAreaNum;
    int32_t lastReachNum;
    vector3_t lastOrigin;
    float lastMoveTime;
    int32_t reachAreaNum;
    int32_t moveFlags; // MFL_*
    int32_t jumpReachNum;
    float grappleSeenTime;
    float lastGrappleDist;
    float reachTimeout;
    int32_t avoidReachNum;
    float avoidReachTime;
    int32_t avoidReachTries;
} botMoveState_t;

static_assert(sizeof(botMoveState_t) == 132, "botMoveState_t is 132 bytes");
static_assert(offsetof(botMoveState_t, areaNum) == MOVE_INIT_COPIED_WORDS * 4,
              "a move state's own fields follow the copied init words");
static_assert(offsetof(botMoveState_t, avoidReachTries) == 128, "botMoveState_t.avoidReachTries");

typedef struct {
    int32_t failure; // 1: no goal given or no reachability toward it
    int32_t type;    // 1: waiting for a mover
    int32_t blocked;
    int32_t blockEntity;
    int32_t travelType;
    int32_t flags; // MOVERESULT_*
    int32_t weapon;
    vector3_t moveDir;
    vector3_t idealViewAngles;
} botMoveResult_t;

static_assert(sizeof(botMoveResult_t) == 52, "botMoveResult_t is 52 bytes");
static_assert(offsetof(botMoveResult_t, weapon) == 24, "botMoveResult_t.weapon");
static_assert(offsetof(botMoveResult_t, moveDir) == 28, "botMoveResult_t.moveDir");
static_assert(offsetof(botMoveResult_t, idealViewAngles) == 40, "botMoveResult_t.idealViewAngles");

// ---------------------------------------------------------------- chat

#define MAX_BOT_MESSAGE_CHARS  150
#define BOT_MESSAGE_TEXT_BYTES 152
#define MAX_MATCH_VARIABLES    8

typedef struct botConsoleMessage_s {
    int32_t id;
    float time;   // world time when queued
    int32_t type; // the game module's message type
    char text[BOT_MESSAGE_TEXT_BYTES];
    struct botConsoleMessage_s *prev;
    struct botConsoleMessage_s *next;
} botConsoleMessage_t;

static_assert(sizeof(botConsoleMessage_t) == 172, "botConsoleMessage_t is 172 bytes");
static_assert(offsetof(botConsoleMessage_t, text) == 12, "botConsoleMessage_t.text");
static_assert(offsetof(botConsoleMessage_t, prev) == 164, "botConsoleMessage_t.prev");

typedef struct {
    char *start; // within text; null when the variable is unset
    int32_t length;
} botMatchVariable_t;

typedef struct {
    char text[BOT_MESSAGE_TEXT_BYTES];
    int32_t type;
    int32_t subtype;
    botMatchVariable_t variables[MAX_MATCH_VARIABLES];
} botMatch_t;

static_assert(sizeof(botMatchVariable_t) == 8, "botMatchVariable_t is two words");
static_assert(sizeof(botMatch_t) == 224, "botMatch_t is 224 bytes");
static_assert(offsetof(botMatch_t, type) == 152, "botMatch_t.type");
static_assert(offsetof(botMatch_t, variables) == 160, "botMatch_t.variables");

// ---------------------------------------------------------------- precompiler

// Token types of the script lexer.
#define TT_STRING      1
#define TT_LITERAL     2
#define TT_NUMBER      3
#define TT_NAME        4
#define TT_PUNCTUATION 5

#define MAX_SOURCE_HANDLES    63
#define SOURCE_FILENAME_BYTES 260

// One preprocessed token as Precomp_NextToken hands it out.
typedef struct {
    int32_t type; // TT_*
    int32_t subtype;
    int32_t intValue;
    float floatValue;
    char text[MAX_TOKEN];
} sourceToken_t;

static_assert(sizeof(sourceToken_t) == 1040, "sourceToken_t is 1040 bytes");
static_assert(offsetof(sourceToken_t, floatValue) == 12, "sourceToken_t.floatValue");
static_assert(offsetof(sourceToken_t, text) == 16, "sourceToken_t.text");

// ---------------------------------------------------------------- operations

// Navigation, export slots 0..20. Contracts: botlib/aas_entity.h,
// aas_world.h, aas_sample.h, aas_bspq.h, aas_reach.h, aas_route.h,
// aas_move.h, aas_routetable.h and aas_visibility.h.
typedef struct {
    void (*AAS_EntityInfo)(int entityNum, aasEntityInfo_t *info);
    int (*AAS_WorldReady)(void);
    void (*AAS_PresenceTypeBoundingBox)(int presenceType, vector3_t mins, vector3_t maxs);
    float (*AAS_WorldTime)(void);
    int (*AAS_PointAreaNum)(const vector3_t point);
    int (*AAS_TraceAreas)(const vector3_t start, const vector3_t end, int *areas, vector3_t *points,
                          int maxAreas);
    int (*AAS_ContentsAtPoint)(const vector3_t point);
    int (*AAS_MapEntityNext)(int entity);
    int (*AAS_MapEntityValue)(int entity, const char *key, char *value, int size);
    int (*AAS_MapEntityVector)(int entity, const char *key, vector3_t v);
    int (*AAS_MapEntityFloat)(int entity, const char *key, float *value);
    int (*AAS_MapEntityInt)(int entity, const char *key, int *value);
    int (*AAS_AreaReachability)(int areaNum);
    int (*AAS_TimeToGoalArea)(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags);
    int (*AAS_PointInLiquid)(const vector3_t point);
    int (*PredictMovement)(aasPrediction_t *result, int entityNum, const vector3_t origin, int presenceType,
                           int onGround, const vector3_t velocity, const vector3_t cmdMove, int cmdFrames,
                           int maxFrames, float frameTime, int stopEvent, int stopAreaNum, int visualize);
    void (*AAS_EmptyExport)(void);
    int (*AAS_FindHidingSpot)(const vector3_t botOrigin, int botEntity, int botArea,
                              const vector3_t enemyOrigin, int enemyEntity, int enemyArea, vector3_t spot);
    int (*AAS_FindVantageSpot)(int sourceEntity, int rangeEntity, int enemyEntity, float range,
                               int travelFlags, vector3_t spot);
    void (*AAS_BlockAreasInBox)(const vector3_t mins, const vector3_t maxs, int block);
    void (*AAS_SetCurrentWorld)(int world);
} botLibAasExports_t;

// Elementary input actions, export slots 21..48; the first argument is the
// client number. Contracts: botlib/bl_action.h.
typedef struct {
    void (*BotAction_Say)(int client, const char *text);
    void (*BotAction_SayTeam)(int client, const char *text);
    void (*BotAction_Use)(int client, const char *text);
    void (*BotAction_Drop)(int client, const char *text);
    void (*BotAction_InvUse)(int client, const char *text);
    void (*BotAction_InvDrop)(int client, const char *text);
    void (*BotAction_Flag0800)(int client);
    void (*BotAction_Command)(int client, const char *command);
    void (*BotAction_SetWeapon)(int client, int weapon);
    void (*BotAction_Flag0400)(int client);
    void (*BotAction_Fire)(int client);
    void (*BotAction_Flag2000)(int client);
    void (*BotAction_Flag0002)(int client);
    void (*BotAction_Flag0004)(int client);
    void (*BotAction_Jump)(int client);
    void (*BotAction_JumpSoon)(int client);
    void (*BotAction_Crouch)(int client);
    void (*BotAction_JumpForced)(int client);
    void (*BotAction_Flag0010)(int client);
    void (*BotAction_Ascend)(int client);
    void (*BotAction_Flag0040)(int client);
    void (*BotAction_Flag0080)(int client);
    void (*BotAction_Flag0100)(int client);
    void (*BotAction_SetMove)(int client, const vector3_t dir, float speed);
    void (*BotAction_SetView)(int client, const vector3_t angles);
    void (*BotAction_NoOp)(int client);
    void (*BotAction_ReadInput)(int client, float thinkTime, botActionInput_t *input);
    int (*BotAction_ClearInput)(int client, const botActionInput_t *initial);
} botLibActionExports_t;

#define BOT_CHAT_VARIABLES 8

// Characters, chat, goals, movement, weapons and genetic selection, export
// slots 49..122. Contracts: botlib/bl_character.h (49..55), bl_chat.h
// (56..75), bl_goal.h and bl_items.h (76..103), bl_move.h (104..115),
// bl_weapon.h (116..121) and bl_genetic.h (122).
typedef struct {
    int (*BotCharacterLoad)(const char *fileName, int skill);
    void (*BotCharacterFree)(int character);
    float (*BotCharacteristicFloat)(int character, int index);
    float (*BotCharacteristicFloatBounded)(int character, int index, float min, float max);
    int (*BotCharacteristicInt)(int character, int index);
    int (*BotCharacteristicIntBounded)(int character, int index, int min, int max);
    void (*BotCharacteristicString)(int character, int index, char *buffer, int size);

    int (*BotChatStateAlloc)(void);
    void (*BotChatStateFree)(int chatState);
    void (*BotConsoleMessageQueue)(int chatState, int type, const char *text);
    void (*BotConsoleMessageRemove)(int chatState, int messageId);
    int (*BotConsoleMessageNext)(int chatState, botConsoleMessage_t *message);
    int (*BotConsoleMessageCount)(int chatState);
    void (*BotChatPickInitial)(int chatState, const char *type, int messageContext, const char *var0,
                               const char *var1, const char *var2, const char *var3, const char *var4,
                               const char *var5, const char *var6, const char *var7);
    int (*BotChatCountInitial)(int chatState, const char *type);
    int (*BotChatPickReply)(int chatState, const char *message, int messageContext, int variableContext,
                            const char *var0, const char *var1, const char *var2, const char *var3,
                            const char *var4, const char *var5, const char *var6, const char *var7);
    int (*BotChatMessageLength)(int chatState);
    void (*BotChatSend)(int chatState, int client, int sendType);
    void (*BotChatMessageCopy)(int chatState, char *buffer, int size);
    int (*BotTextFindSubstring)(const char *text, const char *part, int caseSensitive);
    int (*BotMatchMessage)(const char *text, botMatch_t *match, int context);
    void (*BotMatchVariable)(botMatch_t *match, int variable, char *buffer, int size);
    void (*BotTextCollapseSpaces)(char *text);
    void (*BotSynonymReplace)(char *text, int context);
    int (*BotChatFileLoad)(int chatState, const char *chatFile, const char *chatName);
    void (*BotChatGenderSet)(int chatState, int gender);
    void (*BotChatNameSet)(int chatState, const char *name);

    void (*BotGoalStateReset)(int goalState);
    void (*BotAvoidGoalsClear)(int goalState);
    void (*BotAvoidGoalRemove)(int goalState, int goalNumber);
    void (*BotGoalPush)(int goalState, const botGoal_t *goal);
    void (*BotGoalPop)(int goalState);
    void (*BotGoalStackClear)(int goalState);
    void (*BotAvoidGoalsDump)(int goalState);
    void (*BotGoalStackDump)(int goalState);
    void (*BotGoalNameOf)(int goalNumber, char *name, int size);
    int (*BotGoalTop)(int goalState, botGoal_t *goal);
    int (*BotGoalSecond)(int goalState, botGoal_t *goal);
    int (*BotGoalChooseLongTerm)(int goalState, const vector3_t origin, int *inventory, int travelFlags);
    int (*BotGoalChooseNearby)(int goalState, const vector3_t origin, int *inventory, int travelFlags,
                               const botGoal_t *longTermGoal, float maxTime);
    int (*BotGoalTouched)(const vector3_t origin, const botGoal_t *goal);
    int (*BotGoalItemMissing)(int viewer, const vector3_t eye, const vector3_t viewAngles,
                              const botGoal_t *goal);
    int (*BotGoalForLevelItem)(int previousGoal, const char *itemName, botGoal_t *goal);
    int (*BotGoalForCampSpot)(int n, botGoal_t *goal);
    int (*BotGoalForMapLocation)(const char *name, botGoal_t *goal);
    float (*BotAvoidGoalTimeLeft)(int goalState, int goalNumber);
    void (*BotLevelItemsInit)(void);
    void (*BotLevelItemsUpdate)(void);
    int (*BotItemWeightsLoad)(int goalState, const char *fileName);
    void (*BotItemWeightsFree)(int goalState);
    void (*BotItemWeightsInterbreed)(int parent1, int parent2, int child);
    void (*BotItemWeightsCheck)(int goalState);
    void (*BotItemWeightsMutate)(int goalState);
    int (*BotGoalStateAlloc)(int client);
    void (*BotGoalStateFree)(int goalState);

    void (*BotMoveStateReset)(int moveState);
    void (*BotMoveTowardGoal)(botMoveResult_t *result, int moveState, const botGoal_t *goal, int travelFlags);
    int (*BotMoveAlongDirection)(int moveState, const vector3_t dir, float speed, int type);
    void (*BotMoveStateClearRoute)(int moveState);
    void (*BotMoveAvoidReachRelease)(int moveState);
    int (*BotMoveStartArea)(const vector3_t origin, int client);
    int (*BotMoveLookTarget)(int moveState, const botGoal_t *goal, int travelFlags, float lookAhead,
                             vector3_t target);
    int (*BotMoveVisiblePosition)(const vector3_t origin, int areaNum, const botGoal_t *goal, int travelFlags,
                                  vector3_t target);
    int (*BotMoveStateAlloc)(void);
    void (*BotMoveStateFree)(int moveState);
    void (*BotMoveStateInit)(int moveState, const botMoveInit_t *init);
    void (*BotMoveAvoidReachClear)(int moveState);

    int (*BotWeaponChooseBest)(int weaponState, int *inventory);
    void (*BotWeaponInfoCopy)(int weaponState, int weapon, botWeaponInfo_t *info);
    int (*BotWeaponWeightsLoad)(int weaponState, const char *fileName);
    int (*BotWeaponStateAlloc)(void);
    void (*BotWeaponStateFree)(int weaponState);
    void (*BotWeaponStateCheck)(int weaponState);

    int (*GeneticParentsAndChildSelection)(int count, float *rankings, int *parent1, int *parent2,
                                           int *child);
} botLibAiExports_t;

// The whole operation table: the three groups, then the library's own
// thirteen operations in slots 123..135 (contracts: botlib/bl_local.h and,
// for the precompiler, include/precomp_api.h).
typedef struct {
    botLibAasExports_t aas;
    botLibActionExports_t ea;
    botLibAiExports_t ai;
    int (*BotLibInitialize)(void);
    int (*BotLibShutdown)(void);
    int (*BotLibVariableSet)(const char *name, const char *value);
    int (*BotLibVariableGet)(const char *name, char *buffer, int size);
    int (*Precomp_DefineGlobal)(const char *define);
    int (*Precomp_OpenSource)(const char *fileName);
    int (*Precomp_CloseSource)(int handle);
    int (*Precomp_NextToken)(int handle, sourceToken_t *token);
    int (*Precomp_SourcePosition)(int handle, char *fileName /* 260 bytes */, int *line);
    int (*BotStartFrame)(float time);
    int (*BotLoadMap)(const char *mapName);
    int (*BotUpdateEntity)(int entityNum, const botEntityUpdate_t *update);
    int (*BotLibTest)(int parm0, char *parm1, vector3_t parm2, vector3_t parm3);
} botLibExports_t;

// Entries of an inventory the game module hands to the library.
#define BOT_INVENTORY_ENTRIES 256

#define BOTLIB_EXPORT_SLOTS  136
#define BOTLIB_AAS_SLOTS     21
#define BOTLIB_ACTION_SLOTS  28
#define BOTLIB_AI_SLOTS      74
#define BOTLIB_LIBRARY_SLOTS 13
#define BOTLIB_SLOT_SIZE     sizeof(void (*)(void))

// The export slot of an operation, named as in botLibExports_t.
#define BOTLIB_SLOT_OF(operation) ((int)(offsetof(botLibExports_t, operation) / BOTLIB_SLOT_SIZE))

static_assert(sizeof(botLibAasExports_t) == BOTLIB_AAS_SLOTS * BOTLIB_SLOT_SIZE, "21 navigation slots");
static_assert(sizeof(botLibActionExports_t) == BOTLIB_ACTION_SLOTS * BOTLIB_SLOT_SIZE, "28 input slots");
static_assert(sizeof(botLibAiExports_t) == BOTLIB_AI_SLOTS * BOTLIB_SLOT_SIZE, "74 AI slots");
static_assert(sizeof(botLibExports_t) == BOTLIB_EXPORT_SLOTS * BOTLIB_SLOT_SIZE,
              "botLibExports_t holds 136 function pointers");
#define BLE_AT(f, slot) static_assert(offsetof(botLibExports_t, f) == (slot)*4, "export slot of " #f)
BLE_AT(aas.AAS_SetCurrentWorld, 20);
BLE_AT(ea.BotAction_Say, 21);
BLE_AT(ea.BotAction_ClearInput, 48);
BLE_AT(ai.BotCharacterLoad, 49);
BLE_AT(ai.BotChatStateAlloc, 56);
BLE_AT(ai.BotChatPickInitial, 62);
BLE_AT(ai.BotTextFindSubstring, 68);
BLE_AT(ai.BotChatFileLoad, 73);
BLE_AT(ai.BotGoalStateReset, 76);
BLE_AT(ai.BotGoalNameOf, 84);
BLE_AT(ai.BotGoalTop, 85);
BLE_AT(ai.BotGoalForLevelItem, 91);
BLE_AT(ai.BotAvoidGoalTimeLeft, 94);
BLE_AT(ai.BotLevelItemsInit, 95);
BLE_AT(ai.BotItemWeightsLoad, 97);
BLE_AT(ai.BotGoalStateFree, 103);
BLE_AT(ai.BotMoveStateReset, 104);
BLE_AT(ai.BotMoveAvoidReachClear, 115);
BLE_AT(ai.BotWeaponChooseBest, 116);
BLE_AT(ai.GeneticParentsAndChildSelection, 122);
BLE_AT(BotLibInitialize, 123);
BLE_AT(BotLibShutdown, 124);
BLE_AT(Precomp_DefineGlobal, 127);
BLE_AT(Precomp_OpenSource, 128);
BLE_AT(Precomp_SourcePosition, 131);
BLE_AT(BotStartFrame, 132);
BLE_AT(BotUpdateEntity, 134);
BLE_AT(BotLibTest, 135);
#undef BLE_AT

// The library's single entry: copies the imports (even on a refused
// version), then answers its operation table, or null when apiVersion is
// not BOTLIB_API_VERSION.
botLibExports_t *BotLibGetExports(int apiVersion, const botLibImports_t *imports);
