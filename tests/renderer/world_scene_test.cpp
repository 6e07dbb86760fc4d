// Scenes: the per-frame limits of entities and polygon vertexes, the
// light passes bit field, what a second render without a clear gets, the
// world requirement, polygon fog by bounds; the draw-surface sort against
// std::sort and the sort key's round trip.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_main.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_walk.h"
#include "renderer/tr_skin.h"
#include "model_fixture.h"
#include "renderer/tr_light.h"

namespace {

class WorldScene : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        R_ResetViewState();
        trw.world = NULL;
        WriteWhole(FakePath("gfx/p.tga"), TGAFile(4, 4, SolidPixels(4, 4, 9, 9, 9, 255)));
        poly = RE_RegisterShader("gfx/p");
        WriteWhole(FakePath("negdlightshader.tga"), TGAFile(4, 4, SolidPixels(4, 4, 9, 9, 9, 255)));
        // A new frame: the scene counts start at 0.
        R_SwapFrameData();
    }
    void TearDown() override
    {
        trw.world = NULL;
        FakeDrawStop();
    }
    sceneDef_t Scene(int flags)
    {
        sceneDef_t s;
        memset(&s, 0, sizeof(s));
        s.width = 64;
        s.height = 48;
        s.fovX = 90;
        s.fovY = 70;
        VectorSet(s.viewAxis[0], 1, 0, 0);
        VectorSet(s.viewAxis[1], 0, 1, 0);
        VectorSet(s.viewAxis[2], 0, 0, 1);
        s.sceneFlags = flags;
        return s;
    }
    shaderHandle_t poly;
};

TEST_F(WorldScene, EntityLimitIsPerFrame)
{
    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.reType = RT_SPRITE;
    for (int i = 0; i < 1000; i++)
        RE_AddRefEntityToScene(&e);
    sceneDef_t s = Scene(SCENEF_NO_WORLD);
    RE_RenderScene(&s);
    EXPECT_EQ(trv.refdef.numEntities, 1000);
    RE_ClearScene();
    for (int i = 0; i < 100; i++)
        RE_AddRefEntityToScene(&e);
    RE_RenderScene(&s);
    EXPECT_EQ(trv.refdef.numEntities, 23);
    EXPECT_EQ(rf.sceneCounts.numEntities, MAX_SCENE_ENTITIES);
    // A reType outside 0..9 drops.
    e.reType = (refEntityType_t)10;
    R_SwapFrameData();
    EXPECT_TRUE(RaisesError([&] { RE_AddRefEntityToScene(&e); }));
    EXPECT_STREQ(fake.errorText, "RE_AddRefEntityToScene: bad reType 10");
}

// Entity numbers in the sort key are the entity's place in its scene, and
// 1022 is the world's: no scene entity may be drawn under that number.
TEST_F(WorldScene, NoSceneEntityIsDrawnAsTheWorld)
{
    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.reType = RT_SPRITE;
    e.radius = 4;
    for (int i = 0; i < MAX_SCENE_ENTITIES; i++)
        RE_AddRefEntityToScene(&e);
    sceneDef_t s = Scene(SCENEF_NO_WORLD);
    RE_RenderScene(&s);
    ASSERT_GT(trv.refdef.numDrawSurfs, 0);
    int sprites = 0;
    for (int i = 0; i < trv.refdef.numDrawSurfs; i++) {
        const drawSurf_t *ds = &trv.refdef.drawSurfs[i];
        if (*ds->surface != SF_ENTITY)
            continue;
        int entityNum, fog, dlight;
        shaderDef_t *shader;
        R_SplitSortKey(ds->sort, &entityNum, &shader, &fog, &dlight);
        EXPECT_NE(entityNum, REFENTITYNUM_WORLD);
        EXPECT_LT(entityNum, trv.refdef.numEntities);
        sprites++;
    }
    EXPECT_EQ(sprites, REFENTITYNUM_WORLD);
}

