// Server start-up, map spawn and shutdown; config strings, userinfo and the
// reliable-command queue.
#include "server/server.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

svStatic_t svs;
serverLevel_t sv;

consoleVar_t *sv_fps;
consoleVar_t *sv_timeout;
consoleVar_t *sv_zombietime;
consoleVar_t *sv_maxclients;
consoleVar_t *sv_privateClients;
consoleVar_t *sv_privatePassword;
consoleVar_t *sv_hostname;
consoleVar_t *sv_pure;
consoleVar_t *sv_reconnectlimit;
consoleVar_t *sv_killserver;
consoleVar_t *sv_mapname;
consoleVar_t *sv_floodProtect;
consoleVar_t *sv_maxRate;
consoleVar_t *sv_minPing;
consoleVar_t *sv_maxPing;
consoleVar_t *sv_gametype;
consoleVar_t *sv_padPackets;
consoleVar_t *sv_showloss;
consoleVar_t *sv_allowDownload;
consoleVar_t *sv_onlyVisibleClients;
consoleVar_t *sv_showAverageBPS;
consoleVar_t *sv_master[MAX_MASTER_SERVERS];
consoleVar_t *rconPassword;

static int SV_CoreFrameTime(void)
{
    return com_frameStartTime;
}

static int SV_CoreEventClock(void)
{
    return Com_EventClock();
}

int (*sv_frameTime)(void) = SV_CoreFrameTime;
int (*sv_eventClock)(void) = SV_CoreEventClock;

// ---------------------------------------------------------------- helpers

int SV_ClientNum(const serverClient_t *client)
{
    return (int)(client - svs.clients);
}

int SV_ClientIsBot(const serverClient_t *client)
{
    return client->channel.remoteAddress.type == ADDR_BOT;
}

int SV_ClientIsLoopback(const serverClient_t *client)
{
    return client->channel.remoteAddress.type == ADDR_LOOPBACK;
}

static int SV_EntityFlags(const serverClient_t *client)
{
    return client->entity ? client->entity->r.serverFlags : 0;
}

// ---------------------------------------------------------------- start-up

