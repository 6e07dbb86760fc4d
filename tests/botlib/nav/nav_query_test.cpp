// Area queries against a brute-force search over the builder's boxes: the
// area holding a point, the areas along a segment, box traces, the areas
// in a box and entity links; then the entity records themselves.
#include <algorithm>
#include <random>
#include <set>

#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_local.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"

using namespace navfix;

namespace {

// A random city of box areas: a grid of columns of random heights, some
// missing, some crouch-only, some with a second storey.
std::vector<Box> RandomScene(std::mt19937 &rng)
{
    // Returns n + 1 rising coordinates that begin at 0, with gaps of 32 to 127 units. So cuts(7)
    // gives the edges of seven columns.
    auto cuts = [&](int n) {
        std::vector<float> c{ 0 };
        for (int i = 0; i < n; i++)
            c.push_back(c.back() + 32 + rng() % 96);
        return c;
    };
    // The x cuts are drawn before the y cuts, and each later draw depends on this order. Adding or
    // moving a draw changes the whole scene for a given seed.
    std::vector<float> xs = cuts(7), ys = cuts(6);
    std::vector<Box> boxes;
    for (size_t i = 0; i + 1 < xs.size(); i++) {
        for (size_t j = 0; j + 1 < ys.size(); j++) {
            if (rng() % 6 == 0)
                continue;
            // The top is 64, 96 or 128, so a second storey from there up to 224 is at least 96
            // high and shares the plane at top with the box below.
            float top = 64 + 32 * (rng() % 3);
            Box b = { { xs[i], ys[j], 0 }, { xs[i + 1], ys[j + 1], top } };
            if (rng() % 8 == 0)
                b.presence = PRESENCE_CROUCH;
            boxes.push_back(b);
            if (rng() % 3 == 0)
                boxes.push_back(Box{ { xs[i], ys[j], top }, { xs[i + 1], ys[j + 1], 224 } });
        }
    }
    return boxes;
}

// Gives the index plus one, since 0 means no area. The comparisons are strict, so a point exactly
// on a face is in no box. The scene's boxes do not overlap, so the first match is the only one.
int BruteArea(const std::vector<Box> &boxes, const float *p)
{
    for (size_t i = 0; i < boxes.size(); i++) {
        const Box &b = boxes[i];
        if (p[0] > b.mins[0] && p[0] < b.maxs[0] && p[1] > b.mins[1] && p[1] < b.maxs[1] &&
            p[2] > b.mins[2] && p[2] < b.maxs[2])
            return (int)i + 1;
    }
    return 0;
}

// The part of segment a..b inside a box, as parameters; false when none.
bool Clip(const Box &box, const float *a, const float *b, float *t0, float *t1)
{
    // Each axis narrows the range lo..hi to the part between the box's two planes. A segment from
    // x = -10 to 30 against a box from 0 to 20 has d = 40, which gives 0.25 to 0.75.
    float lo = 0, hi = 1;
    for (int k = 0; k < 3; k++) {
        float d = b[k] - a[k];
        // With almost no motion on this axis the division would blow up. The segment is either
        // between the two planes all along or misses the box, and a miss returns with t0 and t1
        // unwritten.
        if (fabsf(d) < 1e-6f) {
            if (a[k] <= box.mins[k] || a[k] >= box.maxs[k])
                return false;
            continue;
        }
        float u = (box.mins[k] - a[k]) / d, v = (box.maxs[k] - a[k]) / d;
        // Moving towards lower coordinates meets the maxs plane first, so the two parameters come
        // out reversed.
        if (u > v)
            std::swap(u, v);
        lo = std::max(lo, u);
        hi = std::min(hi, v);
    }
    *t0 = lo;
    *t1 = hi;
    // Touching at a single point leaves hi equal to lo and counts as a miss.
    return hi > lo;
}

// The engine's numbers are fixed by the C++ standard but the distribution's mapping is not, so the
// same seed may give other points with another standard library.
float Uniform(std::mt19937 &rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// Keeps the boxes a world was built from as the reference for its answers: boxes[i] is area i + 1
// throughout these tests.
class NavQueries : public Nav {
  protected:
    std::vector<Box> boxes;
    float extent[3] = { 0, 0, 0 };

    void LoadRandomScene(unsigned seed)
    {
        std::mt19937 rng(seed);
        boxes = RandomScene(rng);
        // The cuts and floors start at 0, so the largest maxs alone give the size of the scene.
        for (const Box &b : boxes) {
            for (int k = 0; k < 3; k++)
                extent[k] = std::max(extent[k], b.maxs[k]);
        }
        ASSERT_TRUE(Build(BoxesJson(boxes), "city_b0.aas"));
        SetUpLibrary();
        ASSERT_EQ(be->BotLoadMap("city"), BOTLIB_OK);
        AAS_SetCurrentWorld(0);
        // The count includes the unused area 0. Checking it here guards the index plus one
        // numbering that every comparison with the boxes relies on.
        ASSERT_EQ(aasworld->numAreas, (int)boxes.size() + 1);
        // Drops what loading printed, so that later checks of the output see only the queries' own
        // messages.
        blhost::TakePrinted();
    }

    // The margin of 20 units on each side lets some points fall outside the scene altogether.
    void RandomPoint(std::mt19937 &rng, float *p)
    {
        for (int k = 0; k < 3; k++)
            p[k] = Uniform(rng, -20, extent[k] + 20);
    }
};

} // namespace

TEST_F(NavQueries, PointAreasMatchTheBoxes)
{
    LoadRandomScene(1);
    std::mt19937 rng(2);
    int inside = 0;
    for (int i = 0; i < 5000; i++) {
        vector3_t p;
        RandomPoint(rng, p);
        int expected = BruteArea(boxes, p);
        ASSERT_EQ(be->aas.AAS_PointAreaNum(p), expected) << p[0] << " " << p[1] << " " << p[2];
        inside += expected != 0;
        if (expected) {
            EXPECT_EQ(AAS_PresenceTypeAtPoint(p), boxes[expected - 1].presence);
            EXPECT_EQ(AAS_AreaCluster(expected), 0);
        } else {
            EXPECT_EQ(AAS_PresenceTypeAtPoint(p), 1);
        }
    }
    // Guards against an empty success: had nearly all points missed the boxes, the comparisons
    // above would prove little.
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(blhost::TakePrinted(), "");

    // A point on a node plane goes to the back child.
    const aasNode_t *root = &aasworld->nodes[1];
    const aasPlane_t *plane = &aasworld->planes[root->planeNum];
    // Starts from the middle of the scene and moves the point onto the root's plane. The plane's
    // type serves as the axis index here, so the plane has to be an axial one.
    vector3_t on = { extent[0] / 2, extent[1] / 2, extent[2] / 2 };
    on[plane->type] = plane->dist;
    int back = root->children[1];
    // Positive children are nodes, so the walk goes on while back is positive. The step limit ends
    // it even if the tree held a loop.
    for (int steps = 0; back > 0 && steps < 1000; steps++) {
        const aasNode_t *n = &aasworld->nodes[back];
        const aasPlane_t *pl = &aasworld->planes[n->planeNum];
        // Only a distance above zero leads to the front child; exactly zero goes to child 1, the
        // same rule as at the root.
        back = n->children[DotProduct(on, pl->normal) - pl->dist > 0 ? 0 : 1];
    }
    // A leaf holds its area negated, so a child of -5 means area 5, and 0 means solid.
    EXPECT_EQ(AAS_PointAreaNum(on), back < 0 ? -back : 0);
}

TEST_F(NavQueries, SegmentsCrossTheBoxesInOrder)
{
    LoadRandomScene(3);
    std::mt19937 rng(4);
    int checked = 0;
    for (int i = 0; i < 3000; i++) {
        vector3_t a, b;
        RandomPoint(rng, a);
        RandomPoint(rng, b);
        struct Hit {
            float t0;
            int area;
        };
        std::vector<Hit> hits;
        bool grazing = false;
        for (size_t k = 0; k < boxes.size(); k++) {
            float t0, t1;
            if (!Clip(boxes[k], a, b, &t0, &t1))
                continue;
            // A box crossed for less than a hundredth of the segment may be found by one method
            // and lost by the other through rounding, so the whole segment is left out.
            if (t1 - t0 < 0.01f)
                grazing = true;
            hits.push_back({ t0, (int)k + 1 });
        }
        if (grazing)
            continue;
        // The boxes do not overlap, so the order of entry is also the order of travel.
        std::sort(hits.begin(), hits.end(), [](const Hit &x, const Hit &y) { return x.t0 < y.t0; });
        int areas[256];
        vector3_t points[256];
        int n = be->aas.AAS_TraceAreas(a, b, areas, points, 256);
        // A box the tree splits is entered piece by piece: one area.
        std::vector<int> got;
        std::vector<const float *> entries;
        for (int k = 0; k < n; k++) {
            if (got.empty() || got.back() != areas[k]) {
                got.push_back(areas[k]);
                entries.push_back(points[k]);
            }
        }
        std::vector<int> want;
        for (const Hit &h : hits)
            want.push_back(h.area);
        // This has to be fatal: the loop below indexes entries by the number of hits, and only
        // equal lists guarantee that they are equally long.
        ASSERT_EQ(got, want) << "segment " << i;
        for (size_t k = 0; k < hits.size(); k++) {
            // From a = 10 to b = 110 with t0 = 0.25 the entry lies at 35. A segment that starts
            // inside a box has t0 = 0, so its first entry is the start itself.
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(entries[k][c], a[c] + hits[k].t0 * (b[c] - a[c]), 0.05f);
        }
        checked++;
        // With room for one, only the first area.
        if (!want.empty() && hits[0].t0 == 0) {
            EXPECT_EQ(AAS_TraceAreas(a, b, areas, nullptr, 1), 1);
            EXPECT_EQ(areas[0], want[0]);
        }
    }
    EXPECT_GT(checked, 2000);
}

TEST_F(NavQueries, BoxTracesStopWhereTheStandingSpaceEnds)
{
    LoadRandomScene(5);
    std::mt19937 rng(6);
    int stopped = 0, through = 0, solid = 0;
    for (int i = 0; i < 3000; i++) {
        vector3_t a, b;
        RandomPoint(rng, a);
        // Mostly short moves, so that some end inside.
        float reach = i % 2 ? 120 : 600;
        for (int k = 0; k < 3; k++)
            b[k] = a[k] + Uniform(rng, -reach, reach);
        vector3_t d;
        VectorSubtract(b, a, d);
        float len = VectorLength(d);
        // Very short moves are useless against the 8 unit tolerance used below, and a length of
        // zero would break the division by len.
        if (len < 8)
            continue;
        int startArea = BruteArea(boxes, a);
        aasTrace_t tr = AAS_TraceBoundingBox(a, b, PRESENCE_NORMAL, -1);
        // A start in solid or in a crouch-only box leaves no room for the standing box, so the
        // trace must end where it began.
        if (!startArea || !(boxes[startArea - 1].presence & PRESENCE_NORMAL)) {
            EXPECT_EQ(tr.startSolid, 1);
            EXPECT_EQ(tr.fraction, 0);
            EXPECT_TRUE(VectorCompare(tr.endPos, a));
            solid++;
            continue;
        }
        // Walk the union of standing boxes from the start.
        float cur = 0;
        bool grazing = false;
        // Each round moves cur to the farthest exit of a box already entered by then. Boxes
        // covering 0 to 0.4, 0.4 to 0.7 and 0.9 to 1 take cur to 0.4, then 0.7, where the gap ends
        // the walk.
        for (int guard = 0; guard < 1000; guard++) {
            float best = cur;
            for (const Box &box : boxes) {
                float t0, t1;
                if (!(box.presence & PRESENCE_NORMAL) || !Clip(box, a, b, &t0, &t1))
                    continue;
                // The slack is a hundredth of a unit turned into a segment parameter. It joins
                // neighbours that share a face even when rounding puts the entry just past the
                // exit.
                if (t0 <= cur + 0.01f / len && t1 > best)
                    best = t1;
                if (fabsf(t0 - cur) * len < 0.5f && t1 - t0 < 0.02f)
                    grazing = true;
            }
            if (best <= cur)
                break;
            cur = best;
        }
        // An exit within the last unit of the segment is too close to call between stopping and
        // passing, so it is skipped as well.
        if (grazing || (cur < 1 && (1 - cur) * len < 1))
            continue;
        if (cur >= 1) {
            EXPECT_EQ(tr.fraction, 1);
            EXPECT_EQ(tr.startSolid, 0);
            through++;
            continue;
        }
        EXPECT_EQ(tr.startSolid, 0);
        // Stopped short of the exit, by the two small steps back.
        EXPECT_LE(tr.fraction, cur + 1e-4f) << i;
        // With len 100 and cur 0.7 the fraction must lie above 0.62 and at most a hair over 0.7.
        EXPECT_GT(tr.fraction * len, cur * len - 8) << i;
        EXPECT_NE(BruteArea(boxes, tr.endPos), 0) << i;
        // The reported plane faces the start.
        const aasPlane_t *plane = &aasworld->planes[tr.planeNum];
        EXPECT_LE(DotProduct(d, plane->normal), 0) << i;
        stopped++;
    }
    // Each of the three outcomes has to occur often enough for its checks to mean something.
    EXPECT_GT(stopped, 300);
    EXPECT_GT(through, 20);
    EXPECT_GT(solid, 300);
}

TEST_F(NavQueries, BoxesAndEntitiesLinkIntoTheAreasTheyOverlap)
{
    LoadRandomScene(7);
    std::mt19937 rng(8);
    for (int i = 0; i < 2000; i++) {
        vector3_t c, half, mins, maxs;
        RandomPoint(rng, c);
        for (int k = 0; k < 3; k++) {
            half[k] = Uniform(rng, 1, 60);
            mins[k] = c[k] - half[k];
            maxs[k] = c[k] + half[k];
        }
        std::set<int> want;
        bool touching = false;
        for (size_t k = 0; k < boxes.size(); k++) {
            bool overlap = true;
            for (int a = 0; a < 3; a++) {
                // The smaller of the two overlaps along this axis. A range of 10 to 30 against 25
                // to 60 gives min(5, 50) = 5; against 35 to 60 it gives -5, a separation.
                float gap = std::min(maxs[a] - boxes[k].mins[a], boxes[k].maxs[a] - mins[a]);
                // Faces this close could count either way after rounding, so the query is dropped
                // even if another axis separates the boxes.
                if (fabsf(gap) < 0.01f)
                    touching = true;
                overlap &= gap > 0;
            }
            if (overlap)
                want.insert((int)k + 1);
        }
        if (touching)
            continue;
        int areas[256];
        int n = AAS_AreasInBox(mins, maxs, areas, 256);
        std::set<int> got(areas, areas + n);
        ASSERT_EQ(got, want) << "box " << i;
        // The set hides repeats, so its size is compared with the returned count.
        ASSERT_EQ((int)got.size(), n) << "an area listed twice";
    }
    // No links are left behind.
    int links = 0;
    for (int a = 0; a < aasworld->numAreas; a++) {
        for (aasLink_t *l = aasworld->areaEntityLinks[a]; l; l = l->nextEnt)
            links++;
    }
    EXPECT_EQ(links, 0);
    // The free list must be back at its full length, which also catches links that were taken off
    // the areas but never returned.
    int freeLinks = 0;
    for (aasLink_t *l = aasworld->freeLinks; l; l = l->nextEnt)
        freeLinks++;
    EXPECT_EQ(freeLinks, AAS_LINK_HEAP_SIZE);
}

TEST_F(NavQueries, EntityUpdatesRelinkOnlyWhenTheBoxMoves)
{
    LoadRandomScene(9);
    RunFrames();
    blhost::TakePrinted();
    // nextArea runs through the areas of one entity, while nextEnt, used in the test above, runs
    // through the entities of one area.
    auto links = [](int ent) {
        std::set<int> s;
        for (aasLink_t *l = aasworlds[0].entities[ent].areas; l; l = l->nextArea)
            s.insert(l->areaNum);
        return s;
    };
    auto expected = [&](const float *origin, const float *mins, const float *maxs) {
        // The box grown by the standing box, as the entity links it.
        vector3_t lo, hi;
        // The growth is mirrored: the low side gets the standing box's reach above its origin, 32,
        // and the high side its reach below, 24. With origin z 30.1 and a box of -4 to 4 this
        // gives -5.9 to 58.1.
        for (int k = 0; k < 3; k++) {
            lo[k] = origin[k] + mins[k] - (k == 2 ? 32 : 15);
            hi[k] = origin[k] + maxs[k] + (k == 2 ? 24 : 15);
        }
        std::set<int> s;
        for (size_t b = 0; b < boxes.size(); b++) {
            bool overlap = true;
            for (int k = 0; k < 3; k++)
                overlap &= lo[k] < boxes[b].maxs[k] && boxes[b].mins[k] < hi[k];
            if (overlap)
                s.insert((int)b + 1);
        }
        return s;
    };
    botEntityUpdate_t u = {};
    u.solid = 2;
    // The scene's coordinates are whole numbers, so the fractions keep the entity's faces off the
    // area faces, where overlap would hang on rounding.
    VectorSet(u.origin, boxes[0].mins[0] + 10.3f, boxes[0].mins[1] + 10.7f, 30.1f);
    VectorSet(u.mins, -4, -4, -4);
    VectorSet(u.maxs, 4, 4, 4);
    ASSERT_EQ(be->BotUpdateEntity(5, &u), BOTLIB_OK);
    EXPECT_EQ(links(5), expected(u.origin, u.mins, u.maxs));
    aasLink_t *first = aasworlds[0].entities[5].areas;
    // Without this check, the pointer comparison after the next update would also pass for an
    // entity with no links at all.
    ASSERT_NE(first, nullptr);

    // Type and flags alone keep the links.
    u.type = 3;
    u.flags = 9;
    be->BotUpdateEntity(5, &u);
    EXPECT_EQ(aasworlds[0].entities[5].areas, first);
    // New mins relink with the new box.
    VectorSet(u.mins, -70, -70, -4);
    be->BotUpdateEntity(5, &u);
    EXPECT_EQ(links(5), expected(u.origin, u.mins, u.maxs));
    // The world entity is recorded but never linked.
    be->BotUpdateEntity(1022, &u);
    EXPECT_EQ(aasworlds[0].entities[1022].areas, nullptr);
    EXPECT_EQ(aasworlds[0].entities[1022].i.valid, 1);

    aasEntityInfo_t info;
    be->aas.AAS_EntityInfo(5, &info);
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.number, 5);
    EXPECT_EQ(info.type, 3);
    EXPECT_EQ(info.flags, 9);
    EXPECT_EQ(info.mins[0], -70);
    // Starting from 0, the walk gives the valid entities in rising order and ends with 0.
    EXPECT_EQ(AAS_NextValidEntity(0), 5);
    EXPECT_EQ(AAS_NextValidEntity(5), 1022);
    EXPECT_EQ(AAS_NextValidEntity(1022), 0);
    EXPECT_EQ(AAS_EntityRouteArea(5), AAS_BestAreaInLinks(aasworlds[0].entities[5].areas));
    // The read of entity 5 left info.valid at 1, so the 0 checked below shows that a refused
    // number clears the record.
    be->aas.AAS_EntityInfo(1024, &info);
    EXPECT_EQ(blhost::TakePrinted(), "4:AAS_EntityInfo: entnum 1024 out of range\n");
    EXPECT_EQ(info.valid, 0);

