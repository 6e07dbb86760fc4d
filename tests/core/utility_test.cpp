// The wildcard filter, name completion, info dump, text hash, wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "core/common.h"
#include "fixtures/console_fixture.h"

TEST(Wildcard, TableOfFilters)
{
    struct Case {
        const char *filter, *name;
        int caseSensitive, match;
    } cases[] = {
        // Plain letters: a prefix test.
        { "cl_", "cl_timeout", 0, 1 },
        { "cl_", "CL_TIMEOUT", 0, 1 },
        { "cl_", "CL_TIMEOUT", 1, 0 },
        { "cl_", "sv_cl_x", 0, 0 },
        { "", "anything", 0, 1 },
        { "abc", "ab", 0, 0 },
        // A '*' run anywhere, also at the start; runs in order.
        { "*time", "cl_timeout", 0, 1 },
        { "*cl", "cl_timeout", 0, 1 },
        { "*out", "cl_timeout", 0, 1 },
        { "*xyz", "cl_timeout", 0, 0 },
        { "*cl*out", "cl_timeout", 0, 1 },
        { "*out*cl", "cl_timeout", 0, 0 },
        { "*", "x", 0, 1 },
        { "**", "", 0, 1 },
        // No backtracking: the first "ab" is taken, then 'x' must follow.
        { "*ab?x", "abz_abyx", 0, 0 },
        { "*ab?x", "abyx_abzx", 0, 1 },
        { "*ab*ab", "xxab", 0, 0 },
        { "*ab*ab", "xxabab", 0, 1 },
        // Runs end at '?' and '*'; '[' is ordinary inside a run.
        { "*[a", "x[a", 0, 1 },
        { "a?c", "abc", 0, 1 },
        { "a?c", "ac", 0, 0 },
        { "abc?", "abc", 0, 1 }, // '?' at the end of the name takes nothing
        { "abc??", "abc", 0, 1 },
        // Sets.
        { "[a-c]x", "bx", 0, 1 },
        { "[a-c]x", "Bx", 0, 1 },
        { "[a-c]x", "Bx", 1, 0 },
        { "[a-c]x", "dx", 0, 0 },
        { "[xyz]1", "y1", 0, 1 },
        { "[xyz]1", "w1", 0, 0 },
        { "[[ab]", "a", 0, 1 },     // a doubled '[' opens one set
        { "[]]]x", "]x", 0, 1 },    // "]]" is a member ']'
        { "[]]a]x", "]a]x", 0, 1 }, // the second ']' of the pair ends the set
        { "[]]a]x", "ax", 0, 0 },
        { "[a-]]", "]", 1, 0 },  // a range up to the first ']' of a pair: 'a' to ']'
        { "[a-]]", "]", 0, 1 },  // upper-cased: 'A' to ']' holds ']'
        { "[a-]x", "-x", 1, 1 }, // a lone ']' cannot end a range: '-' is a member
        { "[a-]x", "bx", 1, 0 },
        { "[a-c", "b", 0, 1 }, // a filter ending inside a set closes it there
        { "[a-c", "d", 0, 0 },
        { "[", "a", 0, 0 },
        { "[a]", "", 0, 0 },    // a set against the end of the name fails
        { "x[]y", "xy", 0, 0 }, // an empty set matches nothing
        { "[0-9][0-9]x", "42x", 0, 1 },
        { "[0-9][0-9]x", "4ax", 0, 0 },
        { "ab", "", 0, 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Com_WildcardMatch(c.filter, c.name, c.caseSensitive), c.match)
            << "filter \"" << c.filter << "\" name \"" << c.name << "\" case " << c.caseSensitive;
    }
}

TEST(Wildcard, PathFormTakesEverySeparatorAlike)
{
    EXPECT_EQ(Com_WildcardMatchPath("maps\\*.bsp", "maps/q1.bsp", 0), 1);
    EXPECT_EQ(Com_WildcardMatchPath("maps/*.bsp", "maps\\q1.bsp", 0), 1);
    EXPECT_EQ(Com_WildcardMatchPath("c:/dir", "c:\\dir\\file", 0), 1);
    EXPECT_EQ(Com_WildcardMatchPath("maps/*.bsp", "models/q1.md3", 0), 0);
    // Only the first 63 characters of each take part.
    char longName[128];
    memset(longName, 'a', 100);
    longName[100] = 0;
    char filter[128];
    memset(filter, 'a', 63);
    strcpy(filter + 63, "b");
    EXPECT_EQ(Com_WildcardMatchPath(filter, longName, 0), 1);
}

TEST(Wildcard, FindSubstring)
{
    const char *text = "Hello World";
    EXPECT_EQ(Com_FindSubstring(text, "World", 1), text + 6);
    EXPECT_EQ(Com_FindSubstring(text, "world", 1), nullptr);
    EXPECT_EQ(Com_FindSubstring(text, "WORLD", 0), text + 6);
    EXPECT_EQ(Com_FindSubstring(text, "o", 0), text + 4);
    EXPECT_EQ(Com_FindSubstring(text, "", 0), text);
    EXPECT_EQ(Com_FindSubstring("ab", "abc", 0), nullptr);
}

