// The sky: projection of sky triangles onto the cube, the box size, the
// cloud layer's grid and texture coordinates (against the dome formula
// worked out here in double precision), and what the sky iterator and the
// sun draw through a recording OpenGL table.
#include <gtest/gtest.h>
#include <math.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_world.h"
#include "renderer/tr_sky.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_wave.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_view.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_surface.h"

namespace {

// Fixture that leaves each test with a recording GL table, a sky shader built from files written
// here, a batch already open on it and an empty call log. Tests append triangles to tess or set
// the side bounds directly, then call the sky functions and read back bounds, vertexes or recorded
// calls.
class Sky : public ::testing::Test {
  protected:
    shaderDef_t *sky = NULL;
    void SetUp() override
    {
        FakeDrawStart();
        FakeIdentityBackEnd();
        const char *sides[6] = { "rt", "bk", "lf", "ft", "up", "dn" };
        for (int i = 0; i < 6; i++) {
            std::string name = std::string("env/box_") + sides[i] + ".tga";
            WriteWhole(FakePath(name.c_str()),
                       TGAFile(4, 4, SolidPixels(4, 4, (uint8_t)(40 * i), 0, 0, 255)));
        }
        WriteWhole(FakePath("env/clouds.tga"), TGAFile(4, 4, SolidPixels(4, 4, 255, 255, 255, 128)));
        // The outer box takes its six images from env/box plus the side suffixes written above.
        // Three cloud stages are declared so that tests can check that the layer's geometry is not
        // repeated per stage.
        WriteWhole(FakePath("scripts/sky.shader"),
                   "env/sky\n{\nskyparms env/box 256 -\n{\nmap env/clouds.tga\nblendfunc blend\n}\n"
                   "{\nmap env/clouds.tga\nblendfunc add\n}\n{\nmap env/clouds.tga\nblendfunc add\n}\n}\n");
        R_StartShaders();
        sky = R_FindOrBuildShader("env/sky", LIGHTMAP_NONE, 1);
        // With no sky fog the box size is zFar / 1.75, so 1750 gives the round 1000 that later
        // tests expect.
        backEnd.zFar = 1750;
        RB_StartSurfaceBatch(sky, 0);
        // Loading the shader and its images may record calls of its own; dropping them lets a test
        // treat whatever is in the log as its own drawing.
        fakeGL.calls.clear();
    }
    void TearDown() override
    {
        RB_ResetSceneState();
        // The sun test points this global at a shader from its own run, so it is cleared before
        // the next test can pick it up.
        trw.sunShader = NULL;
        FakeDrawStop();
    }
    // Appends one triangle to the open batch with no shared vertexes: a first call writes indexes
    // 0, 1, 2 and a second 3, 4, 5. Only x, y and z are written, and there is no capacity check,
    // so keep the counts small.
    void Triangle(const float a[3], const float b[3], const float c[3])
    {
        const float *p[3] = { a, b, c };
        for (int i = 0; i < 3; i++) {
            memcpy(tess.xyz[tess.numVertexes], p[i], 3 * sizeof(float));
            tess.indexes[tess.numIndexes++] = (uint32_t)tess.numVertexes++;
        }
    }
    // A side counts as covered when its bounds are not inverted on either axis. Untouched sides
    // have their minimum above their maximum and fail; a single point, with minimum equal to
    // maximum, passes.
    static bool Covered(int side)
    {
        float mins[2], maxs[2];
        R_SkySideBounds(side, mins, maxs);
        return mins[0] <= maxs[0] && mins[1] <= maxs[1];
    }
};

TEST_F(Sky, ShaderParsesToASkyWithItsBox)
{
    ASSERT_FALSE(sky->defaultShader);
    EXPECT_EQ(sky->isSky, 1);
    EXPECT_EQ(sky->preferredIterator, ITER_SKY);
    EXPECT_EQ(sky->stageCount, 3);
    EXPECT_STREQ(sky->sky.outerbox[3]->name, "env/box_ft.tga");
    EXPECT_EQ(tess.stageIterator, RB_StageIteratorSky);
}

TEST_F(Sky, TrianglesProjectOntoTheirSides)
{
    // Straight above the viewer: y runs from -10 to 10 at z 100, so s runs from 0.1 to -0.1, and x
    // gives t the same range.
    const float a[3] = { -10, -10, 100 }, b[3] = { 10, -10, 100 }, c[3] = { 0, 10, 100 };
    Triangle(a, b, c);
    RB_ClipSkyBatch();
    for (int side = 0; side < 6; side++)
        EXPECT_EQ(Covered(side), side == 4) << side;
    float mins[2], maxs[2];
    R_SkySideBounds(4, mins, maxs);
    // Side 4 (up): s = -y / z, t = -x / z.
    EXPECT_FLOAT_EQ(mins[0], -0.1f);
    EXPECT_FLOAT_EQ(maxs[0], 0.1f);
    EXPECT_FLOAT_EQ(mins[1], -0.1f);
    EXPECT_FLOAT_EQ(maxs[1], 0.1f);

    // A point nearer than 0.001 along the side's axis does not widen it.
    tess.numVertexes = tess.numIndexes = 0;
    // The near point would project to s = 0.0004 / 0.0005 = 0.8, so a maximum s of 0 shows that it
    // was skipped. It also shows that the 0.1 from the earlier clip was not carried over.
    const float near[3] = { 0.0001f, -0.0004f, 0.0005f }, d[3] = { 10, 0, 100 }, e[3] = { 0, 10, 100 };
    Triangle(near, d, e);
    RB_ClipSkyBatch();
    R_SkySideBounds(4, mins, maxs);
    EXPECT_FLOAT_EQ(maxs[0], 0.0f);
    EXPECT_FLOAT_EQ(mins[0], -0.1f);
    EXPECT_FLOAT_EQ(maxs[1], 0.0f);

    // The viewer's position is taken off first; +x lands on side 0, -y on 3.
    tess.numVertexes = tess.numIndexes = 0;
    // With the viewer at x = 1000, the first triangle lies 100 units along +x and the second is
    // centred on x = 0, 100 units along -y. Without the subtraction both would land on side 0.
    backEnd.viewOrigin[0] = 1000;
    const float f[3] = { 1100, -5, 0 }, g[3] = { 1100, 5, 0 }, h[3] = { 1100, 0, 5 };
    Triangle(f, g, h);
    const float i[3] = { 1000, -100, -5 }, j[3] = { 1005, -100, 5 }, k[3] = { 995, -100, 5 };
    Triangle(i, j, k);
    RB_ClipSkyBatch();
    for (int side = 0; side < 6; side++)
        EXPECT_EQ(Covered(side), side == 0 || side == 3) << side;
}

TEST_F(Sky, BoxSizeFromFogFarAndNear)
{
    float xyz[3], st[2];
    R_SkyVertex(0, 0, 4, st, xyz);
    EXPECT_FLOAT_EQ(xyz[2], 1000) << "far 1750 / 1.75";
    EXPECT_FLOAT_EQ(st[0], 0.5f);
    backEnd.skyFogInUse = 1;
    backEnd.skyFogEnd = 3000;
    // Side 0 maps (s, t) to (size, -s * size, t * size), so s = 1, t = -1 gives (3000, -3000,
    // -3000). The texture coordinate output may be NULL.
    R_SkyVertex(1, -1, 0, NULL, xyz);
    EXPECT_FLOAT_EQ(xyz[0], 3000) << "the sky fog's distance";
    EXPECT_FLOAT_EQ(xyz[1], -3000);
    EXPECT_FLOAT_EQ(xyz[2], -3000);
    backEnd.skyFogInUse = 0;
    // 1 / 1.75 is about 0.57, far under the floor of 8. Side 5 faces down, hence the negative z.
    backEnd.zFar = 1;
    R_SkyVertex(0, 0, 5, NULL, xyz);
    EXPECT_FLOAT_EQ(xyz[2], -8) << "never below 2 x r_znear";
}

// The sky fog as the export table registers it and a view's start hands it
// to the back end: in use, its end sets the box's size whatever its sign,
// never below twice r_znear (4).
TEST_F(Sky, BoxSizeFromTheRegisteredSkyFog)
{
    struct Case {
        const char *what;
        int start, end; // both 0: no sky fog
        float size;
    } cases[] = {
        { "no sky fog: far 1750 / 1.75", 0, 0, 1000 },
        { "the fog's end", 0, 3000, 3000 },
        { "an end below the floor", 0, 5, 8 },
        { "an end of 0", 10, 0, 8 },
        { "a negative end", 10, -200, 8 },
    };
    drawSurfsCmd_t cmd;
    memset(&cmd, 0, sizeof(cmd));
    cmd.id = CMD_SURFACES;
    cmd.viewParms.viewportWidth = 640;
    cmd.viewParms.viewportHeight = 480;
    cmd.viewParms.zFar = 1750;
    for (int i = 0; i < 3; i++)
        cmd.viewParms.orient.axis[i][i] = cmd.viewParms.world.axis[i][i] = 1;
    // In a 16-element matrix, steps of 5 hit the diagonal (0, 5, 10, 15), which makes an identity.
    for (int i = 0; i < 4; i++)
        cmd.viewParms.projectionMatrix[i * 5] = cmd.viewParms.world.modelMatrix[i * 5] = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        R_ResetGlobalFog();
        // Testing both values lets a fog with start 10 and end 0 be registered; testing the end
        // alone would turn that case into the one without fog.
        if (c.start || c.end)
            RE_SetFog(FOG_SKY, c.start, c.end, 0.5f, 0.5f, 0.5f, 0.001f);
        // Registering the fog does not by itself change the box: this command carries it into
        // backEnd, where R_SkyVertex reads it, so it must run before the size is checked.
        RB_DrawSurfacesCommand(&cmd);
        float xyz[3];
        R_SkyVertex(0, 0, 4, NULL, xyz);
        EXPECT_FLOAT_EQ(xyz[2], c.size);
    }
    R_ResetGlobalFog();
}

