// The renderer boundary: the records the client and the game modules hand
// the renderer, the handles it gives back, and the two function tables
// exchanged when the client starts it. The modules are built separately
// (native libraries or bytecode data images), so every layout here is a
// fixed little-endian format; the static_asserts below pin each offset.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "include/shared.h"
#include "include/cvar_types.h"
#include "include/error_levels.h"

// The version R_GetRendererExports must be called with.
#define REF_API_VERSION 8

// Indexes into the renderer's model, skin and shader tables; 0 is always
// valid and means the default (the empty bad model, the default skin, the
// default shader). A failed registration answers 0.
typedef int32_t modelHandle_t;
typedef int32_t skinHandle_t;
typedef int32_t shaderHandle_t;

#define MAX_RENDER_MODELS  2048
#define MAX_RENDER_SKINS   1024
#define MAX_RENDER_SHADERS 2048

// ---------------------------------------------------------------- entities

typedef enum {
    RT_MODEL = 0,
    RT_RESERVED = 1,  // accepted when added, refused when surfaces are built
    RT_SPRITE = 2,    // faces the viewer (radius, rotation)
    RT_FLAT_QUAD = 3, // in the world's horizontal plane (radius)
    RT_BEAM = 4,      // origin to previousOrigin
    RT_RAIL_CORE = 5,
    RT_DEBUG_AXES = 6,
    RT_RAIL_RINGS = 7,
    RT_LIGHTNING = 8,
    RT_PORTAL_SURFACE = 9, // adds no surface
    RT_MAX_REF_ENTITY_TYPE = 10
} refEntityType_t;

static_assert(sizeof(refEntityType_t) == 4, "refEntityType_t is an int32");

// renderFlags bits the renderer tests; others are ignored.
#define RF_MINLIGHT        0x1   // a minimum ambient light unless highlighted
#define RF_THIRD_PERSON    0x2   // drawn only in mirror and portal views
#define RF_FIRST_PERSON    0x4   // not drawn in mirror and portal views
#define RF_DEPTHHACK       0x8   // depth range 0..0.3, stays in front; no stencil shadow
#define RF_NOSHADOW        0x40  // no stencil shadow
#define RF_LIGHTING_ORIGIN 0x80  // light at lightOrigin instead of origin
#define RF_SHADOW_PLANE    0x100 // shadow projected onto shadowPlaneHeight
#define RF_WRAP_FRAMES     0x200 // frame numbers wrap instead of clamping

// entityFlags bits.
#define REF_HANDS_ONLY       0x1  // of the mesh surfaces only those named "*hand*"
#define REF_FORCE_LOWEST_LOD 0x8  // the lowest mesh detail; half the skeletal detail
#define REF_REDUCED_DETAIL   0x20 // skeletal detail x 0.8, its vertex share at least 0.35

typedef struct {
    // refEntityType_t, as the module wrote it: any word, checked when added.
    int32_t reType;
    int32_t renderFlags;
    modelHandle_t model;
    vector3_t lightOrigin;
    float shadowPlaneHeight;
    vector3_t axis[3]; // forward, left, up
    vector3_t torsoAxis[3];
    int32_t axesUnnormalised; // nonzero: the axes carry a scale
    vector3_t origin;         // also the start of beams, rails and bolts
    int32_t frame;
    int32_t torsoFrame;
    vector3_t previousOrigin; // also the end of beams, rails and bolts
    int32_t previousFrame;
    int32_t previousTorsoFrame;
    float backLerp; // 0 draws frame, 1 draws previousFrame
    float torsoBackLerp;
    int32_t skinIndex;
    skinHandle_t customSkin;
    shaderHandle_t customShader;
    uint8_t shaderColor[4]; // red, green, blue, alpha
    float shaderTexCoord[2];
    float shaderTime;
    float radius;
    float rotation; // sprite rotation in degrees
    vector3_t riseDirection;
    int32_t fadeStart; // scene time in ms, 0: no fade
    int32_t fadeEnd;
    float highlight;
    int32_t entityFlags;
    int32_t entityNumber; // numbers below 64 are players
} refEntity_t;