static void NoOp(void) {}

class Completion : public ConsoleTest {
  protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        Cmd_AddCommand("map", NoOp);
        Cmd_AddCommand("mapList", NoOp);
        Cmd_AddCommand("quit", NoOp);
        Cvar_Get("maplock", "0", 0);
        Cvar_Get("r_gamma", "1", 0);
        Printed();
    }
    void Complete(const char *typed)
    {
        Field_Reset(&field);
        Ys_strncpyz(field.text, typed, sizeof(field.text));
        Field_CompleteName(&field);
    }
    inputField_t field;
};

TEST_F(Completion, OneMatchAddsASpace)
{
    Complete("qu");
    EXPECT_STREQ(field.text, "\\quit ");
    EXPECT_EQ(field.cursor, 6);
    Complete("/R_GA");
    EXPECT_STREQ(field.text, "\\r_gamma ");
    Complete("r_g 1.5"); // the rest of the line stays
    EXPECT_STREQ(field.text, "\\r_gamma 1.5");
    EXPECT_EQ(Printed(), "");
}

TEST_F(Completion, SeveralMatchesListThemAndKeepTheCommonPrefix)
{
    Complete("ma");
    EXPECT_STREQ(field.text, "\\map");
    // The names come in the tables' own order.
    std::string printed = Printed();
    EXPECT_EQ(printed.rfind("]\\map\n", 0), 0u) << printed;
    for (const char *line : { "    map\n", "    mapList\n", "    maplock\n" }) {
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4);

    Complete("maP q1 \"two words\"");
    EXPECT_STREQ(field.text, "\\map q1 \"two words\"");
}

TEST_F(Completion, NothingToComplete)
{
    Complete("zzz");
    EXPECT_STREQ(field.text, "zzz");
    Complete("");
    EXPECT_STREQ(field.text, "");
    Complete("\\");
    EXPECT_STREQ(field.text, "\\");
    EXPECT_EQ(Printed(), "");
}

TEST_F(Completion, StaysWithinTheField)
{
    char typed[300];
    memset(typed, 'x', sizeof(typed));
    memcpy(typed, "qu ", 3);
    typed[255] = 0;
    Complete(typed);
    EXPECT_EQ(strncmp(field.text, "\\quit xxx", 9), 0);
    EXPECT_EQ(strlen(field.text), 255u);
}

TEST_F(ConsoleTest, InfoDumpPrintsTwoColumns)
{
    Info_Dump("\\name\\player\\a_rather_long_key_name\\v\\last");
    EXPECT_EQ(Printed(), "name                player\n"
                         "a_rather_long_key_namev\n"
                         "last                MISSING VALUE\n");
    Info_Dump("k\\v");
    EXPECT_EQ(Printed(), "k                   v\n");
    Info_Dump("");
    EXPECT_EQ(Printed(), "");
}

TEST(Utility, FieldResetLeavesTheWidth)
{
    inputField_t field;
    memset(&field, 0x55, sizeof(field));
    Field_Reset(&field);
    EXPECT_EQ(field.cursor, 0);
    EXPECT_EQ(field.scroll, 0);
    EXPECT_EQ(field.widthInChars, 0x55555555);
    for (char c : field.text) {
        ASSERT_EQ(c, 0);
    }
}

TEST(Utility, TextHashReadsSignedBytesAndStops)
{
    EXPECT_EQ(Com_TextHash("", 10), 0);
    EXPECT_EQ(Com_TextHash("abc", 2), Com_TextHash("abz", 2));
    EXPECT_EQ(Com_TextHash("ab", 99), Com_TextHash("ab\0zz", 99));
    // A byte above 127 counts as negative: 0xE9 is -23.
    int sum = 119 * -23;
    EXPECT_EQ(Com_TextHash("\xe9", 1), sum ^ (sum >> 10) ^ (sum >> 20));
}

TEST(Utility, WallClockAgreesWithTheCLibrary)
{
    calendarTime_t cal;
    time_t before = time(nullptr);
    int now = Com_WallClock(&cal);
    time_t after = time(nullptr);
    EXPECT_GE(now, (int)before);
    EXPECT_LE(now, (int)after);
    time_t t = now;
    struct tm local;
    localtime_r(&t, &local);
    EXPECT_EQ(cal.seconds, local.tm_sec);
    EXPECT_EQ(cal.minutes, local.tm_min);
    EXPECT_EQ(cal.hours, local.tm_hour);
    EXPECT_EQ(cal.dayOfMonth, local.tm_mday);
    EXPECT_EQ(cal.month, local.tm_mon);
    EXPECT_EQ(cal.year, local.tm_year);
    EXPECT_EQ(cal.weekday, local.tm_wday);
    EXPECT_EQ(cal.dayOfYear, local.tm_yday);
    EXPECT_EQ(cal.daylightSaving, local.tm_isdst);
    EXPECT_GE(Com_WallClock(nullptr), now);
}
