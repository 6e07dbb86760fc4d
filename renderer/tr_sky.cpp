// The sky: a sky batch's triangles are projected onto a cube around the
// viewer; the covered parts of the cube's sides are drawn with the
// shader's outer box images at the far end of the depth range, a curved
// cloud layer over them with the shader's own stages, and the inner box
// blended on top. The sun is drawn afterwards, only where sky was drawn.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_sky.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_deform.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_wave.h"
#include "renderer/tr_world.h"

// The sky is drawn around the viewer as the six sides of a cube. RB_StageIteratorSky first has the
// batch's triangles cut along the planes between the sides, which leaves per-side s and t bounds;
// the box and cloud passes snap those bounds to quarters and draw only the covered cells. The
// bounds, the grid arrays and the clamp limits are file-wide state reused from pass to pass, so
// the order of the passes matters. R_InitCloudTexCoords must have filled the cloud table before
// clouds are drawn, and RB_DrawSunQuads draws only once skyDrawn is set.
#define MAX_CLIP_VERTS        64
#define SKY_ON_EPSILON        0.1f
#define SKY_SUBDIVISIONS      8
#define HALF_SKY_SUBDIVISIONS (SKY_SUBDIVISIONS / 2)
#define SKY_GRID              (SKY_SUBDIVISIONS + 1)
#define CLOUD_RADIUS          4096.0f

// Planes through the viewer, such as x + y = 0, on which two neighbouring cube sides meet. Cutting
// by all six leaves each piece within one side, up to the epsilon.
static const float skyClip[6][3] = { { 1, 1, 0 }, { 1, -1, 0 }, { 0, -1, 1 },
                                     { 0, 1, 1 }, { 1, 0, 1 },  { -1, 0, 1 } };
// Per side: the components giving s, t and the depth (1 x, 2 y, 3 z; negative negated).
static const int vecToSide[6][3] = { { -2, 3, 1 },  { 2, 3, -1 },  { 1, 3, 2 },
                                     { -1, 3, -2 }, { -2, -1, 3 }, { -2, 1, -3 } };
// Per side: where x, y and z come from in (s x size, t x size, size).
static const int sideToVec[6][3] = { { 3, -1, 2 },  { -3, 1, 2 },  { 1, 3, 2 },
                                     { -1, -3, 2 }, { -2, -1, 3 }, { 2, -1, -3 } };
// The box image of each side ("rt", "bk", "lf", "ft", "up", "dn" order).
static const int sideImage[6] = { 0, 2, 1, 3, 4, 5 };

static float sideMins[2][6], sideMaxs[2][6];
static float clampLow = 0, clampHigh = 1;
static float gridPoints[SKY_GRID][SKY_GRID][3];
static float gridTexCoords[SKY_GRID][SKY_GRID][2];
static float cloudTexCoords[6][SKY_GRID][SKY_GRID][2];

// Numbers start at 1 so that each can carry a sign: 3 gives v[2] and -2 gives -v[1].
static inline float Component(const float *v, int k)
{
    return k < 0 ? -v[-k - 1] : v[k - 1];
}

// The polygon has been cut by all planes, so the direction of its summed corners tells the side; a
// tie for the largest falls to z. Corners are then projected by dividing by the depth: on side 0,
// (10, 5, -2) gives s = -5 / 10 = -0.5 and t = -2 / 10 = -0.2.
static void AddSkyPolygon(int count, const float (*points)[3])
{
    float v[3] = { 0, 0, 0 };
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < 3; k++)
            v[k] += points[i][k];
    }
    float av[3] = { fabsf(v[0]), fabsf(v[1]), fabsf(v[2]) };
    int side;
    if (av[0] > av[1] && av[0] > av[2]) {
        side = v[0] < 0 ? 1 : 0;
    } else if (av[1] > av[2] && av[1] > av[0]) {
        side = v[1] < 0 ? 3 : 2;
    } else {
        side = v[2] < 0 ? 5 : 4;
    }
    for (int i = 0; i < count; i++) {
        float depth = Component(points[i], vecToSide[side][2]);
        // A corner at or behind the viewer's plane would divide by nearly zero or flip its signs,
        // so it does not widen the bounds.
        if (depth < 0.001f)
            continue;
        float s = Component(points[i], vecToSide[side][0]) / depth;
        float t = Component(points[i], vecToSide[side][1]) / depth;
        if (s < sideMins[0][side])
            sideMins[0][side] = s;
        if (t < sideMins[1][side])
            sideMins[1][side] = t;
        if (s > sideMaxs[0][side])
            sideMaxs[0][side] = s;
        if (t > sideMaxs[1][side])
            sideMaxs[1][side] = t;
    }
}

