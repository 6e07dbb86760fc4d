// Images, 2D pictures, a bitmap font and a cinematic frame drawn by Mesa
// into a real window, judged by texture read-back and by screenshots
// written by the screenshot code; the renderer's start and shutdown over
// the window, and its entry point (this program links the real one).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdarg.h>

#include <SDL2/SDL.h>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "renderer/tr_world.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_font.h"
#include "renderer/tr_glimp.h"
#include "renderer/tr_image.h"
#include "renderer/tr_init.h"
#include "renderer/tr_shots.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_ygl.h"
#include "renderer/tr_scene.h"

namespace {

// Starts the window before each test and stops it afterwards. The probes and size checks below
// count on a picture of 640 x 480.
class Window : public ::testing::Test {
  protected:
    void SetUp() override { WindowDrawStart(3, 2); }
    void TearDown() override { WindowDrawStop(); }
};

struct Level {
    int format, width, height;
};
// Asks the driver, not the image record, what it holds for one mip level. The format comes back as
// the upload requested it, which may be a sized format or a bare component count.
Level Uploaded(textureImage_t *image, int level)
{
    yglBindTexture(GL_TEXTURE_2D, image->texnum);
    GLint format = 0, w = 0, h = 0;
    yglGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
    yglGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    yglGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    yglBindTexture(GL_TEXTURE_2D, 0);
    // The raw binds above go past the state cache. Recording texture 0 keeps the cache in step
    // with the driver; otherwise it could still name an older texture and a later bind of that one
    // could be skipped.
    glState.currentTextures[glState.currentUnit] = 0;
    return { format, w, h };
}

TEST_F(Window, UploadsAsTheDriverHoldsThem)
{
    ASSERT_GT(glConfig.vidWidth, 0);
    EXPECT_EQ(glConfig.vidWidth, 640);
    // The two pictures differ only in alpha. A picture that is opaque throughout gets a format
    // without alpha, while alpha 100 calls for one with it.
    auto opaque = SolidPixels(16, 16, 10, 20, 30, 255);
    auto clear = SolidPixels(16, 16, 10, 20, 30, 100);

    SetSetting("r_texturebits", "32");
    Level a = Uploaded(R_CreateImage("opaque32", opaque.data(), 16, 16, 0, 0, GL_CLAMP), 0);
    EXPECT_EQ(a.format, GL_RGB8);
    SetSetting("r_texturebits", "16");
    EXPECT_EQ(Uploaded(R_CreateImage("clear16", clear.data(), 16, 16, 0, 0, GL_CLAMP), 0).format, GL_RGBA4);
    EXPECT_EQ(Uploaded(R_CreateImage("opaque16", opaque.data(), 16, 16, 0, 0, GL_CLAMP), 0).format, GL_RGB5);
    // With 0 no depth is requested, and the internal format is the old style component count: 4
    // with alpha, 3 without.
    SetSetting("r_texturebits", "0");
    EXPECT_EQ(Uploaded(R_CreateImage("clear0", clear.data(), 16, 16, 0, 0, GL_CLAMP), 0).format, 4);
    EXPECT_EQ(Uploaded(R_CreateImage("opaque0", opaque.data(), 16, 16, 0, 0, GL_CLAMP), 0).format, 3);

    // 3 x 5 rounds down to 2 x 4.
    Level odd = Uploaded(R_CreateImage("odd", opaque.data(), 3, 5, 0, 0, GL_CLAMP), 0);
    EXPECT_EQ(odd.width, 2);
    EXPECT_EQ(odd.height, 4);

    // Picmip 2: level 0 at 4 x 4, then 2 x 2 and 1 x 1.
    SetSetting("r_picmip", "2");
    // The two flags after the size ask for mipmaps and for picmip. Picmip 2 halves the size twice,
    // 16 to 8 to 4, before level 0 is uploaded.
    textureImage_t *pm = R_CreateImage("pm", opaque.data(), 16, 16, 1, 1, GL_REPEAT);
    Level l0 = Uploaded(pm, 0), l2 = Uploaded(pm, 2);
    EXPECT_EQ(l0.width, 4);
    EXPECT_EQ(l2.width, 1);
    // Without the picmip flag the setting is ignored: the levels run 16, 8, 4, 2, 1, so level 4 is
    // the 1 x 1 one.
    textureImage_t *nopm = R_CreateImage("nopm", opaque.data(), 16, 16, 1, 0, GL_REPEAT);
    EXPECT_EQ(Uploaded(nopm, 0).width, 16);
    EXPECT_EQ(Uploaded(nopm, 4).width, 1);
}

TEST_F(Window, UnchangedPowersOfTwoKeepTheirBytes)
{
    SetSetting("r_gamma", "2");
    // The table is rebuilt by hand because the new gamma has to be in it before the images below
    // are created.
    R_BuildColorTables();
    // If the table left 100 unchanged, the plain and the mipmapped image would read back alike and
    // the test would prove nothing.
    ASSERT_NE(tr.gammaTable[100], 100);
    auto pic = SolidPixels(4, 4, 100, 50, 25, 255);
    textureImage_t *plain = R_CreateImage("plain", pic.data(), 4, 4, 0, 0, GL_CLAMP);
    // The same pixels with mipmaps go through the gamma table on upload, while the plain image of
    // the same size is uploaded byte for byte.
    textureImage_t *mipped = R_CreateImage("mipped", pic.data(), 4, 4, 1, 0, GL_CLAMP);
    uint8_t back[4 * 4 * 4];
    yglBindTexture(GL_TEXTURE_2D, plain->texnum);
    yglGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(back[0], 100);
    EXPECT_EQ(back[1], 50);
    yglBindTexture(GL_TEXTURE_2D, mipped->texnum);
    yglGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(back[0], tr.gammaTable[100]);
    EXPECT_EQ(back[1], tr.gammaTable[50]);
    yglBindTexture(GL_TEXTURE_2D, 0);
    glState.currentTextures[glState.currentUnit] = 0;
}

// A lightmapped image shader drawn by the tesselator: texture times
// lightmap in one pass of two units, by the fast path and by the generic
// iterator. The texture changes along x and the lightmap along y, so
// coordinates given to the wrong unit show.
TEST_F(Window, LightmapTimesTextureOnTwoUnits)
{
    // The entry point is null where the driver lacks multitexture, and without it there is no
    // second unit to test.
    ASSERT_NE(yglActiveTextureARB, nullptr);
    std::vector<uint8_t> tex(8 * 8 * 4), lm(8 * 8 * 4);
    // Each half has its own colour in both pictures, so the four quarters of the quad give four
    // different products.
    const uint8_t left[3] = { 200, 100, 50 }, right[3] = { 100, 200, 250 };
    const uint8_t top[3] = { 255, 128, 64 }, bottom[3] = { 128, 255, 255 };
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            memcpy(&tex[(y * 8 + x) * 4], x < 4 ? left : right, 3);
            tex[(y * 8 + x) * 4 + 3] = 255;
            memcpy(&lm[(y * 8 + x) * 4], y < 4 ? top : bottom, 3);
            lm[(y * 8 + x) * 4 + 3] = 255;
        }
    // (One picture under two names: shaders are found by name, the fast
    // path is chosen when one is built.)
    WriteWhole(FakePath("gfx/stone.tga"), TGAFile(8, 8, tex));
    WriteWhole(FakePath("gfx/stone2.tga"), TGAFile(8, 8, tex));
    // The lightmap is clamped and has no mipmaps or picmip, so its eight rows reach the driver at
    // full size.
    textureImage_t *lightmap = R_CreateImage("*lightmap0", lm.data(), 8, 8, 0, 0, GL_CLAMP);
    trw.lightmaps = &lightmap;
    trw.numLightmaps = 1;

