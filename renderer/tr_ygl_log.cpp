// The call log: while r_logFile counts frames every active entry points at
// a wrapper here that writes one line to gl.log and forwards to the driver
// entry (never the active one, so a wrapper cannot call itself).

#include <stdio.h>
#include "renderer/tr_ygl_log.h"
#include "renderer/tr_local.h"
#include "renderer/tr_ygl.h"

// Turns each call to a driver entry into a line of gl.log followed by the same call with the same
// arguments. The name tables and their lookup helpers translate GL constants into text, the
// wrappers build their lines from that text, and YGL_PointAtLogWrappers puts the wrappers into the
// active entries. The driver entries are defined in tr_ygl.cpp and only declared here, so they
// must be resolved before the wrappers are switched in. The names returned may sit in static
// buffers, so a line has to be written before the same helper runs again.
#define YGL_DECLARE_DRIVER(ret, name, params, args) extern ret(*dgl##name) params;
YGL_ENTRIES(YGL_DECLARE_DRIVER)
#undef YGL_DECLARE_DRIVER

// ---------------------------------------------------------------- name tables

const char *GL_PrimitiveName(int mode)
{
    // Indexed by the GL mode value itself, from GL_POINTS = 0 to GL_POLYGON = 9, so the order must
    // not change.
    static const char *names[] = { "GL_POINTS",     "GL_LINES",          "GL_LINE_LOOP",    "GL_LINE_STRIP",
                                   "GL_TRIANGLES",  "GL_TRIANGLE_STRIP", "GL_TRIANGLE_FAN", "GL_QUADS",
                                   "GL_QUAD_STRIP", "GL_POLYGON" };
    // Every call overwrites this buffer, so the result is good only until the next one. Mode 4
    // gives "GL_TRIANGLES", mode 10 gives "0xa".
    static char text[32];
    if (mode >= 0 && mode < 10)
        snprintf(text, sizeof(text), "%s", names[mode]);
    else
        snprintf(text, sizeof(text), "0x%x", mode);
    return text;
}

// One constant and its spelling; the tables below are built from these by N.
typedef struct {
    unsigned value;
    const char *name;
} glName_t;

// A linear search that answers null for a value not in the table, which leaves the fallback text
// to each caller.
static const char *YGL_Lookup(const glName_t *table, int count, unsigned value)
{
    for (int i = 0; i < count; i++)
        if (table[i].value == value)
            return table[i].name;
    return nullptr;
}

// The # operator takes its argument before macro expansion, so N(GL_BLEND) pairs the constant's
// number with the text "GL_BLEND" and not with the number's digits.
#define N(x)                                                                                                 \
    {                                                                                                        \
        x, #x                                                                                                \
    }
// Holds capabilities and client-state arrays together, because CapName serves the glEnable and
// glEnableClientState families alike.
static const glName_t capNames[] = {
    N(GL_BLEND),      N(GL_DEPTH_TEST),  N(GL_CULL_FACE),    N(GL_ALPHA_TEST),  N(GL_STENCIL_TEST),
    N(GL_TEXTURE_2D), N(GL_CLIP_PLANE0), N(GL_VERTEX_ARRAY), N(GL_COLOR_ARRAY), N(GL_TEXTURE_COORD_ARRAY)
};
// Factors not listed are logged in hex: GL_SRC_COLOR, for one, appears as 0x300.
static const glName_t blendNames[] = {
    N(GL_ZERO),      N(GL_ONE),       N(GL_SRC_ALPHA),          N(GL_ONE_MINUS_SRC_ALPHA),
    N(GL_DST_ALPHA), N(GL_DST_COLOR), N(GL_ONE_MINUS_DST_COLOR)
};
static const glName_t depthNames[] = { N(GL_NEVER),   N(GL_LESS),     N(GL_EQUAL),  N(GL_LEQUAL),
                                       N(GL_GREATER), N(GL_NOTEQUAL), N(GL_GEQUAL), N(GL_ALWAYS) };
static const glName_t typeNames[] = { N(GL_BYTE), N(GL_UNSIGNED_BYTE), N(GL_SHORT), N(GL_UNSIGNED_SHORT),
                                      N(GL_INT),  N(GL_UNSIGNED_INT),  N(GL_FLOAT), N(GL_DOUBLE) };
#undef N
// Works on true arrays only; given a pointer it would divide the pointer's size instead.
#define COUNT(t) (int)(sizeof(t) / sizeof((t)[0]))

// The static buffer is used only for values outside the table. One such name per log line is the
// limit, since a second would overwrite the first.
static const char *CapName(GLenum cap)
{
    static char text[32];
    const char *name = YGL_Lookup(capNames, COUNT(capNames), cap);
    if (name)
        return name;
    snprintf(text, sizeof(text), "0x%x", cap);
    return text;
}

