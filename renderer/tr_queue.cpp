// The render-command queue of each frame: the front end writes commands
// into the current frame-data block, and a flush hands the block's list to
// the back end, on this thread or on the render thread. It lies beneath
// the registries, which finish it before they change what a queued list
// may use, and above the back end alone.
#include <string.h>
#include "include/kest_assert.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_backend.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_image_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_smp.h"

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
    // rf keeps the raised limits, not the requested ones, so AddPoly's room checks match the
    // arrays allocated below.
    rf.maxPolys = maxPolys;
    rf.maxPolyVerts = maxPolyVerts;
    rf.frameData[0] = AllocBlock(maxPolys, maxPolyVerts);
    // A null second block is what keeps R_SwapFrameData on block 0.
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
    // Four bytes stay free for the end marker. A refusal leaves used unchanged, so a smaller
    // record may still fit afterwards.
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
    // Only the fill count is reset; the bytes stay for the back end to read below. New records
    // would start over them, so with the render thread a swap or a wait has to come first.
    cmds->used = 0;
    if (glConfig.smpActive) {
        if (r_showSmp->intValue)
            ri->Printf(PRINT_ALL, rf.renderThreadBusy ? "R" : ".");
        // The previous list must be finished before the counters are read and zeroed and before
        // another list is handed over.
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
    // The wait inside the flush covers only the earlier list; this one covers the list just handed
    // over.
    if (glConfig.smpActive)
        GLimp_FrontEndWait();
}

void R_SwapFrameData(void)
{
    // The exclusive or alternates 0 and 1, and only while a second block exists.
    rf.smpFrame = r_smp->intValue && rf.frameData[1] ? rf.smpFrame ^ 1 : 0;
    if (rf.frameData[rf.smpFrame])
        rf.frameData[rf.smpFrame]->commands.used = 0;
    // With the counts at zero, the scene lists refill the block's arrays from their first slots.
    memset(&rf.sceneCounts, 0, sizeof(rf.sceneCounts));
}

void R_ReportSpeeds(void)
{
    backEndStats_t *b = &rf.backEndStats;
    int *f = rf.frontEndStats;
    switch (r_speeds->intValue) {
    case 1: {
        float area = (float)glConfig.vidWidth * glConfig.vidHeight;
        // Indexes divide by 3 into triangles, texels are shown in millions, and overdraw over the
        // screen area is the average number of draws per pixel.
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
    // Cleared in every mode, 0 included, so a report covers only the work since the last call.
    memset(rf.frontEndStats, 0, sizeof(rf.frontEndStats));
    memset(&rf.backEndStats, 0, sizeof(rf.backEndStats));
}
