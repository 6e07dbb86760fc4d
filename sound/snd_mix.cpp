// Painting: raw rings, one-shot channels and loop channels summed into a
// 32-bit paint buffer, then clamped into the output ring.
#include <math.h>

#include "include/kest_assert.h"
#include "sound/snd_local.h"

// Mixes sounds into s_paintBuffer and turns the sums into output samples. S_MixChannels covers the
// time from s_paintedTime to its end in pieces no longer than the paint buffer: it clears the
// buffer, adds the raw rings, the one-shot channels and the loop channels, has S_CopyPaintToOutput
// write the result, and only then moves s_paintedTime on. S_MixSfx picks the painter by the
// sound's coding. Paint values are 16-bit samples scaled up by 256, so the 32-bit sums can pass
// the clip level and are clamped only in the copy.
soundPaintPair_t s_paintBuffer[SOUND_PAINT_PAIRS];

// Ring positions are times masked by the ring's size.
static_assert((RAW_RING_PAIRS & (RAW_RING_PAIRS - 1)) == 0, "the raw rings' size is a power of two");

// The master volume for one S_MixChannels call: 256 stands for an s_volume of 1, and it is 0 while
// s_mute is set. The painters multiply it into the channel volumes, so it has to be set before
// they run.
static int s_mixVolume;

// (vol x mix volume x s) >> 8 in 32-bit arithmetic. A product past 32 bits
// (a loud sample at a high s_volume) saturates instead of wrapping: it is
// then beyond the output's clip level anyway, and the paint sums stay in
// range.
static inline int S_ScaleSample(int volume, int s)
{
    int product;
    // At s_volume 1 a channel volume of 255 gives 255 * 256 = 65280. Times a sample of 32767 that
    // is 2139029760, which still fits, and >> 8 leaves 8355585. At s_volume 2 the product
    // overflows, and INT_MAX >> 8 gives 8388607, the largest value S_ClampPaint16 does not clip.
    if (__builtin_mul_overflow(volume, s, &product))
        product = (volume < 0) != (s < 0) ? INT_MIN : INT_MAX;
    return product >> 8;
}

static inline void S_PaintSample(soundPaintPair_t *p, int leftScale, int rightScale, int s)
{
    p->left += S_ScaleSample(leftScale, s);
    p->right += S_ScaleSample(rightScale, s);
}

// What the mixing loops hand a sound's painter: a span of its samples
// within the sound and of the paint buffer within the buffer. A span past
// either would paint other memory, heard much later, if at all.
static inline void S_CheckMixSpan(const sfx_t *sfx, int count, int offset, int bufferOffset)
{
    KEST_ASSERT(count >= 0 && offset >= 0 && offset + count <= sfx->soundLength);
    KEST_ASSERT(bufferOffset >= 0 && bufferOffset + count <= SOUND_PAINT_PAIRS);
}

// The chunk holding 'index' of a sound, or null when the chain is shorter.
static sampleChunk_t *S_ChunkAt(sfx_t *sfx, int index)
{
    // The walk starts at the head, so its cost grows with the index. The painters do it once per
    // span and then follow the next pointers themselves.
    sampleChunk_t *chunk = sfx->soundData;
    while (chunk && index-- > 0)
        chunk = chunk->next;
    return chunk;
}

// PCM16 and mu-law chunks are read in place; past the last chunk the
// walk starts again at the first.
template <int ChunkSamples, typename Fetch>
static void S_MixDirectSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset,
                           Fetch fetch)
{
    S_CheckMixSpan(sfx, count, offset, bufferOffset);
    int ls = ch->leftvol * s_mixVolume, rs = ch->rightvol * s_mixVolume;
    // When the chain is shorter than the offset asks for, painting starts in the first chunk at
    // the same position within it. That needs a non-null soundData, which S_MixSfx checks before
    // it picks a painter.
    sampleChunk_t *chunk = S_ChunkAt(sfx, offset / ChunkSamples);
    if (!chunk)
        chunk = sfx->soundData;
    int pos = offset % ChunkSamples;
    soundPaintPair_t *out = s_paintBuffer + bufferOffset;
    for (int i = 0; i < count; i++) {
        S_PaintSample(&out[i], ls, rs, fetch(chunk, pos));
        if (++pos == ChunkSamples) {
            pos = 0;
            chunk = chunk->next ? chunk->next : sfx->soundData;
        }
    }
}

