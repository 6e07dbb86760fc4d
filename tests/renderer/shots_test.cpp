// Screenshot and level-shot commands over a fake frame buffer: file names
// and numbering, exact TGA headers and pixels, the JPEG form read back by
// ImageMagick, and the level shot's sampling grid.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/fresh_process.h"
#include "renderer/tr_world.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_shots.h"
#include "renderer/tr_seams.h"

namespace {

// The screen: pixel (x, y) from the bottom has R = x, G = y, B = x + y.
uint8_t ScreenByte(int x, int y, int c)
{
    return (uint8_t)(c == 0 ? x * 3 : c == 1 ? y * 5 : (x + y) & 255);
}

void FakeReadPixels(int x0, int y0, int w, int h, int rgba, uint8_t *out)
{
    int bytes = rgba ? 4 : 3;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < bytes; c++)
                out[(y * w + x) * bytes + c] = c == 3 ? 255 : ScreenByte(x0 + x, y0 + y, c);
}

// Numbered names below `taken` answer a length of 1 to the shot search.
int takenBelow;
int TakenReadFile(const char *path, void **buffer)
{
    int n;
    if (!buffer && sscanf(path, "screenshots/shot%4d.", &n) == 1 && n < takenBelow)
        return 1;
    return FakeReadFile(path, buffer);
}

class Shots : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeRendererStart();
        r_testSeams.readPixels = FakeReadPixels;
        glConfig.vidWidth = 64;
        glConfig.vidHeight = 48;
        R_BuildColorTables();
        trw.worldBaseName[0] = 0;
        takenBelow = 0;
    }
    void TearDown() override { RunShell(std::string("rm -rf '") + fake.root + "'"); }
    std::string File(const char *rel) { return ReadWholeFile(FakePath(rel)); }
    bool Exists(const char *rel) { return access(FakePath(rel).c_str(), F_OK) == 0; }
};

std::string Header(int w, int h)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = (char)(w & 255);
    s[13] = (char)(w >> 8);
    s[14] = (char)(h & 255);
    s[15] = (char)(h >> 8);
    s[16] = 24;
    return s;
}

TEST_F(Shots, NamedTGAHasTheExactHeaderAndBGRRowsBottomFirst)
{
    FakeCommand({ "screenshot", "Levelshot" }); // not "levelshot": an ordinary name
    R_ScreenshotCmd();
    EXPECT_STREQ(fake.printed, "Wrote screenshots/Levelshot.tga\n");
    std::string data = File("screenshots/Levelshot.tga");
    ASSERT_EQ(data.size(), 18u + 64 * 48 * 3);
    EXPECT_EQ(data.substr(0, 18), Header(64, 48));
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ((uint8_t)data[18 + (y * 64 + x) * 3 + c], ScreenByte(x, y, 2 - c));
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);

    std::string im = ImageMagick();
    if (im.empty())
        return;
    // ImageMagick sees the screen the right way up: its first row is the top.
    std::string rgb =
        RunShell(im + " '" + FakePath("screenshots/Levelshot.tga") + "' -auto-orient -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), 64u * 48 * 3);
    EXPECT_EQ((uint8_t)rgb[0], ScreenByte(0, 47, 0));
    EXPECT_EQ((uint8_t)rgb[1], ScreenByte(0, 47, 1));
    EXPECT_EQ((uint8_t)rgb[(47 * 64 + 9) * 3 + 2], ScreenByte(9, 0, 2));
}

TEST_F(Shots, NumberedNamesContinueAfterTheLastOneUsed)
{
    // The numbered-name counters live for the whole run.
    InFreshProcess([&] {
        for (int i = 0; i < 5; i++) {
            char name[64];
            snprintf(name, sizeof(name), "screenshots/shot%04d.tga", i);
            WriteWhole(FakePath(name), "x");
        }
        int asked = 0;
        static int *askedPtr;
        askedPtr = &asked;
        fakeImports.FS_ReadFile = [](const char *path, void **buffer) {
            if (!buffer)
                (*askedPtr)++;
            return FakeReadFile(path, buffer);
        };
        FakeCommand({ "screenshot" });
        R_ScreenshotCmd();
        EXPECT_STREQ(fake.printed, "Wrote screenshots/shot0005.tga\n");
        EXPECT_EQ(asked, 6);
        fake.printed[0] = 0;
        asked = 0;
        R_ScreenshotCmd();
        EXPECT_STREQ(fake.printed, "Wrote screenshots/shot0006.tga\n");
        EXPECT_EQ(asked, 1) << "numbers 0 to 5 are not asked for again";

        // The JPEG counter is separate and starts at 0.
        fake.printed[0] = 0;
        FakeCommand({ "screenshotJPEG" });
        R_ScreenshotJPEGCmd();
        EXPECT_STREQ(fake.printed, "Wrote screenshots/shot0000.jpg\n");
    }, [&] { TearDown(); });
}

