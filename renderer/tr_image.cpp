// The image registry: one table of textures found by name, the upload path
// that turns any RGBA picture into an OpenGL texture (error-driven
// reduction, powers of two, picmip, internal format, light scale, mip
// chain), the texture filters, and the images kept across a level change.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "core/parser.h"
#include "core/strings.h"
#include "renderer/tr_image.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_glsetup.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_gltexture.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image_files.h"
#include "renderer/tr_image_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_queue.h"

// Finds textures by name and builds those it lacks: R_FindImageFile searches the live images, then
// the kept ones, then reads the file and passes its pixels to R_CreateImage, which makes a record,
// binds its texture and runs R_UploadImage. The images array and the imageHash chains hold the
// same live records, so they must change together. At a level change R_KeepImages hands the chains
// to keptHash; R_ReviveKeptImage moves single images back and R_PurgeKeptImages destroys the rest
// in portions. R_InitImageTable empties the live table, so it must run before images are
// registered.
static textureImage_t *(&images)[MAX_DRAWIMAGES] = r_imageTable.images;
static int &numImages = r_imageTable.numImages;
// Chains run newest first through image->next, the same link that keptHash uses.
static textureImage_t *imageHash[IMAGE_HASH_SIZE];

// Slot i stands for texture number TEXNUM_BASE + i and is NULL while that number is free. Only
// R_FindFreeTexnum fills it.
static textureImage_t *texnumSlots[MAX_TEXNUM_SLOTS];
// The slot handed out last; 0 makes the next search start from the beginning.
static int lastTexnumSlot;

static textureImage_t *keptHash[IMAGE_HASH_SIZE];
// Not an exact count: reviving or destroying single images leaves it as it is, and it falls to 0
// only when a purge has gone through every bucket. Nonzero means that keptHash may still hold
// something.
static int keptCount;
// The bucket at which the next R_PurgeKeptImages call goes on.
static int purgeCursor;

// Fixed at table start, so that a cvar changed later cannot make a hunk record go to free().
static int recordsFromHeap;
static int rmseSavedBytes;

// The filters of mipmapped textures, for new uploads and for R_SetTextureMode; textures without
// mip levels use GL_LINEAR for both.
static int filterMin = GL_LINEAR_MIPMAP_NEAREST;
static int filterMax = GL_LINEAR;

#define GL_RGB4_S3TC_KIND1 0x83A1

