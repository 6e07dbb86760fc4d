// A client on a listen server of the sample yard. The server game's door,
// closed from the server console, shuts the area portal of the doorway: the
// snapshot's area mask then hides the other room from the picture and from
// the renderer's counts, and opening the door brings it back (also after a
// restart of the level). The mirror in the first room's north wall shows the
// room behind the viewer (and the viewer's own crate, drawn only in
// mirrors); with r_noportals it shows only its own tint over the cleared
// screen.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <memory>
#include <string>
#include "fixtures/fs_fixture.h"
#include "renderer/client_shots.h"

namespace {

// The sample textures' base colours (tools/texwriter.py): the yard's grey
// lightmap, 128 of 255, shifted up by one bit (r_mapOverBrightBits 1).
const int kWall[3] = { 170, 90, 60 };
const int kDoor[3] = { 200, 180, 40 };
const int kMirror[3] = { 200, 210, 240 };
// r_clear's colour.
const int kClear[3] = { 255, 0, 127 };

bool Near(ShotPixel p, const int c[3], int tol = 10)
{
    return abs(p.r - c[0]) <= tol && abs(p.g - c[1]) <= tol && abs(p.b - c[2]) <= tol;
}

std::string Show(ShotPixel p)
{
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// The mirror's stage: a quarter of its tint over three quarters of what lies
// beneath.
void Tinted(const int under[3], int out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = (kMirror[i] + 3 * under[i]) / 4;
}

class WorldDoors : public ::testing::Test {
  protected:
    // The yard with its player start moved to (x, y, 24) and facing yaw,
    // written into the home folder's maps as name.
    void WriteYardVariant(const std::string &name, int x, int y, int yaw)
    {
        std::string dir = home.path + "/main/maps";
        std::string out = fsfix::Shell("mkdir -p '" + dir + "' && python3 '" + KEST_SOURCE_DIR +
                                       "/tests/renderer/yard_variant.py' '" + KEST_SOURCE_DIR + "' '" + dir +
                                       "/" + name + ".bsp' " + std::to_string(x) + " " + std::to_string(y) +
                                       " 24 " + std::to_string(yaw) + " 2>&1");
        ASSERT_EQ(out, "");
    }
    void Start(const std::string &map)
    {
        ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
        // Cheats: the renderer's counts and r_noportals.
        kest.reset(new ChildProcess(YardCommandLine(home, {}, "+devmap", map)));
        ASSERT_TRUE(kest->WaitForOutput("sample cgame: ready", 60000)) << kest->Out();
    }
    void TearDown() override
    {
        if (!kest)
            return;
        kest->Write("quit\n");
        ProcessResult r = kest->Finish(30000);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    // Screenshots until done(shot) holds, a bounded number of times: the
    // picture follows a change only once a snapshot carrying it is drawn.
    template <typename Done> std::string ShootUntil(Done done)
    {
        std::string shot = ::ShootUntil(*kest, home, "shot" + std::to_string(stems++) + "_", 50, done);
        return shot.size() == 18u + 640 * 480 * 3 ? shot : "";
    }
    // The surfaces the back end drew and the world leaves the walk found in
    // a frame (r_speeds 1), once both have held for a few frames.
    struct Counts {
        int surfaces = -1, leafs = -1;
        bool operator==(const Counts &o) const { return surfaces == o.surfaces && leafs == o.leafs; }
    };
    Counts DrawnCounts()
    {
        size_t from = kest->Out().size();
        kest->Write("r_speeds 1\n");
        Counts last;
        int same = 0;
        for (int frames = 0; frames < 200 && same < 5; frames++) {
            if (!kest->WaitForOutput(" leafs ", 20000, from))
                break;
            size_t at = kest->Out().find(" leafs ", from);
            size_t line = kest->Out().rfind('\n', at);
            line = line == std::string::npos ? 0 : line + 1;
            int shaders = -1;
            Counts now;
            sscanf(kest->Out().c_str() + line, "%d/%d shaders/surfs %d leafs", &shaders, &now.surfaces,
                   &now.leafs);
            same = now == last ? same + 1 : 0;
            last = now;
            from = at + 1;
        }
        kest->Write("r_speeds 0\n");
        return same >= 5 ? last : Counts();
    }
    Home home;
    std::unique_ptr<ChildProcess> kest;
    int stems = 0;
};

TEST_F(WorldDoors, ClosedDoorHidesTheOtherRoom)
{
    Start("yard");
    // From the start (96, 96) along +x the doorway is left of the centre:
    // the ray through (231, 240) crosses it and meets the second room's far
    // wall (x = 1040) clear of its fog and its curve.
    const int px = 231, py = 240;
    std::string shot = ShootUntil([&](const std::string &s) { return Near(PixelAt(s, px, py), kWall); });
    ASSERT_TRUE(Near(PixelAt(shot, px, py), kWall)) << Show(PixelAt(shot, px, py));
    Counts open = DrawnCounts();

    size_t from = kest->Out().size();
    kest->Write("door close\n");
    ASSERT_TRUE(kest->WaitForOutput("sample game: door closed", 20000, from)) << kest->Out();
    shot = ShootUntil([&](const std::string &s) { return !Near(PixelAt(s, px, py), kWall); });
    // The door's face fills the doorway, and the room beyond is not drawn.
    EXPECT_TRUE(Near(PixelAt(shot, px, py), kDoor)) << Show(PixelAt(shot, px, py));
    // Fewer leaves walked (the other room's area is masked off) and fewer
    // surfaces drawn, the door's own included.
    Counts closed = DrawnCounts();
    EXPECT_GT(closed.surfaces, 0);
    EXPECT_LT(closed.surfaces, open.surfaces);
    EXPECT_GT(closed.leafs, 0);
    EXPECT_LT(closed.leafs, open.leafs);

    from = kest->Out().size();
    kest->Write("door open\n");
    ASSERT_TRUE(kest->WaitForOutput("sample game: door opened", 20000, from)) << kest->Out();
    shot = ShootUntil([&](const std::string &s) { return Near(PixelAt(s, px, py), kWall); });
    EXPECT_TRUE(Near(PixelAt(shot, px, py), kWall)) << Show(PixelAt(shot, px, py));
    Counts reopened = DrawnCounts();
    EXPECT_EQ(reopened.surfaces, open.surfaces);
    EXPECT_EQ(reopened.leafs, open.leafs);

    // A restart of the level starts the door open once more: closing it
    // then hides the room as before.
    from = kest->Out().size();
    kest->Write("map_restart 0\n");
    ASSERT_TRUE(kest->WaitForOutput("sample game: ready", 30000, from)) << kest->Out();
    from = kest->Out().size();
    kest->Write("door close\n");
    ASSERT_TRUE(kest->WaitForOutput("sample game: door closed", 20000, from)) << kest->Out();
    shot = ShootUntil([&](const std::string &s) { return Near(PixelAt(s, px, py), kDoor); });
    EXPECT_TRUE(Near(PixelAt(shot, px, py), kDoor)) << Show(PixelAt(shot, px, py));
    EXPECT_EQ(DrawnCounts().leafs, closed.leafs);
}

TEST_F(WorldDoors, MirrorShowsTheRoomBehindAndTheViewersCrate)
{
    // (96, 400) facing +y: the mirror in the north wall (x 32..160, z 40..176)
    // a little over 100 units ahead fills the middle of the picture.
    WriteYardVariant("yardmirror", 96, 400, 90);
    Start("yardmirror");
    kest->Write("r_clear 1\n");
    // Above the eye the reflected ray meets the south wall; below it, the
    // crate at the viewer's own feet (drawn only in mirror views, grey)
    // stands on the reflected floor (blue).
    const int wx = 320, wy = 200, cx = 320, cy = 275, fx = 280, fy = 290;
    int reflected[3], plain[3];
    Tinted(kWall, reflected);
    Tinted(kClear, plain);
    std::string shot = ShootUntil([&](const std::string &s) { return Near(PixelAt(s, wx, wy), reflected); });
    ASSERT_TRUE(Near(PixelAt(shot, wx, wy), reflected)) << Show(PixelAt(shot, wx, wy));
    ShotPixel crate = PixelAt(shot, cx, cy), floor = PixelAt(shot, fx, fy);
    EXPECT_FALSE(Near(crate, plain)) << Show(crate);
    EXPECT_GT(floor.b - crate.b, 10) << Show(floor) << " " << Show(crate);
    EXPECT_LT(abs(crate.r - crate.b), 15) << Show(crate);
    Counts mirrored = DrawnCounts();

    kest->Write("r_noportals 1\n");
    shot = ShootUntil([&](const std::string &s) { return Near(PixelAt(s, wx, wy), plain); });
    EXPECT_TRUE(Near(PixelAt(shot, wx, wy), plain)) << Show(PixelAt(shot, wx, wy));
    EXPECT_TRUE(Near(PixelAt(shot, cx, cy), plain)) << Show(PixelAt(shot, cx, cy));
    EXPECT_TRUE(Near(PixelAt(shot, fx, fy), plain)) << Show(PixelAt(shot, fx, fy));
    // Only the main view's surfaces are drawn.
    Counts unmirrored = DrawnCounts();
    EXPECT_GT(unmirrored.surfaces, 0);
    EXPECT_LT(unmirrored.surfaces, mirrored.surfaces);
}

} // namespace
