// The console: scroll-back of everything printed, the notify lines, the
// sliding panel, the chat modes, the console commands, and its edit and
// chat lines with their history and drawing.
#include "client/client.h"
#include "include/cgame_api.h"

// A cell holds the colour index in its high byte and the character in its low byte: 0x07 is white,
// 0x20 a space.
#define CON_BLANK_CELL 0x0720 // white space
#define CON_BANNER     "Kest 1.1"

inputField_t con_editLine;
inputField_t con_chatLine;
inputField_t consoleHistory[CON_HISTORY_LINES];
int con_historyNext, con_historyCurrent;
int con_fieldWidth = CON_DEFAULT_FIELD_WIDTH;
// The text is a ring of rows. current and display are line numbers that keep growing and are
// reduced modulo totalLines only when a row is accessed; current is the newest line, display the
// one at the bottom of the view, and x the next column to write.
console_t con;
int con_chatTeam;
// -1 means no single recipient. The tell modes store a client number from 0 to CL_MAX_PLAYERS - 1.
int con_chatTarget = -1;
int con_limboChat;

// Null until Con_Initialize has run, so the readers below test them and fall back to a default.
static consoleVar_t *con_notifytime;
static consoleVar_t *scr_conspeed;
static consoleVar_t *con_restricted;

static void Con_BlankLine(int row)
{
    short *cells = con.text + (row % con.totalLines) * con.lineWidth;
    for (int i = 0; i < con.lineWidth; i++)
        cells[i] = CON_BLANK_CELL;
}

void Con_ResetNotifyTimes(void)
{
    // A zero stamp means "do not show": Con_DrawNotifyLines skips such lines.
    memset(con.times, 0, sizeof(con.times));
}

// The line width never changes after the first call, so only the first
// call has work: an empty buffer whose newest line is the last row.
static void Con_FitWidth(void)
{
    if (con.lineWidth == CON_LINE_WIDTH)
        return;
    con.lineWidth = CON_LINE_WIDTH;
    con.totalLines = CON_TOTAL_LINES;
    for (int i = 0; i < CON_TEXT_CELLS; i++)
        con.text[i] = CON_BLANK_CELL;
    Con_ResetNotifyTimes();
    // Starting at the last row makes the ring count as full of blank lines, so looking back a
    // whole buffer never gives a negative line number.
    con.current = con.display = con.totalLines - 1;
}

// Finishes the current line and opens the next, whose row may still hold the oldest text and is
// therefore blanked.
static void Con_NewLine(void)
{
    if (con.current >= 0)
        con.times[con.current % CON_NOTIFY_TIMES] = cls.realtime;
    con.x = 0;
    // Compared before current moves: a view at the bottom follows the new line, while one that is
    // scrolled back stays where the reader left it.
    if (con.display == con.current)
        con.display++;
    con.current++;
    Con_BlankLine(con.current);
}

