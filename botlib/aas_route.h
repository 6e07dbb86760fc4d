// Routing over a navigation world: travel flags, the area and portal
// caches, travel-time queries, blocked areas, the visibility rows and
// ground points the tactical searches use, and the route table.
#pragma once

#include "botlib/aas_local.h"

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
// The same result by running every one of its queries: slow on a big world.
void AAS_CreateAllRoutingCacheQueryByQuery(void);
// Frees every area and portal cache of the current world.
void AAS_FreeRoutingCaches(void);
int AAS_PickRandomGoalArea(int areaNum, int travelFlags, int *goalAreaNum, vector3_t goalOrigin);
void AAS_SetupRouting(void);
void AAS_ReleaseRouting(void);
void AAS_ResetFrameRouting(void);
void AAS_PrintRoutingStats(void);

// Visibility (aas_visibility.cpp).
void AAS_CreateVisibility(void);
void AAS_FreeVisibility(void);
int AAS_CompressVisRow(const unsigned char *row, int length, unsigned char *out);
void DecompressVis(const unsigned char *in, int inLength, int numAreas, unsigned char *out);
int AAS_AreaSeesArea(int srcArea, int destArea);
int AAS_SearchHidingArea(int botEntity, const vector3_t botOrigin, int botArea, int enemyEntity,
                         const vector3_t enemyOrigin, int enemyArea, int travelFlags);

// Movement physics (aas_move.cpp).
int AAS_StandingOnGround(const vector3_t origin, int presenceType, int passEntity);
int AAS_TouchingLadder(const vector3_t origin, int fallbackArea);
int AAS_SettleOnFloor(vector3_t origin, const vector3_t mins, const vector3_t maxs);
void AAS_FrictionVelocity(vector3_t velocity, float friction, float stopSpeed, float frameTime);
void AAS_AccelerateVelocity(vector3_t velocity, float frameTime, const vector3_t wishDir, float wishSpeed,
                            float accel);
int AAS_JumpHorizontalSpeed(float zVelocity, const vector3_t start, const vector3_t end, float *speed);
float AAS_BlastJumpVelocity(const vector3_t origin, float radiusDamage);
float AAS_RocketJumpVelocity(const vector3_t origin);
void AAS_JumpRunStart(const aasReachability_t *reach, vector3_t runStart);
void AAS_MoveDirectionFromAngles(const vector3_t angles, vector3_t dir);
float AAS_SecondBlastJumpVelocity(const vector3_t origin);
void AAS_DebugPredictWalk(int entityNum, const vector3_t origin, const vector3_t direction);
void AAS_PhysicsStub(void);

#define SE_HITGROUND       0x1
#define SE_LEAVEGROUND     0x2
#define SE_ENTERWATER      0x4
#define SE_ENTERSLIME      0x8
#define SE_ENTERLAVA       0x10
#define SE_HITGROUNDDAMAGE 0x20
#define SE_GAP             0x40
#define SE_TOUCHJUMPPAD    0x80
#define SE_TOUCHTELEPORTER 0x100
#define SE_ENTERAREA       0x200
#define SE_HITGROUNDAREA   0x400
