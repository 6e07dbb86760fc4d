// Spatialisation, looping sounds, raw rings, mixing ahead and painting into
// a memory ring.
#include <math.h>

#include "fixtures/sound_fixture.h"

// Compares the mixer's output with values worked out here, using a fake output device whose ring
// can be read back. Painted16 repeats the mixer's arithmetic: an unsigned product that may wrap, a
// shift by 8, a clamp to 24 bits and a second shift down to 16. Many tests start a sound, move the
// fake play position, call Update and read the ring. Others set s_paintedTime and the paint buffer
// or a channel by hand and call a single stage. Sound time, painted time, channels and raw rings
// are globals, so the order of steps within a test matters.
static int Painted16(int vol, int mixVolume, int s)
{
    int v = (int)((uint32_t)(vol * mixVolume) * (uint32_t)s) >> 8;
    return v > 8388607 ? 32767 : v < -8388608 ? -32768 : v >> 8;
}

class SoundMix : public SoundTest {
  protected:
    int ramp = 0;
    void SetUp() override
    {
        SoundTest::SetUp();
        std::vector<int> v(3000);
        for (int i = 0; i < 3000; i++)
            v[i] = 1000 + i;
        WriteWav("sound/ramp.wav", 22050, 2, 1, v);
        ramp = S_RegisterSfx("sound/ramp.wav", 0);
        ListenerAtOrigin(0);
    }
    // The 1102 frames (1102.5 cut down) between the sound time and the point where a newly started
    // sound is first painted.
    int PreStep() { return (int)(22050 * 0.05f); }
};

TEST_F(SoundMix, PanningAndAttenuationFollowThePosition)
{
    struct {
        const char *where;
        vector3_t origin;
        int master;
        float range;
        int left, right;
    } cases[] = {
        { "left", { 0, 1000, 0 }, 127, 1250, 33, 0 },
        { "right", { 0, -1000, 0 }, 127, 1250, 0, 33 },
        { "behind", { -1000, 0, 0 }, 127, 1250, 16, 16 },
        { "ahead, near", { 50, 0, 0 }, 127, 1250, 63, 63 },
        { "inside the free radius", { 0, 79, 0 }, 100, 1250, 100, 0 },
        { "far away", { 5000, 0, 0 }, 127, 1250, 0, 0 },
        { "far, long range", { 5000, 0, 0 }, 127, 10000, 35, 35 },
        { "up", { 0, 0, 500 }, 127, 1250, 42, 42 },
    };
    for (auto &c : cases) {
        // Starting from -1, which no row expects, shows up a call that leaves its results unset.
        int l = -1, r = -1;
        S_PanAndAttenuate(c.origin, c.master, &l, &r, c.range);
        EXPECT_EQ(l, c.left) << c.where;
        EXPECT_EQ(r, c.right) << c.where;
    }
    // A listener facing +y has -x on its left.
    vector3_t origin = { 100, 100, 0 };
    // The rows are forward, left and up.
    vector3_t axis[3] = { { 0, 1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } };
    S_SetListener(0, origin, axis);
    // 1000 units from the moved listener, so it must give the same 33 as the "left" row above.
    vector3_t west = { -900, 100, 0 };
    int l, r;
    S_PanAndAttenuate(west, 127, &l, &r, 1250);
    EXPECT_EQ(l, 33);
    EXPECT_EQ(r, 0);
}

class SoundMixMono : public SoundMix {
  protected:
    void ConfigureOutput() override
    {
        FakeOutput().channels = 1;
        FakeOutput().samplebits = 8;
        // A power of two, which lets the test below wrap ring positions with & 8191.
        FakeOutput().samples = 8192;
    }
};

