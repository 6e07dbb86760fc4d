// Map loading: checksums, the lump checks and their messages, handles,
// model bounds, the short-cut for a client load, and corrupted maps.
#include "fixtures/cm_fixture.h"

#include <string>

// The main zone, for its count of bytes in use.
extern zoneHeap_t *mainZone;

namespace {

// Fixture that builds the two-room map in memory afresh for each test, so a test may damage the
// bytes in place without affecting another. BuildMap's buffer belongs to the fixture and is
// released with free in TearDown.
class MapLoad : public testing::Test {
  protected:
    // Starts as NULL because TearDown runs even when an assertion in SetUp stops early, and free
    // accepts NULL.
    unsigned char *map = NULL;
    int length = 0;
    void SetUp() override
    {
        cmfix::StartCore();
        char *json = cmfix::ReadDescription("two_rooms.json");
        ASSERT_TRUE(json);
        map = cmfix::BuildMap(json, &length);
        // Released before the map is checked, so a failed build does not leak the description.
        free(json);
        ASSERT_TRUE(map);
    }
    void TearDown() override { free(map); }
};

// The header is two 4-byte words followed by an offset and length pair per lump, so lump 16 has
// its offset at byte 136 and its length at byte 140. The words are copied with memcpy because the
// buffer is plain bytes with no promise of alignment.
int LumpOfs(const unsigned char *d, int lump)
{
    int v;
    memcpy(&v, d + 8 + 8 * lump, 4);
    return v;
}
int LumpLen(const unsigned char *d, int lump)
{
    int v;
    memcpy(&v, d + 12 + 8 * lump, 4);
    return v;
}
// Overwrites one word in place with no range check, so the caller must keep at + 4 within the
// buffer.
void SetInt(unsigned char *d, int at, int v)
{
    memcpy(d + at, &v, 4);
}
int GetInt(const unsigned char *d, int at)
{
    int v;
    memcpy(&v, d + at, 4);
    return v;
}
// Offset of the first patch surface record.
int PatchRecord(const unsigned char *d)
{
    // Surface records are 104 bytes long and hold their type at byte 8, so the lump length divided
    // by 104 is the record count.
    int ofs = LumpOfs(d, LUMP_SURFACES), n = LumpLen(d, LUMP_SURFACES) / 104;
    for (int i = 0; i < n; i++) {
        if (GetInt(d, ofs + 104 * i + 8) == MST_PATCH)
            return ofs + 104 * i;
    }
    // The patch cases in the table below add field offsets to the result without testing for -1,
    // so the fixture map has to contain a patch.
    return -1;
}

// Checks the loader's checksum against one that OpensslFold computes separately from a file
// holding the same bytes, then checks the basic counts of the loaded world.
TEST_F(MapLoad, ChecksumIsTheMd4FoldOfTheFile)
{
    char path[512];
    cmfix::TempPath(path, sizeof(path), "sum", ".bsp");
    ASSERT_TRUE(WriteWholeFile(path, std::string((const char *)map, length)));
    int expected = 0;
    ASSERT_TRUE(cmfix::OpensslFold(path, &expected));
    // The file was needed for the reference sum alone; LoadBytes works from the buffer in memory.
    unlink(path);

    int sum = 0;
    cmfix::LoadBytes(map, length, &sum);
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(CM_InlineModelCount(), 2);
    EXPECT_EQ(cm.numAreas, 2);
    EXPECT_EQ(cm.numClusters, 2);
    EXPECT_EQ(cm.vised, 1);
    EXPECT_STREQ(cm.name, "maps/test.bsp");
    EXPECT_TRUE(strstr(CM_MapEntityText(), "\"model\" \"*1\""));
}

TEST_F(MapLoad, EntityTextAlwaysEndsWithZero)
{
    // Drop the writer's terminator: the text must still end.
    int ofs = LumpOfs(map, LUMP_ENTITIES), len = LumpLen(map, LUMP_ENTITIES);
    ASSERT_EQ(map[ofs + len - 1], 0);
    // The lump now has len bytes of text and no zero among its last ones, so a strlen of exactly
    // len shows that the loader puts a zero after the copied text. With the writer's own
    // terminator the length would have been len - 1.
    map[ofs + len - 1] = '}';
    cmfix::LoadBytes(map, length);
    EXPECT_EQ(strlen(CM_MapEntityText()), (size_t)len);
}

// One kind of damage and the error it must raise. The mutators capture nothing, which is what lets
// the lambdas convert to plain function pointers, and message need only be the beginning of the
// error text.
struct BrokenCase {
    const char *what;
    void (*mutate)(unsigned char *d, int length);
    const char *message;
};

// Each entry damages an otherwise good map so that one particular check trips. The size cases
// leave a length that is not a whole number of records, such as 39 bytes of 40-byte models. The
// node cycle case points the first child of node 1, 36 bytes into the lump, back at node 0. The
// largest area number, 2147483647, must be reported as a count of 2147483648, which a 32-bit
// signed sum could not hold.
const BrokenCase brokenCases[] = {
    { "version 46", [](unsigned char *d, int) { SetInt(d, 4, 46); },
      "CM_LoadMap: maps/test.bsp has wrong version number (46 should be 47)" },
    { "lump past the end", [](unsigned char *d, int) { SetInt(d, 12 + 8 * 16, 0x7fffffff); },
      "CM_LoadMap: maps/test.bsp has a bad lump 16" },
    { "shader size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_SHADERS, 71); },
      "CMod_LoadShaders: funny lump size" },
    { "model size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_MODELS, 39); },
      "CMod_LoadSubmodels: funny lump size" },
    { "node size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_NODES, 35); },
      "MOD_LoadBmodel: funny lump size" },
    { "leaf size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_LEAFS, 47); },
      "MOD_LoadBmodel: funny lump size" },
    { "plane size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_PLANES, 15); },
      "MOD_LoadBmodel: funny lump size" },
    { "leaf brush size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_LEAFBRUSHES, 3); },
      "MOD_LoadBmodel: funny lump size" },
    { "leaf surface size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_LEAFSURFACES, 3); },
      "MOD_LoadBmodel: funny lump size" },
    { "brush size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_BRUSHES, 11); },
      "MOD_LoadBmodel: funny lump size" },
    { "side size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_BRUSHSIDES, 7); },
      "MOD_LoadBmodel: funny lump size" },
    { "surface size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_SURFACES, 103); },
      "MOD_LoadBmodel: funny lump size" },
    { "vertex size", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_DRAWVERTS, 43); },
      "MOD_LoadBmodel: funny lump size" },
    { "no shaders", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_SHADERS, 0); },
      "Map with no shaders" },
    { "no leafs", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_LEAFS, 0); }, "Map with no leafs" },
    { "no planes", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_PLANES, 0); }, "Map with no planes" },
    { "no models", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_MODELS, 0); }, "Map with no models" },
    { "no nodes", [](unsigned char *d, int) { SetInt(d, 12 + 8 * LUMP_NODES, 0); }, "Map has no nodes" },
    { "513 models",
      [](unsigned char *d, int) {
          // Starting the lump at byte 0 gives its 513 * 40 = 20520 bytes the most room before the
          // end of the file, so the limit on models is what trips and not the check of the lump's
          // range.
          SetInt(d, 8 + 8 * LUMP_MODELS, 0);
          SetInt(d, 12 + 8 * LUMP_MODELS, 513 * 40);
      },
      "MAX_SUBMODELS exceeded" },
    { "brush shader", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_BRUSHES) + 8, 99); },
      "CMod_LoadBrushes: bad shaderNum: 99" },
    { "side shader", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_BRUSHSIDES) + 4, -1); },
      "CMod_LoadBrushSides: bad shaderNum: -1" },
    { "patch too big",
      [](unsigned char *d, int) {
          // 33 by 33 is 1089 control points. Both sizes are odd, so the refusal of even patches is
          // not what stops this one. The second PatchRecord call finds the same record because the
          // type field is untouched.
          SetInt(d, PatchRecord(d) + 96, 33);
          SetInt(d, PatchRecord(d) + 100, 33);
      },
      "ParseMesh: MAX_PATCH_VERTS" },
    { "even patch", [](unsigned char *d, int) { SetInt(d, PatchRecord(d) + 96, 2); },
      "CM_GeneratePatchFacets: bad parameters: (" },
    { "patch vertices", [](unsigned char *d, int) { SetInt(d, PatchRecord(d) + 12, 1 << 20); },
      "ParseMesh: bad firstVert" },
    { "side plane", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_BRUSHSIDES), 1 << 20); },
      "CMod_LoadBrushSides: bad planeNum" },
    { "brush sides", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_BRUSHES) + 4, 5); },
      "CMod_LoadBrushes: bad sides in brush 0" },
    { "leaf brush entry", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_LEAFBRUSHES), 9999); },
      "CM_LoadLeafBrushLump: bad brush number 9999" },
    { "leaf brush range", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_LEAFS) + 44, 1 << 28); },
      "CM_LoadLeafBrushLump: bad leaf brush range in leaf 0" },
    { "leaf surface entry", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_LEAFSURFACES), -5); },
      "CM_LoadLeafSurfaceLump: bad surface number -5" },
    { "node child", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_NODES) + 4, 1 << 20); },
      "CM_LoadNodeLump: bad child" },
    { "node cycle", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_NODES) + 36 + 4, 0); },
      "CM_LoadNodeLump: node 0 is reached twice" },
    { "node plane", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_NODES), -1); },
      "CM_LoadNodeLump: bad planeNum -1" },
    { "vis rows", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_VISIBILITY), 1000); },
      "CM_LoadVisibilityLump: bad visibility lump" },
    { "vis clusters", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_VISIBILITY), 1); },
      "CM_LoadVisibilityLump: leaf cluster 1 beyond 1 clusters" },
    { "model brushes", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_MODELS) + 40 + 36, 1000); },
      "CMod_LoadSubmodels: bad brush range in model 1" },
    { "leaf cluster", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_LEAFS), -7); },
      "CM_LoadLeafLump: bad cluster or area in leaf 0" },
    { "too many areas", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_LEAFS) + 4, 256); },
      "CM_LoadLeafLump: too many areas (257 > 256)" },
    { "largest area number", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_LEAFS) + 4, 0x7fffffff); },
      "CM_LoadLeafLump: too many areas (2147483648 > 256)" },
    { "largest cluster number", [](unsigned char *d, int) { SetInt(d, LumpOfs(d, LUMP_LEAFS), 0x7fffffff); },
      "CM_LoadLeafLump: bad cluster or area in leaf 0" },
    // Without visibility the cluster count sizes the all-visible row.
    { "huge cluster without visibility",
      [](unsigned char *d, int) {
          // A zero length removes the visibility lump. Cluster 0x40000000 then makes the count
          // 1073741825, and rounding that up to a multiple of 32 gives the 1073741856 bytes named
          // in the error.
          SetInt(d, 12 + 8 * LUMP_VISIBILITY, 0);
          SetInt(d, LumpOfs(d, LUMP_LEAFS), 0x40000000);
      },
      "Hunk_Alloc failed on 1073741856" },
};

