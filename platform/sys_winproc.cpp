// The game window's event handler: SDL's window, keyboard, text and mouse
// events become key, character and mouse-button events of the event ring.
// Keys go through the PC scan code each SDL scancode stands for and the
// keyboard-language tables, so bindings do not depend on the layout SDL
// reports.
#include <SDL2/SDL.h>

#include "core/common.h"
#include "include/keycodes.h"
#include "include/platform_api.h"
#include "platform/sys_input.h"

// Turns SDL events into key, character and mouse input, and records whether the window is active,
// minimized and focused. Sys_HandleSdlEvent stamps the time and passes the event to its handler; a
// key goes from SDL scancode to a packed PC scan code, then through the chosen language's table to
// a key number. Focus and minimize events go through VID_AppActivate, which releases held keys and
// informs the input code. Sys_NoteGameWindow works apart from the events, comparing the registered
// window with the last one seen to set the system-key state. All of this state is plain statics
// without a lock.
int sys_msgTime;

// Set by VID_AppActivate to active and not minimized together, and 0 until its first call.
static int sys_appActive;
static int sys_appMinimized;
// Kept apart from sys_appActive because a restore needs the focus state after minimizing has
// cleared that one. It starts at 1, so a restore before the first focus event counts the window as
// focused.
static int sys_hasFocus = 1;
static int sys_systemKeysBlocked;
static int sys_mouseButtonBits;
static SDL_Window *sys_knownWindow;
static int sys_windowSeen; // the pump has met a registered window

// ---------------------------------------------------------------- scan codes

#define SCAN_EXTENDED (1 << 24)

// Indexed by PC scan code. Entry 0 and the codes after 88 give 0, meaning no key. Places 71 to 83
// hold the plain cursor names, which Sys_ScanToKey changes to keypad names when the extended flag
// is absent.
static const unsigned char sys_englishKeys[128] = {
    0,         K_ESCAPE, '1',         '2',         '3',        '4',
    '5',       '6',      '7',         '8',         '9',        '0',
    '-',       '=',      K_BACKSPACE, K_TAB,       'q',        'w',
    'e',       'r',      't',         'y',         'u',        'i',
    'o',       'p',      '[',         ']',         K_ENTER,    K_CTRL,
    'a',       's',      'd',         'f',         'g',        'h',
    'j',       'k',      'l',         ';',         '\'',       '`',
    K_SHIFT,   '\\',     'z',         'x',         'c',        'v',
    'b',       'n',      'm',         ',',         '.',        '/',
    K_SHIFT,   '*',      K_ALT,       K_SPACE,     K_CAPSLOCK, K_F1,
    K_F2,      K_F3,     K_F4,        K_F5,        K_F6,       K_F7,
    K_F8,      K_F9,     K_F10,       K_PAUSE,     0,          K_HOME,
    K_UPARROW, K_PGUP,   K_KP_MINUS,  K_LEFTARROW, K_KP_5,     K_RIGHTARROW,
    K_KP_PLUS, K_END,    K_DOWNARROW, K_PGDN,      K_INS,      K_DEL,
    0,         0,        0,           K_F11,       K_F12,
};

// Where the other layouts differ from the English table.
static const unsigned char sys_layoutScans[17] = { 12, 13, 16, 17, 21, 26, 27, 30, 39,
                                                   40, 43, 44, 50, 51, 52, 53, 86 };
// Each row matches sys_layoutScans by position: the third French character, 'a', belongs to scan
// 16, where the English table has 'q'. The row length of 18 holds 17 keys and the closing zero, so
// a change to either array must keep them in step.
static const char sys_layoutKeys[4][18] = {
    ")=azy^$qm%*w,;:!<", // French
    "?'qwz=+a[]#ym,.-<", // German
    "'^qwy[]a@#=zm,.-<", // Italian
    "'!qwy[]a={}zm,.-<", // Spanish
};

// Table 0 is English; tables 1 to 4 follow the rows of sys_layoutKeys.
static unsigned char sys_keyTables[5][128];

