// Surface tessellation: every draw surface begins with its kind, and the
// kind's routine appends its vertexes and triangles to the batch, ending
// the batch first when it would overflow. Also the back end's side of the
// draw-surfaces command: batches by shader, fog and entity.
#include <math.h>
#include <string.h>
#include <emmintrin.h>
#include "core/mathlib.h"
#include "include/kest_assert.h"
#include "include/kest_rows.h"
#include "renderer/tr_surface.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_deform.h"
#include "renderer/tr_flares.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_light.h"
#include "renderer/tr_local.h"
#include "renderer/tr_mesh.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_shadows.h"
#include "renderer/tr_sky.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_view.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"

// The back end's view and current entity orientation while surfaces draw.
static viewParms_t rb_view;
static orientation_t rb_orient;
static const trRefEntity_t *rb_entity;

static void SetVertexColor(int v, const uint8_t c[4])
{
    memcpy(tess.vertexColors[v], c, 4);
}

// RB_CheckOverflow, its test in line: the batch is ended only when the
// surface would not fit.
static inline void CheckOverflow(int vertexes, int indexes)
{
    if (tess.numVertexes + vertexes >= SHADER_MAX_VERTEXES || tess.numIndexes + indexes >= SHADER_MAX_INDEXES)
        RB_CheckOverflow(vertexes, indexes);
}

static void TessBad(int32_t *)
{
    ri->Printf(PRINT_ALL, "Bad surface tesselated.\n");
}
static void TessSkip(int32_t *) {}

// The vertex arrays from vertex v on, as locals: writes through them are
// known not to move the batch's counters, so loops keep them in registers.
typedef struct {
    float (*xyz)[4];
    float (*normal)[4];
    float (*texCoords)[2][2];
    uint8_t (*colors)[4];
    int32_t *dlightBits;
} tessVertexes_t;

static inline tessVertexes_t TessVertexesFrom(int v)
{
    return tessVertexes_t{ tess.xyz + v, tess.normal + v, tess.texCoords + v, tess.vertexColors + v,
                           tess.vertexDlightBits + v };
}

// The batch's indexes from its last on: base plus each of count indexes.
static inline void AppendIndexes(const int32_t *indexes, int count, int base)
{
    uint32_t *out = tess.indexes + tess.numIndexes;
    const __m128i base4 = _mm_set1_epi32(base);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128((__m128i *)(out + i),
                         _mm_add_epi32(base4, _mm_loadu_si128((const __m128i *)(indexes + i))));
    for (; i < count; i++)
        out[i] = (uint32_t)(base + indexes[i]);
    tess.numIndexes += count;
}

// Three floats of a position or normal into the batch's 16-byte-aligned
// out, whose fourth lane keeps what it holds; in is readable for 16 bytes.
// One store rather than two: the copy loops are bound by their stores.
// Shuffles only, so every bit goes across as it is.
static inline void CopyVec3(const float *in, float *out)
{
    __m128 from = _mm_loadu_ps(in), kept = _mm_load_ps(out);
    // { in[2], out[2], in[3], out[3] }, then { in[0], in[1], in[2], out[3] }.
    __m128 high = _mm_unpackhi_ps(from, kept);
    _mm_store_ps(out, _mm_shuffle_ps(from, high, _MM_SHUFFLE(3, 0, 1, 0)));
}

template <int wantNormals>
static inline void CopyFacePoints(const tessVertexes_t &out, const surfaceFace_t *face, int numPoints,
                                  int dlightBits)
{
    const float *normal = face->plane.normal;
    for (int i = 0; i < numPoints; i++) {
        const facePoint_t *p = &face->points[i];
        CopyVec3(p->xyz, out.xyz[i]);
        if (wantNormals)
            CopyVec3(normal, out.normal[i]);
        // st, then lightmap: both pairs in one move.
        _mm_storeu_si128((__m128i *)out.texCoords[i], _mm_loadu_si128((const __m128i *)p->st));
        memcpy(out.colors[i], p->color, 4);
        out.dlightBits[i] = dlightBits;
    }
}

static void TessFace(int32_t *data)
{
    surfaceFace_t *face = (surfaceFace_t *)data;
    CheckOverflow(face->numPoints, face->numIndexes);
    int dlightBits = face->dlightBits[backEnd.smpFrame];
    tess.dlightBits |= dlightBits;
    int base = tess.numVertexes;
    AppendIndexes((const int32_t *)((uint8_t *)face + face->ofsIndexes), face->numIndexes, base);
    int numPoints = face->numPoints;
    tessVertexes_t out = TessVertexesFrom(base);
    if (tess.shader->wantNormals)
        CopyFacePoints<1>(out, face, numPoints, dlightBits);
    else
        CopyFacePoints<0>(out, face, numPoints, dlightBits);
    tess.numVertexes = base + numPoints;
}

