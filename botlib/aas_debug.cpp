// Debug drawing of the navigation data through the host's debug lines and
// polygons: pools of their ids and the shapes built from them.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_debug.h"
#include "botlib/aas_local.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Turns points, planes, boxes, faces and areas into lines and polygons that the host draws. The
// shape functions end in AAS_ShowDebugLine or AAS_AddDebugPolygon, which keep the host's ids in
// two static pools where id 0 marks a free slot. Pooled shapes stay up until AAS_HideDebugLines or
// AAS_DropDebugPolygons empties their pool, so a caller that redraws without clearing fills it.
// Face and area shapes read aasworld, the current world.
#define MAX_DEBUGLINES          1024
#define MAX_DEBUGPOLYGONS       128
#define MAX_DEBUGPOLYGON_POINTS 128

static int debuglines[MAX_DEBUGLINES];
static int debuglinevisible[MAX_DEBUGLINES];
static int numdebuglines;
static int debugpolygons[MAX_DEBUGPOLYGONS];

void AAS_DebugStub(void) {}

// Takes the first slot that is empty or hidden, creating an id if it is empty. Lines are hidden
// only all together, so the slots in use run from 0 up without gaps.
void AAS_ShowDebugLine(const vector3_t start, const vector3_t end, int color)
{
    for (int line = 0; line < MAX_DEBUGLINES; line++) {
        if (!debuglines[line]) {
            debuglines[line] = botimport.DebugLineCreate();
            debuglinevisible[line] = 0;
            numdebuglines++;
        }
        if (!debuglinevisible[line]) {
            botimport.DebugLineShow(debuglines[line], start, end, color);
            debuglinevisible[line] = 1;
            return;
        }
    }
}

void AAS_HideDebugLines(void)
{
    for (int line = 0; line < MAX_DEBUGLINES; line++) {
        if (debuglines[line]) {
            botimport.DebugLineDelete(debuglines[line]);
            debuglines[line] = 0;
            debuglinevisible[line] = 0;
        }
    }
}

// The id is not kept, so AAS_HideDebugLines cannot remove this line.
void AAS_AddFixedLine(const vector3_t start, const vector3_t end, int color)
{
    int id = botimport.DebugLineCreate();
    botimport.DebugLineShow(id, start, end, color);
}

int AAS_AddDebugPolygon(int color, int numPoints, const vector3_t *points)
{
    int i;
    for (i = 0; i < MAX_DEBUGPOLYGONS; i++) {
        if (!debugpolygons[i]) {
            debugpolygons[i] = botimport.DebugPolygonCreate(color, numPoints, points);
            return debugpolygons[i];
        }
    }
    return debugpolygons[MAX_DEBUGPOLYGONS - 1];
}

void AAS_DropDebugPolygons(void)
{
    for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
        if (debugpolygons[i])
            botimport.DebugPolygonDelete(debugpolygons[i]);
        debugpolygons[i] = 0;
    }
}

// Draws one line along each axis, reaching size units to both sides: size 4 at x = 10 runs from 6
// to 14. With fixed set, a second line is laid over each, which outlasts AAS_HideDebugLines.
static void AAS_CrossSegments(const vector3_t origin, float size, int color, int fixed)
{
    for (int k = 0; k < 3; k++) {
        vector3_t a, b;
        VectorCopy(origin, a);
        VectorCopy(origin, b);
        a[k] -= size;
        b[k] += size;
        AAS_ShowDebugLine(a, b, color);
        if (fixed)
            AAS_AddFixedLine(a, b, color);
    }
}

void AAS_ShowCross(const vector3_t origin, float size, int color)
{
    AAS_CrossSegments(origin, size, color, 0);
}

void AAS_AddFixedCross(const vector3_t origin, float size, int color)
{
    AAS_CrossSegments(origin, size, color, 1);
}

