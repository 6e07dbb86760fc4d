// A bot driven frame by frame the way the server game module drives it:
// goal choice by fuzzy item weights, the movement step, the elementary
// actions read back as its input, and a small player mover over the
// collision model standing in for the game's physics.
#include <math.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_action.h"
#include "botlib/bl_goal.h"
#include "botlib/bl_items.h"
#include "botlib/bl_local.h"
#include "botlib/bl_move.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {

const char *kItems = R"(iteminfo "item_health"
{
    name "Health"
    model "models/health.md3"
    modelindex 3
    type 4
    index 10
    respawntime 30
    mins {-15, -15, -15}
    maxs {15, 15, 15}
}
)";

const char *kWeights = R"(weight "item_health"
{
    return 50;
}
)";

struct Player {
    float origin[3];
    float velocity[3] = { 0, 0, 0 };
    bool onGround = false;
    // The game's own player movement (friction and acceleration) in place
    // of the plain one that sets the velocity outright.
    bool game = false;
    bool jumpHeld = false, jumpNext = false;
    // The game's movement frames in one bot frame (2 on a server of 20
    // frames a second with a bot thinking every 0.1 s).
    int ticks = 1;
};

const float kMins[3] = { -15, -15, -24 }, kMaxs[3] = { 15, 15, 32 };

botTrace_t HostTrace(const float *start, const float *end)
{
    botTrace_t tr;
    memset(&tr, 0, sizeof(tr));
    botimport.Trace(&tr, start, kMins, kMaxs, end, 0, 1);
    return tr;
}

// A ladder of the game: a wall face at this x, facing +x, up to this
// height; climbing presses against it.
struct Ladder {
    bool on = false;
    float x = 0, top = 0;
} g_ladder;

void MovePlayer(Player *p, float dt);
void RunGamePlayer(Player *p, const botActionInput_t &in, float dt);

// The game's side of a frame: the bot's input becomes a velocity, the box
// slides and steps over the map's brushes and falls under gravity; with
// the ascend bit against the ladder it climbs.

void RunPlayer(Player *p, const botActionInput_t &in, float dt)
{
    if (p->game) {
        RunGamePlayer(p, in, dt);
        return;
    }
    if (g_ladder.on && (in.actionFlags & ACTION_MOVEUP) && p->origin[0] + kMins[0] < g_ladder.x + 2 &&
        p->origin[2] + kMins[2] < g_ladder.top + 8) {
        p->velocity[0] = -100;
        p->velocity[1] = 0;
        p->velocity[2] = 200;
        float up[3] = { p->origin[0], p->origin[1], p->origin[2] + p->velocity[2] * dt };
        botTrace_t tr = HostTrace(p->origin, up);
        VectorCopy(tr.endPos, p->origin);
        float side[3] = { p->origin[0] + p->velocity[0] * dt, p->origin[1], p->origin[2] };
        tr = HostTrace(p->origin, side);
        VectorCopy(tr.endPos, p->origin);
        p->onGround = false;
        return;
    }
    float wish[3] = { in.moveDir[0] * in.speed, in.moveDir[1] * in.speed, 0 };
    float len = sqrtf(wish[0] * wish[0] + wish[1] * wish[1]);
    if (len > 320) {
        wish[0] *= 320 / len;
        wish[1] *= 320 / len;
    }
    if (p->onGround) {
        p->velocity[0] = wish[0];
        p->velocity[1] = wish[1];
    } else {
        // Little control in the air.
        p->velocity[0] += (wish[0] - p->velocity[0]) * 0.1f;
        p->velocity[1] += (wish[1] - p->velocity[1]) * 0.1f;
    }
    if (p->onGround && (in.actionFlags & ACTION_JUMP))
        p->velocity[2] = 270;
    p->velocity[2] -= 800 * dt;

    MovePlayer(p, dt);
}

// The game's player movement: on the ground friction 6 (stop speed 100)
// and acceleration 10, in the air acceleration 1; the bot's speed 400 is
// the full running speed 320; a jump needs the key released in between,
// and a jump soon is a jump in the next frame.
void RunGamePlayer(Player *p, const botActionInput_t &in, float dt)
{
    bool jump = (in.actionFlags & ACTION_JUMP) || p->jumpNext;
    p->jumpNext = (in.actionFlags & ACTION_DELAYEDJUMP) != 0;
    float wish[2] = { in.moveDir[0], in.moveDir[1] };
    float len = sqrtf(wish[0] * wish[0] + wish[1] * wish[1]);
    float wishSpeed = 0;
    if (len > 0) {
        wish[0] /= len;
        wish[1] /= len;
        wishSpeed = std::min(std::max(in.speed, 0.0f), 400.0f) * 0.8f;
    }
    float tick = dt / p->ticks;
    for (int i = 0; i < p->ticks; i++) {
        float accel = 1;
        if (p->onGround && jump && !p->jumpHeld) {
            p->velocity[2] = 270;
            p->onGround = false;
        } else if (p->onGround) {
            float speed = sqrtf(p->velocity[0] * p->velocity[0] + p->velocity[1] * p->velocity[1]);
            if (speed < 1) {
                p->velocity[0] = p->velocity[1] = 0;
            } else {
                float drop = std::max(speed, 100.0f) * 6 * tick;
                float scale = std::max(speed - drop, 0.0f) / speed;
                p->velocity[0] *= scale;
                p->velocity[1] *= scale;
            }
            accel = 10;
        }
        p->jumpHeld = jump;
        float add = wishSpeed - (p->velocity[0] * wish[0] + p->velocity[1] * wish[1]);
        if (add > 0) {
            float step = std::min(accel * tick * wishSpeed, add);
            p->velocity[0] += step * wish[0];
            p->velocity[1] += step * wish[1];
        }
        p->velocity[2] -= 800 * tick;
        MovePlayer(p, tick);
    }
}

// The box slides and steps along its velocity and falls under gravity.
void MovePlayer(Player *p, float dt)
{
    float move[3] = { p->velocity[0] * dt, p->velocity[1] * dt, 0 };
    for (int bump = 0; bump < 3 && (move[0] || move[1]); bump++) {
        float end[3] = { p->origin[0] + move[0], p->origin[1] + move[1], p->origin[2] };
        botTrace_t tr = HostTrace(p->origin, end);
        if (tr.fraction >= 1) {
            VectorCopy(tr.endPos, p->origin);
            break;
        }
        // Step up to 18 units when that gets further.
        float up[3] = { p->origin[0], p->origin[1], p->origin[2] + 18 };
        botTrace_t trUp = HostTrace(p->origin, up);
        float ahead[3] = { trUp.endPos[0] + move[0], trUp.endPos[1] + move[1], trUp.endPos[2] };
        botTrace_t trAhead = HostTrace(trUp.endPos, ahead);
        float down[3] = { trAhead.endPos[0], trAhead.endPos[1], p->origin[2] };
        botTrace_t trDown = HostTrace(trAhead.endPos, down);
        if (trAhead.fraction > tr.fraction && !trDown.startSolid) {
            VectorCopy(trDown.endPos, p->origin);
            break;
        }
        VectorCopy(tr.endPos, p->origin);
        float rest = 1 - tr.fraction;
        float dot = move[0] * tr.plane.normal[0] + move[1] * tr.plane.normal[1];
        move[0] = (move[0] - dot * tr.plane.normal[0]) * rest;
        move[1] = (move[1] - dot * tr.plane.normal[1]) * rest;
    }
    float fall[3] = { p->origin[0], p->origin[1], p->origin[2] + p->velocity[2] * dt };
    botTrace_t tr = HostTrace(p->origin, fall);
    VectorCopy(tr.endPos, p->origin);
    if (tr.fraction < 1)
        p->velocity[2] = 0;
    float below[3] = { p->origin[0], p->origin[1], p->origin[2] - 1 };
    tr = HostTrace(p->origin, below);
    p->onGround = tr.fraction < 1 && tr.plane.normal[2] > 0.7f;
    if (p->onGround && p->velocity[2] < 0)
        p->velocity[2] = 0;
}

