// Shrinking a world before it is written: only ladder faces stay, with
// their edges and vertexes; area queries answer as before.
#include <random>

#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_optimize.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"

using namespace navfix;

namespace {

class Optimize : public Nav {
  protected:
    void Load(const std::string &json, const char *name)
    {
        ASSERT_TRUE(Build(json, std::string(name) + "_b0.aas"));
        SetUpLibrary();
        ASSERT_EQ(be->BotLoadMap(name), BOTLIB_OK);
        AAS_SetCurrentWorld(0);
        blhost::TakePrinted();
    }
};

} // namespace

TEST_F(Optimize, AWorldWithoutLaddersKeepsNoGeometry)
{
    Load(BoxesJson({ Box{ { 0, 0, 24 }, { 100, 100, 200 } }, Box{ { 100, 0, 24 }, { 200, 100, 200 } } }),
         "bare");
    aasWorld_t *w = aasworld;
    int areas = w->numAreas;
    AAS_OptimizeNavigationData();
    EXPECT_EQ(blhost::TakePrinted(), "1:AAS data optimized.\n");
    EXPECT_EQ(w->numVertexes, 0);
    EXPECT_EQ(w->numEdges, 1);
    EXPECT_EQ(w->numFaces, 1);
    EXPECT_EQ(w->edgeIndexSize, 0);
    EXPECT_EQ(w->faceIndexSize, 0);
    ASSERT_EQ(w->numAreas, areas);
    for (int a = 1; a < areas; a++) {
        EXPECT_EQ(w->areas[a].numFaces, 0);
        EXPECT_EQ(w->areas[a].areaNum, a);
    }
}

TEST_F(Optimize, LadderFacesAreCopiedOnceWithTheirSides)
{
    // A ladder on the far wall of the second area, and (by hand) on the
    // face the two areas share.
    Load(R"({"navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [100, 100, 200]},
        {"mins": [100, 0, 24], "maxs": [200, 100, 200], "ladder": ["+x"]}]}})",
         "ladder");
    aasWorld_t *w = aasworld;
    int shared = 0, ladders = 0;
    for (int f = 1; f < w->numFaces; f++) {
        if (w->faces[f].frontArea && w->faces[f].backArea) {
            shared = f;
            w->faces[f].faceFlags |= FACE_LADDER;
        }
        ladders += (w->faces[f].faceFlags & FACE_LADDER) ? 1 : 0;
    }
    ASSERT_NE(shared, 0);
    ASSERT_EQ(ladders, 2);
    vector3_t before[64];
    int corners = w->faces[shared].numEdges;
    for (int i = 0; i < corners; i++) {
        int e = w->edgeIndex[w->faces[shared].firstEdge + i];
        VectorCopy(w->vertexes[w->edges[abs(e)].v[e < 0]], before[i]);
    }
    // A walk over the shared face, an elevator whose numbers are not faces.
    w->reachabilitySize = 3;
    w->reachability = (aasReachability_t *)BotMem_AllocCleared(3 * sizeof(aasReachability_t));
    w->reachability[1].travelType = TRAVEL_WALK;
    w->reachability[1].faceNum = -shared;
    w->reachability[1].edgeNum = w->edgeIndex[w->faces[shared].firstEdge];
    w->reachability[2].travelType = TRAVEL_ELEVATOR;
    w->reachability[2].faceNum = 7;
    w->reachability[2].edgeNum = 64;
    int nonLadder = abs(w->faceIndex[w->areas[1].firstFace]) == shared
                        ? abs(w->faceIndex[w->areas[1].firstFace + 1])
                        : abs(w->faceIndex[w->areas[1].firstFace]);
    w->reachability[0].travelType = TRAVEL_WALK;
    w->reachability[0].faceNum = nonLadder;

    AAS_OptimizeNavigationData();
    EXPECT_EQ(w->numFaces, 3); // the dummy and the two ladders
    ASSERT_EQ(w->areas[1].numFaces, 1);
    ASSERT_EQ(w->areas[2].numFaces, 2);
    int in1 = w->faceIndex[w->areas[1].firstFace];
    int in2 = -in1;
    EXPECT_NE(in1, 0);
    bool found = false;
    for (int i = 0; i < 2; i++)
        found |= w->faceIndex[w->areas[2].firstFace + i] == in2;
    EXPECT_TRUE(found) << "the shared ladder face, from its other side";
    // Its outline is the same, and every vertex is copied once.
    const aasFace_t *f = &w->faces[abs(in1)];
    ASSERT_EQ(f->numEdges, corners);
    for (int i = 0; i < corners; i++) {
        int e = w->edgeIndex[f->firstEdge + i];
        EXPECT_TRUE(VectorCompare(w->vertexes[w->edges[abs(e)].v[e < 0]], before[i])) << i;
    }
    for (int a = 0; a < w->numVertexes; a++) {
        for (int b = a + 1; b < w->numVertexes; b++)
            EXPECT_FALSE(VectorCompare(w->vertexes[a], w->vertexes[b])) << a << " " << b;
    }
    EXPECT_EQ(w->reachability[1].faceNum, -abs(in1));
    EXPECT_NE(w->reachability[1].edgeNum, 0);
    EXPECT_EQ(w->reachability[2].faceNum, 7);
    EXPECT_EQ(w->reachability[2].edgeNum, 64);
    EXPECT_EQ(w->reachability[0].faceNum, 0);
    // The shrunk world is still a world the reader accepts.
    EXPECT_EQ(AAS_CheckNavigationData("optimized"), 0);
}

