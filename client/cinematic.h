// The RoQ cinematic player: up to 16 open films decoded, one at a time, in
// a shared work area into 32-bit frames for the renderer, with their DPCM
// audio handed to the sound system's raw-sample ring.
#pragma once
#include <stdint.h>

#include "core/common.h"

#define MAX_CINEMATICS  16
#define CIN_MAX_FRAME   512         // widest and tallest frame
#define CIN_FILE_BUFFER (65536 + 8) // one chunk's payload and the next header
#define CIN_MAX_CHUNK   65536
#define CIN_MAX_BLOCKS                                                                                       \
    (20 * (CIN_MAX_FRAME / 16) * (CIN_MAX_FRAME / 16)) // 4 x (8x8 + four 4x4) per macroblock
#define CIN_LIST_END   64                              // empty entries ending a block list
#define CIN_AUDIO_RATE 22050

// Chunk ids of a RoQ file.
enum {
    ROQ_FILE_ID = 0x1084,
    ROQ_FRAME_SIZE = 0x1001,
    ROQ_CODEBOOK = 0x1002,
    ROQ_VQ_FRAME = 0x1011,
    ROQ_OTHER_IMAGE = 0x1012,
    ROQ_HOLD = 0x1013,
    ROQ_AUDIO_MONO = 0x1020,
    ROQ_AUDIO_STEREO = 0x1021,
    ROQ_PACKET = 0x1030
};

// Flags of SCR_PlayCinematic.
enum cinFlags {
    CINFLAG_TAKEOVER = 1, // the film owns the screen (client state CONN_CINEMATIC)
    CINFLAG_LOOP = 2,
    CINFLAG_HOLD = 4,    // keep the last frame at the end
    CINFLAG_SILENT = 8,  // no audio
    CINFLAG_TEXTURE = 16 // shown as a texture: pauses are not counted
};

typedef enum {
    CINSTATUS_IDLE = 0, // holding
    CINSTATUS_PLAYING = 1,
    CINSTATUS_ENDED = 2,
    CINSTATUS_RESTARTED = 5 // reported once as playing
} cinStatus_t;

// One open film; free while fileName is empty.
typedef struct {
    char fileName[256];
    int32_t width, height; // frame size, 512 x 512 until the frame-size chunk
    int32_t x, y, w, h;    // screen rectangle, 640 x 480 units
    int32_t loop, holdAtEnd, dirty, takeover, silent, texture;
    fsHandle_t file;
    cinStatus_t status;
    int32_t startTime, lastTime; // ms of the cinematic clock
    int32_t dueFrame;
    int32_t bytesConsumed;
    int32_t fileSize;
    int32_t chunkSize;
    int32_t frameCount; // -1 before the first frame-size chunk
    int32_t bytesPerRow;
    int32_t chunkId;
    int32_t bufferOffset; // bytes between the two frame buffers (one frame)
    int32_t xsize, ysize, maxsize, minsize;
    int32_t packetChunks; // chunks still buffered from a packet
    uint16_t chunkArg;
    int32_t meanX, meanY;   // the argument's signed high and low bytes
    int32_t fps;            // from the header; not used for timing
    int32_t showOnSurfaces; // see CIN_UploadFrame
    byte *frame;            // the newest decoded frame; null before the first
    int32_t drawWidth, drawHeight;
} cinematicSlot_t;

// One entry of a block list: where the block lies in the frame, and its
// address (byte offset) in the frame buffer; x < 0 marks an empty entry.
typedef struct {
    int32_t x, y;
    int32_t offset;
} cinBlock_t;

// The decoding work area shared by every slot; only the last advanced slot
// owns it.
typedef struct {
    byte frames[2 * CIN_MAX_FRAME * CIN_MAX_FRAME * 4]; // buffer 1 starts bufferOffset after buffer 0
    byte file[CIN_FILE_BUFFER];
    int32_t fileBytes; // valid bytes in file[]
    byte cells[256][2 * 2 * 4];
    byte blocks4[256][4 * 4 * 4];
    byte blocks8[256][8 * 8 * 4];
    cinBlock_t blockList[CIN_MAX_BLOCKS + CIN_LIST_END];
    int32_t listWidth, listHeight;      // frame size the list was built for
    int32_t motion[256];                // byte offsets of the motion sources
    int32_t motionX[256], motionY[256]; // the same as pixel steps
    int32_t yy[256], ub[256], vr[256], ug[256], vg[256];
    int16_t dpcm[256];
    // The last audio chunk decoded, as 16-bit stereo pairs, and a count of
    // audio chunks decoded (both read by the tests).
    int16_t audio[CIN_MAX_CHUNK * 2];
    int32_t audioPairs;
    int32_t audioChunks;
} cinWorkArea_t;

extern cinematicSlot_t cin_slots[MAX_CINEMATICS];
extern cinWorkArea_t cin;
extern int cin_currentSlot;    // -1 when none
extern int cin_lastSlot;       // the last advanced slot, the owner of the work area
extern int cin_fullscreenSlot; // -1 when none

// Entry points of the client, its modules and the renderer's imports.
int SCR_PlayCinematic(const char *name, int x, int y, int w, int h, int flags);
int CIN_AdvanceCinematic(int handle);
void CIN_DrawFrame(int handle);
int CIN_UploadFrame(int handle);
void CIN_SetDrawArea(int handle, int x, int y, int w, int h);
void CIN_SetLoopFlag(int handle, int loop);
void CIN_CloseAll(void);
namespace trFMV {
int stop(int handle);
}

// Decoding steps (the current slot): one chunk and any buffered from a
// packet, and the frame and codebook decoders over a chunk's payload.
void CIN_ReadChunks(void);
void CIN_ReadCodebook(const byte *data, int size, int argument);
void CIN_DecodeVqFrame(cinematicSlot_t *slot, const byte *data, int size);
// Decodes an audio chunk into cin.audio; answers the stereo pairs.
int CIN_DecodeAudio(int chunkId, int argument, const byte *data, int size);
