// The driver binding (tr_ygl.cpp): loading the OpenGL library, the
// extension entries the window start-up enables, and the call log behind
// r_logFile. Only back-end files call the yglX entries.
#pragma once
#include "renderer/tr_local.h"

// Extension entries, null unless the window start-up found and enabled them.
extern void (*yglActiveTextureARB)(GLenum texture);
extern void (*yglClientActiveTextureARB)(GLenum texture);
extern void (*yglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
extern void (*yglLockArraysEXT)(GLint first, GLsizei count);
extern void (*yglUnlockArraysEXT)(void);
extern int (*ywglSwapIntervalEXT)(int interval);
extern int (*ywglGetDeviceGammaRamp3DFX)(void *dc, void *ramp);
extern int (*ywglSetDeviceGammaRamp3DFX)(void *dc, void *ramp);

// Loads the driver library by a bare name found on the system's library
// path (no '/'); 1 on success, with missing entry points left null.
int YGL_Load(const char *driverName);
// Unloads the driver and sets every yglX entry null; safe without a driver.
void YGL_Unload(void);
// 0: no Glide library exists for this system.
int GLW_GlideAvailable(void);
// Counts r_logFile down once per frame and switches the wrappers on and off.
void YGL_SetLogging(int enable);
// Writes text unchanged to an open gl.log; nothing without one.
void R_LogComment(const char *text);
// Ends gl.log with its closing line (the window's close); nothing without one.
void YGL_CloseLog(void);
// One formatted line of gl.log, when it is open (longer lines are cut at
// 4095 characters); nothing without one.
void YGL_LogPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Resolves a name in the loaded driver (dlsym; null when absent).
void *YGL_DriverSymbol(const char *name);
// Resolves an extension entry through the window system's loader (the
// driver's own symbol while video is not started); null when absent.
void *YGL_ExtensionSymbol(const char *name);
