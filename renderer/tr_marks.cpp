// Mark fragments: a decal square projected along a direction, cut into the
// pieces that lie on the world's faces and patches near the visible part of
// the world, with texture coordinates that keep the decal square on the
// face it hits.

#include <limits.h>
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_marks.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"

// Size of each clip buffer in points. A chop leaves headroom below it for the points that cutting
// adds.
#define MAX_VERTS_ON_POLY       64
// Size of the static candidate list of RE_MarkFragments. Surfaces found after the list is full get
// no mark.
#define MAX_MARK_SURFACES       4096
#define MAX_PLAIN_MARK_SURFACES 64
// Half thickness, in world units, of the band in which a point counts as lying on a clip plane.
// Points inside it are kept as they are, so a cut makes no sliver edges there.
#define MARK_ON_EPSILON         0.5f

typedef float markPoint_t[3];

// Keeps the part of the polygon in front of the plane.
static void R_ChopPolyBehindPlane(int numIn, const markPoint_t *in, int *numOut, markPoint_t *out,
                                  const vector3_t normal, float dist)
{
    // A polygon of 62 or more points is dropped whole, which keeps room in the 64-point output for
    // the points added by the cut.
    if (numIn >= MAX_VERTS_ON_POLY - 2) {
        *numOut = 0;
        return;
    }
    float dists[MAX_VERTS_ON_POLY + 4];
    int sides[MAX_VERTS_ON_POLY + 4];
    int counts[3] = { 0, 0, 0 };
    enum { FRONT = 0, BACK = 1, ON = 2 };
    for (int i = 0; i < numIn; i++) {
        float d = DotProduct(in[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > MARK_ON_EPSILON ? FRONT : d < -MARK_ON_EPSILON ? BACK : ON;
        counts[sides[i]]++;
    }
    // The first point's side and distance are repeated past the end, so the edge from the last
    // point back to the first can read entry i + 1. The points have no such copy, hence the modulo
    // for p2.
    sides[numIn] = sides[0];
    dists[numIn] = dists[0];
    *numOut = 0;
    // Without a point clearly in front nothing is left, so a polygon lying in the plane itself is
    // dropped too.
    if (!counts[FRONT])
        return;
    if (!counts[BACK]) {
        *numOut = numIn;
        memcpy(out, in, numIn * sizeof(markPoint_t));
        return;
    }
    for (int i = 0; i < numIn; i++) {
        const float *p1 = in[i];
        if (sides[i] == ON) {
            VectorCopy(p1, out[(*numOut)++]);
            continue;
        }
        if (sides[i] == FRONT)
            VectorCopy(p1, out[(*numOut)++]);
        // Only an edge that runs between front and back needs a new point. If the next point is on
        // the plane, it is stored on its own turn, and a cut here would store it twice.
        if (sides[i + 1] == ON || sides[i + 1] == sides[i])
            continue;
        const float *p2 = in[(i + 1) % numIn];
        // The two distances have opposite signs here, so frac falls between 0 and 1. Distances 3
        // and -1 give d = 4 and frac = 0.75, a point three quarters of the way to p2.
        float d = dists[i] - dists[i + 1];
        float frac = d == 0 ? 0 : dists[i] / d;
        float *clip = out[(*numOut)++];
        for (int k = 0; k < 3; k++)
            clip[k] = p1[k] + frac * (p2[k] - p1[k]);
    }
}

// The caller's buffers, their limits and how far they are filled. Points are counted as points,
// not floats: point i starts at pointBuffer + i * MARK_POINT_FLOATS.
typedef struct {
    int maxPoints, maxFragments;
    float *pointBuffer;
    fragmentSpan_t *fragments;
    int returnedPoints, returnedFragments;
} markOutput_t;

// Clips one polygon by the planes; 1 when it was stored as a fragment.
static int R_ClipMarkFragment(int numPoints, markPoint_t clipPoints[2][MAX_VERTS_ON_POLY], int numPlanes,
                              const vector3_t *normals, const float *dists, markOutput_t *out)
{
    // The polygon comes in through clipPoints[0]. Each plane reads one half and writes the other,
    // and the flip after it makes pingPong name the newest result. Both halves get overwritten, so
    // callers must refill clipPoints[0] for each polygon.
    int pingPong = 0;
    for (int i = 0; i < numPlanes; i++) {
        R_ChopPolyBehindPlane(numPoints, clipPoints[pingPong], &numPoints, clipPoints[!pingPong], normals[i],
                              dists[i]);
        pingPong ^= 1;
        if (numPoints == 0)
            break;
    }
    if (numPoints == 0)
        return 0;
    // A fragment is stored whole or not at all. The counts stay as they were, so a later fragment
    // with fewer points may still fit.
    if (out->returnedPoints + numPoints > out->maxPoints || out->returnedFragments >= out->maxFragments)
        return 0; // no room: dropped
    fragmentSpan_t *f = &out->fragments[out->returnedFragments++];
    f->firstPoint = out->returnedPoints;
    f->numPoints = numPoints;
    for (int i = 0; i < numPoints; i++) {
        // Only the position is written here. RE_MarkFragments adds the texture coordinates at p[3]
        // and p[4] for the faces it maps itself.
        float *p = out->pointBuffer + (out->returnedPoints + i) * MARK_POINT_FLOATS;
        VectorCopy(clipPoints[pingPong][i], p);
    }
    out->returnedPoints += numPoints;
    return 1;
}

// 1 when a surface of its kind may take a mark in the box: grids, and the
// faces the box crosses that are turned towards the projection (a face
// hit straight on has a normal opposite to it).
static int R_KindTakesMarks(const int32_t *data, const vector3_t mins, const vector3_t maxs,
                            const vector3_t dir)
{
    if (!data)
        return 0;
    switch (R_SurfaceShape(*data)) {
    case SHAPE_FACE: {
        const surfaceFace_t *face = (const surfaceFace_t *)data;
        // Side 1 is wholly in front of the plane and side 2 wholly behind it, so only a box that
        // the plane cuts passes the test below.
        int s = BoxSideOfPlaneRaw(mins, maxs, face->plane.normal, face->plane.dist, face->plane.signBits);
        // With unit vectors, -0.5 means the face may lean up to 60 degrees away from a straight
        // hit. For a projection straight down, a floor gives -1 and passes, while a wall gives 0
        // and is refused.
        return s != 1 && s != 2 && !(DotProduct(face->plane.normal, dir) > -0.5f);
    }
    case SHAPE_GRID:
        return 1;
    // The other kinds take no marks.
    case SHAPE_TRIANGLES:
    case SHAPE_POLY:
    case SHAPE_OTHER:
        break;
    }
    return 0;
}

// Candidate surfaces under the node that the box touches, those whose kind
// takes marks.
static void R_CollectMarkSurfaces(const worldNode_t *node, const vector3_t mins, const vector3_t maxs,
                                  worldSurface_t **list, int size, int *count, const vector3_t dir)
{
    while (1) {
        // Nodes marked in the current visibility count or in the two before it are searched.
        // Anything older is skipped with all that lies below it.
        if (node->visFrame < trv.visCount - 2)
            return;
        // Contents of -1 mark a node that splits space. Any other value is a leaf, whose surfaces
        // are listed after the loop.
        if (node->contents != -1)
            break;
        // A box on one side of the plane follows that child in the loop. A box across the plane
        // recurses into the first child and carries on with the second.
        int side = BoxSideOfPlane(mins, maxs, node->plane);
        if (side == 1) {
            node = node->children[0];
        } else if (side == 2) {
            node = node->children[1];
        } else {
            R_CollectMarkSurfaces(node->children[0], mins, maxs, list, size, count, dir);
            node = node->children[1];
        }
    }
    for (int i = 0; i < node->numMarkSurfaces && *count < size; i++) {
        worldSurface_t *surf = node->firstMarkSurface[i];
        // A surface can be listed in several leaves. The viewCount stamp lets it be looked at once
        // per call, which works only because the callers raise trv.viewCount first.
        if (surf->viewCount == trv.viewCount)
            continue;
        const shaderDef_t *sh = surf->shader;
        // Refused unless proven fit: a surface without a shader, with a shader that takes no
        // impacts or marks, or with fog contents stays out.
        int excluded = 1;
        if (sh && !(sh->surfaceFlags & (SURF_NOIMPACT | SURF_NOMARKS)) && !(sh->contentFlags & CONTENTS_FOG))
            excluded = !R_KindTakesMarks(surf->data, mins, maxs, dir);
        // Refused surfaces are stamped as well, so the tests are not repeated when another leaf
        // lists them.
        surf->viewCount = trv.viewCount;
        if (!excluded)
            list[(*count)++] = surf;
    }
}

// The grid's cells as triangle pairs, each clipped by the planes when it
// faces the projection.
static int R_MarkGrid(const patchGrid_t *grid, const vector3_t dir, int numPlanes, const vector3_t *normals,
                      const float *dists, markOutput_t *out, int fast)
{
    markPoint_t clip[2][MAX_VERTS_ON_POLY];
    // Vertices are stored row by row, so a grid of 3 by 3 vertices has 4 cells and 8 triangles.
    for (int r = 0; r < grid->height - 1; r++) {
        for (int c = 0; c < grid->width - 1; c++) {
            const float *v00 = grid->vertices[r * grid->width + c].xyz;
            const float *v10 = grid->vertices[(r + 1) * grid->width + c].xyz;
            const float *v01 = grid->vertices[r * grid->width + c + 1].xyz;
            const float *v11 = grid->vertices[(r + 1) * grid->width + c + 1].xyz;
            // Both triangles share the diagonal from v10 to v01 and wind the same way, so on a
            // flat cell their normals point to the same side.
            const float *tris[2][3] = { { v00, v10, v01 }, { v01, v10, v11 } };
            // How far each triangle of the pair must face the projection. Both limits are much
            // looser than the -0.5 asked of a flat face, so the curved sides of a patch still take
            // the mark.
            const float limits[2] = { -0.1f, -0.05f };
            for (int t = 0; t < 2; t++) {
                vector3_t a, b, n;
                VectorSubtract(tris[t][0], tris[t][1], a);
                VectorSubtract(tris[t][2], tris[t][1], b);
                CrossProduct(a, b, n);
                if (fast)
                    VectorNormalizeFast(n);
                else
                    VectorNormalize(n);
                // Written as a negated comparison, so a collapsed triangle is skipped whether its
                // normal ends up as zero or as NaN.
                if (!(DotProduct(n, dir) < limits[t]))
                    continue;
                // Refilled for each triangle, because clipping the one before has overwritten both
                // halves.
                for (int k = 0; k < 3; k++)
                    VectorCopy(tris[t][k], clip[0][k]);
                // Answers 1 once the fragment list is full, which tells the caller to stop. A full
                // point buffer does not stop the walk.
                if (R_ClipMarkFragment(3, clip, numPlanes, normals, dists, out) &&
                    out->returnedFragments >= out->maxFragments)
                    return 1;
            }
        }
    }
    return 0;
}

static const int32_t *FaceIndexes(const surfaceFace_t *face)
{
    // The offset counts bytes from the start of the face record, hence the byte pointer.
    return (const int32_t *)((const uint8_t *)face + face->ofsIndexes);
}

// Grids, and faces in the plain mapping, are clipped by the volume swept from the square along the
// projection. In the textured mapping each face gets its own square laid in its plane, so the
// decal is not stretched on a slanted face. Those fragments come back with a negative numPoints.
int RE_MarkFragments(int orientation, const vector3_t *points, const vector3_t projection, int maxPoints,
                     float *pointBuffer, int maxFragments, fragmentSpan_t *fragmentBuffer)
{
    // Makes the stamps that earlier views and calls left on the surfaces stale. Without it
    // R_CollectMarkSurfaces would skip them.
    trv.viewCount++;
    // The sign must be read before the next line removes it: -32 asks for the plain mapping with
    // up to 32 fragments. INT_MIN has no positive counterpart, so it becomes 0 and is refused.
    int plain = maxFragments < 0;
    maxFragments = maxFragments == INT_MIN ? 0 : maxFragments < 0 ? -maxFragments : maxFragments;
    if (!trw.world || !trw.world->nodes || maxFragments <= 0 || maxPoints <= 0)
        return 0;
    float m = plain ? 1.0f : 0.0f;

    vector3_t centre = { 0, 0, 0 };
    for (int i = 0; i < 4; i++)
        VectorAdd(centre, points[i], centre);
    VectorScale(centre, 0.25f, centre);
    // The length of the projection also sets the decal's size: a projection 32 units long gives a
    // radius of 16.
    float radius = VectorLength(projection) * 0.5f;
    vector3_t dir;
    VectorNormalizeTo(projection, dir);

    vector3_t mins, maxs;
    ClearBounds(mins, maxs);
    for (int i = 0; i < 4; i++) {
        vector3_t p;
        AddPointToBounds(points[i], mins, maxs);
        // The search box reaches from 20 units before the square to the end of the projection. The
        // plain mapping stretches both ends with the radius: at radius 16 the near reach becomes
        // 20 * 4.2 = 84 units.
        VectorAddScaled(points[i], 1 + m * radius * 4, projection, p);
        AddPointToBounds(p, mins, maxs);
        VectorAddScaled(points[i], -20 * (1 + m * radius * 0.05f * 4), dir, p);
        AddPointToBounds(p, mins, maxs);
    }

    vector3_t normals[6];
    float dists[6];
    vector3_t back;
    VectorNegate(projection, back);
    // Side planes through the square's edges, whose normals must point inwards because clipping
    // keeps the front. The points must therefore run clockwise when looking along the projection:
    // projecting down -z, an edge along +x gives the normal -y.
    for (int i = 0; i < 4; i++) {
        vector3_t edge;
        VectorSubtract(points[(i + 1) % 4], points[i], edge);
        CrossProduct(edge, back, normals[i]);
        VectorNormalize(normals[i]);
        dists[i] = DotProduct(normals[i], points[i]);
    }
    // The last two planes bound the depth around the first point: one radius either way, or eleven
    // in the plain mapping. Radius 16 gives 16 or 176 units.
    VectorCopy(dir, normals[4]);
    dists[4] = DotProduct(dir, points[0]) - radius * (1 + 10 * m);
    VectorNegate(dir, normals[5]);
    dists[5] = -DotProduct(dir, points[0]) - radius * (1 + 10 * m);

    // Static, so two calls must not overlap.
    static worldSurface_t *candidates[MAX_MARK_SURFACES];
    int numCandidates = 0;
    R_CollectMarkSurfaces(&trw.world->nodes[0], mins, maxs, candidates, MAX_MARK_SURFACES, &numCandidates,
                          dir);

    markOutput_t out = { maxPoints, maxFragments, pointBuffer, fragmentBuffer, 0, 0 };
    markPoint_t clip[2][MAX_VERTS_ON_POLY];
    for (int s = 0; s < numCandidates; s++) {
        // Never null here, since R_KindTakesMarks refuses a surface without data.
        const int32_t *data = candidates[s]->data;
        if (*data == SF_GRID) {
            if (R_MarkGrid((const patchGrid_t *)data, dir, 6, normals, dists, &out, 0))
                return out.returnedFragments;
            continue;
        }
        if (*data != SF_FACE)
            continue;
        const surfaceFace_t *face = (const surfaceFace_t *)data;
        const int32_t *indexes = FaceIndexes(face);
        if (plain) {
            // Stops before an incomplete triple at the end of the index list.
            for (int k = 0; k + 2 < face->numIndexes; k += 3) {
                for (int j = 0; j < 3; j++)
                    VectorCopy(face->points[indexes[k + j]].xyz, clip[0][j]);
                if (R_ClipMarkFragment(3, clip, 6, normals, dists, &out) &&
                    out.returnedFragments >= maxFragments)
                    return out.returnedFragments;
            }
            continue;
        }

        // The decal square laid on the face, turned by the orientation.
        const float *n = face->plane.normal;
        float d = DotProduct(centre, n) - face->plane.dist;
        if (d < -0.5f && DotProduct(n, dir) >= 0.01f)
            continue;
        // A face whose plane lies farther from the square's centre than the radius gets no mark.
        // This stands in for the depth planes, which the textured mapping does not clip faces by.
        if (fabsf(d) > radius)
            continue;
        vector3_t c, axis[3], perpendicular;
        VectorAddScaled(centre, -d, dir, c);
        // Removes the distance still left along the normal, so c ends on the face's plane.
        VectorAddScaled(c, -(DotProduct(c, n) - face->plane.dist), n, c);
        VectorCopy(n, axis[0]);
        VectorNormalize(axis[0]);
        // axis[2] is a direction in the face turned by orientation degrees about the normal, and
        // axis[1] is square to both. The two span the decal.
        MakePerpendicularVector(perpendicular, axis[0]);
        RotatePointAroundAxis(axis[2], axis[0], perpendicular, (float)orientation);
        CrossProduct(axis[0], axis[2], axis[1]);
        // Maps -radius to radius onto 0 to 1. At radius 16 a point 8 units along axis[1] gets 8 /
        // 32 + 0.5 = 0.75.
        float texScale = 0.5f / radius;
        vector3_t corners[4];
        const float signs[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        for (int i = 0; i < 4; i++) {
            VectorAddScaled(c, signs[i][0] * radius, axis[1], corners[i]);
            VectorAddScaled(corners[i], signs[i][1] * radius, axis[2], corners[i]);
        }
        vector3_t edgeNormals[4];
        float edgeDists[4];
        for (int i = 0; i < 4; i++) {
            vector3_t edge;
            VectorSubtract(corners[(i + 1) % 4], corners[i], edge);
            CrossProduct(edge, n, edgeNormals[i]);
            VectorNormalize(edgeNormals[i]);
            edgeDists[i] = DotProduct(edgeNormals[i], corners[i]);
        }
        for (int k = 0; k + 2 < face->numIndexes; k += 3) {
            for (int j = 0; j < 3; j++)
                VectorCopy(face->points[indexes[k + j]].xyz, clip[0][j]);
            if (!R_ClipMarkFragment(3, clip, 4, edgeNormals, edgeDists, &out))
                continue;
            // The fragment that R_ClipMarkFragment has just stored is the last one.
            fragmentSpan_t *f = &fragmentBuffer[out.returnedFragments - 1];
            for (int j = 0; j < f->numPoints; j++) {
                float *p = pointBuffer + (f->firstPoint + j) * MARK_POINT_FLOATS;
                vector3_t delta;
                VectorSubtract(p, c, delta);
                p[3] = DotProduct(delta, axis[1]) * texScale + 0.5f;
                p[4] = DotProduct(delta, axis[2]) * texScale + 0.5f;
            }
            // The negative count tells the caller that these points carry texture coordinates. It
            // must follow the loop above, which still counts up to the positive number.
            f->numPoints = -f->numPoints;
            if (out.returnedFragments >= maxFragments)
                return out.returnedFragments;
        }
    }
    return out.returnedFragments;
}

// Works like the plain mapping of RE_MarkFragments, but with one side plane per polygon edge and
// fixed depth limits. The points must run clockwise when looking along the projection, as there.
int R_MarkFragmentsPlain(int numPoints, const vector3_t *points, const vector3_t projection, int maxPoints,
                         float *pointBuffer, int maxFragments, fragmentSpan_t *fragmentBuffer)
{
    trv.viewCount++;
    if (!trw.world || !trw.world->nodes || numPoints <= 0 || maxFragments <= 0 || maxPoints <= 0)
        return 0;
    // Points past the 64th are ignored, and the polygon closes from the 64th back to the first.
    // The plane arrays hold two more entries for the depth planes.
    if (numPoints > MAX_VERTS_ON_POLY)
        numPoints = MAX_VERTS_ON_POLY;
    vector3_t dir;
    VectorNormalizeTo(projection, dir);
    vector3_t mins, maxs;
    ClearBounds(mins, maxs);
    for (int i = 0; i < numPoints; i++) {
        vector3_t p;
        AddPointToBounds(points[i], mins, maxs);
        VectorAdd(points[i], projection, p);
        AddPointToBounds(p, mins, maxs);
        VectorAddScaled(points[i], -20, dir, p);
        AddPointToBounds(p, mins, maxs);
    }
    vector3_t normals[MAX_VERTS_ON_POLY + 2];
    float dists[MAX_VERTS_ON_POLY + 2];
    vector3_t back;
    VectorNegate(projection, back);
    for (int i = 0; i < numPoints; i++) {
        vector3_t edge;
        VectorSubtract(points[(i + 1) % numPoints], points[i], edge);
        CrossProduct(edge, back, normals[i]);
        VectorNormalize(normals[i]);
        dists[i] = DotProduct(normals[i], points[i]);
    }
    VectorCopy(dir, normals[numPoints]);
    // The kept depth runs from 32 units before the first point to 20 units past it, measured along
    // dir, whatever the length of the projection.
    dists[numPoints] = DotProduct(dir, points[0]) - 32;
    VectorNegate(dir, normals[numPoints + 1]);
    dists[numPoints + 1] = -DotProduct(dir, points[0]) - 20;
    int numPlanes = numPoints + 2;

    // A short list on the stack: surfaces found after the 64th get no mark.
    worldSurface_t *candidates[MAX_PLAIN_MARK_SURFACES];
    int numCandidates = 0;
    R_CollectMarkSurfaces(&trw.world->nodes[0], mins, maxs, candidates, MAX_PLAIN_MARK_SURFACES,
                          &numCandidates, dir);
    markOutput_t out = { maxPoints, maxFragments, pointBuffer, fragmentBuffer, 0, 0 };
    markPoint_t clip[2][MAX_VERTS_ON_POLY];
    for (int s = 0; s < numCandidates; s++) {
        const int32_t *data = candidates[s]->data;
        if (*data == SF_GRID) {
            if (R_MarkGrid((const patchGrid_t *)data, dir, numPlanes, normals, dists, &out, 1))
                return out.returnedFragments;
        } else if (*data == SF_FACE) {
            const surfaceFace_t *face = (const surfaceFace_t *)data;
            if (DotProduct(face->plane.normal, dir) > -0.5f)
                continue;
            const int32_t *indexes = FaceIndexes(face);
            for (int k = 0; k + 2 < face->numIndexes; k += 3) {
                for (int j = 0; j < 3; j++)
                    VectorCopy(face->points[indexes[k + j]].xyz, clip[0][j]);
                if (R_ClipMarkFragment(3, clip, numPlanes, normals, dists, &out) &&
                    out.returnedFragments >= maxFragments)
                    return out.returnedFragments;
            }
        }
    }
    return out.returnedFragments;
}