// The order matters: R_SetTextureMode refers to rows 5 and 3 by number.
static const struct {
    const char *name;
    int minimize, maximize;
} textureModes[] = {
    { "GL_NEAREST", GL_NEAREST, GL_NEAREST },
    { "GL_LINEAR", GL_LINEAR, GL_LINEAR },
    { "GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST },
    { "GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR },
    { "GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST },
    { "GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR },
};

// Tint of mip levels for r_colorMipLevels: R, G, B, A.
static const uint8_t mipTint[16][4] = {
    { 0, 0, 0, 0 },     { 255, 0, 0, 128 }, { 0, 255, 0, 128 }, { 0, 0, 255, 128 },
    { 255, 0, 0, 128 }, { 0, 255, 0, 128 }, { 0, 0, 255, 128 }, { 255, 0, 0, 128 },
    { 0, 255, 0, 128 }, { 0, 0, 255, 128 }, { 255, 0, 0, 128 }, { 0, 255, 0, 128 },
    { 0, 0, 255, 128 }, { 255, 0, 0, 128 }, { 0, 255, 0, 128 }, { 0, 0, 255, 128 },
};

int R_KeptImageCount(void)
{
    return keptCount;
}

// Letter case, slash direction and everything from the first dot on make no difference, so
// "A\B.tga" and "a/b.jpg" share a bucket; the callers still compare names. The mask needs
// IMAGE_HASH_SIZE to be a power of two and keeps even a negative sum in range.
int R_ImageNameHash(const char *name)
{
    int hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c == '\\')
            c = '/';
        // The cast gives bytes above 127 the same value whether or not plain char is signed.
        hash += (signed char)c * (i + 119);
    }
    return hash & (IMAGE_HASH_SIZE - 1);
}

// ---------------------------------------------------------------- records

void R_ChooseImageRecordOrigin(void)
{
    // Kept images need records that outlive the hunk's contents, so heap records are used only
    // with both cvars on.
    recordsFromHeap = r_cache->intValue && r_cacheShaders->intValue;
}

static textureImage_t *AllocImageRecord(void)
{
    if (recordsFromHeap) {
        return (textureImage_t *)calloc(1, sizeof(textureImage_t));
    }
    // A hunk record goes when the hunk is cleared, which is why FreeImageRecord leaves it alone.
    return (textureImage_t *)ri->Hunk_Alloc(sizeof(textureImage_t), 1);
}

static void FreeImageRecord(textureImage_t *image)
{
    if (recordsFromHeap)
        free(image);
}

// ---------------------------------------------------------------- processing

void R_HalveImage(uint8_t *pixels, int width, int height)
{
    // Halves the picture in place. The default filter weighs 4 x 4 source pixels around each 2 x 2
    // block by 1, 2, 2, 1 on both axes, 6 x 6 = 36 in total.
    if (!r_simpleMipMaps->intValue) {
        if (width == 1 || height == 1)
            return;
        int ow = width >> 1, oh = height >> 1;
        // A separate target is needed because the filter reads neighbours, some wrapped from the
        // far edge, that writing in place would already have replaced.
        uint8_t *temp = (uint8_t *)ri->Hunk_AllocateTempMemory(ow * oh * 4);
        static const int weight[4] = { 1, 2, 2, 1 };
        for (int y = 0; y < oh; y++) {
            for (int x = 0; x < ow; x++) {
                int sum[4] = { 0, 0, 0, 0 };
                for (int j = 0; j < 4; j++) {
                    // The mask wraps at the edges, so the sides must be powers of two: at y = 0 in
                    // a picture 8 high, row -1 becomes row 7.
                    const uint8_t *row = pixels + ((2 * y - 1 + j) & (height - 1)) * width * 4;
                    for (int i = 0; i < 4; i++) {
                        const uint8_t *p = row + ((2 * x - 1 + i) & (width - 1)) * 4;
                        int w = weight[i] * weight[j];
                        for (int k = 0; k < 4; k++)
                            sum[k] += p[k] * w;
                    }
                }
                for (int k = 0; k < 4; k++)
                    temp[(y * ow + x) * 4 + k] = (uint8_t)(sum[k] / 36);
            }
        }
        memcpy(pixels, temp, ow * oh * 4);
        ri->Hunk_FreeTempMemory(temp);
        return;
    }
    if (width == 1 && height == 1)
        return;
    // A single row or column has no 2 x 2 blocks, so neighbours are averaged in pairs: 8 x 1
    // becomes 4 pixels.
    if (width == 1 || height == 1) {
        int n = (width * height) >> 1;
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < 4; k++) {
                pixels[i * 4 + k] = (uint8_t)((pixels[i * 8 + k] + pixels[i * 8 + 4 + k]) >> 1);
            }
        }
        return;
    }
    // Plain 2 x 2 averages, rounded down. Writing in place works because the output never gets
    // ahead of the input still to be read.
    int ow = width >> 1, oh = height >> 1, stride = width * 4;
    uint8_t *out = pixels;
    for (int y = 0; y < oh; y++) {
        const uint8_t *in = pixels + 2 * y * stride;
        for (int x = 0; x < ow; x++, in += 8, out += 4) {
            for (int k = 0; k < 4; k++) {
                out[k] = (uint8_t)((in[k] + in[4 + k] + in[stride + k] + in[stride + 4 + k]) >> 2);
            }
        }
    }
}

void R_ApplyLightScale(uint8_t *pixels, int width, int height, int onlyGamma)
{
    int n = width * height;
    // Pictures without mip levels get gamma but no intensity. With hardware gamma the display
    // already applies the curve, and the table would apply it twice. Alpha is left alone in both
    // branches.
    if (onlyGamma) {
        if (glConfig.hardwareGamma)
            return;
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < 3; k++)
                pixels[i * 4 + k] = tr.gammaTable[pixels[i * 4 + k]];
        }
        return;
    }
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++) {
            // Intensity comes first and its result indexes the gamma table.
            uint8_t v = tr.intensityTable[pixels[i * 4 + k]];
            pixels[i * 4 + k] = glConfig.hardwareGamma ? v : tr.gammaTable[v];
        }
    }
}

