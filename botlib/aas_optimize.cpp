// Shrinks a recomputed world before it is written back: only the faces a
// loaded world needs for movement (ladder faces) are kept, with their edges
// and vertexes; the reachabilities' face and edge numbers follow.
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_local.h"
#include "botlib/aas_optimize.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// A map entry of a vertex, edge or face not copied yet. Vertex 0 is a real
// vertex, so 0 cannot serve.
#define OPT_NOT_COPIED (-1)

// The new geometry while it is built beside the old world. Each count is also the next free slot
// of its array. The three maps are indexed by old number and give the new one, so an element that
// several owners share is copied once and later references find the same copy.
typedef struct {
    vector3_t *vertexes;
    int numVertexes;
    aasEdge_t *edges;
    int numEdges;
    int32_t *edgeIndex;
    int edgeIndexSize;
    aasFace_t *faces;
    int numFaces;
    int32_t *faceIndex;
    int faceIndexSize;
    aasArea_t *areas;
    int numAreas;
    int *vertexMap;
    int *edgeMap;
    int *faceMap;
} aasOptimized_t;

// A count of 0 still allocates one cleared element, so an empty lump never asks for zero bytes.
static void *AAS_OptArray(int count, int size)
{
    return BotMem_AllocCleared((count > 0 ? count : 1) * size);
}

static int *AAS_OptMap(int count)
{
    int *map = (int *)AAS_OptArray(count, sizeof(int));
    for (int i = 0; i < count; i++)
        map[i] = OPT_NOT_COPIED;
    return map;
}

// Arrays are sized by the old world's counts, the upper bound of what can be kept, so the copying
// code appends without growing them.
static void AAS_OptAllocate(aasOptimized_t *o)
{
    aasWorld_t *w = aasworld;
    memset(o, 0, sizeof(*o));
    o->vertexes = (vector3_t *)AAS_OptArray(w->numVertexes, sizeof(vector3_t));
    o->edges = (aasEdge_t *)AAS_OptArray(w->numEdges + 1, sizeof(aasEdge_t));
    // Edge and face numbers carry a direction in their sign and 0 means none, so entry 0 stays
    // blank and copies start at 1; the extra element allocated makes room for it. Vertexes are
    // unsigned and start at 0.
    o->numEdges = 1;
    o->edgeIndex = (int32_t *)AAS_OptArray(w->edgeIndexSize, sizeof(int32_t));
    o->faces = (aasFace_t *)AAS_OptArray(w->numFaces + 1, sizeof(aasFace_t));
    o->numFaces = 1;
    o->faceIndex = (int32_t *)AAS_OptArray(w->faceIndexSize, sizeof(int32_t));
    o->areas = (aasArea_t *)AAS_OptArray(w->numAreas, sizeof(aasArea_t));
    // Areas are never renumbered, so area settings, links and the faces' front and back areas stay
    // valid.
    o->numAreas = w->numAreas;
    o->vertexMap = AAS_OptMap(w->numVertexes);
    o->edgeMap = AAS_OptMap(w->numEdges);
    o->faceMap = AAS_OptMap(w->numFaces);
}

static int AAS_OptKeepFace(const aasFace_t *face)
{
    return (face->faceFlags & FACE_LADDER) ? 1 : 0;
}

static int AAS_OptKeepEdge(const aasEdge_t *edge)
{
    return 1;
}

// Returns the new number with the sign of the old: if old edge 7 became 3, asking for -7 gives -3.
// The vertex order within the edge is kept, so the sign still means the same direction.
static int AAS_OptCopyEdge(aasOptimized_t *o, int edgeNum)
{
    aasWorld_t *w = aasworld;
    int n = abs(edgeNum);
    const aasEdge_t *edge = &w->edges[n];
    if (!AAS_OptKeepEdge(edge))
        return 0;
    if (o->edgeMap[n] == OPT_NOT_COPIED) {
        aasEdge_t *copy = &o->edges[o->numEdges];
        for (int k = 0; k < 2; k++) {
            int v = edge->v[k];
            if (o->vertexMap[v] == OPT_NOT_COPIED) {
                VectorCopy(w->vertexes[v], o->vertexes[o->numVertexes]);
                o->vertexMap[v] = o->numVertexes++;
            }
            copy->v[k] = o->vertexMap[v];
        }
        o->edgeMap[n] = o->numEdges++;
    }
    return edgeNum < 0 ? -o->edgeMap[n] : o->edgeMap[n];
}