TEST_F(SoundMixMono, MonoOutputIgnoresDirectionAndWritesUnsignedBytes)
{
    vector3_t left = { 0, 1000, 0 };
    int l, r;
    S_PanAndAttenuate(left, 127, &l, &r, 1250);
    // In mono the full 33 goes to both volumes instead of being split in halves.
    EXPECT_EQ(l, 33);
    EXPECT_EQ(r, 33);

    // 8-bit samples are the value >> 16 clamped, plus 128.
    int vals[] = { 0, 65536 * 5, -65536 * 5, 65536 * 200, -65536 * 200 };
    // A value of 65536 x 5 becomes 5 + 128 = 133, while 200 is clamped to 127 and gives 255, and
    // -200 is clamped to -128 and gives 0.
    int expected[] = { 128, 133, 123, 255, 0 };
    // Two entries before the end of the ring, so the five samples land at 8190, 8191, 0, 1 and 2.
    s_paintedTime = 8190;
    for (int i = 0; i < 5; i++)
        s_paintBuffer[i].left = vals[i], s_paintBuffer[i].right = 12345678;
    S_CopyPaintToOutput(8195);
    const std::vector<unsigned char> &ring = FakeOutput().ring;
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(ring[(8190 + i) & 8191], expected[i]) << i;
}

TEST_F(SoundMix, AStartPlaysItsFirstSampleAtThePaintedTime)
{
    S_StartLocalSound(ramp, 1);
    Update();
    int mix = (int)(0.8f * 256);
    int start = PreStep();
    EXPECT_EQ(RingLeft(start - 1), 0);
    // With mix = 204 this is 127 x 204 x 1000 = 25908000, then 101203 after the first shift and
    // 395 after the second.
    EXPECT_EQ(RingLeft(start), Painted16(127, mix, 1000));
    EXPECT_EQ(RingRight(start + 10), Painted16(127, mix, 1010));
    // The next update goes on from where the play position has got to.
    FakeOutput().playPosition = 2 * 500;
    Update();
    // The sound keeps its original start frame, so 507 frames after it the ring holds sample 507,
    // whose value is 1507.
    EXPECT_EQ(RingLeft(500 + start + 7), Painted16(127, mix, 1000 + 500 + 7));
}

// A sound restart paints into a fresh ring from sound time 0: what mixing
// before it left (a clear asked for, raw rings filled ahead, the background
// file) is gone, so the first sounds after it play as at a first start.
TEST_F(SoundMix, ARestartMixesAsAFirstStart)
{
    S_StartLocalSound(ramp, 1);
    Update();
    FakeOutput().playPosition = 2 * 6000;
    Update();
    // A position below the previous one is read as a wrap and adds a whole ring to the sound time.
    FakeOutput().playPosition = 2 * 100; // wrapped once
    Update();
    std::vector<byte> raw(4 * 4000, 0x10);
    S_RawSamples(4000, 22050, 2, 2, raw.data(), 1, 1, 3);
    // Makes sure the ring's end is far ahead before the restart; otherwise the later check against
    // the new sound time would prove little.
    ASSERT_GT(s_rawRings[3].end, 8192);
    RunText("music music/intro music/loop\n");
    RunText("s_info\n");
    // The track must be open at this point, or finding none after the restart would mean nothing.
    ASSERT_NE(Printed().find("Background file: music/loop\n"), std::string::npos);

    S_SystemShutdown();
    // The new start has to see a device at position 0, not one left partway through the ring.
    FakeOutput().playPosition = 0;
    S_SystemInit();
    S_StartRegistration();
    // The sound is registered again and the handle replaced, rather than carrying the old number
    // over the restart.
    ramp = S_RegisterSfx("sound/ramp.wav", 0);
    ASSERT_GT(ramp, 0);
    ListenerAtOrigin(0);
    // Throws away the text printed so far, so the search below sees only the new s_info output.
    Printed();
    RunText("s_info\n");
    EXPECT_NE(Printed().find("No background file.\n"), std::string::npos);

    // (silent, to keep them out of the ring checked below)
    S_RawSamples(100, 22050, 2, 2, raw.data(), 0, 0, 3);
    EXPECT_EQ(s_rawRings[3].end, s_soundTime + 100) << "raw samples queue from the new sound time";
    S_StartLocalSound(ramp, 1);
    Update();
    int mix = (int)(0.8f * 256);
    int start = PreStep();
    EXPECT_EQ(RingLeft(start - 1), 0);
    EXPECT_EQ(RingLeft(start), Painted16(127, mix, 1000)) << "the first start after the restart plays";
    EXPECT_EQ(RingRight(start + 10), Painted16(127, mix, 1010));
}

