// Capsules: traces of a capsule or a box against the temporary capsule
// model, built from sphere and vertical cylinder sweeps.
#include "collision/cm_local.h"

// ---------------------------------------------------------------- geometry

static void CM_ClosestOnLine(const float *point, const float *linePoint, const float *dir, float *out)
{
    float d[3];
    VectorSubtract(point, linePoint, d);
    VectorAddScaled(linePoint, DotProduct(dir, d), dir, out);
}

// Works from the projection of point on the infinite line through a and b, so dir must be unit
// length. Where the projection falls outside a..b on an axis, the nearer end replaces it; one such
// axis settles the matter, because the three points lie on one line.
static float CM_SegmentDistanceSquared(const float *point, const float *a, const float *b, const float *dir)
{
    float proj[3], d[3];
    CM_ClosestOnLine(point, a, dir, proj);
    for (int i = 0; i < 3; i++) {
        if ((proj[i] > a[i] && proj[i] > b[i]) || (proj[i] < a[i] && proj[i] < b[i])) {
            if (fabsf(proj[i] - a[i]) < fabsf(proj[i] - b[i]))
                VectorCopy(a, proj);
            else
                VectorCopy(b, proj);
            break;
        }
    }
    VectorSubtract(point, proj, d);
    return VectorLengthSquared(d);
}

// The result is an approximation, good enough for the quadratic in CM_FirstEntry, which passes
// only values above zero. An x of 0 gives 0, since the estimate stays finite and is multiplied by
// x.
float CM_FastSquareRoot(float x)
{
    // Reciprocal square root by the bit trick, two Newton steps, times x.
    float y = BitsAsFloat(0x5f3759df - (FloatAsBits(x) >> 1));
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return x * y;
}

// A capsule hit: the normal is made unit length (a start within the gap
// gives a shorter one) and the plane is typed from it.
static void CM_CapsuleHit(traceContext_t *tc, float fraction, const float *normal, const float *hitPoint)
{
    clipPlane_t *plane = &tc->result.plane;
    tc->result.fraction = fraction;
    VectorCopy(normal, plane->normal);
    VectorNormalize(plane->normal);
    // hitPoint is relative to the model, so the model's origin is added before the distance is
    // taken. With normal (1, 0, 0), modelOrigin (100, 0, 0) and hitPoint (20, 0, 0) the plane's
    // dist is 120.
    float world[3];
    VectorAdd(tc->modelOrigin, hitPoint, world);
    plane->dist = DotProduct(plane->normal, world);
    // Must follow the normalising, because the axial types are recognised by a component of
    // exactly 1.
    CM_SetPlaneTypeAndSigns(plane);
    tc->result.contents = BODY_CONTENTS;
}

// ---------------------------------------------------------------- sweeps

// Where a move from offset v (to the centre) along the unit dir first
// enters the circle or sphere of radius r1, as a fraction of length (0 when
// it starts inside); false when it never does.
static int CM_FirstEntry(const float *v, const float *dir, float r1, float length, float *f)
{
    // Solves t*t + b*t + q = 0 for the distance t along dir; the square term has no factor because
    // dir is unit length. For v (-100, 0, 0), dir (1, 0, 0), r1 20 and length 200: b is -200, q is
    // 9600, d is 1600, t is (200 - 40) / 2 = 80 and the fraction is 0.4.
    float b = 2.0f * DotProduct(dir, v);
    float q = VectorLengthSquared(v) - r1 * r1;
    float d = b * b - 4.0f * q;
    // A move that just grazes the surface (d of 0) counts as a miss.
    if (d <= 0)
        return 0;
    *f = (-b - CM_FastSquareRoot(d)) * 0.5f;
    // A negative root means the surface lies behind the start. That also happens for a move
    // heading away, so both sweeps first reject paths that keep clear and end beyond the gap.
    if (*f < 0)
        *f = 0;
    else
        *f /= length;
    return 1;
}

