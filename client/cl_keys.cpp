// Who receives each key and character, the console and chat lines' keys,
// and the edit fields' keys; the key table is cl_bindings.cpp's.
#include "client/client.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"

// ---------------------------------------------------------------- edit fields

void Field_HandleKey(inputField_t *field, int key)
{
    // The length excludes the terminator, so a cursor equal to len sits just past the last
    // character. Keys that change or move through the text are handled here, while typed
    // characters come separately through Field_HandleChar.
    int len = (int)strlen(field->text);
    // Shift+Ins pastes, and it has to be tested before the plain K_INS at the end, which switches
    // overstrike instead.
    if ((key == K_INS || key == K_KP_INS) && keys[K_SHIFT].down) {
        Field_InsertClipboard(field);
        return;
    }
    if (key == K_DEL) {
        // The move takes len - cursor bytes so that the terminator comes along. With "abc" and the
        // cursor at 1, two bytes move ('c' and the zero) and "ac" is left. At the end of the text
        // there is nothing to delete.
        if (field->cursor < len)
            memmove(field->text + field->cursor, field->text + field->cursor + 1, len - field->cursor);
        return;
    }
    if (key == K_RIGHTARROW) {
        if (field->cursor < len)
            field->cursor++;
        // The view follows once the cursor leaves its right edge. In a field 10 wide with scroll
        // 0, moving from 9 to 10 makes scroll 1.
        if (field->cursor >= field->scroll + field->widthInChars && field->cursor <= len)
            field->scroll++;
        return;
    }
    if (key == K_LEFTARROW) {
        if (field->cursor > 0)
            field->cursor--;
        if (field->cursor < field->scroll)
            field->scroll--;
        return;
    }
    if (key == K_HOME || (key == 'a' && keys[K_CTRL].down)) {
        field->cursor = 0;
        return;
    }
    if (key == K_END || (key == 'e' && keys[K_CTRL].down)) {
        field->cursor = len;
        return;
    }
    if (key == K_INS)
        key_overstrike = !key_overstrike;
}

void Field_HandleChar(inputField_t *field, int character)
{
    // Cases 22, 3, 8, 1 and 5 are the control codes that Ctrl with a letter, or backspace,
    // produces. They edit the field and return before the printable path below.
    int len = (int)strlen(field->text);
    switch (character) {
    case 22: // CTRL+V
        Field_InsertClipboard(field);
        return;
    case 3: // CTRL+C
        Field_Reset(field);
        return;
    case 8: // backspace
        if (field->cursor > 0) {
            // Moving len + 1 - cursor bytes includes the terminator. With "abc" and the cursor at
            // 2, 'c' and the zero slide down over 'b', giving "ac".
            memmove(field->text + field->cursor - 1, field->text + field->cursor, len + 1 - field->cursor);
            field->cursor--;
            if (field->cursor < field->scroll)
                field->scroll--;
        }
        return;
    case 1: // CTRL+A
        field->cursor = 0;
        field->scroll = 0;
        return;
    case 5: // CTRL+E
        field->cursor = len;
        field->scroll = len - field->widthInChars;
        return;
    }
    // Other control codes are dropped, line feeds and tabs among them. So are negative values,
    // which is how Field_InsertClipboard passes bytes above 127.
    if (character < 32)
        return;

    // The last index is kept for the terminator, so a line holds at most MAX_EDIT_LINE - 1
    // characters.
    const int last = MAX_EDIT_LINE - 1;
    // The cursor is about to be used as an index, so one left outside the text is first brought to
    // its end.
    if (field->cursor < 0 || field->cursor > len)
        field->cursor = len;
    // Overstriking does not lengthen the line unless the cursor is at its end, so it is limited by
    // the cursor; inserting is limited by the length.
    if (key_overstrike) {
        if (field->cursor >= last)
            return;
        field->text[field->cursor] = (char)character;
    } else {
        if (len >= last)
            return;
        // The tail moves up one place with its terminator before the new character is written into
        // the gap.
        memmove(field->text + field->cursor + 1, field->text + field->cursor, len + 1 - field->cursor);
        field->text[field->cursor] = (char)character;
    }
    field->cursor++;
    if (field->cursor >= field->widthInChars)
        field->scroll++;
    // Overstriking at the end replaces the terminator, so a new one is needed. With "ab" and the
    // cursor at 2, 'c' lands on the zero, the cursor becomes 3, which exceeds the old length 2,
    // and text[3] is cleared.
    if (field->cursor > len)
        field->text[field->cursor] = 0;
}