// The caller supplies the buffer because glBlendFunc logs two factors in one line; with a shared
// one, two unlisted factors would both print as whichever was formatted last.
static const char *BlendName(GLenum factor, char *buffer, int size)
{
    const char *name = YGL_Lookup(blendNames, COUNT(blendNames), factor);
    if (name)
        return name;
    snprintf(buffer, size, "0x%x", factor);
    return buffer;
}

// Unlike CapName, an unlisted value is not shown as a number, so the log does not tell which one
// it was.
static const char *DepthName(GLenum func)
{
    const char *name = YGL_Lookup(depthNames, COUNT(depthNames), func);
    return name ? name : "!!! UNKNOWN !!!";
}

static const char *TypeName(GLenum type)
{
    const char *name = YGL_Lookup(typeNames, COUNT(typeNames), type);
    return name ? name : "!!! UNKNOWN !!!";
}

// The do/while makes the macro a single statement, so it can follow an unbraced if, as in
// logClear.
#define LOG(...)                                                                                             \
    do {                                                                                                     \
        YGL_LogPrintf(__VA_ARGS__);                                                                          \
    } while (0)

// ---------------------------------------------------------------- wrappers

#define YGL_PLAIN_WRAPPER(ret, name, params, args)                                                           \
    static ret log##name params                                                                              \
    {                                                                                                        \
        LOG("gl" #name "\n");                                                                                \
        return dgl##name args;                                                                               \
    }
// Generates a wrapper that logs just the name for each entry in this list. An entry of YGL_ENTRIES
// needs a wrapper either from here or written by hand below: with none YGL_PointAtLogWrappers does
// not compile, and with both the function is defined twice.
YGL_PLAIN_ENTRIES(YGL_PLAIN_WRAPPER)
#undef YGL_PLAIN_WRAPPER

static void logAlphaFunc(GLenum func, GLclampf ref)
{
    LOG("glAlphaFunc( 0x%x, %f )\n", func, ref);
    dglAlphaFunc(func, ref);
}

static void logBegin(GLenum mode)
{
    LOG("glBegin( %s )\n", GL_PrimitiveName(mode));
    dglBegin(mode);
}

static void logBindTexture(GLenum target, GLuint texture)
{
    LOG("glBindTexture( 0x%x, %u )\n", target, texture);
    dglBindTexture(target, texture);
}

static void logBlendFunc(GLenum sfactor, GLenum dfactor)
{
    // One buffer per factor, both alive until the line has been written.
    char a[32], b[32];
    LOG("glBlendFunc( %s, %s )\n", BlendName(sfactor, a, sizeof(a)), BlendName(dfactor, b, sizeof(b)));
    dglBlendFunc(sfactor, dfactor);
}

static void logCallList(GLuint list)
{
    LOG("glCallList( %u )\n", list);
    dglCallList(list);
}

// Several LOG calls make up one line, as YGL_LogPrintf adds no newline itself. A mask of 0x4100 is
// logged as "glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )".
static void logClear(GLbitfield mask)
{
    LOG("glClear( 0x%x = ", mask);
    if (mask & GL_COLOR_BUFFER_BIT)
        LOG("GL_COLOR_BUFFER_BIT ");
    if (mask & GL_DEPTH_BUFFER_BIT)
        LOG("GL_DEPTH_BUFFER_BIT ");
    if (mask & GL_STENCIL_BUFFER_BIT)
        LOG("GL_STENCIL_BUFFER_BIT ");
    if (mask & GL_ACCUM_BUFFER_BIT)
        LOG("GL_ACCUM_BUFFER_BIT ");
    LOG(")\n");
    dglClear(mask);
}

static void logClearDepth(GLclampd depth)
{
    LOG("glClearDepth( %f )\n", depth);
    dglClearDepth(depth);
}

static void logClearStencil(GLint s)
{
    LOG("glClearStencil( %d )\n", s);
    dglClearStencil(s);
}

static void logColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    LOG("glColor4f( %f,%f,%f,%f )\n", red, green, blue, alpha);
    dglColor4f(red, green, blue, alpha);
}

// The log line reads all four floats, just as glColor4fv does, so v must point to at least four.
static void logColor4fv(const GLfloat *v)
{
    LOG("glColor4fv( %f,%f,%f,%f )\n", v[0], v[1], v[2], v[3]);
    dglColor4fv(v);
}

// The array pointers are logged as the word MEM, here and in the other pointer wrappers; the data
// behind them is not read.
static void logColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr)
{
    LOG("glColorPointer( %d, %s, %d, MEM )\n", size, TypeName(type), stride);
    dglColorPointer(size, type, stride, ptr);
}

