// The SDL2 sound output: with SDL's dummy driver the system starts and the
// mixer paints into the ring while SDL's thread plays it; without a usable
// driver the output says so and the system keeps running silent.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "fixtures/config_fixture.h"
#include "include/sound_api.h"
#include "include/platform_api.h"
#include "sound/snd_local.h"

class SoundOutput : public ConfigTest {
  protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        Cvar_Get("cl_running", "0", 0);
    }
    void TearDown() override
    {
        S_SystemShutdown();
        ConfigTest::TearDown();
    }
};

TEST_F(SoundOutput, DummyDriverOpensAndTheMixerPaintsIntoTheRing)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Cvar_Get("s_khz", "44", CVF_ARCHIVE);
    S_SystemInit();
    std::string text = Printed();
    EXPECT_NE(text.find("SDL audio initialized successfully"), std::string::npos) << text;
    EXPECT_NE(text.find("----- Sound Info -----"), std::string::npos);
    ASSERT_NE(soundDma.buffer, nullptr);
    EXPECT_EQ(soundDma.channels, 2);
    EXPECT_EQ(soundDma.samplebits, 16);
    EXPECT_EQ(soundDma.speed, 44100);
    EXPECT_EQ(soundDma.samples & (soundDma.samples - 1), 0);
    S_StartRegistration();

    // The test tone replaces the mix: after an update the ring ahead of the
    // play position holds it.
    Cvar_Set2("s_testsound", "1", 1);
    S_UpdateFrame();
    const int16_t *ring = (const int16_t *)soundDma.buffer;
    int loud = 0;
    for (int i = 0; i < soundDma.samples; i++)
        loud += abs(ring[i]) > 10000;
    EXPECT_GT(loud, 1000);

    // SDL's thread moves the play position on (bounded wait).
    int first = SNDDMA_PlayPosition();
    int moved = 0;
    for (int i = 0; i < 200 && !moved; i++) {
        usleep(10000);
        moved = SNDDMA_PlayPosition() != first;
        S_UpdateFrame();
    }
    EXPECT_TRUE(moved);

    // A restart closes and opens the device again.
    S_SystemShutdown();
    EXPECT_EQ(soundDma.buffer, nullptr);
    S_SystemInit();
    EXPECT_NE(soundDma.buffer, nullptr);
}

TEST_F(SoundOutput, WithoutADeviceTheSystemRunsSilent)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    S_SystemInit();
    // The output says why it failed; the sound system adds nothing after
    // its closing line.
    std::string text = Printed();
    const std::string closing = "------------------------------------\n";
    ASSERT_NE(text.find(closing), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing) << text;
    EXPECT_EQ(soundDma.buffer, nullptr);
    // Everything is safe to call.
    S_StartRegistration();
    EXPECT_EQ(S_RegisterSfx("sound/x.wav", 0), 0);
    S_StartLocalSound(0, 1);
    S_UpdateFrame();
    S_StopAll();
    S_ClearOutputBuffer();
    S_StartBackgroundTrack("music/x", "");
    S_RawSamples(10, 22050, 2, 2, (const byte *)"\0\0\0\0", 1, 1, 0);
    S_SystemShutdown();
    RunText("s_info\n");
    EXPECT_NE(Printed().find("sound system not started"), std::string::npos);
}

TEST_F(SoundOutput, SoundCanBeLeftOff)
{
    Cvar_Get("s_initsound", "0", 0);
    S_SystemInit();
    EXPECT_NE(Printed().find("not initializing.\n"), std::string::npos);
    S_UpdateFrame();
    S_SystemShutdown();
}

TEST(SoundOutputCold, EntryPointsAreSafeBeforeAnyStart)
{
    S_SystemShutdown();
    S_StopAll();
    S_ClearOutputBuffer();
    S_UpdateFrame();
    S_ClearLoops();
    EXPECT_EQ(S_RegisterSfx("a", 0), 0);
    EXPECT_EQ(SNDDMA_PlayPosition(), 0);
}

