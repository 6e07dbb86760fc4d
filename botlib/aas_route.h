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

typedef struct aasRoutingCache_s {
    int size;   // bytes of the whole block
    float time; // world time of the last use
    int cluster;
    int areaNum; // goal area
    vector3_t origin;
    float startTravelTime;
    int travelFlags;
    struct aasRoutingCache_s *prev, *next;
    unsigned char *reachabilities; // first step per entry, inside the block
    unsigned short travelTimes[1]; // per entry, 0 unreachable
} aasRoutingCache_t;

// Entries of a cache block (a travel time and a first step each), from
// its size; the invariant checks hold every index against it.
static inline int AAS_CacheEntries(const aasRoutingCache_t *cache)
{
    return (cache->size - (int)sizeof(aasRoutingCache_t)) / 3;
}

typedef struct aasRoutingUpdate_s {
    int cluster;
    int areaNum;
    vector3_t start;
    unsigned short tmpTravelTime;
    unsigned short *areaTravelTimes;
    int inList;
    struct aasRoutingUpdate_s *next, *prev;
} aasRoutingUpdate_t;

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

typedef struct aasReversedLink_s {
    int linkNum; // reachability number
    int areaNum; // area the reachability starts in
    struct aasReversedLink_s *next;
} aasReversedLink_t;

typedef struct {
    int numLinks;
    aasReversedLink_t *first;
} aasReversedReachability_t;

// Per world; lives from routing set-up to its release.
typedef struct {
    int setUp;
    int travelFlagForType[32];
    aasRoutingUpdate_t *areaUpdate;
    aasRoutingUpdate_t *portalUpdate;
    aasReversedReachability_t *reversedReachability;
    void *reversedLinkBlock;
    aasRoutingCache_t ***clusterAreaCache; // [cluster][clusterAreaNum]
    aasRoutingCache_t **portalCache;       // [area]
    unsigned short ***areaTravelTimes;     // [area][reach][link]
    unsigned short *portalMaxTravelTimes;
    int frameRoutingUpdates;
    // Visibility and ground points.
    vector3_t *areaWaypoints;
    unsigned char **areaVisibility;
    int *areaVisibilitySize;
    unsigned char *decompressedVis;
    int decompressedVisArea;
    unsigned short *hideTravelTimes;
    unsigned char *visCache;
    // The tactical searches' own records, by area number: the vantage
    // search asks for routes while its list is live, and the cache fills
    // use areaUpdate by cluster area number.
    aasRoutingUpdate_t *searchUpdate;
    struct aasRouteTable_s *routeTable;
} aasRouting_t;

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

extern aasRouting_t aasroutings[2];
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
void AAS_InitTravelFlagTable(void);
int AAS_TravelFlagOfType(int travelType);
int AAS_ContentsTravelFlags(int areaNum);
unsigned short AAS_TravelTimeInArea(int areaNum, const vector3_t start, const vector3_t end);
int AAS_ClusterAreaNum(int cluster, int areaNum);
aasRoutingCache_t *AAS_FindAreaCache(int cluster, int areaNum, int travelFlags, int forceUpdate);
aasRoutingCache_t *AAS_FindPortalCache(int cluster, int areaNum, int travelFlags);
int AAS_AreaTravelTimeToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags,
                                 int *travelTime, int *reachNum);
int AAS_ReachabilityToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags);
int AAS_NextAreaReachability(int areaNum, int reachNum);
void AAS_CopyReachability(int reachNum, aasReachability_t *reach);
// The record of a reachability number of the current world; null when the
// number is stale or the world not ready.
const aasReachability_t *AAS_ReachabilityRecord(int reachNum);
int AAS_ValidArea(int areaNum);
// 1 when both the link's travel type and its target's contents are allowed.
int AAS_ReachAllowed(const aasReachability_t *reach, int travelFlags);
int AAS_NextMoverReachability(int reachNum, int modelNum);
int AAS_EnableRoutingArea(int areaNum, int enable);
int AAS_EvictOldestCaches(void);
void AAS_CreateAllRoutingCache(void);
int AAS_PickRandomGoalArea(int areaNum, int travelFlags, int *goalAreaNum, vector3_t goalOrigin);
void AAS_SetupRouting(void);
void AAS_ReleaseRouting(void);
void AAS_ResetFrameRouting(void);
void AAS_PrintRoutingStats(void);
