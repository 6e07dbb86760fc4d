// The shader registry's lookup rules, the image shaders by lightmap index,
// finishing (multitexture collapse, iterator choice), "shaderlist", and
// the bitmap fonts read from files written by Python's struct module.
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_world.h"
#include "renderer/tr_font.h"
#include "renderer/tr_image.h"

namespace {

// The one value fills all four channel arguments, so TGA(4, 4, 200) yields a 4 by 4 image whose
// pixels are all alike.
std::string TGA(int w, int h, uint8_t value)
{
    return TGAFile(w, h, SolidPixels(w, h, value, value, value, value));
}

// Every test starts from a fresh FakeDrawStart() with gfx/a.tga as the one image the fixture
// writes. A test that needs further images writes them itself before asking for the shader.
class Shaders : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        WriteWhole(FakePath("gfx/a.tga"), TGA(4, 4, 200));
    }
    void TearDown() override { FakeDrawStop(); }
};

TEST_F(Shaders, HashMatchesTheImageHash)
{
    // The names cover mixed case, a backslash with an extension, and bytes above 0x7f, which are
    // negative where char is signed.
    const char *names[] = { "gfx/2d/Bigchars", "textures\\x.tga", "\xf0\xf1" };
    for (const char *n : names)
        EXPECT_EQ(R_ShaderNameHash(n), R_ImageNameHash(n)) << n;
}

TEST_F(Shaders, ExtensionAndCaseNameTheSameShader)
{
    shaderHandle_t a = RE_RegisterShader("gfx/a");
    ASSERT_GT(a, 0);
    EXPECT_EQ(RE_RegisterShader("GFX/A.jpg"), a);
    EXPECT_EQ(R_ShaderByName("gfx/A.tga")->index, a);
    EXPECT_EQ(R_ShaderByName("nothing"), tr.defaultShader);
    // 64 characters need 65 bytes with the terminator. A name of this length is answered with
    // handle 0, the same handle a missing image gets.
    std::string tooLong(64, 'n');
    EXPECT_EQ(RE_RegisterShader(tooLong.c_str()), 0);
}

TEST_F(Shaders, MissingImageDefaultsOnceWithOneLoad)
{
    // The read counter is compared around both calls: the first must touch the disk, the second
    // must add nothing, so the failed lookup has to be remembered.
    int reads = fakeReads;
    EXPECT_EQ(RE_RegisterShader("gfx/missing"), 0);
    int afterFirst = fakeReads;
    EXPECT_GT(afterFirst, reads);
    EXPECT_EQ(RE_RegisterShader("gfx/missing"), 0);
    EXPECT_EQ(fakeReads, afterFirst);
}

TEST_F(Shaders, NoLightmapAnswersALaterLightmapRequest)
{
    // Four lightmaps make 3 the last index in range and 9 one beyond it.
    trw.numLightmaps = 4;
    shaderDef_t *vertexLit = R_FindOrBuildShader("gfx/a", LIGHTMAP_NONE, 1);
    EXPECT_EQ(R_FindOrBuildShader("gfx/a", 3, 1), vertexLit);
    // An index beyond the world's lightmaps is vertex lighting.
    shaderDef_t *byVertex = R_FindOrBuildShader("gfx/a", 9, 1);
    EXPECT_EQ(byVertex->lightmapIndex, LIGHTMAP_BY_VERTEX);
}

