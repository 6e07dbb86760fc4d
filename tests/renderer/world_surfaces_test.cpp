// The entity surfaces the tesselator builds without a model (rail cores,
// rail discs, lightning, beams, debug axes, rotated sprites) and the
// centred quad, checked against geometry worked out here.
#include <gtest/gtest.h>
#include <math.h>
#include <algorithm>
#include <array>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"
#include "renderer/tr_surface.h"

namespace {

// Three floats held by value, so a position can be returned, passed and written as a braced list,
// which a plain float[3] does not allow.
typedef std::array<float, 3> Vec;

// Filled by CaptureVertex in the order the vertices are issued. It is global because the OpenGL
// entry point is a plain function pointer with no room for a context.
std::vector<Vec> drawnVertexes;
void CaptureVertex(const GLfloat *v)
{
    drawnVertexes.push_back({ v[0], v[1], v[2] });
}

Vec At(int v)
{
    return { tess.xyz[v][0], tess.xyz[v][1], tess.xyz[v][2] };
}
float Dot(const Vec &a, const Vec &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec Sub(const Vec &a, const Vec &b)
{
    return { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
}

// The tolerance is 1e-3 for each component separately, not for the distance between the two
// points.
void ExpectNear(const Vec &got, const Vec &want, const char *what)
{
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k], 1e-3f) << what << " component " << k;
}

// Puts the global back end in a known state: one entity, an empty batch and a viewer at the origin
// looking along +x. The sides and normals the tests expect follow from that view, so a test that
// turns it must work out its own.
class WorldSurfaces : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        SetSetting("r_railWidth", "16");
        SetSetting("r_railCoreWidth", "3");
        SetSetting("r_railSegmentLength", "32");
        memset(&ent, 0, sizeof(ent));
        // The third channel is not a multiple of four, so a quartered colour shows its rounding:
        // 41 / 4 gives 10. The alpha of 77 differs from the 0xee fill below, so an alpha written
        // by mistake would show.
        const uint8_t color[4] = { 200, 100, 41, 77 };
        memcpy(ent.e.shaderColor, color, 4);
        backEnd.currentEntity = &ent;
        memset(backEnd.viewAxis, 0, sizeof(backEnd.viewAxis));
        // Identity axes: forward is +x, left is +y and up is +z.
        backEnd.viewAxis[0][0] = backEnd.viewAxis[1][1] = backEnd.viewAxis[2][2] = 1;
        VectorClear(backEnd.viewOrigin);
        backEnd.isMirror = 0;
        tess.numVertexes = tess.numIndexes = 0;
        // Alpha the rails never write stays what it was.
        memset(tess.vertexColors, 0xee, sizeof(tess.vertexColors));
        drawnVertexes.clear();
    }
    void TearDown() override
    {
        // The entity is a member of the fixture and dies with it, so the global pointer must not
        // outlive the test.
        backEnd.currentEntity = NULL;
        tess.numVertexes = tess.numIndexes = 0;
        FakeDrawStop();
    }
    // Draws through the table entry for entity surfaces, the way a sorted surface is reached. Only
    // the type and the two positions are written here, so other entity fields, such as radius,
    // must be set before the call and keep their values between calls.
    void Tessellate(int reType, Vec origin, Vec previous)
    {
        ent.e.reType = reType;
        memcpy(ent.e.origin, origin.data(), sizeof(ent.e.origin));
        memcpy(ent.e.previousOrigin, previous.data(), sizeof(ent.e.previousOrigin));
        int32_t kind = SF_ENTITY;
        rb_surfaceKindTable[SF_ENTITY].tess(&kind);
    }
    // Checks the indexes from position first on, with base, the surface's first vertex, added to
    // each pattern entry. It does not check how many there are; callers assert numIndexes
    // beforehand.
    void ExpectIndexes(int first, int base, std::vector<uint32_t> pattern)
    {
        for (size_t i = 0; i < pattern.size(); i++)
            EXPECT_EQ(tess.indexes[first + i], base + pattern[i]) << "index " << first + i;
    }
    trRefEntity_t ent;
};

