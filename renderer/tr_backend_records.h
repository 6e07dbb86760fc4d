// The back end's records: the render commands, the frame both ends share,
// the back end's scene with its current entity, and the tesselator's
// batch. They are defined in tr_state.cpp, beneath every unit that reads
// them; the executor is declared in tr_backend.h, the queue in tr_queue.h,
// the tesselator's routines in tr_tess.h, the OpenGL state cache in
// tr_glstate.h.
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
    // indexed by the FS_ numbers of tr_view_records.h.
    backEndStats_t backEndStats;
    int frontEndStats[15];
} rendererFrame_t;

extern rendererFrame_t rf;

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

// The back end's scene: what the executor, the tesselator and its passes
// read of the scene, the view and the entity being drawn. RB_ResetSceneState
// clears it whole at every renderer start; the draw-surfaces command and
// the 2D commands set it as they run.
typedef struct {
    // The frame-data block whose list is running (0 or 1): the surfaces'
    // light words of that block are read, the front end writing the other.
    int smpFrame;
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
    int skyFogInUse;                               // the sky fog (kind 1) is registered
    float skyFogEnd;                               // its end distance
    char text[SCENE_TEXT_LINES][SCENE_TEXT_CHARS]; // the scene's text strings
    const struct fogVolume_s *fogs;                // the world's fog volumes, index = fogNum
    int numFogs;
} backEndScene_t;

extern backEndScene_t backEnd;

// The entity whose surfaces are being drawn, or the record that speaks for
// the world's (no model, no rise direction until a deform sets one).
trRefEntity_t *RB_CurrentEntity(void);
// The current entity's rise direction in world space (straight up when it
// has none: the entity keeps that from then on).
void RB_EntityRiseDirection(float up[3]);
