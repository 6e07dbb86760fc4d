// The mesh, compressed-mesh and skeletal loaders over files written by the
// model writer: frames, surfaces and shaders as loaded, the limits, the
// compressed format's packing and normals, the conversion and its export,
// and corrupted copies that must all be refused.
#include <gtest/gtest.h>
#include <random>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_model_md3.h"
#include "renderer/tr_model_mds.h"
#include "renderer/tr_normals.h"

namespace {

// The one %s takes the format word, so the same mesh can be written as "md3" or "mdc". Desc runs
// this text through snprintf, so a literal percent sign added here would have to be doubled. The
// box gives 24 vertexes and 12 triangles, and frame 1 is the same box lifted by 2 units, which the
// vertex checks rely on.
const char *kTwoFrameMesh = R"({"format": "%s", "name": "crate",
  "frames": [{"mins": [-16,-16,0], "maxs": [16,16,32], "origin": [0,0,16], "radius": 28},
             {"mins": [-16,-16,2], "maxs": [16,16,34], "origin": [0,0,18], "radius": 28, "move": [0,0,2]}],
  "tags": [[{"name": "tag_a", "origin": [1,2,3], "angles": [0,0,0]},
            {"name": "tag_b", "origin": [0,0,32], "angles": [10,30,0]}],
           [{"name": "tag_a", "origin": [3,2,1], "angles": [0,90,0]},
            {"name": "tag_b", "origin": [0,0,34], "angles": [20,60,5]}]],
  "surfaces": [{"name": "Crate_1", "shaders": ["models/crate"],
                "box": {"mins": [-16,-16,0], "maxs": [16,16,32]}}]})";

// Fills the single %s of a description: a format word for kTwoFrameMesh, a version digit for
// kSkeletal. The format is not a literal, so nothing checks its placeholders at build time.
std::string Desc(const char *format, const char *kind)
{
    // snprintf cuts a longer text without complaint, and the result would be broken JSON, so a
    // description that outgrows 4096 bytes needs a larger buffer here.
    char buf[4096];
    snprintf(buf, sizeof(buf), format, kind);
    return buf;
}

// A strip surface of the given size in a one-frame mesh.
std::string StripMesh(const char *kind, int verts, int triangles)
{
    char buf[512];
    snprintf(buf, sizeof(buf),
             R"({"format": "%s", "frames": [{}], "surfaces": [{"name": "s", "shaders": ["x"],
                 "strip": {"verts": %d, "triangles": %d}}]})",
             kind, verts, triangles);
    return buf;
}

class ModelFiles : public ::testing::Test {
  protected:
    // Each test gets its own start and stop of the renderer, so models registered by one test are
    // not meant to be visible to the next.
    void SetUp() override { ModelStart(); }
    void TearDown() override { ModelStop(); }
};

TEST_F(ModelFiles, MeshLoadsFramesSurfacesAndShaders)
{
    // The picture has to be in the folder before the model is registered, because registering
    // already resolves the surface's shader name to an index, which is checked below.
    WriteWhole(FakePath("models/crate.tga"), TGAFile(2, 2, SolidPixels(2, 2, 200, 100, 50, 255)));
    WriteModel(Desc(kTwoFrameMesh, "md3"), "models/crate.md3");
    modelHandle_t h = RE_RegisterModel("models/crate.md3");
    ASSERT_GT(h, 0) << fake.printed;
    const renderModel_t *mod = R_ModelForHandle(h);
    EXPECT_EQ(mod->type, MOD_MESH);
    EXPECT_EQ(mod->numLods, 1);
    ASSERT_NE(mod->md3, nullptr);
    EXPECT_EQ(mod->md3->numFrames, 2);
    EXPECT_EQ(mod->md3->numTags, 2);
    // Offsets in the model formats count bytes from the start of the structure that holds them, so
    // the pointer is turned into a byte pointer before the offset is added. Adding to the typed
    // pointer would scale the offset by the structure's size.
    const md3Surface_t *surf = (const md3Surface_t *)((const uint8_t *)mod->md3 + mod->md3->ofsSurfaces);
    EXPECT_EQ(surf->ident, SF_MD3);
    EXPECT_STREQ(surf->name, "crate") << "lower-cased and cut at the '_'";
    EXPECT_EQ(surf->numVerts, 24);
    EXPECT_EQ(surf->numTriangles, 12);
    const md3Shader_t *sh = (const md3Shader_t *)((const uint8_t *)surf + surf->ofsShaders);
    // Looking the name up again must give the same table entry the loader stored. The check for an
    // index above 0 matters as well: index 0 is what a surface with an empty shader name gets, as
    // the skeletal test shows.
    EXPECT_EQ(sh->shaderIndex, R_FindOrBuildShader("models/crate", LIGHTMAP_NONE, 1)->index);
    EXPECT_GT(sh->shaderIndex, 0);
    vector3_t mins, maxs;
    RE_GetModelBox(h, mins, maxs);
    EXPECT_EQ(mins[2], 0);
    EXPECT_EQ(maxs[0], 16);
    EXPECT_EQ(maxs[2], 32);
    // A vertex as written: the first corner of the +x face, normal +x.
    const md3Vertex_t *v = (const md3Vertex_t *)((const uint8_t *)surf + surf->ofsVertices);
    // Positions are stored as integers in steps of 1/64 unit, so x = 16 is written as 1024.
    EXPECT_EQ(v[0].xyz[0], 16 * 64);
    vector3_t n;
    R_NormalFromLatLong(n, v[0].normal);
    EXPECT_NEAR(n[0], 1, 1e-2);
    EXPECT_NEAR(n[2], 0, 1e-2) << "one angle step is 1.4 degrees";
    // Frame 1 moved up by 2.
    EXPECT_EQ(v[24].xyz[2] - v[0].xyz[2], 2 * 64);
}

// The cases pin down when a surface name is cut. An underscore counts when it is the last
// character but one and something stands before it: "torso_1" becomes "torso" and "a_b" becomes
// "a". "_b" would be left empty and stays whole, and in "l_arm" the underscore is too far from the
// end.
TEST_F(ModelFiles, SurfaceNameCuts)
{
    struct {
        const char *written, *loaded;
    } cases[] = { { "torso_1", "torso" }, { "a_b", "a" },     { "ab", "ab" },
                  { "_b", "_b" },         { "HEAD", "head" }, { "l_arm", "l_arm" } };
    int n = 0;
    for (auto &c : cases) {
        char json[256], path[64];
        snprintf(json, sizeof(json),
                 R"({"format": "md3", "surfaces": [{"name": "%s", "strip": {"verts": 3}}]})", c.written);
        // A new path for each case, so that none of them can be answered by a model registered for
        // an earlier one.
        snprintf(path, sizeof(path), "models/cut%d.md3", n++);
        WriteModel(json, path);
        modelHandle_t h = RE_RegisterModel(path);
        ASSERT_GT(h, 0);
        const md3Header_t *md3 = R_ModelForHandle(h)->md3;
        EXPECT_STREQ(((const md3Surface_t *)((const uint8_t *)md3 + md3->ofsSurfaces))->name, c.loaded)
            << c.written;
    }
}

