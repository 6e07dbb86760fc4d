// Patch facets: a curved patch is flattened into a grid of points on the
// curve, each grid square becomes one or two planar facets closed by border
// and bevel planes, so that traces can treat a facet like a thin brush.
#include "collision/cm_local.h"

#define POINT_EPSILON      0.1f
// Serves twice: CM_FindFacetPlane reuses a plane whose distance to three points is within this,
// and CM_FacetPointSide calls a point that near "on". Corners that were matched to a shared plane
// therefore do not count as lying on one side of it.
#define PLANE_TRI_EPSILON  0.1f
#define NORMAL_EPSILON     0.0001f
#define DIST_EPSILON       0.02f
#define WRAP_POINT_EPSILON 0.1f
#define SUBDIVIDE_DISTANCE 16.0f
#define MAX_FACET_SIZE     4096.0f

// Per-patch work: the plane pool and the facets, copied to the hunk at the end.
static int numPlanes;
// Scratch shared by every patch build, with numPlanes and numFacets reset in CM_GridToFacets.
// Facets refer to planes by index into this pool, so entries must not move or be reordered during
// a build, and only one patch can be built at a time.
static facetPlane_t planes[MAX_PATCH_PLANES];
static int numFacets;
static patchFacet_t facets[MAX_FACETS];

// The grid is large (about 200 KB), so it is kept off the stack.
static patchGrid_t cm_grid;
// Plane index for each grid square [i][j] and triangle: 0 is (i,j), (i+1,j), (i+1,j+1) and 1 is
// (i+1,j+1), (i,j+1), (i,j). A triangle with no area holds -1.
static int gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];

// Debug drawing state.
// The facet a thread's last trace hit: each thread keeps its own, and the
// drawing reads the main thread's.
static thread_local const patchFacets_t *debugFacets;
static thread_local const patchFacet_t *debugFacet;
static int debugBlock;
static float debugBlockPoints[4][3];

// ---------------------------------------------------------------- plane pool

static int CM_PlaneThroughPoints(float *plane, const float *a, const float *b, const float *c)
{
    float d1[3], d2[3];
    VectorSubtract(b, a, d1);
    VectorSubtract(c, a, d2);
    // The normal is (c - a) x (b - a), so the points run clockwise when seen from the front. With
    // a at the origin, b = (0,1,0) and c = (1,0,0) it is (0,0,1). Swapping two points turns the
    // plane round.
    CrossProduct(d2, d1, plane);
    // Points on one line, or coinciding, give a zero normal. The caller then gets 0 and plane[3]
    // is never written.
    if (VectorNormalize(plane) == 0)
        return 0;
    plane[3] = DotProduct(a, plane);
    return 1;
}

static int CM_PlaneSignBits(const float *normal)
{
    return PlaneSignBits(normal);
}

static int CM_AddPoolPlane(const float *plane)
{
    if (numPlanes == MAX_PATCH_PLANES)
        CM_DropError("MAX_PATCH_PLANES");
    Vector4Copy(plane, planes[numPlanes].plane);
    planes[numPlanes].signBits = CM_PlaneSignBits(plane);
    return numPlanes++;
}

// Returns the first pooled plane that faces the same way and passes within 0.1 of all three
// points, else adds a new one; -1 means the points span no plane. Testing points rather than
// comparing normals lets small, nearly coplanar triangles share an index, and CM_GridToFacets
// relies on equal indices to recognise flat neighbours.
static int CM_FindFacetPlane(const float *p1, const float *p2, const float *p3)
{
    float plane[4];
    if (!CM_PlaneThroughPoints(plane, p1, p2, p3))
        return -1;
    for (int i = 0; i < numPlanes; i++) {
        const float *p = planes[i].plane;
        // A plane facing the other way is not reused, since the caller gets no flip flag to tell
        // it apart.
        if (DotProduct(plane, p) < 0)
            continue;
        if (fabsf(DotProduct(p1, p) - p[3]) > PLANE_TRI_EPSILON)
            continue;
        if (fabsf(DotProduct(p2, p) - p[3]) > PLANE_TRI_EPSILON)
            continue;
        if (fabsf(DotProduct(p3, p) - p[3]) > PLANE_TRI_EPSILON)
            continue;
        return i;
    }
    return CM_AddPoolPlane(plane);
}

static int CM_PlaneEqual(const float *a, const float *b)
{
    return fabsf(a[0] - b[0]) < NORMAL_EPSILON && fabsf(a[1] - b[1]) < NORMAL_EPSILON &&
           fabsf(a[2] - b[2]) < NORMAL_EPSILON && fabsf(a[3] - b[3]) < DIST_EPSILON;
}

