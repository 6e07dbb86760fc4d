// The movement unit's shared pieces: move-state settings, the travel and
// finish handlers by travel type, and the primitives they share.
#pragma once

#include "botlib/aas_local.h"
#include "include/entity_state.h"
#include "include/module_records.h"

#define MAX_MOVE_STATES     64
#define MODELTYPE_FUNC_PLAT 1
#define MODELTYPE_FUNC_BOB  2
#define MAX_MODEL_TYPES     256

// ---------------------------------------------------------------- export slots 104..115
// A bad move-state handle (outside 1..64 or free) prints "move state handle
// %d out of range" or "invalid move state %d" and the call does nothing.

// Clears the whole state and its track.
void BotMoveStateReset(int moveState);
// One movement step toward goal into result; result->failure = 1 for a bad handle or no goal.
void BotMoveTowardGoal(botMoveResult_t *result, int moveState, const botGoal_t *goal, int travelFlags);
// 1 when a move along dir (speed in units per second) was issued; 0 for a bad handle or a null direction.
int BotMoveAlongDirection(int moveState, const vector3_t dir, float speed, int type);
// Forgets the followed reachability, the last areas and the avoided one.
void BotMoveStateClearRoute(int moveState);
// Ends the current avoidance early and counts one try less; nothing when none is running.
void BotMoveAvoidReachRelease(int moveState);
// The area routing starts from at origin, for the client standing there; 0 without a world or origin.
int BotMoveStartArea(const vector3_t origin, int client);
// 1 and the point lookAhead units along the route; 0 for a bad handle, no followed reachability or goal area.
int BotMoveLookTarget(int moveState, const botGoal_t *goal, int travelFlags, float lookAhead,
                      vector3_t target);
// 1 and the first route point the goal's origin sees within 20 steps; 0 when none or an area is invalid.
int BotMoveVisiblePosition(const vector3_t origin, int areaNum, const botGoal_t *goal, int travelFlags,
                           vector3_t target);
// A handle 1..64; 0 when all are in use.
int BotMoveStateAlloc(void);
// Frees the state and clears its track.
void BotMoveStateFree(int moveState);
// Copies the init record's leading words and its movement flags into the state; a null record does nothing.
void BotMoveStateInit(int moveState, const botMoveInit_t *init);
// Forgets the avoided reachability and its tries.
void BotMoveAvoidReachClear(int moveState);

// ---------------------------------------------------------------- unit life cycle

// Reads the map's mover model types; BOTLIB_OK always.
int BotModelTypesInit(void);
// Frees every move state and the hook model; never fails.
void BotMoveShutdown(void);

typedef struct {
    float stepHeight;    // sv_step
    float barrierHeight; // sv_maxbarrier
    float gravity;       // sv_gravity
    int modelTypes[MAX_MODEL_TYPES];
} botMoveSettings_t;

extern botMoveSettings_t botmovesettings;

#define MOVE_TRAIL_AREAS 4

// What a move state remembers beyond its record: where the bot came from
// and the run-up of the jump it follows.
typedef struct {
    int trail[MOVE_TRAIL_AREAS];      // the last distinct areas it stood in, newest first
    int runUpReach;                   // a jump whose run-up reaches behind its start area
    int runUpAreas[MOVE_TRAIL_AREAS]; // the areas that run-up lies in
    int walksOnReach;                 // a walk after which the route walks on (or ends in its area)
    int lipArea;                      // the last strip at the brink of a drop it walked onto
    vector3_t lipAcross;              // the horizontal direction from that strip's floor to its drop
    vector3_t lipEntry;               // the start of the walk onto it, on its floor side
    int fellFromReach;                // the walk it followed, to stay on the ground, when it left the floor
} botMoveTrack_t;

// The track of an allocated move state; null for any other record.
botMoveTrack_t *BotMoveTrack(const botMoveState_t *ms);
// 1 when the bot stood in the area lately (the areas it came through).
int BotCameThroughArea(const botMoveState_t *ms, int areaNum);

