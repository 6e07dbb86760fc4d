// World map loading: maps written by the project's map writer (a reader of
// the format written apart from this loader) load into the expected world;
// damaged maps, from a table of faults and from fixed-seed sweeps of
// corrupted copies, end in a drop error and never in a crash.
#include <gtest/gtest.h>
#include <random>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_model.h"
#include "renderer/tr_world.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_image.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_worldspawn.h"

namespace {

// Runs the map writer on a description; the file's bytes.
std::string WriteMap(const std::string &json);

int32_t GetInt(const std::string &d, size_t ofs)
{
    int32_t v;
    memcpy(&v, d.data() + ofs, 4);
    return v;
}
void PutInt(std::string &d, size_t ofs, int32_t v)
{
    memcpy(&d[ofs], &v, 4);
}
int LumpOfs(const std::string &d, int lump)
{
    return GetInt(d, 8 + 8 * lump);
}
int LumpLen(const std::string &d, int lump)
{
    return GetInt(d, 12 + 8 * lump);
}
float GetFloat(const std::string &d, size_t ofs)
{
    float v;
    memcpy(&v, d.data() + ofs, 4);
    return v;
}

// The number of the brush whose -x side is at x = 300 (the fog brush of
// the fixture); the fog records are pointed at it.
std::string PointFogsAtTheirBrush(std::string d)
{
    int brushes = LumpLen(d, LUMP_BRUSHES) / 12;
    for (int b = 0; b < brushes; b++) {
        int side = GetInt(d, LumpOfs(d, LUMP_BRUSHES) + 12 * b);
        int plane = GetInt(d, LumpOfs(d, LUMP_BRUSHSIDES) + 8 * side);
        size_t p = LumpOfs(d, LUMP_PLANES) + 16 * plane;
        if (GetFloat(d, p) == -1 && GetFloat(d, p + 12) == -300) {
            for (int f = 0; f < LumpLen(d, LUMP_FOGS) / 72; f++)
                PutInt(d, LumpOfs(d, LUMP_FOGS) + 72 * f + 64, b);
            return d;
        }
    }
    return d; // a description naming its fog brushes itself
}

std::string WriteMap(const std::string &json)
{
    std::string dir = fake.root;
    WriteWhole(dir + "/desc.json", json);
    std::string out = dir + "/out.bsp";
    std::string cmd = std::string("python3 '") + KEST_SOURCE_DIR + "/tools/mapwriter.py' '" + dir +
                      "/desc.json' '" + out + "' 2>&1";
    std::string log = RunShell(cmd);
    std::string data = ReadWholeFile(out);
    EXPECT_FALSE(data.empty()) << log;
    return LumpLen(data, LUMP_FOGS) ? PointFogsAtTheirBrush(data) : data;
}

// Two rooms, a fog brush seen through one side, a curved and a flat patch,
// a patch of a "nodraw" shader, two lightmaps.
const char *kRooms = R"({
  "shaders": [
    {"name": "textures/t/wall", "contents": 1},
    {"name": "textures/t/curve", "contents": 1},
    {"name": "textures/t/fog", "contents": 64},
    {"name": "textures/t/hidden", "contents": 1, "surfaceFlags": 128}
  ],
  "rooms": [
    {"mins": [0, 0, 0], "maxs": [256, 256, 128], "cluster": 0, "area": 0,
     "openings": [{"mins": [256, 96, 0], "maxs": [272, 160, 96]}]},
    {"mins": [272, 0, 0], "maxs": [528, 256, 128], "cluster": 1, "area": 1,
     "openings": [{"mins": [256, 96, 0], "maxs": [272, 160, 96]}]}
  ],
  "regions": [{"mins": [256, 96, 0], "maxs": [272, 160, 96], "cluster": 0, "area": 0}],
  "brushes": [{"mins": [300, 20, 0], "maxs": [400, 120, 40], "shader": 2, "draw": false}],
  "patches": [
    {"cylinder": {"centre": [128, 128], "radius": 64, "z": [0, 64], "quarter": true}, "shader": 1},
    {"flat": {"mins": [20, 20], "maxs": [60, 60], "z": 1}, "shader": 1},
    {"flat": {"mins": [70, 20], "maxs": [90, 60], "z": 1}, "shader": 3}
  ],
  "fogs": [{"shader": "textures/t/fog", "brush": 0, "visibleSide": 5},
           {"shader": "textures/t/fog", "brush": 0, "visibleSide": -1}],
  "lightmaps": 2,
  "visibility": [[0, 1], [0, 1]],
  "entities": [{"classname": "worldspawn", "gridsize": "32 32 64"},
               {"classname": "info_player_start", "origin": "64 64 24"}]
})";

