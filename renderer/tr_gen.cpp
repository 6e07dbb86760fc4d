// Colour, alpha and texture-coordinate generators and the texture-
// coordinate modifiers of shader stages: each fills or transforms an
// array for the vertices of the current batch.
#include <math.h>
#include <string.h>
#include <emmintrin.h>
#include "core/mathlib.h"
#include "renderer/tr_gen.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_local.h"
#include "renderer/tr_noise.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_wave.h"

// Computes the per-vertex colours and texture coordinates of a shader stage for the batch held in
// tess, also reading the current entity, view and fogs from backEnd. RB_ComputeStageColors runs
// one colour generator, then one alpha generator over its result, then an optional fog fade.
// RB_ComputeStageTexCoordsBut does the same for coordinates: each bundle gets a generator, then
// its modifiers in list order, each working on the previous one's output. The generators write
// arrays the caller supplies and trust tess.numVertexes to fit them.
static inline uint8_t ClampByte(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

static inline float Clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// ---------------------------------------------------------------- colours and alphas

void RB_RgbGenEntity(uint8_t (*colors)[4])
{
    // Without a current entity the array keeps whatever it held before.
    if (!backEnd.currentEntity)
        return;
    for (int i = 0, n = tess.numVertexes; i < n; i++)
        memcpy(colors[i], backEnd.currentEntity->e.shaderColor, 4);
}

void RB_RgbGenOneMinusEntity(uint8_t (*colors)[4])
{
    if (!backEnd.currentEntity)
        return;
    const uint8_t *c = backEnd.currentEntity->e.shaderColor;
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        // Alpha is inverted along with the colour, as k runs to 4.
        for (int k = 0; k < 4; k++)
            colors[i][k] = (uint8_t)(255 - c[k]);
    }
}

void RB_AlphaGenEntity(uint8_t (*colors)[4])
{
    if (!backEnd.currentEntity)
        return;
    for (int i = 0, n = tess.numVertexes; i < n; i++)
        colors[i][3] = backEnd.currentEntity->e.shaderColor[3];
}

void RB_AlphaGenOneMinusEntity(uint8_t (*colors)[4])
{
    if (!backEnd.currentEntity)
        return;
    for (int i = 0, n = tess.numVertexes; i < n; i++)
        colors[i][3] = (uint8_t)(255 - backEnd.currentEntity->e.shaderColor[3]);
}

void RB_RgbGenWave(uint8_t (*colors)[4], const waveDef_t *wave)
{
    float glow;
    // Wave function 6 is noise sampled along time alone, so the whole batch shares one value. This
    // branch is not scaled by identityLight, unlike the other waves.
    if (wave->func == 6) {
        glow = wave->base +
               wave->amplitude * R_Noise4D(0, 0, 0, (tess.shaderTime + wave->phase) * wave->frequency);
    } else {
        glow = R_WaveValue(wave, tess.shaderTime) * tr.identityLight;
    }
    // Clamped before rounding: a glow of 1.7 gives 255, and 0.25 gives 63.75, rounded to 64.
    uint8_t v = ClampByte(R_RoundToInt(Clamp01(glow) * 255));
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        colors[i][0] = colors[i][1] = colors[i][2] = v;
        colors[i][3] = 255;
    }
}

void RB_AlphaGenWave(uint8_t (*colors)[4], const waveDef_t *wave)
{
    float glow = Clamp01(R_WaveValue(wave, tess.shaderTime));
    // Truncates where the colour wave rounds: 0.25 gives 63 here. The wave is not scaled by
    // identityLight either, since alpha is not a light level.
    uint8_t v = (uint8_t)(int)(glow * 255);
    for (int i = 0, n = tess.numVertexes; i < n; i++)
        colors[i][3] = v;
}