void SV_InitServer(void)
{
    SV_AddOperatorCommands();
    SV_ResetFloodLimits();

    Cvar_Get("dmflags", "0", 0);
    Cvar_Get("fraglimit", "0", 0);
    Cvar_Get("timelimit", "0", CVF_SERVERINFO);
    sv_gametype = Cvar_Get("g_gametype", "5", CVF_SERVERINFO | CVF_LATCH);
    Cvar_Get("g_gameskill", "3", CVF_SERVERINFO | CVF_LATCH);
    Cvar_Get("sv_keywords", "", CVF_SERVERINFO);
    Cvar_Get("protocol", va("%i", PROTOCOL_VERSION), CVF_SERVERINFO | CVF_READONLY);
    sv_mapname = Cvar_Get("mapname", "nomap", CVF_SERVERINFO | CVF_READONLY);
    sv_privateClients = Cvar_Get("sv_privateClients", "0", CVF_SERVERINFO);
    sv_hostname = Cvar_Get("sv_hostname", "KestHost", CVF_ARCHIVE | CVF_SERVERINFO);
    sv_maxclients = Cvar_Get("sv_maxclients", "20", CVF_SERVERINFO | CVF_LATCH);
    sv_maxRate = Cvar_Get("sv_maxRate", "0", CVF_ARCHIVE | CVF_SERVERINFO);
    sv_minPing = Cvar_Get("sv_minPing", "0", CVF_ARCHIVE | CVF_SERVERINFO);
    sv_maxPing = Cvar_Get("sv_maxPing", "0", CVF_ARCHIVE | CVF_SERVERINFO);
    sv_floodProtect = Cvar_Get("sv_floodProtect", "1", CVF_ARCHIVE | CVF_SERVERINFO);
    Cvar_Get("g_friendlyFire", "1", CVF_ARCHIVE | CVF_SERVERINFO);
    Cvar_Get("g_maxlives", "0", CVF_ARCHIVE | CVF_SERVERINFO | CVF_LATCH);
    Cvar_Get("g_noTeamSwitching", "0", CVF_ARCHIVE);

    Cvar_Get("sv_cheats", "1", CVF_SYSTEMINFO | CVF_READONLY);
    Cvar_Get("sv_serverid", "0", CVF_SYSTEMINFO | CVF_READONLY);
    sv_pure = Cvar_Get("sv_pure", "1", CVF_SYSTEMINFO);
    Cvar_Get("sv_paks", "", CVF_SYSTEMINFO | CVF_READONLY);
    Cvar_Get("sv_pakNames", "", CVF_SYSTEMINFO | CVF_READONLY);
    Cvar_Get("sv_referencedPaks", "", CVF_SYSTEMINFO | CVF_READONLY);
    Cvar_Get("sv_referencedPakNames", "", CVF_SYSTEMINFO | CVF_READONLY);

    rconPassword = Cvar_Get("rconPassword", "", CVF_TEMP);
    sv_privatePassword = Cvar_Get("sv_privatePassword", "", CVF_TEMP);
    sv_fps = Cvar_Get("sv_fps", "20", CVF_TEMP);
    sv_timeout = Cvar_Get("sv_timeout", "240", CVF_TEMP);
    sv_zombietime = Cvar_Get("sv_zombietime", "2", CVF_TEMP);
    Cvar_Get("nextmap", "", CVF_TEMP);
    sv_allowDownload = Cvar_Get("sv_allowDownload", "1", 0);
    // No master server is contacted unless the operator names one.
    sv_master[0] = Cvar_Get("sv_master1", "", 0);
    for (int i = 1; i < MAX_MASTER_SERVERS; i++)
        sv_master[i] = Cvar_Get(va("sv_master%i", i + 1), "", CVF_ARCHIVE);
    SV_ForgetMasterAddresses();
    sv_reconnectlimit = Cvar_Get("sv_reconnectlimit", "3", 0);
    sv_showloss = Cvar_Get("sv_showloss", "0", 0);
    sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
    sv_killserver = Cvar_Get("sv_killserver", "0", 0);
    Cvar_Get("sv_mapChecksum", "", CVF_READONLY);
    sv_onlyVisibleClients = Cvar_Get("sv_onlyVisibleClients", "0", 0);
    sv_showAverageBPS = Cvar_Get("sv_showAverageBPS", "0", 0);
    Cvar_Get("g_userTimeLimit", "0", 0);
    Cvar_Get("g_userAlliedRespawnTime", "0", 0);
    Cvar_Get("g_userAxisRespawnTime", "0", 0);
    Cvar_Get("g_maxlives", "0", 0);
    Cvar_Get("g_noTeamSwitching", "0", CVF_ARCHIVE);
    Cvar_Get("g_altStopwatchMode", "0", CVF_ARCHIVE);
    Cvar_Get("g_minGameClients", "8", CVF_SERVERINFO);
    Cvar_Get("g_complaintlimit", "3", CVF_ARCHIVE);
    Cvar_Get("gamestate", "-1", CVF_GAMEINFO | CVF_READONLY);
    Cvar_Get("g_currentRound", "0", CVF_GAMEINFO);
    Cvar_Get("g_nextTimeLimit", "0", CVF_GAMEINFO);

    SV_RegisterBotCvars();
    SV_ConnectBotLibrary();
}

void SV_ClampMaxClients(int minimum)
{
    sv_maxclients = Cvar_Get("sv_maxclients", "20", 0);
    // A corrected value counts as a change: the next "map_restart" then
    // starts the map in full.
    sv_maxclients->changed = 0;
    if (sv_maxclients->intValue < minimum)
        Cvar_Assign("sv_maxclients", va("%i", minimum));
    else if (sv_maxclients->intValue > MAX_CLIENTS)
        Cvar_Assign("sv_maxclients", va("%i", MAX_CLIENTS));
}

static int SV_SnapshotEntityCount(void)
{
    return sv_maxclients->intValue * (Cvar_IntValue("dedicated") ? 2048 : 256);
}

void SV_Startup(void)
{
    if (svs.initialized)
        Com_RaiseError(ERRLEVEL_FATAL, "SV_Startup: svs.initialized");
    SV_ClampMaxClients(1);
    svs.clients = (serverClient_t *)calloc(sv_maxclients->intValue, sizeof(serverClient_t));
    if (!svs.clients)
        Com_RaiseError(ERRLEVEL_FATAL, "SV_Startup: unable to allocate svs.clients");
    svs.numSnapshotEntities = SV_SnapshotEntityCount();
    svs.initialized = 1;
    Cvar_Assign("sv_running", "1");
}

