// The back end: the executor of the render-command list, 2D drawing, the
// buffer swap, overdraw measuring, cinematic frames, the frame-buffer read
// and the image grid.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include "include/kest_assert.h"
#include "renderer/tr_backend.h"
#include "renderer/tr_backend_debug.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_glimp.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_image_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_smp.h"
#include "renderer/tr_surface.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_ygl.h"

void R_ClearBackEndState(void)
{
    RB_ResetSceneState();
    R_ResetFrameState();
    GL_ResetStateCache();
    RB_ResetTesselator();
}

void R_ResetFrameState(void)
{
    memset(&rf, 0, sizeof(rf));
    rf.viewCluster = -1;
}

void RB_ResetSceneState(void)
{
    memset(&backEnd, 0, sizeof(backEnd));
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
    // Pictures blend by their alpha over whatever is drawn, in drawing order.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    // Culling is set behind the state cache's back, so the cache is told
    // it knows no mode: the next view's cull mode is set whatever it is.
    yglDisable(GL_CULL_FACE);
    glState.faceCulling = -1;
    yglDisable(GL_CLIP_PLANE0);
    // Pictures animate by the clock, not by a scene's time.
    backEnd.time = ri->Milliseconds();
    backEnd.floatTime = backEnd.time * 0.001f;
}

// Room for one quad in a batch of the command's shader.
static int BeginQuad(shaderDef_t *shader)
{
    if (!backEnd.projection2D)
        RB_Set2DProjection();
    // Consecutive pictures of one shader share a batch; a picture is drawn
    // as no entity, so entity colours and fades do not leak into it.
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
    // The angle is in turns; corner k sits a quarter turn on from the one
    // before, at the command's width and height from its centre point.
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
    // Every fragment drawn this frame raised its pixel's stencil count.
    if (r_measureOverdraw->intValue) {
        int n = glConfig.vidWidth * glConfig.vidHeight;
        uint8_t *stencil = (uint8_t *)ri->Hunk_AllocateTempMemory(n > 0 ? n : 1);
        yglReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                      stencil);
        long sum = 0;
        for (int i = 0; i < n; i++)
            sum += stencil[i];
        rf.backEndStats.overdraw += (float)sum;
        ri->Hunk_FreeTempMemory(stencil);
    }
    // The frame is complete before it is shown, once per frame.
    if (!glState.finishCalled)
        yglFinish();
    R_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = 0;
}

void RB_RunCommands(const void *list)
{
    int start = ri->Milliseconds();
    backEnd.smpFrame = rf.frameData[1] && list == rf.frameData[1]->commands.cmds ? 1 : 0;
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
            // A glaring clear colour shows every pixel the frame leaves unpainted.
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
        case CMD_DEBUG_SHAPES:
            p += RB_DebugShapesCommand(p);
            continue;
        default:
            // Only the renderer writes the lists: an id other than the end
            // mark is a fault of the writer. Without checks the list ends.
            KEST_ASSERT(id == CMD_END);
            break;
        }
        break;
    }
    // Pictures queued before a list ends draw before anything drawn
    // directly after it (a cinematic frame).
    if (tess.numIndexes)
        RB_EndSurface();
    rf.backEndStats.msec = ri->Milliseconds() - start;
}

void RB_RenderThreadLoop(void)
{
    for (;;) {
        const void *list = GLimp_BackEndWait();
        if (!list)
            return;
        rf.renderThreadBusy = 1;
        RB_RunCommands(list);
        rf.renderThreadBusy = 0;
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
    // A new size needs the texture made anew; the same size only replaces
    // its texels, and only when the frame changed.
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

void RB_StretchRaw(int x, int y, int w, int h, int cols, int rows, const uint8_t *data, int index, int dirty)
{
    // A bad index is refused before anything is drawn or waited for.
    ScratchImage(index);
    yglFinish();
    int start = r_speeds->intValue ? ri->Milliseconds() : 0;
    UploadCinematic(cols, rows, data, index, dirty);
    if (r_speeds->intValue) {
        ri->Printf(PRINT_ALL, "yglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri->Milliseconds() - start);
    }
    RB_Set2DProjection();
    yglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
    // Coordinates at the outer texels' centres, so linear filtering does not
    // blend in the clamped border.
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

// ---------------------------------------------------------------- overdraw, errors, frame-buffer read

// Each fragment drawn adds one to its pixel's stencil value; the swap sums
// them.
void RB_BeginOverdrawMeasure(void)
{
    yglEnable(GL_STENCIL_TEST);
    yglStencilMask(~0U);
    yglClearStencil(0);
    yglStencilFunc(GL_ALWAYS, 0, ~0U);
    yglStencilOp(GL_KEEP, GL_INCR, GL_INCR);
}

void RB_EndOverdrawMeasure(void)
{
    yglDisable(GL_STENCIL_TEST);
}

void RB_ReadPixels(int x, int y, int width, int height, int rgba, uint8_t *out)
{
    // Rows packed tight: callers size their buffers as width x height x bytes.
    yglPixelStorei(GL_PACK_ALIGNMENT, 1);
    yglReadPixels(x, y, width, height, rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out);
}

// ---------------------------------------------------------------- image grid

void RB_ImageGrid(void)
{
    RB_Set2DProjection();
    yglClear(GL_COLOR_BUFFER_BIT);
    // Timed between two finishes, so the figure is the drawing's own.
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
