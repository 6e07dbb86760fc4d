// The sample yard drawn by Mesa into a real window from fixed view points,
// judged by probe pixels of screenshots written by the screenshot code.
#include <gtest/gtest.h>
#include <math.h>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "fixtures/world_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_image.h"
#include "renderer/tr_init.h"
#include "renderer/tr_shots.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_light.h"

namespace {

// The window fixture's font writer is not needed here.
[[maybe_unused]] auto *unusedFontWriter = &WriteTestFont;

// A colour within tol of another.
::testing::AssertionResult Near(ShotPixel got, int r, int g, int b, int tol = 6)
{
    if (abs(got.r - r) <= tol && abs(got.g - g) <= tol && abs(got.b - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ") want ("
                                         << r << ", " << g << ", " << b << ")";
}

int Brightness(ShotPixel p)
{
    return p.r + p.g + p.b;
}

// The sample textures' base colours (tools/texwriter.py).
const int kWall[3] = { 170, 90, 60 }, kFloor[3] = { 90, 110, 150 }, kSkyUp[3] = { 120, 170, 230 };
// The clear colour of a view with r_fastsky and no fog: 0.05 of full.
const int kFastSky = 13;

class WorldPixels : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WindowDrawStart(3, 1);
        // The fixture's registries clear the state cache after the
        // window's default state: apply it again so the two agree.
        GL_ApplyDefaultState();
        R_ForgetWorld();
        R_ResetViewState();
        R_ResetGlobalFog();
        trv.viewCluster = -1;
        SetSetting("r_mapOverBrightBits", "0");
        SetSetting("r_fastsky", "1");
        tr.overbrightBits = 0;
        tr.identityLight = 1;
        tr.identityLightByte = 255;
        // The fog image from the fog table, as renderer start makes them.
        R_BuildFogTable();
        R_DeleteAllImages();
        R_InitImageTable();
        std::string log = WriteYard(true);
        R_StartShaders(); // again, with the yard's scripts
        Load();
        ASSERT_TRUE(trw.world) << log;
    }
    void Load()
    {
        R_ForgetWorld();
        R_ResetViewState();
        trv.viewCluster = -1;
        ASSERT_FALSE(RaisesError([] { RE_LoadWorldMap("maps/yard.bsp"); })) << fake.errorText;
    }
    void TearDown() override
    {
        R_ForgetWorld();
        WindowDrawStop();
    }
    // What the caller adds to the scene before it renders.
    std::function<void()> extra;
    uint8_t areaMask[SCENE_AREAMASK_BYTES] = {};
    int indexes = 0, surfaces = 0;
    int sceneFlags = 0, sceneTime = 0; // 0: the yard scene's own time
    // One frame of the scene from origin looking along yaw and pitch
    // (degrees, pitch down positive); the screenshot's bytes.
    std::string Shot(float x, float y, float z, float yaw, float pitch = 0)
    {
        sceneDef_t scene = YardScene(x, y, z, yaw, pitch);
        memcpy(scene.areaMask, areaMask, sizeof(areaMask));
        scene.sceneFlags = sceneFlags;
        if (sceneTime)
            scene.time = sceneTime;
        RE_BeginFrame(0);
        RE_ClearScene();
        if (extra)
            extra();
        RE_RenderScene(&scene);
        R_FinishCommands();
        indexes = rf.backEndStats.indexes;
        surfaces = rf.backEndStats.surfaces;
        FakeCommand({ "screenshot", "world" });
        R_ScreenshotCmd();
        RE_EndFrame(NULL, NULL);
        std::string shot = ReadWholeFile(FakePath("screenshots/world.tga"));
        // KEST_KEEP_SHOT=prefix keeps every picture as prefixN.tga.
        if (getenv("KEST_KEEP_SHOT"))
            WriteWhole(getenv("KEST_KEEP_SHOT") + std::to_string(shots++) + ".tga", shot);
        return shot;
    }
    int shots = 0;
    ShotPixel Centre(const std::string &shot) { return PixelAt(shot, 320, 240); }
};

TEST_F(WorldPixels, WallAndFloorAreTextureTimesLightmap)
{
    std::string shot = Shot(96, 96, 64, 0);
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
    // The wall at x = 512 under lightmap 128 of 255.
    EXPECT_TRUE(Near(Centre(shot), kWall[0] * 128 / 255, kWall[1] * 128 / 255, kWall[2] * 128 / 255));
    // Looking down: the floor in its dark lightmap (48), and in the lit spot.
    EXPECT_TRUE(Near(Centre(Shot(300, 100, 150, 0, 90)), kFloor[0] * 48 / 255, kFloor[1] * 48 / 255,
                     kFloor[2] * 48 / 255));
    EXPECT_TRUE(Near(Centre(Shot(128, 400, 150, 0, 90)), kFloor[0], kFloor[1], kFloor[2]));
}

TEST_F(WorldPixels, LightmapAndVertexLightSettingsChangeThePicture)
{
    SetSetting("r_lightmap", "1");
    EXPECT_TRUE(Near(Centre(Shot(96, 96, 64, 0)), 128, 128, 128, 2));
    EXPECT_TRUE(Near(Centre(Shot(128, 400, 150, 0, 90)), 255, 255, 255, 2));
    SetSetting("r_lightmap", "0");
    // Vertex lighting (latched: a new level) uses the vertex colours, white.
    SetSetting("r_vertexLight", "1");
    Load();
    EXPECT_TRUE(Near(Centre(Shot(96, 96, 64, 0)), kWall[0], kWall[1], kWall[2]));
    EXPECT_TRUE(Near(Centre(Shot(300, 100, 150, 0, 90)), kFloor[0], kFloor[1], kFloor[2]));
}

TEST_F(WorldPixels, ShowTrisDrawsWhiteEdges)
{
    auto whites = [](const std::string &shot) {
        int n = 0;
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 640; x += 2)
                n += Brightness(PixelAt(shot, x, y)) > 740;
        return n;
    };
    EXPECT_EQ(whites(Shot(96, 96, 64, 20)), 0);
    SetSetting("r_showtris", "1");
    EXPECT_GT(whites(Shot(96, 96, 64, 20)), 50);
}