static const unsigned char *Sys_KeyTable(void)
{
    // Entry 1 is K_ESCAPE in a filled table and no layout replaces it, so a zero there means the
    // tables are not built yet. Each table starts as a whole copy of the English one, then takes
    // its 17 differences.
    if (!sys_keyTables[0][1]) {
        for (int t = 0; t < 5; t++) {
            memcpy(sys_keyTables[t], sys_englishKeys, sizeof(sys_englishKeys));
            for (int i = 0; t > 0 && i < 17; i++)
                sys_keyTables[t][sys_layoutScans[i]] = (unsigned char)sys_layoutKeys[t - 1][i];
        }
    }
    // The language is looked up on each call, so a change counts from the next key. A missing
    // variable or a value outside 1 to 4 gives English.
    consoleVar_t *language = Cvar_Find("cl_language");
    int n = language ? language->intValue : 0;
    return sys_keyTables[n >= 1 && n <= 4 ? n : 0];
}

// Reads the scan code from bits 16 to 23 and the extended flag from bit 24. Keypad 7 and Home
// share scan 71, which the table gives as K_HOME: without the flag it becomes K_KP_HOME, with the
// flag it stays K_HOME.
int Sys_ScanToKey(int lParam)
{
    int s = (lParam >> 16) & 255;
    // The tables have 128 entries, so a higher code would read past the end.
    if (s > 127)
        return 0;
    int k = Sys_KeyTable()[s];
    if (lParam & SCAN_EXTENDED) {
        switch (k) {
        case K_ENTER:
            return K_KP_ENTER;
        case '/':
            return K_KP_SLASH;
        // Pause and Num Lock share scan 69, and the flag marks Num Lock.
        case K_PAUSE:
            return K_KP_NUMLOCK;
        case K_KP_NUMLOCK:
            return K_KP_PLUS;
        default:
            return k;
        }
    }
    switch (k) {
    case K_UPARROW:
        return K_KP_UPARROW;
    case K_DOWNARROW:
        return K_KP_DOWNARROW;
    case K_LEFTARROW:
        return K_KP_LEFTARROW;
    case K_RIGHTARROW:
        return K_KP_RIGHTARROW;
    case K_INS:
        return K_KP_INS;
    case K_DEL:
        return K_KP_DEL;
    case K_PGDN:
        return K_KP_PGDN;
    case K_PGUP:
        return K_KP_PGUP;
    case K_HOME:
        return K_KP_HOME;
    case K_END:
        return K_KP_END;
    default:
        return k;
    }
}

