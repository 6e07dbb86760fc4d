// Image file readers (TGA, BMP, PCX; JPEG in tr_jpeg.cpp), which decode
// into the scratch buffers (tr_hunk.cpp), and the resampler the upload and
// the cropping tool share. Every reader checks its header and each byte it
// takes against the file's length: image files come from outside.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include "renderer/tr_image_files.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_jpeg.h"
#include "renderer/tr_local.h"

// A decoded picture larger than this many pixels is refused: a 16-bit
// TGA header can claim 16 GB, and a 32-bit process cannot hold even a
// fraction of that.
#define MAX_PICTURE_PIXELS (16 * 1024 * 1024)

// ---------------------------------------------------------------- resampling

void R_ResampleImage(const uint8_t *in, int inWidth, int inHeight, uint8_t *out, int outWidth, int outHeight)
{
    // An empty side leaves out untouched and keeps the divisions below from dividing by zero. out
    // must hold outWidth * outHeight * 4 bytes.
    if (inWidth <= 0 || inHeight <= 0 || outWidth <= 0 || outHeight <= 0) {
        return;
    }
    // 64-bit so that wide pictures do not wrap the 16.16 step.
    int64_t step = ((int64_t)inWidth * 65536) / outWidth;
    for (int i = 0; i < outHeight; i++) {
        // Each output row samples two source rows, a quarter and three quarters of the way through
        // the span it covers. From 4 rows to 2, row 0 takes rows 0 and 1 (0.5 and 1.5 cut down)
        // and row 1 takes 2 and 3.
        int r1 = (int)((i + 0.25) * inHeight / outHeight);
        int r2 = (int)((i + 0.75) * inHeight / outHeight);
        if (r1 >= inHeight)
            r1 = inHeight - 1;
        if (r2 >= inHeight)
            r2 = inHeight - 1;
        const uint8_t *row1 = in + (size_t)r1 * inWidth * 4;
        const uint8_t *row2 = in + (size_t)r2 * inWidth * 4;
        uint8_t *o = out + (size_t)i * outWidth * 4;
        for (int j = 0; j < outWidth; j++) {
            // The same quarter points across, in 16.16 fixed point. From 4 pixels to 2, step is
            // 131072, so j = 1 gives 163840 >> 16 = 2 and 229376 >> 16 = 3. When enlarging, c1 and
            // c2 often fall on the same pixel, which is then simply repeated.
            int c1 = (int)((step / 4 + j * step) >> 16);
            int c2 = (int)((3 * step / 4 + j * step) >> 16);
            if (c1 >= inWidth)
                c1 = inWidth - 1;
            if (c2 >= inWidth)
                c2 = inWidth - 1;
            const uint8_t *a = row1 + c1 * 4, *b = row1 + c2 * 4;
            const uint8_t *c = row2 + c1 * 4, *d = row2 + c2 * 4;
            for (int k = 0; k < 4; k++) {
                // Four bytes add up to at most 1020, so the sum fits an int and the average fits a
                // byte; the fraction is dropped.
                o[j * 4 + k] = (uint8_t)((a[k] + b[k] + c[k] + d[k]) >> 2);
            }
        }
    }
}

// ---------------------------------------------------------------- helpers

