// Model and skin records: the three model file layouts as they are kept in
// memory after loading (host order, surface idents replaced by the surface
// kind, shader indexes filled), the model table's slots with the lookup by
// handle (in tr_state.cpp, beneath the back end, which finds models there
// without calling the table), the skin records, and the bone working sets
// of the skeletal code. The model table is declared in tr_model.h, the
// loaders in tr_model_md3.h and tr_model_mds.h, the skins in tr_skin.h,
// the bones in tr_bones.h, the model surfaces in tr_mesh.h, shadows in
// tr_shadows.h, flares in tr_flares.h and marks in tr_marks.h.
#pragma once
#include "renderer/tr_world.h"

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

// Frame frame of a skeletal model (no range check: the loader checked the
// table, callers clamp the number).
static inline const mdsFrame_t *MDS_Frame(const mdsHeader_t *h, int frame)
{
    return (const mdsFrame_t *)((const uint8_t *)h + h->ofsFrames + frame * MDS_FRAME_SIZE(h->numBones));
}

// The vertex after v, past its weights.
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

// The model table's slots, which tr_model.cpp alone fills and empties.
typedef struct {
    renderModel_t *models[MAX_RENDER_MODELS];
    int numModels;
} modelTable_t;
extern modelTable_t r_modelTable;
// The model of a handle; the bad model (entry 0) for a handle out of range.
renderModel_t *R_ModelForHandle(modelHandle_t handle);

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

// The skin table's slots, which tr_skin.cpp alone fills and empties.
typedef struct {
    renderSkin_t *skins[MAX_SKINS];
    int numSkins;
} skinTable_t;
extern skinTable_t r_skinTable;
// The skin of a handle; the default skin for a handle out of range.
renderSkin_t *R_SkinForHandle(skinHandle_t handle);
// Entries in the table, the default skin included.
int R_SkinCount(void);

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
