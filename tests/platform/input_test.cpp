// The game window's events and the input devices without a display: SDL
// events pushed into SDL's queue go through the pump, a virtual joystick
// stands for a real one, and MIDI data messages are fed directly.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "fixtures/core_reset.h"
#include "fixtures/print_capture.h"
#include "include/keycodes.h"
#include "include/module_records.h"
#include "include/platform_api.h"
#include "platform/sys_input.h"
#include "platform/sys_local.h"

namespace {

// The plain numbers of a queued event. Its data pointer is left out, because Drain frees that
// memory before a test looks at the result.
struct Ev {
    int kind, value, value2, time;
};

// Globals, because the callbacks and commands that change them are plain functions without a
// context argument. SetUp clears the counters and the focus before each test.
int g_releaseAllCalls;
// Whether the mouse was still held when the last release-all call came.
int g_mouseTakenAtRelease;
int g_focus;
int g_quits, g_restarts;

// Called by the input code through the client table. It samples the mouse state during the call,
// which is how a test can tell that the keys were released before the mouse was given back.
void CountReleaseAll()
{
    g_releaseAllCalls++;
    g_mouseTakenAtRelease = IN_MouseTaken();
}
// Answers whatever focus bits the test has put in g_focus.
int Focus()
{
    return g_focus;
}

// Starts a small engine core and the input code with no window. Tests push SDL events, let Pump
// carry them into the engine's queue and compare what comes out; device input arrives through
// IN_PollFrame or IN_MidiMessage and is read with Drain.
struct SysInput : ::testing::Test {
    void SetUp() override
    {
        ResetCoreState();
        Com_StartSmallZone();
        Com_StartMainZone();
        Cbuf_Startup();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // There are two queues, SDL's and the engine's, and events left in either would turn up in
        // the first Pump.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Sys_ResetEventQueue();
        // The commands just count, so a test sees how often the input code asked for them once the
        // command buffer runs.
        Cmd_AddCommand("quit", [] { g_quits++; });
        Cmd_AddCommand("vid_restart", [] { g_restarts++; });
        g_quits = g_restarts = g_releaseAllCalls = g_focus = 0;
        // Static because the input code is handed its address and uses it after SetUp has
        // returned.
        static const sysInputClient_t client = { CountReleaseAll, Focus };
        IN_SetClient(&client);
        Cvar_Get("cl_language", "0", 0);
        Cvar_Assign("cl_language", "0");
        Cvar_Get("r_fullscreen", "0", 0);
        Cvar_Assign("r_fullscreen", "0");
        IN_Initialize();
        // The window's record of held buttons outlives an input restart, as
        // in a process: each test starts with them up, whatever ran before,
        // and without the events of their release.
        for (int b : { SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE })
            Button(b, false);
        Pump();
    }
    void TearDown() override
    {
        // The devices are closed while SDL's joystick subsystem is still up.
        IN_ShutdownDevices();
        IN_SetClient(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK);
        ResetCoreState();
    }

