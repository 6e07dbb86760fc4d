// Command-line tokenizer, argument joins, the command table and dispatch
// between commands and variables.
#include "fixtures/console_fixture.h"

#include <cstring>
#include <string>
#include <vector>

// The tokenizer keeps its result in shared state that the next Cmd_Tokenize replaces, so each
// token is copied into a string of its own before the function returns.
static std::vector<std::string> Tokens(const char *text)
{
    Cmd_Tokenize(text);
    std::vector<std::string> out;
    for (int i = 0; i < Cmd_ArgCount(); i++) {
        out.push_back(Cmd_Arg(i));
    }
    return out;
}

TEST(Tokenize, TableOfLines)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *text;
        V tokens;
    } cases[] = {
        { "a\"b c\"d", { "a", "b c", "d" } },
        { "ab\xE9"
          "cd",
          { "ab", "cd" } },
        { "  one\ttwo\r\n", { "one", "two" } },
        { "one two three // a comment", { "one", "two", "three" } },
        { "one /* a comment */ two three", { "one", "two", "three" } },
        { "one/*x*/two", { "one", "two" } },
        { "one//two", { "one" } },
        { "one /*/ two", { "one", "two" } },
        { "one /* never closed two", { "one" } },
        { "\"quoted // not a comment\" x", { "quoted // not a comment", "x" } },
        { "\"never closed", { "never closed" } },
        { "x\"\"y", { "x", "", "y" } },
        { "say \"a;b\"", { "say", "a;b" } },
        { "", {} },
        { "   ", {} },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tokens(c.text), c.tokens) << "text: " << c.text;
    }
    // A null line counts as an empty one and leaves no tokens.
    EXPECT_TRUE(Tokens(NULL).empty());
}

TEST(Tokenize, LimitsOnTokensAndStore)
{
    std::string many;
    // 300 words against a limit of 256: t0 to t255 are kept and the last 44 are dropped without an
    // error.
    for (int i = 0; i < 300; i++) {
        many += "t" + std::to_string(i) + " ";
    }
    std::vector<std::string> tokens = Tokens(many.c_str());
    ASSERT_EQ(tokens.size(), 256u);
    EXPECT_EQ(tokens[255], "t255");

    // Two 5000-character words do not fit the 8448-byte store together.
    std::string big = std::string(5000, 'a') + " " + std::string(5000, 'b');
    tokens = Tokens(big.c_str());
    // The word that does not fit is dropped whole, not cut to the space left.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].size(), 5000u);

    // A line of 8192 characters always fits.
    std::string words;
    // Each pass adds two characters, so the loop ends at 8190 characters and 4095 one-letter
    // words, of which the first 256 become tokens.
    while (words.size() < 8190) {
        words += "a ";
    }
    Cmd_Tokenize(words.c_str());
    EXPECT_EQ(Cmd_ArgCount(), 256);
    // An index past the last token or below zero gives an empty string, not null, so callers may
    // read an argument without checking the count.
    EXPECT_STREQ(Cmd_Arg(256), "");
    EXPECT_STREQ(Cmd_Arg(-1), "");
}

TEST(Tokenize, JoinsAndCopies)
{
    // Joins are rebuilt from the tokens with one space between them, so the quotes and the wide
    // gaps are lost. Cmd_JoinArgs leaves out the command name, a negative start counts as 0 and a
    // start past the end gives an empty string.
    Cmd_Tokenize("cmd  alpha \"b c\"   d");
    EXPECT_STREQ(Cmd_JoinArgs(), "alpha b c d");
    EXPECT_STREQ(Cmd_JoinArgsFrom(2), "b c d");
    EXPECT_STREQ(Cmd_JoinArgsFrom(-3), "cmd alpha b c d");
    EXPECT_STREQ(Cmd_JoinArgsFrom(9), "");
    // Six bytes hold "alpha" and its terminator exactly. With a size of 4, three characters
    // remain, and the result is still terminated.
    char small[6];
    Cmd_JoinArgsCopy(small, sizeof(small));
    EXPECT_STREQ(small, "alpha");
    Cmd_ArgCopy(1, small, 4);
    EXPECT_STREQ(small, "alp");

    std::string line = "cmd";
    // The line is 3 + 200 * 11 = 2203 characters. Cmd_JoinArgs cuts its result at 1023, while
    // Cmd_JoinArgsFrom returns everything. Single spaces in the line make the joined length equal
    // to the line's own.
    for (int i = 0; i < 200; i++) {
        line += " abcdefghij";
    }
    Cmd_Tokenize(line.c_str());
    EXPECT_EQ(strlen(Cmd_JoinArgs()), 1023u);
    EXPECT_EQ(strlen(Cmd_JoinArgsFrom(0)), line.size());
}