struct Spot {
    float x, y;
};

// The areas a watched run stood in, each once in a row.
std::string Trail(const std::vector<int> &areas)
{
    std::string trail;
    for (int a : areas)
        trail += " " + std::to_string(a);
    return trail;
}

std::string Where(const Player &p);
botGoal_t ItemGoal();

class Bot : public Nav {
  protected:
    int goalState = 0, moveState = 0;
    std::string loadOutput;

    void LoadYard(const std::string &items)
    {
        std::string yard = ReadWholeFile(std::string(KEST_SOURCE_DIR) + "/sample/maps/yard.json");
        ASSERT_FALSE(yard.empty());
        Load(yard, "yard",
             "{\n\"classname\" \"worldspawn\"\n}\n"
             "{\n\"classname\" \"info_player_start\"\n\"origin\" \"96 96 24\"\n}\n" +
                 items);
    }

    // The scene's map and navigation worlds, with the map's entities
    // replaced by the given text.
    void Load(const std::string &scene, const std::string &name, const std::string &entities)
    {
        ASSERT_TRUE(BuildMap(scene, name));
        for (const char *world : { "_b0.aas", "_b1.aas" })
            ASSERT_TRUE(Build(scene, name + world, "--checksum-of=" + Path(name + ".bsp")));
        WriteWholeFile(base + "/items.c", kItems);
        system(("mkdir -p '" + base + "/bots'").c_str());
        WriteWholeFile(base + "/bots/test_i.c", kWeights);
        if (!entities.empty()) {
            blhost::host.useEntityText = true;
            blhost::host.entityText = entities;
        }
        SetUpLibrary();
        ASSERT_EQ(BotGoalSetup(), BOTLIB_OK);
        ASSERT_EQ(be->BotLoadMap(name.c_str()), BOTLIB_OK) << blhost::TakePrinted();
        loadOutput = blhost::TakePrinted();
        BotMoveSetup();
        RunFrames();
        AAS_SetCurrentWorld(0);
        goalState = be->ai.BotGoalStateAlloc(0);
        ASSERT_EQ(be->ai.BotItemWeightsLoad(goalState, "bots/test_i.c"), BOTLIB_OK);
        moveState = be->ai.BotMoveStateAlloc();
        ASSERT_GT(moveState, 0);
        blhost::TakePrinted();
    }

    void TearDown() override
    {
        g_ladder = Ladder();
        blhost::host.useEntityText = false;
        blhost::host.entityText.clear();
        Nav::TearDown();
    }

    // Runs the bot until it touches its goal; the frames it took, or -1.
    // A teleporter of the game: a box that moves a player to its destination.
    float teleMins[3] = { 0, 0, 0 }, teleMaxs[3] = { 0, 0, 0 }, teleDest[3] = { 0, 0, 0 };
    int teleported = 0;
    // A jump pad of the game: a box that throws a player at this velocity.
    float padMins[3] = { 0, 0, 0 }, padMaxs[3] = { 0, 0, 0 }, padVelocity[3] = { 0, 0, 0 };
    int pushed = 0;
    int travelFlags = TFL_DEFAULT;
    // The game's own work before each bot frame (movers).
    std::function<void(Player *)> gameFrame;
    // A goal of the test's own in place of the goal state's choice.
    std::optional<botGoal_t> fixedGoal;
    // Looks at each frame's move result and the player after it.
    std::function<void(const Player &, const botMoveResult_t &)> watch;

    int RunToGoal(Player *p, int maxFrames, botGoal_t *reached, std::vector<int> *travelTypes = nullptr)
    {
        int inventory[BOT_INVENTORY_ENTRIES] = {};
        float t = aasworld->time;
        for (int frame = 0; frame < maxFrames; frame++) {
            t += 0.1f;
            be->BotStartFrame(t);
            AAS_SetCurrentWorld(0);
            if (gameFrame)
                gameFrame(p);
            botGoal_t goal;
            if (fixedGoal) {
                goal = *fixedGoal;
            } else if (!be->ai.BotGoalTop(goalState, &goal)) {
                if (!be->ai.BotGoalChooseLongTerm(goalState, p->origin, inventory, travelFlags))
                    continue;
                be->ai.BotGoalTop(goalState, &goal);
            }
            botMoveInit_t init;
            memset(&init, 0, sizeof(init));
            VectorCopy(p->origin, init.origin);
            VectorCopy(p->velocity, init.velocity);
            init.viewOffset[2] = 26;
            init.entityNum = 0;
            init.client = 0;
            init.thinkTime = 0.1f;
            init.presenceType = PRESENCE_NORMAL;
            init.orMoveFlags = p->onGround ? MFL_ONGROUND : 0;
            be->ai.BotMoveStateInit(moveState, &init);
            botMoveResult_t result;
            be->ai.BotMoveTowardGoal(&result, moveState, &goal, travelFlags);
            if (travelTypes && result.travelType)
                travelTypes->push_back(result.travelType);
            botActionInput_t input;
            be->ea.BotAction_ReadInput(0, 0.1f, &input);
            be->ea.BotAction_ClearInput(0, nullptr);
            RunPlayer(p, input, 0.1f);
            if (watch)
                watch(*p, result);
            bool inside = true;
            for (int k = 0; k < 3; k++)
                inside &= p->origin[k] + kMaxs[k] > teleMins[k] && p->origin[k] + kMins[k] < teleMaxs[k] &&
                          teleMaxs[k] > teleMins[k];
            if (inside) {
                VectorCopy(teleDest, p->origin);
                VectorClear(p->velocity);
                teleported++;
            }
            bool onPad = padMaxs[0] > padMins[0];
            for (int k = 0; k < 3; k++)
                onPad &= p->origin[k] + kMaxs[k] > padMins[k] && p->origin[k] + kMins[k] < padMaxs[k];
            if (onPad && p->onGround) {
                VectorCopy(padVelocity, p->velocity);
                p->onGround = false;
                pushed++;
            }
            if (be->ai.BotGoalTouched(p->origin, &goal)) {
                *reached = goal;
                if (!fixedGoal)
                    be->ai.BotGoalPop(goalState);
                return frame + 1;
            }
        }
        return -1;
    }

    // Stands the player at x, y on the floor below z and runs it to the
    // item: the frames it took (-1 when it did not get there), and the
    // library's own travel time for it in hundredths of a second.
    // With velocity, the player starts moving at it.
    int RunFromSpot(Player *p, float x, float y, int *predicted, std::vector<int> *types = nullptr,
                    float z = 30, const float *velocity = nullptr)
    {
        VectorSet(p->origin, x, y, z);
        for (int i = 0; i < 5; i++)
            RunPlayer(p, botActionInput_t{}, 0.1f);
        EXPECT_TRUE(p->onGround);
        if (velocity)
            VectorCopy(velocity, p->velocity);
        int next = 0;
        *predicted = 0;
        int area = BotMoveStartArea(p->origin, 0);
        EXPECT_TRUE(AAS_AreaTravelTimeToGoalArea(area, p->origin, botitems.levelItems->goalAreaNum,
                                                 travelFlags, predicted, &next));
        botGoal_t reached;
        return RunToGoal(p, 300, &reached, types);
    }

