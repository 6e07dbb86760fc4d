// The frame brackets and the 2D commands, written into the render-command
// queue (tr_queue.cpp); the end of a frame has the queue's list run, on
// this thread or on the render thread.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include "core/strings.h"
#include "include/kest_assert.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_backend.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_smp.h"

// ---------------------------------------------------------------- 2D commands

void RE_SetColor(const float *rgba)
{
    if (!tr.registered)
        return;
    // The record is filled in place in the list. A null means there was no room, and the pictures
    // that follow keep the colour set before.
    colorCmd_t *cmd = (colorCmd_t *)R_GetCommandBuffer(sizeof(colorCmd_t));
    if (!cmd)
        return;
    static const float white[4] = { 1, 1, 1, 1 };
    if (!rgba)
        rgba = white;
    cmd->id = CMD_COLOR;
    // The colour is copied into the record because the list runs later, when the caller's array
    // may be gone.
    memcpy(cmd->color, rgba, sizeof(cmd->color));
}

// Reserves a picture record and writes the words every picture shares.
static picCmd_t *PicCommand(int id, float x, float y, float w, float h, float s1, float t1, float s2,
                            float t2, shaderHandle_t shader)
{
    if (!tr.registered)
        return NULL;
    picCmd_t *cmd = (picCmd_t *)R_GetCommandBuffer(sizeof(picCmd_t));
    if (!cmd)
        return NULL;
    // The handle is turned into its shader here, at queue time. Callers with further fields, such
    // as the angle or the gradient, fill them in through the returned pointer before the list is
    // run.
    cmd->id = id;
    cmd->shader = R_GetShaderByHandle(shader);
    cmd->x = x;
    cmd->y = y;
    cmd->w = w;
    cmd->h = h;
    cmd->s1 = s1;
    cmd->t1 = t1;
    cmd->s2 = s2;
    cmd->t2 = t2;
    return cmd;
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   shaderHandle_t shader)
{
    PicCommand(CMD_PIC, x, y, w, h, s1, t1, s2, t2, shader);
}

void RE_RotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   shaderHandle_t shader, float angle)
{
    // The record carries the picture's centre and half its diagonal in place of a corner and a
    // size. For a 6 by 8 picture at 10, 20 the centre is 13, 24 and the radius sqrt(9 + 16) = 5,
    // passed as both w and h.
    float radius = sqrtf((w / 2) * (w / 2) + (h / 2) * (h / 2));
    picCmd_t *cmd = PicCommand(CMD_ROTATED_PIC, x + w / 2, y + h / 2, radius, radius, s1, t1, s2, t2, shader);
    if (cmd)
        cmd->angle = angle;
}

void RE_StretchPicFade(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       shaderHandle_t shader, const float *rgba2, int fadeType)
{
    picCmd_t *cmd = PicCommand(CMD_FADE_PIC, x, y, w, h, s1, t1, s2, t2, shader);
    if (!cmd)
        return;
    static const float white[4] = { 1, 1, 1, 1 };
    if (!rgba2)
        rgba2 = white;
    // Components must lie in 0..1, since nothing clamps them before the byte cast. The fraction is
    // cut off: 0.5 gives 127.5 and is stored as 127.
    for (int i = 0; i < 4; i++)
        cmd->gradientColor[i] = (uint8_t)(int)(rgba2[i] * 255);
    cmd->gradientType = fadeType;
}

// ---------------------------------------------------------------- frames