void RB_RgbGenDiffuse(uint8_t (*colors)[4])
{
    const trRefEntity_t *ent = RB_CurrentEntity();
    uint8_t ambient[4];
    // The packed ambient colour is copied as four bytes, so unlit vertexes take their alpha from
    // it, while lit ones get 255.
    memcpy(ambient, &ent->ambientLightInt, 4);
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        float incoming = DotProduct(tess.normal[i], ent->lightDir);
        // Normals at right angles to the light or turned away from it get ambient only; a negative
        // product would otherwise subtract light.
        if (incoming <= 0) {
            memcpy(colors[i], ambient, 4);
            continue;
        }
        for (int c = 0; c < 3; c++) {
            // With ambient 40 and directed 100, an incoming of 0.5 gives 90. Sums above 255 are
            // capped instead of wrapping when narrowed to a byte.
            int v = R_RoundToInt(ent->ambientLight[c] + incoming * ent->directedLight[c]);
            colors[i][c] = (uint8_t)(v > 255 ? 255 : v < 0 ? 0 : v);
        }
        colors[i][3] = 255;
    }
}

void RB_AlphaGenSpecular(uint8_t (*colors)[4])
{
    // The light has a fixed position in the batch's own coordinates, so the highlight does not
    // follow the scene's lights.
    static const float lightOrigin[3] = { -960, 1980, 96 };
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        const float *xyz = tess.xyz[i], *normal = tess.normal[i];
        float light[3] = { lightOrigin[0] - xyz[0], lightOrigin[1] - xyz[1], lightOrigin[2] - xyz[2] };
        VectorNormalizeFast(light);
        float d = DotProduct(normal, light);
        float reflected[3];
        for (int k = 0; k < 3; k++)
            reflected[k] = normal[k] * 2 * d - light[k];
        float viewer[3];
        for (int k = 0; k < 3; k++)
            viewer[k] = backEnd.ori.viewOrigin[k] - xyz[k];
        // Only the viewer vector still needs normalising, and scaling the dot product once does
        // that without changing its three components.
        float l = DotProduct(reflected, viewer) * Com_RSqrt(DotProduct(viewer, viewer));
        int b = 0;
        // The sign must be tested before squaring, because an even power would turn a reflection
        // pointing away from the viewer into a highlight.
        if (l >= 0) {
            // Two squarings give the fourth power: 0.5 becomes 0.0625, an alpha of 15.
            l = l * l;
            l = l * l;
            float v = l * 255;
            b = v >= 255 ? 255 : (int)v;
        }
        colors[i][3] = (uint8_t)b;
    }
}

static void FogModulate(uint8_t (*colors)[4], int first, int count)
{
    // Static because of its size, so this function must not run on two threads at once.
    static float st[SHADER_MAX_VERTEXES][2];
    RB_TcGenFog(st);
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        // Scales by what the fog lets through: at opacity 0.25 a byte of 200 becomes 150.
        float f = 1.0f - R_FogOpacity(st[i][0], st[i][1]);
        for (int k = first; k < first + count; k++)
            colors[i][k] = (uint8_t)(int)(colors[i][k] * f);
    }
}

void RB_FogModulateColors(uint8_t (*colors)[4])
{
    FogModulate(colors, 0, 3);
}
void RB_FogModulateAlphas(uint8_t (*colors)[4])
{
    FogModulate(colors, 3, 1);
}
void RB_FogModulateRGBA(uint8_t (*colors)[4])
{
    FogModulate(colors, 0, 4);
}

// ---------------------------------------------------------------- texture coordinates

// The world fog volume the batch lies in, or null.
static const fogVolume_t *BatchFog(void)
{
    // Fog number 0 means no fog, so entry 0 of the array is never returned.
    if (!backEnd.fogs || tess.fogNum <= 0 || tess.fogNum >= backEnd.numFogs)
        return NULL;
    return &backEnd.fogs[tess.fogNum];
}

