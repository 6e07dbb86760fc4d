// The mesh files' vertex encodings: a mesh vertex's two-byte normal, the
// compressed mesh's normal table and the decoding of its packed vertexes.
// They sit beneath both the model readers, which pack vertexes, and the
// mesh drawing, which decodes them, so the back end decodes without
// calling a reader.
#include <math.h>
#include "core/mathlib.h"
#include "renderer/tr_normals.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_records.h"

void R_NormalFromLatLong(vector3_t out, int16_t latLong)
{
    int a = ((uint16_t)latLong >> 8) & 0xff;
    int b = (uint16_t)latLong & 0xff;
    const float *sine = tr.waves.sine;
    int ia = a * (FUNCTABLE_SIZE / 256);
    int ib = b * (FUNCTABLE_SIZE / 256);
    float sinA = sine[ia], cosA = sine[(ia + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
    float sinB = sine[ib], cosB = sine[(ib + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
    out[0] = cosA * sinB;
    out[1] = sinA * sinB;
    out[2] = cosB;
}

static float mdcNormals[256][3];
static int mdcNormalsBuilt;

static void R_MDC_BuildNormals(void)
{
    if (mdcNormalsBuilt)
        return;
    const double step = 11.25 * M_PI / 180.0;
    int row = 0;
    // Ring 0 (the equator), then the rings below it, then those above.
    for (int pass = 0; pass < 3; pass++) {
        for (int k = pass == 0 ? 0 : 1; k < (pass == 0 ? 1 : 8); k++) {
            int count = 32 - 4 * k;
            double radius = cos(step * k);
            double height = pass == 0 ? 0.0 : pass == 1 ? -sin(step * k) : sin(step * k);
            for (int j = 0; j < count; j++) {
                double az = j * 2.0 * M_PI / count;
                mdcNormals[row][0] = (float)(radius * cos(az));
                mdcNormals[row][1] = (float)(radius * sin(az));
                mdcNormals[row][2] = (float)height;
                row++;
            }
        }
    }
    mdcNormalsBuilt = 1;
}

void R_MDC_NormalFromIndex(int index, vector3_t out)
{
    R_MDC_BuildNormals();
    const float *n = mdcNormals[index & 255];
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

int R_MDC_NearestNormal(const vector3_t n)
{
    R_MDC_BuildNormals();
    int up = n[2] > 0.097545f;
    int first = up ? 144 : 0, last = up ? 256 : 144;
    float previous = -999, bestDiff = 999;
    int ringStart = first;
    for (int i = first; i < last; i++) {
        float h = mdcNormals[i][2];
        if (h == previous)
            continue;
        previous = h;
        float diff = fabsf(n[2] - h);
        if (diff < bestDiff) {
            bestDiff = diff;
            ringStart = i;
        }
        if (up ? h > n[2] : h < n[2])
            break;
    }
    float ringHeight = mdcNormals[ringStart][2];
    float best = -999;
    int bestRow = ringStart;
    for (int i = ringStart; i < 256 && mdcNormals[i][2] == ringHeight; i++) {
        float d = DotProduct(mdcNormals[i], n);
        if (d > best) {
            best = d;
            bestRow = i;
        }
    }
    return bestRow;
}

void R_MDC_DecodeVertex(const md3Vertex_t *base, uint32_t packed, vector3_t xyz, vector3_t normal)
{
    for (int i = 0; i < 3; i++)
        xyz[i] = base->xyz[i] * (1.0f / 64.0f) +
                 ((float)((packed >> (i * 8)) & 0xff) - MDC_MAX_OFS) * MDC_DIST_SCALE;
    R_MDC_NormalFromIndex((int)(packed >> 24), normal);
}
