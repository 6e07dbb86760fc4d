// The real executable with its window, on the X server this program runs
// under (CTest starts it with xvfb-run): the client's window and OpenGL
// start-up, video restarts, and a client process joining a dedicated one.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ftw.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "fixtures/process_runner.h"
#include "fixtures/shell.h"
#include "fixtures/whole_file.h"

namespace {

std::string Kest()
{
    return std::string(KEST_BINARY_DIR) + "/kest";
}

// Kilobytes of address space the process has mapped.
long VmSizeKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "VmSize:") == 0)
            return atol(line.c_str() + 7);
    return -1;
}

struct Home {
    std::string path;
    Home()
    {
        char tmpl[] = "/tmp/kestwinXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Home() { (void)!system(("rm -rf " + path).c_str()); }
};

// With the render thread or without: the same window, restarts and quit.
void OpenRestartAndQuit(const char *smp)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home home;
    std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
    // (Recommended settings count as applied: a first run's own restart
    // would add a window to the count below.)
    ChildProcess kest({ Kest(),    "+set", "fs_basepath",     sample, "+set", "fs_homepath",
                        home.path, "+set", "s_initsound",     "0",    "+set", "r_fullscreen",
                        "0",       "+set", "r_mode",          "4",    "+set", "r_ext_compressed_textures",
                        "0",       "+set", "com_introplayed", "1",    "+set", "net_noudp",
                        "1",       "+set", "r_smp",           smp,    "+set", "com_recommendedSet",
                        "1" });
    ASSERT_TRUE(kest.WaitForOutput("----- finished R_Init -----", 30000)) << kest.Out();
    for (const char *line :
         { "----- R_Init -----\n", "Initializing OpenGL subsystem\n", "...initializing YGL\n",
           "...calling LoadLibrary( 'opengl32.dll' ): succeeded\n", "...setting mode 4: 800 600 W\n",
           "...created window@3,22 (800x600)\n", "Initializing OpenGL extensions\n",
           "...ignoring GL_EXT_texture_compression_s3tc\n", "...using GL_ARB_multitexture\n",
           "...using GL_EXT_compiled_vertex_array\n", "GL_VENDOR: Mesa", "GL_RENDERER: llvmpipe",
           "GL_VERSION: ", "MODE: 4, 800 x 600 windowed hz:", "compressed textures: disabled\n" })
        EXPECT_NE(kest.Out().find(line), std::string::npos) << line;

    // The X server's view of the window: its client area is the mode's size.
    // (The server may map the window a little after the start-up's lines.)
    std::string info;
    for (int i = 0; i < 200 && info.find("Height: 600") == std::string::npos; i++) {
        if (i)
            kest.Drain(50);
        info = RunShell("xwininfo -name Kestrelmark 2>&1");
    }
    EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600"), std::string::npos) << info;

    kest.Write("gfxinfo\necho gfxinfo-done\n");
    ASSERT_TRUE(kest.WaitForOutput("\ngfxinfo-done ", 30000));
    size_t answered = kest.Out().rfind("GL_RENDERER: llvmpipe");
    EXPECT_NE(answered, std::string::npos);

