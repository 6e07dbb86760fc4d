// Area queries on the current navigation world: the area holding a point,
// box traces through the area tree, the areas along a segment, faces under
// points, and the links of entity boxes into areas.
#include <math.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_local.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Answers spatial questions on the loaded navigation world and keeps the links between entity
// boxes and areas. Points, segments and boxes descend one tree from node 1, where a positive child
// is another node, a negative child is a negated area number and 0 is solid space. A link sits in
// two lists at once: nextEnt and prevEnt join the links of one area, nextArea and prevArea those
// of one linked box. Free links are chained through nextEnt. AAS_InitLinkHeap and
// AAS_InitAreaEntityLinks must both run before anything is linked.
#define AAS_TRACE_STACK  127
// Box traces split this far before a plane and pull a hit's end back by the same distance.
#define ON_EPSILON_TRACE 0.125f

// The two boxes share their sides and bottom; just the top differs, 32 standing and 8 crouched.
static const vector3_t aas_normalMins = { -15, -15, -24 }, aas_normalMaxs = { 15, 15, 32 };
static const vector3_t aas_crouchMins = { -15, -15, -24 }, aas_crouchMaxs = { 15, 15, 8 };

void AAS_PresenceTypeBoundingBox(int presenceType, vector3_t mins, vector3_t maxs)
{
    // Crouch is the starting choice, so an unknown type still leaves both vectors filled once the
    // print returns.
    const float *pmins = aas_crouchMins, *pmaxs = aas_crouchMaxs;
    if (presenceType == PRESENCE_NORMAL) {
        pmins = aas_normalMins;
        pmaxs = aas_normalMaxs;
    } else if (presenceType != PRESENCE_CROUCH) {
        botimport.Print(BOTPRINT_FATAL, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
    }
    VectorCopy(pmins, mins);
    VectorCopy(pmaxs, maxs);
}

int AAS_PointAreaNum(const vector3_t point)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded) {
        botimport.Print(BOTPRINT_ERROR, "AAS_PointAreaNum: aas not loaded\n");
        return 0;
    }
    // The descent starts at node 1, since 0 as a child stands for solid space.
    int nodeNum = 1;
    // A checked tree is acyclic; the step bound guards the descent anyway.
    for (int steps = 0; nodeNum > 0 && nodeNum < w->numNodes && steps <= w->numNodes; steps++) {
        const aasNode_t *node = &w->nodes[nodeNum];
        const aasPlane_t *plane = &w->planes[node->planeNum];
        float dist = DotProduct(point, plane->normal) - plane->dist;
        // A point exactly on the plane has distance 0 and goes to the back child.
        nodeNum = node->children[dist > 0 ? 0 : 1];
    }
    // A leaf of -7 gives area 7. Solid space, a node number out of range and a descent cut short
    // by the step bound all give 0.
    return nodeNum < 0 ? -nodeNum : 0;
}

int AAS_AreaCluster(int areaNum)
{
    if (areaNum <= 0 || areaNum >= aasworld->numAreas) {
        botimport.Print(BOTPRINT_ERROR, "AAS_AreaCluster: invalid area number\n");
        return 0;
    }
    return aasworld->areaSettings[areaNum].cluster;
}

int AAS_AreaPresenceType(int areaNum)
{
    if (!aasworld->loaded)
        return 0;
    if (areaNum <= 0 || areaNum >= aasworld->numAreas) {
        botimport.Print(BOTPRINT_ERROR, "AAS_AreaPresenceType: invalid area number\n");
        return 0;
    }
    return aasworld->areaSettings[areaNum].presenceType;
}

int AAS_PresenceTypeAtPoint(const vector3_t point)
{
    if (!aasworld->loaded)
        return 0;
    int areaNum = AAS_PointAreaNum(point);
    // A point in no area reports 1, whereas an unloaded world reports 0, so the result cannot be
    // used to tell whether the point lies in an area.
    if (!areaNum)
        return 1;
    return aasworld->areaSettings[areaNum].presenceType;
}