TEST_F(SoundMix, MixAheadCoversTheFrameWithAMinimumOf11Ms)
{
    Update(16); // the first mix: the last mix time was 0
    struct {
        int msec;
        int ahead;
    } cases[] = {
        { 5, (int)(22050 * 11 * 0.01f + 0.05f) },
        { 16, (int)(22050 * 16 * 0.01f + 0.05f) }, // 3528.05
        { 30, 4410 },                              // s_mixahead 0.2
    };
    for (auto &c : cases) {
        Update(c.msec);
        EXPECT_EQ(s_paintedTime - s_soundTime, c.ahead) << c.msec << " ms";
    }
    // A coarse submission chunk rounds the end up to its multiple.
    soundDma.submission_chunk = 512;
    Update(16);
    // Only the multiple is checked, since rounding up makes the lead itself depend on the sound
    // time.
    EXPECT_EQ(s_paintedTime % 512, 0);
}

TEST_F(SoundMix, PaintingWrapsAroundTheRing)
{
    S_StartLocalSound(ramp, 1);
    int frames = FakeOutput().samples / 2;
    // 2000 frames before the end of the ring, less than the 4410 that a 30 ms update mixes ahead,
    // so a single update paints across the end.
    FakeOutput().playPosition = 2 * (frames - 2000);
    Update(30);
    int mix = (int)(0.8f * 256);
    int start = frames - 2000 + PreStep();
    EXPECT_EQ(RingLeft(start), Painted16(127, mix, 1000));
    // The start lies 2000 - 1102 = 898 frames before the end, so ring frame 0 must hold sample 898
    // of the ramp.
    int past = frames - start; // samples painted before the wrap
    EXPECT_EQ(RingLeft(0), Painted16(127, mix, 1000 + past));
    EXPECT_EQ(RingLeft(100), Painted16(127, mix, 1000 + past + 100));
    // The play position wrapping counts a ring of time.
    FakeOutput().playPosition = 2 * 100;
    Update(16);
    EXPECT_EQ(s_soundTime, frames + 100);
}

TEST_F(SoundMix, PaintValuesAreClampedInto16Bits)
{
    int vals[] = { 8388608, 8388607, -8388608, -8388609, 256 * 100, -256 * 100 - 1 };
    // 8388607 >> 8 is exactly 32767, the last value that fits. The shift rounds downwards, so
    // -25601 becomes -101 and not -100.
    int expected[] = { 32767, 32767, -32768, -32768, 100, -101 };
    // With painted time 0, index i in the paint buffer is also frame i in the ring.
    s_paintedTime = 0;
    for (int i = 0; i < 6; i++)
        s_paintBuffer[i].left = s_paintBuffer[i].right = vals[i];
    S_CopyPaintToOutput(6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(RingLeft(i), expected[i]) << vals[i];
        EXPECT_EQ(RingRight(i), expected[i]) << vals[i];
    }
}

