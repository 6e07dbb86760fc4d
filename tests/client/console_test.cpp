// The console's text ring, word wrap, notify lines, scrolling, dump,
// opening and closing, chat modes and drawing.
#include <algorithm>

#include "client/text_fixture.h"

using textfix::CGAME;
using textfix::DrawnChar;
using textfix::DrawnChars;
using textfix::Text;

namespace {

using textfix::Ran;
using textfix::Record;

// Helpers that read the console in two ways: Row and Cell look into the ring of cells in con,
// while TextAt and Find look at what the last draw put on the screen. Both drawing helpers see
// characters gathered over several draws unless Draws() is cleared in between.
struct Console : Text {
    // An empty console, as before the first print.
    void Fresh()
    {
        // The order matters: con is zeroed first, so the empty print meets an untouched console
        // and sets it up, leaving con.current at CON_TOTAL_LINES - 1. The clock is set before
        // that, so lines a test prints afterwards count as printed at 1000 ms.
        memset(&con, 0, sizeof(con));
        cls.realtime = 1000;
        Con_AddText("");
    }
    std::string Row(int line)
    {
        // Line numbers keep growing while the ring is reused, hence the modulo. Masking with 0xFF
        // drops the colour byte, and trailing blanks are cut, so an empty row comes back as "".
        std::string s;
        for (int x = 0; x < CON_LINE_WIDTH; x++)
            s += (char)(con.text[(line % CON_TOTAL_LINES) * CON_LINE_WIDTH + x] & 0xFF);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    short Cell(int line, int x) { return con.text[(line % CON_TOTAL_LINES) * CON_LINE_WIDTH + x]; }
    // Characters drawn at row y (shadows and other rows left out).
    std::string TextAt(float y)
    {
        std::string s;
        for (const DrawnChar &c : DrawnChars()) {
            // An exact float comparison: the caller must give the very y the row was drawn at, in
            // the order the characters were drawn.
            if (c.y == y)
                s += (char)c.ch;
        }
        return s;
    }
    const DrawnChar *Find(int ch, float y)
    {
        // Static so that the returned pointer outlives the call. The next successful Find
        // overwrites it, so read one result before asking for another. Returns null when nothing
        // matches.
        static DrawnChar found;
        for (const DrawnChar &c : DrawnChars()) {
            if (c.ch == ch && c.y == y) {
                found = c;
                return &found;
            }
        }
        return nullptr;
    }
};

TEST_F(Console, CellsHoldCharactersAndColours)
{
    Fresh();
    int first = con.current;
    EXPECT_EQ(first, CON_TOTAL_LINES - 1);
    Con_AddText("abc\n");
    EXPECT_EQ(Row(first), "abc");
    // A cell holds the colour number in its high byte and the character in its low one: 'a' in
    // colour 7 is 0x0761. An unused cell is a space in colour 7, 0x0720.
    for (int x = 0; x < 3; x++)
        EXPECT_EQ(Cell(first, x), 0x0700 | "abc"[x]);
    EXPECT_EQ(Cell(first, 3), 0x0720);
    EXPECT_EQ(con.current, first + 1);
    EXPECT_EQ(con.x, 0);

    Con_AddText("^1red ^2green\n");
    EXPECT_EQ(Row(first + 1), "red green");
    // Colour codes take no cell, so "green" begins at column 4. The space before ^2 still carries
    // colour 1.
    EXPECT_EQ(Cell(first + 1, 0), 0x0100 | 'r');
    EXPECT_EQ(Cell(first + 1, 3), 0x0100 | ' ');
    EXPECT_EQ(Cell(first + 1, 4), 0x0200 | 'g');

    // Bytes of 0x80 and above are sign-extended; a carriage return goes
    // back to the start of the line.
    Con_AddText("\x80x\n");
    // The sign extension swallows the colour: 0xFF80 with 0x0700 set is still 0xFF80. The cast
    // keeps the negative short from being compared as a negative int.
    EXPECT_EQ((unsigned short)Cell(first + 2, 0), 0xFF80);
    Con_AddText("abc\rX\n");
    // The return erases nothing: X replaces only the 'a'.
    EXPECT_EQ(Row(first + 3), "Xbc");

    // Nothing enters while cl_noprint is set.
    Cvar_Assign("cl_noprint", "1");
    Con_AddText("hidden\n");
    Cvar_Assign("cl_noprint", "0");
    EXPECT_EQ(con.current, first + 4);
}

TEST_F(Console, WordsWrapAndLongWordsSplit)
{
    // A row has 78 cells. From column 70, seven letters end at 77 and stay, while eight reach 78
    // and move to the next row. A word of 78 or more is not moved but cut at the edge: from column
    // 10, 68 letters fit and 10 follow below.
    struct {
        int column;
        std::string word;
        std::vector<std::string> rows; // from the line the word began on
    } cases[] = {
        { 70, "abcdefghij", { std::string(69, 'x'), "abcdefghij" } },
        { 70, "abcdefgh", { std::string(69, 'x'), "abcdefgh" } },
        { 70, "abcdefg", { std::string(69, 'x') + " abcdefg" } },
        { 0, std::string(80, 'w'), { std::string(78, 'w'), "ww" } },
        { 10, std::string(78, 'w'), { std::string(9, 'x') + " " + std::string(68, 'w'), "wwwwwwwwww" } },
    };
    for (auto &c : cases) {
        Fresh();
        int line = con.current;
        std::string text = c.column ? std::string(c.column - 1, 'x') + " " : "";
        // Column 0 needs its own case, since column - 1 would turn into a huge string length.
        Con_AddText((text + c.word + "\n").c_str());
        for (size_t i = 0; i < c.rows.size(); i++)
            EXPECT_EQ(Row(line + (int)i), c.rows[i]) << c.column << " " << c.word.size() << " row " << i;
        // Also catches a stray empty row, which the row comparisons alone would miss after the
        // last one.
        EXPECT_EQ(con.current, line + (int)c.rows.size()) << c.word;
    }
}

TEST_F(Console, NotifyLinesSkipMarkedTextAndExpire)
{
    textfix::InstallRenderer(640, 480);
    Fresh();
    cls.state = CONN_ACTIVE;
    Con_AddText("one\n");
    Con_AddText("[skipnotify]two\n");
    Con_AddText("three\n");
    // The marker itself is not stored. con.current is the empty line after "three", so "two" lies
    // two lines back.
    EXPECT_EQ(Row(con.current - 2), "two"); // still in the console

    // Lines were printed at 1000, so they show up to an age of 7000 ms: still at 8000, gone at
    // 8001. The offset is added to the normal left edge, 8 + 100 = 108. UI focus or limbo mode
    // hides the lines, but with pm_type 5 they show even under client-game focus.
    struct {
        int realtime, focus, pmType;
        const char *limbo, *offset;
        std::vector<std::string> rows;
        float firstX;
    } cases[] = {
        { 1000, 0, 0, "0", "0", { "one", "three" }, 8 },
        { 8000, 0, 0, "0", "0", { "one", "three" }, 8 },
        { 8001, 0, 0, "0", "0", {}, 0 },
        { 1000, 0, 0, "0", "100", { "one", "three" }, 108 },
        { 1000, INPUTFOCUS_UI, 0, "0", "0", {}, 0 },
        { 1000, INPUTFOCUS_CGAME, 5, "0", "0", { "one", "three" }, 8 },
        { 1000, 0, 0, "1", "0", {}, 0 },
    };
    for (auto &c : cases) {
        cls.realtime = c.realtime;
        cls.inputFocus = c.focus;
        cl.snap.ps.pm_type = c.pmType;
        Cvar_Assign("ui_limboMode", c.limbo);
        Cvar_Assign("cl_conXOffset", c.offset);
        textfix::Draws().clear();
        Con_DrawAll();
        std::vector<std::string> rows;
        // Stops at the first empty row, so a gap left where "two" was skipped would cut the list
        // to "one" and fail the case.
        for (float y = 0; !TextAt(y).empty(); y += 16)
            rows.push_back(TextAt(y));
        EXPECT_EQ(rows, c.rows) << c.realtime << " " << c.focus;
        if (!c.rows.empty()) {
            EXPECT_EQ(DrawnChars()[0].x, c.firstX);
        }
    }
    cls.state = CONN_DISCONNECTED;
    cls.inputFocus = 0;
}

TEST_F(Console, RingKeepsTheNewest840Lines)
{
    Fresh();
    int first = con.current;
    // Line i lands on first + i, ten more than the ring can hold.
    for (int i = 0; i < CON_TOTAL_LINES + 10; i++)
        Con_AddText(va("line %i\n", i));
    EXPECT_EQ(con.display, con.current);
    Con_ScrollToTop();
    EXPECT_EQ(con.display, con.current - CON_TOTAL_LINES + 1);
    EXPECT_EQ(Row(con.display), va("line %i", con.display - first));
    EXPECT_EQ(Row(con.display), "line 11");
    // At the top already, so scrolling further must not move the view onto overwritten lines.
    Con_ScrollUp();
    EXPECT_EQ(con.display, con.current - CON_TOTAL_LINES + 1);

    Con_ScrollToBottom();
    Con_ScrollUp();
    EXPECT_EQ(con.display, con.current - 2);
    // A new line moves the view only when it is at the bottom.
    Con_AddText("more\n");
    // The view stayed on its line while con.current grew by one, so the distance went from 2 to 3.
    EXPECT_EQ(con.display, con.current - 3);
    // Each step is two lines: from 3 behind to 1 behind, then the second step stops at con.current
    // instead of passing it.
    Con_ScrollDown();
    Con_ScrollDown();
    EXPECT_EQ(con.display, con.current);
    Con_AddText("more\n");
    EXPECT_EQ(con.display, con.current);

    ASSERT_TRUE(Exec("clear"));
    EXPECT_EQ(Row(con.current - 1), "");
    EXPECT_EQ(con.display, con.current);
}

TEST_F(Console, DumpLeavesOutLeadingEmptyLines)
{
    Fresh();
    Con_AddText("first\n\nsecond   \n");
    EXPECT_EQ(Printed("condump dump.txt"), "Dumped console text to dump.txt.\n");
    // The empty line between the texts stays and the blanks after "second" are cut. The last
    // newline comes from the empty current line.
    EXPECT_EQ(ReadWholeFile(base + "/main/dump.txt"), "first\n\nsecond\n\n");
    EXPECT_EQ(Printed("condump"), "usage: condump <filename>\n");
    EXPECT_EQ(Printed("condump a b"), "usage: condump <filename>\n");
    // The "Dumped" message comes before the file is opened, so it appears even when the path is
    // refused.
    EXPECT_EQ(Printed("condump ../outside.txt"),
              "Dumped console text to ../outside.txt.\nWARNING: refusing to create relative path \"" + base +
                  "/main/../outside.txt\"\nERROR: couldn't open.\n");
    EXPECT_EQ(access((base + "/outside.txt").c_str(), F_OK), -1);
}

// A dump over an earlier one on a full disk (the new file a link to
// /dev/full) says so and leaves the earlier dump whole and no new file.
TEST_F(Console, ADumpTheDiskCannotTakeKeepsTheEarlierOne)
{
    Fresh();
    Con_AddText("text\n");
    // The dump is written under the .tmp name first, so a link placed there sends the writes to
    // /dev/full, where they fail for lack of space.
    std::string path = base + "/main/dump.txt", temp = path + ".tmp";
    ASSERT_TRUE(WriteWholeFile(path, "earlier dump\n"));
    ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
    EXPECT_EQ(Printed("condump dump.txt"), "Dumped console text to dump.txt.\nERROR: couldn't write dump.txt.\n");
    EXPECT_EQ(ReadWholeFile(path), "earlier dump\n");
    struct stat st;
    // lstat looks at the link itself and not at its target, so a failure means the name is gone.
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the new file is left";
}

TEST_F(Console, ToggleRulesAndSliding)
{
    // Record stands in for the demo command, so that Ran() can later show that it was run.
    Cmd_AddCommand("d1", Record);
    cls.state = CONN_ACTIVE;
    cls.inputFocus = 0;
    // Leftover text and a notify time are planted here so that the toggle's clearing of both can
    // be seen.
    strcpy(con_editLine.text, "typed");
    con.times[0] = 5;
    ASSERT_TRUE(Exec("toggleconsole"));
    EXPECT_EQ(cls.inputFocus, INPUTFOCUS_CONSOLE);
    EXPECT_STREQ(con_editLine.text, "");
    EXPECT_EQ(con_editLine.widthInChars, con_fieldWidth);
    EXPECT_EQ(con.times[0], 0);

    // Sliding toward half the screen and back.
    cls.frametime = 100;
    // A 100 ms frame moves the console by 0.3 of the screen. The second step would reach 0.6 and
    // is held at 0.5; on the way back 0.5 goes to 0.2 and then stops at 0.
    float expected[] = { 0.3f, 0.5f, 0.5f };
    for (float e : expected) {
        Con_ScrollTowardTarget();
        EXPECT_FLOAT_EQ(con.displayFrac, e);
    }
    ASSERT_TRUE(Exec("toggleconsole"));
    EXPECT_EQ(cls.inputFocus, 0);
    float back[] = { 0.2f, 0.0f, 0.0f };
    for (float e : back) {
        Con_ScrollTowardTarget();
        // An absolute tolerance, because subtracting floats leaves a small rounding error.
        EXPECT_NEAR(con.displayFrac, e, 1e-6);
    }

    // A restricted console needs CTRL and SHIFT held.
    Cvar_Assign("con_restricted", "1");
    struct {
        int ctrl, shift, focus;
    } restricted[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, INPUTFOCUS_CONSOLE } };
    for (auto r : restricted) {
        cls.inputFocus = 0;
        keys[K_CTRL].down = r.ctrl;
        keys[K_SHIFT].down = r.shift;
        ASSERT_TRUE(Exec("toggleconsole"));
        EXPECT_EQ(cls.inputFocus, r.focus) << r.ctrl << r.shift;
    }
    keys[K_CTRL].down = keys[K_SHIFT].down = 0;
    Cvar_Assign("con_restricted", "0");

