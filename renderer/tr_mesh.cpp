// Model entities into draw surfaces: the level of detail, the frame checks,
// the sphere and box culls, lighting, the fog volume, each surface's shader
// from the custom shader, the custom skin or the model, and the shadow
// surfaces that cg_shadows asks for.

#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "core/strings.h"
#include "renderer/tr_mesh.h"
#include "renderer/tr_backend_debug.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_bones.h"
#include "renderer/tr_light.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_normals.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_view.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_walk.h"
#include "renderer/tr_wave.h"
#include "renderer/tr_world.h"

// ---------------------------------------------------------------- shared steps

static int R_IsPersonal(const trRefEntity_t *ent)
{
    // Such an entity is not itself drawn in this view, and R_QueueModelSurface gives it shadow
    // surfaces at most. In a portal view it is drawn like the others.
    return (ent->e.renderFlags & RF_THIRD_PERSON) && !trv.viewParms.isPortal;
}

// The projected radius of a sphere of that radius at that distance ahead of
// the viewer (0 at or behind the view plane).
static float R_ProjectedRadius(const viewParms_t *v, const float centre[3], float radius)
{
    // Distance from the viewer to the centre, measured along the view's forward axis and not as a
    // straight line.
    float d = DotProduct(v->orient.axis[0], centre) - DotProduct(v->orient.axis[0], v->orient.origin);
    if (d <= 0)
        return 0;
    const float *m = v->projectionMatrix;
    float r = fabsf(radius);
    // Projects the eye-space point (0, r, -d) through the column-major matrix and divides by w. In
    // a plain perspective with m[5] = 1, radius 32 at distance 128 gives 0.25, where 1 is half the
    // view's height.
    float y = m[5] * r + m[9] * -d + m[13];
    float w = m[7] * r + m[11] * -d + m[15];
    return y / w;
}

// Level 0 is the most detailed. The level follows from how large the frame's bounding sphere looks
// on screen, is then shifted by r_lodbias, and always ends between 0 and numLods - 1.
int R_SelectMeshLod(const trRefEntity_t *ent, int numLods, const md3Frame_t *frame)
{
    int lod = 0;
    if (numLods < 2)
        return 0;
    if (ent->e.entityFlags & REF_FORCE_LOWEST_LOD)
        return numLods - 1;
    float radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
    float projected = R_ProjectedRadius(&trv.viewParms, ent->e.origin, radius);
    if (projected > 1.0f)
        projected = 1.0f;
    // Stays 0, the finest level, when the sphere's centre is not ahead of the viewer.
    float f = 0;
    if (projected != 0) {
        float scale = r_lodscale->floatValue;
        if (scale > 20)
            scale = 20;
        // A smaller image gives a larger f and a coarser level: projected 0.08 with scale 5 gives
        // 0.6, and with 3 levels 1.8 rounds to level 2. A large image makes f negative, which is
        // clamped to level 0.
        f = 1.0f - projected * scale;
    }
    lod = R_RoundToInt(f * numLods);
    if (lod < 0)
        lod = 0;
    if (lod >= numLods)
        lod = numLods - 1;
    // The bias is added to a level already in range, so a step of 1 counts even for a very near
    // model. The sum then needs clamping again.
    lod += r_lodbias->intValue;
    if (lod >= numLods)
        lod = numLods - 1;
    if (lod < 0)
        lod = 0;
    return lod;
}