// Writes text into the ring cell by cell, turning colour codes into cell colours and wrapping at
// words. A call may end in the middle of a line; the next one goes on at con.x, but starts in
// white again.
void Con_AddText(const char *text)
{
    int skipNotify = 0;
    // The 12 characters of the prefix are removed, and only keep the text out of the notify lines;
    // it still enters the scroll-back.
    if (!strncmp(text, "[skipnotify]", 12)) {
        skipNotify = 1;
        text += 12;
    }
    if (cl_noprint && cl_noprint->intValue)
        return;
    // Text can arrive before Con_Initialize, so the buffer is set up on the first print. The width
    // of -1 differs from CON_LINE_WIDTH and so makes Con_FitWidth do its work.
    if (!con.initialised) {
        Vector4Copy(textColours[7], con.colour);
        con.lineWidth = -1;
        Con_FitWidth();
        con.initialised = 1;
    }

    int colour = 7;
    int inWord = 0;
    while (*text) {
        // Colour codes take no cell. inWord is left alone, so a colour change inside a word does
        // not count as the start of a new one.
        if (IsColourCode(text)) {
            colour = ColourIndex(text[1]);
            text += 2;
            continue;
        }
        // At the start of a word: wrap it when it does not fit; one as long
        // as a line is split at the line end. (Deciding again inside the
        // word would break long words short of the end.)
        if (!inWord) {
            int length = 0;
            while (length < con.lineWidth && (signed char)text[length] > ' ')
                length++;
            // If lines were 78 cells wide, a word of 10 would stay on the line from column 67 and
            // wrap from column 68: one that would exactly fill the line moves down too.
            if (length != con.lineWidth && con.x + length >= con.lineWidth)
                Con_NewLine();
        }
        inWord = (signed char)*text > ' ';

        char c = *text++;
        if (c == '\n') {
            Con_NewLine();
        } else if (c == '\r') {
            // Later text overwrites the line from its start; cells it does not reach keep their
            // old characters.
            con.x = 0;
        } else {
            int row = con.current % con.totalLines;
            // An 'A' in colour 1, for example, is stored as 0x0141.
            con.text[row * con.lineWidth + con.x] = (short)((colour << 8) | (signed char)c);
            // Moving on as soon as the last column is filled keeps con.x below lineWidth, so the
            // next write stays within its row.
            if (++con.x >= con.lineWidth) {
                Con_NewLine();
                con.x = 0;
            }
        }
    }

    if (con.current >= 0) {
        if (skipNotify) {
            int slot = con.current % CON_NOTIFY_TIMES - 1;
            con.times[slot < 0 ? CON_NOTIFY_TIMES - 1 : slot] = 0;
        } else {
            // Stamps the unfinished line as well, so text without a newline shows at once.
            con.times[con.current % CON_NOTIFY_TIMES] = cls.realtime;
        }
    }
}

// ---------------------------------------------------------------- opening and closing

static void Con_ResetEditLine(void)
{
    Field_Reset(&con_editLine);
    con_editLine.widthInChars = con_fieldWidth;
}

// The console key while disconnected with only the console up: the demo
// loop's next step.
void CL_RunDemoLoopCommand(void)
{
    Cbuf_AddText("d1\n");
    cls.inputFocus = 0;
}

void Con_SwitchConsole_f(void)
{
    // An equality, not a bit test: with the menu or another focus also active, the key toggles the
    // console as usual.
    if (cls.state == CONN_DISCONNECTED && cls.inputFocus == INPUTFOCUS_CONSOLE) {
        CL_RunDemoLoopCommand();
        return;
    }
    // In restricted mode the console only toggles while both Ctrl and Shift are held.
    if (con_restricted && con_restricted->intValue && !(keys[K_CTRL].down && keys[K_SHIFT].down))
        return;
    Con_ResetEditLine();
    Con_ResetNotifyTimes();
    // Only the focus bit flips here; Con_ScrollTowardTarget then slides the panel over the
    // following frames.
    cls.inputFocus ^= INPUTFOCUS_CONSOLE;
}

void Con_CloseConsole(void)
{
    if (!CL_Running())
        return;
    Con_ResetEditLine();
    Con_ResetNotifyTimes();
    cls.inputFocus &= ~INPUTFOCUS_CONSOLE;
    // Setting both fractions removes the panel at once, without the slide that toggling gives.
    con.finalFrac = con.displayFrac = 0;
}

// Moves the panel one frame's step towards half the screen or towards hidden, and stops exactly on
// the target so that it cannot swing around it.
void Con_ScrollTowardTarget(void)
{
    con.finalFrac = (cls.inputFocus & INPUTFOCUS_CONSOLE) ? 0.5f : 0.0f;
    // The speed is in screen heights per second and frametime in milliseconds. At speed 3, a 16 ms
    // frame moves 0.048, so opening to 0.5 takes 11 frames.
    float step = (scr_conspeed ? scr_conspeed->floatValue : 3.0f) * cls.frametime * 0.001f;
    if (con.finalFrac < con.displayFrac) {
        con.displayFrac -= step;
        if (con.displayFrac < con.finalFrac)
            con.displayFrac = con.finalFrac;
    } else if (con.finalFrac > con.displayFrac) {
        con.displayFrac += step;
        if (con.displayFrac > con.finalFrac)
            con.displayFrac = con.finalFrac;
    }
}

