// The per-frame update: looping sounds merged per sound, spatialisation for
// the listener, the raw-sample rings of streams and cinematics, sound time
// and mixing ahead of the output's play position.
#include "include/kest_assert.h"
#include "sound/snd_local.h"

// Both times count frames, one sample per channel, while s_oldPlayPosition counts single samples
// as the output reports them.
int s_soundTime;
int s_paintedTime;
static int s_oldPlayPosition;
static int s_wrapCount;
static float s_lastMixTime;

int s_listenerEntity;
vector3_t s_listenerOrigin;
vector3_t s_listenerAxis[3];
vector3_t s_entityOrigins[MAX_SOUND_ENTITIES];

int s_numLoops;
soundLoop_t s_loops[MAX_LOOP_SOUNDS];
static int s_loopFrame;
mixChannel_t s_loopChannels[MAX_MIX_CHANNELS];
int s_numLoopChannels;

rawSampleRing_t s_rawRings[MAX_STREAMING_TRACKS];

// Clears the old position together with the wrap count; a leftover position would make the next
// reading look like a wrap.
void S_ResetSoundTime(void)
{
    s_soundTime = 0;
    s_paintedTime = 0;
    s_oldPlayPosition = 0;
    s_wrapCount = 0;
}

// What mixing into the closed output left behind: a restart paints into
// a fresh ring (already silent) from its own first frame.
void S_ResetMixState(void)
{
    s_paintedSinceClear = 0;
    s_clearRequested = 0;
    s_lastMixTime = 0;
    s_numLoops = 0;
    s_loopFrame = 0;
    s_numLoopChannels = 0;
    memset(s_rawRings, 0, sizeof(s_rawRings));
}

int S_PaintedTime(void)
{
    return s_paintedTime;
}

const soundPaintPair_t *S_PaintBuffer(void)
{
    return s_paintBuffer;
}

// ---------------------------------------------------------------- positions

void S_PanAndAttenuate(const float *origin, int master, int *left, int *right, float range)
{
    vector3_t v, rotated;
    VectorSubtract(origin, s_listenerOrigin, v);
    // VectorNormalize returns the distance and leaves v as a unit vector. The first 6.4 percent of
    // the range costs no volume.
    float d = VectorNormalize(v) - 0.064f * range;
    if (d < 0)
        d = 0;
    if (d != 0)
        d /= range;
    VectorRotate(v, s_listenerAxis, rotated);
    // The second listener axis points left, so 1 is fully left and -1 fully right.
    float y = rotated[1];

    float leftScale, rightScale;
    if (soundDma.channels == 1) {
        leftScale = rightScale = 1.0f;
    } else {
        leftScale = (1.0f + y) * 0.5f;
        rightScale = (1.0f - y) * 0.5f;
        if (leftScale < 0)
            leftScale = 0;
        if (rightScale < 0)
            rightScale = 0;
    }
    // Past the range 1 - d turns negative, and the clamps below make that silence.
    int r = (int)((float)master * (1.0f - d) * rightScale);
    int l = (int)((float)master * (1.0f - d) * leftScale);
    *right = r < 0 ? 0 : r;
    *left = l < 0 ? 0 : l;
}

// Refreshes the volumes of all busy channels from the present positions, so it has to run before
// mixing.
void S_SpatializeChannels(void)
{
    for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
        mixChannel_t *ch = &s_channels[i];
        if (!ch->thesfx)
            continue;
        // The listener's own sounds play at full volume on both sides, with no distance or
        // panning.
        if (ch->entnum == s_listenerEntity) {
            ch->leftvol = ch->rightvol = ch->master_vol;
            continue;
        }
        // A channel without fixed origin always has a checked entity number.
        const float *origin = ch->fixedOrigin ? ch->origin : s_entityOrigins[ch->entnum];
        S_PanAndAttenuate(origin, ch->master_vol, &ch->leftvol, &ch->rightvol, SOUND_DEFAULT_RANGE);
    }
}