// Answers the share of a surface's vertices to keep, from 0 to 1. RB_SurfaceSkeletal turns it into
// a vertex count.
float R_SkeletalLodFraction(const viewParms_t *v, const refEntity_t *ent, const mdsHeader_t *header,
                            const mdsFrame_t *frame)
{
    vector3_t centre;
    VectorAdd(frame->localOrigin, ent->origin, centre);
    float scale;
    // Without a view the distance is 0, which takes the branch for full detail, as does a centre
    // behind the viewer.
    float d = v ? DotProduct(v->orient.axis[0], centre) - DotProduct(v->orient.axis[0], v->orient.origin) : 0;
    if (d > 0) {
        // A projected radius above 1 counts as 1, so coming closer than that adds no detail.
        float projected = R_ProjectedRadius(v, centre, frame->radius);
        if (projected > 1.0f)
            scale = r_lodscale->floatValue * header->lodScale;
        else if (projected == 0)
            scale = 1.0f;
        else
            scale = projected * r_lodscale->floatValue * header->lodScale;
    } else {
        scale = 1.0f;
    }
    // The two reductions multiply: with both flags set, 0.4 of the scale is left.
    if (ent->entityFlags & REF_FORCE_LOWEST_LOD)
        scale *= 0.5f;
    if (ent->entityFlags & REF_REDUCED_DETAIL)
        scale *= 0.8f;
    // Each step of r_lodbias takes a quarter off: 0.8 becomes 0.55 at bias 1 when the model's own
    // lodBias is 0. A negative bias adds detail.
    scale -= 0.25f * r_lodbias->floatValue + header->lodBias;
    if (scale < 0)
        scale = 0;
    if (scale > 1)
        scale = 1;
    return scale;
}

// What every frame record of the three formats starts with.
typedef struct {
    // Frame records are cast to this type, so the order and size of these fields must match the
    // start of each format's record.
    vector3_t bounds[2];
    vector3_t localOrigin;
    float radius;
} modelFrameBounds_t;

// The sphere tests, then the box test of both frames; 0 when culled.
static int R_CullModelFrames(const trRefEntity_t *ent, const modelFrameBounds_t *now,
                             const modelFrameBounds_t *old)
{
    // The frame's radius holds only while the axes have unit length. With scaled axes the sphere
    // tests are skipped and the box decides alone.
    if (!ent->e.axesUnnormalised) {
        int a = R_CullModelSphere(now->localOrigin, now->radius);
        int b = now == old ? a : R_CullModelSphere(old->localOrigin, old->radius);
        // The spheres settle the matter only when both frames agree on fully in or fully out.
        // Otherwise the box test follows.
        if (a == b) {
            if (a == CULL_IN) {
                rf.frontEndStats[FS_MD3_SPHERE_IN]++;
                return 1;
            }
            if (a == CULL_OUT) {
                rf.frontEndStats[FS_MD3_SPHERE_OUT]++;
                return 0;
            }
            rf.frontEndStats[FS_MD3_SPHERE_CLIP]++;
        }
    }
    float bounds[2][3];
    // The box encloses both frames, because the drawn pose is blended between them. Tops of 56 and
    // 40 give a box that reaches 56.
    for (int i = 0; i < 3; i++) {
        bounds[0][i] = now->bounds[0][i] < old->bounds[0][i] ? now->bounds[0][i] : old->bounds[0][i];
        bounds[1][i] = now->bounds[1][i] > old->bounds[1][i] ? now->bounds[1][i] : old->bounds[1][i];
    }
    switch (R_CullModelBox(bounds)) {
    case CULL_IN:
        rf.frontEndStats[FS_MD3_BOX_IN]++;
        return 1;
    // A partly visible model is kept whole, since no surface is cut here.
    case CULL_CLIP:
        rf.frontEndStats[FS_MD3_BOX_CLIP]++;
        return 1;
    default:
        rf.frontEndStats[FS_MD3_BOX_OUT]++;
        return 0;
    }
}

static void R_LightModelEntity(trRefEntity_t *ent, int personal)
{
    // A personal entity shows no surface of its own, so its lighting is worked out only when
    // cg_shadows is 2 or more.
    if (!personal || cg_shadows->intValue > 1)
        R_ComputeEntityLighting(&trv.refdef, ent);
}

// The first fog volume the frame's sphere touches; 0 without a world.
static int R_ModelFogNum(const trRefEntity_t *ent, const float localOrigin[3], float radius)
{
    if ((trv.refdef.def.sceneFlags & SCENEF_NO_WORLD) || !trw.world)
        return 0;
    // The local origin is added without turning it by the entity's axes, so this centre is
    // approximate for a turned model.
    vector3_t centre;
    VectorAdd(ent->e.origin, localOrigin, centre);
    // Starts at 1 because 0 stands for no fog. Where volumes overlap, the lowest number wins.
    for (int i = 1; i < trw.world->numFogs; i++) {
        const fogVolume_t *fog = &trw.world->fogs[i];
        int k;
        for (k = 0; k < 3; k++) {
            // Compares the box around the sphere axis by axis, and mere contact counts as outside.
            // For fog from 0 to 100 with radius 10, a centre at 105 is inside and one at 110 is
            // not.
            if (centre[k] - radius >= fog->bounds[1][k] || centre[k] + radius <= fog->bounds[0][k])
                break;
        }
        // All three axes overlap only if the inner loop ran to its end.
        if (k == 3)
            return i;
    }
    return 0;
}

