// Reachabilities made by map entities: teleporters and platforms, on maps
// whose entities and inline models come through the host.
#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/bl_local.h"

using namespace navfix;

namespace {

// Takes a JSON scene through map building, loading and reachability computation, then checks the
// links that its entities add. ComputeMap writes the map and a navigation file stamped for it,
// runs frames until the world is ready and leaves world 0 current. Each test reads the printed
// text it returns and then picks the links of one travel type out of aasworld.
class EntityReach : public Nav {};

} // namespace

TEST_F(EntityReach, ATeleporterLinksItsAreaToTheFloorUnderItsDestination)
{
    std::string out = ComputeMap(R"({
        "brushes": [{"mins": [-16, -16, -16], "maxs": [416, 116, 0]}],
        "models": [{"brushes": [{"mins": [20, 20, 0], "maxs": [80, 80, 60]}]}],
        "entities": [{"classname": "worldspawn"},
                     {"classname": "trigger_teleport", "model": "*1", "target": "d1"},
                     {"classname": "misc_teleporter_dest", "targetname": "d1", "origin": "350 50 34"},
                     {"classname": "trigger_teleport", "model": "*1"},
                     {"classname": "trigger_teleport", "model": "*1", "target": "nowhere"}],
        "navigation": {"areas": [
          {"mins": [0, 0, 24], "maxs": [100, 100, 200], "contents": 64},
          {"mins": [300, 0, 24], "maxs": [400, 100, 200]}]}})",
                              "tele");
    EXPECT_NE(out.find("1:trigger_teleport model = \"*1\"\n"), std::string::npos) << out;
    // The last two triggers are reported and give no link: one has no target, the other names a
    // target that no destination carries. So three triggers leave a single link below.
    EXPECT_NE(out.find("3:trigger_teleport at 0 0 0 without target\n"), std::string::npos) << out;
    EXPECT_NE(out.find("3:teleporter without misc_teleporter_dest (nowhere)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     1 reach teleport\n"), std::string::npos) << out;
    std::vector<TypedLink> links = LinksOfType(aasworld, TRAVEL_TELEPORT);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].from, 1);
    EXPECT_EQ(links[0].to, 2);
    EXPECT_EQ(links[0].time, 50);
    // Takes area 1's first link, which is the teleport as long as no other link of that area comes
    // before it. The trigger spans 20 to 80 across and 0 to 60 up, so its centre is at 50, 50, 30.
    const aasReachability_t *r = &aasworld->reachability[aasworld->areaSettings[1].firstReachableArea];
    // From the trigger's centre to the floor below the destination.
    EXPECT_NEAR(r->start[0], 50, 1e-3f);
    EXPECT_NEAR(r->start[2], 30, 1e-3f);
    EXPECT_NEAR(r->end[0], 350, 1e-3f);
    EXPECT_NEAR(r->end[2], 24, 0.3f);
}

TEST_F(EntityReach, APlatformLiftsFromTheLowerFloorToTheUpperOne)
{
    // A plat of 64 units (its bounds, which the collision model grows by 1)
    // without keys: it moves 56 (64 less the lip of 8) at 200.
    std::string out = ComputeMap(R"({
        "brushes": [{"mins": [-16, -16, -16], "maxs": [316, 116, 0]}],
        "models": [{"brushes": [{"mins": [100, 1, 1], "maxs": [164, 99, 63]}]}],
        "entities": [{"classname": "worldspawn"}, {"classname": "func_plat", "model": "*1"},
                     {"classname": "func_plat"}, {"classname": "func_plat", "model": "*0"}],
        "navigation": {"areas": [
          {"mins": [0, 0, 24], "maxs": [100, 100, 200]},
          {"mins": [100, 0, 88], "maxs": [165, 100, 200]},
          {"mins": [165, 0, 88], "maxs": [300, 100, 200]}]}})",
                              "plat");
    EXPECT_NE(out.find("3:func_plat without model\n"), std::string::npos) << out;
    EXPECT_NE(out.find("3:func_plat with invalid model number\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1:pos2[2] = -56.0 pos1[2] = 0.0\n"), std::string::npos) << out;
    // The two heights lie one travel apart: 66 - 10 = 56.
    EXPECT_NE(out.find("1:platbottom[2] = 10.0 plattop[2] = 66.0\n"), std::string::npos) << out;
    std::vector<TypedLink> links = LinksOfType(aasworld, TRAVEL_ELEVATOR);
    ASSERT_EQ(links.size(), 1u) << out;
    EXPECT_EQ(links[0].from, 1);
    // Area 2 covers the plat itself, x 100 to 165, so the link passes over it and ends in area 3
    // beside it.
    EXPECT_EQ(links[0].to, 3);
    // 56 units at 200 a second take 0.28 s, which is 28 in hundredths.
    EXPECT_EQ(links[0].time, 28);
    // An elevator link describes its plat in these two fields: 1 matches the model "*1" and 56 is
    // the travel.
    EXPECT_EQ(links[0].faceNum, 1);
    EXPECT_EQ(links[0].edgeNum, 56);
}