// A stored type with bits above a travel type's is none of the movers'
// types: the loader checked its face and edge as geometry, and the shrunk
// world renumbers them as such.
TEST_F(Optimize, ATypeWithHighBitsKeepsItsGeometryRenumbered)
{
    Load(R"({"navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [100, 100, 200]},
        {"mins": [100, 0, 24], "maxs": [200, 100, 200]}]}})",
         "flagged");
    aasWorld_t *w = aasworld;
    // The last face, a wall of one area, is the only ladder: it becomes
    // face 1 of the shrunk world.
    int ladder = w->numFaces - 1;
    ASSERT_GT(ladder, 1);
    w->faces[ladder].faceFlags |= FACE_LADDER;
    int edge = w->edgeIndex[w->faces[ladder].firstEdge];
    w->reachabilitySize = 2;
    w->reachability = (aasReachability_t *)BotMem_AllocCleared(2 * sizeof(aasReachability_t));
    for (int i = 0; i < 2; i++) {
        w->reachability[i].travelType = (i ? TRAVEL_ELEVATOR : TRAVEL_JUMPPAD) | 0x1000000;
        w->reachability[i].faceNum = i ? ladder : -ladder;
        w->reachability[i].edgeNum = i ? edge : -edge;
    }
    ASSERT_EQ(AAS_CheckNavigationData("flagged"), 0);

    AAS_OptimizeNavigationData();
    ASSERT_EQ(w->numFaces, 2); // the dummy and the ladder
    EXPECT_EQ(w->reachability[0].faceNum, -1);
    EXPECT_EQ(w->reachability[1].faceNum, 1);
    // The edge is the ladder's first, under its new number.
    int now = w->edgeIndex[w->faces[1].firstEdge];
    EXPECT_EQ(w->reachability[0].edgeNum, -now);
    EXPECT_EQ(w->reachability[1].edgeNum, now);
    EXPECT_EQ(AAS_CheckNavigationData("optimized"), 0);
}

