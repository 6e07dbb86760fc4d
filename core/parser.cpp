// The text tokenizer shared by every script-like file.
#include "core/common.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// Cuts text into tokens for callers that walk a buffer through their own cursor, while the token
// buffer, line count and one saved position are shared by the process. Com_BeginParsing names the
// text and restarts the count before a new one is read. Com_ParseToken does the scanning, and the
// matching, block and matrix readers are built on it. A returned token is overwritten by the next
// parse, so a caller that needs it longer must copy it.
static char com_token[MAX_TOKEN];
static char com_parseName[MAX_TOKEN];
static int com_lines;
static const char *com_savedData;
static int com_savedLines;

void Com_BeginParsing(const char *name)
{
    Ys_strncpyz(com_parseName, name ? name : "", sizeof(com_parseName));
    com_lines = 0;
}

void Com_SaveParsePosition(const char **data_p)
{
    com_savedData = *data_p;
    com_savedLines = com_lines;
}

// Undoes the latest token: Com_ParseToken saves the position before it scans, so one step back is
// possible, and a caller's own save lasts only until the next parse.
void Com_RestoreParsePosition(const char **data_p)
{
    *data_p = com_savedData;
    com_lines = com_savedLines;
}

void Com_SetParseLine(int line)
{
    com_lines = line;
}

int Com_GetParseLine(void)
{
    return com_lines;
}

static void ParseReport(const char *kind, const char *fmt, va_list args)
{
    char text[4096];
    vsnprintf(text, sizeof(text), fmt, args);
    Com_ConsolePrint("%s: %s, line %d: %s\n", kind, com_parseName, com_lines, text);
}

void Com_ParseError(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ParseReport("ERROR", fmt, args);
    va_end(args);
}

void Com_ParseWarning(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ParseReport("WARNING", fmt, args);
    va_end(args);
}

// Bytes 128..255 count as white space, as do all control characters.
const char *Com_SkipWhitespace(const char *data, int *crossed)
{
    int c;
    while ((c = (signed char)*data) <= ' ') {
        if (!c) {
            return NULL;
        }
        if (c == '\n') {
            com_lines++;
            *crossed = 1;
        }
        data++;
    }
    return data;
}

// A cursor stopped just after the last token still points at the terminator; it becomes null on
// the next call, and later calls then return an empty token.
char *Com_ParseToken(const char **data_p, int allowLineBreaks)
{
    com_token[0] = 0;
    if (!data_p || !*data_p) {
        return com_token;
    }
    Com_SaveParsePosition(data_p);
    const char *data = *data_p;

    for (;;) {
        int crossed = 0;
        data = Com_SkipWhitespace(data, &crossed);
        if (!data) {
            *data_p = NULL;
            return com_token;
        }
        // The cursor is left on the next line's first character with its newline already counted,
        // so the following call returns that token.
        if (crossed && !allowLineBreaks) {
            *data_p = data;
            return com_token;
        }
        if (data[0] == '/' && data[1] == '/') {
            data += 2;
            // Stops on the newline rather than past it, so the next whitespace skip counts the
            // line and sees the crossing.
            while (*data && *data != '\n') {
                data++;
            }
        } else if (data[0] == '/' && data[1] == '*') {
            data += 2;
            while (*data && !(data[0] == '*' && data[1] == '/')) {
                if (*data == '\n') {
                    com_lines++;
                }
                data++;
            }
            if (*data) {
                data += 2;
            }
        } else {
            break;
        }
    }

    int len = 0;
    if (*data == '"') {
        data++;
        for (;;) {
            int c = *data;
            if (!c) {
                break;
            }
            data++;
            if (c == '"') {
                break;
            }
            if (c == '\n') {
                com_lines++;
            }
            // Length keeps growing after storage stops, which is how the end tells an overlong
            // token from one that just fits.
            if (len < MAX_TOKEN - 1) {
                com_token[len] = (char)c;
            }
            len++;
        }
    } else {
        // Only white space ends an unquoted token, so "a{" is one token and braces must stand
        // apart.
        while ((signed char)*data > ' ') {
            if (len < MAX_TOKEN - 1) {
                com_token[len] = *data;
            }
            len++;
            data++;
        }
    }
    // A token too long to hold is consumed but returned empty.
    com_token[len < MAX_TOKEN ? len : 0] = 0;
    *data_p = data;
    return com_token;
}

char *Com_Parse(const char **data_p)
{
    return Com_ParseToken(data_p, 1);
}

void MatchToken(const char **data_p, const char *expected)
{
    const char *token = Com_Parse(data_p);
    if (strcmp(token, expected)) {
        Com_RaiseError(ERRLEVEL_DROP, "MatchToken: %s != %s", token, expected);
    }
}

// Expects the opening brace still unread: "{ a { b } }" takes depth through 1, 1, 2, 2, 1, 0. With
// depth still 0 after the first token, it stops there.
void Com_SkipBlock(const char **data_p)
{
    int depth = 0;
    do {
        const char *token = Com_Parse(data_p);
        if (token[0] && !token[1]) {
            if (token[0] == '{') {
                depth++;
            } else if (token[0] == '}') {
                depth--;
            }
        }
    } while (depth && *data_p);
}

void Com_SkipLine(const char **data_p)
{
    const char *p = *data_p;
    if (!p) {
        return;
    }
    while (*p) {
        if (*p++ == '\n') {
            com_lines++;
            break;
        }
    }
    *data_p = p;
}

void Com_ReadMatrix1D(const char **data_p, int n, float *out)
{
    MatchToken(data_p, "(");
    for (int i = 0; i < n; i++) {
        out[i] = (float)atof(Com_Parse(data_p));
    }
    MatchToken(data_p, ")");
}

void Com_ReadMatrix2D(const char **data_p, int rows, int n, float *out)
{
    MatchToken(data_p, "(");
    for (int i = 0; i < rows; i++) {
        // Rows are packed: with n = 3, row 1 starts at out[3].
        Com_ReadMatrix1D(data_p, n, out + i * n);
    }
    MatchToken(data_p, ")");
}

void Com_ReadMatrix3D(const char **data_p, int planes, int rows, int n, float *out)
{
    MatchToken(data_p, "(");
    for (int i = 0; i < planes; i++) {
        // With 2 rows of 3, plane 1 starts at out[6].
        Com_ReadMatrix2D(data_p, rows, n, out + i * rows * n);
    }
    MatchToken(data_p, ")");
}

// Working in place is possible because the write position never passes the read position.
int Com_StripComments(char *text)
{
    const char *in = text;
    char *out = text;
    while (*in) {
        if (in[0] == '/' && in[1] == '/') {
            while (*in && *in != '\n') {
                in++;
            }
        } else if (in[0] == '/' && in[1] == '*') {
            in += 2;
            while (*in && !(in[0] == '*' && in[1] == '/')) {
                in++;
            }
            if (*in) {
                in += 2;
            }
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
    return (int)(out - text);
}