// The number is checked here because it indexes s_entityOrigins directly.
void S_UpdateEntityPosition(int entnum, const float *origin)
{
    if (entnum < 0 || entnum >= MAX_SOUND_ENTITIES)
        Com_RaiseError(ERRLEVEL_DROP, "S_UpdateEntityPosition: bad entitynum %i", entnum);
    VectorCopy(origin, s_entityOrigins[entnum]);
}

void S_SetListener(int entnum, const float *origin, const vector3_t axis[3])
{
    if (!s_soundStarted || s_soundMuted)
        return;
    s_listenerEntity = entnum;
    VectorCopy(origin, s_listenerOrigin);
    for (int i = 0; i < 3; i++)
        VectorCopy(axis[i], s_listenerAxis[i]);
}

// ---------------------------------------------------------------- loops

void S_AddLoopingSound(int entnum, const float *origin, const float *velocity, int range, int handle,
                       int volume)
{
    (void)entnum;
    if (!s_soundStarted || s_soundMuted || S_ConnectionState() != CONN_ACTIVE)
        return;
    // A full list drops further loops silently, and a volume of zero takes no slot.
    if (s_numLoops >= MAX_LOOP_SOUNDS || volume == 0)
        return;
    if (handle < 0 || handle >= s_numSfx)
        Com_RaiseError(ERRLEVEL_DROP, "S_AddLoopingSound: handle %i out of range", handle);
    sfx_t *sfx = &s_knownSfx[handle];
    // The length is tested after this, since a sound not yet in memory has to be loaded first.
    if (!sfx->inMemory)
        S_EnsureSfxLoaded(sfx);
    if (!sfx->soundLength)
        Com_RaiseError(ERRLEVEL_DROP, "%s has length 0", sfx->soundName);
    soundLoop_t *loop = &s_loops[s_numLoops];
    VectorCopy(origin, loop->origin);
    VectorCopy(velocity, loop->velocity);
    loop->sfx = sfx;
    loop->range = range ? (float)range : (float)SOUND_DEFAULT_RANGE;
    loop->volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
    loop->mergeFrame = s_loopFrame; // never the frame of the coming merge
    s_numLoops++;
}

// Gives all loops of the same sound a single channel whose volumes are the sums of theirs, so many
// copies of one sound cost one channel. s_loops is read but not emptied, while the channels are
// rebuilt on each call.
void S_MergeLoops(void)
{
    s_numLoopChannels = 0;
    s_loopFrame++;
    int now = S_EngineClock();
    for (int i = 0; i < s_numLoops; i++) {
        soundLoop_t *loop = &s_loops[i];
        // Already added to an earlier loop of the same sound in this pass.
        if (loop->mergeFrame == s_loopFrame)
            continue;
        int l, r;
        // Each loop is attenuated from its own origin before summing. A close, centred stereo loop
        // gives 45 per side; at volume 255 that is 45 * 255 / 256 = 44, and two such loops make
        // 88.
        S_PanAndAttenuate(loop->origin, 90, &l, &r, loop->range);
        l = l * loop->volume / 256;
        r = r * loop->volume / 256;
        loop->sfx->lastTimeUsed = now;
        for (int j = i + 1; j < s_numLoops; j++) {
            soundLoop_t *other = &s_loops[j];
            if (other->sfx != loop->sfx)
                continue;
            other->mergeFrame = s_loopFrame;
            int ol, orr;
            S_PanAndAttenuate(other->origin, 90, &ol, &orr, other->range);
            l += ol * other->volume / 256;
            r += orr * other->volume / 256;
        }
        // Silent sounds take no channel, though their lastTimeUsed has been refreshed.
        if (l == 0 && r == 0)
            continue;
        if (s_numLoopChannels == MAX_MIX_CHANNELS)
            return;
        mixChannel_t *ch = &s_loopChannels[s_numLoopChannels++];
        // The cap comes after the summing, as many nearby copies can add up to more than 255.
        ch->leftvol = l > 255 ? 255 : l;
        ch->rightvol = r > 255 ? 255 : r;
        ch->master_vol = 127;
        ch->thesfx = loop->sfx;
    }
}

