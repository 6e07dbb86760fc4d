// Box, point and capsule traces through the world tree and clip models.
#include "include/kest_assert.h"

#include "collision/cm_local.h"

#ifdef __SSE__
#include <xmmintrin.h>
#endif

int cm_plainSweep;

// ---------------------------------------------------------------- brushes

// A sweep's shape, chosen once per leaf so that the side loops do not ask.
enum { SWEEP_CAPSULE, SWEEP_AXIAL, SWEEP_GENERAL };

// The distances of the move's start and end from a side, moved out by the
// shape. For an axial side of a box sweep the dot products reduce to one
// product each, with the same value: the other terms are exact zeros.
template <int mode>
__attribute__((always_inline)) static inline void
CM_SideDistances(const traceContext_t *tc, const clipBrushSide_t *side, float *d1, float *d2)
{
    const clipPlane_t *plane = side->plane;
    float dist;
    if (mode == SWEEP_CAPSULE) {
        // The capsule's sphere nearest the plane.
        float start[3], end[3];
        dist = plane->dist + tc->capsule.radius;
        if (DotProduct(plane->normal, tc->capsule.offset) > 0) {
            VectorSubtract(tc->start, tc->capsule.offset, start);
            VectorSubtract(tc->end, tc->capsule.offset, end);
        } else {
            VectorAdd(tc->start, tc->capsule.offset, start);
            VectorAdd(tc->end, tc->capsule.offset, end);
        }
        *d1 = DotProduct(start, plane->normal) - dist;
        *d2 = DotProduct(end, plane->normal) - dist;
    } else if (mode == SWEEP_AXIAL && side->axis) {
        int a = side->axis - 1;
        float n = plane->normal[a];
        dist = plane->dist - tc->offsets[plane->signBits][a] * n;
        *d1 = tc->start[a] * n - dist;
        *d2 = tc->end[a] * n - dist;
    } else {
        // The box corner furthest behind the plane.
        dist = plane->dist - DotProduct(tc->offsets[plane->signBits], plane->normal);
        *d1 = DotProduct(tc->start, plane->normal) - dist;
        *d2 = DotProduct(tc->end, plane->normal) - dist;
    }
}

// Entirely in front of this side: the move cannot touch the brush.
static inline bool CM_MoveClearOfSide(float d1, float d2)
{
    return d1 > 0 && (d2 >= TRACE_SURFACE_GAP || d2 >= d1);
}

// A brush's sides clipping one sweep, side by side in order.
typedef struct {
    float enterFrac, leaveFrac;
    int leadSide; // the side the move enters by, or -1
    int startOut, getOut;
} brushClip_t;

// Clips the move to one side given its distances; false when the move is
// clear of the side, and so of the whole brush.
__attribute__((always_inline)) static inline bool CM_ClipToSide(brushClip_t *c, int side, float d1, float d2)
{
    if (d2 > 0)
        c->getOut = 1;
    if (d1 > 0) {
        if (CM_MoveClearOfSide(d1, d2))
            return false;
        c->startOut = 1;
    }
    if (d1 <= 0 && d2 <= 0)
        return true;

    // The entry is pulled back by the surface gap, so the shape stops just
    // short of the side and the next move does not start inside it; the
    // exit is pushed out by the same gap.
    if (d1 > d2) {
        float f = (d1 - TRACE_SURFACE_GAP) / (d1 - d2);
        if (f < 0)
            f = 0;
        if (f > c->enterFrac) {
            c->enterFrac = f;
            c->leadSide = side;
        }
    } else {
        float f = (d1 + TRACE_SURFACE_GAP) / (d1 - d2);
        if (f > 1)
            f = 1;
        if (f < c->leaveFrac)
            c->leaveFrac = f;
    }
    return true;
}

