// World sectors: a small x/y tree holding every linked entity, with the box
// queries, traces and contents tests built on it.
#include "server/server.h"

#include <math.h>

// Slots are handed out in order and nothing bounds the count, so SECTOR_NODES must cover a full
// binary tree: 2^(SECTOR_DEPTH + 1) - 1 nodes, or 31 for a depth of 4. Slot 0 is the root.
worldSectorNode_t sv_worldSectors[SECTOR_NODES];
int sv_worldSectorCount;

static const vector3_t sv_zeroVector = { 0, 0, 0 };

// ---------------------------------------------------------------- the tree

static worldSectorNode_t *SV_CreateSectorNode(int depth, const vector3_t mins, const vector3_t maxs)
{
    // The slot is taken before the recursion, which puts the root at index 0, where linking and
    // queries begin.
    worldSectorNode_t *node = &sv_worldSectors[sv_worldSectorCount++];
    if (depth == SECTOR_DEPTH) {
        // An axis of -1 marks a leaf; every descent tests it before touching children or
        // splitDistance.
        node->axis = -1;
        node->children[0] = node->children[1] = nullptr;
        return node;
    }
    vector3_t size, mins1, maxs1, mins2, maxs2;
    VectorSubtract(maxs, mins, size);
    // Only x and y are ever split, the longer side first and y on a tie, so height plays no part
    // in where an entity is filed.
    node->axis = size[0] > size[1] ? 0 : 1;
    node->splitDistance = 0.5f * (maxs[node->axis] + mins[node->axis]);
    VectorCopy(mins, mins1);
    VectorCopy(mins, mins2);
    VectorCopy(maxs, maxs1);
    VectorCopy(maxs, maxs2);
    // Child 0 gets the half above the split and child 1 the half below. With bounds -1024 to 3072
    // the split is 1024, so child 0 spans 1024 to 3072. Linking and queries depend on this order.
    maxs1[node->axis] = mins2[node->axis] = node->splitDistance;
    node->children[0] = SV_CreateSectorNode(depth + 1, mins2, maxs2);
    node->children[1] = SV_CreateSectorNode(depth + 1, mins1, maxs1);
    return node;
}

// Wipes all sector lists and rebuilds the tree over the bounds of inline model 0, so the collision
// map has to be loaded first. Only the tree is reset here: the sector and nextInSector fields of
// the entity records keep their values.
void SV_ClearWorldSectors(void)
{
    memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
    sv_worldSectorCount = 0;
    vector3_t mins, maxs;
    CM_GetModelBounds(CM_InlineModel(0), mins, maxs);
    SV_CreateSectorNode(0, mins, maxs);
}

// ---------------------------------------------------------------- linking

static serverEntity_t *SV_RecordOf(const gameEntity_t *entity)
{
    return &sv.entityRecords[SV_NumForGameEntity(entity)];
}

