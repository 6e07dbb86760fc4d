// The world pass of a view: visibility marks from the view's cluster row
// and the scene's area mask, a front-to-back walk of the tree with frustum
// culling, per-surface culls and dynamic-light masks, and the surfaces of
// brush-model entities.
#include <math.h>
#include <string.h>
#include <xmmintrin.h>
#include "core/mathlib.h"
#include "include/kest_assert.h"
#include "renderer/tr_walk.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_light.h"
#include "renderer/tr_local.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_view.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"

// Appends one entry to the view's draw-surface list.
static inline void AddDrawSurface(int32_t *surface, shaderDef_t *shader, int fogIndex, int dlight)
{
    sceneRefdef_t *scene = &trv.refdef;
    if (!scene->drawSurfs)
        return;
    // The list is read from the view's first entry on: stop at its end.
    if (rf.sceneCounts.firstDrawSurf + scene->numDrawSurfs >= MAX_DRAWSURFS) {
        ri->Printf(PRINT_DEVELOPER, "R_AddDrawSurf: draw-surface list full\n");
        return;
    }
    // The key holds fog numbers 0..31; a map with more fog volumes draws
    // the rest unfogged rather than spill into the entity and shader bits.
    if (fogIndex < 0 || fogIndex > 31)
        fogIndex = 0;
    // Each field of the key fits its bits: shader 11, entity 10, fog 5, dlight 2.
    KEST_ASSERT(shader->sortPosition >= 0 && shader->sortPosition < MAX_SHADERS);
    KEST_ASSERT((trv.shiftedEntityNum & ((1 << QSORT_ENTITYNUM_SHIFT) - 1)) == 0 &&
                (uint32_t)trv.shiftedEntityNum >> QSORT_ENTITYNUM_SHIFT < 1024);
    drawSurf_t *ds = &scene->drawSurfs[scene->numDrawSurfs++];
    ds->sort = ((uint32_t)shader->sortPosition << QSORT_SHADERNUM_SHIFT) | trv.shiftedEntityNum |
               ((uint32_t)fogIndex << QSORT_FOGNUM_SHIFT) | (uint32_t)(dlight ? 1 : 0);
    ds->surface = surface;
}

void R_AddDrawSurface(int32_t *surface, shaderDef_t *shader, int fogIndex, int dlight)
{
    AddDrawSurface(surface, shader, fogIndex, dlight);
}

// R_QueueDrawSurface, in line where it runs once a surface.
static inline void QueueDrawSurface(int32_t *surface, shaderDef_t *shader, int fogIndex, int dlight)
{
    if (r_testSeams.queueDrawSurface)
        r_testSeams.queueDrawSurface(surface, shader, fogIndex, dlight);
    else
        AddDrawSurface(surface, shader, fogIndex, dlight);
}

void R_QueueDrawSurface(int32_t *surface, shaderDef_t *shader, int fogIndex, int dlight)
{
    QueueDrawSurface(surface, shader, fogIndex, dlight);
}

static worldNode_t *PointInLeaf(const float p[3])
{
    worldMap_t *w = trw.world;
    if (!w)
        ri->Error(ERRLEVEL_DROP, "R_PointInLeaf: bad model");
    worldNode_t *node = w->nodes;
    while (node->contents == -1) {
        float d = DotProduct(p, node->plane->normal) - node->plane->dist;
        node = node->children[d > 0 ? 0 : 1];
    }
    return node;
}

static const uint8_t *ClusterRow(int cluster)
{
    worldMap_t *w = trw.world;
    if (w->vis && cluster >= 0 && cluster < w->numClusters)
        return w->vis + cluster * w->clusterBytes;
    return w->novis;
}

