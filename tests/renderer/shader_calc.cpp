// Vertex deforms and the colour, alpha and texture-coordinate generators
// over a filled batch, against values worked out by hand (double-precision
// formulas written here, not the renderer's tables).
#include <gtest/gtest.h>
#include <math.h>
#include <functional>
#include <vector>
#include "core/mathlib.h"
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_deform.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_gen.h"
#include "renderer/tr_noise.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_wave.h"
#include "renderer/tr_ygl.h"

namespace {

const double PI = 3.14159265358979323846;

std::string Printed()
{
    return fake.printed;
}

class Calc : public ::testing::Test {
  protected:
    shaderDef_t shader = {};
    trRefEntity_t entity = {};
    void SetUp() override
    {
        FakeDrawStart();
        FakeIdentityBackEnd();
        R_BuildNoiseTables();
        strcpy(shader.name, "calc");
        tess.shader = &shader;
        backEnd.currentEntityNum = REFENTITYNUM_WORLD;
    }
    void TearDown() override
    {
        RB_ResetSceneState();
        tess.shader = NULL;
        FakeDrawStop();
    }
    void Vertex(int i, float x, float y, float z, float nx = 0, float ny = 0, float nz = 1)
    {
        tess.xyz[i][0] = x;
        tess.xyz[i][1] = y;
        tess.xyz[i][2] = z;
        tess.normal[i][0] = nx;
        tess.normal[i][1] = ny;
        tess.normal[i][2] = nz;
        if (i >= tess.numVertexes)
            tess.numVertexes = i + 1;
    }
    // Two triangles per group of four vertices, as a quad surface gives them.
    void QuadIndexes(int groups)
    {
        tess.numIndexes = 0;
        for (int g = 0; g < groups; g++) {
            const uint32_t q[6] = { 0, 1, 3, 3, 1, 2 };
            for (uint32_t v : q)
                tess.indexes[tess.numIndexes++] = (uint32_t)(g * 4) + v;
        }
    }
    void UseEntity()
    {
        backEnd.currentEntity = &entity;
        backEnd.currentEntityNum = 3;
    }
    deformDef_t *Deform(int kind)
    {
        deformDef_t *d = &shader.deforms[shader.numDeforms++];
        d->deformation = kind;
        return d;
    }
};

// ---------------------------------------------------------------- colours

TEST_F(Calc, WaveColoursRoundAndWaveAlphasTruncate)
{
    Vertex(0, 0, 0, 0);
    Vertex(1, 5, 5, 5);
    uint8_t c[2][4];
    struct Row {
        float base, identity;
        int want;
    } rows[] = { { 2, 1, 255 },      { 2, 0.5f, 255 }, { 2, 0.25f, 128 },
                 { 0.5f, 0.5f, 64 }, { -1, 1, 0 },     { 0.2f, 1, 51 } };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.base);
        tr.identityLight = r.identity;
        waveDef_t w = { 1, r.base, 0, 0, 1 };
        RB_RgbGenWave(c, &w);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(c[i][0], r.want);
            EXPECT_EQ(c[i][2], r.want);
            EXPECT_EQ(c[i][3], 255);
        }
    }
    tr.identityLight = 1;
    waveDef_t alpha = { 1, 0.999f, 0, 0, 1 };
    RB_AlphaGenWave(c, &alpha);
    EXPECT_EQ(c[0][3], 254) << "truncated, not rounded";
    alpha.base = 3;
    RB_AlphaGenWave(c, &alpha);
    EXPECT_EQ(c[1][3], 255);

    // The noise colour: base + amplitude x noise(0, 0, 0, (time + phase) x frequency).
    tess.shaderTime = 1.25f;
    waveDef_t noise = { 6, 0.5f, 0.25f, 0.5f, 2 };
    RB_RgbGenWave(c, &noise);
    float n = R_Noise4D(0, 0, 0, 3.5f);
    EXPECT_EQ(c[0][0], (int)lrint((0.5 + 0.25 * n) * 255));

    for (int func : { 0, 7 }) {
        waveDef_t bad = { func, 0, 1, 0, 1 };
        EXPECT_TRUE(RaisesError([&] { RB_RgbGenWave(c, &bad); }));
    }
    EXPECT_TRUE(RaisesError([&] { RB_AlphaGenWave(c, &noise); })) << "noise is a colour wave only";
    EXPECT_STREQ(fake.errorText, "TableForFunc called with invalid function '6' in shader 'calc'\n");
}

