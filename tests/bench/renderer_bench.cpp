// Frames per second of a 2D-heavy frame at 1024 x 768 through the real
// back end and window (Mesa's llvmpipe): the console down over half the
// screen with 24 lines of text, and a few hundred stretched pictures.
// And the pillared hall (pillared_hall.py beside this file), a 3D view of
// about 12,000 triangles in some hundreds of surfaces: its frames a second
// through the driver, and the renderer's own CPU time per frame with every
// OpenGL entry pointed at a stub that does nothing.
// Needs a display; run under a virtual one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/bench/bench_renderer
// Given a second build's binary, the hall's CPU time is compared in pairs
// of runs of the two, alternating, and the median ratio printed:
//   xvfb-run -a ... build/tests/bench/bench_renderer --vs=OTHER [--pairs=7]
#include <benchmark/benchmark.h>
#include <time.h>
#include <algorithm>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"
#include "fixtures/world_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_font.h"
#include "renderer/tr_init.h"
#include "renderer/tr_ygl.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_scene.h"
#include "tests/bench/frame_counters.h"
#include "renderer/tr_light.h"

namespace {

struct Frame {
    shaderHandle_t white, conback;
    fontData_t font;
};

Frame Prepare()
{
    WindowDrawStart(6, 2);
    WriteWhole(FakePath("gfx/white.tga"), TGAFile(8, 8, SolidPixels(8, 8, 255, 255, 255, 255)));
    WriteWhole(FakePath("gfx/conback.tga"), TGAFile(64, 64, SolidPixels(64, 64, 20, 20, 90, 255)));
    std::vector<uint8_t> glyph(16 * 16 * 4, 255);
    for (int i = 0; i < 16 * 16; i++)
        glyph[i * 4 + 3] = (i % 3) ? 255 : 0;
    WriteWhole(FakePath("gfx/glyph.tga"), TGAFile(16, 16, glyph));
    WriteTestFont();
    Frame f;
    memset(&f.font, 0, sizeof(f.font));
    RE_RegisterFont("console", 12, &f.font);
    f.white = RE_RegisterShaderNoMip("gfx/white");
    f.conback = RE_RegisterShaderNoMip("gfx/conback");
    return f;
}

void DrawFrame(const Frame &f, int pictures)
{
    RE_BeginFrame(0);
    RE_SetColor(NULL);
    RE_StretchPic(0, 0, 1024, 384, 0, 0, 1, 1, f.conback);
    const float text[4] = { 1, 1, 1, 1 };
    RE_SetColor(text);
    const fontGlyph_t &g = f.font.glyphs['A'];
    for (int line = 0; line < 24; line++) {
        for (int col = 0; col < 80; col++) {
            RE_StretchPic(8.0f + col * 12, 8.0f + line * 15, 12, 15, g.texCoords[0], g.texCoords[1],
                          g.texCoords[2], g.texCoords[3], g.glyph);
        }
    }
    for (int i = 0; i < pictures; i++) {
        const float c[4] = { (i % 7) / 7.0f, (i % 5) / 5.0f, (i % 3) / 3.0f, 0.75f };
        RE_SetColor(c);
        RE_StretchPic((float)((i * 37) % 960), (float)(400 + (i * 53) % 320), 64, 48, 0, 0, 1, 1,
                      (i & 1) ? f.white : f.conback);
    }
    RE_EndFrame(NULL, NULL);
}

void BM_Frame2D(benchmark::State &state)
{
    Frame f = Prepare();
    if (glConfig.vidWidth != 1024) {
        state.SkipWithError("no 1024x768 window");
        WindowDrawStop();
        return;
    }
    if (state.range(1)) {
        SetSetting("r_smp", "1");
        R_StartRenderThread();
    }
    DrawFrame(f, (int)state.range(0));
    for (auto _ : state)
        DrawFrame(f, (int)state.range(0));
    R_FinishCommands();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    WindowDrawStop();
}
BENCHMARK(BM_Frame2D)->ArgNames({ "pictures", "smp" })->Args({ 300, 0 })->Args({ 300, 1 })->UseRealTime();

// ---------------------------------------------------------------- the pillared hall

bool PrepareHall()
{
    WindowDrawStart(6, 1);
    GL_ApplyDefaultState();
    SetSetting("r_fastsky", "1");
    R_ForgetWorld();
    R_ResetViewState();
    trv.viewCluster = -1;
    std::string dir = fake.root;
    std::string hall = std::string("'") + KEST_SOURCE_DIR + "/tests/bench/pillared_hall.py'";
    mkdir((dir + "/maps").c_str(), 0755);
    mkdir((dir + "/scripts").c_str(), 0755);
    RunShell(std::string("python3 '") + KEST_SOURCE_DIR + "/tools/texwriter.py' '" + dir + "' 2>&1");
    RunShell(std::string("cp '") + KEST_SOURCE_DIR + "/sample/main/scripts/yard.shader' '" + dir +
             "/scripts/' 2>&1");
    RunShell("python3 " + hall + " --shaders > '" + dir + "/scripts/hall.shader'");
    RunShell("python3 " + hall + " | python3 '" + KEST_SOURCE_DIR + "/tools/mapwriter.py' - '" + dir +
             "/maps/hall.bsp' 2>&1");
    // The scripts are read when the shaders start.
    R_StartShaders();
    return !RaisesError([] { RE_LoadWorldMap("maps/hall.bsp"); });
}

// From the hall's near corner, looking along it past both rows of pillars.
void DrawHall(void)
{
    sceneDef_t scene = YardScene(24, 40, 300, 22, 12);
    RE_BeginFrame(0);
    RE_ClearScene();
    RE_RenderScene(&scene);
    RE_EndFrame(NULL, NULL);
}

// OpenGL that does nothing: every entry (and the extensions the driver
// gave) answers at once, so that what a frame costs is the renderer's own.
#define YGL_STUB(ret, name, params, args)                                                                    \
    ret Stub##name params                                                                                    \
    {                                                                                                        \
        return (ret)0;                                                                                       \
    }
YGL_ENTRIES(YGL_STUB)
#undef YGL_STUB
void StubTexture(GLenum) {}
void StubMultiTexCoord(GLenum, GLfloat, GLfloat) {}
void StubLockArrays(GLint, GLsizei) {}
void StubUnlockArrays(void) {}

void UseStubGL(void)
{
#define YGL_POINT(ret, name, params, args) ygl##name = Stub##name;
    YGL_ENTRIES(YGL_POINT)
#undef YGL_POINT
    if (yglActiveTextureARB)
        yglActiveTextureARB = StubTexture;
    if (yglClientActiveTextureARB)
        yglClientActiveTextureARB = StubTexture;
    if (yglMultiTexCoord2fARB)
        yglMultiTexCoord2fARB = StubMultiTexCoord;
    if (yglLockArraysEXT)
        yglLockArraysEXT = StubLockArrays;
    if (yglUnlockArraysEXT)
        yglUnlockArraysEXT = StubUnlockArrays;
}

double ThreadSeconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// gl 1: through the driver, frames a second (wall time). gl 0: through
// the stubs with no buffer swap, the thread's CPU time per frame.
void BM_HallFrame(benchmark::State &state)
{
    int gl = (int)state.range(0);
    if (!PrepareHall() || glConfig.vidWidth != 1024) {
        state.SkipWithError("no 1024x768 window or no map");
        WindowDrawStop();
        return;
    }
    // One counted frame; it leaves every image uploaded.
    sceneDef_t scene = YardScene(24, 40, 300, 22, 12);
    CountOneFrame(scene, state);
    RE_EndFrame(NULL, NULL);
    if (!gl) {
        SetSetting("r_drawBuffer", "GL_FRONT");
        UseStubGL();
        DrawHall();
    }
    double cpu0 = ThreadSeconds();
    for (auto _ : state)
        DrawHall();
    R_FinishCommands();
    double cpu = ThreadSeconds() - cpu0;
    if (gl)
        state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    else
        state.counters["cpu_ms"] = cpu * 1000 / (double)state.iterations();
    R_ForgetWorld();
    WindowDrawStop();
}
BENCHMARK(BM_HallFrame)->ArgName("gl")->Arg(1)->Arg(0)->UseRealTime();

// ---------------------------------------------------------------- pairs against another build

// A counter of a case in a benchmark's JSON output; negative when absent.
double CounterOf(const std::string &json, const std::string &caseName, const char *counter)
{
    size_t at = json.find("\"name\": \"" + caseName + "\"");
    if (at == std::string::npos)
        return -1;
    size_t end = json.find('}', at);
    size_t c = json.find(std::string("\"") + counter + "\": ", at);
    if (c == std::string::npos || c > end)
        return -1;
    return atof(json.c_str() + c + strlen(counter) + 4);
}

struct HallRun {
    double cpuMs, fps;
};

HallRun RunHall(const std::string &binary)
{
    std::string out =
        RunShell("'" + binary + "' --benchmark_filter=BM_HallFrame --benchmark_format=json 2>/dev/null");
    return HallRun{ CounterOf(out, "BM_HallFrame/gl:0/real_time", "cpu_ms"),
                    CounterOf(out, "BM_HallFrame/gl:1/real_time", "fps") };
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This binary against another, in pairs whose order alternates.
int ComparePairs(const std::string &self, const std::string &other, int pairs)
{
    std::vector<double> ratios, mine, theirs, myFps, theirFps;
    for (int i = 0; i < pairs; i++) {
        HallRun a, b;
        if (i % 2) {
            b = RunHall(other);
            a = RunHall(self);
        } else {
            a = RunHall(self);
            b = RunHall(other);
        }
        if (a.cpuMs <= 0 || b.cpuMs <= 0) {
            fprintf(stderr, "pair %d: a run gave no figure\n", i + 1);
            return 1;
        }
        ratios.push_back(a.cpuMs / b.cpuMs);
        mine.push_back(a.cpuMs);
        theirs.push_back(b.cpuMs);
        myFps.push_back(a.fps);
        theirFps.push_back(b.fps);
        printf("pair %d: this %.3f ms, other %.3f ms, ratio %.3f; %.1f and %.1f frames a second\n", i + 1,
               a.cpuMs, b.cpuMs, a.cpuMs / b.cpuMs, a.fps, b.fps);
        fflush(stdout);
    }
    printf("hall CPU time per frame, this over other: median %.3f (%.3f to %.3f) of %d pairs; "
           "medians %.3f ms and %.3f ms, %.1f and %.1f frames a second\n",
           Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
           *std::max_element(ratios.begin(), ratios.end()), pairs, Median(mine), Median(theirs),
           Median(myFps), Median(theirFps));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string other;
    int pairs = 7;
    for (int i = 1; i < argc; i++) {
        if (!strncmp(argv[i], "--vs=", 5))
            other = argv[i] + 5;
        else if (!strncmp(argv[i], "--pairs=", 8))
            pairs = atoi(argv[i] + 8);
    }
    if (!other.empty()) {
        char self[1024];
        ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n <= 0 || pairs < 1)
            return 2;
        self[n] = 0;
        return ComparePairs(self, other, pairs);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
