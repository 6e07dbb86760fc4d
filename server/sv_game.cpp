// The server game module: its life, its entries and its system calls.
#include "server/server.h"
#include "server/sv_game_calls.h"

#include <math.h>

// ---------------------------------------------------------------- lookups

void SV_SetGameDataPointers(void *entities, int count, int size, void *playerStates, int psSize)
{
    if (size < MIN_GAME_ENTITY_SIZE)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetGameDataPointers: entity size %i is below %i", size,
                       MIN_GAME_ENTITY_SIZE);
    if (psSize < MIN_PLAYER_STATE_SIZE)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetGameDataPointers: player-state size %i is below %i", psSize,
                       MIN_PLAYER_STATE_SIZE);
    if (count < 0 || count > MAX_GENTITIES)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetGameDataPointers: bad entity count %i", count);
    if (!entities || !playerStates)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetGameDataPointers: NULL array");
    sv.gameEntities = (uint8_t *)entities;
    sv.gameEntityCount = count;
    sv.gameEntitySize = size;
    sv.gamePlayerStates = (uint8_t *)playerStates;
    sv.gamePlayerStateSize = psSize;
    sv.gameEntityRoom = MAX_GENTITIES;
    sv.gamePlayerStateRoom = MAX_CLIENTS;
}

// The number of records of a size that fit in the current bytecode module's
// image from an offset on, at most max; max for a native module.
static int SV_RecordsInImage(int offset, int size, int max)
{
    vm_t *vm = VM_CurrentModule();
    if (!vm || vm->entryPoint)
        return max;
    int room = (int)(((unsigned)vm->dataMask + 1u - (unsigned)offset) / (unsigned)size);
    return room < max ? room : max;
}

// ---------------------------------------------------------------- module life

void SV_InitGameModule(int restart)
{
    sv.entityTextCursor = CM_MapEntityText();
    VM_Call(gvm, GE_INIT, svs.time, sv_eventClock(), restart);
    for (int i = 0; svs.clients && i < sv_maxclients->intValue; i++)
        svs.clients[i].entity = nullptr;
}

#define SV_GAME_MODULE "yogame"

void SV_CreateGameModule(void)
{
    gvm = VM_Create(SV_GAME_MODULE, SV_GameTrapDispatch, VM_LOAD_NATIVE);
    if (!gvm)
        Com_RaiseError(ERRLEVEL_FATAL, "VM_Create on game failed");
    SV_InitGameModule(0);
}

void SV_ShutdownGameModule(void)
{
    vm_t *vm = gvm;
    // Forget the module first: an error inside its shutdown must not bring
    // us back here for the same module.
    gvm = nullptr;
    if (vm)
        VM_CallGuarded(vm, GE_SHUTDOWN, 0);
    // By name: a reload that failed (SV_RestartGameModule) leaves a slot no
    // pointer knows, and its files.
    VM_DestroyNamed(SV_GAME_MODULE);
    FS_CloseOwnedHandles(SV_GAME_FILE_OWNER);
    sv.gameEntities = nullptr;
    sv.gamePlayerStates = nullptr;
    sv.gameEntityCount = 0;
}

void SV_RestartGameModule(void)
{
    if (!gvm)
        return;
    VM_Call(gvm, GE_SHUTDOWN, 1);
    // The reload reads the module's files again, which may have gone bad:
    // it can free the module, or leave it half made, before its error, and
    // that error's shutdown must not enter it.
    vm_t *vm = gvm;
    gvm = nullptr;
    gvm = VM_Restart(vm);
    if (!gvm)
        Com_RaiseError(ERRLEVEL_FATAL, "VM_Restart on game failed");
    SV_InitGameModule(1);
}

int SV_GameConsoleCommand(void)
{
    if (sv.state != SV_STATE_GAME || !gvm)
        return 0;
    return VM_Call(gvm, GE_CONSOLE_COMMAND);
}

int SV_ForwardClientGameCall(int a, int b)
{
    if (!gvm)
        return 0;
    return VM_Call(gvm, GE_CLIENTGAME_CALL, a, b);
}

int SV_QueryClientGame(int a, int b, int c)
{
    if (Cvar_IntValue("dedicated"))
        return 0;
    if (!sv_localClient.clientGameCall)
        return 0;
    return sv_localClient.clientGameCall(a, b, c);
}

// ---------------------------------------------------------------- small traps

static void SV_GameKickClient(int client, const char *reason)
{
    if (client < 0 || client >= sv_maxclients->intValue)
        return;
    SV_DisconnectClient(&svs.clients[client], reason ? reason : "");
}

