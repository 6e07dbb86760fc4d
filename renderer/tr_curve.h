// Curved-surface grids (tr_curve.cpp): a patch's control points
// subdivided into a grid of vertices, and grids grown by a row or a column
// when cracks are stitched. Grids live in the renderer zone until the load
// moves them to the hunk.
#pragma once
#include "renderer/tr_world.h"

// The patch's width x height control points subdivided to r_subdivisions
// and put on the curve: a new zone grid the caller frees with
// R_FreeGridSurface.
patchGrid_t *R_SubdividePatch(int width, int height, const drawVert_t *points);
// A zone grid of the control points with their error tables, bounds and
// culling sphere.
patchGrid_t *R_CreateGridSurface(int width, int height, drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE],
                                 float errorTable[2][MAX_PATCH_SIZE]);
// Frees a zone grid and its error tables.
void R_FreeGridSurface(patchGrid_t *grid);
// Frees every zone grid still out: those a drop error's jump left behind
// in a load.
void R_FreeZoneGrids(void);
// The grid with a column (row) inserted before column (row), point at the
// given row (column), as a new zone grid that keeps the level-of-detail
// sphere; the old one is freed. Null (the old grid kept) when the grid
// would pass MAX_PATCH_SIZE.
patchGrid_t *R_GridAddColumn(patchGrid_t *grid, int column, int row, const float point[3], float error);
patchGrid_t *R_GridAddRow(patchGrid_t *grid, int row, int column, const float point[3], float error);
// Vertex normals of a grid of control points from its neighbours (wrapping
// where the edges meet).
void R_GridNormals(int width, int height, drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE]);
// The grid transposed in place.
void R_TransposeControls(int width, int height, drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE]);
// The mean of two vertices' position, texture and lightmap coordinates and
// colour; out's normal is not written (the grid's normals are made later).
void R_AverageDrawVerts(const drawVert_t *a, const drawVert_t *b, drawVert_t *out);
