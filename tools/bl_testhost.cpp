// The bot library's host services outside the server (see bl_testhost.h).
#include "tools/bl_testhost.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <csetjmp>
#include <set>
#include <vector>

#include "collision/cm_local.h"
#include "core/common.h"
#include "include/server_api.h"

namespace blhost {

// Answers the bot library's calls for printing, tracing, files, memory and debug shapes without a
// running server. Imports starts from the server's own table and overrides part of it; the
// overrides share `host`, which the caller sets and reads, and the static lists of blocks, files
// and debug ids. Set basePath first, then call LoadMap, then SetUpLibrary, so that the map's
// checksum reaches the library. ReleaseMemory belongs after the library's shutdown, as it frees
// blocks the library may still point to.
Host host;

// The blocks the library got from the host. Whatever a program leaves
// held is freed at its exit, after the lists themselves would be gone.
struct HostBlocks {
    // Zone blocks are given back one at a time and need a lookup by address; hunk blocks are only
    // freed together.
    std::set<void *> zone;
    std::vector<void *> hunk;

    // Both lists are emptied after their blocks are freed, because the destructor runs this again
    // at exit, possibly after ReleaseMemory.
    void Free()
    {
        for (void *p : zone)
            free(p);
        zone.clear();
        for (void *p : hunk)
            free(p);
        hunk.clear();
    }
    ~HostBlocks() { Free(); }
};

static HostBlocks blocks;
// Grows in step with `replacing`, the handle being the index into both. Slots are not reused, so a
// closed handle finds null and not some later file.
static std::vector<FILE *> files(1); // handle 0 stays empty
// The file each handle replaces at its close ("" for the others).
static std::vector<std::string> replacing(1);
// Shared by lines and polygons. Entry 0 stays unused, since id 0 is the answer when none is free.
static bool debugIds[2048];

static void Print(int severity, const char *fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    host.printed += std::to_string(severity) + ":" + text;
    if (host.echo)
        fputs(text, stdout);
}

// Traces against model 0 alone and ignores passEntity; entities are met only through EntityTrace.
// Without a map the move reaches its end unhindered. A fraction of 0.5 reports entity 1022, a full
// 1 reports 1023.
static void Trace(botTrace_t *result, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                  const vector3_t end, int passEntity, int contentMask)
{
    traceResult_t tr;
    memset(&tr, 0, sizeof(tr));
    if (!host.mapLoaded) {
        tr.fraction = 1;
        VectorCopy(end, tr.endPos);
    } else {
        CM_TraceBox(&tr, start, end, mins, maxs, 0, contentMask, 0);
    }
    tr.entityNum = tr.fraction < 1 ? 1022 : 1023;
    SV_BotTraceFromCollision(result, &tr);
}

// Clips the move against the one entity's box and not the world. The box is in absolute
// coordinates, so no origin is added. An entity missing from host.entities, or no loaded map,
// counts as a miss with fraction 1.
static void EntityTrace(botTrace_t *result, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                        const vector3_t end, int entityNum, int contentMask)
{
    traceResult_t tr;
    memset(&tr, 0, sizeof(tr));
    tr.fraction = 1;
    VectorCopy(end, tr.endPos);
    auto it = host.entities.find(entityNum);
    if (it != host.entities.end() && host.mapLoaded) {
        CM_SetBoxContents(1);
        clipHandle_t box = CM_BoxClipHandle(it->second.mins, it->second.maxs, 0);
        CM_TraceBox(&tr, start, end, mins, maxs, box, contentMask, 0);
    }
    tr.entityNum = tr.fraction < 1 ? entityNum : 1023;
    SV_BotTraceFromCollision(result, &tr);
}

static int PointContents(const vector3_t point)
{
    return host.mapLoaded ? CM_ContentsAtPoint(point, 0) : 0;
}

// Each pair of points counts as visible, so the library's visibility checks never rule anything
// out here.
static int InPVS(const vector3_t a, const vector3_t b)
{
    return 1;
}

static const char *EntityData(void)
{
    if (host.useEntityText)
        return host.entityText.c_str();
    return host.mapLoaded ? CM_MapEntityText() : "";
}

static void ModelBounds(int modelNum, const vector3_t angles, vector3_t outMins, vector3_t outMaxs,
                        vector3_t origin)
{
    // The module's number is checked before it reaches the collision model;
    // without a map or such a model every bound is zero.
    if (host.mapLoaded && modelNum >= 0 && modelNum < CM_InlineModelCount()) {
        // Asks the server's own table: the one from Imports has this function in that place and
        // would call itself without end.
        SV_BotLibraryImports().BSPModelBounds(modelNum, angles, outMins, outMaxs, origin);
        return;
    }
    for (float *v : { outMins, outMaxs, origin })
        if (v)
            VectorClear(v);
}

static void ClientCommand(int client, const char *command)
{
    host.commands.push_back(std::to_string(client) + ":" + (command ? command : ""));
}

// Blocks come zeroed. A size of 0 or less still gets one byte, which gives each block its own
// address. Running out ends the program, so callers get no null from here.
static void *GetMemory(int size)
{
    void *p = calloc(1, size > 0 ? size : 1);
    if (!p) {
        fprintf(stderr, "Z_Malloc: failed on allocation of %i bytes from the main zone\n", size);
        exit(1);
    }
    blocks.zone.insert(p);
    return p;
}

static void *TryGetMemory(int size)
{
    if (size < 0 || size > host.zoneBytes)
        return nullptr;
    return GetMemory(size);
}

// A pointer not in the zone list stops the program at once. That covers a second free of the same
// block, a hunk block and null.
static void FreeMemory(void *block)
{
    if (blocks.zone.erase(block) != 1) {
        fprintf(stderr, "freeing a block the zone never handed out\n");
        abort();
    }
    free(block);
}

// Blocks carry no tags here, so nothing is freed; they stay until FreeMemory or ReleaseMemory.
static void FreeTaggedMemory(void) {}

static void *HunkAlloc(int size)
{
    // Rounds the size up to a multiple of 32: 33 becomes 64, 32 stays 32.
    void *p = calloc(1, (size + 31) & ~31);
    if (!p) {
        fprintf(stderr, "Hunk_Alloc failed on %i\n", size);
        exit(1);
    }
    blocks.hunk.push_back(p);
    return p;
}

// Game paths stay inside the base folder.
static bool SafePath(const char *path)
{
    // The search for two dots is on the plain text, so a name such as a..b is refused as well.
    if (!path[0] || path[0] == '/' || path[0] == '\\' || strstr(path, ".."))
        return false;
    return true;
}

// Returns the file's length for reading, 0 for the writing modes and -1 on failure, with the
// handle left at 0. In replace mode the bytes go to a temporary name, and FClose later puts that
// file in place of the real one.
static int FOpenFile(const char *path, int *handle, int mode)
{
    *handle = 0;
    if (!SafePath(path))
        return -1;
    std::string full = host.basePath + "/" + path;
    static const char *const modes[] = { "rb", "wb", "ab", "ab", "wb" };
    // Comes before the fopen, so a refused write neither creates nor truncates a file, and before
    // `modes` is indexed, so the index stays in range. errno tells the caller the reason.
    if (mode < 0 || mode > BOTFILE_REPLACE || (mode && !host.allowWrite)) {
        errno = EACCES;
        return -1;
    }
    char temp[4096];
    if (mode == BOTFILE_REPLACE && !FS_ReplacementName(temp, sizeof(temp), full.c_str())) {
        errno = ENAMETOOLONG;
        return -1;
    }
    FILE *f = fopen(mode == BOTFILE_REPLACE ? temp : full.c_str(), modes[mode]);
    if (!f)
        return -1;
    files.push_back(f);
    replacing.push_back(mode == BOTFILE_REPLACE ? full : "");
    *handle = (int)files.size() - 1;
    host.openFiles++;
    if (mode != 0)
        return 0;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    return (int)length;
}

// Null for handle 0, for numbers never given out and for closed handles; the calls below turn that
// into their own failure value.
static FILE *File(int handle)
{
    if (handle <= 0 || handle >= (int)files.size())
        return nullptr;
    return files[handle];
}

static int FRead(void *buffer, int length, int handle)
{
    FILE *f = File(handle);
    return f && length > 0 ? (int)fread(buffer, 1, length, f) : 0;
}

// All or nothing: if only 60 of 100 bytes are taken, the answer is 0, not 60.
static int FWrite(const void *buffer, int length, int handle)
{
    FILE *f = File(handle);
    if (!f || length <= 0)
        return 0;
    return fwrite(buffer, 1, length, f) == (size_t)length ? length : 0;
}

static int FClose(int handle)
{
    FILE *f = File(handle);
    if (!f)
        return 0;
    // as the engine's close: buffered bytes that found no room fail here
    int failed = ferror(f) != 0;
    if (fclose(f) != 0)
        failed = 1;
    files[handle] = nullptr;
    host.openFiles--;
    // Must follow fclose, which flushes the last buffered bytes; only then is it known whether the
    // new file is complete. The failure so far is passed along, and the result of the replacement
    // becomes the result of the close.
    if (!replacing[handle].empty())
        failed = FS_PutReplacementInPlace(failed, replacing[handle].c_str()) != 0;
    return failed;
}

static int FSeek(int handle, int offset, int origin)
{
    FILE *f = File(handle);
    // The library's origins are 0 for the current position, 1 for the end and 2 for the start, an
    // order unlike that of the C constants, hence the table.
    static const int whence[] = { SEEK_CUR, SEEK_END, SEEK_SET };
    if (!f || origin < 0 || origin > 2)
        return -1;
    return fseek(f, offset, whence[origin]) ? -1 : 0;
}

// Hands out the lowest free id from 1 to 2047, or 0 when all are taken; the shape itself is
// dropped. With 1 to 4 in use and 5 just deleted, the next call returns 5.
static int DebugPolygonCreate(int colour, int numPoints, const vector3_t *points)
{
    for (int id = 1; id < 2048; id++) {
        if (!debugIds[id]) {
            debugIds[id] = true;
            host.debugPolygonsCreated++;
            return id;
        }
    }
    return 0;
}

static void DebugPolygonDelete(int id)
{
    if (id > 0 && id < 2048)
        debugIds[id] = false;
}

static int DebugLineCreate(void)
{
    // Takes its id from the polygons' table, so a new line also raises debugPolygonsCreated.
    return DebugPolygonCreate(0, 0, nullptr);
}

static void DebugLineShow(int id, const vector3_t start, const vector3_t end, int colour)
{
    host.debugLinesShown++;
}

botLibImports_t Imports()
{
    // The server's own services but for what a test keeps apart from a
    // running server: what is printed, the world it traces, files under the
    // base folder, memory it can count and free, and debug ids enough for
    // every line the library can show.
    botLibImports_t im = SV_BotLibraryImports();
    im.Print = Print;
    im.Trace = Trace;
    im.EntityTrace = EntityTrace;
    im.PointContents = PointContents;
    im.InPVS = InPVS;
    im.BSPEntityData = EntityData;
    im.BSPModelBounds = ModelBounds;
    im.ClientCommand = ClientCommand;
    im.GetMemory = GetMemory;
    im.TryGetMemory = TryGetMemory;
    im.FreeMemory = FreeMemory;
    im.FreeTaggedMemory = FreeTaggedMemory;
    im.HunkAlloc = HunkAlloc;
    im.FS_FOpenFile = FOpenFile;
    im.FS_Read = FRead;
    im.FS_Write = FWrite;
    im.FS_CloseHandle = FClose;
    im.FS_Seek = FSeek;
    im.DebugLineCreate = DebugLineCreate;
    im.DebugLineDelete = DebugPolygonDelete;
    im.DebugLineShow = DebugLineShow;
    im.DebugPolygonCreate = DebugPolygonCreate;
    im.DebugPolygonDelete = DebugPolygonDelete;
    return im;
}

// Later calls return at once, which lets LoadMap run again for another map without starting the
// zones and the hunk twice.
void StartEngine()
{
    static bool started;
    if (started)
        return;
    started = true;
    Com_StartSmallZone();
    Cvar_Startup();
    Cmd_Startup();
    Cbuf_Startup();
    Com_StartMainZone();
    Com_StartHunk();
}

bool LoadMap(const char *name, std::string *error)
{
    StartEngine();
    // Cleared before anything can fail, so after a failed load the traces treat the world as empty
    // instead of using the previous map.
    host.mapLoaded = false;
    std::string path = host.basePath + "/maps/" + name + ".bsp";
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = "no map file " + path;
        return false;
    }
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    std::vector<char> data(length > 0 ? length : 1);
    size_t got = fread(data.data(), 1, length, f);
    fclose(f);
    if ((long)got != length) {
        *error = "can't read " + path;
        return false;
    }
    std::string mapPath = std::string("maps/") + name + ".bsp";
    // Has to be armed before the loader runs: an engine error jumps back here with its text in
    // com_errorText. The buffer and the strings are built above this point, so the return still
    // destroys them.
    if (setjmp(com_abortPoint)) {
        *error = com_errorText;
        return false;
    }
    CM_LoadMapFromBuffer(mapPath.c_str(), data.data(), (int)length, 0, &host.mapChecksum);
    host.mapLoaded = true;
    return true;
}

// The variables are set before BotLibInitialize, so they are in place when it runs. The caller's
// come after the checksum, so an sv_mapChecksum among them wins. Returns null when the exports are
// refused or initialising fails.
botLibExports_t *SetUpLibrary(const std::map<std::string, std::string> &vars)
{
    botLibImports_t im = Imports();
    botLibExports_t *exports = BotLibGetExports(BOTLIB_API_VERSION, &im);
    if (!exports)
        return nullptr;
    char checksum[32];
    snprintf(checksum, sizeof(checksum), "%i", host.mapChecksum);
    exports->BotLibVariableSet("sv_mapChecksum", checksum);
    for (const auto &v : vars)
        exports->BotLibVariableSet(v.first.c_str(), v.second.c_str());
    if (exports->BotLibInitialize() != BOTLIB_OK)
        return nullptr;
    return exports;
}

void ReleaseMemory()
{
    blocks.Free();
}

std::string TakePrinted()
{
    std::string out = host.printed;
    host.printed.clear();
    return out;
}

// Counts blocks, not bytes, and leaves the hunk out; a test can compare it before and after to
// find blocks not given back.
size_t ZoneBlocks()
{
    return blocks.zone.size();
}

} // namespace blhost