static void SV_GameQueueServerCommand(int client, const char *text)
{
    if (!text)
        text = "";
    if (client == -1) {
        SV_SendReliableCommand(nullptr, "%s", text);
        return;
    }
    if (client < 0 || client >= sv_maxclients->intValue)
        return;
    SV_SendReliableCommand(&svs.clients[client], "%s", text);
}

static void SV_GetUsercmd(int client, usercmd_t *out)
{
    if (client < 0 || client >= sv_maxclients->intValue)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetUsercmd: bad clientNum:%i", client);
    if (out)
        *out = svs.clients[client].lastUserCommand;
}

static void SV_GetServerinfo(char *buffer, int size)
{
    if (size <= 0)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetServerinfo: bufferSize == %i", size);
    if (buffer)
        Ys_strncpyz(buffer, Cvar_BuildInfo(CVF_SERVERINFO), size);
}

static int SV_NextEntityToken(char *buffer, int size)
{
    const char *token = sv.entityTextCursor ? Com_Parse(&sv.entityTextCursor) : "";
    if (buffer && size > 0)
        Ys_strncpyz(buffer, token, size);
    if (!sv.entityTextCursor && !token[0])
        return 0;
    return 1;
}

static void SV_RoundVector(float *v)
{
    for (int i = 0; v && i < 3; i++)
        v[i] = (float)rint(v[i]);
}

// ---------------------------------------------------------------- argument access

// A buffer with its size: a size below 1 gives no buffer at all.
static char *SV_SizedBuffer(int offset, int size)
{
    if (size <= 0)
        return nullptr;
    return (char *)VM_DataRange(offset, size);
}

static const char *SV_Text(int offset)
{
    return VM_DataString(offset);
}

// A game entity the module passes by address: it must be one of the
// entities of its announced array. The server finds its own record of an
// entity by the entity's place in that array and writes into the entity
// when it links it, so an address inside the image but off the array's
// stride would name another entity's record, or none.
static gameEntity_t *SV_EntityArg(int offset)
{
    gameEntity_t *ent = (gameEntity_t *)VM_DataRange(offset, (int)sizeof(gameEntity_t));
    if (!ent)
        Com_RaiseError(ERRLEVEL_DROP, "SV: NULL game entity");
    SV_RequireGameData();
    intptr_t delta = (const uint8_t *)ent - sv.gameEntities;
    if (delta < 0 || delta % sv.gameEntitySize || delta / sv.gameEntitySize >= MAX_GENTITIES)
        Com_RaiseError(ERRLEVEL_DROP, "SV: pointer is not a game entity");
    return ent;
}

// ---------------------------------------------------------------- calls with checks of their own

static int SV_GameSetDataPointers(const int *args)
{
    int count = args[2], size = args[3], psSize = args[5];
    // Bad sizes raise SV_SetGameDataPointers' own errors before any range
    // below is computed from them.
    if (size < MIN_GAME_ENTITY_SIZE || psSize < MIN_PLAYER_STATE_SIZE || count < 0 || count > MAX_GENTITIES)
        SV_SetGameDataPointers(nullptr, count, size, nullptr, psSize);
    int clients = sv_maxclients ? sv_maxclients->intValue : 1;
    void *ents = Mod_Block(args[1], Mod_ArrayLength(count > 0 ? count : 1, size));
    void *ps = Mod_Block(args[4], Mod_ArrayLength(clients, psSize));
    // The server keeps these arrays and reads their ints and floats in
    // place all through the level: they must be aligned for them.
    if (((uintptr_t)ents | (uintptr_t)ps | (unsigned)size | (unsigned)psSize) & 3)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetGameDataPointers: misaligned array");
    SV_SetGameDataPointers(ents, count, size, ps, psSize);
    // Lookups past the announced count still address the arrays (the
    // world entity, client slots): only the records inside the image.
    sv.gameEntityRoom = SV_RecordsInImage(args[1], size, MAX_GENTITIES);
    sv.gamePlayerStateRoom = SV_RecordsInImage(args[4], psSize, MAX_CLIENTS);
    return 0;
}

static int SV_GameGetConfigstring(const int *args)
{
    if (args[3] <= 0)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetConfigstring: bufferSize == %i", args[3]);
    SV_GetConfigstring(args[1], (char *)Mod_NeedBlock(args[2], args[3]), args[3]);
    return 0;
}

static int SV_GameGetUserinfo(const int *args)
{
    if (args[3] <= 0)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetUserinfo: bufferSize == %i", args[3]);
    SV_GetUserinfo(args[1], (char *)Mod_NeedBlock(args[2], args[3]), args[3]);
    return 0;
}

static int SV_GamePackFileList(const int *args)
{
    char *buffer = SV_SizedBuffer(args[3], args[4]);
    if (!buffer)
        return 0;
    return FS_PackFileList(SV_Text(args[1]), SV_Text(args[2]), buffer, args[4]);
}