// The batch's arrays lie at fixed distances in it: one index (four times
// the vertex's) walks them all, so that copy loops need few registers.
// The array at offset in the batch, of size bytes a vertex, at vertex v4 / 4.
static inline char *TessAt(size_t offset, int v4, int size)
{
    return (char *)&tess + offset + v4 * (size / 4);
}
#define TESS_AT(field, v4, size) TessAt(offsetof(tessBatch_t, field), v4, size)
static_assert(offsetof(drawVert_t, lightmap) == offsetof(drawVert_t, st) + 8, "st, then lightmap");
static_assert(offsetof(facePoint_t, lightmap) == offsetof(facePoint_t, st) + 8, "st, then lightmap");
static_assert(offsetof(drawVert_t, normal) + 16 <= sizeof(drawVert_t), "16 bytes from a vertex's normal");
static_assert(offsetof(facePoint_t, xyz) + 16 <= sizeof(facePoint_t), "16 bytes from a point's xyz");
static_assert(offsetof(clipPlane_t, normal) + 16 <= sizeof(clipPlane_t), "16 bytes from a plane's normal");

// Four bytes through an SSE register (the integer ones are all taken in
// the copy loops): a plain move, bit for bit.
static inline void Move4(char *to, const char *from)
{
    _mm_store_ss((float *)to, _mm_load_ss((const float *)from));
}

// A drawVert_t into vertex v4 / 4 of the batch.
template <int wantNormals> static inline void CopyDrawVert(int v4, const char *dv)
{
    // The 16 bytes from xyz and from normal lie inside the vertex.
    CopyVec3((const float *)(dv + offsetof(drawVert_t, xyz)), (float *)TESS_AT(xyz, v4, 16));
    if (wantNormals)
        CopyVec3((const float *)(dv + offsetof(drawVert_t, normal)), (float *)TESS_AT(normal, v4, 16));
    // st, then lightmap: both pairs in one move.
    _mm_storeu_si128((__m128i *)TESS_AT(texCoords, v4, 16),
                     _mm_loadu_si128((const __m128i *)(dv + offsetof(drawVert_t, st))));
    Move4(TESS_AT(vertexColors, v4, 4), dv + offsetof(drawVert_t, color));
}

// count vertexes into the batch from vertex first on, the nth from the
// byte offset offsets[n] from verts, or the nth after verts with no
// offsets; the positions and normals' fourth lanes keep what they hold.
template <int wantNormals>
static inline void CopyDrawVerts(int first, const drawVert_t *verts, const int *offsets, int count)
{
    const char *from = (const char *)verts;
    int end = 4 * (first + count);
    if (offsets) {
        // offsets[n] is at offsetAt + 4 * (first + n).
        const char *offsetAt = (const char *)offsets - 4 * first;
#pragma GCC unroll 2
        for (int v4 = 4 * first; v4 < end; v4 += 4)
            CopyDrawVert<wantNormals>(v4, from + *(const int *)(offsetAt + v4));
    } else {
#pragma GCC unroll 2
        for (int v4 = 4 * first; v4 < end; v4 += 4, from += sizeof(drawVert_t))
            CopyDrawVert<wantNormals>(v4, from);
    }
}

// The dynamic-light bits of count vertexes from vertex first on.
static inline void FillDlightBits(int first, int count, int dlightBits)
{
    int32_t *bits = tess.vertexDlightBits + first;
    int n = 0;
    const __m128i four = _mm_set1_epi32(dlightBits);
    for (; n + 4 <= count; n += 4)
        _mm_storeu_si128((__m128i *)(bits + n), four);
    for (; n < count; n++)
        bits[n] = dlightBits;
}

// rows of a grid into the batch from vertex first on, row i from
// vertices + rowStarts[i] * width and its count columns as CopyDrawVerts
// takes them (every column when offsets is NULL).
template <int wantNormals>
static void CopyGridRows(int first, const drawVert_t *vertices, int width, const int *rowStarts, int rows,
                         const int *offsets, int count)
{
    for (int i = 0; i < rows;) {
        // Whole rows that follow each other in the grid are one run.
        int run = 1;
        while (!offsets && i + run < rows && rowStarts[i + run] == rowStarts[i] + run)
            run++;
        CopyDrawVerts<wantNormals>(first + i * count, vertices + rowStarts[i] * width, offsets, run * count);
        i += run;
    }
}

static void TessTriangles(int32_t *data)
{
    surfaceTriangles_t *tri = (surfaceTriangles_t *)data;
    int dlightBits = tri->dlightBits[backEnd.smpFrame];
    tess.dlightBits |= dlightBits;
    CheckOverflow(tri->numVerts, tri->numIndexes);
    int base = tess.numVertexes;
    AppendIndexes(tri->indexes, tri->numIndexes, base);
    int numVerts = tri->numVerts;
    if (tess.shader->wantNormals)
        CopyDrawVerts<1>(base, tri->verts, NULL, numVerts);
    else
        CopyDrawVerts<0>(base, tri->verts, NULL, numVerts);
    FillDlightBits(base, numVerts, dlightBits);
    tess.numVertexes = base + numVerts;
}