class WorldLoad : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        tr.identityLight = 1;
        R_ForgetWorld();
    }
    void TearDown() override
    {
        R_ForgetWorld();
        FakeDrawStop();
    }
    // Loads the bytes as "maps/t.bsp"; true when it raised an error.
    bool Load(const std::string &data)
    {
        R_ForgetWorld();
        fake.memData = data.data();
        fake.memLength = (int)data.size();
        snprintf(fake.memName, sizeof(fake.memName), "maps/t.bsp");
        fake.printed[0] = 0;
        return RaisesError([] { RE_LoadWorldMap("maps/t.bsp"); });
    }
};

TEST_F(WorldLoad, YardLoadsWithItsLightmapsGridAndVisibility)
{
    std::string yard = WriteMap(ReadWholeFile(std::string(KEST_SOURCE_DIR) + "/sample/maps/yard.json"));
    ASSERT_FALSE(yard.empty());
    ASSERT_FALSE(Load(yard)) << fake.errorText;
    worldMap_t *w = trw.world;
    ASSERT_TRUE(w);
    EXPECT_STREQ(w->baseName, "t");
    EXPECT_STREQ(trw.worldBaseName, "t");
    int faces = 0;
    for (int i = 0; i < w->numSurfaces; i++)
        faces += *w->surfaces[i].data == SF_FACE;
    char line[128];
    snprintf(line, sizeof(line), "...loaded %d faces, 1 meshes, 0 trisurfs, 0 flares\n", faces);
    EXPECT_TRUE(strstr(fake.printed, line)) << fake.printed;
    EXPECT_GT(faces, 6);
    EXPECT_EQ(trw.numLightmaps, 2);
    ASSERT_TRUE(trw.lightmaps[1]);
    EXPECT_STREQ(trw.lightmaps[1]->name, "*lightmap1");
    // The pool of fog in the second room: its floor is in it, the walls not.
    ASSERT_EQ(w->numFogs, 2);
    EXPECT_EQ(w->fogs[1].hasSurface, 1);
    EXPECT_FLOAT_EQ(w->fogs[1].bounds[1][2], 48);
    int fogged = 0;
    for (int i = 0; i < w->numSurfaces; i++) {
        if (w->surfaces[i].fogIndex) {
            fogged++;
            EXPECT_GE(((surfaceFace_t *)w->surfaces[i].data)->kind == SF_FACE
                          ? ((surfaceFace_t *)w->surfaces[i].data)->points[0].xyz[0]
                          : 528.0f,
                      512.0f);
        }
    }
    EXPECT_EQ(fogged, 1);
    EXPECT_EQ(w->numClusters, 2);
    ASSERT_TRUE(w->vis);
    EXPECT_TRUE(w->lightGridData);
    // Every loading step redraws the loading screen.
    EXPECT_GE(std::count(fakeExecuted.begin(), fakeExecuted.end(), "updatescreen\n"), 11);
    // The tree: decision nodes then leaves, every child's parent is its node.
    for (int i = 0; i < w->numDecisionNodes; i++) {
        for (int j = 0; j < 2; j++)
            EXPECT_EQ(w->nodes[i].children[j]->parent, &w->nodes[i]);
    }
    EXPECT_FALSE(w->nodes[0].parent);
    // A second load without a restart is refused.
    EXPECT_TRUE(RaisesError([] { RE_LoadWorldMap("maps/t.bsp"); }));
    EXPECT_STREQ(fake.errorText, "ERROR: attempted to redundantly load world map\n");
}

TEST_F(WorldLoad, OneLightmapMakesTwoImagesAndNoneMakesNone)
{
    std::string one = kRooms;
    one.replace(one.find("\"lightmaps\": 2"), 14, "\"lightmaps\": 1");
    ASSERT_FALSE(Load(WriteMap(one))) << fake.errorText;
    EXPECT_EQ(trw.numLightmaps, 2);
    ASSERT_TRUE(trw.lightmaps[0] && trw.lightmaps[1]);
    EXPECT_STREQ(trw.lightmaps[0]->name, "*lightmap0");
    EXPECT_STREQ(trw.lightmaps[1]->name, "*lightmap1");
    std::string none = kRooms;
    none.replace(none.find("\"lightmaps\": 2"), 14, "\"lightmaps\": 0");
    ASSERT_FALSE(Load(WriteMap(none))) << fake.errorText;
    EXPECT_EQ(trw.numLightmaps, 0);
    EXPECT_FALSE(trw.lightmaps);
}

