// The world walk (tr_walk.cpp): the view's leaves marked from its cluster,
// the tree walked against the frustum, and each visible surface queued
// with its fog and dynamic lights; and the brush models' surfaces.
#pragma once
#include "renderer/tr_view_records.h"

// Queues the world's visible surfaces for the view being built; nothing
// with r_drawworld 0 or a scene without the world.
void R_WalkWorld(void);
// Queues the current brush model's surfaces unless its box is culled.
void R_AddBrushEntitySurfaces(trRefEntity_t *ent);
// The world fog volume holding a corner of the entity's brush model, 0
// for none.
int R_FogVolumeForBrushModel(const trRefEntity_t *ent, const brushModel_t *bmodel);
// mask without the scene's lights whose reach misses the grid's bounds.
int R_DlightGridMask(const patchGrid_t *grid, int mask);
// Queues one draw surface in the view: R_AddDrawSurface, or the test seam
// standing in for it.
void R_QueueDrawSurface(int32_t *surface, struct shaderDef_s *shader, int fogIndex, int dlight);
// Appends the surface with its sort key (fog numbers past 31 draw
// unfogged); dropped after a developer print when the list is full.
void R_AddDrawSurface(int32_t *surface, struct shaderDef_s *shader, int fogIndex, int dlight);
