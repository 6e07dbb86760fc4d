// Traces through leaves that list hundreds of brushes (a hall whose posts
// and beams do not split the tree), on halls of several sizes: every
// result is the one the plain sweep gives by testing each listed brush in
// order, and the one the build before the leaves' trees gave (the digest of
// a sample of thousands of traces); traces on several threads at once give
// what one thread gives.
#include "fixtures/cm_fixture.h"

#include <string.h>

#include <thread>
#include <vector>

#include "tests/bench/many_brush_world.h"
#include "tests/fixtures/digest.h"

namespace {

struct Move {
    float start[3], end[3];
    int shape; // 0 point, 1 player box, 2 player capsule, 3 small box
};

// Moves inside and across a hall `size` units square: short and long,
// at ground-point height, along axes and slanted, moves of no length.
std::vector<Move> MovesIn(float size, int count, int seed)
{
    std::vector<Move> moves(count);
    for (int i = 0; i < count; i++) {
        Move &m = moves[i];
        for (int k = 0; k < 3; k++) {
            float hi = k == 2 ? 256 : size;
            m.start[k] = hi * Com_Random(&seed);
            float reach = i % 3 ? 160 : hi;
            m.end[k] = m.start[k] + reach * (2 * Com_Random(&seed) - 1);
        }
        m.shape = i % 4;
        switch (i % 7) {
        case 0: // ground point to ground point
            m.start[2] = m.end[2] = 24.125f;
            break;
        case 1: // along an axis
            m.end[1] = m.start[1];
            m.end[2] = m.start[2];
            break;
        case 2: // no move
            memcpy(m.end, m.start, sizeof(m.end));
            break;
        case 3: // straight down onto the floor
            m.end[0] = m.start[0];
            m.end[1] = m.start[1];
            m.end[2] = -40;
            break;
        }
    }
    return moves;
}

const float kBoxMins[3] = { -15, -15, -24 }, kBoxMaxs[3] = { 15, 15, 32 };
const float kSmallMins[3] = { -4, -4, -4 }, kSmallMaxs[3] = { 4, 4, 4 };

traceResult_t TraceMove(const Move &m)
{
    traceResult_t tr;
    memset(&tr, 0, sizeof(tr));
    const float *mins = m.shape == 0 ? NULL : m.shape == 3 ? kSmallMins : kBoxMins;
    const float *maxs = m.shape == 0 ? NULL : m.shape == 3 ? kSmallMaxs : kBoxMaxs;
    CM_TraceBox(&tr, m.start, m.end, mins, maxs, 0, -1, m.shape == 2);
    return tr;
}

// The fields a trace sets, bit for bit.
bool SameResult(const traceResult_t &a, const traceResult_t &b)
{
    return a.allSolid == b.allSolid && a.startSolid == b.startSolid &&
           !memcmp(&a.fraction, &b.fraction, sizeof(float)) && !memcmp(a.endPos, b.endPos, sizeof(a.endPos)) &&
           !memcmp(a.plane.normal, b.plane.normal, sizeof(a.plane.normal)) &&
           !memcmp(&a.plane.dist, &b.plane.dist, sizeof(float)) && a.plane.type == b.plane.type &&
           a.plane.signBits == b.plane.signBits && a.surfaceFlags == b.surfaceFlags && a.contents == b.contents;
}

uint32_t Digest(const std::vector<traceResult_t> &results)
{
    uint32_t h = DIGEST_START;
    for (const traceResult_t &t : results)
        h = DigestTrace(h, t);
    return h;
}

struct Hall {
    manybrush::World world;
    uint32_t digest; // of the sample's results before the leaves had trees
};

const Hall kHalls[] = {
    { { .cells = 12, .cell = 64, .posts = 60, .beams = 20, .pillars = 1, .cutEvery = 3 }, 0xcf2551cb },
    { { .cells = 24, .cell = 64, .posts = 400, .beams = 120, .pillars = 2, .cutEvery = 5 }, 0xbb99e533 },
    { { .cells = 40, .cell = 64, .posts = 1200, .beams = 400, .pillars = 3, .cutEvery = 7, .seed = 5 }, 0xbc6d1df6 },
};

class ManyBrushLeaves : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cmfix::StartCore();
        cm_plainSweep = 0;
    }
    void TearDown() override { cm_plainSweep = 0; }

    void Load(const Hall &hall)
    {
        ASSERT_TRUE(cmfix::LoadJson(manybrush::WorldJson(hall.world).c_str()));
        // the shape the trees are for: leaves listing many brushes
        int most = 0;
        for (int i = 0; i < cm.numLeafs; i++)
            most = std::max(most, cm.leafs[i].numLeafBrushes);
        ASSERT_GE(most, hall.world.posts / 8) << "the hall's leaves list few brushes";
    }
};

