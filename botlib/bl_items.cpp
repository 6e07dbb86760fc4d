// Items: the item configuration (one record per item class), the level
// items made from the map's item entities and from items dropped during
// play, and the map's named locations and camp spots.
#include <stddef.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_goal.h"
#include "botlib/bl_items.h"
#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"

// Loads the item classes from a configuration file and matches them with the world to keep the
// list of level items that goals are chosen from. BotGoalSetup has to run first, then
// BotLevelItemsInit once a map is loaded, then BotLevelItemsUpdate during play; they share
// botitems. Map items are numbered first and wait for an entity to bind to, while resting entities
// that no item claims become dropped items with a time limit. Level items come from one heap block
// with a free list; locations and camp spots have their own lists and are served as point goals.
#define BOTITEM_NAME_BYTES   64
// Capacities past this would overflow the size of their blocks.
#define BOTITEM_MAX_CAPACITY (1 << 20)

#define BOTITEM_WORLD_ENTITY     1022
#define BOTITEM_ENTITY_ITEM      2
#define BOTITEM_DROPPED_LIFETIME 30.0f
// A resting entity closer than this to an unbound map item of the same model is taken to be that
// item.
#define BOTITEM_BIND_RANGE       30.0f

// Shared with the goal states, whose item choice walks levelItems and indexes itemConfig directly.
// freeList and levelItems point into heap and are valid just as long as that block is.
botItemState_t botitems;

#define IOFS(f) ((int)offsetof(botItemInfo_t, f))

// Maps the keywords of an iteminfo block to offsets in the record. classname and number have no
// entry, because BotItem_ReadDefinition sets them from the quoted name and the record's position.
// The entry with a null name closes the table.
static const botFieldDef_t iteminfo_fields[] = {
    { "name", IOFS(name), FIELD_STRING, 0, 0, 0, nullptr },
    { "model", IOFS(model), FIELD_STRING, 0, 0, 0, nullptr },
    { "modelindex", IOFS(modelindex), FIELD_INT, 0, 0, 0, nullptr },
    { "type", IOFS(type), FIELD_INT, 0, 0, 0, nullptr },
    { "index", IOFS(index), FIELD_INT, 0, 0, 0, nullptr },
    { "respawntime", IOFS(respawntime), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "mins", IOFS(mins), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr },
    { "maxs", IOFS(maxs), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr },
    { nullptr, 0, 0, 0, 0, 0, nullptr },
};

static const botStructDef_t iteminfo_struct = { sizeof(botItemInfo_t), iteminfo_fields };

// ---------------------------------------------------------------- item configuration

typedef struct {
    botItemConfig_t *config;
    // How many records fit behind config; a definition past this is refused.
    int max;
} botItemLoad_t;

// Callback that parses one definition into the next free record. A 0 reports failure, on which
// BotItemConfigLoad returns no configuration when the reader passes it on.
static int BotItem_ReadDefinition(precompSource_t *source, const scriptToken_t *token, void *context)
{
    botItemLoad_t *load = (botItemLoad_t *)context;
    botItemConfig_t *config = load->config;
    if (strcmp(token->text, "iteminfo")) {
        Precomp_Error(source, "unknown definition %s\n", token->text);
        return 0;
    }
    if (config->numItemInfo >= load->max) {
        Precomp_Error(source, "more than %d item info defined\n", load->max);
        return 0;
    }
    botItemInfo_t *ii = &config->itemInfo[config->numItemInfo];
    memset(ii, 0, sizeof(*ii));
    scriptToken_t name;
    if (!Precomp_ExpectType(source, LEXTOK_STRING, 0, &name))
        return 0;
    Lex_StripDoubleQuotes(name.text);
    Ys_strncpyz(ii->classname, name.text, sizeof(ii->classname));
    if (!BotStruct_Read(source, &iteminfo_struct, (char *)ii))
        return 0;
    // The count goes up after the whole record has been read, so a failed definition is not
    // counted. The number equals the array index: the first record gets 0.
    ii->number = config->numItemInfo++;
    return 1;
}