    // Pumps SDL's queue and answers the events that came out of it.
    std::vector<Ev> Pump()
    {
        Sys_PumpWindowEvents();
        return Drain();
    }
    // Fetches until the engine answers with an empty event, which is not part of the result.
    // Whoever fetches an event owns its data, so it is freed here.
    std::vector<Ev> Drain()
    {
        std::vector<Ev> out;
        for (;;) {
            systemEvent_t e = Sys_FetchEvent();
            if (e.kind == SYSEV_NONE)
                return out;
            out.push_back({ e.kind, e.value, e.value2, e.time });
            if (e.data)
                Z_Free(e.data);
        }
    }
    // SDL answers 1 for a queued event, 0 for a filtered one and a negative number on error, so
    // anything but 1 fails.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // The US layout's key of the few scancodes whose symbol matters here
    // (SDL's own keymap exists only with video).
    static SDL_Keycode DefaultKey(SDL_Scancode sc)
    {
        // Letters are consecutive in both numberings: SDL_SCANCODE_C is two after A, and so gives
        // SDLK_c.
        if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
            return SDLK_a + (sc - SDL_SCANCODE_A);
        switch (sc) {
        case SDL_SCANCODE_BACKSPACE:
            return SDLK_BACKSPACE;
        case SDL_SCANCODE_TAB:
            return SDLK_TAB;
        case SDL_SCANCODE_RETURN:
            return SDLK_RETURN;
        case SDL_SCANCODE_KP_ENTER:
            return SDLK_KP_ENTER;
        case SDL_SCANCODE_ESCAPE:
            return SDLK_ESCAPE;
        default:
            return SDLK_UNKNOWN;
        }
    }
    // Queues one key event. mod carries modifiers such as KMOD_LALT, and sym overrides the
    // layout's symbol.
    static void Key(SDL_Scancode sc, bool down, Uint16 mod = 0, SDL_Keycode sym = SDLK_UNKNOWN)
    {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        // SDLK_UNKNOWN is 0, so leaving sym out falls back to the US key.
        e.key.keysym.sym = sym ? sym : DefaultKey(sc);
        e.key.keysym.mod = mod;
        Push(e);
    }
    // data1 and data2 are the new x and y for a move; the other window events used here leave them
    // 0.
    static void Window(SDL_WindowEventID id, int data1 = 0, int data2 = 0)
    {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        e.window.data1 = data1;
        e.window.data2 = data2;
        Push(e);
    }
    static void Button(int button, bool down)
    {
        SDL_Event e = {};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = (Uint8)button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        Push(e);
    }
    // The key of one press of sc.
    int KeyOf(SDL_Scancode sc)
    {
        Key(sc, true);
        std::vector<Ev> got = Pump();
        // Looks at the first event alone, since a character may follow the key. The answer -1
        // stands apart from key 0, which several cases expect as a valid result.
        if (got.empty() || got[0].kind != SYSEV_KEY || got[0].value2 != 1)
            return -1;
        return got[0].value;
    }
};

// Keeps the key events as pairs of key and down flag, in order. Characters and mouse motion are
// dropped, so a test that must rule those out also checks the event count.
std::vector<std::pair<int, int>> Keys(const std::vector<Ev> &events)
{
    std::vector<std::pair<int, int>> keys;
    for (const Ev &e : events) {
        if (e.kind == SYSEV_KEY)
            keys.push_back({ e.value, e.value2 });
    }
    return keys;
}

using KeyList = std::vector<std::pair<int, int>>;

} // namespace

TEST_F(SysInput, ScanCodesByLanguageAndExtendedKeys)
{
    // A physical key, the cl_language value and the engine key expected for it.
    struct {
        SDL_Scancode sc;
        int language;
        int key;
    } cases[] = {
        { SDL_SCANCODE_ESCAPE, 0, K_ESCAPE },
        { SDL_SCANCODE_1, 0, '1' },
        { SDL_SCANCODE_0, 0, '0' },
        { SDL_SCANCODE_GRAVE, 0, '`' },
        { SDL_SCANCODE_BACKSLASH, 0, '\\' },
        { SDL_SCANCODE_LCTRL, 0, K_CTRL },
        { SDL_SCANCODE_RCTRL, 0, K_CTRL },
        { SDL_SCANCODE_RSHIFT, 0, K_SHIFT },
        { SDL_SCANCODE_KP_MULTIPLY, 0, '*' },
        { SDL_SCANCODE_F10, 0, K_F10 },
        { SDL_SCANCODE_F12, 0, K_F12 },
        { SDL_SCANCODE_SCROLLLOCK, 0, 0 },
        // the cursor block and the keypad share scan codes: the keypad's are not extended
        { SDL_SCANCODE_UP, 0, K_UPARROW },
        { SDL_SCANCODE_KP_8, 0, K_KP_UPARROW },
        { SDL_SCANCODE_HOME, 0, K_HOME },
        { SDL_SCANCODE_KP_7, 0, K_KP_HOME },
        { SDL_SCANCODE_DELETE, 0, K_DEL },
        { SDL_SCANCODE_KP_PERIOD, 0, K_KP_DEL },
        { SDL_SCANCODE_KP_0, 0, K_KP_INS },
        { SDL_SCANCODE_KP_5, 0, K_KP_5 },
        { SDL_SCANCODE_KP_MINUS, 0, K_KP_MINUS },
        { SDL_SCANCODE_RETURN, 0, K_ENTER },
        { SDL_SCANCODE_KP_ENTER, 0, K_KP_ENTER },
        { SDL_SCANCODE_SLASH, 0, '/' },
        { SDL_SCANCODE_KP_DIVIDE, 0, K_KP_SLASH },
        { SDL_SCANCODE_PAUSE, 0, K_PAUSE },
        { SDL_SCANCODE_NUMLOCKCLEAR, 0, K_KP_NUMLOCK },
        { SDL_SCANCODE_NONUSBACKSLASH, 0, 0 },
        { SDL_SCANCODE_LGUI, 0, 0 },
        // the other layouts
        { SDL_SCANCODE_A, 1, 'q' },
        { SDL_SCANCODE_Q, 1, 'a' },
        { SDL_SCANCODE_MINUS, 1, ')' },
        { SDL_SCANCODE_SLASH, 1, '!' },
        { SDL_SCANCODE_NONUSBACKSLASH, 1, '<' },
        { SDL_SCANCODE_Y, 2, 'z' },
        { SDL_SCANCODE_Z, 2, 'y' },
        { SDL_SCANCODE_EQUALS, 2, '\'' },
        { SDL_SCANCODE_SEMICOLON, 3, '@' },
        { SDL_SCANCODE_BACKSLASH, 3, '=' },
        { SDL_SCANCODE_APOSTROPHE, 4, '{' },
        { SDL_SCANCODE_BACKSLASH, 4, '}' },
        { SDL_SCANCODE_EQUALS, 4, '!' },
        { SDL_SCANCODE_A, 7, 'a' },
    };
    for (const auto &c : cases) {
        // Set before every press, so the layout has to follow the setting without an input
        // restart.
        Cvar_Assign("cl_language", va("%d", c.language));
        EXPECT_EQ(KeyOf(c.sc), c.key) << SDL_GetScancodeName(c.sc) << " language " << c.language;
    }
    // A scan code beyond the tables has no key.
    EXPECT_EQ(Sys_ScanToKey(200 << 16), 0);
    // A key up is a release; keys without a code are queued too.
    Key(SDL_SCANCODE_W, false);
    // This key has no engine code, yet its release must still arrive, as key 0.
    Key(SDL_SCANCODE_LGUI, false);
    EXPECT_EQ(Keys(Pump()), (KeyList{ { 'w', 0 }, { 0, 0 } }));
}

