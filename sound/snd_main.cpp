// Start and stop of the sound system, the table of sound effects with its
// name hash, the mixing channels with their allocation and stealing rules,
// the queue of sound starts, and the sound console commands.
#include <stdlib.h>

#include "include/kest_assert.h"
#include "sound/snd_local.h"

sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
static sfx_t *s_sfxHash[SFX_HASH_SIZE];

mixChannel_t s_channels[MAX_MIX_CHANNELS];
// Head and tail of the free list as channel indexes, both -1 when it is empty. Channels are taken
// at the head and returned at the tail, so a channel just released is the last of the free ones to
// be used again.
static int s_freeHead = -1;
static int s_freeTail = -1;

// Starts wait here between S_QueueSoundEx and S_DrainStartQueue; the first s_numPending entries
// are valid.
static pendingSound_t s_pending[MAX_PENDING_SOUNDS];
static int s_numPending;

int s_soundStarted;
int s_soundMuted;
int s_paintedSinceClear;
int s_clearRequested;
void *s_soundLock;

consoleVar_t *s_mute, *s_volume, *s_musicvolume, *s_khz, *s_mixahead, *s_mixPreStep, *s_show, *s_testsound,
    *s_defaultsound, *s_nocompressed;
static consoleVar_t *s_initsound, *cl_cacheGathering;

int S_EngineClock(void)
{
    return Sys_ElapsedMsec();
}

int (*s_connectionState)(void);

// Starts are taken while disconnected or fully active. In every state between or outside these two
// they are dropped, not kept for later.
static int S_QueueAccepted(void)
{
    int state = S_ConnectionState();
    return state == CONN_DISCONNECTED || state == CONN_ACTIVE;
}

// ---------------------------------------------------------------- channels

void S_ReleaseChannel(mixChannel_t *ch)
{
    int index = (int)(ch - s_channels);
    // Only one-shot channels are on the free list (a loop channel is not).
    KEST_ASSERT(index >= 0 && index < MAX_MIX_CHANNELS);
    ch->thesfx = NULL;
    ch->ready = 0;
    // This channel becomes the last link, so its old time has to go before the previous tail is
    // pointed at it.
    ch->allocTime = -1;
    if (s_freeTail >= 0)
        s_channels[s_freeTail].allocTime = index;
    else
        s_freeHead = index;
    s_freeTail = index;
}

mixChannel_t *S_TakeFreeChannel(void)
{
    if (s_freeHead < 0)
        return NULL;
    // The list's links are channel indexes, kept in allocTime while free.
    KEST_ASSERT(s_freeHead < MAX_MIX_CHANNELS);
    mixChannel_t *ch = &s_channels[s_freeHead];
    // The link has to be read before allocTime is overwritten with the time below.
    s_freeHead = ch->allocTime;
    KEST_ASSERT(s_freeHead < MAX_MIX_CHANNELS);
    // The list is now empty. A tail left behind would make the next release write a link into the
    // allocTime of a channel that is playing.
    if (s_freeHead < 0)
        s_freeTail = -1;
    ch->allocTime = S_EngineClock();
    return ch;
}

void S_ResetChannels(void)
{
    memset(s_channels, 0, sizeof(s_channels));
    // Channel 95 is handed out first, channel 0 last.
    for (int i = MAX_MIX_CHANNELS - 1; i > 0; i--)
        s_channels[i].allocTime = i - 1;
    s_channels[0].allocTime = -1;
    s_freeHead = MAX_MIX_CHANNELS - 1;
    s_freeTail = 0;
    Com_DeveloperPrint("Channel memory manager started\n");
}

// ---------------------------------------------------------------- names

int S_SfxNameHash(const char *name)
{
    int hash = 0;
    for (int i = 0; name[i]; i++) {
        signed char c = (signed char)name[i];
        if (c >= 'A' && c <= 'Z')
            c = (signed char)(c - 'A' + 'a');
        // The extension is left out, so "a.wav" and "a.mp3" share bucket 23; the full comparison
        // still tells them apart.
        if (c == '.')
            break;
        if (c == '\\')
            c = '/';
        hash += c * (i + 119);
    }
    // The mask gives 0 to 127 even for a negative sum, which characters above 127 can produce, as
    // they count as negative here.
    return hash & (SFX_HASH_SIZE - 1);
}

