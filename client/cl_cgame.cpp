// The client-game module: its life, its entries, its system calls, the
// queries it makes of the client, the server commands the engine acts on
// itself, the client-game clock and the hunk-usage file.
#include "client/cl_module_host.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "include/botlib_api.h"
#include "include/precomp_api.h"
#include "include/camera_api.h"
#include "include/cgame_api.h"
#include "include/collision_api.h"
#include "include/ui_api.h"
#include "client/cl_cgame_calls.h"

char cl_mapFileName[MAX_YsPATH];

// File handles the module opens carry this owner, so it can only use its own.
#define CL_CGAME_FILE_OWNER 2

// Split config strings are collected here between their server commands.

// ---------------------------------------------------------------- module life

void CL_InitCGame(void)
{
    int start = Sys_ElapsedMsec();
    Con_CloseConsole();

    char mapname[64];
    Ys_strncpyz(mapname, Info_ValueForKey(CL_ConfigString(CS_SERVERINFO), "mapname"), sizeof(mapname));
    Com_sprintf(cl_mapFileName, sizeof(cl_mapFileName), "maps/%s.bsp", mapname);

    cgvm = VM_Create("cgame", CL_CGameTrapHandler, VM_LOAD_NATIVE);
    if (!cgvm)
        Com_RaiseError(ERRLEVEL_DROP, "VM_Create on cgame failed");
    cls.state = CONN_LOADING;
    VM_Call(cgvm, CGE_INIT, conn.serverMessageSequence, conn.serverCommandSequence, conn.clientNum);
    cls.state = CONN_PRIMED;

    Com_ConsolePrint("CL_InitCGame: %5.2f seconds\n", (Sys_ElapsedMsec() - start) / 1000.0);

    if (cls.re.RE_FinishRegistration)
        cls.re.RE_FinishRegistration();
    if (!Sys_PhysicalMemoryIsLow())
        Com_TouchMemory();
    Con_ResetNotifyTimes();
    CL_SaveHunkUsage();
}

void CL_StopCGameModule(void)
{
    cls.cgameStarted = 0;
    cls.inputFocus &= ~INPUTFOCUS_CGAME;
    if (!cgvm)
        return;
    // Forget the module first: an error inside its shutdown must not bring
    // us back here for the same module.
    vm_t *vm = cgvm;
    cgvm = nullptr;
    VM_CallGuarded(vm, CGE_SHUTDOWN, 0);
    VM_Destroy(vm);
    // Only the client game may close its files, and an error that ended
    // one of its calls skipped its close: they go with it.
    FS_CloseOwnedHandles(CL_CGAME_FILE_OWNER);
}

int CL_CGameConsoleCommand(void)
{
    return cgvm ? VM_Call(cgvm, CGE_CONSOLE_COMMAND) : 0;
}

void CL_DrawCGameFrame(int stereoFrame)
{
    if (!cgvm)
        return;
    VM_Call(cgvm, CGE_DRAW_FRAME, cl.serverTime, stereoFrame, conn.demoPlaying);
    VM_SetTraceLevel(0);
}

int CL_CGameForwardCall(int a, int b, int c)
{
    return cgvm ? VM_Call(cgvm, CGE_FORWARDED_QUERY, a, b, c) : 0;
}

// ---------------------------------------------------------------- queries

