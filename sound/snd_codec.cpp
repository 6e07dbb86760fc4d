// Sample codings of the chunk pool: IMA ADPCM, daub4 wavelet coefficients
// stored as mu-law bytes, and mu-law bytes with error feedback.
#include "include/kest_assert.h"
#include "sound/snd_local.h"

// ---------------------------------------------------------------- IMA ADPCM

static const int s_adpcmIndexTable[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

// Each step is roughly a tenth larger than the one before, so moving the index by a fixed amount
// scales the step by a fixed ratio.
static const int s_adpcmStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767
};

static inline int S_ClampSample(int v)
{
    return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

// Holds the index to 0..88, the bounds of the step table.
static inline int S_ClampStepIndex(int i)
{
    return i < 0 ? 0 : i > 88 ? 88 : i;
}

// Codes each sample as a sign bit and three bits of difference from the predicted value, two codes
// to a byte. With state 0/0 and a sample of 10, the step is 7: 10 takes the full step (4), the
// remaining 3 takes the half step (2), so the code is 6, the prediction becomes 10 and the index
// 6.
void S_AdpcmEncodeBlock(const int16_t *samples, byte *out, int count, adpcmState_t *state)
{
    int predicted = state->sample;
    int index = state->index;
    // Only the coder sets a state's index, always within the step table.
    KEST_ASSERT(index >= 0 && index <= 88);
    for (int n = 0; n < count; n++) {
        int step = s_adpcmStepTable[index];
        int diff = samples[n] - predicted;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        // delta repeats the decoder's arithmetic with the same shifts. The prediction thus follows
        // what the decoder will rebuild, not the true sample, and coding errors can't pile up
        // unseen.
        int delta = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            delta += step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
            delta += step >> 1;
        }
        if (diff >= step >> 2) {
            code |= 1;
            delta += step >> 2;
        }
        predicted = S_ClampSample(code & 8 ? predicted - delta : predicted + delta);
        index = S_ClampStepIndex(index + s_adpcmIndexTable[code]);
        // The even sample goes in the high nibble by plain assignment, which also clears whatever
        // the byte held; the odd one is then merged into the low nibble. Swapping the two would
        // lose codes.
        if (n & 1)
            out[n >> 1] |= (byte)code;
        else
            out[n >> 1] = (byte)(code << 4);
    }
    // The state is handed back so that the next block carries on from here.
    state->sample = (int16_t)predicted;
    state->index = (int8_t)index;
}

// Rebuilds the samples with the encoder's steps, so it needs the state the encoder had at the
// start of the block.
void S_AdpcmDecodeBlock(const byte *codes, int16_t *out, int count, adpcmState_t *state)
{
    int predicted = state->sample;
    int index = state->index;
    KEST_ASSERT(index >= 0 && index <= 88);
    for (int n = 0; n < count; n++) {
        int code = n & 1 ? codes[n >> 1] & 15 : codes[n >> 1] >> 4;
        // The step is read before the index moves, because a code is scaled by the step in force
        // when it was made.
        int step = s_adpcmStepTable[index];
        index = S_ClampStepIndex(index + s_adpcmIndexTable[code]);
        int delta = step >> 3;
        if (code & 4)
            delta += step;
        if (code & 2)
            delta += step >> 1;
        if (code & 1)
            delta += step >> 2;
        predicted = S_ClampSample(code & 8 ? predicted - delta : predicted + delta);
        out[n] = (int16_t)predicted;
    }
    state->sample = (int16_t)predicted;
    state->index = (int8_t)index;
}

// Codes a sound's samples block by block into a new chain of chunks, one
// chunk per block; 0 when the pool is exhausted (the chunks taken so far
// go back).
typedef void (*blockCoder_t)(sampleChunk_t *chunk, const int16_t *samples, int count, void *state);

// The samples array must hold soundLength values. The coder state is passed from block to block
// unchanged, so a coder can carry values across chunks. A length of zero or less takes no chunk
// and counts as success.
static int S_CodeChunks(sfx_t *sfx, const int16_t *samples, int blockSamples, blockCoder_t code, void *state)
{
    sampleChunk_t *last = NULL;
    for (int done = 0; done < sfx->soundLength; done += blockSamples) {
        int count = sfx->soundLength - done;
        if (count > blockSamples)
            count = blockSamples;
        sampleChunk_t *chunk = S_PoolTakeChunk();
        if (!chunk) {
            S_FreeSfxChunks(sfx);
            return 0;
        }
        // The chunk is hooked into the sound before it is coded, so a later failure finds all
        // taken chunks through soundData.
        if (last)
            last->next = chunk;
        else
            sfx->soundData = chunk;
        last = chunk;
        code(chunk, samples + done, count, state);
    }
    return 1;
}

static void S_AdpcmCodeBlock(sampleChunk_t *chunk, const int16_t *samples, int count, void *state)
{
    adpcmState_t *s = (adpcmState_t *)state;
    // The state is saved before encoding changes it, which lets each chunk be decoded alone,
    // without the ones before it.
    chunk->adpcmSample = s->sample;
    chunk->adpcmIndex = s->index;
    S_AdpcmEncodeBlock(samples, chunk->data.bytes, count, s);
}

