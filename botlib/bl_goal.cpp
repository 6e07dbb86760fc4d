// Goal states: each bot's stack of goals, the goals it avoids for a while,
// its item weights, and the choice of long-term and nearby item goals
// among the level items by weight per travel time.
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_goal.h"
#include "botlib/bl_items.h"
#include "botlib/bl_local.h"
#include "botlib/bl_move.h"
#include "botlib/bl_weight.h"
#include "include/kest_assert.h"

// Keeps up to 64 bot goal states behind integer handles and turns level items into goals. The
// calls that take a handle check it first, then work on that state's goal stack, avoid table or
// item weights. Item choice scans botitems.levelItems, scores the candidates by fuzzy weight and
// routing time, pushes the winner on the stack and enters its number in the avoid table, so that
// the next choice moves on to something else. The weights have to be loaded after the item
// configuration, because their index is built from its records.
#define MAX_GOAL_STATES    64
#define MAX_GOALSTACK      8
#define MAX_AVOIDGOALS     64
#define DROPPED_ITEM_BONUS 1000
// Travel times come in hundredths of a second; this scale turns them into seconds for the score,
// so 400 becomes 4.
#define TRAVELTIME_SCALE   0.01f
#define AVOID_DROPPED_TIME 5
#define AVOID_MINIMUM_TIME 10
#define AVOID_DEFAULT_TIME 30

typedef struct {
    botWeightConfig_t *itemWeightConfig;
    int *itemWeightIndex; // per item info, -1 without a weight
    int numItemWeightIndex;
    int client;
    // The start area BotGoalStartArea last settled on. It stands in when the bot's present area
    // has no reachabilities, and is 0 while none has been found.
    int lastReachabilityArea;
    botGoal_t goalStack[MAX_GOALSTACK]; // entries 1..top
    int goalStackTop;
    // Paired by index with avoidGoalTimes: the number here is avoided until the world time in the
    // same slot. An entry whose time has passed is a free slot, so old numbers may stay behind in
    // it.
    int avoidGoals[MAX_AVOIDGOALS];
    float avoidGoalTimes[MAX_AVOIDGOALS];
} botGoalState_t;

// Slot 0 is unused, which leaves handle 0 free to mean that no state was allocated.
static botGoalState_t *botgoalstates[MAX_GOAL_STATES + 1];

static botGoalState_t *BotGoalStateFromHandle(int handle)
{
    if (handle <= 0 || handle > MAX_GOAL_STATES) {
        botimport.Print(BOTPRINT_FATAL, "goal state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botgoalstates[handle]) {
        botimport.Print(BOTPRINT_FATAL, "invalid goal state %d\n", handle);
        return nullptr;
    }
    // A handle that passes is a live zone record whose stack top lies
    // inside the stack (pushes stop one short of its end).
    KEST_ASSERT(BotMem_IsZoneBlock(botgoalstates[handle]));
    KEST_ASSERT(botgoalstates[handle]->goalStackTop >= 0 && botgoalstates[handle]->goalStackTop < MAX_GOALSTACK);
    return botgoalstates[handle];
}

// Takes the lowest free slot, so a freed handle is given out again: with 1 and 3 in use the next
// state gets 2. The cleared block starts with an empty stack and no weights.
int BotGoalStateAlloc(int client)
{
    for (int i = 1; i <= MAX_GOAL_STATES; i++) {
        if (!botgoalstates[i]) {
            botgoalstates[i] = (botGoalState_t *)BotMem_AllocCleared(sizeof(botGoalState_t));
            botgoalstates[i]->client = client;
            return i;
        }
    }
    return 0;
}

// Both pointers and the count are reset after the release, so a second call finds nothing to free
// and BotItemWeightIndex then reports no weight for the items.
void BotItemWeightsFree(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs)
        return;
    if (gs->itemWeightConfig)
        BotWeights_Free(gs->itemWeightConfig);
    gs->itemWeightConfig = nullptr;
    if (gs->itemWeightIndex)
        BotMem_Free(gs->itemWeightIndex);
    gs->itemWeightIndex = nullptr;
    gs->numItemWeightIndex = 0;
}

