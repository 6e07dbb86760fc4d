// World surfaces into the batch: a face and a patch grid appended after
// what the batch holds, field by field against their records: positions,
// normals (only when the shader wants them), both coordinate pairs,
// colours, light bits and indexes; the grid at several levels of detail
// and split across batches when it does not fit.
#include <gtest/gtest.h>
#include <math.h>
#include <algorithm>
#include <functional>
#include <vector>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_curve.h"
#include "renderer/tr_surface.h"
#include "renderer/tr_backend.h"

namespace {

class WorldTess : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        RB_StartSurfaceBatch(tr.defaultShader, 0);
        // What an earlier surface left: the new one goes after it, and
        // lanes it does not write keep their values.
        for (int i = 0; i < SHADER_MAX_VERTEXES - 1; i++) {
            for (int k = 0; k < 4; k++)
                tess.normal[i][k] = tess.xyz[i][k] = -7;
        }
        tess.numVertexes = 5;
        tess.numIndexes = 9;
    }
    void TearDown() override
    {
        for (patchGrid_t *g : grids)
            R_FreeGridSurface(g);
        tess.numIndexes = tess.numVertexes = 0;
        memset(tess.xyz, 0, sizeof(tess.xyz));
        FakeDrawStop();
    }
    std::vector<patchGrid_t *> grids;
};

// Vertex v of the batch holds exactly these fields.
void ExpectVertex(int v, const float xyz[3], const float *normal, const float st[2], const float lm[2],
                  const uint8_t color[4], int dlightBits, const char *what)
{
    SCOPED_TRACE(testing::Message() << what << " vertex " << v);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(tess.xyz[v][k], xyz[k]);
        EXPECT_EQ(tess.normal[v][k], normal ? normal[k] : -7);
    }
    EXPECT_EQ(tess.xyz[v][3], -7);
    EXPECT_EQ(tess.normal[v][3], -7);
    EXPECT_EQ(tess.texCoords[v][0][0], st[0]);
    EXPECT_EQ(tess.texCoords[v][0][1], st[1]);
    EXPECT_EQ(tess.texCoords[v][1][0], lm[0]);
    EXPECT_EQ(tess.texCoords[v][1][1], lm[1]);
    EXPECT_EQ(memcmp(tess.vertexColors[v], color, 4), 0);
    EXPECT_EQ(tess.vertexDlightBits[v], dlightBits);
}

TEST_F(WorldTess, FaceGoesAfterTheBatchWithItsPlaneNormal)
{
    static const int32_t indexes[6] = { 0, 1, 2, 0, 2, 3 };
    std::vector<uint8_t> record(sizeof(surfaceFace_t) + 4 * sizeof(facePoint_t) + sizeof(indexes));
    surfaceFace_t *face = (surfaceFace_t *)record.data();
    face->kind = SF_FACE;
    face->plane.normal[0] = 0.6f;
    face->plane.normal[1] = -0.8f;
    face->plane.normal[2] = 0;
    face->numPoints = 4;
    face->numIndexes = 6;
    face->ofsIndexes = (int32_t)(offsetof(surfaceFace_t, points) + 4 * sizeof(facePoint_t));
    memcpy(record.data() + face->ofsIndexes, indexes, sizeof(indexes));
    for (int i = 0; i < 4; i++) {
        facePoint_t *p = &face->points[i];
        for (int k = 0; k < 3; k++)
            p->xyz[k] = 100.5f * i + k;
        p->st[0] = 0.25f * i;
        p->st[1] = 1 - 0.25f * i;
        p->lightmap[0] = 0.125f * i + 0.01f;
        p->lightmap[1] = 0.5f - 0.0625f * i;
        for (int k = 0; k < 4; k++)
            p->color[k] = (uint8_t)(40 * i + 10 * k + 3);
    }
    face->dlightBits[rf.smpFrame] = 5;
    shaderDef_t noNormals = *tr.defaultShader;
    noNormals.wantNormals = 0;
    for (shaderDef_t *shader : { tr.defaultShader, &noNormals }) {
        tess.shader = shader;
        tess.numVertexes = 5;
        tess.numIndexes = 9;
        tess.dlightBits = 2;
        rb_surfaceKindTable[SF_FACE].tess(&face->kind);
        ASSERT_EQ(tess.numVertexes, 9);
        ASSERT_EQ(tess.numIndexes, 15);
        EXPECT_EQ(tess.dlightBits, 7);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(tess.indexes[9 + i], (uint32_t)(5 + indexes[i]));
        for (int i = 0; i < 4; i++) {
            const facePoint_t *p = &face->points[i];
            ExpectVertex(5 + i, p->xyz, shader->wantNormals ? face->plane.normal : nullptr, p->st, p->lightmap,
                         p->color, 5, shader->wantNormals ? "face" : "face without normals");
        }
        for (int i = 0; i < 4; i++)
            tess.normal[5 + i][0] = tess.normal[5 + i][1] = tess.normal[5 + i][2] = -7;
    }
}

