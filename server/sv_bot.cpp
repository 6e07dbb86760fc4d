// Host services of the bot library, bot client slots and the small game
// calls that serve bots.
#include "server/server.h"

#include <stdarg.h>
#include <math.h>
#include <stdio.h>

// One slot of the debug polygon pool. The slot's index is the id handed to the library, and a
// debug line is kept as a polygon too, so both kinds draw on the same pool. Only numPoints of the
// points are meaningful; the rest keep whatever an earlier shape left there.
typedef struct {
    int inUse;
    int colour;
    int numPoints;
    vector3_t points[SV_DEBUG_POLYGON_POINTS];
} debugPolygon_t;

// Static storage starts zeroed, so every slot is free at first. Slot 0 is never handed out,
// because SV_Bot_DebugPolygonCreate answers 0 when the pool is full.
static debugPolygon_t sv_debugPolygons[SV_DEBUG_POLYGONS];

// ---------------------------------------------------------------- import table

static void SV_Bot_Print(int severity, const char *fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    // A message longer than the buffer is cut to 2047 characters and still ends in a null.
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    switch (severity) {
    case BOTPRINT_MESSAGE:
        // The finished text goes through "%s" and not as the format itself, so a percent sign in a
        // bot's message is printed and not read as a conversion.
        Com_ConsolePrint("%s", text);
        break;
    case BOTPRINT_WARNING:
        Com_ConsolePrint(S_COLOUR_YELLOW "Warning: %s", text);
        break;
    case BOTPRINT_ERROR:
        Com_ConsolePrint(S_COLOUR_RED "Error: %s", text);
        break;
    case BOTPRINT_FATAL:
        Com_ConsolePrint(S_COLOUR_RED "Fatal: %s", text);
        break;
    case BOTPRINT_EXIT:
        // This case has no break: it counts on Com_RaiseError leaving the function, as control
        // would otherwise run on into the default message.
        Com_RaiseError(ERRLEVEL_DROP, S_COLOUR_RED "Exit: %s", text);
    default:
        Com_ConsolePrint("unknown print type\n");
        break;
    }
}

// Copies field by field, because the library's trace record is a type of its own. Both zero fields
// and contents are written as 0 whatever was hit, so the library can't learn the contents from a
// trace and has to ask through SV_Bot_PointContents.
void SV_BotTraceFromCollision(botTrace_t *out, const traceResult_t *tr)
{
    out->allSolid = tr->allSolid;
    out->startSolid = tr->startSolid;
    out->fraction = tr->fraction;
    VectorCopy(tr->endPos, out->endPos);
    VectorCopy(tr->plane.normal, out->plane.normal);
    out->plane.dist = tr->plane.dist;
    out->plane.type = tr->plane.type;
    out->plane.signBits = tr->plane.signBits;
    out->zero44 = 0;
    out->zero48 = 0;
    out->surfaceFlags = tr->surfaceFlags;
    out->contents = 0;
    out->entityNum = tr->entityNum;
}

static void SV_Bot_Trace(botTrace_t *result, const vector3_t start, const vector3_t mins,
                         const vector3_t maxs, const vector3_t end, int passEntity, int contentMask)
{
    traceResult_t tr;
    SV_TraceBox(&tr, start, mins, maxs, end, passEntity, contentMask, 0);
    SV_BotTraceFromCollision(result, &tr);
}

static void SV_Bot_EntityTrace(botTrace_t *result, const vector3_t start, const vector3_t mins,
                               const vector3_t maxs, const vector3_t end, int entityNum, int contentMask)
{
    traceResult_t tr;
    SV_TraceAgainstEntity(&tr, start, mins, maxs, end, entityNum, contentMask, 0);
    SV_BotTraceFromCollision(result, &tr);
}

static int SV_Bot_PointContents(const vector3_t point)
{
    return SV_ContentsAtPoint(point, -1);
}

