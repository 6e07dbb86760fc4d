// Models drawn by Mesa into a real window in the sample yard, judged by
// probe pixels of screenshots: each kind at its place in its texture's
// colour, lit from the light grid.
#include <gtest/gtest.h>
#include <math.h>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "fixtures/world_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_init.h"
#include "renderer/tr_shots.h"
#include "renderer/tr_wave.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_flares.h"
#include "renderer/tr_skin.h"
#include "renderer/tr_light.h"

namespace {

[[maybe_unused]] auto *unusedFontWriter = &WriteTestFont;

class ModelPixels : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WindowDrawStart(3, 1, 8);
        GL_ApplyDefaultState();
        R_ForgetWorld();
        R_ResetViewState();
        trv.viewCluster = -1;
        SetSetting("r_mapOverBrightBits", "0");
        SetSetting("r_fastsky", "1");
        tr.overbrightBits = 0;
        tr.identityLight = 1;
        // The normals' and the light grid's directions come from the sine table.
        R_BuildWaveTables(&tr.waves);
        std::string log = WriteYard(true);
        // The game's flare shader: the quads' vertex colours, by their
        // alpha, added to the view.
        WriteWhole(
            FakePath("scripts/flare.shader"),
            "flareShader\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\tblendfunc GL_SRC_ALPHA GL_ONE\n"
            "\t\trgbGen vertex\n\t\talphaGen vertex\n\t}\n}\n");
        // A faint glass drawn after everything else in the view.
        WriteWhole(FakePath("scripts/glass.shader"),
                   "models/glassy\n{\n\tsort nearest\n\t{\n\t\tmap $whiteimage\n\t\tblendfunc GL_ONE GL_ONE\n"
                   "\t\trgbGen const ( 0.05 0.05 0.05 )\n\t}\n}\n");
        // And its projected shadow: the flattened model halves the floor.
        WriteWhole(
            FakePath("scripts/shadow.shader"),
            "projectionShadow\n{\n\tpolygonOffset\n\tdeformVertexes projectionShadow\n\t{\n"
            "\t\tmap $whiteimage\n\t\tblendfunc GL_ZERO GL_ONE_MINUS_SRC_ALPHA\n\t\talphaGen const 0.5\n"
            "\t}\n}\n");
        R_StartShaders();   // with the scripts just written
        R_ClearFlareList(); // the flare pool, as registration starts it
        // The game's flare shader: the quads' vertex colours added to the view.
        WriteWhole(FakePath("scripts/flare.shader"),
                   "flareShader\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\tblendfunc GL_ONE GL_ONE\n"
                   "\t\trgbGen vertex\n\t}\n}\n");
        ASSERT_FALSE(RaisesError([] { RE_LoadWorldMap("maps/yard.bsp"); })) << fake.errorText << log;
        R_Hunk_Begin();
        R_CreateDefaultSkin();
        R_InitModelTable();
        WriteWhole(FakePath("models/red.tga"), TGAFile(4, 4, SolidPixels(4, 4, 220, 30, 30, 255)));
        WriteWhole(FakePath("models/green.tga"), TGAFile(4, 4, SolidPixels(4, 4, 30, 220, 30, 255)));
        WriteModel(R"({"format": "md3", "frames": [{"mins": [-24,-24,-24], "maxs": [24,24,24], "radius": 42}],
                       "surfaces": [{"name": "box", "shaders": ["models/red"],
                                     "box": {"mins": [-24,-24,-24], "maxs": [24,24,24]}}]})",
                   "models/red.md3");
        SetSetting("r_compressModels", "1");
        WriteModel(R"({"format": "md3", "frames": [{"mins": [-24,-24,-24], "maxs": [24,24,24], "radius": 42}],
                       "surfaces": [{"name": "box", "shaders": ["models/green"],
                                     "box": {"mins": [-24,-24,-24], "maxs": [24,24,24]}}]})",
                   "models/green.md3");
        green = RE_RegisterModel("models/green.md3");
        SetSetting("r_compressModels", "0");
        red = RE_RegisterModel("models/red.md3");
        // A skeletal wall: one quad of 48 by 48 facing -x on a single bone.
        WriteModel(R"({"format": "mds", "bones": [{"name": "root"}], "frames": [{"radius": 40}],
                       "surfaces": [{"name": "wall", "shader": "models/green", "minVerts": 4,
                         "verts": [{"normal": [-1,0,0], "st": [0,0], "weights": [[0, 1.0, [0,-24,-24]]]},
                                   {"normal": [-1,0,0], "st": [1,0], "weights": [[0, 1.0, [0,24,-24]]]},
                                   {"normal": [-1,0,0], "st": [1,1], "weights": [[0, 1.0, [0,24,24]]]},
                                   {"normal": [-1,0,0], "st": [0,1], "weights": [[0, 1.0, [0,-24,24]]]}],
                         "triangles": [[0,2,1],[0,3,2],[0,1,2],[0,2,3]], "collapse": [0,0,1,2], "boneRefs": [0]}]})",
                   "models/wall.mds");
        wall = RE_RegisterModel("models/wall.mds");
        ASSERT_GT(red, 0);
        ASSERT_GT(green, 0);
        ASSERT_GT(wall, 0);
    }
    void TearDown() override
    {
        R_PurgeKeptModels(9999999);
        R_ForgetWorld();
        WindowDrawStop();
    }
    refEntity_t At(modelHandle_t model, float x, float y, float z)
    {
        refEntity_t e = EntityOf(model);
        e.reType = RT_MODEL;
        VectorSet(e.origin, x, y, z);
        VectorCopy(e.origin, e.lightOrigin);
        return e;
    }
    // One frame from (96, 256, 64) looking along +x with the entities.
    std::string Shot(std::vector<refEntity_t> entities)
    {
        return Shot(YardScene(96, 256, 64, 0), entities, [] {});
    }
    template <typename Extra>
    std::string Shot(const sceneDef_t &scene, std::vector<refEntity_t> entities, Extra extra)
    {
        RE_BeginFrame(0);
        RE_ClearScene();
        for (refEntity_t &e : entities)
            RE_AddRefEntityToScene(&e);
        extra();
        RE_RenderScene(&scene);
        R_FinishCommands();
        FakeCommand({ "screenshot", "models" });
        R_ScreenshotCmd();
        RE_EndFrame(NULL, NULL);
        std::string shot = ReadWholeFile(FakePath("screenshots/models.tga"));
        if (getenv("KEST_KEEP_SHOT"))
            WriteWhole(getenv("KEST_KEEP_SHOT") + std::to_string(shots++) + ".tga", shot);
        return shot;
    }
    modelHandle_t red, green, wall;
    int shots = 0;
};