// ---------------------------------------------------------------- raw rings

void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float leftVolume,
                  float rightVolume, int streamIndex)
{
    if (!s_soundStarted || s_soundMuted)
        return;
    if (streamIndex < 0 || streamIndex >= MAX_STREAMING_TRACKS || samples <= 0 || rate <= 0 ||
        (width != 1 && width != 2) || (channels != 1 && channels != 2))
        return;
    rawSampleRing_t *ring = &s_rawRings[streamIndex];
    // Volumes are kept in 1/256 units, so 1.0 becomes 256.
    ring->leftVolume = (int)(leftVolume * 256);
    ring->rightVolume = (int)(rightVolume * 256);
    // A stream that fell behind playback would write into time already played, so it resumes at
    // the present sound time.
    if (ring->end < s_soundTime) {
        Com_DeveloperPrint("S_RawSamples: resetting minimum: %i < %i\n", ring->end, s_soundTime);
        ring->end = s_soundTime;
    }

    // Resamples by picking the nearest earlier source frame. At 11025 Hz into 22050 Hz the scale
    // is 0.5, so source frames go 0, 0, 1, 1 and each is written twice.
    float scale = (float)rate / (float)soundDma.speed;
    int frameBytes = width * channels;
    for (int i = 0;; i++) {
        int src = (int)(scale * (float)i);
        if (src >= samples)
            break;
        const byte *p = data + src * frameBytes;
        int left, right;
        if (width == 2) {
            // Both widths end on one scale: a 16-bit 16384 times 256 and an 8-bit 192, which is 64
            // above the midpoint, times 65536 both give 4194304. Mono is copied to both sides.
            left = (int16_t)(p[0] | (p[1] << 8)) * 256;
            right = channels == 2 ? (int16_t)(p[2] | (p[3] << 8)) * 256 : left;
        } else {
            left = (p[0] - 128) * 65536;
            right = channels == 2 ? (p[1] - 128) * 65536 : left;
        }
        // end runs on as a frame time and is masked only for storage, which requires
        // RAW_RING_PAIRS to be a power of two.
        soundPaintPair_t *out = &ring->pairs[ring->end & (RAW_RING_PAIRS - 1)];
        out->left = left;
        out->right = right;
        ring->end++;
    }
    // The excess is only reported; by then the newest pairs have overwritten the oldest in the
    // ring.
    if (ring->end > s_soundTime + RAW_RING_PAIRS)
        Com_DeveloperPrint("S_RawSamples: overflowed %i > %i\n", ring->end, s_soundTime);
}

// ---------------------------------------------------------------- time and mixing

int S_StartAndExpireChannels(void)
{
    int started = 0;
    for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
        mixChannel_t *ch = &s_channels[i];
        if (!ch->thesfx)
            continue;
        // INT_MAX stands for a channel that has not begun. It starts at the current painted time,
        // so its first sample falls at the start of the next mix.
        if (ch->startSample == INT_MAX && ch->ready) {
            ch->startSample = s_paintedTime;
            started = 1;
        } else if (ch->startSample + ch->thesfx->soundLength <= s_paintedTime) {
            S_ReleaseChannel(ch);
        }
    }
    return started;
}

// Turns the output's position in its ring into a running frame count. With 32768 samples in stereo
// the ring has 16384 frames; after 3 wraps, position 1000 means 3 * 16384 + 500 = 49652.
void S_ReadSoundTime(void)
{
    int ringFrames = soundDma.samples / soundDma.channels;
    int position = SNDDMA_PlayPosition();
    // A position outside the ring would put sound time, and all painting
    // after it, off by as much.
    KEST_ASSERT(position >= 0 && position < soundDma.samples);
    // A smaller position than last time is taken as one wrap, so this must run at least once per
    // trip round the ring or time is lost.
    if (position < s_oldPlayPosition) {
        s_wrapCount++;
        if (s_paintedTime > 0x40000000) {
            // Time would soon overflow: stop everything and start again.
            s_wrapCount = 0;
            s_paintedTime = ringFrames;
            S_StopAll();
        }
    }
    s_oldPlayPosition = position;
    s_soundTime = s_wrapCount * ringFrames + position / soundDma.channels;
    // Painted time is set anew on every call to a short lead over playback. Mixing therefore
    // repaints audio that was mixed but not yet played, which lets new sounds in without waiting
    // for the old mix to run out.
    if (soundDma.submission_chunk < 256)
        s_paintedTime = s_soundTime + (int)((float)soundDma.speed * s_mixPreStep->floatValue);
    else
        s_paintedTime = s_soundTime + soundDma.submission_chunk;
}

