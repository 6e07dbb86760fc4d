// Model and skin records: the three model file layouts as they are kept in
// memory after loading (host order, surface idents replaced by the surface
// kind, shader indexes filled), the model and skin tables, and the bone
// working sets of the skeletal code.
#pragma once
#include "renderer/tr_local.h"
#include "renderer/tr_view.h"

struct shaderDef_s;

#define MD3_IDENT   (('3' << 24) + ('P' << 16) + ('X' << 8) + 'J')
#define MDC_IDENT   (('C' << 24) + ('P' << 16) + ('X' << 8) + 'J')
#define MDS_IDENT   (('K' << 24) + ('S' << 16) + ('D' << 8) + 'M')
#define MD3_VERSION 15
#define MDC_VERSION 2
#define MDS_VERSION 4

#define MD3_MAX_VERTS     1000
#define MD3_MAX_TRIANGLES 2000
#define MDS_MAX_BONES     128
#define MAX_MODEL_NAME    64

// ---------------------------------------------------------------- mesh files

typedef struct {
    vector3_t bounds[2];
    vector3_t localOrigin;
    float radius;
    char name[16];
} md3Frame_t;

typedef struct {
    char name[64];
    vector3_t origin;
    vector3_t axis[3];
} md3Tag_t;

typedef struct {
    char name[64];
    int32_t shaderIndex;
} md3Shader_t;

typedef struct {
    int16_t xyz[3];
    int16_t normal;
} md3Vertex_t;

typedef struct {
    int32_t ident;
    char name[64];
    int32_t flags;
    int32_t numFrames;
    int32_t numShaders;
    int32_t numVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t ofsShaders;
    int32_t ofsTexCoords;
    int32_t ofsVertices;
    int32_t ofsEnd;
} md3Surface_t;

typedef struct {
    int32_t ident;
    int32_t version;
    char name[64];
    int32_t flags;
    int32_t numFrames;
    int32_t numTags;
    int32_t numSurfaces;
    int32_t numSkins;
    int32_t ofsFrames;
    int32_t ofsTags;
    int32_t ofsSurfaces;
    int32_t ofsEnd;
} md3Header_t;

static_assert(sizeof(md3Frame_t) == 56, "md3Frame_t");
static_assert(sizeof(md3Tag_t) == 112, "md3Tag_t");
static_assert(sizeof(md3Shader_t) == 68, "md3Shader_t");
static_assert(sizeof(md3Vertex_t) == 8, "md3Vertex_t");
static_assert(sizeof(md3Surface_t) == 108, "md3Surface_t");
static_assert(sizeof(md3Header_t) == 108, "md3Header_t");

// ---------------------------------------------------------------- compressed mesh files

typedef struct {
    int16_t xyz[3];
    int16_t angles[3];
} mdcTag_t;

typedef struct {
    char name[64];
} mdcTagName_t;

typedef struct {
    int32_t ident;
    char name[64];
    int32_t flags;
    int32_t numCompFrames;
    int32_t numBaseFrames;
    int32_t numShaders;
    int32_t numVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t ofsShaders;
    int32_t ofsTexCoords;
    int32_t ofsBaseVerts;
    int32_t ofsCompVerts;
    int32_t ofsFrameBaseFrames;
    int32_t ofsFrameCompFrames;
    int32_t ofsEnd;
} mdcSurface_t;

typedef struct {
    int32_t ident;
    int32_t version;
    char name[64];
    int32_t flags;
    int32_t numFrames;
    int32_t numTags;
    int32_t numSurfaces;
    int32_t numSkins;
    int32_t ofsFrames;
    int32_t ofsTagNames;
    int32_t ofsTags;
    int32_t ofsSurfaces;
    int32_t ofsEnd;
} mdcHeader_t;

static_assert(sizeof(mdcTag_t) == 12, "mdcTag_t");
static_assert(sizeof(mdcSurface_t) == 124, "mdcSurface_t");
static_assert(sizeof(mdcHeader_t) == 112, "mdcHeader_t");

#define MDC_DIST_SCALE      0.05f  // a packed offset step
#define MDC_MAX_OFS         127.0f // the byte of a zero offset
#define MDC_MAX_DIST        (MDC_MAX_OFS * MDC_DIST_SCALE)
#define MDC_TAG_ANGLE_SCALE (360.0f / 32700.0f)

// ---------------------------------------------------------------- skeletal files