aasPlane_t *AAS_PlaneByNumber(int planeNum)
{
    if (!aasworld->loaded || planeNum < 0 || planeNum >= aasworld->numPlanes)
        return nullptr;
    return &aasworld->planes[planeNum];
}

// ---------------------------------------------------------------- box trace

typedef struct {
    vector3_t start, end;
    // The plane this piece was entered through, 0 for the whole trace; a hit reports it as the
    // plane struck.
    int planeNum;
    // Uses the tree's child numbering, so it may be a node, a negated area or 0.
    int nodeNum;
} aasTraceStack_t;

// Splits the popped segment `e` at `frac` on `node`'s plane and pushes both
// parts, the far one first so the near one is taken next. `e` may be the
// slot the far part goes into, so it is copied first. 0 when the stack is
// full (printed in `caller`'s name).
static int AAS_PushSplitSegment(aasTraceStack_t *stack, int *depth, const aasTraceStack_t *e,
                                const aasNode_t *node, float frac, int side, const char *caller)
{
    vector3_t mid, segStart, segEnd;
    VectorCopy(e->start, segStart);
    VectorCopy(e->end, segEnd);
    // The near part keeps the plane the whole segment came in through, while the far part begins
    // on this node's plane.
    int entryPlane = e->planeNum;
    for (int k = 0; k < 3; k++)
        mid[k] = segStart[k] + (segEnd[k] - segStart[k]) * frac;
    aasTraceStack_t *far = &stack[(*depth)++];
    VectorCopy(mid, far->start);
    VectorCopy(segEnd, far->end);
    far->planeNum = node->planeNum;
    far->nodeNum = node->children[!side];
    // The check follows the write, so slot 126, the last, may be filled but the trace then gives
    // up: at most 126 entries are usable.
    if (*depth >= AAS_TRACE_STACK) {
        botimport.Print(BOTPRINT_ERROR, "%s: stack overflow\n", caller);
        return 0;
    }
    aasTraceStack_t *near = &stack[(*depth)++];
    VectorCopy(segStart, near->start);
    VectorCopy(mid, near->end);
    near->planeNum = entryPlane;
    near->nodeNum = node->children[side];
    if (*depth >= AAS_TRACE_STACK) {
        botimport.Print(BOTPRINT_ERROR, "%s: stack overflow\n", caller);
        return 0;
    }
    return 1;
}

// Tests the entities linked into one area against the piece of the trace inside it. The trace is
// written just on a hit, and its fraction is left to the caller, which knows the full length.
int AAS_CollideAreaEntities(int areaNum, const vector3_t start, const vector3_t end, int presenceType,
                            int passEntity, aasTrace_t *trace)
{
    aasWorld_t *w = aasworld;
    if (!w->areaEntityLinks || areaNum <= 0 || areaNum >= w->numAreas)
        return 0;
    vector3_t mins, maxs;
    AAS_PresenceTypeBoundingBox(presenceType, mins, maxs);
    botTrace_t best;
    memset(&best, 0, sizeof(best));
    best.fraction = 1;
    int hit = 0;
    for (aasLink_t *link = w->areaEntityLinks[areaNum]; link; link = link->nextEnt) {
        if (link->entNum == passEntity)
            continue;
        if (AAS_EntityCollisionTrace(link->entNum, start, mins, maxs, end, AAS_MASK_PLAYERSOLID, &best))
            hit = 1;
    }
    if (!hit)
        return 0;
    trace->startSolid = best.startSolid;
    trace->ent = best.entityNum;
    VectorCopy(best.endPos, trace->endPos);
    // Zero area and plane mark the hit as an entity's, so AAS_TraceHitFace finds no face for it.
    trace->area = 0;
    trace->planeNum = 0;
    return 1;
}

