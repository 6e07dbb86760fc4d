// Goal states on a builder scene with level items: the stack, the avoid
// table, item weights and the choice of long-term and nearby goals.
#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_goal.h"
#include "botlib/bl_items.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {

// Drives goal states through the exported AI calls on a map of three areas in a row. Load writes
// the map, the navigation files, the item descriptions and the weights, passes the items in as
// entity text and allocates the goal state that the other helpers use, so it has to run first in
// each test. It does not load the weights; tests that need a choice do that themselves. Choosing a
// goal pushes it on the stack, where Top reads it back, and also puts it in the avoid table.
const char *kItems =
    R"(iteminfo "item_short" { name "Short" modelindex 1 respawntime 10 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "item_long" { name "Long" modelindex 2 respawntime 40 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "item_none" { name "None" modelindex 3 respawntime 40 mins {-8, -8, -8} maxs {8, 8, 8} }
)";

// item_none is left out, so an item of that class is passed over even when it is the nearest one.
const char *kWeights = R"(weight "item_short" { return 10; }
weight "item_long" { return 10; }
)";

Box Room(float x0, float x1)
{
    // The areas lie inside the collision room by the player's size: 15 at the sides, 24 above the
    // floor and 32 below the ceiling, so 332 - 32 = 300.
    return Box{ { x0, 0, 24 }, { x1, 100, 300 } };
}

std::string Item(const char *classname, float x)
{
    return std::string("{\n\"classname\" \"") + classname + "\"\n\"origin\" \"" + std::to_string(x) +
           " 50 40\"\n}\n";
}

class Goals : public Nav {
  protected:
    // 0 is not a valid handle, so a call made before Load has set this is refused.
    int gs = 0;
    int inventory[BOT_INVENTORY_ENTRIES] = {};
    // Stands in area 1, which runs from x 15 to 200, slightly above its floor at 24.
    float origin[3] = { 50, 50, 30 };

    // Both worlds' files, or only world 0's as most maps have.
    void Load(const std::string &items, bool bothWorlds = true)
    {
        // One long room for the collision model, three areas along it.
        std::string boxes = BoxesJson({ Room(15, 200), Room(200, 400), Room(400, 585) });
        // Dropping the opening brace of boxes merges its navigation object into this one, and its
        // last brace closes the whole. The map builder and the navigation builder then share one
        // description.
        std::string scene = "{\"shaders\": [{\"name\": \"textures/sample/wall\", \"contents\": 1}], "
                            "\"rooms\": [{\"mins\": [0, -15, 0], \"maxs\": [600, 115, 332]}], " +
                            boxes.substr(1);
        ASSERT_TRUE(BuildMap(scene, "goals"));
        for (const char *file : { "goals_b0.aas", "goals_b1.aas" }) {
            // Character 7 of the file name is the world digit.
            if (bothWorlds || file[7] == '0') {
                ASSERT_TRUE(Build(scene, file, "--checksum-of=" + Path("goals.bsp")));
            }
        }
        WriteWholeFile(base + "/items.c", kItems);
        // SetUp creates the maps folder but not this one, and the weights file cannot be written
        // without it.
        system(("mkdir -p '" + base + "/bots'").c_str());
        WriteWholeFile(base + "/bots/goal_i.c", kWeights);
        blhost::host.useEntityText = true;
        blhost::host.entityText = "{\n\"classname\" \"worldspawn\"\n}\n" + items;
        SetUpLibrary();
        ASSERT_EQ(BotGoalSetup(), BOTLIB_OK);
        ASSERT_EQ(be->BotLoadMap("goals"), BOTLIB_OK);
        // The entity text is needed while the map loads and is switched off once that is done.
        blhost::host.useEntityText = false;
        RunFrames();
        AAS_SetCurrentWorld(0);
        gs = be->ai.BotGoalStateAlloc(0);
        ASSERT_EQ(gs, 1);
        blhost::TakePrinted();
    }

    int Choose()
    {
        // No frame runs between the choices of a test, so the routing state kept per frame is
        // reset by hand.
        AAS_ResetFrameRouting();
        return be->ai.BotGoalChooseLongTerm(gs, origin, inventory, TFL_DEFAULT);
    }

    botGoal_t Top()
    {
        botGoal_t g;
        // On an empty stack the caller gets a goal of zeros instead of leftover memory.
        memset(&g, 0, sizeof(g));
        be->ai.BotGoalTop(gs, &g);
        return g;
    }
};

} // namespace

