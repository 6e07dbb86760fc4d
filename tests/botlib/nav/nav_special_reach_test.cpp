// Reachabilities beyond walking: jumps over gaps, jump pads, bobbing movers
// and the weapon-jump areas, on builder scenes with their map entities.
#include <math.h>
#include <stdio.h>

#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/bl_local.h"

using namespace navfix;

namespace {

class SpecialReach : public Nav {
  protected:
    std::string ComputeBoxes(const std::vector<Box> &boxes, const char *name)
    {
        EXPECT_TRUE(Build(BoxesJson(boxes), std::string(name) + "_b0.aas"));
        return LoadAndCompute(name);
    }
};

// A floor of the room the maps share, and a jump pad's trigger model.
const char *kPadMap = R"({
    "brushes": [{"mins": [-16, -16, -16], "maxs": [416, 116, 0]}],
    "models": [{"brushes": [{"mins": [20, 20, 0], "maxs": [80, 80, 16]}]}],
    "entities": [{"classname": "worldspawn"},
                 {"classname": "trigger_push", "model": "*1", "target": "%s"},
                 {"classname": "target_position", "targetname": "up", "origin": "50 50 208"},
                 {"classname": "target_position", "targetname": "level", "origin": "250 50 8"},
                 {"classname": "target_position", "targetname": "down", "origin": "250 50 -100"},
                 {"classname": "target_position", "targetname": "across", "origin": "350 50 108"}],
    "navigation": {"areas": [
      {"mins": [0, 0, 24], "maxs": [100, 100, 300], "contents": %d},
      {"mins": [100, 0, 24], "maxs": [400, 100, 300]}]}})";

std::string PadMap(const char *target, int contents)
{
    char json[2048];
    snprintf(json, sizeof(json), kPadMap, target, contents);
    return json;
}

} // namespace

TEST_F(SpecialReach, JumpPadsWithoutFlightOrPadAreasMakeNoLinks)
{
    struct Case {
        const char *target;
        int contents;
        const char *message;
    } cases[] = {
        { "level", AREACONTENTS_JUMPPAD, "1:trigger_push without time\n" },
        // Below the pad: no flight time either, and no undefined velocity.
        { "down", AREACONTENTS_JUMPPAD, "1:trigger_push without time\n" },
        { "nowhere", AREACONTENTS_JUMPPAD, "1:trigger_push without target entity nowhere\n" },
        { "up", 0, "1:trigger_multiple not in any jump pad area\n" },
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "pad" + std::to_string(n++);
        std::string out = ComputeMap(PadMap(c.target, c.contents), name.c_str());
        EXPECT_NE(out.find(c.message), std::string::npos) << c.target << "\n" << out;
        EXPECT_EQ(out.find("found a trigger_push"), std::string::npos) << out;
        EXPECT_EQ(out.find("nan"), std::string::npos) << out;
        EXPECT_NE(out.find("     0 reach jumppad\n"), std::string::npos) << out;
        EXPECT_TRUE(LinksOfType(aasworld, TRAVEL_JUMPPAD).empty());
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
    }
}

TEST_F(SpecialReach, AnUpwardPadLaunchesWithTheFlightOfItsTargetHeight)
{
    std::string out = ComputeMap(PadMap("up", AREACONTENTS_JUMPPAD), "padup");
    // The trigger's bounds, grown by 1 by the collision model.
    EXPECT_NE(out.find("1:absmins = 19.000000 19.000000 -1.000000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1:absmaxs = 81.000000 81.000000 17.000000\n"), std::string::npos) << out;
    float v[3];
    size_t at = out.find("found a trigger_push with velocity ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(sscanf(out.c_str() + at, "found a trigger_push with velocity %f %f %f", &v[0], &v[1], &v[2]),
              3);
    // 200 up from the trigger's centre: t = sqrt(200 / 400), vz = 800 t.
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_NEAR(v[2], 800 * sqrt(0.5), 1e-3);
    // Jump-pad areas get no links from the pair tests.
    EXPECT_EQ(aasworld->areaSettings[1].numReachableAreas, (int)LinksOfType(aasworld, TRAVEL_JUMPPAD).size());
}

