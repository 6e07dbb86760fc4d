// The client's own media damaged in the home's game folder, loose or in a
// pk3 there (where downloads go), read by the real sample client: each
// picture is warned of and the default image stands in, and the client
// reaches its menu and quits cleanly at every start, in safe mode too.
#include <tuple>

#include "sample/sample_run.h"

namespace {

struct DamagedMedia {
    const char *what;    // the case's name
    const char *path;    // in the game folder
    const char *damage;  // what bad_media.py writes
    const char *message; // the loader's reason
};

const DamagedMedia kMedia[] = {
    { "White", "white.tga", "colourmapped",
      "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n" },
    { "CharacterSheet", "gfx/2d/hudchars.tga", "truncated", "LoadTGA: gfx/2d/hudchars.tga is truncated\n" },
    { "ConsoleBackground", "console-16bit.tga", "colourmapped",
      "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n" },
};

class ClientMedia : public ::testing::TestWithParam<std::tuple<int, std::string>> {};

TEST_P(ClientMedia, ADamagedPictureTakesTheDefaultAndTheClientReachesItsMenu)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    const DamagedMedia &media = kMedia[std::get<0>(GetParam())];
    Home home;
    std::string write = std::string("python3 '") + KEST_SOURCE_DIR + "/tests/sample/bad_media.py' '" +
                        home.path + "/main' " + media.path + " " + media.damage + " " +
                        std::get<1>(GetParam());
    ASSERT_EQ(system(write.c_str()), 0) << write;

    for (const char *safemode : { "0", "1" }) {
        SCOPED_TRACE(std::string("com_safemode ") + safemode);
        ChildProcess kest(SampleClient(home, { "+set", "net_noudp", "1", "+set", "com_safemode", safemode }));
        ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();
        // Its frames run with the menu up: a console line is answered.
        kest.Write("echo menu up\n");
        ASSERT_TRUE(kest.WaitForOutput("\nmenu up", 30000)) << kest.Out();
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(30000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("WARNING: ") + media.path + " not loaded: " + media.message),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, std::string>> &info)
{
    return std::string(kMedia[std::get<0>(info.param)].what) +
           (std::get<1>(info.param) == "pk3" ? "InAPk3" : "Loose");
}

INSTANTIATE_TEST_SUITE_P(HomeGameFolder, ClientMedia,
                         ::testing::Combine(::testing::Range(0, 3),
                                            ::testing::Values(std::string("loose"), std::string("pk3"))),
                         CaseName);

} // namespace