// Sweeps a point against a sphere whose radius already includes the trace's own. A start inside
// ends the matter with fraction 0 and no plane; otherwise a hit is stored only if it comes before
// the fraction already in the result.
static void CM_SweepSphere(traceContext_t *tc, const float *centre, float radius, const float *start,
                           const float *end)
{
    float v[3], dir[3];
    VectorSubtract(start, centre, v);
    VectorSubtract(end, centre, dir);
    if (VectorLengthSquared(v) < radius * radius) {
        tc->result.fraction = 0;
        tc->result.startSolid = 1;
        if (VectorLengthSquared(dir) < radius * radius)
            tc->result.allSolid = 1;
        return;
    }

    VectorSubtract(end, start, dir);
    float length = VectorNormalize(dir);

    float endDelta[3];
    VectorSubtract(end, centre, endDelta);
    float gapRadius = radius + TRACE_SURFACE_GAP;
    // The move is dropped only if it both stays outside the true radius and ends beyond the gap.
    // One that merely stops within the gap still goes on to the entry test.
    if (CM_SegmentDistanceSquared(centre, start, end, dir) >= radius * radius &&
        VectorLengthSquared(endDelta) > gapRadius * gapRadius)
        return;

    // Contact is decided with the true radius, but the stopping point is found on a sphere one
    // unit larger: for a radius of 32 the point halts 33 from the centre.
    float r1 = radius + 1, f;
    if (!CM_FirstEntry(v, dir, r1, length, &f))
        return;
    if (f < tc->result.fraction) {
        float p[3], normal[3];
        for (int i = 0; i < 3; i++)
            p[i] = start[i] + f * (end[i] - start[i]);
        VectorSubtract(p, centre, normal);
        VectorScale(normal, 1.0f / r1, normal);
        CM_CapsuleHit(tc, f, normal, p);
    }
}

