// Skins: the skin-file tokenizer, registration and its reuse, model pairs
// and the player scale, handles outside the table, the brush surface
// shader query, and "skinlist".
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_image.h"
#include "renderer/tr_skin.h"

namespace {

// Every test starts with one real texture, models/red. Skins that name it get a proper shader,
// while other names such as models/missing fall back to a default one.
class Skins : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ModelStart();
        WriteWhole(FakePath("models/red.tga"), TGAFile(2, 2, SolidPixels(2, 2, 255, 0, 0, 255)));
    }
    void TearDown() override { ModelStop(); }
    // The file is written before the registration, because a skin whose file is absent is not
    // registered. For a path already in the table the new text would not be read.
    skinHandle_t SkinFile(const char *path, const std::string &text)
    {
        WriteWhole(FakePath(path), text);
        return RE_RegisterSkin(path);
    }
};

// Collects tokens up to the first empty one, which is the parser's sign for the end. The limit of
// 64 keeps a parser that fails to advance from hanging the test.
std::vector<std::string> Tokens(const char *text)
{
    std::vector<std::string> out;
    const char *p = text;
    for (int guard = 0; guard < 64; guard++) {
        std::string t = R_SkinParseToken(&p);
        if (t.empty())
            break;
        out.push_back(t);
    }
    return out;
}

