// View rendering: a view's surfaces are collected from the world walk, the
// scene's polygons and its entities into the draw-surface list, sorted by
// key, and handed to the back end as one draw-surfaces command.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_main.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_mesh.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_surface.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_view.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_walk.h"
#include "renderer/tr_world.h"

// Quicksort by key with an explicit stack; short ranges are finished by
// moving the largest key to the end.
void R_SortSurfaceArray(drawSurf_t *base, int count)
{
    // Since the larger part waits and the smaller goes on, the range in hand at least halves with
    // each push. An int count can therefore never need more than about 31 entries at once.
    struct {
        int lo, hi;
    } stack[64];
    int depth = 0;
    // A count of 0 or 1 leaves hi at or below lo, so both loops are skipped and the empty stack
    // ends the routine.
    int lo = 0, hi = count - 1;
    for (;;) {
        while (hi - lo + 1 > 8) {
            // The middle key serves as the pivot, so an already sorted list splits evenly. Parked
            // at lo, it also stops the downward scan, which has no bounds check of its own; the
            // upward scan needs its test against hi.
            int mid = lo + (hi - lo) / 2;
            drawSurf_t t = base[lo];
            base[lo] = base[mid];
            base[mid] = t;
            uint32_t pivot = base[lo].sort;
            int i = lo, j = hi + 1;
            for (;;) {
                do
                    i++;
                while (i <= hi && base[i].sort < pivot);
                do
                    j--;
                while (base[j].sort > pivot);
                // Both scans stop on keys equal to the pivot, so a long run of one key is split
                // near its middle. Such swaps mean that equal keys do not keep their order.
                if (i >= j)
                    break;
                t = base[i];
                base[i] = base[j];
                base[j] = t;
            }
            // The pivot lands at j, its final place. Neither part includes j, so each round
            // shrinks the range.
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
                if (base[k].sort > base[max].sort)
                    max = k;
            }
            drawSurf_t t = base[max];
            base[max] = base[end];
            base[end] = t;
        }
        if (!depth)
            return;
        depth--;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

// Queues the current view for the back end. With no room in the command buffer the view is dropped
// silently.
void R_QueueDrawSurfsCommand(drawSurf_t *drawSurfs, int count)
{
    drawSurfsCmd_t *cmd = (drawSurfsCmd_t *)R_GetCommandBuffer(sizeof(drawSurfsCmd_t));
    if (!cmd)
        return;
    cmd->id = CMD_SURFACES;
    // The scene and view records are copied because trv goes on to hold the next view. The
    // surfaces are passed by pointer only, so the list must stay unchanged until the command has
    // been carried out.
    cmd->refdef = trv.refdef;
    cmd->viewParms = trv.viewParms;
    cmd->drawSurfs = drawSurfs;
    cmd->numDrawSurfs = count;
}

// ---------------------------------------------------------------- mirrors and portals

typedef struct {
    // One side of a mirror or portal. A position measured along the surface's axes is rebuilt
    // along the camera's; axis[0] is the normal on the surface side and points the opposite way on
    // the camera side.
    float origin[3];
    float axis[3][3];
} portalFrame_t;

// The surface's first int is its kind, which decides the cast. A null surface or one with under
// three vertices gets the plane x = 0, normal (1, 0, 0), so callers always have a plane to work
// with. The plane is in the surface's own space; callers move it for entities.
void R_SurfacePlane(const int32_t *surface, float plane[4])
{
    plane[0] = 1;
    plane[1] = plane[2] = plane[3] = 0;
    if (!surface)
        return;
    switch (R_SurfaceShape(*surface)) {
    case SHAPE_FACE: {
        const surfaceFace_t *f = (const surfaceFace_t *)surface;
        VectorCopy(f->plane.normal, plane);
        plane[3] = f->plane.dist;
        break;
    }
    case SHAPE_TRIANGLES: {
        const surfaceTriangles_t *t = (const surfaceTriangles_t *)surface;
        if (t->numVerts >= 3)
            PlaneFromPoints(plane, t->verts[0].xyz, t->verts[1].xyz, t->verts[2].xyz);
        break;
    }
    case SHAPE_POLY: {
        const srfPoly_t *p = (const srfPoly_t *)surface;
        if (p->numVerts >= 3)
            PlaneFromPoints(plane, p->verts[0].xyz, p->verts[1].xyz, p->verts[2].xyz);
        break;
    }
    // The other kinds have no one plane: they keep the default.
    case SHAPE_GRID:
    case SHAPE_OTHER:
        break;
    }
}

// Takes the lengths of in along the surface's axes and lays them along the camera's. For a mirror
// facing +x only the first axis differs, so (3, 2, 1) becomes (-3, 2, 1). out is cleared first and
// so must not be the same array as in.
static void ReflectVector(const float in[3], const portalFrame_t *surface, const portalFrame_t *camera,
                          float out[3])
{
    VectorClear(out);
    for (int i = 0; i < 3; i++) {
        float d = DotProduct(in, surface->axis[i]);
        for (int k = 0; k < 3; k++)
            out[k] += d * camera->axis[i][k];
    }
}

// Same mapping for a position, taken relative to the two origins. With a mirror on the plane x =
// 10, an eye at x = 14 lies 4 in front and comes out at x = 6, 4 behind.
static void ReflectPoint(const float in[3], const portalFrame_t *surface, const portalFrame_t *camera,
                         float out[3])
{
    vector3_t local;
    VectorSubtract(in, surface->origin, local);
    VectorCopy(camera->origin, out);
    for (int i = 0; i < 3; i++) {
        float d = DotProduct(local, surface->axis[i]);
        for (int k = 0; k < 3; k++)
            out[k] += d * camera->axis[i][k];
    }
}

// The portal entity of a surface and the two frames; 0 when none is
// within 64 units of the surface's plane.
static int PortalOrientations(const drawSurf_t *ds, int entityNum, portalFrame_t *surface,
                              portalFrame_t *camera, float pvsOrigin[3], int *mirror)
{
    float plane[4], original[4];
    R_SurfacePlane(ds->surface, original);
    memcpy(plane, original, sizeof(plane));
    sceneRefdef_t *rd = &trv.refdef;
    // World surfaces already have their plane in world space. An entity's plane is turned by the
    // entity's axes, and its distance grows by the entity origin's distance along the turned
    // normal.
    if (entityNum != REFENTITYNUM_WORLD && entityNum < rd->numEntities) {
        trv.currentEntity = &rd->entities[entityNum];
        R_EntityOrientation(trv.currentEntity, &trv.viewParms, &trv.orient);
        vector3_t n;
        for (int k = 0; k < 3; k++) {
            n[k] = original[0] * trv.orient.axis[0][k] + original[1] * trv.orient.axis[1][k] +
                   original[2] * trv.orient.axis[2][k];
        }
        VectorCopy(n, plane);
        plane[3] = original[3] + DotProduct(plane, trv.orient.origin);
        original[3] += DotProduct(original, trv.orient.origin);
    }
    // The normal becomes the first axis; the other two may be any perpendicular pair, as a mirror
    // uses the same pair on both sides.
    VectorCopy(plane, surface->axis[0]);
    MakePerpendicularVector(surface->axis[2], surface->axis[0]);
    CrossProduct(surface->axis[0], surface->axis[2], surface->axis[1]);
    for (int i = 0; i < rd->numEntities; i++) {
        const refEntity_t *e = &rd->entities[i].e;
        // The first portal entity in the scene's list that is near enough wins; later ones are not
        // looked at.
        if (e->reType != RT_PORTAL_SURFACE)
            continue;
        float d = DotProduct(e->origin, original) - original[3];
        if (d > 64 || d < -64)
            continue;
        VectorCopy(e->previousOrigin, pvsOrigin);
        // An entity whose two origins are exactly equal marks a mirror. Its camera shares the
        // surface's origin and differs only in the flipped normal.
        if (e->previousOrigin[0] == e->origin[0] && e->previousOrigin[1] == e->origin[1] &&
            e->previousOrigin[2] == e->origin[2]) {
            // The normal times the distance is a point on the plane; any point on it would do,
            // since both frames use the same one.
            VectorScale(plane, plane[3], surface->origin);
            VectorCopy(surface->origin, camera->origin);
            VectorScale(surface->axis[0], -1, camera->axis[0]);
            VectorCopy(surface->axis[1], camera->axis[1]);
            VectorCopy(surface->axis[2], camera->axis[2]);
            *mirror = 1;
            return 1;
        }
        // A portal: the surface frame at the entity projected onto the
        // plane, the camera at its other end.
        float dist = DotProduct(e->origin, plane) - plane[3];
        for (int k = 0; k < 3; k++)
            surface->origin[k] = e->origin[k] - plane[k] * dist;
        VectorCopy(e->previousOrigin, camera->origin);
        // Turning round the first two axes makes a half turn about the third, so a look into the
        // surface, against its normal, leaves the far end along the entity's axis[0].
        VectorScale(e->axis[0], -1, camera->axis[0]);
        VectorScale(e->axis[1], -1, camera->axis[1]);
        VectorCopy(e->axis[2], camera->axis[2]);
        float degrees = 0;
        int turn = 0;
        // previousFrame selects a moving camera: frame is then degrees per second, so frame 20 at
        // time 2500 gives 50 degrees, while frame 0 swings 4 degrees either way around skinIndex.
        // Without previousFrame, skinIndex is a fixed angle.
        if (e->previousFrame) {
            turn = 1;
            degrees = e->frame ? (rd->def.time / 1000.0f) * e->frame
                               : sinf(rd->def.time * 0.003f) * 4 + (float)e->skinIndex;
        } else if (e->skinIndex) {
            turn = 1;
            degrees = (float)e->skinIndex;
        }
        if (turn) {
            vector3_t turned;
            // The roll is about the viewing axis, which stays put. The third axis is then rebuilt
            // from the other two so that the frame remains perpendicular.
            RotatePointAroundAxis(turned, camera->axis[0], camera->axis[1], degrees);
            VectorCopy(turned, camera->axis[1]);
            CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
        }
        *mirror = 0;
        return 1;
    }
    return 0;
}

// 1 when the surface is off screen or, for a portal, too far to see through.
static int SurfaceOffScreen(const drawSurf_t *ds, int entityNum, shaderDef_t *shader, int fog)
{
    if (glConfig.smpActive)
        return 0; // the batch belongs to the render thread
    // The surface is tessellated into the shared batch just to read its vertices. From here on
    // each return must leave the batch's counts at zero, or the test geometry would stay in it.
    R_ViewerOrientation();
    RB_StartSurfaceBatch(shader, fog);
    RB_TessSurface(ds->surface);
    int n = tess.numVertexes;
    if (n <= 0)
        return 1;
    // Each vertex gets six bits, two per axis, for the clip planes it is outside of. A bit
    // survives the AND only if every vertex is outside that same plane, so a surface spanning the
    // view is kept even with all its corners off screen.
    unsigned andBits = 0xffffffff;
    for (int i = 0; i < n; i++) {
        float eye[4], clip[4];
        R_PointToClip(tess.xyz[i], trv.viewParms.world.modelMatrix, trv.viewParms.projectionMatrix, eye,
                      clip);
        unsigned bits = 0;
        for (int j = 0; j < 3; j++) {
            // Behind the eye (w < 0) a value within both bounds is past
            // each of them.
            if (clip[j] >= clip[3])
                bits |= 1u << (2 * j);
            if (clip[j] <= -clip[3])
                bits |= 1u << (2 * j + 1);
        }
        andBits &= bits;
    }
    if (andBits) {
        tess.numIndexes = tess.numVertexes = 0;
        return 1;
    }
    float shortest = 100000000;
    int counted = 0;
    // Only the first corner of each triangle is measured, so the range is to a vertex and not to
    // the nearest point of the surface.
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        const float *p = tess.xyz[tess.indexes[i]];
        vector3_t d;
        VectorSubtract(p, trv.viewParms.orient.origin, d);
        // The nearest corner counts for the range whichever way its
        // triangle faces; only a facing triangle makes the surface seen.
        float len = DotProduct(d, d);
        if (len < shortest)
            shortest = len;
        // d runs from the eye to the corner, so a negative product with the normal means the
        // triangle faces the viewer.
        if (DotProduct(d, tess.normal[tess.indexes[i]]) < 0)
            counted = 1;
    }
    tess.numIndexes = tess.numVertexes = 0;
    if (!counted)
        return 1;
    // A mirror (entity origin equal to its other end) ignores the range.
    float plane[4];
    R_SurfacePlane(ds->surface, plane);
    if (entityNum != REFENTITYNUM_WORLD && entityNum < trv.refdef.numEntities) {
        orientation_t o;
        R_EntityOrientation(&trv.refdef.entities[entityNum], &trv.viewParms, &o);
        vector3_t n;
        for (int k = 0; k < 3; k++)
            n[k] = plane[0] * o.axis[0][k] + plane[1] * o.axis[1][k] + plane[2] * o.axis[2][k];
        VectorCopy(n, plane);
        plane[3] += DotProduct(plane, o.origin);
    }
    for (int i = 0; i < trv.refdef.numEntities; i++) {
        const refEntity_t *e = &trv.refdef.entities[i].e;
        if (e->reType != RT_PORTAL_SURFACE)
            continue;
        float d = DotProduct(e->origin, plane) - plane[3];
        if (d > 64 || d < -64)
            continue;
        if (e->origin[0] == e->previousOrigin[0] && e->origin[1] == e->previousOrigin[1] &&
            e->origin[2] == e->previousOrigin[2])
            return 0;
        break;
    }
    // Both sides are squared, which saves a square root: a portalRange of 200 is compared as
    // 40000.
    return shortest > shader->portalRange * shader->portalRange;
}