// A full-scale square through SDL's disk driver (which writes what it plays
// to a file): up to s_volume 1 it comes out scaled, louder it clips, and it
// never flips sign.
TEST_F(SoundOutput, LoudSoundsClipInsteadOfWrapping)
{
    // Short enough that the update after its start paints all of it into
    // the ring ahead of what the driver has taken, however late the later
    // updates come.
    const int frames = 1000;
    std::string raw;
    for (int i = 0; i < frames; i++) {
        int v = (i / 20) % 2 ? -32768 : 32767;
        raw.push_back((char)(v & 0xff));
        raw.push_back((char)((v >> 8) & 0xff));
    }
    WriteWholeFile(root + "/square.raw", raw);
    mkdir((base + "/main/sound").c_str(), 0755);
    std::string cmd = "python3 " + std::string(KEST_SOURCE_DIR) + "/tests/fixtures/sound_wav.py '" + root +
                      "/square.raw' '" + base + "/main/sound/square.wav' 22050 2 1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;

    std::string out = root + "/disk.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    // The driver takes 512 frames every 250 ms instead of in real time: the
    // mixer paints about two of its takes ahead, so this thread may come
    // back some 500 ms late on a loaded machine and still find none of the
    // square taken before it was painted.
    setenv("SDL_DISKAUDIODELAY", "250", 1);
    Cvar_Get("s_khz", "22", CVF_ARCHIVE);
    Cvar_Set2("s_khz", "22", 1);
    S_SystemInit();
    ASSERT_NE(soundDma.buffer, nullptr) << Printed();
    ASSERT_EQ(soundDma.speed, 22050);
    S_StartRegistration();
    int square = S_RegisterSfx("sound/square.wav", 0);
    ASSERT_GT(square, 0);
    vector3_t origin = { 0, 0, 0 };
    vector3_t axis[3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    S_SetListener(0, origin, axis);

    struct {
        const char *volume;
        int high, low; // the listener's own sound plays at 127 of 255
    } cases[] = { { "1", 16255, -16256 }, { "2.5", 32767, -32768 }, { "3", 32767, -32768 } };
    const size_t ringBytes = (size_t)soundDma.samples * 2;
    const size_t after = 100; // silent frames wanted after the square
    for (auto &c : cases) {
        SCOPED_TRACE(c.volume);
        Cvar_Set2("s_volume", c.volume, 1);
        // What the file holds already belongs to earlier cases.
        std::string file = ReadWholeFile(out);
        size_t played = file.size(), scanned = played;
        S_StartSound(nullptr, 0, 1, square, 0);
        // Until the driver has written the square and some silence after it
        // (the updates go on painting silence ahead), or two rings past
        // where that could have ended; a minute at most.
        std::vector<int> left; // every left sample since the start
        size_t first = 0;      // the square's first frame in it
        struct timespec t0, t;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        for (;;) {
            S_UpdateFrame();
            usleep(5000);
            // Only the new bytes: the file grows all the time.
            FILE *f = fopen(out.c_str(), "rb");
            if (f && fseek(f, (long)scanned, SEEK_SET) == 0) {
                unsigned char frame[4];
                while (fread(frame, 1, 4, f) == 4) {
                    scanned += 4;
                    left.push_back((int16_t)(frame[0] | (frame[1] << 8)));
                }
            }
            if (f)
                fclose(f);
            while (first < left.size() && !left[first])
                first++;
            clock_gettime(CLOCK_MONOTONIC, &t);
            if (left.size() >= first + frames + after || scanned - played >= frames * 4 + 2 * ringBytes ||
                t.tv_sec - t0.tv_sec > 60)
                break;
        }
        ASSERT_GE(left.size(), first + frames + after);
        // Every sample is the scaled or clipped extreme: none wrapped.
        int highs = 0, lows = 0;
        for (int i = 0; i < frames; i++) {
            highs += left[first + i] == c.high;
            lows += left[first + i] == c.low;
        }
        EXPECT_EQ(highs, frames / 2) << "first " << left[first];
        EXPECT_EQ(lows, frames / 2);
        for (size_t i = frames; i < frames + after; i++)
            EXPECT_EQ(left[first + i], 0) << i;
    }
    S_SystemShutdown();
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}
