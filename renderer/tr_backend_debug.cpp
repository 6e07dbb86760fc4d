// The back end's debug drawing: the collision model's shapes over a view
// (a render command), and the skeletal surface's bone and triangle lines.
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_backend_debug.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_dlight.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_tess.h"

// One collision debug polygon over the view just drawn: added into the
// picture, then outlined in white in front of everything.
static void RB_DebugPolygon(int color, int numPoints, float *points)
{
    uint32_t additive = GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
    GL_State(additive);
    yglColor3f((float)(color & 1), (float)((color >> 1) & 1), (float)((color >> 2) & 1));
    yglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++)
        yglVertex3fv(points + 3 * i);
    yglEnd();
    GL_State(additive | GLS_POLYMODE_LINE);
    yglDepthRange(0, 0);
    yglColor3f(1, 1, 1);
    yglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++)
        yglVertex3fv(points + 3 * i);
    yglEnd();
    yglDepthRange(0, 1);
}

int RB_DebugShapesCommand(const void *record)
{
    const debugShapesCmd_t *cmd = (const debugShapesCmd_t *)record;
    if (tess.numIndexes)
        RB_EndSurface();
    R_DisableFog();
    if (ri->CM_DebugDrawFacets) {
        GL_Bind(tr.whiteImage);
        GL_SetCullMode(CT_FRONT_SIDED);
        // The view leaves the last entity's matrix loaded; the shapes are in
        // world space.
        yglMatrixMode(GL_MODELVIEW);
        yglLoadMatrixf(cmd->modelMatrix);
        ri->CM_DebugDrawFacets(RB_DebugPolygon);
    }
    R_RestoreFog();
    return (int)sizeof(debugShapesCmd_t);
}

// ---------------------------------------------------------------- skeletal surfaces

void RB_BoneDebugLines(const mdsHeader_t *h, const mdsSurface_t *surf, const int *refs)
{
    const mdsBoneInfo_t *infos = (const mdsBoneInfo_t *)((const uint8_t *)h + h->ofsBones);
    GL_Bind(tr.whiteImage);
    yglLineWidth(1);
    yglBegin(GL_LINES);
    for (int i = 0; i < surf->numBoneReferences; i++) {
        const mdsBone_t *bone = &rb_bones.bones[refs[i]];
        for (int axis = 0; axis < 3; axis++) {
            vector3_t end;
            VectorAddScaled(bone->translation, 5, bone->matrix[axis], end);
            yglColor3f(axis == 0, axis == 1, axis == 2);
            yglVertex3fv(bone->translation);
            yglVertex3fv(end);
        }
    }
    yglEnd();
    yglLineWidth(2);
    yglBegin(GL_LINES);
    for (int i = 0; i < surf->numBoneReferences; i++) {
        int parent = infos[refs[i]].parent;
        if (parent < 0 || !rb_bones.validBones[parent])
            continue;
        yglColor3f(0.6f, 0.6f, 0.6f);
        yglVertex3fv(rb_bones.bones[refs[i]].translation);
        yglVertex3fv(rb_bones.bones[parent].translation);
    }
    yglEnd();
    yglLineWidth(1);
}

void RB_TriangleDebugLines(int firstIndex)
{
    GL_Bind(tr.whiteImage);
    yglLineWidth(1);
    yglColor3f(0, 0, 0.8f);
    for (int i = firstIndex; i + 2 < tess.numIndexes; i += 3) {
        yglBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            yglVertex3fv(tess.xyz[tess.indexes[i + k]]);
        yglEnd();
    }
}