void S_MixAhead(void)
{
    if (!s_soundStarted || s_soundMuted)
        return;
    // Queued starts come first so they can join this mix. Sound time must then be read before
    // channels start, because they take their start from s_paintedTime.
    S_DrainStartQueue();
    s_paintedSinceClear = 1;

    int now = S_EngineClock();
    S_ReadSoundTime();
    S_StartAndExpireChannels();

    float frame = (float)now - s_lastMixTime;
    // Very short frames count as 11 ms, so the mix doesn't shrink to almost nothing.
    if (frame < 11)
        frame = 11;
    float ahead = (float)soundDma.speed * s_mixahead->floatValue;
    // Milliseconds times 0.01 is ten times the frame's length in seconds: 16 ms at 22050 Hz asks
    // for about 3528 frames, or 0.16 s. The smaller of this and the s_mixahead setting wins.
    float byFrame = (float)soundDma.speed * frame * 0.01f + s_mixPreStep->floatValue;
    if (byFrame < ahead)
        ahead = byFrame;

    int end = (int)((float)s_soundTime + ahead);
    int chunk = soundDma.submission_chunk > 0 ? soundDma.submission_chunk : 1;
    // Rounds up to whole submission chunks, 1000 becoming 1024 for a chunk of 256. The mask works
    // only for powers of two.
    end = (end + chunk - 1) & ~(chunk - 1);
    // The shift halves the sample count for stereo. Mixing further than one ring ahead would
    // overwrite frames not yet played.
    int ringFrames = soundDma.samples >> (soundDma.channels - 1);
    if (end - s_soundTime > ringFrames)
        end = s_soundTime + ringFrames;

    SNDDMA_BeginPainting();
    S_MixChannels(end);
    SNDDMA_EndPainting();
    s_lastMixTime = (float)now;
}

// Runs one sound frame with the sound lock held from here to the end, so any new early exit past
// this point has to release it.
void S_UpdateFrame(void)
{
    if (!s_soundStarted || s_soundMuted)
        return;
    Sys_SoundLockAcquire(s_soundLock);

    if (s_show->intValue == 2) {
        int total = 0;
        for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
            mixChannel_t *ch = &s_channels[i];
            if (ch->thesfx && (ch->leftvol || ch->rightvol)) {
                Com_DeveloperPrint("%i %i %s\n", ch->leftvol, ch->rightvol, ch->thesfx->soundName);
                total++;
            }
        }
        Com_DeveloperPrint("----(%i)---- painted: %i\n", total, s_paintedTime);
    }

    S_MergeLoops();

    // A requested clear replaces mixing for this frame: loops and ring ends are dropped, the
    // output is filled with silence and the channels are reset.
    if (s_clearRequested) {
        s_numLoops = 0;
        for (int i = 0; i < MAX_STREAMING_TRACKS; i++)
            s_rawRings[i].end = 0;
        SNDDMA_BeginPainting();
        S_FillOutputSilence();
        SNDDMA_EndPainting();
        s_clearRequested = 0;
        S_ResetChannels();
    } else {
        // Volumes and stream data are brought up to date before S_MixAhead, which mixes with
        // whatever it finds at that moment.
        S_SpatializeChannels();
        S_UpdateStreams();
        S_MixAhead();
    }
    Sys_SoundLockRelease(s_soundLock);
}