    // A bot on a walkway at the brink of a drop, from each spot and with one to
    // four game frames to a bot frame, reaches the item without its origin ever
    // coming below lowest (it never fell), in no more than twice the route's
    // time and slack seconds; check sees the areas it stood in. With
    // velocity it starts moving at it; with strip, the speed it has on first
    // standing in that area is printed beside its time and the route's.
    void RunsWithoutFalling(const std::vector<Spot> &spots, float z, float lowest, float slack,
                            const std::function<void(const std::vector<int> &)> &check,
                            const float *velocity = nullptr, int strip = 0)
    {
        fixedGoal = ItemGoal();
        for (int ticks = 1; ticks <= 4; ticks++) {
            for (const Spot &c : spots) {
                SCOPED_TRACE("from " + std::to_string((int)c.x) + " " + std::to_string((int)c.y) +
                             ", game frames " + std::to_string(ticks));
                BotMoveStateReset(moveState);
                Player p;
                p.game = true;
                p.ticks = ticks;
                float low = 1e9f;
                int airborne = 0;
                std::vector<int> areas;
                float stripSpeed = -1, stripVelocity[2] = { 0, 0 };
                watch = [&](const Player &at, const botMoveResult_t &) {
                    low = std::min(low, at.origin[2]);
                    airborne += !at.onGround;
                    int area = AAS_PointAreaNum(at.origin);
                    if (area && (areas.empty() || areas.back() != area))
                        areas.push_back(area);
                    if (strip && area == strip && stripSpeed < 0) {
                        stripSpeed = sqrtf(at.velocity[0] * at.velocity[0] + at.velocity[1] * at.velocity[1]);
                        stripVelocity[0] = at.velocity[0];
                        stripVelocity[1] = at.velocity[1];
                    }
                };
                int predicted = 0;
                int frames = RunFromSpot(&p, c.x, c.y, &predicted, nullptr, z, velocity);
                if (strip)
                    printf("from %d %d, game frames %d: onto area %d at %.0f u/s (%.0f %.0f), %d/100 s "
                           "against the "
                           "route's %d\n",
                           (int)c.x, (int)c.y, ticks, strip, stripSpeed, stripVelocity[0], stripVelocity[1],
                           frames * 10, predicted);
                EXPECT_GT(frames, 0) << "the bot stopped at " << Where(p) << "; areas" << Trail(areas);
                if (frames < 0)
                    continue;
                EXPECT_GT(low, lowest) << "areas" << Trail(areas);
                EXPECT_EQ(airborne, 0) << "frames off the floor; areas" << Trail(areas);
                check(areas);
                EXPECT_LE(frames * 10, 2 * predicted + 100 * slack);
            }
        }
    }

    void Unload()
    {
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
    }
};

} // namespace

TEST_F(Bot, WalksFromTheSpawnThroughTheDoorwayToTheItem)
{
    LoadYard("{\n\"classname\" \"item_health\"\n\"origin\" \"900 256 40\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    int itemArea = botitems.levelItems->goalAreaNum;
    ASSERT_GT(itemArea, 0);
    Player p;
    VectorSet(p.origin, 96, 96, 30);
    for (int i = 0; i < 5; i++)
        RunPlayer(&p, botActionInput_t{}, 0.1f);
    ASSERT_TRUE(p.onGround) << p.origin[2];
    int startArea = AAS_PointAreaNum(p.origin);
    EXPECT_NE(startArea, itemArea);

    botGoal_t reached;
    std::vector<int> types;
    int frames = RunToGoal(&p, 300, &reached, &types);
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
    EXPECT_EQ(reached.number, botitems.levelItems->number);
    EXPECT_EQ(reached.flags & GOAL_FLAG_ITEM, GOAL_FLAG_ITEM);
    EXPECT_GT(p.origin[0], 543) << "past the doorway";
    // Straight-line distance about 830 units at up to 320 a second.
    EXPECT_LT(frames, 120);
    // The item is avoided for 15 seconds from the first frame's choice (respawn 30 / 2).
    EXPECT_NEAR(be->ai.BotAvoidGoalTimeLeft(goalState, reached.number), 15 - (frames - 1) * 0.1f, 0.05f);
}

TEST_F(Bot, StepsIntoATeleporterToReachAnItemBeyondIt)
{
    // A hall, a teleporter at its end, and two rooms the hall does not
    // reach (a goal needs links of its own to be routed to).
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-216, -16, -16], "maxs": [416, 216, 0]}],
      "models": [{"brushes": [{"mins": [20, 20, 0], "maxs": [80, 80, 60]}]}],
      "navigation": {"areas": [
        {"mins": [-200, 0, 24], "maxs": [0, 100, 200]},
        {"mins": [0, 0, 24], "maxs": [100, 100, 200], "contents": 64},
        {"mins": [300, 0, 24], "maxs": [400, 100, 200]},
        {"mins": [300, 100, 24], "maxs": [400, 200, 200]}]}})";
    Load(scene, "tele",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"d1\"\n}\n"
         "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"d1\"\n\"origin\" \"350 50 34\"\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"380 50 40\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    // The game's trigger: the middle of the model, so that the bot walks
    // into the teleporter's area before it is taken.
    VectorSet(teleMins, 45, 45, 0);
    VectorSet(teleMaxs, 55, 55, 60);
    VectorSet(teleDest, 350, 50, 34);
    Player p;
    VectorSet(p.origin, -150, 50, 30);
    for (int i = 0; i < 5; i++)
        RunPlayer(&p, botActionInput_t{}, 0.1f);
    ASSERT_TRUE(p.onGround);
    botGoal_t reached;
    std::vector<int> types;
    int frames = RunToGoal(&p, 200, &reached, &types);
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
    EXPECT_EQ(teleported, 1);
    EXPECT_NE(std::find(types.begin(), types.end(), TRAVEL_TELEPORT), types.end());
}

TEST_F(Bot, ClimbsALadderToAnItemOnTheFloorAbove)
{
    // A ladder up a wall 176 high, and the floor on top of the wall.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-130, -15, -16], "maxs": [80, 115, 0]},
                  {"mins": [-130, -15, 0], "maxs": [-15, 115, 176]}],
      "navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [50, 100, 200], "ladder": ["-x"]},
        {"mins": [-100, 0, 200], "maxs": [0, 100, 300], "ladder": ["-z"]}]}})";
    Load(scene, "ladder",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"-60 50 216\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_EQ(botitems.levelItems->goalAreaNum, 2);
    g_ladder.on = true;
    g_ladder.x = -15;
    g_ladder.top = 176;
    // The link up starts high on the ladder, so the bot starts against it.
    Player p;
    VectorSet(p.origin, 1, 50, 30);
    for (int i = 0; i < 5; i++)
        RunPlayer(&p, botActionInput_t{}, 0.1f);
    ASSERT_TRUE(p.onGround);
    ASSERT_TRUE(AAS_TouchingLadder(p.origin, 1));
    botGoal_t reached;
    std::vector<int> types;
    int frames = RunToGoal(&p, 200, &reached, &types);
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
    EXPECT_NE(std::find(types.begin(), types.end(), TRAVEL_LADDER), types.end());
    EXPECT_GT(p.origin[2], 190);
}

TEST_F(Bot, RidesAJumpPadUpToAnItemOnALedge)
{
    // A floor, a jump pad at its end and a ledge 100 up that only the pad
    // reaches.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-16, -16, -16], "maxs": [416, 116, 0]},
                  {"mins": [285, -16, 0], "maxs": [416, 116, 100]}],
      "models": [{"brushes": [{"mins": [20, 20, 0], "maxs": [80, 80, 16]}]}],
      "navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [100, 100, 300], "contents": 128},
        {"mins": [100, 0, 24], "maxs": [300, 100, 300]},
        {"mins": [300, 0, 124], "maxs": [400, 100, 300]}]}})";
    Load(scene, "pad",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t1\"\n}\n"
         "{\n\"classname\" \"target_position\"\n\"targetname\" \"t1\"\n\"origin\" \"350 50 208\"\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"370 50 140\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    const aasReachability_t *pad = nullptr;
    for (int i = 1; i < aasworld->reachabilitySize; i++) {
        if (aasworld->reachability[i].travelType == TRAVEL_JUMPPAD)
            pad = &aasworld->reachability[i];
    }
    ASSERT_NE(pad, nullptr) << loadOutput;
    // The game throws a player at the link's speeds: upward in its face
    // number, across in its edge number.
    VectorSet(padMins, 20, 20, 0);
    VectorSet(padMaxs, 80, 80, 16);
    vector3_t across;
    VectorSubtract(pad->end, pad->start, across);
    across[2] = 0;
    VectorNormalize(across);
    VectorScale(across, (float)pad->edgeNum, padVelocity);
    padVelocity[2] = (float)pad->faceNum;
    travelFlags = TFL_DEFAULT | TFL_JUMPPAD; // the default leaves jump pads out
    Player p;
    VectorSet(p.origin, 200, 50, 30);
    for (int i = 0; i < 5; i++)
        RunPlayer(&p, botActionInput_t{}, 0.1f);
    ASSERT_TRUE(p.onGround);
    botGoal_t reached;
    std::vector<int> types;
    int frames = RunToGoal(&p, 300, &reached, &types);
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
    EXPECT_GE(pushed, 1);
    EXPECT_NE(std::find(types.begin(), types.end(), TRAVEL_JUMPPAD), types.end());
    EXPECT_GT(p.origin[2], 120);
}

