// Buttons pressed by bound "+" commands, mouse and joystick samples, and
// the user command built from them once per client frame.
#include <math.h>

#include "client/client.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"

// Collects button, mouse and joystick events in shared state between frames and turns them into
// one usercmd_t. CL_BuildUserCmd first measures the frame, then lets keys, mouse and joystick in
// turn add to the same view angles and move fields. Reading a button's fraction uses up its held
// time, so each button may be read only once per command. CL_RegisterInputCommands ties the "+"
// and "-" commands to the handlers that fill in_buttons.
inputButton_t in_buttons[NUM_INPUT_BUTTONS];
// Two mouse sums, used in turn: in_mouseIndex picks the one that collects events, and the other
// keeps the previous frame's motion for m_filter.
int in_mouseDx[2], in_mouseDy[2], in_mouseIndex;
// Holds each axis at its last reported value; nothing clears it between frames, so a stick held
// still goes on acting.
int in_joystickAxes[6];
// Length of the current input frame, 0 to 200 msec, and the divisor for button fractions and mouse
// rate.
int in_frameMsec;
static int in_lastFrameTime;

// Set by the client-game module.
static int cl_cgameValue1, cl_cgameValue2, cl_cgameValue3, cl_cgameValue4;
// Starts at 1 so that the mouse keeps its plain sensitivity until the module sets a scale.
static float cl_cgameSensitivity = 1.0f;

static consoleVar_t *cl_debugMove;

// The values stay in force for every later command until the next call.
void CL_SetCGameCmdValues(int value1, int value2, float sensitivityScale, int value3, int value4)
{
    cl_cgameValue1 = value1;
    cl_cgameValue2 = value2;
    cl_cgameSensitivity = sensitivityScale;
    cl_cgameValue3 = value3;
    cl_cgameValue4 = value4;
}

// ---------------------------------------------------------------- buttons

void IN_ButtonPress(inputButton_t *b)
{
    const char *arg = Cmd_Arg(1);
    // The first argument is the key number. A command typed without one gets -1, which is not 0
    // and so can occupy a slot.
    int k = arg[0] ? atoi(arg) : -1;
    if (k == b->keys[0] || k == b->keys[1])
        return; // key repeat
    // Two keys may hold one button at once; 0 marks a free slot.
    if (!b->keys[0]) {
        b->keys[0] = k;
    } else if (!b->keys[1]) {
        b->keys[1] = k;
    } else {
        Com_ConsolePrint("Three keys down for a button!\n");
        return;
    }
    // A second key on a button already down must not restart its press time.
    if (b->active)
        return;
    // The second argument is the time of the press; without one this is 0, which IN_ButtonFraction
    // handles apart.
    b->downTime = atoi(Cmd_Arg(2));
    b->active = 1;
    // Stays set after a release until CL_PackButtons has read it, so a tap shorter than a frame
    // still reaches a command.
    b->wasPressed = 1;
}

void IN_ButtonRelease(inputButton_t *b)
{
    const char *arg = Cmd_Arg(1);
    if (!arg[0]) {
        // typed at the console: let go whatever holds it
        b->keys[0] = b->keys[1] = 0;
        b->active = 0;
        return;
    }
    // A key in neither slot changes nothing, such as one whose press was refused as the third.
    int k = atoi(arg);
    if (b->keys[0] == k)
        b->keys[0] = 0;
    else if (b->keys[1] == k)
        b->keys[1] = 0;
    else
        return;
    // The button stays down while its other key still holds it.
    if (b->keys[0] || b->keys[1])
        return;
    b->active = 0;
    // Adds the time held since the press or the last read. Without a release time half a frame is
    // assumed, 8 msec of a 16 msec frame.
    int t = atoi(Cmd_Arg(2));
    if (t)
        b->heldMsec += t - b->downTime;
    else
        b->heldMsec += in_frameMsec / 2;
}