// Two causes are told apart here. A name can force the bounds in either format, even with an
// ordinary radius of 20. A radius of 1 forces them in an md3 file, while the same radius in an mdc
// file leaves the written box alone. The last case has neither cause and keeps its values.
TEST_F(ModelFiles, ForcedBoundsByNameInBothFormatsAndByRadiusInMeshesOnly)
{
    struct {
        const char *kind, *name;
        float radius;
        int forced;
    } cases[] = { { "md3", "models/mg42/gun.md3", 20, 1 },         { "mdc", "models/mg42/gun2.mdc", 20, 1 },
                  { "md3", "models/vehicles/sherman.md3", 20, 1 }, { "md3", "models/round.md3", 1.0f, 1 },
                  { "mdc", "models/round2.mdc", 1.0f, 0 },         { "md3", "models/plain.md3", 20, 0 } };
    for (auto &c : cases) {
        char json[256];
        snprintf(json, sizeof(json),
                 R"({"format": "%s", "frames": [{"radius": %g, "mins": [-1,-2,-3], "maxs": [4,5,6]}],
                     "surfaces": [{"name": "s", "strip": {"verts": 3}}]})",
                 c.kind, c.radius);
        WriteModel(json, c.name);
        modelHandle_t h = RE_RegisterModel(c.name);
        ASSERT_GT(h, 0) << c.name;
        vector3_t mins, maxs;
        RE_GetModelBox(h, mins, maxs);
        const renderModel_t *mod = R_ModelForHandle(h);
        // One of the two pointers is set, depending on the format, and the frame offset must come
        // from the matching header. Reading both through md3Frame_t relies on the compressed
        // format storing its frames in the same layout.
        const md3Frame_t *f =
            (const md3Frame_t *)((const uint8_t *)(mod->md3 ? (void *)mod->md3 : (void *)mod->mdc) +
                                 (mod->md3 ? mod->md3->ofsFrames : mod->mdc->ofsFrames));
        if (c.forced) {
            // The forced box is inside out, with mins at 128 and maxs at -128, while the radius is
            // 256. A change that "corrects" the signs would therefore fail here.
            EXPECT_EQ(mins[0], 128) << c.name;
            EXPECT_EQ(maxs[2], -128) << c.name;
            EXPECT_EQ(f->radius, 256) << c.name;
        } else {
            EXPECT_EQ(mins[0], -1) << c.name;
            EXPECT_EQ(maxs[2], 6) << c.name;
            // An exact comparison is sound, because %g prints 20 and 1 without loss.
            EXPECT_EQ(f->radius, c.radius) << c.name;
        }
    }
}

