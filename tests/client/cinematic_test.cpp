// RoQ films: hand-built files that show the frame coding, ffmpeg-made films
// compared frame by frame and sample by sample with ffmpeg's own decoding,
// hostile files, and the slots' life: handles, looping, holding, stopping.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "client/cinematic.h"
#include "client/cl_fixture.h"
#include "fixtures/fs_fixture.h"
#include "include/ui_api.h"

namespace {

std::string U16(int v)
{
    std::string s(2, 0);
    s[0] = (char)(v & 0xff);
    s[1] = (char)((v >> 8) & 0xff);
    return s;
}

// A RoQ file built chunk by chunk.
struct Roq {
    std::string data;
    explicit Roq(int fps = 30) { data = U16(ROQ_FILE_ID) + std::string(4, '\xff') + U16(fps); }
    Roq &Chunk(int id, const std::string &payload, int argument = 0, int size = -1)
    {
        if (size < 0)
            size = (int)payload.size();
        data += U16(id);
        data += (char)(size & 0xff);
        data += (char)((size >> 8) & 0xff);
        data += (char)((size >> 16) & 0xff);
        data += (char)0;
        data += U16(argument);
        data += payload;
        return *this;
    }
    Roq &FrameSize(int w, int h) { return Chunk(ROQ_FRAME_SIZE, U16(w) + U16(h) + U16(8) + U16(4)); }
};

// 2-bit codes packed into 16-bit little-endian words, with the argument
// bytes that follow each word.
struct CodeWriter {
    std::string out;
    std::vector<int> codes;
    std::string pending;
    void Code(int c)
    {
        if (codes.size() == 8)
            Flush();
        codes.push_back(c);
    }
    void Byte(int b) { pending += (char)b; }
    void Flush()
    {
        if (codes.empty())
            return;
        int word = 0;
        for (size_t i = 0; i < 8; i++)
            word |= (i < codes.size() ? codes[i] : 0) << (14 - 2 * i);
        out += U16(word) + pending;
        codes.clear();
        pending.clear();
    }
    std::string Done()
    {
        Flush();
        return out;
    }
};

// A cell of the codebook: four luma values and one chroma pair.
std::string Cell(int y0, int y1, int y2, int y3, int u, int v)
{
    std::string s;
    for (int b : { y0, y1, y2, y3, u, v })
        s += (char)b;
    return s;
}

struct Pixel {
    int r, g, b, a;
};

struct Cinematic : clfix::Client {
    std::string video;

    void SetUp() override
    {
        Boot("+set developer 1");
        video = base + "/main/video";
        mkdir(video.c_str(), 0755);
    }

    void Put(const char *name, const std::string &data) { WriteFile(video + "/" + name, data); }

    // Opens a film; -1 when refused, -2 when it raised an error.
    int Play(const char *name, int flags = 0)
    {
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return -2;
        }
        return SCR_PlayCinematic(name, 0, 0, 640, 480, flags);
    }

    // Decodes straight from the chunks to the next frame, off the clock;
    // false when the film stops playing first.
    bool NextFrame(int handle)
    {
        cinematicSlot_t *slot = &cin_slots[handle];
        int before = slot->frameCount;
        cin_currentSlot = handle;
        for (int i = 0; i < 100000 && slot->status == CINSTATUS_PLAYING; i++) {
            CIN_ReadChunks();
            if (slot->frame && slot->frameCount > before && slot->frameCount >= 1)
                return true;
        }
        return false;
    }

    // Advances the film until it ends; the number of advances (limit + 1
    // when it did not end).
    int AdvanceToEnd(int handle, int limit = 100)
    {
        for (int i = 1; i <= limit; i++)
            if (CIN_AdvanceCinematic(handle) == CINSTATUS_ENDED)
                return i;
        return limit + 1;
    }

