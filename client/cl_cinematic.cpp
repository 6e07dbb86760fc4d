// RoQ films: slots, the cinematic clock, chunk reading, vector-quantised
// frame decoding, DPCM audio, and the full-screen "cinematic" command.
#include "client/cinematic.h"

#include "client/client.h"
#include "include/ui_api.h"

// Plays RoQ films from a fixed set of slots through one shared work area. SCR_PlayCinematic opens
// a film and leaves its first chunk header in the slot; CIN_AdvanceCinematic then compares the
// clock with the frames decoded and calls CIN_ReadChunks until they agree. Chunks feed the
// codebook, the two frame buffers or the sound output, and CIN_DrawFrame or CIN_UploadFrame hands
// the latest frame to the renderer. Codebook, frames and block list hold the film decoded last, so
// advancing another film restarts it from its file.
cinematicSlot_t cin_slots[MAX_CINEMATICS];
cinWorkArea_t cin;
// The slot CIN_ReadChunks and CIN_RestartFile work on; both do nothing while it is -1, so callers
// set it first.
int cin_currentSlot = -1;
// The film whose data fills the shared work area. It stays set after that film ends, and a
// different handle in CIN_AdvanceCinematic forces a restart.
int cin_lastSlot = -1;
int cin_fullscreenSlot = -1;

static int cin_tablesBuilt;

// ---------------------------------------------------------------- helpers

static int CIN_ReadShort(const byte *p)
{
    // Little-endian and unsigned: the bytes 84 10 (hex) give 0x1084, and the result is never
    // negative.
    return p[0] | (p[1] << 8);
}

// The cinematic clock: the renderer's clock, scaled by `timescale` once
// more.
static double CIN_TimescaledMsec(void)
{
    return (double)CL_TimescaledMsec() * Cvar_FloatValue("timescale");
}

static int CIN_Now(void)
{
    return (int)CIN_TimescaledMsec();
}

// The frame due by the clock: 30 per second whatever the header says.
static int CIN_DueFrame(const cinematicSlot_t *slot)
{
    // 0.03 frames per millisecond, cut to a whole number: 33 ms after the start gives 0, 34 ms
    // gives 1 and 1000 ms gives 30.
    return (int)((CIN_TimescaledMsec() - slot->startTime) * 3 * 0.01);
}

// A slot is in use while its file name is set. The range test comes first, so a handle of -1 never
// indexes the array.
static int CIN_ValidHandle(int handle)
{
    return handle >= 0 && handle < MAX_CINEMATICS && cin_slots[handle].fileName[0];
}

static void CIN_CloseFile(cinematicSlot_t *slot)
{
    // The handle is zeroed after closing, so a second call does nothing. Streaming ends before the
    // handle it reads from is closed.
    if (slot->file) {
        Sys_StreamedClose(slot->file);
        FS_CloseHandle(slot->file);
        slot->file = 0;
    }
}

// A freed slot answers "ended" to every later call with its handle.
static void CIN_FreeSlot(cinematicSlot_t *slot)
{
    // The file must be closed before the memset, which wipes the handle along with the file name
    // that marks the slot as used.
    CIN_CloseFile(slot);
    memset(slot, 0, sizeof(*slot));
    slot->status = CINSTATUS_ENDED;
}

// Builds the colour and sound tables once. Colour values carry 6 fractional bits, which
// CIN_ConvertPixel shifts away after adding them up.
static void CIN_InitDecoder(void)
{
    if (cin_tablesBuilt)
        return;
    for (int i = 0; i < 256; i++) {
        // Centres the chroma byte on 127.5 at double scale: 0 gives -255 and 255 gives 255.
        double x = 2 * i - 255;
        // The low bits repeat the top of the value, so 255 becomes 16383, which shifts back to
        // 255.
        cin.yy[i] = (i << 6) | (i >> 2);
        cin.ub[i] = (int)(57.204 * x + 32);
        cin.vr[i] = (int)(45.364 * x + 32);
        // No +32 here: green adds this entry to the vg one, which already holds the rounding half,
        // and a second would round twice.
        cin.ug[i] = (int)(-11.51248 * x);
        cin.vg[i] = (int)(-23.35248 * x + 32);
        // Codes below 128 are positive squares, the rest negative ones: 3 gives 9, 130 gives -4
        // and 255 gives -16129.
        cin.dpcm[i] = (int16_t)(i < 128 ? i * i : -((i - 128) * (i - 128)));
    }
    cin_tablesBuilt = 1;
}

static byte CIN_Clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : (byte)v;
}

// Writes red, green, blue and an opaque alpha. The sums can leave the byte range on both sides,
// hence the clamp: y 255 with u 255 gives 483 for blue before it is cut to 255.
static void CIN_ConvertPixel(int y, int u, int v, byte *out)
{
    out[0] = CIN_Clamp((cin.yy[y] + cin.vr[v]) >> 6);
    out[1] = CIN_Clamp((cin.yy[y] + cin.ug[u] + cin.vg[v]) >> 6);
    out[2] = CIN_Clamp((cin.yy[y] + cin.ub[u]) >> 6);
    out[3] = 255;
}

// ---------------------------------------------------------------- codebook and frames

