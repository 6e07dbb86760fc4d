// Traces per second on the two-room fixture map: point traces, player box
// traces, capsule traces and position tests, on fixed random moves. The
// box trace's of_goal is its rate over the goal of 1,000,000 a second.
//   build/tests/bench/bench_collision --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <csetjmp>

#include "collision/cm_local.h"
#include "core/common.h"

namespace {

bool LoadFixtureMap()
{
    static bool loaded;
    if (loaded)
        return true;
    Com_StartSmallZone();
    Cvar_Startup();
    Cmd_Startup();
    Cbuf_Startup();
    Com_StartMainZone();
    Com_StartHunk();

    char path[512], cmd[1024];
    snprintf(path, sizeof(path), "/tmp/kest_collision_bench_%d.bsp", (int)getpid());
    snprintf(cmd, sizeof(cmd), "python3 %s/tools/mapwriter.py %s/tests/fixtures/maps/two_rooms.json %s",
             KEST_SOURCE_DIR, KEST_SOURCE_DIR, path);
    if (system(cmd) != 0)
        return false;
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    static unsigned char *data;
    data = (unsigned char *)malloc(n);
    size_t got = fread(data, 1, n, f);
    fclose(f);
    unlink(path);
    if (got != (size_t)n)
        return false;
    if (setjmp(com_abortPoint))
        return false;
    int checksum;
    CM_LoadMapFromBuffer("maps/two_rooms.bsp", data, (int)n, 0, &checksum);
    free(data);
    loaded = true;
    return true;
}

// Moves inside and between the rooms, fixed for every run.
struct Moves {
    float start[1024][3];
    float end[1024][3];
    Moves()
    {
        int seed = 1;
        for (int i = 0; i < 1024; i++) {
            for (int k = 0; k < 3; k++) {
                float lo = k == 0 ? -16 : -16, hi = k == 0 ? 544 : k == 1 ? 272 : 144;
                start[i][k] = lo + (hi - lo) * Com_Random(&seed);
                end[i][k] = lo + (hi - lo) * Com_Random(&seed);
            }
        }
    }
};

const Moves &TheMoves()
{
    static Moves moves;
    return moves;
}

const float playerMins[3] = { -15, -15, -24 }, playerMaxs[3] = { 15, 15, 32 };

void Run(benchmark::State &state, const float *mins, const float *maxs, int capsule, bool stationary)
{
    if (!LoadFixtureMap()) {
        state.SkipWithError("fixture map did not load");
        return;
    }
    const Moves &m = TheMoves();
    int i = 0;
    traceResult_t tr;
    for (auto _ : state) {
        const float *end = stationary ? m.start[i] : m.end[i];
        CM_TraceBox(&tr, m.start[i], end, mins, maxs, 0, -1, capsule);
        benchmark::DoNotOptimize(tr.fraction);
        i = (i + 1) & 1023;
    }
    state.counters["traces/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    // the goal: a million box traces a second
    if (mins && !capsule && !stationary)
        state.counters["of_goal"] =
            benchmark::Counter((double)state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_PointTrace(benchmark::State &state)
{
    Run(state, NULL, NULL, 0, false);
}
void BM_BoxTrace(benchmark::State &state)
{
    Run(state, playerMins, playerMaxs, 0, false);
}
void BM_CapsuleTrace(benchmark::State &state)
{
    Run(state, playerMins, playerMaxs, 1, false);
}
void BM_BoxPositionTest(benchmark::State &state)
{
    Run(state, playerMins, playerMaxs, 0, true);
}

void BM_PointContents(benchmark::State &state)
{
    if (!LoadFixtureMap()) {
        state.SkipWithError("fixture map did not load");
        return;
    }
    const Moves &m = TheMoves();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CM_ContentsAtPoint(m.start[i], 0));
        i = (i + 1) & 1023;
    }
    state.counters["queries/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PointTrace);
BENCHMARK(BM_BoxTrace);
BENCHMARK(BM_CapsuleTrace);
BENCHMARK(BM_BoxPositionTest);
BENCHMARK(BM_PointContents);

} // namespace

BENCHMARK_MAIN();
