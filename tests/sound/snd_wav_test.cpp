// WAV loading: files written by Python's wave module, refusals with their
// messages, malformed files, chunk storage and resampling.
#include <math.h>

#include "fixtures/sound_fixture.h"

class SoundWav : public SoundTest {
  protected:
    sfx_t *Load(const char *name, int compressed = 0)
    {
        int h = S_RegisterSfx(name, compressed);
        return h ? &s_knownSfx[h] : nullptr;
    }
};

TEST_F(SoundWav, SixteenBitAtTwiceTheRateKeepsEverySecondSample)
{
    std::vector<int> v(1000);
    for (int i = 0; i < 1000; i++)
        v[i] = i * 31 - 15000;
    WriteWav("sound/a44.wav", 44100, 2, 1, v);
    sfx_t *sfx = Load("sound/a44.wav");
    ASSERT_NE(sfx, nullptr);
    ASSERT_EQ(sfx->soundLength, 500);
    std::vector<int> got = SfxSamples(sfx);
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(got[i], v[2 * i]) << i;
}

TEST_F(SoundWav, EightBitAtHalfTheRateRepeatsEachSampleCentred)
{
    std::vector<int> v = { 0, 128, 255, 1, 200, 127 };
    WriteWav("sound/a11.wav", 11025, 1, 1, v);
    sfx_t *sfx = Load("sound/a11.wav");
    ASSERT_NE(sfx, nullptr);
    ASSERT_EQ(sfx->soundLength, 12);
    std::vector<int> got = SfxSamples(sfx);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(got[i], (v[i / 2] - 128) * 256) << i;
}

