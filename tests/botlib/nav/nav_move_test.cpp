// Movement on builder scenes: the travel handlers' actions for crafted
// links, the movement primitives, the grapple, the model types and the
// movement step's choice of links.
#include <math.h>

#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_action.h"
#include "botlib/bl_local.h"
#include "botlib/bl_move.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {

// Every room is 100 units deep in y, so the y of 50 used in the tests is its middle. The default
// floor of 24 is the z the tests give a bot that stands on the ground.
Box Room(float x0, float x1, float floor = 24, float top = 300)
{
    return Box{ { x0, 0, floor }, { x1, 100, top } };
}

// Tests either hand ms straight to the handlers, which needs no handle, or allocate a handle and
// go through be->ai. Either way the actions land in client 0's input, which Input reads back.
class Moves : public Nav {
  protected:
    botMoveState_t ms;

    // The order matters: the world file must exist before the library loads the map by name, and
    // world 0 is selected last so that the direct AAS calls in the tests work on it. The method
    // has to stay void, since a failing ASSERT returns without a value.
    void Load(const std::vector<Box> &boxes, const char *name, std::map<std::string, std::string> vars = {})
    {
        ASSERT_TRUE(Build(BoxesJson(boxes), std::string(name) + "_b0.aas"));
        SetUpLibrary(vars);
        ASSERT_EQ(be->BotLoadMap(name), BOTLIB_OK);
        BotMoveSetup();
        RunFrames();
        AAS_SetCurrentWorld(0);
        // Several tests compare the printed text exactly, so what loading printed is dropped here.
        blhost::TakePrinted();
        // Everything not set below starts at zero, among it viewOffset, jumpReachNum and
        // reachTimeout. Tests that expect a field to become 0 therefore first give it another
        // value.
        memset(&ms, 0, sizeof(ms));
        ms.thinkTime = 0.1f;
        ms.presenceType = PRESENCE_NORMAL;
        ms.moveFlags = MFL_ONGROUND;
        ms.client = 0;
        ms.entityNum = 0;
    }

    // Reading also consumes: the input is cleared afterwards, so the next call shows only what
    // later moves added. A test that skips a call leaves the earlier actions in place.
    botActionInput_t Input()
    {
        botActionInput_t in;
        be->ea.BotAction_ReadInput(0, 0.1f, &in);
        be->ea.BotAction_ClearInput(0, nullptr);
        be->ea.BotAction_ClearInput(0, nullptr);
        return in;
    }

    // Builds a link outside the world's own reachability list. faceNum and edgeNum stay 0, so a
    // test for a mover must fill them in itself. Both vectors need three elements, as they are
    // copied through data().
    aasReachability_t Reach(int type, const std::vector<float> &start, const std::vector<float> &end,
                            int area = 1)
    {
        aasReachability_t r;
        memset(&r, 0, sizeof(r));
        r.areaNum = area;
        r.travelType = type;
        VectorCopy(start.data(), r.start);
        VectorCopy(end.data(), r.end);
        return r;
    }
};

} // namespace

TEST_F(Moves, AWalkNearItsStartHeadsForItsEnd)
{
    Load({ Room(0, 400) }, "flat");
    VectorSet(ms.origin, 100, 60, 24);
    aasReachability_t r = Reach(TRAVEL_WALK, { 100, 50, 24 }, { 200, 50, 24 });
    botMoveResult_t result;
    ASSERT_TRUE(BotTravel(&ms, &r, &result));
    botActionInput_t in = Input();
    // The bot is 10 units from the start, and the direction runs from the bot itself to the end:
    // 200 - 100 = 100 in x and 50 - 60 = -10 in y. A direction taken from the link's start would
    // have no y part.
    vector3_t want = { 100, -10, 0 };
    VectorNormalize(want);
    EXPECT_NEAR(in.moveDir[0], want[0], 1e-4);
    EXPECT_NEAR(in.moveDir[1], want[1], 1e-4);
    EXPECT_FLOAT_EQ(in.speed, 400);
    EXPECT_NEAR(result.moveDir[0], want[0], 1e-4);
    // Far from the start it heads for the start.
    VectorSet(ms.origin, 300, 50, 24);
    BotTravel(&ms, &r, &result);
    // At x 300 the bot is 200 units past the start at x 100, so the way back is along negative x.
    EXPECT_NEAR(Input().moveDir[0], -1, 1e-4);
}