    struct Path {
        const char *ignoreFastPath, *shader;
        int iterator;
    } paths[] = { { "0", "gfx/stone", ITER_LIGHTMAPPED_MULTITEXTURE }, { "1", "gfx/stone2", ITER_GENERIC } };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.ignoreFastPath);
        // This has to be set before the shader is registered, since changing it later would not
        // alter an iterator already chosen.
        SetSetting("r_ignoreFastPath", path.ignoreFastPath);
        shaderDef_t *shader = R_GetShaderByHandle(R_RegisterShaderWithLightmap(path.shader, 0));
        ASSERT_FALSE(shader->defaultShader);
        // Checks that the intended path is really under test; otherwise both rounds could draw
        // through the same iterator and still show the right colours.
        EXPECT_EQ(shader->preferredIterator, path.iterator);
        EXPECT_EQ(shader->texEnvMode, GL_MODULATE);

        yglClearColor(0, 0, 0, 1);
        yglClear(GL_COLOR_BUFFER_BIT);
        RB_Set2DProjection();
        RB_StartSurfaceBatch(shader, 0);
        // Corners run clockwise from the top left and serve twice: as texture coordinates, and
        // scaled by 200 and moved by 100 as screen positions from 100 to 300.
        const float corner[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        for (int v = 0; v < 4; v++) {
            tess.xyz[v][0] = 100 + 200 * corner[v][0];
            tess.xyz[v][1] = 100 + 200 * corner[v][1];
            tess.xyz[v][2] = 0;
            tess.texCoords[v][0][0] = corner[v][0];
            // Each unit's unused axis is held at 0.5. With the units swapped, the texture would no
            // longer change along x nor the lightmap along y, and the probes would miss.
            tess.texCoords[v][0][1] = 0.5f;
            tess.texCoords[v][1][0] = 0.5f;
            tess.texCoords[v][1][1] = corner[v][1];
            // White vertex colours leave the product of the two textures untinted, whether or not
            // the path multiplies by them.
            memset(tess.vertexColors[v], 255, 4);
        }
        // Two triangles, 3-0-2 and 2-0-1, share the diagonal from the top left to the bottom right
        // corner.
        const uint32_t quad[6] = { 3, 0, 2, 2, 0, 1 };
        memcpy(tess.indexes, quad, sizeof(quad));
        tess.numVertexes = 4;
        tess.numIndexes = 6;
        RB_EndSurface();
        yglFinish();

        struct Probe {
            int x, y;
            const uint8_t *t, *l;
        } probes[] = { { 150, 150, left, top },
                       { 250, 150, right, top },
                       { 150, 250, left, bottom },
                       { 250, 250, right, bottom } };
        // Probes lie 50 pixels from the colour change at 200. At 25 pixels a texel that is two
        // texels, far enough that filtering does not mix the halves.
        for (const Probe &p : probes) {
            uint8_t got[4];
            yglPixelStorei(GL_PACK_ALIGNMENT, 1);
            // OpenGL counts rows from the bottom while the probes count from the top: y = 150 in a
            // window 480 high is row 329.
            yglReadPixels(p.x, glConfig.vidHeight - 1 - p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, got);
            // Modulation multiplies the channels as fractions of 255: green at the top left is 100
            // x 128 / 255, about 50. The tolerance of 2 covers rounding in the driver.
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(got[k], p.t[k] * p.l[k] / 255.0, 2) << p.x << "," << p.y << " channel " << k;
        }
        GL_State(GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE);
    }
    // trw.lightmaps holds the address of this function's local pointer, which is gone once the
    // test returns.
    trw.lightmaps = nullptr;
    trw.numLightmaps = 0;
}

