// Records and routines shared by the files of the sound system.
#pragma once
#include <limits.h>

#include "core/common.h"
#include "include/module_records.h"
#include "include/platform_api.h"
#include "include/sound_api.h"
#include "include/sound_types.h"

#define MAX_SFX                       4096
// S_SfxNameHash masks with SFX_HASH_SIZE - 1, so this has to stay a power of two.
#define SFX_HASH_SIZE                 128
#define MAX_MIX_CHANNELS              96
#define MAX_PENDING_SOUNDS            64
#define MAX_LOOP_SOUNDS               128
#define RAW_RING_PAIRS                16384
#define SOUND_DEFAULT_RANGE           1250
#define LISTENER_CHANNEL_NEVER_STOLEN 7 // entity channel the stealing steps leave alone
#define STREAM_READ_BYTES             30000

// Each count fills the 2048 data bytes of one chunk: 1024 two-byte samples, 4096 four-bit codes or
// 2048 one-byte codes. S_ResampleIntoChunks finds the place in a chunk by masking with
// PCM16_CHUNK_SAMPLES - 1, which needs a power of two.
#define PCM16_CHUNK_SAMPLES   1024
#define ADPCM_CHUNK_SAMPLES   4096
#define BYTE_CHUNK_SAMPLES    2048
// Matches the largest of the three chunk counts above, so a whole ADPCM chunk fits when decoded.
#define DECODE_BUFFER_SAMPLES 4096

// The values index the name table in S_ListSfx_f, so both must keep the same order. A zeroed sfx_t
// reads as plain 16-bit.
typedef enum {
    SFXCODING_PCM16 = 0,
    SFXCODING_ADPCM = 1,
    SFXCODING_DAUB4 = 2,
    SFXCODING_MULAW = 3
} sfxCoding_t;

// One fixed-size piece of a sound's samples.
typedef struct sampleChunk_s {
    union {
        int16_t samples[PCM16_CHUNK_SAMPLES]; // plain 16-bit
        byte bytes[2048];                     // ADPCM nibbles, daub4 or mu-law bytes
        // Shares its bytes with the first samples, so returning a chunk to the pool overwrites
        // them. A chunk taken from the pool still holds old data; only next and count are reset.
        struct sampleChunk_s *freeLink;       // while on the free list
    } data;
    struct sampleChunk_s *next;
    int32_t count;       // bytes used (daub4, mu-law)
    int16_t adpcmSample; // coder state at the start of the chunk
    int8_t adpcmIndex;
    int8_t pad;
} sampleChunk_t;
#if defined(__i386__)
// With four-byte pointers the sum is 2048 data + 4 next + 4 count + 2 + 1 + 1 = 2060.
static_assert(sizeof(sampleChunk_t) == 2060, "a sample chunk is 2060 bytes");
#endif
#define SAMPLE_CHUNK_BYTES ((int)sizeof(sampleChunk_t))

// A sound's handle is its index in s_knownSfx, so records must not move while handles are in use.
// Index 0 is the placeholder, which is why handle 0 doubles as the failure result of
// S_RegisterSfx.
typedef struct sfx_s {
    sampleChunk_t *soundData;
    int32_t defaultSound;
    // Says that loading was tried, not that it worked: after a failed load it is 1 while soundData
    // is NULL. Eviction sets it back to 0, and the next queued start then loads the sound again.
    int32_t inMemory;
    int32_t soundCompressed;
    sfxCoding_t soundCoding;
    // Counted in samples at the output rate once loaded, not at the rate of the file.
    int32_t soundLength;
    char soundName[MAX_YsPATH];
    // Engine milliseconds; eviction takes the lowest value that is below the current time. Loading
    // stores the clock plus one, so a sound loaded at 5000 holds 5001 and is not picked while the
    // clock still reads 5000.
    int32_t lastTimeUsed;
    struct sfx_s *next;
} sfx_t;

