// Entity lighting and dynamic lights (tr_light.cpp): the light grid
// sampled for entities and points, and the scene's lights carried into an
// entity's space and tested against brush models.
#pragma once
#include "renderer/tr_view_records.h"

// Clears the view (viewCluster -1).
void R_ResetViewState(void);

// The entity's ambient and directed light and direction, once a scene
// (the grid when the world has one, else a fixed light), with the
// dynamic lights added.
void R_ComputeEntityLighting(const sceneRefdef_t *scene, trRefEntity_t *ent);
// The light grid at the entity's lighting origin.
void R_SampleLightGrid(trRefEntity_t *ent);
// The light grid at a point; 0 (outputs untouched) without a usable grid.
int R_LightAtPoint(const float point[3], float ambient[3], float directed[3], float direction[3]);
// Each light's origin in the orientation's axes (transformed).
void R_DlightsToEntitySpace(int count, dlight_t *dlights, const orientation_t *orient);
// Marks the brush model's surfaces with the scene's lights that reach its
// box.
void R_BrushModelDlightMask(const brushModel_t *bmodel);
