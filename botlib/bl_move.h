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
} botMoveTrack_t;

// The track of an allocated move state; null for any other record.
botMoveTrack_t *BotMoveTrack(const botMoveState_t *ms);
// 1 when the bot stood in the area lately (the areas it came through).
int BotCameThroughArea(const botMoveState_t *ms, int areaNum);

botMoveState_t *BotMoveStateFromHandle(int handle);
int BotMoveSetup(void);
int BotReachTimeLimit(const aasReachability_t *reach);
int BotNextReachability(const vector3_t origin, int areaNum, int lastGoalAreaNum, int lastAreaNum,
                        const botGoal_t *goal, int travelFlags, int validFlags);
int BotNearbyReachableArea(const vector3_t origin);
float BotAngleDelta(float a, float b);
void BotAvoidReachAdd(botMoveState_t *ms, int reachNum, float seconds);
// The model type of a model index; 0 outside the table.
int BotModelType(int modelIndex);

// Handlers (bl_move_travel.cpp). Each starts from a cleared result.
void BotClearMoveResult(botMoveResult_t *result);
void BotTestBlocked(botMoveState_t *ms, const vector3_t dir, int groundCheck, botMoveResult_t *result);
int BotGapAhead(const vector3_t origin, const vector3_t hordir, int entityNum);
int BotTryBarrierJump(botMoveState_t *ms, const vector3_t dir, float speed);
int BotAirSteer(const vector3_t origin, const vector3_t velocity, const vector3_t target, vector3_t dir,
                float *speed);
// 1 when the travel type has a handler; the result is then filled.
int BotTravel(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
int BotFinishTravel(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
void BotGrappleRelease(botMoveState_t *ms);
int BotGrappleHookState(botMoveState_t *ms, const aasReachability_t *reach);
int BotStandsOnMover(const vector3_t origin, int entityNum, const aasReachability_t *reach);
int BotMoverIsDown(const aasReachability_t *reach);
void BotMoverBottomCenter(const aasReachability_t *reach, vector3_t point);
void BotFuncBobStartEnd(const aasReachability_t *reach, vector3_t start, vector3_t end, vector3_t origin);
void BotResetHookModel(void);
// Nothing calls these.
void BotTravel_WalkToEnd(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
void BotFinish_Nothing(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result);
// The crossing of the lines p1-p2 and p3-p4 in the plane, truncated; 0
// when they are parallel.
int BotLineIntersection2D(const vector3_t p1, const vector3_t p2, const vector3_t p3, const vector3_t p4,
                          vector3_t out);