// The PC keyboard's scan code (and extended flag) of each key SDL names.
static const struct {
    unsigned short sdl;
    unsigned char scan;
    // Tells apart keys that share a scan code, such as Return and keypad Enter, both 28.
    unsigned char extended;
} sys_pcScanCodes[] = {
    { SDL_SCANCODE_ESCAPE, 1, 0 },
    { SDL_SCANCODE_1, 2, 0 },
    { SDL_SCANCODE_2, 3, 0 },
    { SDL_SCANCODE_3, 4, 0 },
    { SDL_SCANCODE_4, 5, 0 },
    { SDL_SCANCODE_5, 6, 0 },
    { SDL_SCANCODE_6, 7, 0 },
    { SDL_SCANCODE_7, 8, 0 },
    { SDL_SCANCODE_8, 9, 0 },
    { SDL_SCANCODE_9, 10, 0 },
    { SDL_SCANCODE_0, 11, 0 },
    { SDL_SCANCODE_MINUS, 12, 0 },
    { SDL_SCANCODE_EQUALS, 13, 0 },
    { SDL_SCANCODE_BACKSPACE, 14, 0 },
    { SDL_SCANCODE_TAB, 15, 0 },
    { SDL_SCANCODE_Q, 16, 0 },
    { SDL_SCANCODE_W, 17, 0 },
    { SDL_SCANCODE_E, 18, 0 },
    { SDL_SCANCODE_R, 19, 0 },
    { SDL_SCANCODE_T, 20, 0 },
    { SDL_SCANCODE_Y, 21, 0 },
    { SDL_SCANCODE_U, 22, 0 },
    { SDL_SCANCODE_I, 23, 0 },
    { SDL_SCANCODE_O, 24, 0 },
    { SDL_SCANCODE_P, 25, 0 },
    { SDL_SCANCODE_LEFTBRACKET, 26, 0 },
    { SDL_SCANCODE_RIGHTBRACKET, 27, 0 },
    { SDL_SCANCODE_RETURN, 28, 0 },
    { SDL_SCANCODE_LCTRL, 29, 0 },
    { SDL_SCANCODE_A, 30, 0 },
    { SDL_SCANCODE_S, 31, 0 },
    { SDL_SCANCODE_D, 32, 0 },
    { SDL_SCANCODE_F, 33, 0 },
    { SDL_SCANCODE_G, 34, 0 },
    { SDL_SCANCODE_H, 35, 0 },
    { SDL_SCANCODE_J, 36, 0 },
    { SDL_SCANCODE_K, 37, 0 },
    { SDL_SCANCODE_L, 38, 0 },
    { SDL_SCANCODE_SEMICOLON, 39, 0 },
    { SDL_SCANCODE_APOSTROPHE, 40, 0 },
    { SDL_SCANCODE_GRAVE, 41, 0 },
    { SDL_SCANCODE_LSHIFT, 42, 0 },
    { SDL_SCANCODE_BACKSLASH, 43, 0 },
    { SDL_SCANCODE_NONUSHASH, 43, 0 },
    { SDL_SCANCODE_Z, 44, 0 },
    { SDL_SCANCODE_X, 45, 0 },
    { SDL_SCANCODE_C, 46, 0 },
    { SDL_SCANCODE_V, 47, 0 },
    { SDL_SCANCODE_B, 48, 0 },
    { SDL_SCANCODE_N, 49, 0 },
    { SDL_SCANCODE_M, 50, 0 },
    { SDL_SCANCODE_COMMA, 51, 0 },
    { SDL_SCANCODE_PERIOD, 52, 0 },
    { SDL_SCANCODE_SLASH, 53, 0 },
    { SDL_SCANCODE_RSHIFT, 54, 0 },
    { SDL_SCANCODE_KP_MULTIPLY, 55, 0 },
    { SDL_SCANCODE_LALT, 56, 0 },
    { SDL_SCANCODE_SPACE, 57, 0 },
    { SDL_SCANCODE_CAPSLOCK, 58, 0 },
    { SDL_SCANCODE_F1, 59, 0 },
    { SDL_SCANCODE_F2, 60, 0 },
    { SDL_SCANCODE_F3, 61, 0 },
    { SDL_SCANCODE_F4, 62, 0 },
    { SDL_SCANCODE_F5, 63, 0 },
    { SDL_SCANCODE_F6, 64, 0 },
    { SDL_SCANCODE_F7, 65, 0 },
    { SDL_SCANCODE_F8, 66, 0 },
    { SDL_SCANCODE_F9, 67, 0 },
    { SDL_SCANCODE_F10, 68, 0 },
    { SDL_SCANCODE_PAUSE, 69, 0 },
    { SDL_SCANCODE_NUMLOCKCLEAR, 69, 1 },
    { SDL_SCANCODE_SCROLLLOCK, 70, 0 },
    { SDL_SCANCODE_KP_7, 71, 0 },
    { SDL_SCANCODE_KP_8, 72, 0 },
    { SDL_SCANCODE_KP_9, 73, 0 },
    { SDL_SCANCODE_KP_MINUS, 74, 0 },
    { SDL_SCANCODE_KP_4, 75, 0 },
    { SDL_SCANCODE_KP_5, 76, 0 },
    { SDL_SCANCODE_KP_6, 77, 0 },
    { SDL_SCANCODE_KP_PLUS, 78, 0 },
    { SDL_SCANCODE_KP_1, 79, 0 },
    { SDL_SCANCODE_KP_2, 80, 0 },
    { SDL_SCANCODE_KP_3, 81, 0 },
    { SDL_SCANCODE_KP_0, 82, 0 },
    { SDL_SCANCODE_KP_PERIOD, 83, 0 },
    { SDL_SCANCODE_NONUSBACKSLASH, 86, 0 },
    { SDL_SCANCODE_F11, 87, 0 },
    { SDL_SCANCODE_F12, 88, 0 },
    { SDL_SCANCODE_KP_ENTER, 28, 1 },
    { SDL_SCANCODE_RCTRL, 29, 1 },
    { SDL_SCANCODE_KP_DIVIDE, 53, 1 },
    { SDL_SCANCODE_PRINTSCREEN, 55, 1 },
    { SDL_SCANCODE_RALT, 56, 1 },
    { SDL_SCANCODE_HOME, 71, 1 },
    { SDL_SCANCODE_UP, 72, 1 },
    { SDL_SCANCODE_PAGEUP, 73, 1 },
    { SDL_SCANCODE_LEFT, 75, 1 },
    { SDL_SCANCODE_RIGHT, 77, 1 },
    { SDL_SCANCODE_END, 79, 1 },
    { SDL_SCANCODE_DOWN, 80, 1 },
    { SDL_SCANCODE_PAGEDOWN, 81, 1 },
    { SDL_SCANCODE_INSERT, 82, 1 },
    { SDL_SCANCODE_DELETE, 83, 1 },
    { SDL_SCANCODE_LGUI, 91, 1 },
    { SDL_SCANCODE_RGUI, 92, 1 },
    { SDL_SCANCODE_APPLICATION, 93, 1 },
};