void CIN_ReadCodebook(const byte *data, int size, int argument)
{
    // The tables are needed before the first cell is converted, and this function can be called
    // without a film having been opened.
    CIN_InitDecoder();
    // The high byte counts the 2 x 2 cells and the low byte the 4 x 4 blocks. A zero cell count
    // means 256, but a zero block count means 256 only when the whole argument is zero: 0x0010 is
    // 256 cells and 16 blocks, 0x1000 is 16 cells and no blocks.
    int cells = (argument >> 8) & 0xff;
    if (!cells)
        cells = 256;
    int blocks = argument ? argument & 0xff : 256;
    int pos = 0;
    // A cell is six bytes: four luma values and one u and v they share. A chunk that runs short
    // leaves the remaining entries as an earlier codebook set them.
    for (int i = 0; i < cells && pos + 6 <= size; i++, pos += 6) {
        const byte *c = data + pos;
        for (int p = 0; p < 4; p++)
            CIN_ConvertPixel(c[p], c[4], c[5], cin.cells[i] + p * 4);
    }
    // A block is four cell indices, read on from where the cells stopped. The cells are expanded
    // already, so a block may name a cell that an earlier codebook brought.
    for (int i = 0; i < blocks && pos + 4 <= size; i++, pos += 4) {
        const byte *b = data + pos;
        byte *out4 = cin.blocks4[i];
        for (int q = 0; q < 4; q++) {
            const byte *cell = cin.cells[b[q]];
            // Pixel position of the quadrant: q 3 starts at column 2, row 2, and its pixel p 1
            // lands at column 3, row 2, which is byte 44 of the block.
            int bx = (q & 1) * 2, by = (q >> 1) * 2;
            for (int p = 0; p < 4; p++)
                memcpy(out4 + ((by + (p >> 1)) * 4 + bx + (p & 1)) * 4, cell + p * 4, 4);
        }
        // The 8 x 8 form is the 4 x 4 block with its pixels doubled both ways, made here once so
        // that the frame decoder just copies it.
        byte *out8 = cin.blocks8[i];
        for (int yy = 0; yy < 8; yy++)
            for (int xx = 0; xx < 8; xx++)
                memcpy(out8 + (yy * 8 + xx) * 4, out4 + ((yy >> 1) * 4 + (xx >> 1)) * 4, 4);
    }
}

// Block lists for the slot's frame size: per 16 x 16 macroblock in
// row-major order, each 8 x 8 quadrant followed by its four 4 x 4 blocks.
static void CIN_BuildBlockList(const cinematicSlot_t *slot)
{
    // The size alone identifies the list, because bytesPerRow follows from the width.
    if (cin.listWidth == slot->width && cin.listHeight == slot->height)
        return;
    int n = 0;
    for (int my = 0; my < slot->height; my += 16)
        for (int mx = 0; mx < slot->width; mx += 16)
            for (int q = 0; q < 4; q++) {
                int x8 = mx + (q & 1) * 8, y8 = my + (q >> 1) * 8;
                // Pass -1 writes the 8 x 8 quadrant itself, then 0 to 3 its 4 x 4 parts.
                // CIN_DecodeVqFrame relies on this group of five.
                for (int s = -1; s < 4; s++) {
                    cinBlock_t *b = &cin.blockList[n++];
                    b->x = s < 0 ? x8 : x8 + (s & 1) * 4;
                    b->y = s < 0 ? y8 : y8 + (s >> 1) * 4;
                    b->offset = b->y * slot->bytesPerRow + b->x * 4;
                }
            }
    // The negative x ends the decoder's walk over the list.
    for (int i = 0; i < CIN_LIST_END; i++) {
        cin.blockList[n + i].x = -1;
        cin.blockList[n + i].y = -1;
        cin.blockList[n + i].offset = 0;
    }
    cin.listWidth = slot->width;
    cin.listHeight = slot->height;
}

// Turns the 256 possible motion bytes into pixel and byte offsets. It is rebuilt for each frame
// because the mean motion comes with the frame's chunk.
static void CIN_BuildMotionTable(const cinematicSlot_t *slot)
{
    int step = slot->xsize == 4 * slot->ysize ? 2 : 1;
    for (int m = 0; m < 256; m++) {
        // The high nibble is x and the low nibble y, both biased by 8. With zero means and a step
        // of 1, 0x88 is no motion and 0x9A is dx 1, dy 2; at 2048 bytes per row that is an offset
        // of -4100.
        int dx = ((m >> 4) - 8 + slot->meanX) * step;
        int dy = ((m & 15) - 8 + slot->meanY) * step;
        cin.motionX[m] = dx;
        cin.motionY[m] = dy;
        cin.motion[m] = -(dy * slot->bytesPerRow + dx * 4);
    }
}

// The source is packed n pixels to a row, while the destination advances by the frame's own
// stride.
static void CIN_PutBlock(byte *dest, int stride, const byte *src, int n)
{
    for (int row = 0; row < n; row++)
        memcpy(dest + row * stride, src + row * n * 4, n * 4);
}

// A block copied from the reference frame; a source outside the frame
// leaves the block as it is.
static void CIN_MotionBlock(const cinematicSlot_t *slot, byte *frame, const byte *reference,
                            const cinBlock_t *b, int m, int n)
{
    // Motion is subtracted, so a positive vector reads from the left and above: a block at x 0
    // with dx 1 would start at -1 and is skipped. The vectors come from the file, and this test
    // keeps the copy inside the reference frame.
    int sx = b->x - cin.motionX[m], sy = b->y - cin.motionY[m];
    if (sx < 0 || sy < 0 || sx + n > slot->width || sy + n > slot->height)
        return;
    const byte *src = reference + b->offset + cin.motion[m];
    for (int row = 0; row < n; row++)
        memcpy(frame + b->offset + row * slot->bytesPerRow, src + row * slot->bytesPerRow, n * 4);
}