// A collision debug shape: a square on the wall x = 512 in front of the
// spawn view, in the colour the test asks for.
int debugColour;
int debugCalls;
void DrawDebugSquare(void (*drawPoly)(int colour, int numPoints, float *points))
{
    float square[4][3] = { { 508, 46, 14 }, { 508, 146, 14 }, { 508, 146, 114 }, { 508, 46, 114 } };
    debugCalls++;
    drawPoly(debugColour, 4, &square[0][0]);
}

TEST_F(WorldPixels, CollisionDebugShapesAreAddedOverTheView)
{
    fakeImports.CM_DebugDrawFacets = DrawDebugSquare;
    const int wall[3] = { kWall[0] * 128 / 255, kWall[1] * 128 / 255, kWall[2] * 128 / 255 };
    debugCalls = 0;
    EXPECT_TRUE(Near(Centre(Shot(96, 96, 64, 0)), wall[0], wall[1], wall[2]));
    EXPECT_EQ(debugCalls, 0);
    SetSetting("r_debugSurface", "1");
    // Colour bits 0, 1 and 2 are red, green and blue, added to the wall;
    // the outline is white and in front of everything.
    struct {
        int colour, r, g, b;
    } cases[] = {
        { 1, 255, wall[1], wall[2] },
        { 2, wall[0], 255, wall[2] },
        { 4, wall[0], wall[1], 255 },
        { 6, wall[0], 255, 255 },
    };
    for (const auto &c : cases) {
        debugColour = c.colour;
        std::string shot = Shot(96, 96, 64, 0);
        EXPECT_TRUE(Near(Centre(shot), c.r, c.g, c.b)) << "colour " << c.colour;
        // The square's edges lie inside the picture: some white outline.
        int whites = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                whites += Brightness(PixelAt(shot, x, y)) > 740;
        EXPECT_GT(whites, 100) << "colour " << c.colour;
    }
    EXPECT_EQ(debugCalls, 4);
    SetSetting("r_debugSurface", "0");
    fakeImports.CM_DebugDrawFacets = nullptr;
}

TEST_F(WorldPixels, SubdivisionsChangeThePatchTriangles)
{
    // Room 1's curved patch seen from outside its arc, in the room's corner.
    Shot(1020, 500, 64, 225);
    int fine = indexes;
    ShotPixel curve = Centre(Shot(1020, 500, 64, 225));
    EXPECT_GT(curve.g, curve.r) << "the green curve at the centre";
    SetSetting("r_subdivisions", "64");
    Load();
    Shot(1020, 500, 64, 225);
    EXPECT_LT(indexes, fine);
}

