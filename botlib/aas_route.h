// Routing over a navigation world: travel flags, the area and portal
// caches, travel-time queries, blocked areas, the visibility rows and
// ground points the tactical searches use, and the route table.
#pragma once

#include "botlib/aas_local.h"
#include "botlib/aas_routetable.h"
#include "botlib/bl_local.h"

#define TFL_INVALID          0x1
#define TFL_WALK             0x2
#define TFL_CROUCH           0x4
#define TFL_BARRIERJUMP      0x8
#define TFL_JUMP             0x10
#define TFL_LADDER           0x20
#define TFL_WALKOFFLEDGE     0x80
#define TFL_SWIM             0x100
#define TFL_WATERJUMP        0x200
#define TFL_TELEPORT         0x400
#define TFL_ELEVATOR         0x800
#define TFL_ROCKETJUMP       0x1000
#define TFL_BFGJUMP          0x2000
#define TFL_GRAPPLEHOOK      0x4000
#define TFL_DOUBLEJUMP       0x8000
#define TFL_RAMPJUMP         0x10000
#define TFL_STRAFEJUMP       0x20000
#define TFL_JUMPPAD          0x40000
#define TFL_AIR              0x80000
#define TFL_WATER            0x100000
#define TFL_SLIME            0x200000
#define TFL_LAVA             0x400000
#define TFL_DONOTENTER       0x800000
#define TFL_FUNCBOB          0x1000000
#define TFL_DONOTENTER_LARGE 0x2000000

#define TFL_DEFAULT 0x1380fbe

#define AAS_MAX_TRAVELTIME 0xFFFF

// The routing records (aasRoutingCache_t, aasRoutingUpdate_t, aasRouting_t)
// are part of the world record, in aas_local.h.

// Entries of a cache block (a travel time and a first step each), from
// its size; the invariant checks hold every index against it.
static inline int AAS_CacheEntries(const aasRoutingCache_t *cache)
{
    return (cache->size - (int)sizeof(aasRoutingCache_t)) / 3;
}

// A fifo of the routing's update records; `inList` marks the waiting ones.
struct aasSearchList {
    aasRoutingUpdate_t *first = nullptr, *last = nullptr;
    // Puts u at the tail whatever its mark says: the seeds of a search.
    void Push(aasRoutingUpdate_t *u)
    {
        u->inList = 1;
        u->next = nullptr;
        u->prev = last;
        if (last)
            last->next = u;
        else
            first = u;
        last = u;
    }
    // An entry already waiting keeps its place; only its fields change.
    void Append(aasRoutingUpdate_t *u)
    {
        if (!u->inList)
            Push(u);
    }
    aasRoutingUpdate_t *Take()
    {
        aasRoutingUpdate_t *u = first;
        if (!u)
            return nullptr;
        first = u->next;
        if (first)
            first->prev = nullptr;
        else
            last = nullptr;
        u->inList = 0;
        return u;
    }
};

// Frees a table of per-area blocks and the table itself; a table never
// built is skipped.
template <typename T> static inline void AAS_FreeAreaRows(T **rows, int numAreas)
{
    if (!rows)
        return;
    for (int i = 0; i < numAreas; i++)
        BotMem_Free(rows[i]);
    BotMem_Free(rows);
}

// The current world's routing.
aasRouting_t *AAS_Routing(void);

// Library-wide counters.
typedef struct {
    int areaCacheUpdates;
    int portalCacheUpdates;
    int totalCacheMemory;
    int maxCacheMemory;
} aasRoutingStats_t;
extern aasRoutingStats_t aasroutingstats;

// Travel time from origin in the area to the goal area, in hundredths of a second; 0 when unreachable or invalid.
int AAS_TimeToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags);
// Blocks (or frees) routing through the areas in the box, in both worlds; mins == maxs with block 0 frees every area.
void AAS_BlockAreasInBox(const vector3_t mins, const vector3_t maxs, int block);
// Fills the current routing's table of travel flag by travel type; types without a flag get TFL_INVALID.
void AAS_InitTravelFlagTable(void);
// The TFL_* bit of a travel type; TFL_INVALID outside 0..31 or before routing is set up.
int AAS_TravelFlagOfType(int travelType);
// The TFL_* bits of the area's contents (air, water, slime, lava, do-not-enter); 0 for an invalid area.
int AAS_ContentsTravelFlags(int areaNum);
// Hundredths of a second to cross the area from start to end, at least 1; the area must be valid.
unsigned short AAS_TravelTimeInArea(int areaNum, const vector3_t start, const vector3_t end);
// The area's number inside the cluster (a portal's on the cluster's side); 0x7fffffff for a portal number outside the world.
int AAS_ClusterAreaNum(int cluster, int areaNum);
// The cache of travel times to the area inside the cluster, built when missing; null for a bad cluster or area, or past 100 updates a frame unless forced.
aasRoutingCache_t *AAS_FindAreaCache(int cluster, int areaNum, int travelFlags, int forceUpdate);
// The cache of travel times from every portal to the area, built when missing; the area must be valid.
aasRoutingCache_t *AAS_FindPortalCache(int cluster, int areaNum, int travelFlags);
// 1 with the time (hundredths of a second) and first reachability; 0 when unreachable, out of range or before set-up.
int AAS_AreaTravelTimeToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags,
                                 int *travelTime, int *reachNum);
// The first reachability toward the goal area; 0 when unreachable or invalid.
int AAS_ReachabilityToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags);
// The area's reachability after reachNum (0 starts); 0 past the last, before set-up or after an error print for a bad area.
int AAS_NextAreaReachability(int areaNum, int reachNum);
// Copies the reachability record; reach zeroed for a stale number or before set-up.
void AAS_CopyReachability(int reachNum, aasReachability_t *reach);
// The record of a reachability number of the current world; null when the
// number is stale or the world not ready.
const aasReachability_t *AAS_ReachabilityRecord(int reachNum);
// 1 for an area number 1..numAreas - 1 of a loaded world; 0 otherwise.
int AAS_ValidArea(int areaNum);
// 1 when both the link's travel type and its target's contents are allowed.
int AAS_ReachAllowed(const aasReachability_t *reach, int travelFlags);
// The elevator or bobbing-mover reachability of the model after reachNum; 0 when none or before set-up.
int AAS_NextMoverReachability(int reachNum, int modelNum);
// 1 when the area was enabled before (enable < 0 only asks); 0 for an area out of range. Drops the caches a change touches.
int AAS_EnableRoutingArea(int areaNum, int enable);
// Frees the oldest area cache and the oldest portal cache; 1 when one was freed, 0 when none or before set-up.
int AAS_EvictOldestCaches(void);
// Builds the caches of every area with a default reachability; never fails.
void AAS_CreateAllRoutingCache(void);
// The same result by running every one of its queries (the reference; slow on a big world); never fails.
void AAS_CreateAllRoutingCacheQueryByQuery(void);
// Frees every area and portal cache of the current world; nothing before set-up.
void AAS_FreeRoutingCaches(void);
// 1 and a random reachable area with a ground point (or water) and the point; 0 when the area is invalid or none is found.
int AAS_PickRandomGoalArea(int areaNum, int travelFlags, int *goalAreaNum, vector3_t goalOrigin);
// Builds the current world's routing and reads or builds its caches, rows and ground points; never fails.
void AAS_SetupRouting(void);
// Frees the current world's routing; nothing when it is not set up.
void AAS_ReleaseRouting(void);
// Clears the frame's count of cache updates.
void AAS_ResetFrameRouting(void);
// Prints the cache update counts and the bytes of cache.
void AAS_PrintRoutingStats(void);
