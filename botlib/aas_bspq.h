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

void AAS_HostTrace(botTrace_t *trace, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                   const vector3_t end, int passEntity, int contentMask);
int AAS_EntityCollisionTrace(int entityNum, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                             const vector3_t end, int contentMask, botTrace_t *trace);
int AAS_PointsInPVS(const vector3_t a, const vector3_t b);
int AAS_PointsAudible(const vector3_t a, const vector3_t b);
void AAS_ModelBounds(int modelIndex, const vector3_t angles, vector3_t mins, vector3_t maxs,
                     vector3_t origin);
void *AAS_LinkLeaves(const vector3_t mins, const vector3_t maxs, int entityNum);
void AAS_ReleaseLeafLinks(void *leaves);
int AAS_MapZeroStubA(void);
int AAS_MapZeroStubB(void);
int AAS_LoadMapEntities(void);
void AAS_FreeMapEntities(void);
int AAS_MapEntityValid(int entity);