static int SV_GameDebugPolygonCreate(const int *args)
{
    int count = args[2];
    if (count < 0)
        count = 0;
    if (count > SV_DEBUG_POLYGON_POINTS)
        count = SV_DEBUG_POLYGON_POINTS;
    int length = (count ? count : 1) * (int)sizeof(vector3_t);
    vector3_t local[SV_DEBUG_POLYGON_POINTS];
    const vector3_t *points = (const vector3_t *)Mod_AlignIn(Mod_Block(args[3], length), local, length);
    return SV_Bot_DebugPolygonCreate(args[1], points ? count : 0, points);
}

static int SV_GameMatrixMultiply(const int *args)
{
    typedef float matrix3_t[3][3];
    const int n = (int)sizeof(matrix3_t);
    void *a = Mod_Block(args[1], n), *b = Mod_Block(args[2], n), *out = Mod_Block(args[3], n);
    if (!a || !b || !out)
        Com_RaiseError(ERRLEVEL_DROP, "MatrixMultiply: NULL matrix");
    matrix3_t inA, inB, product;
    memcpy(inA, a, n);
    memcpy(inB, b, n);
    MatrixMultiply(inA, inB, product);
    memcpy(out, product, n);
    return 0;
}

static int SV_GameApplyUsercmd(const int *args)
{
    if (args[1] < 0 || args[1] >= sv_maxclients->intValue)
        Com_RaiseError(ERRLEVEL_DROP, "SV_ApplyUsercmd: bad clientNum:%i", args[1]);
    usercmd_t local;
    const usercmd_t *cmd =
        (const usercmd_t *)Mod_AlignIn(Mod_Block(args[2], (int)sizeof(usercmd_t)), &local, (int)sizeof(local));
    if (cmd)
        SV_ApplyUsercmd(&svs.clients[args[1]], cmd);
    return 0;
}

// The entity query into a list at an address that is not aligned for
// ints: no more entities than there are can be found.
static __attribute__((noinline)) int SV_AreaEntitiesIntoMisaligned(const float *mins, const float *maxs,
                                                                   int *list, int maxCount)
{
    int local[MAX_GENTITIES];
    int found = SV_AreaEntitiesInBox(mins, maxs, local, maxCount < MAX_GENTITIES ? maxCount : MAX_GENTITIES);
    memcpy(list, local, (size_t)found * sizeof(int));
    return found;
}

// ---------------------------------------------------------------- dispatcher

// The server's own argument forms: 'E' one of the announced game entities,
// 'C' a calendar record.
static void *SV_GameForm(char kind, int offset, int *length)
{
    switch (kind) {
    case 'E':
        // The announced entities are aligned (SV_GameSetDataPointers): the
        // server keeps their address and is handed the entity itself.
        *length = 0;
        return SV_EntityArg(offset);
    case 'C':
        *length = (int)sizeof(calendarTime_t);
        return Mod_Block(offset, *length);
    }
    Com_RaiseError(ERRLEVEL_FATAL, "SV: unknown game argument form '%c'", kind);
}

// A game call's number, checked against the module's list; its rows take
// their answer from there.
#define SV_GAME_NUMBER(number)               MODCALL_CALL(GameTrap_Answer, number)
#define SV_GAME_ROW(number, args, routine)   MODCALL_LIST_ROW(GameTrap_Answer, number, args, routine),
#define SV_GAME_RAW_ROW(number, routine)     MODCALL_LIST_RAW_ROW(GameTrap_Answer, number, routine),
// The rows of SV_GAME_CALLS (server/sv_game_calls.h).
static const moduleCall_t sv_gameCalls[] = { SV_GAME_CALLS(SV_GAME_ROW, SV_GAME_RAW_ROW) };

MODCALL_TABLE_ACCESSOR(moduleCall_t, SV_GameCallRows, sv_gameCalls)

static const moduleHost_t sv_gameHost = { nullptr, SV_GameForm, SV_GAME_FILE_OWNER };

// The dispatcher's switch is over this enumeration of SV_GAME_FAST_CALLS,
// so that the compiler refuses a listed number without its case and a case
// the list lacks.
#define SV_GAME_FAST_ENUMERATOR(number) SV_FAST_##number = number,
enum svGameFastCall_t : int { SV_GAME_FAST_CALLS(SV_GAME_FAST_ENUMERATOR) };

