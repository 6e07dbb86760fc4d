// Point, leaf, area and visibility queries on fixture maps.
#include "fixtures/cm_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Asks a loaded collision map what lies at a point or in a box and compares the answers with
// values worked out by hand, by brute force or by a second way of walking the tree. Most tests
// load a fixture or inline JSON map first and then read the shared global cm, so a load must
// succeed before any query. Points are turned into a leaf, and the leaf into its cluster and area.
// Portal state and cvars changed in a test act on the queries that follow, which makes the order
// of calls inside a test matter.
class Queries : public testing::Test {
  protected:
    // Runs before each test. The last test loads nothing and expects empty answers, so it relies
    // on this leaving no map behind.
    void SetUp() override { cmfix::StartCore(); }
};

// Takes up to 20 node planes and checks the tie rule: a point at exactly the plane's distance must
// land in the same leaf as one 0.01 in front of it.
TEST_F(Queries, PointsOnANodePlaneGoToTheFront)
{
    ASSERT_TRUE(cmfix::LoadFixture("two_rooms.json"));
    int checked = 0;
    for (int n = 0; n < cm.numNodes && checked < 20; n++) {
        const clipPlane_t *plane = cm.nodes[n].plane;
        ASSERT_LT(plane->type, 3); // the writer's tree is axial
        // A point on this node's plane that the walk brings to this node:
        // start from the plane's centre line of the world bounds.
        float p[3] = { 128, 128, 64 };
        // Moves one coordinate onto the plane. The point may still lie in a part of the tree that
        // never reaches this node; then both nudged points can share a leaf, and the node is
        // skipped below.
        p[plane->type] = plane->dist;
        int leaf = CM_LeafAtPoint(p);
        float front[3] = { p[0], p[1], p[2] }, back[3] = { p[0], p[1], p[2] };
        front[plane->type] += 0.01f;
        back[plane->type] -= 0.01f;
        // Whenever the plane separates the two nudged points, the point on
        // it goes where the front one goes.
        if (CM_LeafAtPoint(front) != CM_LeafAtPoint(back)) {
            EXPECT_EQ(leaf, CM_LeafAtPoint(front)) << "node " << n;
            checked++;
        }
    }
    // Without this the test would pass even if no plane had separated its two points.
    EXPECT_GT(checked, 3);
}

// Goes from point to leaf to cluster and area. The points at x 260 and 268 lie on either side of
// the doorway, where both numbers change from 0 to 1. Points in a wall, under the floor or far
// outside the map must give -1 for both.
TEST_F(Queries, LeavesClustersAndAreasOfTheTwoRooms)
{
    ASSERT_TRUE(cmfix::LoadFixture("two_rooms.json"));
    struct {
        float p[3];
        int cluster, area;
    } cases[] = {
        { { 64, 64, 64 }, 0, 0 },         { { 400, 200, 64 }, 1, 1 },  { { 260, 128, 32 }, 0, 0 },
        { { 268, 128, 32 }, 1, 1 },       { { 264, 40, 64 }, -1, -1 }, { { 128, 128, -8 }, -1, -1 },
        { { 2000, 2000, 2000 }, -1, -1 },
    };
    for (auto &c : cases) {
        int leaf = CM_LeafAtPoint(c.p);
        EXPECT_EQ(CM_LeafCluster(leaf), c.cluster) << c.p[0] << "," << c.p[1] << "," << c.p[2];
        EXPECT_EQ(CM_LeafArea(leaf), c.area) << c.p[0] << "," << c.p[1] << "," << c.p[2];
    }
}

