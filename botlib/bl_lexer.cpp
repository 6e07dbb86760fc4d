// The script lexer: strings, literals, numbers, names and punctuation from
// a text in memory, with comments and white space skipped and lines counted.
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"

// Turns a script held in memory into tokens. A script comes from a file or a memory block, and
// both loaders build one block with the header first and zero-ended text behind it. Lex_ReadToken
// skips white space, picks a scanner by the first character and keeps a copy of the token, so one
// token can be handed back. The Expect functions report a mismatch, while the Check functions step
// back quietly so that the caller can try something else. Read position, line count and flags live
// in the script; the base folder is shared by all file loads.
const lexPunctuation_t lex_defaultPunctuations[] = {
    { ">>=", P_RSHIFT_ASSIGN, nullptr },
    { "<<=", P_LSHIFT_ASSIGN, nullptr },
    { "...", P_PARMS, nullptr },
    { "##", P_PRECOMPMERGE, nullptr },
    { "&&", P_LOGIC_AND, nullptr },
    { "||", P_LOGIC_OR, nullptr },
    { ">=", P_LOGIC_GEQ, nullptr },
    { "<=", P_LOGIC_LEQ, nullptr },
    { "==", P_LOGIC_EQ, nullptr },
    { "!=", P_LOGIC_UNEQ, nullptr },
    { "*=", P_MUL_ASSIGN, nullptr },
    { "/=", P_DIV_ASSIGN, nullptr },
    { "%=", P_MOD_ASSIGN, nullptr },
    { "+=", P_ADD_ASSIGN, nullptr },
    { "-=", P_SUB_ASSIGN, nullptr },
    { "++", P_INC, nullptr },
    { "--", P_DEC, nullptr },
    { "&=", P_BIN_AND_ASSIGN, nullptr },
    { "|=", P_BIN_OR_ASSIGN, nullptr },
    { "^=", P_BIN_XOR_ASSIGN, nullptr },
    { ">>", P_RSHIFT, nullptr },
    { "<<", P_LSHIFT, nullptr },
    { "->", P_POINTERREF, nullptr },
    { "::", P_CPP1, nullptr },
    { ".*", P_CPP2, nullptr },
    { "*", P_MUL, nullptr },
    { "/", P_DIV, nullptr },
    { "%", P_MOD, nullptr },
    { "+", P_ADD, nullptr },
    { "-", P_SUB, nullptr },
    { "=", P_ASSIGN, nullptr },
    { "&", P_BIN_AND, nullptr },
    { "|", P_BIN_OR, nullptr },
    { "^", P_BIN_XOR, nullptr },
    { "~", P_BIN_NOT, nullptr },
    { "!", P_LOGIC_NOT, nullptr },
    { ">", P_LOGIC_GREATER, nullptr },
    { "<", P_LOGIC_LESS, nullptr },
    { ".", P_REF, nullptr },
    { ",", P_COMMA, nullptr },
    { ";", P_SEMICOLON, nullptr },
    { ":", P_COLON, nullptr },
    { "?", P_QUESTIONMARK, nullptr },
    { "(", P_PARENTHESESOPEN, nullptr },
    { ")", P_PARENTHESESCLOSE, nullptr },
    { "{", P_BRACEOPEN, nullptr },
    { "}", P_BRACECLOSE, nullptr },
    { "[", P_SQBRACKETOPEN, nullptr },
    { "]", P_SQBRACKETCLOSE, nullptr },
    { "\\", P_BACKSLASH, nullptr },
    { "#", P_PRECOMP, nullptr },
    { "$", P_DOLLAR, nullptr },
    { nullptr, 0, nullptr },
};

// Put in front of the file names given to Lex_LoadFile; while it is empty, names are used as they
// are.
static char lex_baseFolder[64];

// ---------------------------------------------------------------- messages

static void Lex_Report(lexScript_t *script, int severity, const char *fmt, va_list args)
{
    // The message is formatted first and then printed through %s, so percent signs in quoted
    // script text are not taken as format codes. Text beyond 1023 characters is cut.
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, args);
    botimport.Print(severity, "file %s, line %d: %s\n", script->fileName, script->line, text);
}

// Only prints; reading is not stopped here, so callers return 0 themselves after calling it. The
// line shown is where the read position stands now, which can be past the start of the token.
void Lex_Error(lexScript_t *script, const char *fmt, ...)
{
    if (script->flags & LEXFL_NOERRORS)
        return;
    va_list args;
    va_start(args, fmt);
    Lex_Report(script, BOTPRINT_ERROR, fmt, args);
    va_end(args);
}

