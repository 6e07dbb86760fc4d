// A host for the bot library outside the server: the server's 24 host
// services with the collision model, plain files under a base folder and the
// C heap in place of a running server's world, files and memory, and the
// library set up as the server game module asks for it. Used by the
// navigation tests and by the nav_host program.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "include/botlib_api.h"

namespace blhost {

struct BoxEntity {
    float mins[3], maxs[3]; // absolute
};

struct Host {
    std::string basePath;              // files are read and written under it
    std::string printed;               // "<severity>:<text>" of every print
    bool echo = false;                 // also write prints to standard output
    bool allowWrite = true;            // false: opening a file to write fails
    std::map<int, BoxEntity> entities; // what the entity trace collides with
    int debugLinesShown = 0;
    int debugPolygonsCreated = 0;
    int openFiles = 0;
    int zoneBytes = 16 << 20; // the largest block the zone holds (the engine's default zone)
    int mapChecksum = 0; // of the loaded map file
    bool mapLoaded = false;
    bool useEntityText = false; // answer entityText in place of the map's
    std::string entityText;
    std::vector<std::string> commands; // "<client>:<command>" sent by the library
};

extern Host host;

// The host services as the server hands them over.
botLibImports_t Imports();

// Starts the engine pieces the collision model needs (once per process).
void StartEngine();
// Loads basePath/maps/<name>.bsp into the collision model; false with a
// message in `error` when the file is missing or the map is refused.
bool LoadMap(const char *name, std::string *error);
// The library's exports after BotLibGetExports with these services, set up
// with the given variables (name/value pairs) and the map's checksum.
botLibExports_t *SetUpLibrary(const std::map<std::string, std::string> &vars);
// Frees every block the library got from the host (done at exit too).
void ReleaseMemory();
// Everything printed since the last call.
std::string TakePrinted();
// Zone blocks the library holds.
size_t ZoneBlocks();

} // namespace blhost