TEST_F(Moves, AGapAheadSlowsTheWalk)
{
    // The floor ends 20 units ahead of the bot: the probe 24 ahead drops.
    Load({ Room(0, 120), Room(120, 400, -300) }, "gap");
    VectorSet(ms.origin, 100, 50, 24);
    vector3_t dir = { 1, 0, 0 };
    // The result is the distance of the probe that found the drop, not of the edge: the edge is at
    // x 120, 20 units ahead, and the probe at 124 is the first one past it.
    EXPECT_EQ(BotGapAhead(ms.origin, dir, 0), 24);
    // The start lies 200 units ahead, so the bot heads for it along positive x, straight over the
    // gap.
    aasReachability_t r = Reach(TRAVEL_WALK, { 300, 50, 24 }, { 320, 50, 24 });
    botMoveResult_t result;
    BotTravel(&ms, &r, &result);
    // With a gap at 24 the speed is 40 + 2 * 24 = 88 in place of the full 400.
    EXPECT_FLOAT_EQ(Input().speed, 40 + 2 * 24);
    ms.moveFlags |= MFL_WALK;
    BotTravel(&ms, &r, &result);
    botActionInput_t in = Input();
    // Walking uses a slower formula for the same gap, 20 + 24 = 44, and the walk flag has to reach
    // the input as well.
    EXPECT_FLOAT_EQ(in.speed, 20 + 24);
    EXPECT_EQ(in.actionFlags & ACTION_WALK, ACTION_WALK);
    // Away from the edge nothing lies ahead.
    VectorSet(ms.origin, 10, 50, 24);
    EXPECT_EQ(BotGapAhead(ms.origin, dir, 0), 0);
}

TEST_F(Moves, ARocketJumpAlwaysSelectsItsWeaponAndLooksDown)
{
    Load({ Room(0, 400) }, "rocket");
    struct Case {
        float x;
        bool jumps;
    } cases[] = { { 100, false }, { 198, true } };
    for (const Case &c : cases) {
        VectorSet(ms.origin, c.x, 50, 24);
        aasReachability_t r = Reach(TRAVEL_ROCKETJUMP, { 200, 50, 24 }, { 300, 50, 200 });
        botMoveResult_t result;
        BotTravel(&ms, &r, &result);
        // The weapon and the downward view are expected in both cases, so they are already in
        // place on the approach, before the jump itself.
        EXPECT_EQ(result.weapon, 5);
        EXPECT_EQ(result.flags, MOVERESULT_MOVEMENTVIEWSET | MOVERESULT_MOVEMENTWEAPON);
        EXPECT_FLOAT_EQ(result.idealViewAngles[0], 90);
        botActionInput_t in = Input();
        EXPECT_EQ(in.weapon, 5);
        EXPECT_FLOAT_EQ(in.viewAngles[0], 90);
        EXPECT_EQ((in.actionFlags & (ACTION_JUMP | ACTION_ATTACK)) != 0, c.jumps);
        // Both values are 400. The approach is written as 5 times the distance, with the 100 units
        // left cut to 80.
        EXPECT_FLOAT_EQ(in.speed, c.jumps ? 400 : 5 * 80);
    }
}