void SV_ResizeClientSlots(void)
{
    int oldCount = sv_maxclients->intValue;
    int minimum = 1;
    for (int i = 0; i < oldCount; i++) {
        if (svs.clients[i].state >= CS_CONNECTED && i > 0)
            minimum = i + 1;
    }
    SV_ClampMaxClients(minimum);
    int newCount = sv_maxclients->intValue;
    if (newCount == oldCount)
        return;

    int keep = minimum < oldCount ? minimum : oldCount;
    serverClient_t *saved = (serverClient_t *)Hunk_AllocateTempMemory(keep * (int)sizeof(serverClient_t));
    for (int i = 0; i < keep; i++) {
        if (svs.clients[i].state >= CS_CONNECTED)
            saved[i] = svs.clients[i];
        else
            memset(&saved[i], 0, sizeof(saved[i]));
    }
    free(svs.clients);
    svs.clients = (serverClient_t *)calloc(newCount, sizeof(serverClient_t));
    if (!svs.clients)
        Com_RaiseError(ERRLEVEL_FATAL, "SV_Startup: unable to allocate svs.clients");
    for (int i = 0; i < keep && i < newCount; i++) {
        if (saved[i].state >= CS_CONNECTED)
            svs.clients[i] = saved[i];
    }
    Hunk_FreeTempMemory(saved);
    svs.numSnapshotEntities = SV_SnapshotEntityCount();
}

void SV_ClearLevel(void)
{
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (sv.configStrings[i])
            Z_Free(sv.configStrings[i]);
    }
    memset(&sv, 0, sizeof(sv));
}

void SV_ReadHunkUsageFile(const char *mapPath)
{
    fsHandle_t handle = 0;
    int length = FSH_FOpenFile("hunkusage.dat", &handle, FSMODE_READ);
    if (handle && length >= 0) {
        char *text = (char *)Z_Malloc(length + 1);
        FS_Read(text, length, handle);
        text[length] = 0;
        FS_CloseHandle(handle);
        const char *cursor = text;
        for (;;) {
            const char *token = Com_Parse(&cursor);
            if (!token[0] && !cursor)
                break;
            if (!Ys_stricmp(token, mapPath)) {
                token = Com_Parse(&cursor);
                if (token[0]) {
                    Cvar_Assign("com_expectedhunkusage", token);
                    Z_Free(text);
                    return;
                }
                break;
            }
            if (!cursor)
                break;
        }
        Z_Free(text);
    } else if (handle) {
        FS_CloseHandle(handle);
    }
    Cvar_Assign("com_expectedhunkusage", "-1");
}

void SV_StoreBaselines(void)
{
    for (int n = 1; n < sv.gameEntityCount; n++) {
        gameEntity_t *ent = SV_GameEntityByNum(n);
        if (!ent->r.isLinked)
            continue;
        ent->s.number = n;
        sv.entityRecords[n].baseline = ent->s;
    }
    SV_ForgetBaselineDeltas();
}

static void SV_RunSettleFrame(void)
{
    VM_Call(gvm, GE_RUN_FRAME, svs.time);
    svs.time += 100;
}

// Survivors of the previous map: humans wait for a new gamestate, bots are
// put straight back into the world.
static void SV_ReconnectSurvivors(int killBots)
{
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED)
            continue;
        int isBot = SV_ClientIsBot(cl);
        if (isBot && (killBots || sv_gametype->intValue == 2)) {
            SV_DisconnectClient(cl, "");
            continue;
        }
        const char *denied = SV_GameResultText(VM_Call(gvm, GE_CLIENT_CONNECT, i, 0, isBot));
        if (denied) {
            SV_DisconnectClient(cl, denied);
            continue;
        }
        if (!isBot) {
            cl->state = CS_CONNECTED;
            continue;
        }
        SV_MakeClientActive(cl);
    }
}