// Takes pieces nearest first, so the first one that is blocked ends the trace. An area blocks when
// its presence type shares no bit with the one asked for; a negative passEntity turns entity tests
// off.
aasTrace_t AAS_TraceBoundingBox(const vector3_t start, const vector3_t end, int presenceType, int passEntity)
{
    aasWorld_t *w = aasworld;
    aasTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    // The zeroed trace has fraction 0, so without a world the box does not move.
    if (!w->loaded)
        return trace;

    aasTraceStack_t stack[AAS_TRACE_STACK];
    int depth = 0;
    VectorCopy(start, stack[0].start);
    VectorCopy(end, stack[0].end);
    stack[0].planeNum = 0;
    stack[0].nodeNum = 1;
    depth = 1;

    vector3_t traceDir;
    VectorSubtract(end, start, traceDir);
    // With equal ends the direction stays zero, which avoids a division by zero and makes the
    // later pull-back do nothing.
    float traceLength = VectorLength(traceDir);
    if (traceLength > 0)
        VectorScale(traceDir, 1.0f / traceLength, traceDir);

    while (depth > 0) {
        aasTraceStack_t *e = &stack[--depth];
        int nodeNum = e->nodeNum;
        if (nodeNum < 0) {
            int areaNum = -nodeNum;
            if (w->areaSettings[areaNum].presenceType & presenceType) {
                if (passEntity >= 0 &&
                    AAS_CollideAreaEntities(areaNum, e->start, e->end, presenceType, passEntity, &trace)) {
                    // A start inside an entity keeps the fraction of 0 from the clearing above.
                    // Otherwise the distance runs from the trace's own start, not the piece's: a
                    // hit 25 units along a 100-unit trace gives 0.25.
                    if (!trace.startSolid) {
                        vector3_t v;
                        VectorSubtract(trace.endPos, start, v);
                        // A trace of no length that hits stays where it began.
                        trace.fraction = traceLength > 0 ? VectorLength(v) / traceLength : 0;
                    }
                    return trace;
                }
                // Pieces come in order along the trace, so this ends up as the last passable area
                // entered before the hit or the end.
                trace.lastArea = areaNum;
                continue;
            }
        }
        if (nodeNum <= 0) {
            // Solid space, or an area that refuses this box.
            if (VectorCompare(e->start, start)) {
                // The blocked piece still begins where the trace did, so the box had no room to
                // move at all.
                trace.startSolid = 1;
                trace.fraction = 0;
            } else {
                vector3_t v;
                trace.startSolid = 0;
                // The distance is measured before the end is pulled back, so endPos lies 0.125
                // nearer the start than the fraction says.
                VectorSubtract(e->start, start, v);
                trace.fraction = traceLength > 0 ? VectorLength(v) / traceLength : 0;
                VectorAddScaled(e->start, -ON_EPSILON_TRACE, traceDir, e->start);
            }
            VectorCopy(e->start, trace.endPos);
            trace.ent = 0;
            // 0 for solid space, or the number of the area that refused the box, which
            // AAS_TraceHitFace relies on.
            trace.area = -nodeNum;
            trace.planeNum = e->planeNum;
            // Planes are stored in pairs facing opposite ways, differing in the lowest bit. Moving
            // along the normal means the other side was struck, so 6 becomes 7 and 7 becomes 6.
            if (DotProduct(traceDir, w->planes[e->planeNum].normal) > 0)
                trace.planeNum ^= 1;
            return trace;
        }
        if (nodeNum >= w->numNodes)
            continue;
        const aasNode_t *node = &w->nodes[nodeNum];
        const aasPlane_t *plane = &w->planes[node->planeNum];
        float front = DotProduct(e->start, plane->normal) - plane->dist;
        float back = DotProduct(e->end, plane->normal) - plane->dist;
        if (front >= 0 && back >= 0) {
            // The popped slot is reused: its node is replaced and raising depth puts it back, with
            // the segment and entry plane unchanged.
            e->nodeNum = node->children[0];
            depth++;
            continue;
        }
        if (front < 0 && back < 0) {
            e->nodeNum = node->children[1];
            depth++;
            continue;
        }
        // The split falls 0.125 short of the plane on the side the piece starts from. With front
        // 10 and back -10 it is 9.875 / 20 = 0.49375. The ends lie on different sides here, so the
        // divisor is not zero.
        float frac = front < 0 ? (front + ON_EPSILON_TRACE) / (front - back)
                               : (front - ON_EPSILON_TRACE) / (front - back);
        // A start closer to the plane than 0.125 makes this negative: front 0.05 and back -10 give
        // about -0.007. The 0.001 then splits just past the start.
        if (frac < 0)
            frac = 0.001f;
        else if (frac > 1)
            frac = 0.999f;
        // The far part first, so the near part is taken first.
        if (!AAS_PushSplitSegment(stack, &depth, e, node, frac, front < 0 ? 1 : 0, "AAS_TraceBoundingBox"))
            return trace;
    }
    // The stack ran empty with no piece blocked, so the whole length is free.
    trace.startSolid = 0;
    trace.fraction = 1;
    VectorCopy(end, trace.endPos);
    trace.ent = 0;
    trace.area = 0;
    trace.planeNum = 0;
    return trace;
}