TEST_F(WorldPixels, RoomsAreaBitAndDoorway)
{
    // Through the doorway: room 1's far wall at the centre.
    std::string shot = Shot(96, 256, 100, 0);
    ShotPixel through = Centre(shot);
    EXPECT_TRUE(Near(through, kWall[0] * 128 / 255, kWall[1] * 128 / 255, kWall[2] * 128 / 255));
    int seenFromRoom0 = surfaces;
    // The other room's area closed: nothing beyond the doorway (the fast
    // sky's clear grey).
    areaMask[0] = 1 << 1;
    EXPECT_TRUE(Near(Centre(Shot(96, 256, 100, 0)), kFastSky, kFastSky, kFastSky, 1));
    EXPECT_LT(surfaces, seenFromRoom0);
    areaMask[0] = 0;
    // From room 1 the view cluster is 1; r_speeds counts what each view drew.
    SetSetting("r_speeds", "1");
    auto speeds = [&](float x, float yaw) {
        fake.printed[0] = 0;
        Shot(x, 256, 64, yaw);
        int shaders = 0, surfs = 0, leafs = 0;
        const char *line = strstr(fake.printed, "shaders/surfs");
        EXPECT_TRUE(line) << fake.printed;
        while (line && line > fake.printed && line[-1] != '\n')
            line--;
        if (line)
            sscanf(line, "%i/%i shaders/surfs %i leafs", &shaders, &surfs, &leafs);
        return std::make_pair(surfs, leafs);
    };
    auto room0 = speeds(96, 180), room1 = speeds(1000, 0);
    EXPECT_EQ(trv.viewCluster, 1);
    SetSetting("r_speeds", "3");
    fake.printed[0] = 0;
    Shot(1000, 256, 64, 0);
    EXPECT_TRUE(strstr(fake.printed, "viewcluster: 1\n")) << fake.printed;
    EXPECT_GT(room0.first, 0);
    EXPECT_GT(room1.first, 0);
    EXPECT_NE(room0, room1);
}

TEST_F(WorldPixels, DynamicLightBrightensTheFloor)
{
    ShotPixel dark = Centre(Shot(300, 100, 150, 0, 90));
    extra = [] {
        vector3_t origin = { 300, 100, 40 };
        RE_AddLightToScene(origin, 200, 1, 1, 1, 0);
    };
    ShotPixel lit = Centre(Shot(300, 100, 150, 0, 90));
    EXPECT_GT(Brightness(lit), Brightness(dark) * 3 / 2);
    // Away from the light the floor keeps its colour.
    extra = [] {
        vector3_t origin = { 300, 100, 40 };
        RE_AddLightToScene(origin, 20, 1, 1, 1, 0);
    };
    EXPECT_TRUE(Near(PixelAt(Shot(300, 100, 150, 0, 90), 40, 40), dark.r, dark.g, dark.b, 3));
}

TEST_F(WorldPixels, FogVolumeGreysTheSecondRoomsFloor)
{
    ShotPixel clear = Centre(Shot(300, 100, 150, 0, 90));
    ShotPixel fogged = Centre(Shot(800, 100, 150, 0, 90));
    // The same floor under the same dark lightmap, seen through 48 units
    // of the (0.7, 0.7, 0.8) fog whose opaque depth is 96.
    EXPECT_TRUE(Near(clear, kFloor[0] * 48 / 255, kFloor[1] * 48 / 255, kFloor[2] * 48 / 255));
    EXPECT_GT(Brightness(fogged), Brightness(clear) + 60);
    EXPECT_GE(fogged.b, fogged.r);
    // The walls above the fog's surface keep their colour.
    EXPECT_TRUE(Near(PixelAt(Shot(600, 256, 150, 0), 320, 200), kWall[0] * 128 / 255, kWall[1] * 128 / 255,
                     kWall[2] * 128 / 255));
}

// Past the fog ramp's end (the view 150 units from a floor under fog that
// is opaque in 8) the fog image is sampled at its clamped edge, where its
// border blends in: the floor is the fog's colour, not half of it.
TEST_F(WorldPixels, FloorDeepInFogTakesTheFogsColour)
{
    std::string yard = ReadWholeFile(KEST_SOURCE_DIR "/sample/main/scripts/yard.shader");
    const std::string parms = "fogparms ( 0.7 0.7 0.8 ) 96";
    size_t at = yard.find(parms);
    ASSERT_NE(at, std::string::npos);
    WriteWhole(FakePath("scripts/yard.shader"), yard.replace(at, parms.size(), "fogparms ( 0.7 0.7 0.8 ) 8"));
    R_StartShaders();
    Load();
    EXPECT_TRUE(Near(Centre(Shot(800, 100, 150, 0, 90)), 178, 178, 204, 3));
    // The first room's floor, outside the fog, keeps its colour.
    EXPECT_TRUE(Near(Centre(Shot(300, 100, 150, 0, 90)), kFloor[0] * 48 / 255, kFloor[1] * 48 / 255,
                     kFloor[2] * 48 / 255));
}