    // Disconnected with only the console open: the demo loop runs instead.
    cls.state = CONN_DISCONNECTED;
    cls.inputFocus = INPUTFOCUS_CONSOLE;
    ASSERT_TRUE(Exec("toggleconsole"));
    // The toggle only queues the demo command; running the buffer carries it out.
    ASSERT_TRUE(RunBuffer());
    EXPECT_EQ(Ran(), std::vector<std::string>{ "d1" });
    // With the UI open as well, the toggle just clears the console's own focus bit and leaves the
    // other.
    cls.inputFocus = INPUTFOCUS_CONSOLE | INPUTFOCUS_UI;
    ASSERT_TRUE(Exec("toggleconsole"));
    EXPECT_EQ(cls.inputFocus, INPUTFOCUS_UI);

    cls.inputFocus = INPUTFOCUS_CONSOLE | INPUTFOCUS_UI;
    // Both fractions start above zero and no sliding step follows, so closing must zero them at
    // once.
    con.displayFrac = con.finalFrac = 0.5f;
    Con_CloseConsole();
    EXPECT_EQ(cls.inputFocus, INPUTFOCUS_UI);
    EXPECT_EQ(con.displayFrac, 0.0f);
    EXPECT_EQ(con.finalFrac, 0.0f);
}

TEST_F(Console, TellModesNeedATargetFromTheClientGame)
{
    WithModules();
    // The answer is taken as a client number from 0 to 63. 64 and -1 fall outside, which leaves
    // the target at -1 and opens no chat line.
    struct {
        const char *command;
        int entry, answer, target, focus;
    } cases[] = {
        { "messagemode3", CGE_TELL_TARGET, 7, 7, INPUTFOCUS_MESSAGE },
        { "messagemode4", CGE_TELL_OTHER_TARGET, 63, 63, INPUTFOCUS_MESSAGE },
        { "messagemode3", CGE_TELL_TARGET, 64, -1, 0 },
        { "messagemode4", CGE_TELL_OTHER_TARGET, -1, -1, 0 },
    };
    for (auto c : cases) {
        cls.inputFocus = 0;
        textfix::Answers(CGAME).clear();
        // Only the entry this command should ask has an answer, so a mix-up between the two tell
        // commands would show.
        textfix::Answers(CGAME)[c.entry] = c.answer;
        ASSERT_TRUE(Exec(c.command));
        EXPECT_EQ(con_chatTarget, c.target) << c.command << " " << c.answer;
        EXPECT_EQ(cls.inputFocus, c.focus) << c.command << " " << c.answer;
    }
    // Without a client-game module there is nobody to ask for a target, so the tell command opens
    // nothing; team chat needs no target and still opens.
    cgvm = nullptr;
    cls.inputFocus = 0;
    ASSERT_TRUE(Exec("messagemode3"));
    EXPECT_EQ(con_chatTarget, -1);
    EXPECT_EQ(cls.inputFocus, 0);
    ASSERT_TRUE(Exec("messagemode2"));
    EXPECT_EQ(con_chatTeam, 1);
    EXPECT_EQ(con_chatLine.widthInChars, 25);
    EXPECT_EQ(cls.inputFocus, INPUTFOCUS_MESSAGE);
    ASSERT_TRUE(Exec("messagemode2")); // the same command closes it
    EXPECT_EQ(cls.inputFocus, 0);
}

TEST_F(Console, ChatPromptPlacesTheLine)
{
    textfix::InstallRenderer(640, 480);
    Fresh();
    cls.state = CONN_ACTIVE;
    struct {
        // Characters are 16 wide. The typed text begins one cell past "say:", (4 + 1) * 16 = 80,
        // and past "dire:", (5 + 1) * 16 = 96, but two past "say_team:", (9 + 2) * 16 = 176.
        const char *command, *language;
        std::string prompt;
        float lineX;
    } cases[] = {
        { "messagemode2", "0", "say_team:", 176 },
        { "messagemode", "0", "say:", 80 },
        { "messagemode", "1", "dire:", 96 }, // the translated prompt's length counts
    };
    const char *const french[4] = { "dire:", "", "", "" };
    CL_FindTranslation("say:", french, 1);
    for (auto &c : cases) {
        cls.inputFocus = 0;
        Cvar_Assign("cl_language", c.language);
        ASSERT_TRUE(Exec(c.command));
        strcpy(con_chatLine.text, "hi");
        con_chatLine.cursor = 2;
        // Keeps recent notify lines from being drawn, as they would share the rows looked at
        // below.
        Con_ResetNotifyTimes();
        textfix::Draws().clear();
        Con_DrawAll();
        // No prompt contains an 'h', so this finds the first typed character. Its values are
        // checked before the next Find overwrites them.
        const DrawnChar *h = Find('h', 0);
        ASSERT_NE(h, nullptr) << c.command;
        EXPECT_EQ(h->x, c.lineX) << c.command;
        EXPECT_EQ(h->w, 16.0f);
        const DrawnChar *p = Find(c.prompt[0], 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, 8.0f);
        EXPECT_EQ(TextAt(0).substr(0, c.prompt.size()), c.prompt);
    }
    Cvar_Assign("cl_language", "0");
    cls.state = CONN_DISCONNECTED;
    cls.inputFocus = 0;
}

TEST_F(Console, BoxDrawsPanelTextAndEditLine)
{
    textfix::InstallRenderer(1280, 960);
    Fresh();
    cls.state = CONN_DISCONNECTED;
    cls.inputFocus = 0;
    Con_AddText("hello\n^1red\n");
    strcpy(con_editLine.text, "ed");
    con_editLine.cursor = 2;
    Con_DrawAll();

    // The panel, the tinted logo and the bar under it, scaled to the window.
    std::vector<textfix::DrawCall> pics;
    // Characters are drawn as pictures too, so those using the character shader are left out.
    for (const textfix::DrawCall &d : textfix::Draws()) {
        if (d.op == 'P' && d.shader != textfix::SHADER_CHARS)
            pics.push_back(d);
    }
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[0].shader, textfix::SHADER_CONSOLE);
    EXPECT_FLOAT_EQ(pics[0].w, 1280);
    // The panel's 956 and the bar's 4 add up to the window height of 960. The logo is centred: 384
    // + 512 + 384 = 1280.
    EXPECT_FLOAT_EQ(pics[0].h, 956);
    EXPECT_EQ(pics[1].shader, textfix::SHADER_CONSOLE2);
    EXPECT_FLOAT_EQ(pics[1].x, 384);
    EXPECT_FLOAT_EQ(pics[1].y, 140);
    EXPECT_FLOAT_EQ(pics[1].w, 512);
    EXPECT_FLOAT_EQ(pics[1].h, 256);
    EXPECT_EQ(pics[1].rgba[0], 2.0f);
    EXPECT_EQ(pics[2].shader, textfix::SHADER_WHITE);
    EXPECT_FLOAT_EQ(pics[2].y, 956);
    EXPECT_FLOAT_EQ(pics[2].h, 4);
    EXPECT_FLOAT_EQ(pics[2].rgba[3], 0.6f);