botItemConfig_t *BotItemConfigLoad(const char *fileName)
{
    if (!fileName)
        return nullptr;
    int max = BotConfig_Capacity("max_iteminfo", "256", BOTITEM_MAX_CAPACITY, 128);
    char path[BOTITEM_NAME_BYTES];
    Ys_strncpyz(path, fileName, sizeof(path));
    precompSource_t *source = BotConfig_Open(path);
    if (!source)
        return nullptr;
    // On a failed read the block stays on the hunk until the host clears it.
    botItemConfig_t *config = (botItemConfig_t *)BotMem_HunkAllocCleared((int)sizeof(botItemConfig_t) +
                                                                         max * (int)sizeof(botItemInfo_t));
    // The records follow the header in the same block, so one allocation covers both and itemInfo
    // must not be freed by itself.
    config->itemInfo = (botItemInfo_t *)(config + 1);
    config->numItemInfo = 0;
    botItemLoad_t load = { config, max };
    if (!BotConfig_ReadDefinitions(source, BotItem_ReadDefinition, &load))
        return nullptr;
    // A file without definitions is a warning, not a failure: the configuration is returned with
    // no records, and no map entity will then match a class.
    if (!config->numItemInfo)
        botimport.Print(BOTPRINT_WARNING, "no item info loaded\n");
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", path);
    return config;
}

int BotGoalSetup(void)
{
    // BotItem_ExcludedByGameType works from this stored copy, so a change to the variable takes
    // effect when it is stored again.
    botitems.gameType = (int)BotLibVar_RequireNumber("g_gametype", "0");
    char name[BOTITEM_NAME_BYTES];
    Ys_strncpyz(name, BotLibVar_RequireText("itemconfig", "items.c"), sizeof(name));
    // A second set-up replaces the configuration of the first.
    BotMem_Free(botitems.itemConfig);
    botitems.itemConfig = BotItemConfigLoad(name);
    if (!botitems.itemConfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load item config\n");
        return BOTLIB_ITEM_CONFIG_FAILED;
    }
    return BOTLIB_OK;
}

// The level item's record in the configuration, or null.
static const botItemInfo_t *BotItem_Info(const botLevelItem_t *li)
{
    const botItemConfig_t *config = botitems.itemConfig;
    if (!config || li->itemInfo < 0 || li->itemInfo >= config->numItemInfo)
        return nullptr;
    return &config->itemInfo[li->itemInfo];
}

// Picks the map flag that applies: game type 2 looks at notsingle, 0 and 1 at notfree, 3 and above
// at notteam. Excluded items stay in the list, so code that chooses among them has to ask here.
int BotItem_ExcludedByGameType(const botLevelItem_t *li)
{
    if (botitems.gameType == 2)
        return li->notsingle != 0;
    if (botitems.gameType < 2)
        return li->notfree != 0;
    return li->notteam != 0;
}

// ---------------------------------------------------------------- level-item heap and list

static void BotItems_FreeHeap(void)
{
    // Free and linked items live in this one block, so the pointers into it are dropped together
    // with it. Resetting the count makes the numbering start at 1 again.
    BotMem_Free(botitems.heap);
    botitems.heap = nullptr;
    botitems.freeList = nullptr;
    botitems.levelItems = nullptr;
    botitems.numLevelItems = 0;
}

static void BotItems_InitHeap(void)
{
    BotItems_FreeHeap();
    int max = (int)BotLibVar_RequireNumber("max_levelitems", "256");
    // A value out of range becomes 0 instead of being clamped. There is then no heap, and each
    // BotItems_AllocLevelItem prints its message and returns null.
    if (max < 0 || max > BOTITEM_MAX_CAPACITY)
        max = 0;
    if (!max)
        return;
    botitems.heap = (botLevelItem_t *)BotMem_Alloc(max * (int)sizeof(botLevelItem_t));
    // Chains the entries in array order; the last is closed separately, since the loop would link
    // it past the block. With max 4 the chain runs 0, 1, 2, 3, null.
    for (int i = 0; i < max - 1; i++)
        botitems.heap[i].next = &botitems.heap[i + 1];
    botitems.heap[max - 1].next = nullptr;
    botitems.freeList = botitems.heap;
}