void S_MixPcm16Sfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset)
{
    S_MixDirectSfx<PCM16_CHUNK_SAMPLES>(
        ch, sfx, count, offset, bufferOffset,
        [](const sampleChunk_t *c, int pos) { return (int)c->data.samples[pos]; });
}

void S_MixMuLawSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset)
{
    // The table gives the 16-bit value of each byte, so these chunks need no decode buffer.
    const int16_t *table = S_MuLawTable();
    S_MixDirectSfx<BYTE_CHUNK_SAMPLES>(
        ch, sfx, count, offset, bufferOffset,
        [table](const sampleChunk_t *c, int pos) { return (int)table[c->data.bytes[pos]]; });
}

// ADPCM and daub4 chunks are decoded whole into the shared decode buffer,
// which remembers the chunk it holds.
typedef void (*chunkDecoder_t)(const sampleChunk_t *chunk, int16_t *out);

// Unlike S_MixDirectSfx this stops at the end of the chain, and the rest of the span gets nothing
// added. Each pass of the outer loop paints from one chunk, and the inner loop advances i. With
// chunks of 1000 samples, an offset of 2500 and a count of 800, it paints 500 samples from chunk 2
// and 300 from chunk 3.
static void S_MixDecodedSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset,
                            int chunkSamples, chunkDecoder_t decode)
{
    S_CheckMixSpan(sfx, count, offset, bufferOffset);
    int ls = ch->leftvol * s_mixVolume, rs = ch->rightvol * s_mixVolume;
    int index = offset / chunkSamples;
    int pos = offset % chunkSamples;
    sampleChunk_t *chunk = S_ChunkAt(sfx, index);
    soundPaintPair_t *out = s_paintBuffer + bufferOffset;
    for (int i = 0; i < count && chunk;) {
        // Successive short spans of one chunk decode it once. The key is the sound's address and
        // the chunk's index, not the data, so code that replaces a sound's data must also reset
        // the key or the old samples are heard.
        if (s_decodeSfx != sfx || s_decodeChunk != index) {
            decode(chunk, s_decodeBuffer);
            s_decodeSfx = sfx;
            s_decodeChunk = index;
        }
        for (; i < count && pos < chunkSamples; i++, pos++)
            S_PaintSample(&out[i], ls, rs, s_decodeBuffer[pos]);
        if (pos == chunkSamples) {
            pos = 0;
            index++;
            chunk = chunk->next;
        }
    }
}

void S_MixAdpcmSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset)
{
    S_MixDecodedSfx(ch, sfx, count, offset, bufferOffset, ADPCM_CHUNK_SAMPLES, S_AdpcmChunkSamples);
}

void S_MixWaveletSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset)
{
    S_MixDecodedSfx(ch, sfx, count, offset, bufferOffset, BYTE_CHUNK_SAMPLES, S_DecodeWaveletChunk);
}

static void S_MixSfx(const mixChannel_t *ch, sfx_t *sfx, int count, int offset, int bufferOffset)
{
    // A sound without data, or with a coding not listed below, adds nothing to the buffer.
    if (!sfx->soundData)
        return;
    switch (sfx->soundCoding) {
    case SFXCODING_PCM16:
        S_MixPcm16Sfx(ch, sfx, count, offset, bufferOffset);
        break;
    case SFXCODING_ADPCM:
        S_MixAdpcmSfx(ch, sfx, count, offset, bufferOffset);
        break;
    case SFXCODING_DAUB4:
        S_MixWaveletSfx(ch, sfx, count, offset, bufferOffset);
        break;
    case SFXCODING_MULAW:
        S_MixMuLawSfx(ch, sfx, count, offset, bufferOffset);
        break;
    }
}