    EXPECT_EQ(TextAt(960 - 24), "Kest1.1");
    // Seven characters of 8 pixels starting 64 from the right edge leave one cell free.
    EXPECT_EQ(Find('K', 960 - 24)->x, 1280 - 64);
    // The newest finished line sits just above the edit line; the empty current line gets no row.
    EXPECT_EQ(TextAt(912), "red");
    EXPECT_EQ(Find('r', 912)->x, 8);
    // The green component tells the colours apart: 0 for red, 1 for the default white of "hello".
    EXPECT_EQ(Find('r', 912)->rgba[1], 0.0f); // red
    EXPECT_EQ(TextAt(896), "hello");
    EXPECT_EQ(Find('h', 896)->rgba[1], 1.0f);
    std::string edit = TextAt(960 - 32);
    EXPECT_EQ(edit.substr(0, 3), "]ed");
    EXPECT_EQ(Find('e', 960 - 32)->x, 16);

    // Scrolled back, a row of carets stands for the hidden lines.
    Con_AddText("a\nb\nc\n");
    Con_ScrollUp();
    textfix::Draws().clear();
    Con_DrawAll();
    // The view is two lines back, hiding "b" and "c". The carets take the bottom row, so "a" moves
    // one row up.
    EXPECT_EQ(TextAt(912), std::string(20, '^'));
    EXPECT_EQ(TextAt(896), "a");

    // Half dropped in a game: half the window, no edit line without focus.
    cls.state = CONN_ACTIVE;
    con.displayFrac = 0.25f;
    textfix::Draws().clear();
    Con_DrawAll();
    // The box now ends at 0.25 * 960 = 240, and its rows are measured up from there.
    EXPECT_EQ(TextAt(240 - 24), "Kest1.1");
    EXPECT_EQ(Find(']', 240 - 32), nullptr);
    cls.state = CONN_DISCONNECTED;
}

} // namespace