    Pixel At(int handle, int x, int y)
    {
        const cinematicSlot_t *slot = &cin_slots[handle];
        const byte *p = slot->frame + y * slot->bytesPerRow + x * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    // Whether the n x n block at (x, y) of the frame equals src (n x n RGBA).
    bool BlockIs(int handle, int x, int y, int n, const byte *src)
    {
        const cinematicSlot_t *slot = &cin_slots[handle];
        for (int row = 0; row < n; row++)
            if (memcmp(slot->frame + (y + row) * slot->bytesPerRow + x * 4, src + row * n * 4, n * 4))
                return false;
        return true;
    }

    std::string Frame(int handle)
    {
        const cinematicSlot_t *slot = &cin_slots[handle];
        return std::string((const char *)slot->frame, slot->bytesPerRow * slot->height);
    }
};

// Four cells of distinct colours and two 4 x 4 blocks made of them.
std::string FourCellBook(void)
{
    return Cell(128, 128, 128, 128, 128, 128) + Cell(0, 0, 0, 0, 0, 0) + Cell(255, 255, 255, 255, 255, 255) +
           Cell(40, 90, 160, 220, 100, 180) + std::string("\x00\x01\x02\x03", 4) +
           std::string("\x03\x02\x01\x00", 4);
}

// A 32 x 32 film of three frames that uses every code.
Roq CodedFilm(void)
{
    Roq roq;
    roq.FrameSize(32, 32).Chunk(ROQ_CODEBOOK, FourCellBook(), (4 << 8) | 2);

    // Frame 1: macroblock 0 quadrant by quadrant, then the other three
    // macroblocks filled with block 0 doubled.
    CodeWriter f1;
    f1.Code(2), f1.Byte(0);                                     // top-left: block 0 doubled
    f1.Code(3);                                                 // top-right: four 4 x 4 blocks
    f1.Code(2), f1.Byte(1);                                     //   block 1
    f1.Code(3), f1.Byte(0), f1.Byte(1), f1.Byte(2), f1.Byte(3); // cells
    f1.Code(0);                                                 //   left alone
    f1.Code(2), f1.Byte(0);                                     //   block 0
    f1.Code(0);                                                 // bottom-left: left alone
    f1.Code(2), f1.Byte(1);                                     // bottom-right: block 1 doubled
    for (int i = 0; i < 12; i++)
        f1.Code(2), f1.Byte(0);
    roq.Chunk(ROQ_VQ_FRAME, f1.Done());

    // Frame 2: the top-left quadrant repainted, the rest from frame 1 by
    // motion byte 0x88 (no motion), one block left unchanged.
    CodeWriter f2;
    f2.Code(2), f2.Byte(1);
    for (int i = 1; i < 16; i++)
        f2.Code(1), f2.Byte(0x88);
    roq.Chunk(ROQ_VQ_FRAME, f2.Done());

    // Frame 3: top-left left as it was two frames back; top-right copied
    // from (16, 16) of frame 2 by mean motion; bottom-left from outside the
    // frame (ignored); bottom-right's first 4 x 4 block moved by 4 pixels.
    CodeWriter f3;
    f3.Code(0);
    f3.Code(1), f3.Byte(0x80); // dx = -8 + mean, dy = -8 + mean
    f3.Code(1), f3.Byte(0xff); // source (-7 - mean, ...)
    f3.Code(3), f3.Code(1), f3.Byte(0x8c), f3.Code(0), f3.Code(0), f3.Code(0);
    roq.Chunk(ROQ_VQ_FRAME, f3.Done(), 0x00f8); // mean motion x 0, y -8
    return roq;
}

TEST_F(Cinematic, CodebookColoursAndCounts)
{
    // Colours by the player's fixed-point conversion.
    Put("book.roq", Roq().FrameSize(16, 16).Chunk(ROQ_CODEBOOK, FourCellBook(), (4 << 8) | 2).data);
    int h = Play("book.roq");
    ASSERT_GE(h, 0);
    cin_currentSlot = h;
    CIN_ReadChunks();
    CIN_ReadChunks();
    const byte *grey = cin.cells[0], *dark = cin.cells[1], *white = cin.cells[2];
    EXPECT_EQ(std::vector<int>(grey, grey + 4), (std::vector<int>{ 129, 128, 129, 255 }));
    EXPECT_EQ(std::vector<int>(dark, dark + 4), (std::vector<int>{ 0, 139, 0, 255 }));
    EXPECT_EQ(std::vector<int>(white, white + 4), (std::vector<int>{ 255, 117, 255, 255 }));
    // Block 1 is cells 3 2 / 1 0 and its 8 x 8 form doubles every pixel.
    EXPECT_EQ(0, memcmp(cin.blocks4[1] + 0, cin.cells[3], 8));
    EXPECT_EQ(0, memcmp(cin.blocks4[1] + 40, cin.cells[0], 8));
    EXPECT_EQ(0, memcmp(cin.blocks4[1] + 56, cin.cells[0] + 8, 8));
    EXPECT_EQ(0, memcmp(cin.blocks8[1] + (7 * 8 + 7) * 4, cin.blocks4[1] + 15 * 4, 4));
    EXPECT_EQ(0, memcmp(cin.blocks8[1] + (6 * 8 + 6) * 4, cin.blocks4[1] + 15 * 4, 4));

    // Counts: 0 means 256 and 256; 0x0080 256 and 128; 0x1200 18 and none.
    struct {
        int argument, cells, blocks;
    } cases[] = { { 0, 256, 256 }, { 0x0080, 256, 128 }, { 0x1200, 18, 0 } };
    for (auto &c : cases) {
        std::string book;
        for (int i = 0; i < 256; i++)
            book += Cell(255, 255, 255, 255, 255, 255);
        for (int i = 0; i < 256; i++)
            book += std::string(4, '\x01');
        memset(cin.cells, 0, sizeof(cin.cells));
        memset(cin.blocks4, 0, sizeof(cin.blocks4));
        int skip = 6 * (256 - c.cells);
        CIN_ReadCodebook((const byte *)book.data() + skip, (int)book.size() - skip, c.argument);
        int cells = 0, blocks = 0;
        for (int i = 0; i < 256; i++) {
            cells += cin.cells[i][3] == 255;
            blocks += cin.blocks4[i][3] != 0;
        }
        EXPECT_EQ(cells, c.cells) << c.argument;
        EXPECT_EQ(blocks, c.blocks) << c.argument;
    }
}

TEST_F(Cinematic, FrameCodesPaintBlocksCellsAndMotion)
{
    Put("coded.roq", CodedFilm().data);
    int h = Play("coded.roq");
    ASSERT_GE(h, 0);
    ASSERT_TRUE(NextFrame(h));
    const cinematicSlot_t *slot = &cin_slots[h];
    EXPECT_EQ(slot->width, 32);
    EXPECT_EQ(slot->height, 32);
    EXPECT_EQ(slot->frame, cin.frames);
    EXPECT_TRUE(BlockIs(h, 0, 0, 8, cin.blocks8[0]));
    EXPECT_TRUE(BlockIs(h, 8, 0, 4, cin.blocks4[1]));
    for (int c = 0; c < 4; c++)
        EXPECT_TRUE(BlockIs(h, 12 + (c & 1) * 2, (c >> 1) * 2, 2, cin.cells[c])) << c;
    EXPECT_TRUE(BlockIs(h, 12, 4, 4, cin.blocks4[0]));
    static const byte black[8 * 8 * 4] = {};
    EXPECT_TRUE(BlockIs(h, 8, 4, 4, black));
    EXPECT_TRUE(BlockIs(h, 0, 8, 8, black));
    EXPECT_TRUE(BlockIs(h, 8, 8, 8, cin.blocks8[1]));
    EXPECT_TRUE(BlockIs(h, 16, 16, 8, cin.blocks8[0]));
    std::string first = Frame(h);
    // The first frame is also the second buffer's picture.
    EXPECT_EQ(0, memcmp(cin.frames + slot->bufferOffset, cin.frames, slot->bufferOffset));

    ASSERT_TRUE(NextFrame(h));
    EXPECT_EQ(slot->frame, cin.frames + slot->bufferOffset);
    EXPECT_TRUE(BlockIs(h, 0, 0, 8, cin.blocks8[1]));
    std::string second = Frame(h);
    EXPECT_TRUE(second.substr(8 * 4 * 32) == first.substr(8 * 4 * 32)); // 0x88 copies in place

    ASSERT_TRUE(NextFrame(h));
    EXPECT_EQ(slot->frame, cin.frames);
    // Left unchanged: the picture of two frames back, not the last one.
    EXPECT_TRUE(BlockIs(h, 0, 0, 8, cin.blocks8[0]));
    // Mean motion (0, -8) with 0x80: dx 0, dy -16, the source (8, 16) of frame 2.
    EXPECT_TRUE(BlockIs(h, 8, 0, 8, cin.blocks8[0]));
    // A source outside the frame leaves the block as it was (frame 1's).
    EXPECT_TRUE(BlockIs(h, 0, 8, 8, black));
    // 0x8c with mean (0, -8): dx 0, dy -4: the 4 x 4 block from 4 rows below.
    const std::string &pic = Frame(h);
    for (int row = 0; row < 4; row++)
        EXPECT_TRUE(pic.substr(((8 + row) * 32 + 8) * 4, 16) == second.substr(((12 + row) * 32 + 8) * 4, 16))
            << row;
}

TEST_F(Cinematic, AudioChunksDecodeByTheSquareTable)
{
    // Mono: the argument starts the value; stereo: the argument's bytes
    // start the two sides.
    int pairs = CIN_DecodeAudio(ROQ_AUDIO_MONO, 1000, (const byte *)"\x02\x82\x7f", 3);
    ASSERT_EQ(pairs, 3);
    std::vector<int16_t> mono(cin.audio, cin.audio + 6);
    EXPECT_EQ(mono, (std::vector<int16_t>{ 1004, 1004, 1000, 1000, 1000 + 16129, 1000 + 16129 }));
    pairs = CIN_DecodeAudio(ROQ_AUDIO_STEREO, 0x1020, (const byte *)"\x03\x81\xff\x00", 4);
    ASSERT_EQ(pairs, 2);
    std::vector<int16_t> stereo(cin.audio, cin.audio + 4);
    EXPECT_EQ(stereo, (std::vector<int16_t>{ 0x1000 + 9, 0x2000 - 1, (int16_t)(0x1009 - 16129), 0x1fff }));
    // The arithmetic wraps at 16 bits.
    CIN_DecodeAudio(ROQ_AUDIO_MONO, 0x7f00, (const byte *)"\x7f\x7f", 2);
    EXPECT_EQ(cin.audio[2], (int16_t)(0x7f00 + 2 * 16129));
}

// ---------------------------------------------------------------- the oracle

bool HaveFfmpeg(void)
{
    return system("ffmpeg -version >/dev/null 2>&1") == 0;
}

struct OracleCase {
    const char *source;
    int width, height, channels;
    const char *seconds;
};

TEST_F(Cinematic, FfmpegFilmsDecodeToFfmpegsFramesAndSamples)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg absent";
    OracleCase cases[] = {
        { "testsrc", 64, 48, 1, "1" },
        { "testsrc2", 96, 64, 2, "1.2" },
        { "mandelbrot", 48, 32, 2, "0.5" },
    };
    int index = 0;
    for (const OracleCase &c : cases) {
        char name[32], cmd[1024];
        snprintf(name, sizeof(name), "oracle%d.roq", index++);
        std::string path = video + "/" + name;
        snprintf(cmd, sizeof(cmd),
                 "ffmpeg -v error -y -f lavfi -i %s=size=%dx%d:rate=30 -f lavfi -i "
                 "sine=frequency=%d:sample_rate=22050 -t %s -ac %d -f roq '%s'",
                 c.source, c.width, c.height, 300 + 200 * index, c.seconds, c.channels, path.c_str());
        ASSERT_EQ(system(cmd), 0) << cmd;
        std::string rgb = fsfix::Shell("ffmpeg -v error -i '" + path +
                                       "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
        std::string pcm = fsfix::Shell("ffmpeg -v error -i '" + path + "' -f s16le -");
        int frameBytes = c.width * c.height * 3;
        int frames = (int)rgb.size() / frameBytes;
        ASSERT_GT(frames, 5) << name;

        int h = Play(name);
        ASSERT_GE(h, 0) << name;
        std::vector<int16_t> ours;
        int chunks = cin.audioChunks, maxDiff = 0, decoded = 0;
        cin_currentSlot = h;
        while (cin_slots[h].status == CINSTATUS_PLAYING) {
            int before = cin_slots[h].frameCount;
            CIN_ReadChunks();
            if (cin.audioChunks != chunks) {
                chunks = cin.audioChunks;
                for (int i = 0; i < cin.audioPairs; i++)
                    for (int side = 0; side < c.channels; side++)
                        ours.push_back(cin.audio[i * 2 + side]);
            }
            if (cin_slots[h].frameCount > before && before >= 0 && decoded < frames) {
                const byte *want = (const byte *)rgb.data() + decoded * frameBytes;
                for (int y = 0; y < c.height; y++)
                    for (int x = 0; x < c.width; x++) {
                        Pixel p = At(h, x, y);
                        const byte *q = want + (y * c.width + x) * 3;
                        maxDiff = std::max(maxDiff, abs(p.r - q[0]));
                        maxDiff = std::max(maxDiff, abs(p.g - q[1]));
                        maxDiff = std::max(maxDiff, abs(p.b - q[2]));
                    }
                decoded++;
            }
        }
        EXPECT_EQ(decoded, frames) << name;
        EXPECT_LE(maxDiff, 3) << name;
        std::vector<int16_t> theirs(pcm.size() / 2);
        memcpy(theirs.data(), pcm.data(), theirs.size() * 2);
        EXPECT_EQ(ours.size(), theirs.size()) << name;
        EXPECT_TRUE(ours == theirs) << name;
    }
}

} // namespace

