// The command buffer: line splitting, long lines, limits, insertion order,
// "wait", "vstr" and self-running text.
#include "fixtures/console_fixture.h"

#include <string>
#include <vector>

using Runs = std::vector<std::vector<std::string>>;

class Cbuf : public ConsoleTest {
  protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        AddRecorder();
        Recorded().clear();
    }
};

TEST_F(Cbuf, SplitsLinesAtSemicolonsOutsideQuotesAndAtLineBreaks)
{
    struct Case {
        const char *text;
        Runs runs;
    } cases[] = {
        { "rec \"a;b\" c;rec second", { { "a;b", "c" }, { "second" } } },
        { "rec 1\nrec 2\rrec 3", { { "1" }, { "2" }, { "3" } } },
        { "rec \"x\" ; rec \"y;\";", { { "x" }, { "y;" } } },
        // An odd quote count keeps the rest of the line together.
        { "rec \"open;rec not\nrec next", { { "open;rec not" }, { "next" } } },
        { ";;\n\nrec only", { { "only" } } },
    };
    for (const Case &c : cases) {
        Recorded().clear();
        RunText(c.text);
        EXPECT_EQ(Recorded(), c.runs) << "text: " << c.text;
    }
}

// A line longer than a command line runs nothing of itself, whichever way
// it came into the buffer; the lines around it run, and one of exactly the
// limit still runs whole.
TEST_F(Cbuf, ALineLongerThanACommandLineIsDroppedWhole)
{
    const std::string dropped = "Cbuf_ExecuteBuffer: a line longer than 1023 characters is dropped: \"";
    // Cut at the limit, the end would run as "rec TAIL".
    std::string cutTail = "rec \"" + std::string(1018, 'a') + "Xrec TAIL\"";
    std::string quoted = "rec \"" + std::string(600, 'q') + ";rec INSIDE;" + std::string(600, 'q') + "\"";
    struct Case {
        std::string text;
        Runs runs;
        bool warned;
    } cases[] = {
        { "rec " + std::string(1019, 'a') + "\nrec next", { { std::string(1019, 'a') }, { "next" } }, false },
        { "rec " + std::string(1020, 'a') + "\nrec next", { { "next" } }, true },
        { "rec first;" + cutTail + ";rec next", { { "first" }, { "next" } }, true },
        { cutTail + "\r" + cutTail + "\nrec next", { { "next" } }, true },
        // Quoted semicolons keep the long line together: none of it runs.
        { quoted + ";rec next", { { "next" } }, true },
        // A comment counts as the line's text; within the limit it is as ever.
        { "rec x //" + std::string(1015, 'c') + "\nrec next", { { "x" }, { "next" } }, false },
        { "rec x //" + std::string(1016, 'c') + "\nrec next", { { "next" } }, true },
        { "rec x // c;rec y\nrec z", { { "x" }, { "y" }, { "z" } }, false },
    };
    Cvar_Get("script", "", 0);
    for (const Case &c : cases) {
        for (int way = 0; way < 4; way++) {
            SCOPED_TRACE("way " + std::to_string(way) + ", text " + c.text.substr(0, 40));
            Recorded().clear();
            Printed();
            if (way == 0) {
                RunText(c.text.c_str());
            } else if (way == 1) {
                Cbuf_InsertText(c.text.c_str());
                Cbuf_ExecuteBuffer();
            } else if (way == 2) {
                Cbuf_ExecuteText(EXECWHEN_APPEND, c.text.c_str());
                Cbuf_ExecuteText(EXECWHEN_NOW, nullptr);
            } else {
                Cvar_Assign("script", c.text.c_str());
                RunText("vstr script");
            }
            EXPECT_EQ(Recorded(), c.runs);
            std::string out = Printed();
            EXPECT_EQ(out.find(dropped) != std::string::npos, c.warned) << out;
            EXPECT_EQ(out.find("TAIL"), std::string::npos) << out;
        }
    }
}

TEST_F(Cbuf, AppendMayNotFillTheLastByteButInsertMay)
{
    std::string fill(CBUF_SIZE, 'x');
    Printed();
    Cbuf_AddText(fill.c_str());
    EXPECT_EQ(Printed(), "Cbuf_AddText: overflow\n");

    // With its newline the insertion fills the buffer exactly.
    std::string line = "rec " + std::string(CBUF_SIZE - 5, 'y');
    Cbuf_InsertText(line.c_str());
    EXPECT_EQ(Printed(), "");
    Cbuf_AddText(" "); // full now
    EXPECT_EQ(Printed(), "Cbuf_AddText: overflow\n");
    Cbuf_InsertText("");
    EXPECT_EQ(Printed(), "Cbuf_InsertText overflowed\n");
    Cbuf_ExecuteBuffer();
    // The line is longer than a command line: it is dropped whole.
    EXPECT_EQ(Recorded(), Runs{});
    EXPECT_NE(Printed().find("a line longer than 1023 characters is dropped"), std::string::npos);

    // Exactly one byte short of full is accepted by an append.
    Recorded().clear();
    std::string most = "rec z;" + std::string(CBUF_SIZE - 7, 'w');
    Cbuf_AddText(most.c_str());
    EXPECT_EQ(Printed(), "");
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Recorded(), (Runs{ { "z" } }));
}

