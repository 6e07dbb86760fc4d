// A listen server and its client change level over three maps of different
// sizes with the default r_cache 1, with and without the render thread:
// every change starts the new level and draws it, and the program quits
// cleanly at the end. In the sanitizer build, which poisons the hunk and the
// zone outside their blocks, any read or write the renderer makes through a
// pointer of the previous level ends the program with a report.
#include "renderer/level_loop.h"

namespace {

std::string Tail(const std::string &out)
{
    return out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
}

class LevelClient : public ::testing::TestWithParam<const char *> {};

TEST_P(LevelClient, ListenServerChangesLevelOverMapsOfDifferentSizes)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    ASSERT_EQ(WriteLevelLoopMaps(home), "");
    ChildProcess kest(LevelLoopCommandLine(home, GetParam()));
    ASSERT_TRUE(kest.WaitForOutput("sample cgame: ready", 120000)) << kest.Out();
    const std::vector<std::string> &maps = LevelLoopMaps();
    int changes = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 1; i <= maps.size(); i++) {
            const std::string &map = maps[i % maps.size()];
            SCOPED_TRACE(map + ", pass " + std::to_string(pass));
            ASSERT_TRUE(ChangeLevel(kest, map, 120000)) << Tail(kest.Out()) << kest.Finish(1000).err;
            std::string shot = ShootLevel(kest, home, "c" + std::to_string(changes++) + "_", 30);
            ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3) << Tail(kest.Out());
            ShotPixel centre = PixelAt(shot, 320, 240);
            EXPECT_GT(centre.r + centre.g + centre.b, 60) << "the level's walls are drawn";
        }
    }
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(60000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(RenderThread, LevelClient, ::testing::Values("0", "1"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string("smp") + info.param;
                         });

} // namespace