TEST_F(Calc, EntityColoursNeedAnEntity)
{
    Vertex(0, 0, 0, 0);
    uint8_t c[1][4] = { { 1, 2, 3, 4 } };
    RB_RgbGenEntity(c);
    RB_AlphaGenOneMinusEntity(c);
    EXPECT_EQ(c[0][0], 1) << "no entity: untouched";
    EXPECT_EQ(c[0][3], 4);
    UseEntity();
    const uint8_t rgba[4] = { 10, 20, 30, 40 };
    memcpy(entity.e.shaderColor, rgba, 4);
    RB_RgbGenEntity(c);
    EXPECT_EQ(memcmp(c[0], rgba, 4), 0);
    RB_RgbGenOneMinusEntity(c);
    EXPECT_EQ(c[0][0], 245);
    EXPECT_EQ(c[0][3], 215) << "alpha included";
    RB_AlphaGenEntity(c);
    EXPECT_EQ(c[0][3], 40);
    EXPECT_EQ(c[0][1], 235);
    RB_AlphaGenOneMinusEntity(c);
    EXPECT_EQ(c[0][3], 215);
}

TEST_F(Calc, DiffuseLightingByVertex)
{
    UseEntity();
    entity.lightDir[2] = 1;
    entity.ambientLight[0] = 10.5f;
    entity.ambientLight[1] = 20;
    entity.ambientLight[2] = 30;
    entity.directedLight[0] = 100;
    entity.directedLight[1] = 300;
    entity.directedLight[2] = 50;
    const uint8_t packed[4] = { 11, 22, 33, 44 };
    memcpy(&entity.ambientLightInt, packed, 4);
    Vertex(0, 0, 0, 0, 0, 0, 1);
    Vertex(1, 0, 0, 0, 0, 0, -1);
    Vertex(2, 0, 0, 0, 0, 0.8f, 0.6f);
    Vertex(3, 0, 0, 0, 1, 0, 0);
    uint8_t c[4][4];
    RB_RgbGenDiffuse(c);
    EXPECT_EQ(c[0][0], 110) << "110.5 rounds to even";
    EXPECT_EQ(c[0][1], 255) << "clamped";
    EXPECT_EQ(c[0][2], 80);
    EXPECT_EQ(c[0][3], 255);
    EXPECT_EQ(memcmp(c[1], packed, 4), 0) << "facing away: the packed ambient, alpha included";
    EXPECT_EQ(memcmp(c[3], packed, 4), 0) << "edge-on counts as facing away";
    EXPECT_EQ(c[2][0], (int)lrint(10.5 + 0.6 * 100));
    EXPECT_EQ(c[2][1], (int)lrint(20 + 0.6 * 300));
    EXPECT_EQ(c[2][3], 255);
}

TEST_F(Calc, SpecularAlphaPeaksAlongTheReflection)
{
    // The light sits at (-960, 1980, 96); a vertex at the origin facing +z
    // reflects it towards (960, -1980, 96).
    Vertex(0, 0, 0, 0, 0, 0, 1);
    Vertex(1, 0, 0, 0, 0, 0, 1);
    Vertex(2, 10, 20, 0, 0.6f, 0, 0.8f);
    double L[3] = { -960, 1980, 96 };
    double len = sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    backEnd.ori.viewOrigin[0] = (float)(960 / len * 500);
    backEnd.ori.viewOrigin[1] = (float)(-1980 / len * 500);
    backEnd.ori.viewOrigin[2] = (float)(96 / len * 500);
    uint8_t c[3][4] = {};
    RB_AlphaGenSpecular(c);
    EXPECT_GE(c[0][3], 253) << "the viewer on the reflected ray";
    // Independent formula for the tilted vertex.
    double p[3] = { 10, 20, 0 }, nrm[3] = { 0.6, 0, 0.8 }, l[3], v[3], r[3];
    for (int k = 0; k < 3; k++)
        l[k] = L[k] - p[k];
    double ll = sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    for (double &x : l)
        x /= ll;
    double d = nrm[0] * l[0] + nrm[1] * l[1] + nrm[2] * l[2];
    for (int k = 0; k < 3; k++) {
        r[k] = 2 * d * nrm[k] - l[k];
        v[k] = backEnd.ori.viewOrigin[k] - p[k];
    }
    double vl = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double cosine = (r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / vl;
    int want = cosine < 0 ? 0 : (int)fmin(255, pow(cosine, 4) * 255);
    EXPECT_NEAR(c[2][3], want, 1);
    // A viewer behind the reflection gets nothing.
    for (int k = 0; k < 3; k++)
        backEnd.ori.viewOrigin[k] = -backEnd.ori.viewOrigin[k];
    backEnd.ori.viewOrigin[2] = -500;
    RB_AlphaGenSpecular(c);
    EXPECT_EQ(c[0][3], 0);
}

// ---------------------------------------------------------------- fog

TEST_F(Calc, FogCoordinatesInsideAndOutside)
{
    fogVolume_t fogs[2] = {};
    fogs[1].tcScale = 1.0f / 8;
    backEnd.fogs = fogs;
    backEnd.numFogs = 2;
    tess.fogNum = 1;
    // A view along +x from the origin: the eye-space depth is -(x).
    float m[16] = { 0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 };
    memcpy(backEnd.ori.modelMatrix, m, sizeof(m));
    Vertex(0, 16, 0, 0);
    Vertex(1, 64, 8, -3);
    Vertex(2, 800, -40, 7);
    float st[3][2];
    RB_TcGenFog(st);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(st[i][0], tess.xyz[i][0] / 8.0f + 1.0f / 512);
        EXPECT_EQ(st[i][1], 31.0f / 32) << "no surface, eye inside";
    }
    // A surface at z = 100 (normal down into the fog below), eye above it.
    fogs[1].hasSurface = 1;
    fogs[1].surface[2] = -1;
    fogs[1].surface[3] = -100;
    backEnd.ori.viewOrigin[2] = 150;
    Vertex(0, 16, 0, 99.5f);
    Vertex(1, 64, 8, 50);
    Vertex(2, 800, -40, -100);
    RB_TcGenFog(st);
    double eyeT = -150 + 100;
    EXPECT_EQ(st[0][1], 1.0f / 32) << "less than one unit deep";
    for (int i = 1; i < 3; i++) {
        double t = -tess.xyz[i][2] + 100;
        EXPECT_NEAR(st[i][1], 1.0 / 32 + 30.0 / 32 * t / (t - eyeT), 1e-6) << i;
    }
    // Modulation by the fog's transmission.
    uint8_t c[3][4];
    memset(c, 200, sizeof(c));
    RB_FogModulateColors(c);
    for (int i = 0; i < 3; i++) {
        int want = (int)(200 * (1.0f - R_FogOpacity(st[i][0], st[i][1])));
        EXPECT_EQ(c[i][0], want) << i;
        EXPECT_EQ(c[i][3], 200) << "alpha untouched";
    }
    RB_FogModulateAlphas(c);
    EXPECT_EQ(c[2][3], (int)(200 * (1.0f - R_FogOpacity(st[2][0], st[2][1]))));
}

