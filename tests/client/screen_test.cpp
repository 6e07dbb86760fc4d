// 2D drawing scaled from the virtual screen, text with shadows and colour
// codes, the recording notice, the debug graph and the frame by state.
#include <math.h>

#include "client/text_fixture.h"

using textfix::DrawCall;
using textfix::Draws;
using textfix::ModuleCall;
using textfix::ModuleCalls;
using textfix::Text;
using textfix::UI;

namespace {

// Both helpers return copies of what the fake renderer recorded, so a test may clear Draws() and
// go on using an earlier result.
struct Screen : Text {
    std::vector<DrawCall> Pictures()
    {
        std::vector<DrawCall> out;
        for (const DrawCall &d : Draws()) {
            if (d.op == 'P')
                out.push_back(d);
        }
        return out;
    }
    std::string Ops()
    {
        std::string s;
        for (const DrawCall &d : Draws())
            s += d.op;
        return s;
    }
};

// A 1280x960 window doubles the 640x480 virtual screen, so x 10 lands at 20 and a width of 100
// becomes 200.
TEST_F(Screen, PicturesAndBoxesScaleToTheWindow)
{
    textfix::InstallRenderer(1280, 960);
    SCR_DrawPicture(10, 10, 100, 50, 42);
    SCR_DrawNamedPicture(0, 240, 320, 240, "gfx/thing");
    const float red[4] = { 1, 0, 0, 0.5f };
    // A box is the white shader tinted by the colour set before it; its texture rectangle is the
    // single point 0,0, hence s2 and t2 of 0.
    SCR_FillBox(320, 0, 10, 10, red);
    std::vector<DrawCall> pics = Pictures();
    ASSERT_EQ(pics.size(), 3u);
    struct {
        float x, y, w, h, s2, t2;
        int shader;
    } expected[] = { { 20, 20, 200, 100, 1, 1, 42 },
                     { 0, 480, 640, 480, 1, 1, textfix::SHADER_NAMED },
                     { 640, 0, 20, 20, 0, 0, textfix::SHADER_WHITE } };
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(pics[i].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(pics[i].y, expected[i].y, 1e-3) << i;
        EXPECT_NEAR(pics[i].w, expected[i].w, 1e-3) << i;
        EXPECT_NEAR(pics[i].h, expected[i].h, 1e-3) << i;
        EXPECT_EQ(pics[i].s1, 0.0f) << i;
        EXPECT_EQ(pics[i].t1, 0.0f) << i;
        EXPECT_EQ(pics[i].s2, expected[i].s2) << i;
        EXPECT_EQ(pics[i].t2, expected[i].t2) << i;
        EXPECT_EQ(pics[i].shader, expected[i].shader) << i;
    }
    EXPECT_EQ(Draws()[1].op, 'R');
    EXPECT_EQ(Draws()[1].name, "gfx/thing");
    EXPECT_EQ(pics[2].rgba[3], 0.5f);
    EXPECT_FALSE(Draws().back().hasColour); // the box resets the colour

    // Without a renderer nothing is called.
    cls.rendererLoaded = 0;
    Draws().clear();
    SCR_DrawPicture(10, 10, 100, 50, 42);
    SCR_DrawLargeText(0, 0, "abc", 1);
    EXPECT_TRUE(Draws().empty());
}

// Seven calls leave four pictures: A, C, D and E. The space is not drawn, and a character 16 high
// at y -17 lies wholly above the window, while at -16 it still goes out. Small characters use
// window pixels; SCR_PutChar uses the virtual screen, so E lands at 20 and is 32 wide.
TEST_F(Screen, CharactersComeFromTheirCells)
{
    textfix::InstallRenderer(1280, 960);
    SCR_PutSmallChar(5, 6, 'A');
    SCR_PutSmallChar(5, 6, ' ');
    SCR_PutSmallChar(5, -17, 'B');
    SCR_PutSmallChar(5, -16, 'C');
    SCR_PutSmallChar(5, 6, 0x100 | 'D');
    SCR_PutChar(10, 10, 16, 'E');
    SCR_PutChar(10, -17, 16, 'F');
    std::vector<DrawCall> pics = Pictures();
    ASSERT_EQ(pics.size(), 4u);
    EXPECT_EQ(pics[0].x, 5);
    EXPECT_EQ(pics[0].y, 6);
    EXPECT_EQ(pics[0].w, 8);
    EXPECT_EQ(pics[0].h, 16);
    // The character set is a grid of 16 by 16 cells. 'A' is 65 = 4 * 16 + 1, so it sits in row 4,
    // column 1.
    EXPECT_FLOAT_EQ(pics[0].s1, 1 / 16.0f);
    EXPECT_FLOAT_EQ(pics[0].t1, 4 / 16.0f);
    EXPECT_FLOAT_EQ(pics[0].s2, 2 / 16.0f);
    EXPECT_FLOAT_EQ(pics[0].t2, 5 / 16.0f);
    EXPECT_EQ(pics[0].shader, textfix::SHADER_CHARS);
    std::vector<textfix::DrawnChar> chars = textfix::DrawnChars();
    EXPECT_EQ(textfix::DrawnText(), "ACDE");
    EXPECT_NEAR(chars[3].x, 20, 1e-3);
    EXPECT_NEAR(chars[3].w, 32, 1e-3);
    EXPECT_NEAR(chars[3].h, 32, 1e-3);
}

TEST_F(Screen, TextHasShadowsAndColourCodes)
{
    textfix::InstallRenderer(640, 480);
    SCR_DrawLargeText(100, 50, "^3ab", 0.5f);
    struct {
        char op;
        int ch;
        float x, y, r, g, b, a;
    } expected[] = {
        { 'C', 0, 0, 0, 0, 0, 0, 0.5f },      { 'P', 'a', 102, 52, 0, 0, 0, 0.5f },
        { 'P', 'b', 118, 52, 0, 0, 0, 0.5f }, { 'C', 0, 0, 0, 1, 1, 1, 0.5f },
        { 'C', 0, 0, 0, 1, 1, 0, 0.5f },      { 'P', 'a', 100, 50, 1, 1, 0, 0.5f },
        { 'P', 'b', 116, 50, 1, 1, 0, 0.5f }, { 'C', 0, 0, 0, 1, 1, 1, 1 },
    };
    ASSERT_EQ(Draws().size(), sizeof(expected) / sizeof(expected[0])) << Ops();
    for (size_t i = 0; i < Draws().size(); i++) {
        const DrawCall &d = Draws()[i];
        EXPECT_EQ(d.op, expected[i].op) << i;
        if (d.op == 'P') {
            EXPECT_NEAR(d.x, expected[i].x, 1e-3) << i;
            EXPECT_NEAR(d.y, expected[i].y, 1e-3) << i;
            EXPECT_NEAR(d.w, 16.0f, 1e-3) << i;
        }
        EXPECT_EQ(d.rgba[0], expected[i].r) << i;
        EXPECT_EQ(d.rgba[1], expected[i].g) << i;
        EXPECT_EQ(d.rgba[2], expected[i].b) << i;
        EXPECT_EQ(d.rgba[3], expected[i].a) << i;
    }
    EXPECT_FALSE(Draws().back().hasColour);
    EXPECT_EQ(SCR_VisibleLength("^3ab"), 2);
    // A caret followed by another caret is no colour code, so both count as text: a, b, ^ and ^ at
    // 16 each give 64.
    EXPECT_EQ(SCR_LargeTextWidth("^3ab^^"), 64);

    // A forced colour ignores the codes; small text has no shadow.
    const float green[4] = { 0, 1, 0, 1 };
    Draws().clear();
    SCR_DrawLargeTextColour(0, 0, "^1x", green);
    for (const textfix::DrawnChar &c : textfix::DrawnChars()) {
        if (c.x == 0) {
            EXPECT_EQ(c.rgba[1], 1.0f);
        }
    }
    Draws().clear();
    // The last argument of 0 leaves the codes in force, so ^1 turns the text red in spite of the
    // green passed in. The characters stand 8 apart, at 3 and 11.
    SCR_DrawSmallTextExt(3, 4, "^1xy", green, 0);
    std::vector<textfix::DrawnChar> small = textfix::DrawnChars();
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].x, 3);
    EXPECT_EQ(small[1].x, 11);
    EXPECT_EQ(small[1].y, 4);
    EXPECT_EQ(small[0].rgba[0], 1.0f);
    EXPECT_EQ(small[0].rgba[1], 0.0f);
}