TEST_F(Moves, MovingAlongADirectionInTheAirDoesNothing)
{
    Load({ Room(0, 400) }, "air");
    int handle = be->ai.BotMoveStateAlloc();
    botMoveInit_t init;
    memset(&init, 0, sizeof(init));
    // At z 200 over a floor at 24, and with no MFL_ONGROUND passed in, the bot counts as airborne.
    VectorSet(init.origin, 100, 50, 200);
    init.thinkTime = 0.1f;
    init.presenceType = PRESENCE_NORMAL;
    be->ai.BotMoveStateInit(handle, &init);
    vector3_t dir = { 1, 0, 0 };
    // Doing nothing in the air still returns 1. The 0 further down is for a handle that is out of
    // range.
    EXPECT_EQ(be->ai.BotMoveAlongDirection(handle, dir, 300, 0), 1);
    botActionInput_t in = Input();
    EXPECT_EQ(in.speed, 0);
    EXPECT_EQ(in.actionFlags, 0);
    // On the ground it walks.
    init.origin[2] = 24;
    init.orMoveFlags = MFL_ONGROUND;
    be->ai.BotMoveStateInit(handle, &init);
    EXPECT_EQ(be->ai.BotMoveAlongDirection(handle, dir, 300, 0), 1);
    EXPECT_FLOAT_EQ(Input().speed, 300);
    EXPECT_EQ(be->ai.BotMoveAlongDirection(66, dir, 300, 0), 0);
    EXPECT_EQ(blhost::TakePrinted(), "4:move state handle 66 out of range\n");
}

TEST_F(Moves, AirSteeringFindsTheCrossingOrGivesUp)
{
    Load({ Room(0, 400) }, "steer");
    vector3_t origin = { 0, 0, 100 }, target = { 50, 0, 0 }, dir;
    float speed = 0;
    // At 4000 units per second upward the bot would need about ten seconds to come back down, so
    // no crossing of the target's height is found. The result is then 0, with a zero direction and
    // the full speed.
    vector3_t up = { 0, 0, 4000 };
    EXPECT_EQ(BotAirSteer(origin, up, target, dir, &speed), 0);
    EXPECT_FLOAT_EQ(speed, 400);
    EXPECT_EQ(VectorLength(dir), 0);
    // Falling from rest: 8 units in the first 0.1 s step, 16 in the next ...
    vector3_t still = { 0, 0, 0 };
    ASSERT_EQ(BotAirSteer(origin, still, target, dir, &speed), 1);
    EXPECT_NEAR(dir[0], 1, 1e-4);
    // The steps fall 8, 16, 24 and 32 units, 80 in all, so the fifth, of 40, crosses the 100 units
    // down to the target. The target is then still 50 units away in the plane; that is cut to 32
    // and multiplied by 13, which gives 416.
    EXPECT_FLOAT_EQ(speed, 13 * 32);
}

TEST_F(Moves, WithLaserhookTheHookIsNeverSeenAndLetGo)
{
    Load({ Room(0, 400) }, "hook", { { "laserhook", "1" } });
    VectorSet(ms.origin, 100, 50, 24);
    aasReachability_t r = Reach(TRAVEL_GRAPPLE, { 100, 50, 24 }, { 300, 50, 24 });
    // Look where the hook must go, so it is fired at once.
    vector3_t view = { 200, 0, -ms.viewOffset[2] };
    // The angles must match the direction to the link's end, because the hook is fired only once
    // the view is on it.
    VectorToAngles(view, ms.viewAngles);
    botMoveResult_t result;
    // The list is compared as a whole below, so commands from loading must not be in it.
    blhost::host.commands.clear();
    // The hook goes out at time 10, and the wait is counted from there: 10.3 is 0.3 s later and
    // inside the 0.4 s, 10.5 is 0.5 s later and past it.
    aasworld->time = 10;
    BotTravel(&ms, &r, &result);
    EXPECT_EQ(blhost::host.commands, std::vector<std::string>{ "0:hookon" });
    EXPECT_TRUE(ms.moveFlags & MFL_GRAPPLE_OUT);
    aasworld->time = 10.3f;
    BotTravel(&ms, &r, &result);
    EXPECT_EQ(blhost::host.commands.size(), 1u) << "within 0.4 s the hook is waited for";
    aasworld->time = 10.5f;
    BotTravel(&ms, &r, &result);
    EXPECT_EQ(blhost::host.commands.back(), "0:hookoff");
    EXPECT_FALSE(ms.moveFlags & MFL_GRAPPLE_OUT);
    EXPECT_TRUE(ms.moveFlags & MFL_GRAPPLE_RELEASED);
    // A timeout of 0 lies in the past, so the link is given up along with the hook.
    EXPECT_EQ(ms.reachTimeout, 0);
}