// Takes the entity out of its sector's list. An entity that is in no sector only has isLinked
// cleared, so a repeated call does no harm.
void SV_UnlinkEntity(gameEntity_t *entity)
{
    serverEntity_t *record = SV_RecordOf(entity);
    entity->r.isLinked = 0;
    worldSectorNode_t *node = record->sector;
    if (!node)
        return;
    record->sector = nullptr;
    // Walking the address of each link rather than the record lets the head of the list and a
    // middle entry be removed by the same assignment.
    for (serverEntity_t **link = &node->entities; *link; link = &(*link)->nextInSector) {
        if (*link == record) {
            *link = record->nextInSector;
            record->nextInSector = nullptr;
            return;
        }
    }
    Com_DeveloperPrint("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// Squeezes one box extent into a byte. The fraction is cut off and the result is held to 1..255,
// so 0.9 gives 1 and 300 gives 255; a solid box therefore never packs a zero byte.
static int SV_ClampSolidByte(float value)
{
    int i = (int)value;
    if (i < 1)
        return 1;
    if (i > 255)
        return 255;
    return i;
}

// Files the entity under its current link origin, angles and bounds. It must be called again after
// any of these change, since queries and traces find entities by the world box computed here. An
// already linked entity is unlinked first, so it can't sit in two lists.
void SV_LinkEntityToSectors(gameEntity_t *entity)
{
    serverEntity_t *record = SV_RecordOf(entity);
    entityLink_t *r = &entity->r;

    if (!r->isInlineModel && r->linkOrigin[0] == 0 && r->linkOrigin[1] == 0 && r->linkOrigin[2] == 0)
        Com_DeveloperPrint("WARNING: BBOX entity is being linked at world origin, this is probably a bug\n");
    if (record->sector)
        SV_UnlinkEntity(entity);

    if (r->isInlineModel) {
        entity->s.solid = 0xFFFFFF;
    } else if (r->contents & (CONTENTS_SOLID | BODY_CONTENTS)) {
        // The box is packed as horizontal extent, depth below the origin, and height above it plus
        // 32. maxs[0] alone stands for all four sides. A box with maxs[0] 15, mins[2] -24 and
        // maxs[2] 32 gives bytes 15, 24 and 64, or 0x40180F.
        int x = SV_ClampSolidByte(r->maxs[0]);
        int zDown = SV_ClampSolidByte(-r->mins[2]);
        int zUp = SV_ClampSolidByte(r->maxs[2] + 32);
        entity->s.solid = x | (zDown << 8) | (zUp << 16);
    } else {
        entity->s.solid = 0;
    }

    if (r->isInlineModel && (r->linkAngles[0] || r->linkAngles[1] || r->linkAngles[2])) {
        // A turned model is bounded by a cube around a sphere of its largest radius, which holds
        // it at any angle without rotating its corners.
        float radius = RadiusFromBounds(r->mins, r->maxs);
        for (int i = 0; i < 3; i++) {
            r->worldMins[i] = r->linkOrigin[i] - radius;
            r->worldMaxs[i] = r->linkOrigin[i] + radius;
        }
    } else {
        VectorAdd(r->linkOrigin, r->mins, r->worldMins);
        VectorAdd(r->linkOrigin, r->maxs, r->worldMaxs);
    }
    // The extra unit on every side lets box queries return entities that lie just short of
    // contact; the exact trace then decides.
    for (int i = 0; i < 3; i++) {
        r->worldMins[i] -= 1;
        r->worldMaxs[i] += 1;
    }

    record->area = record->secondArea = -1;
    record->clusterCount = 0;
    record->highestCluster = 0;

    int leaves[MAX_CLUSTER_LEAVES];
    int lastLeaf = 0;
    int count = CM_LeavesInBox(r->worldMins, r->worldMaxs, leaves, MAX_CLUSTER_LEAVES, &lastLeaf);
    // A box that reaches no leaf leaves the entity out of the tree: isLinked is not set and
    // linkSerial does not advance.
    if (!count)
        return;

    for (int i = 0; i < count; i++) {
        int area = CM_LeafArea(leaves[i]);
        if (area == -1)
            continue;
        // The first area found goes to area and a different one to secondArea: leaves in areas 2,
        // 2 and 5 give 2 and 5. A third area replaces secondArea, with a message only while the
        // level loads.
        if (record->area == -1 || record->area == area) {
            record->area = area;
            continue;
        }
        if (record->secondArea != -1 && record->secondArea != area && sv.state == SV_STATE_LOADING)
            Com_DeveloperPrint("Object %i touching 3 areas at %f %f %f\n", entity->s.number, r->worldMins[0],
                               r->worldMins[1], r->worldMins[2]);
        record->secondArea = area;
    }

    int i;
    for (i = 0; i < count; i++) {
        int cluster = CM_LeafCluster(leaves[i]);
        if (cluster == -1)
            continue;
        // Clusters are stored as the leaves deliver them, so the same one may appear more than
        // once and each copy uses a slot.
        record->clusters[record->clusterCount++] = cluster;
        if (record->clusterCount == MAX_ENTITY_CLUSTERS)
            break;
    }
    // highestCluster is filled in only when the list ran full with leaves still to go. Otherwise
    // it stays 0 and the list is complete.
    if (i + 1 < count && record->clusterCount == MAX_ENTITY_CLUSTERS)
        record->highestCluster = CM_LeafCluster(lastLeaf);

    r->linkSerial++;

    worldSectorNode_t *node = sv_worldSectors;
    // Goes down while the box lies wholly on one side of the split. A box that crosses or touches
    // the plane stays at that node, so each entity is in exactly one list.
    while (node->axis != -1) {
        if (r->worldMins[node->axis] > node->splitDistance)
            node = node->children[0];
        else if (r->worldMaxs[node->axis] < node->splitDistance)
            node = node->children[1];
        else
            break;
    }
    record->sector = node;
    record->nextInSector = node->entities;
    node->entities = record;
    r->isLinked = 1;
    int number = (int)(record - sv.entityRecords);
    // linkedCeiling is one past the highest entity number linked so far: linking entity 5 raises
    // it to at least 6. Unlinking does not lower it.
    if (number >= sv.linkedCeiling)
        sv.linkedCeiling = number + 1;
}

// ---------------------------------------------------------------- box queries

typedef struct {
    const float *mins;
    const float *maxs;
    int *list;
    int count;
    int maxCount;
    // Set when an entity had to be left out for lack of room; it stops the whole recursion, not
    // just the current node.
    int full;
} areaQuery_t;

// Tests the node's own entities, then visits the children the query box reaches. The node's list
// can't be skipped, because it holds the boxes that straddle its split.
static void SV_AreaEntitiesInNode(worldSectorNode_t *node, areaQuery_t *q)
{
    for (serverEntity_t *record = node->entities; record; record = record->nextInSector) {
        const gameEntity_t *ent = SV_GameEntityOfSvEntity(record);
        const entityLink_t *r = &ent->r;
        // The comparisons are strict, so boxes that merely share a face count as overlapping.
        if (r->worldMins[0] > q->maxs[0] || r->worldMins[1] > q->maxs[1] || r->worldMins[2] > q->maxs[2] ||
            r->worldMaxs[0] < q->mins[0] || r->worldMaxs[1] < q->mins[1] || r->worldMaxs[2] < q->mins[2])
            continue;
        // Tested before the write, so the list never exceeds maxCount. A list that is exactly full
        // is no overflow until one more entity matches.
        if (q->count == q->maxCount) {
            Com_ConsolePrint("SV_AreaEntities: MAXCOUNT\n");
            q->full = 1;
            return;
        }
        q->list[q->count++] = (int)(record - sv.entityRecords);
    }
    if (node->axis == -1)
        return;
    // Both children are visited when the query box crosses the split, so these are two separate
    // tests and not an either-or.
    if (q->maxs[node->axis] > node->splitDistance) {
        SV_AreaEntitiesInNode(node->children[0], q);
        if (q->full)
            return;
    }
    if (q->mins[node->axis] < node->splitDistance)
        SV_AreaEntitiesInNode(node->children[1], q);
}

// Writes the entity numbers whose world boxes overlap the given box and returns how many there
// are. The result is a candidate list by bounds only, in tree order, not sorted by number or
// distance.
int SV_AreaEntitiesInBox(const float *mins, const float *maxs, int *list, int maxCount)
{
    // Before SV_ClearWorldSectors has built the tree there is no valid root to start from.
    if (!sv_worldSectorCount)
        return 0;
    areaQuery_t q = { mins, maxs, list, 0, maxCount, 0 };
    SV_AreaEntitiesInNode(sv_worldSectors, &q);
    return q.count;
}

// ---------------------------------------------------------------- clip models

clipHandle_t SV_EntityClipHandle(const gameEntity_t *entity)
{
    if (entity->r.isInlineModel)
        return CM_InlineModel(entity->s.modelindex);
    // Entities without a brush model get a box or capsule made from their bounds relative to the
    // origin, so the caller has to supply the position.
    return CM_BoxClipHandle(entity->r.mins, entity->r.maxs, (entity->r.serverFlags & SVF_CAPSULE) != 0);
}

// One oriented trace against an entity's clip model at its link position.
static void SV_TraceEntityModel(traceResult_t *tr, const float *start, const float *mins, const float *maxs,
                                const float *end, const gameEntity_t *ent, int contentMask, int capsule)
{
    clipHandle_t handle = SV_EntityClipHandle(ent);
    const float *angles = ent->r.isInlineModel ? ent->r.linkAngles : sv_zeroVector;
    // CM_SetBoxContents takes no handle: the contents are shared state of the box model. They are
    // set to this entity's bits just before the trace and put back to BODY_CONTENTS after it, so
    // the next user of the box does not inherit them.
    if (!ent->r.isInlineModel)
        CM_SetBoxContents(ent->r.contents);
    CM_TraceBoxOriented(tr, start, end, mins, maxs, handle, contentMask, ent->r.linkOrigin, angles, capsule);
    if (!ent->r.isInlineModel)
        CM_SetBoxContents(BODY_CONTENTS);
}

// ---------------------------------------------------------------- traces

void SV_TraceBox(traceResult_t *result, const float *start, const float *mins, const float *maxs,
                 const float *end, int passEntity, int contentMask, int capsule)
{
    // A null mins or maxs means a zero extent; with both null the trace is a line.
    if (!mins)
        mins = sv_zeroVector;
    if (!maxs)
        maxs = sv_zeroVector;

    CM_TraceBox(result, start, end, mins, maxs, 0, contentMask, capsule);
    result->entityNum = result->fraction < 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    // The world already stops the move at its start, so no entity could shorten it.
    if (result->fraction == 0.0f)
        return;

    vector3_t boxMins, boxMaxs;
    // Builds one box around the whole move, with a unit to spare. A move from 0 to 100 with
    // extents -15 and 15 covers -16 to 116 on that axis, and so does the move back.
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            boxMins[i] = start[i] + mins[i] - 1;
            boxMaxs[i] = end[i] + maxs[i] + 1;
        } else {
            boxMins[i] = end[i] + mins[i] - 1;
            boxMaxs[i] = start[i] + maxs[i] + 1;
        }
    }
    int touch[MAX_GENTITIES];
    int count = SV_AreaEntitiesInBox(boxMins, boxMaxs, touch, MAX_GENTITIES);

    int passOwner = ENTITYNUM_NONE;
    // The range test keeps ENTITYNUM_NONE and other numbers outside the entity range from being
    // looked up as an entity.
    if (passEntity >= 0 && passEntity < ENTITYNUM_NONE)
        passOwner = SV_GameEntityByNum(passEntity)->r.ownerEntity;

    for (int i = 0; i < count; i++) {
        if (result->allSolid)
            return;
        const gameEntity_t *touched = SV_GameEntityByNum(touch[i]);
        // The passing entity does not collide with itself, with things it owns, or with things
        // that share its owner, such as two missiles of one shooter.
        if (passEntity != ENTITYNUM_NONE) {
            if (touch[i] == passEntity || touched->r.ownerEntity == passEntity)
                continue;
            if (passOwner != ENTITYNUM_NONE && touched->r.ownerEntity == passOwner)
                continue;
        }
        if (!(touched->r.contents & contentMask))
            continue;

        traceResult_t tr;
        SV_TraceEntityModel(&tr, start, mins, maxs, end, touched, contentMask, capsule);
        // The solid flags are merged even when this trace is no shorter than the best so far,
        // since the copy below would not happen then.
        if (tr.allSolid) {
            result->allSolid = 1;
            tr.entityNum = touched->s.number;
        } else if (tr.startSolid) {
            result->startSolid = 1;
            tr.entityNum = touched->s.number;
        }
        // Only a strictly shorter trace replaces the result, so on a tie the earlier hit stays.
        // The copy overwrites startSolid, which is why the old flag is saved and merged back.
        if (tr.fraction < result->fraction) {
            int startSolid = result->startSolid;
            tr.entityNum = touched->s.number;
            *result = tr;
            result->startSolid |= startSolid;
        }
    }
}

