// Movement prediction on builder scenes: falls, steps, landings, jumps,
// swimming and ladders against motion worked out here frame by frame.
#include <math.h>

#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {

Box Room(float x0, float x1, float floor = 24, float top = 600)
{
    return Box{ { x0, 0, floor }, { x1, 100, top } };
}

// Water below this height, for the host's contents.
float g_waterTop = -1e9f;
int WaterContents(const float *p)
{
    return p[2] < g_waterTop ? 0x20 : 0;
}

class Physics : public Nav {
  protected:
    void Load(const std::vector<Box> &boxes, const char *name)
    {
        ASSERT_TRUE(Build(BoxesJson(boxes), std::string(name) + "_b0.aas"));
        SetUpLibrary();
        ASSERT_EQ(be->BotLoadMap(name), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        blhost::TakePrinted();
    }

    aasPrediction_t Predict(const float *origin, const float *velocity, const float *cmd, int cmdFrames,
                            int maxFrames, int stopEvent, int onGround = 1, int stopArea = 0)
    {
        aasPrediction_t p;
        memset(&p, 0x5a, sizeof(p));
        last = PredictMovement(&p, -1, origin, PRESENCE_NORMAL, onGround, velocity, cmd, cmdFrames, maxFrames,
                               0.1f, stopEvent, stopArea, 0);
        return p;
    }
    int last = 0;
    const float zero[3] = { 0, 0, 0 };
};

} // namespace

TEST_F(Physics, AFallStopsOnTheFloorInTheFrameItLands)
{
    Load({ Room(0, 200) }, "fall");
    // Per frame of 0.1 s the speed drops by 8 units a frame; from 0.25
    // above a start 200 up, the frame n ends 4 (n + 1)(n + 2) lower.
    float origin[3] = { 100, 50, 224 };
    aasPrediction_t p = Predict(origin, zero, zero, 0, 50, SE_HITGROUND, 0);
    ASSERT_EQ(last, 1);
    int n = 0;
    while (4.0f * (n + 1) * (n + 2) < 200.25f)
        n++;
    EXPECT_EQ(p.stopEvent, SE_HITGROUND);
    EXPECT_EQ(p.frames, n);
    EXPECT_FLOAT_EQ(p.time, n * 0.1f);
    EXPECT_NEAR(p.endPos[2], 24, 0.3);
    EXPECT_NEAR(p.endPos[0], 100, 1e-3);
    EXPECT_NEAR(p.velocity[2], 0, 1e-3) << "the floor took the fall";

    // Without a stop it runs every frame; the frames before landing are free fall.
    p = Predict(origin, zero, zero, 0, 3, 0, 0);
    EXPECT_EQ(p.stopEvent, 0);
    EXPECT_EQ(p.frames, 3);
    EXPECT_NEAR(p.endPos[2], 224.25f - 4 * 3 * 4, 1e-3);
    EXPECT_NEAR(p.velocity[2], -8 * 3 / 0.1f, 1e-2);
    aasTrace_t none;
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(memcmp(&p.trace, &none, sizeof(none)), 0);

    // Zero frames: the raised origin and the given velocity.
    float v[3] = { 10, 20, 30 };
    p = Predict(origin, v, zero, 0, 0, SE_HITGROUND);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(p.frames, 0);
    EXPECT_FLOAT_EQ(p.endPos[2], 224.25f);
    EXPECT_NEAR(p.velocity[1], 20, 1e-4);
}