// Packs a key the way Sys_ScanToKey unpacks it: Home, scan 71 with the flag, becomes 0x01470000. A
// scancode not in the table gives 0, which Sys_ScanToKey turns into key 0.
int Sys_ScancodeToLParam(int scancode)
{
    for (const auto &c : sys_pcScanCodes) {
        if (c.sdl == scancode)
            return (c.scan << 16) | (c.extended ? SCAN_EXTENDED : 0);
    }
    return 0;
}

// ---------------------------------------------------------------- activation

int Sys_WindowMinimized(void)
{
    return sys_appMinimized;
}

int Sys_AppActive(void)
{
    return sys_appActive;
}

// Held keys are released on every call, because the release of a key let go while another window
// has the focus does not arrive here. A minimized window is never active: gaining focus while
// minimized still leaves sys_appActive at 0.
void VID_AppActivate(int active, int minimized)
{
    sys_appMinimized = minimized;
    Com_DeveloperPrint("VID_AppActivate: %i\n", active);
    IN_ReleaseAllKeys();
    sys_appActive = active && !minimized;
    IN_SetAppActive(sys_appActive);
}

// Full screen, the window keeps the desktop's switching keys and the screen
// saver away. SDL holds the screen saver off while its video runs (as the
// window did for every window), and has no hold on the window manager's
// switching keys, so blocking is the record of the state.
void Sys_BlockSystemKeys(void)
{
    // A repeated call does nothing until Sys_UnblockSystemKeys clears the record.
    if (sys_systemKeysBlocked)
        return;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_DisableScreenSaver();
    sys_systemKeysBlocked = 1;
}

void Sys_UnblockSystemKeys(void)
{
    // Only the record is cleared; the screen saver is not allowed again here.
    sys_systemKeysBlocked = 0;
}

int Sys_SystemKeysBlocked(void)
{
    return sys_systemKeysBlocked;
}

static int Sys_FullScreen(void)
{
    // A variable that is not registered yet counts as windowed.
    consoleVar_t *fullscreen = Cvar_Find("r_fullscreen");
    return fullscreen && fullscreen->intValue;
}

