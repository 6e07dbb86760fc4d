// The wave tables, the waveform rule and the procedural noise, checked
// against an independent single-precision reference (shader_oracle.py).
#include <gtest/gtest.h>
#include <math.h>
#include <sstream>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_noise.h"
#include "renderer/tr_wave.h"

namespace {

// Runs the reference script with the given arguments and splits what it prints at newlines, one
// string per result. Nothing here reports a failed script, so callers assert the number of lines
// before they index into them.
std::vector<std::string> Oracle(const std::string &args)
{
    std::string out = RunShell("python3 " KEST_SOURCE_DIR "/tests/renderer/shader_oracle.py " + args);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Waves : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        R_BuildWaveTables(&tr.waves);
        R_BuildNoiseTables();
    }
    void TearDown() override { FakeDrawStop(); }
};

TEST_F(Waves, NoiseTablesMatchTheReferenceGenerator)
{
    auto lines = Oracle("noise");
    ASSERT_EQ(lines.size(), 256u);
    for (int i = 0; i < 256; i++) {
        float value;
        int perm;
        // The text is read straight into a float and compared for equality below, so the reference
        // must print enough digits to give back the same bits.
        ASSERT_EQ(sscanf(lines[i].c_str(), "%g %d", &value, &perm), 2);
        EXPECT_EQ(tr.noiseTable[i], value) << i;
        EXPECT_EQ(tr.noiseBytes[i], perm) << i;
    }
    // The published first entries.
    EXPECT_NEAR(tr.noiseTable[0], -0.798151f, 1e-6);
    EXPECT_NEAR(tr.noiseTable[3], -0.330485f, 1e-6);
    const int firstPerm[8] = { 147, 41, 80, 143, 31, 51, 119, 33 };
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(tr.noiseBytes[i], firstPerm[i]);
    // A second start gives the same tables.
    float before[256];
    // The copy is compared byte for byte after the rebuild, so a generator that carried on its
    // sequence instead of starting over would be caught.
    memcpy(before, tr.noiseTable, sizeof(before));
    R_BuildNoiseTables();
    EXPECT_EQ(memcmp(before, tr.noiseTable, sizeof(before)), 0);
}

TEST_F(Waves, Noise4DMatchesTheReferenceAndItsProperties)
{
    const float points[][4] = { { 0.5f, 0.25f, 0.75f, 0.125f },
                                { -3.3f, 7.9f, 100.01f, -0.5f },
                                { 12.0f, -1.0f, 3.0f, 250.75f },
                                { 0.98f, 100.0f, 0.0f, 1.5f } };
    std::string args = "noise4d";
    for (auto &p : points) {
        char b[128];
        // Nine significant digits identify a float uniquely, so the reference starts from exactly
        // the same inputs and the results can be compared for equality.
        snprintf(b, sizeof(b), " %.9g %.9g %.9g %.9g", p[0], p[1], p[2], p[3]);
        args += b;
    }
    auto lines = Oracle(args);
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(R_Noise4D(points[i][0], points[i][1], points[i][2], points[i][3]),
                  (float)atof(lines[i].c_str()))
            << i;
    }
    // Integer coordinates answer a table entry exactly.
    auto perm = [](int v) { return (int)tr.noiseBytes[v & 255]; };
    int a = 3, b = -7, c = 12, d = 300;
    // The lookup nests from t inwards to x, and each sum wraps through the mask: d = 300 reads
    // entry 300 & 255 = 44, and a negative sum wraps to the top of the table.
    EXPECT_EQ(R_Noise4D(a, b, c, d), tr.noiseTable[perm(a + perm(b + perm(c + perm(d))))]);
    // Bounded, and periodic with 256 on every axis, negative sides included.
    for (int i = 0; i < 200; i++) {
        float x = i * 0.37f - 30, y = i * -0.61f + 5, z = i * 0.13f, t = -i * 0.29f;
        float v = R_Noise4D(x, y, z, t);
        EXPECT_LE(fabsf(v), 1.0f);
        // Moving a coordinate by 256 costs it low bits (floats between 256 and 512 are about 3e-5
        // apart), so the shifted noise can match only within a tolerance.
        EXPECT_NEAR(R_Noise4D(x + 256, y, z, t), v, 1e-4);
        EXPECT_NEAR(R_Noise4D(x, y - 256, z, t), v, 1e-4);
        EXPECT_NEAR(R_Noise4D(x, y, z + 256, t), v, 1e-4);
        EXPECT_NEAR(R_Noise4D(x, y, z, t - 256), v, 1e-4);
    }
}

