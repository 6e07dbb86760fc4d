// The tesselator: batches of triangles that share a shader, drawn stage
// by stage with computed colours and texture coordinates.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "include/kest_assert.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_deform.h"
#include "renderer/tr_dlight.h"
#include "renderer/tr_gen.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_shadows.h"
#include "renderer/tr_sky.h"
#include "renderer/tr_ygl.h"

void RB_ResetTesselator(void)
{
    memset(&tess, 0, sizeof(tess));
    memset(tess.whiteColors, 255, sizeof(tess.whiteColors));
    if ((uintptr_t)tess.xyz & 15)
        ri->Printf(PRINT_WARNING, "WARNING: tess.xyz not 16 byte aligned\n");
}

void RB_StartSurfaceBatch(shaderDef_t *shader, int fogNum)
{
    if (shader->remapTarget)
        shader = shader->remapTarget;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.dlightBits = 0;
    tess.shader = shader;
    tess.fogNum = fogNum;
    // The stage iterators walk numPasses stages of the shader's array.
    KEST_ASSERT(shader->stageCount >= 0 && shader->stageCount <= MAX_SHADER_STAGES);
    tess.stages = shader->stages;
    tess.numPasses = shader->stageCount;
    switch (shader->preferredIterator) {
    case ITER_SKY:
        tess.stageIterator = RB_StageIteratorSky;
        break;
    case ITER_VERTEX_LIT:
        tess.stageIterator = RB_StageIteratorVertexLitTexturedUnfogged;
        break;
    case ITER_LIGHTMAPPED_MULTITEXTURE:
        tess.stageIterator = RB_StageIteratorLightmappedMultitexture;
        break;
    default:
        tess.stageIterator = RB_StageIteratorGeneric;
        break;
    }
    tess.shaderTime = backEnd.floatTime - shader->timeOffset;
    if (shader->clampTime != 0 && tess.shaderTime >= shader->clampTime) {
        tess.shaderTime = shader->clampTime;
    }
}

