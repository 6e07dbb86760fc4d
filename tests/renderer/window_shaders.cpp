// The sky box drawn by Mesa into a real window: six solid-colour box
// images around the viewer; looking up shows "up", along +x "rt", +y
// "bk", -x "lf", -y "ft", and
// with r_fastsky nothing of the sky is drawn.
#include <gtest/gtest.h>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "renderer/tr_world.h"
#include "renderer/tr_image.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_ygl.h"

namespace {

struct Rgb {
    int r, g, b;
};
// The two tables are paired by index: image i is written under the suffix sides[i] in colours[i],
// and the tests pick their expected colour by the same position, so colours[4] is "up" and
// colours[5] "dn".
const char *sides[6] = { "rt", "bk", "lf", "ft", "up", "dn" };
const Rgb colours[6] = { { 255, 0, 0 },   { 0, 255, 0 },   { 0, 0, 255 },
                         { 255, 255, 0 }, { 0, 255, 255 }, { 255, 0, 255 } };

// Black colour, cleared depth, identity model view; a perspective
// projection or none.
void ClearWindow(int perspective)
{
    yglViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    yglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    yglClearColor(0, 0, 0, 1);
    yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    yglMatrixMode(GL_PROJECTION);
    yglLoadIdentity();
    // Without the frustum both matrices stay identity, so vertices from -1 to 1 already span the
    // whole viewport. StageWindow's quad relies on that.
    if (perspective)
        yglFrustum(-1, 1, -0.75, 0.75, 1, 8000);
    yglMatrixMode(GL_MODELVIEW);
    yglLoadIdentity();
}

// The centre pixel of the window.
Rgb CentrePixel(void)
{
    yglFinish();
    uint8_t px[3] = { 0, 0, 0 };
    yglReadPixels(glConfig.vidWidth / 2, glConfig.vidHeight / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    return { px[0], px[1], px[2] };
}

// Builds a sky shader over six written images, then lets each test turn the view and read one
// pixel. The images and the script are written before R_StartShaders and the shader lookup.
class SkyWindow : public ::testing::Test {
  protected:
    shaderDef_t *sky = NULL;
    void SetUp() override
    {
        WindowDrawStart(3, 1);
        for (int i = 0; i < 6; i++) {
            std::string name = std::string("env/box_") + sides[i] + ".tga";
            const Rgb &c = colours[i];
            WriteWhole(FakePath(name.c_str()),
                       TGAFile(8, 8, SolidPixels(8, 8, (uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b, 255)));
        }
        WriteWhole(FakePath("scripts/sky.shader"), "env/sky\n{\nskyparms env/box 0 -\nsurfaceparm sky\n}\n");
        R_StartShaders();
        sky = R_FindOrBuildShader("env/sky", LIGHTMAP_NONE, 1);
        backEnd.zFar = 1750;
        // Sets only the diagonal, for a view along the world axes. The turning is done in the
        // model view matrix by Look.
        for (int i = 0; i < 3; i++)
            backEnd.viewAxis[i][i] = 1;
    }
    void TearDown() override { WindowDrawStop(); }

    // Draws a sky batch of a cube around the viewer with the view turned
    // by (angle, axis) and answers the centre pixel.
    Rgb Look(float angle, float x, float y, float z)
    {
        ClearWindow(1);
        // ClearWindow has left the model view matrix current and at identity, so this is the whole
        // view transform. It turns the world rather than the eye: 90 about y carries +x to -z,
        // which is where the eye looks.
        yglRotatef(angle, x, y, z);
        RB_StartSurfaceBatch(sky, 0);
        const float s = 100;
        const float corners[8][3] = { { -s, -s, -s }, { s, -s, -s }, { s, s, -s }, { -s, s, -s },
                                      { -s, -s, s },  { s, -s, s },  { s, s, s },  { -s, s, s } };
        // The corners of a face go round its edge, so cutting it along f[0] to f[2] gives two
        // triangles that cover it. A list that crossed over would leave a gap.
        const int faces[6][4] = { { 0, 1, 2, 3 }, { 4, 5, 6, 7 }, { 0, 1, 5, 4 },
                                  { 2, 3, 7, 6 }, { 1, 2, 6, 5 }, { 0, 3, 7, 4 } };
        for (int v = 0; v < 8; v++)
            memcpy(tess.xyz[v], corners[v], sizeof(corners[v]));
        // The faces share eight vertices, while the indexes come to 6 * 6 = 36. Vertices are
        // stored from slot 0 but indexes are appended, so the batch has to be empty at this point.
        tess.numVertexes = 8;
        for (const auto &f : faces) {
            const int tri[6] = { f[0], f[1], f[2], f[0], f[2], f[3] };
            for (int k : tri)
                tess.indexes[tess.numIndexes++] = (uint32_t)k;
        }
        // Cleared just before the flush, so that after Look the flag speaks for this batch alone.
        backEnd.skyDrawn = 0;
        RB_EndSurface();
        return CentrePixel();
    }
};

void ExpectNear(const Rgb &got, const Rgb &want)
{
    EXPECT_NEAR(got.r, want.r, 8);
    EXPECT_NEAR(got.g, want.g, 8);
    EXPECT_NEAR(got.b, want.b, 8);
}

TEST_F(SkyWindow, EachDirectionShowsItsBoxImage)
{
    // Stops here if the script did not yield a real shader, as the colour checks below would then
    // say nothing about the sky.
    ASSERT_FALSE(sky->defaultShader);
    ASSERT_EQ(sky->preferredIterator, ITER_SKY);
    // The eye looks down its -z: turned half round x it looks up (+z).
    {
        SCOPED_TRACE("up");
        ExpectNear(Look(180, 1, 0, 0), colours[4]);
        EXPECT_EQ(backEnd.skyDrawn, 1);
    }
    {
        SCOPED_TRACE("down");
        ExpectNear(Look(0, 1, 0, 0), colours[5]);
    }
    {
        SCOPED_TRACE("along +x: rt");
        ExpectNear(Look(90, 0, 1, 0), colours[0]);
    }
    {
        SCOPED_TRACE("along +y: bk");
        ExpectNear(Look(-90, 1, 0, 0), colours[1]);
    }
    {
        SCOPED_TRACE("along -y: ft");
        ExpectNear(Look(90, 1, 0, 0), colours[3]);
    }
    {
        SCOPED_TRACE("along -x: lf");
        ExpectNear(Look(-90, 0, 1, 0), colours[2]);
    }
}

TEST_F(SkyWindow, FastSkyDrawsNoSky)
{
    SetSetting("r_fastsky", "1");
    Rgb got = Look(180, 1, 0, 0);
    // The channels come from unsigned bytes, so the sum is 0 only when all three are. The "up"
    // image in this view would give 0 + 255 + 255 = 510.
    EXPECT_EQ(got.r + got.g + got.b, 0);
    EXPECT_EQ(backEnd.skyDrawn, 0);
}

} // namespace

namespace {

class StageWindow : public ::testing::Test {
  protected:
    void SetUp() override { WindowDrawStart(3, 1); }
    void TearDown() override
    {
        // The test points trw.lightmaps at a local variable of its own, which is gone by now, so
        // the pointer is dropped before the renderer stops.
        trw.lightmaps = NULL;
        trw.numLightmaps = 0;
        WindowDrawStop();
    }
    // One screen-filling quad through the shader; the centre pixel.
    Rgb Draw(shaderDef_t *shader)
    {
        ClearWindow(0);
        RB_StartSurfaceBatch(shader, 0);
        const float corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        for (int i = 0; i < 4; i++) {
            tess.xyz[i][0] = corners[i][0];
            tess.xyz[i][1] = corners[i][1];
            tess.xyz[i][2] = 0;
            for (int pair = 0; pair < 2; pair++) {
                // Maps -1..1 to 0..1, so corner (1, -1) gets (1, 0). Both pairs get the same
                // values, so the lightmap and the texture stages cover the quad alike.
                tess.texCoords[i][pair][0] = (corners[i][0] + 1) / 2;
                tess.texCoords[i][pair][1] = (corners[i][1] + 1) / 2;
            }
            memset(tess.vertexColors[i], 255, 4);
        }
        tess.numVertexes = 4;
        const uint32_t quad[6] = { 0, 1, 2, 0, 2, 3 };
        for (uint32_t v : quad)
            tess.indexes[tess.numIndexes++] = v;
        RB_EndSurface();
        return CentrePixel();
    }
};

TEST_F(StageWindow, MultitextureAndTwoPassGiveOnePicture)
{
    auto lightmap = SolidPixels(8, 8, 128, 200, 64, 255);
    textureImage_t *lm = R_CreateImage("*lightmap0", lightmap.data(), 8, 8, 0, 0, GL_CLAMP);
    trw.lightmaps = &lm;
    trw.numLightmaps = 1;
    WriteWhole(FakePath("textures/t.tga"), TGAFile(8, 8, SolidPixels(8, 8, 200, 100, 50, 255)));
    const char *body = "\n{\ncull disable\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap textures/t.tga\n"
                       "blendfunc filter\nrgbGen identity\n}\n}\n";
    // The body starts and ends with a newline, so "lm/two" begins on its own line and the two
    // shaders differ in name only.
    WriteWhole(FakePath("scripts/lm.shader"), std::string("lm/one") + body + "lm/two" + body);
    R_StartShaders();
    if (!yglActiveTextureARB)
        GTEST_SKIP() << "no multitexture in this driver";
    shaderDef_t *one = R_FindOrBuildShader("lm/one", 0, 1);
    auto multitexture = yglActiveTextureARB;
    // With the pointer NULL, the builder keeps lm/two as two stages instead of folding them into
    // one. It is put back before the assertions, because a failing ASSERT leaves the test at once.
    yglActiveTextureARB = NULL;
    shaderDef_t *two = R_FindOrBuildShader("lm/two", 0, 1);
    yglActiveTextureARB = multitexture;
    ASSERT_EQ(one->stageCount, 1);
    ASSERT_EQ(one->texEnvMode, GL_MODULATE);
    ASSERT_EQ(two->stageCount, 2);

    Rgb a = Draw(one), b = Draw(two);
    // One step per channel allows for rounding between the single pass and the blended one. The
    // product expected below is (100, 78, 12) in integer division, for example 128 * 200 / 255 =
    // 100.
    EXPECT_NEAR(a.r, b.r, 1);
    EXPECT_NEAR(a.g, b.g, 1);
    EXPECT_NEAR(a.b, b.b, 1);
    // Both are the lightmap times the texture.
    ExpectNear(a, { 128 * 200 / 255, 200 * 100 / 255, 64 * 50 / 255 });
}

} // namespace