// Runs the table above, restoring the copy from the good map before each mutation so that damage
// never adds up between cases.
TEST_F(MapLoad, BrokenMapsRaiseTheirDropErrorsAndLeaveNoWorld)
{
    unsigned char *copy = (unsigned char *)malloc(length);
    for (const BrokenCase &c : brokenCases) {
        memcpy(copy, map, length);
        c.mutate(copy, length);
        int sum = 0;
        // Gives back whatever the previous case had allocated before its error, so this case fails
        // for its own reason and not for lack of hunk.
        Hunk_Clear();
        int raised = cmfix::Raises([&] { CM_LoadMapFromBuffer("maps/test.bsp", copy, length, 0, &sum); });
        EXPECT_EQ(raised, 1) << c.what;
        // Compared as a prefix, since some expected texts stop before the values that the error
        // prints, as "bad parameters: (" does.
        EXPECT_EQ(strncmp(com_errorText, c.message, strlen(c.message)), 0) << c.what << ": " << com_errorText;
        // The half-built world is forgotten.
        EXPECT_EQ(CM_InlineModelCount(), 0) << c.what;
        // The node count and the name are checked besides the model count, so a loader that reset
        // just part of its state would be noticed.
        EXPECT_EQ(cm.numNodes, 0) << c.what;
        EXPECT_STREQ(cm.name, "") << c.what;
    }
    free(copy);
    // 256 areas (0..255) are still fine.
    memcpy(map + LumpOfs(map, LUMP_LEAFS) + 4, "\xff\x00\x00\x00", 4);
    // The four bytes written above are 255 in little-endian order and land in the area field of
    // leaf 0. The area count is the highest number plus one, so this is the largest map accepted,
    // while 256 is refused in the table.
    cmfix::LoadBytes(map, length);
    EXPECT_EQ(cm.numAreas, 256);
}

