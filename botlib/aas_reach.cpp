// Reachabilities: the link heap of the computation, area predicates and
// measures, the walking and swimming links between adjacent areas, and the
// driver that spreads the computation over frames and stores its result.
#include <math.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// ---------------------------------------------------------------- link heap

#define AAS_MAX_REACHABILITYSIZE 65536

static aasReachState_t *AAS_ReachState(void)
{
    return &aasworld->reach;
}

#define reachHeap          (AAS_ReachState()->heap)
#define freeReach          (AAS_ReachState()->freeLinks)
#define reachLinksInUse    (AAS_ReachState()->linksInUse)
#define areaReachLinks     (AAS_ReachState()->areaLinks)
#define reach_lastProgress (AAS_ReachState()->lastProgress)
#define reach_areaBudget   (AAS_ReachState()->areaBudget)
#define reach_timeBudget   (AAS_ReachState()->timeBudget)

int *AAS_ReachabilityCounters(void)
{
    return AAS_ReachState()->counts;
}

static const char *const reach_counterNames[REACH_COUNTERS] = {
    "swim", "equal floor", "step",    "barrier",  "waterjump", "walkoffledge", "jump",    "ladder",
    "walk", "teleport",    "funcbob", "elevator", "grapple",   "rocketjump",   "jumppad",
};

void AAS_InitReachabilityHeap(void)
{
    BotMem_Free(reachHeap);
    reachHeap = (aasReachLink_t *)BotMem_AllocCleared(AAS_MAX_REACHABILITYSIZE * (int)sizeof(aasReachLink_t));
    for (int i = 0; i < AAS_MAX_REACHABILITYSIZE - 1; i++)
        reachHeap[i].next = &reachHeap[i + 1];
    reachHeap[AAS_MAX_REACHABILITYSIZE - 1].next = nullptr;
    freeReach = reachHeap;
    reachLinksInUse = 0;
}

void AAS_FreeReachabilityHeap(void)
{
    BotMem_Free(reachHeap);
    reachHeap = nullptr;
    freeReach = nullptr;
    reachLinksInUse = 0;
}

aasReachLink_t *AAS_AllocReachabilityLink(void)
{
    aasReachLink_t *link = freeReach;
    if (!link)
        return nullptr;
    if (!link->next)
        AAS_PrintFatal("AAS_MAX_REACHABILITYSIZE");
    freeReach = link->next;
    reachLinksInUse++;
    return link;
}

void AAS_FreeReachabilityLink(aasReachLink_t *link)
{
    memset(link, 0, sizeof(*link));
    link->next = freeReach;
    freeReach = link;
    reachLinksInUse--;
}

int AAS_ReachabilityLinksInUse(void)
{
    return reachLinksInUse;
}

int AAS_ReachabilityLinkExists(int area, int other)
{
    for (aasReachLink_t *l = areaReachLinks ? areaReachLinks[area] : nullptr; l; l = l->next) {
        if (l->areaNum == other)
            return 1;
    }
    return 0;
}

// A new link at the head of area's list, or null when the heap is spent.
static aasReachLink_t *AAS_NewLink(int area, int other, int faceNum, int edgeNum, const vector3_t start,
                                   const vector3_t end, int travelType, int travelTime)
{
    aasReachLink_t *l = AAS_AllocReachabilityLink();
    if (!l)
        return nullptr;
    l->areaNum = other;
    l->faceNum = faceNum;
    l->edgeNum = edgeNum;
    VectorCopy(start, l->start);
    VectorCopy(end, l->end);
    l->travelType = travelType;
    l->travelTime = (uint16_t)travelTime;
    l->next = areaReachLinks[area];
    areaReachLinks[area] = l;
    return l;
}

int AAS_AddReachabilityLink(int area, int other, int faceNum, int edgeNum, const vector3_t start,
                            const vector3_t end, int travelType, int travelTime)
{
    return AAS_NewLink(area, other, faceNum, edgeNum, start, end, travelType, travelTime) != nullptr;
}

// ---------------------------------------------------------------- lookups and predicates

int AAS_AreaReachability(int areaNum)
{
    if (areaNum < 0 || areaNum >= aasworld->numAreas) {
        AAS_PrintFatal("AAS_AreaReachability: areanum %d out of range", areaNum);
        return 0;
    }
    return aasworld->areaSettings[areaNum].numReachableAreas;
}

int AAS_AreaGrounded(int a)
{
    return aasworld->areaSettings[a].areaFlags & AREA_GROUNDED;
}
int AAS_AreaLadder(int a)
{
    return aasworld->areaSettings[a].areaFlags & AREA_LADDER;
}
int AAS_AreaSwim(int a)
{
    return (aasworld->areaSettings[a].areaFlags & AREA_LIQUID) ? 1 : 0;
}
int AAS_AreaLiquid(int a)
{
    return AAS_AreaSwim(a);
}
int AAS_AreaCrouchOnly(int a)
{
    return (aasworld->areaSettings[a].presenceType & PRESENCE_NORMAL) ? 0 : 1;
}
int AAS_AreaLava(int a)
{
    return aasworld->areaSettings[a].contents & AREACONTENTS_LAVA;
}
int AAS_AreaSlime(int a)
{
    return aasworld->areaSettings[a].contents & AREACONTENTS_SLIME;
}
int AAS_AreaTeleporter(int a)
{
    return aasworld->areaSettings[a].contents & AREACONTENTS_TELEPORTER;
}
int AAS_AreaNoEntry(int a)
{
    return aasworld->areaSettings[a].contents & AREACONTENTS_NOENTRY_A;
}
int AAS_AreaNoEntryAlt(int a)
{
    return aasworld->areaSettings[a].contents & AREACONTENTS_NOENTRY_B;
}

int AAS_AreaJumpPad(int areaNum)
{
    if (areaNum <= 0 || areaNum >= aasworld->numAreas)
        return 0;
    return aasworld->areaSettings[areaNum].contents & AREACONTENTS_JUMPPAD;
}

int AAS_BestReachableArea(const vector3_t origin, const vector3_t mins, const vector3_t maxs,
                          vector3_t goalOrigin)
{
    if (!aasworld->loaded) {
        botimport.Print(BOTPRINT_ERROR, "AAS_BestReachableArea: aas not loaded\n");
        return 0;
    }
    vector3_t start;
    VectorCopy(origin, start);
    int areaNum = AAS_PointAreaNum(start);
    for (int i = 0; i < 5 && !areaNum; i++) {
        for (int j = 0; j < 5 && !areaNum; j++) {
            for (int k = -1; k <= 1 && !areaNum; k++) {
                for (int l = -1; l <= 1 && !areaNum; l++) {
                    VectorSet(start, origin[0] + 4 * j * k, origin[1] + 4 * j * l, origin[2] + 4 * i);
                    areaNum = AAS_PointAreaNum(start);
                }
            }
        }
    }
    if (areaNum) {
        vector3_t end;
        VectorCopy(start, end);
        end[2] -= 50;
        start[2] += 0.25f;
        aasTrace_t trace = AAS_TraceBoundingBox(start, end, PRESENCE_CROUCH, -1);
        if (!trace.startSolid) {
            int area2 = AAS_PointAreaNum(trace.endPos);
            VectorCopy(trace.endPos, goalOrigin);
            if (area2)
                return area2;
        } else {
            VectorCopy(start, goalOrigin);
            return areaNum;
        }
    }
    VectorCopy(origin, goalOrigin);
    vector3_t absMins, absMaxs;
    VectorAdd(origin, mins, absMins);
    VectorAdd(origin, maxs, absMaxs);
    aasLink_t *links = AAS_LinkEntity(absMins, absMaxs, -1);
    areaNum = AAS_BestAreaInLinks(links);
    AAS_UnlinkAreaLinks(links);
    return areaNum;
}

// ---------------------------------------------------------------- measures

