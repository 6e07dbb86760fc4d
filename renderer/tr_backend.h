// The back end's records: the render commands, the frame both ends share,
// the back end's scene and the tesselator's batch, and the executor
// (tr_backend.cpp). The queue is declared in tr_queue.h, the tesselator's
// routines in tr_tess.h, the OpenGL state cache in tr_glstate.h.
#pragma once
#include "renderer/tr_local.h"

struct shaderDef_s;
struct viewParms_s;

// ---------------------------------------------------------------- frame counters

typedef struct {
    int shaders, surfaces, vertexes, indexes, totalIndexes;
    float overdraw;
    int dlightVertexes, dlightIndexes, flareAdds, flareTests, flareRenders, msec;
} backEndStats_t;

// ---------------------------------------------------------------- commands

#define MAX_COMMAND_BYTES 262144

typedef enum {
    CMD_END = 0,
    CMD_COLOR = 1,
    CMD_PIC = 2,
    CMD_ROTATED_PIC = 3,
    CMD_FADE_PIC = 4,
    CMD_SURFACES = 5,
    CMD_DRAW_BUFFER = 6,
    CMD_SWAP = 7,
    CMD_DEBUG_SHAPES = 8
} renderCommandId_t;

typedef struct {
    int32_t id;
    float color[4];
} colorCmd_t;

typedef struct {
    int32_t id;
    struct shaderDef_s *shader;
    float x, y, w, h;
    float s1, t1, s2, t2;
    uint8_t gradientColor[4];
    int32_t gradientType;
    float angle;
} picCmd_t;

typedef struct {
    int32_t id;
    int32_t buffer;
} drawBufferCmd_t;

typedef struct {
    int32_t id;
} swapCmd_t;

// The collision model's debug shapes over the view just drawn, in world
// space (modelMatrix: the view's world matrix).
typedef struct {
    int32_t id;
    float modelMatrix[16];
} debugShapesCmd_t;

static_assert(sizeof(void *) == 4, "render-command records are laid out in 32-bit words");
static_assert(sizeof(picCmd_t) == 52, "picCmd_t is 13 words");
static_assert(sizeof(colorCmd_t) == 20, "colorCmd_t is 5 words");

typedef struct {
    uint8_t cmds[MAX_COMMAND_BYTES];
    int32_t used;
} commandBuffer_t;

#define MAX_DRAWSURFS      65536
#define MAX_DLIGHTS        32
#define MAX_CORONAS        32
#define MAX_SCENE_ENTITIES 1023

// One entry of a view's draw-surface list; the surface's first int32 is
// its kind.
typedef struct {
    uint32_t sort;
    int32_t *surface;
} drawSurf_t;

typedef struct {
    float origin[3];
    float color[3];
    float radius;         // the intensity the caller gave
    float transformed[3]; // origin in the current entity's space
    int32_t extraPasses;
    struct shaderDef_s *shader;
    int32_t flags; // written by no add
} dlight_t;

typedef struct {
    float origin[3];
    float color[3];
    float unused[3];
    float scale;
    int32_t id;
    int32_t flags; // non-zero: visible
} corona_t;

// The caller's entity followed by the renderer's working fields.
typedef struct {
    refEntity_t e;
    int32_t lightingCalculated;
    float lightDir[3];
    float ambientLight[3];
    int32_t ambientLightInt;
    float directedLight[3];
    int32_t dlightBits;
} trRefEntity_t;

#define SF_POLY 5

typedef struct {
    int32_t surfaceType; // always SF_POLY
    shaderHandle_t hShader;
    int32_t fogIndex; // 0: none
    int32_t numVerts;
    polyVertex_t *verts; // into the block's polyVerts
} srfPoly_t;

// The per-frame storage the front end fills: the scene lists of the frame
// and its command queue. polys and polyVerts hold the numbers fixed at
// renderer start.
typedef struct {
    drawSurf_t drawSurfs[MAX_DRAWSURFS];
    dlight_t dlights[MAX_DLIGHTS];
    corona_t coronas[MAX_CORONAS];
    trRefEntity_t entities[MAX_SCENE_ENTITIES];
    srfPoly_t *polys;
    polyVertex_t *polyVerts;
    commandBuffer_t commands;
} frameData_t;

// Counts of the frame's scene lists and the first entry of the current
// scene in each; zeroed at every end of frame.
typedef struct {
    int numEntities, numDlights, numCoronas, numPolys, numPolyVerts;
    int firstEntity, firstDlight, firstCorona, firstPoly, firstDrawSurf;
} sceneCounts_t;

// ---------------------------------------------------------------- the frame

// The frame both ends share: the frame-data blocks and the queue's place
// in them, the scene lists' counts, the render thread's flag and the
// frame's speed counters. R_ResetFrameState clears it whole at every
// renderer start (the blocks are on the renderer hunk, which the start
// clears before R_AllocFrameData makes them again).
typedef struct {
    // The blocks (the second only with r_smp) and the one in use.
    frameData_t *frameData[2];
    int smpFrame; // 0 or 1
    // The blocks' scene-polygon room (R_AllocFrameData), and the limits the
    // renderer start took from r_maxpolys and r_maxpolyverts.
    int maxPolys, maxPolyVerts;
    int maxPolysInUse, maxPolyVertsInUse;
    sceneCounts_t sceneCounts;

    // What the back end reads of the front end's view.
    int viewIsMirror; // the view being drawn is a mirror
    int viewCluster;  // the front end's view cluster, -1 before any

    // Written by the render thread around each list.
    volatile int renderThreadBusy;

    // Speed counters (r_speeds), zeroed at each report; frontEndStats is
    // indexed by the FS_ numbers of tr_view.h.
    backEndStats_t backEndStats;
    int frontEndStats[15];
} rendererFrame_t;