// An empty name and a null pointer have to be refused alike, with the same message.
TEST_F(MapLoad, NullNameIsRefused)
{
    int sum;
    EXPECT_TRUE(cmfix::Raises([&] { CM_LoadMap("", 0, &sum); }));
    EXPECT_STREQ(com_errorText, "CM_LoadMap: NULL name");
    EXPECT_TRUE(cmfix::Raises([&] { CM_LoadMap(NULL, 0, &sum); }));
    EXPECT_STREQ(com_errorText, "CM_LoadMap: NULL name");
}

// With no visibility data the cluster count comes from the leaves: the highest cluster is 4, so
// there are 5, and a row of 5 is rounded up to 32 bytes.
TEST(MapLoadShape, WithoutVisibilityEveryClusterSeesEveryCluster)
{
    cmfix::StartCore();
    ASSERT_TRUE(cmfix::LoadJson(R"({
        "rooms": [{"mins": [0,0,0], "maxs": [128,128,128], "cluster": 0, "area": 0},
                  {"mins": [200,0,0], "maxs": [328,128,128], "cluster": 4, "area": 0}]})"));
    EXPECT_EQ(cm.vised, 0);
    EXPECT_EQ(cm.numClusters, 5);
    EXPECT_EQ(cm.clusterBytes, 32);
    // Runs from -1 to 5 while the valid clusters are 0 to 4, so the numbers just outside the range
    // must give the all-visible row too.
    for (int c = -1; c < 6; c++) {
        const uint8_t *row = CM_ClusterVisRow(c);
        for (int i = 0; i < cm.clusterBytes; i++)
            ASSERT_EQ(row[i], 0xff);
    }
}

