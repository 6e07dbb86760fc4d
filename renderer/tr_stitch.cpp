// Crack repair between neighbouring patch grids: grids of one patch group
// were subdivided apart, so an edge point of one may be missing from the
// other; the missing columns and rows are inserted, and the shared edges
// take the same level-of-detail errors.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_stitch.h"
#include "renderer/tr_curve.h"
#include "renderer/tr_local.h"
#include "renderer/tr_world.h"

// Gives NULL for a surface with no data or of another kind. Callers look the grid up again by
// index after an insertion, because InsertIntoSpan puts a different record in the surface's slot.
static patchGrid_t *GridOf(worldMap_t *w, int i)
{
    int32_t *data = w->surfaces[i].data;
    return data && *data == SF_GRID ? (patchGrid_t *)data : NULL;
}

// The tolerance is 0.1 on each axis separately, so it is a box and not a distance: points apart by
// (0.09, 0.09, 0.09) still match.
static int PointsMatch(const float *a, const float *b)
{
    return fabsf(a[0] - b[0]) <= 0.1f && fabsf(a[1] - b[1]) <= 0.1f && fabsf(a[2] - b[2]) <= 0.1f;
}

static int SamePoint(const float *a, const float *b)
{
    return fabsf(a[0] - b[0]) < 0.01f && fabsf(a[1] - b[1]) < 0.01f && fabsf(a[2] - b[2]) < 0.01f;
}

// Exact float comparison is intended to find grids with one centre and radius. TessGrid works out
// its error limit from these two, so world grids of one group get the same limit in a view, and
// equal errors then drop equal points.
static int SameGroup(const patchGrid_t *a, const patchGrid_t *b)
{
    return a->lodRadius == b->lodRadius && a->lodCentre[0] == b->lodCentre[0] &&
           a->lodCentre[1] == b->lodCentre[1] && a->lodCentre[2] == b->lodCentre[2];
}

// Vertex (row, column).
static float *GridPoint(patchGrid_t *g, int row, int column)
{
    return g->vertices[row * g->width + column].xyz;
}

// Compares inner points only, so an edge whose two ends meet does not count as merged. With a
// width of 5 the pairs are (1,2), (1,3) and (2,3); with a width of 3 there is no pair and the
// answer is 0.
static int EdgeHasMergedPointsAlongRow(patchGrid_t *g, int row)
{
    for (int j = 1; j < g->width - 1; j++) {
        for (int k = j + 1; k < g->width - 1; k++) {
            if (PointsMatch(GridPoint(g, row, j), GridPoint(g, row, k)))
                return 1;
        }
    }
    return 0;
}

static int EdgeHasMergedPointsAlongColumn(patchGrid_t *g, int column)
{
    for (int j = 1; j < g->height - 1; j++) {
        for (int k = j + 1; k < g->height - 1; k++) {
            if (PointsMatch(GridPoint(g, j, column), GridPoint(g, k, column)))
                return 1;
        }
    }
    return 0;
}

// The span a..b of g2 fits P..Q.
static int SpanFits(const float *a, const float *b, const float *p, const float *q)
{
    // The ends must match in this order, so a span running the other way fits only when the caller
    // swaps P and Q. A span whose own ends coincide is refused, as there is no gap to put a point
    // in.
    return PointsMatch(a, p) && PointsMatch(b, q) && !SamePoint(a, b);
}

// Searches g2's first and last rows, then its first and last columns, for
// a span fitting P..Q and inserts the point there. 1 when inserted; -1
// when a row insertion failed (the search ends without one); else 0.
static int InsertIntoSpan(worldMap_t *w, int j, const float *p, const float *q, const float *point,
                          float error)
{
    patchGrid_t *g2 = GridOf(w, j);
    for (int n = 0; n < 2; n++) {
        int row = n ? g2->height - 1 : 0;
        // A grid at its full width can take no more columns, but it may still have room for a row,
        // so only this search ends.
        if (g2->width >= MAX_PATCH_SIZE)
            break;
        for (int l = 0; l < g2->width - 1; l++) {
            if (!SpanFits(GridPoint(g2, row, l), GridPoint(g2, row, l + 1), p, q))
                continue;
            // The point belongs between columns l and l + 1, so the new column takes index l + 1.
            patchGrid_t *grown = R_GridAddColumn(g2, l + 1, row, point, error);
            // Clearing the mark makes R_StitchPatchCracks visit the grown grid again, since its
            // new points may now be missing from its neighbours.
            grown->stitchMark = 0;
            w->surfaces[j].data = (int32_t *)grown;
            return 1;
        }
    }
    for (int n = 0; n < 2; n++) {
        int column = n ? g2->width - 1 : 0;
        if (g2->height >= MAX_PATCH_SIZE)
            break;
        for (int l = 0; l < g2->height - 1; l++) {
            if (!SpanFits(GridPoint(g2, l, column), GridPoint(g2, l + 1, column), p, q))
                continue;
            patchGrid_t *grown = R_GridAddRow(g2, l + 1, column, point, error);
            if (!grown)
                return -1;
            grown->stitchMark = 0;
            w->surfaces[j].data = (int32_t *)grown;
            return 1;
        }
    }
    return 0;
}