TEST_F(Moves, MoverQueriesWithoutTheirEntity)
{
    Load({ Room(0, 400) }, "mover");
    aasReachability_t r = Reach(TRAVEL_FUNCBOB, { 100, 50, 24 }, { 300, 50, 24 });
    // For a mover's link faceNum holds the number of the mover's model, not a face. No entity has
    // model 7 here.
    r.faceNum = 7;
    // Two 16-bit numbers share the field, 100 in the high half and 200 in the low half.
    r.edgeNum = (100 << 16) | 200;
    vector3_t start, end, origin;
    // Filled with junk first, so that the zero length below proves the function wrote the vector
    // even though it found no entity.
    memset(start, 0x5a, sizeof(start));
    BotFuncBobStartEnd(&r, start, end, origin);
    EXPECT_EQ(blhost::TakePrinted(), "1:BotFuncBobStartEnd: no entity with model 7\n");
    EXPECT_EQ(VectorLength(start), 0);
    EXPECT_EQ(VectorLength(end), 0);
    EXPECT_EQ(BotStandsOnMover(start, 0, &r), 0);
    EXPECT_EQ(BotMoverIsDown(&r), 0);
    // One line comes from each of the two queries. Without its entity a mover counts neither as
    // stood on nor as down.
    EXPECT_EQ(blhost::TakePrinted(), "1:no entity with model 7\n1:no entity with model 7\n");
}

TEST_F(Moves, ModelTypesComeFromTheMapEntities)
{
    // The text must be in place before Load, because the entities are taken from it while the map
    // loads. Switching it off afterwards does not take them away again.
    blhost::host.useEntityText = true;
    blhost::host.entityText = "{\n\"classname\" \"func_plat\"\n\"model\" \"*3\"\n}\n"
                              "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*4\"\n}\n"
                              "{\n\"classname\" \"func_door\"\n\"model\" \"*5\"\n}\n"
                              "{\n\"classname\" \"func_plat\"\n\"model\" \"*256\"\n}\n";
    Load({ Room(0, 400) }, "models");
    blhost::host.useEntityText = false;
    // Run again here because Load threw away the prints of its own setup, and the message about
    // the bad model number is part of the test.
    BotModelTypesInit();
    EXPECT_EQ(blhost::TakePrinted(), "1:entity func_plat model number out of range\n");
    EXPECT_EQ(BotModelType(3), MODELTYPE_FUNC_PLAT);
    EXPECT_EQ(BotModelType(4), MODELTYPE_FUNC_BOB);
    // A door is read like the others but has no model type of its own. The numbers 256 and -1 lie
    // outside the table and also give 0 instead of reading past it.
    EXPECT_EQ(BotModelType(5), 0);
    EXPECT_EQ(BotModelType(256), 0);
    EXPECT_EQ(BotModelType(-1), 0);
}