// With two frame-data blocks the back end reads the light words of the
// block whose list it runs, while the front end has moved on to the other.
TEST_F(WorldTess, LightWordsOfTheBlockTheBackEndRuns)
{
    static const int32_t indexes[3] = { 0, 1, 2 };
    std::vector<uint8_t> record(sizeof(surfaceFace_t) + 3 * sizeof(facePoint_t) + sizeof(indexes));
    surfaceFace_t *face = (surfaceFace_t *)record.data();
    face->kind = SF_FACE;
    face->numPoints = 3;
    face->numIndexes = 3;
    face->ofsIndexes = (int32_t)(offsetof(surfaceFace_t, points) + 3 * sizeof(facePoint_t));
    memcpy(record.data() + face->ofsIndexes, indexes, sizeof(indexes));
    face->dlightBits[0] = 5;
    face->dlightBits[1] = 0x30;
    R_AllocFrameData(4096, 8192, 2);
    for (int block = 0; block < 2; block++) {
        SCOPED_TRACE(block);
        commandBuffer_t *cmds = &rf.frameData[block]->commands;
        memset(cmds->cmds, 0, 4); // an empty list
        rf.smpFrame = block;
        RB_RunCommands(cmds->cmds);
        rf.smpFrame = !block; // the front end fills the other block meanwhile
        RB_StartSurfaceBatch(tr.defaultShader, 0);
        rb_surfaceKindTable[SF_FACE].tess(&face->kind);
        EXPECT_EQ(tess.dlightBits, face->dlightBits[block]);
        EXPECT_EQ(tess.vertexDlightBits[0], face->dlightBits[block]);
        tess.numIndexes = tess.numVertexes = 0;
    }
    rf.smpFrame = 0;
}

// A curved 5 x 5 patch whose grid vertices all differ in every field.
patchGrid_t *CurvedGrid()
{
    std::vector<drawVert_t> v(25);
    for (int r = 0; r < 5; r++) {
        for (int c = 0; c < 5; c++) {
            drawVert_t *d = &v[r * 5 + c];
            memset(d, 0, sizeof(*d));
            d->xyz[0] = c * 64.0f;
            d->xyz[1] = r * 64.0f;
            d->xyz[2] = ((r & 1) ? 40.0f : 0) + ((c & 1) ? 56.0f : 0);
        }
    }
    patchGrid_t *g = R_SubdividePatch(5, 5, v.data());
    for (int i = 0; i < g->width * g->height; i++) {
        drawVert_t *d = &g->vertices[i];
        d->st[0] = i * 0.5f;
        d->st[1] = -i * 0.25f;
        d->lightmap[0] = i * 0.125f + 0.03f;
        d->lightmap[1] = 1 - i * 0.0625f;
        d->normal[0] = 0.001f * i;
        d->normal[1] = -0.002f * i;
        d->normal[2] = 1;
        for (int k = 0; k < 4; k++)
            d->color[k] = (uint8_t)(i * 7 + k * 50);
    }
    g->dlightBits[rf.smpFrame] = 9;
    return g;
}

