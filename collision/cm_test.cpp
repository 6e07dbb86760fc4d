// Point, leaf, area and visibility queries.
#include "collision/cm_local.h"

// ---------------------------------------------------------------- leaves

int CM_LeafAtPointFrom(const float *point, int nodeNum)
{
    c_pointContents++;
    // Children that are leaves are stored as negative numbers, leaf n as -1 - n, so the sign ends
    // the descent: -1 is leaf 0 and -5 is leaf 4.
    while (nodeNum >= 0) {
        const clipNode_t *node = &cm.nodes[nodeNum];
        const clipPlane_t *plane = node->plane;
        float d;
        if (plane->type < 3)
            d = point[plane->type] - plane->dist;
        else
            d = DotProduct(plane->normal, point) - plane->dist;
        // A point on the plane goes to the front.
        nodeNum = d < 0 ? node->children[1] : node->children[0];
    }
    return -1 - nodeNum;
}

int CM_LeafAtPoint(const float *point)
{
    if (!cm.numNodes)
        return 0;
    return CM_LeafAtPointFrom(point, 0);
}

// ---------------------------------------------------------------- box walks

void CM_GatherLeaf(leafGather_t *gather, int nodeNum)
{
    int leafNum = -1 - nodeNum;
    // Recorded before the room check, so lastLeaf goes on following leaves with a cluster even
    // when the list is full.
    if (cm.leafs[leafNum].cluster != -1)
        gather->lastLeaf = leafNum;
    if (gather->count >= gather->maxCount) {
        gather->overflowed = 1;
        return;
    }
    gather->list[gather->count++] = leafNum;
}

void CM_GatherBrushes(leafGather_t *gather, int nodeNum)
{
    const clipLeaf_t *leaf = &cm.leafs[-1 - nodeNum];
    // The gather's list is typed for leaf numbers; CM_BrushesInBox passes a pointer array through
    // it, and this cast undoes that one.
    clipBrush_t **list = (clipBrush_t **)gather->list;
    int *const marks = cm_marks.brushes;
    const int query = cm_marks.query;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        clipBrush_t *b = leaf->brushes[k];
        if (marks[b->number] == query)
            continue;
        // Marked before the bounds test, so a brush reached through several leaves is tested once
        // and listed at most once, even when rejected.
        marks[b->number] = query;
        int i;
        for (i = 0; i < 3; i++) {
            // Brushes that only touch the box are left out, as the comparisons include equality.
            if (gather->bounds[0][i] >= b->bounds[1][i] || gather->bounds[1][i] <= b->bounds[0][i])
                break;
        }
        if (i != 3)
            continue;
        if (gather->count >= gather->maxCount) {
            gather->overflowed = 1;
            return;
        }
        list[gather->count++] = b;
    }
}

// Which sides of the node's plane the box reaches: 1 the front, 2 the back.
static inline int CM_GatherSides(const leafGather_t *gather, const clipNode_t *node)
{
    // On a plane along an axis, the general formula's products are the
    // bounds and zeros, which add up to the bounds while they are finite.
    if (node->boxAxis >= 0 && gather->finite) {
        int a = node->boxAxis;
        // A box from 0 to 10 against a plane at 10 gives 3: its top touches the plane, which
        // counts as front, and the rest is behind.
        return (gather->bounds[1][a] >= node->dist ? 1 : 0) | (gather->bounds[0][a] < node->dist ? 2 : 0);
    }
    return BoxSideOfPlane(gather->bounds[0], gather->bounds[1], node->plane);
}

static void CM_GatherWalk(leafGather_t *gather, int nodeNum)
{
    while (nodeNum >= 0) {
        const clipNode_t *node = &cm.nodes[nodeNum];
        int s = CM_GatherSides(gather, node);
        if (s == 1) {
            nodeNum = node->children[0];
        } else if (s == 2) {
            nodeNum = node->children[1];
        } else {
            // Only a box reaching both sides recurses, for the front; the back continues the loop.
            // Leaves are thus reported front first.
            CM_GatherWalk(gather, node->children[0]);
            nodeNum = node->children[1];
        }
    }
    gather->callback(gather, nodeNum);
}

void CM_GatherFromNode(leafGather_t *gather, int nodeNum)
{
    // An infinite bound times a zero normal component is NaN, so the axial shortcut could differ
    // from the general formula; such boxes take the general one throughout.
    gather->finite = !cm_plainSweep;
    for (int i = 0; i < 3; i++) {
        if (!isfinite(gather->bounds[0][i]) || !isfinite(gather->bounds[1][i]))
            gather->finite = 0;
    }
    CM_GatherWalk(gather, nodeNum);
}

static int CM_Gather(const float *mins, const float *maxs, int *list, int listSize,
                     void (*callback)(leafGather_t *, int), int *lastLeaf)
{
    if (lastLeaf)
        *lastLeaf = 0;
    if (!cm.numNodes)
        return 0;
    // A fresh query number makes the marks of earlier queries stale without clearing the arrays.
    CM_BeginQuery(&cm_marks);
    leafGather_t gather;
    memset(&gather, 0, sizeof(gather));
    VectorCopy(mins, gather.bounds[0]);
    VectorCopy(maxs, gather.bounds[1]);
    gather.list = list;
    gather.maxCount = listSize;
    gather.callback = callback;
    CM_GatherFromNode(&gather, 0);
    if (lastLeaf)
        *lastLeaf = gather.lastLeaf;
    // Never more than listSize; what did not fit was dropped during the walk.
    return gather.count;
}

int CM_LeavesInBox(const float *mins, const float *maxs, int *list, int listSize, int *lastLeaf)
{
    return CM_Gather(mins, maxs, list, listSize, CM_GatherLeaf, lastLeaf);
}

