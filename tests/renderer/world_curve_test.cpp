// Patch grids: subdivision against the exact quadratic curve, flat rows
// and columns dropped, tall grids stored wide, seam normals of a closed
// cylinder, the 65-point limit, and crack stitching between two grids of
// one group.
#include <gtest/gtest.h>
#include <math.h>
#include <set>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_world.h"
#include "renderer/tr_curve.h"
#include "renderer/tr_stitch.h"

namespace {

class WorldCurves : public ::testing::Test {
  protected:
    void SetUp() override { FakeDrawStart(); }
    void TearDown() override
    {
        for (patchGrid_t *g : grids)
            R_FreeGridSurface(g);
        EXPECT_EQ(fake.zoneBlocks, 0);
        FakeDrawStop();
    }
    patchGrid_t *Keep(patchGrid_t *g)
    {
        grids.push_back(g);
        return g;
    }
    std::vector<patchGrid_t *> grids;
};

std::vector<drawVert_t> Controls(int w, int h, std::function<void(int r, int c, float *xyz)> at)
{
    std::vector<drawVert_t> v(w * h);
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            memset(&v[r * w + c], 0, sizeof(drawVert_t));
            at(r, c, v[r * w + c].xyz);
            v[r * w + c].st[0] = c;
            v[r * w + c].st[1] = r;
        }
    }
    return v;
}

TEST_F(WorldCurves, FlatPatchBecomesItsCorners)
{
    auto v = Controls(3, 3, [](int r, int c, float *p) {
        p[0] = c * 32.0f;
        p[1] = r * 32.0f;
        p[2] = 0;
    });
    patchGrid_t *g = Keep(R_SubdividePatch(3, 3, v.data()));
    EXPECT_EQ(g->width, 2);
    EXPECT_EQ(g->height, 2);
    EXPECT_EQ(g->columnErrors[0], 0);
    EXPECT_EQ(g->columnErrors[1], 0);
    EXPECT_EQ(g->rowErrors[1], 0);
    EXPECT_FLOAT_EQ(g->vertices[3].xyz[0], 64);
    EXPECT_FLOAT_EQ(g->vertices[3].xyz[1], 64);
    EXPECT_EQ(g->kind, SF_GRID);
    EXPECT_FLOAT_EQ(g->cullRadius, sqrtf(32 * 32 * 2));
}

// The parabola z = 256 t (1 - t), x = 128 t: every vertex lies on it, and
// every segment's chord is within r_subdivisions of it (or of 0.1, below
// which a segment is flat) (the largest gap of
// a quadratic from its chord over dt is 64 dt^2 here).
TEST_F(WorldCurves, CurvedPatchIsSubdividedWithinTheErrorBound)
{
    struct Case {
        const char *subdivisions;
        float bound;
    } cases[] = { { "4", 4 }, { "1", 1 }, { "16", 16 }, { "0.01", 0.4f } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subdivisions);
        SetSetting("r_subdivisions", c.subdivisions);
        auto v = Controls(3, 3, [](int r, int col, float *p) {
            p[0] = col * 64.0f;
            p[1] = r * 32.0f;
            p[2] = col == 1 ? 128.0f : 0.0f;
        });
        patchGrid_t *g = Keep(R_SubdividePatch(3, 3, v.data()));
        EXPECT_LE(g->width, 65);
        EXPECT_EQ(g->height, 2); // straight along y
        for (int i = 0; i < g->width; i++) {
            const float *p = g->vertices[i].xyz;
            float t = p[0] / 128;
            EXPECT_NEAR(p[2], 256 * t * (1 - t), 0.01) << i;
            if (i + 1 < g->width && g->width < 65) {
                float dt = (g->vertices[i + 1].xyz[0] - p[0]) / 128;
                EXPECT_LE(64 * dt * dt, c.bound + 0.001f) << i;
            }
        }
        // Below 0.1 a segment counts as flat: its column is dropped, and
        // the chord then spans two segments (4 x 0.1).
        if (c.bound < 1) {
            EXPECT_LT(g->width, 65);
        }
    }
}

TEST_F(WorldCurves, TallPatchIsStoredWideAndMirrored)
{
    auto v = Controls(3, 5, [](int r, int c, float *p) {
        p[0] = c * 32.0f;
        p[1] = r * 64.0f;
        p[2] = (r & 1) ? 100.0f : 0.0f;
    });
    patchGrid_t *g = Keep(R_SubdividePatch(3, 5, v.data()));
    EXPECT_GE(g->width, g->height);
    EXPECT_EQ(g->height, 2);
    // Row 0 runs along the old columns' first... the old first row ends up
    // as the last column after the mirror.
    EXPECT_FLOAT_EQ(g->vertices[g->width - 1].xyz[1], 0);
    EXPECT_FLOAT_EQ(g->vertices[0].xyz[1], 256);
}

