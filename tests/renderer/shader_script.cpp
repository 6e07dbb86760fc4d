// The shader script language and the joined script text: each keyword's
// effect on the parsed shader, the warnings and failures, "shaderlist",
// the search over several files, and a fuzz of random token streams.
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "core/parser.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_image.h"
#include "renderer/tr_shader_text.h"
#include "renderer/tr_seams.h"

namespace {

// One recorded call of the shaderSetFog seam, its arguments in call order. RecordFog and the
// expected lists fill it by position, so the order of the fields must stay that of the seam's
// parameters.
struct FogCall {
    int kind, start, end;
    float r, g, b, density;
};
// File-wide, since the seam is a plain function with no place to hold state. SetUp empties it and
// Shader does not, so the calls of several shaders built in one test add up here.
std::vector<FogCall> fogCalls;
void RecordFog(int kind, int start, int end, float r, float g, float b, float density)
{
    fogCalls.push_back({ kind, start, end, r, g, b, density });
}

// A 4 by 4 image of one grey level, fully opaque. The tests look at names and fields, not at
// pixels, so any small image that loads will do.
std::string TGA(uint8_t value)
{
    return TGAFile(4, 4, SolidPixels(4, 4, value, value, value, 255));
}

// The fixture that each test here runs on: a fake engine with a few images on disk and fog calls
// recorded. A test writes its script text, restarts the shaders over it, asks for a shader by
// name, then reads the parsed shader and the printed text.
class Script : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The fake comes up first because the images are written below its root folder. They are
        // the three textures and the six sky box sides that the script texts name; names such as
        // "textures/none.tga" are left out on purpose.
        FakeDrawStart();
        for (const char *n :
             { "textures/a.tga", "textures/b.tga", "textures/c.tga", "env/sky_rt.tga", "env/sky_bk.tga",
               "env/sky_lf.tga", "env/sky_ft.tga", "env/sky_up.tga", "env/sky_dn.tga" }) {
            WriteWhole(FakePath(n), TGA(200));
        }
        fogCalls.clear();
        // From here on fog keywords are recorded instead of changing the global fogs. A test that
        // wants the real effect sets the seam back to NULL itself.
        r_testSeams.shaderSetFog = RecordFog;
    }
    void TearDown() override
    {
        // The seam table is global, so a recorder left in it would also catch the fog calls of
        // tests with other fixtures in the same program.
        r_testSeams.shaderSetFog = NULL;
        FakeDrawStop();
    }
    // Replaces the script folder's files and restarts the shaders.
    void Scripts(const std::vector<std::pair<std::string, std::string>> &files)
    {
        // The whole folder goes, not just the files about to be rewritten: a script left from an
        // earlier case would be joined with the new ones and could define the same names. With an
        // empty list the start then finds no script at all.
        RunShell(std::string("rm -rf '") + fake.root + "/scripts'");
        for (const auto &f : files)
            WriteWhole(FakePath(("scripts/" + f.first).c_str()), f.second);
        // The start reads the folder, so it has to follow the writing. The log is emptied after
        // it, which leaves only the messages of later calls for Printed; a test that wants the
        // messages of a start must call R_StartShaders itself.
        R_StartShaders();
        fake.printed[0] = 0;
    }
    // Wraps the body in a name and braces, makes it the only script and builds it. Each call
    // restarts the shaders, which lets case after case use the name "x" without finding the
    // previous shader in the registry. Use the result only until the next call. A body must
    // balance its own braces; tests of broken blocks go through Scripts instead.
    shaderDef_t *Shader(const std::string &body, const char *name = "x")
    {
        Scripts({ { "t.shader", std::string(name) + "\n{\n" + body + "\n}\n" } });
        return R_FindOrBuildShader(name, LIGHTMAP_NONE, 1);
    }
    // Returns a copy, so text taken before the log is emptied again stays as it was.
    std::string Printed() { return fake.printed; }
};

// A hunk with no room for the joined text of a large script.
void *HunkWithoutRoomForTheText(int size, int preference)
{
    // Only a very large request fails. Smaller ones go on to the fake hunk, so the error comes
    // from the joined text and not from some other allocation of the start.
    if (size > 500000)
        FakeError(ERRLEVEL_DROP, "Hunk_Alloc failed on %i", size);
    return FakeHunkAlloc(size, preference);
}

// The drop error of scripts too large for the hunk leaves the lists they
// were read with to the recovery's shutdown: start after start, nothing
// stays in the zone.
TEST_F(Script, TextTooLargeForTheHunkLeavesNothingAfterTheRecovery)
{
    // This first start still has the normal hunk and succeeds. The failing hunk goes in only
    // afterwards, so the starts in the loop are the first to raise the error.
    Scripts({ { "a.shader", "small\n{\n}\n" }, { "b.shader", "large\n{\n" + std::string(600000, ' ') + "}\n" } });
    fakeImports.Hunk_Alloc = HunkWithoutRoomForTheText;
    int zoneBlocks = 0;
    for (int start = 0; start < 3; start++) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(RaisesError([] { R_StartShaders(); }));
        // The files hold 10 and 600010 bytes, 600020 together, and the request for the joined text
        // is 4 bytes larger. A change in what the join adds between or after the files shows up
        // here.
        EXPECT_STREQ(fake.errorText, "Hunk_Alloc failed on 600024");
        // What the error's recovery runs: the renderer's shutdown, then
        // the hunk's step, which drops the files read.
        R_ReleaseAllHeld();
        // The temporary blocks are dropped only after the shutdown, in the order of a real
        // recovery. The name lists must be gone by then, as nothing later would free them.
        fakeTemp.Reset();
        EXPECT_EQ(fake.nameLists, 0);
        // The first failed start only sets the mark, because the zone may differ from what the
        // successful start before it left. The second and third must end with the same number of
        // blocks as the one before; a leak of one block per start would fail here.
        if (start) {
            EXPECT_EQ(fake.zoneBlocks, zoneBlocks);
        }
        zoneBlocks = fake.zoneBlocks;
    }
    fakeImports.Hunk_Alloc = FakeHunkAlloc;
}

// ---------------------------------------------------------------- general keywords

