// Reachabilities computed by the library on builder scenes: the travel
// types and times between pairs of areas, the driver's progress over
// frames, the link heap and the measures the links are made from.
#include <math.h>

#include "botlib/aas_move.h"
#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/bl_local.h"

using namespace navfix;

namespace {

struct Link {
    int from, to, type, time;
    bool operator==(const Link &o) const
    {
        return from == o.from && to == o.to && type == o.type && time == o.time;
    }
};

std::ostream &operator<<(std::ostream &os, const Link &l)
{
    return os << l.from << "->" << l.to << " type " << l.type << " time " << l.time;
}

std::vector<Link> Links(const aasWorld_t *w)
{
    std::vector<Link> out;
    for (int a = 1; a < w->numAreas; a++) {
        const aasAreaSettings_t *s = &w->areaSettings[a];
        for (int i = 0; i < s->numReachableAreas; i++) {
            const aasReachability_t *r = &w->reachability[s->firstReachableArea + i];
            out.push_back({ a, r->areaNum, r->travelType, r->travelTime });
        }
    }
    return out;
}

Box Room(float x0, float x1, float floor, float top = 200)
{
    return Box{ { x0, 0, floor }, { x1, 100, top } };
}

class Reach : public Nav {
  protected:
    // Loads the scene as world 0 and runs the computation to the end.
    std::vector<Link> Compute(const std::vector<Box> &boxes, const char *name = "scene")
    {
        EXPECT_TRUE(Build(BoxesJson(boxes), std::string(name) + "_b0.aas"));
        if (!be)
            SetUpLibrary();
        EXPECT_EQ(be->BotLoadMap(name), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        return Links(aasworld);
    }
};

} // namespace

TEST_F(Reach, AdjacentFloorsGiveTheirTravelTypes)
{
    struct Case {
        const char *what;
        std::vector<Box> boxes;
        std::vector<Link> links;
    } cases[] = {
        { "equal floors",
          { Room(0, 100, 24), Room(100, 200, 24) },
          { { 1, 2, TRAVEL_WALK, 1 }, { 2, 1, TRAVEL_WALK, 1 } } },
        // A step just below the step height, and one at it.
        { "step 17.9",
          { Room(0, 100, 24), Room(100, 200, 41.9f) },
          { { 1, 2, TRAVEL_WALK, 0 }, { 2, 1, TRAVEL_WALK, 1 } } },
        { "barrier 18",
          { Room(0, 100, 24), Room(100, 200, 42) },
          { { 1, 2, TRAVEL_BARRIERJUMP, 900 }, { 2, 1, TRAVEL_WALKOFFLEDGE, 301 } } },
        { "too high 44.8",
          { Room(0, 100, 24), Room(100, 200, 68.8f) },
          { { 2, 1, TRAVEL_WALKOFFLEDGE, 302 } } },
        // Falls: short walks, then ledges with their fall damage.
        { "drop 17",
          { Room(0, 100, 41), Room(100, 200, 24) },
          { { 1, 2, TRAVEL_WALK, 1 }, { 2, 1, TRAVEL_WALK, 0 } } },
        { "drop 200",
          { Room(0, 100, 224, 400), Room(100, 200, 24, 400) },
          { { 1, 2, TRAVEL_WALKOFFLEDGE, 312 + 400 } } },
        { "drop 300",
          { Room(0, 100, 324, 500), Room(100, 200, 24, 500) },
          { { 1, 2, TRAVEL_WALKOFFLEDGE, 318 + 400 + 900 } } },
        // A crouch-only area costs more to enter.
        { "into a crouch area",
          { Room(0, 100, 24), Box{ { 100, 0, 24 }, { 200, 100, 60 }, 0, 4 } },
          { { 1, 2, TRAVEL_WALK, 301 }, { 2, 1, TRAVEL_WALK, 1 } } },
    };
    int n = 0;
    for (const Case &c : cases) {
        std::vector<Link> links = Compute(c.boxes, ("s" + std::to_string(n++)).c_str());
        EXPECT_EQ(links, c.links) << c.what;
    }
}

TEST_F(Reach, LinkPointsLieOnTheSharedEdges)
{
    std::vector<Link> links = Compute({ Room(0, 100, 41), Room(100, 200, 24) });
    ASSERT_EQ(links.size(), 2u);
    const aasReachability_t *r = &aasworld->reachability[aasworld->areaSettings[1].firstReachableArea];
    // The walk down ends 15 units inside the lower area.
    EXPECT_NEAR(r->start[0], 100.1f, 1e-3f);
    EXPECT_NEAR(r->end[0], 115, 1e-3f);
    EXPECT_NEAR(r->start[2], 41, 1e-3f);
    EXPECT_NEAR(r->end[2], 24, 1e-3f);
    EXPECT_EQ(r->faceNum, 0);
    EXPECT_NE(r->edgeNum, 0);
    // The walk on equal floors starts just across the shared edge.
    links = Compute({ Room(0, 100, 24), Room(100, 200, 24) }, "eq");
    r = &aasworld->reachability[aasworld->areaSettings[1].firstReachableArea];
    EXPECT_NEAR(r->start[0], 100.1f, 1e-3f);
    EXPECT_NEAR(r->end[0], 105, 1e-3f);
    EXPECT_NEAR(r->end[2], 24.125f, 1e-3f);
    EXPECT_NEAR(r->start[1], 50, 1e-3f);
}

TEST_F(Reach, TheDriverReportsItsProgressOverFrames)
{
    ASSERT_TRUE(Build(BoxesJson({ Room(0, 100, 24), Room(100, 200, 24) }), "three_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("three"), BOTLIB_OK);
    AAS_SetCurrentWorld(0);
    blhost::TakePrinted();
    ASSERT_EQ(aasworld->numAreas, 3);
    EXPECT_EQ(AAS_ContinueReachability(), 1);
    EXPECT_EQ(blhost::TakePrinted(), "1:calculating reachability...\n1:\r  66.6%");
    EXPECT_EQ(AAS_ContinueReachability(), 1);
    EXPECT_EQ(blhost::TakePrinted(), "1:\r 100.0%1:\nplease wait while storing reachability...\n");
    EXPECT_EQ(AAS_ContinueReachability(), 1);
    std::string out = blhost::TakePrinted();
    EXPECT_NE(out.find("1:     0 reach swim\n1:     2 reach equal floor\n1:     0 reach step\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1:     0 reach jumppad\n1:calculating clusters...\n"), std::string::npos);
    EXPECT_EQ(AAS_ContinueReachability(), 0);
    EXPECT_EQ(aasworld->saveFile, 1);
    EXPECT_EQ(aasworld->reachabilitySize, 3); // the dummy and two links

    // A file holding reachabilities is left alone...
    AAS_StartReachability();
    EXPECT_EQ(AAS_ContinueReachability(), 0);
    EXPECT_EQ(blhost::TakePrinted(), "");
    // ...unless the computation is forced.
    be->BotLibVariableSet("forcereachability", "1");
    aasworld->saveFile = 0;
    AAS_StartReachability();
    EXPECT_EQ(aasworld->saveFile, 1);
    EXPECT_EQ(AAS_ContinueReachability(), 1);
}

TEST_F(Reach, JumpPadAreasGetNoPairLinksAndNewestLinksComeFirst)
{
    Box pad = Room(100, 200, 24);
    pad.contents = AREACONTENTS_JUMPPAD;
    std::vector<Link> links = Compute({ Room(0, 100, 24), pad, Room(200, 300, 24) });
    for (const Link &l : links)
        EXPECT_NE(l.from, 2) << l;
    // Area 1 walks onto the pad; the pad's far neighbour too.
    EXPECT_EQ(links, (std::vector<Link>{ { 1, 2, TRAVEL_WALK, 1 }, { 3, 2, TRAVEL_WALK, 1 } }));

    // Links of one area: the one made last is stored first.
    links =
        Compute({ Room(0, 100, 24), Room(100, 200, 24), Box{ { 0, 100, 24 }, { 100, 200, 200 } } }, "corner");
    std::vector<int> fromOne;
    for (const Link &l : links) {
        if (l.from == 1)
            fromOne.push_back(l.to);
    }
    EXPECT_EQ(fromOne, (std::vector<int>{ 3, 2 }));
}

TEST_F(Reach, AComputedWorldIsWrittenAndReadsBackFieldByField)
{
    // Computed over frames from a file that already holds it all.
    ASSERT_TRUE(
        Build(BoxesJson({ Room(0, 256, 24), Box{ { 256, 30, 24 }, { 288, 70, 200 } }, Room(288, 544, 24) }),
              "saved_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("saved"), BOTLIB_OK);
    RunFrames();
    blhost::TakePrinted();
    be->BotLibVariableSet("forcereachability", "1");
    be->BotLibVariableSet("forceclustering", "1");
    ASSERT_EQ(be->BotLoadMap("saved"), BOTLIB_OK);
    RunFrames();
    std::string out = blhost::TakePrinted();
    EXPECT_NE(out.find("1:maps/saved_b0.aas written succesfully\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1:     2 portals created\n"), std::string::npos) << out;
    AAS_SetCurrentWorld(0);
    // Routing marks the areas it cached after the file was written.
    for (int i = 0; i < aasworld->numAreaSettings; i++)
        aasworld->areaSettings[i].areaFlags &= ~AREA_ALLCACHES;
    std::vector<std::string> computed = Lumps(aasworld);
    std::vector<Link> links = Links(aasworld);
    EXPECT_EQ(links.size(), 4u);
    ASSERT_EQ(AAS_LoadNavigationFile("maps/saved_b0.aas"), BOTLIB_OK);
    EXPECT_EQ(Lumps(aasworld), computed);
    EXPECT_EQ(Links(aasworld), links);
}

TEST_F(Nav, TheLinkHeapAndTheMeasures)
{
    SetUpLibrary();
    AAS_InitPhysicsSettings();
    EXPECT_FLOAT_EQ(AAS_FallDeltaForHeight(-156.25f), 25);
    EXPECT_FLOAT_EQ(AAS_FallDeltaForHeight(156.25f), 25);
    EXPECT_EQ(AAS_FallDamageHeight(), 187);
    EXPECT_FLOAT_EQ(AAS_JumpHeightForVelocity(270), 45.5625f);
    EXPECT_NEAR(AAS_JumpReachForVelocity(270), 447.4f, 0.05f);
    EXPECT_EQ(AAS_JumpRiseFrames(), 3);

    AAS_InitReachabilityHeap();
    aasReachLink_t *first = nullptr;
    for (int i = 0; i < 65535; i++) {
        aasReachLink_t *l = AAS_AllocReachabilityLink();
        ASSERT_NE(l, nullptr);
        if (!first)
            first = l;
    }
    EXPECT_EQ(blhost::TakePrinted(), "");
    EXPECT_NE(AAS_AllocReachabilityLink(), nullptr);
    EXPECT_EQ(blhost::TakePrinted(), "4:AAS_MAX_REACHABILITYSIZE");
    EXPECT_EQ(AAS_AllocReachabilityLink(), nullptr);
    EXPECT_EQ(blhost::TakePrinted(), "");
    memset(first, 0x5a, 8);
    AAS_FreeReachabilityLink(first);
    EXPECT_EQ(AAS_ReachabilityLinksInUse(), 65535);
    aasReachLink_t *again = AAS_AllocReachabilityLink();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->areaNum, 0);
    EXPECT_EQ(again->faceNum, 0);
    // It was again the last one the heap had.
    EXPECT_EQ(blhost::TakePrinted(), "4:AAS_MAX_REACHABILITYSIZE");
    AAS_FreeReachabilityHeap();

    // Out-of-range areas report and answer 0, before any world too.
    EXPECT_EQ(be->aas.AAS_AreaReachability(-1), 0);
    EXPECT_EQ(blhost::TakePrinted(), "4:AAS_AreaReachability: areanum -1 out of range");
}

TEST_F(Reach, FaceSurfacesAndVolumes)
{
    Compute({ Box{ { 0, 0, 0 }, { 1, 1, 1 } }, Box{ { 10, 0, 0 }, { 20, 9, 9 } } });
    const aasArea_t *a = &aasworld->areas[1];
    for (int i = 0; i < a->numFaces; i++)
        EXPECT_FLOAT_EQ(AAS_FaceSurface(&aasworld->faces[abs(aasworld->faceIndex[a->firstFace + i])]), 1);
    EXPECT_NEAR(AAS_AreaVolumeEstimate(1), 1, 1e-4f);
    EXPECT_NEAR(AAS_AreaVolumeEstimate(2), 810, 1e-2f);
    EXPECT_FLOAT_EQ(AAS_AreaGroundSurface(2), 90);
    aasFace_t two = aasworld->faces[1];
    two.numEdges = 2;
    EXPECT_EQ(AAS_FaceSurface(&two), 0);
    vector3_t c;
    AAS_FaceCenterPoint(-aasworld->faceIndex[a->firstFace], c);
    for (int k = 0; k < 3; k++)
        EXPECT_GE(c[k], 0);
}

TEST_F(Reach, WaterAreasSwimThroughTheirSharedFaces)
{
    // The water brush gives the map's contents; the areas say they are water.
    const char *map = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1},
                                      {"name": "textures/sample/water", "contents": 32}],
        "brushes": [{"mins": [0, 0, 0], "maxs": [210, 100, 100], "shader": 1, "draw": false},
                    {"mins": [-16, -16, -16], "maxs": [226, 116, 0]}],
        "navigation": {"areas": [
          {"mins": [0, 0, 0], "maxs": [100, 100, 100], "contents": 1},
          {"mins": [100, 0, 0], "maxs": [200, 100, 100], "contents": 1},
          {"mins": [200, 0, 0], "maxs": [209, 9, 9], "contents": 1}]}})";
    ASSERT_TRUE(BuildMap(map, "pool"));
    ASSERT_TRUE(Build(map, "pool_b0.aas", "--checksum-of=" + Path("pool.bsp")));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("pool"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    // Into the small area (volume 729) costs 200 more.
    EXPECT_EQ(Links(aasworld), (std::vector<Link>{ { 1, 2, TRAVEL_SWIM, 1 },
                                                   { 2, 3, TRAVEL_SWIM, 201 },
                                                   { 2, 1, TRAVEL_SWIM, 1 },
                                                   { 3, 2, TRAVEL_SWIM, 1 } }));
    const aasReachability_t *r = &aasworld->reachability[aasworld->areaSettings[1].firstReachableArea];
    EXPECT_NEAR(r->start[0], 100, 1e-3f);
    EXPECT_NEAR(r->start[1], 50, 1e-3f);
    EXPECT_NE(r->faceNum, 0);
}

// Neighbours on three low sides of a cube: the cube is the back area of
// the faces it shares and the front area of its walls, so its faces'
// planes point both into it and out of it. The -x neighbour covers only
// the upper quarter of that side, so the volume sum starts from a corner
// off the cube's lowest one.
const char *kCornerPool = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1},
                                          {"name": "textures/sample/water", "contents": 32}],
    "brushes": [{"mins": [-60, -60, -60], "maxs": [110, 110, 110], "shader": 1, "draw": false},
                {"mins": [-76, -76, -76], "maxs": [126, 126, -60]}],
    "navigation": {"areas": [
      {"mins": [-50, 75, 75], "maxs": [0, 100, 100], "contents": 1},
      {"mins": [0, -40, 0], "maxs": [100, 0, 100], "contents": 1},
      {"mins": [0, 0, -30], "maxs": [100, 100, 0], "contents": 1},
      {"mins": [0, 0, 0], "maxs": [100, 100, 100], "contents": 1},
      {"mins": [100, 0, 0], "maxs": [109, 9, 9], "contents": 1}]}})";

