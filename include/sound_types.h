// The description of the sound-output ring that the platform provides and
// the mixer paints into.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef struct {
    int32_t channels;         // 2
    int32_t samples;          // ring length in mono samples, a power of two
    int32_t submission_chunk; // granularity of the end time, a power of two
    int32_t samplebits;       // 16
    int32_t speed;            // sample frames per second
    int32_t samplepos;        // set to 0 on open; not read
    unsigned char *buffer;    // writable ring; may be valid only while painting
} soundDma_t;

static_assert(sizeof(soundDma_t) == 28, "soundDma_t is seven 32-bit words");
static_assert(offsetof(soundDma_t, samples) == 4, "soundDma_t.samples");
static_assert(offsetof(soundDma_t, submission_chunk) == 8, "soundDma_t.submission_chunk");
static_assert(offsetof(soundDma_t, samplebits) == 12, "soundDma_t.samplebits");
static_assert(offsetof(soundDma_t, speed) == 16, "soundDma_t.speed");
static_assert(offsetof(soundDma_t, samplepos) == 20, "soundDma_t.samplepos");
static_assert(offsetof(soundDma_t, buffer) == 24, "soundDma_t.buffer");