TEST_F(ModelFiles, SurfaceLimitsInEveryFormat)
{
    // The limits are inclusive: a surface with exactly 1000 vertexes and 2000 triangles must load
    // in both formats. The cases below go one over.
    WriteModel(StripMesh("md3", 1000, 2000), "models/big.md3");
    EXPECT_GT(RE_RegisterModel("models/big.md3"), 0) << fake.printed;
    WriteModel(StripMesh("mdc", 1000, 2000), "models/bigc.mdc");
    EXPECT_GT(RE_RegisterModel("models/bigc.mdc"), 0) << fake.printed;

    // Each case breaks one limit and stays far below the other, so the message shows which check
    // fired. For example, 1001 vertexes go with 10 triangles.
    struct {
        const char *kind, *path, *message;
        int verts, tris;
    } cases[] = {
        { "md3", "models/v.md3", "R_LoadMD3: models/v.md3 has more than 1000 verts on a surface (1001)", 1001,
          10 },
        { "md3", "models/t.md3", "R_LoadMD3: models/t.md3 has more than 2000 triangles on a surface (2001)",
          10, 2001 },
        { "mdc", "models/v.mdc", "R_LoadMDC: models/v.mdc has more than 1000 verts on a surface (1001)", 1001,
          10 },
        { "mdc", "models/t.mdc", "R_LoadMDC: models/t.mdc has more than 2000 triangles on a surface (2001)",
          10, 2001 },
    };
    for (auto &c : cases) {
        WriteModel(StripMesh(c.kind, c.verts, c.tris), c.path);
        EXPECT_TRUE(RaisesError([&] { RE_RegisterModel(c.path); })) << c.path;
        EXPECT_STREQ(fake.errorText, c.message);
        EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
    }
    // The skeletal loader words its limit as the mesh loader does.
    std::string verts = "[";
    // Builds 1001 vertexes, each fully weighted to bone 0, the model's single bone. The comma goes
    // in front of every entry but the first, which keeps the JSON list valid.
    for (int i = 0; i < 1001; i++)
        verts += std::string(i ? "," : "") + R"({"weights": [[0,1,[0,0,0]]]})";
    verts += "]";
    // One collapse entry per vertex, each naming the vertex before it (entry 5 is 4), with entry 0
    // naming itself. Forward or self references further on are refused by the loader, so the map
    // is kept valid and leaves the vertex count as the reason for the error.
    std::string collapse = "[0";
    for (int i = 1; i < 1001; i++)
        collapse += "," + std::to_string(i - 1);
    collapse += "]";
    WriteModel(R"({"format": "mds", "bones": [{"name": "r"}], "frames": [{}],
                   "surfaces": [{"name": "s", "verts": )" +
                   verts + R"(, "collapse": )" + collapse + "}]}",
               "models/v.mds");
    EXPECT_TRUE(RaisesError([&] { RE_RegisterModel("models/v.mds"); }));
    EXPECT_STREQ(fake.errorText, "R_LoadMD3: models/v.mds has more than 1000 verts on a surface (1001)");
}

// These files are turned down by returning handle 0 and printing a warning, unlike the surface
// limits, which raise a drop error. Both the handle and the exact text are checked.
TEST_F(ModelFiles, WrongVersionsAndEmptyModels)
{
    WriteModel(R"({"format": "md3", "version": 14, "surfaces": []})", "models/old.md3");
    EXPECT_EQ(RE_RegisterModel("models/old.md3"), 0);
    EXPECT_NE(strstr(fake.printed, "R_LoadMD3: models/old.md3 has wrong version (14 should be 15)\n"),
              nullptr);
    WriteModel(R"({"format": "mdc", "version": 3, "surfaces": []})", "models/old.mdc");
    EXPECT_EQ(RE_RegisterModel("models/old.mdc"), 0);
    EXPECT_NE(strstr(fake.printed, "R_LoadMDC: models/old.mdc has wrong version (3 should be 2)\n"), nullptr);
    std::string noFrames = WriteModel(R"({"format": "md3", "surfaces": []})", "models/none.md3");
    // Byte 76 holds the frame count in the md3 and the mdc header alike. A valid file is written
    // first, then this word is zeroed and the file stored again, so that nothing but the count is
    // out of order.
    SetWordAt(noFrames, 76, 0);
    WriteWhole(FakePath("models/none.md3"), noFrames);
    EXPECT_EQ(RE_RegisterModel("models/none.md3"), 0);
    EXPECT_NE(strstr(fake.printed, "R_LoadMD3: models/none.md3 has no frames\n"), nullptr);
    std::string noMdcFrames = WriteModel(R"({"format": "mdc", "surfaces": []})", "models/none.mdc");
    SetWordAt(noMdcFrames, 76, 0);
    WriteWhole(FakePath("models/none.mdc"), noMdcFrames);
    EXPECT_EQ(RE_RegisterModel("models/none.mdc"), 0);
    EXPECT_NE(strstr(fake.printed, "R_LoadMDC: models/none.mdc has no frames\n"), nullptr);

    // A skeletal file of version 3 warns, and the mesh files are tried next.
    WriteModel(Desc(kSkeletal, "3"), "models/totem.mds");
    // The mesh shares the base name "models/totem" with the skeletal file and differs in the
    // extension, which is how the later attempt finds it.
    WriteModel(Desc(kTwoFrameMesh, "md3"), "models/totem.md3");
    // Emptied so that the search below can match nothing but a warning printed by this load.
    fake.printed[0] = 0;
    modelHandle_t h = RE_RegisterModel("models/totem.mds");
    EXPECT_NE(strstr(fake.printed, "R_LoadMDS: models/totem.mds has wrong version (3 should be 4)\n"),
              nullptr);
    ASSERT_GT(h, 0);
    // The handle was asked for under the .mds name, yet the model behind it is the mesh from the
    // .md3 file.
    EXPECT_EQ(R_ModelForHandle(h)->type, MOD_MESH);
}

TEST_F(ModelFiles, SkeletalLoadKeepsTheLayoutAndFillsShaders)
{
    WriteWhole(FakePath("models/totem.tga"), TGAFile(2, 2, SolidPixels(2, 2, 9, 9, 9, 255)));
    WriteModel(Desc(kSkeletal, "4"), "models/totem.mds");
    modelHandle_t h = RE_RegisterModel("models/totem.mds");
    ASSERT_GT(h, 0) << fake.printed;
    const renderModel_t *mod = R_ModelForHandle(h);
    EXPECT_EQ(mod->type, MOD_MDS);
    EXPECT_EQ(mod->numLods, 0);
    const mdsHeader_t *mds = mod->mds;
    EXPECT_EQ(mds->numBones, 3);
    EXPECT_EQ(mds->numFrames, 2);
    const mdsSurface_t *s = (const mdsSurface_t *)((const uint8_t *)mds + mds->ofsSurfaces);
    EXPECT_STREQ(s->name, "Totem_1") << "skeletal surface names stay as written";
    EXPECT_EQ(s->ident, SF_MDS);
    EXPECT_GT(s->shaderIndex, 0);
    const mdsVertex_t *v = (const mdsVertex_t *)((const uint8_t *)s + s->ofsVerts);
    // Skeletal vertexes differ in size with their number of weights, so they cannot be indexed
    // like an array. Four steps from vertex 0 lead to vertex 4.
    for (int i = 0; i < 4; i++)
        v = MDS_NextVertex(v);
    EXPECT_EQ(v->numWeights, 2);
    EXPECT_EQ(v->weights[1].boneIndex, 2);
    EXPECT_EQ(v->weights[1].offset[2], 2);
    // Surfaces are chained: ofsEnd, counted from the surface's own start, leads to the next one.
    const mdsSurface_t *plain = (const mdsSurface_t *)((const uint8_t *)s + s->ofsEnd);
    EXPECT_EQ(plain->shaderIndex, 0) << "an empty shader name";
    vector3_t mins, maxs;
    RE_GetModelBox(h, mins, maxs);
    // mins and maxs were not set before the call, so the zeros come from RE_GetModelBox itself: a
    // skeletal model reports an empty box at the origin.
    EXPECT_EQ(mins[0], 0);
    EXPECT_EQ(maxs[0], 0);
}

// ---------------------------------------------------------------- the compressed format

TEST_F(ModelFiles, NormalTable)
{
    for (int i = 0; i < 256; i++) {
        vector3_t n;
        R_MDC_NormalFromIndex(i, n);
        EXPECT_NEAR(VectorLength(n), 1.0f, 1e-5) << i;
        // Looking up a row's own normal must give back the same index. That also rules out
        // duplicate rows, since the second of two equal rows could not be its own answer.
        EXPECT_EQ(R_MDC_NearestNormal(n), i) << "every row is its own nearest";
        if (i < 32) {
            EXPECT_EQ(n[2], 0) << i;
        } else if (i < 144) {
            EXPECT_LT(n[2], 0) << i;
        } else {
            EXPECT_GT(n[2], 0) << i;
        }
    }
    vector3_t first;
    R_MDC_NormalFromIndex(0, first);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[1], 0);
    // Row 32 starts ring 1 below the equator, row 144 ring 1 above it.
    vector3_t r32, r144;
    R_MDC_NormalFromIndex(32, r32);
    R_MDC_NormalFromIndex(144, r144);
    // The rings are 11.25 degrees apart, so ring 1 lies at a height of sin(11.25) = 0.1951,
    // negative for row 32 and positive for row 144.
    EXPECT_NEAR(r32[2], -sin(11.25 * M_PI / 180), 1e-6);
    EXPECT_NEAR(r144[2], sin(11.25 * M_PI / 180), 1e-6);
    EXPECT_NEAR(r144[0], cos(11.25 * M_PI / 180), 1e-6);
    // The boundary height searches the lower rows; just above, the upper.
    float zs[] = { 0.097545f, 0.0976f };
    for (float z : zs) {
        // x is worked out from z so that the vector keeps unit length. With y = 0 it points along
        // the start of a ring.
        vector3_t n = { sqrtf(1 - z * z), 0, z };
        int row = R_MDC_NearestNormal(n);
        // Comparing floats for equality works here because z is a copy of the same literal.
        if (z == 0.097545f) {
            EXPECT_LT(row, 144);
        } else {
            EXPECT_GE(row, 144);
        }
    }
    vector3_t down = { 0, 0, -1 };
    vector3_t d;
    R_MDC_NormalFromIndex(R_MDC_NearestNormal(down), d);
    // A vector straight down has no row of its own and falls to the ring at 78.75 degrees, which
    // is seven steps of 11.25.
    EXPECT_NEAR(d[2], -sin(78.75 * M_PI / 180), 1e-6) << "the lowest ring (there are no poles)";
}