// Lightmaps that meet a full image table: the drop error leaves the
// lightmap's pixels above the world's file, and the shutdown gives both
// back, the pixels first.
TEST_F(WorldLoad, LightmapsMeetingAFullImageTableLeaveNothingOut)
{
    std::string map = WriteMap(kRooms);
    FillImageTable();
    ASSERT_STREQ(fake.errorText, "R_CreateImage: MAX_DRAWIMAGES hit\n");
    ASSERT_TRUE(Load(map));
    EXPECT_STREQ(fake.errorText, "R_CreateImage: MAX_DRAWIMAGES hit\n");
    R_ForgetWorld();
    // A block freed out of order ends the program in the stand-in.
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    EXPECT_EQ(fakeTemp.FilesOut(), 0);
}

TEST_F(WorldLoad, PatchesFogsAndWorldSpawnKeys)
{
    std::string map = WriteMap(kRooms);
    ASSERT_FALSE(Load(map)) << fake.errorText;
    worldMap_t *w = trw.world;
    int grids = 0, skips = 0;
    for (int i = 0; i < w->numSurfaces; i++) {
        int kind = *w->surfaces[i].data;
        grids += kind == SF_GRID;
        skips += kind == SF_SKIP;
    }
    EXPECT_EQ(grids, 2);
    EXPECT_EQ(skips, 1);
    EXPECT_TRUE(strstr(fake.printed, " 3 meshes, 0 trisurfs, 0 flares\n")) << fake.printed;
    EXPECT_TRUE(strstr(fake.printed, "stitched 0 LoD cracks\n"));
    // Two fog records: numFogs 3, the second without a surface plane.
    ASSERT_EQ(w->numFogs, 3);
    EXPECT_EQ(w->fogs[1].hasSurface, 1);
    EXPECT_EQ(w->fogs[2].hasSurface, 0);
    EXPECT_FLOAT_EQ(w->fogs[1].bounds[0][0], 300);
    EXPECT_FLOAT_EQ(w->fogs[1].bounds[1][0], 400);
    EXPECT_FLOAT_EQ(w->fogs[1].bounds[1][2], 40);
    // The visible side 5 is the +z side: its plane negated.
    EXPECT_FLOAT_EQ(w->fogs[1].surface[2], -1);
    EXPECT_FLOAT_EQ(w->fogs[1].surface[3], -40);
    EXPECT_EQ(trw.numLightmaps, 2);
    EXPECT_FLOAT_EQ(w->lightGridSize[0], 32);
    EXPECT_FLOAT_EQ(w->lightGridSize[2], 64);
    EXPECT_TRUE(w->lightGridData);
    // The entity text walks token by token, then wraps once.
    char token[64];
    int n = 0;
    while (RE_GetEntityToken(token, sizeof(token)))
        n++;
    EXPECT_EQ(n, 12);
    EXPECT_EQ(RE_GetEntityToken(token, sizeof(token)), 1);
    EXPECT_STREQ(token, "{");
}

TEST_F(WorldLoad, InlineModelsJoinTheModelTable)
{
    std::string rooms = kRooms;
    rooms.replace(rooms.find("\"lightmaps\": 2,"), 15,
                  "\"lightmaps\": 2, \"models\": [{\"brushes\": [{\"mins\": [100, 100, 0], \"maxs\": [140, "
                  "140, 40]}]}],");
    R_InitModelTable();
    ASSERT_FALSE(Load(WriteMap(rooms))) << fake.errorText;
    modelHandle_t h = RE_RegisterModel("*1");
    const renderModel_t *mod = R_ModelForHandle(h);
    ASSERT_GT(h, 0);
    EXPECT_EQ(mod->type, MOD_BRUSH);
    EXPECT_EQ(mod->brush, &trw.world->bmodels[1]);
    EXPECT_EQ(mod->brush->numSurfaces, 6);
    EXPECT_FLOAT_EQ(mod->brush->bounds[1][0], 140);
    EXPECT_EQ(R_ModelForHandle(RE_RegisterModel("*0"))->brush, &trw.world->bmodels[0]);
}