TEST_F(Shaders, ImageShaderStagesByLightmapIndex)
{
    auto lm = std::vector<uint8_t>(4 * 4 * 4, 128);
    textureImage_t *lightmaps[1] = { R_CreateImage("*lightmap0", lm.data(), 4, 4, 0, 0, GL_CLAMP) };
    trw.lightmaps = lightmaps;
    trw.numLightmaps = 1;
    // This must come before any shader is built. With collapse active, the two-stage rows would
    // end with a stageCount of 1.
    UseRecordingGL(0, 0); // no multitexture: no collapse
    struct Case {
        int lightmap;
        int stages;
        int rgb0, alpha0;
        // state1 is compared only for rows with two stages; the one-stage rows put 0 there as
        // filler.
        uint32_t state0, state1;
        float sort;
    } cases[] = {
        { LIGHTMAP_NONE, 1, CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, 0x100, 0, SS_OPAQUE },
        { LIGHTMAP_BY_VERTEX, 1, CGEN_EXACT_VERTEX, AGEN_SKIP, 0x100, 0, SS_OPAQUE },
        { LIGHTMAP_2D, 1, CGEN_VERTEX, AGEN_VERTEX, 0x10065, 0, SS_BLEND0 },
        { LIGHTMAP_WHITEIMAGE, 2, CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, 0x100, 0x13, SS_OPAQUE },
        { 0, 2, CGEN_IDENTITY, AGEN_IDENTITY, 0x100, 0x13, SS_OPAQUE },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lightmap);
        char name[32];
        // Each row gets its own name and file, so a shader built for an earlier row cannot answer
        // a later request. Lightmap 0, for example, becomes "gfx/a10".
        snprintf(name, sizeof(name), "gfx/a%d", c.lightmap + 10);
        WriteWhole(FakePath((std::string(name) + ".tga").c_str()), TGA(4, 4, 200));
        shaderDef_t *sh = R_FindOrBuildShader(name, c.lightmap, 1);
        ASSERT_FALSE(sh->defaultShader);
        EXPECT_EQ(sh->stageCount, c.stages);
        EXPECT_EQ(sh->stages[0]->rgbGen, c.rgb0);
        EXPECT_EQ(sh->stages[0]->alphaGen, c.alpha0);
        EXPECT_EQ(sh->stages[0]->stateWord, c.state0);
        EXPECT_EQ(sh->sort, c.sort);
        if (c.stages == 2) {
            EXPECT_EQ(sh->stages[1]->stateWord, c.state1);
            EXPECT_EQ(sh->stages[1]->fogColorAdjust, 0);
        } else {
            EXPECT_EQ(sh->stages[1], nullptr);
        }
    }
    // This finds the shader built by the last row (0 + 10). Its first stage draws the lightmap
    // itself, not the named image.
    EXPECT_EQ(R_FindOrBuildShader("gfx/a10", 0, 1)->stages[0]->bundle[0].image[0], lightmaps[0]);
    // The array lives on this function's stack, so the global pointer is cleared before it goes
    // out of scope.
    trw.lightmaps = NULL;
}

TEST_F(Shaders, LightmapPairCollapsesWithMultitexture)
{
    auto lm = std::vector<uint8_t>(4 * 4 * 4, 128);
    textureImage_t *lightmaps[1] = { R_CreateImage("*lightmap0", lm.data(), 4, 4, 0, 0, GL_CLAMP) };
    trw.lightmaps = lightmaps;
    trw.numLightmaps = 1;
    shaderDef_t *sh = R_FindOrBuildShader("gfx/a", 0, 1);
    EXPECT_EQ(sh->stageCount, 1);
    EXPECT_EQ(sh->texEnvMode, GL_MODULATE);
    // Without collapse the lightmap sits in stage 0, bundle 0, so the collapse has to exchange the
    // two images as well as merge the stages.
    EXPECT_EQ(sh->stages[0]->bundle[1].image[0], lightmaps[0]) << "the lightmap ends in bundle 1";
    EXPECT_EQ(sh->stages[0]->bundle[1].tcGen, TCGEN_LIGHTMAP);
    // The separate second stage carried 0x13 in these eight bits. They must be clear after the
    // merge, because the texture environment now combines the two images.
    EXPECT_EQ(sh->stages[0]->stateWord & 0xff, 0u);
    EXPECT_EQ(sh->preferredIterator, ITER_GENERIC) << "r_ignoreFastPath 1";
    // The iterator is chosen when a shader is built, so the changed setting is tested with new
    // names; "gfx/a" is already registered with the generic one.
    SetSetting("r_ignoreFastPath", "0");
    WriteWhole(FakePath("gfx/b.tga"), TGA(4, 4, 200));
    EXPECT_EQ(R_FindOrBuildShader("gfx/b", 0, 1)->preferredIterator, ITER_LIGHTMAPPED_MULTITEXTURE);
    WriteWhole(FakePath("gfx/c.tga"), TGA(4, 4, 200));
    EXPECT_EQ(R_FindOrBuildShader("gfx/c", LIGHTMAP_NONE, 1)->preferredIterator, ITER_VERTEX_LIT);
    trw.lightmaps = NULL;
}

