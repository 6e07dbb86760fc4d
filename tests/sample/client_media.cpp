// The client's own media damaged in the home's game folder, loose or in a
// pk3 there (where downloads go), read by the real sample client: each
// picture is warned of and the default image stands in, and the client
// reaches its menu and quits cleanly at every start, in safe mode too; and
// a damaged model the model cache list names.
#include <stdlib.h>
#include <tuple>

#include "fixtures/whole_file.h"
#include "sample/sample_run.h"

namespace {

struct DamagedMedia {
    const char *what;    // the case's name
    const char *path;    // in the game folder
    const char *damage;  // what bad_media.py writes
    const char *message; // the loader's reason
};

const DamagedMedia kMedia[] = {
    { "White", "white.tga", "colourmapped",
      "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n" },
    { "CharacterSheet", "gfx/2d/hudchars.tga", "truncated", "LoadTGA: gfx/2d/hudchars.tga is truncated\n" },
    { "ConsoleBackground", "console-16bit.tga", "colourmapped",
      "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n" },
};

class ClientMedia : public ::testing::TestWithParam<std::tuple<int, std::string>> {};

TEST_P(ClientMedia, ADamagedPictureTakesTheDefaultAndTheClientReachesItsMenu)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    const DamagedMedia &media = kMedia[std::get<0>(GetParam())];
    Home home;
    std::string write = std::string("python3 '") + KEST_SOURCE_DIR + "/tests/sample/bad_media.py' '" +
                        home.path + "/main' " + media.path + " " + media.damage + " " +
                        std::get<1>(GetParam());
    ASSERT_EQ(system(write.c_str()), 0) << write;

    for (const char *safemode : { "0", "1" }) {
        SCOPED_TRACE(std::string("com_safemode ") + safemode);
        ChildProcess kest(SampleClient(home, { "+set", "net_noudp", "1", "+set", "com_safemode", safemode }));
        ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();
        // Its frames run with the menu up: a console line is answered.
        kest.Write("echo menu up\n");
        ASSERT_TRUE(kest.WaitForOutput("\nmenu up", 30000)) << kest.Out();
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(30000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("WARNING: ") + media.path + " not loaded: " + media.message),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, std::string>> &info)
{
    return std::string(kMedia[std::get<0>(info.param)].what) +
           (std::get<1>(info.param) == "pk3" ? "InAPk3" : "Loose");
}

INSTANTIATE_TEST_SUITE_P(HomeGameFolder, ClientMedia,
                         ::testing::Combine(::testing::Range(0, 3),
                                            ::testing::Values(std::string("loose"), std::string("pk3"))),
                         CaseName);

} // namespace

namespace {

// A model the home's "model.cache" names, damaged in the home's game
// folder over the sample's crate, which the yard's client game registers.
struct DamagedModel {
    const char *what;
    const char *path;     // in the game folder: the crate's picture or mesh
    int verts, tris;      // a mesh's strip
    const char *warned;   // what the warning names: the picture, or the model
    const char *refusal;  // the loader's message
    const char *compress; // r_compressModels: which mesh kind is read first
};

const DamagedModel kModels[] = {
    { "SkinPicture", "models/sample/crate.tga", 0, 0, "models/sample/crate.tga",
      "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n", "0" },
    { "MeshVertices", "models/sample/crate.md3", 1001, 10, "models/sample/crate.md3",
      "R_LoadMD3: models/sample/crate.md3 has more than 1000 verts on a surface (1001)\n", "1" },
    { "CompressedMeshTriangles", "models/sample/crate.mdc", 10, 2001, "models/sample/crate.md3",
      "R_LoadMDC: models/sample/crate.md3 has more than 2000 triangles on a surface (2001)\n", "0" },
};

// The picture by bad_media.py, a mesh by the model writer, each written
// apart from the engine's readers.
std::string WriteDamage(const Home &home, const DamagedModel &model)
{
    std::string folder = home.path + "/main", path = model.path;
    if (!model.verts)
        return std::string("python3 '") + KEST_SOURCE_DIR + "/tests/sample/bad_media.py' '" + folder + "' " +
               path + " colourmapped loose";
    std::string kind = path.substr(path.size() - 3), desc = home.path + "/mesh.json";
    WriteWholeFile(desc, "{\"format\": \"" + kind +
                             "\", \"frames\": [{\"radius\": 8}], \"surfaces\": [{\"name\": "
                             "\"crate\", \"shaders\": [\"models/sample/crate\"], \"strip\": {\"verts\": " +
                             std::to_string(model.verts) + ", \"triangles\": " + std::to_string(model.tris) +
                             "}}]}");
    return "mkdir -p '" + folder + "/models/sample' && python3 '" + KEST_SOURCE_DIR +
           "/tools/modelwriter.py' '" + desc + "' '" + folder + "/" + path + "'";
}

} // namespace