// Returns the new signed face number, or 0 for a face that is dropped.
static int AAS_OptCopyFace(aasOptimized_t *o, int faceNum)
{
    aasWorld_t *w = aasworld;
    int n = abs(faceNum);
    const aasFace_t *face = &w->faces[n];
    if (!AAS_OptKeepFace(face))
        return 0;
    if (o->faceMap[n] == OPT_NOT_COPIED) {
        aasFace_t *copy = &o->faces[o->numFaces];
        *copy = *face;
        copy->numEdges = 0;
        // The face's edges form one contiguous run from here, as nothing else appends to the edge
        // index until the loop below ends.
        copy->firstEdge = o->edgeIndexSize;
        for (int i = 0; i < face->numEdges; i++) {
            int e = AAS_OptCopyEdge(o, w->edgeIndex[face->firstEdge + i]);
            if (e) {
                o->edgeIndex[o->edgeIndexSize++] = e;
                copy->numEdges++;
            }
        }
        o->faceMap[n] = o->numFaces++;
    }
    return faceNum < 0 ? -o->faceMap[n] : o->faceMap[n];
}

// An area without ladder faces ends with no faces but keeps its number, bounds and other fields.
// With faces 4, -9 and 12 of which only 9 is a ladder, one entry remains, still negative.
static void AAS_OptCopyArea(aasOptimized_t *o, int areaNum)
{
    aasWorld_t *w = aasworld;
    const aasArea_t *area = &w->areas[areaNum];
    aasArea_t *copy = &o->areas[areaNum];
    *copy = *area;
    copy->numFaces = 0;
    copy->firstFace = o->faceIndexSize;
    for (int i = 0; i < area->numFaces; i++) {
        int f = AAS_OptCopyFace(o, w->faceIndex[area->firstFace + i]);
        if (f) {
            o->faceIndex[o->faceIndexSize++] = f;
            copy->numFaces++;
        }
    }
}

// Only looks up, never copies: a face or edge that was not kept becomes 0, and the sign is carried
// over.
static int AAS_OptMapped(const int *map, int n)
{
    int to = map[abs(n)];
    if (to == OPT_NOT_COPIED)
        return 0;
    return n < 0 ? -to : to;
}

// Hands the new arrays to the world, which owns them from here on, and frees the old ones and the
// maps. Pointers into the old arrays are dangling afterwards.
static void AAS_OptInstall(aasOptimized_t *o)
{
    aasWorld_t *w = aasworld;
    BotMem_Free(w->vertexes);
    w->vertexes = o->vertexes;
    w->numVertexes = o->numVertexes;
    BotMem_Free(w->edges);
    w->edges = o->edges;
    w->numEdges = o->numEdges;
    BotMem_Free(w->edgeIndex);
    w->edgeIndex = o->edgeIndex;
    w->edgeIndexSize = o->edgeIndexSize;
    BotMem_Free(w->faces);
    w->faces = o->faces;
    w->numFaces = o->numFaces;
    BotMem_Free(w->faceIndex);
    w->faceIndex = o->faceIndex;
    w->faceIndexSize = o->faceIndexSize;
    BotMem_Free(w->areas);
    w->areas = o->areas;
    w->numAreas = o->numAreas;
    BotMem_Free(o->vertexMap);
    BotMem_Free(o->edgeMap);
    BotMem_Free(o->faceMap);
}

void AAS_OptimizeNavigationData(void)
{
    aasWorld_t *w = aasworld;
    aasOptimized_t o;
    AAS_OptAllocate(&o);
    // Area 0 is skipped and stays cleared.
    for (int i = 1; i < w->numAreas; i++)
        AAS_OptCopyArea(&o, i);
    // This must run after the copying, which fills the maps, and before the install, which frees
    // them and replaces the old counts that the range tests use.
    for (int i = 0; i < w->reachabilitySize; i++) {
        aasReachability_t *r = &w->reachability[i];
        if (!AAS_LinkNumbersAreGeometry(r->travelType))
            continue;
        // Face and edge numbers of a computed world lie in range; a stale
        // number outside it maps to nothing.
        r->faceNum = abs(r->faceNum) < w->numFaces ? AAS_OptMapped(o.faceMap, r->faceNum) : 0;
        // A walking link's edge survives only if a ladder face uses it too; otherwise it becomes
        // 0, while the link's start and end points remain.
        r->edgeNum = abs(r->edgeNum) < w->numEdges ? AAS_OptMapped(o.edgeMap, r->edgeNum) : 0;
    }
    AAS_OptInstall(&o);
    botimport.Print(BOTPRINT_MESSAGE, "AAS data optimized.\n");
}
