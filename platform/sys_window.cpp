// SDL's video subsystem, the game window the event pump serves, and the
// question box over it.
#include <SDL2/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "include/platform_api.h"

static int sys_videoState; // 0 not tried, 1 running, -1 failed
static char sys_videoError[256];
static SDL_Window *sys_gameWindow;

int Sys_StartVideo(void)
{
    if (sys_videoState == 1 && SDL_WasInit(SDL_INIT_VIDEO))
        return 1;
    // Without a display SDL would fall back to an off-screen driver: a game
    // window nobody sees is no window. A test may still name a driver.
    const char *x11 = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    if ((!x11 || !x11[0]) && (!wayland || !wayland[0]) && !getenv("SDL_VIDEODRIVER")) {
        snprintf(sys_videoError, sizeof(sys_videoError), "DISPLAY is not set");
        sys_videoState = -1;
        return 0;
    }
    // The render thread swaps on the display while the main thread pumps
    // its events.
    SDL_SetHint("SDL_VIDEO_X11_XINITTHREADS", "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        snprintf(sys_videoError, sizeof(sys_videoError), "%s", SDL_GetError());
        sys_videoState = -1;
        return 0;
    }
    sys_videoState = 1;
    return 1;
}

const char *Sys_VideoError(void)
{
    return sys_videoError;
}

void Sys_SetGameWindow(SDL_Window *window)
{
    sys_gameWindow = window;
}

SDL_Window *Sys_GameWindow(void)
{
    return sys_gameWindow;
}

int Sys_AskOkCancel(const char *title, const char *text, int unanswered)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) || getenv("KEST_NO_DIALOGS"))
        return unanswered;
    // Enter gives what a box nobody can answer gives: Cancel for the
    // security question, so that a key pressed in haste loads nothing.
    // Escape is always Cancel.
    const Uint32 enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const SDL_MessageBoxButtonData buttons[] = {
        { unanswered ? enter : 0, 1, "OK" },
        { SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT | (unanswered ? 0 : enter), 0, "Cancel" },
    };
    SDL_MessageBoxData box;
    memset(&box, 0, sizeof(box));
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.title = title;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int answer = unanswered;
    if (SDL_ShowMessageBox(&box, &answer) != 0)
        return unanswered;
    return answer == 1;
}
