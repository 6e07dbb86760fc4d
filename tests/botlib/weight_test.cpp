// Fuzzy weights: switch trees read through the precompiler, evaluation
// decided and undecided, the cache, mutation and interbreeding.
#include <cmath>

#include "fixtures/botlib/bl_config_fixture.h"
#include "botlib/bl_local.h"
#include "botlib/bl_weight.h"

using namespace blfix;

namespace {

// Checks the weight code directly: a text is read into a configuration of named weights, each a
// linked list of cases, which is then evaluated, mutated, crossed or scaled. The variable
// bot_reloadcharacters decides who owns a loaded configuration. At 0 it is cached by path and
// lives until BotWeights_Shutdown; at 1 each load is a separate copy that BotWeights_Free
// releases. Tests that compare the size of g_zone before and after depend on that difference, and
// SetUp starts each test with an empty cache and the variable at 0.
class Weights : public BotLib {
  protected:
    void SetUp() override
    {
        BotLib::SetUp();
        BotWeights_Shutdown(); // several tests may share one process
        // Some tests end with the variable at 1, while others count on cached loads.
        BotLibVariableSet("bot_reloadcharacters", "0");
        ServeFixture("bots/test_w.c", "weights_w.c");
    }

    // Serves the text under the path and loads it the normal way. While caching is on, a second
    // text under the same path would give back the first configuration, so callers either change
    // the path or turn reloading on.
    static botWeightConfig_t *LoadText(const std::string &text, const char *path = "bots/t_w.c")
    {
        g_files[path] = text;
        return BotWeights_Load(path);
    }
};

// The number in a file's switch is an index into this array: switch (1) looks at g_inventory[1].
int g_inventory[BOTWEIGHT_MAX_INVENTORY];

} // namespace

TEST_F(Weights, EvaluatesSwitchesAsAscendingBounds)
{
    botWeightConfig_t *config = BotWeights_Load("bots/test_w.c");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->numWeights, 8);
    std::string out = Printed();
    EXPECT_TRUE(Contains(out, "1:loaded bots/test_w.c\n")) << out;
    // A negative return is only a warning: the value becomes 0 and the file still loads, as the
    // "negative" case below confirms.
    EXPECT_TRUE(Contains(out, "2:file bots/test_w.c, line 52: negative value set to zero\n\n")) << out;

    struct Case {
        const char *weight;
        // Health goes to slot 2 and ammo to slot 5. A case applies to values below its bound, and
        // the first such case wins: health 9 is under 10 and gives 1, while 10 itself moves on and
        // gives 3.
        int health, ammo;
        float expected;
    } cases[] = {
        { "constant", 0, 0, 5 },
        { "constant", 1000000, -5, 5 },
        { "health", 9, 0, 1 },
        { "health", 10, 0, 3 },
        { "health", -100, 0, 1 },
        // case 20 comes first, so case 10 never applies
        { "ascending", 5, 0, 20 },
        { "ascending", 15, 0, 20 },
        { "ascending", 20, 0, 99 },
        { "ascending", 1000000, 0, 99 },
        { "balanced", 0, 0, 5 },
        { "nested", 0, 0, 0 },
        { "nested", 49, 3, 40 },
        { "nested", 50, 0, 7 },
        { "negative", 0, 0, 0 },
        { "railgun", 0, 0, 0 },
        { "railgun", 0, 4, 10 },
        { "railgun", 0, 5, 20 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.weight) + " " + std::to_string(c.health));
        memset(g_inventory, 0, sizeof(g_inventory));
        g_inventory[2] = c.health;
        g_inventory[5] = c.ammo;
        int index = BotWeights_Find(config, c.weight);
        ASSERT_GE(index, 0);
        EXPECT_EQ(BotWeights_Evaluate(g_inventory, config, index), c.expected);
    }
    // Names are matched with regard to upper and lower case, and a name that isn't found gives -1.
    EXPECT_EQ(BotWeights_Find(config, "Constant"), -1);
    // The eight weights have indexes 0 to 7, so 8 is one past the end. A bad index or a null
    // inventory yields 0, which a caller can't tell from a real weight of 0.
    EXPECT_EQ(BotWeights_Evaluate(g_inventory, config, 8), 0);
    EXPECT_EQ(BotWeights_Evaluate(g_inventory, config, -1), 0);
    EXPECT_EQ(BotWeights_Evaluate(nullptr, config, 0), 0);
}