static_assert(sizeof(refEntity_t) == 220, "refEntity_t is 220 bytes");
#define REF_AT(f, o) static_assert(offsetof(refEntity_t, f) == (o), "refEntity_t." #f)
REF_AT(reType, 0);
REF_AT(renderFlags, 4);
REF_AT(model, 8);
REF_AT(lightOrigin, 12);
REF_AT(shadowPlaneHeight, 24);
REF_AT(axis, 28);
REF_AT(torsoAxis, 64);
REF_AT(axesUnnormalised, 100);
REF_AT(origin, 104);
REF_AT(frame, 116);
REF_AT(torsoFrame, 120);
REF_AT(previousOrigin, 124);
REF_AT(previousFrame, 136);
REF_AT(previousTorsoFrame, 140);
REF_AT(backLerp, 144);
REF_AT(torsoBackLerp, 148);
REF_AT(skinIndex, 152);
REF_AT(customSkin, 156);
REF_AT(customShader, 160);
REF_AT(shaderColor, 164);
REF_AT(shaderTexCoord, 168);
REF_AT(shaderTime, 176);
REF_AT(radius, 180);
REF_AT(rotation, 184);
REF_AT(riseDirection, 188);
REF_AT(fadeStart, 200);
REF_AT(fadeEnd, 204);
REF_AT(highlight, 208);
REF_AT(entityFlags, 212);
REF_AT(entityNumber, 216);
#undef REF_AT

// ---------------------------------------------------------------- scenes

// sceneFlags bits.
#define SCENEF_NO_WORLD        0x1  // only the scene's entities and polygons
#define SCENEF_HYPERSPACE      0x4  // cleared to a grey of the time instead
#define SCENEF_SKYPORTAL       0x8  // the view through a sky portal
#define SCENEF_FOG_CLEAR       0x10 // sky-portal level's main view: cleared by a linear fog only
#define SCENEF_DRAWING_SKY     0x20 // set by the renderer itself; must be clear
#define SCENEF_WHITE_LIGHTMAPS 0x40 // lightmaps drawn white, players lit 245

#define SCENE_TEXT_LINES     8
#define SCENE_TEXT_CHARS     32
#define SCENE_AREAMASK_BYTES 32

typedef struct {
    int32_t x, y, width, height; // viewport in pixels, from the top left
    float fovX, fovY;            // degrees
    vector3_t viewOrigin;
    vector3_t viewAxis[3]; // forward, left, up
    int32_t time;          // scene time in ms
    int32_t sceneFlags;
    uint8_t areaMask[SCENE_AREAMASK_BYTES]; // a set bit hides the area
    char text[SCENE_TEXT_LINES][SCENE_TEXT_CHARS];
} sceneDef_t;

static_assert(sizeof(sceneDef_t) == 368, "sceneDef_t is 368 bytes");
#define SCENE_AT(f, o) static_assert(offsetof(sceneDef_t, f) == (o), "sceneDef_t." #f)
SCENE_AT(x, 0);
SCENE_AT(y, 4);
SCENE_AT(width, 8);
SCENE_AT(height, 12);
SCENE_AT(fovX, 16);
SCENE_AT(fovY, 20);
SCENE_AT(viewOrigin, 24);
SCENE_AT(viewAxis, 36);
SCENE_AT(time, 72);
SCENE_AT(sceneFlags, 76);
SCENE_AT(areaMask, 80);
SCENE_AT(text, 112);
#undef SCENE_AT

typedef struct {
    vector3_t xyz;
    float st[2];      // texture coordinates
    uint8_t color[4]; // red, green, blue, alpha
} polyVertex_t;

static_assert(sizeof(polyVertex_t) == 24, "polyVertex_t is 24 bytes");
static_assert(offsetof(polyVertex_t, st) == 12, "polyVertex_t.st");
static_assert(offsetof(polyVertex_t, color) == 20, "polyVertex_t.color");

// Which eye a frame draws (RE_BeginFrame).
typedef enum { STEREO_CENTER = 0, STEREO_LEFT = 1, STEREO_RIGHT = 2 } stereoFrame_t;

// ---------------------------------------------------------------- tags, marks

typedef struct {
    vector3_t origin;
    vector3_t axis[3];
} tagOrientation_t;

static_assert(sizeof(tagOrientation_t) == 48, "tagOrientation_t is 48 bytes");
static_assert(offsetof(tagOrientation_t, axis) == 12, "tagOrientation_t.axis");