// Silenced by its own flag, so a script can hide warnings and still show errors.
void Lex_Warning(lexScript_t *script, const char *fmt, ...)
{
    if (script->flags & LEXFL_NOWARNINGS)
        return;
    va_list args;
    va_start(args, fmt);
    Lex_Report(script, BOTPRINT_WARNING, fmt, args);
    va_end(args);
}

// ---------------------------------------------------------------- punctuation index

void Lex_SetPunctuation(lexScript_t *script, const lexPunctuation_t *list)
{
    // A null list selects the default table. Any other list must end with an entry whose text is
    // null, because the count below stops there.
    if (!list)
        list = lex_defaultPunctuations;
    int count = 0;
    while (list[count].text)
        count++;

    // The old heads and entries share one block, so this single free drops both before the new
    // index is built.
    BotMem_Free(script->punctuationTable);
    // One block: the 256 chain heads, then the chained copies of the entries.
    int bytes = 256 * (int)sizeof(lexPunctuation_t *) + count * (int)sizeof(lexPunctuation_t);
    script->punctuationTable = (lexPunctuation_t **)BotMem_AllocCleared(bytes);
    script->punctuationIndex = (lexPunctuation_t *)(script->punctuationTable + 256);
    // The list is kept by pointer, and the copied entries still point at its strings, so a
    // caller's list must outlive the script or the next call of this function.
    script->punctuations = list;

    for (int i = 0; i < count; i++) {
        lexPunctuation_t *p = &script->punctuationIndex[i];
        *p = list[i];
        // The copied link belongs to the caller's table and is cleared before the entry joins a
        // chain of this script.
        p->next = nullptr;
        int len = (int)strlen(p->text);
        lexPunctuation_t **link = &script->punctuationTable[(unsigned char)p->text[0]];
        // Longest first; equal lengths keep the list order.
        while (*link && (int)strlen((*link)->text) >= len)
            link = &(*link)->next;
        // Inserting before the first shorter entry keeps the chain sorted. With the default list
        // the chain for '>' becomes ">>=", ">=", ">>", ">", so the first match found is also the
        // longest one.
        p->next = *link;
        *link = p;
    }
}

// Walks the list in its original order rather than the chains, since an id does not tell the first
// character. The first entry with the id wins.
const char *Lex_PunctuationText(lexScript_t *script, int id)
{
    for (const lexPunctuation_t *p = script->punctuations; p && p->text; p++) {
        if (p->id == id)
            return p->text;
    }
    return "unkown punctuation";
}

// ---------------------------------------------------------------- loading

// fileSized: a file's length, which the zone may not hold (null then).
static lexScript_t *Lex_Allocate(int length, const char *name, int fileSized)
{
    // Header, text and one terminating byte go into a single block. A length whose sum would
    // overflow an int is turned into a request for -1 bytes.
    int bytes = length <= INT_MAX - (int)sizeof(lexScript_t) - 1 ? (int)sizeof(lexScript_t) + length + 1 : -1;
    lexScript_t *script = (lexScript_t *)(fileSized ? BotMem_TryAllocCleared(bytes) : BotMem_Alloc(bytes));
    if (!script)
        return nullptr;
    // Clears the header only. This also makes the punctuation table pointer null before
    // Lex_SetPunctuation, further down, passes it to the free call.
    memset(script, 0, sizeof(*script));
    script->buffer = (char *)(script + 1);
    // The scanners stop on this zero byte instead of comparing with the end pointer at each step,
    // so the text must stay terminated.
    script->buffer[length] = 0;
    Ys_strncpyz(script->fileName, name, sizeof(script->fileName));
    script->scriptPtr = script->buffer;
    script->lastScriptPtr = script->buffer;
    script->end = script->buffer + length;
    script->length = length;
    script->line = 1;
    script->lastLine = 1;
    Lex_SetPunctuation(script, nullptr);
    return script;
}