// A balance leaf gives a random value between its minimum and maximum here, where the decided
// evaluation gives its fixed weight.
TEST_F(Weights, UndecidedPicksWithinTheBalanceRange)
{
    botWeightConfig_t *config = BotWeights_Load("bots/test_w.c");
    ASSERT_NE(config, nullptr);
    memset(g_inventory, 0, sizeof(g_inventory));
    int balanced = BotWeights_Find(config, "balanced");
    int nested = BotWeights_Find(config, "nested");
    int health = BotWeights_Find(config, "health");
    // Both start beyond the opposite end of the range, so the first pick replaces them.
    float low = 100, high = -100;
    // Ammo 3 leads "nested" to its balance leaf, the one that evaluates to 40 when decided; with
    // no ammo it would give a plain 0.
    g_inventory[5] = 3;
    // A fixed seed repeats the same picks on a given C library, so the spread checks after the
    // loop don't depend on luck.
    srand(7);
    for (int i = 0; i < 400; i++) {
        float w = BotWeights_EvaluateUndecided(g_inventory, config, balanced);
        EXPECT_GE(w, 2.0f);
        EXPECT_LE(w, 8.0f);
        low = std::min(low, w);
        high = std::max(high, w);
        float n = BotWeights_EvaluateUndecided(g_inventory, config, nested);
        EXPECT_GE(n, 30.0f);
        EXPECT_LE(n, 50.0f);
        // A plain return has no range to pick from, so both kinds of evaluation agree.
        EXPECT_EQ(BotWeights_EvaluateUndecided(g_inventory, config, health), 1.0f);
    }
    // Being inside 2 to 8 isn't enough: a function that kept returning the middle value 5 would
    // pass the loop but fail here.
    EXPECT_LT(low, 3.0f);
    EXPECT_GT(high, 7.0f);
    // Past every bound the last case's weight, not a pick.
    g_inventory[2] = 2000000;
    EXPECT_EQ(BotWeights_EvaluateUndecided(g_inventory, config, health), 3.0f);
}

TEST_F(Weights, CacheKeepsOneConfigurationPerFileUnlessReloading)
{
    BotLibVariableSet("bot_reloadcharacters", "0");
    // Taken before the first load, so the count after shutdown shows whether the cached copy and
    // the reloaded one were both released.
    size_t blocks = g_zone.size();
    botWeightConfig_t *a = BotWeights_Load("bots/test_w.c");
    EXPECT_EQ(BotWeights_Load("bots/test_w.c"), a);
    BotWeights_Free(a); // stays cached
    EXPECT_EQ(BotWeights_Load("bots/test_w.c"), a);
    BotLibVariableSet("bot_reloadcharacters", "1");
    // With reloading on, the load passes over the cached entry and builds a second configuration
    // that belongs to the caller.
    botWeightConfig_t *b = BotWeights_Load("bots/test_w.c");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    BotWeights_Free(b);
    // The cached one may have other users: it stays until shutdown.
    BotWeights_Free(a);
    EXPECT_EQ(a->numWeights, 8);
    BotLibVariableSet("bot_reloadcharacters", "0");
    // The reloaded copy never took the cached one's place, so the first pointer comes back.
    EXPECT_EQ(BotWeights_Load("bots/test_w.c"), a);
    botWeightConfig_t *c = BotWeights_Load("bots/test_w.c");
    ASSERT_NE(c, nullptr);
    // From here on the pointers a and c are dangling, since shutdown frees what the cache holds.
    BotWeights_Shutdown();
    EXPECT_EQ(g_zone.size(), blocks);

    // 128 files fill the cache.
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
        // Each path takes a slot of its own even though the text is the same.
        std::string path = "w" + std::to_string(i) + ".c";
        ASSERT_NE(LoadText("weight \"w\" return 1;", path.c_str()), nullptr);
    }
    Printed();
    // The text is valid, so the null can only come from the full cache.
    EXPECT_EQ(LoadText("weight \"w\" return 1;", "one_more.c"), nullptr);
    EXPECT_EQ(Printed(), "3:weightFileList was full trying to load one_more.c\n");
    // Empties the cache again, as a full one would refuse new paths.
    BotWeights_Shutdown();
}

TEST_F(Weights, TooManyWeightsKeepsTheFirst128)
{
    std::string text;
    for (int i = 0; i < 129; i++)
        text += "weight \"w" + std::to_string(i) + "\" { return " + std::to_string(i) + "; }\n";
    botWeightConfig_t *config = LoadText(text);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->numWeights, 128);
    EXPECT_EQ(BotWeights_Find(config, "w127"), 127);
    EXPECT_EQ(BotWeights_Find(config, "w128"), -1);
    EXPECT_EQ(Printed(), "2:file bots/t_w.c, line 129: too many fuzzy weights\n\n1:loaded bots/t_w.c\n");
}

