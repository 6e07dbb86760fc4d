// The operations of the library's units (navigation, input actions,
// characters, chat, goals, movement, weapons, genetic selection) as the
// export table and the set-up and shutdown sequences call them.
#pragma once

#include "include/botlib_api.h"

// ---------------------------------------------------------------- unit life cycle

int AAS_SetupWorlds(void);
void AAS_ShutdownWorlds(void);
int AAS_StartWorldsFrame(float time);
int AAS_LoadWorlds(const char *mapName);
int AAS_UpdateEntity(int entityNum, const botEntityUpdate_t *update);
int BotAction_Setup(void);
void BotAction_Shutdown(void);
int BotChatSetup(void);
void BotChatShutdown(void);
void BotMoveShutdown(void);
void BotGoalShutdown(void);
// Frees the live weapon states and drops the configuration pointer. Handles given out earlier are
// refused afterwards until BotWeaponStateAlloc hands the same numbers out again.
void BotWeaponShutdown(void);
void BotWeights_Shutdown(void);
void BotCharacter_Shutdown(void);
int BotModelTypesInit(void);

// ---------------------------------------------------------------- navigation, slots 0..20

void AAS_EntityInfo(int entityNum, aasEntityInfo_t *info);
int AAS_WorldReady(void);
void AAS_PresenceTypeBoundingBox(int presenceType, vector3_t mins, vector3_t maxs);
float AAS_WorldTime(void);
int AAS_PointAreaNum(const vector3_t point);
int AAS_TraceAreas(const vector3_t start, const vector3_t end, int *areas, vector3_t *points, int maxAreas);
int AAS_ContentsAtPoint(const vector3_t point);
int AAS_MapEntityNext(int entity);
int AAS_MapEntityValue(int entity, const char *key, char *value, int size);
int AAS_MapEntityVector(int entity, const char *key, vector3_t v);
int AAS_MapEntityFloat(int entity, const char *key, float *value);
int AAS_MapEntityInt(int entity, const char *key, int *value);
int AAS_AreaReachability(int areaNum);
int AAS_TimeToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags);
int AAS_PointInLiquid(const vector3_t point);
int PredictMovement(aasPrediction_t *result, int entityNum, const vector3_t origin, int presenceType,
                    int onGround, const vector3_t velocity, const vector3_t cmdMove, int cmdFrames,
                    int maxFrames, float frameTime, int stopEvent, int stopAreaNum, int visualize);
void AAS_EmptyExport(void);
int AAS_FindHidingSpot(const vector3_t botOrigin, int botEntity, int botArea, const vector3_t enemyOrigin,
                       int enemyEntity, int enemyArea, vector3_t spot);
int AAS_FindVantageSpot(int sourceEntity, int rangeEntity, int enemyEntity, float range, int travelFlags,
                        vector3_t spot);
void AAS_BlockAreasInBox(const vector3_t mins, const vector3_t maxs, int block);
// The last navigation slot. The declarations of this section count from 0 to 20, so adding or
// removing one here no longer matches the range in the heading.
void AAS_SetCurrentWorld(int world);

// ---------------------------------------------------------------- input actions, slots 21..48

void BotAction_Say(int client, const char *text);
void BotAction_SayTeam(int client, const char *text);
void BotAction_Use(int client, const char *text);
void BotAction_Drop(int client, const char *text);
void BotAction_InvUse(int client, const char *text);
void BotAction_InvDrop(int client, const char *text);
void BotAction_Flag0800(int client);
void BotAction_Command(int client, const char *command);
void BotAction_SetWeapon(int client, int weapon);
void BotAction_Flag0400(int client);
void BotAction_Fire(int client);
void BotAction_Flag2000(int client);
void BotAction_Flag0002(int client);
void BotAction_Flag0004(int client);
void BotAction_Jump(int client);
void BotAction_JumpSoon(int client);
void BotAction_Crouch(int client);
void BotAction_JumpForced(int client);
void BotAction_Flag0010(int client);
void BotAction_Ascend(int client);
void BotAction_Flag0040(int client);
void BotAction_Flag0080(int client);
void BotAction_Flag0100(int client);
void BotAction_SetMove(int client, const vector3_t dir, float speed);
void BotAction_SetView(int client, const vector3_t angles);
void BotAction_NoOp(int client);
void BotAction_ReadInput(int client, float thinkTime, botActionInput_t *input);
// Slot 48, counting the section's 28 declarations from 21. The next slot, 49, is BotCharacterLoad.
int BotAction_ClearInput(int client, const botActionInput_t *initial);

