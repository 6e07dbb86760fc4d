// Shader records: stages, deforms, texture modifiers and the shader
// itself, and the shader registry's record (trs) with the lookup by
// handle, defined in tr_state.cpp so that the back end finds shaders
// without calling the registry. The registry's routines are declared in
// tr_shader.h; the script text, the parser, the stage generators and the
// sky in tr_shader_text.h, tr_shader_parse.h, tr_gen.h and tr_sky.h.
#pragma once
#include "renderer/tr_local.h"

#define MAX_SHADERS          2048
#define MAX_SHADER_STAGES    8
#define MAX_SHADER_DEFORMS   3
#define MAX_IMAGE_ANIMATIONS 16
#define TR_MAX_TEXMODS       4
#define SHADER_HASH_SIZE     4096

// Lightmap indexes below 0.
#define LIGHTMAP_2D         -4
#define LIGHTMAP_BY_VERTEX  -3
#define LIGHTMAP_WHITEIMAGE -2
#define LIGHTMAP_NONE       -1

typedef enum {
    SS_BAD = 0,
    SS_PORTAL = 1,
    SS_ENVIRONMENT = 2,
    SS_OPAQUE = 3,
    SS_DECAL = 4,
    SS_SEE_THROUGH = 5,
    SS_BANNER = 6,
    SS_FOG = 7,
    SS_UNDERWATER = 8,
    SS_BLEND0 = 9,
    SS_BLEND1 = 10,
    SS_STENCIL_SHADOW = 14,
    SS_NEAREST = 16
} shaderSort_t;

typedef enum {
    CGEN_BAD = 0,
    CGEN_IDENTITY_LIGHTING = 1,
    CGEN_IDENTITY = 2,
    CGEN_ENTITY = 3,
    CGEN_ONE_MINUS_ENTITY = 4,
    CGEN_EXACT_VERTEX = 5,
    CGEN_VERTEX = 6,
    CGEN_ONE_MINUS_VERTEX = 7,
    CGEN_WAVEFORM = 8,
    CGEN_LIGHTING_DIFFUSE = 9,
    CGEN_FOG = 10,
    CGEN_CONST = 11
} colorGen_t;

typedef enum {
    AGEN_IDENTITY = 0,
    AGEN_SKIP = 1,
    AGEN_ENTITY = 2,
    AGEN_ONE_MINUS_ENTITY = 3,
    AGEN_NORMALZFADE = 4,
    AGEN_VERTEX = 5,
    AGEN_ONE_MINUS_VERTEX = 6,
    AGEN_LIGHTING_SPECULAR = 7,
    AGEN_WAVEFORM = 8,
    AGEN_PORTAL = 9,
    AGEN_CONST = 10
} alphaGen_t;

typedef enum {
    TCGEN_BAD = 0,
    TCGEN_IDENTITY = 1,
    TCGEN_LIGHTMAP = 2,
    TCGEN_TEXTURE = 3,
    TCGEN_ENVIRONMENT_MAPPED = 4,
    TCGEN_FIRERISEENV_MAPPED = 5,
    TCGEN_FOG = 6,
    TCGEN_VECTOR = 7
} texCoordGen_t;

typedef enum {
    ITER_GENERIC = 0,
    ITER_SKY = 1,
    ITER_VERTEX_LIT = 2,
    ITER_LIGHTMAPPED_MULTITEXTURE = 3
} stageIteratorKind_t;

typedef struct waveDef_s {
    int32_t func;
    float base, amplitude, phase, frequency;
} waveDef_t;

typedef struct {
    int32_t deformation;
    float moveAmount[3];
    waveDef_t deformWave;
    float waveSpread, bulgeWidth, bulgeHeight, bulgeSpeed;
} deformDef_t;

typedef struct tcModDef_s {
    int32_t type;
    waveDef_t wave;
    float matrix[2][2];
    float translate[2];
    float scale[2];
    float scroll[2];
    float rotateRate;
} tcModDef_t;

typedef struct {
    textureImage_t *image[MAX_IMAGE_ANIMATIONS];
    int32_t numAnimImages;
    float animFrequency;
    int32_t tcGen;
    float tcGenAxes[2][3];
    int32_t numTexMods;
    tcModDef_t *texMods;
    int32_t cinematicHandle;
    int32_t holdsLightmap;
    int32_t usesVertexLight;
    int32_t isCinematic;
} stageTexture_t;

