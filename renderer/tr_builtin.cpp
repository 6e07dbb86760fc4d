// The colour tables every upload goes through (gamma, intensity,
// overbright), the shift of a map's lighting colours, and the built-in
// images created at each renderer start.
#include <math.h>
#include <string.h>
#include "renderer/tr_builtin.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"
#include "renderer/tr_seams.h"

// ---------------------------------------------------------------- colour tables

void R_BuildColorTables(void)
{
    // Settles the overbright bits first, as the identity light and the gamma table depend on them.
    // R_ShiftLightingColor and R_MakeBuiltinImages read the results, so this has to run before any
    // lighting colour is shifted or built-in image made.
    int bits = r_overBrightBits->intValue;
    // Overbright light needs the display's gamma ramp, which windowed
    // modes do not own.
    if (!glConfig.hardwareGamma || !glConfig.fullscreen) {
        bits = 0;
    }
    // Up to 2 bits with more than 16 bits of colour, otherwise 1 at most.
    if (glConfig.colorBits > 16) {
        if (bits > 2)
            bits = 2;
    } else if (bits > 1) {
        bits = 1;
    }
    if (bits < 0)
        bits = 0;
    tr.overbrightBits = bits;
    // The level that the gamma table's shift brings back to full brightness: 1 bit gives 0.5 and
    // the byte 127, 2 bits give 0.25 and 63.
    tr.identityLight = 1.0f / (float)(1 << bits);
    tr.identityLightByte = (int)(255 * tr.identityLight);

    float intensity = r_intensity->floatValue;
    // Values out of range are also written back to the cvar, so that it shows what is really in
    // use.
    if (intensity <= 1) {
        ri->Cvar_Assign("r_intensity", "1");
        intensity = 1;
    }
    float gamma = r_gamma->floatValue;
    if (gamma < 0.5f) {
        ri->Cvar_Assign("r_gamma", "0.5");
        gamma = 0.5f;
    } else if (gamma > 3.0f) {
        ri->Cvar_Assign("r_gamma", "3.0");
        gamma = 3.0f;
    }

    for (int i = 0; i < 256; i++) {
        int v = i;
        if (gamma != 1) {
            v = (int)(255 * pow(i / 255.0f, 1.0f / gamma) + 0.5f);
        }
        // Applied after the gamma curve, then held at 255. With gamma 1 and 1 bit, 100 becomes 200
        // and 128 becomes 255; with gamma 2 and no bits, 64 becomes 128.
        v <<= bits;
        if (v > 255)
            v = 255;
        if (v < 0)
            v = 0;
        tr.gammaTable[i] = (uint8_t)v;
    }
    for (int i = 0; i < 256; i++) {
        // Intensity is a plain factor with a ceiling: at 1.5, 100 becomes 150 and 200 stops at
        // 255.
        int v = (int)(i * intensity);
        if (v > 255)
            v = 255;
        tr.intensityTable[i] = (uint8_t)v;
    }
    // The same table serves red, green and blue. The loader may be null, in which case no ramp is
    // set.
    if (glConfig.hardwareGamma && r_testSeams.loadGammaRamps) {
        r_testSeams.loadGammaRamps(tr.gammaTable, tr.gammaTable, tr.gammaTable);
    }
}

void R_ApplyGammaTable(uint8_t *bytes, int count)
{
    // Works in place on single bytes, so a second call on the same data would apply the curve
    // twice.
    for (int i = 0; i < count; i++) {
        bytes[i] = tr.gammaTable[bytes[i]];
    }
}

void R_ShiftLightingColor(const uint8_t in[4], uint8_t out[4])
{
    // The map's overbright bits less those the display already provides. All three channels are
    // read before out is written, so in and out may be the same array.
    int shift = r_mapOverBrightBits->intValue - tr.overbrightBits;
    int r = in[0], g = in[1], b = in[2];
    // A negative shift darkens (a right shift).
    if (shift >= 0) {
        // Limiting the shift to 8 keeps the products below within an int; in the other direction,
        // 8 already turns any byte into 0.
        if (shift > 8)
            shift = 8;
        r <<= shift;
        g <<= shift;
        b <<= shift;
    } else {
        shift = -shift > 8 ? 8 : -shift;
        r >>= shift;
        g >>= shift;
        b >>= shift;
    }
    // Scales all channels by the largest instead of clamping each, which keeps the hue. Example: a
    // shift of 2 turns (100, 50, 25) into (400, 200, 100), which becomes (255, 127, 63). The
    // largest is above 255 here, so the division cannot be by zero.
    if ((r | g | b) > 255) {
        int max = r > g ? r : g;
        max = max > b ? max : b;
        r = r * 255 / max;
        g = g * 255 / max;
        b = b * 255 / max;
    }
    out[0] = (uint8_t)r;
    out[1] = (uint8_t)g;
    out[2] = (uint8_t)b;
    out[3] = in[3];
}