// ---------------------------------------------------------------- texture coordinates

TEST_F(Calc, EnvironmentCoordinatesReflectTheView)
{
    Vertex(0, 10, 0, 0, 0, 0, 1);
    Vertex(1, 0, 30, -5, 0, 0.6f, 0.8f);
    backEnd.ori.viewOrigin[0] = 40;
    backEnd.ori.viewOrigin[1] = -20;
    backEnd.ori.viewOrigin[2] = 60;
    float st[2][2];
    RB_TcGenEnvironment(st);
    for (int i = 0; i < 2; i++) {
        double v[3], n[3] = { tess.normal[i][0], tess.normal[i][1], tess.normal[i][2] };
        for (int k = 0; k < 3; k++)
            v[k] = backEnd.ori.viewOrigin[k] - tess.xyz[i][k];
        double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double &x : v)
            x /= len;
        double d = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
        EXPECT_NEAR(st[i][0], 0.5 + (n[1] * 2 * d - v[1]) * 0.5, 2e-3) << i;
        EXPECT_NEAR(st[i][1], 0.5 - (n[2] * 2 * d - v[2]) * 0.5, 2e-3) << i;
    }
    UseEntity();
    entity.e.riseDirection[0] = 3;
    entity.e.riseDirection[2] = 4;
    RB_TcGenFireRiseEnv(st);
    double v[3] = { -0.6, 0, -0.8 }, n[3] = { 0, 0.6, 0.8 };
    double d = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
    EXPECT_NEAR(st[1][0], 0.5 + (n[1] * 2 * d - v[1]) * 0.5, 2e-3);
    EXPECT_NEAR(st[1][1], 0.5 - (n[2] * 2 * d - v[2]) * 0.5, 2e-3);
}

