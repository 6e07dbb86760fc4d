// Key state and bindings, key names in five languages, who receives each
// key and character, the console and chat lines' keys, and edit fields.
#include "client/client.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"

keyState_t keys[MAX_KEYS];
int key_anyDownCount;
int key_overstrike;
inputField_t con_editLine;
inputField_t con_chatLine;
inputField_t consoleHistory[CON_HISTORY_LINES];
int con_historyNext, con_historyCurrent;
int con_fieldWidth = CON_DEFAULT_FIELD_WIDTH;

// ---------------------------------------------------------------- key names

static const keyNameEntry_t keyNames[] = {
    { "TAB", K_TAB },
    { "ENTER", K_ENTER },
    { "ESCAPE", K_ESCAPE },
    { "SPACE", K_SPACE },
    { "SEMICOLON", K_SEMICOLON },
    { "BACKSPACE", K_BACKSPACE },
    { "COMMAND", K_COMMAND },
    { "CAPSLOCK", K_CAPSLOCK },
    { "PAUSE", K_PAUSE },
    { "UPARROW", K_UPARROW },
    { "DOWNARROW", K_DOWNARROW },
    { "LEFTARROW", K_LEFTARROW },
    { "RIGHTARROW", K_RIGHTARROW },
    { "ALT", K_ALT },
    { "CTRL", K_CTRL },
    { "SHIFT", K_SHIFT },
    { "INS", K_INS },
    { "DEL", K_DEL },
    { "PGDN", K_PGDN },
    { "PGUP", K_PGUP },
    { "HOME", K_HOME },
    { "END", K_END },
    { "F1", K_F1 },
    { "F2", K_F2 },
    { "F3", K_F3 },
    { "F4", K_F4 },
    { "F5", K_F5 },
    { "F6", K_F6 },
    { "F7", K_F7 },
    { "F8", K_F8 },
    { "F9", K_F9 },
    { "F10", K_F10 },
    { "F11", K_F11 },
    { "F12", K_F12 },
    { "KP_HOME", K_KP_HOME },
    { "KP_UPARROW", K_KP_UPARROW },
    { "KP_PGUP", K_KP_PGUP },
    { "KP_LEFTARROW", K_KP_LEFTARROW },
    { "KP_5", K_KP_5 },
    { "KP_RIGHTARROW", K_KP_RIGHTARROW },
    { "KP_END", K_KP_END },
    { "KP_DOWNARROW", K_KP_DOWNARROW },
    { "KP_PGDN", K_KP_PGDN },
    { "KP_ENTER", K_KP_ENTER },
    { "KP_INS", K_KP_INS },
    { "KP_DEL", K_KP_DEL },
    { "KP_SLASH", K_KP_SLASH },
    { "KP_MINUS", K_KP_MINUS },
    { "KP_PLUS", K_KP_PLUS },
    { "KP_NUMLOCK", K_KP_NUMLOCK },
    { "KP_STAR", K_KP_STAR },
    { "KP_EQUALS", K_KP_EQUALS },
    { "MOUSE1", K_MOUSE1 },
    { "MOUSE2", K_MOUSE2 },
    { "MOUSE3", K_MOUSE3 },
    { "MOUSE4", K_MOUSE4 },
    { "MOUSE5", K_MOUSE5 },
    { "MWHEELDOWN", K_MWHEELDOWN },
    { "MWHEELUP", K_MWHEELUP },
    { "JOY1", K_JOY1 },
    { "JOY2", K_JOY2 },
    { "JOY3", K_JOY3 },
    { "JOY4", K_JOY4 },
    { "JOY5", K_JOY5 },
    { "JOY6", K_JOY6 },
    { "JOY7", K_JOY7 },
    { "JOY8", K_JOY8 },
    { "JOY9", K_JOY9 },
    { "JOY10", K_JOY10 },
    { "JOY11", K_JOY11 },
    { "JOY12", K_JOY12 },
    { "JOY13", K_JOY13 },
    { "JOY14", K_JOY14 },
    { "JOY15", K_JOY15 },
    { "JOY16", K_JOY16 },
    { "JOY17", K_JOY17 },
    { "JOY18", K_JOY18 },
    { "JOY19", K_JOY19 },
    { "JOY20", K_JOY20 },
    { "JOY21", K_JOY21 },
    { "JOY22", K_JOY22 },
    { "JOY23", K_JOY23 },
    { "JOY24", K_JOY24 },
    { "JOY25", K_JOY25 },
    { "JOY26", K_JOY26 },
    { "JOY27", K_JOY27 },
    { "JOY28", K_JOY28 },
    { "JOY29", K_JOY29 },
    { "JOY30", K_JOY30 },
    { "JOY31", K_JOY31 },
    { "JOY32", K_JOY32 },
    { "AUX1", K_AUX1 },
    { "AUX2", K_AUX2 },
    { "AUX3", K_AUX3 },
    { "AUX4", K_AUX4 },
    { "AUX5", K_AUX5 },
    { "AUX6", K_AUX6 },
    { "AUX7", K_AUX7 },
    { "AUX8", K_AUX8 },
    { "AUX9", K_AUX9 },
    { "AUX10", K_AUX10 },
    { "AUX11", K_AUX11 },
    { "AUX12", K_AUX12 },
    { "AUX13", K_AUX13 },
    { "AUX14", K_AUX14 },
    { "AUX15", K_AUX15 },
    { "AUX16", K_AUX16 },
    { nullptr, 0 },
};
static_assert(sizeof(keyNames) / sizeof(keyNames[0]) == 108, "107 key names and the end");