// Error of halving by 2 x 2 block averages, over all four channels.
static double HalvingError(const uint8_t *pic, int width, int height)
{
    // The root mean square, over blocks and channels, of the summed distances from the block
    // average. Values 0, 0, 0, 8 average 2, and their distances 2 + 2 + 2 + 6 = 12 add 144. An odd
    // last row or column is not measured.
    double sum = 0;
    int bw = width / 2, bh = height / 2;
    for (int y = 0; y < bh; y++) {
        for (int x = 0; x < bw; x++) {
            const uint8_t *p = pic + (2 * y * width + 2 * x) * 4;
            const uint8_t *q = p + width * 4;
            for (int k = 0; k < 4; k++) {
                int b[4] = { p[k], p[4 + k], q[k], q[4 + k] };
                int avg = (b[0] + b[1] + b[2] + b[3]) >> 2;
                int s = abs(avg - b[0]) + abs(avg - b[1]) + abs(avg - b[2]) + abs(avg - b[3]);
                sum += (double)s * s;
            }
        }
    }
    return sqrt(sum / ((double)bw * bh * 4));
}

// Resamples into scratch buffer 2, moving a source that already lives
// there out of the way first.
static const uint8_t *ResampleToScratch(const uint8_t *pic, int w, int h, int ow, int oh)
{
    // A request for 0 bytes returns the buffer as it stands once it has its minimum size, so this
    // shows whether pic is the result of an earlier resampling. It must then move, as the request
    // below could free it and the resampling would write over its own source.
    if (pic == R_ScratchBuffer(2, 0)) {
        uint8_t *copy = R_ScratchBuffer(1, w * h * 4);
        memcpy(copy, pic, (size_t)w * h * 4);
        pic = copy;
    }
    uint8_t *out = R_ScratchBuffer(2, ow * oh * 4);
    R_ResampleImage(pic, w, h, out, ow, oh);
    return out;
}