static void MarkLeaves(void)
{
    if (r_lockpvs->intValue)
        return;
    worldNode_t *leaf = PointInLeaf(trv.viewParms.pvsOrigin);
    int cluster = leaf->cluster;
    int showChanged = r_showcluster->changeCount != trv.lastShowCluster;
    if (cluster == trv.viewCluster && !trv.refdef.areamaskModified && !showChanged)
        return;
    if (showChanged || r_showcluster->intValue) {
        trv.lastShowCluster = r_showcluster->changeCount;
        if (r_showcluster->intValue)
            ri->Printf(PRINT_ALL, "cluster:%i  area:%i\n", cluster, leaf->area);
    }
    trv.visCount++;
    trv.viewCluster = cluster;
    rf.viewCluster = cluster;
    worldMap_t *w = trw.world;
    if (r_novis->intValue || cluster == -1) {
        for (int i = 0; i < w->numNodes; i++) {
            if (w->nodes[i].contents != 1)
                w->nodes[i].visFrame = trv.visCount;
        }
        return;
    }
    const uint8_t *row = ClusterRow(cluster);
    const uint8_t *areamask = trv.refdef.def.areaMask;
    for (int i = 0; i < w->numNodes; i++) {
        worldNode_t *n = &w->nodes[i];
        int c = n->cluster;
        if (n->contents == -1 || c < 0)
            continue;
        // The world's load keeps every leaf's cluster below the count: the
        // visibility rows refuse one past them, and without rows the count
        // is the largest cluster's.
        KEST_ASSERT(c < w->numClusters);
        if (!(row[c >> 3] & (1 << (c & 7))))
            continue;
        // Areas outside the mask's bits are never hidden.
        if (n->area >= 0 && n->area < SCENE_AREAMASK_BYTES * 8 &&
            (areamask[n->area >> 3] & (1 << (n->area & 7))))
            continue;
        for (worldNode_t *p = n; p && p->visFrame != trv.visCount; p = p->parent)
            p->visFrame = trv.visCount;
    }
}

int R_DlightGridMask(const patchGrid_t *grid, int mask)
{
    const sceneRefdef_t *scene = &trv.refdef;
    for (int i = 0; i < scene->numDlights; i++) {
        if (!(mask & (1 << i)))
            continue;
        const dlight_t *dl = &scene->dlights[i];
        for (int k = 0; k < 3; k++) {
            if (dl->transformed[k] - dl->radius > grid->bounds[1][k] ||
                dl->transformed[k] + dl->radius < grid->bounds[0][k]) {
                mask &= ~(1 << i);
                break;
            }
        }
    }
    return mask;
}

static int FaceDlightMask(const surfaceFace_t *face, int mask)
{
    const sceneRefdef_t *scene = &trv.refdef;
    for (int i = 0; i < scene->numDlights; i++) {
        if (!(mask & (1 << i)))
            continue;
        const dlight_t *dl = &scene->dlights[i];
        float d = DotProduct(dl->transformed, face->plane.normal) - face->plane.dist;
        if (d < -dl->radius || d > dl->radius)
            mask &= ~(1 << i);
    }
    return mask;
}

// 1 when the face is culled by its plane, seen from viewOrigin (with
// planeCull, r_facePlaneCull's value).
static inline int CullFace(const surfaceFace_t *face, const shaderDef_t *shader, int planeCull,
                           const float *viewOrigin)
{
    if (shader->cullType == CT_TWO_SIDED || !planeCull)
        return 0;
    float d = DotProduct(viewOrigin, face->plane.normal);
    if (shader->cullType == CT_FRONT_SIDED)
        return d < face->plane.dist - 8;
    return d > face->plane.dist + 8;
}

// 1 when the grid is culled (with noCurves, r_nocurves's value), counted.
static inline int CullGrid(const patchGrid_t *g, int noCurves)
{
    if (noCurves)
        return 1;
    int sphere = trv.currentEntityNum != REFENTITYNUM_WORLD ? R_CullModelSphere(g->cullCentre, g->cullRadius)
                                                            : R_CullWorldSphere(g->cullCentre, g->cullRadius);
    if (sphere == CULL_OUT) {
        rf.frontEndStats[FS_PATCH_SPHERE_OUT]++;
        return 1;
    }
    if (sphere == CULL_CLIP) {
        rf.frontEndStats[FS_PATCH_SPHERE_CLIP]++;
        int box = R_CullModelBox(g->bounds);
        if (box == CULL_OUT) {
            rf.frontEndStats[FS_PATCH_BOX_OUT]++;
            return 1;
        }
        rf.frontEndStats[box == CULL_IN ? FS_PATCH_BOX_IN : FS_PATCH_BOX_CLIP]++;
    } else {
        rf.frontEndStats[FS_PATCH_SPHERE_IN]++;
    }
    return 0;
}

// 1 when the surface is culled.
static int CullSurface(const int32_t *data, const shaderDef_t *shader)
{
    if (r_nocull->intValue)
        return 0;
    switch (R_SurfaceShape(*data)) {
    case SHAPE_GRID:
        return CullGrid((const patchGrid_t *)data, r_nocurves->intValue);
    case SHAPE_TRIANGLES:
        return R_CullModelBox(((const surfaceTriangles_t *)data)->bounds) == CULL_OUT;
    case SHAPE_FACE:
        return CullFace((const surfaceFace_t *)data, shader, r_facePlaneCull->intValue, trv.orient.viewOrigin);
    // The kinds without bounds of their own are drawn uncut.
    case SHAPE_POLY:
    case SHAPE_OTHER:
        break;
    }
    return 0;
}

