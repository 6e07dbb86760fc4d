// The server's map life: client slots, map spawn and shutdown.
#include "server/server.h"

#include <stdlib.h>

// ---------------------------------------------------------------- start-up

void SV_ClampMaxClients(int minimum)
{
    // Registers the variable or finds the existing one. SV_Startup and SV_ResizeClientSlots both
    // come through here, so the client array is always sized from a checked count.
    sv_maxclients = Cvar_Get("sv_maxclients", "20", 0);
    // A corrected value counts as a change: the next "map_restart" then
    // starts the map in full.
    sv_maxclients->changed = 0;
    // The lower bound is the caller's: 1 at start-up, or enough slots to hold the highest
    // connected client on a resize. With a minimum of 5, a setting of 3 becomes 5.
    if (sv_maxclients->intValue < minimum)
        Cvar_Assign("sv_maxclients", va("%i", minimum));
    else if (sv_maxclients->intValue > MAX_CLIENTS)
        Cvar_Assign("sv_maxclients", va("%i", MAX_CLIENTS));
}

static int SV_SnapshotEntityCount(void)
{
    // The ring's size grows with the slots: 20 slots give 5120 entities on a listen server and
    // 40960 on a dedicated one.
    return sv_maxclients->intValue * (Cvar_IntValue("dedicated") ? 2048 : 256);
}

void SV_Startup(void)
{
    // A second start would overwrite the client array without freeing it. SV_ShutdownServer zeroes
    // svs, which is what permits a later start.
    if (svs.initialized)
        Com_RaiseError(ERRLEVEL_FATAL, "SV_Startup: svs.initialized");
    SV_ClampMaxClients(1);
    // The slots come from the C heap and not the hunk, because they must survive the Hunk_Clear of
    // each map start. They are released with free().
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
    // Finds the highest connected slot, since a client's index is also its number in the game and
    // may not move. With clients in slots 0 and 3 the minimum is 4, even though only two are in
    // use.
    for (int i = 0; i < oldCount; i++) {
        if (svs.clients[i].state >= CS_CONNECTED && i > 0)
            minimum = i + 1;
    }
    SV_ClampMaxClients(minimum);
    int newCount = sv_maxclients->intValue;
    if (newCount == oldCount)
        return;

    int keep = minimum < oldCount ? minimum : oldCount;
    // The connected clients are copied aside before the old array is freed. Slots below
    // CS_CONNECTED are zeroed here and so do not carry over.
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
    // Only the count changes here. SV_StartMap allocates the ring from it afterwards, so a resize
    // has to come before that allocation.
    svs.numSnapshotEntities = SV_SnapshotEntityCount();
}

void SV_ClearLevel(void)
{
    // The strings are separate zone blocks, so they are freed before the memset wipes the only
    // pointers to them. Entries are null when the level was already cleared, as when a map starts
    // after a shutdown.
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (sv.configStrings[i])
            Z_Free(sv.configStrings[i]);
    }
    memset(&sv, 0, sizeof(sv));
}