void RB_TcGenFog(float (*st)[2])
{
    const fogVolume_t *fog = BatchFog();
    if (!fog) {
        // Zero coordinates give an opacity of 0 in R_FogOpacity, so a batch without fog is not
        // faded.
        memset(st, 0, tess.numVertexes * sizeof(st[0]));
        return;
    }
    const float *m = backEnd.ori.modelMatrix;
    float local[3];
    for (int k = 0; k < 3; k++)
        local[k] = backEnd.ori.origin[k] - backEnd.viewOrigin[k];
    // Builds s as a plane equation: the negated z row of the model-view matrix measures distance
    // ahead of the eye per local unit, and the last term is the model origin's own distance along
    // the view direction. All four are then scaled by the fog's density.
    float distance[4] = { -m[2], -m[6], -m[10], DotProduct(local, backEnd.viewAxis[0]) };
    for (float &d : distance)
        d *= fog->tcScale;
    // Added after the scaling, so that it exactly offsets the 1/512 that R_FogOpacity subtracts.
    distance[3] += 1.0f / 512;

    float depth[4] = { 0, 0, 0, 0 };
    // These defaults stand for a fog without a surface: the eye counts as inside, and each vertex
    // gets t = 0 and so 31/32, full depth.
    float eyeT = 1;
    if (fog->hasSurface) {
        // Turns the fog's surface plane into the model's local space, so vertexes can be tested
        // without transforming them. The eye goes through the same plane; a negative result puts
        // it outside the fog.
        for (int k = 0; k < 3; k++)
            depth[k] = DotProduct(fog->surface, backEnd.ori.axis[k]);
        depth[3] = DotProduct(backEnd.ori.origin, fog->surface) - fog->surface[3];
        eyeT = DotProduct(backEnd.ori.viewOrigin, depth) + depth[3];
    }
    int eyeOutside = eyeT < 0;
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        const float *xyz = tess.xyz[i];
        float s = DotProduct(xyz, distance) + distance[3];
        float t = DotProduct(xyz, depth) + depth[3];
        if (eyeOutside) {
            // From outside, t grows with the share of the sight line that lies in the fog. With
            // eyeT = -30 and t = 10 the share is 10/40, giving 1/32 + 7.5/32. The divisor stays
            // positive because here t is at least 1 and eyeT is below 0.
            t = t < 1.0f ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
        } else {
            // From inside there are two cases: 1/32, which R_FogOpacity turns into 0, and 31/32,
            // where it applies s without reduction.
            t = t < 0 ? 1.0f / 32 : 31.0f / 32;
        }
        st[i][0] = s;
        st[i][1] = t;
    }
}

// Reflection of the direction v (from the vertex) about the normal.
static void ReflectedCoords(const float *normal, const float *v, float *st)
{
    float d = DotProduct(normal, v);
    // Only the y and z parts of the reflection are needed. Each runs from -1 to 1 for unit vectors
    // and is mapped to 0 to 1, with t flipped; a reflection along x lands in the middle at (0.5,
    // 0.5).
    float r1 = normal[1] * 2 * d - v[1];
    float r2 = normal[2] * 2 * d - v[2];
    st[0] = 0.5f + r1 * 0.5f;
    st[1] = 0.5f - r2 * 0.5f;
}

// x, y and z of four batch rows (16 bytes each, the fourth lane unused).
static inline void ColumnsOf(const float (*rows)[4], __m128 *x, __m128 *y, __m128 *z)
{
    // Aligned loads: the rows must start on 16-byte boundaries, which the batch's position and
    // normal arrays have to keep.
    __m128 r0 = _mm_load_ps(rows[0]), r1 = _mm_load_ps(rows[1]), r2 = _mm_load_ps(rows[2]),
           r3 = _mm_load_ps(rows[3]);
    // The low halves interleave to x0 x1 y0 y1 and x2 x3 y2 y3, the high ones to z0 z1 and z2 z3
    // with the unused lanes. Joining the halves then gives one register per axis.
    __m128 xy01 = _mm_unpacklo_ps(r0, r1), xy23 = _mm_unpacklo_ps(r2, r3);
    __m128 zw01 = _mm_unpackhi_ps(r0, r1), zw23 = _mm_unpackhi_ps(r2, r3);
    *x = _mm_movelh_ps(xy01, xy23);
    *y = _mm_movehl_ps(xy23, xy01);
    *z = _mm_movelh_ps(zw01, zw23);
}

