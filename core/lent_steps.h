// The steps a leaf routine (printing, the error routine) runs in units
// above it: lists by point, filled by those units' static initialisers.
// A list holds no constructor, so it is zero before any initialiser runs,
// whatever order the program's files are initialised in.
#pragma once
#include "include/kest_assert.h"

template <typename Step, int Points> struct Com_LentSteps {
    enum { PER_POINT = 4 };
    Step steps[Points][PER_POINT];
    int counts[Points];

    // Answers 1, for a static initialiser; a full point is a fault.
    int Add(int point, Step step)
    {
        KEST_ASSERT(point >= 0 && point < Points && counts[point] < PER_POINT);
        if (point >= 0 && point < Points && counts[point] < PER_POINT)
            steps[point][counts[point]++] = step;
        return 1;
    }
};