TEST_F(Optimize, AreaQueriesAnswerAsBefore)
{
    std::vector<Box> boxes;
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 6; j++) {
            if ((i * 7 + j * 3) % 5 == 0)
                continue;
            boxes.push_back(
                Box{ { i * 50.0f, j * 40.0f, 0 }, { i * 50.0f + 50, j * 40.0f + 40, 64.0f + 16 * (i % 3) } });
        }
    }
    Load(BoxesJson(boxes), "city");
    std::mt19937 rng(12);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    struct Query {
        vector3_t a, b;
        int area;
        std::vector<int> crossed;
        aasTrace_t trace;
    };
    std::vector<Query> queries(2000);
    for (Query &q : queries) {
        VectorSet(q.a, uniform(-10, 410), uniform(-10, 250), uniform(-5, 100));
        VectorSet(q.b, uniform(-10, 410), uniform(-10, 250), uniform(-5, 100));
        q.area = AAS_PointAreaNum(q.a);
        int areas[128];
        int n = AAS_TraceAreas(q.a, q.b, areas, nullptr, 128);
        q.crossed.assign(areas, areas + n);
        q.trace = AAS_TraceBoundingBox(q.a, q.b, PRESENCE_NORMAL, -1);
    }
    be->BotLibVariableSet("nooptimize", "0");
    AAS_OptimizeNavigationData();
    for (const Query &q : queries) {
        ASSERT_EQ(AAS_PointAreaNum(q.a), q.area);
        int areas[128];
        int n = AAS_TraceAreas(q.a, q.b, areas, nullptr, 128);
        ASSERT_EQ(std::vector<int>(areas, areas + n), q.crossed);
        aasTrace_t t = AAS_TraceBoundingBox(q.a, q.b, PRESENCE_NORMAL, -1);
        ASSERT_EQ(memcmp(&t, &q.trace, sizeof(t)), 0);
    }
}

TEST_F(Optimize, AnOptimisedWorldIsWrittenAndLoadsAgain)
{
    // A ladder face keeps some geometry; the rest goes.
    ASSERT_TRUE(Build(R"({"navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [100, 100, 200], "ladder": ["+x"]},
        {"mins": [200, 0, 24], "maxs": [300, 100, 200]},
        {"mins": [100, 0, 24], "maxs": [200, 100, 200]}]}})",
                      "slim_b0.aas"));
    SetUpLibrary({ { "nooptimize", "0" } });
    ASSERT_EQ(be->BotLoadMap("slim"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    std::string out = blhost::TakePrinted();
    ASSERT_NE(out.find("1:AAS data optimized.\n"), std::string::npos) << out;
    ASSERT_NE(out.find("1:maps/slim_b0.aas written succesfully\n"), std::string::npos) << out;
    // Routing marks the areas it cached after the file was written.
    for (int i = 0; i < aasworld->numAreaSettings; i++)
        aasworld->areaSettings[i].areaFlags &= ~AREA_ALLCACHES;
    std::vector<std::string> optimised = Lumps(aasworld);
    vector3_t p = { 150, 50, 40 };
    int area = AAS_PointAreaNum(p);
    EXPECT_GT(area, 0);

    ASSERT_EQ(be->BotLoadMap("slim"), BOTLIB_OK) << blhost::TakePrinted();
    AAS_SetCurrentWorld(0);
    EXPECT_TRUE(aasworld->loaded);
    EXPECT_EQ(Lumps(aasworld), optimised);
    EXPECT_EQ(AAS_PointAreaNum(p), area);

    // Without ladders nothing but the dummies stays, and that loads too.
    be->BotLibShutdown();
    be = nullptr;
    blhost::ReleaseMemory();
    ASSERT_TRUE(
        Build(BoxesJson({ Box{ { 0, 0, 24 }, { 100, 100, 200 } }, Box{ { 100, 0, 24 }, { 200, 100, 200 } } }),
              "bare_b0.aas"));
    SetUpLibrary({ { "nooptimize", "0" } });
    ASSERT_EQ(be->BotLoadMap("bare"), BOTLIB_OK);
    RunFrames();
    blhost::TakePrinted();
    ASSERT_EQ(be->BotLoadMap("bare"), BOTLIB_OK) << blhost::TakePrinted();
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(aasworld->numVertexes, 0);
    EXPECT_EQ(aasworld->numEdges, 1);
    EXPECT_EQ(aasworld->numFaces, 1);
}
