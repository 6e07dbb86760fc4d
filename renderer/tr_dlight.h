// The scene fog of a batch (tr_dlight.cpp): OpenGL's fog set from the
// global fog settings, and the settings' timed transitions.
#pragma once
#include "renderer/tr_world.h"

// The fog the scene being drawn calls for (none, sky, portal view or the
// current kind) applied to OpenGL.
void RB_SceneFog(void);
// Moves the current fog towards the transition's target by the scene's
// time, and sets the view's far distance from it.
void R_UpdateFrameFog(void);
// Applies the fog (its unset density, hint and mode get their defaults);
// fog off when it is not registered or r_kestfog is 0.
void R_ApplyFog(globalFog_t *fog);
// OpenGL's fog off and on again (the on only when a fog is in effect and
// no full-screen interface is drawn); nothing when already so.
void R_DisableFog(void);
void R_RestoreFog(void);