static void SV_PublishInfoStrings(void)
{
    char systemInfo[BIG_INFO_STRING];
    Ys_strncpyz(systemInfo, Cvar_BuildBigInfo(CVF_SYSTEMINFO), MAX_STRING_CHARS);
    SV_SetConfigstring(CS_SYSTEMINFO, systemInfo);
    cvar_changedFlags &= ~CVF_SYSTEMINFO;
    SV_SetConfigstring(CS_SERVERINFO, Cvar_BuildInfo(CVF_SERVERINFO));
    cvar_changedFlags &= ~CVF_SERVERINFO;
    SV_SetConfigstring(CS_GAMEINFO, Cvar_BuildInfo(CVF_GAMEINFO));
}

serverLocalClient_t sv_localClient;

void SV_StartMap(const char *mapName, int killBots)
{
    char name[MAX_YsPATH];
    // The name may live in a buffer the steps below reuse.
    Ys_strncpyz(name, mapName, sizeof(name));

    SV_ShutdownGameModule();
    Com_ConsolePrint("------ Server Initialization ------\n");
    Com_ConsolePrint("Server: %s\n", name);
    if (sv_localClient.prepareLocalMapLoad)
        sv_localClient.prepareLocalMapLoad();
    if (sv_localClient.stopMedia)
        sv_localClient.stopMedia();

    Hunk_Clear();
    CM_ForgetMap();
    SV_ClearLevel();
    Z_WriteAllZoneLogs();

    for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
        sv.configStrings[i] = Z_CopyString("");

    if (!Cvar_IntValue("sv_running"))
        SV_Startup();
    else if (sv_maxclients->changed)
        SV_ResizeClientSlots();

    FS_ResetPakUse(0);

    svs.snapshotEntityRing =
        (entityState_t *)Hunk_Alloc(svs.numSnapshotEntities * (int)sizeof(entityState_t), 1);
    SV_ForgetRingContents();
    svs.nextSnapshotEntities = 0;
    svs.snapshotFlagBit ^= SNAPFLAG_SERVERCOUNT;

    Cvar_Assign("nextmap", "map_restart 0");

    if (sv_gametype->intValue == 2 || sv_gametype->intValue >= 5)
        SV_ReadHunkUsageFile(va("maps/%s.bsp", name));
    else
        Cvar_Assign("com_expectedhunkusage", "-1");

    Cvar_Assign("cl_paused", "0");

    srand((unsigned)Sys_ElapsedMsec());
    sv.pakChecksumFeed = (rand() << 16) ^ Sys_ElapsedMsec() ^ rand();
    FS_Reload(sv.pakChecksumFeed);

    int checksum = 0;
    CM_LoadMap(va("maps/%s.bsp", name), 0, &checksum);
    Cvar_Assign("mapname", name);
    Cvar_Assign("sv_mapChecksum", va("%i", checksum));

    sv.serverId = sv_frameTime();
    sv.previousServerId = sv.serverId;
    Cvar_Assign("sv_serverid", va("%i", sv.serverId));

    SV_ClearWorldSectors();

    sv.state = SV_STATE_LOADING;
    Cvar_Assign("sv_serverRestarting", "1");

    SV_CreateGameModule();
    sv_gametype->changed = 0;

    for (int i = 0; i < 3; i++)
        SV_RunSettleFrame();

    SV_StoreBaselines();
    SV_ReconnectSurvivors(killBots);
    SV_RunSettleFrame();

    if (sv_pure->intValue) {
        const char *paks = FS_PakPureChecksumList();
        if (!paks[0])
            Com_ConsolePrint("WARNING: sv_pure set but no PK3 files loaded\n");
        Cvar_Assign("sv_paks", paks);
        Cvar_Assign("sv_pakNames", FS_PakNameList());
    } else {
        Cvar_Assign("sv_paks", "");
        Cvar_Assign("sv_pakNames", "");
    }
    Cvar_Assign("sv_referencedPaks", FS_UsedPakChecksumList());
    Cvar_Assign("sv_referencedPakNames", FS_UsedPakNameList());

    SV_PublishInfoStrings();

    sv.state = SV_STATE_GAME;
    cvar_changedFlags &= ~CVF_GAMEINFO;

    SV_ForceHeartbeat();
    Hunk_RecordMark();
    Cvar_Assign("sv_serverRestarting", "0");
    Com_ConsolePrint("-----------------------------------\n");
}