TEST_F(Calc, ModifiersTable)
{
    Vertex(0, 256, 0, 0);
    struct Row {
        const char *name;
        float time;
        std::function<void(float (*)[2])> apply;
        float s, t, ws, wt, tolerance;
    } rows[] = {
        { "scroll", 5,
          [](float(*st)[2]) {
              const float sp[2] = { 0.25f, -0.5f };
              RB_TcModScroll(sp, st);
          },
          0, 0, 0.25f, 0.5f, 1e-6f },
        { "scroll back", -1,
          [](float(*st)[2]) {
              const float sp[2] = { 0.25f, 0.25f };
              RB_TcModScroll(sp, st);
          },
          0, 0, 0.75f, 0.75f, 1e-6f },
        { "rotate", 1, [](float(*st)[2]) { RB_TcModRotate(90, st); }, 1, 0.5f, 0.5f, 0, 1e-5f },
        // Entry 512 of the sine table is -0.003, not 0.
        { "rotate back", 1, [](float(*st)[2]) { RB_TcModRotate(-90, st); }, 1, 0.5f, 0.5f, 1, 5e-3f },
        { "swap", 0, [](float(*st)[2]) { RB_TcModSwap(st); }, 0.25f, 0.75f, 0.75f, 0.75f, 0 },
        { "scale", 0,
          [](float(*st)[2]) {
              const float sc[2] = { 2, -3 };
              RB_TcModScale(sc, st);
          },
          0.5f, 0.25f, 1, -0.75f, 0 },
        { "transform", 0,
          [](float(*st)[2]) {
              tcModDef_t m = {};
              m.matrix[0][0] = 1;
              m.matrix[0][1] = 2;
              m.matrix[1][0] = 3;
              m.matrix[1][1] = 4;
              m.translate[0] = 0.5f;
              m.translate[1] = -1;
              RB_TcModTransform(&m, st);
          },
          1, 2, 1 + 6 + 0.5f, 2 + 8 - 1, 0 },
        { "stretch", 0,
          [](float(*st)[2]) {
              waveDef_t w = { 2, 2, 0, 0, 1 };
              RB_TcModStretch(&w, st);
          },
          1, 0, 0.75f, 0.25f, 1e-6f },
        // x + z = 256: a quarter turn of the sine table; y = 0 gives entry 0.
        { "turb", 0,
          [](float(*st)[2]) {
              waveDef_t w = { 1, 9, 0.1f, 0, 1 };
              RB_TcModTurbulent(&w, st);
          },
          0.5f, 0.5f, 0.6f, 0.5f, 1e-5f },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tess.shaderTime = r.time;
        float st[1][2] = { { r.s, r.t } };
        r.apply(st);
        EXPECT_NEAR(st[0][0], r.ws, r.tolerance);
        EXPECT_NEAR(st[0][1], r.wt, r.tolerance);
    }
}

// ---------------------------------------------------------------- deforms