TEST_F(ModelPixels, EachKindAtItsPlaceInItsColour)
{
    std::string empty = Shot({});
    ShotPixel before = PixelAt(empty, 320, 240);
    std::string shot = Shot({ At(red, 200, 256, 64) });
    ShotPixel mesh = PixelAt(shot, 320, 240);
    // The crate's face towards the viewer is lit by the grid's ambient
    // light only: dark, but in the texture's hue.
    EXPECT_GT(mesh.r, 3 * mesh.g) << "red crate at the centre";
    EXPECT_GT(mesh.r, 3 * mesh.b);
    ShotPixel side = PixelAt(shot, 20, 240);
    EXPECT_EQ(side.r, PixelAt(empty, 20, 240).r) << "the rest of the view unchanged";
    EXPECT_NE(mesh.r, before.r);

    // The compressed copy one unit step to the left (screen right is -y).
    ShotPixel packed = PixelAt(Shot({ At(green, 200, 256, 64) }), 320, 240);
    EXPECT_GT(packed.g, 3 * packed.r) << "green compressed crate";
    ShotPixel skeletal = PixelAt(Shot({ At(wall, 200, 256, 64) }), 320, 240);
    EXPECT_GT(skeletal.g, 3 * skeletal.r) << "the skeletal wall";
    // Off to the side: the crate moved left leaves the centre to the world.
    ShotPixel moved = PixelAt(Shot({ At(red, 200, 400, 64) }), 320, 240);
    EXPECT_EQ(moved.r, before.r);
}