TEST_F(Reach, AreaVolumesAreTheBoxVolumesWhicheverSideTheFacesFace)
{
    ASSERT_TRUE(BuildMap(kCornerPool, "corner"));
    ASSERT_TRUE(Build(kCornerPool, "corner_b0.aas", "--checksum-of=" + Path("corner.bsp")));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("corner"), BOTLIB_OK);
    AAS_SetCurrentWorld(0);
    const float volumes[] = { 0, 50 * 25 * 25, 100 * 40 * 100, 100 * 100 * 30, 100 * 100 * 100, 9 * 9 * 9 };
    for (int area = 1; area <= 5; area++)
        EXPECT_NEAR(AAS_AreaVolumeEstimate(area), volumes[area], volumes[area] * 1e-4f) << "area " << area;
}

TEST_F(Reach, SwimmingIntoALargeWaterAreaCostsNoSmallVolumePenalty)
{
    ASSERT_TRUE(BuildMap(kCornerPool, "corner"));
    ASSERT_TRUE(Build(kCornerPool, "corner_b0.aas", "--checksum-of=" + Path("corner.bsp")));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("corner"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    // Only the swim into the 729-unit area 5 costs the 200 more.
    int links = 0;
    for (const Link &l : Links(aasworld)) {
        if (l.type != TRAVEL_SWIM)
            continue;
        links++;
        EXPECT_EQ(l.time, l.to == 5 ? 201 : 1) << l;
    }
    EXPECT_EQ(links, 8);
}

TEST_F(Reach, LaddersClimbBetweenTheirAreasAndOverTheTop)
{
    // Two ladder areas one above the other on the same wall.
    ASSERT_TRUE(Build(R"({"navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [50, 100, 200], "ladder": ["-x"]},
        {"mins": [0, 0, 200], "maxs": [50, 100, 400], "ladder": ["-x"]}]}})",
                      "stack_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("stack"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    std::vector<Link> links = Links(aasworld);
    EXPECT_EQ(links, (std::vector<Link>{ { 1, 2, TRAVEL_LADDER, 10 }, { 2, 1, TRAVEL_LADDER, 10 } }));
}