// Traces against one entity alone, ignoring the world and whether the entity is linked. If its
// contents miss the mask, the result is a full unobstructed move ending at end.
void SV_TraceAgainstEntity(traceResult_t *result, const float *start, const float *mins, const float *maxs,
                           const float *end, int entityNum, int contentMask, int capsule)
{
    memset(result, 0, sizeof(*result));
    result->fraction = 1.0f;
    VectorCopy(end, result->endPos);
    const gameEntity_t *ent = SV_GameEntityByNum(entityNum);
    if (!(ent->r.contents & contentMask))
        return;
    if (!mins)
        mins = sv_zeroVector;
    if (!maxs)
        maxs = sv_zeroVector;
    SV_TraceEntityModel(result, start, mins, maxs, end, ent, contentMask, capsule);
    if (result->fraction < 1.0f)
        result->entityNum = ent->s.number;
}

// Combines the contents bits of the world and of each entity at the point, other than passEntity.
// The point serves as both corners of the query box.
int SV_ContentsAtPoint(const float *point, int passEntity)
{
    int contents = CM_ContentsAtPoint(point, 0);
    int touch[MAX_GENTITIES];
    int count = SV_AreaEntitiesInBox(point, point, touch, MAX_GENTITIES);
    for (int i = 0; i < count; i++) {
        if (touch[i] == passEntity)
            continue;
        const gameEntity_t *hit = SV_GameEntityByNum(touch[i]);
        clipHandle_t handle = SV_EntityClipHandle(hit);
        contents |= CM_ContentsAtPointOriented(point, handle, hit->s.origin, hit->s.angles);
    }
    return contents;
}