// ---------------------------------------------------------------- AI, slots 49..122

int BotCharacterLoad(const char *fileName, int skill);
void BotCharacterFree(int character);
float BotCharacteristicFloat(int character, int index);
float BotCharacteristicFloatBounded(int character, int index, float min, float max);
int BotCharacteristicInt(int character, int index);
int BotCharacteristicIntBounded(int character, int index, int min, int max);
void BotCharacteristicString(int character, int index, char *buffer, int size);

int BotChatStateAlloc(void);
void BotChatStateFree(int chatState);
void BotConsoleMessageQueue(int chatState, int type, const char *text);
void BotConsoleMessageRemove(int chatState, int messageId);
int BotConsoleMessageNext(int chatState, botConsoleMessage_t *message);
int BotConsoleMessageCount(int chatState);
void BotChatPickInitial(int chatState, const char *type, int messageContext, const char *var0,
                        const char *var1, const char *var2, const char *var3, const char *var4,
                        const char *var5, const char *var6, const char *var7);
int BotChatCountInitial(int chatState, const char *type);
int BotChatPickReply(int chatState, const char *message, int messageContext, int variableContext,
                     const char *var0, const char *var1, const char *var2, const char *var3, const char *var4,
                     const char *var5, const char *var6, const char *var7);
int BotChatMessageLength(int chatState);
void BotChatSend(int chatState, int client, int sendType);
void BotChatMessageCopy(int chatState, char *buffer, int size);
int BotTextFindSubstring(const char *text, const char *part, int caseSensitive);
int BotMatchMessage(const char *text, botMatch_t *match, int context);
void BotMatchVariable(botMatch_t *match, int variable, char *buffer, int size);
void BotTextCollapseSpaces(char *text);
void BotSynonymReplace(char *text, int context);
int BotChatFileLoad(int chatState, const char *chatFile, const char *chatName);
void BotChatGenderSet(int chatState, int gender);
void BotChatNameSet(int chatState, const char *name);

void BotGoalStateReset(int goalState);
void BotAvoidGoalsClear(int goalState);
void BotAvoidGoalRemove(int goalState, int goalNumber);
void BotGoalPush(int goalState, const botGoal_t *goal);
void BotGoalPop(int goalState);
void BotGoalStackClear(int goalState);
void BotAvoidGoalsDump(int goalState);
void BotGoalStackDump(int goalState);
void BotGoalNameOf(int goalNumber, char *name, int size);
// The result tells whether goal was filled in, so it has to be tested before the record is used.
int BotGoalTop(int goalState, botGoal_t *goal);
int BotGoalSecond(int goalState, botGoal_t *goal);
int BotGoalChooseLongTerm(int goalState, const vector3_t origin, int *inventory, int travelFlags);
int BotGoalChooseNearby(int goalState, const vector3_t origin, int *inventory, int travelFlags,
                        const botGoal_t *longTermGoal, float maxTime);
int BotGoalTouched(const vector3_t origin, const botGoal_t *goal);
int BotGoalItemMissing(int viewer, const vector3_t eye, const vector3_t viewAngles, const botGoal_t *goal);
int BotGoalForLevelItem(int previousGoal, const char *itemName, botGoal_t *goal);
int BotGoalForCampSpot(int n, botGoal_t *goal);
int BotGoalForMapLocation(const char *name, botGoal_t *goal);
float BotAvoidGoalTimeLeft(int goalState, int goalNumber);
void BotLevelItemsInit(void);
void BotLevelItemsUpdate(void);
int BotItemWeightsLoad(int goalState, const char *fileName);
void BotItemWeightsFree(int goalState);
void BotItemWeightsInterbreed(int parent1, int parent2, int child);
void BotItemWeightsCheck(int goalState);
void BotItemWeightsMutate(int goalState);
int BotGoalStateAlloc(int client);
void BotGoalStateFree(int goalState);