TEST_F(SpecialReach, APadThrowingAcrossLinksWhereItLands)
{
    std::string out = ComputeMap(PadMap("across", AREACONTENTS_JUMPPAD), "padacross");
    std::vector<TypedLink> links = LinksOfType(aasworld, TRAVEL_JUMPPAD);
    ASSERT_EQ(links.size(), 1u) << out;
    EXPECT_EQ(links[0].from, 1);
    EXPECT_EQ(links[0].to, 2);
    EXPECT_EQ(links[0].time, 200);
    // 100 up: t = 0.5, vz = 400; 300 across and 100 up at 1.1 the mean speed.
    EXPECT_EQ(links[0].faceNum, 400);
    EXPECT_EQ(links[0].edgeNum,
              (int)(sqrt(300.0 * 300 + 100 * 100) / 0.5 * 1.1 * 300 / sqrt(300.0 * 300 + 100 * 100)));
}

TEST_F(SpecialReach, APadWhoseFlightCannotBePredictedLinksNowhere)
{
    // The trigger reaches from deep below the floor into the pad area: its
    // launch point lies outside every area, where no movement can be
    // predicted. The area beside it holds the world's origin, where a
    // prediction that gave nothing would seem to land.
    std::string out = ComputeMap(R"({
        "brushes": [{"mins": [-316, -116, -90], "maxs": [216, 116, -74]}],
        "models": [{"brushes": [{"mins": [120, 20, -400], "maxs": [180, 80, -44]}]}],
        "entities": [{"classname": "worldspawn"},
                     {"classname": "trigger_push", "model": "*1", "target": "across"},
                     {"classname": "target_position", "targetname": "across", "origin": "-200 50 100"}],
        "navigation": {"areas": [
          {"mins": [100, 0, -50], "maxs": [200, 100, 300], "contents": 128},
          {"mins": [-300, -100, -50], "maxs": [100, 100, 300]}]}})",
                                 "padburied");
    ASSERT_NE(out.find("1:trigger_push start solid\n"), std::string::npos) << out;
    ASSERT_NE(out.find("found a trigger_push"), std::string::npos) << out;
    for (int i = 0; i < aasworld->reachabilitySize; i++) {
        const aasReachability_t *r = &aasworld->reachability[i];
        EXPECT_NE(r->travelType, TRAVEL_JUMPPAD)
            << "a link to area " << r->areaNum << " ending at " << r->end[0] << " " << r->end[1] << " " << r->end[2];
    }
}

TEST_F(SpecialReach, ListedItemsAndJumpPadsMarkWeaponJumpAreas)
{
    std::string out = ComputeMap(R"({
        "brushes": [{"mins": [-16, -16, -16], "maxs": [416, 116, 0]}],
        "entities": [{"classname": "worldspawn"},
                     {"classname": "item_armour_heavy", "origin": "50 50 60", "spawnflags": "1"},
                     {"classname": "weapon_launcher", "origin": "150 50 40", "spawnflags": "1"},
                     {"classname": "powerup_haste", "origin": "150 60 40", "spawnflags": "1"},
                     {"classname": "weapon_launcher", "spawnflags": "1"},
                     {"classname": "item_unknown", "origin": "250 50 40", "spawnflags": "1"}],
        "navigation": {"areas": [
          {"mins": [0, 0, 24], "maxs": [100, 100, 300]},
          {"mins": [100, 0, 24], "maxs": [200, 100, 300]},
          {"mins": [200, 0, 24], "maxs": [300, 100, 300], "contents": 128},
          {"mins": [300, 0, 24], "maxs": [400, 100, 300], "contents": 128}]}})",
                                 "items");
    // Three listed items with origins and two jump-pad areas.
    EXPECT_NE(out.find("1:5 weapon jump areas\n"), std::string::npos) << out;
    int flagged = 0;
    for (int a = 1; a < aasworld->numAreas; a++)
        flagged += (aasworld->areaSettings[a].areaFlags & AREA_WEAPONJUMP) != 0;
    EXPECT_EQ(flagged, 4);
    for (int a = 1; a <= 4; a++)
        EXPECT_TRUE(aasworld->areaSettings[a].areaFlags & AREA_WEAPONJUMP) << a;
}

