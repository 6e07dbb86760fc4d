// Windings: base windings, clipping, and freeing.
#include "fixtures/cm_fixture.h"

namespace {

class Windings : public testing::Test {
  protected:
    void SetUp() override { cmfix::StartCore(); }
};

TEST_F(Windings, ClipKeepsTheFrontWithExactSplitsOnAxialPlanes)
{
    const float up[3] = { 0, 0, 1 }, x[3] = { 1, 0, 0 };
    // The plane z = 0 gives a square from -8192 to 8192 in x and y, so each side is 16384 units
    // long.
    cmWinding_t *w = BaseWindingForPlane(up, 0);
    ASSERT_EQ(w->numPoints, 4);
    float mins[3], maxs[3];
    CM_WindingBounds(w, mins, maxs);
    EXPECT_EQ(mins[0], -8192);
    EXPECT_EQ(maxs[1], 8192);
    EXPECT_EQ(mins[2], 0);
    EXPECT_EQ(maxs[2], 0);
    float normal[3], dist;
    CM_WindingPlane(w, normal, &dist);
    EXPECT_EQ(normal[2], 1); // clockwise seen from the front
    EXPECT_FLOAT_EQ(CM_WindingArea(w), 16384.0f * 16384.0f);

    // The clip takes the pointer's address because it can replace the winding or leave NULL. Here
    // the two corners at x = -8192 go and two new points at x = 100 take their place, so the count
    // stays 4.
    CM_ClipWindingInPlace(&w, x, 100, 0.1f);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->numPoints, 4);
    int onPlane = 0;
    for (int i = 0; i < w->numPoints; i++) {
        EXPECT_GE(w->p[i][0], 100);
        onPlane += w->p[i][0] == 100.0f; // exactly
    }
    EXPECT_EQ(onPlane, 2);
    CheckWinding(w);
    FreeWinding(w);
}

TEST_F(Windings, ClipByAPlaneWithinTheEpsilonOrBehindEverything)
{
    const float up[3] = { 0, 0, 1 }, x[3] = { 1, 0, 0 };
    cmWinding_t *w = BaseWindingForPlane(up, 0);
    // Every point on the plane z = 0.05 within 0.1: nothing is in front.
    CM_ClipWindingInPlace(&w, up, 0.05f, 0.1f);
    EXPECT_EQ(w, (cmWinding_t *)NULL);

    w = BaseWindingForPlane(up, 0);
    cmWinding_t *before = w;
    CM_ClipWindingInPlace(&w, x, -8192, 0.1f); // all on or in front
    EXPECT_EQ(w, before);
    EXPECT_EQ(w->numPoints, 4);
    cmWinding_t *copy = CM_CopyWinding(w);
    // The compare spans 4 + 4 * 12 = 52 bytes, the count and the four points in use.
    EXPECT_EQ(memcmp(copy, w, sizeof(int) + 4 * sizeof(float[3])), 0);
    FreeWinding(copy);
    FreeWinding(w);
}

TEST_F(Windings, RandomConvexClipsStayConvexAndOnThePlane)
{
    int seed = 2024;
    for (int n = 0; n < 200; n++) {
        float normal[3];
        for (int i = 0; i < 3; i++)
            normal[i] = Com_RandomSigned(&seed);
        // A very short random vector gives a poor direction, so the round is skipped before a
        // winding is taken.
        if (VectorNormalize(normal) < 0.1f)
            continue;
        float dist = Com_RandomSigned(&seed) * 500;
        cmWinding_t *w = BaseWindingForPlane(normal, dist);
        // Inside a box of 4000 units, as facets are.
        for (int a = 0; a < 6 && w; a++) {
            float side[3] = { 0, 0, 0 };
            // a / 2 picks the axis and the low bit the sign: a = 0 keeps x <= 4000, a = 1 keeps x
            // >= -4000.
            side[a / 2] = (a & 1) ? 1.0f : -1.0f;
            CM_ClipWindingInPlace(&w, side, -4000, 0.1f);
        }
        for (int c = 0; c < 8 && w; c++) {
            float cut[3];
            for (int i = 0; i < 3; i++)
                cut[i] = Com_RandomSigned(&seed);
            if (VectorNormalize(cut) < 0.1f)
                continue;
            // The distance lies between -1000 and -200, so the origin stays in front of each cut.
            // The winding's own plane can be up to 500 units from it, so a cut may still remove
            // everything.
            CM_ClipWindingInPlace(&w, cut, Com_RandomSigned(&seed) * 400 - 600, 0.1f);
        }
        if (!w)
            continue;
        // Clipping a convex polygon by one plane adds at most one point: 4 corners + 6 box sides +
        // 8 cuts = 18.
        ASSERT_LE(w->numPoints, 18);
        for (int i = 0; i < w->numPoints; i++)
            ASSERT_NEAR(DotProduct(w->p[i], normal), dist, 0.5f);
        // Slivers are held only to the count and plane checks above.
        if (CM_WindingArea(w) > 10) {
            ASSERT_EQ(cmfix::Raises([&] { CheckWinding(w); }), 0) << com_errorText;
        }
        FreeWinding(w);
    }
}

// The refusal is a drop error, which gives back the windings not yet freed:
// each check takes a new one.
TEST_F(Windings, CheckWindingRefusesBadPolygons)
{
    cmWinding_t *w = CM_NewWinding(4);
    w->numPoints = 2;
    EXPECT_TRUE(cmfix::Raises([&] { CheckWinding(w); }));
    EXPECT_STREQ(com_errorText, "CheckWinding: 2 points");
    // A bow tie is not convex.
    const float pts[4][3] = { { 0, 0, 0 }, { 100, 100, 0 }, { 100, 0, 0 }, { 0, 100, 0 } };
    w = CM_NewWinding(4);
    // The first and third edges cross at (50, 50).
    memcpy(w->p, pts, sizeof(pts));
    w->numPoints = 4;
    EXPECT_TRUE(cmfix::Raises([&] { CheckWinding(w); }));
    EXPECT_STREQ(com_errorText, "CheckWinding: non-convex");
}

TEST_F(Windings, FreeingTwiceIsFatal)
{
    // The statement runs in a child process, so its exit leaves the other tests running.
    EXPECT_EXIT(
        {
            cmWinding_t *w = CM_NewWinding(3);
            FreeWinding(w);
            FreeWinding(w);
        },
        testing::ExitedWithCode(1), "freed a freed");
}

} // namespace