namespace {

// A platform of the game: inline model 1, entity 40, moved up when a
// player stands on it; traces of the library and of the player meet it.
const int kPlatEntity = 40;
float g_platOffset = -56;
void (*g_worldTrace)(botTrace_t *, const vector3_t, const vector3_t, const vector3_t, const vector3_t, int,
                     int);

void PlatBox(float *mins, float *maxs)
{
    VectorSet(mins, 100, 1, 1 + g_platOffset);
    VectorSet(maxs, 164, 99, 63 + g_platOffset);
}

void TraceWithPlat(botTrace_t *result, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                   const vector3_t end, int passEntity, int contentMask)
{
    g_worldTrace(result, start, mins, maxs, end, passEntity, contentMask);
    blhost::BoxEntity box;
    PlatBox(box.mins, box.maxs);
    blhost::host.entities[kPlatEntity] = box;
    botTrace_t plat;
    memset(&plat, 0, sizeof(plat));
    botimport.EntityTrace(&plat, start, mins, maxs, end, kPlatEntity, contentMask);
    if (plat.fraction < result->fraction || (plat.startSolid && !result->startSolid))
        *result = plat;
}

} // namespace

// A lower floor, a platform's model between it and an upper floor, and
// the three areas above them.
const char *const kPlatScene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-16, -16, -16], "maxs": [316, 116, 0]},
                  {"mins": [165, -16, 0], "maxs": [316, 116, 64]}],
      "models": [{"brushes": [{"mins": [100, 1, 1], "maxs": [164, 99, 63]}]}],
      "navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [100, 100, 200]},
        {"mins": [100, 0, 88], "maxs": [165, 100, 200]},
        {"mins": [165, 0, 88], "maxs": [300, 100, 200]}]}})";

TEST_F(Bot, RidesAPlatformUpToAnItemOnTheUpperFloor)
{
    Load(kPlatScene, "plat",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"260 50 100\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_EQ(BotModelType(1), MODELTYPE_FUNC_PLAT);
    g_platOffset = -56;
    g_worldTrace = botimport.Trace;
    botimport.Trace = TraceWithPlat;
    int rides = 0;
    gameFrame = [&](Player *p) {
        float below[3] = { p->origin[0], p->origin[1], p->origin[2] - 2 };
        botTrace_t tr = HostTrace(p->origin, below);
        if (tr.fraction < 1 && tr.entityNum == kPlatEntity && g_platOffset < 0) {
            float rise = g_platOffset + 20 > 0 ? -g_platOffset : 20;
            g_platOffset += rise;
            p->origin[2] += rise;
            rides++;
        }
        botEntityUpdate_t u;
        memset(&u, 0, sizeof(u));
        u.type = 4;
        u.solid = 3;
        u.modelIndex = 1;
        VectorSet(u.origin, 0, 0, g_platOffset);
        VectorCopy(u.origin, u.oldOrigin);
        be->BotUpdateEntity(kPlatEntity, &u);
    };
    Player p;
    VectorSet(p.origin, 30, 50, 30);
    for (int i = 0; i < 5; i++)
        RunPlayer(&p, botActionInput_t{}, 0.1f);
    ASSERT_TRUE(p.onGround);
    botGoal_t reached;
    std::vector<int> types;
    int frames = RunToGoal(&p, 300, &reached, &types);
    botimport.Trace = g_worldTrace;
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2]
                         << " with the plat at " << g_platOffset;
    EXPECT_GT(rides, 0);
    EXPECT_NE(std::find(types.begin(), types.end(), TRAVEL_ELEVATOR), types.end());
    EXPECT_GT(p.origin[0], 165);
}

// The loaded world's model 1 as an entity that traces see, and the bot's
// move state standing at the origin on top of it; the trace is the
// world's again once the test puts it back.
static void StandOnModelOne(botLibExports_t *be, int moveState, float x, float y, float z)
{
    g_platOffset = 0;
    g_worldTrace = botimport.Trace;
    botimport.Trace = TraceWithPlat;
    botEntityUpdate_t u;
    memset(&u, 0, sizeof(u));
    u.type = 4;
    u.solid = 3;
    u.modelIndex = 1;
    be->BotStartFrame(aasworld->time + 0.1f);
    AAS_SetCurrentWorld(0);
    be->BotUpdateEntity(kPlatEntity, &u);
    botMoveInit_t init;
    memset(&init, 0, sizeof(init));
    VectorSet(init.origin, x, y, z);
    init.thinkTime = 0.1f;
    init.presenceType = PRESENCE_NORMAL;
    init.orMoveFlags = MFL_ONGROUND;
    be->ai.BotMoveStateInit(moveState, &init);
}

TEST_F(Bot, StandingOnAMoverWithoutItsLinkIsBlocked)
{
    // The platform's model as a bobbing mover that has no link of its own.
    Load(kPlatScene, "bob",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*1\"\n}\n");
    ASSERT_EQ(BotModelType(1), MODELTYPE_FUNC_BOB);
    ASSERT_EQ(AAS_NextMoverReachability(0, 1), 0);
    StandOnModelOne(be, moveState, 130, 50, 88.2f);
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    VectorSet(goal.origin, 250, 50, 100);
    goal.areaNum = 3;
    botMoveResult_t result;
    be->ai.BotMoveTowardGoal(&result, moveState, &goal, TFL_DEFAULT);
    botimport.Trace = g_worldTrace;
    EXPECT_EQ(result.blocked, 1);
    EXPECT_EQ(result.blockEntity, kPlatEntity);
    EXPECT_EQ(result.flags, MOVERESULT_ONTOPOFOBSTACLE);
}

TEST_F(Bot, StandingOnAnObstacleOutsideEveryAreaIsBlocked)
{
    // A box entity that is no mover stands between two floors joined by a
    // third beside it; the space above the box lies in no area, so the bot
    // on top of it is in area 0.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-16, -16, -16], "maxs": [316, 216, 0]}],
      "models": [{"brushes": [{"mins": [100, 1, 1], "maxs": [164, 99, 63]}]}],
      "navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [100, 200, 200]},
        {"mins": [165, 0, 24], "maxs": [300, 200, 200]},
        {"mins": [100, 100, 24], "maxs": [165, 200, 200]}]}})";
    Load(scene, "box", "{\n\"classname\" \"worldspawn\"\n}\n");
    StandOnModelOne(be, moveState, 132, 50, 88.2f);
    vector3_t standing = { 132, 50, 88.2f };
    ASSERT_EQ(be->aas.AAS_PointAreaNum(standing), 0);
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    VectorSet(goal.origin, 250, 150, 24);
    goal.areaNum = 2;
    ASSERT_GT(AAS_AreaReachability(3), 0);
    botMoveResult_t result;
    be->ai.BotMoveTowardGoal(&result, moveState, &goal, TFL_DEFAULT);
    botimport.Trace = g_worldTrace;
    // It walks back onto the navigation and says what it stands on.
    EXPECT_EQ(result.failure, 0);
    EXPECT_EQ(result.travelType, TRAVEL_WALK);
    EXPECT_EQ(result.blocked, 1);
    EXPECT_EQ(result.blockEntity, kPlatEntity);
    EXPECT_EQ(result.flags, MOVERESULT_ONTOPOFOBSTACLE);
}

