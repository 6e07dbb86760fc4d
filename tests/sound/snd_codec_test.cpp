// The sample codings: IMA ADPCM against Python's audioop coder, mu-law
// values, the daub4 transform's round trip, and the chunked coders.
#include <math.h>

#include <fstream>
#include <sstream>

#include "fixtures/sound_fixture.h"

// Checks the sample coders in three ways: against reference data, by round trips, and through the
// chunk lists of an sfx_t. LoadOracle fills an AdpcmOracle from a text fixture, and both the block
// test and the chunk test compare with it. ADPCM calls thread an adpcmState_t that the coder
// updates in place, so each independent run needs a fresh one. The mu-law and transform tests feed
// computed values straight to the coders, while the SoundCodings cases set soundLength, code a
// whole sound and decode its chunks.
struct AdpcmOracle {
    std::vector<int16_t> samples, decoded;
    std::vector<byte> codes;
    int finalSample = 0, finalIndex = 0;
};

// Each line of the fixture is a key followed by its data, and lines with other keys are skipped. A
// file that cannot be opened gives empty vectors rather than an error, which the size assertions
// of the first test catch.
static AdpcmOracle LoadOracle()
{
    AdpcmOracle o;
    std::ifstream f(std::string(KEST_SOURCE_DIR) + "/tests/fixtures/sound_adpcm_oracle.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "samples" || key == "decoded") {
            int v;
            while (in >> v)
                (key == "samples" ? o.samples : o.decoded).push_back((int16_t)v);
        } else if (key == "codes") {
            std::string hex;
            in >> hex;
            // Two hex digits make one byte, so "7f08" gives 0x7F and 0x08; a leftover single digit
            // is dropped.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                o.codes.push_back((byte)strtol(hex.substr(i, 2).c_str(), nullptr, 16));
        } else if (key == "state") {
            in >> o.finalSample >> o.finalIndex;
        }
    }
    return o;
}

TEST(SoundAdpcm, EncoderAndDecoderMatchAnIndependentCoder)
{
    AdpcmOracle o = LoadOracle();
    ASSERT_EQ(o.samples.size(), 5000u);
    ASSERT_EQ(o.codes.size(), 2500u);
    int n = (int)o.samples.size();

    // A code takes four bits, so two samples share a byte and 5000 samples fill 2500.
    std::vector<byte> codes(n / 2);
    adpcmState_t state = { o.samples[0], 0 };
    S_AdpcmEncodeBlock(o.samples.data(), codes.data(), n, &state);
    EXPECT_EQ(codes, o.codes);
    EXPECT_EQ(state.sample, o.finalSample);
    EXPECT_EQ(state.index, o.finalIndex);

    std::vector<int16_t> decoded(n);
    // The encoder has moved its own state on to the end of the signal, so the decoder needs a new
    // one at the first sample with index 0.
    adpcmState_t start = { o.samples[0], 0 };
    S_AdpcmDecodeBlock(o.codes.data(), decoded.data(), n, &start);
    EXPECT_EQ(decoded, o.decoded);

    // Carrying the state across two calls codes the same as one call.
    std::vector<byte> split(n / 2);
    adpcmState_t carried = { o.samples[0], 0 };
    S_AdpcmEncodeBlock(o.samples.data(), split.data(), 1000, &carried);
    // The first 1000 samples fill exactly 500 bytes. An even split is needed, since an odd one
    // would end in the middle of a byte.
    S_AdpcmEncodeBlock(o.samples.data() + 1000, split.data() + 500, n - 1000, &carried);
    EXPECT_EQ(split, o.codes);
}

TEST(SoundAdpcm, ConstantSignalStaysAtTheFirstSample)
{
    std::vector<int16_t> in(100, 1234), out(100);
    std::vector<byte> codes(50);
    adpcmState_t state = { 1234, 0 };
    S_AdpcmEncodeBlock(in.data(), codes.data(), 100, &state);
    // With no difference to code, the step index stays at its lower limit of 0, where the IMA step
    // is 7. Code 0 then adds 7 >> 3 = 0, so the decoder does not drift either.
    EXPECT_EQ(state.sample, 1234);
    EXPECT_EQ(state.index, 0);
    adpcmState_t back = { 1234, 0 };
    S_AdpcmDecodeBlock(codes.data(), out.data(), 100, &back);
    EXPECT_EQ(out, in);

    // An odd count leaves its last code in a high nibble.
    byte odd[2] = { 0xFF, 0xFF };
    int16_t three[3] = { 1234, 1234, 20000 };
    adpcmState_t s3 = { 1234, 0 };
    S_AdpcmEncodeBlock(three, odd, 3, &s3);
    EXPECT_EQ(odd[1] & 0x0F, 0);
    // The jump from 1234 to 20000 is far beyond the current step, so the code saturates at 7, the
    // largest positive one.
    EXPECT_EQ(odd[1] >> 4, 7);
}