// The swept bounds clear of the brush's by more than the surface gap and
// any rounding: clear of one of its axial sides.
static inline bool CM_BoundsClearOfBrush(const traceContext_t *tc, const clipBrush_t *brush)
{
#ifdef __SSE__
    // The same six tests four at a time. The brush's six bounds as mins
    // and the first max, and as the last min and the maxs: every lane
    // holds a bound, and the lane without a test meets an infinity it
    // cannot pass.
    const __m128 one = _mm_set1_ps(1);
    __m128 mins = _mm_sub_ps(_mm_loadu_ps(&brush->bounds[0][0]), one);
    __m128 maxs = _mm_add_ps(_mm_loadu_ps(&brush->bounds[0][2]), one);
    __m128 clear = _mm_or_ps(_mm_cmplt_ps(_mm_loadu_ps(tc->highBounds), mins),
                             _mm_cmpgt_ps(_mm_loadu_ps(tc->lowBounds), maxs));
    return _mm_movemask_ps(clear) != 0;
#else
    for (int i = 0; i < 3; i++) {
        if (tc->bounds[0][i] > brush->bounds[1][i] + 1 || tc->bounds[1][i] < brush->bounds[0][i] - 1)
            return true;
    }
    return false;
#endif
}

// Any side the move is clear of leaves the brush untouched, whatever the
// others give, so a sweep stops at the first such side; until then the
// sides are clipped in order, as the plain sweep does.
template <int mode>
__attribute__((always_inline)) static inline void CM_SweepBrush(traceContext_t *tc, const clipBrush_t *brush)
{
    if (!brush->numSides)
        return;
    tc->brushTraces++;

    // An axial sweep is never a plain one.
    const bool bounded = mode == SWEEP_AXIAL || !cm_plainSweep;
    if (bounded && brush->axialBounds && CM_BoundsClearOfBrush(tc, brush))
        return;

    brushClip_t c = { -1, 1, -1, 0, 0 };
    int i = 0;
    if (mode == SWEEP_AXIAL && brush->boundsSides) {
        // The axial products of CM_SideDistances, with each side's plane
        // distance, normal and sign bits as its bounds give them.
#pragma GCC unroll 6
        for (; i < 6; i++) {
            int a = i >> 1;
            float n = i & 1 ? 1.0f : -1.0f;
            float planeDist = i & 1 ? brush->bounds[1][a] : -brush->bounds[0][a];
            float dist = planeDist - tc->size[i & 1 ? 0 : 1][a] * n;
            if (!CM_ClipToSide(&c, i, tc->start[a] * n - dist, tc->end[a] * n - dist))
                return;
        }
    }
    for (; i < brush->numSides; i++) {
        float d1, d2;
        CM_SideDistances<mode>(tc, &brush->sides[i], &d1, &d2);
        if (!CM_ClipToSide(&c, i, d1, d2))
            return;
    }

    if (!c.startOut) {
        tc->result.startSolid = 1;
        if (!c.getOut) {
            tc->result.allSolid = 1;
            tc->result.fraction = 0;
        }
        return;
    }
    float enterFrac = c.enterFrac;
    if (enterFrac < c.leaveFrac && enterFrac > -1 && enterFrac < tc->result.fraction) {
        if (enterFrac < 0)
            enterFrac = 0;
        // Only a side's clamped entry lifts enterFrac above its start of -1.
        KEST_ASSERT(enterFrac <= 1 && c.leadSide >= 0 && c.leadSide < brush->numSides);
        const clipBrushSide_t *leadSide = &brush->sides[c.leadSide];
        tc->result.fraction = enterFrac;
        tc->result.plane = *leadSide->plane;
        tc->result.surfaceFlags = leadSide->surfaceFlags;
        tc->result.contents = brush->contents;
    }
}