// Works on the texture bound by the caller. The caller's pixels are const, so the steps that
// change them in place work on a copy in scratch buffer 1.
void R_UploadImage(const uint8_t *pixels, int width, int height, int mipmap, int picmip, int lightmap,
                   int *internalFormat, int *uploadWidth, int *uploadHeight, int noCompress)
{
    const uint8_t *pic = pixels;

    if (r_rmse->floatValue != 0) {
        // Each round halves both sides while the loss stays below r_rmse. A 128 x 64 picture can
        // become 64 x 32 and then stops, as 32 is not above the limit.
        while (width > 32 && height > 32) {
            if (HalvingError(pic, width, height) >= r_rmse->floatValue)
                break;
            int nw = width / 2, nh = height / 2;
            pic = ResampleToScratch(pic, width, height, nw, nh);
            // Counted at 4 bytes a pixel over all images: 64 x 64 to 32 x 32 adds 12288 bytes,
            // printed as 12 kB.
            rmseSavedBytes += (width * height - nw * nh) * 4;
            ri->Printf(PRINT_ALL, "r_rmse of %f has saved %dkb\n", r_rmse->floatValue, rmseSavedBytes / 1024);
            width = nw;
            height = nh;
        }
    }

    // Rounds each side up to a power of two, or down with r_roundImagesDown: 300 becomes 512 or
    // 256, while 256 stays as it is.
    int scaledWidth = 1, scaledHeight = 1;
    while (scaledWidth < width)
        scaledWidth <<= 1;
    while (scaledHeight < height)
        scaledHeight <<= 1;
    if (r_roundImagesDown->intValue) {
        if (scaledWidth > width)
            scaledWidth >>= 1;
        if (scaledHeight > height)
            scaledHeight >>= 1;
    }
    // From here on width and height are powers of two, which the default filter in R_HalveImage
    // depends on.
    if (scaledWidth != width || scaledHeight != height) {
        pic = ResampleToScratch(pic, width, height, scaledWidth, scaledHeight);
        width = scaledWidth;
        height = scaledHeight;
    }

    if (picmip) {
        int shift = r_picmip->intValue;
        // The clamp keeps the shift defined for any cvar value. With a shift of 2, 256 becomes 64.
        if (shift < 0)
            shift = 0;
        if (shift > 16)
            shift = 16;
        scaledWidth >>= shift;
        scaledHeight >>= shift;
    }
    // A large shift takes a short side to 0, as 4 >> 3 does, and a texture side must be at least
    // 1.
    if (scaledWidth < 1)
        scaledWidth = 1;
    if (scaledHeight < 1)
        scaledHeight = 1;
    if (glConfig.maxTextureSize > 0) {
        // Both sides shrink together to keep the proportions: with a limit of 2048, 4096 x 512
        // becomes 2048 x 256. A limit of 0 means that the driver gave none, and the step is
        // skipped.
        while (scaledWidth > glConfig.maxTextureSize || scaledHeight > glConfig.maxTextureSize) {
            scaledWidth = scaledWidth > 1 ? scaledWidth >> 1 : 1;
            scaledHeight = scaledHeight > 1 ? scaledHeight >> 1 : 1;
        }
    }

    int format;
    int kind = glConfig.textureCompression;
    if (lightmap) {
        // Three components, without looking at alpha, r_texturebits or compression.
        format = 3;
    } else {
        int bits = r_texturebits->intValue;
        int translucent = 0;
        // A single pixel with alpha below 255 is enough to need a format with alpha; the scan
        // covers the picture before picmip shrinks it.
        for (int i = 0; i < width * height; i++) {
            if (pic[i * 4 + 3] != 255) {
                translucent = 1;
                break;
            }
        }
        if (translucent) {
            if (!noCompress && kind == TEXTURE_COMPRESSION_S3TC) {
                format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
            } else {
                format = bits == 16 ? GL_RGBA4 : bits == 32 ? GL_RGBA8 : 4;
            }
        } else if (!noCompress && kind == TEXTURE_COMPRESSION_S3TC) {
            format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        } else if (!noCompress && kind == 1) {
            format = GL_RGB4_S3TC_KIND1;
        } else {
            // A bare 3, like the 4 above, names only the number of components and leaves the depth
            // to the driver.
            format = bits == 16 ? GL_RGB5 : bits == 32 ? GL_RGB8 : 3;
        }
    }
    *internalFormat = format;

    // Nothing has to be changed in this case, so the pixels go up without a copy.
    if (scaledWidth == width && scaledHeight == height && !mipmap) {
        GL_UploadTextureLevel(0, format, scaledWidth, scaledHeight, pic);
        *uploadWidth = scaledWidth;
        *uploadHeight = scaledHeight;
        // A texture without mip levels must not keep OpenGL's default minification filter, which
        // expects them and would leave the texture incomplete.
        GL_SetTextureFilters(GL_LINEAR, GL_LINEAR);
        GL_CheckErrors();
        return;
    }

    // Sized for the picture before reduction, as the halving starts from there.
    uint8_t *buf = R_ScratchBuffer(1, width * height * 4);
    if (buf != pic)
        memmove(buf, pic, (size_t)width * height * 4);
    // Ends exactly at the scaled size, since both sides are powers of two and stop at 1: 64 x 16
    // with a picmip of 5 goes through 32 x 8, 16 x 4, 8 x 2 and 4 x 1 to 2 x 1.
    while (width > scaledWidth || height > scaledHeight) {
        R_HalveImage(buf, width, height);
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }

    // Applied once, before the mip chain, so the smaller levels inherit it from this one.
    R_ApplyLightScale(buf, scaledWidth, scaledHeight, !mipmap);
    *uploadWidth = scaledWidth;
    *uploadHeight = scaledHeight;
    GL_UploadTextureLevel(0, format, scaledWidth, scaledHeight, buf);

    if (mipmap) {
        int level = 0;
        // The chain has to reach 1 x 1 for the mipmap filters to work: 8 x 2 gives level 1 at 4 x
        // 1, level 2 at 2 x 1 and level 3 at 1 x 1.
        while (scaledWidth > 1 || scaledHeight > 1) {
            R_HalveImage(buf, scaledWidth, scaledHeight);
            scaledWidth = scaledWidth > 1 ? scaledWidth >> 1 : 1;
            scaledHeight = scaledHeight > 1 ? scaledHeight >> 1 : 1;
            level++;
            if (r_colorMipLevels->intValue) {
                const uint8_t *tint = mipTint[level & 15];
                int a = tint[3];
                for (int i = 0; i < scaledWidth * scaledHeight; i++) {
                    for (int k = 0; k < 3; k++) {
                        uint8_t *c = buf + i * 4 + k;
                        *c = (uint8_t)((*c * (255 - a) + tint[k] * a) >> 9);
                    }
                }
            }
            GL_UploadTextureLevel(level, format, scaledWidth, scaledHeight, buf);
        }
        GL_SetTextureFilters(filterMin, filterMax);
    } else {
        GL_SetTextureFilters(GL_LINEAR, GL_LINEAR);
    }
    GL_CheckErrors();
}

// ---------------------------------------------------------------- registry

