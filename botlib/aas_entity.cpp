// Navigation entities: the record the game module updates for every entity
// each frame, its links into the areas its box overlaps, and the queries on
// them. All of it lives in the default world.
#include <math.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_local.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Keeps one record per entity in defaultaasworld and answers questions about it by entity number,
// model or area. AAS_UpdateEntity copies the game's state into the record and, when the entity's
// box has changed or moved, links it again to the areas it overlaps; the queries read what that
// left behind. A link sits on two lists: nextArea runs through the areas of one entity, nextEnt
// through the entities of one area. The area queries take flags and lists from aasworld, the
// current world.
#define WORLD_ENTITY_NUM  1022
#define ENTITY_TYPE_MOVER 4
#define SOLID_BBOX        2
#define SOLID_BMODEL      3

static aasEntity_t *AAS_EntityRecord(int entNum)
{
    aasWorld_t *w = defaultaasworld;
    if (!w->entities || entNum < 0 || entNum >= w->maxEntities)
        return nullptr;
    return &w->entities[entNum];
}

int AAS_UpdateEntity(int entNum, const botEntityUpdate_t *update)
{
    aasWorld_t *w = defaultaasworld;
    if (!w->loaded) {
        botimport.Print(BOTPRINT_MESSAGE, "AAS_UpdateEntity: not loaded\n");
        return BOTLIB_NAV_NOT_LOADED;
    }
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent || !update)
        return BOTLIB_INVALID_ENTITY;
    aasEntityInfo_t *i = &ent->i;
    // Has to come before lastUpdateTime is overwritten below; likewise previousOrigin is copied
    // before the new origin arrives.
    i->updateInterval = w->time - i->lastUpdateTime;
    i->type = update->type;
    i->flags = update->flags;
    i->lastUpdateTime = w->time;
    VectorCopy(i->origin, i->previousOrigin);
    VectorCopy(update->oldOrigin, i->oldOrigin);
    i->groundEntity = update->groundEntity;
    i->solid = update->solid;
    i->modelIndex = update->modelIndex;
    i->gameWordB = update->gameWordB;
    i->gameWordC = update->gameWordC;
    memcpy(i->gameWords, update->gameWords, sizeof(i->gameWords));
    i->number = entNum;
    i->valid = 1;

    // On frame 1 an entity is linked even when its box and origin equal those already in the
    // record.
    int relink = w->numFrames == 1;
    // A solid value other than these two keeps the old mins and maxs, so after frame 1 only a new
    // origin relinks the entity.
    if (i->solid == SOLID_BMODEL) {
        if (!VectorCompare(update->angles, i->angles)) {
            VectorCopy(update->angles, i->angles);
            relink = 1;
        }
        AAS_ModelBounds(i->modelIndex, i->angles, i->mins, i->maxs, nullptr);
    } else if (i->solid == SOLID_BBOX) {
        if (!VectorCompare(update->mins, i->mins) || !VectorCompare(update->maxs, i->maxs)) {
            VectorCopy(update->mins, i->mins);
            VectorCopy(update->maxs, i->maxs);
            relink = 1;
        }
    }
    if (!VectorCompare(update->origin, i->origin)) {
        VectorCopy(update->origin, i->origin);
        relink = 1;
    }
    if (!relink || entNum == WORLD_ENTITY_NUM)
        return BOTLIB_OK;

    vector3_t absMins, absMaxs;
    VectorAdd(i->origin, i->mins, absMins);
    VectorAdd(i->origin, i->maxs, absMaxs);
    // Links live in the default world, whatever world is current.
    aasWorld_t *current = aasworld;
    aasworld = w;
    // The old links go first: ent->areas is the handle on them, and overwriting it would leave the
    // entity listed in areas it has left.
    AAS_UnlinkAreaLinks(ent->areas);
    ent->areas = AAS_LinkPresenceBox(absMins, absMaxs, entNum, PRESENCE_NORMAL);
    ent->leaves = nullptr;
    aasworld = current;
    return BOTLIB_OK;
}

void AAS_EntityInfo(int entNum, aasEntityInfo_t *info)
{
    if (!info)
        return;
    if (!defaultaasworld->initialised) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntityInfo: (*defaultaasworld) not initialized\n");
        memset(info, 0, sizeof(*info));
        return;
    }
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntityInfo: entnum %d out of range\n", entNum);
        memset(info, 0, sizeof(*info));
        return;
    }
    memcpy(info, &ent->i, sizeof(*info));
}

void AAS_EntityOrigin(int entNum, vector3_t origin)
{
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntityOrigin: entnum %d out of range\n", entNum);
        VectorClear(origin);
        return;
    }
    VectorCopy(ent->i.origin, origin);
}

int AAS_EntityModelindex(int entNum)
{
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntityModelindex: entnum %d out of range\n", entNum);
        return 0;
    }
    return ent->i.modelIndex;
}

int AAS_EntityType(int entNum)
{
    if (!defaultaasworld->initialised)
        return 0;
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntityType: entnum %d out of range\n", entNum);
        return 0;
    }
    return ent->i.type;
}

int AAS_EntityModelNum(int entNum)
{
    if (!defaultaasworld->initialised)
        return 0;
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntityModelNum: entnum %d out of range\n", entNum);
        return 0;
    }
    return ent->i.modelIndex;
}

