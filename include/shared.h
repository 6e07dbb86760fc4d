// Base types, limits and small inline helpers that every file of the
// engine (and every module built against it) includes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef unsigned char byte;

// A float's bits as an int and back: how floats cross the module call
// interfaces and the delta coder.
static inline int FloatAsBits(float f)
{
    int bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

static inline float BitsAsFloat(int bits)
{
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

typedef float vector2_t[2];
typedef float vector3_t[3];
typedef float vector4_t[4];

// ---------------------------------------------------------------- limits

#define MAX_YsPATH       64   // game paths, including the terminator
#define MAX_STRING_CHARS 1024 // one message string, one command line
#define MAX_INFO_STRING  1024 // small info strings (userinfo, serverinfo)
#define BIG_INFO_STRING  8192 // large info strings (systeminfo, game state)
#define MAX_TOKEN        1024 // one parser token, including the terminator
// The longest text a message string carries whole: a reader takes at most
// MAX_STRING_CHARS - 1 characters and leaves a longer text's terminator
// unread, so what is sent must stop one short of that.
#define MAX_SENT_STRING_CHARS (MAX_STRING_CHARS - 2)

// ---------------------------------------------------------------- colours

// A colour code is a caret followed by any character but the terminator
// and another caret; that character's code & 7 selects a colour.
#define COLOUR_ESCAPE   '^'
#define IsColourCode(p) ((p) && (p)[0] == COLOUR_ESCAPE && (p)[1] && (p)[1] != COLOUR_ESCAPE)
#define ColourIndex(c)  ((c)&7)

#define COLOUR_BLACK   '0'
#define COLOUR_RED     '1'
#define COLOUR_GREEN   '2'
#define COLOUR_YELLOW  '3'
#define COLOUR_BLUE    '4'
#define COLOUR_CYAN    '5'
#define COLOUR_MAGENTA '6'
#define COLOUR_WHITE   '7'

#define S_COLOUR_BLACK   "^0"
#define S_COLOUR_RED     "^1"
#define S_COLOUR_GREEN   "^2"
#define S_COLOUR_YELLOW  "^3"
#define S_COLOUR_BLUE    "^4"
#define S_COLOUR_CYAN    "^5"
#define S_COLOUR_MAGENTA "^6"
#define S_COLOUR_WHITE   "^7"

// The eight colours colour codes select: black, red, green, yellow, blue,
// cyan, magenta, white; alpha 1.
extern const vector4_t textColours[8];

// ---------------------------------------------------------------- records

// Broken-down local time as it crosses to the game modules: nine
// consecutive 32-bit ints in the order of the C library's struct tm.
typedef struct calendarTime_t {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t dayOfMonth;
    int32_t month;     // 0..11
    int32_t year;      // years since 1900
    int32_t weekday;   // 0..6, Sunday 0
    int32_t dayOfYear; // 0..365
    int32_t daylightSaving;
} calendarTime_t;
static_assert(sizeof(calendarTime_t) == 36, "calendarTime_t is nine ints");

#define MAX_EDIT_LINE 256

// One editable text line (console input, chat line, name completion).
typedef struct inputField_t {
    int32_t cursor;
    int32_t scroll;
    int32_t widthInChars; // set by the owner after clearing
    char text[MAX_EDIT_LINE];
} inputField_t;
static_assert(sizeof(inputField_t) == 268, "inputField_t is a fixed record");
static_assert(offsetof(inputField_t, text) == 12, "inputField_t text offset");

// ---------------------------------------------------------------- vectors

// Angles in 16-bit units, as user commands and deltas carry them.
#define ANGLE_TO_SHORT(x) ((int)((x)*65536.0f / 360.0f) & 65535)
#define SHORT_TO_ANGLE(x) ((x) * (360.0f / 65536.0f))

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif
#define DEG_TO_RAD(a) ((a) * (float)(M_PI / 180.0))
#define RAD_TO_DEG(a) ((a) * (float)(180.0 / M_PI))

static inline float DotProduct(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
static inline void VectorSubtract(const float *a, const float *b, float *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
static inline void VectorAdd(const float *a, const float *b, float *out)
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}
static inline void VectorCopy(const float *in, float *out)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
static inline void VectorScale(const float *in, float scale, float *out)
{
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
}
// out = v + scale * b
static inline void VectorAddScaled(const float *v, float scale, const float *b, float *out)
{
    out[0] = v[0] + scale * b[0];
    out[1] = v[1] + scale * b[1];
    out[2] = v[2] + scale * b[2];
}
static inline void CrossProduct(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
static inline void VectorNegate(const float *in, float *out)
{
    out[0] = -in[0];
    out[1] = -in[1];
    out[2] = -in[2];
}
static inline void VectorNegate(float *v)
{
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}
static inline void VectorClear(float *v)
{
    v[0] = v[1] = v[2] = 0.0f;
}
static inline void VectorSet(float *v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}
static inline void Vector4Copy(const float *in, float *out)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = in[3];
}
static inline void Vector4Scale(const float *in, float scale, float *out)
{
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
    out[3] = in[3] * scale;
}
