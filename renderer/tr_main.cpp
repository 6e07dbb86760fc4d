// View rendering: a view's surfaces are collected from the world walk, the
// scene's polygons and its entities into the draw-surface list, sorted by
// key, and handed to the back end as one draw-surfaces command.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_model.h"
#include "renderer/tr_view.h"

void R_SplitSortKey(uint32_t sort, int *entityNum, shaderDef_t **shader, int *fogNum, int *dlight)
{
    *fogNum = (sort >> QSORT_FOGNUM_SHIFT) & 31;
    *shader = trs.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & (MAX_SHADERS - 1)];
    *entityNum = (sort >> QSORT_ENTITYNUM_SHIFT) & 1023;
    *dlight = sort & 3;
}

// Quicksort by key with an explicit stack; short ranges are finished by
// moving the largest key to the end.
void R_SortSurfaceArray(drawSurf_t *base, int count)
{
    struct {
        int lo, hi;
    } stack[64];
    int depth = 0;
    int lo = 0, hi = count - 1;
    for (;;) {
        while (hi - lo + 1 > 8) {
            int mid = lo + (hi - lo) / 2;
            drawSurf_t t = base[lo];
            base[lo] = base[mid];
            base[mid] = t;
            uint32_t pivot = base[lo].sort;
            int i = lo, j = hi + 1;
            for (;;) {
                do i++; while (i <= hi && base[i].sort < pivot);
                do j--; while (base[j].sort > pivot);
                if (i >= j) break;
                t = base[i];
                base[i] = base[j];
                base[j] = t;
            }
            t = base[lo];
            base[lo] = base[j];
            base[j] = t;
            // The smaller part goes on now, the larger waits on the stack.
            if (j - lo < hi - j) {
                stack[depth].lo = j + 1;
                stack[depth].hi = hi;
                depth++;
                hi = j - 1;
            } else {
                stack[depth].lo = lo;
                stack[depth].hi = j - 1;
                depth++;
                lo = j + 1;
            }
        }
        for (int end = hi; end > lo; end--) {
            int max = lo;
            for (int k = lo + 1; k <= end; k++) {
                if (base[k].sort > base[max].sort) max = k;
            }
            drawSurf_t t = base[max];
            base[max] = base[end];
            base[end] = t;
        }
        if (!depth) return;
        depth--;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

void R_QueueDrawSurfsCommand(drawSurf_t *drawSurfs, int count)
{
    drawSurfsCmd_t *cmd = (drawSurfsCmd_t *)R_GetCommandBuffer(sizeof(drawSurfsCmd_t));
    if (!cmd) return;
    cmd->id = CMD_SURFACES;
    cmd->refdef = trv.refdef;
    cmd->viewParms = trv.viewParms;
    cmd->drawSurfs = drawSurfs;
    cmd->numDrawSurfs = count;
}

static void SortAndQueueSurfaces(drawSurf_t *surfs, int count)
{
    if (count < 1) {
        R_QueueDrawSurfsCommand(surfs, count);
        return;
    }
    if (count > MAX_DRAWSURFS) count = MAX_DRAWSURFS;
    R_SortSurfaceArray(surfs, count);
    for (int i = 0; i < count; i++) {
        int entityNum, fog, dlight;
        shaderDef_t *shader;
        R_SplitSortKey(surfs[i].sort, &entityNum, &shader, &fog, &dlight);
        if (shader->sort > SS_PORTAL) break;
        if (shader->sort == SS_BAD) ri->Error(ERRLEVEL_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
    }
    R_QueueDrawSurfsCommand(surfs, count);
}

int R_SpriteFogVolume(const trRefEntity_t *ent)
{
    if (trv.refdef.def.sceneFlags & SCENEF_NO_WORLD) return 0;
    const worldMap_t *w = trw.world;
    if (!w) return 0;
    for (int i = 1; i < w->numFogs; i++) {
        const fogVolume_t *fog = &w->fogs[i];
        int k = 0;
        for (; k < 3; k++) {
            if (ent->e.origin[k] - ent->e.radius >= fog->bounds[1][k]) break;
            if (ent->e.origin[k] + ent->e.radius <= fog->bounds[0][k]) break;
        }
        if (k == 3) return i;
    }
    return 0;
}

void R_AddEntitySurfaces(void)
{
    if (!r_drawentities->intValue) return;
    sceneRefdef_t *rd = &trv.refdef;
    for (int i = 0; i < rd->numEntities; i++) {
        trRefEntity_t *ent = &rd->entities[i];
        trv.currentEntity = ent;
        trv.currentEntityNum = i;
        ent->dlightBits = 0;
        trv.shiftedEntityNum = i << QSORT_ENTITYNUM_SHIFT;
        int flags = ent->e.renderFlags;
        if ((flags & RF_FIRST_PERSON) && trv.viewParms.isPortal) continue;
        int mainView = !trv.viewParms.isPortal;
        switch (ent->e.reType) {
        case RT_PORTAL_SURFACE: break;
        case RT_SPRITE:
        case RT_FLAT_QUAD:
        case RT_BEAM:
        case RT_RAIL_CORE:
        case RT_DEBUG_AXES:
        case RT_RAIL_RINGS:
        case RT_LIGHTNING: {
            if ((flags & RF_THIRD_PERSON) && mainView) break;
            static int32_t entitySurface = SF_ENTITY;
            r_queueDrawSurface(&entitySurface, R_GetShaderByHandle(ent->e.customShader), R_SpriteFogVolume(ent), 0);
            break;
        }
        case RT_MODEL: {
            R_EntityOrientation(ent, &trv.viewParms, &trv.orient);
            if (R_ModelForHandle(ent->e.model)->type != MOD_BAD) {
                R_AddModelEntitySurfaces(ent);
                break;
            }
            // The bad model's entity surface draws the entity's axes.
            if ((flags & RF_THIRD_PERSON) && mainView) break;
            static int32_t entitySurface = SF_ENTITY;
            r_queueDrawSurface(&entitySurface, tr.defaultShader, 0, 0);
            break;
        }
        default: ri->Error(ERRLEVEL_DROP, "R_AddEntitySurfaces: Bad reType");
        }
    }
}

void R_DrawView(const viewParms_t *parms)
{
    if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0) return;
    trv.viewCount++;
    trv.viewParms = *parms;
    trv.viewParms.frameSceneNum = tr.sceneCount;
    trv.viewParms.frameCount = tr.frameCount;
    int first = trv.refdef.numDrawSurfs;
    trv.viewCount++;
    R_ViewerOrientation();
    R_BuildFrustum();
    R_WalkWorld();
    R_AddScenePolygons();
    R_BuildProjection();
    R_AddEntitySurfaces();
    SortAndQueueSurfaces(trv.refdef.drawSurfs + first, trv.refdef.numDrawSurfs - first);
}