// An offset is stored per axis in one byte, in steps of 0.05 around a middle value of 127, rounded
// to the nearest step. So 6.3 is 126 steps and gives 253, while 6.34 is 126.8 steps, rounds to 127
// and gives 254. On the other side -6.34 rounds to -127 and gives 0.
TEST_F(ModelFiles, PackedOffsets)
{
    struct {
        float offset;
        int byte;
    } cases[] = { { -6.34f, 0 }, { 0, 127 }, { 6.3f, 253 }, { 6.34f, 254 }, { 0.05f, 128 }, { -0.05f, 126 } };
    vector3_t normal = { 1, 0, 0 };
    for (auto &c : cases) {
        for (int axis = 0; axis < 3; axis++) {
            vector3_t d = { 0, 0, 0 };
            d[axis] = c.offset;
            uint32_t word = 0;
            ASSERT_TRUE(R_MDC_PackOffset(d, normal, &word)) << c.offset;
            // The x byte is the lowest, y and z follow, and the top byte holds the row of the
            // normal. Moving the offset from axis to axis proves that each lands in its own byte.
            EXPECT_EQ((int)((word >> (8 * axis)) & 0xff), c.byte) << c.offset << " axis " << axis;
            EXPECT_EQ(word >> 24, 0u) << "normal (1,0,0) is row 0";
        }
    }
    for (int axis = 0; axis < 3; axis++) {
        vector3_t d = { 0, 0, 0 };
        // 6.35 is 127 whole steps, which would still fit the byte as 254, but the limit is strict
        // and the offset is refused. The conversion depends on this answer to know when a frame
        // needs a new base.
        d[axis] = 6.35f;
        uint32_t word;
        EXPECT_FALSE(R_MDC_PackOffset(d, normal, &word));
        d[axis] = -6.35f;
        EXPECT_FALSE(R_MDC_PackOffset(d, normal, &word));
    }
}

// Every vertex of every frame of a loaded compressed mesh, decoded.
std::vector<float> DecodeCompressed(const mdcHeader_t *mdc)
{
    // Values are appended surface by surface, then frame by frame, then vertex by vertex, three
    // floats each. MeshPositions uses the same order, so the two lists can be compared element by
    // element. The walk also serves the damage sweep, where it reads through every table the
    // loader accepted.
    std::vector<float> out;
    const mdcSurface_t *s = (const mdcSurface_t *)((const uint8_t *)mdc + mdc->ofsSurfaces);
    for (int si = 0; si < mdc->numSurfaces; si++) {
        const uint8_t *b = (const uint8_t *)s;
        const md3Vertex_t *base = (const md3Vertex_t *)(b + s->ofsBaseVerts);
        const uint32_t *packed = (const uint32_t *)(b + s->ofsCompVerts);
        // Two tables with one 16-bit entry per frame: fb names the base frame to start from, fp
        // the packed frame to add to it. A negative entry in fp means the frame is itself a base
        // frame.
        const int16_t *fb = (const int16_t *)(b + s->ofsFrameBaseFrames);
        const int16_t *fp = (const int16_t *)(b + s->ofsFrameCompFrames);
        for (int f = 0; f < mdc->numFrames; f++) {
            for (int v = 0; v < s->numVerts; v++) {
                // Base frames are stored back to back, numVerts vertexes each. With 24 vertexes
                // and base slot 1, vertex 3 is found at 1 * 24 + 3 = 27.
                const md3Vertex_t *bv = &base[fb[f] * s->numVerts + v];
                vector3_t xyz, n;
                if (fp[f] < 0) {
                    for (int k = 0; k < 3; k++)
                        xyz[k] = bv->xyz[k] / 64.0f;
                } else {
                    // The decoder also returns the normal, which is dropped because the result
                    // holds positions alone.
                    R_MDC_DecodeVertex(bv, packed[fp[f] * s->numVerts + v], xyz, n);
                }
                out.insert(out.end(), xyz, xyz + 3);
            }
        }
        s = (const mdcSurface_t *)(b + s->ofsEnd);
    }
    return out;
}

std::vector<float> MeshPositions(const md3Header_t *md3)
{
    std::vector<float> out;
    const md3Surface_t *s = (const md3Surface_t *)((const uint8_t *)md3 + md3->ofsSurfaces);
    for (int si = 0; si < md3->numSurfaces; si++) {
        const md3Vertex_t *v = (const md3Vertex_t *)((const uint8_t *)s + s->ofsVertices);
        // The frames follow each other without gaps, so one run over numVerts * numFrames vertexes
        // gives frame after frame, the order DecodeCompressed produces.
        for (int i = 0; i < s->numVerts * md3->numFrames; i++)
            for (int k = 0; k < 3; k++)
                out.push_back(v[i].xyz[k] / 64.0f);
        s = (const md3Surface_t *)((const uint8_t *)s + s->ofsEnd);
    }
    return out;
}

