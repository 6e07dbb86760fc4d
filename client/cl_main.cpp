// The client's life: start-up, the command table, the frame, shutdown, and
// the cache-gathering commands. Its state and settings are cl_state.cpp's,
// the media systems around map loads cl_systems.cpp's.
#include "client/client.h"
#include "include/ui_api.h"

#include <errno.h>
#include <string.h>

// Set while CL_Shutdown is taking things down, so that a call made from inside one of its steps
// returns at once.
static int cl_shutdownUnderWay;

// ---------------------------------------------------------------- commands

typedef struct {
    const char *name;
    cmdHandler_t handler;
    // Rows that leave this out are registered with 0.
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

// Names are registered from here, but all with CL_RunClientCommand_f, which looks the handler up
// again by name. A new command that must disappear at shutdown also needs its name in
// cl_removedCommands.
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
        // Case is ignored, so "buynow" finds "buyNow".
        if (!Ys_stricmp(c.name, name)) {
            c.handler();
            return;
        }
    }
}

// ---------------------------------------------------------------- start-up and shutdown

void CL_InitializeClient(void)
{
    Com_ConsolePrint("----- Client Initialization -----\n");
    // Loads below the frame refresh the screen and reset the media through it.
    const clLoadHooks_t loadHooks = { SCR_UpdateScreen, CL_ResetMemory };
    // The hooks are installed before the console, the renderer and the screen start, so they are
    // in place for any load those steps cause.
    CL_SetLoadHooks(&loadHooks);
    Con_Initialize();
    CL_ClearMapState();
    cls.state = CONN_DISCONNECTED;
    cls.realtime = 0;
    // The platform's input releases keys through the key layer.
    Key_ConnectInput();
    CL_RegisterInputCommands();

    CL_RegisterSettings();
    for (const clientCommand_t &c : cl_commands)
        Cmd_AddCommandWithFlags(c.name, CL_RunClientCommand_f, c.flags);

    CL_StartRenderer();
    SCR_Initialize();
    // Commands queued so far run now, with the settings and commands registered and the renderer
    // started.
    Cbuf_ExecuteBuffer();
    // Raised only after the renderer and screen have been started; CL_Shutdown sets it back to 0.
    Cvar_Assign("cl_running", "1");
    CL_InitTranslations();
    Com_ConsolePrint("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(void)
{
    if (!CL_Running())
        return;
    Com_ConsolePrint("----- CL_Shutdown -----\n");
    // A nested call leaves the flag alone and returns, and the outer call finishes the work and
    // clears it.
    if (cl_shutdownUnderWay) {
        fputs("recursive shutdown\n", stdout);
        return;
    }
    cl_shutdownUnderWay = 1;

    // The server is left first, while sound, renderer and interface are still up.
    CL_DisconnectFromServer(1);
    S_SystemShutdown();
    CL_StopRenderer();
    CL_StopUIModule();

    for (const char *name : cl_removedCommands)
        Cmd_DeleteCommand(name);

    Cvar_Assign("cl_running", "0");
    // This wipes the whole client state, including the connection state, the input focus and the
    // renderer's functions in cls.re. It must stay after the steps above that shut those systems
    // down.
    memset(&cls, 0, sizeof(cls));
    cl_shutdownUnderWay = 0;
    Com_ConsolePrint("-----------------------\n");
}

// ---------------------------------------------------------------- the frame

int CL_SoundUpdateAllowed(void)
{
    // Sound also rests while g_missionStats holds two or more characters, the same limit
    // CL_EndScreenKey uses: "0" lets sound run, "xx" stops it.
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

    // The memory is reset only when disconnected with no local server running, so no game in
    // progress loses its data.
    if (cls.serverGameFolderLeft && cls.state == CONN_DISCONNECTED && !Cvar_IntValue("sv_running") &&
        FS_GameFolderChanged())
        CL_ResetMemory();

    // A disconnected client without interface focus would have no menu to act on, so the main menu
    // is brought up. A running local server holds this back.
    if (cls.state == CONN_DISCONNECTED && !(cls.inputFocus & INPUTFOCUS_UI) && !Cvar_IntValue("sv_running")) {
        S_StopAll();
        if (uivm)
            VM_Call(uivm, UIE_SET_ACTIVE_MENU, UIMENU_MAIN);
    }

    if (cl_avidemo->intValue && msec) {
        // One picture is taken per frame, in an active game or when forced, and at once instead of
        // through the command buffer.
        if (cls.state == CONN_ACTIVE || cl_forceavidemo->intValue)
            Cbuf_ExecuteText(EXECWHEN_NOW, "screenshot silent\n");
        // The measured time is replaced by a fixed step, so the pictures are evenly spaced however
        // long each takes. At 25 with a timescale of 1, each frame lasts 40 ms; the division is
        // whole, so 30 gives 33.
        msec = (int)((1000 / cl_avidemo->intValue) * Cvar_FloatValue("timescale"));
        // A high rate or small timescale can round down to 0, which would stop the client's clock.
        if (msec == 0)
            msec = 1;
    }

    // The clocks are advanced after the step above, so they follow the fixed recording time and
    // not the measured one.
    cls.frametime = msec;
    cls.realFrametime = msec;
    cls.realtime += msec;

    // The graph is scaled to a quarter, so a 40 ms frame is drawn as 10.
    if (Cvar_IntValue("timegraph"))
        SCR_AddGraphSample(msec * 0.25f, 0);

    CL_SendChangedUserinfo();
    CL_CheckConnectionTimeout();
    CL_SendInput();
    CL_CheckForResend();
    // The client game's time is set before the screen is drawn, so the picture belongs to this
    // frame.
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
    // The path in lower case. An empty name with a zero count marks a free slot.
    char name[MAX_YsPATH];
    // Normally the number of different indexes at which the file was used, not the number of uses.
    int count;
    // The index at which the file was last counted; it stops a second count on the same map.
    int lastIndex;
} cacheEntry_t;

// The position of a name here picks the row in cl_cache, and the name itself becomes the list's
// file name, as in "sound.cache".
static const char *const cl_cacheGroups[CL_CACHE_GROUPS] = { "sound", "model", "image" };
static cacheEntry_t cl_cache[CL_CACHE_GROUPS][CL_CACHE_ENTRIES];
// Goes up by one at each map change, or is set by cache_setindex. It is what the counts are
// measured against at the end.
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
    // A path with spaces arrives as several arguments and is joined again: "sound/my" and
    // "file.wav" become "sound/my file.wav".
    for (int i = 3; i < Cmd_ArgCount(); i++) {
        Ys_strcat(name, sizeof(name), " ");
        Ys_strcat(name, sizeof(name), Cmd_Arg(i));
    }
    // Lower case makes differently written uses of one file share an entry. The cast matters
    // because tolower is undefined for negative values other than EOF.
    for (char *p = name; *p; p++)
        *p = (char)tolower((unsigned char)*p);

    int g;
    for (g = 0; g < CL_CACHE_GROUPS; g++) {
        if (!strncmp(group, cl_cacheGroups[g], MAX_YsPATH))
            break;
    }
    // The raised error does not return, so g is a valid row below. Group names are compared with
    // case, so "Sound" is refused.
    if (g == CL_CACHE_GROUPS)
        Com_RaiseError(ERRLEVEL_DROP, "usedfile without a valid cache group\n");

    // Slots fill from the front and are not freed during a gathering, so reaching a free one
    // proves the name is new. When the row is full, a new name is passed over.
    for (int i = 0; i < CL_CACHE_ENTRIES; i++) {
        cacheEntry_t *e = &cl_cache[g][i];
        if (!e->name[0] && !e->count) {
            Ys_strncpyz(e->name, name, sizeof(e->name));
            // From 10000 up, a new entry starts with the index as its count and so meets the
            // threshold: at 12000 the limit is 9000 and the count 12000.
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
            // Already counted at this index, so repeated use on one map adds nothing.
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
    // Text that is not a number gives 0.
    cl_cacheIndex = atoi(Cmd_Arg(1));
}

void CL_CacheMapChange_f(void)
{
    cl_cacheIndex++;
}

void CL_WarnUnwritten(const char *file, int reason)
{
    // A reason of 0 means no system error was recorded, and the message then says the path was
    // refused.
    Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: couldn't write %s: %s\n", file,
                     reason ? strerror(reason) : "the path is refused");
}

// Each list replaces the last gathering's only when whole.
void CL_CacheEndGather_f(void)
{
    // A file must have been counted on about three quarters of the maps. The result is cut to a
    // whole number, so an index of 10 asks for 7.
    int threshold = (int)(cl_cacheIndex * 0.75f);
    for (int g = 0; g < CL_CACHE_GROUPS; g++) {
        char name[MAX_YsPATH];
        Com_sprintf(name, sizeof(name), "%s.cache", cl_cacheGroups[g]);
        fsHandle_t f = FS_FOpenReplacement(name);
        if (!f) {
            CL_WarnUnwritten(name, errno);
            // One list that cannot be opened does not keep the others from being written.
            continue;
        }
        for (int i = 0; i < CL_CACHE_ENTRIES; i++) {
            const cacheEntry_t *e = &cl_cache[g][i];
            // With an index of 0 or 1 the threshold is 0 and even free slots pass the count, so
            // the slash test is what keeps their empty names out. It also leaves out files without
            // a folder.
            if (e->count >= threshold && strchr(e->name, '/')) {
                FS_Write(e->name, (int)strlen(e->name), f);
                FS_Write("\n", 1, f);
            }
        }
        // A nonzero result means that the new list did not take the old one's place.
        if (FS_CloseReplacement(f, name))
            CL_WarnUnwritten(name, errno);
    }
    Cvar_Assign("cl_cacheGathering", "0");
}