namespace {

// A 32 x 32 film of n frames that change nothing, with a mono audio chunk
// before each frame.
std::string StillFilm(int frames)
{
    Roq roq;
    roq.FrameSize(32, 32).Chunk(ROQ_CODEBOOK, FourCellBook(), (4 << 8) | 2);
    for (int i = 0; i < frames; i++)
        roq.Chunk(ROQ_AUDIO_MONO, std::string(20, '\x01')).Chunk(ROQ_VQ_FRAME, std::string(4, 0));
    return roq.data;
}

// ---------------------------------------------------------------- hostile files

TEST_F(Cinematic, HostileFilesEndInsideTheirBuffers)
{
    std::string vq512;
    {
        CodeWriter w;
        for (int i = 0; i < 32 * 32 * 4; i++)
            w.Code(3), w.Code(1), w.Byte(0xff), w.Code(2), w.Byte(0xff), w.Code(3), w.Byte(0xff), w.Byte(0),
                w.Byte(0x7f), w.Byte(0xff), w.Code(1), w.Byte(0x00);
        vq512 = w.Done();
    }
    struct {
        const char *what;
        std::string data;
        const char *printed; // expected in the developer output, or null
    } cases[] = {
        { "oversized chunk", Roq().FrameSize(32, 32).Chunk(ROQ_CODEBOOK, "", 0, 70000).data,
          "roq_size>65536||roq_id==0x1084" },
        { "oversized first chunk", Roq().Chunk(ROQ_CODEBOOK, "", 0, 0xffffff).data, nullptr },
        { "second header id", Roq().FrameSize(32, 32).Chunk(ROQ_FILE_ID, "").data,
          "roq_size>65536||roq_id==0x1084" },
        { "huge frame", Roq().FrameSize(4096, 4096).Chunk(ROQ_VQ_FRAME, std::string(64, '\xff')).data,
          nullptr },
        { "empty frame", Roq().FrameSize(0, 0).Chunk(ROQ_VQ_FRAME, std::string(64, '\xff')).data, nullptr },
        { "ragged frame", Roq().FrameSize(20, 36).Chunk(ROQ_VQ_FRAME, std::string(64, '\xff')).data,
          nullptr },
        { "short frame-size chunk", Roq().Chunk(ROQ_FRAME_SIZE, "\x20").Chunk(ROQ_VQ_FRAME, "").data,
          nullptr },
        { "frame before its size", Roq().Chunk(ROQ_VQ_FRAME, std::string(64, '\xff')).data, nullptr },
        { "unknown chunk", Roq().FrameSize(32, 32).Chunk(0x4242, "abc").Chunk(ROQ_VQ_FRAME, "").data,
          nullptr },
        { "chunk past the end",
          Roq().FrameSize(32, 32).Chunk(ROQ_VQ_FRAME, std::string(10, '\xff'), 0, 60000).data, nullptr },
        { "packet short of chunks",
          Roq()
              .FrameSize(32, 32)
              .Chunk(ROQ_PACKET, Roq().Chunk(ROQ_VQ_FRAME, "\xff\xff").data.substr(8), 9)
              .data,
          nullptr },
        { "packet chunk past the packet",
          Roq()
              .FrameSize(32, 32)
              .Chunk(ROQ_PACKET, Roq().Chunk(ROQ_VQ_FRAME, "", 0, 900).data.substr(8), 1)
              .data,
          nullptr },
        { "codes past the codebook and the frame",
          Roq().FrameSize(512, 512).Chunk(ROQ_CODEBOOK, "\x01", 0).Chunk(ROQ_VQ_FRAME, vq512, 0x7f80).data +
              Roq().Chunk(ROQ_VQ_FRAME, vq512, 0x807f).data.substr(8),
          nullptr },
    };
    int n = 0;
    for (auto &c : cases) {
        char name[32];
        snprintf(name, sizeof(name), "bad%d.roq", n++);
        Put(name, c.data);
        PrintCapture::Start();
        int h = Play(name);
        ASSERT_GE(h, 0) << c.what << " " << error;
        EXPECT_LE(AdvanceToEnd(h), 3) << c.what;
        std::string printed = PrintCapture::Stop();
        if (c.printed) {
            EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
        }
        EXPECT_EQ(cin_slots[h].fileName[0], 0) << c.what;
    }

    // Not a film at all: refused, and the slot is free again.
    Put("short.roq", "\x84\x10");
    Put("notroq.roq", std::string(64, 'x'));
    EXPECT_EQ(Play("short.roq"), -1);
    EXPECT_EQ(Play("notroq.roq"), -1);
    EXPECT_EQ(Play("absent.roq"), -1);
    for (int i = 0; i < MAX_CINEMATICS; i++)
        EXPECT_EQ(cin_slots[i].fileName[0], 0) << i;
}

TEST_F(Cinematic, TruncatedAndMutatedFilmsNeverReadOutside)
{
    std::string good = CodedFilm().data + StillFilm(3).substr(16);
    std::vector<std::string> films;
    for (size_t len = 0; len <= good.size(); len++)
        films.push_back(good.substr(0, len));
    uint32_t seed = 12345;
    for (int i = 0; i < 300; i++) {
        std::string bad = good;
        for (int k = 0; k < 1 + i % 4; k++) {
            seed = seed * 1103515245u + 12345u;
            bad[(seed >> 8) % bad.size()] = (char)(seed >> 24);
        }
        films.push_back(bad);
    }
    int n = 0;
    for (const std::string &film : films) {
        Put("cut.roq", film);
        int h = Play("cut.roq", CINFLAG_SILENT);
        n++;
        if (h < 0) {
            EXPECT_EQ(h, -1) << n << " " << error;
            continue;
        }
        EXPECT_LE(AdvanceToEnd(h), 100) << n;
        ASSERT_EQ(cin_slots[h].fileName[0], 0) << n;
    }
}

// ---------------------------------------------------------------- slots and the clock

TEST_F(Cinematic, EndingHoldingAndLooping)
{
    Put("still.roq", StillFilm(20));
    struct {
        int flags;
        int final; // status left after many advances
    } cases[] = { { 0, CINSTATUS_ENDED },
                  { CINFLAG_HOLD, CINSTATUS_IDLE },
                  { CINFLAG_LOOP, CINSTATUS_PLAYING } };
    for (auto &c : cases) {
        int h = Play("still.roq", c.flags | CINFLAG_SILENT);
        ASSERT_GE(h, 0);
        int status = CINSTATUS_PLAYING, restarts = 0, last = 0;
        for (int i = 0; i < 200 && status == CINSTATUS_PLAYING; i++) {
            status = CIN_AdvanceCinematic(h);
            if (cin_slots[h].frameCount < last)
                restarts++;
            last = cin_slots[h].frameCount;
        }
        EXPECT_EQ(status, c.final) << c.flags;
        if (c.final == CINSTATUS_ENDED) {
            EXPECT_EQ(cin_slots[h].fileName[0], 0);
            EXPECT_EQ(CIN_AdvanceCinematic(h), CINSTATUS_ENDED);
        } else if (c.final == CINSTATUS_IDLE) {
            EXPECT_EQ(cin_slots[h].frameCount, 20);
            EXPECT_NE(cin_slots[h].frame, nullptr);
            EXPECT_EQ(CIN_AdvanceCinematic(h), CINSTATUS_IDLE);
            EXPECT_EQ(trFMV::stop(h), CINSTATUS_ENDED);
            EXPECT_EQ(cin_slots[h].fileName[0], 0);
        } else {
            EXPECT_GE(restarts, 2);
            CIN_SetLoopFlag(h, 0);
            for (int i = 0; i < 200 && status != CINSTATUS_ENDED; i++)
                status = CIN_AdvanceCinematic(h);
            EXPECT_EQ(status, CINSTATUS_ENDED);
        }
    }
}

TEST_F(Cinematic, HandlesAreSharedByPathAndRunOut)
{
    Put("still.roq", StillFilm(2));
    int a = Play("still.roq");
    ASSERT_GE(a, 0);
    EXPECT_EQ(Play("video/still.roq"), a); // the same path, the same handle
    EXPECT_EQ(Play("still.roq", CINFLAG_TAKEOVER), a + 1);
    cls.state = CONN_DISCONNECTED;
    for (int i = 2; i < MAX_CINEMATICS; i++) {
        char name[32];
        snprintf(name, sizeof(name), "still%d.roq", i);
        Put(name, StillFilm(2));
        EXPECT_EQ(Play(name), i);
    }
    Put("one-more.roq", StillFilm(2));
    EXPECT_EQ(Play("one-more.roq"), -2);
    EXPECT_NE(error.find("CIN_HandleForVideo: none free"), std::string::npos) << error;

    // Closing all closes the takeover film that no longer owns the screen
    // as well, leaving the client's state as it is.
    CIN_CloseAll();
    for (int i = 0; i < MAX_CINEMATICS; i++)
        EXPECT_EQ(cin_slots[i].fileName[0], 0) << i;
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    // One that still owns it ends as a takeover film does.
    EXPECT_EQ(Play("still.roq", CINFLAG_TAKEOVER), 0);
    EXPECT_EQ(cls.state, CONN_CINEMATIC);
    CIN_CloseAll();
    EXPECT_EQ(cin_slots[0].fileName[0], 0);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

// A takeover film the client has left (a level load of the local server
// moved it on to the new level; a disconnect ended the module's film's
// hold) is closed by the next clearing of the hunk, its state left as the
// client set it: more such films than there are slots never run out.
TEST_F(Cinematic, TakeoverFilmsTheClientLeftAreClosed)
{
    Put("long.roq", StillFilm(3000));
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << error;
    ASSERT_TRUE(LoadUi()) << error;
    static const char name[] = "long.roq";
    for (int i = 0; i <= MAX_CINEMATICS; i++) {
        SCOPED_TRACE(i);
        if (i % 2) {
            ASSERT_TRUE(Exec(va("ui_trap %d %d 0 0 640 480 %d", UIT_CIN_PLAY_CINEMATIC, (int)(intptr_t)name,
                                CINFLAG_TAKEOVER)))
                << error;
        } else {
            ASSERT_TRUE(Exec("cinematic long.roq")) << error;
        }
        ASSERT_EQ(cls.state, CONN_CINEMATIC);
        // The level load sets the client's state before it clears the hunk.
        ASSERT_TRUE(Exec("map t1")) << error;
        ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << error;
    }
    int open = 0;
    for (int i = 0; i < MAX_CINEMATICS; i++)
        open += cin_slots[i].fileName[0] != 0;
    EXPECT_EQ(open, 0);
    EXPECT_EQ(cin_fullscreenSlot, -1);
}

TEST_F(Cinematic, DueFrameFollowsTheClockAtThirtyPerSecond)
{
    Put("long.roq", StillFilm(90));
    Cvar_Assign("timescale", "0"); // the cinematic clock stands at 0
    int h = Play("long.roq", CINFLAG_SILENT);
    ASSERT_GE(h, 0);
    cin_slots[h].startTime = -2000;
    EXPECT_EQ(CIN_AdvanceCinematic(h), CINSTATUS_PLAYING);
    EXPECT_EQ(cin_slots[h].frameCount, 60);
    // A stopped clock does not hold the "cinematic" command.
    ASSERT_TRUE(Exec("cinematic long.roq"));
    EXPECT_EQ(cls.state, CONN_CINEMATIC);
}

TEST_F(Cinematic, TheCinematicCommandTakesTheScreenAndRunsNextmap)
{
    Put("still.roq", StillFilm(300));
    Put("end.roq", StillFilm(300));
    Put("short.roq", StillFilm(10));
    struct {
        const char *line;
        int hold, loop;
    } cases[] = { { "cinematic still.roq", 0, 0 },
                  { "cinematic end.roq", 1, 0 },
                  { "cinematic still.roq 1", 1, 0 },
                  { "cinematic still.roq 2", 0, 1 } };
    for (auto &c : cases) {
        ASSERT_TRUE(Exec(c.line)) << error;
        ASSERT_GE(cin_fullscreenSlot, 0) << c.line;
        const cinematicSlot_t *slot = &cin_slots[cin_fullscreenSlot];
        EXPECT_EQ(cls.state, CONN_CINEMATIC) << c.line;
        EXPECT_NE(slot->frame, nullptr) << c.line;
        EXPECT_EQ(slot->holdAtEnd, c.hold) << c.line;
        EXPECT_EQ(slot->loop, c.loop) << c.line;
        EXPECT_TRUE(slot->takeover);
    }
    // A new film ends the one on the screen first.
    int open = 0;
    for (int i = 0; i < MAX_CINEMATICS; i++)
        open += cin_slots[i].fileName[0] != 0;
    EXPECT_EQ(open, 1);

    // Played to its end, the film gives the screen back and runs nextmap.
    Exec("set nextmap \"set cinDone 1\"");
    ASSERT_TRUE(Exec("cinematic short.roq"));
    for (int i = 0; i < 100 && cls.state == CONN_CINEMATIC; i++)
        SCR_AdvanceFullscreenCinematic();
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(cin_fullscreenSlot, -1);
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Cvar_IntValue("cinDone"), 1);
    char next[64];
    Cvar_CopyStringValue("nextmap", next, sizeof(next));
    EXPECT_STREQ(next, "");

    // Ended early (a key, a disconnect): the same.
    Exec("set nextmap \"set cinDone 2\"");
    ASSERT_TRUE(Exec("cinematic end.roq"));
    SCR_EndFullscreenCinematic();
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Cvar_IntValue("cinDone"), 2);
}

