// Colour, alpha and texture-coordinate generators and the texture-
// coordinate modifiers of shader stages (tr_gen.cpp): each fills or
// transforms an array for the vertices of the current batch (tess),
// reading the back end's view and entity (backEnd) and the world's fog
// volumes (backEnd.fogs). colors and st hold tess.numVertexes entries.
#pragma once
#include "renderer/tr_shader_records.h"

// The entity's shader colour (or 255 minus it), whole or alpha only;
// nothing without a current entity.
void RB_RgbGenEntity(uint8_t (*colors)[4]);
void RB_RgbGenOneMinusEntity(uint8_t (*colors)[4]);
void RB_AlphaGenEntity(uint8_t (*colors)[4]);
void RB_AlphaGenOneMinusEntity(uint8_t (*colors)[4]);
// The wave's value at the batch's time (function 6: noise), clamped to
// 0..1, as grey with alpha 255 or as alpha alone.
void RB_RgbGenWave(uint8_t (*colors)[4], const struct waveDef_s *wave);
void RB_AlphaGenWave(uint8_t (*colors)[4], const struct waveDef_s *wave);
// The current entity's ambient plus directed light by each normal; alpha 255.
void RB_RgbGenDiffuse(uint8_t (*colors)[4]);
// Alpha from a fixed light's reflection towards the viewer, to the 4th power.
void RB_AlphaGenSpecular(uint8_t (*colors)[4]);
// Colours, alphas or both faded by the batch's fog volume at each vertex.
void RB_FogModulateColors(uint8_t (*colors)[4]);
void RB_FogModulateAlphas(uint8_t (*colors)[4]);
void RB_FogModulateRGBA(uint8_t (*colors)[4]);

// Texture coordinates on the fog image for the batch's fog volume (all 0
// when the batch has none).
void RB_TcGenFog(float (*st)[2]);
// Environment mapping by the reflection of the view about each normal;
// the fire-rise form by the entity's rise direction.
void RB_TcGenEnvironment(float (*st)[2]);
void RB_TcGenFireRiseEnv(float (*st)[2]);
// Modifiers, in place: (s, t) to (t, 1 - s), turbulence, scale, scroll (by
// the batch's time, kept in one period), stretch about the centre by a
// wave, an affine transform, and rotation about the centre.
void RB_TcModSwap(float (*st)[2]);
void RB_TcModTurbulent(const struct waveDef_s *wave, float (*st)[2]);
void RB_TcModScale(const float scale[2], float (*st)[2]);
void RB_TcModScroll(const float speed[2], float (*st)[2]);
void RB_TcModStretch(const struct waveDef_s *wave, float (*st)[2]);
void RB_TcModTransform(const struct tcModDef_s *mod, float (*st)[2]);
void RB_TcModRotate(float degreesPerSecond, float (*st)[2]);

// A stage's colours and texture coordinates for the batch (stageColors,
// stageTexCoords), from its generators and modifiers.
void RB_ComputeStageColors(const stageDef_t *stage);
void RB_ComputeStageTexCoords(const stageDef_t *stage);
// The batch's own coordinates (texCoords' pair, 16 bytes a vertex) when a
// bundle's are those unmodified, else NULL: OpenGL can read them in place.
const float *RB_BundleBatchTexCoords(const stageTexture_t *bundle);
// RB_ComputeStageTexCoords but for the bundles b whose own[b] is set.
void RB_ComputeStageTexCoordsBut(const stageDef_t *stage, const float *const own[2]);