// On failure mins and maxs keep what the caller had in them, unlike AAS_EntityOrigin, which clears
// its output.
void AAS_EntitySize(int entNum, vector3_t mins, vector3_t maxs)
{
    if (!defaultaasworld->initialised)
        return;
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntitySize: entnum %d out of range\n", entNum);
        return;
    }
    VectorCopy(ent->i.mins, mins);
    VectorCopy(ent->i.maxs, maxs);
}

// Model index 1 returns 0. A record with model index 0 returns -1, the same as no record at all,
// but out is filled for it and left untouched when there is no record.
int AAS_EntityCollisionInfo(int entNum, aasEntityCollision_t *out)
{
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent)
        return -1;
    VectorCopy(ent->i.origin, out->origin);
    VectorCopy(ent->i.angles, out->angles);
    VectorAdd(ent->i.origin, ent->i.mins, out->absMins);
    VectorAdd(ent->i.origin, ent->i.maxs, out->absMaxs);
    out->solid = ent->i.solid;
    out->modelNum = ent->i.modelIndex - 1;
    return out->modelNum;
}

int AAS_MoverOrigin(int modelIndex, vector3_t origin)
{
    aasWorld_t *w = defaultaasworld;
    for (int n = 0; w->entities && n < w->maxEntities; n++) {
        const aasEntityInfo_t *i = &w->entities[n].i;
        if (i->type == ENTITY_TYPE_MOVER && i->modelIndex == modelIndex) {
            VectorCopy(i->origin, origin);
            return 1;
        }
    }
    return 0;
}

int AAS_NearestEntityWithModel(const vector3_t origin, int modelIndex)
{
    aasWorld_t *w = defaultaasworld;
    float best = 99999;
    int bestEnt = 0;
    for (int n = 0; w->entities && n < w->maxEntities; n++) {
        const aasEntityInfo_t *i = &w->entities[n].i;
        if (i->modelIndex != modelIndex)
            continue;
        vector3_t d;
        VectorSubtract(i->origin, origin, d);
        // Only x and y are limited, and the cast drops the fraction: 39.9 passes and 40 does not.
        // Height still counts in the distance, so an offset of (39.9, 0, 200) is a candidate at
        // about 204.
        if (abs((int)d[0]) >= 40 || abs((int)d[1]) >= 40)
            continue;
        float dist = VectorLength(d);
        if (dist < best) {
            best = dist;
            bestEnt = n;
        }
    }
    return bestEnt;
}

// Prefers the first linked area that is grounded or liquid, otherwise the first nonzero area
// number. Links to 12 without those flags and then to 7 on the ground give 7; 12 alone gives 12,
// and an empty list gives 0.
int AAS_BestAreaInLinks(const aasLink_t *links)
{
    aasWorld_t *w = aasworld;
    int fallback = 0;
    for (const aasLink_t *link = links; link; link = link->nextArea) {
        int areaNum = link->areaNum;
        if (areaNum > 0 && areaNum < w->numAreas &&
            (w->areaSettings[areaNum].areaFlags & (AREA_GROUNDED | AREA_LIQUID)))
            return areaNum;
        if (!fallback)
            fallback = areaNum;
    }
    return fallback;
}

int AAS_EntityRouteArea(int entNum)
{
    aasEntity_t *ent = AAS_EntityRecord(entNum);
    if (!ent)
        return 0;
    return AAS_BestAreaInLinks(ent->areas);
}

// Passing each result back in walks the valid records upward, and 0 comes back when no higher one
// is valid. A negative number starts at entity 0, while 0 starts at entity 1.
int AAS_NextValidEntity(int entNum)
{
    aasWorld_t *w = defaultaasworld;
    if (!w->loaded || !w->entities)
        return 0;
    if (entNum < 0)
        entNum = -1;
    for (int n = entNum + 1; n < w->maxEntities; n++) {
        if (w->entities[n].i.valid)
            return n;
    }
    return 0;
}

int AAS_AreaHoldsOtherEntity(int entA, int entB, int areaNum)
{
    aasWorld_t *w = aasworld;
    if (!w->areaEntityLinks || areaNum <= 0 || areaNum >= w->numAreas)
        return 0;
    for (const aasLink_t *link = w->areaEntityLinks[areaNum]; link; link = link->nextEnt) {
        if (link->entNum == entA || link->entNum == entB)
            continue;
        aasEntity_t *ent = AAS_EntityRecord(link->entNum);
        // An entity invalidated since its last update no longer counts, even though its links are
        // still on the area's list.
        if (ent && ent->i.valid && ent->i.solid)
            return 1;
    }
    return 0;
}

// Forgets the pointers without unlinking: the links themselves stay on the area lists until
// something else resets those.
void AAS_ClearEntityLinks(void)
{
    aasWorld_t *w = defaultaasworld;
    for (int n = 0; w->entities && n < w->maxEntities; n++) {
        w->entities[n].areas = nullptr;
        w->entities[n].leaves = nullptr;
    }
}

// Leaves origin, box and links alone. An entity counts again once AAS_UpdateEntity sets valid, and
// after frame 1 it keeps its old links if its box has not changed or moved.
void AAS_InvalidateAllEntities(void)
{
    aasWorld_t *w = defaultaasworld;
    for (int n = 0; w->entities && n < w->maxEntities; n++) {
        w->entities[n].i.valid = 0;
        w->entities[n].i.number = n;
    }
}
