// The level-load hint a home keeps ("hunkusage.dat"), read by a real
// listen server of the sample: a line it cannot read never stops a load; it
// is left out of the file written anew, which the next process reads; a
// file far bigger than the zone is refused with a warning, not read into it.
#include <unistd.h>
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

// A dedicated server reads the hint before its level loads, a listen
// client at its client game's start: a file bigger than the whole zone (one
// map's line, then blanks) is refused, and the level loads. The client then
// writes the file anew with its own line.
TEST(SampleHunkHint, AFileBiggerThanTheZoneIsRefusedAndTheLevelLoads)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    const int size = 24 << 20;
    const std::string warning = "WARNING: hunkusage.dat is " + std::to_string(size) + " bytes, more than 262144, not read\n";
    struct {
        const char *name;
        bool dedicated;
    } cases[] = { { "dedicated server", true }, { "listen client", false } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        std::string folder = home.path + "/main", path = folder + "/hunkusage.dat";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(WriteWholeFile(path, "maps/yard.bsp 4096\n"));
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        std::vector<std::string> dedicated = { std::string(KEST_BINARY_DIR) + "/kest", "+set", "fs_basepath",
                                               SampleBase(), "+set", "fs_homepath", home.path, "+set",
                                               "dedicated", "1", "+set", "com_zoneMegs", "16", "+map", "yard" };
        ChildProcess kest(c.dedicated ? dedicated
                                      : SampleClient(home, { "+set", "net_noudp", "1", "+set", "com_zoneMegs", "16",
                                                             "+map", "yard" }));
        ASSERT_TRUE(kest.WaitForOutput(warning, 60000)) << kest.Out();
        size_t after = kest.Out().find(warning);
        ASSERT_TRUE(
            kest.WaitForOutput(c.dedicated ? "-----------------------------------\n" : "CL_InitCGame:", 60000, after))
            << kest.Out();
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(30000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("Z_Malloc"), std::string::npos) << r.err;
        std::string hint = ReadWholeFile(path);
        if (c.dedicated)
            EXPECT_EQ(hint.size(), (size_t)size) << "the server never writes it";
        else
            EXPECT_EQ(hint.rfind("maps/yard.bsp ", 0), 0u) << hint.size();
    }
}

} // namespace
