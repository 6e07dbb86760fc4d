#pragma once
// Private records of the collision model.
#include <math.h>
#include <string.h>
#include <stdint.h>

#include "include/collision_api.h"
#include "collision/cm_deps.h"

// ---------------------------------------------------------------- file format

#include "include/bsp_file.h"

// ---------------------------------------------------------------- limits

#define MAX_PATCH_VERTS       1024
#define MAX_GRID_SIZE         129
#define MAX_PATCH_PLANES      2048
#define MAX_FACETS            1024
// 4 grid edges + 6 axial + 16 edge bevels, and a slot kept for the back face.
#define MAX_FACET_BORDERS     27
#define MAX_POINTS_ON_WINDING 64
#define CM_WORLD_SIZE         8192.0f
#define MAX_POSITION_LEAFS    1024
#define MAX_TREE_DEPTH        1024

#define TRACE_SURFACE_GAP 0.125f

// ---------------------------------------------------------------- world

typedef struct {
    clipPlane_t *plane;
    int children[2]; // >= 0 node, < 0 leaf -1-v
    // the plane's type and distance beside it, for the walks down the tree
    int type;
    float dist;
    // the axis when the normal is exactly +X, +Y or +Z, else -1: a box's
    // sides of such a plane are its bounds' (see CM_GatherFromNode)
    int boxAxis;
} clipNode_t;

struct clipBrush_s;

typedef struct {
    int cluster;
    int area;
    int firstLeafBrush;
    int numLeafBrushes;
    int firstLeafSurface;
    int numLeafSurfaces;
    // the leaf's surfaces that are patches with facets, in list order
    int firstLeafPatch;
    int numLeafPatches;
    // the brushes the list names, entry for entry, so that the leaf loops
    // read no index (the temporary box's is the thread's own)
    struct clipBrush_s *const *brushes;
    // A leaf of many brushes has a tree of their bounds (see
    // CM_BuildLeafTrees): its root node, or 0 for none, and the list
    // positions of the brushes no bounds test may skip, in list order.
    int treeRoot;
    int firstAlways;
    int numAlways;
} clipLeaf_t;

typedef struct {
    float mins[3], maxs[3];
    clipLeaf_t leaf;
} clipModel_t;

typedef struct {
    clipPlane_t *plane;
    int surfaceFlags;
    int shaderNum;
    int axis; // 1 + the axis when the normal is exactly +-that axis, else 0
} clipBrushSide_t;

// The axis field of a side on this plane.
int CM_SideAxis(const clipPlane_t *plane);

typedef struct clipBrush_s {
    int shaderNum;
    int contents;
    float bounds[2][3];
    int numSides;
    clipBrushSide_t *sides;
    int number; // its slot in a thread's query marks
    // The bounds are sides of the brush (its first six are the axial
    // planes), so a move clear of them by a margin is clear of a side.
    unsigned char axialBounds;
    // Its first six sides are -X +X -Y +Y -Z +Z in that order, each on the
    // plane the bounds came from: their distances follow from the bounds.
    unsigned char boundsSides;
} clipBrush_t;

typedef struct {
    int floodNum;
    int floodValid;
} clipArea_t;

struct patchFacets_s;

typedef struct {
    int number; // its slot in a thread's query marks
    int surfaceFlags;
    int contents;
    struct patchFacets_s *facets;
} clipPatch_t;

typedef struct {
    char name[64];

    int numShaders;
    bspShader_t *shaders;

    int numBrushSides;
    clipBrushSide_t *brushSides;

    int numPlanes;
    clipPlane_t *planes;

    int numNodes;
    clipNode_t *nodes;

    int numLeafs;
    clipLeaf_t *leafs;

    int numLeafBrushes;
    int *leafBrushes;
    // the brushes leafBrushes names, entry for entry, the models' with them
    clipBrush_t **leafBrushPointers;

    int numLeafSurfaces;
    int *leafSurfaces;

    int numSubModels;
    clipModel_t *subModels;

    int numBrushes;
    clipBrush_t *brushes;

    int numClusters;
    int clusterBytes;
    uint8_t *visibility;
    int vised;

    int numEntityChars;
    char *entityText;

    int numAreas;
    clipArea_t *areas;
    int *areaPortals;

    int numSurfaces;
    clipPatch_t **surfaces;
    // the leaves' patch lists: what their surface lists name that traces
    // test, so that traces skip the flat surfaces
    clipPatch_t **leafPatches;

    // the leaves' brush trees: nodes from 1 on, the brushes their end
    // nodes name, and the list positions of the leaves' always-tested ones
    int numTreeNodes;
    struct clipTreeWide_s *treeNodes;
    struct clipTreeItem_s *treeItems;
    int *treeAlways;

    int floodValid;
    int serial; // differs from every other world this process loaded
} clipWorld_t;

