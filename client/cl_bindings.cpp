// The key table beneath the key layer: which keys are down, their names in
// five languages, their bindings and the commands on them, and the
// overstrike mode; the key events that use it are cl_keys.cpp's.
#include "client/client.h"

// Turns key codes into names and back, and keeps the command text bound to each key. The console
// commands resolve a typed name with Key_NameToCode and store the text through Key_BindCommand,
// which owns a heap copy per key in the shared table. Key_SaveBindings walks the same table and
// writes lines that those commands read back, so an untranslated name from Key_CodeToName must be
// one that Key_NameToCode accepts. Translated names are for display and need not read back.
keyState_t keys[MAX_KEYS];
int key_anyDownCount;
int key_overstrike;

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
// The row with the null name ends both walks over the table, so a new key goes above it and the
// count here rises with it.
static_assert(sizeof(keyNames) / sizeof(keyNames[0]) == 108, "107 key names and the end");

// Names shown to players in French, German, Italian and Spanish (bytes of
// code page 1252); a key not listed here has its English name everywhere.
typedef struct {
    int keynum;
    // Indexed by cl_language - 1: French 0, German 1, Italian 2, Spanish 3.
    const char *names[4];
} keyNameTranslation_t;

// A hex escape takes in every hex digit that follows it, which is why literals are split after
// one: joined, the C of "CKTASTE" would be read as part of the \xDC before it.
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

// Knows the lower-case digits that Key_CodeToName writes with %02x; any other character counts as
// 0.
static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Tries the forms from cheapest to dearest: a single character, a four-character hex code, then
// the name table. The answer is -1 for null, empty or unknown names, and callers must test for it
// before indexing keys.
int Key_NameToCode(const char *name)
{
    if (!name || !name[0])
        return -1;
    // A single character is its own code with its case kept, so "a" gives 97 and "A" gives 65. The
    // cast keeps bytes from 128 up from turning negative where char is signed, so that the test
    // can refuse them.
    if (!name[1])
        return (unsigned char)name[0] >= 128 ? -1 : (unsigned char)name[0];
    // "0x1f" gives 1 * 16 + 15 = 31. The length test keeps other names that begin with 0x out of
    // this form.
    if (name[0] == '0' && name[1] == 'x' && strlen(name) == 4)
        return HexDigit(name[2]) * 16 + HexDigit(name[3]);
    for (const keyNameEntry_t *k = keyNames; k->name; k++) {
        if (!Ys_stricmp(name, k->name))
            return k->keynum;
    }
    return -1;
}

// Null tells Key_CodeToName to fall back on the hex form.
static const char *EnglishKeyName(int code)
{
    for (const keyNameEntry_t *k = keyNames; k->name; k++) {
        if (k->keynum == code)
            return k->name;
    }
    return nullptr;
}

// The result may lie in the static buffer, which a later call can overwrite, so use or copy it
// before asking for another name. With translate 0 the name is the one for bind lines; otherwise
// it follows the player's language.
const char *Key_CodeToName(int code, int translate)
{
    static char text[8];
    if (code == -1)
        return "<KEY NOT FOUND>";
    if (code < 0 || code > 255)
        return "<OUT OF RANGE>";
    // Printable characters name themselves. The quote, and for bind lines the semicolon too, fall
    // through to the tables and the hex form, so neither stands bare as a key name in a saved
    // line.
    if (code > 32 && code < 127 && code != '"' && (code != ';' || translate)) {
        text[0] = (char)code;
        text[1] = 0;
        return text;
    }
    // Language 0 or a value outside 1 to 4 skips the translations and gives the English name.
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
    // The code is at most 255 here, so four characters and the terminator fit the buffer. Code 7
    // becomes "0x07", which Key_NameToCode turns back into 7.
    Com_sprintf(text, sizeof(text), "0x%02x", code);
    return text;
}

// ---------------------------------------------------------------- bindings

