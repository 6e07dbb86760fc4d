// The renderer's window and OpenGL context over SDL2: the desktop's mode,
// the game window with its pixel format, the context and who holds it,
// full screen, the buffer swap, the swap interval, extension entry points
// and the display's gamma ramp. Every routine acts on the game window and
// does nothing (or answers 0) while there is none.
#include <SDL2/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "include/platform_api.h"

// Keeps the renderer's single GL context and drives it together with the shared window that
// Sys_SetGameWindow stores and Sys_GameWindow returns. The window must come first, because the
// context is created on it. The context must then be current before pixel format, swap interval or
// entry points are asked for. SDL reports success as 0, so the status routines compare with 0 and
// return 1 for success.
static SDL_GLContext sys_glContext;

int Sys_VideoRunning(void)
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Reads display 0 only. On failure the three outputs stay unwritten, so a caller must check the
// result before using them.
int Sys_DesktopMode(int *bits, int *width, int *height)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    // SDL reports a 24-bit X desktop as 24 bits per pixel although its
    // pixels are 32 bits wide: bytes per pixel x 8 is the depth.
    *bits = SDL_BYTESPERPIXEL(mode.format) * 8;
    *width = mode.w;
    *height = mode.h;
    return 1;
}

int Sys_GLCreateWindow(const char *title, int x, int y, int width, int height, int fullscreen, int colorBits,
                       int depthBits, int stencilBits, int stereo)
{
    // Up to 16 bits asks for 5-6-5, anything deeper for 8-8-8. The attributes must be set before
    // SDL_CreateWindow, since SDL chooses the window's pixel format from them.
    int channel = colorBits <= 16 ? 5 : 8;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colorBits <= 16 ? 6 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STEREO, stereo ? 1 : 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window *window = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!window)
        return 0;
    Sys_SetGameWindow(window);
    SDL_DisableScreenSaver();
    return 1;
}

void Sys_GLDestroyWindow(void)
{
    SDL_Window *window = Sys_GameWindow();
    if (!window)
        return;
    // Cleared before the destruction, so that Sys_GameWindow never hands out a window that is
    // already gone.
    Sys_SetGameWindow(nullptr);
    SDL_DestroyWindow(window);
}

int Sys_GLCreateContext(void)
{
    if (!Sys_GameWindow())
        return 0;
    sys_glContext = SDL_GL_CreateContext(Sys_GameWindow());
    return sys_glContext != nullptr;
}

int Sys_GLHasContext(void)
{
    return sys_glContext != nullptr;
}

void Sys_GLDeleteContext(void)
{
    if (sys_glContext)
        SDL_GL_DeleteContext(sys_glContext);
    sys_glContext = nullptr;
}

int Sys_GLMakeCurrent(int current)
{
    SDL_Window *window = Sys_GameWindow();
    // Binding needs both a window and a context; letting go (current is 0) needs only the window.
    if (!window || (current && !sys_glContext))
        return 0;
    return SDL_GL_MakeCurrent(window, current ? sys_glContext : nullptr) == 0;
}

// Reports what the driver really gave, which may differ from the sizes requested, so the context
// has to be current.
void Sys_GLPixelFormat(int *red, int *green, int *blue, int *depth, int *stencil, int *stereo)
{
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    SDL_GL_GetAttribute(SDL_GL_STEREO, stereo);
}

void Sys_RaiseGameWindow(void)
{
    if (Sys_GameWindow())
        SDL_RaiseWindow(Sys_GameWindow());
}

int Sys_GameWindowRefreshRate(void)
{
    SDL_DisplayMode mode;
    if (!Sys_GameWindow() || SDL_GetWindowDisplayMode(Sys_GameWindow(), &mode) != 0)
        return 0;
    return mode.refresh_rate;
}

void Sys_LeaveFullscreen(void)
{
    if (Sys_GameWindow())
        SDL_SetWindowFullscreen(Sys_GameWindow(), 0);
}

// Sets the mode the window uses while full screen; it does not itself make a window full screen.
// The zeroed fields leave the pixel format to SDL.
int Sys_SetFullscreenMode(int width, int height, int refreshRate)
{
    if (!Sys_GameWindow())
        return 0;
    SDL_DisplayMode want;
    memset(&want, 0, sizeof(want));
    want.w = width;
    want.h = height;
    want.refresh_rate = refreshRate;
    return SDL_SetWindowDisplayMode(Sys_GameWindow(), &want) == 0;
}

void Sys_GLDriverSplash(int shown)
{
    // The variable says "no splash", so the flag is inverted; the last argument replaces a value
    // already in the environment.
    setenv("FX_GLIDE_NO_SPLASH", shown ? "0" : "1", 1);
}

int Sys_GLSetSwapInterval(int interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void Sys_GLSwapBuffers(void)
{
    if (Sys_GameWindow())
        SDL_GL_SwapWindow(Sys_GameWindow());
}

void *Sys_GLProcAddress(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}

// The three rows are red, green and blue, with 256 entries each.
int Sys_GetGammaRamp(uint16_t ramp[3][256])
{
    return Sys_GameWindow() && SDL_GetWindowGammaRamp(Sys_GameWindow(), ramp[0], ramp[1], ramp[2]) == 0;
}

int Sys_SetGammaRamp(const uint16_t ramp[3][256])
{
    return Sys_GameWindow() && SDL_SetWindowGammaRamp(Sys_GameWindow(), ramp[0], ramp[1], ramp[2]) == 0;
}