// Model 0 is the world. The point 264,128,32 is asked twice: the world gives the portal's 0x8000
// and model 1 gives 1, so a model's brushes do not leak into the world's answer.
TEST_F(Queries, ContentsInsideOutsideOnAFaceAndInModels)
{
    ASSERT_TRUE(cmfix::LoadFixture("two_rooms.json"));
    struct {
        float p[3];
        clipHandle_t model;
        int contents;
    } cases[] = {
        { { 64, 64, 64 }, 0, 0 },        { { -8, 64, 64 }, 0, 1 }, // inside a wall
        { { 0, 64, 64 }, 0, 1 },                                   // exactly on its face
        { { 450, 50, 16 }, 0, 32 },                                // water
        { { 500, 100, 32 }, 0, 32 },                               // the water's corner
        { { 264, 128, 32 }, 0, 0x8000 },                           // the area portal
        { { 264, 128, 32 }, 1, 1 },                                // the door model
        { { 64, 64, 64 }, 1, 0 },
    };
    for (auto &c : cases)
        EXPECT_EQ(CM_ContentsAtPoint(c.p, c.model), c.contents)
            << c.p[0] << "," << c.p[1] << "," << c.p[2] << " model " << c.model;
}

// The query moves the point into the model's own space. For a, subtracting the origin leaves
// 0,40,0, and undoing the yaw of 90 gives 40,0,0, inside the brush's x range of 32 to 48. For b
// the same steps give 0,-40,0, which is outside. Without rotation the two answers swap.
TEST_F(Queries, OrientedContentsAgainstARotatedModel)
{
    ASSERT_TRUE(cmfix::LoadJson(R"({
        "regions": [{"mins": [-512,-512,-512], "maxs": [512,512,512]}],
        "brushes": [{"mins": [400,400,400], "maxs": [410,410,410]}],
        "models": [{"brushes": [{"mins": [32,-8,-64], "maxs": [48,8,64]}]}]})"));
    float origin[3] = { 100, 0, 0 }, yaw90[3] = { 0, 90, 0 }, none[3] = { 0, 0, 0 };
    float a[3] = { 100, 40, 0 }, b[3] = { 140, 0, 0 };
    EXPECT_EQ(CM_ContentsAtPointOriented(a, 1, origin, yaw90), 1);
    EXPECT_EQ(CM_ContentsAtPointOriented(b, 1, origin, yaw90), 0);
    EXPECT_EQ(CM_ContentsAtPointOriented(a, 1, origin, none), 0);
    EXPECT_EQ(CM_ContentsAtPointOriented(b, 1, origin, none), 1);
    // The temporary box is never rotated.
    float mins[3] = { 30, -2, -2 }, maxs[3] = { 50, 2, 2 };
    clipHandle_t box = CM_BoxClipHandle(mins, maxs, 0);
    // Relative to the origin b is 40,0,0, inside the box's 30 to 50. Had the yaw been applied it
    // would be 0,-40,0 and miss.
    EXPECT_EQ(CM_ContentsAtPointOriented(b, box, origin, yaw90), BODY_CONTENTS);
}