TEST_F(Script, GeneralKeywordsSetTheirFields)
{
    // The body goes between the shader's braces, and check reads the finished shader. The mixed
    // case of "surfaceParm WATER" and "SkyParms" is deliberate: keywords and their words match in
    // any case.
    struct Case {
        const char *body;
        std::function<void(const shaderDef_t *)> check;
    } cases[] = {
        { "surfaceparm nodraw\nsurfaceParm WATER\nsurfaceparm notaword\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) {
              // Exact values rather than single bits: "nodraw" and "WATER" each land in their own
              // field, and "notaword" adds nothing to either, prints no failure and does not stop
              // the parse.
              EXPECT_EQ(s->surfaceFlags, 0x80);
              EXPECT_EQ(s->contentFlags, 0x20);
          } },
        { "surfaceparm metalsteps\nsurfaceparm nodrop\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) {
              EXPECT_EQ(s->surfaceFlags, 0x1000);
              // This is the top bit of a 32-bit word, so both sides are compared as unsigned; as a
              // signed number the value would be negative.
              EXPECT_EQ((uint32_t)s->contentFlags, 0x80000000u);
          } },
        { "nomipmaps\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) {
              // "nomipmaps" implies "nopicmip". The next case shows that it does not work the
              // other way: "nopicmip" alone leaves noMipMaps at 0.
              EXPECT_EQ(s->noMipMaps, 1);
              EXPECT_EQ(s->noPicMip, 1);
          } },
        { "nopicmip\nentityMergable\nnofog\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) {
              EXPECT_EQ(s->noMipMaps, 0);
              EXPECT_EQ(s->noPicMip, 1);
              EXPECT_EQ(s->entityMergable, 1);
              EXPECT_EQ(s->noFog, 1);
          } },
        { "polygonOffset\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) {
              EXPECT_EQ(s->polygonOffset, 1);
              // The script gives no "sort", so the decal order comes from "polygonOffset" itself.
              EXPECT_EQ(s->sort, SS_DECAL);
          } },
        { "portal\n{\nmap textures/a.tga\n}", [](const shaderDef_t *s) { EXPECT_EQ(s->sort, SS_PORTAL); } },
        { "sort 12.5\n{\nmap textures/a.tga\n}", [](const shaderDef_t *s) { EXPECT_EQ(s->sort, 12.5f); } },
        { "sort additive\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) { EXPECT_EQ(s->sort, 10.0f); } },
        { "sort SeeThrough\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) { EXPECT_EQ(s->sort, 5.0f); } },
        { "cull disable\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) { EXPECT_EQ(s->cullType, CT_TWO_SIDED); } },
        { "cull twosided\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) { EXPECT_EQ(s->cullType, CT_TWO_SIDED); } },
        { "cull backsided\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) { EXPECT_EQ(s->cullType, CT_BACK_SIDED); } },
        { "clampTime 3\n{\nmap textures/a.tga\n}",
          [](const shaderDef_t *s) { EXPECT_EQ(s->clampTime, 3.0f); } },
        { "yxrEditorImage textures/b\nzkmap_lightimage textures/c\nzkmap_globaltexture\ntesssize 16\nlight "
          "300\n{\nmap "
          "textures/a.tga\n}",
          [](const shaderDef_t *s) {
              // These words and their arguments are meant for other tools and are stepped over. An
              // unknown word would default the shader, as "bogus" does in the next test, so a
              // plain shader with its one stage proves that each of them is known.
              EXPECT_FALSE(s->defaultShader);
              EXPECT_EQ(s->stageCount, 1);
          } },
        { "fogparms ( 0.5 0.25 1 ) 300 trailing words\nsurfaceparm fog",
          [](const shaderDef_t *s) {
              EXPECT_FALSE(s->defaultShader) << "a fog shader needs no stage";
              EXPECT_EQ(s->fogParms.color[0], 0.5f);
              EXPECT_EQ(s->fogParms.color[1], 0.25f);
              EXPECT_EQ(s->fogParms.opaqueDistance, 300.0f);
              EXPECT_EQ(s->stageCount, 0);
              // The script sets no sort. A shader that ends without a stage gets SS_FOG, which the
              // sky below shows as well.
              EXPECT_EQ(s->sort, SS_FOG);
          } },
        { "skyparms env/sky 0 -",
          [](const shaderDef_t *s) {
              EXPECT_FALSE(s->defaultShader) << "a sky needs no stage";
              EXPECT_EQ(s->isSky, 1);
              EXPECT_EQ(s->sky.cloudHeight, 512.0f) << "height 0 becomes 512";
              EXPECT_STREQ(s->sky.outerbox[0]->name, "env/sky_rt.tga");
              EXPECT_STREQ(s->sky.outerbox[4]->name, "env/sky_up.tga");
              EXPECT_STREQ(s->sky.outerbox[5]->name, "env/sky_dn.tga");
              // A "-" means no box and leaves a null image. That differs from a box whose files
              // are missing, which gets the default image, as the next case checks.
              EXPECT_EQ(s->sky.innerbox[0], nullptr);
              EXPECT_EQ(s->sort, SS_FOG) << "no stage";
              EXPECT_EQ(s->preferredIterator, ITER_SKY);
          } },
        { "SkyParms - 128 env/nothing",
          [](const shaderDef_t *s) {
              EXPECT_EQ(s->isSky, 1);
              EXPECT_EQ(s->sky.cloudHeight, 128.0f);
              EXPECT_EQ(s->sky.outerbox[0], nullptr);
              EXPECT_EQ(s->sky.innerbox[2], tr.defaultImage) << "a missing box image is the default image";
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        shaderDef_t *s = Shader(c.body);
        // Rules out a third outcome, a shader built straight from an image because the script text
        // was not found; its fields would say nothing about the keywords.
        ASSERT_TRUE(s->fromScript || s->defaultShader);
        c.check(s);
    }
}

TEST_F(Script, GeneralKeywordWarningsAndFailures)
{
    // The defaulted field separates the two ways to go wrong. False means the parser warns, drops
    // the word or its line and still delivers the shader; true means that the whole shader is
    // given up and replaced by the default.
    struct Case {
        const char *body;
        const char *warning;
        bool defaulted;
    } cases[] = {
        { "cull front\n{\nmap textures/a.tga\n}", "WARNING: invalid cull parm 'front' in shader 'x'\n",
          false },
        { "cull\n{\nmap textures/a.tga\n}", "WARNING: missing cull parms in shader 'x'\n", false },
        { "sort\n{\nmap textures/a.tga\n}", "WARNING: missing sort parameter in shader 'x'\n", false },
        { "bogus 1\n{\nmap textures/a.tga\n}", "WARNING: unknown general shader parameter 'bogus' in 'x'\n",
          true },
        { "fogparms 0.5 0.5 0.5 ) 300\nsurfaceparm fog", "WARNING: missing parenthesis in shader 'x'\n",
          true },
        { "fogparms ( 0.5 0.5\nsurfaceparm fog", "WARNING: missing vector element in shader 'x'\n", true },
        { "fogparms ( 1 1 1 )\nsurfaceparm fog",
          "WARNING: missing parm for 'fogParms' keyword in shader 'x'\n", false },
        { "skyparms env/sky", "WARNING: 'skyParms' missing parameter in shader 'x'\n", true },
        { "deformVertexes\n{\nmap textures/a.tga\n}", "WARNING: missing deform parm in shader 'x'\n", false },
        { "deformVertexes bulge 1 2\n{\nmap textures/a.tga\n}",
          "WARNING: missing deformVertexes bulge parm in shader 'x'\n", false },
        { "deformVertexes move 1 2\n{\nmap textures/a.tga\n}",
          "WARNING: missing deformVertexes parm in shader 'x'\n", false },
        { "deformVertexes twist\n{\nmap textures/a.tga\n}",
          "WARNING: unknown deformVertexes subtype 'twist' found in shader 'x'\n", false },
        { "deformVertexes wave 10 wobble 1 2 3 4\n{\nmap textures/a.tga\n}",
          "WARNING: invalid genfunc name 'wobble' in shader 'x'\n", false },
        { "deformVertexes wave 10 sin 1 2\n{\nmap textures/a.tga\n}",
          "WARNING: missing waveform parm in shader 'x'\n", false },
        { "sunshader\n{\nmap textures/a.tga\n}", "WARNING: missing shader name for 'sunshader'\n", false },
        { "lightgridmulamb\n{\nmap textures/a.tga\n}",
          "WARNING: missing value for 'lightgrid ambient multiplier'\n", false },
        { "lightgridmuldir\n{\nmap textures/a.tga\n}",
          "WARNING: missing value for 'lightgrid directional multiplier'\n", false },
        { "skyfogvars ( 1 1 1 )\n{\nmap textures/a.tga\n}", "WARNING: missing density value for sky fog\n",
          false },
        { "skyfogvars ( 1 1 1 ) 1.5\n{\nmap textures/a.tga\n}",
          "WARNING: last value for skyfogvars is 'density' which needs to be 0.0-1.0\n", false },
        { "waterfogvars ( 1 1 1 )\n{\nmap textures/a.tga\n}",
          "WARNING: missing density/distance value for water fog\n", false },
        { "fogvars ( 1 1 1 )\n{\nmap textures/a.tga\n}", "WARNING: missing density value for the fog\n",
          false },
        { "fogvars 1 1 1\n{\nmap textures/a.tga\n}", "WARNING: missing parenthesis in shader 'x'\n", true },
        { "surfaceparm nodraw", "", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        shaderDef_t *s = Shader(c.body);
        EXPECT_NE(Printed().find(c.warning), std::string::npos) << Printed();
        EXPECT_EQ(s->defaultShader, c.defaulted);
        // An empty string is found in any text, so for the last case the search above proves
        // nothing. That case expects a default without a word, and this is the check that tells.
        if (!c.warning[0]) {
            EXPECT_EQ(Printed(), "");
        }
    }
    // The list is not emptied between the cases, so one look at the end covers them all: no fog
    // keyword with a missing, unbracketed or out-of-range value may set a fog.
    EXPECT_TRUE(fogCalls.empty());
}

TEST_F(Script, DeformsTakeTheirKindsAndAtMostThree)
{
    // Four deforms for three slots: the first has a spread of 0, the next two are sound and the
    // fourth must be refused with a warning while the first three stay as they are.
    shaderDef_t *s = Shader(
        "deformVertexes wave 0 sin 1 2 3 4\ndeformVertexes wave 10 square 1 2 0.5 4\n"
        "deformVertexes move 1 2 3 triangle 0 1 0 2\ndeformVertexes autosprite\n{\nmap textures/a.tga\n}");
    EXPECT_NE(Printed().find("WARNING: illegal div value of 0 in deformVertexes command for shader 'x'\n"),
              std::string::npos);
    EXPECT_NE(Printed().find("WARNING: MAX_SHADER_DEFORMS in 'x'\n"), std::string::npos);
    ASSERT_EQ(s->numDeforms, 3);
    EXPECT_EQ(s->deforms[0].deformation, 1);
    // The spread is kept as its reciprocal, so 10 becomes 0.1 in the next deform. 0 has none: the
    // parser warns and uses 100 instead of dividing.
    EXPECT_EQ(s->deforms[0].waveSpread, 100.0f);
    // After the function name a wave reads base, amplitude, phase and frequency. "sin 1 2 3 4"
    // therefore has frequency 4, and "square 1 2 0.5 4" has phase 0.5.
    EXPECT_EQ(s->deforms[0].deformWave.func, 1);
    EXPECT_EQ(s->deforms[0].deformWave.frequency, 4.0f);
    EXPECT_EQ(s->deforms[1].waveSpread, 0.1f);
    EXPECT_EQ(s->deforms[1].deformWave.func, 2);
    EXPECT_EQ(s->deforms[1].deformWave.phase, 0.5f);
    EXPECT_EQ(s->deforms[2].deformation, 4);
    EXPECT_EQ(s->deforms[2].moveAmount[2], 3.0f);
    EXPECT_EQ(s->deforms[2].deformWave.func, 3);

    // The kinds of the text deforms run from 8 for "text0" to 15 for "text7", so "TEXT3" gives 8 +
    // 3 = 11. Where no digit from 0 to 7 follows, as in "textual" and "text9", the kind falls back
    // to 8. The incomplete "bulge 2 3" leaves kind 0, a deform that names no effect.
    struct Case {
        const char *line;
        int kind;
    } kinds[] = { { "projectionShadow", 5 }, { "autosprite", 6 },   { "AutoSprite2", 7 }, { "text0", 8 },
                  { "text7", 15 },           { "TEXT3", 11 },       { "textual", 8 },     { "text9", 8 },
                  { "bulge 2 3 4", 3 },      { "normal 0.5 2", 2 }, { "bulge 2 3", 0 } };
    for (const Case &k : kinds) {
        SCOPED_TRACE(k.line);
        s = Shader(std::string("deformVertexes ") + k.line + "\n{\nmap textures/a.tga\n}");
        ASSERT_EQ(s->numDeforms, 1) << "an incomplete deform keeps its slot";
        EXPECT_EQ(s->deforms[0].deformation, k.kind);
    }
    s = Shader("deformVertexes bulge 2 3 4\ndeformVertexes normal 0.5 2\n{\nmap textures/a.tga\n}");
    // "bulge" reads width, height and speed, so 2 3 4 puts 4 in the speed. "normal" has just two
    // numbers, which go to the amplitude and frequency of its wave.
    EXPECT_EQ(s->deforms[0].bulgeWidth, 2.0f);
    EXPECT_EQ(s->deforms[0].bulgeSpeed, 4.0f);
    EXPECT_EQ(s->deforms[1].deformWave.amplitude, 0.5f);
    EXPECT_EQ(s->deforms[1].deformWave.frequency, 2.0f);
    EXPECT_EQ(s->preferredIterator, ITER_GENERIC);
}

TEST_F(Script, FogKeywordsSetFogs)
{
    // Six keyword lines, but seven calls: "waterfogvars" with 0 sets nothing, and each "fogvars"
    // makes two calls, the map fog and then the start of the transition.
    Shader("skyfogvars ( 0.1 0.2 0.3 ) 0.5\nwaterfogvars ( 1 0 0 ) 2000.7\nwaterfogvars ( 0 1 0 ) 0.25\n"
           "waterfogvars ( 0 0 1 ) 0\nfogvars ( 0.5 0.5 0.5 ) 3000\nfogvars ( 1 1 1 ) 0.001\n{\nmap "
           "textures/a.tga\n}");
    // A water value above 1 is a distance: 2000.7 is cut to the end 2000 and sent with density
    // 1.1. A value up to 1 is a density and gets the end 5. The map fog sends a distance on as its
    // density, 3000 here. The rows of kind 10 are the transitions, with 4 as start and 50 as end.
    std::vector<FogCall> want = {
        { 1, 0, 5, 0.1f, 0.2f, 0.3f, 0.5f }, { 5, 0, 2000, 1, 0, 0, 1.1f },
        { 5, 0, 5, 0, 1, 0, 0.25f },         { 4, 0, 3000, 0.5f, 0.5f, 0.5f, 3000 },
        { 10, 4, 50, 0, 0, 0, 0 },           { 4, 0, 5, 1, 1, 1, 0.001f },
        { 10, 4, 50, 0, 0, 0, 0 },
    };
    // The count is asserted first, because the loop reads both lists by the same index.
    ASSERT_EQ(fogCalls.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fogCalls[i].kind, want[i].kind);
        EXPECT_EQ(fogCalls[i].start, want[i].start);
        EXPECT_EQ(fogCalls[i].end, want[i].end);
        EXPECT_EQ(fogCalls[i].r, want[i].r);
        EXPECT_EQ(fogCalls[i].g, want[i].g);
        EXPECT_EQ(fogCalls[i].b, want[i].b);
        EXPECT_EQ(fogCalls[i].density, want[i].density);
    }
}

// Without a seam the keywords fill the global fog records themselves:
// each keyword's kind with its end, colour and density (a density above 1
// makes a linear fog of density 1), and "fogvars" starts a transition to
// the map fog over 50 ms of scene time.
TEST_F(Script, FogKeywordsFillTheGlobalFogs)
{
    // Takes out the recorder that SetUp put in, so that the keywords reach the code that fills the
    // records.
    r_testSeams.shaderSetFog = NULL;
    const int LINEAR = 0x2601, EXP = 0x0800;
    struct Fog {
        int kind;
        float end, r, g, b, density;
        int mode;
    };
    // An empty fogs list means that the line must register nothing, as with a water value of 0 or
    // a sky density above 1. The expected density is 1 for distances, although the seam is handed
    // 1.1 or 3000: the limit is applied where the record is filled.
    const struct {
        const char *line;
        std::vector<Fog> fogs;
        bool transition;
    } cases[] = {
        { "skyfogvars ( 0.1 0.2 0.3 ) 0.5", { { FOG_SKY, 5, 0.1f, 0.2f, 0.3f, 0.5f, EXP } }, false },
        { "waterfogvars ( 1 0 0 ) 2000.7", { { FOG_WATER, 2000, 1, 0, 0, 1, LINEAR } }, false },
        { "waterfogvars ( 0 1 0 ) 0.25", { { FOG_WATER, 5, 0, 1, 0, 0.25f, EXP } }, false },
        { "waterfogvars ( 0 0 1 ) 0", {}, false },
        { "fogvars ( 0.5 0.5 0.5 ) 3000.9", { { FOG_MAP, 3000, 0.5f, 0.5f, 0.5f, 1, LINEAR } }, true },
        { "fogvars ( 1 1 1 ) 0.001", { { FOG_MAP, 5, 1, 1, 1, 0.001f, EXP } }, true },
        { "skyfogvars ( 1 1 1 ) 1.5", {}, false },
        { "skyfogvars ( 0 0 0 ) 0.25\nwaterfogvars ( 0 0 1 ) 700",
          { { FOG_SKY, 5, 0, 0, 0, 0.25f, EXP }, { FOG_WATER, 700, 0, 0, 1, 1, LINEAR } }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The records are global, and the check below demands that every kind a case does not list
        // is unregistered, so each case begins from a clean set.
        R_ResetGlobalFog();
        // Set after the reset and before the parse, since "fogvars" takes the scene time as the
        // start of its transition: 700 here, hence a finish at 750.
        trw.fog.sceneTime = 700;
        Shader(std::string(c.line) + "\n{\nmap textures/a.tga\n}");
        // Walks the kinds by number, which relies on FOG_SKY to FOG_CURRENT standing in a row.
        // FOG_TARGET is not among them: a transition registers it without any case listing it, so
        // it is checked on its own below.
        for (int kind = FOG_SKY; kind <= FOG_CURRENT; kind++) {
            SCOPED_TRACE(kind);
            const globalFog_t &f = trw.fog.settings[kind];
            const Fog *want = nullptr;
            for (const Fog &w : c.fogs)
                want = w.kind == kind ? &w : want;
            // Presence is checked in both directions, so a keyword that writes to the wrong kind
            // fails twice: once for the kind it missed and once for the one it touched.
            ASSERT_EQ(f.registered, want != nullptr);
            if (!want)
                continue;
            EXPECT_EQ(f.start, 0);
            EXPECT_EQ(f.end, want->end);
            EXPECT_EQ(f.color[0], want->r);
            EXPECT_EQ(f.color[1], want->g);
            EXPECT_EQ(f.color[2], want->b);
            EXPECT_EQ(f.color[3], 1);
            EXPECT_EQ(f.density, want->density);
            EXPECT_EQ(f.mode, want->mode);
        }
        const globalFog_t &target = trw.fog.settings[FOG_TARGET];
        // The kind in force changes only with "fogvars". The sky and water keywords fill their
        // records and leave it at 0.
        EXPECT_EQ(trw.fog.kind, c.transition ? FOG_MAP : 0);
        EXPECT_EQ(target.registered, c.transition);
        if (c.transition) {
            EXPECT_EQ(target.end, trw.fog.settings[FOG_MAP].end);
            EXPECT_EQ(target.startTime, 700);
            EXPECT_EQ(target.finishTime, 750);
        }
    }
    R_ResetGlobalFog();
}

TEST_F(Script, SunAndLightGridKeywords)
{
    Shader("zkmap_sun 3 0 0 100 90 30\nsunshader gfx/sun\nsunshader gfx/sun2\nlightgridmulamb 2\n"
           "lightgridmuldir -1\n{\nmap textures/a.tga\n}");
    // The colour 3 0 0 is scaled to unit length and then multiplied by the intensity 100, so the
    // red part is 100 and not 300.
    EXPECT_FLOAT_EQ(tr.sunLight[0], 100);
    EXPECT_EQ(tr.sunLight[1], 0);
    EXPECT_NEAR(trw.sunDirection[0], 0, 1e-6);
    // The last two numbers are compass angle and elevation in degrees. For 90 and 30 the direction
    // is cos 90 * cos 30, sin 90 * cos 30, sin 30, that is 0, 0.866, 0.5. The small tolerance is
    // needed because the cosine of 90 degrees does not come out as exactly 0.
    EXPECT_NEAR(trw.sunDirection[1], cosf(30 * M_PI / 180), 1e-6);
    EXPECT_NEAR(trw.sunDirection[2], 0.5f, 1e-6);
    // Two "sunshader" lines are no error; the later one wins.
    EXPECT_STREQ(trw.sunShaderName, "gfx/sun2");
    EXPECT_EQ(trs.lightGridMulAmbient, 2.0f);
    EXPECT_EQ(trs.lightGridMulDirected, 0.0f) << "a value of 0 or below is ignored";
    // A name too long for the registry is refused and the last one kept.
    Shader("sunshader " + std::string(64, 's') + "\n{\nmap textures/a.tga\n}");
    EXPECT_STREQ(trw.sunShaderName, "gfx/sun2");
}

// ---------------------------------------------------------------- stages

TEST_F(Script, StageKeywordsSetTheStage)
{
    // The text stands inside the single stage of shader "x". The check gets the shader as well,
    // because some stage keywords show in it: the sort order and the portal range.
    struct Case {
        const char *stage;
        std::function<void(const shaderDef_t *, const stageDef_t *)> check;
    } cases[] = {
        { "map textures/a.tga",
          [](const shaderDef_t *s, const stageDef_t *st) {
              EXPECT_STREQ(st->bundle[0].image[0]->name, "textures/a.tga");
              // The state word of a plain stage holds just the depth write bit, 0x100. The cases
              // below add to it: the lowest hex digit is the source blend factor, the next one the
              // destination factor, and the high bits are the depth and alpha tests.
              EXPECT_EQ(st->stateWord, 0x100u);
              EXPECT_EQ(st->rgbGen, CGEN_IDENTITY_LIGHTING) << "unset rgbGen without blending";
              EXPECT_EQ(st->alphaGen, AGEN_IDENTITY);
              EXPECT_EQ(st->bundle[0].tcGen, TCGEN_TEXTURE);
              EXPECT_EQ(s->sort, SS_OPAQUE);
          } },
        { "map textures/a.tga\nblendfunc add",
          [](const shaderDef_t *, const stageDef_t *st) {
              // "add" is GL_ONE GL_ONE: 2 for the source and 0x20 for the destination. The two
              // cases that follow bring 0x100 back with an explicit "depthwrite", which counts
              // whether it stands before or after the blend line.
              EXPECT_EQ(st->stateWord, 0x22u) << "blending clears depth write";
          } },
        { "depthwrite\nmap textures/a.tga\nblendfunc add",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->stateWord, 0x122u); } },
        { "map textures/a.tga\nblendfunc add\ndepthwrite",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->stateWord, 0x122u); } },
        { "map textures/a.tga\nblendfunc GL_ONE GL_ZERO",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->stateWord, 0x100u) << "one, zero is no blending with depth write";
          } },
        { "map textures/a.tga\nblendfunc filter",
          [](const shaderDef_t *, const stageDef_t *st) {
              // "filter" multiplies with what is already drawn: GL_DST_COLOR is 3 as the source
              // and GL_ZERO is 0x10 as the destination.
              EXPECT_EQ(st->stateWord, 0x13u);
              EXPECT_EQ(st->rgbGen, CGEN_IDENTITY) << "unset rgbGen under a filter";
          } },
        { "map textures/a.tga\nblendFunc blend",
          [](const shaderDef_t *s, const stageDef_t *st) {
              // GL_SRC_ALPHA is 5 and GL_ONE_MINUS_SRC_ALPHA is 0x60. The sort was not given
              // either, so it follows from the blending and moves from opaque to SS_BLEND0.
              EXPECT_EQ(st->stateWord, 0x65u);
              EXPECT_EQ(st->rgbGen, CGEN_IDENTITY_LIGHTING);
              EXPECT_EQ(s->sort, SS_BLEND0);
          } },
        { "map textures/a.tga\nblendfunc GL_SRC_ALPHA_SATURATE GL_ONE_MINUS_DST_ALPHA",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->stateWord, 0x89u); } },
        { "map textures/a.tga\nalphaFunc GE128\ndepthFunc equal",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->stateWord, 0x40020100u); } },
        { "map textures/a.tga\nalphaFunc LT128",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->stateWord, 0x20000100u); } },
        { "map textures/a.tga\nrgbGen vertex",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->rgbGen, CGEN_VERTEX);
              EXPECT_EQ(st->alphaGen, AGEN_VERTEX) << "vertex colours bring vertex alpha";
          } },
        { "map textures/a.tga\nalphaGen const 0.5\nrgbGen vertex",
          [](const shaderDef_t *, const stageDef_t *st) {
              // "rgbGen vertex" fills in vertex alpha only where no alphaGen was given. Here one
              // stands before it and must survive.
              EXPECT_EQ(st->alphaGen, AGEN_CONST);
              // 0.5 * 255 is 127.5, and the fraction is cut off, not rounded. The colour constant
              // below gives 127 for the same reason.
              EXPECT_EQ(st->constantColor[3], 127);
          } },
        { "map textures/a.tga\nrgbGen const ( 2 -1 0.5 )",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->rgbGen, CGEN_CONST);
              EXPECT_EQ(st->constantColor[0], 255) << "clamped, not wrapped";
              EXPECT_EQ(st->constantColor[1], 0);
              EXPECT_EQ(st->constantColor[2], 127);
          } },
        { "map textures/a.tga\nrgbGen wave inversesawtooth 0.5 0.25 0.125 2",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->rgbGen, CGEN_WAVEFORM);
              EXPECT_EQ(st->rgbWave.func, 5);
              EXPECT_EQ(st->rgbWave.base, 0.5f);
              EXPECT_EQ(st->rgbWave.amplitude, 0.25f);
              EXPECT_EQ(st->rgbWave.phase, 0.125f);
              EXPECT_EQ(st->rgbWave.frequency, 2.0f);
          } },
        { "map textures/a.tga\nrgbGen identity\nalphaGen entity",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->alphaGen, AGEN_SKIP); } },
        { "map textures/a.tga\nrgbGen exactVertex\nalphaGen entity",
          [](const shaderDef_t *, const stageDef_t *st) {
              // With exact vertex colours the entity alpha stays a step of its own. In the case
              // above, "rgbGen identity" with the same alphaGen turns into AGEN_SKIP.
              EXPECT_EQ(st->rgbGen, CGEN_EXACT_VERTEX);
              EXPECT_EQ(st->alphaGen, AGEN_ENTITY);
          } },
        { "map textures/a.tga\nrgbGen oneMinusEntity\nalphaGen oneMinusVertex",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->rgbGen, CGEN_ONE_MINUS_ENTITY);
              EXPECT_EQ(st->alphaGen, AGEN_ONE_MINUS_VERTEX);
          } },
        { "map textures/a.tga\nrgbGen lightingDiffuse\nalphaGen lightingSpecular",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->rgbGen, CGEN_LIGHTING_DIFFUSE);
              EXPECT_EQ(st->alphaGen, AGEN_LIGHTING_SPECULAR);
          } },
        { "map textures/a.tga\nalphaGen wave sawtooth 0 1 0 1",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->alphaGen, AGEN_WAVEFORM);
              EXPECT_EQ(st->alphaWave.func, 4);
          } },
        { "map textures/a.tga\nalphaGen normalzfade 0.5 -0.25 0.75",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->alphaGen, AGEN_NORMALZFADE);
              // The first number is the constant alpha, the other two are the range of the fade.
              // With no numbers at all, as in the next case, the alpha is full and the range runs
              // from -1 to 1.
              EXPECT_EQ(st->constantColor[3], 127);
              EXPECT_EQ(st->zFadeRange[0], -0.25f);
              EXPECT_EQ(st->zFadeRange[1], 0.75f);
          } },
        { "map textures/a.tga\nalphaGen normalzfade",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->constantColor[3], 255);
              EXPECT_EQ(st->zFadeRange[0], -1.0f);
              EXPECT_EQ(st->zFadeRange[1], 1.0f);
          } },
        { "map textures/a.tga\nalphaGen portal 512",
          [](const shaderDef_t *s, const stageDef_t *st) {
              EXPECT_EQ(st->alphaGen, AGEN_PORTAL);
              // The range belongs to the shader and not to the stage. Left out, it defaults to 256
              // with a warning, which the test of the stage warnings covers.
              EXPECT_EQ(s->portalRange, 512.0f);
          } },
        { "map textures/a.tga\ntcGen environment",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->bundle[0].tcGen, TCGEN_ENVIRONMENT_MAPPED);
          } },
        { "map textures/a.tga\ntexgen firerisenv",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->bundle[0].tcGen, TCGEN_FIRERISEENV_MAPPED);
          } },
        { "map textures/a.tga\ntcGen base",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->bundle[0].tcGen, TCGEN_TEXTURE); } },
        { "map textures/a.tga\ntcGen lightmap",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->bundle[0].tcGen, TCGEN_LIGHTMAP); } },
        { "map textures/a.tga\ntcGen vector ( 0.5 0 0 ) ( 0 0.25 1 )",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->bundle[0].tcGen, TCGEN_VECTOR);
              EXPECT_EQ(st->bundle[0].tcGenAxes[0][0], 0.5f);
              EXPECT_EQ(st->bundle[0].tcGenAxes[1][1], 0.25f);
              EXPECT_EQ(st->bundle[0].tcGenAxes[1][2], 1.0f);
          } },
        { "map textures/a.tga\ntcGen vector ( 1 0 0 )",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->bundle[0].tcGen, TCGEN_VECTOR) << "even when a vector is incomplete";
          } },
        { "map textures/a.tga\ntcMod scroll 1 -2\ntcMod rotate 30\ntcMod turb 0 0.1 0.2 1\ntcMod scale 2 3",
          [](const shaderDef_t *, const stageDef_t *st) {
              const stageTexture_t &b = st->bundle[0];
              // Four is the most a stage can hold; a fifth is a drop error, tested under the block
              // structure. Modifiers keep the order of the script, since they are applied one
              // after the other and "scale" before "scroll" is not the same as after it.
              ASSERT_EQ(b.numTexMods, 4);
              EXPECT_EQ(b.texMods[0].type, 3);
              EXPECT_EQ(b.texMods[0].scroll[1], -2.0f);
              EXPECT_EQ(b.texMods[1].type, 6);
              EXPECT_EQ(b.texMods[1].rotateRate, 30.0f);
              EXPECT_EQ(b.texMods[2].type, 2);
              EXPECT_EQ(b.texMods[2].wave.amplitude, 0.1f);
              EXPECT_EQ(b.texMods[2].wave.frequency, 1.0f);
              EXPECT_EQ(b.texMods[3].type, 4);
              EXPECT_EQ(b.texMods[3].scale[1], 3.0f);
          } },
        { "map textures/a.tga\ntcMod transform 1 2 3 4 5 6\ntcMod stretch sin 1 0.5 0 2\ntcMod swap\ntcMod "
          "entityTranslate",
          [](const shaderDef_t *, const stageDef_t *st) {
              const stageTexture_t &b = st->bundle[0];
              ASSERT_EQ(b.numTexMods, 4);
              EXPECT_EQ(b.texMods[0].type, 1);
              // "transform" reads the matrix row by row and then the translation: 1 2 fill the
              // first row, 3 4 the second, and 5 6 the translation. Checking 2 and 3 apart catches
              // rows and columns being swapped.
              EXPECT_EQ(b.texMods[0].matrix[0][1], 2.0f);
              EXPECT_EQ(b.texMods[0].matrix[1][0], 3.0f);
              EXPECT_EQ(b.texMods[0].translate[1], 6.0f);
              EXPECT_EQ(b.texMods[1].type, 5);
              EXPECT_EQ(b.texMods[1].wave.func, 1);
              EXPECT_EQ(b.texMods[1].wave.frequency, 2.0f);
              EXPECT_EQ(b.texMods[2].type, 8);
              EXPECT_EQ(b.texMods[3].type, 7);
          } },
        { "map textures/a.tga\ntcMod scale 2\ntcMod scroll 1 1",
          [](const shaderDef_t *, const stageDef_t *st) {
              ASSERT_EQ(st->bundle[0].numTexMods, 2) << "an incomplete tcMod keeps its slot";
              // The slot of the incomplete "scale 2" is left with type 0, no modifier, and the
              // "scroll" after it takes the second slot. The count therefore includes entries
              // without effect.
              EXPECT_EQ(st->bundle[0].texMods[0].type, 0);
              EXPECT_EQ(st->bundle[0].texMods[1].type, 3);
          } },
        { "map textures/a.tga\ndetail\nfog on",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->isDetail, 1);
              EXPECT_EQ(st->isFogged, 1);
          } },
        { "clampmap textures/b.tga",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->bundle[0].image[0]->wrapClampMode, GL_CLAMP);
          } },
        { "animMap 2.5 textures/a.tga textures/b.tga textures/c.tga",
          [](const shaderDef_t *, const stageDef_t *st) {
              // The first word after "animMap" is the frequency; the image names follow to the end
              // of the line.
              EXPECT_EQ(st->bundle[0].numAnimImages, 3);
              EXPECT_EQ(st->bundle[0].animFrequency, 2.5f);
              EXPECT_STREQ(st->bundle[0].image[2]->name, "textures/c.tga");
          } },
        { "map $lightmap",
          [](const shaderDef_t *, const stageDef_t *st) {
              EXPECT_EQ(st->bundle[0].holdsLightmap, 1);
              EXPECT_EQ(st->bundle[0].image[0], tr.whiteImage) << "no lightmap index: the white image";
              EXPECT_EQ(st->bundle[0].tcGen, TCGEN_LIGHTMAP);
          } },
        { "map $whiteimage", [](const shaderDef_t *,
                                const stageDef_t *st) { EXPECT_EQ(st->bundle[0].image[0], tr.whiteImage); } },
        { "map *white\nblendfunc GL_ZERO GL_SRC_COLOR",
          [](const shaderDef_t *, const stageDef_t *st) { EXPECT_EQ(st->stateWord, 0x31u); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        shaderDef_t *s = Shader(std::string("{\n") + c.stage + "\n}");
        ASSERT_FALSE(s->defaultShader) << Printed();
        // One stage in, one stage out: only then is the first entry surely the one the script
        // described.
        ASSERT_EQ(s->stageCount, 1);
        c.check(s, s->stages[0]);
    }
}