// ---------------------------------------------------------------- scrolling

static void Con_KeepInRing(void)
{
    // Older rows have been overwritten. With 100 rows and current at 1000, the oldest line still
    // held is 901.
    if (con.current - con.display >= con.totalLines)
        con.display = con.current - con.totalLines + 1;
}

void Con_ScrollUp(void)
{
    con.display -= 2;
    Con_KeepInRing();
}

void Con_ScrollDown(void)
{
    con.display += 2;
    if (con.display > con.current)
        con.display = con.current;
}

void Con_ScrollToTop(void)
{
    con.display = con.totalLines;
    Con_KeepInRing();
}

void Con_ScrollToBottom(void)
{
    con.display = con.current;
}

// ---------------------------------------------------------------- chat modes

static void Con_OpenChat(int team, int width)
{
    con_chatTeam = team;
    Field_Reset(&con_chatLine);
    con_chatLine.widthInChars = width;
    // Toggles, so giving the command again while the chat line is open closes it.
    cls.inputFocus ^= INPUTFOCUS_MESSAGE;
}

static void Con_ChatMode_f(void)
{
    // Clears a recipient left by an earlier tell, which would otherwise still be set for this
    // message.
    con_chatTarget = -1;
    Con_OpenChat(0, 30);
}

static void Con_TeamChatMode_f(void)
{
    con_chatTarget = -1;
    Con_OpenChat(1, 25);
}

// A tell to the client the client-game module names.
static void Con_TellModeFor(int entry)
{
    // Without a client-game module there is nobody to ask. That case and any number out of range
    // leave the chat line closed.
    con_chatTarget = cgvm ? VM_Call(cgvm, entry) : -1;
    if (con_chatTarget < 0 || con_chatTarget >= CL_MAX_PLAYERS) {
        con_chatTarget = -1;
        return;
    }
    Con_OpenChat(0, 30);
}

static void Con_TellTargetMode_f(void)
{
    Con_TellModeFor(CGE_TELL_TARGET);
}

static void Con_TellOtherTargetMode_f(void)
{
    Con_TellModeFor(CGE_TELL_OTHER_TARGET);
}

static void Con_EnterLimboMode_f(void)
{
    con_limboChat = 1;
}

static void Con_LeaveLimboMode_f(void)
{
    con_limboChat = 0;
}

// ---------------------------------------------------------------- clear and dump

static void Con_ClearText_f(void)
{
    // Only the cells are blanked; current and con.x stay, so printing goes on from the same
    // position.
    for (int i = 0; i < CON_TEXT_CELLS; i++)
        con.text[i] = CON_BLANK_CELL;
    Con_ScrollToBottom();
}

static const short *Con_Line(int line)
{
    // The line must not be negative, since the remainder would be negative too and point before
    // the buffer.
    return con.text + (line % con.totalLines) * con.lineWidth;
}

