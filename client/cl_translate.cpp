// The translation table of interface texts ("scripts/translation.cfg")
// and the limbo chat lines the game modules pass between them.
#include "client/client.h"

// Keeps translations of interface texts in a hash table keyed by the English text, and a short
// list of chat lines, newest first. CL_TranslateText strips newlines, looks the text up through
// CL_FindTranslation and writes the chosen language's column, or the text itself when that is
// empty. A text not found becomes an entry with empty columns, so a later save lists it for
// translation. A file that fails to parse sets cl_translationLoadFailed, which blocks saving until
// another load clears it, so that file isn't overwritten with only part of its entries.
#define TRANSLATION_FILE "scripts/translation.cfg"

static translationEntry_t *cl_translations[TRANSLATION_BUCKETS];
static int cl_translationLoadFailed;
static char cl_translationVersion[MAX_TOKEN];

static char cl_limboLines[LIMBO_CHAT_LINES][LIMBO_CHAT_BYTES];

// The order of the columns: key i belongs to language i + 1 in CL_TranslationColumn. The parser
// expects the keys in this order, so the save must write them in it.
static const char *const cl_languageKeys[4] = { "french", "german", "italian", "spanish" };

int CL_TranslationHash(const char *text)
{
    int sum = 0;
    for (int i = 0; text[i]; i++) {
        signed char c = (signed char)text[i];
        // Folds case as Ys_stricmp does in the lookup; otherwise texts differing only in case
        // could land in different buckets and never be compared.
        if (c >= 'A' && c <= 'Z')
            c = (signed char)(c + ('a' - 'A'));
        // The position weighs in, so swapped letters differ: "ab" sums 97 * 119 + 98 * 120 =
        // 23303, "ba" 98 * 119 + 97 * 120 = 23302.
        sum += c * (i + 119);
    }
    // The mask needs TRANSLATION_BUCKETS to be a power of two, and gives a valid index even for a
    // negative sum.
    return sum & (TRANSLATION_BUCKETS - 1);
}

static char *CL_TranslationColumn(translationEntry_t *e, int language)
{
    switch (language) {
    case 1:
        return e->french;
    case 2:
        return e->german;
    case 3:
        return e->italian;
    // Any number but 1 to 3 lands on Spanish, so callers keep to 1 to 4.
    default:
        return e->spanish;
    }
}

// The version goes with the table: a reload (or a client restart) whose
// file has none saves the default version, not the one read before.
static void CL_FreeTranslations(void)
{
    // head is a reference, so the bucket itself ends up null and the table can be filled again.
    for (translationEntry_t *&head : cl_translations) {
        while (head) {
            translationEntry_t *next = head->next;
            free(head);
            head = next;
        }
    }
    cl_translationVersion[0] = 0;
}

// Null when the heap is exhausted.
static translationEntry_t *CL_NewTranslationEntry(const char *english, const char *const *translations)
{
    translationEntry_t *e = (translationEntry_t *)calloc(1, sizeof(*e));
    if (!e)
        return nullptr;
    Ys_strncpyz(e->english, english, TRANSLATION_TEXT);
    if (translations) {
        for (int i = 0; i < 4; i++)
            Ys_strncpyz(CL_TranslationColumn(e, i + 1), translations[i], TRANSLATION_TEXT);
    }
    return e;
}

translationEntry_t *CL_FindTranslation(const char *english, const char *const *translations, int loading)
{
    // link ends on the pointer that closes the chain, so a new entry goes to the end and a chain
    // keeps its order of entry.
    translationEntry_t **link = &cl_translations[CL_TranslationHash(english)];
    for (translationEntry_t *e = *link; e; e = e->next) {
        if (!Ys_stricmp(e->english, english)) {
            if (loading)
                Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: Duplicate string found: \"%s\"\n", english);
            return e;
        }
        link = &e->next;
    }
    translationEntry_t *e = CL_NewTranslationEntry(english, translations);
    if (!e)
        return nullptr;
    *link = e;
    if (!loading) {
        // A repeated miss is not reported again, since the entry just added is found next time.
        // The value 2 also saves the whole table at each miss.
        int debug = Cvar_IntValue("cl_debugTranslation");
        if (debug > 0)
            Com_ConsolePrint("Missing translation: '%s'\n", english);
        if (debug == 2)
            CL_SaveTranslationTable();
    }
    return e;
}