TEST_F(Sky, CloudLayerGridAndDomeCoordinates)
{
    // The empty bounds are inverted, with minimum 9999 and maximum -9999, so a side given them
    // yields no grid.
    const float full[2][2] = { { -1, -1 }, { 1, 1 } }, none[2][2] = { { 9999, 9999 }, { -9999, -9999 } };
    for (int side = 0; side < 6; side++)
        R_SetSkySideBounds(side, none[0], none[1]);
    R_SetSkySideBounds(4, full[0], full[1]);
    tess.numVertexes = tess.numIndexes = 0;
    R_FillCloudStage(sky, 0);
    // A full side is a 9 x 9 grid of points, 81 in all, with 8 x 8 cells of two triangles each:
    // 128 triangles, 384 indexes.
    EXPECT_EQ(tess.numVertexes, 81);
    EXPECT_EQ(tess.numIndexes, 128 * 3);
    R_FillCloudStage(sky, 1);
    R_FillCloudStage(sky, 2);
    EXPECT_EQ(tess.numVertexes, 81) << "one copy of the layer serves every stage";

    // The bottom side never has clouds.
    R_SetSkySideBounds(4, none[0], none[1]);
    R_SetSkySideBounds(5, full[0], full[1]);
    tess.numVertexes = tess.numIndexes = 0;
    R_FillCloudStage(sky, 0);
    EXPECT_EQ(tess.numVertexes, 0);

    // A surrounding sky with three cloud stages fits the batch.
    for (int side = 0; side < 6; side++)
        R_SetSkySideBounds(side, full[0], full[1]);
    tess.numVertexes = tess.numIndexes = 0;
    for (int stage = 0; stage < 3; stage++)
        R_FillCloudStage(sky, stage);
    // Five sides, not six, because the bottom is left out, and the second and third stages add
    // nothing.
    EXPECT_EQ(tess.numVertexes, 5 * 81);

    // Texture coordinates: the ray through each grid point meets a sphere
    // of radius 4096 + h whose centre lies 4096 below the viewer.
    R_InitCloudTexCoords(256);
    const double R = 4096, h = 256;
    // Each entry names a component of (s, t, 1), counted from 1 so that a minus sign can mean
    // negation. Side 4, { -2, -1, 3 }, gives the direction (-t, -s, 1).
    const int sideToVec[6][3] = { { 3, -1, 2 },  { -3, 1, 2 },  { 1, 3, 2 },
                                  { -1, -3, 2 }, { -2, -1, 3 }, { 2, -1, -3 } };
    for (int side = 0; side < 6; side++) {
        for (int t = 0; t < 9; t += 2) {
            for (int s = 0; s < 9; s += 4) {
                // Grid indexes 0 to 8 become -1 to 1, with 4 at the centre.
                double b[3] = { (s - 4) / 4.0, (t - 4) / 4.0, 1 }, v[3];
                for (int j = 0; j < 3; j++) {
                    int k = sideToVec[side][j];
                    v[j] = k < 0 ? -b[-k - 1] : b[k - 1];
                }
                // Along v: |p v + (0, 0, R)| = R + h.
                double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                // Squaring the equation gives vv p^2 + bq p + cq = 0. As cq is negative the roots
                // have opposite signs, and the plus sign picks the one ahead of the viewer.
                // Straight up, bq is 8192 and the root 8704, so p = 256, the cloud height.
                double bq = 2 * R * v[2], cq = R * R - (R + h) * (R + h);
                double p = (-bq + sqrt(bq * bq - 4 * vv * cq)) / (2 * vv);
                double w[3] = { p * v[0], p * v[1], p * v[2] + R };
                double wl = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                const float *got = R_CloudTexCoord(side, t, s);
                SCOPED_TRACE(testing::Message() << side << " " << t << " " << s);
                // The coordinates are angles in radians between the hit point, seen from the
                // sphere's centre, and the x and y axes. Straight overhead both are pi / 2.
                EXPECT_NEAR(got[0], acos(w[0] / wl), 1e-3);
                EXPECT_NEAR(got[1], acos(w[1] / wl), 1e-3);
            }
        }
    }
}