TEST_F(ModelFiles, ConversionDecodesWithinPrecisionAndExportsAFileTheLoaderReads)
{
    // Frame 1 moves 2 units (packed against frame 0); frame 2 moves 9 (a
    // new base frame); frame 3 moves 0.3 more (packed against frame 2).
    const char *json = R"({"format": "md3", "name": "lift",
      "frames": [{}, {"move": [0,0,2]}, {"move": [9,0,0]}, {"move": [9.3,-0.7,0.01]}],
      "tags": [[{"name": "t", "origin": [1,2,3], "angles": [0,0,0]}], [{"name": "t", "origin": [1,2,4], "angles": [0,10,0]}],
               [{"name": "t", "origin": [1,2,5], "angles": [0,20,0]}], [{"name": "t", "origin": [1,2,6], "angles": [0,30,0]}]],
      "surfaces": [{"name": "a", "shaders": ["x"], "box": {"mins": [-3,-4,-5], "maxs": [3.33,4.1,5.77]}},
                   {"name": "b", "strip": {"verts": 7}}]})";
    WriteModel(json, "models/lift.md3");
    // Registered before compression is switched on, so this model stays a plain mesh. It supplies
    // the reference positions and, further down, the reference tags.
    modelHandle_t plain = RE_RegisterModel("models/lift.md3");
    ASSERT_GT(plain, 0);
    std::vector<float> original = MeshPositions(R_ModelForHandle(plain)->md3);

    SetSetting("r_compressModels", "1");
    SetSetting("r_exportCompressedModels", "1");
    // The same mesh under a second name, so that it is read and converted afresh and the first
    // model is left as it is.
    WriteModel(json, "models/lift2.md3");
    fake.printed[0] = 0;
    modelHandle_t h = RE_RegisterModel("models/lift2.md3");
    ASSERT_GT(h, 0);
    EXPECT_EQ(fakeTemp.BlocksOut(), 0) << "the mesh image and base list are released";
    const renderModel_t *mod = R_ModelForHandle(h);
    EXPECT_EQ(mod->type, MOD_MDC);
    EXPECT_EQ(mod->md3, nullptr);
    ASSERT_NE(mod->mdc, nullptr);
    const mdcSurface_t *s = (const mdcSurface_t *)((const uint8_t *)mod->mdc + mod->mdc->ofsSurfaces);
    // Frames 0 and 2 are the base frames, frames 1 and 3 the packed ones. The 9-unit move of frame
    // 2 exceeds the 6.35 an offset byte can reach, so it cannot be packed against frame 0.
    EXPECT_EQ(s->numBaseFrames, 2);
    EXPECT_EQ(s->numCompFrames, 2);
    EXPECT_EQ(s->ident, SF_MDC);
    std::vector<float> decoded = DecodeCompressed(mod->mdc);
    ASSERT_EQ(decoded.size(), original.size());
    for (size_t i = 0; i + 2 < decoded.size(); i += 3) {
        float dx = decoded[i] - original[i], dy = decoded[i + 1] - original[i + 1],
              dz = decoded[i + 2] - original[i + 2];
        // The bound is on the distance, not on single axes. Rounding to steps of 0.05 costs at
        // most 0.025 on an axis, or about 0.043 over three axes, which leaves room below 0.1 for
        // rounding in the base positions.
        EXPECT_LE(sqrtf(dx * dx + dy * dy + dz * dz), 0.1f) << "vertex value " << i / 3;
    }
    // The line through the core's console print, and the exported file.
    std::string exported = ReadWholeFile(FakePath("models/lift2.mdc"));
    // The size is asserted first, because the comparison below reads that many bytes from both
    // sides. The export is the loaded model's memory byte for byte, shader indexes included.
    ASSERT_EQ((int)exported.size(), mod->mdc->ofsEnd);
    EXPECT_EQ(memcmp(exported.data(), mod->mdc, exported.size()), 0);

    SetSetting("r_compressModels", "0");
    modelHandle_t back = RE_RegisterModel("models/lift2.mdc");
    ASSERT_GT(back, 0) << fake.printed;
    EXPECT_EQ(R_ModelForHandle(back)->type, MOD_MDC);
    // Exact equality is right here, without a tolerance: the file is loaded as it was exported,
    // and nothing is packed a second time.
    EXPECT_EQ(DecodeCompressed(R_ModelForHandle(back)->mdc), decoded);

    // Tags agree with the mesh within the compressed steps.
    for (int frame = 0; frame < 4; frame++) {
        refEntity_t a = EntityOf(plain), b = EntityOf(back);
        // Current and previous frame are set to the same number, so each pass compares a stored
        // frame's tag rather than a blend of two.
        a.frame = a.previousFrame = b.frame = b.previousFrame = frame;
        tagOrientation_t ta, tb;
        ASSERT_EQ(RE_InterpolateTag(&ta, &a, "t", 0), 0);
        ASSERT_EQ(RE_InterpolateTag(&tb, &b, "t", 0), 0);
        for (int i = 0; i < 3; i++) {
            // The origin may be off by one step of 1/64 unit, and each axis component by a
            // thousandth.
            EXPECT_NEAR(ta.origin[i], tb.origin[i], 1.0 / 64);
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(ta.axis[i][j], tb.axis[i][j], 1e-3);
        }
    }
}

// The moves stay at 6.3 or less on every axis, inside the reach of a packed offset when measured
// from frame 0. One base frame therefore serves the whole animation. Frame 2 lies 12.6 from frame
// 1, which does not matter, since offsets are taken from the base frame and not from the frame
// before.
TEST_F(ModelFiles, ConversionWithOneBaseFrame)
{
    const char *json = R"({"format": "md3", "frames": [{}, {"move": [6.3,-6.3,1]}, {"move": [-6.3,0,0]}],
      "surfaces": [{"name": "a", "box": {"mins": [-3,-4,-5], "maxs": [3,4,5]}}]})";
    std::string file = WriteModel(json, "models/one.md3");
    SetSetting("r_compressModels", "1");
    modelHandle_t h = RE_RegisterModel("models/one.md3");
    ASSERT_GT(h, 0);
    const mdcHeader_t *mdc = R_ModelForHandle(h)->mdc;
    const mdcSurface_t *s = (const mdcSurface_t *)((const uint8_t *)mdc + mdc->ofsSurfaces);
    EXPECT_EQ(s->numBaseFrames, 1);
    EXPECT_EQ(s->numCompFrames, 2);
    const int16_t *fp = (const int16_t *)((const uint8_t *)s + s->ofsFrameCompFrames);
    // Frame 0 is the base and has no packed slot; the other two frames take slots 0 and 1 in
    // order.
    EXPECT_EQ(fp[0], -1);
    EXPECT_EQ(fp[1], 0);
    EXPECT_EQ(fp[2], 1);
    // The header's sizes follow the layout: 112 + 56 per frame, then the surface.
    EXPECT_EQ(mdc->ofsFrames, 112);
    EXPECT_EQ(mdc->ofsSurfaces, 112 + 56 * 3);
    // The terms after ofsSurfaces are the 124-byte surface header, 12 triangles of 12 bytes, 24
    // texture coordinates of 8, 24 base vertexes of 8 for one base frame, 24 packed words for two
    // frames, and two 16-bit entries for each of 3 frames. With ofsSurfaces at 280 the file ends
    // at 1136. The surface names no shader, so none is counted.
    EXPECT_EQ(mdc->ofsEnd, mdc->ofsSurfaces + 124 + 12 * 12 + 8 * 24 + 8 * 24 * 1 + 4 * 24 * 2 + 4 * 3);
}

// ---------------------------------------------------------------- damaged files

struct Corruption {
    const char *what;
    size_t offset; // byte offset of the 32-bit word
    // Replaces the whole word. Entries of the 16-bit frame tables are therefore damaged
    // separately, with memcpy.
    int32_t value;
};

// Registers a corrupted copy under a fresh name: refused (0) or a drop error.
bool Refused(const std::string &data, const char *ext, int n)
{
    char path[64];
    // The caller must pass a number it has not used before with this extension, since the path is
    // built from it.
    snprintf(path, sizeof(path), "models/bad%d.%s", n, ext);
    WriteWhole(FakePath(path), data);
    // Starts at -1 so that the final test can succeed only if the call really returned 0.
    modelHandle_t h = -1;
    if (RaisesError([&] { h = RE_RegisterModel(path); }))
        return true;
    return h == 0;
}

