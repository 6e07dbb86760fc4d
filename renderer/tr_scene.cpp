// Scenes: the modules add entities, polygons, dynamic lights and coronas
// into the frame's block, then render them as one view.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "include/kest_assert.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_kept.h"
#include "renderer/tr_local.h"
#include "renderer/tr_main.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_walk.h"
#include "renderer/tr_world.h"
#include "renderer/tr_ygl.h"

// Gathers what the modules add into the current block's arrays and turns it into views. The counts
// in rf.sceneCounts run on through the frame, while the matching first indexes mark where the
// present scene begins, so several scenes share one block without copying. Adding comes before
// RE_RenderScene, which points trv.refdef at the ranges between first and count, draws the view
// and moves the entity, light and polygon starts past what it used. R_AddScenePolygons reads its
// polygons from that refdef, so it depends on the setup done there.
static frameData_t *Block(void)
{
    // The surfaces' light bits are kept per block, indexed by smpFrame too.
    KEST_ASSERT(rf.smpFrame == 0 || rf.smpFrame == 1);
    return rf.frameData[rf.smpFrame];
}

void RE_ClearScene(void)
{
    if (!tr.registered)
        return;
    // Earlier entries stay in the arrays; moving the starts up to the counts leaves the next scene
    // an empty range. After 10 entities, firstEntity is 10 and the next entity takes slot 10.
    rf.sceneCounts.firstEntity = rf.sceneCounts.numEntities;
    rf.sceneCounts.firstDlight = rf.sceneCounts.numDlights;
    rf.sceneCounts.firstCorona = rf.sceneCounts.numCoronas;
    rf.sceneCounts.firstPoly = rf.sceneCounts.numPolys;
}

void RE_AddRefEntityToScene(const refEntity_t *entity)
{
    if (!tr.registered || !Block())
        return;
    // This limit covers the whole block, across its scenes; the check below limits the single
    // scene.
    if (rf.sceneCounts.numEntities >= MAX_SCENE_ENTITIES)
        return;
    // A scene entity's number is its place in the scene; the world's number
    // is the last of those the limit would allow.
    if (rf.sceneCounts.numEntities - rf.sceneCounts.firstEntity >= REFENTITYNUM_WORLD)
        return;
    if (entity->reType < 0 || entity->reType >= RT_MAX_REF_ENTITY_TYPE)
        ri->Error(ERRLEVEL_DROP, "RE_AddRefEntityToScene: bad reType %i", entity->reType);
    trRefEntity_t *slot = &Block()->entities[rf.sceneCounts.numEntities++];
    slot->e = *entity;
    // Slots are reused from frame to frame, so a flag left by an earlier entity has to be cleared.
    slot->lightingCalculated = 0;
}

// The first world fog volume the bounds overlap, 0 none.
static int FogForBounds(const float mins[3], const float maxs[3])
{
    const worldMap_t *w = trw.world;
    // Slot 0 stands for no fog, so a count of 1 means there are no volumes to test.
    if (!w || w->numFogs <= 1)
        return 0;
    for (int i = 1; i < w->numFogs; i++) {
        const fogVolume_t *fog = &w->fogs[i];
        int k = 0;
        for (; k < 3; k++) {
            // One separating axis is enough to rule a volume out, and k reaches 3 only when none
            // separates. The comparisons are strict, so touching counts: a polygon starting at x
            // 100 overlaps fog that ends at 100.
            if (maxs[k] < fog->bounds[0][k] || mins[k] > fog->bounds[1][k])
                break;
        }
        if (k == 3)
            return i;
    }
    return 0;
}

// One polygon; 0 when the lists are full (the rest of a call is dropped).
static int AddPoly(shaderHandle_t shader, int n, const polyVertex_t *verts)
{
    frameData_t *block = Block();
    // Both limits are tested before anything is written, so a refused polygon leaves the counts
    // and arrays as they were.
    if (rf.sceneCounts.numPolyVerts + n > rf.maxPolyVerts || rf.sceneCounts.numPolys >= rf.maxPolys)
        return 0;
    srfPoly_t *poly = &block->polys[rf.sceneCounts.numPolys];
    poly->surfaceType = SF_POLY;
    poly->hShader = shader;
    poly->numVerts = n;
    // Vertexes of successive polygons lie end to end in one shared array; the polygon points into
    // the block and not at the caller's memory.
    poly->verts = &block->polyVerts[rf.sceneCounts.numPolyVerts];
    memcpy(poly->verts, verts, n * sizeof(polyVertex_t));
    // This card gets all four colour bytes of the first vertex set to 255, in the copy only.
    if (glConfig.hardwareType == HARDWARE_RAGEPRO)
        memset(poly->verts[0].color, 255, 4);
    rf.sceneCounts.numPolys++;
    rf.sceneCounts.numPolyVerts += n;
    float mins[3], maxs[3];
    ClearBounds(mins, maxs);
    for (int i = 0; i < n; i++)
        AddPointToBounds(verts[i].xyz, mins, maxs);
    poly->fogIndex = FogForBounds(mins, maxs);
    return 1;
}