TEST_F(WorldPixels, SkyOverTheSecondRoom)
{
    SetSetting("r_fastsky", "0");
    // The box's "up" side (tools/texwriter.py).
    EXPECT_TRUE(Near(Centre(Shot(800, 256, 100, 0, -90)), kSkyUp[0], kSkyUp[1], kSkyUp[2]));
    // r_fastsky: no sky, the view cleared to its dark grey.
    SetSetting("r_fastsky", "1");
    EXPECT_TRUE(Near(Centre(Shot(800, 256, 100, 0, -90)), kFastSky, kFastSky, kFastSky, 1));
    // The first room's ceiling is a wall.
    EXPECT_TRUE(Near(Centre(Shot(300, 100, 100, 0, -90)), kWall[0] * 128 / 255, kWall[1] * 128 / 255,
                     kWall[2] * 128 / 255));
}

TEST_F(WorldPixels, GlobalFogTintsTheFarWallMore)
{
    ShotPixel clearFar = Centre(Shot(96, 256, 100, 0));
    ShotPixel clearNear = PixelAt(Shot(96, 256, 100, 0), 320, 60);
    // Linear grey fog from 0 to 1200 units.
    RE_SetFog(FOG_MAP, 0, 1200, 0.5f, 0.5f, 0.5f, 2.0f);
    RE_SetFog(FOG_CMD_SWITCHFOG, FOG_MAP, 0, 0, 0, 0, 0);
    std::string shot = Shot(96, 256, 100, 0);
    ShotPixel far = Centre(shot), near = PixelAt(shot, 320, 60);
    auto towardGrey = [](ShotPixel p) { return abs(p.r - 128) + abs(p.g - 128) + abs(p.b - 128); };
    EXPECT_LT(towardGrey(far), towardGrey(clearFar));
    EXPECT_LT(towardGrey(near), towardGrey(clearNear));
    // The far wall (944 units) is fogged more than the near one (416).
    EXPECT_LT(towardGrey(far), towardGrey(near));
}

// The fog a level switched to is that level's: the next level's start
// forgets the choice, and its sky shows (a linear fog left in effect with
// nothing to apply would hide it).
TEST_F(WorldPixels, TheNextLevelForgetsTheFogSwitchedTo)
{
    SetSetting("r_fastsky", "0");
    RE_SetFog(FOG_MAP, 0, 1200, 0.5f, 0.5f, 0.5f, 2.0f);
    RE_SetFog(FOG_CMD_SWITCHFOG, FOG_MAP, 0, 0, 0, 0, 0);
    EXPECT_FALSE(Near(Centre(Shot(800, 256, 100, 0, -90)), kSkyUp[0], kSkyUp[1], kSkyUp[2], 20))
        << "linear fog hides the sky";
    R_StartShaders(); // the next level's renderer start
    Load();
    EXPECT_TRUE(Near(Centre(Shot(800, 256, 100, 0, -90)), kSkyUp[0], kSkyUp[1], kSkyUp[2]));
}

// The sample yard's scripts with lines added to its sky shader's block.
std::string YardScriptsWithSky(const std::string &lines)
{
    std::string yard = ReadWholeFile(KEST_SOURCE_DIR "/sample/main/scripts/yard.shader");
    const std::string sky = "\tskyparms env/yard - -\n";
    size_t at = yard.find(sky);
    EXPECT_NE(at, std::string::npos);
    return yard.insert(at + sky.size(), lines);
}

// A fog keyword in the level's sky shader fogs the level as the modules'
// fog does: the far wall more than the near one.
TEST_F(WorldPixels, SkyScriptFogTintsTheFarWallMore)
{
    std::string clear = Shot(96, 256, 100, 0);
    WriteWhole(FakePath("scripts/yard.shader"), YardScriptsWithSky("\tfogvars ( 0.5 0.5 0.5 ) 1200\n"));
    R_StartShaders();
    Load();
    std::string shot = Shot(96, 256, 100, 0);
    auto towardGrey = [](ShotPixel p) { return abs(p.r - 128) + abs(p.g - 128) + abs(p.b - 128); };
    EXPECT_LT(towardGrey(Centre(shot)), towardGrey(Centre(clear)));
    EXPECT_LT(towardGrey(PixelAt(shot, 320, 60)), towardGrey(PixelAt(clear, 320, 60)));
    EXPECT_LT(towardGrey(Centre(shot)), towardGrey(PixelAt(shot, 320, 60)));
}

