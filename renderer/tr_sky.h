// The sky (tr_sky.cpp): the sky batch clipped onto a cube around the view,
// the outer and inner boxes and the cloud layer drawn over the sides it
// covers, and the sun.
#pragma once
#include "renderer/tr_shader_records.h"

// The sky shader's stage iterator: boxes and cloud layer, unless r_fastsky,
// a linear fog or a sky portal not being drawn hides the sky.
void RB_StageIteratorSky(void);
// The sun's quads, drawn after a view's surfaces when the world has a sun,
// the sky was drawn and r_drawSun is set.
void RB_DrawSunQuads(void);
// Cloud texture coordinates for a cloud layer of this height (the shader
// parser calls it).
void R_InitCloudTexCoords(float cloudHeight);

// The sky's steps.
// The covered part of each cube side, from the batch's triangles.
void RB_ClipSkyBatch(void);
// The point of a side's square (s, t in -1..1) on the sky box, and its
// clamped texture coordinates (st may be null).
void R_SkyVertex(float s, float t, int side, float *st, float *xyz);
// One box side's grid of the last filled points, with the image bound.
void RB_DrawSkyBoxSide(textureImage_t *image, const int mins[2], const int maxs[2]);
// The shader's inner box, blended over the covered sides.
void RB_DrawInnerSkyBox(const shaderDef_t *shader);
// The grid's points (and with addIndexes its triangles) appended to the
// batch; a drop error when the batch is full.
void FillCloudySkySide(const int mins[2], const int maxs[2], int addIndexes);
// The cloud layer of the covered sides appended to the batch, for stage 0
// only: every stage draws the same vertices.
void R_FillCloudStage(const shaderDef_t *shader, int stage);
// Empties the batch and appends the shader's cloud layer when it has one.
void R_BuildCloudLayer(void);
// The covered part of a cube side ([0] s, [1] t) found by RB_ClipSkyBatch.
void R_SkySideBounds(int side, float mins[2], float maxs[2]);
void R_SetSkySideBounds(int side, const float mins[2], const float maxs[2]);
// The cloud texture coordinate of a side's grid point (t, s in 0..8).
const float *R_CloudTexCoord(int side, int t, int s);