// ---------------------------------------------------------------- config strings

static void SV_SendConfigstring(serverClient_t *client, int index, const char *text)
{
    int length = (int)strlen(text);
    if (length < 1000) {
        // A change of the same string still waiting at the end of the
        // queue is overwritten: the client only needs the latest text.
        char command[MAX_STRING_CHARS];
        Com_sprintf(command, sizeof(command), "cs %i \"%s\"\n", index, text);
        if (!SV_ReplacePendingConfigstring(client, command))
            SV_SendReliableCommand(client, "%s", command);
        return;
    }
    char piece[1000];
    for (int sent = 0; sent < length; sent += 999) {
        const char *cmd;
        if (sent == 0)
            cmd = "bcs0";
        else if (length - sent >= 1000)
            cmd = "bcs1";
        else
            cmd = "bcs2";
        Ys_strncpyz(piece, text + sent, sizeof(piece));
        SV_SendReliableCommand(client, "%s %i \"%s\"\n", cmd, index, piece);
    }
}

void SV_SetConfigstring(int index, const char *text)
{
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetConfigstring: bad index %i\n", index);
    if (!text)
        text = "";
    if (sv.configStrings[index] && !strcmp(text, sv.configStrings[index]))
        return;
    if (sv.configStrings[index])
        Z_Free(sv.configStrings[index]);
    sv.configStrings[index] = Z_CopyString(text);

    if (sv.state != SV_STATE_GAME && !sv.restartInProgress)
        return;
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state < CS_PRIMED)
            continue;
        if (index == CS_SERVERINFO && (SV_EntityFlags(cl) & SVF_NOSERVERINFO))
            continue;
        if (sv_gametype->intValue == 2 && (SV_EntityFlags(cl) & SVF_NOBROADCAST_COMMANDS))
            continue;
        SV_SendConfigstring(cl, index, sv.configStrings[index]);
    }
}

void SV_GetConfigstring(int index, char *buffer, int size)
{
    if (size <= 0)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetConfigstring: bufferSize == %i", size);
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetConfigstring: bad index %i\n", index);
    if (!sv.configStrings[index]) {
        buffer[0] = 0;
        return;
    }
    Ys_strncpyz(buffer, sv.configStrings[index], size);
}

// ---------------------------------------------------------------- userinfo

void SV_SetUserinfo(int client, const char *text)
{
    if (client < 0 || !svs.clients || client >= sv_maxclients->intValue)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SetUserinfo: bad index %i\n", client);
    if (!text)
        text = "";
    serverClient_t *cl = &svs.clients[client];
    Ys_strncpyz(cl->userinfo, text, sizeof(cl->userinfo));
    Ys_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));
}

void SV_GetUserinfo(int client, char *buffer, int size)
{
    if (size <= 0)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetUserinfo: bufferSize == %i", size);
    if (client < 0 || !svs.clients || client >= sv_maxclients->intValue)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GetUserinfo: bad index %i\n", client);
    Ys_strncpyz(buffer, svs.clients[client].userinfo, size);
}

// ---------------------------------------------------------------- reliable commands

void SV_QueueReliableCommand(serverClient_t *client, const char *text)
{
    client->serverCommandSequence++;
    if (client->serverCommandSequence - client->serverCommandAcked == MAX_RELIABLE_COMMANDS + 1) {
        Com_ConsolePrint("===== pending server commands =====\n");
        int i;
        for (i = client->serverCommandAcked + 1; i <= client->serverCommandSequence; i++)
            Com_ConsolePrint("cmd %5d: %s\n", i, client->serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
        Com_ConsolePrint("cmd %5d: %s\n", i, text);
        SV_DisconnectClient(client, "Server command overflow");
        return;
    }
    // Cut to what a client reads back whole.
    Ys_strncpyz(client->serverCommands[client->serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], text,
                MAX_SENT_STRING_CHARS + 1);
}

void SV_SendReliableCommand(serverClient_t *client, const char *fmt, ...)
{
    char text[MAX_MSGLEN];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    if (strlen(text) > MAX_SENT_STRING_CHARS) {
        Com_ConsolePrint("WARNING: server command cut to %i characters: %.32s...\n", MAX_SENT_STRING_CHARS,
                         SV_ConsoleSafeText(text));
        text[MAX_SENT_STRING_CHARS] = 0;
    }

    if (client) {
        SV_QueueReliableCommand(client, text);
        return;
    }
    if (Cvar_IntValue("dedicated") && !strncmp(text, "print", 5))
        Com_ConsolePrint("broadcast: %s\n", SV_ConsoleSafeText(text));
    if (!svs.clients)
        return;
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state < CS_PRIMED)
            continue;
        if (SV_EntityFlags(cl) & SVF_NOBROADCAST_COMMANDS)
            continue;
        SV_QueueReliableCommand(cl, text);
    }
}

