// JPEG reading and writing over libjpeg with in-memory source and
// destination managers. Pixels are 4 bytes wide on both sides (the
// library's RGBX layout), as the rest of the renderer expects.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <jpeglib.h>
#include <jerror.h>
#include "renderer/tr_jpeg.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_local.h"

#define MAX_JPEG_PIXELS (16 * 1024 * 1024)

// ---------------------------------------------------------------- errors

// The library's error handler must not return; ours jumps back to the
// routine that started the (de)compression so that it can release the
// library's object and the file before raising the engine error.
typedef struct {
    struct jpeg_error_mgr pub;
    jmp_buf abort;
    int warned;
} jpegError_t;

static void JPEG_ErrorExit(j_common_ptr cinfo)
{
    longjmp(((jpegError_t *)cinfo->err)->abort, 1);
}

// Warnings (level -1) reach the print path once per picture; trace
// messages are dropped.
static void JPEG_EmitMessage(j_common_ptr cinfo, int level)
{
    jpegError_t *err = (jpegError_t *)cinfo->err;
    if (level >= 0 || err->warned) {
        return;
    }
    err->warned = 1;
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    ri->Printf(PRINT_WARNING, "JPEG: %s\n", text);
}

static void JPEG_OutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    ri->Printf(PRINT_ALL, "%s\n", text);
}

static void JPEG_SetErrors(jpegError_t *err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = JPEG_ErrorExit;
    err->pub.emit_message = JPEG_EmitMessage;
    err->pub.output_message = JPEG_OutputMessage;
    err->warned = 0;
}

// ---------------------------------------------------------------- source

static const JOCTET jpegFakeEOI[2] = { 0xFF, JPEG_EOI };

static void JPEG_InitSource(j_decompress_ptr cinfo) {}