static int SV_Bot_InPVS(const vector3_t a, const vector3_t b)
{
    return SV_PointsVisible(a, b);
}

static const char *SV_Bot_BSPEntityData(void)
{
    return CM_MapEntityText();
}

// Gives the library the box of an inline model. Each output pointer may be null, and origin is
// always answered as zero.
static void SV_Bot_BSPModelBounds(int modelNum, const vector3_t angles, vector3_t outMins, vector3_t outMaxs,
                                  vector3_t origin)
{
    vector3_t mins, maxs;
    CM_GetModelBounds(CM_InlineModel(modelNum), mins, maxs);
    // A turned model no longer fits its own box, so a cube that holds it at any angle takes its
    // place. Bounds of (-3,-4,-12) to (3,4,12) have a radius of 13, which gives (-13,-13,-13) to
    // (13,13,13) for any nonzero angle.
    if (angles && (angles[0] || angles[1] || angles[2])) {
        float r = RadiusFromBounds(mins, maxs);
        VectorSet(mins, -r, -r, -r);
        VectorSet(maxs, r, r, r);
    }
    if (outMins)
        VectorCopy(mins, outMins);
    if (outMaxs)
        VectorCopy(maxs, outMaxs);
    if (origin)
        VectorClear(origin);
}

static void SV_Bot_ClientCommand(int client, const char *command)
{
    // An out-of-range client number is dropped silently; otherwise it would index past
    // svs.clients. The client's state is not looked at here.
    if (client < 0 || client >= sv_maxclients->intValue)
        return;
    SV_RunClientCommand(&svs.clients[client], command, 1);
}

static void *SV_Bot_GetMemory(int size)
{
    // The tag is what lets SV_Bot_FreeTaggedMemory find this block later. The memset follows
    // without a null test, so this path depends on Z_TagMalloc not returning null.
    void *block = Z_TagMalloc(size, ZTAG_BOTLIB);
    memset(block, 0, size);
    return block;
}

static void *SV_Bot_TryGetMemory(int size)
{
    // Unlike SV_Bot_GetMemory, this neither clears the block nor looks at the result, so the
    // library has to do both.
    return Z_TryTagMalloc(size, ZTAG_BOTLIB);
}

static void SV_Bot_FreeMemory(void *block)
{
    Z_Free(block);
}

static void SV_Bot_FreeTaggedMemory(void)
{
    // Frees the blocks of both allocators above at once; any pointer the library still holds to
    // one of them is stale afterwards.
    Z_FreeAllTagged(ZTAG_BOTLIB);
}

static void *SV_Bot_HunkAlloc(int size)
{
    // Memory taken after a mark goes when the hunk is cleared back to that mark, while the library
    // would still hold its pointer. The allocation is therefore refused with an error.
    if (Hunk_HasMark())
        Com_RaiseError(ERRLEVEL_DROP, "SV_Bot_HunkAlloc: Alloc with marks already set\n");
    return Hunk_Alloc(size, 1);
}

// The files the library's open handles replace at their close ("" for
// the others).
static char sv_botReplacing[MAX_FILE_HANDLES][MAX_YsPATH];

static int SV_Bot_FOpenFile(const char *path, int *handle, int mode)
{
    // Without a place for the handle a replacement could never be written or closed, so it fails
    // at once. The other modes are passed on with the null pointer.
    if (!handle)
        return mode == BOTFILE_REPLACE ? -1 : FSH_FOpenFile(path, handle, (fsOpenMode_t)mode);
    int result;
    if (mode == BOTFILE_REPLACE) {
        *handle = FS_FOpenReplacement(path);
        // FS_FOpenReplacement answers with a handle, 0 for failure, and this turns it into the 0
        // or -1 the library gets as its result.
        result = *handle ? 0 : -1;
    } else if (mode == FSMODE_READ) {
        // The library reads a file whole within one of the game's calls: one
        // still open when the game is freed was left by an error, and goes
        // with the game's own.
        result = FSH_FOpenFileOwned(path, handle, FSMODE_READ, SV_GAME_FILE_OWNER);
    } else {
        result = FSH_FOpenFile(path, handle, (fsOpenMode_t)mode);
    }
    // Remembers the path for SV_Bot_FClose. The other modes store an empty string, so a path left
    // by an earlier user of the same handle number can't make an ordinary file close as a
    // replacement.
    if (*handle > 0 && *handle < MAX_FILE_HANDLES)
        Ys_strncpyz(sv_botReplacing[*handle], mode == BOTFILE_REPLACE ? path : "", MAX_YsPATH);
    return result;
}