TEST_F(ModelFiles, DamagedCountsAndOffsetsAreRefused)
{
    std::string md3 = WriteModel(Desc(kTwoFrameMesh, "md3"), "models/src.md3");
    std::string mdc = WriteModel(Desc(kTwoFrameMesh, "mdc"), "models/src.mdc");
    std::string mds = WriteModel(Desc(kSkeletal, "4"), "models/src.mds");
    ASSERT_FALSE(md3.empty());
    // Shared by the sweep and the single cases below, and raised on each use, so that no two
    // damaged copies get the same path.
    int n = 0;
    // Counts get values no table can hold, offsets values outside the file
    // or off the word boundary.
    const int32_t badCounts[] = { -1, -0x40000000, 0x7fffffff, 0x10000 };
    // -4 is aligned but lies before the start, 1 is inside the file but off the word boundary, and
    // 0x7ffffff0 overflows a 32-bit sum as soon as a table of 16 bytes or more is added.
    const int32_t badOffsets[] = { -4, 1, 0x7ffffff0, 0x10000 };
    // Works on a fresh copy for each value and changes one word in it, so a copy that gets through
    // points straight at the word and value that were not checked. base is 0 for header words and
    // the surface's start for surface words.
    auto sweep = [&](const std::string &src, const char *ext, size_t base, std::initializer_list<int> counts,
                     std::initializer_list<int> offsets) {
        for (int word : counts)
            for (int32_t v : badCounts) {
                std::string copy = src;
                SetWordAt(copy, base + word, v);
                EXPECT_TRUE(Refused(copy, ext, n++)) << ext << " word " << base << "+" << word << " = " << v;
            }
        for (int word : offsets)
            for (int32_t v : badOffsets) {
                std::string copy = src;
                SetWordAt(copy, base + word, v);
                EXPECT_TRUE(Refused(copy, ext, n++)) << ext << " word " << base << "+" << word << " = " << v;
            }
    };
    sweep(md3, "md3", 0, { 76, 80, 84 }, { 92, 96, 100, 104 });
    sweep(mdc, "mdc", 0, { 76, 80, 84 }, { 92, 96, 100, 104, 108 });
    // The surfaces offset is at byte 100 in the md3 header and at 104 in the mdc header. Both are
    // read from the undamaged files, so the sweeps below hit the first surface.
    int md3Surf = WordAt(md3, 100), mdcSurf = WordAt(mdc, 104);
    sweep(md3, "md3", md3Surf, { 72, 76, 80, 84 }, { 88, 92, 96, 100, 104 });
    sweep(mdc, "mdc", mdcSurf, { 72, 76, 80, 84, 88 }, { 92, 96, 100, 104, 108, 112, 116, 120 });
    // Triangle corners and the compressed frame tables.
    {
        std::string copy = md3;
        // The word at surface byte 88 leads to the triangles, and 4 bytes further is the second
        // corner of the first one. With 24 vertexes the valid corners are 0 to 23, so 24 is the
        // first one out of range.
        SetWordAt(copy, md3Surf + WordAt(md3, md3Surf + 88) + 4, 24);
        EXPECT_TRUE(Refused(copy, "md3", n++)) << "corner = vertex count";
        copy = mdc;
        SetWordAt(copy, mdcSurf + WordAt(mdc, mdcSurf + 92), -1);
        EXPECT_TRUE(Refused(copy, "mdc", n++)) << "negative corner";
        copy = mdc;
        // The frame tables have 16-bit entries, so two bytes are copied in. A 32-bit write would
        // change the entries of both frames. Slot 5 exceeds what a two-frame model can have of
        // either kind.
        int16_t slot = 5;
        memcpy(&copy[mdcSurf + WordAt(mdc, mdcSurf + 116) + 2], &slot, 2);
        EXPECT_TRUE(Refused(copy, "mdc", n++)) << "packed slot beyond the packed frames";
        copy = mdc;
        memcpy(&copy[mdcSurf + WordAt(mdc, mdcSurf + 112)], &slot, 2);
        EXPECT_TRUE(Refused(copy, "mdc", n++)) << "base slot beyond the base frames";
    }

    // The skeletal file: header words, and what the posing code indexes with.
    sweep(mds, "mds", 0, { 80, 84, 100, 108 }, { 88, 92, 104, 112, 116 });
    // Table offsets in a surface count from the surface, so surf is added to get a position in the
    // file. Bones and tags hang off the header and are used as read.
    int surf = WordAt(mds, 104), bones = WordAt(mds, 92), tags = WordAt(mds, 112);
    int verts = surf + WordAt(mds, surf + 148), tris = surf + WordAt(mds, surf + 156);
    int collapse = surf + WordAt(mds, surf + 160), refs = surf + WordAt(mds, surf + 168);
    // The values sit right at the edges of a model with 3 bones and 5 vertexes in its first
    // surface: bone 3 and corner 5 are the first invalid ones. Bones are 80 bytes apart with the
    // parent at byte 64, so bones + 80 + 64 is the parent of bone 1, and the value 1 makes it its
    // own parent. Collapse entries are words, so collapse + 8 is entry 2, and the value 2 points
    // it at itself.
    Corruption cases[] = {
        { "surface kind", (size_t)surf, 6 },
        { "header back-offset", (size_t)surf + 140, 0 },
        { "vertex count", (size_t)surf + 144, 6 },
        { "weight count", (size_t)verts + 20, 400 },
        { "weight count negative", (size_t)verts + 20, -1 },
        { "weight bone = bone count", (size_t)verts + 32, 3 },
        { "weight bone negative", (size_t)verts + 32, -1 },
        { "weight bone 128", (size_t)verts + 32, 128 },
        { "corner = vertex count", (size_t)tris + 8, 5 },
        { "collapse into itself", (size_t)collapse + 8, 2 },
        { "collapse forward", (size_t)collapse + 4, 3 },
        { "collapse negative", (size_t)collapse + 16, -1 },
        { "bone reference", (size_t)refs + 4, 3 },
        { "parent = bone count", (size_t)bones + 80 + 64, 3 },
        { "parent of itself", (size_t)bones + 80 + 64, 1 },
        { "parent cycle", (size_t)bones + 64, 2 },
        { "tag bone", (size_t)tags + 68, 3 },
        { "torso bone", 96, 3 },
        { "bone count above 128", 84, 129 },
    };
    for (auto &c : cases) {
        std::string copy = mds;
        SetWordAt(copy, c.offset, c.value);
        EXPECT_TRUE(Refused(copy, "mds", n++)) << c.what;
    }
    // Truncated copies of every kind.
    const std::string *files[] = { &md3, &mdc, &mds };
    const char *exts[] = { "md3", "mdc", "mds" };
    // The lengths cover an empty file, less than one word, a cut inside the header, a cut in the
    // middle of the tables, and a file short of its last byte.
    for (int k = 0; k < 3; k++)
        for (size_t len : { (size_t)0, (size_t)3, (size_t)50, files[k]->size() / 2, files[k]->size() - 1 })
            EXPECT_TRUE(Refused(files[k]->substr(0, len), exts[k], n++)) << exts[k] << " cut to " << len;
}