void Field_InsertClipboard(inputField_t *field)
{
    // The text belongs to this function once returned, and must be released with Z_Free.
    char *clip = Sys_ReadClipboardText();
    if (!clip)
        return;
    // Each byte goes through the typing path, so the length limit and overstrike mode apply to
    // pasted text too. A line break in it is dropped and does not run the line.
    for (const char *p = clip; *p; p++)
        Field_HandleChar(field, (signed char)*p);
    Z_Free(clip);
}

// ---------------------------------------------------------------- console and chat keys

static void Con_RecallHistory(void)
{
    // History counters keep growing and are reduced to a slot only here and when a line is stored.
    // The whole field is copied, so the cursor and scroll come back with the text.
    con_editLine = consoleHistory[con_historyCurrent % CON_HISTORY_LINES];
}

static void Con_RunEditLine(void)
{
    char *text = con_editLine.text;
    if (cls.state != CONN_ACTIVE && text[0] != '\\' && text[0] != '/') {
        // outside a game every line is a command
        int len = (int)strlen(text);
        // The shift needs one free place. A full line loses its last character, so that the moved
        // text ends at MAX_EDIT_LINE - 2 and the terminator fits at MAX_EDIT_LINE - 1.
        if (len >= MAX_EDIT_LINE - 1)
            len = MAX_EDIT_LINE - 2;
        memmove(text + 1, text, len);
        text[0] = '\\';
        text[len + 1] = 0;
        // The cursor moves with the text, so it stays on the same character after "quit" has
        // become "\quit".
        con_editLine.cursor++;
    }
    Com_ConsolePrint("]%s\n", text);
    if (text[0] == '\\' || text[0] == '/') {
        // The leading slash is only the mark of a command and is skipped; the newline ends the
        // command in the buffer.
        Cbuf_AddText(text + 1);
        Cbuf_AddText("\n");
    } else if (!text[0]) {
        // Only a line entered in a game can be empty here, as outside one it has gained its
        // backslash above. It is not kept in the history.
        return;
    } else {
        // Plain text in a game is chat: "hello" is queued as "cmd say hello", and the cmd command
        // passes it on to the server.
        Cbuf_AddText("cmd say ");
        Cbuf_AddText(text);
        Cbuf_AddText("\n");
    }
    // The line is stored before the reset, with any backslash added above, so a recalled line runs
    // the same way again.
    consoleHistory[con_historyNext % CON_HISTORY_LINES] = con_editLine;
    con_historyNext++;
    // Browsing starts again from the newest line: with next at 5, the first up arrow recalls entry
    // 4.
    con_historyCurrent = con_historyNext;
    Field_Reset(&con_editLine);
    con_editLine.widthInChars = con_fieldWidth;
    if (cls.state == CONN_DISCONNECTED)
        CL_RefreshScreen();
}