// Pixels of b darker than a by a fifth or more, outside the pixels where
// the model itself changes the picture (model differs from empty).
static int DarkenedOutside(const std::string &empty, const std::string &model, const std::string &b)
{
    int count = 0;
    for (int y = 0; y < 480; y += 2) {
        for (int x = 0; x < 640; x += 2) {
            ShotPixel e = PixelAt(empty, x, y), m = PixelAt(model, x, y), d = PixelAt(b, x, y);
            if (e.r != m.r || e.g != m.g || e.b != m.b)
                continue;
            if (e.r + e.g + e.b > 30 && (d.r + d.g + d.b) * 5 < (e.r + e.g + e.b) * 4)
                count++;
        }
    }
    return count;
}

TEST_F(ModelPixels, ShadowsDarkenTheFloorOnlyWhileTheModelIsThere)
{
    // Looking down at the open floor with the crate floating above it.
    sceneDef_t scene = YardScene(40, 100, 150, 0, 40);
    refEntity_t crate = At(red, 170, 100, 48);
    crate.renderFlags |= RF_SHADOW_PLANE;
    crate.shadowPlaneHeight = 0;
    struct Case {
        const char *shadows;
        const char *what;
    };
    const Case cases[] = { { "2", "a stencil volume" }, { "3", "a projection onto the ground plane" } };
    for (const Case &c : cases) {
        SetSetting("cg_shadows", "0");
        std::string empty = Shot(scene, {}, [] {});
        std::string plain = Shot(scene, { crate }, [] {});
        SetSetting("cg_shadows", c.shadows);
        std::string shadowed = Shot(scene, { crate }, [] {});
        EXPECT_GT(DarkenedOutside(empty, plain, shadowed), 50) << c.what;
        // A second view of the same frame without the crate (no buffer swap
        // in between) is the plain floor again, and so is the next frame.
        std::string second = Shot(scene, {}, [&] {
            RE_AddRefEntityToScene(&crate);
            RE_RenderScene(&scene);
            RE_ClearScene();
        });
        EXPECT_EQ(DarkenedOutside(empty, empty, second), 0) << c.what;
        std::string after = Shot(scene, {}, [] {});
        EXPECT_EQ(DarkenedOutside(empty, empty, after), 0) << c.what;
    }
    SetSetting("cg_shadows", "1");
}

TEST_F(ModelPixels, ADynamicLightBrightensTheModel)
{
    sceneDef_t scene = YardScene(96, 256, 64, 0);
    ShotPixel dark = PixelAt(Shot(scene, { At(red, 200, 256, 64) }, [] {}), 320, 240);
    ShotPixel lit = PixelAt(Shot(scene, { At(red, 200, 256, 64) },
                                 [] {
                                     const vector3_t at = { 140, 256, 64 };
                                     RE_AddLightToScene(at, 200, 1, 1, 1, 0);
                                 }),
                            320, 240);
    EXPECT_GT(lit.r, dark.r + 20) << "the face towards the light";
    EXPECT_GT(lit.r, 3 * lit.g) << "still the texture's hue";
}

