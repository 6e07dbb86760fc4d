// Entity lighting: light-grid samples of a 2 x 2 x 2 grid built in memory
// (weights, solid cells, points outside), the defaults without a grid,
// highlight and packing, dynamic lights, and brush-model light masks.
#include <gtest/gtest.h>
#include <math.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_view.h"
#include "renderer/tr_light.h"

namespace {

class WorldLight : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        // The sine table the direction bytes index (1024 steps per turn).
        for (int i = 0; i < FUNCTABLE_SIZE; i++)
            tr.waves.sine[i] = sinf(i * 2 * (float)M_PI / FUNCTABLE_SIZE);
        tr.identityLight = 1;
        tr.identityLightByte = 255;
        R_ResetViewState();
        memset(&grid, 0, sizeof(grid));
        memset(cells, 0, sizeof(cells));
        // Cell origin (0,0,0), size 64; ambient of cell i = 10 (i + 1),
        // directed 20 (i + 1), direction straight up (latitude byte 0).
        for (int i = 0; i < 8; i++) {
            for (int k = 0; k < 3; k++) {
                cells[i][k] = (uint8_t)(10 * (i + 1));
                cells[i][3 + k] = (uint8_t)(20 * (i + 1));
            }
        }
        for (int k = 0; k < 3; k++) {
            grid.lightGridSize[k] = 64;
            grid.lightGridInverseSize[k] = 1.0f / 64;
            grid.lightGridBounds[k] = 2;
        }
        grid.lightGridData = &cells[0][0];
        trw.world = &grid;
        trw.sunDirection[0] = 0;
        trw.sunDirection[1] = 0;
        trw.sunDirection[2] = 1;
        SetSetting("r_ambientScale", "1");
        SetSetting("r_directedScale", "1");
    }
    void TearDown() override
    {
        trw.world = NULL;
        FakeDrawStop();
    }
    trRefEntity_t Entity(float x, float y, float z)
    {
        trRefEntity_t e;
        memset(&e, 0, sizeof(e));
        VectorSet(e.e.origin, x, y, z);
        VectorSet(e.e.axis[0], 1, 0, 0);
        VectorSet(e.e.axis[1], 0, 1, 0);
        VectorSet(e.e.axis[2], 0, 0, 1);
        e.e.entityNumber = 100;
        return e;
    }
    worldMap_t grid;
    uint8_t cells[8][8];
};

