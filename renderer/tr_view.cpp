// View set-up: orientations, the projection with its far distance, the
// frustum planes, the culling tests, and the matrix routines and the sort
// key's split that the front end, the back end and the surface code share.
#include <math.h>
#include <string.h>
#include <xmmintrin.h>
#include "core/mathlib.h"
#include "renderer/tr_view.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_dlight.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_view_records.h"

// Element (i, j) sums a's row i against b's column j; with OpenGL's column-major storage that
// means a is applied to a point first and b second. out is written while a and b are still being
// read, so it must not be either of them.
void R_MultiplyMatrix(const float *a, const float *b, float *out)
{
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                             a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
        }
    }
}

// Carries the view axes (forward, left, up) into OpenGL's eye axes:
// x = -left, y = up, z = -forward.
const float r_flipMatrix[16] = { 0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 };

void R_ViewerOrientation(void)
{
    viewParms_t *v = &trv.viewParms;
    orientation_t *w = &v->world;
    // The world's frame is the identity at the world origin; the viewer
    // is at the view origin in it.
    memset(w, 0, sizeof(*w));
    VectorCopy(v->orient.origin, w->viewOrigin);
    for (int k = 0; k < 3; k++)
        w->axis[k][k] = 1;
    // Element 4 * column + row: each view axis fills a row, so transforming a point takes its dot
    // product with forward, left and up. The last column subtracts the view origin's own dot
    // products, which puts the viewer at zero.
    float viewer[16];
    const float *o = v->orient.origin;
    for (int row = 0; row < 3; row++) {
        const float *axis = v->orient.axis[row];
        viewer[0 + row] = axis[0];
        viewer[4 + row] = axis[1];
        viewer[8 + row] = axis[2];
        viewer[12 + row] = -DotProduct(o, axis);
    }
    viewer[3] = viewer[7] = viewer[11] = 0;
    viewer[15] = 1;
    // The axis swap has to come second, as it works on view-axis coordinates: a point 10 units
    // ahead is (10, 0, 0) after viewer and (0, 0, -10) after the flip.
    R_MultiplyMatrix(viewer, r_flipMatrix, w->modelMatrix);
    trv.viewParms.world = *w;
}

void R_EntityOrientation(const trRefEntity_t *ent, const viewParms_t *view, orientation_t *out)
{
    // Anything but a model has its points in world space already, so it takes the view's world
    // frame whole, matrix and view origin included. Both paths read view->world, which must be
    // filled in first.
    if (ent->e.reType != RT_MODEL) {
        *out = view->world;
        return;
    }
    VectorCopy(ent->e.origin, out->origin);
    for (int k = 0; k < 3; k++)
        VectorCopy(ent->e.axis[k], out->axis[k]);
    // The entity's axes and origin become the columns of a model-to-world matrix. Multiplying it
    // before the world's matrix takes a model point to the world and then to the eye.
    float m[16];
    for (int k = 0; k < 3; k++) {
        m[4 * k + 0] = out->axis[k][0];
        m[4 * k + 1] = out->axis[k][1];
        m[4 * k + 2] = out->axis[k][2];
        m[4 * k + 3] = 0;
    }
    m[12] = out->origin[0];
    m[13] = out->origin[1];
    m[14] = out->origin[2];
    m[15] = 1;
    R_MultiplyMatrix(m, view->world.modelMatrix, out->modelMatrix);
    vector3_t delta;
    VectorSubtract(view->orient.origin, out->origin, delta);
    // Axes that aren't unit length would stretch the dot products below. With axes of length 2, a
    // delta of 10 along the first gives 20, and the scale of 0.5 brings it back to 10. The first
    // axis's length serves all three, and a zero length gives scale 0 instead of a division by
    // zero.
    float scale = 1;
    if (ent->e.axesUnnormalised) {
        float len = VectorLength(ent->e.axis[0]);
        scale = len ? 1.0f / len : 0;
    }
    for (int k = 0; k < 3; k++)
        out->viewOrigin[k] = DotProduct(delta, out->axis[k]) * scale;
}