static void TessPolygon(int32_t *data)
{
    srfPoly_t *p = (srfPoly_t *)data;
    RB_CheckOverflow(p->numVerts, 3 * (p->numVerts - 2));
    int base = tess.numVertexes;
    for (int i = 0; i < p->numVerts; i++) {
        VectorCopy(p->verts[i].xyz, tess.xyz[base + i]);
        tess.texCoords[base + i][0][0] = p->verts[i].st[0];
        tess.texCoords[base + i][0][1] = p->verts[i].st[1];
        SetVertexColor(base + i, p->verts[i].color);
    }
    for (int i = 0; i < p->numVerts - 2; i++) {
        tess.indexes[tess.numIndexes++] = base;
        tess.indexes[tess.numIndexes++] = base + i + 1;
        tess.indexes[tess.numIndexes++] = base + i + 2;
    }
    tess.numVertexes += p->numVerts;
}

// The triangles of rows of width vertexes from vertex base on, two a
// quad: (v, v + width, v + 1) and (v + 1, v + width, v + width + 1).
static uint32_t *GridIndexes(uint32_t *idx, int base, int rows, int width)
{
    const uint32_t w = (uint32_t)width;
    // Two quads, v and v + 1, at once: v plus these twelve.
    const __m128i p0 = _mm_setr_epi32(0, width, 1, 1);
    const __m128i p1 = _mm_setr_epi32(width, width + 1, 1, width + 1);
    const __m128i p2 = _mm_setr_epi32(2, 2, width + 1, width + 2);
    const __m128i two = _mm_set1_epi32(2);
    for (int i = 0; i < rows - 1; i++) {
        uint32_t v = (uint32_t)(base + i * width);
        __m128i vv = _mm_set1_epi32((int)v);
        __m128i a0 = _mm_add_epi32(vv, p0), a1 = _mm_add_epi32(vv, p1), a2 = _mm_add_epi32(vv, p2);
        int j = 0;
        for (; j + 2 < width; j += 2, idx += 12) {
            _mm_storeu_si128((__m128i *)idx, a0);
            _mm_storeu_si128((__m128i *)(idx + 4), a1);
            _mm_storeu_si128((__m128i *)(idx + 8), a2);
            a0 = _mm_add_epi32(a0, two);
            a1 = _mm_add_epi32(a1, two);
            a2 = _mm_add_epi32(a2, two);
        }
        if (j + 1 < width) {
            uint32_t v1 = v + (uint32_t)j;
            idx[0] = v1;
            idx[1] = v1 + w;
            idx[2] = v1 + 1;
            idx[3] = v1 + 1;
            idx[4] = v1 + w;
            idx[5] = v1 + w + 1;
            idx += 6;
        }
    }
    return idx;
}

// Patches choose their columns and rows by the distance-scaled error, and
// emit rows in runs that fit the batch.
static void TessGrid(int32_t *data)
{
    patchGrid_t *g = (patchGrid_t *)data;
    int dlightBits = g->dlightBits[backEnd.smpFrame];
    tess.dlightBits |= dlightBits;
    float lodError = 0;
    if (r_lodCurveError->floatValue >= 0) {
        vector3_t centre, d;
        for (int k = 0; k < 3; k++) {
            centre[k] = g->lodCentre[0] * rb_orient.axis[0][k] + g->lodCentre[1] * rb_orient.axis[1][k] +
                        g->lodCentre[2] * rb_orient.axis[2][k] + rb_orient.origin[k];
        }
        VectorSubtract(centre, rb_view.orient.origin, d);
        float dist = fabsf(DotProduct(d, rb_view.orient.axis[0])) - g->lodRadius;
        if (dist < 1)
            dist = 1;
        lodError = r_lodCurveError->floatValue / dist;
    }
    // The kept columns as byte offsets in a row; none when every column is
    // kept (the row is copied as it lies).
    int width = g->width;
    int columnOffsets[MAX_PATCH_SIZE], heightTable[MAX_PATCH_SIZE];
    int lodWidth = 1, lodHeight = 1;
    columnOffsets[0] = 0;
    for (int i = 1; i < width - 1; i++) {
        if (g->columnErrors[i] <= lodError)
            columnOffsets[lodWidth++] = i * (int)sizeof(drawVert_t);
    }
    columnOffsets[lodWidth++] = (width - 1) * (int)sizeof(drawVert_t);
    const int *offsets = lodWidth == width ? NULL : columnOffsets;
    heightTable[0] = 0;
    for (int i = 1; i < g->height - 1; i++) {
        if (g->rowErrors[i] <= lodError)
            heightTable[lodHeight++] = i;
    }
    heightTable[lodHeight++] = g->height - 1;
    int used = 0;
    while (used < lodHeight - 1) {
        int vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
        int irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
        if (vrows < 2 || irows < 1) {
            RB_EndSurface();
            RB_StartSurfaceBatch(tess.shader, tess.fogNum);
            continue;
        }
        int rows = irows;
        if (vrows < irows + 1)
            rows = vrows - 1;
        if (used + rows > lodHeight)
            rows = lodHeight - used;
        int base = tess.numVertexes;
        if (tess.shader->wantNormals)
            CopyGridRows<1>(base, g->vertices, width, heightTable + used, rows, offsets, lodWidth);
        else
            CopyGridRows<0>(base, g->vertices, width, heightTable + used, rows, offsets, lodWidth);
        FillDlightBits(base, rows * lodWidth, dlightBits);
        tess.numVertexes = base + rows * lodWidth;
        tess.numIndexes = (int)(GridIndexes(tess.indexes + tess.numIndexes, base, rows, lodWidth) - tess.indexes);
        used += rows - 1;
    }
}