TEST_F(Moves, TheStepFollowsTheRouteAndStopsInTheGoalArea)
{
    Load({ Room(0, 200), Room(200, 400), Room(400, 600) }, "line3");
    int handle = be->ai.BotMoveStateAlloc();
    botMoveInit_t init;
    memset(&init, 0, sizeof(init));
    VectorSet(init.origin, 100, 50, 24);
    init.thinkTime = 0.1f;
    init.presenceType = PRESENCE_NORMAL;
    init.orMoveFlags = MFL_ONGROUND;
    be->ai.BotMoveStateInit(handle, &init);
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    VectorSet(goal.origin, 500, 50, 30);
    // The goal's z of 30 is 6 units above the floor, which puts the point inside the third room
    // and not on its boundary.
    goal.areaNum = AAS_PointAreaNum(goal.origin);
    ASSERT_GT(goal.areaNum, 0);
    botMoveResult_t result;
    be->ai.BotMoveTowardGoal(&result, handle, &goal, TFL_DEFAULT);
    EXPECT_EQ(result.failure, 0);
    EXPECT_EQ(result.travelType, TRAVEL_WALK);
    EXPECT_TRUE(result.flags & MOVERESULT_LOOKAHEAD_VIEW);
    EXPECT_GT(Input().moveDir[0], 0.9f);
    // The pointer stays good while the handle is in use, so it also shows the state after the
    // second BotMoveStateInit below.
    botMoveState_t *s = BotMoveStateFromHandle(handle);
    ASSERT_GT(s->lastReachNum, 0);
    vector3_t middle = { 300, 50, 30 };
    // The chosen link leads into the neighbouring room, the next one on the route, and not
    // directly to the goal's area.
    EXPECT_EQ(aasworld->reachability[s->lastReachNum].areaNum, AAS_PointAreaNum(middle));
    // A look target along the route, 100 units ahead.
    vector3_t target;
    ASSERT_EQ(be->ai.BotMoveLookTarget(handle, &goal, TFL_DEFAULT, 100, target), 1);
    // The bot stands at x 100, so 100 units along the straight route is x 200. The tolerance
    // allows for where the links lie.
    EXPECT_NEAR(target[0], 200, 20);

    // Inside the goal area the step heads for the goal and forgets the route.
    VectorSet(init.origin, 450, 50, 24);
    be->ai.BotMoveStateInit(handle, &init);
    be->ai.BotMoveTowardGoal(&result, handle, &goal, TFL_DEFAULT);
    EXPECT_EQ(result.travelType, TRAVEL_WALK);
    EXPECT_EQ(s->lastReachNum, 0);
    botActionInput_t in = Input();
    // The goal is 500 - 450 = 50 units away, and the bot slows down as it comes closer: 4 * 50 =
    // 200.
    EXPECT_FLOAT_EQ(in.speed, 4 * 50);
    // A stale goal area counts as no goal.
    goal.areaNum = aasworld->numAreas + 5;
    be->ai.BotMoveTowardGoal(&result, handle, &goal, TFL_DEFAULT);
    EXPECT_EQ(result.failure, 1);
    be->ai.BotMoveTowardGoal(&result, handle, nullptr, TFL_DEFAULT);
    EXPECT_EQ(result.failure, 1);
}

TEST_F(Moves, AnElevatorThatIsUpIsWaitedFor)
{
    Load({ Room(0, 400) }, "plat");
    // The platform's entity (a mover, type 4) far above its boarding point.
    botEntityUpdate_t u;
    memset(&u, 0, sizeof(u));
    u.type = 4;
    u.solid = 3;
    // The same number as the link's faceNum below, which is how the link finds this entity.
    u.modelIndex = 3;
    VectorSet(u.origin, 200, 50, 400);
    VectorCopy(u.origin, u.oldOrigin);
    be->BotStartFrame(aasworld->time + 0.1f);
    AAS_SetCurrentWorld(0);
    ASSERT_EQ(be->BotUpdateEntity(5, &u), BOTLIB_OK);
    aasReachability_t r = Reach(TRAVEL_ELEVATOR, { 200, 50, 24 }, { 300, 50, 424 });
    r.faceNum = 3;
    VectorSet(ms.origin, 100, 50, 24);
    // Repeated so that waiting is shown to be stable: a step must not change the state in a way
    // that ends the wait while the platform is still up.
    for (int step = 0; step < 3; step++) {
        botMoveResult_t result;
        BotTravel(&ms, &r, &result);
        EXPECT_EQ(result.type, 1);
        EXPECT_EQ(result.flags, MOVERESULT_WAITING);
        botActionInput_t in = Input();
        // The boarding point is 100 units away; the distance is cut to 60, and 6 * 60 = 360.
        EXPECT_FLOAT_EQ(in.speed, 6 * 60) << "walking to the boarding point";
    }
    // Near the exit the bot steps off and stops using the link.
    VectorSet(ms.origin, 290, 50, 424);
    // A value that is plainly not 0, so that the reset by the handler can be seen.
    ms.reachTimeout = 99;
    botMoveResult_t result;
    BotTravel(&ms, &r, &result);
    EXPECT_EQ(ms.reachTimeout, 0);
    EXPECT_EQ(result.type, 0);
}