static int ReadLE16(const uint8_t *p)
{
    // Always 0..65535; a caller that needs a signed field casts the answer to int16_t.
    return p[0] | (p[1] << 8);
}
static int ReadLE32(const uint8_t *p)
{
    // The bytes are widened to unsigned before shifting, since a top byte of 128 or more would not
    // fit a signed int shifted by 24. FF FF FF FF comes out as -1, which the BMP reader needs for
    // negative heights.
    return (int)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

// Sizes a picture may have; 0 x 0 and anything past the cap are refused.
static int PictureSizeOk(int width, int height)
{
    // The product is taken in 64 bits because 65535 x 65535 overflows an int. 4096 x 4096 is
    // exactly the cap and passes. Past this test w * h * 4 is at most 64 MB, so the readers can
    // compute it as a plain int.
    return width > 0 && height > 0 && (int64_t)width * height <= MAX_PICTURE_PIXELS;
}

// ---------------------------------------------------------------- TGA

#define TGA_TOP_ORIGIN 0x20

// One source pixel of 1, 3 or 4 bytes to R, G, B, A.
static void TGAPixel(const uint8_t *src, int bytes, uint8_t *dst)
{
    // Grey is spread over all three colours. The longer pixels are stored blue first, hence the
    // swap of bytes 0 and 2; without a fourth byte the pixel is opaque.
    if (bytes == 1) {
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = 255;
    } else {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = bytes == 4 ? src[3] : 255;
    }
}

// The one way out for a damaged file: a drop error, or with tr.warnOfDamagedMedia set a warning
// and a count. Callers release their file and other memory first, because a drop error does not
// come back to them. The answer is always 1, so that a reader can return it directly as its own
// "damaged" result.
int R_RefuseImageFile(const char *name, const char *message)
{
    // The message can contain a file name, so it is passed as an argument and never as the format,
    // where a '%' in the name would be interpreted.
    if (!tr.warnOfDamagedMedia)
        ri->Error(ERRLEVEL_DROP, "%s", message);
    // A message may lack its newline, for instance when snprintf cut it short, and gets one here.
    // The length is tested first so that an empty message does not read the byte before it.
    size_t length = strlen(message);
    ri->Printf(PRINT_WARNING, "WARNING: %s not loaded: %s%s", name, message,
               length && message[length - 1] == '\n' ? "" : "\n");
    tr.damagedMediaRefused++;
    return 1;
}

// Reads the whole TGA, then releases the file; the drop errors leave the
// file to the hunk clear that ends the level load, so it is freed first.
int LoadTGA(const char *name, uint8_t **pixels, int *width, int *height)
{
    *pixels = NULL;
    *width = *height = 0;
    uint8_t *file = NULL;
    int len = ri->FS_ReadFile(name, (void **)&file);
    // A missing file is not damage: the answer is 0 with *pixels still null, which makes
    // R_ReadImageFile try the JPEG of the same name.
    if (len < 0 || !file) {
        return 0;
    }
    // The checks only fill in err, and an empty err means the header was accepted. That leaves a
    // single place that frees the file and refuses it.
    char err[256] = "";
    int w = 0, h = 0;
    if (len < TGA_HEADER) {
        snprintf(err, sizeof(err), "LoadTGA: %s is truncated\n", name);
    } else {
        int type = file[2];
        int bits = file[16];
        w = ReadLE16(file + 12);
        h = ReadLE16(file + 14);
        if (type != TGA_TYPE_RGB && type != TGA_TYPE_GREY && type != TGA_TYPE_RLE_RGB) {
            snprintf(err, sizeof(err),
                     "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n");
        } else if (file[1] != 0) {
            snprintf(err, sizeof(err), "LoadTGA: colormaps not supported\n");
        } else if (bits != 32 && bits != 24 && type != TGA_TYPE_GREY) {
            snprintf(err, sizeof(err), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n");
        } else if (bits != 8 && bits != 24 && bits != 32) {
            // Only grey files get as far as this test with a wrong depth, since the one before has
            // already refused other types that are not 24 or 32 bits.
            snprintf(err, sizeof(err), "LoadTGA: illegal pixel_size '%d' in file '%s'\n", bits, name);
        } else if (!PictureSizeOk(w, h)) {
            snprintf(err, sizeof(err), "LoadTGA: bad picture size %i x %i in '%s'\n", w, h, name);
        }
    }
    if (err[0]) {
        ri->FS_FreeFile(file);
        return R_RefuseImageFile(name, err);
    }
    int type = file[2];
    int bytes = file[16] / 8;
    int topOrigin = (file[17] & TGA_TOP_ORIGIN) != 0;
    // The picture is handed out in scratch buffer 0, so the caller does not free it and must use
    // it before that buffer is filled again.
    uint8_t *out = R_ScratchBuffer(0, w * h * 4);
    // file[0] is the length of an identification field between header and pixels. It can be up to
    // 255 bytes and may put p beyond end in a short file, which is why both branches compare p
    // with end before reading.
    const uint8_t *p = file + TGA_HEADER + file[0];
    const uint8_t *end = file + len;
    int truncated = 0;

    // Pixels arrive in file order; row r of the file is output row
    // h - 1 - r unless the descriptor says the origin is the top.
    if (type == TGA_TYPE_RGB || type == TGA_TYPE_GREY) {
        if (p > end || (int64_t)(end - p) < (int64_t)w * h * bytes) {
            truncated = 1;
        } else {
            for (int r = 0; r < h; r++) {
                uint8_t *dst = out + (size_t)(topOrigin ? r : h - 1 - r) * w * 4;
                for (int c = 0; c < w; c++, p += bytes) {
                    TGAPixel(p, bytes, dst + c * 4);
                }
            }
        }
    } else {
        int r = 0, c = 0;
        uint8_t *dst = out + (size_t)(topOrigin ? 0 : h - 1) * w * 4;
        while (r < h) {
            if (p >= end) {
                truncated = 1;
                break;
            }
            int header = *p++;
            // The low 7 bits hold the count less one, so a packet covers 1 to 128 pixels. Header
            // 0x82 is one stored pixel repeated 3 times, 0x02 is 3 pixels stored one after the
            // other.
            int count = (header & 0x7F) + 1;
            int packed = header & 0x80;
            // The whole packet is checked at once, so the copy loop below needs no test of its
            // own.
            if ((int64_t)(end - p) < (int64_t)(packed ? 1 : count) * bytes) {
                truncated = 1;
                break;
            }
            // A packet may run past the image's last pixel: the rest is
            // ignored.
            for (int i = 0; i < count && r < h; i++) {
                TGAPixel(p, bytes, dst + c * 4);
                if (!packed)
                    p += bytes;
                // Packets may run across row ends, so the row changes in the middle of one. dst is
                // moved only while r < h; after the last row of a bottom-up file it would point to
                // row -1.
                if (++c == w) {
                    c = 0;
                    if (++r < h)
                        dst = out + (size_t)(topOrigin ? r : h - 1 - r) * w * 4;
                }
            }
            // A repeated pixel is read again for each copy, so p steps over it only once the run
            // is done.
            if (packed)
                p += bytes;
        }
    }
    ri->FS_FreeFile(file);
    // The half-filled scratch buffer is not handed out: *pixels is still null when the file is
    // refused.
    if (truncated) {
        snprintf(err, sizeof(err), "LoadTGA: %s is truncated\n", name);
        return R_RefuseImageFile(name, err);
    }
    *pixels = out;
    *width = w;
    *height = h;
    return 0;
}

// ---------------------------------------------------------------- BMP

#define BMP_HEADER      54
// The 54 header bytes and 256 palette entries of 4 bytes: 54 + 1024 = 1078.
#define BMP_PALETTE_END 1078

// Same contract as LoadTGA: 1 for a refused file, 0 otherwise, with *pixels null when there was no
// file. The picture lies in scratch buffer 0.
int LoadBMP(const char *name, uint8_t **pixels, int *width, int *height)
{
    *pixels = NULL;
    *width = *height = 0;
    uint8_t *file = NULL;
    int len = ri->FS_ReadFile(name, (void **)&file);
    if (len < 0 || !file) {
        return 0;
    }
    char err[256] = "";
    // bits is assigned inside the chain of tests below, by the one that refuses depths under 8, so
    // the later branches can rely on it.
    int w = 0, h = 0, bits = 0, start = BMP_HEADER, topDown = 0;
    if (len < 2 || file[0] != 'B' || file[1] != 'M') {
        snprintf(err, sizeof(err), "LoadBMP: only Windows-style BMP files supported (%s)\n", name);
    } else if (len < BMP_HEADER) {
        snprintf(err, sizeof(err), "LoadBMP: %s is truncated\n", name);
    } else if (ReadLE32(file + 2) != len) {
        snprintf(err, sizeof(err), "LoadBMP: header size does not match file size (%d vs. %d) (%s)\n",
                 ReadLE32(file + 2), len, name);
    } else if (ReadLE32(file + 30) != 0) {
        snprintf(err, sizeof(err), "LoadBMP: only uncompressed BMP files supported (%s)\n", name);
    } else if ((bits = ReadLE16(file + 28)) < 8) {
        snprintf(err, sizeof(err), "LoadBMP: monochrome and 4-bit BMP files not supported (%s)\n", name);
    } else if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        snprintf(err, sizeof(err), "LoadBMP: illegal pixel_size '%d' in file '%s'\n", bits, name);
    } else {
        w = ReadLE32(file + 18);
        h = ReadLE32(file + 22);
        // A negative height marks rows stored top row first.
        if (h < 0 && h != INT32_MIN) {
            // INT32_MIN has no positive counterpart; it is left negative and PictureSizeOk refuses
            // it.
            h = -h;
            topDown = 1;
        }
        start = bits == 8 ? BMP_PALETTE_END : BMP_HEADER;
        if (!PictureSizeOk(w, h)) {
            snprintf(err, sizeof(err), "LoadBMP: bad picture size %i x %i in '%s'\n", w, h, name);
        } else if ((int64_t)len - start < (int64_t)w * h * (bits / 8)) {
            // The room left is compared as a signed number, so a file that ends inside its palette
            // fails too: 60 bytes at 8 bits leave 60 - 1078 = -1018. The pixel loop depends on
            // this check and does not test p again.
            snprintf(err, sizeof(err), "LoadBMP: %s is truncated\n", name);
        }
    }
    if (err[0]) {
        ri->FS_FreeFile(file);
        return R_RefuseImageFile(name, err);
    }
    uint8_t *out = R_ScratchBuffer(0, w * h * 4);
    const uint8_t *palette = file + BMP_HEADER;
    const uint8_t *p = file + start;
    for (int r = 0; r < h; r++) {
        uint8_t *dst = out + (size_t)(topDown ? r : h - 1 - r) * w * 4;
        for (int c = 0; c < w; c++, dst += 4) {
            switch (bits) {
            case 8: {
                // Palette entries are blue, green, red and a fourth byte that is ignored. Any
                // index byte stays within the 256 entries that the length check has covered.
                const uint8_t *e = palette + *p++ * 4;
                dst[0] = e[2];
                dst[1] = e[1];
                dst[2] = e[0];
                dst[3] = 255;
                break;
            }
            case 16: {
                // Five bits per colour, red highest, each moved to the top of its byte with the
                // low three bits zero. 0x7C00 gives 248, 0, 0 and 0x7FFF gives 248, 248, 248.
                int v = ReadLE16(p);
                p += 2;
                dst[0] = (v >> 7) & 0xF8;
                dst[1] = (v >> 2) & 0xF8;
                dst[2] = (v << 3) & 0xFF;
                dst[3] = 255;
                break;
            }
            case 24:
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
                dst[3] = 255;
                p += 3;
                break;
            default:
                // 32 bits, the only depth left; the fourth byte is kept as alpha.
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
                dst[3] = p[3];
                p += 4;
                break;
            }
        }
    }
    ri->FS_FreeFile(file);
    *pixels = out;
    *width = w;
    *height = h;
    return 0;
}

// ---------------------------------------------------------------- PCX

#define PCX_HEADER       128
#define PCX_PALETTE      768
// The only PCX kind read: maker 10, version 5, run-length coded, 8 bits.
#define PCX_MAKER        10
#define PCX_VERSION      5
#define PCX_ENCODING_RLE 1
#define PCX_MAX_SIDE     1024

// Answers one palette index per pixel in scratch buffer 0 and a palette of 256 RGB triples that
// the caller must release with Z_Free. A missing file and a bad one both leave *picture null; a
// bad one is printed but does not go through R_RefuseImageFile.
void R_ReadPCX(const char *name, uint8_t **picture, uint8_t **palette, int *width, int *height)
{
    *picture = NULL;
    *palette = NULL;
    *width = *height = 0;
    uint8_t *file = NULL;
    int len = ri->FS_ReadFile(name, (void **)&file);
    if (len < 0 || !file) {
        return;
    }
    // Read ahead of the checks because the message prints them, hence the length test of their
    // own. The cast turns 0xFFFF into -1, which is then refused as negative.
    int xmax = len >= 12 ? (int16_t)ReadLE16(file + 8) : 0;
    int ymax = len >= 12 ? (int16_t)ReadLE16(file + 10) : 0;
    // The palette is the file's tail, so a file must hold a header and a
    // palette; negative sizes are as bad as too large ones.
    if (len < PCX_HEADER + PCX_PALETTE || file[0] != PCX_MAKER || file[1] != PCX_VERSION ||
        file[2] != PCX_ENCODING_RLE || file[3] != 8 || xmax < 0 || ymax < 0 || xmax >= PCX_MAX_SIDE ||
        ymax >= PCX_MAX_SIDE) {
        ri->Printf(PRINT_ALL, "Bad pcx file %s (%i x %i) (%i x %i)\n", name, xmax + 1, ymax + 1, xmax, ymax);
        ri->FS_FreeFile(file);
        return;
    }
    // The header stores the last column and row, so 1023 means a side of 1024, the largest
    // accepted.
    int w = xmax + 1, h = ymax + 1;
    uint8_t *pal = (uint8_t *)ri->ZoneAlloc(PCX_PALETTE);
    // Copied because the file is released before the palette is used.
    memcpy(pal, file + len - PCX_PALETTE, PCX_PALETTE);
    uint8_t *out = R_ScratchBuffer(0, w * h);
    const uint8_t *p = file + PCX_HEADER;
    const uint8_t *end = file + len;
    // The breaks below leave only the row in progress; this flag stops the outer loop as well.
    int malformed = 0;
    for (int y = 0; y < h && !malformed; y++) {
        uint8_t *row = out + (size_t)y * w;
        for (int x = 0; x < w;) {
            if (p >= end) {
                malformed = 1;
                break;
            }
            int b = *p++;
            int run = 1;
            // Two set top bits mark a run whose length is the low 6 bits: C5 07 is five pixels of
            // index 7. An index of C0 or more therefore has to be written as a run, C1 C8 for a
            // single C8.
            if ((b & 0xC0) == 0xC0) {
                run = b & 0x3F;
                if (p >= end) {
                    malformed = 1;
                    break;
                }
                b = *p++;
            }
            // A run is cut at the end of its row and does not carry over to the next. A run of 0
            // writes nothing, but its two bytes are used up, so the loop still comes to an end.
            for (; run > 0 && x < w; run--) {
                row[x++] = (uint8_t)b;
            }
        }
    }
    ri->FS_FreeFile(file);
    if (malformed) {
        ri->Printf(PRINT_DEVELOPER, "PCX file %s was malformed", name);
        // The palette has not been handed out yet, so it has to be released here.
        ri->Z_Free(pal);
        return;
    }
    *picture = out;
    *palette = pal;
    *width = w;
    *height = h;
}

// ---------------------------------------------------------------- by extension

static int ReadJPEGFile(const char *name, uint8_t **pixels, int *width, int *height)
{
    char damage[512]; // the name and the library's message of at most 200
    if (R_ReadJPEG(name, pixels, width, height, damage, sizeof(damage)))
        return R_RefuseImageFile(name, damage);
    return 0;
}

// Chooses the reader by extension, in any case of letters. 1 means a damaged file that was
// refused; 0 covers both success and nothing loaded, so callers must look at *pixels to tell them
// apart. An unknown extension counts as nothing loaded.
int R_ReadImageFile(const char *name, uint8_t **pixels, int *width, int *height)
{
    *pixels = NULL;
    *width = *height = 0;
    int len = (int)strlen(name);
    // The shortest usable name is one character and an extension, such as a.tga; this also keeps
    // ext from pointing before the name.
    if (len < 5) {
        return 0;
    }
    const char *ext = name + len - 4;
    if (!strcasecmp(ext, ".tga")) {
        // A damaged TGA is the image's file: no other stands in for it.
        if (LoadTGA(name, pixels, width, height))
            return 1;
        if (!*pixels) {
            char alt[MAX_IMAGE_NAME * 4];
            if (len < (int)sizeof(alt)) {
                // Everything up to and including the dot is kept: wall.tga copies 5 bytes, then
                // "jpg" and its terminator. The result is as long as name, so len < sizeof(alt)
                // leaves room for the terminator.
                memcpy(alt, name, len - 3);
                memcpy(alt + len - 3, "jpg", 4);
                return ReadJPEGFile(alt, pixels, width, height);
            }
        }
    } else if (!strcasecmp(ext, ".pcx")) {
        uint8_t *picture, *palette;
        int w, h;
        R_ReadPCX(name, &picture, &palette, &w, &h);
        // A bad PCX ends up like a missing one, with 0 and no count in tr.damagedMediaRefused.
        if (!picture) {
            return 0;
        }
        // The indexes sit in scratch buffer 0, where the expanded picture
        // goes too, so they are copied aside first.
        uint8_t *indexes = (uint8_t *)ri->ZoneAlloc(w * h);
        memcpy(indexes, picture, (size_t)w * h);
        uint8_t *out = R_ScratchBuffer(0, w * h * 4);
        for (int i = 0; i < w * h; i++) {
            // PCX palette entries are already in red, green, blue order, so nothing is swapped
            // here.
            const uint8_t *e = palette + indexes[i] * 3;
            out[i * 4 + 0] = e[0];
            out[i * 4 + 1] = e[1];
            out[i * 4 + 2] = e[2];
            out[i * 4 + 3] = 255;
        }
        ri->Z_Free(indexes);
        ri->Z_Free(palette);
        *pixels = out;
        *width = w;
        *height = h;
    } else if (!strcasecmp(ext, ".bmp")) {
        return LoadBMP(name, pixels, width, height);
    } else if (!strcasecmp(ext, ".jpg")) {
        return ReadJPEGFile(name, pixels, width, height);
    }
    return 0;
}

void R_WriteTGAHeader(uint8_t *header, int width, int height, int bits)
{
    // The zeroes matter: no identification field, no colour map and a clear TGA_TOP_ORIGIN bit, so
    // the pixels that follow must start with the bottom row, as LoadTGA expects.
    memset(header, 0, TGA_HEADER);
    header[2] = TGA_TYPE_RGB;
    // Sizes are stored low byte first in 16 bits: 640 becomes 128 and 2. A side above 65535 would
    // lose its upper bits.
    header[12] = width & 255;
    header[13] = (width >> 8) & 255;
    header[14] = height & 255;
    header[15] = (height >> 8) & 255;
    header[16] = (uint8_t)bits;
}
