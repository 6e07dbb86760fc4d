// The navigation worlds' record and the current world (aas_world.cpp): the
// two worlds, the selection between them, their state queries and the
// fatal print.
#pragma once

#include "botlib/aas_local.h"

extern aasWorld_t aasworlds[2];
extern aasWorld_t *aasworld; // the current world
#define defaultaasworld (&aasworlds[0])

// Prints the formatted text (at most 1023 bytes) at fatal severity; never fails.
void AAS_PrintFatal(const char *fmt, ...) BOTLIB_PRINTF(1, 2);

// Export slots (navigation group).
// 1 once the current world is loaded and its set-up finished; 0 before.
int AAS_WorldReady(void);
// The current world's time in seconds (set by each frame).
float AAS_WorldTime(void);
// Makes world 1 or 0 current; a fatal "AAS_SetCurrentWorld: index out of range" for any other.
void AAS_SetCurrentWorld(int world);

// 1 once the current world's navigation file is loaded; 0 before.
int AAS_WorldLoaded(void);
// 0 always.
int AAS_ModelIndexForName(const char *name);
