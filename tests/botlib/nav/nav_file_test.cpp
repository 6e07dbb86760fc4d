// Navigation worlds and their files: loading both worlds of a map, the
// refusals, out-of-order lumps, writing back, and corrupted files.
#include <random>

#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_main.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"

using namespace navfix;

namespace {


// Checks the navigation file loader and writer against files made by a separate builder. The tests
// build files from the two-room scene, load them and compare counts, lumps, return codes or
// printed messages. A direct call to AAS_LoadNavigationFile fills the current world, so
// AAS_SetCurrentWorld has to come before it. The later tests damage the bytes of a good file in
// memory, write them under another name and load the result.
std::map<std::string, int> ReadCounts(const std::string &path)
{
    // {"name": n, ...} as the builder writes it.
    std::map<std::string, int> out;
    std::string s = ReadWholeFile(path);
    size_t pos = 0;
    // Each round starts at a key's opening quote, so the text has to be one flat object of integer
    // values without quotes inside the keys. After the last value the search resumes at the
    // closing brace, finds no further quote and ends the loop.
    while ((pos = s.find('"', pos)) != std::string::npos) {
        size_t end = s.find('"', pos + 1);
        std::string key = s.substr(pos + 1, end - pos - 1);
        size_t colon = s.find(':', end);
        out[key] = atoi(s.c_str() + colon + 1);
        pos = s.find_first_of(",}", colon);
    }
    return out;
}

int Count(const std::string &hay, const std::string &needle)
{
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too.
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        n++;
    return n;
}

} // namespace