// The sun is drawn where its level's sky names one: a level whose sky
// names none shows the sky there, whatever the level before had.
TEST_F(WorldPixels, TheSunIsTheLevelsOwn)
{
    SetSetting("r_fastsky", "0");
    WriteWhole(FakePath("gfx/testsun.tga"), TGAFile(4, 4, SolidPixels(4, 4, 255, 0, 255, 255)));
    const std::string sunShader = "\ngfx/testsun\n{\n\t{\n\t\tmap gfx/testsun.tga\n\t\trgbGen identity\n\t}\n}\n";
    std::string sunny = YardScriptsWithSky("\tsunshader gfx/testsun\n") + sunShader;
    std::string none = YardScriptsWithSky("") + sunShader;
    // From the second room towards the load's sun direction (0.45, 0.3, 0.9),
    // through the sky over it.
    auto level = [&](const std::string &scripts) {
        WriteWhole(FakePath("scripts/yard.shader"), scripts);
        R_StartShaders();
        Load();
        return Centre(Shot(700, 150, 100, atan2f(0.3f, 0.45f) * 180 / (float)M_PI,
                           -asinf(0.9f / sqrtf(0.45f * 0.45f + 0.3f * 0.3f + 0.81f)) * 180 / (float)M_PI));
    };
    EXPECT_TRUE(Near(level(sunny), 255, 0, 255));
    ShotPixel sky = level(none);
    EXPECT_FALSE(Near(sky, 255, 0, 255, 60)) << "no sun on a level that names none";
    SetSetting("r_drawSun", "0");
    EXPECT_TRUE(Near(level(sunny), sky.r, sky.g, sky.b, 2)) << "the sky where the sun would be";
    SetSetting("r_drawSun", "1");
    EXPECT_TRUE(Near(level(sunny), 255, 0, 255)) << "back with its level";
}

// A full-screen menu's view clears only the depth buffer: where the view
// draws nothing (beyond the closed doorway) the frame keeps the colour it
// had, here r_clear's pink, instead of the fast sky's grey.
TEST_F(WorldPixels, FullScreenMenuViewsLeaveTheColourBuffer)
{
    SetSetting("r_clear", "1");
    areaMask[0] = 1 << 1;
    std::string normal = Shot(96, 256, 100, 0);
    EXPECT_TRUE(Near(Centre(normal), kFastSky, kFastSky, kFastSky, 1));
    SetSetting("r_uifullscreen", "1");
    std::string menu = Shot(96, 256, 100, 0);
    EXPECT_TRUE(Near(Centre(menu), 255, 0, 128, 1));
    // The near wall beside the doorway is drawn as before.
    ShotPixel wall = PixelAt(normal, 20, 240);
    EXPECT_TRUE(Near(wall, kWall[0] * 128 / 255, kWall[1] * 128 / 255, kWall[2] * 128 / 255));
    EXPECT_TRUE(Near(PixelAt(menu, 20, 240), wall.r, wall.g, wall.b, 0));
}

// Hyperspace: the whole view is the grey of the scene time's low byte,
// with nothing of the world or the scene's entities and lights.
TEST_F(WorldPixels, HyperspaceIsAGreyOfTheTimeAndNothingElse)
{
    extra = [] {
        vector3_t origin = { 300, 100, 40 };
        RE_AddLightToScene(origin, 200, 1, 1, 1, 0);
    };
    sceneFlags = SCENEF_HYPERSPACE;
    struct Case {
        int time, grey;
    } cases[] = { { 0x1280, 128 }, { 0x12c0, 192 }, { 0x1240, 64 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        sceneTime = c.time;
        std::string shot = Shot(300, 100, 150, 0, 45);
        int off = 0;
        for (int y = 0; y < 480; y += 8)
            for (int x = 0; x < 640; x += 8)
                off += !Near(PixelAt(shot, x, y), c.grey, c.grey, c.grey, 1);
        EXPECT_EQ(off, 0);
        EXPECT_EQ(surfaces, 0) << "no surface drawn";
    }
    // The same view without the flag shows the (bluish) lit floor.
    sceneFlags = 0;
    ShotPixel floor = Centre(Shot(300, 100, 150, 0, 90));
    EXPECT_FALSE(Near(floor, 64, 64, 64, 8));
    EXPECT_GT(floor.b, floor.r);
}

} // namespace
