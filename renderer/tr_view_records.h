// The front end's view records: orientations, the view record with its
// projection and frustum, the scene being rendered, the view being built
// (trv), the frustum planes' box test and the draw-surfaces command. The
// view set-up and culling routines are declared in tr_view.h, the world
// walk in tr_walk.h, scenes in tr_scene.h, drawing a view in tr_main.h,
// lighting in tr_light.h, the scene fog in tr_dlight.h.
#pragma once
#include "renderer/tr_backend_records.h"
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