TEST_F(ManyBrushLeaves, EveryTraceIsThePlainSweepsAndTheEarlierBuilds)
{
    for (const Hall &hall : kHalls) {
        SCOPED_TRACE("hall of " + std::to_string(hall.world.cells) + " cells");
        ASSERT_NO_FATAL_FAILURE(Load(hall));
        std::vector<Move> moves = MovesIn((float)(hall.world.cells * hall.world.cell), 3000, hall.world.cells);
        std::vector<traceResult_t> culled, plain;
        for (const Move &m : moves)
            culled.push_back(TraceMove(m));
        cm_plainSweep = 1;
        for (const Move &m : moves)
            plain.push_back(TraceMove(m));
        cm_plainSweep = 0;
        int hits = 0, differ = 0;
        for (size_t i = 0; i < moves.size(); i++) {
            hits += culled[i].fraction < 1;
            if (!SameResult(culled[i], plain[i]) && differ++ < 5) {
                ADD_FAILURE() << "move " << i << ": fraction " << culled[i].fraction << " against "
                              << plain[i].fraction;
            }
        }
        EXPECT_EQ(differ, 0);
        // most moves meet something, and not all
        EXPECT_GT(hits, (int)moves.size() / 4);
        EXPECT_LT(hits, (int)moves.size());
        printf("hall of %d cells: digest %08x\n", hall.world.cells, Digest(culled));
        if (hall.digest) {
            EXPECT_EQ(Digest(culled), hall.digest);
        }
    }
}

TEST_F(ManyBrushLeaves, TracesOnSeveralThreadsAtOnceAreOneThreadsTraces)
{
    const Hall &hall = kHalls[1];
    ASSERT_NO_FATAL_FAILURE(Load(hall));
    std::vector<Move> moves = MovesIn((float)(hall.world.cells * hall.world.cell), 2000, 3);
    // Each move against the world, then against a temporary box of its
    // own thread in the hall's middle.
    auto traceAll = [&moves](std::vector<traceResult_t> *out) {
        const float boxMins[3] = { 700, 700, 0 }, boxMaxs[3] = { 836, 836, 96 };
        for (const Move &m : moves) {
            out->push_back(TraceMove(m));
            clipHandle_t box = CM_BoxClipHandle(boxMins, boxMaxs, 0);
            CM_SetBoxContents(1);
            traceResult_t tr;
            memset(&tr, 0, sizeof(tr));
            CM_TraceBox(&tr, m.start, m.end, kSmallMins, kSmallMaxs, box, -1, 0);
            out->push_back(tr);
        }
    };
    std::vector<traceResult_t> alone;
    traceAll(&alone);
    const int kThreads = 4;
    std::vector<traceResult_t> results[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back(traceAll, &results[t]);
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; t++) {
        ASSERT_EQ(results[t].size(), alone.size());
        int differ = 0;
        for (size_t i = 0; i < alone.size(); i++)
            differ += !SameResult(results[t][i], alone[i]);
        EXPECT_EQ(differ, 0) << "thread " << t;
    }
    // The main thread's box is its own: still where it was set.
    const clipModel_t *box = CM_ClipHandleToModel(CLIPHANDLE_BOX);
    EXPECT_EQ(box->leaf.brushes[0]->bounds[1][0], 836);
}

} // namespace
