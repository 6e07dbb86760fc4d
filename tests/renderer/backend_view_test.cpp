// The start of a view and its surface loop through the recording OpenGL
// table: the clears chosen by the settings, the fogs and the scene, the
// hyperspace grey, the depth range of depth-hacked entities and where
// glFinish runs.
#include <gtest/gtest.h>

#include <algorithm>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_surface.h"

namespace {

const int kDepth = GL_DEPTH_BUFFER_BIT, kColour = GL_COLOR_BUFFER_BIT, kStencil = GL_STENCIL_BUFFER_BIT;

std::string ClearOf(int bits)
{
    return "Clear(" + std::to_string(bits) + ")";
}

class BackendView : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        WriteWhole(FakePath("gfx/white.tga"), TGAFile(8, 8, SolidPixels(8, 8, 255, 255, 255, 255)));
        white = R_GetShaderByHandle(RE_RegisterShaderNoMip("gfx/white"));
        ResetWorld();
        memset(&cmd, 0, sizeof(cmd));
        memset(entities, 0, sizeof(entities));
        cmd.id = CMD_SURFACES;
        cmd.refdef.def.time = 1000;
        cmd.refdef.floatTime = 1;
        cmd.refdef.entities = entities;
        cmd.refdef.numEntities = 4;
        for (trRefEntity_t &e : entities) {
            e.e.reType = RT_SPRITE;
            e.e.radius = 4;
            memset(e.e.shaderColor, 255, 4);
        }
        viewParms_t &v = cmd.viewParms;
        v.viewportWidth = 640;
        v.viewportHeight = 480;
        v.zFar = 1000;
        for (int i = 0; i < 3; i++) {
            v.orient.axis[i][i] = 1;
            v.world.axis[i][i] = 1;
        }
        for (int i = 0; i < 4; i++) {
            v.projectionMatrix[i * 5] = 1;
            v.world.modelMatrix[i * 5] = 1;
        }
        backEnd.viewAxis[1][1] = backEnd.viewAxis[2][2] = 1;
    }
    void TearDown() override
    {
        ResetWorld();
        FakeDrawStop();
    }
    // The world record as a program's start leaves it: no level, no fog,
    // no sky portal.
    static void ResetWorld()
    {
        R_ResetWorldState();
        R_ResetGlobalFog();
        trw.skyPortalActive = 0;
    }
    // One sprite surface of the white shader for the entity.
    void Add(int entityNum)
    {
        int n = cmd.numDrawSurfs++;
        surfaces[n] = SF_ENTITY;
        drawSurfs[n].sort = ((uint32_t)white->sortPosition << QSORT_SHADERNUM_SHIFT) |
                            ((uint32_t)entityNum << QSORT_ENTITYNUM_SHIFT);
        drawSurfs[n].surface = &surfaces[n];
        cmd.drawSurfs = drawSurfs;
    }
    // The view's command run alone, the recorded calls starting afresh.
    void Run()
    {
        fakeGL.calls.clear();
        RB_DrawSurfacesCommand(&cmd);
    }
    // The view's command queued between a frame's brackets.
    void Frame(int views)
    {
        RE_BeginFrame(0);
        for (int i = 0; i < views; i++) {
            drawSurfsCmd_t *queued = (drawSurfsCmd_t *)R_GetCommandBuffer(sizeof(drawSurfsCmd_t));
            ASSERT_TRUE(queued);
            *queued = cmd;
        }
        fakeGL.calls.clear();
        RE_EndFrame(NULL, NULL);
    }
    // A fog setting as the export table fills it: density above 1 is linear
    // and asks to clear the screen, below it exponential.
    void Fog(int kind, float r, float g, float b, float density)
    {
        RE_SetFog(kind, 0, 2000, r, g, b, density);
    }
    shaderDef_t *white = NULL;
    drawSurfsCmd_t cmd;
    trRefEntity_t entities[4];
    int32_t surfaces[16];
    drawSurf_t drawSurfs[16];
};

