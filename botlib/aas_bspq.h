// Map queries through the host services (aas_bspq.cpp), the trace masks
// the library passes them, and the store of the map's entities.
#pragma once

#include "botlib/bl_local.h"
#include "include/surface_flags.h"

// Trace masks of the library's host traces, named by the contents they stop at.
#define AAS_MASK_PLAYERSOLID        (CONTENTS_SOLID | CONTENTS_PLAYERCLIP)
#define AAS_MASK_PLAYERSOLID_BODIES (CONTENTS_SOLID | CONTENTS_PLAYERCLIP | BODY_CONTENTS)
// Point contents a bot swims in.
#define AAS_MASK_LIQUID (CONTENTS_LAVA | CONTENTS_SLIME | CONTENTS_WATER)

// The host's point contents (CONTENTS_* bits).
int AAS_ContentsAtPoint(const vector3_t point);
// The map entity after entity (0 starts); 0 past the last.
int AAS_MapEntityNext(int entity);
// 1 and the key's value (at most size - 1 bytes); 0 and value emptied for an unknown entity or key.
int AAS_MapEntityValue(int entity, const char *key, char *value, int size);
// 1 and up to three numbers of the key's value (missing ones 0); 0 and v zeroed when the key is absent.
int AAS_MapEntityVector(int entity, const char *key, vector3_t v);
// 1 and the key's number; 0 and *value = 0 when the key is absent.
int AAS_MapEntityFloat(int entity, const char *key, float *value);
// 1 and the key's integer; 0 and *value = 0 when the key is absent.
int AAS_MapEntityInt(int entity, const char *key, int *value);

// The host's box trace against the contents mask (AAS_MASK_*), passing passEntity; its result in trace.
void AAS_HostTrace(botTrace_t *trace, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                   const vector3_t end, int passEntity, int contentMask);
// 1 when the trace against the one entity ends nearer than trace's fraction (trace then replaced); 0 otherwise.
int AAS_EntityCollisionTrace(int entityNum, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                             const vector3_t end, int contentMask, botTrace_t *trace);
// The host's answer: non-zero when b is in a's potentially visible set.
int AAS_PointsInPVS(const vector3_t a, const vector3_t b);
// 1 always.
int AAS_PointsAudible(const vector3_t a, const vector3_t b);
// The host's bounds and origin of the inline model at angles (degrees).
void AAS_ModelBounds(int modelIndex, const vector3_t angles, vector3_t mins, vector3_t maxs,
                     vector3_t origin);
// Null always: entities keep no leaf links.
void *AAS_LinkLeaves(const vector3_t mins, const vector3_t maxs, int entityNum);
// Does nothing.
void AAS_ReleaseLeafLinks(void *leaves);
// 0 always.
int AAS_MapZeroStubA(void);
// 0 always.
int AAS_MapZeroStubB(void);
// Copies and parses the host's entity text (none: empty); 0 always.
int AAS_LoadMapEntities(void);
// Lets the map entities go; never fails.
void AAS_FreeMapEntities(void);
// 1 for an entity number 1..count - 1; 0 after "bsp entity out of range".
int AAS_MapEntityValid(int entity);
