// The image file readers (tr_image_files.cpp): TGA, BMP and PCX files, the
// reader chosen by a name's extension, and the resampling of a picture;
// and the TGA header that the picture writers share.
#pragma once
#include <stdint.h>

#define TGA_HEADER       18
// TGA image types.
#define TGA_TYPE_RGB     2  // uncompressed true colour
#define TGA_TYPE_GREY    3  // uncompressed grey
#define TGA_TYPE_RLE_RGB 10 // run-length coded true colour

// The 18-byte header of an uncompressed true-colour TGA whose rows run
// bottom to top.
void R_WriteTGAHeader(uint8_t *header, int width, int height, int bits);

// Pixels are 4 bytes (R, G, B, A) per pixel, top row first, in scratch
// buffer 0; null and sizes 0 when nothing was read. Damaged TGA, BMP and
// JPEG files are refused (R_RefuseImageFile): the readers answer 1 when
// they refused one with a warning, else 0.
// By extension: .tga (then the same name as .jpg), .jpg, .bmp, .pcx.
int R_ReadImageFile(const char *name, uint8_t **pixels, int *width, int *height);
int LoadTGA(const char *name, uint8_t **pixels, int *width, int *height);
int LoadBMP(const char *name, uint8_t **pixels, int *width, int *height);
// A damaged image file, whose reader has freed it, or a model past its
// limits: the drop error with the reader's message, or, while
// tr.warnOfDamagedMedia is set, that message as a warning naming the file
// (counted in tr.damagedMediaRefused), answering 1.
int R_RefuseImageFile(const char *name, const char *message);
// picture: width x height indexes in scratch buffer 0; palette: 768 bytes
// from the renderer zone that the caller frees; both null when unreadable.
void R_ReadPCX(const char *name, uint8_t **picture, uint8_t **palette, int *width, int *height);
// Point-samples pairs of rows and columns; outWidth at most 2048.
void R_ResampleImage(const uint8_t *in, int inWidth, int inHeight, uint8_t *out, int outWidth, int outHeight);