// The rows or columns a level of detail keeps: both ends, and between them
// those whose error is within it.
std::vector<int> Kept(int n, const float *errors, float lodError)
{
    std::vector<int> kept = { 0 };
    for (int i = 1; i < n - 1; i++) {
        if (errors[i] <= lodError)
            kept.push_back(i);
    }
    kept.push_back(n - 1);
    return kept;
}

TEST_F(WorldTess, GridRowsAndColumnsByLevelOfDetail)
{
    patchGrid_t *g = CurvedGrid();
    grids.push_back(g);
    ASSERT_GT(g->width, 5);
    ASSERT_GT(g->height, 5);
    // The back end's view and entity are the origin's here: the level of
    // detail's error is the setting itself.
    std::vector<size_t> keptWidths;
    for (const char *setting : { "-1", "0.2", "0.5", "1", "100000" }) {
        SCOPED_TRACE(setting);
        SetSetting("r_lodCurveError", setting);
        float lodError = r_lodCurveError->floatValue >= 0 ? r_lodCurveError->floatValue : 0;
        std::vector<int> cols = Kept(g->width, g->columnErrors, lodError);
        std::vector<int> rows = Kept(g->height, g->rowErrors, lodError);
        keptWidths.push_back(cols.size());
        tess.numVertexes = 5;
        tess.numIndexes = 9;
        rb_surfaceKindTable[SF_GRID].tess(&g->kind);
        int w = (int)cols.size(), h = (int)rows.size();
        ASSERT_EQ(tess.numVertexes, 5 + w * h);
        ASSERT_EQ(tess.numIndexes, 9 + 6 * (w - 1) * (h - 1));
        for (int r = 0; r < h; r++) {
            for (int c = 0; c < w; c++) {
                const drawVert_t *d = &g->vertices[rows[r] * g->width + cols[c]];
                ExpectVertex(5 + r * w + c, d->xyz, d->normal, d->st, d->lightmap, d->color, 9, "grid");
            }
        }
        const uint32_t *idx = tess.indexes + 9;
        for (int r = 0; r + 1 < h; r++) {
            for (int c = 0; c + 1 < w; c++, idx += 6) {
                uint32_t a = (uint32_t)(5 + r * w + c), b = a + (uint32_t)w;
                const uint32_t quad[6] = { a, b, a + 1, a + 1, b, b + 1 };
                EXPECT_EQ(memcmp(idx, quad, sizeof(quad)), 0) << "quad " << r << "," << c;
            }
        }
    }
    // The settings span the levels from the fewest columns to all of them.
    EXPECT_LT(keptWidths.front(), keptWidths[2]);
    EXPECT_LT(keptWidths[2], keptWidths.back());
    EXPECT_EQ(keptWidths.back(), (size_t)g->width);
}

TEST_F(WorldTess, GridThatDoesNotFitEndsTheBatchAndGoesOnInTheNext)
{
    patchGrid_t *g = CurvedGrid();
    grids.push_back(g);
    SetSetting("r_lodCurveError", "100000"); // every row and column
    int w = g->width, h = g->height;
    // Room for three rows and a little: two rows go into this batch (one
    // row's room is left), the rest into the next, which repeats the
    // second row.
    tess.numVertexes = SHADER_MAX_VERTEXES - 3 * w - 3;
    tess.numIndexes = 0;
    memset(&rf.backEndStats, 0, sizeof(rf.backEndStats));
    rb_surfaceKindTable[SF_GRID].tess(&g->kind);
    EXPECT_EQ(rf.backEndStats.vertexes, SHADER_MAX_VERTEXES - w - 3);
    EXPECT_EQ(rf.backEndStats.indexes, 6 * (w - 1));
    ASSERT_EQ(tess.numVertexes, (h - 1) * w);
    ASSERT_EQ(tess.numIndexes, 6 * (w - 1) * (h - 2));
    for (int r = 1; r < h; r++) {
        for (int c = 0; c < w; c++) {
            const drawVert_t *d = &g->vertices[r * w + c];
            ExpectVertex((r - 1) * w + c, d->xyz, d->normal, d->st, d->lightmap, d->color, 9, "next batch");
        }
    }
    EXPECT_EQ(tess.indexes[0], 0u);
    EXPECT_EQ(tess.indexes[1], (uint32_t)w);
    EXPECT_EQ(tess.indexes[6 * (w - 1) * (h - 2) - 1], (uint32_t)((h - 1) * w - 1));
}