TEST_F(Shaders, TableFullAnswersTheDefault)
{
    // Shaders registered at startup already take up slots, so only the remainder is filled.
    int room = MAX_SHADERS - trs.numShaders;
    for (int i = 0; i < room; i++) {
        char name[32];
        snprintf(name, sizeof(name), "gfx/a.%d", i);
        // Distinct names over one image file: each request builds a shader.
        snprintf(name, sizeof(name), "s%d", i);
        R_ShaderForImage(name, LIGHTMAP_2D, tr.whiteImage);
    }
    EXPECT_EQ(trs.numShaders, MAX_SHADERS);
    fake.printed[0] = 0;
    // The image gfx/a.tga exists and has not been requested yet, so the default shader here comes
    // from the full table and not from a missing file.
    EXPECT_EQ(R_FindOrBuildShader("gfx/a", LIGHTMAP_2D, 1), tr.defaultShader);
    EXPECT_NE(strstr(fake.printed, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n"), nullptr);
}

TEST_F(Shaders, SortedTableIsStable)
{
    // The built-in shaders: sort 3 ("<default>" and three image-less ones
    // defaulted), then "<stencil shadow>" at 14.
    RE_RegisterShader("gfx/a"); // 2D: sort 9
    shaderDef_t *last = NULL;
    for (int i = 0; i < trs.numShaders; i++) {
        shaderDef_t *sh = trs.sortedShaders[i];
        // sortPosition must be the shader's own index in sortedShaders, so both have to change
        // together when an insertion moves entries.
        EXPECT_EQ(sh->sortPosition, i);
        if (last) {
            EXPECT_LE(last->sort, sh->sort);
            // Shaders of equal sort keep their registration order, which shows as rising index
            // values.
            if (last->sort == sh->sort) {
                EXPECT_LT(last->index, sh->index);
            }
        }
        last = sh;
    }
    // "gfx/a" was registered after the shadow shader, yet its sort of 9 places it before 14, so
    // the shadow shader stays last.
    EXPECT_EQ(trs.sortedShaders[trs.numShaders - 1], tr.shadowShader);
}

TEST_F(Shaders, RemapAndList)
{
    WriteWhole(FakePath("gfx/b.tga"), TGA(4, 4, 10));
    shaderDef_t *a = R_GetShaderByHandle(RE_RegisterShader("gfx/a"));
    R_RemapShader("gfx/a", "gfx/b", "2.5");
    ASSERT_NE(a->remapTarget, nullptr);
    EXPECT_STREQ(a->remapTarget->name, "gfx/b");
    // The offset text is parsed to a float and kept on the target shader, not on the remapped one.
    // 2.5 is exact in binary, so plain equality works.
    EXPECT_EQ(a->remapTarget->timeOffset, 2.5f);
    fake.printed[0] = 0;
    R_RemapShader("gfx/none", "gfx/b", NULL);
    EXPECT_NE(strstr(fake.printed, "WARNING: R_RemapShader: shader gfx/none not found\n"), nullptr);
    fake.printed[0] = 0;
    fake.args = 1;
    R_ListShadersCmd();
    std::string out = fake.printed;
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the text.
    EXPECT_EQ(out.rfind("-----------------------\n1           gen : <default>\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n0           gen : projectionShadow (DEFAULTED)\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" total shaders\n------------------\n"), std::string::npos);
}

// ---------------------------------------------------------------- fonts

// Writes a font file through Python's struct module: glyph i's first
// metric is i, its float scale 0.5, its shader "gfx/a" for glyph 65 and
// "gfx/nothing" elsewhere; glyph 255 carries handle 77.
void WriteFont(const std::string &path, int extraBytes)
{
    // The "<" format packs without padding: a glyph takes 28 + 16 + 4 + 32 = 80 bytes, and the
    // file 256 * 80 + 68 = 20548. Short names are padded with zeros, while glyph 66 fills all 32
    // bytes and has no terminator. A positive extraBytes appends that many bytes; a negative one
    // cuts them off the end, so -1 leaves 20547.
    std::string script =
        "import struct, sys\n"
        "out = b''\n"
        "for i in range(256):\n"
        "  name = b'gfx/a' if i == 65 else (b'x' * 32 if i == 66 else b'gfx/nothing')\n"
        "  out += struct.pack('<7i4fi32s', i, 1, 2, 3, 4, 5, 6, 0.5, 0, 1, 1, 77 if i == 255 else 0, name)\n"
        "out += struct.pack('<f64s', 0.25, b'ignored')\n"
        "out += b'z' * int(sys.argv[2]) if int(sys.argv[2]) > 0 else b''\n"
        "out = out[:len(out) + int(sys.argv[2])] if int(sys.argv[2]) < 0 else out\n"
        "open(sys.argv[1], 'wb').write(out)\n";
    WriteWhole(FakePath("font.py"), script);
    // Python's open() does not create folders, so the target folder has to exist before the script
    // runs.
    MakeFolders(FakePath(path.c_str()));
    RunShell("python3 '" + FakePath("font.py") + "' '" + FakePath(path.c_str()) + "' " +
             std::to_string(extraBytes));
}

TEST_F(Shaders, FontsLoadOnceWithTheirGlyphShaders)
{
    WriteFont("fonts/fontImage_12.dat", 0);
    fontData_t font, again;
    memset(&font, 0, sizeof(font));
    // Size 0 falls back to 12, and the font name plays no part in the file path.
    RE_RegisterFont("anything", 0, &font);
    EXPECT_EQ(ReadsOf("fonts/"), 1);
    // The file stores "ignored" as its name; the loaded font carries its path instead.
    EXPECT_STREQ(font.name, "fonts/fontImage_12.dat");
    EXPECT_EQ(font.glyphScale, 0.25f);
    EXPECT_EQ(font.glyphs[10].metrics[0], 10);
    EXPECT_EQ(font.glyphs[10].texCoords[0], 0.5f);
    EXPECT_GT(font.glyphs[65].glyph, 0);
    EXPECT_EQ(font.glyphs[64].glyph, 0) << "no image: the default answers 0";
    EXPECT_EQ(font.glyphs[255].glyph, 77) << "the last glyph keeps the file's value";
    // -5 also falls back to 12, so the registered copy answers without a second read. The result
    // must fill the whole struct, since "again" starts uninitialised and is compared byte by byte.
    RE_RegisterFont("other", -5, &again);
    EXPECT_EQ(ReadsOf("fonts/"), 1);
    EXPECT_EQ(memcmp(&font, &again, sizeof(font)), 0);
}

TEST_F(Shaders, FontFilesOfTheWrongSizeAreRefused)
{
    WriteFont("fonts/fontImage_20.dat", -1);
    WriteFont("fonts/fontImage_21.dat", 1);
    fontData_t font;
    // The fill pattern reveals any write to the caller's struct: an untouched int reads back as
    // 0x5a5a5a5a.
    memset(&font, 0x5a, sizeof(font));
    // Size 20 is one byte short, 21 one byte too long, and 22 has no file; all three must end in
    // the same message.
    for (int size : { 20, 21, 22 }) {
        fake.printed[0] = 0;
        RE_RegisterFont("f", size, &font);
        EXPECT_STREQ(fake.printed, "RE_RegisterFont: FreeType code not available\n");
        EXPECT_EQ(font.glyphs[0].metrics[0], 0x5a5a5a5a);
    }
}

TEST_F(Shaders, SixFontsAndTheRegisteredOnesStillAnswer)
{
    fontData_t font;
    WriteFont("fonts/fontImage_1.dat", 0);
    std::string bytes = ReadWholeFile(FakePath("fonts/fontImage_1.dat"));
    for (int size = 1; size <= 7; size++) {
        WriteWhole(FakePath(("fonts/fontImage_" + std::to_string(size) + ".dat").c_str()), bytes);
        // All seven files are written but only six are registered, so the refusal of size 7 comes
        // from the full table and not from a missing file.
        if (size <= 6)
            RE_RegisterFont("f", size, &font);
    }
    fake.printed[0] = 0;
    RE_RegisterFont("f", 7, &font);
    EXPECT_STREQ(fake.printed, "RE_RegisterFont: Too many fonts registered already.\n");
    memset(&font, 0, sizeof(font));
    // A registered size is looked up before the limit matters, so 3 still answers while the table
    // is full.
    RE_RegisterFont("f", 3, &font);
    EXPECT_STREQ(font.name, "fonts/fontImage_3.dat");
    // Stopping the fonts empties the table, so size 7, refused above, now loads.
    R_StopFonts();
    memset(&font, 0, sizeof(font));
    RE_RegisterFont("f", 7, &font);
    EXPECT_STREQ(font.name, "fonts/fontImage_7.dat");
}

} // namespace