// Inlined into the leaf walks, as the sweeps are: a call a brush costs
// more than the test of most.
__attribute__((always_inline)) static inline void CM_BoxInsideBrush(traceContext_t *tc,
                                                                    const clipBrush_t *brush)
{
    if (!brush->numSides)
        return;
    // The bounds stand in for the six axial sides; touching counts.
    for (int i = 0; i < 3; i++) {
        if (tc->bounds[0][i] > brush->bounds[1][i] || tc->bounds[1][i] < brush->bounds[0][i])
            return;
    }
    for (int i = 6; i < brush->numSides; i++) {
        const clipPlane_t *plane = brush->sides[i].plane;
        float dist, d1;
        if (tc->capsule.use) {
            float start[3];
            dist = plane->dist + tc->capsule.radius;
            if (DotProduct(plane->normal, tc->capsule.offset) > 0)
                VectorSubtract(tc->start, tc->capsule.offset, start);
            else
                VectorAdd(tc->start, tc->capsule.offset, start);
            d1 = DotProduct(start, plane->normal) - dist;
        } else {
            dist = plane->dist - DotProduct(tc->offsets[plane->signBits], plane->normal);
            d1 = DotProduct(tc->start, plane->normal) - dist;
        }
        if (d1 > 0)
            return;
    }
    tc->result.startSolid = tc->result.allSolid = 1;
    tc->result.fraction = 0;
    tc->result.contents = brush->contents;
}

// ---------------------------------------------------------------- leaves

static void CM_SweepPatch(traceContext_t *tc, const clipPatch_t *patch)
{
    tc->patchTraces++;
    float oldFraction = tc->result.fraction;
    CM_TraceThroughFacets(tc, patch->facets);
    if (tc->result.fraction < oldFraction) {
        tc->result.surfaceFlags = patch->surfaceFlags;
        tc->result.contents = patch->contents;
    }
}

// The leaves' trees skip brushes by the unit beyond their bounds that the
// rejection by bounds allows; within these magnitudes rounding stays far
// below it. The plain sweep skips nothing.
static int CM_PreparePath(traceContext_t *tc)
{
    const float limit = 65536;
    int cull = cm_plainSweep ? PATH_WHOLE_LISTS : PATH_CULL;
    for (int i = 0; i < 3; i++) {
        float below = fabsf(tc->size[0][i]), above = fabsf(tc->size[1][i]);
        float reach = tc->capsule.use ? fabsf(tc->capsule.offset[i]) + tc->capsule.radius
                                      : below > above ? below : above;
        float move = tc->end[i] - tc->start[i];
        if (!(fabsf(tc->start[i]) < limit && fabsf(tc->end[i]) < limit && reach < limit))
            cull = PATH_WHOLE_LISTS;
        tc->pathLow[i] = tc->start[i] - (reach + 1);
        tc->pathHigh[i] = tc->start[i] + (reach + 1);
        // A move along no more than rounding on this axis: its slab test
        // is whether the start lies in the slab, which a huge inverse gives.
        float inverse = move != 0 ? 1 / move : 1e30f;
        inverse = inverse > 1e30f ? 1e30f : inverse < -1e30f ? -1e30f : inverse;
        tc->pathInverse[i] = inverse;
    }
    tc->pathLow[3] = tc->pathHigh[3] = tc->pathInverse[3] = 0;
    tc->pathCull = cull;
    return cull;
}

// Candidates a leaf's tree may hand back before its whole list is walked.
#define MAX_LEAF_CANDIDATES 256

// Tests the brush unless this query visited it already or its contents
// are not the mask's; answers `done`. The marks and the query number come
// as locals: the tests store through tc, which the compiler must otherwise
// take to change them.
template <typename Test, typename Done>
__attribute__((always_inline)) static inline bool
CM_VisitLeafBrush(traceContext_t *tc, clipBrush_t *b, int *marks, int query, Test brushTest, Done done)
{
    int *mark = &marks[b->number];
    if (*mark == query)
        return false;
    *mark = query;
    if (!(b->contents & tc->contents))
        return false;
    brushTest(tc, b);
    return done();
}

// The brushes of a leaf with a tree that the swept shape may reach, in
// list order; false when they are too many to list (the caller walks the
// whole list). Kept apart so that the walk of a small leaf stays small.
template <typename Test, typename Done>
__attribute__((noinline)) static bool CM_ForLeafCandidates(traceContext_t *tc, const clipLeaf_t *leaf,
                                                           Test brushTest, Done done)
{
    int candidates[MAX_LEAF_CANDIDATES];
    int n = CM_LeafCandidates(tc, leaf, candidates, MAX_LEAF_CANDIDATES);
    if (n < 0)
        return false;
    clipBrush_t *const *brushes = leaf->brushes;
    int *marks = tc->brushMarks;
    const int query = tc->query;
    for (int i = 0; i < n; i++) {
        if (CM_VisitLeafBrush(tc, brushes[candidates[i]], marks, query, brushTest, done))
            break;
    }
    return true;
}