void BotMoveStateReset(int moveState);
// Returns nothing. The outcome is in the caller's result record, whose failure field is non-zero
// when the move could not be made.
void BotMoveTowardGoal(botMoveResult_t *result, int moveState, const botGoal_t *goal, int travelFlags);
int BotMoveAlongDirection(int moveState, const vector3_t dir, float speed, int type);
void BotMoveStateClearRoute(int moveState);
void BotMoveAvoidReachRelease(int moveState);
int BotMoveStartArea(const vector3_t origin, int client);
int BotMoveLookTarget(int moveState, const botGoal_t *goal, int travelFlags, float lookAhead,
                      vector3_t target);
int BotMoveVisiblePosition(const vector3_t origin, int areaNum, const botGoal_t *goal, int travelFlags,
                           vector3_t target);
int BotMoveStateAlloc(void);
void BotMoveStateFree(int moveState);
void BotMoveStateInit(int moveState, const botMoveInit_t *init);
void BotMoveAvoidReachClear(int moveState);

// Returns a weapon number, or 0 when nothing qualifies. 0 also covers a bad handle, a missing
// configuration and weights that were not loaded, so callers can't tell these cases apart by the
// result. Counting on from slot 49, this is slot 116.
int BotWeaponChooseBest(int weaponState, int *inventory);
// Fills info only for weapon numbers from 1 to the table capacity minus 1. On a bad handle or
// number the caller's record is left as it was, and nothing is returned to say so.
void BotWeaponInfoCopy(int weaponState, int weapon, botWeaponInfo_t *info);
// Needs a live state, and BotWeaponSetup must have succeeded before it. A bad handle or an
// unreadable file gives BOTLIB_WEAPON_WEIGHTS_FAILED; weights that load while there is no weapon
// configuration give BOTLIB_WEAPON_CONFIG_FAILED. Either way the state can't choose a weapon until
// a later call succeeds.
int BotWeaponWeightsLoad(int weaponState, const char *fileName);
// Returns a handle from 1 to MAX_WEAPON_STATES, or 0 when all are taken. The new state has no
// weights, so BotWeaponWeightsLoad comes next.
int BotWeaponStateAlloc(void);
// Also frees the weights the state owns. The number may be handed out again by the next
// BotWeaponStateAlloc, so a handle kept past this call can come to name another bot's state.
void BotWeaponStateFree(int weaponState);
void BotWeaponStateCheck(int weaponState);

// Slot 122, the last of the export table: the AI section holds 74 declarations counted from 49.
// The parents and the child come back through the three pointers, the int return being left for
// the status.
int GeneticParentsAndChildSelection(int count, float *rankings, int *parent1, int *parent2, int *child);

// ---------------------------------------------------------------- random numbers

// A 15-bit draw of the standard generator over 32767: [0, 1], 1 included.
float BotLib_Random(void);
// 2 x (BotLib_Random() - 0.5): [-1, 1].
float BotLib_CRandom(void);

// ---------------------------------------------------------------- characters

#define MAX_CHARACTERISTICS    80
#define MAX_CHARACTER_HANDLES  64
#define BOTCHAR_NAME_BYTES     64
#define DEFAULT_CHARACTER_FILE "bots/default_c.c"

// Zero on purpose of the layout: a characteristic in cleared memory reads as empty without further
// set-up.
#define CT_EMPTY   0
#define CT_INTEGER 1
#define CT_FLOAT   2
#define CT_STRING  3

// A tagged value: type says which member of the union may be read, and reading another one
// reinterprets the same bytes. A CT_STRING entry owns its block, so it must be freed before the
// entry is overwritten, and a plain struct copy would leave two entries pointing to one block.
typedef struct {
    char type; // CT_*
    union {
        int integer;
        float _float;
        char *string; // a zone block of its own
    } value;
} botCharacteristic_t;

// One character as read for one skill. The file name and skill are the pair that
// BotCharacter_FindCached takes. The characteristics are stored inline, so valid indices run from
// 0 to 79, and an entry that was not set is told by its CT_EMPTY tag rather than by a count.
typedef struct {
    char fileName[BOTCHAR_NAME_BYTES];
    int skill;
    botCharacteristic_t c[MAX_CHARACTERISTICS];
} botCharacter_t;

