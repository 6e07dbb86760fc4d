// The area-cache fill over compact per-cluster link tables, and the
// whole-world build's fills computed ahead on worker threads. Both leave
// exactly what the list search over the reversed links leaves: the same
// times, the same first steps, the same count of relaxations.
#pragma once

#include "botlib/aas_local.h"

// How the fills run. `reference` 1 runs every fill as the list search over
// the reversed links, on the main thread (the slow loop the tables must
// match); `threads` is the number of threads the build fills on, the main
// thread among them (0: one per processor, at most eight); the build fills
// ahead on clusters of at least `aheadLinks` links (0: 8,192, below which
// a fill is quicker than handing it over); `workersOnly` 1 has the build
// wait for the workers' fills rather than fill a goal of theirs itself, so
// a test sees every such fill come from them.
typedef struct {
    int reference;
    int threads;
    int aheadLinks;
    int workersOnly;
} aasFillSettings_t;
extern aasFillSettings_t aasfillsettings;
// Fills the build took from the threads ahead of it, since the start.
extern int aasfillsahead;

// The threads the world's set-up computes on, the main thread among them:
// `threads`, or one per processor, at most eight.
int AAS_BuildThreads(void);

// Fills the cache's entries (zeroed) towards its goal, whose index in the
// cache's cluster is goalIndex, below numReach; adds the relaxations to
// the frame's count. 0 when the cluster's tables cannot stand in for the
// list search (the caller runs it).
int AAS_FillAreaCacheFromTables(aasRoutingCache_t *cache, int goalIndex, int numReach);
// Frees the current world's tables; nothing when none were built.
void AAS_FreeFillTables(aasRouting_t *r);

// The whole-world build's fills ahead of it: started before its first
// goal, told each goal it moves to (in increasing order), ended when it
// ends. Without a second processor or a cluster worth it, nothing starts.
void AAS_StartFillAhead(void);
void AAS_FillAheadAtGoal(int goal);
void AAS_EndFillAhead(void);