// Calls `brushTest` for each brush of the leaf not yet visited by this
// query whose contents the mask wants, until `done`. A leaf with a tree
// hands over only the brushes the swept shape may reach, in list order:
// the others would be rejected by their bounds, so the results and the
// order of the tests that count are those of the whole list.
template <typename Test, typename Done>
__attribute__((always_inline)) static inline void
CM_ForLeafBrushes(traceContext_t *tc, const clipLeaf_t *leaf, Test brushTest, Done done)
{
    if (leaf->treeRoot &&
        (tc->pathCull == PATH_CULL || (tc->pathCull == PATH_UNKNOWN && CM_PreparePath(tc) == PATH_CULL)) &&
        CM_ForLeafCandidates(tc, leaf, brushTest, done))
        return;
    int *marks = tc->brushMarks;
    const int query = tc->query;
    for (clipBrush_t *const *list = leaf->brushes, *const *end = list + leaf->numLeafBrushes; list != end;
         list++) {
        if (CM_VisitLeafBrush(tc, *list, marks, query, brushTest, done))
            return;
    }
}

template <typename Test>
static void CM_ForLeafPatches(traceContext_t *tc, const clipLeaf_t *leaf, Test patchTest)
{
    if (CM_CvarSet(cm_noCurves))
        return;
    clipPatch_t *const *patches = cm.leafPatches + leaf->firstLeafPatch;
    int *const marks = tc->patchMarks;
    const int query = tc->query;
    for (int k = 0; k < leaf->numLeafPatches; k++) {
        clipPatch_t *patch = patches[k];
        int *mark = &marks[patch->number];
        if (*mark == query)
            continue;
        *mark = query;
        if (!(patch->contents & tc->contents))
            continue;
        if (patchTest(tc, patch))
            return;
    }
}

template <int mode> static void CM_SweepLeafAs(traceContext_t *tc, const clipLeaf_t *leaf)
{
    auto stopped = [tc] { return tc->result.fraction == 0; };
    CM_ForLeafBrushes(
        tc, leaf,
        [](traceContext_t *t, const clipBrush_t *b) __attribute__((always_inline)) { CM_SweepBrush<mode>(t, b); },
        stopped);
    if (stopped())
        return;
    CM_ForLeafPatches(tc, leaf, [&](traceContext_t *t, const clipPatch_t *patch) {
        CM_SweepPatch(t, patch);
        return stopped();
    });
}

void CM_SweepLeaf(traceContext_t *tc, const clipLeaf_t *leaf)
{
    if (tc->capsule.use)
        CM_SweepLeafAs<SWEEP_CAPSULE>(tc, leaf);
    else if (tc->axialFast)
        CM_SweepLeafAs<SWEEP_AXIAL>(tc, leaf);
    else
        CM_SweepLeafAs<SWEEP_GENERAL>(tc, leaf);
}

void CM_PositionTestLeaf(traceContext_t *tc, const clipLeaf_t *leaf)
{
    auto allSolid = [tc] { return tc->result.allSolid != 0; };
    CM_ForLeafBrushes(tc, leaf, CM_BoxInsideBrush, allSolid);
    if (allSolid())
        return;
    CM_ForLeafPatches(tc, leaf, [](traceContext_t *t, const clipPatch_t *patch) {
        if (!CM_BoxTouchesFacets(t, patch->facets))
            return false;
        // A patch does not set the contents.
        t->result.fraction = 0;
        t->result.allSolid = t->result.startSolid = 1;
        return true;
    });
}

