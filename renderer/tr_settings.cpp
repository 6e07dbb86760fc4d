// The renderer's settings records, the range checks of settings and the
// display-mode table.

#include <stdio.h>
#include "renderer/tr_settings.h"
#include "renderer/tr_local.h"

// Defines the storage for the setting pointers listed in R_SETTINGS, turns a mode number into a
// size and aspect, and pulls settings back into range. The pointers start null like all globals,
// so they must be filled before a lookup of mode -1 reads the custom size through them.
// Corrections go out by name through ri->Cvar_Assign instead of being written into the record.
#define R_DEFINE_SETTING(var, name, def, flags) consoleVar_t *var;
R_SETTINGS(R_DEFINE_SETTING)
#undef R_DEFINE_SETTING

// ---------------------------------------------------------------- display modes

typedef struct {
    const char *description;
    int width, height;
    float pixelAspect;
} displayMode_t;

// A row's position is its mode number, so the order must agree with the numbers in the texts. A
// list shorter than R_NUM_DISPLAY_MODES would end in zeroed rows with null descriptions.
static const displayMode_t r_displayModes[R_NUM_DISPLAY_MODES] = {
    { "Mode  0: 320x240", 320, 240, 1 },     { "Mode  1: 400x300", 400, 300, 1 },
    { "Mode  2: 512x384", 512, 384, 1 },     { "Mode  3: 640x480", 640, 480, 1 },
    { "Mode  4: 800x600", 800, 600, 1 },     { "Mode  5: 960x720", 960, 720, 1 },
    { "Mode  6: 1024x768", 1024, 768, 1 },   { "Mode  7: 1152x864", 1152, 864, 1 },
    { "Mode  8: 1280x1024", 1280, 1024, 1 }, { "Mode  9: 1600x1200", 1600, 1200, 1 },
    { "Mode 10: 2048x1536", 2048, 1536, 1 }, { "Mode 11: 856x480 (wide)", 856, 480, 1 },
};

int R_LookupDisplayMode(int *width, int *height, float *windowAspect, int mode)
{
    if (mode < -1 || mode >= R_NUM_DISPLAY_MODES)
        return 0;
    if (mode == -1) {
        *width = r_customwidth->intValue;
        *height = r_customheight->intValue;
        *windowAspect = r_customaspect->floatValue;
        return 1;
    }
    // The aspect is computed, not stored: mode 8 gives 1280 / (1024 * 1) = 1.25.
    const displayMode_t *m = &r_displayModes[mode];
    *width = m->width;
    *height = m->height;
    *windowAspect = (float)m->width / (m->height * m->pixelAspect);
    return 1;
}

void R_ListModesCmd(void)
{
    ri->Printf(PRINT_ALL, "\n");
    for (int i = 0; i < R_NUM_DISPLAY_MODES; i++)
        ri->Printf(PRINT_ALL, "%s\n", r_displayModes[i].description);
    ri->Printf(PRINT_ALL, "\n");
}

// ---------------------------------------------------------------- range checks

void R_ClampSetting(consoleVar_t *var, float minValue, float maxValue, int integral)
{
    char text[64];
    if (integral && (int)var->floatValue != var->intValue) {
        ri->Printf(PRINT_WARNING, "WARNING: cvar '%s' must be integral (%f)\n", var->name, var->floatValue);
        snprintf(text, sizeof(text), "%d", var->intValue);
        ri->Cvar_Assign(var->name, text);
    }
    // Both comparisons are strict, so a value equal to a bound stays as it is.
    if (var->floatValue < minValue) {
        ri->Printf(PRINT_WARNING, "WARNING: cvar '%s' out of range (%f < %f)\n", var->name, var->floatValue,
                   minValue);
        // "%f" writes six decimals: a bound of 1 is assigned as 1.000000, and a finer bound would
        // be rounded.
        snprintf(text, sizeof(text), "%f", minValue);
        ri->Cvar_Assign(var->name, text);
    } else if (var->floatValue > maxValue) {
        ri->Printf(PRINT_WARNING, "WARNING: cvar '%s' out of range (%f > %f)\n", var->name, var->floatValue,
                   maxValue);
        snprintf(text, sizeof(text), "%f", maxValue);
        ri->Cvar_Assign(var->name, text);
    }
}
