// What every renderer unit shares: the engine services it reaches through
// the import table, the settings, the renderer-wide records (the session,
// the driver's report) and the OpenGL names, render-state bits and records
// (images, fog volumes) that several phases pass between them. Each unit's
// routines are declared in its own header, named after its file; the
// phases' records are in tr_world.h and the record headers
// (tr_backend_records.h, tr_shader_records.h, tr_view_records.h,
// tr_model_records.h, tr_image_records.h); the test seams in tr_seams.h.
// Nothing outside renderer/ but the tests includes this.
#pragma once
#include <stdint.h>
#include "include/renderer_types.h"

// ---------------------------------------------------------------- imports

// The engine's services, copied by R_GetRendererExports; tests point this
// at a fake table. Never null once the renderer is handed out.
extern const rendererImports_t *ri;

// Every renderer setting: X(variable, name, default, flags). R_RegisterSettings
// registers them in this order; each record's pointer stays in the variable
// named in the first column.
#define R_SETTING_FLAGS_AL (CVF_ARCHIVE | CVF_LATCH)
#define R_SETTINGS(X)                                                                                        \
    X(r_glDriver, "r_glDriver", "opengl32", R_SETTING_FLAGS_AL)                                              \
    X(r_allowExtensions, "r_allowExtensions", "1", R_SETTING_FLAGS_AL)                                       \
    X(r_ext_compressed_textures, "r_ext_compressed_textures", "1", R_SETTING_FLAGS_AL)                       \
    X(r_ext_gamma_control, "r_ext_gamma_control", "1", R_SETTING_FLAGS_AL)                                   \
    X(r_ext_multitexture, "r_ext_multitexture", "1", R_SETTING_FLAGS_AL)                                     \
    X(r_ext_compiled_vertex_array, "r_ext_compiled_vertex_array", "1", R_SETTING_FLAGS_AL)                   \
    X(r_glIgnoreWicked3D, "r_glIgnoreWicked3D", "0", R_SETTING_FLAGS_AL)                                     \
    X(r_ext_texture_env_add, "r_ext_texture_env_add", "1", R_SETTING_FLAGS_AL)                               \
    X(r_picmip, "r_picmip", "1", R_SETTING_FLAGS_AL)                                                         \
    X(r_roundImagesDown, "r_roundImagesDown", "1", R_SETTING_FLAGS_AL)                                       \
    X(r_rmse, "r_rmse", "0.0", R_SETTING_FLAGS_AL)                                                           \
    X(r_colorMipLevels, "r_colorMipLevels", "0", CVF_LATCH)                                                  \
    X(r_detailTextures, "r_detailtextures", "1", R_SETTING_FLAGS_AL)                                         \
    X(r_texturebits, "r_texturebits", "0", R_SETTING_FLAGS_AL)                                               \
    X(r_colorbits, "r_colorbits", "0", R_SETTING_FLAGS_AL)                                                   \
    X(r_stereo, "r_stereo", "0", R_SETTING_FLAGS_AL)                                                         \
    X(r_stencilbits, "r_stencilbits", "0", R_SETTING_FLAGS_AL)                                               \
    X(r_depthbits, "r_depthbits", "0", R_SETTING_FLAGS_AL)                                                   \
    X(r_overBrightBits, "r_overBrightBits", "1", R_SETTING_FLAGS_AL)                                         \
    X(r_ignorehwgamma, "r_ignorehwgamma", "1", R_SETTING_FLAGS_AL)                                           \
    X(r_mode, "r_mode", "3", R_SETTING_FLAGS_AL)                                                             \
    X(r_fullscreen, "r_fullscreen", "1", R_SETTING_FLAGS_AL)                                                 \
    X(r_customwidth, "r_customwidth", "1600", R_SETTING_FLAGS_AL)                                            \
    X(r_customheight, "r_customheight", "1024", R_SETTING_FLAGS_AL)                                          \
    X(r_customaspect, "r_customaspect", "1", R_SETTING_FLAGS_AL)                                             \
    X(r_simpleMipMaps, "r_simpleMipMaps", "1", R_SETTING_FLAGS_AL)                                           \
    X(r_vertexLight, "r_vertexLight", "0", R_SETTING_FLAGS_AL)                                               \
    X(r_uiFullScreen, "r_uifullscreen", "0", 0)                                                              \
    X(r_subdivisions, "r_subdivisions", "4", R_SETTING_FLAGS_AL)                                             \
    X(r_smp, "r_smp", "0", R_SETTING_FLAGS_AL)                                                               \
    X(r_ignoreFastPath, "r_ignoreFastPath", "1", R_SETTING_FLAGS_AL)                                         \
    X(r_displayRefresh, "r_displayRefresh", "0", CVF_LATCH)                                                  \
    X(r_mapOverBrightBits, "r_mapOverBrightBits", "2", CVF_LATCH)                                            \
    X(r_intensity, "r_intensity", "1", CVF_LATCH)                                                            \
    X(r_singleShader, "r_singleShader", "0", CVF_LATCH | CVF_CHEAT)                                          \
    X(r_lodCurveError, "r_lodCurveError", "250", CVF_ARCHIVE)                                                \
    X(r_lodbias, "r_lodbias", "0", CVF_ARCHIVE)                                                              \
    X(r_flares, "r_flares", "1", CVF_ARCHIVE)                                                                \
    X(r_znear, "r_znear", "4", CVF_CHEAT)                                                                    \
    X(r_zfar, "r_zfar", "0", CVF_CHEAT)                                                                      \
    X(r_ignoreGLErrors, "r_ignoreGLErrors", "1", CVF_ARCHIVE)                                                \
    X(r_fastsky, "r_fastsky", "0", CVF_ARCHIVE)                                                              \
    X(r_inGameVideo, "r_inGameVideo", "1", CVF_ARCHIVE)                                                      \
    X(r_drawSun, "r_drawSun", "1", CVF_ARCHIVE)                                                              \
    X(r_dynamiclight, "r_dynamiclight", "1", CVF_ARCHIVE)                                                    \
    X(r_dlightBacks, "r_dlightBacks", "1", CVF_ARCHIVE)                                                      \
    X(r_finish, "r_finish", "0", CVF_ARCHIVE)                                                                \
    X(r_textureMode, "r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVF_ARCHIVE)                               \
    X(r_swapInterval, "r_swapInterval", "0", CVF_ARCHIVE)                                                    \
    X(r_gamma, "r_gamma", "1.3", CVF_ARCHIVE)                                                                \
    X(r_facePlaneCull, "r_facePlaneCull", "1", CVF_ARCHIVE)                                                  \
    X(r_railWidth, "r_railWidth", "16", CVF_ARCHIVE)                                                         \
    X(r_railCoreWidth, "r_railCoreWidth", "1", CVF_ARCHIVE)                                                  \
    X(r_railSegmentLength, "r_railSegmentLength", "32", CVF_ARCHIVE)                                         \
    X(r_primitives, "r_primitives", "0", CVF_ARCHIVE)                                                        \
    X(r_ambientScale, "r_ambientScale", "0.5", CVF_CHEAT)                                                    \
    X(r_directedScale, "r_directedScale", "1", CVF_CHEAT)                                                    \
    X(r_showImages, "r_showImages", "0", CVF_TEMP)                                                           \
    X(r_debugLight, "r_debuglight", "0", CVF_TEMP)                                                           \
    X(r_debugSort, "r_debugSort", "0", CVF_CHEAT)                                                            \
    X(r_printShaders, "r_printShaders", "0", 0)                                                              \
    X(r_saveFontData, "r_saveFontData", "0", 0)                                                              \
    X(r_cache, "r_cache", "1", CVF_LATCH)                                                                    \
    X(r_cacheShaders, "r_cacheShaders", "0", CVF_LATCH)                                                      \
    X(r_cacheModels, "r_cacheModels", "1", CVF_LATCH)                                                        \
    X(r_compressModels, "r_compressModels", "0", 0)                                                          \
    X(r_exportCompressedModels, "r_exportCompressedModels", "0", 0)                                          \
    X(r_cacheGathering, "cl_cacheGathering", "0", 0)                                                         \
    X(r_buildScript, "com_buildscript", "0", 0)                                                              \
    X(r_bonesDebug, "r_bonesDebug", "0", CVF_CHEAT)                                                          \
    X(r_kestFog, "r_kestfog", "1", CVF_CHEAT)                                                                \
    X(r_nocurves, "r_nocurves", "0", CVF_CHEAT)                                                              \
    X(r_drawworld, "r_drawworld", "1", CVF_CHEAT)                                                            \
    X(r_lightmap, "r_lightmap", "0", 0)                                                                      \
    X(r_portalOnly, "r_portalOnly", "0", CVF_CHEAT)                                                          \
    X(r_flareSize, "r_flareSize", "40", CVF_CHEAT)                                                           \
    X(r_flareFade, "r_flareFade", "5", CVF_CHEAT)                                                            \
    X(r_showSmp, "r_showSmp", "0", CVF_CHEAT)                                                                \
    X(r_skipBackEnd, "r_skipBackEnd", "0", CVF_CHEAT)                                                        \
    X(r_measureOverdraw, "r_measureOverdraw", "0", CVF_CHEAT)                                                \
    X(r_lodscale, "r_lodscale", "5", CVF_CHEAT)                                                              \
    X(r_norefresh, "r_norefresh", "0", CVF_CHEAT)                                                            \
    X(r_drawentities, "r_drawentities", "1", CVF_CHEAT)                                                      \
    X(r_ignore, "r_ignore", "1", CVF_CHEAT)                                                                  \
    X(r_nocull, "r_nocull", "0", CVF_CHEAT)                                                                  \
    X(r_novis, "r_novis", "0", CVF_CHEAT)                                                                    \
    X(r_showcluster, "r_showcluster", "0", CVF_CHEAT)                                                        \
    X(r_speeds, "r_speeds", "0", CVF_CHEAT)                                                                  \
    X(r_verbose, "r_verbose", "0", CVF_CHEAT)                                                                \
    X(r_logFile, "r_logFile", "0", CVF_CHEAT)                                                                \
    X(r_debugSurface, "r_debugSurface", "0", CVF_CHEAT)                                                      \
    X(r_nobind, "r_nobind", "0", CVF_CHEAT)                                                                  \
    X(r_showtris, "r_showtris", "0", CVF_CHEAT)                                                              \
    X(r_showsky, "r_showsky", "0", CVF_CHEAT)                                                                \
    X(r_shownormals, "r_shownormals", "0", CVF_CHEAT)                                                        \
    X(r_clear, "r_clear", "0", CVF_CHEAT)                                                                    \
    X(r_offsetFactor, "r_offsetfactor", "-1", CVF_CHEAT)                                                     \
    X(r_offsetUnits, "r_offsetunits", "-2", CVF_CHEAT)                                                       \
    X(r_drawBuffer, "r_drawBuffer", "GL_BACK", CVF_CHEAT)                                                    \
    X(r_lockpvs, "r_lockpvs", "0", CVF_CHEAT)                                                                \
    X(r_noportals, "r_noportals", "0", CVF_CHEAT)                                                            \
    X(cg_shadows, "cg_shadows", "1", 0)                                                                      \
    X(cg_skybox, "cg_skybox", "1", 0)                                                                        \
    X(r_maxpolys, "r_maxpolys", "4096", 0)                                                                   \
    X(r_maxpolyverts, "r_maxpolyverts", "8192", 0)                                                           \
    X(r_highQualityVideo, "r_highQualityVideo", "1", CVF_ARCHIVE)

#define R_DECLARE_SETTING(var, name, def, flags) extern consoleVar_t *var;
R_SETTINGS(R_DECLARE_SETTING)
#undef R_DECLARE_SETTING

// Registered by the window start-up rather than R_RegisterSettings.
extern consoleVar_t *r_lastValidRenderer;
extern consoleVar_t *r_allowSoftwareGL; // no effect: every context counts as accelerated
extern consoleVar_t *r_maskMinidriver;

// ---------------------------------------------------------------- state

// What the driver and the window report; vidWidth 0 while no window exists.
extern rendererConfig_t glConfig;

#define FOG_TABLE_SIZE     256
#define NUM_SCRATCH_IMAGES 32
#define FUNCTABLE_SIZE     1024
#define FUNCTABLE_MASK     (FUNCTABLE_SIZE - 1)
#define REFENTITYNUM_WORLD 1022

struct textureImage_s;
struct shaderDef_s;

// The five wave tables the shader calculations read.
typedef struct {
    float sine[FUNCTABLE_SIZE];
    float square[FUNCTABLE_SIZE];
    float sawTooth[FUNCTABLE_SIZE];
    float inverseSawTooth[FUNCTABLE_SIZE];
    float triangle[FUNCTABLE_SIZE];
} waveTables_t;

// One renderer start's state: its registration and frame counters, the
// colour, fog, wave and noise tables built at the start, and the built-in
// images and shaders the registries make. R_ResetSession clears it whole
// at every start (R_Init); the shutdown clears registered.
typedef struct {
    // Registration and counters.
    int registered;   // set by RE_StartRegistration, cleared by RE_Shutdown
    int frameCount;   // frames begun
    int sceneCount;   // scenes rendered
    int frontEndMsec; // front-end time of the current frame
    // Set while registering what no file may end in a drop error (the
    // client's own media, the image and model cache lists preloaded at the
    // start): a damaged image file (R_RefuseImageFile), a model surface past
    // its limits or a shader script past its tcMod limit is then only warned
    // of.
    int warnOfDamagedMedia;
    // Set with it by the model cache's preload: a shader that a refused file
    // spoiled is not kept, so the level that uses it gets its drop error.
    int leaveOutDamagedMedia;
    int damagedMediaRefused; // files refused with a warning, counted

    // Tables of this start.
    int overbrightBits;    // in use, after the hardware limits
    float identityLight;   // 1 / 2^overbrightBits
    int identityLightByte; // 255 x identityLight
    uint8_t gammaTable[256];
    uint8_t intensityTable[256];
    float fogTable[FOG_TABLE_SIZE];

    // Built-in images.
    struct textureImage_s *defaultImage;
    struct textureImage_s *whiteImage;
    struct textureImage_s *identityLightImage;
    struct textureImage_s *scratchImage[NUM_SCRATCH_IMAGES];
    struct textureImage_s *dlightImage;
    struct textureImage_s *fogImage;

    // Image compression of the image being loaded: 1 allow, -1 refuse, 0 default.
    int allowCompression;

    // Built-in shaders (the shader registry fills them).
    struct shaderDef_s *defaultShader;
    struct shaderDef_s *shadowShader;
    struct shaderDef_s *projectionShadowShader;
    struct shaderDef_s *flareShader;
    struct shaderDef_s *sunShader;

    waveTables_t waves;
    float noiseTable[256];   // R_BuildNoiseTables
    uint8_t noiseBytes[256]; // the noise's permutation table

    float sunLight[3]; // a sky shader's sun colour x intensity
} rendererSession_t;

extern rendererSession_t tr;

// Clears the session whole; never fails.
void R_ResetSession(void);

// ---------------------------------------------------------------- OpenGL names

// The OpenGL 1.1 types and numbers, and the yglX entries (tr_ygl.h says
// who may call them).
#include "renderer/ygl.h"

// ---------------------------------------------------------------- render-state bits

// renderStateBits of GL_State (tr_glstate.h), which shader stages carry.
#define GLS_SRCBLEND_ZERO                0x1
#define GLS_SRCBLEND_ONE                 0x2
#define GLS_SRCBLEND_DST_COLOR           0x3
#define GLS_SRCBLEND_ONE_MINUS_DST_COLOR 0x4
#define GLS_SRCBLEND_SRC_ALPHA           0x5
#define GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA 0x6
#define GLS_SRCBLEND_DST_ALPHA           0x7
#define GLS_SRCBLEND_ONE_MINUS_DST_ALPHA 0x8
#define GLS_SRCBLEND_ALPHA_SATURATE      0x9
#define GLS_SRCBLEND_BITS                0xf
#define GLS_DSTBLEND_ZERO                0x10
#define GLS_DSTBLEND_ONE                 0x20
#define GLS_DSTBLEND_SRC_COLOR           0x30
#define GLS_DSTBLEND_ONE_MINUS_SRC_COLOR 0x40
#define GLS_DSTBLEND_SRC_ALPHA           0x50
#define GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA 0x60
#define GLS_DSTBLEND_DST_ALPHA           0x70
#define GLS_DSTBLEND_ONE_MINUS_DST_ALPHA 0x80
#define GLS_DSTBLEND_BITS                0xf0
#define GLS_DEPTHMASK_TRUE               0x100
#define GLS_POLYMODE_LINE                0x1000
#define GLS_DEPTHTEST_DISABLE            0x10000
#define GLS_DEPTHFUNC_EQUAL              0x20000
#define GLS_ATEST_GT_0                   0x10000000
#define GLS_ATEST_LT_80                  0x20000000
#define GLS_ATEST_GE_80                  0x40000000
#define GLS_ATEST_BITS                   0x70000000
#define GLS_DEFAULT                      GLS_DEPTHMASK_TRUE

#define CT_FRONT_SIDED 0
#define CT_BACK_SIDED  1
#define CT_TWO_SIDED   2

// ---------------------------------------------------------------- images

#define MAX_DRAWIMAGES 2048
#define MAX_IMAGE_NAME 64

#define GL_REPEAT_MODE 0x2901 // GL_REPEAT
#define GL_CLAMP_MODE  0x2900 // GL_CLAMP

typedef struct textureImage_s {
    char name[MAX_IMAGE_NAME];
    int32_t width, height;             // picture as given
    int32_t uploadWidth, uploadHeight; // mip level 0 as uploaded
    int32_t texnum;
    int32_t frameUsed;
    int32_t internalFormat;
    int32_t TMU;
    int32_t mipmap;
    int32_t allowPicmip;
    int32_t wrapClampMode;
    int32_t hashIndex;
    struct textureImage_s *next; // in the name's hash bucket
} textureImage_t;

// ---------------------------------------------------------------- fog volumes

// A fog volume of the world (fogNum 0 is none).
typedef struct fogVolume_s {
    int brushNumber;
    float bounds[2][3];
    uint8_t colorInt[4]; // r, g, b, a
    float tcScale;       // 1 / (8 x the opaque depth)
    struct {
        float color[3];
        float depthForOpaque;
    } parms;
    int hasSurface;
    float surface[4]; // the visible side's plane, negated
} fogVolume_t;
