// A listen server and its client changing level over three maps of
// different sizes with textures of their own (tests/renderer/level_maps.py),
// with the default settings apart from the render thread: the maps written
// into the home folder, the command line, one level change bounded in
// time, and the process's resident memory.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "renderer/client_shots.h"

// The maps, largest first, in the order the loop visits them.
inline const std::vector<std::string> &LevelLoopMaps()
{
    static const std::vector<std::string> maps = { "lc_large", "lc_small", "lc_medium" };
    return maps;
}

// Writes the maps and their textures into the home folder's game folder;
// the script's output ("" when all went well).
inline std::string WriteLevelLoopMaps(const Home &home)
{
    std::string cmd = std::string("python3 '") + KEST_SOURCE_DIR + "/tests/renderer/level_maps.py' '" +
                      KEST_SOURCE_DIR + "' '" + home.path + "/main' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "popen failed";
    std::string out = ReadToEnd(p);
    if (pclose(p) != 0 && out.empty())
        out = "level_maps.py failed";
    return out;
}

// The sample game on the first map, r_smp as given, everything the level
// changes touch (r_cache, r_cacheModels) at its default.
inline std::vector<std::string> LevelLoopCommandLine(const Home &home, const std::string &smp)
{
    return YardCommandLine(home, { "+set", "r_smp", smp }, "+map", LevelLoopMaps()[0]);
}

// Changes to map and waits until its client game has started on it (at
// most timeoutMs); false when it never did (a crash, a hang, an error).
inline bool ChangeLevel(ChildProcess &kest, const std::string &map, int timeoutMs)
{
    size_t from = kest.Out().size();
    kest.Write("map " + map + "\n");
    return kest.WaitForOutput("sample cgame: ready", timeoutMs, from);
}

// Screenshots of the level until its centre shows something (its first
// snapshot drawn, the console rolled up), at most tries; stem names them
// and must differ between calls. The last one's bytes; the files go.
inline std::string ShootLevel(ChildProcess &kest, const Home &home, const std::string &stem, int tries)
{
    std::string shot = ShootUntil(kest, home, stem, tries, [](const std::string &s) {
        ShotPixel c = PixelAt(s, 320, 240);
        return c.r + c.g + c.b > 60;
    });
    (void)!system(("rm -f '" + home.path + "/main/screenshots/" + stem + "'*.tga").c_str());
    return shot;
}

// The child's resident memory in kilobytes (0 when unreadable).
inline long ResidentKb(const ChildProcess &kest)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/status", (int)kest.Pid());
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof(line), f)) {
        if (!strncmp(line, "VmRSS:", 6)) {
            kb = atol(line + 6);
            break;
        }
    }
    fclose(f);
    return kb;
}