TEST_F(WorldLoad, VertexLightingMakesNoLightmapImages)
{
    SetSetting("r_vertexLight", "1");
    // Shaders with images, so that none is the default shader.
    for (const char *name : { "textures/t/wall.tga", "textures/t/curve.tga" })
        WriteWhole(FakePath(name), TGAFile(4, 4, SolidPixels(4, 4, 90, 90, 90, 255)));
    std::string map = WriteMap(kRooms);
    ASSERT_FALSE(Load(map)) << fake.errorText;
    EXPECT_EQ(R_FindImageFile("*lightmap0", 0, 0, GL_CLAMP_MODE), nullptr);
    worldMap_t *w = trw.world;
    for (int i = 0; i < w->numSurfaces; i++) {
        int kind = *w->surfaces[i].data;
        if (kind == SF_FACE || kind == SF_GRID) {
            EXPECT_EQ(w->surfaces[i].shader->lightmapIndex, LIGHTMAP_BY_VERTEX);
        }
    }
}

TEST_F(WorldLoad, LightShiftAndHueConversion)
{
    SetSetting("r_mapOverBrightBits", "2");
    tr.overbrightBits = 1;
    struct Case {
        uint8_t in[4], out[4];
    } cases[] = {
        { { 10, 20, 30, 40 }, { 20, 40, 60, 40 } },
        { { 200, 100, 50, 7 }, { 255, 127, 63, 7 } },
    };
    for (const Case &c : cases) {
        uint8_t out[4];
        R_ShiftLightingColor(c.in, out);
        EXPECT_EQ(memcmp(out, c.out, 4), 0) << (int)out[0] << " " << (int)out[1] << " " << (int)out[2];
    }
    // Below the renderer's own bits the colour darkens.
    SetSetting("r_mapOverBrightBits", "0");
    uint8_t out[4], in[4] = { 200, 100, 50, 1 };
    R_ShiftLightingColor(in, out);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[2], 25);
    // Five sectors: h 0.5 is sector 2, half-way.
    float rgb[3];
    R_HsvToRgb(0.5f, 1.0f, 0.5f, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0);
    EXPECT_FLOAT_EQ(rgb[1], 0.5f);
    EXPECT_FLOAT_EQ(rgb[2], 0.25f);
}

TEST_F(WorldLoad, FaultsEndInTheirDropErrors)
{
    std::string good = WriteMap(kRooms);
    struct Case {
        const char *name;
        std::function<void(std::string &)> damage;
        const char *error;
    } cases[] = {
        { "version", [](std::string &d) { PutInt(d, 4, 46); },
          "RE_LoadWorldMap: maps/t.bsp has wrong version number (46 should be 47)" },
        { "short header", [](std::string &d) { d.resize(100); },
          "RE_LoadWorldMap: maps/t.bsp: file too short" },
        { "lump past the end", [](std::string &d) { PutInt(d, 12 + 8 * LUMP_NODES, (int)d.size()); },
          "RE_LoadWorldMap: maps/t.bsp: lump outside the file" },
        { "negative offset", [](std::string &d) { PutInt(d, 8 + 8 * LUMP_PLANES, -16); },
          "RE_LoadWorldMap: maps/t.bsp: lump outside the file" },
        { "funny shaders", [](std::string &d) { PutInt(d, 12 + 8 * LUMP_SHADERS, 71); },
          "LoadMap: funny lump size in maps/t.bsp" },
        { "funny nodes", [](std::string &d) { PutInt(d, 12 + 8 * LUMP_NODES, LumpLen(d, LUMP_NODES) - 1); },
          "LoadMap: funny lump size in maps/t.bsp" },
        { "surface type", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_SURFACES) + 8, 7); },
          "Bad surfaceType" },
        { "shader number", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_SURFACES), 99); },
          "ShaderForShaderNum: bad num 99" },
        { "fog brush", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_FOGS) + 64, 9999); },
          "fog brushNumber out of range" },
        { "fog side",
          [](std::string &d) {
              PutInt(d, LumpOfs(d, LUMP_BRUSHES) + 12 * GetInt(d, LumpOfs(d, LUMP_FOGS) + 64), 1 << 20);
          },
          "fog brush sideNumber out of range" },
        { "fog visible side", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_FOGS) + 68, 1 << 20); },
          "RE_LoadWorldMap: maps/t.bsp: fog visible side out of range" },
        { "face vertexes", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_SURFACES) + 12, 1 << 24); },
          "RE_LoadWorldMap: maps/t.bsp: surface vertexes out of range" },
        { "face indexes", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_SURFACES) + 24, -3); },
          "RE_LoadWorldMap: maps/t.bsp: surface indexes out of range" },
        { "face index value", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_DRAWINDEXES), 4000); },
          "RE_LoadWorldMap: maps/t.bsp: bad index in face surface" },
        { "mark surface", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_LEAFSURFACES), 100000); },
          "RE_LoadWorldMap: maps/t.bsp: mark surface out of range" },
        { "node plane", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_NODES), -1); },
          "RE_LoadWorldMap: maps/t.bsp: node plane out of range" },
        { "node child", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_NODES) + 4, 1 << 20); },
          "RE_LoadWorldMap: maps/t.bsp: node child out of range" },
        { "node cycle", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_NODES) + 36 + 4, 0); },
          "RE_LoadWorldMap: maps/t.bsp: node child out of range" },
        { "node twice",
          [](std::string &d) {
              PutInt(d, LumpOfs(d, LUMP_NODES) + 8, GetInt(d, LumpOfs(d, LUMP_NODES) + 4));
          },
          "RE_LoadWorldMap: maps/t.bsp: node reached twice" },
        { "leaf marks", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_LEAFS) + 36, 1 << 20); },
          "RE_LoadWorldMap: maps/t.bsp: leaf surfaces out of range" },
        { "no models", [](std::string &d) { PutInt(d, 12 + 8 * LUMP_MODELS, 0); },
          "RE_LoadWorldMap: maps/t.bsp: no models" },
        { "model surfaces", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_MODELS) + 28, 1 << 20); },
          "RE_LoadWorldMap: maps/t.bsp: model surfaces out of range" },
        { "vis rows", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_VISIBILITY) + 4, 1 << 20); },
          "RE_LoadWorldMap: maps/t.bsp: visibility rows out of range" },
        { "leaf cluster", [](std::string &d) { PutInt(d, LumpOfs(d, LUMP_LEAFS), 7); },
          "RE_LoadWorldMap: maps/t.bsp: leaf cluster out of range" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string d = good;
        c.damage(d);
        ASSERT_TRUE(Load(d));
        EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
        EXPECT_STREQ(fake.errorText, c.error);
        EXPECT_FALSE(trw.world);
    }
    // A missing file.
    R_ForgetWorld();
    EXPECT_TRUE(RaisesError([] { RE_LoadWorldMap("maps/none.bsp"); }));
    EXPECT_STREQ(fake.errorText, "RE_LoadWorldMap: maps/none.bsp not found");
}

