// Frames per second of a 2D-heavy frame at 1024 x 768 through the real
// back end and window (Mesa's llvmpipe): the console down over half the
// screen with 24 lines of text, and a few hundred stretched pictures.
// Needs a display; run under a virtual one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/bench/bench_renderer
#include <benchmark/benchmark.h>
#define KEST_REAL_WINDOW
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/renderer_window_fixture.h"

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

} // namespace

BENCHMARK_MAIN();