int CM_BrushesInBox(const float *mins, const float *maxs, clipBrush_t **list, int listSize)
{
    return CM_Gather(mins, maxs, (int *)list, listSize, CM_GatherBrushes, NULL);
}

// ---------------------------------------------------------------- contents

int CM_ContentsAtPoint(const float *point, clipHandle_t model)
{
    if (!cm.numNodes)
        return 0;
    const clipLeaf_t *leaf;
    // Handle 0 is the world, which is searched by tree; any other model keeps its brushes in a
    // single leaf.
    if (model)
        leaf = &CM_ClipHandleToModel(model)->leaf;
    else
        leaf = &cm.leafs[CM_LeafAtPointFrom(point, 0)];

    int contents = 0;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const clipBrush_t *b = leaf->brushes[k];
        int i;
        for (i = 0; i < b->numSides; i++) {
            const clipPlane_t *plane = b->sides[i].plane;
            if (DotProduct(point, plane->normal) > plane->dist)
                break;
        }
        // The point was in front of no side, so it is inside; a point exactly on a plane counts as
        // inside. Overlapping brushes combine their contents bits.
        if (i == b->numSides)
            contents |= b->contents;
    }
    return contents;
}

int CM_ContentsAtPointOriented(const float *point, clipHandle_t model, const float *origin,
                               const float *angles)
{
    float local[3];
    VectorSubtract(point, origin, local);
    // The temporary box stays aligned to the axes whatever angles are given.
    if (model != CLIPHANDLE_BOX && (angles[0] || angles[1] || angles[2])) {
        float forward[3], right[3], up[3], temp[3];
        AnglesToVectors(angles, forward, right, up);
        VectorCopy(local, temp);
        // Projects the offset on the model's axes, the second being the negated right vector. With
        // forward (0,1,0), an offset of (0,10,0) becomes x = 10. The copy in temp is needed
        // because local is overwritten as it goes.
        local[0] = DotProduct(temp, forward);
        local[1] = -DotProduct(temp, right);
        local[2] = DotProduct(temp, up);
    }
    return CM_ContentsAtPoint(local, model);
}

// ---------------------------------------------------------------- visibility

const uint8_t *CM_ClusterVisRow(int cluster)
{
    if (cluster < 0 || cluster >= cm.numClusters || !cm.vised)
        return cm.visibility;
    // Rows lie end to end: with 8 bytes a row, cluster 3 starts at byte 24. The test above returns
    // the start of the table for clusters outside the range or a map without visibility.
    return cm.visibility + cluster * cm.clusterBytes;
}

// ---------------------------------------------------------------- areas

static void FloodArea_r(int areaNum, int floodNum)
{
    clipArea_t *area = &cm.areas[areaNum];
    if (area->floodValid == cm.floodValid) {
        // Meeting an area of the same flood is normal where portals form a loop. A different
        // number means a connection recorded in one direction only, which the paired counts should
        // rule out.
        if (area->floodNum == floodNum)
            return;
        CM_DropError("FloodArea_r: reflooded");
    }
    area->floodNum = floodNum;
    // Must be set before the recursion, or two joined areas would call each other without end.
    area->floodValid = cm.floodValid;
    const int *row = cm.areaPortals + areaNum * cm.numAreas;
    for (int i = 0; i < cm.numAreas; i++) {
        if (row[i] > 0)
            FloodArea_r(i, floodNum);
    }
}

void CM_FloodAllAreas(void)
{
    // Raising the stamp makes every area unvisited at once. With four areas and only 0 and 2
    // joined, the flood numbers become 1, 2, 1, 3.
    cm.floodValid++;
    int floodNum = 0;
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodValid == cm.floodValid)
            continue;
        floodNum++;
        FloodArea_r(i, floodNum);
    }
}

void CM_ChangeAreaPortalState(int area1, int area2, int open)
{
    if (area1 < 0 || area2 < 0)
        return;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas)
        CM_DropError("CM_ChangeAreaPortalState: bad area number");
    // The matrix holds a count for each direction, kept equal so that flooding works from either
    // side. Two open portals between the same areas count 2, and closing one leaves them joined.
    int *a = &cm.areaPortals[area1 * cm.numAreas + area2];
    int *b = &cm.areaPortals[area2 * cm.numAreas + area1];
    if (open) {
        (*a)++;
        (*b)++;
    } else if (*b) {
        (*a)--;
        (*b)--;
    }
    // Flooding again here keeps the numbers current, so CM_AreasJoined and CM_BuildAreaMask need
    // only compare them.
    CM_FloodAllAreas();
}

int CM_AreasJoined(int area1, int area2)
{
    if (CM_CvarSet(cm_noAreas))
        return 1;
    if (area1 < 0 || area2 < 0)
        return 0;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas)
        CM_DropError("area >= cm.numAreas");
    return cm.areas[area1].floodNum == cm.areas[area2].floodNum;
}

int CM_BuildAreaMask(uint8_t *buffer, int area)
{
    // At most MAX_MAP_AREA_BYTES, since larger maps are refused at load.
    int bytes = (cm.numAreas + 7) >> 3;
    if (CM_CvarSet(cm_noAreas) || area == -1) {
        memset(buffer, 0xff, bytes);
        return bytes;
    }
    // Nothing is written to the buffer in this case.
    if (area < 0 || area >= cm.numAreas)
        return 0;
    int floodNum = cm.areas[area].floodNum;
    // Sets one bit per joined area, area 10 being bit 2 of byte 1. Bits are only added, so
    // whatever the buffer already holds stays in the mask.
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodNum == floodNum)
            buffer[i >> 3] |= 1 << (i & 7);
    }
    return bytes;
}