// ---------------------------------------------------------------- areas along a segment

int AAS_TraceAreas(const vector3_t start, const vector3_t end, int *areas, vector3_t *points, int maxAreas)
{
    aasWorld_t *w = aasworld;
    // The first entry is cleared even when the world is not loaded, so a caller that looks at it
    // without checking the count reads no area.
    if (areas && maxAreas > 0)
        areas[0] = 0;
    if (!w->loaded || !areas || maxAreas <= 0)
        return 0;
    aasTraceStack_t stack[AAS_TRACE_STACK];
    VectorCopy(start, stack[0].start);
    VectorCopy(end, stack[0].end);
    stack[0].planeNum = 0;
    stack[0].nodeNum = 1;
    int depth = 1, count = 0;
    while (depth > 0) {
        aasTraceStack_t *e = &stack[--depth];
        if (e->nodeNum < 0) {
            // Areas come out in order from start to end. Repeats are not filtered, so an area met
            // again in a later piece is listed again.
            areas[count] = -e->nodeNum;
            if (points)
                VectorCopy(e->start, points[count]);
            if (++count >= maxAreas)
                break;
            continue;
        }
        // Solid space is skipped rather than ending the walk, so areas beyond a wall are listed
        // too.
        if (e->nodeNum == 0 || e->nodeNum >= w->numNodes)
            continue;
        const aasNode_t *node = &w->nodes[e->nodeNum];
        const aasPlane_t *plane = &w->planes[node->planeNum];
        float front = DotProduct(e->start, plane->normal) - plane->dist;
        float back = DotProduct(e->end, plane->normal) - plane->dist;
        if (front > 0 && back > 0) {
            e->nodeNum = node->children[0];
            depth++;
            continue;
        }
        if (front <= 0 && back <= 0) {
            e->nodeNum = node->children[1];
            depth++;
            continue;
        }
        // Unlike the box trace, this splits on the plane itself: front 30 and back -10 give 0.75.
        // The entry points recorded above therefore lie on the planes crossed.
        float frac = front / (front - back);
        if (frac < 0)
            frac = 0;
        else if (frac > 1)
            frac = 1;
        // A full stack ends the walk with the areas found so far.
        if (!AAS_PushSplitSegment(stack, &depth, e, node, frac, front < 0 ? 1 : 0, "AAS_TraceAreas"))
            return count;
    }
    return count;
}

// ---------------------------------------------------------------- faces

int AAS_PointWithinFaceEdges(const aasFace_t *face, const vector3_t normal, const vector3_t point,
                             float epsilon)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded)
        return 0;
    for (int i = 0; i < face->numEdges; i++) {
        // The sign gives the direction in which the face uses the edge: a negative number runs it
        // from v[1] to v[0], so the edges go round the face in one sense.
        int edgeNum = w->edgeIndex[face->firstEdge + i];
        const aasEdge_t *edge = &w->edges[edgeNum < 0 ? -edgeNum : edgeNum];
        const float *p = w->vertexes[edge->v[edgeNum < 0]];
        const float *q = w->vertexes[edge->v[edgeNum >= 0]];
        vector3_t pq, sep, d;
        VectorSubtract(q, p, pq);
        // This vector lies in the face's plane and points inwards. It is perpendicular to the
        // normal, so the point's height above the face does not matter. Its length is the edge's,
        // so epsilon is not a plain distance: 0.01 on a 64-unit edge allows about 0.00016 units
        // outside.
        CrossProduct(pq, normal, sep);
        VectorSubtract(point, p, d);
        if (DotProduct(d, sep) < -epsilon)
            return 0;
    }
    return 1;
}