TEST_F(SpecialReach, TheWeaponJumpCountNamesItemsAndPads)
{
    blhost::host.useEntityText = true;
    blhost::host.entityText =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"item_health_mega\"\n\"origin\" \"50 50 200\"\n\"spawnflags\" \"1\"\n}\n"
        "{\n\"classname\" \"weapon_slug\"\n\"origin\" \"150 50 60\"\n\"spawnflags\" \"3\"\n}\n"
        "{\n\"classname\" \"powerup_shield\"\n\"origin\" \"250 50 60\"\n\"spawnflags\" \"1\"\n}\n";
    std::string out =
        ComputeBoxes({ Box{ { 0, 0, 24 }, { 100, 100, 300 } }, Box{ { 100, 0, 24 }, { 200, 100, 300 } },
                       Box{ { 200, 0, 24 }, { 300, 100, 300 }, AREACONTENTS_JUMPPAD },
                       Box{ { 300, 0, 24 }, { 400, 100, 300 }, AREACONTENTS_JUMPPAD } },
                     "count");
    EXPECT_NE(out.find("1:5 weapon jump areas\n"), std::string::npos) << out;
    // A suspended item 176 above the floor still marks the area under it.
    EXPECT_TRUE(aasworld->areaSettings[1].areaFlags & AREA_WEAPONJUMP);
    EXPECT_TRUE(aasworld->areaSettings[2].areaFlags & AREA_WEAPONJUMP);
}

TEST_F(SpecialReach, ABobbingPlatformCarriesBetweenItsEnds)
{
    // A platform of x 100..200 bobbing 32 either way: its top at the low end
    // is level with the floor on one side, at the high end with the other.
    auto map = [](const char *flags) {
        return std::string(R"({
        "brushes": [{"mins": [-16, -16, -64], "maxs": [416, 116, -48]}],
        "models": [{"brushes": [{"mins": [100, 0, 0], "maxs": [200, 100, 16]}]}],
        "entities": [{"classname": "worldspawn"},
                     {"classname": "func_bobbing", "model": "*1", "spawnflags": ")") +
               flags + R"("},
                     {"classname": "func_bobbing"},
                     {"classname": "func_bobbing", "model": "*0"}],
        "navigation": {"areas": [
          {"mins": [0, 0, 8], "maxs": [99, 100, 300]},
          {"mins": [99, 0, 8], "maxs": [201, 100, 300]},
          {"mins": [201, 0, 72], "maxs": [300, 100, 300]}]}})";
    };
    std::string out = ComputeMap(map("0"), "bob");
    EXPECT_NE(out.find("3:func_bobbing without model\n"), std::string::npos) << out;
    EXPECT_NE(out.find("3:func_bobbing with invalid model number\n"), std::string::npos) << out;
    std::vector<TypedLink> links = LinksOfType(aasworld, TRAVEL_FUNCBOB);
    ASSERT_FALSE(links.empty()) << out;
    // Moving on z from 8 - 32 to 8 + 32 (the bounds grown by 1), model 1,
    // no flags: only links from its low end to its high end.
    for (const TypedLink &l : links) {
        EXPECT_EQ(l.time, 300);
        EXPECT_EQ(l.faceNum, 1);
        EXPECT_EQ(l.edgeNum, (int)(((unsigned)-24 & 0xffff) << 16 | 40)) << l.from << "->" << l.to;
    }
    bool lowToHigh = false;
    for (const TypedLink &l : links)
        lowToHigh |= l.from == 1 && l.to == 3;
    EXPECT_TRUE(lowToHigh) << out;
    // All three areas lie within reach of both ends' top faces, so each one
    // rides to each one (itself too).
    EXPECT_EQ(links.size(), 9u);
    be->BotLibShutdown();
    be = nullptr;
    blhost::ReleaseMemory();

    // Spawn flag 1: on x, and links both ways.
    out = ComputeMap(map("1"), "bobx");
    links = LinksOfType(aasworld, TRAVEL_FUNCBOB);
    int forth = 0, back = 0;
    for (const TypedLink &l : links) {
        EXPECT_EQ(l.faceNum, 1 | 1 << 16);
        forth += l.edgeNum == (118 << 16 | 182);
        back += l.edgeNum == (182 << 16 | 118);
    }
    EXPECT_GT(forth, 0) << out;
    EXPECT_GT(back, 0) << out;
}