// Takes the head of the free list and clears it. The item belongs to neither list until the caller
// links it or gives it back.
static botLevelItem_t *BotItems_AllocLevelItem(void)
{
    botLevelItem_t *li = botitems.freeList;
    if (!li) {
        botimport.Print(BOTPRINT_FATAL, "out of level items\n");
        return nullptr;
    }
    botitems.freeList = li->next;
    memset(li, 0, sizeof(*li));
    return li;
}

// The item must already be off the levelItems list: next is reused here as the free-list link, so
// freeing a linked item would cut the level list.
static void BotItems_FreeLevelItem(botLevelItem_t *li)
{
    li->next = botitems.freeList;
    botitems.freeList = li;
}

// New items go in front, so the list runs from newest to oldest and dropped items come before the
// map's own.
static void BotItems_LinkLevelItem(botLevelItem_t *li)
{
    li->prev = nullptr;
    li->next = botitems.levelItems;
    if (botitems.levelItems)
        botitems.levelItems->prev = li;
    botitems.levelItems = li;
}

static void BotItems_UnlinkLevelItem(botLevelItem_t *li)
{
    // An item without a predecessor is the head, so the list start has to move on to its
    // successor.
    if (li->prev)
        li->prev->next = li->next;
    else
        botitems.levelItems = li->next;
    if (li->next)
        li->next->prev = li->prev;
}

static void BotItems_FreeMapLists(void)
{
    while (botitems.mapLocations) {
        // The successor has to be read before the block that holds it is released.
        botMapLocation_t *next = botitems.mapLocations->next;
        BotMem_Free(botitems.mapLocations);
        botitems.mapLocations = next;
    }
    while (botitems.campSpots) {
        botCampSpot_t *next = botitems.campSpots->next;
        BotMem_Free(botitems.campSpots);
        botitems.campSpots = next;
    }
}

// ---------------------------------------------------------------- building the lists

// A box trace 100 units down; 0 (and the origin kept) when the box starts in solid.
static int BotItems_DropToFloor(vector3_t origin, const vector3_t mins, const vector3_t maxs)
{
    // Without a host trace the item stays where the map put it, and that counts as success.
    if (!botimport.Trace)
        return 1;
    vector3_t end;
    VectorCopy(origin, end);
    end[2] -= 100;
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    botimport.Trace(&trace, origin, mins, maxs, end, -1, AAS_MASK_PLAYERSOLID);
    if (trace.startSolid)
        return 0;
    // When nothing is in the way the trace ends at its full length, so an item high above the
    // floor comes down exactly 100 units, from 300 to 200 for example.
    VectorCopy(trace.endPos, origin);
    return 1;
}

