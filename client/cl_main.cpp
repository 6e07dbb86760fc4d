// The client's life: start-up, the frame, the media systems around map
// loads, shutdown, and the cache-gathering commands.
#include "client/client.h"
#include "include/collision_api.h"
#include "include/ui_api.h"

clientPersistent_t cls;
serverConnection_t conn;
clientMapState_t cl;
int cl_connectedToPureServer;
clientLocalServer_t cl_localServer;

consoleVar_t *cl_noprint;
consoleVar_t *cl_motd;
consoleVar_t *cl_timeout;
consoleVar_t *cl_wavefilerecord;
consoleVar_t *cl_timeNudge;
consoleVar_t *cl_shownet;
consoleVar_t *cl_shownuments;
consoleVar_t *cl_showServerCommands;
consoleVar_t *cl_showSend;
consoleVar_t *cl_showTimeDelta;
consoleVar_t *cl_freezeDemo;
consoleVar_t *cl_maxpackets;
consoleVar_t *cl_packetdup;
consoleVar_t *cl_avidemo;
consoleVar_t *cl_forceavidemo;
consoleVar_t *cl_timedemo;
consoleVar_t *cl_rconPassword;
consoleVar_t *cl_rconAddress;
consoleVar_t *cl_motdServer;

static int cl_shutdownUnderWay;

int CL_Running(void)
{
    consoleVar_t *running = Cvar_Find("cl_running");
    return running && running->intValue;
}

// ---------------------------------------------------------------- settings

typedef struct {
    consoleVar_t **var;
    const char *name;
    const char *value;
    int flags;
} clientSetting_t;

static const clientSetting_t cl_ownSettings[] = {
    { &cl_noprint, "cl_noprint", "0", 0 },
    { &cl_motd, "cl_motd", "1", 0 },
    { &cl_timeout, "cl_timeout", "200", 0 },
    { &cl_wavefilerecord, "cl_wavefilerecord", "0", CVF_TEMP },
    { &cl_timeNudge, "cl_timeNudge", "0", CVF_TEMP },
    { &cl_shownet, "cl_shownet", "0", CVF_TEMP },
    { &cl_shownuments, "cl_shownuments", "0", CVF_TEMP },
    { nullptr, "cl_visibleClients", "0", CVF_TEMP },
    { &cl_showServerCommands, "cl_showServerCommands", "0", 0 },
    { &cl_showSend, "cl_showSend", "0", CVF_TEMP },
    { &cl_showTimeDelta, "cl_showTimeDelta", "0", CVF_TEMP },
    { &cl_freezeDemo, "cl_freezeDemo", "0", CVF_TEMP },
    { &cl_rconPassword, "rconPassword", "", CVF_TEMP },
    { nullptr, "activeAction", "", CVF_TEMP },
    { &cl_timedemo, "timedemo", "0", 0 },
    { &cl_avidemo, "cl_avidemo", "0", 0 },
    { &cl_forceavidemo, "cl_forceavidemo", "0", 0 },
    { &cl_rconAddress, "rconAddress", "", 0 },
    { nullptr, "cl_yawspeed", "140", CVF_ARCHIVE },
    { nullptr, "cl_pitchspeed", "140", CVF_ARCHIVE },
    { nullptr, "cl_anglespeedkey", "1.5", 0 },
    { &cl_maxpackets, "cl_maxpackets", "30", CVF_ARCHIVE },
    { &cl_packetdup, "cl_packetdup", "1", CVF_ARCHIVE },
    { nullptr, "cl_run", "1", CVF_ARCHIVE },
    { nullptr, "sensitivity", "5", CVF_ARCHIVE },
    { nullptr, "cl_mouseAccel", "0", CVF_ARCHIVE },
    { nullptr, "cl_freelook", "1", CVF_ARCHIVE },
    { nullptr, "cl_showmouserate", "0", 0 },
    { nullptr, "cl_allowDownload", "0", CVF_ARCHIVE },
    { nullptr, "cl_conXOffset", "0", 0 },
    { nullptr, "r_inGameVideo", "1", CVF_ARCHIVE },
    { nullptr, "cl_serverStatusResendTime", "750", 0 },
    { nullptr, "cg_recoilPitch", "0", CVF_READONLY },
    { nullptr, "cl_bypassMouseInput", "0", 0 },
    { nullptr, "m_pitch", "0.022", CVF_ARCHIVE },
    { nullptr, "m_yaw", "0.022", CVF_ARCHIVE },
    { nullptr, "m_forward", "0.25", CVF_ARCHIVE },
    { nullptr, "m_side", "0.25", CVF_ARCHIVE },
    { nullptr, "m_filter", "0", CVF_ARCHIVE },
    { nullptr, "cl_motdString", "", CVF_READONLY },
    { nullptr, "cl_maxPing", "800", CVF_ARCHIVE },
    { nullptr, "g_missionStats", "0", CVF_READONLY },
    { nullptr, "cl_waitForFire", "0", CVF_READONLY },
    { nullptr, "cl_language", "0", CVF_ARCHIVE },
    { nullptr, "cl_debugTranslation", "0", 0 },
    // the message-of-the-day server's host name; operators point it at theirs
    { &cl_motdServer, "cl_motdServer", "", 0 },
    // pages opened by "buyNow" and "singlePlayLink"
    { nullptr, "cl_purchasePage", "", 0 },
    { nullptr, "cl_homePage", "", 0 },
};