// Names compare ignoring case, with a backslash equal to a slash, as the
// hash treats them.
static int S_SameSfxName(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca == '\\')
            ca = '/';
        if (cb == '\\')
            cb = '/';
        if (ca != cb)
            return 0;
        if (!ca)
            return 1;
    }
}

// Returns the record for a name and creates an unloaded one if there is none, so the result is
// never NULL. An overlong name or a full table is a fatal error. Loading is left to the caller.
sfx_t *S_FindName(const char *name)
{
    // The leading asterisk makes S_LoadSfxData refuse the name without touching the file system,
    // so an empty name ends up as a default sound.
    if (!name || !name[0])
        name = "*default*";
    if (strlen(name) >= MAX_YsPATH)
        Com_RaiseError(ERRLEVEL_FATAL, "Sound name too long: %s", name);
    if (cl_cacheGathering && cl_cacheGathering->intValue)
        Cbuf_ExecuteText(EXECWHEN_NOW, va("cache_usedfile sound %s\n", name));

    int bucket = S_SfxNameHash(name);
    for (sfx_t *sfx = s_sfxHash[bucket]; sfx; sfx = sfx->next) {
        if (S_SameSfxName(sfx->soundName, name))
            return sfx;
    }

    // An empty name marks a record as free; the table grows only when no such record lies below
    // s_numSfx.
    int i;
    for (i = 0; i < s_numSfx; i++) {
        if (!s_knownSfx[i].soundName[0])
            break;
    }
    if (i == s_numSfx) {
        if (s_numSfx == MAX_SFX)
            Com_RaiseError(ERRLEVEL_FATAL, "S_FindName: out of sfx_t");
        s_numSfx++;
    }
    sfx_t *sfx = &s_knownSfx[i];
    memset(sfx, 0, sizeof(*sfx));
    // The spelling of the first caller is kept, and it is also the file name that S_LoadSfxData
    // opens.
    Ys_strncpyz(sfx->soundName, name, sizeof(sfx->soundName));
    sfx->next = s_sfxHash[bucket];
    s_sfxHash[bucket] = sfx;
    return sfx;
}

// Gives the sound 512 samples in one chunk: a quiet ramp from 0 to 511 when s_defaultsound is set,
// otherwise silence. If the pool has no chunk, the sound is left empty with length 0.
void S_FillPlaceholderSfx(sfx_t *sfx)
{
    S_FreeSfxChunks(sfx);
    sampleChunk_t *chunk = S_PoolTakeChunk();
    sfx->soundCoding = SFXCODING_PCM16;
    if (!chunk) {
        sfx->soundLength = 0;
        return;
    }
    int ramp = s_defaultsound && s_defaultsound->intValue;
    for (int i = 0; i < 512; i++)
        chunk->data.samples[i] = (int16_t)(ramp ? i : 0);
    sfx->soundData = chunk;
    sfx->soundLength = 512;
}

void S_EnsureSfxLoaded(sfx_t *sfx)
{
    if (!S_LoadSfxData(sfx))
        sfx->defaultSound = 1;
    // Set after a failure too, so that S_QueueSoundEx does not go back to the file on each start
    // of a missing sound.
    sfx->inMemory = 1;
}

// ---------------------------------------------------------------- registration

void S_StartRegistration(void)
{
    s_soundMuted = 0;
    if (s_numSfx == 0) {
        S_PoolStart();
        memset(s_knownSfx, 0, sizeof(s_knownSfx));
        memset(s_sfxHash, 0, sizeof(s_sfxHash));
        sfx_t *placeholder = S_FindName("***DEFAULT***");
        S_FillPlaceholderSfx(placeholder);
        placeholder->inMemory = 1;
    }
}

// Returns the handle, or 0 when the sound system is not started, the name is too long or the sound
// cannot be loaded. A sound without chunks, whether evicted or failed earlier, is loaded again on
// each call.
int S_RegisterSfx(const char *name, int compressed)
{
    if (!s_soundStarted)
        return 0;
    if (!name)
        name = "";
    // Tested here as well because S_FindName treats the same length as a fatal error.
    if (strlen(name) >= MAX_YsPATH) {
        Com_DeveloperPrint("Sound name exceeds MAX_YsPATH\n");
        return 0;
    }
    sfx_t *sfx = S_FindName(name);
    if (!sfx->soundData) {
        sfx->inMemory = 0;
        sfx->defaultSound = 0;
        sfx->soundCompressed = compressed;
        S_EnsureSfxLoaded(sfx);
    }
    if (sfx->defaultSound) {
        if (Cvar_IntValue("developer"))
            Com_DeveloperPrint(S_COLOUR_YELLOW "WARNING: could not find %s - using default\n",
                               sfx->soundName);
        return 0;
    }
    return (int)(sfx - s_knownSfx);
}