// A comma ends a bare token but does not vanish: the next call starts on it and returns
// ",models/red". Within quotes, blanks and commas are ordinary characters. Bytes above 127
// separate tokens like blanks. An unclosed comment swallows the rest of the text, and an unclosed
// quote returns it.
TEST_F(Skins, Tokenizer)
{
    struct {
        const char *text;
        std::vector<std::string> tokens;
    } cases[] = {
        { "head,models/red", { "head", ",models/red" } },
        { "head ,models/red", { "head", ",models/red" } },
        { "\"a b\" \"c,d\"", { "a b", "c,d" } },
        { "a // comment b\n c /* d \n e */ f", { "a", "c", "f" } },
        { "a /* never closed", { "a" } },
        { "x\xc3\xa9y\tz", { "x", "y", "z" } },
        { "\"open quote", { "open quote" } },
        { "", {} },
    };
    for (auto &c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    // The comma after a token stays in the text for the caller.
    const char *p = "torso,x";
    EXPECT_STREQ(R_SkinParseToken(&p), "torso");
    EXPECT_EQ(*p, ',');
    // A bare token of 1024 characters or more comes back empty; 1023 stay.
    std::string t1023(1023, 'k'), t1024(1024, 'k');
    p = t1023.c_str();
    EXPECT_EQ(std::string(R_SkinParseToken(&p)), t1023);
    p = t1024.c_str();
    EXPECT_STREQ(R_SkinParseToken(&p), "");
    // Both a null text and a null pointer to the text give an empty string and not a null result,
    // so a caller may test the first character straight away.
    const char *null = nullptr;
    EXPECT_STREQ(R_SkinParseToken(&null), "");
    EXPECT_STREQ(R_SkinParseToken(nullptr), "");
}

// The nine entries sort into three surfaces (torso, legs, hands), three model pairs (md3_head
// twice and md3_weapon), a tag that is skipped and a scale that is stored apart from both lists.
TEST_F(Skins, SurfacesModelsAndScale)
{
    skinHandle_t h = SkinFile("models/p/body.skin", "// a player\n"
                                                    "Torso,models/red\n"
                                                    "legs ,models/red\n"
                                                    "tag_head,\n"
                                                    "md3_head,models/p/head.md3\n"
                                                    "md3_HEAD,models/p/other.md3\n"
                                                    "md3_weapon, \"models/p/gun.md3\"\n"
                                                    "playerscale 1.1\n"
                                                    "hands,models/missing\n");
    ASSERT_GT(h, 0);
    const renderSkin_t *skin = R_SkinForHandle(h);
    ASSERT_EQ(skin->numSurfaces, 3);
    EXPECT_STREQ(skin->surfaces[0]->name, "torso") << "lower-cased";
    EXPECT_EQ(skin->surfaces[0]->shader, R_FindOrBuildShader("models/red", LIGHTMAP_NONE, 1));
    // "legs ,models/red": the comma behind a blank starts the shader token.
    EXPECT_STREQ(skin->surfaces[1]->name, "legs");
    EXPECT_STREQ(skin->surfaces[1]->shader->name, ",models/red");
    EXPECT_TRUE(skin->surfaces[2]->shader->defaultShader) << "a missing shader still counts";
    EXPECT_EQ(skin->numModels, 3);

    char out[64] = "untouched";
    // Keys are matched without regard to letter case, which is also why md3_head and md3_HEAD
    // count as one key and the earlier pair wins.
    EXPECT_EQ(RE_SkinModelName(h, "MD3_HEAD", out), 1);
    EXPECT_STREQ(out, "models/p/head.md3") << "the first of two pairs with one key";
    EXPECT_EQ(RE_SkinModelName(h, "md3_weapon", out), 1);
    EXPECT_STREQ(out, "models/p/gun.md3");
    // The buffer is marked again because a failed query must leave the caller's text as it was.
    strcpy(out, "untouched");
    EXPECT_EQ(RE_SkinModelName(h, "md3_legs", out), 0);
    EXPECT_STREQ(out, "untouched");
    // The single number 1.1 is returned as text, three times with two decimals. The query succeeds
    // for a skin without a scale too and then gives zeros, so a caller has to look at the text to
    // tell whether a scale was set.
    EXPECT_EQ(RE_SkinModelName(h, "PlayerScale", out), 1);
    EXPECT_STREQ(out, "1.10 1.10 1.10");
    skinHandle_t plain = SkinFile("models/p/plain.skin", "torso,models/red\n");
    EXPECT_EQ(RE_SkinModelName(plain, "playerscale", out), 1);
    EXPECT_STREQ(out, "0.00 0.00 0.00");
    // Module input outside the table reads the default skin.
    EXPECT_EQ(RE_SkinModelName(-7, "playerscale", out), 1);
    EXPECT_STREQ(out, "0.00 0.00 0.00");
    // The default skin has no model pairs, so this query finds nothing and returns 0, while the
    // scale query above returns 1 on the same skin.
    EXPECT_EQ(RE_SkinModelName(99999, "md3_head", out), 0);
}

TEST_F(Skins, ReuseWithoutReadsAndFailedSkins)
{
    skinHandle_t h = SkinFile("models/p/Reuse.skin", "torso,models/red\n");
    ASSERT_GT(h, 0);
    // Both registrations that follow must be answered from the table, whose names are compared
    // without regard to letter case, so the read count may not move.
    int reads = fakeReads;
    EXPECT_EQ(RE_RegisterSkin("models/p/Reuse.skin"), h);
    EXPECT_EQ(RE_RegisterSkin("MODELS/P/reuse.SKIN"), h);
    EXPECT_EQ(fakeReads, reads);

    // Only tags and model pairs: 0, unless the name holds both words.
    const char *pairsOnly = "tag_weapon,\nmd3_head,models/h.md3\n";
    // A skin without surfaces stays in the table although the caller gets 0; that entry is what
    // lets the second call return 0 without a read.
    EXPECT_EQ(SkinFile("models/p/pairs.skin", pairsOnly), 0);
    reads = fakeReads;
    EXPECT_EQ(RE_RegisterSkin("models/p/pairs.skin"), 0) << "kept, and still 0";
    EXPECT_EQ(fakeReads, reads);
    // The path holds both "loper" and "upper", which earns a real handle despite zero surfaces.
    // "upper" alone, as in upper.skin below, is not enough.
    skinHandle_t lu = SkinFile("models/p/loper_upper.skin", pairsOnly);
    EXPECT_GT(lu, 0);
    EXPECT_EQ(R_SkinForHandle(lu)->numSurfaces, 0);
    EXPECT_EQ(SkinFile("models/p/upper.skin", pairsOnly), 0);

    // An absent file registers nothing; its later appearance is read.
    int count = R_SkinCount();
    // Unlike a failed model name, an absent skin leaves no entry behind, so the count stays the
    // same and a later call looks for the file again.
    EXPECT_EQ(RE_RegisterSkin("models/p/later.skin"), 0);
    EXPECT_EQ(R_SkinCount(), count);
    EXPECT_GT(SkinFile("models/p/later.skin", "a,models/red"), 0);

    // Not a skin file: one surface of that shader, even a default one.
    skinHandle_t one = RE_RegisterSkin("models/red");
    ASSERT_GT(one, 0);
    EXPECT_EQ(R_SkinForHandle(one)->numSurfaces, 1);
    EXPECT_STREQ(R_SkinForHandle(one)->surfaces[0]->name, "");
    // The upper-case ending makes this a shader name and not a skin file, so the skin gets one
    // surface with the default shader, and the handle is valid.
    skinHandle_t missing = RE_RegisterSkin("models/nothing.SKIN");
    ASSERT_GT(missing, 0) << "the ending is case-sensitive";
    EXPECT_TRUE(R_SkinForHandle(missing)->surfaces[0]->shader->defaultShader);

    EXPECT_EQ(RE_RegisterSkin(""), 0);
    EXPECT_EQ(RE_RegisterSkin(std::string(64, 's').c_str()), 0);
}

// An entry's kind word counts anywhere in its first token, also past the
// 63 characters that its name keeps.
TEST_F(Skins, KindWordsPastTheKeptName)
{
    // 66 characters are more than the 63 a name keeps, so the kind word starts at offset 66 and is
    // gone from the stored name.
    const std::string pad(66, 'p');
    skinHandle_t tags = SkinFile("models/p/longtag.skin", pad + "tag_weapon,\n");
    EXPECT_EQ(tags, 0) << "only a tag entry: no surface";

    skinHandle_t h = SkinFile("models/p/longkinds.skin", pad + "md3_head,models/p/head.md3\n" + pad +
                                                             "playerscale 1.5\n"
                                                             "torso,models/red\n");
    ASSERT_GT(h, 0);
    const renderSkin_t *skin = R_SkinForHandle(h);
    // Judged by their kept names, which are nothing but p's, the first two entries would be
    // surfaces and the count 3. One surface shows that the whole token was examined before it was
    // cut.
    ASSERT_EQ(skin->numSurfaces, 1);
    EXPECT_STREQ(skin->surfaces[0]->name, "torso");
    ASSERT_EQ(skin->numModels, 1);
    EXPECT_EQ(std::string(skin->models[0]->key), pad.substr(0, 63)) << "the key keeps 63 characters";
    EXPECT_STREQ(skin->models[0]->model, "models/p/head.md3");
    char out[64];
    EXPECT_EQ(RE_SkinModelName(h, "playerscale", out), 1);
    EXPECT_STREQ(out, "1.50 1.50 1.50");
}

TEST_F(Skins, HandlesOutsideTheTableAndLimits)
{
    skinHandle_t h = SkinFile("models/p/x.skin", "a,models/red");
    ASSERT_GT(h, 0);
    const renderSkin_t *def = R_SkinForHandle(0);
    EXPECT_STREQ(def->name, "<default skin>");
    EXPECT_EQ(def->surfaces[0]->shader, tr.defaultShader);
    EXPECT_EQ(R_SkinForHandle(-1), def);
    // A handle equal to the count is the first one past the end, so the valid range is 0 to count
    // - 1.
    EXPECT_EQ(R_SkinForHandle(R_SkinCount()), def);
    EXPECT_NE(R_SkinForHandle(h), def);

    // 40 surfaces and 8 pairs exceed both limits. The skin still registers, with each list cut at
    // its own maximum.
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "s" + std::to_string(i) + ",models/red\n";
    for (int i = 0; i < 8; i++)
        many += "md3_" + std::to_string(i) + ",m" + std::to_string(i) + "\n";
    skinHandle_t big = SkinFile("models/p/many.skin", many);
    ASSERT_GT(big, 0);
    EXPECT_EQ(R_SkinForHandle(big)->numSurfaces, MAX_SKIN_SURFACES) << "the rest are dropped";
    EXPECT_EQ(R_SkinForHandle(big)->numModels, MAX_SKIN_MODELS);

    // The names lack the .skin ending, so each becomes a skin of one surface without needing a
    // file, and the table fills up quickly.
    int room = MAX_SKINS - R_SkinCount();
    char name[32];
    for (int i = 0; i < room; i++) {
        snprintf(name, sizeof(name), "gfx/s%d", i);
        RE_RegisterSkin(name);
    }
    fake.printed[0] = 0;
    EXPECT_EQ(RE_RegisterSkin("gfx/last"), 0);
    EXPECT_NE(strstr(fake.printed, "WARNING: RE_RegisterSkin( 'gfx/last' ) MAX_SKINS hit\n"), nullptr);
}

TEST_F(Skins, BrushSurfaceShaders)
{
    auto lm = std::vector<uint8_t>(4 * 4 * 4, 128);
    textureImage_t *lightmaps[1] = { R_CreateImage("*lightmap0", lm.data(), 4, 4, 0, 0, GL_CLAMP) };
    // The renderer's global points at an array on this test's stack, so it has to be cleared again
    // before the function returns.
    trw.lightmaps = lightmaps;
    trw.numLightmaps = 1;
    WriteWhole(FakePath("textures/lit.tga"), TGAFile(2, 2, SolidPixels(2, 2, 9, 9, 9, 255)));
    // A brush model of three surfaces as the world loader leaves it.
    worldSurface_t surfaces[3];
    memset(surfaces, 0, sizeof(surfaces));
    surfaces[0].shader = R_FindOrBuildShader("textures/lit", 0, 1);
    surfaces[1].shader = R_FindOrBuildShader("models/red", LIGHTMAP_NONE, 1);
    surfaces[2].shader = surfaces[0].shader;
    brushModel_t record;
    memset(&record, 0, sizeof(record));
    record.firstSurface = surfaces;
    record.numSurfaces = 3;
    record.bounds[0][2] = -4;
    record.bounds[1][2] = 9;
    // The entry is built by hand instead of being loaded. It points to record and surfaces, which
    // live on the stack, so the model is usable only within this test.
    renderModel_t *brush = R_AllocModel();
    brush->type = MOD_BRUSH;
    brush->brush = &record;
    vector3_t mins, maxs;
    RE_GetModelBox(brush->index, mins, maxs);
    EXPECT_EQ(mins[2], -4);
    EXPECT_EQ(maxs[2], 9);

    // Surface 0 carries a lightmapped shader. The query answers with another shader of the same
    // name that has no lightmap and takes its colour from diffuse lighting.
    shaderHandle_t unlit = RE_ModelSurfaceShader(brush->index, 0);
    ASSERT_GT(unlit, 0);
    shaderDef_t *sh = R_GetShaderByHandle(unlit);
    EXPECT_EQ(sh->lightmapIndex, LIGHTMAP_NONE);
    EXPECT_STREQ(sh->name, "textures/lit");
    EXPECT_EQ(sh->stages[0]->rgbGen, CGEN_LIGHTING_DIFFUSE);
    EXPECT_EQ(RE_ModelSurfaceShader(brush->index, -5), unlit);
    EXPECT_EQ(RE_ModelSurfaceShader(brush->index, 3), unlit) << "past the end: surface 0";
    EXPECT_EQ(RE_ModelSurfaceShader(brush->index, 1), surfaces[1].shader->index) << "no lightmap: unchanged";

    WriteModel(R"({"format": "md3", "surfaces": [{"name": "s", "strip": {"verts": 3}}]})", "models/m.md3");
    // The mesh does have a surface 0, so the 0 returned here comes from the model's type and not
    // from the index.
    EXPECT_EQ(RE_ModelSurfaceShader(RE_RegisterModel("models/m.md3"), 0), 0) << "not a brush model";
    // Ends the borrowing of the local lightmap array; the count goes to 0 with the pointer so that
    // the two agree.
    trw.lightmaps = NULL;
    trw.numLightmaps = 0;
}

TEST_F(Skins, Listing)
{
    SkinFile("models/p/list.skin", "torso,models/red\nlegs,models/red\n");
    // The listing is compared as a whole, so text printed while the skin was loading has to be
    // dropped first.
    fake.printed[0] = 0;
    R_SkinListCmd();
    // Surface lines are seven blanks, the name and " = ". The default skin's surface has an empty
    // name, which leaves eight blanks before its equals sign.
    EXPECT_STREQ(fake.printed, "------------------\n"
                               "  0:<default skin>\n"
                               "        = <default>\n"
                               "  1:models/p/list.skin\n"
                               "       torso = models/red\n"
                               "       legs = models/red\n"
                               "------------------\n");
}

} // namespace
