// Screenshots and level shots (tr_shots.cpp).
#pragma once
#include <stdint.h>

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