void Con_ConsoleKey(int key)
{
    int ctrl = keys[K_CTRL].down, shift = keys[K_SHIFT].down;
    if (key == 'l' && ctrl) {
        Cbuf_AddText("clear\n");
        return;
    }
    if (key == K_ENTER || key == K_KP_ENTER) {
        Con_RunEditLine();
        return;
    }
    if (key == K_TAB) {
        Field_CompleteName(&con_editLine);
        return;
    }
    // The shifted wheel must be caught here, since the test for the wheel further down ignores
    // Shift and would scroll the console.
    if (key == K_UPARROW || key == K_KP_UPARROW || (key == 'p' && ctrl) || (key == K_MWHEELUP && shift)) {
        // Going back stops at entry 0 or once CON_HISTORY_LINES entries back, because older ones
        // have been overwritten in the ring.
        if (con_historyNext - con_historyCurrent < CON_HISTORY_LINES && con_historyCurrent > 0)
            con_historyCurrent--;
        Con_RecallHistory();
        return;
    }
    if (key == K_DOWNARROW || key == K_KP_DOWNARROW || (key == 'n' && ctrl) ||
        (key == K_MWHEELDOWN && shift)) {
        if (con_historyCurrent == con_historyNext)
            return;
        con_historyCurrent++;
        Con_RecallHistory();
        return;
    }
    if (key == K_PGUP || key == K_MWHEELUP) {
        int times = key == K_MWHEELUP && ctrl ? 3 : 1;
        for (int i = 0; i < times; i++)
            Con_ScrollUp();
        return;
    }
    if (key == K_PGDN || key == K_MWHEELDOWN) {
        int times = key == K_MWHEELDOWN && ctrl ? 3 : 1;
        for (int i = 0; i < times; i++)
            Con_ScrollDown();
        return;
    }
    // Home and End scroll the console only with Ctrl; without it they fall through and move the
    // cursor in the edit line.
    if (key == K_HOME && ctrl) {
        Con_ScrollToTop();
        return;
    }
    if (key == K_END && ctrl) {
        Con_ScrollToBottom();
        return;
    }
    Field_HandleKey(&con_editLine, key);
}

void Con_ChatKey(int key)
{
    if (key == K_ENTER || key == K_KP_ENTER) {
        // An empty line, or one entered when no game is active, is not sent, but the chat line
        // still closes below.
        if (con_chatLine.text[0] && cls.state == CONN_ACTIVE) {
            char command[MAX_STRING_CHARS];
            // A single recipient takes precedence over team chat, and team chat over limbo chat.
            // With target 3 and the text "hi" the command is: tell 3 "hi".
            if (con_chatTarget != -1)
                Com_sprintf(command, sizeof(command), "tell %i \"%s\"\n", con_chatTarget, con_chatLine.text);
            else if (con_chatTeam)
                Com_sprintf(command, sizeof(command), "say_team \"%s\"\n", con_chatLine.text);
            else if (con_limboChat)
                Com_sprintf(command, sizeof(command), "say_limbo \"%s\"\n", con_chatLine.text);
            else
                Com_sprintf(command, sizeof(command), "say \"%s\"\n", con_chatLine.text);
            CL_QueueReliableCommand(command);
        }
        // Enter continues as Escape, so sending and cancelling close and empty the chat line in
        // one place.
        key = K_ESCAPE;
    }
    if (key == K_ESCAPE) {
        cls.inputFocus &= ~INPUTFOCUS_MESSAGE;
        Field_Reset(&con_chatLine);
        return;
    }
    Field_HandleKey(&con_chatLine, key);
}

// ---------------------------------------------------------------- key and character events

// A press at the end screens: waits for the fire key; true when taken.
static int CL_EndScreenKey(int key)
{
    char stats[MAX_STRING_CHARS];
    Cvar_CopyStringValue("g_missionStats", stats, sizeof(stats));
    int waitForFire = Cvar_IntValue("cl_waitForFire");
    // Keys work normally when nothing waits for fire and g_missionStats has fewer than two
    // characters, as with "0" or an empty value.
    if (!waitForFire && strlen(stats) < 2)
        return 0;
    // Con_SwitchConsole_f toggles the console, so it is called only when the console is open.
    if (cls.inputFocus & INPUTFOCUS_CONSOLE)
        Con_SwitchConsole_f();
    IN_ClearButtons();
    // The comparison is nonzero for any key not bound to +attack; such a key is swallowed and the
    // screen stays.
    if (Ys_stricmp(Key_BoundCommand(key), "+attack"))
        return 1;
    // Leaving can take two presses. The first fire press clears cl_waitForFire and sets "xx",
    // whose length of 2 keeps this function active; the next one reaches the other branch, and its
    // "0" gives the keys back.
    if (waitForFire) {
        Cvar_Assign("g_missionStats", "xx");
        Cvar_Assign("cl_waitForFire", "0");
    } else {
        Cvar_Assign("com_expectedhunkusage", "-1");
        Cvar_Assign("g_missionStats", "0");
    }
    return 1;
}

