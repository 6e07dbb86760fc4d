// The pool of sample chunks, eviction of the least recently used sound,
// and loading sound effects from WAV files at the output rate.
#include <stdlib.h>

#include "include/kest_assert.h"
#include "sound/snd_local.h"

#define CHUNKS_PER_MEG_UNIT 512

static sampleChunk_t *s_pool;
static int s_poolChunks;
static sampleChunk_t *s_freeChunks;
int s_poolFreeBytes;
int s_poolTotalTaken;

int16_t *s_decodeBuffer;
sfx_t *s_decodeSfx;
int s_decodeChunk = -1;

// ---------------------------------------------------------------- the pool

void S_PoolStart(void)
{
    if (s_pool)
        return; // created once, lives until the process ends
    consoleVar_t *megs = Cvar_Get("com_soundMegs", "24", CVF_ARCHIVE | CVF_LATCH);
    int units = megs->intValue < 1 ? 1 : megs->intValue;
    s_poolChunks = units * CHUNKS_PER_MEG_UNIT;
    s_pool = (sampleChunk_t *)calloc(s_poolChunks, sizeof(sampleChunk_t));
    s_decodeBuffer = (int16_t *)calloc(DECODE_BUFFER_SAMPLES, sizeof(int16_t));
    if (!s_pool || !s_decodeBuffer)
        Com_RaiseError(ERRLEVEL_FATAL, "Sound memory could not be allocated");
    s_freeChunks = NULL;
    for (int i = s_poolChunks - 1; i >= 0; i--) {
        s_pool[i].data.freeLink = s_freeChunks;
        s_freeChunks = &s_pool[i];
    }
    s_poolFreeBytes = s_poolChunks * SAMPLE_CHUNK_BYTES;
    s_decodeSfx = NULL;
    s_decodeChunk = -1;
    Com_ConsolePrint("Sound memory manager started\n");
}

sampleChunk_t *S_PoolTakeChunk(void)
{
    if (!s_pool)
        return NULL;
    while (!s_freeChunks) {
        if (!S_EvictOldestSfx())
            return NULL; // nothing left to evict
    }
    sampleChunk_t *chunk = s_freeChunks;
    s_freeChunks = chunk->data.freeLink;
    s_poolFreeBytes -= SAMPLE_CHUNK_BYTES;
    KEST_ASSERT(s_poolFreeBytes >= 0);
    s_poolTotalTaken += SAMPLE_CHUNK_BYTES;
    chunk->next = NULL;
    chunk->count = 0;
    return chunk;
}

void S_PoolReturnChunk(sampleChunk_t *chunk)
{
    // A chunk from elsewhere would be handed out later as pool memory.
    KEST_ASSERT(chunk >= s_pool && chunk < s_pool + s_poolChunks);
    chunk->data.freeLink = s_freeChunks;
    s_freeChunks = chunk;
    s_poolFreeBytes += SAMPLE_CHUNK_BYTES;
}

void S_FreeSfxChunks(sfx_t *sfx)
{
    sampleChunk_t *chunk = sfx->soundData;
    while (chunk) {
        sampleChunk_t *next = chunk->next;
        S_PoolReturnChunk(chunk);
        chunk = next;
    }
    sfx->soundData = NULL;
    if (s_decodeSfx == sfx) {
        s_decodeSfx = NULL;
        s_decodeChunk = -1;
    }
}

// Returns 0 when no sound holds chunks that could be given back.
int S_EvictOldestSfx(void)
{
    int now = S_EngineClock();
    sfx_t *oldest = NULL;
    int oldestTime = now;
    for (int i = 1; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        if (sfx->inMemory && sfx->soundData && sfx->lastTimeUsed < oldestTime) {
            oldestTime = sfx->lastTimeUsed;
            oldest = sfx;
        }
    }
    if (!oldest)
        oldest = &s_knownSfx[0];
    if (!oldest->soundData)
        return 0;
    S_FreeSfxChunks(oldest);
    oldest->inMemory = 0;
    return 1;
}

