// Navigation entities (aas_entity.cpp): the record the game module updates
// for every entity each frame, its links into areas, and the queries on
// them. All of it lives in the default world.
#pragma once

#include "botlib/aas_local.h"

// The entity's record; zeroed after a fatal print before set-up or for a number out of range.
void AAS_EntityInfo(int entityNum, aasEntityInfo_t *info);
// Stores the game's update and relinks a moved entity; BOTLIB_NAV_NOT_LOADED or BOTLIB_INVALID_ENTITY on failure.
int AAS_UpdateEntity(int entityNum, const botEntityUpdate_t *update);
// The valid entity after entityNum (negative starts); 0 past the last or without a world.
int AAS_NextValidEntity(int entityNum);

typedef struct {
    vector3_t origin;
    vector3_t angles;
    vector3_t absMins, absMaxs;
    int solid;
    int modelNum;
} aasEntityCollision_t;

// The entity's origin; zeroed after a fatal print for a number out of range.
void AAS_EntityOrigin(int entNum, vector3_t origin);
// The entity's model index; 0 after a fatal print for a number out of range.
int AAS_EntityModelindex(int entNum);
// As AAS_EntityModelindex; 0 also before set-up.
int AAS_EntityModelNum(int entNum);
// The entity's type; 0 before set-up or after a fatal print for a number out of range.
int AAS_EntityType(int entNum);
// The entity's box; mins and maxs untouched before set-up or (after a fatal print) out of range.
void AAS_EntitySize(int entNum, vector3_t mins, vector3_t maxs);
// The entity's inline model number (model index - 1) and out filled; -1 for a number out of range.
int AAS_EntityCollisionInfo(int entNum, aasEntityCollision_t *out);
// 1 and the origin of the first mover entity with the model; 0 when none.
int AAS_MoverOrigin(int modelIndex, vector3_t origin);
// The entity with the model nearest origin within 40 units across; 0 when none.
int AAS_NearestEntityWithModel(const vector3_t origin, int modelIndex);
// The first grounded or liquid area of the links, else the first area; 0 without links.
int AAS_BestAreaInLinks(const aasLink_t *links);
// The area routing starts from for the entity (AAS_BestAreaInLinks); 0 for a number out of range.
int AAS_EntityRouteArea(int entNum);
// 1 when a valid solid entity other than the two is linked into the area; 0 otherwise or for an invalid area.
int AAS_AreaHoldsOtherEntity(int entA, int entB, int areaNum);
// Forgets every entity's links without freeing them.
void AAS_ClearEntityLinks(void);
// Marks every entity invalid until its next update.
void AAS_InvalidateAllEntities(void);