TEST_F(SysInput, CharactersFromTextAndControlKeys)
{
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    // One, two, three and one bytes of UTF-8. The e acute arrives as the single code 0xE9, while
    // the euro sign, U+20AC, lies beyond one byte and yields no event.
    strcpy(e.text.text, "a\xc3\xa9\xe2\x82\xac!"); // a, e acute, euro sign, !
    Push(e);
    Key(SDL_SCANCODE_BACKSPACE, true);
    // With Ctrl held, the letter gives its key and then its control character: c is the third
    // letter, so 3.
    Key(SDL_SCANCODE_C, true, KMOD_LCTRL);
    std::vector<Ev> got = Pump();
    std::vector<std::pair<int, int>> seen;
    for (const Ev &ev : got)
        seen.push_back({ ev.kind, ev.value });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{ { SYSEV_CHAR, 'a' },
                                                       { SYSEV_CHAR, 0xE9 },
                                                       { SYSEV_CHAR, '!' },
                                                       { SYSEV_KEY, K_BACKSPACE },
                                                       { SYSEV_CHAR, 8 },
                                                       { SYSEV_KEY, 'c' },
                                                       { SYSEV_CHAR, 3 } }));
}

TEST_F(SysInput, AltEnterTogglesFullScreenWithoutAKey)
{
    // Starting from "0", the first press switches to "1" and the second back to "0".
    for (const char *expected : { "1", "0" }) {
        Key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
        // Neither a key nor a character may reach the engine.
        EXPECT_TRUE(Pump().empty());
        EXPECT_STREQ(Cvar_StringValue("r_fullscreen"), expected);
    }
    // The restarts wait in the command buffer until it is run, one for each press.
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(g_restarts, 2);
}