TEST_F(WorldSurfaces, CentredQuadFadesItsCornersAroundTheCentre)
{
    // A batch that is not empty shows that the quad appends: five vertices take the count from 3
    // to 8 and twelve indexes take it from 3 to 15.
    tess.numVertexes = 3; // after another surface's triangle
    tess.numIndexes = 3;
    backEnd.viewAxis[0][0] = 0;
    backEnd.viewAxis[0][2] = 1; // looking up: normals point down
    const float origin[3] = { 10, 20, 30 }, left[3] = { 0, 4, 0 }, up[3] = { 0, 0, 2 };
    const uint8_t color[4] = { 10, 20, 30, 200 };
    RB_AddCenteredQuad(origin, left, up, color, 0, 0.25f, 0.5f, 0.75f);
    ASSERT_EQ(tess.numVertexes, 8);
    ASSERT_EQ(tess.numIndexes, 15);
    const Vec corners[5] = { { 10, 24, 32 }, { 10, 16, 32 }, { 10, 16, 28 }, { 10, 24, 28 }, { 10, 20, 30 } };
    // The last entry is the centre, midway between the coordinate limits: (0 + 0.5) / 2 = 0.25 and
    // (0.25 + 0.75) / 2 = 0.5.
    const float st[5][2] = { { 0, 0.25f }, { 0.5f, 0.25f }, { 0.5f, 0.75f }, { 0, 0.75f }, { 0.25f, 0.5f } };
    for (int i = 0; i < 5; i++) {
        ExpectNear(At(3 + i), corners[i], "corner");
        for (int pair = 0; pair < 2; pair++) {
            EXPECT_FLOAT_EQ(tess.texCoords[3 + i][pair][0], st[i][0]);
            EXPECT_FLOAT_EQ(tess.texCoords[3 + i][pair][1], st[i][1]);
        }
        EXPECT_EQ(tess.normal[3 + i][2], -1);
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(tess.vertexColors[3 + i][c], color[c]);
        // Only alpha fades: the four corners get 0 and the centre keeps the full 200, while all
        // five share the same red, green and blue.
        EXPECT_EQ(tess.vertexColors[3 + i][3], i == 4 ? 200 : 0);
    }
    // Four triangles fan around the centre, pattern entry 4. With base 3 the first one, 0 1 4, is
    // stored as 3 4 7.
    ExpectIndexes(3, 3, { 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4 });
}

TEST_F(WorldSurfaces, RailCoreSpansTheLineAcrossTheView)
{
    // Seen from the view origin the line runs along y; its side is z.
    Tessellate(RT_RAIL_CORE, { 100, 50, 0 }, { 100, -50, 0 });
    ASSERT_EQ(tess.numVertexes, 4);
    ASSERT_EQ(tess.numIndexes, 6);
    // The strip starts at previousOrigin and ends at origin. The core width of 3 is the offset to
    // each side, so the strip is 6 units across.
    const Vec want[4] = { { 100, -50, 3 }, { 100, -50, -3 }, { 100, 50, 3 }, { 100, 50, -3 } };
    const float st[4][2] = { { 0, 0 }, { 0, 1 }, { 100 / 256.0f, 0 }, { 100 / 256.0f, 1 } };
    for (int i = 0; i < 4; i++) {
        ExpectNear(At(i), want[i], "rail core");
        EXPECT_FLOAT_EQ(tess.texCoords[i][0][0], st[i][0]);
        EXPECT_FLOAT_EQ(tess.texCoords[i][0][1], st[i][1]);
        // Only the first vertex is dimmed, to a quarter in whole numbers: 200, 100, 41 become 50,
        // 25, 10.
        const uint8_t rgb[3] = { 200, 100, 41 }, dim[3] = { 50, 25, 10 };
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(tess.vertexColors[i][c], i == 0 ? dim[c] : rgb[c]) << i;
        EXPECT_EQ(tess.vertexColors[i][3], 0xee);
    }
    ExpectIndexes(0, 0, { 0, 1, 2, 2, 1, 3 });
}