TEST_F(Nav, BothWorldsLoadWithTheBuildersCounts)
{
    // One counts file serves both worlds, because both navigation files come from the same scene.
    ASSERT_TRUE(Build(kTwoRooms, "two_b0.aas", "--counts=" + Path("counts.json")));
    ASSERT_TRUE(Build(kTwoRooms, "two_b1.aas"));
    SetUpLibrary();
    EXPECT_EQ(be->BotLoadMap("two"), BOTLIB_OK);
    std::string out = blhost::TakePrinted();
    EXPECT_NE(out.find("1:trying to load maps/two_b0.aas\n1:loaded maps/two_b0.aas\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("1:loaded maps/two_b1.aas\n"), std::string::npos) << out;

    std::map<std::string, int> c = ReadCounts(Path("counts.json"));
    for (int n = 0; n < 2; n++) {
        const aasWorld_t *w = &aasworlds[n];
        EXPECT_EQ(w->loaded, 1);
        EXPECT_STREQ(w->mapName, n ? "two_b1" : "two_b0");
        EXPECT_EQ(w->numBBoxes, c["bboxes"]);
        EXPECT_EQ(w->numVertexes, c["vertexes"]);
        EXPECT_EQ(w->numPlanes, c["planes"]);
        EXPECT_EQ(w->numEdges, c["edges"]);
        EXPECT_EQ(w->edgeIndexSize, c["edgeIndex"]);
        EXPECT_EQ(w->numFaces, c["faces"]);
        EXPECT_EQ(w->faceIndexSize, c["faceIndex"]);
        // Three areas in the scene plus the unused record 0, which is why area numbers start at 1.
        EXPECT_EQ(w->numAreas, 4);
        EXPECT_EQ(w->numAreaSettings, 4);
        EXPECT_EQ(w->numNodes, c["nodes"]);
        // No frame has run yet, so no reachabilities have been computed. These checks have to stay
        // ahead of RunFrames, which changes the world.
        EXPECT_EQ(w->reachabilitySize, 0);
    }
    EXPECT_EQ(Lumps(&aasworlds[0]), Lumps(&aasworlds[1]));

    // Ready after the frame step; the selection stays on a bad number.
    RunFrames();
    be->aas.AAS_SetCurrentWorld(0);
    EXPECT_EQ(be->aas.AAS_WorldReady(), 1);
    blhost::TakePrinted();
    // There are two worlds, 0 and 1, so 2 is the first number out of range.
    be->aas.AAS_SetCurrentWorld(2);
    EXPECT_EQ(blhost::TakePrinted(), "4:AAS_SetCurrentWorld: index out of range\n");
    EXPECT_EQ(aasworld, &aasworlds[0]);
    be->BotStartFrame(7.5f);
    // 7.5 has an exact float value, so comparing for equality holds.
    EXPECT_EQ(aasworlds[0].time, 7.5f);
    EXPECT_EQ(be->aas.AAS_WorldTime(), 7.5f);
}

TEST_F(Nav, MissingOutOfDateAndForeignFilesAreRefused)
{
    SetUpLibrary();
    EXPECT_EQ(be->BotLoadMap("none"), BOTLIB_NAV_CANNOT_OPEN);
    // The text stops before the world digit, so it matches the message for b0 as well as the one
    // for b1.
    EXPECT_EQ(Count(blhost::TakePrinted(), "4:can't open maps/none_b"), 2);

    // One of the two worlds present is enough.
    ASSERT_TRUE(Build(kTwoRooms, "one_b1.aas"));
    EXPECT_EQ(be->BotLoadMap("one"), BOTLIB_OK);
    EXPECT_EQ(aasworlds[0].loaded, 0);
    EXPECT_EQ(aasworlds[1].loaded, 1);

    // A file stamped for another map.
    ASSERT_TRUE(Build(kTwoRooms, "old_b0.aas", "--checksum=-12345"));
    blhost::TakePrinted();
    // The out-of-date file is the only one of this map, so no world loads and the caller gets the
    // same code as for a missing map. The reason shows only in the printed message.
    EXPECT_EQ(be->BotLoadMap("old"), BOTLIB_NAV_CANNOT_OPEN);
    EXPECT_NE(blhost::TakePrinted().find("4:aas file maps/old_b0.aas is out of date\n"), std::string::npos);
    EXPECT_EQ(aasworlds[0].loaded, 0);
    // The signed text of the map checksum is what the file is compared with.
    be->BotLibVariableSet("sv_mapChecksum", "-12345");
    EXPECT_EQ(be->BotLoadMap("old"), BOTLIB_OK);
    EXPECT_EQ(aasworlds[0].loaded, 1);
    EXPECT_EQ(aasworlds[0].checksum, -12345);
    be->BotLibVariableSet("sv_mapChecksum", "");

    std::string good = ReadWholeFile(Path("one_b1.aas"));
    std::string wrongId = good, wrongVersion = good;
    // The ident takes bytes 0 to 3 and the version starts at byte 4. Neither is scrambled, so they
    // can be changed directly.
    wrongId[0] = 'X';
    wrongVersion[4] = 7;
    WriteWholeFile(Path("id_b0.aas"), wrongId);
    WriteWholeFile(Path("ver_b0.aas"), wrongVersion);
    blhost::TakePrinted();
    EXPECT_EQ(be->BotLoadMap("id"), BOTLIB_NAV_CANNOT_OPEN);
    EXPECT_NE(blhost::TakePrinted().find("4:maps/id_b0.aas is not an AAS file\n"), std::string::npos);
    // BotLoadMap folds every refusal seen here into one code. Calling the file loader directly,
    // with a world selected first, shows the particular code for each.
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(AAS_LoadNavigationFile("maps/id_b0.aas"), BOTLIB_NAV_WRONG_ID);
    EXPECT_EQ(AAS_LoadNavigationFile("maps/ver_b0.aas"), BOTLIB_NAV_WRONG_VERSION);
    EXPECT_NE(blhost::TakePrinted().find("4:aas file maps/ver_b0.aas is version 7, not 8\n"),
              std::string::npos);
    // Counts the host's open files after all the refusals above, so a path that returns without
    // closing its file shows up here.
    EXPECT_EQ(blhost::host.openFiles, 0);

    // A map name too long for the path is refused before any file is opened.
    EXPECT_EQ(AAS_LoadWorldFiles(std::string(60, 'm').c_str()), BOTLIB_NAV_CANNOT_OPEN);
}

TEST_F(Nav, LumpsOutOfOrderReadTheSameRecords)
{
    ASSERT_TRUE(Build(kTwoRooms, "seq_b0.aas"));
    ASSERT_TRUE(Build(kTwoRooms, "rev_b0.aas", "--reverse-lumps"));
    SetUpLibrary();
    AAS_SetCurrentWorld(0);
    ASSERT_EQ(AAS_LoadNavigationFile("maps/seq_b0.aas"), BOTLIB_OK);
    EXPECT_EQ(Count(blhost::TakePrinted(), "AAS file not sequentially read"), 0);
    // Lumps copies the bytes, so the result survives the next load into the same world.
    std::vector<std::string> seq = Lumps(aasworld);
    // A freshly built file has 14 lumps, of which reachabilities, portals, portal index and
    // clusters are empty. That leaves 10 to be found out of order.
    ASSERT_EQ(AAS_LoadNavigationFile("maps/rev_b0.aas"), BOTLIB_OK);
    // Every non-empty lump lies elsewhere than where reading had come to.
    EXPECT_EQ(Count(blhost::TakePrinted(), "2:AAS file not sequentially read\n"), 10);
    EXPECT_EQ(Lumps(aasworld), seq);
    EXPECT_EQ(blhost::host.openFiles, 0);
}

TEST_F(Nav, AWrittenWorldReadsBackFieldByField)
{
    ASSERT_TRUE(Build(kTwoRooms, "rt_b0.aas"));
    SetUpLibrary();
    AAS_SetCurrentWorld(0);
    ASSERT_EQ(AAS_LoadNavigationFile("maps/rt_b0.aas"), BOTLIB_OK);
    // Give every lump records, so none is skipped as empty.
    aasWorld_t *w = aasworld;
    w->reachabilitySize = 3;
    // Cleared memory matters here: the fields not set below go into the byte comparison, so they
    // need a defined value.
    w->reachability = (aasReachability_t *)BotMem_HunkAllocCleared(3 * sizeof(aasReachability_t));
    for (int i = 0; i < 3; i++) {
        w->reachability[i].areaNum = i;
        w->reachability[i].travelType = 2 + i;
        // 40000 is above 32767, so the times use the top bit of the unsigned 16-bit field.
        w->reachability[i].travelTime = (uint16_t)(40000 + i);
        w->reachability[i].start[2] = 1.5f * i;
    }
    w->numPortals = 2;
    w->portals = (aasPortal_t *)BotMem_HunkAllocCleared(2 * sizeof(aasPortal_t));
    w->portals[1] = { 2, 1, 1, 1, 2 }; // numbers inside cluster 1 of 3 areas
    w->portalIndexSize = 1;
    w->portalIndex = (int32_t *)BotMem_HunkAllocCleared(4);
    // The made-up records have to agree with each other, because the loader checks references when
    // the file is read back. This entry names portal 1, which is below numPortals of 2.
    w->portalIndex[0] = 1;
    w->numClusters = 2;
    w->clusters = (aasCluster_t *)BotMem_HunkAllocCleared(2 * sizeof(aasCluster_t));
    w->clusters[1] = { 3, 2, 1, 0 };
    w->checksum = 0;
    // Taken before writing, since the reload further down replaces the records of this same world.
    std::vector<std::string> before = Lumps(w);
    blhost::TakePrinted();
    ASSERT_EQ(AAS_WriteNavigationFile("maps/rt2_b0.aas"), 1);
    EXPECT_EQ(blhost::TakePrinted(), "1:writing maps/rt2_b0.aas\n");
    ASSERT_EQ(AAS_LoadNavigationFile("maps/rt2_b0.aas"), BOTLIB_OK);
    EXPECT_EQ(Lumps(aasworld), before);
    EXPECT_EQ(blhost::host.openFiles, 0);
    blhost::TakePrinted();

    // A path that cannot be opened for writing.
    EXPECT_EQ(AAS_WriteNavigationFile("../outside.aas"), 0);
    // The writer announces the file before it tries to open it, so a failure prints both lines.
    EXPECT_EQ(blhost::TakePrinted(), "1:writing ../outside.aas\n3:error opening ../outside.aas\n");
}

TEST_F(Nav, TheHeaderScramblerIsItsOwnInverseAndLeavesTheIdentPlain)
{
    // 116 is the scrambled part of the header: 124 bytes less the 8 of ident and version. The 124
    // are 12 bytes followed by 14 lumps with an offset and a length of 4 bytes each.
    unsigned char bytes[116], copy[116];
    for (int i = 0; i < 116; i++)
        bytes[i] = copy[i] = (unsigned char)(i * 7);
    AAS_DataScramble(bytes, 116);
    EXPECT_NE(memcmp(bytes, copy, 116), 0);
    AAS_DataScramble(bytes, 116);
    EXPECT_EQ(memcmp(bytes, copy, 116), 0);

    ASSERT_TRUE(Build(kTwoRooms, "plain_b0.aas"));
    std::string file = ReadWholeFile(Path("plain_b0.aas"));
    EXPECT_EQ(file.substr(0, 4), "EAAS");
    EXPECT_EQ(file[4], 8);
}

TEST_F(Nav, BrokenReferencesAndLengthsAreRefused)
{
    ASSERT_TRUE(Build(kTwoRooms, "base_b0.aas"));
    std::string good = ReadWholeFile(Path("base_b0.aas"));
    SetUpLibrary();
    AAS_SetCurrentWorld(0);
    ASSERT_EQ(AAS_LoadNavigationFile("maps/base_b0.aas"), BOTLIB_OK);
    // Areas run from 0 to numAreas - 1, so numAreas itself serves below as the smallest number
    // that is out of range.
    int numAreas = aasworld->numAreas;

    // Header fields are scrambled: patch them through the scrambler.
    auto patchHeader = [&](int offset, int value) {
        std::string f = good;
        unsigned char h[116];
        memcpy(h, f.data() + 8, 116);
        AAS_DataScramble(h, 116);
        // Offsets are given from the start of the file, while h begins at file byte 8. The length
        // of lump n is at 12 + 8 * n + 4 in the file and so at 8 + 8 * n in h.
        memcpy(h + offset - 8, &value, 4);
        AAS_DataScramble(h, 116);
        memcpy(&f[8], h, 116);
        return f;
    };
    auto lumpOffset = [&](int lump) {
        unsigned char h[116];
        memcpy(h, good.data() + 8, 116);
        AAS_DataScramble(h, 116);
        int v;
        // The 4 skips the checksum, which is the first field of the scrambled part. The lump's
        // offset comes before its length.
        memcpy(&v, h + 4 + lump * 8, 4);
        return v;
    };
    auto patchRecord = [&](int lump, int byteInLump, int value) {
        std::string f = good;
        // Lump data is not scrambled, so it is patched in place. The write covers 4 bytes, which
        // suits the 32-bit fields used below.
        memcpy(&f[lumpOffset(lump) + byteInLump], &value, 4);
        return f;
    };
    // Most record offsets read as record size plus field offset, which passes over record 0. For
    // example, 24 + 20 is the back area of face 1, as a face takes 24 bytes. A count of 257 breaks
    // the limit of 256 for one area, while 3 is within it but points past a reachability lump that
    // is empty. 0x80000000 is the one negative index whose sign cannot be dropped in 32 bits.
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        { "lump past the end", patchHeader(12 + 8 * AASLUMP_NODES + 4, 1 << 20) },
        { "negative offset", patchHeader(12 + 8 * AASLUMP_FACES, -8) },
        { "truncated", good.substr(0, good.size() - 5) },
        { "short header", good.substr(0, 60) },
        { "edge vertex", patchRecord(AASLUMP_EDGES, 8 + 4, 100000) },
        { "edge index", patchRecord(AASLUMP_EDGEINDEX, 0, (int)0x80000000) },
        { "face plane", patchRecord(AASLUMP_FACES, 24, 9999) },
        { "face back area", patchRecord(AASLUMP_FACES, 24 + 20, numAreas) },
        { "face edges", patchRecord(AASLUMP_FACES, 24 + 8, 1000) },
        { "area faces", patchRecord(AASLUMP_AREAS, 48 + 8, -1) },
        { "node child", patchRecord(AASLUMP_NODES, 12 + 4, -numAreas) },
        { "node plane", patchRecord(AASLUMP_NODES, 12, -2) },
        { "node loop", patchRecord(AASLUMP_NODES, 12 + 4, 1) },
        { "node entered twice", patchRecord(AASLUMP_NODES, 24 + 4, 2) },
        { "reachability count", patchRecord(AASLUMP_AREASETTINGS, 32 + 20, 257) },
        { "reachability range", patchRecord(AASLUMP_AREASETTINGS, 32 + 20, 3) },
        { "cluster", patchRecord(AASLUMP_AREASETTINGS, 32 + 12, 5) },
        { "edge index naming the dummy edge", patchRecord(AASLUMP_EDGEINDEX, 4, 0) },
        { "face index naming the dummy face", patchRecord(AASLUMP_FACEINDEX, 4, 0) },
    };
    for (const Case &c : cases) {
        WriteWholeFile(Path("bad_b0.aas"), c.file);
        blhost::TakePrinted();
        int code = AAS_LoadNavigationFile("maps/bad_b0.aas");
        EXPECT_EQ(code, BOTLIB_NAV_LUMP_FAILED) << c.what;
        // A good world was loaded before the first case, so this also shows that a refusal does
        // not leave the earlier world marked as loaded.
        EXPECT_EQ(aasworld->loaded, 0) << c.what;
        EXPECT_NE(blhost::TakePrinted().find("4:"), std::string::npos) << c.what;
        EXPECT_EQ(blhost::host.openFiles, 0) << c.what;
    }
    // The message names the limit of reachabilities per area.
    WriteWholeFile(Path("bad_b0.aas"), cases[14].file);
    // Index 14 is the "reachability count" case. A case inserted above it shifts the index.
    AAS_LoadNavigationFile("maps/bad_b0.aas");
    EXPECT_NE(blhost::TakePrinted().find("has 257 reachabilities, more than 256"), std::string::npos);
}

TEST_F(Nav, CorruptedFilesEndInARefusalOrAWorldThatAnswersSafely)
{
    ASSERT_TRUE(Build(kTwoRooms, "src_b0.aas"));
    std::string good = ReadWholeFile(Path("src_b0.aas"));
    SetUpLibrary();
    AAS_SetCurrentWorld(0);
    // A fixed seed makes the generator give the same numbers on every run, so a failing round can
    // be repeated.
    std::mt19937 rng(18);
    int refused = 0, loaded = 0;
    for (int round = 0; round < 1500; round++) {
        std::string f = good;
        int kind = round % 3;
        if (kind == 0) {
            // The remainder is at most one less than the full size, so at least one byte goes
            // missing. A length of 0 is possible too.
            f.resize(rng() % good.size());
        } else {
            int flips = 1 + rng() % 4;
            for (int i = 0; i < flips; i++) {
                // Mostly the header and the integer lumps.
                size_t at = kind == 1 ? rng() % 124 : rng() % f.size();
                // Flips one bit. Two flips may hit the same bit and cancel out, which leaves the
                // file as it was.
                f[at] ^= (char)(1 << (rng() % 8));
            }
        }
        WriteWholeFile(Path("c_b0.aas"), f);
        int code = AAS_LoadNavigationFile("maps/c_b0.aas");
        ASSERT_EQ(blhost::host.openFiles, 0);
        // A file cut short always loses lump bytes.
        if (kind == 0) {
            EXPECT_NE(code, 0) << "truncated to " << f.size();
        }
        // Damage to the first 8 bytes gives the ident or version code, and other refusals give the
        // lump code.
        if (code) {
            EXPECT_TRUE(code == BOTLIB_NAV_WRONG_ID || code == BOTLIB_NAV_WRONG_VERSION ||
                        code == BOTLIB_NAV_LUMP_FAILED)
                << code;
            EXPECT_EQ(aasworld->loaded, 0);
            refused++;
            continue;
        }
        loaded++;
        // Whatever loads answers every query inside its own records.
        AAS_InitLinkHeap();
        AAS_InitAreaEntityLinks();
        for (int i = 0; i < 20; i++) {
            // The points range over x -50 to 649, y -50 to 349 and z 0 to 149, so they fall inside
            // the rooms as well as outside them. Braced initialisers are evaluated left to right,
            // which keeps the order of the random draws fixed.
            vector3_t a = { (float)(rng() % 700) - 50, (float)(rng() % 400) - 50, (float)(rng() % 150) };
            vector3_t b = { (float)(rng() % 700) - 50, (float)(rng() % 400) - 50, (float)(rng() % 150) };
            // The size has to match the limit of 16 passed to the queries below. Their results are
            // not looked at: the point is that they return at all on a damaged world.
            int areas[16];
            AAS_PointAreaNum(a);
            AAS_TraceAreas(a, b, areas, nullptr, 16);
            AAS_TraceBoundingBox(a, b, PRESENCE_NORMAL, -1);
            AAS_AreasInBox(a, a, areas, 16);
        }
        blhost::TakePrinted();
    }
    // Truncation alone accounts for 500 of the 1500 rounds, so more than 500 means that some bit
    // flips were refused as well. The next check makes sure the queries ran at least once.
    EXPECT_GT(refused, 500);
    EXPECT_GT(loaded, 0);
}