int S_AdpcmCodeSfx(sfx_t *sfx, const int16_t *samples)
{
    // samples[0] is read below, so an empty sound has to leave first.
    if (sfx->soundLength <= 0)
        return 1;
    adpcmState_t state;
    // Starting from the first sample makes the first difference zero, so the small initial step
    // doesn't have to catch up.
    state.sample = samples[0];
    state.index = 0;
    return S_CodeChunks(sfx, samples, ADPCM_CHUNK_SAMPLES, S_AdpcmCodeBlock, &state);
}

// A full block is decoded every time, so out needs room for ADPCM_CHUNK_SAMPLES even if the sound
// ends earlier in the chunk.
void S_AdpcmChunkSamples(const sampleChunk_t *chunk, int16_t *out)
{
    adpcmState_t state;
    state.sample = chunk->adpcmSample;
    state.index = chunk->adpcmIndex;
    S_AdpcmDecodeBlock(chunk->data.bytes, out, ADPCM_CHUNK_SAMPLES, &state);
}

// Estimates the coded size after resampling to the output rate: half a byte per sample plus 4
// bytes of state per started block. 22050 samples at 11025 Hz become 44100 for a 22050 Hz output,
// so 22050 bytes of codes.
int S_AdpcmBytesFor(const wavInfo_t *info)
{
    if (info->rate <= 0 || soundDma.speed <= 0)
        return 0;
    int n = (int)((float)info->samples / ((float)info->rate / (float)soundDma.speed));
    int bytes = n / 2 + 4 * (n / ADPCM_CHUNK_SAMPLES);
    if (n % ADPCM_CHUNK_SAMPLES)
        bytes += 4;
    return bytes;
}

// ---------------------------------------------------------------- mu-law

#define MULAW_BIAS 132
// The largest magnitude after the bias; shifted right by 7 it gives 255, the last entry of the
// exponent table.
#define MULAW_CLIP 32767

static int16_t s_muLawExpansion[256];
static int s_muLawReady;

// Codes sign, 3-bit exponent and 4-bit mantissa, then inverts the byte. For 1000 the biased
// magnitude is 1132, the exponent 3 and the mantissa 1, which gives 0x4E. A clear top bit in the
// code means the sample was not negative.
byte S_MuLawFromLinear(int16_t x)
{
    static byte exponents[256];
    static int exponentsReady;
    if (!exponentsReady) {
        // Entry i is the position of the highest set bit of i. Entry 0 is never looked up, because
        // the bias keeps the index at 1 or more.
        for (int i = 1; i < 256; i++) {
            int e = 0;
            while ((i >> (e + 1)) > 0)
                e++;
            exponents[i] = (byte)e;
        }
        exponentsReady = 1;
    }
    int sign = x >= 0 ? 0x80 : 0;
    // Widened to int before negating, since -32768 has no positive counterpart in 16 bits.
    int m = (x < 0 ? -(int)x : x) + MULAW_BIAS;
    if (m > MULAW_CLIP)
        m = MULAW_CLIP;
    int e = exponents[m >> 7];
    int mantissa = (m >> (e + 3)) & 15;
    return (byte) ~(sign | (e << 4) | mantissa);
}

// Returns the lower edge of the magnitude range that shares a code: 0x4E gives (17 << 6) - 132 =
// 956, the value for everything from 956 to 1019.
int16_t S_MuLawToLinear(byte code)
{
    int u = ~code & 0xFF;
    int e = (u >> 4) & 7;
    int y = (((u & 15) + 16) << (e + 3)) - MULAW_BIAS;
    return (int16_t)(code & 0x80 ? -y : y);
}

// The table is filled on the first call and shared by coders and decoders after that.
const int16_t *S_MuLawTable(void)
{
    if (!s_muLawReady) {
        for (int i = 0; i < 256; i++)
            s_muLawExpansion[i] = S_MuLawToLinear((byte)i);
        s_muLawReady = 1;
    }
    return s_muLawExpansion;
}

static void S_MuLawCodeBlock(sampleChunk_t *chunk, const int16_t *samples, int count, void *state)
{
    const int16_t *table = S_MuLawTable();
    // With 1000 coded as 956, the missing 44 is added to the next sample. The error lives in the
    // caller's variable, so it also crosses chunk borders.
    int *carried = (int *)state;
    for (int i = 0; i < count; i++) {
        // The coding error of each sample is fed into the next one.
        *carried = S_ClampSample(*carried + samples[i]);
        byte code = S_MuLawFromLinear((int16_t)*carried);
        chunk->data.bytes[i] = code;
        *carried -= table[code];
    }
    chunk->count = count;
}

int S_CodeMuLawSfx(sfx_t *sfx, const int16_t *samples)
{
    int carried = 0;
    return S_CodeChunks(sfx, samples, BYTE_CHUNK_SAMPLES, S_MuLawCodeBlock, &carried);
}