static shaderDef_t *R_SkinSurfaceShader(const renderSkin_t *skin, const char *name)
{
    // Names must match exactly, including case, and the first match wins.
    for (int j = 0; j < skin->numSurfaces; j++) {
        if (!strcmp(skin->surfaces[j]->name, name))
            return skin->surfaces[j]->shader;
    }
    // R_ModelSurfaceShaderFor also reads this answer as not found.
    return tr.defaultShader;
}

// The shader of one model surface; warn is set for the skin warnings.
static shaderDef_t *R_ModelSurfaceShaderFor(const trRefEntity_t *ent, const char *surfaceName,
                                            const md3Shader_t *shaders, int numShaders, int storedIndex,
                                            int warn)
{
    // The order of choice is the entity's custom shader, its custom skin, the index stored in the
    // surface, the model's shader table and last the default shader.
    if (ent->e.customShader)
        return R_GetShaderByHandle(ent->e.customShader);
    // Handle 0 means no skin. A handle out of range is passed over, and the model's own shaders
    // are used.
    if (ent->e.customSkin > 0 && ent->e.customSkin < R_SkinCount()) {
        const renderSkin_t *skin = R_SkinForHandle(ent->e.customSkin);
        shaderDef_t *shader = tr.defaultShader;
        // With this flag the skin is first asked for the name with _b added, so torso looks for
        // torso_b. If the skin lacks it, the plain name is tried below.
        if (ent->e.renderFlags & RF_WRAP_FRAMES) {
            // The two extra bytes hold the suffix, so the longest surface name still fits with its
            // terminator.
            char name[MAX_MODEL_NAME + 2];
            Com_sprintf(name, sizeof(name), "%s_b", surfaceName);
            shader = R_SkinSurfaceShader(skin, name);
        }
        if (shader == tr.defaultShader)
            shader = R_SkinSurfaceShader(skin, surfaceName);
        if (warn) {
            // Two different failures are reported: the skin has no entry for the surface, or it
            // has one whose own shader was not found.
            if (shader == tr.defaultShader)
                ri->Printf(PRINT_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surfaceName,
                           skin->name);
            else if (shader->defaultShader)
                ri->Printf(PRINT_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name,
                           skin->name);
        }
        return shader;
    }
    // The mesh formats pass -1 and go on to their shader table. Skeletal surfaces pass the index
    // they store.
    if (storedIndex >= 0)
        return R_GetShaderByHandle(storedIndex);
    // With 3 shaders a skinIndex of 4 picks entry 1 and a skinIndex of -1 picks entry 2.
    if (numShaders > 0) {
        // A negative skin number takes the non-negative remainder.
        int k = ((ent->e.skinIndex % numShaders) + numShaders) % numShaders;
        return R_GetShaderByHandle(shaders[k].shaderIndex);
    }
    return tr.defaultShader;
}

static void R_QueueModelSurface(const trRefEntity_t *ent, int32_t *surface, shaderDef_t *shader, int fogNum,
                                int personal, int withShadows)
{
    // This local rf hides the global rf, whose counters R_CullModelFrames updates. The global
    // cannot be reached by that name here.
    int rf = ent->e.renderFlags;
    int shadows = cg_shadows->intValue;
    if (withShadows) {
        // Mode 2 needs a visible, opaque surface outside fog, and neither RF_DEPTHHACK nor
        // RF_NOSHADOW on the entity.
        if (!personal && shadows == 2 && fogNum == 0 && !(rf & (RF_DEPTHHACK | RF_NOSHADOW)) &&
            shader->sort == SS_OPAQUE)
            R_QueueDrawSurface(surface, tr.shadowShader, 0, 0);
        // Personal entities are not excluded here or in mode 4, so the viewer's hidden body can
        // still cast a shadow.
        if (shadows == 3 && fogNum == 0 && (rf & RF_SHADOW_PLANE) && shader->sort == SS_OPAQUE)
            R_QueueDrawSurface(surface, tr.projectionShadowShader, 0, 0);
        // Mode 4 tests neither fog, flags nor the shader's sort.
        if (shadows == 4)
            R_QueueDrawSurface(surface, tr.projectionShadowShader, 0, 0);
    }
    if (!personal)
        R_QueueDrawSurface(surface, shader, fogNum, 0);
}

