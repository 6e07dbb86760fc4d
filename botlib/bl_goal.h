// Goal states (bl_goal.cpp): each bot's stack of goals, the goals it avoids
// for a while, its item weights, and the choice of long-term and nearby
// item goals among the level items by weight per travel time.
#pragma once

#include "botlib/bl_local.h"

// ---------------------------------------------------------------- export slots 76..103 (with bl_items.h)
// A bad goal-state handle (outside 1..64 or free) prints "goal state handle
// %d out of range" or "invalid goal state %d" and the call does nothing.

// Empties the goal stack and the avoid table.
void BotGoalStateReset(int goalState);
// Forgets every avoided goal.
void BotAvoidGoalsClear(int goalState);
// Ends the avoidance of that goal number; a number not avoided does nothing.
void BotAvoidGoalRemove(int goalState, int goalNumber);
// Copies goal on top of the stack; "goal heap overflow" and the stack dumped when 7 are held.
void BotGoalPush(int goalState, const botGoal_t *goal);
// Drops the top goal; an empty stack does nothing.
void BotGoalPop(int goalState);
// Empties the goal stack.
void BotGoalStackClear(int goalState);
// Writes the avoided goals and their seconds left to the library's log file.
void BotAvoidGoalsDump(int goalState);
// Writes the stacked goals' names to the library's log file.
void BotGoalStackDump(int goalState);
// 1 and a copy of the top goal; 0 when the stack is empty or the handle is bad.
int BotGoalTop(int goalState, botGoal_t *goal);
// 1 and a copy of the goal under the top; 0 when fewer than two are stacked or the handle is bad.
int BotGoalSecond(int goalState, botGoal_t *goal);
// 1 and the best level item by weight per travel time pushed (and avoided); 0 when none is reachable.
int BotGoalChooseLongTerm(int goalState, const vector3_t origin, int *inventory, int travelFlags);
// As BotGoalChooseLongTerm within maxTime (hundredths of a second) and no farther from the long-term goal.
int BotGoalChooseNearby(int goalState, const vector3_t origin, int *inventory, int travelFlags,
                        const botGoal_t *longTermGoal, float maxTime);
// 1 when a normal presence box at origin touches the goal's box; 0 otherwise or for a null argument.
int BotGoalTouched(const vector3_t origin, const botGoal_t *goal);
// 1 when the item goal is in plain view from eye yet its entity went unseen for over half a second.
int BotGoalItemMissing(int viewer, const vector3_t eye, const vector3_t viewAngles, const botGoal_t *goal);
// Seconds the goal number is still avoided; 0 when it is not or the handle is bad.
float BotAvoidGoalTimeLeft(int goalState, int goalNumber);
// BOTLIB_OK; BOTLIB_ITEM_WEIGHTS_FAILED (after "couldn't load weights" when unreadable) or without item config.
int BotItemWeightsLoad(int goalState, const char *fileName);
// Frees the state's item weights; none loaded does nothing.
void BotItemWeightsFree(int goalState);
// The child's weights bred from the parents'; nothing when a handle is bad.
void BotItemWeightsInterbreed(int parent1, int parent2, int child);
// Checks the handle only.
void BotItemWeightsCheck(int goalState);
// Mutates the state's item weights.
void BotItemWeightsMutate(int goalState);
// A handle 1..64 for the client; 0 when all are in use.
int BotGoalStateAlloc(int client);
// Frees the state and its weights; "invalid goal state handle %d" for a free one.
void BotGoalStateFree(int goalState);

// ---------------------------------------------------------------- unit life cycle

// Frees every allocated goal state (the goal shutdown calls it); never fails.
void BotGoalStates_FreeAll(void);
