// The renderer's own shared declarations: the engine services it reaches
// through the import table, the renderer-wide state, and the routines its
// source files call in one another. Nothing outside renderer/ includes this.
//
// Sections: imports and settings; renderer-wide state; images; image files
// and colour tables; screenshots; image cropping. Extend by section.
#pragma once
#include <stdint.h>
#include "include/renderer_types.h"
#include "include/surface_flags.h"
#include "renderer/tr_seams.h"

// ---------------------------------------------------------------- imports

// The engine's services, copied by R_GetRendererExports; tests point this
// at a fake table.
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

void R_ResetSession(void);

// Built once at R_Init.
void R_BuildWaveTables(waveTables_t *waves);
void R_BuildNoiseTables(void);

// ---------------------------------------------------------------- OpenGL entry points

// The OpenGL 1.1 entry points: yglX is the active entry every renderer file
// calls; it forwards to the driver, or to a logging wrapper while r_logFile
// counts frames. Null while no driver is loaded.
#include "renderer/ygl.h"

// Extension entries, null unless the window start-up found and enabled them.
extern void (*yglActiveTextureARB)(GLenum texture);
extern void (*yglClientActiveTextureARB)(GLenum texture);
extern void (*yglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
extern void (*yglLockArraysEXT)(GLint first, GLsizei count);
extern void (*yglUnlockArraysEXT)(void);
extern int (*ywglSwapIntervalEXT)(int interval);
extern int (*ywglGetDeviceGammaRamp3DFX)(void *dc, void *ramp);
extern int (*ywglSetDeviceGammaRamp3DFX)(void *dc, void *ramp);

// Loads the driver library by a bare name found on the system's library
// path (no '/'); 1 on success, with missing entry points left null.
int YGL_Load(const char *driverName);
void YGL_Unload(void);
int GLW_GlideAvailable(void);
// Counts r_logFile down once per frame and switches the wrappers on and off.
void YGL_SetLogging(int enable);
// Writes text unchanged to an open gl.log.
void R_LogComment(const char *text);
// Ends gl.log with its closing line (the window's close).
void YGL_CloseLog(void);
// The name the glBegin and glDrawElements log lines use.
const char *GL_PrimitiveName(int mode);

// Resolves a name in the loaded driver (dlsym; null when absent).
void *YGL_DriverSymbol(const char *name);
// Resolves an extension entry through the window system's loader (the
// driver's own symbol while video is not started).
void *YGL_ExtensionSymbol(const char *name);

// ---------------------------------------------------------------- cached OpenGL state

// renderStateBits of GL_State.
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

// The default OpenGL state of renderer start (also used after a restart of
// the render thread).
void GL_ApplyDefaultState(void);
// Fatal unless r_ignoreGLErrors is set.
void GL_CheckErrors(void);

// ---------------------------------------------------------------- display modes

int R_LookupDisplayMode(int *width, int *height, float *windowAspect, int mode);
#define R_NUM_DISPLAY_MODES 12

// ---------------------------------------------------------------- window and driver

// Window, context and driver start-up; fills glConfig. Fatal when no driver
// starts.
void GLimp_Init(void);
void GLimp_Close(void);
// Swap (unless r_drawBuffer is GL_FRONT), swap interval, log switch.
void GLimp_EndFrame(void);
// 1 while a window and context exist.
int GLimp_WindowExists(void);

// Window gamma ramp.
void GLW_ProbeHardwareGamma(void);
void GLW_SetGammaRamp(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256]);
void GLW_RestoreGamma(void);

// ---------------------------------------------------------------- render thread

// Creates the thread that runs function (the back end's loop); 1 on success.
int GLimp_CreateRenderThread(void (*function)(void));
// Render thread: releases the context, signals the previous list done,
// waits for the next, takes the context; null means stop.
void *GLimp_BackEndWait(void);
// Main thread: waits until the back end is idle and takes the context.
void GLimp_FrontEndWait(void);
// Main thread: hands a list (or null to stop) and the context over.
void GLimp_HandOver(void *data);
// Stops the thread: hands over null, joins it and makes the context
// current on the main thread again.
void GLimp_StopRenderThread(void);
// The window's context made current on (take) or released from (release)
// the calling thread; the hand-over runs them through the seams.
void GLimp_TakeContext(void);
void GLimp_ReleaseContext(void);

// ---------------------------------------------------------------- renderer hunk and kept models

#define R_HUNK_SIZE 0x1800000
// Reserved once per process and reused at every renderer start.
void R_Hunk_Begin(void);
void *R_Hunk_Alloc(int size);
void R_Hunk_Reset(void);
void R_Hunk_Free(void);
void R_Hunk_End(void);
int R_Hunk_SizeInUse(void);

// ---------------------------------------------------------------- front end and back end (frames, shaders, images, fonts)

