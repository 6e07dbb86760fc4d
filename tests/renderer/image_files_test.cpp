// Image file readers and the JPEG writer against outside tools: files made
// by Python (exact pixels known) and by ImageMagick (its own decoding as
// the reference), and damaged files that must end in the readers' messages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include "fixtures/renderer_fixture.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image_files.h"
#include "renderer/tr_jpeg.h"

namespace {

// Turns a game path into its real path on disk. The tests write files and call outside tools with
// Root("x.tga"), while Decode takes the bare "x.tga", because the renderer's file reads add the
// folder themselves.
std::string Root(const std::string &rel)
{
    return FakePath(rel.c_str());
}

// Decodes name through the renderer; "" when no picture resulted.
std::string Decode(const std::string &name, int *w = nullptr, int *h = nullptr)
{
    // A null left here is how a missing picture is told apart, so the pointer has to start null;
    // the zero sizes likewise stand if the reader sets nothing.
    uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    R_ReadImageFile(name.c_str(), &pixels, &width, &height);
    // The sizes go out before the test for a picture, so a caller gets what the reader reported
    // even when the result is "".
    if (w)
        *w = width;
    if (h)
        *h = height;
    if (!pixels)
        return "";
    // Four bytes per pixel. The cast comes first so that the whole product is computed in size_t,
    // and the explicit length keeps pixel bytes of 0 in the string.
    return std::string((const char *)pixels, (size_t)width * height * 4);
}

// Reads a picture with ImageMagick as raw bytes in the order Decode gives: -auto-orient puts the
// top row first and -depth 8 makes one byte per channel, so 16 x 12 pixels give 768 bytes. Its
// complaints are thrown away; callers notice a failure by the missing bytes.
std::string MagickRGBA(const std::string &im, const std::string &file)
{
    return RunShell(im + " '" + file + "' -auto-orient -depth 8 rgba:- 2>/dev/null");
}

// Gives the largest difference between two bytes at the same place. Strings of different length
// give 1000, beyond the 255 two bytes can differ by, so they fail whatever the tolerance. Two
// empty strings give 0, so a caller has to check first that there are pixels at all.
int MaxDifference(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++) {
        // Through plain char, which may be signed, 0 and 255 would count as 1 apart instead of
        // 255.
        worst = std::max(worst, abs((uint8_t)a[i] - (uint8_t)b[i]));
    }
    return worst;
}

