// Traces per second on the two-room fixture map: point traces, player box
// traces, capsule traces and position tests, on fixed random moves. The
// box trace's of_goal is its rate over the goal of 1,000,000 a second.
// The Halls cases trace boxes on a larger map of six rooms with stairs,
// pillars (half of them cut by diagonal planes), crates and curved patches.
//   build/tests/bench/bench_collision --benchmark_counters_tabular=true
// Against a second build, paired (see pairing.h):
//   build/tests/bench/bench_collision --vs=OTHER/tests/bench/bench_collision
#include <benchmark/benchmark.h>

#include "tests/bench/pairing.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <csetjmp>

#include "collision/cm_local.h"
#include "core/common.h"

namespace {

// Loads a fixture map unless it is the one loaded.
bool LoadMap(const char *fixture)
{
    static bool started;
    static const char *loaded;
    if (loaded && !strcmp(loaded, fixture))
        return true;
    if (!started) {
        Com_StartSmallZone();
        Cvar_Startup();
        Cmd_Startup();
        Cbuf_Startup();
        Com_StartMainZone();
        Com_StartHunk();
        started = true;
    }
    loaded = NULL;

    char path[512], cmd[1024];
    snprintf(path, sizeof(path), "/tmp/kest_collision_bench_%d.bsp", (int)getpid());
    snprintf(cmd, sizeof(cmd), "python3 %s/tools/mapwriter.py %s/tests/fixtures/maps/%s.json %s", KEST_SOURCE_DIR,
             KEST_SOURCE_DIR, fixture, path);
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
    Hunk_Clear();
    int checksum;
    char name[128];
    snprintf(name, sizeof(name), "maps/%s.bsp", fixture);
    CM_LoadMapFromBuffer(name, data, (int)n, 0, &checksum);
    free(data);
    loaded = fixture;
    return true;
}

bool LoadFixtureMap()
{
    return LoadMap("two_rooms");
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

// Moves inside the six halls (1168 x 784 x 192 with the walls), fixed.
struct HallMoves {
    float start[1024][3];
    float end[1024][3];
    HallMoves()
    {
        int seed = 7;
        const float hi[3] = { 1168, 784, 192 };
        for (int i = 0; i < 1024; i++) {
            for (int k = 0; k < 3; k++) {
                start[i][k] = hi[k] * Com_Random(&seed);
                // mostly moves of a player's reach, some across the map
                float reach = i % 8 == 0 ? hi[k] : 160;
                end[i][k] = start[i][k] + reach * (2 * Com_Random(&seed) - 1);
            }
        }
    }
};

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

void BM_HallsBoxTrace(benchmark::State &state)
{
    static HallMoves moves;
    if (!LoadMap("pillared_halls")) {
        state.SkipWithError("fixture map did not load");
        return;
    }
    int i = 0;
    traceResult_t tr;
    for (auto _ : state) {
        CM_TraceBox(&tr, moves.start[i], moves.end[i], playerMins, playerMaxs, 0, -1, 0);
        benchmark::DoNotOptimize(tr.fraction);
        i = (i + 1) & 1023;
    }
    state.counters["traces/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PointTrace);
BENCHMARK(BM_BoxTrace);
BENCHMARK(BM_CapsuleTrace);
BENCHMARK(BM_BoxPositionTest);
BENCHMARK(BM_PointContents);
BENCHMARK(BM_HallsBoxTrace);

} // namespace

int main(int argc, char **argv)
{
    pairing::Options pairs;
    if (pairing::TakeOptions(&argc, argv, &pairs)) {
        std::vector<pairing::Case> cases;
        for (const char *name : { "BM_BoxTrace", "BM_HallsBoxTrace", "BM_PointTrace", "BM_CapsuleTrace" })
            cases.push_back({ name, std::string("--benchmark_filter='^") + name + "$' --benchmark_format=csv",
                              pairing::CsvRate, true });
        return pairing::RunPairs(pairs, cases);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