// Draws the view seen in a mirror or portal and returns 1, or returns 0 when nothing was drawn and
// the caller may try another surface.
int R_ViewThroughSurface(const drawSurf_t *ds, int entityNum)
{
    // R_DrawView comes back here for the surfaces of the inner view; this test limits the nesting
    // to one level.
    if (trv.viewParms.isPortal) {
        ri->Printf(PRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
        return 0;
    }
    if (r_noportals->intValue || r_fastsky->intValue)
        return 0;
    int entity, fog, dlight;
    shaderDef_t *shader;
    R_SplitSortKey(ds->sort, &entity, &shader, &fog, &dlight);
    if (SurfaceOffScreen(ds, entityNum, shader, fog))
        return 0;
    // R_DrawView overwrites trv.viewParms, so the outer view is kept here and put back afterwards,
    // before its own surfaces are queued. The inner view starts as a copy and so inherits the
    // viewport.
    viewParms_t saved = trv.viewParms;
    viewParms_t next = saved;
    next.isPortal = 1;
    portalFrame_t surface, camera;
    if (!PortalOrientations(ds, entityNum, &surface, &camera, next.pvsOrigin, &next.isMirror))
        return 0;
    ReflectPoint(saved.orient.origin, &surface, &camera, next.orient.origin);
    // The plane passes through the camera's origin and faces the side being looked at. For the
    // mirror at x = 10 facing +x, it has normal (1, 0, 0) and distance 10.
    VectorScale(camera.axis[0], -1, next.portalPlane.normal);
    next.portalPlane.dist = DotProduct(camera.origin, next.portalPlane.normal);
    for (int i = 0; i < 3; i++)
        ReflectVector(saved.orient.axis[i], &surface, &camera, next.orient.axis[i]);
    R_DrawView(&next);
    trv.viewParms = saved;
    return 1;
}

static void SortAndQueueSurfaces(drawSurf_t *surfs, int count)
{
    // An empty view still queues its command; only the sort and the portal search are skipped.
    if (count < 1) {
        R_QueueDrawSurfsCommand(surfs, count);
        return;
    }
    if (count > MAX_DRAWSURFS)
        count = MAX_DRAWSURFS;
    R_SortSurfaceArray(surfs, count);
    for (int i = 0; i < count; i++) {
        int entityNum, fog, dlight;
        shaderDef_t *shader;
        R_SplitSortKey(surfs[i].sort, &entityNum, &shader, &fog, &dlight);
        // The search relies on the sort having put mirror and portal shaders in front; the first
        // shader past SS_PORTAL ends it.
        if (shader->sort > SS_PORTAL)
            break;
        if (shader->sort == SS_BAD)
            ri->Error(ERRLEVEL_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
        // The inner view queues its command inside this call, ahead of the outer view's. One such
        // view is the limit for each list, and with r_portalOnly the outer view is not queued at
        // all.
        if (R_ViewThroughSurface(&surfs[i], entityNum)) {
            if (r_portalOnly->intValue)
                return;
            break;
        }
    }
    R_QueueDrawSurfsCommand(surfs, count);
}

// Tests the box of the entity's radius against each fog volume and returns the first that
// overlaps, 0 for none. Touching is not overlapping: with an upper bound of 100 and radius 8, an
// origin at 108 is out and 107 is in.
int R_SpriteFogVolume(const trRefEntity_t *ent)
{
    if (trv.refdef.def.sceneFlags & SCENEF_NO_WORLD)
        return 0;
    const worldMap_t *w = trw.world;
    if (!w)
        return 0;
    for (int i = 1; i < w->numFogs; i++) {
        const fogVolume_t *fog = &w->fogs[i];
        int k = 0;
        for (; k < 3; k++) {
            if (ent->e.origin[k] - ent->e.radius >= fog->bounds[1][k])
                break;
            if (ent->e.origin[k] + ent->e.radius <= fog->bounds[0][k])
                break;
        }
        if (k == 3)
            return i;
    }
    return 0;
}

void R_AddEntitySurfaces(void)
{
    if (!r_drawentities->intValue)
        return;
    sceneRefdef_t *rd = &trv.refdef;
    for (int i = 0; i < rd->numEntities; i++) {
        trRefEntity_t *ent = &rd->entities[i];
        trv.currentEntity = ent;
        trv.currentEntityNum = i;
        // Entities are added again for each view of the scene, so the light bits left by an
        // earlier view are cleared.
        ent->dlightBits = 0;
        trv.shiftedEntityNum = i << QSORT_ENTITYNUM_SHIFT;
        int flags = ent->e.renderFlags;
        // First-person entities are left out of mirrors and portals; the RF_THIRD_PERSON tests
        // below do the reverse and leave theirs out of the main view.
        if ((flags & RF_FIRST_PERSON) && trv.viewParms.isPortal)
            continue;
        int mainView = !trv.viewParms.isPortal;
        switch (ent->e.reType) {
        // Nothing is drawn for these; they only tell the portal code where a surface leads.
        case RT_PORTAL_SURFACE:
            break;
        case RT_SPRITE:
        case RT_FLAT_QUAD:
        case RT_BEAM:
        case RT_RAIL_CORE:
        case RT_DEBUG_AXES:
        case RT_RAIL_RINGS:
        case RT_LIGHTNING: {
            if ((flags & RF_THIRD_PERSON) && mainView)
                break;
            // Static because the draw list holds its address after this function returns. All
            // these entities can share the one tag, as the entity number set above tells them
            // apart.
            static int32_t entitySurface = SF_ENTITY;
            R_QueueDrawSurface(&entitySurface, R_GetShaderByHandle(ent->e.customShader),
                               R_SpriteFogVolume(ent), 0);
            break;
        }
        case RT_MODEL: {
            R_EntityOrientation(ent, &trv.viewParms, &trv.orient);
            if (R_ModelForHandle(ent->e.model)->type != MOD_BAD) {
                R_AddModelEntitySurfaces(ent);
                break;
            }
            // The bad model's entity surface draws the entity's axes.
            if ((flags & RF_THIRD_PERSON) && mainView)
                break;
            static int32_t entitySurface = SF_ENTITY;
            R_QueueDrawSurface(&entitySurface, tr.defaultShader, 0, 0);
            break;
        }
        default:
            ri->Error(ERRLEVEL_DROP, "R_AddEntitySurfaces: Bad reType");
        }
    }
}

// The collision model's debug shapes over the view: a back-end command,
// drained at once because the shapes are read from the collision model,
// which the main thread changes once this returns.
static void R_QueueCollisionDebug(void)
{
    debugShapesCmd_t *cmd = (debugShapesCmd_t *)R_GetCommandBuffer(sizeof(debugShapesCmd_t));
    if (!cmd)
        return;
    cmd->id = CMD_DEBUG_SHAPES;
    memcpy(cmd->modelMatrix, trv.viewParms.world.modelMatrix, sizeof(cmd->modelMatrix));
    if (ri->CM_DebugDrawFacets)
        R_FinishCommands();
}

void R_DrawView(const viewParms_t *parms)
{
    if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0)
        return;
    trv.viewCount++;
    trv.viewParms = *parms;
    trv.viewParms.frameSceneNum = tr.sceneCount;
    trv.viewParms.frameCount = tr.frameCount;
    // Surfaces of earlier views stay in the list below this index, and an inner view appends its
    // own after this view's, so each command points at a separate stretch.
    int first = trv.refdef.numDrawSurfs;
    // A second number, for the view's surface collection. The counter is a
    // stamp that the world walk (and the marks query, which draws from the
    // same counter) only compares for equality: any fresh number keeps a
    // surface from being queued twice in one view, so this one changes no
    // picture; it keeps the sequence of numbers views and queries take.
    trv.viewCount++;
    R_ViewerOrientation();
    R_BuildFrustum();
    R_WalkWorld();
    R_AddScenePolygons();
    // The projection must be ready before the surfaces are sorted, because the off-screen test for
    // portals reads its matrix.
    R_BuildProjection();
    R_AddEntitySurfaces();
    // The count is taken before the call, so surfaces that an inner view appends during it are not
    // counted as this view's.
    SortAndQueueSurfaces(trv.refdef.drawSurfs + first, trv.refdef.numDrawSurfs - first);
    if (r_debugSurface->intValue)
        R_QueueCollisionDebug();
}