// A map may hold more fog volumes than the key's fog field counts: a large
// fog number must not spill into the entity and shader fields.
TEST_F(WorldScene, LargeFogNumbersStayOutOfTheOtherKeyFields)
{
    sceneDef_t s = Scene(SCENEF_NO_WORLD);
    RE_RenderScene(&s);
    shaderDef_t *sh = R_GetShaderByHandle(poly);
    static int32_t surface = SF_POLY;
    for (int fogIndex : { 32, 600, 1 << 19, (1 << 20) + 5 }) {
        SCOPED_TRACE(fogIndex);
        trv.refdef.numDrawSurfs = 0;
        trv.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
        R_QueueDrawSurface(&surface, sh, fogIndex, 0);
        ASSERT_EQ(trv.refdef.numDrawSurfs, 1);
        int entity, fog, dlight;
        shaderDef_t *back;
        R_SplitSortKey(trv.refdef.drawSurfs[0].sort, &entity, &back, &fog, &dlight);
        EXPECT_EQ(back, sh);
        EXPECT_EQ(entity, REFENTITYNUM_WORLD);
        EXPECT_EQ(dlight, 0);
    }
}

// What the last level kept and this one did not take back is let go by the
// views of the new level: the kept meshes too, not only images and shaders.
TEST_F(WorldScene, ViewsLetGoOfKeptModels)
{
    R_Hunk_Begin();
    R_CreateDefaultSkin();
    R_InitModelTable();
    WriteModel(R"({"format": "md3", "frames": [{}], "surfaces": [{"name": "s", "strip": {"verts": 3}}]})",
               "models/kept.md3");
    ASSERT_GT(RE_RegisterModel("models/kept.md3"), 0);
    R_KeepModels();
    ASSERT_EQ(R_KeptModelCount(), 1);
    R_InitModelTable();
    sceneDef_t s = Scene(SCENEF_NO_WORLD);
    s.time = 1000;
    RE_RenderScene(&s);
    EXPECT_EQ(R_KeptModelCount(), 0);
    R_PurgeKeptModels(9999999);
    R_Hunk_Free();
}

