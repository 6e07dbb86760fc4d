// Model shadows (tr_shadows.cpp): a stencil shadow volume built from the
// batch, the darkening of the stencilled pixels after the view, and the
// projection shadow that flattens the batch onto the entity's ground
// plane.
#pragma once

// The stencil volume of the batch (the tesselator runs it in place of
// drawing a batch of the stencil-shadow shader), the darkening after a
// view, and the projection-shadow deform of the batch.
// One edge from vertex i1 to i2 of a triangle that faces the light or not;
// past the vertex's room it is dropped (the volume may show a gap).
void R_AddShadowEdge(int i1, int i2, int facing);
// The volume's sides along the silhouette, from the recorded edges.
void RB_DrawShadowSilhouette(void);
// The batch extruded away from the current entity's light into the
// stencil; nothing without an entity, stencil bits or room.
void RB_ShadowVolumeEnd(void);
// With cg_shadows 2: the stencilled pixels darkened over the whole view.
void RB_ShadowDarken(void);
// The batch flattened onto the entity's shadow plane along its light.
void RB_ProjectionShadowDeform(void);