static void logCullFace(GLenum mode)
{
    // FRONT_AND_BACK is logged as GL_BACK; only the log line is affected.
    LOG("glCullFace( %s )\n", mode == GL_FRONT ? "GL_FRONT" : "GL_BACK");
    dglCullFace(mode);
}

static void logDepthFunc(GLenum func)
{
    LOG("glDepthFunc( %s )\n", DepthName(func));
    dglDepthFunc(func);
}

static void logDepthMask(GLboolean flag)
{
    // A flag other than 0 or 1 is only marked in the log; the driver still receives it unchanged.
    LOG("glDepthMask( %s )\n", flag == 0 ? "GL_FALSE" : flag == 1 ? "GL_TRUE" : "OUT OF RANGE FOR BOOLEAN");
    dglDepthMask(flag);
}

static void logDepthRange(GLclampd zNear, GLclampd zFar)
{
    LOG("glDepthRange( %f, %f )\n", zNear, zFar);
    dglDepthRange(zNear, zFar);
}

static void logDisable(GLenum cap)
{
    LOG("glDisable( %s )\n", CapName(cap));
    dglDisable(cap);
}

static void logDisableClientState(GLenum cap)
{
    LOG("glDisableClientState( %s )\n", CapName(cap));
    dglDisableClientState(cap);
}

static void logDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices)
{
    // Both names can share a line because TypeName returns constant text and does not touch
    // GL_PrimitiveName's buffer.
    LOG("glDrawElements( %s, %d, %s, MEM )\n", GL_PrimitiveName(mode), count, TypeName(type));
    dglDrawElements(mode, count, type, indices);
}

static void logEnable(GLenum cap)
{
    LOG("glEnable( %s )\n", CapName(cap));
    dglEnable(cap);
}

static void logEnableClientState(GLenum cap)
{
    LOG("glEnableClientState( %s )\n", CapName(cap));
    dglEnableClientState(cap);
}

static void logHint(GLenum target, GLenum mode)
{
    LOG("glHint( 0x%x, 0x%x )\n", target, mode);
    dglHint(target, mode);
}

static void logPolygonMode(GLenum face, GLenum mode)
{
    LOG("glPolygonMode( 0x%x, 0x%x )\n", face, mode);
    dglPolygonMode(face, mode);
}

static void logScissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    LOG("glScissor( %d, %d, %d, %d )\n", x, y, width, height);
    dglScissor(x, y, width, height);
}

static void logTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr)
{
    LOG("glTexCoordPointer( %d, %s, %d, MEM )\n", size, TypeName(type), stride);
    dglTexCoordPointer(size, type, stride, ptr);
}

static void logTexEnvf(GLenum target, GLenum pname, GLfloat param)
{
    LOG("glTexEnvf( 0x%x, 0x%x, %f )\n", target, pname, param);
    dglTexEnvf(target, pname, param);
}

static void logTexEnvi(GLenum target, GLenum pname, GLint param)
{
    // The integer form logs its value in hex, which suits enum values: GL_MODULATE shows as
    // 0x2100.
    LOG("glTexEnvi( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
    dglTexEnvi(target, pname, param);
}

static void logTexParameterf(GLenum target, GLenum pname, GLfloat param)
{
    // An enum passed through the float form is logged in decimal: GL_LINEAR (0x2601) appears as
    // 9729.000000, while logTexParameteri shows 0x2601.
    LOG("glTexParameterf( 0x%x, 0x%x, %f )\n", target, pname, param);
    dglTexParameterf(target, pname, param);
}

static void logTexParameteri(GLenum target, GLenum pname, GLint param)
{
    LOG("glTexParameteri( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
    dglTexParameteri(target, pname, param);
}

static void logVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr)
{
    LOG("glVertexPointer( %d, %s, %d, MEM )\n", size, TypeName(type), stride);
    dglVertexPointer(size, type, stride, ptr);
}

static void logViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    LOG("glViewport( %d, %d, %d, %d )\n", x, y, width, height);
    dglViewport(x, y, width, height);
}

// Called by YGL_SetLogging when logging starts; YGL_UseDriverEntries undoes it. The extension
// entries are not in YGL_ENTRIES, so calls through them are not logged. If gl.log could not be
// created the wrappers are still put in place, and they forward their calls without writing.
void YGL_PointAtLogWrappers(void)
{
// An entry the driver lacks stays null, so a null test on the active entry gives the same answer
// with logging on, and no wrapper forwards to a null pointer.
#define YGL_WRAP(ret, name, params, args) ygl##name = dgl##name ? log##name : nullptr;
    YGL_ENTRIES(YGL_WRAP)
#undef YGL_WRAP
}
