// Nested parse sessions and the token reader of the camera files.
#include "camera/cam_parse.h"

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/common.h"
#include "include/kest_assert.h"

namespace campath {

// Entry 0 is the base session, used before any Com_BeginParseSession.
static ParseSession cam_sessions[CAM_MAX_SESSIONS] = { { "", 1, 0, "" } };
// Index of the session in use. It starts at 0, the base session, so parsing works before any
// session is begun.
static int cam_sessionDepth;

// The two-character tokens. An operator character that starts none of these pairs becomes a token
// alone.
static const char *const cam_operators[] = {
    "+=", "-=", "*=", "/=", "&=", "|=", "++", "--", "&&", "||", "<=", ">=", "==", "!=",
};

static ParseSession *Current(void)
{
    // Begin and end refuse to leave the stack, and a restore takes only a
    // depth inside it.
    KEST_ASSERT(cam_sessionDepth >= 0 && cam_sessionDepth < CAM_MAX_SESSIONS);
    return &cam_sessions[cam_sessionDepth];
}

void Com_BeginParseSession(const char *name)
{
    // Entry 0 is never handed out, so one session fewer than CAM_MAX_SESSIONS can be nested.
    if (cam_sessionDepth >= CAM_MAX_SESSIONS - 1)
        Com_RaiseError(ERRLEVEL_DROP, "Com_BeginParseSession: session overflow");
    cam_sessionDepth++;
    ParseSession *s = Current();
    s->line = 1;
    // A push-back left over from an earlier use of this entry would hand
    // the new file a token of the old one.
    s->unget = 0;
    s->token[0] = 0;
    Ys_strncpyz(s->fileName, name ? name : "", sizeof(s->fileName));
}

// Only the index moves back, so the outer session goes on with the line number, last token and
// push-back it had when the inner one began.
void Com_EndParseSession(void)
{
    if (cam_sessionDepth <= 0)
        Com_RaiseError(ERRLEVEL_DROP, "Com_EndParseSession: session underflow");
    cam_sessionDepth--;
}

int Com_ParseSessionDepth(void)
{
    return cam_sessionDepth;
}

// Takes a depth saved earlier with Com_ParseSessionDepth and can drop several sessions in one
// step; a depth outside the stack changes nothing.
void Com_RestoreParseSessionDepth(int depth)
{
    if (depth >= 0 && depth < CAM_MAX_SESSIONS)
        cam_sessionDepth = depth;
}

int Com_SessionLine(void)
{
    return Current()->line;
}

// The message text of a session error or warning.
static const char *SessionText(const char *fmt, va_list args)
{
    // One buffer serves errors and warnings alike, so a text is good only until the next message;
    // longer texts are cut to fit.
    static char text[32000];
    vsnprintf(text, sizeof(text), fmt, args);
    return text;
}

void Com_SessionError(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const char *text = SessionText(fmt, args);
    va_end(args);
    ParseSession *s = Current();
    Com_RaiseError(ERRLEVEL_SERVER_DISCONNECTED, "File %s, line %i: %s", s->fileName, s->line, text);
}

void Com_SessionWarning(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const char *text = SessionText(fmt, args);
    va_end(args);
    ParseSession *s = Current();
    Com_ConsolePrint("File %s, line %i: %s", s->fileName, s->line, text);
}

// Moves no text cursor: it marks the session's last token to be returned once more by Com_GetToken
// or Com_GetTokenOnLine. Com_ParseExt does not look at the mark and overwrites the token.
void UngetToken(void)
{
    ParseSession *s = Current();
    if (s->unget)
        Com_SessionError("UngetToken called twice");
    s->unget = 1;
}

const char *Com_GetToken(const char **data_p)
{
    ParseSession *s = Current();
    if (s->unget) {
        s->unget = 0;
        return s->token;
    }
    return Com_ParseExt(data_p, 1);
}

const char *Com_GetTokenOnLine(const char **data_p)
{
    ParseSession *s = Current();
    // A pushed-back token is returned even if it was read from a later line.
    if (s->unget) {
        s->unget = 0;
        return s->token;
    }
    return Com_ParseExt(data_p, 0);
}

static int IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

static int IsLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns the session's own token buffer, which the next parse in that session overwrites. An
// empty token means the end of the text, where the cursor becomes null, or a line break that was
// not allowed. A quoted empty string gives an empty token too, but leaves the cursor set.
const char *Com_ParseExt(const char **data_p, int allowLineBreaks)
{
    if (!data_p)
        Com_RaiseError(ERRLEVEL_DROP, "Com_ParseExt: NULL data_p");
    ParseSession *s = Current();
    char *token = s->token;
    int len = 0;
    token[0] = 0;
    const char *data = *data_p;
    if (!data)
        return token;

    int crossed = 0;
    int c;
    for (;;) {
        // Through the signed char, bytes of 128 and above are negative and are skipped like blanks
        // here.
        while ((c = (signed char)*data) <= ' ') {
            if (!c) {
                *data_p = NULL;
                return token;
            }
            if (c == '\n') {
                s->line++;
                crossed = 1;
            }
            data++;
        }
        // The break is already consumed and counted, and the cursor stands on the next line's
        // first character. The following call therefore reads that line, even when breaks are not
        // allowed.
        if (crossed && !allowLineBreaks) {
            *data_p = data;
            return token;
        }
        if (c == '/' && data[1] == '/') {
            while (*data && *data != '\n')
                data++;
            continue;
        }
        if (c == '/' && data[1] == '*') {
            data += 2;
            while (*data && !(data[0] == '*' && data[1] == '/')) {
                // A newline inside a block comment is counted but does not set crossed, so a token
                // after the comment still belongs to the line on which the comment began.
                if (*data == '\n')
                    s->line++;
                data++;
            }
            // An unclosed comment stops at the terminator, which must not be stepped over.
            if (*data)
                data += 2;
            continue;
        }
        break;
    }

    // The character is always consumed; only the first 1023 are stored.
#define TAKE(ch)                                                                                             \
    do {                                                                                                     \
        char taken_ = (char)(ch);                                                                            \
        if (len < CAM_MAX_TOKEN - 1)                                                                         \
            token[len++] = taken_;                                                                           \
    } while (0)

    if (c == '"') {
        data++;
        while (*data) {
            c = *data++;
            if (c == '"')
                break;
            if (c == '\\' && *data == '"') {
                TAKE('\\');
                data++;
                continue;
            }
            if (c == '\n')
                s->line++;
            TAKE(c);
        }
    } else if (IsDigit(c) || ((c == '-' || c == '.') && IsDigit(data[1]))) {
        // The sign joins the number only with a digit right behind it: "-5" is one token, "- 5" is
        // two.
        if (c == '-')
            TAKE(*data++);
        while (IsDigit(*data) || *data == '.')
            TAKE(*data++);
        if (*data == 'e' || *data == 'E') {
            TAKE(*data++);
            if (*data == '+' || *data == '-')
                TAKE(*data++);
            // The character after the exponent is taken whatever it is,
            // but never the end of the text.
            if (*data) {
                if (*data == '\n')
                    s->line++;
                TAKE(*data++);
            }
            while (IsDigit(*data))
                TAKE(*data++);
        }
    } else if (IsLetter(c) || c == '_' || c == '\\' || c == '/') {
        // Slashes, colons and dots continue a name, so a path such as "maps/a.map" is one token.
        // Comments are looked for only ahead of a token, so "a//b" stays whole.
        while (IsLetter(*data) || IsDigit(*data) || *data == '_' || *data == '/' || *data == '\\' ||
               *data == ':' || *data == '.')
            TAKE(*data++);
    } else {
        int op = -1;
        // At the last character data[1] is the terminator, which matches no operator, so the pair
        // test does not run past the text.
        for (int i = 0; i < (int)(sizeof(cam_operators) / sizeof(cam_operators[0])); i++) {
            if (data[0] == cam_operators[i][0] && data[1] == cam_operators[i][1]) {
                op = i;
                break;
            }
        }
        if (op >= 0) {
            TAKE(data[0]);
            TAKE(data[1]);
            data += 2;
        } else {
            TAKE(*data++);
        }
    }
#undef TAKE
    token[len] = 0;
    *data_p = data;
    return token;
}

// The token is consumed even when it differs, so after a mere warning parsing goes on behind it.
void MatchToken(const char **data_p, const char *expected, int warning)
{
    const char *token = Com_GetToken(data_p);
    if (strcmp(token, expected)) {
        if (warning)
            Com_SessionWarning("MatchToken: %s != %s", token, expected);
        else
            Com_SessionError("MatchToken: %s != %s", token, expected);
    }
}

// The opening brace must be the next token. For "{ a { b } c } d" the depth runs 1, 2, 1, 0 and
// the cursor stops before d. If another token comes first, the depth stays 0 and just that token
// is skipped.
void Com_SkipBracedBlock(const char **data_p)
{
    int depth = 0;
    do {
        const char *token = Com_GetToken(data_p);
        if (!token[0])
            return;
        if (token[1] == 0) {
            if (token[0] == '{')
                depth++;
            else if (token[0] == '}')
                depth--;
        }
    } while (depth && *data_p);
}

// Works on the raw text and leaves a pushed-back token pending. The newline is consumed and
// counted as well.
void Com_SkipRestOfLine(const char **data_p)
{
    const char *p = *data_p;
    if (!p)
        return;
    while (*p) {
        if (*p++ == '\n') {
            Current()->line++;
            break;
        }
    }
    *data_p = p;
}

// Joins the tokens with single spaces, so the original spacing, quotes and comments are lost: "a
// b // c" gives "a b". The next call overwrites the result.
const char *Com_ParseRestOfLine(const char **data_p)
{
    static char line[1024];
    line[0] = 0;
    for (;;) {
        const char *token = Com_GetTokenOnLine(data_p);
        if (!token[0])
            break;
        int used = (int)strlen(line);
        // A full buffer keeps what fits; the rest of the line is dropped.
        if (used + 1 >= (int)sizeof(line))
            continue;
        if (used)
            Ys_strcat(line, sizeof(line), " ");
        Ys_strcat(line, sizeof(line), token);
    }
    return line;
}

float Com_ParseFloat(const char **data_p)
{
    return Cam_TextToFloat(Com_GetToken(data_p));
}

int Com_ParseInt(const char **data_p)
{
    const char *token = Com_GetToken(data_p);
    if (!token[0])
        return 0;
    // Going through a double accepts more than whole numbers: "2.9" gives 2 and "1e3" gives 1000,
    // where Cam_TextToInt would stop at the 1.
    return Cam_TruncToInt(strtod(token, NULL));
}

void Com_Parse1DMatrix(const char **data_p, int x, float *m)
{
    MatchToken(data_p, "(", 0);
    for (int i = 0; i < x; i++)
        m[i] = Com_ParseFloat(data_p);
    MatchToken(data_p, ")", 0);
}

void Com_Parse2DMatrix(const char **data_p, int y, int x, float *m)
{
    MatchToken(data_p, "(", 0);
    // Rows lie one after another in m: with x = 3, the second row starts at m[3].
    for (int i = 0; i < y; i++)
        Com_Parse1DMatrix(data_p, x, m + i * x);
    MatchToken(data_p, ")", 0);
}

void Com_Parse3DMatrix(const char **data_p, int z, int y, int x, float *m)
{
    MatchToken(data_p, "(", 0);
    // Each layer takes x * y floats, so with y = 2 and x = 3 the second layer starts at m[6].
    for (int i = 0; i < z; i++)
        Com_Parse2DMatrix(data_p, y, x, m + i * x * y);
    MatchToken(data_p, ")", 0);
}

int Cam_TextToInt(const char *text)
{
    if (!text)
        return 0;
    long v = strtol(text, NULL, 10);
    // Matters where long is wider than int; where they are equally wide, strtol has already
    // limited the value.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

float Cam_TextToFloat(const char *text)
{
    if (!text || !text[0])
        return 0;
    return (float)strtod(text, NULL);
}

int Cam_TruncToInt(double value)
{
    // Only a NaN differs from itself. It has to be caught first, because it passes both range
    // tests below and its conversion to int is undefined.
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return (int)value;
}

} // namespace campath