typedef struct {
    int16_t angles[4];       // pitch, yaw, roll, unused
    int16_t offsetAngles[2]; // pitch, yaw of the direction from the parent
} mdsBoneFrameCompressed_t;

typedef struct {
    vector3_t bounds[2];
    vector3_t localOrigin;
    float radius;
    vector3_t parentOffset;
    mdsBoneFrameCompressed_t bones[1]; // numBones of them
} mdsFrame_t;

#define MDS_FRAME_HEADER         52
#define MDS_FRAME_SIZE(numBones) (MDS_FRAME_HEADER + 12 * (numBones))

typedef struct {
    char name[64];
    int32_t parent;
    float torsoWeight;
    float parentDist;
    int32_t flags;
} mdsBoneInfo_t;

#define MDS_BONEFLAG_TAG 1

typedef struct {
    char name[64];
    float torsoWeight;
    int32_t boneIndex;
} mdsTag_t;

typedef struct {
    int32_t boneIndex;
    float boneWeight;
    vector3_t offset;
} mdsWeight_t;

typedef struct {
    vector3_t normal;
    float texCoords[2];
    int32_t numWeights;
    int32_t fixedParent;
    float fixedDist;
    mdsWeight_t weights[1]; // numWeights of them
} mdsVertex_t;

#define MDS_VERTEX_HEADER 32
#define MDS_WEIGHT_SIZE   20

typedef struct {
    int32_t ident;
    char name[64];
    char shader[64];
    int32_t shaderIndex;
    int32_t minLod;
    int32_t ofsHeader;
    int32_t numVerts;
    int32_t ofsVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t ofsCollapseMap;
    int32_t numBoneReferences;
    int32_t ofsBoneReferences;
    int32_t ofsEnd;
} mdsSurface_t;

typedef struct {
    int32_t ident;
    int32_t version;
    char name[64];
    float lodScale;
    float lodBias;
    int32_t numFrames;
    int32_t numBones;
    int32_t ofsFrames;
    int32_t ofsBones;
    int32_t torsoParent;
    int32_t numSurfaces;
    int32_t ofsSurfaces;
    int32_t numTags;
    int32_t ofsTags;
    int32_t ofsEnd;
} mdsHeader_t;

static_assert(sizeof(mdsBoneFrameCompressed_t) == 12, "mdsBoneFrameCompressed_t");
static_assert(offsetof(mdsFrame_t, bones) == MDS_FRAME_HEADER, "mdsFrame_t.bones");
static_assert(sizeof(mdsBoneInfo_t) == 80, "mdsBoneInfo_t");
static_assert(sizeof(mdsTag_t) == 72, "mdsTag_t");
static_assert(sizeof(mdsWeight_t) == MDS_WEIGHT_SIZE, "mdsWeight_t");
static_assert(offsetof(mdsVertex_t, weights) == MDS_VERTEX_HEADER, "mdsVertex_t.weights");
static_assert(sizeof(mdsSurface_t) == 176, "mdsSurface_t");
static_assert(sizeof(mdsHeader_t) == 120, "mdsHeader_t");

static inline const mdsFrame_t *MDS_Frame(const mdsHeader_t *h, int frame)
{
    return (const mdsFrame_t *)((const uint8_t *)h + h->ofsFrames + frame * MDS_FRAME_SIZE(h->numBones));
}

static inline const mdsVertex_t *MDS_NextVertex(const mdsVertex_t *v)
{
    return (const mdsVertex_t *)((const uint8_t *)v + MDS_VERTEX_HEADER + v->numWeights * MDS_WEIGHT_SIZE);
}

// ---------------------------------------------------------------- the model table

typedef enum { MOD_BAD = 0, MOD_BRUSH = 1, MOD_MESH = 2, MOD_MDS = 3, MOD_MDC = 4 } renderModelType_t;

typedef struct renderModel_s {
    char name[MAX_MODEL_NAME];
    int32_t type;
    int32_t index;
    int32_t dataSize;
    brushModel_t *brush; // the world loader's inline model
    md3Header_t *md3;
    mdsHeader_t *mds;
    mdcHeader_t *mdc;
    int32_t numLods;
} renderModel_t;

renderModel_t *R_ModelForHandle(modelHandle_t handle);
renderModel_t *R_AllocModel(void);
void R_InitModelTable(void);
int R_ModelCount(void);
modelHandle_t RE_RegisterModel(const char *name);
int RE_InterpolateTag(tagOrientation_t *tag, const refEntity_t *entity, const char *tagName, int startIndex);
void RE_GetModelBox(modelHandle_t model, vector3_t mins, vector3_t maxs);
void R_ModelListCmd(void);
void R_TagInfoCmd(void);