// Names shown to players in French, German, Italian and Spanish (bytes of
// code page 1252); a key not listed here has its English name everywhere.
typedef struct {
    int keynum;
    const char *names[4];
} keyNameTranslation_t;

static const keyNameTranslation_t keyNameTranslations[] = {
    { K_TAB, { "TAB", "TAB", "TAB", "TABULADOR" } },
    { K_ENTER, { "ENTREE", "EINGABETASTE", "INVIO", "INTRO" } },
    { K_ESCAPE, { "ECHAP", "ESC", "ESC", "ESC" } },
    { K_SPACE, { "ESPACE", "LEERTASTE", "SPAZIO", "BARRA_ESPACIAD" } },
    { K_BACKSPACE,
      { "RETOUR",
        "R\xDC"
        "CKTASTE",
        "BACKSPACE", "RETROCESO" } },
    { K_UPARROW, { "HAUT", "PFEILT.AUF", "FRECCIASU", "CURSOR_ARRIBA" } },
    { K_DOWNARROW, { "BAS", "PFEILT.UNTEN", "FRECCIAGI\xD9", "CURSOR_ABAJO" } },
    { K_LEFTARROW, { "GAUCHE", "PFEILT.LINKS", "FRECCIASX", "CURSOR_IZQDA" } },
    { K_RIGHTARROW, { "DROITE", "PFEILT.RECHTS", "FRECCIADX", "CURSOR_DERECHA" } },
    { K_CTRL, { "CTRL", "STRG", "CTRL", "CTRL" } },
    { K_SHIFT,
      { "MAJ", "UMSCHALLT", "MAIUSC",
        "MAY\xDA"
        "S" } },
    { K_CAPSLOCK,
      { "VERRMAJ", "FESTSTELLT", "BLOCMAIUSC",
        "BLOQ_MAY\xDA"
        "S" } },
    { K_INS, { "INSER", "EINFG", "INS", "INSERT" } },
    { K_DEL, { "SUPPR", "ENTF", "CANC", "SUPR" } },
    { K_PGDN,
      { "PGBAS", "BILD-AB", "PAGGI\xD9",
        "AV_P\xC1"
        "G" } },
    { K_PGUP,
      { "PGHAUT", "BILD-AUF", "PAGGSU",
        "RE_P\xC1"
        "G" } },
    { K_HOME, { "ORIGINE", "POS1", "HOME", "INICIO" } },
    { K_END, { "FIN", "ENDE", "FINE", "FIN" } },
    { K_MOUSE1,
      { "SOURIS1", "MAUS1", "MOUSE1",
        "RAT\xD3"
        "N1" } },
    { K_MOUSE2,
      { "SOURIS2", "MAUS2", "MOUSE2",
        "RAT\xD3"
        "N2" } },
    { K_MOUSE3,
      { "SOURIS3", "MAUS3", "MOUSE3",
        "RAT\xD3"
        "N3" } },
    { K_MOUSE4,
      { "SOURIS4", "MAUS4", "MOUSE4",
        "RAT\xD3"
        "N4" } },
    { K_MOUSE5,
      { "SOURIS5", "MAUS5", "MOUSE5",
        "RAT\xD3"
        "N5" } },
    { K_MWHEELUP, { "MOLETTEHT.", "MRADOBEN", "ROTELLASU", "RUEDA_HACIA_ARRIBA" } },
    { K_MWHEELDOWN, { "MOLETTEBAS", "MRADUNTEN", "ROTELLAGI\xD9", "RUEDA_HACIA_ABAJO" } },
    { K_KP_HOME, { "PN_ORIGINE", "ZB_POS1", "TN_HOME", "INICIO(NUM)" } },
    { K_KP_UPARROW, { "PN_HAUT", "ZB_PFEILT.AUF", "TN_FRECCIASU", "ARRIBA(NUM)" } },
    { K_KP_PGUP,
      { "PN_PGBAS", "ZB_BILD-AUF", "TN_PAGGSU",
        "RE_P\xC1"
        "G(NUM)" } },
    { K_KP_LEFTARROW, { "PN_GAUCHE", "ZB_PFEILT.LINKS", "TN_FRECCIASX", "IZQUIERDA(NUM)" } },
    { K_KP_5, { "PN_5", "ZB_5", "TN_5", "5(NUM)" } },
    { K_KP_RIGHTARROW, { "PN_DROITE", "ZB_PFEILT.RECHTS", "TN_FRECCIA_DX", "DERECHA(NUM)" } },
    { K_KP_END, { "PN_FIN", "ZB_ENDE", "TN_FINE", "FIN(NUM)" } },
    { K_KP_DOWNARROW, { "PN_BAS", "ZB_PFEILT.UNTEN", "TN_FRECCIAGI\xD9", "ABAJO(NUM)" } },
    { K_KP_PGDN,
      { "PN_PGBAS", "ZB_BILD-AB", "TN_PAGGI\xD9",
        "AV_P\xC1"
        "G(NUM)" } },
    { K_KP_ENTER, { "PN_ENTR", "ZB_ENTER", "TN_INVIO", "INTRO(NUM)" } },
    { K_KP_INS, { "PN_INSER", "ZB_EINFG", "TN_INS", "INS(NUM)" } },
    { K_KP_DEL, { "PN_SUPPR", "ZB_ENTF", "TN_CANC", "SUPR(NUM)" } },
    { K_KP_SLASH, { "PN_SLASH", "ZB_SLASH", "TN_/", "/(NUM)" } },
    { K_KP_MINUS, { "PN_MOINS", "ZB_MINUS", "TN_-", "-(NUM)" } },
    { K_KP_PLUS, { "PN_PLUS", "ZB_PLUS", "TN_+", "+(NUM)" } },
    { K_KP_NUMLOCK, { "PN_VERRNUM", "ZB_NUM", "TN_BLOCNUM", "BLOQ_NUM" } },
    { K_KP_STAR, { "PN_*", "ZB_*", "TN_*", "*(NUM)" } },
    { K_KP_EQUALS, { "PN_EQUALS", "ZB_EQUALS", "TN_=", "INTRO(NUM)" } },
    { K_PAUSE, { "PAUSE", "PAUSE", "PAUSA", "PAUSA" } },
    { K_COMMAND, { "COMMAND", "COMMAND", "COMMAND", "COMANDO" } },
};

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

