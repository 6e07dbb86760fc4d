// The camera library's tokenizer: a stack of parse sessions (token, line,
// one-token push-back, file name for messages) and small readers on top.
// Separate from the engine's parser; the two share no state.
#pragma once

#include "core/print.h"

namespace campath {

#define CAM_MAX_TOKEN    1024
#define CAM_MAX_SESSIONS 16

struct ParseSession {
    char token[CAM_MAX_TOKEN];
    int line;
    int unget;
    char fileName[64];
};

void Com_BeginParseSession(const char *name);
void Com_EndParseSession(void);
int Com_SessionLine(void);
// Raised at the server-disconnected level as "File %s, line %i: %s".
[[noreturn]] void Com_SessionError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Com_SessionWarning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void UngetToken(void);
const char *Com_GetToken(const char **data_p);
const char *Com_GetTokenOnLine(const char **data_p);
const char *Com_ParseExt(const char **data_p, int allowLineBreaks);
void MatchToken(const char **data_p, const char *expected, int warning);
void Com_SkipBracedBlock(const char **data_p);
void Com_SkipRestOfLine(const char **data_p);
const char *Com_ParseRestOfLine(const char **data_p);
float Com_ParseFloat(const char **data_p);
int Com_ParseInt(const char **data_p);
void Com_Parse1DMatrix(const char **data_p, int x, float *m);
void Com_Parse2DMatrix(const char **data_p, int y, int x, float *m);
void Com_Parse3DMatrix(const char **data_p, int z, int y, int x, float *m);

// Session depth, and putting it back after a parse was abandoned by an
// error (the unwinding skips Com_EndParseSession).
int Com_ParseSessionDepth(void);
void Com_RestoreParseSessionDepth(int depth);

// Text-to-number conversions of the camera files: integers stop at the
// first non-digit and saturate, reals are decimal; both give 0 for "".
int Cam_TextToInt(const char *text);
float Cam_TextToFloat(const char *text);
// Truncation toward zero that saturates at the int range (NaN gives 0).
int Cam_TruncToInt(double value);

} // namespace campath