static void AddWorldSurface(worldSurface_t *surf, int dlightMask, int brushEntity)
{
    if (surf->viewCount == trv.viewCount)
        return;
    surf->viewCount = trv.viewCount;
    if (CullSurface(surf->data, surf->shader))
        return;
    int32_t *data = surf->data;
    if (!(brushEntity && dlightMask == 0)) {
        const surfaceShape_t shape = R_SurfaceShape(*data);
        int mask = 0;
        switch (shape) {
        case SHAPE_FACE:
            mask = FaceDlightMask((surfaceFace_t *)data, dlightMask);
            break;
        case SHAPE_GRID:
            mask = R_DlightGridMask((patchGrid_t *)data, dlightMask);
            break;
        case SHAPE_TRIANGLES:
            mask = dlightMask;
            break;
        // The kinds that keep no light bits take no lights.
        case SHAPE_POLY:
        case SHAPE_OTHER:
            break;
        }
        int32_t *bits = R_SurfaceDlightBits(data);
        if (bits)
            bits[rf.smpFrame] = mask;
        if (shape == SHAPE_FACE || shape == SHAPE_GRID)
            rf.frontEndStats[mask ? FS_DLIGHT_SURFACES : FS_DLIGHT_SURFACES_CULLED]++;
        dlightMask = mask;
    } else {
        dlightMask = 0;
    }
    QueueDrawSurface(data, surf->shader, surf->fogIndex, dlightMask != 0);
}

// The view's frustum, for the boxes of the walk's nodes.
static boxPlane_t walkFrustum[4];
static_assert(offsetof(worldNode_t, maxs) == offsetof(worldNode_t, mins) + 3 * sizeof(float),
              "a node's maxs follow its mins");

// The leaf's corners into the view's visible bounds: AddPointToBounds of
// its mins, then of its maxs (minps and maxps pick as its comparisons do:
// the new value only when it is beyond).
static inline void AddLeafToVisBounds(const worldNode_t *leaf)
{
    float *b = trv.viewParms.visBounds[0];
    static_assert(offsetof(viewParms_t, visBounds) + sizeof(trv.viewParms.visBounds) < sizeof(viewParms_t),
                  "a float follows the visible bounds");
    static_assert(offsetof(worldNode_t, maxs) + 4 * sizeof(float) <= sizeof(worldNode_t),
                  "a word follows a node's maxs");
    __m128 lo = _mm_loadu_ps(leaf->mins), hi = _mm_loadu_ps(leaf->maxs);
    __m128 b0 = _mm_min_ps(hi, _mm_min_ps(lo, _mm_loadu_ps(b)));
    __m128 b1 = _mm_max_ps(hi, _mm_max_ps(lo, _mm_loadu_ps(b + 3)));
    // The fourth lane of the first store is overwritten by the second.
    _mm_storeu_ps(b, b0);
    _mm_storel_pi((__m64 *)(b + 3), b1);
    _mm_store_ss(b + 5, _mm_movehl_ps(b1, b1));
}

// What the world's faces and grids need of the view and the settings,
// read once a walk rather than once a surface.
static struct {
    int alone;     // no dynamic lights and culling on
    int planeCull; // r_facePlaneCull
    int noCurves;  // r_nocurves
    vector3_t viewOrigin;
} walkAlone;

// A world face or grid not queued yet in this view, as
// AddWorldSurface(surf, -1, 0) when walkAlone.alone: with no lights to
// test its mask keeps every bit.
static inline void AddWorldSurfaceAlone(worldSurface_t *surf, int viewCount)
{
    surf->viewCount = viewCount;
    int32_t *data = surf->data;
    if (*data == SF_FACE) {
        surfaceFace_t *face = (surfaceFace_t *)data;
        if (CullFace(face, surf->shader, walkAlone.planeCull, walkAlone.viewOrigin))
            return;
        face->dlightBits[rf.smpFrame] = -1;
    } else {
        patchGrid_t *g = (patchGrid_t *)data;
        if (CullGrid(g, walkAlone.noCurves))
            return;
        g->dlightBits[rf.smpFrame] = -1;
    }
    rf.frontEndStats[FS_DLIGHT_SURFACES]++;
    QueueDrawSurface(data, surf->shader, surf->fogIndex, 1);
}

// The leaf's surfaces not queued yet in this view.
static inline void AddLeafSurfaces(const worldNode_t *leaf, int viewCount)
{
    // A surface is listed in every leaf it touches: most entries were
    // queued already by an earlier leaf of this view.
    worldSurface_t **marks = leaf->firstMarkSurface, **end = marks + leaf->numMarkSurfaces;
    const int alone = walkAlone.alone;
#pragma GCC unroll 2
    for (; marks < end; marks++) {
        worldSurface_t *surf = *marks;
        if (surf->viewCount == viewCount)
            continue;
        if (alone && (*surf->data == SF_FACE || *surf->data == SF_GRID))
            AddWorldSurfaceAlone(surf, viewCount);
        else
            AddWorldSurface(surf, -1, 0);
    }
}