static void CM_PositionTestWorld(traceContext_t *tc)
{
    int leafs[MAX_POSITION_LEAFS];
    leafGather_t gather;
    memset(&gather, 0, sizeof(gather));
    for (int i = 0; i < 3; i++) {
        gather.bounds[0][i] = tc->start[i] + tc->size[0][i] - 1;
        gather.bounds[1][i] = tc->start[i] + tc->size[1][i] + 1;
    }
    gather.list = leafs;
    gather.maxCount = MAX_POSITION_LEAFS;
    gather.callback = CM_GatherLeaf;
    CM_GatherFromNode(&gather, 0);
    for (int i = 0; i < gather.count; i++) {
        CM_PositionTestLeaf(tc, &cm.leafs[leafs[i]]);
        if (tc->result.allSolid)
            break;
    }
}

// ---------------------------------------------------------------- tree

// The near side of a split is a call; a descent to one side and the far
// side of a split continue the loop with the numbers the call would get.
static void CM_SweepTree(traceContext_t *tc, int num, float p1f, float p2f, const float *p1, const float *p2)
{
    float from[3];
    for (;;) {
        // Something nearer was hit already.
        if (tc->result.fraction <= p1f)
            return;
        // CM_LoadNodeLump refuses a child outside the nodes and leaves.
        if (num < 0) {
            KEST_ASSERT(-1 - num < cm.numLeafs);
            CM_SweepLeaf(tc, &cm.leafs[-1 - num]);
            return;
        }
        KEST_ASSERT(num < cm.numNodes);

        const clipNode_t *node = &cm.nodes[num];
        float t1, t2, offset, margin;
        if (node->type < 3) {
            t1 = p1[node->type] - node->dist;
            t2 = p2[node->type] - node->dist;
            offset = tc->extents[node->type];
            margin = tc->extentMargins[node->type];
        } else {
            // A box's reach along a slanted normal is not worked out per
            // node: any box counts as reaching both sides unless the move
            // lies far from the plane, which only costs extra leaves.
            const clipPlane_t *plane = node->plane;
            t1 = DotProduct(plane->normal, p1) - node->dist;
            t2 = DotProduct(plane->normal, p2) - node->dist;
            offset = tc->isPoint ? 0 : 2048;
            margin = offset + 1;
        }

        // -margin is -offset - 1 exactly: rounding is symmetric
        if (t1 >= margin && t2 >= margin) {
            num = node->children[0];
            continue;
        }
        if (t1 < -margin && t2 < -margin) {
            num = node->children[1];
            continue;
        }

        // The move crosses the slab the shape's extent makes of the plane.
        // The near side runs up to where the shape's far edge (plus the
        // gap) passes the plane, the far side from where its near edge
        // reaches it, so the stretch in between is swept on both sides. A
        // move parallel to the plane inside the slab is swept whole on both.
        int side;
        float frac, frac2;
        if (t1 < t2) {
            side = 1;
            frac2 = (t1 + offset + TRACE_SURFACE_GAP) / (t1 - t2);
            frac = (t1 - offset + TRACE_SURFACE_GAP) / (t1 - t2);
        } else if (t1 > t2) {
            side = 0;
            frac2 = (t1 - offset - TRACE_SURFACE_GAP) / (t1 - t2);
            frac = (t1 + offset + TRACE_SURFACE_GAP) / (t1 - t2);
        } else {
            side = 0;
            frac = 1;
            frac2 = 0;
        }

        float mid[3];
        if (frac < 0)
            frac = 0;
        if (frac > 1)
            frac = 1;
        float midf = p1f + (p2f - p1f) * frac;
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++)
            mid[i] = p1[i] + frac * (p2[i] - p1[i]);
        CM_SweepTree(tc, node->children[side], p1f, midf, p1, mid);

        if (frac2 < 0)
            frac2 = 0;
        if (frac2 > 1)
            frac2 = 1;
        midf = p1f + (p2f - p1f) * frac2;
        // the far side's own first test, before its start is worked out
        if (tc->result.fraction <= midf)
            return;
        // Each component reads only its own: p1 may be `from` already.
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++)
            from[i] = p1[i] + frac2 * (p2[i] - p1[i]);
        p1 = from;
        p1f = midf;
        num = node->children[side ^ 1];
    }
}