TEST_F(Queries, RandomPointContentsAgreeWithEveryBrush)
{
    // Axial brushes with one contents bit each; a point's contents are the
    // bits of every brush holding it, faces included.
    int seed = 99;
    float boxes[8][2][3];
    // Shader i carries contents 1 << i and brush i uses shader i, so each bit in an answer names
    // the box it came from.
    std::string json = "{\"shaders\": [";
    for (int i = 0; i < 8; i++)
        json += std::string(i ? "," : "") + "{\"name\": \"s" + std::to_string(i) +
                "\", \"contents\": " + std::to_string(1 << i) + "}";
    json += "], \"regions\": [{\"mins\": [-600,-600,-600], \"maxs\": [600,600,600]}], \"brushes\": [";
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 3; k++) {
            // The casts keep the corners whole numbers, so %g writes them exactly and truncated
            // test points can fall right on a face.
            boxes[i][0][k] = (float)(int)(Com_RandomSigned(&seed) * 300);
            boxes[i][1][k] = boxes[i][0][k] + 16 + (float)(int)(Com_Random(&seed) * 200);
        }
        char b[256];
        snprintf(b, sizeof(b), "%s{\"mins\": [%g,%g,%g], \"maxs\": [%g,%g,%g], \"shader\": %d}", i ? "," : "",
                 boxes[i][0][0], boxes[i][0][1], boxes[i][0][2], boxes[i][1][0], boxes[i][1][1],
                 boxes[i][1][2], i);
        json += b;
    }
    json += "]}";
    ASSERT_TRUE(cmfix::LoadJson(json.c_str()));
    int nonEmpty = 0;
    for (int n = 0; n < 5000; n++) {
        float p[3];
        for (int k = 0; k < 3; k++) {
            p[k] = Com_RandomSigned(&seed) * 320 + 50;
            if (n & 1)
                p[k] = (float)(int)p[k]; // often exactly on a face
        }
        // The expected bits come from plain comparisons against all eight boxes, without the tree.
        // Both ends are inclusive, matching the rule that a face belongs to its brush.
        int expected = 0;
        for (int i = 0; i < 8; i++) {
            if (p[0] >= boxes[i][0][0] && p[0] <= boxes[i][1][0] && p[1] >= boxes[i][0][1] &&
                p[1] <= boxes[i][1][1] && p[2] >= boxes[i][0][2] && p[2] <= boxes[i][1][2])
                expected |= 1 << i;
        }
        ASSERT_EQ(CM_ContentsAtPoint(p, 0), expected) << p[0] << "," << p[1] << "," << p[2];
        nonEmpty += expected != 0;
    }
    EXPECT_GT(nonEmpty, 100);
}

// Nine areas in a row of regions, no walls.
const char nineAreas[] = R"({
    "brushes": [{"mins": [0,0,-16], "maxs": [900,100,0]}],
    "regions": [
      {"mins": [0,0,0], "maxs": [100,100,100], "area": 0, "cluster": 0},
      {"mins": [100,0,0], "maxs": [200,100,100], "area": 1, "cluster": 1},
      {"mins": [200,0,0], "maxs": [300,100,100], "area": 2, "cluster": 2},
      {"mins": [300,0,0], "maxs": [400,100,100], "area": 3, "cluster": 0},
      {"mins": [400,0,0], "maxs": [500,100,100], "area": 4, "cluster": 0},
      {"mins": [500,0,0], "maxs": [600,100,100], "area": 5, "cluster": 0},
      {"mins": [600,0,0], "maxs": [700,100,100], "area": 6, "cluster": 0},
      {"mins": [700,0,0], "maxs": [800,100,100], "area": 7, "cluster": 0},
      {"mins": [800,0,0], "maxs": [900,100,100], "area": 8, "cluster": 0}],
    "visibility": [[0, 1], [0, 1, 2], [2]]})";

// Walks one portal's count through the steps. Areas 2 and 5 are opened twice, once in each
// argument order, so the first close leaves them joined and the second parts them. Opening 5-7
// meanwhile joins 2 to 7 through 5. A further close at zero must leave them parted.
TEST_F(Queries, AreaPortalsAreReferenceCounted)
{
    ASSERT_TRUE(cmfix::LoadJson(nineAreas));
    ASSERT_EQ(cm.numAreas, 9);
    struct {
        int a1, a2, open; // -1: no change
        bool joined25, joined27;
    } steps[] = {
        { -1, -1, -1, false, false }, { 2, 5, 1, true, false },  { 2, 5, 0, false, false },
        { 2, 5, 1, true, false },     { 5, 2, 1, true, false },  { 2, 5, 0, true, false },
        { 5, 7, 1, true, true },      { 2, 5, 0, false, false }, { 2, 5, 0, false, false },
        { -1, 5, 1, false, false },
    };
    for (auto &s : steps) {
        // The first and last rows also reach the call, with an area of -1, and must neither raise
        // an error nor join anything.
        if (s.open >= 0 || s.a1 < 0)
            CM_ChangeAreaPortalState(s.a1, s.a2, s.open > 0);
        EXPECT_EQ(CM_AreasJoined(2, 5), s.joined25) << s.a1 << "-" << s.a2 << " " << s.open;
        EXPECT_EQ(CM_AreasJoined(7, 2), s.joined27) << s.a1 << "-" << s.a2 << " " << s.open;
    }
    // The 5-7 portal was never closed, so it outlasts the closing of 2-5.
    EXPECT_TRUE(CM_AreasJoined(5, 7));
    EXPECT_TRUE(CM_AreasJoined(3, 3));
    EXPECT_FALSE(CM_AreasJoined(-1, 3));
    // Areas run from 0 to 8, so 9 is the first number out of range. It raises an error, while -1
    // above simply answers false.
    EXPECT_TRUE(cmfix::Raises([] { CM_AreasJoined(9, 0); }));
    EXPECT_STREQ(com_errorText, "area >= cm.numAreas");
    EXPECT_TRUE(cmfix::Raises([] { CM_ChangeAreaPortalState(1, 9, 1); }));
    EXPECT_STREQ(com_errorText, "CM_ChangeAreaPortalState: bad area number");
}