TEST_F(Cinematic, TexturesFreezeWithoutInGameVideoAndAudioIsQueuedUnlessSilent)
{
    Put("still.roq", StillFilm(300));
    // The cinematic clock stands at 0; each step moves the start a frame back.
    Cvar_Assign("timescale", "0");
    auto step = [](int h) {
        cin_slots[h].startTime -= 34;
        CIN_AdvanceCinematic(h);
    };
    for (int inGame : { 0, 1 }) {
        Cvar_Assign("r_inGameVideo", inGame ? "1" : "0");
        int h = Play("still.roq", CINFLAG_TEXTURE);
        ASSERT_GE(h, 0);
        for (int i = 0; i < 5 && !cin_slots[h].frame; i++)
            step(h);
        ASSERT_NE(cin_slots[h].frame, nullptr);
        EXPECT_EQ(CIN_UploadFrame(h), inGame);
        step(h);
        EXPECT_EQ(CIN_UploadFrame(h), inGame);
        int frames = cin_slots[h].frameCount;
        for (int i = 0; i < 3; i++)
            step(h);
        EXPECT_EQ(cin_slots[h].frameCount, inGame ? frames + 3 : frames) << inGame;
        trFMV::stop(h);
    }

    for (int silent : { 0, 1 }) {
        int chunks = cin.audioChunks;
        int h = Play("still.roq", silent ? CINFLAG_SILENT : 0);
        ASSERT_GE(h, 0);
        ASSERT_TRUE(NextFrame(h));
        EXPECT_EQ(cin.audioChunks - chunks, silent ? 0 : 1);
        trFMV::stop(h);
    }
}