// ---------------------------------------------------------------- starts

void S_QueueSoundEx(const float *origin, int entnum, int entchannel, int sfx, int flags)
{
    if (!s_soundStarted || s_soundMuted || !S_QueueAccepted())
        return;
    if (s_numPending >= MAX_PENDING_SOUNDS)
        return;
    pendingSound_t *p = &s_pending[s_numPending];
    // The position is copied, so the caller's vector need not outlive this call.
    if (origin) {
        VectorCopy(origin, p->origin);
        p->hasOrigin = 1;
    } else {
        VectorClear(p->origin);
        p->hasOrigin = 0;
    }
    p->entnum = entnum;
    p->entchannel = entchannel;
    p->sfx = sfx;
    p->flags = flags;
    // Loading happens here because S_StartSound does not load anything. A handle out of range is
    // still queued; S_StartSound reports and skips it.
    if (sfx >= 0 && sfx < s_numSfx && !s_knownSfx[sfx].inMemory)
        S_EnsureSfxLoaded(&s_knownSfx[sfx]);
    s_numPending++;
}

void S_QueueSound(const float *origin, int entnum, int entchannel, int sfx)
{
    S_QueueSoundEx(origin, entnum, entchannel, sfx, 0);
}

// The queued starts run at the beginning of a mixing pass. The queue is
// emptied first: a start that raises an error must not come back.
void S_DrainStartQueue(void)
{
    int count = s_numPending;
    s_numPending = 0;
    for (int i = 0; i < count; i++) {
        pendingSound_t *p = &s_pending[i];
        S_StartSound(p->hasOrigin ? p->origin : NULL, p->entnum, p->entchannel, p->sfx, p->flags);
    }
}

// Plays from the listener's entity, so the start goes through the queue and gets full volume
// without panning.
void S_StartLocalSound(int sfx, int entchannel)
{
    if (!s_soundStarted || s_soundMuted)
        return;
    if (sfx < 0 || sfx >= s_numSfx) {
        Com_DeveloperPrint(S_COLOUR_YELLOW "S_StartLocalSound: handle %i out of range\n", sfx);
        return;
    }
    S_QueueSound(NULL, s_listenerEntity, entchannel, sfx);
}

// Decides whether a new start ends a sound on the same entity and channel. The order of the tests
// is the priority: SOUNDFLAG_CUT_ALL on the new sound beats SOUNDFLAG_NEVER_CUT on the old one,
// which beats SOUNDFLAG_CUTTABLE. Otherwise the new sound must request the cut and the old one
// must permit it.
static int S_ChannelCut(const mixChannel_t *ch, int newFlags)
{
    if (newFlags & SOUNDFLAG_CUT_ALL)
        return 1;
    if (ch->flags & SOUNDFLAG_NEVER_CUT)
        return 0;
    if (ch->flags & SOUNDFLAG_CUTTABLE)
        return 1;
    return (newFlags & SOUNDFLAG_REQUEST_CUT) && (ch->flags & SOUNDFLAG_CUT_BY_REQUEST);
}

// Whether the stealing steps may take a channel at all.
static int S_ChannelStealable(const mixChannel_t *ch)
{
    return ch->entnum != s_listenerEntity && ch->entchannel != LISTENER_CHANNEL_NEVER_STOLEN;
}

