// Sound registration, the name hash and table limit, the placeholder,
// eviction by last use, the start queue and the channel rules.
#include "fixtures/fresh_process.h"
#include "fixtures/sound_fixture.h"

// Checks how sounds get their handles, how their samples share one pool, and how queued starts are
// given channels. Apart from the name hash and death tests, the tests run on fixtures derived from
// SoundTest, register WAV files they have written, and read the engine's globals, such as
// s_knownSfx, s_poolFreeBytes and s_channels, directly. A start takes two steps, S_QueueSound and
// then Update, so a test must update before it looks at the channels. Where age decides who gives
// way, the test sets fakeSoundClock by hand. Handle 0 is the placeholder and also the result of a
// failed registration.
TEST(SoundNameHash, CaseSlashesAndExtensionsHashAlike)
{
    struct {
        const char *a, *b;
    } same[] = {
        { "sound/weapons/Fire.wav", "SOUND\\WEAPONS\\fire.wav" },
        { "sound/a.wav", "sound/a.ogg" },
        { "sound/a.wav", "sound/a" },
    };
    for (auto &c : same)
        EXPECT_EQ(S_SfxNameHash(c.a), S_SfxNameHash(c.b)) << c.a << " / " << c.b;
    EXPECT_NE(S_SfxNameHash("sound/a.wav"), S_SfxNameHash("sound/b.wav"));
    for (const char *name : { "x", "sound/long/name/here.wav", "\xff\xfe" }) {
        int h = S_SfxNameHash(name);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, SFX_HASH_SIZE);
    }
}

class SoundRegistration : public SoundTest {};

TEST_F(SoundRegistration, NamesFindOneRecordIgnoringCaseAndSlashes)
{
    WriteWav("sound/Ding.wav", 22050, 2, 1, Ramp(100, 50));
    int a = S_RegisterSfx("sound/Ding.wav", 0);
    ASSERT_GT(a, 0);
    EXPECT_EQ(S_RegisterSfx("SOUND\\ding.wav", 0), a);
    // The file is already at the output rate, so its 100 samples are kept one for one.
    EXPECT_EQ(s_knownSfx[a].soundLength, 100);
    EXPECT_EQ(s_numSfx, 2); // the placeholder and this one
}

TEST_F(SoundRegistration, MissingFilesAndBadNamesGiveThePlaceholder)
{
    EXPECT_STREQ(s_knownSfx[0].soundName, "***DEFAULT***");
    EXPECT_EQ(s_knownSfx[0].soundLength, 512);
    EXPECT_EQ(S_RegisterSfx("sound/missing.wav", 0), 0);
    // The failed registration has left a record under this name. It counts as in memory though it
    // has no samples of its own, and defaultSound sends users to the placeholder.
    sfx_t *missing = S_FindName("sound/missing.wav");
    EXPECT_TRUE(missing->defaultSound);
    EXPECT_TRUE(missing->inMemory);
    EXPECT_EQ(missing->soundData, nullptr);
    // A name of 64 characters is turned away here with handle 0, while S_FindName ends the program
    // on such a name.
    EXPECT_EQ(S_RegisterSfx(std::string(64, 'a').c_str(), 0), 0);
    EXPECT_EQ(S_RegisterSfx("*internal", 0), 0);

    // A file that appears later loads at the next registration.
    WriteWav("sound/missing.wav", 22050, 2, 1, Ramp(10));
    // The record made by the first failure must not block this: it is marked inMemory, yet the
    // file is tried again.
    EXPECT_GT(S_RegisterSfx("sound/missing.wav", 0), 0);

    // Without a started system nothing registers.
    S_SystemShutdown();
    // A second shutdown in a row must do no harm.
    S_SystemShutdown();
    // The file exists and loaded a moment ago, so the 0 can come only from the stopped system.
    EXPECT_EQ(S_RegisterSfx("sound/missing.wav", 0), 0);
}

TEST_F(SoundRegistration, PlaceholderIsARampWithTheSetting)
{
    EXPECT_EQ(s_knownSfx[0].soundData->data.samples[511], 0);
    Cvar_Assign("s_defaultsound", "1");
    // Changing the setting does not touch samples already stored, so the placeholder is filled
    // again by hand.
    S_FillPlaceholderSfx(&s_knownSfx[0]);
    EXPECT_EQ(s_knownSfx[0].soundData->data.samples[0], 0);
    EXPECT_EQ(s_knownSfx[0].soundData->data.samples[511], 511);
}

