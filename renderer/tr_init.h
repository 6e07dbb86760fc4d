// Renderer start-up and shutdown (tr_init.cpp): the settings' and
// commands' registration, the default OpenGL state, registration's
// brackets and gfxinfo.
#pragma once
#include "renderer/tr_local.h"

// Starts the renderer: resets the session and the back end's records,
// builds the tables, reserves the renderer hunk (kept models stay on it),
// makes the frame data on the engine's hunk, opens the window when none
// exists (fatal when no driver starts) and starts the render thread and
// the registries.
void R_Init(void);
// Releases what an earlier level kept, keeps this level's images, shaders
// and models with r_cache (else deletes the images), forgets the world,
// and with destroyWindow closes the window and frees the hunk and the
// zone; tr.registered is 0 afterwards.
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
