// The two navigation worlds (aas_main.cpp): selection, set-up, loading a
// map's worlds, the per-frame step that finishes their preparation,
// shutdown, and the string-index table.
#pragma once

#include "botlib/bl_local.h"

// Export slots (navigation group) and the unit's life cycle.
// 1 once the current world is loaded and its set-up finished; 0 before.
int AAS_WorldReady(void);
// The current world's time in seconds (set by each frame).
float AAS_WorldTime(void);
// Makes world 1 or 0 current; a fatal "AAS_SetCurrentWorld: index out of range" for any other.
void AAS_SetCurrentWorld(int world);
// Sizes the entity table from maxclients and maxentities; BOTLIB_OK always.
int AAS_SetupWorlds(void);
// Frees both worlds and everything built over them; never fails.
void AAS_ShutdownWorlds(void);
// Stamps both worlds with time (seconds) and continues their set-up; 0 always.
int AAS_StartWorldsFrame(float time);
// Loads "<map>_b0" and "<map>_b1"; BOTLIB_OK when either loads, else the last failure's code (0 for no name).
int AAS_LoadWorlds(const char *mapName);

// 1 once the current world's navigation file is loaded; 0 before.
int AAS_WorldLoaded(void);
// Copies up to 2048 strings into the current world's index table (null entries kept); never fails.
void AAS_SetStringIndexes(int count, const char *const *strings);
// The table's string; "" after an error print before set-up, out of range or for an unused index above 0.
const char *AAS_StringForIndex(const char *caller, char **table, int size, int index);
// The index of the string (case ignored); 0 when absent, or after an error print before set-up.
int AAS_IndexForString(const char *caller, char **table, int size, const char *text);
// 0 always.
int AAS_ModelIndexForName(const char *name);
// 0 always.
int AAS_ZeroStub(void);
// Loads "maps/<world>.aas" into the current world; BOTLIB_OK or the navigation file's BOTLIB_NAV_* code.
int AAS_LoadWorldFiles(const char *worldName);