    // A frame invalidates every record; links stay.
    be->BotStartFrame(100);
    EXPECT_EQ(AAS_NextValidEntity(0), 0);
    EXPECT_FALSE(links(5).empty());
}

TEST_F(NavQueries, AStationaryEntityIsLinkedOnTheFirstFrame)
{
    LoadRandomScene(11);
    // One frame counted: the first update links even an entity at the
    // origin of its own that never moves.
    be->BotStartFrame(0.1f);
    botEntityUpdate_t u = {};
    u.solid = 2;
    VectorSet(u.maxs, 8, 8, 8);
    ASSERT_EQ(be->BotUpdateEntity(7, &u), BOTLIB_OK);
    // The entity's box grown by the standing box spans -15 to 23 in x and y and -32 to 32 in z.
    // Columns are at least 32 wide and storeys at least 64 high, so it can only reach the lowest
    // box in the first column, which the scene may lack.
    vector3_t corner = { 1, 1, 1 };
    bool atOrigin = BruteArea(boxes, corner) != 0;
    EXPECT_EQ(aasworlds[0].entities[7].areas != nullptr, atOrigin);
}

TEST_F(NavQueries, TraceStacksAndTheLinkHeapHaveLimits)
{
    // A chain of thin areas along x makes a tree as deep as the chain.
    std::vector<Box> chain;
    for (int i = 0; i < 200; i++)
        chain.push_back(Box{ { (float)i * 4, 0, 0 }, { (float)i * 4 + 4, 64, 64 } });
    ASSERT_TRUE(Build(BoxesJson(chain), "chain_b0.aas"));
    SetUpLibrary();
    ASSERT_EQ(be->BotLoadMap("chain"), BOTLIB_OK);
    AAS_SetCurrentWorld(0);
    blhost::TakePrinted();
    // The segment starts in the first area and ends in the last, so a complete answer has all 200.
    vector3_t a = { 1, 32, 32 }, b = { 799, 32, 32 };
    int areas[256];
    int n = AAS_TraceAreas(a, b, areas, nullptr, 256);
    std::string out = blhost::TakePrinted();
    // Both outcomes are accepted: every area without a message, or fewer areas together with the
    // overflow message.
    if (out.empty()) {
        EXPECT_EQ(n, 200);
    } else {
        EXPECT_EQ(out, "3:AAS_TraceAreas: stack overflow\n");
        EXPECT_LT(n, 200);
    }
    // Links beyond the heap are refused with a message.
    int linked = 0;
    // Each box covers all 200 areas and nothing is unlinked in between, so 30 entities ask for
    // 6000 links. What they get in total must be exactly the heap.
    for (int e = 0; e < 30; e++) {
        vector3_t lo = { 0, 0, 0 }, hi = { 800, 64, 64 };
        aasLink_t *l = AAS_LinkEntity(lo, hi, e);
        for (; l; l = l->nextArea)
            linked++;
    }
    EXPECT_EQ(linked, AAS_LINK_HEAP_SIZE);
    EXPECT_NE(blhost::TakePrinted().find("4:empty aas link heap\n"), std::string::npos);
}

