// What the game module gets from the decision side of the library before
// it is set up, as in the running program: states exist, navigation
// queries answer neutrally, and the host's own services are asked.
#include "fixtures/botlib/bl_fixture.h"
#include "botlib/aas_bspq.h"
#include "botlib/aas_move.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routetable.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_visibility.h"
#include "botlib/bl_goal.h"
#include "botlib/bl_local.h"
#include "botlib/bl_move.h"

using namespace blfix;

namespace {

int g_contentsAsked;
int Contents(const float *p)
{
    g_contentsAsked++;
    return p[2] < 0 ? 0x20 : 0;
}

} // namespace

TEST_F(BotLib, DecisionSlotsBeforeSetUp)
{
    botLibImports_t im = Imports();
    im.PointContents = Contents;
    exports = BotLibGetExports(BOTLIB_API_VERSION, &im);
    ASSERT_FALSE(botlibglobals.setUp);

    // Goal and move states are allocated and freed.
    int gs = exports->ai.BotGoalStateAlloc(3);
    int ms = exports->ai.BotMoveStateAlloc();
    EXPECT_EQ(gs, 1);
    EXPECT_EQ(ms, 1);
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    goal.areaNum = 1;
    exports->ai.BotGoalPush(gs, &goal);
    botGoal_t top;
    EXPECT_EQ(exports->ai.BotGoalTop(gs, &top), 1);
    int inventory[BOT_INVENTORY_ENTRIES] = {};
    float origin[3] = { 0, 0, 10 };
    EXPECT_EQ(exports->ai.BotGoalChooseLongTerm(gs, origin, inventory, 0x1380fbe), 0);
    botMoveResult_t result;
    memset(&result, 0x5a, sizeof(result));
    exports->ai.BotMoveTowardGoal(&result, ms, &goal, 0x1380fbe);
    EXPECT_EQ(result.failure, 1);
    EXPECT_EQ(result.type, 0);
    EXPECT_EQ(result.flags, 0);
    EXPECT_EQ(exports->ai.BotMoveStartArea(origin, 0), 0);
    float target[3];
    EXPECT_EQ(exports->ai.BotMoveLookTarget(ms, &goal, 0x1380fbe, 100, target), 0);
    EXPECT_EQ(exports->ai.BotMoveVisiblePosition(origin, 1, &goal, 0x1380fbe, target), 0);
    exports->ai.BotGoalStateFree(gs);
    exports->ai.BotMoveStateFree(ms);
    EXPECT_TRUE(g_zone.empty());

    // The presence boxes are the fixed player boxes.
    float mins[3], maxs[3];
    exports->aas.AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mins, maxs);
    EXPECT_EQ(mins[2], -24);
    EXPECT_EQ(maxs[2], 32);
    exports->aas.AAS_PresenceTypeBoundingBox(PRESENCE_CROUCH, mins, maxs);
    EXPECT_EQ(maxs[0], 15);
    EXPECT_EQ(maxs[2], 8);

    // Contents and liquid ask the host; liquid looks 2 units down.
    g_contentsAsked = 0;
    float dry[3] = { 0, 0, 2.5f }, wet[3] = { 0, 0, 1.5f };
    EXPECT_EQ(exports->aas.AAS_ContentsAtPoint(wet), 0);
    EXPECT_EQ(exports->aas.AAS_PointInLiquid(dry), 0);
    EXPECT_EQ(exports->aas.AAS_PointInLiquid(wet), 1);
    EXPECT_EQ(g_contentsAsked, 3);

    // Navigation answers neutrally.
    EXPECT_EQ(exports->aas.AAS_TimeToGoalArea(1, origin, 2, 0x1380fbe), 0);
    exports->aas.AAS_BlockAreasInBox(origin, origin, 1);
    aasPrediction_t p;
    memset(&p, 0x5a, sizeof(p));
    float zero[3] = { 0, 0, 0 };
    EXPECT_EQ(exports->aas.PredictMovement(&p, 0, origin, 2, 1, zero, zero, 1, 10, 0.1f, 1, 0, 0), 0);
    EXPECT_EQ(p.frames, 0);
    EXPECT_EQ(exports->aas.AAS_FindHidingSpot(origin, 0, 1, origin, 1, 1, target), 0);
    EXPECT_EQ(exports->aas.AAS_FindVantageSpot(0, 1, 2, 100, 0x1380fbe, target), 0);
    exports->aas.AAS_EmptyExport();
    EXPECT_EQ(Printed(), "");
}