// Models kept across a level change in the renderer's own hunk.
void R_KeepModels(void);
int R_FindKeptModel(const char *name, renderModel_t *model);
void R_PurgeKeptModels(int count);
int R_KeptModelCount(void);

// Loaders: the record, the file image and its length (every offset and
// count is checked against it), the name for messages. True on success;
// false after a warning, with the record's kind left for the caller.
int R_LoadMD3(renderModel_t *model, int lod, const void *buffer, int length, const char *name);
int R_LoadMDC(renderModel_t *model, int lod, const void *buffer, int length, const char *name);
int R_LoadMDS(renderModel_t *model, const void *buffer, int length, const char *name);

// Load helpers: a table of count records of size bytes at offset inside a
// container of that many bytes, offset a multiple of align (64-bit sums);
// a fixed-width name terminated in place; a surface shader's index (0 when
// the shader ended up default).
int R_ModelTableFits(int64_t container, int64_t offset, int64_t count, int64_t size, int align);
void R_TerminateName(char *name, int size);
int R_ModelShaderIndex(const char *name);
// Replaces the record's mesh (in temporary memory) with its compressed form.
void R_MDC_ConvertMD3(renderModel_t *model, int lod);

// The compressed-mesh normal table and packing rules.
void R_MDC_NormalFromIndex(int index, vector3_t out);
int R_MDC_NearestNormal(const vector3_t normal);
int R_MDC_PackOffset(const vector3_t offset, const vector3_t normal, uint32_t *out);
int R_MDC_PackFrameVertex(const md3Vertex_t *vertex, const vector3_t base, uint32_t *out, int check);
void R_MDC_DecodeVertex(const md3Vertex_t *base, uint32_t packed, vector3_t xyz, vector3_t normal);
int R_MDC_TagForFrame(const mdcHeader_t *mdc, int frame, const char *tagName, int startIndex,
                      const mdcTag_t **out);
void R_MDC_DecodeTag(const mdcTag_t *tag, vector3_t origin, vector3_t axis[3]);
// The two angle bytes of a mesh vertex's normal as a unit vector.
void R_NormalFromLatLong(vector3_t out, int16_t latLong);

// ---------------------------------------------------------------- skins

#define MAX_SKINS         MAX_RENDER_SKINS
#define MAX_SKIN_SURFACES 32
#define MAX_SKIN_MODELS   5

typedef struct {
    char name[64];
    struct shaderDef_s *shader;
} skinSurfaceEntry_t;

typedef struct {
    char key[64];
    char model[64];
} skinModelPair_t;

typedef struct {
    char name[64];
    int32_t numSurfaces;
    int32_t numModels;
    skinSurfaceEntry_t *surfaces[MAX_SKIN_SURFACES];
    skinModelPair_t *models[MAX_SKIN_MODELS];
    vector3_t scale;
} renderSkin_t;

void R_CreateDefaultSkin(void);
skinHandle_t RE_RegisterSkin(const char *name);
renderSkin_t *R_SkinForHandle(skinHandle_t handle);
int R_SkinCount(void);
int RE_SkinModelName(skinHandle_t skin, const char *key, char *modelName);
shaderHandle_t RE_ModelSurfaceShader(modelHandle_t model, int surfaceIndex);
const char *R_SkinParseToken(const char **text);
void R_SkinListCmd(void);

// ---------------------------------------------------------------- bones

typedef struct {
    float matrix[3][3];
    vector3_t translation;
} mdsBone_t;

// One working set of the skeletal code: the back end draws with one, the
// front end's tag query uses another, so neither waits for the other.
typedef struct {
    mdsBone_t bones[MDS_MAX_BONES];
    mdsBone_t rawBones[MDS_MAX_BONES];
    mdsBone_t oldBones[MDS_MAX_BONES];
    uint8_t validBones[MDS_MAX_BONES];
    uint8_t newBones[MDS_MAX_BONES];
    refEntity_t lastEntity;
    const mdsHeader_t *lastHeader;
    int hasLastEntity;
    float frontLerp, backLerp, torsoFrontLerp, torsoBackLerp;
    const mdsFrame_t *frame, *oldFrame, *torsoFrame, *oldTorsoFrame;
    vector3_t torsoAxis[3];
    vector3_t torsoParentOffset;
    // Detail statistics for r_bonesDebug 4.
    float lodScale;
    int totalVerts, totalVertsAvailable, totalTris, totalTrisAvailable;
    int computations; // bones computed (tests count the cache's hits)
} boneState_t;