int CL_GetSnapshot(int snapshotNumber, gameSnapshot_t *out)
{
    if (snapshotNumber > cl.snap.messageNum)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    if (cl.snap.messageNum - snapshotNumber >= PACKET_BACKUP)
        return 0;
    const snapshotRecord_t *snap = &cl.snapshots[snapshotNumber & PACKET_MASK];
    if (!snap->valid)
        return 0;
    if (cl.parseEntitiesNum - snap->parseEntitiesNum >= CL_PARSE_ENTITIES)
        return 0;

    out->snapFlags = snap->snapFlags;
    out->ping = snap->ping;
    out->serverTime = snap->serverTime;
    memcpy(out->areamask, snap->areamask, sizeof(out->areamask));
    out->ps = snap->ps;
    out->serverCommandSequence = snap->serverCommandNum;
    int count = snap->numEntities;
    if (count > MAX_SNAPSHOT_ENTITIES) {
        Com_DeveloperPrint("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_SNAPSHOT_ENTITIES);
        count = MAX_SNAPSHOT_ENTITIES;
    }
    if (count < 0)
        count = 0;
    out->numEntities = count;
    for (int i = 0; i < count; i++)
        out->entities[i] = cl.parseEntities[(snap->parseEntitiesNum + i) & CL_PARSE_ENTITIES_MASK];
    return 1;
}

int CL_GetParseEntityState(int number, entityState_t *out)
{
    if (number >= cl.parseEntitiesNum)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetParseEntityState: %i >= %i", number, cl.parseEntitiesNum);
    if (number <= cl.parseEntitiesNum - CL_PARSE_ENTITIES)
        return 0;
    *out = cl.parseEntities[number & CL_PARSE_ENTITIES_MASK];
    return 1;
}

void CL_CurrentSnapshotNumber(int *number, int *serverTime)
{
    if (number)
        *number = cl.snap.messageNum;
    if (serverTime)
        *serverTime = cl.snap.serverTime;
}

int CL_CurrentUserCmdNumber(void)
{
    return cl.cmdNumber;
}

int CL_GetUserCmd(int number, usercmd_t *out)
{
    if (number > cl.cmdNumber)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetUserCmd: %i >= %i", number, cl.cmdNumber);
    if (number <= cl.cmdNumber - CL_CMD_BACKUP)
        return 0;
    *out = cl.cmds[number & CL_CMD_MASK];
    return 1;
}

int CL_GetServerCommand(int number)
{
    if (number <= conn.serverCommandSequence - MAX_RELIABLE_COMMANDS) {
        if (conn.demoPlaying)
            return 0;
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    }
    if (number > conn.serverCommandSequence)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetServerCommand: requested a command not received");

    conn.lastExecutedServerCommand = number;
    const char *text = conn.serverCommands[number & (MAX_RELIABLE_COMMANDS - 1)];
    if (cl_showServerCommands && cl_showServerCommands->intValue)
        Com_DeveloperPrint("serverCommand: %i : %s\n", number, text);

    for (;;) {
        Cmd_Tokenize(text);
        const char *cmd = Cmd_Arg(0);
        if (!strcmp(cmd, "disconnect")) {
            if (Cmd_ArgCount() < 2)
                Com_RaiseError(ERRLEVEL_SERVER_DISCONNECTED, "Server disconnected\n");
            Com_RaiseError(ERRLEVEL_SERVER_DISCONNECTED, "Server Disconnected - %s", Cmd_Arg(1));
        }
        if (!strcmp(cmd, "bcs0")) {
            // The pieces are joined raw, as "cs" takes its text: a quote may
            // fall in any piece.
            int length;
            const char *piece = CL_ConfigCommandText(text, &length);
            Com_sprintf(conn.bigConfigString, sizeof(conn.bigConfigString), "cs %s \"%.*s", Cmd_Arg(1), length,
                        piece);
            return 0;
        }
        if (!strcmp(cmd, "bcs1") || !strcmp(cmd, "bcs2")) {
            int last = !strcmp(cmd, "bcs2");
            int length;
            const char *part = CL_ConfigCommandText(text, &length);
            // A continuation without its start is no command.
            if (!conn.bigConfigString[0])
                return 0;
            int used = (int)strlen(conn.bigConfigString);
            if (used + length + last >= BIG_INFO_STRING)
                Com_RaiseError(ERRLEVEL_DROP, "bcs exceeded BIG_INFO_STRING");
            memcpy(conn.bigConfigString + used, part, length);
            conn.bigConfigString[used + length] = 0;
            if (!last)
                return 0;
            strcat(conn.bigConfigString, "\"");
            text = conn.bigConfigString;
            continue;
        }
        if (!strcmp(cmd, "cs")) {
            CL_UpdateConfigString(text);
            // The update may have tokenized other text: the module reads this line.
            Cmd_Tokenize(text);
            conn.bigConfigString[0] = 0; // a joined chain is used up
            return 1;
        }
        if (!strcmp(cmd, "map_restart")) {
            Con_ResetNotifyTimes();
            memset(cl.cmds, 0, sizeof(cl.cmds));
            return 1;
        }
        if (!strcmp(cmd, "popup"))
            return 0;
        if (!strcmp(cmd, "clientLevelShot")) {
            if (!Cvar_IntValue("sv_running"))
                return 0;
            Con_CloseConsole();
            Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
            return 1;
        }
        return 1;
    }
}

void CL_StoreViewOrigin(float x, float y, float z)
{
    cl.viewOrigin[0] = x;
    cl.viewOrigin[1] = y;
    cl.viewOrigin[2] = z;
}

void CL_CopyConfigStringStore(configStringStore_t *out)
{
    *out = cl.gameState;
}

void CL_AddModuleCommand(const char *name)
{
    Cmd_AddCommand(name, nullptr);
}

// ---------------------------------------------------------------- map and hunk usage

// The whole of "hunkusage.dat" in a zone block with a terminator, or null.
static char *CL_ReadHunkUsageFile(void)
{
    return FS_ReadZoneText(HUNKUSAGE_FILE, HUNKUSAGE_MAX_BYTES);
}

// A name the file's tokens can hold: no blank, quote, comment start or
// byte outside printable ASCII (the parser reads those as blanks), else its
// line would split into tokens that no longer pair up.
static int CL_HunkUsageNameFits(const char *name)
{
    for (const char *c = name; *c; c++) {
        unsigned char b = (unsigned char)*c;
        if (b <= ' ' || b > '~' || b == '"' || (c[0] == '/' && (c[1] == '/' || c[1] == '*')))
            return 0;
    }
    return name[0] != 0;
}

// The next line of the file from *cursor: 1 with its pair in name and value
// when it holds a name that fits and a whole number, 0 for a line that
// cannot be read (blank lines are passed over); -1 at the end.
static int CL_NextHunkUsageLine(const char **cursor, char *name, int nameSize, int *value)
{
    for (;;) {
        const char *line = *cursor;
        if (!*line)
            return -1;
        const char *end = strchr(line, '\n');
        *cursor = end ? end + 1 : line + strlen(line);
        if (!end)
            end = *cursor;
        char text[MAX_STRING_CHARS];
        int length = (int)(end - line);
        if (length >= (int)sizeof(text))
            return 0;
        memcpy(text, line, length);
        text[length] = 0;
        char *words[3];
        int count = 0;
        for (char *w = strtok(text, " \t\r"); w && count < 3; w = strtok(NULL, " \t\r"))
            words[count++] = w;
        if (!count)
            continue;
        if (count != 2 || (int)strlen(words[0]) >= nameSize || !CL_HunkUsageNameFits(words[0]))
            return 0;
        char *last;
        errno = 0;
        long number = strtol(words[1], &last, 10);
        if (*last || last == words[1] || errno || number < INT_MIN || number > INT_MAX)
            return 0;
        Ys_strncpyz(name, words[0], nameSize);
        *value = (int)number;
        return 1;
    }
}

void CL_LoadExpectedHunkUsage(const char *mapPath)
{
    char *text = CL_ReadHunkUsageFile();
    if (text) {
        const char *p = text;
        char name[MAX_YsPATH];
        int value, got;
        while ((got = CL_NextHunkUsageLine(&p, name, sizeof(name), &value)) >= 0) {
            if (got && !Ys_stricmp(name, mapPath)) {
                Cvar_Assign("com_expectedhunkusage", va("%i", value));
                Z_Free(text);
                return;
            }
        }
        Z_Free(text);
    }
    Cvar_Assign("com_expectedhunkusage", "-1");
}

void CL_LoadMapForCGame(const char *mapPath)
{
    if (!Cvar_IntValue("sv_running"))
        CL_LoadExpectedHunkUsage(mapPath);
    int checksum;
    CM_LoadMap(mapPath, 1, &checksum);
}

void CL_SaveHunkUsage(void)
{
    if (!CL_HunkUsageNameFits(cl_mapFileName)) {
        Com_DeveloperPrint("hunk use of \"%s\" not recorded\n", cl_mapFileName);
        return;
    }
    int value = Cvar_IntValue("hunk_soundadjust") + Cvar_IntValue("com_hunkused");

    // The other maps' pairs, then this map's: written to a new file that
    // replaces the old one only once all of it reached the disk, so a full
    // disk leaves the old file whole rather than cut (a cut one reads as
    // corrupt at the next level).
    char *text = CL_ReadHunkUsageFile();
    char line[MAX_YsPATH + 32];
    int lineLength = Com_sprintf(line, sizeof(line), "%s %i\n", cl_mapFileName, value);
    // A last pair without its newline gains one character.
    int room = (text ? (int)strlen(text) : 0) + 2 + lineLength;
    char *kept = (char *)Z_Malloc(room);
    int keptLength = 0;
    if (text) {
        // A line that cannot be read is only a lost hint: it is left out of
        // the file written anew, and the level goes on.
        int same = 0, unreadable = 0, got;
        const char *p = text;
        char name[MAX_YsPATH];
        int number;
        while ((got = CL_NextHunkUsageLine(&p, name, sizeof(name), &number)) >= 0) {
            if (!got) {
                unreadable++;
                continue;
            }
            if (!Ys_stricmp(name, cl_mapFileName)) {
                same = number == value;
                continue;
            }
            keptLength += Com_sprintf(kept + keptLength, room - keptLength, "%s %i\n", name, number);
        }
        Z_Free(text);
        if (unreadable)
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s: %i line%s that cannot be read left out\n", HUNKUSAGE_FILE,
                             unreadable, unreadable == 1 ? "" : "s");
        else if (same) {
            Z_Free(kept);
            return;
        }
    }
    memcpy(kept + keptLength, line, lineLength + 1);
    keptLength += lineLength;

    // The file is only a hint for the next load: a home folder that cannot
    // take it (read-only, full, not ours) is told and the level goes on.
    fsHandle_t handle = FS_FOpenReplacement(HUNKUSAGE_FILE);
    if (!handle) {
        int reason = errno;
        Z_Free(kept);
        CL_WarnUnwritten(HUNKUSAGE_FILE, reason);
        return;
    }
    int written = FS_WriteUnreported(kept, keptLength, handle);
    Z_Free(kept);
    if (FS_CloseReplacement(handle, HUNKUSAGE_FILE) || written != keptLength) {
        CL_WarnUnwritten(HUNKUSAGE_FILE, errno);
        return;
    }
    FSH_FOpenFile(HUNKUSAGE_FILE, &handle, FSMODE_READ);
    if (handle)
        FS_CloseHandle(handle);
}

