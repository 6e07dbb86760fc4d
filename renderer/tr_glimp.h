// The window and the driver (tr_glimp.cpp): the window and context
// through the platform layer, the driver's start, its extensions and the
// frame's swap.
#pragma once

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

// The start-up's steps.
// Depth and stencil asked of the pixel format for a colour depth.
void GLW_ChooseDepthStencil(int colorBits, int depthSetting, int stencilSetting, int *depthBits,
                            int *stencilBits);
// The window position: negative values raised to 0, and a window smaller
// than the desktop kept inside its right and bottom edges.
void GLW_ClampWindowPosition(int *x, int *y, int width, int height, int desktopWidth, int desktopHeight);
// Loads the driver by r_glDriver and then the fallback order (every other
// name tries "3dfxvgl" then "opengl32", no name twice); 1 when one loaded,
// whose name r_glDriver then holds. loader is GLW_LoadDriver outside tests.
int GLW_StartDriver(int (*loader)(const char *name));
// Card defaults and class from the driver's renderer string.
void GLW_ApplyCardDefaults(const char *rendererString);
// The extension probes, searched in the driver's whole extension string
// (the copy in glConfig is cut at 1023 characters).
void GLW_InitExtensions(const char *extensions);