TEST_F(Bot, TakesAJumpFromAThinFloorAtSpeed)
{
    // The floor ends at x 0 and a pit 190 wide lies between it and the far
    // floor. The floor's areas are 1 unit thick under one air area, the
    // last of them a strip 6 units wide at the ledge.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-416, -16, -16], "maxs": [0, 116, 0]},
                  {"mins": [0, -16, -216], "maxs": [190, 116, -200]},
                  {"mins": [190, -16, -16], "maxs": [616, 116, 0]}],
      "navigation": {"areas": [
        {"mins": [-400, 0, 24], "maxs": [9, 100, 25]},
        {"mins": [9, 0, 24], "maxs": [15, 100, 25]},
        {"mins": [-400, 0, 25], "maxs": [15, 100, 300]},
        {"mins": [15, 0, -176], "maxs": [175, 100, 300]},
        {"mins": [175, 0, 24], "maxs": [600, 100, 300]}]}})";
    Load(scene, "thinjump",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"400 50 40\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    // The game's own movement: a jump from a standstill falls short.
    Player p;
    p.game = true;
    int predicted = 0;
    std::vector<int> types;
    int frames = RunFromSpot(&p, -300, 50, &predicted, &types);
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
    EXPECT_NE(std::find(types.begin(), types.end(), TRAVEL_JUMP), types.end());
    EXPECT_LE(frames * 10, 2 * predicted);
}

TEST_F(Bot, CrossesAnAreaNarrowerThanAStep)
{
    // A corridor along x whose 2-unit slice between its two halves is the
    // only way into a doorway just wide enough for the bot (2 units of
    // origin space) up to a room: at 32 units a frame the bot never
    // stands in the slice.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-31, -31, -16], "maxs": [431, 631, 0]},
                  {"mins": [-31, -31, 0], "maxs": [431, -15, 200]},
                  {"mins": [-31, -31, 0], "maxs": [-15, 131, 200]},
                  {"mins": [415, -31, 0], "maxs": [431, 131, 200]},
                  {"mins": [-31, 115, 0], "maxs": [185, 131, 200]},
                  {"mins": [217, 115, 0], "maxs": [431, 131, 200]},
                  {"mins": [169, 115, 0], "maxs": [185, 431, 200]},
                  {"mins": [217, 115, 0], "maxs": [233, 431, 200]},
                  {"mins": [84, 399, 0], "maxs": [185, 415, 200]},
                  {"mins": [217, 399, 0], "maxs": [316, 415, 200]},
                  {"mins": [84, 399, 0], "maxs": [100, 631, 200]},
                  {"mins": [300, 399, 0], "maxs": [316, 631, 200]},
                  {"mins": [84, 615, 0], "maxs": [316, 631, 200]}],
      "navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [200, 100, 168]},
        {"mins": [200, 0, 24], "maxs": [202, 100, 168]},
        {"mins": [202, 0, 24], "maxs": [400, 100, 168]},
        {"mins": [200, 100, 24], "maxs": [202, 430, 168]},
        {"mins": [115, 430, 24], "maxs": [285, 600, 168]}]}})";
    Load(scene, "narrow",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"200 520 40\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    Player p;
    int predicted = 0;
    int frames = RunFromSpot(&p, 50, 50, &predicted);
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
    EXPECT_LE(frames * 10, 2 * predicted);
}

TEST_F(Bot, CrossesAnAreaWithTwoExitsOfEqualTime)
{
    // A long room whose doorway at the far end leads on to the item (past
    // a pocket beside the doorway's area). At the room's near corner a
    // strip 2 units up runs off it: the way back down from the strip lands
    // 15 units further into the room, so from the corner the route over
    // the strip comes out even with the doorway. The strip's other way
    // down leads into a side area whose own way back comes out at the
    // same corner: no turning back on the strip takes the bot round the
    // room, the strip and the side area.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-71, -71, -16], "maxs": [131, 471, 0]},
                  {"mins": [-71, 18, 0], "maxs": [-15, 285, 200]},
                  {"mins": [-71, 355, 0], "maxs": [-15, 471, 200]},
                  {"mins": [-71, -71, 0], "maxs": [-55, 18, 200]},
                  {"mins": [-71, 285, 0], "maxs": [-55, 355, 200]},
                  {"mins": [-55, -71, 0], "maxs": [131, -55, 200]},
                  {"mins": [21, -55, 0], "maxs": [131, -15, 200]},
                  {"mins": [115, -15, 0], "maxs": [131, 471, 200]},
                  {"mins": [-15, 455, 0], "maxs": [115, 471, 200]},
                  {"mins": [0, -40, 0], "maxs": [6, 0, 2]}],
      "navigation": {"areas": [
        {"mins": [0, 0, 24], "maxs": [100, 300, 168]},
        {"mins": [0, 300, 24], "maxs": [100, 340, 168]},
        {"mins": [0, 340, 24], "maxs": [100, 440, 168]},
        {"mins": [0, -40, 26], "maxs": [6, 0, 168]},
        {"mins": [-40, -40, 24], "maxs": [0, 3, 168]},
        {"mins": [-40, 300, 24], "maxs": [0, 340, 168]}]}})";
    Load(scene, "equal",
         "{\n\"classname\" \"worldspawn\"\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"50 400 40\"\n}\n");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_EQ(botitems.levelItems->goalAreaNum, 3);
    // The bot starts at that corner.
    Player p;
    int predicted = 0;
    int frames = RunFromSpot(&p, 6, 2, &predicted);
    ASSERT_GT(frames, 0) << "the bot stopped at " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
    EXPECT_LE(frames * 10, 2 * predicted);
}

namespace {

std::string Where(const Player &p)
{
    return std::to_string(p.origin[0]) + " " + std::to_string(p.origin[1]) + " " +
           std::to_string(p.origin[2]);
}

// The level item as a goal of the test's own (the goal state would avoid
// it for a while once touched).
botGoal_t ItemGoal()
{
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    const botLevelItem_t *item = botitems.levelItems;
    VectorCopy(item->goalOrigin, goal.origin);
    goal.areaNum = item->goalAreaNum;
    VectorSet(goal.mins, -15, -15, -15);
    VectorSet(goal.maxs, 15, 15, 15);
    goal.number = item->number;
    goal.flags = GOAL_FLAG_ITEM;
    return goal;
}

// A corridor 416..1016 long with a floor at 0 whose end drops onto a
// landing of the given width and depth, beyond it a pit 336 deep.
std::string LedgeScene(int width, int depth)
{
    char scene[2048];
    snprintf(scene, sizeof(scene), R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-416, -16, -352], "maxs": [1016, 144, -336]},
                  {"mins": [-416, -16, -336], "maxs": [400, 144, 0]},
                  {"mins": [400, -16, -336], "maxs": [%d, 144, %d]},
                  {"mins": [-416, -16, -336], "maxs": [1016, 0, 200]},
                  {"mins": [-416, 128, -336], "maxs": [1016, 144, 200]},
                  {"mins": [-416, -16, -336], "maxs": [-400, 144, 200]},
                  {"mins": [1000, -16, -336], "maxs": [1016, 144, 200]},
                  {"mins": [-416, -16, 200], "maxs": [1016, 144, 216]}],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "info_player_deathmatch", "origin": "-300 64 24"},
                   {"classname": "item_health", "origin": "%d 64 %d"}],
      "navigation": {"areas": [{"mins": [-385, 15, 24], "maxs": [415, 113, 168]},
                               {"mins": [415, 15, %d], "maxs": [%d, 113, 168]},
                               {"mins": [%d, 15, -312], "maxs": [985, 113, 168]}]}})",
             400 + width, -depth, 400 + width / 2, 16 - depth, 24 - depth, 415 + width, 415 + width);
    return scene;
}

} // namespace

