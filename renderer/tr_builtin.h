// The built-in images and the colour tables (tr_builtin.cpp): the default,
// white, identity-light, scratch, dynamic-light and fog images, and the
// session's gamma, intensity and overbright tables.
#pragma once
#include <stdint.h>

// Creates the built-in images through the image registry into tr.
void R_MakeBuiltinImages(void);
// Builds tr's overbright bits, identity light and gamma and intensity
// tables from the settings, and sends the gamma ramp.
void R_BuildColorTables(void);
// Every byte replaced by its gamma-table entry.
void R_ApplyGammaTable(uint8_t *bytes, int count);
// A map's lighting colour moved from the map's overbright bits to the
// session's; a colour that would pass 255 is scaled down whole.
void R_ShiftLightingColor(const uint8_t in[4], uint8_t out[4]);
// Pixel content of the computed built-in images (RGBA).
void R_BuildDlightPixels(uint8_t pixels[16 * 16 * 4]);
void R_BuildFogPixels(uint8_t pixels[256 * 32 * 4]);
