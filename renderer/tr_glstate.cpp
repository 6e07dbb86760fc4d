// The OpenGL state cache: every texture binding, texture unit, texture
// environment, cull mode and render-state word goes through here and
// reaches OpenGL only when it differs from what was last applied.
#include <string.h>
#include "renderer/tr_glstate.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_ygl.h"

// Keeps a copy of the OpenGL state last set, glState, and lets a call through only when the wanted
// value differs from it. Bindings and texture environments are remembered per unit and apply to
// glState.currentUnit, so GL_SelectTexture decides which unit GL_Bind, GL_TexEnv and
// GL_UnbindTexture act on. Code that changes this state behind the cache's back makes later calls
// skip work that is needed. GL_ResetStateCache starts the record afresh, with faceCulling at -1 so
// that the first cull mode is not taken as already set.
void GL_ResetStateCache(void)
{
    // A zero word means that GL_State(0) right after this makes no call, so OpenGL itself must
    // already be in the state that word 0 stands for.
    memset(&glState, 0, sizeof(glState));
    glState.faceCulling = -1;
}

// Changes the record alone: OpenGL keeps its bindings, and the current unit and texture
// environments stay remembered.
void GL_ForgetBoundTextures(void)
{
    glState.currentTextures[0] = glState.currentTextures[1] = 0;
}

// Gives the texture number to bind after the fallbacks, or -1 when image is null and no default
// image exists yet; callers then leave the binding alone.
static int BindTarget(textureImage_t *image)
{
    if (!image) {
        ri->Printf(PRINT_WARNING, "GL_Bind: NULL image\n");
        image = tr.defaultImage;
        if (!image)
            return -1;
    }
    if (r_nobind->intValue && tr.dlightImage)
        image = tr.dlightImage;
    return image->texnum;
}

void GL_Bind(textureImage_t *image)
{
    int texnum = BindTarget(image);
    if (texnum < 0)
        return;
    if (glState.currentTextures[glState.currentUnit] != texnum) {
        // Stamped only when the binding changes, and on the image asked for, even if r_nobind put
        // another texture in its place.
        if (image)
            image->frameUsed = tr.frameCount;
        glState.currentTextures[glState.currentUnit] = texnum;
        yglBindTexture(GL_TEXTURE_2D, (GLuint)texnum);
    }
}

void GL_BindTwoUnits(textureImage_t *unit0, int env0, textureImage_t *unit1, int env1)
{
    int t0 = BindTarget(unit0), t1 = BindTarget(unit1);
    // The cached numbers are compared before any unit switch, so a pair already in place costs no
    // OpenGL call. When both change, unit 1 goes first and unit 0 ends up current.
    if (t1 >= 0 && glState.currentTextures[1] != t1) {
        GL_SelectTexture(1);
        if (unit1)
            unit1->frameUsed = tr.frameCount;
        glState.currentTextures[1] = t1;
        yglBindTexture(GL_TEXTURE_2D, (GLuint)t1);
    }
    if (t0 >= 0 && glState.currentTextures[0] != t0) {
        GL_SelectTexture(0);
        if (unit0)
            unit0->frameUsed = tr.frameCount;
        glState.currentTextures[0] = t0;
        yglBindTexture(GL_TEXTURE_2D, (GLuint)t0);
    }
}

void GL_SelectTexture(int unit)
{
    if (glState.currentUnit == unit)
        return;
    if (unit != 0 && unit != 1) {
        ri->Error(ERRLEVEL_DROP, "GL_SelectTexture: unit = %i", unit);
        return;
    }
    // The active unit takes binds and environments, the client unit takes texture coordinate
    // arrays; both move together so that they address the same unit.
    GLenum target = unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB;
    if (yglActiveTextureARB)
        yglActiveTextureARB(target);
    if (yglClientActiveTextureARB)
        yglClientActiveTextureARB(target);
    R_LogComment(unit ? "glActiveTextureARB( GL_TEXTURE1_ARB )\n"
                      : "glActiveTextureARB( GL_TEXTURE0_ARB )\n");
    R_LogComment(unit ? "glClientActiveTextureARB( GL_TEXTURE1_ARB )\n"
                      : "glClientActiveTextureARB( GL_TEXTURE0_ARB )\n");
    glState.currentUnit = unit;
}

void GL_TexEnv(int mode)
{
    if (glState.texEnv[glState.currentUnit] == mode)
        return;
    // Checked before it is stored, so a refused mode never enters the cache.
    switch (mode) {
    case GL_MODULATE:
    case GL_REPLACE:
    case GL_DECAL:
    case GL_ADD:
        break;
    default:
        ri->Error(ERRLEVEL_DROP, "GL_TexEnv: invalid env '%d' passed\n", mode);
        return;
    }
    glState.texEnv[glState.currentUnit] = mode;
    yglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)mode);
}

// The cull face is derived from the type and the view: CT_BACK_SIDED culls GL_BACK, or GL_FRONT in
// a mirrored view, where the winding of triangles is reversed.
void GL_SetCullMode(int cullType)
{
    if (glState.faceCulling == cullType)
        return;
    glState.faceCulling = cullType;
    if (cullType == CT_TWO_SIDED) {
        yglDisable(GL_CULL_FACE);
        return;
    }
    yglEnable(GL_CULL_FACE);
    int back = cullType == CT_BACK_SIDED;
    if (rf.viewIsMirror)
        back = !back;
    yglCullFace(back ? GL_BACK : GL_FRONT);
}