// A binding whose "bind" line (Key_SaveBindings) reads back as the same
// text: no '"' or line break, and the line within what the buffer runs.
static int Key_BindingWritable(int code, const char *text)
{
    if (strpbrk(text, "\"\r\n"))
        return 0;
    // The 8 counts "bind " (5), the space after the key name (1) and the two quotes (2). For F1
    // and "+attack" the line is 8 + 2 + 7 = 17 characters.
    return 8 + (int)strlen(Key_CodeToName(code, 0)) + (int)strlen(text) <= MAX_CMD_LINE;
}

// Replaces the key's text with a heap copy. The old copy is freed before the new one is made, so
// text must not point into the binding being replaced, and it must not be null. An empty text is
// stored as an empty string, which HasBinding treats as unbound.
void Key_BindCommand(int code, const char *text)
{
    if (code < 0 || code >= MAX_KEYS)
        return;
    if (!Key_BindingWritable(code, text)) {
        // Written anyway, it would load back cut, its end run as a command.
        Com_ConsolePrint("%s cannot be bound to that text (a '\"', a line break, or too long).\n",
                         Key_CodeToName(code, 0));
        return;
    }
    if (keys[code].binding)
        Z_Free(keys[code].binding);
    keys[code].binding = Z_CopyString(text);
    // the configuration file must be written again
    cvar_changedFlags |= CVF_ARCHIVE;
}

// Gives an empty string instead of null for a bad code or an unbound key. The pointer belongs to
// the table and dies with the next Key_BindCommand on that key.
const char *Key_BoundCommand(int code)
{
    if (code < 0 || code >= MAX_KEYS || !keys[code].binding)
        return "";
    return keys[code].binding;
}

// Compares whole binding texts and answers the lowest matching code. An empty text finds a key
// that was unbound, whose binding is "", but not one that was never bound, whose binding is null.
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

// Does not check the range of code; callers pass a loop index or a code that Key_NameToCode
// accepted.
static int HasBinding(int code)
{
    return keys[code].binding && keys[code].binding[0];
}

// With only a key name it shows the binding. With more words it joins them from the third on, so
// "bind x say hello" needs no quotes.
static void Key_BindKey_f(void)
{
    if (Cmd_ArgCount() < 2) {
        Com_ConsolePrint("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int code = Key_NameToCode(Cmd_Arg(1));
    // This must precede HasBinding, which would index the table with -1.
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
    // Binding an empty text, instead of clearing the pointer, also marks the configuration as
    // changed.
    Key_BindCommand(code, "");
}

static void Key_UnbindEverything_f(void)
{
    for (int i = 0; i < MAX_KEYS; i++) {
        // Keys that were never bound are skipped, so no empty strings are allocated for them.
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

// Starts with "unbindall" so that loading the file replaces the bindings in force; without it, a
// key the player had unbound would keep an earlier binding. The text is quoted without escapes,
// which works because Key_BindCommand refuses quotes and line breaks.
void Key_SaveBindings(int fileHandle)
{
    FS_PrintToFile(fileHandle, "unbindall\n");
    for (int i = 0; i < MAX_KEYS; i++) {
        // The untranslated name is needed here: Key_NameToCode does not search the translations,
        // so "EINGABETASTE" would not load back.
        if (HasBinding(i))
            FS_PrintToFile(fileHandle, "bind %s \"%s\"\n", Key_CodeToName(i, 0), keys[i].binding);
    }
}

void Key_RegisterCommands(void)
{
    // Saved configurations contain "bind" and "unbindall" lines, so renaming these commands would
    // make existing files unreadable.
    Cmd_AddCommand("bind", Key_BindKey_f);
    Cmd_AddCommand("unbind", Key_UnbindKey_f);
    Cmd_AddCommand("unbindall", Key_UnbindEverything_f);
    Cmd_AddCommand("bindlist", Key_ListBindings_f);
}

// Copies the name out because it may lie in the static buffer of Key_CodeToName. A null buffer or
// a size of 0 or less is ignored.
void CL_KeyCodeName(int key, char *buffer, int size)
{
    if (buffer && size > 0)
        Ys_strncpyz(buffer, Key_CodeToName(key, 1), size);
}

// The caller gets a copy because the table's own text is freed when the key is bound again.
void CL_KeyBindingText(int key, char *buffer, int size)
{
    if (buffer && size > 0)
        Ys_strncpyz(buffer, Key_BoundCommand(key), size);
}