typedef struct stageDef_s {
    int32_t active;
    stageTexture_t bundle[2];
    waveDef_t rgbWave;
    int32_t rgbGen;
    waveDef_t alphaWave;
    int32_t alphaGen;
    uint8_t constantColor[4];
    uint32_t stateWord;
    int32_t fogColorAdjust;
    float zFadeRange[2];
    int32_t isDetail;
    int32_t isFogged;
} stageDef_t;

// A global fog one of a shader's fog keywords set: the kind (0: none), the
// end and colour, and the density as given (the start is always 0).
typedef struct {
    int32_t kind;
    int32_t end;
    float color[3];
    float density;
} shaderFog_t;

// The fog keywords by the fog they set: each keeps the last it set.
enum { SHADER_FOG_SKY, SHADER_FOG_WATER, SHADER_FOG_MAP, SHADER_FOG_SLOTS };

typedef struct shaderDef_s {
    char name[MAX_IMAGE_NAME];
    int32_t lightmapIndex;
    int32_t index;
    int32_t sortPosition;
    float sort;
    int32_t defaultShader;
    int32_t fromScript;
    int32_t surfaceFlags, contentFlags;
    int32_t entityMergable;
    int32_t isSky;
    struct {
        float cloudHeight;
        textureImage_t *outerbox[6], *innerbox[6];
    } sky;
    struct {
        float color[3];
        float opaqueDistance;
    } fogParms;
    float portalRange;
    int32_t texEnvMode;
    int32_t cullType;
    int32_t polygonOffset;
    int32_t noMipMaps, noPicMip;
    int32_t fogPassKind;
    int32_t wantNormals, wantTexCoords0, wantTexCoords1, wantColors;
    int32_t noFog;
    int32_t numDeforms;
    deformDef_t deforms[MAX_SHADER_DEFORMS];
    int32_t stageCount;
    stageDef_t *stages[MAX_SHADER_STAGES];
    int32_t preferredIterator;
    float clampTime;
    float timeOffset;
    struct shaderDef_s *remapTarget;
    struct shaderDef_s *next;
    // What the script set for the level besides the shader, made again
    // when the shader is kept and revived for another level: the sun's
    // shader name ("" none), the global fogs and the light grid's
    // multipliers (0: not set).
    char sunShaderName[MAX_IMAGE_NAME];
    shaderFog_t levelFogs[SHADER_FOG_SLOTS];
    float lightGridMulAmbient, lightGridMulDirected;
} shaderDef_t;

// The shader registry: every shader of this renderer start by handle, by
// sort position and by name, the working shader the script parser fills,
// and what shader keywords set for the level's lighting. R_StartShaders
// clears it whole (R_ResetShaderRegistry); the shaders kept for the next
// level with r_cache and r_cacheShaders are held apart (R_KeepShadersForNextMap).
typedef struct {
    // The registered shaders.
    shaderDef_t *dlightShader;
    shaderDef_t *shaders[MAX_SHADERS];
    shaderDef_t *sortedShaders[MAX_SHADERS];
    int numShaders;
    shaderDef_t *hash[SHADER_HASH_SIZE]; // by R_ShaderNameHash, chained through next

    // The working shader and its stages, filled by the script parser and
    // copied by finishing.
    shaderDef_t work;
    stageDef_t workStages[MAX_SHADER_STAGES];
    tcModDef_t workTexMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];
    // The second bundle's modifiers of a stage folded from two.
    tcModDef_t workFoldedTexMods[TR_MAX_TEXMODS];

    // The light-grid multipliers of shader keywords (0: unset).
    float lightGridMulAmbient;
    float lightGridMulDirected;
} shaderRegistry_t;

extern shaderRegistry_t trs;

// The shader of a handle; tr.defaultShader (after a developer print) for
// a handle out of range. Defined beside the registry's record in
// tr_state.cpp, so the back end looks shaders up without calling the
// registry.
shaderDef_t *R_GetShaderByHandle(shaderHandle_t handle);