class SoundCodings : public SoundTest {};

TEST_F(SoundCodings, AdpcmChunksDecodeOnTheirOwn)
{
    AdpcmOracle o = LoadOracle();
    sfx_t *sfx = S_FindName("coded");
    // One sample more than a full chunk of 4096, which forces a second chunk.
    sfx->soundLength = 4097;
    ASSERT_TRUE(S_AdpcmCodeSfx(sfx, o.samples.data()));
    ASSERT_EQ(ChunkCount(sfx), 2);
    // The second chunk starts from the coder state after sample 4096.
    adpcmState_t state = { o.samples[0], 0 };
    std::vector<byte> codes(2048);
    S_AdpcmEncodeBlock(o.samples.data(), codes.data(), 4096, &state);
    EXPECT_EQ(sfx->soundData->next->adpcmSample, state.sample);
    EXPECT_EQ(sfx->soundData->next->adpcmIndex, state.index);
    int16_t out[4096];
    // Decoded before the first chunk, so the result can rest only on the state stored in this
    // chunk.
    S_AdpcmChunkSamples(sfx->soundData->next, out);
    EXPECT_EQ(out[0], o.decoded[4096]);
    S_AdpcmChunkSamples(sfx->soundData, out);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(out[i], o.decoded[i]) << i;
}

TEST(SoundMuLaw, CodesAndValues)
{
    EXPECT_EQ(S_MuLawFromLinear(0), 0x7F);
    // This is -4, not 0: silence does not survive the round trip exactly.
    EXPECT_EQ(S_MuLawToLinear(0x7F), (16 << 3) - 132);
    // Adding the bias of 132 to 32635 already reaches 32767, so larger inputs are clipped to the
    // same code.
    EXPECT_EQ(S_MuLawFromLinear(32767), S_MuLawFromLinear(32767 - 132));
    EXPECT_EQ(S_MuLawFromLinear(-32768), S_MuLawFromLinear(-32767));
    EXPECT_EQ(S_MuLawFromLinear(32767), 0x00);
    EXPECT_EQ(S_MuLawFromLinear(-32768), 0x80);
    // Codes of an independent G.711 coder (Python's audioop) with the sign
    // bit flipped: this coding marks non-negative samples with bit 7 clear.
    struct {
        int x;
        int code;
    } cases[] = { { 100, 0x72 },   { -100, 0xF2 },  { 1000, 0x4E },
                  { -1000, 0xCE }, { 10000, 0x1C }, { -30000, 0x82 } };
    for (auto &c : cases)
        EXPECT_EQ(S_MuLawFromLinear((int16_t)c.x), c.code) << c.x;
    for (int x = -32768; x <= 32767; x += 7) {
        byte code = S_MuLawFromLinear((int16_t)x);
        EXPECT_EQ((code & 0x80) == 0, x >= 0) << x;
        int back = S_MuLawToLinear(code);
        // The step of the segment bounds the error.
        int magnitude = abs(x) + 132;
        // Shifting by 7 maps the smallest magnitude, 132, to 1 and so to segment 0. For x = 1000
        // the magnitude 1132 gives 8, segment 3 and an allowed error of 64 + 132 = 196.
        int segment = magnitude > 32767 ? 7 : (int)floor(log2((magnitude > 32767 ? 32767 : magnitude) >> 7));
        ASSERT_LE(abs(back - x), (1 << (segment + 3)) + 132) << x;
    }
    const int16_t *table = S_MuLawTable();
    for (int c = 0; c < 256; c++)
        ASSERT_EQ(table[c], S_MuLawToLinear((byte)c));
}

