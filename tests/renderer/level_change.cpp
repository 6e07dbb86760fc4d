// Level changes through the renderer's own start and shutdown over a real
// window (Mesa under Xvfb), with the default r_cache 1, over three maps of
// different sizes with textures of their own, twice round, with and
// without the render thread. The level's memory is a hunk of its own that
// every level change clears and hands out again from its start, the next
// level's collision data first, as the engine's hunk does. Nothing of the
// last level may be written into that data, and the textures OpenGL holds
// are exactly the level's own: their number and texels are the same each
// time a map comes round again.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "fixtures/world_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_image.h"
#include "renderer/tr_init.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_image_records.h"

namespace {

// Of the window fixture only the font writer and the window's own start are
// not needed: the renderer's start opens the window here.
[[maybe_unused]] auto *unusedFontWriter = &WriteTestFont;
[[maybe_unused]] auto *unusedWindowStart = &WindowDrawStart;
[[maybe_unused]] auto *unusedWindowStop = &WindowDrawStop;

// The level hunk: zero-filled blocks from one area, all released at once.
struct LevelHunk {
    std::vector<uint8_t> area = std::vector<uint8_t>(48 << 20);
    size_t used = 0;
} levelHunk;

void *LevelHunkAlloc(int size, int)
{
    size_t rounded = ((size_t)(size > 0 ? size : 0) + 31) & ~(size_t)31;
    if (levelHunk.used + rounded > levelHunk.area.size()) {
        ADD_FAILURE() << "level hunk exhausted";
        abort();
    }
    uint8_t *block = levelHunk.area.data() + levelHunk.used;
    levelHunk.used += rounded;
    memset(block, 0, rounded);
    return block;
}

void NoZoneFreeAll(void) {}
void NoAddCommand(const char *, void (*)(void)) {}
void NoDeleteCommand(const char *) {}

// A map and the size of the collision data the server loads for it before
// the client registers: the larger the map, the more it takes.
struct MapCase {
    const char *name;
    size_t collisionBytes;
};
const MapCase kMaps[] = { { "lc_large", 12 << 20 }, { "lc_small", 64 << 10 }, { "lc_medium", 4 << 20 } };

// Read as a texture number by a stale image record, it is a valid one.
const uint8_t kCollisionByte = 0x45;

// What OpenGL holds: every texture name the renderer can give (built-in
// and level images alike) that names a texture, and their texels over all
// mip levels.
struct Held {
    std::set<GLuint> names;
    long long texels = 0;
};
Held HeldByGL(void)
{
    Held held;
    for (GLuint name = 1; name < TEXNUM_BASE + MAX_TEXNUM_SLOTS + 64; name++) {
        if (!yglIsTexture(name))
            continue;
        held.names.insert(name);
        yglBindTexture(GL_TEXTURE_2D, name);
        for (int level = 0; level < 16; level++) {
            GLint w = 0, h = 0;
            yglGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
            yglGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
            held.texels += (long long)w * h;
        }
    }
    yglBindTexture(GL_TEXTURE_2D, 0);
    GL_ForgetBoundTextures();
    return held;
}

std::set<GLuint> RegistryNames(void)
{
    std::set<GLuint> names;
    for (int i = 0; i < R_ImageCount(); i++)
        names.insert((GLuint)R_ImageByIndex(i)->texnum);
    return names;
}

// Draws one frame of the loaded level's yard view and reads the pixel at
// the window's centre before the frame ends.
void DrawYardCentre(uint8_t centre[3])
{
    sceneDef_t scene = YardScene(48, 48, 60, 45, 10);
    RE_BeginFrame(0);
    RE_ClearScene();
    RE_RenderScene(&scene);
    R_FinishCommands();
    centre[0] = centre[1] = centre[2] = 0;
    yglPixelStorei(GL_PACK_ALIGNMENT, 1);
    yglReadPixels(320, 240, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, centre);
    RE_EndFrame(NULL, NULL);
    R_FinishCommands();
}

class LevelChange : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
        FakeDrawImports();
        fakeImports.Hunk_Alloc = LevelHunkAlloc;
        fakeImports.ZoneFreeAll = NoZoneFreeAll;
        fakeImports.Cmd_AddCommand = NoAddCommand;
        fakeImports.Cmd_DeleteCommand = NoDeleteCommand;
        memset(&glConfig, 0, sizeof(glConfig));
        SetSetting("r_mode", "3");
        SetSetting("r_fullscreen", "0");
        SetSetting("r_ext_compressed_textures", "0");
        SetSetting("r_smp", GetParam());
        std::string log =
            RunShell(std::string("python3 '") + KEST_SOURCE_DIR + "/tests/renderer/level_maps.py' '" +
                     KEST_SOURCE_DIR + "' '" + fake.root + "' 2>&1");
        ASSERT_EQ(log, "");
    }
    void TearDown() override
    {
        RE_Shutdown(1);
        FakeDrawStop();
    }
};