TEST_F(Sky, IteratorDrawsBoxAndCloudsUnlessFastSkyOrLinearFog)
{
    const float a[3] = { -100, -100, 100 }, b[3] = { 100, -100, 100 }, c[3] = { 0, 100, 100 };
    Triangle(a, b, c);
    RB_StageIteratorSky();
    EXPECT_EQ(backEnd.skyDrawn, 1);
    EXPECT_EQ(backEnd.sceneFlags & SCENEF_DRAWING_SKY, 0);
    auto ranges = CallsStarting("DepthRange(");
    ASSERT_GE(ranges.size(), 2u);
    // The sky is drawn at the farthest depth so that it stays behind the world, and the normal
    // range must be back before anything else is drawn.
    EXPECT_EQ(ranges.front(), "DepthRange(1,1)");
    EXPECT_EQ(ranges.back(), "DepthRange(0,1)");
    EXPECT_FALSE(CallsStarting("Begin(").empty()) << "the outer box's strips";
    EXPECT_FALSE(CallsStarting("DrawElements(").empty() && CallsStarting("ArrayElement(").empty())
        << "the cloud layer through the stages";
    EXPECT_GT(tess.numVertexes, 0);

    struct Case {
        const char *name;
        int fastSky, viewFog, viewExp, global, currentExp;
    } quiet[] = {
        { "r_fastsky", 1, 0, 0, 0, 0 },
        { "linear view fog", 0, 1, 0, 0, 0 },
        { "linear global fog", 0, 0, 0, 1, 0 },
    };
    for (const Case &q : quiet) {
        SCOPED_TRACE(q.name);
        SetSetting("r_fastsky", q.fastSky ? "1" : "0");
        backEnd.viewFogInUse = q.viewFog;
        backEnd.viewFogExponential = q.viewExp;
        backEnd.globalFogInEffect = q.global;
        backEnd.currentFogExponential = q.currentExp;
        // The first draw set this to 1, so it is cleared for each case to show that a skipped sky
        // leaves it alone.
        backEnd.skyDrawn = 0;
        fakeGL.calls.clear();
        RB_StageIteratorSky();
        EXPECT_TRUE(fakeGL.calls.empty());
        EXPECT_EQ(backEnd.skyDrawn, 0);
    }
    // An exponential fog leaves the sky drawn.
    SetSetting("r_fastsky", "0");
    // The last case leaves a linear global fog in effect, so this also shows that an exponential
    // view fog is decided on ahead of it.
    backEnd.viewFogInUse = 1;
    backEnd.viewFogExponential = 1;
    RB_StageIteratorSky();
    EXPECT_EQ(backEnd.skyDrawn, 1);
}