TEST_F(Calc, WaveDeformsAlongNormals)
{
    // Frequency 0: one value for every vertex, whatever the time.
    deformDef_t *d = Deform(1);
    d->deformWave = { 1, 1, 2, 0.25f, 0 };
    d->waveSpread = 0.01f;
    Vertex(0, 0, 0, 0, 0, 0, 1);
    Vertex(1, 100, 37, 5, 1, 0, 0);
    tess.shaderTime = 7.3f;
    RB_DeformBatchGeometry();
    double value = 1 + 2 * sin(2 * PI * 256 / 1023);
    EXPECT_NEAR(tess.xyz[0][2], value, 1e-5);
    EXPECT_NEAR(tess.xyz[1][0], 100 + value, 1e-4);

    // Frequency 1 with a spread: the phase moves with position and time.
    d->deformWave = { 1, 0, 3, 0.1f, 1 };
    Vertex(0, 0, 0, 0, 0, 0, 1);
    Vertex(1, 10, 20, 30, 0, 0, 1);
    tess.shaderTime = 0.2f;
    RB_DeformBatchGeometry();
    for (int i = 0; i < 2; i++) {
        double pos = (i ? 60 * 0.01 : 0) + 0.1 + 0.2;
        double want = (i ? 30 : 0) + 3 * sin(2 * PI * pos * 1024 / 1023);
        EXPECT_NEAR(tess.xyz[i][2], want, 3 * 2 * PI / 1023) << i;
    }

    // Move: every position along the move vector by one wave value.
    shader.numDeforms = 0;
    d = Deform(4);
    d->moveAmount[0] = 2;
    d->moveAmount[2] = -1;
    d->deformWave = { 4, 1, 2, 0.5f, 0 };
    Vertex(0, 0, 0, 0);
    RB_DeformBatchGeometry();
    EXPECT_FLOAT_EQ(tess.xyz[0][0], 2 * (1 + 2 * 0.5f));
    EXPECT_FLOAT_EQ(tess.xyz[0][2], -(1 + 2 * 0.5f));

    // Bulge: the sine of the first texture coordinate and the scene time.
    shader.numDeforms = 0;
    d = Deform(3);
    d->bulgeWidth = 2;
    d->bulgeHeight = 5;
    d->bulgeSpeed = 1;
    backEnd.time = 250;
    Vertex(0, 0, 0, 0, 0, 0, 1);
    tess.texCoords[0][0][0] = 0.5f;
    RB_DeformBatchGeometry();
    EXPECT_NEAR(tess.xyz[0][2], 5 * sin((0.5 * 2 + 0.25)), 0.02);

    // Normal noise: normals stay unit length and move by the noise.
    shader.numDeforms = 0;
    d = Deform(2);
    d->deformWave.amplitude = 0.5f;
    d->deformWave.frequency = 1;
    tess.shaderTime = 0.5f;
    Vertex(0, 3, 4, 5, 0, 0, 1);
    RB_DeformBatchGeometry();
    float want[3];
    for (int c = 0; c < 3; c++) {
        want[c] = (c == 2 ? 1 : 0) + 0.5f * R_Noise4D(3 * 0.98f + 100 * c, 4 * 0.98f, 5 * 0.98f, 0.5f);
    }
    float len = sqrtf(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(tess.normal[0][c], want[c] / len, 2e-3) << c;

    // A noise waveform cannot drive a deform.
    shader.numDeforms = 0;
    d = Deform(1);
    d->deformWave = { 6, 0, 1, 0, 1 };
    EXPECT_TRUE(RaisesError([] { RB_DeformBatchGeometry(); }));
    EXPECT_STREQ(fake.errorText, "TableForFunc called with invalid function '6' in shader 'calc'\n");
}

TEST_F(Calc, ProjectionShadowDeformFlattensOntoTheGround)
{
    UseEntity();
    entity.lightDir[2] = 1;
    entity.e.shadowPlaneHeight = 0;
    backEnd.ori.origin[2] = 10;
    Deform(5);
    Vertex(0, 3, 4, 5);
    Vertex(1, -2, 1, 30);
    RB_DeformBatchGeometry();
    for (int i = 0; i < 2; i++)
        EXPECT_FLOAT_EQ(tess.xyz[i][2], -10) << i;
    EXPECT_FLOAT_EQ(tess.xyz[1][0], -2);
}

TEST_F(Calc, FireRiseWaveDeform)
{
    UseEntity();
    deformDef_t *d = Deform(1);
    for (float frequency : { -5.0f, -1004.0f }) {
        SCOPED_TRACE(frequency);
        memset(entity.e.riseDirection, 0, sizeof(entity.e.riseDirection));
        d->deformWave = { 4, 1, 0, 0.5f, frequency };
        d->waveSpread = 0;
        Vertex(0, 0, 0, 0, 0, 0, 1);
        Vertex(1, 0, 0, 0, 0, 0, -1);
        tess.shaderTime = 0;
        RB_DeformBatchGeometry();
        EXPECT_EQ(entity.e.riseDirection[2], 1.0f) << "a zero direction becomes straight up";
        EXPECT_EQ(d->deformWave.frequency, frequency) << "the stage is left as it was";
        // up = (0, 0, 1) x (|1| x 0.6 + 0.4); value 1, d = 1 for the first vertex.
        float push = frequency < -999 ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(tess.xyz[0][2], push);
        EXPECT_EQ(tess.xyz[1][2], 0.0f) << "value x d below 0: untouched";
    }
}

TEST_F(Calc, AutospritesFaceTheViewer)
{
    // The view looks along +x: left is +y, up is +z.
    Deform(6);
    for (int g = 0; g < 2; g++) {
        float cx = 100.0f * g;
        Vertex(g * 4 + 0, cx + 1, 0, 10);
        Vertex(g * 4 + 1, cx + 1, 4, 10);
        Vertex(g * 4 + 2, cx - 1, 4, 14);
        Vertex(g * 4 + 3, cx - 1, 0, 14);
        tess.vertexColors[g * 4][0] = (uint8_t)(50 + g);
    }
    QuadIndexes(2);
    RB_DeformBatchGeometry();
    ASSERT_EQ(tess.numVertexes, 8);
    ASSERT_EQ(tess.numIndexes, 12);
    double radius = sqrt(1 + 4 + 4) * 0.707;
    for (int g = 0; g < 2; g++) {
        SCOPED_TRACE(g);
        float *v0 = tess.xyz[g * 4];
        EXPECT_NEAR(v0[0], 100.0 * g, 1e-4);
        EXPECT_NEAR(v0[1], 2 + radius, 1e-4) << "centre + left + up";
        EXPECT_NEAR(v0[2], 12 + radius, 1e-4);
        EXPECT_NEAR(tess.xyz[g * 4 + 2][1], 2 - radius, 1e-4);
        EXPECT_EQ(tess.vertexColors[g * 4 + 3][0], 50 + g);
    }
    EXPECT_EQ(Printed(), "");

    // Six vertices and nine indexes: both warnings, and still two squares (the second reads
    // the two vertices past the count).
    Vertex(4, 0, 0, 0);
    Vertex(5, 0, 0, 0);
    tess.numVertexes = 6;
    tess.numIndexes = 9;
    fake.printed[0] = 0;
    RB_DeformBatchGeometry();
    EXPECT_NE(Printed().find("Autosprite shader calc had odd vertex count"), std::string::npos);
    EXPECT_NE(Printed().find("Autosprite shader calc had odd index count"), std::string::npos);
    EXPECT_EQ(tess.numVertexes, 8);
    EXPECT_EQ(tess.numIndexes, 12);
}

TEST_F(Calc, Autosprite2TurnsAboutTheLongAxis)
{
    // A strip 2 wide along y, 40 long along z, lying in the plane x = 0;
    // the view looks along +y (down its width), so it must turn to face -y.
    Deform(7);
    backEnd.viewAxis[0][0] = 0;
    backEnd.viewAxis[0][1] = 1;
    Vertex(0, 0, -1, 0);
    Vertex(1, 0, 1, 0);
    Vertex(2, 0, 1, 40);
    Vertex(3, 0, -1, 40);
    QuadIndexes(1);
    RB_DeformBatchGeometry();
    // The short pairs are (0, 1) and (2, 3); major runs along +z, minor =
    // major x forward = (0, 0, 40) x (0, 1, 0) = -x.
    EXPECT_NEAR(tess.xyz[0][1], 0, 1e-5);
    EXPECT_NEAR(tess.xyz[1][1], 0, 1e-5);
    EXPECT_NEAR(fabs(tess.xyz[0][0]), 1, 1e-5);
    // (0, 1) appears as a run in the indexes: 0 goes to mid - minor x l.
    EXPECT_NEAR(tess.xyz[0][0], 1, 1e-5);
    EXPECT_NEAR(tess.xyz[1][0], -1, 1e-5);
    // (2, 3) does not (the quad runs 3, 1, 2): 2 goes to mid + minor x l.
    EXPECT_NEAR(tess.xyz[2][0], -1, 1e-5);
    EXPECT_NEAR(tess.xyz[3][0], 1, 1e-5);
    EXPECT_NEAR(tess.xyz[2][2], 40, 1e-5);
}

TEST_F(Calc, TextDeformCentresTheString)
{
    Deform(8 + 2);
    strcpy(backEnd.text[2], "a c");
    // A quad facing -x, 8 high, centred at (0, 10, 4).
    Vertex(0, 0, 14, 0, -1, 0, 0);
    Vertex(1, 0, 6, 0, -1, 0, 0);
    Vertex(2, 0, 6, 8, -1, 0, 0);
    Vertex(3, 0, 14, 8, -1, 0, 0);
    QuadIndexes(1);
    RB_DeformBatchGeometry();
    ASSERT_EQ(tess.numVertexes, 8) << "the space draws nothing";
    // width = normal x (0, 0, -1) = (0, -1, 0), times 4 x -0.75 = (0, 3, 0).
    // The first character is centred 2 widths along +y, the last 2 back.
    double c0 = (tess.xyz[0][1] + tess.xyz[2][1]) / 2, c1 = (tess.xyz[4][1] + tess.xyz[6][1]) / 2;
    EXPECT_NEAR(c0, 10 + 6, 1e-5);
    EXPECT_NEAR(c1, 10 - 6, 1e-5);
    EXPECT_NEAR((tess.xyz[0][2] + tess.xyz[2][2]) / 2, 4, 1e-5);
    // 'a' is 0x61: row 6, column 1 of the 16 x 16 sheet.
    EXPECT_FLOAT_EQ(tess.texCoords[0][0][0], 1 / 16.0f);
    EXPECT_FLOAT_EQ(tess.texCoords[0][0][1], 6 / 16.0f);
    EXPECT_FLOAT_EQ(tess.texCoords[2][0][0], 2 / 16.0f);
    EXPECT_EQ(tess.vertexColors[5][0], 255);
    // A line that fills its 32 characters is read no further.
    shader.numDeforms = 0;
    Deform(8);
    memset(backEnd.text[0], 'x', SCENE_TEXT_CHARS);
    memset(backEnd.text[1], 'y', SCENE_TEXT_CHARS);
    for (int i = 0; i < 4; i++)
        Vertex(i, 0, i < 2 ? 1.0f * i : 0, 8.0f * (i & 1), -1, 0, 0);
    tess.numVertexes = 4;
    RB_DeformBatchGeometry();
    EXPECT_EQ(tess.numVertexes, 4 * SCENE_TEXT_CHARS);
}

// ---------------------------------------------------------------- the environment generator, four at a time

// The one-vertex environment coordinates, written out plainly: the same
// float operations in the same order as the renderer's per-vertex code.
void PlainEnvironment(const float eye[3], const float xyz[4], const float normal[4], float st[2])
{
    float v[3] = { eye[0] - xyz[0], eye[1] - xyz[1], eye[2] - xyz[2] };
    float inv = Com_RSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float &x : v)
        x *= inv;
    float d = normal[0] * v[0] + normal[1] * v[1] + normal[2] * v[2];
    float r1 = normal[1] * 2 * d - v[1];
    float r2 = normal[2] * 2 * d - v[2];
    st[0] = 0.5f + r1 * 0.5f;
    st[1] = 0.5f - r2 * 0.5f;
}