static void Con_DumpText_f(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("usage: condump <filename>\n");
        return;
    }
    Com_ConsolePrint("Dumped console text to %s.\n", Cmd_Arg(1));
    // An earlier dump of the name stays until this one is whole.
    fsHandle_t f = FS_FOpenReplacement(Cmd_Arg(1));
    if (!f) {
        Com_ConsolePrint("ERROR: couldn't open.\n");
        return;
    }

    // Begins at the oldest line the ring still holds.
    int line = con.current - con.totalLines + 1;
    if (line < 0)
        line = 0;
    // Skips the blank lines at the start, such as the rows of a buffer that was never filled; x
    // reaches lineWidth only when a line has nothing but spaces.
    for (; line <= con.current; line++) {
        const short *cells = Con_Line(line);
        int x;
        for (x = 0; x < con.lineWidth; x++) {
            if ((cells[x] & 0xFF) != ' ')
                break;
        }
        if (x != con.lineWidth)
            break;
    }

    char buffer[CON_LINE_WIDTH + 2];
    for (; line <= con.current; line++) {
        const short *cells = Con_Line(line);
        for (int x = 0; x < con.lineWidth; x++)
            buffer[x] = (char)(cells[x] & 0xFF);
        int end = con.lineWidth;
        // Trailing spaces are cut, so a blank line in the middle becomes a bare newline. A full
        // line puts its newline at index lineWidth, for which the buffer has room.
        while (end > 0 && buffer[end - 1] == ' ')
            end--;
        buffer[end] = '\n';
        FS_Write(buffer, end + 1, f);
    }
    if (FS_CloseReplacement(f, Cmd_Arg(1)))
        Com_ConsolePrint("ERROR: couldn't write %s.\n", Cmd_Arg(1));
}

// ---------------------------------------------------------------- drawing

// Draws the non-space cells of one line with small characters; colour
// holds the colour index last set and is updated.
static void Con_DrawLineCells(int line, int x0, int y, int *colour)
{
    const short *cells = Con_Line(line);
    for (int x = 0; x < con.lineWidth; x++) {
        int ch = cells[x] & 0xFF;
        if (ch == ' ')
            continue;
        int index = (cells[x] >> 8) & 7;
        // The colour is set only when it changes, which spares a renderer call per character. The
        // caller's variable carries it from line to line and must match the colour really set.
        if (index != *colour) {
            *colour = index;
            SCR_SetColour(textColours[index]);
        }
        SCR_PutSmallChar(x0 + (x + 1) * SMALLCHAR_WIDTH, y, ch);
    }
}

static void Con_DrawEditLine(void)
{
    // While disconnected the console fills the screen without holding the focus, so the edit line
    // is drawn then too.
    if (cls.state != CONN_DISCONNECTED && !(cls.inputFocus & INPUTFOCUS_CONSOLE))
        return;
    // Relies on con.visLines, which Con_DrawConsoleBox sets before calling here. The scroll-back
    // starts one character height further up, so the two do not overlap.
    int y = con.visLines - 2 * SMALLCHAR_HEIGHT;
    SCR_SetColour(con.colour);
    SCR_PutSmallChar(SMALLCHAR_WIDTH, y, ']');
    Field_DrawSmall(&con_editLine, 2 * SMALLCHAR_WIDTH, y, 1);
}