// A stand-in for the renderer's stretched-raw drawing.
struct RawDraw {
    int x, y, w, h, columns, rows, handle, dirty;
    std::string pixels;
};
std::vector<RawDraw> rawDraws;
void RecordRawDraw(int x, int y, int w, int h, int columns, int rows, const unsigned char *rgba, int handle,
                   int dirty)
{
    rawDraws.push_back({ x, y, w, h, columns, rows, handle, dirty, std::string((const char *)rgba, 16) });
}

TEST_F(Cinematic, LargeFramesAreReducedForSmallTextures)
{
    Roq roq;
    roq.FrameSize(512, 512).Chunk(ROQ_CODEBOOK, FourCellBook(), (4 << 8) | 2);
    CodeWriter w;
    for (int i = 0; i < 32 * 32 * 4; i++)
        w.Code(2), w.Byte(0);
    roq.Chunk(ROQ_VQ_FRAME, w.Done()).Chunk(ROQ_VQ_FRAME, "");
    Put("big.roq", roq.data);

    rawDraws.clear(); // what an earlier run of this test recorded
    cls.rendererLoaded = 1;
    cls.re.Draw_StretchRaw = RecordRawDraw;
    cls.rendererConfig.maxTextureSize = 256;
    cls.rendererConfig.vidWidth = 1280;
    cls.rendererConfig.vidHeight = 960;
    PrintCapture::Start();
    int h = Play("big.roq");
    ASSERT_GE(h, 0);
    CIN_SetDrawArea(h, 10, 20, 320, 240);
    ASSERT_TRUE(NextFrame(h));
    std::string printed = PrintCapture::Stop();
    EXPECT_NE(printed.find("HACK: approxmimating cinematic for Rage Pro or Voodoo\n"), std::string::npos);
    EXPECT_EQ(cin_slots[h].drawWidth, 256);

    CIN_DrawFrame(h);
    CIN_DrawFrame(h);
    cls.rendererLoaded = 0;
    ASSERT_EQ(rawDraws.size(), 2u);
    const RawDraw &reduced = rawDraws[0], &again = rawDraws[1];
    EXPECT_EQ(reduced.x, 20);
    EXPECT_EQ(reduced.y, 40);
    EXPECT_EQ(reduced.w, 640);
    EXPECT_EQ(reduced.h, 480);
    EXPECT_EQ(reduced.columns, 256);
    EXPECT_EQ(reduced.dirty, 1);
    // 2 x 2 averages of a doubled block give back the block's own pixels.
    EXPECT_TRUE(reduced.pixels == std::string((const char *)cin.blocks4[0], 16));
    EXPECT_EQ(again.dirty, 0);
    EXPECT_EQ(again.columns, 256);
}