// ---------------------------------------------------------------- the copies against a plain reference

// What a batch held when it was drawn (or when the surface ended), every
// field the surfaces write, bit for bit.
struct BatchShot {
    std::vector<float> xyz, normal, texCoords;
    std::vector<uint8_t> colors;
    std::vector<int32_t> dlightBits;
    std::vector<uint32_t> indexes;
    bool operator==(const BatchShot &o) const
    {
        auto same = [](const auto &a, const auto &b) {
            return a.size() == b.size() && !memcmp(a.data(), b.data(), a.size() * sizeof(a[0]));
        };
        return same(xyz, o.xyz) && same(normal, o.normal) && same(texCoords, o.texCoords) &&
               same(colors, o.colors) && same(dlightBits, o.dlightBits) && same(indexes, o.indexes);
    }
};

// The plain batch: the arrays field by field, as the surfaces once wrote them.
struct PlainBatch {
    float xyz[SHADER_MAX_VERTEXES][4], normal[SHADER_MAX_VERTEXES][4], texCoords[SHADER_MAX_VERTEXES][2][2];
    uint8_t colors[SHADER_MAX_VERTEXES][4];
    int32_t dlightBits[SHADER_MAX_VERTEXES];
    uint32_t indexes[SHADER_MAX_INDEXES];
    int numVertexes, numIndexes;
    std::vector<BatchShot> shots;

    void From(const tessBatch_t &t)
    {
        memcpy(xyz, t.xyz, sizeof(xyz));
        memcpy(normal, t.normal, sizeof(normal));
        memcpy(texCoords, t.texCoords, sizeof(texCoords));
        memcpy(colors, t.vertexColors, sizeof(colors));
        memcpy(dlightBits, t.vertexDlightBits, sizeof(dlightBits));
        memcpy(indexes, t.indexes, sizeof(indexes));
        numVertexes = t.numVertexes;
        numIndexes = t.numIndexes;
    }
    void Vertex(int v, const drawVert_t *d, int wantNormals, int bits)
    {
        for (int k = 0; k < 3; k++) {
            xyz[v][k] = d->xyz[k];
            if (wantNormals)
                normal[v][k] = d->normal[k];
        }
        texCoords[v][0][0] = d->st[0];
        texCoords[v][0][1] = d->st[1];
        texCoords[v][1][0] = d->lightmap[0];
        texCoords[v][1][1] = d->lightmap[1];
        for (int k = 0; k < 4; k++)
            colors[v][k] = d->color[k];
        dlightBits[v] = bits;
    }
    void End()
    {
        if (numIndexes)
            shots.push_back(Shot(xyz, normal, texCoords, colors, dlightBits, indexes, numVertexes, numIndexes));
        numVertexes = numIndexes = 0;
    }
    static BatchShot Shot(const float (*xyz)[4], const float (*normal)[4], const float (*tc)[2][2],
                          const uint8_t (*colors)[4], const int32_t *bits, const uint32_t *indexes, int nv, int ni)
    {
        BatchShot b;
        b.xyz.assign(&xyz[0][0], &xyz[0][0] + 4 * nv);
        b.normal.assign(&normal[0][0], &normal[0][0] + 4 * nv);
        b.texCoords.assign(&tc[0][0][0], &tc[0][0][0] + 4 * nv);
        b.colors.assign(&colors[0][0], &colors[0][0] + 4 * nv);
        b.dlightBits.assign(bits, bits + nv);
        b.indexes.assign(indexes, indexes + ni);
        return b;
    }
    // The grid as rows and columns of the level of detail, in runs of rows
    // that fit, each run after the first repeating the last row.
    void Grid(const patchGrid_t *g, float lodError, int wantNormals)
    {
        std::vector<int> cols = Kept(g->width, g->columnErrors, lodError);
        std::vector<int> rows = Kept(g->height, g->rowErrors, lodError);
        int w = (int)cols.size(), h = (int)rows.size(), used = 0;
        int bits = g->dlightBits[rf.smpFrame];
        while (used < h - 1) {
            int vrows = (SHADER_MAX_VERTEXES - numVertexes) / w;
            int irows = (SHADER_MAX_INDEXES - numIndexes) / (w * 6);
            if (vrows < 2 || irows < 1) {
                End();
                continue;
            }
            int n = std::min(std::min(irows, vrows - 1), h - used);
            int base = numVertexes;
            for (int r = 0; r < n; r++) {
                for (int c = 0; c < w; c++)
                    Vertex(base + r * w + c, &g->vertices[rows[used + r] * g->width + cols[c]], wantNormals, bits);
            }
            numVertexes += n * w;
            for (int r = 0; r + 1 < n; r++) {
                for (int c = 0; c + 1 < w; c++) {
                    uint32_t a = (uint32_t)(base + r * w + c), b = a + (uint32_t)w;
                    for (uint32_t i : { a, b, a + 1, a + 1, b, b + 1 })
                        indexes[numIndexes++] = i;
                }
            }
            used += n - 1;
        }
    }
};