static int SV_Bot_FRead(void *buffer, int length, int handle)
{
    return FS_Read(buffer, length, handle);
}

static int SV_Bot_FWrite(const void *buffer, int length, int handle)
{
    return FS_Write(buffer, length, handle);
}

static int SV_Bot_FClose(int handle)
{
    // A stored path marks a handle opened with BOTFILE_REPLACE. The range test comes first because
    // it guards the array index.
    if (handle > 0 && handle < MAX_FILE_HANDLES && sv_botReplacing[handle][0]) {
        char path[MAX_YsPATH];
        // The path is copied out so that the entry can be emptied before the close; the handle
        // number then carries no old path when it is used again.
        Ys_strncpyz(path, sv_botReplacing[handle], sizeof(path));
        sv_botReplacing[handle][0] = 0;
        return FS_CloseReplacement(handle, path);
    }
    return FS_CloseHandle(handle);
}

static int SV_Bot_FSeek(int handle, int offset, int origin)
{
    return FS_Seek(handle, offset, origin);
}

// Overwrites the slot and marks it in use, whether or not it came from SV_Bot_DebugPolygonCreate,
// so showing a deleted id brings it back. Ids outside 1 to SV_DEBUG_POLYGONS - 1 are ignored.
static void SV_Bot_DebugPolygonShow(int id, int colour, int numPoints, const vector3_t *points)
{
    if (id <= 0 || id >= SV_DEBUG_POLYGONS)
        return;
    debugPolygon_t *poly = &sv_debugPolygons[id];
    if (numPoints < 0)
        numPoints = 0;
    // The slot has a fixed array, so extra points are dropped and the shape keeps its first ones.
    if (numPoints > SV_DEBUG_POLYGON_POINTS)
        numPoints = SV_DEBUG_POLYGON_POINTS;
    poly->inUse = 1;
    poly->colour = colour;
    // A null points pointer stores a count of 0, which also keeps the loop below from reading it.
    poly->numPoints = points ? numPoints : 0;
    for (int i = 0; i < poly->numPoints; i++)
        VectorCopy(points[i], poly->points[i]);
}

int SV_Bot_DebugPolygonCreate(int colour, int numPoints, const vector3_t *points)
{
    int id;
    // Takes the lowest free slot, starting at 1 to keep 0 as the answer for a full pool.
    for (id = 1; id < SV_DEBUG_POLYGONS; id++) {
        if (!sv_debugPolygons[id].inUse)
            break;
    }
    if (id >= SV_DEBUG_POLYGONS)
        return 0;
    SV_Bot_DebugPolygonShow(id, colour, numPoints, points);
    return id;
}

void SV_Bot_DebugPolygonDelete(int id)
{
    if (id <= 0 || id >= SV_DEBUG_POLYGONS)
        return;
    sv_debugPolygons[id].inUse = 0;
}

static int SV_Bot_DebugLineCreate(void)
{
    // Reserves a slot with no points; the line gets its shape from SV_Bot_DebugLineShow.
    return SV_Bot_DebugPolygonCreate(0, 0, nullptr);
}