int Key_NameToCode(const char *name)
{
    if (!name || !name[0])
        return -1;
    if (!name[1])
        return (unsigned char)name[0] >= 128 ? -1 : (unsigned char)name[0];
    if (name[0] == '0' && name[1] == 'x' && strlen(name) == 4)
        return HexDigit(name[2]) * 16 + HexDigit(name[3]);
    for (const keyNameEntry_t *k = keyNames; k->name; k++) {
        if (!Ys_stricmp(name, k->name))
            return k->keynum;
    }
    return -1;
}

static const char *EnglishKeyName(int code)
{
    for (const keyNameEntry_t *k = keyNames; k->name; k++) {
        if (k->keynum == code)
            return k->name;
    }
    return nullptr;
}

const char *Key_CodeToName(int code, int translate)
{
    static char text[8];
    if (code == -1)
        return "<KEY NOT FOUND>";
    if (code < 0 || code > 255)
        return "<OUT OF RANGE>";
    if (code > 32 && code < 127 && code != '"' && (code != ';' || translate)) {
        text[0] = (char)code;
        text[1] = 0;
        return text;
    }
    int language = translate ? Cvar_IntValue("cl_language") : 0;
    if (language >= 1 && language <= 4) {
        for (const keyNameTranslation_t &t : keyNameTranslations) {
            if (t.keynum == code)
                return t.names[language - 1];
        }
    }
    const char *name = EnglishKeyName(code);
    if (name)
        return name;
    Com_sprintf(text, sizeof(text), "0x%02x", code);
    return text;
}