// The routines of the frame, shader, image and font code that renderer
// start-up and shutdown call.
void R_InitImageTable(void);
void R_DeleteAllImages(void);
void R_ListImagesCmd(void);
void R_SetTextureMode(const char *name);
// Keeps the level's images for the next one when their records can outlive
// the hunk; answers 0 when nothing was kept (the images are still live).
int R_KeepImages(void);
void R_PurgeKeptImages(int count);
// Empties the image table without touching its records: they may lie on a
// hunk that has been cleared since.
void R_ForgetImageTable(void);
void R_StartShaders(void);
void R_ListShadersCmd(void);
void R_StartFonts(void);
void R_StopFonts(void);
// Frame data and render commands.
void R_AllocFrameData(int maxPolys, int maxPolyVerts, int blocks);
void R_SwapFrameData(void);
void R_StartRenderThread(void);
void R_StopRenderThread(void);
void R_FinishCommands(void);
void RB_RenderThreadLoop(void);
void RB_ImageGrid(void);
// Every back-end record at its start, at each renderer start: the scene
// (RB_ResetSceneState), the frame (R_ResetFrameState), the OpenGL state
// cache (GL_ResetStateCache) and the batch (RB_ResetTesselator).
void R_ClearBackEndState(void);

// The records of the frame, the render commands and the back end are in
// tr_backend.h, the shaders' in tr_shader.h.

// Export operations of the frame, shader and font code.
shaderHandle_t RE_RegisterShader(const char *name);
shaderHandle_t RE_RegisterShaderNoMip(const char *name);
void RE_RegisterFont(const char *fontName, int pointSize, fontData_t *font);
void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   shaderHandle_t shader);
void RE_RotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   shaderHandle_t shader, float angle);
void RE_StretchPicFade(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       shaderHandle_t shader, const float *rgba2, int fadeType);
void Draw_StretchRaw(int x, int y, int w, int h, int columns, int rows, const unsigned char *rgba,
                     int scratchImage, int dirty);
void RE_LoadCinematicFrame(int w, int h, int columns, int rows, const unsigned char *rgba, int scratchImage,
                           int dirty);
void RE_BeginFrame(int stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
void R_RemapShader(const char *oldName, const char *newName, const char *timeOffset);

// ---------------------------------------------------------------- start-up and shutdown

void R_Init(void);
void RE_Shutdown(int destroyWindow);
void RE_StartRegistration(rendererConfig_t *config);
void RE_FinishRegistration(void);
void R_RegisterSettings(void);
void R_ClampSetting(consoleVar_t *var, float minValue, float maxValue, int integral);
void R_ListModesCmd(void);
void R_GfxInfoCmd(void);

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

// The image registry.
textureImage_t *R_CreateImage(const char *name, const uint8_t *pixels, int width, int height, int mipmap,
                              int allowPicmip, int wrapClampMode);

// Scratch buffers: 0 the readers' decoded picture, 1 the upload, 2 the
// resampled picture. The answer has at least bytes bytes and lives until
// the next request for the same index or R_FreeScratchBuffers.
uint8_t *R_ScratchBuffer(int index, int bytes);
void R_FreeScratchBuffers(void);

// Point-samples pairs of rows and columns; outWidth at most 2048.
void R_ResampleImage(const uint8_t *in, int inWidth, int inHeight, uint8_t *out, int outWidth, int outHeight);

// ---------------------------------------------------------------- image files, colour tables

// Pixels are 4 bytes (R, G, B, A) per pixel, top row first, in scratch
// buffer 0; null and sizes 0 when nothing was read. Damaged TGA and BMP
// files raise drop errors.
void R_ReadImageFile(const char *name, uint8_t **pixels, int *width, int *height);
void LoadTGA(const char *name, uint8_t **pixels, int *width, int *height);
void LoadBMP(const char *name, uint8_t **pixels, int *width, int *height);
// picture: width x height indexes in scratch buffer 0; palette: 768 bytes
// from the renderer zone that the caller frees.
void R_ReadPCX(const char *name, uint8_t **picture, uint8_t **palette, int *width, int *height);
void R_ReadJPEG(const char *name, uint8_t **pixels, int *width, int *height);

// pixels: RGBA, bottom row first.
// 1 when the file was written whole.
int R_WriteJPEG(const char *fileName, int quality, int width, int height, const uint8_t *pixels);

void R_MakeBuiltinImages(void);
void R_BuildColorTables(void);
void R_BuildFogTable(void);
float R_FogOpacity(float s, float t);
// Every byte replaced by its gamma-table entry.
void R_ApplyGammaTable(uint8_t *bytes, int count);
// A map's lighting colour moved from the map's overbright bits to the
// session's; a colour that would pass 255 is scaled down whole.
void R_ShiftLightingColor(const uint8_t in[4], uint8_t out[4]);

// Pixel content of the computed built-in images (RGBA).
void R_BuildDlightPixels(uint8_t pixels[16 * 16 * 4]);
void R_BuildFogPixels(uint8_t pixels[256 * 32 * 4]);

// ---------------------------------------------------------------- screenshots

#define TGA_HEADER       18
// TGA image types.
#define TGA_TYPE_RGB     2  // uncompressed true colour
#define TGA_TYPE_GREY    3  // uncompressed grey
#define TGA_TYPE_RLE_RGB 10 // run-length coded true colour

// The 18-byte header of an uncompressed true-colour TGA whose rows run
// bottom to top.
void R_WriteTGAHeader(uint8_t *header, int width, int height, int bits);

void R_ScreenshotCmd(void);
void R_ScreenshotJPEGCmd(void);
int RB_WriteScreenTGA(int x, int y, int width, int height, const char *fileName);
int RB_WriteScreenJPEG(int x, int y, int width, int height, const char *fileName);
void R_WriteLevelShot(void);
void R_NumberedShotName(int number, char out[256]);
void R_NumberedShotNameJPEG(int number, char out[256]);

// ---------------------------------------------------------------- image cropping

void R_CropImages_f(void);
void R_CropImages(const char *folder, const char *extension, int width, int height, int alpha);
void R_PrepareSpriteImage(uint8_t *picture, int width, int height);
void R_WriteSpriteTGA24(const char *fileName, const uint8_t *picture, int width, int height);
void R_WriteSpriteTGA32(const char *fileName, const uint8_t *picture, int width, int height);

// ---------------------------------------------------------------- shader calculations

// Waveforms, procedural noise, vertex deforms, colour, alpha and texture-
// coordinate generators, and the sky. The generators fill arrays for the
// vertices of the current batch (tess); they read the back end's view and
// entity (backEnd) and the world's fog volumes (backEnd.fogs).
struct waveDef_s;
struct tcModDef_s;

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

// Round to nearest, ties to even (the default rounding mode).
int R_RoundToInt(float value);
// Toward zero; 0 for values outside the int range.
int R_TruncToInt(float value);
// Smooth four-dimensional value noise in [-1, 1], period 256 on each axis.
float R_Noise4D(float x, float y, float z, float t);
// The wave table of a function number 1..5; anything else is a drop error
// naming the batch's shader.
const float *R_TableForFunc(int func);
// base + amplitude x table[(phase + t x frequency) scaled to the table].
float R_WaveValue(const struct waveDef_s *wave, float t);

// One camera-facing quad appended to the batch: vertices origin + left +
// up, - left + up, - left - up, + left - up with those texture corners.
void RB_AddQuadWithCoords(const float origin[3], const float left[3], const float up[3],
                          const uint8_t color[4], float s1, float t1, float s2, float t2);
void RB_AddUnitQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4]);
// The same corners around a centre vertex; the corners' alpha is 0.
void RB_AddCenteredQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4],
                        float s1, float t1, float s2, float t2);
