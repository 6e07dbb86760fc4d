// Key names, bindings and their commands, who receives each key and
// character, the console and chat lines' keys, and edit fields.
#include "client/module_fixture.h"
#include "client/text_fixture.h"

using textfix::CGAME;
using textfix::ModuleCall;
using textfix::ModuleCalls;
using textfix::Text;
using textfix::UI;

namespace {

using textfix::Ran;
using textfix::Record;

// Field_Reset runs first so that whatever is not set here holds its reset value. The cursor and
// scroll are stored as given, without clamping, which lets a case start in the middle of a line
// that is already scrolled.
inputField_t MakeField(const char *text, int cursor, int scroll, int width)
{
    inputField_t f;
    Field_Reset(&f);
    Ys_strncpyz(f.text, text, sizeof(f.text));
    f.cursor = cursor;
    f.scroll = scroll;
    f.widthInChars = width;
    return f;
}

// Fixture for the tests that run commands. "+rec", "-rec" and "rec" share one recorder, so Ran()
// shows which commands a key led to, with their arguments and in order. The list outlives a single
// test and is therefore cleared here, after the commands are added.
struct Keys : Text {
    void SetUp() override
    {
        Text::SetUp();
        Cmd_AddCommand("+rec", Record);
        Cmd_AddCommand("-rec", Record);
        Cmd_AddCommand("rec", Record);
        Ran().clear();
    }
    // The reliable commands sit in a ring of 256 slots, and the mask turns the growing sequence
    // number into a slot: sequence 257 is slot 1. The number is that of the newest command, so no
    // subtraction is needed.
    std::string LastReliable() { return conn.reliableCommands[conn.reliableSequence & 255]; }
    // Sends characters but no key events, so the text lands wherever the current focus directs
    // characters. An empty string sends nothing.
    void Type(const char *text)
    {
        for (const char *p = text; *p; p++)
            CL_HandleCharEvent(*p);
    }
};

// ---------------------------------------------------------------- names

TEST(KeyNames, NamesToCodes)
{
    // "0x" must be followed by exactly two digits, and a digit that is not recognised counts as
    // zero: "0x2f" is 2 * 16 + 15 = 47, "0x2F" is 2 * 16 + 0 = 32 and "0xzz" is 0. Single
    // characters keep their case, so "a" and "A" are different codes, while longer names such as
    // "Kp_Enter" match in any case.
    struct {
        const char *name;
        int code;
    } cases[] = {
        { "0x2f", 47 },      { "0x2F", 32 },      { "0xzz", 0 },    { "0x2", -1 },    { "0x2ff", -1 },
        { "a", 'a' },        { "A", 'A' },        { ";", ';' },     { "\x80", -1 },   { "", -1 },
        { "enter", 13 },     { "Kp_Enter", 169 }, { "F12", 156 },   { "aux16", 232 }, { "MWHEELUP", 184 },
        { "SEMICOLON", 59 }, { "nope", -1 },      { "ENTREE", -1 },
    };
    for (auto c : cases)
        EXPECT_EQ(Key_NameToCode(c.name), c.code) << c.name;
    // A null name gives the same answer as an unknown one, so callers have a single failure value
    // to test.
    EXPECT_EQ(Key_NameToCode(nullptr), -1);
}

TEST_F(Keys, CodesToNames)
{
    // Without translation the result is the name used in "bind" lines, hence SEMICOLON for 59;
    // with it the player sees ";". Code 34, the quote, stays "0x22" both ways. Codes outside the
    // table get a text in angle brackets, with one of its own for -1. Language "9" has no names
    // and falls back to ENTER. "R\xDC" is split from "CKTASTE" because C is a hex digit and would
    // be read as part of the escape.
    struct {
        int code, translate;
        const char *language, *name;
    } cases[] = {
        { 59, 0, "0", "SEMICOLON" },
        { 59, 1, "0", ";" },
        { 34, 0, "0", "0x22" },
        { 34, 1, "0", "0x22" },
        { 130, 0, "0", "0x82" },
        { 0, 0, "0", "0x00" },
        { -1, 0, "0", "<KEY NOT FOUND>" },
        { 256, 0, "0", "<OUT OF RANGE>" },
        { -2, 0, "0", "<OUT OF RANGE>" },
        { 65, 0, "0", "A" },
        { 32, 1, "0", "SPACE" },
        { 126, 0, "0", "~" },
        { 13, 1, "2", "EINGABETASTE" },
        { 13, 0, "2", "ENTER" },
        { 127, 1, "2",
          "R\xDC"
          "CKTASTE" },
        { 178, 1, "4",
          "RAT\xD3"
          "N1" },
        { 145, 1, "1", "F1" },
        { 162, 1, "1", "PN_PGBAS" },
        { 133, 1, "3", "FRECCIAGI\xD9" },
        { 128, 1, "4", "COMANDO" },
        { 13, 1, "9", "ENTER" },
        { 59, 1, "1", ";" },
        { 200, 1, "3", "JOY16" },
    };
    for (auto c : cases) {
        // The language is read from the cvar at lookup time, so it has to be assigned before the
        // name is asked for.
        Cvar_Assign("cl_language", c.language);
        EXPECT_STREQ(Key_CodeToName(c.code, c.translate), c.name) << c.code << " " << c.language;
    }
}

TEST(KeyNames, EveryCodeRoundTripsThroughItsName)
{
    // Counts the keys that have a word for a name, leaving out single characters and the "0x"
    // form.
    int named = 0;
    for (int code = 0; code < MAX_KEYS; code++) {
        char name[32];
        // The name is copied so that the checks below do not depend on how long the returned
        // string stays valid.
        Ys_strncpyz(name, Key_CodeToName(code, 0), sizeof(name));
        // Bindings are saved under these names, so a code that came back as another one would move
        // a binding to a different key on the next load.
        EXPECT_EQ(Key_NameToCode(name), code) << name;
        if (strlen(name) > 1 && strncmp(name, "0x", 2))
            named++;
    }
    // Pins the size of the name table: adding or removing a named key means changing this number
    // too.
    EXPECT_EQ(named, 107);
}

// ---------------------------------------------------------------- bindings

TEST_F(Keys, BindCommands)
{
    // The steps build on one another, so their order matters. The words after the key are joined
    // with single spaces, which turns "say   hello world" into "say hello world". A query echoes
    // the key as it was typed, while "bindlist" uses the table's names and goes by key code: ENTER
    // 13, the quote 34, SEMICOLON 59, x 120.
    struct {
        const char *line, *printed;
    } steps[] = {
        { "bind", "bind <key> [command] : attach a command to a key\n" },
        { "bind nokey rec", "\"nokey\" isn't a valid key\n" },
        { "bind enter", "\"enter\" is not bound\n" },
        { "bind enter say   hello world", "" },
        { "bind ENTER", "\"ENTER\" = \"say hello world\"\n" },
        { "bind ; +rec", "" },
        { "bind 0x22 rec quote", "" },
        { "bind x rec", "" },
        { "bindlist", "ENTER \"say hello world\"\n0x22 \"rec quote\"\nSEMICOLON \"+rec\"\nx \"rec\"\n" },
        { "unbind", "unbind <key> : remove commands from a key\n" },
        { "unbind x y", "unbind <key> : remove commands from a key\n" },
        { "unbind zz", "\"zz\" isn't a valid key\n" },
        { "unbind x", "" },
        { "bind x", "\"x\" is not bound\n" },
        { "bindlist", "ENTER \"say hello world\"\n0x22 \"rec quote\"\nSEMICOLON \"+rec\"\n" },
    };
    for (auto s : steps)
        EXPECT_EQ(Printed(s.line), s.printed) << s.line;

    // The search by command ignores case: "+REC" finds the key bound to "+rec". No match and a
    // null command both give -1.
    EXPECT_EQ(Key_FirstKeyBoundTo("+REC"), ';');
    EXPECT_EQ(Key_FirstKeyBoundTo("nothing"), -1);
    EXPECT_EQ(Key_FirstKeyBoundTo(nullptr), -1);
    // An invalid code and an unbound key both give an empty string rather than null, so the result
    // can be compared or printed directly.
    EXPECT_STREQ(Key_BoundCommand(-1), "");
    EXPECT_STREQ(Key_BoundCommand('x'), "");

    // Every change asks for the configuration file to be written again.
    cvar_changedFlags = 0;
    ASSERT_TRUE(Exec("bind x rec"));
    // The flags were zeroed just before, so the archive bit can only come from the bind.
    EXPECT_TRUE(cvar_changedFlags & CVF_ARCHIVE);

    EXPECT_EQ(Printed("unbindall"), "");
    EXPECT_EQ(Printed("bindlist"), "");
}

TEST_F(Keys, WrittenBindingsLoadBack)
{
    ASSERT_TRUE(Exec("bind enter say hello"));
    ASSERT_TRUE(Exec("bind ; +rec"));
    ASSERT_TRUE(Exec("bind 0x22 rec"));
    ASSERT_TRUE(Exec("bind MOUSE1 +attack"));
    // A key that was bound and then unbound must leave no line in the file; the expected text
    // below has none for "a".
    ASSERT_TRUE(Exec("bind a empty"));
    ASSERT_TRUE(Exec("unbind a"));
    ASSERT_TRUE(Exec("writeconfig keys.cfg"));
    std::string text = ReadWholeFile(base + "/main/keys.cfg");
    // The leading "unbindall" makes loading replace the current bindings instead of adding to
    // them. The lines follow in key code order, and the semicolon and the quote appear as
    // SEMICOLON and 0x22, since the characters themselves have a meaning in command text.
    std::string expected = "unbindall\n"
                           "bind ENTER \"say hello\"\n"
                           "bind 0x22 \"rec\"\n"
                           "bind SEMICOLON \"+rec\"\n"
                           "bind MOUSE1 \"+attack\"\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    // Bound after the file was written, so this binding is not in it and has to be gone once the
    // file's "unbindall" has run.
    ASSERT_TRUE(Exec("bind x rec"));
    ASSERT_TRUE(Exec("exec keys.cfg"));
    ASSERT_TRUE(RunBuffer()) << error;
    EXPECT_STREQ(Key_BoundCommand('x'), "");
    EXPECT_STREQ(Key_BoundCommand(K_ENTER), "say hello");
    EXPECT_STREQ(Key_BoundCommand('"'), "rec");
    EXPECT_STREQ(Key_BoundCommand(';'), "+rec");
    EXPECT_STREQ(Key_BoundCommand(K_MOUSE1), "+attack");
}

// A binding whose written "bind" line would not read back as the same
// text is refused, typed or set by a module: the old binding stays, and
// the written configuration loads back running nothing of it.
TEST_F(Keys, ABindingTheConfigurationCouldNotReadBackWholeIsRefused)
{
    // Typed in 1,022 characters, written as "bind SEMICOLON \"...\"" in
    // 1,028: cut at the limit, its end would run as "rec".
    std::string typed = "bind 0x3b rec " + std::string(1003, 'A') + "Xrec ";
    // 14 characters of "bind 0x3b rec ", 1003 of filler and 5 of "Xrec " make 1022. The text kept
    // would be 1011 long, as the trailing space is lost when the words are joined, and 16
    // characters of "bind SEMICOLON" with its space and quote plus the closing quote bring the
    // line to 1028. The key is typed as 0x3b because a bare semicolon would end the command in the
    // buffer.
    ASSERT_EQ(typed.size(), 1022u);
    ASSERT_TRUE(Exec("bind ; rec kept"));
    PrintCapture::Start();
    Cbuf_AddText((typed + "\n").c_str());
    // The result is kept and checked after the capture has stopped: an ASSERT leaves the test at
    // once and would leave the output captured.
    bool ran = RunBuffer();
    std::string out = PrintCapture::Stop();
    ASSERT_TRUE(ran) << error;
    EXPECT_EQ(out, "SEMICOLON cannot be bound to that text (a '\"', a line break, or too long).\n");
    EXPECT_STREQ(Key_BoundCommand(';'), "rec kept");

    // The longest text that still writes a whole line is taken.
    std::string longest(MAX_CMD_LINE - (int)strlen("bind y \"\""), 'L');
    // "longest" is MAX_CMD_LINE less the 9 characters of the written line around it, so the whole
    // line is exactly MAX_CMD_LINE long. One more character tips it over and is refused.
    EXPECT_EQ(Printed(("bind y " + longest + "L").c_str()),
              "y cannot be bound to that text (a '\"', a line break, or too long).\n");
    EXPECT_EQ(Printed(("bind y " + longest).c_str()), "");
    EXPECT_EQ(Key_BoundCommand('y'), longest);

    // From a module: a quote or a line break in the text.
    ASSERT_TRUE(LoadUi()) << error;
    // Written out between quotes, the first text would close its quote early, and the other two
    // would end the line, one with a line feed and one with a carriage return. In each case the
    // rest would be read as a command of its own.
    const char *fromModule[] = { "rec a\"; rec INJECTED; \"", "rec a\nrec INJECTED", "rec a\rrec INJECTED" };
    for (const char *bad : fromModule) {
        PrintCapture::Start();
        // The trap's arguments are ints, so the address of the text is passed as one.
        bool called = clfix::RunTrap(CL_UITrapHandler, { UIT_KEY_BIND_COMMAND, 'x', (int)(intptr_t)bad }, nullptr,
                                     error);
        out = PrintCapture::Stop();
        ASSERT_TRUE(called) << error;
        EXPECT_EQ(out, "x cannot be bound to that text (a '\"', a line break, or too long).\n") << bad;
        EXPECT_STREQ(Key_BoundCommand('x'), "") << bad;
    }
    // The same call with plain text succeeds, which shows that the refusals above come from the
    // text and not from the route it took.
    ASSERT_TRUE(clfix::RunTrap(CL_UITrapHandler, { UIT_KEY_BIND_COMMAND, 'x', (int)(intptr_t) "rec x" }, nullptr,
                               error))
        << error;
    EXPECT_STREQ(Key_BoundCommand('x'), "rec x");

    ASSERT_TRUE(Exec("bind ; rec kept"));
    ASSERT_TRUE(Exec("writeconfig keys.cfg"));
    std::string written = ReadWholeFile(base + "/main/keys.cfg");
    // Neither the filler of the typed binding nor the module's texts may reach the file, while the
    // binding that was kept must be there.
    EXPECT_EQ(written.find("AAAA"), std::string::npos) << written;
    EXPECT_EQ(written.find("INJECTED"), std::string::npos) << written;
    EXPECT_NE(written.find("bind SEMICOLON \"rec kept\"\n"), std::string::npos) << written;
    ASSERT_TRUE(Exec("unbindall"));
    // Cleared just before loading, so anything recorded afterwards was run by the file itself.
    // Loading should only set bindings and run none of them.
    Ran().clear();
    ASSERT_TRUE(Exec("exec keys.cfg"));
    ASSERT_TRUE(RunBuffer()) << error;
    EXPECT_EQ(Ran(), std::vector<std::string>{});
    EXPECT_STREQ(Key_BoundCommand(';'), "rec kept");
    EXPECT_STREQ(Key_BoundCommand('x'), "rec x");
    EXPECT_EQ(Key_BoundCommand('y'), longest);
}

// ---------------------------------------------------------------- key events

struct Event {
    int key, down, time;
};

TEST_F(Keys, KeyEventsGoWhereTheFocusSays)
{
    WithModules();
    // One row is a starting state, a list of events and the full outcome. Commands, module calls
    // and printed text are compared whole, so an empty entry demands that nothing of that kind
    // happened.
    struct Case {
        const char *name;
        // A set of bits, several of which may be on at once, as in the row with both the chat line
        // and the client game.
        int focus;
        connectionState_t state;
        // With "0" the focused interface gets the keys. With "1" a mouse button goes to its
        // binding instead. With "2" mouse buttons stay in the interface, and for another key the
        // interface is first asked with UIE_KEY_WANTED: a 0 sends it to its binding, a 1 keeps it.
        const char *bypass;
        // What the interface returns, by call number. For instance, 8 for UIE_GET_ACTIVE_MENU
        // makes a press of 'w' arrive as K_ESCAPE; 9 does so for the key bound to "help" and 7 for
        // the one bound to "notebook", in any case.
        std::map<int, int> uiAnswers;
        // A "+" binding still gets its "-" command on release when the press went to the interface
        // or the client game. A button that was held when the focus changed is thereby let go.
        std::vector<std::pair<int, const char *>> bindings;
        std::vector<Event> events;
        // A "+" command gets the key code and the event time appended: 'w' is 119, so a press at
        // 10 gives "+rec 119 10", and holding the key repeats it with new times. A plain binding
        // runs unchanged on the press and does nothing on the release.
        std::vector<std::string> ran;
        // The order counts: the interface is asked for its active menu before it is handed a
        // press, as the answer can change the key. Escape and releases are passed on without that
        // question.
        std::vector<ModuleCall> calls;
        // Of the three unbound keys pressed in one row, JOY16 alone is reported; F5 and JOY15 stay
        // silent.
        const char *printed;
        // Escape closes one layer at a time: with the chat line open over the client game it
        // removes the chat bit alone, and the client game hears nothing. When the client game
        // itself loses the focus, it is told with CGE_FOCUS_LOST.
        int focusAfter;
    } cases[] = {
        { "a + binding repeats and releases once",
          0,
          CONN_ACTIVE,
          "0",
          {},
          { { 'w', "+rec" } },
          { { 'w', 1, 10 }, { 'w', 1, 20 }, { 'w', 1, 30 }, { 'w', 0, 40 } },
          { "+rec 119 10", "+rec 119 20", "+rec 119 30", "-rec 119 40" },
          {},
          "",
          0 },
        { "a plain binding runs on the press",
          0,
          CONN_ACTIVE,
          "0",
          {},
          { { 'x', "rec a b" } },
          { { 'x', 1, 10 }, { 'x', 0, 20 } },
          { "rec a b" },
          {},
          "",
          0 },
        { "unbound high keys say so",
          0,
          CONN_ACTIVE,
          "0",
          {},
          {},
          { { K_JOY16, 1, 10 }, { K_F5, 1, 10 }, { K_JOY15, 1, 10 } },
          {},
          {},
          "JOY16 is unbound, use controls menu to set.\n",
          0 },
        { "escape in a game opens the in-game menu",
          0,
          CONN_ACTIVE,
          "0",
          {},
          {},
          { { K_ESCAPE, 1, 10 } },
          {},
          { { UI, UIE_SET_ACTIVE_MENU, UIMENU_INGAME, 0 } },
          "",
          0 },
        { "escape with the interface focused goes to it",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "0",
          {},
          {},
          { { K_ESCAPE, 1, 10 }, { K_ESCAPE, 0, 20 } },
          {},
          { { UI, UIE_KEY_EVENT, K_ESCAPE, 1 }, { UI, UIE_KEY_EVENT, K_ESCAPE, 0 } },
          "",
          INPUTFOCUS_UI },
        { "escape takes the client game's focus",
          INPUTFOCUS_CGAME,
          CONN_ACTIVE,
          "0",
          {},
          {},
          { { K_ESCAPE, 1, 10 } },
          {},
          { { CGAME, CGE_FOCUS_LOST, 0, 0 } },
          "",
          0 },
        { "escape closes the chat line",
          INPUTFOCUS_MESSAGE | INPUTFOCUS_CGAME,
          CONN_ACTIVE,
          "0",
          {},
          {},
          { { K_ESCAPE, 1, 10 } },
          {},
          {},
          "",
          INPUTFOCUS_CGAME },
        { "escape while disconnected opens the main menu",
          0,
          CONN_DISCONNECTED,
          "0",
          {},
          {},
          { { K_ESCAPE, 1, 10 } },
          {},
          { { UI, UIE_SET_ACTIVE_MENU, UIMENU_MAIN, 0 } },
          "",
          0 },
        { "a key in a cinematic is escape",
          0,
          CONN_CINEMATIC,
          "0",
          {},
          { { 'a', "rec" } },
          { { 'a', 1, 10 } },
          {},
          { { UI, UIE_SET_ACTIVE_MENU, UIMENU_MAIN, 0 } },
          "",
          0 },
        { "a high key in a cinematic is not",
          0,
          CONN_CINEMATIC,
          "0",
          {},
          { { K_F5, "rec" } },
          { { K_F5, 1, 10 } },
          { "rec" },
          {},
          "",
          0 },
        { "the interface gets presses and releases",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "0",
          {},
          { { 'w', "+rec" } },
          { { 'w', 1, 10 }, { 'w', 0, 20 } },
          { "-rec 119 20" },
          { { UI, UIE_GET_ACTIVE_MENU, 0, 0 }, { UI, UIE_KEY_EVENT, 'w', 1 }, { UI, UIE_KEY_EVENT, 'w', 0 } },
          "",
          INPUTFOCUS_UI },
        { "menu 8 turns any key into escape",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "0",
          { { UIE_GET_ACTIVE_MENU, 8 } },
          {},
          { { 'w', 1, 10 } },
          {},
          { { UI, UIE_GET_ACTIVE_MENU, 0, 0 }, { UI, UIE_KEY_EVENT, K_ESCAPE, 1 } },
          "",
          INPUTFOCUS_UI },
        { "the help key closes the help menu",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "0",
          { { UIE_GET_ACTIVE_MENU, 9 } },
          { { K_F1, "help" } },
          { { K_F1, 1, 10 } },
          {},
          { { UI, UIE_GET_ACTIVE_MENU, 0, 0 }, { UI, UIE_KEY_EVENT, K_ESCAPE, 1 } },
          "",
          INPUTFOCUS_UI },
        { "the notebook key closes the notebook",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "0",
          { { UIE_GET_ACTIVE_MENU, 7 } },
          { { 'n', "Notebook" } },
          { { 'n', 1, 10 } },
          {},
          { { UI, UIE_GET_ACTIVE_MENU, 0, 0 }, { UI, UIE_KEY_EVENT, K_ESCAPE, 1 } },
          "",
          INPUTFOCUS_UI },
        { "the help key elsewhere is a key",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "0",
          { { UIE_GET_ACTIVE_MENU, 7 } },
          { { K_F1, "help" } },
          { { K_F1, 1, 10 } },
          {},
          { { UI, UIE_GET_ACTIVE_MENU, 0, 0 }, { UI, UIE_KEY_EVENT, K_F1, 1 } },
          "",
          INPUTFOCUS_UI },
        { "bypass 1 sends mouse buttons to their bindings",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "1",
          {},
          { { K_MOUSE1, "+rec" } },
          { { K_MOUSE1, 1, 5 } },
          { "+rec 178 5" },
          {},
          "",
          INPUTFOCUS_UI },
        { "bypass 2 keeps mouse buttons in the interface",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "2",
          {},
          { { K_MOUSE1, "+rec" } },
          { { K_MOUSE1, 1, 5 } },
          {},
          { { UI, UIE_GET_ACTIVE_MENU, 0, 0 }, { UI, UIE_KEY_EVENT, K_MOUSE1, 1 } },
          "",
          INPUTFOCUS_UI },
        { "keys the interface does not want bypass it",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "2",
          {},
          { { 'w', "rec" } },
          { { 'w', 1, 5 } },
          { "rec" },
          { { UI, UIE_KEY_WANTED, 'w', 0 } },
          "",
          INPUTFOCUS_UI },
        { "keys the interface wants stay in it",
          INPUTFOCUS_UI,
          CONN_ACTIVE,
          "2",
          { { UIE_KEY_WANTED, 1 } },
          { { 'w', "rec" } },
          { { 'w', 1, 5 } },
          {},
          { { UI, UIE_KEY_WANTED, 'w', 0 },
            { UI, UIE_GET_ACTIVE_MENU, 0, 0 },
            { UI, UIE_KEY_EVENT, 'w', 1 } },
          "",
          INPUTFOCUS_UI },
        { "the client game gets keys",
          INPUTFOCUS_CGAME,
          CONN_ACTIVE,
          "0",
          {},
          { { 'w', "+rec" } },
          { { 'w', 1, 10 }, { 'w', 0, 20 } },
          { "-rec 119 20" },
          { { CGAME, CGE_KEY_EVENT, 'w', 1 }, { CGAME, CGE_KEY_EVENT, 'w', 0 } },
          "",
          INPUTFOCUS_CGAME },
        { "the console key toggles on the press only",
          0,
          CONN_ACTIVE,
          "0",
          {},
          { { '`', "rec" } },
          { { '`', 1, 10 }, { '`', 0, 20 } },
          {},
          {},
          "",
          INPUTFOCUS_CONSOLE },
        { "the console takes keys before bindings",
          INPUTFOCUS_CONSOLE,
          CONN_ACTIVE,
          "0",
          {},
          { { 'w', "rec" } },
          { { 'w', 1, 10 } },
          {},
          {},
          "",
          INPUTFOCUS_CONSOLE },
    };
    // The rows share one set of globals, so bindings, focus, state, bypass mode and answers are
    // all set again for each, and the records are emptied last, just before the events.
    for (const Case &c : cases) {
        ASSERT_TRUE(Exec("unbindall"));
        for (auto &b : c.bindings)
            Key_BindCommand(b.first, b.second);
        cls.inputFocus = c.focus;
        cls.state = c.state;
        Cvar_Assign("cl_bypassMouseInput", c.bypass);
        textfix::Answers(UI) = c.uiAnswers;
        ModuleCalls().clear();
        Ran().clear();
        PrintCapture::Start();
        for (const Event &e : c.events)
            CL_HandleKeyEvent(e.key, e.down, e.time);
        // Key events put the bound commands in the buffer, so nothing shows in Ran() until it is
        // run. A failure is noted without ending the test, and the remaining rows still get their
        // turn.
        bool ok = RunBuffer();
        std::string printed = PrintCapture::Stop();
        EXPECT_TRUE(ok) << c.name << ": " << error;
        EXPECT_EQ(Ran(), c.ran) << c.name;
        EXPECT_EQ(ModuleCalls(), c.calls) << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
        EXPECT_EQ(cls.inputFocus, c.focusAfter) << c.name;
    }
    // The connection state is global and is put back so that what follows does not start in a
    // game.
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Keys, EscapeDuringDemoPlaybackLeaves)
{
    WithModules();
    Cvar_Assign("nextdemo", "demo two");
    cls.state = CONN_ACTIVE;
    conn.demoPlaying = 1;
    // Any ordinary key acts as escape while a demo plays. Leaving raises error 1 instead of
    // returning, so the call is wrapped where the error can be caught.
    EXPECT_EQ(RaisesError([] { CL_HandleKeyEvent('q', 1, 10); }), 1);
    EXPECT_STREQ(com_errorText, "Disconnected from server");
    // Emptied on the way out, as otherwise leaving one demo would start the next in line.
    EXPECT_STREQ(Cvar_StringValue("nextdemo"), "");
    conn.demoPlaying = 0;
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Keys, EndScreensWaitForTheFireKey)
{
    ASSERT_TRUE(Exec("bind MOUSE1 +attack"));
    ASSERT_TRUE(Exec("bind w +forward"));
    cls.state = CONN_ACTIVE;
    Cvar_Assign("cl_waitForFire", "1");
    // Starts a button by hand, as key 5 at time 100, so that there is something held for the
    // waiting screen to clear.
    ASSERT_TRUE(Exec("+moveup 5 100"));
    CL_HandleKeyEvent('w', 1, 10);
    ASSERT_TRUE(RunBuffer());
    EXPECT_EQ(in_buttons[BTN_FORWARD].active, 0);
    EXPECT_EQ(in_buttons[BTN_MOVEUP].active, 0); // all cleared
    EXPECT_STREQ(Cvar_StringValue("cl_waitForFire"), "1");

    // The focus is set on purpose: the fire key must end the wait even with the console open. That
    // press also drops the focus and is used up, so it does not start an attack.
    cls.inputFocus = INPUTFOCUS_CONSOLE;
    CL_HandleKeyEvent(K_MOUSE1, 1, 10);
    ASSERT_TRUE(RunBuffer());
    EXPECT_EQ(in_buttons[BTN_ATTACK].active, 0);
    EXPECT_EQ(cls.inputFocus, 0);
    EXPECT_STREQ(Cvar_StringValue("cl_waitForFire"), "0");
    EXPECT_STREQ(Cvar_StringValue("g_missionStats"), "xx");

    // The statistics screen: its fire key asks for a fresh hunk estimate.
    CL_HandleKeyEvent(K_MOUSE1, 0, 20);
    CL_HandleKeyEvent(K_MOUSE1, 1, 30);
    ASSERT_TRUE(RunBuffer());
    EXPECT_STREQ(Cvar_StringValue("com_expectedhunkusage"), "-1");
    EXPECT_STREQ(Cvar_StringValue("g_missionStats"), "0");
    // Now keys reach their bindings again.
    CL_HandleKeyEvent('w', 1, 40);
    ASSERT_TRUE(RunBuffer());
    // The same key that was swallowed at time 10 now starts its button, although no release was
    // sent for it in between.
    EXPECT_EQ(in_buttons[BTN_FORWARD].active, 1);
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Keys, AnyKeyCountAndReleaseAll)
{
    ASSERT_TRUE(Exec("bind w +rec"));
    cls.state = CONN_ACTIVE;
    // The count follows the events, not the set of keys held. The repeat of 'w' adds nothing, 'x'
    // takes it to 2, its release back to 1, and a second release of 'x' to 0 while 'w' is still
    // down. The release of 'y' shows that it does not go below 0.
    struct {
        Event e;
        int count;
    } steps[] = {
        { { 'w', 1, 10 }, 1 }, { { 'w', 1, 20 }, 1 }, { { 'x', 1, 30 }, 2 }, { { 'x', 0, 40 }, 1 },
        { { 'x', 0, 50 }, 0 }, { { 'y', 0, 60 }, 0 }, { { 'x', 1, 70 }, 1 },
    };
    for (auto s : steps) {
        CL_HandleKeyEvent(s.e.key, s.e.down, s.e.time);
        EXPECT_EQ(key_anyDownCount, s.count) << s.e.key << " " << s.e.down;
    }
    // The key's own state is kept apart from the count, which has been at 0 in the meantime.
    EXPECT_EQ(Key_IsKeyDown('w'), 1);
    EXPECT_EQ(Key_IsKeyDown(-1), 0);
    // Releasing acts like a key-up event at time 0, so the held 'w' gets its "-rec 119 0". The key
    // 'x' is down as well but unbound, so it adds no command.
    Key_ReleaseAll();
    ASSERT_TRUE(RunBuffer());
    EXPECT_EQ(Ran(), (std::vector<std::string>{ "+rec 119 10", "+rec 119 20", "-rec 119 0" }));
    EXPECT_EQ(key_anyDownCount, 0);
    for (int k = 0; k < MAX_KEYS; k++) {
        ASSERT_EQ(keys[k].down, 0);
        ASSERT_EQ(keys[k].repeats, 0);
    }
    // Codes outside the table are never stored.
    CL_HandleKeyEvent(300, 1, 0);
    CL_HandleKeyEvent(-5, 1, 0);
    EXPECT_EQ(key_anyDownCount, 0);
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Keys, CharactersGoWhereTheFocusSays)
{
    WithModules();
    // The rows give the order of precedence: the console before the interface, the interface
    // before the chat line. With no focus the character goes to the console line while
    // disconnected and nowhere in a game, and the client game gets no characters. The flag on 'a'
    // lets the interface tell a character from a key press.
    struct {
        int focus;
        connectionState_t state;
        const char *console, *chat;
        std::vector<ModuleCall> calls;
    } cases[] = {
        { INPUTFOCUS_CONSOLE | INPUTFOCUS_UI, CONN_ACTIVE, "a", "", {} },
        { INPUTFOCUS_UI | INPUTFOCUS_MESSAGE,
          CONN_ACTIVE,
          "",
          "",
          { { UI, UIE_KEY_EVENT, 'a' | K_CHAR_FLAG, 1 } } },
        { INPUTFOCUS_MESSAGE, CONN_ACTIVE, "", "a", {} },
        { 0, CONN_DISCONNECTED, "a", "", {} },
        { 0, CONN_ACTIVE, "", "", {} },
        { INPUTFOCUS_CGAME, CONN_ACTIVE, "", "", {} },
    };
    for (auto &c : cases) {
        Field_Reset(&con_editLine);
        Field_Reset(&con_chatLine);
        ModuleCalls().clear();
        cls.inputFocus = c.focus;
        cls.state = c.state;
        CL_HandleCharEvent('a');
        // The console key's characters must vanish, or opening the console would leave one in its
        // line. Hence the expected texts hold the 'a' alone, and the interface is called once and
        // not three times.
        CL_HandleCharEvent('`');
        CL_HandleCharEvent('~');
        EXPECT_STREQ(con_editLine.text, c.console) << c.focus;
        EXPECT_STREQ(con_chatLine.text, c.chat) << c.focus;
        EXPECT_EQ(ModuleCalls(), c.calls) << c.focus;
    }
    cls.state = CONN_DISCONNECTED;
}

// ---------------------------------------------------------------- edit fields

TEST(EditField, KeysAndCharacters)
{
    struct Op {
        char kind; // 'k' key, 'c' character, 'C' key with CTRL held, 'S' key with SHIFT held
        int value;
    };
    // Control letters arrive as characters numbered from 1, so 1, 3 and 5 are CTRL with a, c and
    // e; backspace is the character 8, but delete is a key. The value -61 is the byte 195 seen
    // through a signed char.
    struct Case {
        const char *name;
        const char *text;
        // The scroll is the first visible character and moves to keep the cursor in view. Going
        // right from 2 to 3 in a window of 3 scrolls by one, to 1; backspacing from 3 to 2 with
        // scroll 3 pulls it back to 2. CTRL+e as a character goes to the end, with scroll 6 - 3 =
        // 3.
        int cursor, scroll, width, overstrike;
        std::vector<Op> ops;
        const char *result;
        int cursorAfter, scrollAfter;
    } cases[] = {
        { "insert", "abc", 1, 0, 10, 0, { { 'c', 'X' } }, "aXbc", 2, 0 },
        { "overwrite", "abc", 1, 0, 10, 1, { { 'c', 'X' } }, "aXc", 2, 0 },
        { "overwrite at the end extends", "abc", 3, 0, 10, 1, { { 'c', 'd' } }, "abcd", 4, 0 },
        { "backspace", "abc", 2, 0, 10, 0, { { 'c', 8 } }, "ac", 1, 0 },
        { "backspace at the start", "abc", 0, 0, 10, 0, { { 'c', 8 } }, "abc", 0, 0 },
        { "backspace scrolls back", "abcdef", 3, 3, 3, 0, { { 'c', 8 } }, "abdef", 2, 2 },
        { "delete", "abc", 1, 0, 10, 0, { { 'k', K_DEL } }, "ac", 1, 0 },
        { "delete at the end", "abc", 3, 0, 10, 0, { { 'k', K_DEL } }, "abc", 3, 0 },
        { "right scrolls", "abcdef", 2, 0, 3, 0, { { 'k', K_RIGHTARROW } }, "abcdef", 3, 1 },
        { "right at the end", "abc", 3, 0, 10, 0, { { 'k', K_RIGHTARROW } }, "abc", 3, 0 },
        { "left scrolls", "abcdef", 2, 2, 3, 0, { { 'k', K_LEFTARROW } }, "abcdef", 1, 1 },
        { "home and end", "abcdef", 3, 0, 10, 0, { { 'k', K_HOME } }, "abcdef", 0, 0 },
        { "end", "abcdef", 3, 0, 10, 0, { { 'k', K_END } }, "abcdef", 6, 0 },
        { "ctrl a and ctrl e keys", "abcdef", 3, 0, 10, 0, { { 'C', 'a' } }, "abcdef", 0, 0 },
        { "ctrl e key", "abcdef", 3, 0, 10, 0, { { 'C', 'e' } }, "abcdef", 6, 0 },
        { "ctrl a character", "abcdef", 5, 2, 3, 0, { { 'c', 1 } }, "abcdef", 0, 0 },
        { "ctrl e character", "abcdef", 1, 0, 3, 0, { { 'c', 5 } }, "abcdef", 6, 3 },
        { "ctrl c clears", "abcdef", 3, 1, 3, 0, { { 'c', 3 } }, "", 0, 0 },
        { "control characters are ignored",
          "ab",
          2,
          0,
          10,
          0,
          { { 'c', 7 }, { 'c', 27 }, { 'c', -61 } },
          "ab",
          2,
          0 },
        { "typing past the width scrolls", "ab", 2, 0, 3, 0, { { 'c', 'c' } }, "abc", 3, 1 },
        { "insert toggles overwrite",
          "abc",
          1,
          0,
          10,
          0,
          { { 'k', K_INS }, { 'c', 'X' }, { 'k', K_INS }, { 'c', 'Y' } },
          "aXYc",
          3,
          0 },
    };
    for (const Case &c : cases) {
        inputField_t f = MakeField(c.text, c.cursor, c.scroll, c.width);
        // Overwrite mode is one global switch and not part of the field, so each row sets it, and
        // the test turns it off at the end.
        Key_SetOverstrikeState(c.overstrike);
        for (const Op &op : c.ops) {
            // The field code looks up CTRL and SHIFT in the key table, so they are set there
            // directly, without sending events that could have effects of their own.
            keys[K_CTRL].down = op.kind == 'C';
            keys[K_SHIFT].down = op.kind == 'S';
            if (op.kind == 'c')
                Field_HandleChar(&f, op.value);
            else
                Field_HandleKey(&f, op.value);
        }
        keys[K_CTRL].down = keys[K_SHIFT].down = 0;
        EXPECT_STREQ(f.text, c.result) << c.name;
        EXPECT_EQ(f.cursor, c.cursorAfter) << c.name;
        EXPECT_EQ(f.scroll, c.scrollAfter) << c.name;
    }
    Key_SetOverstrikeState(0);
}

TEST(EditField, AFullLineTakesNothingMore)
{
    inputField_t f;
    Field_Reset(&f);
    f.widthInChars = 78;
    // 255 characters fill the line; the byte after them is still zero from the reset and ends the
    // string.
    memset(f.text, 'x', 255);
    for (int overstrike : { 0, 1 }) {
        Key_SetOverstrikeState(overstrike);
        // At the end of a full line overwriting would have to extend the text, so it is refused
        // just like inserting.
        f.cursor = 255;
        Field_HandleChar(&f, 'y');
        EXPECT_EQ(strlen(f.text), 255u);
        EXPECT_EQ(strchr(f.text, 'y'), nullptr);
        EXPECT_EQ(f.cursor, 255);
    }
    // Insert mode refuses anywhere; overwrite still replaces inside.
    Key_SetOverstrikeState(0);
    f.cursor = 10;
    Field_HandleChar(&f, 'y');
    EXPECT_EQ(strchr(f.text, 'y'), nullptr);
    Key_SetOverstrikeState(1);
    // The last character can still be replaced, and the terminator right behind it must survive.
    f.cursor = 254;
    Field_HandleChar(&f, 'y');
    EXPECT_EQ(f.text[254], 'y');
    EXPECT_EQ(f.text[255], 0);
    Key_SetOverstrikeState(0);
}

TEST_F(Keys, FieldDrawingScrollsAndPlacesTheCursor)
{
    textfix::InstallRenderer(640, 480);
    // The cursor blinks with bit 256 of the time: drawn at 0, gone at 256, back at 512. In the row
    // with 20 characters and scroll 15 the start is pulled back to 20 - 9 = 11, the letter "l",
    // because one of the 10 columns is kept for the cursor at the end.
    struct Case {
        const char *name;
        const char *text;
        int cursor, scroll, width, overstrike, realtime;
        const char *drawn;
        int cursorChar; // 0: none drawn
        // The field starts at 16 and a column is 8 wide, so a cursor behind "abc" is at 16 + 3 *
        // 8. Colour codes take no room: in "^1ab" cursor 4 stands in column 2, at 16 + 16.
        float cursorX;
    } cases[] = {
        { "short text", "abc", 3, 0, 10, 0, 0, "abc", 10, 16 + 24 },
        { "overwrite cursor", "abc", 1, 0, 10, 1, 0, "abc", 11, 16 + 8 },
        { "cursor blinks off", "abc", 3, 0, 10, 0, 256, "abc", 0, 0 },
        { "cursor back on", "abc", 3, 0, 10, 0, 512, "abc", 10, 16 + 24 },
        { "scroll kept within the text", "abcdefghijklmnopqrst", 20, 15, 10, 0, 0, "lmnopqrst", 10, 16 + 72 },
        // a full window has no end slot: the cursor sits one column further
        { "scrolled", "abcdefghijklmnopqrst", 5, 2, 10, 0, 0, "cdefghijkl", 10, 16 + 32 },
        { "colour codes", "^1ab", 4, 0, 10, 0, 0, "ab", 10, 16 + 16 },
    };
    for (const Case &c : cases) {
        inputField_t f = MakeField(c.text, c.cursor, c.scroll, c.width);
        Key_SetOverstrikeState(c.overstrike);
        cls.realtime = c.realtime;
        textfix::Draws().clear();
        Field_DrawSmall(&f, 16, 100, 1);
        std::vector<textfix::DrawnChar> chars = textfix::DrawnChars();
        std::string drawn;
        for (const textfix::DrawnChar &d : chars) {
            // Both cursor shapes, 10 for insert and 11 for overwrite, lie below 32, so this filter
            // leaves just the text.
            if (d.ch >= 32)
                drawn += (char)d.ch;
            EXPECT_EQ(d.y, 100.0f) << c.name;
            EXPECT_EQ(d.w, 8.0f) << c.name;
            EXPECT_EQ(d.h, 16.0f) << c.name;
        }
        EXPECT_EQ(drawn, c.drawn) << c.name;
        if (c.cursorChar) {
            ASSERT_FALSE(chars.empty()) << c.name;
            // The cursor is drawn after the text, which is why it is looked for at the back of the
            // list.
            EXPECT_EQ(chars.back().ch, c.cursorChar) << c.name;
            EXPECT_EQ(chars.back().x, c.cursorX) << c.name;
        } else {
            EXPECT_GE(chars.back().ch, 32) << c.name;
        }
        // each drawn character follows the previous one by 8 pixels
        for (size_t i = 1; i + (c.cursorChar ? 1 : 0) < chars.size(); i++)
            EXPECT_EQ(chars[i].x - chars[i - 1].x, 8.0f) << c.name;
    }
    Key_SetOverstrikeState(0);
    cls.realtime = 0;

    // Large characters: 16 units apart, the cursor too.
    inputField_t f;
    Field_Reset(&f);
    strcpy(f.text, "ab");
    f.cursor = 1;
    f.widthInChars = 10;
    textfix::Draws().clear();
    Field_DrawBig(&f, 32, 40, 1);
    std::vector<textfix::DrawnChar> chars = textfix::DrawnChars();
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars.back().ch, 10);
    // The start of 32 plus one character of 16.
    EXPECT_EQ(chars.back().x, 48.0f);
    EXPECT_EQ(chars.back().w, 16.0f);
}