// Matches planes regardless of facing: a = (0,0,1,8) and b = (0,0,-1,-8) match with flipped set to
// 1. Without a match, flipped is left untouched, so callers must set it themselves if they read it
// then.
int CM_PlanesMatch(const float *a, const float *b, int *flipped)
{
    if (CM_PlaneEqual(a, b)) {
        *flipped = 0;
        return 1;
    }
    float negated[4] = { -b[0], -b[1], -b[2], -b[3] };
    if (CM_PlaneEqual(a, negated)) {
        *flipped = 1;
        return 1;
    }
    return 0;
}

// Here flipped describes the pool entry returned: 1 means it is the negation of the plane asked
// for. CM_AddBorder turns that straight into the inward flag.
static int CM_FindFacetPlaneFlipped(const float *plane, int *flipped)
{
    for (int i = 0; i < numPlanes; i++) {
        if (CM_PlanesMatch(planes[i].plane, plane, flipped))
            return i;
    }
    *flipped = 0;
    return CM_AddPoolPlane(plane);
}

// Makes a nearly axial unit vector exactly axial. CM_AddFacetBevels compares components with == 1
// and == -1 afterwards, which would miss a value such as 0.99995.
static void CM_SnapNormal(float *normal)
{
    for (int i = 0; i < 3; i++) {
        if (fabsf(normal[i] - 1) < NORMAL_EPSILON) {
            VectorClear(normal);
            normal[i] = 1;
            return;
        }
        if (fabsf(normal[i] - -1) < NORMAL_EPSILON) {
            VectorClear(normal);
            normal[i] = -1;
            return;
        }
    }
}

// ---------------------------------------------------------------- grid

static int CM_PointsClose(const float *a, const float *b)
{
    return fabsf(a[0] - b[0]) <= WRAP_POINT_EPSILON && fabsf(a[1] - b[1]) <= WRAP_POINT_EPSILON &&
           fabsf(a[2] - b[2]) <= WRAP_POINT_EPSILON;
}

// The grid wraps when its first and last columns coincide in every row, as on a closed tube. One
// row that differs is enough to leave it open.
static void CM_GridSetWrapWidth(patchGrid_t *grid)
{
    for (int j = 0; j < grid->height; j++) {
        if (!CM_PointsClose(grid->points[0][j], grid->points[grid->width - 1][j])) {
            grid->wrapWidth = 0;
            return;
        }
    }
    grid->wrapWidth = 1;
}

// Measures how far the curve's midpoint lies from the chord's. For a = (0,0,0), b = (32,40,0), c =
// (64,0,0) the midpoints are (32,20,0) and (32,0,0), so the distance is 20 and the span is split
// at the limit of 16.
static int CM_ColumnNeedsSplit(const float *a, const float *b, const float *c)
{
    float cmid[3], lmid[3], delta[3];
    for (int i = 0; i < 3; i++) {
        lmid[i] = 0.5f * (a[i] + c[i]);
        cmid[i] = 0.5f * (0.5f * (a[i] + b[i]) + 0.5f * (b[i] + c[i]));
    }
    VectorSubtract(cmid, lmid, delta);
    return VectorLength(delta) >= SUBDIVIDE_DISTANCE;
}

// Cuts one quadratic span into two that trace the same curve: a, out1, out2 and out2, out3, c,
// with out2 on the curve. The outputs must not overlap the inputs, because b is still read after
// out1 is written.
static void CM_SplitQuadratic(const float *a, const float *b, const float *c, float *out1, float *out2,
                              float *out3)
{
    for (int i = 0; i < 3; i++) {
        out1[i] = 0.5f * (a[i] + b[i]);
        out3[i] = 0.5f * (b[i] + c[i]);
        out2[i] = 0.5f * (out1[i] + out3[i]);
    }
}

static void CM_GridRemoveColumn(patchGrid_t *grid, int column)
{
    for (int j = 0; j < grid->height; j++) {
        for (int k = column; k < grid->width - 1; k++)
            VectorCopy(grid->points[k + 1][j], grid->points[k][j]);
    }
    grid->width--;
}

