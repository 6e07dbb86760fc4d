// The server's shared state and settings, beneath every unit that reads
// them: the persistent record, the level, the game module and the bot
// library's exports, the settings and their registration, and the small
// lookups that only read this state. Nothing here calls another server unit.
#include "server/server.h"

svStatic_t svs;
serverLevel_t sv;

// Static storage leaves these pointers null until SV_RegisterSettings assigns them, so code that
// may run earlier has to test them first, as SV_ClampedPrivateClients does.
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

vm_t *gvm;
botLibExports_t *botlib_export;
serverLocalClient_t sv_localClient;

// Reads the variable anew on each call and keeps no copy. The function form gives sv_frameTime
// something to point at.
static int SV_CoreFrameTime(void)
{
    return com_frameStartTime;
}

static int SV_CoreEventClock(void)
{
    return Com_EventClock();
}

// Both pointers start at the core readers above, so they can be called before any setup has run. A
// replacement must have the same signature.
int (*sv_frameTime)(void) = SV_CoreFrameTime;
int (*sv_eventClock)(void) = SV_CoreEventClock;

// ---------------------------------------------------------------- helpers

int SV_ClientNum(const serverClient_t *client)
{
    // The subtraction counts whole serverClient_t elements, so the pointer must lie in
    // svs.clients. The fourth element gives 3.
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

// Guards the lookups that compute from sv.gameEntities: with a null base, their pointer arithmetic
// would give meaningless addresses or numbers.
void SV_RequireGameData(void)
{
    if (!sv.gameEntities)
        Com_RaiseError(ERRLEVEL_DROP, "SV: game entity lookup before the game data was set");
}

gameEntity_t *SV_GameEntityByNum(int n)
{
    SV_RequireGameData();
    // Both limits apply, so the lower one decides. A number equal to the room is already one past
    // the last entity.
    if (n < 0 || n >= MAX_GENTITIES || n >= sv.gameEntityRoom)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GameEntityByNum: bad entity %i", n);
    // The step is the size held in sv.gameEntitySize, not sizeof(gameEntity_t), so plain array
    // indexing could land in the wrong place. With a size of 800, entity 3 starts 2400 bytes in.
    return (gameEntity_t *)(sv.gameEntities + n * sv.gameEntitySize);
}

playerState_t *SV_GameClientByNum(int n)
{
    // Player states have a base, room and size of their own, so SV_RequireGameData, which tests
    // only the entity base, would not cover them.
    if (!sv.gamePlayerStates)
        Com_RaiseError(ERRLEVEL_DROP, "SV: player-state lookup before the game data was set");
    if (n < 0 || n >= MAX_CLIENTS || n >= sv.gamePlayerStateRoom)
        Com_RaiseError(ERRLEVEL_DROP, "SV_GameClientByNum: bad client %i", n);
    return (playerState_t *)(sv.gamePlayerStates + n * sv.gamePlayerStateSize);
}

int SV_NumForGameEntity(const gameEntity_t *entity)
{
    SV_RequireGameData();
    // Reverses SV_GameEntityByNum: the distance in bytes divided by the same step. With a size of
    // 800, 2400 bytes gives 3. The entity must come from the game's array, as the result is not
    // range-checked here.
    return (int)(((const uint8_t *)entity - sv.gameEntities) / sv.gameEntitySize);
}

serverEntity_t *SV_SvEntityForGentity(const gameEntity_t *entity)
{
    // The null test must come first, since the others read through the pointer. The record is
    // found by the number stored in the entity, not by its address, so sv.gameEntities is not
    // needed here.
    if (!entity || entity->s.number < 0 || entity->s.number >= MAX_GENTITIES)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.entityRecords[entity->s.number];
}

// A record's index in sv.entityRecords is its entity number. Going through SV_GameEntityByNum adds
// the game data and range checks.
gameEntity_t *SV_GameEntityOfSvEntity(const serverEntity_t *record)
{
    return SV_GameEntityByNum((int)(record - sv.entityRecords));
}

// Turns a game module's integer answer into a text pointer. Callers must handle null, which comes
// back for a zero result or when no module is loaded.
const char *SV_GameResultText(int result)
{
    if (!result || !gvm)
        return nullptr;
    // With an entry point the result is used directly as an address, and the checks below don't
    // apply. Otherwise it is an offset into the module's data.
    if (gvm->entryPoint)
        return (const char *)(intptr_t)result;
    // The mask is the highest offset, so the size is one more: a mask of 65535 gives 65536 bytes.
    int size = gvm->dataMask + 1;
    // The unsigned cast lets one comparison reject both ends, as -1 becomes 4294967295. The code
    // below relies on the raise not returning.
    if ((unsigned)result >= (unsigned)size)
        Com_RaiseError(ERRLEVEL_DROP, "SV: game module answered a text outside its image");
    const char *text = (const char *)VM_DataRangeOf(gvm, result, 1);
    // Only the bytes left in the image are searched: offset 65530 of 65536 leaves 6. Without a
    // zero among them, a reader of the text would run past the end.
    if (!memchr(text, 0, size - result))
        Com_RaiseError(ERRLEVEL_DROP, "SV: game module answered an unterminated text");
    return text;
}

int SV_ClampedPrivateClients(void)
{
    // A setting not yet registered counts as 0, so an early call answers 0.
    int n = sv_privateClients ? sv_privateClients->intValue : 0;
    int max = sv_maxclients ? sv_maxclients->intValue : 0;
    if (n < 0)
        n = 0;
    // Limits the local copy only, leaving the setting as it was. With 30 private places and 20
    // clients the answer is 20.
    if (n > max)
        n = max;
    return n;
}

void SV_ForceHeartbeat(void)
{
    // Nothing is sent here; the due time is only moved to a large negative value.
    svs.heartbeatDueTime = -9999999;
}

// ---------------------------------------------------------------- settings

void SV_RegisterSettings(void)
{
    // Where the returned pointer is dropped, this unit keeps no handle, and the call serves only
    // to register the name, default and flags.
    Cvar_Get("dmflags", "0", 0);
    Cvar_Get("fraglimit", "0", 0);
    Cvar_Get("timelimit", "0", CVF_SERVERINFO);
    sv_gametype = Cvar_Get("g_gametype", "5", CVF_SERVERINFO | CVF_LATCH);
    Cvar_Get("g_gameskill", "3", CVF_SERVERINFO | CVF_LATCH);
    Cvar_Get("sv_keywords", "", CVF_SERVERINFO);
    // Defaults are passed as text, so the numeric protocol constant is formatted first.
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
    // Names count from 1 and slots from 0, so slot 1 holds sv_master2. The loop skips slot 0
    // because it was registered above without the archive flag.
    for (int i = 1; i < MAX_MASTER_SERVERS; i++)
        sv_master[i] = Cvar_Get(va("sv_master%i", i + 1), "", CVF_ARCHIVE);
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
}