// A channel is free when thesfx is NULL, and only then is allocTime a link instead of a time.
typedef struct {
    int32_t allocTime; // also the free-list link (next index, -1 at the end)
    int32_t startSample;
    int32_t entnum;
    int32_t entchannel;
    int32_t leftvol;
    int32_t rightvol;
    int32_t master_vol;
    // Set by a start only when fixedOrigin is 1; otherwise it may hold the position of an earlier
    // sound.
    vector3_t origin;
    int32_t fixedOrigin;
    sfx_t *thesfx;
    int32_t flags;
    int32_t ready;
} mixChannel_t;

typedef struct {
    vector3_t origin;
    int32_t hasOrigin;
    int32_t entnum;
    int32_t entchannel;
    // A handle, not a pointer; S_StartSound checks its range when the queue is drained.
    int32_t sfx;
    int32_t flags;
} pendingSound_t;

typedef struct {
    vector3_t origin;
    vector3_t velocity;
    float range;
    sfx_t *sfx;
    int32_t mergeFrame;
    int32_t volume;
} soundLoop_t;

typedef struct {
    soundPaintPair_t pairs[RAW_RING_PAIRS];
    int32_t end;
    int32_t leftVolume; // volume x 256
    int32_t rightVolume;
} rawSampleRing_t;

// Stays all zero when the RIFF/WAVE header is missing, so callers must check format before using
// the rest.
typedef struct {
    int32_t format;
    int32_t rate;
    int32_t width;
    int32_t channels;
    // Data bytes divided by the sample width, without regard to channels: 1000 bytes of 16-bit
    // data give 500.
    int32_t samples;
    int32_t dataOffset;
} wavInfo_t;

typedef struct {
    fsHandle_t file;
    int32_t format;
    int32_t rate;
    int32_t width;
    int32_t channels;
    int32_t samples;
    int32_t remaining;
    char loopName[60];
    int32_t entnum;
    int32_t entchannel;
    int32_t attenuation;
    // A request flag: S_StartSound sets it and leaves the file open.
    int32_t stop;
} streamTrack_t;

// ---- registration, channels and the start queue (snd_main.cpp)
extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;
extern mixChannel_t s_channels[MAX_MIX_CHANNELS];
extern int s_soundStarted;
extern int s_soundMuted;
extern int s_paintedSinceClear;
extern int s_clearRequested;
extern void *s_soundLock;
// These stay NULL until S_SystemInit has registered the variables.
extern consoleVar_t *s_mute, *s_volume, *s_musicvolume, *s_khz, *s_mixahead, *s_mixPreStep, *s_show,
    *s_testsound, *s_defaultsound, *s_nocompressed;

int S_SfxNameHash(const char *name);
sfx_t *S_FindName(const char *name);
void S_StartSound(const float *origin, int entnum, int entchannel, int sfx, int flags);
void S_DrainStartQueue(void);
void S_ReleaseChannel(mixChannel_t *ch);
mixChannel_t *S_TakeFreeChannel(void);
void S_ResetChannels(void);
void S_FillPlaceholderSfx(sfx_t *sfx);
void S_EnsureSfxLoaded(sfx_t *sfx);
void S_PrintInfo_f(void);
int S_EngineClock(void);

// ---- loops, raw rings, spatialisation, mixing ahead (snd_dma.cpp)
extern int s_soundTime;
extern int s_paintedTime;
extern int s_listenerEntity;
extern vector3_t s_listenerOrigin;
extern vector3_t s_listenerAxis[3];
extern vector3_t s_entityOrigins[MAX_SOUND_ENTITIES];
extern int s_numLoops;
extern soundLoop_t s_loops[MAX_LOOP_SOUNDS];
extern mixChannel_t s_loopChannels[MAX_MIX_CHANNELS];
extern int s_numLoopChannels;
extern rawSampleRing_t s_rawRings[MAX_STREAMING_TRACKS];