int AAS_PointWithinFace(int faceNum, const vector3_t point, float epsilon)
{
    aasWorld_t *w = aasworld;
    // Signed face numbers from faceIndex must be made positive before they come here.
    if (!w->loaded || faceNum <= 0 || faceNum >= w->numFaces)
        return 0;
    const aasFace_t *face = &w->faces[faceNum];
    return AAS_PointWithinFaceEdges(face, w->planes[face->planeNum].normal, point, epsilon);
}

// Tests the ground faces in a straight vertical view and returns the first that covers the point.
// Heights are not compared, so the point is expected to lie in the given area.
aasFace_t *AAS_GroundFaceBelowPoint(int areaNum, const vector3_t point)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded || areaNum <= 0 || areaNum >= w->numAreas)
        return nullptr;
    const aasArea_t *area = &w->areas[areaNum];
    for (int i = 0; i < area->numFaces; i++) {
        int faceNum = w->faceIndex[area->firstFace + i];
        aasFace_t *face = &w->faces[faceNum < 0 ? -faceNum : faceNum];
        if (!(face->faceFlags & FACE_GROUND))
            continue;
        // A vertical direction replaces the face's own normal, so a sloped floor is judged
        // straight down. Its sign must follow the plane, or the inward side of the edges would be
        // reversed.
        vector3_t up = { 0, 0, 1 };
        if (w->planes[face->planeNum].normal[2] < 0)
            up[2] = -1;
        if (AAS_PointWithinFaceEdges(face, up, point, 0.01f))
            return face;
    }
    return nullptr;
}

void AAS_PlaneOfFace(int faceNum, vector3_t normal, float *dist)
{
    aasWorld_t *w = aasworld;
    int n = faceNum < 0 ? -faceNum : faceNum;
    // A negative face number means the face seen from its other side, so the paired plane is
    // taken: plane 12 becomes 13. The number is not range checked.
    const aasPlane_t *plane = &w->planes[w->faces[n].planeNum ^ (faceNum < 0)];
    VectorCopy(plane->normal, normal);
    *dist = plane->dist;
}

aasFace_t *AAS_TraceHitFace(const aasTrace_t *trace)
{
    aasWorld_t *w = aasworld;
    // An area above 0 is set just when an area refused the box; hits on solid space or entities
    // and completed traces leave 0 and give null.
    if (!w->loaded || trace->startSolid || trace->area <= 0 || trace->area >= w->numAreas)
        return nullptr;
    const aasArea_t *area = &w->areas[trace->area];
    for (int i = 0; i < area->numFaces; i++) {
        int faceNum = w->faceIndex[area->firstFace + i];
        aasFace_t *face = &w->faces[faceNum < 0 ? -faceNum : faceNum];
        // The lowest bit is ignored because the trace may have switched to the other plane of the
        // pair.
        if ((face->planeNum & ~1) != (trace->planeNum & ~1))
            continue;
        if (AAS_PointWithinFaceEdges(face, w->planes[face->planeNum].normal, trace->endPos, 0.01f))
            return face;
    }
    return nullptr;
}

// Bit 1 means the box reaches the front of the plane, bit 2 the back. It compares the corner
// farthest along the normal and the one farthest against it: for a plane at height 0 facing up, a
// box from -8 to 24 gives 3, and one from 0 to 24 gives 1.
int AAS_BoxPlaneSides(const vector3_t mins, const vector3_t maxs, const aasPlane_t *plane)
{
    vector3_t c0, c1;
    for (int k = 0; k < 3; k++) {
        if (plane->normal[k] >= 0) {
            c0[k] = maxs[k];
            c1[k] = mins[k];
        } else {
            c0[k] = mins[k];
            c1[k] = maxs[k];
        }
    }
    int sides = 0;
    if (DotProduct(c0, plane->normal) - plane->dist >= 0)
        sides |= 1;
    if (DotProduct(c1, plane->normal) - plane->dist < 0)
        sides |= 2;
    return sides;
}