// Four vertexes of RB_TcGenEnvironment at once from vertex i, each lane the
// same operations in the same order as the one-vertex code (VectorNormalizeFast
// and ReflectedCoords), so the coordinates are the same to the bit.
static inline void TcGenEnvironment4(int i, const __m128 eye[3], float (*st)[2])
{
    __m128 px, py, pz, nx, ny, nz;
    ColumnsOf(tess.xyz + i, &px, &py, &pz);
    ColumnsOf((const float(*)[4])tess.normal + i, &nx, &ny, &nz);
    __m128 vx = _mm_sub_ps(eye[0], px), vy = _mm_sub_ps(eye[1], py), vz = _mm_sub_ps(eye[2], pz);
    // x and y are summed before z, as in the scalar code; float addition is not associative, so
    // regrouping could change the last bits.
    __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
    // Com_RSqrt: the first guess from the bits, then one Newton step.
    __m128 y = _mm_castsi128_ps(
        _mm_sub_epi32(_mm_set1_epi32(0x5f3759df), _mm_srai_epi32(_mm_castps_si128(len2), 1)));
    __m128 half = _mm_set1_ps(0.5f);
    __m128 inv = _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(len2, half), y), y)));
    vx = _mm_mul_ps(vx, inv);
    vy = _mm_mul_ps(vy, inv);
    vz = _mm_mul_ps(vz, inv);
    __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, vx), _mm_mul_ps(ny, vy)), _mm_mul_ps(nz, vz));
    __m128 two = _mm_set1_ps(2.0f);
    __m128 r1 = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(ny, two), d), vy);
    __m128 r2 = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(nz, two), d), vz);
    __m128 s = _mm_add_ps(half, _mm_mul_ps(r1, half));
    __m128 t = _mm_sub_ps(half, _mm_mul_ps(r2, half));
    // Interleaves back into pairs: s0 t0 s1 t1 fills rows i and i + 1, and the next store fills
    // the two after. The stores are unaligned, so st needs no special alignment.
    _mm_storeu_ps(st[i], _mm_unpacklo_ps(s, t));
    _mm_storeu_ps(st[i + 2], _mm_unpackhi_ps(s, t));
}

void RB_TcGenEnvironment(float (*st)[2])
{
    const float eye[3] = { backEnd.ori.viewOrigin[0], backEnd.ori.viewOrigin[1], backEnd.ori.viewOrigin[2] };
    const __m128 eye4[3] = { _mm_set1_ps(eye[0]), _mm_set1_ps(eye[1]), _mm_set1_ps(eye[2]) };
    int i = 0, n = tess.numVertexes;
    // Whole groups of four only, since each call reads and writes four rows. With 10 vertexes this
    // covers 0 to 7 and the loop below does 8 and 9.
    for (; i + 4 <= n; i += 4)
        TcGenEnvironment4(i, eye4, st);
    for (; i < n; i++) {
        float v[3];
        for (int k = 0; k < 3; k++)
            v[k] = eye[k] - tess.xyz[i][k];
        VectorNormalizeFast(v);
        ReflectedCoords(tess.normal[i], v, st[i]);
    }
}

void RB_TcGenFireRiseEnv(float (*st)[2])
{
    // One direction serves the whole batch, so the coordinates depend on the normals alone and do
    // not move with the viewer, unlike RB_TcGenEnvironment.
    const float *rise = RB_CurrentEntity()->e.riseDirection;
    float v[3] = { -rise[0], -rise[1], -rise[2] };
    VectorNormalizeFast(v);
    for (int i = 0, n = tess.numVertexes; i < n; i++)
        ReflectedCoords(tess.normal[i], v, st[i]);
}

// ---------------------------------------------------------------- modifiers

void RB_TcModSwap(float (*st)[2])
{
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        // Saved because the next line overwrites it. The pair (0.25, 0.5) becomes (0.5, 0.75).
        float s = st[i][0];
        st[i][0] = st[i][1];
        st[i][1] = 1.0f - s;
    }
}