    // echo ends its text with a space, which the echoed input line lacks.
    // Restarts reuse the renderer's reserved range: once the heap and the
    // driver have warmed up (the first few dozen restarts)
    // the address space stays where it is.
    // The terminal takes a line of limited length at a time: ten restarts
    // per batch, each batch ended by a mark to wait for.
    int batch = 0;
    auto restarts = [&](int count) {
        for (int done = 0; done < count; done += 10) {
            std::string mark = "batch-" + std::to_string(++batch);
            std::string text;
            for (int i = 0; i < 10; i++)
                text += "vid_restart\n";
            kest.Write(text + "echo " + mark + "\n");
            if (!kest.WaitForOutput("\n" + mark + " ", 60000))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(restarts(50)) << kest.Out().substr(kest.Out().size() > 4000 ? kest.Out().size() - 4000 : 0);
    long before = VmSizeKb(kest.Pid());
    ASSERT_TRUE(restarts(150)) << kest.Out().substr(kest.Out().size() > 4000 ? kest.Out().size() - 4000 : 0);
    long after = VmSizeKb(kest.Pid());
#ifndef KEST_SANITIZE
    // (The sanitizer build's quarantine holds freed blocks back, so only
    // the plain build measures this.) The C library may hold one more
    // thread stack (8 MB) in its cache at either reading; a range kept by
    // each restart would grow far past that over 150 restarts.
    EXPECT_LT(after - before, 16 * 1024) << before << " kB before, " << after << " kB after";
#else
    (void)before;
    (void)after;
#endif
    size_t windows = 0;
    for (size_t at = kest.Out().find("...created window@"); at != std::string::npos;
         at = kest.Out().find("...created window@", at + 1))
        windows++;
    EXPECT_EQ(windows, 201u) << "every restart closes and reopens the window";

    if (smp[0] == '1') {
        EXPECT_NE(kest.Out().find("Trying SMP acceleration...\n...succeeded.\n"), std::string::npos);
    }

    kest.Write("quit\n");
    ProcessResult result = kest.Finish(60000);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
}

TEST(Window, ClientOpensItsWindowRestartsAndQuits)
{
    OpenRestartAndQuit("0");
}

TEST(Window, RenderThreadClientRestartsAndQuits)
{
    OpenRestartAndQuit("1");
}

// r_logFile counts frames: the log of a real run holds the start-up's and
// the frames' calls and ends with its closing line once the count is out.
TEST(Window, LogFileRecordsFramesAndCloses)
{
    Home game, home;
    std::string sample = std::string(KEST_BINARY_DIR) + "/sample/main/";
    mkdir((game.path + "/main").c_str(), 0755);
    for (const char *file : { "default.cfg", "ui_mp_x86.so", "cgame_mp_x86.so" })
        symlink((sample + file).c_str(), (game.path + "/main/" + file).c_str());
    ChildProcess kest(
        { Kest(),    "+set", "fs_basepath",         game.path, "+set", "fs_homepath",
          home.path, "+set", "com_blindlyLoadDLLs", "1",       "+set", "s_initsound",
          "0",       "+set", "r_fullscreen",        "0",       "+set", "r_ext_compressed_textures",
          "0",       "+set", "com_introplayed",     "1",       "+set", "net_noudp",
          "1",       "+set", "r_logFile",           "2" });
    ASSERT_TRUE(kest.WaitForOutput("----- finished R_Init -----", 30000)) << kest.Out();
    std::string log;
    // Bounded poll on the file itself: the client draws frames on its own.
    for (int i = 0; i < 600 && log.find("*** CLOSING LOG ***\n") == std::string::npos; i++) {
        kest.Drain(50);
        log = ReadWholeFile(game.path + "/gl.log");
    }
    // The count reaches 0 at the end of the last logged frame (a restart of
    // the window on the way closes the file early and counts on).
    bool countedDown = false;
    for (int i = 0; i < 200 && !countedDown; i++) {
        size_t from = kest.Out().size();
        kest.Write("r_logFile\n");
        kest.Drain(50);
        countedDown = kest.Out().find("\"r_logFile\" is:\"0", from) != std::string::npos;
    }
    EXPECT_TRUE(countedDown);
    kest.Write("quit\n");
    ProcessResult result = kest.Finish(30000);
    EXPECT_EQ(result.status, 0);
    ASSERT_NE(log.find("*** CLOSING LOG ***\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.compare(log.size() - 20, 20, "*** CLOSING LOG ***\n"), 0);
    for (const char *line :
         { "glClearDepth( 1.000000 )\n", "glCullFace( GL_FRONT )\n", "glEnable( GL_TEXTURE_2D )\n",
           "glDepthFunc( GL_LEQUAL )\n", "glDisable( GL_BLEND )\n", "glTexImage2D\n" })
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Pixel formats the display lacks: without the stencil bits asked for the
// window is made again without stencil; without the depth bits every
// mode fails and the start-up is fatal.
TEST(Window, MissingPixelFormatBitsFallBackOrFail)
{
    struct Case {
        const char *setting, *value;
        std::vector<std::string> lines;
        int status;
    } cases[] = {
        { "r_stencilbits",
          "16",
          { "...GLW_ChoosePFD( 32, 24, 16 )\n...GLW_ChoosePFD( 32, 24, 0 )\n...created window@",
            "stencil(0-bits)" },
          0 },
        { "r_depthbits",
          "48",
          { "...GLW_ChoosePFD( 32, 48, 0 )\n...GLW_ChoosePFD( 32, 48, 0 )\n...failed to find an appropriate "
            "PIXELFORMAT\n...WARNING: could not set the given mode (3)\n",
            "GLW_StartOpenGL() - could not load OpenGL subsystem" },
          1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        Home home;
        std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
        ChildProcess kest({ Kest(),    "+set", "fs_basepath",        sample, "+set", "fs_homepath",
                            home.path, "+set", "s_initsound",        "0",    "+set", "r_fullscreen",
                            "0",       "+set", "com_introplayed",    "1",    "+set", "net_noudp",
                            "1",       "+set", "com_recommendedSet", "1",    "+set", c.setting,
                            c.value });
        if (c.status == 0) {
            ASSERT_TRUE(kest.WaitForOutput("----- finished R_Init -----", 30000)) << kest.Out();
            kest.Write("quit\n");
        }
        ProcessResult result = kest.Finish(30000);
        EXPECT_EQ(result.status, c.status);
        for (const std::string &line : c.lines)
            EXPECT_NE((result.out + result.err).find(line), std::string::npos) << line << "\n" << result.out;
    }
}

// The display's gamma ramp as a window of this program reads it.
std::vector<uint16_t> DisplayRamp()
{
    std::vector<uint16_t> ramp(3 * 256);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window *w = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    if (!w || SDL_GetWindowGammaRamp(w, &ramp[0], &ramp[256], &ramp[512]) != 0)
        ramp.clear();
    if (w)
        SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ramp;
}

// With hardware gamma on, a client that quits or dies of a fatal error
// leaves the display's ramp as it found it (SDL holds a window's ramp back
// while the window lacks the focus, as it does on a bare X server, so the
// ramp in between is not probed).
TEST(Window, GammaRampIsRestoredOnQuitAndOnFatalErrors)
{
    std::vector<uint16_t> desktop = DisplayRamp();
    ASSERT_EQ(desktop.size(), 768u) << SDL_GetError();
    for (const char *ending : { "quit\n", "error\n" }) {
        SCOPED_TRACE(ending);
        Home home;
        std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
        ChildProcess kest({ Kest(),    "+set", "fs_basepath",     sample, "+set", "fs_homepath",
                            home.path, "+set", "s_initsound",     "0",    "+set", "r_fullscreen",
                            "0",       "+set", "com_introplayed", "1",    "+set", "net_noudp",
                            "1",       "+set", "r_ignorehwgamma", "0",    "+set", "r_gamma",
                            "2",       "+set", "developer",       "1" });
        ASSERT_TRUE(kest.WaitForOutput("GAMMA: hardware", 30000)) << kest.Out();
        kest.Write("echo gamma-loaded\n");
        ASSERT_TRUE(kest.WaitForOutput("\ngamma-loaded ", 30000));
        kest.Write(ending);
        ProcessResult result = kest.Finish(30000);
        EXPECT_EQ(result.status, ending[0] == 'q' ? 0 : 1);
        EXPECT_EQ(DisplayRamp(), desktop);
    }
}

// An uncompressed 32-bit TGA, rows from the bottom, as pictures are kept.
void WriteTga(const std::string &path, int w, int h, uint32_t (*rgba)(int x, int y))
{
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = (char)(w & 255);
    file[13] = (char)(w >> 8);
    file[14] = (char)(h & 255);
    file[15] = (char)(h >> 8);
    file[16] = 32;
    file[17] = 8;
    for (int y = h - 1; y >= 0; y--)
        for (int x = 0; x < w; x++) {
            uint32_t c = rgba(x, y);
            file += (char)(c >> 8);
            file += (char)(c >> 16);
            file += (char)(c >> 24);
            file += (char)c;
        }
    WriteWholeFile(path, file);
}

// The client's own console in a real window: its background picture and
// its character set, drawn through the renderer and read back from the
// screenshot the console command writes.
TEST(Window, ClientDrawsItsConsoleWithTheCharacterSet)
{
    // With the render thread too: the shot is read once the thread has
    // finished and given the context back.
    for (const char *smp : { "0", "1" }) {
        SCOPED_TRACE(std::string("r_smp ") + smp);
        Home home;
        for (const char *dir : { "/main", "/main/gfx", "/main/gfx/2d" })
            mkdir((home.path + dir).c_str(), 0755);
        WriteTga(home.path + "/main/console-16bit.tga", 8, 8, [](int, int) { return 0x0000a0ffu; });
        WriteTga(home.path + "/main/white.tga", 8, 8, [](int, int) { return 0xffffffffu; });
        // Every character cell of the set: ink on its left half, clear on its
        // right. (The first start on a renderer sets r_picmip 1: the set is
        // uploaded at half size, 8 texels a cell, as wide as a drawn cell.)
        WriteTga(home.path + "/main/gfx/2d/hudchars.tga", 256, 256,
                 [](int x, int) { return x % 16 < 8 ? 0xffffffffu : 0xffffff00u; });
        std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
        // The identity colour mapping, so that the pixels are the pictures' own.
        ChildProcess kest({ Kest(),    "+set", "fs_basepath",
                            sample,    "+set", "fs_homepath",
                            home.path, "+set", "s_initsound",
                            "0",       "+set", "r_fullscreen",
                            "0",       "+set", "r_mode",
                            "3",       "+set", "r_ext_compressed_textures",
                            "0",       "+set", "com_introplayed",
                            "1",       "+set", "net_noudp",
                            "1",       "+set", "com_recommendedSet",
                            "1",       "+set", "r_gamma",
                            "1",       "+set", "r_overBrightBits",
                            "0",       "+set", "r_smp",
                            smp });
        ASSERT_TRUE(kest.WaitForOutput("--- Common Initialization Complete ---\n", 30000)) << kest.Out();
        std::string shot;
        auto pixel = [&](int x, int y) {
            size_t at = 18 + ((size_t)(479 - y) * 640 + x) * 3;
            return at + 3 <= shot.size()
                       ? ((uint8_t)shot[at + 2] << 16 | (uint8_t)shot[at + 1] << 8 | (uint8_t)shot[at])
                       : -1;
        };
        // Disconnected, the console covers the screen; a shot taken before
        // the first drawn frame shows nothing yet, so ask again until it shows.
        for (int i = 0; i < 40 && pixel(600, 240) != 0x0000a0; i++) {
            size_t from = kest.Out().size();
            kest.Write("screenshot console\n");
            ASSERT_TRUE(kest.WaitForOutput("Wrote screenshots/console.tga", 30000, from)) << kest.Out();
            shot = ReadWholeFile(home.path + "/main/screenshots/console.tga");
        }
        ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
        EXPECT_EQ(pixel(600, 240), 0x0000a0) << "console background";
        // The edit line's ']' two character rows above the bottom (cells of
        // 8 x 16): ink in the white text colour, then its clear half.
        for (int y : { 450, 461 })
            for (int x = 8; x < 16; x++)
                EXPECT_EQ(pixel(x, y), x < 12 ? 0xffffff : 0x0000a0) << x << "," << y;
        EXPECT_EQ(pixel(4, 455), 0x0000a0) << "left of the prompt";
        kest.Write("quit\n");
        EXPECT_EQ(kest.Finish(30000).status, 0);
    }
}

TEST(Window, WithoutADisplayTheClientSaysSoAndFails)
{
    Home home;
    std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
    std::string out =
        RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Kest() + " +set fs_basepath " +
                 sample + " +set fs_homepath " + home.path +
                 " +set s_initsound 0 +set r_fullscreen 0 +set net_noudp 1 2>&1 >/dev/null; echo status=$?");
    EXPECT_NE(out.find("No display to open the game window on: DISPLAY is not set"), std::string::npos)
        << out;
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
}

// A dedicated server has no window: it starts and quits without a display.
TEST(Window, WithoutADisplayADedicatedServerRuns)
{
    Home home;
    std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
    std::string out = RunShell("echo quit | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Kest() +
                               " +set fs_basepath " + sample + " +set fs_homepath " + home.path +
                               " +set dedicated 1 +set net_noudp 1 2>&1; echo status=$?");
    EXPECT_NE(out.find("--- Common Initialization Complete ---"), std::string::npos) << out;
    EXPECT_EQ(out.find("No display"), std::string::npos) << out;
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}

} // namespace

namespace {

// A dedicated server and a client, each its own process, over UDP on
// 127.0.0.1 (ports of their own, away from the other network tests).
TEST(Process, AClientInAnotherProcessJoinsTheDedicatedServer)
{
    std::string sample = std::string(KEST_BINARY_DIR) + "/sample";
    // Ports of this run's own, so that runs side by side never meet.
    int serverPort = 29000 + (int)(getpid() % 500) * 20;
    std::string sport = std::to_string(serverPort);
    std::string cport = std::to_string(serverPort + 10);
    // Each process writes its settings into a home folder of its own.
    Home serverHome, clientHome;
    ChildProcess server({ Kest(), "+set", "fs_basepath", sample, "+set", "fs_homepath", serverHome.path,
                          "+set", "dedicated", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", sport,
                          "+map", "yard" });
    ASSERT_TRUE(server.WaitForOutput("sample game: ready", 30000)) << server.Out();
    // A port another test holds is passed over for the next one: each
    // process says which it opened.
    auto openedPort = [](const std::string &out) {
        const std::string mark = "Opening IP socket: 127.0.0.1:";
        size_t at = out.find(mark);
        return at == std::string::npos ? std::string() : std::to_string(atoi(out.c_str() + at + mark.size()));
    };
    sport = openedPort(server.Out());
    ASSERT_NE(sport, "") << server.Out();
    // Without a display the question before loading a native module
    // answers no: the client is told to load them.
    ChildProcess client({ Kest(),
                          "+set",
                          "fs_basepath",
                          sample,
                          "+set",
                          "fs_homepath",
                          clientHome.path,
                          "+set",
                          "com_blindlyLoadDLLs",
                          "1",
                          "+set",
                          "dedicated",
                          "0",
                          "+set",
                          "com_recommendedSet",
                          "1",
                          "+set",
                          "r_fullscreen",
                          "0",
                          "+set",
                          "r_ext_compressed_textures",
                          "0",
                          "+set",
                          "net_ip",
                          "127.0.0.1",
                          "+set",
                          "net_port",
                          cport,
                          "+connect",
                          "127.0.0.1:" + sport },
                        false);
    ASSERT_TRUE(server.WaitForOutput("connecting", 30000)) << server.Out();
    ASSERT_TRUE(client.WaitForOutput("Hostname: ", 30000)) << client.Out();
    cport = openedPort(client.Out());
    ASSERT_NE(cport, "") << client.Out();
    // Ask until the client is past CS_CONNECTED: its row shows a ping, not CNCT.
    bool joined = false;
    for (int i = 0; i < 120 && !joined; i++) {
        server.Write("status\n");
        server.Drain(250);
        // The client's output is read too, so its pipe never fills and a
        // failure shows what it said last.
        client.Drain(20);
        const std::string &out = server.Out();
        size_t row = out.rfind("127.0.0.1:");
        while (row != std::string::npos && out.compare(row, 10 + cport.size(), "127.0.0.1:" + cport) != 0)
            row = row ? out.rfind("127.0.0.1:", row - 1) : std::string::npos;
        if (row != std::string::npos) {
            size_t start = out.rfind('\n', row);
            std::string line = out.substr(start + 1, row - start);
            joined = line.find("KestPlayer") != std::string::npos && line.find("CNCT") == std::string::npos;
        }
    }
    EXPECT_TRUE(joined) << server.Out() << "\n----- client -----\n" << client.Out();
    kill(client.Pid(), SIGTERM);
    EXPECT_EQ(client.Finish(20000).status, 0);
    ASSERT_TRUE(server.WaitForOutput("disconnected", 20000)) << server.Out();
    server.Write("quit\n");
    EXPECT_EQ(server.Finish(20000).status, 0);
}

} // namespace

namespace {

std::vector<std::string> *listedFiles;
size_t listedRoot;

int ListFile(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_F)
        listedFiles->push_back(std::string(path).substr(listedRoot));
    return 0;
}

// The files below a folder, by their paths relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string &folder)
{
    std::vector<std::string> files;
    listedFiles = &files;
    listedRoot = folder.size() + 1;
    nftw(folder.c_str(), ListFile, 16, FTW_PHYS);
    std::sort(files.begin(), files.end());
    return files;
}

// Without fs_homepath, what a server and a client write goes to the user's
// own "$HOME/.kest", made on the first write, and nothing into the base path.
TEST(Process, WrittenFilesGoToTheUsersHomeFolder)
{
    for (const char *dedicated : { "1", "0" }) {
        SCOPED_TRACE(dedicated);
        Home game;
        mkdir((game.path + "/main").c_str(), 0755);
        WriteWholeFile(game.path + "/main/default.cfg", "// defaults\n");
        // A client with a window needs its interface module.
        symlink((std::string(KEST_BINARY_DIR) + "/sample/main/ui_mp_x86.so").c_str(),
                (game.path + "/main/ui_mp_x86.so").c_str());
        char tmpl[] = "/tmp/kestuserXXXXXX";
        std::string home = mkdtemp(tmpl);
        const char *saved = getenv("HOME");
        std::string before = saved ? saved : "";
        setenv("HOME", home.c_str(), 1);
        ChildProcess kest({ Kest(), "+set", "fs_basepath", game.path, "+set", "dedicated", dedicated, "+set",
                            "net_noudp", "1", "+set", "s_initsound", "0", "+set", "logfile", "1", "+set",
                            "r_fullscreen", "0" });
        if (saved)
            setenv("HOME", before.c_str(), 1);
        else
            unsetenv("HOME");
        ASSERT_TRUE(kest.WaitForOutput("--- Common Initialization Complete ---\n", 20000)) << kest.Out();
        kest.Write("path\nwriteconfig mine.cfg\nquit\n");
        ProcessResult r = kest.Finish(20000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(home + "/.kest/main\n"), std::string::npos) << r.out;
        EXPECT_EQ(
            FilesUnder(home + "/.kest"),
            (std::vector<std::string>{ "main/kestconfig_mp.cfg", "main/kmgxconsole.log", "main/mine.cfg" }));
        EXPECT_EQ(FilesUnder(game.path),
                  std::vector<std::string>{ "main/default.cfg" }); // links are not files
        (void)!system(("rm -rf " + home).c_str());
    }
}

} // namespace