void R_FindFreeTexnum(textureImage_t *image)
{
    // Tries the slot after the last one handed out, which is the usual case while loading, and
    // otherwise takes the lowest free slot. With 0 to 4 in use and 4 the latest, 5 is taken at
    // once.
    int slot = -1;
    if (lastTexnumSlot && lastTexnumSlot + 1 < MAX_TEXNUM_SLOTS && !texnumSlots[lastTexnumSlot + 1]) {
        slot = lastTexnumSlot + 1;
    } else {
        for (int i = 0; i < MAX_TEXNUM_SLOTS; i++) {
            if (!texnumSlots[i]) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0) {
        ri->Error(ERRLEVEL_DROP, "R_FindFreeTexnum: MAX_DRAWIMAGES hit\n");
        return;
    }
    // After the last slot there is no next one, so the following search scans from the start and
    // finds numbers freed by R_DestroyImage.
    lastTexnumSlot = slot >= MAX_TEXNUM_SLOTS - 1 ? 0 : slot;
    image->texnum = TEXNUM_BASE + slot;
    texnumSlots[slot] = image;
}

textureImage_t *R_CreateImage(const char *name, const uint8_t *pixels, int width, int height, int mipmap,
                              int allowPicmip, int wrapClampMode)
{
    // The strcpy into image->name below relies on this check.
    if (strlen(name) >= MAX_IMAGE_NAME) {
        ri->Error(ERRLEVEL_DROP, "R_CreateImage: \"%s\" is too long\n", name);
        return NULL;
    }
    if (width <= 0 || height <= 0) {
        ri->Error(ERRLEVEL_DROP, "R_CreateImage: \"%s\" has no pixels\n", name);
        return NULL;
    }
    // The name alone makes an image a lightmap, and that decides its format and its texture unit.
    int lightmap = !strncmp(name, "*lightmap", 9);
    int noCompress = lightmap || strstr(name, "skies") || strstr(name, "weapons");
    int mode = r_ext_compressed_textures->intValue;
    // Mode 2 compresses only where tr.allowCompression is 1, mode 1 everywhere except where it is
    // -1. At 0, mode 1 allows compression and mode 2 does not.
    if (mode == 2 && tr.allowCompression != 1)
        noCompress = 1;
    if (mode == 1 && tr.allowCompression == -1)
        noCompress = 1;

    // Where no drop error may come (the client's own media registered in an
    // error's recovery), a full table leaves the image out as a damaged file.
    if (numImages == MAX_DRAWIMAGES) {
        R_RefuseImageFile(name, "R_CreateImage: MAX_DRAWIMAGES hit\n");
        return NULL;
    }
    textureImage_t *image = AllocImageRecord();
    memset(image, 0, sizeof(*image));
    images[numImages] = image;
    // Numbering by table index is enough while no images are kept. With r_cacheShaders a kept
    // image may still own that number, so R_FindFreeTexnum replaces it with a free one.
    image->texnum = TEXNUM_BASE + numImages;
    if (r_cacheShaders->intValue)
        R_FindFreeTexnum(image);
    numImages++;

    image->mipmap = mipmap;
    image->allowPicmip = allowPicmip;
    strcpy(image->name, name);
    image->width = width;
    image->height = height;
    image->wrapClampMode = wrapClampMode;
    image->TMU = GL_HasMultitexture() && lightmap ? 1 : 0;

    if (GL_HasMultitexture())
        GL_SelectTexture(image->TMU);
    // The upload and the wrap mode address whatever texture is bound, so the bind has to come
    // first, on the unit just chosen.
    GL_Bind(image);
    R_UploadImage(pixels, width, height, mipmap, allowPicmip, lightmap, &image->internalFormat,
                  &image->uploadWidth, &image->uploadHeight, noCompress);
    GL_SetTextureWrap(wrapClampMode);
    GL_UnbindTexture();
    if (image->TMU == 1)
        GL_SelectTexture(0);

    // Linked by name only after the upload, so a drop error in between leaves no half-made image
    // to be found, while images already lists it for R_DeleteAllImages.
    image->hashIndex = R_ImageNameHash(name);
    image->next = imageHash[image->hashIndex];
    imageHash[image->hashIndex] = image;
    return image;
}

void R_SetImageBorderColor(textureImage_t *image, const float color[4])
{
    // The same sequence as in R_CreateImage: own unit, bind, change, unbind, back to unit 0.
    if (GL_HasMultitexture())
        GL_SelectTexture(image->TMU);
    GL_Bind(image);
    GL_SetTextureBorderColor(color);
    GL_UnbindTexture();
    if (image->TMU == 1)
        GL_SelectTexture(0);
}

// Returns NULL for a null name or when no picture can be read. The flags do not tell images apart:
// the first request for a name settles them.
textureImage_t *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int wrapClampMode)
{
    if (!name)
        return NULL;
    // The name goes into command text: one that could end or split the
    // command is not reported.
    if (r_cacheGathering->intValue && !strpbrk(name, ";\"\n\r")) {
        // The 64 extra bytes hold the command words and three integers of up to 11 characters
        // each.
        char text[MAX_IMAGE_NAME + 64];
        snprintf(text, sizeof(text), "cache_usedfile image %.*s %i %i %i\n", MAX_IMAGE_NAME - 1, name, mipmap,
                 allowPicmip, wrapClampMode);
        ri->Cbuf_ExecuteText(EXECWHEN_NOW, text);
    }
    int bucket = R_ImageNameHash(name);
    for (textureImage_t *image = imageHash[bucket]; image; image = image->next) {
        if (strcmp(name, image->name))
            continue;
        // Differing flags only bring a warning and the image is shared as it is; "*white" is
        // exempt.
        if (strcmp(name, "*white")) {
            if (image->mipmap != mipmap) {
                ri->Printf(PRINT_DEVELOPER, "WARNING: reused image %s with mixed mipmap parm\n", name);
            }
            if (image->allowPicmip != allowPicmip) {
                ri->Printf(PRINT_DEVELOPER, "WARNING: reused image %s with mixed allowPicmip parm\n", name);
            }
            if (image->wrapClampMode != wrapClampMode) {
                ri->Printf(PRINT_ALL, "WARNING: reused image %s with mixed glWrapClampMode parm\n", name);
            }
        }
        return image;
    }
    // A kept image still has its texture, so finding it here saves reading the file and uploading
    // it.
    if (r_cacheShaders->intValue && keptCount) {
        textureImage_t *kept = R_FindKeptImage(name, bucket);
        if (kept)
            return kept;
    }

    uint8_t *pic = NULL;
    int width = 0, height = 0;
    // A damaged file refused with a warning is this image's: its name in
    // capitals would only read it again.
    if (R_ReadImageFile(name, &pic, &width, &height))
        return NULL;
    if (!pic) {
        char altname[MAX_IMAGE_NAME + 8];
        snprintf(altname, sizeof(altname), "%s", name);
        int len = (int)strlen(altname);
        // Only the last three characters are raised, so "gfx/a.tga" is tried as "gfx/a.TGA", which
        // is another file where file names are case-sensitive.
        for (int i = len >= 3 ? len - 3 : 0; i < len; i++) {
            if (altname[i] >= 'a' && altname[i] <= 'z')
                altname[i] = (char)(altname[i] - 'a' + 'A');
        }
        ri->Printf(PRINT_ALL, "trying %s...\n", altname);
        R_ReadImageFile(altname, &pic, &width, &height);
        if (!pic)
            return NULL;
    }
    // Registered under the name asked for, even if the capitals found the file, so the next
    // request hits the hash.
    return R_CreateImage(name, pic, width, height, mipmap, allowPicmip, wrapClampMode);
}