// The test frame: a console background over the top half, one line of
// glyphs, two pictures (one blended), a rotated one and a 4 x 4 cinematic
// frame; then a screenshot of it.
std::string DrawTestFrame(bool shot = true)
{
    WriteWhole(FakePath("gfx/white.tga"), TGAFile(8, 8, SolidPixels(8, 8, 255, 255, 255, 255)));
    WriteWhole(FakePath("gfx/conback.tga"), TGAFile(8, 8, SolidPixels(8, 8, 0, 0, 160, 255)));
    // A glyph whose left half is ink and right half clear.
    std::vector<uint8_t> glyph(16 * 16 * 4, 255);
    // Alpha 0 in columns 8 to 15 lets the background show through the right half, which tells a
    // blended glyph from a solid block.
    for (int y = 0; y < 16; y++)
        for (int x = 8; x < 16; x++)
            glyph[(y * 16 + x) * 4 + 3] = 0;
    WriteWhole(FakePath("gfx/glyph.tga"), TGAFile(16, 16, glyph));
    // The font and its glyph picture have to be on disk before the registration below looks for
    // them.
    WriteTestFont();

    fontData_t font;
    memset(&font, 0, sizeof(font));
    RE_RegisterFont("console", 12, &font);
    shaderHandle_t white = RE_RegisterShaderNoMip("gfx/white");
    shaderHandle_t conback = RE_RegisterShaderNoMip("gfx/conback");

    RE_BeginFrame(0);
    // A null colour goes back to plain white, so the background keeps the blue of its own picture.
    RE_SetColor(NULL);
    RE_StretchPic(0, 0, 640, 240, 0, 0, 1, 1, conback);
    const float yellow[4] = { 1, 1, 0, 1 };
    RE_SetColor(yellow);
    for (int i = 0; i < 8; i++) {
        const fontGlyph_t &g = font.glyphs['A'];
        // Glyphs are 32 wide and start at 16. The first has its ink from 16 to 31 and is clear
        // from 32 to 47, where the probes at x = 24 and x = 40 look.
        RE_StretchPic(16.0f + i * 32, 100, 32, 32, g.texCoords[0], g.texCoords[1], g.texCoords[2],
                      g.texCoords[3], g.glyph);
    }
    const float red[4] = { 1, 0, 0, 1 };
    RE_SetColor(red);
    RE_StretchPic(40, 300, 100, 80, 0, 0, 1, 1, white);
    const float halfGreen[4] = { 0, 1, 0, 0.5f };
    RE_SetColor(halfGreen);
    // This one overlaps the red picture from (90, 340) to (140, 380). At half alpha it gives 128,
    // 128, 0 there and 0, 128, 0 over black.
    RE_StretchPic(90, 340, 100, 80, 0, 0, 1, 1, white);
    RE_SetColor(NULL);
    // Even at angle 0 the picture is drawn as a diamond inside its square: the centre (280, 320)
    // is white, while (262, 302) near the corner stays black.
    RE_RotatedPic(260, 300, 40, 40, 0, 0, 1, 1, white, 0);
    // The pictures so far are only queued. Running the queue here puts them on the screen before
    // the cinematic frame is drawn.
    R_FinishCommands();

    // Cinematic quadrants of 2 x 2 texels: red, green / blue, white.
    std::vector<uint8_t> frame(4 * 4 * 4, 255);
    const uint8_t quadrant[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };
    // Halving both coordinates picks the quadrant: texel (3, 1) gives 0 x 2 + 1, which is green.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            memcpy(&frame[(y * 4 + x) * 4], quadrant[(y / 2) * 2 + x / 2], 3);
    // Each texel covers 32 pixels, so probes about 10 pixels inside the outer edges fall in the
    // outermost texels, where filtering has a single colour to work with.
    Draw_StretchRaw(400, 300, 128, 128, 4, 4, frame.data(), 0, 1);

    if (!shot) {
        // The frame is closed here too, so that each RE_BeginFrame has its RE_EndFrame whether or
        // not a screenshot is taken.
        RE_EndFrame(NULL, NULL);
        return "";
    }
    WriteWhole(FakePath("screenshots/x"), "");
    FakeCommand({ "screenshot", "frame" });
    // The screenshot has to come before the frame ends, because the back buffer's contents are
    // undefined once the buffers have been swapped.
    R_ScreenshotCmd();
    RE_EndFrame(NULL, NULL);
    std::string picture = ReadWholeFile(FakePath("screenshots/frame.tga"));
    // Setting this environment variable to a path keeps a copy of the picture there, for looking
    // at a failure by eye.
    if (getenv("KEST_KEEP_SHOT"))
        WriteWhole(getenv("KEST_KEEP_SHOT"), picture);
    return picture;
}

