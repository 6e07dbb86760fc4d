// Screenshots and level shots (tr_shots.cpp), and the TGA header the
// picture writers share.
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

// The screenshot and screenshotJPEG commands: "levelshot" (TGA only),
// "silent", a name, or the next free numbered name; a print when no
// name is free or the file cannot be written.
void R_ScreenshotCmd(void);
void R_ScreenshotJPEGCmd(void);
// The window's rectangle written as a file; 1 when it was written whole
// (the file system leaves nothing of one that was not).
int RB_WriteScreenTGA(int x, int y, int width, int height, const char *fileName);
int RB_WriteScreenJPEG(int x, int y, int width, int height, const char *fileName);
// levelshots/<map>.tga, the window shrunk to 128 x 128; a warning without
// a map or a window.
void R_WriteLevelShot(void);
// "screenshots/shotNNNN.tga" (or .jpg) for 0..9999; shot9999 beyond.
void R_NumberedShotName(int number, char out[256]);
void R_NumberedShotNameJPEG(int number, char out[256]);