// Returns null when the file can't be opened, reports a negative length or doesn't fit in memory;
// only the last case prints a message. The script keeps the name without the base folder, and that
// is the name later messages show.
lexScript_t *Lex_LoadFile(const char *fileName)
{
    char path[64];
    if (lex_baseFolder[0])
        Com_sprintf(path, sizeof(path), "%s/%s", lex_baseFolder, fileName);
    else
        Com_sprintf(path, sizeof(path), "%s", fileName);

    int handle = 0;
    int length = botimport.FS_FOpenFile(path, &handle, 0);
    if (!handle)
        return nullptr;
    // The handle is open from here on, so each way out has to close it.
    if (length < 0) {
        botimport.FS_CloseHandle(handle);
        return nullptr;
    }
    lexScript_t *script = Lex_Allocate(length, fileName, 1);
    if (!script) {
        botimport.FS_CloseHandle(handle);
        botimport.Print(BOTPRINT_WARNING, "%s: no memory for %d bytes, file ignored\n", path, length);
        return nullptr;
    }
    int got = botimport.FS_Read(script->buffer, length, handle);
    botimport.FS_CloseHandle(handle);
    // A short read leaves zeros behind, which end the text there.
    if (got < length)
        memset(script->buffer + (got > 0 ? got : 0), 0, length - (got > 0 ? got : 0));
    // Removing comments can shorten the text, so length and end are set again from the returned
    // size.
    script->length = Com_StripComments(script->buffer);
    script->end = script->buffer + script->length;
    return script;
}

// The text is copied, so the caller may release its own buffer afterwards. A negative length gives
// an empty script. Comments stay in this copy and are skipped while reading.
lexScript_t *Lex_LoadMemory(const char *text, int length, const char *name)
{
    if (length < 0)
        length = 0;
    lexScript_t *script = Lex_Allocate(length, name, 0);
    memcpy(script->buffer, text, length);
    return script;
}

// The table goes first because its pointer is stored in the script. The text lies in the same
// block as the header, so the white space pointers inside tokens become invalid here too.
void Lex_Free(lexScript_t *script)
{
    if (!script)
        return;
    BotMem_Free(script->punctuationTable);
    BotMem_Free(script);
}

void Lex_SetBaseFolder(const char *folder)
{
    Ys_strncpyz(lex_baseFolder, folder, sizeof(lex_baseFolder));
}

// Replaces the whole set; to add one flag, combine it with the result of Lex_GetFlags.
void Lex_SetFlags(lexScript_t *script, int flags)
{
    script->flags = flags;
}

int Lex_GetFlags(lexScript_t *script)
{
    return script->flags;
}

// Goes back to the start of the text and forgets a handed-back token. Flags and punctuation stay
// as they were set.
void Lex_Reset(lexScript_t *script)
{
    script->scriptPtr = script->buffer;
    script->lastScriptPtr = script->buffer;
    script->whiteSpaceStart = nullptr;
    script->whiteSpaceEnd = nullptr;
    script->tokenAvailable = 0;
    script->line = 1;
    script->lastLine = 1;
    memset(&script->token, 0, sizeof(script->token));
}

// ---------------------------------------------------------------- white space

// Skips white space (every byte not above 32 taken as signed) and comments;
// 0 at the end of the text.
static int Lex_SkipWhiteSpace(lexScript_t *script)
{
    // White space and comments may alternate, so the loop starts over after each comment until
    // something else is found. At the end of the text the position stays on the zero byte, and
    // further calls return 0 again.
    for (;;) {
        while ((signed char)*script->scriptPtr <= ' ') {
            if (!*script->scriptPtr)
                return 0;
            if (*script->scriptPtr == '\n')
                script->line++;
            script->scriptPtr++;
        }
        if (script->scriptPtr[0] != '/')
            return 1;
        if (script->scriptPtr[1] == '/') {
            script->scriptPtr += 2;
            while (*script->scriptPtr != '\n') {
                if (!*script->scriptPtr)
                    return 0;
                script->scriptPtr++;
            }
            // The scan above stopped on the newline, which is stepped over here and so has to be
            // counted here.
            script->line++;
            script->scriptPtr++;
        } else if (script->scriptPtr[1] == '*') {
            script->scriptPtr += 2;
            while (script->scriptPtr[0] != '*' || script->scriptPtr[1] != '/') {
                // An unclosed block comment runs to the end of the text and counts as the end,
                // without a message.
                if (!*script->scriptPtr)
                    return 0;
                if (*script->scriptPtr == '\n')
                    script->line++;
                script->scriptPtr++;
            }
            script->scriptPtr += 2;
        } else {
            // A slash that opens no comment is left in place for the token scanners, which can
            // read it as "/" or "/=".
            return 1;
        }
    }
}

// Hands out, byte by byte, the gap in front of the token scanned last, including any comments in
// it, and gives 0 once the gap is used up. The mask keeps bytes above 127 positive.
int Lex_NextWhiteSpaceChar(lexScript_t *script)
{
    if (script->whiteSpaceStart != script->whiteSpaceEnd)
        return *script->whiteSpaceStart++ & 0xff;
    return 0;
}