// One rail-core quad for the current entity; no room check.
void RB_EmitRailQuad(const float start[3], const float end[3], const float side[3], float length,
                     float width);

// Vertex deforms of the batch's shader, in script order.
void RB_DeformBatchGeometry(void);
void RB_WorldVectorToEntity(const float in[3], float out[3]);

void RB_RgbGenEntity(uint8_t (*colors)[4]);
void RB_RgbGenOneMinusEntity(uint8_t (*colors)[4]);
void RB_AlphaGenEntity(uint8_t (*colors)[4]);
void RB_AlphaGenOneMinusEntity(uint8_t (*colors)[4]);
void RB_RgbGenWave(uint8_t (*colors)[4], const struct waveDef_s *wave);
void RB_AlphaGenWave(uint8_t (*colors)[4], const struct waveDef_s *wave);
void RB_RgbGenDiffuse(uint8_t (*colors)[4]);
void RB_AlphaGenSpecular(uint8_t (*colors)[4]);
void RB_FogModulateColors(uint8_t (*colors)[4]);
void RB_FogModulateAlphas(uint8_t (*colors)[4]);
void RB_FogModulateRGBA(uint8_t (*colors)[4]);

void RB_TcGenFog(float (*st)[2]);
void RB_TcGenEnvironment(float (*st)[2]);
void RB_TcGenFireRiseEnv(float (*st)[2]);
void RB_TcModSwap(float (*st)[2]);
void RB_TcModTurbulent(const struct waveDef_s *wave, float (*st)[2]);
void RB_TcModScale(const float scale[2], float (*st)[2]);
void RB_TcModScroll(const float speed[2], float (*st)[2]);
void RB_TcModStretch(const struct waveDef_s *wave, float (*st)[2]);
void RB_TcModTransform(const struct tcModDef_s *mod, float (*st)[2]);
void RB_TcModRotate(float degreesPerSecond, float (*st)[2]);

// The sky shader's stage iterator, and the sun drawn after a view's surfaces.
void RB_StageIteratorSky(void);
void RB_DrawSunQuads(void);
// Cloud texture coordinates for a cloud layer of this height (the shader
// parser calls it).
void R_InitCloudTexCoords(float cloudHeight);

// Shader script text, loaded at shader start-up; null for none.
void R_LoadShaderText(void);
// The cursor just after the definition's name, or null.
const char *R_FindShaderText(const char *strippedName);
// Parses the block at the cursor into the working shader: 1, or 0 on failure.
int R_ParseShaderText(const char **text);
