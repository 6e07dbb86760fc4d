// Background music (track 0) and entity streams (tracks 1..23), read from
// WAV files a little every frame into the raw-sample rings.
#include "include/kest_assert.h"
#include "sound/snd_local.h"

// Plays WAV files as streams, one open file per track, with a nonzero file handle marking a track
// in use. The start functions open a file and read its header, leaving it at the first sample.
// S_UpdateStreams then tops up each audible track's ring to RAW_RING_PAIRS ahead of s_soundTime,
// passing the data through S_RawSamples, and rewinds the file when a looping track runs out.
// Stopping only sets a flag, and the next unmuted S_UpdateStreams closes the file;
// S_CloseAllTracks closes the files at once.
streamTrack_t s_tracks[MAX_STREAMING_TRACKS];
char s_backgroundFile[MAX_YsPATH];

// The cap also keeps the rounding up to even from overflowing.
#define STREAM_MAX_CHUNK_LENGTH 268435455

// Reads the next chunk header, which must carry the expected name; the
// length (padded to even) or -1.
static int S_StreamExpectChunk(fsHandle_t file, const char *name)
{
    byte header[8];
    if (Sys_StreamedRead(header, 1, 8, file) != 8)
        return -1;
    if (memcmp(header, name, 4) != 0)
        return -1;
    // The length is little-endian. A top byte of 0x80 or more makes it negative, which the next
    // check refuses.
    int length = header[4] | (header[5] << 8) | (header[6] << 16) | ((int)header[7] << 24);
    if (length < 0 || length > STREAM_MAX_CHUNK_LENGTH)
        return -1;
    // Chunks are padded to even sizes in the file, so a length of 5 counts as 6.
    return (length + 1) & ~1;
}

static int S_StreamReadFormat(streamTrack_t *t)
{
    // Takes exactly 16 bytes whatever length the chunk gave, so a longer format chunk leaves bytes
    // over and the search for "data" fails. The fields are stored unchecked; callers must test the
    // layout before they divide by width or channels.
    byte fmt[16];
    if (Sys_StreamedRead(fmt, 1, 16, t->file) != 16)
        return 0;
    t->format = (int16_t)(fmt[0] | (fmt[1] << 8));
    t->channels = (int16_t)(fmt[2] | (fmt[3] << 8));
    t->rate = fmt[4] | (fmt[5] << 8) | (fmt[6] << 16) | ((int)fmt[7] << 24);
    // Bits per sample become bytes: 16 gives 2.
    t->width = (int16_t)(fmt[14] | (fmt[15] << 8)) / 8;
    return 1;
}

// Reads the header from the file's start: "fmt " right after the RIFF
// header, then "data". Prints why when the file cannot be played.
static int S_StreamReadHeader(streamTrack_t *t, const char *path, int music)
{
    byte riff[12];
    if (Sys_StreamedRead(riff, 1, 12, t->file) != 12 || S_StreamExpectChunk(t->file, "fmt ") < 0 ||
        !S_StreamReadFormat(t)) {
        Com_ConsolePrint("No fmt chunk in %s\n", path);
        return 0;
    }
    if (t->format != 1) {
        Com_ConsolePrint("Not a microsoft PCM format wav: %s\n", path);
        return 0;
    }
    // The mixer's raw rings take 8- or 16-bit mono or stereo data only.
    if ((t->width != 1 && t->width != 2) || (t->channels != 1 && t->channels != 2) || t->rate <= 0 ||
        t->rate > 192000) {
        Com_ConsolePrint("Unsupported sample layout in %s\n", path);
        return 0;
    }
    // Only a warning; the music plays on at its own rate and layout.
    if (music && (t->channels != 2 || t->rate != 22050))
        Com_ConsolePrint("WARNING: music file %s is not 22k stereo\n", path);
    int length = S_StreamExpectChunk(t->file, "data");
    if (length < 0) {
        Com_ConsolePrint("No data chunk in %s\n", path);
        return 0;
    }
    // Both count frames, not single samples: 88200 bytes of 16-bit stereo are 22050. The layout
    // check above keeps the divisor from being zero.
    t->samples = t->remaining = length / (t->width * t->channels);
    return 1;
}

static void S_CloseTrackFile(streamTrack_t *t)
{
    // Clearing the handle frees the track for reuse and makes a second call do nothing.
    if (t->file) {
        Sys_StreamedClose(t->file);
        FS_CloseHandle(t->file);
        t->file = 0;
    }
}

// The file a track's name stands for: at most 59 characters, with ".wav"
// added when its last component has no extension.
static void S_TrackPath(const char *intro, char path[MAX_YsPATH])
{
    Ys_strncpyz(path, intro, 60);
    // Only the last component is searched, so a dot in a directory name does not count:
    // "a.b/theme" becomes "a.b/theme.wav".
    const char *tail = strrchr(path, '/');
    if (!strchr(tail ? tail : path, '.'))
        Ys_strcat(path, MAX_YsPATH, ".wav");
}