TEST_F(Physics, HardLandingsHurtOnlyFromHighEnough)
{
    Load({ Room(0, 200) }, "land");
    // Landing speed 8 (n + 1) a frame: hurt when (80 (n + 1))^2 / 10000 > 40.
    struct Case {
        float height;
        bool hurt;
    } cases[] = { { 200, false }, { 400, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        float origin[3] = { 100, 50, 24 + c.height };
        aasPrediction_t p = Predict(origin, zero, zero, 0, 50, SE_HITGROUNDDAMAGE | SE_HITGROUND, 0);
        int n = 0;
        while (4.0f * (n + 1) * (n + 2) < c.height + 0.25f)
            n++;
        float speed = 80.0f * (n + 1) / 10;
        EXPECT_EQ((10 * speed) * (10 * speed) * 0.0001f > 40, c.hurt);
        EXPECT_EQ(p.stopEvent, c.hurt ? SE_HITGROUNDDAMAGE : SE_HITGROUND);
        EXPECT_EQ(p.frames, n);
    }
}

TEST_F(Physics, WalkingStepsUpToTheStepHeightAndNoHigher)
{
    struct Case {
        float rise;
        bool climbs;
    } cases[] = { { 18, true }, { 19, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rise);
        std::string name = "step" + std::to_string((int)c.rise);
        Load({ Room(0, 200), Room(200, 400, 24 + c.rise) }, name.c_str());
        float origin[3] = { 150, 50, 24 };
        float cmd[3] = { 400, 0, 0 };
        aasPrediction_t p = Predict(origin, zero, cmd, 20, 20, 0);
        EXPECT_EQ(last, 1);
        if (c.climbs) {
            EXPECT_GT(p.endPos[0], 250);
            EXPECT_NEAR(p.endPos[2], 24 + c.rise, 0.5);
        } else {
            EXPECT_NEAR(p.endPos[0], 200, 0.5);
            EXPECT_NEAR(p.endPos[2], 24, 0.5);
        }
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
    }
}

TEST_F(Physics, WalkingOnTheGroundAcceleratesAlongTheCommand)
{
    Load({ Room(0, 2000) }, "walk");
    // Frame 0 on the ground: friction of nothing, then walking
    // acceleration 10 x 0.1 x 300 reaches the 300 cap at once.
    float origin[3] = { 100, 50, 24 };
    float cmd[3] = { 400, 0, 0 };
    aasPrediction_t p = Predict(origin, zero, cmd, 1, 1, 0);
    EXPECT_NEAR(p.velocity[0], 300, 1e-2);
    EXPECT_NEAR(p.velocity[2], 0, 1e-3);
    // Then friction alone: 300 - 0.1 x 300 x 1 = 270 after the next frame.
    p = Predict(origin, zero, cmd, 1, 2, 0);
    EXPECT_NEAR(p.velocity[0], 270, 1e-2);
    // Entering the area beyond stops where the path meets it.
    Load({ Room(0, 200), Room(200, 400) }, "areas");
    p = Predict(origin, zero, cmd, 20, 20, SE_ENTERAREA, 1, 2);
    EXPECT_EQ(p.stopEvent, SE_ENTERAREA);
    EXPECT_NEAR(p.endPos[0], 200, 0.2);
}

TEST_F(Physics, AJumpLeavesTheGroundAndDoesNotStepAtOnce)
{
    Load({ Room(0, 2000) }, "jump");
    float origin[3] = { 100, 50, 24 };
    float cmd[3] = { 0, 0, 400 };
    // The jump sets 270 x 0.1 - 8 + 5 units a frame upward.
    aasPrediction_t p = Predict(origin, zero, cmd, 1, 1, 0);
    EXPECT_NEAR(p.endPos[2], 24.25f + 27 - 8 + 5, 1e-3);
    EXPECT_NEAR(p.velocity[2], (27 - 8 + 5) / 0.1f, 1e-2);
    p = Predict(origin, zero, cmd, 1, 50, SE_LEAVEGROUND);
    EXPECT_EQ(p.stopEvent, SE_LEAVEGROUND);
    EXPECT_EQ(p.frames, 0);

    // The horizontal speed to land at a point, and the cap.
    float start[3] = { 0, 0, 0 }, end[3] = { 200, 0, 0 }, speed = -1;
    EXPECT_EQ(AAS_JumpHorizontalSpeed(270, start, end, &speed), 1);
    float t = 270.0f / 800;
    EXPECT_NEAR(speed, 200 / (sqrtf((t * 800 * t * 0.5f) / 400) + t), 1e-3);
    float high[3] = { 10, 0, 100 };
    EXPECT_EQ(AAS_JumpHorizontalSpeed(270, start, high, &speed), 0);
    EXPECT_FLOAT_EQ(speed, 320);
}

TEST_F(Physics, ACrouchedBoxStandsUpOnlyOnceTheCommandEndsWithoutACrouch)
{
    Load({ Room(0, 2000) }, "crouch");
    float origin[3] = { 100, 50, 24 };
    // Through the library's export, a box that starts crouched in a room
    // the standing box fits: it keeps its box while the command holds,
    // stands up once the box coasts, and stays down when the command
    // crouched.
    struct Case {
        const char *what;
        float cmdZ;
        int cmdFrames, maxFrames, presence;
    } cases[] = {
        { "walking, command holding", 0, 3, 2, PRESENCE_CROUCH },
        { "walking, then coasting", 0, 1, 3, PRESENCE_NORMAL },
        { "crouching, then coasting", -400, 1, 3, PRESENCE_CROUCH },
        { "crouching, command holding", -400, 3, 3, PRESENCE_CROUCH },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float cmd[3] = { 200, 0, c.cmdZ };
        aasPrediction_t p;
        memset(&p, 0x5a, sizeof(p));
        ASSERT_EQ(be->aas.PredictMovement(&p, -1, origin, PRESENCE_CROUCH, 1, zero, cmd, c.cmdFrames,
                                          c.maxFrames, 0.1f, 0, 0, 0),
                  1);
        EXPECT_EQ(p.frames, c.maxFrames);
        EXPECT_EQ(p.presenceType, c.presence);
        EXPECT_GT(p.endPos[0], origin[0]) << "the box moved along the command";
    }
}

TEST_F(Physics, SwimmingUsesLiquidGravityAndReportsTheWater)
{
    Load({ Room(0, 2000, 24) }, "pool");
    g_waterTop = 300;
    botimport.PointContents = WaterContents;
    float origin[3] = { 100, 50, 200 };
    // In liquid gravity is 400: 4 units a frame, with liquid friction on
    // the horizontal only.
    aasPrediction_t p = Predict(origin, zero, zero, 0, 2, 0, 0);
    EXPECT_NEAR(p.endPos[2], 200.25f - 4 - 8, 1e-3);
    EXPECT_EQ(AAS_PointInLiquid(origin), 1);
    // Swimming up follows the command's height, capped at 150.
    float up[3] = { 0, 0, 400 };
    p = Predict(origin, zero, up, 1, 1, 0, 0);
    EXPECT_NEAR(p.velocity[2], -40 + 4 * 0.1f * 150, 1e-2);
    // A fall into the water stops on entering it.
    g_waterTop = 100;
    p = Predict(origin, zero, zero, 0, 50, SE_ENTERWATER, 0);
    EXPECT_EQ(p.stopEvent, SE_ENTERWATER);
    EXPECT_FLOAT_EQ(p.endContents, 0x20);
    EXPECT_LT(p.endPos[2], 100 + 22 + 1);
    g_waterTop = -1e9f;
}

TEST_F(Physics, LaddersAreTouchedWithinThreeUnitsOfTheirFace)
{
    ASSERT_TRUE(Build("{\"navigation\": {\"areas\": [{\"mins\": [0, 0, 24], \"maxs\": [200, 100, 600], "
                      "\"ladder\": [\"+x\"]}]}}",
                      "ladder_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("ladder"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    ASSERT_TRUE(aasworld->areaSettings[1].areaFlags & AREA_LADDER);
    float near[3] = { 198, 50, 100 }, far[3] = { 150, 50, 100 };
    EXPECT_EQ(AAS_TouchingLadder(near, 0), 1);
    EXPECT_EQ(AAS_TouchingLadder(far, 0), 0);
    float ground[3] = { 100, 50, 26 }, air[3] = { 100, 50, 100 };
    EXPECT_EQ(AAS_StandingOnGround(ground, PRESENCE_NORMAL, -1), 1);
    EXPECT_EQ(AAS_StandingOnGround(air, PRESENCE_NORMAL, -1), 0);
}

TEST_F(Physics, WithoutAWorldNothingIsPredicted)
{
    SetUpLibrary();
    float origin[3] = { 0, 0, 0 };
    aasPrediction_t p;
    memset(&p, 0x5a, sizeof(p));
    EXPECT_EQ(PredictMovement(&p, -1, origin, PRESENCE_NORMAL, 1, origin, origin, 1, 10, 0.1f, 1, 0, 0), 0);
    aasPrediction_t none;
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(memcmp(&p, &none, sizeof(p)), 0);
    float start[3] = { 0, 0, 0 }, end[3] = { 100, 0, 0 }, speed = -1;
    EXPECT_EQ(AAS_JumpHorizontalSpeed(270, start, end, &speed), 0);
    EXPECT_EQ(speed, 0);
}
