// Reachabilities (aas_reach.cpp, aas_reach_entity.cpp, aas_reach_weapon.cpp):
// the travel types, the link heap of the computation, area predicates and
// measures, the links of every kind and the driver that spreads the
// computation over frames.
#pragma once

#include "botlib/aas_local.h"

enum {
    TRAVEL_INVALID = 1,
    TRAVEL_WALK = 2,
    TRAVEL_CROUCH = 3,
    TRAVEL_BARRIERJUMP = 4,
    TRAVEL_JUMP = 5,
    TRAVEL_LADDER = 6,
    TRAVEL_WALKOFFLEDGE = 7,
    TRAVEL_SWIM = 8,
    TRAVEL_WATERJUMP = 9,
    TRAVEL_TELEPORT = 10,
    TRAVEL_ELEVATOR = 11,
    TRAVEL_ROCKETJUMP = 12,
    TRAVEL_BFGJUMP = 13,
    TRAVEL_GRAPPLE = 14,
    TRAVEL_DOUBLEJUMP = 15,
    TRAVEL_RAMPJUMP = 16,
    TRAVEL_STRAFEJUMP = 17,
    TRAVEL_JUMPPAD = 18,
    TRAVEL_FUNCBOB = 19
};

// Counters of created links, in the order they are printed.
enum {
    REACH_SWIM,
    REACH_EQUALFLOOR,
    REACH_STEP,
    REACH_BARRIER,
    REACH_WATERJUMP,
    REACH_WALKOFFLEDGE,
    REACH_JUMP,
    REACH_LADDER,
    REACH_WALK,
    REACH_TELEPORT,
    REACH_FUNCBOB,
    REACH_ELEVATOR,
    REACH_GRAPPLE,
    REACH_ROCKETJUMP,
    REACH_JUMPPAD,
    REACH_COUNTERS
};
// The current world's counters.
int *AAS_ReachabilityCounters(void);
#define reach_counts (AAS_ReachabilityCounters())

typedef struct {
    float liquidFriction;
    float stopSpeed;
    float gravity;
    float groundFriction;
    float liquidGravity;
    float maxVelocity;
    float maxWalkVelocity;
    float maxCrouchVelocity;
    float maxSwimVelocity;
    float walkAccelerate;
    float airAccelerate;
    float swimAccelerate;
    float maxStepHeight;
    float maxSteepness;
    float maxWaterJump;
    float maxBarrier;
    float jumpVelocity;
} aasPhysicsSettings_t;

extern aasPhysicsSettings_t aassettings;
void AAS_InitPhysicsSettings(void);

// Reachabilities leaving the area; 0 after a fatal print for an area out of range.
int AAS_AreaReachability(int areaNum);
// Non-zero when the area holds a jump pad; 0 for an area out of range.
int AAS_AreaJumpPad(int areaNum);
// The reachable area nearest a box at origin and the goal point in it; 0 when none, with an error print without a world.
int AAS_BestReachableArea(const vector3_t origin, const vector3_t mins, const vector3_t maxs,
                          vector3_t goalOrigin);

void AAS_InitReachabilityHeap(void);
void AAS_FreeReachabilityHeap(void);
int AAS_ReachabilityLinksInUse(void);

// A reachability while the computation runs.
typedef struct aasReachLink_s {
    int areaNum;
    int faceNum;
    int edgeNum;
    vector3_t start, end;
    int travelType;
    uint16_t travelTime;
    struct aasReachLink_s *next;
} aasReachLink_t;

aasReachLink_t *AAS_AllocReachabilityLink(void);
void AAS_FreeReachabilityLink(aasReachLink_t *link);
int AAS_ReachabilityLinkExists(int area, int other);
int AAS_AreaGrounded(int areaNum);
int AAS_AreaLadder(int areaNum);
int AAS_AreaSwim(int areaNum);
int AAS_AreaLiquid(int areaNum);
int AAS_AreaCrouchOnly(int areaNum);
int AAS_AreaLava(int areaNum);
int AAS_AreaSlime(int areaNum);
int AAS_AreaTeleporter(int areaNum);
int AAS_AreaNoEntry(int areaNum);
int AAS_AreaNoEntryAlt(int areaNum);
float AAS_FaceSurface(const aasFace_t *face);
float AAS_AreaVolumeEstimate(int areaNum);
float AAS_AreaGroundSurface(int areaNum);
void AAS_FaceCenterPoint(int faceNum, vector3_t center);
float AAS_FallDeltaForHeight(float height);
int AAS_FallDamageHeight(void);
float AAS_JumpHeightForVelocity(float velocity);
float AAS_JumpReachForVelocity(float velocity);
int AAS_JumpRiseFrames(void);
void AAS_MidPoint(const vector3_t a, const vector3_t b, vector3_t out);
int AAS_PointBetweenPoints(const vector3_t p, const vector3_t a, const vector3_t b);
// The closest points of two ground-face edges, lifted onto their planes;
// best is the best distance so far, the result the new best.
float AAS_NearestEdgePoints(const vector3_t a1, const vector3_t a2, const vector3_t b1, const vector3_t b2,
                            const aasPlane_t *plane1, const aasPlane_t *plane2, vector3_t start1,
                            vector3_t end1, vector3_t start2, vector3_t end2, float best);
int AAS_GapOrSolidAhead(const vector3_t start, const vector3_t end);
int AAS_Reachability_Swim(int area1, int area2);
int AAS_Reachability_EqualFloor(int area1, int area2);
int AAS_Reachability_StepBarrierWaterJumpLedge(int area1, int area2);
int AAS_Reachability_Ladder(int area1, int area2);
void AAS_Reachability_AreaLedges(int areaNum);
// A link at the head of area's list; 0 when the heap is spent.
int AAS_AddReachabilityLink(int area, int other, int faceNum, int edgeNum, const vector3_t start,
                            const vector3_t end, int travelType, int travelTime);
int AAS_Reachability_Jump(int area1, int area2);
void AAS_Reachability_Teleport(void);
void AAS_Reachability_Elevator(void);
void AAS_Reachability_FuncBob(void);
void AAS_Reachability_JumpPad(void);
void AAS_MarkWeaponJumpAreas(void);
int AAS_Reachability_Grapple(int area1, int area2);
int AAS_Reachability_RocketJump(int area1, int area2);
void AAS_StartReachability(void);
void AAS_StopReachability(void);
int AAS_ContinueReachability(void);
void AAS_StoreReachabilityLinks(void);
