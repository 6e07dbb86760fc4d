// Genetic selection: roulette draws over rankings, parents and child, with
// the generator's draws scripted.
#include <set>

#include "fixtures/botlib/bl_config_fixture.h"
#include "botlib/bl_genetic.h"

using namespace blfix;

// These names follow the linker's wrap option: calls to rand land in __wrap_rand, and __real_rand
// reaches the library's own generator.
extern "C" int __real_rand(void);

namespace {

// The queue is shared by Script and __wrap_rand. g_next is the index of the next draw to hand out,
// and it equals the queue's size once all are used.
std::vector<int> g_draws;
size_t g_next;

// Queues draws as fractions of the 15-bit range.
void Script(std::initializer_list<float> fractions)
{
    g_draws.clear();
    g_next = 0;
    // Adding 0.5 rounds to the nearest integer: 0.26 becomes 8519 and 1.0 becomes 32767, the top
    // of the range.
    for (float f : fractions)
        g_draws.push_back((int)(f * 32767 + 0.5f));
}

} // namespace

// Scripted draws come first; once they run out, or if none were queued, the real generator
// answers.
extern "C" int __wrap_rand(void)
{
    if (g_next < g_draws.size())
        return g_draws[g_next++];
    return __real_rand();
}

TEST_F(BotLib, RouletteDrawsWalkTheWheelOrScanFromARandomStart)
{
    // The draw is scaled by the sum of the weights that are not negative. For 1 1 2 the sum is 4:
    // 0.26 gives 1.04, just past the first entry, and 1.0 gives 4, the end of the last. In -1 3 -1
    // 1, 0.8 gives 3.2, which passes the 3 and lands on index 3.
    struct Case {
        std::vector<float> weights;
        std::initializer_list<float> draws;
        int expected;
    } cases[] = {
        { { 1, 1, 2 }, { 0.0f }, 0 },
        { { 1, 1, 2 }, { 0.26f }, 1 },
        { { 1, 1, 2 }, { 0.49f }, 1 },
        { { 1, 1, 2 }, { 1.0f }, 2 },
        { { -1, 3, -1, 1 }, { 0.8f }, 3 },
        { { -1, 3, -1, 1 }, { 0.1f }, 1 },
        // Zero sums: the scan starts at int(r x count) and takes the first entry not negative.
        { { 0, 0, 0, 0 }, { 0.6f }, 2 },
        { { 0, -1, -1, 0 }, { 0.3f }, 3 },
        { { 0, -1, -1, -1 }, { 0.9f }, 0 },
        { { -1, -1, -1 }, { 1.0f }, 0 },
    };
    // The scan wraps round: with 0 -1 -1 -1 and 0.9 it starts at int(3.6) = 3, finds a negative
    // entry and goes on to index 0. If every entry is negative the answer is 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.weights) + " " + std::to_string(*c.draws.begin()));
        Script(c.draws);
        EXPECT_EQ(GeneticRouletteSelect((int)c.weights.size(), c.weights.data()), c.expected);
        // One selection uses exactly one draw, which the three-draw scripts of the next test rely
        // on.
        EXPECT_EQ(g_next, c.draws.size());
    }
}

