// Reachability and clustering time of a grid of a few thousand box areas,
// computed as a loaded world computes them over frames, and route queries
// per second between random pairs of its areas, with the caches cold (each
// goal's caches built by its first query) and warm; the whole-world
// route-cache build on worlds of rooms; and the time a world of one big
// cluster takes to become ready from its navigation file when no route
// cache file is there.
//   build/tests/bench/bench_nav --benchmark_counters_tabular=true
//   build/tests/bench/bench_nav --vs=OTHER_BINARY [--pairs=N]
// runs the ready time of the big cluster in pairs against another build.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>

#include "botlib/aas_cluster.h"
#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routefill.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_floor.h"
#include "botlib/nav/nav_rooms.h"
#include "bench/many_brush_world.h"
#include "bench/pairing.h"
#include "fixtures/digest.h"
#include "fixtures/whole_file.h"
#include "tools/bl_testhost.h"

namespace {

const int kGrid = 60; // 3600 areas

std::string GridJson()
{
    std::string json = "{\"navigation\": {\"areas\": [";
    for (int i = 0; i < kGrid; i++) {
        for (int j = 0; j < kGrid; j++) {
            char box[160];
            snprintf(box, sizeof(box), "%s{\"mins\": [%d, %d, 24], \"maxs\": [%d, %d, 120]}",
                     i || j ? ", " : "", i * 64, j * 64, i * 64 + 64, j * 64 + 64);
            json += box;
        }
    }
    return json + "]}}";
}

// The benchmark's own folder, with its maps folder, which goes with the
// process; "" when it cannot be made.
std::string BenchFolder()
{
    static std::string made;
    std::string base = std::string(KEST_BINARY_DIR) + "/nav_bench_" + std::to_string(getpid());
    if (made.empty()) {
        if (system(("mkdir -p '" + base + "/maps'").c_str()))
            return "";
        made = base;
        atexit([] { (void)!system(("rm -rf '" + made + "'").c_str()); });
    }
    return made;
}

// Writes maps/<name>_b0.aas under the benchmark's own folder; the folder,
// or "" when the builder fails.
std::string WriteWorld(const std::string &json, const std::string &name)
{
    std::string base = BenchFolder();
    if (base.empty())
        return "";
    std::string cmd = "python3 " + std::string(KEST_SOURCE_DIR) + "/tools/navwriter.py - '" + base +
                      "/maps/" + name + "_b0.aas'";
    FILE *p = popen(cmd.c_str(), "w");
    if (!p)
        return "";
    fputs(json.c_str(), p);
    return pclose(p) == 0 ? base : "";
}

std::string WriteGrid()
{
    return WriteWorld(GridJson(), "grid");
}

// The library with one world loaded and ready, kept for the benchmarks
// that follow; asking for another world shuts it down first.
struct Loaded {
    std::string name;
    botLibExports_t *be = nullptr;
    double readyMs = 0;
    bool ok = false;
};

Loaded &Current()
{
    static Loaded loaded;
    return loaded;
}

void DropWorld()
{
    Loaded &l = Current();
    if (l.be)
        l.be->BotLibShutdown();
    blhost::ReleaseMemory();
    l = Loaded();
}

bool LoadWorld(const std::string &name, const std::string &json,
               const std::map<std::string, std::string> &vars, double *readyMs)
{
    Loaded &l = Current();
    if (l.name != name) {
        DropWorld();
        l.name = name;
        std::string base = WriteWorld(json, name);
        if (base.empty())
            return false;
        blhost::host.basePath = base;
        blhost::host.allowWrite = false;
        l.be = blhost::SetUpLibrary(vars);
        if (!l.be || l.be->BotLoadMap(name.c_str()))
            return false;
        AAS_SetCurrentWorld(0);
        auto t0 = std::chrono::steady_clock::now();
        float t = 0;
        while (!aasworlds[0].initialised && t < 100000)
            l.be->BotStartFrame(t += 1);
        l.readyMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        blhost::TakePrinted();
        l.ok = aasworlds[0].initialised;
    }
    AAS_SetCurrentWorld(0);
    *readyMs = l.readyMs;
    return l.ok;
}

void BM_GridReachabilityAndClusters(benchmark::State &state)
{
    DropWorld();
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

// The grid loaded and routed once for the query benchmarks.
bool LoadGrid(double *setupMs)
{
    return LoadWorld("grid", GridJson(), { { "max_routingcache", "262144" } }, setupMs);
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

// The whole-world route-cache build that a load without a route cache file
// runs, on worlds of rooms (one cluster each) with the default cache
// limit: the build as it runs, and the same result by running every query.
// Each run starts where the set-up starts it: no caches, zeroed counters.
// Arguments: cells along a room's side, doorways between neighbours, and
// every how many cells one is a no-entry cell (0: none).
navrooms::Rooms RoomsOf(const benchmark::State &state)
{
    return navrooms::Rooms{ .across = 4,
                            .down = 4,
                            .cells = (int)state.range(0),
                            .doors = (int)state.range(1),
                            .noEntryEvery = (int)state.range(2) };
}

double BuildAllCaches(void (*build)(void))
{
    aasWorld_t *w = aasworld;
    AAS_FreeRoutingCaches();
    aasroutingstats.areaCacheUpdates = 0;
    aasroutingstats.portalCacheUpdates = 0;
    AAS_Routing()->frameRoutingUpdates = 0;
    for (int a = 1; a < w->numAreas; a++)
        w->areaSettings[a].areaFlags &= ~AREA_ALLCACHES;
    auto t0 = std::chrono::steady_clock::now();
    build();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    blhost::TakePrinted();
    return ms;
}

void RunAllCaches(benchmark::State &state, void (*build)(void))
{
    double readyMs;
    std::string name = "rooms" + std::to_string(state.range(0)) + "_" + std::to_string(state.range(1)) + "_" +
                       std::to_string(state.range(2));
    if (!LoadWorld(name, navrooms::RoomsJson(RoomsOf(state)), {}, &readyMs)) {
        state.SkipWithError("the rooms could not be loaded");
        return;
    }
    double ms = 0;
    for (auto _ : state)
        ms += BuildAllCaches(build);
    int caches = 0;
    const aasRouting_t *r = AAS_Routing();
    for (int a = 0; a < aasworld->numAreas; a++) {
        for (const aasRoutingCache_t *c = r->portalCache[a]; c; c = c->next)
            caches++;
    }
    for (int c = 1; c < aasworld->numClusters; c++) {
        for (int i = 0; i < aasworld->clusters[c].numAreas; i++) {
            for (const aasRoutingCache_t *k = r->clusterAreaCache[c][i]; k; k = k->next)
                caches++;
        }
    }
    state.counters["areas"] = aasworld->numAreas - 1;
    state.counters["clusters"] = aasworld->numClusters - 1;
    state.counters["world_ready_ms"] = readyMs;
    state.counters["build_ms"] = ms / state.iterations();
    state.counters["area_fills"] = aasroutingstats.areaCacheUpdates;
    state.counters["portal_fills"] = aasroutingstats.portalCacheUpdates;
    state.counters["caches_kept"] = caches;
}

void BM_AllRoutingCache(benchmark::State &state)
{
    RunAllCaches(state, AAS_CreateAllRoutingCache);
}
void BM_AllRoutingCacheEveryQuery(benchmark::State &state)
{
    if (state.range(0) > 12 && !getenv("KEST_NAV_BENCH_SLOW")) {
        state.SkipWithError("runs for minutes: set KEST_NAV_BENCH_SLOW=1");
        return;
    }
    RunAllCaches(state, AAS_CreateAllRoutingCacheQueryByQuery);
}

// 25 cells a side: 10,048 areas in 16 clusters (10,096 with four doorways
// between rooms). Running every query on a world that big takes long, so
// it runs only when asked for; the figures pair by arguments.
void AllCachesWorlds(benchmark::internal::Benchmark *b)
{
    b->Args({ 8, 2, 0 })->Args({ 12, 2, 0 })->Args({ 25, 2, 0 })->Args({ 25, 4, 97 });
}
BENCHMARK(BM_AllRoutingCache)->Unit(benchmark::kMillisecond)->Apply(AllCachesWorlds)->Iterations(5);
BENCHMARK(BM_AllRoutingCacheEveryQuery)->Unit(benchmark::kMillisecond)->Apply(AllCachesWorlds)->Iterations(1);

// ---------------------------------------------------------------- the floor

// A 32-bit digest of a file's bytes (FNV-1a), exact in a counter; 0 when
// it cannot be read (or is empty, which no navigation file is).
double FileDigest(const std::string &path)
{
    std::string bytes = ReadWholeFile(path);
    if (bytes.empty())
        return 0;
    return DigestBytes(DIGEST_START, bytes.data(), bytes.size());
}

// A world's navigation file with its reachabilities and clusters (and its
// map file, for a world whose traces meet brushes), kept in the build
// folder: writing and computing it takes minutes, and every run (and the
// other build of a paired run) reads the same file. The folder, or "" when
// it cannot be made.
std::string KeptWorld(const std::string &name, const std::string &json, bool withMap)
{
    std::string dir = std::string(KEST_BINARY_DIR) + "/nav_bench_" + name;
    std::string file = dir + "/" + name + "_b0.aas";
    if (access(file.c_str(), R_OK) == 0)
        return dir;
    DropWorld();
    std::string base = BenchFolder();
    if (base.empty())
        return "";
    std::string maps = base + "/maps/";
    std::string checksum;
    if (withMap) {
        std::string cmd = "python3 " + std::string(KEST_SOURCE_DIR) + "/tools/mapwriter.py - '" + maps + name + ".bsp'";
        FILE *p = popen(cmd.c_str(), "w");
        if (!p)
            return "";
        fputs(json.c_str(), p);
        if (pclose(p) != 0)
            return "";
        checksum = " --checksum-of='" + maps + name + ".bsp'";
    }
    std::string cmd = "python3 " + std::string(KEST_SOURCE_DIR) + "/tools/navwriter.py - '" + maps + name +
                      "_b0.aas'" + checksum;
    FILE *p = popen(cmd.c_str(), "w");
    if (!p)
        return "";
    fputs(json.c_str(), p);
    if (pclose(p) != 0)
        return "";
    blhost::host.basePath = base;
    blhost::host.allowWrite = true;
    // no map of an earlier world, nor its checksum
    blhost::host.mapLoaded = false;
    blhost::host.mapChecksum = 0;
    std::string error;
    if (withMap && !blhost::LoadMap(name.c_str(), &error))
        return "";
    botLibExports_t *be = blhost::SetUpLibrary({});
    bool ok = be->BotLoadMap(name.c_str()) == BOTLIB_OK;
    if (ok) {
        AAS_SetCurrentWorld(0);
        while (AAS_ContinueReachability()) {
        }
        AAS_ComputeClusters();
        ok = AAS_WriteNavigationFile(aasworld->fileName);
    }
    be->BotLibShutdown();
    blhost::ReleaseMemory();
    blhost::TakePrinted();
    std::string tmp = dir + "." + std::to_string(getpid());
    std::string copy = "rm -rf '" + tmp + "' && mkdir -p '" + tmp + "' && cp '" + maps + name + "_b0.aas' '" + tmp +
                       "/'" + (withMap ? " && cp '" + maps + name + ".bsp' '" + tmp + "/'" : "");
    if (!ok || system(copy.c_str()) || rename(tmp.c_str(), dir.c_str()))
        return "";
    return dir;
}

// The kept world's files in the benchmark's folder, with no route cache
// file beside them, and its map loaded; the folder, or "".
std::string WorldFolder(const std::string &name, const std::string &json, bool withMap)
{
    DropWorld();
    std::string dir = KeptWorld(name, json, withMap);
    std::string base = dir.empty() ? "" : BenchFolder();
    if (base.empty() || system(("cp '" + dir + "/'* '" + base + "/maps/' && rm -f '" + base + "/maps/" + name +
                                "_b0.rcd'")
                                   .c_str()))
        return "";
    blhost::host.basePath = base;
    blhost::host.allowWrite = true;
    // no map of an earlier world, nor its checksum
    blhost::host.mapLoaded = false;
    blhost::host.mapChecksum = 0;
    std::string error;
    if (withMap && !blhost::LoadMap(name.c_str(), &error))
        return "";
    return base;
}

std::string FloorFolder()
{
    return WorldFolder("floor", navfloor::FloorJson(navfloor::Floor()), false);
}

// Loads the world and runs frames until it is ready; the milliseconds that
// took, or -1.
double ReadyWorld(botLibExports_t **be, const char *name)
{
    *be = blhost::SetUpLibrary({});
    if ((*be)->BotLoadMap(name) != BOTLIB_OK)
        return -1;
    AAS_SetCurrentWorld(0);
    auto t0 = std::chrono::steady_clock::now();
    float t = 0;
    while (!aasworlds[0].initialised && t < 100)
        (*be)->BotStartFrame(t += 1);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    AAS_SetCurrentWorld(0);
    return aasworld->initialised ? ms : -1;
}

double ReadyFloor(botLibExports_t **be)
{
    return ReadyWorld(be, "floor");
}

void FreeFloor(botLibExports_t *be)
{
    be->BotLibShutdown();
    blhost::ReleaseMemory();
    blhost::TakePrinted();
}

// From the load of the floor's navigation file, with no route cache file
// beside it, to the world ready: the routing set-up and the whole-world
// build, with the route cache file written. Counts the build's fills,
// relaxations and the cache memory it leaves.
void WorldReady(benchmark::State &state, const std::string &name, const std::string &json, bool withMap)
{
    std::string base = WorldFolder(name, json, withMap);
    if (base.empty()) {
        state.SkipWithError("the world could not be made");
        return;
    }
    std::string rcd = base + "/maps/" + name + "_b0.rcd";
    double ms = 0;
    int relaxations = 0, areaFills = 0, portalFills = 0, memory = 0, areas = 0, links = 0, largest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        unlink(rcd.c_str());
        botLibExports_t *be;
        state.ResumeTiming();
        double readyMs = ReadyWorld(&be, name.c_str());
        state.PauseTiming();
        if (readyMs < 0 || access(rcd.c_str(), R_OK)) {
            state.SkipWithError("the world did not become ready with its route cache file");
            FreeFloor(be);
            return;
        }
        ms += readyMs;
        relaxations = AAS_Routing()->frameRoutingUpdates;
        areaFills = aasroutingstats.areaCacheUpdates;
        portalFills = aasroutingstats.portalCacheUpdates;
        memory = aasroutingstats.totalCacheMemory;
        areas = aasworld->numAreas - 1;
        links = aasworld->reachabilitySize - 1;
        for (int c = 1; c < aasworld->numClusters; c++)
            largest = std::max(largest, aasworld->clusters[c].numReachabilityAreas);
        FreeFloor(be);
        state.ResumeTiming();
    }
    state.counters["areas"] = areas;
    state.counters["links"] = links;
    state.counters["largest_cluster"] = largest;
    state.counters["ready_s"] = ms / 1000 / state.iterations();
    state.counters["area_fills"] = areaFills;
    state.counters["portal_fills"] = portalFills;
    state.counters["relaxations"] = (double)(unsigned)relaxations;
    state.counters["cache_bytes"] = memory;
    state.counters["rcd_digest"] = FileDigest(rcd);
    printf("%s: route cache file digest %08x\n", name.c_str(), (uint32_t)FileDigest(rcd));
}

void FloorReady(benchmark::State &state)
{
    WorldReady(state, "floor", navfloor::FloorJson(navfloor::Floor()), false);
}

void BM_FloorReady(benchmark::State &state)
{
    FloorReady(state);
}
BENCHMARK(BM_FloorReady)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same on a given number of threads (the main thread among them); 0
// runs every fill as the list search over the reversed links.
void BM_FloorReadyOnThreads(benchmark::State &state)
{
    aasFillSettings_t saved = aasfillsettings;
    aasfillsettings.threads = (int)state.range(0);
    aasfillsettings.reference = state.range(0) == 0;
    FloorReady(state);
    aasfillsettings = saved;
}
BENCHMARK(BM_FloorReadyOnThreads)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(8);

// A hall whose collision tree has few leaves for thousands of brushes
// (many_brush_world.h), cut into 9,991 box areas with ground points in one
// cluster, from its navigation file to ready with no route cache file: the
// routing set-up, the visibility rows (a line between every two ground
// points, about 10^8 traces), the whole-world route-cache build and the
// file written. The file's digest is a counter, to compare builds by.
void HallReady(benchmark::State &state)
{
    WorldReady(state, "hall", manybrush::WorldJson(manybrush::World()), true);
}

void BM_HallReady(benchmark::State &state)
{
    HallReady(state);
}
BENCHMARK(BM_HallReady)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same on a given number of threads, the main thread among them; one
// thread takes a minute or more, so it runs only when asked for.
void BM_HallReadyOnThreads(benchmark::State &state)
{
    if (state.range(0) == 1 && !getenv("KEST_NAV_BENCH_SLOW")) {
        state.SkipWithError("runs for minutes: set KEST_NAV_BENCH_SLOW=1");
        return;
    }
    aasFillSettings_t saved = aasfillsettings;
    aasfillsettings.threads = (int)state.range(0);
    HallReady(state);
    aasfillsettings = saved;
}
BENCHMARK(BM_HallReadyOnThreads)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(8);

// One fill at a time on the main thread: the floor's big cluster filled
// towards every 16th of its areas, by the list search over the reversed
// links (0) and over the cluster's tables (1); the time per relaxation.
void BM_FloorFills(benchmark::State &state)
{
    botLibExports_t *be = nullptr;
    if (FloorFolder().empty() || ReadyFloor(&be) < 0) {
        if (be)
            FreeFloor(be);
        state.SkipWithError("the floor could not be made ready");
        return;
    }
    aasFillSettings_t saved = aasfillsettings;
    aasfillsettings.reference = state.range(0) == 0;
    int cluster = aasworld->areaSettings[1].cluster;
    double relaxations = 0;
    for (auto _ : state) {
        for (int goal = 1; goal < aasworld->numAreas; goal += 16) {
            if (aasworld->areaSettings[goal].cluster != cluster)
                continue;
            state.PauseTiming();
            AAS_FreeRoutingCaches();
            AAS_Routing()->frameRoutingUpdates = 0;
            state.ResumeTiming();
            AAS_FindAreaCache(cluster, goal, TFL_DEFAULT, 1);
            relaxations += (unsigned)AAS_Routing()->frameRoutingUpdates;
        }
    }
    aasfillsettings = saved;
    state.counters["relaxations"] = relaxations / state.iterations();
    state.counters["ns_per_relaxation"] = benchmark::Counter(
        relaxations * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    FreeFloor(be);
}
BENCHMARK(BM_FloorFills)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char **argv)
{
    pairing::Options pairs;
    if (pairing::TakeOptions(&argc, argv, &pairs)) {
        std::vector<pairing::Case> cases;
        for (const char *name : { "BM_FloorReady/iterations:1", "BM_HallReady/iterations:1" })
            cases.push_back({ name, std::string("--benchmark_filter='^") + name + "$' --benchmark_format=csv",
                              pairing::CsvRealTime, false });
        return pairing::RunPairs(pairs, cases);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