void R_SetTextureMode(const char *name)
{
    int row = -1;
    for (int i = 0; i < (int)(sizeof(textureModes) / sizeof(textureModes[0])); i++) {
        if (!Ys_stricmp(textureModes[i].name, name)) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        ri->Printf(PRINT_ALL, "bad filter name\n");
        return;
    }
    if (row == 5 && glConfig.hardwareType == HARDWARE_VOODOO_BANSHEE) {
        ri->Printf(PRINT_ALL, "Refusing to set trilinear on a voodoo.\n");
        // Falls back to GL_LINEAR_MIPMAP_NEAREST, which does not blend between mip levels.
        row = 3;
    }
    filterMin = textureModes[row].minimize;
    filterMax = textureModes[row].maximize;
    // Filters belong to each texture object, so existing mipmapped textures must be set again;
    // later uploads read filterMin and filterMax.
    for (int i = 0; i < numImages; i++) {
        if (!images[i]->mipmap)
            continue;
        GL_Bind(images[i]);
        GL_SetTextureFilters(filterMin, filterMax);
    }
}

void R_InitImageTable(void)
{
    // The order matters: the record origin is chosen before the first record is made, the colour
    // tables are filled before uploads read them, and the preload comes last, when the built-in
    // images exist.
    R_ChooseImageRecordOrigin();
    memset(imageHash, 0, sizeof(imageHash));
    numImages = 0;
    // Without force this leaves the slots alone while images are kept, as those still own their
    // numbers.
    R_ResetTexnumTable(0);
    R_BuildColorTables();
    R_MakeBuiltinImages();
    R_PreloadImageCache();
}

