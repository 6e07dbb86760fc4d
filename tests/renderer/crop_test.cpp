// The "cropimages" tool: arguments, the folder walk and its numbering, the
// black level and border fade, and the TGA files it writes (read back by
// the renderer's own reader and by ImageMagick).
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "renderer/tr_crop.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image_files.h"

namespace {

// A 24-bit bottom-up TGA of w x h with pixel (x, y from the top) given.
std::string MakeTGA(int w, int h, uint8_t (*px)(int x, int y, int c))
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = (char)w;
    s[13] = (char)(w >> 8);
    s[14] = (char)h;
    s[15] = (char)(h >> 8);
    s[16] = 32;
    for (int y = h - 1; y >= 0; y--)
        for (int x = 0; x < w; x++) {
            s += (char)px(x, y, 2);
            s += (char)px(x, y, 1);
            s += (char)px(x, y, 0);
            s += (char)px(x, y, 3);
        }
    return s;
}

uint8_t Source(int x, int y, int c)
{
    return (uint8_t)(c == 3 ? 200 : 60 + x + y * c);
}

class Crop : public ::testing::Test {
  protected:
    void SetUp() override { FakeRendererStart(); }
    void TearDown() override
    {
        R_FreeScratchBuffers();
        RunShell(std::string("rm -rf '") + fake.root + "'");
    }
};

TEST_F(Crop, TooFewArgumentsPrintTheSyntax)
{
    FakeCommand({ "cropimages", "sprites", ".tga", "64" });
    R_CropImages_f();
    EXPECT_STREQ(fake.printed, "syntax: cropimages <dir> <extension> <maxWidth> <maxHeight> <alpha 0/1>\n"
                               "eg: 'cropimages sprites/fire1 .tga 64 64 0'\n");
    fake.printed[0] = 0;
    FakeCommand({ "cropimages", "sprites", ".tga", "64", "64" });
    R_CropImages_f();
    EXPECT_STREQ(fake.printed, "no '.tga' files in directory 'sprites'\n");
}