// The model cache list is preloaded at every start, inside an error's
// recovery too: a damaged model in it is warned of and left out, the
// client reaches its menu and quits cleanly, and the level that uses the
// model still gets its drop error when it loads it.
TEST(ClientModelCache, ADamagedModelIsLeftOutAndItsLevelStillRefusesIt)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    for (const DamagedModel &model : kModels) {
        SCOPED_TRACE(model.what);
        Home home;
        std::string write = WriteDamage(home, model);
        ASSERT_EQ(system(write.c_str()), 0) << write;
        ASSERT_TRUE(WriteWholeFile(home.path + "/main/model.cache", "models/sample/crate.md3\n"));

        ChildProcess kest(
            SampleClient(home, { "+set", "net_noudp", "1", "+set", "r_compressModels", model.compress }));
        ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();
        std::string warning = std::string("WARNING: ") + model.warned + " not loaded: " + model.refusal;
        EXPECT_NE(kest.Out().find(warning), std::string::npos) << kest.Out();
        kest.Write("echo menu up\n");
        ASSERT_TRUE(kest.WaitForOutput("\nmenu up", 30000)) << kest.Out();

        kest.Write("map yard\n");
        ASSERT_TRUE(kest.WaitForOutput(std::string("ERROR: ") + model.refusal, 60000)) << kest.Out();
        size_t from = kest.Out().size();
        kest.Write("echo still here\n");
        ASSERT_TRUE(kest.WaitForOutput("\nstill here", 30000, from)) << kest.Out();
        kest.Write("quit\n");
        ExpectEnded(kest.Finish(30000), 0);
    }
}

// "cropimages" over a folder holding a damaged picture ends in the
// picture's drop error; the recovery gives the command's file list back:
// command after command, the zone holds as many blocks.
TEST(ClientCrop, ADamagedPictureInTheFolderLeavesNothingInTheZone)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    std::string write = std::string("python3 '") + KEST_SOURCE_DIR + "/tests/sample/bad_media.py' '" + home.path +
                        "/main' sprites/fire.tga colourmapped loose";
    ASSERT_EQ(system(write.c_str()), 0) << write;
    ChildProcess kest(SampleClient(home, { "+set", "net_noudp", "1" }));
    ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();
    std::vector<int> blocks;
    for (int round = 0; round < 4; round++) {
        size_t from = kest.Out().size();
        kest.Write("cropimages sprites .tga 16 16 0\n");
        ASSERT_TRUE(kest.WaitForOutput("ERROR: LoadTGA: Only type 2", 30000, from)) << kest.Out();
        blocks.push_back(ZoneBlocks(kest));
    }
    ASSERT_NE(blocks[0], -1) << kest.Out();
    for (int round = 1; round < 4; round++)
        EXPECT_EQ(blocks[round], blocks[0]) << "after failure " << round + 1;
    kest.Write("quit\n");
    ExpectEnded(kest.Finish(30000), 0);
}

// The sample map with its last surface, after the map's patch, of no known
// type: the renderer's load ends in "Bad surfaceType" with the patch's grid
// made, and the recovery frees it: load after load, the zone holds as many
// blocks.
TEST(ClientWorld, ASurfaceAfterThePatchOfNoKnownTypeLeavesNoGridInTheZone)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    std::string cut = std::string("mkdir -p '") + home.path + "/main/maps' && python3 -c \"import struct,sys\n"
                      "d=bytearray(open(sys.argv[1],'rb').read())\n"
                      "o,n=struct.unpack_from('<ii',d,8+8*13)\n"
                      "struct.pack_into('<i',d,o+(n//104-1)*104+8,7)\n"
                      "open(sys.argv[2],'wb').write(d)\" '" +
                      SampleBase() + "/main/maps/yard.bsp' '" + home.path + "/main/maps/cut.bsp'";
    ASSERT_EQ(system(cut.c_str()), 0) << cut;
    ChildProcess kest(SampleClient(home, { "+set", "net_noudp", "1" }));
    ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();
    std::vector<int> blocks;
    for (int round = 0; round < 3; round++) {
        size_t from = kest.Out().size();
        kest.Write("map cut\n");
        ASSERT_TRUE(kest.WaitForOutput("ERROR: Bad surfaceType", 60000, from)) << kest.Out();
        blocks.push_back(ZoneBlocks(kest));
    }
    ASSERT_NE(blocks[0], -1) << kest.Out();
    for (int round = 1; round < 3; round++)
        EXPECT_EQ(blocks[round], blocks[0]) << "after failure " << round + 1;
    kest.Write("quit\n");
    ExpectEnded(kest.Finish(30000), 0);
}