static void TessFlare(int32_t *) {}

// Five-vertex quad whose corners fade to alpha 0 around an opaque centre:
// the camera quad's corners with the centre added as a fan.
void RB_AddCenteredQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4],
                        float s1, float t1, float s2, float t2)
{
    RB_CheckOverflow(5, 12);
    int n = tess.numVertexes;
    RB_AddQuadWithCoords(origin, left, up, color, s1, t1, s2, t2);
    tess.numIndexes -= 6;
    for (int i = 0; i < 4; i++)
        tess.vertexColors[n + i][3] = 0;
    VectorCopy(origin, tess.xyz[n + 4]);
    VectorScale(backEnd.viewAxis[0], -1, tess.normal[n + 4]);
    for (int pair = 0; pair < 2; pair++) {
        tess.texCoords[n + 4][pair][0] = (s1 + s2) * 0.5f;
        tess.texCoords[n + 4][pair][1] = (t1 + t2) * 0.5f;
    }
    memcpy(tess.vertexColors[n + 4], color, 4);
    static const uint32_t fan[12] = { 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4 };
    for (int i = 0; i < 12; i++)
        tess.indexes[tess.numIndexes + i] = (uint32_t)n + fan[i];
    tess.numIndexes += 12;
    tess.numVertexes++;
}

static void SetVertexRGB(int v, const uint8_t rgb[3])
{
    tess.vertexColors[v][0] = rgb[0];
    tess.vertexColors[v][1] = rgb[1];
    tess.vertexColors[v][2] = rgb[2];
}

// One rail quad from start to end, width either side of the side vector;
// its start edge is dimmer. The caller makes room in the batch.
void RB_EmitRailQuad(const float start[3], const float end[3], const float side[3], float length, float width)
{
    const refEntity_t *e = &backEnd.currentEntity->e;
    const uint8_t *rgb = e->shaderColor;
    const uint8_t dim[3] = { (uint8_t)(rgb[0] * 0.25f), (uint8_t)(rgb[1] * 0.25f),
                             (uint8_t)(rgb[2] * 0.25f) };
    float t = length / 256.0f;
    int n = tess.numVertexes;
    const float *from[4] = { start, start, end, end };
    static const float sign[4] = { 1, -1, 1, -1 };
    const float st[4][2] = { { 0, 0 }, { 0, 1 }, { t, 0 }, { t, 1 } };
    for (int i = 0; i < 4; i++) {
        VectorAddScaled(from[i], sign[i] * width, side, tess.xyz[n + i]);
        tess.texCoords[n + i][0][0] = st[i][0];
        tess.texCoords[n + i][0][1] = st[i][1];
        SetVertexRGB(n + i, i == 0 ? dim : rgb);
    }
    static const uint32_t quad[6] = { 0, 1, 2, 2, 1, 3 };
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = (uint32_t)n + quad[i];
    tess.numIndexes += 6;
    tess.numVertexes += 4;
}

// The side of a rail: across the line as the viewer sees it. Returns the
// whole length truncated; dir is left normalised from start to end.
static int RailSide(const float start[3], const float end[3], float dir[3], float side[3])
{
    float toStart[3], toEnd[3];
    VectorSubtract(end, start, dir);
    int len = (int)VectorNormalize(dir);
    VectorSubtract(start, backEnd.viewOrigin, toStart);
    VectorNormalize(toStart);
    VectorSubtract(end, backEnd.viewOrigin, toEnd);
    VectorNormalize(toEnd);
    CrossProduct(toStart, toEnd, side);
    VectorNormalize(side);
    return len;
}