std::vector<BatchShot> drawnShots;

BatchShot TessShot()
{
    return PlainBatch::Shot(tess.xyz, tess.normal, tess.texCoords, tess.vertexColors, tess.vertexDlightBits,
                            tess.indexes, tess.numVertexes, tess.numIndexes);
}

// The batch as OpenGL is handed it: once a batch, however many stages draw it.
void ShotAtDraw(GLenum, GLsizei, GLenum, const GLvoid *)
{
    BatchShot b = TessShot();
    if (drawnShots.empty() || !(drawnShots.back() == b))
        drawnShots.push_back(b);
}

// A grid whose every field differs from vertex to vertex, subdivided from
// width x height control points that zig-zag in both directions.
patchGrid_t *ZigZagGrid(int width, int height)
{
    std::vector<drawVert_t> v((size_t)width * height);
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            drawVert_t *d = &v[r * width + c];
            memset(d, 0, sizeof(*d));
            d->xyz[0] = c * 64.0f;
            d->xyz[1] = r * 64.0f;
            d->xyz[2] = ((r & 1) ? 40.0f : 0) + ((c & 1) ? 56.0f : 0);
        }
    }
    patchGrid_t *g = R_SubdividePatch(width, height, v.data());
    for (int i = 0; i < g->width * g->height; i++) {
        drawVert_t *d = &g->vertices[i];
        d->st[0] = i * 0.5f + 0.1f;
        d->st[1] = -i * 0.25f;
        d->lightmap[0] = i * 0.125f + 0.03f;
        d->lightmap[1] = 1 - i * 0.0625f;
        d->normal[0] = 0.001f * i;
        d->normal[1] = -0.002f * i;
        d->normal[2] = 1 + i;
        for (int k = 0; k < 4; k++)
            d->color[k] = (uint8_t)(i * 7 + k * 50 + 1);
    }
    g->dlightBits[rf.smpFrame] = 0x25;
    return g;
}