TEST_F(Queries, AreaMasks)
{
    ASSERT_TRUE(cmfix::LoadJson(nineAreas));
    uint8_t mask[MAX_MAP_AREA_BYTES];
    // Areas 2 and 8 have no portal between them; they are connected through 5.
    CM_ChangeAreaPortalState(2, 5, 1);
    CM_ChangeAreaPortalState(8, 5, 1);
    memset(mask, 0, sizeof(mask));
    // The return value is the number of mask bytes, two for nine areas. Areas 2 and 5 set 0x04 and
    // 0x20, making 0x24, and area 8 is the lowest bit of the second byte.
    EXPECT_EQ(CM_BuildAreaMask(mask, 2), 2);
    EXPECT_EQ(mask[0], 0x24);
    EXPECT_EQ(mask[1], 0x01);
    EXPECT_EQ(mask[2], 0);
    memset(mask, 0, sizeof(mask));
    EXPECT_EQ(CM_BuildAreaMask(mask, 0), 2);
    EXPECT_EQ(mask[0], 0x01);
    EXPECT_EQ(mask[1], 0);
    memset(mask, 0, sizeof(mask));
    // Area -1 fills whole bytes, including the bits above area 8 that belong to no area, but does
    // not touch the third byte.
    EXPECT_EQ(CM_BuildAreaMask(mask, -1), 2);
    EXPECT_EQ(mask[0], 0xff);
    EXPECT_EQ(mask[1], 0xff);
    EXPECT_EQ(mask[2], 0);
    // An area outside the map gives an empty mask.
    memset(mask, 0, sizeof(mask));
    EXPECT_EQ(CM_BuildAreaMask(mask, 9), 0);
    EXPECT_EQ(mask[0], 0);

    // Comes last because from here on the portals no longer matter: every pair asked is joined,
    // even with -1, and the mask is full.
    Cvar_Assign("cm_noAreas", "1");
    EXPECT_TRUE(CM_AreasJoined(0, 7));
    EXPECT_TRUE(CM_AreasJoined(-1, 7));
    memset(mask, 0, sizeof(mask));
    EXPECT_EQ(CM_BuildAreaMask(mask, 3), 2);
    EXPECT_EQ(mask[0], 0xff);
    EXPECT_EQ(mask[1], 0xff);
}

// Each row holds one bit per visible cluster. The map lists 0 and 1 for cluster 0, giving 0x03,
// all three for cluster 1, giving 0x07, and just 2 for cluster 2, giving 0x04.
TEST_F(Queries, VisibilityRows)
{
    ASSERT_TRUE(cmfix::LoadJson(nineAreas));
    ASSERT_EQ(cm.numClusters, 3);
    ASSERT_EQ(cm.clusterBytes, 1);
    EXPECT_EQ(CM_ClusterVisRow(0)[0], 0x03);
    EXPECT_EQ(CM_ClusterVisRow(1)[0], 0x07);
    EXPECT_EQ(CM_ClusterVisRow(2)[0], 0x04);
    // Outside every cluster: whatever cluster 0 sees.
    EXPECT_EQ(CM_ClusterVisRow(-1), CM_ClusterVisRow(0));
    // With three clusters, 3 is the first number past the end. The comparison is of pointers, so
    // the very same row must come back.
    EXPECT_EQ(CM_ClusterVisRow(3), CM_ClusterVisRow(0));
    float p[3] = { 250, 50, 50 };
    EXPECT_EQ(CM_LeafCluster(CM_LeafAtPoint(p)), 2);
}