// A node of a leaf's brush tree: up to four children, each the bounds of
// the brushes under it, laid out by axis for four-wide tests. A child of
// `count` brushes names them from treeItems[first]; one of count 0 is the
// node `first`; one of count -1 is none.
typedef struct clipTreeWide_s {
    float mins[3][4], maxs[3][4];
    int first[4];
    int count[4];
} clipTreeWide_t;

// A brush an end node names: its bounds and its position in the leaf's list.
typedef struct clipTreeItem_s {
    float mins[3];
    int position;
    float maxs[3];
    int unused;
} clipTreeItem_t;

extern clipWorld_t cm;

// A query's marks: the query that last visited each brush and patch, so
// that a brush listed in several leaves is tested once. Each thread has
// its own, so that queries on several threads read the world at once.
// Plain fields in a plain per-thread record (`__thread`: no use checks
// for an initialiser), so that a thread reaches them with no call.
typedef struct {
    int *brushes; // by brush number, the box brush last
    int *patches; // by surface number
    int query;
    int world;   // the serial of the world the arrays are sized for (0: none)
    int running; // a trace runs: another must not start inside it (checked with the assertions)
} queryMarks_t;
extern __thread queryMarks_t cm_marks;

// Sizes and clears the thread's marks for the world; the query number 1.
void CM_ResetMarks(queryMarks_t *m);

// Starts a query on this thread: a new number in its marks.
static inline void CM_BeginQuery(queryMarks_t *m)
{
    // A new world, or the numbers come round after four billion queries:
    // start clean. (A world's serial is never 0, the marks' before a reset.)
    if (__builtin_expect(m->world != cm.serial || ++m->query == 0, 0))
        CM_ResetMarks(m);
}
extern consoleVar_t *cm_noAreas;
extern consoleVar_t *cm_noCurves;
extern consoleVar_t *cm_playerCurveClip;
extern consoleVar_t *cm_debugSurfaceUpdate;

// ---------------------------------------------------------------- patches

typedef struct {
    float plane[4];
    int signBits;
} facetPlane_t;

typedef struct {
    int surfacePlane;
    int numBorders;
    int borderPlanes[MAX_FACET_BORDERS];
    int borderInward[MAX_FACET_BORDERS];
    int borderNoAdjust[MAX_FACET_BORDERS];
} patchFacet_t;

typedef struct patchFacets_s {
    float bounds[2][3];
    int numPlanes;
    facetPlane_t *planes;
    int numFacets;
    patchFacet_t *facets;
} patchFacets_t;

typedef struct {
    int width;
    int height;
    int wrapWidth;
    int wrapHeight;
    float points[MAX_GRID_SIZE][MAX_GRID_SIZE][3]; // [column][row]
} patchGrid_t;

patchFacets_t *CM_GeneratePatchFacets(int width, int height, const float (*points)[3]);
void CM_ForgetDebugFacet(void);
void CM_SetDebugFacet(const patchFacets_t *facets, const patchFacet_t *facet);
int CM_PlanesMatch(const float *a, const float *b, int *flipped);

// ---------------------------------------------------------------- windings

typedef struct {
    int numPoints;
    float p[][3];
} cmWinding_t;

cmWinding_t *CM_NewWinding(int points);
void FreeWinding(cmWinding_t *w);
// Frees this thread's windings not yet freed (those an error unwound past).
void CM_FreeLiveWindings(void);
cmWinding_t *CM_CopyWinding(const cmWinding_t *w);
void CM_WindingBounds(const cmWinding_t *w, float *mins, float *maxs);
void CM_WindingPlane(const cmWinding_t *w, float *normal, float *dist);
float CM_WindingArea(const cmWinding_t *w);
cmWinding_t *BaseWindingForPlane(const float *normal, float dist);
void CM_ClipWindingInPlace(cmWinding_t **inout, const float *normal, float dist, float epsilon);
void CheckWinding(const cmWinding_t *w);

// ---------------------------------------------------------------- queries