TEST_F(Moves, AJumpRunsUpFromBehindItsStart)
{
    // The jump's start area reaches 80 units behind the start.
    Load({ Room(0, 400) }, "runup");
    aasReachability_t r = Reach(TRAVEL_JUMP, { 300, 50, 24 }, { 400, 50, 24 });
    ms.reachAreaNum = 1;
    // A marker: the handler copies it to jumpReachNum once the run at the jump begins, which tells
    // the two phases apart.
    ms.lastReachNum = 7;
    VectorSet(ms.origin, 100, 50, 24);
    botMoveResult_t result;
    BotTravel(&ms, &r, &result);
    botActionInput_t in = Input();
    EXPECT_NEAR(in.moveDir[0], 1, 1e-4) << "toward the run-up point at 220";
    // The run-up point is the start at 300 less the 80 units, so 220. It is 120 units from the
    // bot, cut to 80.
    EXPECT_FLOAT_EQ(in.speed, 5 * 80);
    EXPECT_EQ(ms.jumpReachNum, 0);
    // At the run-up point it runs at the jump.
    VectorSet(ms.origin, 222, 50, 24);
    BotTravel(&ms, &r, &result);
    in = Input();
    EXPECT_FLOAT_EQ(in.speed, 400);
    EXPECT_EQ(ms.jumpReachNum, 7);
    // At x 222 the bot is 78 units from the start, too far for a jump of either kind. At 290 it is
    // 10 units away, and the jump comes.
    EXPECT_EQ(in.actionFlags & (ACTION_JUMP | ACTION_DELAYEDJUMP), 0);
    // Close to the start it jumps.
    VectorSet(ms.origin, 290, 50, 24);
    BotTravel(&ms, &r, &result);
    EXPECT_EQ(Input().actionFlags & ACTION_JUMP, ACTION_JUMP);
}

TEST_F(Moves, ALinkIsKeptWhileTheBotMakesProgress)
{
    Load({ Room(0, 200), Room(200, 400), Room(400, 600) }, "progress");
    int handle = be->ai.BotMoveStateAlloc();
    botMoveInit_t init;
    memset(&init, 0, sizeof(init));
    VectorSet(init.origin, 100, 50, 30);
    init.thinkTime = 0.1f;
    init.presenceType = PRESENCE_NORMAL;
    init.orMoveFlags = MFL_ONGROUND;
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    VectorSet(goal.origin, 500, 50, 30);
    goal.areaNum = AAS_PointAreaNum(goal.origin);
    botMoveResult_t result;
    be->ai.BotMoveStateInit(handle, &init);
    be->ai.BotMoveTowardGoal(&result, handle, &goal, TFL_DEFAULT);
    botMoveState_t *s = BotMoveStateFromHandle(handle);
    ASSERT_GT(s->lastReachNum, 0);
    // A marker the choice of a new link clears.
    struct Case {
        float ago, moved;
        // A bot that has not moved since 0.3 s ago is stuck and gets a new link. Having moved 10
        // units counts as progress, and a position from 0.6 s ago is too old to judge by, so the
        // link stays even without movement.
        bool kept;
    } cases[] = { { 0.3f, 0, false }, { 0.3f, 10, true }, { 0.6f, 0, true } };
    float now = aasworld->time;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ago);
        s->jumpReachNum = 99;
        s->lastMoveTime = now - c.ago;
        VectorSet(s->lastOrigin, 100 - c.moved, 50, 30);
        // This puts the bot back at x 100, so it has moved exactly c.moved from lastOrigin. It
        // must leave lastOrigin, lastMoveTime and the marker as set above, or the cases would all
        // look alike.
        be->ai.BotMoveStateInit(handle, &init);
        be->ai.BotMoveTowardGoal(&result, handle, &goal, TFL_DEFAULT);
        EXPECT_EQ(s->jumpReachNum == 99, c.kept);
    }
}

