// The sound system's entry points: the client, the cinematic player and
// the modules' system-call handlers call these.
#pragma once
#include "include/shared.h"

// Flags of a sound start (S_QueueSoundEx).
enum soundStartFlags {
    SOUNDFLAG_CUTTABLE = 1,       // any later start on the same entity channel cuts it
    SOUNDFLAG_CUT_BY_REQUEST = 2, // cut by a later start that asks for it
    SOUNDFLAG_REQUEST_CUT = 4,    // cuts channels marked SOUNDFLAG_CUT_BY_REQUEST
    SOUNDFLAG_CUT_ALL = 8,        // cuts every sound of the same entity channel
    SOUNDFLAG_NEVER_CUT = 16      // never cut or reused
};

#define MAX_SOUND_ENTITIES   1025 // entity numbers 0..1024
#define MAX_STREAMING_TRACKS 24   // track 0 is the background music

// Start and stop. Both are safe at any time: a second start while running
// and a stop while stopped do nothing.
void S_SystemInit(void);
void S_SystemShutdown(void);
void S_StartRegistration(void);
void S_StopAllAndMute(void);

// Sound effects: handle 0 is the placeholder sound.
int S_RegisterSfx(const char *name, int compressed);
void S_QueueSound(const float *origin, int entnum, int entchannel, int sfx);
void S_QueueSoundEx(const float *origin, int entnum, int entchannel, int sfx, int flags);
void S_StartLocalSound(int sfx, int entchannel);
void S_ClearOutputBuffer(void);
void S_StopAll(void);

// Per-frame positions and looping sounds (client game module).
void S_ClearLoops(void);
void S_AddLoopingSound(int entnum, const float *origin, const float *velocity, int range, int sfx,
                       int volume);
void S_UpdateEntityPosition(int entnum, const float *origin);
void S_SetListener(int entnum, const float *origin, const vector3_t axis[3]);

// Raw sample data for a stream ring (cinematic audio, streams): 'samples'
// frames of 'width' bytes per value and 1 or 2 channels at 'rate' Hz.
void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float leftVolume,
                  float rightVolume, int streamIndex);

// Background music and entity streams read from WAV files.
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_EndBackgroundTrack(void);
void S_StartStreamingSound(const char *intro, const char *loop, int entnum, int entchannel, int attenuation);
void S_StopStreamingTrack(int track);

// The per-frame update: loops, spatialisation, streams, starts, mixing.
void S_UpdateFrame(void);

// For the capture of the mixed sound during demo playback: the painted
// time in sample frames, and the mixer's paint buffer (4096 pairs of
// left, right values scaled by 256) of the last painted block.
typedef struct {
    int32_t left;
    int32_t right;
} soundPaintPair_t;
#define SOUND_PAINT_PAIRS 4096
int S_PaintedTime(void);
const soundPaintPair_t *S_PaintBuffer(void);

// The client's connection state (connectionState_t): sound plays only while
// it is active. Set by the composition root; null reads as not connected.
extern int (*s_connectionState)(void);