// Where each token began in the line, quoted ones at their opening quote.
TEST(Tokenize, OffsetsOfTokensInTheLine)
{
    // In the fourth line the quote at 7 closes "a", b starts at 8, and the quote at 9 opens a
    // token that runs to the end, so the // after it is text and not a comment.
    struct {
        const char *line;
        std::vector<int> offsets;
    } cases[] = {
        { "cmd  alpha \"b c\"   d", { 0, 5, 11, 19 } },
        { "/* c */ x \"y\"", { 8, 10 } },
        { "a\"b\"c", { 0, 1, 4 } },
        { "cs 5 \"a\"b\" // c", { 0, 3, 5, 8, 9 } },
        { "  ", {} },
    };
    for (const auto &c : cases) {
        Cmd_Tokenize(c.line);
        std::vector<int> got;
        for (int i = 0; i < Cmd_ArgCount(); i++) {
            got.push_back(Cmd_ArgOffset(i));
        }
        EXPECT_EQ(got, c.offsets) << c.line;
        // A bad index gives -1 here, because 0 is a valid offset.
        EXPECT_EQ(Cmd_ArgOffset(-1), -1);
        EXPECT_EQ(Cmd_ArgOffset(Cmd_ArgCount()), -1);
    }
}

// Handlers take no arguments, so these counters are how they report to the tests. SetUp zeroes
// them for each test.
static int firstRuns, secondRuns;

class CommandTable : public ConsoleTest {
  protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        firstRuns = secondRuns = 0;
    }
};

static void FirstHandler()
{
    firstRuns++;
}
static void SecondHandler()
{
    secondRuns++;
}

TEST_F(CommandTable, RegistrationIsExactAndExecutionIgnoresCase)
{
    Cmd_AddCommand("probe", FirstHandler);
    // Printed() hands over what was captured since its last call, so a bare call discards earlier
    // output.
    Printed();
    Cmd_AddCommand("probe", SecondHandler);
    EXPECT_EQ(Printed(), "Cmd_AddCommand: probe already defined\n");
    Cmd_AddCommand("probe", NULL); // a module's reservation: silent
    EXPECT_EQ(Printed(), "");

    // The refused second registration left the first handler in place.
    Cmd_ExecuteLine("PROBE");
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0);

    // Other capitals make a second command; execution finds the most
    // recently used one first.
    Cmd_AddCommand("Probe", SecondHandler);
    EXPECT_EQ(Printed(), "");
    Cmd_ExecuteLine("probe");
    // The sum is checked because either handler may be the one found; what matters is that exactly
    // one more ran.
    EXPECT_EQ(firstRuns + secondRuns, 2);

    Cmd_DeleteCommand("probe");
    Cmd_DeleteCommand("Probe");
    Cmd_DeleteCommand("Probe"); // absent: nothing
    firstRuns = secondRuns = 0;
    Cmd_ExecuteLine("probe");
    EXPECT_EQ(firstRuns + secondRuns, 0);
}

TEST_F(CommandTable, CmdlistInMostRecentUseOrderWithFilter)
{
    // A new command goes to the front of the list and each execution moves its command there, so
    // zebra, registered last but not run, ends up behind the two that were.
    Cmd_AddCommand("zeta", FirstHandler);
    Cmd_AddCommand("zebra", FirstHandler);
    Cmd_ExecuteLine("ECHO hi");
    Cmd_ExecuteLine("zeta");
    Printed();
    Cmd_ExecuteLine("CMDLIST");
    // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
    // test.
    std::string all = Printed();
    // "CMDLIST" itself moved to the front, then the earlier uses in order.
    EXPECT_EQ(all.rfind("cmdlist\nzeta\necho\nzebra\n", 0), 0u) << all;
    int names = 0;
    for (char c : all) {
        // The closing total has a newline too, hence names - 1 below.
        names += c == '\n';
    }
    EXPECT_NE(all.find("\n" + std::to_string(names - 1) + " commands\n"), std::string::npos) << all;

    Cmd_ExecuteLine("cmdlist ZE");
    // The filter ignores case, and the total counts only the names it let through.
    EXPECT_EQ(Printed(), "zeta\nzebra\n2 commands\n");
    Cmd_ExecuteLine("cmdlist nothing");
    EXPECT_EQ(Printed(), "0 commands\n");
}

TEST_F(CommandTable, CommandBeforeVariableAndReservedNamesFallThrough)
{
    Cvar_Get("probe", "0", 0);
    Cmd_AddCommand("probe", FirstHandler);
    firstRuns = 0;
    Cmd_ExecuteLine("probe 5");
    EXPECT_EQ(firstRuns, 1);
    // The command took the line, so the variable of the same name keeps its value.
    EXPECT_STREQ(Cvar_StringValue("probe"), "0");

    // A name kept only for the modules goes on to the variables.
    Cvar_Get("reserved", "0", 0);
    Cmd_AddCommand("reserved", NULL);
    Cmd_ExecuteLine("reserved 7");
    EXPECT_STREQ(Cvar_StringValue("reserved"), "7");
}

TEST_F(CommandTable, EchoPrintsEachArgumentFollowedByASpace)
{
    Printed();
    Cmd_ExecuteLine("echo a   \"b  c\" d");
    // Spaces inside quotes survive because they belong to the token, while the gaps between tokens
    // shrink to one.
    EXPECT_EQ(Printed(), "a b  c d \n");
    Cmd_ExecuteLine("echo");
    EXPECT_EQ(Printed(), "\n");
}