void RE_BeginFrame(int stereoFrame)
{
    if (!tr.registered)
        return;
    glState.finishCalled = 0;
    tr.frameCount++;
    tr.sceneCount = 0;

    consoleVar_t *overdraw = r_measureOverdraw;
    // The measurement needs at least 4 stencil bits and cannot share them with stencil shadows
    // (cg_shadows 2); either conflict puts the setting back to 0.
    if (overdraw->intValue) {
        if (glConfig.stencilBits < 4) {
            ri->Printf(PRINT_ALL, "Warning: not enough stencil bits to measure overdraw: %d\n",
                       glConfig.stencilBits);
            ri->Cvar_Assign("r_measureOverdraw", "0");
        } else if (cg_shadows->intValue == 2) {
            ri->Printf(PRINT_ALL,
                       "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri->Cvar_Assign("r_measureOverdraw", "0");
        } else {
            // Queued commands are handed over and the render thread, if it runs, is waited for, so
            // the measurement does not start in the middle of its drawing.
            R_FlushCommands(0);
            if (glConfig.smpActive)
                GLimp_FrontEndWait();
            RB_BeginOverdrawMeasure();
        }
    } else if (overdraw->changed) {
        // Reached on the first frame after the setting went to 0; clearing the flag below keeps it
        // from running again.
        R_FinishCommands();
        RB_EndOverdrawMeasure();
    }
    overdraw->changed = 0;

    if (r_textureMode->changed) {
        // What is already queued must be drawn with the old filter before the textures change.
        R_FinishCommands();
        R_SetTextureMode(r_textureMode->text);
        r_textureMode->changed = 0;
    }
    if (r_gamma->changed) {
        r_gamma->changed = 0;
        R_FinishCommands();
        R_BuildColorTables();
    }
    if (!r_ignoreGLErrors->intValue) {
        // Driver errors arise when commands run, so the queue is finished before asking. With
        // r_ignoreGLErrors at 0, each frame therefore starts with this wait.
        R_FinishCommands();
        int err = GL_TakeError();
        if (err != GL_NO_ERROR) {
            ri->Error(ERRLEVEL_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", err);
            return;
        }
    }

    drawBufferCmd_t *cmd = (drawBufferCmd_t *)R_GetCommandBuffer(sizeof(drawBufferCmd_t));
    int buffer;
    // A stereo window takes 1 for the left eye and 2 for the right. A mono window takes 0 and uses
    // the back buffer unless r_drawBuffer names GL_FRONT.
    if (glConfig.stereo) {
        if (stereoFrame == 1) {
            buffer = GL_BACK_LEFT;
        } else if (stereoFrame == 2) {
            buffer = GL_BACK_RIGHT;
        } else {
            ri->Error(ERRLEVEL_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i",
                      stereoFrame);
            return;
        }
    } else if (stereoFrame != 0) {
        ri->Error(ERRLEVEL_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
        return;
    } else {
        buffer = !Ys_stricmp(r_drawBuffer->text, "GL_FRONT") ? GL_FRONT : GL_BACK;
    }
    // Tested this late so that a wrong stereo number is reported even when the list had no room.
    if (cmd) {
        cmd->id = CMD_DRAW_BUFFER;
        cmd->buffer = buffer;
    }
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec)
{
    if (!tr.registered)
        return;
    // On either early return the two outputs are left unwritten.
    swapCmd_t *cmd = (swapCmd_t *)R_GetCommandBuffer(sizeof(swapCmd_t));
    if (!cmd)
        return;
    cmd->id = CMD_SWAP;
    R_FlushCommands(1);
    R_SwapFrameData();
    if (frontEndMsec)
        *frontEndMsec = tr.frontEndMsec;
    // Both counters restart even when the caller passed null, so a later reading does not include
    // this frame again.
    tr.frontEndMsec = 0;
    if (backEndMsec)
        *backEndMsec = rf.backEndStats.msec;
    rf.backEndStats.msec = 0;
}

// ---------------------------------------------------------------- cinematic frames

static int PowerOfTwo(int n)
{
    // A power of two has one bit set, which n - 1 clears: 64 & 63 is 0, but 48 & 47 is 32. Zero
    // would pass the bit test, hence n > 0.
    return n > 0 && !(n & (n - 1));
}

// Drawn straight into the frame once everything queued before it is drawn.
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
    RB_StretchRaw(x, y, w, h, cols, rows, data, index, dirty);
}

// ---------------------------------------------------------------- render thread

void R_StartRenderThread(void)
{
    // Cleared first, so a disabled or failed start leaves it 0; RE_BeginFrame waits for the render
    // thread only when it is set.
    glConfig.smpActive = 0;
    if (!r_smp->intValue)
        return;
    ri->Printf(PRINT_ALL, "Trying SMP acceleration...\n");
    if (GLimp_CreateRenderThread(RB_RenderThreadLoop)) {
        ri->Printf(PRINT_ALL, "...succeeded.\n");
        glConfig.smpActive = 1;
    } else {
        ri->Printf(PRINT_ALL, "...failed.\n");
    }
}

void R_StopRenderThread(void)
{
    if (!glConfig.smpActive)
        return;
    GLimp_StopRenderThread();
    glConfig.smpActive = 0;
}