void AAS_ShowPlaneMark(const vector3_t point, const vector3_t normal, float dist, int type, int color)
{
    // a is the axis the plane is solved for, and b and c span the mark. The modulo puts types 3 to
    // 5 on the same axes as types 0 to 2.
    int a = type % 3, b = (type + 1) % 3, c = (type + 2) % 3;
    // A plane with no extent along its own axis has no point to solve for.
    if (normal[a] == 0)
        return;
    static const float offsets[4][2] = { { -6, -6 }, { 6, 6 }, { 6, -6 }, { -6, 6 } };
    vector3_t p[4];
    for (int i = 0; i < 4; i++) {
        VectorCopy(point, p[i]);
        p[i][b] += offsets[i][0];
        p[i][c] += offsets[i][1];
        // Solves the plane equation for coordinate a, so each corner lies on the plane even when
        // point does not. With normal (0, 0, 1), dist 64, type 2 and point (10, 20, 0), the first
        // corner is (4, 14, 64).
        p[i][a] = (dist - normal[b] * p[i][b] - normal[c] * p[i][c]) / normal[a];
    }
    AAS_ShowDebugLine(p[0], p[1], color);
    AAS_ShowDebugLine(p[2], p[3], color);
}

void AAS_ShowBox(const vector3_t origin, const vector3_t mins, const vector3_t maxs)
{
    vector3_t bottom[4], top[4];
    // The corners go round the rectangle, so corner i and corner (i + 1) % 4 share an edge, and
    // corner 3 closes the ring to 0.
    const float xy[4][2] = {
        { mins[0], mins[1] }, { maxs[0], mins[1] }, { maxs[0], maxs[1] }, { mins[0], maxs[1] }
    };
    for (int i = 0; i < 4; i++) {
        VectorSet(bottom[i], origin[0] + xy[i][0], origin[1] + xy[i][1], origin[2] + mins[2]);
        VectorSet(top[i], origin[0] + xy[i][0], origin[1] + xy[i][1], origin[2] + maxs[2]);
    }
    for (int i = 0; i < 4; i++) {
        AAS_ShowDebugLine(bottom[i], bottom[(i + 1) % 4], 1);
        AAS_ShowDebugLine(top[i], top[(i + 1) % 4], 1);
        AAS_ShowDebugLine(bottom[i], top[i], 1);
    }
}

void AAS_ShowArrow(const vector3_t start, const vector3_t end, int lineColor, int headColor)
{
    vector3_t d, side, up = { 0, 0, 1 }, back, barb;
    VectorSubtract(end, start, d);
    VectorNormalize(d);
    // Within about 8 degrees of vertical the cross product shrinks towards zero and would leave
    // the head almost no width, so the x axis stands in.
    if (fabsf(DotProduct(d, up)) > 0.99f)
        VectorSet(side, 1, 0, 0);
    else
        CrossProduct(d, up, side);
    AAS_ShowDebugLine(start, end, lineColor);
    // The head's base lies 6 units back from end. side is not normalised, so the barbs spread 6
    // units on a level line and less on a sloping one.
    VectorAddScaled(end, -6, d, back);
    VectorAddScaled(back, 6, side, barb);
    AAS_ShowDebugLine(barb, end, headColor);
    VectorAddScaled(back, -6, side, barb);
    AAS_ShowDebugLine(barb, end, headColor);
}

void AAS_ShowFaceEdges(int faceNum)
{
    aasWorld_t *w = aasworld;
    if (faceNum < 0 || faceNum >= w->numFaces) {
        botimport.Print(BOTPRINT_ERROR, "facenum %d out of range\n", faceNum);
        return;
    }
    const aasFace_t *face = &w->faces[faceNum];
    static const int colors[4] = { 1, 2, 3, 4 };
    for (int i = 0; i < face->numEdges; i++) {
        int e = abs(w->edgeIndex[face->firstEdge + i]);
        if (e >= w->numEdges) {
            botimport.Print(BOTPRINT_ERROR, "edgenum %d out of range\n", e);
            continue;
        }
        const aasEdge_t *edge = &w->edges[e];
        AAS_ShowDebugLine(w->vertexes[edge->v[0]], w->vertexes[edge->v[1]], colors[i % 4]);
    }
    if (face->numEdges > 0) {
        int e = abs(w->edgeIndex[face->firstEdge]);
        // The loop above only skips a bad edge, so the first one is checked again before its
        // vertex anchors the 20-unit normal.
        if (e < w->numEdges) {
            const float *start = w->vertexes[w->edges[e].v[0]];
            vector3_t end;
            VectorAddScaled(start, 20, w->planes[face->planeNum].normal, end);
            AAS_ShowDebugLine(start, end, 1);
        }
    }
}