// Batches of 1 to 13 vertexes (the last few after the groups of four) and
// one of 203, far apart in position and normal: every coordinate is the
// plain one to the bit, and nothing past the batch is written.
TEST_F(Calc, EnvironmentCoordinatesFourAtATimeAreThePlainOnes)
{
    backEnd.ori.viewOrigin[0] = 40.5f;
    backEnd.ori.viewOrigin[1] = -20.25f;
    backEnd.ori.viewOrigin[2] = 60.1f;
    uint32_t seed = 12345;
    auto next = [&seed](float range) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xffff) / 65535.0f * 2 * range - range;
    };
    for (int n : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 203 }) {
        SCOPED_TRACE(n);
        memset(tess.xyz, 0, sizeof(tess.xyz));
        tess.numVertexes = 0;
        for (int i = 0; i < n; i++)
            Vertex(i, next(700), next(300), next(1000), next(1), next(1), next(1));
        std::vector<float> st(2 * (n + 3), 77.0f), plain(st);
        RB_TcGenEnvironment((float(*)[2])st.data());
        for (int i = 0; i < n; i++)
            PlainEnvironment(backEnd.ori.viewOrigin, tess.xyz[i], tess.normal[i], &plain[2 * i]);
        EXPECT_EQ(memcmp(st.data(), plain.data(), st.size() * sizeof(float)), 0);
    }
}