// Has the Python script fill the folder and returns the picture names it prints. Beside a picture
// n lies n + ".rgba" with the pixels expected of it. If the script fails to run the list comes
// back empty, so callers that loop over it need a check of their own.
std::vector<std::string> PythonFixtures(const std::string &folder)
{
    std::string cmd = std::string("python3 '") + KEST_SOURCE_DIR + "/tests/renderer/image_fixtures.py' '" +
                      Root(folder) + "'";
    std::string names = RunShell(cmd);
    std::vector<std::string> out;
    size_t start = 0;
    while (start < names.size()) {
        // Splits at spaces and line ends: "a.tga b.tga\n" gives 0 to 5, then 6 to 11, and start =
        // 12 ends the loop. Without a separator at the end the last name runs to the end of the
        // text.
        size_t end = names.find_first_of(" \n", start);
        if (end == std::string::npos)
            end = names.size();
        // Two separators in a row make end equal to start; the empty name between them is dropped.
        if (end > start)
            out.push_back(names.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Gives each test a freshly started fake renderer and a folder of its own, and afterwards releases
// the readers' scratch buffers and deletes the folder, so no picture or buffer passes from one
// test to the next.
class ImageFiles : public ::testing::Test {
  protected:
    void SetUp() override { FakeRendererStart(); }
    void TearDown() override
    {
        R_FreeScratchBuffers();
        RunShell(std::string("rm -rf '") + fake.root + "'");
    }
};

// Holds the readers to the script's own pixels, byte for byte. The size of 13 x 7 helps: swapped
// sides would show, and a 24-bit row is 39 bytes, not a multiple of 4, so a reader that assumed
// padded rows would drift.
TEST_F(ImageFiles, PythonFilesDecodeToTheirPixels)
{
    std::vector<std::string> names = PythonFixtures("pics");
    // Without this a script that failed would leave nothing to loop over, and the test would pass
    // unchecked.
    ASSERT_GE(names.size(), 16u);
    std::string im = ImageMagick();
    for (const std::string &n : names) {
        SCOPED_TRACE(n);
        int w, h;
        std::string got = Decode("pics/" + n, &w, &h);
        EXPECT_EQ(w, 13);
        EXPECT_EQ(h, 7);
        EXPECT_EQ(got, ReadWholeFile(Root("pics/" + n + ".rgba")));
        // The files themselves are checked against ImageMagick's reading
        // where it reads them as the format intends (it wants padded BMP
        // rows, which these are not).
        if (!im.empty() && n.find(".bmp") == std::string::npos) {
            EXPECT_EQ(got, MagickRGBA(im, Root("pics/" + n)));
        }
    }
    EXPECT_EQ(fake.zoneBlocks, 0) << "PCX palette and index copy released";
}

// ImageMagick writes one source picture in several formats, and each file is then decoded twice,
// by the renderer and by ImageMagick. The two readings are compared with each other and not with
// the source, so what JPEG loses in writing does not count against the reader.
TEST_F(ImageFiles, ImageMagickFilesDecodeAsImageMagickReadsThem)
{
    std::string im = ImageMagick();
    if (im.empty())
        GTEST_SKIP() << "ImageMagick not installed";
    mkdir(Root("im").c_str(), 0755);
    // A 16 x 12 picture with an alpha ramp, smooth enough for JPEG.
    std::string src;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++) {
            // The factors keep each channel inside a byte over the whole picture: red reaches 240,
            // green 220, blue falls to 91 and alpha runs from 40 to 245. A wrap would put a hard
            // edge into the JPEG cases.
            src += (char)(x * 16);
            src += (char)(y * 20);
            src += (char)(255 - x * 8 - y * 4);
            src += (char)(x * 10 + y * 5 + 40);
        }
    WriteWhole(Root("im/src.rgba"), src);
    struct Case {
        const char *file;
        const char *options;
        // The largest difference allowed in one byte. Lossless formats get 0; the JPEG cases get
        // 3, since two decoders may round differently.
        int tolerance;
    } cases[] = {
        { "rgb.tga", "-alpha off -compress None", 0 },
        { "rgba.tga", "-compress None", 0 },
        { "rle24.tga", "-alpha off -compress RLE", 0 },
        { "rle32.tga", "-compress RLE", 0 },
        { "grey.tga", "-alpha off -colorspace Gray -type Grayscale -compress None", 0 },
        { "top.tga", "-compress None -orient TopLeft", 0 },
        { "pic.bmp", "-alpha off -type TrueColor", 0 },
        { "pic.pcx", "-alpha off -type Palette", 0 },
        { "pic.jpg", "-alpha off -quality 90", 3 },
        { "grey.jpg", "-alpha off -colorspace Gray -type Grayscale -quality 90", 3 },
        { "progressive.jpg", "-alpha off -interlace Plane -quality 80", 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string out = Root(std::string("im/") + c.file);
        // The prefix asks for the older BMP header; the other files get their format from the
        // extension. It stands outside the quotes, and the shell joins it to the quoted path as
        // one argument.
        std::string fmt = strstr(c.file, ".bmp") ? "bmp3:" : "";
        // Raw RGBA carries no header, so its size and depth have to be given ahead of the input.
        RunShell(im + " -size 16x12 -depth 8 rgba:'" + Root("im/src.rgba") + "' " + c.options + " " + fmt +
                 "'" + out + "' 2>&1");
        std::string want = MagickRGBA(im, out);
        // Stops here if ImageMagick wrote no file or one it cannot read back; the comparison below
        // needs a full reference.
        ASSERT_EQ(want.size(), 16u * 12 * 4);
        int w, h;
        std::string got = Decode(std::string("im/") + c.file, &w, &h);
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 12);
        EXPECT_LE(MaxDifference(got, want), c.tolerance);
    }
}

// The reader is chosen by the name's extension, in either case, and not by the content: the same
// TGA bytes decode as upper.TGA and give no picture as same.png. Absent files give no picture
// either, without an error.
TEST_F(ImageFiles, NamesChooseTheReader)
{
    PythonFixtures("pics");
    std::string tga = ReadWholeFile(Root("pics/t2_24_bottom.tga"));
    std::string expected = ReadWholeFile(Root("pics/t2_24_bottom.tga.rgba"));
    WriteWhole(Root("pics/upper.TGA"), tga);
    EXPECT_EQ(Decode("pics/upper.TGA"), expected);
    WriteWhole(Root("pics/same.png"), tga);
    EXPECT_EQ(Decode("pics/same.png"), "");
    WriteWhole(Root("x.tga"), tga);
    EXPECT_EQ(Decode("x.tga"), expected); // five characters is enough
    WriteWhole(Root(".tga"), tga);
    // Four characters are all extension with no name before it, so even a good TGA gives nothing.
    EXPECT_EQ(Decode(".tga"), "");
    EXPECT_EQ(Decode("pics/absent.tga"), "");
    EXPECT_EQ(Decode("pics/absent.jpg"), "");

    // A missing .tga falls back to the .jpg of the same name.
    std::vector<uint8_t> flat(8 * 8 * 4, 128);
    // Only the .jpg exists, so a picture for fallback.tga can come from nowhere else.
    R_WriteJPEG("pics/fallback.jpg", 95, 8, 8, flat.data());
    int w, h;
    std::string got = Decode("pics/fallback.tga", &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    ASSERT_EQ(got.size(), 8u * 8 * 4);
    EXPECT_LE(abs((uint8_t)got[0] - 128), 2);
    // The pixels were written with an alpha of 128; JPEG does not store it and the reader fills in
    // 255.
    EXPECT_EQ((uint8_t)got[3], 255);
}

// Checks the writer through another program: ImageMagick has to report the size and quality asked
// for and decode pixels close to those passed in.
TEST_F(ImageFiles, WrittenJPEGDecodesWithImageMagick)
{
    std::string im = ImageMagick();
    if (im.empty())
        GTEST_SKIP() << "ImageMagick not installed";
    const int w = 40, h = 30;
    std::vector<uint8_t> pixels(w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &pixels[(y * w + x) * 4];
            // Red and green rise along x and y, to 234 and 232, so a mirrored or flipped picture
            // would miss the limits below by far. The height of 30 is not a multiple of 8, which
            // leaves a partly filled block row.
            p[0] = (uint8_t)(x * 6);
            p[1] = (uint8_t)(y * 8);
            p[2] = (uint8_t)(200 - x * 2 - y);
            p[3] = 7; // ignored: JPEG has no alpha
        }
    R_WriteJPEG("shots/out.jpg", 95, w, h, pixels.data());
    // The writer has given back its temporary memory by the time it returns.
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    // Replaces the last "convert" of the command with "identify": "/usr/bin/convert" becomes
    // "/usr/bin/identify". Searching from the end leaves a folder of that name alone.
    std::string identify = im.substr(0, im.rfind("convert")) + "identify";
    std::string info = RunShell(identify + " -format '%w %h %Q' '" + Root("shots/out.jpg") + "'");
    EXPECT_EQ(info, "40 30 95");
    std::string decoded = RunShell(im + " '" + Root("shots/out.jpg") + "' -depth 8 rgb:-");
    ASSERT_EQ(decoded.size(), (size_t)w * h * 3);
    // The memory holds the bottom row first; the file's first row is it.
    long total = 0;
    int worst = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) {
                // Row 0 of the file is compared with the last row in memory: for y = 0 and x = 2
                // the pixel is 29 * 40 + 2 = 1162. Memory has 4 bytes per pixel and the decoded
                // text 3, hence the two strides.
                int want = pixels[((h - 1 - y) * w + x) * 4 + c];
                int got = (uint8_t)decoded[(y * w + x) * 3 + c];
                total += abs(want - got);
                worst = std::max(worst, abs(want - got));
            }
    // The mean catches a slight shift of the whole picture, the worst value a single spoiled block
    // that the mean would hide.
    EXPECT_LT(total / (double)(w * h * 3), 1.5);
    EXPECT_LE(worst, 16);

    // A one-pixel picture's markers exceed 4 bytes; it still writes whole.
    uint8_t one[4] = { 10, 200, 30, 255 };
    R_WriteJPEG("shots/one.jpg", 95, 1, 1, one);
    EXPECT_EQ(RunShell(im + " '" + Root("shots/one.jpg") + "' -depth 8 rgb:-").size(), 3u);
}

// ---------------------------------------------------------------- damaged files

std::string TGA(int idlen, int cmapType, int type, int w, int h, int bits, int attr, const std::string &body)
{
    // An 18-byte header of zeros; fields not set below, such as the colour map's layout and the
    // origin, stay 0.
    std::string s(18, '\0');
    s[0] = (char)idlen;
    s[1] = (char)cmapType;
    s[2] = (char)type;
    // Sizes are 16 bits, low byte first: 4 becomes 4, 0 and 65535 becomes 255, 255.
    s[12] = (char)(w & 255);
    s[13] = (char)(w >> 8);
    s[14] = (char)(h & 255);
    s[15] = (char)(h >> 8);
    s[16] = (char)bits;
    s[17] = (char)attr;
    // The id field lies between header and pixels and has to be skipped by its length. With idlen
    // 200 and the file cut to 30 bytes, only 12 of them are there.
    return s + std::string(idlen, 'i') + body;
}

// Writes the low byte first. The shift is done unsigned, so negative sizes work too: -4 becomes fc
// ff ff ff.
std::string LE32(int v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)((unsigned)v >> (8 * i));
    return s;
}

// Builds a 54-byte header, 14 for the file and 40 for the picture, then a palette for 8 bits and
// bodyBytes of filler. The pixel count is not checked against w and h, which lets a case ask for
// too few.
std::string BMP(int w, int h, int bits, int compression, int bodyBytes, int sizeDelta = 0)
{
    std::string s = "BM" + LE32(0) + LE32(0) + LE32(54) + LE32(40) + LE32(w) + LE32(h);
    s += std::string(1, (char)1) + std::string(1, '\0') + std::string(1, (char)bits) + std::string(1, '\0');
    s += LE32(compression) + LE32(0) + LE32(0) + LE32(0) + LE32(0) + LE32(0);
    if (bits == 8)
        s += std::string(1024, '\x10');
    s += std::string(bodyBytes, '\x40');
    // The size is known only now and is patched in at offset 2. A 48-byte body gives 54 + 48 =
    // 102; a sizeDelta of 1 writes 103 and makes the header disagree with the file.
    std::string size = LE32((int)s.size() + sizeDelta);
    s.replace(2, 4, size);
    return s;
}

// The header holds the last column and row, not the size: xmax 3 means 4 pixels across. The
// 256-colour palette of 768 bytes closes the file, after the run-length data.
std::string PCX(int xmax, int ymax, const std::string &body, int manufacturer = 10)
{
    std::string s(128, '\0');
    s[0] = (char)manufacturer;
    s[1] = 5;
    s[2] = 1;
    s[3] = 8;
    s[8] = (char)(xmax & 255);
    s[9] = (char)((xmax >> 8) & 255);
    s[10] = (char)(ymax & 255);
    s[11] = (char)((ymax >> 8) & 255);
    return s + body + std::string(768, '\x22');
}

// Runs each damaged file through the reader its name selects. A case names either the drop error
// it must raise or the text it must print while giving no picture.
TEST_F(ImageFiles, DamagedFilesEndInTheirMessages)
{
    // The 48 bytes a 4 x 4 picture of 24 bits needs, so in the cases that use it whole, the header
    // is the only thing wrong.
    std::string px24(4 * 4 * 3, '\x55');
    struct Case {
        const char *name;
        std::string data;
        const char *error;   // a drop error containing this, or null
        const char *printed; // else a print containing this (no picture)
    } cases[] = {
        { "cmap.tga", TGA(0, 1, 1, 4, 4, 8, 0, std::string(16, 1)),
          "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n", nullptr },
        { "cmap2.tga", TGA(0, 1, 2, 4, 4, 24, 0, px24), "LoadTGA: colormaps not supported\n", nullptr },
        { "bits8.tga", TGA(0, 0, 2, 4, 4, 8, 0, std::string(16, 1)),
          "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n", nullptr },
        { "grey16.tga", TGA(0, 0, 3, 4, 4, 16, 0, std::string(32, 1)),
          "LoadTGA: illegal pixel_size '16' in file 'bad/grey16.tga'\n", nullptr },
        { "short.tga", std::string("\0\0\2", 3), "LoadTGA: bad/short.tga is truncated\n", nullptr },
        { "cut.tga", TGA(0, 0, 2, 4, 4, 24, 0, px24.substr(0, 40)), "is truncated", nullptr },
        { "idpast.tga", TGA(200, 0, 2, 4, 4, 24, 0, "").substr(0, 30), "is truncated", nullptr },
        { "huge.tga", TGA(0, 0, 2, 65535, 65535, 32, 0, "abcd"), "bad picture size 65535 x 65535", nullptr },
        { "empty.tga", TGA(0, 0, 2, 0, 4, 24, 0, ""), "bad picture size 0 x 4", nullptr },
        { "hugerle.tga", TGA(0, 0, 10, 65535, 65535, 24, 0, "\xff\1\2\3"), "bad picture size", nullptr },
        { "rlecut.tga", TGA(0, 0, 10, 4, 4, 24, 0, std::string("\x05\1\2\3", 4)), "is truncated", nullptr },
        { "rlenone.tga", TGA(0, 0, 10, 4, 4, 32, 0, ""), "is truncated", nullptr },
        { "notbm.bmp", "XM" + BMP(4, 4, 24, 0, 48).substr(2),
          "LoadBMP: only Windows-style BMP files supported (bad/notbm.bmp)\n", nullptr },
        { "size.bmp", BMP(4, 4, 24, 0, 48, 1), "LoadBMP: header size does not match file size (", nullptr },
        { "rle.bmp", BMP(4, 4, 8, 1, 16), "LoadBMP: only uncompressed BMP files supported (bad/rle.bmp)\n",
          nullptr },
        { "mono.bmp", BMP(4, 4, 4, 0, 8),
          "LoadBMP: monochrome and 4-bit BMP files not supported (bad/mono.bmp)\n", nullptr },
        { "odd.bmp", BMP(4, 4, 12, 0, 24), "LoadBMP: illegal pixel_size '12' in file 'bad/odd.bmp'\n",
          nullptr },
        { "cut.bmp", BMP(4, 4, 24, 0, 47), "LoadBMP: bad/cut.bmp is truncated\n", nullptr },
        { "nopal.bmp", BMP(4, 4, 8, 0, 16).substr(0, 200), "LoadBMP: header size does not match", nullptr },
        { "shortpal.bmp",
          [] {
              // The whole file is 54 + 1024 + 16 = 1094 bytes; cut to 300 it keeps 246 bytes of
              // palette.
              std::string b = BMP(4, 4, 8, 0, 16).substr(0, 300);
              // The size field is made to agree with the cut, so the reader gets past its size
              // check and meets the short palette. In nopal.bmp the field is left alone and that
              // check answers first.
              b.replace(2, 4, LE32(300));
              return b;
          }(),
          "LoadBMP: bad/shortpal.bmp is truncated\n", nullptr },
        { "huge.bmp", BMP(100000, 100000, 32, 0, 16), "bad picture size", nullptr },
        { "negw.bmp", BMP(-4, 4, 24, 0, 48), "bad picture size -4 x 4", nullptr },
        { "minh.bmp", BMP(4, INT32_MIN, 24, 0, 48), "bad picture size", nullptr },
        { "tiny.bmp", "BM", "is truncated", nullptr },
        { "maker.pcx", PCX(3, 3, std::string(16, 1), 9), nullptr,
          "Bad pcx file bad/maker.pcx (4 x 4) (3 x 3)\n" },
        { "big.pcx", PCX(1024, 3, std::string(16, 1)), nullptr,
          "Bad pcx file bad/big.pcx (1025 x 4) (1024 x 3)\n" },
        { "neg.pcx", PCX(-5 & 0xFFFF, 3, std::string(16, 1)), nullptr,
          "Bad pcx file bad/neg.pcx (-4 x 4) (-5 x 3)\n" },
        { "nopal.pcx", PCX(3, 3, "").substr(0, 300), nullptr, "Bad pcx file" },
        // Runs need more bytes than the file holds (palette included).
        { "runs.pcx", PCX(1023, 1023, std::string("\xff\1", 2)), nullptr,
          "PCX file bad/runs.pcx was malformed" },
        { "lastrun.pcx", PCX(1023, 1023, "").substr(0, 128 + 767) + "\xc5", nullptr, "was malformed" },
        { "garbage.jpg", std::string("\xff\xd8\xff\xe0 this is not a picture", 27),
          "LoadJPG: bad/garbage.jpg", nullptr },
        { "nosoi.jpg", std::string("GIF89a"), "LoadJPG: bad/nosoi.jpg", nullptr },
    };
    mkdir(Root("bad").c_str(), 0755);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string("bad/") + c.name;
        WriteWhole(Root(name), c.data);
        // Text left from the case before could otherwise satisfy the search below.
        fake.printed[0] = 0;
        // Decode gives "" when there is no picture, so another starting value shows that it really
        // returned.
        std::string got = "unset";
        bool raised = RaisesError([&] { got = Decode(name); });
        if (c.error) {
            ASSERT_TRUE(raised);
            EXPECT_NE(strstr(fake.errorText, c.error), nullptr) << fake.errorText;
            EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
        } else {
            ASSERT_FALSE(raised) << fake.errorText;
            EXPECT_EQ(got, "");
            EXPECT_NE(strstr(fake.printed, c.printed), nullptr) << fake.printed;
        }
        // Refusing a file must not leave zone memory behind, whichever way the refusal went.
        EXPECT_EQ(fake.zoneBlocks, 0);
    }
}