static const clientSetting_t cl_moduleSettings[] = {
    { nullptr, "cg_autoswitch", "0", CVF_ARCHIVE },
    { nullptr, "cg_kestparticles", "1", CVF_ARCHIVE },
    { nullptr, "cg_drawCompass", "1", CVF_ARCHIVE },
    { nullptr, "cg_drawNotifyText", "1", CVF_ARCHIVE },
    { nullptr, "cg_quickMessageAlt", "1", CVF_ARCHIVE },
    { nullptr, "cg_popupLimboMenu", "1", CVF_ARCHIVE },
    { nullptr, "cg_descriptiveText", "1", CVF_ARCHIVE },
    { nullptr, "cg_drawTeamOverlay", "2", CVF_ARCHIVE },
    { nullptr, "cg_uselessNostalgia", "0", CVF_ARCHIVE },
    { nullptr, "cg_drawGun", "1", CVF_ARCHIVE },
    { nullptr, "cg_cursorHints", "1", CVF_ARCHIVE },
    { nullptr, "cg_voiceSpriteTime", "6000", CVF_ARCHIVE },
    { nullptr, "cg_teamChatsOnly", "0", CVF_ARCHIVE },
    { nullptr, "cg_noVoiceChats", "0", CVF_ARCHIVE },
    { nullptr, "cg_noVoiceText", "0", CVF_ARCHIVE },
    { nullptr, "cg_crosshairSize", "48", CVF_ARCHIVE },
    { nullptr, "cg_drawCrosshair", "1", CVF_ARCHIVE },
    { nullptr, "cg_zoomDefaultSniper", "20", CVF_ARCHIVE },
    { nullptr, "cg_zoomstepsniper", "2", CVF_ARCHIVE },
    { nullptr, "mp_playerType", "0", 0 },
    { nullptr, "mp_currentPlayerType", "0", 0 },
    { nullptr, "mp_weapon", "0", 0 },
    { nullptr, "mp_team", "0", 0 },
    { nullptr, "mp_currentTeam", "0", 0 },
    { nullptr, "cg_viewsize", "100", CVF_ARCHIVE },
};

static const clientSetting_t cl_userSettings[] = {
    { nullptr, "name", "KestPlayer", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "rate", "5000", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "snaps", "20", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "model", "multi", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "head", "default", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "color", "4", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "handicap", "100", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "sex", "male", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "password", "", CVF_USERINFO },
    { nullptr, "cg_predictItems", "1", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "cg_autoactivate", "1", CVF_ARCHIVE | CVF_USERINFO },
    { nullptr, "cg_emptyswitch", "0", CVF_ARCHIVE | CVF_USERINFO },
};

static void CL_RegisterList(const clientSetting_t *list, int count)
{
    for (int i = 0; i < count; i++) {
        consoleVar_t *v = Cvar_Get(list[i].name, list[i].value, list[i].flags);
        if (list[i].var)
            *list[i].var = v;
    }
}

#define CL_COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

