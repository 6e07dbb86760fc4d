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

void AAS_EntityOrigin(int entNum, vector3_t origin);
int AAS_EntityModelindex(int entNum);
int AAS_EntityModelNum(int entNum);
int AAS_EntityType(int entNum);
void AAS_EntitySize(int entNum, vector3_t mins, vector3_t maxs);
int AAS_EntityCollisionInfo(int entNum, aasEntityCollision_t *out);
int AAS_MoverOrigin(int modelIndex, vector3_t origin);
int AAS_NearestEntityWithModel(const vector3_t origin, int modelIndex);
int AAS_BestAreaInLinks(const aasLink_t *links);
int AAS_EntityRouteArea(int entNum);
int AAS_AreaHoldsOtherEntity(int entA, int entB, int areaNum);
void AAS_ClearEntityLinks(void);
void AAS_InvalidateAllEntities(void);