void RB_TcModTurbulent(const waveDef_t *wave, float (*st)[2])
{
    float now = wave->phase + tess.shaderTime * wave->frequency;
    const float *sine = tr.waves.sine;
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        const float *xyz = tess.xyz[i];
        // Position shifts the phase, one full cycle per 1024 units, so neighbouring vertexes sway
        // in a travelling wave. At x = 256, z = 0 and now = 0 the index is a quarter into the
        // table. The mask wraps large and negative indexes, which needs a table size that is a
        // power of two.
        int es = R_TruncToInt((((xyz[0] + xyz[2]) / 1024.0f) + now) * FUNCTABLE_SIZE) & FUNCTABLE_MASK;
        int et = R_TruncToInt(((xyz[1] / 1024.0f) + now) * FUNCTABLE_SIZE) & FUNCTABLE_MASK;
        st[i][0] += wave->amplitude * sine[es];
        st[i][1] += wave->amplitude * sine[et];
    }
}

void RB_TcModScale(const float scale[2], float (*st)[2])
{
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        st[i][0] *= scale[0];
        st[i][1] *= scale[1];
    }
}

void RB_TcModScroll(const float speed[2], float (*st)[2])
{
    float s = tess.shaderTime * speed[0], t = tess.shaderTime * speed[1];
    // Only the fraction, so coordinates stay small however long it runs.
    s -= floorf(s);
    t -= floorf(t);
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        st[i][0] += s;
        st[i][1] += t;
    }
}

void RB_TcModStretch(const waveDef_t *wave, float (*st)[2])
{
    // The inverse is used because larger coordinates shrink the image. A wave value of 2 gives p =
    // 0.5 and offset 0.25, so 0 to 1 maps to 0.25 to 0.75: the image doubles in size around its
    // centre.
    float p = 1.0f / R_WaveValue(wave, tess.shaderTime);
    float offset = 0.5f - 0.5f * p;
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        st[i][0] = st[i][0] * p + offset;
        st[i][1] = st[i][1] * p + offset;
    }
}

void RB_TcModTransform(const tcModDef_t *mod, float (*st)[2])
{
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        // Both old values are read first, since each output mixes the two. The matrix is applied
        // to a row vector: s uses matrix[0] and t uses matrix[1].
        float s = st[i][0], t = st[i][1];
        st[i][0] = s * mod->matrix[0][0] + t * mod->matrix[1][0] + mod->translate[0];
        st[i][1] = s * mod->matrix[0][1] + t * mod->matrix[1][1] + mod->translate[1];
    }
}

