// The SDL2 sound output: with SDL's dummy driver the system starts and the
// mixer paints into the ring while SDL's thread plays it; without a usable
// driver the system says so and keeps running silent.
#include <stdlib.h>
#include <unistd.h>

#include "fixtures/config_fixture.h"
#include "include/sound_api.h"
#include "include/platform_api.h"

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
    std::string text = Printed();
    EXPECT_NE(text.find("Sound output is not available"), std::string::npos) << text;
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