// ---------------------------------------------------------------- link heap

void AAS_InitLinkHeap(void)
{
    aasWorld_t *w = aasworld;
    if (!w->linkHeap) {
        w->linkHeapSize = AAS_LINK_HEAP_SIZE;
        w->linkHeap = (aasLink_t *)BotMem_HunkAlloc(w->linkHeapSize * (int)sizeof(aasLink_t));
    }
    // A second call keeps the heap but chains its links as free again, so area lists still holding
    // links must be reset as well, or those links would be handed out twice.
    for (int i = 0; i < w->linkHeapSize; i++) {
        w->linkHeap[i].prevEnt = i > 0 ? &w->linkHeap[i - 1] : nullptr;
        w->linkHeap[i].nextEnt = i < w->linkHeapSize - 1 ? &w->linkHeap[i + 1] : nullptr;
    }
    w->freeLinks = w->linkHeapSize > 0 ? &w->linkHeap[0] : nullptr;
}

void AAS_FreeLinkHeap(void)
{
    aasWorld_t *w = aasworld;
    BotMem_Free(w->linkHeap);
    // The heads in areaEntityLinks point into this block, so the area lists must not be walked
    // after this.
    w->linkHeap = nullptr;
    w->freeLinks = nullptr;
    w->linkHeapSize = 0;
}

aasLink_t *AAS_AllocLink(void)
{
    aasWorld_t *w = aasworld;
    aasLink_t *link = w->freeLinks;
    if (!link) {
        botimport.Print(BOTPRINT_FATAL, "empty aas link heap\n");
        return nullptr;
    }
    // The link keeps its old contents, nextEnt still pointing into the free list, so the caller
    // must set its fields, as AAS_LinkEntity does.
    w->freeLinks = link->nextEnt;
    if (w->freeLinks)
        w->freeLinks->prevEnt = nullptr;
    return link;
}

// Does not take the link out of its area's list; AAS_UnlinkAreaLinks does that first. A link freed
// while still listed would join that list to the free chain.
void AAS_FreeLink(aasLink_t *link)
{
    aasWorld_t *w = aasworld;
    link->nextEnt = w->freeLinks;
    link->prevEnt = nullptr;
    link->nextArea = nullptr;
    link->prevArea = nullptr;
    if (w->freeLinks)
        w->freeLinks->prevEnt = link;
    w->freeLinks = link;
}

void AAS_InitAreaEntityLinks(void)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded)
        return;
    // The old heads are dropped without returning their links to the free list; AAS_InitLinkHeap
    // is what reclaims those.
    BotMem_Free(w->areaEntityLinks);
    w->areaEntityLinks =
        (aasLink_t **)BotMem_HunkAllocCleared((w->numAreas > 0 ? w->numAreas : 1) * (int)sizeof(aasLink_t *));
}

void AAS_FreeAreaEntityLinks(void)
{
    BotMem_Free(aasworld->areaEntityLinks);
    aasworld->areaEntityLinks = nullptr;
}

// ---------------------------------------------------------------- linking

void AAS_UnlinkAreaLinks(aasLink_t *links)
{
    aasWorld_t *w = aasworld;
    for (aasLink_t *link = links, *next; link; link = next) {
        // Read before the link is freed, because AAS_FreeLink clears nextArea.
        next = link->nextArea;
        // A link with no predecessor heads its area's list, so the area's head has to move on
        // instead.
        if (link->prevEnt)
            link->prevEnt->nextEnt = link->nextEnt;
        else if (w->areaEntityLinks)
            w->areaEntityLinks[link->areaNum] = link->nextEnt;
        if (link->nextEnt)
            link->nextEnt->prevEnt = link->prevEnt;
        AAS_FreeLink(link);
    }
}