TEST_F(Bot, TurnsBackOntoItsRouteWhenCarriedPastANarrowTurn)
{
    // A corridor along x; the way on turns off it through a gap 16 units
    // wide into a room. The corridor's areas beyond the turn are 16, 32
    // and 30 units wide, then a dead end. Running at full speed and
    // turning under the game's friction, the bot is carried one area past
    // the turn and has to go back to it.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-16, -416, -16], "maxs": [816, 144, 0]},
                  {"mins": [-16, -416, 200], "maxs": [816, 144, 216]},
                  {"mins": [-16, 128, 0], "maxs": [816, 144, 200]},
                  {"mins": [-16, -16, 0], "maxs": [0, 128, 200]},
                  {"mins": [800, -16, 0], "maxs": [816, 128, 200]},
                  {"mins": [0, -16, 0], "maxs": [385, 0, 200]},
                  {"mins": [431, -16, 0], "maxs": [800, 0, 200]},
                  {"mins": [184, -416, 0], "maxs": [200, -16, 200]},
                  {"mins": [600, -416, 0], "maxs": [616, -16, 200]},
                  {"mins": [184, -416, 0], "maxs": [616, -400, 200]}],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "info_player_deathmatch", "origin": "40 100 24"},
                   {"classname": "item_health", "origin": "400 -250 40"}],
      "navigation": {"areas": [
        {"mins": [15, 15, 24], "maxs": [400, 113, 168]},
        {"mins": [400, 15, 24], "maxs": [416, 113, 168]},
        {"mins": [416, 15, 24], "maxs": [448, 113, 168]},
        {"mins": [448, 15, 24], "maxs": [478, 113, 168]},
        {"mins": [478, 15, 24], "maxs": [785, 113, 168]},
        {"mins": [400, -31, 24], "maxs": [416, 15, 168]},
        {"mins": [215, -385, 24], "maxs": [585, -31, 168]}]}})";
    Load(scene, "overshoot", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    fixedGoal = ItemGoal();
    // Two and four game frames to a bot frame.
    for (int ticks : { 2, 4 }) {
        SCOPED_TRACE("game frames per bot frame " + std::to_string(ticks));
        BotMoveStateReset(moveState);
        Player p;
        p.game = true;
        p.ticks = ticks;
        int failures = 0;
        float furthest = 0;
        watch = [&](const Player &at, const botMoveResult_t &result) {
            failures += result.failure;
            furthest = std::max(furthest, at.origin[0]);
        };
        int predicted = 0;
        int frames = RunFromSpot(&p, 40, 100, &predicted);
        ASSERT_GT(frames, 0) << "the bot stopped at " << Where(p);
        EXPECT_EQ(failures, 0);
        EXPECT_LT(furthest, 478) << "the bot went on into the dead end";
        EXPECT_LE(frames * 10, 2 * predicted);
    }
}

TEST_F(Bot, DropsThroughASlotExactlyAsWideAsItsBox)
{
    // An upper floor with a hole 32 by 60 units, a lower floor under it:
    // the bot's origin falls through only within a window 2 units wide.
    // Two strips 2 units wide border the hole's column on the upper floor.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-16, -16, -232], "maxs": [272, 272, -216]},
                  {"mins": [-16, -16, 200], "maxs": [272, 272, 216]},
                  {"mins": [-16, -16, -216], "maxs": [0, 272, 200]},
                  {"mins": [256, -16, -216], "maxs": [272, 272, 200]},
                  {"mins": [0, -16, -216], "maxs": [256, 0, 200]},
                  {"mins": [0, 256, -216], "maxs": [256, 272, 200]},
                  {"mins": [0, 0, -16], "maxs": [112, 256, 0]},
                  {"mins": [144, 0, -16], "maxs": [256, 256, 0]},
                  {"mins": [112, 0, -16], "maxs": [144, 112, 0]},
                  {"mins": [112, 172, -16], "maxs": [144, 256, 0]}],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "info_player_deathmatch", "origin": "40 40 24"},
                   {"classname": "item_health", "origin": "200 200 -176"}],
      "navigation": {"areas": [
        {"mins": [15, 15, 24], "maxs": [127, 241, 168]},
        {"mins": [129, 15, 24], "maxs": [241, 241, 168]},
        {"mins": [127, 15, 24], "maxs": [129, 127, 168]},
        {"mins": [127, 157, 24], "maxs": [129, 241, 168]},
        {"mins": [127, 127, -48], "maxs": [129, 157, 168]},
        {"mins": [15, 15, -192], "maxs": [241, 128, -48]},
        {"mins": [15, 128, -192], "maxs": [241, 241, -48]}]}})";
    Load(scene, "slot", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_FALSE(LinksOfType(aasworld, TRAVEL_WALKOFFLEDGE).empty());
    fixedGoal = ItemGoal();
    for (int ticks : { 1, 2, 4 }) {
        SCOPED_TRACE("game frames per bot frame " + std::to_string(ticks));
        BotMoveStateReset(moveState);
        Player p;
        p.game = true;
        p.ticks = ticks;
        VectorSet(p.origin, 40, 40, 30);
        for (int i = 0; i < 5; i++)
            RunPlayer(&p, botActionInput_t{}, 0.1f);
        botGoal_t reached;
        int frames = RunToGoal(&p, 100, &reached);
        ASSERT_GT(frames, 0) << "the bot stopped at " << Where(p);
        EXPECT_LT(p.origin[2], -150);
    }
}

TEST_F(Bot, LeavesALedgeSlowEnoughToStayOnTheLandingBelow)
{
    // The corridor's floor ends in a ledge; its way down is a walk off the
    // ledge straight down onto a landing, beyond which lies a pit. The bot
    // runs up to the edge at full speed.
    struct Case {
        int width, depth;
    } cases[] = { { 94, 128 }, { 40, 128 }, { 32, 128 }, { 48, 256 } };
    for (const Case &c : cases) {
        SCOPED_TRACE("landing " + std::to_string(c.width) + " wide, " + std::to_string(c.depth) + " down");
        std::string name = "ledge" + std::to_string(c.width) + "_" + std::to_string(c.depth);
        Load(LedgeScene(c.width, c.depth), name, "");
        ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
        auto walks = LinksOfType(aasworld, TRAVEL_WALKOFFLEDGE);
        ASSERT_FALSE(walks.empty());
        ASSERT_EQ(walks[0].to, 2);
        fixedGoal = ItemGoal();
        Player p;
        p.game = true;
        p.ticks = 2;
        int predicted = 0;
        int frames = RunFromSpot(&p, -300, 64, &predicted);
        ASSERT_GT(frames, 0) << "the bot stopped at " << Where(p);
        // Where the bot comes to rest: on the landing, not in the pit.
        for (int i = 0; i < 30 && !(p.onGround && fabsf(p.velocity[0]) < 1); i++)
            RunPlayer(&p, botActionInput_t{}, 0.1f);
        EXPECT_TRUE(p.onGround);
        EXPECT_NEAR(p.origin[2], 24 - c.depth, 1) << "at x " << p.origin[0];
        Unload();
    }
}

namespace {

// The floor, walls and ceiling of a hall 1040 by 400 by 400 for the walkway
// scenes.
const char *kHall = R"({"mins": [-416, -16, -16], "maxs": [656, 416, 0]},
                  {"mins": [-416, -16, 0], "maxs": [656, 0, 400]},
                  {"mins": [-416, 400, 0], "maxs": [656, 416, 400]},
                  {"mins": [-416, -16, 0], "maxs": [-400, 416, 400]},
                  {"mins": [640, -16, 0], "maxs": [656, 416, 400]},
                  {"mins": [-416, -16, 400], "maxs": [656, 416, 416]})";