void BotGoalStateFree(int goalState)
{
    if (goalState <= 0 || goalState > MAX_GOAL_STATES) {
        botimport.Print(BOTPRINT_FATAL, "goal state handle %d out of range\n", goalState);
        return;
    }
    if (!botgoalstates[goalState]) {
        botimport.Print(BOTPRINT_FATAL, "invalid goal state handle %d\n", goalState);
        return;
    }
    // The weights go first, while the handle is still registered: BotItemWeightsFree finds them
    // through it, and the state block holds the last pointers to them.
    BotItemWeightsFree(goalState);
    BotMem_Free(botgoalstates[goalState]);
    // An empty slot makes the handle available to BotGoalStateAlloc and makes any use before that
    // report an invalid state.
    botgoalstates[goalState] = nullptr;
}

void BotGoalStates_FreeAll(void)
{
    for (int i = 1; i <= MAX_GOAL_STATES; i++) {
        if (botgoalstates[i])
            BotGoalStateFree(i);
    }
}

// ---------------------------------------------------------------- stack

void BotGoalStackDump(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs)
        return;
    for (int i = 1; i <= gs->goalStackTop; i++) {
        char name[32];
        BotGoalNameOf(gs->goalStack[i].number, name, sizeof(name));
        BotLog_Write("%d: %s", i, name);
    }
}

void BotGoalPush(int goalState, const botGoal_t *goal)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs || !goal)
        return;
    // Entry 0 is unused, so eight slots hold seven goals. A push with the top at 6 fills the last
    // slot; one with the top at 7 is refused and leaves the stack as it was.
    if (gs->goalStackTop >= MAX_GOALSTACK - 1) {
        botimport.Print(BOTPRINT_ERROR, "goal heap overflow\n");
        BotGoalStackDump(goalState);
        return;
    }
    gs->goalStackTop++;
    memcpy(&gs->goalStack[gs->goalStackTop], goal, sizeof(botGoal_t));
}

void BotGoalPop(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (gs && gs->goalStackTop > 0)
        gs->goalStackTop--;
}

void BotGoalStackClear(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (gs)
        gs->goalStackTop = 0;
}

int BotGoalTop(int goalState, botGoal_t *goal)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs || !goal || gs->goalStackTop < 1)
        return 0;
    memcpy(goal, &gs->goalStack[gs->goalStackTop], sizeof(botGoal_t));
    return 1;
}

int BotGoalSecond(int goalState, botGoal_t *goal)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    // The second goal needs two entries: with the top at 2 this copies entry 1.
    if (!gs || !goal || gs->goalStackTop < 2)
        return 0;
    memcpy(goal, &gs->goalStack[gs->goalStackTop - 1], sizeof(botGoal_t));
    return 1;
}

// ---------------------------------------------------------------- avoid table

void BotAvoidGoalsClear(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs)
        return;
    memset(gs->avoidGoals, 0, sizeof(gs->avoidGoals));
    memset(gs->avoidGoalTimes, 0, sizeof(gs->avoidGoalTimes));
}

// Clears the goals and what is avoided, but keeps the client, the loaded item weights and the last
// start area.
void BotGoalStateReset(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs)
        return;
    gs->goalStackTop = 0;
    BotAvoidGoalsClear(goalState);
}

// Writes the goal into the first expired slot with an absolute end time: at world time 50 with 15
// seconds to avoid, the entry runs until 65. When all 64 slots are still running the table stays
// unchanged. It does not look for an entry with the same number, since BotChooseItemGoal has
// already passed over numbers that are still avoided.
static void BotAddToAvoidGoals(botGoalState_t *gs, int number, float avoidTime)
{
    float now = AAS_WorldTime();
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidGoalTimes[i] < now) {
            gs->avoidGoals[i] = number;
            gs->avoidGoalTimes[i] = now + avoidTime;
            return;
        }
    }
}