TEST_F(SoundMix, LoopsOfOneSoundMergeIntoOneChannel)
{
    vector3_t a = { 0, 500, 0 }, b = { 0, -500, 0 }, c = { 100, 0, 0 }, zero = { 0, 0, 0 };
    S_ClearLoops();
    S_AddLoopingSound(1, a, zero, 0, ramp, 255);
    S_AddLoopingSound(2, b, zero, 0, ramp, 255);
    S_AddLoopingSound(3, c, zero, 0, ramp, 255);
    S_MergeLoops();
    ASSERT_EQ(s_numLoopChannels, 1);
    int l = 0, r = 0;
    for (vector3_t *o : { &a, &b, &c }) {
        int ol, orr;
        S_PanAndAttenuate(*o, 90, &ol, &orr, 1250);
        // Each loop is scaled and cut to a whole number before it is added. Summing first and
        // scaling once could differ by a few units from what the merged channel holds.
        l += ol * 255 / 256;
        r += orr * 255 / 256;
    }
    EXPECT_EQ(s_loopChannels[0].leftvol, std::min(l, 255));
    EXPECT_EQ(s_loopChannels[0].rightvol, std::min(r, 255));
    EXPECT_EQ(s_loopChannels[0].thesfx, &s_knownSfx[ramp]);

    // Many loud loops saturate at 255.
    S_ClearLoops();
    // Loops at the listener's own position are not attenuated, so ten of them add up to well over
    // the limit.
    for (int i = 0; i < 10; i++)
        S_AddLoopingSound(1, zero, zero, 0, ramp, 255);
    S_MergeLoops();
    EXPECT_EQ(s_loopChannels[0].leftvol, 255);

    // Only in the active state, never with volume 0, at most 128.
    EXPECT_TRUE(RaisesLaterDrop([&] { S_AddLoopingSound(1, zero, zero, 0, 5000, 100); }));
    EXPECT_NE(strstr(com_errorText, "S_AddLoopingSound: handle 5000 out of range"), nullptr);
    // Starts from an empty list, so the count of 0 below covers just the two calls that must add
    // nothing.
    S_ClearLoops();
    S_AddLoopingSound(1, zero, zero, 0, ramp, 0);
    fakeConnectionState = CONN_LOADING;
    S_AddLoopingSound(1, zero, zero, 0, ramp, 100);
    EXPECT_EQ(s_numLoops, 0);
    fakeConnectionState = CONN_ACTIVE;
    // Adding more than the list can hold is not an error: the calls past the 128th leave the count
    // as it is.
    for (int i = 0; i < 200; i++)
        S_AddLoopingSound(1, zero, zero, 0, ramp, 100);
    EXPECT_EQ(s_numLoops, 128);
}

TEST_F(SoundMix, ALoopIsPaintedFromThePaintedTimeModuloItsLength)
{
    // Sample k of the loop holds k x 100, which the expected value below relies on.
    WriteWav("sound/loop100.wav", 22050, 2, 1, Ramp(100, 100));
    int h = S_RegisterSfx("sound/loop100.wav", 0);
    // The loop channel is filled in by hand, so the volumes are exact and neither merging nor
    // panning plays a part.
    s_numLoopChannels = 1;
    mixChannel_t *ch = &s_loopChannels[0];
    memset(ch, 0, sizeof(*ch));
    ch->leftvol = 64;
    ch->rightvol = 32;
    ch->thesfx = &s_knownSfx[h];
    s_paintedTime = 1030; // offset 30 into the loop
    // Paints 250 frames, two and a half rounds of the loop. The paint buffer starts at the old
    // painted time, so its index 0 is frame 1030 and holds loop sample 30.
    S_MixChannels(1280);
    int mix = (int)(0.8f * 256);
    for (int i = 0; i < 250; i++) {
        int s = ((1030 + i) % 100) * 100;
        ASSERT_EQ(s_paintBuffer[i].left, (int)((uint32_t)(64 * mix) * (uint32_t)s) >> 8) << i;
        ASSERT_EQ(s_paintBuffer[i].right, (int)((uint32_t)(32 * mix) * (uint32_t)s) >> 8) << i;
    }
    // Mixing itself moves the painted time on to the requested end.
    EXPECT_EQ(s_paintedTime, 1280);
}