int SV_BoxTouchesEntity(const float *mins, const float *maxs, const gameEntity_t *entity, int capsule)
{
    traceResult_t tr;
    clipHandle_t handle = SV_EntityClipHandle(entity);
    // A trace of zero length at the world origin makes mins and maxs act as world coordinates, and
    // startSolid then says whether the box overlaps the model. The mask of -1 accepts any
    // contents.
    CM_TraceBoxOriented(&tr, sv_zeroVector, sv_zeroVector, mins, maxs, handle, -1, entity->r.linkOrigin,
                        entity->r.linkAngles, capsule);
    return tr.startSolid;
}

// Expects a name such as "*12", which selects inline model 12. The code after each check counts on
// Com_RaiseError not returning.
void SV_SetBrushModel(gameEntity_t *entity, const char *name)
{
    if (!name)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*')
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
    entity->s.modelindex = atoi(name + 1);
    clipHandle_t handle = CM_InlineModel(entity->s.modelindex);
    CM_GetModelBounds(handle, entity->r.mins, entity->r.maxs);
    entity->r.isInlineModel = 1;
    // All contents bits are set, so any non-zero mask matches the model when traces filter
    // entities.
    entity->r.contents = -1;
    SV_LinkEntityToSectors(entity);
}

// ---------------------------------------------------------------- visibility