// The notice is "RECORDING abcdefgh: 200k", 24 characters of 8 centred on 320, so it starts at 320
// - 24 * 4 = 224. Spaces are not drawn, which is why the collected text has none.
TEST_F(Screen, RecordingNoticeShowsTheFileSize)
{
    textfix::InstallRenderer(640, 480);
    fsHandle_t f = FS_FOpenFileWrite("demos/abcdefgh.dm_50");
    ASSERT_NE(f, 0);
    static char block[200 * 1024];
    FS_Write(block, sizeof(block), f);
    conn.demoFile = f;
    conn.demoRecording = 1;
    strcpy(conn.demoName, "abcdefgh");
    SCR_DrawRecordingNotice();
    std::string drawn;
    float firstX = -1;
    for (const textfix::DrawnChar &c : textfix::DrawnChars()) {
        if (fabsf(c.y - 20) > 0.01f)
            continue; // the shadow
        if (firstX < 0)
            firstX = c.x;
        drawn += (char)c.ch;
        EXPECT_EQ(c.rgba[0] + c.rgba[1] + c.rgba[2], 3.0f);
    }
    EXPECT_EQ(drawn, "RECORDINGabcdefgh:200k");
    EXPECT_NEAR(firstX, 224.0f, 1e-3);
    // The flag alone silences the notice. conn.demoFile still holds the handle closed below, so
    // the flag has to be down before the next draw.
    conn.demoRecording = 0;
    FS_CloseHandle(f);
    Draws().clear();
    SCR_DrawRecordingNotice();
    EXPECT_TRUE(Draws().empty());
}