void RB_TcModRotate(float degreesPerSecond, float (*st)[2])
{
    float degrees = -degreesPerSecond * tess.shaderTime;
    // The angle is cut to a whole table step. The mask wraps it into one turn, negative angles
    // included.
    int index = R_TruncToInt(degrees * (FUNCTABLE_SIZE / 360.0f));
    float sinValue = tr.waves.sine[index & FUNCTABLE_MASK];
    // Cosine is the sine a quarter turn ahead, so one table serves both.
    float cosValue = tr.waves.sine[(index + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
    // These offsets keep (0.5, 0.5) fixed, so the texture turns about its centre and not its
    // corner. At 90 degrees per second after one second, sine is -1 and cosine 0, the offsets are
    // 0 and 1, and (1, 0.5) moves to (0.5, 0).
    float ts = 0.5f - 0.5f * cosValue + 0.5f * sinValue;
    float tt = 0.5f - 0.5f * sinValue - 0.5f * cosValue;
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        float s = st[i][0], t = st[i][1];
        st[i][0] = s * cosValue - t * sinValue + ts;
        st[i][1] = s * sinValue + t * cosValue + tt;
    }
}

// ---------------------------------------------------------------- stage colours and coordinates

// Alpha by how far each normal turns from the entity's rise direction:
// a ramp up and down across the stage's fade range, or the entity's own
// alpha blend when a bound is -1000.
static void AlphaGenNormalZFade(uint8_t (*colors)[4], const stageDef_t *stage)
{
    const refEntity_t *e = &RB_CurrentEntity()->e;
    float up[3];
    RB_EntityRiseDirection(up);
    float low = stage->zFadeRange[0], high = stage->zFadeRange[1];
    // Either bound at -1000 selects the entity rule for the whole batch.
    int entityRule = low == -1000 || high == -1000;
    float A = e->shaderColor[3], C = stage->constantColor[3];
    float half = (high - low) / 2;
    for (int i = 0, n = tess.numVertexes; i < n; i++) {
        float dot = DotProduct(tess.normal[i], up);
        float alpha;
        if (entityRule) {
            float t = (dot + 1) / 2;
            // Equals A * (2 - t): A for a normal along the rise direction, 1.5 A at right angles,
            // and up to 2 A facing away, before the clamp to 255.
            alpha = 2 * A * (1 - t) + A * t;
        } else {
            alpha = 0;
            if (dot > low && dot < high && half > 0) {
                // Peaks at C midway through the range and falls to 0 at both ends. For a range of
                // 0 to 1 and C = 200, a dot of 0.25 gives 100, 0.5 gives 200 and 0.75 gives 100
                // again. The half > 0 test above keeps an empty range from dividing by zero.
                alpha = dot < low + half ? C * (dot - low) / half : C * (1 - (dot - low - half) / half);
            }
        }
        alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
        // The fade range has not used the entity's alpha yet, so it is applied here for entities
        // with a model. The entity rule already contains A.
        if (!entityRule && e->model)
            alpha *= A / 255.0f;
        colors[i][3] = (uint8_t)(int)alpha;
    }
}

static void PackedFogColor(uint8_t out[4])
{
    const fogVolume_t *fog = BatchFog();
    if (fog) {
        memcpy(out, fog->colorInt, 4);
    } else {
        // Outside any fog the colour is zero in all four bytes, alpha included.
        memset(out, 0, 4);
    }
}

void RB_ComputeStageColors(const stageDef_t *stage)
{
    int n = tess.numVertexes;
    uint8_t(*c)[4] = tess.stageColors;
    float light = tr.identityLight;
    // Colour goes first because several of these cases write all four bytes; the alpha switch then
    // overwrites the fourth where it must differ.
    switch (stage->rgbGen) {
    case CGEN_IDENTITY:
        memset(c, 255, n * 4);
        break;
    case CGEN_ENTITY:
        RB_RgbGenEntity(c);
        break;
    case CGEN_ONE_MINUS_ENTITY:
        RB_RgbGenOneMinusEntity(c);
        break;
    case CGEN_EXACT_VERTEX:
        memcpy(c, tess.vertexColors, n * 4);
        break;
    case CGEN_VERTEX:
        // At full light the scaling would change nothing, so the bytes are copied whole.
        if (light == 1.0f) {
            memcpy(c, tess.vertexColors, n * 4);
            break;
        }
        for (int i = 0; i < n; i++) {
            // Only the colour is scaled by identityLight; the vertex alpha passes through
            // unchanged.
            for (int k = 0; k < 3; k++)
                c[i][k] = (uint8_t)(int)(tess.vertexColors[i][k] * light);
            c[i][3] = tess.vertexColors[i][3];
        }
        break;
    case CGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < 3; k++) {
                int v = 255 - tess.vertexColors[i][k];
                // Inverts first, then scales: a byte of 55 at light 0.5 becomes 200, then 100.
                // Alpha is not written in this case.
                c[i][k] = (uint8_t)(light == 1.0f ? v : (int)(v * light));
            }
        }
        break;
    case CGEN_WAVEFORM:
        RB_RgbGenWave(c, &stage->rgbWave);
        break;
    case CGEN_LIGHTING_DIFFUSE:
        RB_RgbGenDiffuse(c);
        break;
    case CGEN_FOG: {
        uint8_t fog[4];
        PackedFogColor(fog);
        for (int i = 0; i < n; i++)
            memcpy(c[i], fog, 4);
        break;
    }
    case CGEN_CONST:
        for (int i = 0; i < n; i++)
            memcpy(c[i], stage->constantColor, 4);
        break;
    default:
        // Alpha receives the identity light byte too, unless the alpha switch replaces it.
        memset(c, tr.identityLightByte, n * 4);
        break;
    }

    switch (stage->alphaGen) {
    case AGEN_IDENTITY:
        // After CGEN_IDENTITY alpha is already 255. After CGEN_VERTEX at full light the vertex
        // alpha copied above is kept; at any other light level it becomes 255.
        if (stage->rgbGen == CGEN_IDENTITY || (stage->rgbGen == CGEN_VERTEX && light == 1.0f))
            break;
        for (int i = 0; i < n; i++)
            c[i][3] = 255;
        break;
    case AGEN_ENTITY:
        RB_AlphaGenEntity(c);
        break;
    case AGEN_ONE_MINUS_ENTITY:
        RB_AlphaGenOneMinusEntity(c);
        break;
    case AGEN_NORMALZFADE:
        AlphaGenNormalZFade(c, stage);
        break;
    case AGEN_VERTEX:
        // CGEN_VERTEX has already copied the vertex alpha in both of its branches.
        if (stage->rgbGen == CGEN_VERTEX)
            break;
        for (int i = 0; i < n; i++)
            c[i][3] = tess.vertexColors[i][3];
        break;
    case AGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++)
            c[i][3] = (uint8_t)(255 - tess.vertexColors[i][3]);
        break;
    case AGEN_LIGHTING_SPECULAR:
        RB_AlphaGenSpecular(c);
        break;
    case AGEN_WAVEFORM:
        RB_AlphaGenWave(c, &stage->alphaWave);
        break;
    case AGEN_PORTAL: {
        float range = tess.shader->portalRange;
        for (int i = 0; i < n; i++) {
            // A range of 0 or less would divide by zero: opaque.
            if (range <= 0) {
                c[i][3] = 255;
                continue;
            }
            float d[3] = { tess.xyz[i][0] - backEnd.viewOrigin[0], tess.xyz[i][1] - backEnd.viewOrigin[1],
                           tess.xyz[i][2] - backEnd.viewOrigin[2] };
            float f = VectorLength(d) / range;
            // Alpha grows with distance from the eye: half the range gives 127, and beyond the
            // range it stays at 255. The upper test also keeps the byte conversion from
            // overflowing.
            c[i][3] = f < 0 ? 0 : f > 1 ? 255 : (uint8_t)(int)(f * 255);
        }
        break;
    }
    case AGEN_CONST:
        // The constant colour was copied with its alpha already.
        if (stage->rgbGen == CGEN_CONST)
            break;
        for (int i = 0; i < n; i++)
            c[i][3] = stage->constantColor[3];
        break;
    default:
        break;
    }

    // The fog fade comes last because it scales the finished bytes: mode 1 the colour, 2 colour
    // and alpha, 3 alpha alone. Other modes leave the stage as it is.
    if (!tess.fogNum)
        return;
    switch (stage->fogColorAdjust) {
    case 1:
        RB_FogModulateColors(c);
        break;
    case 2:
        RB_FogModulateRGBA(c);
        break;
    case 3:
        RB_FogModulateAlphas(c);
        break;
    default:
        break;
    }
}