TEST_F(WorldLoad, PatchSizesOutsideTheGridLimitsAreRefused)
{
    std::string good = WriteMap(kRooms);
    int count = LumpLen(good, LUMP_SURFACES) / BSP_SURFACE_SIZE;
    int patch = -1;
    for (int i = 0; i < count && patch < 0; i++) {
        if (GetInt(good, LumpOfs(good, LUMP_SURFACES) + i * 104 + 8) == MST_PATCH)
            patch = i;
    }
    ASSERT_GE(patch, 0);
    size_t rec = LumpOfs(good, LUMP_SURFACES) + patch * 104;
    int sizes[][2] = { { 2, 3 }, { 3, 4 }, { 1, 3 }, { 67, 3 }, { 33, 33 }, { -3, 3 } };
    for (auto &s : sizes) {
        std::string d = good;
        PutInt(d, rec + 96, s[0]);
        PutInt(d, rec + 100, s[1]);
        ASSERT_TRUE(Load(d)) << s[0] << "x" << s[1];
        EXPECT_STREQ(fake.errorText, "RE_LoadWorldMap: maps/t.bsp: bad patch size");
    }
}

// A drop error met after the patches were subdivided leaves their zone
// grids to the recovery's shutdown, which frees them: failed load after
// failed load, the zone holds what it held before.
TEST_F(WorldLoad, DropErrorAfterThePatchesLeavesNoGridInTheZone)
{
    std::string good = WriteMap(kRooms);
    size_t surfaces = LumpOfs(good, LUMP_SURFACES);
    int count = LumpLen(good, LUMP_SURFACES) / BSP_SURFACE_SIZE;
    ASSERT_NE(GetInt(good, surfaces + (count - 2) * BSP_SURFACE_SIZE + 8), 7);
    size_t last = surfaces + (count - 1) * BSP_SURFACE_SIZE;
    int patchesBefore = 0;
    for (int i = 0; i < count - 1; i++)
        patchesBefore += GetInt(good, surfaces + i * BSP_SURFACE_SIZE + 8) == MST_PATCH;
    ASSERT_GE(patchesBefore, 1);
    const struct {
        const char *what;
        std::function<void(std::string &)> damage;
        const char *error;
    } cases[] = {
        { "the last surface of no known type", [&](std::string &d) { PutInt(d, last + 8, 7); },
          "Bad surfaceType" },
        { "the last surface's shader number", [&](std::string &d) { PutInt(d, last, 99); },
          "ShaderForShaderNum: bad num 99" },
    };
    R_ForgetWorld();
    int before = fake.zoneBlocks;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string d = good;
        c.damage(d);
        for (int load = 0; load < 2; load++) {
            ASSERT_TRUE(Load(d));
            EXPECT_STREQ(fake.errorText, c.error);
            // What the error's recovery runs: the renderer's shutdown.
            R_ForgetWorld();
            EXPECT_EQ(fake.zoneBlocks, before);
        }
    }
}

