// Vertex deforms: the "deformVertexes" stages of a shader bend, move or
// rebuild the vertices of the batch in place before any stage is drawn;
// and the camera-facing quads that sprites, deforms and the sun append.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_deform.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_noise.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_shadows.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_wave.h"

// Rewrites the vertices of the batch in tess, one shader deform after another, so a deform works
// on what the one before it left. RB_DeformBatchGeometry picks the routine by number. The wave,
// normal, bulge and move deforms change positions or normals and leave the counts alone, and the
// strip deform also moves vertices in place. The square-sprite and text deforms set the counts to
// zero and append new quads through RB_AddQuadWithCoords, over the data they have just read.
void RB_AddQuadWithCoords(const float origin[3], const float left[3], const float up[3],
                          const uint8_t color[4], float s1, float t1, float s2, float t2)
{
    // Making room may draw the batch and change its counts, so n is read only after this call.
    RB_CheckOverflow(4, 6);
    int n = tess.numVertexes;
    static const float sl[4] = { 1, -1, -1, 1 }, su[4] = { 1, 1, -1, -1 };
    const float st[4][2] = { { s1, t1 }, { s2, t1 }, { s2, t2 }, { s1, t2 } };
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) {
            tess.xyz[n + i][k] = origin[k] + sl[i] * left[k] + su[i] * up[k];
            tess.normal[n + i][k] = -backEnd.viewAxis[0][k];
        }
        for (int pair = 0; pair < 2; pair++) {
            tess.texCoords[n + i][pair][0] = st[i][0];
            tess.texCoords[n + i][pair][1] = st[i][1];
        }
        memcpy(tess.vertexColors[n + i], color, 4);
    }
    // Both triangles share the diagonal 1-3 and wind the same way; with n = 8 they become 8, 9, 11
    // and 11, 9, 10.
    static const uint32_t quad[6] = { 0, 1, 3, 3, 1, 2 };
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = (uint32_t)n + quad[i];
    tess.numIndexes += 6;
    tess.numVertexes += 4;
}

void RB_AddUnitQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4])
{
    RB_AddQuadWithCoords(origin, left, up, color, 0, 0, 1, 1);
}

void RB_WorldVectorToEntity(const float in[3], float out[3])
{
    // The dot products are not divided by the axis lengths: an entity whose axes have length 2
    // gets a vector twice as long, which DeformAutosprite has to allow for.
    for (int i = 0; i < 3; i++)
        out[i] = DotProduct(in, backEnd.ori.axis[i]);
}

static inline void AddScaled(float *v, const float *d, float scale)
{
    v[0] += d[0] * scale;
    v[1] += d[1] * scale;
    v[2] += d[2] * scale;
}

static float WaveEntry(const float *table, const waveDef_t *wave, float offset, float frequency)
{
    // Offset, phase and frequency times time add up in cycles, so a sum of 0.25 is a quarter of
    // the way through the table; the mask wraps sums beyond one cycle.
    float position = (offset + wave->phase + frequency * tess.shaderTime) * (float)FUNCTABLE_SIZE;
    return wave->base + wave->amplitude * table[R_RoundToInt(position) & FUNCTABLE_MASK];
}

// The fire-rise variant of a negative frequency: vertices are pushed along
// the entity's rise direction, the other way for frequencies beyond 999.
static void DeformFireRise(const deformDef_t *ds, const float *table)
{
    const refEntity_t *e = &RB_CurrentEntity()->e;
    float up[3];
    RB_EntityRiseDirection(up);
    // A level rise (z of 0) gives 0.4 and a vertical one 1.0. The factor counts twice in the final
    // push, once in d and once in up, so 0.4 leaves 0.16 of the movement.
    float lift = fabsf(e->riseDirection[2]) * 0.6f + 0.4f;
    for (float &u : up)
        u *= lift;
    // A copy: the stored stage is left as the script gave it.
    float frequency = -ds->deformWave.frequency;
    int inverse = 0;
    // A script frequency of -1001 arrives here as 1001 and becomes 2 with the direction reversed.
    if (frequency > 999) {
        frequency -= 999;
        inverse = 1;
    }
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        float offset = (xyz[0] + xyz[1] + xyz[2]) * ds->waveSpread;
        float value = WaveEntry(table, &ds->deformWave, offset, frequency);
        float d = DotProduct(up, tess.normal[i]);
        // Tested before the sign is turned: a vertex moves only where the wave and its normal's
        // lean along up have the same sign. A value of -2 with d of -0.5 gives a push of +1 along
        // up, or -1 when inverse.
        if (value * d > 0) {
            if (inverse)
                value = -value;
            AddScaled(xyz, up, d * value);
        }
    }
}