static const float *AAS_EdgeVertex(int edgeNum, int second)
{
    const aasEdge_t *e = &aasworld->edges[edgeNum < 0 ? -edgeNum : edgeNum];
    return aasworld->vertexes[e->v[(edgeNum < 0) ^ second]];
}

float AAS_FaceSurface(const aasFace_t *face)
{
    if (face->numEdges < 3)
        return 0;
    const float *f = AAS_EdgeVertex(aasworld->edgeIndex[face->firstEdge], 0);
    float total = 0;
    for (int i = 1; i < face->numEdges - 1; i++) {
        int e = aasworld->edgeIndex[face->firstEdge + i];
        vector3_t d1, d2, c;
        VectorSubtract(AAS_EdgeVertex(e, 0), f, d1);
        VectorSubtract(AAS_EdgeVertex(e, 1), f, d2);
        CrossProduct(d1, d2, c);
        total += 0.5f * VectorLength(c);
    }
    return total;
}

float AAS_AreaVolumeEstimate(int areaNum)
{
    aasWorld_t *w = aasworld;
    const aasArea_t *area = &w->areas[areaNum];
    if (area->numFaces <= 0)
        return 0;
    const aasFace_t *first = &w->faces[abs(w->faceIndex[area->firstFace])];
    if (first->numEdges <= 0)
        return 0;
    const float *corner = w->vertexes[w->edges[abs(w->edgeIndex[first->firstEdge])].v[0]];
    float volume = 0;
    for (int i = 0; i < area->numFaces; i++) {
        const aasFace_t *face = &w->faces[abs(w->faceIndex[area->firstFace + i])];
        const aasPlane_t *plane = &w->planes[face->planeNum];
        // A face's plane faces into its front area; turned towards this
        // area every term is the corner's height over the face, never
        // negative in a convex area, and the sum is the volume.
        float d = DotProduct(corner, plane->normal) - plane->dist;
        if (face->frontArea != areaNum)
            d = -d;
        volume += d * AAS_FaceSurface(face);
    }
    return volume * 0.33333334f;
}

float AAS_AreaGroundSurface(int areaNum)
{
    aasWorld_t *w = aasworld;
    const aasArea_t *area = &w->areas[areaNum];
    float total = 0;
    for (int i = 0; i < area->numFaces; i++) {
        const aasFace_t *face = &w->faces[abs(w->faceIndex[area->firstFace + i])];
        if (face->faceFlags & FACE_GROUND)
            total += AAS_FaceSurface(face);
    }
    return total;
}

void AAS_FaceCenterPoint(int faceNum, vector3_t center)
{
    aasWorld_t *w = aasworld;
    const aasFace_t *face = &w->faces[abs(faceNum)];
    VectorClear(center);
    for (int i = 0; i < face->numEdges; i++) {
        const aasEdge_t *e = &w->edges[abs(w->edgeIndex[face->firstEdge + i])];
        VectorAdd(center, w->vertexes[e->v[0]], center);
        VectorAdd(center, w->vertexes[e->v[1]], center);
    }
    if (face->numEdges > 0)
        VectorScale(center, 0.5f / face->numEdges, center);
}

float AAS_FallDeltaForHeight(float height)
{
    float t = sqrtf(fabsf(height) * 2 / aassettings.gravity);
    float v = t * aassettings.gravity;
    return v * v * 0.0001f;
}

int AAS_FallDamageHeight(void)
{
    float g = aassettings.gravity;
    float t = sqrtf(300000.0f) / g;
    return (int)(0.5f * g * t * t);
}

float AAS_JumpHeightForVelocity(float v)
{
    float t = v / aassettings.gravity;
    return 0.5f * aassettings.gravity * t * t;
}

float AAS_JumpReachForVelocity(float v)
{
    float g = aassettings.gravity;
    return aassettings.maxVelocity * (sqrtf(450 / (0.5f * g)) + v / g);
}

int AAS_JumpRiseFrames(void)
{
    return (int)(aassettings.jumpVelocity / (aassettings.gravity * 0.1f));
}

void AAS_MidPoint(const vector3_t a, const vector3_t b, vector3_t out)
{
    out[0] = (a[0] + b[0]) * 0.5f;
    out[1] = (a[1] + b[1]) * 0.5f;
    out[2] = (a[2] + b[2]) * 0.5f;
}

int AAS_PointBetweenPoints(const vector3_t p, const vector3_t a, const vector3_t b)
{
    vector3_t pa, pb;
    VectorSubtract(p, a, pa);
    VectorSubtract(p, b, pb);
    return DotProduct(pa, pb) <= 0;
}

// The projection of p onto the horizontal line through q along d, with its
// height put on plane.
static void AAS_ProjectOnLine(const float *p, const float *q, const float *d, const aasPlane_t *plane,
                              vector3_t out)
{
    if (d[0] == 0) {
        out[0] = q[0];
        out[1] = p[1];
    } else {
        float a = d[1] / d[0];
        float b = q[1] - a * q[0];
        float c = a * d[0] + b * d[1];
        out[0] = (p[0] * d[0] + p[1] * d[1] - c) / d[0];
        out[1] = a * out[0] + b;
    }
    out[2] = (plane->dist - plane->normal[0] * out[0] - plane->normal[1] * out[1]) / plane->normal[2];
}

float AAS_NearestEdgePoints(const vector3_t a1, const vector3_t a2, const vector3_t b1, const vector3_t b2,
                            const aasPlane_t *plane1, const aasPlane_t *plane2, vector3_t start1,
                            vector3_t end1, vector3_t start2, vector3_t end2, float best)
{
    vector3_t d1 = { a2[0] - a1[0], a2[1] - a1[1], 0 }, d2 = { b2[0] - b1[0], b2[1] - b1[1], 0 };
    vector3_t p[4];
    AAS_ProjectOnLine(a1, b1, d2, plane2, p[0]);
    AAS_ProjectOnLine(a2, b1, d2, plane2, p[1]);
    AAS_ProjectOnLine(b1, a1, d1, plane1, p[2]);
    AAS_ProjectOnLine(b2, a1, d1, plane1, p[3]);
    struct {
        const float *s, *e;
        int valid;
    } candidates[4] = {
        { a1, p[0], AAS_PointBetweenPoints(p[0], b1, b2) },
        { a2, p[1], AAS_PointBetweenPoints(p[1], b1, b2) },
        { p[2], b1, AAS_PointBetweenPoints(p[2], a1, a2) },
        { p[3], b2, AAS_PointBetweenPoints(p[3], a1, a2) },
    };
    int found = 0;
    for (int i = 0; i < 4; i++) {
        if (!candidates[i].valid)
            continue;
        found = 1;
        const float *s = candidates[i].s, *e = candidates[i].e;
        vector3_t v;
        VectorSubtract(s, e, v);
        float d = VectorLength(v);
        if (d > best - 0.5f && d < best + 0.5f) {
            // An equally close pair widens the range.
            float *ends[2][2] = { { start1, start2 }, { end1, end2 } };
            const float *pts[2] = { s, e };
            for (int k = 0; k < 2; k++) {
                vector3_t t;
                VectorSubtract(ends[k][0], pts[k], t);
                float r1 = VectorLength(t);
                VectorSubtract(ends[k][1], pts[k], t);
                float r2 = VectorLength(t);
                VectorSubtract(ends[k][0], ends[k][1], t);
                float len = VectorLength(t);
                if (r1 <= r2 && len < r2)
                    VectorCopy(pts[k], ends[k][0]);
                else if (r1 > r2 && len < r1)
                    VectorCopy(pts[k], ends[k][1]);
            }
        } else if (d < best) {
            best = d;
            VectorCopy(s, start1);
            VectorCopy(s, start2);
            VectorCopy(e, end1);
            VectorCopy(e, end2);
        }
    }
    if (!found) {
        const float *pairs[4][2] = { { a1, b1 }, { a1, b2 }, { a2, b1 }, { a2, b2 } };
        for (int i = 0; i < 4; i++) {
            vector3_t v;
            VectorSubtract(pairs[i][0], pairs[i][1], v);
            float d = VectorLength(v);
            if (d < best) {
                best = d;
                VectorCopy(pairs[i][0], start1);
                VectorCopy(pairs[i][0], start2);
                VectorCopy(pairs[i][1], end1);
                VectorCopy(pairs[i][1], end2);
            }
        }
    }
    return best;
}

