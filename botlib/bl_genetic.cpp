// Genetic selection: roulette-wheel draws that pick two parents by their
// rankings and a child, to be replaced, by the inverted rankings.
#include <string.h>

#include "botlib/bl_genetic.h"
#include "botlib/bl_local.h"

int GeneticRouletteSelect(int count, const float *weights)
{
    if (count <= 0)
        return 0;
    float sum = 0;
    for (int i = 0; i < count; i++) {
        if (weights[i] >= 0)
            sum += weights[i];
    }
    if (sum > 0) {
        float s = BotLib_Random() * sum;
        for (int i = 0; i < count; i++) {
            if (weights[i] < 0)
                continue;
            s -= weights[i];
            if (s <= 0)
                return i;
        }
    }
    // A zero sum, or rounding that let the walk run out: any entry that takes part.
    int start = (int)(BotLib_Random() * count) % count;
    for (int i = 0; i < count; i++) {
        int index = (start + i) % count;
        if (weights[index] >= 0)
            return index;
    }
    return 0;
}

int GeneticParentsAndChildSelection(int count, float *rankings, int *parent1, int *parent2, int *child)
{
    if (!parent1 || !parent2 || !child)
        return 0;
    *parent1 = *parent2 = *child = 0;
    if (!rankings)
        return 0;
    if (count > GENETIC_MAX_BOTS) {
        botimport.Print(BOTPRINT_WARNING, "GeneticParentsAndChildSelection: too many bots\n");
        return 0;
    }
    int valid = 0;
    for (int i = 0; i < count; i++) {
        if (rankings[i] >= 0)
            valid++;
    }
    if (valid < 3) {
        botimport.Print(BOTPRINT_WARNING, "GeneticParentsAndChildSelection: too few valid bots\n");
        return 0;
    }
    float ranks[GENETIC_MAX_BOTS];
    memcpy(ranks, rankings, count * sizeof(float));

    *parent1 = GeneticRouletteSelect(count, ranks);
    ranks[*parent1] = -1;
    *parent2 = GeneticRouletteSelect(count, ranks);
    ranks[*parent2] = -1;

    // Invert: the worst remaining bot gets the largest weight, the best 0.
    float max = 0;
    for (int i = 0; i < count; i++) {
        if (ranks[i] > max)
            max = ranks[i];
    }
    for (int i = 0; i < count; i++) {
        if (ranks[i] >= 0)
            ranks[i] = max - ranks[i];
    }
    *child = GeneticRouletteSelect(count, ranks);
    return 1;
}