// Points of the caller's buffer are five floats apart (the first three
// are the position).
typedef struct {
    int32_t firstPoint;
    int32_t numPoints;
} fragmentSpan_t;

static_assert(sizeof(fragmentSpan_t) == 8, "fragmentSpan_t is 8 bytes");
static_assert(offsetof(fragmentSpan_t, numPoints) == 4, "fragmentSpan_t.numPoints");

#define MARK_POINT_FLOATS 5

// ---------------------------------------------------------------- configuration

#define RENDERER_STRING_CHARS 1024

typedef enum {
    DRIVER_SYSTEM = 0,     // the system's OpenGL
    DRIVER_STANDALONE = 1, // a stand-alone driver library
    DRIVER_VOODOO = 2      // a 3Dfx driver library
} rendererDriverType_t;

typedef enum {
    HARDWARE_GENERIC = 0,
    HARDWARE_VOODOO_BANSHEE = 1,
    HARDWARE_RIVA128 = 2,
    HARDWARE_RAGEPRO = 3,
    HARDWARE_PERMEDIA2 = 4
} rendererHardwareType_t;

#define TEXTURE_COMPRESSION_NONE 0
#define TEXTURE_COMPRESSION_S3TC 2

typedef struct {
    char rendererString[RENDERER_STRING_CHARS];
    char vendorString[RENDERER_STRING_CHARS];
    char versionString[RENDERER_STRING_CHARS];
    char extensionsString[RENDERER_STRING_CHARS];
    int32_t maxTextureSize; // 0 when the driver answers 0 or less
    int32_t textureUnits;
    int32_t colorBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t driverType;   // rendererDriverType_t
    int32_t hardwareType; // rendererHardwareType_t
    int32_t hardwareGamma;
    int32_t textureCompression; // TEXTURE_COMPRESSION_*
    int32_t textureEnvAdd;
    int32_t vidWidth; // 0 while no window exists
    int32_t vidHeight;
    float windowAspect;
    int32_t displayFrequency; // 0 when the mode reports none
    int32_t fullscreen;
    int32_t stereo;
    int32_t smpActive; // nonzero while the render thread runs
} rendererConfig_t;

static_assert(sizeof(rendererConfig_t) == 4164, "rendererConfig_t is 4164 bytes");
#define RC_AT(f, o) static_assert(offsetof(rendererConfig_t, f) == (o), "rendererConfig_t." #f)
RC_AT(rendererString, 0);
RC_AT(vendorString, 1024);
RC_AT(versionString, 2048);
RC_AT(extensionsString, 3072);
RC_AT(maxTextureSize, 4096);
RC_AT(textureUnits, 4100);
RC_AT(colorBits, 4104);
RC_AT(depthBits, 4108);
RC_AT(stencilBits, 4112);
RC_AT(driverType, 4116);
RC_AT(hardwareType, 4120);
RC_AT(hardwareGamma, 4124);
RC_AT(textureCompression, 4128);
RC_AT(textureEnvAdd, 4132);
RC_AT(vidWidth, 4136);
RC_AT(vidHeight, 4140);
RC_AT(windowAspect, 4144);
RC_AT(displayFrequency, 4148);
RC_AT(fullscreen, 4152);
RC_AT(stereo, 4156);
RC_AT(smpActive, 4160);
#undef RC_AT

// ---------------------------------------------------------------- fonts

// A font file "fonts/fontImage_%i.dat" is exactly the byte image of one
// fontData_t (little-endian); the renderer fills the glyph shader handles
// and the name at registration.
#define GLYPHS_PER_FONT         256
#define GLYPH_SHADER_NAME_CHARS 32
#define FONT_NAME_CHARS         64
#define FONT_FILE_SIZE          20548
#define MAX_REGISTERED_FONTS    6

typedef struct {
    int32_t metrics[7];   // passed through for the modules' text layout
    float texCoords[4];   // passed through
    shaderHandle_t glyph; // filled at registration for glyphs 0..254
    char shaderName[GLYPH_SHADER_NAME_CHARS];
} fontGlyph_t;

static_assert(sizeof(fontGlyph_t) == 80, "fontGlyph_t is 80 bytes");
static_assert(offsetof(fontGlyph_t, texCoords) == 28, "fontGlyph_t.texCoords");
static_assert(offsetof(fontGlyph_t, glyph) == 44, "fontGlyph_t.glyph");
static_assert(offsetof(fontGlyph_t, shaderName) == 48, "fontGlyph_t.shaderName");