void BotAvoidGoalRemove(int goalState, int goalNumber)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs)
        return;
    float now = AAS_WorldTime();
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidGoals[i] == goalNumber && gs->avoidGoalTimes[i] >= now) {
            // An end time of 0 expires the entry at once, so the slot can be reused and the number
            // left in it no longer counts.
            gs->avoidGoalTimes[i] = 0;
            return;
        }
    }
}

// Turns the stored end time into seconds left: an entry ending at 65 gives 15 at world time 50. A
// result of 0 means not avoided, and also covers an entry that ends exactly now.
static float BotAvoidTimeLeft(const botGoalState_t *gs, int goalNumber)
{
    float now = AAS_WorldTime();
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidGoals[i] == goalNumber && gs->avoidGoalTimes[i] >= now)
            return gs->avoidGoalTimes[i] - now;
    }
    return 0;
}

float BotAvoidGoalTimeLeft(int goalState, int goalNumber)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    return gs ? BotAvoidTimeLeft(gs, goalNumber) : 0;
}

void BotAvoidGoalsDump(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs)
        return;
    float now = AAS_WorldTime();
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidGoalTimes[i] >= now) {
            char name[32];
            BotGoalNameOf(gs->avoidGoals[i], name, sizeof(name));
            BotLog_Write("avoid goal %s, number %d for %f seconds", name, gs->avoidGoals[i],
                         gs->avoidGoalTimes[i] - now);
        }
    }
}

// ---------------------------------------------------------------- item weights

int BotItemWeightsLoad(int goalState, const char *fileName)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs)
        return BOTLIB_ITEM_WEIGHTS_FAILED;
    // Weights loaded before are let go first, as the weapon states do.
    BotItemWeightsFree(goalState);
    gs->itemWeightConfig = BotWeights_Load(fileName);
    if (!gs->itemWeightConfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load weights\n");
        return BOTLIB_ITEM_WEIGHTS_FAILED;
    }
    const botItemConfig_t *ic = botitems.itemConfig;
    if (!ic)
        return BOTLIB_ITEM_WEIGHTS_FAILED;
    // Holds one entry per item record, so that scoring an item later is an array read instead of a
    // search by name. With no records one int is still allocated, which keeps the size above zero.
    gs->itemWeightIndex =
        (int *)BotMem_AllocCleared((ic->numItemInfo > 0 ? ic->numItemInfo : 1) * (int)sizeof(int));
    gs->numItemWeightIndex = ic->numItemInfo;
    for (int i = 0; i < ic->numItemInfo; i++) {
        // A class without a weight keeps a negative index here, and BotChooseItemGoal passes over
        // items of that class.
        gs->itemWeightIndex[i] = BotWeights_Find(gs->itemWeightConfig, ic->itemInfo[i].classname);
        if (gs->itemWeightIndex[i] < 0)
            BotLog_Write("item info %d \"%s\" has no fuzzy weight\r\n", i, ic->itemInfo[i].classname);
    }
    return BOTLIB_OK;
}

void BotItemWeightsInterbreed(int parent1, int parent2, int child)
{
    botGoalState_t *p1 = BotGoalStateFromHandle(parent1);
    botGoalState_t *p2 = BotGoalStateFromHandle(parent2);
    botGoalState_t *c = BotGoalStateFromHandle(child);
    // All three handles are looked up before this test, so each bad one prints its own message.
    if (!p1 || !p2 || !c)
        return;
    BotWeights_Interbreed(p1->itemWeightConfig, p2->itemWeightConfig, c->itemWeightConfig);
}

void BotItemWeightsCheck(int goalState)
{
    BotGoalStateFromHandle(goalState);
}