TEST_F(Crop, FolderIsNumberedByListPositionSkippingItsOwnSprites)
{
    std::string pic = MakeTGA(80, 40, Source);
    WriteWhole(FakePath("fire/a.tga"), pic);
    mkdir(FakePath("fire/b_broken.tga").c_str(), 0755); // unreadable: reported, not fatal
    WriteWhole(FakePath("fire/c.tga"), pic);
    WriteWhole(FakePath("fire/spr999.tga"), pic); // earlier output: skipped
    WriteWhole(FakePath("fire/z.tga"), pic);
    FakeCommand({ "cropimages", "fire", ".tga", "32", "16", "1" });
    R_CropImages_f();
    EXPECT_STREQ(fake.printed, "5 files found, beginning processing..\n"
                               "...cropping 'fire/a.tga'.. done.\n"
                               "...cropping 'fire/b_broken.tga'.. error reading file, ignoring.\n"
                               "...cropping 'fire/c.tga'.. done.\n"
                               "...cropping 'fire/z.tga'.. done.\n");
    EXPECT_EQ(fake.zoneBlocks, 0);
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    for (const char *out : { "fire/spr000.tga", "fire/spr002.tga", "fire/spr004.tga" }) {
        SCOPED_TRACE(out);
        std::string data = ReadWholeFile(FakePath(out));
        ASSERT_EQ(data.size(), 18u + 32 * 16 * 4);
        std::string header(18, '\0');
        header[2] = 2;
        header[12] = 32;
        header[14] = 16;
        header[16] = 32;
        EXPECT_EQ(data.substr(0, 18), header);
    }
    EXPECT_NE(access(FakePath("fire/spr001.tga").c_str(), F_OK), 0);

    // The sprite reads back through the renderer's own reader; its corner
    // mixes in the zeroed frame and its middle kept the source alpha.
    uint8_t *pixels;
    int w, h;
    R_ReadImageFile("fire/spr000.tga", &pixels, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_LT(pixels[3], 200);
    EXPECT_EQ(pixels[(8 * 32 + 16) * 4 + 3], 200);

    std::string im = ImageMagick();
    if (!im.empty()) {
        std::string identify = im.substr(0, im.rfind("convert")) + "identify";
        EXPECT_EQ(RunShell(identify + " -format '%w %h %m' '" + FakePath("fire/spr002.tga") + "'"),
                  "32 16 TGA");
    }
}

TEST_F(Crop, WithoutAlphaTheFileIs24Bit)
{
    WriteWhole(FakePath("s/one.tga"), MakeTGA(40, 40, Source));
    R_CropImages("s", ".tga", 8, 8, 0);
    std::string data = ReadWholeFile(FakePath("s/spr000.tga"));
    ASSERT_EQ(data.size(), 18u + 8 * 8 * 3);
    EXPECT_EQ((uint8_t)data[16], 24);
}

TEST_F(Crop, PreparationLevelsAndFadesTheBorders)
{
    const int W = 120, H = 60; // fade band b = 3
    std::vector<uint8_t> pic(W * H * 4);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t *p = &pic[(y * W + x) * 4];
            p[0] = (uint8_t)(x < 8 && y == 0 ? 3 + x : 255);        // black level 10 in red
            p[1] = (uint8_t)(x < 8 && y == 0 ? 90 : (x * 2) & 255); // no green value <= 70 in 8
            p[2] = (uint8_t)((x + y) & 255);
            p[3] = 99;
        }
    std::vector<uint8_t> before = pic;
    R_PrepareSpriteImage(pic.data(), W, H);
    float mr = 10 + 4, gr = 255.0f / (255.0f - mr);
    float mg = 0 + 4, gg = 255.0f / (255.0f - mg);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *p = &pic[(y * W + x) * 4];
            const uint8_t *b = &before[(y * W + x) * 4];
            int d = std::min(std::min(x, W - 1 - x), std::min(y, H - 1 - y));
            if (d == 0) {
                ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
            } else if (d >= 3) {
                double r = b[0] - mr <= 0 ? 0 : std::min(255.0, (b[0] - mr) * (double)gr);
                double g = b[1] - mg <= 0 ? 0 : std::min(255.0, (b[1] - mg) * (double)gg);
                ASSERT_EQ(p[0], (int)r) << x << "," << y;
                ASSERT_EQ(p[1], (int)g) << x << "," << y;
                ASSERT_EQ(p[3], 99);
            } else {
                // The band: darker or zeroed, never brighter than levelled.
                double r = b[0] - mr <= 0 ? 0 : std::min(255.0, (b[0] - mr) * (double)gr);
                ASSERT_LE(p[0], (int)r);
                ASSERT_TRUE(p[3] == 99 || p[3] == 0);
            }
        }
    // 255 lands just short of 255 after the single-precision gain of
    // most black levels, 10 among them.
    EXPECT_EQ(pic[(30 * W + 60) * 4 + 0], 254);

    // Narrower than 40 pixels: levels only, no fade.
    std::vector<uint8_t> small(20 * 4 * 4, 200);
    R_PrepareSpriteImage(small.data(), 20, 4);
    EXPECT_NE(small[0], 0);
    EXPECT_EQ(small[3], 200);
}

void *TempThatDoesNotFit(int size)
{
    FakeError(ERRLEVEL_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
    return nullptr;
}

// A drop error in the middle of the folder leaves the command's file list
// and sprite to the recovery's shutdown, which gives them back.
TEST_F(Crop, DropErrorInTheFolderLeavesNothingAfterTheRecovery)
{
    std::string badType = MakeTGA(8, 8, Source);
    badType[2] = 1; // colour-mapped
    const struct {
        const char *what, *extension, *damaged;
        std::string data;
        bool tempFails;
    } cases[] = {
        { "a TGA of a kind not read", ".tga", "d/b.tga", badType, false },
        { "a BMP without its mark", ".bmp", "d/b.bmp", std::string("XM") + std::string(60, '\0'), false },
        { "a JPEG that is none", ".jpg", "d/b.jpg", std::string("not a picture at all"), false },
        { "a sprite whose write finds no temporary memory", ".tga", nullptr, "", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunShell(std::string("rm -rf '") + fake.root + "'");
        FakeRendererStart();
        WriteWhole(FakePath("d/a.tga"), MakeTGA(40, 40, Source));
        if (c.damaged)
            WriteWhole(FakePath(c.damaged), c.data);
        if (c.tempFails)
            fakeImports.Hunk_AllocateTempMemory = TempThatDoesNotFit;
        FakeCommand({ "cropimages", "d", c.extension, "16", "16", "0" });
        EXPECT_TRUE(RaisesError([] { R_CropImages_f(); }));
        // What the error's recovery runs: the renderer's shutdown.
        R_ReleaseAllHeld();
        EXPECT_EQ(fake.nameLists, 0);
        EXPECT_EQ(fake.zoneBlocks, 0);
        EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    }
}

} // namespace