const char *SV_ConsoleSafeText(const char *text)
{
    static char safe[MAX_STRING_CHARS];
    int n = 0;
    for (const char *p = text; *p && n <= 1020;) {
        if (!strncmp(p, "[lon]", 5) || !strncmp(p, "[lof]", 5)) {
            p += 5;
            continue;
        }
        if (*p == '\n') {
            safe[n++] = '\\';
            safe[n++] = 'n';
        } else {
            safe[n++] = *p;
        }
        p++;
    }
    safe[n] = 0;
    return safe;
}

// The index a "cs" command sets, or -1 for any other command.
static int SV_ShortConfigstringIndex(const char *command)
{
    if (strncmp(command, "cs ", 3) || !isdigit((unsigned char)command[3]))
        return -1;
    char *end;
    long index = strtol(command + 3, &end, 10);
    return *end == ' ' && index < MAX_CONFIGSTRINGS ? (int)index : -1;
}

int SV_ReplacePendingConfigstring(serverClient_t *client, const char *text)
{
    // Only the newest command, and only while no one has seen it (a bot
    // takes its commands without the server sending them): overwriting an
    // older one would let a change overtake what was queued after it, such
    // as a long text of the same string sent in pieces, or another string's
    // change, and the client would hold texts the server never held together.
    int seen = client->serverCommandSent > client->serverCommandAcked ? client->serverCommandSent
                                                                      : client->serverCommandAcked;
    if (client->serverCommandSequence <= seen)
        return 0;
    char *newest = client->serverCommands[client->serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)];
    int index = SV_ShortConfigstringIndex(text);
    if (index < 0 || SV_ShortConfigstringIndex(newest) != index)
        return 0;
    Ys_strncpyz(newest, text, MAX_SENT_STRING_CHARS + 1);
    return 1;
}

// ---------------------------------------------------------------- shutdown

void SV_SendFinalMessage(const char *message)
{
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < sv_maxclients->intValue; i++) {
            serverClient_t *cl = &svs.clients[i];
            if (cl->state < CS_CONNECTED)
                continue;
            if (!SV_ClientIsLoopback(cl)) {
                SV_SendReliableCommand(cl, "print \"%s\"", message);
                SV_SendReliableCommand(cl, "disconnect");
            }
            // Fragments of an earlier big message go first: a new message
            // on the channel would discard them.
            for (int guard = 0; cl->channel.unsentFragments && guard < MAX_MSGLEN; guard++)
                Netchan_SendNextFragment(&cl->channel);
            cl->snapshotDueTime = -1;
            SV_SnapshotToClient(cl);
        }
    }
}

void SV_ShutdownServer(const char *finalMessage)
{
    consoleVar_t *running = Cvar_Find("sv_running");
    if (!running || !running->intValue)
        return;
    Com_ConsolePrint("----- Server Shutdown -----\n");
    if (svs.clients && !com_inErrorHandler)
        SV_SendFinalMessage(finalMessage);
    SV_SendFinalHeartbeat();
    SV_ShutdownGameModule();
    SV_ClearLevel();
    free(svs.clients);
    memset(&svs, 0, sizeof(svs));
    Cvar_Assign("sv_running", "0");
    Com_ConsolePrint("---------------------------\n");
    if (sv_localClient.disconnect)
        sv_localClient.disconnect(0);
}

void SV_TouchClientGameBytecode(void)
{
    fsHandle_t handle = 0;
    FS_FOpenFileRead(va("vm/%s.yvm", "cgame"), &handle, 0);
    if (handle)
        FS_CloseHandle(handle);
}
