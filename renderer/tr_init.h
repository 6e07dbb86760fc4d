// Renderer start-up and shutdown (tr_init.cpp): the settings' and
// commands' registration, the default OpenGL state, registration's
// brackets and gfxinfo.
#pragma once
#include "renderer/tr_local.h"

// Starts the renderer: resets every record, opens the window when none
// exists (fatal when no driver starts), builds the tables and starts the
// registries on a cleared renderer hunk.
void R_Init(void);
// Stops the registries and the render thread, removes the commands and,
// with destroyWindow, closes the window; tr.registered is 0 afterwards.
void RE_Shutdown(int destroyWindow);
// R_Init, then config gets a copy of glConfig; registration is open.
void RE_StartRegistration(rendererConfig_t *config);
// Drains the queue and draws the image grid unless memory is low.
void RE_FinishRegistration(void);
// Registers every setting of R_SETTINGS and the renderer's commands.
void R_RegisterSettings(void);
// The default OpenGL state of renderer start (also used after a restart of
// the render thread), with the image registry's filters on each unit.
void GL_ApplyDefaultState(void);
// The gfxinfo command: prints the driver's strings, limits and settings.
void R_GfxInfoCmd(void);
