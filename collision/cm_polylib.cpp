// Windings: convex polygons in a plane, used by the patch facet builder.
#include "collision/cm_local.h"

// Allocates, measures, clips and checks convex polygons. A builder starts from a huge square on a
// plane, cuts it down with one clip per bounding plane, then checks what is left. Each winding has
// one owner, who frees it or hands it to the clip, which may replace it or free it and leave NULL.
// Blocks are also linked on a per-thread list, so those still held when an error drops out of the
// work can be released together by CM_FreeLiveWindings.
#define WINDING_FREED 0xdeaddeadu

#define SIDE_FRONT 0
#define SIDE_BACK  1
#define SIDE_ON    2

static int CM_WindingBytes(int points)
{
    // Each point adds 12 bytes to the struct's size, so four points add 48.
    return (int)(sizeof(cmWinding_t) + (size_t)points * sizeof(float[3]));
}

// Every winding not yet freed sits on this thread's list, in a link in front
// of its zone block: a drop error in the middle of the facet builder unwinds
// past the frees, and gives the blocks back from here.
typedef struct windingLink_s {
    struct windingLink_s *prev, *next;
} windingLink_t;
// The head links to itself when the list is empty, so linking and unlinking need no null checks.
static thread_local windingLink_t cm_liveWindings = { &cm_liveWindings, &cm_liveWindings };

cmWinding_t *CM_NewWinding(int points)
{
    // The clip counts up from numPoints without setting it first, so it relies on the zone handing
    // out zeroed blocks.
    windingLink_t *link = (windingLink_t *)Z_Malloc((int)sizeof(windingLink_t) + CM_WindingBytes(points));
    link->next = cm_liveWindings.next;
    link->prev = &cm_liveWindings;
    // The old first entry must be pointed back at the new link before the head is changed, since
    // it is reached through link->next.
    link->next->prev = link;
    cm_liveWindings.next = link;
    return (cmWinding_t *)(link + 1);
}

static void CM_ReleaseWinding(cmWinding_t *w)
{
    windingLink_t *link = (windingLink_t *)w - 1;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    // Written before the block is returned, so that FreeWinding can recognise a stale pointer
    // while the memory still holds the marker.
    w->numPoints = (int)WINDING_FREED;
    Z_Free(link);
}

void FreeWinding(cmWinding_t *w)
{
    // The marker is read before the block goes back to the zone; a block
    // the zone holds as free (poisoned in the sanitizer build) is not read.
    if (Com_MemoryIsPoisoned(&w->numPoints, (int)sizeof(w->numPoints)) ||
        (unsigned)w->numPoints == WINDING_FREED)
        Com_RaiseError(ERRLEVEL_FATAL, "FreeWinding: freed a freed winding");
    // A freed block's links are the zone's fill: only a winding found on the
    // list (a few at a time) is unlinked.
    const windingLink_t *link = (const windingLink_t *)w - 1;
    const windingLink_t *live = cm_liveWindings.next;
    while (live != &cm_liveWindings && live != link)
        live = live->next;
    // Reaching the head means the winding is not on this thread's list. A winding must therefore
    // be freed by the thread that made it.
    if (live != link)
        Com_RaiseError(ERRLEVEL_FATAL, "FreeWinding: freed a freed winding");
    CM_ReleaseWinding(w);
}

void CM_FreeLiveWindings(void)
{
    // Each release moves the head's next link on, so the loop takes the first entry until the head
    // points to itself. Any winding pointer this thread still holds is dead afterwards.
    while (cm_liveWindings.next != &cm_liveWindings)
        CM_ReleaseWinding((cmWinding_t *)(cm_liveWindings.next + 1));
}

cmWinding_t *CM_CopyWinding(const cmWinding_t *w)
{
    cmWinding_t *c = CM_NewWinding(w->numPoints);
    // Copies the point count along with the points; the copy has room for just that many.
    memcpy(c, w, CM_WindingBytes(w->numPoints));
    return c;
}