TEST_F(SysInput, WindowInputCarriesTheFrameClocksTime)
{
    // Keys, characters, buttons and the wheel are stamped on the clock
    // that empty events give the frame, so that the client can set a
    // key's press time against a frame's start.
    Key(SDL_SCANCODE_W, true);
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    strcpy(text.text.text, "w");
    Push(text);
    Button(SDL_BUTTON_LEFT, true);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    Push(wheel);
    // The two readings enclose the pump, not the pushes, so the times must be taken on or
    // converted to the engine's clock while pumping.
    int before = Sys_RawMsec();
    std::vector<Ev> got = Pump();
    int after = Sys_RawMsec();
    // One key, one character, one button, and a press and release from the wheel.
    ASSERT_EQ(got.size(), 5u);
    for (const Ev &e : got) {
        // Comparing the difference with 0 keeps the order right even if the clock wraps between
        // the readings.
        EXPECT_GE(e.time - before, 0) << e.kind << " " << e.value;
        EXPECT_LE(e.time - after, 0) << e.kind << " " << e.value;
    }
    // The queue is empty now, so this is the empty event that gives the frame its time.
    systemEvent_t none = Sys_FetchEvent();
    EXPECT_EQ(none.kind, SYSEV_NONE);
    EXPECT_GE(none.time - after, 0);
}

TEST_F(SysInput, MouseButtonsWheelAndMotion)
{
    Button(SDL_BUTTON_LEFT, true);
    Button(SDL_BUTTON_MIDDLE, true);
    Button(SDL_BUTTON_LEFT, false);
    // This button has no key in the expected list.
    Button(SDL_BUTTON_X1, true);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    Push(wheel);
    // Two notches in one event still give a single press and release.
    wheel.wheel.y = -2;
    Push(wheel);
    // Sideways scrolling alone gives nothing.
    wheel.wheel.y = 0;
    wheel.wheel.x = 3;
    Push(wheel);
    std::vector<Ev> got = Pump();
    EXPECT_EQ(Keys(got), (KeyList{ { K_MOUSE1, 1 },
                                   { K_MOUSE3, 1 },
                                   { K_MOUSE1, 0 },
                                   { K_MWHEELUP, 1 },
                                   { K_MWHEELUP, 0 },
                                   { K_MWHEELDOWN, 1 },
                                   { K_MWHEELDOWN, 0 } }));
    // Keys() drops other kinds, so the total shows that nothing else was queued.
    ASSERT_EQ(got.size(), 7u);
    // The wheel has no real release; both halves come from one event and carry one time.
    EXPECT_EQ(got[3].time, got[4].time);

    // Motion reaches the engine only while the window is active and the
    // console does not hold the keys in a window.
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 5;
    motion.motion.yrel = -3;
    Push(motion);
    Push(motion);
    Pump();
    // Motion is gathered while pumping and handed on as one event per frame, so it needs this call
    // and is read with Drain.
    IN_PollFrame();
    EXPECT_TRUE(Drain().empty()) << "the window is not active yet";

    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    Push(motion);
    Push(motion);
    Pump();
    IN_PollFrame();
    got = Drain();
    // Two motions of (5, -3) add up to one event of (10, -6). The pair pushed before the window
    // became active must not be included, or the sum would be (20, -12).
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SYSEV_MOUSE);
    EXPECT_EQ(got[0].value, 10);
    EXPECT_EQ(got[0].value2, -6);
    EXPECT_TRUE(IN_MouseTaken());

    // In a window the console frees the mouse at the next frame, and the motion pushed before it
    // is dropped.
    g_focus = INPUTFOCUS_CONSOLE;
    Push(motion);
    Pump();
    IN_PollFrame();
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(IN_MouseTaken());
    // Full screen, the console does not free the mouse.
    Cvar_Assign("r_fullscreen", "1");
    Push(motion);
    Pump();
    IN_PollFrame();
    EXPECT_EQ(Drain().size(), 1u);
    EXPECT_TRUE(IN_MouseTaken());
}

