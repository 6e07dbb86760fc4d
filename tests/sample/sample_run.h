// The sample client and dedicated servers as child processes: the command
// lines, the reading of the character sheet and font the build wrote, and
// the search of a screenshot for a text drawn from them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>
#include "renderer/client_shots.h"

inline std::string SampleBase()
{
    return std::string(KEST_BINARY_DIR) + "/sample";
}

// The client at 640 x 480 in a window, without sound, the intro already
// seen; extra settings follow.
inline std::vector<std::string> SampleClient(const Home &home, const std::vector<std::string> &extra)
{
    std::vector<std::string> argv = { std::string(KEST_BINARY_DIR) + "/kest",
                                      "+set", "fs_basepath", SampleBase(),
                                      "+set", "fs_homepath", home.path,
                                      "+set", "s_initsound", "0",
                                      "+set", "r_fullscreen", "0",
                                      "+set", "r_mode", "3",
                                      "+set", "com_introplayed", "1",
                                      "+set", "com_recommendedSet", "1" };
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// The process ended by itself with the status, and no error ended it as
// one raised inside another's handling.
inline void ExpectEnded(const ProcessResult &r, int status)
{
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, status) << r.out << r.err;
    EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
}

// A UDP socket on a free port of 127.0.0.1, held while the record lives.
struct LoopbackSocket {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    LoopbackSocket()
    {
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(sock, (struct sockaddr *)&a, sizeof(a)) == 0 &&
            getsockname(sock, (struct sockaddr *)&a, &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { close(sock); }
};

// Ink of a picture: one flag a pixel, row by row.
struct InkPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
    bool At(int x, int y) const { return ink[(size_t)y * width + x] != 0; }
};

// The alpha of the sample's character sheet, top row first (either origin
// the file may give); empty when it cannot be read.
inline InkPicture ReadSheetAlpha()
{
    InkPicture sheet;
    std::string tga = ReadWholeFile(SampleBase() + "/main/gfx/2d/hudchars.tga");
    if (tga.size() < 18 || tga[2] != 2 || (uint8_t)tga[16] != 32)
        return sheet;
    int w = (uint8_t)tga[12] | (uint8_t)tga[13] << 8, h = (uint8_t)tga[14] | (uint8_t)tga[15] << 8;
    bool top = (tga[17] & 0x20) != 0;
    size_t first = 18 + (uint8_t)tga[0];
    if (tga.size() < first + (size_t)w * h * 4)
        return sheet;
    sheet.width = w;
    sheet.height = h;
    sheet.ink.resize((size_t)w * h);
    for (int r = 0; r < h; r++)
        for (int x = 0; x < w; x++)
            sheet.ink[(size_t)(top ? r : h - 1 - r) * w + x] = (uint8_t)tga[first + ((size_t)r * w + x) * 4 + 3];
    return sheet;
}

inline bool Inked(int alpha)
{
    return alpha >= 128;
}

// The text as the console draws it: each character's 16 x 16 cell of the
// sheet at 8 x 16 pixels, so a pixel shows the mean of two texels.
inline InkPicture ConsoleText(const InkPicture &sheet, const std::string &text)
{
    InkPicture pic;
    pic.width = 8 * (int)text.size();
    pic.height = 16;
    pic.ink.resize((size_t)pic.width * pic.height);
    for (size_t i = 0; i < text.size(); i++) {
        int c = (uint8_t)text[i], cx = (c % 16) * 16, cy = (c / 16) * 16;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 8; x++) {
                int a = sheet.ink[(size_t)(cy + y) * sheet.width + cx + 2 * x] +
                        sheet.ink[(size_t)(cy + y) * sheet.width + cx + 2 * x + 1];
                pic.ink[(size_t)y * pic.width + i * 8 + x] = Inked(a / 2);
            }
    }
    return pic;
}

// The text in the sample font: each glyph's picture (its width and height,
// the first two of its integers, and its corners on the sheet) at the pen,
// which moves by the glyph's advance (the third integer).
inline InkPicture FontText(const InkPicture &sheet, const std::string &text)
{
    InkPicture pic;
    std::string dat = ReadWholeFile(SampleBase() + "/main/fonts/fontImage_16.dat");
    if (dat.size() != 20548)
        return pic;
    auto intAt = [&](size_t at) {
        return (int32_t)((uint8_t)dat[at] | (uint8_t)dat[at + 1] << 8 | (uint8_t)dat[at + 2] << 16 |
                         (uint32_t)(uint8_t)dat[at + 3] << 24);
    };
    auto floatAt = [&](size_t at) {
        int32_t bits = intAt(at);
        float f;
        memcpy(&f, &bits, 4);
        return f;
    };
    int width = 0, height = 0;
    for (char ch : text) {
        size_t g = (size_t)(uint8_t)ch * 80;
        width += intAt(g + 8);
        height = std::max(height, intAt(g + 4));
    }
    pic.width = width;
    pic.height = height;
    pic.ink.assign((size_t)width * height, 0);
    int pen = 0;
    for (char ch : text) {
        size_t g = (size_t)(uint8_t)ch * 80;
        int w = intAt(g), h = intAt(g + 4);
        float s1 = floatAt(g + 28) * sheet.width, t1 = floatAt(g + 32) * sheet.height;
        float s2 = floatAt(g + 36) * sheet.width, t2 = floatAt(g + 40) * sheet.height;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w && pen + x < width; x++) {
                int sx = (int)(s1 + (x + 0.5f) * (s2 - s1) / w), sy = (int)(t1 + (y + 0.5f) * (t2 - t1) / h);
                if (Inked(sheet.ink[(size_t)sy * sheet.width + sx]))
                    pic.ink[(size_t)y * width + pen + x] = 1;
            }
        pen += intAt(g + 8);
    }
    return pic;
}

// Whether the screenshot shows the picture somewhere, pixel for pixel: its
// ink in the text's colour (within 3 levels, so no blur passes), the rest
// of its box far from that colour.
inline bool ShotShows(const std::string &shot, const InkPicture &pic, ShotPixel colour = { 255, 255, 255 })
{
    if (shot.size() < 18 || pic.width <= 0)
        return false;
    int w = (uint8_t)shot[12] | (uint8_t)shot[13] << 8, h = (uint8_t)shot[14] | (uint8_t)shot[15] << 8;
    if (shot.size() < 18 + (size_t)w * h * 3)
        return false;
    // 1 ink, 0 clear, 2 neither.
    std::vector<uint8_t> seen((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            ShotPixel p = PixelAt(shot, x, y);
            int far = std::max({ abs(p.r - colour.r), abs(p.g - colour.g), abs(p.b - colour.b) });
            seen[(size_t)y * w + x] = far <= 3 ? 1 : far > 60 ? 0 : 2;
        }
    // Ink first: most places fail at once.
    std::vector<std::pair<int, int>> order;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++)
            if (pic.At(x, y))
                order.push_back({ x, y });
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++)
            if (!pic.At(x, y))
                order.push_back({ x, y });
    for (int oy = 0; oy + pic.height <= h; oy++)
        for (int ox = 0; ox + pic.width <= w; ox++) {
            bool same = true;
            for (const auto &p : order)
                if (seen[(size_t)(oy + p.second) * w + ox + p.first] != (pic.At(p.first, p.second) ? 1 : 0)) {
                    same = false;
                    break;
                }
            if (same)
                return true;
        }
    return false;
}