int AAS_GapOrSolidAhead(const vector3_t start, const vector3_t end)
{
    vector3_t d = { end[0] - start[0], end[1] - start[1], 0 }, p;
    VectorNormalize(d);
    VectorAddScaled(end, 48, d, p);
    if (!AAS_PointAreaNum(p)) {
        p[2] += 16;
        if (!AAS_PointAreaNum(p))
            return 1;
    }
    VectorAddScaled(end, 64, d, p);
    int area = AAS_PointAreaNum(p);
    return area && !AAS_AreaSwim(area) && !AAS_AreaGrounded(area);
}

// ---------------------------------------------------------------- walking and swimming

static int AAS_AreasNear(int a1, int a2, int axes)
{
    const aasArea_t *x = &aasworld->areas[a1], *y = &aasworld->areas[a2];
    for (int k = 0; k < axes; k++) {
        if (x->mins[k] > y->maxs[k] + 10 || x->maxs[k] < y->mins[k] - 10)
            return 0;
    }
    return 1;
}

int AAS_Reachability_Swim(int area1, int area2)
{
    aasWorld_t *w = aasworld;
    if (!AAS_AreaSwim(area1) || !AAS_AreaSwim(area2))
        return 0;
    if (!(w->areaSettings[area2].presenceType & PRESENCE_NORMAL))
        return 0;
    if (!AAS_AreasNear(area1, area2, 3))
        return 0;
    const aasArea_t *a1 = &w->areas[area1], *a2 = &w->areas[area2];
    for (int i = 0; i < a1->numFaces; i++) {
        int f1 = w->faceIndex[a1->firstFace + i];
        for (int j = 0; j < a2->numFaces; j++) {
            int f2 = w->faceIndex[a2->firstFace + j];
            if (abs(f1) != abs(f2))
                continue;
            vector3_t center;
            AAS_FaceCenterPoint(f1, center);
            if (!(AAS_ContentsAtPoint(center) &
                  AAS_MASK_LIQUID))
                continue;
            const aasFace_t *face = &w->faces[abs(f1)];
            const aasPlane_t *plane = &w->planes[face->planeNum ^ (f1 < 0)];
            vector3_t end;
            VectorAddScaled(center, 2, plane->normal, end);
            int time = 1;
            if (AAS_AreaVolumeEstimate(area2) < 800)
                time += 200;
            if (!AAS_NewLink(area1, area2, abs(f1), 0, center, end, TRAVEL_SWIM, time))
                return 0;
            reach_counts[REACH_SWIM]++;
            return 1;
        }
    }
    return 0;
}

// The best crossing found so far from area 1 onto area 2's ground: over a
// floor edge the two share, or over one kind of edge of area 1 (its ground
// or, for a swimmer, its water surface) that area 2's ground runs along.
typedef struct {
    int found;
    float dist;
    float length;
    int edge;
    vector3_t start, end, normal;
} aasEdgeMatch_t;

// Keeps the lowest crossing; one within a unit of it wins when it is longer,
// so the bot aims at the widest opening of near-equal height.
static void AAS_KeepEdgeMatch(aasEdgeMatch_t *m, float height, float length, int edge, const vector3_t start,
                              const vector3_t end, const vector3_t normal)
{
    if (height < m->dist || (height < m->dist + 1 && length > m->length)) {
        m->dist = height;
        m->length = length;
        m->edge = edge;
        VectorCopy(start, m->start);
        VectorCopy(end, m->end);
        VectorCopy(normal, m->normal);
        m->found = 1;
    }
}

// The crossing of the floor edge e that area 1 shares with area 2's ground
// face face2, at the edge's middle: normal is the horizontal direction into
// area 2 (the edge as area 1 runs it, crossed with area 2's floor normal);
// the start lies a tenth of a unit off the edge, the end five units into
// area 2 and an eighth of a unit up, so that it sits above the floor rather
// than on its plane.
static void AAS_FloorEdgeCrossing(int e, const aasFace_t *face2, vector3_t normal, vector3_t start,
                                  vector3_t end, float *length)
{
    aasWorld_t *w = aasworld;
    const aasEdge_t *edge = &w->edges[abs(e)];
    int side = e < 0;
    const float *v0 = w->vertexes[edge->v[0]], *v1 = w->vertexes[edge->v[1]];
    vector3_t d, mid, dir;
    VectorSubtract(v1, v0, d);
    *length = VectorLength(d);
    VectorAdd(v0, v1, mid);
    VectorScale(mid, 0.5f, mid);
    VectorSubtract(w->vertexes[edge->v[side]], w->vertexes[edge->v[!side]], dir);
    CrossProduct(dir, w->planes[face2->planeNum].normal, normal);
    VectorNormalize(normal);
    VectorAddScaled(mid, 0.1f, normal, start);
    VectorAddScaled(mid, 5, normal, end);
    end[2] += 0.125f;
}

// Two grounded areas whose floors meet at an edge are walked between, across
// the shared edge the keeping rule above picks.
int AAS_Reachability_EqualFloor(int area1, int area2)
{
    aasWorld_t *w = aasworld;
    if (!AAS_AreaGrounded(area1) || !AAS_AreaGrounded(area2))
        return 0;
    if (!AAS_AreasNear(area1, area2, 2))
        return 0;
    const aasArea_t *a1 = &w->areas[area1], *a2 = &w->areas[area2];
    if (a2->mins[2] > a1->maxs[2])
        return 0;
    aasEdgeMatch_t best = { 0, 99999, 0, 0, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } };
    for (int i = 0; i < a1->numFaces; i++) {
        const aasFace_t *face1 = &w->faces[abs(w->faceIndex[a1->firstFace + i])];
        if (!(face1->faceFlags & FACE_GROUND))
            continue;
        for (int j = 0; j < a2->numFaces; j++) {
            const aasFace_t *face2 = &w->faces[abs(w->faceIndex[a2->firstFace + j])];
            if (!(face2->faceFlags & FACE_GROUND))
                continue;
            for (int k = 0; k < face1->numEdges; k++) {
                int e = w->edgeIndex[face1->firstEdge + k];
                for (int l = 0; l < face2->numEdges; l++) {
                    if (abs(e) != abs(w->edgeIndex[face2->firstEdge + l]))
                        continue;
                    vector3_t normal, start, end;
                    float length;
                    AAS_FloorEdgeCrossing(e, face2, normal, start, end, &length);
                    AAS_KeepEdgeMatch(&best, start[2], length, e, start, end, normal);
                }
            }
        }
    }
    if (!best.found)
        return 0;
    // Stooping into a crouch-only area from a standing one is slow.
    int time = 1;
    if (!AAS_AreaCrouchOnly(area1) && AAS_AreaCrouchOnly(area2))
        time += 300;
    if (!AAS_NewLink(area1, area2, 0, best.edge, best.start, best.end, TRAVEL_WALK, time))
        return 0;
    reach_counts[REACH_EQUALFLOOR]++;
    return 1;
}

// Puts an edge's two ends (p, q at positions tp, tq along a line) in the
// order of their positions.
static void AAS_OrderAlongLine(const float **p, const float **q, float *tp, float *tq)
{
    if (*tp > *tq) {
        const float *t = *p;
        *p = *q;
        *q = t;
        float x = *tp;
        *tp = *tq;
        *tq = x;
    }
}

