// Characters: skill blocks read through the precompiler, the fall-back
// chain, interpolated skills, defaults, the cache and the accessors.
#include <cmath>
#include <map>
#include <string>

#include "fixtures/botlib/bl_config_fixture.h"
#include "botlib/bl_character.h"
#include "botlib/bl_local.h"

using namespace blfix;

namespace {

// Loads bot characters from two fixture files and checks what each skill level ends up with. A
// load looks for the wanted skill in the file, builds skills between 1 and 4 by interpolation, and
// fills gaps from the default character. The result is a handle that the accessors use to read
// single characteristics. Handles and cached characters are shared by the whole process, so every
// test starts with an empty table. The variable bot_reloadcharacters decides whether loads may use
// the cache and whether freeing a handle has any effect.
class Characters : public BotLib {
  protected:
    void SetUp() override
    {
        BotLib::SetUp();
        BotCharacter_Shutdown(); // several tests may share one process
        // With 0, loads may answer from the cache and BotCharacterFree leaves the character in
        // place. Tests that need real frees switch it to 1 themselves.
        BotLibVariableSet("bot_reloadcharacters", "0");
        ServeFixture("bots/default_c.c", "default_c.c");
        ServeFixture("bots/scout_c.c", "scout_c.c");
    }
};

} // namespace

TEST_F(Characters, SkillsLoadInterpolateAndTakeDefaults)
{
    // Skills outside the range are brought to its ends, so -3 acts as 1 and 9 as 5. Floats in
    // between move by thirds: skill 2 has 0.2 + (0.8 - 0.2) / 3 = 0.4 for its aim. The chat value
    // is absent from the scout file, so it goes from 0.5 to 0.9 using the default file's skills 1
    // and 4.
    struct Case {
        int skill;
        float aim;       // float 1: interpolated between skills 1 and 4
        int reaction;    // int 2: skill 1's value for the in-between skills
        const char *tag; // string 7
        float chat;      // float 4: only in the default file
    } cases[] = {
        { -3, 0.2f, 5, "one", 0.5f },
        { 1, 0.2f, 5, "one", 0.5f },
        { 2, 0.4f, 5, "one", 0.5f + 0.4f / 3 },
        { 3, 0.6f, 5, "one", 0.5f + 0.8f / 3 },
        { 4, 0.8f, 2, "four", 0.9f },
        // No skill 5 in the file: the cached default of skill 5 answers.
        { 9, 0.5f, 1, nullptr, 1.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.skill);
        int h = exports->ai.BotCharacterLoad("bots/scout_c.c", c.skill);
        ASSERT_GT(h, 0);
        EXPECT_NEAR(exports->ai.BotCharacteristicFloat(h, 1), c.aim, 1e-6);
        EXPECT_EQ(exports->ai.BotCharacteristicInt(h, 2), c.reaction);
        EXPECT_NEAR(exports->ai.BotCharacteristicFloat(h, 4), c.chat, 1e-6);
        // Starts with a text that no file contains, so an accessor that wrote nothing would be
        // noticed.
        char text[32] = "unchanged";
        exports->ai.BotCharacteristicString(h, 3, text, sizeof(text));
        // The last case is answered by the default character, whose strings are not compared here.
        if (c.skill != 9) {
            EXPECT_STREQ(text, "bots/default_w.c");
        }
        if (c.tag) {
            exports->ai.BotCharacteristicString(h, 7, text, sizeof(text));
            EXPECT_STREQ(text, c.tag);
        }
    }
    std::string out = Printed();
    EXPECT_TRUE(Contains(out, "1:loaded skill 1 from bots/scout_c.c\n")) << out;
    EXPECT_TRUE(Contains(out, "2:couldn't find skill 5 in bots/scout_c.c\n")) << out;
    EXPECT_TRUE(Contains(out, "1:loaded cached default skill 5 from bots/scout_c.c\n")) << out;
}

