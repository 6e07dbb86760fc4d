// Traces and position tests against the facets of one patch.
#include "collision/cm_local.h"

// Sweeps a point, box or capsule against the facets of one patch, and tests whether a standing box
// touches one. A facet is a surface plane and a ring of border planes, held as indices into the
// patch's shared plane array. Points take a path that works out each plane once for all facets;
// other shapes push each plane out by their own reach and narrow an enter and a leave fraction.
// Hits go into tc->result, whose fraction also limits the facets and patches tested later. The
// shape, offsets and bounds in tc must be set before either entry point is called.
static void CM_FacetDebugHook(const patchFacets_t *pf, const patchFacet_t *facet)
{
    // Registered at each map load; its default (1) before any.
    if (!cm_debugSurfaceUpdate || cm_debugSurfaceUpdate->intValue)
        CM_SetDebugFacet(pf, facet);
}

// A facet hit records the plane with its type and sign bits.
static void CM_FacetHit(traceContext_t *tc, float fraction, const float *plane)
{
    tc->result.fraction = fraction;
    VectorCopy(plane, tc->result.plane.normal);
    tc->result.plane.dist = plane[3];
    CM_SetPlaneTypeAndSigns(&tc->result.plane);
}

// Narrows the enter and leave fractions to the part of the move behind one plane. Returns 0 when
// the move misses, and sets *hit only when this plane becomes the latest entry.
static int CM_ClipAgainstFacetPlane(const float *plane, const float *start, const float *end,
                                    float *enterFrac, float *leaveFrac, int *hit)
{
    *hit = 0;
    float d1 = DotProduct(start, plane) - plane[3];
    float d2 = DotProduct(end, plane) - plane[3];
    // In front of this plane all the way: the facet is missed.
    if (d1 > 0 && (d2 >= TRACE_SURFACE_GAP || d2 >= d1))
        return 0;
    // Behind at both ends, the plane limits nothing. Past this test d1 and d2 differ, so the
    // divisions below cannot be by zero.
    if (d1 <= 0 && d2 <= 0)
        return 1;
    if (d1 > d2) {
        // Entry stops the gap short of the plane: d1 = 10 and d2 = -10 give (10 - gap) / 20, just
        // under 0.5.
        float f = (d1 - TRACE_SURFACE_GAP) / (d1 - d2);
        if (f < 0)
            f = 0;
        // The comparison is strict, so of two planes entered at the same fraction the earlier one
        // is kept.
        if (f > *enterFrac) {
            *enterFrac = f;
            *hit = 1;
        }
    } else {
        // For d1 = -10 and d2 = 10 this is (10 - gap) / 20. A start less than the gap behind the
        // plane gives a negative leave fraction, which no entry accepted by the caller can
        // precede.
        float f = (d1 + TRACE_SURFACE_GAP) / (d1 - d2);
        if (f > 1)
            f = 1;
        if (f < *leaveFrac)
            *leaveFrac = f;
    }
    return 1;
}

// The plane as the moving shape meets it: pushed out by the capsule radius
// or the box, with the capsule's nearer sphere as the test points.
static void CM_ExpandFacetPlane(const traceContext_t *tc, float *plane, int signBits, int surface,
                                float *start, float *end)
{
    if (tc->capsule.use) {
        plane[3] += tc->capsule.radius;
        // The offset runs from the centre to one sphere. When it points along the normal, the
        // opposite sphere is nearer: normal (0,0,1) with offset (0,0,20) tests points 20 below the
        // centre.
        if (DotProduct(plane, tc->capsule.offset) > 0) {
            VectorSubtract(tc->start, tc->capsule.offset, start);
            VectorSubtract(tc->end, tc->capsule.offset, end);
        } else {
            VectorAdd(tc->start, tc->capsule.offset, start);
            VectorAdd(tc->end, tc->capsule.offset, end);
        }
        return;
    }
    // For normal (0,0,1) and a half-height of 24 the corner gives -24, so a surface at distance 0
    // moves out to 24. Negated to (0,0,-1) with the same sign bits it gives +24, hence the
    // absolute value for borders.
    float off = DotProduct(tc->offsets[signBits], plane);
    // The box is symmetric, so the stored plane's corner serves a negated one.
    plane[3] += surface ? -off : fabsf(off);
    VectorCopy(tc->start, start);
    VectorCopy(tc->end, end);
}

