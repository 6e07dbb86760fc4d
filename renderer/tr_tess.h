// The tesselator (tr_tess.cpp): the batch of one shader's surfaces, its
// room checks, the stage iterators that draw it and its dynamic-light and
// fog-volume passes. The batch itself (tess) is in
// tr_backend_records.h.
#pragma once
#include "renderer/tr_backend_records.h"

// Empties the batch (tess.xyz 16-byte aligned, its white colours all 255).
void RB_ResetTesselator(void);

// Starts an empty batch of the shader (its remap target when remapped) and
// fog volume, choosing the shader's stage iterator and time.
void RB_StartSurfaceBatch(struct shaderDef_s *shader, int fogNum);
// Draws the batch (nothing when empty) and leaves it drawn; a drop error
// when an append ran past the batch's room.
void RB_EndSurface(void);
// Draws and restarts the batch unless vertexes and indexes more still fit;
// a drop error when they could never fit.
void RB_CheckOverflow(int vertexes, int indexes);
// Draws triangles of the batch's arrays as r_primitives asks.
void R_DrawIndexes(int numIndexes, const uint32_t *indexes);
// Draws the triangles as strips, one element call per vertex.
void R_DrawAsStrips(int numIndexes, const uint32_t *indexes, void (*element)(GLint));
// One vertex of the batch by immediate calls (r_primitives 3).
void R_EmitDiscreteVertex(GLint index);
// Stage iterators: the generic one, and the fast paths the shader parser
// picks (vertex-lit single stage, lightmapped two-unit).
void RB_StageIteratorGeneric(void);
void RB_StageIteratorVertexLitTexturedUnfogged(void);
void RB_StageIteratorLightmappedMultitexture(void);
// The animation image of a stage at shaderTime seconds: 0..numImages - 1
// (0 for no images or a negative time).
int R_AnimationFrame(float shaderTime, float frequency, int numImages);

// One vertex of the dynamic-light pass: its texture coordinates on the
// light's image and its colour; answers the vertex's clip bits (1, 2: left
// or right of the image; 4, 8: below or above; 16, 32: out of reach in
// depth).
int RB_DlightVertex(const dlight_t *light, const float xyz[3], float st[2], uint8_t color[4]);
// Draws the batch once more per dynamic light that touches it.
void RB_DlightPass(void);
// The fog-volume pass: the batch's fog volume colour faded in over its
// fog coordinates.
void RB_FogVolumePass(void);