TEST_F(Goals, AMapWithOnlyItsFirstWorldHasItsItems)
{
    Load(Item("item_short", 100) + Item("item_long", 500), false);
    ASSERT_FALSE(aasworlds[1].loaded);
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    ASSERT_GT(be->ai.BotGoalForLevelItem(0, "Short", &goal), 0);
    // x 100 falls in area 1 (15 to 200) and x 500 in area 3 (400 to 585).
    EXPECT_EQ(goal.areaNum, 1);
    ASSERT_GT(be->ai.BotGoalForLevelItem(0, "Long", &goal), 0);
    EXPECT_EQ(goal.areaNum, 3);
}

TEST_F(Goals, TheStackHoldsSevenGoals)
{
    Load("");
    botGoal_t g;
    memset(&g, 0, sizeof(g));
    EXPECT_EQ(be->ai.BotGoalTop(gs, &g), 0);
    for (int i = 1; i <= 8; i++) {
        g.number = i;
        be->ai.BotGoalPush(gs, &g);
    }
    // The eighth push is refused and leaves the stack unchanged, so goal 7 stays on top with 6
    // below it.
    EXPECT_EQ(blhost::TakePrinted(), "3:goal heap overflow\n");
    EXPECT_EQ(Top().number, 7);
    botGoal_t second;
    ASSERT_EQ(be->ai.BotGoalSecond(gs, &second), 1);
    EXPECT_EQ(second.number, 6);
    be->ai.BotGoalStackClear(gs);
    be->ai.BotGoalPush(gs, &g);
    EXPECT_EQ(be->ai.BotGoalSecond(gs, &second), 0);
    be->ai.BotGoalPop(gs);
    // The second pop meets an empty stack and has to leave it empty.
    be->ai.BotGoalPop(gs);
    EXPECT_EQ(be->ai.BotGoalTop(gs, &g), 0);

    // 0 and 65 lie outside the range of handles, while 2 lies inside it but was not allocated,
    // hence the different message.
    struct Bad {
        int handle;
        const char *message;
    } bads[] = { { 0, "4:goal state handle 0 out of range\n" },
                 { 65, "4:goal state handle 65 out of range\n" },
                 { 2, "4:invalid goal state 2\n" } };
    for (const Bad &b : bads) {
        be->ai.BotGoalPush(b.handle, &g);
        EXPECT_EQ(blhost::TakePrinted(), b.message);
        EXPECT_EQ(be->ai.BotGoalChooseLongTerm(b.handle, origin, inventory, TFL_DEFAULT), 0);
        EXPECT_EQ(blhost::TakePrinted(), b.message);
    }
    be->ai.BotGoalStateFree(2);
    EXPECT_EQ(blhost::TakePrinted(), "4:invalid goal state handle 2\n");
}

TEST_F(Goals, WithoutWeightsNoGoalIsChosen)
{
    Load(Item("item_short", 500));
    EXPECT_EQ(Choose(), 0);
    EXPECT_EQ(be->ai.BotItemWeightsLoad(gs, "bots/missing_i.c"), BOTLIB_ITEM_WEIGHTS_FAILED);
    EXPECT_NE(blhost::TakePrinted().find("4:couldn't load weights\n"), std::string::npos);
    EXPECT_EQ(Choose(), 0);
    ASSERT_EQ(be->ai.BotItemWeightsLoad(gs, "bots/goal_i.c"), BOTLIB_OK);
    EXPECT_EQ(Choose(), 1);
    botGoal_t g = Top();
    EXPECT_EQ(g.flags, GOAL_FLAG_ITEM);
    EXPECT_EQ(g.mins[0], -8);
    EXPECT_GT(g.areaNum, 0);
    // Loading again lets the first weights go and keeps working.
    ASSERT_EQ(be->ai.BotItemWeightsLoad(gs, "bots/goal_i.c"), BOTLIB_OK);
    be->ai.BotItemWeightsFree(gs);
    be->ai.BotGoalStackClear(gs);
    // The choice above put the item in the avoid table. Clearing that leaves the missing weights
    // as the only reason for the 0 below.
    be->ai.BotAvoidGoalsClear(gs);
    EXPECT_EQ(Choose(), 0);
}