// ---------------------------------------------------------------- WAV files

static int S_ReadLittleLong(const byte *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((int)p[3] << 24);
}

static int S_ReadLittleShort(const byte *p)
{
    return (int16_t)(p[0] | (p[1] << 8));
}

// Walks chunks from 'start' to the end of the image; the offset of the
// named chunk's data and its length, or -1.
static int S_FindWavChunk(const byte *data, int length, int start, const char *name, int *chunkLength)
{
    int64_t pos = start;
    while (pos + 8 <= length) {
        int len = S_ReadLittleLong(data + pos + 4);
        if (len < 0)
            return -1;
        if (!memcmp(data + pos, name, 4)) {
            *chunkLength = len;
            return (int)(pos + 8);
        }
        pos += 8 + (((int64_t)len + 1) & ~(int64_t)1);
    }
    return -1;
}

wavInfo_t S_ReadWavHeader(const char *name, const byte *data, int length)
{
    wavInfo_t info;
    memset(&info, 0, sizeof(info));
    if (!data || length <= 0)
        length = 0;

    int riffLength;
    int riff = S_FindWavChunk(data, length, 0, "RIFF", &riffLength);
    if (riff < 0 || riff + 4 > length || memcmp(data + riff, "WAVE", 4)) {
        Com_ConsolePrint("Missing RIFF/WAVE chunks\n");
        return info;
    }
    int start = riff + 4;

    int fmtLength;
    int fmt = S_FindWavChunk(data, length, start, "fmt ", &fmtLength);
    if (fmt < 0 || fmt + 16 > length) {
        Com_ConsolePrint("Missing fmt chunk\n");
        return info;
    }
    info.format = S_ReadLittleShort(data + fmt);
    info.channels = S_ReadLittleShort(data + fmt + 2);
    info.rate = S_ReadLittleLong(data + fmt + 4);
    info.width = S_ReadLittleShort(data + fmt + 14) / 8;
    if (info.format != 1) {
        Com_ConsolePrint("Microsoft PCM format only\n");
        return info;
    }

    int dataLength;
    int samples = S_FindWavChunk(data, length, start, "data", &dataLength);
    if (samples < 0) {
        Com_ConsolePrint("Missing data chunk\n");
        return info;
    }
    // A data chunk claiming more than the file holds is read as far as it goes.
    if (dataLength > length - samples)
        dataLength = length - samples;
    info.samples = dataLength / (info.width > 0 ? info.width : 1);
    info.dataOffset = samples;
    return info;
}

// Output frames for a sound of 'samples' frames at 'rate' Hz; -1 when the
// result would not fit the pool.
int S_ResampledCount(int samples, int rate)
{
    float step = (float)rate / (float)soundDma.speed;
    double count = (double)samples / step;
    if (count > (double)s_poolChunks * PCM16_CHUNK_SAMPLES * 4)
        return -1;
    return (int)((float)samples / step);
}

static int16_t S_WavSample(const wavInfo_t *info, const byte *data, int index)
{
    if (info->width == 2)
        return (int16_t)S_ReadLittleShort(data + info->dataOffset + index * 2);
    return (int16_t)((data[info->dataOffset + index] - 128) * 256);
}

// Nearest-sample resampling in 1/256 sample steps; calls 'put' per output
// sample and returns the count, or -1 when put fails.
template <typename Put> static int S_Resample(const wavInfo_t *info, const byte *data, Put put)
{
    int count = S_ResampledCount(info->samples, info->rate);
    float step = (float)info->rate / (float)soundDma.speed;
    int64_t advance = (int64_t)(step * 256.0f);
    int64_t position = 0;
    for (int i = 0; i < count; i++, position += advance) {
        int64_t src = position >> 8;
        if (src >= info->samples)
            src = info->samples - 1;
        if (!put(i, S_WavSample(info, data, (int)src)))
            return -1;
    }
    return count;
}

