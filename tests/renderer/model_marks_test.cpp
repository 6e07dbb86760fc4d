// Mark fragments on a map written by the map writer: a square straight on
// the floor comes back as pieces that tile exactly the square (area and
// containment checked here by brute force), with texture coordinates
// centred on it and turned with the orientation; the plain mapping, the
// radius, excluded shaders, patches and the buffer limits.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_marks.h"
#include "renderer/tr_view.h"

namespace {

// Projects squares onto a small map and checks the fragments that RE_MarkFragments returns. SetUp
// writes this description, turns it into a map with the map writer and loads it; Mark then
// projects a square downwards and leaves the results in points and spans. Both buffers are
// refilled with marker values on each call, so a test can tell what was written from what was left
// alone. The sign of a span's numPoints tells whether its points carry texture coordinates:
// negative with them, positive without.
const char *kYard = R"({
  "shaders": [
    {"name": "textures/t/floor", "contents": 1},
    {"name": "textures/t/nomarks", "contents": 1, "surfaceFlags": 32},
    {"name": "textures/t/noimpact", "contents": 1, "surfaceFlags": 16},
    {"name": "textures/t/block", "contents": 1},
    {"name": "textures/t/curve", "contents": 1}
  ],
  "rooms": [{"mins": [0, 0, 0], "maxs": [512, 256, 128], "cluster": 0, "area": 0}],
  "brushes": [{"mins": [300, 20, 0], "maxs": [340, 60, 8], "shader": 1},
              {"mins": [300, 100, 0], "maxs": [340, 140, 8], "shader": 2},
              {"mins": [300, 180, 0], "maxs": [340, 220, 8], "shader": 3}],
  "patches": [{"flat": {"mins": [400, 20], "maxs": [460, 80], "z": 1}, "shader": 4}],
  "entities": [{"classname": "worldspawn"}]
})";

class Marks : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ModelStart();
        for (const char *name : { "floor", "block", "curve", "stone" })
            WriteWhole(FakePath((std::string("textures/t/") + name + ".tga").c_str()),
                       TGAFile(2, 2, SolidPixels(2, 2, 90, 90, 90, 255)));
        // The scripts must be in place before R_StartShaders runs. Both use the stone texture
        // written above, and their surfaceparms name the same exclusions as the map's
        // surfaceFlags.
        WriteWhole(FakePath("scripts/t.shader"),
                   "textures/t/nomarks\n{\n surfaceparm nomarks\n {\n map textures/t/stone.tga\n }\n}\n"
                   "textures/t/noimpact\n{\n surfaceparm noimpact\n {\n map textures/t/stone.tga\n }\n}\n");
        R_StartShaders();
        tr.identityLight = 1;
        // Forgets a world left by an earlier test, so the check after the load speaks for this
        // map.
        R_ForgetWorld();
        WriteWhole(FakePath("desc.json"), kYard);
        std::string cmd = std::string("python3 '") + KEST_SOURCE_DIR + "/tools/mapwriter.py' '" +
                          FakePath("desc.json") + "' '" + FakePath("maps/yard.bsp") + "' 2>&1";
        // The folder has to exist before the command runs, as the map writer puts its output
        // there.
        MakeFolders(FakePath("maps/yard.bsp"));
        std::string log = RunShell(cmd);
        // On failure the message carries both the loader's error and the map writer's output,
        // since a bad map may come from either.
        ASSERT_FALSE(RaisesError([] { RE_LoadWorldMap("maps/yard.bsp"); })) << fake.errorText << log;
        ASSERT_NE(trw.world, nullptr);
    }
    void TearDown() override
    {
        R_ForgetWorld();
        ModelStop();
    }
    // A square of half-size r at (x, y, z), projected straight down by 2r;
    // wound clockwise seen along the projection, as the client game module
    // builds it from its axes.
    int Mark(float x, float y, float z, float r, int orientation, int maxPoints = 384, int maxFragments = 128)
    {
        vector3_t pts[4] = {
            { x - r, y - r, z }, { x - r, y + r, z }, { x + r, y + r, z }, { x + r, y - r, z }
        };
        vector3_t projection = { 0, 0, -2 * r };
        points.assign(maxPoints > 0 ? maxPoints * MARK_POINT_FLOATS : 1, -777.0f);
        // One span more than the limit is allocated, so a test can look just past the last allowed
        // one. INT_MIN gets a single span because abs has no int result for it.
        spans.assign(maxFragments == 0 || maxFragments == INT_MIN ? 1 : abs(maxFragments) + 1,
                     fragmentSpan_t{ -9, -9 });
        return RE_MarkFragments(orientation, pts, projection, maxPoints, points.data(), maxFragments,
                                spans.data());
    }
    const float *Point(const fragmentSpan_t &f, int i)
    {
        // firstPoint counts points, not floats, so the index is scaled by the floats in a point.
        return &points[(f.firstPoint + i) * MARK_POINT_FLOATS];
    }
    // Sums cross products around the outline, seen from above, so height plays no part and the
    // result is the true area only for level pieces. The absolute values let it take either
    // winding and either sign of numPoints.
    double Area(const fragmentSpan_t &f)
    {
        double a = 0;
        int n = abs(f.numPoints);
        for (int i = 0; i < n; i++) {
            const float *p = Point(f, i), *q = Point(f, (i + 1) % n);
            a += (double)p[0] * q[1] - (double)q[0] * p[1];
        }
        return fabs(a) / 2;
    }
    std::vector<float> points;
    std::vector<fragmentSpan_t> spans;
};