// The code and argument stream of a frame chunk: 2-bit codes from the top
// of 16-bit words, argument bytes between them.
typedef struct {
    const byte *data;
    // Codes and argument bytes share this one position, so they must be read in exactly the order
    // the stream holds them.
    int size, pos;
    int word, bits;
    // Stays set once the data runs out. The readers return 0 then, which is also a valid code or
    // byte, so callers test this flag and not the value.
    int failed;
} cinCodeStream_t;

static int CIN_NextCode(cinCodeStream_t *s)
{
    // The next word is fetched only when a ninth code is asked for, after any argument bytes the
    // first eight took.
    if (!s->bits) {
        if (s->pos + 2 > s->size) {
            s->failed = 1;
            return 0;
        }
        s->word = CIN_ReadShort(s->data + s->pos);
        s->pos += 2;
        s->bits = 16;
    }
    // The top pair comes first: the word 0xE400 yields 3, 2, 1, 0 and then four zeros.
    s->bits -= 2;
    return (s->word >> s->bits) & 3;
}

static int CIN_NextByte(cinCodeStream_t *s)
{
    if (s->pos >= s->size) {
        s->failed = 1;
        return 0;
    }
    return s->data[s->pos++];
}

// Codes 1 (motion copy) and 2 (codebook block) for an n x n block; codes
// 0 and 3 are the caller's.
static void CIN_CodeBlock(const cinematicSlot_t *slot, byte *frame, const byte *reference, cinCodeStream_t *s,
                          const cinBlock_t *b, int code, int n)
{
    if (code != 1 && code != 2)
        return;
    // One byte either way: a motion vector for code 1 or a codebook index for code 2. Codes 0 and
    // 3 have returned above without taking it, which keeps the stream in step.
    int value = CIN_NextByte(s);
    if (s->failed)
        return;
    if (code == 1)
        CIN_MotionBlock(slot, frame, reference, b, value, n);
    else
        CIN_PutBlock(frame + b->offset, slot->bytesPerRow, n == 8 ? cin.blocks8[value] : cin.blocks4[value],
                     n);
}

// Decodes one frame into the buffer chosen by the frame count's parity, with the other buffer as
// the motion reference. Needs the block list of this slot's size and the mean motion, both seen to
// by CIN_HandleChunk.
void CIN_DecodeVqFrame(cinematicSlot_t *slot, const byte *data, int size)
{
    CIN_BuildMotionTable(slot);
    int parity = slot->frameCount & 1;
    byte *frame = cin.frames + parity * slot->bufferOffset;
    const byte *reference = cin.frames + (parity ^ 1) * slot->bufferOffset;
    int stride = slot->bytesPerRow;
    cinCodeStream_t s = { data, size, 0, 0, 0, 0 };

    // Steps over a quadrant and its four parts at once. When the stream runs dry the walk stops,
    // but the frame is still published and counted below.
    for (const cinBlock_t *b8 = cin.blockList; b8->x >= 0 && !s.failed; b8 += 5) {
        int code = CIN_NextCode(&s);
        if (s.failed)
            break;
        // Codes 0 to 2 settle the whole 8 x 8 quadrant. Code 0 leaves its pixels alone, so they
        // show what this buffer held two frames earlier.
        if (code != 3) {
            CIN_CodeBlock(slot, frame, reference, &s, b8, code, 8);
            continue;
        }
        // Code 3 splits the quadrant: the four 4 x 4 parts that follow it in the list take a code
        // of their own.
        for (int k = 1; k <= 4 && !s.failed; k++) {
            const cinBlock_t *b4 = b8 + k;
            int sub = CIN_NextCode(&s);
            if (s.failed)
                break;
            if (sub != 3) {
                CIN_CodeBlock(slot, frame, reference, &s, b4, sub, 4);
                continue;
            }
            // A second code 3 splits the part into four 2 x 2 cells, one index byte each. Cell 3
            // goes two rows down and 8 bytes, or two pixels, to the right.
            for (int c = 0; c < 4; c++) {
                int index = CIN_NextByte(&s);
                if (s.failed)
                    break;
                byte *dest = frame + b4->offset + (c >> 1) * 2 * stride + (c & 1) * 8;
                CIN_PutBlock(dest, stride, cin.cells[index], 2);
            }
        }
    }

    slot->frame = frame;
    // The first frame is copied to the second buffer, because frame 1 is drawn there and its
    // untouched blocks must show frame 0.
    if (slot->frameCount == 0)
        memcpy(cin.frames + slot->bufferOffset, cin.frames, slot->bufferOffset);
    slot->frameCount++;
    slot->dirty = 1;
}

// ---------------------------------------------------------------- audio

int CIN_DecodeAudio(int chunkId, int argument, const byte *data, int size)
{
    CIN_InitDecoder();
    int pairs = 0;
    if (size > CIN_MAX_CHUNK)
        size = CIN_MAX_CHUNK;
    if (chunkId == ROQ_AUDIO_STEREO) {
        // The argument holds the high byte of both channels' start: 0x1234 starts left at 0x1200
        // and right at 0x3400.
        int16_t left = (int16_t)(argument & 0xff00);
        int16_t right = (int16_t)((argument & 0xff) << 8);
        // Bytes alternate left and right; an odd last byte has no partner and is dropped.
        for (int i = 0; i + 1 < size; i += 2, pairs++) {
            left = (int16_t)(left + cin.dpcm[data[i]]);
            right = (int16_t)(right + cin.dpcm[data[i + 1]]);
            cin.audio[pairs * 2] = left;
            cin.audio[pairs * 2 + 1] = right;
        }
    } else {
        int16_t value = (int16_t)argument;
        for (int i = 0; i < size; i++, pairs++) {
            // A running sum: from 100, the bytes 3 and 130 give 109 and then 105.
            value = (int16_t)(value + cin.dpcm[data[i]]);
            cin.audio[pairs * 2] = value;
            cin.audio[pairs * 2 + 1] = value;
        }
    }
    cin.audioPairs = pairs;
    cin.audioChunks++;
    return pairs;
}