// Where area 2's ground edge (c, dd) runs along area 1's edge (a, b) seen
// from above: gives the height to climb (negative to drop), the crossing's
// start on area 1 and end on area 2 and the overlap's length on area 2's
// edge, or 0 when the edges are not in one vertical plane or do not overlap.
static int AAS_EdgeOverlapCrossing(const float *a, const float *b, const float *c,
                                   const float *dd, const vector3_t normal, float dist,
                                   float *heightOut, vector3_t start, vector3_t end,
                                   float *lengthOut)
{
    const vector3_t up = { 0, 0, 1 };
    if (fabsf(DotProduct(normal, c) - dist) > 0.1f || fabsf(DotProduct(normal, dd) - dist) > 0.1f)
        return 0;
    // Positions along the shared line, so both edges can be ordered and
    // clipped to the stretch they have in common.
    vector3_t dir;
    CrossProduct(up, normal, dir);
    float s = 1.0f / DotProduct(dir, dir);
    const float *pa = a, *pb = b, *pc = c, *pd = dd;
    float ta = s * DotProduct(dir, pa), tb = s * DotProduct(dir, pb);
    float tc = s * DotProduct(dir, pc), td = s * DotProduct(dir, pd);
    AAS_OrderAlongLine(&pa, &pb, &ta, &tb);
    AAS_OrderAlongLine(&pc, &pd, &tc, &td);
    if (!(tb > tc && td > ta))
        return 0;
    // The height at each end of the overlap; where one edge starts inside
    // the other, the other's height is interpolated there, since sloped
    // edges climb by different amounts along their length.
    vector3_t p1s, p2s, p1e, p2e;
    float startHeight, endHeight;
    if (tc > ta - 0.5f && td < tb + 0.5f && ta > tc - 0.5f && tb < td + 0.5f) {
        VectorCopy(pa, p1s);
        VectorCopy(pc, p2s);
        VectorCopy(pb, p1e);
        VectorCopy(pd, p2e);
        startHeight = pc[2] - pa[2];
        endHeight = pd[2] - pb[2];
    } else {
        if (fabsf(ta - tc) < 0.1f) {
            VectorCopy(pa, p1s);
            VectorCopy(pc, p2s);
            startHeight = pc[2] - pa[2];
        } else if (tc > ta) {
            VectorSet(p1s, pc[0], pc[1], pa[2] + (tc - ta) * (pb[2] - pa[2]) / (tb - ta));
            VectorCopy(pc, p2s);
            startHeight = pc[2] - p1s[2];
        } else {
            VectorCopy(pa, p1s);
            VectorSet(p2s, pa[0], pa[1], pc[2] + (ta - tc) * (pd[2] - pc[2]) / (td - tc));
            startHeight = p2s[2] - pa[2];
        }
        if (fabsf(tb - td) < 0.1f) {
            VectorCopy(pb, p1e);
            VectorCopy(pd, p2e);
            endHeight = pd[2] - pb[2];
        } else if (td > tb) {
            VectorCopy(pb, p1e);
            VectorSet(p2e, pb[0], pb[1], pc[2] + (tb - tc) * (pd[2] - pc[2]) / (td - tc));
            endHeight = p2e[2] - pb[2];
        } else {
            VectorSet(p1e, pd[0], pd[1], pa[2] + (td - ta) * (pb[2] - pa[2]) / (tb - ta));
            VectorCopy(pd, p2e);
            endHeight = pd[2] - p1e[2];
        }
    }
    // A level overlap is crossed at its middle; a sloped one at its lower
    // end, the easier climb.
    if (fabsf(startHeight - endHeight) < 1) {
        *heightOut = startHeight;
        VectorAdd(p1s, p1e, start);
        VectorScale(start, 0.5f, start);
        VectorAdd(p2s, p2e, end);
        VectorScale(end, 0.5f, end);
    } else if (startHeight < endHeight) {
        *heightOut = startHeight;
        VectorCopy(p1s, start);
        VectorCopy(p2s, end);
    } else {
        *heightOut = endHeight;
        VectorCopy(p1e, start);
        VectorCopy(p2e, end);
    }
    vector3_t span;
    VectorSubtract(p2e, p2s, span);
    *lengthOut = VectorLength(span);
    return 1;
}

// Finds the best crossings from area 1's ground edges and, when area 1 is
// water, from the edges of its upward-facing faces (the water surface) onto
// area 2's ground edges.
static void AAS_FindStepCrossings(int area1, int area2, aasEdgeMatch_t *ground, aasEdgeMatch_t *water)
{
    aasWorld_t *w = aasworld;
    int area1swim = AAS_AreaSwim(area1);
    const vector3_t up = { 0, 0, 1 };
    const aasArea_t *a1 = &w->areas[area1], *a2 = &w->areas[area2];

    for (int i = 0; i < a1->numFaces; i++) {
        int f1num = w->faceIndex[a1->firstFace + i];
        int faceside = f1num < 0;
        const aasFace_t *face1 = &w->faces[abs(f1num)];
        int groundFace = face1->faceFlags & FACE_GROUND;
        if (!groundFace) {
            if (!area1swim)
                continue;
            const aasPlane_t *plane = &w->planes[face1->planeNum ^ (!faceside)];
            if (DotProduct(plane->normal, up) < 0.7f)
                continue;
        }
        for (int k = 0; k < face1->numEdges; k++) {
            int e = w->edgeIndex[face1->firstEdge + k];
            int side = e < 0;
            // A water face's edges are oriented by the side area 1 holds of
            // it, so that a is always the edge's start seen from area 1.
            if (!groundFace)
                side = side == faceside;
            const aasEdge_t *edge1 = &w->edges[abs(e)];
            const float *a = w->vertexes[edge1->v[!side]];
            const float *b = w->vertexes[edge1->v[side]];
            // The horizontal normal of the edge's vertical plane points into
            // area 2; area 2's edges must lie in that plane.
            vector3_t d, normal;
            VectorSubtract(b, a, d);
            CrossProduct(d, up, normal);
            VectorNormalize(normal);
            float dist = DotProduct(normal, a);
            for (int j = 0; j < a2->numFaces; j++) {
                const aasFace_t *face2 = &w->faces[abs(w->faceIndex[a2->firstFace + j])];
                if (!(face2->faceFlags & FACE_GROUND))
                    continue;
                for (int l = 0; l < face2->numEdges; l++) {
                    const aasEdge_t *edge2 = &w->edges[abs(w->edgeIndex[face2->firstEdge + l])];
                    float height, length;
                    vector3_t start, end;
                    if (!AAS_EdgeOverlapCrossing(a, b, w->vertexes[edge2->v[0]], w->vertexes[edge2->v[1]],
                                                 normal, dist, &height, start, end, &length))
                        continue;
                    AAS_KeepEdgeMatch(groundFace ? ground : water, height, length, abs(e), start, end,
                                      normal);
                }
            }
        }
    }
}

// What landing after a fall of this height adds to a travel time.
static int AAS_FallPenalty(float height)
{
    float delta = AAS_FallDeltaForHeight(height);
    return (delta > 25 ? 400 : 0) + (delta > 40 ? 900 : 0);
}

// The time of a fall off a ledge: a fall into water or onto a jump pad hurts
// nobody; elsewhere the damage the landing deals makes the route dearer.
static int AAS_LedgeTravelTime(int areaNum, float drop)
{
    int time = (int)(fabsf(drop) * 50 / aassettings.gravity) + 300;
    if (!AAS_AreaSwim(areaNum) && !AAS_AreaJumpPad(areaNum))
        time += AAS_FallPenalty(drop);
    return time;
}