void S_MixChannels(int end)
{
    s_mixVolume = s_mute->intValue ? 0 : (int)(s_volume->floatValue * 256);
    while (s_paintedTime < end) {
        int stop = end;
        if (stop > s_paintedTime + SOUND_PAINT_PAIRS)
            stop = s_paintedTime + SOUND_PAINT_PAIRS;
        // The painters add to what the buffer holds, so the part this pass uses must start at
        // zero.
        memset(s_paintBuffer, 0, (stop - s_paintedTime) * sizeof(soundPaintPair_t));

        for (int s = 0; s < MAX_STREAMING_TRACKS; s++) {
            rawSampleRing_t *ring = &s_rawRings[s];
            if (ring->end < s_paintedTime)
                continue;
            // Brings a ring volume of 0 to 255 to a factor of 0 to 1. The rings' pairs are added
            // without s_mixVolume or a shift, so they must already be at the paint buffer's scale.
            float lscale = (float)ring->leftVolume * 0.003921569f;
            float rscale = (float)ring->rightVolume * 0.003921569f;
            // Pairs from ring->end on have not been written for this time, so the sum stops there.
            int last = ring->end < stop ? ring->end : stop;
            for (int t = s_paintedTime; t < last; t++) {
                const soundPaintPair_t *in = &ring->pairs[t & (RAW_RING_PAIRS - 1)];
                soundPaintPair_t *out = &s_paintBuffer[t - s_paintedTime];
                out->left += (int)((float)in->left * lscale);
                out->right += (int)((float)in->right * rscale);
            }
        }

        for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
            mixChannel_t *ch = &s_channels[i];
            // A startSample of INT_MAX marks a channel that is not to be painted.
            if (ch->startSample == INT_MAX || !ch->thesfx || (ch->leftvol < 0.25f && ch->rightvol < 0.25f))
                continue;
            // A start time still ahead is pulled back to now, which keeps the offset below from
            // going negative.
            if (ch->startSample > s_paintedTime)
                ch->startSample = s_paintedTime;
            int offset = s_paintedTime - ch->startSample;
            int count = stop - s_paintedTime;
            // Clips the span to the sound's end. A sound of 10000 samples started at 50000,
            // painted from 59000 to 60500, has offset 9000 and its count cut from 1500 to 1000.
            // Once the sound is over the count is zero or less and nothing is painted.
            if (offset + count > ch->thesfx->soundLength)
                count = ch->thesfx->soundLength - offset;
            if (count > 0)
                S_MixSfx(ch, ch->thesfx, count, offset, 0);
        }

        for (int i = 0; i < s_numLoopChannels; i++) {
            mixChannel_t *ch = &s_loopChannels[i];
            sfx_t *sfx = ch->thesfx;
            // A length of zero would divide by zero in the offset below.
            if (!sfx || !sfx->soundData || sfx->soundLength <= 0 || (!ch->leftvol && !ch->rightvol))
                continue;
            // The position in a loop comes from the clock alone, so no start time is needed and
            // channels looping the same sound stay in step. For a length of 1000, painting 2300 to
            // 3500 takes 700 samples from offset 300, then 500 from offset 0 at buffer offset 700.
            int t = s_paintedTime;
            while (t < stop) {
                int offset = t % sfx->soundLength;
                int count = stop - t;
                if (count > sfx->soundLength - offset)
                    count = sfx->soundLength - offset;
                S_MixSfx(ch, sfx, count, offset, t - s_paintedTime);
                t += count;
            }
        }

        // The copy takes its start from s_paintedTime, so advancing that first would leave it an
        // empty span.
        S_CopyPaintToOutput(stop);
        s_paintedTime = stop;
    }
}

