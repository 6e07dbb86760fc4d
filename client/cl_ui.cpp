// The user-interface module: its life, its entries, its system calls, the
// four server lists of the browser with the server cache, and the small
// queries the module makes of the client.
#include "client/cl_module_host.h"

#include <errno.h>
#include <stdio.h>

#include "include/botlib_api.h"
#include "include/precomp_api.h"
#include "include/ui_api.h"
#include "client/cl_ui_calls.h"

// File handles the module opens carry this owner, so it can only use its own.
#define CL_UI_FILE_OWNER 3

#define SERVERCACHE_FILE "servercache.dat"
#define SERVERCACHE_CHECK                                                                                    \
    ((MAX_MASTER0_SERVERS + MAX_MASTER1_SERVERS + MAX_FAVORITE_SERVERS) * (int)sizeof(serverListEntry_t))
static_assert(SERVERCACHE_CHECK == 377856, "the server cache's size check");

// ---------------------------------------------------------------- module life

void CL_StartUIModule(void)
{
    uivm = VM_CreateGuarded("ui", CL_UITrapHandler, VM_LOAD_NATIVE);
    if (!uivm && com_inErrorHandler) {
        // Started again by an error's recovery, an interface that cannot
        // be loaded leaves the client without menus, as one whose entries
        // raise there does; the next start outside a recovery refuses it.
        Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: VM_Create on UI failed while handling: %s\n", com_errorText);
        return;
    }
    if (!uivm && Cvar_HoldsServerValue("fs_game")) {
        // The connection's end gives the player's game folder back, and
        // the client's systems restart on it.
        char game[MAX_YsPATH];
        Cvar_CopyStringValue("fs_game", game, sizeof(game));
        Com_RaiseError(ERRLEVEL_DROP, "The server's game folder \"%s\" has no interface module", game);
    }
    if (!uivm) {
        // A client a test runs without a renderer has no menus to show.
        if (!cls.rendererLoaded && !cl_rendererEntry) {
            Com_ConsolePrint("VM_Create on UI failed: running without menus\n");
            return;
        }
        Com_RaiseError(ERRLEVEL_FATAL, "VM_Create on UI failed");
    }
    // Started again by an error's recovery, a version entry that raises
    // leaves the interface marked, as a raising init does (below), and the
    // client without menus.
    int version = VM_CallGuarded(uivm, UIE_GET_API_VERSION, 0);
    if (uivm->faulted)
        return;
    if (version != UI_API_VERSION) {
        // Freed first: the fatal path's menu and shutdown calls must not
        // enter a module of another interface.
        VM_Destroy(uivm);
        uivm = nullptr;
        Com_RaiseError(ERRLEVEL_FATAL, "User Interface is version %d, expected %d", version, UI_API_VERSION);
    }
    // Started again by an error's recovery: an init that raises there
    // leaves the interface marked, and the client without menus.
    VM_CallGuarded(uivm, UIE_INIT, cls.state >= CONN_RESERVED && cls.state <= CONN_PRIMED);
}

void CL_StopUIModule(void)
{
    cls.uiStarted = 0;
    cls.inputFocus &= ~INPUTFOCUS_UI;
    if (!uivm)
        return;
    vm_t *vm = uivm;
    uivm = nullptr;
    VM_CallGuarded(vm, UIE_SHUTDOWN, 0);
    VM_Destroy(vm);
    // Only the interface may close its files, and an error that ended one
    // of its calls skipped its close: they go with it.
    FS_CloseOwnedHandles(CL_UI_FILE_OWNER);
}

int CL_UIKeyWanted(int key)
{
    return uivm ? VM_Call(uivm, UIE_KEY_WANTED, key) : 0;
}

int CL_UIConsoleCommand(void)
{
    return uivm ? VM_Call(uivm, UIE_CONSOLE_COMMAND, cls.realtime) : 0;
}

// ---------------------------------------------------------------- small queries

void CL_GetUIConnectionInfo(uiConnectionInfo_t *out)
{
    out->connState = cls.state;
    out->connectPacketCount = conn.connectPacketCount;
    out->clientNum = cl.snap.ps.clientNum;
    Ys_strncpyz(out->serverName, cls.serverName, sizeof(out->serverName));
    Ys_strncpyz(out->updateInfoString, cls.motdInfo, sizeof(out->updateInfoString));
    Ys_strncpyz(out->messageString, conn.serverMessage, sizeof(out->messageString));
}