static int S_OpenTrackFile(streamTrack_t *t, const char *intro, int music)
{
    char path[MAX_YsPATH];
    S_TrackPath(intro, path);
    // The track's old file is closed before the new one is tried, so a failed or empty name leaves
    // the track closed.
    S_CloseTrackFile(t);
    if (!intro[0])
        return 0;
    fsHandle_t file;
    FS_FOpenFileRead(path, &file, 1);
    if (!file) {
        Com_ConsolePrint("Couldn't open streaming sound file %s\n", path);
        return 0;
    }
    Sys_StreamedOpen(file);
    // Set before the header is read, because S_StreamReadHeader reads through t->file and the
    // failure path closes it.
    t->file = file;
    if (!S_StreamReadHeader(t, path, music)) {
        S_CloseTrackFile(t);
        return 0;
    }
    return 1;
}

void S_StartBackgroundTrack(const char *intro, const char *loop)
{
    if (!intro)
        intro = "";
    // Without a loop name the intro itself counts as one, so music repeats by default.
    if (!loop || !loop[0])
        loop = intro;
    Com_DeveloperPrint("S_StartBackgroundTrack( %s, %s )...\n", intro, loop);
    streamTrack_t *t = &s_tracks[0];
    Ys_strncpyz(t->loopName, loop, sizeof(t->loopName));
    // An empty intro leaves the current music open, but its loopName has already been replaced
    // above. If both names are empty, that music ends when its data runs out instead of rewinding.
    if (!intro[0]) {
        char path[MAX_YsPATH];
        S_TrackPath(intro, path);
        Com_DeveloperPrint("Fail to start: %s\n", path);
        return;
    }
    t->entnum = -1;
    t->entchannel = 0;
    t->attenuation = 0;
    if (!S_OpenTrackFile(t, intro, 1))
        return;
    // Clears a stop still pending from the previous music, which would otherwise close the new
    // file at the next update.
    t->stop = 0;
    Com_DeveloperPrint("S_StartBackgroundTrack - Success\n");
}

void S_StartStreamingSound(const char *intro, const char *loop, int entnum, int entchannel, int attenuation)
{
    // Streams start without a platform sound lock: the mixer and the stream
    // reader run on the main thread only.
    if (!s_soundStarted || s_soundMuted || S_ConnectionState() != CONN_ACTIVE)
        return;
    if (!intro)
        intro = "";
    // With only a loop name given, that file is played from the start. An empty loop name stays
    // empty here, so the stream plays once.
    if (!intro[0] && loop && loop[0])
        intro = loop;
    Com_DeveloperPrint("S_StartStreamingSound( %s, %s, %i, %i, %i )\n", intro, loop ? loop : "", entnum,
                       entchannel, attenuation);

    streamTrack_t *t = NULL;
    // A stream on the same entity and the same nonzero channel is replaced in its own track.
    // Channel 0 never matches, so such streams can overlap. Both searches start at 1 because track
    // 0 is the music.
    if (entnum >= 0) {
        for (int i = 1; i < MAX_STREAMING_TRACKS && !t; i++) {
            streamTrack_t *c = &s_tracks[i];
            if (c->file && c->entchannel && c->entchannel == entchannel && c->entnum == entnum) {
                c->stop = 1;
                t = c;
            }
        }
    }
    for (int i = 1; i < MAX_STREAMING_TRACKS && !t; i++) {
        if (!s_tracks[i].file)
            t = &s_tracks[i];
    }
    if (!t) {
        if (!s_mute->intValue)
            Com_ConsolePrint("S_StartStreamingSound: No free streaming tracks\n");
        return;
    }
    Ys_strncpyz(t->loopName, loop ? loop : "", sizeof(t->loopName));
    if (!S_OpenTrackFile(t, intro, 0))
        return;
    t->entnum = entnum;
    t->entchannel = entchannel;
    t->attenuation = attenuation;
    t->stop = 0;
}

// Leaves the ring alone, so pairs already queued can still be heard after the stop.
void S_StopStreamingTrack(int track)
{
    if (track < 0 || track >= MAX_STREAMING_TRACKS)
        return;
    if (s_tracks[track].file)
        s_tracks[track].stop = 1;
}

void S_EndBackgroundTrack(void)
{
    S_StopStreamingTrack(0);
}

void S_StopOpenTracks(void)
{
    // Starts at 1, so the music keeps playing.
    for (int i = 1; i < MAX_STREAMING_TRACKS; i++)
        S_StopStreamingTrack(i);
}

void S_CloseAllTracks(void)
{
    for (int i = 0; i < MAX_STREAMING_TRACKS; i++) {
        S_CloseTrackFile(&s_tracks[i]);
        s_tracks[i].stop = 0;
    }
}