// Two stages folded into one multitexture stage keep each stage's texture
// modifiers with its image, and the stages after them keep theirs.
TEST_F(Script, CollapsedStagesKeepTheirTexMods)
{
    // One expected modifier: 3 is a scroll and 4 a scale, with a and b as its two numbers. The
    // values 0 and -1 are used by the table to say that there is none.
    struct Mod {
        int type;
        float a, b;
    };
    // The first two cases hold a lightmap and a texture in either order, and in both the texture
    // with its modifier must end up in bundle 0. In the first case the two stages therefore change
    // places, and the modifier has to move along. Two ordinary textures keep their order.
    struct Case {
        const char *body;
        Mod bundle0, bundle1; // the folded stage's two bundles (type 0: none)
        Mod later;            // the stage after them (type -1: none)
    } cases[] = {
        { "{\nmap $lightmap\nrgbGen identity\n}\n"
          "{\nmap textures/a.tga\nblendfunc filter\nrgbGen identity\ntcMod scale 2 3\n}",
          { 4, 2, 3 }, { 0, 0, 0 }, { -1, 0, 0 } },
        { "{\nmap textures/a.tga\nrgbGen identity\ntcMod scroll 0.5 0.25\n}\n"
          "{\nmap $lightmap\nblendfunc filter\nrgbGen identity\n}",
          { 3, 0.5f, 0.25f }, { 0, 0, 0 }, { -1, 0, 0 } },
        { "{\nmap textures/a.tga\nrgbGen identity\n}\n"
          "{\nmap textures/b.tga\nblendfunc filter\nrgbGen identity\ntcMod scale 4 5\n}\n"
          "{\nmap textures/c.tga\nblendfunc add\ntcMod scroll 1 2\n}",
          { 0, 0, 0 }, { 4, 4, 5 }, { 3, 1, 2 } },
    };
    // Compares one bundle with at most one expected modifier. An ASSERT in here leaves only this
    // lambda, so the remaining bundles of the case are still checked.
    auto checkMod = [](const stageTexture_t &bundle, const Mod &want, const char *which) {
        SCOPED_TRACE(which);
        if (!want.type) {
            EXPECT_EQ(bundle.numTexMods, 0);
            return;
        }
        ASSERT_EQ(bundle.numTexMods, 1);
        ASSERT_NE(bundle.texMods, nullptr);
        EXPECT_EQ(bundle.texMods[0].type, want.type);
        // Picks the pair of numbers by type. Anything but a scale is read as a scroll, so a new
        // case with another kind of modifier needs a branch here.
        const float *v = want.type == 4 ? bundle.texMods[0].scale : bundle.texMods[0].scroll;
        EXPECT_EQ(v[0], want.a);
        EXPECT_EQ(v[1], want.b);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const shaderDef_t *s = Shader(c.body);
        ASSERT_FALSE(s->defaultShader) << Printed();
        // Without the fold the second bundle would be empty and the checks below would look at the
        // wrong stages, so the case stops here.
        ASSERT_EQ(s->texEnvMode, GL_MODULATE) << "the first two stages fold";
        const stageDef_t *st = s->stages[0];
        checkMod(st->bundle[0], c.bundle0, "bundle 0");
        checkMod(st->bundle[1], c.bundle1, "bundle 1");
        if (c.later.type < 0) {
            EXPECT_EQ(s->stageCount, 1);
        } else {
            // Three stages become two: the folded pair is entry 0 and the third stage moves down
            // to entry 1, with its own modifier still attached.
            ASSERT_EQ(s->stageCount, 2);
            checkMod(s->stages[1]->bundle[0], c.later, "the stage after");
        }
    }
}

