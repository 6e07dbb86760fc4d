// Loads a map and its navigation worlds into the bot library, runs their
// preparation to the end and prints what the worlds hold.
//
//   nav_host BASEPATH MAP [--force] [--write] [--quiet] [--travel X Y Z X Y Z]
//
// BASEPATH is the game's base path, whose game folder "main" holds
// maps/MAP_b0.aas and maps/MAP_b1.aas, and maps/MAP.bsp for the collision,
// entities and checksum (without it, the worlds alone); a path without
// such a folder is taken as the game folder itself.
// --force recomputes what the files already hold; --write writes the
// worlds and their route caches back (otherwise nothing is written, nor
// tried); --quiet keeps the library's own messages off the output;
// --travel prints the travel time from the first point to the second in
// each world.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "core/files.h"
#include "tools/bl_testhost.h"

static float travel[2][3];
static bool travelAsked = false;

static void PrintWorld(botLibExports_t *be, int n)
{
    const aasWorld_t *w = &aasworlds[n];
    printf("world %d: %s\n", n, w->loaded ? w->fileName : "not loaded");
    if (!w->loaded)
        return;
    printf("  areas %d, faces %d, planes %d, edges %d, vertexes %d, nodes %d\n", w->numAreas, w->numFaces,
           w->numPlanes, w->numEdges, w->numVertexes, w->numNodes);
    int byType[32] = { 0 };
    for (int i = 0; i < w->reachabilitySize; i++)
        byType[w->reachability[i].travelType & 31]++;
    printf("  reachability links %d\n", w->reachabilitySize > 0 ? w->reachabilitySize - 1 : 0);
    for (int t = 1; t < 32; t++) {
        if (byType[t])
            printf("    travel type %d: %d\n", t, byType[t]);
    }
    printf("  clusters %d, portals %d\n", w->numClusters > 0 ? w->numClusters - 1 : 0,
           w->numPortals > 0 ? w->numPortals - 1 : 0);
    if (!travelAsked)
        return;
    be->aas.AAS_SetCurrentWorld(n);
    int from = be->aas.AAS_PointAreaNum(travel[0]), to = be->aas.AAS_PointAreaNum(travel[1]);
    int time = from && to ? be->aas.AAS_TimeToGoalArea(from, travel[0], to, TFL_DEFAULT) : 0;
    printf("  travel from area %d to area %d: %d (hundredths of a second, 0 unreachable)\n", from, to, time);
}

#define USAGE "usage: nav_host BASEPATH MAP [--force] [--write] [--quiet] [--travel X Y Z X Y Z]\n"

// The next six arguments as the two points; false when fewer than six
// finite numbers follow.
static bool ReadTravel(int argc, char **argv, int *i)
{
    for (int k = 0; k < 6; k++) {
        if (*i + 1 >= argc)
            return false;
        const char *word = argv[*i + 1];
        char *end;
        float value = strtof(word, &end);
        if (end == word || *end || !std::isfinite(value))
            return false;
        travel[k / 3][k % 3] = value;
        ++*i;
    }
    return true;
}

static bool FileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, USAGE);
        return 1;
    }
    std::map<std::string, std::string> vars;
    bool quiet = false, write = false;
    for (int i = 3; i < argc; i++) {
        if (!strcmp(argv[i], "--force")) {
            vars["forcereachability"] = "1";
            vars["forceclustering"] = "1";
        } else if (!strcmp(argv[i], "--write")) {
            write = true;
        } else if (!strcmp(argv[i], "--quiet")) {
            quiet = true;
        } else if (!strcmp(argv[i], "--travel")) {
            if (!ReadTravel(argc, argv, &i)) {
                fprintf(stderr, "nav_host: --travel expects six numbers: X Y Z of the start, X Y Z of the "
                                "goal\n" USAGE);
                return 1;
            }
            travelAsked = true;
        } else {
            fprintf(stderr, "nav_host: unknown option %s\n" USAGE, argv[i]);
            return 1;
        }
    }
    // The worlds are written back only when asked, even when computed;
    // otherwise the library tries no write at all.
    vars[write ? "forcewrite" : "nowrite"] = "1";
    std::string folder = argv[1];
    struct stat st;
    std::string game = folder + "/" FS_BASEGAME;
    if (stat((game + "/maps").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        folder = game;
    std::string map = folder + "/maps/" + argv[2];
    std::string bsp = map + ".bsp";
    if (!FileExists(bsp) && !FileExists(map + "_b0.aas") && !FileExists(map + "_b1.aas")) {
        fprintf(stderr, "nav_host: no such map: none of %s, %s_b0.aas, %s_b1.aas\n", bsp.c_str(), argv[2],
                argv[2]);
        return 1;
    }
    blhost::host.basePath = folder;
    blhost::host.echo = !quiet;
    blhost::host.allowWrite = write;
    std::string error;
    if (FileExists(bsp)) {
        if (!blhost::LoadMap(argv[2], &error)) {
            fprintf(stderr, "nav_host: %s\n", error.c_str());
            return 1;
        }
    } else {
        // Navigation worlds alone: no collision, no entities, checksum 0.
        printf("no map file %s: navigation worlds only\n", bsp.c_str());
    }
    botLibExports_t *be = blhost::SetUpLibrary(vars);
    if (!be) {
        fprintf(stderr, "nav_host: the bot library refused to set up\n");
        return 1;
    }
    int code = be->BotLoadMap(argv[2]);
    if (code) {
        fprintf(stderr, "nav_host: loading the navigation worlds failed with %d\n", code);
        return 1;
    }
    // The preparation is spread over frames; a frame is 0.1 s of world time.
    float time = 0;
    for (int frame = 0; frame < 1000000; frame++) {
        bool pending = false;
        for (int n = 0; n < 2; n++)
            pending |= aasworlds[n].loaded && !aasworlds[n].initialised;
        if (!pending)
            break;
        time += 0.1f;
        be->BotStartFrame(time);
    }
    for (int n = 0; n < 2; n++)
        PrintWorld(be, n);
    be->BotLibShutdown();
    blhost::ReleaseMemory();
    return 0;
}