TEST_F(ImageFiles, RunLengthEdges)
{
    // One packet of 6 pixels crosses from the bottom row into the next one
    // up; a last packet longer than what is left stops at the image's end.
    std::string body = std::string("\x85\x01\x02\x03", 4) +             // 6 x (3,2,1)
                       std::string("\x01\x0a\x0b\x0c\x0d\x0e\x0f", 7) + // 2 raw
                       std::string("\xff\x07\x08\x09", 4);              // 128 x (9,8,7)
    WriteWhole(Root("rle.tga"), TGA(0, 0, 10, 4, 3, 24, 0, body));
    int w, h;
    std::string got = Decode("rle.tga", &w, &h);
    ASSERT_EQ(got.size(), 4u * 3 * 4);
    auto px = [&](int x, int y) {
        const uint8_t *p = (const uint8_t *)got.data() + (y * 4 + x) * 4;
        // Red goes into the high byte. TGA stores blue, green, red, so the file's 01 02 03 reads
        // as 0x030201.
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(px(x, 2), 0x030201); // bottom row
    // Four of the run's six pixels filled the bottom row; these are the other two, and the raw
    // pair follows them.
    EXPECT_EQ(px(0, 1), 0x030201);
    EXPECT_EQ(px(1, 1), 0x030201);
    EXPECT_EQ(px(2, 1), 0x0c0b0a);
    EXPECT_EQ(px(3, 1), 0x0f0e0d);
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(px(x, 0), 0x090807);

    // PCX runs stop at the row's end; a run of 0 writes nothing.
    std::string pcxBody = std::string("\xc5\x07", 2) + "\x03" + std::string("\xc0\x09", 2) +
                          std::string("\xc3\x04", 2) + "\x05";
    // The picture is 4 x 2. Run c5 07 asks for five 7s but the row takes four; then come 3, an
    // empty run, and three 4s, which fill the second row. The last 05 is not needed.
    WriteWhole(Root("runs.pcx"), PCX(3, 1, pcxBody));
    uint8_t *picture, *palette;
    R_ReadPCX("runs.pcx", &picture, &palette, &w, &h);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::string((char *)picture, 8), std::string("\7\7\7\7\3\4\4\4", 8));
    // The palette is a zone block that R_ReadPCX hands to its caller, who has to free it.
    ri->Z_Free(palette);
}