void SV_ReadHunkUsageFile(const char *mapPath)
{
    // Looks for the map's path among the file's tokens and takes the token after it as the
    // expected usage. A missing file, an unlisted map or a path with nothing behind it all end at
    // -1.
    char *text = FS_ReadZoneText(HUNKUSAGE_FILE, HUNKUSAGE_MAX_BYTES);
    if (text) {
        const char *cursor = text;
        for (;;) {
            const char *token = Com_Parse(&cursor);
            // An empty token alone does not end the scan, as a quoted empty string may yield one;
            // the null cursor marks the end of the text.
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
    }
    Cvar_Assign("com_expectedhunkusage", "-1");
}

void SV_StoreBaselines(void)
{
    // Records the state each linked entity has now as its baseline. Entity 0 is left out, and
    // unlinked ones keep the zeroed record from SV_ClearLevel.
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
    // The game runs at the current time and the clock moves afterwards, the reverse of the order
    // in SV_RunFrame. The four settle frames of a map start advance the clock by 400 ms.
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
        // The game module is new, so each survivor has to be accepted again. A null result admits
        // the client; otherwise the text is the reason it is dropped with.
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
    // Clearing the flag after publishing keeps SV_RunFrame from sending the same string again. The
    // CVF_GAMEINFO flag is cleared by SV_StartMap itself.
    cvar_changedFlags &= ~CVF_SYSTEMINFO;
    SV_SetConfigstring(CS_SERVERINFO, Cvar_BuildInfo(CVF_SERVERINFO));
    cvar_changedFlags &= ~CVF_SERVERINFO;
    SV_SetConfigstring(CS_GAMEINFO, Cvar_BuildInfo(CVF_GAMEINFO));
}

void SV_StartMap(const char *mapName, int killBots)
{
    char name[MAX_YsPATH];
    // The name may live in a buffer the steps below reuse.
    Ys_strncpyz(name, mapName, sizeof(name));

    // The old game module is stopped first, while the hunk and the level data it worked with still
    // exist.
    SV_ShutdownGameModule();
    Com_ConsolePrint("------ Server Initialization ------\n");
    Com_ConsolePrint("Server: %s\n", name);
    // These hooks belong to a client in the same process and may be null.
    if (sv_localClient.prepareLocalMapLoad)
        sv_localClient.prepareLocalMapLoad();
    if (sv_localClient.stopMedia)
        sv_localClient.stopMedia();

    Hunk_Clear();
    CM_ForgetMap();
    SV_ClearLevel();
    Z_WriteAllZoneLogs();

    // SV_ClearLevel left null pointers; from here on each configstring is a zone string of its own
    // that can be read or replaced.
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
        sv.configStrings[i] = Z_CopyString("");

    // Either path sets numSnapshotEntities, so this must precede the ring's allocation. An
    // unchanged sv_maxclients leaves the client array as it is.
    if (!Cvar_IntValue("sv_running"))
        SV_Startup();
    else if (sv_maxclients->changed)
        SV_ResizeClientSlots();

    FS_ResetPakUse(0);

    // Hunk_Clear dropped the previous ring, so every map allocates a new one and its counter
    // restarts at 0.
    svs.snapshotEntityRing =
        (entityState_t *)Hunk_Alloc(svs.numSnapshotEntities * (int)sizeof(entityState_t), 1);
    SV_ForgetRingContents();
    svs.nextSnapshotEntities = 0;
    // Flipping the bit gives the snapshots of two successive maps different flags, so that one
    // map's can be told from the next's.
    svs.snapshotFlagBit ^= SNAPFLAG_SERVERCOUNT;

    Cvar_Assign("nextmap", "map_restart 0");

    if (sv_gametype->intValue == 2 || sv_gametype->intValue >= 5)
        SV_ReadHunkUsageFile(va("maps/%s.bsp", name));
    else
        Cvar_Assign("com_expectedhunkusage", "-1");

    // A pause left over from the previous map would make SV_PausedCheck hold back the new one's
    // frames.
    Cvar_Assign("cl_paused", "0");

    srand((unsigned)Sys_ElapsedMsec());
    sv.pakChecksumFeed = (rand() << 16) ^ Sys_ElapsedMsec() ^ rand();
    FS_Reload(sv.pakChecksumFeed);

    int checksum = 0;
    // The map is loaded after the file system reload, so it is found through the search paths now
    // in force.
    CM_LoadMap(va("maps/%s.bsp", name), 0, &checksum);
    Cvar_Assign("mapname", name);
    Cvar_Assign("sv_mapChecksum", va("%i", checksum));

    sv.serverId = sv_frameTime();
    sv.previousServerId = sv.serverId;
    Cvar_Assign("sv_serverid", va("%i", sv.serverId));

    SV_ClearWorldSectors();

    // The state stays at loading while the game spawns and settles, and becomes SV_STATE_GAME only
    // once the info strings are published.
    sv.state = SV_STATE_LOADING;
    Cvar_Assign("sv_serverRestarting", "1");

    SV_CreateGameModule();
    sv_gametype->changed = 0;

    // Three frames, 300 ms of game time, let the spawned entities come to rest before their
    // baselines are taken. The survivors connect after that, and a fourth frame then runs with
    // them in the game.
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
        // Emptied so that the lists of an earlier pure map do not linger.
        Cvar_Assign("sv_paks", "");
        Cvar_Assign("sv_pakNames", "");
    }
    Cvar_Assign("sv_referencedPaks", FS_UsedPakChecksumList());
    Cvar_Assign("sv_referencedPakNames", FS_UsedPakNameList());

    // Published after the assignments above, so that the strings carry the new map's values.
    SV_PublishInfoStrings();

    sv.state = SV_STATE_GAME;
    cvar_changedFlags &= ~CVF_GAMEINFO;

    SV_ForceHeartbeat();
    Hunk_RecordMark();
    Cvar_Assign("sv_serverRestarting", "0");
    Com_ConsolePrint("-----------------------------------\n");
}

