// Genetic selection (bl_genetic.cpp): roulette-wheel draws that pick two
// parents by their rankings and a child, to be replaced, by the inverted
// rankings.
#pragma once

#include "botlib/bl_local.h"

#define GENETIC_MAX_BOTS 256

// ---------------------------------------------------------------- export slot 122

// 1 with three distinct indexes; 0 (all zero) with a warning for more than 256 bots or fewer than 3 ranked >= 0.
int GeneticParentsAndChildSelection(int count, float *rankings, int *parent1, int *parent2, int *child);

// ---------------------------------------------------------------- inside the unit and its tests

// An index drawn by weight among the entries >= 0 (any of them when the sum is 0); 0 when count <= 0.
int GeneticRouletteSelect(int count, const float *weights);