// An offset is checked against the file whatever its table's count: a file
// with no surfaces (or a surface with no vertexes) but a damaged offset is
// refused, not loaded with a pointer formed past its end. Each format with
// its tables empty, every offset word set to a value outside the file or off
// the word boundary.
TEST_F(ModelFiles, OffsetsOfEmptyTablesAreCheckedAgainstTheFile)
{
    struct Source {
        const char *what, *ext, *json;
        bool inSurface;           // the words are the first surface's
        std::vector<int> offsets; // byte positions of the offset words
    } sources[] = {
        { "mesh without surfaces", "md3", R"({"format": "md3", "surfaces": []})", false, { 92, 96, 100 } },
        { "mesh surface without tables",
          "md3",
          R"({"format": "md3", "surfaces": [{"name": "e", "frames": [[]]}]})",
          true,
          { 88, 92, 96, 100 } },
        { "compressed mesh without surfaces",
          "mdc",
          R"({"format": "mdc", "surfaces": []})",
          false,
          { 92, 96, 100, 104 } },
        { "compressed surface without tables",
          "mdc",
          R"({"format": "mdc", "surfaces": [{"name": "e", "frames": [[]]}]})",
          true,
          { 92, 96, 100, 104, 108, 112, 116 } },
        { "skeletal model without tags or surfaces",
          "mds",
          R"({"format": "mds", "bones": [{"name": "r"}], "surfaces": []})",
          false,
          { 88, 92, 104, 112 } },
        { "skeletal surface without vertexes",
          "mds",
          R"({"format": "mds", "bones": [{"name": "r"}], "surfaces": [{"name": "e", "verts": [], "collapse": []}]})",
          true,
          { 148, 156, 160, 168 } },
    };
    int n = 0;
    for (const Source &src : sources) {
        SCOPED_TRACE(src.what);
        std::string file =
            WriteModel(src.json, std::string("models/empty") + std::to_string(n) + "." + src.ext);
        ASSERT_FALSE(file.empty());
        // The undamaged file has to load first. Without this, the refusals below could come from
        // the empty tables instead of the damaged offset.
        EXPECT_FALSE(Refused(file, src.ext, n++)) << "as written it loads";
        size_t base = 0;
        // The first surface's position is read from header byte 100 in md3 files and 104 in both
        // other formats.
        if (src.inSurface)
            base = WordAt(file, !strcmp(src.ext, "md3") ? 100 : 104);
        int32_t size = (int32_t)file.size();
        // Since the tables are empty, their length gives no reason for refusal, and the offset
        // must fail by itself. The value 2 is inside the file but misaligned, size + 4 is just
        // past the end, and the last value is the smallest 32-bit integer.
        const int32_t badOffsets[] = {
            -4, -0x7ffffff0, 2, size + 4, 0x10000, 0x7ffffff0, (int32_t)0x80000000
        };
        for (int word : src.offsets)
            for (int32_t v : badOffsets) {
                std::string copy = file;
                SetWordAt(copy, base + word, v);
                EXPECT_TRUE(Refused(copy, src.ext, n++)) << "word " << base << "+" << word << " = " << v;
            }
    }
}

// Random damage: every load either refuses or leaves a model whose tables
// the drawing code can walk (the sanitizer build catches any stray read).
TEST_F(ModelFiles, SeededSweepOfCorruptedCopies)
{
    std::string sources[] = { WriteModel(Desc(kTwoFrameMesh, "md3"), "models/src.md3"),
                              WriteModel(Desc(kTwoFrameMesh, "mdc"), "models/src.mdc"),
                              WriteModel(Desc(kSkeletal, "4"), "models/src.mds") };
    const char *exts[] = { "md3", "mdc", "mds" };
    // A fixed seed makes the generator repeat its sequence, so a failing copy can be produced
    // again. Adding or removing a draw changes the damage in all copies after it.
    std::mt19937 rng(20261219);
    int refused = 0, loaded = 0;
    for (int i = 0; i < 600; i++) {
        // The three formats take turns, which gives each of them 200 of the 600 copies.
        int k = i % 3;
        std::string copy = sources[k];
        // A structural word of the first 200 bytes or anywhere, set to a
        // random or an edge value.
        int words = (int)copy.size() / 4;
        int edits = 1 + rng() % 3;
        for (int e = 0; e < edits; e++) {
            // Half of the edits on average go to the first 50 words, where the headers are, and
            // the others to the whole file. The draw picks a word number, and the factor 4 turns
            // it into an aligned byte position.
            size_t at = (rng() % 2 ? rng() % std::min(words, 50) : rng() % words) * 4;
            // Besides extremes of the type, the values stand on both sides of known limits: 127
            // and 128 for bones, 1000 and 1001 for vertexes. The copy's own size tests an offset
            // at the very end. The list is rebuilt for each edit, so its last entry uses up a draw
            // even when it is not chosen.
            int32_t edge[] = { -1,
                               0,
                               1,
                               127,
                               128,
                               1000,
                               1001,
                               0x7fffffff,
                               (int32_t)0x80000000,
                               (int32_t)copy.size(),
                               (int32_t)rng() };
            // The 11 must match the number of entries in edge. A larger number would read past the
            // array, a smaller one would leave out the random value.
            SetWordAt(copy, at, edge[rng() % 11]);
        }
        char path[64];
        snprintf(path, sizeof(path), "models/sweep%d.%s", i, exts[k]);
        WriteWhole(FakePath(path), copy);
        modelHandle_t h = 0;
        bool dropped = RaisesError([&] { h = RE_RegisterModel(path); });
        if (dropped || !h) {
            refused++;
            continue;
        }
        loaded++;
        // Walk what was accepted as the drawing code would.
        refEntity_t ent = EntityOf(h);
        tagOrientation_t tag;
        // Damage may have lowered the frame count, so frame 1 may not exist in this model. The tag
        // calls must cope with that. Their results are ignored, since the reads they make are what
        // is being tested.
        ent.frame = 1;
        RE_InterpolateTag(&tag, &ent, "tag_a", 0);
        RE_InterpolateTag(&tag, &ent, "tag_head", 0);
        const renderModel_t *mod = R_ModelForHandle(h);
        if (mod->mdc)
            DecodeCompressed(mod->mdc);
        if (mod->md3)
            MeshPositions(mod->md3);
    }
    // Keeps the sweep meaningful from both ends: too few refusals would mean the damage seldom
    // reaches the structure, and no loads would mean the walk above was not exercised.
    EXPECT_GT(refused, 100);
    // Damage to a coordinate or a name changes nothing structural.
    EXPECT_GT(loaded, 0);
}

} // namespace