static void CL_EscapePressed(void)
{
    // One press closes one thing, tried in this order: chat line, client game focus, interface,
    // then the running game. The chat line closes through Con_ChatKey, so its text is cleared as
    // well.
    if (cls.inputFocus & INPUTFOCUS_MESSAGE) {
        Con_ChatKey(K_ESCAPE);
    } else if (cls.inputFocus & INPUTFOCUS_CGAME) {
        // The focus bit is cleared before the module is told, so it already reads as unfocused
        // during the call.
        cls.inputFocus &= ~INPUTFOCUS_CGAME;
        if (cgvm)
            VM_Call(cgvm, CGE_FOCUS_LOST, 0);
    } else if (cls.inputFocus & INPUTFOCUS_UI) {
        if (uivm)
            VM_Call(uivm, UIE_KEY_EVENT, K_ESCAPE, 1);
    } else if (cls.state == CONN_ACTIVE && !conn.demoPlaying) {
        if (uivm)
            VM_Call(uivm, UIE_SET_ACTIVE_MENU, UIMENU_INGAME);
    } else {
        // This is reached with no focus and no live game, which includes demo playback: Escape
        // during a demo ends it and returns to the main menu.
        CL_LeaveServer_f();
        S_StopAll();
        if (uivm)
            VM_Call(uivm, UIE_SET_ACTIVE_MENU, UIMENU_MAIN);
    }
}

// Whether a press goes past the focused interface to the bindings.
static int CL_BypassesUI(int key)
{
    int bypass = Cvar_IntValue("cl_bypassMouseInput");
    if (!bypass)
        return 0;
    // Mouse buttons reach the bindings only when the setting is exactly 1; with another nonzero
    // value they stay with the interface. For other keys the interface is asked, and those it does
    // not want go past it.
    if (key >= K_MOUSE1 && key <= K_MOUSE3)
        return bypass == 1;
    return !(uivm && VM_Call(uivm, UIE_KEY_WANTED, key));
}

static void CL_RunBinding(int key, int time)
{
    const char *binding = keys[key].binding;
    if (!binding || !binding[0]) {
        if (key >= 200)
            Com_ConsolePrint("%s is unbound, use controls menu to set.\n", Key_CodeToName(key, 0));
        return;
    }
    char command[MAX_STRING_CHARS];
    // A '+' command is given the key and time: "+attack" on key 178 at 5000 becomes "+attack 178
    // 5000". Its release sends the matching "-attack" with the same key number.
    if (binding[0] == '+')
        Com_sprintf(command, sizeof(command), "%s %i %i\n", binding, key, time);
    else
        Com_sprintf(command, sizeof(command), "%s\n", binding);
    Cbuf_AddText(command);
}