// A walkway 128 up along a wall, open on its other side above the floor
// below. A pillar stands on it from the wall to the width short of the
// strip where the box still touches the walkway but hangs over the drop
// (the last 15 units of origin space): the only way past is that strip,
// width units of origin space. The route runs from the walkway into the
// strip, along it past the pillar and back onto the walkway beyond, where
// the item lies. Nothing leads back up from the floor below.
std::string LipScene(int width)
{
    char scene[2048];
    int lip = 143 - width;
    snprintf(scene, sizeof(scene), R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [%s,
                  {"mins": [-416, 0, 0], "maxs": [656, 128, 128]},
                  {"mins": [200, 0, 128], "maxs": [300, %d, 400]}],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "info_player_deathmatch", "origin": "-300 64 152"},
                   {"classname": "item_health", "origin": "500 64 168"}],
      "navigation": {"areas": [
        {"mins": [-385, 15, 152], "maxs": [185, %d, 368]},
        {"mins": [-385, %d, 152], "maxs": [185, 143, 368]},
        {"mins": [185, %d, 152], "maxs": [315, 143, 368]},
        {"mins": [315, %d, 152], "maxs": [625, 143, 368]},
        {"mins": [315, 15, 152], "maxs": [625, %d, 368]},
        {"mins": [-385, 143, 24], "maxs": [625, 385, 368]}]}})",
             kHall, lip - 15, lip, lip, lip, lip, lip);
    return scene;
}

} // namespace

TEST_F(Bot, KeepsToALipNarrowerThanItsBoxAlongADrop)
{
    // Strips 4 to 12 units wide; from the walkway's far end, from beside
    // the link into the strip and from ahead of it. The bot goes along the
    // strip past the pillar.
    std::vector<Spot> spots = { { -300, 64 },  { -150, 30 }, { -100, 30 },
                                { -100, 100 }, { -50, 64 },  { 150, 64 } };
    for (int width : { 4, 6, 8, 12 }) {
        SCOPED_TRACE("strip " + std::to_string(width) + " wide");
        Load(LipScene(width), "lip" + std::to_string(width), "");
        ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
        ASSERT_EQ(botitems.levelItems->goalAreaNum, 5);
        RunsWithoutFalling(spots, 160, 150, 0, [](const std::vector<int> &areas) {
            EXPECT_NE(std::find(areas.begin(), areas.end(), 3), areas.end()) << "areas" << Trail(areas);
        });
        Unload();
    }
}

TEST_F(Bot, CrossesOntoALipWhereItsLinkHasFloorNotAtItsBoundsEnd)
{
    // A floor 128 up whose east edge is a drop; a wall stands on it from
    // the west to 13 units short of the edge. The route runs north from the
    // south floor (area 1) into the floor beside the drop (2), across onto
    // a 12-unit strip along the drop (3), past the wall on the strip and on
    // north (4) to the item east of it (5). South of the link into the
    // strip the floor's edge lies 10 units further west, so that the
    // strip's area reaches 25 units beyond the floor that holds the box:
    // the link starts at the middle of the shared side, which has floor;
    // the side's south end has none.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-127, -316, -16], "maxs": [416, 416, 0]},
                  {"mins": [-111, -300, 0], "maxs": [83, 140, 128]},
                  {"mins": [-111, 140, 0], "maxs": [93, 229, 128]},
                  {"mins": [-111, 229, 0], "maxs": [400, 400, 128]},
                  {"mins": [-111, 198, 128], "maxs": [80, 214, 400]},
                  {"mins": [-127, -316, 0], "maxs": [-111, 416, 400]},
                  {"mins": [400, -316, 0], "maxs": [416, 416, 400]},
                  {"mins": [-127, -316, 0], "maxs": [416, -300, 400]},
                  {"mins": [-127, 400, 0], "maxs": [416, 416, 400]},
                  {"mins": [-127, -316, 400], "maxs": [416, 416, 416]}],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "info_player_deathmatch", "origin": "0 -200 152"},
                   {"classname": "item_health", "origin": "250 260 168"}],
      "navigation": {"areas": [
        {"mins": [-96, -285, 152], "maxs": [96, 0, 368]},
        {"mins": [-96, 0, 152], "maxs": [96, 183, 368]},
        {"mins": [96, 100, 152], "maxs": [108, 229, 368]},
        {"mins": [-96, 229, 152], "maxs": [114, 385, 368]},
        {"mins": [114, 229, 152], "maxs": [385, 291, 368]},
        {"mins": [108, -285, 24], "maxs": [385, 214, 368]}]}})";
    Load(scene, "lipend", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_EQ(botitems.levelItems->goalAreaNum, 5);
    std::vector<Spot> spots = { { 0, -200 }, { -60, -100 }, { 60, -60 }, { 40, 40 }, { 70, 70 } };
    // Crossing each edge slowly takes up to half a second the route's
    // times leave out.
    RunsWithoutFalling(spots, 160, 150, 1, [](const std::vector<int> &areas) {
        EXPECT_NE(std::find(areas.begin(), areas.end(), 3), areas.end()) << "areas" << Trail(areas);
    });
}

TEST_F(Bot, WalksALipStripOnItsFloorSideToALinkAcrossItsFarEnd)
{
    // A walkway 128 up (area 1) along a drop; an 8-unit strip (2) along its
    // edge, 208 long, leads at its far end onto a platform (3) beyond the
    // edge, where the item lies. The link into the strip starts 100 units
    // before the link on, which starts on the strip's outer side. Along the
    // 55 units of walkway before the platform its edge lies 5 units further
    // in: there only the strip's side along the walkway holds the box.
    // Nothing leads back up from the floor below.
    std::string scene = std::string(R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [)") + kHall +
                        R"(,
                  {"mins": [-400, 0, 0], "maxs": [640, 120, 128]},
                  {"mins": [185, 120, 0], "maxs": [330, 129, 128]},
                  {"mins": [330, 120, 0], "maxs": [385, 124, 128]},
                  {"mins": [385, 120, 0], "maxs": [640, 400, 128]}],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "info_player_deathmatch", "origin": "-300 64 152"},
                   {"classname": "item_health", "origin": "500 250 168"}],
      "navigation": {"areas": [
        {"mins": [-385, 15, 152], "maxs": [408, 135, 368]},
        {"mins": [200, 135, 152], "maxs": [408, 143, 368]},
        {"mins": [400, 143, 152], "maxs": [625, 385, 368]},
        {"mins": [-385, 143, 24], "maxs": [370, 385, 368]}]}})";
    Load(scene, "lipstrip", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_EQ(botitems.levelItems->goalAreaNum, 3);
    std::vector<Spot> spots = { { -300, 64 }, { 100, 64 }, { 250, 30 }, { 300, 100 } };
    // Crossing each edge slowly takes up to half a second the route's
    // times leave out.
    RunsWithoutFalling(spots, 160, 150, 1, [](const std::vector<int> &areas) {
        EXPECT_NE(std::find(areas.begin(), areas.end(), 2), areas.end()) << "areas" << Trail(areas);
    });
}

