// A listen server and its client changing level 100 times over three maps
// of different sizes (tests/renderer/level_maps.py) with the default
// settings, without and with the render thread. Counters: the resident
// memory after the first pass over the maps and after the last change, its
// growth between the two (flat when levels leave nothing behind), and the
// milliseconds per change. Needs a display; run under a virtual one:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/bench/bench_levels
// Arguments: changes, render thread.
#include <benchmark/benchmark.h>
#include "renderer/level_loop.h"

namespace {

void BM_LevelChanges(benchmark::State &state)
{
    const int changes = (int)state.range(0);
    const std::string smp = state.range(1) ? "1" : "0";
    const std::vector<std::string> &maps = LevelLoopMaps();
    Home home;
    if (!getenv("DISPLAY") || !WriteLevelLoopMaps(home).empty()) {
        state.SkipWithError("no display or no maps");
        return;
    }
    for (auto _ : state) {
        ChildProcess kest(LevelLoopCommandLine(home, smp));
        if (!kest.WaitForOutput("sample cgame: ready", 120000)) {
            state.SkipWithError("the first level did not start");
            return;
        }
        long afterFirstPass = 0;
        long start = ChildProcess::NowMs();
        for (int i = 1; i <= changes; i++) {
            if (!ChangeLevel(kest, maps[i % maps.size()], 120000)) {
                state.SkipWithError(("level change " + std::to_string(i) + " failed").c_str());
                return;
            }
            if (i == (int)maps.size())
                afterFirstPass = ResidentKb(kest);
        }
        long elapsed = ChildProcess::NowMs() - start;
        long last = ResidentKb(kest);
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(60000);
        if (r.status != 0) {
            state.SkipWithError("no clean quit");
            return;
        }
        state.counters["rss_first_pass_kb"] = (double)afterFirstPass;
        state.counters["rss_last_kb"] = (double)last;
        state.counters["rss_growth_kb"] = (double)(last - afterFirstPass);
        state.counters["ms_per_change"] = (double)elapsed / changes;
    }
}
BENCHMARK(BM_LevelChanges)->Args({ 100, 0 })->Args({ 100, 1 })->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