TEST_F(Script, StageWarningsAndFailures)
{
    // As with the general keywords, defaulted tells a warning from a failure. Missing images,
    // unknown stage words and a bare "map", "alphaFunc" or "depthfunc" give up the shader. Bad
    // arguments of rgbGen, alphaGen, tcGen, tcMod and blendfunc cost only that line.
    struct Case {
        const char *stage;
        const char *warning;
        bool defaulted;
    } cases[] = {
        { "map", "WARNING: missing parameter for 'map' keyword in shader 'x'\n", true },
        { "clampmap", "WARNING: missing parameter for 'clampmap' keyword in shader 'x'\n", true },
        { "animMap", "WARNING: missing parameter for 'animMmap' keyword in shader 'x'\n", true },
        { "videoMap", "WARNING: missing parameter for 'videoMmap' keyword in shader 'x'\n", true },
        { "map textures/none.tga",
          "WARNING: R_FindImageFile could not find 'textures/none.tga' in shader 'x'\n", true },
        { "animMap 1 textures/a.tga textures/none.tga",
          "WARNING: R_FindImageFile could not find 'textures/none.tga' in shader 'x'\n", true },
        { "map textures/a.tga\nalphaFunc",
          "WARNING: missing parameter for 'alphaFunc' keyword in shader 'x'\n", true },
        { "map textures/a.tga\nalphaFunc GT1", "WARNING: invalid alphaFunc name 'GT1' in shader 'x'\n",
          false },
        { "map textures/a.tga\ndepthfunc",
          "WARNING: missing parameter for 'depthfunc' keyword in shader 'x'\n", true },
        { "map textures/a.tga\ndepthfunc less", "WARNING: unknown depthfunc 'less' in shader 'x'\n", false },
        { "map textures/a.tga\nfog", "WARNING: missing parm for fog in shader 'x'\n", false },
        { "map textures/a.tga\nblendfunc", "WARNING: missing parm for blendFunc in shader 'x'\n", false },
        { "map textures/a.tga\nblendfunc GL_ONE", "WARNING: missing parm for blendFunc in shader 'x'\n",
          false },
        { "map textures/a.tga\nblendfunc GL_TWO GL_ZERO",
          "WARNING: unknown blend mode 'GL_TWO' in shader 'x', substituting GL_ONE\n", false },
        { "map textures/a.tga\nblendfunc GL_ZERO GL_TWO",
          "WARNING: unknown blend mode 'GL_TWO' in shader 'x', substituting GL_ONE\n", false },
        { "map textures/a.tga\nrgbGen", "WARNING: missing parameters for rgbGen in shader 'x'\n", false },
        { "map textures/a.tga\nrgbGen glow", "WARNING: unknown rgbGen parameter 'glow' in shader 'x'\n",
          false },
        { "map textures/a.tga\nalphaGen", "WARNING: missing parameters for alphaGen in shader 'x'\n", false },
        { "map textures/a.tga\nalphaGen glow", "WARNING: unknown alphaGen parameter 'glow' in shader 'x'\n",
          false },
        { "map textures/a.tga\nalphaGen portal",
          "WARNING: missing range parameter for alphaGen portal in shader 'x', defaulting to 256\n", false },
        { "map textures/a.tga\ntcGen", "WARNING: missing texgen parm in shader 'x'\n", false },
        { "map textures/a.tga\ntcGen sphere", "WARNING: unknown texgen parm in shader 'x'\n", false },
        { "map textures/a.tga\ntcMod turb", "WARNING: missing tcMod turb parms in shader 'x'\n", false },
        { "map textures/a.tga\ntcMod turb 1 2", "WARNING: missing tcMod turb in shader 'x'\n", false },
        { "map textures/a.tga\ntcMod scale 1", "WARNING: missing scale parms in shader 'x'\n", false },
        { "map textures/a.tga\ntcMod scroll 1", "WARNING: missing scale scroll parms in shader 'x'\n",
          false },
        { "map textures/a.tga\ntcMod stretch sin 1", "WARNING: missing stretch parms in shader 'x'\n",
          false },
        { "map textures/a.tga\ntcMod transform 1 2 3", "WARNING: missing transform parms in shader 'x'\n",
          false },
        { "map textures/a.tga\ntcMod rotate", "WARNING: missing tcMod rotate parms in shader 'x'\n", false },
        { "map textures/a.tga\ntcMod wiggle 1", "WARNING: unknown tcMod 'wiggle' in shader 'x'\n", false },
        { "map textures/a.tga\nshimmer", "WARNING: unknown parameter 'shimmer' in shader 'x'\n", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        shaderDef_t *s = Shader(std::string("{\n") + c.stage + "\n}");
        // A search and not a comparison, so a case may print further messages around the expected
        // one.
        EXPECT_NE(Printed().find(c.warning), std::string::npos) << Printed();
        EXPECT_EQ(s->defaultShader, c.defaulted);
    }
}

TEST_F(Script, BlockStructureErrors)
{
    // The text ends inside the stage, with both braces open. Shader would add the closing brace,
    // so the file is written by hand here and in the next two cases.
    Scripts({ { "t.shader", "open\n{\n{\nmap textures/a.tga\n" } });
    shaderDef_t *s = R_FindOrBuildShader("open", LIGHTMAP_NONE, 1);
    EXPECT_TRUE(s->defaultShader);
    EXPECT_NE(Printed().find("WARNING: no matching '}' found\n"), std::string::npos);

    // Now the stage is closed and only the shader's own brace is missing, which has its own
    // message. The new name lets the message be told from the first one.
    Scripts({ { "t.shader", "open2\n{\n{\nmap textures/a.tga\n}\n" } });
    EXPECT_TRUE(R_FindOrBuildShader("open2", LIGHTMAP_NONE, 1)->defaultShader);
    EXPECT_NE(Printed().find("WARNING: no concluding '}' in shader open2\n"), std::string::npos);

    // A name must be followed by "{" at once. The first word found instead is quoted in the
    // warning.
    Scripts({ { "t.shader", "nobrace\nmap textures/a.tga\n" } });
    EXPECT_TRUE(R_FindOrBuildShader("nobrace", LIGHTMAP_NONE, 1)->defaultShader);
    EXPECT_NE(Printed().find("WARNING: expecting '{', found 'map' instead in shader 'nobrace'\n"),
              std::string::npos);

    // A ninth stage is refused whole: nothing is written past the eighth.
    std::string nine;
    for (int i = 0; i < 9; i++)
        nine += "{\nmap textures/a.tga\nblendfunc add\n}\n";
    s = Shader(nine, "nine");
    EXPECT_TRUE(s->defaultShader);
    EXPECT_NE(Printed().find("WARNING: more than 8 stages in shader 'nine'\n"), std::string::npos);
    // The count of a refused shader may be anything up to the limit; what matters is that it never
    // goes beyond the eight entries of the array.
    EXPECT_LE(s->stageCount, 8);
    // The counterpart on the allowed side of the limit: exactly eight stages build without a
    // default. They all add, and none of them is folded with its neighbour, so all eight are still
    // counted.
    std::string eight;
    for (int i = 0; i < 8; i++)
        eight += "{\nmap textures/a.tga\nblendfunc add\n}\n";
    s = Shader(eight, "eight");
    EXPECT_FALSE(s->defaultShader);
    EXPECT_EQ(s->stageCount, 8);

    // The fifth tcMod of a stage is a drop error; the registration that
    // answers the default (the client's own media) warns and defaults it.
    const char *mods = "mods\n{\n{\nmap textures/a.tga\ntcMod swap\ntcMod swap\ntcMod swap\ntcMod "
                       "swap\ntcMod swap\n}\n}\n";
    // The script is written and started anew before each attempt, since the first one leaves the
    // parser by an error halfway through a shader.
    Scripts({ { "t.shader", mods } });
    EXPECT_TRUE(RaisesError([] { R_FindOrBuildShader("mods", LIGHTMAP_NONE, 1); }));
    EXPECT_STREQ(fake.errorText, "ERROR: too many tcMod stages in shader 'mods'\n");
    Scripts({ { "t.shader", mods } });
    // Starts at -1, so the 0 below is surely the answer of the call, the handle of the default
    // shader, and not an untouched variable.
    shaderHandle_t handle = -1;
    EXPECT_FALSE(RaisesError([&] { handle = RE_RegisterShaderOrDefault("mods"); })) << fake.errorText;
    EXPECT_EQ(handle, 0);
    EXPECT_NE(Printed().find("WARNING: too many tcMod stages in shader 'mods'\n"), std::string::npos);
    // The flag that turns the drop error into a warning must be down again after the registration;
    // otherwise later shaders would be defaulted silently where an error is due.
    EXPECT_EQ(tr.warnOfDamagedMedia, 0);
}

TEST_F(Script, QualityVariantsOfMap)
{
    // Each keyword names an image for one setting of the display. hasImage says whether the given
    // colour depth and compression are the ones it is for; each of the "map" variants is tried
    // both ways.
    struct Case {
        int colorBits, compression;
        const char *stage;
        bool hasImage;
    } cases[] = {
        { 16, 0, "map32 textures/a.tga", false },
        { 32, 0, "map32 textures/a.tga", true },
        { 16, 0, "map16 textures/a.tga", true },
        { 32, 0, "map16 textures/a.tga", false },
        { 32, 1, "mapcomp textures/a.tga", true },
        { 32, 0, "mapcomp textures/a.tga", false },
        { 32, 0, "mapnocomp textures/a.tga", true },
        { 32, 1, "mapnocomp textures/a.tga", false },
        { 32, 1, "animmapcomp 1 textures/a.tga textures/b.tga", true },
        { 32, 0, "animmapcomp 1 textures/a.tga textures/b.tga", false },
        { 32, 0, "animmapnocomp 1 textures/a.tga textures/b.tga", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        // The configuration is set before the parse, because the keyword decides while it is read
        // whether to load its image.
        glConfig.colorBits = c.colorBits;
        glConfig.textureCompression = c.compression;
        shaderDef_t *s = Shader(std::string("{\n") + c.stage + "\n}");
        EXPECT_FALSE(s->defaultShader);
        if (c.hasImage) {
            EXPECT_EQ(s->stageCount, 1);
            EXPECT_EQ(Printed(), "");
        } else {
            // An unsuitable variant is no failure: the shader is not defaulted, only the stage
            // without an image is dropped, with a message. That lets a script give one stage for
            // each setting.
            EXPECT_EQ(s->stages[0], nullptr) << "the image name was skipped unread";
            EXPECT_NE(Printed().find("Shader x has a stage with no image\n"), std::string::npos);
        }
    }
    // The configuration is global and the cases change it, so it is put back to 32 bits without
    // compression.
    glConfig.colorBits = 32;
    glConfig.textureCompression = 0;
}

TEST_F(Script, CompressionChoiceAndLongTcModLines)
{
    // With the setting at 1 the keyword's choice can still be read after the shader is finished:
    // -1 for "nocompress" and 1 for "allowcompress". With 2 the same "allowcompress" leaves 0
    // behind.
    SetSetting("r_ext_compressed_textures", "1");
    Shader("nocompress\n{\nmap textures/a.tga\n}");
    EXPECT_EQ(tr.allowCompression, -1);
    Shader("allowcompress\n{\nmap textures/a.tga\n}");
    EXPECT_EQ(tr.allowCompression, 1);
    SetSetting("r_ext_compressed_textures", "2");
    Shader("allowcompress\n{\nmap textures/a.tga\n}");
    EXPECT_EQ(tr.allowCompression, 0) << "returns to the default after finishing";

    // A tcMod line longer than its text is cut at a whole token.
    std::string line = "tcMod scroll 0.5 0.25";
    // Starts with 21 characters and grows by 10 at a time, 148 times, to 1501. The two numbers of
    // the scroll stand in front, so the cut takes only the surplus behind them.
    while (line.size() < 1500)
        line += " 123456789";
    shaderDef_t *s = Shader("{\nmap textures/a.tga\n" + line + "\ntcMod swap\n}");
    ASSERT_FALSE(s->defaultShader);
    ASSERT_EQ(s->stages[0]->bundle[0].numTexMods, 2);
    EXPECT_EQ(s->stages[0]->bundle[0].texMods[0].scroll[1], 0.25f);
    // The "swap" on the next line is still read as a line of its own, so the rest of the long line
    // was skipped and not taken for further stage keywords.
    EXPECT_EQ(s->stages[0]->bundle[0].texMods[1].type, 8);
}

// ---------------------------------------------------------------- text store

TEST_F(Script, LaterFileWinsAndBlockContentsAreNeverNames)
{
    // Runs the same checks with the shader cache setting off and on, since the way a name is
    // looked up must not depend on it. The setting goes in before Scripts, whose restart builds
    // the text.
    for (const char *cache : { "0", "1" }) {
        SCOPED_TRACE(cache);
        SetSetting("r_cacheShaders", cache);
        Scripts({ { "a.shader",
                    "dup\n{\n{\nmap textures/a.tga\n}\n}\nholder\n{\n{\nanimMap 1\ntextures/b\n}\n}\n" },
                  { "b.shader", "// the later file\ndup\n{\n{\nmap textures/c.tga\n}\n}\n" } });
        // Both files define "dup", one with image a and the other with image c. The image name
        // below tells which definition was used, and the comment line at the top of the second
        // file must not get in the way.
        shaderDef_t *dup = R_FindOrBuildShader("dup", LIGHTMAP_NONE, 1);
        ASSERT_TRUE(dup->fromScript);
        EXPECT_STREQ(dup->stages[0]->bundle[0].image[0]->name, "textures/c.tga");
        // "textures/b" stands alone on a line inside holder's block.
        shaderDef_t *b = R_FindOrBuildShader("textures/b", LIGHTMAP_NONE, 1);
        EXPECT_FALSE(b->defaultShader);
        EXPECT_FALSE(b->fromScript) << "an image shader, not a definition";
        EXPECT_EQ(b->stages[0]->rgbGen, CGEN_LIGHTING_DIFFUSE);
        // "HOLDER" is found although the script writes it in small letters, so the null here is
        // not a matter of case: the word is truly not taken for a definition.
        EXPECT_EQ(R_FindShaderText("TEXTURES/B"), nullptr);
        EXPECT_NE(R_FindShaderText("HOLDER"), nullptr);
        EXPECT_EQ(R_FindShaderText("nothing"), nullptr);
    }
}

TEST_F(Script, MissingAndUnreadableScripts)
{
    // Scripts empties the log after its own start, so the start is repeated to see what it prints
    // when the folder holds nothing.
    Scripts({});
    R_StartShaders();
    std::string p = Printed();
    size_t first = p.find("WARNING: no shader files found\n");
    ASSERT_NE(first, std::string::npos);
    // The second search begins one character behind the first find; a hit would mean that the
    // warning was printed twice for one start.
    EXPECT_EQ(p.find("WARNING: no shader files found\n", first + 1), std::string::npos) << "once per start";
    shaderDef_t *a = R_FindOrBuildShader("textures/a", LIGHTMAP_NONE, 1);
    EXPECT_FALSE(a->defaultShader);
    EXPECT_FALSE(a->fromScript);

    WriteWhole(FakePath("scripts/good.shader"), "good\n{\n{\nmap textures/a.tga\n}\n}\n");
    // A folder with the name of a script: the listing returns it, but it cannot be read as a file.
    // That gives a read failure without relying on file permissions.
    mkdir(FakePath("scripts/broken.shader").c_str(), 0755);
    // Counted before the start, so the comparison afterwards shows whether the failed read left a
    // temporary block behind, whatever else is out.
    int temp = fakeTemp.BlocksOut();
    // Read inside every error's recovery too: the unreadable one is left out.
    EXPECT_FALSE(RaisesError([] { R_StartShaders(); }));
    EXPECT_EQ(fakeTemp.BlocksOut(), temp) << "the temporary blocks are released";
    p = Printed();
    EXPECT_NE(p.find("...loading 'scripts/broken.shader'\n"), std::string::npos);
    EXPECT_NE(p.find("WARNING: Couldn't load scripts/broken.shader, left out\n"), std::string::npos) << p;
    // The failure costs only the one file; the script beside it is still read and defines its
    // shader.
    EXPECT_TRUE(R_FindOrBuildShader("good", LIGHTMAP_NONE, 1)->fromScript);

    // Nothing readable at all: no text, and image shaders still build.
    unlink(FakePath("scripts/good.shader").c_str());
    // Only the unreadable entry is left, so files are listed but there is no text to join. The
    // start must manage without it, and lookups must answer null.
    EXPECT_FALSE(RaisesError([] { R_StartShaders(); }));
    EXPECT_EQ(fakeTemp.BlocksOut(), temp);
    EXPECT_EQ(R_FindShaderText("good"), nullptr);
    EXPECT_FALSE(R_FindOrBuildShader("textures/a", LIGHTMAP_NONE, 1)->defaultShader);
}

TEST_F(Script, ShaderListShowsScriptShaders)
{
    Scripts({ { "t.shader", "listed\n{\n{\nmap textures/a.tga\n}\n}\nsky1\n{\nskyparms - 0 -\n}\n" } });
    R_FindOrBuildShader("listed", LIGHTMAP_NONE, 1);
    R_FindOrBuildShader("sky1", LIGHTMAP_NONE, 1);
    R_FindOrBuildShader("textures/b", LIGHTMAP_NONE, 1);
    R_FindOrBuildShader("textures/missing", LIGHTMAP_NONE, 1);
    fake.printed[0] = 0;
    // A count of 1 is the command word alone, which lists the shaders unsorted.
    fake.args = 1;
    R_ListShadersCmd();
    std::string p = Printed();
    // A row shows the number of stages, an E for a shader from a script, the kind of iterator and
    // the name. The scripted sky has 0 stages, and the image shader lacks the E.
    EXPECT_NE(p.find("1         E gen : listed\n"), std::string::npos) << p;
    EXPECT_NE(p.find("0         E sky : sky1\n"), std::string::npos) << p;
    EXPECT_NE(p.find("1           gen : textures/b\n"), std::string::npos) << p;
    EXPECT_NE(p.find("0           gen : textures/missing (DEFAULTED)\n"), std::string::npos) << p;
    // With an argument, in sort order: the sky (sort 7, no stage) after the opaque image shader.
    fake.printed[0] = 0;
    FakeCommand({ "shaderlist", "sorted" });
    R_ListShadersCmd();
    p = Printed();
    EXPECT_LT(p.find(": textures/b\n"), p.find(": sky1\n")) << p;
    // The four shaders built above and the six that a start makes by itself. A new start-up shader
    // changes this number.
    EXPECT_NE(p.find("10 total shaders\n"), std::string::npos) << p;

    // r_printShaders names each scripted shader as it is parsed.
    SetSetting("r_printShaders", "1");
    fake.printed[0] = 0;
    // The registry matches names in any case, so "LISTED" returns the shader built earlier and the
    // parser, which does the printing, is not reached.
    R_FindOrBuildShader("LISTED", LIGHTMAP_NONE, 1);
    EXPECT_EQ(Printed(), "") << "found in the registry: not parsed again";
    Scripts({ { "t.shader", "listed\n{\n{\nmap textures/a.tga\n}\n}\n" } });
    // The extension is ignored in the search, so this finds the definition "listed", but the
    // message shows the name as it was asked for. It works only after a restart, when the registry
    // no longer holds the shader.
    R_FindOrBuildShader("listed.tga", LIGHTMAP_NONE, 1);
    EXPECT_NE(Printed().find("*SHADER* listed.tga\n"), std::string::npos) << Printed();
}

TEST_F(Script, KeptShadersReviveAndReleaseInSlices)
{
    // Both settings come before the first start, as shaders and images are to be kept together: a
    // revived shader still points at its images.
    SetSetting("r_cache", "1");
    SetSetting("r_cacheShaders", "1");
    Scripts({ { "t.shader", "kept0\n{\n{\nmap textures/a.tga\n}\n}\n" } });
    // 23 image shaders, each with a file of its own; with "kept0" from the script that makes 24,
    // plus the six of the start, so 30 shaders are set aside.
    for (int i = 1; i < 24; i++) {
        char name[32];
        snprintf(name, sizeof(name), "textures/k%d", i);
        WriteWhole(FakePath((std::string(name) + ".tga").c_str()), TGA(100));
        ASSERT_FALSE(R_FindOrBuildShader(name, LIGHTMAP_NONE, 1)->defaultShader);
    }
    shaderDef_t *scripted = R_FindOrBuildShader("kept0", LIGHTMAP_NONE, 1);
    ASSERT_TRUE(scripted->fromScript);
    int before = trs.numShaders;
    R_KeepShadersForNextMap();
    R_KeepImages();
    EXPECT_EQ(R_KeptShaderCount(), before);

    // The next level: its start takes back the four named start-up shaders.
    R_StartShaders();
    EXPECT_EQ(R_KeptShaderCount(), before - 4);
    // The read counter is noted before the shader is asked for again. If it has not moved
    // afterwards, neither a script nor an image was read from disk.
    int reads = fakeReads;
    shaderDef_t *again = R_FindOrBuildShader("KEPT0", LIGHTMAP_NONE, 1);
    EXPECT_EQ(again, scripted) << "revived, not parsed again";
    // A revived shader gets a new place at the end of the list, so its old index must not be used
    // any more. The index and the list entry have to agree.
    EXPECT_EQ(again->index, trs.numShaders - 1);
    EXPECT_EQ(trs.shaders[again->index], again);
    EXPECT_EQ(fakeReads, reads);
    EXPECT_NE(R_FindOrBuildShader("kept0", 2, 1), scripted) << "another lightmap index is built anew";
    // 30 kept, less 4 taken back by the start and 1 by "KEPT0". Asking with lightmap index 2 built
    // a new shader and took none from the store.
    ASSERT_EQ(R_KeptShaderCount(), 25);

    int left[3];
    for (int i = 0; i < 3; i++) {
        // Releases at most ten per call, so the work can be spread out: 25 becomes 15, then 5, and
        // the last call stops at 0 with only five left to release.
        R_ReleaseKeptShaders(10);
        left[i] = R_KeptShaderCount();
    }
    EXPECT_EQ(left[0], 15);
    EXPECT_EQ(left[1], 5);
    EXPECT_EQ(left[2], 0);
    // With nothing left the call must do nothing; the count may not go below 0.
    R_ReleaseKeptShaders(10);
    EXPECT_EQ(R_KeptShaderCount(), 0);
    R_PurgeKeptImages(9999999);
}

// The sample game data's scripts, over the images the texture script
// writes: every shader they define builds without a warning.
TEST_F(Script, SampleScriptsParseCleanly)
{
    RunShell(std::string("python3 " KEST_SOURCE_DIR "/tools/texwriter.py '") + fake.root + "'");
    std::vector<std::pair<std::string, std::string>> files;
    std::string list = RunShell("ls " KEST_SOURCE_DIR "/sample/main/scripts 2>/dev/null");
    // Splits the listing into lines. On a last line without a line break, end is npos: the name
    // then runs to the end of the text, and setting the position to the size ends the loop.
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        std::string name = list.substr(at, end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        // The length test keeps the subtraction from running below zero and leaves out a file that
        // has an extension but no name.
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".shader") == 0) {
            files.push_back({ name, ReadWholeFile(KEST_SOURCE_DIR "/sample/main/scripts/" + name) });
        }
    }
    Scripts(files);
    // The names defined: the tokens outside every block.
    std::vector<std::string> names;
    // Collects the names with a walk of its own and not from the renderer's text store, so a
    // definition the store fails to find is noticed.
    for (const auto &f : files) {
        const char *p = f.second.c_str();
        for (;;) {
            const char *token = Com_ParseToken(&p, 1);
            // The parser sets the pointer to null at the end of the text. This must be looked at
            // before the token, which is then no word of the script.
            if (!p)
                break;
            if (!strcmp(token, "{")) {
                // Skips a whole block, stages included: the depth goes up with each "{" and down
                // with each "}", and the loop ends at 0. The test of the pointer ends it as well
                // when the text stops inside a block.
                for (int depth = 1; depth && p;) {
                    token = Com_ParseToken(&p, 1);
                    depth += !strcmp(token, "{") - !strcmp(token, "}");
                }
            } else if (token[0]) {
                names.push_back(token);
            }
        }
    }
    fake.printed[0] = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        shaderDef_t *sh = R_FindOrBuildShader(name.c_str(), LIGHTMAP_NONE, 1);
        EXPECT_FALSE(sh->defaultShader);
        EXPECT_TRUE(sh->fromScript);
        if (sh->isSky) {
            EXPECT_NE(sh->sky.outerbox[0], tr.defaultImage) << "the box images exist";
        }
    }
    // The log was emptied after the start, so it covers just the building of these shaders. One
    // search at the end is enough, as any warning fails the test.
    EXPECT_EQ(Printed().find("WARNING"), std::string::npos) << Printed();
}