TEST_F(WorldSurfaces, LightningIsFourQuadsTurnedAboutTheBolt)
{
    // The bolt runs from origin to previousOrigin, the opposite way to the rail core.
    Tessellate(RT_LIGHTNING, { 100, -50, 0 }, { 100, 50, 0 });
    ASSERT_EQ(tess.numVertexes, 16);
    ASSERT_EQ(tess.numIndexes, 24);
    const Vec start = { 100, -50, 0 }, end = { 100, 50, 0 }, dir = { 0, 1, 0 };
    Vec sides[4];
    for (int q = 0; q < 4; q++) {
        int v = 4 * q;
        // Recovers the side direction from the first vertex, which lies 8 units from the start,
        // and the other corners are then checked against it. This way the test need not fix which
        // way the quads turn.
        Vec side = Sub(At(v), start);
        for (int k = 0; k < 3; k++)
            side[k] /= 8;
        sides[q] = side;
        EXPECT_NEAR(Dot(side, side), 1, 1e-4f) << "width 8, unit side";
        EXPECT_NEAR(Dot(side, dir), 0, 1e-4f);
        Vec mirrored = { start[0] - 8 * side[0], start[1] - 8 * side[1], start[2] - 8 * side[2] };
        ExpectNear(At(v + 1), mirrored, "start minus side");
        Vec far = { end[0] + 8 * side[0], end[1] + 8 * side[1], end[2] + 8 * side[2] };
        ExpectNear(At(v + 2), far, "end plus side");
        EXPECT_FLOAT_EQ(tess.texCoords[v + 2][0][0], 100 / 256.0f);
        ExpectIndexes(6 * q, v, { 0, 1, 2, 2, 1, 3 });
    }
    ExpectNear(sides[0], { 0, 0, 1 }, "first side");
    for (int q = 1; q < 4; q++)
        EXPECT_NEAR(Dot(sides[q], sides[q - 1]), sqrtf(0.5f), 1e-4f) << "45 degrees";
    // Neighbours 45 degrees apart could also come from turning back and forth; a right angle
    // between the first and third sides rules that out for them.
    EXPECT_NEAR(Dot(sides[0], sides[2]), 0, 1e-4f);
}

TEST_F(WorldSurfaces, RailDiscsSegmentsAndWhereTheyStart)
{
    // With segments of 32 units, 80 is 2.5 lengths and gives one disc, while 160 is 5 lengths and
    // gives four.
    struct Case {
        int length, segments, firstAt;
    } cases[] = {
        { 10, 1, 0 },   // shorter than a segment: one at the start
        { 80, 1, 0 },   // under three segment lengths: one at the start
        { 96, 2, 32 },  // exactly three: two, the first one segment along
        { 160, 4, 32 }, // five: four
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        tess.numVertexes = tess.numIndexes = 0;
        Tessellate(RT_RAIL_RINGS, { (float)c.length + 5, 7, -3 }, { 5, 7, -3 });
        ASSERT_EQ(tess.numVertexes, 4 * c.segments);
        ASSERT_EQ(tess.numIndexes, 6 * c.segments);
        for (int s = 0; s < c.segments; s++) {
            int v = 4 * s;
            // The rail starts at x = 5, so for length 160 the centres lie at 37, 69, 101 and 133,
            // the last one a segment short of the end at 165.
            Vec centre = { 5.0f + c.firstAt + 32.0f * s, 7, -3 };
            Vec p[4];
            for (int i = 0; i < 4; i++) {
                p[i] = Sub(At(v + i), centre);
                EXPECT_NEAR(p[i][0], 0, 1e-3f) << "in the disc's plane";
                // The width setting is 16, a quarter of it is 4, and the squared distance is
                // therefore 16.
                EXPECT_NEAR(Dot(p[i], p[i]), 16, 1e-2f) << "a quarter of r_railWidth from the line";
                EXPECT_FLOAT_EQ(tess.texCoords[v + i][0][0], i < 2 ? 1.0f : 0.0f);
                EXPECT_FLOAT_EQ(tess.texCoords[v + i][0][1], (i == 1 || i == 2) ? 1.0f : 0.0f);
                EXPECT_EQ(tess.vertexColors[v + i][0], 200);
                EXPECT_EQ(tess.vertexColors[v + i][2], 41);
                EXPECT_EQ(tess.vertexColors[v + i][3], 0xee);
            }
            EXPECT_NEAR(Dot(p[0], p[1]), 0, 1e-2f) << "a square turned 45 degrees";
            // Opposite corners have a dot product of minus the squared radius, so they are exact
            // opposites about the centre.
            EXPECT_NEAR(Dot(p[0], p[2]), -16, 1e-2f);
            EXPECT_NEAR(Dot(p[1], p[3]), -16, 1e-2f);
            ExpectIndexes(6 * s, v, { 0, 1, 3, 3, 1, 2 });
        }
    }
}