botCharacter_t *BotCharacter_FromHandle(int handle);
botCharacter_t *BotCharacter_ReadFile(const char *fileName, int skill);
int BotCharacter_FindCached(const char *fileName, int skill);
int BotCharacter_LoadCached(const char *fileName, int skill, int reload);
int BotCharacter_LoadSkill(const char *fileName, int skill);
// Only ch is written; defaults is const. A string taken over from defaults needs a block of its
// own in ch, since each characteristic owns its string.
void BotCharacter_FillDefaults(botCharacter_t *ch, const botCharacter_t *defaults);
int BotCharacter_Interpolate(int handle1, int handle2, int skill);
void BotCharacter_Dump(const botCharacter_t *ch);
void BotCharacter_Release(int handle);

// ---------------------------------------------------------------- fuzzy weights

#define MAX_WEIGHTS             128
#define MAX_WEIGHT_FILES        128
#define BOTWEIGHT_NAME_BYTES    64
// Kept in the value field of a default case, where a plain case has its bound, so a real bound
// must stay below this number.
#define WEIGHT_DEFAULT_VALUE    999999
// Inventories the game module hands in hold this many entries; a weight
// file may only test entries inside them.
#define BOTWEIGHT_MAX_INVENTORY BOT_INVENTORY_ENTRIES

// A case type other than the plain 0, so a cleared case record is a plain one.
#define WT_BALANCE 1

// One case of a fuzzy switch. The cases of a switch are chained through next, and a case can open
// a further switch through child, so a weight is a tree: code that frees, copies or changes one
// has to follow both links. The index is used to read an inventory and must lie below
// BOTWEIGHT_MAX_INVENTORY.
typedef struct botWeightCase_s {
    int index; // inventory entry the switch tests
    int value; // the case's bound; default cases have WEIGHT_DEFAULT_VALUE
    int type;  // 0 plain, WT_BALANCE
    float weight;
    float minWeight;
    float maxWeight;
    struct botWeightCase_s *child; // a nested switch, or null
    struct botWeightCase_s *next;
} botWeightCase_t;

// A named weight and the head of its case list. The name is what ties it to a weapon:
// BotWeaponWeightsLoad looks up each weapon's name among these.
typedef struct {
    char *name;
    botWeightCase_t *firstCase;
} botWeight_t;

// A loaded weight file. The table is inline with room for 128 weights, and the entries in use are
// 0 to numWeights - 1. Names and cases are reached through pointers, so copying this struct shares
// them instead of duplicating them.
typedef struct {
    int numWeights;
    botWeight_t weights[MAX_WEIGHTS];
    char fileName[BOTWEIGHT_NAME_BYTES];
} botWeightConfig_t;

// Returns null when the file can't be loaded. The caller owns the result and hands it back to
// BotWeights_Free, as the weapon states do.
botWeightConfig_t *BotWeights_Load(const char *fileName);
void BotWeights_Free(botWeightConfig_t *config);
// Returns the index of the weight with this name, or a negative number without one. The index
// stays tied to this config and has to be looked up again after another file is loaded.
int BotWeights_Find(const botWeightConfig_t *config, const char *name);
// weightNum is an index from BotWeights_Find on the same config. A negative one has to be filtered
// out first, as BotWeaponChooseBest does before each call.
float BotWeights_Evaluate(const int *inventory, const botWeightConfig_t *config, int weightNum);
float BotWeights_EvaluateUndecided(const int *inventory, const botWeightConfig_t *config, int weightNum);
void BotWeights_Evolve(botWeightConfig_t *config);
// Both parents are const and the outcome goes to out, so neither source file's weights change.
void BotWeights_Interbreed(const botWeightConfig_t *config1, const botWeightConfig_t *config2,
                           botWeightConfig_t *out);
void BotWeights_Scale(botWeightConfig_t *config, const char *name, float scale);
void BotWeights_ScaleBalanceRange(botWeightConfig_t *config, float scale);

// ---------------------------------------------------------------- weapons

#define MAX_WEAPON_STATES 64

// The header of one block that also holds both tables. Weapons are stored at their own number, so
// the table can have gaps, marked by valid being 0; projectiles are packed in file order. A loop
// over weapons must therefore test valid, while one over projectiles needs only the count.
typedef struct {
    int numWeapons;     // the table capacity ("max_weaponinfo")
    int numProjectiles; // projectiles read
    botProjectileInfo_t *projectileInfo;
    botWeaponInfo_t *weaponInfo;
} botWeaponConfig_t;