TEST_F(SysInput, ActivationMinimiseMoveAndClose)
{
    Cvar_Get("vid_xpos", "3", 0);
    Cvar_Get("vid_ypos", "22", 0);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    IN_PollFrame();
    EXPECT_TRUE(Sys_AppActive());
    EXPECT_TRUE(IN_MouseTaken());
    // Gaining the focus also releases the keys once, so the count after losing it is 2.
    EXPECT_EQ(g_releaseAllCalls, 1);

    // Deactivation releases the keys before the mouse is given back.
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    EXPECT_EQ(g_releaseAllCalls, 2);
    // The value sampled inside the callback, as opposed to the state after the pump in the next
    // check.
    EXPECT_TRUE(g_mouseTakenAtRelease);
    EXPECT_FALSE(IN_MouseTaken());
    EXPECT_FALSE(Sys_AppActive());

    // Both events go through one pump, and the later one decides: the window ends up minimised and
    // inactive.
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Window(SDL_WINDOWEVENT_MINIMIZED);
    Pump();
    EXPECT_TRUE(Sys_WindowMinimized());
    EXPECT_FALSE(Sys_AppActive());
    Window(SDL_WINDOWEVENT_RESTORED);
    Pump();
    EXPECT_FALSE(Sys_WindowMinimized());
    // Restoring is enough to make it active again, with no further focus event.
    EXPECT_TRUE(Sys_AppActive());

    // Moving a window records its place; full screen it does not.
    Window(SDL_WINDOWEVENT_MOVED, 120, -40);
    Pump();
    EXPECT_EQ(Cvar_IntValue("vid_xpos"), 120);
    EXPECT_EQ(Cvar_IntValue("vid_ypos"), -40);
    // Storing the position must not leave the variable marked as changed.
    EXPECT_FALSE(Cvar_Find("vid_xpos")->changed);
    Cvar_Assign("r_fullscreen", "1");
    Window(SDL_WINDOWEVENT_MOVED, 5, 6);
    Pump();
    EXPECT_EQ(Cvar_IntValue("vid_xpos"), 120);

    // Closing the window quits once, though SDL also reports a quit.
    Window(SDL_WINDOWEVENT_CLOSE);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    Push(quit);
    Pump();
    // The quit is a queued command, so it is counted when the buffer runs.
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(g_quits, 1);
}

TEST_F(SysInput, VirtualJoystickAxesButtonsHatAndTrackball)
{
    // Six axes, four buttons and one hat, the same counts the printed text below must show.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    Cvar_Get("in_joystick", "0", 0);
    Cvar_Assign("in_joystick", "1");
    // SetUp initialised the input before this device existed and with in_joystick at 0, so it has
    // to be started again.
    IN_ShutdownDevices();
    PrintCapture::Start();
    IN_Initialize();
    std::string printed = PrintCapture::Stop();
    EXPECT_NE(printed.find("Joystick found.\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Numbuttons: 4 / 32\nAxis: 6 / 6\nCaps: 0x1f\nHASPOV\n"), std::string::npos)
        << printed;

    // A handle of the test's own for setting the device's state, closed again at the end.
    SDL_Joystick *joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    // One change of state and the key events of the frame after it. -1 leaves the axes or the hat
    // as they were. State carries over between steps: axis 1 is never centred again, so K_UPARROW
    // stays down and no release is listed.
    struct Step {
        int axis;
        Sint16 value;
        int button, hat;
        KeyList keys;
    } steps[] = {
        { 0, (Sint16)(0.10 * 32768), -1, -1, {} },
        { 0, (Sint16)(0.20 * 32768), -1, -1, { { K_RIGHTARROW, 1 } } },
        { 0, 0, -1, -1, { { K_RIGHTARROW, 0 } } },
        { 1, -20000, -1, -1, { { K_UPARROW, 1 } } },
        { 3, 30000, -1, -1, { { K_JOY19, 1 } } },
        { -1, 0, 2, -1, { { K_JOY3, 1 } } },
        { -1, 0, -1, SDL_HAT_UP, { { K_JOY3, 0 }, { K_JOY24, 1 } } },
        { -1, 0, -1, SDL_HAT_LEFT, { { K_JOY24, 0 }, { K_JOY27, 1 } } },
        { -1, 0, -1, SDL_HAT_RIGHTUP, { { K_JOY27, 0 } } },
    };
    for (const Step &s : steps) {
        if (s.axis >= 0)
            SDL_JoystickSetVirtualAxis(joy, s.axis, s.value);
        // Set in every step, so button 2 goes up again in the step after its press, which is why
        // K_JOY3 is released together with the hat's first press.
        SDL_JoystickSetVirtualButton(joy, 2, s.button == 2);
        if (s.hat >= 0)
            SDL_JoystickSetVirtualHat(joy, 0, (Uint8)s.hat);
        // A diagonal hat position matches none of the hat's keys, so the last step sees just the
        // release of the previous one.
        IN_PollFrame();
        EXPECT_EQ(Keys(Drain()), s.keys) << "axis " << s.axis << " value " << s.value << " hat " << s.hat;
    }
    // The trackball (axes U and V) moves the mouse by its scale.
    SDL_JoystickSetVirtualAxis(joy, 4, 100);
    IN_PollFrame();
    std::vector<Ev> got = Drain();
    // The axes still held from the steps above must not repeat their keys.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SYSEV_MOUSE);
    EXPECT_EQ(got[0].value, 2);
    EXPECT_EQ(got[0].value2, 0);
    SDL_JoystickSetVirtualAxis(joy, 4, 0);
    SDL_JoystickClose(joy);
    IN_ShutdownDevices();
    // Detached after both the test's handle and the input code's have been closed.
    SDL_JoystickDetachVirtual(index);
    Cvar_Assign("in_joystick", "0");
}

