// The window's gamma ramp (tr_gamma.cpp): the desktop's ramp saved at the
// window's start and given back at its close and at exit.
#pragma once
#include <stdint.h>

// Sets glConfig.hardwareGamma when the display's ramp can be read and is
// sound, and saves it for GLW_RestoreGamma.
void GLW_ProbeHardwareGamma(void);
// Sends the three tables as the display's ramp; nothing without hardware
// gamma or a window, a print when the display refuses.
void GLW_SetGammaRamp(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256]);
// Puts the saved desktop ramp back; nothing when none was saved.
void GLW_RestoreGamma(void);
// The ramp made from three tables: each byte in both halves of a 16-bit
// entry, clamped on the one system that needs it, then made non-decreasing.
void GLW_BuildGammaRamp(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256],
                        int clampForW2K, uint16_t ramp[3][256]);
// Checks a ramp read from the display: 0 when broken (a channel that does
// not rise); a red entry 181 already at full brightness is replaced by a
// linear ramp for the restore.
int GLW_CheckSavedRamp(uint16_t ramp[3][256]);