TEST_F(WorldCurves, ClosedCylinderHasOneNormalAcrossTheSeam)
{
    // Four quadratic quarter arcs around the z axis, radius 64: 9 x 3.
    const float ring[9][2] = { { 64, 0 },    { 64, 64 }, { 0, 64 },   { -64, 64 }, { -64, 0 },
                               { -64, -64 }, { 0, -64 }, { 64, -64 }, { 64, 0 } };
    auto v = Controls(9, 3, [&](int r, int c, float *p) {
        p[0] = ring[c][0];
        p[1] = ring[c][1];
        p[2] = r * 32.0f;
    });
    patchGrid_t *g = Keep(R_SubdividePatch(9, 3, v.data()));
    for (int r = 0; r < g->height; r++) {
        const float *a = g->vertices[r * g->width].normal;
        const float *b = g->vertices[r * g->width + g->width - 1].normal;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(a[k], b[k], 1e-4) << r;
        // Horizontal and radial at the seam (the point (64, 0)): +-x.
        EXPECT_NEAR(fabsf(a[0]), 1, 1e-3);
    }
}

TEST_F(WorldCurves, NoColumnBeyondSixtyFive)
{
    static drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE];
    static float errors[2][MAX_PATCH_SIZE];
    memset(ctrl, 0, sizeof(ctrl));
    for (int c = 0; c < 65; c++) {
        ctrl[0][c].xyz[0] = ctrl[1][c].xyz[0] = (float)c;
        ctrl[1][c].xyz[1] = 10;
    }
    patchGrid_t *g = Keep(R_CreateGridSurface(65, 2, ctrl, errors));
    float p[3] = { 0.5f, 0, 0 };
    EXPECT_EQ(R_GridAddColumn(g, 1, 0, p, 1), nullptr);
    EXPECT_EQ(g->width, 65);
    EXPECT_FLOAT_EQ(g->vertices[64].xyz[0], 64);
    patchGrid_t *grown = R_GridAddRow(g, 1, 0, p, 0.25f);
    grids[0] = grown;
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->height, 3);
    EXPECT_FLOAT_EQ(grown->rowErrors[1], 0.25f);
    EXPECT_FLOAT_EQ(grown->vertices[65].xyz[0], 0.5f);
    EXPECT_FLOAT_EQ(grown->vertices[66].xyz[1], 5);
}

// Grid A's shared edge has twice the points of B's (A was subdivided once
// more): stitching inserts A's edge points into B, and the error sharing
// gives B A's errors on the shared columns.
TEST_F(WorldCurves, StitchingGivesSharedEdgesTheSamePoints)
{
    static drawVert_t ctrl[MAX_PATCH_SIZE][MAX_PATCH_SIZE];
    static float errors[2][MAX_PATCH_SIZE];
    auto make = [&](int width, float y0, const std::vector<float> &colErrors) {
        memset(ctrl, 0, sizeof(ctrl));
        memset(errors, 0, sizeof(errors));
        for (int c = 0; c < width; c++) {
            for (int r = 0; r < 2; r++) {
                float x = 128.0f * c / (width - 1);
                VectorSet(ctrl[r][c].xyz, x, y0 + 64 * r, x * (128 - x) / 64);
            }
            errors[0][c] = colErrors[c];
        }
        return R_CreateGridSurface(width, 2, ctrl, errors);
    };
    patchGrid_t *ga = make(5, 0, { 0, 0.5f, 0.25f, 0.75f, 0 });
    patchGrid_t *gb = make(3, 64, { 0, 0.3f, 0 });
    patchGrid_t *gc = make(3, 64, { 0, 0.3f, 0 });
    worldMap_t w;
    memset(&w, 0, sizeof(w));
    worldSurface_t surfs[3];
    memset(surfs, 0, sizeof(surfs));
    w.surfaces = surfs;
    w.numSurfaces = 3;
    for (patchGrid_t *g : { ga, gb, gc }) {
        VectorSet(g->lodCentre, 64, 64, 0);
        g->lodRadius = 100;
    }
    // A grid of another group at B's place is never stitched.
    gc->lodRadius = 99;
    surfs[0].data = (int32_t *)ga;
    surfs[1].data = (int32_t *)gb;
    surfs[2].data = (int32_t *)gc;
    fake.printed[0] = 0;
    int count = R_StitchPatchCracks(&w);
    for (int i = 0; i < 3; i++)
        Keep((patchGrid_t *)surfs[i].data);
    ga = (patchGrid_t *)surfs[0].data;
    gb = (patchGrid_t *)surfs[1].data;
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(fake.printed, "stitched 2 LoD cracks\n");
    EXPECT_EQ(gb->width, 5);
    EXPECT_EQ(((patchGrid_t *)surfs[2].data)->width, 3);
    for (int c = 0; c < 5; c++) {
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(gb->vertices[c].xyz[k], ga->vertices[5 + c].xyz[k]) << c;
    }
    // Inserted columns carry A's errors; the shared middle one is B's own
    // until the errors are shared.
    EXPECT_FLOAT_EQ(gb->columnErrors[1], 0.5f);
    EXPECT_FLOAT_EQ(gb->columnErrors[2], 0.3f);
    EXPECT_FLOAT_EQ(gb->columnErrors[3], 0.75f);
    R_ShareLodErrors(&w);
    for (int c = 0; c < 5; c++)
        EXPECT_FLOAT_EQ(gb->columnErrors[c], ga->columnErrors[c]) << c;
    EXPECT_FLOAT_EQ(((patchGrid_t *)surfs[2].data)->columnErrors[1], 0.3f);
}

} // namespace