// Follows handles to their models: the world, an inline model, then the shared temporary box. The
// steps on the box depend on their order, because the brush pointer taken after the first
// CM_BoxClipHandle call is read again after the later calls have changed its state.
TEST_F(MapLoad, ModelBoundsHandlesAndTheTemporaryBox)
{
    cmfix::LoadBytes(map, length);
    float mins[3], maxs[3];
    CM_GetModelBounds(1, mins, maxs);
    EXPECT_EQ(mins[0], 255);
    EXPECT_EQ(mins[1], 95);
    EXPECT_EQ(mins[2], -1);
    EXPECT_EQ(maxs[0], 273);
    EXPECT_EQ(maxs[1], 161);
    EXPECT_EQ(maxs[2], 97);

    // Model 0's leaf is empty; the world is traced through the tree.
    const clipModel_t *world = CM_ClipHandleToModel(0);
    EXPECT_EQ(world->leaf.numLeafBrushes, 0);
    EXPECT_EQ(world->leaf.numLeafSurfaces, 0);
    // An inline model's leaf reaches exactly its own brush.
    const clipModel_t *door = CM_ClipHandleToModel(1);
    ASSERT_EQ(door->leaf.numLeafBrushes, 1);
    // Goes through the leaf brush list to the brush itself and recognises it by its shader number,
    // so an index to the wrong brush would show.
    EXPECT_EQ(cm.brushes[cm.leafBrushes[door->leaf.firstLeafBrush]].shaderNum, 1);
    // ... and its list does not take the box model's spare entry.
    EXPECT_NE(door->leaf.firstLeafBrush, cm.numLeafBrushes);

    // The top is higher than the other sides are far, so a mix-up between the upper Z plane and
    // another would change a distance.
    float bmins[3] = { -8, -8, -8 }, bmaxs[3] = { 8, 8, 24 };
    EXPECT_EQ(CM_BoxClipHandle(bmins, bmaxs, 0), CLIPHANDLE_BOX);
    const clipModel_t *box = CM_ClipHandleToModel(CLIPHANDLE_BOX);
    // Box and capsule handles lead to one and the same model object.
    EXPECT_EQ(box, CM_ClipHandleToModel(CLIPHANDLE_CAPSULE));
    // The box's leaf lists this thread's box brush.
    ASSERT_EQ(box->leaf.numLeafBrushes, 1);
    const clipBrush_t *b = box->leaf.brushes[0];
    EXPECT_EQ(b->contents, BODY_CONTENTS);
    EXPECT_EQ(b->numSides, 6);
    // The sides bound the box exactly: +X -X +Y -Y +Z -Z.
    const float expectDist[6] = { 8, 8, 8, 8, 24, 8 };
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(b->sides[i].plane->dist, expectDist[i]) << i;
        EXPECT_EQ(b->sides[i].plane->normal[i / 2], (i & 1) ? -1.0f : 1.0f) << i;
    }
    const float origin[3] = { 0, 0, 0 };
    EXPECT_EQ(CM_ContentsAtPoint(origin, CLIPHANDLE_BOX), BODY_CONTENTS);

    // The capsule flag keeps the box planes and changes the bounds only.
    float cmins[3] = { -30, -30, -30 }, cmaxs[3] = { 30, 30, 30 };
    // Different bounds from the first call, so planes still at 8 and 24 can be told from planes
    // rebuilt at 30, and the reported bounds must be the new ones.
    EXPECT_EQ(CM_BoxClipHandle(cmins, cmaxs, 1), CLIPHANDLE_CAPSULE);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(b->sides[i].plane->dist, expectDist[i]) << i;
    CM_GetModelBounds(CLIPHANDLE_CAPSULE, mins, maxs);
    EXPECT_EQ(mins[0], -30);
    EXPECT_EQ(maxs[2], 30);

    // Changes the existing brush in place, so the pointer taken earlier must see the new contents.
    CM_SetBoxContents(0x40);
    EXPECT_EQ(b->contents, 0x40);
}