// Draws the panel down to the given fraction of the screen. The background and the bar use 640x480
// coordinates, while the text is placed in real pixels: at 0.5 on a screen 960 high, the picture
// ends at 238 and the text area at 480.
static void Con_DrawConsoleBox(float frac)
{
    int width = cls.rendererConfig.vidWidth, height = cls.rendererConfig.vidHeight;
    int lines = (int)(height * frac);
    if (lines < 1)
        return;
    if (lines > height)
        lines = height;

    int y = (int)(frac * 480 - 2);
    if (y > 0) {
        SCR_DrawPicture(0, 0, 640, (float)y, cls.consoleShader);
        if (frac >= 0.5f) {
            vector4_t tint = { 2 * frac, 2 * frac, 2 * frac, 1 };
            SCR_SetColour(tint);
            SCR_DrawPicture(192, 70, 256, 128, cls.consoleShader2);
        }
    } else {
        y = 0;
    }
    const vector4_t bar = { 0, 0, 0, 0.6f };
    SCR_FillBox(0, (float)y, 640, 2, bar);

    SCR_SetColour(textColours[7]);
    for (int i = 0; CON_BANNER[i]; i++)
        SCR_PutSmallChar(width - 64 + SMALLCHAR_WIDTH * i, lines - 24, CON_BANNER[i]);

    con.visLines = lines;
    int rows = (lines - SMALLCHAR_WIDTH) / SMALLCHAR_WIDTH;
    int textY = lines - 3 * SMALLCHAR_HEIGHT;

    if (con.display != con.current) {
        // scrolled back: a row of carets marks the hidden newest lines
        SCR_SetColour(textColours[7]);
        for (int x = 0; x < con.lineWidth; x += 4)
            SCR_PutSmallChar((x + 1) * SMALLCHAR_WIDTH, textY, '^');
        textY -= SMALLCHAR_HEIGHT;
        rows--;
    }

    int row = con.display;
    // With nothing written on the newest line yet, drawing starts one line earlier, so no empty
    // row shows at the bottom.
    if (con.x == 0)
        row--;
    int colour = 7;
    SCR_SetColour(textColours[7]);
    for (int i = 0; i < rows; i++, row--, textY -= SMALLCHAR_HEIGHT) {
        if (row < 0)
            break;
        // Rows this old have been reused by newer lines and would show the wrong text.
        if (con.current - row >= con.totalLines)
            continue;
        Con_DrawLineCells(row, 0, textY, &colour);
    }

    Con_DrawEditLine();
    SCR_SetColour(nullptr);
}

static void Con_DrawNotifyLines(void)
{
    if (Cvar_IntValue("ui_limboMode"))
        return;
    int gameFocus = cls.inputFocus & (INPUTFOCUS_UI | INPUTFOCUS_CGAME);
    int xOffset = Cvar_IntValue("cl_conXOffset");
    // The setting is in seconds, the stamps in milliseconds.
    int limit = (int)((con_notifytime ? con_notifytime->floatValue : 7.0f) * 1000);
    int v = 0;
    int colour = 7;
    SCR_SetColour(textColours[7]);
    // Looks at the last four lines, oldest first. v grows only for lines really drawn, so expired
    // ones leave no gap and the chat prompt lands right below the last.
    for (int line = con.current - 3; line <= con.current; line++) {
        if (line < 0)
            continue;
        int stamp = con.times[line % CON_NOTIFY_TIMES];
        if (!stamp || cls.realtime - stamp > limit)
            continue;
        if (cl.snap.ps.pm_type != 5 && gameFocus)
            continue;
        Con_DrawLineCells(line, xOffset, v, &colour);
        v += SMALLCHAR_HEIGHT;
    }
    SCR_SetColour(nullptr);

    if (gameFocus || !(cls.inputFocus & INPUTFOCUS_MESSAGE))
        return;
    char prompt[TRANSLATION_OUT_SIZE];
    CL_TranslateText(con_chatTeam ? "say_team:" : "say:", prompt);
    SCR_DrawLargeText(8, v, prompt, 1.0f);
    // Counted in big characters after translation, so the field clears a prompt of any length:
    // "say:" gives 4 + 1 = 5, "say_team:" 9 + 2 = 11.
    int skip = (int)strlen(prompt) + (con_chatTeam ? 2 : 1);
    Field_DrawBig(&con_chatLine, skip * BIGCHAR_WIDTH, v, 1);
}

void Con_DrawAll(void)
{
    // Lays out the buffer even if nothing has been printed yet; the drawing below divides by
    // totalLines.
    Con_FitWidth();
    if (cls.state == CONN_DISCONNECTED && !(cls.inputFocus & (INPUTFOCUS_UI | INPUTFOCUS_CGAME))) {
        Con_DrawConsoleBox(1.0f);
        return;
    }
    // Notify lines appear only once the panel is fully hidden, and only in the game.
    if (con.displayFrac != 0.0f)
        Con_DrawConsoleBox(con.displayFrac);
    else if (cls.state == CONN_ACTIVE)
        Con_DrawNotifyLines();
}

