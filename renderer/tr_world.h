// The loaded world's records: its surfaces, tree, fog volumes, visibility
// and light grid, the patch grids built from its curved surfaces, and the
// global fogs. Loading is declared in tr_bsp.h and tr_worldspawn.h, patch
// building in tr_curve.h, crack repair in tr_stitch.h, the fogs' routines
// in tr_fog.h.
#pragma once
#include "include/bsp_file.h"
#include "include/trace.h"
#include "renderer/tr_local.h"

struct shaderDef_s;

// The first word of every drawable surface record. A kind added here does
// not compile without its row in rb_surfaceKindTable (tr_surface.cpp) and
// its shape (R_SurfaceShape, below).
typedef enum {
    SF_BAD = 0,
    SF_SKIP = 1,
    SF_FACE = 2,
    SF_GRID = 3,
    SF_TRIANGLES = 4,
    SF_POLY = 5, // scene polygon (srfPoly_t)
    SF_MD3 = 6,
    SF_MDC = 7,
    SF_MDS = 8,
    SF_FLARE = 9,
    SF_ENTITY = 10,
    SF_DISPLAY_LIST = 11,
    SF_NUM_KINDS = 12
} surfaceKind_t;

// A world vertex as the file and the grids hold it (44 bytes).
typedef struct {
    float xyz[3];
    float st[2];
    float lightmap[2];
    float normal[3];
    uint8_t color[4];
} drawVert_t;
static_assert(sizeof(drawVert_t) == 44, "drawVert_t is 44 bytes");

#define MAX_FACE_POINTS     64
#define MAX_PATCH_SIZE      65   // points per side of a grid
#define MAX_PATCH_CONTROLS  1024 // control points of one patch
#define SURFACE_CHUNK_BYTES 262144

// A point of a planar face.
typedef struct {
    float xyz[3];
    float st[2];
    float lightmap[2];
    uint8_t color[4];
} facePoint_t;
static_assert(sizeof(facePoint_t) == 32, "facePoint_t is 32 bytes");

typedef struct {
    int32_t kind; // SF_FACE
    clipPlane_t plane;
    int32_t dlightBits[2]; // one per frame-data block
    int32_t numPoints;
    int32_t numIndexes;
    int32_t ofsIndexes;    // from the record's start
    facePoint_t points[1]; // numPoints, then the int32 indexes
} surfaceFace_t;

typedef struct {
    int32_t kind; // SF_TRIANGLES
    int32_t dlightBits[2];
    float bounds[2][3];
    float localOrigin[3];
    float radius;
    int32_t numIndexes;
    int32_t *indexes;
    int32_t numVerts;
    drawVert_t *verts;
} surfaceTriangles_t;

typedef struct {
    int32_t kind; // SF_FLARE
    float origin[3];
    float normal[3];
    float color[3];
} surfaceFlare_t;

// A curved surface subdivided into a grid of vertices.
typedef struct {
    int32_t kind; // SF_GRID
    int32_t dlightBits[2];
    float bounds[2][3];
    float cullCentre[3];
    float cullRadius;
    float lodCentre[3];
    float lodRadius;
    int32_t stitchLock; // 2: its level-of-detail errors have been shared
    int32_t stitchMark; // 1: stitched against the others since it last grew
    int32_t width, height;
    float *columnErrors;    // width entries
    float *rowErrors;       // height entries
    drawVert_t vertices[1]; // width x height, row 0 first
} patchGrid_t;
#define PATCH_GRID_HEAD 92
static_assert(offsetof(patchGrid_t, vertices) == PATCH_GRID_HEAD, "the grid head is 92 bytes");

// The surface kinds by what the front end reads of their records: the
// world's faces, grids and triangle surfaces (bounds, planes, light bits)
// and the scene's polygons (their points); of every other kind it reads
// nothing but the kind. The front end's routines that cull, light, mark or
// take a plane by the kind switch on its shape, naming every shape, so a
// shape added here does not compile until each has placed it
// (tests/renderer/surface_kind_switches.cmake).
typedef enum {
    SHAPE_FACE = 0,
    SHAPE_GRID = 1,
    SHAPE_TRIANGLES = 2,
    SHAPE_POLY = 3,
    SHAPE_OTHER = 4
} surfaceShape_t;

// The shape of a kind (a record's first word). The switch names every
// kind, so a kind added to surfaceKind_t does not compile until it is
// given its shape; a word that is no kind reads as SHAPE_OTHER.
constexpr surfaceShape_t R_SurfaceShape(int32_t kind)
{
    switch ((surfaceKind_t)kind) {
    case SF_FACE:
        return SHAPE_FACE;
    case SF_GRID:
        return SHAPE_GRID;
    case SF_TRIANGLES:
        return SHAPE_TRIANGLES;
    case SF_POLY:
        return SHAPE_POLY;
    case SF_BAD:
    case SF_SKIP:
    case SF_MD3:
    case SF_MDC:
    case SF_MDS:
    case SF_FLARE:
    case SF_ENTITY:
    case SF_DISPLAY_LIST:
    case SF_NUM_KINDS: // the count, no kind
        break;
    }
    return SHAPE_OTHER;
}