// Random token streams end in a parsed or defaulted shader (or the tcMod
// drop error), never a crash or a read outside the text.
TEST_F(Script, RandomTokenStreamsAreSafe)
{
    // Words that mean something to the parser, mixed with numbers, brackets, quotes and comment
    // marks, so that a stream gets deep into the keywords before it goes wrong. The line break is
    // listed three times to be drawn more often, because many keywords end at the end of a line.
    const char *vocabulary[] = { "{",
                                 "}",
                                 "(",
                                 ")",
                                 "map",
                                 "textures/a.tga",
                                 "$lightmap",
                                 "blendfunc",
                                 "GL_ONE",
                                 "add",
                                 "rgbGen",
                                 "alphaGen",
                                 "wave",
                                 "sin",
                                 "noise",
                                 "const",
                                 "tcMod",
                                 "scroll",
                                 "turb",
                                 "rotate",
                                 "deformVertexes",
                                 "move",
                                 "text2",
                                 "skyparms",
                                 "env/sky",
                                 "-",
                                 "fogvars",
                                 "surfaceparm",
                                 "fog",
                                 "sort",
                                 "cull",
                                 "0",
                                 "1.5",
                                 "-3",
                                 "\n",
                                 "\n",
                                 "\n",
                                 "animMap",
                                 "tcGen",
                                 "vector",
                                 "depthwrite",
                                 "alphaFunc",
                                 "GE128",
                                 "portal",
                                 "normalzfade",
                                 "videoMap",
                                 "\"quoted word\"",
                                 "//",
                                 "/*",
                                 "*/" };
    // A fixed seed: the standard defines the numbers of this generator, so each run tries the same
    // 400 texts and a failure can be repeated.
    std::mt19937 rng(20261219);
    for (int round = 0; round < 400; round++) {
        // The name and the opening brace are always there, so the lookup finds a definition to
        // parse. No closing brace is added: unless the random words supply one, the text ends
        // inside the block.
        std::string text = "fuzz\n{\n";
        int n = 1 + rng() % 60;
        for (int i = 0; i < n; i++) {
            text += vocabulary[rng() % (sizeof(vocabulary) / sizeof(vocabulary[0]))];
            // Two separators in three are a space and the rest line breaks, which lets keywords
            // often get arguments and yet sometimes lose them.
            text += rng() % 3 ? " " : "\n";
        }
        Scripts({ { "f.shader", text } });
        // Stays null when the drop error leaves the lookup before it returns. Both outcomes are
        // allowed, so the result of RaisesError is not looked at.
        shaderDef_t *s = NULL;
        RaisesError([&] { s = R_FindOrBuildShader("fuzz", LIGHTMAP_NONE, 1); });
        if (s) {
            // The limits are checked on defaulted shaders too. A count above one of them would
            // mean that something was written past the end of a fixed array.
            EXPECT_LE(s->stageCount, MAX_SHADER_STAGES);
            EXPECT_LE(s->numDeforms, MAX_SHADER_DEFORMS);
        }
    }
}

} // namespace