int S_ResampleIntoArray(const wavInfo_t *info, const byte *data, int16_t *out)
{
    return S_Resample(info, data, [out](int i, int16_t s) {
        out[i] = s;
        return true;
    });
}

int S_ResampleIntoChunks(sfx_t *sfx, const wavInfo_t *info, const byte *data)
{
    sampleChunk_t *last = NULL;
    int count = S_Resample(info, data, [sfx, &last](int i, int16_t s) {
        int pos = i & (PCM16_CHUNK_SAMPLES - 1);
        if (pos == 0) {
            sampleChunk_t *chunk = S_PoolTakeChunk();
            if (!chunk)
                return false;
            if (last)
                last->next = chunk;
            else
                sfx->soundData = chunk;
            last = chunk;
        }
        last->data.samples[pos] = s;
        return true;
    });
    if (count < 0) {
        S_FreeSfxChunks(sfx);
        sfx->soundLength = 0;
        return 0;
    }
    sfx->soundLength = count;
    return 1;
}

int S_LoadSfxData(sfx_t *sfx)
{
    if (sfx->soundName[0] == '*')
        return 0;
    byte *data;
    int length = FS_ReadFile(sfx->soundName, (void **)&data);
    if (!data)
        return 0;

    wavInfo_t info = S_ReadWavHeader(sfx->soundName, data, length);
    if (info.channels != 1) {
        Com_ConsolePrint("%s is a stereo wav file\n", sfx->soundName);
        FS_FreeFile(data);
        return 0;
    }
    // The header reader refused it: a missing sound, not an empty one.
    if (info.format != 1) {
        FS_FreeFile(data);
        return 0;
    }
    if (info.rate <= 0) {
        Com_ConsolePrint("%s has a bad sample rate\n", sfx->soundName);
        FS_FreeFile(data);
        return 0;
    }
    if (info.width == 1)
        Com_DeveloperPrint(S_COLOUR_YELLOW "WARNING: %s is a 8 bit wav file\n", sfx->soundName);
    if (info.rate != 22050)
        Com_DeveloperPrint(S_COLOUR_YELLOW "WARNING: %s is not a 22kHz wav file\n", sfx->soundName);

    int count = info.samples ? S_ResampledCount(info.samples, info.rate) : 0;
    // The coded kind resamples into a temporary block first: a short file
    // at a low rate asks for more than the hunk holds, which is no reason
    // to end the session, and the allocator's error would leave the file
    // out.
    int compress = !s_nocompressed->intValue && sfx->soundCompressed;
    int16_t *samples = count >= 0 && compress ? (int16_t *)Hunk_TryAllocateTempMemory(count * 2 + 2) : NULL;
    if (count < 0 || (compress && !samples)) {
        Com_ConsolePrint("%s is too long\n", sfx->soundName);
        FS_FreeFile(data);
        return 0;
    }
    S_FreeSfxChunks(sfx);
    sfx->lastTimeUsed = S_EngineClock() + 1;

    int ok;
    if (compress) {
        sfx->soundCoding = SFXCODING_ADPCM;
        sfx->soundLength = count ? S_ResampleIntoArray(&info, data, samples) : 0;
        ok = S_AdpcmCodeSfx(sfx, samples);
        Hunk_FreeTempMemory(samples);
    } else {
        sfx->soundCoding = SFXCODING_PCM16;
        sfx->soundLength = info.samples;
        ok = count ? S_ResampleIntoChunks(sfx, &info, data) : 1;
        if (!count)
            sfx->soundLength = 0;
    }
    FS_FreeFile(data);
    if (!ok) {
        Com_ConsolePrint("Out of sound memory for %s\n", sfx->soundName);
        S_FreeSfxChunks(sfx);
        sfx->soundLength = 0;
    }
    return ok;
}