// One bundle's coordinates into st; 0 when the bundle ends the stage's
// coordinates (a bad generator: the next bundle's are not made either).
static int ComputeBundleTexCoords(const stageTexture_t *bundle, float (*st)[2])
{
    switch (bundle->tcGen) {
    case TCGEN_BAD:
        return 0;
    case TCGEN_IDENTITY:
        memset(st, 0, tess.numVertexes * sizeof(st[0]));
        break;
    case TCGEN_LIGHTMAP:
    case TCGEN_TEXTURE: {
        // Each vertex stores two coordinate pairs: 0 for the texture, 1 for the lightmap.
        int pair = bundle->tcGen == TCGEN_LIGHTMAP ? 1 : 0;
        for (int i = 0, n = tess.numVertexes; i < n; i++)
            memcpy(st[i], tess.texCoords[i][pair], sizeof(st[i]));
        break;
    }
    case TCGEN_ENVIRONMENT_MAPPED:
        RB_TcGenEnvironment(st);
        break;
    case TCGEN_FIRERISEENV_MAPPED:
        RB_TcGenFireRiseEnv(st);
        break;
    case TCGEN_FOG:
        RB_TcGenFog(st);
        break;
    case TCGEN_VECTOR:
        for (int i = 0, n = tess.numVertexes; i < n; i++) {
            st[i][0] = DotProduct(tess.xyz[i], bundle->tcGenAxes[0]);
            st[i][1] = DotProduct(tess.xyz[i], bundle->tcGenAxes[1]);
        }
        break;
    default:
        break;
    }
    // Order matters, as each modifier changes what the one before left: a scale of 2 after a
    // scroll of 0.1 also doubles the scroll to 0.2.
    for (int m = 0; m < bundle->numTexMods && m < TR_MAX_TEXMODS && bundle->texMods; m++) {
        const tcModDef_t *mod = &bundle->texMods[m];
        switch (mod->type) {
        case 0:
            // Type 0 ends the list early. The break only leaves the switch, so m is pushed past
            // the limit to stop the loop as well.
            m = TR_MAX_TEXMODS;
            break;
        case 1:
            RB_TcModTransform(mod, st);
            break;
        case 2:
            RB_TcModTurbulent(&mod->wave, st);
            break;
        case 3:
            RB_TcModScroll(mod->scroll, st);
            break;
        case 4:
            RB_TcModScale(mod->scale, st);
            break;
        case 5:
            RB_TcModStretch(&mod->wave, st);
            break;
        case 6:
            RB_TcModRotate(mod->rotateRate, st);
            break;
        case 7:
            // Same scroll as type 3, but the speed comes from the entity, so entities sharing a
            // shader can scroll differently.
            RB_TcModScroll(RB_CurrentEntity()->e.shaderTexCoord, st);
            break;
        case 8:
            RB_TcModSwap(st);
            break;
        default:
            ri->Error(ERRLEVEL_DROP, "ERROR: unknown texmod '%d' in shader '%s'\n", mod->type,
                      tess.shader->name);
            return 0;
        }
    }
    return 1;
}