TEST_F(Goals, TheNearerItemWinsAndEqualScoresKeepTheNewest)
{
    // Newest first: the item defined last heads the list.
    Load(Item("item_short", 500) + Item("item_long", 300) + Item("item_none", 100) + Item("item_long", 310));
    ASSERT_EQ(be->ai.BotItemWeightsLoad(gs, "bots/goal_i.c"), BOTLIB_OK);
    ASSERT_EQ(Choose(), 1);
    // Items are numbered in the order of the entity text: 1 is short at 500, 2 long at 300, 3 none
    // at 100 and 4 long at 310.
    int first = Top().number;
    EXPECT_EQ(first, 4) << "the two long items share an area, so the newest";
    be->ai.BotGoalPop(gs);
    ASSERT_EQ(Choose(), 1);
    EXPECT_EQ(Top().number, 2) << "the first is avoided now";
    be->ai.BotGoalPop(gs);
    ASSERT_EQ(Choose(), 1);
    // Item 1 is in the farthest area, so it comes last. Item 3 is nearer but has no weight.
    EXPECT_EQ(Top().number, 1);
    be->ai.BotGoalPop(gs);
    EXPECT_EQ(Choose(), 0) << "every weighted item is avoided";

    // Respawn 40 is avoided for 20 s, respawn 10 for 30 s; a time that ends
    // exactly now has nothing left.
    float now = aasworld->time;
    EXPECT_FLOAT_EQ(be->ai.BotAvoidGoalTimeLeft(gs, 4), 20);
    EXPECT_FLOAT_EQ(be->ai.BotAvoidGoalTimeLeft(gs, 1), 30);
    // Moves the clock without running a frame. Item 4 has 20 - 20 = 0 seconds left and item 1 has
    // 30 - 20 = 10.
    aasworld->time = now + 20;
    EXPECT_FLOAT_EQ(be->ai.BotAvoidGoalTimeLeft(gs, 4), 0);
    EXPECT_FLOAT_EQ(be->ai.BotAvoidGoalTimeLeft(gs, 1), 10);
    be->ai.BotAvoidGoalRemove(gs, 1);
    EXPECT_FLOAT_EQ(be->ai.BotAvoidGoalTimeLeft(gs, 1), 0);
}

TEST_F(Goals, ANearbyGoalFitsTheTimeAndTheWayToTheLongTermGoal)
{
    Load(Item("item_short", 500) + Item("item_long", 300));
    ASSERT_EQ(be->ai.BotItemWeightsLoad(gs, "bots/goal_i.c"), BOTLIB_OK);
    AAS_ResetFrameRouting();
    EXPECT_EQ(be->ai.BotGoalChooseNearby(gs, origin, inventory, TFL_DEFAULT, nullptr, 1), 0) << "too far";
    AAS_ResetFrameRouting();
    ASSERT_EQ(be->ai.BotGoalChooseNearby(gs, origin, inventory, TFL_DEFAULT, nullptr, 10000), 1);
    // Both items fit the larger time, and the one at 300 is nearer than the one at 500.
    EXPECT_EQ(Top().number, 2);
    // With the long-term goal behind the bot, an item ahead is off the way.
    be->ai.BotGoalStateReset(gs);
    botGoal_t behind;
    memset(&behind, 0, sizeof(behind));
    VectorSet(behind.origin, 20, 50, 30);
    behind.areaNum = AAS_PointAreaNum(behind.origin);
    // The goal is 130 units back at x 20, while the nearest item is 150 ahead at x 300. From that
    // item the goal would be 280 away, farther than it is now.
    float from[3] = { 150, 50, 30 };
    AAS_ResetFrameRouting();
    EXPECT_EQ(be->ai.BotGoalChooseNearby(gs, from, inventory, TFL_DEFAULT, &behind, 10000), 0);
    // Touching: the goal box grown by the player box, bounds included.
    botGoal_t g;
    memset(&g, 0, sizeof(g));
    VectorSet(g.mins, -8, -8, -8);
    VectorSet(g.maxs, 8, 8, 8);
    // The player box adds 15 to the goal's 8 at the sides, so 23 still touches and 23.5 does not.
    // Below, the player's top is 32 above its origin, which makes the limit -8 - 32 = -40.
    float edge[3] = { 23, 0, 0 }, out[3] = { 23.5f, 0, 0 }, low[3] = { 0, 0, -40 };
    EXPECT_EQ(be->ai.BotGoalTouched(edge, &g), 1);
    EXPECT_EQ(be->ai.BotGoalTouched(out, &g), 0);
    EXPECT_EQ(be->ai.BotGoalTouched(low, &g), 1);
}
