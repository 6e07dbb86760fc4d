// The sample client game's own shadows (cg_shadows 1): looking straight down
// from the spawn point, the floor under the viewer's crate darkens when the
// variable turns on, and the floor away from it stays as it was.
#include "renderer/client_shots.h"

namespace {

bool Bluish(const ShotPixel &p)
{
    return p.b > p.r + 8; // the floor (90, 110, 150), not the wall (170, 90, 60)
}

TEST(WorldShadowClient, BlobShadowDarkensTheFloorUnderTheCrate)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    ChildProcess kest(YardCommandLine(home, { "+set", "cg_shadows", "0" }));
    ASSERT_TRUE(kest.WaitForOutput("sample cgame: ready", 60000)) << kest.Out();
    std::string level = ShootUntil(kest, home, "level", 50, YardDrawn);
    ASSERT_FALSE(Bluish(PixelAt(level, 320, 10))) << "level: the wall or ceiling at the top";

    // One frame's turn as fast as a frame allows: a quarter turn down, since
    // a frame turns at most that far. The press and release ride on one
    // line, so they land in one frame.
    kest.Write("set cl_pitchspeed 1000000\n+lookdown 1 1;-lookdown 1 1001\n");
    std::string bare = ShootUntil(kest, home, "down", 50, [](const std::string &s) {
        return Bluish(PixelAt(s, 320, 10)) && Bluish(PixelAt(s, 320, 470));
    });
    ASSERT_TRUE(Bluish(PixelAt(bare, 320, 10))) << "looking down at the floor";

    // Straight down from 64 above the floor: the crate's foot point (96,
    // 96) is the picture's centre, 64 units span 320 pixels; the mark is 40
    // units wide. (560, 400) lies 58 units from it, clear of the console's
    // notify lines at the top left.
    const int cx = 320, cy = 240, ax = 560, ay = 400;
    kest.Write("set cg_shadows 1\n");
    ShotPixel bareCentre = PixelAt(bare, cx, cy);
    std::string shaded = ShootUntil(kest, home, "shaded", 50, [&](const std::string &s) {
        return PixelAt(s, cx, cy).b < bareCentre.b - 8;
    });
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(bare.size(), 18u + 640 * 480 * 3);
    ASSERT_EQ(shaded.size(), bare.size());

    // The bare floor: the texture under the floor's dark lightmap (48 x 2).
    EXPECT_NEAR(bareCentre.r, 90 * 96 / 255, 6);
    EXPECT_NEAR(bareCentre.g, 110 * 96 / 255, 6);
    EXPECT_NEAR(bareCentre.b, 150 * 96 / 255, 6);
    // Under the crate, less than half as bright: the image's alpha peaks at
    // the centre.
    ShotPixel dark = PixelAt(shaded, cx, cy);
    EXPECT_LT(dark.r, bareCentre.r / 2);
    EXPECT_LT(dark.g, bareCentre.g / 2);
    EXPECT_LT(dark.b, bareCentre.b / 2);
    // Away from it, unchanged.
    ShotPixel awayBare = PixelAt(bare, ax, ay), awayShaded = PixelAt(shaded, ax, ay);
    EXPECT_TRUE(Bluish(awayBare));
    EXPECT_NEAR(awayShaded.r, awayBare.r, 1);
    EXPECT_NEAR(awayShaded.g, awayBare.g, 1);
    EXPECT_NEAR(awayShaded.b, awayBare.b, 1);
    // The mark fades out before its square's edge: 20 units off along a
    // screen axis (100 pixels) the floor is as it was.
    for (const auto &p : { std::pair<int, int>{ cx + 102, cy }, { cx, cy - 102 } }) {
        EXPECT_NEAR(PixelAt(shaded, p.first, p.second).b, PixelAt(bare, p.first, p.second).b, 2)
            << p.first << "," << p.second;
    }
}

} // namespace