TEST_F(WorldLight, GridSamplesWeighTheEightCells)
{
    struct Case {
        float p[3];
        float ambient; // red, by hand from the cell values
    } cases[] = {
        { { 0, 0, 0 }, 10 },
        { { 64, 0, 0 }, 20 }, // clamped cell 1: its +x corner is outside, skipped
        { { 32, 0, 0 }, 15 },
        { { 32, 32, 32 }, 45 }, // the mean of 10..80
        { { -32, 0, 0 }, 15 },  // outside: the border cells with the outside cell's fraction
        { { 16, 48, 0 }, 0.75f * 0.25f * 10 + 0.25f * 0.25f * 20 + 0.75f * 0.75f * 30 + 0.25f * 0.75f * 40 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
        float amb[3], dir[3], d[3];
        ASSERT_EQ(R_LightAtPoint(c.p, amb, dir, d), 1);
        EXPECT_NEAR(amb[0], c.ambient, 1e-3);
        EXPECT_NEAR(dir[0], 2 * c.ambient, 2e-3);
        EXPECT_NEAR(d[2], 1, 1e-5);
    }
    // Solid cells (ambient 0) are skipped and the rest renormalised.
    memset(cells[1], 0, 3);
    float amb[3], dir[3], d[3], p[3] = { 32, 0, 0 };
    R_LightAtPoint(p, amb, dir, d);
    EXPECT_NEAR(amb[0], 10, 1e-3);
    for (auto &cell : cells)
        memset(cell, 0, 3);
    R_LightAtPoint(p, amb, dir, d);
    EXPECT_EQ(amb[0], 0);
    EXPECT_EQ(dir[0], 0);
    EXPECT_EQ(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 0);
    // Scales and the shader's multipliers.
    SetSetting("r_ambientScale", "0.5");
    trs.lightGridMulDirected = 3;
    memset(cells[0], 10, 6);
    float origin[3] = { 0, 0, 0 };
    R_LightAtPoint(origin, amb, dir, d);
    EXPECT_NEAR(amb[0], 5, 1e-4);
    EXPECT_NEAR(dir[0], 30, 1e-4);
}

// A grid with no cells along one axis (a map thinner than one cell) holds
// nothing to sample: the bright cells lying before its data are never read
// and models take the light of a world without a grid.
TEST_F(WorldLight, AGridWithoutCellsOnAnAxisIsNoGrid)
{
    for (int emptyAxis = 0; emptyAxis < 3; emptyAxis++) {
        SCOPED_TRACE(emptyAxis);
        for (int k = 0; k < 3; k++)
            grid.lightGridBounds[k] = k == emptyAxis ? 0 : 2;
        grid.lightGridData = &cells[7][0];
        float amb[3], dir[3], d[3], p[3] = { 32, 32, 32 };
        EXPECT_EQ(R_LightAtPoint(p, amb, dir, d), 0);
        sceneRefdef_t scene;
        memset(&scene, 0, sizeof(scene));
        trRefEntity_t e = Entity(32, 32, 32);
        R_ComputeEntityLighting(&scene, &e);
        EXPECT_FLOAT_EQ(e.ambientLight[0], 150);
        EXPECT_FLOAT_EQ(e.directedLight[0], 150);
        EXPECT_NEAR(e.lightDir[2], 1, 1e-6);
    }
}

// The light-grid multipliers come from the level's shaders: a renderer
// started afresh for the next level has none left from the last.
TEST_F(WorldLight, GridMultipliersEndWithTheShadersThatSetThem)
{
    trs.lightGridMulAmbient = 2;
    trs.lightGridMulDirected = 3;
    R_StartShaders();
    float amb[3], dir[3], d[3], origin[3] = { 0, 0, 0 };
    ASSERT_EQ(R_LightAtPoint(origin, amb, dir, d), 1);
    EXPECT_NEAR(amb[0], 10, 1e-4);
    EXPECT_NEAR(dir[0], 20, 1e-4);
}

TEST_F(WorldLight, EntityLightingDefaultsHighlightAndDlights)
{
    sceneRefdef_t scene;
    memset(&scene, 0, sizeof(scene));
    scene.def.sceneFlags = SCENEF_NO_WORLD;
    trRefEntity_t e = Entity(0, 0, 0);
    e.e.highlight = 1.2f;
    R_ComputeEntityLighting(&scene, &e);
    // No world: 150 from the sun; 150 + 153.6 is cut to 255 and packs so.
    EXPECT_FLOAT_EQ(e.ambientLight[0], 255);
    EXPECT_FLOAT_EQ(e.directedLight[0], 150);
    EXPECT_NEAR(e.lightDir[2], 1, 1e-6);
    EXPECT_EQ((uint32_t)e.ambientLightInt, 0xffffffffu);
    // Computed once: a moved entity keeps its light.
    e.e.highlight = 0;
    VectorSet(e.e.origin, 999, 0, 0);
    R_ComputeEntityLighting(&scene, &e);
    EXPECT_FLOAT_EQ(e.ambientLight[0], 255);

    // A light 4 units away counts as 16: m = 16 r^2 / 256.
    dlight_t light;
    memset(&light, 0, sizeof(light));
    VectorSet(light.origin, 4, 0, 0);
    VectorSet(light.color, 1, 0, 0);
    light.radius = 100;
    scene.dlights = &light;
    scene.numDlights = 1;
    trRefEntity_t lit = Entity(0, 0, 0);
    lit.e.renderFlags = RF_MINLIGHT;
    R_ComputeEntityLighting(&scene, &lit);
    EXPECT_FLOAT_EQ(lit.directedLight[0], 150 + 100 * 100 / 16.0f);
    EXPECT_FLOAT_EQ(lit.directedLight[1], 150);
    EXPECT_FLOAT_EQ(lit.ambientLight[0], 182);
    uint8_t *packed = (uint8_t *)&lit.ambientLightInt;
    EXPECT_EQ(packed[0], 182);
    // The direction leans toward the light (+x) from straight up.
    EXPECT_GT(lit.lightDir[0], 0.9f);
    // Players in a white-lightmap scene get 245.
    scene.def.sceneFlags = SCENEF_NO_WORLD | SCENEF_WHITE_LIGHTMAPS;
    trRefEntity_t player = Entity(0, 0, 0);
    player.e.entityNumber = 3;
    R_ComputeEntityLighting(&scene, &player);
    EXPECT_FLOAT_EQ(player.ambientLight[0], 245);
}

TEST_F(WorldLight, BrushModelMaskAndSurfaceWords)
{
    dlight_t lights[3];
    memset(lights, 0, sizeof(lights));
    VectorSet(lights[0].origin, 50, 0, 0); // inside
    lights[0].radius = 10;
    VectorSet(lights[1].origin, 125, 0, 0); // 25 beyond the +x side
    lights[1].radius = 20;
    VectorSet(lights[2].origin, 125, 0, 0);
    lights[2].radius = 30;
    trv.refdef.dlights = lights;
    trv.refdef.numDlights = 3;
    // The entity stands at x = 0 turned by 90 degrees: its local +y is world -x.
    VectorSet(trv.orient.origin, 0, 0, 0);
    VectorSet(trv.orient.axis[0], 0, 1, 0);
    VectorSet(trv.orient.axis[1], -1, 0, 0);
    VectorSet(trv.orient.axis[2], 0, 0, 1);
    surfaceFace_t face;
    memset(&face, 0, sizeof(face));
    face.kind = SF_FACE;
    surfaceFlare_t flare;
    memset(&flare, 0, sizeof(flare));
    flare.kind = SF_FLARE;
    worldSurface_t surfs[2];
    memset(surfs, 0, sizeof(surfs));
    surfs[0].data = (int32_t *)&face;
    surfs[1].data = (int32_t *)&flare;
    brushModel_t bm;
    memset(&bm, 0, sizeof(bm));
    VectorSet(bm.bounds[0], -10, -100, -10);
    VectorSet(bm.bounds[1], 10, 100, 10);
    bm.firstSurface = surfs;
    bm.numSurfaces = 2;
    trRefEntity_t ent = Entity(0, 0, 0);
    trv.currentEntity = &ent;
    R_BrushModelDlightMask(&bm);
    EXPECT_FLOAT_EQ(lights[1].transformed[1], -125);
    EXPECT_EQ(ent.dlightBits, 0x5);
    EXPECT_EQ(face.dlightBits[rf.smpFrame], 0x5);
    EXPECT_EQ(flare.origin[0], 0);
}

} // namespace