static inline int16_t S_ClampPaint16(int v)
{
    // The limits are the values whose >> 8 just fits 16 bits: 8388607 >> 8 is 32767 and -8388608
    // >> 8 is -32768.
    if (v > 8388607)
        return 32767;
    if (v < -8388608)
        return -32768;
    return (int16_t)(v >> 8);
}

static void S_CopyStereo16Span(int16_t *out, const soundPaintPair_t *in, int count)
{
    for (int i = 0; i < count; i++) {
        out[2 * i] = S_ClampPaint16(in[i].left);
        out[2 * i + 1] = S_ClampPaint16(in[i].right);
    }
}

static void S_CopyStereo16(int stop)
{
    int ringFrames = soundDma.samples / 2;
    int16_t *ring = (int16_t *)soundDma.buffer;
    const soundPaintPair_t *in = s_paintBuffer;
    int t = s_paintedTime;
    // Runs at most to the ring's end, then goes on from its start. With 8192 frames, times 8000 to
    // 8500 become 192 frames at position 8000 and 308 at position 0.
    while (t < stop) {
        int position = t & (ringFrames - 1);
        int count = stop - t;
        if (count > ringFrames - position)
            count = ringFrames - position;
        S_CopyStereo16Span(ring + position * 2, in, count);
        in += count;
        t += count;
    }
}

void S_CopyPaintToOutput(int stop)
{
    if (!soundDma.buffer)
        return;
    // The output ring is addressed by masking, in frames or in samples,
    // and the span copied is the paint buffer's.
    KEST_ASSERT(soundDma.samples > 0 && (soundDma.samples & (soundDma.samples - 1)) == 0);
    KEST_ASSERT(soundDma.channels == 1 || soundDma.channels == 2);
    KEST_ASSERT(soundDma.samplebits == 8 || soundDma.samplebits == 16);
    KEST_ASSERT(stop >= s_paintedTime && stop - s_paintedTime <= SOUND_PAINT_PAIRS);
    if (s_testsound->intValue) {
        for (int i = 0; i < stop - s_paintedTime; i++) {
            // Replaces the mix with a sine whose phase follows the painted time, so it continues
            // unbroken from one pass to the next. Its peak of 5120000 comes out as 20000 in 16
            // bits.
            int v = (int)(sin((double)(s_paintedTime + i) * 0.1) * 5120000.0);
            s_paintBuffer[i].left = s_paintBuffer[i].right = v;
        }
    }
    if (soundDma.samplebits == 16 && soundDma.channels == 2) {
        S_CopyStereo16(stop);
        return;
    }
    int count = (stop - s_paintedTime) * soundDma.channels;
    int mask = soundDma.samples - 1;
    int out = (s_paintedTime * soundDma.channels) & mask;
    // Walks the pairs as a flat run of ints, which relies on left and right lying next to each
    // other.
    const int *in = &s_paintBuffer[0].left;
    int step = soundDma.channels == 2 ? 1 : 2; // mono reads the left values only
    for (int i = 0; i < count; i++, in += step, out = (out + 1) & mask) {
        if (soundDma.samplebits == 16) {
            ((int16_t *)soundDma.buffer)[out] = S_ClampPaint16(*in);
        } else {
            // Eight-bit output is unsigned around 128: a paint value of 5120000 becomes 78, stored
            // as 206.
            int v = *in >> 16;
            if (v > 127)
                v = 127;
            if (v < -128)
                v = -128;
            soundDma.buffer[out] = (byte)(v + 128);
        }
    }
}

void S_FillOutputSilence(void)
{
    if (!soundDma.buffer)
        return;
    // The sample count already includes both channels. Zero level is 0x80 in 8-bit output,
    // matching the + 128 in S_CopyPaintToOutput.
    int bytes = soundDma.samples * soundDma.samplebits / 8;
    memset(soundDma.buffer, soundDma.samplebits == 8 ? 0x80 : 0, bytes);
}