// The surface's light bits, one word per frame-data block, or NULL for a
// shape that keeps none.
inline int32_t *R_SurfaceDlightBits(int32_t *data)
{
    switch (R_SurfaceShape(*data)) {
    case SHAPE_FACE:
        return ((surfaceFace_t *)data)->dlightBits;
    case SHAPE_GRID:
        return ((patchGrid_t *)data)->dlightBits;
    case SHAPE_TRIANGLES:
        return ((surfaceTriangles_t *)data)->dlightBits;
    case SHAPE_POLY:
    case SHAPE_OTHER:
        break;
    }
    return NULL;
}

typedef struct {
    int viewCount; // last view that queued it
    struct shaderDef_s *shader;
    int fogIndex;  // 0: none
    int32_t *data; // a surface record; its first word is its kind
} worldSurface_t;

typedef struct worldNode_s {
    int contents; // -1 decision node, 0 leaf
    int visFrame;
    float mins[3], maxs[3];
    struct worldNode_s *parent;
    clipPlane_t *plane; // decision nodes
    struct worldNode_s *children[2];
    int cluster, area; // leaves
    worldSurface_t **firstMarkSurface;
    int numMarkSurfaces;
} worldNode_t;

typedef struct {
    float bounds[2][3];
    worldSurface_t *firstSurface;
    int numSurfaces;
} brushModel_t;

typedef struct {
    char name[64];
    char baseName[64];
    int dataSize;

    int numShaders;
    bspShader_t *shaders;

    brushModel_t *bmodels;
    int numModels;

    int numPlanes;
    clipPlane_t *planes;

    int numNodes, numDecisionNodes;
    worldNode_t *nodes;

    int numSurfaces;
    worldSurface_t *surfaces;

    int numMarkSurfaces;
    worldSurface_t **markSurfaces;

    int numFogs;
    fogVolume_t *fogs;

    float lightGridOrigin[3];
    float lightGridSize[3];
    float lightGridInverseSize[3];
    int lightGridBounds[3];
    uint8_t *lightGridData;

    int numClusters;
    int clusterBytes;
    const uint8_t *vis;
    uint8_t *novis;

    char *entityString;
    char *entityParsePoint;
} worldMap_t;

// ---------------------------------------------------------------- global fog

typedef enum {
    FOG_NONE = 0,
    FOG_SKY = 1,
    FOG_PORTALVIEW = 2,
    FOG_HUD = 3,
    FOG_MAP = 4,
    FOG_WATER = 5,
    FOG_SERVER = 6,
    FOG_CURRENT = 7,
    FOG_LAST = 8,   // start of a transition
    FOG_TARGET = 9, // end of a transition
    NUM_FOGS = 10,
    FOG_CMD_SWITCHFOG = 10
} fogKind_t;

typedef struct {
    int mode; // GL_LINEAR or GL_EXP
    int hint;
    int startTime, finishTime;
    float color[4];
    float start, end;
    int useEndForClip; // not read
    float density;
    int registered; // set
    int drawsky;
    int clearscreen;
} globalFog_t;

// ---------------------------------------------------------------- the world record

// The loaded world and what the level's drawing reads of it.
typedef struct {
    // The loaded level, cleared by R_ResetWorldState (the level's end: it
    // lives on the hunk the end clears). map is filled by the loader;
    // world points at it once the load is done.
    worldMap_t map;
    worldMap_t *world; // null while none (or during the load)
    int worldMapLoaded;
    struct shaderDef_s *sunShader;
    int numLightmaps;
    struct textureImage_s **lightmaps;
    char worldBaseName[64]; // loaded map's name without folder and extension; "" for none

    // Set by the load's start (the sun's direction, no sky portal) and by
    // the scenes; the reset leaves them to it.
    float sunDirection[3];
    int skyPortalActive; // a sky portal in the current level

    // Set from outside the loader and kept across a level change as they
    // were: vis data given through the export table, and the global fog,
    // which the modules set at any time and the load clears kind by kind
    // (each start forgets the kind switched to, and R_ResetGlobalFog
    // clears it whole as the window closes).
    // A "sunshader" name (the shader parser) is the level's: the load
    // clears it before the level's shaders name it again.
    char sunShaderName[64];
    const uint8_t *externalVisData;
    struct {
        globalFog_t settings[NUM_FOGS];
        int kind;      // the active fog kind, 0 none
        int glEnabled; // mirrors the OpenGL fog switch
        int sceneTime; // the scene time transitions are measured in (ms)
    } fog;
} worldState_t;

extern worldState_t trw;

// Clears the loaded level (the first group above).
void R_ResetWorldState(void);