// ---------------------------------------------------------------- shutdown

void SV_SendFinalMessage(const char *message)
{
    // Inside an error's handling the game's entities may be what failed, and
    // a new snapshot reads them: the remote clients get the commands and a
    // playing client its last snapshot again (`SV_CommandsToClient`), and no
    // command that could overflow their queue (its drop calls the game).
    int commandsOnly = com_inErrorHandler;
    // Everything is sent twice, because packets can be lost and the server will not be there to
    // resend them.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < sv_maxclients->intValue; i++) {
            serverClient_t *cl = &svs.clients[i];
            if (cl->state < CS_CONNECTED)
                continue;
            int remote = !SV_ClientIsLoopback(cl) && !SV_ClientIsBot(cl);
            if (commandsOnly && !remote)
                continue;
            // Two commands are about to be queued, so two must still fit: with 10 unacknowledged,
            // the queue has to hold 12. The second pass checks again, as the first has used up
            // room.
            int room = cl->serverCommandSequence - cl->serverCommandAcked + 2 <= MAX_RELIABLE_COMMANDS;
            if (!SV_ClientIsLoopback(cl) && (!commandsOnly || room)) {
                SV_SendReliableCommand(cl, "print \"%s\"", message);
                SV_SendReliableCommand(cl, "disconnect");
            }
            // Fragments of an earlier big message go first: a new message
            // on the channel would discard them.
            for (int guard = 0; cl->channel.unsentFragments && guard < MAX_MSGLEN; guard++)
                Netchan_SendNextFragment(&cl->channel);
            // Marks the next snapshot as due at once, whatever the client's rate would have
            // allowed.
            cl->snapshotDueTime = -1;
            if (commandsOnly)
                SV_CommandsToClient(cl);
            else
                SV_SnapshotToClient(cl);
        }
    }
}

void SV_ShutdownServer(const char *finalMessage)
{
    // A server that is not running is left alone, so calling this twice does no harm.
    consoleVar_t *running = Cvar_Find("sv_running");
    if (!running || !running->intValue)
        return;
    Com_ConsolePrint("----- Server Shutdown -----\n");
    // The farewell needs the clients and, outside an error, the game's entities, so it goes out
    // before either is torn down. The final heartbeat likewise needs svs before it is zeroed.
    if (svs.clients)
        SV_SendFinalMessage(finalMessage);
    SV_SendFinalHeartbeat();
    SV_ShutdownGameModule();
    SV_ClearLevel();
    free(svs.clients);
    // Also resets the initialized mark and the clock, so the next map start goes through
    // SV_Startup again.
    memset(&svs, 0, sizeof(svs));
    Cvar_Assign("sv_running", "0");
    Com_ConsolePrint("---------------------------\n");
    if (sv_localClient.disconnect)
        sv_localClient.disconnect(0);
}

void SV_TouchClientGameBytecode(void)
{
    // Nothing is read; the file is only opened and closed again. A handle of 0 means it was not
    // found.
    fsHandle_t handle = 0;
    FS_FOpenFileRead(va("vm/%s.yvm", "cgame"), &handle, 0);
    if (handle)
        FS_CloseHandle(handle);
}