void CheckTestFrame(const std::string &shot)
{
    // A missing or short file stops the check here, before any pixel is looked up in it.
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
    struct Probe {
        int x, y, r, g, b;
        const char *what;
    } probes[] = {
        { 400, 60, 0, 0, 160, "console background" },
        { 24, 116, 255, 255, 0, "glyph ink in the text colour" },
        { 40, 116, 0, 0, 160, "clear half of the glyph" },
        { 60, 320, 255, 0, 0, "red picture" },
        { 120, 360, 128, 128, 0, "half green over red" },
        { 170, 400, 0, 128, 0, "half green over black" },
        { 280, 320, 255, 255, 255, "rotated picture's centre" },
        { 262, 302, 0, 0, 0, "outside the rotated diamond" },
        { 410, 310, 255, 0, 0, "cinematic top left" },
        { 518, 310, 0, 255, 0, "cinematic top right" },
        { 410, 418, 0, 0, 255, "cinematic bottom left" },
        { 518, 418, 255, 255, 255, "cinematic bottom right" },
        { 600, 450, 0, 0, 0, "nothing drawn" },
    };
    // Probe positions count from the top left, as the drawing calls do. The tolerance of 3 allows
    // for rounding in blending and filtering.
    for (const Probe &p : probes) {
        ShotPixel got = PixelAt(shot, p.x, p.y);
        EXPECT_NEAR(got.r, p.r, 3) << p.what;
        EXPECT_NEAR(got.g, p.g, 3) << p.what;
        EXPECT_NEAR(got.b, p.b, 3) << p.what;
    }
}