TEST_F(Marks, SquareStraightOnTilesTheSquare)
{
    // The square spans 120 to 136 in x and 56 to 72 in y, 2 above the floor, so its 16 unit
    // projection passes well through it.
    int n = Mark(128, 64, 2, 8, 0);
    ASSERT_GT(n, 0);
    double area = 0;
    for (int i = 0; i < n; i++) {
        const fragmentSpan_t &f = spans[i];
        ASSERT_LT(f.numPoints, 0) << "texture coordinates carried";
        area += Area(f);
        for (int j = 0; j < -f.numPoints; j++) {
            const float *p = Point(f, j);
            EXPECT_NEAR(p[2], 0, 1e-4) << "on the floor";
            EXPECT_GE(p[0], 120 - 0.51f);
            EXPECT_LE(p[0], 136 + 0.51f);
            EXPECT_GE(p[1], 56 - 0.51f);
            EXPECT_LE(p[1], 72 + 0.51f);
            // The slack matches the one on positions: 0.51 units over a 16 unit square is about
            // 0.032.
            EXPECT_GE(p[3], -0.04f);
            EXPECT_LE(p[3], 1.04f);
            // s, t are the square's own coordinates: their distance from
            // (0.5, 0.5) is the point's distance from the centre over 16.
            double ds = p[3] - 0.5, dt = p[4] - 0.5, dx = p[0] - 128, dy = p[1] - 64;
            // At the corner (120, 56) both sides are 0.5: 0.25 + 0.25 on the left and (64 + 64) /
            // 256 on the right. Comparing distances leaves the direction of the axes open, which
            // the orientation test covers.
            EXPECT_NEAR(ds * ds + dt * dt, (dx * dx + dy * dy) / 256, 1e-4);
        }
    }
    // Containment alone would pass with gaps or overlaps; together with an area of 256 it rules
    // them out.
    EXPECT_NEAR(area, 16.0 * 16.0, 1e-2) << "the pieces cover the square exactly once";
    EXPECT_EQ(spans[n].numPoints, -9) << "nothing written past the count";
}

TEST_F(Marks, OrientationTurnsTheAxes)
{
    auto cornerCoords = [&](int orientation) {
        // Real coordinates stay near 0 to 1, so -1 marks a corner that no fragment contained, and
        // the checks against -0.5 below catch it.
        std::vector<std::pair<float, float>> out(4, { -1, -1 });
        const float corners[4][2] = { { 120, 56 }, { 136, 56 }, { 136, 72 }, { 120, 72 } };
        int n = Mark(128, 64, 2, 8, orientation);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < -spans[i].numPoints; j++) {
                const float *p = Point(spans[i], j);
                for (int c = 0; c < 4; c++)
                    if (fabsf(p[0] - corners[c][0]) < 1e-3f && fabsf(p[1] - corners[c][1]) < 1e-3f)
                        out[c] = { p[3], p[4] };
            }
        return out;
    };
    auto a = cornerCoords(0), b = cornerCoords(90);
    for (int c = 0; c < 4; c++) {
        ASSERT_GE(a[c].first, -0.5f) << "corner " << c << " found";
        ASSERT_GE(b[c].first, -0.5f);
        double ax = a[c].first - 0.5, ay = a[c].second - 0.5, bx = b[c].first - 0.5, by = b[c].second - 0.5;
        // A zero dot product means a right angle, in either direction. It would also hold for a
        // zero vector, so the next check pins the corner at 0.5 from the centre on both axes.
        EXPECT_NEAR(ax * bx + ay * by, 0, 1e-3) << "a quarter turn, corner " << c;
        EXPECT_NEAR(fabs(ax) + fabs(ay), 1, 1e-3);
    }
}