// Reads both kinds of point from the map entities and adds them in front of the lists. The caller
// empties the lists first, otherwise entries from the previous map would stay behind the new ones.
static void BotItems_ReadMapLists(void)
{
    char classname[BOTITEM_MAPNAME_BYTES];
    int numLocations = 0, numCampSpots = 0;
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)))
            continue;
        if (!strcmp(classname, "target_location")) {
            botMapLocation_t *loc = (botMapLocation_t *)BotMem_AllocCleared(sizeof(botMapLocation_t));
            AAS_MapEntityVector(ent, "origin", loc->origin);
            AAS_MapEntityValue(ent, "message", loc->name, sizeof(loc->name));
            loc->areaNum = AAS_PointAreaNum(loc->origin);
            loc->next = botitems.mapLocations;
            botitems.mapLocations = loc;
            numLocations++;
        } else if (!strcmp(classname, "info_camp")) {
            botCampSpot_t *cs = (botCampSpot_t *)BotMem_AllocCleared(sizeof(botCampSpot_t));
            AAS_MapEntityVector(ent, "origin", cs->origin);
            AAS_MapEntityValue(ent, "message", cs->name, sizeof(cs->name));
            AAS_MapEntityFloat(ent, "range", &cs->range);
            AAS_MapEntityFloat(ent, "weight", &cs->weight);
            AAS_MapEntityFloat(ent, "wait", &cs->wait);
            AAS_MapEntityFloat(ent, "random", &cs->random);
            cs->areaNum = AAS_PointAreaNum(cs->origin);
            // A spot without an area cannot be routed to. It is not linked yet, so it can be freed
            // directly. Map locations get no such test and may carry area 0.
            if (!cs->areaNum) {
                botimport.Print(BOTPRINT_MESSAGE, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0],
                                cs->origin[1], cs->origin[2]);
                BotMem_Free(cs);
                continue;
            }
            cs->next = botitems.campSpots;
            botitems.campSpots = cs;
            numCampSpots++;
        }
    }
    if (bot_developer) {
        botimport.Print(BOTPRINT_MESSAGE, "%d map locations\n", numLocations);
        botimport.Print(BOTPRINT_MESSAGE, "%d camp spots\n", numCampSpots);
    }
}

// The match is exact and case-sensitive. If two records share a class name the first one wins.
static int BotItems_FindClass(const botItemConfig_t *config, const char *classname)
{
    for (int i = 0; i < config->numItemInfo; i++) {
        if (!strcmp(config->itemInfo[i].classname, classname))
            return i;
    }
    return -1;
}

// Rebuilds what depends on the map: the point lists are emptied and read again, and the item heap
// starts over. Without an item configuration or a loaded world it stops with an empty item list,
// though the locations and camp spots have been read by then.
void BotLevelItemsInit(void)
{
    BotItems_FreeMapLists();
    BotItems_ReadMapLists();
    BotItems_InitHeap();

    const botItemConfig_t *config = botitems.itemConfig;
    if (!config || !AAS_WorldLoaded())
        return;
    for (int i = 0; i < config->numItemInfo; i++) {
        // BotLevelItemsUpdate skips entities with model index 0, so items of such a class cannot
        // be bound to an entity.
        if (!config->itemInfo[i].modelindex)
            BotLog_Write("item %s has modelindex 0", config->itemInfo[i].classname);
    }

    char classname[BOTITEM_MAPNAME_BYTES];
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)))
            continue;
        int spawnflags = 0;
        AAS_MapEntityInt(ent, "spawnflags", &spawnflags);
        // Tests the lowest bit alone: values 1 and 3 are skipped, 2 is not.
        if (spawnflags & 1)
            continue;
        int i = BotItems_FindClass(config, classname);
        if (i < 0) {
            BotLog_Write("entity %s unknown item\r\n", classname);
            continue;
        }
        vector3_t origin;
        if (!AAS_MapEntityVector(ent, "origin", origin)) {
            botimport.Print(BOTPRINT_ERROR, "item %s without origin\n", classname);
            continue;
        }
        botLevelItem_t *li = BotItems_AllocLevelItem();
        // When the heap runs out, the items made so far stay listed and the remaining map entities
        // are given up.
        if (!li)
            return;
        const botItemInfo_t *ii = &config->itemInfo[i];
        // Numbers start at 1, and the final count becomes the base for the numbers of dropped
        // items.
        li->number = ++botitems.numLevelItems;
        AAS_MapEntityInt(ent, "notfree", &li->notfree);
        AAS_MapEntityInt(ent, "notteam", &li->notteam);
        AAS_MapEntityInt(ent, "notsingle", &li->notsingle);
        // An item that starts in solid is reported but kept, at the origin the map gave it.
        if (!BotItems_DropToFloor(origin, ii->mins, ii->maxs))
            botimport.Print(BOTPRINT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0],
                            origin[1], origin[2]);
        li->itemInfo = i;
        VectorCopy(origin, li->origin);
        // The goal point may differ from the item's own origin. entityNum is still 0 here, which
        // marks the item as unbound until BotItems_TakeEntity finds its entity.
        li->goalAreaNum = AAS_BestReachableArea(origin, ii->mins, ii->maxs, li->goalOrigin);
        BotItems_LinkLevelItem(li);
    }
    botimport.Print(BOTPRINT_MESSAGE, "found %d level items\n", botitems.numLevelItems);
}