TEST_F(Window, FrameShowsTheRightColours)
{
    // The frame leaves part of the screen undrawn, and two of the probes expect black or a blend
    // over black there.
    yglClearColor(0, 0, 0, 1);
    yglClear(GL_COLOR_BUFFER_BIT);
    CheckTestFrame(DrawTestFrame());
}

TEST_F(Window, RenderThreadDrawsTheSameFrame)
{
    yglClearColor(0, 0, 0, 1);
    yglClear(GL_COLOR_BUFFER_BIT);
    // Drawn without the render thread, this picture is the reference that the threaded ones must
    // equal byte for byte.
    std::string direct = DrawTestFrame();
    RE_BeginFrame(0);
    RE_EndFrame(NULL, NULL);
    SetSetting("r_smp", "1");
    R_StartRenderThread();
    ASSERT_EQ(glConfig.smpActive, 1) << fake.printed;
    for (int frame = 0; frame < 3; frame++) {
        // Waits for the render thread and brings the context back to this one. The clear below is
        // a direct OpenGL call and needs the context current on the calling thread.
        R_FinishCommands();
        yglClear(GL_COLOR_BUFFER_BIT);
        std::string threaded = DrawTestFrame();
        // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 921618 bytes
        // each.
        EXPECT_TRUE(threaded == direct) << "frame " << frame;
    }
    // Two hundred frames handed over and back, then the same picture.
    for (int frame = 0; frame < 200; frame++)
        DrawTestFrame(false);
    R_FinishCommands();
    yglClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(DrawTestFrame() == direct) << "after 200 frames";
    R_StopRenderThread();
    EXPECT_EQ(glConfig.smpActive, 0);
}

// A video-mapped picture drawn by the render thread: the client's upload of
// the cinematic frame happens on that thread, inside the batch, and shows.
int UploadGreenFrame(int handle)
{
    // Static storage keeps the pixels alive after the callback returns, in case they are read
    // later than the call itself.
    static std::vector<uint8_t> frame;
    frame = SolidPixels(4, 4, 0, 200, 0, 255);
    RE_LoadCinematicFrame(4, 4, 4, 4, frame.data(), handle, 1);
    return 1;
}
// Reports nothing for any handle, so the green upload is the one source of cinematic pixels in
// this test.
int AdvanceNoCinematic(int)
{
    return 0;
}