TEST_F(Marks, PlainMappingReachesFartherWithoutCoordinates)
{
    EXPECT_EQ(Mark(128, 64, 40, 8, 0), 0) << "the floor is 40 below: beyond the default reach";
    // The projection is 16 long and would reach the floor 12 below, so it is the radius of 8 that
    // rejects it.
    EXPECT_EQ(Mark(128, 64, 12, 8, 0), 0) << "farther than the radius";
    // The same square that found nothing above now marks the floor, although its projection vector
    // is still only 16 long.
    int n = Mark(128, 64, 40, 8, 0, 384, -128);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++) {
        EXPECT_GT(spans[i].numPoints, 0);
        for (int j = 0; j < spans[i].numPoints; j++)
            EXPECT_EQ(Point(spans[i], j)[3], -777.0f) << "no s, t";
    }
}

TEST_F(Marks, ExcludedShadersAndPatches)
{
    EXPECT_GT(Mark(320, 200, 10, 8, 0), 0) << "a plain block top";
    // The floor lies 10 below the square, beyond its radius of 8, so it cannot supply pieces in
    // place of the excluded block top.
    EXPECT_EQ(Mark(320, 40, 10, 8, 0), 0) << "nomarks";
    EXPECT_EQ(Mark(320, 120, 10, 8, 0), 0) << "noimpact";
    int n = Mark(430, 50, 3, 8, 0);
    ASSERT_GT(n, 0) << "the patch";
    bool anyGrid = false;
    for (int i = 0; i < n; i++)
        anyGrid |= spans[i].numPoints > 0;
    // The floor is only 3 below this square and could yield pieces itself, so a nonzero count does
    // not prove the patch was hit; a positive numPoints does.
    EXPECT_TRUE(anyGrid) << "grid pieces carry no texture coordinates";
}

TEST_F(Marks, BufferLimits)
{
    // At the floor's centre, where its two triangles meet whichever way it
    // is split.
    int all = Mark(256, 128, 2, 32, 0);
    // The limits below need a second fragment to drop.
    ASSERT_GE(all, 2);
    int points = 0;
    for (int i = 0; i < all; i++)
        points += -spans[i].numPoints;
    // Room for the first fragment's points only: later ones are dropped and
    // the count says so.
    int first = -spans[0].numPoints;
    // The fragment limit stays at 128, so only the lack of point space can stop the second one.
    // This relies on repeated calls returning fragments in the same order.
    int n = Mark(256, 128, 2, 32, 0, first, 128);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(-spans[0].numPoints, first);
    EXPECT_EQ(spans[1].numPoints, -9);
    // Here the points have room for everything, and the limit of one fragment does the cutting.
    // The spare span after it must keep its marker.
    EXPECT_EQ(Mark(256, 128, 2, 32, 0, points, 1), 1) << "the fragment limit";
    EXPECT_EQ(spans[1].numPoints, -9);
    EXPECT_EQ(Mark(256, 128, 2, 32, 0, points, 0), 0);
    // INT_MIN cannot be negated into a positive int limit, so it has to yield nothing rather than
    // select the plain mapping.
    EXPECT_EQ(Mark(256, 128, 2, 32, 0, points, INT_MIN), 0);
    int before = trv.viewCount;
    Mark(256, 128, 2, 32, 0);
    // One call advances the shared view counter by exactly one, however many surfaces it touches.
    EXPECT_EQ(trv.viewCount, before + 1);
}

} // namespace