static void DeformWave(const deformDef_t *ds)
{
    const float *table = R_TableForFunc(ds->deformWave.func);
    if (ds->deformWave.frequency < 0) {
        DeformFireRise(ds, table);
        return;
    }
    // Without a frequency neither time nor waveSpread matters, so one table value moves the whole
    // surface evenly along its normals.
    if (ds->deformWave.frequency == 0) {
        float value = WaveEntry(table, &ds->deformWave, 0, 0);
        for (int i = 0; i < tess.numVertexes; i++)
            AddScaled(tess.xyz[i], tess.normal[i], value);
        return;
    }
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        // The position shifts the phase so that the wave runs across the surface: with a spread of
        // 0.01, a vertex at (10, 20, 20) is half a cycle ahead of one at the origin.
        float offset = (xyz[0] + xyz[1] + xyz[2]) * ds->waveSpread;
        AddScaled(xyz, tess.normal[i], WaveEntry(table, &ds->deformWave, offset, ds->deformWave.frequency));
    }
}

static void DeformNormals(const deformDef_t *ds)
{
    float time = tess.shaderTime * ds->deformWave.frequency;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *xyz = tess.xyz[i];
        float *normal = tess.normal[i];
        // The 100-unit shift samples a different part of the noise for x, y and z; otherwise all
        // three components would get the same push.
        for (int c = 0; c < 3; c++) {
            normal[c] += ds->deformWave.amplitude *
                         R_Noise4D(xyz[0] * 0.98f + 100.0f * c, xyz[1] * 0.98f, xyz[2] * 0.98f, time);
        }
        // Later wave, bulge and move-along-normal steps scale this vector by a distance, so its
        // length must be brought back to about one.
        VectorNormalizeFast(normal);
    }
}

void RB_DeformBulge(const deformDef_t *ds)
{
    float now = (float)backEnd.time * ds->bulgeSpeed * 0.001f;
    for (int i = 0; i < tess.numVertexes; i++) {
        int entry =
            R_TruncToInt((tess.texCoords[i][0][0] * ds->bulgeWidth + now) * 162.97466f) & FUNCTABLE_MASK;
        AddScaled(tess.xyz[i], tess.normal[i], tr.waves.sine[entry] * ds->bulgeHeight);
    }
}

static void DeformMove(const deformDef_t *ds)
{
    float value = R_WaveValue(&ds->deformWave, tess.shaderTime);
    for (int i = 0; i < tess.numVertexes; i++)
        AddScaled(tess.xyz[i], ds->moveAmount, value);
}

static int IsWorldEntity(void)
{
    return backEnd.currentEntityNum == REFENTITYNUM_WORLD || !backEnd.currentEntity;
}

static void WarnGroups(const char *kind, int vertexes, int indexes)
{
    if (vertexes & 3)
        ri->Printf(PRINT_WARNING, "%s shader %s had odd vertex count", kind, tess.shader->name);
    if (indexes != (vertexes >> 2) * 6) {
        ri->Printf(PRINT_WARNING, "%s shader %s had odd index count", kind, tess.shader->name);
    }
}

