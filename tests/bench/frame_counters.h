// One frame of a scene drawn with its surface and triangle counters read
// before its end clears them (and after the frame before's are gone).
#pragma once

#include <benchmark/benchmark.h>
#include <string.h>
#include "renderer/tr_backend.h"
#include "renderer/tr_view.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_scene.h"

inline void CountOneFrame(const sceneDef_t &scene, benchmark::State &state)
{
    RE_BeginFrame(0);
    R_FinishCommands();
    memset(&rf.backEndStats, 0, sizeof(rf.backEndStats));
    RE_ClearScene();
    RE_RenderScene(&scene);
    R_FinishCommands();
    state.counters["surfaces"] = rf.backEndStats.surfaces;
    state.counters["triangles"] = rf.backEndStats.indexes / 3;
}