// Every cut and many corruptions of good files end in a picture, a message
// or a drop error, never a read outside the file (the sanitizer build).
TEST_F(ImageFiles, CutAndCorruptedFilesStayInBounds)
{
    std::vector<std::string> names = PythonFixtures("pics");
    std::vector<uint8_t> flat(24 * 16 * 4);
    for (size_t i = 0; i < flat.size(); i++)
        flat[i] = (uint8_t)(i * 7);
    // Adds a JPEG to the script's pictures, so that reader gets the same cuts and corruptions.
    R_WriteJPEG("pics/w.jpg", 90, 24, 16, flat.data());
    names.push_back("w.jpg");
    // A fixed seed gives the same variants on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int pictures = 0, refusals = 0;
    for (const std::string &n : names) {
        std::string data = ReadWholeFile(Root("pics/" + n));
        // The corruptions below take a remainder by the file's length, which must not be 0.
        ASSERT_FALSE(data.empty()) << n;
        // The probe keeps the picture's extension, since that selects the reader; this counts on
        // three letters after the dot.
        std::string ext = n.substr(n.size() - 4);
        std::string probe = "pics/probe" + ext;
        std::vector<std::string> variants;
        // Lengths up to 16 are all tried, then the step grows with the length: 16, 18, 20, and by
        // 3 from 32. Long files stay affordable this way.
        for (size_t len = 0; len < data.size(); len += 1 + len / 16)
            variants.push_back(data.substr(0, len));
        for (int k = 0; k < 60; k++) {
            std::string v = data;
            int flips = 1 + next() % 4;
            // Mostly the headers, where sizes and counts live.
            for (int f = 0; f < flips; f++) {
                // A change falls in the first 40 bytes or anywhere in the file; the minimum keeps
                // the index inside files shorter than 40.
                size_t span = next() % 2 ? std::min<size_t>(v.size(), 40) : v.size();
                v[next() % span] = (char)next();
            }
            variants.push_back(v);
        }
        for (const std::string &v : variants) {
            // The fake serves the variant from memory under the probe's name, with no file
            // written. It borrows the bytes of v, which stay in place until the decode is over.
            snprintf(fake.memName, sizeof(fake.memName), "%s", probe.c_str());
            fake.memData = v.data();
            fake.memLength = (int)v.size();
            std::string got;
            // The decode runs inside RaisesError, so got is looked at only afterwards. It is new
            // for each variant and stays empty when an error cuts the decode short.
            if (RaisesError([&] { got = Decode(probe); }) || got.empty())
                refusals++;
            else
                pictures++;
            ASSERT_EQ(fake.zoneBlocks, 0) << n;
        }
    }
    // If one outcome never came up, the variants would be too mild or too harsh to exercise the
    // readers.
    EXPECT_GT(pictures, 0);
    EXPECT_GT(refusals, 0);
}

} // namespace