// A bar is value * scale + shift, wrapped into the graph height: at height 32, -5 gives 27, 40
// gives 8 and -32 gives 0; at height 10, -25 gives 5. With scale 2 and shift 1 the value 5 becomes
// 11, so the shift is added after the scaling.
TEST_F(Screen, DebugGraphBarsWrapIntoItsHeight)
{
    textfix::InstallRenderer(640, 480);
    struct {
        const char *height, *scale, *shift;
        float value;
        float bar;
    } cases[] = {
        { "32", "1", "0", -5, 27 }, { "32", "1", "0", 5, 5 },  { "32", "1", "0", 40, 8 },
        { "32", "1", "0", -32, 0 }, { "32", "2", "1", 5, 11 }, { "10", "1", "0", -25, 5 },
    };
    for (auto c : cases) {
        Cvar_Assign("graphheight", c.height);
        Cvar_Assign("graphscale", c.scale);
        Cvar_Assign("graphshift", c.shift);
        SCR_AddGraphSample(c.value, 0);
        Draws().clear();
        SCR_PlotDebugGraph();
        std::vector<DrawCall> pics = Pictures();
        // One picture for the ground and one for each of the 640 columns; a bar of height 0 is
        // still drawn. The newest sample comes first, at the right edge, and bars stand on the
        // bottom, so y is 480 minus the height.
        ASSERT_EQ(pics.size(), 641u);
        EXPECT_EQ(pics[0].y, 480 - atof(c.height));
        EXPECT_EQ(pics[0].rgba[0] + pics[0].rgba[1] + pics[0].rgba[2], 0.0f); // black ground
        EXPECT_EQ(pics[1].x, 639.0f);
        EXPECT_EQ(pics[1].w, 1.0f);
        EXPECT_EQ(pics[1].h, c.bar) << c.value;
        EXPECT_EQ(pics[1].y, 480 - c.bar) << c.value;
    }
    // No height leaves only the ground.
    Cvar_Assign("graphheight", "0");
    Draws().clear();
    SCR_PlotDebugGraph();
    EXPECT_EQ(Pictures().size(), 1u);
}

