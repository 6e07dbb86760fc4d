// The sample client game joined to a listen server on the sample map draws
// the yard from the player's spawn point: the engine's own screenshots,
// taken until the first snapshot has reached the scene, show the wall ahead
// and the floor below at the colours the sample textures give.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include "fixtures/process_runner.h"

namespace {

struct Home {
    std::string path;
    Home()
    {
        char tmpl[] = "/tmp/kestyardXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Home() { (void)!system(("rm -rf " + path).c_str()); }
};

std::string ReadFile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

struct Pixel {
    int r, g, b;
};
// (x, y) from the top left of a 24-bit screenshot.
Pixel At(const std::string &tga, int x, int y)
{
    int w = (uint8_t)tga[12] | ((uint8_t)tga[13] << 8);
    int h = (uint8_t)tga[14] | ((uint8_t)tga[15] << 8);
    size_t at = 18 + ((size_t)(h - 1 - y) * w + x) * 3;
    if (at + 3 > tga.size())
        return { -1, -1, -1 };
    return { (uint8_t)tga[at + 2], (uint8_t)tga[at + 1], (uint8_t)tga[at] };
}

TEST(WorldClient, ListenServerShowsTheYard)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
    ChildProcess kest({ std::string(KEST_BINARY_DIR) + "/kest",
                        "+set",
                        "fs_basepath",
                        sample,
                        "+set",
                        "fs_homepath",
                        home.path,
                        "+set",
                        "s_initsound",
                        "0",
                        "+set",
                        "r_fullscreen",
                        "0",
                        "+set",
                        "r_mode",
                        "3",
                        "+set",
                        "r_ext_compressed_textures",
                        "0",
                        "+set",
                        "com_introplayed",
                        "1",
                        "+set",
                        "com_recommendedSet",
                        "1",
                        "+set",
                        "r_gamma",
                        "1",
                        "+set",
                        "r_mapOverBrightBits",
                        "1",
                        "+map",
                        "yard" });
    ASSERT_TRUE(kest.WaitForOutput("sample cgame: ready", 60000)) << kest.Out();
    ASSERT_TRUE(kest.Out().find("...loaded ") != std::string::npos) << kest.Out();
    // Start-up frees its temporary blocks in order.
    EXPECT_EQ(kest.Out().find("not the final block"), std::string::npos) << kest.Out();
    // Until the first snapshot is drawn, and while the console rolls up, the
    // picture is partly empty: shoot again, each time waiting for the file's
    // line, a bounded number of times.
    std::string shot;
    for (int i = 0; i < 50; i++) {
        std::string name = "yard" + std::to_string(i);
        kest.Write("screenshot " + name + "\n");
        ASSERT_TRUE(kest.WaitForOutput("Wrote screenshots/" + name + ".tga", 20000)) << kest.Out();
        shot = ReadFile(home.path + "/main/screenshots/" + name + ".tga");
        if (shot.size() > 18 && At(shot, 320, 150).r > 0 && At(shot, 320, 470).b > 0)
            break;
    }
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
    // The spawn point (96, 96) looks along +x at the wall x = 512 past the
    // block; the wall (170, 90, 60) under lightmap 128 shifted by one bit.
    Pixel wall = At(shot, 320, 150);
    EXPECT_NEAR(wall.r, 170, 8);
    EXPECT_NEAR(wall.g, 90, 8);
    EXPECT_NEAR(wall.b, 60, 8);
    // Below the horizon near the feet: the floor's dark lightmap (48 x 2).
    Pixel floor = At(shot, 320, 470);
    EXPECT_NEAR(floor.r, 90 * 96 / 255, 6);
    EXPECT_NEAR(floor.g, 110 * 96 / 255, 6);
    EXPECT_NEAR(floor.b, 150 * 96 / 255, 6);
}

} // namespace