static void InsertHandler()
{
    Cbuf_InsertText("rec inserted");
}
static void AppendHandler()
{
    Cbuf_ExecuteText(EXECWHEN_APPEND, "rec appended\n");
}

TEST_F(Cbuf, InsertedTextRunsBeforeTheRestAndAppendedAfter)
{
    Cmd_AddCommand("ins", InsertHandler);
    Cmd_AddCommand("app", AppendHandler);
    RunText("app;ins;rec after\n");
    EXPECT_EQ(Recorded(), (Runs{ { "inserted" }, { "after" }, { "appended" } }));

    Recorded().clear();
    Cbuf_AddText("rec queued\n");
    Cbuf_ExecuteText(EXECWHEN_NOW, "rec now");
    EXPECT_EQ(Recorded(), (Runs{ { "now" } }));
    Cbuf_ExecuteText(EXECWHEN_INSERT, "rec front");
    Cbuf_ExecuteText(EXECWHEN_NOW, ""); // empty: runs the buffer
    EXPECT_EQ(Recorded(), (Runs{ { "now" }, { "front" }, { "queued" } }));
}

TEST_F(Cbuf, BadExecWhenIsFatal)
{
    EXPECT_EXIT(Cbuf_ExecuteText(7, "rec x"), ::testing::ExitedWithCode(1),
                "Cbuf_ExecuteText: bad exec_when");
}

TEST_F(Cbuf, WaitDefersTheRestOfTheBuffer)
{
    struct Case {
        const char *wait;
        int idleExecutions; // executions that run nothing after the first
    } cases[] = { { "wait", 0 },    { "wait 3", 2 },    { "wait 1", 0 },  { "wait -5", 0 },
                  { "wait 0", -1 }, { "wait abc", -1 }, { "wait 1 2", 0 } };
    for (const Case &c : cases) {
        Recorded().clear();
        Cbuf_AddText((std::string("rec before;") + c.wait + ";rec after\n").c_str());
        Cbuf_ExecuteBuffer();
        if (c.idleExecutions < 0) {
            EXPECT_EQ(Recorded(), (Runs{ { "before" }, { "after" } })) << c.wait;
            continue;
        }
        EXPECT_EQ(Recorded(), (Runs{ { "before" } })) << c.wait;
        for (int i = 0; i < c.idleExecutions; i++) {
            Cbuf_ExecuteBuffer();
            EXPECT_EQ(Recorded().size(), 1u) << c.wait << " execution " << i;
        }
        Cbuf_ExecuteBuffer();
        EXPECT_EQ(Recorded(), (Runs{ { "before" }, { "after" } })) << c.wait;
    }
}

TEST_F(Cbuf, VstrRunsAVariableInFront)
{
    Cvar_Get("script", "rec a;rec \"b c\"", 0);
    RunText("vstr script;rec d");
    EXPECT_EQ(Recorded(), (Runs{ { "a" }, { "b c" }, { "d" } }));
    Printed();
    RunText("vstr");
    EXPECT_EQ(Printed(), "vstr <variablename> : execute a variable command\n");
    RunText("vstr nosuchvariable;rec e"); // the empty value runs nothing
    EXPECT_EQ(Recorded().back(), std::vector<std::string>{ "e" });
}

TEST_F(Cbuf, TextThatRunsItselfStopsWithAMessage)
{
    Cvar_Get("loop", "rec spin;vstr loop", 0);
    Printed();
    RunText("vstr loop;rec after");
    std::string out = Printed();
    EXPECT_NE(out.find("a script probably runs itself"), std::string::npos) << out;
    EXPECT_GT(Recorded().size(), 100u);
    EXPECT_LT(Recorded().size(), 5000u);
    // The buffer was cleared and works again at the next execution.
    Recorded().clear();
    RunText("rec again");
    EXPECT_EQ(Recorded(), (Runs{ { "again" } }));

    // A loop with a wait in it is a legitimate per-frame script.
    Cvar_Get("slow", "rec tick;wait;vstr slow", 0);
    Recorded().clear();
    RunText("vstr slow");
    for (int i = 0; i < 3000; i++) {
        Cbuf_ExecuteBuffer();
    }
    EXPECT_EQ(Recorded().size(), 3001u);
    EXPECT_EQ(Printed().find("runs itself"), std::string::npos);
}

// A drop error raised by a command unwinds out of the buffer's execution:
// later executions are each a pass of their own again, with their own
// limits, not parts of the abandoned one.
TEST_F(Cbuf, ADropErrorInACommandDoesNotCountTowardLaterPasses)
{
    Cmd_AddCommand("fail", [] { Com_RaiseError(ERRLEVEL_DROP, "failed"); });
    Cvar_Get("once", "rec x", 0);
    if (setjmp(com_abortPoint) == 0) {
        RunText("rec before;fail;rec lost");
        ADD_FAILURE() << "no error";
    }
    EXPECT_EQ(Recorded(), (Runs{ { "before" } }));
    Cbuf_ExecuteBuffer(); // whatever the error left
    Recorded().clear();
    Printed();
    for (int i = 0; i < 1100; i++) // more than the insertions of one pass
        RunText("vstr once");
    EXPECT_EQ(Recorded().size(), 1100u);
    EXPECT_EQ(Printed().find("runs itself"), std::string::npos);
}