// The whole image was handed over at the start; running out means the
// file is truncated, so the decoder gets an end marker, as a file source
// does at end of file.
static boolean JPEG_FillInput(j_decompress_ptr cinfo)
{
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = jpegFakeEOI;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

static void JPEG_SkipInput(j_decompress_ptr cinfo, long count)
{
    struct jpeg_source_mgr *src = cinfo->src;
    if (count <= 0) {
        return;
    }
    if ((size_t)count > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        JPEG_FillInput(cinfo);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= count;
}

static void JPEG_TermSource(j_decompress_ptr cinfo) {}

static void R_JPEGMemorySource(j_decompress_ptr cinfo, struct jpeg_source_mgr *src, const uint8_t *data,
                               int size)
{
    src->init_source = JPEG_InitSource;
    src->fill_input_buffer = JPEG_FillInput;
    src->skip_input_data = JPEG_SkipInput;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = JPEG_TermSource;
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
    cinfo->src = src;
}

// ---------------------------------------------------------------- reading

static int JPEG_RefuseSize(j_decompress_ptr cinfo, uint8_t *file, int w, int h, const char *name,
                           char *damage, int damageSize)
{
    jpeg_destroy_decompress(cinfo);
    ri->FS_FreeFile(file);
    snprintf(damage, damageSize, "LoadJPG: bad picture size %i x %i in '%s'\n", w, h, name);
    return 1;
}

int R_ReadJPEG(const char *name, uint8_t **pixels, int *width, int *height, char *damage, int damageSize)
{
    *pixels = NULL;
    *width = *height = 0;
    uint8_t *file = NULL;
    int len = ri->FS_ReadFile(name, (void **)&file);
    if (len < 0 || !file) {
        return 0;
    }
    struct jpeg_decompress_struct cinfo;
    struct jpeg_source_mgr src;
    jpegError_t err;
    char text[JMSG_LENGTH_MAX];
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = &err.pub;
    JPEG_SetErrors(&err);
    if (setjmp(err.abort)) {
        // A damaged file is outside data: the level load ends, the
        // program does not.
        cinfo.err->format_message((j_common_ptr)&cinfo, text);
        jpeg_destroy_decompress(&cinfo);
        ri->FS_FreeFile(file);
        snprintf(damage, damageSize, "LoadJPG: %s: %s\n", name, text);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    R_JPEGMemorySource(&cinfo, &src, file, len);
    jpeg_read_header(&cinfo, TRUE);
    // The header gives the size: a picture too large is refused before the
    // library reserves anything for it (a progressive file reserves its
    // whole image when decompression starts).
    int w = (int)cinfo.image_width, h = (int)cinfo.image_height;
    if (!cinfo.image_width || !cinfo.image_height || cinfo.image_width > MAX_JPEG_PIXELS ||
        cinfo.image_height > MAX_JPEG_PIXELS || (int64_t)w * h > MAX_JPEG_PIXELS) {
        return JPEG_RefuseSize(&cinfo, file, w, h, name, damage, damageSize);
    }
    cinfo.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4 || (int)cinfo.output_width != w || (int)cinfo.output_height != h) {
        return JPEG_RefuseSize(&cinfo, file, (int)cinfo.output_width, (int)cinfo.output_height, name, damage,
                               damageSize);
    }
    uint8_t *out = R_ScratchBuffer(0, w * h * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + (size_t)cinfo.output_scanline * w * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    for (int i = 0; i < w * h; i++) {
        out[i * 4 + 3] = 255;
    }
    ri->FS_FreeFile(file);
    *pixels = out;
    *width = w;
    *height = h;
    return 0;
}

// ---------------------------------------------------------------- writing

// Room for the markers and tables in front of the data, so that even a
// one-pixel picture fits the buffer.
#define JPEG_HEADER_ROOM 4096

typedef struct {
    struct jpeg_destination_mgr pub;
    uint8_t *buffer;
    int size;
    int written;
    int overflowed;
    JOCTET discard[1024];
} jpegDest_t;

static void JPEG_InitDest(j_compress_ptr cinfo)
{
    jpegDest_t *d = (jpegDest_t *)cinfo->dest;
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->size;
    d->overflowed = 0;
}

// The buffer is full: the rest of the stream goes nowhere and the file
// is not written, rather than the library writing past the buffer.
static boolean JPEG_EmptyDest(j_compress_ptr cinfo)
{
    jpegDest_t *d = (jpegDest_t *)cinfo->dest;
    d->overflowed = 1;
    d->pub.next_output_byte = d->discard;
    d->pub.free_in_buffer = sizeof(d->discard);
    return TRUE;
}

static void JPEG_TermDest(j_compress_ptr cinfo)
{
    jpegDest_t *d = (jpegDest_t *)cinfo->dest;
    d->written = d->overflowed ? 0 : d->size - (int)d->pub.free_in_buffer;
}

int R_WriteJPEG(const char *fileName, int quality, int width, int height, const uint8_t *pixels)
{
    if (width <= 0 || height <= 0 || (int64_t)width * height > MAX_JPEG_PIXELS) {
        ri->Printf(PRINT_WARNING, "R_WriteJPEG: bad picture size %i x %i\n", width, height);
        return 0;
    }
    struct jpeg_compress_struct cinfo;
    jpegError_t err;
    jpegDest_t dest;
    char text[JMSG_LENGTH_MAX];
    memset(&cinfo, 0, sizeof(cinfo));
    memset(&dest, 0, sizeof(dest));
    dest.size = width * height * 4 + JPEG_HEADER_ROOM;
    dest.buffer = (uint8_t *)ri->Hunk_AllocateTempMemory(dest.size);
    cinfo.err = &err.pub;
    JPEG_SetErrors(&err);
    if (setjmp(err.abort)) {
        cinfo.err->format_message((j_common_ptr)&cinfo, text);
        jpeg_destroy_compress(&cinfo);
        ri->Hunk_FreeTempMemory(dest.buffer);
        ri->Error(ERRLEVEL_FATAL, "R_WriteJPEG: %s\n", text);
        return 0;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = JPEG_InitDest;
    dest.pub.empty_output_buffer = JPEG_EmptyDest;
    dest.pub.term_destination = JPEG_TermDest;
    cinfo.dest = &dest.pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    int stride = width * 4;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Stored bottom row first: the first row written is the last in
        // memory.
        JSAMPROW row = (JSAMPROW)(pixels + (size_t)(height - 1 - cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    int written = 0;
    if (dest.overflowed) {
        ri->Printf(PRINT_WARNING, "R_WriteJPEG: %s does not fit its buffer, not written\n", fileName);
    } else {
        written = ri->FS_WriteFile(fileName, dest.buffer, dest.written) == dest.written;
    }
    ri->Hunk_FreeTempMemory(dest.buffer);
    jpeg_destroy_compress(&cinfo);
    return written;
}
