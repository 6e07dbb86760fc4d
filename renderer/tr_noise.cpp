// Procedural value noise: a 256-entry value table and a 256-entry
// permutation table filled from a fixed-seed generator, so the "noise"
// waveform is the same on every run.
#include <math.h>
#include "renderer/tr_noise.h"
#include "renderer/tr_local.h"

#define NOISE_SIZE 256
#define NOISE_MASK (NOISE_SIZE - 1)

// The runtime library's generator, reproduced so the tables do not depend
// on the platform's rand().
static uint32_t NextDraw(uint32_t *state)
{
    *state = *state * 214013u + 2531011u;
    return (*state >> 16) & 0x7fff;
}

void R_BuildNoiseTables(void)
{
    uint32_t state = 1001;
    for (int i = 0; i < NOISE_SIZE; i++) {
        float r1 = (float)NextDraw(&state);
        tr.noiseTable[i] = 2.0f * (r1 * 3.0518509e-05f) - 1.0f;
        float r2 = (float)NextDraw(&state);
        tr.noiseBytes[i] = (uint8_t)((int)(r2 * 0.0077822199f) & 0xff);
    }
}

static inline int Perm(int x)
{
    return tr.noiseBytes[x & NOISE_MASK];
}

static inline float Value(int a, int b, int c, int d)
{
    return tr.noiseTable[Perm(a + Perm(b + Perm(c + Perm(d))))];
}

static inline float Lerp(float from, float to, float f)
{
    return from * (1.0f - f) + to * f;
}

// Trilinear blend of the eight corners of one cell at time slice d.
static float Blend3(int ix, int iy, int iz, int d, float fx, float fy, float fz)
{
    float z[2];
    for (int k = 0; k < 2; k++) {
        float y[2];
        for (int j = 0; j < 2; j++) {
            y[j] = Lerp(Value(ix, iy + j, iz + k, d), Value(ix + 1, iy + j, iz + k, d), fx);
        }
        z[k] = Lerp(y[0], y[1], fy);
    }
    return Lerp(z[0], z[1], fz);
}

float R_Noise4D(float x, float y, float z, float t)
{
    int ix = (int)floorf(x), iy = (int)floorf(y), iz = (int)floorf(z), it = (int)floorf(t);
    float fx = x - (float)ix, fy = y - (float)iy, fz = z - (float)iz, ft = t - (float)it;
    float a = Blend3(ix, iy, iz, it, fx, fy, fz);
    float b = Blend3(ix, iy, iz, it + 1, fx, fy, fz);
    return Lerp(a, b, ft);
}