// Wraps and checks the two frame numbers; both become 0 when either is
// outside the model.
static void R_CheckMeshFrames(trRefEntity_t *ent, int numFrames, const char *routine, const char *name)
{
    // The remainder keeps its sign in C++: with 20 frames, 25 becomes 5 but -3 stays -3 and is
    // caught by the range test below. numFrames must not be 0.
    if (ent->e.renderFlags & RF_WRAP_FRAMES) {
        ent->e.frame %= numFrames;
        ent->e.previousFrame %= numFrames;
    }
    if (ent->e.frame < 0 || ent->e.frame >= numFrames || ent->e.previousFrame < 0 ||
        ent->e.previousFrame >= numFrames) {
        ri->Printf(PRINT_DEVELOPER, "%s: no such frame %d to %d for '%s'\n", routine, ent->e.previousFrame,
                   ent->e.frame, name);
        // Both numbers are reset together, so a valid frame is never blended with the replacement.
        // The change is made in the entity itself, so later steps read the corrected numbers.
        ent->e.frame = 0;
        ent->e.previousFrame = 0;
    }
}

// ---------------------------------------------------------------- the three model kinds

// The mesh kinds share their steps; only the skin warnings are the plain
// format's alone.
template <typename Header, typename Surface>
static void R_AddMeshSurfaces(trRefEntity_t *ent, const renderModel_t *mod, const Header *header,
                              const char *caller, int skinWarnings)
{
    int personal = R_IsPersonal(ent);
    // Must come before the frame numbers are used as indexes into the frame table below.
    R_CheckMeshFrames(ent, header->numFrames, caller, mod->name);
    // Both mesh formats are read through the md3 frame layout, so their frame records must agree
    // with it.
    const md3Frame_t *frames = (const md3Frame_t *)((const uint8_t *)header + header->ofsFrames);
    // One level is loaded: the choice always ends at level 0.
    R_SelectMeshLod(ent, mod->numLods, &frames[ent->e.frame]);
    if (!R_CullModelFrames(ent, (const modelFrameBounds_t *)&frames[ent->e.frame],
                           (const modelFrameBounds_t *)&frames[ent->e.previousFrame]))
        return;
    // Lighting and fog wait until the culls have passed, so a culled entity costs neither.
    R_LightModelEntity(ent, personal);
    int fogNum = R_ModelFogNum(ent, frames[ent->e.frame].localOrigin, frames[ent->e.frame].radius);

    Surface *surf = (Surface *)((uint8_t *)header + header->ofsSurfaces);
    for (int i = 0; i < header->numSurfaces; i++) {
        // Shader and end offsets count bytes from the start of the surface, not of the model.
        const md3Shader_t *shaders = (const md3Shader_t *)((const uint8_t *)surf + surf->ofsShaders);
        shaderDef_t *shader =
            R_ModelSurfaceShaderFor(ent, surf->name, shaders, surf->numShaders, -1, skinWarnings);
        R_QueueModelSurface(ent, (int32_t *)surf, shader, fogNum, personal, 1);
        // Surfaces vary in size, so the next one is found through ofsEnd and not by array index.
        surf = (Surface *)((uint8_t *)surf + surf->ofsEnd);
    }
}

void R_AddMD3Surfaces(trRefEntity_t *ent)
{
    const renderModel_t *mod = R_ModelForHandle(ent->e.model);
    if (mod->md3)
        R_AddMeshSurfaces<md3Header_t, md3Surface_t>(ent, mod, mod->md3, "R_AddMD3Surfaces", 1);
}

void R_AddMDCSurfaces(trRefEntity_t *ent)
{
    const renderModel_t *mod = R_ModelForHandle(ent->e.model);
    if (mod->mdc)
        R_AddMeshSurfaces<mdcHeader_t, mdcSurface_t>(ent, mod, mod->mdc, "R_AddMDCSurfaces", 0);
}