// ---------------------------------------------------------------- traces

static const float cm_zeroVector[3] = { 0, 0, 0 };

// The box centred on the move: the trace runs the centre from start to end
// with the box's half-sizes around it, so that one offset per sign-bit
// pattern gives a plane's furthest corner.
static void CM_SetTraceShape(traceContext_t *tc, const float *start, const float *end, const float *mins,
                             const float *maxs, int capsule, const capsuleShape_t *shape)
{
    float centre[3];
    for (int i = 0; i < 3; i++) {
        centre[i] = (mins[i] + maxs[i]) * 0.5f;
        tc->size[0][i] = mins[i] - centre[i];
        tc->size[1][i] = maxs[i] - centre[i];
        tc->start[i] = start[i] + centre[i];
        tc->end[i] = end[i] + centre[i];
    }

    if (shape) {
        tc->capsule = *shape;
    } else {
        // The capsule inside the box: its radius the smaller of the box's
        // horizontal and vertical half-sizes.
        tc->capsule.use = capsule;
        tc->capsule.radius = tc->size[1][0] > tc->size[1][2] ? tc->size[1][2] : tc->size[1][0];
        tc->capsule.halfHeight = tc->size[1][2];
        VectorSet(tc->capsule.offset, 0, 0, tc->capsule.halfHeight - tc->capsule.radius);
    }

    // offsets[s][i] = size[(s >> i) & 1][i], written out: every trace sets
    // the table, and the loop's index arithmetic cost more than the stores.
    const float x0 = tc->size[0][0], y0 = tc->size[0][1], z0 = tc->size[0][2];
    const float x1 = tc->size[1][0], y1 = tc->size[1][1], z1 = tc->size[1][2];
    float(*o)[3] = tc->offsets;
    VectorSet(o[0], x0, y0, z0);
    VectorSet(o[1], x1, y0, z0);
    VectorSet(o[2], x0, y1, z0);
    VectorSet(o[3], x1, y1, z0);
    VectorSet(o[4], x0, y0, z1);
    VectorSet(o[5], x1, y0, z1);
    VectorSet(o[6], x0, y1, z1);
    VectorSet(o[7], x1, y1, z1);
}

// The bounds of the whole swept shape, which brushes are first rejected by;
// also laid out as the four-lane rows CM_BoundsClearOfBrush compares.
static void CM_SetSweptBounds(traceContext_t *tc)
{
    for (int i = 0; i < 3; i++) {
        float lo = tc->start[i] < tc->end[i] ? tc->start[i] : tc->end[i];
        float hi = tc->start[i] < tc->end[i] ? tc->end[i] : tc->start[i];
        if (tc->capsule.use) {
            float grow = fabsf(tc->capsule.offset[i]) + tc->capsule.radius;
            tc->bounds[0][i] = lo - grow;
            tc->bounds[1][i] = hi + grow;
        } else {
            tc->bounds[0][i] = lo + tc->size[0][i];
            tc->bounds[1][i] = hi + tc->size[1][i];
        }
    }

    tc->lowBounds[0] = -INFINITY;
    tc->highBounds[3] = INFINITY;
    for (int i = 0; i < 3; i++) {
        tc->lowBounds[1 + i] = tc->bounds[0][i];
        tc->highBounds[i] = tc->bounds[1][i];
    }

    // Worked out at the first leaf with a tree (see CM_PreparePath).
    tc->pathCull = PATH_UNKNOWN;
}

// The temporary capsule handle is its own shape unless the map's own inline
// models take up its number.
static bool CM_IsTemporaryCapsule(clipHandle_t model)
{
    return model == CLIPHANDLE_CAPSULE && cm.numSubModels <= CLIPHANDLE_CAPSULE;
}

// A move of no length: is the shape inside something where it stands?
static void CM_RunPositionTest(traceContext_t *tc, clipHandle_t model, clipModel_t *cmod)
{
    if (model == 0) {
        CM_PositionTestWorld(tc);
    } else if (CM_IsTemporaryCapsule(model)) {
        if (tc->capsule.use)
            CM_CapsuleTouchesCapsule(tc, model);
        else
            CM_BoxTouchesCapsule(tc, model);
    } else {
        CM_PositionTestLeaf(tc, &cmod->leaf);
    }
}

