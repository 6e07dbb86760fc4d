// One frame's model work for 64 animated mesh entities and 16 skeletal
// entities, without a window: the front end's entity pass (level of detail,
// culls, lighting, shaders, queueing) and the back end's tessellation of
// every queued surface into the batch (frame interpolation, bone posing,
// vertex reduction and skinning). OpenGL calls go to a recording table, so
// the figure is the renderer's own work.
#include <benchmark/benchmark.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_mesh.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_light.h"
#include "renderer/tr_view.h"

namespace {

// A queued surface with the entity it came from, since the queue callback is not handed the
// entity.
struct Queued {
    int32_t *surface;
    const refEntity_t *entity;
};
std::vector<Queued> queued;
// Set before each entity's front-end pass, so that Queue can note whose surface it receives.
const refEntity_t *queueingEntity;
void Queue(int32_t *surface, shaderDef_t *, int, int)
{
    queued.push_back({ surface, queueingEntity });
}

struct Scene {
    modelHandle_t mesh, skeletal;
    trRefEntity_t entities[80];
};

// Builds the models and the view on the first call and returns the same scene afterwards, as the
// benchmark function may be entered more than once. A model that failed to load stays a zero
// handle, which ModelFrame checks.
Scene *Prepare()
{
    static Scene scene;
    static bool ready;
    if (ready)
        return &scene;
    ModelStart();
    WriteModel(R"({"format": "md3", "frames": [{}, {"move": [0,0,1]}, {"move": [0,0,2]}, {"move": [0,0,3]}],
                   "surfaces": [{"name": "a", "shaders": ["x"], "strip": {"verts": 400, "triangles": 600}},
                                {"name": "b", "shaders": ["x"], "box": {"mins": [-8,-8,0], "maxs": [8,8,16]}}]})",
               "models/bench.md3");
    char json[4096];
    snprintf(json, sizeof(json), kSkeletal, "4");
    WriteModel(json, "models/bench.mds");
    scene.mesh = RE_RegisterModel("models/bench.md3");
    scene.skeletal = RE_RegisterModel("models/bench.mds");
    R_ResetViewState();
    trv.refdef.def.sceneFlags = SCENEF_NO_WORLD;
    viewParms_t *v = &trv.viewParms;
    VectorSet(v->orient.axis[0], 1, 0, 0);
    VectorSet(v->orient.axis[1], 0, 1, 0);
    VectorSet(v->orient.axis[2], 0, 0, 1);
    v->fovX = 90;
    // Matches 90 degrees across at 640 by 480: 2 * atan(480 / 640) is about 73.74 degrees.
    v->fovY = 73.74f;
    v->viewportWidth = 640;
    v->viewportHeight = 480;
    R_ViewerOrientation();
    R_BuildFrustum();
    R_BuildProjection();
    // From here on the front end's surfaces land in the queued list, which the second half of
    // ModelFrame walks.
    r_testSeams.queueDrawSurface = Queue;
    backEnd.viewParms = v;
    ready = true;
    return &scene;
}

void ModelFrame(benchmark::State &state)
{
    Scene *scene = Prepare();
    if (!scene->mesh || !scene->skeletal) {
        state.SkipWithError("fixtures did not load");
        return;
    }
    int frame = 0;
    size_t vertexes = 0;
    for (auto _ : state) {
        // Clearing keeps the vector's storage, so later frames seldom pay for its growth.
        queued.clear();
        for (int i = 0; i < 80; i++) {
            trRefEntity_t *ent = &scene->entities[i];
            memset(ent, 0, sizeof(*ent));
            ent->e = EntityOf(i < 64 ? scene->mesh : scene->skeletal);
            // Lays the entities out in 10 rows of 8: number 79 stands at x = 270, y = 125.
            VectorSet(ent->e.origin, 200 + 10 * (i % 8), -100 + 25 * (i / 8), 0);
            int frames = i < 64 ? 4 : 2;
            // The two frames always differ, so with a lerp of one half there is blending to do:
            // mesh entity 5 in the first pass shows frame 1 coming from frame 2. The wrap is at 4
            // frames for the mesh, as many as its model has, and at 2 for the skeletal one.
            ent->e.frame = (frame + i) % frames;
            ent->e.previousFrame = (frame + i + 1) % frames;
            ent->e.torsoFrame = ent->e.frame;
            ent->e.previousTorsoFrame = ent->e.previousFrame;
            ent->e.backLerp = ent->e.torsoBackLerp = 0.5f;
            R_EntityOrientation(ent, &trv.viewParms, &trv.orient);
            // The pointer goes into the static scene, so it still holds when the queued surfaces
            // are tessellated below.
            queueingEntity = &ent->e;
            R_AddModelEntitySurfaces(ent);
        }
        vertexes = 0;
        for (const Queued &q : queued) {
            // Each surface starts an empty batch, so the counts do not run on from one surface to
            // the next and numVertexes is this surface's share alone.
            tess.numVertexes = tess.numIndexes = 0;
            backEnd.entity = q.entity;
            // The first integer of a surface is its type, which decides the cast. The skeletal
            // call is not passed the entity, so backEnd.entity is set before either.
            if (*q.surface == SF_MD3)
                RB_TessMeshSurface(q.entity, (const md3Surface_t *)q.surface);
            else if (*q.surface == SF_MDS)
                RB_SurfaceSkeletal((const mdsSurface_t *)q.surface);
            vertexes += tess.numVertexes;
        }
        frame++;
    }
    // Both counters describe the last frame only, as the list and the sum start afresh in each
    // iteration.
    state.counters["surfaces"] = (double)queued.size();
    state.counters["vertexes"] = (double)vertexes;
    backEnd.entity = nullptr;
}
BENCHMARK(ModelFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
