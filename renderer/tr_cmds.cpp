// The render-command queue of each frame and the frame brackets: the
// front end writes commands into the current frame-data block; the end of
// a frame hands the block's list to the back end, on this thread or on
// the render thread.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include "core/strings.h"
#include "renderer/tr_backend.h"
#include "renderer/tr_image.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_smp.h"
#include "include/kest_assert.h"

static frameData_t *AllocBlock(int maxPolys, int maxPolyVerts)
{
    frameData_t *block = (frameData_t *)ri->Hunk_Alloc(sizeof(frameData_t), 1);
    block->polys = (srfPoly_t *)ri->Hunk_Alloc(maxPolys * (int)sizeof(srfPoly_t), 1);
    block->polyVerts = (polyVertex_t *)ri->Hunk_Alloc(maxPolyVerts * (int)sizeof(polyVertex_t), 1);
    return block;
}

void R_AllocFrameData(int maxPolys, int maxPolyVerts, int blocks)
{
    if (maxPolys < 4096)
        maxPolys = 4096;
    if (maxPolyVerts < 8192)
        maxPolyVerts = 8192;
    rf.maxPolys = maxPolys;
    rf.maxPolyVerts = maxPolyVerts;
    rf.frameData[0] = AllocBlock(maxPolys, maxPolyVerts);
    rf.frameData[1] = blocks > 1 ? AllocBlock(maxPolys, maxPolyVerts) : NULL;
    rf.smpFrame = 0;
}

static commandBuffer_t *CurrentCommands(void)
{
    frameData_t *block = rf.frameData[rf.smpFrame];
    return block ? &block->commands : NULL;
}

void *R_GetCommandBuffer(int bytes)
{
    commandBuffer_t *cmds = CurrentCommands();
    if (bytes > MAX_COMMAND_BYTES - 4) {
        ri->Error(ERRLEVEL_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
        return NULL;
    }
    if (!cmds || cmds->used + bytes + 4 > MAX_COMMAND_BYTES)
        return NULL;
    void *record = cmds->cmds + cmds->used;
    cmds->used += bytes;
    // The list's end marker always fits after the last record.
    KEST_ASSERT(bytes >= 0 && cmds->used + 4 <= MAX_COMMAND_BYTES);
    return record;
}

void R_FlushCommands(int withCounters)
{
    commandBuffer_t *cmds = CurrentCommands();
    if (!cmds)
        return;
    int32_t end = CMD_END;
    KEST_ASSERT(cmds->used >= 0 && cmds->used + 4 <= MAX_COMMAND_BYTES);
    memcpy(cmds->cmds + cmds->used, &end, 4);
    cmds->used = 0;
    if (glConfig.smpActive) {
        if (r_showSmp->intValue)
            ri->Printf(PRINT_ALL, rf.renderThreadBusy ? "R" : ".");
        GLimp_FrontEndWait();
    }
    if (withCounters)
        R_ReportSpeeds();
    if (r_skipBackEnd->intValue)
        return;
    if (glConfig.smpActive) {
        GLimp_HandOver((void *)cmds->cmds);
    } else {
        RB_RunCommands(cmds->cmds);
    }
}

void R_FinishCommands(void)
{
    if (!tr.registered)
        return;
    R_FlushCommands(0);
    if (glConfig.smpActive)
        GLimp_FrontEndWait();
}

void R_SwapFrameData(void)
{
    rf.smpFrame = r_smp->intValue && rf.frameData[1] ? rf.smpFrame ^ 1 : 0;
    if (rf.frameData[rf.smpFrame])
        rf.frameData[rf.smpFrame]->commands.used = 0;
    memset(&rf.sceneCounts, 0, sizeof(rf.sceneCounts));
}

void R_ReportSpeeds(void)
{
    backEndStats_t *b = &rf.backEndStats;
    int *f = rf.frontEndStats;
    switch (r_speeds->intValue) {
    case 1: {
        float area = (float)glConfig.vidWidth * glConfig.vidHeight;
        ri->Printf(PRINT_ALL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n",
                   b->shaders, b->surfaces, f[12], b->vertexes, b->indexes / 3, b->totalIndexes / 3,
                   R_UsedTexelCount() * 0.000001, area > 0 ? b->overdraw / area : 0.0);
        break;
    }
    case 2:
        ri->Printf(PRINT_ALL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f[0], f[1], f[2],
                   f[3], f[4], f[5]);
        ri->Printf(PRINT_ALL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f[6], f[7], f[8],
                   f[9], f[10], f[11]);
        break;
    case 3:
        ri->Printf(PRINT_ALL, "viewcluster: %i\n", rf.viewCluster);
        break;
    case 4:
        if (b->dlightVertexes) {
            ri->Printf(PRINT_ALL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", f[13], f[14],
                       b->dlightVertexes, b->dlightIndexes / 3);
        }
        break;
    case 6:
        ri->Printf(PRINT_ALL, "flare adds:%i tests:%i renders:%i\n", b->flareAdds, b->flareTests,
                   b->flareRenders);
        break;
    default:
        break;
    }
    memset(rf.frontEndStats, 0, sizeof(rf.frontEndStats));
    memset(&rf.backEndStats, 0, sizeof(rf.backEndStats));
}

// ---------------------------------------------------------------- 2D commands

void RE_SetColor(const float *rgba)
{
    if (!tr.registered)
        return;
    colorCmd_t *cmd = (colorCmd_t *)R_GetCommandBuffer(sizeof(colorCmd_t));
    if (!cmd)
        return;
    static const float white[4] = { 1, 1, 1, 1 };
    if (!rgba)
        rgba = white;
    cmd->id = CMD_COLOR;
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
            R_FlushCommands(0);
            if (glConfig.smpActive)
                GLimp_FrontEndWait();
            RB_BeginOverdrawMeasure();
        }
    } else if (overdraw->changed) {
        R_FinishCommands();
        RB_EndOverdrawMeasure();
    }
    overdraw->changed = 0;

    if (r_textureMode->changed) {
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
        R_FinishCommands();
        int err = GL_TakeError();
        if (err != GL_NO_ERROR) {
            ri->Error(ERRLEVEL_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", err);
            return;
        }
    }

    drawBufferCmd_t *cmd = (drawBufferCmd_t *)R_GetCommandBuffer(sizeof(drawBufferCmd_t));
    int buffer;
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
    if (cmd) {
        cmd->id = CMD_DRAW_BUFFER;
        cmd->buffer = buffer;
    }
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec)
{
    if (!tr.registered)
        return;
    swapCmd_t *cmd = (swapCmd_t *)R_GetCommandBuffer(sizeof(swapCmd_t));
    if (!cmd)
        return;
    cmd->id = CMD_SWAP;
    R_FlushCommands(1);
    R_SwapFrameData();
    if (frontEndMsec)
        *frontEndMsec = tr.frontEndMsec;
    tr.frontEndMsec = 0;
    if (backEndMsec)
        *backEndMsec = rf.backEndStats.msec;
    rf.backEndStats.msec = 0;
}

// ---------------------------------------------------------------- cinematic frames

static int PowerOfTwo(int n)
{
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