int SV_GameTrapDispatch(int *args)
{
    int trap = args[0];
    // The frequent calls of every game frame, taken before any lookup: the
    // world's queries, each client's command and the math of its movement
    // (measured: through the rows they cost a server frame 1.4% more). A
    // trace needs its result and end points; absent extents trace a point.
    // The module's vectors and records may lie at any address: those that
    // are not aligned are worked on in aligned copies (Mod_AlignIn).
    vector3_t a, b, c, d;
    switch ((svGameFastCall_t)trap) {
    case SV_GAME_NUMBER(GT_GET_USERCMD): {
        usercmd_t local;
        void *out = Mod_Block(args[2], (int)sizeof(usercmd_t));
        usercmd_t *work = (usercmd_t *)Mod_AlignIn(out, &local, (int)sizeof(local));
        SV_GetUsercmd(args[1], work);
        Mod_AlignOut(out, work, (int)sizeof(local));
        return 0;
    }
    case SV_GAME_NUMBER(GT_SIN):
        return FloatAsBits(sinf(BitsAsFloat(args[1])));
    case SV_GAME_NUMBER(GT_COS):
        return FloatAsBits(cosf(BitsAsFloat(args[1])));
    case SV_GAME_NUMBER(GT_ATAN2):
        return FloatAsBits(atan2f(BitsAsFloat(args[1]), BitsAsFloat(args[2])));
    case SV_GAME_NUMBER(GT_SQRT):
        return FloatAsBits(sqrtf(BitsAsFloat(args[1])));
    case SV_GAME_NUMBER(GT_FLOOR):
        return FloatAsBits(floorf(BitsAsFloat(args[1])));
    case SV_GAME_NUMBER(GT_CEIL):
        return FloatAsBits(ceilf(BitsAsFloat(args[1])));
    case SV_GAME_NUMBER(GT_TRACE_BOX):
    case SV_GAME_NUMBER(GT_TRACE_CAPSULE): {
        void *result = Mod_Block(args[1], (int)sizeof(traceResult_t));
        if (!result)
            Com_RaiseError(ERRLEVEL_DROP, "SV_TraceBox: NULL result");
        const float *start = Mod_VectorIn(args[2], a), *end = Mod_VectorIn(args[5], d);
        if (!start || !end)
            Com_RaiseError(ERRLEVEL_DROP, "SV_TraceBox: NULL point");
        traceResult_t local;
        traceResult_t *work = (traceResult_t *)Mod_AlignIn(result, &local, (int)sizeof(local));
        SV_TraceBox(work, start, Mod_VectorIn(args[3], b), Mod_VectorIn(args[4], c), end, args[6], args[7],
                    trap == GT_TRACE_CAPSULE);
        Mod_AlignOut(result, work, (int)sizeof(local));
        return 0;
    }
    case SV_GAME_NUMBER(GT_CONTENTS_AT_POINT):
        return SV_ContentsAtPoint(Mod_NeedVectorIn(args[1], a), args[2]);
    case SV_GAME_NUMBER(GT_LINK_ENTITY):
        SV_LinkEntityToSectors(SV_EntityArg(args[1]));
        return 0;
    case SV_GAME_NUMBER(GT_UNLINK_ENTITY):
        SV_UnlinkEntity(SV_EntityArg(args[1]));
        return 0;
    case SV_GAME_NUMBER(GT_AREA_ENTITIES_IN_BOX): {
        // No room or no list asks for no entities.
        int maxCount = args[4];
        if (maxCount <= 0)
            return 0;
        int length = Mod_ArrayLength(maxCount, (int)sizeof(int));
        int *list = (int *)Mod_Block(args[3], length);
        if (!list)
            return 0;
        const float *mins = Mod_NeedVectorIn(args[1], a), *maxs = Mod_NeedVectorIn(args[2], b);
        if ((uintptr_t)list & 3)
            return SV_AreaEntitiesIntoMisaligned(mins, maxs, list, maxCount);
        return SV_AreaEntitiesInBox(mins, maxs, list, maxCount);
    }
    case SV_GAME_NUMBER(GT_BOX_TOUCHES_ENTITY):
    case SV_GAME_NUMBER(GT_CAPSULE_TOUCHES_ENTITY):
        return SV_BoxTouchesEntity(Mod_NeedVectorIn(args[1], a), Mod_NeedVectorIn(args[2], b),
                                   SV_EntityArg(args[3]), trap == GT_CAPSULE_TOUCHES_ENTITY);
    }
    int count = 0;
    const moduleCall_t *rows = SV_GameCallRows(&count);
    if (const moduleCall_t *row = Mod_FindCall(rows, count, trap))
        return Mod_HostCall(&sv_gameHost, row, args);
    // The bot library's numbers are found by their slot map, not a search.
    if (const moduleCall_t *row = SV_BotCallRow(trap))
        return SV_RunBotCall(row, args);
    Com_RaiseError(ERRLEVEL_DROP, "Bad game system trap: %i", trap);
}