void RB_ComputeStageTexCoords(const stageDef_t *stage)
{
    RB_ComputeStageTexCoordsBut(stage, NULL);
}

const float *RB_BundleBatchTexCoords(const stageTexture_t *bundle)
{
    // Returns the batch's own coordinates when ComputeBundleTexCoords would merely copy them,
    // which saves the copy. Any other generator gives null, and the caller must have them
    // computed.
    if (bundle->tcGen != TCGEN_TEXTURE && bundle->tcGen != TCGEN_LIGHTMAP)
        return NULL;
    // A first modifier of type 0 counts as no modifiers, matching how the modifier loop ends
    // there.
    if (bundle->numTexMods > 0 && bundle->texMods && bundle->texMods[0].type != 0)
        return NULL;
    // Points at the first vertex's pair inside tess.texCoords. The pairs of later vertexes lie one
    // full row apart, not next to each other, and the pointer shows whatever batch tess holds at
    // the time.
    return tess.texCoords[0][bundle->tcGen == TCGEN_LIGHTMAP ? 1 : 0];
}

void RB_ComputeStageTexCoordsBut(const stageDef_t *stage, const float *const own[2])
{
    for (int b = 0; b < 2; b++) {
        // A non-null own[b] marks a bundle whose coordinates the caller already has, for instance
        // from RB_BundleBatchTexCoords. Its tess.stageTexCoords entry is not written and may hold
        // an older stage's values.
        if (own && own[b])
            continue;
        if (!ComputeBundleTexCoords(&stage->bundle[b], tess.stageTexCoords[b]))
            return;
    }
}