// Draws the line as a flat strip 4 units wide. From (0,0,0) to (10,0,0) the side vector becomes
// (0,-2,0), and the corners are (0,-2,0), (0,2,0), (10,2,0) and (10,-2,0).
static void SV_Bot_DebugLineShow(int id, const vector3_t start, const vector3_t end, int colour)
{
    vector3_t dir, side, up = { 0, 0, 1 }, points[4];
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    // Within about 8 degrees of vertical the cross product with up shrinks towards zero and gives
    // no dependable direction, so the x axis serves as the side.
    if (fabsf(DotProduct(dir, up)) > 0.99f) {
        VectorSet(side, 1, 0, 0);
    } else {
        CrossProduct(dir, up, side);
        VectorNormalize(side);
    }
    VectorScale(side, 2, side);
    // The corners run round the strip: both at the start, then both at the end in the opposite
    // order. Swapping the last two would cross the edges.
    VectorAdd(start, side, points[0]);
    VectorSubtract(start, side, points[1]);
    VectorSubtract(end, side, points[2]);
    VectorAdd(end, side, points[3]);
    SV_Bot_DebugPolygonShow(id, colour, 4, points);
}

static int SV_Bot_GameVisibilityQuery(int a, int b, int c, int d, int e)
{
    // The game module may not be loaded, and the library then gets 0.
    return gvm ? VM_Call(gvm, GE_BOT_VISIBILITY_QUERY, a, b, c, d, e) : 0;
}

static int SV_Bot_GameAreaQuery(int a, int b, int c, int d, int e)
{
    return gvm ? VM_Call(gvm, GE_BOT_AREA_QUERY, a, b, c, d, e) : 0;
}

void SV_RegisterBotCvars(void)
{
    static const char *const names[][2] = {
        { "bot_enable", "0" },           { "bot_developer", "0" },    { "bot_debug", "0" },
        { "bot_groundonly", "1" },       { "bot_reachability", "0" }, { "bot_thinktime", "100" },
        { "bot_reloadcharacters", "0" }, { "bot_testichat", "0" },    { "bot_testrchat", "0" },
        { "bot_fastchat", "0" },         { "bot_nochat", "0" },       { "bot_grapple", "0" },
        { "bot_rocketjump", "1" },       { "bot_miniplayers", "0" },
    };
    // The bound comes from the array itself, so a new name and default pair needs no other change.
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++)
        Cvar_Get(names[i][0], names[i][1], 0);
}

botLibImports_t SV_BotLibraryImports(void)
{
    // Nothing clears this struct first, so a slot added to botLibImports_t holds garbage until a
    // line here sets it.
    botLibImports_t imports;
    imports.Print = SV_Bot_Print;
    imports.Trace = SV_Bot_Trace;
    imports.EntityTrace = SV_Bot_EntityTrace;
    imports.PointContents = SV_Bot_PointContents;
    imports.InPVS = SV_Bot_InPVS;
    imports.BSPEntityData = SV_Bot_BSPEntityData;
    imports.BSPModelBounds = SV_Bot_BSPModelBounds;
    imports.ClientCommand = SV_Bot_ClientCommand;
    imports.GetMemory = SV_Bot_GetMemory;
    imports.FreeMemory = SV_Bot_FreeMemory;
    imports.FreeTaggedMemory = SV_Bot_FreeTaggedMemory;
    imports.HunkAlloc = SV_Bot_HunkAlloc;
    imports.FS_FOpenFile = SV_Bot_FOpenFile;
    imports.FS_Read = SV_Bot_FRead;
    imports.FS_Write = SV_Bot_FWrite;
    imports.FS_CloseHandle = SV_Bot_FClose;
    imports.FS_Seek = SV_Bot_FSeek;
    imports.DebugLineCreate = SV_Bot_DebugLineCreate;
    // Lines live in polygon slots, so the polygon delete serves for both.
    imports.DebugLineDelete = SV_Bot_DebugPolygonDelete;
    imports.DebugLineShow = SV_Bot_DebugLineShow;
    imports.DebugPolygonCreate = SV_Bot_DebugPolygonCreate;
    imports.DebugPolygonDelete = SV_Bot_DebugPolygonDelete;
    imports.GameVisibilityQuery = SV_Bot_GameVisibilityQuery;
    imports.GameAreaQuery = SV_Bot_GameAreaQuery;
    imports.TryGetMemory = SV_Bot_TryGetMemory;
    return imports;
}