// ---------------------------------------------------------------- console and chat lines

TEST_F(Keys, ConsoleLineRunsCommandsAndKeepsHistory)
{
    // A line typed while disconnected is a command and gets a backslash in front, which also shows
    // in the echo. In a game a line without a slash is sent as "say", while either kind of slash
    // runs it locally. An empty line is echoed but neither runs nor sends anything, so the newest
    // reliable command stays the same.
    struct Step {
        connectionState_t state;
        const char *typed;
        const char *printed;
        std::vector<std::string> ran;
        const char *reliable; // the newest reliable command afterwards
    } steps[] = {
        { CONN_DISCONNECTED, "rec 1", "]\\rec 1\n", { "rec 1" }, "" },
        { CONN_ACTIVE, "/rec 2", "]/rec 2\n", { "rec 2" }, "" },
        { CONN_ACTIVE, "\\rec 3", "]\\rec 3\n", { "rec 3" }, "" },
        { CONN_ACTIVE, "hello there", "]hello there\n", {}, "say hello there" },
        { CONN_ACTIVE, "", "]\n", {}, "say hello there" },
    };
    for (const Step &s : steps) {
        cls.state = s.state;
        cls.inputFocus = INPUTFOCUS_CONSOLE;
        Field_Reset(&con_editLine);
        Ys_strncpyz(con_editLine.text, s.typed, sizeof(con_editLine.text));
        con_editLine.cursor = (int)strlen(s.typed);
        Ran().clear();
        PrintCapture::Start();
        CL_HandleKeyEvent(K_ENTER, 1, 10);
        CL_HandleKeyEvent(K_ENTER, 0, 20);
        bool ok = RunBuffer();
        std::string printed = PrintCapture::Stop();
        EXPECT_TRUE(ok) << s.typed << ": " << error;
        EXPECT_EQ(printed, s.printed) << s.typed;
        EXPECT_EQ(Ran(), s.ran) << s.typed;
        EXPECT_EQ(LastReliable(), s.reliable) << s.typed;
        EXPECT_STREQ(con_editLine.text, "") << s.typed;
    }
    // The empty line was not kept.
    EXPECT_EQ(con_historyNext, 4);
    EXPECT_EQ(con_historyCurrent, 4);

    // CTRL+p and CTRL+n, the keypad arrows and the wheel with SHIFT act like the arrow keys. Going
    // back stops at the oldest line, and going forward past the newest gives an empty line and
    // stays there. The first line comes back as "\rec 1", with the backslash that was added to it.
    struct {
        int key, ctrl, shift;
        const char *line;
    } recall[] = {
        { K_UPARROW, 0, 0, "hello there" },
        { K_KP_UPARROW, 0, 0, "\\rec 3" },
        { 'p', 1, 0, "/rec 2" },
        { K_MWHEELUP, 0, 1, "\\rec 1" },
        { K_UPARROW, 0, 0, "\\rec 1" },
        { K_DOWNARROW, 0, 0, "/rec 2" },
        { 'n', 1, 0, "\\rec 3" },
        { K_MWHEELDOWN, 0, 1, "hello there" },
        { K_KP_DOWNARROW, 0, 0, "" },
        { K_DOWNARROW, 0, 0, "" },
    };
    cls.state = CONN_ACTIVE;
    for (auto r : recall) {
        keys[K_CTRL].down = r.ctrl;
        keys[K_SHIFT].down = r.shift;
        // Called directly, so the recall is tested without the focus and bindings that a key event
        // would pass through.
        Con_ConsoleKey(r.key);
        EXPECT_STREQ(con_editLine.text, r.line) << r.key;
    }
    keys[K_CTRL].down = keys[K_SHIFT].down = 0;
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Keys, ConsoleLineCompletesAndScrolls)
{
    cls.inputFocus = INPUTFOCUS_CONSOLE;
    Field_Reset(&con_editLine);
    strcpy(con_editLine.text, "bindli");
    con_editLine.cursor = 6;
    CL_HandleKeyEvent(K_TAB, 1, 10);
    EXPECT_STREQ(con_editLine.text, "\\bindlist ");
    // Completion added a backslash in front and a space behind: 1 + 8 + 1 = 10, with the cursor at
    // the end, ready for an argument.
    EXPECT_EQ(con_editLine.cursor, 10);

    for (int i = 0; i < 100; i++)
        Con_AddText(va("line %i\n", i));
    int bottom = con.current;
    // The steps add up, each starting where the last one stopped. A page or a wheel click moves 2
    // lines and a click with CTRL 6, so -4 becomes -10. CTRL+HOME stops at the oldest line the
    // buffer still holds, and not below CON_TOTAL_LINES.
    struct {
        int key, ctrl, display;
    } scrolls[] = {
        { K_PGUP, 0, bottom - 2 },
        { K_MWHEELUP, 0, bottom - 4 },
        { K_MWHEELUP, 1, bottom - 10 },
        { K_PGDN, 0, bottom - 8 },
        { K_MWHEELDOWN, 1, bottom - 2 },
        { K_MWHEELDOWN, 0, bottom },
        { K_HOME, 1, std::max(CON_TOTAL_LINES, bottom - CON_TOTAL_LINES + 1) },
        { K_END, 1, bottom },
    };
    for (auto s : scrolls) {
        keys[K_CTRL].down = s.ctrl;
        CL_HandleKeyEvent(s.key, 1, 10);
        CL_HandleKeyEvent(s.key, 0, 10);
        EXPECT_EQ(con.display, s.display) << s.key;
    }
    // CTRL+l clears the console.
    keys[K_CTRL].down = 1;
    CL_HandleKeyEvent('l', 1, 10);
    keys[K_CTRL].down = 0;
    ASSERT_TRUE(RunBuffer());
    // The bound is cut to whole lines, so leftover cells after the last full line are not checked.
    // A cleared cell holds a space, 0x20, in its low byte and 7 in its high byte.
    for (int i = 0; i < CON_TEXT_CELLS - CON_TEXT_CELLS % CON_LINE_WIDTH; i++)
        ASSERT_EQ(con.text[i], 0x0720) << i;
}

