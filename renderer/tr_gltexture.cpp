// Texture objects: the image registry's uploads, filters, wrap modes and
// deletions, applied to the texture the state cache has bound.
#include "renderer/tr_gltexture.h"
#include "renderer/tr_local.h"

void GL_UploadTextureLevel(int level, int internalFormat, int width, int height, const uint8_t *pixels)
{
    yglTexImage2D(GL_TEXTURE_2D, level, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void GL_SetTextureFilters(int minFilter, int magFilter)
{
    yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)minFilter);
    yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)magFilter);
}

void GL_SetTextureWrap(int wrapClampMode)
{
    yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)wrapClampMode);
    yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)wrapClampMode);
}

void GL_SetTextureBorderColor(const float color[4])
{
    yglTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, color);
}

void GL_DeleteTexture(int texnum)
{
    GLuint name = (GLuint)texnum;
    yglDeleteTextures(1, &name);
}
