// Built-in images, the gamma, intensity and overbright tables and the fog
// table, checked against the formulas computed here in double precision.
#include <gtest/gtest.h>
#include <math.h>
#include "fixtures/renderer_fixture.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_image.h"
#include "renderer/tr_seams.h"

namespace {

// Stands in for the renderer's image creation and border calls with versions that only record
// their arguments, then drives the table and image builders through settings and glConfig. The
// records, the ramp count and the display settings are shared globals that the fixture clears
// before each test, so positions in the image record count from that test's first image. The image
// test builds the colour and fog tables first, because the pixels it expects are worked out from
// them.
struct Created {
    std::string name;
    std::vector<uint8_t> pixels;
    int width, height, mipmap, picmip, wrap;
};
std::vector<Created> created;
// Used only for their addresses. Slots are handed out from 1, and 37 images fit in 64 without a
// slot being given twice.
textureImage_t images[64];
// The borders given, by image.
std::vector<std::pair<textureImage_t *, std::vector<float>>> borders;

int ramps;
void FakeRamps(const uint8_t *r, const uint8_t *g, const uint8_t *b)
{
    // The comparison below is of addresses: red must be the renderer's own table, not an equal
    // copy.
    ramps++;
    EXPECT_EQ(r, tr.gammaTable);
}

class Builtin : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeRendererStart();
        // A test that never calls Display therefore runs windowed and without hardware gamma.
        memset(&glConfig, 0, sizeof(glConfig));
        R_ResetSession();
        created.clear();
        borders.clear();
        ramps = 0;
        r_testSeams.loadGammaRamps = FakeRamps;
    }
    void TearDown() override { RunShell(std::string("rm -rf '") + fake.root + "'"); }
    void Display(int hardwareGamma, int fullscreen, int colorBits)
    {
        glConfig.hardwareGamma = hardwareGamma;
        glConfig.fullscreen = fullscreen;
        glConfig.colorBits = colorBits;
    }
};

} // namespace

// Defined outside the unnamed namespace so that the renderer's calls link to it.
textureImage_t *R_CreateImage(const char *name, const uint8_t *pixels, int width, int height, int mipmap,
                              int allowPicmip, int wrapClampMode)
{
    // Four bytes a pixel are copied, so the checks do not depend on how long the caller keeps its
    // buffer.
    created.push_back({ name, std::vector<uint8_t>(pixels, pixels + width * height * 4), width, height,
                        mipmap, allowPicmip, wrapClampMode });
    // The size is read after the push, so the first image gets images[1].
    return &images[created.size() % 64];
}

void R_SetImageBorderColor(textureImage_t *image, const float color[4])
{
    borders.push_back({ image, std::vector<float>(color, color + 4) });
}