// ---------------------------------------------------------------- strings and literals

static int Lex_HexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

// Reads the escape at the read position (just after the backslash) into ch.
static void Lex_ReadEscape(lexScript_t *script, char *ch)
{
    unsigned value;
    int c = *script->scriptPtr;
    switch (c) {
    case '\\':
    case '"':
    case '\'':
    case '?':
        value = c;
        script->scriptPtr++;
        break;
    case 'a':
        value = 7;
        script->scriptPtr++;
        break;
    case 'b':
        value = 8;
        script->scriptPtr++;
        break;
    case 'f':
        value = 12;
        script->scriptPtr++;
        break;
    case 'n':
        value = 10;
        script->scriptPtr++;
        break;
    case 'r':
        value = 13;
        script->scriptPtr++;
        break;
    case 't':
        value = 9;
        script->scriptPtr++;
        break;
    case 'v':
        value = 11;
        script->scriptPtr++;
        break;
    case 'x':
        script->scriptPtr++;
        value = 0;
        // Digits are taken until a character has no digit value: "\x41" gives 4 * 16 + 1 = 65, the
        // letter A. There is no fixed digit count, so a following digit belongs to the escape.
        for (int d; (d = Lex_HexDigitValue(*script->scriptPtr)) >= 0; script->scriptPtr++) {
            value = value * 16 + d;
            if (value > 256)
                value = 256; // saturates; anything above 255 is reported the same
        }
        break;
    default:
        // Numeric escapes are decimal, not octal as in C: "\065" gives 65, while C would give 53.
        if (c >= '0' && c <= '9') {
            value = 0;
            for (; *script->scriptPtr >= '0' && *script->scriptPtr <= '9'; script->scriptPtr++) {
                value = value * 10 + (*script->scriptPtr - '0');
                if (value > 256)
                    value = 256;
            }
            break;
        }
        Lex_Error(script, "unknown escape char");
        value = 0;
        break;
    }
    // Values too large for a byte are kept as 255 with a warning, so "\300" yields 255 and reading
    // goes on.
    if (value > 255) {
        Lex_Warning(script, "too large value in escape character");
        value = 255;
    }
    *ch = (char)value;
}

