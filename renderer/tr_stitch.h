// Crack repair over the world's grids (tr_stitch.cpp): where two grids of
// the same shader share an edge, each takes the other's points, so their
// levels of detail drop rows and columns together.
#pragma once
#include "renderer/tr_world.h"

// Stitches every pair of grids of the world being loaded until nothing
// changes; answers (and prints) the number of points inserted.
int R_StitchPatchCracks(worldMap_t *w);
// One point of grid1's edges inserted into grid2 where it lies on grid2's
// edge: 1 when one was, 0 when the pair is done.
int R_StitchPatchPair(worldMap_t *w, int grid1, int grid2);
// Grids sharing edges take the same level-of-detail errors for the
// shared rows and columns.
void R_ShareLodErrors(worldMap_t *w);
// Every zone grid copied onto the hunk and freed.
void R_MovePatchesToHunk(worldMap_t *w);
