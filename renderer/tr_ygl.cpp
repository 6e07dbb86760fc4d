// The OpenGL binding: the driver library is opened at run time by name and
// every entry point resolved from it, so that the call log can stand
// between the renderer and the driver by swapping the active entries.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/strings.h"
#include "include/platform_api.h"
#include "renderer/tr_ygl.h"
#include "renderer/tr_local.h"

// Active entries (what the renderer calls) and driver entries (what the
// library gave).
#define YGL_DEFINE_ENTRY(ret, name, params, args)                                                            \
    ret(*ygl##name) params;                                                                                  \
    ret(*dgl##name) params;
YGL_ENTRIES(YGL_DEFINE_ENTRY)
#undef YGL_DEFINE_ENTRY

void (*yglActiveTextureARB)(GLenum texture);
void (*yglClientActiveTextureARB)(GLenum texture);
void (*yglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
void (*yglLockArraysEXT)(GLint first, GLsizei count);
void (*yglUnlockArraysEXT)(void);
int (*ywglSwapIntervalEXT)(int interval);
int (*ywglGetDeviceGammaRamp3DFX)(void *dc, void *ramp);
int (*ywglSetDeviceGammaRamp3DFX)(void *dc, void *ramp);

static void *yglLibrary;
static int yglLogging;
sysTextFile_t *ygl_logFile;

// The logging wrappers (tr_ygl_log.cpp).
void YGL_PointAtLogWrappers(void);

// One formatted line of the call log, when it is open.
void YGL_LogPrintf(const char *fmt, ...)
{
    if (!ygl_logFile)
        return;
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    Sys_WriteTextFile(ygl_logFile, text);
}

void *YGL_DriverSymbol(const char *name)
{
    return Sys_LibrarySymbol(yglLibrary, name);
}

void *YGL_ExtensionSymbol(const char *name)
{
    if (!Sys_VideoRunning())
        return YGL_DriverSymbol(name);
    return Sys_GLProcAddress(name);
}

// The library the name stands for: the historical default means the
// system's OpenGL; anything else must be a bare name found on the system's
// library path, never a path into a folder the game can write.
static const char *YGL_LibraryName(const char *driverName)
{
    if (!Ys_stricmp(driverName, "opengl32"))
        return "libGL.so.1";
    return driverName;
}

int GLW_GlideAvailable(void)
{
    // No Glide library exists for this system.
    return 0;
}

int YGL_Load(const char *driverName)
{
    ri->Printf(PRINT_ALL, "...initializing YGL\n");
    if (strstr(driverName, "3dfxvgl")) {
        if (!GLW_GlideAvailable()) {
            ri->Printf(PRINT_ALL, "...WARNING: missing Glide installation, assuming no 3Dfx available\n");
            return 0;
        }
    }
    ri->Printf(PRINT_ALL, "...calling LoadLibrary( '%s.dll' ): ", driverName);
    const char *library = YGL_LibraryName(driverName);
    if (strchr(library, '/') || !library[0]) {
        ri->Printf(PRINT_ALL, "failed\n");
        return 0;
    }
    yglLibrary = Sys_OpenLibrary(library);
    if (!yglLibrary) {
        ri->Printf(PRINT_ALL, "failed\n");
        return 0;
    }
    ri->Printf(PRINT_ALL, "succeeded\n");

    // The library answers null for names it lacks, where the window
    // system's loader would answer an address for anything.
#define YGL_RESOLVE(ret, name, params, args)                                                                 \
    dgl##name = (ret(*) params)Sys_LibrarySymbol(yglLibrary, "gl" #name);                                    \
    ygl##name = dgl##name;
    YGL_ENTRIES(YGL_RESOLVE)
#undef YGL_RESOLVE

    yglActiveTextureARB = nullptr;
    yglClientActiveTextureARB = nullptr;
    yglMultiTexCoord2fARB = nullptr;
    yglLockArraysEXT = nullptr;
    yglUnlockArraysEXT = nullptr;
    ywglSwapIntervalEXT = nullptr;
    ywglGetDeviceGammaRamp3DFX = nullptr;
    ywglSetDeviceGammaRamp3DFX = nullptr;

    YGL_SetLogging(r_logFile ? r_logFile->intValue : 0);
    return 1;
}

void YGL_Unload(void)
{
    ri->Printf(PRINT_ALL, "...shutting down YGL\n");
    if (yglLibrary) {
        ri->Printf(PRINT_ALL, "...unloading OpenGL DLL\n");
        Sys_CloseLibrary(yglLibrary);
    }
    yglLibrary = nullptr;
#define YGL_CLEAR(ret, name, params, args) ygl##name = nullptr;
    YGL_ENTRIES(YGL_CLEAR)
#undef YGL_CLEAR
}

static void YGL_UseDriverEntries(void)
{
#define YGL_COPY(ret, name, params, args) ygl##name = dgl##name;
    YGL_ENTRIES(YGL_COPY)
#undef YGL_COPY
}

void YGL_SetLogging(int enable)
{
    if (yglLogging && enable) {
        char text[32];
        snprintf(text, sizeof(text), "%d", r_logFile->intValue - 1);
        ri->Cvar_Assign("r_logFile", text);
        if (r_logFile->intValue)
            return;
        enable = 0;
    }
    if (!yglLogging && !enable)
        return;
    yglLogging = enable;
    if (enable) {
        if (!ygl_logFile) {
            consoleVar_t *basePath = ri->Cvar_Get("fs_basepath", "", 0);
            char path[1024];
            snprintf(path, sizeof(path), "%s/gl.log", basePath->text);
            ygl_logFile = Sys_CreateTextFile(path);
            if (ygl_logFile) {
                char stamp[64];
                Sys_LocalTimeText(stamp, sizeof(stamp));
                YGL_LogPrintf("%s\n\n", stamp);
            }
        }
        YGL_PointAtLogWrappers();
    } else {
        YGL_CloseLog();
        YGL_UseDriverEntries();
    }
}

void YGL_CloseLog(void)
{
    if (ygl_logFile) {
        Sys_WriteTextFile(ygl_logFile, "*** CLOSING LOG ***\n");
        Sys_CloseTextFile(ygl_logFile);
        ygl_logFile = nullptr;
    }
}

void R_LogComment(const char *text)
{
    Sys_WriteTextFile(ygl_logFile, text);
}