void CL_HandleKeyEvent(int key, int down, int time)
{
    if (key < 0 || key >= MAX_KEYS)
        return;
    // The key state is recorded before any routing, so the Shift and Ctrl tests elsewhere hold
    // even when a later step swallows the event.
    keys[key].down = down;
    if (down) {
        // A held key repeats its press events; only the first one counts towards the keys that are
        // down.
        if (++keys[key].repeats == 1)
            key_anyDownCount++;
    } else {
        keys[key].repeats = 0;
        // A release with no counted press, as after Key_ReleaseAll, would take the count below
        // zero.
        if (--key_anyDownCount < 0)
            key_anyDownCount = 0;
    }

    if (down && CL_EndScreenKey(key))
        return;

    // Both press and release stop here, so the console key never runs a binding.
    if (key == '`' || key == '~') {
        if (down)
            Con_SwitchConsole_f();
        return;
    }

    // With nothing focused, an ordinary key or the first mouse button ends a demo or cinematic by
    // becoming Escape, which the next test handles.
    if (down && (key < 128 || key == K_MOUSE1) && (conn.demoPlaying || cls.state == CONN_CINEMATIC) &&
        !cls.inputFocus) {
        Cvar_Assign("nextdemo", "");
        key = K_ESCAPE;
    }

    if (key == K_ESCAPE && down) {
        CL_EscapePressed();
        return;
    }

    if (!down) {
        // The '-' command is sent whatever has the focus. Otherwise a button held while a menu
        // opens would stay pressed in the game.
        const char *binding = keys[key].binding;
        if (binding && binding[0] == '+') {
            char command[MAX_STRING_CHARS];
            Com_sprintf(command, sizeof(command), "-%s %i %i\n", binding + 1, key, time);
            Cbuf_AddText(command);
        }
        if ((cls.inputFocus & INPUTFOCUS_UI) && uivm)
            VM_Call(uivm, UIE_KEY_EVENT, key, 0);
        else if ((cls.inputFocus & INPUTFOCUS_CGAME) && cgvm)
            VM_Call(cgvm, CGE_KEY_EVENT, key, 0);
        return;
    }

    if (cls.inputFocus & INPUTFOCUS_CONSOLE) {
        Con_ConsoleKey(key);
    } else if ((cls.inputFocus & INPUTFOCUS_UI) && !CL_BypassesUI(key)) {
        if (uivm) {
            int menu = VM_Call(uivm, UIE_GET_ACTIVE_MENU);
            const char *binding = keys[key].binding;
            // Here any key closes the menu by becoming Escape. The key bound to "notebook" or
            // "help" likewise closes the menu it stands for.
            if (menu == UIMENU_CGAME_DEFAULT)
                key = K_ESCAPE;
            else if (binding && ((!Ys_stricmp(binding, "notebook") && menu == UIMENU_NOTEBOOK) ||
                                 (!Ys_stricmp(binding, "help") && menu == UIMENU_HELP)))
                key = K_ESCAPE;
            VM_Call(uivm, UIE_KEY_EVENT, key, down);
        }
    } else if (cls.inputFocus & INPUTFOCUS_CGAME) {
        if (cgvm)
            VM_Call(cgvm, CGE_KEY_EVENT, key, down);
    } else if (cls.inputFocus & INPUTFOCUS_MESSAGE) {
        Con_ChatKey(key);
    } else if (cls.state == CONN_DISCONNECTED) {
        // While disconnected with nothing focused, keys edit the console line, and
        // CL_HandleCharEvent sends characters to the same place.
        Con_ConsoleKey(key);
    } else {
        CL_RunBinding(key, time);
    }
}

void CL_HandleCharEvent(int character)
{
    // The console key also produces a character, which must not be typed into the line it has just
    // opened.
    if (character == '`' || character == '~')
        return;
    if (cls.inputFocus & INPUTFOCUS_CONSOLE) {
        Field_HandleChar(&con_editLine, character);
    } else if (cls.inputFocus & INPUTFOCUS_UI) {
        // The flag lets the interface tell a typed character from a key, since both arrive as the
        // same event.
        if (uivm)
            VM_Call(uivm, UIE_KEY_EVENT, character | K_CHAR_FLAG, 1);
    } else if (cls.inputFocus & INPUTFOCUS_MESSAGE) {
        Field_HandleChar(&con_chatLine, character);
    } else if (cls.state == CONN_DISCONNECTED) {
        Field_HandleChar(&con_editLine, character);
    }
}

void Key_ReleaseAll(void)
{
    key_anyDownCount = 0;
    for (int i = 0; i < MAX_KEYS; i++) {
        // Each held key gets a real release event, so its '-' command runs and the focused module
        // hears of it. The count was zeroed first and the clamp in CL_HandleKeyEvent holds it
        // there.
        if (keys[i].down)
            CL_HandleKeyEvent(i, 0, 0);
        keys[i].down = 0;
        keys[i].repeats = 0;
    }
}

void Key_ConnectInput(void)
{
    // The record is static so that the pointer handed to the input layer stays valid after this
    // returns.
    static const sysInputClient_t inputClient = { Key_ReleaseAll, CL_GetInputFocus };
    IN_SetClient(&inputClient);
}