// Whether the start, the end and the size are finite numbers, four lanes
// at a time: x - x is 0 for a finite x and NaN for an infinite one or a
// NaN, and a sum with a NaN in it is NaN.
static bool CM_ShapeIsFinite(const traceContext_t *tc)
{
    static_assert(offsetof(traceContext_t, end) == offsetof(traceContext_t, start) + 3 * sizeof(float) &&
                      offsetof(traceContext_t, size) == offsetof(traceContext_t, start) + 6 * sizeof(float),
                  "the start, end and size are twelve floats in a row");
    const float *p = tc->start;
    __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4), c = _mm_loadu_ps(p + 8);
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_sub_ps(a, a), _mm_sub_ps(b, b)), _mm_sub_ps(c, c));
    return _mm_movemask_ps(_mm_cmpeq_ps(sum, _mm_setzero_ps())) == 15;
}

static void CM_RunSweep(traceContext_t *tc, clipHandle_t model, clipModel_t *cmod)
{
    tc->isPoint = tc->size[0][0] == 0 && tc->size[0][1] == 0 && tc->size[0][2] == 0;
    // The axial shortcut reduces dot products to single products, which
    // only gives the same values when every term is finite.
    tc->axialFast = !tc->capsule.use && !cm_plainSweep && CM_ShapeIsFinite(tc);
    if (tc->isPoint)
        VectorClear(tc->extents);
    else
        VectorCopy(tc->size[1], tc->extents);
    for (int i = 0; i < 3; i++)
        tc->extentMargins[i] = tc->extents[i] + 1;
    if (model == 0) {
        CM_SweepTree(tc, 0, 0, 1, tc->start, tc->end);
    } else if (CM_IsTemporaryCapsule(model)) {
        if (tc->capsule.use)
            CM_SweepCapsuleCapsule(tc, model);
        else
            CM_SweepBoxCapsule(tc, model);
    } else {
        CM_SweepLeaf(tc, &cmod->leaf);
    }
}

static void CM_FinishTrace(traceContext_t *tc, traceResult_t *result, const float *start, const float *end)
{
    // Every hit is kept only when nearer than the last, from 1 down, and
    // clamped at 0 (a move with a NaN leaves it unordered, not outside).
    KEST_ASSERT(!(tc->result.fraction < 0) && !(tc->result.fraction > 1));
    // A whole move ends exactly at end, not at a rounded start + 1 * move.
    if (tc->result.fraction == 1) {
        VectorCopy(end, tc->result.endPos);
    } else {
        for (int i = 0; i < 3; i++)
            tc->result.endPos[i] = start[i] + tc->result.fraction * (end[i] - start[i]);
    }
    *result = tc->result;
    c_brushTraces += tc->brushTraces;
    c_patchTraces += tc->patchTraces;
#if KEST_ASSERTS
    cm_marks.running = 0;
#endif
}

void CM_RunTrace(traceResult_t *result, const float *start, const float *end, const float *mins,
                 const float *maxs, clipHandle_t model, const float *origin, int contentMask, int capsule,
                 const capsuleShape_t *shape)
{
    if (!mins)
        mins = cm_zeroVector;
    if (!maxs)
        maxs = cm_zeroVector;
    clipModel_t *cmod = CM_ClipHandleToModel(model);

    queryMarks_t *marks = &cm_marks;
#if KEST_ASSERTS
    // A thread's traces share its marks, so one must not start inside another.
    KEST_ASSERT(!marks->running);
    marks->running = 1;
#endif
    c_traces++;

    // Every field is set below before it is read: only the result starts
    // as zeros, and the fields a position test leaves alone.
    traceContext_t tc;
    memset(&tc.result, 0, sizeof(tc.result));
    tc.result.fraction = 1;
    tc.isPoint = tc.axialFast = 0;
    tc.brushTraces = tc.patchTraces = 0;
    VectorClear(tc.extents);
    VectorCopy(origin, tc.modelOrigin);

    if (!cm.numNodes) {
        // No map: nothing is hit, so the move completes.
        CM_FinishTrace(&tc, result, start, end);
        return;
    }

    CM_BeginQuery(marks);
    // this thread's marks, read once for the whole query
    tc.brushMarks = marks->brushes;
    tc.patchMarks = marks->patches;
    tc.query = marks->query;
    tc.contents = contentMask;
    CM_SetTraceShape(&tc, start, end, mins, maxs, capsule, shape);
    CM_SetSweptBounds(&tc);
    if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2])
        CM_RunPositionTest(&tc, model, cmod);
    else
        CM_RunSweep(&tc, model, cmod);
    CM_FinishTrace(&tc, result, start, end);
}

