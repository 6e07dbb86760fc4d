// Vertex deforms (tr_deform.cpp): the "deformVertexes" stages of a shader
// bend, move or rebuild the vertices of the batch in place before any
// stage is drawn; and the camera-facing quads that sprites, deforms and
// the sun append.
#pragma once
#include "renderer/tr_shader_records.h"

// One camera-facing quad appended to the batch (room made first, which may
// draw it): vertices origin + left + up, - left + up, - left - up,
// + left - up with those texture corners.
void RB_AddQuadWithCoords(const float origin[3], const float left[3], const float up[3],
                          const uint8_t color[4], float s1, float t1, float s2, float t2);
// As RB_AddQuadWithCoords over the whole texture.
void RB_AddUnitQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4]);
// Vertex deforms of the batch's shader, in script order.
void RB_DeformBatchGeometry(void);
// A world direction in the current entity's axes.
void RB_WorldVectorToEntity(const float in[3], float out[3]);
// The bulge deform: vertices moved along their normals by a sine of their
// s coordinate and the scene's time.
void RB_DeformBulge(const deformDef_t *ds);