static void TessBeam(const refEntity_t *e)
{
    float dir[3], perp[3], starts[6][3], ends[6][3];
    VectorSubtract(e->previousOrigin, e->origin, dir);
    if (VectorLength(dir) == 0)
        return;
    float unit[3];
    VectorCopy(dir, unit);
    VectorNormalize(unit);
    MakePerpendicularVector(perp, unit);
    VectorScale(perp, 4, perp);
    for (int i = 0; i < 6; i++) {
        RotatePointAroundAxis(starts[i], unit, perp, 60.0f * i);
        VectorAdd(starts[i], dir, ends[i]);
    }
    GL_Bind(tr.whiteImage);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    yglColor3f(1, 0, 0);
    yglBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= 6; i++) {
        yglVertex3fv(starts[i % 6]);
        yglVertex3fv(ends[i % 6]);
    }
    yglEnd();
}

static void TessRailCore(const refEntity_t *e)
{
    float dir[3], side[3];
    int len = RailSide(e->previousOrigin, e->origin, dir, side);
    RB_CheckOverflow(4, 6);
    RB_EmitRailQuad(e->previousOrigin, e->origin, side, (float)len, (float)r_railCoreWidth->intValue);
}

static void TessRailDiscs(const refEntity_t *e)
{
    float dir[3], right[3], up[3], pts[4][3];
    VectorSubtract(e->origin, e->previousOrigin, dir);
    int len = (int)VectorNormalize(dir);
    PerpendicularPair(dir, right, up);
    float segLength = r_railSegmentLength->floatValue;
    int segments = segLength > 0 ? (int)(len / segLength) : 1;
    if (segments < 1)
        segments = 1;
    VectorScale(dir, segLength, dir);
    float w = (float)r_railWidth->intValue;
    if (segments > 1)
        segments--;
    for (int i = 0; i < 4; i++) {
        float ang = (float)M_PI * (45 + 90 * i) / 180;
        float c = cosf(ang) * w * 0.25f, s = sinf(ang) * w * 0.25f;
        for (int k = 0; k < 3; k++)
            pts[i][k] = e->previousOrigin[k] + right[k] * c + up[k] * s;
        if (segments > 1)
            VectorAdd(pts[i], dir, pts[i]);
    }
    for (int seg = 0; seg < segments; seg++) {
        RB_CheckOverflow(4, 6);
        int n = tess.numVertexes;
        for (int i = 0; i < 4; i++) {
            VectorCopy(pts[i], tess.xyz[n + i]);
            tess.texCoords[n + i][0][0] = (i == 0 || i == 1) ? 1.0f : 0.0f;
            tess.texCoords[n + i][0][1] = (i == 1 || i == 2) ? 1.0f : 0.0f;
            SetVertexRGB(n + i, e->shaderColor);
            VectorAdd(pts[i], dir, pts[i]);
        }
        static const uint32_t quad[6] = { 0, 1, 3, 3, 1, 2 };
        for (int i = 0; i < 6; i++)
            tess.indexes[tess.numIndexes + i] = (uint32_t)n + quad[i];
        tess.numIndexes += 6;
        tess.numVertexes += 4;
    }
}

static void TessLightning(const refEntity_t *e)
{
    float dir[3], side[3];
    int len = RailSide(e->origin, e->previousOrigin, dir, side);
    for (int i = 0; i < 4; i++) {
        RB_CheckOverflow(4, 6);
        RB_EmitRailQuad(e->origin, e->previousOrigin, side, (float)len, 8);
        float turned[3];
        RotatePointAroundAxis(turned, dir, side, 45);
        VectorCopy(turned, side);
    }
}

// Entity space axes: red x, green y, blue z, 16 units each.
static void DrawEntityAxes(void)
{
    GL_Bind(tr.whiteImage);
    yglLineWidth(3);
    yglBegin(GL_LINES);
    static const float zero[3] = { 0, 0, 0 };
    for (int axis = 0; axis < 3; axis++) {
        float end[3] = { 0, 0, 0 };
        end[axis] = 16;
        yglColor3f(axis == 0, axis == 1, axis == 2);
        yglVertex3fv(zero);
        yglVertex3fv(end);
    }
    yglEnd();
    yglLineWidth(1);
}