TEST_F(SoundWav, WidthsOtherThanTwoReadAsEightBitUnsigned)
{
    // 24-bit samples: each byte counts as one 8-bit sample of a third as many.
    std::vector<int> bytes = { 10, 20, 30, 140, 150, 160 };
    std::string data;
    for (int b : bytes)
        data.push_back((char)b);
    WriteBytes("sound/w24.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 24)) + Chunk("data", data)));
    sfx_t *sfx = Load("sound/w24.wav");
    ASSERT_NE(sfx, nullptr);
    ASSERT_EQ(sfx->soundLength, 2);
    EXPECT_EQ(SfxSamples(sfx), (std::vector<int>{ (10 - 128) * 256, (20 - 128) * 256 }));
}

TEST_F(SoundWav, ChunkLengthsArePaddedToEven)
{
    std::string fmt = FmtBody(1, 1, 22050, 16) + std::string(1, 0); // odd length 17
    std::string file = Riff(Chunk("fmt ", fmt) + Chunk("LIST", "abc") + Chunk("data", Le16(1234) + Le16(-5)));
    WriteBytes("sound/odd.wav", file);
    sfx_t *sfx = Load("sound/odd.wav");
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(SfxSamples(sfx), (std::vector<int>{ 1234, -5 }));
}

TEST_F(SoundWav, RefusalsPrintTheirMessages)
{
    WriteWav("sound/stereo.wav", 22050, 2, 2, Ramp(200));
    WriteBytes("sound/noriff.wav", "JUNK" + Le32(4) + "WAVE");
    WriteBytes("sound/nofmt.wav", Riff(Chunk("data", Le16(1))));
    WriteBytes("sound/nodata.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16))));
    WriteBytes("sound/float.wav", Riff(Chunk("fmt ", FmtBody(3, 1, 22050, 32)) + Chunk("data", Le32(0))));
    struct {
        const char *name, *messages;
    } cases[] = {
        { "sound/stereo.wav", "sound/stereo.wav is a stereo wav file\n" },
        { "sound/noriff.wav", "Missing RIFF/WAVE chunks\nsound/noriff.wav is a stereo wav file\n" },
        { "sound/nofmt.wav", "Missing fmt chunk\nsound/nofmt.wav is a stereo wav file\n" },
        { "sound/nodata.wav", "Missing data chunk\n" },
        // mono but not PCM: the default sound stands in
        { "sound/float.wav", "Microsoft PCM format only\n" },
    };
    for (auto &c : cases) {
        Printed();
        sfx_t *sfx = Load(c.name);
        EXPECT_NE(Printed().find(c.messages), std::string::npos) << c.name;
        if (strcmp(c.name, "sound/nodata.wav")) {
            EXPECT_EQ(sfx, nullptr) << c.name;
            EXPECT_TRUE(S_FindName(c.name)->defaultSound);
        }
    }
}

TEST_F(SoundWav, SoundsAreStoredIn1024SampleChunks)
{
    WriteWav("sound/n2500.wav", 22050, 2, 1, Ramp(2500, 9));
    int before = s_poolFreeBytes;
    sfx_t *sfx = Load("sound/n2500.wav");
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(sfx->soundCoding, SFXCODING_PCM16);
    EXPECT_EQ(ChunkCount(sfx), 3);
    EXPECT_EQ(SfxSamples(sfx), Ramp(2500, 9));
    EXPECT_EQ(before - s_poolFreeBytes, 3 * SAMPLE_CHUNK_BYTES);
}

TEST_F(SoundWav, CompressedRegistrationsStoreAdpcmUnlessRefused)
{
    std::vector<int> v(5000);
    for (int i = 0; i < 5000; i++)
        v[i] = (int)(8000 * sin(i * 0.03));
    WriteWav("sound/c.wav", 22050, 2, 1, v);
    sfx_t *sfx = Load("sound/c.wav", 1);
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(sfx->soundCoding, SFXCODING_ADPCM);
    EXPECT_EQ(sfx->soundLength, 5000);
    EXPECT_EQ(ChunkCount(sfx), 2);
    int16_t decoded[4096];
    S_AdpcmChunkSamples(sfx->soundData, decoded);
    // Once the coder's step has adapted it follows the signal closely.
    for (int i = 200; i < 4096; i++)
        ASSERT_NEAR(decoded[i], v[i], 400) << i;

    WriteWav("sound/c2.wav", 22050, 2, 1, v);
    Cvar_Set2("s_nocompressed", "1", 1);
    EXPECT_EQ(Load("sound/c2.wav", 1)->soundCoding, SFXCODING_PCM16);
}

// Malformed headers never read outside the image; each case gets an exact
// heap copy so that the address checker sees any overrun.
TEST(SoundWavHeader, MalformedImagesStayInsideTheirBuffer)
{
    std::string fmt = Chunk("fmt ", FmtBody(1, 1, 22050, 16));
    struct {
        const char *what;
        std::string image;
        int samples;
    } cases[] = {
        { "empty", "", 0 },
        { "riff only", "RIFF", 0 },
        { "riff header only", "RIFF" + Le32(100) + "WAV", 0 },
        { "no chunks", "RIFF" + Le32(4) + "WAVE", 0 },
        { "fmt header cut", "RIFF" + Le32(100) + "WAVE" + "fmt " + Le32(16) + "\x01", 0 },
        { "fmt body cut", "RIFF" + Le32(100) + "WAVE" + "fmt " + Le32(16) + std::string(10, 1), 0 },
        { "huge fmt length", "RIFF" + Le32(100) + "WAVE" + "fmt " + Le32(0x7FFFFFF0) + std::string(20, 0),
          0 },
        { "negative length", "RIFF" + Le32(100) + "WAVE" + "LIST" + Le32(-8) + fmt, 0 },
        { "skip past end", "RIFF" + Le32(100) + "WAVE" + "LIST" + Le32(0x7FFFFFFF) + fmt, 0 },
        { "huge data", Riff(fmt + Chunk("data", Le16(7) + Le16(8) + "\x09", 0x7FFFFFFF)), 2 },
        { "data cut", Riff(fmt) + "data" + Le32(1000) + std::string(11, 2), 5 },
        { "data header cut", Riff(fmt) + "dat", 0 },
        { "zero width", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 4)) + Chunk("data", "abc")), 3 },
    };
    for (auto &c : cases) {
        std::vector<byte> *exact = new std::vector<byte>(c.image.begin(), c.image.end());
        byte *data = exact->empty() ? nullptr : exact->data();
        wavInfo_t info = S_ReadWavHeader(c.what, data, (int)exact->size());
        EXPECT_EQ(info.samples, c.samples) << c.what;
        if (info.samples) {
            int width = info.width > 0 ? info.width : 1;
            EXPECT_LE(info.dataOffset + info.samples * width, (int)exact->size()) << c.what;
        }
        delete exact;
    }
}

