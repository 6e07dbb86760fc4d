// Frames per second of the sample map at 1024 x 768 through the real front
// end, back end and window (Mesa's llvmpipe), from three view points: the
// first room, the doorway into the second, and the second room's curved
// corner; with the world's surface and triangle counts of each view.
// Needs a display; run under a virtual one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/bench/bench_world
#include <benchmark/benchmark.h>
#include <math.h>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "fixtures/world_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_init.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_scene.h"
#include "tests/bench/frame_counters.h"
#include "renderer/tr_light.h"

namespace {

[[maybe_unused]] auto *unusedFontWriter = &WriteTestFont;

bool Prepare()
{
    WindowDrawStart(6, 1);
    GL_ApplyDefaultState();
    SetSetting("r_fastsky", "1");
    R_ForgetWorld();
    R_ResetViewState();
    trv.viewCluster = -1;
    WriteYard(true);
    return !RaisesError([] { RE_LoadWorldMap("maps/yard.bsp"); });
}

sceneDef_t Scene(const float origin[3], float yaw)
{
    return YardScene(origin[0], origin[1], origin[2], yaw);
}

void DrawFrame(const float origin[3], float yaw)
{
    sceneDef_t scene = Scene(origin, yaw);
    RE_BeginFrame(0);
    RE_ClearScene();
    RE_RenderScene(&scene);
    RE_EndFrame(NULL, NULL);
}

void BM_WorldFrame(benchmark::State &state)
{
    static const float views[3][4] = { { 96, 96, 64, 0 }, { 96, 256, 100, 0 }, { 1020, 500, 64, 225 } };
    const float *view = views[state.range(0)];
    if (!Prepare() || glConfig.vidWidth != 1024) {
        state.SkipWithError("no 1024x768 window or no map");
        WindowDrawStop();
        return;
    }
    DrawFrame(view, view[3]);
    for (auto _ : state)
        DrawFrame(view, view[3]);
    R_FinishCommands();
    // One more frame, counted.
    sceneDef_t scene = Scene(view, view[3]);
    CountOneFrame(scene, state);
    state.counters["world_surfaces"] = trw.world ? trw.world->numSurfaces : 0;
    RE_EndFrame(NULL, NULL);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    R_ForgetWorld();
    WindowDrawStop();
}
BENCHMARK(BM_WorldFrame)->ArgName("view")->DenseRange(0, 2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