// A surface's fog number outside the fog table is no fog, not a refusal:
// compilers write fog 0 for flares on maps whose fog lump is empty.
TEST_F(WorldLoad, FogNumbersOutsideTheFogTableMeanNoFog)
{
    // No fogs at all; a flare and a brush name fog 0.
    const char *noFogs = R"({
      "rooms": [{"mins": [0, 0, 0], "maxs": [256, 256, 128], "cluster": 0, "area": 0}],
      "brushes": [{"mins": [100, 180, 0], "maxs": [140, 220, 40], "fog": 0}],
      "flares": [{"origin": [128, 128, 100], "color": [1, 0.5, 0], "fog": 0}],
      "entities": [{"classname": "worldspawn"}]
    })";
    std::string map = WriteMap(noFogs);
    ASSERT_EQ(LumpLen(map, LUMP_FOGS), 0);
    ASSERT_FALSE(Load(map)) << fake.errorText;
    worldMap_t *w = trw.world;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->numFogs, 1);
    EXPECT_TRUE(strstr(fake.printed, " 0 trisurfs, 1 flares\n")) << fake.printed;
    int flares = 0, faces = 0;
    for (int i = 0; i < w->numSurfaces; i++) {
        EXPECT_EQ(w->surfaces[i].fogIndex, 0) << "surface " << i;
        flares += *w->surfaces[i].data == SF_FLARE;
        faces += *w->surfaces[i].data == SF_FACE;
    }
    EXPECT_EQ(flares, 1);
    EXPECT_GT(faces, 6);

    // With two fogs, numbers 0 and 1 are fogs 1 and 2; any other is none.
    std::string good = WriteMap(kRooms);
    int face = -1;
    for (int i = 0; i < LumpLen(good, LUMP_SURFACES) / 104 && face < 0; i++) {
        if (GetInt(good, LumpOfs(good, LUMP_SURFACES) + i * 104 + 8) == MST_PLANAR)
            face = i;
    }
    ASSERT_GE(face, 0);
    struct {
        int32_t fogNum;
        int fogIndex;
    } cases[] = { { -1, 0 }, { 0, 1 },  { 1, 2 },          { 2, 0 },
                  { 31, 0 }, { -2, 0 }, { 0x7fffffff, 0 }, { (int32_t)0x80000000, 0 } };
    for (auto &c : cases) {
        std::string d = good;
        PutInt(d, LumpOfs(d, LUMP_SURFACES) + face * 104 + 4, c.fogNum);
        ASSERT_FALSE(Load(d)) << c.fogNum << ": " << fake.errorText;
        EXPECT_EQ(trw.world->numFogs, 3);
        EXPECT_EQ(trw.world->surfaces[face].fogIndex, c.fogIndex) << c.fogNum;
    }
}

// Structural words set to values outside their ranges: every load ends in a
// drop error.
TEST_F(WorldLoad, TargetedCorruptionSweepEndsInDropErrors)
{
    std::string good = WriteMap(kRooms);
    struct Field {
        int lump, size, offset;
    } fields[] = {
        { LUMP_SURFACES, 104, 0 },  { LUMP_SURFACES, 104, 8 },  { LUMP_SURFACES, 104, 12 },
        { LUMP_SURFACES, 104, 16 }, { LUMP_SURFACES, 104, 20 }, { LUMP_SURFACES, 104, 24 },
        { LUMP_NODES, 36, 0 },      { LUMP_NODES, 36, 4 },      { LUMP_NODES, 36, 8 },
        { LUMP_LEAFS, 48, 32 },     { LUMP_LEAFS, 48, 36 },     { LUMP_LEAFSURFACES, 4, 0 },
        { LUMP_MODELS, 40, 24 },    { LUMP_MODELS, 40, 28 },    { LUMP_FOGS, 72, 64 },
        { LUMP_FOGS, 72, 68 },      { LUMP_DRAWINDEXES, 4, 0 },
    };
    std::mt19937 rng(16);
    const int32_t bad[] = { -1000000, -7, 1 << 24, 0x7fffffff, (int32_t)0x80000000 };
    for (int n = 0; n < 300; n++) {
        const Field &f = fields[rng() % (sizeof(fields) / sizeof(fields[0]))];
        int records = LumpLen(good, f.lump) / f.size;
        ASSERT_GT(records, 0);
        std::string d = good;
        int record = rng() % records;
        // Patches do not read the index words; faces read them all.
        while (f.lump == LUMP_SURFACES &&
               GetInt(good, LumpOfs(good, f.lump) + record * f.size + 8) != MST_PLANAR)
            record = rng() % records;
        size_t at = LumpOfs(good, f.lump) + record * f.size + f.offset;
        int32_t value = bad[rng() % (sizeof(bad) / sizeof(bad[0]))];
        PutInt(d, at, value);
        SCOPED_TRACE(testing::Message() << "lump " << f.lump << " at " << at << " = " << value);
        ASSERT_TRUE(Load(d));
        EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
    }
}