TEST_F(SoundRegistration, TableHoldsAtMost4096Sounds)
{
    // Counting from s_numSfx makes the number in each name equal to its slot, so sound/n17.wav
    // lands in slot 17. S_FindName makes the records without needing any files.
    for (int i = s_numSfx; i < MAX_SFX; i++)
        S_FindName(va("sound/n%i.wav", i));
    EXPECT_EQ(s_numSfx, MAX_SFX);
    EXPECT_EQ(S_FindName("sound/n17.wav"), &s_knownSfx[17]);
    // The exit happens in a child process, so this process and its full table live on for the next
    // check.
    EXPECT_EXIT(S_FindName("sound/onemore.wav"), ::testing::ExitedWithCode(1), "S_FindName: out of sfx_t");
    // The table is still full here, so this message also shows that the length is checked before
    // the free slot is looked for.
    EXPECT_EXIT(S_FindName(std::string(64, 'b').c_str()), ::testing::ExitedWithCode(1),
                "Sound name too long");
}

TEST_F(SoundRegistration, RestartsReloadSoundsWithoutGrowingTheTable)
{
    WriteWav("sound/a.wav", 22050, 2, 1, Ramp(2000, 4));
    WriteWav("sound/b.wav", 22050, 2, 1, Ramp(300, 2));
    int a = S_RegisterSfx("sound/a.wav", 0);
    int b = S_RegisterSfx("sound/b.wav", 0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int count = s_numSfx;
    int freeBytes = s_poolFreeBytes;
    // Each restart re-registers the same sounds (as the modules do); the
    // table must not fill up over many restarts.
    for (int restart = 0; restart < 3; restart++) {
        S_SystemShutdown();
        // The rate has to change while the system is down, because S_SystemInit takes it up. The
        // middle restart runs at half rate and the last one returns to 22050.
        FakeOutput().speed = restart == 1 ? 11025 : 22050;
        S_SystemInit();
        S_StartRegistration();
        // Slots are given in order of registration, so the same order yields the same handles.
        EXPECT_EQ(S_RegisterSfx("sound/a.wav", 0), a);
        EXPECT_EQ(S_RegisterSfx("sound/b.wav", 0), b);
        EXPECT_EQ(s_numSfx, count);
        // Sounds are loaded again at the new output rate.
        EXPECT_EQ(s_knownSfx[a].soundLength, restart == 1 ? 1000 : 2000);
        // At half rate output sample 10 comes from source sample 20, which is 20 * 4 = 80. At full
        // rate it is 10 * 4 = 40.
        EXPECT_EQ(SfxSamples(&s_knownSfx[a])[10], restart == 1 ? 80 : 40);
    }
    // The last restart ran at the first rate, so the sounds need the same chunks as before, and
    // any chunk not given back by a shutdown would show as a difference.
    EXPECT_EQ(s_poolFreeBytes, freeBytes);
}

// The pool is sized once, at the first registration of the run: a small
// one needs a fresh copy of the program, where the sound system starts
// (this process's pool is never made small for the tests after these).
class SoundSmallPool : public SoundTest {
  protected:
    // Left empty so that no sound system starts in this process. WithSmallPool calls the real
    // set-up and tear-down in the fresh one.
    void SetUp() override {}
    void TearDown() override {}
    void ConfigureOutput() override { Cvar_Get("com_soundMegs", "1", CVF_ARCHIVE | CVF_LATCH); }
    template <typename F> void WithSmallPool(F body)
    {
        InFreshProcess(
            [&] {
                SoundTest::SetUp();
                // A failed ASSERT leaves only the function it stands in, so the body has to be
                // held back explicitly when the set-up failed.
                if (!HasFatalFailure())
                    body();
            },
            [&] { SoundTest::TearDown(); });
    }
};

TEST_F(SoundSmallPool, FullPoolEvictsTheLeastRecentlyUsedSound)
{
    WithSmallPool([&] {
        // 512 chunks of 1024 samples: each sound takes 200 chunks.
        for (const char *name : { "sound/a.wav", "sound/b.wav", "sound/c.wav" })
            WriteWav(name, 22050, 2, 1, Ramp(200 * 1024, 3));
        fakeSoundClock = 2000;
        int a = S_RegisterSfx("sound/a.wav", 0);
        fakeSoundClock = 3000;
        int b = S_RegisterSfx("sound/b.wav", 0);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        // a was started more recently than b was loaded.
        fakeSoundClock = 4000;
        // Written straight into the record instead of playing the sound. Without it a, loaded at
        // 2000, would be older than b, loaded at 3000, and would be evicted in its place.
        s_knownSfx[a].lastTimeUsed = 3500;
        fakeSoundClock = 5000;
        // a and b hold 400 of the 512 chunks, so at most 112 are left for the 200 that c needs.
        // Giving up one of the two is enough.
        int c = S_RegisterSfx("sound/c.wav", 0);
        ASSERT_GT(c, 0);
        EXPECT_EQ(ChunkCount(&s_knownSfx[c]), 200);
        EXPECT_EQ(s_knownSfx[b].soundData, nullptr);
        EXPECT_FALSE(s_knownSfx[b].inMemory);
        EXPECT_EQ(ChunkCount(&s_knownSfx[a]), 200);

        // An evicted sound is loaded again when it is started.
        fakeSoundClock = 6000;
        // The load happens in the queueing call itself, with no update in between. a and c fill
        // 400 chunks by now, so room has to be made once more.
        S_QueueSound(nullptr, 1, 1, b);
        EXPECT_TRUE(s_knownSfx[b].inMemory);
        EXPECT_EQ(ChunkCount(&s_knownSfx[b]), 200);
        EXPECT_EQ(SfxSamples(&s_knownSfx[b])[1000], 3000);
    });
}

TEST_F(SoundSmallPool, ASoundLargerThanThePoolFailsWithoutHanging)
{
    WithSmallPool([&] {
        // This needs 600 chunks and the pool has 512, so evicting everything else would still not
        // make room. The search for space has to end by itself.
        WriteWav("sound/huge.wav", 22050, 2, 1, Ramp(600 * 1024));
        EXPECT_EQ(S_RegisterSfx("sound/huge.wav", 0), 0);
        EXPECT_EQ(S_FindName("sound/huge.wav")->soundData, nullptr);
        // The pool is whole again afterwards, less what the placeholder keeps
        // (it may have been given up).
        EXPECT_GE(s_poolFreeBytes, 511 * SAMPLE_CHUNK_BYTES);
        // The failure must leave the pool usable for the next sound.
        WriteWav("sound/small.wav", 22050, 2, 1, Ramp(2000));
        EXPECT_GT(S_RegisterSfx("sound/small.wav", 0), 0);
    });
}

// ---------------------------------------------------------------- starts and channels

#if KEST_ASSERTS
// Only the one-shot channels are on the free list: a loop channel handed
// to it would link a number outside the table.
TEST(SoundChannelsDeathTest, ReleasingALoopChannelAborts)
{
    EXPECT_DEATH(S_ReleaseChannel(&s_loopChannels[0]),
                 "assertion failed: index >= 0 && index < MAX_MIX_CHANNELS");
}
#endif

class SoundChannels : public SoundTest {
  protected:
    int sfxA = 0, sfxB = 0;
    void SetUp() override
    {
        SoundTest::SetUp();
        // 40000 samples last about 1.8 seconds at 22050 Hz, long enough to keep a channel busy
        // while a test looks at it.
        WriteWav("sound/a.wav", 22050, 2, 1, Ramp(40000));
        WriteWav("sound/b.wav", 22050, 2, 1, Ramp(40000, 2));
        sfxA = S_RegisterSfx("sound/a.wav", 0);
        sfxB = S_RegisterSfx("sound/b.wav", 0);
        // Makes entity 0 the listener, which the stealing test depends on.
        ListenerAtOrigin(0);
    }
    int Busy()
    {
        int n = 0;
        for (auto &ch : s_channels)
            n += ch.thesfx != nullptr;
        return n;
    }
    // Returns the first match in table order. Two channels may carry the same pair of numbers when
    // a sound was not cut, so tests that expect this count the channels instead.
    mixChannel_t *Find(int entnum, int entchannel)
    {
        for (auto &ch : s_channels)
            if (ch.thesfx && ch.entnum == entnum && ch.entchannel == entchannel)
                return &ch;
        return nullptr;
    }
};

TEST_F(SoundChannels, StartsWaitInTheQueueForTheNextUpdate)
{
    S_QueueSound(nullptr, 3, 1, sfxA);
    EXPECT_EQ(Busy(), 0);
    Update();
    ASSERT_EQ(Busy(), 1);
    EXPECT_EQ(Find(3, 1)->master_vol, 127);
    // After the update the channel must have a real start position, with INT_MAX no longer in
    // place.
    EXPECT_NE(Find(3, 1)->startSample, INT_MAX);
}

TEST_F(SoundChannels, StartsQueuedBeforeARestartAreDropped)
{
    // The handles of the old table mean other sounds after a restart.
    S_QueueSound(nullptr, 3, 1, sfxA);
    S_SystemShutdown();
    S_SystemInit();
    S_StartRegistration();
    // b is registered first this time and takes the slot a had, so a start left over from before
    // the restart would play the wrong sound.
    ASSERT_EQ(S_RegisterSfx("sound/b.wav", 0), sfxA);
    ListenerAtOrigin(0);
    Update();
    EXPECT_EQ(Busy(), 0);
}

TEST_F(SoundChannels, StartsAreAcceptedOnlyWhileDisconnectedOrActive)
{
    struct {
        int state;
        int accepted;
    } cases[] = { { CONN_UNINITIALIZED, 0 }, { CONN_DISCONNECTED, 1 }, { CONN_CONNECTING, 0 },
                  { CONN_LOADING, 0 },       { CONN_PRIMED, 0 },       { CONN_ACTIVE, 1 } };
    // Each case gets its own entity, so a channel still playing from an earlier case cannot pass
    // for an accepted start.
    int entity = 10;
    for (auto &c : cases) {
        fakeConnectionState = c.state;
        S_QueueSound(nullptr, entity, 1, sfxA);
        Update();
        EXPECT_EQ(Find(entity, 1) != nullptr, (bool)c.accepted) << "state " << c.state;
        entity++;
    }
}

TEST_F(SoundChannels, TheQueueHolds64Starts)
{
    // Every start has a different entity, so none reuses another's channel, and 96 channels are
    // more than enough. The 64 that play are therefore the limit of the queue, and six starts are
    // lost.
    for (int i = 0; i < 70; i++)
        S_QueueSound(nullptr, 100 + i, 1, sfxA);
    Update();
    EXPECT_EQ(Busy(), 64);
}

TEST_F(SoundChannels, BadHandlesAndEntitiesAreRefused)
{
    S_QueueSound(nullptr, 1, 1, 999);
    S_QueueSound(nullptr, 1, 1, -1);
    Update();
    EXPECT_EQ(Busy(), 0);
    // Handle 4000 lies inside the table of 4096 but no sound has been registered there.
    S_StartLocalSound(4000, 1);
    // Both calls are inside the lambda, so the check holds whichever of them raises the error.
    EXPECT_TRUE(RaisesLaterDrop([&] {
        S_QueueSound(nullptr, 1025, 1, sfxA);
        Update();
    }));
    EXPECT_NE(strstr(com_errorText, "S_StartSound: bad entitynum 1025"), nullptr);
    // The bad start is gone: the next update runs normally.
    Update();
    // With an origin any entity number is fine.
    vector3_t origin = { 10, 0, 0 };
    S_QueueSound(origin, 2000, 1, sfxA);
    Update();
    // Only the start with an origin plays. This count also shows that handle 4000 and entity 1025
    // left no channel behind.
    EXPECT_EQ(Busy(), 1);
}

TEST_F(SoundChannels, SameSoundOnTheSameEntityChannelReusesTheChannel)
{
    S_QueueSound(nullptr, 3, 1, sfxA);
    S_QueueSound(nullptr, 3, 1, sfxA);
    Update();
    EXPECT_EQ(Busy(), 1);
    // Sound, entity and entity channel must all match for reuse. Here the sound differs and on the
    // next line the channel number does, so both take new channels: 1 + 2 = 3.
    S_QueueSound(nullptr, 3, 1, sfxB);
    S_QueueSound(nullptr, 3, 2, sfxA);
    Update();
    EXPECT_EQ(Busy(), 3);
}

TEST_F(SoundChannels, CuttingFollowsTheFlags)
{
    // SOUNDFLAG_CUT_ALL on the new sound beats everything, even SOUNDFLAG_NEVER_CUT, which in turn
    // beats SOUNDFLAG_CUTTABLE. A sound marked SOUNDFLAG_CUT_BY_REQUEST gives way only to a new
    // one that asks, and asking does nothing to a sound without flags.
    struct {
        int oldFlags, newFlags, cut;
    } cases[] = {
        { 0, 0, 0 },
        { SOUNDFLAG_CUTTABLE, 0, 1 },
        { SOUNDFLAG_CUT_BY_REQUEST, 0, 0 },
        { SOUNDFLAG_CUT_BY_REQUEST, SOUNDFLAG_REQUEST_CUT, 1 },
        { 0, SOUNDFLAG_REQUEST_CUT, 0 },
        { SOUNDFLAG_NEVER_CUT | SOUNDFLAG_CUTTABLE, 0, 0 },
        { SOUNDFLAG_NEVER_CUT, SOUNDFLAG_CUT_ALL, 1 },
        { 0, SOUNDFLAG_CUT_ALL, 1 },
    };
    int entity = 20;
    for (auto &c : cases) {
        S_QueueSoundEx(nullptr, entity, 1, sfxA, c.oldFlags);
        Update();
        // This has to be a different sound: the same one would reuse the channel and leave a count
        // of 1 whatever the flags say.
        S_QueueSoundEx(nullptr, entity, 1, sfxB, c.newFlags);
        Update();
        int count = 0;
        for (auto &ch : s_channels)
            count += ch.thesfx && ch.entnum == entity && ch.entchannel == 1;
        EXPECT_EQ(count, c.cut ? 1 : 2) << "old " << c.oldFlags << " new " << c.newFlags;
        entity++;
    }
}

TEST_F(SoundChannels, FreeChannelsAreHandedOutFrom95Down)
{
    S_QueueSound(nullptr, 1, 1, sfxA);
    S_QueueSound(nullptr, 2, 1, sfxA);
    Update();
    EXPECT_EQ(Find(1, 1), &s_channels[95]);
    EXPECT_EQ(Find(2, 1), &s_channels[94]);
}

TEST_F(SoundChannels, StealingPrefersTheSameEntityAndSparesTheListenerAndChannel7)
{
    // Fill all 96: the listener's entity 0, channel 7 sounds, entity 5 and others.
    int t = 2000;
    // The clock moves on with each start so that no two channels are equally old. The update after
    // each one also empties the queue, which could not hold all 96 starts.
    auto start = [&](int ent, int chan, int sfx) {
        fakeSoundClock = t++;
        S_QueueSound(nullptr, ent, chan, sfx);
        Update(0);
    };
    start(0, 1, sfxA); // oldest of all, but the listener's
    start(9, 7, sfxA); // next oldest, but on channel 7
    start(8, 1, sfxA); // the oldest stealable
    start(5, 1, sfxA); // entity 5's oldest
    // Makes 91 starts which, with the four above and the one below, fill the 96 channels. Even i
    // gives entities 9 to 99 and odd i gives 110 to 198, so entities 0, 5 and 8 gain no further
    // channels here.
    for (int i = 4; i < 95; i++)
        start(5 + (i % 2) * 100 + i, 1, sfxA);
    start(5, 2, sfxA);
    ASSERT_EQ(Busy(), 96);

    // Entity 5 steals its own oldest channel with another sound.
    mixChannel_t *own = Find(5, 1);
    // Entities 0, 9 and 8 all have older channels, yet the starting entity's own oldest goes
    // first. The pointer was taken before, so it shows the same channel under its new number.
    start(5, 3, sfxB);
    EXPECT_EQ(own->entchannel, 3);
    EXPECT_EQ(own->thesfx, &s_knownSfx[sfxB]);
    // A new entity steals the oldest of anyone stealable: entity 8's.
    mixChannel_t *eight = Find(8, 1);
    start(300, 1, sfxB);
    EXPECT_EQ(eight->entnum, 300);
    EXPECT_NE(Find(0, 1), nullptr);
    EXPECT_NE(Find(9, 7), nullptr);
    EXPECT_EQ(Busy(), 96);
}

TEST_F(SoundChannels, AChannelOfTheSameEntityWithTheSameSoundIsStolenAtOnce)
{
    for (int i = 0; i < 95; i++) {
        fakeSoundClock = 2000 + i;
        S_QueueSound(nullptr, 200 + i, 1, sfxA);
        Update(0);
    }
    fakeSoundClock = 3000;
    S_QueueSound(nullptr, 5, 1, sfxB); // the newest channel
    Update(0);
    ASSERT_EQ(Busy(), 96);
    mixChannel_t *mine = Find(5, 1);
    fakeSoundClock = 3001;
    // The channel number differs, so this is not plain reuse. The channel is the newest of all,
    // and by age alone one of the other 95 would go.
    S_QueueSound(nullptr, 5, 2, sfxB);
    Update(0);
    EXPECT_EQ(mine->entchannel, 2);
}

TEST_F(SoundChannels, WhenNothingMayBeStolenTheStartIsDropped)
{
    // Entities begin at 1 so that none is the listener's, and channel 7 alone is what protects
    // them.
    for (int i = 0; i < 96; i++) {
        S_QueueSound(nullptr, i + 1, 7, sfxA);
        Update(0);
    }
    ASSERT_EQ(Busy(), 96);
    S_QueueSound(nullptr, 500, 1, sfxB);
    Update(0);
    EXPECT_EQ(Find(500, 1), nullptr);
    EXPECT_EQ(Busy(), 96);
}

TEST_F(SoundChannels, FinishedChannelsAreFreed)
{
    WriteWav("sound/short.wav", 22050, 2, 1, Ramp(300));
    int s = S_RegisterSfx("sound/short.wav", 0);
    S_QueueSound(nullptr, 1, 1, s);
    Update();
    EXPECT_EQ(Busy(), 1);
    // The position counts left and right separately, so this moves on by 400 pairs, past the 300
    // samples of the sound.
    FakeOutput().playPosition += 2 * 400;
    Update();
    EXPECT_EQ(Busy(), 0);
}

TEST_F(SoundChannels, PlayCommandAddsTheExtensionWhereMissing)
{
    WriteWav("ding.wav", 22050, 2, 1, Ramp(100));
    WriteWav("b.wav", 22050, 2, 1, Ramp(100));
    // The name nothere has no file, and it must not occupy a channel by playing the placeholder.
    RunText("play ding b.wav nothere\n");
    Update();
    EXPECT_EQ(Busy(), 2);
    EXPECT_NE(Find(0, 6), nullptr);
    int played = 0;
    // Both sounds sit on the same entity and entity channel, where Find would show just one, so
    // they are told apart by name.
    for (auto &ch : s_channels)
        if (ch.thesfx)
            played += !strcmp(ch.thesfx->soundName, "ding.wav") + !strcmp(ch.thesfx->soundName, "b.wav");
    EXPECT_EQ(played, 2);
}

TEST_F(SoundChannels, StopAllAndMuteSilenceEverything)
{
    S_QueueSound(nullptr, 1, 1, sfxA);
    Update();
    ASSERT_EQ(Busy(), 1);
    S_StopAllAndMute();
    EXPECT_TRUE(s_soundMuted);
    EXPECT_EQ(Busy(), 0);
    S_QueueSound(nullptr, 2, 1, sfxA);
    // The start made while muted must stay silent even when a registration begins before the
    // update.
    S_StartRegistration();
    Update();
    EXPECT_EQ(Busy(), 0);
}

TEST_F(SoundChannels, ListAndInfoCommandsDescribeTheSounds)
{
    // Discards what the set-up printed, so the next call returns the command's output alone.
    Printed();
    RunText("s_list\n");
    std::string list = Printed();
    EXPECT_NE(list.find("   512[16bit] : ***DEFAULT***[resident ]"), std::string::npos) << list;
    EXPECT_NE(list.find(" 40000[16bit] : sound/a.wav[resident ]"), std::string::npos) << list;
    // The total is in samples, not bytes: 512 + 40000 + 40000.
    EXPECT_NE(list.find("Total resident: 80512"), std::string::npos) << list;
    RunText("s_info\n");
    std::string info = Printed();
    EXPECT_NE(info.find("    1 stereo\n"), std::string::npos) << info;
    EXPECT_NE(info.find("22050 speed\n"), std::string::npos) << info;
    EXPECT_NE(info.find("No background file.\n"), std::string::npos) << info;
}