// ---------------------------------------------------------------- start-up

void Con_Initialize(void)
{
    con_notifytime = Cvar_Get("con_notifytime", "7", 0);
    scr_conspeed = Cvar_Get("scr_conspeed", "3", 0);
    Cvar_Get("con_debug", "0", CVF_ARCHIVE);
    con_restricted = Cvar_Get("con_restricted", "0", CVF_INIT);
    Vector4Copy(textColours[7], con.colour);

    Con_ResetEditLine();
    for (inputField_t &line : consoleHistory) {
        Field_Reset(&line);
        line.widthInChars = con_fieldWidth;
    }

    Cmd_AddCommand("toggleconsole", Con_SwitchConsole_f);
    Cmd_AddCommand("messagemode", Con_ChatMode_f);
    Cmd_AddCommand("messagemode2", Con_TeamChatMode_f);
    Cmd_AddCommand("messagemode3", Con_TellTargetMode_f);
    Cmd_AddCommand("messagemode4", Con_TellOtherTargetMode_f);
    Cmd_AddCommand("startLimboMode", Con_EnterLimboMode_f);
    Cmd_AddCommand("stopLimboMode", Con_LeaveLimboMode_f);
    Cmd_AddCommand("clear", Con_ClearText_f);
    Cmd_AddCommand("condump", Con_DumpText_f);
}

// ---------------------------------------------------------------- edit fields

void Field_Render(inputField_t *field, int x, int y, int size, int showCursor)
{
    int drawLen = field->widthInChars;
    // One more than the text, which leaves a place for the cursor behind the last character.
    int len = (int)strlen(field->text) + 1;
    int prestep = 0;
    if (len > drawLen) {
        // Pulls the scroll back so no space is wasted at the end. With 40 characters, a width of
        // 30 and scroll 20, len is 41 and scroll becomes 11.
        if (field->scroll + drawLen > len) {
            field->scroll = len - drawLen;
            if (field->scroll < 0)
                field->scroll = 0;
        }
        prestep = field->scroll < 0 ? 0 : field->scroll;
    }
    if (prestep + drawLen > len)
        drawLen = len - prestep;
    // The terminator goes to str[drawLen], so drawLen must stay below the buffer size.
    if (drawLen >= MAX_STRING_CHARS)
        Com_RaiseError(ERRLEVEL_DROP, "drawLen >= MAX_STRING_CHARS");
    if (drawLen < 0)
        drawLen = 0;

    char str[MAX_STRING_CHARS];
    memcpy(str, field->text + prestep, drawLen);
    str[drawLen] = 0;
    if (size == SMALLCHAR_WIDTH)
        SCR_DrawSmallTextExt(x, y, str, textColours[7], 0);
    else
        SCR_DrawLargeText(x, y, str, 1.0f);

    // Bit 256 of the millisecond clock changes every 256 ms, which makes the cursor blink.
    if (!showCursor || (cls.realtime & 256))
        return;
    int cursorChar = key_overstrike ? 11 : 10;
    // Colour codes take characters in the text but no width on screen, so their count is
    // subtracted. For "^1abc" drawLen is 6 and the visible length 3, giving 6 - 4 = 2; a cursor at
    // 5 is drawn in column 3.
    int cx = x + (field->cursor - prestep - (drawLen - (SCR_VisibleLength(str) + 1))) * size;
    if (size == SMALLCHAR_WIDTH)
        SCR_PutSmallChar(cx, y, cursorChar);
    else
        SCR_PutChar(cx, y, (float)size, cursorChar);
}

void Field_DrawSmall(inputField_t *field, int x, int y, int showCursor)
{
    Field_Render(field, x, y, SMALLCHAR_WIDTH, showCursor);
}

void Field_DrawBig(inputField_t *field, int x, int y, int showCursor)
{
    Field_Render(field, x, y, BIGCHAR_WIDTH, showCursor);
}