namespace {

TEST_F(ImageFiles, OversizedJPEGIsRefused)
{
    std::vector<uint8_t> flat(16 * 8 * 4, 90);
    R_WriteJPEG("j/small.jpg", 90, 16, 8, flat.data());
    std::string data = ReadWholeFile(Root("j/small.jpg"));
    // Finds the baseline frame header. After the two marker bytes come a 2-byte length and the
    // precision, so the height lies at +5 and the width at +7, high byte first: 60000 is ea 60.
    size_t sof = data.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    struct {
        int w, h;
        // The first case has to give the size message in full; the second is matched only up to
        // the file name, leaving open the reason that follows.
        const char *error;
    } cases[] = { { 60000, 60000, "LoadJPG: bad picture size 60000 x 60000 in 'j/big.jpg'\n" },
                  { 0xFFFF, 0xFFFF, "LoadJPG: j/big.jpg: " } };
    for (auto &c : cases) {
        std::string big = data;
        big[sof + 5] = (char)(c.h >> 8);
        big[sof + 6] = (char)c.h;
        big[sof + 7] = (char)(c.w >> 8);
        big[sof + 8] = (char)c.w;
        WriteWhole(Root("j/big.jpg"), big);
        EXPECT_TRUE(RaisesError([] { Decode("j/big.jpg"); }));
        EXPECT_NE(strstr(fake.errorText, c.error), nullptr) << fake.errorText;
    }
}

// The address space this process has reserved, in bytes.
uint64_t ReservedBytes(void)
{
    unsigned long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        // The first number in statm is the process's total size in pages; if it cannot be read the
        // result is 0.
        if (fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    return (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE);
}

// Decodes name in a child that may reserve only 256 MB more than it has;
// the renderer error it raised, or a note of how it ended.
std::string DecodeUnderMemoryLimit(const std::string &name)
{
    // The child sends its result through this pipe. Forking keeps the memory limit, which could
    // not be raised again, away from the test program itself.
    int out[2];
    if (pipe(out))
        return "no pipe";
    // Output still buffered would be copied into the child and could be printed twice.
    fflush(NULL);
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        struct rlimit limit;
        // The child inherits the parent's address space, so the limit is set relative to it; a
        // fixed figure might lie below what is already reserved.
        limit.rlim_cur = limit.rlim_max = (rlim_t)(ReservedBytes() + (256u << 20));
        setrlimit(RLIMIT_AS, &limit);
        std::string text = RaisesError([&] { Decode(name); }) ? fake.errorText : "no error";
        if (write(out[1], text.data(), text.size()) < 0)
            _exit(2);
        // Leaves at once, without the exit handlers and test report that belong to the parent.
        _exit(0);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // data.
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    // Reading to the end comes before waitpid, so a child with more text than the pipe holds
    // cannot block while the parent waits for it.
    while ((n = read(out[0], buf, sizeof(buf))) > 0)
        text.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal or a failed write turns into text as well, so the caller's comparison fails and
    // shows what happened.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child died: " + text;
    return text;
}

// A few hundred bytes of progressive JPEG can claim a picture whose whole
// image the library would reserve when decompression starts: the size is
// refused from the header, inside a small memory limit.
TEST_F(ImageFiles, OversizedProgressiveJPEGIsRefusedFromItsHeader)
{
    std::string im = ImageMagick();
    if (im.empty())
        GTEST_SKIP() << "ImageMagick not installed";
    MakeFolders(Root("j/small.jpg"));
    RunShell(im + " -size 16x16 xc:red -sampling-factor 2x2 -interlace Plane -quality 80 '" +
             Root("j/small.jpg") + "' 2>&1");
    std::string data = ReadWholeFile(Root("j/small.jpg"));
    // The marker of a progressive frame, laid out like the baseline one; it is missing if
    // ImageMagick ignored the interlace option.
    size_t sof = data.find("\xff\xc2");
    ASSERT_NE(sof, std::string::npos) << "not progressive";
    // Shows that the file itself is small, so the huge size comes from the patched header alone.
    ASSERT_LT(data.size(), 8192u);
    struct {
        int w, h;
    } cases[] = { { 32767, 32767 }, { 16384, 16384 }, { 65000, 300 }, { 300, 65000 } };
    // The last two cases hold 19,500,000 pixels against 268,435,456 for 16384 x 16384: one very
    // long side is enough for a refusal.
    for (auto &c : cases) {
        std::string big = data;
        big[sof + 5] = (char)(c.h >> 8);
        big[sof + 6] = (char)c.h;
        big[sof + 7] = (char)(c.w >> 8);
        big[sof + 8] = (char)c.w;
        WriteWhole(Root("j/huge.jpg"), big);
        char want[128];
        snprintf(want, sizeof(want), "LoadJPG: bad picture size %d x %d in 'j/huge.jpg'\n", c.w, c.h);
        // Compares the whole text, so running out of memory or dying in the child cannot pass for
        // the refusal.
        EXPECT_EQ(DecodeUnderMemoryLimit("j/huge.jpg"), want);
    }
    // The limit leaves room for real pictures.
    EXPECT_EQ(DecodeUnderMemoryLimit("j/small.jpg"), "no error");
}

} // namespace