// Walking off a ledge down into area 2: the spot just past the edge must be
// free for a standing bot and belong to area 2, or the drop leads elsewhere.
static int AAS_WalkOffLedgeCrossing(int area1, int area2, const aasEdgeMatch_t *ground)
{
    vector3_t endp, from, to;
    VectorAddScaled(ground->end, 2, ground->normal, endp);
    VectorSet(from, endp[0], endp[1], ground->start[2]);
    VectorCopy(endp, to);
    to[2] += 4;
    aasTrace_t trace = AAS_TraceBoundingBox(from, to, PRESENCE_NORMAL, -1);
    if (trace.startSolid || trace.fraction < 1)
        return 0;
    vector3_t above;
    VectorCopy(trace.endPos, above);
    above[2] += 1;
    if (AAS_PointAreaNum(above) != area2)
        return 0;
    int time = AAS_LedgeTravelTime(area2, ground->dist);
    if (!AAS_NewLink(area1, area2, 0, ground->edge, ground->start, endp, TRAVEL_WALKOFFLEDGE, time))
        return 0;
    reach_counts[REACH_WALKOFFLEDGE]++;
    return 1;
}

int AAS_Reachability_StepBarrierWaterJumpLedge(int area1, int area2)
{
    aasWorld_t *w = aasworld;
    if (!(AAS_AreaGrounded(area1) || AAS_AreaSwim(area1)) ||
        !(AAS_AreaGrounded(area2) || AAS_AreaSwim(area2)))
        return 0;
    if (!AAS_AreasNear(area1, area2, 2))
        return 0;
    aasEdgeMatch_t ground = { 0, 99999, 0, 0, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } };
    aasEdgeMatch_t water = ground;
    AAS_FindStepCrossings(area1, area2, &ground, &water);

    // The kinds are tried from the cheapest move up; the first that fits
    // makes the one link. Starts sit just inside area 1 and ends inside
    // area 2 so that the points fall in the areas they name.
    const aasPhysicsSettings_t *ps = &aassettings;
    vector3_t start, end;
    if (ground.found && ground.dist >= 0 && ground.dist < ps->maxStepHeight) {
        int time = 0;
        if (!AAS_AreaCrouchOnly(area1) && AAS_AreaCrouchOnly(area2))
            time += 300;
        VectorAddScaled(ground.start, 0.1f, ground.normal, start);
        VectorAddScaled(ground.end, 5, ground.normal, end);
        if (!AAS_NewLink(area1, area2, 0, ground.edge, start, end, TRAVEL_WALK, time))
            return 0;
        reach_counts[REACH_STEP]++;
        return 1;
    }
    if (water.found) {
        // A water jump needs water under the bot where it pushes off, deep
        // enough to lift it by a water jump's height.
        vector3_t test;
        VectorAddScaled(water.end, -2, water.normal, test);
        test[2] -= ps->maxWaterJump;
        int testArea = AAS_PointAreaNum(test);
        if (testArea && AAS_AreaSwim(testArea) && water.dist < ps->maxWaterJump + 24 &&
            (w->areaSettings[area1].presenceType & PRESENCE_NORMAL) &&
            (w->areaSettings[area2].presenceType & PRESENCE_NORMAL)) {
            VectorAddScaled(water.end, 15, water.normal, end);
            if (!AAS_NewLink(area1, area2, 0, water.edge, water.start, end, TRAVEL_WATERJUMP, 700))
                return 0;
            reach_counts[REACH_WATERJUMP]++;
            return 1;
        }
    }
    // A barrier jump is not taken where a water jump nearly as low was
    // refused above, nor where the bot cannot stand up to jump.
    if (ground.found && ground.dist > 0 && ground.dist < ps->maxBarrier &&
        (!water.found || ground.dist - water.dist < 16) && !AAS_AreaCrouchOnly(area1) &&
        !AAS_AreaCrouchOnly(area2)) {
        VectorAddScaled(ground.start, 0.1f, ground.normal, start);
        VectorAddScaled(ground.end, 5, ground.normal, end);
        if (!AAS_NewLink(area1, area2, 0, ground.edge, start, end, TRAVEL_BARRIERJUMP, 900))
            return 0;
        reach_counts[REACH_BARRIER]++;
        return 1;
    }
    // Down by less than a step: walked, with the end far enough in that the
    // bot is past the edge before it turns.
    if (ground.found && ground.dist > -ps->maxStepHeight && ground.dist < 0) {
        VectorAddScaled(ground.start, 0.1f, ground.normal, start);
        VectorAddScaled(ground.end, 15, ground.normal, end);
        if (!AAS_NewLink(area1, area2, 0, ground.edge, start, end, TRAVEL_WALK, 1))
            return 0;
        reach_counts[REACH_WALK]++;
        return 1;
    }
    if (ground.found && ground.dist <= -ps->maxStepHeight)
        return AAS_WalkOffLedgeCrossing(area1, area2, &ground);
    return 0;
}

// ---------------------------------------------------------------- ladders and ledges

static int AAS_PlaneVertical(const aasPlane_t *plane)
{
    return fabsf(plane->normal[2]) < 0.1f;
}

// The largest pair of ladder faces, one of each area, that share an edge:
// where the two areas' ladders meet. Gives their signed face numbers and
// the edge as area 1's face uses it, or 0 when the ladders do not meet.
static int AAS_LadderFacePair(int area1, int area2, int *n1, int *n2, int *sharedEdge)
{
    aasWorld_t *w = aasworld;
    const aasArea_t *a1 = &w->areas[area1], *a2 = &w->areas[area2];
    float best1 = -9999, best2 = -9999;
    int found = 0;
    for (int i = 0; i < a1->numFaces; i++) {
        int f1num = w->faceIndex[a1->firstFace + i];
        const aasFace_t *f1 = &w->faces[abs(f1num)];
        if (!(f1->faceFlags & FACE_LADDER))
            continue;
        for (int j = 0; j < a2->numFaces; j++) {
            int f2num = w->faceIndex[a2->firstFace + j];
            const aasFace_t *f2 = &w->faces[abs(f2num)];
            if (!(f2->faceFlags & FACE_LADDER))
                continue;
            int edge = 0;
            for (int k = 0; k < f1->numEdges && !edge; k++) {
                int e1 = w->edgeIndex[f1->firstEdge + k];
                for (int l = 0; l < f2->numEdges; l++) {
                    if (abs(e1) == abs(w->edgeIndex[f2->firstEdge + l])) {
                        edge = e1;
                        break;
                    }
                }
            }
            if (!edge)
                continue;
            float s1 = AAS_FaceSurface(f1), s2 = AAS_FaceSurface(f2);
            if (s1 > best1 && s2 > best2) {
                best1 = s1;
                best2 = s2;
                *n1 = f1num;
                *n2 = f2num;
                *sharedEdge = edge;
                found = 1;
            }
        }
    }
    return found;
}

