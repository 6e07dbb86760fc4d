// JPEG files (tr_jpeg.cpp), read for images and written for screenshots.
#pragma once
#include <stdint.h>

// As R_ReadImageFile: RGBA, top row first, in scratch buffer 0; null and
// sizes 0 when the file is missing or damaged. Answers 1 for a damaged
// file, with its message in damage (the caller refuses it), else 0.
int R_ReadJPEG(const char *name, uint8_t **pixels, int *width, int *height, char *damage, int damageSize);
// pixels: RGBA, bottom row first. 1 when the file was written whole; 0
// (after a warning, no file) for a bad size or a failed write.
int R_WriteJPEG(const char *fileName, int quality, int width, int height, const uint8_t *pixels);