void R_DeleteAllImages(void)
{
    for (int i = 0; i < numImages; i++) {
        // The texture goes first because its number is read from the record.
        GL_DeleteTexture(images[i]->texnum);
        FreeImageRecord(images[i]);
    }
    memset(images, 0, sizeof(images));
    memset(imageHash, 0, sizeof(imageHash));
    numImages = 0;
    memset(texnumSlots, 0, sizeof(texnumSlots));
    lastTexnumSlot = 0;
    // OpenGL drops a deleted texture from its binding, and the cache must follow, or a new texture
    // reusing the number would be taken as already bound.
    GL_UnbindAllTextures();
}

void R_ListImagesCmd(void)
{
    ri->Printf(PRINT_ALL, "\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n");
    int texels = 0;
    for (int i = 0; i < numImages; i++) {
        textureImage_t *image = images[i];
        // Uses the uploaded size, after rounding and picmip, not the size of the file.
        texels += image->uploadWidth * image->uploadHeight;
        ri->Printf(PRINT_ALL, "%4i: %4i %4i  %s   %d   ", i, image->uploadWidth, image->uploadHeight,
                   image->mipmap ? "yes" : "no", image->TMU);
        const char *format;
        switch (image->internalFormat) {
        case 1:
            format = "I    ";
            break;
        case 2:
            format = "IA   ";
            break;
        case 3:
            format = "RGB  ";
            break;
        case 4:
            format = "RGBA ";
            break;
        case GL_RGB5:
            format = "RGB5 ";
            break;
        case GL_RGB8:
            format = "RGB8";
            break;
        case GL_RGBA4:
            format = "RGBA4";
            break;
        case GL_RGBA8:
            format = "RGBA8";
            break;
        case GL_RGB4_S3TC_KIND1:
            format = "S3TC4";
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
            format = "DXT5 ";
            break;
        default:
            format = "???? ";
            break;
        }
        ri->Printf(PRINT_ALL, "%s", format);
        if (image->wrapClampMode == GL_CLAMP) {
            ri->Printf(PRINT_ALL, "clmp ");
        } else if (image->wrapClampMode == GL_REPEAT) {
            ri->Printf(PRINT_ALL, "rept ");
        } else {
            ri->Printf(PRINT_ALL, "%4i ", image->wrapClampMode);
        }
        ri->Printf(PRINT_ALL, " %s\n", image->name);
    }
    ri->Printf(PRINT_ALL, " ---------\n");
    ri->Printf(PRINT_ALL, " %i total texels (not including mipmaps)\n", texels);
    ri->Printf(PRINT_ALL, " %i total images\n\n", numImages);
}

// ---------------------------------------------------------------- kept images

int R_KeepImages(void)
{
    // Returns 0 and leaves the table untouched when images cannot be kept; 1 means that the
    // records and their textures now belong to the kept table.
    if (!r_cache->intValue || !r_cacheShaders->intValue || !recordsFromHeap)
        return 0;
    // Copying the chain heads hands over every record at once. imageHash still points to the same
    // chains until R_InitImageTable or R_ForgetImageTable clears it.
    memcpy(keptHash, imageHash, sizeof(keptHash));
    keptCount = numImages;
    numImages = 0;
    GL_UnbindAllTextures();
    return 1;
}

void R_ForgetImageTable(void)
{
    // Drops the references only: no texture is deleted and no record is freed.
    memset(images, 0, sizeof(images));
    memset(imageHash, 0, sizeof(imageHash));
    numImages = 0;
}