// Each group of four vertices becomes a square facing the viewer. A
// count that is not a multiple of four reads the group's missing vertices
// from what the batch storage holds past the count.
static void DeformAutosprite(void)
{
    int oldVertexes = tess.numVertexes;
    WarnGroups("Autosprite", oldVertexes, tess.numIndexes);
    // Only the counts are cleared. The loop reads group i before the quad that replaces it is
    // written to the same slots, so everything needed must be taken from the group before
    // RB_AddUnitQuad.
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    float leftDir[3], upDir[3];
    if (IsWorldEntity()) {
        memcpy(leftDir, backEnd.viewAxis[1], sizeof(leftDir));
        memcpy(upDir, backEnd.viewAxis[2], sizeof(upDir));
    } else {
        RB_WorldVectorToEntity(backEnd.viewAxis[1], leftDir);
        RB_WorldVectorToEntity(backEnd.viewAxis[2], upDir);
    }
    const trRefEntity_t *ent = RB_CurrentEntity();
    for (int i = 0; i < oldVertexes && i + 3 < SHADER_MAX_VERTEXES; i += 4) {
        float mid[3];
        for (int k = 0; k < 3; k++) {
            mid[k] = (tess.xyz[i][k] + tess.xyz[i + 1][k] + tess.xyz[i + 2][k] + tess.xyz[i + 3][k]) * 0.25f;
        }
        float delta[3] = { tess.xyz[i][0] - mid[0], tess.xyz[i][1] - mid[1], tess.xyz[i][2] - mid[2] };
        // Turns the distance from centre to corner into half a side: a square with corners at 10
        // and -10 has a corner distance of 14.14, which gives a radius of about 10.
        float radius = VectorLength(delta) * 0.707f;
        float left[3], up[3];
        for (int k = 0; k < 3; k++) {
            left[k] = leftDir[k] * radius;
            up[k] = upDir[k] * radius;
        }
        // A mirrored view reverses the winding; negating left turns the quad round again so that
        // it is not culled as a back face.
        if (backEnd.isMirror) {
            for (float &l : left)
                l = -l;
        }
        // Takes out the axis length that RB_WorldVectorToEntity put into the directions. Only the
        // first axis is measured, so the scale is taken to be uniform; a zero length collapses the
        // quad to its centre instead of dividing by zero.
        if (ent->e.axesUnnormalised) {
            float length = VectorLength(ent->e.axis[0]);
            float scale = length ? 1.0f / length : 0.0f;
            for (int k = 0; k < 3; k++) {
                left[k] *= scale;
                up[k] *= scale;
            }
        }
        uint8_t color[4];
        // The colour is copied out because the new quad lands on this same slot, and memcpy must
        // not be given overlapping memory.
        memcpy(color, tess.vertexColors[i], 4);
        RB_AddUnitQuad(mid, left, up, color);
    }
}

// Each group of four vertices becomes a strip that turns about its long
// axis to face the viewer.
static void DeformAutosprite2(void)
{
    static const int edgeVerts[6][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } };
    WarnGroups("Autosprite2", tess.numVertexes, tess.numIndexes);
    float forward[3];
    if (IsWorldEntity()) {
        memcpy(forward, backEnd.viewAxis[0], sizeof(forward));
    } else {
        RB_WorldVectorToEntity(backEnd.viewAxis[0], forward);
    }
    // Group i/4 is taken to own six indexes from first: vertices 4 to 7 go with indexes 6 to 11.
    // WarnGroups only prints, so a batch laid out otherwise still comes through here.
    for (int i = 0, first = 0;
         i < tess.numVertexes && i + 3 < SHADER_MAX_VERTEXES && first + 5 < SHADER_MAX_INDEXES;
         i += 4, first += 6) {
        float *v[4] = { tess.xyz[i], tess.xyz[i + 1], tess.xyz[i + 2], tess.xyz[i + 3] };
        float lengths[2] = { 999999, 999999 };
        int nums[2] = { 0, 0 };
        for (int j = 0; j < 6; j++) {
            float l = DistanceSquared(v[edgeVerts[j][0]], v[edgeVerts[j][1]]);
            // Keeps the two shortest of the six vertex pairs, which are the strip's ends. A 2 by
            // 10 strip has squared lengths 4, 4, 100, 100, 104 and 104; the second 4 is not below
            // the first and takes the second slot.
            if (l < lengths[0]) {
                nums[1] = nums[0];
                lengths[1] = lengths[0];
                nums[0] = j;
                lengths[0] = l;
            } else if (l < lengths[1]) {
                nums[1] = j;
                lengths[1] = l;
            }
        }
        float mid[2][3];
        for (int j = 0; j < 2; j++) {
            const float *a = v[edgeVerts[nums[j]][0]], *b = v[edgeVerts[nums[j]][1]];
            for (int k = 0; k < 3; k++)
                mid[j][k] = 0.5f * (a[k] + b[k]);
        }
        float major[3] = { mid[1][0] - mid[0][0], mid[1][1] - mid[0][1], mid[1][2] - mid[0][2] };
        float minor[3];
        // The line between the end midpoints stays fixed. Widening at right angles to both it and
        // the view direction turns the strip as far towards the viewer as that axis allows.
        CrossProduct(major, forward, minor);
        VectorNormalize(minor);
        for (int j = 0; j < 2; j++) {
            int a = edgeVerts[nums[j]][0], b = edgeVerts[nums[j]][1];
            float l = 0.5f * sqrtf(lengths[j]);
            // The indexes are not changed, so the end must keep its direction in the triangles. If
            // a is followed by b in the group's indexes the sign is positive, otherwise the two
            // vertices swap sides; a wrong sign would flip or twist the strip.
            int found = 0;
            for (int k = 0; k < 5; k++) {
                if (tess.indexes[first + k] == (uint32_t)(i + a) &&
                    tess.indexes[first + k + 1] == (uint32_t)(i + b)) {
                    found = 1;
                    break;
                }
            }
            float sign = found ? 1.0f : -1.0f;
            for (int k = 0; k < 3; k++) {
                v[a][k] = mid[j][k] - minor[k] * l * sign;
                v[b][k] = mid[j][k] + minor[k] * l * sign;
            }
        }
    }
}