// Front to back: a node's first child's subtree, then its second's. The
// second children wait on a stack of the walk's own (a tree deeper than
// it goes on in a call).
static void WalkNode(worldNode_t *node, int planeBits)
{
    enum { WALK_STACK = 256 };
    struct {
        worldNode_t *node;
        int planeBits;
    } waiting[WALK_STACK];
    int depth = 0;
    const int visCount = trv.visCount, viewCount = trv.viewCount;
    if (r_nocull->intValue)
        planeBits = 0;
    for (;;) {
        if (node->visFrame == visCount) {
            int side = 0;
            // Only the planes the node's parent straddles, in order.
            for (int bits = planeBits; bits; bits &= bits - 1) {
                int k = __builtin_ctz(bits);
                side = R_BoxSide(&walkFrustum[k], node->mins);
                if (side == 2)
                    break;
                if (side == 1)
                    planeBits &= ~(1 << k);
            }
            if (side != 2) {
                if (node->contents == -1) {
                    if (depth < WALK_STACK) {
                        waiting[depth].node = node->children[1];
                        waiting[depth].planeBits = planeBits;
                        depth++;
                    } else {
                        WalkNode(node->children[0], planeBits);
                        node = node->children[1];
                        continue;
                    }
                    node = node->children[0];
                    continue;
                }
                rf.frontEndStats[FS_LEAFS]++;
                AddLeafToVisBounds(node);
                AddLeafSurfaces(node, viewCount);
            }
        }
        if (!depth)
            return;
        depth--;
        node = waiting[depth].node;
        planeBits = waiting[depth].planeBits;
    }
}

void R_WalkWorld(void)
{
    if (!r_drawworld->intValue || (trv.refdef.def.sceneFlags & SCENEF_NO_WORLD))
        return;
    trv.currentEntityNum = REFENTITYNUM_WORLD;
    trv.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
    trv.currentEntity = &trv.worldEntity;
    trv.orient = trv.viewParms.world;
    MarkLeaves();
    ClearBounds(trv.viewParms.visBounds[0], trv.viewParms.visBounds[1]);
    if (trv.refdef.numDlights > MAX_DLIGHTS)
        trv.refdef.numDlights = MAX_DLIGHTS;
    // Surfaces test the lights in their own frame: the world's here, a brush
    // model's when its mask is built.
    R_DlightsToEntitySpace(trv.refdef.numDlights, trv.refdef.dlights, &trv.orient);
    for (int k = 0; k < 4; k++)
        R_SetBoxPlane(&trv.viewParms.frustum[k], &walkFrustum[k]);
    walkAlone.alone = trv.refdef.numDlights == 0 && !r_nocull->intValue;
    walkAlone.planeCull = r_facePlaneCull->intValue;
    walkAlone.noCurves = r_nocurves->intValue;
    VectorCopy(trv.orient.viewOrigin, walkAlone.viewOrigin);
    WalkNode(trw.world->nodes, 15);
}

int R_FogVolumeForBrushModel(const trRefEntity_t *ent, const brushModel_t *bmodel)
{
    const worldMap_t *w = trw.world;
    if (!w || w->numFogs <= 1)
        return 0;
    for (int i = 1; i < w->numFogs; i++) {
        const fogVolume_t *fog = &w->fogs[i];
        for (int corner = 0; corner < 2; corner++) {
            int k = 0;
            for (; k < 3; k++) {
                float p = bmodel->bounds[corner][k] + ent->e.origin[k];
                if (p < fog->bounds[0][k] || p > fog->bounds[1][k])
                    break;
            }
            if (k == 3)
                return i;
        }
    }
    return 0;
}

void R_AddBrushEntitySurfaces(trRefEntity_t *ent)
{
    brushModel_t *bmodel = trv.currentBrushModel;
    if (!bmodel)
        return;
    if (R_CullModelBox(bmodel->bounds) == CULL_OUT)
        return;
    R_BrushModelDlightMask(bmodel);
    int fog = R_FogVolumeForBrushModel(ent, bmodel);
    for (int i = 0; i < bmodel->numSurfaces; i++)
        bmodel->firstSurface[i].fogIndex = fog;
    for (int i = 0; i < bmodel->numSurfaces; i++)
        AddWorldSurface(&bmodel->firstSurface[i], ent->dlightBits, 1);
}
