// Fuzzy weights (bl_weight.cpp): named switch trees over inventory entries
// read from weight files, evaluated to one desirability number, and mutated
// or interbred between generations of bots.
#pragma once

#include "botlib/bl_local.h"

#define MAX_WEIGHTS             128
#define MAX_WEIGHT_FILES        128
#define BOTWEIGHT_NAME_BYTES    64
#define WEIGHT_DEFAULT_VALUE    999999
// Inventories the game module hands in hold this many entries; a weight
// file may only test entries inside them.
#define BOTWEIGHT_MAX_INVENTORY BOT_INVENTORY_ENTRIES

#define WT_BALANCE 1

typedef struct botWeightCase_s {
    int index; // inventory entry the switch tests
    int value; // the case's bound; default cases have WEIGHT_DEFAULT_VALUE
    int type;  // 0 plain, WT_BALANCE
    float weight;
    float minWeight;
    float maxWeight;
    struct botWeightCase_s *child; // a nested switch, or null
    struct botWeightCase_s *next;
} botWeightCase_t;

typedef struct {
    char *name;
    botWeightCase_t *firstCase;
} botWeight_t;

typedef struct {
    int numWeights;
    botWeight_t weights[MAX_WEIGHTS];
    char fileName[BOTWEIGHT_NAME_BYTES];
} botWeightConfig_t;

// ---------------------------------------------------------------- weight configurations

// The file's weights, cached by name unless bot_reloadcharacters is set; null when unreadable or the cache is full.
botWeightConfig_t *BotWeights_Load(const char *fileName);
// Frees only a private copy made while reloading; cached or null configurations stay.
void BotWeights_Free(botWeightConfig_t *config);
// The index of the named weight; -1 when absent or an argument is null.
int BotWeights_Find(const botWeightConfig_t *config, const char *name);
// The weight of the inventory's case; 0 for a null argument or a number outside the configuration.
float BotWeights_Evaluate(const int *inventory, const botWeightConfig_t *config, int weightNum);
// As BotWeights_Evaluate with a random draw between the case's bounds.
float BotWeights_EvaluateUndecided(const int *inventory, const botWeightConfig_t *config, int weightNum);
// Moves every balance case by a random step, widening its bounds to hold it; null does nothing.
void BotWeights_Evolve(botWeightConfig_t *config);
// out's balance weights the mean of the two; an error print and out partly bred when the trees differ.
void BotWeights_Interbreed(const botWeightConfig_t *config1, const botWeightConfig_t *config2,
                           botWeightConfig_t *out);
// Sets the named weight's balance cases to the sum of their bounds x scale (clamped to 0..1); unknown names do nothing.
void BotWeights_Scale(botWeightConfig_t *config, const char *name, float scale);
// Scales every balance range about its middle (scale clamped to 0..100); null does nothing.
void BotWeights_ScaleBalanceRange(botWeightConfig_t *config, float scale);
// Frees every cached configuration; never fails.
void BotWeights_Shutdown(void);