// Differs from the mesh kinds in three ways: RF_WRAP_FRAMES does not wrap the frames, the shader
// index comes from the surface itself, and no level is chosen here, since the back end thins the
// vertices when it draws.
void R_AddSkeletalSurfaces(trRefEntity_t *ent)
{
    const renderModel_t *mod = R_ModelForHandle(ent->e.model);
    const mdsHeader_t *header = mod->mds;
    if (!header)
        return;
    int personal = R_IsPersonal(ent);
    // Frames the model does not have are drawn as frame 0.
    if (ent->e.frame < 0 || ent->e.frame >= header->numFrames || ent->e.previousFrame < 0 ||
        ent->e.previousFrame >= header->numFrames) {
        ri->Printf(PRINT_DEVELOPER, "R_AddSkeletalSurfaces: no such frame %d to %d for '%s'\n",
                   ent->e.previousFrame, ent->e.frame, mod->name);
        ent->e.frame = 0;
        ent->e.previousFrame = 0;
    }
    // The torso has its own pair of frame numbers. They are corrected apart from the first pair
    // and without a message.
    if (ent->e.torsoFrame < 0 || ent->e.torsoFrame >= header->numFrames || ent->e.previousTorsoFrame < 0 ||
        ent->e.previousTorsoFrame >= header->numFrames) {
        ent->e.torsoFrame = 0;
        ent->e.previousTorsoFrame = 0;
    }
    // Culling and fog use the bounds of the main frame pair only. The torso frames play no part in
    // them.
    const modelFrameBounds_t *now = (const modelFrameBounds_t *)MDS_Frame(header, ent->e.frame);
    const modelFrameBounds_t *old = (const modelFrameBounds_t *)MDS_Frame(header, ent->e.previousFrame);
    if (!R_CullModelFrames(ent, now, old))
        return;
    R_LightModelEntity(ent, personal);
    int fogNum = R_ModelFogNum(ent, now->localOrigin, now->radius);

    mdsSurface_t *surf = (mdsSurface_t *)((uint8_t *)header + header->ofsSurfaces);
    for (int i = 0; i < header->numSurfaces; i++) {
        shaderDef_t *shader = R_ModelSurfaceShaderFor(ent, surf->name, nullptr, 0, surf->shaderIndex, 1);
        // The last argument turns the shadow surfaces off, so a personal skeletal entity queues
        // nothing at all.
        R_QueueModelSurface(ent, (int32_t *)surf, shader, fogNum, personal, 0);
        surf = (mdsSurface_t *)((uint8_t *)surf + surf->ofsEnd);
    }
}

// ---------------------------------------------------------------- the skeletal surface (back end)