TEST_F(Sky, SunOnlyWhereSkyWasDrawn)
{
    WriteWhole(FakePath("gfx/sun.tga"), TGAFile(4, 4, SolidPixels(4, 4, 255, 255, 200, 255)));
    trw.sunShader = R_FindOrBuildShader("gfx/sun", LIGHTMAP_NONE, 1);
    trw.sunDirection[0] = 0;
    trw.sunDirection[1] = 0;
    trw.sunDirection[2] = 1;
    backEnd.skyDrawn = 0;
    fakeGL.calls.clear();
    RB_DrawSunQuads();
    EXPECT_TRUE(fakeGL.calls.empty());
    backEnd.skyDrawn = 1;
    RB_DrawSunQuads();
    auto ranges = CallsStarting("DepthRange(");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "DepthRange(1,1)");
    // The quad 1000 units up, 200 across (far 1750).
    EXPECT_EQ(tess.numIndexes, 0) << "drawn and emptied";
    EXPECT_NEAR(tess.xyz[0][2], 1000, 1e-3);
    // A corner 100 units out on both x and y sums to 200; absolute values make the check
    // independent of which corner comes first.
    float half = fabsf(tess.xyz[0][0]) + fabsf(tess.xyz[0][1]);
    EXPECT_GT(half, 199);
    SetSetting("r_drawSun", "0");
    fakeGL.calls.clear();
    RB_DrawSunQuads();
    EXPECT_TRUE(fakeGL.calls.empty());
}

} // namespace