// ---------------------------------------------------------------- bindings

void Key_BindCommand(int code, const char *text)
{
    if (code < 0 || code >= MAX_KEYS)
        return;
    if (keys[code].binding)
        Z_Free(keys[code].binding);
    keys[code].binding = Z_CopyString(text);
    // the configuration file must be written again
    cvar_changedFlags |= CVF_ARCHIVE;
}

const char *Key_BoundCommand(int code)
{
    if (code < 0 || code >= MAX_KEYS || !keys[code].binding)
        return "";
    return keys[code].binding;
}

int Key_FirstKeyBoundTo(const char *text)
{
    if (!text)
        return -1;
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].binding && !Ys_stricmp(keys[i].binding, text))
            return i;
    }
    return -1;
}

int Key_IsKeyDown(int code)
{
    if (code < 0 || code >= MAX_KEYS)
        return 0;
    return keys[code].down;
}

int Key_OverstrikeState(void)
{
    return key_overstrike;
}

void Key_SetOverstrikeState(int flag)
{
    key_overstrike = flag;
}

static int HasBinding(int code)
{
    return keys[code].binding && keys[code].binding[0];
}

static void Key_BindKey_f(void)
{
    if (Cmd_ArgCount() < 2) {
        Com_ConsolePrint("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int code = Key_NameToCode(Cmd_Arg(1));
    if (code == -1) {
        Com_ConsolePrint("\"%s\" isn't a valid key\n", Cmd_Arg(1));
        return;
    }
    if (Cmd_ArgCount() == 2) {
        if (HasBinding(code))
            Com_ConsolePrint("\"%s\" = \"%s\"\n", Cmd_Arg(1), keys[code].binding);
        else
            Com_ConsolePrint("\"%s\" is not bound\n", Cmd_Arg(1));
        return;
    }
    Key_BindCommand(code, Cmd_JoinArgsFrom(2));
}

static void Key_UnbindKey_f(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("unbind <key> : remove commands from a key\n");
        return;
    }
    int code = Key_NameToCode(Cmd_Arg(1));
    if (code == -1) {
        Com_ConsolePrint("\"%s\" isn't a valid key\n", Cmd_Arg(1));
        return;
    }
    Key_BindCommand(code, "");
}

static void Key_UnbindEverything_f(void)
{
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].binding)
            Key_BindCommand(i, "");
    }
}

static void Key_ListBindings_f(void)
{
    for (int i = 0; i < MAX_KEYS; i++) {
        if (HasBinding(i))
            Com_ConsolePrint("%s \"%s\"\n", Key_CodeToName(i, 0), keys[i].binding);
    }
}

void Key_SaveBindings(int fileHandle)
{
    FS_PrintToFile(fileHandle, "unbindall\n");
    for (int i = 0; i < MAX_KEYS; i++) {
        if (HasBinding(i))
            FS_PrintToFile(fileHandle, "bind %s \"%s\"\n", Key_CodeToName(i, 0), keys[i].binding);
    }
}

void Key_RegisterCommands(void)
{
    Cmd_AddCommand("bind", Key_BindKey_f);
    Cmd_AddCommand("unbind", Key_UnbindKey_f);
    Cmd_AddCommand("unbindall", Key_UnbindEverything_f);
    Cmd_AddCommand("bindlist", Key_ListBindings_f);
}

// ---------------------------------------------------------------- edit fields