// The window's creation and destruction, seen when the registered window
// changes.
void Sys_NoteGameWindow(void)
{
    SDL_Window *window = Sys_GameWindow();
    // The first call passes even with no window registered; after that only a changed pointer
    // does, so calling this repeatedly costs little.
    if (sys_windowSeen && window == sys_knownWindow)
        return;
    // The old window is gone or replaced. Its block is lifted here because the function returns
    // early when there is no new window to decide the state again.
    if (sys_windowSeen && sys_knownWindow && Sys_FullScreen())
        Sys_UnblockSystemKeys();
    sys_knownWindow = window;
    sys_windowSeen = 1;
    if (!window)
        return;
    // The settings are registered before Sys_FullScreen looks, since it would take a missing
    // r_fullscreen for windowed, while the default is 1.
    Cvar_Get("vid_xpos", "3", CVF_ARCHIVE);
    Cvar_Get("vid_ypos", "22", CVF_ARCHIVE);
    Cvar_Get("r_fullscreen", "1", CVF_ARCHIVE | CVF_LATCH);
    if (Sys_FullScreen())
        Sys_BlockSystemKeys();
    else
        Sys_UnblockSystemKeys();
}

// ---------------------------------------------------------------- events

static void Sys_QueueKey(int key, int down)
{
    Sys_QueEvent(sys_msgTime, SYSEV_KEY, key, down, 0, nullptr);
}

static void Sys_QueueChar(int c)
{
    Sys_QueEvent(sys_msgTime, SYSEV_CHAR, c, 0, 0, nullptr);
}

// The control characters a key makes as a character of its own.
static int Sys_KeyCharacter(const SDL_KeyboardEvent *key)
{
    // These keys are matched by SDL's key symbol, which follows the user's layout, and not by scan
    // code. Sys_QueueText drops codes below 32, so a control character is queued from here alone.
    switch (key->keysym.sym) {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    default:
        break;
    }
    // Ctrl with a letter gives 1 to 26: Ctrl+C is 'c' - 'a' + 1 = 3.
    if ((key->keysym.mod & KMOD_CTRL) && key->keysym.sym >= SDLK_a && key->keysym.sym <= SDLK_z)
        return key->keysym.sym - SDLK_a + 1;
    return 0;
}

// Typed text as characters: each UTF-8 sequence whose code point fits a
// byte; others have no character code here.
static void Sys_QueueText(const char *text)
{
    const unsigned char *s = (const unsigned char *)text;
    while (*s) {
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits. For the bytes C3 A9, C3 leaves 3 with one byte to come, and (3 << 6) | 0x29 makes
        // 233.
        int c = *s++, extra = 0;
        if (c >= 0xF0) {
            c &= 7;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 15;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 31;
            extra = 1;
        } else if (c >= 0x80) {
            continue; // a stray continuation byte
        }
        // Stops at the first byte that is not a continuation, the closing zero included, so a
        // sequence cut short cannot run past the end of the text.
        for (; extra > 0 && (*s & 0xC0) == 0x80; extra--)
            c = (c << 6) | (*s++ & 0x3F);
        // A nonzero extra means the sequence was incomplete, and it is dropped. Control codes and
        // 127 are dropped too.
        if (!extra && c >= 32 && c < 256 && c != 127)
            Sys_QueueChar(c);
    }
}

static void Sys_HandleWindowEvent(const SDL_WindowEvent *w)
{
    switch (w->event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The focus is remembered even while minimized, for the restore to use.
        sys_hasFocus = w->event == SDL_WINDOWEVENT_FOCUS_GAINED;
        VID_AppActivate(sys_hasFocus, sys_appMinimized);
        SNDDMA_WindowActivated();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        VID_AppActivate(0, 1);
        SNDDMA_WindowActivated();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // SDL also reports a restore when a maximized window returns to its normal size; without
        // this test that would release the held keys for nothing.
        if (sys_appMinimized) {
            VID_AppActivate(sys_hasFocus, 0);
            SNDDMA_WindowActivated();
        }
        break;
    case SDL_WINDOWEVENT_MOVED: {
        // Full screen moves are not stored, so the windowed position survives a spell in full
        // screen.
        consoleVar_t *fullscreen = Cvar_Find("r_fullscreen");
        if (!fullscreen || fullscreen->intValue)
            break;
        // SDL reports the position of the drawing area, as the settings hold it.
        Cvar_Assign("vid_xpos", va("%i", w->data1));
        Cvar_Assign("vid_ypos", va("%i", w->data2));
        // The window is already at this position, so the flags are cleared to keep the two
        // assignments from standing as pending changes.
        static const char *const names[2] = { "vid_xpos", "vid_ypos" };
        for (const char *name : names) {
            consoleVar_t *v = Cvar_Find(name);
            if (v)
                v->changed = 0;
        }
        if (sys_appActive)
            IN_SetAppActive(1);
        break;
    }
    case SDL_WINDOWEVENT_CLOSE:
        // Quitting is queued as a console command instead of being carried out inside the event
        // handler.
        Cbuf_ExecuteText(EXECWHEN_APPEND, "quit\n");
        break;
    default:
        break;
    }
}