TEST_F(SysInput, MidiNotesOnTheChosenChannel)
{
    // Packs a message as status in the low byte, then note, then velocity: (0x90, 60, 100) becomes
    // 0x643C90.
    auto note = [](int status, int note, int velocity) {
        IN_MidiMessage((unsigned)status | (unsigned)note << 8 | (unsigned)velocity << 16);
    };
    note(0x90, 60, 100); // AUX1
    note(0x90, 60, 0);   // a note-on of velocity 0 releases
    note(0x80, 98, 64);  // the last note with a key
    note(0x90, 99, 100); // beyond the keys
    note(0x90, 59, 100); // below them
    note(0x91, 61, 100); // another channel
    note(0xB0, 61, 100); // a controller
    // Note 60 is K_AUX1, 217, and the keys count up with the notes, so note 98 is 217 + 38 = 255.
    // That is the last one, past the named AUX keys.
    EXPECT_EQ(Keys(Drain()), (KeyList{ { K_AUX1, 1 }, { K_AUX1, 0 }, { 255, 0 } }));
    // The setting counts channels from 1 while the status byte counts from 0, so "2" accepts 0x91.
    Cvar_Assign("in_midichannel", "2");
    note(0x91, 61, 100);
    EXPECT_EQ(Keys(Drain()), (KeyList{ { K_AUX2, 1 } }));
    Cvar_Assign("in_midichannel", "1");
}

TEST_F(SysInput, MidiWithoutASequencerDeviceGoesOnWithout)
{
    Cvar_Assign("in_midi", "1");
    Cvar_Assign("in_mididevice", "7");
    IN_ShutdownDevices();
    PrintCapture::Start();
    IN_Initialize();
    std::string printed = PrintCapture::Stop();
    EXPECT_NE(printed.find("WARNING: could not open MIDI device 7: ''\n"), std::string::npos) << printed;
    // A frame must run without a device.
    IN_PollFrame();
    PrintCapture::Start();
    Cmd_ExecuteLine("midiinfo");
    printed = PrintCapture::Stop();
    // Position 0 means the output begins with this text. It stops before the number of devices,
    // which depends on the machine.
    EXPECT_EQ(printed.find("\nMIDI control:       enabled\nport:               1\n"
                           "channel:            1\ncurrent device:     7\nnumber of devices:  "),
              0u)
        << printed;
    Cvar_Assign("in_midi", "0");
    Cvar_Assign("in_mididevice", "0");
}

TEST_F(SysInput, WindowCreationMakesItsSettings)
{
    // Only the pointer is looked at here: no video runs.
    static char standIn;
    // The pointer leads to a single byte, so nothing reached by this test may hand it to SDL as a
    // window.
    SDL_Window *window = (SDL_Window *)&standIn;
    Sys_SetGameWindow(window);
    Pump();
    // The test never registers these variables itself, so the defaults come from handling the new
    // window.
    EXPECT_STREQ(Cvar_StringValue("vid_xpos"), "3");
    EXPECT_STREQ(Cvar_StringValue("vid_ypos"), "22");
    EXPECT_FALSE(Sys_SystemKeysBlocked()) << "a window keeps the system keys";
    // Pumping without a window lets the next one count as newly created, even at the same address.
    Sys_SetGameWindow(nullptr);
    Pump();
    Cvar_Assign("r_fullscreen", "1");
    Sys_SetGameWindow(window);
    Pump();
    EXPECT_TRUE(Sys_SystemKeysBlocked());
    Sys_SetGameWindow(nullptr);
    Pump();
    // The block must end with the full-screen window.
    EXPECT_FALSE(Sys_SystemKeysBlocked());
}