// Random bytes anywhere: a load either succeeds or ends in a drop error.
TEST_F(WorldLoad, RandomCorruptionSweepNeverCrashes)
{
    std::string good = WriteMap(kRooms);
    std::mt19937 rng(1616);
    int refused = 0;
    for (int n = 0; n < 300; n++) {
        std::string d = good;
        int flips = 1 + rng() % 8;
        for (int k = 0; k < flips; k++) {
            // Most flips land in the header and the small structural lumps.
            size_t at = rng() % 2 ? rng() % BSP_HEADER_SIZE : rng() % d.size();
            d[at] = (char)(rng() & 0xff);
        }
        if (rng() % 4 == 0)
            d.resize(rng() % d.size());
        if (Load(d)) {
            refused++;
            EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
        }
    }
    EXPECT_GT(refused, 100);
}

// ---------------------------------------------------------------- a level's sun and global fogs

// Skies that name a sun and a sky fog or nothing, and a wall shader that
// names a sun and a water fog of its own: unlike a sky, a shader that can
// be kept for the next level and revived there without being parsed.
const char *kLevelScripts = R"(
textures/sky/sunny
{
    surfaceparm sky
    skyparms - 512 -
    sunshader gfx/sun
    skyfogvars ( 0.2 0.3 0.4 ) 0.5
}
textures/sky/dull
{
    surfaceparm sky
    skyparms - 512 -
}
textures/t/lamp
{
    sunshader gfx/lamp
    waterfogvars ( 0 0 1 ) 0.25
    lightgridmulamb 2
    lightgridmuldir 3
    {
        map textures/t/wall.tga
    }
}
)";

// One room of the given size with walls of one shader under a sky,
// vertex lit (a lightmapped shader is never revived).
std::string SkyRoom(const char *wall, const char *sky, int size)
{
    char json[1024];
    snprintf(json, sizeof(json), R"({
      "shaders": [{"name": "%s", "contents": 1}, {"name": "%s", "contents": 1, "surfaceFlags": 4}],
      "rooms": [{"mins": [0, 0, 0], "maxs": [%d, %d, 128], "ceilingShader": 1, "cluster": 0, "area": 0}],
      "lightmaps": 0,
      "entities": [{"classname": "worldspawn"}, {"classname": "info_player_start", "origin": "32 32 24"}]
    })",
             wall, sky, size, size);
    return WriteMap(json);
}

class LevelSun : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        tr.identityLight = 1;
        SetSetting("r_cache", "1");
        SetSetting("r_cacheShaders", GetParam());
        R_ResetGlobalFog();
        trw.sunShaderName[0] = 0;
        for (const char *n : { "textures/t/wall.tga", "gfx/sun.tga", "gfx/lamp.tga" })
            WriteWhole(FakePath(n), TGAFile(4, 4, SolidPixels(4, 4, 200, 200, 100, 255)));
        WriteWhole(FakePath("scripts/levels.shader"), kLevelScripts);
        // Image records come from where the start chooses, by the settings.
        R_ForgetWorld();
        R_DeleteAllImages();
        R_InitImageTable();
        R_StartShaders();
    }
    void TearDown() override
    {
        R_ForgetWorld();
        R_ReleaseKeptShaders(9999999);
        R_ResetGlobalFog();
        trw.sunShaderName[0] = 0;
        FakeDrawStop();
    }
    // A level change as the renderer's shutdown and start run it on the
    // registries: what the level before kept and this one did not take
    // back goes, this level's shaders and images are kept (with r_cache
    // and r_cacheShaders) or go, the world goes, the image table and the
    // shaders start again.
    void ChangeLevel()
    {
        R_PurgeKeptImages(9999999);
        R_ReleaseKeptShaders(9999999);
        R_KeepShadersForNextMap();
        if (!R_KeepImages())
            R_DeleteAllImages();
        R_ForgetWorld();
        R_ForgetImageTable();
        R_InitImageTable();
        R_StartShaders();
    }
    void Load(const std::string &name)
    {
        fake.printed[0] = 0;
        std::string path = "maps/" + name + ".bsp";
        ASSERT_FALSE(RaisesError([&] { RE_LoadWorldMap(path.c_str()); })) << fake.errorText;
    }
    // The world's shader of that name, or null.
    shaderDef_t *WorldShader(const char *name)
    {
        for (int i = 0; trw.world && i < trw.world->numSurfaces; i++) {
            if (!strcmp(trw.world->surfaces[i].shader->name, name))
                return trw.world->surfaces[i].shader;
        }
        return nullptr;
    }
};