// Volumes of a track for this frame.
static void S_TrackVolumes(int index, const streamTrack_t *t, float *left, float *right)
{
    if (index == 0) {
        *left = *right = s_musicvolume->floatValue;
    } else if (t->entnum >= 0 && t->entnum < MAX_SOUND_ENTITIES && t->attenuation) {
        int l, r;
        // Panning works on whole volumes of 0 to 255, and the division brings them back to 0 to 1:
        // a result of 51 becomes 0.2.
        S_PanAndAttenuate(s_entityOrigins[t->entnum], (int)(s_volume->floatValue * 255), &l, &r,
                          SOUND_DEFAULT_RANGE);
        *left = (float)l / 255.0f;
        *right = (float)r / 255.0f;
        if (*left > 1)
            *left = 1;
        if (*right > 1)
            *right = 1;
    } else {
        *left = *right = s_volume->floatValue;
    }
}

// Reads one track up to a full ring; 0 when a broken loop ends this
// frame's reading of every track.
static int S_UpdateTrack(int index)
{
    streamTrack_t *t = &s_tracks[index];
    rawSampleRing_t *ring = &s_rawRings[index];
    byte buffer[STREAM_READ_BYTES];
    int rewound = 0;
    // The open and the loop's rewind refuse any other layout, and stop the
    // track before it is read again.
    KEST_ASSERT((t->width == 1 || t->width == 2) && (t->channels == 1 || t->channels == 2) && t->rate > 0);

    // A ring that has fallen behind the clock restarts at the current time, so no data is spent on
    // time already past.
    if (ring->end < s_soundTime)
        ring->end = s_soundTime;
    while (ring->end < s_soundTime + RAW_RING_PAIRS) {
        int frameBytes = t->width * t->channels;
        // Converts the ring's free pairs to frames at the file's rate: 8192 free pairs at 22050 Hz
        // into a 44100 Hz output need 4096 frames. The product is 64-bit because 16384 pairs at
        // 192000 Hz already exceed an int.
        int n = (int)((int64_t)(s_soundTime - ring->end + RAW_RING_PAIRS) * t->rate / soundDma.speed);
        // The room left is worth less than one source frame; going on would loop without progress.
        if (n == 0)
            return 1;
        if (n > t->remaining)
            n = t->remaining;
        // Cuts to whole frames, so a read never ends between two channels or bytes of a sample.
        if (n * frameBytes > STREAM_READ_BYTES)
            n = STREAM_READ_BYTES / frameBytes;
        if (n > 0) {
            int bytes = n * frameBytes;
            if (Sys_StreamedRead(buffer, 1, bytes, t->file) != bytes) {
                Com_DeveloperPrint("StreamedRead failure on stream sound\n");
                t->stop = 1;
                return 1;
            }
            float left, right;
            S_TrackVolumes(index, t, &left, &right);
            // Nothing else in this loop moves ring->end, which the loop's condition depends on.
            S_RawSamples(n, t->rate, t->width, t->channels, buffer, left, right, index);
            t->remaining -= n;
        }
        if (t->remaining == 0) {
            // loopName only decides whether to repeat; the rewind below reads the same open file
            // again.
            if (!t->loopName[0]) {
                t->stop = 1;
                return 1;
            }
            // One rewind per call. A file whose data chunk is empty would otherwise rewind
            // forever.
            if (rewound)
                return 1;
            rewound = 1;
            byte riff[12];
            if (Sys_StreamedSeek(t->file, 0, FSSEEK_START) != 0 ||
                Sys_StreamedRead(riff, 1, 12, t->file) != 12 || S_StreamExpectChunk(t->file, "fmt ") < 0 ||
                !S_StreamReadFormat(t)) {
                t->stop = 1;
                return 1;
            }
            int length = S_StreamExpectChunk(t->file, "data");
            // The reread has overwritten the layout, so it is tested again before the division
            // below.
            int layoutOk = (t->width == 1 || t->width == 2) && (t->channels == 1 || t->channels == 2) &&
                           t->rate > 0 && t->rate <= 192000;
            if (length < 0 || !layoutOk) {
                t->stop = 1;
                return 0;
            }
            t->samples = t->remaining = length / (t->width * t->channels);
        }
    }
    return 1;
}

void S_UpdateStreams(void)
{
    // While muted, tracks keep their place in the file, and pending stops wait as well.
    if (s_mute->intValue)
        return;
    for (int i = 0; i < MAX_STREAMING_TRACKS; i++) {
        streamTrack_t *t = &s_tracks[i];
        // Handled before the volume test, so a stopped track is closed even at zero volume.
        if (t->stop) {
            S_CloseTrackFile(t);
            t->stop = 0;
            continue;
        }
        if (!t->file)
            continue;
        consoleVar_t *volume = i == 0 ? s_musicvolume : s_volume;
        // A track at zero volume is paused, not played silently: its file position stays put until
        // the volume is raised.
        if (volume->floatValue <= 0)
            continue;
        if (!S_UpdateTrack(i))
            return;
    }
}