// Loads a world and 19 inline models, then asks for numbers at and beyond the edges of the valid
// ranges.
TEST(MapLoadHandles, BadHandlesAndNumbers)
{
    cmfix::StartCore();
    std::string json = R"({"rooms": [{"mins": [0,0,0], "maxs": [512,512,128]}], "models": [)";
    for (int i = 1; i < 20; i++) {
        char m[128];
        // Brushes are 8 units wide at steps of 16, so they do not touch: model 1 spans 16 to 24
        // and model 19 spans 304 to 312. The comma goes before every entry but the first to keep
        // the JSON valid.
        snprintf(m, sizeof(m), "%s{\"brushes\": [{\"mins\": [%d,0,0], \"maxs\": [%d,8,8]}]}",
                 i > 1 ? "," : "", 16 * i, 16 * i + 8);
        json += m;
    }
    json += "]}";
    ASSERT_TRUE(cmfix::LoadJson(json.c_str()));
    // The world counts as model 0, which makes 20 with the 19 written above and leaves 19 as the
    // highest valid number.
    ASSERT_EQ(CM_InlineModelCount(), 20);
    EXPECT_EQ(CM_InlineModel(19), 19);

    // 20 is the first number past the loaded models and 509 lies well past them, yet both are
    // below 512 and get the message that names both limits. -1 and 512 are outside the handle
    // range altogether and get the short one.
    struct {
        int handle;
        const char *message;
    } cases[] = {
        { 509, "CM_ClipHandleToModel: bad handle 20 < 509 < 512" },
        { 20, "CM_ClipHandleToModel: bad handle 20 < 20 < 512" },
        { -1, "CM_ClipHandleToModel: bad handle -1" },
        { 512, "CM_ClipHandleToModel: bad handle 512" },
    };
    for (auto &c : cases) {
        EXPECT_TRUE(cmfix::Raises([&] { CM_ClipHandleToModel(c.handle); })) << c.handle;
        EXPECT_STREQ(com_errorText, c.message);
    }
    EXPECT_TRUE(cmfix::Raises([] { CM_InlineModel(20); }));
    EXPECT_STREQ(com_errorText, "CM_InlineModel: bad number");
    EXPECT_TRUE(cmfix::Raises([] { CM_InlineModel(-1); }));
    EXPECT_TRUE(cmfix::Raises([] { CM_LeafCluster(-1); }));
    EXPECT_STREQ(com_errorText, "CM_LeafCluster: bad number");
    // The leaf count itself is the first invalid leaf number.
    EXPECT_TRUE(cmfix::Raises([] { CM_LeafArea(cm.numLeafs); }));
    EXPECT_STREQ(com_errorText, "CM_LeafArea: bad number");
}

// A search path holding one map, started over the real file system.
class MapLoadFs : public testing::Test {
  protected:
    // Holds the mkdtemp template, which is overwritten with the name of the directory made, so
    // each test works in a tree of its own.
    char root[256];
    char mapPath[512];
    void SetUp() override
    {
        cmfix::StartCore();
        snprintf(root, sizeof(root), "/tmp/kestcmXXXXXX");
        ASSERT_TRUE(mkdtemp(root));
        // mkdir makes one level at a time, so main has to exist before main/maps. The whole tree
        // and the path variables are set before FS_InitialStartup runs at the end.
        char dir[512];
        snprintf(dir, sizeof(dir), "%s/main", root);
        mkdir(dir, 0755);
        snprintf(dir, sizeof(dir), "%s/main/maps", root);
        mkdir(dir, 0755);
        char cfg[512];
        snprintf(cfg, sizeof(cfg), "%s/main/default.cfg", root);
        WriteWholeFile(cfg, "// defaults\n");
        snprintf(mapPath, sizeof(mapPath), "%s/main/maps/rooms.bsp", root);
        char *json = cmfix::ReadDescription("two_rooms.json");
        ASSERT_TRUE(json);
        ASSERT_TRUE(cmfix::WriteMap(json, mapPath));
        free(json);
        Cvar_Assign("fs_basepath", root);
        Cvar_Assign("fs_homepath", root);
        Cvar_Assign("fs_cdpath", "");
        ASSERT_EQ(cmfix::Raises([] { FS_InitialStartup(); }), 0) << com_errorText;
    }
    // Removes the whole tree, whichever files the test has already unlinked.
    void TearDown() override
    {
        char cmd[512];
        snprintf(cmd, sizeof(cmd), "rm -rf %s", root);
        (void)system(cmd);
    }
};