// ---------------------------------------------------------------- the client-game clock

void CL_EnterActiveState(void)
{
    if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE)
        return;
    cls.state = CONN_ACTIVE;
    cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
    cl.oldServerTime = cl.snap.serverTime;
    conn.timeDemoBaseTime = cl.snap.serverTime;
    char action[MAX_STRING_CHARS];
    Ys_strncpyz(action, Cvar_CommandText("activeAction"), sizeof(action));
    if (action[0]) {
        Cbuf_AddText(action);
        Cvar_Assign("activeAction", "");
    }
}

void CL_TuneServerTimeDelta(void)
{
    cl.newSnapshots = 0;
    if (conn.demoPlaying)
        return;
    int show = cl_showTimeDelta && cl_showTimeDelta->intValue;
    int newDelta = cl.snap.serverTime - cls.realtime;
    int diff = newDelta - cl.serverTimeDelta;
    if (diff < 0)
        diff = -diff;
    if (diff > 500) {
        cl.serverTimeDelta = newDelta;
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
        if (show)
            Com_ConsolePrint("<RESET> ");
    } else if (diff > 100) {
        if (show)
            Com_ConsolePrint("<FAST> ");
        cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
    } else {
        float timescale = Cvar_FloatValue("timescale");
        if (timescale == 0.0f || timescale == 1.0f) {
            if (cl.extrapolatedSnapshot) {
                cl.extrapolatedSnapshot = 0;
                cl.serverTimeDelta -= 2;
            } else {
                cl.serverTimeDelta++;
            }
        }
    }
    if (show)
        Com_ConsolePrint("%i ", cl.serverTimeDelta);
}