namespace {

TEST_F(Builtin, OverbrightBitsFollowTheDisplay)
{
    // A setting of 3 is cut to 2 at 32 bits and to 1 at 16; a window or missing hardware gamma
    // gives 0, as does a negative setting.
    struct {
        const char *setting;
        int hw, full, bits, want;
    } cases[] = {
        { "1", 1, 1, 32, 1 }, { "3", 1, 1, 32, 2 },  { "3", 1, 1, 16, 1 }, { "2", 0, 1, 32, 0 },
        { "2", 1, 0, 32, 0 }, { "-1", 1, 1, 32, 0 }, { "0", 1, 1, 32, 0 },
    };
    for (auto &c : cases) {
        SetVar(&fake.overbright, c.setting);
        Display(c.hw, c.full, c.bits);
        R_BuildColorTables();
        EXPECT_EQ(tr.overbrightBits, c.want) << c.setting << " " << c.hw << c.full << c.bits;
        EXPECT_FLOAT_EQ(tr.identityLight, 1.0f / (1 << c.want));
        // Truncated, not rounded: two bits give 255 / 4 = 63.75, stored as 63.
        EXPECT_EQ(tr.identityLightByte, (int)(255.0 / (1 << c.want)));
    }
    // Six of the seven cases have hardware gamma; the windowed one counts too, although its
    // overbright bits are 0.
    EXPECT_EQ(ramps, 6); // once per build with hardware gamma
}

TEST_F(Builtin, GammaAndIntensityTables)
{
    // Gamma 1 with one overbright bit: doubled and clamped, 200 -> 255.
    SetVar(&fake.overbright, "1");
    Display(1, 1, 32);
    R_BuildColorTables();
    EXPECT_EQ(tr.gammaTable[200], 255);
    EXPECT_EQ(tr.gammaTable[100], 200);
    EXPECT_EQ(tr.gammaTable[0], 0);

    SetVar(&fake.overbright, "0");
    SetVar(&fake.gamma, "1.7");
    SetVar(&fake.intensity, "1.5");
    // Emptied so that the check after the build shows that settings within range are not written
    // back.
    fake.assigned[0] = 0;
    R_BuildColorTables();
    int differ = 0;
    for (int i = 0; i < 256; i++) {
        int want = (int)(255 * pow(i / 255.0, 1 / 1.7) + 0.5);
        // One step of difference is allowed for rounding, but in no more than two entries of the
        // whole table.
        EXPECT_LE(abs(tr.gammaTable[i] - want), 1) << i;
        differ += tr.gammaTable[i] != want;
        // Entry 170 reaches exactly 255, and everything above it is clamped.
        EXPECT_EQ(tr.intensityTable[i], std::min(255, (int)(i * 1.5))) << i;
    }
    EXPECT_LE(differ, 2);
    EXPECT_STREQ(fake.assigned, "");

    uint8_t bytes[3] = { 0, 100, 255 };
    R_ApplyGammaTable(bytes, 3);
    EXPECT_EQ(bytes[1], tr.gammaTable[100]);
}

TEST_F(Builtin, OutOfRangeSettingsAreCorrected)
{
    SetVar(&fake.gamma, "0.2");
    SetVar(&fake.intensity, "0.5");
    R_BuildColorTables();
    EXPECT_STREQ(fake.assigned, "r_intensity=1;r_gamma=0.5;");
    EXPECT_EQ(tr.intensityTable[77], 77);
    // Gamma was raised to 0.5, so the exponent is 1 / 0.5 = 2 and entry 128 becomes 64.
    EXPECT_EQ(tr.gammaTable[128], (int)(255 * pow(128 / 255.0, 2.0) + 0.5));
    fake.assigned[0] = 0;
    SetVar(&fake.gamma, "4");
    SetVar(&fake.intensity, "1");
    R_BuildColorTables();
    // The log was emptied before this build, so an intensity of exactly 1 is assigned again as
    // well.
    EXPECT_STREQ(fake.assigned, "r_intensity=1;r_gamma=3.0;");
    EXPECT_EQ(ramps, 0);
}

TEST_F(Builtin, FogTableAndOpacity)
{
    R_BuildFogTable();
    for (int i = 0; i < 256; i++)
        EXPECT_NEAR(tr.fogTable[i], sqrt(i / 255.0), 1e-6);
    EXPECT_FLOAT_EQ(R_FogOpacity(0.5f, 0.5f), tr.fogTable[255]);
    EXPECT_FLOAT_EQ(R_FogOpacity(0.5f, 0.5f), 1.0f);
    // The cutoffs return exactly 0, hence the exact comparison.
    EXPECT_EQ(R_FogOpacity(0.001f, 0.5f), 0.0f); // below 1/512
    EXPECT_EQ(R_FogOpacity(0.5f, 0.01f), 0.0f);  // t below 1/32
    // s = 0.01 - 1/512, scaled by (0.5 - 1/32) x 16/15 = 0.5, then by 8.
    EXPECT_FLOAT_EQ(R_FogOpacity(0.01f, 0.5f), tr.fogTable[(int)((0.01 - 1 / 512.0) * 0.5 * 8 * 255)]);
    // From t = 31/32 on, s is not scaled by t.
    EXPECT_FLOAT_EQ(R_FogOpacity(0.01f, 0.99f), tr.fogTable[(int)((0.01 - 1 / 512.0) * 8 * 255)]);
}

TEST_F(Builtin, ImagesInOrderWithTheirContents)
{
    SetVar(&fake.overbright, "1");
    Display(1, 1, 32);
    R_BuildColorTables();
    R_BuildFogTable();
    R_MakeBuiltinImages();
    // The 32 are the scratch images, which sit between the identity light and dlight images.
    ASSERT_EQ(created.size(), 5u + 32);
    const int R = GL_REPEAT_MODE, C = GL_CLAMP_MODE;
    struct {
        const char *name;
        int w, h, mip, picmip, wrap;
    } want[] = { { "*default", 16, 16, 1, 0, R },     { "*white", 8, 8, 0, 0, R },
                 { "*identityLight", 8, 8, 0, 0, R }, { "*scratch", 16, 16, 0, 1, C },
                 { "*dlight", 16, 16, 0, 0, C },      { "*fog", 256, 32, 0, 0, C } };
    for (size_t i = 0; i < created.size(); i++) {
        // Images 0 to 2 have their own rows, 3 to 34 share the scratch row, and 35 and 36 map to
        // rows 4 and 5.
        size_t row = i < 3 ? i : i < 35 ? 3 : i - 31;
        SCOPED_TRACE(i);
        EXPECT_EQ(created[i].name, want[row].name);
        EXPECT_EQ(created[i].width, want[row].w);
        EXPECT_EQ(created[i].height, want[row].h);
        EXPECT_EQ(created[i].mipmap, want[row].mip);
        EXPECT_EQ(created[i].picmip, want[row].picmip);
        EXPECT_EQ(created[i].wrap, want[row].wrap);
    }
    const std::vector<uint8_t> &def = created[0].pixels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The one-pixel frame is opaque black; inside it all four channels, alpha included,
            // are 32.
            bool border = x == 0 || y == 0 || x == 15 || y == 15;
            const uint8_t *p = &def[(y * 16 + x) * 4];
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(p[c], border ? (c == 3 ? 255 : 0) : 32);
        }
    for (uint8_t b : created[1].pixels)
        EXPECT_EQ(b, 255);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(created[2].pixels[i * 4], 127); // 255 x 1/2
        EXPECT_EQ(created[2].pixels[i * 4 + 3], 255);
    }
    const std::vector<uint8_t> &dl = created[35].pixels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The centre lies between pixels, so the divisor is never 0. Beside it 4000 / 0.5 is
            // clamped to 255; at x = 0, y = 7 the result is 70, under the cutoff of 75, so the
            // outermost pixels are black.
            int v = (int)(4000 / ((7.5 - x) * (7.5 - x) + (7.5 - y) * (7.5 - y)));
            v = v > 255 ? 255 : v < 75 ? 0 : v;
            const uint8_t *p = &dl[(y * 16 + x) * 4];
            EXPECT_EQ(p[0], v) << x << "," << y;
            EXPECT_EQ(p[1], v);
            EXPECT_EQ(p[3], 255);
        }
    const std::vector<uint8_t> &fog = created[36].pixels;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 256; x++) {
            const uint8_t *p = &fog[(y * 256 + x) * 4];
            // The AND is 255 only when all three colours are; the fog's shape is in alpha alone.
            EXPECT_EQ(p[0] & p[1] & p[2], 255);
            // Sampled at pixel centres, so row 0 has t = 1/64.
            EXPECT_EQ(p[3], (int)(255 * R_FogOpacity((x + 0.5f) / 256, (y + 0.5f) / 32)));
        }
    EXPECT_EQ(fog[3], 0);                          // first row: t below 1/32
    EXPECT_EQ(fog[(16 * 256 + 255) * 4 + 3], 255); // far column: opaque
    EXPECT_EQ(tr.defaultImage, &images[1]);
    // Fog is the 37th image created, so this also fixes its place as the last.
    EXPECT_EQ(tr.fogImage, &images[37]);
    // Only the fog image has a border: opaque white, the fog's full colour
    // where clamped sampling reaches past its last column.
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(borders[0].first, tr.fogImage);
    EXPECT_EQ(borders[0].second, std::vector<float>({ 1, 1, 1, 1 }));
}

} // namespace