void CM_WindingBounds(const cmWinding_t *w, float *mins, float *maxs)
{
    ClearBounds(mins, maxs);
    for (int i = 0; i < w->numPoints; i++)
        AddPointToBounds(w->p[i], mins, maxs);
}

void CM_WindingPlane(const cmWinding_t *w, float *normal, float *dist)
{
    float v1[3], v2[3];
    VectorSubtract(w->p[1], w->p[0], v1);
    VectorSubtract(w->p[2], w->p[0], v2);
    // The operand order makes the normal face the side from which the points run clockwise:
    // (0,0,0), (1,0,0), (0,1,0) give (0,0,-1). The first three points must not lie on one line, or
    // the product has no direction.
    CrossProduct(v2, v1, normal);
    VectorNormalize(normal);
    *dist = DotProduct(w->p[0], normal);
}

float CM_WindingArea(const cmWinding_t *w)
{
    float total = 0;
    // Adds up a fan of triangles around point 0: a 4 by 4 square is two triangles of 8, so 16.
    // Fewer than three points give 0.
    for (int i = 2; i < w->numPoints; i++) {
        float d1[3], d2[3], cross[3];
        VectorSubtract(w->p[i - 1], w->p[0], d1);
        VectorSubtract(w->p[i], w->p[0], d2);
        CrossProduct(d1, d2, cross);
        total += 0.5f * VectorLength(cross);
    }
    return total;
}

cmWinding_t *BaseWindingForPlane(const float *normal, float dist)
{
    int x = -1;
    float max = -CM_WORLD_SIZE;
    for (int i = 0; i < 3; i++) {
        float v = fabsf(normal[i]);
        if (v > max) {
            x = i;
            max = v;
        }
    }
    if (x == -1)
        CM_DropError("BaseWindingForPlane: no axis found");

    // Starts from an axis well away from the normal, z unless the normal is mostly z, so that
    // something is left once the part along the normal is removed.
    float up[3] = { 0, 0, 0 };
    if (x == 2)
        up[0] = 1;
    else
        up[2] = 1;
    float v = DotProduct(up, normal);
    VectorAddScaled(up, -v, normal, up);
    VectorNormalize(up);

    float org[3], right[3];
    // The point of the plane nearest the origin, given a unit normal.
    VectorScale(normal, dist, org);
    CrossProduct(up, normal, right);
    VectorScale(up, CM_WORLD_SIZE, up);
    VectorScale(right, CM_WORLD_SIZE, right);

    cmWinding_t *w = CM_NewWinding(4);
    // For normal (0,0,1), up is (1,0,0) and right is (0,-1,0), so with S for the world size the
    // corners run (S,S), (S,-S), (-S,-S), (-S,S). That order makes CM_WindingPlane return the same
    // normal.
    VectorSubtract(org, right, w->p[0]);
    VectorAdd(w->p[0], up, w->p[0]);
    VectorAdd(org, right, w->p[1]);
    VectorAdd(w->p[1], up, w->p[1]);
    VectorAdd(org, right, w->p[2]);
    VectorSubtract(w->p[2], up, w->p[2]);
    VectorSubtract(org, right, w->p[3]);
    VectorSubtract(w->p[3], up, w->p[3]);
    w->numPoints = 4;
    return w;
}

// Refuses a point beyond the room the clip allocated.
static void CM_WindingRoom(cmWinding_t *f, int maxPoints)
{
    if (f->numPoints >= maxPoints) {
        FreeWinding(f);
        CM_DropError("ClipWinding: points exceeded estimate");
    }
}