void RB_SurfaceSkeletal(const mdsSurface_t *surf)
{
    const refEntity_t *ent = backEnd.entity;
    if (!ent)
        return;
    // The surface holds the offset that leads to its model's header, so the surface pointer alone
    // is enough to draw from.
    const mdsHeader_t *h = (const mdsHeader_t *)((const uint8_t *)surf + surf->ofsHeader);
    const uint8_t *base = (const uint8_t *)surf;
    const int *refs = (const int *)(base + surf->ofsBoneReferences);
    // Fills rb_bones for the bones this surface refers to. It must run before the vertex loop,
    // which reads the matrices from there.
    R_ComputeBones(&rb_bones, h, ent, refs, surf->numBoneReferences);

    int frame = ent->frame >= 0 && ent->frame < h->numFrames ? ent->frame : 0;
    float scale = R_SkeletalLodFraction(backEnd.viewParms, ent, h, MDS_Frame(h, frame));
    rb_bones.lodScale = scale;

    int numVerts = surf->numVerts;
    int count;
    // Entities with reduced detail ignore the surface's minLod and keep at least 35 percent. The
    // others never go below minLod: 200 vertices at scale 0.5 give 100, but a minLod of 120 raises
    // that to 120.
    if (ent->entityFlags & REF_REDUCED_DETAIL) {
        if (scale < 0.35f)
            scale = 0.35f;
        count = (int)(numVerts * scale);
    } else {
        count = (int)(numVerts * scale);
        if (count < surf->minLod)
            count = surf->minLod;
    }
    // minLod may ask for more vertices than the surface has.
    if (count > numVerts)
        count = numVerts;
    // Vertex 0 is never collapsed (the loader checks every later entry).
    if (count < 1)
        count = numVerts ? 1 : 0;

    // Room is asked for at full detail, whatever is drawn in the end. The start positions are read
    // after the call, so they stay right if it empties the batch.
    RB_CheckOverflow(numVerts, surf->numTriangles * 3);
    int first = tess.numVertexes;
    int firstIndex = tess.numIndexes;
    const int *tris = (const int *)(base + surf->ofsTriangles);
    int drawn = 0;
    if (count == numVerts) {
        for (int i = 0; i < surf->numTriangles * 3; i++)
            tess.indexes[tess.numIndexes++] = (uint32_t)(first + tris[i]);
        drawn = surf->numTriangles;
    } else {
        // Says for each vertex which kept vertex takes its place. Being static, it holds only
        // until the next surface.
        static int collapse[MD3_MAX_VERTS];
        const int *map = (const int *)(base + surf->ofsCollapseMap);
        for (int i = 0; i < count; i++)
            collapse[i] = i;
        // Must run upwards, because each entry looks up one already settled; the map has to point
        // to a lower vertex. With count 3, map[4] = 1 and map[5] = 4, vertex 4 becomes 1 and then
        // 5 becomes 1 too.
        for (int i = count; i < numVerts; i++)
            collapse[i] = collapse[map[i]];
        for (int i = 0; i < surf->numTriangles; i++) {
            int a = collapse[tris[i * 3]], b = collapse[tris[i * 3 + 1]], c = collapse[tris[i * 3 + 2]];
            // A triangle with two corners merged into one has no area left and is dropped.
            if (a == b || b == c || c == a)
                continue;
            tess.indexes[tess.numIndexes++] = (uint32_t)(first + a);
            tess.indexes[tess.numIndexes++] = (uint32_t)(first + b);
            tess.indexes[tess.numIndexes++] = (uint32_t)(first + c);
            drawn++;
        }
    }

    const mdsVertex_t *v = (const mdsVertex_t *)(base + surf->ofsVerts);
    // Only kept vertices are transformed, since the collapsed indexes never point past count.
    // Vertex records differ in length, so they are walked one after another with MDS_NextVertex.
    for (int j = 0; j < count; j++) {
        float *xyz = tess.xyz[first + j];
        float *normal = tess.normal[first + j];
        // Cleared because the weights below add up into it.
        VectorClear(xyz);
        VectorCopy(v->normal, normal);
        // Each bone moves its own offset, and the results are summed by weight. Weights 0.75 and
        // 0.25 with heights 10 and 20 give 12.5.
        for (int w = 0; w < v->numWeights; w++) {
            const mdsWeight_t *weight = &v->weights[w];
            const mdsBone_t *bone = &rb_bones.bones[weight->boneIndex];
            for (int k = 0; k < 3; k++)
                xyz[k] +=
                    weight->boneWeight * (DotProduct(bone->matrix[k], weight->offset) + bone->translation[k]);
        }
        // The normal is turned by the first weight's bone alone and not blended. It is read from
        // v->normal, because the output is overwritten one component at a time.
        if (v->numWeights > 0) {
            const mdsBone_t *bone = &rb_bones.bones[v->weights[0].boneIndex];
            for (int k = 0; k < 3; k++)
                normal[k] = DotProduct(bone->matrix[k], v->normal);
        }
        tess.texCoords[first + j][0][0] = v->texCoords[0];
        tess.texCoords[first + j][0][1] = v->texCoords[1];
        v = MDS_NextVertex(v);
    }
    // Only count vertices are added, though room for numVerts was asked.
    tess.numVertexes = first + count;

    int debug = r_bonesDebug->intValue;
    if (debug == 1 || debug == 2)
        RB_BoneDebugLines(h, surf, refs);
    // Draws the triangles from firstIndex on, so it must come before the indexes are taken back
    // below.
    if (debug == 3 || debug == 4) {
        RB_TriangleDebugLines(firstIndex);
        if (debug == 3) {
            ri->Printf(PRINT_ALL, "Lod %.2f  verts %4d/%4d  tris %4d/%4d  (%.2f%%)\n", scale, count, numVerts,
                       drawn, surf->numTriangles,
                       100.0f * drawn / (surf->numTriangles ? surf->numTriangles : 1));
        } else {
            // Mode 4 prints nothing here but adds this surface to running totals.
            rb_bones.totalVerts += count;
            rb_bones.totalVertsAvailable += numVerts;
            rb_bones.totalTris += drawn;
            rb_bones.totalTrisAvailable += surf->numTriangles;
        }
    }
    // Takes the surface out of the batch again, so above 1 only the debug output is left. At 1 the
    // lines are drawn along with the model.
    if (debug > 1) {
        tess.numIndexes = firstIndex;
        tess.numVertexes = first;
    }
}