TEST_F(ModelPixels, ACoronaFadesInAndOutOverTheBackground)
{
    sceneDef_t scene = YardScene(96, 256, 64, 0);
    const std::string empty = Shot(scene, {}, [] {});
    ShotPixel before = PixelAt(empty, 320, 240);
    std::vector<int> centre;
    for (int frame = 0; frame < 6; frame++) {
        scene.time = 1000 + 50 * frame;
        std::string shot = Shot(scene, {}, [] {
            const vector3_t at = { 300, 256, 64 };
            RE_AddFlareToScene(at, 1, 1, 1, 1, 7, 1);
        });
        ShotPixel p = PixelAt(shot, 320, 240);
        centre.push_back(p.r + p.g + p.b);
    }
    EXPECT_GT(centre.back(), before.r + before.g + before.b + 60) << "the corona at full strength";
    EXPECT_GT(centre.back(), centre.front()) << "fading in over the frames";
    // A turned glass crate off to the side, the view's last batch, leaves
    // the corona where the world puts it.
    WriteModel(R"({"format": "md3", "frames": [{"mins": [-8,-8,-8], "maxs": [8,8,8], "radius": 14}],
                   "surfaces": [{"name": "box", "shaders": ["models/glassy"],
                                 "box": {"mins": [-8,-8,-8], "maxs": [8,8,8]}}]})",
               "models/glass.md3");
    refEntity_t crate = At(RE_RegisterModel("models/glass.md3"), 200, 320, 64);
    ViewAxes(90, 0, crate.axis);
    for (int frame = 0; frame < 3; frame++) {
        scene.time += 50;
        ShotPixel p = PixelAt(Shot(scene, { crate },
                                   [] {
                                       const vector3_t at = { 300, 256, 64 };
                                       RE_AddFlareToScene(at, 1, 1, 1, 1, 7, 1);
                                   }),
                              320, 240);
        EXPECT_EQ(p.r + p.g + p.b, centre.back()) << "the corona with an entity in the view, frame " << frame;
    }
    // Reported hidden, it dims (the bright ones saturate) down to the wall.
    int last = centre.back();
    for (int frame = 0; frame < 5; frame++) {
        scene.time += 50;
        ShotPixel p = PixelAt(Shot(scene, {},
                                   [] {
                                       const vector3_t at = { 300, 256, 64 };
                                       RE_AddFlareToScene(at, 1, 1, 1, 1, 7, 0);
                                   }),
                              320, 240);
        int sum = p.r + p.g + p.b;
        EXPECT_LE(sum, last) << "dimming, frame " << frame;
        last = sum;
    }
    EXPECT_EQ(last, before.r + before.g + before.b) << "faded out";
}

// Render flag 8: a crate behind the wall ahead is hidden by it, and drawn
// in front of it with the depth hack; the wall around it stays.
TEST_F(ModelPixels, DepthHackDrawsTheModelInFrontOfTheWall)
{
    sceneDef_t scene = YardScene(96, 96, 64, 0);
    const std::string empty = Shot(scene, {}, [] {});
    refEntity_t crate = At(red, 600, 96, 64);
    crate.renderFlags = RF_MINLIGHT;
    ShotPixel hidden = PixelAt(Shot(scene, { crate }, [] {}), 320, 240);
    ShotPixel wall = PixelAt(empty, 320, 240);
    EXPECT_EQ(hidden.r, wall.r) << "behind the wall";
    EXPECT_EQ(hidden.g, wall.g);
    crate.renderFlags |= RF_DEPTHHACK;
    std::string shot = Shot(scene, { crate }, [] {});
    ShotPixel front = PixelAt(shot, 320, 240);
    EXPECT_GT(front.r, 3 * front.g) << "the red crate over the wall";
    EXPECT_GT(front.r, 3 * front.b);
    ShotPixel side = PixelAt(shot, 20, 240), emptySide = PixelAt(empty, 20, 240);
    EXPECT_EQ(side.r, emptySide.r);
    EXPECT_EQ(side.g, emptySide.g);
    EXPECT_EQ(side.b, emptySide.b);
}

// r_measureOverdraw counts the fragments of each view from zero: frame
// after frame of the same view gives the same figure, and a frame with the
// view drawn twice counts only its last.
TEST_F(ModelPixels, OverdrawCountsEachViewFromZero)
{
    ASSERT_GE(glConfig.stencilBits, 4);
    SetSetting("r_measureOverdraw", "1");
    sceneDef_t scene = YardScene(96, 256, 64, 0);
    std::vector<float> counts;
    for (int frame = 0; frame < 3; frame++) {
        Shot(scene, { At(red, 200, 256, 64) }, [] {});
        counts.push_back(rf.backEndStats.overdraw);
    }
    // Every pixel of the view is drawn at least once.
    EXPECT_GE(counts[0], 640.0f * 480);
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(counts[2], counts[0]);
    Shot(scene, { At(red, 200, 256, 64) }, [&] {
        RE_RenderScene(&scene);
        RE_ClearScene();
        refEntity_t e = At(red, 200, 256, 64);
        RE_AddRefEntityToScene(&e);
    });
    EXPECT_EQ(rf.backEndStats.overdraw, counts[0]) << "two views in the frame";
    SetSetting("r_measureOverdraw", "0");
    RE_BeginFrame(0);
    RE_EndFrame(NULL, NULL);
}

} // namespace