void Field_HandleKey(inputField_t *field, int key)
{
    int len = (int)strlen(field->text);
    if ((key == K_INS || key == K_KP_INS) && keys[K_SHIFT].down) {
        Field_InsertClipboard(field);
        return;
    }
    if (key == K_DEL) {
        if (field->cursor < len)
            memmove(field->text + field->cursor, field->text + field->cursor + 1, len - field->cursor);
        return;
    }
    if (key == K_RIGHTARROW) {
        if (field->cursor < len)
            field->cursor++;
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
    if (character < 32)
        return;

    const int last = MAX_EDIT_LINE - 1;
    if (field->cursor < 0 || field->cursor > len)
        field->cursor = len;
    if (key_overstrike) {
        if (field->cursor >= last)
            return;
        field->text[field->cursor] = (char)character;
    } else {
        if (len >= last)
            return;
        memmove(field->text + field->cursor + 1, field->text + field->cursor, len + 1 - field->cursor);
        field->text[field->cursor] = (char)character;
    }
    field->cursor++;
    if (field->cursor >= field->widthInChars)
        field->scroll++;
    if (field->cursor > len)
        field->text[field->cursor] = 0;
}

void Field_InsertClipboard(inputField_t *field)
{
    char *clip = Sys_ReadClipboardText();
    if (!clip)
        return;
    for (const char *p = clip; *p; p++)
        Field_HandleChar(field, (signed char)*p);
    Z_Free(clip);
}

void Field_Render(inputField_t *field, int x, int y, int size, int showCursor)
{
    int drawLen = field->widthInChars;
    int len = (int)strlen(field->text) + 1;
    int prestep = 0;
    if (len > drawLen) {
        if (field->scroll + drawLen > len) {
            field->scroll = len - drawLen;
            if (field->scroll < 0)
                field->scroll = 0;
        }
        prestep = field->scroll < 0 ? 0 : field->scroll;
    }
    if (prestep + drawLen > len)
        drawLen = len - prestep;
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

    if (!showCursor || (cls.realtime & 256))
        return;
    int cursorChar = key_overstrike ? 11 : 10;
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

// ---------------------------------------------------------------- console and chat keys

static void Con_RecallHistory(void)
{
    con_editLine = consoleHistory[con_historyCurrent % CON_HISTORY_LINES];
}

static void Con_RunEditLine(void)
{
    char *text = con_editLine.text;
    if (cls.state != CONN_ACTIVE && text[0] != '\\' && text[0] != '/') {
        // outside a game every line is a command
        int len = (int)strlen(text);
        if (len >= MAX_EDIT_LINE - 1)
            len = MAX_EDIT_LINE - 2;
        memmove(text + 1, text, len);
        text[0] = '\\';
        text[len + 1] = 0;
        con_editLine.cursor++;
    }
    Com_ConsolePrint("]%s\n", text);
    if (text[0] == '\\' || text[0] == '/') {
        Cbuf_AddText(text + 1);
        Cbuf_AddText("\n");
    } else if (!text[0]) {
        return;
    } else {
        Cbuf_AddText("cmd say ");
        Cbuf_AddText(text);
        Cbuf_AddText("\n");
    }
    consoleHistory[con_historyNext % CON_HISTORY_LINES] = con_editLine;
    con_historyNext++;
    con_historyCurrent = con_historyNext;
    Field_Reset(&con_editLine);
    con_editLine.widthInChars = con_fieldWidth;
    if (cls.state == CONN_DISCONNECTED)
        SCR_UpdateScreen();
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
    if (key == K_UPARROW || key == K_KP_UPARROW || (key == 'p' && ctrl) || (key == K_MWHEELUP && shift)) {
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
        if (con_chatLine.text[0] && cls.state == CONN_ACTIVE) {
            char command[MAX_STRING_CHARS];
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
    if (!waitForFire && strlen(stats) < 2)
        return 0;
    if (cls.inputFocus & INPUTFOCUS_CONSOLE)
        Con_SwitchConsole_f();
    IN_ClearButtons();
    if (Ys_stricmp(Key_BoundCommand(key), "+attack"))
        return 1;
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
    if (cls.inputFocus & INPUTFOCUS_MESSAGE) {
        Con_ChatKey(K_ESCAPE);
    } else if (cls.inputFocus & INPUTFOCUS_CGAME) {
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
    keys[key].down = down;
    if (down) {
        if (++keys[key].repeats == 1)
            key_anyDownCount++;
    } else {
        keys[key].repeats = 0;
        if (--key_anyDownCount < 0)
            key_anyDownCount = 0;
    }

    if (down && CL_EndScreenKey(key))
        return;

    if (key == '`' || key == '~') {
        if (down)
            Con_SwitchConsole_f();
        return;
    }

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
        Con_ConsoleKey(key);
    } else {
        CL_RunBinding(key, time);
    }
}

void CL_HandleCharEvent(int character)
{
    if (character == '`' || character == '~')
        return;
    if (cls.inputFocus & INPUTFOCUS_CONSOLE) {
        Field_HandleChar(&con_editLine, character);
    } else if (cls.inputFocus & INPUTFOCUS_UI) {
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
        if (keys[i].down)
            CL_HandleKeyEvent(i, 0, 0);
        keys[i].down = 0;
        keys[i].repeats = 0;
    }
}