TEST_F(Shots, ArgumentsChooseSilenceAndNames)
{
    // The numbered-name counters live for the whole run.
    InFreshProcess([&] {
        WriteWhole(FakePath("screenshots/shot0000.tga"), ""); // empty counts as free
        FakeCommand({ "screenshot", "silent" });
        R_ScreenshotCmd();
        EXPECT_STREQ(fake.printed, "");
        EXPECT_EQ(File("screenshots/shot0000.tga").size(), 18u + 64 * 48 * 3);

        FakeCommand({ "screenshot", "silent", "named" });
        R_ScreenshotCmd();
        EXPECT_STREQ(fake.printed, "");
        EXPECT_TRUE(Exists("screenshots/shot0001.tga"));

        FakeCommand({ "screenshot", "one", "two" });
        R_ScreenshotCmd();
        EXPECT_STREQ(fake.printed, "Wrote screenshots/shot0002.tga\n");
        EXPECT_FALSE(Exists("screenshots/one.tga"));

        char name[256];
        R_NumberedShotName(1234, name);
        EXPECT_STREQ(name, "screenshots/shot1234.tga");
        R_NumberedShotNameJPEG(10000, name);
        EXPECT_STREQ(name, "screenshots/shot9999.jpg");
        R_NumberedShotName(-1, name);
        EXPECT_STREQ(name, "screenshots/shot9999.tga");
    }, [&] { TearDown(); });
}

TEST_F(Shots, TGASearchNeverWritesNumber9999)
{
    // The numbered-name counters live for the whole run.
    InFreshProcess([&] {
        takenBelow = 9999;
        fakeImports.FS_ReadFile = TakenReadFile;
        FakeCommand({ "screenshot" });
        R_ScreenshotCmd();
        EXPECT_STREQ(fake.printed, "ScreenShot: Couldn't create a file\n");
        EXPECT_FALSE(Exists("screenshots/shot9999.tga"));
        fake.printed[0] = 0;
        takenBelow = 0; // even with every number free, the counter stays stuck
        R_ScreenshotCmd();
        EXPECT_STREQ(fake.printed, "ScreenShot: Couldn't create a file\n");
    }, [&] { TearDown(); });
}

TEST_F(Shots, JPEGSearchWrites9999ThenFails)
{
    // The numbered-name counters live for the whole run.
    InFreshProcess([&] {
        takenBelow = 9999;
        fakeImports.FS_ReadFile = TakenReadFile;
        FakeCommand({ "screenshotJPEG" });
        R_ScreenshotJPEGCmd();
        EXPECT_STREQ(fake.printed, "Wrote screenshots/shot9999.jpg\n");
        EXPECT_GT(File("screenshots/shot9999.jpg").size(), 100u);
        fake.printed[0] = 0;
        takenBelow = 10000;
        R_ScreenshotJPEGCmd();
        EXPECT_STREQ(fake.printed, "ScreenShot: Couldn't create a file\n");
    }, [&] { TearDown(); });
}

TEST_F(Shots, JPEGScreenshotReadsBackWithImageMagick)
{
    std::string im = ImageMagick();
    if (im.empty())
        GTEST_SKIP() << "ImageMagick not installed";
    FakeCommand({ "screenshotJPEG", "view" });
    R_ScreenshotJPEGCmd();
    EXPECT_STREQ(fake.printed, "Wrote screenshots/view.jpg\n");
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    std::string rgb = RunShell(im + " '" + FakePath("screenshots/view.jpg") + "' -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), 64u * 48 * 3);
    long total = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            for (int c = 0; c < 3; c++)
                total += abs((uint8_t)rgb[(y * 64 + x) * 3 + c] - ScreenByte(x, 47 - y, c));
    EXPECT_LT(total / (64.0 * 48 * 3), 2.0);
}

TEST_F(Shots, LevelShotAveragesTheGridInto128By128)
{
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    snprintf(trw.worldBaseName, sizeof(trw.worldBaseName), "courtyard");
    FakeCommand({ "screenshot", "levelshot" });
    R_ScreenshotCmd();
    EXPECT_STREQ(fake.printed, "Wrote levelshots/courtyard.tga\n");
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    std::string data = File("levelshots/courtyard.tga");
    ASSERT_EQ(data.size(), 49170u);
    EXPECT_EQ(data.substr(0, 18), Header(128, 128));
    // 640 / 512 and 480 / 384 are both 1.25: grid column g samples
    // source column floor(1.25 g), so output column 127 reads 635..638.
    for (int r : { 0, 1, 64, 127 })
        for (int c : { 0, 3, 100, 127 }) {
            int sum[3] = { 0, 0, 0 };
            for (int gy = 3 * r; gy < 3 * r + 3; gy++)
                for (int gx = 4 * c; gx < 4 * c + 4; gx++)
                    for (int k = 0; k < 3; k++)
                        sum[k] += ScreenByte(gx * 5 / 4, gy * 5 / 4, k);
            const uint8_t *p = (const uint8_t *)data.data() + 18 + (r * 128 + c) * 3;
            EXPECT_EQ(p[0], sum[2] / 12) << r << "," << c;
            EXPECT_EQ(p[1], sum[1] / 12);
            EXPECT_EQ(p[2], sum[0] / 12);
        }
}

// Both screenshot commands take "levelshot" for the level shot, which is
// always the TGA thumbnail.
TEST_F(Shots, BothCommandsTakeLevelshotForTheLevelShot)
{
    snprintf(trw.worldBaseName, sizeof(trw.worldBaseName), "courtyard");
    struct {
        const char *command;
        void (*handler)(void);
    } cases[] = { { "screenshot", R_ScreenshotCmd }, { "screenshotJPEG", R_ScreenshotJPEGCmd } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.command);
        RunShell(std::string("rm -rf '") + fake.root + "/levelshots'");
        fake.printed[0] = 0;
        FakeCommand({ c.command, "levelshot" });
        c.handler();
        EXPECT_STREQ(fake.printed, "Wrote levelshots/courtyard.tga\n");
        EXPECT_EQ(File("levelshots/courtyard.tga").size(), 49170u);
        EXPECT_FALSE(Exists("screenshots/levelshot.jpg"));
        EXPECT_EQ(fakeTemp.BlocksOut(), 0);
    }
}