// Picks a channel in a fixed order: one already playing this sound for the same entity and
// channel, then a free one, then a stolen one. The channel is filled in completely before ready is
// set.
void S_StartSound(const float *origin, int entnum, int entchannel, int handle, int flags)
{
    if (!s_soundStarted || s_soundMuted)
        return;
    // Without an origin the entity number indexes s_entityOrigins below. With one it is not used
    // as an index, so any number will do.
    if (!origin && (entnum < 0 || entnum >= MAX_SOUND_ENTITIES))
        Com_RaiseError(ERRLEVEL_DROP, "S_StartSound: bad entitynum %i", entnum);
    if (handle < 0 || handle >= s_numSfx) {
        Com_DeveloperPrint(S_COLOUR_YELLOW "S_StartSound: handle %i out of range\n", handle);
        return;
    }
    sfx_t *sfx = &s_knownSfx[handle];
    if (s_show->intValue == 1)
        Com_ConsolePrint("%i : %s\n", s_paintedTime, sfx->soundName);
    sfx->lastTimeUsed = S_EngineClock();

    // A stream on the same entity channel gives way to the new sound. Track 0 is not searched, and
    // channel 0 stops no stream.
    if (entnum >= 0 && entchannel) {
        for (int i = 1; i < MAX_STREAMING_TRACKS; i++) {
            streamTrack_t *t = &s_tracks[i];
            if (t->file && t->entnum == entnum && t->entchannel == entchannel) {
                t->stop = 1;
                break;
            }
        }
    }

    // The walk goes over the array, not the free list, so releasing inside it is fine. Cutting
    // before the search lets the new sound use a channel freed here.
    for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
        mixChannel_t *ch = &s_channels[i];
        if (ch->thesfx && ch->entnum == entnum && ch->entchannel == entchannel && S_ChannelCut(ch, flags))
            S_ReleaseChannel(ch);
    }

    mixChannel_t *chosen = NULL;
    // The same sound still playing here is restarted in place instead of layered. Free channels
    // cannot match, as their thesfx is NULL.
    for (int i = 0; i < MAX_MIX_CHANNELS && !chosen; i++) {
        mixChannel_t *ch = &s_channels[i];
        if (ch->thesfx == sfx && ch->entnum == entnum && ch->entchannel == entchannel &&
            !(ch->flags & SOUNDFLAG_NEVER_CUT))
            chosen = ch;
    }
    if (!chosen)
        chosen = S_TakeFreeChannel();
    // The free list is empty, so every allocTime is a real time. The first pass looks at this
    // entity's own channels, where one playing the same sound wins at once and otherwise the
    // oldest does.
    if (!chosen) {
        // The comparison is strict: for a start at 9000, a channel from 8200 is taken before one
        // from 8700, and one also allocated at 9000 is left alone.
        int oldest = sfx->lastTimeUsed;
        for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
            mixChannel_t *ch = &s_channels[i];
            if (ch->entnum != entnum || !S_ChannelStealable(ch))
                continue;
            if (ch->thesfx == sfx) {
                chosen = ch;
                break;
            }
            if (ch->allocTime < oldest) {
                oldest = ch->allocTime;
                chosen = ch;
            }
        }
        // The second pass takes the oldest stealable channel of any entity. The listener's starts
        // always get here when no channel is free, since the first pass cannot take the listener's
        // own channels.
        if (!chosen) {
            oldest = sfx->lastTimeUsed;
            for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
                mixChannel_t *ch = &s_channels[i];
                if (S_ChannelStealable(ch) && ch->allocTime < oldest) {
                    oldest = ch->allocTime;
                    chosen = ch;
                }
            }
        }
        if (!chosen)
            return; // every channel is protected: the new sound is dropped
        // A stolen channel did not pass through S_TakeFreeChannel, so its age is renewed here;
        // otherwise it would look oldest again and be stolen first.
        chosen->allocTime = sfx->lastTimeUsed;
    }

    if (origin) {
        VectorCopy(origin, chosen->origin);
        chosen->fixedOrigin = 1;
    } else {
        // The old origin stays in the channel but no longer counts; the volumes below come from
        // the entity's position.
        chosen->fixedOrigin = 0;
    }
    chosen->flags = flags;
    chosen->thesfx = sfx;
    chosen->entchannel = entchannel;
    chosen->entnum = entnum;
    chosen->master_vol = 127;
    chosen->leftvol = 127;
    chosen->rightvol = 127;
    // The listener's own sounds play at full volume from their first pass,
    // as every later spatialisation gives them.
    if (entnum != s_listenerEntity)
        S_PanAndAttenuate(origin ? origin : s_entityOrigins[entnum], 127, &chosen->leftvol, &chosen->rightvol,
                          SOUND_DEFAULT_RANGE);
    // The largest possible value, as the sample position of the start is not decided here.
    chosen->startSample = INT_MAX;
    chosen->ready = 1;
}

// ---------------------------------------------------------------- stopping

void S_ClearOutputBuffer(void)
{
    if (!s_soundStarted || !s_paintedSinceClear)
        return;
    s_paintedSinceClear = 0;
    s_clearRequested = 1;
    S_UpdateFrame();
}