// Keeps the part in front of the plane. *inout may come back unchanged, as a new winding, or as
// NULL, so other pointers to the old one must not be used afterwards.
void CM_ClipWindingInPlace(cmWinding_t **inout, const float *normal, float dist, float epsilon)
{
    float dists[MAX_POINTS_ON_WINDING + 4];
    int sides[MAX_POINTS_ON_WINDING + 4];
    int counts[3] = { 0, 0, 0 };
    cmWinding_t *in = *inout;

    if (in->numPoints > MAX_POINTS_ON_WINDING)
        CM_DropError("ClipWinding: MAX_POINTS_ON_WINDING");
    for (int i = 0; i < in->numPoints; i++) {
        float d = DotProduct(in->p[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // Repeats the first point's entry at the end, so the closing edge can read i + 1 like the
    // others.
    sides[in->numPoints] = sides[0];
    dists[in->numPoints] = dists[0];

    // A winding lying wholly within epsilon of the plane has no front points either, and is
    // removed too.
    if (!counts[SIDE_FRONT]) {
        FreeWinding(in);
        *inout = NULL;
        return;
    }
    if (!counts[SIDE_BACK])
        return;

    int maxPoints = in->numPoints + 4;
    cmWinding_t *f = CM_NewWinding(maxPoints);
    for (int i = 0; i < in->numPoints; i++) {
        const float *p1 = in->p[i];
        if (sides[i] == SIDE_ON) {
            CM_WindingRoom(f, maxPoints);
            VectorCopy(p1, f->p[f->numPoints++]);
            continue;
        }
        if (sides[i] == SIDE_FRONT) {
            CM_WindingRoom(f, maxPoints);
            VectorCopy(p1, f->p[f->numPoints++]);
        }
        // Only an edge running from front to back or back to front needs a new point; an end on
        // the plane is itself the split.
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i])
            continue;

        const float *p2 = in->p[(i + 1) % in->numPoints];
        // Distances 6 and -2 give t = 0.75. The two ends lie on opposite sides by more than
        // epsilon, so the divisor is not zero.
        float t = dists[i] / (dists[i] - dists[i + 1]);
        CM_WindingRoom(f, maxPoints);
        float *mid = f->p[f->numPoints++];
        for (int j = 0; j < 3; j++) {
            // Exact split points on axial planes.
            if (normal[j] == 1)
                mid[j] = dist;
            else if (normal[j] == -1)
                mid[j] = -dist;
            else
                mid[j] = p1[j] + t * (p2[j] - p1[j]);
        }
    }
    // The next clip indexes fixed arrays by point, so a larger result must not be handed on.
    if (f->numPoints > MAX_POINTS_ON_WINDING) {
        FreeWinding(f);
        CM_DropError("ClipWinding: MAX_POINTS_ON_WINDING");
    }
    FreeWinding(in);
    *inout = f;
}

void CheckWinding(const cmWinding_t *w)
{
    if (w->numPoints < 3)
        CM_DropError("CheckWinding: %i points", w->numPoints);
    float area = CM_WindingArea(w);
    if (area < 1)
        CM_DropError("CheckWinding: %f area", area);

    float faceNormal[3], faceDist;
    CM_WindingPlane(w, faceNormal, &faceDist);
    for (int i = 0; i < w->numPoints; i++) {
        const float *p1 = w->p[i];
        for (int j = 0; j < 3; j++) {
            if (p1[j] > CM_WORLD_SIZE || p1[j] < -CM_WORLD_SIZE)
                CM_DropError("CheckFace: BUGUS_RANGE: %f", p1[j]);
        }
        if (fabsf(DotProduct(p1, faceNormal) - faceDist) > 0.1f)
            CM_DropError("CheckWinding: point off plane");

        const float *p2 = w->p[(i + 1) % w->numPoints];
        float dir[3], edgeNormal[3];
        VectorSubtract(p2, p1, dir);
        if (VectorLength(dir) < 0.1f)
            CM_DropError("CheckWinding: degenerate edge");
        // With the clockwise order of BaseWindingForPlane this points out of the polygon, so every
        // other point must lie behind the edge, within 0.1.
        CrossProduct(faceNormal, dir, edgeNormal);
        VectorNormalize(edgeNormal);
        float edgeDist = DotProduct(p1, edgeNormal) + 0.1f;
        for (int j = 0; j < w->numPoints; j++) {
            if (j == i)
                continue;
            if (DotProduct(w->p[j], edgeNormal) > edgeDist)
                CM_DropError("CheckWinding: non-convex");
        }
    }
}
