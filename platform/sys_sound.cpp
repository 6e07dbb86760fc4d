// Sound output over SDL2 audio: the mixer paints a ring of 16-bit stereo
// frames, and SDL's audio callback (on SDL's audio thread) copies from the
// ring at its own pace. The callback's read position is the play position.
#include <SDL2/SDL.h>

#include "core/common.h"
#include "include/platform_api.h"

soundDma_t soundDma;

#define SOUND_RING_BYTES    65536
#define SOUND_DEVICE_FRAMES 512

static SDL_AudioDeviceID sdl_audioDevice;
static unsigned char *sdl_ring;
static int sdl_ringBytes;
static int sdl_audioInitialized;
// Byte offset of the next byte the callback reads; written by the audio
// thread, read by the main thread.
static volatile int sdl_readPos;

static void SNDDMA_AudioCallback(void *userdata, Uint8 *stream, int len)
{
    (void)userdata;
    int pos = __atomic_load_n(&sdl_readPos, __ATOMIC_ACQUIRE);
    while (len > 0) {
        int run = sdl_ringBytes - pos;
        if (run > len)
            run = len;
        memcpy(stream, sdl_ring + pos, run);
        stream += run;
        len -= run;
        pos = (pos + run) & (sdl_ringBytes - 1);
    }
    __atomic_store_n(&sdl_readPos, pos, __ATOMIC_RELEASE);
}

static int SNDDMA_OutputRate(void)
{
    int khz = Cvar_IntValue("s_khz");
    if (khz == 44)
        return 44100;
    if (khz == 22)
        return 22050;
    return 11025;
}

int SNDDMA_Open(void)
{
    memset(&soundDma, 0, sizeof(soundDma));
    Com_ConsolePrint("Initializing SDL audio\n");
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Com_ConsolePrint("SDL audio could not start: %s\n", SDL_GetError());
            return 0;
        }
        sdl_audioInitialized = 1;
    }

    SDL_AudioSpec want, have;
    memset(&want, 0, sizeof(want));
    want.freq = SNDDMA_OutputRate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = SOUND_DEVICE_FRAMES;
    want.callback = SNDDMA_AudioCallback;
    // No changes allowed: SDL converts to the device's format itself, so
    // the ring always holds exactly what was asked for.
    sdl_audioDevice = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (!sdl_audioDevice) {
        Com_ConsolePrint("SDL audio device could not open: %s\n", SDL_GetError());
        if (sdl_audioInitialized) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdl_audioInitialized = 0;
        }
        return 0;
    }

    sdl_ringBytes = SOUND_RING_BYTES;
    if (want.freq == 44100)
        sdl_ringBytes *= 2;
    sdl_ring = (unsigned char *)calloc(1, sdl_ringBytes);
    sdl_readPos = 0;

    soundDma.channels = 2;
    soundDma.samplebits = 16;
    soundDma.speed = want.freq;
    soundDma.samples = sdl_ringBytes / 2;
    soundDma.submission_chunk = 1;
    soundDma.samplepos = 0;
    soundDma.buffer = sdl_ring;

    SDL_PauseAudioDevice(sdl_audioDevice, 0);
    Com_ConsolePrint("SDL audio initialized successfully (%s, %i Hz)\n", SDL_GetCurrentAudioDriver(),
                     want.freq);
    return 1;
}

void SNDDMA_Close(void)
{
    Com_DeveloperPrint("Shutting down sound system\n");
    if (sdl_audioDevice) {
        SDL_CloseAudioDevice(sdl_audioDevice); // waits for the callback to finish
        sdl_audioDevice = 0;
    }
    if (sdl_audioInitialized) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audioInitialized = 0;
    }
    free(sdl_ring);
    sdl_ring = NULL;
    sdl_ringBytes = 0;
    sdl_readPos = 0;
    memset(&soundDma, 0, sizeof(soundDma));
}

int SNDDMA_PlayPosition(void)
{
    if (!sdl_audioDevice || !soundDma.samples)
        return 0;
    int pos = __atomic_load_n(&sdl_readPos, __ATOMIC_ACQUIRE);
    return (pos >> 1) & (soundDma.samples - 1);
}

// The ring stays valid while open, so painting needs no lock.
void SNDDMA_BeginPainting(void) {}

void SNDDMA_EndPainting(void) {}

void SNDDMA_WindowActivated(void) {}
