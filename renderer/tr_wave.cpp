// The five wave tables every waveform reads, the waveform rule and the
// renderer's nearest-integer conversion.
#include <math.h>
#include "renderer/tr_wave.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader_records.h"

int R_RoundToInt(float value)
{
    return (int)lrintf(value);
}

int R_TruncToInt(float value)
{
    // Script numbers can be anything: out of range (or not a number) is 0,
    // not undefined behaviour.
    if (!(value > -2147483520.0f && value < 2147483520.0f))
        return 0;
    return (int)value;
}

void R_BuildWaveTables(waveTables_t *w)
{
    const float quarter = FUNCTABLE_SIZE / 4;
    // 1023 steps make the full turn, so the last entry is sin 360; the step
    // is rounded to single precision before it is multiplied.
    const float step = 360.0f / (float)(FUNCTABLE_SIZE - 1);
    for (int i = 0; i < FUNCTABLE_SIZE; i++) {
        float degrees = (float)i * step;
        w->sine[i] = sinf(degrees * (float)M_PI / 180.0f);
        w->square[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
        w->sawTooth[i] = (float)i / FUNCTABLE_SIZE;
        w->inverseSawTooth[i] = 1.0f - w->sawTooth[i];
        if (i < FUNCTABLE_SIZE / 4) {
            w->triangle[i] = (float)i / quarter;
        } else if (i < FUNCTABLE_SIZE / 2) {
            w->triangle[i] = 1.0f - w->triangle[i - FUNCTABLE_SIZE / 4];
        } else {
            w->triangle[i] = -w->triangle[i - FUNCTABLE_SIZE / 2];
        }
    }
}

const float *R_TableForFunc(int func)
{
    switch (func) {
    case 1:
        return tr.waves.sine;
    case 2:
        return tr.waves.square;
    case 3:
        return tr.waves.triangle;
    case 4:
        return tr.waves.sawTooth;
    case 5:
        return tr.waves.inverseSawTooth;
    default:
        break;
    }
    ri->Error(ERRLEVEL_DROP, "TableForFunc called with invalid function '%d' in shader '%s'\n", func,
              tess.shader ? tess.shader->name : "");
    return tr.waves.sine;
}

float R_WaveValue(const waveDef_t *wave, float t)
{
    const float *table = R_TableForFunc(wave->func);
    float position = (wave->phase + t * wave->frequency) * (float)FUNCTABLE_SIZE;
    return wave->base + table[R_RoundToInt(position) & FUNCTABLE_MASK] * wave->amplitude;
}
