// Painting cost: 96 one-shot channels mixed for one second of output, with
// sounds stored as plain 16-bit samples or as ADPCM, shared by few or many
// channels (ADPCM chunks are decoded into one shared buffer). Output goes
// to SDL's dummy driver. Run: build/tests/bench/bench_sound
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>

#include "core/common.h"
#include "sound/snd_local.h"

namespace {

void StartSound()
{
    static bool started;
    if (started)
        return;
    started = true;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Com_StartSmallZone();
    Com_StartMainZone();
    Cvar_Startup();
    Cbuf_Startup();
    Cmd_Startup();
    S_SystemInit();
    S_StartRegistration();
}

// A 2-second sound of the given coding.
sfx_t *MakeSound(const char *name, sfxCoding_t coding, int seed)
{
    sfx_t *sfx = S_FindName(name);
    int n = 2 * soundDma.speed;
    int16_t *samples = (int16_t *)malloc(n * sizeof(int16_t));
    for (int i = 0; i < n; i++)
        samples[i] = (int16_t)(8000 * sin(i * (0.01 + seed * 0.001)));
    sfx->soundLength = n;
    sfx->soundCoding = coding;
    sfx->inMemory = 1;
    if (coding == SFXCODING_ADPCM) {
        S_AdpcmCodeSfx(sfx, samples);
    } else {
        sampleChunk_t *last = NULL;
        for (int i = 0; i < n; i++) {
            if (i % PCM16_CHUNK_SAMPLES == 0) {
                sampleChunk_t *c = S_PoolTakeChunk();
                if (last)
                    last->next = c;
                else
                    sfx->soundData = c;
                last = c;
            }
            last->data.samples[i % PCM16_CHUNK_SAMPLES] = samples[i];
        }
    }
    free(samples);
    return sfx;
}

void BM_Paint96ChannelsOneSecond(benchmark::State &state)
{
    StartSound();
    sfxCoding_t coding = (sfxCoding_t)state.range(0);
    int distinct = (int)state.range(1); // how many different sounds the channels share
    sfx_t *sounds[96];
    for (int i = 0; i < distinct; i++)
        sounds[i] = MakeSound(va("bench%d_%d_%d", (int)coding, distinct, i), coding, i);
    for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
        mixChannel_t *ch = &s_channels[i];
        memset(ch, 0, sizeof(*ch));
        ch->thesfx = sounds[i % distinct];
        ch->leftvol = 40 + i;
        ch->rightvol = 120 - i / 2;
        ch->master_vol = 127;
        ch->startSample = 0;
        ch->ready = 1;
    }
    int second = soundDma.speed;
    for (auto _ : state) {
        s_paintedTime = 0;
        S_MixChannels(second);
        benchmark::DoNotOptimize(soundDma.buffer[0]);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)second * MAX_MIX_CHANNELS);
    state.counters["realtime_x"] = benchmark::Counter(
        (double)state.iterations(), benchmark::Counter::kIsRate); // seconds of output per second
    for (int i = 0; i < distinct; i++)
        S_FreeSfxChunks(sounds[i]);
    memset(s_channels, 0, sizeof(s_channels));
}
BENCHMARK(BM_Paint96ChannelsOneSecond)
    ->Args({ SFXCODING_PCM16, 96 })
    ->Args({ SFXCODING_PCM16, 8 })
    ->Args({ SFXCODING_ADPCM, 96 })
    ->Args({ SFXCODING_ADPCM, 1 })
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