TEST_F(WorldSurfaces, BeamIsAnAdditiveRedStripOfSixSides)
{
    UseRecordingGL(0, 0);
    // Keeps the vertices as numbers that can be measured, while the other calls are looked up as
    // text in fakeGL.calls.
    yglVertex3fv = CaptureVertex;
    fakeGL.calls.clear();
    Tessellate(RT_BEAM, { 10, 20, 30 }, { 10, 20, 130 });
    EXPECT_EQ(tess.numVertexes, 0) << "drawn at once, not batched";
    // Seven pairs of start and end points: six around the beam, and the first pair again to close
    // it.
    ASSERT_EQ(drawnVertexes.size(), 14u);
    for (int i = 0; i < 7; i++) {
        Vec s = drawnVertexes[2 * i], e = drawnVertexes[2 * i + 1];
        EXPECT_NEAR(s[2], 0, 1e-4f) << "no origin added";
        EXPECT_NEAR(s[0] * s[0] + s[1] * s[1], 16, 1e-3f);
        ExpectNear(e, { s[0], s[1], s[2] + 100 }, "end = start + direction");
        if (i > 0) {
            // At radius 4, points 60 degrees apart give 4 * 4 * 0.5 = 8.
            EXPECT_NEAR(Dot(s, drawnVertexes[2 * i - 2]), 8, 1e-3f) << "60 degrees apart";
        }
    }
    ExpectNear(drawnVertexes[12], drawnVertexes[0], "the strip closes");
    auto has = [](const std::string &call) {
        return std::find(fakeGL.calls.begin(), fakeGL.calls.end(), call) != fakeGL.calls.end();
    };
    EXPECT_TRUE(has("BlendFunc(1,1)"));
    EXPECT_TRUE(has("Color3f(1,0,0)"));
    EXPECT_TRUE(has("Begin(5)"));
    EXPECT_TRUE(has("End()"));

    // The lambda reads the global call log, so clearing it makes the later check see only the
    // second draw.
    fakeGL.calls.clear();
    drawnVertexes.clear();
    Tessellate(RT_BEAM, { 10, 20, 30 }, { 10, 20, 30 });
    EXPECT_TRUE(drawnVertexes.empty());
    EXPECT_FALSE(has("Begin(5)")) << "a beam of no length draws nothing";
}

TEST_F(WorldSurfaces, OtherKindsDrawTheEntityAxes)
{
    UseRecordingGL(0, 0);
    yglVertex3fv = CaptureVertex;
    for (int reType : { (int)RT_MODEL, (int)RT_RESERVED, (int)RT_DEBUG_AXES, (int)RT_PORTAL_SURFACE, 42 }) {
        SCOPED_TRACE(reType);
        fakeGL.calls.clear();
        drawnVertexes.clear();
        Tessellate(reType, { 500, 500, 500 }, { 0, 0, 0 });
        EXPECT_EQ(tess.numVertexes, 0);
        // The entity sits at 500, 500, 500, yet the lines start at zero and run 16 units: the
        // positions sent are local and do not include its origin.
        const std::vector<Vec> want = { { 0, 0, 0 },  { 16, 0, 0 }, { 0, 0, 0 },
                                        { 0, 16, 0 }, { 0, 0, 0 },  { 0, 0, 16 } };
        ASSERT_EQ(drawnVertexes.size(), want.size());
        for (size_t i = 0; i < want.size(); i++)
            ExpectNear(drawnVertexes[i], want[i], "axis line");
        // Other state calls are left out, so the comparison fixes only the order of these. The
        // line width is put back to 1 after End because OpenGL does not accept that change between
        // Begin and End.
        std::vector<std::string> order;
        for (const std::string &call : fakeGL.calls)
            if (call.rfind("LineWidth", 0) == 0 || call.rfind("Color3f", 0) == 0 ||
                call.rfind("Begin", 0) == 0 || call == "End()")
                order.push_back(call);
        EXPECT_EQ(order,
                  (std::vector<std::string>{ "LineWidth(3)", "Begin(1)", "Color3f(1,0,0)", "Color3f(0,1,0)",
                                             "Color3f(0,0,1)", "End()", "LineWidth(1)" }));
    }
}

TEST_F(WorldSurfaces, SpriteTurnedNinetyDegrees)
{
    // Set before Tessellate, which leaves both fields alone.
    ent.e.radius = 5;
    ent.e.rotation = 90;
    Tessellate(RT_SPRITE, { 1, 2, 3 }, { 0, 0, 0 });
    ASSERT_EQ(tess.numVertexes, 4);
    // left = -view up * r = (0, 0, -5), up = view left * r = (0, 5, 0).
    ExpectNear(At(0), { 1, 7, -2 }, "origin + left + up");
    ExpectNear(At(2), { 1, -3, 8 }, "origin - left - up");
}

} // namespace