// Every clear rule of the view start: the buffers cleared and the clear
// colour chosen, over the settings, the level's sky portal, the fogs and
// the scene flags.
TEST_F(BackendView, ClearRules)
{
    struct Case {
        const char *what;
        const char *fastsky, *uifullscreen, *overdraw, *shadows, *skybox;
        int skyPortalLevel, sceneFlags;
        float currentDensity; // 0: no current fog
        int fogActive;
        float portalDensity; // 0: no sky-portal fog
        int clear;
        const char *colour; // the last clear colour set, or null for none
    } cases[] = {
        { "plain view", "0", "0", "0", "1", "1", 0, 0, 0, 0, 0, kDepth, nullptr },
        { "fast sky", "1", "0", "0", "1", "1", 0, 0, 0, 0, 0, kDepth | kColour,
          "ClearColor(0.05,0.05,0.05,1)" },
        { "fast sky in fog", "1", "0", "0", "1", "1", 0, 0, 0.001f, 1, 0, kDepth | kColour,
          "ClearColor(0.2,0.3,0.4,1)" },
        { "linear fog clears", "0", "0", "0", "1", "1", 0, 0, 2, 1, 0, kDepth | kColour,
          "ClearColor(0.2,0.3,0.4,1)" },
        { "exponential fog keeps", "0", "0", "0", "1", "1", 0, 0, 0.001f, 1, 0, kDepth,
          "ClearColor(0.2,0.3,0.4,1)" },
        { "no world", "1", "0", "0", "1", "1", 0, SCENEF_NO_WORLD, 2, 1, 0, kDepth, nullptr },
        { "overdraw", "0", "0", "1", "1", "1", 0, 0, 0, 0, 0, kDepth | kStencil, nullptr },
        { "stencil shadows", "0", "0", "0", "2", "1", 0, 0, 0, 0, 0, kDepth | kStencil, nullptr },
        { "full-screen menu", "1", "1", "1", "1", "1", 0, 0, 2, 1, 0, kDepth, nullptr },
        { "portal scene, fast sky", "1", "0", "0", "1", "1", 1, SCENEF_SKYPORTAL, 0, 0, 0, kDepth | kColour,
          "ClearColor(0.5,0.5,0.5,1)" },
        { "portal scene without world", "0", "0", "0", "1", "1", 1, SCENEF_SKYPORTAL | SCENEF_NO_WORLD, 2, 1,
          0, kDepth | kColour, "ClearColor(0.2,0.3,0.4,1)" },
        { "portal scene, fast sky, portal fog", "1", "0", "0", "1", "1", 1, SCENEF_SKYPORTAL, 2, 1, 0.001f,
          kDepth | kColour, "ClearColor(0.6,0.7,0.8,1)" },
        { "portal scene, exponential portal fog", "0", "0", "0", "1", "1", 1, SCENEF_SKYPORTAL, 0, 0, 0.001f,
          kDepth, "ClearColor(0.6,0.7,0.8,1)" },
        { "portal scene, linear portal fog", "0", "0", "0", "1", "1", 1, SCENEF_SKYPORTAL, 0, 0, 2,
          kDepth | kColour, "ClearColor(0.6,0.7,0.8,1)" },
        { "portal scene, no fog", "0", "0", "0", "1", "1", 1, SCENEF_SKYPORTAL, 2, 1, 0, kDepth, nullptr },
        { "main scene, linear fog, fog clear", "0", "0", "0", "1", "1", 1, SCENEF_FOG_CLEAR, 2, 1, 0,
          kDepth | kColour, "ClearColor(0.2,0.3,0.4,1)" },
        { "main scene, exponential fog, fog clear", "0", "0", "0", "1", "1", 1, SCENEF_FOG_CLEAR, 0.001f, 1,
          0, kDepth, "ClearColor(0.2,0.3,0.4,1)" },
        { "main scene, no sky box", "0", "0", "0", "1", "0", 1, 0, 0.001f, 1, 0, kDepth | kColour,
          "ClearColor(0.2,0.3,0.4,1)" },
        { "main scene, sky box", "0", "0", "0", "1", "1", 1, 0, 2, 1, 0, kDepth,
          "ClearColor(0.2,0.3,0.4,1)" },
        { "main scene, fog not active", "1", "0", "0", "1", "0", 1, 0, 2, 0, 0, kDepth, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetSetting("r_fastsky", c.fastsky);
        SetSetting("r_uifullscreen", c.uifullscreen);
        SetSetting("r_measureOverdraw", c.overdraw);
        SetSetting("cg_shadows", c.shadows);
        SetSetting("cg_skybox", c.skybox);
        trw.skyPortalActive = c.skyPortalLevel;
        R_ResetGlobalFog();
        if (c.currentDensity)
            Fog(FOG_CURRENT, 0.2f, 0.3f, 0.4f, c.currentDensity);
        if (c.portalDensity)
            Fog(FOG_PORTALVIEW, 0.6f, 0.7f, 0.8f, c.portalDensity);
        trw.fog.kind = c.fogActive ? FOG_MAP : 0;
        cmd.refdef.def.sceneFlags = c.sceneFlags;
        Run();
        EXPECT_EQ(CallsStarting("Clear("), (std::vector<std::string>{ ClearOf(c.clear) }));
        auto colours = CallsStarting("ClearColor(");
        if (c.colour) {
            ASSERT_FALSE(colours.empty());
            EXPECT_EQ(colours.back(), c.colour);
            // The colour is chosen before the buffers are cleared.
            auto set = std::find(fakeGL.calls.begin(), fakeGL.calls.end(), colours.back());
            EXPECT_LT(set - fakeGL.calls.begin(),
                      std::find(fakeGL.calls.begin(), fakeGL.calls.end(), ClearOf(c.clear)) -
                          fakeGL.calls.begin());
        } else {
            EXPECT_TRUE(colours.empty()) << colours.front();
        }
        if (c.clear & kStencil) {
            EXPECT_EQ(CallsStarting("ClearStencil("), (std::vector<std::string>{ "ClearStencil(0)" }));
        }
    }
}

// Hyperspace: after the view's clear the colour buffer takes the grey of
// the scene time and nothing else is drawn, neither surfaces nor the
// shadow finish.
TEST_F(BackendView, HyperspaceIsGreyAndNothingElse)
{
    SetSetting("cg_shadows", "2");
    Add(0);
    Add(REFENTITYNUM_WORLD);
    Run();
    ASSERT_FALSE(CallsStarting("DrawElements").empty()) << "the sprite of a normal view";
    EXPECT_EQ(backEnd.hyperspace, 0);
    struct Case {
        int time;
        const char *grey;
    } cases[] = { { 0x1280, "ClearColor(0.501961,0.501961,0.501961,1)" },
                  { 0x10ff, "ClearColor(1,1,1,1)" },
                  { 0x1000, "ClearColor(0,0,0,1)" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        cmd.refdef.def.sceneFlags = SCENEF_HYPERSPACE;
        cmd.refdef.def.time = c.time;
        Run();
        EXPECT_EQ(CallsStarting("Clear("),
                  (std::vector<std::string>{ ClearOf(kDepth | kStencil), ClearOf(kColour) }));
        ASSERT_FALSE(CallsStarting("ClearColor(").empty());
        EXPECT_EQ(CallsStarting("ClearColor(").back(), c.grey);
        EXPECT_EQ(fakeGL.calls.back(), ClearOf(kColour)) << "nothing after the grey";
        EXPECT_TRUE(CallsStarting("DrawElements").empty());
        EXPECT_EQ(backEnd.hyperspace, 1);
    }
    cmd.refdef.def.sceneFlags = 0;
    Run();
    EXPECT_EQ(backEnd.hyperspace, 0);
}

// Render flag 8: the entity's surfaces draw in the depth range 0..0.3,
// everything else in 0..1; the range changes only where the hack does,
// and a view that ends inside the hack returns to 0..1 before the sun,
// the shadows and the flares.
TEST_F(BackendView, DepthHackNarrowsTheRangeForItsEntity)
{
    entities[0].e.renderFlags = RF_DEPTHHACK | RF_MINLIGHT;
    entities[2].e.renderFlags = RF_DEPTHHACK;
    // Sorted by entity: world, 0 (twice), 1, 2, 3; then 2 again at the end.
    Add(0);
    Add(0);
    Add(1);
    Add(2);
    Add(3);
    Run();
    EXPECT_EQ(CallsStarting("DepthRange("),
              (std::vector<std::string>{ "DepthRange(0,0.3)", "DepthRange(0,1)", "DepthRange(0,0.3)",
                                         "DepthRange(0,1)" }));
    // Each range is set before its entity's batch is drawn.
    auto draws = [&](const std::string &range) {
        auto it = std::find(fakeGL.calls.begin(), fakeGL.calls.end(), range);
        return std::count_if(fakeGL.calls.begin(), it,
                             [](const std::string &s) { return !s.compare(0, 12, "DrawElements"); });
    };
    EXPECT_EQ(draws("DepthRange(0,0.3)"), 0) << "entity 0's batch after its range";

    cmd.numDrawSurfs = 0;
    Add(1);
    Add(2);
    Run();
    auto calls = fakeGL.calls;
    EXPECT_EQ(CallsStarting("DepthRange("),
              (std::vector<std::string>{ "DepthRange(0,0.3)", "DepthRange(0,1)" }));
    // The last batch (entity 2's) is drawn before the range returns to 0..1.
    auto reset = std::find(calls.begin(), calls.end(), "DepthRange(0,1)");
    auto lastDraw = std::find_if(calls.rbegin(), calls.rend(),
                                 [](const std::string &s) { return !s.compare(0, 12, "DrawElements"); });
    ASSERT_NE(lastDraw, calls.rend());
    EXPECT_LT(lastDraw.base() - calls.begin(), reset - calls.begin() + 1);

    cmd.numDrawSurfs = 0;
    Add(1);
    Add(REFENTITYNUM_WORLD);
    Run();
    EXPECT_TRUE(CallsStarting("DepthRange(").empty()) << "no entity with the hack";
}

// r_finish 1: one glFinish at the first view start of the frame, none at
// the second view or the swap. r_finish 0: the frame counts as finished
// once a view starts, so the swap does not wait either. A frame without a
// view waits at its swap.
TEST_F(BackendView, FinishRunsWhereTheSettingSays)
{
    struct Case {
        const char *finish;
        int views;
        int beforeFirstClear, total; // glFinish calls before the first view's clear, in all
    } cases[] = {
        { "1", 2, 1, 1 }, { "1", 1, 1, 1 }, { "0", 2, 0, 0 }, { "0", 0, 1, 1 }, { "1", 0, 1, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.finish) + " with views " + std::to_string(c.views));
        SetSetting("r_finish", c.finish);
        Frame(c.views);
        auto firstClear = std::find_if(fakeGL.calls.begin(), fakeGL.calls.end(),
                                       [](const std::string &s) { return !s.compare(0, 6, "Clear("); });
        EXPECT_EQ(std::count(fakeGL.calls.begin(), firstClear, std::string("Finish()")), c.beforeFirstClear);
        EXPECT_EQ(std::count(fakeGL.calls.begin(), fakeGL.calls.end(), std::string("Finish()")), c.total);
    }
}

} // namespace