namespace {

// Whole-file reads a test counts: those still out after a drop error are
// what the renderer's shutdown (its forgetting of the world) must give back.
int filesOut;
// The import functions in place before the counting ones were installed. The wrappers forward to
// them.
int (*countedRead)(const char *, void **);
void (*countedFree)(void *);
int CountedReadFile(const char *path, void **buffer)
{
    int length = countedRead(path, buffer);
    // A call without a buffer, or one that leaves it null, hands out nothing to be freed and is
    // not counted.
    if (buffer && *buffer)
        filesOut++;
    return length;
}
void CountedFreeFile(void *buffer)
{
    // Goes below zero if a file is freed twice or one from before the count began is returned, so
    // the tests for 0 catch more than leaks.
    filesOut--;
    countedFree(buffer);
}

// A fresh renderer over a fresh folder, what earlier tests' drop errors
// left held given back first, its whole-file reads counted from here.
void FreshRendererCountingFiles()
{
    ModelStop();
    ModelStart();
    // Done before the counting functions go in, so that releasing leftovers does not touch the
    // count.
    R_ForgetWorld();
    // What is saved here must not already be CountedReadFile, or the wrapper would call itself
    // without end. The saving therefore comes after ModelStart, and the other test puts the
    // imports back after each round.
    countedRead = fakeImports.FS_ReadFile;
    countedFree = fakeImports.FS_FreeFile;
    fakeImports.FS_ReadFile = CountedReadFile;
    fakeImports.FS_FreeFile = CountedFreeFile;
    filesOut = 0;
}

// A drop error raised while a model or skin file is being parsed (by the
// loader's limits, or by a shader's image it registers) leaves that file,
// and the mesh copy being converted, to the shutdown the error's recovery
// runs: afterwards no file and no temporary block is out, and the copy went
// before the file it came from.
TEST_F(ModelFiles, AFileADropErrorLeavesIsReleasedByTheShutdown)
{
    // The image case runs twice, without and with compression, because with it a temporary copy of
    // the mesh is held as well when the error strikes. The skin case reaches the same damaged
    // picture by another loader.
    struct {
        const char *name, *compress, *message;
    } cases[] = {
        { "models/limit.md3", "0",
          "R_LoadMD3: models/limit.md3 has more than 1000 verts on a surface (1001)" },
        { "models/image.md3", "0", "LoadTGA: models/bad.tga is truncated\n" },
        { "models/image.md3", "1", "LoadTGA: models/bad.tga is truncated\n" },
        { "models/bad.skin", "0", "LoadTGA: models/bad.tga is truncated\n" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " compress " + c.compress);
        FreshRendererCountingFiles();
        // Nine bytes of text are shorter than the 18-byte header of a TGA file, so the loader
        // finds it truncated. It is written anew in each round, since the renderer starts over a
        // fresh folder.
        WriteWhole(FakePath("models/bad.tga"), "truncated");
        WriteModel(StripMesh("md3", 1001, 10), "models/limit.md3");
        WriteModel(R"({"format": "md3", "frames": [{}], "surfaces": [{"name": "s", "shaders": ["models/bad"],
                       "strip": {"verts": 4, "triangles": 2}}]})",
                   "models/image.md3");
        WriteWhole(FakePath("models/bad.skin"), "body,models/bad\n");
        SetSetting("r_compressModels", c.compress);
        bool skin = strstr(c.name, ".skin") != nullptr;
        EXPECT_TRUE(RaisesError([&] {
            if (skin)
                RE_RegisterSkin(c.name);
            else
                RE_RegisterModel(c.name);
        }));
        EXPECT_STREQ(fake.errorText, c.message);
        // Plays the part of the shutdown. The counts are checked after it and not before, because
        // right after the error the file may still be held.
        R_ForgetWorld();
        EXPECT_EQ(filesOut, 0);
        // The stand-in ends the test at a block freed out of order.
        EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    }
    SetSetting("r_compressModels", "0");
}

// The lists of images, models and shaders read at a renderer's start are
// parsed in their file buffers: an entry whose load raises a drop error (a
// colour-mapped picture a shader's image names) leaves the list to the
// shutdown the error's recovery runs. The image and model lists, read
// inside every error's recovery, only warn of a full image table (as of a
// model's damaged picture) and release their buffers themselves.
TEST_F(ModelFiles, AListADropErrorLeavesIsReleasedByTheShutdown)
{
    std::string mapped = TGAFile(2, 2, SolidPixels(2, 2, 10, 20, 30, 255));
    // Byte 1 of a TGA header says whether there is a colour map, byte 2 gives the picture type,
    // and type 1 means colour-mapped. The file stays complete, so the loader objects to the type
    // and not to the length.
    mapped[1] = 1;
    mapped[2] = 1;
    const char *colourMapped = "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n";
    struct {
        const char *list, *text, *setting;
        // A plain function pointer, so the two preload functions fit directly, and the lambda fits
        // because it captures nothing.
        void (*load)(void);
        bool fullTable;
        const char *message; // the drop error, or the warning when it is warned of
        bool warned;
    } cases[] = {
        { "image.cache", "gfx/fine.tga 1 1 10497\ngfx/after.tga\n", nullptr, R_PreloadImageCache, true,
          "WARNING: image.cache: the image table is full, gfx/fine.tga and the names after it left out\n",
          true },
        { "model.cache", "models/fine.md3\n", "r_cacheModels", [] { R_InitModelTable(); }, true,
          "WARNING: gfx/fine.tga not loaded: R_CreateImage: MAX_DRAWIMAGES hit\n", true },
        { "shader.cache", "gfx/fine\nmodels/bad\n", "r_cacheShaders", R_PreloadShaderCacheList, false,
          colourMapped, false },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.list);
        FreshRendererCountingFiles();
        WriteWhole(FakePath("gfx/fine.tga"), TGAFile(2, 2, SolidPixels(2, 2, 1, 2, 3, 255)));
        WriteWhole(FakePath("models/bad.tga"), mapped);
        WriteModel(R"({"format": "md3", "frames": [{}], "surfaces": [{"name": "s", "shaders": ["gfx/fine"],
                       "strip": {"verts": 4, "triangles": 2}}]})",
                   "models/fine.md3");
        WriteWhole(FakePath(c.list), c.text);
        // The image list has no setting in this table, so its entry is null and nothing is
        // switched on for it.
        if (c.setting)
            SetSetting(c.setting, "1");
        // Comes after the files are written and before the list is read, so that gfx/fine.tga
        // exists on disk and its load fails for lack of a free slot.
        if (c.fullTable)
            FillImageTable();
        if (c.warned) {
            // A warned case must return normally. Its text is searched for in the printed output,
            // while the other branch compares the error text as a whole.
            EXPECT_FALSE(RaisesError(c.load)) << fake.errorText;
            EXPECT_NE(strstr(fake.printed, c.message), nullptr) << fake.printed;
        } else {
            EXPECT_TRUE(RaisesError(c.load));
            EXPECT_STREQ(fake.errorText, c.message);
        }
        R_ForgetWorld();
        EXPECT_EQ(filesOut, 0);
        // A block freed out of order ends the program in the stand-in.
        EXPECT_EQ(fakeTemp.BlocksOut(), 0);
        EXPECT_EQ(fakeTemp.FilesOut(), 0);
        // The list is taken away so that a later renderer start does not find it and load it
        // again.
        remove(FakePath(c.list).c_str());
        // The original imports go back in each round, after the last count is checked, so the
        // counting functions do not outlive the test.
        fakeImports.FS_ReadFile = countedRead;
        fakeImports.FS_FreeFile = countedFree;
    }
    // Their defaults.
    SetSetting("r_cacheModels", "1");
    SetSetting("r_cacheShaders", "0");
}

} // namespace