// ---------------------------------------------------------------- built-in images

void R_BuildDlightPixels(uint8_t pixels[16 * 16 * 4])
{
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // The centre lies between the four middle texels, so the distance is never zero.
            // Values below 75 drop to 0, which leaves the outermost texels black: the nearest of
            // them gives 70. With clamping, the light therefore does not smear past its edge.
            float dx = 7.5f - x, dy = 7.5f - y;
            int v = (int)(4000 / (dx * dx + dy * dy));
            if (v > 255)
                v = 255;
            else if (v < 75)
                v = 0;
            uint8_t *p = pixels + (y * 16 + x) * 4;
            p[0] = p[1] = p[2] = (uint8_t)v;
            p[3] = 255;
        }
    }
}

void R_BuildFogPixels(uint8_t pixels[256 * 32 * 4])
{
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 256; x++) {
            uint8_t *p = pixels + (y * 256 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            // Sampled at texel centres. The colour stays white and the opacity goes into alpha, so
            // the fog's own colour can be multiplied in when drawing.
            p[3] = (uint8_t)(int)(255 * R_FogOpacity((x + 0.5f) / 256, (y + 0.5f) / 32));
        }
    }
}

static void FillSolid(uint8_t *pixels, int count, int r, int g, int b, int a)
{
    for (int i = 0; i < count; i++) {
        pixels[i * 4 + 0] = (uint8_t)r;
        pixels[i * 4 + 1] = (uint8_t)g;
        pixels[i * 4 + 2] = (uint8_t)b;
        pixels[i * 4 + 3] = (uint8_t)a;
    }
}

void R_MakeBuiltinImages(void)
{
    // One buffer refilled for each image in turn, so each R_CreateImage call must come before the
    // next fill. It is static because its 32768 bytes are much for a stack.
    static uint8_t pixels[256 * 32 * 4]; // the largest, the fog image

    // Grey with a black frame, so that a missing texture shows its edges.
    memset(pixels, 32, 16 * 16 * 4);
    // Draws the top, bottom, left and right edge in one loop; the corners are written twice. The
    // frame is opaque, while the grey inside has 32 in alpha too.
    for (int i = 0; i < 16; i++) {
        FillSolid(pixels + (0 * 16 + i) * 4, 1, 0, 0, 0, 255);
        FillSolid(pixels + (15 * 16 + i) * 4, 1, 0, 0, 0, 255);
        FillSolid(pixels + (i * 16 + 0) * 4, 1, 0, 0, 0, 255);
        FillSolid(pixels + (i * 16 + 15) * 4, 1, 0, 0, 0, 255);
    }
    tr.defaultImage = R_CreateImage("*default", pixels, 16, 16, 1, 0, GL_REPEAT_MODE);

    FillSolid(pixels, 8 * 8, 255, 255, 255, 255);
    tr.whiteImage = R_CreateImage("*white", pixels, 8, 8, 0, 0, GL_REPEAT_MODE);

    // Taken from R_BuildColorTables, so this image has to be made again whenever the overbright
    // bits change.
    int light = tr.identityLightByte;
    FillSolid(pixels, 8 * 8, light, light, light, 255);
    tr.identityLightImage = R_CreateImage("*identityLight", pixels, 8, 8, 0, 0, GL_REPEAT_MODE);

    memset(pixels, 0, 16 * 16 * 4);
    // The scratch images share one name and start out black with zero alpha; they are told apart
    // by their slot in tr.scratchImage.
    for (int i = 0; i < NUM_SCRATCH_IMAGES; i++) {
        tr.scratchImage[i] = R_CreateImage("*scratch", pixels, 16, 16, 0, 1, GL_CLAMP_MODE);
    }

    R_BuildDlightPixels(pixels);
    tr.dlightImage = R_CreateImage("*dlight", pixels, 16, 16, 0, 0, GL_CLAMP_MODE);

    R_BuildFogPixels(pixels);
    tr.fogImage = R_CreateImage("*fog", pixels, 256, 32, 0, 0, GL_CLAMP_MODE);
    // Past the ramp's end the clamped edge blends in the border: white and
    // opaque, so that a surface deep in fog takes the fog's full colour.
    static const float opaqueWhite[4] = { 1, 1, 1, 1 };
    R_SetImageBorderColor(tr.fogImage, opaqueWhite);
}