// A surface that does not fit draws the batch so far and goes on in a fresh
// one of the same shader and fog; one that could never fit is bad data.
void RB_CheckOverflow(int vertexes, int indexes)
{
    if (tess.numVertexes + vertexes < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) {
        return;
    }
    RB_EndSurface();
    if (vertexes >= SHADER_MAX_VERTEXES) {
        ri->Error(ERRLEVEL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", vertexes, SHADER_MAX_VERTEXES);
        return;
    }
    if (indexes >= SHADER_MAX_INDEXES) {
        ri->Error(ERRLEVEL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
        return;
    }
    RB_StartSurfaceBatch(tess.shader, tess.fogNum);
    KEST_ASSERT(tess.numVertexes + vertexes < SHADER_MAX_VERTEXES &&
                tess.numIndexes + indexes < SHADER_MAX_INDEXES);
}

// ---------------------------------------------------------------- triangles

void R_EmitDiscreteVertex(GLint i)
{
    yglColor4ubv(tess.stageColors[i]);
    if (glState.currentUnit == 1 && yglMultiTexCoord2fARB) {
        yglMultiTexCoord2fARB(GL_TEXTURE0_ARB, tess.stageTexCoords[0][i][0], tess.stageTexCoords[0][i][1]);
        yglMultiTexCoord2fARB(GL_TEXTURE1_ARB, tess.stageTexCoords[1][i][0], tess.stageTexCoords[1][i][1]);
    } else {
        yglTexCoord2fv(tess.stageTexCoords[0][i]);
    }
    yglVertex3fv(tess.xyz[i]);
}

// Each following triangle that shares the strip's last edge, in the winding
// a strip's alternate triangles have, costs one vertex; any other opens a
// new strip.
void R_DrawAsStrips(int numIndexes, const uint32_t *indexes, void (*element)(GLint))
{
    if (numIndexes <= 0)
        return;
    yglBegin(GL_TRIANGLE_STRIP);
    uint32_t last[3] = { indexes[0], indexes[1], indexes[2] };
    element((GLint)last[0]);
    element((GLint)last[1]);
    element((GLint)last[2]);
    int odd = 0;
    for (int i = 3; i + 2 < numIndexes; i += 3) {
        uint32_t a = indexes[i], b = indexes[i + 1], c = indexes[i + 2];
        if (!odd && a == last[2] && b == last[1]) {
            element((GLint)c);
            odd = 1;
        } else if (odd && a == last[0] && b == last[2]) {
            element((GLint)c);
            odd = 0;
        } else {
            yglEnd();
            yglBegin(GL_TRIANGLE_STRIP);
            element((GLint)a);
            element((GLint)b);
            element((GLint)c);
            odd = 0;
        }
        last[0] = a;
        last[1] = b;
        last[2] = c;
    }
    yglEnd();
}

void R_DrawIndexes(int numIndexes, const uint32_t *indexes)
{
    switch (r_primitives->intValue) {
    case 0:
        if (yglLockArraysEXT) {
            yglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
        } else {
            R_DrawAsStrips(numIndexes, indexes, yglArrayElement);
        }
        break;
    case 1:
        R_DrawAsStrips(numIndexes, indexes, yglArrayElement);
        break;
    case 2:
        yglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
        break;
    case 3:
        R_DrawAsStrips(numIndexes, indexes, R_EmitDiscreteVertex);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- stages

int R_AnimationFrame(float shaderTime, float frequency, int numImages)
{
    int index = (int)lrintf(shaderTime * frequency * 1024) >> 10;
    if (index < 0)
        index = 0;
    return numImages > 0 ? index % numImages : 0;
}

static void BindStageImage(const stageTexture_t *bundle)
{
    if (bundle->isCinematic) {
        ri->CIN_AdvanceCinematic(bundle->cinematicHandle);
        ri->CIN_UploadFrame(bundle->cinematicHandle);
        return;
    }
    int index = 0;
    if (bundle->numAnimImages > 1) {
        index = R_AnimationFrame(tess.shaderTime, bundle->animFrequency, bundle->numAnimImages);
    }
    // A scene drawn without lightmaps shows its surfaces fully lit.
    if (bundle->holdsLightmap && (backEnd.sceneFlags & SCENEF_WHITE_LIGHTMAPS)) {
        GL_Bind(tr.whiteImage);
    } else {
        GL_Bind(bundle->image[index]);
    }
}

static void LogIterator(const char *name)
{
    if (!r_logFile->intValue)
        return;
    char text[160];
    snprintf(text, sizeof(text), "--- %s( %s ) ---\n", name, tess.shader->name);
    R_LogComment(text);
}

static void LockArrays(void)
{
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    if (yglLockArraysEXT) {
        yglLockArraysEXT(0, tess.numVertexes);
        R_LogComment("glLockArraysEXT\n");
    }
}

static void UnlockArrays(void)
{
    if (yglUnlockArraysEXT) {
        yglUnlockArraysEXT();
        R_LogComment("glUnlockArraysEXT\n");
    }
}

// ---------------------------------------------------------------- dynamic lights

int RB_DlightVertex(const dlight_t *light, const float xyz[3], float st[2], uint8_t color[4])
{
    float r = light->radius;
    float d[3] = { light->transformed[0] - xyz[0], light->transformed[1] - xyz[1],
                   light->transformed[2] - xyz[2] };
    st[0] = 0.5f + d[0] / r;
    st[1] = 0.5f + d[1] / r;
    int clip = 0;
    if (st[0] < 0)
        clip |= 1;
    else if (st[0] > 1)
        clip |= 2;
    if (st[1] < 0)
        clip |= 4;
    else if (st[1] > 1)
        clip |= 8;
    float modulate;
    if (d[2] > r) {
        clip |= 16;
        modulate = 0;
    } else if (d[2] < -r) {
        clip |= 32;
        modulate = 0;
    } else {
        float dz = fabsf(d[2]);
        modulate = dz < r * 0.5f ? 1.0f : 2.0f * (r - dz) / r;
    }
    for (int k = 0; k < 3; k++) {
        // A light brighter than white saturates rather than wrapping round.
        long c = lrintf(light->color[k] * 255 * modulate);
        color[k] = (uint8_t)(c < 0 ? 0 : c > 255 ? 255 : c);
    }
    color[3] = 255;
    return clip;
}

void RB_DlightPass(void)
{
    if (!backEnd.numDlights || (backEnd.sceneFlags & SCENEF_WHITE_LIGHTMAPS))
        return;
    static float st[SHADER_MAX_VERTEXES][2];
    static uint8_t colors[SHADER_MAX_VERTEXES][4];
    static uint8_t clipBits[SHADER_MAX_VERTEXES];
    static uint32_t kept[SHADER_MAX_INDEXES];
    for (int l = 0; l < backEnd.numDlights && l < MAX_DLIGHTS; l++) {
        if (!(tess.dlightBits & (1 << l)))
            continue;
        const dlight_t *light = &backEnd.dlights[l];
        // A light of no radius reaches nothing (and would divide by zero).
        if (!(light->radius > 0))
            continue;
        for (int i = 0; i < tess.numVertexes; i++) {
            clipBits[i] = (uint8_t)RB_DlightVertex(light, tess.xyz[i], st[i], colors[i]);
            rf.backEndStats.dlightVertexes++;
        }
        // A triangle whose three corners all lie beyond one side of the
        // light's reach gets none of it and is not drawn again.
        int numKept = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
            if (clipBits[a] & clipBits[b] & clipBits[c])
                continue;
            kept[numKept++] = a;
            kept[numKept++] = b;
            kept[numKept++] = c;
        }
        if (!numKept)
            continue;
        yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        yglTexCoordPointer(2, GL_FLOAT, 0, st);
        yglEnableClientState(GL_COLOR_ARRAY);
        yglColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        // The light is added onto the surfaces already drawn: the depth test
        // passes only where the batch itself lies.
        int draws = 0;
        if (light->shader) {
            for (int s = 0; s < MAX_SHADER_STAGES && light->shader->stages[s]; s++) {
                const stageDef_t *stage = light->shader->stages[s];
                GL_Bind(stage->bundle[0].image[0]);
                GL_State(stage->stateWord | GLS_DEPTHFUNC_EQUAL);
                R_DrawIndexes(numKept, kept);
                draws++;
            }
        } else {
            // Additive light passes are not fogged a second time.
            R_DisableFog();
            GL_Bind(tr.dlightImage);
            GL_State(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
            for (int pass = 0; pass <= light->extraPasses && pass < 16; pass++) {
                R_DrawIndexes(numKept, kept);
                draws++;
            }
            R_RestoreFog();
        }
        rf.backEndStats.totalIndexes += numKept * draws;
        rf.backEndStats.dlightIndexes += numKept * draws;
    }
}

// The dynamic-light pass of a batch: lit surfaces of opaque shaders only.
static int WantsDlightPass(int testSurfaceFlags)
{
    const shaderDef_t *shader = tess.shader;
    if (!tess.dlightBits || shader->sort > SS_OPAQUE)
        return 0;
    return !testSurfaceFlags || !(shader->surfaceFlags & (SURF_SKY | SURF_NODLIGHT));
}

// ---------------------------------------------------------------- fog volumes

void RB_FogVolumePass(void)
{
    // The scene being drawn (the back end's copy: the front end may be
    // filling the next frame's meanwhile).
    if (backEnd.sceneFlags & SCENEF_WHITE_LIGHTMAPS)
        return;
    if (!backEnd.fogs || tess.fogNum <= 0 || tess.fogNum >= backEnd.numFogs)
        return;
    const fogVolume_t *fog = &backEnd.fogs[tess.fogNum];
    yglEnableClientState(GL_COLOR_ARRAY);
    yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.stageColors);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    yglTexCoordPointer(2, GL_FLOAT, 0, tess.stageTexCoords[0]);
    for (int i = 0; i < tess.numVertexes; i++)
        memcpy(tess.stageColors[i], fog->colorInt, 4);
    RB_TcGenFog(tess.stageTexCoords[0]);
    GL_Bind(tr.fogImage);
    uint32_t blend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    GL_State(tess.shader->fogPassKind == 1 ? blend | GLS_DEPTHFUNC_EQUAL : blend);
    R_DrawIndexes(tess.numIndexes, tess.indexes);
}

static int WantsFogPass(void)
{
    return tess.fogNum && tess.shader->fogPassKind;
}

// Where OpenGL reads a stage bundle's coordinates: the batch's own in
// place (16 bytes a vertex) when they are those unmodified, else the
// stage's computed copy. Drawing vertex by vertex reads the copy.
typedef struct {
    const float *st;
    int stride;
} StageCoords;

static StageCoords StageCoordsOf(const stageDef_t *stage, int b)
{
    const float *own = stage && r_primitives->intValue != 3 ? RB_BundleBatchTexCoords(&stage->bundle[b]) : NULL;
    if (own)
        return StageCoords{ own, (int)sizeof(tess.texCoords[0]) };
    return StageCoords{ tess.stageTexCoords[b][0], 0 };
}

// Two bundles in one pass, the second on texture unit 1 combined by the
// shader's texture environment; r_lightmap replaces instead, so that the
// lightmap is seen alone.
static void DrawMultitextureStage(const shaderDef_t *shader, const stageDef_t *stage, const StageCoords coords[2])
{
    GL_State(stage->stateWord);
    if (backEnd.portalView)
        yglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    GL_SelectTexture(0);
    yglTexCoordPointer(2, GL_FLOAT, coords[0].stride, coords[0].st);
    BindStageImage(&stage->bundle[0]);
    GL_SelectTexture(1);
    yglEnable(GL_TEXTURE_2D);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_TexEnv(r_lightmap->intValue ? GL_REPLACE : shader->texEnvMode);
    yglTexCoordPointer(2, GL_FLOAT, coords[1].stride, coords[1].st);
    BindStageImage(&stage->bundle[1]);
    R_DrawIndexes(tess.numIndexes, tess.indexes);
    yglDisable(GL_TEXTURE_2D);
    GL_SelectTexture(0);
}

// One bundle on texture unit 0. 0 when the stage is not drawn: the
// entity has faded out completely.
static int DrawSingleTextureStage(const stageDef_t *stage, StageCoords coords, int arraysOnce)
{
    if (!arraysOnce)
        yglTexCoordPointer(2, GL_FLOAT, coords.stride, coords.st);
    // r_lightmap shows the lighting alone: where vertex colours stand in
    // for a lightmap, white is drawn under them instead of the texture.
    if (stage->bundle[0].usesVertexLight && r_lightmap->intValue &&
        (glConfig.hardwareType == HARDWARE_PERMEDIA2 ||
         (r_vertexLight->intValue && !r_uiFullScreen->intValue))) {
        GL_Bind(tr.whiteImage);
    } else {
        BindStageImage(&stage->bundle[0]);
    }
    // A fading entity is blended over what lies behind it with its colours
    // scaled down over the fade; drawn from the front faces only, so its
    // own back faces do not show through.
    const refEntity_t *e = backEnd.entity;
    if (e && e->fadeStart && backEnd.time >= e->fadeStart) {
        if (backEnd.time > e->fadeEnd)
            return 0;
        float f = e->fadeEnd > e->fadeStart
                      ? (float)(e->fadeEnd - backEnd.time) / (e->fadeEnd - e->fadeStart)
                      : 0.0f;
        GL_State((stage->stateWord & ~0x1ffu) | 0x65);
        GL_SetCullMode(CT_FRONT_SIDED);
        for (int i = 0; i < tess.numVertexes; i++) {
            for (int k = 0; k < 4; k++)
                tess.stageColors[i][k] = (uint8_t)(tess.stageColors[i][k] * f);
        }
    } else {
        GL_State(stage->stateWord);
    }
    R_DrawIndexes(tess.numIndexes, tess.indexes);
    return 1;
}

void RB_StageIteratorGeneric(void)
{
    shaderDef_t *shader = tess.shader;
    RB_DeformBatchGeometry();
    LogIterator("RB_StageIteratorGeneric");
    RB_SceneFog();
    GL_SetCullMode(shader->cullType);
    if (shader->polygonOffset) {
        yglEnable(GL_POLYGON_OFFSET_FILL);
        yglPolygonOffset(r_offsetFactor->floatValue, r_offsetUnits->floatValue);
    }
    // With a single one-bundle stage the colour and coordinate arrays are
    // pointed once, before the vertexes are locked; otherwise each stage
    // points them at what it computed.
    int arraysOnce = tess.numPasses <= 1 && !shader->texEnvMode;
    if (arraysOnce) {
        yglEnableClientState(GL_COLOR_ARRAY);
        yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.stageColors);
        yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        StageCoords once = StageCoordsOf(tess.stages[0], 0);
        yglTexCoordPointer(2, GL_FLOAT, once.stride, once.st);
    } else {
        yglDisableClientState(GL_COLOR_ARRAY);
        yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    LockArrays();
    if (!arraysOnce) {
        yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        yglEnableClientState(GL_COLOR_ARRAY);
    }
    for (int s = 0; s < MAX_SHADER_STAGES && tess.stages[s]; s++) {
        stageDef_t *stage = tess.stages[s];
        RB_ComputeStageColors(stage);
        const StageCoords coords[2] = { StageCoordsOf(stage, 0), StageCoordsOf(stage, 1) };
        // Coordinates read in place need no copy computed.
        const float *const own[2] = { coords[0].stride ? coords[0].st : NULL,
                                      coords[1].stride ? coords[1].st : NULL };
        RB_ComputeStageTexCoordsBut(stage, own);
        if (!arraysOnce)
            yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.stageColors);
        // A shader that takes no scene fog still fogs the stages it says;
        // the others keep the batch's scene fog as it was chosen.
        if (shader->noFog) {
            if (stage->isFogged)
                R_RestoreFog();
            else
                R_DisableFog();
        }
        if (stage->bundle[1].image[0]) {
            DrawMultitextureStage(shader, stage, coords);
        } else if (!DrawSingleTextureStage(stage, coords[0], arraysOnce)) {
            continue;
        }
        // r_lightmap stops at the lighting, so later stages cannot hide it.
        if (r_lightmap->intValue && (stage->bundle[0].holdsLightmap || stage->bundle[1].holdsLightmap ||
                                     stage->bundle[0].usesVertexLight)) {
            break;
        }
    }
    if (WantsDlightPass(1))
        RB_DlightPass();
    if (WantsFogPass())
        RB_FogVolumePass();
    UnlockArrays();
    if (shader->polygonOffset)
        yglDisable(GL_POLYGON_OFFSET_FILL);
}

void RB_StageIteratorVertexLitTexturedUnfogged(void)
{
    RB_RgbGenDiffuse(tess.stageColors);
    LogIterator("RB_StageIteratorVertexLitTexturedUnfogged");
    RB_SceneFog();
    GL_SetCullMode(tess.shader->cullType);
    yglEnableClientState(GL_COLOR_ARRAY);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.stageColors);
    yglTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);
    LockArrays();
    BindStageImage(&tess.stages[0]->bundle[0]);
    GL_State(tess.stages[0]->stateWord);
    R_DrawIndexes(tess.numIndexes, tess.indexes);
    if (WantsDlightPass(0))
        RB_DlightPass();
    if (WantsFogPass())
        RB_FogVolumePass();
    UnlockArrays();
}