void CL_TranslateText(const char *text, char *out)
{
    if (!text) {
        Ys_strncpyz(out, "(null)", TRANSLATION_OUT_SIZE);
        return;
    }
    int language = Cvar_IntValue("cl_language");
    // The copy made here is cut to TRANSLATION_TEXT. An empty text must leave at this point, as
    // text[len - 1] below would read before its start.
    if (language < 1 || language > 4 || !text[0]) {
        Ys_strncpyz(out, text, TRANSLATION_TEXT);
        return;
    }

    int len = (int)strlen(text);
    int endsInNewline = text[len - 1] == '\n';
    char key[TRANSLATION_TEXT];
    int k = 0;
    // Newlines inside the text are dropped too, so "Yes" and "Yes\n" share one entry; the key is
    // cut to fit.
    for (int i = 0; text[i] && k < TRANSLATION_TEXT - 1; i++) {
        if (text[i] != '\n')
            key[k++] = text[i];
    }
    key[k] = 0;

    translationEntry_t *e = CL_FindTranslation(key, nullptr, 0);
    int marks = Cvar_IntValue("cl_debugTranslation") > 0;
    const char *open = marks ? "^1[" : "";
    const char *close = marks ? "]^7" : "";
    const char *translated = e ? CL_TranslationColumn(e, language) : "";
    if (translated[0]) {
        // Only a final newline comes back, behind the closing mark: "Yes\n" translated as "Oui"
        // gives "^1[Oui]^7\n" when marks are on.
        Com_sprintf(out, TRANSLATION_OUT_SIZE, "%s%s%s%s", open, translated, close,
                    endsInNewline ? "\n" : "");
        return;
    }
    char unchanged[TRANSLATION_TEXT];
    Ys_strncpyz(unchanged, text, sizeof(unchanged));
    int n = (int)strlen(unchanged);
    // Asked of the cut copy, not of endsInNewline: a text too long for the copy has lost its final
    // newline.
    int finalNewline = n && unchanged[n - 1] == '\n';
    if (finalNewline)
        unchanged[n - 1] = 0;
    Com_sprintf(out, TRANSLATION_OUT_SIZE, "%s%s%s%s", open, unchanged, close, finalNewline ? "\n" : "");
}

// The format specifiers of a text: every '%' with the character after it.
static void CL_FormatSpecifiers(const char *text, char *list, int size)
{
    int n = 0;
    for (const char *p = text; *p; p++) {
        if (*p != '%')
            continue;
        if (n + 4 > size)
            break;
        list[n++] = '%';
        // One character is kept: "%s has %i" gives "%s %i ", and "%.2f" gives "%. ". A '%' that
        // ends the text stands alone.
        if (p[1])
            list[n++] = *++p;
        list[n++] = ' ';
    }
    list[n] = 0;
}

int CL_CheckTranslationFormat(const char *english, const char *translation)
{
    // An empty translation is allowed, as CL_TranslateText then falls back on the English text.
    if (!translation[0])
        return 1;
    // Two characters of a text give at most three here, so the tripled size holds the whole list.
    static char a[3 * TRANSLATION_TEXT], b[3 * TRANSLATION_TEXT];
    CL_FormatSpecifiers(english, a, sizeof(a));
    CL_FormatSpecifiers(translation, b, sizeof(b));
    // The order counts: "%s %i" and "%i %s" don't match, since the arguments would be read with
    // the wrong types.
    return !strcmp(a, b);
}

// ---------------------------------------------------------------- loading and saving

typedef enum { LOAD_DONE, LOAD_BAD, LOAD_MISMATCH, LOAD_NO_MEMORY } translationLoad_t;

