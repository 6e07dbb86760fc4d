// The sample client game joined to a listen server on the sample map draws
// the yard from the player's spawn point: the engine's own screenshots,
// taken until the first snapshot has reached the scene, show the wall ahead
// and the floor below at the colours the sample textures give.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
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

// A client gathering what it uses writes the images of its start and the
// yard to "image.cache" in its home folder ("cache_endgather"); every later
// renderer start preloads them, parsing the list while each image is read
// above it in temporary memory: the next client, on that list grown to 56
// lines of the sample's images, starts, loads the map and quits cleanly,
// freeing every temporary block in order.
TEST(WorldClient, AStartPreloadsTheImagesTheLastGatheringListed)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    {
        ChildProcess gather(YardCommandLine(home, { "+set", "cl_cacheGathering", "1" }));
        ASSERT_TRUE(gather.WaitForOutput("sample cgame: ready", 60000)) << gather.Out();
        gather.Write("cache_endgather\nquit\n");
        ProcessResult r = gather.Finish(30000);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::string list = ReadWholeFile(home.path + "/main/image.cache");
    for (const char *line : { "gfx/2d/hudchars.tga 0 0 10497\n", "textures/sample/wall.tga 1 1 10497\n",
                              "env/yard_up.tga 1 1 10496\n" })
        EXPECT_NE(list.find(line), std::string::npos) << list;
    // Grown to 56 lines with the sample's images at other mip, picmip and
    // clamp values, as a list gathered over several levels holds them.
    std::vector<std::string> images;
    std::string main = std::string(KEST_BINARY_DIR) + "/sample/main";
    for (const auto &entry : std::filesystem::recursive_directory_iterator(main)) {
        std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".tga" || ext == ".jpg"))
            images.push_back(entry.path().lexically_relative(main).string());
    }
    std::sort(images.begin(), images.end());
    int lines = (int)std::count(list.begin(), list.end(), '\n');
    for (int value = 0; value < 12 && lines < 56; value++) {
        static const int clamps[] = { 10497, 10496, 33071 };
        for (size_t i = 0; i < images.size() && lines < 56; i++) {
            std::string line = images[i] + " " + std::to_string(value & 1) + " " + std::to_string(value >> 1 & 1) +
                               " " + std::to_string(clamps[value / 4]) + "\n";
            if (list.find(line) == std::string::npos) {
                list += line;
                lines++;
            }
        }
    }
    ASSERT_EQ(lines, 56) << list;
    WriteWholeFile(home.path + "/main/image.cache", list);

    ChildProcess kest(YardCommandLine(home, {}));
    EXPECT_TRUE(kest.WaitForOutput("sample cgame: ready", 60000)) << kest.Out();
    EXPECT_NE(kest.Out().find("...loaded "), std::string::npos) << kest.Out();
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("not the final block"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("bad magic"), std::string::npos) << r.err;
}

// A map without fog whose flares (and one block) name fog 0, as map
// compilers write them: the client joins the server running it and draws
// the yard as on the sample map.
TEST(WorldClient, ListenServerOnAFoglessMapWithFlaresIsJoined)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    std::string maps = home.path + "/main/maps";
    ASSERT_EQ(system(("mkdir -p '" + maps + "' && python3 '" + KEST_SOURCE_DIR +
                      "/tests/renderer/yard_variant.py' '" + KEST_SOURCE_DIR + "' '" + maps +
                      "/flares.bsp' 96 96 24 0 --fogless-flares")
                         .c_str()),
              0);
    ChildProcess kest(YardCommandLine(home, {}, "+map", "flares"));
    ASSERT_TRUE(kest.WaitForOutput("sample cgame: ready", 60000)) << kest.Out();
    EXPECT_NE(kest.Out().find(" 0 trisurfs, 2 flares"), std::string::npos) << kest.Out();
    std::string shot = ShootUntil(kest, home, "flares", 50, YardDrawn);
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("fog out of range"), std::string::npos) << r.out;
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
    ShotPixel wall = PixelAt(shot, 320, 150);
    EXPECT_NEAR(wall.r, 170, 8);
    EXPECT_NEAR(wall.g, 90, 8);
    EXPECT_NEAR(wall.b, 60, 8);
}

// With the home folder full (the new files of the numbered names lead to a
// device that is always full), "screenshot" and "screenshotJPEG" say the
// write failed and leave no file; the next number is written again once
// there is room.
TEST(WorldClient, ScreenshotsIntoAFullHomeFolderReportTheFailure)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    std::string shots = home.path + "/main/screenshots/";
    ASSERT_EQ(system(("mkdir -p '" + shots + "'").c_str()), 0);
    for (const char *name : { "shot0000.tga", "shot0000.jpg" })
        ASSERT_EQ(symlink("/dev/full", (shots + name + ".tmp").c_str()), 0);
    ChildProcess kest(YardCommandLine(home, {}));
    ASSERT_TRUE(kest.WaitForOutput("sample cgame: ready", 60000)) << kest.Out();
    for (const char *command : { "screenshot", "screenshotJPEG" }) {
        SCOPED_TRACE(command);
        std::string name =
            std::string("screenshots/shot0000.") + (strcmp(command, "screenshot") ? "jpg" : "tga");
        size_t from = kest.Out().size();
        kest.Write(std::string(command) + "\n");
        ASSERT_TRUE(kest.WaitForOutput("ScreenShot: Couldn't write " + name, 20000, from)) << kest.Out();
        EXPECT_EQ(kest.Out().find("Wrote " + name, from), std::string::npos) << kest.Out();
        struct stat st;
        EXPECT_NE(lstat((home.path + "/main/" + name).c_str(), &st), 0) << "nothing left at " << name;
    }
    size_t from = kest.Out().size();
    kest.Write("screenshot\n");
    EXPECT_TRUE(kest.WaitForOutput("Wrote screenshots/shot0001.tga", 20000, from)) << kest.Out();
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadWholeFile(shots + "shot0001.tga").size(), 18u + 640 * 480 * 3);
}

} // namespace