typedef struct {
    fontGlyph_t glyphs[GLYPHS_PER_FONT];
    float glyphScale;
    char name[FONT_NAME_CHARS]; // set to the font file's path
} fontData_t;

static_assert(sizeof(fontData_t) == FONT_FILE_SIZE, "fontData_t is the font file's 20548 bytes");
static_assert(offsetof(fontData_t, glyphScale) == 20480, "fontData_t.glyphScale");
static_assert(offsetof(fontData_t, name) == 20484, "fontData_t.name");

// ---------------------------------------------------------------- imports

// Printing levels of the import table's print slot.
#define PRINT_ALL       0 // always
#define PRINT_DEVELOPER 1 // only with developer set, in red
#define PRINT_WARNING   2 // in yellow

// The engine services the renderer may call, handed over (and copied) by
// R_GetRendererExports. Slot order is fixed.
typedef struct {
    void (*Printf)(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void (*Error)(errorLevel_t level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    int (*Milliseconds)(void);
    void (*Hunk_RewindToMark)(void);
    void *(*Hunk_Alloc)(int size, int preference);
    void *(*Hunk_AllocateTempMemory)(int size);
    void (*Hunk_FreeTempMemory)(void *block);
    void *(*ZoneAlloc)(int size); // zero-filled, renderer tag
    void (*Z_Free)(void *block);
    void (*ZoneFreeAll)(void); // every renderer-tagged block
    consoleVar_t *(*Cvar_Get)(const char *name, const char *defaultText, int flags);
    void (*Cvar_Assign)(const char *name, const char *value);
    void (*Cmd_AddCommand)(const char *name, void (*handler)(void));
    void (*Cmd_DeleteCommand)(const char *name);
    int (*Cmd_ArgCount)(void);
    const char *(*Cmd_Arg)(int n);
    void (*Cbuf_ExecuteText)(int when, const char *text);
    void (*CM_DebugDrawFacets)(void (*drawPoly)(int color, int numPoints, float *points));
    int (*FS_FindInPaks)(const char *path, int *pakChecksum);
    int (*FS_ReadFile)(const char *path, void **buffer);
    void (*FS_FreeFile)(void *buffer);
    char **(*FS_ListGameFiles)(const char *directory, const char *extension, int *count);
    void (*FS_FreeNameList)(char **list);
    int (*FS_WriteFile)(const char *path, const void *buffer, int size); // size, or -1: nothing left
    int (*FS_GameFileExists)(const char *path);
    int (*CIN_UploadFrame)(int handle);
    int (*SCR_PlayCinematic)(const char *name, int x, int y, int width, int height, int flags);
    int (*CIN_AdvanceCinematic)(int handle);
} rendererImports_t;

#define RENDERER_IMPORT_SLOTS 28
static_assert(sizeof(rendererImports_t) == RENDERER_IMPORT_SLOTS * sizeof(void (*)(void)),
              "rendererImports_t holds 28 function pointers");
static_assert(offsetof(rendererImports_t, Hunk_Alloc) == 4 * 4, "import slot 4");
static_assert(offsetof(rendererImports_t, Cvar_Get) == 10 * 4, "import slot 10");
static_assert(offsetof(rendererImports_t, Cbuf_ExecuteText) == 16 * 4, "import slot 16");
static_assert(offsetof(rendererImports_t, FS_ReadFile) == 19 * 4, "import slot 19");
static_assert(offsetof(rendererImports_t, CIN_UploadFrame) == 25 * 4, "import slot 25");
static_assert(offsetof(rendererImports_t, CIN_AdvanceCinematic) == 27 * 4, "import slot 27");

// ---------------------------------------------------------------- exports

// The renderer's operations, in fixed slot order; slot 14 is always null.
typedef struct {
    void (*RE_Shutdown)(int destroyWindow);
    void (*RE_StartRegistration)(rendererConfig_t *config);
    modelHandle_t (*RE_RegisterModel)(const char *name);
    skinHandle_t (*RE_RegisterSkin)(const char *name);
    shaderHandle_t (*RE_RegisterShader)(const char *name);
    shaderHandle_t (*RE_RegisterShaderNoMip)(const char *name);
    void (*RE_RegisterFont)(const char *fontName, int pointSize, fontData_t *font);
    void (*RE_LoadWorldMap)(const char *mapPath);
    int (*RE_SkinModelName)(skinHandle_t skin, const char *key, char *modelName /* 64 chars */);
    shaderHandle_t (*RE_ModelSurfaceShader)(modelHandle_t model, int surfaceIndex);
    void (*RE_SetExternalVisData)(unsigned char *vis);
    void (*RE_FinishRegistration)(void);
    void (*RE_ClearScene)(void);
    void (*RE_AddRefEntityToScene)(const refEntity_t *entity);
    void (*unused14)(void);
    void (*RE_AddPolyToScene)(shaderHandle_t shader, int numVerts, const polyVertex_t *verts);
    void (*RE_AddPolysToScene)(shaderHandle_t shader, int numVerts, const polyVertex_t *verts, int numPolys);
    void (*RE_AddLightToScene)(const vector3_t origin, float intensity, float r, float g, float b, int flags);
    void (*RE_AddFlareToScene)(const vector3_t origin, float r, float g, float b, float scale, int id,
                               int flags);
    void (*RE_SetFog)(int fogKind, int start, int end, float r, float g, float b, float density);
    void (*RE_RenderScene)(const sceneDef_t *scene);
    void (*RE_SetColor)(const float *rgba);
    void (*RE_StretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                          shaderHandle_t shader);
    void (*RE_RotatedPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                          shaderHandle_t shader, float angle);
    void (*RE_StretchPicFade)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                              shaderHandle_t shader, const float *rgba2, int fadeType);
    void (*Draw_StretchRaw)(int x, int y, int w, int h, int columns, int rows, const unsigned char *rgba,
                            int scratchImage, int dirty);
    void (*RE_LoadCinematicFrame)(int w, int h, int columns, int rows, const unsigned char *rgba,
                                  int scratchImage, int dirty);
    void (*RE_BeginFrame)(int stereoFrame);
    void (*RE_EndFrame)(int *frontEndMsec, int *backEndMsec);
    int (*RE_MarkFragments)(int numPoints, const vector3_t *points, const vector3_t projection, int maxPoints,
                            float *pointBuffer, int maxFragments, fragmentSpan_t *fragmentBuffer);
    int (*RE_InterpolateTag)(tagOrientation_t *tag, const refEntity_t *entity, const char *tagName,
                             int startIndex);
    void (*RE_GetModelBox)(modelHandle_t model, vector3_t mins, vector3_t maxs);
    void (*R_RemapShader)(const char *oldName, const char *newName, const char *timeOffset);
    int (*RE_GetEntityToken)(char *buffer, int size);
    // The client's own media: as RE_RegisterShader, but a damaged image
    // file gives a warning and the default shader, never a drop error.
    shaderHandle_t (*RE_RegisterShaderOrDefault)(const char *name);
} rendererExports_t;

#define RENDERER_EXPORT_SLOTS       35
#define RENDERER_EXPORT_UNUSED_SLOT 14
static_assert(sizeof(rendererExports_t) == RENDERER_EXPORT_SLOTS * sizeof(void (*)(void)),
              "rendererExports_t holds 35 function pointers");
static_assert(offsetof(rendererExports_t, RE_AddRefEntityToScene) == 13 * 4, "export slot 13");
static_assert(offsetof(rendererExports_t, unused14) == 14 * 4, "export slot 14");
static_assert(offsetof(rendererExports_t, RE_AddPolyToScene) == 15 * 4, "export slot 15");
static_assert(offsetof(rendererExports_t, RE_RenderScene) == 20 * 4, "export slot 20");
static_assert(offsetof(rendererExports_t, Draw_StretchRaw) == 25 * 4, "export slot 25");
static_assert(offsetof(rendererExports_t, RE_MarkFragments) == 29 * 4, "export slot 29");
static_assert(offsetof(rendererExports_t, RE_GetEntityToken) == 33 * 4, "export slot 33");
static_assert(offsetof(rendererExports_t, RE_RegisterShaderOrDefault) == 34 * 4, "export slot 34");

// The renderer's single entry point: copies the imports (even on a refused
// version), then answers its export table, or null when apiVersion is not
// REF_API_VERSION.
rendererExports_t *R_GetRendererExports(int apiVersion, const rendererImports_t *imports);