int CL_GetConfigString(int index, char *buffer, int size)
{
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        return 0;
    int offset = cl.gameState.stringOffsets[index];
    if (offset <= 0 || offset >= MAX_GAMESTATE_CHARS || !cl.gameState.stringData[offset]) {
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    if (buffer && size > 0)
        Ys_strncpyz(buffer, cl.gameState.stringData + offset, size);
    return 1;
}

void CL_ReadClipboard(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    char *text = Sys_ReadClipboardText();
    if (!text) {
        buffer[0] = 0;
        return;
    }
    Ys_strncpyz(buffer, text, size);
    Z_Free(text);
}

void CL_CopyRendererConfigUI(rendererConfig_t *out)
{
    *out = cls.rendererConfig;
}

int FS_RemoveSaveFile(const char *name)
{
    if (!FS_IsRunning())
        Com_RaiseError(ERRLEVEL_FATAL, "Filesystem call made without initialization\n");
    if (!name || !name[0] || strncmp(name, "save/", 5))
        return 0;
    // The name comes from a module: it must not climb out of the save folder.
    if (FS_UnsafePath(name))
        return 0;
    const char *path = FS_BuildSystemPath(Cvar_StringValue("fs_homepath"), FS_CurrentGameDir(), name);
    return remove(path) == 0;
}

// ---------------------------------------------------------------- server lists

int CL_ServerListCount(int list)
{
    int *count, capacity;
    return CL_ServerList(list, &count, &capacity) ? *count : 0;
}

serverListEntry_t *CL_ListServerEntry(int list, int index)
{
    int *count, capacity;
    serverListEntry_t *entries = CL_ServerList(list, &count, &capacity);
    if (!entries || index < 0 || index >= capacity)
        return nullptr;
    return &entries[index];
}

void CL_ResetListPings(int list)
{
    int *count, capacity;
    serverListEntry_t *entries = CL_ServerList(list, &count, &capacity);
    for (int i = 0; entries && i < capacity; i++)
        entries[i].ping = -1;
}

int CL_AddListServer(int list, const char *name, const char *address)
{
    int *count, capacity;
    serverListEntry_t *entries = CL_ServerList(list, &count, &capacity);
    // a count of -1 is a master query waiting for its first reply
    if (!entries || *count < 0 || *count >= capacity)
        return -1;
    netAddress_t adr;
    memset(&adr, 0, sizeof(adr));
    NET_TextToAdr(address ? address : "", &adr);
    for (int i = 0; i < *count; i++) {
        if (NET_CompareAdr(entries[i].address, adr))
            return 0;
    }
    serverListEntry_t *e = &entries[*count];
    memset(e, 0, sizeof(*e));
    e->address = adr;
    Ys_strncpyz(e->hostname, name ? name : "", sizeof(e->hostname));
    e->visible = 1;
    e->ping = -1;
    (*count)++;
    return 1;
}

void CL_RemoveListServer(int list, const char *address)
{
    int *count, capacity;
    serverListEntry_t *entries = CL_ServerList(list, &count, &capacity);
    if (!entries)
        return;
    netAddress_t adr;
    memset(&adr, 0, sizeof(adr));
    NET_TextToAdr(address ? address : "", &adr);
    for (int i = 0; i < *count; i++) {
        if (!NET_CompareAdr(entries[i].address, adr))
            continue;
        memmove(&entries[i], &entries[i + 1], (*count - i - 1) * sizeof(entries[0]));
        (*count)--;
        return;
    }
}

void CL_ListServerAddress(int list, int index, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const serverListEntry_t *e = CL_ListServerEntry(list, index);
    Ys_strncpyz(buffer, e ? NET_AdrToText(e->address) : "", size);
}

void CL_ListServerInfo(int list, int index, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const serverListEntry_t *e = CL_ListServerEntry(list, index);
    if (!e) {
        buffer[0] = 0;
        return;
    }
    char info[MAX_INFO_STRING];
    info[0] = 0;
    Info_SetValueForKey(info, "hostname", e->hostname);
    Info_SetValueForKey(info, "mapname", e->mapname);
    Info_SetValueForKey(info, "clients", va("%i", e->clients));
    Info_SetValueForKey(info, "sv_maxclients", va("%i", e->maxClients));
    Info_SetValueForKey(info, "ping", va("%i", e->ping));
    Info_SetValueForKey(info, "minping", va("%i", e->minPing));
    Info_SetValueForKey(info, "maxping", va("%i", e->maxPing));
    Info_SetValueForKey(info, "game", e->game);
    Info_SetValueForKey(info, "gametype", va("%i", e->gametype));
    Info_SetValueForKey(info, "nettype", va("%i", e->nettype));
    Info_SetValueForKey(info, "addr", NET_AdrToText(e->address));
    Info_SetValueForKey(info, "friendlyFire", va("%i", e->friendlyFire));
    Info_SetValueForKey(info, "maxlives", va("%i", e->maxLives));
    Info_SetValueForKey(info, "tourney", va("%i", e->tourney));
    Ys_strncpyz(buffer, info, size);
}

int CL_ListServerPing(int list, int index)
{
    const serverListEntry_t *e = CL_ListServerEntry(list, index);
    return e ? e->ping : -1;
}

void CL_MarkListServer(int list, int index, int visible)
{
    int *count, capacity;
    serverListEntry_t *entries = CL_ServerList(list, &count, &capacity);
    if (!entries)
        return;
    if (index == -1) {
        for (int i = 0; i < capacity; i++)
            entries[i].visible = visible;
        return;
    }
    if (index >= 0 && index < capacity)
        entries[index].visible = visible;
}

int CL_ListServerVisible(int list, int index)
{
    const serverListEntry_t *e = CL_ListServerEntry(list, index);
    return e ? e->visible : 0;
}

static int CL_Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

int CL_CompareListServers(int list, int key, int direction, int a, int b)
{
    const serverListEntry_t *x = CL_ListServerEntry(list, a), *y = CL_ListServerEntry(list, b);
    if (!x || !y)
        return 0;
    int result;
    switch (key) {
    case 0:
        result = CL_Sign(Ys_stricmp(x->hostname, y->hostname));
        break;
    case 1:
        result = CL_Sign(Ys_stricmp(x->mapname, y->mapname));
        break;
    case 2:
        result = CL_Sign(x->clients - y->clients);
        break;
    case 3:
        result = CL_Sign(x->gametype - y->gametype);
        break;
    case 4:
        result = CL_Sign(x->ping - y->ping);
        break;
    default:
        result = 0;
        break;
    }
    return direction ? -result : result;
}

// ---------------------------------------------------------------- server cache

// The lists of the last save stay until the new ones are whole.
void CL_SaveServerCache(void)
{
    fsHandle_t f = FS_SV_FOpenReplacement(SERVERCACHE_FILE);
    if (!f) {
        CL_WarnUnwritten(SERVERCACHE_FILE, errno);
        return;
    }
    int head[4] = { cls.numMaster0Servers, cls.numMaster1Servers, cls.numFavoriteServers, SERVERCACHE_CHECK };
    for (int &v : head)
        v = LittleLong(v);
    FS_Write(head, sizeof(head), f);
    FS_Write(cls.master0Servers, sizeof(cls.master0Servers), f);
    FS_Write(cls.master1Servers, sizeof(cls.master1Servers), f);
    FS_Write(cls.favoriteServers, sizeof(cls.favoriteServers), f);
    if (FS_SV_CloseReplacement(f, SERVERCACHE_FILE))
        CL_WarnUnwritten(SERVERCACHE_FILE, errno);
}

static int CL_ClampCount(int count, int capacity)
{
    return count < 0 ? 0 : count > capacity ? capacity : count;
}

void CL_LoadServerCache(void)
{
    cls.numMaster0Servers = cls.numFavoriteServers = cls.numMaster1Servers = 0;
    cls.numOverflowServers = 0;
    fsHandle_t f;
    FS_SV_FOpenFileRead(SERVERCACHE_FILE, &f);
    if (!f)
        return;
    int head[4] = { 0, 0, 0, 0 };
    FS_Read(head, sizeof(head), f);
    if (LittleLong(head[3]) == SERVERCACHE_CHECK) {
        FS_Read(cls.master0Servers, sizeof(cls.master0Servers), f);
        FS_Read(cls.master1Servers, sizeof(cls.master1Servers), f);
        FS_Read(cls.favoriteServers, sizeof(cls.favoriteServers), f);
        // Counts beyond a list's capacity would let later list operations
        // run past it: they are cut to the capacity.
        cls.numMaster0Servers = CL_ClampCount(LittleLong(head[0]), MAX_MASTER0_SERVERS);
        cls.numMaster1Servers = CL_ClampCount(LittleLong(head[1]), MAX_MASTER1_SERVERS);
        cls.numFavoriteServers = CL_ClampCount(LittleLong(head[2]), MAX_FAVORITE_SERVERS);
    }
    FS_CloseHandle(f);
}

// ---------------------------------------------------------------- dispatcher

// The interface's own argument forms, each a record that must be there:
// 'C' the connection record, 'L' a visible limbo chat line.
static void *CL_UIForm(char kind, int offset, int *length)
{
    switch (kind) {
    case 'C':
        *length = (int)sizeof(uiConnectionInfo_t);
        return Mod_NeedBlock(offset, *length);
    case 'L':
        *length = 0;
        return Mod_NeedBlock(offset, LIMBO_CHAT_VISIBLE);
    }
    return CL_ModuleForm(kind, offset, length);
}

// The renderer rows' routines are its exports, by slot.
static const moduleHost_t ui_host = { (void (*const *)(void))&cls.re, CL_UIForm, CL_UI_FILE_OWNER };

// ---------------------------------------------------------------- calls with checks of their own

static int CL_UICopyInfo(const int *args)
{
    char *buffer = Mod_Buffer(args[2], args[3]);
    if (buffer)
        Cvar_CopyInfo(args[1], buffer, args[3]);
    return 0;
}

static int CL_UIWrite(const int *args)
{
    // Unlike the client game's, this call answers nothing.
    CL_ModuleSharedCall(MOP_FS_WRITE, args, &ui_host);
    return 0;
}

static int CL_UIPackFileList(const int *args)
{
    char *buffer = Mod_Buffer(args[3], args[4]);
    return buffer ? FS_PackFileList(Mod_Text(args[1]), Mod_Text(args[2]), buffer, args[4]) : 0;
}

static int CL_UIPlayCinematic(const int *args)
{
    Com_DeveloperPrint("UI_CIN_PlayCinematic\n");
    return CL_ModuleSharedCall(MOP_CIN_PLAY, args, &ui_host);
}

static int CL_UIQueryServerStatus(const int *args)
{
    // a null address forgets every query, a null buffer ends this one
    return CL_QueryServerStatus(args[1] ? Mod_Text(args[1]) : nullptr,
                                args[2] ? Mod_Buffer(args[2], args[3]) : nullptr, args[3]);
}

// A user-interface call's number, checked against the module's list; its
// rows take their answer from there.
#define UI_ROW(number, args, routine) MODCALL_LIST_ROW(UITrap_Answer, number, args, routine),
#define UI_RAW_ROW(number, routine)   MODCALL_LIST_RAW_ROW(UITrap_Answer, number, routine),
#define UI_NO_ROW(number)             MODCALL_LIST_NO_ROW(UITrap_Answer, number),
// The rows of UI_CALLS (client/cl_ui_calls.h).
static const moduleCall_t ui_calls[] = { UI_CALLS(UI_ROW, UI_RAW_ROW, UI_NO_ROW) };

MODCALL_TABLE_ACCESSOR(moduleCall_t, CL_UICallRows, ui_calls)

// The interface's system calls served by the calls both modules have
// (UI_SHARED_CALLS, client/cl_ui_calls.h), sorted by number.
#define UI_SHARED(number, op)                                                                                \
    { MODCALL_CALL(UITrap_Answer, number), CL_SHARED_OPERATION(number, op) },
static constexpr clModuleOpMap_t ui_sharedOps[] = { UI_SHARED_CALLS(UI_SHARED) };

MODCALL_TABLE_ACCESSOR(clModuleOpMap_t, CL_UISharedOps, ui_sharedOps)

// Every call number's row, the module's own or a shared one.
static const moduleCall_t *ui_rowsByNumber[UIT_LAST_TRAP + 1];
static clCallIndex_t ui_index = { CL_UICallRows, CL_UISharedOps, UIT_LAST_TRAP + 1, ui_rowsByNumber, 0 };

int CL_UITrapHandler(int *args)
{
    int trap = args[0];
    if (const moduleCall_t *row = CL_ModuleCallRow(&ui_index, trap))
        return Mod_HostCall(&ui_host, row, args);
    Com_RaiseError(ERRLEVEL_DROP, "Bad UI system trap: %i", trap);
}

// Every call of the module's list has its one place: an own row or a
// shared-map entry.
static constexpr int ui_callNumbers[] = { UI_CALLS(MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM,
                                                   MODCALL_NUMBER_ITEM) };
static constexpr int CL_UICallPlaces(int number)
{
    return Mod_Times(ui_callNumbers, number) + Mod_Times(ui_sharedOps, &clModuleOpMap_t::trap, number);
}
#define UI_PLACED(number, name, answer) MODCALL_PLACED_ONCE(CL_UICallPlaces(number), name)
UI_TRAPS(UI_PLACED)