// A server load leaves the world in memory under its name, and a client load of that name must
// reuse it and report the same checksum.
TEST_F(MapLoadFs, ClientLoadOfTheServerMapDoesNotReadTheFile)
{
    int expected = 0;
    ASSERT_TRUE(cmfix::OpensslFold(mapPath, &expected));
    int server = 0, client1 = 0, client2 = 0;
    ASSERT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 0, &server); }), 0) << com_errorText;
    EXPECT_EQ(server, expected);
    // A depth of zero shows that the load handed its file buffer back.
    EXPECT_EQ(FS_LoadStackDepth(), 0);
    // Without the file the client loads can only succeed by not reading it.
    unlink(mapPath);
    ASSERT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 1, &client1); }), 0) << com_errorText;
    // Loaded a second time because the first reuse must leave the remembered map and checksum
    // intact for the next one.
    ASSERT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 1, &client2); }), 0) << com_errorText;
    EXPECT_EQ(client1, server);
    EXPECT_EQ(client2, server);
    EXPECT_EQ(CM_InlineModelCount(), 2);
    // After CM_ForgetMap the next load reads the file again.
    CM_ForgetMap();
    // The same call that succeeded twice now fails, since nothing is remembered and the file is
    // gone.
    EXPECT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 1, &client1); }), 1);
    EXPECT_STREQ(com_errorText, "Couldn't load maps/rooms.bsp");
}

TEST_F(MapLoadFs, ClientOnlyLoadThenServerLoadReadsTwice)
{
    int client = 0, server = 0;
    ASSERT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 1, &client); }), 0) << com_errorText;
    // A load by the client alone leaves the name empty, so it does not pass for a server map that
    // a later load could reuse.
    EXPECT_STREQ(cm.name, "");
    ASSERT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 0, &server); }), 0) << com_errorText;
    EXPECT_EQ(client, server);
    EXPECT_STREQ(cm.name, "maps/rooms.bsp");
    EXPECT_EQ(FS_LoadStackDepth(), 0);
    // The server load did read it: without the file it fails.
    unlink(mapPath);
    CM_ForgetMap();
    EXPECT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 0, &server); }), 1);
}

TEST_F(MapLoadFs, FailedLoadReleasesTheFile)
{
    // Break the map on disk: the load fails and gives the buffer back.
    {
        std::string data = ReadWholeFile(mapPath);
        ASSERT_FALSE(data.empty());
        // Changes one header word, the length of the node lump, and the file keeps its size. The
        // error therefore comes from the parser, after the file has been read.
        SetInt((unsigned char *)&data[0], 12 + 8 * LUMP_NODES, 0);
        WriteWholeFile(mapPath, data);
    }
    int sum;
    EXPECT_EQ(cmfix::Raises([&] { CM_LoadMap("maps/rooms.bsp", 0, &sum); }), 1);
    EXPECT_STREQ(com_errorText, "Map has no nodes");
    // The error cuts the load short, so a depth of zero here shows that the buffer is released on
    // the failing path as well.
    EXPECT_EQ(FS_LoadStackDepth(), 0);
}

// A hunk too full for some part of the map (its patches' facets among
// them) refuses the map like any other bad one: at every room short of the
// whole load the world is forgotten.
TEST_F(MapLoad, AHunkTooFullForTheMapForgetsTheHalfBuiltWorld)
{
    // Loads once into a cleared hunk to measure what the whole map takes; the rooms tried below
    // are counted down from that figure.
    Hunk_Clear();
    int before = Hunk_FreeSpace();
    cmfix::LoadBytes(map, length);
    int used = before - Hunk_FreeSpace();
    // Without surfaces in the good map, the later check that none remain would prove nothing.
    ASSERT_GT(cm.numSurfaces, 0);
    int refused = 0;
    // Steps down to zero by 32 bytes so that the allocation which fails moves back through the
    // load. If the map took 320 bytes, the rooms would be 288, 256 and so on to 0, ten loads in
    // all.
    for (int room = used - 32; room >= 0; room -= 32) {
        SCOPED_TRACE(room);
        CM_ForgetMap();
        Hunk_Clear();
        // Held as a temporary block, which is not cleared.
        Hunk_AllocateTempMemory(Hunk_FreeSpace() - room - (int)sizeof(hunkTempHeader_t));
        // The temporary block's header takes hunk space too and was subtracted from the request,
        // so exactly room bytes must be left. If this did not hold, the test would be measuring
        // other sizes than it names.
        ASSERT_EQ(Hunk_FreeSpace(), room);
        int sum = 0;
        // A load that fits all the same is passed over. The count of refusals checked after the
        // loop keeps the test from passing when none was refused.
        if (!cmfix::Raises([&] { CM_LoadMapFromBuffer("maps/test.bsp", map, length, 0, &sum); }))
            continue;
        refused++;
        EXPECT_EQ(CM_InlineModelCount(), 0) << com_errorText;
        EXPECT_EQ(cm.numSurfaces, 0) << com_errorText;
    }
    EXPECT_GT(refused, 0);
    // The next load with room reads the map whole.
    CM_ForgetMap();
    // Also drops the temporary block that the last round used to fill the hunk, without which the
    // good map would have no room.
    Hunk_Clear();
    cmfix::LoadBytes(map, length);
    EXPECT_EQ(CM_InlineModelCount(), 2);
}