// ---------------------------------------------------------------- stage coordinates in place

// Where OpenGL reads each unit's coordinates, and what it read at each draw.
struct CoordsSeen {
    int unit = 0;
    const GLvoid *pointer[2] = {};
    GLsizei stride[2] = {};
    // Per draw, per unit: both coordinates of every vertex of the batch.
    std::vector<std::vector<float>> drawn[2];
    // Drawn vertex by vertex: the coordinates given with each vertex.
    std::vector<float> discrete[2];
} seen;

void SeenClientUnit(GLenum t)
{
    seen.unit = t == GL_TEXTURE1_ARB ? 1 : 0;
}
void SeenTexCoordPointer(GLint, GLenum, GLsizei stride, const GLvoid *p)
{
    seen.pointer[seen.unit] = p;
    seen.stride[seen.unit] = stride;
}
void SeenDrawElements(GLenum, GLsizei, GLenum, const GLvoid *)
{
    for (int u = 0; u < 2; u++) {
        std::vector<float> v;
        const char *p = (const char *)seen.pointer[u];
        for (int i = 0; p && i < tess.numVertexes; i++) {
            const float *st = (const float *)(p + i * (seen.stride[u] ? seen.stride[u] : 8));
            v.insert(v.end(), { st[0], st[1] });
        }
        seen.drawn[u].push_back(v);
    }
}
void SeenTexCoord(const GLfloat *st)
{
    seen.discrete[0].insert(seen.discrete[0].end(), { st[0], st[1] });
}
void SeenMultiTexCoord(GLenum unit, GLfloat s, GLfloat t)
{
    seen.discrete[unit == GL_TEXTURE1_ARB].insert(seen.discrete[unit == GL_TEXTURE1_ARB].end(), { s, t });
}
std::vector<int> discreteVertexes;
void SeenVertex(const GLfloat *xyz)
{
    discreteVertexes.push_back((int)((xyz - tess.xyz[0]) / 4));
}