typedef struct leafGather_s {
    int count;
    int maxCount;
    int overflowed;
    int *list;
    float bounds[2][3];
    int lastLeaf;
    void (*callback)(struct leafGather_s *gather, int nodeNum);
    // the bounds are finite numbers, so the walk may take a plane on an
    // axis by the bounds alone (set by CM_GatherFromNode; 0 in a plain sweep)
    int finite;
} leafGather_t;

void CM_GatherFromNode(leafGather_t *gather, int nodeNum);
void CM_GatherLeaf(leafGather_t *gather, int nodeNum);
void CM_GatherBrushes(leafGather_t *gather, int nodeNum);
int CM_LeafAtPointFrom(const float *point, int nodeNum);
int CM_BrushesInBox(const float *mins, const float *maxs, clipBrush_t **list, int listSize);

// ---------------------------------------------------------------- traces

typedef struct {
    float start[3];
    float end[3];
    float size[2][3];
    float offsets[8][3];
    float extents[3];
    float extentMargins[3]; // the extents + 1, for the walk down the tree
    float bounds[2][3];
    // the bounds laid out for four-wide tests against a brush's bounds:
    // -inf, the mins; the maxs, +inf (see CM_BoundsClearOfBrush)
    float lowBounds[4], highBounds[4];
    float modelOrigin[3];
    // PATH_CULL: brushes whose bounds the swept shape cannot reach are
    // skipped by the leaves' trees: the path runs from start by the move,
    // whose inverse is pathInverse, and reaches pathReach beyond it on
    // each axis.
    int pathCull;
    int *brushMarks, *patchMarks, query; // the thread's marks (cm_marks)
    int brushTraces, patchTraces;        // for c_brushTraces, c_patchTraces
    // the move's inverse, and the start less and plus the reach (the
    // fourth lanes unused), for four-wide slab tests
    float pathInverse[4];
    float pathLow[4], pathHigh[4];
    int contents;
    int isPoint;
    int axialFast; // a box sweep with finite numbers: axial sides by one product
    traceResult_t result;
    capsuleShape_t capsule;
} traceContext_t;

enum { PATH_UNKNOWN, PATH_CULL, PATH_WHOLE_LISTS };

// Set, brushes are swept side by side in order by the general formula,
// with no rejection by their bounds first, and box walks down the tree
// take every plane by the general formula: the results must not differ.
extern int cm_plainSweep;

clipModel_t *CM_ClipHandleToModel(clipHandle_t handle);
void CM_RunTrace(traceResult_t *result, const float *start, const float *end, const float *mins,
                 const float *maxs, clipHandle_t model, const float *origin, int contentMask, int capsule,
                 const capsuleShape_t *shape);
void CM_SweepLeaf(traceContext_t *tc, const clipLeaf_t *leaf);
void CM_PositionTestLeaf(traceContext_t *tc, const clipLeaf_t *leaf);

// Capsules.
float CM_FastSquareRoot(float x);
void CM_SweepCapsuleCapsule(traceContext_t *tc, clipHandle_t model);
void CM_CapsuleTouchesCapsule(traceContext_t *tc, clipHandle_t model);
void CM_SweepBoxCapsule(traceContext_t *tc, clipHandle_t model);
void CM_BoxTouchesCapsule(traceContext_t *tc, clipHandle_t model);

// Patch facets.
void CM_TraceThroughFacets(traceContext_t *tc, const patchFacets_t *pf);
int CM_BoxTouchesFacets(traceContext_t *tc, const patchFacets_t *pf);

// The leaves' brush trees, after the leaves' brush lists.
void CM_BuildLeafTrees(void);
// The list positions of the leaf's brushes the sweep may touch, in list
// order: those its tree cannot rule out and those no bounds rule out; -1
// when more than maxOut (the caller walks the whole list).
int CM_LeafCandidates(const traceContext_t *tc, const clipLeaf_t *leaf, int *out, int maxOut);
// Zero-filled hunk memory for the world being loaded; refuses a size
// beyond the hunk.
void *CM_HunkAlloc(int64_t size);

// Map loading from bytes already in memory (CM_LoadMap reads the file).
void CM_LoadMapFromBuffer(const char *name, const void *data, int length, int clientLoad, int *checksum);

// A drop error; during a map load it first forgets the half-built world.
[[noreturn]] void CM_DropError(const char *fmt, ...);

// Sets type and signBits from the normal.
void CM_SetPlaneTypeAndSigns(clipPlane_t *plane);

static inline int CM_CvarSet(const consoleVar_t *v)
{
    return v && v->intValue;
}

const patchGrid_t *CM_LastPatchGrid(void);