// Returns the part of the frame the button was down, 0 to 1, and clears the held time. A button
// pressed 5 msec before the end of a 20 msec frame gives 0.25.
float IN_ButtonFraction(inputButton_t *b)
{
    int v = b->heldMsec;
    b->heldMsec = 0;
    int now = com_frameStartTime;
    if (b->active) {
        // With no press time the whole clock value is taken, which the limit below cuts to 1 once
        // the clock has passed one frame length.
        if (!b->downTime)
            v = now;
        else
            v += now - b->downTime;
        // Counting restarts here, so the next read or the release adds only the time after this
        // frame.
        b->downTime = now;
    }
    float f = in_frameMsec ? (float)v / in_frameMsec : 0.0f;
    // A press stamped later than the frame's start time makes the sum negative; it counts as not
    // held.
    if (f < 0)
        f = 0;
    if (f > 1)
        f = 1;
    return f;
}

// Forgets held keys, held times and pending taps alike, mouse look included.
void IN_ClearButtons(void)
{
    memset(in_buttons, 0, sizeof(in_buttons));
}

// One press and one release handler per named button.
#define BUTTON_HANDLERS(n)                                                                                   \
    static void IN_Press##n(void)                                                                            \
    {                                                                                                        \
        IN_ButtonPress(&in_buttons[n]);                                                                      \
    }                                                                                                        \
    static void IN_Release##n(void)                                                                          \
    {                                                                                                        \
        IN_ButtonRelease(&in_buttons[n]);                                                                    \
    }
// Each index named in in_buttonCommands needs its pair of handlers made here; 19 and 28 have no
// row there and no pair.
BUTTON_HANDLERS(0)
BUTTON_HANDLERS(1) BUTTON_HANDLERS(2) BUTTON_HANDLERS(3) BUTTON_HANDLERS(4) BUTTON_HANDLERS(5)
    BUTTON_HANDLERS(6) BUTTON_HANDLERS(7) BUTTON_HANDLERS(8) BUTTON_HANDLERS(9) BUTTON_HANDLERS(10)
        BUTTON_HANDLERS(11) BUTTON_HANDLERS(12) BUTTON_HANDLERS(13) BUTTON_HANDLERS(14) BUTTON_HANDLERS(15)
            BUTTON_HANDLERS(16) BUTTON_HANDLERS(17) BUTTON_HANDLERS(18) BUTTON_HANDLERS(20)
                BUTTON_HANDLERS(21) BUTTON_HANDLERS(22) BUTTON_HANDLERS(23) BUTTON_HANDLERS(24)
                    BUTTON_HANDLERS(25) BUTTON_HANDLERS(26) BUTTON_HANDLERS(27) BUTTON_HANDLERS(29)
#undef BUTTON_HANDLERS

                        typedef struct {
    const char *name;
    cmdHandler_t press, release;
} buttonCommand_t;

#define BUTTON(name, n)                                                                                      \
    {                                                                                                        \
        name, IN_Press##n, IN_Release##n                                                                     \
    }
// The order of the rows is free, but each number must agree with the BTN_ constant by which the
// code below reads in_buttons.
static const buttonCommand_t in_buttonCommands[] = {
    BUTTON("left", 0),       BUTTON("right", 1),       BUTTON("forward", 2),   BUTTON("back", 3),
    BUTTON("lookup", 4),     BUTTON("lookdown", 5),    BUTTON("moveleft", 6),  BUTTON("moveright", 7),
    BUTTON("strafe", 8),     BUTTON("speed", 9),       BUTTON("moveup", 10),   BUTTON("movedown", 11),
    BUTTON("attack", 12),    BUTTON("button1", 13),    BUTTON("useitem", 14),  BUTTON("salute", 15),
    BUTTON("button4", 16),   BUTTON("sprint", 17),     BUTTON("activate", 18), BUTTON("attack2", 20),
    BUTTON("zoom", 21),      BUTTON("quickgren", 22),  BUTTON("reload", 23),   BUTTON("leanleft", 24),
    BUTTON("leanright", 25), BUTTON("dropweapon", 26), BUTTON("wbutton7", 27), BUTTON("kick", 29),
};
#undef BUTTON
static_assert(sizeof(in_buttonCommands) / sizeof(in_buttonCommands[0]) == 28, "28 button command pairs");