TEST_F(Characters, CacheReturnsTheSameHandleUnlessReloading)
{
    int a = exports->ai.BotCharacterLoad("bots/scout_c.c", 4);
    int b = exports->ai.BotCharacterLoad("bots/scout_c.c", 4);
    EXPECT_EQ(a, b);
    // An interpolated character is stored under its own skill, so the second request for skill 3
    // finds it directly and does not interpolate again.
    int mid = exports->ai.BotCharacterLoad("bots/scout_c.c", 3);
    Printed();
    EXPECT_EQ(exports->ai.BotCharacterLoad("bots/scout_c.c", 3), mid);
    EXPECT_EQ(Printed(), "1:loaded cached skill 3 from bots/scout_c.c\n");

    // Freeing only works while reloading is on.
    exports->ai.BotCharacterFree(a);
    // The handle still answers with the old value, which shows that the free above had no effect.
    EXPECT_NEAR(exports->ai.BotCharacteristicFloat(a, 1), 0.8f, 1e-6);
    BotLibVariableSet("bot_reloadcharacters", "1");
    // With reloading on, the file is read again into a new slot although skill 4 is still cached
    // under the old handle.
    int c = exports->ai.BotCharacterLoad("bots/scout_c.c", 4);
    EXPECT_NE(c, a);
    exports->ai.BotCharacterFree(a);
    Printed();
    // Now the free has worked. A stale handle gives 0 and an error message.
    EXPECT_EQ(exports->ai.BotCharacteristicFloat(a, 1), 0.0f);
    EXPECT_EQ(Printed(), "4:invalid character " + std::to_string(a) + "\n");
    BotCharacter_Shutdown();
}

// The handles in use, by file name.
static std::map<std::string, int> HandlesInUse(void)
{
    std::map<std::string, int> used;
    // Handles start at 1, so the loop includes the upper limit.
    for (int h = 1; h <= MAX_CHARACTER_HANDLES; h++) {
        if (botCharacter_t *ch = BotCharacter_FromHandle(h))
            used[ch->fileName]++;
    }
    return used;
}

TEST_F(Characters, InBetweenSkillsLoadAndFreeForeverWithoutLosingHandles)
{
    for (const char *reload : { "1", "0" }) {
        SCOPED_TRACE(reload);
        // Each mode starts with an empty table, since the counts at the end are compared exactly.
        BotCharacter_Shutdown();
        BotLibVariableSet("bot_reloadcharacters", reload);
        // There are far more rounds than handles, so losing even one handle per round would fill
        // the table and make a load return 0.
        for (int round = 0; round < 300; round++) {
            int skill = 2 + round % 2;
            int h = exports->ai.BotCharacterLoad("bots/scout_c.c", skill);
            ASSERT_GT(h, 0) << "round " << round;
            // The aim grows by 0.2 per skill, from 0.2 at skill 1 to 0.8 at skill 4, so the
            // expected value is simply 0.2 times the skill.
            ASSERT_NEAR(exports->ai.BotCharacteristicFloat(h, 1), 0.2f * skill, 1e-6) << "round " << round;
            exports->ai.BotCharacterFree(h);
        }
        std::map<std::string, int> used = HandlesInUse();
        // Only the cached defaults of skills 1 and 4 stay, and without
        // reloading the cached characters of the file as well.
        std::map<std::string, int> want = { { "bots/default_c.c", 2 } };
        // The four are skills 2 and 3, which were asked for, and skills 1 and 4, which were loaded
        // to interpolate them.
        if (*reload == '0')
            want["bots/scout_c.c"] = 4;
        EXPECT_EQ(used, want);
        if (*reload == '1') {
            // With reloading on, the cached defaults can be freed by handle like any other
            // character, and nothing may be left afterwards.
            for (int h = 1; h <= MAX_CHARACTER_HANDLES; h++) {
                if (BotCharacter_FromHandle(h))
                    exports->ai.BotCharacterFree(h);
            }
            EXPECT_TRUE(HandlesInUse().empty());
        }
        Printed();
    }
    BotCharacter_Shutdown();
}

// A file without a skill-1 block interpolates from the default's skill 1;
// the result is still that file's character, found again by later loads.
TEST_F(Characters, InBetweenSkillOfAFileWithoutSkillOneIsCachedUnderItsName)
{
    g_files["bots/late_c.c"] = "skill 4 { 1 0.8 }";
    int h = exports->ai.BotCharacterLoad("bots/late_c.c", 2);
    ASSERT_GT(h, 0);
    // The default's 0.1 stands in for skill 1 and the file gives 0.8 for skill 4. Skill 2 is a
    // third of the way: 0.1 + 0.7 / 3, about 0.333.
    EXPECT_NEAR(exports->ai.BotCharacteristicFloat(h, 1), 0.1f + (0.8f - 0.1f) / 3, 1e-6);
    // If the result were stored under the default file's name, each of these loads would miss it
    // and take another handle.
    for (int round = 0; round < 100; round++)
        ASSERT_EQ(exports->ai.BotCharacterLoad("bots/late_c.c", 2), h) << "round " << round;
    EXPECT_STREQ(BotCharacter_FromHandle(h)->fileName, "bots/late_c.c");
    Printed();
    BotCharacter_Shutdown();
}