void S_DecodeMuLawChunk(const sampleChunk_t *chunk, int16_t *out)
{
    const int16_t *table = S_MuLawTable();
    // Only the chunk's own count is written; the rest of out stays as it was.
    for (int i = 0; i < chunk->count && i < BYTE_CHUNK_SAMPLES; i++)
        out[i] = table[chunk->data.bytes[i]];
}

// ---------------------------------------------------------------- daub4

static const float C0 = 0.4829629131445341f;
// The four weights have squares that sum to 1, which lets the backward pass undo the forward one
// with the same numbers in another order.
static const float C1 = 0.8365163037378079f;
static const float C2 = 0.2241438680420134f;
static const float C3 = -0.1294095225512604f;

// Forward, turns n values into n/2 smoothed ones followed by n/2 details; backward, merges them
// again. Lengths under 4 or over the buffer leave the data untouched.
void S_Daub4Pass(float *a, int n, int direction)
{
    if (n < 4 || n > DECODE_BUFFER_SAMPLES)
        return;
    float out[DECODE_BUFFER_SAMPLES];
    int h = n / 2;
    if (direction >= 0) {
        for (int i = 0; i < h; i++) {
            int j = 2 * i;
            // The indices wrap at the end, so the last pair borrows the first two values of the
            // block.
            float a0 = a[j], a1 = a[(j + 1) % n], a2 = a[(j + 2) % n], a3 = a[(j + 3) % n];
            out[i] = C0 * a0 + C1 * a1 + C2 * a2 + C3 * a3;
            out[i + h] = C3 * a0 - C2 * a1 + C1 * a2 - C0 * a3;
        }
        memcpy(a, out, 2 * h * sizeof(float));
    } else {
        // The pair that wraps (from a[h-1], a[n-1], a[0], a[h]) comes first.
        for (int p = 0; p < h; p++) {
            int k = (p + h - 1) % h;
            float s0 = a[k], d0 = a[k + h], s1 = a[(k + 1) % h], d1 = a[(k + 1) % h + h];
            out[2 * p] = C2 * s0 + C1 * d0 + C0 * s1 + C3 * d1;
            out[2 * p + 1] = C3 * s0 - C0 * d0 + C1 * s1 - C2 * d1;
        }
        memcpy(a, out, 2 * h * sizeof(float));
    }
}

void S_Daub4Transform(float *a, int n, int direction)
{
    // Three levels: n, n/2, n/4 forward and the reverse order back.
    if (direction >= 0) {
        // Each level works only on the smoothed half left in front by the one before. For 1024
        // values the passes cover 1024, 512 and 256; for 4 values only the first has any effect.
        S_Daub4Pass(a, n, direction);
        S_Daub4Pass(a, n / 2, direction);
        S_Daub4Pass(a, n / 4, direction);
    } else {
        S_Daub4Pass(a, n / 4, direction);
        S_Daub4Pass(a, n / 2, direction);
        S_Daub4Pass(a, n, direction);
    }
}

static void S_WaveletCodeBlock(sampleChunk_t *chunk, const int16_t *samples, int count, void *state)
{
    (void)state;
    float block[BYTE_CHUNK_SAMPLES];
    // Blocks under 4 values are padded with zeros, because a shorter transform would do nothing.
    // All n coefficients are stored, while count keeps the true length.
    int n = count < 4 ? 4 : count;
    for (int i = 0; i < n; i++)
        block[i] = i < count ? (float)samples[i] : 0.0f;
    S_Daub4Transform(block, n, 1);
    for (int i = 0; i < n; i++) {
        float c = block[i];
        // Coefficients can outgrow 16 bits: the weights sum to about 1.414, so a steady 30000
        // becomes about 42426 after one pass.
        if (c > 32767)
            c = 32767;
        if (c < -32768)
            c = -32768;
        chunk->data.bytes[i] = S_MuLawFromLinear((int16_t)(int)c);
    }
    chunk->count = count;
}

int S_CodeWaveletSfx(sfx_t *sfx, const int16_t *samples)
{
    return S_CodeChunks(sfx, samples, BYTE_CHUNK_SAMPLES, S_WaveletCodeBlock, NULL);
}

// Expands the bytes to coefficients and runs the passes backward. At least 4 values are written
// even for a shorter chunk, so out needs room for them.
void S_DecodeWaveletChunk(const sampleChunk_t *chunk, int16_t *out)
{
    const int16_t *table = S_MuLawTable();
    float block[BYTE_CHUNK_SAMPLES];
    // A short last block was coded padded to 4 values.
    int n = chunk->count < 4 ? 4 : chunk->count;
    if (n > BYTE_CHUNK_SAMPLES)
        n = BYTE_CHUNK_SAMPLES;
    for (int i = 0; i < n; i++)
        block[i] = (float)table[chunk->data.bytes[i]];
    S_Daub4Transform(block, n, -1);
    for (int i = 0; i < n; i++)
        out[i] = (int16_t)(int)block[i];
}
