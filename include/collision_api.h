#pragma once
// The collision model's entry points, called directly by the server and the
// client and reached by the client game module and the bot library through
// their system calls and imports.
#include "include/trace.h"

// Bytes of an area mask: maps with more areas than this names are refused.
#define MAX_MAP_AREA_BYTES 32
#define MAX_MAP_AREAS      (MAX_MAP_AREA_BYTES * 8)

// Map loading and models.
void CM_LoadMap(const char *name, int clientLoad, int *checksum);
void CM_ForgetMap(void);
clipHandle_t CM_InlineModel(int index);
int CM_InlineModelCount(void);
int CM_ClusterCount(void);
const char *CM_MapEntityText(void);
int CM_LeafCluster(int leafNum);
int CM_LeafArea(int leafNum);
// Shapes the temporary model; the caller uses the handle at once, since the
// next call reshapes the same model.
clipHandle_t CM_BoxClipHandle(const float *mins, const float *maxs, int capsule);
void CM_SetBoxContents(int contents);
void CM_GetModelBounds(clipHandle_t model, float *mins, float *maxs);

// Point, leaf, area and visibility queries.
int CM_LeafAtPoint(const float *point);
int CM_LeavesInBox(const float *mins, const float *maxs, int *list, int listSize, int *lastLeaf);
int CM_ContentsAtPoint(const float *point, clipHandle_t model);
int CM_ContentsAtPointOriented(const float *point, clipHandle_t model, const float *origin,
                               const float *angles);
const uint8_t *CM_ClusterVisRow(int cluster);
void CM_ChangeAreaPortalState(int area1, int area2, int open);
int CM_AreasJoined(int area1, int area2);
// ORs the areas joined to `area` into buffer (at least MAX_MAP_AREA_BYTES
// bytes, cleared by the caller); returns the bytes used.
int CM_BuildAreaMask(uint8_t *buffer, int area);
void CM_FloodAllAreas(void);

// Traces. mins and maxs may be null (a point).
void CM_TraceBox(traceResult_t *result, const float *start, const float *end, const float *mins,
                 const float *maxs, clipHandle_t model, int contentMask, int capsule);
void CM_TraceBoxOriented(traceResult_t *result, const float *start, const float *end, const float *mins,
                         const float *maxs, clipHandle_t model, int contentMask, const float *origin,
                         const float *angles, int capsule);

// Debug drawing of patch facets (renderer import slot 17): colour bit 0 red,
// bit 1 green, bit 2 blue; points are numPoints x 3 floats.
typedef void (*cmDrawPoly_t)(int colour, int numPoints, float *points);
void CM_DebugDrawFacets(cmDrawPoly_t drawPoly);
// Whoever draws the other r_debugSurface values (the bot library's debug
// polygons); null draws nothing.
extern void (*cm_debugDrawOther)(cmDrawPoly_t drawPoly, int value);

// Statistics for the com_showtrace line; the core prints and zeroes them.
// Each thread counts its own queries. Plain per-thread ints (`__thread`,
// not `thread_local`), so that no use pays a check for an initialiser.
extern __thread int c_traces;        // every trace
extern __thread int c_brushTraces;   // brush sweeps
extern __thread int c_patchTraces;   // patch sweeps
extern __thread int c_pointContents; // point queries