TEST_F(Reach, ALadderMeetsTheFloorAtItsTop)
{
    EXPECT_TRUE(Build(R"({"navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [50, 100, 200], "ladder": ["-x"]},
        {"mins": [-100, 0, 200], "maxs": [0, 100, 300], "ladder": ["-z"]}]}})",
                      "top_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("top"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(Links(aasworld),
              (std::vector<Link>{ { 1, 2, TRAVEL_LADDER, 10 }, { 2, 1, TRAVEL_WALKOFFLEDGE, 10 } }));
    const aasReachability_t *up = &aasworld->reachability[aasworld->areaSettings[1].firstReachableArea];
    EXPECT_NE(up->faceNum, 0);
    EXPECT_NE(up->edgeNum, 0);
    // Climbing ends beyond the top of the wall: 32 along the face past
    // the edge, then 16 higher.
    EXPECT_NEAR(up->end[2], 200 + 32 + 16, 1e-3f);
    EXPECT_NEAR(up->start[2], 200 - 32, 1e-3f);
    EXPECT_LT(up->end[0], 0);
}

TEST_F(Reach, LedgesLeadDownIntoTheAreaBelow)
{
    // A platform beside an open shaft over a floor 100 below.
    ASSERT_TRUE(
        Build(BoxesJson({ Box{ { 0, 0, 124 }, { 100, 100, 200 } }, Box{ { 100, 0, 124 }, { 200, 100, 200 } },
                          Box{ { 100, 0, 24 }, { 200, 100, 124 } } }),
              "shaft_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("shaft"), BOTLIB_OK);
    AAS_SetCurrentWorld(0);
    AAS_Reachability_AreaLedges(1);
    AAS_Reachability_AreaLedges(2); // no floor of its own: none
    AAS_StoreReachabilityLinks();
    // A fall of 100 hurts too little to cost more (fall delta 16).
    EXPECT_EQ(Links(aasworld), (std::vector<Link>{ { 1, 3, TRAVEL_WALKOFFLEDGE, 306 } }));
    const aasReachability_t *r = &aasworld->reachability[aasworld->areaSettings[1].firstReachableArea];
    EXPECT_NEAR(r->start[0], 108, 1e-3f);
    EXPECT_NEAR(r->start[2], 124, 1e-3f);
    EXPECT_NEAR(r->end[2], 24, 0.3f);
}

TEST(NavEdges, NearestEdgePointsKeepTheRangeOfEquallyClosePairs)
{
    aasPlane_t floor = { { 0, 0, 1 }, 0, 2 };
    aasPlane_t raised = { { 0, 0, 1 }, 20, 2 };
    struct Case {
        vector3_t a1, a2, b1, b2;
        const aasPlane_t *plane2;
        float best;
        vector3_t start, end;
    } cases[] = {
        // Parallel edges facing each other: the whole overlap.
        { { 0, 0, 0 },
          { 0, 100, 0 },
          { 100, 0, 0 },
          { 100, 100, 0 },
          &floor,
          100,
          { 0, 50, 0 },
          { 100, 50, 0 } },
        { { 0, 0, 0 },
          { 0, 100, 0 },
          { 100, 50, 0 },
          { 100, 150, 0 },
          &floor,
          100,
          { 0, 75, 0 },
          { 100, 75, 0 } },
        // The far edge's points are lifted onto its own plane.
        { { 0, 0, 0 },
          { 0, 100, 0 },
          { 100, 0, 20 },
          { 100, 100, 20 },
          &raised,
          sqrtf(100 * 100 + 20 * 20),
          { 0, 50, 0 },
          { 100, 50, 20 } },
        // No projection falls on the other edge: the nearest vertexes.
        { { 0, 0, 0 },
          { 0, 10, 0 },
          { 100, 50, 0 },
          { 100, 60, 0 },
          &floor,
          sqrtf(100 * 100 + 40 * 40),
          { 0, 10, 0 },
          { 100, 50, 0 } },
    };
    for (const Case &c : cases) {
        vector3_t s1, e1, s2, e2, start, end;
        float best = AAS_NearestEdgePoints(c.a1, c.a2, c.b1, c.b2, &floor, c.plane2, s1, e1, s2, e2, 999999);
        EXPECT_NEAR(best, c.best, 1e-3f);
        AAS_MidPoint(s1, s2, start);
        AAS_MidPoint(e1, e2, end);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(start[k], c.start[k], 1e-3f) << k;
            EXPECT_NEAR(end[k], c.end[k], 1e-3f) << k;
        }
    }
    vector3_t p = { 5, 5, 5 }, a = { 0, 0, 0 }, b = { 10, 10, 10 }, c = { 20, 20, 20 };
    EXPECT_EQ(AAS_PointBetweenPoints(p, a, b), 1);
    EXPECT_EQ(AAS_PointBetweenPoints(c, a, b), 0);
}

TEST_F(Reach, GapsAndSolidAhead)
{
    // A floor, a raised block, a floor again, and nothing beyond.
    Compute({ Room(0, 100, 24), Box{ { 100, 0, 124 }, { 160, 100, 200 } }, Room(160, 260, 24) }, "gap");
    vector3_t from = { 10, 50, 30 }, edge = { 40, 50, 30 }, toGap = { 90, 50, 30 }, toWall = { 230, 50, 30 };
    vector3_t back = { 180, 50, 30 };
    EXPECT_EQ(AAS_GapOrSolidAhead(from, edge), 0);   // floor ahead
    EXPECT_EQ(AAS_GapOrSolidAhead(from, toGap), 1);  // the block: solid ahead
    EXPECT_EQ(AAS_GapOrSolidAhead(back, toWall), 1); // the end of the world
}

TEST_F(Reach, ShutdownReleasesEverythingEvenMidComputation)
{
    ASSERT_TRUE(Build(BoxesJson({ Room(0, 100, 24), Room(100, 200, 24), Room(200, 300, 24) }), "mid_b0.aas"));
    ASSERT_TRUE(Build(BoxesJson({ Room(0, 100, 24), Room(100, 200, 24) }), "mid_b1.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("mid"), BOTLIB_OK);
    be->BotStartFrame(0.1f);
    ASSERT_EQ(aasworlds[0].initialised, 0);
    be->BotLibShutdown();
    be = nullptr;
    EXPECT_EQ(blhost::ZoneBlocks(), 0u);

    // And after a complete run with clusters and optimisation.
    SetUpLibrary({ { "nooptimize", "0" }, { "forcewrite", "1" } });
    ASSERT_EQ(be->BotLoadMap("mid"), BOTLIB_OK);
    RunFrames();
    be->BotLibShutdown();
    be = nullptr;
    EXPECT_EQ(blhost::ZoneBlocks(), 0u);
}

TEST_F(Reach, FromWaterALedgeJustAboveTheSurfaceIsAWaterJump)
{
    // A pool whose surface meets a ledge; air above the pool. The jump
    // needs water 17 below the ledge, 2 units back from its edge.
    struct Case {
        float ledge;
        bool waterJump;
    } cases[] = { { 10, true }, { 16.5f, true }, { 20, false } };
    int n = 0;
    for (const Case &c : cases) {
        std::vector<Link> links = Compute({ Box{ { 0, 0, -100 }, { 100, 100, 40 }, AREACONTENTS_WATER },
                                            Box{ { 100, 0, 40 + c.ledge }, { 200, 100, 300 } },
                                            Box{ { 0, 0, 40 }, { 100, 100, 300 } } },
                                          ("pool" + std::to_string(n++)).c_str());
        std::vector<Link> out;
        for (const Link &l : links) {
            if (l.from == 1 && l.to == 2)
                out.push_back(l);
        }
        if (c.waterJump) {
            EXPECT_EQ(out, (std::vector<Link>{ { 1, 2, TRAVEL_WATERJUMP, 700 } })) << c.ledge;
        } else {
            EXPECT_TRUE(out.empty()) << c.ledge;
        }
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
    }
    // Two layers of water: from the lower one the ledge is a water jump
    // while its top lies less than 17 + 24 below the ledge.
    for (float depth : { 40.0f, 41.0f }) {
        std::vector<Link> links =
            Compute({ Box{ { 0, 0, -100 }, { 100, 100, 100 - depth }, AREACONTENTS_WATER },
                      Box{ { 100, 0, 100 }, { 200, 100, 300 } },
                      Box{ { 0, 0, 100 - depth }, { 100, 100, 95 }, AREACONTENTS_WATER },
                      Box{ { 0, 0, 95 }, { 100, 100, 300 } } },
                    ("layers" + std::to_string((int)depth)).c_str());
        bool waterJump = false;
        for (const Link &l : links)
            waterJump |= l.from == 1 && l.to == 2 && l.type == TRAVEL_WATERJUMP;
        EXPECT_EQ(waterJump, depth < 41) << depth;
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
    }
}