void AAS_ShowFaceFill(int faceNum, int color, int reverse)
{
    aasWorld_t *w = aasworld;
    if (faceNum < 0 || faceNum >= w->numFaces) {
        botimport.Print(BOTPRINT_ERROR, "facenum %d out of range\n", faceNum);
        return;
    }
    const aasFace_t *face = &w->faces[faceNum];
    vector3_t points[MAX_DEBUGPOLYGON_POINTS];
    int count = 0;
    for (int i = 0; i < face->numEdges && count < MAX_DEBUGPOLYGON_POINTS; i++) {
        int signedEdge = w->edgeIndex[face->firstEdge + (reverse ? face->numEdges - 1 - i : i)];
        int e = abs(signedEdge);
        if (e >= w->numEdges) {
            botimport.Print(BOTPRINT_ERROR, "edgenum %d out of range\n", e);
            continue;
        }
        // Each edge gives the vertex where the face's walk enters it: v[0], or v[1] for a negative
        // index. Edges 5, -7, 9 give v[0] of 5, v[1] of 7 and v[0] of 9; reverse gives the same
        // corners in the opposite order. An edge out of range leaves its corner out.
        VectorCopy(w->vertexes[w->edges[e].v[signedEdge < 0]], points[count++]);
    }
    AAS_AddDebugPolygon(color, count, points);
}

// The faces of an area that are drawn: all, or ladder and ground faces.
static int AAS_DrawnFace(const aasFace_t *face, int groundOnly)
{
    return !groundOnly || (face->faceFlags & (FACE_LADDER | FACE_GROUND));
}

void AAS_ShowAreaEdges(int areaNum, int groundOnly)
{
    aasWorld_t *w = aasworld;
    if (areaNum < 0 || areaNum >= w->numAreas) {
        botimport.Print(BOTPRINT_ERROR, "area %d out of range [0, %d]\n", areaNum, w->numAreas);
        return;
    }
    static int edges[MAX_DEBUGLINES];
    int numEdges = 0;
    const aasArea_t *area = &w->areas[areaNum];
    for (int i = 0; i < area->numFaces; i++) {
        const aasFace_t *face = &w->faces[abs(w->faceIndex[area->firstFace + i])];
        if (!AAS_DrawnFace(face, groundOnly))
            continue;
        for (int j = 0; j < face->numEdges && numEdges < MAX_DEBUGLINES; j++) {
            int e = abs(w->edgeIndex[face->firstEdge + j]);
            int k;
            // Neighbouring faces share edges, so an edge already listed is not added again: a
            // cube's 6 faces name 24 edges, but 12 are drawn.
            for (k = 0; k < numEdges && edges[k] != e; k++) {
            }
            if (k == numEdges)
                edges[numEdges++] = e;
        }
    }
    static const int colors[4] = { 1, 3, 2, 4 };
    for (int i = 0; i < numEdges; i++) {
        int line;
        // Looks for the slot AAS_ShowDebugLine would take, and ends the drawing when none is left.
        for (line = 0; line < MAX_DEBUGLINES && debuglines[line] && debuglinevisible[line]; line++) {
        }
        if (line >= MAX_DEBUGLINES)
            return;
        const aasEdge_t *edge = &w->edges[edges[i]];
        AAS_ShowDebugLine(w->vertexes[edge->v[0]], w->vertexes[edge->v[1]], colors[i % 4]);
    }
}

void AAS_ShowAreaFill(int areaNum, int color, int groundOnly)
{
    aasWorld_t *w = aasworld;
    if (areaNum < 0 || areaNum >= w->numAreas)
        return;
    const aasArea_t *area = &w->areas[areaNum];
    for (int i = 0; i < area->numFaces; i++) {
        int faceNum = abs(w->faceIndex[area->firstFace + i]);
        const aasFace_t *face = &w->faces[faceNum];
        // A face between two areas is stored once, with one winding. Reversing it when areaNum is
        // not its front area makes an area's polygons wind alike as seen from that area.
        if (AAS_DrawnFace(face, groundOnly))
            AAS_ShowFaceFill(faceNum, color, face->frontArea != areaNum);
    }
}