void S_StopAll(void)
{
    if (!s_soundStarted)
        return;
    S_StopOpenTracks();
    S_EndBackgroundTrack();
    S_ClearOutputBuffer();
}

// The mute lasts until S_StartRegistration, and it is set even when the sound system is not
// started.
void S_StopAllAndMute(void)
{
    S_StopAll();
    s_soundMuted = 1;
}

void S_ClearLoops(void)
{
    s_numLoops = 0;
}

// ---------------------------------------------------------------- commands

static void S_PlayCommand_f(void)
{
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        char name[MAX_YsPATH];
        Ys_strncpyz(name, Cmd_Arg(i), sizeof(name));
        // The extension is added only if the argument has no dot anywhere, so a dot in a directory
        // name also prevents it.
        if (!strchr(Cmd_Arg(i), '.'))
            Ys_strcat(name, sizeof(name), ".wav");
        int handle = S_RegisterSfx(name, 0);
        // Handle 0 means the registration failed, so nothing is played.
        if (handle)
            S_StartLocalSound(handle, 6);
    }
}

static void S_MusicCommand_f(void)
{
    int c = Cmd_ArgCount();
    // With a single name the same file is passed as both intro and loop.
    if (c == 2) {
        S_StartBackgroundTrack(Cmd_Arg(1), Cmd_Arg(1));
    } else if (c == 3) {
        char intro[MAX_YsPATH];
        Ys_strncpyz(intro, Cmd_Arg(1), sizeof(intro));
        Ys_strncpyz(s_backgroundFile, Cmd_Arg(2), sizeof(s_backgroundFile));
        S_StartBackgroundTrack(intro, s_backgroundFile);
    } else {
        Com_ConsolePrint("music <musicfile> [loopfile]\n");
    }
}

static void S_StreamingSoundCommand_f(void)
{
    int c = Cmd_ArgCount();
    if (c == 2) {
        // Entity -1 with channel 0 stands for no entity: S_StartSound looks for a stream to stop
        // only for entity 0 and up with a nonzero channel.
        S_StartStreamingSound(Cmd_Arg(1), NULL, -1, 0, 0);
    } else if (c == 5) {
        char name[MAX_YsPATH];
        Ys_strncpyz(name, Cmd_Arg(1), sizeof(name));
        int entnum = atoi(Cmd_Arg(2));
        int channel = atoi(Cmd_Arg(3));
        int attenuation = atoi(Cmd_Arg(4));
        S_StartStreamingSound(name, NULL, entnum, channel, attenuation);
    } else {
        Com_ConsolePrint("streamingsound <soundfile> [entnum channel attenuation]\n");
    }
}

static void S_ListSfx_f(void)
{
    // In the order of sfxCoding_t. The mask below keeps the index within these four names.
    static const char *codingNames[] = { "16bit", "adpcm", "daub4", "mulaw" };
    int total = 0;
    for (int i = 0; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        total += sfx->soundLength;
        Com_ConsolePrint("%6i[%s] : %s[%s]\n", sfx->soundLength, codingNames[sfx->soundCoding & 3],
                         sfx->soundName, sfx->inMemory ? "resident " : "paged out");
    }
    Com_ConsolePrint("Total resident: %i\n", total);
    Com_ConsolePrint("%d bytes free sound buffer memory, %d total used\n", s_poolFreeBytes, s_poolTotalTaken);
}

void S_PrintInfo_f(void)
{
    Com_ConsolePrint("----- Sound Info -----\n");
    if (s_soundStarted) {
        if (s_soundMuted)
            Com_ConsolePrint("sound system is muted\n");
        // Prints 1 for two output channels and 0 for one.
        Com_ConsolePrint("%5d stereo\n", soundDma.channels - 1);
        Com_ConsolePrint("%5d samples\n", soundDma.samples);
        Com_ConsolePrint("%5d samplebits\n", soundDma.samplebits);
        Com_ConsolePrint("%5d submission_chunk\n", soundDma.submission_chunk);
        Com_ConsolePrint("%5d speed\n", soundDma.speed);
        // The cast keeps the low 32 bits of the address, which is all the format prints.
        Com_ConsolePrint("0x%x dma buffer\n", (unsigned)(uintptr_t)soundDma.buffer);
        if (s_backgroundFile[0])
            Com_ConsolePrint("Background file: %s\n", s_backgroundFile);
        else
            Com_ConsolePrint("No background file.\n");
    } else {
        Com_ConsolePrint("sound system not started\n");
    }
    Com_ConsolePrint("----------------------\n");
}