// On entry, even columns are span ends and odd ones are control points. Each span is split until
// flat and then loses its control column, so what remains lies on the curve, apart from rounding.
// In the example of CM_ColumnNeedsSplit, width 3 grows to 5, both halves have a distance of 5, and
// their control columns go, leaving width 3.
static void CM_GridSubdivideColumns(patchGrid_t *grid)
{
    for (int i = 0; i < grid->width - 2;) {
        int j;
        for (j = 0; j < grid->height; j++) {
            // One row that bends too much splits the span in all rows, which keeps the grid
            // rectangular.
            if (CM_ColumnNeedsSplit(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 2][j]))
                break;
        }
        // A split that would pass the grid's size keeps the chord instead.
        if (j == grid->height || grid->width + 2 > MAX_GRID_SIZE) {
            // Flat enough: the middle control column is not needed.
            CM_GridRemoveColumn(grid, i + 1);
            // After the removal, column i + 1 is the old span end, so stepping by one lands on the
            // start of the next span.
            i++;
            continue;
        }
        for (j = 0; j < grid->height; j++) {
            // Copies are needed because the split writes over column i + 1, where the control
            // point was, and over i + 2, where the span end was.
            float prev[3], mid[3], next[3];
            VectorCopy(grid->points[i][j], prev);
            VectorCopy(grid->points[i + 1][j], mid);
            VectorCopy(grid->points[i + 2][j], next);
            // Runs from the last column down so that no point is overwritten before it has moved.
            // The old column i + 2 ends up at i + 4, freeing i + 1 to i + 3 for the split. The
            // width changes only after all rows are done, as each row's shift uses the old value.
            for (int k = grid->width - 1; k > i + 1; k--)
                VectorCopy(grid->points[k][j], grid->points[k + 2][j]);
            CM_SplitQuadratic(prev, mid, next, grid->points[i + 1][j], grid->points[i + 2][j],
                              grid->points[i + 3][j]);
        }
        grid->width += 2;
        // The new columns are examined again.
    }
}

// A column is dropped only if it is close to its left neighbour in every row. The index stays put
// after a removal, so a run of duplicates collapses into its first column.
static void CM_GridRemoveDuplicateColumns(patchGrid_t *grid)
{
    for (int i = 0; i < grid->width - 1;) {
        int j;
        for (j = 0; j < grid->height; j++) {
            if (!CM_PointsClose(grid->points[i][j], grid->points[i + 1][j]))
                break;
        }
        if (j == grid->height)
            CM_GridRemoveColumn(grid, i + 1);
        else
            i++;
    }
}

static void CM_GridTranspose(patchGrid_t *grid)
{
    // Swapping over the larger dimension covers a grid that is not square. Unused cells are
    // swapped along with the rest, but land outside the new width and height.
    int size = grid->width > grid->height ? grid->width : grid->height;
    for (int i = 0; i < size; i++) {
        for (int j = i + 1; j < size; j++) {
            float temp[3];
            VectorCopy(grid->points[i][j], temp);
            VectorCopy(grid->points[j][i], grid->points[i][j]);
            VectorCopy(temp, grid->points[j][i]);
        }
    }
    int t = grid->width;
    grid->width = grid->height;
    grid->height = t;
    t = grid->wrapWidth;
    grid->wrapWidth = grid->wrapHeight;
    grid->wrapHeight = t;
}

// ---------------------------------------------------------------- facets

static int CM_GridPlane(int i, int j, int tri)
{
    int p = gridPlanes[i][j][tri];
    if (p != -1)
        return p;
    p = gridPlanes[i][j][!tri];
    if (p != -1)
        return p;
    Com_ConsolePrint("WARNING: CM_GridPlane unresolvable\n");
    return -1;
}

// Builds a wall through one edge of a square, perpendicular to its surface. Edges 0 to 3 are top,
// right, bottom and left; 4 and 5 are the diagonal as seen from triangle 0 and triangle 1. The
// result is -1 if the square has no surface or the edge has no length. Which side the facet is on
// is settled later by CM_SetBorderInward.
static int CM_EdgePlaneNum(const patchGrid_t *grid, int i, int j, int k)
{
    const float(*P)[MAX_GRID_SIZE][3] = grid->points;
    static const int tri[6] = { 0, 0, 1, 1, 0, 1 };
    if (k < 0 || k > 5)
        CM_DropError("CM_EdgePlaneNum: bad k");
    int p = CM_GridPlane(i, j, tri[k]);
    if (p == -1)
        return -1; // no surface to stand on
    // The wall's third point is an end of the edge lifted 4 units along the surface normal. Either
    // end gives the same plane, so base may equal a or b.
    float up[3];
    VectorScale(planes[p].plane, 4, up);

    const float *a, *b, *base;
    switch (k) {
    case 0:
        a = P[i][j];
        b = P[i + 1][j];
        base = P[i][j];
        break;
    case 1:
        a = P[i + 1][j];
        b = P[i + 1][j + 1];
        base = P[i + 1][j];
        break;
    case 2:
        a = P[i + 1][j + 1];
        b = P[i][j + 1];
        base = P[i][j + 1];
        break;
    case 3:
        a = P[i][j + 1];
        b = P[i][j];
        base = P[i][j];
        break;
    case 4:
        a = P[i + 1][j + 1];
        b = P[i][j];
        base = P[i + 1][j + 1];
        break;
    default:
        a = P[i][j];
        b = P[i + 1][j + 1];
        base = P[i][j];
        break;
    }
    float c[3];
    VectorAdd(base, up, c);
    return CM_FindFacetPlane(a, b, c);
}