void CM_TraceBox(traceResult_t *result, const float *start, const float *end, const float *mins,
                 const float *maxs, clipHandle_t model, int contentMask, int capsule)
{
    CM_RunTrace(result, start, end, mins, maxs, model, cm_zeroVector, contentMask, capsule, NULL);
}

// Rows: forward, the negated right vector, up.
static void CM_AxesFromAngles(const float *angles, float axes[3][3])
{
    float right[3];
    AnglesToVectors(angles, axes[0], right, axes[2]);
    VectorNegate(right, axes[1]);
}

static void CM_RotateByAxes(float *v, const float axes[3][3])
{
    float t[3];
    VectorCopy(v, t);
    for (int i = 0; i < 3; i++)
        v[i] = DotProduct(t, axes[i]);
}

static void CM_TransposeAxes(float axes[3][3])
{
    for (int i = 0; i < 3; i++) {
        for (int j = i + 1; j < 3; j++) {
            float t = axes[i][j];
            axes[i][j] = axes[j][i];
            axes[j][i] = t;
        }
    }
}

void CM_TraceBoxOriented(traceResult_t *result, const float *start, const float *end, const float *mins,
                         const float *maxs, clipHandle_t model, int contentMask, const float *origin,
                         const float *angles, int capsule)
{
    if (!mins)
        mins = cm_zeroVector;
    if (!maxs)
        maxs = cm_zeroVector;

    float size[2][3], localStart[3], localEnd[3];
    for (int i = 0; i < 3; i++) {
        float centre = (mins[i] + maxs[i]) * 0.5f;
        size[0][i] = mins[i] - centre;
        size[1][i] = maxs[i] - centre;
        localStart[i] = start[i] + centre - origin[i];
        localEnd[i] = end[i] + centre - origin[i];
    }

    int rotated = model != CLIPHANDLE_BOX && (angles[0] || angles[1] || angles[2]);

    capsuleShape_t shape;
    shape.use = capsule;
    shape.radius = size[1][0] > size[1][2] ? size[1][2] : size[1][0];
    shape.halfHeight = size[1][2];
    float t = shape.halfHeight - shape.radius;

    float axes[3][3];
    if (rotated) {
        CM_AxesFromAngles(angles, axes);
        CM_RotateByAxes(localStart, axes);
        CM_RotateByAxes(localEnd, axes);
        VectorSet(shape.offset, axes[0][2] * t, -axes[1][2] * t, axes[2][2] * t);
    } else {
        VectorSet(shape.offset, 0, 0, t);
    }

    CM_RunTrace(result, localStart, localEnd, size[0], size[1], model, origin, contentMask, capsule, &shape);

    if (rotated && result->fraction != 1.0f) {
        // The normal goes back to world orientation; the distance stays in
        // the model's frame.
        CM_TransposeAxes(axes);
        CM_RotateByAxes(result->plane.normal, axes);
        CM_SetPlaneTypeAndSigns(&result->plane);
    }

    if (result->fraction == 1.0f) {
        VectorCopy(end, result->endPos);
    } else {
        for (int i = 0; i < 3; i++)
            result->endPos[i] = start[i] + result->fraction * (end[i] - start[i]);
    }
}