// Shaders of plain, lightmap, scrolled and environment stages, one stage
// and several, with and without a second bundle, drawn by arrays and vertex
// by vertex: what OpenGL reads for every stage is what the stage's computed
// copy holds; the plain bundles are read in place, from the batch's own
// coordinates.
TEST_F(Calc, StagesReadTheBatchsOwnCoordinatesAsTheirCopies)
{
    for (int i = 0; i < 7; i++) {
        Vertex(i, 10.0f * i, 3.0f - i, 2.0f * i * i, 0, 0.6f, 0.8f);
        for (int k = 0; k < 4; k++)
            tess.texCoords[i][k / 2][k % 2] = 0.125f * i + 0.5f * k + 0.01f;
    }
    QuadIndexes(1);
    tess.indexes[tess.numIndexes++] = 4;
    tess.indexes[tess.numIndexes++] = 5;
    tess.indexes[tess.numIndexes++] = 6;
    backEnd.ori.viewOrigin[0] = 30;
    tcModDef_t scroll = {};
    scroll.type = 3;
    scroll.scroll[0] = 0.5f;
    scroll.scroll[1] = -0.25f;
    tcModDef_t ended = {}; // a list that ends at once: no modifier
    tess.shaderTime = 1.5f;
    enum { PLAIN, LIGHTMAP, SCROLLED, ENDED, ENVIRONMENT };
    auto bundleOf = [&](stageTexture_t *b, int kind) {
        b->image[0] = tr.whiteImage;
        b->tcGen = kind == LIGHTMAP ? TCGEN_LIGHTMAP : kind == ENVIRONMENT ? TCGEN_ENVIRONMENT_MAPPED : TCGEN_TEXTURE;
        b->numTexMods = kind == SCROLLED || kind == ENDED ? 1 : 0;
        b->texMods = kind == SCROLLED ? &scroll : kind == ENDED ? &ended : NULL;
    };
    struct Case {
        std::vector<std::pair<int, int>> stages; // bundle kinds; -1: no second bundle
        int texEnv;
    };
    const Case cases[] = {
        { { { PLAIN, -1 } }, 0 },
        { { { SCROLLED, -1 } }, 0 },
        { { { LIGHTMAP, PLAIN } }, GL_MODULATE },
        { { { LIGHTMAP, SCROLLED } }, GL_MODULATE },
        { { { ENVIRONMENT, -1 }, { LIGHTMAP, -1 } }, 0 },
        { { { LIGHTMAP, -1 }, { PLAIN, -1 }, { SCROLLED, -1 }, { ENDED, -1 } }, 0 },
    };
    int inPlace = 0;
    for (const char *primitives : { "0", "3" }) {
        SetSetting("r_primitives", primitives);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "r_primitives " << primitives << ", case " << (&c - cases));
            std::vector<stageDef_t> stages(c.stages.size());
            stageDef_t *list[MAX_SHADER_STAGES + 1] = {};
            for (size_t s = 0; s < stages.size(); s++) {
                memset(&stages[s], 0, sizeof(stages[s]));
                bundleOf(&stages[s].bundle[0], c.stages[s].first);
                if (c.stages[s].second >= 0)
                    bundleOf(&stages[s].bundle[1], c.stages[s].second);
                list[s] = &stages[s];
            }
            shader.texEnvMode = c.texEnv;
            tess.stages = list;
            tess.numPasses = (int)stages.size();
            seen = CoordsSeen();
            discreteVertexes.clear();
            yglClientActiveTextureARB = SeenClientUnit;
            yglTexCoordPointer = SeenTexCoordPointer;
            yglDrawElements = SeenDrawElements;
            yglTexCoord2fv = SeenTexCoord;
            yglMultiTexCoord2fARB = SeenMultiTexCoord;
            yglVertex3fv = SeenVertex;
            GL_SelectTexture(0);
            memset(tess.stageTexCoords, 0, sizeof(tess.stageTexCoords));
            RB_StageIteratorGeneric();
            size_t emitted = 0;
            if (!strcmp(primitives, "0")) {
                ASSERT_EQ(seen.drawn[0].size(), stages.size());
            }
            for (size_t s = 0; s < stages.size(); s++) {
                // The plain reference: the stage's coordinates computed and copied.
                memset(tess.stageTexCoords, 0, sizeof(tess.stageTexCoords));
                RB_ComputeStageTexCoords(&stages[s]);
                int units = stages[s].bundle[1].image[0] ? 2 : 1;
                for (int u = 0; u < units; u++) {
                    if (!strcmp(primitives, "0")) {
                        std::vector<float> want(&tess.stageTexCoords[u][0][0],
                                                &tess.stageTexCoords[u][0][0] + 2 * tess.numVertexes);
                        EXPECT_EQ(seen.drawn[u][s], want) << "stage " << s << " unit " << u;
                        continue;
                    }
                    // Vertex by vertex: the coordinates of each vertex drawn.
                    size_t at = emitted;
                    for (size_t k = 0; k < discreteVertexes.size() / stages.size(); k++, at++) {
                        int v = discreteVertexes[at];
                        ASSERT_LT(2 * at + 1, seen.discrete[u].size());
                        EXPECT_EQ(seen.discrete[u][2 * at], tess.stageTexCoords[u][v][0]) << "stage " << s;
                        EXPECT_EQ(seen.discrete[u][2 * at + 1], tess.stageTexCoords[u][v][1]) << "stage " << s;
                    }
                }
                emitted += discreteVertexes.size() / stages.size();
            }
            if (!strcmp(primitives, "0")) {
                for (int u = 0; u < 2; u++)
                    inPlace += seen.stride[u] == (GLsizei)sizeof(tess.texCoords[0]);
            }
        }
    }
    // The plain bundles were read in place.
    EXPECT_GE(inPlace, 3);
    tess.stages = NULL;
    tess.numPasses = 0;
}

} // namespace