TEST_F(Characters, FullHandleTableRefusesEvenCachedCharacters)
{
    int first = exports->ai.BotCharacterLoad("bots/default_c.c", 1);
    ASSERT_EQ(first, 1);
    // The last argument forces a fresh load, so the same character takes one slot after another
    // until none is free.
    for (int i = 2; i <= MAX_CHARACTER_HANDLES; i++)
        ASSERT_EQ(BotCharacter_LoadCached("bots/default_c.c", 1, 1), i);
    // The character is in the table many times over, but a load needs a free slot before it looks
    // for a cached one.
    EXPECT_EQ(exports->ai.BotCharacterLoad("bots/default_c.c", 1), 0);
    BotCharacter_Shutdown();
    EXPECT_EQ(exports->ai.BotCharacterLoad("bots/default_c.c", 1), 1);
    BotCharacter_Shutdown();
}

TEST_F(Characters, AccessorsConvertBoundAndReport)
{
    int h = exports->ai.BotCharacterLoad("bots/scout_c.c", 1);
    ASSERT_GT(h, 0);
    Printed();
    EXPECT_EQ(exports->ai.BotCharacteristicFloat(h, 2), 5.0f);
    EXPECT_EQ(exports->ai.BotCharacteristicInt(h, 4), 0); // 0.5 truncated
    // The value is 5. It is lowered to 3 by the range 1..3 and raised to 7 by the range 7..9. The
    // float 0.2 below is treated in the same way.
    EXPECT_EQ(exports->ai.BotCharacteristicIntBounded(h, 2, 1, 3), 3);
    EXPECT_EQ(exports->ai.BotCharacteristicIntBounded(h, 2, 7, 9), 7);
    EXPECT_NEAR(exports->ai.BotCharacteristicFloatBounded(h, 1, 0.5f, 1), 0.5f, 1e-6);
    EXPECT_NEAR(exports->ai.BotCharacteristicFloatBounded(h, 1, 0, 0.1f), 0.1f, 1e-6);
    EXPECT_EQ(Printed(), "");

    // The messages separate two kinds of mistake. A bad handle, either out of range or in range
    // but empty like 40, is level 4. A wrong index, type or pair of bounds on a good character is
    // level 3.
    struct Bad {
        int handle, index;
        int kind; // 0 float, 1 int, 2 string, 3 int bounded 5..1, 4 float bounded 2..1
        const char *message;
    } bads[] = {
        { h, 0, 0, "3:characteristic 0 is not a float\n" },
        { h, 0, 1, "3:characteristic 0 is not a integer\n" },
        { h, 1, 2, "3:characteristic 1 is not a string\n" },
        { h, 2, 3, "3:cannot bound characteristic 2 between 5 and 1\n" },
        { h, 1, 4, "3:cannot bound characteristic 1 between 2.000000 and 1.000000\n" },
        { h, 80, 0, "3:characteristic 80 does not exist\n" },
        { h, -1, 1, "3:characteristic -1 does not exist\n" },
        { h, 60, 2, "3:characteristic 60 is not initialized\n" },
        { 0, 1, 0, "4:character handle 0 out of range\n" },
        { 65, 1, 1, "4:character handle 65 out of range\n" },
        { 40, 1, 2, "4:invalid character 40\n" },
    };
    for (const Bad &b : bads) {
        SCOPED_TRACE(b.message);
        char text[8] = "keep";
        // Both results start at 1, so a returned 0 can be told from a call that was never made.
        float f = 1;
        int i = 1;
        switch (b.kind) {
        case 0:
            f = exports->ai.BotCharacteristicFloat(b.handle, b.index);
            break;
        case 1:
            i = exports->ai.BotCharacteristicInt(b.handle, b.index);
            break;
        case 2:
            exports->ai.BotCharacteristicString(b.handle, b.index, text, sizeof(text));
            break;
        case 3:
            i = exports->ai.BotCharacteristicIntBounded(b.handle, b.index, 5, 1);
            break;
        case 4:
            f = exports->ai.BotCharacteristicFloatBounded(b.handle, b.index, 2, 1);
            break;
        }
        EXPECT_EQ(Printed(), b.message);
        // Only the kinds that return a float are checked here, and the next line does the same for
        // the int kinds. The string must stay "keep" in every case, as a failed string read may
        // not touch the buffer.
        EXPECT_TRUE(f == 0 || b.kind == 1 || b.kind == 2 || b.kind == 3);
        EXPECT_TRUE(i == 0 || b.kind == 0 || b.kind == 2 || b.kind == 4);
        EXPECT_STREQ(text, "keep");
    }

    // A string is cut to the buffer.
    char small[4];
    // Four bytes hold three letters and the terminating zero.
    exports->ai.BotCharacteristicString(h, 0, small, sizeof(small));
    EXPECT_STREQ(small, "sco");
}

