// Items (bl_items.cpp): the item configuration (one record per item class),
// the level items made from the map's item entities and from items dropped
// during play, and the map's named locations and camp spots.
#pragma once

#include "botlib/bl_local.h"

#define ITEMINFO_CLASSNAME_BYTES 32
#define ITEMINFO_TEXT_BYTES      80
#define BOTITEM_MAPNAME_BYTES    128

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

static_assert(sizeof(botItemInfo_t) == 236, "botItemInfo_t is 236 bytes");

typedef struct {
    int numItemInfo;
    botItemInfo_t *itemInfo;
} botItemConfig_t;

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

typedef struct botMapLocation_s {
    vector3_t origin;
    int areaNum;
    char name[BOTITEM_MAPNAME_BYTES];
    struct botMapLocation_s *next;
} botMapLocation_t;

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

extern botItemState_t botitems;

// ---------------------------------------------------------------- export slots (goal group, with bl_goal.h)

// Copies the level item's name (at most size - 1 bytes); empty for an unknown number, untouched without config.
void BotGoalNameOf(int goalNumber, char *name, int size);
// The number of the next level item named itemName after previousGoal, goal filled; -1 when none.
int BotGoalForLevelItem(int previousGoal, const char *itemName, botGoal_t *goal);
// n + 1 and a 16-unit goal at the nth camp spot (n < 0 taken as 0); 0 when there are fewer.
int BotGoalForCampSpot(int n, botGoal_t *goal);
// 1 and a 16-unit goal at the named location (case ignored); 0 when none has the name.
int BotGoalForMapLocation(const char *name, botGoal_t *goal);
// Makes the level items, locations and camp spots of the loaded map; none without config or world.
void BotLevelItemsInit(void);
// Drops expired dropped items and binds resting item entities to level items; nothing without config.
void BotLevelItemsUpdate(void);

// ---------------------------------------------------------------- unit life cycle

// BOTLIB_OK; BOTLIB_ITEM_CONFIG_FAILED after "couldn't load item config".
int BotGoalSetup(void);
// Frees the configuration, level items, map lists and every goal state; never fails.
void BotGoalShutdown(void);

// ---------------------------------------------------------------- inside the unit and its tests

// A hunk record of max_iteminfo entries; null (after the reader's message) when unreadable.
botItemConfig_t *BotItemConfigLoad(const char *fileName);
// 1 when the game type hides the level item.
int BotItem_ExcludedByGameType(const botLevelItem_t *li);