void BotItemWeightsMutate(int goalState)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (gs)
        BotWeights_Evolve(gs->itemWeightConfig);
}

// ---------------------------------------------------------------- goal choice

static int BotItemWeightIndex(const botGoalState_t *gs, const botLevelItem_t *li)
{
    // The upper bound is the record count from the time the weights were loaded, which is also the
    // length of the index array.
    if (!gs->itemWeightIndex || li->itemInfo < 0 || li->itemInfo >= gs->numItemWeightIndex)
        return -1;
    return gs->itemWeightIndex[li->itemInfo];
}

// The area routing starts from, falling back on the last one with links.
static int BotGoalStartArea(botGoalState_t *gs, const vector3_t origin)
{
    int area = BotMoveStartArea(origin, gs->client);
    // An area without reachabilities is no use as the start of a route, so the last stored one
    // takes its place.
    if (!AAS_ValidArea(area) || !AAS_AreaReachability(area))
        area = gs->lastReachabilityArea;
    // Catches a state that has no earlier area as well as a stored one that is not valid; the 0
    // makes the item choice give up.
    if (!AAS_ValidArea(area))
        area = 0;
    gs->lastReachabilityArea = area;
    return area;
}

// Walks the level items once and keeps the best weight per second of travel. With nearby set,
// maxTime and the detour check against ltg apply as well; the long-term choice uses neither.
// Routing is queried after the cheaper tests, once the weight is known to be positive.
static int BotChooseItemGoal(int goalState, const vector3_t origin, const int *inventory, int travelFlags,
                             const botGoal_t *ltg, float maxTime, int nearby)
{
    botGoalState_t *gs = BotGoalStateFromHandle(goalState);
    if (!gs || !origin || !inventory || !gs->itemWeightConfig)
        return 0;
    int area = BotGoalStartArea(gs, origin);
    if (!area)
        return 0;
    // The longest trip allowed from a nearby item on to the long-term goal, set to the bot's own
    // travel time to that goal. Without a long-term goal the value goes unused.
    int limit = 99999;
    if (nearby && ltg)
        limit = AAS_ValidArea(ltg->areaNum) ? AAS_TimeToGoalArea(area, origin, ltg->areaNum, travelFlags) : 0;
    const botItemConfig_t *ic = botitems.itemConfig;
    if (!ic)
        return 0;
    float bestScore = 0;
    const botLevelItem_t *best = nullptr;
    for (const botLevelItem_t *li = botitems.levelItems; li; li = li->next) {
        if (BotItem_ExcludedByGameType(li) || !li->goalAreaNum || !AAS_ValidArea(li->goalAreaNum))
            continue;
        int wi = BotItemWeightIndex(gs, li);
        if (wi < 0)
            continue;
        if (BotAvoidTimeLeft(gs, li->number) > 0)
            continue;
        float weight = BotWeights_EvaluateUndecided(inventory, gs->itemWeightConfig, wi);
        // Only dropped items have a timeout. The bonus means that one with weight 0 still passes
        // the next test and competes with 1000.
        if (li->timeout)
            weight += DROPPED_ITEM_BONUS;
        if (weight <= 0)
            continue;
        int t = AAS_TimeToGoalArea(area, origin, li->goalAreaNum, travelFlags);
        // A time of 0 or less counts as unreachable; letting it through would also divide by zero
        // below.
        if (t <= 0 || (nearby && t >= maxTime))
            continue;
        // Weight 200 at 400 hundredths scores 200 / 4 = 50 and beats weight 300 at 1000
        // hundredths, which scores 30. On a tie the item met earlier in the list stays.
        float score = weight / (t * TRAVELTIME_SCALE);
        if (score <= bestScore)
            continue;
        // Refuses a detour that would leave the bot farther from the long-term goal than it is
        // now: with a limit of 600, an item 700 from that goal is passed over and one 500 from it
        // stays. Dropped items skip this check.
        if (nearby && ltg && !li->timeout) {
            int back = AAS_ValidArea(ltg->areaNum)
                           ? AAS_TimeToGoalArea(li->goalAreaNum, li->goalOrigin, ltg->areaNum, travelFlags)
                           : 0;
            if (back > limit)
                continue;
        }
        // Stored after the detour check, so a refused item does not raise the score the others
        // have to beat.
        bestScore = score;
        best = li;
    }
    if (!best)
        return 0;
    const botItemInfo_t *info = &ic->itemInfo[best->itemInfo];
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    VectorCopy(best->goalOrigin, goal.origin);
    goal.areaNum = best->goalAreaNum;
    VectorCopy(info->mins, goal.mins);
    VectorCopy(info->maxs, goal.maxs);
    goal.entityNum = best->entityNum;
    goal.number = best->number;
    goal.flags = GOAL_FLAG_ITEM;
    goal.iteminfo = best->itemInfo;
    float avoidTime;
    if (best->timeout) {
        avoidTime = AVOID_DROPPED_TIME;
    } else {
        // A respawn time of 40 gives 20 seconds. One of 12 gives 6, which is under the minimum and
        // becomes the default 30, not 10; a respawn time of 0 ends at 30 too.
        avoidTime = info->respawntime * 0.5f;
        if (avoidTime < AVOID_MINIMUM_TIME)
            avoidTime = AVOID_DEFAULT_TIME;
    }
    // Later choices skip this item until the time is up, whether or not the bot has reached it.
    BotAddToAvoidGoals(gs, best->number, avoidTime);
    BotGoalPush(goalState, &goal);
    return 1;
}

