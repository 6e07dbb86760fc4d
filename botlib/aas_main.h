// The two navigation worlds' life cycle (aas_main.cpp): set-up, loading a
// map's worlds, the per-frame step that finishes their preparation,
// shutdown, and the string-index table.
#pragma once

#include "botlib/bl_local.h"

// The unit's life cycle.
// Sizes the entity table from maxclients and maxentities; BOTLIB_OK always.
int AAS_SetupWorlds(void);
// Frees both worlds and everything built over them; never fails.
void AAS_ShutdownWorlds(void);
// Stamps both worlds with time (seconds) and continues their set-up; 0 always.
int AAS_StartWorldsFrame(float time);
// Loads "<map>_b0" and "<map>_b1"; BOTLIB_OK when either loads, else the last failure's code (0 for no name).
int AAS_LoadWorlds(const char *mapName);

// Copies up to 2048 strings into the current world's index table (null entries kept); never fails.
void AAS_SetStringIndexes(int count, const char *const *strings);
// The table's string; "" after an error print before set-up, out of range or for an unused index above 0.
const char *AAS_StringForIndex(const char *caller, char **table, int size, int index);
// The index of the string (case ignored); 0 when absent, or after an error print before set-up.
int AAS_IndexForString(const char *caller, char **table, int size, const char *text);
// 0 always.
int AAS_ZeroStub(void);
// Loads "maps/<world>.aas" into the current world; BOTLIB_OK or the navigation file's BOTLIB_NAV_* code.
int AAS_LoadWorldFiles(const char *worldName);
