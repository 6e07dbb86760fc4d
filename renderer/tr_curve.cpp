// Curved world surfaces: quadratic Bezier control grids subdivided until
// every segment lies within r_subdivisions of its chord, with per-column
// and per-row error values the tessellation picks a level of detail from.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_curve.h"
#include "renderer/tr_local.h"
#include "renderer/tr_world.h"

// The working grid is large: keep it off the stack.
static drawVert_t r_ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE];
// Index 0 holds the column errors and index 1 the row errors of the grid in r_ctrl. Both are
// shared scratch: each subdivision or grid edit overwrites them, and R_CreateGridSurface copies
// out what the grid keeps.
static float r_errorTable[2][MAX_PATCH_SIZE];

// The normal of out is not written, so R_GridNormals has to run once the points are final. Colours
// round down: 255 and 0 give 127.
void R_AverageDrawVerts(const drawVert_t *a, const drawVert_t *b, drawVert_t *out)
{
    for (int k = 0; k < 3; k++)
        out->xyz[k] = (a->xyz[k] + b->xyz[k]) * 0.5f;
    for (int k = 0; k < 2; k++) {
        out->st[k] = (a->st[k] + b->st[k]) * 0.5f;
        out->lightmap[k] = (a->lightmap[k] + b->lightmap[k]) * 0.5f;
    }
    for (int k = 0; k < 4; k++)
        out->color[k] = (uint8_t)((a->color[k] + b->color[k]) >> 1);
}

void R_TransposeControls(int width, int height, drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE])
{
    // The whole square of the longer side is swapped, so a 3 by 9 grid uses a 9 by 9 area and
    // unused cells trade places with used ones. The caller must exchange its own width and height
    // afterwards.
    int n = width > height ? width : height;
    for (int i = 0; i < n; i++) {
        for (int j = i + 1; j < n; j++) {
            drawVert_t t = ctrl[j][i];
            ctrl[j][i] = ctrl[i][j];
            ctrl[i][j] = t;
        }
    }
}

// A point's normal is the normalised sum of the unit normals of the wedges between adjacent
// directions around it. The table goes round the point in order, so the cross products agree on
// which side they face.
void R_GridNormals(int width, int height, drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE])
{
    static const int neighbors[8][2] = { { 0, 1 },  { 1, 1 },   { 1, 0 },  { 1, -1 },
                                         { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 } };
    // The grid counts as closed sideways when the first and last points of each row lie within one
    // unit of each other. A single wider gap leaves it open.
    int wrapWidth = 1;
    for (int i = 0; i < height; i++) {
        vector3_t d;
        VectorSubtract(ctrl[i][0].xyz, ctrl[i][width - 1].xyz, d);
        if (DotProduct(d, d) > 1.0f) {
            wrapWidth = 0;
            break;
        }
    }
    int wrapHeight = 1;
    for (int i = 0; i < width; i++) {
        vector3_t d;
        VectorSubtract(ctrl[0][i].xyz, ctrl[height - 1][i].xyz, d);
        if (DotProduct(d, d) > 1.0f) {
            wrapHeight = 0;
            break;
        }
    }
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            drawVert_t *dv = &ctrl[j][i];
            vector3_t around[8];
            int good[8];
            for (int k = 0; k < 8; k++) {
                good[k] = 0;
                VectorClear(around[k]);
                // A neighbour can share this point's position, as where a grid is pinched
                // together, so up to three steps are tried until one gives a direction.
                for (int dist = 1; dist <= 3; dist++) {
                    int x = i + neighbors[k][0] * dist;
                    int y = j + neighbors[k][1] * dist;
                    if (wrapWidth) {
                        // On a closed grid the first and last columns coincide, so wrapping passes
                        // over the duplicate: with width 9, x = -1 becomes 7 and x = 9 becomes 1.
                        if (x < 0)
                            x = width - 1 + x;
                        else if (x >= width)
                            x = 1 + x - width;
                    }
                    if (wrapHeight) {
                        if (y < 0)
                            y = height - 1 + y;
                        else if (y >= height)
                            y = 1 + y - height;
                    }
                    if (x < 0 || x >= width || y < 0 || y >= height)
                        break;
                    vector3_t delta;
                    VectorSubtract(ctrl[y][x].xyz, dv->xyz, delta);
                    if (VectorNormalizeTo(delta, around[k]) == 0)
                        continue;
                    good[k] = 1;
                    break;
                }
            }
            vector3_t sum;
            VectorClear(sum);
            for (int k = 0; k < 8; k++) {
                // A wedge needs both of its directions; the & 7 pairs the last one with the first.
                if (!good[k] || !good[(k + 1) & 7])
                    continue;
                vector3_t n;
                CrossProduct(around[(k + 1) & 7], around[k], n);
                if (VectorNormalize(n) == 0)
                    continue;
                VectorAdd(n, sum, sum);
            }
            // A point without a usable wedge gets a zero normal.
            if (VectorNormalizeTo(sum, dv->normal) == 0)
                VectorClear(dv->normal);
        }
    }
}

