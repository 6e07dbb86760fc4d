// Screenshots (TGA and JPEG, named or numbered) and the 128 x 128 level
// shot. Pixels are read from the frame buffer when the command runs and
// written through the file system's write path.
#include <string.h>
#include <stdio.h>
#include "renderer/tr_shots.h"
#include "renderer/tr_backend.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_image_files.h"
#include "renderer/tr_jpeg.h"
#include "renderer/tr_local.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_world.h"

#define LEVELSHOT_SIZE   128
#define LEVELSHOT_BYTES  (TGA_HEADER + LEVELSHOT_SIZE * LEVELSHOT_SIZE * 3)
#define LAST_SHOT_NUMBER 9999
#define SHOT_NAME_CHARS  256

// The frame-buffer read: the renderer start's reader, a test's, or the
// back end's own.
static void ReadPixels(int x, int y, int width, int height, int rgba, uint8_t *out)
{
    (r_testSeams.readPixels ? r_testSeams.readPixels : RB_ReadPixels)(x, y, width, height, rgba, out);
}

// Both counters live for the whole run, across renderer restarts.
static int tgaShotCounter = -1;
static int jpegShotCounter = -1;

// ---------------------------------------------------------------- names

static void NumberedName(int number, const char *extension, char out[SHOT_NAME_CHARS])
{
    if (number < 0 || number > LAST_SHOT_NUMBER) {
        snprintf(out, SHOT_NAME_CHARS, "screenshots/shot9999.%s", extension);
        return;
    }
    snprintf(out, SHOT_NAME_CHARS, "screenshots/shot%i%i%i%i.%s", number / 1000, (number % 1000) / 100,
             (number % 100) / 10, number % 10, extension);
}

void R_NumberedShotName(int number, char out[256])
{
    NumberedName(number, "tga", out);
}
void R_NumberedShotNameJPEG(int number, char out[256])
{
    NumberedName(number, "jpg", out);
}

// The next free numbered name from *counter on. The TGA search also
// gives up on a free 9999, the JPEG search only when every number is taken.
static int FindShotName(int *counter, const char *extension, int failAt, char name[SHOT_NAME_CHARS])
{
    if (*counter == -1) {
        *counter = 0;
    }
    if (*counter <= LAST_SHOT_NUMBER) {
        for (; *counter <= LAST_SHOT_NUMBER; (*counter)++) {
            NumberedName(*counter, extension, name);
            if (ri->FS_ReadFile(name, NULL) <= 0) {
                break;
            }
        }
    }
    if (*counter >= failAt) {
        ri->Printf(PRINT_ALL, "ScreenShot: Couldn't create a file\n");
        return 0;
    }
    (*counter)++;
    return 1;
}

// The file name a screenshot command writes: "screenshots/<arg>.<ext>"
// for one plain argument, else the next numbered one. 0 when none is free.
static int ShotName(int *counter, const char *extension, int failAt, int silent, char name[SHOT_NAME_CHARS])
{
    if (ri->Cmd_ArgCount() == 2 && !silent) {
        snprintf(name, SHOT_NAME_CHARS, "screenshots/%s.%s", ri->Cmd_Arg(1), extension);
        return 1;
    }
    return FindShotName(counter, extension, failAt, name);
}

// ---------------------------------------------------------------- writing

// Screenshots show what the display shows: with the gamma ramp in use
// the frame buffer holds the values before it.
static void GammaCorrectShot(uint8_t *bytes, int count)
{
    if (tr.overbrightBits > 0 && glConfig.hardwareGamma) {
        R_ApplyGammaTable(bytes, count);
    }
}

// The screen writers answer whether the file was written whole; the file
// system leaves nothing of one that was not.
int RB_WriteScreenTGA(int x, int y, int width, int height, const char *fileName)
{
    int size = TGA_HEADER + width * height * 3;
    uint8_t *block = (uint8_t *)ri->Hunk_AllocateTempMemory(size);
    R_WriteTGAHeader(block, width, height, 24);
    uint8_t *pixels = block + TGA_HEADER;
    ReadPixels(x, y, width, height, 0, pixels);
    for (int i = 0; i < width * height; i++) {
        uint8_t t = pixels[i * 3];
        pixels[i * 3] = pixels[i * 3 + 2];
        pixels[i * 3 + 2] = t;
    }
    GammaCorrectShot(pixels, width * height * 3);
    int written = ri->FS_WriteFile(fileName, block, size) == size;
    ri->Hunk_FreeTempMemory(block);
    return written;
}

