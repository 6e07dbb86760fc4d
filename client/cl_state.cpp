// The client's shared state and settings, beneath every unit that reads
// them: the persistent record, the connection and the map, the two
// modules' handles, the settings' pointers with their lists and
// registration, the input focus and the clock the renderer and cinematics
// read. Nothing here calls another client unit.
#include "client/client.h"

// Holds the client's global records and the pointers to its settings, with short accessors over
// them. CL_RegisterSettings walks three tables, registers each setting with its default and stores
// the pointer where a row names one; until it has run, those pointers are null. Zeroed memory is
// the starting state throughout: CL_ClearMapState returns cl to it, and the load hooks do nothing
// until CL_SetLoadHooks fills them.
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
// CL_PacketDue assigns the nearer bound to a value outside 15 to 100, as it divides by this.
consoleVar_t *cl_maxpackets;
// Number of earlier packets whose commands the next one repeats; CL_SendClientPacket limits it to
// 0 to 5.
consoleVar_t *cl_packetdup;
consoleVar_t *cl_avidemo;
consoleVar_t *cl_forceavidemo;
consoleVar_t *cl_timedemo;
consoleVar_t *cl_rconPassword;
consoleVar_t *cl_rconAddress;
consoleVar_t *cl_motdServer;
consoleVar_t *cl_nodelta;

// Null while no interface module is loaded; CL_StopUIModule nulls it before calling the module's
// shutdown, so calls made meanwhile find none.
vm_t *uivm;
vm_t *cgvm;

int CL_Running(void)
{
    // Looked up by name, so the question can be asked before the setting exists; the answer is
    // then 0.
    consoleVar_t *running = Cvar_Find("cl_running");
    return running && running->intValue;
}

int CL_ConnectionState(void)
{
    // Whatever cls.state holds, a client that isn't running reports CONN_UNINITIALIZED.
    return CL_Running() ? cls.state : CONN_UNINITIALIZED;
}

void CL_ClearMapState(void)
{
    // Takes the command counter, the snapshot and the server id back to zero with the rest; cls
    // and conn keep their contents.
    memset(&cl, 0, sizeof(cl));
}

int CL_GetInputFocus(void)
{
    return cls.inputFocus;
}

void CL_SetInputFocus(int bits)
{
    // The console bit, once set, survives: with console and interface focus set, a call with 0
    // leaves the console bit. Clearing it takes a direct write to cls.inputFocus, as
    // CL_StopUIModule does for the interface's bit.
    if (cls.inputFocus & INPUTFOCUS_CONSOLE)
        bits |= INPUTFOCUS_CONSOLE;
    cls.inputFocus = bits;
}

int CL_TimescaledMsec(void)
{
    // Scales the whole elapsed time, not the step since the last call: 2000 ms at timescale 0.5
    // gives 1000. The fraction is dropped.
    return (int)((float)Sys_ElapsedMsec() * Cvar_FloatValue("timescale"));
}

// The entries, count and capacity of one of the browser's four lists.
serverListEntry_t *CL_ServerList(int list, int **count, int *capacity)
{
    // count points into cls, so callers such as CL_AddListServer change the stored number through
    // it.
    switch (list) {
    case SERVERLIST_LOCAL:
        *count = &cls.numLocalServers;
        *capacity = MAX_LOCAL_SERVERS;
        return cls.localServers;
    case SERVERLIST_MASTER0:
        *count = &cls.numMaster0Servers;
        *capacity = MAX_MASTER0_SERVERS;
        return cls.master0Servers;
    case SERVERLIST_FAVORITES:
        *count = &cls.numFavoriteServers;
        *capacity = MAX_FAVORITE_SERVERS;
        return cls.favoriteServers;
    case SERVERLIST_MASTER1:
        *count = &cls.numMaster1Servers;
        *capacity = MAX_MASTER1_SERVERS;
        return cls.master1Servers;
    default:
        // count and capacity stay unset here, so callers must test the result before reading
        // either.
        return nullptr;
    }
}

// ---------------------------------------------------------------- settings

typedef struct {
    // Where to keep the registered pointer, or null when none is kept.
    consoleVar_t **var;
    const char *name;
    const char *value;
    int flags;
} clientSetting_t;

// Settings in rows without a pointer can still be read by name, as CL_TranslateText reads
// cl_language.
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

// No row keeps a pointer: registering gives these names their defaults and flags. The mp_ rows
// alone lack CVF_ARCHIVE.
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

// Every row carries CVF_USERINFO, and password alone lacks CVF_ARCHIVE, which would have it saved
// with the others.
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

// Takes a true array only: a pointer, such as the list parameter above, would give a wrong count.
#define CL_COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

void CL_RegisterSettings(void)
{
    // Must come before msg_shownet is set below, as this list fills cl_shownet.
    CL_RegisterList(cl_ownSettings, CL_COUNT(cl_ownSettings));
    CL_RegisterList(cl_moduleSettings, CL_COUNT(cl_moduleSettings));
    CL_RegisterList(cl_userSettings, CL_COUNT(cl_userSettings));
    // the delta coders trace through it once it exists
    msg_shownet = cl_shownet;
}

// ---------------------------------------------------------------- what loads ask of the frame

static clLoadHooks_t cl_loadHooks;

void CL_SetLoadHooks(const clLoadHooks_t *hooks)
{
    // Copied, so the caller's record may go afterwards, though the functions it names must stay
    // callable. The whole record is replaced, so a null member switches that hook off.
    cl_loadHooks = *hooks;
}

void CL_RefreshScreen(void)
{
    // May be called before any hooks are set: static storage starts null, and the call then does
    // nothing.
    if (cl_loadHooks.refreshScreen)
        cl_loadHooks.refreshScreen();
}

void CL_ResetMemoryForLoad(void)
{
    if (cl_loadHooks.resetMemory)
        cl_loadHooks.resetMemory();
}