void GL_State(uint32_t bits)
{
    // The exclusive or leaves a 1 for each bit that changed, and each block below looks only at
    // its own bits.
    uint32_t diff = bits ^ glState.glStateBits;
    if (!diff)
        return;
    if (diff & GLS_DEPTHFUNC_EQUAL) {
        yglDepthFunc(bits & GLS_DEPTHFUNC_EQUAL ? GL_EQUAL : GL_LEQUAL);
    }
    if (diff & GLS_BLEND_BITS_ALL) {
        if (bits & GLS_BLEND_BITS_ALL) {
            static const GLenum src[10] = { 0,
                                            GL_ZERO,
                                            GL_ONE,
                                            GL_DST_COLOR,
                                            GL_ONE_MINUS_DST_COLOR,
                                            GL_SRC_ALPHA,
                                            GL_ONE_MINUS_SRC_ALPHA,
                                            GL_DST_ALPHA,
                                            GL_ONE_MINUS_DST_ALPHA,
                                            GL_SRC_ALPHA_SATURATE };
            static const GLenum dst[9] = { 0,
                                           GL_ZERO,
                                           GL_ONE,
                                           GL_SRC_COLOR,
                                           GL_ONE_MINUS_SRC_COLOR,
                                           GL_SRC_ALPHA,
                                           GL_ONE_MINUS_SRC_ALPHA,
                                           GL_DST_ALPHA,
                                           GL_ONE_MINUS_DST_ALPHA };
            // Both fields index the tables above. A source field of 5 and a destination field of 6
            // (0x60 before the shift) give GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA. Entry 0 is no
            // factor, so setting just one of the two fields is an error.
            unsigned s = bits & GLS_SRCBLEND_BITS, d = (bits & GLS_DSTBLEND_BITS) >> 4;
            if (s < 1 || s > 9) {
                ri->Error(ERRLEVEL_DROP, "GL_State: invalid src blend state bits\n");
                return;
            }
            if (d < 1 || d > 8) {
                ri->Error(ERRLEVEL_DROP, "GL_State: invalid dst blend state bits\n");
                return;
            }
            yglEnable(GL_BLEND);
            yglBlendFunc(src[s], dst[d]);
        } else {
            yglDisable(GL_BLEND);
        }
    }
    if (diff & GLS_DEPTHMASK_TRUE)
        yglDepthMask(bits & GLS_DEPTHMASK_TRUE ? GL_TRUE : GL_FALSE);
    if (diff & GLS_POLYMODE_LINE) {
        yglPolygonMode(GL_FRONT_AND_BACK, bits & GLS_POLYMODE_LINE ? GL_LINE : GL_FILL);
    }
    if (diff & GLS_DEPTHTEST_DISABLE) {
        if (bits & GLS_DEPTHTEST_DISABLE) {
            yglDisable(GL_DEPTH_TEST);
        } else {
            yglEnable(GL_DEPTH_TEST);
        }
    }
    if (diff & GLS_ATEST_BITS) {
        // The two half-way tests split byte alpha without overlap: 127 is about 0.498 and passes
        // GL_LESS, 128 is about 0.502 and passes GL_GEQUAL.
        switch (bits & GLS_ATEST_BITS) {
        case 0:
            yglDisable(GL_ALPHA_TEST);
            break;
        case GLS_ATEST_GT_0:
            yglEnable(GL_ALPHA_TEST);
            yglAlphaFunc(GL_GREATER, 0.0f);
            break;
        case GLS_ATEST_LT_80:
            yglEnable(GL_ALPHA_TEST);
            yglAlphaFunc(GL_LESS, 0.5f);
            break;
        case GLS_ATEST_GE_80:
            yglEnable(GL_ALPHA_TEST);
            yglAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        default:
            break;
        }
    }
    glState.glStateBits = bits;
}

int GL_HasMultitexture(void)
{
    // Judged by the entry pointer alone; R_CreateImage uses the answer to put lightmaps on unit 1.
    return yglActiveTextureARB != NULL;
}

int GL_HasLockArrays(void)
{
    return yglLockArraysEXT != NULL;
}

void GL_UnbindTexture(void)
{
    yglBindTexture(GL_TEXTURE_2D, 0);
    // Recorded so that binding the same image again reaches OpenGL.
    glState.currentTextures[glState.currentUnit] = 0;
}

void GL_UnbindAllTextures(void)
{
    GL_ForgetBoundTextures();
    // The entry is null while OpenGL is not loaded; the cache is cleared all the same.
    if (!yglBindTexture)
        return;
    if (GL_HasMultitexture()) {
        GL_SelectTexture(1);
        yglBindTexture(GL_TEXTURE_2D, 0);
        GL_SelectTexture(0);
    }
    yglBindTexture(GL_TEXTURE_2D, 0);
}

int GL_TakeError(void)
{
    // OpenGL can hold several error flags, and one call takes one of them.
    return (int)yglGetError();
}
