// Reachabilities (aas_reach.cpp, aas_reach_entity.cpp, aas_reach_weapon.cpp):
// the travel types (aas_travel.h), the link heap of the computation, area predicates and
// measures, the links of every kind and the driver that spreads the
// computation over frames.
#pragma once

#include "botlib/aas_local.h"
#include "botlib/aas_travel.h"

// The counters of created links (REACH_SWIM..REACH_COUNTERS) are in the world record's header.
// The current world's counters.
int *AAS_ReachabilityCounters(void);
#define reach_counts (AAS_ReachabilityCounters())

// Reachabilities leaving the area; 0 after a fatal print for an area out of range.
int AAS_AreaReachability(int areaNum);
// Non-zero when the area holds a jump pad; 0 for an area out of range.
int AAS_AreaJumpPad(int areaNum);
// The reachable area nearest a box at origin and the goal point in it; 0 when none, with an error print without a world.
int AAS_BestReachableArea(const vector3_t origin, const vector3_t mins, const vector3_t maxs,
                          vector3_t goalOrigin);

// Allocates the 65536 links of the computation, all free.
void AAS_InitReachabilityHeap(void);
// Lets the link heap go; never fails.
void AAS_FreeReachabilityHeap(void);
// Links taken from the heap and not returned.
int AAS_ReachabilityLinksInUse(void);

// aasReachLink_t, a reachability while the computation runs, is in the world record's header.

// A free link; null when the heap is spent (a fatal print as the last one goes).
aasReachLink_t *AAS_AllocReachabilityLink(void);
// Clears the link and returns it to the heap.
void AAS_FreeReachabilityLink(aasReachLink_t *link);
// 1 when the computation already has a link from area to other; 0 otherwise.
int AAS_ReachabilityLinkExists(int area, int other);
// Non-zero for a grounded area; the area must be valid.
int AAS_AreaGrounded(int areaNum);
// Non-zero for a ladder area; the area must be valid.
int AAS_AreaLadder(int areaNum);
// 1 for a liquid area; the area must be valid.
int AAS_AreaSwim(int areaNum);
// As AAS_AreaSwim.
int AAS_AreaLiquid(int areaNum);
// 1 when only a crouching bot fits the area; the area must be valid.
int AAS_AreaCrouchOnly(int areaNum);
// Non-zero for a lava area; the area must be valid.
int AAS_AreaLava(int areaNum);
// Non-zero for a slime area; the area must be valid.
int AAS_AreaSlime(int areaNum);
// Non-zero for a teleporter area; the area must be valid.
int AAS_AreaTeleporter(int areaNum);
// Non-zero for a do-not-enter area; the area must be valid.
int AAS_AreaNoEntry(int areaNum);
// Non-zero for a do-not-enter-large area; the area must be valid.
int AAS_AreaNoEntryAlt(int areaNum);
// The face's area in square units; 0 below three edges.
float AAS_FaceSurface(const aasFace_t *face);
// The area's volume in cubic units; 0 without faces.
float AAS_AreaVolumeEstimate(int areaNum);
// The summed area of the area's ground faces, in square units.
float AAS_AreaGroundSurface(int areaNum);
// The mean of the face's edge vertexes (the origin without edges).
void AAS_FaceCenterPoint(int faceNum, vector3_t center);
// The fall-damage measure of a fall of that height (units).
float AAS_FallDeltaForHeight(float height);
// The height (units) of the shortest fall that hurts.
int AAS_FallDamageHeight(void);
// The height (units) a jump at v units per second reaches.
float AAS_JumpHeightForVelocity(float velocity);
// The horizontal distance (units) a jump at v covers at full speed.
float AAS_JumpReachForVelocity(float velocity);
// Frames of a tenth of a second a jump rises.
int AAS_JumpRiseFrames(void);
// The point halfway between a and b.
void AAS_MidPoint(const vector3_t a, const vector3_t b, vector3_t out);
// 1 when p lies in the slab between a and b.
int AAS_PointBetweenPoints(const vector3_t p, const vector3_t a, const vector3_t b);
// The closest points of two ground-face edges, lifted onto their planes;
// best is the best distance so far, the result the new best.
float AAS_NearestEdgePoints(const vector3_t a1, const vector3_t a2, const vector3_t b1, const vector3_t b2,
                            const aasPlane_t *plane1, const aasPlane_t *plane2, vector3_t start1,
                            vector3_t end1, vector3_t start2, vector3_t end2, float best);
// 1 when, past end away from start, solid stands 48 units on or a gap opens 64 units on.
int AAS_GapOrSolidAhead(const vector3_t start, const vector3_t end);
// 1 when a swim link from area1 to area2 was added; 0 otherwise.
int AAS_Reachability_Swim(int area1, int area2);
// 1 when a walk link over an equal floor was added; 0 otherwise.
int AAS_Reachability_EqualFloor(int area1, int area2);
// 1 when a step, barrier-jump, water-jump or walk-off-ledge link was added; 0 otherwise.
int AAS_Reachability_StepBarrierWaterJumpLedge(int area1, int area2);
// 1 when a ladder link was added; 0 otherwise.
int AAS_Reachability_Ladder(int area1, int area2);
// Adds the walk-off-ledge links from the area's ledges; a non-grounded or liquid area adds none.
void AAS_Reachability_AreaLedges(int areaNum);
// A link at the head of area's list; 0 when the heap is spent.
int AAS_AddReachabilityLink(int area, int other, int faceNum, int edgeNum, const vector3_t start,
                            const vector3_t end, int travelType, int travelTime);
// 1 when a jump or walk-off-ledge link was added; 0 otherwise.
int AAS_Reachability_Jump(int area1, int area2);
// Adds the links of every teleporter of the map; an entity without target or destination is printed and skipped.
void AAS_Reachability_Teleport(void);
// Adds the links on and off every elevator of the map; a bad one is printed and skipped.
void AAS_Reachability_Elevator(void);
// Adds the links of every bobbing mover of the map; a bad one is skipped.
void AAS_Reachability_FuncBob(void);
// Adds the links of every jump pad of the map; a bad one is printed and skipped.
void AAS_Reachability_JumpPad(void);
// Marks the areas under weapon-jump worthy items; never fails.
void AAS_MarkWeaponJumpAreas(void);
// 1 when a grapple link was added; 0 otherwise.
int AAS_Reachability_Grapple(int area1, int area2);
// 1 when a rocket-jump link was added; 0 otherwise.
int AAS_Reachability_RocketJump(int area1, int area2);
// Starts the computation of a world without links (or forced to); nothing without a world.
void AAS_StartReachability(void);
// Lets the computation's heap and lists go; never fails.
void AAS_StopReachability(void);
// 1 while the computation needs more frames; 0 once done or without a world.
int AAS_ContinueReachability(void);
// Copies the computed links into the world's reachability lump, area by area.
void AAS_StoreReachabilityLinks(void);
