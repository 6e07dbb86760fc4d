// Library variables and their number parser.
#include "fixtures/botlib/bl_fixture.h"
#include "botlib/bl_local.h"

using namespace blfix;

// Checks the library's named variables and the parser that turns their text into numbers. A
// variable keeps its text, the number parsed from it and a flag saying that it was changed.
// Assigning creates a variable or replaces its value, while requiring one creates it only if it
// does not exist yet. Names are compared without regard to case, and reading an absent name gives
// an empty string or 0 without creating anything.
TEST_F(BotLib, NumberParserReadsPlainDecimalsOnly)
{
    // Digits with at most one point are accepted, and the point may come first or last. Any other
    // character makes the whole result 0, not the part before it, so 12abc gives 0 and not 12. A
    // sign, an exponent or a leading blank counts as such a character.
    struct {
        const char *text;
        float value;
    } rows[] = {
        { "128", 128 }, { "0.25", 0.25f }, { "3.", 3 },  { "-1", 0 },    { "1e3", 0 },   { "1.2.3", 0 },
        { " 1", 0 },    { "", 0 },         { "007", 7 }, { ".5", 0.5f }, { "12abc", 0 }, { "4096", 4096 },
    };
    for (auto &row : rows)
        EXPECT_FLOAT_EQ(BotLibVar_ParseNumber(row.text), row.value) << row.text;
}

TEST_F(BotLib, VariablesMatchNamesIgnoringCase)
{
    BotLibVar_Assign("Log", "1");
    botLibVar_t *v = BotLibVar_Find("log");
    ASSERT_NE(v, nullptr);
    // The spelling of the first assignment stays, whatever case later calls use.
    EXPECT_STREQ(v->name, "Log");
    EXPECT_FLOAT_EQ(BotLibVar_Number("LOG"), 1);
    BotLibVar_Assign("LOG", "12abc");
    // The second assignment changes the variable in place, so a pointer obtained earlier remains
    // good.
    EXPECT_EQ(BotLibVar_Find("Log"), v);
    EXPECT_STREQ(BotLibVar_Text("log"), "12abc");
    // The text is kept exactly as given even when it is no number. Only the numeric value falls to
    // 0.
    EXPECT_FLOAT_EQ(BotLibVar_Number("log"), 0);
    EXPECT_STREQ(BotLibVar_Text("absent"), "");
    EXPECT_FLOAT_EQ(BotLibVar_Number("absent"), 0);
    // Asking for the text and the number of an absent name must not have created it.
    EXPECT_EQ(BotLibVar_Find("absent"), nullptr);
}

TEST_F(BotLib, RequireKeepsAnExistingVariableAndItsFlag)
{
    BotLibVar_Assign("maxclients", "4");
    // An assignment sets the flag, so it is cleared here to show that the next call leaves it
    // alone.
    BotLibVar_ClearChanged("maxclients");
    // The value 4 wins over the default of 128, because a default is used only for a variable that
    // does not exist.
    EXPECT_FLOAT_EQ(BotLibVar_RequireNumber("maxclients", "128"), 4);
    EXPECT_EQ(BotLibVar_WasChanged("maxclients"), 0);

    EXPECT_STREQ(BotLibVar_RequireText("itemconfig", "items.c"), "items.c");
    // Creating a variable from its default counts as a change.
    EXPECT_EQ(BotLibVar_WasChanged("itemconfig"), 1);
    EXPECT_FLOAT_EQ(BotLibVar_RequireNumber("sv_gravity", "800"), 800);
    BotLibVar_ClearChanged("sv_gravity");
    EXPECT_EQ(BotLibVar_WasChanged("sv_gravity"), 0);
    // The flag marks the assignment and not a difference in value: 800 replaces 800 and the
    // variable still counts as changed.
    BotLibVar_Assign("sv_gravity", "800");
    EXPECT_EQ(BotLibVar_WasChanged("sv_gravity"), 1);
    EXPECT_EQ(BotLibVar_WasChanged("absent"), 0);
    // Clearing the flag of an absent name does nothing, and in particular does not create the
    // variable.
    BotLibVar_ClearChanged("absent");
    EXPECT_EQ(BotLibVar_Find("absent"), nullptr);
}

TEST_F(BotLib, FreeingAllVariablesReturnsEveryBlock)
{
    for (int i = 0; i < 50; i++)
        BotLibVar_Assign(("v" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    // Replacing a value must give back the block of the old one, or it would still be in g_zone
    // after everything is freed.
    BotLibVar_Assign("v3", "again");
    BotLibVar_FreeAll();
    EXPECT_TRUE(g_zone.empty());
    EXPECT_EQ(BotLibVar_Find("v3"), nullptr);
}
