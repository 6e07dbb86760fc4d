// The image registry (tr_image.cpp): finding, creating and uploading
// textures, the texture filters, and the images kept from one level to
// the next. The registry owns every record it answers; its table is in
// tr_image_records.h.
#pragma once
#include "renderer/tr_local.h"

// Starts an empty table (keeping kept images), builds the colour tables
// and the built-in images and preloads image.cache; every renderer start.
void R_InitImageTable(void);
// Deletes every image's texture and record and empties the table.
void R_DeleteAllImages(void);
// Empties the image table without touching its records: they may lie on a
// hunk that has been cleared since.
void R_ForgetImageTable(void);
// The imagelist command: prints every image and the texels in use.
void R_ListImagesCmd(void);
// The minification and magnification filters by name (GL_LINEAR etc.),
// applied to every mip-mapped image; a print and no change for an unknown
// name.
void R_SetTextureMode(const char *name);

// A new image of RGBA pixels (width x height, top row first), uploaded; a
// drop error for a name of 64 bytes or more, no pixels or a full table.
textureImage_t *R_CreateImage(const char *name, const uint8_t *pixels, int width, int height, int mipmap,
                              int allowPicmip, int wrapClampMode);
// Gives the image's texture the border colour (RGBA, 0..1) that clamped
// sampling blends in at its edges.
void R_SetImageBorderColor(textureImage_t *image, const float color[4]);
// The registered (or kept) image of that name, else one read from its file
// (the extension tried in capitals next); null when no file can be read.
textureImage_t *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int wrapClampMode);
// Uploads the picture to the bound texture, scaled to powers of two within
// the driver's limit, picmip and r_rmse, light-scaled and mip-mapped as
// asked; the outputs say the chosen format and level 0's size.
void R_UploadImage(const uint8_t *pixels, int width, int height, int mipmap, int picmip, int lightmap,
                   int *internalFormat, int *uploadWidth, int *uploadHeight, int noCompress);
// Halves the picture in place for the next mip level (1-pixel sides stay).
void R_HalveImage(uint8_t *pixels, int width, int height);
// The session's intensity and gamma tables applied in place (onlyGamma:
// gamma alone, and nothing with hardware gamma).
void R_ApplyLightScale(uint8_t *pixels, int width, int height, int onlyGamma);
// The name's bucket up to its '.', case- and slash-blind: 0..IMAGE_HASH_SIZE - 1.
int R_ImageNameHash(const char *name);
// Gives the image a free texture number; a drop error when none is left.
void R_FindFreeTexnum(textureImage_t *image);

// Keeps the level's images for the next one when their records can outlive
// the hunk; answers 0 when nothing was kept (the images are still live).
int R_KeepImages(void);
// Destroys up to count kept images, resuming where the last call stopped;
// nothing when none are kept.
void R_PurgeKeptImages(int count);
// The kept image of that name registered again; null when none (a drop
// error when the table is full).
textureImage_t *R_FindKeptImage(const char *name, int bucket);
// Moves a kept image back into the table: 1 when it is there (or was not
// kept), 0 for a built-in image or a full table.
int R_ReviveKeptImage(textureImage_t *image);
// Deletes the image's texture and frees its record.
void R_DestroyImage(textureImage_t *image);
// Frees every texture number unless images are kept (force: always);
// answers the kept images' count, 0 when the table was cleared.
int R_ResetTexnumTable(int force);
// Registers the images listed in image.cache when none are kept.
void R_PreloadImageCache(void);
// Kept images neither revived nor purged yet.
int R_KeptImageCount(void);
// Fixed at each renderer start so that a record is freed the way it was
// allocated even when the settings change meanwhile.
void R_ChooseImageRecordOrigin(void);
