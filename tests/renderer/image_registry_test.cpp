// The image registry and upload path through the recording OpenGL table:
// sizes and internal formats as uploaded, the light-scale rule, the hash
// (against an independent Python reading of the rule), lookups by name,
// texture filters, and images kept across a level change.
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_image.h"
#include "renderer/tr_image_records.h"
#include "renderer/tr_shader.h"

namespace {

// Starts the fake renderer with its recording OpenGL table for each test and stops it afterwards.
// Uploads, calls and printed text pile up during a test, so a test that counts them clears the
// list first or looks from its end.
class Images : public ::testing::Test {
  protected:
    void SetUp() override { FakeDrawStart(); }
    void TearDown() override { FakeDrawStop(); }
};

// Every level uploaded for the last image: "level:WxH".
std::vector<std::string> Levels()
{
    // Lists all uploads since the test began or last cleared them, so two images made in a row
    // both appear.
    std::vector<std::string> out;
    for (auto &u : fakeGL.uploads) {
        out.push_back(std::to_string(u.level) + ":" + std::to_string(u.width) + "x" +
                      std::to_string(u.height));
    }
    return out;
}

// A 3 x 5 picture lies between powers of two on both sides. Rounding down gives 2 x 4; with
// r_roundImagesDown at 0 it becomes 4 x 8.
TEST_F(Images, PowersOfTwoAndRoundingDown)
{
    auto pic = SolidPixels(3, 5, 10, 20, 30, 255);
    R_CreateImage("up", pic.data(), 3, 5, 0, 0, GL_CLAMP);
    SetSetting("r_roundImagesDown", "0");
    R_CreateImage("up2", pic.data(), 3, 5, 0, 0, GL_CLAMP);
    EXPECT_EQ(Levels(), (std::vector<std::string>{ "0:2x4", "0:4x8" }));
    // Both records are found by name although no such files exist, and the first keeps its size
    // after the setting has changed.
    EXPECT_EQ(R_FindImageFile("up", 0, 0, GL_CLAMP)->uploadWidth, 2);
    EXPECT_EQ(R_FindImageFile("up2", 0, 0, GL_CLAMP)->uploadHeight, 8);
}

// The fifth and sixth arguments of R_CreateImage are mip-mapping and the permission for picmip.
// With r_picmip 2 a side of 16 is halved twice to 4, leaving levels 4, 2 and 1; without permission
// all five levels from 16 to 1 are uploaded.
TEST_F(Images, PicmipHalvesOnlyImagesThatAllowIt)
{
    SetSetting("r_picmip", "2");
    auto pic = SolidPixels(16, 16, 200, 100, 50, 255);
    R_CreateImage("pm", pic.data(), 16, 16, 1, 1, GL_REPEAT);
    EXPECT_EQ(Levels(), (std::vector<std::string>{ "0:4x4", "1:2x2", "2:1x1" }));
    fakeGL.uploads.clear();
    R_CreateImage("nopm", pic.data(), 16, 16, 1, 0, GL_REPEAT);
    EXPECT_EQ(Levels().front(), "0:16x16");
    EXPECT_EQ(Levels().size(), 5u);
}

// Both sides are halved together until the longer one fits: 32 x 16, 16 x 8, 8 x 4. The height
// ends at 4 though 8 would be allowed, which keeps the proportions.
TEST_F(Images, SizeLimitHalvesBothSides)
{
    glConfig.maxTextureSize = 8;
    auto pic = SolidPixels(32, 16, 1, 2, 3, 255);
    textureImage_t *image = R_CreateImage("big", pic.data(), 32, 16, 0, 0, GL_CLAMP);
    EXPECT_EQ(image->uploadWidth, 8);
    EXPECT_EQ(image->uploadHeight, 4);
}

// A flat colour loses nothing when halved, so the error limit of 1 is met. Plain rounding down
// would turn 33 into 32, so an upload width of 16 can come only from the error test.
TEST_F(Images, ErrorReductionMeasuresOnlyPicturesAbove32)
{
    SetSetting("r_rmse", "1");
    auto flat = SolidPixels(33, 33, 90, 90, 90, 255);
    textureImage_t *a = R_CreateImage("flat33", flat.data(), 33, 33, 0, 0, GL_CLAMP);
    EXPECT_NE(strstr(fake.printed, "r_rmse of 1.000000 has saved"), nullptr) << fake.printed;
    EXPECT_EQ(a->uploadWidth, 16); // 33 -> 16 by error, then a power of two
    fake.printed[0] = 0;
    auto tall = SolidPixels(32, 64, 90, 90, 90, 255);
    textureImage_t *b = R_CreateImage("flat32", tall.data(), 32, 64, 0, 0, GL_CLAMP);
    // The 32 x 64 picture is just as flat, but one side is not above 32, so it is neither reduced
    // nor reported.
    EXPECT_EQ(fake.printed[0], 0);
    EXPECT_EQ(b->uploadWidth, 32);
    EXPECT_EQ(b->uploadHeight, 64);
}

// The internal format follows from the pixels' alpha, r_texturebits, the compression mode and the
// name. In these cases compression 2 overrides alpha and depth, while a name under skies/ or
// starting with *lightmap gets plain 3 even with compression on. The values 3 and 4 are OpenGL's
// old component counts, which leave the depth to the driver.
TEST_F(Images, InternalFormats)
{
    struct Case {
        const char *name;
        int alpha, bits, compression, expect;
    } cases[] = {
        { "o0", 255, 0, 0, 3 },
        { "o16", 255, 16, 0, GL_RGB5 },
        { "o32", 255, 32, 0, GL_RGB8 },
        { "t0", 128, 0, 0, 4 },
        { "t16", 128, 16, 0, GL_RGBA4 },
        { "t32", 128, 32, 0, GL_RGBA8 },
        { "oc", 255, 0, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT },
        { "tc", 128, 0, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT },
        { "skies/x", 255, 0, 2, 3 },
        { "*lightmap0", 128, 32, 2, 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetSetting("r_texturebits", std::to_string(c.bits).c_str());
        glConfig.textureCompression = c.compression;
        // Alpha is not passed as a parameter: 128 in the pixels is what makes a picture count as
        // translucent.
        auto pic = SolidPixels(4, 4, 1, 2, 3, (uint8_t)c.alpha);
        textureImage_t *image = R_CreateImage(c.name, pic.data(), 4, 4, 0, 0, GL_CLAMP);
        EXPECT_EQ(image->internalFormat, c.expect);
    }
    // "nocompress" of the shader being parsed, with compression mode 1.
    glConfig.textureCompression = 2;
    SetSetting("r_texturebits", "0");
    // Case oc has the same alpha, depth and compression mode and is compressed, so the 3 expected
    // below is due to this value.
    tr.allowCompression = -1;
    auto pic = SolidPixels(4, 4, 1, 2, 3, 255);
    EXPECT_EQ(R_CreateImage("refused", pic.data(), 4, 4, 0, 0, GL_CLAMP)->internalFormat, 3);
}

// Follows one grey value, 100, through the four ways an upload can treat it: unchanged, gamma
// only, intensity then gamma, and intensity only.
TEST_F(Images, LightScaleSkipsUnchangedPowersOfTwo)
{
    SetSetting("r_gamma", "2");
    // The renderer reads this setting through its own pointer, which has to point at the fake's
    // record before the tables are built from it.
    r_gamma = &fakeSettings["r_gamma"].var;
    SetSetting("r_intensity", "2");
    r_intensity = &fakeSettings["r_intensity"].var;
    R_BuildColorTables();
    // If the table mapped 100 to itself, the checks below could not tell scaled pixels from
    // unscaled ones.
    ASSERT_NE(tr.gammaTable[100], 100);
    auto pic = SolidPixels(4, 4, 100, 100, 100, 255);
    R_CreateImage("plain", pic.data(), 4, 4, 0, 0, GL_CLAMP);
    EXPECT_EQ(fakeGL.uploads.back().pixels[0], 100);
    // Reduced by picmip without mip-maps: gamma only.
    SetSetting("r_picmip", "1");
    R_CreateImage("reduced", pic.data(), 4, 4, 0, 1, GL_CLAMP);
    EXPECT_EQ(fakeGL.uploads.back().width, 2);
    EXPECT_EQ(fakeGL.uploads.back().pixels[0], tr.gammaTable[100]);
    // Mip-mapped: intensity, then gamma.
    R_CreateImage("mipped", pic.data(), 4, 4, 1, 0, GL_CLAMP);
    // A mip-mapped 4 x 4 picture makes three uploads, so the third from the end is level 0.
    EXPECT_EQ(fakeGL.uploads[fakeGL.uploads.size() - 3].pixels[0], tr.gammaTable[tr.intensityTable[100]]);
    // With hardware gamma the display applies gamma: intensity only.
    glConfig.hardwareGamma = 1;
    fakeGL.uploads.clear();
    R_CreateImage("mipped2", pic.data(), 4, 4, 1, 0, GL_CLAMP);
    EXPECT_EQ(fakeGL.uploads[0].pixels[0], tr.intensityTable[100]);
}

TEST_F(Images, MipLevelsByFilterAndTint)
{
    // A 4x1 row of 0, 100, 200, 40 halves by pairs with simple mip-maps.
    uint8_t row[16] = { 0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 40, 40, 40, 255 };
    R_CreateImage("row", row, 4, 1, 1, 0, GL_CLAMP);
    ASSERT_EQ(fakeGL.uploads.size(), 3u);
    // Neighbours are averaged: (0 + 100) / 2 = 50 and (200 + 40) / 2 = 120, then (50 + 120) / 2 =
    // 85 in the last level. Index 4 is the second pixel's red.
    EXPECT_EQ(fakeGL.uploads[1].pixels[0], 50);
    EXPECT_EQ(fakeGL.uploads[1].pixels[4], 120);
    EXPECT_EQ(fakeGL.uploads[2].pixels[0], 85);
    // Tinted levels: (c x (255 - A) + C x A) >> 9 with level 1 red at 128.
    SetSetting("r_colorMipLevels", "1");
    fakeGL.uploads.clear();
    auto pic = SolidPixels(2, 2, 100, 100, 100, 255);
    R_CreateImage("tint", pic.data(), 2, 2, 1, 0, GL_CLAMP);
    ASSERT_EQ(fakeGL.uploads.size(), 2u);
    // Red comes to (12700 + 32640) >> 9 = 88, green to 12700 >> 9 = 24. The shift by 9 instead of
    // 8 also halves the brightness.
    EXPECT_EQ(fakeGL.uploads[1].pixels[0], (100 * 127 + 255 * 128) >> 9);
    EXPECT_EQ(fakeGL.uploads[1].pixels[1], (100 * 127) >> 9);
}

TEST_F(Images, HalvingFilterWithWrappedNeighbours)
{
    // Turns off the pairwise average, so the weighted filter over 4 x 4 pixels is used.
    SetSetting("r_simpleMipMaps", "0");
    // 4x4 of one channel value v(x, y) = 10 x + 50 y.
    uint8_t pic[4 * 4 * 4];
    // The largest value is 30 + 150 = 180, so nothing wraps in a byte.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            for (int k = 0; k < 4; k++)
                pic[(y * 4 + x) * 4 + k] = (uint8_t)(10 * x + 50 * y);
    // Works in place: the 2 x 2 result overwrites the start of pic.
    R_HalveImage(pic, 4, 4);
    // Output (0, 0): columns -1..2 wrap to 3, 0, 1, 2; rows likewise.
    int cols[4] = { 3, 0, 1, 2 }, w[4] = { 1, 2, 2, 1 }, sum = 0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            sum += (10 * cols[i] + 50 * cols[j]) * w[i] * w[j];
    EXPECT_EQ(pic[0], sum / 36);
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
}

TEST_F(Images, HashMatchesAnIndependentReading)
{
    // Each name tries one part of the rule: capitals with an extension, backslashes, a leading
    // star, several dots, and bytes above 127 that count as negative.
    const char *names[] = { "textures/base/Wall.tga", "gfx\\2d\\Font", "*white", "a.b.c", "\xe9t\xe9" };
    std::string list;
    for (const char *n : names)
        list += std::string(n) + "\n";
    // One name per line with a line end after the last, which is why the script drops the final
    // empty piece. It reads bytes, not text, so \xe9 arrives unchanged and counts as 233 - 256 =
    // -23.
    WriteWhole(FakePath("names.txt"), list);
    // Signed bytes, upper case lowered, '\' as '/', up to the first '.'.
    std::string script =
        "import sys\n"
        "for n in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]:\n"
        "  n = n.split(b'.')[0].lower().replace(b'\\\\', b'/')\n"
        "  print(sum((c - 256 if c > 127 else c) * (i + 119) for i, c in enumerate(n)) & 4095)\n";
    WriteWhole(FakePath("hash.py"), script);
    // For "a.b.c" only the "a" counts: 97 * 119 = 11543, and 11543 & 4095 = 3351.
    std::string got = RunShell("python3 '" + FakePath("hash.py") + "' '" + FakePath("names.txt") + "'");
    std::string want;
    for (const char *n : names)
        want += std::to_string(R_ImageNameHash(n)) + "\n";
    EXPECT_EQ(got, want);
    // Capitals and extension do not affect the hash, so such names share a bucket; telling them
    // apart is left to the name comparison.
    EXPECT_EQ(R_ImageNameHash("Wall"), R_ImageNameHash("wall.jpg"));
}

TEST_F(Images, LookupRules)
{
    auto pic = SolidPixels(8, 8, 1, 2, 3, 255);
    WriteWhole(FakePath("pics/a.tga"), std::string()); // unreadable: treated as missing
    // The parameters differ from those *white was made with, yet nothing is printed: the warnings
    // about mixed parameters do not apply to it.
    textureImage_t *white = R_FindImageFile("*white", 1, 1, GL_CLAMP);
    EXPECT_EQ(white, tr.whiteImage);
    EXPECT_EQ(fake.printed[0], 0) << fake.printed;

    // These names share a hash bucket but differ in case, and a lookup must return the one spelled
    // as asked, each with a texture of its own.
    textureImage_t *lower = R_CreateImage("pics/case", pic.data(), 8, 8, 0, 0, GL_CLAMP);
    textureImage_t *upper = R_CreateImage("pics/CASE", pic.data(), 8, 8, 0, 0, GL_CLAMP);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(R_FindImageFile("pics/CASE", 0, 0, GL_CLAMP), upper);
    EXPECT_NE(lower->texnum, upper->texnum);

    // The name decides. A lookup with other parameters returns the existing image as it is and
    // only warns about each difference.
    EXPECT_EQ(R_FindImageFile("pics/case", 1, 0, GL_REPEAT), lower);
    EXPECT_NE(strstr(fake.printed, "WARNING: reused image pics/case with mixed mipmap parm\n"), nullptr);
    EXPECT_NE(strstr(fake.printed, "WARNING: reused image pics/case with mixed glWrapClampMode parm\n"),
              nullptr);

    fake.printed[0] = 0;
    EXPECT_EQ(R_FindImageFile("pics/missing.tga", 0, 0, GL_CLAMP), nullptr);
    // A .tga that cannot be found is tried again with the extension in capitals before the lookup
    // gives up with null.
    EXPECT_NE(strstr(fake.printed, "trying pics/missing.TGA...\n"), nullptr) << fake.printed;

    // With its closing zero this name needs 65 bytes. It is refused with an error and not
    // shortened, since two shortened names could become the same.
    std::string tooLong(64, 'x');
    EXPECT_TRUE(RaisesError([&] { R_CreateImage(tooLong.c_str(), pic.data(), 8, 8, 0, 0, GL_CLAMP); }));
    EXPECT_STREQ(fake.errorText, ("R_CreateImage: \"" + tooLong + "\" is too long\n").c_str());
}

// The report is a console command, where a semicolon ends one command and starts the next, so
// "gfx/two;quit" would run quit; such a name is left out. The image need not exist to be reported,
// and 10497 is GL_REPEAT.
TEST_F(Images, CacheGatheringReportsPlainNamesOnly)
{
    SetSetting("cl_cacheGathering", "1");
    R_FindImageFile("gfx/one", 1, 0, GL_REPEAT);
    R_FindImageFile("gfx/two;quit", 1, 0, GL_REPEAT);
    ASSERT_EQ(fakeExecuted.size(), 1u);
    EXPECT_EQ(fakeExecuted[0], "cache_usedfile image gfx/one 1 0 10497\n");
}

TEST_F(Images, TextureModes)
{
    auto pic = SolidPixels(4, 4, 1, 2, 3, 255);
    // The image is mip-mapped, and a new texture mode has to be applied to images that already
    // exist. Recorded calls show OpenGL's constants as decimal numbers.
    R_CreateImage("m", pic.data(), 4, 4, 1, 0, GL_REPEAT);
    fakeGL.calls.clear();
    R_SetTextureMode("gl_nearest");
    auto params = CallsStarting("TexParameterf(3553,10241"); // MIN_FILTER
    // The prefix is GL_TEXTURE_2D with GL_TEXTURE_MIN_FILTER, and 9728 is GL_NEAREST. The list is
    // checked for being empty first because back() needs an element.
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params.back(), "TexParameterf(3553,10241,9728)");
    fake.printed[0] = 0;
    R_SetTextureMode("GL_BOGUS");
    EXPECT_STREQ(fake.printed, "bad filter name\n");
    glConfig.hardwareType = HARDWARE_VOODOO_BANSHEE;
    fake.printed[0] = 0;
    fakeGL.calls.clear();
    R_SetTextureMode("GL_LINEAR_MIPMAP_LINEAR");
    EXPECT_STREQ(fake.printed, "Refusing to set trilinear on a voodoo.\n");
    // Trilinear would be 9987. The setting falls back to 9985, GL_LINEAR_MIPMAP_NEAREST, instead
    // of being ignored.
    EXPECT_EQ(CallsStarting("TexParameterf(3553,10241").back(), "TexParameterf(3553,10241,9985)");
}

TEST_F(Images, ImageList)
{
    fake.printed[0] = 0;
    R_ListImagesCmd();
    std::string out = fake.printed;
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // output begins with the heading.
    EXPECT_EQ(out.rfind("\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n", 0), 0u);
    EXPECT_NE(
        out.find(
            "   0:   16   16  yes   0   RGBA rept  *default\n   1:    8    8  no   0   RGB  rept  *white\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(" total images\n\n"), std::string::npos);
}

// Deletes the textures one call per image and binds once for each of the two texture units, so
// neither goes on pointing at a deleted texture.
TEST_F(Images, DeleteAllUnbindsBothUnits)
{
    R_DeleteAllImages();
    EXPECT_EQ(R_ImageCount(), 0);
    auto binds = CallsStarting("BindTexture");
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(CallsStarting("DeleteTextures").size(), 37u); // the built-in images
}

// ---------------------------------------------------------------- kept images

class KeptImages : public Images {
  protected:
    // Does the base fixture's start itself, because the settings have to be in place before the
    // image table is started again; the base TearDown still applies.
    void SetUp() override
    {
        FakeDrawStart();
        SetSetting("r_cacheShaders", "1");
        SetSetting("r_cache", "1");
        // The record origin is fixed at the start of the renderer.
        R_DeleteAllImages();
        R_InitImageTable();
    }
    // A level change: keep, start again.
    void NextLevel()
    {
        // Keeping comes first: the images have to be set aside before the new table is started
        // with built-in images of its own.
        R_KeepImages();
        R_InitImageTable();
    }
};

TEST_F(KeptImages, RevivedInOtherCaseWithItsTexture)
{
    auto pic = SolidPixels(8, 8, 1, 2, 3, 255);
    WriteWhole(FakePath("pics/kept.tga"), TGAFile(1, 1, SolidPixels(1, 1, 1, 2, 3, 4)));
    textureImage_t *kept = R_FindImageFile("pics/kept.tga", 0, 0, GL_CLAMP);
    ASSERT_NE(kept, nullptr);
    // Copied now because the revived image turns out to be the same record; reading the number
    // from it later would compare a value with itself.
    int texnum = kept->texnum;
    NextLevel();
    EXPECT_GT(R_KeptImageCount(), 0);
    int reads = fakeReads;
    // Kept images are found whatever the case of the name, unlike images of the current level,
    // where "pics/case" and "pics/CASE" are two.
    textureImage_t *again = R_FindImageFile("PICS/Kept.tga", 0, 0, GL_CLAMP);
    EXPECT_EQ(again, kept);
    EXPECT_EQ(again->texnum, texnum);
    EXPECT_EQ(fakeReads, reads) << "revived without reading the file";
    // New images never take a kept texture number.
    textureImage_t *fresh = R_CreateImage("fresh", pic.data(), 8, 8, 0, 0, GL_CLAMP);
    for (int i = 0; i < R_ImageCount(); i++) {
        if (R_ImageByIndex(i) != fresh) {
            EXPECT_NE(R_ImageByIndex(i)->texnum, fresh->texnum);
        }
    }
}

TEST_F(KeptImages, BuiltinsAreNotRevivedAndPurgeGoesOneAtATime)
{
    // The old record is still there after the level change, since it is kept, but the new level
    // makes its own *white and refuses to revive this one.
    textureImage_t *oldWhite = tr.whiteImage;
    int before = R_ImageCount();
    NextLevel();
    EXPECT_NE(tr.whiteImage, oldWhite);
    EXPECT_EQ(R_ReviveKeptImage(oldWhite), 0);
    int kept = R_KeptImageCount();
    EXPECT_EQ(kept, before);
    fakeGL.calls.clear();
    for (int i = 0; i < before; i++) {
        // Each call deletes one texture, so the work of clearing a level's images can be spread
        // out.
        R_PurgeKeptImages(1);
        EXPECT_EQ((int)CallsStarting("DeleteTextures").size(), i + 1);
    }
    EXPECT_EQ(R_KeptImageCount(), kept) << "the pass over the last bucket zeroes it";
    // This extra call finds nothing left to delete, as the unchanged number of deletions shows,
    // but it sets the count to 0.
    R_PurgeKeptImages(1);
    EXPECT_EQ(R_KeptImageCount(), 0);
    EXPECT_EQ((int)CallsStarting("DeleteTextures").size(), before);
}

// Kept images still own their texture numbers. Restarting the numbering would give a number to two
// images, so a reset asked for in this state has to answer above 0.
TEST_F(KeptImages, TexnumTableKeptWhileImagesAreKept)
{
    NextLevel();
    EXPECT_GT(R_ResetTexnumTable(0), 0);
    // The new level's built-in images got numbers the kept ones do not hold.
    EXPECT_NE(tr.whiteImage->texnum, tr.defaultImage->texnum);
}

TEST_F(KeptImages, NothingKeptWithoutShaderCaching)
{
    // r_cache stays on, so this setting alone stops the keeping. The table is then started again
    // under the new value.
    SetSetting("r_cacheShaders", "0");
    R_DeleteAllImages();
    R_InitImageTable();
    R_KeepImages();
    EXPECT_EQ(R_KeptImageCount(), 0);
    // A purge with nothing kept must leave the count at 0.
    R_PurgeKeptImages(1);
    EXPECT_EQ(R_KeptImageCount(), 0);
}

TEST_F(Images, ImageCachePreload)
{
    // The first line has a name only, which stands for mipmap 0, picmip 0 and wrap mode 0; the
    // second gives all three.
    WriteWhole(FakePath("image.cache"), "pics/solo.tga\npics/three.tga 1 1 10497\n");
    std::string tga = TGAFile(2, 2, SolidPixels(2, 2, 127, 127, 127, 127));
    WriteWhole(FakePath("pics/solo.tga"), tga);
    WriteWhole(FakePath("pics/three.tga"), tga);
    // The fixture started the table before this list existed, so it has to be started again to
    // read it.
    R_DeleteAllImages();
    int reads = fakeReads;
    R_InitImageTable();
    EXPECT_EQ(fakeReads, reads + 3) << "the list and both images";
    // The wrap mode of 0 matches the short line, so the lookup has no difference to warn of.
    textureImage_t *solo = R_FindImageFile("pics/solo.tga", 0, 0, 0);
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(solo->mipmap, 0);
    EXPECT_EQ(solo->allowPicmip, 0);
    EXPECT_EQ(solo->wrapClampMode, 0);
    textureImage_t *three = R_FindImageFile("pics/three.tga", 1, 1, GL_REPEAT);
    EXPECT_EQ(three->mipmap, 1);
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
}

// Damaged pictures behind the registration that answers the default (the
// client's own media): each is read once, warned of by name with its
// loader's reason, and gives the default shader; the same file as a
// level's texture keeps its drop error.
TEST_F(Images, TheDefaultingRegistrationWarnsOfDamagedFiles)
{
    // Keeps the header of a good 4 x 4 picture, to which the cases add what is wrong.
    std::string header = TGAFile(4, 4, SolidPixels(4, 4, 1, 2, 3, 255)).substr(0, TGA_HEADER);
    std::string colourMapped = header;
    colourMapped[1] = 1; // a palette
    colourMapped[2] = 1; // of indexes
    // A complete palette and all 16 indexes, so the file is refused for its type and not for being
    // too short.
    colourMapped += std::string(256 * 3 + 16, 7);
    struct Case {
        const char *shader, *file;
        std::string data;
        const char *message;
    } cases[] = {
        { "pics/cmap", "pics/cmap.tga", colourMapped,
          "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n" },
        { "pics/cut", "pics/cut.tga", header + "abc", "LoadTGA: pics/cut.tga is truncated\n" },
        // No TGA of the name: its JPEG is read, and is damaged.
        { "pics/photo", "pics/photo.jpg", std::string("\xff\xd8\xff\xe0 not a picture", 19),
          "LoadJPG: pics/photo.jpg: " },
        { "pics/bitmap.bmp", "pics/bitmap.bmp", "XM and nothing more",
          "LoadBMP: only Windows-style BMP files supported (pics/bitmap.bmp)\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        WriteWhole(FakePath(c.file), c.data);
        fake.printed[0] = 0;
        int reads = fakeReads;
        // Starts at -1 so that the 0 below, the default shader, must have come from the call.
        shaderHandle_t handle = -1;
        ASSERT_FALSE(RaisesError([&] { handle = RE_RegisterShaderOrDefault(c.shader); })) << fake.errorText;
        EXPECT_EQ(handle, 0);
        std::string printed = fake.printed;
        // The warning names the file actually read, with its extension, though the shader name in
        // the first three cases has none.
        EXPECT_NE(printed.find(std::string("WARNING: ") + c.file + " not loaded: " + c.message),
                  std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("trying"), std::string::npos)
            << "the damaged file is the image's: " << printed;
        EXPECT_LE(fakeReads - reads, 2) << "the TGA tried, then the damaged file once";
        // The flag applies only during that registration. Left set, it would turn the drop error
        // expected next into a warning.
        EXPECT_EQ(tr.warnOfDamagedMedia, 0);

        EXPECT_TRUE(RaisesError([&] { R_FindImageFile(c.file, 1, 1, GL_REPEAT); }));
        EXPECT_NE(strstr(fake.errorText, c.message), nullptr) << fake.errorText;
        EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
    }
    EXPECT_EQ(fake.zoneBlocks, 0);
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);

    // A sound picture registers as the plain registration does.
    WriteWhole(FakePath("pics/sound.tga"), TGAFile(2, 2, SolidPixels(2, 2, 9, 9, 9, 255)));
    shaderHandle_t sound = RE_RegisterShaderOrDefault("pics/sound");
    EXPECT_NE(sound, 0);
    // Both registrations share one shader: the plain call finds the one just made.
    EXPECT_EQ(RE_RegisterShader("pics/sound"), sound);
}

// A damaged picture named by image.cache, which every renderer start reads
// (inside an error's recovery too): it is left out with a warning, the
// others load, and the level that uses it gets its drop error.
TEST_F(Images, ImageCachePreloadLeavesDamagedPicturesOut)
{
    // The damaged picture comes first, so loading the second one shows that the list is read on
    // past it.
    WriteWhole(FakePath("image.cache"), "pics/cut.tga 1 1 10497\npics/solo.tga\n");
    std::string tga = TGAFile(2, 2, SolidPixels(2, 2, 127, 127, 127, 127));
    // Five bytes of pixel data are too few for the four pixels the header announces.
    WriteWhole(FakePath("pics/cut.tga"), tga.substr(0, TGA_HEADER + 5));
    WriteWhole(FakePath("pics/solo.tga"), tga);
    R_DeleteAllImages();
    fake.printed[0] = 0;
    ASSERT_FALSE(RaisesError([] { R_InitImageTable(); })) << fake.errorText;
    EXPECT_NE(strstr(fake.printed, "WARNING: pics/cut.tga not loaded: LoadTGA: pics/cut.tga is truncated\n"),
              nullptr)
        << fake.printed;
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    EXPECT_EQ(tr.warnOfDamagedMedia, 0);
    int reads = fakeReads;
    EXPECT_NE(R_FindImageFile("pics/solo.tga", 0, 0, 0), nullptr);
    EXPECT_EQ(fakeReads, reads) << "preloaded";
    // The picture was left out altogether and no empty image stands in for it, so the lookup reads
    // the file again and meets the same damage.
    EXPECT_TRUE(RaisesError([] { R_FindImageFile("pics/cut.tga", 1, 1, GL_REPEAT); }));
    EXPECT_NE(strstr(fake.errorText, "LoadTGA: pics/cut.tga is truncated"), nullptr) << fake.errorText;
}

} // namespace
