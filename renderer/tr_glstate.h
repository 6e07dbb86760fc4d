// The OpenGL state cache (tr_glstate.cpp), the back end's door to OpenGL
// state with texture objects (tr_gltexture.h) and the start-up state and
// limits (tr_glsetup.h). The front end reaches OpenGL only through these
// and the render commands.
#pragma once
#include "renderer/tr_local.h"

// ---------------------------------------------------------------- state cache

#define GLS_BLEND_BITS_ALL (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)

// What has been applied to OpenGL, so that only changes reach it. Goes
// with the context: GL_ResetStateCache clears it at every renderer start
// and at the window's close (faceCulling -1: no cull mode applied yet).
typedef struct {
    int currentTextures[2]; // bound texture number per unit
    int currentUnit;        // active texture unit
    int texEnv[2];          // texture-environment mode per unit
    int faceCulling;        // last cull type applied
    uint32_t glStateBits;   // last applied render-state word
    int finishCalled;       // a glFinish was made in this frame
} glStateCache_t;

extern glStateCache_t glState;

// Clears the cache: nothing applied yet.
void GL_ResetStateCache(void);
// Forgets the bound textures, so the next binds reach OpenGL.
void GL_ForgetBoundTextures(void);
// Binds the image on the current unit (the default image, after a warning,
// for null; the dynamic-light image with r_nobind); nothing when already
// bound.
void GL_Bind(textureImage_t *image);
// Binds unit0 and unit1 with their texture-environment modes, unit 0 left
// current.
void GL_BindTwoUnits(textureImage_t *unit0, int env0, textureImage_t *unit1, int env1);
// Makes texture unit 0 or 1 current (active and client); a drop error for
// others.
void GL_SelectTexture(int unit);
// The current unit's texture-environment mode; a drop error for an unknown
// mode.
void GL_TexEnv(int mode);
// Face culling for a CT_ cull type, mirrored views reversed.
void GL_SetCullMode(int cullType);
// Applies the GLS_ bits that differ from the last applied; a drop error
// for an unknown blend factor.
void GL_State(uint32_t bits);
// Texture 0 bound on the current unit, and remembered so.
void GL_UnbindTexture(void);
// Texture 0 bound on both units (unit 0 last) after textures went away.
void GL_UnbindAllTextures(void);
// Which optional entries the window start-up enabled.
int GL_HasMultitexture(void);
int GL_HasLockArrays(void);
// The driver's pending error code, cleared by the reading.
int GL_TakeError(void);
