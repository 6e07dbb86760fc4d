// Loads a map and its navigation worlds into the bot library, runs their
// preparation to the end and prints what the worlds hold.
//
//   nav_host BASEPATH MAP [--force] [--write] [--quiet]
//
// BASEPATH holds maps/MAP_b0.aas and maps/MAP_b1.aas, and maps/MAP.bsp for
// the collision, entities and checksum (without it, the worlds alone).
// --force recomputes what the files already hold; --write writes the
// worlds back (otherwise the library's write is refused); --quiet keeps the library's own messages off the output.
#include <stdio.h>
#include <string.h>

#include "botlib/aas_local.h"
#include "tools/bl_testhost.h"

static void PrintWorld(int n)
{
    const aasWorld_t *w = &aasworlds[n];
    printf("world %d: %s\n", n, w->loaded ? w->fileName : "not loaded");
    if (!w->loaded)
        return;
    printf("  areas %d, faces %d, planes %d, edges %d, vertexes %d, nodes %d\n", w->numAreas,
           w->numFaces, w->numPlanes, w->numEdges, w->numVertexes, w->numNodes);
    int byType[32] = {0};
    for (int i = 0; i < w->reachabilitySize; i++)
        byType[w->reachability[i].travelType & 31]++;
    printf("  reachability links %d\n", w->reachabilitySize > 0 ? w->reachabilitySize - 1 : 0);
    for (int t = 1; t < 32; t++) {
        if (byType[t])
            printf("    travel type %d: %d\n", t, byType[t]);
    }
    printf("  clusters %d, portals %d\n", w->numClusters > 0 ? w->numClusters - 1 : 0,
           w->numPortals > 0 ? w->numPortals - 1 : 0);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: nav_host BASEPATH MAP [--force] [--write] [--quiet]\n");
        return 1;
    }
    std::map<std::string, std::string> vars;
    bool quiet = false, write = false;
    for (int i = 3; i < argc; i++) {
        if (!strcmp(argv[i], "--force")) {
            vars["forcereachability"] = "1";
            vars["forceclustering"] = "1";
        } else if (!strcmp(argv[i], "--write")) {
            vars["forcewrite"] = "1";
            write = true;
        } else if (!strcmp(argv[i], "--quiet")) {
            quiet = true;
        } else {
            fprintf(stderr, "nav_host: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    blhost::host.basePath = argv[1];
    blhost::host.echo = !quiet;
    // The worlds are written back only when asked, even when computed.
    blhost::host.allowWrite = write;
    std::string error;
    std::string bsp = std::string(argv[1]) + "/maps/" + argv[2] + ".bsp";
    if (FILE *f = fopen(bsp.c_str(), "rb")) {
        fclose(f);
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
        PrintWorld(n);
    be->BotLibShutdown();
    return 0;
}