TEST_F(BotLib, ParentsByRankingAndTheChildByInvertedRanking)
{
    // Each pick takes its bot out of the wheel before the next draw. In the third case 0.99 x 4
    // starts the scan at index 3, the second parent; 0.8 x 4 then starts the child's scan at 3
    // too, which passes both parents and ends on 1.
    struct Case {
        std::vector<float> rankings;
        std::initializer_list<float> draws;
        int parent1, parent2, child;
    } cases[] = {
        // 5 -1 3 2: s = 5.5 passes 5 and ends on 3; then s = 0 ends on 5; the child is what is left.
        { { 5, -1, 3, 2 }, { 0.55f, 0.0f, 0.0f }, 2, 0, 3 },
        // 10 0 0 0: the first parent is certain; the rest have a zero sum and are scanned.
        { { 10, 0, 0, 0 }, { 0.3f, 0.5f, 0.0f }, 0, 2, 1 },
        { { 10, 0, 0, 0 }, { 0.9f, 0.99f, 0.8f }, 0, 3, 1 },
        // 4 6 1 9: parents 6 and 9; inverted 4 -> 0 and 1 -> 3 picks the worst bot.
        { { 4, 6, 1, 9 }, { 0.45f, 0.9f, 0.5f }, 1, 3, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rankings));
        Script(c.draws);
        std::vector<float> rankings = c.rankings;
        // The start value -9 is no valid index, so a result that was never written cannot pass.
        int p1 = -9, p2 = -9, ch = -9;
        EXPECT_EQ(
            exports->ai.GeneticParentsAndChildSelection((int)rankings.size(), rankings.data(), &p1, &p2, &ch),
            1);
        EXPECT_EQ(p1, c.parent1);
        EXPECT_EQ(p2, c.parent2);
        EXPECT_EQ(ch, c.child);
        EXPECT_EQ(rankings, c.rankings); // the caller's rankings are left alone
    }
    EXPECT_EQ(Printed(), "");
}

TEST_F(BotLib, SelectionNeverPicksAnOutsiderOrAParentAsTheChild)
{
    // The fixed seed makes the rounds repeatable. The rankings come straight from __real_rand, so
    // building them takes nothing from the scripted queue.
    srand(11);
    std::set<int> children;
    for (int round = 0; round < 500; round++) {
        float rankings[8];
        // About one bot in five is an outsider and the rest rank 0 to 3, which makes ties and zero
        // rankings frequent.
        for (int i = 0; i < 8; i++)
            rankings[i] = (__real_rand() % 5 == 0) ? -1.0f : (float)(__real_rand() % 4);
        int valid = 0;
        for (float r : rankings)
            valid += r >= 0;
        int p1, p2, ch;
        int ok = GeneticParentsAndChildSelection(8, rankings, &p1, &p2, &ch);
        // Two parents and a child need three different bots, so fewer than three rankings of 0 or
        // more must fail.
        ASSERT_EQ(ok, valid >= 3 ? 1 : 0);
        if (!ok)
            continue;
        EXPECT_NE(p1, p2);
        EXPECT_NE(ch, p1);
        EXPECT_NE(ch, p2);
        EXPECT_GE(rankings[p1], 0);
        EXPECT_GE(rankings[p2], 0);
        EXPECT_GE(rankings[ch], 0);
        children.insert(ch);
    }
    // More than four of the eight indexes must turn up as the child, so a selection stuck on a few
    // of them fails.
    EXPECT_GT(children.size(), 4u);
}

TEST_F(BotLib, SelectionRefusesTooManyOrTooFewBots)
{
    std::vector<float> many(257, 1.0f);
    std::vector<float> few = { -1, -1, 4, 5 };
    // A ranking of 0 still counts as valid, which gives this list the three bots it needs.
    std::vector<float> justEnough = { -1, 0, 4, 5 };
    struct Case {
        std::vector<float> *rankings;
        int result;
        const char *message;
    } cases[] = {
        { &many, 0, "2:GeneticParentsAndChildSelection: too many bots\n" },
        { &few, 0, "2:GeneticParentsAndChildSelection: too few valid bots\n" },
        { &justEnough, 1, "" },
    };
    for (const Case &c : cases) {
        // Starting from 7 shows that a refusal writes 0 to all three results.
        int p1 = 7, p2 = 7, ch = 7;
        EXPECT_EQ(GeneticParentsAndChildSelection((int)c.rankings->size(), c.rankings->data(), &p1, &p2, &ch),
                  c.result);
        EXPECT_EQ(Printed(), c.message);
        if (!c.result) {
            EXPECT_EQ(p1, 0);
            EXPECT_EQ(p2, 0);
            EXPECT_EQ(ch, 0);
        }
    }
    // 256 bots is the largest count accepted; 257 was refused above.
    std::vector<float> exactly(256, 1.0f);
    int p1, p2, ch;
    EXPECT_EQ(GeneticParentsAndChildSelection(256, exactly.data(), &p1, &p2, &ch), 1);
}