void RE_AddPolyToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts)
{
    if (!tr.registered || !Block())
        return;
    if (!shader) {
        ri->Printf(PRINT_WARNING, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
        return;
    }
    // The fan needs three points; fewer would index before the vertexes.
    if (numVerts < 3)
        return;
    AddPoly(shader, numVerts, verts);
}

void RE_AddPolysToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts, int numPolys)
{
    if (!tr.registered || !Block())
        return;
    if (!shader) {
        ri->Printf(PRINT_WARNING, "WARNING: RE_AddPolysToScene: NULL poly shader\n");
        return;
    }
    if (numVerts < 3 || numPolys <= 0)
        return;
    for (int k = 0; k < numPolys; k++) {
        // Polygon k starts at vertex k * numVerts, so with 4 vertexes polygon 2 starts at 8. The
        // product is widened to 64 bits first so that it cannot overflow an int. Polygons added
        // before a refusal stay in the scene.
        if (!AddPoly(shader, numVerts, verts + (int64_t)k * numVerts))
            return;
    }
}

void RE_AddLightToScene(const vector3_t origin, float intensity, float r, float g, float b, int flags)
{
    if (!tr.registered || !Block())
        return;
    if (rf.sceneCounts.numDlights >= MAX_DLIGHTS || intensity <= 0)
        return;
    if (glConfig.hardwareType == HARDWARE_RIVA128 || glConfig.hardwareType == HARDWARE_PERMEDIA2)
        return;
    // The slot is only counted further down, so a return before that leaves the list unchanged.
    dlight_t *dl = &Block()->dlights[rf.sceneCounts.numDlights];
    if (!(flags & 0x80000000)) {
        if (!r_dynamiclight->intValue)
            return;
        if (r_dynamiclight->intValue == 2 && !dl->flags)
            return;
    }
    rf.sceneCounts.numDlights++;
    VectorCopy(origin, dl->origin);
    VectorSet(dl->color, r, g, b);
    dl->radius = intensity;
    dl->shader = NULL;
    dl->extraPasses = 0;
    // The mask drops the top two bits. Values 10 and 11 choose a shader and leave extraPasses at
    // 0; any other value becomes the pass count, so 0x80000002 skips the r_dynamiclight tests and
    // asks for 2 extra passes.
    int passes = flags & 0x3fffffff;
    if (passes == 10) {
        dl->shader = R_GetShaderByHandle(RE_RegisterShader("negdlightshader"));
    } else if (passes == 11) {
        dl->shader = R_GetShaderByHandle(RE_RegisterShader("flamedlightshader"));
    } else {
        dl->extraPasses = passes;
    }
}

void RE_AddFlareToScene(const vector3_t origin, float r, float g, float b, float scale, int id, int flags)
{
    if (!tr.registered || !Block())
        return;
    if (rf.sceneCounts.numCoronas >= MAX_CORONAS)
        return;
    corona_t *c = &Block()->coronas[rf.sceneCounts.numCoronas++];
    VectorCopy(origin, c->origin);
    VectorSet(c->color, r, g, b);
    c->scale = scale;
    c->id = id;
    c->flags = flags;
}