// ---------------------------------------------------------------- mesh surfaces (back end)

static int R_HandsOnlySkips(const refEntity_t *e, const char *name)
{
    // The search is for lower-case hand anywhere in the surface name, and surfaces without it are
    // skipped.
    return (e->entityFlags & REF_HANDS_ONLY) && !strstr(name, "hand");
}

static int ClampMeshFrame(int frame, int numFrames)
{
    // A frame outside the range is drawn as frame 0, so the vertex offsets stay inside the
    // surface's data.
    return frame >= 0 && frame < numFrames ? frame : 0;
}

static void RB_MeshIndexesAndCoords(const uint8_t *surf, int numVerts, int numTriangles, int ofsTriangles,
                                    int ofsTexCoords)
{
    const int32_t *tris = (const int32_t *)(surf + ofsTriangles);
    // Indexes are shifted by the vertices already in the batch: with 100 there, index 5 becomes
    // 105.
    for (int i = 0; i < numTriangles * 3; i++)
        tess.indexes[tess.numIndexes++] = (uint32_t)(tess.numVertexes + tris[i]);
    const float *st = (const float *)(surf + ofsTexCoords);
    for (int i = 0; i < numVerts; i++) {
        tess.texCoords[tess.numVertexes + i][0][0] = st[i * 2];
        tess.texCoords[tess.numVertexes + i][0][1] = st[i * 2 + 1];
    }
    // Comes last, because the index and coordinate loops above, and the callers' position loops
    // before them, all count from the old value.
    tess.numVertexes += numVerts;
}

void RB_TessMeshSurface(const refEntity_t *e, const md3Surface_t *surf)
{
    if (!e || R_HandsOnlySkips(e, surf->name))
        return;
    int frame = ClampMeshFrame(e->frame, surf->numFrames);
    int oldFrame = ClampMeshFrame(e->previousFrame, surf->numFrames);
    // b is the share of the old frame. With equal frames it is 0, and the old frame's vertices are
    // not decoded.
    float b = frame == oldFrame ? 0 : e->backLerp;
    RB_CheckOverflow(surf->numVerts, surf->numTriangles * 3);
    const md3Vertex_t *verts = (const md3Vertex_t *)((const uint8_t *)surf + surf->ofsVertices);
    // Each frame stores all its vertices together: with 100 vertices, frame 3 starts at vertex
    // 300.
    const md3Vertex_t *now = verts + frame * surf->numVerts, *old = verts + oldFrame * surf->numVerts;
    for (int i = 0; i < surf->numVerts; i++) {
        float *xyz = tess.xyz[tess.numVertexes + i], *normal = tess.normal[tess.numVertexes + i];
        vector3_t n1, n2;
        R_NormalFromLatLong(n1, now[i].normal);
        if (b == 0) {
            // Positions are stored in steps of 1/64 unit, so 640 means 10.
            for (int k = 0; k < 3; k++)
                xyz[k] = now[i].xyz[k] * (1.0f / 64);
            VectorCopy(n1, normal);
            continue;
        }
        R_NormalFromLatLong(n2, old[i].normal);
        for (int k = 0; k < 3; k++) {
            // With b = 0.25, a stored 640 now and 320 before give 7.5 + 1.25 = 8.75.
            xyz[k] = now[i].xyz[k] * (1 - b) / 64 + old[i].xyz[k] * b / 64;
            normal[k] = n1[k] * (1 - b) + n2[k] * b;
        }
        // A blend of two unit normals is shorter than 1 unless they are equal, so its length is
        // restored.
        VectorNormalizeFast(normal);
    }
    RB_MeshIndexesAndCoords((const uint8_t *)surf, surf->numVerts, surf->numTriangles, surf->ofsTriangles,
                            surf->ofsTexCoords);
}