// Offers g1's edge points in threes: the outer two are the span to find in grid j, the middle one
// the point to insert. With a width of 5, forward tries 0..2 and 2..4 with middles 1 and 3, and
// backward tries 4..2 and 2..0. Both directions are needed because the neighbour's edge may run
// the opposite way. It returns after one insertion, so the caller must repeat it until it answers
// 0.
int R_StitchPatchPair(worldMap_t *w, int i, int j)
{
    patchGrid_t *g1 = GridOf(w, i);
    // Rows of g1, forward then backward; columns likewise.
    for (int backward = 0; backward < 2; backward++) {
        for (int n = 0; n < 2; n++) {
            int row = n ? g1->height - 1 : 0;
            if (EdgeHasMergedPointsAlongRow(g1, row))
                continue;
            int k = backward ? g1->width - 1 : 0;
            for (; backward ? k > 1 : k < g1->width - 2; k += backward ? -2 : 2) {
                int step = backward ? -1 : 1;
                int r = InsertIntoSpan(w, j, GridPoint(g1, row, k), GridPoint(g1, row, k + 2 * step),
                                       GridPoint(g1, row, k + step), g1->columnErrors[k + step]);
                if (r == 1)
                    return 1;
                // A failed row insertion gives up this edge only; the search goes on with the next
                // one.
                if (r < 0)
                    break;
                g1 = GridOf(w, i);
            }
        }
        for (int n = 0; n < 2; n++) {
            int column = n ? g1->width - 1 : 0;
            if (EdgeHasMergedPointsAlongColumn(g1, column))
                continue;
            int k = backward ? g1->height - 1 : 0;
            for (; backward ? k > 1 : k < g1->height - 2; k += backward ? -2 : 2) {
                int step = backward ? -1 : 1;
                int r = InsertIntoSpan(w, j, GridPoint(g1, k, column), GridPoint(g1, k + 2 * step, column),
                                       GridPoint(g1, k + step, column), g1->rowErrors[k + step]);
                if (r == 1)
                    return 1;
                if (r < 0)
                    break;
                g1 = GridOf(w, i);
            }
        }
    }
    return 0;
}

// Repeats whole passes until one finds no unmarked grid. A grid is marked before its neighbours
// are tried, and an insertion unmarks the grid that grew, so changes spread until they settle.
int R_StitchPatchCracks(worldMap_t *w)
{
    int count = 0;
    int again;
    do {
        again = 0;
        for (int i = 0; i < w->numSurfaces; i++) {
            patchGrid_t *g1 = GridOf(w, i);
            if (!g1 || g1->stitchMark)
                continue;
            g1->stitchMark = 1;
            again = 1;
            for (int j = 0; j < w->numSurfaces; j++) {
                patchGrid_t *g2 = GridOf(w, j);
                // Grid i is looked up afresh and not taken from g1: j also reaches i itself, and
                // an insertion there replaces the record g1 points to.
                if (!g2 || !SameGroup(GridOf(w, i), g2))
                    continue;
                while (R_StitchPatchPair(w, i, j))
                    count++;
            }
        }
    } while (again);
    ri->Printf(PRINT_ALL, "stitched %d LoD cracks\n", count);
    return count;
}