// The bottom of a ladder: the floor found by dropping from just off the
// lowest edge of area 1's ladder face n1 is climbed onto from there and
// jumped back from, unless that floor is itself a ladder or already linked,
// or the ladder is taller than a jump could reach back.
static int AAS_LadderBottomLinks(int area1, int n1, float height)
{
    aasWorld_t *w = aasworld;
    const aasFace_t *face1 = &w->faces[abs(n1)];
    vector3_t start, end;
    float lowest = 99999;
    int lowEdge = 0;
    vector3_t mid = { 0, 0, 0 };
    for (int k = 0; k < face1->numEdges; k++) {
        int e = w->edgeIndex[face1->firstEdge + k];
        const aasEdge_t *ed = &w->edges[abs(e)];
        vector3_t m;
        VectorAdd(w->vertexes[ed->v[0]], w->vertexes[ed->v[1]], m);
        VectorScale(m, 0.5f, m);
        if (m[2] < lowest) {
            lowest = m[2];
            lowEdge = abs(e);
            VectorCopy(m, mid);
        }
    }
    const float *n = w->planes[face1->planeNum].normal;
    VectorAddScaled(mid, 5, n, start);
    start[2] += 5;
    VectorCopy(start, end);
    end[2] -= 100;
    aasTrace_t trace = AAS_TraceBoundingBox(start, end, PRESENCE_NORMAL, -1);
    vector3_t landing;
    VectorCopy(trace.endPos, landing);
    landing[2] += 1;
    int areaNum = AAS_PointAreaNum(landing);
    if (!areaNum || areaNum == area1)
        return 0;
    const aasArea_t *below = &w->areas[areaNum];
    for (int i = 0; i < below->numFaces; i++) {
        const aasFace_t *f = &w->faces[abs(w->faceIndex[below->firstFace + i])];
        if ((f->faceFlags & FACE_LADDER) && AAS_PlaneVertical(&w->planes[f->planeNum]))
            return 0;
    }
    if (AAS_ReachabilityLinkExists(area1, areaNum) || AAS_ReachabilityLinkExists(areaNum, area1))
        return 0;
    if (start[2] - landing[2] >= height)
        return 0;
    if (!AAS_NewLink(area1, areaNum, n1, lowEdge, mid, landing, TRAVEL_LADDER, 10))
        return 0;
    reach_counts[REACH_LADDER]++;
    VectorAddScaled(mid, -5, n, end);
    end[2] += 10;
    if (!AAS_NewLink(areaNum, area1, n1, lowEdge, landing, end, TRAVEL_JUMP, 10))
        return 0;
    reach_counts[REACH_JUMP]++;
    return 1;
}

int AAS_Reachability_Ladder(int area1, int area2)
{
    aasWorld_t *w = aasworld;
    if (!AAS_AreaLadder(area1) || !AAS_AreaLadder(area2))
        return 0;
    float height = AAS_JumpHeightForVelocity(aassettings.jumpVelocity);
    int n1 = 0, n2 = 0, sharedEdge = 0;
    if (!AAS_LadderFacePair(area1, area2, &n1, &n2, &sharedEdge))
        return 0;
    const aasFace_t *face1 = &w->faces[abs(n1)], *face2 = &w->faces[abs(n2)];
    int side = sharedEdge < 0;
    const aasEdge_t *edge = &w->edges[abs(sharedEdge)];
    const float *a = w->vertexes[edge->v[side]], *b = w->vertexes[edge->v[!side]];
    vector3_t p1, p2, ev, dir;
    VectorAdd(a, b, p1);
    VectorScale(p1, 0.5f, p1);
    VectorCopy(p1, p2);
    VectorSubtract(b, a, ev);
    const aasPlane_t *plane1 = &w->planes[face1->planeNum ^ (n1 < 0)];
    const aasPlane_t *plane2 = &w->planes[face2->planeNum ^ (n2 < 0)];
    // The link's ends sit 32 units either side of the shared edge along the
    // ladder, so a climber is well inside each area at its ends.
    CrossProduct(plane1->normal, ev, dir);
    VectorNormalize(dir);
    VectorAddScaled(p1, -32, dir, p1);
    VectorAddScaled(p2, 32, dir, p2);
    if (!AAS_PlaneVertical(plane1))
        return 0;

    // One ladder split across two areas along a level edge: climbed both
    // ways, the ends pulled 3 units off the wall.
    vector3_t end;
    if (AAS_PlaneVertical(plane2) && DotProduct(plane1->normal, plane2->normal) > 0.7f &&
        fabsf(ev[2]) < 0.7f) {
        VectorAddScaled(p2, -3, plane1->normal, end);
        if (!AAS_NewLink(area1, area2, n1, abs(sharedEdge), p1, end, TRAVEL_LADDER, 10))
            return 0;
        reach_counts[REACH_LADDER]++;
        VectorAddScaled(p1, -3, plane1->normal, end);
        if (!AAS_NewLink(area2, area1, n2, abs(sharedEdge), p2, end, TRAVEL_LADDER, 10))
            return 0;
        reach_counts[REACH_LADDER]++;
        return 1;
    }
    if (face2->faceFlags & FACE_GROUND) {
        // The top of the ladder.
        VectorAddScaled(p2, -15, plane1->normal, end);
        end[2] += 16;
        if (!AAS_NewLink(area1, area2, n1, abs(sharedEdge), p1, end, TRAVEL_LADDER, 10))
            return 0;
        reach_counts[REACH_LADDER]++;
        if (!AAS_NewLink(area2, area1, n2, abs(sharedEdge), p2, p1, TRAVEL_WALKOFFLEDGE, 10))
            return 0;
        reach_counts[REACH_WALKOFFLEDGE]++;
        return 1;
    }
    return AAS_LadderBottomLinks(area1, n1, height);
}


// Gives up (1) when ground the bot could stand on lies within a barrier's
// height below p, unless that ground is one of the avoided contents.
static int AAS_JumpLandsShort(const vector3_t p, int avoided)
{
    vector3_t down;
    VectorCopy(p, down);
    down[2] -= 100;
    aasTrace_t trace = AAS_TraceBoundingBox(p, down, PRESENCE_NORMAL, -1);
    if (trace.startSolid)
        return 1;
    if (trace.fraction < 1) {
        const aasPlane_t *plane = AAS_PlaneByNumber(trace.planeNum);
        if (plane && plane->normal[2] >= 0.7f && !(AAS_ContentsAtPoint(trace.endPos) & avoided) &&
            p[2] - trace.endPos[2] <= aassettings.maxBarrier)
            return 1;
    }
    return 0;
}

// The closest approach of area 1's ground edges to area 2's: its distance
// (999999 when either has none) and the edges' nearest points.
static float AAS_NearestGroundEdges(int area1, int area2, vector3_t start1, vector3_t end1, vector3_t start2,
                                    vector3_t end2)
{
    aasWorld_t *w = aasworld;
    const aasArea_t *a1 = &w->areas[area1], *a2 = &w->areas[area2];
    float best = 999999;
    for (int i = 0; i < a1->numFaces; i++) {
        const aasFace_t *f1 = &w->faces[abs(w->faceIndex[a1->firstFace + i])];
        if (!(f1->faceFlags & FACE_GROUND))
            continue;
        for (int j = 0; j < a2->numFaces; j++) {
            const aasFace_t *f2 = &w->faces[abs(w->faceIndex[a2->firstFace + j])];
            if (!(f2->faceFlags & FACE_GROUND))
                continue;
            for (int k = 0; k < f1->numEdges; k++) {
                const aasEdge_t *e1 = &w->edges[abs(w->edgeIndex[f1->firstEdge + k])];
                for (int l = 0; l < f2->numEdges; l++) {
                    const aasEdge_t *e2 = &w->edges[abs(w->edgeIndex[f2->firstEdge + l])];
                    best = AAS_NearestEdgePoints(w->vertexes[e1->v[0]], w->vertexes[e1->v[1]],
                                                 w->vertexes[e2->v[0]], w->vertexes[e2->v[1]],
                                                 &w->planes[f1->planeNum], &w->planes[f2->planeNum], start1,
                                                 end1, start2, end2, best);
                }
            }
        }
    }
    return best;
}

// The jump solver ignores walls and ceilings: the predicted flight from
// start along d (at speed, jumping for TRAVEL_JUMP) must land, not fall for
// three seconds nor into lava, and end in area 2.
static int AAS_JumpFlightLands(int area2, const vector3_t start, const vector3_t d, float speed, int travelType)
{
    vector3_t h = { d[0], d[1], 0 }, velocity, cmdMove = { 0, 0, 0 };
    VectorNormalize(h);
    VectorScale(h, speed, velocity);
    if (travelType == TRAVEL_JUMP)
        cmdMove[2] = aassettings.jumpVelocity;
    aasPrediction_t move;
    PredictMovement(&move, -1, start, PRESENCE_NORMAL, 1, velocity, cmdMove, 3, 30, 0.1f,
                    SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE, 0, 0);
    if (move.frames >= 30 || (move.stopEvent & SE_ENTERLAVA))
        return 0;
    int landed = 0;
    for (int offset = 0; offset <= 32 && !landed; offset += 8) {
        vector3_t test;
        VectorAddScaled(move.endPos, (float)-offset, h, test);
        test[2] += 0.125f;
        landed = AAS_PointAreaNum(test) == area2;
    }
    return landed;
}