// A resting entity binds to a map item near it or refreshes the item bound
// to it; 1 when a level item took it.
static int BotItems_TakeEntity(int ent, const aasEntityInfo_t *info)
{
    for (botLevelItem_t *li = botitems.levelItems; li; li = li->next) {
        const botItemInfo_t *ii = BotItem_Info(li);
        if (!ii || ii->modelindex != info->modelIndex)
            continue;
        // The first unbound item of the same model within range takes the entity. It moves to
        // where the entity really lies, so its goal area and goal point are worked out again.
        if (!li->entityNum) {
            if (Distance(li->origin, info->origin) < BOTITEM_BIND_RANGE) {
                li->entityNum = ent;
                VectorCopy(info->origin, li->origin);
                li->goalAreaNum = AAS_BestReachableArea(li->origin, ii->mins, ii->maxs, li->goalOrigin);
                return 1;
            }
        } else if (li->entityNum == ent) {
            // Already bound to this entity: the origin follows it, while the goal area and goal
            // point stay as they were.
            VectorCopy(info->origin, li->origin);
            return 1;
        }
    }
    return 0;
}

void BotLevelItemsUpdate(void)
{
    float now = AAS_WorldTime();
    for (botLevelItem_t *li = botitems.levelItems, *next; li; li = next) {
        // Saved up front, because BotItems_FreeLevelItem overwrites the link.
        next = li->next;
        // A timeout of 0 marks a map item, which does not expire. Expired items go before the
        // entities are scanned, so an entity that still lies there can be listed afresh in the
        // same call with another 30 seconds.
        if (li->timeout && li->timeout < now) {
            BotItems_UnlinkLevelItem(li);
            BotItems_FreeLevelItem(li);
        }
    }
    const botItemConfig_t *config = botitems.itemConfig;
    if (!config)
        return;
    for (int ent = AAS_NextValidEntity(0); ent; ent = AAS_NextValidEntity(ent)) {
        aasEntityInfo_t info;
        AAS_EntityInfo(ent, &info);
        if (info.type != BOTITEM_ENTITY_ITEM || !info.modelIndex)
            continue;
        // Accepts an entity that rests on the world and has not moved since its previous origin;
        // one still in flight is left for a later update.
        if (info.groundEntity != BOTITEM_WORLD_ENTITY || !VectorCompare(info.origin, info.previousOrigin))
            continue;
        // An entity that already has its level item stops here; going on would list it a second
        // time.
        if (BotItems_TakeEntity(ent, &info))
            continue;
        int i;
        for (i = 0; i < config->numItemInfo; i++) {
            if (config->itemInfo[i].modelindex == info.modelIndex)
                break;
        }
        if (i == config->numItemInfo)
            continue;
        botLevelItem_t *li = BotItems_AllocLevelItem();
        if (!li)
            continue;
        const botItemInfo_t *ii = &config->itemInfo[i];
        li->entityNum = ent;
        li->itemInfo = i;
        // Entity numbers here are above 0, so the result lies past the map items' range: with 40
        // map items, entity 75 gets number 115.
        li->number = botitems.numLevelItems + ent;
        VectorCopy(info.origin, li->origin);
        li->goalAreaNum = AAS_BestReachableArea(li->origin, ii->mins, ii->maxs, li->goalOrigin);
        // An item lying on a jump pad is not offered as a goal. It has not been linked yet, so it
        // goes straight back to the free list.
        if (AAS_AreaJumpPad(li->goalAreaNum)) {
            BotItems_FreeLevelItem(li);
            continue;
        }
        // The non-zero timeout also marks the item as dropped, which earns it the weight bonus and
        // the short avoid time in BotChooseItemGoal.
        li->timeout = now + BOTITEM_DROPPED_LIFETIME;
        BotItems_LinkLevelItem(li);
    }
}