static void Sys_HandleKeyDown(const SDL_KeyboardEvent *key)
{
    // Alt+Enter, on either Enter key, switches between full screen and window. The press is used
    // up here, so neither a key nor a character is queued for it.
    if ((key->keysym.mod & KMOD_ALT) &&
        (key->keysym.scancode == SDL_SCANCODE_RETURN || key->keysym.scancode == SDL_SCANCODE_KP_ENTER)) {
        consoleVar_t *fullscreen = Cvar_Find("r_fullscreen");
        if (fullscreen) {
            Cvar_Assign("r_fullscreen", fullscreen->intValue ? "0" : "1");
            Cbuf_ExecuteText(EXECWHEN_APPEND, "vid_restart\n");
        }
        return;
    }
    // The key event goes first and its control character after it. Printable characters come
    // separately, through SDL_TEXTINPUT. Repeats of a held key are not filtered, so a held
    // Backspace keeps queueing both.
    Sys_QueueKey(Sys_ScanToKey(Sys_ScancodeToLParam(key->keysym.scancode)), 1);
    int c = Sys_KeyCharacter(key);
    if (c)
        Sys_QueueChar(c);
}

static void Sys_HandleMouseButton(const SDL_MouseButtonEvent *b)
{
    int bit;
    switch (b->button) {
    case SDL_BUTTON_LEFT:
        bit = 1;
        break;
    case SDL_BUTTON_RIGHT:
        bit = 2;
        break;
    case SDL_BUTTON_MIDDLE:
        bit = 4;
        break;
    default:
        return;
    }
    // The whole set of held buttons is passed on at each change, not just the button that changed.
    // Pressing left, then right, then releasing left gives 1, 3 and 2.
    if (b->state == SDL_PRESSED)
        sys_mouseButtonBits |= bit;
    else
        sys_mouseButtonBits &= ~bit;
    IN_MouseButtons(sys_mouseButtonBits);
}

// Takes one event at a time; whatever that event queues carries the same time stamp. Event types
// without a case are ignored.
void Sys_HandleSdlEvent(const SDL_Event *e)
{
    // The frame clock's base: the client measures how long a key was held
    // against the frame's start.
    sys_msgTime = Sys_RawMsec();
    switch (e->type) {
    case SDL_WINDOWEVENT:
        Sys_HandleWindowEvent(&e->window);
        break;
    case SDL_KEYDOWN:
        Sys_HandleKeyDown(&e->key);
        break;
    case SDL_KEYUP:
        Sys_QueueKey(Sys_ScanToKey(Sys_ScancodeToLParam(e->key.keysym.scancode)), 0);
        break;
    case SDL_TEXTINPUT:
        Sys_QueueText(e->text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        Sys_HandleMouseButton(&e->button);
        break;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its direction reversed, so the sign is turned back.
        int y = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
        if (!y)
            break; // a sideways wheel has no key
        // The wheel has no held state, so each event makes a press and a release at once. Only the
        // sign of y counts: 3 gives a single press, as 1 does.
        int key = y > 0 ? K_MWHEELUP : K_MWHEELDOWN;
        Sys_QueueKey(key, 1);
        Sys_QueueKey(key, 0);
        break;
    }
    case SDL_MOUSEMOTION:
        // Motion is passed on as relative movement and does not go through the event queue
        // functions above.
        IN_AddMouseMotion(e->motion.xrel, e->motion.yrel);
        break;
    default:
        break;
    }
}
