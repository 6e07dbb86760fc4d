// Units of the library that are not built yet. Each answers what an
// unloaded library answers: failure codes, empty handles, zeroed outputs,
// and nothing printed. A unit that lands deletes its stubs from here.
#include <string.h>

#include "botlib/bl_local.h"

// ---------------------------------------------------------------- unit life cycle (stubs)

void BotMoveShutdown(void) {}
// Reports success although it does nothing, unlike the other int stubs here, so a caller that
// compares the result with BOTLIB_OK carries on.
int BotModelTypesInit(void) { return BOTLIB_OK; }

// ---------------------------------------------------------------- goals and items (stubs)

void BotGoalStateReset(int goalState) {}
void BotAvoidGoalsClear(int goalState) {}
void BotAvoidGoalRemove(int goalState, int goalNumber) {}
void BotGoalPush(int goalState, const botGoal_t *goal) {}
void BotGoalPop(int goalState) {}
void BotGoalStackClear(int goalState) {}
void BotAvoidGoalsDump(int goalState) {}
void BotGoalStackDump(int goalState) {}
// Returns 0 without writing to goal, so a caller must test the result before it reads the goal.
// BotGoalSecond behaves the same way.
int BotGoalTop(int goalState, botGoal_t *goal) { return 0; }
int BotGoalSecond(int goalState, botGoal_t *goal) { return 0; }
// 0 means that no goal was chosen. Nothing is pushed on the goal stack either, so a caller that
// goes on to BotGoalTop gets 0 there too.
int BotGoalChooseLongTerm(int goalState, const vector3_t origin, int *inventory, int travelFlags) { return 0; }
int BotGoalChooseNearby(int goalState, const vector3_t origin, int *inventory, int travelFlags,
                        const botGoal_t *longTermGoal, float maxTime) { return 0; }
int BotGoalTouched(const vector3_t origin, const botGoal_t *goal) { return 0; }
int BotGoalItemMissing(int viewer, const vector3_t eye, const vector3_t viewAngles,
                       const botGoal_t *goal) { return 0; }
float BotAvoidGoalTimeLeft(int goalState, int goalNumber) { return 0.0f; }
// A failure code rather than 0, because this result is a library status and not a yes or no
// answer.
int BotItemWeightsLoad(int goalState, const char *fileName) { return BOTLIB_ITEM_WEIGHTS_FAILED; }
void BotItemWeightsFree(int goalState) {}
void BotItemWeightsInterbreed(int parent1, int parent2, int child) {}
void BotItemWeightsCheck(int goalState) {}
void BotItemWeightsMutate(int goalState) {}
// 0 is the empty handle, the same answer BotWeaponStateAlloc gives when its table is full.
int BotGoalStateAlloc(int client) { return 0; }
void BotGoalStateFree(int goalState) {}
void BotGoalStates_FreeAll(void) {}

// ---------------------------------------------------------------- movement (stubs)

void BotMoveStateReset(int moveState) {}
// There is no return value, so the failure has to travel in the result record.
void BotMoveTowardGoal(botMoveResult_t *result, int moveState, const botGoal_t *goal,
                       int travelFlags)
{
    if (result) {
        // The whole record is cleared first and the flag set afterwards. In the other order the
        // memset would wipe the failure out, and without it the caller would read leftovers in the
        // remaining fields.
        memset(result, 0, sizeof(*result));
        result->failure = 1;
    }
}
int BotMoveAlongDirection(int moveState, const vector3_t dir, float speed, int type) { return 0; }
void BotMoveStateClearRoute(int moveState) {}
void BotMoveAvoidReachRelease(int moveState) {}
int BotMoveStartArea(const vector3_t origin, int client) { return 0; }
// The 0 says that target was not filled in, so the caller's vector keeps its former contents.
// BotMoveVisiblePosition follows the same rule.
int BotMoveLookTarget(int moveState, const botGoal_t *goal, int travelFlags, float lookAhead,
                      vector3_t target) { return 0; }
int BotMoveVisiblePosition(const vector3_t origin, int areaNum, const botGoal_t *goal,
                           int travelFlags, vector3_t target) { return 0; }
int BotMoveStateAlloc(void) { return 0; }
void BotMoveStateFree(int moveState) {}
void BotMoveStateInit(int moveState, const botMoveInit_t *init) {}
void BotMoveAvoidReachClear(int moveState) {}