// A film played without flags shows its last frame for one frame time, then
// ends; ffmpeg writes a film without sound with a frame as its last chunk.
TEST_F(Cinematic, TheLastFrameIsShownForOneFrameTime)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg absent";
    std::string path = video + "/counter.roq";
    ASSERT_EQ(
        system(("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=30 -t 0.5 -an -f roq '" + path + "'")
                   .c_str()),
        0);
    std::string rgb =
        fsfix::Shell("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    const int frameBytes = 64 * 48 * 3;
    const int frames = (int)rgb.size() / frameBytes;
    ASSERT_GT(frames, 5);
    auto diffTo = [&](int h, int index) {
        int worst = 0;
        const byte *want = (const byte *)rgb.data() + index * frameBytes;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) {
                Pixel p = At(h, x, y);
                const byte *q = want + (y * 64 + x) * 3;
                worst = std::max({ worst, abs(p.r - q[0]), abs(p.g - q[1]), abs(p.b - q[2]) });
            }
        return worst;
    };
    ASSERT_NE(rgb.compare((frames - 2) * frameBytes, frameBytes, rgb, (frames - 1) * frameBytes, frameBytes),
              0)
        << "the last two frames must differ";

    Cvar_Assign("timescale", "0"); // the cinematic clock stands at 0; the start time moves instead
    int h = Play("counter.roq");
    ASSERT_GE(h, 0);
    for (int due = 1; due <= frames; due++) {
        cin_slots[h].startTime = -34 * due; // frame `due` is due, the next is not
        ASSERT_EQ(CIN_AdvanceCinematic(h), CINSTATUS_PLAYING) << "frame " << due << " of " << frames;
        ASSERT_EQ(cin_slots[h].frameCount, due);
        EXPECT_LE(diffTo(h, due - 1), 3) << "frame " << due;
    }
    EXPECT_GT(diffTo(h, frames - 2), 3); // the last frame, not the one before
    cin_slots[h].startTime = -34 * (frames + 1);
    EXPECT_EQ(CIN_AdvanceCinematic(h), CINSTATUS_ENDED);
    EXPECT_EQ(cin_slots[h].fileName[0], 0);
    Cvar_Assign("timescale", "1");
}

} // namespace