TEST_F(Weights, MalformedFilesEndInTheirMessages)
{
    struct Case {
        const char *text;
        const char *message;
        // Only the missing default loads, with a warning. Each of the other mistakes makes the
        // load return null.
        bool loads;
    } cases[] = {
        { "weight \"a\" switch (1) { case 3: return 1; }",
          "2:file bots/t_w.c, line 1: switch without default\n\n", true },
        { "weight \"a\" switch (1) { default: return 1; default: return 2; }", "switch already has a default\n\n",
          false },
        { "weight \"a\" switch (1) { when 3: return 1; }", "invalid name when\n\n", false },
        { "weight \"a\" { retrun 1; }", "invalid name retrun\n\n", false },
        { "weights \"a\" return 1;", "invalid name weights\n\n", false },
        { "weight \"a\" return x;", "invalid return value x\n\n", false },
        { "weight \"a\" return balance(1, 2);", "expected ,", false },
        { "weight \"a\" return 1", "couldn't find expected ;", false },
        { "weight \"a\" { return 1; ", "couldn't find expected }", false },
        { "weight a return 1;", "expected a string, found a", false },
        { "weight \"a\" switch (1.5) { default: return 1; }", "integer, found 1.5", false },
        { "weight \"a\" switch (300) { default: return 1; }", "inventory index 300 out of range [0, 255]",
          false },
        { "weight \"a\" switch (1) { case 2: { return 1; default: return 2; }", "expected }, found default",
          false },
        { "weight \"a\" switch (1) { case 2 return 1; }", "expected :, found return", false },
    };
    // All the texts share one path. With caching on, the first one, which loads, would be handed
    // back for those after it, and freeing would not return its memory.
    BotLibVariableSet("bot_reloadcharacters", "1");
    size_t blocks = g_zone.size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Printed();
        botWeightConfig_t *config = LoadText(c.text);
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, c.message)) << out;
        EXPECT_EQ(config != nullptr, c.loads) << out;
        // For the refused texts this passes null, which BotWeights_Free has to accept.
        BotWeights_Free(config);
        // Every read gave its memory back.
        EXPECT_EQ(g_zone.size(), blocks);
    }

    // A missing default reads as a default of weight 0.
    botWeightConfig_t *config = LoadText("weight \"a\" switch (1) { case 3: return 1; }");
    ASSERT_NE(config, nullptr);
    memset(g_inventory, 0, sizeof(g_inventory));
    // Case 3 covers values below 3, so 3 itself goes past the only case and lands on the supplied
    // default.
    g_inventory[1] = 3;
    EXPECT_EQ(BotWeights_Evaluate(g_inventory, config, 0), 0.0f);
    BotWeights_Free(config);

    Printed();
    EXPECT_EQ(BotWeights_Load("bots/none_w.c"), nullptr);
    EXPECT_EQ(Printed(), "3:counldn't load bots/none_w.c\n");

    // Switches nested past any sensible depth are refused, not recursed into.
    std::string deep = "weight \"a\" ";
    // The braces are never closed. The reader gives up once it is past 64 levels, before it could
    // miss them.
    for (int i = 0; i < 200; i++)
        deep += "switch (1) { case 1: ";
    deep += "return 1;";
    config = LoadText(deep);
    EXPECT_EQ(config, nullptr);
    EXPECT_TRUE(Contains(Printed(), "switches nested deeper than 64"));
    // The levels built before the refusal must be released as well, not just the outermost one.
    EXPECT_EQ(g_zone.size(), blocks);
}

TEST_F(Weights, EvolveKeepsTheWeightInsideItsWidenedRange)
{
    botWeightConfig_t *config = BotWeights_Load("bots/test_w.c");
    ASSERT_NE(config, nullptr);
    memset(g_inventory, 0, sizeof(g_inventory));
    int balanced = BotWeights_Find(config, "balanced");
    // Mutation changes the cases in place, so this pointer can be watched through the whole loop.
    botWeightCase_t *c = config->weights[balanced].firstCase;
    srand(3);
    bool moved = false;
    for (int i = 0; i < 50; i++) {
        float before = c->weight;
        // The configuration is the cached one, so its mutated values would be seen by later loads
        // until a shutdown drops it.
        BotWeights_Evolve(config);
        moved |= c->weight != before;
        EXPECT_LE(c->minWeight, c->weight);
        EXPECT_GE(c->maxWeight, c->weight);
        // The width is measured after the step, when the range has already been widened to hold
        // the new weight.
        EXPECT_LE(std::fabs(c->weight - before), (c->maxWeight - c->minWeight));
    }
    // The checks in the loop would also pass if nothing ever changed, so at least one real move is
    // required.
    EXPECT_TRUE(moved);
    // Plain values never move.
    EXPECT_EQ(BotWeights_Evaluate(g_inventory, config, BotWeights_Find(config, "constant")), 5);
}

