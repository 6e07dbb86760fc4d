// "cropimages": turns a folder of pictures into sprite textures. Each
// picture's black level is lifted, its borders fade out with a little
// noise, and it is resampled and written as "spr<nnn>.tga" beside it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "renderer/tr_crop.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image_files.h"
#include "renderer/tr_local.h"

#define CROP_PATH_CHARS 64
#define CROP_MAX_SIDE   4096

// The noise needs no quality, only a range of 0..32767.
static uint32_t cropSeed = 1;
static int CropRandom(void)
{
    cropSeed = cropSeed * 1103515245u + 12345u;
    return (int)((cropSeed >> 16) & 0x7FFF);
}

void R_CropImages_f(void)
{
    if (ri->Cmd_ArgCount() < 5) {
        ri->Printf(PRINT_ALL, "syntax: cropimages <dir> <extension> <maxWidth> <maxHeight> <alpha 0/1>\n"
                              "eg: 'cropimages sprites/fire1 .tga 64 64 0'\n");
        return;
    }
    R_CropImages(ri->Cmd_Arg(1), ri->Cmd_Arg(2), atoi(ri->Cmd_Arg(3)), atoi(ri->Cmd_Arg(4)),
                 atoi(ri->Cmd_Arg(5)));
}

void R_PrepareSpriteImage(uint8_t *picture, int width, int height)
{
    float black[3], gain[3];
    int first = width * height < 8 ? width * height : 8;
    for (int c = 0; c < 3; c++) {
        int m = 0;
        for (int i = 0; i < first; i++) {
            int v = picture[i * 4 + c];
            if (v <= 70 && v > m)
                m = v;
        }
        black[c] = (float)(m + 4);
        gain[c] = 255.0f / (255.0f - black[c]);
    }
    float band = (float)(width / 40);
    for (int j = 0; j < height; j++) {
        for (int k = 0; k < width; k++) {
            uint8_t *p = picture + ((size_t)j * width + k) * 4;
            // The product is taken in double: the float gain is then
            // seen slightly short, so 255 mostly comes out as 254.
            for (int c = 0; c < 3; c++) {
                float v = p[c] - black[c];
                if (v <= 0) {
                    p[c] = 0;
                } else {
                    double scaled = (double)v * gain[c];
                    p[c] = (uint8_t)(int)(scaled > 255 ? 255 : scaled);
                }
            }
            // Pictures narrower than 40 pixels have no fade band.
            if (band <= 0) {
                continue;
            }
            float t = j / band;
            if ((height - 1 - j) / band < t)
                t = (height - 1 - j) / band;
            if ((width - 1 - k) / band < t)
                t = (width - 1 - k) / band;
            if (k / band < t)
                t = k / band;
            if (t >= 1) {
                continue;
            }
            if (t > 0) {
                t += (CropRandom() / 32767.0f - 0.5f) * 2 * 0.2f;
                if (t >= 1) {
                    continue;
                }
            }
            if (t <= 0) {
                memset(p, 0, 4);
                continue;
            }
            for (int c = 0; c < 3; c++) {
                int v = (int)(p[c] - p[c] * (1 - t));
                p[c] = (uint8_t)(v < 0 ? 0 : v);
            }
        }
    }
}

static void WriteSpriteTGA(const char *fileName, const uint8_t *picture, int width, int height, int bytes)
{
    int size = TGA_HEADER + width * height * bytes;
    uint8_t *block = (uint8_t *)ri->Hunk_AllocateTempMemory(width * height * 4 + TGA_HEADER);
    R_WriteTGAHeader(block, width, height, bytes * 8);
    uint8_t *out = block + TGA_HEADER;
    for (int r = height - 1; r >= 0; r--) {
        const uint8_t *src = picture + (size_t)r * width * 4;
        for (int c = 0; c < width; c++, src += 4, out += bytes) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
            if (bytes == 4)
                out[3] = src[3];
        }
    }
    ri->FS_WriteFile(fileName, block, size);
    ri->Hunk_FreeTempMemory(block);
}

void R_WriteSpriteTGA24(const char *fileName, const uint8_t *picture, int width, int height)
{
    WriteSpriteTGA(fileName, picture, width, height, 3);
}

void R_WriteSpriteTGA32(const char *fileName, const uint8_t *picture, int width, int height)
{
    WriteSpriteTGA(fileName, picture, width, height, 4);
}

void R_CropImages(const char *folder, const char *extension, int width, int height, int alpha)
{
    // Sizes come from the console; a zone block of a negative size would
    // end the program.
    if (width <= 0 || height <= 0 || width > CROP_MAX_SIDE || height > CROP_MAX_SIDE) {
        ri->Printf(PRINT_ALL, "cropimages: bad size %i x %i\n", width, height);
        return;
    }
    int count = 0;
    char **list = ri->FS_ListGameFiles(folder, extension, &count);
    if (!list || count <= 0) {
        ri->Printf(PRINT_ALL, "no '%s' files in directory '%s'\n", extension, folder);
        if (list)
            ri->FS_FreeNameList(list);
        return;
    }
    // Held: a damaged picture's drop error leaves the loop, and the
    // recovery's shutdown gives the list back.
    R_HoldNameList(list);
    ri->Printf(PRINT_ALL, "%i files found, beginning processing..\n", count);
    for (int i = 0; i < count; i++) {
        // The command's own output is listed too; it keeps its position.
        if (!strncmp(list[i], "spr", 3)) {
            continue;
        }
        char path[CROP_PATH_CHARS];
        snprintf(path, sizeof(path), "%s/%s", folder, list[i]);
        ri->Printf(PRINT_ALL, "...cropping '%s'.. ", path);
        uint8_t *picture;
        int pw, ph;
        R_ReadImageFile(path, &picture, &pw, &ph);
        if (!picture) {
            ri->Printf(PRINT_ALL, "error reading file, ignoring.\n");
            continue;
        }
        R_PrepareSpriteImage(picture, pw, ph);
        // Held too: the sprite's write takes a temporary block that may not fit.
        uint8_t *sprite = (uint8_t *)R_HoldZone(ri->ZoneAlloc(width * height * 4));
        R_ResampleImage(picture, pw, ph, sprite, width, height);
        char *slash = strrchr(path, '/');
        if (slash)
            *slash = 0;
        char outName[CROP_PATH_CHARS * 2];
        snprintf(outName, sizeof(outName), "%s/spr%i%i%i.tga", path, i / 100, (i % 100) / 10, i % 10);
        if (alpha) {
            R_WriteSpriteTGA32(outName, sprite, width, height);
        } else {
            R_WriteSpriteTGA24(outName, sprite, width, height);
        }
        R_ReleaseHeld(sprite);
        ri->Printf(PRINT_ALL, "done.\n");
    }
    R_ReleaseHeld(list);
}