void CL_RegisterSettings(void)
{
    CL_RegisterList(cl_ownSettings, CL_COUNT(cl_ownSettings));
    CL_RegisterList(cl_moduleSettings, CL_COUNT(cl_moduleSettings));
    CL_RegisterList(cl_userSettings, CL_COUNT(cl_userSettings));
    // the delta coders trace through it once it exists
    msg_shownet = cl_shownet;
}

// ---------------------------------------------------------------- commands

typedef struct {
    const char *name;
    cmdHandler_t handler;
    int flags = 0; // CMD_ bits
} clientCommand_t;

static void CL_UpdateHunkUsage_f(void)
{
    CL_SaveHunkUsage();
}

static void CL_UpdateScreen_f(void)
{
    SCR_UpdateScreen();
}

static const clientCommand_t cl_commands[] = {
    { "cmd", CL_PassToServer_f },
    { "configstrings", CL_ListConfigStrings_f },
    { "clientinfo", CL_PrintClientInfo_f },
    { "snd_restart", CL_RestartSound_f, CMD_ENDS_MODULES },
    { "vid_restart", CL_RestartVideo_f, CMD_ENDS_MODULES },
    { "ui_restart", CL_RestartUI_f, CMD_ENDS_MODULES },
    { "disconnect", CL_LeaveServer_f, CMD_ENDS_MODULES },
    { "record", CL_StartDemoRecording_f },
    { "demo", CL_PlayDemoFile_f, CMD_ENDS_MODULES },
    { "cinematic", CL_PlayCinematic_f, CMD_ENDS_MODULES },
    { "stoprecord", CL_StopDemoRecording_f },
    { "connect", CL_ConnectServer_f, CMD_ENDS_MODULES },
    { "reconnect", CL_ReconnectServer_f },
    { "localservers", CL_ScanLocalServers_f },
    { "globalservers", CL_QueryMaster_f },
    { "rcon", CL_RemoteCommand_f },
    { "setenv", CL_SetEnvironment_f },
    { "ping", CL_PingServer_f },
    { "serverstatus", CL_PrintServerStatus_f },
    { "showip", CL_PrintLocalAddresses_f },
    { "fs_openedList", CL_ListOpenedPaks_f },
    { "fs_referencedList", CL_ListReferencedPaks_f },
    { "cache_startgather", CL_CacheStartGather_f },
    { "cache_usedfile", CL_CacheUsedFile_f },
    { "cache_setindex", CL_CacheSetIndex_f },
    { "cache_mapchange", CL_CacheMapChange_f },
    { "cache_endgather", CL_CacheEndGather_f },
    { "updatehunkusage", CL_UpdateHunkUsage_f },
    { "updatescreen", CL_UpdateScreen_f },
    { "savetranslations", CL_SaveTranslations_f },
    { "loadtranslations", CL_ReloadTranslations_f },
    { "startSingleplayer", CL_LaunchSinglePlayer_f },
    { "buyNow", CL_OpenPurchasePage_f },
    { "singlePlayLink", CL_OpenHomePage_f },
    { "setRecommended", CL_ApplyRecommendedSettings_f },
};

// What a shutdown takes away; the other client commands stay registered.
static const char *const cl_removedCommands[] = {
    "cmd",
    "configstrings",
    "snd_restart",
    "vid_restart",
    "disconnect",
    "record",
    "demo",
    "cinematic",
    "stoprecord",
    "connect",
    "localservers",
    "globalservers",
    "rcon",
    "setenv",
    "ping",
    "serverstatus",
    "showip",
    "cache_startgather",
    "cache_usedfile",
    "cache_setindex",
    "cache_mapchange",
    "cache_endgather",
    "updatehunkusage",
};

// Every client command runs through here: the ones a shutdown leaves
// registered must do nothing while the client is stopped.
static void CL_RunClientCommand_f(void)
{
    if (!CL_Running())
        return;
    const char *name = Cmd_Arg(0);
    for (const clientCommand_t &c : cl_commands) {
        if (!Ys_stricmp(c.name, name)) {
            c.handler();
            return;
        }
    }
}

// ---------------------------------------------------------------- start-up and shutdown

void CL_ClearMapState(void)
{
    memset(&cl, 0, sizeof(cl));
}