// Strings and literals; the quote character decides the type.
static int Lex_ReadString(lexScript_t *script, scriptToken_t *token, int quote)
{
    int len = 0;
    token->type = quote == '"' ? LEXTOK_STRING : LEXTOK_LITERAL;
    // The opening quote is stored as part of the token text; the strip functions remove the quotes
    // when a caller wants the bare string.
    token->text[len++] = *script->scriptPtr++;
    for (;;) {
        // The length limit applies only to characters that would be added. A closing quote,
        // newline or end of text falls through to its own case, even when the buffer is full.
        int c = *script->scriptPtr;
        // 1020 characters fit between the quotes.
        if (c != quote && c && c != '\n' && len >= MAX_TOKEN - 3) {
            token->text[len] = 0;
            Lex_Error(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        // An escaped quote is consumed here and so never reaches the test for the closing quote.
        // With the flag set, a backslash is an ordinary character.
        if (c == '\\' && !(script->flags & LEXFL_NOESCAPES)) {
            script->scriptPtr++;
            Lex_ReadEscape(script, &token->text[len]);
            len++;
            continue;
        }
        if (c == quote) {
            script->scriptPtr++;
            if (script->flags & LEXFL_NOSTRINGJOIN)
                break;
            // Adjacent strings with the same quote are joined, so "ab" followed by "cd" becomes
            // one token "abcd", even across lines or comments. When no such string follows,
            // position and line count are both restored, because the skip may have changed both.
            char *after = script->scriptPtr;
            int line = script->line;
            if (Lex_SkipWhiteSpace(script) && *script->scriptPtr == quote) {
                script->scriptPtr++;
                continue;
            }
            script->scriptPtr = after;
            script->line = line;
            break;
        }
        if (!c) {
            token->text[len] = 0;
            Lex_Error(script, "missing trailing quote");
            return 0;
        }
        if (c == '\n') {
            token->text[len] = 0;
            Lex_Error(script, "newline inside string %s", token->text);
            return 0;
        }
        token->text[len++] = (char)c;
        script->scriptPtr++;
    }
    token->text[len++] = (char)quote;
    token->text[len] = 0;
    // For strings and literals the subtype is the length with both quotes, so "abc" gives 5.
    token->subtype = len;
    return 1;
}

// ---------------------------------------------------------------- numbers

uint32_t Lex_DoubleToUnsigned(double value)
{
    // Only NaN differs from itself; it and the infinities have no integer value and become 0.
    if (!(value == value) || isinf(value))
        return 0;
    // Drops the fraction towards zero and wraps into 32 bits. fmod keeps the sign, so -1.5 becomes
    // -1 and then 4294967295, which keeps the final cast in range.
    value = fmod(trunc(value), 4294967296.0);
    if (value < 0)
        value += 4294967296.0;
    return (uint32_t)value;
}

// Works from the token text, so the text must be terminated and the base bits set before the call.
// Integers wrap at 32 bits: 4294967296 gives 0.
static void Lex_NumberValue(scriptToken_t *token)
{
    const char *p = token->text;
    token->intValue = 0;
    token->floatValue = 0;
    // Tested before the bases, because "0.5" starts with 0 and carries the octal bit along with
    // the float bit.
    if (token->subtype & LEXNUM_FLOAT) {
        double value = 0, place = 0;
        int point = 0;
        for (; *p; p++) {
            if (*p == '.') {
                // A second point ends the value: "1.2.3" gives the float 1.2 and the integer 0.
                if (point) {
                    token->floatValue = value;
                    token->intValue = 0;
                    return;
                }
                point = 1;
                place = 1;
                continue;
            }
            if (point) {
                // Each digit after the point weighs a tenth of the one before: "3.25" goes 3, then
                // 3 + 2 * 0.1, then 3.2 + 5 * 0.01.
                place /= 10;
                value += (*p - '0') * place;
            } else {
                value = value * 10 + (*p - '0');
            }
        }
        token->floatValue = value;
        token->intValue = Lex_DoubleToUnsigned(value);
        return;
    }
    uint32_t value = 0;
    if (token->subtype & LEXNUM_HEX) {
        // Skips the "0x" prefix, so "0x1F" gives 1 * 16 + 15 = 31.
        for (p += 2; *p; p++)
            value = value * 16 + Lex_HexDigitValue(*p);
    } else if (token->subtype & LEXNUM_BINARY) {
        for (p += 2; *p; p++)
            value = value * 2 + (*p - '0');
    } else if (token->subtype & LEXNUM_OCTAL) {
        // Skips the leading zero: "017" gives 1 * 8 + 7 = 15, and a lone "0" runs no step and
        // stays 0.
        for (p += 1; *p; p++)
            value = value * 8 + (*p - '0');
    } else {
        for (; *p; p++)
            value = value * 10 + (*p - '0');
    }
    token->intValue = value;
    token->floatValue = value;
}

// Works on a local pointer and stores the read position when done or when the number is too long.
// A minus sign is not part of a number here; the signed readers handle it as a token of its own.
static int Lex_ReadNumber(lexScript_t *script, scriptToken_t *token)
{
    int len = 0;
    char *p = script->scriptPtr;
    token->type = LEXTOK_NUMBER;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        token->text[len++] = *p++;
        token->text[len++] = *p++;
        while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')) {
            if (len >= MAX_TOKEN - 1) {
                token->text[len] = 0;
                script->scriptPtr = p;
                Lex_Error(script, "hexadecimal number longer than MAX_TOKEN = %d", MAX_TOKEN);
                return 0;
            }
            token->text[len++] = *p++;
        }
        token->subtype = LEXNUM_HEX;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        token->text[len++] = *p++;
        token->text[len++] = *p++;
        while (*p == '0' || *p == '1') {
            if (len >= MAX_TOKEN - 1) {
                token->text[len] = 0;
                script->scriptPtr = p;
                Lex_Error(script, "binary number longer than MAX_TOKEN = %d", MAX_TOKEN);
                return 0;
            }
            token->text[len++] = *p++;
        }
        token->subtype = LEXNUM_BINARY;
    } else {
        // A leading zero means octal until an 8 or 9 turns up, so "017" is octal and "089" is
        // decimal 89.
        int points = 0, octal = p[0] == '0';
        while ((*p >= '0' && *p <= '9') || *p == '.') {
            if (len >= MAX_TOKEN - 2) {
                token->text[len] = 0;
                script->scriptPtr = p;
                Lex_Error(script, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
                return 0;
            }
            if (*p == '.')
                points++;
            else if (*p == '8' || *p == '9')
                octal = 0;
            token->text[len++] = *p++;
        }
        token->subtype = octal ? LEXNUM_OCTAL : LEXNUM_DECIMAL;
        if (points)
            token->subtype |= LEXNUM_FLOAT;
    }
    token->text[len] = 0;
    // Takes at most one l and one u, in either order and case; a number with a point takes no u.
    // The suffix is left out of the text, so "10ul" has the text "10" and two more subtype bits.
    for (int i = 0; i < 2; i++) {
        if ((*p == 'l' || *p == 'L') && !(token->subtype & LEXNUM_LONG)) {
            token->subtype |= LEXNUM_LONG;
            p++;
        } else if ((*p == 'u' || *p == 'U') && !(token->subtype & (LEXNUM_UNSIGNED | LEXNUM_FLOAT))) {
            token->subtype |= LEXNUM_UNSIGNED;
            p++;
        } else {
            break;
        }
    }
    script->scriptPtr = p;
    Lex_NumberValue(token);
    if (!(token->subtype & LEXNUM_FLOAT))
        token->subtype |= LEXNUM_INTEGER;
    return 1;
}

// ---------------------------------------------------------------- names, punctuation, primitives

static int Lex_IsNameChar(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Accepts digits in any place; Lex_ReadToken makes sure that a name doesn't start with one. The
// subtype is the length of the name.
static int Lex_ReadName(lexScript_t *script, scriptToken_t *token)
{
    int len = 0;
    token->type = LEXTOK_NAME;
    while (Lex_IsNameChar(*script->scriptPtr)) {
        if (len >= MAX_TOKEN - 1) {
            token->text[len] = 0;
            Lex_Error(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        token->text[len++] = *script->scriptPtr++;
    }
    token->text[len] = 0;
    token->subtype = len;
    return 1;
}

// Returns 0 without moving when no entry of the chain matches; the caller then reports the error.
static int Lex_ReadPunctuation(lexScript_t *script, scriptToken_t *token)
{
    const lexPunctuation_t *p = script->punctuationTable[(unsigned char)*script->scriptPtr];
    for (; p; p = p->next) {
        int len = (int)strlen(p->text);
        // The check against the end keeps a match inside the text, and the chain order makes the
        // longest punctuation win, ">>=" before ">>".
        if (script->end - script->scriptPtr >= len && !strncmp(script->scriptPtr, p->text, len)) {
            memcpy(token->text, p->text, len + 1);
            script->scriptPtr += len;
            token->type = LEXTOK_PUNCTUATION;
            token->subtype = p->id;
            return 1;
        }
    }
    return 0;
}

// Used when the primitive flag is set, for words that run up to white space or a ';'. Such tokens
// have type 0 and subtype 0. Quoted strings and numbers don't come here, as Lex_ReadToken tests
// for them first.
static int Lex_ReadPrimitive(lexScript_t *script, scriptToken_t *token)
{
    int len = 0;
    // A ';' of its own is one token, so that a read always moves on.
    if (*script->scriptPtr == ';')
        token->text[len++] = *script->scriptPtr++;
    else {
        while ((signed char)*script->scriptPtr > ' ' && *script->scriptPtr != ';') {
            if (len >= MAX_TOKEN - 1) {
                token->text[len] = 0;
                Lex_Error(script, "primitive token longer than MAX_TOKEN = %d", MAX_TOKEN);
                return 0;
            }
            token->text[len++] = *script->scriptPtr++;
        }
    }
    token->text[len] = 0;
    token->type = 0;
    token->subtype = 0;
    return 1;
}

// ---------------------------------------------------------------- reading

int Lex_ReadToken(lexScript_t *script, scriptToken_t *token)
{
    // A handed-back token is returned first, and the position, line and white space marks stay as
    // the last scan left them.
    if (script->tokenAvailable) {
        script->tokenAvailable = 0;
        memcpy(token, &script->token, sizeof(*token));
        return 1;
    }
    // Marks the place before the white space, which is where the Check functions go back to on a
    // mismatch.
    script->lastScriptPtr = script->scriptPtr;
    script->lastLine = script->line;
    memset(token, 0, sizeof(*token));
    script->whiteSpaceStart = script->scriptPtr;
    script->whiteSpaceEnd = script->scriptPtr;
    token->whiteSpaceStart = script->scriptPtr;
    // The end of the text returns 0 silently, whereas a token that can't be read returns 0 after
    // an error message.
    if (!Lex_SkipWhiteSpace(script))
        return 0;
    script->whiteSpaceEnd = script->scriptPtr;
    token->whiteSpaceEnd = script->scriptPtr;
    token->line = script->line;
    token->linesCrossed = script->line - script->lastLine;

    int c = *script->scriptPtr, ok;
    // The order matters: quotes and numbers are recognised before the primitive flag is looked at,
    // and a point counts as a number only when a digit follows, so ".5" is a number and "..." is
    // punctuation.
    if (c == '"' || c == '\'')
        ok = Lex_ReadString(script, token, c);
    else if ((c >= '0' && c <= '9') ||
             (c == '.' && script->scriptPtr[1] >= '0' && script->scriptPtr[1] <= '9'))
        ok = Lex_ReadNumber(script, token);
    else if (script->flags & LEXFL_PRIMITIVE)
        ok = Lex_ReadPrimitive(script, token);
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
        ok = Lex_ReadName(script, token);
    else if (!(ok = Lex_ReadPunctuation(script, token)))
        Lex_Error(script, "can't read token");
    if (!ok)
        return 0;
    // Kept for Lex_UnreadLast; a failed read leaves the previous copy in place.
    memcpy(&script->token, token, sizeof(*token));
    return 1;
}

const char *Lex_TypeWord(int type)
{
    switch (type) {
    case LEXTOK_STRING:
        return "string";
    case LEXTOK_LITERAL:
        return "literal";
    case LEXTOK_NUMBER:
        return "number";
    case LEXTOK_NAME:
        return "name";
    case LEXTOK_PUNCTUATION:
        return "punctuation";
    default:
        return "unknown type";
    }
}

// The base is copied in and the other bits are appended, so the decimal and integer bits give
// "decimal integer". The text is emptied first because appending needs a terminated string even
// without a base.
void Lex_NumberDescription(int subtype, char *out, int size)
{
    out[0] = 0;
    if (subtype & LEXNUM_DECIMAL)
        Ys_strncpyz(out, "decimal", size);
    if (subtype & LEXNUM_HEX)
        Ys_strncpyz(out, "hex", size);
    if (subtype & LEXNUM_OCTAL)
        Ys_strncpyz(out, "octal", size);
    if (subtype & LEXNUM_BINARY)
        Ys_strncpyz(out, "binary", size);
    if (subtype & LEXNUM_LONG)
        Ys_strcat(out, size, " long");
    if (subtype & LEXNUM_UNSIGNED)
        Ys_strcat(out, size, " unsigned");
    if (subtype & LEXNUM_FLOAT)
        Ys_strcat(out, size, " float");
    if (subtype & LEXNUM_INTEGER)
        Ys_strcat(out, size, " integer");
}

// Compares the text alone, not the type. A quoted string keeps its quotes in the text and so
// doesn't match the bare word. The token is consumed even when it differs.
int Lex_ExpectString(lexScript_t *script, const char *text)
{
    scriptToken_t token;
    if (!Lex_ReadToken(script, &token)) {
        Lex_Error(script, "couldn't find expected %s", text);
        return 0;
    }
    if (strcmp(token.text, text)) {
        Lex_Error(script, "expected %s, found %s", text, token.text);
        return 0;
    }
    return 1;
}

// For numbers, all the requested bits must be present, and 0 accepts any number. Punctuation must
// have exactly the given id. For the other types the subtype is not checked.
int Lex_ExpectType(lexScript_t *script, int type, int subtype, scriptToken_t *token)
{
    if (!Lex_ReadToken(script, token)) {
        Lex_Error(script, "couldn't read expected token");
        return 0;
    }
    if (token->type != type) {
        Lex_Error(script, "expected a %s, found %s", Lex_TypeWord(type), token->text);
        return 0;
    }
    if (token->type == LEXTOK_NUMBER) {
        if ((token->subtype & subtype) != subtype) {
            char description[64];
            Lex_NumberDescription(subtype, description, sizeof(description));
            Lex_Error(script, "expected %s, found %s", description, token->text);
            return 0;
        }
    } else if (token->type == LEXTOK_PUNCTUATION) {
        if (token->subtype != subtype) {
            if (subtype < 0)
                Lex_Error(script, "BUG: wrong punctuation subtype");
            else
                Lex_Error(script, "expected %s, found %s", Lex_PunctuationText(script, subtype), token->text);
            return 0;
        }
    }
    return 1;
}

int Lex_ExpectAny(lexScript_t *script, scriptToken_t *token)
{
    if (!Lex_ReadToken(script, token)) {
        Lex_Error(script, "couldn't read expected token");
        return 0;
    }
    return 1;
}

// Returns 1 and consumes the token on a match. Otherwise the read position goes back to the mark
// set by the last scan, without a message.
int Lex_CheckString(lexScript_t *script, const char *text)
{
    scriptToken_t token;
    if (!Lex_ReadToken(script, &token))
        return 0;
    if (!strcmp(token.text, text))
        return 1;
    script->scriptPtr = script->lastScriptPtr;
    return 0;
}

// The caller's token is written only on a match. All the bits of subtype must be set in the token,
// so 0 accepts any subtype.
int Lex_CheckType(lexScript_t *script, int type, int subtype, scriptToken_t *token)
{
    scriptToken_t tok;
    if (!Lex_ReadToken(script, &tok))
        return 0;
    if (tok.type == type && (tok.subtype & subtype) == subtype) {
        memcpy(token, &tok, sizeof(tok));
        return 1;
    }
    script->scriptPtr = script->lastScriptPtr;
    return 0;
}

// Consumes the matching token too, so the next read starts after it. It returns 0 at the end of
// the text and also when a token can't be read.
int Lex_SkipUntil(lexScript_t *script, const char *text)
{
    scriptToken_t token;
    while (Lex_ReadToken(script, &token)) {
        if (!strcmp(token.text, text))
            return 1;
    }
    return 0;
}

// Makes the next read return the stored token again. There is a single slot, so two calls in a row
// still give back one token.
void Lex_UnreadLast(lexScript_t *script)
{
    script->tokenAvailable = 1;
}

// Like Lex_UnreadLast, but with a token of the caller's choice, which replaces the stored copy.
void Lex_Unread(lexScript_t *script, const scriptToken_t *token)
{
    memcpy(&script->token, token, sizeof(*token));
    script->tokenAvailable = 1;
}

static void Lex_StripQuotes(char *text, char quote)
{
    // Moving strlen(text) bytes from the second character on takes the terminator along.
    if (*text == quote)
        memmove(text, text + 1, strlen(text));
    // Measured again after the move. Text that was a single quote is empty by now, and the length
    // test keeps the index from going below 0.
    size_t len = strlen(text);
    if (len && text[len - 1] == quote)
        text[len - 1] = 0;
}

void Lex_StripDoubleQuotes(char *text)
{
    Lex_StripQuotes(text, '"');
}

void Lex_StripSingleQuotes(char *text)
{
    Lex_StripQuotes(text, '\'');
}

// The sign arrives as a separate token, so "- 5" with a space reads as -5 too. Returns 0 after an
// error, which the result alone doesn't tell from a real 0.
double Lex_ReadSignedFloat(lexScript_t *script)
{
    scriptToken_t token;
    double sign = 1;
    if (!Lex_ExpectAny(script, &token))
        return 0;
    if (!strcmp(token.text, "-")) {
        sign = -1;
        if (!Lex_ExpectType(script, LEXTOK_NUMBER, 0, &token))
            return 0;
    } else if (token.type != LEXTOK_NUMBER) {
        Lex_Error(script, "expected float value, found %s\n", token.text);
        return 0;
    }
    return sign * token.floatValue;
}

int Lex_ReadSignedInt(lexScript_t *script)
{
    scriptToken_t token;
    int sign = 1;
    if (!Lex_ExpectAny(script, &token))
        return 0;
    if (!strcmp(token.text, "-")) {
        sign = -1;
        if (!Lex_ExpectType(script, LEXTOK_NUMBER, LEXNUM_INTEGER, &token))
            return 0;
    } else if (token.type != LEXTOK_NUMBER || token.subtype == LEXNUM_FLOAT) {
        Lex_Error(script, "expected integer value, found %s\n", token.text);
        return 0;
    }
    // The sign is applied in unsigned arithmetic, which wraps instead of overflowing: for -5,
    // 4294967295 * 5 wraps to 4294967291, and the cast gives -5.
    return (int)((uint32_t)sign * token.intValue);
}

// Compares the read position alone, so white space or comments left after the last token still
// count as text.
int Lex_AtEnd(lexScript_t *script)
{
    return script->scriptPtr >= script->end;
}

// Lines passed since just before the last scanned token, including the white space in front of it;
// 0 means that the token was on the same line as the one before.
int Lex_LinesCrossed(lexScript_t *script)
{
    return script->line - script->lastLine;
}

// Searches the raw text, not tokens, so "end" is also found inside "bend". The position is left at
// the start of the match, unlike Lex_SkipUntil, which moves past it. Comments are skipped and not
// searched.
int Lex_SkipTo(lexScript_t *script, const char *text)
{
    int len = (int)strlen(text);
    for (;;) {
        if (!Lex_SkipWhiteSpace(script))
            return 0;
        if (!strncmp(script->scriptPtr, text, len))
            return 1;
        script->scriptPtr++;
    }
}