void S_PanAndAttenuate(const float *origin, int master, int *left, int *right, float range);
void S_SpatializeChannels(void);
void S_MergeLoops(void);
int S_StartAndExpireChannels(void);
void S_ReadSoundTime(void);
void S_MixAhead(void);
void S_ResetSoundTime(void);
void S_ResetMixState(void);

// ---- streams and music (snd_stream.cpp)
extern streamTrack_t s_tracks[MAX_STREAMING_TRACKS];
extern char s_backgroundFile[MAX_YsPATH];
void S_UpdateStreams(void);
void S_StopOpenTracks(void);
void S_CloseAllTracks(void);

// ---- sample pool and WAV loading (snd_mem.cpp)
extern int s_poolFreeBytes;
// Only grows, since returning a chunk lowers nothing here; s_poolFreeBytes moves both ways.
extern int s_poolTotalTaken;
extern int16_t *s_decodeBuffer;
// The sound and chunk index the decode buffer belongs to. S_FreeSfxChunks resets them to NULL and
// -1, as the freed chunks may soon carry another sound.
extern sfx_t *s_decodeSfx;
extern int s_decodeChunk;
void S_PoolStart(void);
// May evict another sound to find a chunk, and returns NULL when nothing is left to evict.
sampleChunk_t *S_PoolTakeChunk(void);
void S_PoolReturnChunk(sampleChunk_t *chunk);
void S_FreeSfxChunks(sfx_t *sfx);
int S_EvictOldestSfx(void);
int S_LoadSfxData(sfx_t *sfx);
wavInfo_t S_ReadWavHeader(const char *name, const byte *data, int length);
// For example, 11025 samples at 11025 Hz become 22050 at an output rate of 22050.
int S_ResampledCount(int samples, int rate);
int S_ResampleIntoArray(const wavInfo_t *info, const byte *data, int16_t *out);
int S_ResampleIntoChunks(sfx_t *sfx, const wavInfo_t *info, const byte *data);

// ---- painting (snd_mix.cpp)
extern soundPaintPair_t s_paintBuffer[SOUND_PAINT_PAIRS];
void S_MixChannels(int end);
void S_MixPcm16Sfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset);
void S_MixAdpcmSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset);
void S_MixWaveletSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset);
void S_MixMuLawSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset);
void S_CopyPaintToOutput(int stop);
void S_FillOutputSilence(void);

// ---- sample codings (snd_codec.cpp)
typedef struct {
    int16_t sample;
    int8_t index;
} adpcmState_t;
int S_AdpcmCodeSfx(sfx_t *sfx, const int16_t *samples);
void S_AdpcmChunkSamples(const sampleChunk_t *chunk, int16_t *out);
void S_AdpcmEncodeBlock(const int16_t *samples, byte *out, int count, adpcmState_t *state);
void S_AdpcmDecodeBlock(const byte *codes, int16_t *out, int count, adpcmState_t *state);
int S_AdpcmBytesFor(const wavInfo_t *info);
int S_CodeWaveletSfx(sfx_t *sfx, const int16_t *samples);
void S_DecodeWaveletChunk(const sampleChunk_t *chunk, int16_t *out);
int S_CodeMuLawSfx(sfx_t *sfx, const int16_t *samples);
void S_DecodeMuLawChunk(const sampleChunk_t *chunk, int16_t *out);
byte S_MuLawFromLinear(int16_t x);
int16_t S_MuLawToLinear(byte code);
const int16_t *S_MuLawTable(void);
void S_Daub4Transform(float *a, int n, int direction);
void S_Daub4Pass(float *a, int n, int direction);

// The client's connection state; not connected when no client is linked up.
static inline int S_ConnectionState(void)
{
    // The fallback is a state that S_QueueAccepted refuses, so queued starts are dropped while no
    // hook is set.
    return s_connectionState ? s_connectionState() : CONN_UNINITIALIZED;
}