void CL_InitializeClient(void)
{
    Com_ConsolePrint("----- Client Initialization -----\n");
    Con_Initialize();
    CL_ClearMapState();
    cls.state = CONN_DISCONNECTED;
    cls.realtime = 0;
    CL_RegisterInputCommands();

    CL_RegisterSettings();
    for (const clientCommand_t &c : cl_commands)
        Cmd_AddCommandWithFlags(c.name, CL_RunClientCommand_f, c.flags);

    CL_StartRenderer();
    SCR_Initialize();
    Cbuf_ExecuteBuffer();
    Cvar_Assign("cl_running", "1");
    CL_InitTranslations();
    Com_ConsolePrint("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(void)
{
    if (!CL_Running())
        return;
    Com_ConsolePrint("----- CL_Shutdown -----\n");
    if (cl_shutdownUnderWay) {
        fputs("recursive shutdown\n", stdout);
        return;
    }
    cl_shutdownUnderWay = 1;

    CL_DisconnectFromServer(1);
    S_SystemShutdown();
    CL_StopRenderer();
    CL_StopUIModule();

    for (const char *name : cl_removedCommands)
        Cmd_DeleteCommand(name);

    Cvar_Assign("cl_running", "0");
    memset(&cls, 0, sizeof(cls));
    cl_shutdownUnderWay = 0;
    Com_ConsolePrint("-----------------------\n");
}

int CL_ConnectionState(void)
{
    return CL_Running() ? cls.state : CONN_UNINITIALIZED;
}

void CL_StartSystems(void)
{
    if (!CL_Running())
        return;
    if (!cls.mediaRegistered) {
        cls.mediaRegistered = 1;
        CL_RegisterClientMedia();
    }
    if (!cls.soundStarted) {
        cls.soundStarted = 1;
        S_SystemInit();
    }
    if (!cls.soundRegistered) {
        cls.soundRegistered = 1;
        S_StartRegistration();
    }
    if (!cls.uiStarted) {
        cls.uiStarted = 1;
        CL_StartUIModule();
    }
}

void CL_StopAllSystems(void)
{
    if (!CL_Running())
        return;
    S_StopAllAndMute();
    CL_StopCGameModule();
    CL_StopUIModule();
    if (cls.rendererLoaded && cls.re.RE_Shutdown)
        cls.re.RE_Shutdown(0);
    cls.uiStarted = 0;
    cls.cgameStarted = 0;
    cls.mediaRegistered = 0;
    cls.soundRegistered = 0;
}

void CL_ResetMemory(void)
{
    SCR_ClearNesting();
    if (!CL_Running())
        return;
    CL_StopAllSystems();
    int gameFolderLeft = cls.serverGameFolderLeft;
    cls.serverGameFolderLeft = 0;
    if (Cvar_IntValue("sv_running")) {
        Hunk_RewindToMark();
    } else {
        // The search path, and the interface started next, are the
        // player's game folder again.
        if (gameFolderLeft && FS_GameFolderChanged())
            FS_Reload(conn.checksumFeed);
        Hunk_Clear();
        CM_ForgetMap();
    }
    CL_StartSystems();
}

// ---------------------------------------------------------------- the frame

int CL_SoundUpdateAllowed(void)
{
    if (Cvar_IntValue("savegame_loading") == 2)
        return 0;
    char stats[64];
    Cvar_CopyStringValue("g_missionStats", stats, sizeof(stats));
    return strlen(stats) <= 1;
}

void CL_RunFrame(int msec)
{
    if (!CL_Running())
        return;

    if (cls.serverGameFolderLeft && cls.state == CONN_DISCONNECTED && !Cvar_IntValue("sv_running") &&
        FS_GameFolderChanged())
        CL_ResetMemory();

    if (cls.state == CONN_DISCONNECTED && !(cls.inputFocus & INPUTFOCUS_UI) && !Cvar_IntValue("sv_running")) {
        S_StopAll();
        if (uivm)
            VM_Call(uivm, UIE_SET_ACTIVE_MENU, UIMENU_MAIN);
    }

    if (cl_avidemo->intValue && msec) {
        if (cls.state == CONN_ACTIVE || cl_forceavidemo->intValue)
            Cbuf_ExecuteText(EXECWHEN_NOW, "screenshot silent\n");
        msec = (int)((1000 / cl_avidemo->intValue) * Cvar_FloatValue("timescale"));
        if (msec == 0)
            msec = 1;
    }

    cls.frametime = msec;
    cls.realFrametime = msec;
    cls.realtime += msec;

    if (Cvar_IntValue("timegraph"))
        SCR_AddGraphSample(msec * 0.25f, 0);

    CL_SendChangedUserinfo();
    CL_CheckConnectionTimeout();
    CL_SendInput();
    CL_CheckForResend();
    CL_SetCGameTime();
    SCR_UpdateScreen();

    if (CL_SoundUpdateAllowed())
        S_UpdateFrame();

    SCR_AdvanceFullscreenCinematic();
    Con_ScrollTowardTarget();
    cls.framecount++;
}

// ---------------------------------------------------------------- cache gathering

typedef struct {
    char name[MAX_YsPATH];
    int count;
    int lastIndex;
} cacheEntry_t;

static const char *const cl_cacheGroups[CL_CACHE_GROUPS] = { "sound", "model", "image" };
static cacheEntry_t cl_cache[CL_CACHE_GROUPS][CL_CACHE_ENTRIES];
static int cl_cacheIndex;

void CL_CacheStartGather_f(void)
{
    memset(cl_cache, 0, sizeof(cl_cache));
    cl_cacheIndex = 0;
    Cvar_Assign("cl_cacheGathering", "1");
}

void CL_CacheUsedFile_f(void)
{
    if (Cmd_ArgCount() < 2)
        Com_RaiseError(ERRLEVEL_DROP, "usedfile without enough parameters\n");

    char group[MAX_YsPATH];
    Ys_strncpyz(group, Cmd_Arg(1), sizeof(group));
    char name[MAX_YsPATH];
    Ys_strncpyz(name, Cmd_Arg(2), sizeof(name));
    for (int i = 3; i < Cmd_ArgCount(); i++) {
        Ys_strcat(name, sizeof(name), " ");
        Ys_strcat(name, sizeof(name), Cmd_Arg(i));
    }
    for (char *p = name; *p; p++)
        *p = (char)tolower((unsigned char)*p);

    int g;
    for (g = 0; g < CL_CACHE_GROUPS; g++) {
        if (!strncmp(group, cl_cacheGroups[g], MAX_YsPATH))
            break;
    }
    if (g == CL_CACHE_GROUPS)
        Com_RaiseError(ERRLEVEL_DROP, "usedfile without a valid cache group\n");

    for (int i = 0; i < CL_CACHE_ENTRIES; i++) {
        cacheEntry_t *e = &cl_cache[g][i];
        if (!e->name[0] && !e->count) {
            Ys_strncpyz(e->name, name, sizeof(e->name));
            if (cl_cacheIndex < 10000) {
                e->lastIndex = cl_cacheIndex;
                e->count = 1;
            } else {
                e->count = cl_cacheIndex;
                e->lastIndex = cl_cacheIndex;
            }
            return;
        }
        if (!strncmp(e->name, name, MAX_YsPATH)) {
            if (e->lastIndex == cl_cacheIndex && e->count)
                return;
            e->lastIndex = cl_cacheIndex;
            e->count++;
            return;
        }
    }
}

void CL_CacheSetIndex_f(void)
{
    if (Cmd_ArgCount() < 2)
        Com_RaiseError(ERRLEVEL_DROP, "setindex needs an index\n");
    cl_cacheIndex = atoi(Cmd_Arg(1));
}

void CL_CacheMapChange_f(void)
{
    cl_cacheIndex++;
}

void CL_CacheEndGather_f(void)
{
    int threshold = (int)(cl_cacheIndex * 0.75f);
    for (int g = 0; g < CL_CACHE_GROUPS; g++) {
        fsHandle_t f = FS_FOpenFileWrite(va("%s.cache", cl_cacheGroups[g]));
        if (!f)
            continue;
        for (int i = 0; i < CL_CACHE_ENTRIES; i++) {
            const cacheEntry_t *e = &cl_cache[g][i];
            if (e->count >= threshold && strchr(e->name, '/')) {
                FS_Write(e->name, (int)strlen(e->name), f);
                FS_Write("\n", 1, f);
            }
        }
        FS_CloseHandle(f);
    }
    Cvar_Assign("cl_cacheGathering", "0");
}
