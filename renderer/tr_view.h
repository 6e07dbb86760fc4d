// The front end's view: orientations, the view record with its projection
// and frustum, the scene being rendered, and the routines of view set-up,
// culling, the world walk and entity lighting.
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

// View set-up and culling. The flip carries (forward, left, up) into
// OpenGL's eye axes.
extern const float r_flipMatrix[16];
void R_BuildProjection(void);
void R_BuildFrustum(void);
void R_ViewerOrientation(void);
void R_EntityOrientation(const trRefEntity_t *ent, const viewParms_t *view, orientation_t *out);
int R_CullModelBox(const float bounds[2][3]);
int R_CullModelSphere(const float point[3], float radius);
int R_CullWorldSphere(const float point[3], float radius);
void R_LocalPointToWorld(const float local[3], float world[3]);
void R_PointToClip(const float point[3], const float modelMatrix[16], const float projection[16],
                   float eye[4], float clip[4]);
void R_ClipToWindow(const float clip[4], const viewParms_t *view, float normalized[3], float window[3]);
void R_MultiplyMatrix(const float *a, const float *b, float *out);

// A frustum plane as the world walk tests boxes against it: where in a
// box's bounds (mins, then maxs) its corners furthest along and furthest
// against the normal lie, picked by the plane's sign bits as
// BoxSideOfPlane picks them, and summed in the same order, so that the
// side found is BoxSideOfPlane's (1 in front, 2 behind, 3 crossing).
typedef struct {
    float normal[3], dist;
    int along[3], against[3];
} boxPlane_t;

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

// The world walk.
void R_WalkWorld(void);
void R_AddBrushEntitySurfaces(trRefEntity_t *ent);
int R_FogVolumeForBrushModel(const trRefEntity_t *ent, const brushModel_t *bmodel);
int R_DlightGridMask(const patchGrid_t *grid, int mask);
// Queues one draw surface in the view: R_AddDrawSurface, or the test seam
// standing in for it.
void R_QueueDrawSurface(int32_t *surface, struct shaderDef_s *shader, int fogIndex, int dlight);
void R_AddDrawSurface(int32_t *surface, struct shaderDef_s *shader, int fogIndex, int dlight);

// Scenes and views.
void RE_ClearScene(void);
void RE_AddRefEntityToScene(const refEntity_t *entity);
void RE_AddPolyToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts);
void RE_AddPolysToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts, int numPolys);
void RE_AddLightToScene(const vector3_t origin, float intensity, float r, float g, float b, int flags);
void RE_AddFlareToScene(const vector3_t origin, float r, float g, float b, float scale, int id, int flags);
void RE_RenderScene(const sceneDef_t *scene);
void R_AddScenePolygons(void);
void R_DrawView(const viewParms_t *parms);
void R_AddEntitySurfaces(void);
int R_SpriteFogVolume(const trRefEntity_t *ent);
void R_SortSurfaceArray(drawSurf_t *surfs, int count);
// Mirrors and portals: 1 when the surface's second view was rendered.
int R_ViewThroughSurface(const drawSurf_t *ds, int entityNum);
void R_SurfacePlane(const int32_t *surface, float plane[4]);
void R_SplitSortKey(uint32_t sort, int *entityNum, struct shaderDef_s **shader, int *fogNum, int *dlight);
// The draw-surfaces command the back end runs (render command 5).
typedef struct {
    int32_t id;
    sceneRefdef_t refdef;
    viewParms_t viewParms;
    drawSurf_t *drawSurfs;
    int32_t numDrawSurfs;
} drawSurfsCmd_t;
void R_QueueDrawSurfsCommand(drawSurf_t *drawSurfs, int count);
// The back end's side: the view's surfaces batched by shader, fog and
// entity; returns the record's size.
int RB_DrawSurfacesCommand(const void *record);
// The surface-kind table: appends a surface to tess.
extern void (*rb_surfaceKindTable[SF_NUM_KINDS])(int32_t *surface);

// The batch's scene fog and dynamic-light pass (the stage iterators call
// them); the lights of the view being drawn, in the current entity's frame.
void RB_SceneFog(void);
void R_UpdateFrameFog(void);
void R_ApplyFog(globalFog_t *fog);
void R_DisableFog(void);
void R_RestoreFog(void);

// Entity lighting and dynamic lights.
void R_ComputeEntityLighting(const sceneRefdef_t *scene, trRefEntity_t *ent);
void R_SampleLightGrid(trRefEntity_t *ent);
int R_LightAtPoint(const float point[3], float ambient[3], float directed[3], float direction[3]);
void R_DlightsToEntitySpace(int count, dlight_t *dlights, const orientation_t *orient);
void R_BrushModelDlightMask(const brushModel_t *bmodel);
