// The sample client game joined to a listen server on the sample map draws
// the yard from the player's spawn point: the engine's own screenshots,
// taken until the first snapshot has reached the scene, show the wall ahead
// and the floor below at the colours the sample textures give.
#include "renderer/client_shots.h"

namespace {

TEST(WorldClient, ListenServerShowsTheYard)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    ChildProcess kest(YardCommandLine(home, {}));
    ASSERT_TRUE(kest.WaitForOutput("sample cgame: ready", 60000)) << kest.Out();
    ASSERT_TRUE(kest.Out().find("...loaded ") != std::string::npos) << kest.Out();
    // Start-up frees its temporary blocks in order.
    EXPECT_EQ(kest.Out().find("not the final block"), std::string::npos) << kest.Out();
    // Until the first snapshot is drawn, and while the console rolls up, the
    // picture is partly empty: shoot again, each time waiting for the file's
    // line, a bounded number of times.
    std::string shot = ShootUntil(kest, home, "yard", 50, YardDrawn);
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
    // The spawn point (96, 96) looks along +x at the wall x = 512 past the
    // block; the wall (170, 90, 60) under lightmap 128 shifted by one bit.
    ShotPixel wall = PixelAt(shot, 320, 150);
    EXPECT_NEAR(wall.r, 170, 8);
    EXPECT_NEAR(wall.g, 90, 8);
    EXPECT_NEAR(wall.b, 60, 8);
    // Below the horizon near the feet: the floor's dark lightmap (48 x 2).
    ShotPixel floor = PixelAt(shot, 320, 470);
    EXPECT_NEAR(floor.r, 90 * 96 / 255, 6);
    EXPECT_NEAR(floor.g, 110 * 96 / 255, 6);
    EXPECT_NEAR(floor.b, 150 * 96 / 255, 6);
}

} // namespace