TEST_F(Window, RenderThreadUploadsAVideoMapFrame)
{
    fakeImports.CIN_UploadFrame = UploadGreenFrame;
    fakeImports.CIN_AdvanceCinematic = AdvanceNoCinematic;
    // The picture behind the shader is red and the cinematic frame green, so the colour read back
    // tells which of the two was drawn.
    WriteWhole(FakePath("gfx/video.tga"), TGAFile(8, 8, SolidPixels(8, 8, 255, 0, 0, 255)));
    shaderDef_t *shader = R_GetShaderByHandle(RE_RegisterShaderNoMip("gfx/video"));
    ASSERT_FALSE(shader->defaultShader);
    // The stage is turned into a video map by hand, before the render thread starts, so the shader
    // is not changed while that thread may be reading it.
    shader->stages[0]->bundle[0].isCinematic = 1;
    shader->stages[0]->bundle[0].cinematicHandle = 1;
    SetSetting("r_smp", "1");
    R_StartRenderThread();
    ASSERT_EQ(glConfig.smpActive, 1);
    RE_BeginFrame(0);
    RE_SetColor(NULL);
    RE_StretchPic(100, 100, 64, 64, 0, 0, 1, 1, shader->index);
    R_FinishCommands();
    uint8_t got[4];
    yglPixelStorei(GL_PACK_ALIGNMENT, 1);
    // (132, 132) is the middle of the picture, which covers 100 to 163 on both axes.
    yglReadPixels(132, glConfig.vidHeight - 1 - 132, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, got);
    RE_EndFrame(NULL, NULL);
    R_StopRenderThread();
    EXPECT_NEAR(got[0], 0, 2);
    EXPECT_NEAR(got[1], 200, 2) << "the cinematic's frame, not the picture's image";
    EXPECT_NEAR(got[2], 0, 2);
    shader->stages[0]->bundle[0].isCinematic = 0;
}

// The renderer's own start and shutdown over the window: a level change
// (shutdown 0) keeps the window and the next start does not make another;
// a restart (shutdown 1) closes it. Images are kept across a level change
// only with their records off the hunk (r_cacheShaders, forced off at the
// start), so even with r_cache the level's textures go with it. With the
// render thread, shutting down hands the context back to this thread,
// which goes on using it.
std::vector<std::string> registeredCommands;
// Keeps the names now registered. A name added twice stays in the list twice, which is how the
// count of gfxinfo below would show a double registration.
void RecordAddCommand(const char *name, void (*)(void))
{
    registeredCommands.push_back(name);
}
// Removes every copy of the name, so after a shutdown the list is empty exactly when each
// registered command has also been deleted.
void RecordDeleteCommand(const char *name)
{
    registeredCommands.erase(std::remove(registeredCommands.begin(), registeredCommands.end(), name),
                             registeredCommands.end());
}
void NoZoneFreeAll(void) {}