TEST_F(SoundMix, MuteSilencesEffectsButNotRawRings)
{
    Cvar_Set2("s_mute", "1", 1);
    S_StartLocalSound(ramp, 1);
    std::vector<byte> raw;
    for (int i = 0; i < 4000; i++) {
        // Samples are 16-bit with the low byte first: 0x2710 is 10000 and 0xD8F0 is -10000.
        // Opposite signs keep the two sides apart.
        raw.push_back(0x10);
        raw.push_back(0x27); // 10000
        raw.push_back(0xF0);
        raw.push_back(0xD8); // -10000
    }
    S_RawSamples(4000, 22050, 2, 2, raw.data(), 0.5f, 1.0f, 3);
    Update();
    int start = PreStep();
    // Ring volume 128 (x 1/255) and 256 (x 1/255) of value x 256.
    EXPECT_EQ(RingLeft(start), (int)(10000 * 256 * (128 * 0.003921569f)) >> 8);
    EXPECT_EQ(RingRight(start), (int)(-10000 * 256 * (256 * 0.003921569f)) >> 8);
    EXPECT_EQ(RingLeft(start + 2000), RingLeft(start));
    // Unmuted, the ramp would still sound here, since it would cover frames 1102 to 4101. The zero
    // therefore shows both that the raw data has ended and that the effect is silent.
    EXPECT_EQ(RingLeft(4000), 0); // past the raw data
}

TEST_F(SoundMix, RawSamplesConvertEveryLayoutIntoTheRing)
{
    struct {
        const char *what;
        int rate, width, channels;
        std::vector<byte> data;
        std::vector<int> left, right;
    } cases[] = {
        { "8-bit mono silence", 22050, 1, 1, { 128, 128 }, { 0, 0 }, { 0, 0 } },
        { "8-bit stereo silence", 22050, 1, 2, { 128, 128, 128, 128 }, { 0, 0 }, { 0, 0 } },
        { "8-bit mono", 22050, 1, 1, { 129, 127 }, { 65536, -65536 }, { 65536, -65536 } },
        { "16-bit stereo", 22050, 2, 2, { 1, 0, 2, 0, 0xFF, 0xFF, 3, 0 }, { 256, -256 }, { 512, 768 } },
        { "16-bit mono at half rate",
          11025,
          2,
          1,
          { 5, 0, 6, 0 },
          { 1280, 1280, 1536, 1536 },
          { 1280, 1280, 1536, 1536 } },
        { "16-bit mono at twice the rate",
          44100,
          2,
          1,
          { 5, 0, 6, 0, 7, 0, 8, 0 },
          { 1280, 1792 },
          { 1280, 1792 } },
    };
    // Each case writes to a ring of its own, so its data begins at the sound time and not behind
    // that of the case before.
    int index = 1;
    for (auto &c : cases) {
        rawSampleRing_t *ring = &s_rawRings[index];
        int frames = (int)c.data.size() / (c.width * c.channels);
        S_RawSamples(frames, c.rate, c.width, c.channels, c.data.data(), 1, 1, index);
        ASSERT_EQ(ring->end - s_soundTime, (int)c.left.size()) << c.what;
        for (size_t i = 0; i < c.left.size(); i++) {
            EXPECT_EQ(ring->pairs[(s_soundTime + i) & (RAW_RING_PAIRS - 1)].left, c.left[i])
                << c.what << " " << i;
            EXPECT_EQ(ring->pairs[(s_soundTime + i) & (RAW_RING_PAIRS - 1)].right, c.right[i])
                << c.what << " " << i;
        }
        EXPECT_EQ(ring->leftVolume, 256);
        index++;
    }
    // A ring behind the sound time restarts at it; bad arguments are ignored.
    s_soundTime = 50000;
    Cvar_Assign("developer", "1");
    Printed();
    byte two[4] = { 1, 0, 1, 0 };
    S_RawSamples(2, 22050, 2, 1, two, 1, 1, 1);
    EXPECT_NE(Printed().find("S_RawSamples: resetting minimum: "), std::string::npos);
    // The two new samples are queued from 50000, not appended to the old end.
    EXPECT_EQ(s_rawRings[1].end, 50002);
    // Ring number 24, a width of 3 bytes and a rate of 0 are each refused, which the unchanged end
    // of ring 1 confirms.
    S_RawSamples(2, 22050, 2, 1, two, 1, 1, 24);
    S_RawSamples(2, 22050, 3, 1, two, 1, 1, 1);
    S_RawSamples(2, 0, 2, 1, two, 1, 1, 1);
    EXPECT_EQ(s_rawRings[1].end, 50002);
    // 20000 frames in one call are more than a ring can hold, which is reported as an overflow.
    std::vector<byte> lots(2 * 20000, 0);
    S_RawSamples(20000, 22050, 2, 1, lots.data(), 1, 1, 2);
    EXPECT_NE(Printed().find("S_RawSamples: overflowed "), std::string::npos);
}