void R_BuildProjection(void)
{
    viewParms_t *v = &trv.viewParms;
    if (trv.refdef.def.sceneFlags & SCENEF_NO_WORLD) {
        v->zFar = 2048;
    } else if (r_zfar->intValue) {
        v->zFar = (float)r_zfar->intValue;
        R_UpdateFrameFog();
        if (r_speeds->intValue == 5)
            ri->Printf(PRINT_ALL, "r_zfar value forcing farclip at: %f\n", v->zFar);
    } else {
        float farthest = 0;
        // The bits of i choose the bounds: i = 5 (binary 101) takes x from visBounds[1], y from
        // visBounds[0] and z from visBounds[1]. Squared lengths are compared, so one square root
        // after the loop is enough.
        for (int i = 0; i < 8; i++) {
            vector3_t corner = { v->visBounds[i & 1][0], v->visBounds[(i >> 1) & 1][1],
                                 v->visBounds[(i >> 2) & 1][2] };
            vector3_t d;
            VectorSubtract(corner, v->orient.origin, d);
            float len = DotProduct(d, d);
            if (len > farthest)
                farthest = len;
        }
        v->zFar = sqrtf(farthest);
        R_UpdateFrameFog();
    }
    float zNear = r_znear->floatValue;
    float zFar = r_zfar->intValue ? (float)r_zfar->intValue : v->zFar;
    // Dividing by 360 both halves the angle and turns degrees into radians: a fovY of 90 gives
    // tan(45 degrees) = 1, so ymax equals zNear.
    float ymax = zNear * tanf(v->fovY * (float)M_PI / 360.0f);
    float xmax = zNear * tanf(v->fovX * (float)M_PI / 360.0f);
    float ymin = -ymax, xmin = -xmax;
    float width = xmax - xmin, height = ymax - ymin, depth = zFar - zNear;
    float *m = v->projectionMatrix;
    memset(m, 0, 16 * sizeof(float));
    m[0] = 2 * zNear / width;
    m[8] = (xmax + xmin) / width;
    m[5] = 2 * zNear / height;
    m[9] = (ymax + ymin) / height;
    // Maps eye depth -zNear to -1 and -zFar to 1 after the divide by w. With zNear 4 and zFar
    // 2052, m[10] is -1.00390625 and m[14] is -8.015625; at z = -4 this gives -4 over a w of 4,
    // which is -1. The two distances must differ, or depth is zero.
    m[10] = -(zFar + zNear) / depth;
    m[14] = -2 * zFar * zNear / depth;
    // Makes clip w the distance ahead of the eye (-z); m[15] stays 0 from the memset.
    m[11] = -1;
}

// Builds four side planes through the view origin with their normals pointing inward, so a
// positive distance means the visible side. There is no near or far plane here. With orthonormal
// view axes the normals have unit length, because s * s + c * c is 1, and the sphere test relies
// on that to compare distances with a radius.
void R_BuildFrustum(void)
{
    viewParms_t *v = &trv.viewParms;
    const float *forward = v->orient.axis[0], *left = v->orient.axis[1], *up = v->orient.axis[2];
    float ang = v->fovX / 180.0f * (float)M_PI * 0.5f;
    float s = sinf(ang), c = cosf(ang);
    for (int k = 0; k < 3; k++) {
        v->frustum[0].normal[k] = s * forward[k] + c * left[k];
        v->frustum[1].normal[k] = s * forward[k] - c * left[k];
    }
    ang = v->fovY / 180.0f * (float)M_PI * 0.5f;
    s = sinf(ang);
    c = cosf(ang);
    for (int k = 0; k < 3; k++) {
        v->frustum[2].normal[k] = s * forward[k] + c * up[k];
        v->frustum[3].normal[k] = s * forward[k] - c * up[k];
    }
    for (int i = 0; i < 4; i++) {
        v->frustum[i].type = PLANE_NON_AXIAL;
        v->frustum[i].dist = DotProduct(v->orient.origin, v->frustum[i].normal);
        SetPlaneSignBits(&v->frustum[i]);
    }
}

// Uses whatever frame trv.orient holds, so that must be the entity's before this or the model
// culling tests run. world must not be the same array as local, whose components are read again
// for each k.
void R_LocalPointToWorld(const float local[3], float world[3])
{
    const orientation_t *o = &trv.orient;
    for (int k = 0; k < 3; k++)
        world[k] =
            local[0] * o->axis[0][k] + local[1] * o->axis[1][k] + local[2] * o->axis[2][k] + o->origin[k];
}