// Random damage to a good map: every load either succeeds or raises a drop
// error, and a loaded map answers queries without leaving its tables.
TEST_F(MapLoad, CorruptedMapsAreRefusedOrSafe)
{
    unsigned char *copy = (unsigned char *)malloc(length);
    // A fixed seed makes the damage the same in every run, so a failure can be repeated.
    int seed = 12345;
    int loaded = 0;
    for (int iter = 0; iter < 400; iter++) {
        memcpy(copy, map, length);
        // Between one and eight edits, which may fall on top of one another.
        int edits = 1 + (Com_Rand(&seed) & 7);
        for (int e = 0; e < edits; e++) {
            // One kind in four alters the header, one writes a random word into a lump, and the
            // remaining two nudge a word slightly.
            int kind = Com_Rand(&seed) & 3;
            unsigned r = (unsigned)Com_Rand(&seed);
            if (kind == 0) {
                // a header word
                int word = (r >> 8) % 36;
                // The header's 36 words are the two leading ones and 17 offset and length pairs.
                // The change runs from -128 to 127, enough to push a lump a little out of place.
                SetInt(copy, 4 * word, GetInt(copy, 4 * word) + (int)((r & 0xff) - 128));
            } else {
                // a word of one of the lumps the collision model reads: a
                // random value, or a small change as an off-by-some index
                static const int lumps[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16 };
                int lump = lumps[(r >> 4) % 12];
                // Read from the damaged copy, so an earlier header edit may have made the length
                // negative or too short to hold a word.
                int len = LumpLen(copy, lump);
                if (len < 4)
                    continue;
                // The unsigned remainder keeps the word index from 0 to len / 4 - 1, so a 40-byte
                // lump gives words 0 to 9.
                int at = LumpOfs(copy, lump) + 4 * (int)((unsigned)Com_Rand(&seed) % (unsigned)(len / 4));
                // The offset may have been damaged as well, and the test itself must not write
                // outside its copy.
                if (at < 0 || at > length - 4)
                    continue;
                // The small change runs from -2 to 2, which leaves many indices plausible and so
                // reaches deeper checks than a wild value does. It can be 0, leaving the word as
                // it was.
                if (kind == 1)
                    SetInt(copy, at, Com_Rand(&seed));
                else
                    SetInt(copy, at, GetInt(copy, at) + (int)((unsigned)Com_Rand(&seed) % 5) - 2);
            }
        }
        Hunk_Clear();
        CM_ForgetMap();
        int sum = 0;
        if (cmfix::Raises([&] { CM_LoadMapFromBuffer("maps/test.bsp", copy, length, 0, &sum); }))
            continue;
        loaded++;
        // The result is ignored on purpose: a query on a damaged map may raise an error, and that
        // ends the queries for this map without failing the test.
        cmfix::Raises([&] {
            // Seeded from the iteration, so the queries of one damaged map do not depend on how
            // many maps before it were loaded.
            int qseed = iter;
            for (int q = 0; q < 20; q++) {
                float a[3], b[3], mins[3] = { -8, -8, -8 }, maxs[3] = { 8, 8, 8 };
                for (int i = 0; i < 3; i++) {
                    a[i] = Com_RandomSigned(&qseed) * 700;
                    b[i] = Com_RandomSigned(&qseed) * 700;
                }
                traceResult_t tr;
                // Alternates box and capsule by the low bit of q. The calls after it trace a
                // point, a box that does not move, and the box against each inline model.
                CM_TraceBox(&tr, a, b, mins, maxs, 0, -1, q & 1);
                CM_TraceBox(&tr, a, b, NULL, NULL, 0, -1, 0);
                CM_TraceBox(&tr, a, a, mins, maxs, 0, -1, 0);
                for (int m = 1; m < CM_InlineModelCount(); m++)
                    CM_TraceBox(&tr, a, b, mins, maxs, m, -1, 0);
                CM_ContentsAtPoint(a, 0);
                // The leaf found by walking the damaged tree supplies the area and cluster numbers
                // used next, so indices stored in the map are followed all the way into the
                // tables.
                int leaf = CM_LeafAtPoint(a);
                int area = CM_LeafArea(leaf);
                CM_ClusterVisRow(CM_LeafCluster(leaf));
                uint8_t mask[MAX_MAP_AREA_BYTES] = { 0 };
                CM_BuildAreaMask(mask, area);
                int list[64], last;
                // The two corners are not sorted, so boxes whose minimum exceeds their maximum are
                // asked for as well.
                CM_LeavesInBox(a, b, list, 64, &last);
            }
        });
    }
    free(copy);
    // Some damage is harmless (entity text, renderer data), so some loads pass.
    EXPECT_GT(loaded, 0);
}