// 0 front, 1 back, 2 on.
static int CM_FacetPointSide(int planeNum, const float *point)
{
    // A missing plane reports every point as on, so CM_SetBorderInward counts neither front nor
    // back and the border stays -1.
    if (planeNum == -1)
        return 2;
    const float *plane = planes[planeNum].plane;
    float d = DotProduct(point, plane) - plane[3];
    if (d > PLANE_TRI_EPSILON)
        return 0;
    if (d < -PLANE_TRI_EPSILON)
        return 1;
    return 2;
}

// Sets each border's direction from the facet's own corners: -1 selects the whole square, 0 and 1
// its triangles. Corners on the border's edge normally count as on, so the remaining ones decide.
// A border of -1 left here makes CM_FacetIsValid reject the facet.
static void CM_SetBorderInward(patchFacet_t *facet, const patchGrid_t *grid, int i, int j, int which)
{
    const float *points[4];
    int numPoints;
    switch (which) {
    case -1:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        points[3] = grid->points[i][j + 1];
        numPoints = 4;
        break;
    case 0:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        numPoints = 3;
        break;
    case 1:
        points[0] = grid->points[i + 1][j + 1];
        points[1] = grid->points[i][j + 1];
        points[2] = grid->points[i][j];
        numPoints = 3;
        break;
    default:
        Com_RaiseError(ERRLEVEL_FATAL, "CM_SetBorderInward: bad parameter");
    }

    for (int k = 0; k < facet->numBorders; k++) {
        int front = 0, back = 0;
        for (int l = 0; l < numPoints; l++) {
            int side = CM_FacetPointSide(facet->borderPlanes[k], points[l]);
            if (side == 0)
                front++;
            else if (side == 1)
                back++;
        }
        if (front && !back) {
            // Inward 1 means that the pool plane's normal points into the facet; 0 means that it
            // points out.
            facet->borderInward[k] = 1;
        } else if (back && !front) {
            facet->borderInward[k] = 0;
        } else if (!front && !back) {
            facet->borderPlanes[k] = -1; // the border lies in the facet's plane
        } else {
            Com_DeveloperPrint("WARNING: CM_SetBorderInward: mixed plane sides\n");
            facet->borderInward[k] = 0;
            // Only the first such square is kept for drawing, until CM_ForgetDebugFacet clears the
            // flag.
            if (!debugBlock) {
                debugBlock = 1;
                VectorCopy(grid->points[i][j], debugBlockPoints[0]);
                VectorCopy(grid->points[i + 1][j], debugBlockPoints[1]);
                VectorCopy(grid->points[i + 1][j + 1], debugBlockPoints[2]);
                VectorCopy(grid->points[i][j + 1], debugBlockPoints[3]);
            }
        }
    }
}

// The border plane as the facet sees it: the facet lies in front.
static void CM_InwardPlane(const patchFacet_t *facet, int k, float *plane)
{
    // The border must not be -1 here, as it indexes the pool directly. With plane (1,0,0,64) and
    // inward 0 the result is (-1,0,0,-64), and a facet point at x = 10 is then 54 units in front.
    Vector4Copy(planes[facet->borderPlanes[k]].plane, plane);
    if (!facet->borderInward[k])
        Vector4Scale(plane, -1, plane);
}

// Clips a large polygon on the surface plane by every border. The facet is rejected if it has no
// surface, a border is missing, nothing is left, or the remainder is wider than 4096 on some axis
// because the borders do not enclose it.
static int CM_FacetIsValid(const patchFacet_t *facet)
{
    if (facet->surfacePlane == -1)
        return 0;
    const float *surface = planes[facet->surfacePlane].plane;
    cmWinding_t *w = BaseWindingForPlane(surface, surface[3]);
    for (int k = 0; k < facet->numBorders && w; k++) {
        if (facet->borderPlanes[k] == -1) {
            FreeWinding(w);
            return 0;
        }
        float plane[4];
        CM_InwardPlane(facet, k, plane);
        CM_ClipWindingInPlace(&w, plane, plane[3], 0.1f);
    }
    if (!w)
        return 0;
    float bounds[2][3];
    CM_WindingBounds(w, bounds[0], bounds[1]);
    FreeWinding(w);
    for (int j = 0; j < 3; j++) {
        if (bounds[1][j] - bounds[0][j] > MAX_FACET_SIZE)
            return 0; // a bad bevel, the facet is not closed
    }
    return 1;
}

// Room for one more border while keeping the last slot for the back face.
static int CM_BorderRoom(const patchFacet_t *facet)
{
    if (facet->numBorders >= MAX_FACET_BORDERS - 1) {
        Com_ConsolePrint("ERROR: too many bevels\n");
        return 0;
    }
    return 1;
}