// Returns the new links, joined through nextArea, for the caller to keep and later give to
// AAS_UnlinkAreaLinks. Unlink an entity before linking it again: areas that already hold it are
// skipped and would be absent from the new list.
aasLink_t *AAS_LinkEntity(const vector3_t absMins, const vector3_t absMaxs, int entNum)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded || !w->areaEntityLinks) {
        botimport.Print(BOTPRINT_ERROR, "AAS_LinkEntity: aas not loaded\n");
        return nullptr;
    }
    aasLink_t *areas = nullptr;
    int stack[AAS_TRACE_STACK];
    int depth = 0;
    stack[depth++] = 1;
    while (depth > 0) {
        int nodeNum = stack[--depth];
        if (nodeNum < 0) {
            int areaNum = -nodeNum;
            aasLink_t *link;
            // Several leaves can lead to one area, and this search keeps the box from being linked
            // there twice.
            for (link = w->areaEntityLinks[areaNum]; link; link = link->nextEnt) {
                if (link->entNum == entNum)
                    break;
            }
            if (link)
                continue;
            // When the heap is empty, the links made so far are returned; they form a complete
            // list that can be unlinked as usual.
            link = AAS_AllocLink();
            if (!link)
                return areas;
            link->entNum = entNum;
            link->areaNum = areaNum;
            link->prevArea = nullptr;
            link->nextArea = areas;
            if (areas)
                areas->prevArea = link;
            areas = link;
            // The link goes in at the head of the area's list, so the old head must be pointed
            // back at it before areaEntityLinks changes.
            link->prevEnt = nullptr;
            link->nextEnt = w->areaEntityLinks[areaNum];
            if (link->nextEnt)
                link->nextEnt->prevEnt = link;
            w->areaEntityLinks[areaNum] = link;
            continue;
        }
        if (nodeNum == 0 || nodeNum >= w->numNodes)
            continue;
        const aasNode_t *node = &w->nodes[nodeNum];
        // A box across the plane gives 3 and follows both children, so it ends up in the areas on
        // either side.
        int sides = AAS_BoxPlaneSides(absMins, absMaxs, &w->planes[node->planeNum]);
        if (sides & 1)
            stack[depth++] = node->children[0];
        // Checked after a push, so filling the last slot already ends the walk with the links made
        // so far.
        if (depth >= AAS_TRACE_STACK) {
            botimport.Print(BOTPRINT_ERROR, "AAS_LinkEntity: stack overflow\n");
            return areas;
        }
        if (sides & 2)
            stack[depth++] = node->children[1];
        if (depth >= AAS_TRACE_STACK) {
            botimport.Print(BOTPRINT_ERROR, "AAS_LinkEntity: stack overflow\n");
            return areas;
        }
    }
    return areas;
}

aasLink_t *AAS_LinkPresenceBox(const vector3_t absMins, const vector3_t absMaxs, int entNum, int presenceType)
{
    vector3_t pmins, pmaxs, mins, maxs;
    AAS_PresenceTypeBoundingBox(presenceType, pmins, pmaxs);
    // Growing the box by the presence box turned round lets a player's origin be tested as a
    // point. With the normal type, heights 0 to 56 become -32 to 80, and the sides grow by 15 each
    // way.
    VectorSubtract(absMins, pmaxs, mins);
    VectorSubtract(absMaxs, pmins, maxs);
    return AAS_LinkEntity(mins, maxs, entNum);
}

int AAS_AreasInBox(const vector3_t absMins, const vector3_t absMaxs, int *areas, int maxAreas)
{
    // Borrows links under entity number -1 and returns them before leaving, so the area lists end
    // as they were. It needs free links on the heap; with too few, areas are missed.
    aasLink_t *links = AAS_LinkEntity(absMins, absMaxs, -1);
    int count = 0;
    for (aasLink_t *link = links; link; link = link->nextArea) {
        // Areas beyond maxAreas are dropped, and the count returned is the number stored, not the
        // number touched.
        if (count < maxAreas)
            areas[count++] = link->areaNum;
    }
    AAS_UnlinkAreaLinks(links);
    return count;
}