void CL_SetCGameTime(void)
{
    if (cls.state != CONN_ACTIVE) {
        if (cls.state != CONN_PRIMED)
            return;
        if (conn.demoPlaying) {
            if (!conn.firstDemoFrameSkipped) {
                conn.firstDemoFrameSkipped = 1;
                return;
            }
            CL_ReadDemoMessage();
        }
        if (cl.newSnapshots) {
            cl.newSnapshots = 0;
            CL_EnterActiveState();
        }
        if (cls.state != CONN_ACTIVE)
            return;
    }
    if (!cl.snap.valid)
        Com_RaiseError(ERRLEVEL_DROP, "CL_SetCGameTime: !cl.snap.valid");
    if (Cvar_IntValue("sv_running") && Cvar_IntValue("sv_paused") && Cvar_IntValue("cl_paused"))
        return;
    if (cl.snap.serverTime < cl.oldFrameServerTime) {
        if (!Ys_stricmp(cls.serverName, "localhost"))
            CL_EnterActiveState();
        else
            Com_RaiseError(ERRLEVEL_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    }
    cl.oldFrameServerTime = cl.snap.serverTime;

    if (!(conn.demoPlaying && cl_freezeDemo->intValue)) {
        int nudge = cl_timeNudge->intValue;
        nudge = nudge < -30 ? -30 : nudge > 30 ? 30 : nudge;
        cl.serverTime = cls.realtime + cl.serverTimeDelta - nudge;
        if (cl.serverTime < cl.oldServerTime)
            cl.serverTime = cl.oldServerTime;
        cl.oldServerTime = cl.serverTime;
        if (cls.realtime + cl.serverTimeDelta >= cl.snap.serverTime - 5)
            cl.extrapolatedSnapshot = 1;
    }
    if (cl.newSnapshots)
        CL_TuneServerTimeDelta();

    if (!conn.demoPlaying)
        return;
    if (cl_timedemo->intValue) {
        if (!conn.timeDemoStart)
            conn.timeDemoStart = Sys_ElapsedMsec();
        conn.timeDemoFrames++;
        cl.serverTime = conn.timeDemoBaseTime + conn.timeDemoFrames * 50;
    }
    while (cl.serverTime >= cl.snap.serverTime) {
        CL_ReadDemoMessage();
        if (cls.state != CONN_ACTIVE)
            return;
    }
}

// ---------------------------------------------------------------- UI menus from the client game

static void CL_CGameOpenMenu(const char *name)
{
    if (cls.state != CONN_ACTIVE || conn.demoPlaying || !uivm)
        return;
    static const struct {
        const char *name;
        int menu;
    } menus[] = {
        { "UIMENU_KV_PICKTEAM", UIMENU_KV_PICKTEAM },
        { "UIMENU_KV_PICKPLAYER", UIMENU_KV_PICKPLAYER },
        { "UIMENU_KV_QUICKMESSAGE", UIMENU_KV_QUICKMESSAGE },
        { "UIMENU_KV_QUICKMESSAGEALT", UIMENU_KV_QUICKMESSAGEALT },
        { "UIMENU_KV_LIMBO", UIMENU_KV_LIMBO },
        { "hbook1", UIMENU_HBOOK1 },
        { "hbook2", UIMENU_HBOOK2 },
        { "hbook3", UIMENU_HBOOK3 },
    };
    int menu = UIMENU_CGAME_DEFAULT;
    for (const auto &m : menus) {
        if (name && !Ys_stricmp(name, m.name)) {
            menu = m.menu;
            break;
        }
    }
    if (menu == UIMENU_KV_LIMBO)
        VM_Call(uivm, UIE_GET_ACTIVE_MENU);
    VM_Call(uivm, UIE_SET_ACTIVE_MENU, menu);
}

static void CL_CGameCloseLimbo(const char *name)
{
    if (!uivm || !name || Ys_stricmp(name, "UIMENU_KV_LIMBO"))
        return;
    if (VM_Call(uivm, UIE_GET_ACTIVE_MENU) != UIMENU_KV_LIMBO)
        return;
    VM_Call(uivm, UIE_KEY_EVENT, K_ESCAPE, 1);
    VM_Call(uivm, UIE_KEY_EVENT, K_ESCAPE, 1);
}

// ---------------------------------------------------------------- dispatcher

// ---------------------------------------------------------------- calls with checks of their own

static int CL_CGameJoinArgsCopy(const int *args)
{
    char *buffer = Mod_Buffer(args[1], args[2]);
    if (buffer)
        Cmd_JoinArgsCopy(buffer, args[2]);
    return 0;
}

static int CL_CGameForwardToServerGame(const int *args)
{
    if (cl_localServer.serverGameCall)
        cl_localServer.serverGameCall(args[1], args[2]);
    return 0;
}

static int CL_CGamePrintInt(const int *args)
{
    Com_ConsolePrint("%s%i\n", Mod_Text(args[1]), args[2]);
    return 0;
}

static int CL_CGamePrintFloat(const int *args)
{
    Com_ConsolePrint("%s%f\n", Mod_Text(args[1]), BitsAsFloat(args[2]));
    return 0;
}

static int CL_CGameAddLimboChatLine(const int *args)
{
    const char *text = VM_DataString(args[1]);
    if (text)
        CL_AddLimboChatLine(text);
    return 0;
}

// The client game's own argument forms, each a record that must be there:
// 'L' a listener's three axis vectors, 'S' the config-string store, 'G' a
// snapshot, 'U' a user command, 'F' one float.
static void *CL_CGameForm(char kind, int offset, int *length)
{
    switch (kind) {
    case 'L':
        *length = 3 * (int)sizeof(vector3_t);
        break;
    case 'S':
        *length = (int)sizeof(configStringStore_t);
        break;
    case 'G':
        *length = (int)sizeof(gameSnapshot_t);
        break;
    case 'U':
        *length = (int)sizeof(usercmd_t);
        break;
    case 'F':
        *length = (int)sizeof(float);
        break;
    default:
        return CL_ModuleForm(kind, offset, length);
    }
    return Mod_NeedBlock(offset, *length);
}

// A client-game call's number, checked against the module's list; its rows
// take their answer from there.
#define CG_NUMBER(number)             MODCALL_CALL(CGameTrap_Answer, number)
#define CG_ROW(number, args, routine) MODCALL_LIST_ROW(CGameTrap_Answer, number, args, routine),
#define CG_RAW_ROW(number, routine)   MODCALL_LIST_RAW_ROW(CGameTrap_Answer, number, routine),
#define CG_NO_ROW(number)             MODCALL_LIST_NO_ROW(CGameTrap_Answer, number),

// The client game's calls, sorted by number, but for those both client
// modules have (cg_sharedOps) and the frequent ones the handler takes
// first (CG_FAST_CALLS). A number the module may call that does nothing
// has a row too.
#define CG_CALLS(ROW, RAW_ROW, NO_ROW)                                                                       \
    RAW_ROW(CGT_CMD_JOIN_ARGS_COPY, CL_CGameJoinArgsCopy)                                                    \
    ROW(CGT_CBUF_ADD_TEXT, "T", Cbuf_AddText)                                                                \
    ROW(CGT_ADD_MODULE_COMMAND, "T", CL_AddModuleCommand)                                                    \
    ROW(CGT_QUEUE_RELIABLE_COMMAND, "T", CL_QueueReliableCommand)                                            \
    ROW(CGT_CM_LOAD_MAP, "T", CL_LoadMapForCGame)                                                            \
    ROW(CGT_CM_INLINE_MODEL_COUNT, "", CM_InlineModelCount)                                                  \
    ROW(CGT_CM_INLINE_MODEL, "i", CM_InlineModel)                                                            \
    ROW(CGT_S_QUEUE_SOUND, "viii", S_QueueSound)                                                             \
    ROW(CGT_S_QUEUE_SOUND_EX, "viiii", S_QueueSoundEx)                                                       \
    ROW(CGT_S_CLEAR_LOOPS, "", S_ClearLoops)                                                                 \
    NO_ROW(CGT_NOTHING_37)                                                                                   \
    ROW(CGT_S_SET_LISTENER, "iXL", S_SetListener)                                                            \
    ROW(CGT_S_START_STREAMING_SOUND, "TTiii", S_StartStreamingSound)                                         \
    ROW(CGT_COPY_CONFIG_STRING_STORE, "S", CL_CopyConfigStringStore)                                         \
    ROW(CGT_CURRENT_SNAPSHOT_NUMBER, "kk", CL_CurrentSnapshotNumber)                                         \
    ROW(CGT_GET_SNAPSHOT, "iG", CL_GetSnapshot)                                                              \
    ROW(CGT_GET_SERVER_COMMAND, "i", CL_GetServerCommand)                                                    \
    ROW(CGT_CURRENT_USERCMD_NUMBER, "", CL_CurrentUserCmdNumber)                                             \
    ROW(CGT_GET_USERCMD, "iU", CL_GetUserCmd)                                                                \
    ROW(CGT_SET_CGAME_CMD_VALUES, "iifii", CL_SetCGameCmdValues)                                             \
    ROW(CGT_STORE_VIEW_ORIGIN, "fff", CL_StoreViewOrigin)                                                    \
    ROW(CGT_KEY_FIRST_KEY_BOUND_TO, "T", Key_FirstKeyBoundTo)                                                \
    ROW(CGT_ROUND_VECTOR, "X", Sys_RoundVector)                                                              \
    ROW(CGT_CMD_DELETE_COMMAND, "T", Cmd_DeleteCommand)                                                      \
    RAW_ROW(CGT_FORWARD_TO_SERVER_GAME, CL_CGameForwardToServerGame)                                         \
    NO_ROW(CGT_NOTHING_96)                                                                                   \
    ROW(CGT_CAMERA_LOAD_PATH, "iT", Camera_LoadPath)                                                         \
    ROW(CGT_CAMERA_START_PATH, "ii", Camera_StartPath)                                                       \
    ROW(CGT_CAMERA_GET_VIEW, "iiXXF", Camera_GetView)                                                        \
    RAW_ROW(CGT_PRINT_INT, CL_CGamePrintInt)                                                                 \
    RAW_ROW(CGT_PRINT_FLOAT, CL_CGamePrintFloat)                                                             \
    ROW(CGT_CLAMPED_ACOS, "f", Com_ClampedAcos)                                                              \
    ROW(CGT_UI_OPEN_MENU, "s", CL_CGameOpenMenu)                                                             \
    ROW(CGT_UI_CLOSE_LIMBO, "s", CL_CGameCloseLimbo)                                                         \
    RAW_ROW(CGT_ADD_LIMBO_CHAT_LINE, CL_CGameAddLimboChatLine)                                               \
    /* a new row goes above, in number order */

static const moduleCall_t cg_calls[] = { CG_CALLS(CG_ROW, CG_RAW_ROW, CG_NO_ROW) };

MODCALL_TABLE_ACCESSOR(moduleCall_t, CL_CGameCallRows, cg_calls)

// The renderer rows' routines are its exports, by slot.
static const moduleHost_t cg_host = { (void (*const *)(void))&cls.re, CL_CGameForm, CL_CGAME_FILE_OWNER };

// The client-game system calls served by the calls both modules have
// (CG_SHARED_CALLS, client/cl_cgame_calls.h), sorted by number.
#define CG_SHARED(number, op)                                                                                \
    { MODCALL_CALL(CGameTrap_Answer, number), CL_SHARED_OPERATION(number, op) },
static constexpr clModuleOpMap_t cg_sharedOps[] = { CG_SHARED_CALLS(CG_SHARED) };

MODCALL_TABLE_ACCESSOR(clModuleOpMap_t, CL_CGameSharedOps, cg_sharedOps)

// Every call number's row, the module's own or a shared one.
static const moduleCall_t *cg_rowsByNumber[CGT_LAST_TRAP + 1];
static clCallIndex_t cg_index = { CL_CGameCallRows, CL_CGameSharedOps, CGT_LAST_TRAP + 1, cg_rowsByNumber, 0 };

// The frequent calls of every frame, the handler's switch cases in front
// of the lookup. The switch is over their enumeration, so that the
// compiler refuses a listed number without its case and a case the list
// lacks.
#define CG_FAST_CALLS(X)                                                                                     \
    X(CGT_CM_BOX_CLIP_HANDLE)                                                                                \
    X(CGT_CM_CAPSULE_CLIP_HANDLE)                                                                            \
    X(CGT_CM_CONTENTS_AT_POINT)                                                                              \
    X(CGT_CM_CONTENTS_AT_POINT_ORIENTED)                                                                     \
    X(CGT_CM_TRACE_BOX)                                                                                      \
    X(CGT_CM_TRACE_CAPSULE)                                                                                  \
    X(CGT_CM_TRACE_BOX_ORIENTED)                                                                             \
    X(CGT_CM_TRACE_CAPSULE_ORIENTED)                                                                         \
    X(CGT_S_ADD_LOOPING_SOUND)                                                                               \
    X(CGT_S_ADD_LOOPING_SOUND_2)                                                                             \
    X(CGT_S_UPDATE_ENTITY_POSITION)
#define CG_FAST_ENUMERATOR(number) CG_FAST_##number = number,
enum cgFastCall_t : int { CG_FAST_CALLS(CG_FAST_ENUMERATOR) };

int CL_CGameTrapHandler(int *args)
{
    int trap = args[0];
    // The frequent calls of every frame (collision, the sounds of the
    // entities in view), taken before the lookup. The module's vectors and
    // records may lie at any address: those that are not aligned are
    // worked on in aligned copies (Mod_AlignIn).
    vector3_t v[6];
    switch ((cgFastCall_t)trap) {
    case CG_NUMBER(CGT_CM_BOX_CLIP_HANDLE):
    case CG_NUMBER(CGT_CM_CAPSULE_CLIP_HANDLE):
        return CM_BoxClipHandle(Mod_NeedVectorIn(args[1], v[0]), Mod_NeedVectorIn(args[2], v[1]),
                                trap == CGT_CM_CAPSULE_CLIP_HANDLE);
    case CG_NUMBER(CGT_CM_CONTENTS_AT_POINT):
        return CM_ContentsAtPoint(Mod_NeedVectorIn(args[1], v[0]), args[2]);
    case CG_NUMBER(CGT_CM_CONTENTS_AT_POINT_ORIENTED):
        return CM_ContentsAtPointOriented(Mod_NeedVectorIn(args[1], v[0]), args[2], Mod_NeedVectorIn(args[3], v[1]),
                                          Mod_NeedVectorIn(args[4], v[2]));
    case CG_NUMBER(CGT_CM_TRACE_BOX):
    case CG_NUMBER(CGT_CM_TRACE_CAPSULE): {
        void *result = Mod_NeedBlock(args[1], (int)sizeof(traceResult_t));
        traceResult_t local;
        traceResult_t *work = (traceResult_t *)Mod_AlignIn(result, &local, (int)sizeof(local));
        CM_TraceBox(work, Mod_NeedVectorIn(args[2], v[0]), Mod_NeedVectorIn(args[3], v[1]),
                    Mod_VectorIn(args[4], v[2]), Mod_VectorIn(args[5], v[3]), args[6], args[7],
                    trap == CGT_CM_TRACE_CAPSULE);
        Mod_AlignOut(result, work, (int)sizeof(local));
        return 0;
    }
    case CG_NUMBER(CGT_CM_TRACE_BOX_ORIENTED):
    case CG_NUMBER(CGT_CM_TRACE_CAPSULE_ORIENTED): {
        void *result = Mod_NeedBlock(args[1], (int)sizeof(traceResult_t));
        traceResult_t local;
        traceResult_t *work = (traceResult_t *)Mod_AlignIn(result, &local, (int)sizeof(local));
        CM_TraceBoxOriented(work, Mod_NeedVectorIn(args[2], v[0]), Mod_NeedVectorIn(args[3], v[1]),
                            Mod_VectorIn(args[4], v[2]), Mod_VectorIn(args[5], v[3]), args[6], args[7],
                            Mod_NeedVectorIn(args[8], v[4]), Mod_NeedVectorIn(args[9], v[5]),
                            trap == CGT_CM_TRACE_CAPSULE_ORIENTED);
        Mod_AlignOut(result, work, (int)sizeof(local));
        return 0;
    }
    case CG_NUMBER(CGT_S_ADD_LOOPING_SOUND):
    case CG_NUMBER(CGT_S_ADD_LOOPING_SOUND_2):
        S_AddLoopingSound(args[1], Mod_NeedVectorIn(args[2], v[0]), Mod_NeedVectorIn(args[3], v[1]), args[4],
                          args[5], args[6]);
        return 0;
    case CG_NUMBER(CGT_S_UPDATE_ENTITY_POSITION):
        S_UpdateEntityPosition(args[1], Mod_NeedVectorIn(args[2], v[0]));
        return 0;
    }
    if (const moduleCall_t *row = CL_ModuleCallRow(&cg_index, trap))
        return Mod_HostCall(&cg_host, row, args);
    Com_RaiseError(ERRLEVEL_DROP, "Bad cgame system trap: %i", trap);
}

// Every call of the module's list has its one place: an own row, a
// shared-map entry or a fast case.
static constexpr int cg_callNumbers[] = {
    CG_CALLS(MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM)
};
static constexpr int cg_fastNumbers[] = { CG_FAST_CALLS(MODCALL_NUMBER_ITEM) };
static constexpr int CL_CGameCallPlaces(int number)
{
    return Mod_Times(cg_callNumbers, number) + Mod_Times(cg_sharedOps, &clModuleOpMap_t::trap, number) +
           Mod_Times(cg_fastNumbers, number);
}
#define CG_PLACED(number, name, answer) MODCALL_PLACED_ONCE(CL_CGameCallPlaces(number), name)
CGAME_TRAPS(CG_PLACED)