TEST_F(SoundCodings, MuLawFeedsTheCodingErrorForward)
{
    std::vector<int16_t> in(3000);
    for (int i = 0; i < 3000; i++)
        in[i] = (int16_t)(3000 * sin(i * 0.01) + 50);
    sfx_t *sfx = S_FindName("mulaw");
    sfx->soundLength = 3000;
    ASSERT_TRUE(S_CodeMuLawSfx(sfx, in.data()));
    ASSERT_EQ(ChunkCount(sfx), 2);
    // A chunk holds 2048 one-byte codes, which leaves 3000 - 2048 = 952 for the second.
    EXPECT_EQ(sfx->soundData->count, 2048);
    EXPECT_EQ(sfx->soundData->next->count, 952);
    int16_t out[4096];
    std::vector<int> decoded;
    for (sampleChunk_t *c = sfx->soundData; c; c = c->next) {
        S_DecodeMuLawChunk(c, out);
        decoded.insert(decoded.end(), out, out + c->count);
    }
    // With error feedback the running sums of input and output stay close.
    long sumIn = 0, sumOut = 0, worst = 0;
    for (int i = 0; i < 3000; i++) {
        sumIn += in[i];
        sumOut += decoded[i];
        // The largest gap at any sample counts, so errors that cancel out only by the end still
        // fail.
        worst = std::max(worst, labs(sumIn - sumOut));
    }
    EXPECT_LT(worst, 300);
}

TEST(SoundDaub4, InverseUndoesForwardAndPassesMatchTheFilter)
{
    for (int n : { 4, 8, 64, 2048, 4096 }) {
        std::vector<float> a(n), orig(n);
        for (int i = 0; i < n; i++)
            a[i] = orig[i] = (float)(1000 * sin(i * 0.3) + (i % 7) * 50);
        // Both directions work in place, hence the untouched copy in orig.
        S_Daub4Transform(a.data(), n, 1);
        S_Daub4Transform(a.data(), n, -1);
        for (int i = 0; i < n; i++)
            ASSERT_NEAR(a[i], orig[i], 0.05) << "n " << n << " i " << i;
    }
    // One forward pass of a constant: the smooth half is c x (C0+C1+C2+C3)
    // = c x sqrt(2), the detail half 0.
    float c[8] = { 3, 3, 3, 3, 3, 3, 3, 3 };
    S_Daub4Pass(c, 8, 1);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(c[i], 3 * sqrt(2.0), 1e-5);
        EXPECT_NEAR(c[i + 4], 0, 1e-5);
    }
    // Three values are fewer than the four filter coefficients; the last one must come through
    // unchanged.
    float small[3] = { 1, 2, 3 };
    S_Daub4Pass(small, 3, 1);
    EXPECT_EQ(small[2], 3);
}

TEST_F(SoundCodings, WaveletChunksDecodeCloseToTheInput)
{
    std::vector<int16_t> in(2050);
    for (int i = 0; i < 2050; i++)
        in[i] = (int16_t)(6000 * sin(i * 0.02));
    sfx_t *sfx = S_FindName("wavelet");
    // Two samples beyond a full chunk of 2048, so the last chunk is shorter than the filter
    // itself.
    sfx->soundLength = 2050;
    ASSERT_TRUE(S_CodeWaveletSfx(sfx, in.data()));
    ASSERT_EQ(ChunkCount(sfx), 2);
    EXPECT_EQ(sfx->soundData->next->count, 2);
    int16_t out[4096];
    S_DecodeWaveletChunk(sfx->soundData, out);
    double err = 0, power = 0;
    for (int i = 0; i < 2048; i++) {
        err += (out[i] - in[i]) * (double)(out[i] - in[i]);
        power += in[i] * (double)in[i];
    }
    EXPECT_LT(err / power, 0.01); // better than 20 dB
    S_DecodeWaveletChunk(sfx->soundData->next, out);
    EXPECT_NEAR(out[0], in[2048], 400);
    EXPECT_NEAR(out[1], in[2049], 400);
}

TEST(SoundAdpcm, BytesForAWavAtTheOutputRate)
{
    // There is no fixture here to reset the global output settings, so they are saved and put back
    // by hand. The checks are EXPECTs, which let the test run on to the restore.
    soundDma_t saved = soundDma;
    soundDma.speed = 22050;
    wavInfo_t info = { 1, 44100, 2, 1, 8192 * 2 + 10, 44 };
    // Halving the rate turns 16394 samples into 8197, or 4098 bytes of codes. They span two full
    // chunks of 4096 and five samples of a third, and each chunk adds 4 bytes: 4110 in all.
    EXPECT_EQ(S_AdpcmBytesFor(&info), 8197 / 2 + 4 * 2 + 4);
    info.samples = 8192 * 2;
    EXPECT_EQ(S_AdpcmBytesFor(&info), 8192 / 2 + 4 * 2);
    soundDma = saved;
}