TEST_F(Nav, QueriesBeforeAnyWorldAnswerNeutrally)
{
    SetUpLibrary();
    vector3_t p = { 1, 2, 3 };
    // The sevens make the 0 that the trace stores in the first entry visible.
    int areas[4] = { 7, 7, 7, 7 };
    EXPECT_EQ(be->aas.AAS_PointAreaNum(p), 0);
    EXPECT_EQ(blhost::TakePrinted(), "3:AAS_PointAreaNum: aas not loaded\n");
    EXPECT_EQ(be->aas.AAS_TraceAreas(p, p, areas, nullptr, 4), 0);
    EXPECT_EQ(areas[0], 0);
    aasTrace_t tr = AAS_TraceBoundingBox(p, p, PRESENCE_NORMAL, -1);
    EXPECT_EQ(tr.fraction, 0);
    // The one message covers three calls: both traces stay silent, and this query reports under
    // the name of the linking function it goes through.
    EXPECT_EQ(AAS_AreasInBox(p, p, areas, 4), 0);
    EXPECT_EQ(blhost::TakePrinted(), "3:AAS_LinkEntity: aas not loaded\n");
    botEntityUpdate_t u = {};
    EXPECT_EQ(be->BotUpdateEntity(1, &u), BOTLIB_NAV_NOT_LOADED);
    EXPECT_EQ(blhost::TakePrinted(), "1:AAS_UpdateEntity: not loaded\n");
    vector3_t mins, maxs;
    be->aas.AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mins, maxs);
    EXPECT_EQ(maxs[2], 32);
    // An unknown type prints a message but still fills in a box, here with a top of 8.
    be->aas.AAS_PresenceTypeBoundingBox(3, mins, maxs);
    EXPECT_EQ(maxs[2], 8);
    EXPECT_EQ(blhost::TakePrinted(), "4:AAS_PresenceTypeBoundingBox: unknown presence type\n");
}