extern boneState_t rb_bones;   // back end
extern boneState_t r_tagBones; // front end's tag query

void R_ComputeBones(boneState_t *state, const mdsHeader_t *header, const refEntity_t *entity,
                    const int *boneList, int numBones);
int R_BoneTagOrientation(boneState_t *state, tagOrientation_t *out, const mdsHeader_t *header, int startIndex,
                         const refEntity_t *entity, const char *tagName);
int R_AddBoneWithParents(int bone, int *list, int count, const mdsBoneInfo_t *infos);

// ---------------------------------------------------------------- model surfaces

// Scene entities of the three model kinds into draw surfaces of the view.
void R_AddMD3Surfaces(trRefEntity_t *ent);
void R_AddMDCSurfaces(trRefEntity_t *ent);
void R_AddSkeletalSurfaces(trRefEntity_t *ent);
// The level of detail (0..numLods-1) of a mesh entity whose level-0 frame
// is given.
int R_SelectMeshLod(const trRefEntity_t *ent, int numLods, const md3Frame_t *frame);
// The skeletal detail scale 0..1 of an entity at that frame in that view
// (1 without a view).
float R_SkeletalLodFraction(const viewParms_t *view, const refEntity_t *ent, const mdsHeader_t *header,
                            const mdsFrame_t *frame);
// The back end's skeletal surface: poses the bones, reduces the vertices and
// skins the surface into the batch for the current entity (backEnd.entity).
void RB_SurfaceSkeletal(const mdsSurface_t *surface);
// The mesh surfaces of an entity's frames into the batch: interpolated, and
// decoded from the packed offsets.
void RB_TessMeshSurface(const refEntity_t *e, const md3Surface_t *surface);
void RB_TessCompressedMesh(const refEntity_t *e, const mdcSurface_t *surface, int numFrames);
// A model entity by its model's kind; 0 for the bad model, whose entity
// surface the caller adds.
void R_AddModelEntitySurfaces(trRefEntity_t *ent);

// ---------------------------------------------------------------- shadows

// The stencil volume of the batch (the tesselator runs it in place of
// drawing a batch of the stencil-shadow shader), the darkening after a
// view, and the projection-shadow deform of the batch.
void R_AddShadowEdge(int i1, int i2, int facing);
void RB_DrawShadowSilhouette(void);
void RB_ShadowVolumeEnd(void);
void RB_ShadowDarken(void);
void RB_ProjectionShadowDeform(void);

// ---------------------------------------------------------------- flares

// Forgets every flare (registration start).
void R_ClearFlareList(void);
// Adds or refreshes the flare of id for the view (scene time in ms);
// normal may be null.
void RB_AddFlare(const viewParms_t *view, int time, const void *source, int fogNum, const vector3_t point,
                 const vector3_t color, float scale, const float *normal, int id, int visible);
void RB_AddDlightFlares(const viewParms_t *view, int time, const dlight_t *dlights, int count);
void RB_AddCoronaFlares(const viewParms_t *view, int time, const corona_t *coronas, int count);
// The back end's per-view step: adds the scene's flares, fades, frees and
// draws them.
void RB_RenderFlares(const viewParms_t *view, int time, const dlight_t *dlights, int numDlights,
                     const corona_t *coronas, int numCoronas);
// For tests and statistics: active records, and one flare's intensity (-1
// when it has none).
int R_ActiveFlareCount(void);
float R_FlareIntensity(int id);

// ---------------------------------------------------------------- marks

// The decal square (four points) turned by orientation degrees and
// projected along projection, cut into fragments on the world's faces and
// patches; a negative maxFragments asks for the plain mapping (no texture
// coordinates). Answers the fragment count.
int RE_MarkFragments(int orientation, const vector3_t *points, const vector3_t projection, int maxPoints,
                     float *pointBuffer, int maxFragments, fragmentSpan_t *fragmentBuffer);
// Any polygon, no texture coordinates.
int R_MarkFragmentsPlain(int numPoints, const vector3_t *points, const vector3_t projection, int maxPoints,
                         float *pointBuffer, int maxFragments, fragmentSpan_t *fragmentBuffer);
