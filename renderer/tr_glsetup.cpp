// OpenGL at renderer start: the default state around the per-unit texture
// set-up, the driver's limits, and the error check the uploads make.
#include <stdio.h>
#include "renderer/tr_glsetup.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_local.h"

// Puts a new context into a known state and turns OpenGL errors into fatal ones. The default state
// is split into functions so that texture set-up can run between them, and the raster part also
// records its state in glState.
void GL_CheckErrors(void)
{
    // A missing entry point reads as no error. One call fetches one error flag, and it is consumed
    // even when r_ignoreGLErrors hides it.
    int err = yglGetError ? (int)yglGetError() : 0;
    if (err == GL_NO_ERROR || r_ignoreGLErrors->intValue)
        return;
    char text[64];
    switch (err) {
    case GL_INVALID_ENUM:
        snprintf(text, sizeof(text), "GL_INVALID_ENUM");
        break;
    case GL_INVALID_VALUE:
        snprintf(text, sizeof(text), "GL_INVALID_VALUE");
        break;
    case GL_INVALID_OPERATION:
        snprintf(text, sizeof(text), "GL_INVALID_OPERATION");
        break;
    case GL_STACK_OVERFLOW:
        snprintf(text, sizeof(text), "GL_STACK_OVERFLOW");
        break;
    case GL_STACK_UNDERFLOW:
        snprintf(text, sizeof(text), "GL_STACK_UNDERFLOW");
        break;
    case GL_OUT_OF_MEMORY:
        snprintf(text, sizeof(text), "GL_OUT_OF_MEMORY");
        break;
    default:
        snprintf(text, sizeof(text), "%i", err);
        break;
    }
    ri->Error(ERRLEVEL_FATAL, "GL_CheckErrors: %s", text);
}

void GL_ApplyDefaultDrawState(void)
{
    yglClearDepth(1.0f);
    yglCullFace(GL_FRONT);
    yglColor4f(1, 1, 1, 1);
}

void GL_SetTexturing(int enable)
{
    if (enable)
        yglEnable(GL_TEXTURE_2D);
    else
        yglDisable(GL_TEXTURE_2D);
}

void GL_ApplyDefaultRasterState(void)
{
    yglShadeModel(GL_SMOOTH);
    yglDepthFunc(GL_LEQUAL);
    yglEnableClientState(GL_VERTEX_ARRAY);
    // Must describe exactly what the calls below set, depth test off and depth writes on; change
    // both together or the cache no longer matches the context.
    glState.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;
    yglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    yglDepthMask(GL_TRUE);
    yglDisable(GL_DEPTH_TEST);
    yglEnable(GL_SCISSOR_TEST);
    yglDisable(GL_CULL_FACE);
    yglDisable(GL_BLEND);
}

int GL_MaxTextureSize(void)
{
    // Starts at 0, so a query that writes nothing returns 0, as a negative answer does.
    GLint size = 0;
    yglGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size > 0 ? size : 0;
}
