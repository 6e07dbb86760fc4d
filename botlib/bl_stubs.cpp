// Units of the library that are not built yet. Each answers what an
// unloaded library answers: failure codes, empty handles, zeroed outputs,
// and nothing printed. A unit that lands deletes its stubs from here.
#include <string.h>

#include "botlib/bl_local.h"

// ---------------------------------------------------------------- unit life cycle (stubs)

int BotAction_Setup(void) { return BOTLIB_OK; }
void BotAction_Shutdown(void) {}
void BotMoveShutdown(void) {}
int BotModelTypesInit(void) { return BOTLIB_OK; }

// ---------------------------------------------------------------- navigation (stubs)

int AAS_TimeToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags) { return 0; }
int AAS_PointInLiquid(const vector3_t point) { return 0; }
int PredictMovement(aasPrediction_t *result, int entityNum, const vector3_t origin,
                    int presenceType, int onGround, const vector3_t velocity,
                    const vector3_t cmdMove, int cmdFrames, int maxFrames, float frameTime,
                    int stopEvent, int stopAreaNum, int visualize)
{
    if (result)
        memset(result, 0, sizeof(*result));
    return 0;
}
// Movement physics the reachability computation asks for: no landing is
// predicted, so no jump link is made.
int AAS_JumpHorizontalSpeed(float zvel, const vector3_t start, const vector3_t end, float *speed)
{
    *speed = 320;
    return 0;
}
float AAS_RocketJumpVelocity(const vector3_t origin) { return 270; }
int AAS_SettleOnFloor(vector3_t origin, const vector3_t mins, const vector3_t maxs) { return 0; }
void AAS_EmptyExport(void) {}
int AAS_FindHidingSpot(const vector3_t botOrigin, int botEntity, int botArea,
                       const vector3_t enemyOrigin, int enemyEntity, int enemyArea,
                       vector3_t spot) { return 0; }
int AAS_FindVantageSpot(int sourceEntity, int rangeEntity, int enemyEntity, float range,
                        int travelFlags, vector3_t spot) { return 0; }
void AAS_BlockAreasInBox(const vector3_t mins, const vector3_t maxs, int block) {}

// ---------------------------------------------------------------- input actions (stubs)

void BotAction_Say(int client, const char *text) {}
void BotAction_SayTeam(int client, const char *text) {}
void BotAction_Use(int client, const char *text) {}
void BotAction_Drop(int client, const char *text) {}
void BotAction_InvUse(int client, const char *text) {}
void BotAction_InvDrop(int client, const char *text) {}
void BotAction_Flag0800(int client) {}
void BotAction_Command(int client, const char *command) {}
void BotAction_SetWeapon(int client, int weapon) {}
void BotAction_Flag0400(int client) {}
void BotAction_Fire(int client) {}
void BotAction_Flag2000(int client) {}
void BotAction_Flag0002(int client) {}
void BotAction_Flag0004(int client) {}
void BotAction_Jump(int client) {}
void BotAction_JumpSoon(int client) {}
void BotAction_Crouch(int client) {}
void BotAction_JumpForced(int client) {}
void BotAction_Flag0010(int client) {}
void BotAction_Ascend(int client) {}
void BotAction_Flag0040(int client) {}
void BotAction_Flag0080(int client) {}
void BotAction_Flag0100(int client) {}
void BotAction_SetMove(int client, const vector3_t dir, float speed) {}
void BotAction_SetView(int client, const vector3_t angles) {}
void BotAction_NoOp(int client) {}
void BotAction_ReadInput(int client, float thinkTime, botActionInput_t *input)
{
    if (input)
        memset(input, 0, sizeof(*input));
}
int BotAction_ClearInput(int client, const botActionInput_t *initial) { return 0; }

// ---------------------------------------------------------------- goals and items (stubs)

void BotGoalStateReset(int goalState) {}
void BotAvoidGoalsClear(int goalState) {}
void BotAvoidGoalRemove(int goalState, int goalNumber) {}
void BotGoalPush(int goalState, const botGoal_t *goal) {}
void BotGoalPop(int goalState) {}
void BotGoalStackClear(int goalState) {}
void BotAvoidGoalsDump(int goalState) {}
void BotGoalStackDump(int goalState) {}
int BotGoalTop(int goalState, botGoal_t *goal) { return 0; }
int BotGoalSecond(int goalState, botGoal_t *goal) { return 0; }
int BotGoalChooseLongTerm(int goalState, const vector3_t origin, int *inventory, int travelFlags) { return 0; }
int BotGoalChooseNearby(int goalState, const vector3_t origin, int *inventory, int travelFlags,
                        const botGoal_t *longTermGoal, float maxTime) { return 0; }
int BotGoalTouched(const vector3_t origin, const botGoal_t *goal) { return 0; }
int BotGoalItemMissing(int viewer, const vector3_t eye, const vector3_t viewAngles,
                       const botGoal_t *goal) { return 0; }
float BotAvoidGoalTimeLeft(int goalState, int goalNumber) { return 0.0f; }
int BotItemWeightsLoad(int goalState, const char *fileName) { return BOTLIB_ITEM_WEIGHTS_FAILED; }
void BotItemWeightsFree(int goalState) {}
void BotItemWeightsInterbreed(int parent1, int parent2, int child) {}
void BotItemWeightsCheck(int goalState) {}
void BotItemWeightsMutate(int goalState) {}
int BotGoalStateAlloc(int client) { return 0; }
void BotGoalStateFree(int goalState) {}
void BotGoalStates_FreeAll(void) {}

// ---------------------------------------------------------------- movement (stubs)

void BotMoveStateReset(int moveState) {}
void BotMoveTowardGoal(botMoveResult_t *result, int moveState, const botGoal_t *goal,
                       int travelFlags)
{
    if (result) {
        memset(result, 0, sizeof(*result));
        result->failure = 1;
    }
}
int BotMoveAlongDirection(int moveState, const vector3_t dir, float speed, int type) { return 0; }
void BotMoveStateClearRoute(int moveState) {}
void BotMoveAvoidReachRelease(int moveState) {}
int BotMoveStartArea(const vector3_t origin, int client) { return 0; }
int BotMoveLookTarget(int moveState, const botGoal_t *goal, int travelFlags, float lookAhead,
                      vector3_t target) { return 0; }
int BotMoveVisiblePosition(const vector3_t origin, int areaNum, const botGoal_t *goal,
                           int travelFlags, vector3_t target) { return 0; }
int BotMoveStateAlloc(void) { return 0; }
void BotMoveStateFree(int moveState) {}
void BotMoveStateInit(int moveState, const botMoveInit_t *init) {}
void BotMoveAvoidReachClear(int moveState) {}
