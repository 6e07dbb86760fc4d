// World surfaces into the batch: a face and a patch grid appended after
// what the batch holds, field by field against their records: positions,
// normals (only when the shader wants them), both coordinate pairs,
// colours, light bits and indexes; the grid at several levels of detail
// and split across batches when it does not fit.
#include <gtest/gtest.h>
#include <math.h>
#include <functional>
#include <vector>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"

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
        rb_surfaceKindTable[SF_FACE](&face->kind);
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
        rb_surfaceKindTable[SF_GRID](&g->kind);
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
    rb_surfaceKindTable[SF_GRID](&g->kind);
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

} // namespace