void SV_ConnectBotLibrary(void)
{
    // The table is a local that ends with this function, so the library has to copy it during the
    // call. botlib_export must be set here before SV_RunBotCall can reach the library.
    botLibImports_t imports = SV_BotLibraryImports();
    botlib_export = BotLibGetExports(BOTLIB_API_VERSION, &imports);
}

// ---------------------------------------------------------------- bot slots

int SV_BotTakeClientSlot(void)
{
    int i;
    // The search starts at 1, so slot 0 never goes to a bot; with sv_maxclients at 1 the answer is
    // always -1.
    for (i = 1; i < sv_maxclients->intValue; i++) {
        if (svs.clients[i].state == CS_FREE)
            break;
    }
    if (i >= sv_maxclients->intValue)
        return -1;
    serverClient_t *cl = &svs.clients[i];
    gameEntity_t *ent = SV_GameEntityByNum(i);
    ent->s.number = i;
    cl->entity = ent;
    // The bot is active at once, with no connecting states between. This also marks the slot as
    // taken, so the next search passes over it.
    cl->state = CS_ACTIVE;
    cl->lastReceiveTime = svs.time;
    cl->channel.remoteAddress.type = ADDR_BOT;
    cl->rate = 16384;
    return i;
}

int SV_BotSnapshotEntityNum(int client, int index)
{
    if (client < 0 || client >= sv_maxclients->intValue)
        return -1;
    serverClient_t *cl = &svs.clients[client];
    // The mask picks the frame of the current outgoing sequence out of the client's ring of recent
    // frames.
    snapshotFrame_t *frame = &cl->snapshotFrames[cl->channel.outgoingSequence & PACKET_MASK];
    // The index counts within this frame, and -1 tells the caller it has passed the last entity.
    // The ring tests also keep the modulo below from dividing by zero.
    if (index < 0 || index >= frame->entityCount || !svs.snapshotEntityRing || !svs.numSnapshotEntities)
        return -1;
    // A frame's entities may run over the end of the shared ring. With a ring of 1024, firstEntity
    // 1020 and index 10 lead to entry 6.
    return svs.snapshotEntityRing[(frame->firstEntity + index) % svs.numSnapshotEntities].number;
}

int SV_BotNextServerCommand(int client, char *buffer, int size)
{
    if (client < 0 || client >= sv_maxclients->intValue)
        return 0;
    serverClient_t *cl = &svs.clients[client];
    // Each poll counts as traffic from the bot, even when no command is waiting.
    cl->lastReceiveTime = svs.time;
    if (cl->serverCommandAcked == cl->serverCommandSequence)
        return 0;
    // Steps first and reads after, since the acknowledged number is the last command already
    // taken. The mask needs MAX_RELIABLE_COMMANDS to be a power of two: with 64 entries, command
    // 65 is in entry 1.
    cl->serverCommandAcked++;
    const char *text = cl->serverCommands[cl->serverCommandAcked & (MAX_RELIABLE_COMMANDS - 1)];
    // An empty command is used up yet answers 0, just as an empty queue does, so a caller that
    // stops at 0 gets any later commands on its next poll.
    if (!text[0])
        return 0;
    // With no buffer the command is still used up and the answer is still 1.
    if (buffer && size > 0)
        Ys_strncpyz(buffer, text, size);
    return 1;
}

// The bot library draws nothing of its own here.
void SV_BotDebugDraw(void (*drawPoly)(int colour, int numPoints, float *points), int value)
{
    (void)drawPoly;
    (void)value;
}