// Every zone grid is linked behind its record: a drop error in the middle
// of a load (a damaged surface after the patches, a hunk too full for their
// copies) skips the move to the hunk, and the renderer's shutdown frees
// what is still linked.
typedef struct zoneGridLink_s {
    struct zoneGridLink_s *prev, *next;
} zoneGridLink_t;
// The empty ring points at itself, so linking and unlinking need no null tests.
static zoneGridLink_t zoneGrids = { &zoneGrids, &zoneGrids };

// The link, the record and its vertices share one zone block, with the record directly behind the
// link; the two error tables are blocks of their own. The caller owns the result and releases it
// with R_FreeGridSurface.
patchGrid_t *R_CreateGridSurface(int width, int height, drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE],
                                 float errorTable[2][MAX_PATCH_SIZE])
{
    int size = PATCH_GRID_HEAD + width * height * (int)sizeof(drawVert_t);
    zoneGridLink_t *link = (zoneGridLink_t *)ri->ZoneAlloc((int)sizeof(zoneGridLink_t) + size);
    patchGrid_t *grid = (patchGrid_t *)(link + 1);
    // Zeroed before it is linked, so that if a table allocation below fails, the cleanup finds
    // null for the tables not yet made.
    memset(grid, 0, size);
    link->prev = &zoneGrids;
    link->next = zoneGrids.next;
    zoneGrids.next->prev = link;
    zoneGrids.next = link;
    grid->columnErrors = (float *)ri->ZoneAlloc(width * 4);
    memcpy(grid->columnErrors, errorTable[0], width * 4);
    grid->rowErrors = (float *)ri->ZoneAlloc(height * 4);
    memcpy(grid->rowErrors, errorTable[1], height * 4);
    grid->kind = SF_GRID;
    grid->width = width;
    grid->height = height;
    ClearBounds(grid->bounds[0], grid->bounds[1]);
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            drawVert_t *vert = &grid->vertices[j * width + i];
            *vert = ctrl[j][i];
            AddPointToBounds(vert->xyz, grid->bounds[0], grid->bounds[1]);
        }
    }
    // The sphere is centred in the bounds and reaches their corners: bounds from 0, 0, 0 to 8, 6,
    // 0 give the centre 4, 3, 0 and the radius 5.
    VectorAdd(grid->bounds[0], grid->bounds[1], grid->cullCentre);
    VectorScale(grid->cullCentre, 0.5f, grid->cullCentre);
    vector3_t d;
    VectorSubtract(grid->bounds[0], grid->cullCentre, d);
    grid->cullRadius = VectorLength(d);
    // The level-of-detail sphere starts out as the cull sphere; ReplaceGrid puts an earlier one
    // back after an edit.
    VectorCopy(grid->cullCentre, grid->lodCentre);
    grid->lodRadius = grid->cullRadius;
    return grid;
}