int BotGoalChooseLongTerm(int goalState, const vector3_t origin, int *inventory, int travelFlags)
{
    return BotChooseItemGoal(goalState, origin, inventory, travelFlags, nullptr, 0, 0);
}

int BotGoalChooseNearby(int goalState, const vector3_t origin, int *inventory, int travelFlags,
                        const botGoal_t *longTermGoal, float maxTime)
{
    return BotChooseItemGoal(goalState, origin, inventory, travelFlags, longTermGoal, maxTime, 1);
}

// Widens the goal's box by the presence box and tests origin as a point, axis by axis. With the
// goal at x 100, its mins at -15 and the presence maxs at 15, an origin below 70 is outside, while
// 70 itself still touches.
int BotGoalTouched(const vector3_t origin, const botGoal_t *goal)
{
    if (!origin || !goal)
        return 0;
    vector3_t mins, maxs;
    AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mins, maxs);
    for (int i = 0; i < 3; i++) {
        if (origin[i] < goal->origin[i] + goal->mins[i] - maxs[i])
            return 0;
        if (origin[i] > goal->origin[i] + goal->maxs[i] - mins[i])
            return 0;
    }
    return 1;
}

int BotGoalItemMissing(int viewer, const vector3_t eye, const vector3_t viewAngles, const botGoal_t *goal)
{
    if (!eye || !goal || !(goal->flags & GOAL_FLAG_ITEM))
        return 0;
    vector3_t middle;
    for (int i = 0; i < 3; i++)
        middle[i] = goal->origin[i] + (goal->mins[i] + goal->maxs[i]) * 0.5f;
    static const vector3_t zero = { 0, 0, 0 };
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    // Zero mins and maxs make this a line from the eye to the middle of the goal's box. A fraction
    // below 1 means something solid is in between, and then nothing can be concluded about the
    // item.
    AAS_HostTrace(&trace, eye, zero, zero, middle, viewer, CONTENTS_SOLID);
    if (trace.fraction < 1 || goal->entityNum <= 0)
        return 0;
    aasEntityInfo_t info;
    AAS_EntityInfo(goal->entityNum, &info);
    // At world time 20 an entity last updated at 19.3 counts as missing, one updated at 19.8 does
    // not.
    return info.lastUpdateTime < AAS_WorldTime() - 0.5f;
}