TEST_F(SpecialReach, GapsAreJumpedOrWalkedOffByTheirWidth)
{
    struct Case {
        float gap;
        int type, time;
    } cases[] = {
        // 500 + 100 * 240 / 300.
        { 100, TRAVEL_JUMP, 580 },
        // Too narrow to need a jump: walked off at 400, 500 + 40 * 240 / 300.
        { 40, TRAVEL_WALKOFFLEDGE, 532 },
    };
    int n = 0;
    for (const Case &c : cases) {
        // Two floors and a pit 300 deep between them.
        std::string out = ComputeBoxes({ Box{ { 0, 0, 24 }, { 100, 100, 300 } },
                                         Box{ { 100, 0, -276 }, { 100 + c.gap, 100, 300 } },
                                         Box{ { 100 + c.gap, 0, 24 }, { 200 + c.gap, 100, 300 } } },
                                       ("gap" + std::to_string(n++)).c_str());
        bool across = false, backAgain = false;
        for (const TypedLink &l : LinksOfType(aasworld, c.type)) {
            if (l.from == 1 && l.to == 3) {
                across = true;
                EXPECT_EQ(l.time, c.time) << c.gap;
            }
            if (l.from == 3 && l.to == 1) {
                backAgain = true;
                EXPECT_EQ(l.time, c.time) << c.gap;
            }
        }
        EXPECT_TRUE(across && backAgain) << c.gap << "\n" << out;
        // The pit is walked off into, 300 down: 318 + 400 + 900.
        bool intoPit = false;
        for (const TypedLink &l : LinksOfType(aasworld, TRAVEL_WALKOFFLEDGE))
            intoPit |= l.from == 1 && l.to == 2 && l.time == 1618;
        EXPECT_TRUE(intoPit) << c.gap;
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
    }
}

TEST_F(SpecialReach, AJumpThatCouldBeWalkedIsRefused)
{
    // The gap's floor lies a barrier's height below: no jump, the bot
    // walks down and up.
    std::string out =
        ComputeBoxes({ Box{ { 0, 0, 24 }, { 100, 100, 300 } }, Box{ { 100, 0, 0 }, { 200, 100, 300 } },
                       Box{ { 200, 0, 24 }, { 300, 100, 300 } } },
                     "shallow");
    EXPECT_TRUE(LinksOfType(aasworld, TRAVEL_JUMP).empty()) << out;
}

TEST_F(SpecialReach, ARocketJumpReachesAMarkedLedgeAtLeast64Up)
{
    // The computation never runs the rocket-jump test itself: it is asked
    // here between the start (which marks the item's area) and the frames.
    struct Case {
        int ledge;
        bool link;
    } cases[] = { { 63, false }, { 65, true } };
    for (const Case &c : cases) {
        char json[2048];
        snprintf(json, sizeof(json), R"({
            "brushes": [{"mins": [-16, -16, -16], "maxs": [216, 116, 0]},
                        {"mins": [100, 0, 0], "maxs": [200, 100, %d]}],
            "entities": [{"classname": "worldspawn"},
                         {"classname": "weapon_launcher", "origin": "150 50 %d", "spawnflags": "1"}],
            "navigation": {"areas": [
              {"mins": [0, 0, 24], "maxs": [100, 100, 400]},
              {"mins": [100, 0, %d], "maxs": [200, 100, 400]}]}})",
                 c.ledge, c.ledge + 40, c.ledge + 24);
        std::string name = "rocket" + std::to_string(c.ledge);
        ASSERT_TRUE(BuildMap(json, name));
        ASSERT_TRUE(Build(json, name + "_b0.aas", "--checksum-of=" + Path(name + ".bsp")));
        SetUpLibrary();
        ASSERT_EQ(be->BotLoadMap(name.c_str()), BOTLIB_OK);
        AAS_SetCurrentWorld(0);
        ASSERT_TRUE(aasworld->areaSettings[2].areaFlags & AREA_WEAPONJUMP);
        EXPECT_EQ(AAS_Reachability_RocketJump(1, 2), c.link ? 1 : 0) << c.ledge;
        EXPECT_EQ(AAS_Reachability_RocketJump(2, 1), 0) << "the start is not marked";
        RunFrames();
        AAS_SetCurrentWorld(0);
        std::string out = blhost::TakePrinted();
        std::vector<TypedLink> links = LinksOfType(aasworld, TRAVEL_ROCKETJUMP);
        if (c.link) {
            ASSERT_EQ(links.size(), 1u) << out;
            EXPECT_EQ(links[0].from, 1);
            EXPECT_EQ(links[0].to, 2);
            EXPECT_EQ(links[0].time, 300);
            EXPECT_NE(out.find("     1 reach rocketjump\n"), std::string::npos) << out;
        } else {
            EXPECT_TRUE(links.empty());
        }
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
    }
}