int AAS_Reachability_Jump(int area1, int area2)
{
    aasWorld_t *w = aasworld;
    if (!AAS_AreaGrounded(area1) || !AAS_AreaGrounded(area2))
        return 0;
    if (AAS_AreaCrouchOnly(area1) || AAS_AreaCrouchOnly(area2))
        return 0;
    // Twice a jump's reach bounds the gaps worth measuring; nothing higher
    // than a jump's rise can be landed on.
    float reach = 2 * AAS_JumpReachForVelocity(aassettings.jumpVelocity);
    float height = AAS_JumpHeightForVelocity(aassettings.jumpVelocity);
    const aasArea_t *a1 = &w->areas[area1], *a2 = &w->areas[area2];
    for (int k = 0; k < 2; k++) {
        if (a1->mins[k] > a2->maxs[k] + reach || a1->maxs[k] < a2->mins[k] - reach)
            return 0;
    }
    if (a2->mins[2] > a1->maxs[2] + height)
        return 0;

    vector3_t start1 = { 0, 0, 0 }, start2 = { 0, 0, 0 }, end1 = { 0, 0, 0 }, end2 = { 0, 0, 0 };
    float best = AAS_NearestGroundEdges(area1, area2, start1, end1, start2, end2);
    vector3_t beststart, bestend;
    AAS_MidPoint(start1, start2, beststart);
    AAS_MidPoint(end1, end2, bestend);
    if (!(best > 4 && best < reach))
        return 0;

    // The cheapest move that spans the gap: walking off when falling alone
    // gets there (with speed to spare), a short level gap run across, else
    // a jump, which needs some run-up distance to aim.
    float speed;
    int travelType;
    vector3_t d;
    VectorSubtract(bestend, beststart, d);
    float hd = sqrtf(d[0] * d[0] + d[1] * d[1]);
    if (AAS_JumpHorizontalSpeed(0, beststart, bestend, &speed)) {
        speed *= 1.2f;
        travelType = TRAVEL_WALKOFFLEDGE;
    } else if (best <= 48 && fabsf(beststart[2] - bestend[2]) < 8) {
        speed = 400;
        travelType = TRAVEL_WALKOFFLEDGE;
    } else if (AAS_JumpHorizontalSpeed(aassettings.jumpVelocity, beststart, bestend, &speed)) {
        travelType = TRAVEL_JUMP;
        if (hd < 10)
            return 0;
    } else {
        return 0;
    }

    // Ground within a barrier's height under either end of the gap: the
    // bot could walk there instead.
    vector3_t dir, p;
    VectorCopy(d, dir);
    VectorNormalize(dir);
    VectorAdd(beststart, dir, p);
    if (AAS_JumpLandsShort(p, CONTENTS_LAVA))
        return 0;
    VectorSubtract(bestend, dir, p);
    if (AAS_JumpLandsShort(p, CONTENTS_LAVA | CONTENTS_SLIME))
        return 0;

    if (!AAS_JumpFlightLands(area2, beststart, d, speed, travelType))
        return 0;

    // A steep drop costs as a fall; otherwise the time grows with the
    // distance covered at walking speed.
    float rise = bestend[2] - beststart[2];
    int time;
    if (travelType == TRAVEL_WALKOFFLEDGE && hd < rise)
        time = (int)(300 + rise * 50 / aassettings.gravity);
    else
        time = (int)(500 + VectorLength(d) * 240 / aassettings.maxWalkVelocity);
    if (!AAS_AreaJumpPad(area2))
        time += AAS_FallPenalty(beststart[2] - bestend[2]);
    if (!AAS_NewLink(area1, area2, 0, 0, beststart, bestend, travelType, time))
        return 0;
    reach_counts[travelType == TRAVEL_JUMP ? REACH_JUMP : REACH_WALKOFFLEDGE]++;
    return 1;
}

// Whether face f uses edge e, either way round.
static int AAS_FaceHasEdge(const aasFace_t *f, int e)
{
    for (int q = 0; q < f->numEdges; q++) {
        if (abs(aasworld->edgeIndex[f->firstEdge + q]) == abs(e))
            return 1;
    }
    return 0;
}

// Whether the ground edge e of areaNum, at the foot of its wall face wnum,
// can be a ledge. Where the area behind the wall is grounded and its first
// other face on the edge is solid floor, the two floors meet at the edge and
// nothing drops there (the area pair tests link such floors); a grounded
// area with no other face on the edge is taken as no drop either.
static int AAS_EdgeMayBeLedge(int areaNum, int wnum, int e)
{
    aasWorld_t *w = aasworld;
    const aasFace_t *wall = &w->faces[wnum];
    int other = wall->frontArea != areaNum ? wall->frontArea : wall->backArea;
    if (!other || !AAS_AreaGrounded(other))
        return 1;
    const aasArea_t *oa = &w->areas[other];
    for (int m = 0; m < oa->numFaces; m++) {
        int fnum = abs(w->faceIndex[oa->firstFace + m]);
        if (fnum == wnum)
            continue;
        const aasFace_t *f = &w->faces[fnum];
        if (!AAS_FaceHasEdge(f, e))
            continue;
        return (f->faceFlags & (FACE_SOLID | FACE_GROUND)) != (FACE_SOLID | FACE_GROUND);
    }
    return 0;
}

// The drop off ground face g's edge e: a crouching box, the smaller of a
// bot's two, falls from 8 units past the edge's middle; wherever it lands is the
// ledge's other side, linked unless it is lava, neither ground nor water, or
// already reached another way. 0 only when the link heap is spent.
static int AAS_LedgeDropLink(int areaNum, const aasFace_t *g, int e)
{
    aasWorld_t *w = aasworld;
    int side = e < 0;
    const aasEdge_t *edge = &w->edges[abs(e)];
    const float *a = w->vertexes[edge->v[side]], *b = w->vertexes[edge->v[!side]];
    vector3_t ba, dir, mid, down;
    VectorSubtract(b, a, ba);
    CrossProduct(w->planes[g->planeNum].normal, ba, dir);
    VectorNormalize(dir);
    VectorAdd(a, b, mid);
    VectorScale(mid, 0.5f, mid);
    VectorAddScaled(mid, 8, dir, mid);
    VectorCopy(mid, down);
    down[2] -= 1000;
    aasTrace_t trace = AAS_TraceBoundingBox(mid, down, PRESENCE_CROUCH, -1);
    if (trace.startSolid)
        return 1;
    int reached = AAS_PointAreaNum(trace.endPos);
    if (!reached || reached == areaNum || AAS_ReachabilityLinkExists(areaNum, reached) ||
        !(AAS_AreaGrounded(reached) || AAS_AreaSwim(reached)) || AAS_AreaLava(reached))
        return 1;
    if (!AAS_NewLink(areaNum, reached, 0, e, mid, trace.endPos, TRAVEL_WALKOFFLEDGE,
                     AAS_LedgeTravelTime(reached, mid[2] - trace.endPos[2])))
        return 0;
    reach_counts[REACH_WALKOFFLEDGE]++;
    return 1;
}

