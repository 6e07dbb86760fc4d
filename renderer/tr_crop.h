// The cropimages command (tr_crop.cpp): every picture of a folder turned
// into a sprite of a given size, written beside it as sprNNN.tga.
#pragma once
#include <stdint.h>

// The command's arguments: folder, extension, width, height, alpha; a
// usage print with fewer than five.
void R_CropImages_f(void);
// Writes a sprite per listed picture; a print and nothing written for a
// size outside 1..the largest side or a folder without such files.
void R_CropImages(const char *folder, const char *extension, int width, int height, int alpha);
// In place: each colour stretched up from the black level of the first
// pixels, and the picture faded to black over a band at its edges.
void R_PrepareSpriteImage(uint8_t *picture, int width, int height);
// The sprite as a 24- or 32-bit TGA file.
void R_WriteSpriteTGA24(const char *fileName, const uint8_t *picture, int width, int height);
void R_WriteSpriteTGA32(const char *fileName, const uint8_t *picture, int width, int height);
