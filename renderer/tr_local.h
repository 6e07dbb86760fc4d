// The renderer's own shared declarations: the engine services it reaches
// through the import table, the renderer-wide state, and the routines its
// source files call in one another. Nothing outside renderer/ includes this.
//
// Sections: imports and settings; renderer-wide state; images; image files
// and colour tables; screenshots; image cropping. Extend by section.
#pragma once
#include <stdint.h>
#include "include/renderer_types.h"

// ---------------------------------------------------------------- imports

// The engine's services, copied by R_GetRendererExports; tests point this
// at a fake table.
extern const rendererImports_t *ri;

// Settings read by more than one renderer file (registered at renderer
// start; tests fill them with records of their own).
extern consoleVar_t *r_gamma;
extern consoleVar_t *r_intensity;
extern consoleVar_t *r_overBrightBits;

// ---------------------------------------------------------------- state

// What the driver and the window report; vidWidth 0 while no window exists.
extern rendererConfig_t glConfig;

#define FOG_TABLE_SIZE 256
#define NUM_SCRATCH_IMAGES 32

struct textureImage_s;

typedef struct {
    int overbrightBits;          // in use, after the hardware limits
    float identityLight;         // 1 / 2^overbrightBits
    int identityLightByte;       // 255 x identityLight
    uint8_t gammaTable[256];
    uint8_t intensityTable[256];
    float fogTable[FOG_TABLE_SIZE];
    char worldBaseName[64];      // loaded map's name without folder and extension; "" for none

    struct textureImage_s *defaultImage;
    struct textureImage_s *whiteImage;
    struct textureImage_s *identityLightImage;
    struct textureImage_s *scratchImage[NUM_SCRATCH_IMAGES];
    struct textureImage_s *dlightImage;
    struct textureImage_s *fogImage;
} trGlobals_t;

extern trGlobals_t tr;

// ---------------------------------------------------------------- images

#define MAX_DRAWIMAGES 2048
#define MAX_IMAGE_NAME 64

#define GL_REPEAT_MODE 0x2901 // GL_REPEAT
#define GL_CLAMP_MODE 0x2900  // GL_CLAMP

typedef struct textureImage_s {
    char name[MAX_IMAGE_NAME];
    int32_t width, height;             // picture as given
    int32_t uploadWidth, uploadHeight; // mip level 0 as uploaded
    int32_t texnum;
    int32_t frameUsed;
    int32_t internalFormat;
    int32_t TMU;
    int32_t mipmap;
    int32_t allowPicmip;
    int32_t wrapClampMode;
    int32_t hashIndex;
    struct textureImage_s *next;       // in the name's hash bucket
} textureImage_t;

// The image registry.
textureImage_t *R_CreateImage(const char *name, const uint8_t *pixels, int width, int height,
                              int mipmap, int allowPicmip, int wrapClampMode);

// Scratch buffers: 0 the readers' decoded picture, 1 the upload, 2 the
// resampled picture. The answer has at least bytes bytes and lives until
// the next request for the same index or R_FreeScratchBuffers.
uint8_t *R_ScratchBuffer(int index, int bytes);
void R_FreeScratchBuffers(void);

// Point-samples pairs of rows and columns; outWidth at most 2048.
void R_ResampleImage(const uint8_t *in, int inWidth, int inHeight, uint8_t *out, int outWidth,
                     int outHeight);

// ---------------------------------------------------------------- image files, colour tables

// Pixels are 4 bytes (R, G, B, A) per pixel, top row first, in scratch
// buffer 0; null and sizes 0 when nothing was read. Damaged TGA and BMP
// files raise drop errors.
void R_ReadImageFile(const char *name, uint8_t **pixels, int *width, int *height);
void LoadTGA(const char *name, uint8_t **pixels, int *width, int *height);
void LoadBMP(const char *name, uint8_t **pixels, int *width, int *height);
// picture: width x height indexes in scratch buffer 0; palette: 768 bytes
// from the renderer zone that the caller frees.
void R_ReadPCX(const char *name, uint8_t **picture, uint8_t **palette, int *width, int *height);
void R_ReadJPEG(const char *name, uint8_t **pixels, int *width, int *height);

// pixels: RGBA, bottom row first.
void R_WriteJPEG(const char *fileName, int quality, int width, int height, const uint8_t *pixels);

void R_MakeBuiltinImages(void);
void R_BuildColorTables(void);
void R_BuildFogTable(void);
float R_FogOpacity(float s, float t);
// Every byte replaced by its gamma-table entry.
void R_ApplyGammaTable(uint8_t *bytes, int count);

// Pixel content of the computed built-in images (RGBA).
void R_BuildDlightPixels(uint8_t pixels[16 * 16 * 4]);
void R_BuildFogPixels(uint8_t pixels[256 * 32 * 4]);

// Sends the gamma table as the display's ramps (window code; may be null).
extern void (*glw_loadGammaRamps)(const uint8_t red[256], const uint8_t green[256],
                                  const uint8_t blue[256]);

// ---------------------------------------------------------------- screenshots

// The frame-buffer read: rows of width x 3 (rgba 0) or width x 4 (rgba 1)
// bytes, bottom row first. The OpenGL binding replaces the default.
extern void (*rb_readPixels)(int x, int y, int width, int height, int rgba, uint8_t *out);

#define TGA_HEADER 18
// TGA image types.
#define TGA_TYPE_RGB 2      // uncompressed true colour
#define TGA_TYPE_GREY 3     // uncompressed grey
#define TGA_TYPE_RLE_RGB 10 // run-length coded true colour

// The 18-byte header of an uncompressed true-colour TGA whose rows run
// bottom to top.
void R_WriteTGAHeader(uint8_t *header, int width, int height, int bits);

void R_ScreenshotCmd(void);
void R_ScreenshotJPEGCmd(void);
void RB_WriteScreenTGA(int x, int y, int width, int height, const char *fileName);
void RB_WriteScreenJPEG(int x, int y, int width, int height, const char *fileName);
void R_WriteLevelShot(void);
void R_NumberedShotName(int number, char out[256]);
void R_NumberedShotNameJPEG(int number, char out[256]);

// ---------------------------------------------------------------- image cropping

void R_CropImages_f(void);
void R_CropImages(const char *folder, const char *extension, int width, int height, int alpha);
void R_PrepareSpriteImage(uint8_t *picture, int width, int height);
void R_WriteSpriteTGA24(const char *fileName, const uint8_t *picture, int width, int height);
void R_WriteSpriteTGA32(const char *fileName, const uint8_t *picture, int width, int height);
