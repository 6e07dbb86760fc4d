// Buttons pressed and released by "+" and "-" commands, the input frame,
// and user commands built from buttons, mouse and joystick.
#include <math.h>

#include "client/text_fixture.h"

using textfix::ModuleCall;
using textfix::ModuleCalls;
using textfix::Text;

namespace {

// The command lives in the fixture and each Build overwrites it. The reference Build returns
// therefore shows the newest command only: read its fields before calling Build again.
struct Input : Text {
    usercmd_t cmd;

    // The input frame's clock lasts across the client's restarts: a frame
    // built at 0 leaves it as a fresh process has it (the last frame at 0).
    void SetUp() override
    {
        Text::SetUp();
        IN_ClearButtons();
        Build(0);
    }

    // Builds a command with the frame starting at now.
    const usercmd_t &Build(int now)
    {
        // The frame length is the distance between this time and that of the previous Build, so a
        // test picks it by its choice of times: Build(1000) then Build(1050) gives 50 ms. Only
        // com_frameStartTime moves here; cls.frametime has to be set separately.
        com_frameStartTime = now;
        CL_BuildUserCmd(&cmd);
        return cmd;
    }
    // A fresh start: nothing held, angles zero, an input frame of 50 ms
    // beginning at 1000 (the next Build(1050) ends it).
    void Fresh()
    {
        IN_ClearButtons();
        memset(in_mouseDx, 0, sizeof(in_mouseDx));
        memset(in_mouseDy, 0, sizeof(in_mouseDy));
        memset(in_joystickAxes, 0, sizeof(in_joystickAxes));
        memset(&cl.snap.ps, 0, sizeof(cl.snap.ps));
        cls.inputFocus = 0;
        key_anyDownCount = 0;
        // The clock may stand anywhere after an earlier row or test, so these builds bring it to
        // 1000 before the state is cleaned again. A build can also change buttons and view angles,
        // which is why both are reset after it and not only before.
        Build(1000);
        Build(1000);
        IN_ClearButtons();
        VectorClear(cl.viewangles);
        cls.frametime = 50;
        // Leaves the last frame at 1000 with the buttons and angles already clean. A Build(1050)
        // that follows then covers exactly 1000 to 1050, which the expected fractions rely on.
        Build(1000);
    }
    void Lines(const std::vector<const char *> &lines)
    {
        // A failed ASSERT returns from this helper only. The calling test carries on, so its later
        // expectations may fail as well; the first message names the command that did not run.
        for (const char *line : lines)
            ASSERT_TRUE(Exec(line)) << line << ": " << error;
    }
};

TEST_F(Input, ButtonPressesAndReleases)
{
    // The arguments of a command are the key and the time of the event. Two keys can hold one
    // button, and it goes up only when both are gone: with 10 and 11 down, releasing 10 leaves it
    // active with nothing added to heldMsec. Pressing at 100 and releasing at 140 adds 40. A
    // release without a key empties both slots whichever keys held them. wasPressed stays set
    // after the release.
    struct Case {
        std::vector<const char *> lines;
        int key0, key1, active, wasPressed, downTime, heldMsec;
        const char *printed;
    } cases[] = {
        { { "+forward 10 100" }, 10, 0, 1, 1, 100, 0, "" },
        { { "+forward 10 100", "+forward 10 150" }, 10, 0, 1, 1, 100, 0, "" }, // auto-repeat
        { { "+forward 10 100", "+forward 11 120" }, 10, 11, 1, 1, 100, 0, "" },
        { { "+forward 10 100", "+forward 11 120", "+forward 12 130" },
          10,
          11,
          1,
          1,
          100,
          0,
          "Three keys down for a button!\n" },
        { { "+forward 10 100", "-forward 10 140" }, 0, 0, 0, 1, 100, 40, "" },
        { { "+forward 10 100", "+forward 11 110", "-forward 10 140" }, 0, 11, 1, 1, 100, 0, "" },
        { { "+forward 10 100", "-forward 12 140" }, 10, 0, 1, 1, 100, 0, "" }, // not holding it
        { { "+forward 10 100", "-forward 10 0" }, 0, 0, 0, 1, 100, 25, "" },   // no time: half the frame
        { { "+forward" }, -1, 0, 1, 1, 0, 0, "" },                             // typed at the console
        { { "+forward 10 100", "+forward 11 110", "-forward" }, 0, 0, 0, 1, 100, 0, "" },
    };
    for (const Case &c : cases) {
        IN_ClearButtons();
        // No command is built in this test, so the frame length is set by hand. The row that
        // releases at time 0 needs it: half of 50 gives the expected 25.
        in_frameMsec = 50;
        PrintCapture::Start();
        Lines(c.lines);
        std::string printed = PrintCapture::Stop();
        const inputButton_t &b = in_buttons[BTN_FORWARD];
        std::string where = c.lines.back();
        EXPECT_EQ(b.keys[0], c.key0) << where;
        EXPECT_EQ(b.keys[1], c.key1) << where;
        EXPECT_EQ(b.active, c.active) << where;
        EXPECT_EQ(b.wasPressed, c.wasPressed) << where;
        EXPECT_EQ(b.downTime, c.downTime) << where;
        EXPECT_EQ(b.heldMsec, c.heldMsec) << where;
        EXPECT_EQ(printed, c.printed) << where;
    }
}

TEST_F(Input, InputFrameIsAtMost200Msec)
{
    // The rows form one sequence, each measured from the time before it, so they cannot be
    // reordered. SetUp left the clock at 0, so 1000 is cut to 200. Going back from 6030 to 5000
    // also counts as 200, and the clock follows the step back, since 5017 then gives 17.
    struct {
        int now, frame;
    } steps[] = { { 1000, 200 }, { 1030, 30 }, { 6030, 200 }, { 5000, 200 }, { 5017, 17 } };
    for (auto s : steps) {
        Build(s.now);
        EXPECT_EQ(in_frameMsec, s.frame) << s.now;
    }
}

TEST_F(Input, MovesAndButtonsFromKeys)
{
    // A move is the full speed times the share of the frame the key was down, cut to a whole
    // number. Pressed at 1025, forward is held 25 of 50 ms: 127 * 0.5 = 63.5, sent as 63. The tap
    // from 1010 to 1030 gives 127 * 0.4 = 50.8, sent as 50. Walking uses 64 in place of 127 and
    // sets bit 16 of buttons.
    struct Case {
        const char *name;
        const char *run;
        std::vector<const char *> lines;
        // Bit 16 of buttons follows the walking state, so +button4 while running leaves it clear.
        // With +activate held, the side keys set a lean bit in buttons2 and rightmove stays 0. The
        // second group presses eight buttons but expects seven bits, 1 through 64, which add up to
        // 127.
        int forward, right, up, extra, buttons, buttons2;
    } cases[] = {
        { "running by default", "1", { "+forward 10 1000" }, 127, 0, 0, 0, 0, 0 },
        { "speed walks while running", "1", { "+speed 11 1000", "+forward 10 1000" }, 64, 0, 0, 0, 16, 0 },
        { "speed runs while walking", "0", { "+speed 11 1000", "+forward 10 1000" }, 127, 0, 0, 0, 0, 0 },
        { "walking", "0", { "+back 10 1000" }, -64, 0, 0, 0, 16, 0 },
        { "half a frame", "1", { "+forward 10 1025" }, 63, 0, 0, 0, 0, 0 },
        { "tapped inside the frame", "1", { "+forward 10 1010", "-forward 10 1030" }, 50, 0, 0, 0, 0, 0 },
        { "typed at the console counts whole", "1", { "+forward" }, 127, 0, 0, 0, 0, 0 },
        { "forward and back cancel", "1", { "+forward 10 1000", "+back 11 1000" }, 0, 0, 0, 0, 0, 0 },
        { "up and down", "1", { "+moveup 10 1000" }, 0, 0, 127, 0, 0, 0 },
        { "down", "1", { "+movedown 10 1000" }, 0, 0, -127, 0, 0, 0 },
        { "side", "1", { "+moveleft 10 1000" }, 0, -127, 0, 0, 0, 0 },
        { "strafe turns sideways", "1", { "+strafe 10 1000", "+right 11 1000" }, 0, 127, 0, 0, 0, 0 },
        { "activate leans right", "1", { "+activate 10 1000", "+moveright 11 1000" }, 0, 0, 0, 0, 64, 32 },
        { "activate leans left", "1", { "+activate 10 1000", "+moveleft 11 1000" }, 0, 0, 0, 0, 64, 16 },
        { "kick held the whole frame", "1", { "+kick 10 1000" }, 0, 0, 0, 1, 0, 0 },
        { "kick held half", "1", { "+kick 10 1025" }, 0, 0, 0, 0, 0, 0 },
        { "attack tapped", "1", { "+attack 10 1010", "-attack 10 1020" }, 0, 0, 0, 0, 1, 0 },
        { "first group",
          "1",
          { "+button1 1 1000", "+useitem 2 1000", "+salute 3 1000", "+sprint 4 1000" },
          0,
          0,
          0,
          0,
          2 | 4 | 8 | 32,
          0 },
        { "button4 is the walking bit", "1", { "+button4 1 1000" }, 0, 0, 0, 0, 0, 0 },
        { "second group",
          "1",
          { "+attack2 1 1000", "+zoom 2 1000", "+quickgren 3 1000", "+reload 4 1000", "+leanleft 5 1000",
            "+leanright 6 1000", "+dropweapon 7 1000", "+wbutton7 8 1000" },
          0,
          0,
          0,
          0,
          0,
          127 },
    };
    for (const Case &c : cases) {
        Cvar_Assign("cl_run", c.run);
        Fresh();
        Lines(c.lines);
        const usercmd_t &u = Build(1050);
        EXPECT_EQ(u.forwardmove, c.forward) << c.name;
        EXPECT_EQ(u.rightmove, c.right) << c.name;
        EXPECT_EQ(u.upmove, c.up) << c.name;
        EXPECT_EQ(u.extraMove, c.extra) << c.name;
        EXPECT_EQ(u.buttons, c.buttons) << c.name;
        EXPECT_EQ(u.buttons2, c.buttons2) << c.name;
        // None of the rows may turn the view. This matters most for the strafe row, where +right
        // has to become a sideways move and leave the yaw alone.
        EXPECT_EQ(cl.viewangles[1], 0.0f) << c.name;
    }
}

TEST_F(Input, PressedButtonsReachOneCommandThenStop)
{
    Fresh();
    Lines({ "+attack 10 1010", "-attack 10 1020" });
    // The button is already up when the frame ends at 1050. The press is still reported because it
    // was noted when it happened, and building the command uses it up, so the next one has the bit
    // clear.
    EXPECT_EQ(Build(1050).buttons & 1, 1);
    EXPECT_EQ(Build(1100).buttons & 1, 0);
}

TEST_F(Input, FocusAndHeldKeysSetTheirBits)
{
    // Bit 2 marks input going elsewhere and bit 128 a key being down. Focus wins over the key: the
    // console row has a key down and still expects 2, not 130. With the bypass on, UI focus no
    // longer counts and the key bit shows again.
    struct {
        int focus, anyDown;
        const char *bypass;
        int bits;
    } cases[] = {
        { 0, 0, "0", 0 },   { INPUTFOCUS_UI, 0, "0", 2 },   { INPUTFOCUS_CONSOLE, 1, "0", 2 },
        { 0, 1, "0", 128 }, { INPUTFOCUS_UI, 1, "1", 128 },
    };
    for (auto c : cases) {
        Fresh();
        cls.inputFocus = c.focus;
        key_anyDownCount = c.anyDown;
        Cvar_Assign("cl_bypassMouseInput", c.bypass);
        // Both bits are kept in the mask, so a row also fails when the bit it does not expect is
        // set.
        EXPECT_EQ(Build(1050).buttons & (2 | 128), c.bits) << c.focus << " " << c.anyDown;
    }
}

TEST_F(Input, FrozenPlayerMovesNothing)
{
    Fresh();
    // A non-zero value here freezes the player. It has to follow Fresh, which clears the whole
    // player state. The same keys held for a whole frame would otherwise give 127, 127 and 1.
    cl.snap.ps.persistant[12] = 1;
    Lines({ "+forward 10 1000", "+moveup 11 1000", "+kick 12 1000" });
    const usercmd_t &u = Build(1050);
    EXPECT_EQ(u.forwardmove, 0);
    EXPECT_EQ(u.upmove, 0);
    EXPECT_EQ(u.extraMove, 0);
}

TEST_F(Input, KeysTurnByFrameTime)
{
    struct {
        std::vector<const char *> lines;
        // Turning left raises the yaw and looking up lowers the pitch. The +speed row expects 7 *
        // 1.5 = 10.5, and with +strafe held +left no longer turns at all.
        float yaw, pitch;
    } cases[] = {
        { { "+left 10 1000" }, 7.0f, 0 }, // 140 degrees per second for 50 ms
        { { "+right 10 1000" }, -7.0f, 0 },
        { { "+speed 11 1000", "+left 10 1000" }, 10.5f, 0 }, // times cl_anglespeedkey
        { { "+lookup 10 1000" }, 0, -7.0f },
        { { "+lookdown 10 1000" }, 0, 7.0f },
        { { "+strafe 11 1000", "+left 10 1000" }, 0, 0 },
    };
    for (auto &c : cases) {
        Fresh();
        Lines(c.lines);
        Build(1050);
        EXPECT_NEAR(cl.viewangles[1], c.yaw, 1e-4) << c.lines.back();
        EXPECT_NEAR(cl.viewangles[0], c.pitch, 1e-4) << c.lines.back();
    }
}

TEST_F(Input, MouseTurnsOrMoves)
{
    // One mouse count turns the view by 0.11 degrees, so 10 counts make 1.1; moving right lowers
    // the yaw. When the vertical motion does not pitch, it becomes a forward move with the
    // opposite sign, 10 counts giving -12. Holding +strafe takes both axes away from the view,
    // even with free look on.
    struct Case {
        const char *name;
        std::vector<const char *> lines;
        const char *freelook;
        int dx, dy;
        float yaw, pitch;
        int forward, right;
    } cases[] = {
        { "yaw", {}, "1", 10, 0, -1.1f, 0, 0, 0 },
        { "free look pitches", {}, "1", 0, 10, 0, 1.1f, 0, 0 },
        { "without free look it moves", {}, "0", 0, 10, 0, 0, -12, 0 },
        { "mouse look pitches", { "+mlook" }, "0", 0, 10, 0, 1.1f, 0, 0 },
        { "strafe slides and moves", { "+strafe 10 1000" }, "1", 10, 10, 0, 0, -12, 12 },
    };
    for (const Case &c : cases) {
        Cvar_Assign("cl_freelook", c.freelook);
        Fresh();
        Lines(c.lines);
        // Has to come between Fresh, which wipes the collected motion and clears the focus, and
        // the Build that turns the motion into angles or moves.
        CL_MouseMoveEvent(c.dx, c.dy, 0);
        const usercmd_t &u = Build(1050);
        EXPECT_NEAR(cl.viewangles[1], c.yaw, 1e-4) << c.name;
        EXPECT_NEAR(cl.viewangles[0], c.pitch, 1e-4) << c.name;
        EXPECT_EQ(u.forwardmove, c.forward) << c.name;
        EXPECT_EQ(u.rightmove, c.right) << c.name;
    }
}

TEST_F(Input, MouseFilterScaleAndFrozenPlayer)
{
    Fresh();
    CL_MouseMoveEvent(10, 0, 0);
    Build(1050);
    EXPECT_NEAR(cl.viewangles[1], -1.1f, 1e-4);
    // The filter averages this sample with the previous one.
    Cvar_Assign("m_filter", "1");
    // The previous sample was 10, so the average is (10 + 30) / 2 = 20 counts, or 2.2 degrees. The
    // yaw is cleared before the build so that only this turn is measured.
    CL_MouseMoveEvent(30, 0, 0);
    cl.viewangles[1] = 0;
    Build(1100);
    EXPECT_NEAR(cl.viewangles[1], -2.2f, 1e-4);
    Cvar_Assign("m_filter", "0");

    // The client-game module's scale, and its values in every command.
    Fresh();
    // The third argument is the scale: 10 counts * 0.11 * 2 = 2.2 degrees. The other four arrive
    // unchanged in the command.
    CL_SetCGameCmdValues(1, 2, 2.0f, -3, 4);
    CL_MouseMoveEvent(10, 0, 0);
    const usercmd_t &u = Build(1050);
    EXPECT_NEAR(cl.viewangles[1], -2.2f, 1e-4);
    EXPECT_EQ(u.cgameValue1, 1);
    EXPECT_EQ(u.cgameValue2, 2);
    EXPECT_EQ(u.cgameValue3, -3);
    EXPECT_EQ(u.cgameValue4, 4);
    // Fresh does not reset these values, so they are put back by hand before the next part.
    CL_SetCGameCmdValues(0, 0, 1.0f, 0, 0);

    // A frozen player turns by a fixed factor.
    Fresh();
    cl.snap.ps.persistant[12] = 1;
    CL_MouseMoveEvent(10, 0, 0);
    Build(1050);
    EXPECT_NEAR(cl.viewangles[1], -0.55f, 1e-4);
}

TEST_F(Input, PitchStepsAtMost90Degrees)
{
    Fresh();
    // The limit is measured from the pitch before the command, not from zero. 10000 counts would
    // be 1100 degrees and stop at 0 + 90; the 20000 counts back up then stop at 90 - 90 = 0, not
    // at -90.
    CL_MouseMoveEvent(0, 10000, 0);
    Build(1050);
    EXPECT_FLOAT_EQ(cl.viewangles[0], 90.0f);
    CL_MouseMoveEvent(0, -20000, 0);
    Build(1100);
    EXPECT_FLOAT_EQ(cl.viewangles[0], 0.0f);
}

TEST_F(Input, RecoilIsAddedOnceWhenItStaysBelow40)
{
    // 30 + 5 = 35 stays below 40 and is added. 38 + 5 = 43 does not, so the pitch stays at 38, and
    // the recoil is dropped, not kept for a later command. Negative pitches follow the same rule.
    struct {
        float pitch, recoil, result;
    } cases[] = { { 30, 5, 35 }, { 38, 5, 38 }, { -30, -5, -35 }, { -38, -5, -38 }, { 0, 0, 0 } };
    for (auto c : cases) {
        Fresh();
        cl.viewangles[0] = c.pitch;
        Cvar_Assign("cg_recoilPitch", va("%g", c.recoil));
        consoleVar_t *recoil = Cvar_Find("cg_recoilPitch");
        // Read after the assignment, which may itself count as a change, so that only what the
        // build does is compared.
        int changes = recoil->changeCount;
        Build(1050);
        EXPECT_FLOAT_EQ(cl.viewangles[0], c.result) << c.pitch << " " << c.recoil;
        // The build clears just the number. The text and the change count stay as they were, so
        // using up the recoil does not look like a new setting of the variable.
        EXPECT_EQ(recoil->floatValue, 0.0f);
        EXPECT_STREQ(recoil->text, va("%g", c.recoil));
        EXPECT_EQ(recoil->changeCount, changes);
    }
}

TEST_F(Input, CommandCarriesTimeAndAngles)
{
    Fresh();
    cl.serverTime = 4321;
    cl.viewangles[1] = 90.0f;
    cl.viewangles[0] = -10.0f;
    const usercmd_t &u = Build(1050);
    EXPECT_EQ(u.serverTime, 4321);
    // Angles travel as 16 bits for a full circle: 90 * 65536 / 360 = 16384. Negative ones wrap:
    // -10 degrees is -1820, sent as 63716.
    EXPECT_EQ(u.angles[1], 16384);
    EXPECT_EQ(u.angles[0], (int)(-10.0f * 182.04445f) & 0xFFFF);
    EXPECT_EQ(u.angles[2], 0);
}

TEST_F(Input, JoystickAxes)
{
    Fresh();
    Lines({ "+strafe 10 1000" });
    CL_JoystickEvent(0, 20, 0);
    CL_JoystickEvent(1, -30, 0);
    CL_JoystickEvent(2, 40, 0);
    CL_JoystickEvent(5, 99, 0);
    const usercmd_t &u = Build(1050);
    EXPECT_EQ(u.rightmove, 20);
    EXPECT_EQ(u.forwardmove, -30);
    EXPECT_EQ(u.upmove, 40);
    EXPECT_EQ(in_joystickAxes[5], 99);

    // The valid axes are 0 to 5, and these are the first values outside at either end. Axis 5
    // above was accepted and its value stored.
    for (int axis : { 6, -1 }) {
        EXPECT_EQ(RaisesError([axis] { CL_JoystickEvent(axis, 1, 0); }), 1);
        EXPECT_STREQ(com_errorText, va("CL_JoystickEvent: bad axis %i", axis));
    }
}

TEST_F(Input, MouseMovesGoToTheFocusedModule)
{
    WithModules();
    // The UI is asked first, so with both focus bits set the client-game module gets nothing.
    // Motion that no module takes, because of the bypass or because only the console has the
    // focus, is collected for the next command.
    struct {
        int focus;
        const char *bypass;
        std::vector<ModuleCall> calls;
        int accumulated;
    } cases[] = {
        { INPUTFOCUS_UI, "0", { { textfix::UI, UIE_MOUSE_EVENT, 3, 4 } }, 0 },
        { INPUTFOCUS_UI | INPUTFOCUS_CGAME, "0", { { textfix::UI, UIE_MOUSE_EVENT, 3, 4 } }, 0 },
        { INPUTFOCUS_CGAME, "0", { { textfix::CGAME, CGE_MOUSE_EVENT, 3, 4 } }, 0 },
        { INPUTFOCUS_UI, "1", {}, 3 },
        { INPUTFOCUS_CONSOLE, "0", {}, 3 },
    };
    for (auto &c : cases) {
        ModuleCalls().clear();
        // Only the horizontal motion is checked below, so only it is cleared between rows.
        // in_mouseIndex picks the slot being filled at present.
        memset(in_mouseDx, 0, sizeof(in_mouseDx));
        cls.inputFocus = c.focus;
        Cvar_Assign("cl_bypassMouseInput", c.bypass);
        CL_MouseMoveEvent(3, 4, 0);
        EXPECT_EQ(ModuleCalls(), c.calls) << c.focus;
        EXPECT_EQ(in_mouseDx[in_mouseIndex], c.accumulated) << c.focus;
    }
}

TEST_F(Input, CenterViewMouseLookAndHelp)
{
    Fresh();
    // Centring sets the pitch to minus this delta: 1024 * 360 / 65536 = 5.625, so the view goes to
    // -5.625 and not to 0.
    cl.snap.ps.delta_angles[0] = 1024;
    cl.viewangles[0] = 30;
    ASSERT_TRUE(Exec("centerview"));
    EXPECT_FLOAT_EQ(cl.viewangles[0], -5.625f);

    // Letting go of mouse look without free look centres the view.
    cl.viewangles[0] = 30;
    Cvar_Assign("cl_freelook", "0");
    Lines({ "+mlook", "-mlook" });
    EXPECT_FLOAT_EQ(cl.viewangles[0], -5.625f);
    EXPECT_EQ(in_buttons[BTN_MLOOK].active, 0);
    cl.viewangles[0] = 30;
    Cvar_Assign("cl_freelook", "1");
    Lines({ "+mlook", "-mlook" });
    EXPECT_FLOAT_EQ(cl.viewangles[0], 30.0f);

    WithModules();
    ASSERT_TRUE(Exec("help"));
    EXPECT_TRUE(ModuleCalls().empty());
    // The help menu opens only in an active game that is not a demo. In the other cases the
    // command still runs successfully but no module is called.
    cls.state = CONN_ACTIVE;
    conn.demoPlaying = 1;
    ASSERT_TRUE(Exec("help"));
    EXPECT_TRUE(ModuleCalls().empty());
    conn.demoPlaying = 0;
    ASSERT_TRUE(Exec("help"));
    EXPECT_EQ(ModuleCalls(),
              (std::vector<ModuleCall>{ { textfix::UI, UIE_SET_ACTIVE_MENU, UIMENU_HELP, 0 } }));
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Input, DebugMoveGraphsTheTurn)
{
    Fresh();
    Cvar_Assign("cl_debugMove", "1");
    Lines({ "+left 10 1000" });
    Build(1050); // 7 degrees of yaw
    // The turn was recorded when the command was built, so the renderer is needed only for the
    // plot. On a screen 640 wide the last column is x = 639, and its bar is as high as the yaw
    // change in degrees, 7.
    textfix::InstallRenderer(640, 480);
    Cvar_Assign("graphheight", "32");
    SCR_PlotDebugGraph();
    // The newest sample is the rightmost bar.
    const textfix::DrawCall *bar = nullptr;
    for (const textfix::DrawCall &d : textfix::Draws()) {
        if (d.op == 'P' && d.x == 639.0f)
            bar = &d;
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->h, 7.0f);
}

} // namespace