// Entity kinds drawn without a model.
static void TessEntity(int32_t *)
{
    const trRefEntity_t *ent = backEnd.currentEntity;
    if (!ent)
        return;
    const refEntity_t *e = &ent->e;
    const float *viewLeft = backEnd.viewAxis[1], *viewUp = backEnd.viewAxis[2];
    switch (e->reType) {
    case RT_SPRITE: {
        float left[3], up[3], r = e->radius;
        if (e->rotation == 0) {
            VectorScale(viewLeft, r, left);
            VectorScale(viewUp, r, up);
        } else {
            float ang = (float)M_PI * e->rotation / 180;
            float s = sinf(ang), c = cosf(ang);
            for (int k = 0; k < 3; k++) {
                left[k] = viewLeft[k] * c * r - viewUp[k] * s * r;
                up[k] = viewUp[k] * c * r + viewLeft[k] * s * r;
            }
        }
        if (backEnd.isMirror)
            VectorScale(left, -1, left);
        RB_AddQuadWithCoords(e->origin, left, up, e->shaderColor, 0, 0, 1, 1);
        break;
    }
    case RT_FLAT_QUAD: {
        float left[3] = { backEnd.isMirror ? e->radius : -e->radius, 0, 0 }, up[3] = { 0, e->radius, 0 };
        RB_AddQuadWithCoords(e->origin, left, up, e->shaderColor, 0, 0, 1, 1);
        break;
    }
    case RT_BEAM:
        TessBeam(e);
        break;
    case RT_RAIL_CORE:
        TessRailCore(e);
        break;
    case RT_RAIL_RINGS:
        TessRailDiscs(e);
        break;
    case RT_LIGHTNING:
        TessLightning(e);
        break;
    default:
        DrawEntityAxes();
        break;
    }
}

static void TessDisplayList(int32_t *data)
{
    yglCallList((GLuint)data[1]);
}

static void TessMesh(int32_t *data)
{
    RB_TessMeshSurface(backEnd.entity, (const md3Surface_t *)data);
}

static void TessCompressedMesh(int32_t *data)
{
    const renderModel_t *mod = backEnd.entity ? R_ModelForHandle(backEnd.entity->model) : nullptr;
    if (mod && mod->mdc)
        RB_TessCompressedMesh(backEnd.entity, (const mdcSurface_t *)data, mod->mdc->numFrames);
}

static void TessSkeletal(int32_t *data)
{
    RB_SurfaceSkeletal((const mdsSurface_t *)data);
}

// Unsized, so that a kind without its row is a count the check refuses.
constexpr surfaceKindRow_t rb_surfaceKindTable[] = {
    { SF_BAD, TessBad },
    { SF_SKIP, TessSkip },
    { SF_FACE, TessFace },
    { SF_GRID, TessGrid },
    { SF_TRIANGLES, TessTriangles },
    { SF_POLY, TessPolygon },
    { SF_MD3, TessMesh },
    { SF_MDC, TessCompressedMesh },
    { SF_MDS, TessSkeletal },
    { SF_FLARE, TessFlare },
    { SF_ENTITY, TessEntity },
    { SF_DISPLAY_LIST, TessDisplayList },
};
KEST_CHECK_INDEXED_ROWS(rb_surfaceKindTable, SF_NUM_KINDS, &surfaceKindRow_t::kind);

void RB_TessSurface(int32_t *surface)
{
    // Every surface record is made by the renderer with one of the kinds
    // (the model readers refuse or overwrite the files' idents): another
    // kind is a fault of whoever made the record. Without checks it is
    // drawn as a bad surface.
    int kind = *surface;
    KEST_ASSERT(kind >= 0 && kind < SF_NUM_KINDS);
    if (kind < 0 || kind >= SF_NUM_KINDS)
        kind = SF_BAD;
    rb_surfaceKindTable[kind].tess(surface);
}

// ---------------------------------------------------------------- the back end's view

static void ClearToFog(const globalFog_t *fog)
{
    yglClearColor(fog->color[0], fog->color[1], fog->color[2], fog->color[3]);
}

