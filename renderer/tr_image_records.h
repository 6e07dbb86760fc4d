// The image registry's table of images by index and its limits, kept
// with the lookups in tr_state.cpp beneath the back end, which finds
// images there without calling the registry; the registry (tr_image.h)
// alone adds and removes entries.
#pragma once
#include "renderer/tr_local.h"

#define IMAGE_HASH_SIZE  4096
#define MAX_TEXNUM_SLOTS 4096
#define TEXNUM_BASE      1024

typedef struct {
    textureImage_t *images[MAX_DRAWIMAGES];
    int numImages;
} imageTable_t;
extern imageTable_t r_imageTable;
// The number of registered images, and the image of an index (null out of range).
int R_ImageCount(void);
textureImage_t *R_ImageByIndex(int index);
// Texels of the images used in the last frame (r_speeds).
int R_UsedTexelCount(void);
