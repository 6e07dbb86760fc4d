// The real executable as a listen server and client on the sample data,
// judged by its own screenshots: a home folder of its own, the command line
// that makes its pictures comparable, and pixels read from the files.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "fixtures/process_runner.h"
#include "fixtures/shot_pixels.h"
#include "fixtures/whole_file.h"

struct Home {
    std::string path;
    Home()
    {
        char tmpl[] = "/tmp/kestyardXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Home() { (void)!system(("rm -rf " + path).c_str()); }
};

// The sample game on the yard at 640 x 480, with the settings that keep the
// colours the sample textures give, and no network sockets (the local
// client needs none, and takes no port another test uses); extra settings
// go before the map. start and map choose another way to start the level
// ("+devmap" for cheats) or another map.
inline std::vector<std::string> YardCommandLine(const Home &home, const std::vector<std::string> &extra,
                                                const std::string &start = "+map",
                                                const std::string &map = "yard")
{
    std::vector<std::string> argv = { std::string(KEST_BINARY_DIR) + "/kest",
                                      "+set",
                                      "fs_basepath",
                                      std::string(KEST_BINARY_DIR) + "/sample",
                                      "+set",
                                      "fs_homepath",
                                      home.path,
                                      "+set",
                                      "s_initsound",
                                      "0",
                                      "+set",
                                      "r_fullscreen",
                                      "0",
                                      "+set",
                                      "r_mode",
                                      "3",
                                      "+set",
                                      "r_ext_compressed_textures",
                                      "0",
                                      "+set",
                                      "com_introplayed",
                                      "1",
                                      "+set",
                                      "com_recommendedSet",
                                      "1",
                                      "+set",
                                      "r_gamma",
                                      "1",
                                      "+set",
                                      "r_mapOverBrightBits",
                                      "1",
                                      "+set",
                                      "net_noudp",
                                      "1" };
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(start);
    argv.push_back(map);
    return argv;
}

// Takes screenshot name and answers its file ("" when it never came).
inline std::string Shoot(ChildProcess &kest, const Home &home, const std::string &name)
{
    kest.Write("screenshot " + name + "\n");
    if (!kest.WaitForOutput("Wrote screenshots/" + name + ".tga", 20000))
        return "";
    return ReadWholeFile(home.path + "/main/screenshots/" + name + ".tga");
}

// The first snapshot has reached the scene and the console has rolled up:
// the wall ahead and the floor below the spawn point are drawn.
inline bool YardDrawn(const std::string &shot)
{
    return PixelAt(shot, 320, 150).r > 0 && PixelAt(shot, 320, 470).b > 0;
}

// Shoots until done(shot) holds, at most tries times: each shot waits for
// the file's line, never for a guessed delay. Answers the last shot.
template <typename Done>
std::string ShootUntil(ChildProcess &kest, const Home &home, const std::string &stem, int tries, Done done)
{
    std::string shot;
    for (int i = 0; i < tries; i++) {
        shot = Shoot(kest, home, stem + std::to_string(i));
        if (shot.size() > 18 && done(shot))
            break;
    }
    return shot;
}