TEST_F(SoundWav, TruncatedFilesLoadWhatTheyHold)
{
    std::string fmt = Chunk("fmt ", FmtBody(1, 1, 22050, 16));
    WriteBytes("sound/cut.wav", Riff(fmt) + "data" + Le32(100000) + Le16(300) + Le16(-300) + "\x01");
    sfx_t *sfx = Load("sound/cut.wav");
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(SfxSamples(sfx), (std::vector<int>{ 300, -300 }));
    WriteBytes("sound/rate0.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 0, 16)) + Chunk("data", Le16(1))));
    EXPECT_EQ(Load("sound/rate0.wav"), nullptr);
}

// Nearest-sample resampling against the straightforward reference
// src[floor(i x rate / output rate)]: a ramp makes every output sample name
// its source index. The step is kept in 1/256 sample units, so the source
// position may lag by i / 256 samples; whole-ratio rates are exact.
TEST_F(SoundWav, ResamplingPicksTheNearestEarlierSourceSample)
{
    for (int rate : { 8000, 11025, 16000, 22050, 32000, 44100, 48000 }) {
        int n = rate / 10; // 100 ms
        std::vector<int> v(n);
        for (int i = 0; i < n; i++)
            v[i] = i;
        std::string name = "sound/r" + std::to_string(rate) + ".wav";
        WriteWav(name, rate, 2, 1, v);
        sfx_t *sfx = Load(name.c_str());
        ASSERT_NE(sfx, nullptr) << rate;
        float step = (float)rate / 22050.0f;
        EXPECT_EQ(sfx->soundLength, (int)((float)n / step)) << rate;
        EXPECT_NEAR(sfx->soundLength, 2205, 1) << rate;
        std::vector<int> got = SfxSamples(sfx);
        bool exact = rate == 11025 || rate == 22050 || rate == 44100;
        for (int i = 0; i < (int)got.size(); i++) {
            double reference = floor((double)i * rate / 22050.0);
            if (exact) {
                ASSERT_EQ(got[i], (int)reference) << "rate " << rate << " sample " << i;
            }
            ASSERT_LE(got[i], reference) << "rate " << rate << " sample " << i;
            ASSERT_GE(got[i], reference - i / 256.0 - 1) << "rate " << rate << " sample " << i;
        }
    }
}

// A short file at 1 Hz, resampled to the output rate, to as many samples as
// the pool admits for the coded kind: their temporary block is more than the
// hunk holds. The compressed registration refuses it as too long, the
// placeholder stands in, and the file's buffer is given back; an allocator's
// drop error would end the session and leave the buffer out.
TEST_F(SoundWav, ACodedSoundTheHunkCannotResampleIsRefused)
{
    int admitted = s_poolFreeBytes / SAMPLE_CHUNK_BYTES * PCM16_CHUNK_SAMPLES * 4;
    int samples = admitted / FakeOutput().speed - 1;
    ASSERT_GT((int64_t)samples * FakeOutput().speed * 2, Hunk_FreeSpace());
    WriteWav("sound/slow.wav", 1, 1, 1, std::vector<int>(samples, 128));
    Printed();
    EXPECT_FALSE(RaisesLaterDrop([&] { Load("sound/slow.wav", 1); })) << com_errorText;
    EXPECT_NE(Printed().find("sound/slow.wav is too long\n"), std::string::npos);
    EXPECT_TRUE(S_FindName("sound/slow.wav")->defaultSound);
    EXPECT_EQ(FS_LoadStackDepth(), 0);
}