// Counts a match in either direction, since flipped is ignored. All borders must be real planes,
// which holds because CM_FinishFacet validates the facet first.
static int CM_MatchesFacetPlane(const patchFacet_t *facet, const float *plane)
{
    int flipped;
    if (CM_PlanesMatch(plane, planes[facet->surfacePlane].plane, &flipped))
        return 1;
    for (int k = 0; k < facet->numBorders; k++) {
        if (CM_PlanesMatch(plane, planes[facet->borderPlanes[k]].plane, &flipped))
            return 1;
    }
    return 0;
}

// Fills the slot at numBorders but does not raise the count, so the caller can still drop the
// border by not counting it. The plane passed in faces out of the facet; if the pool holds its
// negation, that entry faces inward, hence the flag.
static void CM_AddBorder(patchFacet_t *facet, const float *plane)
{
    int flipped;
    int n = facet->numBorders;
    facet->borderPlanes[n] = CM_FindFacetPlaneFlipped(plane, &flipped);
    facet->borderNoAdjust[n] = 0;
    facet->borderInward[n] = flipped;
}

// Rebuilds the facet's polygon, then adds planes that touch it from outside: axial ones at its
// bounds and sloped ones along its edges. When planes are pushed out by the size of a moving box,
// sharp corners would otherwise reach far beyond the facet; these planes cut them off. The facet
// must already have passed CM_FacetIsValid.
static void CM_AddFacetBevels(patchFacet_t *facet)
{
    const float *surface = planes[facet->surfacePlane].plane;
    cmWinding_t *w = BaseWindingForPlane(surface, surface[3]);
    for (int k = 0; k < facet->numBorders && w; k++) {
        if (facet->borderPlanes[k] == facet->surfacePlane)
            continue;
        float plane[4];
        CM_InwardPlane(facet, k, plane);
        CM_ClipWindingInPlace(&w, plane, plane[3], 0.1f);
    }
    if (!w)
        return;

    float mins[3], maxs[3];
    CM_WindingBounds(w, mins, maxs);

    // Axial bevels.
    for (int axis = 0; axis < 3; axis++) {
        for (int dir = -1; dir <= 1; dir += 2) {
            float plane[4] = { 0, 0, 0, 0 };
            plane[axis] = (float)dir;
            // For the negative direction the distance is the negated minimum: with mins[0] = -8
            // the plane is (-1,0,0,8), which holds the point x = -8 exactly.
            plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
            if (CM_MatchesFacetPlane(facet, plane))
                continue;
            if (!CM_BorderRoom(facet))
                continue;
            CM_AddBorder(facet, plane);
            facet->numBorders++;
        }
    }

    // Edge bevels.
    for (int j = 0; j < w->numPoints; j++) {
        int k = (j + 1) % w->numPoints;
        float vec[3];
        VectorSubtract(w->p[j], w->p[k], vec);
        // VectorNormalize returns the length before scaling, so edges shorter than half a unit are
        // skipped as too short for a reliable direction.
        if (VectorNormalize(vec) < 0.5f)
            continue;
        CM_SnapNormal(vec);
        int l;
        for (l = 0; l < 3; l++) {
            if (vec[l] == -1 || vec[l] == 1)
                break; // axial edges are covered by the axial bevels
        }
        if (l != 3)
            continue;

        for (int axis = 0; axis < 3; axis++) {
            for (int dir = -1; dir <= 1; dir += 2) {
                float up[3] = { 0, 0, 0 }, plane[4];
                up[axis] = (float)dir;
                CrossProduct(vec, up, plane);
                // Both vectors have unit length, so the length of the product is the sine of their
                // angle; below 0.5 the edge is within 30 degrees of the axis. An edge (0.6,0.8,0)
                // with up = (0,0,1) gives (0.8,-0.6,0) at full length.
                if (VectorNormalize(plane) < 0.5f)
                    continue;
                plane[3] = DotProduct(w->p[j], plane);

                // Every point of the polygon must lie on or behind it.
                for (l = 0; l < w->numPoints; l++) {
                    // Both signs of each axis are tried, giving opposite normals. This test
                    // discards a normal that has part of the polygon in front of it.
                    if (DotProduct(w->p[l], plane) - plane[3] > 0.1f)
                        break;
                }
                if (l < w->numPoints)
                    continue;
                if (CM_MatchesFacetPlane(facet, plane))
                    continue;
                if (!CM_BorderRoom(facet))
                    continue;
                CM_AddBorder(facet, plane);
                int n = facet->numBorders;
                for (k = 0; k < n; k++) {
                    if (facet->borderPlanes[n] == facet->borderPlanes[k])
                        Com_ConsolePrint("WARNING: bevel plane already used\n");
                }

                // Tries the bevel on a copy, so w stays whole for the remaining edges. If the copy
                // is clipped away, numBorders is not raised and the next bevel takes over the
                // slot.
                cmWinding_t *w2 = CM_CopyWinding(w);
                float newPlane[4];
                CM_InwardPlane(facet, n, newPlane);
                CM_ClipWindingInPlace(&w2, newPlane, newPlane[3], 0.1f);
                if (!w2) {
                    Com_DeveloperPrint("WARNING: CM_AddFacetBevels... invalid bevel\n");
                    continue;
                }
                FreeWinding(w2);
                facet->numBorders++;
            }
        }
    }
    FreeWinding(w);

    // The back face: its own surface plane, facing out.
    int n = facet->numBorders;
    // CM_BorderRoom has kept this slot free. Inward 1 on the surface plane reverses it, so the
    // facet is closed from behind at zero thickness.
    facet->borderPlanes[n] = facet->surfacePlane;
    facet->borderNoAdjust[n] = 0;
    facet->borderInward[n] = 1;
    facet->numBorders++;
}