static int SV_PointsVisibleCheck(const float *a, const float *b, int checkAreas)
{
    int leaf1 = CM_LeafAtPoint(a), leaf2 = CM_LeafAtPoint(b);
    int cluster1 = CM_LeafCluster(leaf1), cluster2 = CM_LeafCluster(leaf2);
    int area1 = CM_LeafArea(leaf1), area2 = CM_LeafArea(leaf2);
    // The row holds one bit per cluster: cluster 13 is bit 5 of byte 1. Without a row the cluster
    // test is skipped and only the areas can separate the points.
    const uint8_t *row = CM_ClusterVisRow(cluster1);
    if (row) {
        // A point in solid has no cluster and sees nothing.
        if (cluster2 < 0 || !(row[cluster2 >> 3] & (1 << (cluster2 & 7))))
            return 0;
    }
    if (checkAreas && !CM_AreasJoined(area1, area2))
        return 0;
    return 1;
}

int SV_PointsVisible(const float *a, const float *b)
{
    return SV_PointsVisibleCheck(a, b, 1);
}

int SV_PointsVisibleIgnoringPortals(const float *a, const float *b)
{
    return SV_PointsVisibleCheck(a, b, 0);
}

void SV_SetEntityAreaPortal(gameEntity_t *entity, int open)
{
    serverEntity_t *record = SV_SvEntityForGentity(entity);
    // The areas are those found at the last link, so a door must be linked while it touches both
    // sides. With a single area there is no portal to switch.
    if (record->secondArea == -1)
        return;
    CM_ChangeAreaPortalState(record->area, record->secondArea, open);
}

// ---------------------------------------------------------------- "sectorlist"

void SV_ListSectors_f(void)
{
    for (int i = 0; i < SECTOR_NODES; i++) {
        int c = 0;
        for (serverEntity_t *record = sv_worldSectors[i].entities; record; record = record->nextInSector)
            c++;
        Com_ConsolePrint("sector %i: %i entities\n", i, c);
    }
}