int RB_WriteScreenJPEG(int x, int y, int width, int height, const char *fileName)
{
    uint8_t *block = (uint8_t *)ri->Hunk_AllocateTempMemory(width * height * 4);
    ReadPixels(x, y, width, height, 1, block);
    GammaCorrectShot(block, width * height * 4);
    // No placeholder file first: the file system's write makes the path's
    // folders itself, and a placeholder would stay behind when the picture
    // cannot be written.
    int written = R_WriteJPEG(fileName, 95, width, height, block);
    ri->Hunk_FreeTempMemory(block);
    return written;
}

// "Wrote" only for a file written whole. A failure is said even for the
// silent shots: the picture asked for is missing.
static void ReportShot(int written, const char *name)
{
    if (written) {
        ri->Printf(PRINT_ALL, "Wrote %s\n", name);
    } else {
        ri->Printf(PRINT_WARNING, "ScreenShot: Couldn't write %s\n", name);
    }
}

void R_WriteLevelShot(void)
{
    int w = glConfig.vidWidth, h = glConfig.vidHeight;
    // Without a map there is no name, and without a window no picture.
    if (!trw.worldBaseName[0] || w <= 0 || h <= 0) {
        ri->Printf(PRINT_WARNING, "R_WriteLevelShot: no level loaded\n");
        return;
    }
    char name[SHOT_NAME_CHARS];
    snprintf(name, sizeof(name), "levelshots/%s.tga", trw.worldBaseName);
    uint8_t *source = (uint8_t *)ri->Hunk_AllocateTempMemory(w * h * 3);
    uint8_t *shot = (uint8_t *)ri->Hunk_AllocateTempMemory(LEVELSHOT_BYTES);
    R_WriteTGAHeader(shot, LEVELSHOT_SIZE, LEVELSHOT_SIZE, 24);
    ReadPixels(0, 0, w, h, 0, source);

    // Each output pixel averages a 4 x 3 block of a 512 x 384 grid laid
    // over the screen.
    float xScale = w * 0.001953125f;
    float yScale = h * 0.0026041667f;
    uint8_t *out = shot + TGA_HEADER;
    for (int r = 0; r < LEVELSHOT_SIZE; r++) {
        for (int c = 0; c < LEVELSHOT_SIZE; c++) {
            int sum[3] = { 0, 0, 0 };
            for (int gy = 3 * r; gy < 3 * r + 3; gy++) {
                int sy = (int)(gy * yScale);
                if (sy >= h)
                    sy = h - 1;
                for (int gx = 4 * c; gx < 4 * c + 4; gx++) {
                    int sx = (int)(gx * xScale);
                    if (sx >= w)
                        sx = w - 1;
                    const uint8_t *p = source + ((size_t)sy * w + sx) * 3;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            uint8_t *o = out + (r * LEVELSHOT_SIZE + c) * 3;
            o[0] = (uint8_t)(sum[2] / 12);
            o[1] = (uint8_t)(sum[1] / 12);
            o[2] = (uint8_t)(sum[0] / 12);
        }
    }
    GammaCorrectShot(out, LEVELSHOT_SIZE * LEVELSHOT_SIZE * 3);
    int written = ri->FS_WriteFile(name, shot, LEVELSHOT_BYTES) == LEVELSHOT_BYTES;
    ri->Hunk_FreeTempMemory(shot);
    ri->Hunk_FreeTempMemory(source);
    ReportShot(written, name);
}

// ---------------------------------------------------------------- commands

void R_ScreenshotCmd(void)
{
    const char *arg = ri->Cmd_Arg(1);
    if (!strcmp(arg, "levelshot")) {
        R_WriteLevelShot();
        return;
    }
    int silent = !strcmp(arg, "silent");
    char name[SHOT_NAME_CHARS];
    if (!ShotName(&tgaShotCounter, "tga", LAST_SHOT_NUMBER, silent, name)) {
        return;
    }
    int written = RB_WriteScreenTGA(0, 0, glConfig.vidWidth, glConfig.vidHeight, name);
    if (!silent || !written) {
        ReportShot(written, name);
    }
}

void R_ScreenshotJPEGCmd(void)
{
    const char *arg = ri->Cmd_Arg(1);
    if (!strcmp(arg, "levelshot")) {
        R_WriteLevelShot();
        return;
    }
    int silent = !strcmp(arg, "silent");
    char name[SHOT_NAME_CHARS];
    if (!ShotName(&jpegShotCounter, "jpg", LAST_SHOT_NUMBER + 1, silent, name)) {
        return;
    }
    int written = RB_WriteScreenJPEG(0, 0, glConfig.vidWidth, glConfig.vidHeight, name);
    if (!silent || !written) {
        ReportShot(written, name);
    }
}
