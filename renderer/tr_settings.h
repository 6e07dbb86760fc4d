// The renderer's settings (tr_settings.cpp): the setting records of
// R_SETTINGS, the display modes and the settings' range checks.
#pragma once
#include "renderer/tr_local.h"

#define R_NUM_DISPLAY_MODES 12

// Width, height and aspect of a mode 0..R_NUM_DISPLAY_MODES - 1, or of the
// custom settings for -1; 0 (outputs untouched) for any other mode.
int R_LookupDisplayMode(int *width, int *height, float *windowAspect, int mode);
// After a warning, assigns the setting's integer part when integral is
// set and it has a fraction, and the nearer bound when it lies outside
// [minValue, maxValue].
void R_ClampSetting(consoleVar_t *var, float minValue, float maxValue, int integral);
// The modelist command: prints every display mode.
void R_ListModesCmd(void);