// ---------------------------------------------------------------- goal queries

void BotGoalNameOf(int goalNumber, char *name, int size)
{
    if (!botitems.itemConfig || !name || size < 1)
        return;
    for (botLevelItem_t *li = botitems.levelItems; li; li = li->next) {
        if (li->number != goalNumber)
            continue;
        const botItemInfo_t *ii = BotItem_Info(li);
        strncpy(name, ii ? ii->name : "", size - 1);
        // strncpy writes no terminator when the name fills the buffer, so the last byte is set
        // here.
        name[size - 1] = 0;
        return;
    }
    // A number that is not listed, such as that of an expired dropped item, gives an empty name.
    name[0] = 0;
}

int BotGoalForLevelItem(int previousGoal, const char *itemName, botGoal_t *goal)
{
    if (!botitems.itemConfig || !itemName || !goal)
        return -1;
    for (botLevelItem_t *li = botitems.levelItems; li; li = li->next) {
        // A previousGoal of 0 lets in each number, since they start at 1.
        if (li->number <= previousGoal || BotItem_ExcludedByGameType(li))
            continue;
        const botItemInfo_t *ii = BotItem_Info(li);
        if (!ii || Ys_stricmp(ii->name, itemName))
            continue;
        goal->areaNum = li->goalAreaNum;
        VectorCopy(li->goalOrigin, goal->origin);
        goal->entityNum = li->entityNum;
        VectorCopy(ii->mins, goal->mins);
        VectorCopy(ii->maxs, goal->maxs);
        goal->number = li->number;
        return li->number;
    }
    return -1;
}

// Locations and camp spots are goals of a 16-unit box.
static void BotItems_FillPointGoal(botGoal_t *goal, const vector3_t origin, int areaNum)
{
    goal->areaNum = areaNum;
    VectorCopy(origin, goal->origin);
    VectorSet(goal->mins, -8, -8, -8);
    VectorSet(goal->maxs, 8, 8, 8);
    // Entity 0 means that no entity stands behind the goal, and BotGoalItemMissing returns 0 for
    // it.
    goal->entityNum = 0;
}

int BotGoalForMapLocation(const char *name, botGoal_t *goal)
{
    if (!name || !goal)
        return 0;
    for (botMapLocation_t *loc = botitems.mapLocations; loc; loc = loc->next) {
        if (!Ys_stricmp(loc->name, name)) {
            BotItems_FillPointGoal(goal, loc->origin, loc->areaNum);
            return 1;
        }
    }
    return 0;
}

// The return value is the argument for the next call. With two spots, 0 returns 1, 1 returns 2 and
// 2 returns 0, which ends the walk. A negative n starts at the first spot.
int BotGoalForCampSpot(int n, botGoal_t *goal)
{
    if (!goal)
        return 0;
    if (n < 0)
        n = 0;
    int i = 0;
    for (botCampSpot_t *cs = botitems.campSpots; cs; cs = cs->next, i++) {
        if (i == n) {
            BotItems_FillPointGoal(goal, cs->origin, cs->areaNum);
            return n + 1;
        }
    }
    return 0;
}

// Releases the configuration, the item heap, the point lists and the goal states with their
// weights. The pointers are cleared along the way, so BotGoalSetup and BotLevelItemsInit can build
// everything again.
void BotGoalShutdown(void)
{
    BotMem_Free(botitems.itemConfig);
    botitems.itemConfig = nullptr;
    BotItems_FreeHeap();
    BotItems_FreeMapLists();
    BotGoalStates_FreeAll();
}