TEST_F(Keys, ChatLineSendsByMode)
{
    WithModules();
    // The client game names the player that "messagemode3" talks to, so its message becomes "tell
    // 5".
    textfix::Answers(CGAME)[CGE_TELL_TARGET] = 5;
    // Limbo mode stays on until it is stopped and changes what a plain "messagemode" sends, so the
    // order of these two rows matters. An empty line, or a connection that is not yet active,
    // queues nothing.
    struct {
        const char *mode;
        connectionState_t state;
        const char *typed;
        const char *sent; // null: nothing queued
    } cases[] = {
        { "messagemode", CONN_ACTIVE, "hi", "say \"hi\"\n" },
        { "messagemode2", CONN_ACTIVE, "hi", "say_team \"hi\"\n" },
        { "messagemode3", CONN_ACTIVE, "hi", "tell 5 \"hi\"\n" },
        { "startLimboMode;messagemode", CONN_ACTIVE, "hi", "say_limbo \"hi\"\n" },
        { "stopLimboMode;messagemode", CONN_ACTIVE, "hi", "say \"hi\"\n" },
        { "messagemode", CONN_ACTIVE, "", nullptr },
        { "messagemode", CONN_PRIMED, "hi", nullptr },
    };
    for (auto c : cases) {
        cls.state = c.state;
        cls.inputFocus = 0;
        Cbuf_AddText(va("%s\n", c.mode));
        ASSERT_TRUE(RunBuffer());
        // Checked with an ASSERT because, without this focus, the typed characters would go
        // elsewhere and the later checks would mean little.
        ASSERT_EQ(cls.inputFocus, INPUTFOCUS_MESSAGE) << c.mode;
        Type(c.typed);
        // Read after opening the line and typing, so any change in the number is due to the enter
        // key.
        int sequence = conn.reliableSequence;
        CL_HandleKeyEvent(K_KP_ENTER, 1, 10);
        if (c.sent) {
            EXPECT_EQ(conn.reliableSequence, sequence + 1) << c.mode;
            EXPECT_EQ(LastReliable(), c.sent) << c.mode;
        } else {
            EXPECT_EQ(conn.reliableSequence, sequence) << c.mode;
        }
        // Enter closes and empties the line whether or not anything was sent, so unsent text does
        // not turn up in the next message.
        EXPECT_EQ(cls.inputFocus, 0) << c.mode;
        EXPECT_STREQ(con_chatLine.text, "") << c.mode;
    }
    cls.state = CONN_DISCONNECTED;
}

} // namespace