TEST_F(SoundMix, CodedSoundsMixTheirDecodedSamples)
{
    std::vector<int16_t> in(5000);
    for (int i = 0; i < 5000; i++)
        in[i] = (int16_t)(7000 * sin(i * 0.013));
    struct {
        sfxCoding_t coding;
        int (*code)(sfx_t *, const int16_t *);
        void (*decode)(const sampleChunk_t *, int16_t *);
        // The number of samples a full chunk decodes to, needed to line the decoded chunks up with
        // positions in the sound.
        int chunkSamples;
    } cases[] = {
        { SFXCODING_ADPCM, S_AdpcmCodeSfx, S_AdpcmChunkSamples, 4096 },
        { SFXCODING_MULAW, S_CodeMuLawSfx, S_DecodeMuLawChunk, 2048 },
        { SFXCODING_DAUB4, S_CodeWaveletSfx, S_DecodeWaveletChunk, 2048 },
    };
    int mix = (int)(0.8f * 256);
    for (auto &c : cases) {
        // A name per coding gives each case its own sound, so no chunks from the previous case are
        // found.
        sfx_t *sfx = S_FindName(va("coded%d", c.coding));
        sfx->soundLength = 5000;
        sfx->soundCoding = c.coding;
        // Set by hand, since the samples come straight from the coder and no file is loaded.
        sfx->inMemory = 1;
        ASSERT_TRUE(c.code(sfx, in.data()));
        std::vector<int16_t> decoded;
        int16_t buf[4096];
        for (sampleChunk_t *ch = sfx->soundData; ch; ch = ch->next) {
            c.decode(ch, buf);
            // Whole chunks are appended, so decoded[i] is sample i of the sound. The tail beyond
            // 5000 is not compared.
            decoded.insert(decoded.end(), buf, buf + c.chunkSamples);
        }
        mixChannel_t *ch = &s_channels[0];
        memset(ch, 0, sizeof(*ch));
        ch->thesfx = sfx;
        ch->leftvol = 100;
        ch->rightvol = 50;
        // With a start at 0, the painted time is also the offset into the sound.
        ch->startSample = 0;
        // Two blocks crossing chunk boundaries: 3000..4095 and on to 5000.
        s_paintedTime = 3000;
        S_MixChannels(4000);
        for (int i = 0; i < 1000; i++)
            ASSERT_EQ(s_paintBuffer[i].left, (int)((uint32_t)(100 * mix) * (uint32_t)decoded[3000 + i]) >> 8)
                << c.coding << " " << i;
        // Goes on from 4000, where the first call left the painted time, so buffer index 0 is now
        // sample 4000. The stretch up to 5000 crosses the chunk boundary at 4096 for all three
        // codings.
        S_MixChannels(6000);
        for (int i = 0; i < 1000; i++)
            ASSERT_EQ(s_paintBuffer[i].right, (int)((uint32_t)(50 * mix) * (uint32_t)decoded[4000 + i]) >> 8)
                << c.coding << " " << i;
        EXPECT_EQ(s_paintBuffer[1000].right, 0); // the sound ended at 5000
        // Frees the channel, so this sound is not mixed into the next case.
        ch->thesfx = nullptr;
    }
}

