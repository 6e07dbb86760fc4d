// The front end's view: orientations, the view record with its projection
// and frustum, the scene being rendered, and the view set-up and culling
// routines (tr_view.cpp). The world walk is in tr_walk.h, scenes in
// tr_scene.h, drawing a view in tr_main.h, lighting in tr_light.h, the
// scene fog in tr_dlight.h.
#pragma once
#include "renderer/tr_backend.h"
#include "renderer/tr_world.h"

typedef struct {
    float origin[3];
    float axis[3][3];      // forward, left, up
    float viewOrigin[3];   // the viewer in this frame
    float modelMatrix[16]; // column-major, eye from model
} orientation_t;

typedef struct viewParms_s {
    orientation_t orient; // the viewer
    orientation_t world;  // the world model's orientation
    float pvsOrigin[3];
    int isPortal, isMirror;
    int frameSceneNum, frameCount;
    clipPlane_t portalPlane;
    int viewportX, viewportY, viewportWidth, viewportHeight;
    float fovX, fovY;
    float projectionMatrix[16];
    clipPlane_t frustum[4];
    float visBounds[2][3];
    float zFar;
} viewParms_t;

// The scene being drawn: the caller's description and the lists of the
// frame's block from this scene's first entries.
typedef struct {
    sceneDef_t def;
    float floatTime; // seconds
    int areamaskModified;
    int numEntities;
    trRefEntity_t *entities;
    int numDlights;
    dlight_t *dlights;
    int numPolys;
    srfPoly_t *polys;
    int numCoronas;
    corona_t *coronas;
    int numDrawSurfs;
    drawSurf_t *drawSurfs;
} sceneRefdef_t;

// The front end's view and scene building: the stamps of the world walk,
// the scene being rendered, the view being built and the entity whose
// surfaces are being added. R_ResetViewState clears it with the world
// (R_ForgetWorld): the stamps and the cluster are the world's marks, and
// every other field is set afresh by each scene and view.
typedef struct {
    // Stamps the walk compares with the world's surfaces and nodes, and the
    // cluster the nodes were last marked from.
    int viewCount;
    int visCount;
    int viewCluster;     // -1 before the first marking
    int lastShowCluster; // r_showcluster's change count at the last marking

    // The scene and the view.
    sceneRefdef_t refdef;
    viewParms_t viewParms;

    // The entity being added.
    orientation_t orient; // current entity's orientation
    int currentEntityNum;
    int shiftedEntityNum;
    trRefEntity_t *currentEntity;
    brushModel_t *currentBrushModel;
    trRefEntity_t worldEntity;
} frontEndView_t;

extern frontEndView_t trv;

// Clears the view (viewCluster -1).
void R_ResetViewState(void);

// Front-end counters, frontEndStats[] indexes.
enum {
    FS_PATCH_SPHERE_IN = 0,
    FS_PATCH_SPHERE_CLIP,
    FS_PATCH_SPHERE_OUT,
    FS_PATCH_BOX_IN,
    FS_PATCH_BOX_CLIP,
    FS_PATCH_BOX_OUT,
    FS_MD3_SPHERE_IN,
    FS_MD3_SPHERE_CLIP,
    FS_MD3_SPHERE_OUT,
    FS_MD3_BOX_IN,
    FS_MD3_BOX_CLIP,
    FS_MD3_BOX_OUT,
    FS_LEAFS,
    FS_DLIGHT_SURFACES,
    FS_DLIGHT_SURFACES_CULLED
};

#define CULL_IN   0
#define CULL_CLIP 1
#define CULL_OUT  2

#define QSORT_SHADERNUM_SHIFT 21
#define QSORT_ENTITYNUM_SHIFT 11
#define QSORT_FOGNUM_SHIFT    2

// View set-up and culling (tr_view.cpp), on the view being built
// (trv.viewParms) and the current entity's orientation (trv.orient). The
// flip carries (forward, left, up) into OpenGL's eye axes.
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

// A frustum plane as the world walk tests boxes against it: where in a
// box's bounds (mins, then maxs) its corners furthest along and furthest
// against the normal lie, picked by the plane's sign bits as
// BoxSideOfPlane picks them, and summed in the same order, so that the
// side found is BoxSideOfPlane's (1 in front, 2 behind, 3 crossing).
typedef struct {
    float normal[3], dist;
    int along[3], against[3];
} boxPlane_t;

// The box-testing form of a frustum plane.
static inline void R_SetBoxPlane(const clipPlane_t *p, boxPlane_t *out)
{
    for (int i = 0; i < 3; i++) {
        int negative = (p->signBits >> i) & 1;
        out->normal[i] = p->normal[i];
        out->along[i] = negative ? i : i + 3;
        out->against[i] = negative ? i + 3 : i;
    }
    out->dist = p->dist;
}

// bounds: mins[3] then maxs[3].
static inline int R_BoxSide(const boxPlane_t *p, const float *bounds)
{
    const float *n = p->normal;
    float along = n[0] * bounds[p->along[0]] + n[1] * bounds[p->along[1]] + n[2] * bounds[p->along[2]];
    float against = n[0] * bounds[p->against[0]] + n[1] * bounds[p->against[1]] + n[2] * bounds[p->against[2]];
    return (along >= p->dist) | ((against < p->dist) << 1);
}

// The draw-surfaces command the back end runs (render command 5).
typedef struct {
    int32_t id;
    sceneRefdef_t refdef;
    viewParms_t viewParms;
    drawSurf_t *drawSurfs;
    int32_t numDrawSurfs;
} drawSurfsCmd_t;