// ---------------------------------------------------------------- chunks

// The film cannot be shown (its frame does not fit or never was set up):
// it ends, and looping would only replay the same refusal.
static void CIN_Refuse(cinematicSlot_t *slot, const char *why)
{
    Com_DeveloperPrint("%s: %s\n", slot->fileName, why);
    slot->status = CINSTATUS_ENDED;
    slot->loop = 0;
}

static void CIN_SetupFrame(cinematicSlot_t *slot)
{
    // The block list works in 16 x 16 macroblocks, so both sides must be multiples of 16. The
    // upper limit is checked before the sizes go into the buffer arithmetic.
    if (slot->xsize < 16 || slot->ysize < 16 || slot->xsize > CIN_MAX_FRAME || slot->ysize > CIN_MAX_FRAME ||
        (slot->xsize & 15) || (slot->ysize & 15)) {
        CIN_Refuse(slot, "unusable frame size");
        return;
    }
    slot->width = slot->xsize;
    slot->height = slot->ysize;
    slot->bytesPerRow = slot->width * 4;
    // The size of one frame in bytes, and so the distance between the two frame buffers.
    slot->bufferOffset = slot->height * slot->bytesPerRow;
    slot->drawWidth = slot->width;
    slot->drawHeight = slot->height;
    // This hardware gets at most 256 x 256. A draw size that differs from the frame size is what
    // later makes CIN_DrawFrame reduce the picture.
    if (cls.rendererLoaded &&
        (cls.rendererConfig.hardwareType == HARDWARE_RAGEPRO || cls.rendererConfig.maxTextureSize <= 256)) {
        if (slot->drawWidth > 256)
            slot->drawWidth = 256;
        if (slot->drawHeight > 256)
            slot->drawHeight = 256;
        if (slot->width != 256 || slot->height != 256)
            Com_ConsolePrint("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
    }
    CIN_BuildBlockList(slot);
}

static void CIN_ReadFileHeader(cinematicSlot_t *slot, const byte *header)
{
    slot->startTime = slot->lastTime = CIN_Now();
    // The 16 header bytes and the 8-byte chunk header that every read takes
    // after its payload: the count runs one header ahead of the file.
    slot->bytesConsumed = 24;
    slot->fps = CIN_ReadShort(header + 6);
    if (!slot->fps)
        slot->fps = 30;
    // Minus one means that no frame size has been seen; CIN_HandleChunk refuses a picture in this
    // state.
    slot->frameCount = -1;
    slot->packetChunks = 0;
    // The first chunk's header directly follows the 8-byte file header: id, a size of which three
    // bytes are read, then the argument.
    slot->chunkId = CIN_ReadShort(header + 8);
    slot->chunkSize = header[10] | (header[11] << 8) | (header[12] << 16);
    slot->chunkArg = (uint16_t)CIN_ReadShort(header + 14);
}

// Opens the slot's file and reads its header; 0 when either fails.
static int CIN_OpenFile(cinematicSlot_t *slot, byte *header)
{
    // Returns -1 for a file that is missing or empty, 0 for one that is too short or has the wrong
    // id, and 1 on success. After 0 the file is still open and the slot keeps the handle for the
    // caller to close.
    slot->fileSize = FS_FOpenFileRead(slot->fileName, &slot->file, 1);
    if (slot->fileSize <= 0)
        return -1;
    Sys_StreamedOpen(slot->file);
    if (Sys_StreamedRead(header, 16, 1, slot->file) != 16 || CIN_ReadShort(header) != ROQ_FILE_ID)
        return 0;
    return 1;
}

// Reopens the current slot's file and starts again at its first chunk. A file that cannot be
// reopened ends the film with looping off, so it is not tried again.
static void CIN_RestartFile(void)
{
    if (cin_currentSlot < 0)
        return;
    cinematicSlot_t *slot = &cin_slots[cin_currentSlot];
    byte header[16];
    CIN_CloseFile(slot);
    if (CIN_OpenFile(slot, header) <= 0) {
        CIN_Refuse(slot, "cannot restart");
        return;
    }
    CIN_ReadFileHeader(slot, header);
    // This status stops the decoding loop in CIN_AdvanceCinematic, which then sets it back to
    // playing; the new pass is read from the next call on.
    slot->status = CINSTATUS_RESTARTED;
}

static void CIN_HandleChunk(cinematicSlot_t *slot, const byte *data, int size)
{
    switch (slot->chunkId) {
    case ROQ_FRAME_SIZE:
        if (size < 8) {
            CIN_Refuse(slot, "short frame-size chunk");
            return;
        }
        // The size is taken only from the first such chunk of a pass. The clock restarts with it,
        // so the time spent reaching it does not count as film time.
        if (slot->frameCount == -1) {
            slot->xsize = CIN_ReadShort(data);
            slot->ysize = CIN_ReadShort(data + 2);
            slot->maxsize = CIN_ReadShort(data + 4);
            slot->minsize = CIN_ReadShort(data + 6);
            CIN_SetupFrame(slot);
            if (slot->status == CINSTATUS_ENDED)
                return;
            slot->startTime = slot->lastTime = CIN_Now();
        }
        if (slot->frameCount != 1)
            slot->frameCount = 0;
        break;
    case ROQ_CODEBOOK:
        CIN_ReadCodebook(data, size, slot->chunkArg);
        break;
    case ROQ_VQ_FRAME:
        // The block list is shared, so it must match this film's size before the decoder walks it.
        if (slot->frameCount < 0 || cin.listWidth != slot->width || cin.listHeight != slot->height) {
            CIN_Refuse(slot, "frame before its size");
            return;
        }
        // Two signed bytes: 0xFF02 is a mean of -1 in x and 2 in y.
        slot->meanX = (signed char)(slot->chunkArg >> 8);
        slot->meanY = (signed char)(slot->chunkArg & 0xff);
        CIN_DecodeVqFrame(slot, data, size);
        break;
    case ROQ_OTHER_IMAGE:
        break;
    case ROQ_HOLD:
        slot->chunkSize = 0;
        break;
    case ROQ_AUDIO_MONO:
    case ROQ_AUDIO_STEREO:
        if (!slot->silent) {
            int pairs = CIN_DecodeAudio(slot->chunkId, slot->chunkArg, data, size);
            if (pairs)
                S_RawSamples(pairs, CIN_AUDIO_RATE, 2, 2, (const byte *)cin.audio, 1.0f, 1.0f, 0);
        }
        break;
    case ROQ_PACKET:
        // A packet wraps several chunks, counted by its argument. With the size set to 0,
        // CIN_ReadChunks looks for the first inner header at the start of the payload rather than
        // after it.
        slot->packetChunks = slot->chunkArg;
        slot->chunkSize = 0;
        break;
    default:
        // An unknown chunk ends the pass but leaves the loop flag alone, unlike CIN_Refuse, so a
        // looping film starts over.
        slot->status = CINSTATUS_ENDED;
        break;
    }
}

// The end of the file: hold the last frame, loop, or end.
static void CIN_EndOfFile(cinematicSlot_t *slot)
{
    // Holding wins over looping. An idle film keeps its slot and last frame, so it can still be
    // drawn.
    if (slot->holdAtEnd)
        slot->status = CINSTATUS_IDLE;
    else if (slot->loop)
        CIN_RestartFile();
    else
        slot->status = CINSTATUS_ENDED;
}

// Handles the chunk whose header is already in the slot, then stores the header after it. One call
// is one file read, though a packet inside it may bring several chunks.
void CIN_ReadChunks(void)
{
    if (cin_currentSlot < 0)
        return;
    cinematicSlot_t *slot = &cin_slots[cin_currentSlot];
    if (slot->chunkSize < 0 || slot->chunkSize > CIN_MAX_CHUNK) {
        slot->status = CINSTATUS_ENDED;
        return;
    }
    // The previous read found no chunk header after its payload.
    if (slot->bytesConsumed - 8 > slot->fileSize) {
        CIN_EndOfFile(slot);
        return;
    }
    // The payload and the next header; what the file lacks reads as zeros.
    int want = slot->chunkSize + 8;
    int got = slot->file ? Sys_StreamedRead(cin.file, want, 1, slot->file) : 0;
    if (got < 0)
        got = 0;
    if (got < want)
        memset(cin.file + got, 0, want - got);
    cin.fileBytes = want;

    int cursor = 0; // where the current chunk's payload lies in the buffer
    bool newFrame = false;
    for (;;) {
        int size = slot->chunkSize;
        if (size > cin.fileBytes - cursor)
            size = cin.fileBytes - cursor;
        newFrame |= slot->chunkId == ROQ_VQ_FRAME;
        CIN_HandleChunk(slot, cin.file + cursor, size);
        if (slot->status == CINSTATUS_ENDED)
            return;
        // The next header starts right after this payload. The size is read again from the slot
        // because CIN_HandleChunk may have set it to 0.
        int header = cursor + slot->chunkSize;
        // No complete chunk header follows in the file: this was the last
        // chunk. A frame it brought stays up until the next read ends the
        // film; without one the film ends now.
        if (slot->bytesConsumed + header > slot->fileSize) {
            if (!newFrame) {
                CIN_EndOfFile(slot);
                return;
            }
            slot->bytesConsumed += header + 8;
            return;
        }
        const byte *h = cin.file + header;
        slot->chunkId = CIN_ReadShort(h);
        slot->chunkSize = h[2] | (h[3] << 8) | (h[4] << 16);
        slot->chunkArg = (uint16_t)CIN_ReadShort(h + 6);
        // A file id in place of a chunk means that another film's header follows; like an
        // oversized chunk, it ends this pass. The status is set first because a restart overwrites
        // it.
        if (slot->chunkSize > CIN_MAX_CHUNK || slot->chunkId == ROQ_FILE_ID) {
            Com_DeveloperPrint("roq_size>65536||roq_id==0x1084\n");
            slot->status = CINSTATUS_ENDED;
            if (slot->loop)
                CIN_RestartFile();
            return;
        }
        // Inner chunks are walked within the buffer without another read. With two of them, the
        // header after the second is reached with the count at 0, so it is kept for the next call
        // as usual.
        if (slot->packetChunks > 0) {
            slot->packetChunks--;
            cursor = header + 8;
            if (cursor + slot->chunkSize > cin.fileBytes) {
                Com_DeveloperPrint("%s: chunk past its packet\n", slot->fileName);
                slot->status = CINSTATUS_ENDED;
                return;
            }
            continue;
        }
        slot->bytesConsumed += header + 8;
        return;
    }
}

// ---------------------------------------------------------------- slots

static int CIN_HandleForVideo(void)
{
    for (int i = 0; i < MAX_CINEMATICS; i++)
        if (!cin_slots[i].fileName[0])
            return i;
    Com_RaiseError(ERRLEVEL_DROP, "CIN_HandleForVideo: none free");
    return -1;
}

// Releases a film that has ended; a held, idle one is left alone. A takeover film also returns the
// client to the disconnected state and queues the command in nextmap.
static void CIN_FinishCinematic(int handle)
{
    cinematicSlot_t *slot = &cin_slots[handle];
    if (!slot->fileName[0] || slot->status == CINSTATUS_IDLE)
        return;
    Com_DeveloperPrint("finished cinematic\n");
    CIN_CloseFile(slot);
    if (slot->takeover) {
        cls.state = CONN_DISCONNECTED;
        char next[MAX_STRING_CHARS];
        Ys_strncpyz(next, Cvar_CommandText("nextmap"), sizeof(next));
        if (next[0]) {
            Cbuf_AddText(va("%s\n", next));
            // Cleared once queued, so the same command does not run again after the next film.
            Cvar_Assign("nextmap", "");
        }
        cin_fullscreenSlot = -1;
    }
    cin_currentSlot = -1;
    CIN_FreeSlot(slot);
}

int SCR_PlayCinematic(const char *name, int x, int y, int w, int h, int flags)
{
    char path[256];
    if (strchr(name, '/') || strchr(name, '\\'))
        Ys_strncpyz(path, name, sizeof(path));
    else
        Com_sprintf(path, sizeof(path), "video/%s", name);

    // A film already open under the same path is shared: the caller gets the existing handle, and
    // its own area and flags are not applied. A takeover film always gets a slot of its own.
    if (!(flags & CINFLAG_TAKEOVER)) {
        for (int i = 0; i < MAX_CINEMATICS; i++)
            if (cin_slots[i].fileName[0] && !Ys_stricmp(cin_slots[i].fileName, path))
                return i;
    }

    Com_DeveloperPrint("SCR_PlayCinematic( %s )\n", name);
    // These buffers serve all slots, so a new film wipes the others' pictures. Setting
    // cin_lastSlot below makes those films restart when they are next advanced.
    memset(cin.frames, 0, sizeof(cin.frames));
    memset(cin.cells, 0, sizeof(cin.cells));
    memset(cin.blocks4, 0, sizeof(cin.blocks4));
    memset(cin.blocks8, 0, sizeof(cin.blocks8));
    int handle = CIN_HandleForVideo();
    cin_currentSlot = cin_lastSlot = handle;
    cinematicSlot_t *slot = &cin_slots[handle];
    memset(slot, 0, sizeof(*slot));
    Ys_strncpyz(slot->fileName, path, sizeof(slot->fileName));

    byte header[16];
    int opened = CIN_OpenFile(slot, header);
    if (opened < 0) {
        Com_DeveloperPrint("play(%s), ROQSize<=0\n", path);
        CIN_FreeSlot(slot);
        cin_currentSlot = -1;
        return -1;
    }

    slot->x = x;
    slot->y = y;
    slot->w = w;
    slot->h = h;
    slot->dirty = 1;
    slot->loop = (flags & CINFLAG_LOOP) != 0;
    // Provisional, until the frame-size chunk sets the real size.
    slot->width = slot->height = CIN_MAX_FRAME;
    slot->holdAtEnd = (flags & CINFLAG_HOLD) != 0;
    slot->takeover = (flags & CINFLAG_TAKEOVER) != 0;
    slot->silent = (flags & CINFLAG_SILENT) != 0;
    slot->texture = (flags & CINFLAG_TEXTURE) != 0;
    slot->showOnSurfaces = 1;
    if (slot->takeover) {
        if (uivm)
            VM_Call(uivm, UIE_SET_ACTIVE_MENU, UIMENU_NONE);
    } else {
        // The starting value of the countdown in CIN_UploadFrame; with the cvar at 0 the film is
        // shown briefly and then stands still.
        slot->showOnSurfaces = Cvar_IntValue("r_inGameVideo");
    }

    CIN_InitDecoder();
    if (!opened) {
        Com_DeveloperPrint("trFMV::play(), invalid RoQ ID\n");
        // Also closes the file, which CIN_OpenFile leaves open when the id is wrong.
        CIN_FreeSlot(slot);
        cin_currentSlot = -1;
        return -1;
    }
    CIN_ReadFileHeader(slot, header);
    slot->status = CINSTATUS_PLAYING;
    Com_DeveloperPrint("trFMV::play(), playing %s\n", path);
    if (slot->takeover) {
        cls.state = CONN_CINEMATIC;
        Con_CloseConsole();
    }
    return handle;
}

// Brings one film up to the clock and returns its status. A film that ends here without looping is
// freed, so its handle must not be expected to draw afterwards.
int CIN_AdvanceCinematic(int handle)
{
    if (!CIN_ValidHandle(handle) || cin_slots[handle].status == CINSTATUS_ENDED)
        return CINSTATUS_ENDED;
    cinematicSlot_t *slot = &cin_slots[handle];
    // Another film has used the shared buffers since, so this one cannot go on from its old
    // position. The restart comes before the idle test, so even a held film plays again.
    if (handle != cin_lastSlot) {
        cin_currentSlot = cin_lastSlot = handle;
        CIN_RestartFile();
    }
    if (slot->showOnSurfaces < -1)
        return slot->status;
    if (slot->takeover && cls.state != CONN_CINEMATIC)
        return slot->status;
    if (slot->status == CINSTATUS_IDLE)
        return slot->status;

    int now = CIN_Now();
    // A surface film out of sight is not advanced. After a gap of more than 100 ms the start moves
    // by the gap, so the film resumes where it was instead of catching up: last seen at 5000 and
    // now 8000, it starts 3000 later.
    if (slot->texture && abs(now - slot->lastTime) > 100)
        slot->startTime += now - slot->lastTime;

    cin_currentSlot = handle;
    int due = CIN_DueFrame(slot);
    // A call may decode several frames to catch up, or none. At the start the count is -1 and 0 is
    // due, so this reads on to the frame-size chunk.
    while (due != slot->frameCount && slot->status == CINSTATUS_PLAYING) {
        CIN_ReadChunks();
        if (slot->status == CINSTATUS_RESTARTED)
            due = CIN_DueFrame(slot);
    }

    slot->lastTime = now;
    if (slot->status == CINSTATUS_RESTARTED)
        slot->status = CINSTATUS_PLAYING;
    // A pass that ended early, on an unknown chunk for instance, gets its loop here. What is still
    // ended afterwards is finished and freed.
    if (slot->status == CINSTATUS_ENDED) {
        if (slot->loop) {
            CIN_RestartFile();
            if (slot->status == CINSTATUS_RESTARTED)
                slot->status = CINSTATUS_PLAYING;
        }
        if (slot->status == CINSTATUS_ENDED) {
            CIN_FinishCinematic(handle);
            return CINSTATUS_ENDED;
        }
    }
    return slot->status;
}

namespace trFMV {
int stop(int handle)
{
    if (!CIN_ValidHandle(handle) || cin_slots[handle].status == CINSTATUS_ENDED)
        return CINSTATUS_ENDED;
    cinematicSlot_t *slot = &cin_slots[handle];
    Com_DeveloperPrint("trFMV::stop(), closing %s\n", slot->fileName);
    if (slot->takeover && cls.state != CONN_CINEMATIC)
        return slot->status;
    // Set before finishing, because CIN_FinishCinematic leaves an idle film alone and a held one
    // could not be stopped otherwise.
    slot->status = CINSTATUS_ENDED;
    CIN_FinishCinematic(handle);
    return CINSTATUS_ENDED;
}
} // namespace trFMV

// The modules' stop call.
int CIN_StopCinematic(int handle)
{
    return trFMV::stop(handle);
}

// Stops a film; a takeover film the client has left (a level load or a
// disconnect moved its state on) is closed without the takeover's end,
// which would set that state back and run nextmap: the stop keeps such a
// film, and nothing but the hunk's clearing would free its slot and file.
static void CIN_Close(int handle)
{
    cinematicSlot_t *slot = &cin_slots[handle];
    if (!slot->takeover || cls.state == CONN_CINEMATIC) {
        trFMV::stop(handle);
        return;
    }
    Com_DeveloperPrint("trFMV::stop(), closing %s\n", slot->fileName);
    if (cin_fullscreenSlot == handle)
        cin_fullscreenSlot = -1;
    if (cin_currentSlot == handle)
        cin_currentSlot = -1;
    CIN_FreeSlot(slot);
}

void CIN_CloseAll(void)
{
    for (int i = 0; i < MAX_CINEMATICS; i++)
        if (cin_slots[i].fileName[0])
            CIN_Close(i);
}

void CIN_SetDrawArea(int handle, int x, int y, int w, int h)
{
    if (!CIN_ValidHandle(handle) || cin_slots[handle].status == CINSTATUS_ENDED)
        return;
    cinematicSlot_t *slot = &cin_slots[handle];
    slot->x = x;
    slot->y = y;
    slot->w = w;
    slot->h = h;
    // Marks the picture as changed, so the next draw passes it to the renderer as new.
    slot->dirty = 1;
}

void CIN_SetLoopFlag(int handle, int loop)
{
    if (!CIN_ValidHandle(handle) || cin_slots[handle].status == CINSTATUS_ENDED)
        return;
    cin_slots[handle].loop = loop;
}

// ---------------------------------------------------------------- drawing

int CIN_UploadFrame(int handle)
{
    int inGameVideo = Cvar_IntValue("r_inGameVideo");
    if (!CIN_ValidHandle(handle) || !cin_slots[handle].frame)
        return inGameVideo;
    cinematicSlot_t *slot = &cin_slots[handle];
    // Lets a film fade out of use when r_inGameVideo is off. From 0, two uploads of a changed
    // frame take the value to -1 and -2 and still send the picture; from the third on it counts as
    // unchanged, and below -1 CIN_AdvanceCinematic stops decoding.
    if (slot->showOnSurfaces <= 0 && slot->dirty) {
        if (slot->showOnSurfaces == 0)
            slot->showOnSurfaces = -1;
        else if (slot->showOnSurfaces == -1)
            slot->showOnSurfaces = -2;
        else
            slot->dirty = 0;
    }
    if (cls.rendererLoaded && cls.re.RE_LoadCinematicFrame)
        cls.re.RE_LoadCinematicFrame(256, 256, 256, 256, slot->frame, handle, slot->dirty);
    // Switching the cvar off during play starts that countdown at the next upload.
    if (!inGameVideo && slot->showOnSurfaces == 1)
        slot->showOnSurfaces = 0;
    return inGameVideo;
}

// The frame reduced to 256 x 256 for drawing hardware that takes no more.
static void CIN_ReduceFrame(const cinematicSlot_t *slot, byte *out)
{
    const byte *in = slot->frame;
    int stride = slot->bytesPerRow;
    if (slot->width == 512 && slot->height == 512) {
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                for (int c = 0; c < 4; c++) {
                    const byte *p = in + y * 2 * stride + x * 8 + c;
                    // Averages a channel over a 2 x 2 square: the pixel, its right neighbour at 4
                    // bytes on, and the two in the row below.
                    out[(y * 256 + x) * 4 + c] = (byte)((p[0] + p[4] + p[stride] + p[stride + 4]) >> 2);
                }
    } else if (slot->width == 512 && slot->height == 256) {
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                for (int c = 0; c < 4; c++) {
                    const byte *p = in + y * stride + x * 8 + c;
                    out[(y * 256 + x) * 4 + c] = (byte)((p[0] + p[4]) >> 1);
                }
    } else {
        // Other sizes take one pixel per step without averaging.
        int xstep = slot->width / 256, ystep = slot->height / 256;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                memcpy(out + (y * 256 + x) * 4, in + y * ystep * stride + x * xstep * 4, 4);
    }
}

void CIN_DrawFrame(int handle)
{
    if (!CIN_ValidHandle(handle) || cin_slots[handle].status == CINSTATUS_ENDED || !cin_slots[handle].frame)
        return;
    cinematicSlot_t *slot = &cin_slots[handle];
    if (cls.rendererLoaded && cls.re.Draw_StretchRaw) {
        float x = slot->x, y = slot->y, w = slot->w, h = slot->h;
        // Converts the slot's area from virtual screen units to window pixels; the sums below then
        // round to the nearest pixel.
        SCR_VirtualToWindow(&x, &y, &w, &h);
        int dx = (int)(x + 0.5f), dy = (int)(y + 0.5f), dw = (int)(w + 0.5f), dh = (int)(h + 0.5f);
        if (slot->dirty && (slot->width != slot->drawWidth || slot->height != slot->drawHeight)) {
            byte *image = (byte *)Hunk_AllocateTempMemory(256 * 256 * 4);
            CIN_ReduceFrame(slot, image);
            cls.re.Draw_StretchRaw(dx, dy, dw, dh, 256, 256, image, handle, 1);
            Hunk_FreeTempMemory(image);
        } else {
            cls.re.Draw_StretchRaw(dx, dy, dw, dh, slot->drawWidth, slot->drawHeight, slot->frame, handle,
                                   slot->dirty);
        }
    }
    // Cleared after the draw; a newly decoded frame or a new draw area sets it again.
    slot->dirty = 0;
}

// ---------------------------------------------------------------- full screen

static int CIN_FullscreenValid(void)
{
    return CIN_ValidHandle(cin_fullscreenSlot);
}

void SCR_DrawFullscreenCinematic(void)
{
    if (CIN_FullscreenValid())
        CIN_DrawFrame(cin_fullscreenSlot);
}

void SCR_AdvanceFullscreenCinematic(void)
{
    if (CIN_FullscreenValid())
        CIN_AdvanceCinematic(cin_fullscreenSlot);
}

void SCR_EndFullscreenCinematic(void)
{
    if (!CIN_FullscreenValid())
        return;
    // For a takeover film this also leaves the cinematic state and queues nextmap.
    trFMV::stop(cin_fullscreenSlot);
    S_StopAll();
    cin_fullscreenSlot = -1;
}

void CL_PlayCinematic_f(void)
{
    Com_DeveloperPrint("CL_PlayCinematic_f\n");
    // The running film must end first, so that its slot is free and its end does not reset the
    // state the new film sets.
    if (cls.state == CONN_CINEMATIC)
        SCR_EndFullscreenCinematic();
    char name[256], option[MAX_STRING_CHARS];
    Cmd_ArgCopy(1, name, sizeof(name));
    Cmd_ArgCopy(2, option, sizeof(option));
    int flags = CINFLAG_TAKEOVER;
    // Option 1 and these two names hold the last frame; option 2 loops. When both apply,
    // CIN_EndOfFile tests the hold first.
    if (option[0] == '1' || !Ys_stricmp(name, "demoend.roq") || !Ys_stricmp(name, "end.roq"))
        flags |= CINFLAG_HOLD;
    if (option[0] == '2')
        flags |= CINFLAG_LOOP;
    S_StopAll();
    cin_fullscreenSlot = SCR_PlayCinematic(name, 0, 0, 640, 480, flags);
    if (cin_fullscreenSlot < 0)
        return;
    // The first frame is due a frame time after the start; a stopped clock
    // (timescale 0) must not hold the command for ever.
    int handle = cin_fullscreenSlot;
    int begin = Sys_ElapsedMsec();
    // Runs until a first frame exists, the film stops playing or a second of system time has
    // passed.
    while (CIN_ValidHandle(handle) && !cin_slots[handle].frame &&
           cin_slots[handle].status == CINSTATUS_PLAYING && Sys_ElapsedMsec() - begin < 1000)
        CIN_AdvanceCinematic(handle);
}