void R_FreeGridSurface(patchGrid_t *grid)
{
    // The link is read from the memory just before the grid, so the pointer must be one that
    // R_CreateGridSurface returned, not a copy of the record.
    zoneGridLink_t *link = (zoneGridLink_t *)grid - 1;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    // A zone allocation's drop error may have left the tables unmade.
    if (grid->columnErrors)
        ri->Z_Free(grid->columnErrors);
    if (grid->rowErrors)
        ri->Z_Free(grid->rowErrors);
    ri->Z_Free(link);
}

void R_FreeZoneGrids(void)
{
    // Each free unlinks the first record, which is what brings the loop to its end.
    while (zoneGrids.next != &zoneGrids)
        R_FreeGridSurface((patchGrid_t *)(zoneGrids.next + 1));
}

// One pass over the columns: subdivides the segments further from their
// chord than r_subdivisions.
static void SubdivideColumns(int *widthInOut, int height, float *errorTable)
{
    int width = *widthInOut;
    memset(errorTable, 0, MAX_PATCH_SIZE * sizeof(float));
    // Even columns are segment ends and odd ones control points, so the width must be odd. Each
    // segment spans j to j + 2.
    for (int j = 0; j + 2 < width; j += 2) {
        float maxLen = 0;
        for (int i = 0; i < height; i++) {
            vector3_t midxyz, dir, projected;
            for (int l = 0; l < 3; l++) {
                // The middle of the curve is (a + 2b + c) / 4. Taking away the part of v that runs
                // along the chord leaves its distance from the chord, and the row with the largest
                // distance decides for the whole segment.
                midxyz[l] =
                    (r_ctrl[i][j].xyz[l] + r_ctrl[i][j + 1].xyz[l] * 2 + r_ctrl[i][j + 2].xyz[l]) * 0.25f;
            }
            VectorSubtract(r_ctrl[i][j + 2].xyz, r_ctrl[i][j].xyz, dir);
            VectorNormalize(dir);
            vector3_t v;
            VectorSubtract(midxyz, r_ctrl[i][j].xyz, v);
            float d = DotProduct(v, dir);
            VectorScale(dir, d, projected);
            vector3_t off;
            VectorSubtract(v, projected, off);
            float len = DotProduct(off, off);
            if (len > maxLen)
                maxLen = len;
        }
        maxLen = sqrtf(maxLen);
        // 999 marks the control column of a flat segment, which R_SubdividePatch removes later.
        if (maxLen < 0.1f) {
            errorTable[j + 1] = 999;
            continue;
        }
        // The segment stays whole when it is close enough to its chord or two more columns would
        // not fit. The error stored is the inverse of the distance: 4 units give 0.25, half a unit
        // gives 2.
        if (width + 2 > MAX_PATCH_SIZE || maxLen <= r_subdivisions->floatValue) {
            errorTable[j + 1] = 1.0f / maxLen;
            continue;
        }
        errorTable[j + 2] = 1.0f / maxLen;
        width += 2;
        for (int i = 0; i < height; i++) {
            // The curve is split at its middle into two quadratic curves that share mid as an end,
            // with prev and next as their control points. The shape is unchanged: heights 0, 8, 0
            // become 0, 4, 4, 4, 0.
            drawVert_t prev, next, mid;
            R_AverageDrawVerts(&r_ctrl[i][j], &r_ctrl[i][j + 1], &prev);
            R_AverageDrawVerts(&r_ctrl[i][j + 1], &r_ctrl[i][j + 2], &next);
            R_AverageDrawVerts(&prev, &next, &mid);
            // Every old column from j+2 on moves two places right: old
            // j+2, the segment's end, lands at j+4, and only the control
            // point j+1 gives way to prev, mid and next at j+1..j+3.
            // Moving only the old columns from j+3 on (k > j + 4) would
            // lose the end point under mid and corrupt the grid.
            for (int k = width - 1; k > j + 3; k--)
                r_ctrl[i][k] = r_ctrl[i][k - 2];
            r_ctrl[i][j + 1] = prev;
            r_ctrl[i][j + 2] = mid;
            r_ctrl[i][j + 3] = next;
        }
        j -= 2; // look at the same segment again
    }
    *widthInOut = width;
}

