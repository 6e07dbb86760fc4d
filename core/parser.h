// The engine's text tokenizer for script-like files (configuration,
// shaders, menus, symbol maps). One parser state for the process.
#pragma once

#include "include/shared.h"
#include "core/strings.h"

// Next token (at most MAX_TOKEN - 1 characters) in a static buffer; *data_p
// moves past it and becomes null at the end of the text.
char *Com_ParseToken(const char **data_p, int allowLineBreaks);
char *Com_Parse(const char **data_p);
// Skips characters whose signed byte value is 32 or less; sets *crossed when
// a newline was passed; null at the end of the text.
const char *Com_SkipWhitespace(const char *data, int *crossed);
// A token that differs from expected is a drop error.
void MatchToken(const char **data_p, const char *expected);
void Com_SkipBlock(const char **data_p);
void Com_SkipLine(const char **data_p);
void Com_ReadMatrix1D(const char **data_p, int n, float *out);
void Com_ReadMatrix2D(const char **data_p, int rows, int n, float *out);
void Com_ReadMatrix3D(const char **data_p, int planes, int rows, int n, float *out);
// Removes // and /* */ comments in place (quotes are not honoured);
// returns the new length.
int Com_StripComments(char *text);

void Com_BeginParsing(const char *name);
void Com_SaveParsePosition(const char **data_p);
void Com_RestoreParsePosition(const char **data_p);
void Com_SetParseLine(int line);
int Com_GetParseLine(void);

void Com_ParseError(const char *fmt, ...) YS_PRINTF(1, 2);
void Com_ParseWarning(const char *fmt, ...) YS_PRINTF(1, 2);

// The same for callers whose text is not const (file buffers).
static inline char *Com_ParseToken(char **data_p, int allowLineBreaks)
{
    return Com_ParseToken((const char **)data_p, allowLineBreaks);
}
static inline char *Com_Parse(char **data_p)
{
    return Com_Parse((const char **)data_p);
}
static inline char *Com_SkipWhitespace(char *data, int *crossed)
{
    return (char *)Com_SkipWhitespace((const char *)data, crossed);
}
static inline void MatchToken(char **data_p, const char *expected)
{
    MatchToken((const char **)data_p, expected);
}
static inline void Com_SkipBlock(char **data_p)
{
    Com_SkipBlock((const char **)data_p);
}
static inline void Com_SkipLine(char **data_p)
{
    Com_SkipLine((const char **)data_p);
}
static inline void Com_ReadMatrix1D(char **data_p, int n, float *out)
{
    Com_ReadMatrix1D((const char **)data_p, n, out);
}
static inline void Com_ReadMatrix2D(char **data_p, int rows, int n, float *out)
{
    Com_ReadMatrix2D((const char **)data_p, rows, n, out);
}
static inline void Com_ReadMatrix3D(char **data_p, int planes, int rows, int n, float *out)
{
    Com_ReadMatrix3D((const char **)data_p, planes, rows, n, out);
}
static inline void Com_SaveParsePosition(char **data_p)
{
    Com_SaveParsePosition((const char **)data_p);
}
static inline void Com_RestoreParsePosition(char **data_p)
{
    Com_RestoreParsePosition((const char **)data_p);
}