// Hands out the next slot, cleared, without claiming it. Only CM_FinishFacet raises numFacets, so
// a rejected or abandoned facet is overwritten by the next one.
static patchFacet_t *CM_StartFacet(void)
{
    if (numFacets == MAX_FACETS)
        CM_DropError("MAX_FACETS");
    patchFacet_t *facet = &facets[numFacets];
    memset(facet, 0, sizeof(*facet));
    return facet;
}

static void CM_FinishFacet(patchFacet_t *facet)
{
    // Validation must come first: the bevel code looks up every border plane without checking for
    // -1.
    if (CM_FacetIsValid(facet)) {
        CM_AddFacetBevels(facet);
        numFacets++;
    }
}

static void CM_GridToFacets(const patchGrid_t *grid, patchFacets_t *pf)
{
    numPlanes = 0;
    numFacets = 0;
    const float(*P)[MAX_GRID_SIZE][3] = grid->points;

    // All triangle planes are found before any facet is built, because a facet also needs the
    // planes of neighbours to the right and below.
    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            gridPlanes[i][j][0] = CM_FindFacetPlane(P[i][j], P[i + 1][j], P[i + 1][j + 1]);
            gridPlanes[i][j][1] = CM_FindFacetPlane(P[i + 1][j + 1], P[i][j + 1], P[i][j]);
        }
    }

    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            int borders[4], noAdjust[4];
            const int *square = gridPlanes[i][j];

            // top
            borders[0] = -1;
            // The border is the surface of the neighbouring triangle that shares this edge. On a
            // wrapped grid the first row borders the last: with height 5 the squares run from 0 to
            // 3, so row 0 looks at row 3.
            if (j > 0)
                borders[0] = gridPlanes[i][j - 1][1];
            else if (grid->wrapHeight)
                borders[0] = gridPlanes[i][grid->height - 2][1];
            // A neighbour with the same plane index is coplanar and cannot bound the facet, so the
            // edge wall takes its place and the flag records this. The wall is also used when
            // there is no neighbour plane. The other three sides follow the same pattern, each
            // compared with the triangle that owns the edge.
            noAdjust[0] = borders[0] == square[0];
            if (borders[0] == -1 || noAdjust[0])
                borders[0] = CM_EdgePlaneNum(grid, i, j, 0);

            // bottom
            borders[2] = -1;
            if (j < grid->height - 2)
                borders[2] = gridPlanes[i][j + 1][0];
            else if (grid->wrapHeight)
                borders[2] = gridPlanes[i][0][0];
            noAdjust[2] = borders[2] == square[1];
            if (borders[2] == -1 || noAdjust[2])
                borders[2] = CM_EdgePlaneNum(grid, i, j, 2);

            // left
            borders[3] = -1;
            if (i > 0)
                borders[3] = gridPlanes[i - 1][j][0];
            else if (grid->wrapWidth)
                borders[3] = gridPlanes[grid->width - 2][j][0];
            noAdjust[3] = borders[3] == square[1];
            if (borders[3] == -1 || noAdjust[3])
                borders[3] = CM_EdgePlaneNum(grid, i, j, 3);

            // right
            borders[1] = -1;
            if (i < grid->width - 2)
                borders[1] = gridPlanes[i + 1][j][1];
            else if (grid->wrapWidth)
                borders[1] = gridPlanes[0][j][1];
            noAdjust[1] = borders[1] == square[0];
            if (borders[1] == -1 || noAdjust[1])
                borders[1] = CM_EdgePlaneNum(grid, i, j, 1);

            patchFacet_t *facet = CM_StartFacet();
            // Equal indices mean that both triangles lie in one plane, so the square becomes a
            // single facet with four borders.
            if (square[0] == square[1]) {
                if (square[0] == -1)
                    continue; // degenerate square
                facet->surfacePlane = square[0];
                facet->numBorders = 4;
                for (int k = 0; k < 4; k++) {
                    facet->borderPlanes[k] = borders[k];
                    facet->borderNoAdjust[k] = noAdjust[k];
                }
                CM_SetBorderInward(facet, grid, i, j, -1);
                CM_FinishFacet(facet);
            } else {
                // two triangles
                facet->surfacePlane = square[0];
                facet->numBorders = 3;
                facet->borderPlanes[0] = borders[0];
                facet->borderNoAdjust[0] = noAdjust[0];
                facet->borderPlanes[1] = borders[1];
                facet->borderNoAdjust[1] = noAdjust[1];
                // Each triangle uses the other's surface as its border along the diagonal. If the
                // other is degenerate, the border beyond it is used, and failing that a wall on
                // the diagonal. A triangle whose own surface is -1 is dropped by CM_FinishFacet.
                facet->borderPlanes[2] = square[1];
                if (facet->borderPlanes[2] == -1) {
                    facet->borderPlanes[2] = borders[2];
                    if (facet->borderPlanes[2] == -1)
                        facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 4);
                }
                CM_SetBorderInward(facet, grid, i, j, 0);
                CM_FinishFacet(facet);

                facet = CM_StartFacet();
                facet->surfacePlane = square[1];
                facet->numBorders = 3;
                facet->borderPlanes[0] = borders[2];
                facet->borderNoAdjust[0] = noAdjust[2];
                facet->borderPlanes[1] = borders[3];
                facet->borderNoAdjust[1] = noAdjust[3];
                facet->borderPlanes[2] = square[0];
                if (facet->borderPlanes[2] == -1) {
                    facet->borderPlanes[2] = borders[0];
                    if (facet->borderPlanes[2] == -1)
                        facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 5);
                }
                CM_SetBorderInward(facet, grid, i, j, 1);
                CM_FinishFacet(facet);
            }
        }
    }

    pf->numPlanes = numPlanes;
    pf->numFacets = numFacets;
    // Planes are copied in pool order, so the indices stored in the facets stay valid in the new
    // block.
    pf->planes = (facetPlane_t *)CM_HunkAlloc(numPlanes * (int64_t)sizeof(facetPlane_t));
    memcpy(pf->planes, planes, numPlanes * sizeof(facetPlane_t));
    pf->facets = (patchFacet_t *)CM_HunkAlloc(numFacets * (int64_t)sizeof(patchFacet_t));
    memcpy(pf->facets, facets, numFacets * sizeof(patchFacet_t));
}

