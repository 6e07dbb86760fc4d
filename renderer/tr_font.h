// The font registry (tr_font.cpp): fonts read from their prebuilt data
// files, registered by name and point size.
#pragma once
#include "renderer/tr_local.h"

// Empty the font table (every renderer start and shutdown).
void R_StartFonts(void);
void R_StopFonts(void);
// Fills font from fonts/fontImage_<pointSize>.dat (12 for a size <= 0),
// registering its glyph shaders; font untouched, after a print, when the
// file is missing or of the wrong size or the table is full.
void RE_RegisterFont(const char *fontName, int pointSize, fontData_t *font);
