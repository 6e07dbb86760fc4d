// The back end: the OpenGL state cache every state change goes through,
// the executor of the render-command list, 2D drawing, the buffer swap,
// cinematic frames and the image grid.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include "renderer/tr_backend.h"
#include "renderer/tr_view.h"
#include "renderer/tr_image.h"
#include "renderer/tr_shader.h"

rendererFrame_t rf;
backEndScene_t backEnd;
backEndStats_t backEndStats;
int frontEndStats[15];

// ---------------------------------------------------------------- state cache

void GL_ResetStateCache(void)
{
    memset(&glState, 0, sizeof(glState));
    glState.faceCulling = -1;
}

void R_ClearBackEndState(void)
{
    memset(&backEnd, 0, sizeof(backEnd));
    memset(&rf, 0, sizeof(rf));
    rf.viewCluster = -1;
    memset(&backEndStats, 0, sizeof(backEndStats));
    memset(frontEndStats, 0, sizeof(frontEndStats));
    GL_ResetStateCache();
    R_InitTesselator();
}

void GL_ForgetBoundTextures(void)
{
    glState.currentTextures[0] = glState.currentTextures[1] = 0;
}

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
        if (image)
            image->frameUsed = tr.frameCount;
        glState.currentTextures[glState.currentUnit] = texnum;
        yglBindTexture(GL_TEXTURE_2D, (GLuint)texnum);
    }
}

void GL_BindTwoUnits(textureImage_t *unit0, int env0, textureImage_t *unit1, int env1)
{
    int t0 = BindTarget(unit0), t1 = BindTarget(unit1);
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

// ---------------------------------------------------------------- 2D

void RB_Set2DProjection(void)
{
    backEnd.projection2D = 1;
    yglViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    yglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    yglMatrixMode(GL_PROJECTION);
    yglLoadIdentity();
    yglOrtho(0, glConfig.vidWidth, glConfig.vidHeight, 0, 0, 1);
    yglMatrixMode(GL_MODELVIEW);
    yglLoadIdentity();
    GL_State(GLS_DEPTHTEST_DISABLE | 0x05 | 0x60);
    yglDisable(GL_CULL_FACE);
    glState.faceCulling = -1;
    yglDisable(GL_CLIP_PLANE0);
    backEnd.time = ri->Milliseconds();
    backEnd.floatTime = backEnd.time * 0.001f;
}

// Room for one quad in a batch of the command's shader.
static int BeginQuad(shaderDef_t *shader)
{
    if (!backEnd.projection2D)
        RB_Set2DProjection();
    if (shader != tess.shader) {
        if (tess.numIndexes)
            RB_EndSurface();
        backEnd.entity = NULL;
        RB_StartSurfaceBatch(shader, 0);
    }
    RB_CheckOverflow(4, 6);
    int v = tess.numVertexes;
    uint32_t *idx = tess.indexes + tess.numIndexes;
    idx[0] = v + 3;
    idx[1] = v + 0;
    idx[2] = v + 2;
    idx[3] = v + 2;
    idx[4] = v + 0;
    idx[5] = v + 1;
    for (int i = 0; i < 4; i++)
        memcpy(tess.vertexColors[v + i], backEnd.color2D, 4);
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    return v;
}

static void SetCorner(int v, float x, float y, float s, float t)
{
    tess.xyz[v][0] = x;
    tess.xyz[v][1] = y;
    tess.xyz[v][2] = 0;
    tess.texCoords[v][0][0] = s;
    tess.texCoords[v][0][1] = t;
}

static void RB_Pic(const picCmd_t *cmd)
{
    int v = BeginQuad(cmd->shader);
    SetCorner(v + 0, cmd->x, cmd->y, cmd->s1, cmd->t1);
    SetCorner(v + 1, cmd->x + cmd->w, cmd->y, cmd->s2, cmd->t1);
    SetCorner(v + 2, cmd->x + cmd->w, cmd->y + cmd->h, cmd->s2, cmd->t2);
    SetCorner(v + 3, cmd->x, cmd->y + cmd->h, cmd->s1, cmd->t2);
}

static void RB_RotatedPic(const picCmd_t *cmd)
{
    int v = BeginQuad(cmd->shader);
    const float s[4] = { cmd->s1, cmd->s2, cmd->s2, cmd->s1 };
    const float t[4] = { cmd->t1, cmd->t1, cmd->t2, cmd->t2 };
    for (int k = 0; k < 4; k++) {
        double a = cmd->angle * 2 * M_PI + k * M_PI / 2;
        SetCorner(v + k, cmd->x + (float)cos(a) * cmd->w, cmd->y + (float)sin(a) * cmd->h, s[k], t[k]);
    }
}

static void RB_FadePic(const picCmd_t *cmd)
{
    RB_Pic(cmd);
    int v = tess.numVertexes - 4;
    memcpy(tess.vertexColors[v + 2], cmd->gradientColor, 4);
    memcpy(tess.vertexColors[v + 3], cmd->gradientColor, 4);
}

static void RB_Swap(void)
{
    if (tess.numIndexes)
        RB_EndSurface();
    if (r_showImages->intValue)
        RB_ImageGrid();
    if (r_measureOverdraw->intValue) {
        int n = glConfig.vidWidth * glConfig.vidHeight;
        uint8_t *stencil = (uint8_t *)ri->Hunk_AllocateTempMemory(n > 0 ? n : 1);
        yglReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                      stencil);
        long sum = 0;
        for (int i = 0; i < n; i++)
            sum += stencil[i];
        backEndStats.overdraw += (float)sum;
        ri->Hunk_FreeTempMemory(stencil);
    }
    if (!glState.finishCalled)
        yglFinish();
    R_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = 0;
}