TEST_F(Bot, WalksBackOntoTheNavigationFromOutsideEveryArea)
{
    // A room whose navigation covers only its west part: the bot stands
    // 70 units east of the last area, further than any probe for a nearby
    // area reaches.
    const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [-16, -16, -16], "maxs": [416, 116, 0]},
                  {"mins": [-16, -16, 200], "maxs": [416, 116, 216]},
                  {"mins": [-16, -16, 0], "maxs": [0, 116, 200]},
                  {"mins": [400, -16, 0], "maxs": [416, 116, 200]},
                  {"mins": [0, -16, 0], "maxs": [400, 0, 200]},
                  {"mins": [0, 100, 0], "maxs": [400, 116, 200]}],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "item_health", "origin": "50 50 40"}],
      "navigation": {"areas": [
        {"mins": [15, 15, 24], "maxs": [200, 85, 168]},
        {"mins": [200, 15, 24], "maxs": [260, 85, 168]}]}})";
    Load(scene, "outside", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    fixedGoal = ItemGoal();
    Player p;
    p.game = true;
    p.ticks = 2;
    VectorSet(p.origin, 330, 50, 30);
    for (int i = 0; i < 5; i++)
        RunPlayer(&p, botActionInput_t{}, 0.1f);
    ASSERT_TRUE(p.onGround);
    ASSERT_EQ(AAS_PointAreaNum(p.origin), 0);
    ASSERT_EQ(BotNearbyReachableArea(p.origin), 0);
    int failures = 0;
    watch = [&](const Player &, const botMoveResult_t &result) { failures += result.failure; };
    botGoal_t reached;
    int frames = RunToGoal(&p, 50, &reached);
    ASSERT_GT(frames, 0) << "the bot stopped at " << Where(p);
    EXPECT_EQ(failures, 0);
}

namespace {

// An L-shaped walkway 129 units above a pit (origin heights 169 and 40): a
// west arm along x and a north arm along y, with strips 8 units wide along
// their inner edges where the box still stands on the edge. platform is a
// brush at the walkway's height beyond an edge; areas the walkway's and the
// pit's navigation.
std::string WalkwayScene(const char *platform, const char *item, const char *areas)
{
    char scene[4096];
    snprintf(scene, sizeof(scene), R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
      "brushes": [{"mins": [1240, -660, 0], "maxs": [1840, -210, 16]},
                  {"mins": [1240, -660, 16], "maxs": [1254, -210, 400]},
                  {"mins": [1824, -660, 16], "maxs": [1840, -210, 400]},
                  {"mins": [1254, -660, 16], "maxs": [1824, -640, 400]},
                  {"mins": [1254, -224, 16], "maxs": [1824, -210, 400]},
                  {"mins": [1240, -660, 400], "maxs": [1840, -210, 416]},
                  {"mins": [1254, -640, 16], "maxs": [1348, -224, 145]},
                  {"mins": [1348, -352, 16], "maxs": [1824, -224, 145]},
                  %s],
      "entities": [{"classname": "worldspawn"},
                   {"classname": "info_player_deathmatch", "origin": "1300 -300 169"},
                   {"classname": "item_health", "origin": "%s"}],
      "navigation": {"areas": [%s]}})",
             platform, item, areas);
    return scene;
}

// The walkway's west arm (area 1) ending in the 8-unit strip 2 along the
// pit (4); a block stands on the arm south of it to 15 units short of the
// strip, so the way south is the strip alone, to a platform (3) beyond the
// strip's outer edge that holds the item.
std::string WestWalkwayScene()
{
    return WalkwayScene(R"({"mins": [1348, -640, 16], "maxs": [1465, -575, 145]},
                  {"mins": [1254, -640, 145], "maxs": [1340, -528, 400]})",
                                     "1420 -600 185",
                                     R"({"mins": [1269, -513, 169], "maxs": [1355, -239, 369]},
        {"mins": [1355, -625, 169], "maxs": [1363, -367, 369]},
        {"mins": [1363, -625, 169], "maxs": [1450, -560, 369]},
        {"mins": [1363, -545, 40], "maxs": [1809, -367, 369]})");
}

} // namespace

TEST_F(Bot, CrossesANarrowLipAtASpeedItCanStopOn)
{
    // On the west walkway the bot runs east at 100 u/s straight at the
    // strip, whose far edge one frame's travel at that speed passes.
    std::string scene = WestWalkwayScene();
    Load(scene, "walkway_west", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_EQ(botitems.levelItems->goalAreaNum, 3);
    const float east[3] = { 100, 0, 0 };
    RunsWithoutFalling(
        { { 1354, -380 }, { 1354, -420 }, { 1354, -490 }, { 1355, -400 }, { 1355, -450 }, { 1355, -470 } },
        175, 160, 1,
        [](const std::vector<int> &areas) {
            EXPECT_NE(std::find(areas.begin(), areas.end(), 2), areas.end()) << "areas" << Trail(areas);
        },
        east, 2);
}

TEST_F(Bot, RunsIntoANarrowLipAndAlongItToALinkOnItsOuterEdge)
{
    // The north arm (areas 1, 2, 3) runs east over the 8-unit strip 4 along
    // the pit; a platform (5) beyond the strip's outer edge, 100 units on
    // from the link into it, holds the item. The bot runs along the arm's
    // edge at full speed, east and a little toward the pit.
    std::string scene =
        WalkwayScene(R"({"mins": [1602, -446, 16], "maxs": [1696, -352, 145]})", "1650 -410 185",
                     R"({"mins": [1363, -359, 169], "maxs": [1415, -239, 369]},
        {"mins": [1415, -359, 169], "maxs": [1615, -239, 369]},
        {"mins": [1615, -359, 169], "maxs": [1809, -239, 369]},
        {"mins": [1415, -367, 169], "maxs": [1625, -359, 369]},
        {"mins": [1617, -446, 169], "maxs": [1681, -367, 369]},
        {"mins": [1269, -625, 169], "maxs": [1355, -239, 369]},
        {"mins": [1363, -625, 40], "maxs": [1572, -367, 369]})");
    Load(scene, "walkway_north", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    ASSERT_EQ(botitems.levelItems->goalAreaNum, 5);
    const float run[3] = { 310, -80, 0 };
    RunsWithoutFalling(
        { { 1440, -359 }, { 1456, -359 }, { 1472, -359 }, { 1420, -345 } }, 175, 160, 1,
        [](const std::vector<int> &areas) {
            EXPECT_NE(std::find(areas.begin(), areas.end(), 4), areas.end()) << "areas" << Trail(areas);
        },
        run, 4);
}

TEST_F(Bot, LeavesAWalkItFellFromForAWhileUnlessItLandedOnItsWay)
{
    // On the west walkway of the lip scene the bot follows the walk onto the
    // strip (area 2); then it is lifted off the floor and comes down in the
    // pit (4), beside the walk's way, or on the strip, the walk's end.
    std::string scene = WestWalkwayScene();
    Load(scene, "walkway_fall", "");
    ASSERT_NE(botitems.levelItems, nullptr) << loadOutput;
    fixedGoal = ItemGoal();
    struct Case {
        float x, y, z;
        bool avoided;
    } cases[] = { { 1420, -450, 60, true }, { 1359, -450, 190, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE("down at " + std::to_string((int)c.x) + " " + std::to_string((int)c.y));
        BotMoveStateReset(moveState);
        Player p;
        p.game = true;
        p.ticks = 2;
        VectorSet(p.origin, 1300, -440, 175);
        for (int i = 0; i < 5; i++)
            RunPlayer(&p, botActionInput_t{}, 0.1f);
        botGoal_t reached;
        RunToGoal(&p, 1, &reached);
        const botMoveState_t *ms = BotMoveStateFromHandle(moveState);
        int walk = ms->lastReachNum;
        ASSERT_NE(AAS_ReachabilityRecord(walk), nullptr);
        ASSERT_EQ(AAS_ReachabilityRecord(walk)->areaNum, 2);
        VectorSet(p.origin, c.x, c.y, c.z);
        VectorClear(p.velocity);
        p.onGround = false;
        for (int i = 0; i < 30 && !p.onGround; i++)
            RunToGoal(&p, 1, &reached);
        ASSERT_TRUE(p.onGround);
        RunToGoal(&p, 1, &reached);
        if (c.avoided) {
            EXPECT_EQ(ms->avoidReachNum, walk);
            EXPECT_GT(ms->avoidReachTime, AAS_WorldTime());
        } else {
            EXPECT_EQ(ms->avoidReachNum, 0);
        }
    }
}
