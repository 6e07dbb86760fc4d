// Texture objects (tr_gltexture.cpp): the image registry's uploads,
// filters, wrap modes and deletions, applied to the texture the state
// cache has bound.
#pragma once
#include <stdint.h>

// Level `level` of the bound texture from RGBA bytes.
void GL_UploadTextureLevel(int level, int internalFormat, int width, int height, const uint8_t *pixels);
// Minification and magnification filters of the bound texture.
void GL_SetTextureFilters(int minFilter, int magFilter);
// Wrap mode of the bound texture on both axes.
void GL_SetTextureWrap(int wrapClampMode);
// Border colour (RGBA, 0..1) of the bound texture, what clamped
// sampling blends in at its edges.
void GL_SetTextureBorderColor(const float color[4]);
// Deletes the texture object of that number; unknown numbers are ignored.
void GL_DeleteTexture(int texnum);
