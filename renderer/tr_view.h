// View set-up and culling (tr_view.cpp), on the view being built
// (trv.viewParms) and the current entity's orientation (trv.orient). Its
// records are in tr_view_records.h.
#pragma once
#include "renderer/tr_view_records.h"

// The flip carries (forward, left, up) into OpenGL's eye axes.
extern const float r_flipMatrix[16];
// The view's far distance (from r_zfar, the fog or the world's bounds)
// and its projection matrix.
void R_BuildProjection(void);
// The view's four side planes from its axes and field of view.
void R_BuildFrustum(void);
// The view's world orientation and its model matrix.
void R_ViewerOrientation(void);
// The entity's orientation in the view (its viewer origin and model matrix).
void R_EntityOrientation(const trRefEntity_t *ent, const viewParms_t *view, orientation_t *out);
// CULL_IN, CULL_CLIP or CULL_OUT of a box in the current entity's space,
// a sphere in its space, or a sphere in the world; CULL_CLIP with r_nocull.
int R_CullModelBox(const float bounds[2][3]);
int R_CullModelSphere(const float point[3], float radius);
int R_CullWorldSphere(const float point[3], float radius);
// A point of the current entity's space in the world.
void R_LocalPointToWorld(const float local[3], float world[3]);
// A point through the model matrix (eye) and the projection (clip).
void R_PointToClip(const float point[3], const float modelMatrix[16], const float projection[16],
                   float eye[4], float clip[4]);
// Clip coordinates to normalized device coordinates and whole window pixels.
void R_ClipToWindow(const float clip[4], const viewParms_t *view, float normalized[3], float window[3]);
// out = a x b, 4 x 4 row-major; out must be neither.
void R_MultiplyMatrix(const float *a, const float *b, float *out);
// A sort key's entity, shader (of the sorted table), fog and dynamic-light
// fields.
void R_SplitSortKey(uint32_t sort, int *entityNum, struct shaderDef_s **shader, int *fogNum, int *dlight);