static float CM_HorizontalDistanceSquared(const float *a, const float *b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// Handles only the upright wall between the end spheres; halfHeight is half the length of that
// wall, not of the whole capsule.
static void CM_SweepVerticalCylinder(traceContext_t *tc, const float *centre, float radius, float halfHeight,
                                     const float *start, const float *end)
{
    float r2 = radius * radius;
    if (start[2] >= centre[2] - halfHeight && start[2] <= centre[2] + halfHeight &&
        CM_HorizontalDistanceSquared(start, centre) < r2) {
        tc->result.fraction = 0;
        tc->result.startSolid = 1;
        if (CM_HorizontalDistanceSquared(end, centre) < r2)
            tc->result.allSolid = 1;
        return;
    }

    // Dropping z turns the cylinder into a circle and the move into a flat one. The fraction found
    // there holds for the full move too, as z changes in step with x and y.
    float start2[3] = { start[0], start[1], 0 };
    float end2[3] = { end[0], end[1], 0 };
    float centre2[3] = { centre[0], centre[1], 0 };
    float dir[3];
    VectorSubtract(end2, start2, dir);
    float length = VectorNormalize(dir);

    float gapRadius = radius + TRACE_SURFACE_GAP;
    if (CM_SegmentDistanceSquared(centre2, start2, end2, dir) >= r2 &&
        CM_HorizontalDistanceSquared(end, centre) > gapRadius * gapRadius)
        return;

    float r1 = radius + 1, f, v[3];
    VectorSubtract(start2, centre2, v);
    if (!CM_FirstEntry(v, dir, r1, length, &f))
        return;
    if (f < tc->result.fraction) {
        float p[3];
        for (int i = 0; i < 3; i++)
            p[i] = start[i] + f * (end[i] - start[i]);
        // An entry above or below the wall is no hit here; the sphere sweeps that
        // CM_SweepCapsuleCapsule makes afterwards cover the rounded ends.
        if (p[2] >= centre[2] - halfHeight && p[2] <= centre[2] + halfHeight) {
            float normal[3] = { (p[0] - centre[0]) / r1, (p[1] - centre[1]) / r1, 0 };
            CM_CapsuleHit(tc, f, normal, p);
        }
    }
}

// ---------------------------------------------------------------- the model

typedef struct {
    float centre[3];
    float radius;
    // Half of the full height, rounded ends included, so it is not less than radius.
    float halfHeight;
    float top[3];    // upper sphere centre
    float bottom[3]; // lower sphere centre
} modelCapsule_t;

// Fits an upright capsule into the model's bounds, and hands the bounds back as well. For (-18,
// -18, -24) to (18, 18, 48) the centre is (0, 0, 12), the radius 18, halfHeight 36, and the sphere
// centres lie at z 30 and z -6.
static void CM_ModelCapsule(clipHandle_t model, float *mins, float *maxs, modelCapsule_t *mc)
{
    CM_GetModelBounds(model, mins, maxs);
    float h[3];
    for (int i = 0; i < 3; i++) {
        mc->centre[i] = (mins[i] + maxs[i]) * 0.5f;
        h[i] = maxs[i] - mc->centre[i];
    }
    // Taking the smaller half extent keeps the sphere offset from going negative. Bounds flatter
    // than they are wide get both spheres at the centre.
    mc->radius = h[0] > h[2] ? h[2] : h[0];
    mc->halfHeight = h[2];
    float offset[3] = { 0, 0, mc->halfHeight - mc->radius };
    VectorAdd(mc->centre, offset, mc->top);
    VectorSubtract(mc->centre, offset, mc->bottom);
}

// Adds the two radii so that the trace's capsule can be swept as points against a fatter model.
// The sweeps share tc->result and each keeps the nearer hit, so together they give the first
// contact.
void CM_SweepCapsuleCapsule(traceContext_t *tc, clipHandle_t model)
{
    float mins[3], maxs[3];
    modelCapsule_t mc;
    CM_ModelCapsule(model, mins, maxs, &mc);
    for (int i = 0; i < 3; i++) {
        if (tc->bounds[0][i] > maxs[i] + 1 || tc->bounds[1][i] < mins[i] - 1)
            return;
    }

    float startTop[3], startBottom[3], endTop[3], endBottom[3];
    VectorAdd(tc->start, tc->capsule.offset, startTop);
    VectorSubtract(tc->start, tc->capsule.offset, startBottom);
    VectorAdd(tc->end, tc->capsule.offset, endTop);
    VectorSubtract(tc->end, tc->capsule.offset, endBottom);

    float radius = mc.radius + tc->capsule.radius;
    // A purely vertical move has no horizontal direction to sweep along, so the spheres alone
    // decide it.
    if (tc->start[0] != tc->end[0] || tc->start[1] != tc->end[1]) {
        // The sum of both straight half lengths. Two capsules of half height 36 and radius 18 give
        // 72 - 36 = 36; at 0 or less there is no wall to hit.
        float height = mc.halfHeight + tc->capsule.halfHeight - radius;
        if (height > 0)
            CM_SweepVerticalCylinder(tc, mc.centre, radius, height, tc->start, tc->end);
    }
    // Opposite ends are paired: coming from above, the trace's lower sphere meets the model's
    // upper one, and from below the reverse.
    CM_SweepSphere(tc, mc.top, radius, startBottom, endBottom);
    CM_SweepSphere(tc, mc.bottom, radius, startTop, endTop);
}

static void CM_SetInside(traceContext_t *tc)
{
    tc->result.startSolid = tc->result.allSolid = 1;
    tc->result.fraction = 0;
}

// Tests the start position only. Any overlap between the four sphere pairs, or between the
// straight parts, marks the trace as stuck; later hits just store the same values again.
void CM_CapsuleTouchesCapsule(traceContext_t *tc, clipHandle_t model)
{
    float mins[3], maxs[3];
    modelCapsule_t mc;
    CM_ModelCapsule(model, mins, maxs, &mc);
    float radius = mc.radius + tc->capsule.radius;
    float r2 = radius * radius;

    float top[3], bottom[3], d[3];
    VectorAdd(tc->start, tc->capsule.offset, top);
    VectorSubtract(tc->start, tc->capsule.offset, bottom);

    const float *modelSpheres[2] = { mc.top, mc.bottom };
    const float *traceSpheres[2] = { top, bottom };
    for (const float *m : modelSpheres) {
        for (const float *t : traceSpheres) {
            VectorSubtract(m, t, d);
            if (VectorLengthSquared(d) < r2)
                CM_SetInside(tc);
        }
    }
    // Catches capsules that overlap side by side between their sphere centres. The distance is
    // taken from top alone, so the trace's capsule is treated as upright.
    if (((top[2] >= mc.bottom[2] && top[2] <= mc.top[2]) ||
         (bottom[2] >= mc.bottom[2] && bottom[2] <= mc.top[2])) &&
        CM_HorizontalDistanceSquared(top, mc.centre) < r2)
        CM_SetInside(tc);
}

// The roles swap: the model's capsule becomes the trace's shape, and the
// trace's box becomes the temporary box model.
static const clipLeaf_t *CM_SwapBoxAndCapsule(traceContext_t *tc, clipHandle_t model)
{
    float mins[3], maxs[3];
    modelCapsule_t mc;
    // Has to come before CM_BoxClipHandle below, which overwrites the same per-thread bounds that
    // describe the capsule here.
    CM_ModelCapsule(model, mins, maxs, &mc);
    // Changes the trace itself: start and end become relative to the capsule's centre, while the
    // direction of the move is kept.
    VectorSubtract(tc->start, mc.centre, tc->start);
    VectorSubtract(tc->end, mc.centre, tc->end);

    tc->capsule.use = 1;
    tc->capsule.radius = mc.radius;
    tc->capsule.halfHeight = mc.halfHeight;
    VectorSet(tc->capsule.offset, 0, 0, mc.halfHeight - mc.radius);

    clipHandle_t box = CM_BoxClipHandle(tc->size[0], tc->size[1], 0);
    return &CM_ClipHandleToModel(box)->leaf;
}

void CM_BoxTouchesCapsule(traceContext_t *tc, clipHandle_t model)
{
    // The bounds test uses the trace's bounds from before the swap.
    CM_PositionTestLeaf(tc, CM_SwapBoxAndCapsule(tc, model));
}

// The swap runs while the argument is evaluated, so CM_SweepLeaf already sees the changed start,
// end and capsule.
void CM_SweepBoxCapsule(traceContext_t *tc, clipHandle_t model)
{
    CM_SweepLeaf(tc, CM_SwapBoxAndCapsule(tc, model));
}