// The scene's text line n, drawn from the font sheet over the quad the
// batch's first four vertices make.
static void DeformText(int n)
{
    const char *text = backEnd.text[n];
    int length = (int)strnlen(text, SCENE_TEXT_CHARS);
    float height[3] = { 0, 0, -1 };
    float width[3];
    CrossProduct(tess.normal[0], height, width);
    float mid[3] = { 0, 0, 0 };
    float bottom = 999999, top = -999999;
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++)
            mid[k] += tess.xyz[i][k] * 0.25f;
        if (tess.xyz[i][2] < bottom)
            bottom = tess.xyz[i][2];
        if (tess.xyz[i][2] > top)
            top = tess.xyz[i][2];
    }
    // Half sizes of one character: on an upright quad 16 units tall the height is 8 and the width
    // 6, so a character covers 12 by 16. The quad is measured before the counts are cleared
    // because the text overwrites its vertices.
    height[2] = (top - bottom) * 0.5f;
    for (float &w : width)
        w *= height[2] * -0.75f;
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    static const uint8_t white[4] = { 255, 255, 255, 255 };
    // Centres the line: characters stand two half widths apart, so three of them sit at +2, 0 and
    // -2 widths from the middle.
    AddScaled(mid, width, (float)(length - 1));
    for (int i = 0; i < length; i++) {
        unsigned c = (uint8_t)text[i];
        if (c != ' ') {
            // The sheet is 16 by 16 cells, with the high four bits as row and the low four as
            // column: 'A' (65) is row 4, column 1, at s 0.0625 and t 0.25.
            float row = (float)(c >> 4) * 0.0625f, column = (float)(c & 15) * 0.0625f;
            RB_AddQuadWithCoords(mid, width, height, white, column, row, column + 0.0625f, row + 0.0625f);
        }
        AddScaled(mid, width, -2.0f);
    }
}

void RB_DeformBatchGeometry(void)
{
    const shaderDef_t *shader = tess.shader;
    for (int i = 0; i < shader->numDeforms && i < MAX_SHADER_DEFORMS; i++) {
        const deformDef_t *ds = &shader->deforms[i];
        switch (ds->deformation) {
        case 1:
            DeformWave(ds);
            break;
        case 2:
            DeformNormals(ds);
            break;
        case 3:
            RB_DeformBulge(ds);
            break;
        case 4:
            DeformMove(ds);
            break;
        case 5:
            RB_ProjectionShadowDeform();
            break;
        case 6:
            DeformAutosprite();
            break;
        case 7:
            DeformAutosprite2();
            break;
        default:
            if (ds->deformation >= 8 && ds->deformation <= 15)
                DeformText(ds->deformation - 8);
            break;
        }
    }
}