// A compressed vertex of one frame: its base frame's vertex, moved by the
// frame's packed offsets when it has them.
static void RB_CompressedVertex(const mdcSurface_t *surf, int frame, int i, vector3_t xyz, vector3_t normal)
{
    const uint8_t *b = (const uint8_t *)surf;
    // Two tables with one entry per frame: the base frame it builds on, and its set of packed
    // offsets, negative when it has none.
    const int16_t *baseOf = (const int16_t *)(b + surf->ofsFrameBaseFrames);
    const int16_t *packedOf = (const int16_t *)(b + surf->ofsFrameCompFrames);
    const md3Vertex_t *base =
        (const md3Vertex_t *)(b + surf->ofsBaseVerts) + baseOf[frame] * surf->numVerts + i;
    if (surf->numCompFrames > 0 && packedOf[frame] >= 0) {
        const uint32_t *packed =
            (const uint32_t *)(b + surf->ofsCompVerts) + packedOf[frame] * surf->numVerts + i;
        R_MDC_DecodeVertex(base, *packed, xyz, normal);
        return;
    }
    // A frame without offsets is its base frame as stored, in the same 1/64 steps as the plain
    // format.
    for (int k = 0; k < 3; k++)
        xyz[k] = base->xyz[k] * (1.0f / 64);
    R_NormalFromLatLong(normal, base->normal);
}

// Blends like RB_TessMeshSurface, but the caller supplies the frame count, and each vertex goes
// through RB_CompressedVertex, which finds its base frame and offsets.
void RB_TessCompressedMesh(const refEntity_t *e, const mdcSurface_t *surf, int numFrames)
{
    if (!e || R_HandsOnlySkips(e, surf->name))
        return;
    int frame = ClampMeshFrame(e->frame, numFrames);
    int oldFrame = ClampMeshFrame(e->previousFrame, numFrames);
    float b = frame == oldFrame ? 0 : e->backLerp;
    RB_CheckOverflow(surf->numVerts, surf->numTriangles * 3);
    for (int i = 0; i < surf->numVerts; i++) {
        float *xyz = tess.xyz[tess.numVertexes + i], *normal = tess.normal[tess.numVertexes + i];
        vector3_t p1, n1;
        RB_CompressedVertex(surf, frame, i, p1, n1);
        if (b == 0) {
            VectorCopy(p1, xyz);
            VectorCopy(n1, normal);
            continue;
        }
        vector3_t p2, n2;
        // The two frames may rest on different base frames, so each is decoded in full before
        // blending.
        RB_CompressedVertex(surf, oldFrame, i, p2, n2);
        for (int k = 0; k < 3; k++) {
            xyz[k] = p1[k] * (1 - b) + p2[k] * b;
            normal[k] = n1[k] * (1 - b) + n2[k] * b;
        }
        VectorNormalize(normal);
    }
    RB_MeshIndexesAndCoords((const uint8_t *)surf, surf->numVerts, surf->numTriangles, surf->ofsTriangles,
                            surf->ofsTexCoords);
}

void R_AddModelEntitySurfaces(trRefEntity_t *ent)
{
    const renderModel_t *mod = R_ModelForHandle(ent->e.model);
    switch (mod->type) {
    case MOD_MESH:
        R_AddMD3Surfaces(ent);
        break;
    case MOD_MDC:
        R_AddMDCSurfaces(ent);
        break;
    case MOD_MDS:
        R_AddSkeletalSurfaces(ent);
        break;
    case MOD_BRUSH:
        // Stored first, because the call below is given only the entity and not its brush model.
        trv.currentBrushModel = mod->brush;
        R_AddBrushEntitySurfaces(ent);
        break;
    case MOD_BAD:
        // the entity pass draws the bad model's axes itself
        break;
    default:
        // An unknown type raises a drop error instead of leaving the entity out silently.
        ri->Error(ERRLEVEL_DROP, "R_AddEntitySurfaces: Bad modeltype");
    }
}
