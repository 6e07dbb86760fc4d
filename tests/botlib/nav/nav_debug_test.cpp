// Debug drawing: the pools of host line and polygon ids and the shapes.
#include "botlib/aas_debug_reach.h"
#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_debug.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/bl_local.h"

using namespace navfix;

TEST_F(Nav, LinePoolsFillAndEmpty)
{
    SetUpLibrary();
    vector3_t a = { 0, 0, 0 }, b = { 1, 2, 3 };
    int shown = blhost::host.debugLinesShown;
    for (int i = 0; i < 1025; i++)
        AAS_ShowDebugLine(a, b, 1);
    EXPECT_EQ(blhost::host.debugLinesShown - shown, 1024);
    AAS_ShowDebugLine(a, b, 1);
    EXPECT_EQ(blhost::host.debugLinesShown - shown, 1024);
    AAS_HideDebugLines();
    AAS_ShowDebugLine(a, b, 1);
    EXPECT_EQ(blhost::host.debugLinesShown - shown, 1025);
    AAS_HideDebugLines();

    // Fixed lines are outside the pool.
    AAS_AddFixedCross(a, 4, 2);
    EXPECT_EQ(blhost::host.debugLinesShown - shown, 1025 + 6);
    AAS_HideDebugLines();

    // The polygon pool answers its last id when full.
    int last = 0;
    for (int i = 0; i < 128; i++)
        last = AAS_AddDebugPolygon(1, 0, nullptr);
    int created = blhost::host.debugPolygonsCreated;
    EXPECT_EQ(AAS_AddDebugPolygon(1, 0, nullptr), last);
    EXPECT_EQ(blhost::host.debugPolygonsCreated, created);
    AAS_DropDebugPolygons();
    EXPECT_NE(AAS_AddDebugPolygon(1, 0, nullptr), 0);
    AAS_DropDebugPolygons();

    // A plane mark of a plane without extent on its axis draws nothing.
    vector3_t flat = { 0, 0, 1 };
    shown = blhost::host.debugLinesShown;
    AAS_ShowPlaneMark(a, flat, 0, 0, 1);
    EXPECT_EQ(blhost::host.debugLinesShown, shown);
    AAS_ShowPlaneMark(a, flat, 0, 2, 1);
    EXPECT_EQ(blhost::host.debugLinesShown, shown + 2);
    AAS_HideDebugLines();
}

TEST_F(Nav, FacesAreasAndReachabilitiesAreDrawn)
{
    ASSERT_TRUE(
        Build(BoxesJson({ Box{ { 0, 0, 24 }, { 100, 100, 200 } }, Box{ { 100, 0, 24 }, { 200, 100, 200 } } }),
              "draw_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("draw"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    blhost::TakePrinted();

    // A face with a bad edge draws the rest and says so once.
    aasFace_t *face = &aasworld->faces[1];
    int saved = aasworld->edgeIndex[face->firstEdge + 1];
    aasworld->edgeIndex[face->firstEdge + 1] = aasworld->numEdges + 5;
    int shown = blhost::host.debugLinesShown;
    AAS_ShowFaceEdges(1);
    EXPECT_EQ(blhost::TakePrinted(),
              "3:edgenum " + std::to_string(aasworld->numEdges + 5) + " out of range\n");
    EXPECT_EQ(blhost::host.debugLinesShown - shown, face->numEdges - 1 + 1);
    aasworld->edgeIndex[face->firstEdge + 1] = saved;
    AAS_ShowFaceEdges(aasworld->numFaces);
    EXPECT_EQ(blhost::TakePrinted(), "3:facenum " + std::to_string(aasworld->numFaces) + " out of range\n");
    AAS_ShowAreaEdges(-1, 0);
    EXPECT_EQ(blhost::TakePrinted(), "3:area -1 out of range [0, 3]\n");
    AAS_HideDebugLines();

    // Cycling: each reachability stays 1.5 s.
    ASSERT_EQ(aasworld->areaSettings[1].numReachableAreas, 1);
    int prints = 0;
    for (int frame = 1; frame <= 40; frame++) {
        be->BotStartFrame(frame * 0.1f);
        AAS_SetCurrentWorld(0);
        AAS_CycleAreaReachabilities(1);
        AAS_HideDebugLines();
        AAS_DropDebugPolygons();
        std::string out = blhost::TakePrinted();
        if (out == "1:(traveltime: 1)\n")
            prints++;
        else
            EXPECT_EQ(out, "") << frame;
    }
    // Changes once more than 1.5 s have passed: at 1.6 s and at 3.2 s.
    EXPECT_EQ(prints, 2);
}

TEST_F(Nav, AJumpIsDrawnWithItsPredictedFlightAndRunStart)
{
    // Two floors and a 300-deep pit of 100 between them.
    ASSERT_TRUE(
        Build(BoxesJson({ Box{ { 0, 0, 24 }, { 100, 100, 300 } }, Box{ { 100, 0, -276 }, { 200, 100, 300 } },
                          Box{ { 200, 0, 24 }, { 300, 100, 300 } } }),
              "leap_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("leap"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    const aasReachability_t *jump = nullptr, *ledge = nullptr;
    const aasAreaSettings_t *s = &aasworld->areaSettings[1];
    for (int i = 0; i < s->numReachableAreas; i++) {
        const aasReachability_t *r = &aasworld->reachability[s->firstReachableArea + i];
        if (r->travelType == TRAVEL_JUMP)
            jump = r;
        if (r->travelType == TRAVEL_WALKOFFLEDGE)
            ledge = r;
    }
    ASSERT_NE(jump, nullptr);
    ASSERT_NE(ledge, nullptr);
    aasReachability_t walk = *jump;
    walk.travelType = TRAVEL_WALK;
    auto linesFor = [&](const aasReachability_t *r) {
        AAS_HideDebugLines();
        AAS_DropDebugPolygons();
        int before = blhost::host.debugLinesShown;
        AAS_ShowReachabilityPath(r);
        return blhost::host.debugLinesShown - before;
    };
    int plain = linesFor(&walk);
    EXPECT_GT(plain, 0);
    // The flight's traces are drawn, and for a jump the cross of its run
    // start (three lines) too.
    EXPECT_GT(linesFor(ledge), plain);
    EXPECT_GE(linesFor(jump), plain + 3 + 1);
    AAS_HideDebugLines();
    AAS_DropDebugPolygons();
}