static translationLoad_t CL_ParseTranslations(const char **p, int *count)
{
    static char english[TRANSLATION_TEXT];
    static char translations[4][TRANSLATION_TEXT];
    for (;;) {
        const char *token = Com_Parse(p);
        if (!Ys_stricmp(token, "#version")) {
            Ys_strncpyz(cl_translationVersion, Com_Parse(p), sizeof(cl_translationVersion));
            continue;
        }
        // The empty token at the end of the text ends the load here, as does any other token
        // outside a block.
        if (strcmp(token, "{"))
            return LOAD_DONE;

        if (Ys_stricmp(Com_Parse(p), "english"))
            return LOAD_BAD;
        Ys_strncpyz(english, Com_Parse(p), sizeof(english));
        if (Cvar_IntValue("cl_debugTranslation") == 3)
            Com_ConsolePrint("%i Loading: \"%s\"\n", *count, english);
        for (int i = 0; i < 4; i++) {
            if (Ys_stricmp(Com_Parse(p), cl_languageKeys[i]))
                return LOAD_BAD;
            Ys_strncpyz(translations[i], Com_Parse(p), sizeof(translations[i]));
            if (!CL_CheckTranslationFormat(english, translations[i]))
                return LOAD_MISMATCH;
        }
        const char *const columns[4] = { translations[0], translations[1], translations[2], translations[3] };
        translationEntry_t *e = CL_FindTranslation(english, columns, 1);
        if (!e)
            return LOAD_NO_MEMORY;
        // For an entry already present this puts the later block's texts over the earlier ones, so
        // the last duplicate wins.
        for (int i = 0; i < 4; i++)
            Ys_strncpyz(CL_TranslationColumn(e, i + 1), translations[i], TRANSLATION_TEXT);

        token = Com_Parse(p);
        // The two numbers are optional; an entry without them keeps the offset it had, 0 when new.
        if (!Ys_stricmp(token, "offset")) {
            e->offset[0] = (float)atof(Com_Parse(p));
            e->offset[1] = (float)atof(Com_Parse(p));
            token = Com_Parse(p);
        }
        if (strcmp(token, "}"))
            return LOAD_BAD;
        (*count)++;
    }
}

void CL_LoadTranslationTable(void)
{
    cl_translationLoadFailed = 0;
    fsHandle_t f = 0;
    int len = FSH_FOpenFile(TRANSLATION_FILE, &f, FSMODE_READ);
    if (!f)
        return;
    if (len <= 0) {
        FS_CloseHandle(f);
        return;
    }
    char *buffer = (char *)malloc(len + 1);
    if (!buffer) {
        FS_CloseHandle(f);
        return;
    }
    len = FS_Read(buffer, len, f);
    // The parser needs a terminated text; a negative result from the read is treated as an empty
    // one, which loads no entries.
    buffer[len < 0 ? 0 : len] = 0;
    FS_CloseHandle(f);

    const char *p = buffer;
    int count = 0;
    translationLoad_t result = CL_ParseTranslations(&p, &count);
    if (result == LOAD_DONE) {
        Com_ConsolePrint("Loaded %i translation strings from " TRANSLATION_FILE "\n", count);
    } else if (result != LOAD_NO_MEMORY) {
        if (result == LOAD_MISMATCH)
            Com_ConsolePrint(S_COLOUR_YELLOW
                             "WARNING: Translation formatting doesn't match up with English version!\n");
        const char *end = p ? p : buffer + strlen(buffer);
        int line = 1;
        for (const char *c = buffer; c < end; c++) {
            if (*c == '\n')
                line++;
        }
        Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: Problem loading " TRANSLATION_FILE " on line %i\n", line);
        cl_translationLoadFailed = 1;
    }
    free(buffer);
}

// Whether every text of the entry reads back as one quoted token: the
// format has no escape for '"' and the parser empties longer tokens.
static int CL_TranslationWritable(const translationEntry_t *e)
{
    const char *const texts[5] = { e->english, e->french, e->german, e->italian, e->spanish };
    for (const char *text : texts) {
        if (strchr(text, '"') || strlen(text) >= MAX_TOKEN)
            return 0;
    }
    return 1;
}

static void CL_WriteTranslationField(fsHandle_t f, const char *head, const char *text)
{
    FS_Write(head, (int)strlen(head), f);
    FS_Write(text, (int)strlen(text), f);
    FS_Write("\"\n", 2, f);
}