// Drops off the ground edges of an area onto whatever lies below them: the
// pair tests look for a drop only towards the area they are given. A ledge
// is a ground edge at the foot of one of the area's walls; each area below
// gets one link, the first, since the drop skips an area already linked.
void AAS_Reachability_AreaLedges(int areaNum)
{
    aasWorld_t *w = aasworld;
    if (!AAS_AreaGrounded(areaNum) || AAS_AreaSwim(areaNum))
        return;
    const aasArea_t *area = &w->areas[areaNum];
    for (int i = 0; i < area->numFaces; i++) {
        const aasFace_t *g = &w->faces[abs(w->faceIndex[area->firstFace + i])];
        if (!(g->faceFlags & FACE_GROUND))
            continue;
        for (int k = 0; k < g->numEdges; k++) {
            int e = w->edgeIndex[g->firstEdge + k];
            for (int j = 0; j < area->numFaces; j++) {
                int wnum = abs(w->faceIndex[area->firstFace + j]);
                const aasFace_t *wall = &w->faces[wnum];
                if (wall->faceFlags & FACE_GROUND)
                    continue;
                if (!AAS_FaceHasEdge(wall, e) || !AAS_EdgeMayBeLedge(areaNum, wnum, e))
                    continue;
                if (!AAS_LedgeDropLink(areaNum, g, e))
                    return;
            }
        }
    }
}

// ---------------------------------------------------------------- the driver

void AAS_StartReachability(void)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded)
        return;
    if (w->reachabilitySize && !(int)BotLibVar_Number("forcereachability")) {
        w->reachabilityProgress = w->numAreas + 2;
        return;
    }
    w->saveFile = 1;
    w->reachabilityProgress = 1;
    AAS_InitReachabilityHeap();
    BotMem_Free(areaReachLinks);
    areaReachLinks = (aasReachLink_t **)BotMem_AllocCleared((w->numAreas > 0 ? w->numAreas : 1) *
                                                            (int)sizeof(aasReachLink_t *));
    memset(reach_counts, 0, REACH_COUNTERS * sizeof(int));
    AAS_MarkWeaponJumpAreas();
}

// Drops a computation still running in the current world.
void AAS_StopReachability(void)
{
    AAS_FreeReachabilityHeap();
    BotMem_Free(areaReachLinks);
    areaReachLinks = nullptr;
}

// The links of every area, newest first, as the world's reachability lump.
void AAS_StoreReachabilityLinks(void)
{
    aasWorld_t *w = aasworld;
    BotMem_Free(w->reachability);
    // Reachability 0 is never used: a zero number means "none".
    w->reachability =
        (aasReachability_t *)BotMem_AllocCleared((reachLinksInUse + 10) * (int)sizeof(aasReachability_t));
    w->reachabilitySize = 1;
    for (int a = 0; a < w->numAreas; a++) {
        aasAreaSettings_t *s = &w->areaSettings[a];
        s->firstReachableArea = w->reachabilitySize;
        s->numReachableAreas = 0;
        for (aasReachLink_t *l = areaReachLinks[a]; l; l = l->next) {
            if (s->numReachableAreas >= AAS_MAX_AREA_REACHABILITIES) {
                AAS_PrintFatal("area %d has more than %d reachabilities; the rest are dropped\n", a,
                               AAS_MAX_AREA_REACHABILITIES);
                break;
            }
            aasReachability_t *r = &w->reachability[s->firstReachableArea + s->numReachableAreas];
            r->areaNum = l->areaNum;
            r->faceNum = l->faceNum;
            r->edgeNum = l->edgeNum;
            VectorCopy(l->start, r->start);
            VectorCopy(l->end, r->end);
            r->travelType = l->travelType;
            r->travelTime = l->travelTime;
            s->numReachableAreas++;
        }
        w->reachabilitySize += s->numReachableAreas;
    }
}

// The links from area i to every other area but those already linked from
// it. The kinds of move are tried from the cheapest to the dearest and a
// pair keeps the first link found, so a bot never jumps where it could
// walk. An area that holds a teleporter or pad (special) is tested only
// against others of its kind.
static void AAS_AreaPairLinks(int i, int special)
{
    aasWorld_t *w = aasworld;
    for (int j = 1; j < w->numAreas; j++) {
        if (i == j)
            continue;
        if (special && !(w->areaSettings[j].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD)))
            continue;
        if (AAS_ReachabilityLinkExists(i, j))
            continue;
        if (AAS_Reachability_Swim(i, j))
            continue;
        if (AAS_Reachability_EqualFloor(i, j))
            continue;
        if (AAS_Reachability_StepBarrierWaterJumpLedge(i, j))
            continue;
        if (AAS_Reachability_Ladder(i, j))
            continue;
        AAS_Reachability_Jump(i, j);
    }
}

// The last stage, once every pair is done. Ledges come after the pairs
// because a drop is linked only to an area no cheaper link reaches; the
// entities' links (pads, teleporters, movers) come from the map's entities,
// not from area pairs. Then the links become the world's lump and the heap
// is given back.
static void AAS_FinishReachability(void)
{
    aasWorld_t *w = aasworld;
    for (int i = 1; i < w->numAreas; i++) {
        if (!AAS_AreaJumpPad(i))
            AAS_Reachability_AreaLedges(i);
    }
    AAS_Reachability_JumpPad();
    AAS_Reachability_Teleport();
    AAS_Reachability_Elevator();
    AAS_Reachability_FuncBob();
    for (int i = 0; i < REACH_COUNTERS; i++)
        botimport.Print(BOTPRINT_MESSAGE, "%6d reach %s\n", reach_counts[i], reach_counterNames[i]);
    AAS_StoreReachabilityLinks();
    AAS_FreeReachabilityHeap();
    BotMem_Free(areaReachLinks);
    areaReachLinks = nullptr;
}

// One slice of the computation, run once a frame so that a large map does
// not stall the game: 1 while work is left. The world's progress counts the
// stages: 1 up to numAreas - 1 the area passes, numAreas the pass done (a
// slice of its own, so the last percentage is printed before the long
// finishing stage), numAreas + 1 the finishing stage, numAreas + 2 done.
int AAS_ContinueReachability(void)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded || w->reachabilityProgress >= w->numAreas + 2)
        return 0;
    if (w->reachabilityProgress == 1) {
        botimport.Print(BOTPRINT_MESSAGE, "calculating reachability...\n");
        reach_lastProgress = 0;
        reach_areaBudget = 2000;
        reach_timeBudget = 1000;
    }
    int limit = w->reachabilityProgress + reach_areaBudget;
    int t0 = BotLib_Milliseconds();
    for (int i = w->reachabilityProgress; i < w->numAreas && i < limit; i++) {
        w->reachabilityProgress++;
        // A jump pad's own links are made from its trigger later; an area
        // that holds a teleporter or pad is tested against few others, so
        // its pass does not end the frame's slice.
        if (AAS_AreaJumpPad(i))
            continue;
        int special = w->areaSettings[i].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD);
        AAS_AreaPairLinks(i, special);
        // A slice stops on its time budget or at each tenth of a percent,
        // where progress is printed.
        if (!special) {
            if (BotLib_Milliseconds() - t0 > reach_timeBudget)
                break;
            if (w->reachabilityProgress * 1000 / w->numAreas > reach_lastProgress)
                break;
        }
    }
    if (w->reachabilityProgress == w->numAreas) {
        botimport.Print(BOTPRINT_MESSAGE, "\r%6.1f%%", 100.0);
        botimport.Print(BOTPRINT_MESSAGE, "\nplease wait while storing reachability...\n");
        w->reachabilityProgress++;
    } else if (w->reachabilityProgress == w->numAreas + 1) {
        AAS_FinishReachability();
        w->reachabilityProgress++;
        botimport.Print(BOTPRINT_MESSAGE, "calculating clusters...\n");
    } else {
        reach_lastProgress = w->reachabilityProgress * 1000 / w->numAreas;
        botimport.Print(BOTPRINT_MESSAGE, "\r%6.1f%%", reach_lastProgress * 0.1);
    }
    return 1;
}
