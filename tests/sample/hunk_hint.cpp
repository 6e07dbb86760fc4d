// The level-load hint a home keeps ("hunkusage.dat"), read by a real
// listen server of the sample: a line it cannot read never stops a load; it
// is left out of the file written anew, which the next process reads.
#include "fixtures/whole_file.h"
#include "sample/sample_run.h"

namespace {

TEST(SampleHunkHint, AnUnreadableLineNeverStopsALevelLoad)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    std::string folder = home.path + "/main", path = folder + "/hunkusage.dat";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteWholeFile(path, "maps/far.bsp 4096\nmaps/yar\xe9" "d.bsp 100\n");

    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run ? "a new process" : "the damaged file");
        ChildProcess kest(SampleClient(home, { "+set", "net_noudp", "1", "+map", "yard" }));
        ASSERT_TRUE(kest.WaitForOutput("CL_InitCGame:", 60000)) << kest.Out();
        if (run == 0) {
            EXPECT_TRUE(kest.WaitForOutput("WARNING: hunkusage.dat: 1 line that cannot be read left out\n", 20000))
                << kest.Out();
        }
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(30000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("corrupt"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        std::string hint = ReadWholeFile(path);
        EXPECT_EQ(hint.rfind("maps/far.bsp 4096\nmaps/yard.bsp ", 0), 0u) << hint;
        EXPECT_EQ(hint.find('\xe9'), std::string::npos) << hint;
    }
}

} // namespace