// The sun, the global fogs and the light grid's multipliers belong to the
// level whose shaders name them: a level whose shaders name none has none,
// whatever the level before had; a shader kept from the level before and
// revived gives its level the sun, the fog and the multipliers it gave its
// first level.
TEST_P(LevelSun, TheSunAndFogsAreTheLevelsOwn)
{
    struct Level {
        const char *name, *wall, *sky;
        int size;
    } maps[] = { { "sunny_small", "textures/t/wall", "textures/sky/sunny", 256 },
                 { "dull_large", "textures/t/wall", "textures/sky/dull", 640 },
                 { "sunny_medium", "textures/t/wall", "textures/sky/sunny", 384 },
                 { "lamp", "textures/t/lamp", "textures/sky/dull", 320 } };
    for (const Level &m : maps)
        WriteWhole(FakePath((std::string("maps/") + m.name + ".bsp").c_str()), SkyRoom(m.wall, m.sky, m.size));
    const struct {
        const char *map, *sun; // sun null: none
        bool skyFog, waterFog;
        float gridAmbient, gridDirected; // 0: unset
    } levels[] = {
        { "sunny_small", "gfx/sun", true, false, 0, 0 },  { "dull_large", nullptr, false, false, 0, 0 },
        { "sunny_medium", "gfx/sun", true, false, 0, 0 }, { "lamp", "gfx/lamp", false, true, 2, 3 },
        { "lamp", "gfx/lamp", false, true, 2, 3 },        { "dull_large", nullptr, false, false, 0, 0 },
        { "sunny_small", "gfx/sun", true, false, 0, 0 }
    };
    bool caching = !strcmp(GetParam(), "1");
    shaderDef_t *lastLamp = nullptr;
    for (size_t i = 0; i < sizeof(levels) / sizeof(levels[0]); i++) {
        SCOPED_TRACE(std::to_string(i) + ": " + levels[i].map);
        if (i)
            ChangeLevel();
        Load(levels[i].map);
        if (levels[i].sun) {
            ASSERT_TRUE(trw.sunShader);
            EXPECT_STREQ(trw.sunShader->name, levels[i].sun);
            EXPECT_FALSE(trw.sunShader->defaultShader);
        } else {
            EXPECT_FALSE(trw.sunShader) << trw.sunShader->name;
        }
        const globalFog_t &sky = trw.fog.settings[FOG_SKY], &water = trw.fog.settings[FOG_WATER];
        EXPECT_EQ(sky.registered, levels[i].skyFog);
        if (levels[i].skyFog) {
            EXPECT_EQ(sky.end, 5);
            EXPECT_EQ(sky.color[2], 0.4f);
            EXPECT_EQ(sky.density, 0.5f);
        }
        EXPECT_EQ(water.registered, levels[i].waterFog);
        if (levels[i].waterFog) {
            EXPECT_EQ(water.color[2], 1);
            EXPECT_EQ(water.density, 0.25f);
        }
        EXPECT_EQ(trs.lightGridMulAmbient, levels[i].gridAmbient);
        EXPECT_EQ(trs.lightGridMulDirected, levels[i].gridDirected);
        shaderDef_t *lamp = WorldShader("textures/t/lamp");
        if (lamp && lastLamp && caching) {
            EXPECT_EQ(lamp, lastLamp) << "the lamp of the level before, revived";
        }
        lastLamp = lamp;
    }
}

INSTANTIATE_TEST_SUITE_P(ShaderCaching, LevelSun, ::testing::Values("0", "1"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string("cacheShaders") + info.param;
                         });

} // namespace