patchFacets_t *CM_GeneratePatchFacets(int width, int height, const float (*points)[3])
{
    if (width <= 2 || height <= 2 || !points)
        CM_DropError("CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                     (const void *)points);
    // Spans share their end columns, so n spans need 2n + 1 points: 3, 5, 7 and so on.
    if (!(width & 1) || !(height & 1))
        CM_DropError("CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE)
        CM_DropError("CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

    patchGrid_t *grid = &cm_grid;
    grid->width = width;
    grid->height = height;
    grid->wrapWidth = 0;
    grid->wrapHeight = 0;
    // The source is stored row by row, while the grid is indexed column first.
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++)
            VectorCopy(points[j * width + i], grid->points[i][j]);
    }

    // Wrapping is tested on the control points, before columns change. The transpose carries the
    // result over to wrapHeight, after which the same steps handle the other direction. The grid
    // is not turned back, so from here its width runs along the source's height.
    CM_GridSetWrapWidth(grid);
    CM_GridSubdivideColumns(grid);
    CM_GridRemoveDuplicateColumns(grid);
    CM_GridTranspose(grid);
    CM_GridSetWrapWidth(grid);
    CM_GridSubdivideColumns(grid);
    CM_GridRemoveDuplicateColumns(grid);

    patchFacets_t *pf = (patchFacets_t *)CM_HunkAlloc((int64_t)sizeof(patchFacets_t));
    ClearBounds(pf->bounds[0], pf->bounds[1]);
    for (int i = 0; i < grid->width; i++) {
        for (int j = 0; j < grid->height; j++)
            AddPointToBounds(grid->points[i][j], pf->bounds[0], pf->bounds[1]);
    }
    CM_GridToFacets(grid, pf);
    for (int i = 0; i < 3; i++) {
        pf->bounds[0][i] -= 1;
        pf->bounds[1][i] += 1;
    }
    return pf;
}

// The grid of the last patch built, for tests of the subdivision.
const patchGrid_t *CM_LastPatchGrid(void)
{
    // This is the shared working grid itself, so the next build overwrites it. Its axes are
    // swapped compared with the source points.
    return &cm_grid;
}

// ---------------------------------------------------------------- debugging

void CM_ForgetDebugFacet(void)
{
    // The pointers are borrowed from the patch and must be dropped before its memory goes. Being
    // thread-local, they are cleared for the calling thread only, while debugBlock is shared.
    debugFacets = NULL;
    debugFacet = NULL;
    // The block marked as drawn with mixed sides belongs to the map too.
    debugBlock = 0;
}

// The drawing highlights the facet by comparing addresses, so it should be an element of
// pf->facets.
void CM_SetDebugFacet(const patchFacets_t *pf, const patchFacet_t *facet)
{
    debugFacets = pf;
    debugFacet = facet;
}

// The debug drawer widens each plane by the reference player box.
static float CM_DebugBoxOffset(const float *normal)
{
    static const float mins[3] = { -15, -15, -28 };
    static const float maxs[3] = { 15, 15, 28 };
    float v[3];
    // Picks the box corner farthest along the normal, so the result is the box's reach in that
    // direction: 15 for (1,0,0), 28 for (0,0,1), and 9 + 22.4 = 31.4 for (0.6,0,0.8).
    for (int k = 0; k < 3; k++)
        v[k] = normal[k] > 0 ? maxs[k] : mins[k];
    float negated[3];
    VectorNegate(normal, negated);
    return fabsf(DotProduct(v, negated));
}

// The facet's planes for drawing: its borders, then its surface plane
// counted as not inward.
static int CM_DebugFacetPlane(const patchFacet_t *facet, int k, int *inward)
{
    // Valid k runs from 0 to numBorders inclusive, the last being the surface plane; callers loop
    // to numBorders + 1 for this reason.
    if (k < facet->numBorders) {
        *inward = facet->borderInward[k];
        return facet->borderPlanes[k];
    }
    *inward = 0;
    return facet->surfacePlane;
}

// Optional hook that receives the drawing for r_debugSurface values other than 1; it may be null.
void (*cm_debugDrawOther)(cmDrawPoly_t drawPoly, int value);

void CM_DebugDrawFacets(cmDrawPoly_t drawPoly)
{
    // Looked up at each call: a record kept from an earlier call would
    // outlive a shutdown of the variable table.
    consoleVar_t *r_debugSurface = Cvar_Get("r_debugSurface", "0", 0);
    if (r_debugSurface->intValue != 1) {
        if (cm_debugDrawOther)
            cm_debugDrawOther(drawPoly, r_debugSurface->intValue);
        return;
    }
    if (!debugFacets)
        return;
    float debugSize = Cvar_Get("cm_debugSize", "2", 0)->floatValue;

    const patchFacets_t *pf = debugFacets;
    for (int i = 0; i < pf->numFacets; i++) {
        const patchFacet_t *facet = &pf->facets[i];
        for (int k = 0; k < facet->numBorders + 1; k++) {
            int inward;
            int planeNum = CM_DebugFacetPlane(facet, k, &inward);
            float plane[4];
            Vector4Copy(pf->planes[planeNum].plane, plane);
            // The drawn plane is turned to face out, so adding to its distance pushes it away from
            // the facet.
            if (inward)
                Vector4Scale(plane, -1, plane);
            plane[3] += debugSize;
            plane[3] += CM_DebugBoxOffset(plane);

            cmWinding_t *w = BaseWindingForPlane(plane, plane[3]);
            for (int j = 0; j < facet->numBorders + 1 && w; j++) {
                int otherInward;
                int otherNum = CM_DebugFacetPlane(facet, j, &otherInward);
                // Skips the plane itself, and also keeps the surface and the back face, which
                // share an index, from clipping each other.
                if (otherNum == planeNum)
                    continue;
                float other[4];
                Vector4Copy(pf->planes[otherNum].plane, other);
                // Clipping planes face inward instead, so the distance is reduced to move them
                // out. A border (1,0,0,64) that is not inward is drawn at 64 + 2 + 15 = 81 with
                // the default size, and as a clipper becomes (-1,0,0,-81), keeping x up to 81.
                if (!otherInward)
                    Vector4Scale(other, -1, other);
                other[3] -= debugSize;
                other[3] -= CM_DebugBoxOffset(other);
                CM_ClipWindingInPlace(&w, other, other[3], 0.1f);
            }
            if (w) {
                drawPoly(facet == debugFacet ? 4 : 1, w->numPoints, w->p[0]);
                FreeWinding(w);
            } else {
                Com_ConsolePrint("winding chopped away by border planes\n");
            }
        }
    }

    // Draws the recorded square as two triangles split from corner 0 to corner 2, the diagonal
    // that the facets use. The corners are copied because drawPoly takes its points as one run of
    // floats.
    if (debugBlock) {
        float tri[3][3];
        VectorCopy(debugBlockPoints[0], tri[0]);
        VectorCopy(debugBlockPoints[1], tri[1]);
        VectorCopy(debugBlockPoints[2], tri[2]);
        drawPoly(2, 3, tri[0]);
        VectorCopy(debugBlockPoints[2], tri[0]);
        VectorCopy(debugBlockPoints[3], tri[1]);
        VectorCopy(debugBlockPoints[0], tri[2]);
        drawPoly(2, 3, tri[0]);
    }
}
