// The display's gamma ramp through the game window's ramp: probed and saved at
// window start-up, loaded from the colour tables, and put back when the
// window closes or the process ends.

#include <stdlib.h>
#include <string.h>

#include "include/platform_api.h"
#include "renderer/tr_gamma.h"
#include "renderer/tr_local.h"
#include "renderer/tr_seams.h"

static uint16_t glw_savedRamp[3][256];
static int glw_rampSaved;

// The ramp made from three tables: each byte in both halves of a 16-bit
// entry, clamped on the one system that needs it, then made non-decreasing.
void GLW_BuildGammaRamp(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256],
                        int clampForW2K, uint16_t ramp[3][256])
{
    const uint8_t *tables[3] = { red, green, blue };
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            ramp[c][i] = (uint16_t)(tables[c][i] * 257);
    if (clampForW2K) {
        for (int c = 0; c < 3; c++) {
            for (int i = 0; i < 128; i++) {
                int limit = i == 127 ? 0xFE00 : 0x8000 + 256 * i;
                if (ramp[c][i] > limit)
                    ramp[c][i] = (uint16_t)limit;
            }
        }
    }
    for (int c = 0; c < 3; c++)
        for (int i = 1; i < 256; i++)
            if (ramp[c][i] < ramp[c][i - 1])
                ramp[c][i] = ramp[c][i - 1];
}

// Checks a ramp read from the display: 0 when broken (a channel that does
// not rise); a red entry 181 already at full brightness is replaced by a
// linear ramp for the restore.
int GLW_CheckSavedRamp(uint16_t ramp[3][256])
{
    int usable = 1;
    for (int c = 0; c < 3; c++)
        if ((ramp[c][255] >> 8) <= (ramp[c][0] >> 8))
            usable = 0;
    if (!usable)
        ri->Printf(PRINT_WARNING, "WARNING: device has broken gamma support\n");
    if ((ramp[0][181] >> 8) == 255) {
        ri->Printf(PRINT_WARNING, "WARNING: suspicious gamma tables, using linear ramp for restoration\n");
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 255; i++)
                ramp[c][i] = (uint16_t)(i * 256);
    }
    return usable;
}

static void GLW_RestoreGammaAtExit(void)
{
    GLW_RestoreGamma();
}

void GLW_ProbeHardwareGamma(void)
{
    glConfig.hardwareGamma = 0;
    if (glConfig.driverType == DRIVER_STANDALONE || r_ignorehwgamma->intValue || !Sys_GameWindow())
        return;
    if (!Sys_GetGammaRamp(glw_savedRamp))
        return;
    glConfig.hardwareGamma = GLW_CheckSavedRamp(glw_savedRamp);
    static int exitHookSet;
    if (!exitHookSet) {
        // Fatal errors end the process through exit(): the desktop gets its
        // ramp back on that path too.
        atexit(GLW_RestoreGammaAtExit);
        exitHookSet = 1;
    }
    glw_rampSaved = 1;
}

void GLW_SetGammaRamp(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256])
{
    if (!glConfig.hardwareGamma || r_ignorehwgamma->intValue || !Sys_GameWindow())
        return;
    uint16_t ramp[3][256];
    ri->Printf(PRINT_DEVELOPER, "skipping W2K gamma clamp.\n");
    GLW_BuildGammaRamp(red, green, blue, 0, ramp);
    r_testSeams.gammaUploads++;
    if (!Sys_SetGammaRamp(ramp))
        ri->Printf(PRINT_ALL, "SetDeviceGammaRamp failed.\n");
}

void GLW_RestoreGamma(void)
{
    // Only a ramp the renderer used is put back.
    if (!glw_rampSaved || !glConfig.hardwareGamma || !Sys_GameWindow())
        return;
    Sys_SetGammaRamp(glw_savedRamp);
}