// A bumpy patch of n x n control points over the first room, its heights a
// fixed pattern: a large one has more facet planes than a patch may have.
std::string BumpyPatchMap(int n, int seed)
{
    char *json = cmfix::ReadDescription("two_rooms.json");
    // A missing description becomes empty text; the search for the insertion point then fails and
    // the caller gets an empty string to check.
    std::string text(json ? json : "");
    free(json);
    std::string points;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245 + 12345;
            // Takes the upper bits of the generator's state and gives heights from 8 to 103.
            int z = 8 + (int)(((unsigned)seed >> 16) % 96);
            char p[64];
            // Spreads the points from 16 to 240 whatever n is: with n = 17 they are 14 apart, and
            // the last is 16 + 16 * 224 / 16 = 240. The division needs n to be at least 2.
            snprintf(p, sizeof(p), "%s[%d, %d, %d]", points.empty() ? "" : ", ", 16 + i * 224 / (n - 1),
                     16 + j * 224 / (n - 1), z);
            points += p;
        }
    }
    char head[96];
    snprintf(head, sizeof(head), "{\"width\": %d, \"height\": %d, \"shader\": 2, \"points\": [", n, n);
    std::string patch = std::string(head) + points + "]},\n    ";
    // Splices the new patch in front of the first flat entry of the description. The patch ends in
    // a comma, so it must have an entry after it, and the search depends on the fixture's exact
    // spelling.
    size_t at = text.find("{\"flat\"");
    if (at == std::string::npos)
        return "";
    text.insert(at, patch);
    return text;
}

// A patch refused for its size leaves the zone as it found it: the
// windings the facet builder was clipping go back with the error, so
// repeated refusals of a map do not use the zone up, and a good map loads
// after them.
TEST(MapLoadPatchLimits, RefusedPatchesGiveTheirWindingsBack)
{
    // The sizes are odd, because even ones are refused earlier for another reason, and stay below
    // the 33 by 33 that exceeds the vertex limit. That leaves the plane limit to decide: 17
    // passes, and the patterns from 19 up do not.
    struct {
        int n, seed;
        const char *refusal; // null: the map loads
    } cases[] = {
        { 17, 1, NULL },
        { 19, 1, "MAX_PATCH_PLANES" },
        { 19, 2, "MAX_PATCH_PLANES" },
        { 25, 3, "MAX_PATCH_PLANES" },
        { 31, 2, "MAX_PATCH_PLANES" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " x " << c.n << ", pattern " << c.seed);
        cmfix::StartCore();
        std::string json = BumpyPatchMap(c.n, c.seed);
        ASSERT_FALSE(json.empty());
        int length = 0;
        unsigned char *map = cmfix::BuildMap(json.c_str(), &length);
        ASSERT_TRUE(map);
        // Taken once the core is started and the map built, so a difference later can come from
        // the loads alone.
        int before = mainZone->usedBytes;
        // Four loads of the same map against one baseline, so a few bytes kept by each refusal
        // would add up and show.
        for (int load = 0; load < 4; load++) {
            CM_ForgetMap();
            Hunk_Clear();
            int sum = 0;
            int raised = cmfix::Raises([&] { CM_LoadMapFromBuffer("maps/test.bsp", map, length, 0, &sum); });
            // The comparison yields 1 when a refusal is expected and 0 otherwise, which are the
            // two values Raises must return.
            EXPECT_EQ(raised, c.refusal != NULL) << com_errorText;
            if (c.refusal) {
                EXPECT_STREQ(com_errorText, c.refusal);
            }
            EXPECT_EQ(mainZone->usedBytes, before) << "after load " << load;
        }
        free(map);
        CM_ForgetMap();
        Hunk_Clear();
        // The good map follows directly on the refusals, without restarting the core, so it has to
        // load from the zone and hunk as they were left.
        EXPECT_TRUE(cmfix::LoadFixture("two_rooms.json"));
        EXPECT_EQ(CM_InlineModelCount(), 2);
    }
}

} // namespace