TEST_P(LevelChange, NothingOfALevelOutlivesItsChangeAndTexturesStayFlat)
{
    EXPECT_STREQ(r_cache->text, "1") << "the default";
    std::map<std::string, std::pair<size_t, long long>> firstPass;
    for (int pass = 0; pass < 2; pass++) {
        for (const MapCase &map : kMaps) {
            SCOPED_TRACE(std::string(map.name) + ", pass " + std::to_string(pass));
            // The level change: the hunk is cleared and the server's
            // collision data takes its start.
            levelHunk.used = 0;
            uint8_t *collision = (uint8_t *)LevelHunkAlloc((int)map.collisionBytes, 1);
            memset(collision, kCollisionByte, map.collisionBytes);

            rendererConfig_t config;
            RE_StartRegistration(&config);
            size_t written = 0;
            for (size_t i = 0; i < map.collisionBytes; i++)
                written += collision[i] != kCollisionByte;
            EXPECT_EQ(written, 0u) << "bytes of the collision data written by the renderer's start";

            std::string path = std::string("maps/") + map.name + ".bsp";
            ASSERT_FALSE(RaisesError([&] { RE_LoadWorldMap(path.c_str()); })) << fake.errorText;
            uint8_t centre[3];
            DrawYardCentre(centre);
            EXPECT_GT(centre[0] + centre[1] + centre[2], 60) << "the level's walls are drawn";

            Held held = HeldByGL();
            std::set<GLuint> registry = RegistryNames();
            int strays = 0, missing = 0;
            for (GLuint name : held.names)
                strays += !registry.count(name);
            for (GLuint name : registry)
                missing += !held.names.count(name);
            EXPECT_EQ(strays, 0) << "textures OpenGL holds that are not the level's";
            EXPECT_EQ(missing, 0) << "textures of the level that OpenGL does not hold";
            auto counts = std::make_pair(held.names.size(), held.texels);
            if (pass == 0)
                firstPass[map.name] = counts;
            else
                EXPECT_EQ(counts, firstPass[map.name]) << "textures and texels as on the first pass";

            RE_Shutdown(0);
        }
    }
}

// A fogged level over a window that closes and opens again: the new
// window's first fogged view switches OpenGL's fog on, the old window's
// switch having gone with its context.
TEST_P(LevelChange, FogComesBackInANewWindow)
{
    for (int window = 0; window < 2; window++) {
        SCOPED_TRACE(window ? "the new window" : "the first window");
        levelHunk.used = 0;
        rendererConfig_t config;
        RE_StartRegistration(&config);
        ASSERT_FALSE(RaisesError([&] { RE_LoadWorldMap("maps/lc_small.bsp"); })) << fake.errorText;
        // Dense red fog, as a module sets it with every level.
        RE_SetFog(FOG_MAP, 0, 1000, 1, 0, 0, 0.5f);
        RE_SetFog(FOG_CMD_SWITCHFOG, FOG_MAP, 0, 0, 0, 0, 0);
        uint8_t centre[3];
        DrawYardCentre(centre);
        EXPECT_GE(centre[0], 240);
        EXPECT_LE(centre[1], 15);
        EXPECT_LE(centre[2], 15);
        if (window == 0)
            RE_Shutdown(1);
    }
}

INSTANTIATE_TEST_SUITE_P(RenderThread, LevelChange, ::testing::Values("0", "1"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string("smp") + info.param;
                         });

} // namespace