// points has room for count + 1 entries.
static void ClipSkyPolygon(int count, float (*points)[3], int depth)
{
    if (count > MAX_CLIP_VERTS - 2) {
        ri->Error(ERRLEVEL_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
        return;
    }
    if (depth == 6) {
        AddSkyPolygon(count, points);
        return;
    }
    const float *plane = skyClip[depth];
    float dists[MAX_CLIP_VERTS];
    int sides[MAX_CLIP_VERTS];
    int front = 0, back = 0;
    for (int i = 0; i < count; i++) {
        float d = points[i][0] * plane[0] + points[i][1] * plane[1] + points[i][2] * plane[2];
        dists[i] = d;
        if (d > SKY_ON_EPSILON) {
            front = 1;
            sides[i] = 0;
        } else if (d < -SKY_ON_EPSILON) {
            back = 1;
            sides[i] = 1;
        } else {
            sides[i] = 2;
        }
    }
    // With no corner clearly on one of the two sides nothing is cut, and the polygon goes on whole
    // to the next plane.
    if (!front || !back) {
        ClipSkyPolygon(count, points, depth + 1);
        return;
    }
    sides[count] = sides[0];
    dists[count] = dists[0];
    memcpy(points[count], points[0], sizeof(points[0]));
    float lists[2][MAX_CLIP_VERTS][3];
    int n[2] = { 0, 0 };
    for (int i = 0; i < count; i++) {
        const float *p = points[i];
        if (n[0] >= MAX_CLIP_VERTS - 2 || n[1] >= MAX_CLIP_VERTS - 2) {
            ri->Error(ERRLEVEL_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
            return;
        }
        // A corner on the plane belongs to both pieces, so no gap opens between them and the edges
        // meeting it need no cut.
        if (sides[i] == 0 || sides[i] == 2)
            memcpy(lists[0][n[0]++], p, sizeof(lists[0][0]));
        if (sides[i] == 1 || sides[i] == 2)
            memcpy(lists[1][n[1]++], p, sizeof(lists[1][0]));
        if (sides[i] == 2 || sides[i + 1] == 2 || sides[i + 1] == sides[i])
            continue;
        // The ends lie clearly on opposite sides here, so the divisor cannot be near zero.
        // Distances of 3 and -1 give f = 3 / 4, three quarters of the way to the next corner.
        float f = dists[i] / (dists[i] - dists[i + 1]);
        for (int k = 0; k < 3; k++) {
            float e = p[k] + f * (points[i + 1][k] - p[k]);
            lists[0][n[0]][k] = e;
            lists[1][n[1]][k] = e;
        }
        n[0]++;
        n[1]++;
    }
    ClipSkyPolygon(n[0], lists[0], depth + 1);
    ClipSkyPolygon(n[1], lists[1], depth + 1);
}

// The bounds start inside out, so a side that no triangle reaches stays empty and SnapSide answers
// 0 for it. Corners are made relative to the viewer because the clip planes pass through the
// origin.
void RB_ClipSkyBatch(void)
{
    for (int i = 0; i < 6; i++) {
        sideMins[0][i] = sideMins[1][i] = 9999;
        sideMaxs[0][i] = sideMaxs[1][i] = -9999;
    }
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        float points[MAX_CLIP_VERTS][3];
        for (int j = 0; j < 3; j++) {
            uint32_t index = tess.indexes[i + j];
            if (index >= SHADER_MAX_VERTEXES)
                index = 0;
            for (int k = 0; k < 3; k++)
                points[j][k] = tess.xyz[index][k] - backEnd.viewOrigin[k];
        }
        ClipSkyPolygon(3, points, 0);
    }
}

void R_SkySideBounds(int side, float mins[2], float maxs[2])
{
    for (int k = 0; k < 2; k++) {
        mins[k] = sideMins[k][side];
        maxs[k] = sideMaxs[k][side];
    }
}

void R_SetSkySideBounds(int side, const float mins[2], const float maxs[2])
{
    for (int k = 0; k < 2; k++) {
        sideMins[k][side] = mins[k];
        sideMaxs[k][side] = maxs[k];
    }
}

// A point of a side's square (s, t in -1..1) at the box's size.
static void SkyVertexAt(float s, float t, int side, float size, float *st, float *xyz)
{
    float b[3] = { s * size, t * size, size };
    for (int j = 0; j < 3; j++)
        xyz[j] = Component(b, sideToVec[side][j]);
    if (st) {
        float u = (s + 1) * 0.5f, w = (t + 1) * 0.5f;
        u = u < clampLow ? clampLow : u > clampHigh ? clampHigh : u;
        w = w < clampLow ? clampLow : w > clampHigh ? clampHigh : w;
        // The second coordinate runs against t: s = -0.5 and t = 0.5 give u = 0.25 and w = 0.75,
        // stored as 0.25 and 0.25.
        st[0] = u;
        st[1] = 1.0f - w;
    }
}

// Without sky fog, the factor of 4/7 keeps the cube's corners, at size times the square root of 3,
// short of the far distance: 1000 gives a size of about 571 and corners at about 990.
static float BoxSize(float farDistance)
{
    // A sky fog in use sets the size even when its end is 0 or less: the
    // floor below then keeps the box beyond the near plane.
    float size = backEnd.skyFogInUse ? backEnd.skyFogEnd : farDistance * 0.5714285714285714f;
    float least = 2 * r_znear->floatValue;
    return size < least ? least : size;
}

void R_SkyVertex(float s, float t, int side, float *st, float *xyz)
{
    SkyVertexAt(s, t, side, BoxSize(backEnd.zFar), st, xyz);
}

// Each grid direction is followed to a sphere of radius r + height whose centre lies r below the
// viewer, and the hit point seen from that centre gives the two coordinates. The layer thus bends
// down towards the horizon.
void R_InitCloudTexCoords(float height)
{
    // The coordinates depend only on each grid point's direction, so any
    // box size serves; the back end's far distance is left alone.
    const float size = 1024 * 0.5714285714285714f;
    const float r = CLOUD_RADIUS;
    for (int side = 0; side < 6; side++) {
        for (int t = 0; t < SKY_GRID; t++) {
            for (int s = 0; s < SKY_GRID; s++) {
                float v[3];
                SkyVertexAt((s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                            (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, side, size, NULL, v);
                float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                // Part of solving the quadratic for p, the multiple of v at which the sphere is
                // hit. With a height above 0 the larger solution, taken below, is the hit in front
                // of the viewer.
                float root = sqrtf(2 * r * height * len2 + height * height * (v[0] * v[0] + v[1] * v[1]) +
                                   (height * height + r * r) * v[2] * v[2]);
                float p = (2 * root - 2 * r * v[2]) / (2 * len2);
                float w[3] = { p * v[0], p * v[1], p * v[2] + r };
                VectorNormalize(w);
                // The coordinates are angles in radians. Straight up, p * v[2] equals height, w
                // becomes (0, 0, 1) and both angles are pi / 2, about 1.571.
                cloudTexCoords[side][t][s][0] = Com_ClampedAcos(w[0]);
                cloudTexCoords[side][t][s][1] = Com_ClampedAcos(w[1]);
            }
        }
    }
}

const float *R_CloudTexCoord(int side, int t, int s)
{
    return cloudTexCoords[side][t][s];
}

// Snaps a side's bounds outwards to quarters; 0 when nothing of it is covered.
static int SnapSide(int side)
{
    // Rounding outwards never loses a covered part: bounds of -0.3 to 0.6 become -0.5 to 0.75.
    // Quarters are exact in a float, so a later pass snapping again changes nothing.
    for (int k = 0; k < 2; k++) {
        sideMins[k][side] = floorf(sideMins[k][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
        sideMaxs[k][side] = ceilf(sideMaxs[k][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
    }
    return sideMins[0][side] < sideMaxs[0][side] && sideMins[1][side] < sideMaxs[1][side];
}

// Corners within the clip epsilon can project a little past 1; 1.02 snaps to 1.25 and index 5,
// which is brought back to 4 to stay on the grid.
static int ClampIndex(int i)
{
    return i < -HALF_SKY_SUBDIVISIONS  ? -HALF_SKY_SUBDIVISIONS
           : i > HALF_SKY_SUBDIVISIONS ? HALF_SKY_SUBDIVISIONS
                                       : i;
}

// Grid index bounds of a snapped side; rounded selects nearest over truncation.
static void SideIndexBounds(int side, int rounded, int mins[2], int maxs[2])
{
    // The callers snap the side first, so the products are whole numbers. Adding
    // HALF_SKY_SUBDIVISIONS later turns -4..4 into grid rows and columns 0..8.
    for (int k = 0; k < 2; k++) {
        float lo = sideMins[k][side] * HALF_SKY_SUBDIVISIONS, hi = sideMaxs[k][side] * HALF_SKY_SUBDIVISIONS;
        mins[k] = ClampIndex(rounded ? R_RoundToInt(lo) : R_TruncToInt(lo));
        maxs[k] = ClampIndex(rounded ? R_RoundToInt(hi) : R_TruncToInt(hi));
    }
}

// Fills only the points within the bounds, both ends included. DrawGridStrips has to be given the
// same bounds, since the rest of the grid may hold points of other sides.
static void FillBoxGrid(int side, const int mins[2], const int maxs[2])
{
    for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
        for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
            R_SkyVertex((s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                        (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, side, gridTexCoords[t][s],
                        gridPoints[t][s]);
        }
    }
}

static void DrawGridStrips(const int mins[2], const int maxs[2])
{
    for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t < maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
        yglBegin(GL_TRIANGLE_STRIP);
        for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
            yglTexCoord2fv(gridTexCoords[t][s]);
            yglVertex3fv(gridPoints[t][s]);
            yglTexCoord2fv(gridTexCoords[t + 1][s]);
            yglVertex3fv(gridPoints[t + 1][s]);
        }
        yglEnd();
    }
}

void RB_DrawSkyBoxSide(textureImage_t *image, const int mins[2], const int maxs[2])
{
    GL_Bind(image);
    DrawGridStrips(mins, maxs);
}

static void DrawOuterBox(const shaderDef_t *shader)
{
    memset(gridTexCoords, 0, sizeof(gridTexCoords));
    clampLow = 0;
    clampHigh = 1;
    for (int side = 0; side < 6; side++) {
        if (!SnapSide(side))
            continue;
        int mins[2], maxs[2];
        SideIndexBounds(side, 0, mins, maxs);
        FillBoxGrid(side, mins, maxs);
        RB_DrawSkyBoxSide(shader->sky.outerbox[sideImage[side]], mins, maxs);
    }
}

// The clamp limits are not set here: in RB_StageIteratorSky this pass follows R_BuildCloudLayer
// and uses the inset ones left by it.
void RB_DrawInnerSkyBox(const shaderDef_t *shader)
{
    memset(gridTexCoords, 0, sizeof(gridTexCoords));
    for (int side = 0; side < 6; side++) {
        if (!SnapSide(side))
            continue;
        int mins[2], maxs[2];
        SideIndexBounds(side, 0, mins, maxs);
        FillBoxGrid(side, mins, maxs);
        GL_Bind(shader->sky.innerbox[sideImage[side]]);
        yglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        yglEnable(GL_BLEND);
        GL_TexEnv(GL_MODULATE);
        DrawGridStrips(mins, maxs);
        yglDisable(GL_BLEND);
    }
}

void FillCloudySkySide(const int mins[2], const int maxs[2], int addIndexes)
{
    int first = tess.numVertexes;
    int width = maxs[0] - mins[0] + 1;
    for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
        for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
            if (tess.numVertexes >= SHADER_MAX_VERTEXES - 1) {
                ri->Error(ERRLEVEL_DROP, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()\n");
                return;
            }
            int n = tess.numVertexes++;
            // The cloud layer goes through the generic stage iterator, without the translation
            // that PushBoxState gives the boxes, so the view origin is added to each point.
            for (int k = 0; k < 3; k++)
                tess.xyz[n][k] = backEnd.viewOrigin[k] + gridPoints[t][s][k];
            tess.texCoords[n][0][0] = gridTexCoords[t][s][0];
            tess.texCoords[n][0][1] = gridTexCoords[t][s][1];
        }
    }
    if (!addIndexes)
        return;
    int height = maxs[1] - mins[1] + 1;
    for (int t = 0; t < height - 1; t++) {
        for (int s = 0; s < width - 1; s++) {
            if (tess.numIndexes + 6 >= SHADER_MAX_INDEXES) {
                ri->Error(ERRLEVEL_DROP, "SHADER_MAX_INDEXES hit in FillCloudySkySide()\n");
                return;
            }
            // Vertices lie row by row. With width 3 and first 0, the first cell becomes the
            // triangles 0, 3, 1 and 3, 4, 1.
            uint32_t v = (uint32_t)(first + s + t * width), w = (uint32_t)width;
            uint32_t *out = tess.indexes + tess.numIndexes;
            out[0] = v;
            out[1] = v + w;
            out[2] = v + 1;
            out[3] = v + w;
            out[4] = v + w + 1;
            out[5] = v + 1;
            tess.numIndexes += 6;
        }
    }
}

void R_FillCloudStage(const shaderDef_t *shader, int stage)
{
    // One copy of the layer serves every stage (the stage iterator draws
    // all of them over the same vertices), so only the first appends it.
    if (stage != 0)
        return;
    // Side 5, facing straight down, gets no clouds. The other five, fully covered, come to 5 * 81
    // = 405 vertices.
    for (int side = 0; side < 5; side++) {
        if (!SnapSide(side))
            continue;
        int mins[2], maxs[2];
        SideIndexBounds(side, 1, mins, maxs);
        for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
            for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
                R_SkyVertex((s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                            (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, side, NULL,
                            gridPoints[t][s]);
                gridTexCoords[t][s][0] = cloudTexCoords[side][t][s][0];
                gridTexCoords[t][s][1] = cloudTexCoords[side][t][s][1];
            }
        }
        FillCloudySkySide(mins, maxs, 1);
    }
}

// Empties the batch of the sky's own triangles, so RB_ClipSkyBatch must have read them before.
// With a cloud height of 0 or no first stage the batch stays empty.
void R_BuildCloudLayer(void)
{
    const shaderDef_t *shader = tess.shader;
    clampLow = 1.0f / 256;
    clampHigh = 255.0f / 256;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    if (shader->sky.cloudHeight != 0 && tess.stages[0])
        R_FillCloudStage(shader, 0);
}

static void PushBoxState(void)
{
    float l = tr.identityLight;
    yglColor3f(l, l, l);
    yglPushMatrix();
    GL_State(0);
    yglTranslatef(backEnd.viewOrigin[0], backEnd.viewOrigin[1], backEnd.viewOrigin[2]);
}

// The early returns leave skyDrawn as it was, so a sky skipped here does not bring out the sun by
// itself.
void RB_StageIteratorSky(void)
{
    if (r_fastsky->intValue)
        return;
    if (trw.skyPortalActive && !(backEnd.sceneFlags & SCENEF_SKYPORTAL))
        return;
    // Linear fog hides the sky altogether.
    if (backEnd.viewFogInUse && !backEnd.viewFogExponential)
        return;
    if (!backEnd.viewFogInUse && backEnd.globalFogInEffect && !backEnd.currentFogExponential)
        return;

    const shaderDef_t *shader = tess.shader;
    backEnd.sceneFlags |= SCENEF_DRAWING_SKY;
    RB_ClipSkyBatch();
    // Equal ends give the whole sky one depth: 1 behind the world, or 0 in front of it with
    // r_showsky.
    float depth = r_showsky->intValue ? 0.0f : 1.0f;
    yglDepthRange(depth, depth);

    if (shader->sky.outerbox[0] && shader->sky.outerbox[0] != tr.defaultImage) {
        PushBoxState();
        DrawOuterBox(shader);
        yglPopMatrix();
    }

    R_BuildCloudLayer();
    RB_StageIteratorGeneric();

    if (shader->sky.innerbox[0] && shader->sky.innerbox[0] != tr.defaultImage) {
        PushBoxState();
        RB_DrawInnerSkyBox(shader);
        yglPopMatrix();
    }

    // The full range has to come back before anything else is drawn, or it would land at the sky's
    // depth.
    yglDepthRange(0, 1);
    backEnd.skyDrawn = 1;
    backEnd.sceneFlags &= ~SCENEF_DRAWING_SKY;
}

// ---------------------------------------------------------------- sun

static void DrawSunBatch(shaderDef_t *shader, const float origin[3], const float a[3], const float b[3])
{
    static const uint8_t white[4] = { 255, 255, 255, 255 };
    // Each quad is a batch of its own, ended here while the caller's depth range is still in
    // force.
    RB_StartSurfaceBatch(shader, tess.fogNum);
    RB_AddUnitQuad(origin, a, b, white);
    RB_EndSurface();
}

void RB_DrawSunQuads(void)
{
    if (!trw.sunShader || !backEnd.skyDrawn || !r_drawSun->intValue)
        return;
    yglLoadMatrixf(backEnd.worldMatrix);
    yglTranslatef(backEnd.viewOrigin[0], backEnd.viewOrigin[1], backEnd.viewOrigin[2]);

    // With zFar at 7000 the quad sits 4000 away and its axes are scaled by 800.
    float dist = backEnd.zFar * 0.5714285714285714f;
    float size = dist * 0.2f;
    float origin[3], a[3], b[3];
    for (int k = 0; k < 3; k++)
        origin[k] = trw.sunDirection[k] * dist;
    MakePerpendicularVector(a, trw.sunDirection);
    CrossProduct(trw.sunDirection, a, b);
    for (int k = 0; k < 3; k++) {
        a[k] *= size;
        b[k] *= size;
    }
    yglDepthRange(1, 1);
    DrawSunBatch(trw.sunShader, origin, a, b);

    if (r_drawSun->intValue > 1 && tr.sunShader) {
        float k[3];
        for (int i = 0; i < 3; i++) {
            // The second quad is nearer and smaller: with dist at 4000 it starts at 2800 with axes
            // scaled to 400.
            origin[i] = trw.sunDirection[i] * dist * 0.7f;
            a[i] *= 0.5f;
            b[i] *= 0.5f;
            k[i] = backEnd.viewAxis[0][i] + trw.sunDirection[i];
        }
        VectorNormalize(k);
        // The shift of 500 runs halfway between the first view axis and the sun's direction, so
        // the quad moves relative to the sun as the view turns.
        for (int i = 0; i < 3; i++)
            origin[i] += k[i] * 500;
        DrawSunBatch(tr.sunShader, origin, a, b);
    }
    yglDepthRange(0, 1);
}