// Each case compares the module calls of one refresh, order included. The interface is first asked
// whether it is fullscreen; when disconnected, an answer of 0 opens the main menu. While loading
// or primed, the game module draws first and the connect screen after it, with 1 as its argument
// in place of 0.
TEST_F(Screen, FrameByConnectionState)
{
    WithModules();
    textfix::InstallRenderer(640, 480);
    cls.realtime = 777;
    struct Case {
        connectionState_t state;
        int focus, fullscreen;
        std::vector<ModuleCall> calls;
    } cases[] = {
        { CONN_DISCONNECTED,
          0,
          0,
          { { UI, UIE_IS_FULLSCREEN, 0, 0 }, { UI, UIE_SET_ACTIVE_MENU, UIMENU_MAIN, 0 } } },
        { CONN_DISCONNECTED, 0, 1, { { UI, UIE_IS_FULLSCREEN, 0, 0 } } },
        { CONN_CONNECTING,
          0,
          0,
          { { UI, UIE_IS_FULLSCREEN, 0, 0 },
            { UI, UIE_REFRESH, 777, 0 },
            { UI, UIE_DRAW_CONNECT_SCREEN, 0, 0 } } },
        { CONN_CONNECTED,
          0,
          0,
          { { UI, UIE_IS_FULLSCREEN, 0, 0 },
            { UI, UIE_REFRESH, 777, 0 },
            { UI, UIE_DRAW_CONNECT_SCREEN, 0, 0 } } },
        { CONN_LOADING,
          0,
          0,
          { { UI, UIE_IS_FULLSCREEN, 0, 0 },
            { textfix::CGAME, CGE_DRAW_FRAME, 0, 0 },
            { UI, UIE_REFRESH, 777, 0 },
            { UI, UIE_DRAW_CONNECT_SCREEN, 1, 0 } } },
        { CONN_PRIMED,
          0,
          0,
          { { UI, UIE_IS_FULLSCREEN, 0, 0 },
            { textfix::CGAME, CGE_DRAW_FRAME, 0, 0 },
            { UI, UIE_REFRESH, 777, 0 },
            { UI, UIE_DRAW_CONNECT_SCREEN, 1, 0 } } },
        { CONN_ACTIVE, 0, 0, { { UI, UIE_IS_FULLSCREEN, 0, 0 }, { textfix::CGAME, CGE_DRAW_FRAME, 0, 0 } } },
        { CONN_ACTIVE,
          INPUTFOCUS_UI,
          0,
          { { UI, UIE_IS_FULLSCREEN, 0, 0 },
            { textfix::CGAME, CGE_DRAW_FRAME, 0, 0 },
            { UI, UIE_REFRESH, 777, 0 } } },
        { CONN_CINEMATIC, 0, 0, { { UI, UIE_IS_FULLSCREEN, 0, 0 } } },
    };
    for (const Case &c : cases) {
        cls.state = c.state;
        cls.inputFocus = c.focus;
        textfix::Answers(UI)[UIE_IS_FULLSCREEN] = c.fullscreen;
        ModuleCalls().clear();
        Draws().clear();
        SCR_UpdateScreen();
        EXPECT_EQ(ModuleCalls(), c.calls) << c.state;
        ASSERT_FALSE(Draws().empty());
        EXPECT_EQ(Draws().front().op, 'B');
        EXPECT_EQ(Draws().front().value, 0);
        EXPECT_EQ(Draws().back().op, 'E');
        EXPECT_EQ(Draws().back().value, 0);
    }

    // Stereo draws both eyes; the speed report hands the timing fields over.
    cls.state = CONN_ACTIVE;
    cls.inputFocus = 0;
    cls.rendererConfig.stereo = 1;
    Cvar_Assign("com_speeds", "1");
    Draws().clear();
    SCR_UpdateScreen();
    std::string frames;
    for (const DrawCall &d : Draws()) {
        // Keeps the frame calls and drops the drawing between them: B1 and B2 open the two eyes,
        // and a single E1, given timing pointers, closes both.
        if (d.op == 'B' || d.op == 'E')
            frames += d.op + std::to_string(d.value);
    }
    EXPECT_EQ(frames, "B1B2E1");
    cls.rendererConfig.stereo = 0;
    Cvar_Assign("com_speeds", "0");
    cls.state = CONN_DISCONNECTED;
}