// Every level of detail, with and without normals, from an empty batch and
// from batches near their vertex or index limit: the batches drawn and the
// one left hold what the plain copy gives, split at the same rows.
TEST_F(WorldTess, GridsCopyAsThePlainCopyAtEveryLevelAndSplit)
{
    grids.push_back(CurvedGrid());
    grids.push_back(ZigZagGrid(5, 31));
    ASSERT_GT(grids[1]->width * grids[1]->height, SHADER_MAX_VERTEXES);
    shaderDef_t noNormals = *tr.defaultShader;
    noNormals.wantNormals = 0;
    yglDrawElements = ShotAtDraw;
    const int starts[][2] = { { 0, 0 },
                              { 5, 9 },
                              { SHADER_MAX_VERTEXES - 50, 12 },
                              { SHADER_MAX_VERTEXES - 3, 30 },
                              { 100, SHADER_MAX_INDEXES - 200 },
                              { 7, SHADER_MAX_INDEXES - 7 } };
    int splits = 0;
    std::vector<size_t> widths;
    for (patchGrid_t *g : grids) {
        for (const char *setting : { "-1", "0.2", "0.5", "1", "3", "100000" }) {
            SetSetting("r_lodCurveError", setting);
            float lodError = r_lodCurveError->floatValue >= 0 ? r_lodCurveError->floatValue : 0;
            widths.push_back(Kept(g->width, g->columnErrors, lodError).size());
            for (shaderDef_t *shader : { tr.defaultShader, &noNormals }) {
                for (const auto &start : starts) {
                    SCOPED_TRACE(testing::Message() << g->width << "x" << g->height << " at " << setting
                                                    << (shader->wantNormals ? "" : " without normals")
                                                    << " from " << start[0] << "," << start[1]);
                    RB_StartSurfaceBatch(shader, 0);
                    tess.numVertexes = start[0];
                    tess.numIndexes = start[1];
                    PlainBatch *plain = new PlainBatch;
                    plain->From(tess);
                    plain->Grid(g, lodError, shader->wantNormals);
                    plain->End();
                    drawnShots.clear();
                    rb_surfaceKindTable[SF_GRID].tess(&g->kind);
                    drawnShots.push_back(TessShot());
                    ASSERT_EQ(drawnShots.size(), plain->shots.size());
                    for (size_t i = 0; i < plain->shots.size(); i++)
                        EXPECT_TRUE(drawnShots[i] == plain->shots[i]) << "batch " << i;
                    splits += (int)plain->shots.size() - 1;
                    delete plain;
                }
            }
        }
    }
    EXPECT_GT(splits, 20);
    // Both odd and even numbers of columns were copied.
    EXPECT_TRUE(std::any_of(widths.begin(), widths.end(), [](size_t w) { return w % 2; }));
    EXPECT_TRUE(std::any_of(widths.begin(), widths.end(), [](size_t w) { return w % 2 == 0; }));
}

// Triangle surfaces of one to eleven vertexes, with and without normals.
TEST_F(WorldTess, TrianglesCopyAsThePlainCopy)
{
    patchGrid_t *g = ZigZagGrid(3, 3);
    grids.push_back(g);
    shaderDef_t noNormals = *tr.defaultShader;
    noNormals.wantNormals = 0;
    for (int n = 1; n <= 11; n++) {
        std::vector<int32_t> indexes;
        for (int i = 0; i + 2 < n; i++)
            indexes.insert(indexes.end(), { 0, i + 1, i + 2 });
        surfaceTriangles_t tri;
        memset(&tri, 0, sizeof(tri));
        tri.kind = SF_TRIANGLES;
        tri.dlightBits[rf.smpFrame] = 0x11 * n;
        tri.numVerts = n;
        tri.verts = g->vertices + n;
        tri.numIndexes = (int32_t)indexes.size();
        tri.indexes = indexes.data();
        for (shaderDef_t *shader : { tr.defaultShader, &noNormals }) {
            SCOPED_TRACE(testing::Message() << n << " vertexes" << (shader->wantNormals ? "" : " without normals"));
            RB_StartSurfaceBatch(shader, 0);
            tess.numVertexes = 3;
            tess.numIndexes = 3;
            PlainBatch *plain = new PlainBatch;
            plain->From(tess);
            for (int i = 0; i < n; i++)
                plain->Vertex(3 + i, &tri.verts[i], shader->wantNormals, tri.dlightBits[rf.smpFrame]);
            for (int32_t i : indexes)
                plain->indexes[plain->numIndexes++] = (uint32_t)(3 + i);
            plain->numVertexes += n;
            rb_surfaceKindTable[SF_TRIANGLES].tess(&tri.kind);
            EXPECT_TRUE(TessShot() == PlainBatch::Shot(plain->xyz, plain->normal, plain->texCoords, plain->colors,
                                                       plain->dlightBits, plain->indexes, plain->numVertexes,
                                                       plain->numIndexes));
            delete plain;
        }
    }
}

} // namespace