static void S_StopAll_f(void)
{
    S_StopAll();
}

// Shared by S_SystemInit and S_SystemShutdown, so a command added here is both registered and
// removed.
static const struct {
    const char *name;
    cmdHandler_t handler;
} s_commands[] = {
    { "play", S_PlayCommand_f },
    { "music", S_MusicCommand_f },
    { "streamingsound", S_StreamingSoundCommand_f },
    { "s_list", S_ListSfx_f },
    { "s_stop", S_StopAll_f },
    { "s_info", S_PrintInfo_f },
};

// ---------------------------------------------------------------- start and stop

static void S_RegisterVariables(void)
{
    s_mute = Cvar_Get("s_mute", "0", CVF_TEMP);
    s_volume = Cvar_Get("s_volume", "0.8", CVF_ARCHIVE);
    s_musicvolume = Cvar_Get("s_musicvolume", "0.25", CVF_ARCHIVE);
    Cvar_Get("s_separation", "0.5", CVF_ARCHIVE);
    Cvar_Get("s_doppler", "1", CVF_ARCHIVE);
    s_khz = Cvar_Get("s_khz", "22", CVF_ARCHIVE);
    s_mixahead = Cvar_Get("s_mixahead", "0.2", CVF_ARCHIVE);
    s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVF_ARCHIVE);
    s_show = Cvar_Get("s_show", "0", CVF_CHEAT);
    s_testsound = Cvar_Get("s_testsound", "0", CVF_CHEAT);
    s_defaultsound = Cvar_Get("s_defaultsound", "0", CVF_ARCHIVE);
    Cvar_Get("s_wavonly", "0", CVF_ARCHIVE | CVF_LATCH);
    cl_cacheGathering = Cvar_Get("cl_cacheGathering", "0", 0);
    s_nocompressed = Cvar_Get("s_nocompressed", "0", CVF_INIT);
    s_initsound = Cvar_Get("s_initsound", "1", 0);
}

// Does nothing if already started. s_soundStarted is set only once the output has opened, so after
// a failure the entry points that test it return early.
void S_SystemInit(void)
{
    if (s_soundStarted)
        return;
    Com_ConsolePrint("\n------- sound initialization -------\n");
    S_RegisterVariables();
    // Leaves before the lock, the commands and the output are set up; the variables stay
    // registered.
    if (!s_initsound->intValue) {
        Com_ConsolePrint("not initializing.\n");
        Com_ConsolePrint("------------------------------------\n");
        return;
    }
    s_soundLock = Sys_SoundLockCreate();
    for (unsigned i = 0; i < sizeof(s_commands) / sizeof(s_commands[0]); i++)
        Cmd_AddCommand(s_commands[i].name, s_commands[i].handler);
    int opened = SNDDMA_Open();
    Com_ConsolePrint("------------------------------------\n");
    if (!opened)
        return; // the output has said why
    // The records go with the hash: sounds are registered again (and loaded
    // at the new output rate) after a restart instead of filling the table
    // with copies; starts queued with old handles are dropped.
    for (int i = 0; i < s_numSfx; i++)
        S_FreeSfxChunks(&s_knownSfx[i]);
    // The chunks had to be freed first, while the count still covered their records. Zero makes
    // the next S_StartRegistration clear the table and build the placeholder at index 0 again.
    s_numSfx = 0;
    s_numLoops = 0;
    s_numPending = 0;
    memset(s_sfxHash, 0, sizeof(s_sfxHash));
    s_soundStarted = 1;
    // Starts are refused until S_StartRegistration has run.
    s_soundMuted = 1;
    S_ResetSoundTime();
    S_StopAll();
    S_PrintInfo_f();
    S_ResetChannels();
}

// Stops the streams before the output closes. The sound records and their chunks are kept; the
// next successful S_SystemInit frees them.
void S_SystemShutdown(void)
{
    if (!s_soundStarted)
        return;
    // Stream files would otherwise stay open across a sound restart, and
    // "s_info" would name a background file that no longer plays.
    S_CloseAllTracks();
    s_backgroundFile[0] = 0;
    SNDDMA_Close();
    S_ResetMixState();
    s_soundStarted = 0;
    s_soundMuted = 1;
    for (unsigned i = 0; i < sizeof(s_commands) / sizeof(s_commands[0]); i++)
        Cmd_DeleteCommand(s_commands[i].name);
}