TEST_F(Queries, LeavesInBoxFrontFirstWithTheLastClusterLeaf)
{
    ASSERT_TRUE(cmfix::LoadJson(nineAreas));
    float mins[3] = { 50, 10, 10 }, maxs[3] = { 850, 90, 90 };
    // The odd start value of last shows up if the call fails to write it.
    int list[256], last = -5;
    int count = CM_LeavesInBox(mins, maxs, list, 256, &last);
    ASSERT_GE(count, 9);
    // Every area's leaves are there, and the walk follows the tree: at each
    // node the front side (larger x for these splits) comes first.
    int seen = 0;
    for (int i = 0; i < count; i++) {
        int area = CM_LeafArea(list[i]);
        if (area >= 0)
            seen |= 1 << area;
    }
    EXPECT_EQ(seen, 0x1ff);
    // x 800 is exactly on the split between areas 7 and 8 and so belongs to the front leaf, which
    // the box also touches.
    float high[3] = { 800, 50, 50 }, low[3] = { 60, 50, 50 };
    int highLeaf = CM_LeafAtPoint(high), lowLeaf = CM_LeafAtPoint(low);
    int highAt = -1, lowAt = -1;
    for (int i = 0; i < count; i++) {
        if (list[i] == highLeaf)
            highAt = i;
        if (list[i] == lowLeaf)
            lowAt = i;
    }
    ASSERT_GE(highAt, 0);
    ASSERT_GE(lowAt, 0);
    EXPECT_LT(highAt, lowAt);
    // Rebuilds the expected value from the full list: the final entry in walk order that has a
    // cluster, not the highest leaf number.
    int lastWithCluster = -1;
    for (int i = 0; i < count; i++)
        if (CM_LeafCluster(list[i]) != -1)
            lastWithCluster = list[i];
    EXPECT_EQ(last, lastWithCluster);

    // A short list: the walk goes on, later leaves are dropped, the last
    // leaf still comes from the whole walk.
    int small[2];
    EXPECT_EQ(CM_LeavesInBox(mins, maxs, small, 2, &last), 2);
    EXPECT_EQ(small[0], list[0]);
    EXPECT_EQ(last, lastWithCluster);
    // Drives the walk directly from the root, node 0, because the overflow flag is not among the
    // results of CM_LeavesInBox. The structure is zeroed first so that count and flag start from
    // nothing.
    leafGather_t gather;
    memset(&gather, 0, sizeof(gather));
    VectorCopy(mins, gather.bounds[0]);
    VectorCopy(maxs, gather.bounds[1]);
    gather.list = small;
    gather.maxCount = 2;
    gather.callback = CM_GatherLeaf;
    CM_GatherFromNode(&gather, 0);
    EXPECT_EQ(gather.overflowed, 1);
    EXPECT_EQ(gather.count, 2);

    // Brushes in a box: the floor, once, however many leaves list it.
    clipBrush_t *brushes[4];
    // The box starts at z 10 and the floor's top is at 0. Lowering the box to -8 reaches into the
    // floor, which spans -16 to 0.
    EXPECT_EQ(CM_BrushesInBox(mins, maxs, brushes, 4), 0); // above the floor
    float lowMins[3] = { 50, 10, -8 };
    EXPECT_EQ(CM_BrushesInBox(lowMins, maxs, brushes, 4), 1);
}

