// The window's gamma ramp (tr_gamma.cpp): the desktop's ramp saved at the
// window's start and given back at its close and at exit.
#pragma once
#include "renderer/tr_local.h"

// Sets glConfig.hardwareGamma when the display's ramp can be read and is
// sound, and saves it for GLW_RestoreGamma.
void GLW_ProbeHardwareGamma(void);
// Sends the three tables as the display's ramp; nothing without hardware
// gamma or a window, a print when the display refuses.
void GLW_SetGammaRamp(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256]);
// Puts the saved desktop ramp back; nothing when none was saved.
void GLW_RestoreGamma(void);