void CL_SaveTranslationTable(void)
{
    if (cl_translationLoadFailed) {
        Com_ConsolePrint(S_COLOUR_YELLOW
                         "WARNING: Cannot save corrupted translation file. Please reload first.");
        return;
    }
    // The old table stays until the new one is whole; the close reports a
    // failed write.
    fsHandle_t f = FS_FOpenReplacement(TRANSLATION_FILE);
    if (!f)
        return;
    FS_PrintToFile(f, "#version\t\t\"%s\"\n",
                   cl_translationVersion[0] ? cl_translationVersion : "1.0 01/01/01");

    int total = 0, translated = 0, untranslated = 0;
    // translated entries first, then the rest
    for (int pass = 0; pass < 2; pass++) {
        for (translationEntry_t *head : cl_translations) {
            for (translationEntry_t *e = head; e; e = e->next) {
                // French alone decides which pass takes an entry, so each entry is handled in one
                // pass only.
                if ((e->french[0] != 0) != (pass == 0))
                    continue;
                if (!CL_TranslationWritable(e)) {
                    Com_ConsolePrint(S_COLOUR_YELLOW
                                     "WARNING: translation of \"%.60s\" cannot be saved and is "
                                     "left out\n",
                                     e->english);
                    continue;
                }
                FS_Write("{\n", 2, f);
                CL_WriteTranslationField(f, "\tenglish\t\t\"", e->english);
                CL_WriteTranslationField(f, "\tfrench\t\t\"", e->french);
                CL_WriteTranslationField(f, "\tgerman\t\t\"", e->german);
                CL_WriteTranslationField(f, "\titalian\t\t\"", e->italian);
                CL_WriteTranslationField(f, "\tspanish\t\t\"", e->spanish);
                FS_Write("}\n", 2, f);
                total++;
                if (pass == 0)
                    translated++;
                else
                    untranslated++;
            }
        }
    }

    int usedBuckets = 0, chained = 0, longest = 0;
    for (translationEntry_t *head : cl_translations) {
        int length = 0;
        for (translationEntry_t *e = head; e; e = e->next)
            length++;
        if (length) {
            usedBuckets++;
            // The average is over buckets in use: chains of 3 and 1 give 4 / 2 = 2.00, with 3 the
            // longest. Entries left out of the file count here, though not in Total.
            chained += length;
        }
        if (length > longest)
            longest = length;
    }
    if (FS_CloseReplacement(f, TRANSLATION_FILE)) {
        Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: couldn't write " TRANSLATION_FILE "\n");
        return;
    }
    Com_ConsolePrint(
        "Saved translation table.\nTotal = %i, Translated = %i, Untranslated = %i, aveblen = %2.2f, "
        "maxblen = %i\n",
        total, translated, untranslated, usedBuckets ? (float)chained / usedBuckets : 0.0f, longest);
}

void CL_ReloadTranslationTable(void)
{
    // Freed first, so entries gone from the file, and those added by misses, don't outlive the
    // reload.
    CL_FreeTranslations();
    CL_LoadTranslationTable();
}

void CL_InitTranslations(void)
{
    CL_ReloadTranslationTable();
}

// ---------------------------------------------------------------- limbo chat lines

void CL_AddLimboChatLine(const char *text)
{
    memmove(cl_limboLines[1], cl_limboLines[0], sizeof(cl_limboLines[0]) * (LIMBO_CHAT_LINES - 1));
    char *out = cl_limboLines[0];
    const int room = LIMBO_CHAT_BYTES - 1;
    int written = 0, visible = 0;
    while (*text && visible < LIMBO_CHAT_VISIBLE && written < room) {
        // A colour code takes two bytes of room but no visible place, and one that wouldn't fit
        // whole ends the line rather than being split.
        if (IsColourCode(text)) {
            if (written + 2 > room)
                break;
            out[written++] = *text++;
            out[written++] = *text++;
            continue;
        }
        out[written++] = *text++;
        visible++;
    }
    out[written] = 0;
}

int CL_LimboChatLine(int index, char *out)
{
    if (index < 0 || index >= LIMBO_CHAT_LINES)
        return 0;
    strncpy(out, cl_limboLines[index], LIMBO_CHAT_VISIBLE);
    return 1;
}