static void IN_MouseLookPress_f(void)
{
    in_buttons[BTN_MLOOK].active = 1;
}

static void IN_MouseLookRelease_f(void)
{
    // No key slots are kept for mouse look: one release ends it however many keys were down.
    // Without cl_freelook the view is also levelled, as nothing else would keep steering the pitch
    // by mouse.
    in_buttons[BTN_MLOOK].active = 0;
    if (!Cvar_IntValue("cl_freelook"))
        IN_LevelView_f();
}

void IN_LevelView_f(void)
{
    // Cancels the snapshot's delta angle, so that the two add up to a pitch of 0.
    cl.viewangles[0] = -SHORT_TO_ANGLE(cl.snap.ps.delta_angles[0]);
}

static void CL_OpenHelpMenu_f(void)
{
    // The menu opens only in a live game, not in demo playback, and only with the UI module
    // loaded.
    if (cls.state == CONN_ACTIVE && !conn.demoPlaying && uivm)
        VM_Call(uivm, UIE_SET_ACTIVE_MENU, UIMENU_HELP);
}

void CL_RegisterInputCommands(void)
{
    Cmd_AddCommand("centerview", IN_LevelView_f);
    for (const buttonCommand_t &c : in_buttonCommands) {
        char name[32];
        Com_sprintf(name, sizeof(name), "+%s", c.name);
        Cmd_AddCommand(name, c.press);
        Com_sprintf(name, sizeof(name), "-%s", c.name);
        Cmd_AddCommand(name, c.release);
    }
    Cmd_AddCommand("+mlook", IN_MouseLookPress_f);
    Cmd_AddCommand("-mlook", IN_MouseLookRelease_f);
    Cmd_AddCommand("help", CL_OpenHelpMenu_f);
    cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
    cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

// ---------------------------------------------------------------- mouse and joystick

void CL_MouseMoveEvent(int dx, int dy, int time)
{
    (void)time;
    // The UI takes the motion before the client game does. With cl_bypassMouseInput at 1 the
    // motion skips both while the UI has focus, since the next test excludes that focus, and
    // steers the player.
    if ((cls.inputFocus & INPUTFOCUS_UI) && Cvar_IntValue("cl_bypassMouseInput") != 1) {
        if (uivm)
            VM_Call(uivm, UIE_MOUSE_EVENT, dx, dy);
        // The motion is dropped even with no module loaded, so the view does not turn behind a
        // menu.
        return;
    }
    if ((cls.inputFocus & INPUTFOCUS_CGAME) && !(cls.inputFocus & INPUTFOCUS_UI)) {
        if (cgvm)
            VM_Call(cgvm, CGE_MOUSE_EVENT, dx, dy);
        return;
    }
    // Adds up, because several events can arrive before the next command.
    in_mouseDx[in_mouseIndex] += dx;
    in_mouseDy[in_mouseIndex] += dy;
}

void CL_JoystickEvent(int axis, int value, int time)
{
    (void)time;
    // The axis indexes in_joystickAxes directly, so anything outside 0 to 5 has to stop here.
    if (axis < 0 || axis >= 6)
        Com_RaiseError(ERRLEVEL_DROP, "CL_JoystickEvent: bad axis %i", axis);
    in_joystickAxes[axis] = value;
}

// ---------------------------------------------------------------- the user command

static int SpeedHeld(void)
{
    return in_buttons[BTN_SPEED].active;
}

// Key turning speed for this frame.
static float CL_KeyTurnScale(void)
{
    // Turns a speed per second into a step for this frame: 20 msec give 0.02, so a cl_yawspeed of
    // 140 turns 2.8 degrees.
    float s = 0.001f * cls.frametime;
    if (SpeedHeld())
        s *= Cvar_FloatValue("cl_anglespeedkey");
    return s;
}

static void CL_TurnByKeys(void)
{
    float s = CL_KeyTurnScale();
    float yawSpeed = Cvar_FloatValue("cl_yawspeed");
    float pitchSpeed = Cvar_FloatValue("cl_pitchspeed");
    // With strafe held, left and right are not read here; reading would use up the held time that
    // CL_MoveByKeys needs for the sidestep.
    if (!in_buttons[BTN_STRAFE].active) {
        cl.viewangles[1] -= s * yawSpeed * IN_ButtonFraction(&in_buttons[BTN_RIGHT]);
        cl.viewangles[1] += s * yawSpeed * IN_ButtonFraction(&in_buttons[BTN_LEFT]);
    }
    cl.viewangles[0] -= s * pitchSpeed * IN_ButtonFraction(&in_buttons[BTN_LOOKUP]);
    cl.viewangles[0] += s * pitchSpeed * IN_ButtonFraction(&in_buttons[BTN_LOOKDOWN]);
}

static void CL_PackButtons(usercmd_t *cmd)
{
    // Maps seven consecutive buttons from BTN_ATTACK, and seven from BTN_ATTACK2, to bits 0 to 6,
    // so the order of those constants fixes the bits sent.
    for (int i = 0; i < 7; i++) {
        inputButton_t *b = &in_buttons[BTN_ATTACK + i];
        if (b->active || b->wasPressed)
            cmd->buttons |= 1 << i;
        b->wasPressed = 0;
        b = &in_buttons[BTN_ATTACK2 + i];
        if (b->active || b->wasPressed)
            cmd->buttons2 |= 1 << i;
        b->wasPressed = 0;
    }
    int bypass = Cvar_IntValue("cl_bypassMouseInput");
    if (cls.inputFocus && !bypass)
        cmd->buttons |= 2;
    // 128 lies just above the seven bits of the loop, so no button there can set it.
    if (key_anyDownCount && (!cls.inputFocus || bypass))
        cmd->buttons |= 128;
}

static int PlayerFrozen(void)
{
    return cl.snap.ps.persistant[12] != 0;
}

static int RunningSpeedChosen(void)
{
    // The speed button reverses cl_run: with cl_run 1, holding it walks. The comparison relies on
    // active being exactly 0 or 1.
    return SpeedHeld() != (Cvar_IntValue("cl_run") != 0);
}

static void CL_MoveByKeys(usercmd_t *cmd)
{
    int speed;
    // 127 is the largest value a signed char holds, and walking uses about half. Bit 16 is set or
    // cleared either way, overriding what CL_PackButtons left in it.
    if (RunningSpeedChosen()) {
        speed = 127;
        cmd->buttons &= ~16;
    } else {
        speed = 64;
        cmd->buttons |= 16;
    }

    int side = 0;
    // The strafe button turns left and right into sidesteps, added to those of the moveright and
    // moveleft buttons. Opposite keys held for the whole frame cancel to 0.
    if (in_buttons[BTN_STRAFE].active) {
        side = (int)(speed * IN_ButtonFraction(&in_buttons[BTN_RIGHT]));
        side = (int)(side - speed * IN_ButtonFraction(&in_buttons[BTN_LEFT]));
    }
    side = (int)(side + speed * IN_ButtonFraction(&in_buttons[BTN_MOVERIGHT]));
    side = (int)(side - speed * IN_ButtonFraction(&in_buttons[BTN_MOVELEFT]));
    // Reads a bit that CL_PackButtons sets, so that has to run first.
    if (cmd->buttons & 64) {
        // while activating, sideways moves lean
        if (side > 0)
            cmd->buttons2 |= 32;
        else if (side < 0)
            cmd->buttons2 |= 16;
        side = 0;
    }

    int up = (int)(speed * IN_ButtonFraction(&in_buttons[BTN_MOVEUP]));
    up = (int)(up - speed * IN_ButtonFraction(&in_buttons[BTN_MOVEDOWN]));
    int forward = (int)(speed * IN_ButtonFraction(&in_buttons[BTN_FORWARD]));
    forward = (int)(forward - speed * IN_ButtonFraction(&in_buttons[BTN_BACK]));
    int extra = (int)IN_ButtonFraction(&in_buttons[BTN_KICK]);

    // The buttons are read above even when the player is frozen, so held time does not pile up and
    // burst out in a later command.
    if (!PlayerFrozen()) {
        cmd->forwardmove = ClampChar(forward);
        cmd->rightmove = ClampChar(side);
        cmd->upmove = ClampChar(up);
        cmd->extraMove = ClampChar(extra);
    }
}

static void CL_MoveByMouse(usercmd_t *cmd)
{
    float mx, my;
    // The filter averages this frame with the last: motions of 10 and 6 give 8.
    if (Cvar_IntValue("m_filter")) {
        mx = (in_mouseDx[0] + in_mouseDx[1]) * 0.5f;
        my = (in_mouseDy[0] + in_mouseDy[1]) * 0.5f;
    } else {
        mx = (float)in_mouseDx[in_mouseIndex];
        my = (float)in_mouseDy[in_mouseIndex];
    }
    // Switching before clearing wipes the older sum and keeps the one just read for the next
    // frame's filter. It comes before the early return, so the sums swap in still frames too.
    in_mouseIndex ^= 1;
    in_mouseDx[in_mouseIndex] = 0;
    in_mouseDy[in_mouseIndex] = 0;

    // Counts per msec: a motion of 30 by 40 in 10 msec is a rate of 5. With sensitivity 5,
    // cl_mouseAccel 0.1 and a module scale of 1 the factor below becomes 5.5.
    float rate = in_frameMsec ? sqrtf(mx * mx + my * my) / in_frameMsec : 0.0f;
    float sens =
        (Cvar_FloatValue("sensitivity") + rate * Cvar_FloatValue("cl_mouseAccel")) * cl_cgameSensitivity;
    if (Cvar_IntValue("cl_showmouserate") && rate != 0.0f)
        Com_ConsolePrint("%f : %f\n", rate, sens);

    // Fixed factors replace sensitivity, acceleration and the module's scale while the player is
    // frozen.
    if (PlayerFrozen()) {
        mx *= 2.5f;
        my *= 2.0f;
    } else {
        mx *= sens;
        my *= sens;
    }
    if (mx == 0.0f && my == 0.0f)
        return;

    int strafe = in_buttons[BTN_STRAFE].active;
    // Adds to the sidestep from the keys, so CL_MoveByKeys has to come first.
    if (strafe)
        cmd->rightmove = ClampChar((int)(cmd->rightmove + Cvar_FloatValue("m_side") * mx));
    else
        cl.viewangles[1] -= Cvar_FloatValue("m_yaw") * mx;

    // Strafe wins over mouse look: with it held, vertical motion moves the player forward or back
    // instead of tilting the view.
    if ((in_buttons[BTN_MLOOK].active || Cvar_IntValue("cl_freelook")) && !strafe)
        cl.viewangles[0] += Cvar_FloatValue("m_pitch") * my;
    else
        cmd->forwardmove = ClampChar((int)(cmd->forwardmove - Cvar_FloatValue("m_forward") * my));
}

static void CL_MoveByJoystick(usercmd_t *cmd)
{
    if (!RunningSpeedChosen())
        cmd->buttons |= 16;
    float s = CL_KeyTurnScale();
    if (!in_buttons[BTN_STRAFE].active)
        cl.viewangles[1] += s * Cvar_FloatValue("cl_yawspeed") * in_joystickAxes[0];
    else
        cmd->rightmove = ClampChar(cmd->rightmove + in_joystickAxes[0]);
    // Only the mouse look button gives this axis to the pitch; cl_freelook, which the mouse also
    // heeds, has no say here.
    if (in_buttons[BTN_MLOOK].active)
        cl.viewangles[0] += s * Cvar_FloatValue("cl_pitchspeed") * in_joystickAxes[1];
    else
        cmd->forwardmove = ClampChar(cmd->forwardmove + in_joystickAxes[1]);
    cmd->upmove = ClampChar(cmd->upmove + in_joystickAxes[2]);
}

// The input frame: time since the previous command, at most 200 ms (a
// clock that went back counts as the maximum too).
static void CL_TakeInputFrame(void)
{
    // As an unsigned number a gap of -5 becomes 4294967291 and so meets the same limit as a long
    // pause.
    unsigned int gap = (unsigned int)(com_frameStartTime - in_lastFrameTime);
    in_frameMsec = gap > 200 ? 200 : (int)gap;
    in_lastFrameTime = com_frameStartTime;
}

void CL_BuildUserCmd(usercmd_t *cmd)
{
    // Has to come first, because the button fractions and the mouse rate below divide by the frame
    // length it sets.
    CL_TakeInputFrame();

    float oldPitch = cl.viewangles[0];
    float oldYaw = cl.viewangles[1];

    CL_TurnByKeys();
    // The steps below OR bits in and add to moves, so they need a zeroed command.
    memset(cmd, 0, sizeof(*cmd));
    CL_PackButtons(cmd);
    CL_MoveByKeys(cmd);
    CL_MoveByMouse(cmd);
    CL_MoveByJoystick(cmd);

    // One command may change the pitch by at most 90 degrees whatever the devices add: from 10, a
    // result of 120 is cut to 100.
    if (cl.viewangles[0] - oldPitch > 90)
        cl.viewangles[0] = oldPitch + 90;
    else if (oldPitch - cl.viewangles[0] > 90)
        cl.viewangles[0] = oldPitch - 90;

    // A recoil kick is used once: it is added only if the resulting pitch stays within 40 degrees
    // of level, and cleared whether or not it was applied.
    consoleVar_t *recoil = Cvar_Find("cg_recoilPitch");
    if (recoil) {
        float t = cl.viewangles[0] + recoil->floatValue;
        if (fabsf(t) < 40)
            cl.viewangles[0] = t;
        // only the number: the text and the change count stay
        recoil->floatValue = 0;
    }

    // Only the low byte is sent: 300 arrives as 44. The last two are signed and can carry -1.
    cmd->cgameValue1 = (unsigned char)cl_cgameValue1;
    cmd->cgameValue2 = (unsigned char)cl_cgameValue2;
    cmd->cgameValue3 = (signed char)cl_cgameValue3;
    cmd->cgameValue4 = (signed char)cl_cgameValue4;
    cmd->serverTime = cl.serverTime;
    // Degrees become 16-bit angles, 65536 to a full turn: 90 gives 16384, and the mask wraps -90
    // to 49152.
    for (int i = 0; i < 3; i++)
        cmd->angles[i] = (int)(cl.viewangles[i] * 182.04445f) & 0xFFFF;

    // A value of 1 graphs the yaw change of this command and 2 the pitch change, in whole degrees
    // without sign.
    if (cl_debugMove && cl_debugMove->intValue == 1)
        SCR_AddGraphSample((float)abs((int)(cl.viewangles[1] - oldYaw)), 0);
    else if (cl_debugMove && cl_debugMove->intValue == 2)
        SCR_AddGraphSample((float)abs((int)(cl.viewangles[0] - oldPitch)), 0);
}
