// The back end's door to OpenGL state: the state cache (tr_glstate.cpp),
// texture objects (tr_gltexture.cpp), the start-up state and the driver's
// limits (tr_glsetup.cpp). The front end reaches OpenGL only through these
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

void GL_ResetStateCache(void);
void GL_ForgetBoundTextures(void);
void GL_Bind(textureImage_t *image);
void GL_BindTwoUnits(textureImage_t *unit0, int env0, textureImage_t *unit1, int env1);
void GL_SelectTexture(int unit);
void GL_TexEnv(int mode);
void GL_SetCullMode(int cullType);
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

// ---------------------------------------------------------------- texture objects

// Level `level` of the bound texture from RGBA bytes.
void GL_UploadTextureLevel(int level, int internalFormat, int width, int height, const uint8_t *pixels);
// Minification and magnification filters of the bound texture.
void GL_SetTextureFilters(int minFilter, int magFilter);
// Wrap mode of the bound texture on both axes.
void GL_SetTextureWrap(int wrapClampMode);
void GL_DeleteTexture(int texnum);

// ---------------------------------------------------------------- start-up state and limits

// The pieces of GL_ApplyDefaultState around the per-unit texture set-up
// (which the image registry's filters take part in).
void GL_ApplyDefaultDrawState(void);
void GL_SetTexturing(int enable);
void GL_ApplyDefaultRasterState(void);
// The driver's largest texture side (0 when it answers none).
int GL_MaxTextureSize(void);