void RB_StageIteratorLightmappedMultitexture(void)
{
    LogIterator("RB_StageIteratorLightmappedMultitexture");
    RB_SceneFog();
    GL_SetCullMode(tess.shader->cullType);
    GL_State(GLS_DEPTHMASK_TRUE);
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    yglEnableClientState(GL_COLOR_ARRAY);
    yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.whiteColors);
    GL_SelectTexture(0);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    BindStageImage(&tess.stages[0]->bundle[0]);
    yglTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);
    GL_SelectTexture(1);
    yglEnable(GL_TEXTURE_2D);
    GL_TexEnv(r_lightmap->intValue ? GL_REPLACE : GL_MODULATE);
    BindStageImage(&tess.stages[0]->bundle[1]);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    yglTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][1]);
    LockArrays();
    R_DrawIndexes(tess.numIndexes, tess.indexes);
    yglDisable(GL_TEXTURE_2D);
    yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_SelectTexture(0);
    if (WantsDlightPass(0))
        RB_DlightPass();
    if (WantsFogPass())
        RB_FogVolumePass();
    UnlockArrays();
}

void RB_EndSurface(void)
{
    if (tess.numIndexes == 0)
        return;
    // Every append checked its room first (RB_CheckOverflow).
    KEST_ASSERT(tess.numVertexes <= SHADER_MAX_VERTEXES && tess.numIndexes <= SHADER_MAX_INDEXES);
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) {
        // Cleared first, so that one overrun does not fail every later batch.
        tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
        tess.numIndexes = 0;
        ri->Error(ERRLEVEL_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
        return;
    }
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) {
        tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
        tess.numIndexes = 0;
        ri->Error(ERRLEVEL_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
        return;
    }
    shaderDef_t *shader = tess.shader;
    // Stencil shadows are volumes, not stages.
    if (shader == tr.shadowShader) {
        RB_ShadowVolumeEnd();
        return;
    }
    // Left undrawn and uncleared: the next batch's start empties it.
    if (r_debugSort->intValue && r_debugSort->intValue < shader->sort)
        return;
    rf.backEndStats.shaders++;
    rf.backEndStats.vertexes += tess.numVertexes;
    rf.backEndStats.indexes += tess.numIndexes;
    rf.backEndStats.totalIndexes += tess.numIndexes * tess.numPasses;
    tess.stageIterator();
    // The debug overlays draw over everything (depth range 0) in white lines.
    if (r_showtris->intValue) {
        GL_Bind(tr.whiteImage);
        yglColor3f(1, 1, 1);
        GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
        yglDepthRange(0, 0);
        yglDisableClientState(GL_COLOR_ARRAY);
        yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
        LockArrays();
        R_DrawIndexes(tess.numIndexes, tess.indexes);
        UnlockArrays();
        yglDepthRange(0, 1);
    }
    if (r_shownormals->intValue) {
        GL_Bind(tr.whiteImage);
        yglColor3f(1, 1, 1);
        yglDepthRange(0, 0);
        GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
        yglBegin(GL_LINES);
        for (int i = 0; i < tess.numVertexes; i++) {
            yglVertex3fv(tess.xyz[i]);
            yglVertex3f(tess.xyz[i][0] + 2 * tess.normal[i][0], tess.xyz[i][1] + 2 * tess.normal[i][1],
                        tess.xyz[i][2] + 2 * tess.normal[i][2]);
        }
        yglEnd();
        yglDepthRange(0, 1);
    }
    // The vertex count is left: the next batch's start clears it.
    tess.numIndexes = 0;
    R_LogComment("----------\n");
}