TEST_F(Shots, LevelShotWithoutAWorldWritesNothing)
{
    FakeCommand({ "screenshot", "levelshot" });
    R_ScreenshotCmd();
    EXPECT_FALSE(Exists("levelshots"));
    EXPECT_EQ(fakeTemp.BlocksOut(), 0);
}

// A shot whose file cannot be written whole says so instead of "Wrote", and
// leaves nothing at its name: the name leads to a device that is always
// full (a full disk), or is a folder (a home folder that refuses writes).
// (The numbered names are the client test's: the counters outlive a test.)
TEST_F(Shots, FailedWritesAreReportedAndLeaveNoFile)
{
    snprintf(trw.worldBaseName, sizeof(trw.worldBaseName), "courtyard");
    struct {
        std::initializer_list<const char *> command;
        void (*handler)(void);
        const char *name;
    } cases[] = {
        { { "screenshot", "full" }, R_ScreenshotCmd, "screenshots/full.tga" },
        { { "screenshotJPEG", "full" }, R_ScreenshotJPEGCmd, "screenshots/full.jpg" },
        { { "screenshot", "levelshot" }, R_ScreenshotCmd, "levelshots/courtyard.tga" },
    };
    MakeFolders(FakePath("screenshots/x"));
    MakeFolders(FakePath("levelshots/x"));
    for (bool folder : { false, true }) {
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (folder ? " (a folder)" : " (a full device)"));
            std::string path = FakePath(c.name);
            RunShell("rm -rf '" + path + "'");
            if (folder) {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            } else {
                ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
            }
            fake.printed[0] = 0;
            FakeCommand(c.command);
            c.handler();
            EXPECT_EQ(std::string(fake.printed), std::string("ScreenShot: Couldn't write ") + c.name + "\n");
            struct stat st;
            if (folder) {
                EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            } else {
                EXPECT_NE(lstat(path.c_str(), &st), 0) << "nothing left at the name";
            }
            EXPECT_EQ(fakeTemp.BlocksOut(), 0);
        }
    }
    // A name that can be written is written and reported as before.
    FakeCommand({ "screenshot", "fine" });
    fake.printed[0] = 0;
    R_ScreenshotCmd();
    EXPECT_STREQ(fake.printed, "Wrote screenshots/fine.tga\n");
    EXPECT_EQ(File("screenshots/fine.tga").size(), 18u + 64 * 48 * 3);
}

TEST_F(Shots, HardwareGammaAppliesTheTableToShots)
{
    glConfig.hardwareGamma = 1;
    glConfig.fullscreen = 1;
    glConfig.colorBits = 32;
    SetVar(&fake.overbright, "1");
    R_BuildColorTables();
    ASSERT_EQ(tr.overbrightBits, 1);
    FakeCommand({ "screenshot", "gamma" });
    R_ScreenshotCmd();
    std::string data = File("screenshots/gamma.tga");
    ASSERT_EQ(data.size(), 18u + 64 * 48 * 3);
    const uint8_t *p = (const uint8_t *)data.data() + 18 + (10 * 64 + 20) * 3;
    EXPECT_EQ(p[0], tr.gammaTable[ScreenByte(20, 10, 2)]);
    EXPECT_EQ(p[2], tr.gammaTable[ScreenByte(20, 10, 0)]);
    EXPECT_EQ(p[2], std::min(255, ScreenByte(20, 10, 0) * 2));
}

} // namespace