// The walk takes a plane on an axis by the box's bounds alone: the leaves,
// their order and the last cluster leaf are what the general formula
// gives, for boxes across planes, on them, huge, and with infinities and
// NaNs (where the shortcut must not be taken).
TEST_F(Queries, BoxWalksGiveTheGeneralFormulasLeaves)
{
    const float inf = INFINITY, nan = NAN;
    for (const char *map : { "two_rooms.json", "pillared_halls.json" }) {
        SCOPED_TRACE(map);
        ASSERT_TRUE(cmfix::LoadFixture(map));
        std::vector<std::array<float, 6>> boxes = {
            { -inf, -inf, -inf, inf, inf, inf }, { 0, 0, 0, inf, 64, 64 },
            { -inf, 10, 10, 20, 20, 20 },        { nan, 10, 10, 20, 20, 20 },
            { 10, 10, 10, 20, nan, 20 },         { -1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f },
        };
        // Boxes from a point on each node's plane, of no size and of a few.
        for (int n = 0; n < cm.numNodes; n++) {
            const clipNode_t *node = &cm.nodes[n];
            if (node->boxAxis < 0)
                continue;
            // Three boxes are made per axial plane. With a plane at 264 they span 264 to 264, then
            // 264 to 272, touching from the front, then 256 to 264, touching from behind.
            std::array<float, 6> b = { 100, 100, 40, 100, 100, 40 };
            b[node->boxAxis] = b[3 + node->boxAxis] = node->dist;
            boxes.push_back(b);
            b[3 + node->boxAxis] += 8;
            boxes.push_back(b);
            b[node->boxAxis] -= 8;
            b[3 + node->boxAxis] -= 8;
            boxes.push_back(b);
        }
        int seed = 7;
        for (int i = 0; i < 2000; i++) {
            std::array<float, 6> b;
            for (int k = 0; k < 3; k++) {
                b[k] = 1400 * Com_Random(&seed) - 100;
                b[3 + k] = b[k] + 200 * Com_Random(&seed);
            }
            boxes.push_back(b);
        }
        int axial = 0;
        for (int n = 0; n < cm.numNodes; n++)
            axial += cm.nodes[n].boxAxis >= 0;
        // If few nodes were axial, the shortcut would hardly run and the comparison would prove
        // little.
        EXPECT_GT(axial, cm.numNodes / 2);
        int differ = 0;
        for (const auto &b : boxes) {
            int walked[MAX_POSITION_LEAFS], general[MAX_POSITION_LEAFS], walkedLast = -1, generalLast = -1;
            int nw = CM_LeavesInBox(&b[0], &b[3], walked, MAX_POSITION_LEAFS, &walkedLast);
            // Switches the second walk to the general formula. It must be set back to 0 before the
            // next box, or both walks would take the same path and agree trivially.
            cm_plainSweep = 1;
            int ng = CM_LeavesInBox(&b[0], &b[3], general, MAX_POSITION_LEAFS, &generalLast);
            cm_plainSweep = 0;
            // The counts are compared first, so std::equal never reads past the entries that were
            // filled.
            bool same = nw == ng && walkedLast == generalLast && std::equal(walked, walked + nw, general);
            // Every mismatch is counted, but just the first five are printed.
            if (!same && differ++ < 5)
                ADD_FAILURE() << "box " << b[0] << "," << b[1] << "," << b[2] << " to " << b[3] << "," << b[4]
                              << "," << b[5] << ": " << nw << " leaves against " << ng;
        }
        EXPECT_EQ(differ, 0);
    }
}

// With no map loaded the queries return zero instead of raising an error, and last is overwritten
// with 0 rather than left at 7.
TEST_F(Queries, NoMapAnswersNothing)
{
    float p[3] = { 1, 2, 3 };
    int list[4], last = 7;
    EXPECT_EQ(CM_LeavesInBox(p, p, list, 4, &last), 0);
    EXPECT_EQ(last, 0);
    uint8_t mask[MAX_MAP_AREA_BYTES] = { 0 };
    EXPECT_EQ(CM_BuildAreaMask(mask, 0), 0);
    EXPECT_EQ(CM_ContentsAtPoint(p, 0), 0);
}

} // namespace