static void CM_TracePointThroughFacets(traceContext_t *tc, const patchFacets_t *pf)
{
    // Work space per thread, so that traces run on several at once.
    static thread_local int frontFacing[MAX_PATCH_PLANES];
    static thread_local float intersection[MAX_PATCH_PLANES];

    // Facets share planes, so side and crossing fraction are worked out once per plane here and
    // only looked up in the facet loop.
    for (int i = 0; i < pf->numPlanes; i++) {
        const facetPlane_t *planes = &pf->planes[i];
        float off = DotProduct(tc->offsets[planes->signBits], planes->plane);
        float d1 = DotProduct(tc->start, planes->plane) - planes->plane[3] + off;
        float d2 = DotProduct(tc->end, planes->plane) - planes->plane[3] + off;
        frontFacing[i] = d1 > 0;
        // 99999 stands for "never crossed": it lies beyond any fraction of the move, and crossings
        // at or before the start get it too.
        if (d1 == d2) {
            intersection[i] = 99999;
        } else {
            intersection[i] = d1 / (d1 - d2);
            if (intersection[i] <= 0)
                intersection[i] = 99999;
        }
    }

    for (int i = 0; i < pf->numFacets; i++) {
        const patchFacet_t *facet = &pf->facets[i];
        // Only a move that starts in front of the surface can hit the facet.
        if (!frontFacing[facet->surfacePlane])
            continue;
        float t = intersection[facet->surfacePlane];
        if (t < 0 || t > tc->result.fraction)
            continue;
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            int k = facet->borderPlanes[j];
            if (k < 0)
                break;
            // True when the start is outside this border; the move must then have crossed it by t.
            // Otherwise the start is inside and must not have left before t. With t = 0.5, an
            // outside start that crosses at 0.7 misses.
            if (frontFacing[k] ^ facet->borderInward[j]) {
                if (intersection[k] > t)
                    break;
            } else {
                if (intersection[k] < t)
                    break;
            }
        }
        if (j != facet->numBorders)
            continue;

        CM_FacetDebugHook(pf, facet);
        const facetPlane_t *planes = &pf->planes[facet->surfacePlane];
        // The first pass kept only the bare crossing, so the distances are worked out again to
        // stop the gap short of the surface. The start is in front and the plane is crossed, so d1
        // exceeds d2.
        float off = DotProduct(tc->offsets[planes->signBits], planes->plane);
        float d1 = DotProduct(tc->start, planes->plane) - planes->plane[3] + off;
        float d2 = DotProduct(tc->end, planes->plane) - planes->plane[3] + off;
        float f = (d1 - TRACE_SURFACE_GAP) / (d1 - d2);
        if (f < 0)
            f = 0;
        CM_FacetHit(tc, f, planes->plane);
    }
}

void CM_TraceThroughFacets(traceContext_t *tc, const patchFacets_t *pf)
{
    if (tc->isPoint) {
        CM_TracePointThroughFacets(tc, pf);
        return;
    }

    for (int i = 0; i < pf->numFacets; i++) {
        const patchFacet_t *facet = &pf->facets[i];
        // An enter fraction still at -1 after all planes means the move began behind every one of
        // them, which the final test does not count as a hit.
        float enterFrac = -1, leaveFrac = 1;
        int hitBorder = -1, hit;
        float plane[4], best[4] = { 0, 0, 0, 0 }, start[3], end[3];

        const facetPlane_t *surface = &pf->planes[facet->surfacePlane];
        // Expansion and negation work on a copy, because other facets use the same stored plane.
        Vector4Copy(surface->plane, plane);
        CM_ExpandFacetPlane(tc, plane, surface->signBits, 1, start, end);
        if (!CM_ClipAgainstFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit))
            continue;
        // Holds the expanded plane of the latest entry, so the distance recorded for a hit
        // includes the shape's reach.
        if (hit)
            Vector4Copy(plane, best);

        int j;
        for (j = 0; j < facet->numBorders; j++) {
            const facetPlane_t *border = &pf->planes[facet->borderPlanes[j]];
            Vector4Copy(border->plane, plane);
            if (facet->borderInward[j])
                Vector4Scale(plane, -1, plane);
            CM_ExpandFacetPlane(tc, plane, border->signBits, 0, start, end);
            if (!CM_ClipAgainstFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit))
                break;
            if (hit) {
                hitBorder = j;
                Vector4Copy(plane, best);
            }
        }
        if (j < facet->numBorders)
            continue;
        // A hit on the back face (the last border) is ignored.
        if (hitBorder == facet->numBorders - 1)
            continue;
        if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tc->result.fraction) {
            CM_FacetDebugHook(pf, facet);
            CM_FacetHit(tc, enterFrac, best);
        }
    }
}

int CM_BoxTouchesFacets(traceContext_t *tc, const patchFacets_t *pf)
{
    static thread_local int sides[MAX_PATCH_PLANES];

    // The comparisons are strict, so boxes that merely touch go on to the plane tests.
    for (int i = 0; i < 3; i++) {
        if (tc->bounds[0][i] > pf->bounds[1][i] || tc->bounds[1][i] < pf->bounds[0][i])
            return 0;
    }
    for (int i = 0; i < pf->numPlanes; i++) {
        const facetPlane_t *planes = &pf->planes[i];
        float d = DotProduct(tc->start, planes->plane) - planes->plane[3];
        // The box's reach along the normal: with a reach of 24, a centre 30 in front is wholly in
        // front, and one 10 in front straddles.
        float off = fabsf(DotProduct(tc->offsets[planes->signBits], planes->plane));
        if (d < -off)
            sides[i] = 0; // wholly behind
        else if (d > off)
            sides[i] = 1; // wholly in front
        else
            sides[i] = 2; // straddling
    }
    for (int i = 0; i < pf->numFacets; i++) {
        const patchFacet_t *facet = &pf->facets[i];
        if (sides[facet->surfacePlane] != 2)
            continue;
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            int side = sides[facet->borderPlanes[j]];
            // The side values match borderInward: 0 means the facet lies behind the border, 1 in
            // front. A box straddling the border passes either way.
            if (side != 2 && side != facet->borderInward[j])
                break;
        }
        if (j == facet->numBorders)
            return 1;
    }
    return 0;
}