patchGrid_t *R_SubdividePatch(int width, int height, const drawVert_t *points)
{
    // The points come row by row. Both sizes must be odd and at most MAX_PATCH_SIZE.
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++)
            r_ctrl[j][i] = points[j * width + i];
    }
    // The first pass splits columns; the transpose then turns rows into columns for the second
    // pass, and the second transpose restores the layout. Width and height are exchanged along
    // with it each time.
    for (int dir = 0; dir < 2; dir++) {
        SubdivideColumns(&width, height, r_errorTable[dir]);
        R_TransposeControls(width, height, r_ctrl);
        int t = width;
        width = height;
        height = t;
    }
    // Put the points on the curve.
    for (int i = 0; i < width; i++) {
        // In this direction even rows already lie on the curve, while odd ones are still control
        // points and move to (previous + 2 * own + next) / 4. Heights 0, 8, 0 become 0, 4, 0.
        for (int j = 1; j < height; j += 2) {
            drawVert_t prev, next;
            R_AverageDrawVerts(&r_ctrl[j][i], &r_ctrl[j + 1][i], &prev);
            R_AverageDrawVerts(&r_ctrl[j][i], &r_ctrl[j - 1][i], &next);
            R_AverageDrawVerts(&prev, &next, &r_ctrl[j][i]);
        }
    }
    for (int j = 0; j < height; j++) {
        for (int i = 1; i < width; i += 2) {
            drawVert_t prev, next;
            R_AverageDrawVerts(&r_ctrl[j][i], &r_ctrl[j][i + 1], &prev);
            R_AverageDrawVerts(&r_ctrl[j][i], &r_ctrl[j][i - 1], &next);
            R_AverageDrawVerts(&prev, &next, &r_ctrl[j][i]);
        }
    }
    // Drop the flat columns and rows.
    for (int i = 1; i < width - 1; i++) {
        // The marks sit on odd columns only, so the column that slides into place i is a segment
        // end and needs no test. With 5 columns and marks on 1 and 3, columns 0, 2 and 4 remain.
        if (r_errorTable[0][i] != 999)
            continue;
        for (int j = i + 1; j < width; j++) {
            for (int k = 0; k < height; k++)
                r_ctrl[k][j - 1] = r_ctrl[k][j];
            r_errorTable[0][j - 1] = r_errorTable[0][j];
        }
        width--;
    }
    for (int i = 1; i < height - 1; i++) {
        if (r_errorTable[1][i] != 999)
            continue;
        for (int j = i + 1; j < height; j++) {
            for (int k = 0; k < width; k++)
                r_ctrl[j - 1][k] = r_ctrl[j][k];
            r_errorTable[1][j - 1] = r_errorTable[1][j];
        }
        height--;
    }
    // Keep width >= height, mirrored so the surface faces the same way.
    if (height > width) {
        R_TransposeControls(width, height, r_ctrl);
        // Both tables are copied out first because each is refilled from the other.
        float rows[MAX_PATCH_SIZE], columns[MAX_PATCH_SIZE];
        memcpy(rows, r_errorTable[1], sizeof(rows));
        memcpy(columns, r_errorTable[0], sizeof(columns));
        // The points are mirrored sideways below, so the new column errors are reversed to match:
        // of 5 rows, row 0 supplies column 4.
        for (int i = 0; i < height; i++)
            r_errorTable[0][i] = rows[height - 1 - i];
        for (int i = 0; i < width; i++)
            r_errorTable[1][i] = columns[i];
        int t = width;
        width = height;
        height = t;
        for (int j = 0; j < height; j++) {
            for (int i = 0; i < width / 2; i++) {
                drawVert_t s = r_ctrl[j][i];
                r_ctrl[j][i] = r_ctrl[j][width - 1 - i];
                r_ctrl[j][width - 1 - i] = s;
            }
        }
    }
    R_GridNormals(width, height, r_ctrl);
    return R_CreateGridSurface(width, height, r_ctrl, r_errorTable);
}

