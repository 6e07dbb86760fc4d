// Text the sample client draws, read from its own screenshots: the
// console's lines through the character sheet, and the interface's
// connection screen through the sample font, each found pixel for pixel as
// the sheet the build wrote draws it.
#include <unistd.h>

#include "sample/sample_run.h"

namespace {

TEST(SampleText, TheConsoleAndTheInterfaceFontDrawTheSheetsCharacters)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    InkPicture sheet = ReadSheetAlpha();
    ASSERT_EQ(sheet.width, 256) << "the build writes gfx/2d/hudchars.tga";
    // A port that the test holds and never answers: a client connecting to
    // it stays on the connection screen.
    LoopbackSocket silent;
    ASSERT_GT(silent.port, 0);

    Home home;
    std::string clientPort = std::to_string(42000 + (int)(getpid() % 400) * 10);
    ChildProcess kest(SampleClient(home, { "+set", "net_ip", "127.0.0.1", "+set", "net_port", clientPort }));
    ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();

    // Disconnected, the console covers the screen: the lines echoed last.
    const std::string lines[] = { "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789",
                                  "the quick brown fox jumps over a lazy dog",
                                  "!#$%&'()*+,-./:<=>?@[\\]_`{|}~" };
    for (const std::string &line : lines)
        kest.Write("echo " + line + "\n");
    std::vector<InkPicture> drawn;
    for (const std::string &line : lines)
        drawn.push_back(ConsoleText(sheet, line));
    auto consoleShown = [&](const std::string &shot) {
        for (const InkPicture &pic : drawn)
            if (!ShotShows(shot, pic))
                return false;
        return true;
    };
    std::string shot = ShootUntil(kest, home, "console", 40, consoleShown);
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3) << kest.Out();
    for (size_t i = 0; i < drawn.size(); i++)
        EXPECT_TRUE(ShotShows(shot, drawn[i])) << "console line: " << lines[i];
    // A line of other characters is not found: the search tells texts apart.
    EXPECT_FALSE(ShotShows(shot, ConsoleText(sheet, "ZYXWVUTSRQPONMLKJIHGFEDCBA")));

    // Connecting, the interface draws its screen in the sample font.
    std::string server = "127.0.0.1:" + std::to_string(silent.port);
    kest.Write("connect " + server + "\n");
    InkPicture heading = FontText(sheet, "Connecting to " + server);
    ASSERT_GT(heading.width, 0) << "the build writes fonts/fontImage_16.dat";
    shot = ShootUntil(kest, home, "connecting", 40, [&](const std::string &s) { return ShotShows(s, heading); });
    EXPECT_TRUE(ShotShows(shot, heading)) << kest.Out();
    // The line below in the interface's grey (0.7, 0.75, 0.8).
    EXPECT_TRUE(ShotShows(shot, FontText(sheet, "Awaiting challenge..."), { 178, 191, 204 })) << kest.Out();
    // The console's rendering of the same text is another picture.
    EXPECT_FALSE(ShotShows(shot, ConsoleText(sheet, "Connecting to " + server)));

    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.out;
}

} // namespace
