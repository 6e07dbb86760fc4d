// A bot driven frame by frame the way the server game module drives it:
// goal choice by fuzzy item weights, the movement step, the elementary
// actions read back as its input, and a small player mover over the
// collision model standing in for the game's physics.
#include <math.h>

#include "botlib/aas_route.h"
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
    float velocity[3] = {0, 0, 0};
    bool onGround = false;
};

const float kMins[3] = {-15, -15, -24}, kMaxs[3] = {15, 15, 32};

botTrace_t HostTrace(const float *start, const float *end)
{
    botTrace_t tr;
    memset(&tr, 0, sizeof(tr));
    botimport.Trace(&tr, start, kMins, kMaxs, end, 0, 1);
    return tr;
}

// The game's side of a frame: the bot's input becomes a velocity, the box
// slides and steps over the map's brushes and falls under gravity.
void RunPlayer(Player *p, const botActionInput_t &in, float dt)
{
    float wish[3] = {in.moveDir[0] * in.speed, in.moveDir[1] * in.speed, 0};
    float len = sqrtf(wish[0] * wish[0] + wish[1] * wish[1]);
    if (len > 320) {
        wish[0] *= 320 / len;
        wish[1] *= 320 / len;
    }
    if (p->onGround || len > 0) {
        p->velocity[0] = wish[0];
        p->velocity[1] = wish[1];
    }
    if (p->onGround && (in.actionFlags & ACTION_JUMP))
        p->velocity[2] = 270;
    p->velocity[2] -= 800 * dt;

    float move[3] = {p->velocity[0] * dt, p->velocity[1] * dt, 0};
    for (int bump = 0; bump < 3 && (move[0] || move[1]); bump++) {
        float end[3] = {p->origin[0] + move[0], p->origin[1] + move[1], p->origin[2]};
        botTrace_t tr = HostTrace(p->origin, end);
        if (tr.fraction >= 1) {
            VectorCopy(tr.endPos, p->origin);
            break;
        }
        // Step up to 18 units when that gets further.
        float up[3] = {p->origin[0], p->origin[1], p->origin[2] + 18};
        botTrace_t trUp = HostTrace(p->origin, up);
        float ahead[3] = {trUp.endPos[0] + move[0], trUp.endPos[1] + move[1], trUp.endPos[2]};
        botTrace_t trAhead = HostTrace(trUp.endPos, ahead);
        float down[3] = {trAhead.endPos[0], trAhead.endPos[1], p->origin[2]};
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
    float fall[3] = {p->origin[0], p->origin[1], p->origin[2] + p->velocity[2] * dt};
    botTrace_t tr = HostTrace(p->origin, fall);
    VectorCopy(tr.endPos, p->origin);
    if (tr.fraction < 1)
        p->velocity[2] = 0;
    float below[3] = {p->origin[0], p->origin[1], p->origin[2] - 1};
    tr = HostTrace(p->origin, below);
    p->onGround = tr.fraction < 1 && tr.plane.normal[2] > 0.7f;
    if (p->onGround && p->velocity[2] < 0)
        p->velocity[2] = 0;
}

class Bot : public Nav {
protected:
    int goalState = 0, moveState = 0;
    std::string loadOutput;

    void LoadYard(const std::string &items)
    {
        std::string yard = ReadWhole(std::string(KEST_SOURCE_DIR) + "/sample/maps/yard.json");
        ASSERT_FALSE(yard.empty());
        ASSERT_TRUE(BuildMap(yard, "yard"));
        ASSERT_TRUE(Build(yard, "yard_b0.aas", "--checksum-of=" + Path("yard.bsp")));
        ASSERT_TRUE(Build(yard, "yard_b1.aas", "--checksum-of=" + Path("yard.bsp")));
        WriteWhole(base + "/items.c", kItems);
        system(("mkdir -p '" + base + "/bots'").c_str());
        WriteWhole(base + "/bots/test_i.c", kWeights);
        blhost::host.useEntityText = true;
        blhost::host.entityText = "{\n\"classname\" \"worldspawn\"\n}\n"
                                  "{\n\"classname\" \"info_player_start\"\n\"origin\" \"96 96 24\"\n}\n" +
                                  items;
        SetUpLibrary();
        ASSERT_EQ(BotGoalSetup(), BOTLIB_OK);
        ASSERT_EQ(be->BotLoadMap("yard"), BOTLIB_OK) << blhost::TakePrinted();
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
        blhost::host.useEntityText = false;
        blhost::host.entityText.clear();
        Nav::TearDown();
    }

    // Runs the bot until it touches its goal; the frames it took, or -1.
    int RunToGoal(Player *p, int maxFrames, botGoal_t *reached, std::vector<int> *travelTypes = nullptr)
    {
        int inventory[BOT_INVENTORY_ENTRIES] = {};
        float t = aasworld->time;
        for (int frame = 0; frame < maxFrames; frame++) {
            t += 0.1f;
            be->BotStartFrame(t);
            botGoal_t goal;
            if (!be->ai.BotGoalTop(goalState, &goal)) {
                if (!be->ai.BotGoalChooseLongTerm(goalState, p->origin, inventory, TFL_DEFAULT))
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
            be->ai.BotMoveTowardGoal(&result, moveState, &goal, TFL_DEFAULT);
            if (travelTypes && result.travelType)
                travelTypes->push_back(result.travelType);
            botActionInput_t input;
            be->ea.BotAction_ReadInput(0, 0.1f, &input);
            be->ea.BotAction_ClearInput(0, nullptr);
            RunPlayer(p, input, 0.1f);
            if (be->ai.BotGoalTouched(p->origin, &goal)) {
                *reached = goal;
                be->ai.BotGoalPop(goalState);
                return frame + 1;
            }
        }
        return -1;
    }
};

}  // namespace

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