TEST_F(Moves, LinesCrossInThePlane)
{
    Load({ Room(0, 400) }, "lines");
    vector3_t p1 = { 0, 0, 0 }, p2 = { 10, 10, 0 }, p3 = { 0, 10, 0 }, p4 = { 10, 0, 0 }, out;
    ASSERT_EQ(BotLineIntersection2D(p1, p2, p3, p4, out), 1);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 5);
    // The first line shifted up by 1, so the two are parallel and there is no crossing to report.
    vector3_t q3 = { 0, 1, 0 }, q4 = { 10, 11, 0 };
    EXPECT_EQ(BotLineIntersection2D(p1, p2, q3, q4, out), 0);
    VectorSet(ms.origin, 100, 50, 24);
    // The end lies 20 units ahead of the bot and the start 50, so the expected 3 * 20 shows that
    // only the distance to the end sets the speed.
    aasReachability_t r = Reach(TRAVEL_WALK, { 150, 50, 24 }, { 120, 50, 24 });
    botMoveResult_t result;
    BotTravel_WalkToEnd(&ms, &r, &result);
    EXPECT_FLOAT_EQ(Input().speed, 3 * 20);
}

// Each travel type's row: whether it has a move, how long a link of it is
// followed, and the routing's flag. A type without a move, or a value no
// type has, is no move and an error print with the longest usual time.
TEST_F(Moves, EachTravelTypeHasItsMoveTimeAndFlag)
{
    Load({ Room(0, 400) }, "flat");
    static const struct {
        int type;
        int limit; // 0: no move
        int flag;
    } rows[] = {
        { TRAVEL_INVALID, 0, TFL_INVALID },
        { TRAVEL_WALK, 5, TFL_WALK },
        { TRAVEL_CROUCH, 5, TFL_CROUCH },
        { TRAVEL_BARRIERJUMP, 5, TFL_BARRIERJUMP },
        { TRAVEL_JUMP, 5, TFL_JUMP },
        { TRAVEL_LADDER, 6, TFL_LADDER },
        { TRAVEL_WALKOFFLEDGE, 5, TFL_WALKOFFLEDGE },
        { TRAVEL_SWIM, 5, TFL_SWIM },
        { TRAVEL_WATERJUMP, 5, TFL_WATERJUMP },
        { TRAVEL_TELEPORT, 5, TFL_TELEPORT },
        { TRAVEL_ELEVATOR, 10, TFL_ELEVATOR },
        { TRAVEL_ROCKETJUMP, 6, TFL_ROCKETJUMP },
        { TRAVEL_BFGJUMP, 0, TFL_BFGJUMP },
        { TRAVEL_GRAPPLE, 8, TFL_GRAPPLEHOOK },
        { TRAVEL_DOUBLEJUMP, 0, TFL_DOUBLEJUMP },
        { TRAVEL_RAMPJUMP, 0, TFL_RAMPJUMP },
        { TRAVEL_STRAFEJUMP, 0, TFL_STRAFEJUMP },
        { TRAVEL_JUMPPAD, 10, TFL_JUMPPAD },
        { TRAVEL_FUNCBOB, 10, TFL_FUNCBOB },
        { 0, 0, TFL_INVALID },
        { TRAVEL_NUM_TYPES, 0, TFL_INVALID },
        { 31, 0, TFL_INVALID },
        { -1, 0, TFL_INVALID },
    };
    for (const auto &row : rows) {
        VectorSet(ms.origin, 100, 50, 24);
        aasReachability_t r = Reach(row.type, { 100, 50, 24 }, { 200, 50, 24 });
        botMoveResult_t result;
        EXPECT_EQ(BotTravel(&ms, &r, &result), row.limit ? 1 : 0) << row.type;
        EXPECT_EQ(BotFinishTravel(&ms, &r, &result), row.limit ? 1 : 0) << row.type;
        // BotTravel and BotFinishTravel may have printed too. Dropping that leaves only the output
        // of BotReachTimeLimit for the comparison.
        blhost::TakePrinted();
        EXPECT_EQ(BotReachTimeLimit(&r), row.limit ? row.limit : 8) << row.type;
        EXPECT_EQ(blhost::TakePrinted(),
                  row.limit ? std::string()
                            : "3:travel type " + std::to_string(row.type) + " not implemented yet\n")
            << row.type;
        // The flag does not depend on there being a move: TRAVEL_BFGJUMP has none and still keeps
        // TFL_BFGJUMP, while values outside the types, such as 31 or -1, give TFL_INVALID.
        EXPECT_EQ(AAS_TravelFlagOfType(row.type), row.flag) << row.type;
    }
}