// The clear of a view's start: the buffers to clear, and the clear colour
// where one is chosen.
static int ViewClearBits(void)
{
    int bits = 0;
    // The overdraw count and the shadow volumes start from zero in every view.
    if (r_measureOverdraw->intValue || cg_shadows->intValue == 2) {
        yglClearStencil(0);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // A full-screen menu draws over whatever is there: depth only.
    if (r_uiFullScreen->intValue)
        return GL_DEPTH_BUFFER_BIT;
    bits |= GL_DEPTH_BUFFER_BIT;
    const int flags = backEnd.sceneFlags;
    const globalFog_t *portal = &trw.fog.settings[FOG_PORTALVIEW];
    const globalFog_t *current = &trw.fog.settings[FOG_CURRENT];
    const int fogActive = trw.fog.kind > 0 && current->registered;
    if (trw.skyPortalActive && (flags & SCENEF_SKYPORTAL)) {
        if (r_fastsky->intValue || (flags & SCENEF_NO_WORLD)) {
            bits |= GL_COLOR_BUFFER_BIT;
            if (portal->registered) {
                ClearToFog(portal);
            } else if (fogActive) {
                ClearToFog(current);
            } else {
                yglClearColor(0.5f, 0.5f, 0.5f, 1);
            }
        } else if (portal->registered) {
            ClearToFog(portal);
            if (portal->clearscreen)
                bits |= GL_COLOR_BUFFER_BIT;
        }
    } else if (trw.skyPortalActive) {
        // The sky comes from the portal's view drawn before this one.
        if (fogActive) {
            ClearToFog(current);
            if ((flags & SCENEF_FOG_CLEAR) ? current->mode == GL_LINEAR : !cg_skybox->intValue)
                bits |= GL_COLOR_BUFFER_BIT;
        }
    } else if (flags & SCENEF_NO_WORLD) {
        // The caller draws its own background.
    } else if (!r_fastsky->intValue) {
        if (current->registered) {
            ClearToFog(current);
            if (current->clearscreen)
                bits |= GL_COLOR_BUFFER_BIT;
        }
    } else {
        bits |= GL_COLOR_BUFFER_BIT;
        if (current->registered) {
            ClearToFog(current);
        } else {
            yglClearColor(0.05f, 0.05f, 0.05f, 1);
        }
    }
    return bits;
}

// The start of a view: the back end's copy of the scene and view, the
// projection and rectangle, the clears, and the portal's clip plane.
static void RB_StartView(const drawSurfsCmd_t *cmd)
{
    // r_finish 1 waits for the driver once a frame; 0 never does, not even
    // at the swap.
    if (r_finish->intValue == 1 && !glState.finishCalled) {
        yglFinish();
        glState.finishCalled = 1;
    } else if (r_finish->intValue == 0) {
        glState.finishCalled = 1;
    }
    rb_view = cmd->viewParms;
    backEnd.viewParms = &rb_view;
    backEnd.numDlights = cmd->refdef.numDlights;
    backEnd.dlights = cmd->refdef.dlights;
    backEnd.projection2D = 0;
    backEnd.sceneFlags = cmd->refdef.def.sceneFlags;
    backEnd.time = cmd->refdef.def.time;
    backEnd.floatTime = cmd->refdef.floatTime;
    backEnd.portalView = rb_view.isPortal;
    rf.viewIsMirror = rb_view.isMirror;
    VectorCopy(rb_view.orient.origin, backEnd.viewOrigin);
    // What the deforms, generators and the sky read of the view.
    memcpy(backEnd.viewAxis, rb_view.orient.axis, sizeof(backEnd.viewAxis));
    memcpy(backEnd.worldMatrix, rb_view.world.modelMatrix, sizeof(backEnd.worldMatrix));
    backEnd.zFar = rb_view.zFar;
    backEnd.isMirror = rb_view.isMirror;
    const globalFog_t *current = &trw.fog.settings[FOG_CURRENT];
    backEnd.globalFogInEffect = trw.fog.kind > 0;
    backEnd.currentFogExponential = current->registered && current->mode == 0x0800;
    backEnd.viewFogInUse = backEnd.globalFogInEffect && current->registered;
    backEnd.viewFogExponential = backEnd.currentFogExponential;
    backEnd.skyFogInUse = trw.fog.settings[FOG_SKY].registered;
    backEnd.skyFogEnd = trw.fog.settings[FOG_SKY].end;
    memcpy(backEnd.text, cmd->refdef.def.text, sizeof(backEnd.text));
    backEnd.fogs = trw.world ? trw.world->fogs : NULL;
    backEnd.numFogs = trw.world ? trw.world->numFogs : 0;
    yglMatrixMode(GL_PROJECTION);
    yglLoadMatrixf(rb_view.projectionMatrix);
    yglMatrixMode(GL_MODELVIEW);
    yglViewport(rb_view.viewportX, rb_view.viewportY, rb_view.viewportWidth, rb_view.viewportHeight);
    yglScissor(rb_view.viewportX, rb_view.viewportY, rb_view.viewportWidth, rb_view.viewportHeight);
    GL_State(GLS_DEFAULT);
    yglClear(ViewClearBits());
    if (backEnd.sceneFlags & SCENEF_HYPERSPACE) {
        float c = (float)(backEnd.time & 255) / 255.0f;
        yglClearColor(c, c, c, 1);
        yglClear(GL_COLOR_BUFFER_BIT);
        backEnd.hyperspace = 1;
        return;
    }
    backEnd.hyperspace = 0;
    glState.faceCulling = -1;
    backEnd.skyDrawn = 0;
    if (rb_view.isPortal) {
        // Only what lies beyond the portal's plane: the plane in eye space.
        const clipPlane_t *p = &rb_view.portalPlane;
        double eq[4];
        for (int k = 0; k < 3; k++)
            eq[k] = DotProduct(rb_view.orient.axis[k], p->normal);
        eq[3] = DotProduct(p->normal, rb_view.orient.origin) - p->dist;
        yglLoadMatrixf(r_flipMatrix);
        yglClipPlane(GL_CLIP_PLANE0, eq);
        yglEnable(GL_CLIP_PLANE0);
    } else {
        yglDisable(GL_CLIP_PLANE0);
    }
}

static void SetEntity(const drawSurfsCmd_t *cmd, int entityNum)
{
    // The sort key names the world or one of the scene's entities; any
    // other number would draw the surface in the world's frame.
    KEST_ASSERT(entityNum == REFENTITYNUM_WORLD || (entityNum >= 0 && entityNum < cmd->refdef.numEntities));
    if (entityNum == REFENTITYNUM_WORLD || entityNum >= cmd->refdef.numEntities) {
        rb_entity = NULL;
        backEnd.entity = NULL;
        rb_orient = rb_view.world;
        backEnd.currentEntity = NULL;
        backEnd.currentEntityNum = REFENTITYNUM_WORLD;
        backEnd.time = cmd->refdef.def.time;
        backEnd.floatTime = cmd->refdef.floatTime;
    } else {
        rb_entity = &cmd->refdef.entities[entityNum];
        backEnd.entity = &rb_entity->e;
        backEnd.currentEntity = &cmd->refdef.entities[entityNum];
        backEnd.currentEntityNum = entityNum;
        R_EntityOrientation(rb_entity, &rb_view, &rb_orient);
    }
    VectorCopy(rb_orient.origin, backEnd.ori.origin);
    for (int k = 0; k < 3; k++)
        VectorCopy(rb_orient.axis[k], backEnd.ori.axis[k]);
    VectorCopy(rb_orient.viewOrigin, backEnd.ori.viewOrigin);
    memcpy(backEnd.ori.modelMatrix, rb_orient.modelMatrix, sizeof(backEnd.ori.modelMatrix));
    yglLoadMatrixf(rb_orient.modelMatrix);
    R_DlightsToEntitySpace(cmd->refdef.numDlights, cmd->refdef.dlights, &rb_orient);
    static_assert(sizeof(backEnd.ori) == sizeof(orientation_t),
                  "the back end's orientation is an orientation_t");
    // The frame's entities are the frame block's: deforms may write them.
    backEnd.currentEntity = (trRefEntity_t *)rb_entity;
    backEnd.currentEntityNum = entityNum;
    memcpy(&backEnd.ori, &rb_orient, sizeof(backEnd.ori));
}

// Entities with the depth hack draw in the nearest part of the depth range,
// in front of the world.
static void SetDepthHack(int *current, int on)
{
    if (*current == on)
        return;
    *current = on;
    yglDepthRange(0, on ? 0.3 : 1);
}

// The view's sorted surfaces: a batch per shader, fog and dynamic-light
// flag (and per entity where the shader may not merge), each entity drawn
// in its own orientation.
static void RB_DrawSurfaceList(const drawSurfsCmd_t *cmd)
{
    RB_StartView(cmd);
    if (backEnd.hyperspace)
        return;
    SetEntity(cmd, REFENTITYNUM_WORLD);
    rf.backEndStats.surfaces += cmd->numDrawSurfs;
    shaderDef_t *oldShader = NULL;
    int oldFog = -1, oldEntity = -1, oldDlight = -1, depthHack = 0;
    uint32_t oldSort = 0;
    for (int i = 0; i < cmd->numDrawSurfs; i++) {
        const drawSurf_t *ds = &cmd->drawSurfs[i];
        // The same key: the same batch and entity.
        if (i == 0 || ds->sort != oldSort) {
            oldSort = ds->sort;
            int entityNum, fog, dlight;
            shaderDef_t *shader;
            R_SplitSortKey(ds->sort, &entityNum, &shader, &fog, &dlight);
            if (shader != oldShader || fog != oldFog || dlight != oldDlight ||
                (entityNum != oldEntity && !shader->entityMergable)) {
                if (oldShader)
                    RB_EndSurface();
                RB_StartSurfaceBatch(shader, fog);
                oldShader = shader;
                oldFog = fog;
                oldDlight = dlight;
            }
            if (entityNum != oldEntity) {
                SetEntity(cmd, entityNum);
                SetDepthHack(&depthHack,
                             backEnd.currentEntity && (backEnd.currentEntity->e.renderFlags & RF_DEPTHHACK));
                oldEntity = entityNum;
            }
        }
        RB_TessSurface(ds->surface);
    }
    if (oldShader)
        RB_EndSurface();
    // The sun, the shadows and the flares are placed by the world's
    // orientation at the whole depth range, not by the view's last entity.
    SetEntity(cmd, REFENTITYNUM_WORLD);
    SetDepthHack(&depthHack, 0);
    RB_DrawSunQuads();
    RB_ShadowDarken();
    RB_RenderFlares(&rb_view, cmd->refdef.def.time, cmd->refdef.dlights, cmd->refdef.numDlights,
                    cmd->refdef.coronas, cmd->refdef.numCoronas);
    yglLoadMatrixf(rb_view.world.modelMatrix);
}

int RB_DrawSurfacesCommand(const void *record)
{
    if (tess.numIndexes)
        RB_EndSurface();
    RB_DrawSurfaceList((const drawSurfsCmd_t *)record);
    return (int)sizeof(drawSurfsCmd_t);
}