// Copies g1's edge errors onto the points g2 shares with it.
static void ShareLodErrorsFrom(worldMap_t *w, int start, patchGrid_t *g1)
{
    for (int j = start; j < w->numSurfaces; j++) {
        patchGrid_t *g2 = GridOf(w, j);
        // A lock of 2 means the grid's errors are settled; passing over it keeps the recursion
        // from returning to a grid it came from.
        if (!g2 || g2->stitchLock == 2 || !SameGroup(g1, g2))
            continue;
        int copied = 0;
        for (int pass = 0; pass < 2; pass++) {
            // pass 0: g1's rows (column errors); pass 1: g1's columns (row errors).
            for (int n = 0; n < 2; n++) {
                int edge = pass == 0 ? (n ? g1->height - 1 : 0) : (n ? g1->width - 1 : 0);
                if (pass == 0 ? EdgeHasMergedPointsAlongRow(g1, edge)
                              : EdgeHasMergedPointsAlongColumn(g1, edge))
                    continue;
                int count1 = pass == 0 ? g1->width : g1->height;
                // The end points are left out because TessGrid keeps the first and last column and
                // row whatever their errors.
                for (int k = 1; k < count1 - 1; k++) {
                    const float *p = pass == 0 ? GridPoint(g1, edge, k) : GridPoint(g1, k, edge);
                    float error = pass == 0 ? g1->columnErrors[k] : g1->rowErrors[k];
                    // An edge along g1's row may lie on a row or a column of g2, so both are
                    // searched, and the error goes to g2's column or row errors accordingly.
                    for (int m = 0; m < 2; m++) {
                        int row2 = m ? g2->height - 1 : 0;
                        if (EdgeHasMergedPointsAlongRow(g2, row2))
                            continue;
                        for (int l = 1; l < g2->width - 1; l++) {
                            if (!PointsMatch(p, GridPoint(g2, row2, l)))
                                continue;
                            // TessGrid keeps a column while its error is at most the limit, so
                            // with equal errors both grids drop the shared point at the same
                            // distance. Without this a crack would open between them.
                            g2->columnErrors[l] = error;
                            copied = 1;
                        }
                    }
                    for (int m = 0; m < 2; m++) {
                        int col2 = m ? g2->width - 1 : 0;
                        if (EdgeHasMergedPointsAlongColumn(g2, col2))
                            continue;
                        for (int l = 1; l < g2->height - 1; l++) {
                            if (!PointsMatch(p, GridPoint(g2, l, col2)))
                                continue;
                            g2->rowErrors[l] = error;
                            copied = 1;
                        }
                    }
                }
            }
        }
        if (copied) {
            // Locked before the recursion, so that g2 hands its errors on to its own neighbours
            // and is not overwritten by them. A grid that shared no point stays unlocked and can
            // still be reached from another.
            g2->stitchLock = 2;
            ShareLodErrorsFrom(w, start, g2);
        }
    }
}

void R_ShareLodErrors(worldMap_t *w)
{
    for (int i = 0; i < w->numSurfaces; i++) {
        patchGrid_t *g = GridOf(w, i);
        if (!g || g->stitchLock)
            continue;
        g->stitchLock = 2;
        // Starting after i misses nothing, as every grid before it has been locked by now.
        ShareLodErrorsFrom(w, i + 1, g);
    }
}

void R_MovePatchesToHunk(worldMap_t *w)
{
    for (int i = 0; i < w->numSurfaces; i++) {
        patchGrid_t *g = GridOf(w, i);
        if (!g)
            continue;
        // The vertices follow the head in one block, so a 5 by 3 grid takes the head plus 15
        // vertices.
        int size = PATCH_GRID_HEAD + (int)sizeof(drawVert_t) * g->width * g->height;
        patchGrid_t *copy = (patchGrid_t *)ri->Hunk_Alloc(size, 1);
        memcpy(copy, g, size);
        // The block copy also copied the pointers to the old error arrays. Both must be replaced
        // with hunk copies before the old grid is freed, or the new grid would point into freed
        // memory.
        copy->columnErrors = (float *)ri->Hunk_Alloc(g->width * 4, 1);
        memcpy(copy->columnErrors, g->columnErrors, g->width * 4);
        copy->rowErrors = (float *)ri->Hunk_Alloc(g->height * 4, 1);
        memcpy(copy->rowErrors, g->rowErrors, g->height * 4);
        R_FreeGridSurface(g);
        // Only the surface's own pointer is updated; a grid pointer taken before this call is
        // stale afterwards.
        w->surfaces[i].data = (int32_t *)copy;
    }
}