TEST(RendererStart, ALevelChangeKeepsTheWindowAndARestartClosesIt)
{
    FakeDrawImports();
    fakeImports.Cmd_AddCommand = RecordAddCommand;
    fakeImports.Cmd_DeleteCommand = RecordDeleteCommand;
    fakeImports.ZoneFreeAll = NoZoneFreeAll;
    // An empty configuration is how a full shutdown leaves things, so the first run starts from
    // the same point as the later ones.
    memset(&glConfig, 0, sizeof(glConfig));
    const struct {
        const char *cache, *smp;
    } runs[] = { { "1", "0" }, { "0", "0" }, { "1", "1" } };
    // Each run goes through start, level change, start and restart. It ends with the window
    // closed, so the next run has to make its own.
    for (const auto &run : runs) {
        const char *cache = run.cache;
        SCOPED_TRACE(std::string("r_cache ") + cache + ", r_smp " + run.smp);
        SetSetting("r_smp", run.smp);
        SetSetting("r_mode", "3");
        SetSetting("r_fullscreen", "0");
        SetSetting("r_ext_compressed_textures", "0");
        SetSetting("r_cache", cache);
        SetSetting("r_maxpolys", "100");
        // The captured text is cleared before each step, so a message found or missed below
        // belongs to that step alone.
        fake.printed[0] = 0;
        rendererConfig_t config;
        RE_StartRegistration(&config);
        std::string printed = fake.printed;
        EXPECT_NE(printed.find("Initializing OpenGL subsystem\n"), std::string::npos);
        EXPECT_EQ(config.vidWidth, 640);
        EXPECT_EQ(std::count(registeredCommands.begin(), registeredCommands.end(), "gfxinfo"), 1);
        EXPECT_EQ(glConfig.smpActive, run.smp[0] == '1');
        // r_maxpolys below its floor still allows 4096 polygons.
        EXPECT_EQ(rf.maxPolysInUse, 4096);
        EXPECT_EQ(rf.maxPolyVertsInUse, 8192);
        // The registration's one command: an empty picture in the default
        // shader.
        const commandBuffer_t &queued = rf.frameData[rf.smpFrame]->commands;
        // A queue exactly one picture command long proves that nothing else was added, and makes
        // it valid to read the first entry as that type.
        ASSERT_EQ(queued.used, (int)sizeof(picCmd_t));
        const picCmd_t *first = (const picCmd_t *)queued.cmds;
        EXPECT_EQ(first->id, CMD_PIC);
        EXPECT_EQ(first->shader, tr.defaultShader);
        EXPECT_EQ(first->w, 0);
        EXPECT_EQ(first->h, 0);
        EXPECT_EQ(first->s2, 1);
        EXPECT_EQ(first->t2, 1);
        auto pic = SolidPixels(4, 4, 1, 2, 3, 255);
        // The texture number is copied out because the image record does not outlive the level,
        // while the number can still be put to the driver after the shutdown.
        GLuint texture = (GLuint)R_CreateImage("level", pic.data(), 4, 4, 0, 0, GL_CLAMP)->texnum;
        ASSERT_TRUE(yglIsTexture(texture));

        fake.printed[0] = 0;
        RE_Shutdown(0);
        EXPECT_TRUE(GLimp_WindowExists());
        EXPECT_EQ(glConfig.smpActive, 0);
        EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr) << "the context is this thread's again";
        EXPECT_EQ(std::string(fake.printed).find("Shutting down OpenGL subsystem"), std::string::npos);
        EXPECT_TRUE(registeredCommands.empty());
        // The question can be asked at all because the window and its context are still there
        // after a level change.
        EXPECT_FALSE(yglIsTexture(texture)) << "a level change deletes the textures it does not keep";

        fake.printed[0] = 0;
        RE_StartRegistration(&config);
        printed = fake.printed;
        EXPECT_EQ(printed.find("Initializing OpenGL subsystem"), std::string::npos) << "no second window";
        EXPECT_EQ(printed.find("...created window@"), std::string::npos);
        // The driver's name ties this check to Mesa's software rasterizer; on another driver this
        // line fails.
        EXPECT_NE(printed.find("GL_RENDERER: llvmpipe"), std::string::npos) << "gfxinfo again";
        EXPECT_NE(printed.find("----- finished R_Init -----\n"), std::string::npos);
        EXPECT_EQ(config.vidWidth, 640);
        // How surfaces reach the driver, by r_primitives; an unknown value
        // names nothing and the next line runs on.
        const struct {
            const char *primitives, *line;
        } primitiveLines[] = { { "0", "rendering primitives: single glDrawElements\n" },
                               { "1", "rendering primitives: multiple glArrayElement\n" },
                               { "-1", "rendering primitives: none\n" },
                               { "5", "rendering primitives: texturemode: " } };
        for (const auto &p : primitiveLines) {
            SetSetting("r_primitives", p.primitives);
            fake.printed[0] = 0;
            // The command's handler is called directly and reads the setting afresh, so no restart
            // is needed between values.
            R_GfxInfoCmd();
            EXPECT_NE(std::string(fake.printed).find(p.line), std::string::npos) << p.primitives;
        }
        SetSetting("r_primitives", "0");

        fake.printed[0] = 0;
        RE_Shutdown(1);
        EXPECT_FALSE(GLimp_WindowExists());
        EXPECT_NE(std::string(fake.printed).find("Shutting down OpenGL subsystem\n"), std::string::npos);
        // The configuration is emptied along with the window, which makes the next run's start a
        // first start again.
        EXPECT_EQ(glConfig.vidWidth, 0);
    }
    FakeDrawStop();
}

} // namespace