void RB_RunCommands(const void *list)
{
    int start = ri->Milliseconds();
    const uint8_t *p = (const uint8_t *)list;
    for (;;) {
        int32_t id;
        memcpy(&id, p, 4);
        switch (id) {
        case CMD_COLOR: {
            const colorCmd_t *cmd = (const colorCmd_t *)p;
            for (int i = 0; i < 4; i++)
                backEnd.color2D[i] = (uint8_t)(int)(cmd->color[i] * 255);
            p += sizeof(colorCmd_t);
            continue;
        }
        case CMD_PIC:
            RB_Pic((const picCmd_t *)p);
            p += sizeof(picCmd_t);
            continue;
        case CMD_ROTATED_PIC:
            RB_RotatedPic((const picCmd_t *)p);
            p += sizeof(picCmd_t);
            continue;
        case CMD_FADE_PIC:
            RB_FadePic((const picCmd_t *)p);
            p += sizeof(picCmd_t);
            continue;
        case CMD_DRAW_BUFFER: {
            const drawBufferCmd_t *cmd = (const drawBufferCmd_t *)p;
            yglDrawBuffer((GLenum)cmd->buffer);
            if (r_clear->intValue) {
                yglClearColor(1, 0, 0.5f, 1);
                yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
            p += sizeof(drawBufferCmd_t);
            continue;
        }
        case CMD_SWAP:
            RB_Swap();
            p += sizeof(swapCmd_t);
            continue;
        case CMD_SURFACES:
            p += RB_DrawSurfacesCommand(p);
            continue;
        default:
            break;
        }
        break;
    }
    // Pictures queued before a list ends draw before anything drawn
    // directly after it (a cinematic frame).
    if (tess.numIndexes)
        RB_EndSurface();
    backEndStats.msec = ri->Milliseconds() - start;
}

void RB_RenderThreadLoop(void)
{
    for (;;) {
        const void *list = GLimp_BackEndWait();
        if (!list)
            return;
        renderThreadBusy = 1;
        RB_RunCommands(list);
        renderThreadBusy = 0;
    }
}

// ---------------------------------------------------------------- cinematics

static textureImage_t *ScratchImage(int index)
{
    if (index < 0 || index >= NUM_SCRATCH_IMAGES || !tr.scratchImage[index]) {
        ri->Error(ERRLEVEL_DROP, "scratch image %i out of range\n", index);
        return NULL;
    }
    return tr.scratchImage[index];
}

static void UploadCinematic(int cols, int rows, const uint8_t *data, int index, int dirty)
{
    textureImage_t *image = ScratchImage(index);
    GL_Bind(image);
    if (cols != image->width || rows != image->height) {
        image->width = image->uploadWidth = cols;
        image->height = image->uploadHeight = rows;
        yglTexImage2D(GL_TEXTURE_2D, 0, 3, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    } else if (dirty) {
        yglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
}

static int PowerOfTwo(int n)
{
    return n > 0 && !(n & (n - 1));
}

void Draw_StretchRaw(int x, int y, int w, int h, int cols, int rows, const uint8_t *data, int index,
                     int dirty)
{
    if (!tr.registered)
        return;
    R_FinishCommands();
    if (!PowerOfTwo(cols) || !PowerOfTwo(rows)) {
        ri->Error(ERRLEVEL_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
        return;
    }
    ScratchImage(index);
    yglFinish();
    int start = r_speeds->intValue ? ri->Milliseconds() : 0;
    UploadCinematic(cols, rows, data, index, dirty);
    if (r_speeds->intValue) {
        ri->Printf(PRINT_ALL, "yglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri->Milliseconds() - start);
    }
    RB_Set2DProjection();
    yglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
    float s0 = 0.5f / cols, s1 = (cols - 0.5f) / cols;
    float t0 = 0.5f / rows, t1 = (rows - 0.5f) / rows;
    const GLfloat corners[4][4] = {
        { s0, t0, (float)x, (float)y },
        { s1, t0, (float)(x + w), (float)y },
        { s1, t1, (float)(x + w), (float)(y + h) },
        { s0, t1, (float)x, (float)(y + h) },
    };
    yglBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        yglTexCoord2fv(corners[i]);
        yglVertex3f(corners[i][2], corners[i][3], 0);
    }
    yglEnd();
    // The next picture sets its own projection and colour state again.
    backEnd.projection2D = 0;
}

// Reached only from the back end itself: a video-mapped stage has the
// client upload its cinematic's frame while the batch is being drawn, on
// the thread that holds the context. Waiting for the back end here would
// wait for itself (and re-enter the batch being drawn).
void RE_LoadCinematicFrame(int w, int h, int cols, int rows, const uint8_t *data, int index, int dirty)
{
    if (cols <= 0 || rows <= 0)
        return;
    UploadCinematic(cols, rows, data, index, dirty);
}

void RB_ImageGrid(void)
{
    RB_Set2DProjection();
    yglClear(GL_COLOR_BUFFER_BIT);
    yglFinish();
    int start = ri->Milliseconds();
    for (int i = 0; i < R_ImageCount(); i++) {
        textureImage_t *image = R_ImageByIndex(i);
        float w = (float)(glConfig.vidWidth / 40), h = (float)(glConfig.vidHeight / 30);
        float x = (float)(i % 40) * w, y = (float)(i / 40) * h;
        if (r_showImages->intValue == 2) {
            w *= image->uploadWidth / 512.0f;
            h *= image->uploadHeight / 512.0f;
        }
        GL_Bind(image);
        yglBegin(GL_QUADS);
        const GLfloat st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        yglTexCoord2fv(st[0]);
        yglVertex3f(x, y, 0);
        yglTexCoord2fv(st[1]);
        yglVertex3f(x + w, y, 0);
        yglTexCoord2fv(st[2]);
        yglVertex3f(x + w, y + h, 0);
        yglTexCoord2fv(st[3]);
        yglVertex3f(x, y + h, 0);
        yglEnd();
    }
    yglFinish();
    ri->Printf(PRINT_ALL, "%i msec to draw all images\n", ri->Milliseconds() - start);
}