TEST_F(SoundMix, TestToneReplacesTheMix)
{
    Cvar_Set2("s_testsound", "1", 1);
    // A start other than 0 shows that the tone follows the painted time and not the index in the
    // paint buffer. Its peak is 5120000 >> 8 = 20000.
    s_paintedTime = 10;
    S_CopyPaintToOutput(20);
    for (int i = 10; i < 20; i++)
        EXPECT_EQ(RingLeft(i), (int)(sin(i * 0.1) * 5120000) >> 8) << i;
}

TEST_F(SoundMix, ClearingTheOutputSilencesTheRingAndFreesChannels)
{
    S_StartLocalSound(ramp, 1);
    Update();
    // Makes sure there is something to clear; a ring silent from the start would pass the loop
    // below.
    ASSERT_NE(RingLeft(PreStep()), 0);
    S_ClearOutputBuffer();
    for (int i = 0; i < FakeOutput().samples / 2; i++)
        ASSERT_EQ(RingLeft(i), 0);
    for (auto &ch : s_channels)
        EXPECT_EQ(ch.thesfx, nullptr);
    // Nothing painted since: a second clear does nothing.
    int passes = FakeOutput().paintPasses;
    S_ClearOutputBuffer();
    EXPECT_EQ(FakeOutput().paintPasses, passes);
}

TEST_F(SoundMix, EntityChannelsFollowTheirEntity)
{
    vector3_t left = { 0, 1000, 0 };
    S_UpdateEntityPosition(7, left);
    // No origin is given, so the sound takes its position from entity 7, which was placed to the
    // left just before.
    S_QueueSound(nullptr, 7, 1, ramp);
    Update();
    mixChannel_t *ch = nullptr;
    // The test does not assume which channel was picked; it looks for the one in use and keeps the
    // pointer to follow it through the second update.
    for (auto &c : s_channels)
        if (c.thesfx)
            ch = &c;
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->leftvol, 33);
    EXPECT_EQ(ch->rightvol, 0);
    vector3_t right = { 0, -1000, 0 };
    // Only the entity moves. The sound is not queued again, so the swapped volumes must come from
    // the update panning the running channel anew.
    S_UpdateEntityPosition(7, right);
    Update();
    EXPECT_EQ(ch->leftvol, 0);
    EXPECT_EQ(ch->rightvol, 33);
    EXPECT_TRUE(RaisesLaterDrop([&] { S_UpdateEntityPosition(1025, right); }));
    EXPECT_NE(strstr(com_errorText, "S_UpdateEntityPosition: bad entitynum 1025"), nullptr);
}

TEST_F(SoundMix, TimeRestartsWhenThePaintedTimePasses2To30AtAWrap)
{
    WriteWav("music/m.wav", 22050, 2, 2, Ramp(2000));
    S_StartBackgroundTrack("music/m", nullptr);
    S_StartLocalSound(ramp, 1);
    FakeOutput().playPosition = 2 * 4000;
    Update();
    // The track must be open first, or the stop flag checked at the end would not show that the
    // restart stopped it.
    ASSERT_NE(s_tracks[0].file, 0);
    // One past 2 to the 30. A large time alone is not the case under test; the play position must
    // also wrap, which the next line arranges.
    s_paintedTime = 0x40000001;
    FakeOutput().playPosition = 2 * 10; // behind the last position: a wrap
    Update();
    // Everything stopped; the time counts from the new play position.
    EXPECT_EQ(s_soundTime, 10);
    for (auto &ch : s_channels)
        EXPECT_EQ(ch.thesfx, nullptr);
    EXPECT_TRUE(s_tracks[0].stop);
}