textureImage_t *R_FindKeptImage(const char *name, int bucket)
{
    if (!r_cacheShaders->intValue || !keptCount)
        return NULL;
    for (textureImage_t *image = keptHash[bucket & (IMAGE_HASH_SIZE - 1)]; image; image = image->next) {
        // Letter case is ignored here, unlike in the live lookup.
        if (Ys_stricmp(image->name, name))
            continue;
        if (numImages == MAX_DRAWIMAGES) {
            ri->Error(ERRLEVEL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit\n");
            return NULL;
        }
        // Reviving relinks image->next into the live chain, so the walk must end here.
        R_ReviveKeptImage(image);
        return image;
    }
    return NULL;
}

// Returns 0 for built-in images and names starting with '*', which are not carried over, and 1
// when the image is live afterwards.
int R_ReviveKeptImage(textureImage_t *image)
{
    if (image == tr.defaultImage || image == tr.whiteImage || image == tr.dlightImage ||
        image->name[0] == '*') {
        return 0;
    }
    // Walking the links rather than the records lets the head and the middle of a chain be
    // unlinked in the same way.
    textureImage_t **link = &keptHash[image->hashIndex & (IMAGE_HASH_SIZE - 1)];
    while (*link && *link != image)
        link = &(*link)->next;
    // Not in the kept chain means that it was revived before, so a second call for the same image
    // changes nothing.
    if (!*link)
        return 1;
    // Tested before the unlinking, so a full table leaves the image in its kept chain.
    if (numImages == MAX_DRAWIMAGES) {
        ri->Error(ERRLEVEL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit\n");
        return 0;
    }
    *link = image->next;
    images[numImages++] = image;
    image->next = imageHash[image->hashIndex];
    imageHash[image->hashIndex] = image;
    return 1;
}

void R_DestroyImage(textureImage_t *image)
{
    // Frees the number for R_FindFreeTexnum. The record must already be out of its chain, since
    // nothing here unlinks it.
    int slot = image->texnum - TEXNUM_BASE;
    if (slot >= 0 && slot < MAX_TEXNUM_SLOTS)
        texnumSlots[slot] = NULL;
    GL_DeleteTexture(image->texnum);
    FreeImageRecord(image);
    GL_UnbindAllTextures();
}

void R_PurgeKeptImages(int count)
{
    if (!keptCount) {
        purgeCursor = 0;
        return;
    }
    // Commands still queued may draw with these textures, so they are finished before any is
    // deleted.
    R_FinishCommands();
    int destroyed = 0;
    for (int bucket = purgeCursor; bucket < IMAGE_HASH_SIZE; bucket++) {
        purgeCursor = bucket;
        while (keptHash[bucket]) {
            textureImage_t *image = keptHash[bucket];
            keptHash[bucket] = image->next;
            R_DestroyImage(image);
            // Tested after the deletion, so a call with images left destroys at least one. With 4
            // left and a count of 2, two calls empty the chains and a third, finding nothing,
            // clears keptCount.
            if (++destroyed >= count)
                return;
        }
    }
    keptCount = 0;
    purgeCursor = 0;
}

int R_ResetTexnumTable(int force)
{
    // The returned count tells the caller that the table was not cleared.
    if (!force && keptCount)
        return keptCount;
    memset(texnumSlots, 0, sizeof(texnumSlots));
    lastTexnumSlot = 0;
    return 0;
}

void R_PreloadImageCache(void)
{
    // With images kept from before, the list is not read at all.
    if (keptCount)
        return;
    if (ri->FS_ReadFile("image.cache", NULL) <= 0)
        return;
    void *buffer = NULL;
    ri->FS_ReadFile("image.cache", &buffer);
    if (!buffer)
        return;
    // Parsed in place (the read ends the bytes with a 0) and freed last:
    // the images it names are read into temporary memory above it. Held,
    // as an image may raise a drop error.
    // The list is a hint read at every start, inside an error's recovery
    // too: a damaged image is left out, and its level's load refuses it.
    R_HoldFile(buffer);
    // Makes damaged files give warnings for the length of the loop; it is cleared again below so
    // that later loads are not affected.
    tr.warnOfDamagedMedia = 1;
    const char *p = (const char *)buffer;
    for (;;) {
        // The 1 lets the search for a name go on to later lines, while the 0 for the values below
        // keeps them on the name's own line.
        char *token = Com_ParseToken(&p, 1);
        if (!token || !token[0])
            break;
        // The gathered list may name more images than the table holds.
        if (numImages == MAX_DRAWIMAGES) {
            ri->Printf(PRINT_WARNING,
                       "WARNING: image.cache: the image table is full, %s and the names after it left out\n",
                       token);
            break;
        }
        // Copied because token is reused for the values; a longer name is cut to fit.
        char name[MAX_IMAGE_NAME];
        snprintf(name, sizeof(name), "%s", token);
        // The end of the line ends the values: the missing ones read 0.
        int values[3] = { 0, 0, 0 };
        for (int i = 0; i < 3; i++) {
            token = Com_ParseToken(&p, 0);
            if (!token || !token[0])
                break;
            values[i] = atoi(token);
        }
        // The values follow the order R_FindImageFile reports them in: "gfx/a.tga 1 1 10497" asks
        // for mip levels, picmip and GL_REPEAT.
        R_FindImageFile(name, values[0], values[1], values[2]);
    }
    tr.warnOfDamagedMedia = 0;
    // R_ReleaseHeld expects the block held last, so whatever is held during the loop must be
    // released by now.
    R_ReleaseHeld(buffer);
}