// Loads the file named by the "weaponconfig" variable and makes it the configuration that all
// weapon states share. It must run before weapon weights are loaded, because their index has one
// entry per weapon slot.
int BotWeaponSetup(void);
// Only builds and returns a configuration; making it the current one is left to BotWeaponSetup.
// The block is on the hunk, so the caller doesn't free it.
botWeaponConfig_t *BotWeaponConfig_Load(const char *fileName);

// ---------------------------------------------------------------- genetic selection

#define GENETIC_MAX_BOTS 256

int GeneticRouletteSelect(int count, const float *weights);

// ---------------------------------------------------------------- items and level items

#define ITEMINFO_CLASSNAME_BYTES 32
#define ITEMINFO_TEXT_BYTES      80
#define BOTITEM_MAPNAME_BYTES    128

// One kind of item. The texts are stored inline, so a record can be copied whole, and its layout
// is pinned by the size check below it.
typedef struct {
    char classname[ITEMINFO_CLASSNAME_BYTES];
    char name[ITEMINFO_TEXT_BYTES];
    char model[ITEMINFO_TEXT_BYTES];
    int modelindex;
    int type;
    int index;
    float respawntime;
    vector3_t mins;
    vector3_t maxs;
    int number;
} botItemInfo_t;

// 32 bytes of class name, two texts of 80, four 4-byte numbers, two vectors of 12 and the last
// number: 32 + 160 + 16 + 24 + 4 = 236. A new field or a changed text size stops the build here.
static_assert(sizeof(botItemInfo_t) == 236, "botItemInfo_t is 236 bytes");

// The count gives the number of records behind itemInfo; the pointer alone carries no end mark.
typedef struct {
    int numItemInfo;
    botItemInfo_t *itemInfo;
} botItemConfig_t;

// One item placed in the level. There is a single pair of links, so a record can be in one list at
// a time and must leave the free list before it joins the level items. With prev as well as next
// it can be taken out of the middle without walking the list; its neighbours and, for a first
// record, the list head need updating.
typedef struct botLevelItem_s {
    int number;
    int itemInfo;
    int notteam;
    int notfree;
    int notsingle;
    vector3_t origin;
    int goalAreaNum;
    vector3_t goalOrigin;
    int entityNum;
    float timeout;
    struct botLevelItem_s *prev, *next;
} botLevelItem_t;

// Singly linked: taking one record out means walking from the head to find the one before it.
typedef struct botMapLocation_s {
    vector3_t origin;
    int areaNum;
    char name[BOTITEM_MAPNAME_BYTES];
    struct botMapLocation_s *next;
} botMapLocation_t;

// Chained like the map locations, through next alone, with null ending the list.
typedef struct botCampSpot_s {
    vector3_t origin;
    int areaNum;
    char name[BOTITEM_MAPNAME_BYTES];
    float range;
    float weight;
    float wait;
    float random;
    struct botCampSpot_s *next;
} botCampSpot_t;

// The unit's state; the goal choice reads the lists.
typedef struct {
    botItemConfig_t *itemConfig;
    int gameType;
    botLevelItem_t *heap; // max_levelitems records
    botLevelItem_t *freeList;
    botLevelItem_t *levelItems; // newest first
    int numLevelItems;          // made from map entities
    botMapLocation_t *mapLocations;
    botCampSpot_t *campSpots;
} botItemState_t;

// The one shared instance, only declared here. The goal choice sees the lists as they stand, so
// whoever changes them must leave the links whole before it runs.
extern botItemState_t botitems;

int BotGoalSetup(void);
botItemConfig_t *BotItemConfigLoad(const char *fileName);
// 1 when the game type hides the level item.
int BotItem_ExcludedByGameType(const botLevelItem_t *li);

// ---------------------------------------------------------------- navigation queries of the item unit

// Answered by the navigation world; without one they report no world, no
// area and no entity.
int AAS_WorldLoaded(void);
int AAS_BestReachableArea(const vector3_t origin, const vector3_t mins, const vector3_t maxs,
                          vector3_t goalOrigin);
int AAS_AreaJumpPad(int areaNum);
int AAS_NextValidEntity(int entityNum);
// Frees every allocated goal state (the goal-state unit; goal shutdown calls it).
void BotGoalStates_FreeAll(void);

// ---------------------------------------------------------------- movement support

// Sets the slow-walk bit; used by the movement unit, not exported.
void BotAction_Walk(int client);
