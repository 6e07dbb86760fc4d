// Times one frame of 64 animated mesh entities and 16 skeletal entities:
// the front end's pass over each entity (level of detail, culls, lighting,
// shaders, queueing) and the back end's posing and skinning of every
// skeletal surface into the batch. Prints the median of repeated runs.
#include <algorithm>
#include <chrono>
#include <stdio.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"

// Set back to 0 at the start of each timed frame, so the number printed at the end is that of the
// last frame alone.
static int queuedSurfaces;
// Takes the place of the queue function behind r_queueDrawSurface: a surface handed on by the
// front end is counted and not stored, so no draw queue has to be set up or emptied.
static void CountSurface(int32_t *, shaderDef_t *, int, int) { queuedSurfaces++; }

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 15;
    ModelStart();
    WriteModel(R"({"format": "md3", "frames": [{}, {"move": [0,0,1]}, {"move": [0,0,2]}, {"move": [0,0,3]}],
                   "surfaces": [{"name": "a", "shaders": ["x"], "strip": {"verts": 400, "triangles": 600}},
                                {"name": "b", "shaders": ["x"], "box": {"mins": [-8,-8,0], "maxs": [8,8,16]}}]})",
               "models/bench.md3");
    char json[4096];
    snprintf(json, sizeof(json), kSkeletal, "4");
    WriteModel(json, "models/bench.mds");
    modelHandle_t mesh = RE_RegisterModel("models/bench.md3");
    modelHandle_t skeletal = RE_RegisterModel("models/bench.mds");
    if (!mesh || !skeletal) {
        fprintf(stderr, "fixtures did not load\n");
        return 1;
    }
    memset(&trv, 0, sizeof(trv));
    // No map is loaded here, so the scene is marked as one without a world.
    trv.refdef.def.sceneFlags = SCENEF_NO_WORLD;
    viewParms_t *v = &trv.viewParms;
    VectorSet(v->orient.axis[0], 1, 0, 0);
    VectorSet(v->orient.axis[1], 0, 1, 0);
    VectorSet(v->orient.axis[2], 0, 0, 1);
    v->fovX = 90;
    // The vertical angle that goes with 90 degrees across at 640x480: 2 x atan(480/640) = 73.74.
    v->fovY = 73.74f;
    v->viewportWidth = 640;
    v->viewportHeight = 480;
    // These work from the axes, angles and viewport set above, so they come after them and before
    // the first entity.
    R_ViewerOrientation();
    R_BuildFrustum();
    R_BuildProjection();
    r_queueDrawSurface = CountSurface;
    rb_viewParms = v;

    // Kept for the whole frame: the front end fills all 80, then the back end's loop poses from
    // entries 64 to 79.
    static trRefEntity_t entities[80];
    std::vector<double> frames;
    const mdsHeader_t *mds = R_ModelForHandle(skeletal)->mds;
    const mdsSurface_t *surf = (const mdsSurface_t *)((const uint8_t *)mds + mds->ofsSurfaces);
    for (int run = 0; run < runs; run++) {
        auto start = std::chrono::steady_clock::now();
        const int framesPerRun = 200;
        for (int f = 0; f < framesPerRun; f++) {
            queuedSurfaces = 0;
            for (int i = 0; i < 80; i++) {
                trRefEntity_t *ent = &entities[i];
                memset(ent, 0, sizeof(*ent));
                ent->e = EntityOf(i < 64 ? mesh : skeletal);
                // Rows of eight, x from 200 to 270 and y from -100 to 125, all within the 90
                // degrees across of a view along +x from the origin.
                VectorSet(ent->e.origin, 200 + 10 * (i % 8), -100 + 25 * (i / 8), 0);
                // Meshes step through frames 0 to 3 and skeletal entities through 0 and 1. The
                // previous frame is one step behind: mesh 1 at f = 0 has frame 1 and previous
                // frame 0. The two always differ, so the back lerp of 0.5 gives real blending
                // work.
                ent->e.frame = (f + i) % 4 % (i < 64 ? 4 : 2);
                ent->e.previousFrame = (f + i + 3) % 4 % (i < 64 ? 4 : 2);
                ent->e.torsoFrame = ent->e.frame;
                ent->e.previousTorsoFrame = ent->e.previousFrame;
                ent->e.backLerp = ent->e.torsoBackLerp = 0.5f;
                R_EntityOrientation(ent, v, &trv.orient);
                if (i < 64)
                    R_AddMD3Surfaces(ent);
                else
                    R_AddSkeletalSurfaces(ent);
            }
            // The batch is emptied for each entity so that it can't fill up. Neighbouring entities
            // differ in origin, so the one-entity bone cache never spares the posing.
            for (int i = 64; i < 80; i++) {
                tess.numVertexes = tess.numIndexes = 0;
                backEnd.entity = &entities[i].e;
                RB_SurfaceSkeletal(surf);
            }
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        frames.push_back(ms / framesPerRun);
    }
    // Sorted for the median as well as the extremes: of 15 runs it is the eighth, and of an even
    // number the upper of the middle two.
    std::sort(frames.begin(), frames.end());
    printf("64 mesh + 16 skeletal entities: median %.4f ms per frame over %d runs (min %.4f, max %.4f), %d surfaces "
           "queued per frame\n",
           frames[frames.size() / 2], runs, frames.front(), frames.back(), queuedSurfaces);
    backEnd.entity = nullptr;
    ModelStop();
    return 0;
}