namespace {

class Exports : public ::testing::Test {
  protected:
    void SetUp() override { FakeDrawStart(); }
    void TearDown() override
    {
        // Asking for the exports leaves ri pointing at the renderer's own copy. Pointing it back
        // lets later changes to fakeImports reach the renderer.
        ri = &fakeImports;
        FakeDrawStop();
    }
};

// Prints through the caller's own table, so that the message shows that
// the table was taken before the version was looked at.
std::string callerPrinted;
void CallerPrintf(int, const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    callerPrinted += text;
}

TEST_F(Exports, OtherVersionsAreRefusedAfterTheImportsAreTaken)
{
    rendererImports_t caller = fakeImports;
    // Nothing but the print function differs from the fixture's table, so text in callerPrinted
    // can only have come through the caller's own imports.
    caller.Printf = CallerPrintf;
    // One version on each side of the expected 8, so a check that refused only older callers, or
    // only newer ones, would fail.
    for (int version : { 7, 9 }) {
        SCOPED_TRACE(version);
        callerPrinted.clear();
        EXPECT_EQ(R_GetRendererExports(version, &caller), nullptr);
        EXPECT_EQ(callerPrinted,
                  "Mismatched REF_API_VERSION: expected 8, got " + std::to_string(version) + "\n");
        ASSERT_NE(ri, nullptr);
        EXPECT_EQ(memcmp(ri, &caller, sizeof(caller)), 0) << "the renderer keeps the caller's imports";
        EXPECT_NE(ri, &caller) << "as a copy of its own";
    }
}

TEST_F(Exports, EverySlotButFourteenIsFilled)
{
    rendererExports_t *re = R_GetRendererExports(REF_API_VERSION, &fakeImports);
    ASSERT_NE(re, nullptr);
    void (*const *slots)(void) = (void (*const *)(void))re;
    // Walking the table as plain pointers covers each slot without naming it, so an entry left
    // unset shows up with its number.
    for (int slot = 0; slot < RENDERER_EXPORT_SLOTS; slot++) {
        if (slot == 14)
            EXPECT_EQ(slots[slot], nullptr);
        else
            EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    }
    // A second call fills the same table again.
    EXPECT_EQ(R_GetRendererExports(REF_API_VERSION, &fakeImports), re);
}

TEST_F(Exports, EntityTypesOutsideTheTableAreDropErrors)
{
    rendererExports_t *re = R_GetRendererExports(REF_API_VERSION, &fakeImports);
    ASSERT_NE(re, nullptr);
    tr.registered = 1;
    refEntity_t entity;
    memset(&entity, 0, sizeof(entity));
    // One value beyond each end: a check of the upper bound alone would let -1 through.
    for (int32_t type : { 10, -1 }) {
        // As a module writes it: a word that need not be one of the types.
        memcpy(&entity.reType, &type, sizeof(type));
        EXPECT_TRUE(RaisesError([&] { re->RE_AddRefEntityToScene(&entity); })) << type;
        EXPECT_EQ(std::string(fake.errorText), "RE_AddRefEntityToScene: bad reType " + std::to_string(type));
    }
    // Type 1 is taken here; drawing refuses it later.
    entity.reType = RT_RESERVED;
    EXPECT_FALSE(RaisesError([&] { re->RE_AddRefEntityToScene(&entity); }));
}

} // namespace