TEST_F(WorldScene, PolygonVertexLimitAndShortPolygons)
{
    std::vector<polyVertex_t> v(rf.maxPolyVerts);
    memset(v.data(), 0, v.size() * sizeof(polyVertex_t));
    // Fill to 4 short of the end, then a 4-vertex polygon ends exactly there.
    int n = rf.maxPolyVerts - 4;
    RE_AddPolysToScene(poly, n / 2, v.data(), 2);
    EXPECT_EQ(rf.sceneCounts.numPolyVerts, n);
    RE_AddPolyToScene(poly, 4, v.data());
    EXPECT_EQ(rf.sceneCounts.numPolyVerts, rf.maxPolyVerts);
    int polys = rf.sceneCounts.numPolys;
    RE_AddPolyToScene(poly, 3, v.data());
    EXPECT_EQ(rf.sceneCounts.numPolys, polys);
    R_SwapFrameData();
    // Fewer than three vertexes, no polygons, or no shader: nothing added.
    RE_AddPolyToScene(poly, 2, v.data());
    RE_AddPolyToScene(poly, -5, v.data());
    RE_AddPolysToScene(poly, 3, v.data(), 0);
    RE_AddPolysToScene(poly, 3, v.data(), -1);
    EXPECT_EQ(rf.sceneCounts.numPolys, 0);
    fake.printed[0] = 0;
    RE_AddPolyToScene(0, 3, v.data());
    EXPECT_STREQ(fake.printed, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
    // No world: fog 0.
    RE_AddPolyToScene(poly, 3, v.data());
    EXPECT_EQ(rf.frameData[0]->polys[0].fogIndex, 0);
}

TEST_F(WorldScene, LightPassesBitField)
{
    vector3_t o = { 0, 0, 0 };
    SetSetting("r_dynamiclight", "0");
    RE_AddLightToScene(o, 100, 1, 1, 1, 0);
    EXPECT_EQ(rf.sceneCounts.numDlights, 0);
    RE_AddLightToScene(o, 100, 1, 1, 1, (int)0x80000003);
    ASSERT_EQ(rf.sceneCounts.numDlights, 1);
    EXPECT_EQ(rf.frameData[0]->dlights[0].extraPasses, 3);
    SetSetting("r_dynamiclight", "1");
    RE_AddLightToScene(o, 100, 1, 1, 1, 10);
    EXPECT_EQ(rf.frameData[0]->dlights[1].extraPasses, 0);
    EXPECT_TRUE(rf.frameData[0]->dlights[1].shader);
    EXPECT_STREQ(rf.frameData[0]->dlights[1].shader->name, "negdlightshader");
    RE_AddLightToScene(o, 0, 1, 1, 1, 0);
    EXPECT_EQ(rf.sceneCounts.numDlights, 2);
}

TEST_F(WorldScene, SecondRenderGetsOnlyTheNewButAllCoronas)
{
    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.reType = RT_SPRITE;
    vector3_t o = { 0, 0, 0 };
    RE_AddRefEntityToScene(&e);
    RE_AddLightToScene(o, 10, 1, 1, 1, 0);
    RE_AddFlareToScene(o, 1, 1, 1, 1, 1, 1);
    sceneDef_t s = Scene(SCENEF_NO_WORLD);
    RE_RenderScene(&s);
    EXPECT_EQ(trv.refdef.numEntities, 1);
    EXPECT_EQ(trv.refdef.numDlights, 1);
    EXPECT_EQ(trv.refdef.numCoronas, 1);
    RE_AddRefEntityToScene(&e);
    RE_AddRefEntityToScene(&e);
    RE_AddFlareToScene(o, 1, 1, 1, 1, 2, 1);
    RE_RenderScene(&s);
    EXPECT_EQ(trv.refdef.numEntities, 2);
    EXPECT_EQ(trv.refdef.numDlights, 0);
    EXPECT_EQ(trv.refdef.numCoronas, 2);
    // A scene needing a world without one.
    sceneDef_t w = Scene(0);
    EXPECT_TRUE(RaisesError([&] { RE_RenderScene(&w); }));
    EXPECT_STREQ(fake.errorText, "R_RenderScene: NULL worldmodel");
    // The viewport from the top: y = height - (y + h).
    s.y = 10;
    RE_RenderScene(&s);
    EXPECT_EQ(trv.viewParms.viewportY, glConfig.vidHeight - 58);
}

TEST_F(WorldScene, SortMatchesStdSortAndKeysSplit)
{
    std::mt19937 rng(121);
    for (int n : { 0, 1, 2, 9, 100, 5000, 70000 }) {
        for (int order = 0; order < 4; order++) {
            std::vector<drawSurf_t> a(n);
            for (int i = 0; i < n; i++) {
                a[i].sort = order == 3 ? 7u : (uint32_t)rng();
                a[i].surface = (int32_t *)(intptr_t)i;
            }
            if (order == 1)
                std::sort(a.begin(), a.end(), [](auto &x, auto &y) { return x.sort < y.sort; });
            if (order == 2)
                std::sort(a.begin(), a.end(), [](auto &x, auto &y) { return x.sort > y.sort; });
            std::vector<uint32_t> want(n);
            for (int i = 0; i < n; i++)
                want[i] = a[i].sort;
            std::sort(want.begin(), want.end());
            R_SortSurfaceArray(a.data(), n);
            for (int i = 0; i < n; i++)
                ASSERT_EQ(a[i].sort, want[i]) << n << " " << order << " " << i;
        }
    }
    // Key round trip: every field back, the shader from its sorted place.
    shaderDef_t *sh = R_GetShaderByHandle(poly);
    uint32_t key = ((uint32_t)sh->sortPosition << QSORT_SHADERNUM_SHIFT) | (1021u << QSORT_ENTITYNUM_SHIFT) |
                   (31u << QSORT_FOGNUM_SHIFT) | 1u;
    int entity, fog, dlight;
    shaderDef_t *back;
    R_SplitSortKey(key, &entity, &back, &fog, &dlight);
    EXPECT_EQ(back, sh);
    EXPECT_EQ(entity, 1021);
    EXPECT_EQ(fog, 31);
    EXPECT_EQ(dlight, 1);
    // Shaders beyond 1023 fit the widened field.
    R_SplitSortKey(2047u << QSORT_SHADERNUM_SHIFT, &entity, &back, &fog, &dlight);
    EXPECT_EQ(back, trs.sortedShaders[2047]);
    EXPECT_EQ(entity, 0);
}

} // namespace