void R_AddScenePolygons(void)
{
    // R_QueueDrawSurface is given no entity number, so the world's is set beforehand, both plain
    // and shifted to its place in the sort key.
    trv.currentEntityNum = REFENTITYNUM_WORLD;
    trv.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
    for (int i = 0; i < trv.refdef.numPolys; i++) {
        srfPoly_t *poly = &trv.refdef.polys[i];
        R_QueueDrawSurface((int32_t *)poly, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
    }
}

void RE_RenderScene(const sceneDef_t *scene)
{
    if (!tr.registered)
        return;
    R_LogComment("====== RE_RenderScene =====\n");
    if (r_norefresh->intValue)
        return;
    int start = ri->Milliseconds();
    if (!trw.world && !(scene->sceneFlags & SCENEF_NO_WORLD))
        ri->Error(ERRLEVEL_DROP, "R_RenderScene: NULL worldmodel");
    frameData_t *block = Block();
    if (!block)
        return;
    sceneRefdef_t *rd = &trv.refdef;
    uint8_t oldMask[SCENE_AREAMASK_BYTES];
    // Saved before the whole description is overwritten, since the mask comparison below needs the
    // previous one.
    memcpy(oldMask, rd->def.areaMask, sizeof(oldMask));
    rd->def = *scene;
    // Only ever raised here; a scene without the flag leaves the value as it was.
    if (scene->sceneFlags & SCENEF_SKYPORTAL)
        trw.skyPortalActive = 1;
    rd->areamaskModified = 0;
    if (!(scene->sceneFlags & SCENEF_NO_WORLD)) {
        rd->areamaskModified = memcmp(oldMask, scene->areaMask, sizeof(oldMask)) != 0;
    } else {
        // A scene without a world puts the old mask back, so the next world scene is compared with
        // the last world scene and not with this one.
        memcpy(rd->def.areaMask, oldMask, sizeof(oldMask));
    }
    // Milliseconds to seconds: 2500 becomes 2.5.
    rd->floatTime = scene->time * 0.001f;
    trw.fog.sceneTime = scene->time;
    // The view sees only this scene's range: with firstEntity 10 and numEntities 14 it gets 4
    // entities, starting at slot 10.
    rd->numEntities = rf.sceneCounts.numEntities - rf.sceneCounts.firstEntity;
    rd->entities = block->entities + rf.sceneCounts.firstEntity;
    rd->numDlights = rf.sceneCounts.numDlights - rf.sceneCounts.firstDlight;
    rd->dlights = block->dlights + rf.sceneCounts.firstDlight;
    rd->numPolys = rf.sceneCounts.numPolys - rf.sceneCounts.firstPoly;
    rd->polys = block->polys + rf.sceneCounts.firstPoly;
    rd->numCoronas = rf.sceneCounts.numCoronas - rf.sceneCounts.firstCorona;
    rd->coronas = block->coronas + rf.sceneCounts.firstCorona;
    // Surfaces go in after those of the frame's earlier scenes, so a second scene does not
    // overwrite the first one's.
    rd->drawSurfs = block->drawSurfs + rf.sceneCounts.firstDrawSurf;
    rd->numDrawSurfs = 0;
    if (glConfig.hardwareType == HARDWARE_PERMEDIA2)
        rd->numDlights = 0;
    tr.sceneCount++;

    viewParms_t parms;
    memset(&parms, 0, sizeof(parms));
    parms.viewportX = scene->x;
    // The scene measures y from the top and the viewport from the bottom. On a 480-line screen, y
    // 0 with height 400 gives 80.
    parms.viewportY = glConfig.vidHeight - (scene->y + scene->height);
    parms.viewportWidth = scene->width;
    parms.viewportHeight = scene->height;
    parms.fovX = scene->fovX;
    parms.fovY = scene->fovY;
    VectorCopy(scene->viewOrigin, parms.orient.origin);
    for (int k = 0; k < 3; k++)
        VectorCopy(scene->viewAxis[k], parms.orient.axis[k]);
    VectorCopy(scene->viewOrigin, parms.pvsOrigin);
    // What the last level kept and this one did not take back goes before
    // the scene's view is drawn (an empty viewport draws nothing and
    // releases nothing).
    if (parms.viewportWidth > 0 && parms.viewportHeight > 0)
        R_KeptRecordsStep(scene->time);
    R_DrawView(&parms);

    // R_DrawView has to run first, because numDrawSurfs was zeroed above and holds this scene's
    // total only afterwards. Advancing the starts keeps these entities, lights and polygons out of
    // the next scene even without RE_ClearScene.
    rf.sceneCounts.firstDrawSurf += rd->numDrawSurfs;
    rf.sceneCounts.firstEntity = rf.sceneCounts.numEntities;
    rf.sceneCounts.firstDlight = rf.sceneCounts.numDlights;
    rf.sceneCounts.firstPoly = rf.sceneCounts.numPolys;
    // Added up rather than assigned, so several scenes in a frame sum their time.
    tr.frontEndMsec += ri->Milliseconds() - start;
}