TEST_F(SpecialReach, TheGrappleHooksAWallAndDropsOntoTheFloorBelowIt)
{
    // Two floors under one high space; only its far wall (x 0) has a brush
    // the hook can hold in, 15 units behind the wall of the standing space.
    ASSERT_TRUE(BuildMap(R"({
        "brushes": [{"mins": [-32, -16, -16], "maxs": [616, 116, 0]},
                    {"mins": [-32, -16, 0], "maxs": [-15, 116, 400]}],
        "entities": [{"classname": "worldspawn"}]})",
                         "hook"));
    ASSERT_TRUE(Build(R"({"navigation": {"areas": [
        {"mins": [300, 0, 24], "maxs": [600, 100, 100]},
        {"mins": [0, 0, 100], "maxs": [600, 100, 300]},
        {"mins": [0, 0, 24], "maxs": [300, 100, 100]}]}})",
                      "hook_b0.aas", "--checksum-of=" + Path("hook.bsp")));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("hook"), BOTLIB_OK);
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(AAS_Reachability_Grapple(1, 2), 0); // its answer is always 0
    RunFrames();
    AAS_SetCurrentWorld(0);
    std::string out = blhost::TakePrinted();
    std::vector<TypedLink> links = LinksOfType(aasworld, TRAVEL_GRAPPLE);
    ASSERT_EQ(links.size(), 1u) << out;
    EXPECT_EQ(links[0].from, 1);
    EXPECT_EQ(links[0].to, 3);
    // From the floor under area 1's centre (450, 50, 24.125) to the hook
    // at (-15, 50, 200): a quarter of the length, plus 500.
    double length = sqrt(465.0 * 465 + (200 - 24.125) * (200 - 24.125));
    EXPECT_EQ(links[0].time, (int)(length * 0.25 + 500));
    const aasFace_t *face = &aasworld->faces[abs(links[0].faceNum)];
    EXPECT_TRUE(face->faceFlags & FACE_SOLID);
    EXPECT_NEAR(aasworld->planes[face->planeNum].normal[0], 1, 1e-6);
    EXPECT_NE(out.find("     1 reach grapple\n"), std::string::npos) << out;
}

TEST_F(SpecialReach, AnUpwardPadSteersOntoALedgeBesideIt)
{
    std::string out = ComputeMap(R"({
        "brushes": [{"mins": [-16, -16, -16], "maxs": [216, 116, 0]},
                    {"mins": [100, 0, 0], "maxs": [200, 100, 76]}],
        "models": [{"brushes": [{"mins": [20, 20, 0], "maxs": [80, 80, 16]}]}],
        "entities": [{"classname": "worldspawn"},
                     {"classname": "trigger_push", "model": "*1", "target": "up"},
                     {"classname": "target_position", "targetname": "up", "origin": "50 50 208"}],
        "navigation": {"areas": [
          {"mins": [0, 0, 24], "maxs": [100, 100, 400], "contents": 128},
          {"mins": [100, 0, 100], "maxs": [200, 100, 400]}]}})",
                                 "steer");
    std::vector<TypedLink> links = LinksOfType(aasworld, TRAVEL_JUMPPAD);
    ASSERT_EQ(links.size(), 1u) << out;
    EXPECT_EQ(links[0].from, 1);
    EXPECT_EQ(links[0].to, 2);
    EXPECT_EQ(links[0].time, 250);
    // The pad's upward speed and the horizontal speed steered with.
    EXPECT_EQ(links[0].faceNum, (int)(800 * sqrtf(0.5f)));
    EXPECT_GT(links[0].edgeNum, 0);
    EXPECT_LT(links[0].edgeNum, 150);
}
