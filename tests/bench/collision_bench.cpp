// Traces per second on the two-room fixture map: point traces, player box
// traces, capsule traces and position tests, on fixed random moves. The
// box trace's of_goal is its rate over the goal of 1,000,000 a second.
// The Halls cases trace boxes on a larger map of six rooms with stairs,
// pillars (half of them cut by diagonal planes), crates and curved patches.
//   build/tests/bench/bench_collision --benchmark_counters_tabular=true
// Against a second build, paired (see pairing.h):
//   build/tests/bench/bench_collision --vs=OTHER/tests/bench/bench_collision
#include <benchmark/benchmark.h>

#include "tests/bench/many_brush_world.h"
#include "tests/bench/pairing.h"
#include "tests/fixtures/digest.h"
#include "tests/fixtures/whole_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>

#include "collision/cm_local.h"
#include "core/common.h"

namespace {

// Loads a fixture map unless it is the one loaded; "many_brush" is the
// hall of many-brush leaves (many_brush_world.h).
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
    if (!strcmp(fixture, "many_brush")) {
        snprintf(cmd, sizeof(cmd), "python3 %s/tools/mapwriter.py - %s", KEST_SOURCE_DIR, path);
        FILE *p = popen(cmd, "w");
        if (!p)
            return false;
        fputs(manybrush::WorldJson(manybrush::World()).c_str(), p);
        if (pclose(p) != 0)
            return false;
    } else {
        snprintf(cmd, sizeof(cmd), "python3 %s/tools/mapwriter.py %s/tests/fixtures/maps/%s.json %s",
                 KEST_SOURCE_DIR, KEST_SOURCE_DIR, fixture, path);
        if (system(cmd) != 0)
            return false;
    }
    // The bytes in a plain buffer: the load below can jump out, past any
    // destructor.
    static unsigned char *data;
    int n;
    {
        std::string bytes = ReadWholeFile(path);
        unlink(path);
        if (bytes.empty())
            return false;
        n = (int)bytes.size();
        data = (unsigned char *)malloc(n);
        memcpy(data, bytes.data(), n);
    }
    if (setjmp(com_abortPoint))
        return false;
    Hunk_Clear();
    int checksum;
    char name[128];
    snprintf(name, sizeof(name), "maps/%s.bsp", fixture);
    CM_LoadMapFromBuffer(name, data, n, 0, &checksum);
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

// Moves in the hall of many-brush leaves (6400 x 6400 x 256), fixed: half
// of a player's reach, half across the hall as the lines between areas'
// ground points run.
struct ManyBrushMoves {
    float start[1024][3];
    float end[1024][3];
    ManyBrushMoves()
    {
        int seed = 13;
        for (int i = 0; i < 1024; i++) {
            for (int k = 0; k < 3; k++) {
                float hi = k == 2 ? 256 : 6400;
                start[i][k] = hi * Com_Random(&seed);
                float reach = i % 2 ? hi : 160;
                end[i][k] = start[i][k] + reach * (2 * Com_Random(&seed) - 1);
            }
            if (i % 2) {
                // ground point to ground point
                start[i][2] = end[i][2] = 24.125f;
            }
        }
    }
};

const ManyBrushMoves &TheManyBrushMoves()
{
    static ManyBrushMoves moves;
    return moves;
}

void RunManyBrush(benchmark::State &state, const float *mins, const float *maxs)
{
    if (!LoadMap("many_brush")) {
        state.SkipWithError("the many-brush map did not load");
        return;
    }
    const ManyBrushMoves &m = TheManyBrushMoves();
    int i = 0;
    traceResult_t tr;
    for (auto _ : state) {
        CM_TraceBox(&tr, m.start[i], m.end[i], mins, maxs, 0, -1, 0);
        benchmark::DoNotOptimize(tr.fraction);
        i = (i + 1) & 1023;
    }
    state.counters["traces/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ManyBrushBoxTrace(benchmark::State &state)
{
    RunManyBrush(state, playerMins, playerMaxs);
}
void BM_ManyBrushLineTrace(benchmark::State &state)
{
    RunManyBrush(state, NULL, NULL);
}

BENCHMARK(BM_PointTrace);
BENCHMARK(BM_BoxTrace);
BENCHMARK(BM_CapsuleTrace);
BENCHMARK(BM_BoxPositionTest);
BENCHMARK(BM_PointContents);
BENCHMARK(BM_HallsBoxTrace);
BENCHMARK(BM_ManyBrushBoxTrace);
BENCHMARK(BM_ManyBrushLineTrace);

// A digest of every result of a fixed sample of traces on each map: lines,
// boxes, capsules and position tests, the moves above and their reverses,
// so that two builds can be shown to trace alike. Prints one line per map.
uint32_t TraceDigest(const float (*starts)[3], const float (*ends)[3], int count, int *traces)
{
    static const float boxMins[3] = { -15, -15, -24 }, boxMaxs[3] = { 15, 15, 32 };
    static const float smallMins[3] = { -4, -4, -4 }, smallMaxs[3] = { 4, 4, 4 };
    const float *shapes[3][2] = { { NULL, NULL }, { boxMins, boxMaxs }, { smallMins, smallMaxs } };
    uint32_t h = DIGEST_START;
    for (int i = 0; i < count; i++) {
        for (int s = 0; s < 3; s++) {
            for (int kind = 0; kind < 4; kind++) {
                const float *a = starts[i], *b = kind == 1 ? starts[i] : ends[i];
                if (kind == 2)
                    std::swap(a, b);
                traceResult_t tr;
                memset(&tr, 0, sizeof(tr));
                CM_TraceBox(&tr, a, b, shapes[s][0], shapes[s][1], 0, -1, kind == 3 && s == 1);
                h = DigestTrace(h, tr);
                (*traces)++;
            }
        }
    }
    return h;
}

int PrintDigests()
{
    struct {
        const char *map;
        const float (*starts)[3];
        const float (*ends)[3];
    } maps[] = {
        { "two_rooms", TheMoves().start, TheMoves().end },
        { "pillared_halls", NULL, NULL },
        { "many_brush", TheManyBrushMoves().start, TheManyBrushMoves().end },
    };
    static HallMoves halls;
    maps[1].starts = halls.start;
    maps[1].ends = halls.end;
    for (const auto &m : maps) {
        if (!LoadMap(m.map)) {
            fprintf(stderr, "%s did not load\n", m.map);
            return 1;
        }
        int traces = 0;
        uint32_t h = TraceDigest(m.starts, m.ends, 1024, &traces);
        int most = 0, listed = 0, nonEmpty = 0;
        for (int i = 0; i < cm.numLeafs; i++) {
            most = std::max(most, cm.leafs[i].numLeafBrushes);
            listed += cm.leafs[i].numLeafBrushes;
            nonEmpty += cm.leafs[i].cluster >= 0;
        }
        printf("%s: %d traces, digest %08x (%d brushes, %d leaves, %d open, up to %d brushes a leaf, %d listed)\n",
               m.map, traces, h, cm.numBrushes, cm.numLeafs, nonEmpty, most, listed);
    }
    return 0;
}

} // namespace

// `--loop CASE N`: N traces of one case and nothing else, for counting
// instructions (callgrind) where times are too noisy: CASE is point, box,
// capsule, position (box position tests), halls, many-box or many-line.
int RunLoop(const char *name, int count)
{
    static HallMoves halls;
    const float *mins = playerMins, *maxs = playerMaxs;
    const float(*starts)[3] = TheMoves().start, (*ends)[3] = TheMoves().end;
    const char *map = "two_rooms";
    int capsule = 0;
    bool stationary = false;
    if (!strcmp(name, "point")) {
        mins = maxs = NULL;
    } else if (!strcmp(name, "capsule")) {
        capsule = 1;
    } else if (!strcmp(name, "position")) {
        stationary = true;
    } else if (!strcmp(name, "halls")) {
        map = "pillared_halls";
        starts = halls.start;
        ends = halls.end;
    } else if (!strncmp(name, "many-", 5)) {
        map = "many_brush";
        starts = TheManyBrushMoves().start;
        ends = TheManyBrushMoves().end;
        if (!strcmp(name, "many-line"))
            mins = maxs = NULL;
    } else if (strcmp(name, "box")) {
        fprintf(stderr, "no case %s\n", name);
        return 1;
    }
    if (!LoadMap(map))
        return 1;
    traceResult_t tr;
    float sum = 0;
    for (int i = 0; i < count; i++) {
        const float *start = starts[i & 1023];
        CM_TraceBox(&tr, start, stationary ? start : ends[i & 1023], mins, maxs, 0, -1, capsule);
        sum += tr.fraction;
    }
    printf("%d traces, fractions add up to %g\n", count, sum);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && !strcmp(argv[1], "--digest"))
        return PrintDigests();
    if (argc == 4 && !strcmp(argv[1], "--loop"))
        return RunLoop(argv[2], atoi(argv[3]));
    pairing::Options pairs;
    if (pairing::TakeOptions(&argc, argv, &pairs)) {
        std::vector<pairing::Case> cases;
        for (const char *name : { "BM_BoxTrace", "BM_HallsBoxTrace", "BM_PointTrace", "BM_CapsuleTrace",
                                  "BM_BoxPositionTest", "BM_ManyBrushBoxTrace", "BM_ManyBrushLineTrace" })
            cases.push_back({ name, std::string("--benchmark_filter='^") + name + "$' --benchmark_format=csv",
                              pairing::CsvRate, true });
        return pairing::RunPairs(pairs, cases);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
