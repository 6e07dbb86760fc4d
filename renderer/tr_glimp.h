// The window and the driver (tr_glimp.cpp): the window and context
// through the platform layer, the driver's start, its extensions and the
// frame's swap.
#pragma once
#include "renderer/tr_local.h"

// Window, context and driver start-up; fills glConfig. Fatal when no driver
// starts.
void GLimp_Init(void);
// Closes context, window, log and driver and clears glConfig and the state
// cache; nothing when no driver was loaded.
void GLimp_Close(void);
// Swap (unless r_drawBuffer is GL_FRONT), swap interval, log switch.
void GLimp_EndFrame(void);
// 1 while a window and context exist.
int GLimp_WindowExists(void);