// 1280x720 is wider than 4:3, as 1280 * 480 = 614400 exceeds 720 * 640 = 460800, and gets a black
// fill of the whole window; 1280x960 is exactly 4:3 and gets none. In CONN_ACTIVE the fill is left
// out even when the window is wide.
TEST_F(Screen, WideWindowsAreClearedOutsideTheGame)
{
    WithModules();
    textfix::Answers(UI)[UIE_IS_FULLSCREEN] = 1;
    struct {
        int width, height;
        connectionState_t state;
        bool cleared;
    } cases[] = {
        { 1280, 720, CONN_DISCONNECTED, true },
        { 1280, 960, CONN_DISCONNECTED, false },
        { 1280, 720, CONN_ACTIVE, false },
        { 1280, 720, CONN_CONNECTING, true },
    };
    for (auto c : cases) {
        textfix::InstallRenderer(c.width, c.height);
        cls.state = c.state;
        cls.inputFocus = INPUTFOCUS_UI;
        Draws().clear();
        SCR_DrawScreenField(0);
        bool cleared = Draws().size() >= 3 && Draws()[1].op == 'C' && Draws()[1].rgba[0] == 0 &&
                       Draws()[2].op == 'P' && Draws()[2].shader == textfix::SHADER_WHITE &&
                       Draws()[2].w == c.width && Draws()[2].h == c.height;
        EXPECT_EQ(cleared, c.cleared) << c.width << "x" << c.height << " " << c.state;
    }
    cls.state = CONN_DISCONNECTED;
}

// The letters read frame start, black, the fill and the colour reset, after which drawing stops.
// No E appears because SCR_DrawScreenField does not end the frame; SCR_UpdateScreen does.
TEST_F(Screen, WithoutInterfaceOnlyTheClear)
{
    textfix::InstallRenderer(1280, 720);
    Cvar_Assign("developer", "1");
    PrintCapture::Start();
    SCR_DrawScreenField(0);
    std::string printed = PrintCapture::Stop();
    EXPECT_NE(printed.find("draw screen without UI loaded\n"), std::string::npos) << printed;
    EXPECT_EQ(Ops(), "BCPC");
}

TEST_F(Screen, BadStateIsFatal)
{
    WithModules();
    textfix::InstallRenderer(640, 480);
    cls.state = CONN_RESERVED;
    EXPECT_EXIT(SCR_UpdateScreen(), ::testing::ExitedWithCode(1), "SCR_DrawScreenField: bad cls.state");
}

// Counts the entries into ReenteringEndFrame. The cap of 10 ends the recursion even if the guard
// does not, so the test would fail instead of exhausting the stack.
int g_reentries;
void ReenteringEndFrame(int *, int *)
{
    if (g_reentries++ < 10)
        SCR_UpdateScreen();
}
void FailingEndFrame(int *, int *)
{
    Com_RaiseError(ERRLEVEL_DROP, "draw failed");
}

// Alternates an aborted and a normal refresh four times, so that a nesting count left behind by an
// abort would add up and trip the guard without any nesting. The last refresh then nests for real
// and must be fatal.
TEST_F(Screen, ANestedRefreshIsGuarded)
{
    WithModules();
    textfix::InstallRenderer(640, 480);
    // Refreshes that end, normally or by an error, leave no count behind.
    void (*endFrame)(int *, int *) = cls.re.RE_EndFrame;
    for (int i = 0; i < 4; i++) {
        cls.re.RE_EndFrame = FailingEndFrame;
        // setjmp gives 0 on the direct call, so the refresh runs; the error jumps back here with a
        // nonzero value and skips it. The jump also skips the normal returns, hence the reset of
        // the call state below.
        if (!setjmp(com_abortPoint))
            SCR_UpdateScreen();
        VM_ResetCallState();
        cls.re.RE_EndFrame = endFrame;
        SCR_UpdateScreen();
    }
    g_reentries = 0;
    cls.re.RE_EndFrame = ReenteringEndFrame;
    EXPECT_EXIT(SCR_UpdateScreen(), ::testing::ExitedWithCode(1), "SCR_UpdateScreen: recursively called");
}

} // namespace