// The grid rebuilt from the working grid, keeping its level-of-detail
// sphere; the old record is released.
static patchGrid_t *ReplaceGrid(patchGrid_t *grid, int width, int height)
{
    // Everything wanted from the old grid must be in r_ctrl, r_errorTable or a local before the
    // free. The old pointer is dead afterwards, so callers must go on with the returned one.
    R_GridNormals(width, height, r_ctrl);
    float lodCentre[3];
    VectorCopy(grid->lodCentre, lodCentre);
    float lodRadius = grid->lodRadius;
    R_FreeGridSurface(grid);
    grid = R_CreateGridSurface(width, height, r_ctrl, r_errorTable);
    // Creation derived this sphere from the new bounds; restoring the old one keeps an added point
    // from shifting the level of detail.
    VectorCopy(lodCentre, grid->lodCentre);
    grid->lodRadius = lodRadius;
    return grid;
}

// The column is the new column's index and must lie in 1..grid->width - 1, as it is averaged from
// the old columns on either side. Inserting at 1 into 3 columns gives old 0, the average of 0 and
// 1, old 1, old 2. At the given row the position becomes point, while the other values stay
// averaged. A grid already at the largest width returns null and is left untouched.
patchGrid_t *R_GridAddColumn(patchGrid_t *grid, int column, int row, const float point[3], float error)
{
    int width = grid->width + 1;
    if (width > MAX_PATCH_SIZE)
        return NULL;
    int height = grid->height;
    int oldCol = 0;
    for (int i = 0; i < width; i++) {
        if (i == column) {
            for (int j = 0; j < height; j++) {
                // The stride is the old grid->width; the local width is already one larger.
                R_AverageDrawVerts(&grid->vertices[j * grid->width + i - 1],
                                   &grid->vertices[j * grid->width + i], &r_ctrl[j][i]);
                if (j == row)
                    VectorCopy(point, r_ctrl[j][i].xyz);
            }
            r_errorTable[0][i] = error;
            continue;
        }
        // From the new column on, oldCol runs one behind i.
        r_errorTable[0][i] = grid->columnErrors[oldCol];
        for (int j = 0; j < height; j++)
            r_ctrl[j][i] = grid->vertices[j * grid->width + oldCol];
        oldCol++;
    }
    for (int j = 0; j < height; j++)
        r_errorTable[1][j] = grid->rowErrors[j];
    return ReplaceGrid(grid, width, height);
}

// R_GridAddColumn with the axes exchanged: row must lie in 1..grid->height - 1. On null the old
// grid is still valid; otherwise it has been freed and replaced.
patchGrid_t *R_GridAddRow(patchGrid_t *grid, int row, int column, const float point[3], float error)
{
    int width = grid->width;
    int height = grid->height + 1;
    if (height > MAX_PATCH_SIZE)
        return NULL;
    int oldRow = 0;
    for (int i = 0; i < height; i++) {
        if (i == row) {
            for (int j = 0; j < width; j++) {
                R_AverageDrawVerts(&grid->vertices[(i - 1) * width + j], &grid->vertices[i * width + j],
                                   &r_ctrl[i][j]);
                if (j == column)
                    VectorCopy(point, r_ctrl[i][j].xyz);
            }
            r_errorTable[1][i] = error;
            continue;
        }
        r_errorTable[1][i] = grid->rowErrors[oldRow];
        for (int j = 0; j < width; j++)
            r_ctrl[i][j] = grid->vertices[oldRow * width + j];
        oldRow++;
    }
    // The column errors carry over unchanged, and must be copied before ReplaceGrid frees the grid
    // that holds them.
    for (int j = 0; j < width; j++)
        r_errorTable[0][j] = grid->columnErrors[j];
    return ReplaceGrid(grid, width, height);
}