extern rendererFrame_t rf;

// Clears the frame: no blocks, viewCluster -1.
void R_ResetFrameState(void);

// ---------------------------------------------------------------- executor

// The executor (tr_backend.cpp).
// Every back-end record at its start, at each renderer start: the scene
// (RB_ResetSceneState), the frame (R_ResetFrameState), the OpenGL state
// cache (GL_ResetStateCache) and the batch (RB_ResetTesselator).
void R_ClearBackEndState(void);
// Runs a list of render commands up to its CMD_END; the list stays the
// caller's; an unknown command ends the list.
void RB_RunCommands(const void *list);
// The render thread's body: runs each list handed over until a null one.
void RB_RenderThreadLoop(void);
// A pixel projection of the whole window for 2D drawing.
void RB_Set2DProjection(void);
// Draws every registered image in a grid (registration's end).
void RB_ImageGrid(void);
// A cinematic frame drawn straight into the frame (Draw_StretchRaw's
// drawing, after its checks).
void RB_StretchRaw(int x, int y, int w, int h, int cols, int rows, const uint8_t *data, int index, int dirty);
// r_measureOverdraw: the stencil counts every pixel written.
void RB_BeginOverdrawMeasure(void);
void RB_EndOverdrawMeasure(void);
// Rows of width x 3 (rgba 0) or width x 4 (rgba 1) bytes, bottom row first.
void RB_ReadPixels(int x, int y, int width, int height, int rgba, uint8_t *out);
// A cinematic's frame uploaded into scratch image index, from the back end
// itself (a video-mapped stage): no wait for the queue; nothing for an
// empty frame.
void RE_LoadCinematicFrame(int w, int h, int cols, int rows, const uint8_t *data, int index, int dirty);

// ---------------------------------------------------------------- tesselator

#define SHADER_MAX_VERTEXES 1000
#define SHADER_MAX_INDEXES  6000

typedef struct {
    uint32_t indexes[SHADER_MAX_INDEXES];
    float xyz[SHADER_MAX_VERTEXES][4] __attribute__((aligned(16)));
    float normal[SHADER_MAX_VERTEXES][4];
    float texCoords[SHADER_MAX_VERTEXES][2][2];
    uint8_t vertexColors[SHADER_MAX_VERTEXES][4];
    int32_t vertexDlightBits[SHADER_MAX_VERTEXES];
    uint8_t stageColors[SHADER_MAX_VERTEXES][4];
    float stageTexCoords[2][SHADER_MAX_VERTEXES][2];
    uint8_t whiteColors[SHADER_MAX_VERTEXES][4];
    struct shaderDef_s *shader;
    float shaderTime;
    int fogNum;
    int dlightBits;
    int numIndexes;
    int numVertexes;
    int numPasses;
    void (*stageIterator)(void);
    struct stageDef_s **stages;
} tessBatch_t;

extern tessBatch_t tess;

// Empties the batch (tess.xyz 16-byte aligned, its white colours all 255).
void RB_ResetTesselator(void);

// The back end's scene: what the executor, the tesselator and its passes
// read of the scene, the view and the entity being drawn. RB_ResetSceneState
// clears it whole at every renderer start; the draw-surfaces command and
// the 2D commands set it as they run.
typedef struct {
    // The scene.
    int sceneFlags;
    // The scene's dynamic lights, origins in the current entity's space
    // (the view code sets them for each entity).
    int numDlights;
    dlight_t *dlights;
    float floatTime;           // seconds
    int time;                  // milliseconds
    const refEntity_t *entity; // current entity, null for the world and 2D
    int projection2D;
    int hyperspace; // the view being drawn is a hyperspace grey
    uint8_t color2D[4];
    int portalView;
    float viewOrigin[3];
    const struct viewParms_s *viewParms; // the view being drawn (set with its surfaces)

    // What the deforms, generators and the sky read of the view being drawn
    // and its current entity; the view code sets them.
    trRefEntity_t *currentEntity; // with its lighting; null: world or 2D
    int currentEntityNum;         // REFENTITYNUM_WORLD for world surfaces
    struct {
        float origin[3];
        float axis[3][3];
        float viewOrigin[3];   // the view origin in this frame
        float modelMatrix[16]; // column-major
    } ori;                     // the current entity's (or the world's)
    float viewAxis[3][3];      // forward, left, up
    float worldMatrix[16];
    float zFar;
    int isMirror;
    int skyDrawn;                                  // cleared at every view start
    int viewFogInUse, viewFogExponential;          // the view's own fog record
    int globalFogInEffect;                         // a global fog applies to the frame
    int currentFogExponential;                     // the current fog (kind 7) is exponential
    float skyFogEnd;                               // the sky fog's end distance; 0: not in use
    char text[SCENE_TEXT_LINES][SCENE_TEXT_CHARS]; // the scene's text strings
    const struct fogVolume_s *fogs;                // the world's fog volumes, index = fogNum
    int numFogs;
} backEndScene_t;

extern backEndScene_t backEnd;

// Clears the back end's scene.
void RB_ResetSceneState(void);
