// Reachability and clustering time of a grid of a few thousand box areas,
// computed as a loaded world computes them over frames, and route queries
// per second between random pairs of its areas, with the caches cold (each
// goal's caches built by its first query) and warm.
//   build/tests/bench/bench_nav --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "botlib/aas_cluster.h"
#include "botlib/aas_local.h"
#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/bl_local.h"
#include "tools/bl_testhost.h"

namespace {

const int kGrid = 60; // 3600 areas

std::string WriteGrid()
{
    std::string base = std::string(KEST_BINARY_DIR) + "/nav_bench_" + std::to_string(getpid());
    if (system(("mkdir -p '" + base + "/maps'").c_str()))
        return "";
    // The grid's folder goes with the process.
    static std::string made;
    made = base;
    atexit([] { (void)!system(("rm -rf '" + made + "'").c_str()); });
    std::string json = "{\"navigation\": {\"areas\": [";
    for (int i = 0; i < kGrid; i++) {
        for (int j = 0; j < kGrid; j++) {
            char box[160];
            snprintf(box, sizeof(box), "%s{\"mins\": [%d, %d, 24], \"maxs\": [%d, %d, 120]}",
                     i || j ? ", " : "", i * 64, j * 64, i * 64 + 64, j * 64 + 64);
            json += box;
        }
    }
    json += "]}}";
    std::string cmd =
        "python3 " + std::string(KEST_SOURCE_DIR) + "/tools/navwriter.py - '" + base + "/maps/grid_b0.aas'";
    FILE *p = popen(cmd.c_str(), "w");
    if (!p)
        return "";
    fputs(json.c_str(), p);
    return pclose(p) == 0 ? base : "";
}

void BM_GridReachabilityAndClusters(benchmark::State &state)
{
    static std::string base = WriteGrid();
    if (base.empty()) {
        state.SkipWithError("the grid could not be written");
        return;
    }
    blhost::host.basePath = base;
    blhost::host.allowWrite = false;
    double reachMs = 0, clusterMs = 0;
    int links = 0, clusters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        botLibExports_t *be =
            blhost::SetUpLibrary({ { "forcereachability", "1" }, { "forceclustering", "1" } });
        be->BotLoadMap("grid");
        AAS_SetCurrentWorld(0);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        while (AAS_ContinueReachability()) {
        }
        auto t1 = std::chrono::steady_clock::now();
        AAS_ComputeClusters();
        auto t2 = std::chrono::steady_clock::now();
        state.PauseTiming();
        reachMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        clusterMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        links = aasworld->reachabilitySize - 1;
        clusters = aasworld->numClusters - 1;
        be->BotLibShutdown();
        blhost::ReleaseMemory();
        blhost::TakePrinted();
        state.ResumeTiming();
    }
    state.counters["areas"] = kGrid * kGrid;
    state.counters["links"] = links;
    state.counters["clusters"] = clusters;
    state.counters["reach_ms"] = reachMs / state.iterations();
    state.counters["cluster_ms"] = clusterMs / state.iterations();
}

BENCHMARK(BM_GridReachabilityAndClusters)->Unit(benchmark::kMillisecond)->Iterations(5);

// The grid loaded and routed once for every benchmark of the run.
bool LoadGrid(double *setupMs)
{
    static bool loaded, ok;
    static double ms;
    if (!loaded) {
        loaded = true;
        static std::string base = WriteGrid();
        if (base.empty())
            return false;
        blhost::host.basePath = base;
        blhost::host.allowWrite = false;
        blhost::ReleaseMemory();
        botLibExports_t *be = blhost::SetUpLibrary({ { "max_routingcache", "262144" } });
        if (!be || be->BotLoadMap("grid"))
            return false;
        AAS_SetCurrentWorld(0);
        auto t0 = std::chrono::steady_clock::now();
        float t = 0;
        while (!aasworlds[0].initialised && t < 100000)
            be->BotStartFrame(t += 1);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        AAS_SetCurrentWorld(0);
        blhost::TakePrinted();
        ok = true;
    }
    *setupMs = ms;
    return ok;
}

void RunQueries(benchmark::State &state, bool warm)
{
    double setupMs;
    if (!LoadGrid(&setupMs)) {
        state.SkipWithError("the grid could not be loaded");
        return;
    }
    std::mt19937 rng(7);
    int n = aasworld->numAreas - 1;
    const int kQueries = 2000;
    int reached = 0;
    double routingMs = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            auto t0 = std::chrono::steady_clock::now();
            AAS_ReleaseRouting();
            AAS_SetupRouting();
            routingMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            state.ResumeTiming();
        }
        for (int i = 0; i < kQueries; i++) {
            int a = 1 + rng() % n, g = 1 + rng() % n;
            AAS_ResetFrameRouting();
            reached += AAS_TimeToGoalArea(a, nullptr, g, TFL_DEFAULT) > 0;
        }
    }
    state.counters["areas"] = n;
    state.counters["clusters"] = aasworld->numClusters - 1;
    state.counters["world_ready_ms"] = setupMs;
    if (!warm)
        state.counters["routing_setup_ms"] = routingMs / state.iterations();
    state.counters["reached"] = benchmark::Counter(reached, benchmark::Counter::kAvgIterations);
    state.counters["queries_per_s"] =
        benchmark::Counter((double)kQueries * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RouteQueriesWarm(benchmark::State &state)
{
    RunQueries(state, true);
}
void BM_RouteQueriesCold(benchmark::State &state)
{
    RunQueries(state, false);
}

BENCHMARK(BM_RouteQueriesWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteQueriesCold)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