TEST_F(Waves, TablesHoldTheirShapes)
{
    auto lines = Oracle("sine");
    ASSERT_EQ(lines.size(), 1024u);
    for (int i = 0; i < 1024; i++) {
        float want = (float)atof(lines[i].c_str());
        // The library's sinf may differ from the reference in the last bit.
        EXPECT_NEAR(tr.waves.sine[i], want, fabsf(want) * 1.2e-7f + 1e-12f) << i;
    }
    // The sine steps by 360 / 1023 degrees, so its last entry is a full turn. Entry 256 is
    // therefore 90.09 degrees, just past the peak, and entry 512 is 180.18 degrees, already below
    // zero.
    EXPECT_LT(tr.waves.sine[256], 1.0f);
    EXPECT_GT(tr.waves.sine[256], 0.99999f);
    EXPECT_NEAR(tr.waves.sine[512], -0.00307f, 1e-5);
    EXPECT_NEAR(tr.waves.sine[1023], 1.748e-7f, 1e-9) << "sin 360 in single precision";
    // These four shapes step by 1 / 1024 instead. The triangle moves by 1 / 256 an entry: entry
    // 384 is 1 - 128 / 256 = 0.5, and entry 511 is 1 - 255 / 256.
    struct Row {
        int index;
        float square, triangle, saw, inverse;
    } rows[] = {
        { 0, 1, 0, 0, 1 },
        { 128, 1, 0.5f, 0.125f, 0.875f },
        { 256, 1, 1, 0.25f, 0.75f },
        { 384, 1, 0.5f, 0.375f, 0.625f },
        { 511, 1, 1.0f / 256, 511.0f / 1024, 513.0f / 1024 },
        { 512, -1, 0, 0.5f, 0.5f },
        { 768, -1, -1, 0.75f, 0.25f },
        { 1023, -1, -1.0f / 256, 1023.0f / 1024, 1.0f / 1024 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(tr.waves.square[r.index], r.square);
        EXPECT_FLOAT_EQ(tr.waves.triangle[r.index], r.triangle);
        EXPECT_EQ(tr.waves.sawTooth[r.index], r.saw);
        EXPECT_EQ(tr.waves.inverseSawTooth[r.index], r.inverse);
    }
}

TEST_F(Waves, WaveRuleRoundsItsIndexAndRefusesNoise)
{
    // The fields are function, base, amplitude, phase and frequency. With frequency 0 the time of
    // 123 drops out, leaving 0.25 x 1024 = 256.
    waveDef_t square = { 2, 0, 1, 0.25f, 0 };
    EXPECT_EQ(R_WaveValue(&square, 123.0f), 1.0f) << "phase 0.25 is entry 256";
    square.phase = 0.5f;
    EXPECT_EQ(R_WaveValue(&square, 0), -1.0f) << "phase 0.5 is entry 512";
    // (0.1 + 2 x 0.2) x 1024 = 512.0000x rounds to 512; base and amplitude apply.
    waveDef_t saw = { 4, 3, 2, 0.1f, 0.2f };
    EXPECT_FLOAT_EQ(R_WaveValue(&saw, 2.0f), 3 + 2 * 0.5f);
    // Ties go to even: 0.5 / 1024 rounds to 0, 1.5 / 1024 to 2.
    saw = { 4, 0, 1, 0.5f / 1024, 0 };
    // With base 0 and amplitude 1 the sawtooth returns its index / 1024, so the result shows
    // directly which entry was picked.
    EXPECT_EQ(R_WaveValue(&saw, 0), 0.0f);
    saw.phase = 1.5f / 1024;
    EXPECT_EQ(R_WaveValue(&saw, 0), 2.0f / 1024);
    EXPECT_EQ(R_RoundToInt(2.5f), 2);
    EXPECT_EQ(R_RoundToInt(3.5f), 4);
    EXPECT_EQ(R_RoundToInt(-2.5f), -2);

    shaderDef_t named = {};
    strcpy(named.name, "textures/wavy");
    // The error text takes the shader's name from the current batch. The shader is a local, so the
    // pointer is cleared again before the test ends.
    tess.shader = &named;
    for (int func : { 0, 6, 7 }) {
        waveDef_t bad = { func, 0, 1, 0, 1 };
        EXPECT_TRUE(RaisesError([&] { R_WaveValue(&bad, 0); }));
        char want[160];
        snprintf(want, sizeof(want),
                 "TableForFunc called with invalid function '%d' in shader 'textures/wavy'\n", func);
        EXPECT_STREQ(fake.errorText, want);
    }
    tess.shader = NULL;
}

} // namespace