// The live move state; null after "move state handle %d out of range" or "invalid move state %d".
botMoveState_t *BotMoveStateFromHandle(int handle);
// Reads the mover model types and the step, barrier and gravity variables; BOTLIB_OK always.
int BotMoveSetup(void);
// Seconds a bot may spend on the reachability: 5 to 10 by travel type; 8 after an error print for an unknown type.
int BotReachTimeLimit(const aasReachability_t *reach);
// The best reachability out of the area toward the goal; 0 when none or an area is invalid.
int BotNextReachability(const vector3_t origin, int areaNum, int lastGoalAreaNum, int lastAreaNum,
                        const botGoal_t *goal, int travelFlags, int validFlags);
// The area with reachabilities at or nearest origin; 0 without a world or when none is near.
int BotNearbyReachableArea(const vector3_t origin);
// a - b in degrees, folded into -180..180.
float BotAngleDelta(float a, float b);
// Avoids the reachability for seconds, counting repeated tries; another one still avoided is kept.
void BotAvoidReachAdd(botMoveState_t *ms, int reachNum, float seconds);
// The model type of a model index; 0 outside the table.
int BotModelType(int modelIndex);

// Handlers (bl_move_travel.cpp). Each starts from a cleared result.
// Zeroes the result.
void BotClearMoveResult(botMoveResult_t *result);
// Marks result blocked by the entity 3 units along dir (or, with groundCheck, under the bot); the result is otherwise untouched.
void BotTestBlocked(botMoveState_t *ms, const vector3_t dir, int groundCheck, botMoveResult_t *result);
// Units (8..96) to the first gap along hordir; 1 with no floor below, 0 when none or the gap holds water or slime.
int BotGapAhead(const vector3_t origin, const vector3_t hordir, int entityNum);
// 1 when a barrier along dir is worth jumping and the jump was issued; 0 otherwise.
int BotTryBarrierJump(botMoveState_t *ms, const vector3_t dir, float speed);
// 1 with the direction and speed (units per second) that steer the fall onto target; 0 and speed 400 when it never falls that low.
int BotAirSteer(const vector3_t origin, const vector3_t velocity, const vector3_t target, vector3_t dir,
                float *speed);
// 1 when the travel type has a handler; the result is then filled.
int BotTravel(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
// 1 when the travel type has a finish handler slot (then run); 0 for an unknown type.
int BotFinishTravel(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
// Sends "hookoff" when a hook is out and the followed reachability is no grapple.
void BotGrappleRelease(botMoveState_t *ms);
// 1 while the hook flies, 2 once it rests near the reachability's end; 0 without a hook or with the laser hook.
int BotGrappleHookState(botMoveState_t *ms, const aasReachability_t *reach);
// 1 when a trace down from origin hits the reachability's mover; 0 otherwise or without one.
int BotStandsOnMover(const vector3_t origin, int entityNum, const aasReachability_t *reach);
// 1 when the mover's top lies below the reachability's start; 0 otherwise or without one.
int BotMoverIsDown(const aasReachability_t *reach);
// The mover's center at the reachability's start height.
void BotMoverBottomCenter(const aasReachability_t *reach, vector3_t point);
// The bobbing mover's two ends and its current origin; all zero after a print when no entity has the model.
void BotFuncBobStartEnd(const aasReachability_t *reach, vector3_t start, vector3_t end, vector3_t origin);
// Within this many units of a short walk off a ledge's start the bot edges
// up to it slower than a stuck bot moves.
#define LEDGE_EDGING_DIST 16
// 1 while the bot edges up to the start of a walk off a ledge that falls
// almost straight down.
int BotEdgesToLedge(const botMoveState_t *ms, const aasReachability_t *reach);
// Forgets the hook's model index; it is looked up again when needed.
void BotResetHookModel(void);
// Nothing calls these.
// Moves toward the reachability's end at 3 x its distance, at most 300 units per second.
void BotTravel_WalkToEnd(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
// Clears the result.
void BotFinish_Nothing(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
// The crossing of the lines p1-p2 and p3-p4 in the plane, truncated; 0
// when they are parallel.
int BotLineIntersection2D(const vector3_t p1, const vector3_t p2, const vector3_t p3, const vector3_t p4,
                          vector3_t out);
