// The image registry: finding, creating and uploading textures, the
// texture filters, and the images kept from one level to the next.
#pragma once
#include "renderer/tr_local.h"

#define IMAGE_HASH_SIZE  4096
#define MAX_TEXNUM_SLOTS 4096
#define TEXNUM_BASE      1024

textureImage_t *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int wrapClampMode);
void R_UploadImage(const uint8_t *pixels, int width, int height, int mipmap, int picmip, int lightmap,
                   int *internalFormat, int *uploadWidth, int *uploadHeight, int noCompress);
void R_HalveImage(uint8_t *pixels, int width, int height);
void R_ApplyLightScale(uint8_t *pixels, int width, int height, int onlyGamma);
int R_UsedTexelCount(void);
int R_ImageNameHash(const char *name);
void R_FindFreeTexnum(textureImage_t *image);
int R_ImageCount(void);
textureImage_t *R_ImageByIndex(int index);

// Kept images.
textureImage_t *R_FindKeptImage(const char *name, int bucket);
int R_ReviveKeptImage(textureImage_t *image);
void R_DestroyImage(textureImage_t *image);
int R_ResetTexnumTable(int force);
void R_PreloadImageCache(void);
int R_KeptImageCount(void);
// Fixed at each renderer start so that a record is freed the way it was
// allocated even when the settings change meanwhile.
void R_ChooseImageRecordOrigin(void);