TEST_F(Weights, InterbreedAveragesBalancesAndChecksTheShapes)
{
    // Without reloading, the three loads from the same path would return one shared configuration
    // instead of two parents and a child.
    BotLibVariableSet("bot_reloadcharacters", "1");
    size_t blocks = g_zone.size();
    botWeightConfig_t *p1 =
        LoadText("weight \"a\" switch (1) { case 2: return balance(4, 0, 10); default: return 1; }");
    botWeightConfig_t *p2 =
        LoadText("weight \"a\" switch (1) { case 2: return balance(8, 0, 10); default: return 2; }");
    botWeightConfig_t *out =
        LoadText("weight \"a\" switch (1) { case 2: return balance(1, 0, 5); default: return 3; }");
    ASSERT_TRUE(p1 && p2 && out);
    Printed();
    BotWeights_Interbreed(p1, p2, out);
    EXPECT_EQ(Printed(), "");
    // The average of the parents' 4 and 8. The child's own range ended at 5, so its maximum has to
    // rise to 6 along with the weight.
    EXPECT_EQ(out->weights[0].firstCase->weight, 6.0f);
    EXPECT_EQ(out->weights[0].firstCase->maxWeight, 6.0f);    // widened to hold it
    // The parents' defaults are 1 and 2, yet the child keeps its 3 rather than 1.5, because only
    // balance leaves are crossed.
    EXPECT_EQ(out->weights[0].firstCase->next->weight, 3.0f); // plain leaf left

    struct Case {
        const char *other;
        // The first parent's shape leads the comparison. The second text has a plain leaf where
        // that parent has a balance, the third lacks its second case, and the fourth has a nested
        // switch where that parent has a balance leaf, so it is reported as a balance mismatch
        // too.
        const char *message;
    } cases[] = {
        { "weight \"a\" return 1; weight \"b\" return 1;",
          "3:cannot interbreed weight configs, unequal numweights\n" },
        { "weight \"a\" switch (1) { case 2: return 7; default: return 1; }",
          "3:cannot interbreed weight configs, unequal balance\n" },
        { "weight \"a\" return balance(1, 0, 9);", "3:cannot interbreed weight configs, unequal next\n" },
        { "weight \"a\" switch (1) { case 2: switch (3) { default: return 1; } default: return 1; }",
          "3:cannot interbreed weight configs, unequal balance\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.other);
        botWeightConfig_t *other = LoadText(c.other, "bots/o_w.c");
        ASSERT_NE(other, nullptr);
        Printed();
        out->weights[0].firstCase->weight = 1;
        BotWeights_Interbreed(p1, other, out);
        // The exact match allows one message per attempt, so the first mismatch must end the walk.
        EXPECT_EQ(Printed(), c.message);
        BotWeights_Free(other);
    }
    // A nested switch on the first parent needs one in the others.
    botWeightConfig_t *nested =
        LoadText("weight \"a\" switch (1) { case 2: switch (3) { default: return 1; } default: return 1; }",
                 "bots/n_w.c");
    Printed();
    // Now the first parent holds the nested switch and the second a leaf, so the child check is
    // the one that fails.
    BotWeights_Interbreed(nested, p2, out);
    EXPECT_EQ(Printed(), "3:cannot interbreed weight configs, unequal child\n");
    BotWeights_Free(nested);
    // These frees return memory only because the configurations were loaded with reloading on;
    // cached ones would stay and upset the final count.
    BotWeights_Free(p1);
    BotWeights_Free(p2);
    BotWeights_Free(out);
    EXPECT_EQ(g_zone.size(), blocks);
}

TEST_F(Weights, ScalingMovesBalancesOnly)
{
    botWeightConfig_t *config = LoadText("weight \"a\" return balance(5, 2, 8); weight \"b\" return 4;");
    ASSERT_NE(config, nullptr);
    BotWeights_Scale(config, "a", 0.25f); // (2 + 8) x 0.25 = 2.5
    EXPECT_EQ(config->weights[0].firstCase->weight, 2.5f);
    BotWeights_Scale(config, "a", 7); // limited to 1: 10, then to the maximum
    EXPECT_EQ(config->weights[0].firstCase->weight, 8.0f);
    // The range shrinks around its middle, not around the current weight of 8: 2 to 8 has its
    // middle at 5 and a width of 6, and half of that width leaves 3.5 to 6.5.
    BotWeights_ScaleBalanceRange(config, 0.5f);
    EXPECT_EQ(config->weights[0].firstCase->minWeight, 3.5f);
    EXPECT_EQ(config->weights[0].firstCase->maxWeight, 6.5f);
    // The plain return keeps its 4, since scaling the ranges passes over leaves without a balance.
    EXPECT_EQ(config->weights[1].firstCase->maxWeight, 4.0f);
}