// The box's eight corners in the world, four at a time (corner i's axis k
// from bounds[bit k of i]), each lane R_LocalPointToWorld's operations in
// its order; then each frustum plane against all eight.
int R_CullModelBox(const float bounds[2][3])
{
    // With culling off the answer is CULL_CLIP, which neither rejects the box nor claims that it
    // lies wholly inside.
    if (r_nocull->intValue)
        return CULL_CLIP;
    const orientation_t *o = &trv.orient;
    const __m128 l0 = _mm_setr_ps(bounds[0][0], bounds[1][0], bounds[0][0], bounds[1][0]);
    const __m128 l1 = _mm_setr_ps(bounds[0][1], bounds[0][1], bounds[1][1], bounds[1][1]);
    const __m128 l2[2] = { _mm_set1_ps(bounds[0][2]), _mm_set1_ps(bounds[1][2]) };
    __m128 corners[2][3]; // corners 0-3 and 4-7, world x, y and z
    for (int k = 0; k < 3; k++) {
        // The x and y terms are the same for both halves of the box, as only z differs between
        // corners 0-3 and 4-7.
        __m128 partial = _mm_add_ps(_mm_mul_ps(l0, _mm_set1_ps(o->axis[0][k])),
                                    _mm_mul_ps(l1, _mm_set1_ps(o->axis[1][k])));
        for (int half = 0; half < 2; half++) {
            corners[half][k] = _mm_add_ps(_mm_add_ps(partial, _mm_mul_ps(l2[half], _mm_set1_ps(o->axis[2][k]))),
                                          _mm_set1_ps(o->origin[k]));
        }
    }
    int anyBack = 0;
    for (int p = 0; p < 4; p++) {
        const clipPlane_t *frust = &trv.viewParms.frustum[p];
        const __m128 n0 = _mm_set1_ps(frust->normal[0]), n1 = _mm_set1_ps(frust->normal[1]),
                     n2 = _mm_set1_ps(frust->normal[2]), dist = _mm_set1_ps(frust->dist);
        int front = 0;
        for (int half = 0; half < 2; half++) {
            const __m128 *c = corners[half];
            __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], n0), _mm_mul_ps(c[1], n1)), _mm_mul_ps(c[2], n2));
            // One bit per corner strictly in front of the plane, the second half's in bits 4-7; a
            // corner exactly on the plane counts as behind.
            front |= _mm_movemask_ps(_mm_cmpgt_ps(d, dist)) << (4 * half);
        }
        // All eight corners behind a single plane proves the box is out of view. A box outside
        // only by the combination of two planes passes and is reported as CULL_CLIP.
        if (!front)
            return CULL_OUT;
        anyBack |= front != 0xff;
    }
    return anyBack ? CULL_CLIP : CULL_IN;
}

int R_CullWorldSphere(const float point[3], float radius)
{
    if (r_nocull->intValue)
        return CULL_CLIP;
    int clipped = 0;
    for (int p = 0; p < 4; p++) {
        const clipPlane_t *frust = &trv.viewParms.frustum[p];
        float d = DotProduct(point, frust->normal) - frust->dist;
        // For radius 8, a distance of -9 is out, -8 to 8 crosses the plane and 9 is inside it. A
        // crossing is only remembered, since a later plane may still reject the sphere.
        if (d < -radius)
            return CULL_OUT;
        if (d <= radius)
            clipped = 1;
    }
    return clipped ? CULL_CLIP : CULL_IN;
}

// Only the centre goes through trv.orient; the radius is used as given, in world units.
int R_CullModelSphere(const float point[3], float radius)
{
    vector3_t world;
    R_LocalPointToWorld(point, world);
    return R_CullWorldSphere(world, radius);
}

// Both matrices are column-major. The point's w is taken as 1, so the model matrix's last column
// is added unscaled; clip is then computed from the finished eye.
void R_PointToClip(const float point[3], const float modelMatrix[16], const float projection[16],
                   float eye[4], float clip[4])
{
    for (int i = 0; i < 4; i++) {
        eye[i] = point[0] * modelMatrix[i + 0] + point[1] * modelMatrix[i + 4] +
                 point[2] * modelMatrix[i + 8] + modelMatrix[i + 12];
    }
    for (int i = 0; i < 4; i++) {
        clip[i] = eye[0] * projection[i + 0] + eye[1] * projection[i + 4] + eye[2] * projection[i + 8] +
                  eye[3] * projection[i + 12];
    }
}

// clip[3] must not be zero. Normalized x and y run from -1 to 1 inside the view, while depth is
// remapped to 0 to 1.
void R_ClipToWindow(const float clip[4], const viewParms_t *view, float normalized[3], float window[3])
{
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);
    // Adding 0.5 before truncating rounds non-negative positions to the nearest pixel: normalized
    // 0.5 in a 640-wide viewport gives 480. The result is relative to the viewport's corner, as
    // its offset isn't added.
    window[0] = (float)(int)(0.5f * (1.0f + normalized[0]) * view->viewportWidth + 0.5f);
    window[1] = (float)(int)(0.5f * (1.0f + normalized[1]) * view->viewportHeight + 0.5f);
    window[2] = normalized[2];
}

// Each field is shifted down and masked to its width: fog 0 to 31, entity 0 to 1023, dlight the
// lowest two bits. The shader field is an index into trs.sortedShaders, so a key is only
// meaningful with the table order it was built from.
void R_SplitSortKey(uint32_t sort, int *entityNum, shaderDef_t **shader, int *fogNum, int *dlight)
{
    *fogNum = (sort >> QSORT_FOGNUM_SHIFT) & 31;
    *shader = trs.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & (MAX_SHADERS - 1)];
    *entityNum = (sort >> QSORT_ENTITYNUM_SHIFT) & 1023;
    *dlight = sort & 3;
}