TEST_F(Characters, MalformedFilesFailWithTheirMessages)
{
    // The file is asked for skill 1. In the last case the block belongs to skill 2 and is only
    // skipped, but skipping counts braces, so the unclosed inner one runs into the end of the
    // file.
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        { "skill 1 { 80 1 }", "characteristic index out of range [0, 79]\n\n" },
        { "skill 1 { 3 1 3 2 }", "characteristic 3 already initialized\n\n" },
        { "skil 1 { 3 1 }", "unknown definition skil\n\n" },
        { "skill 1 { 1.5 1 }", "expected integer index, found 1.5\n\n" },
        { "skill 1 { 3 name }", "expected integer, float or string, found name\n\n" },
        { "skill 1 { 3 - 1 }", "expected integer, float or string, found -\n\n" },
        { "skill 1 { \"x\" 1 }", "expected integer index, found \"x\"\n\n" },
        { "skill one { 3 1 }", "expected a number, found one" },
        { "skill 1 3 1 }", "expected {, found 3" },
        { "skill 2 { 3 { 1 }", "couldn't read expected token" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        g_files["bots/bad_c.c"] = c.text;
        Printed();
        // Any of these mistakes discards the character being built, and the caller gets null
        // instead of a partly filled one.
        EXPECT_EQ(BotCharacter_ReadFile("bots/bad_c.c", 1), nullptr);
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, "file bots/bad_c.c, line 1: ")) << out;
        EXPECT_TRUE(Contains(out, c.message)) << out;
    }

    // A file without the skill, and one that cannot be read.
    g_files["bots/bad_c.c"] = "skill 2 { 3 1 } // only skill 2";
    EXPECT_EQ(BotCharacter_ReadFile("bots/bad_c.c", 1), nullptr);
    // A skill of -1 accepts whichever block the file has, so the skill 2 that was just refused is
    // returned.
    botCharacter_t *any = BotCharacter_ReadFile("bots/bad_c.c", -1);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->skill, 2);
    EXPECT_EQ(any->c[3].type, CT_INTEGER);
    // Both arguments are the same character, so an unset slot has nothing to be filled from.
    BotCharacter_FillDefaults(any, any);
    // This character came straight from the file reader and has no handle, so the test has to free
    // it itself.
    BotMem_Free(any);
    Printed();
    EXPECT_EQ(BotCharacter_ReadFile("bots/none_c.c", 1), nullptr);
    EXPECT_EQ(Printed(), "3:counldn't load bots/none_c.c\n");

    // The loader then falls back to the default character.
    g_files["bots/bad_c.c"] = "skill 1 { 80 1 }";
    int h = exports->ai.BotCharacterLoad("bots/bad_c.c", 1);
    ASSERT_GT(h, 0);
    // The broken file contributes nothing: 0.1 is the default character's own aim for skill 1.
    EXPECT_NEAR(exports->ai.BotCharacteristicFloat(h, 1), 0.1f, 1e-6);
    EXPECT_TRUE(Contains(Printed(), "1:loaded cached default skill 1 from bots/bad_c.c\n"));

    // Nothing anywhere: no character at all.
    g_files.erase("bots/default_c.c");
    // The shutdown is needed after the file is erased, because a cached default would still answer
    // the load.
    BotCharacter_Shutdown();
    EXPECT_EQ(exports->ai.BotCharacterLoad("bots/bad_c.c", 4), 0);
    EXPECT_TRUE(Contains(Printed(), "2:couldn't load any skill from bots/bad_c.c\n"));
    BotCharacter_Shutdown();
}

TEST_F(Characters, InterpolatedSkillIsWrittenToTheLog)
{
    std::string path = std::string(KEST_BINARY_DIR) + "/character_dump.log";
    // The log must be open before the load, since the character is written to it while it is being
    // interpolated.
    BotLog_Open(path.c_str());
    int h = exports->ai.BotCharacterLoad("bots/scout_c.c", 3);
    ASSERT_GT(h, 0);
    // Closed before reading so that everything written has reached the file.
    BotLog_Close();
    std::string log = ReadWholeFile(path);
    EXPECT_TRUE(Contains(log, "bots/scout_c.cskill 3\n{\n")) << log;
    // Skill 3 lies two thirds of the way from 0.2 to 0.8, which gives 0.6. The integer on the next
    // line is not interpolated and stays at skill 1's 5.
    EXPECT_TRUE(Contains(log, "    1 0.600000\n")) << log;
    EXPECT_TRUE(Contains(log, "    2 5\n")) << log;
    // The closing brace right after index 7 shows that slots without a value are left out of the
    // dump.
    EXPECT_TRUE(Contains(log, "    7 one\n}\n")) << log;
    remove(path.c_str());
    BotCharacter_Shutdown();
}
