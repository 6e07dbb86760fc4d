// Operator commands: maps, restarts, savegames, clients and reports.
#include "server/server.h"

#include <stdlib.h>

// Carries out what an operator types at the server console: starting and restarting maps, resuming
// savegames, dropping clients and printing reports. SV_AddOperatorCommands ties the command names
// to the handlers, which take their arguments from the tokenized command line and work on the
// client table in svs, the level state in sv, and cvars such as gamestate. A savegame of the map
// already running goes through the restart in place, while one of another map queues a new map
// command. The restart has a fixed order: new server id, fresh game module, settle frames, then
// each connected client is admitted again and put into the world.
static int SV_Running(void)
{
    if (Cvar_IntValue("sv_running"))
        return 1;
    Com_ConsolePrint("Server is not running.\n");
    return 0;
}

// ---------------------------------------------------------------- finding clients

serverClient_t *SV_FindClientByName(void)
{
    if (Cmd_ArgCount() < 2) {
        Com_ConsolePrint("No player specified.\n");
        return nullptr;
    }
    const char *wanted = Cmd_Arg(1);
    // With no client table the loop does not run at all, so the search ends in the "not on the
    // server" message. The lowest matching slot wins.
    for (int i = 0; svs.clients && i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE)
            continue;
        // The name is tried as it stands first, colour codes included, so an exact spelling needs
        // no stripping.
        if (!Ys_stricmp(cl->name, wanted))
            return cl;
        // A copy without colour codes is compared as well, so "Bob" finds a player called "^1Bob".
        // The copy keeps the client's own name untouched.
        char stripped[MAX_YsPATH];
        Ys_strncpyz(stripped, cl->name, sizeof(stripped));
        Ys_StripColors(stripped);
        if (!Ys_stricmp(stripped, wanted))
            return cl;
    }
    Com_ConsolePrint("Player %s is not on the server\n", wanted);
    return nullptr;
}

serverClient_t *SV_FindClientBySlot(void)
{
    if (Cmd_ArgCount() < 2) {
        Com_ConsolePrint("No player specified.\n");
        return nullptr;
    }
    const char *text = Cmd_Arg(1);
    // atoi would read "3x" as 3 and hit the wrong player, so a character other than a digit
    // refuses the argument. This also turns away "-1".
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') {
            Com_ConsolePrint("Bad slot number: %s\n", text);
            return nullptr;
        }
    }
    int slot = atoi(text);
    if (slot < 0 || !svs.clients || slot >= sv_maxclients->intValue) {
        Com_ConsolePrint("Bad client slot: %i\n", slot);
        return nullptr;
    }
    // The index is within the table from here on, but the slot may still be empty. Callers get a
    // slot in use or null, with the reason already printed.
    serverClient_t *cl = &svs.clients[slot];
    if (cl->state == CS_FREE) {
        Com_ConsolePrint("Client %i is not active\n", slot);
        return nullptr;
    }
    return cl;
}

// ---------------------------------------------------------------- map control

static void SV_MapCommand(void)
{
    char mapName[MAX_YsPATH];
    char invokedAs[MAX_YsPATH];
    Ys_strncpyz(mapName, Cmd_Arg(1), sizeof(mapName));
    Ys_strncpyz(invokedAs, Cmd_Arg(0), sizeof(invokedAs));

    const char *path = va("maps/%s.bsp", mapName);
    // The file is only looked for, not loaded. This comes before the first cvar change, so a
    // mistyped map name leaves the running game as it was.
    if (FS_ReadFile(path, nullptr) == -1) {
        Com_ConsolePrint("Can't find map %s\n", path);
        return;
    }

    // State left over from the last game is cleared. A gamestate of -1 is none of the values that
    // SV_GamestateChangeAllowed restricts, so the first change on the new map is let through
    // whatever it asks for.
    Cvar_Assign("gamestate", "-1");
    Cvar_Assign("savegame_loading", "0");
    Cvar_Assign("g_currentRound", "0");
    Cvar_Assign("g_nextTimeLimit", "0");
    sv_gametype = Cvar_Get("g_gametype", "5", CVF_USERINFO | CVF_SERVERINFO | CVF_LATCH);
    Cvar_Get("g_gameskill", "3", CVF_SERVERINFO | CVF_LATCH);

    int cheat, killBots;
    // The comparison is nonzero when the command name does not begin with "sp". "map" and "devmap"
    // take this branch, and names such as "spmap" take the other.
    if (Ys_stricmpn(invokedAs, "sp", 2)) {
        cheat = killBots = !Ys_stricmp(invokedAs, "devmap");
        // Game type 2 belongs to the "sp" names, so a plain map command moves it back to 0.
        if (sv_gametype->intValue == 2)
            Cvar_Assign("g_gametype", "0");
    } else {
        // The "sp" names force game type 2 without warmup and with 32 client slots, and pass
        // killBots whether or not cheats are on.
        Cvar_Assign("g_gametype", "2");
        Cvar_Assign("g_doWarmup", "0");
        Cvar_AssignChecked("sv_maxclients", "32");
        killBots = 1;
        // Skipping the two letters "sp" leaves the plain name to compare: "spdevmap" becomes
        // "devmap" and allows cheats, "spmap" becomes "map" and does not.
        cheat = !Ys_stricmp(invokedAs + 2, "devmap");
    }

    // The module's start-up and the settle frames see the new value too.
    Cvar_Assign("sv_cheats", cheat ? "1" : "0");
    SV_StartMap(mapName, killBots);
    // Set once more, so the choice stands even if a cvar was changed during the start.
    Cvar_Assign("sv_cheats", cheat ? "1" : "0");
}

// From 5 only 4 or 2 may follow, and from 3 or 4 only 2. Other states may go anywhere except to
// themselves, though 0 to 0 passes.
int SV_GamestateChangeAllowed(int current, int requested)
{
    if (requested && requested == current)
        return 0;
    if (current == 5)
        return requested == 4 || requested == 2;
    if (current == 3 || current == 4)
        return requested == 2;
    return 1;
}

int SV_ChangeGamestate(int requested)
{
    int current = Cvar_IntValue("gamestate");
    // A restart without an explicit state asks for 0, which state 3 would refuse. It is turned
    // into 2, the one state allowed after 3.
    if (current == 3 && requested == 0)
        requested = 2;
    if (!SV_GamestateChangeAllowed(current, requested))
        return 0;
    // 5 is a request and is not stored: it ends as 4 or 2, depending on g_noTeamSwitching. The
    // check above has to see the 5 itself, so the translation comes after it.
    if (requested == 5)
        requested = Cvar_IntValue("g_noTeamSwitching") ? 4 : 2;
    Cvar_Assign("gamestate", va("%i", requested));
    return 1;
}

// The map's flag bits, by which a restart picks the next game type. A result of 0 leaves the game
// type alone.
static int SV_WorldMapFlags(void)
{
    // Only a module that announced the world entity has one to read.
    if (!sv.gameEntities || sv.gameEntityCount <= ENTITYNUM_WORLD || sv.gameEntityRoom <= ENTITYNUM_WORLD)
        return 0;
    return SV_GameEntityByNum(ENTITYNUM_WORLD)->r.mapFlags;
}

static void SV_MapRestart_f(void)
{
    // A restart takes the frame time as its server id. A second one in the same frame would get
    // the same id, and clients could not tell the two apart.
    if (sv_frameTime() == sv.serverId)
        return;
    if (!SV_Running())
        return;
    // A delayed restart is already counting down, and another request must not move its time.
    if (sv.restartDueTime)
        return;

    sv_gametype = Cvar_Get("g_gametype", "5", CVF_SERVERINFO | CVF_LATCH);
    int flags = SV_WorldMapFlags();
    int gametype = sv_gametype->intValue, newType = gametype;
    // Bit 1 sends type 5 on to 7. Type 6 with bit 2, or type 7 with bit 4, goes to 7 if bit 1 is
    // set and else to 5. With flags 4, type 7 becomes 5; with flags 5 it stays 7.
    if (gametype == 5 && (flags & 1))
        newType = 7;
    else if ((gametype == 6 && (flags & 2)) || (gametype == 7 && (flags & 4)))
        newType = (flags & 1) ? 7 : 5;
    if (newType != gametype) {
        Cvar_AssignChecked("g_gametype", va("%i", newType));
        sv_gametype = Cvar_Get("g_gametype", "5", CVF_SERVERINFO | CVF_LATCH);
    }

    // The first argument is a delay in seconds. Missing or not a number, it counts as 0 and the
    // restart happens now.
    int delay = Cmd_ArgCount() > 1 ? atoi(Cmd_Arg(1)) : 0;
    if (delay) {
        // A delay of 10 sets the due time 10000 ms ahead. Clients learn it through the
        // configstring, and nothing else is changed yet.
        sv.restartDueTime = svs.time + delay * 1000;
        SV_SetConfigstring(CS_RESTART_DUE, va("%i", sv.restartDueTime));
        return;
    }

    int requested = Cmd_ArgCount() > 2 ? atoi(Cmd_Arg(2)) : 0;
    // With a requested state of 0, gamestate 3 goes on to 2, while 4 and 5 refuse the change and
    // the restart ends here.
    if (!SV_ChangeGamestate(requested))
        return;

    // The restart below keeps the client table as it is, so a changed slot count needs a full map
    // start instead.
    if (sv_maxclients->changed) {
        char mapName[MAX_YsPATH];
        Com_ConsolePrint("sv_maxclients variable change -- restarting.\n");
        Cvar_CopyStringValue("mapname", mapName, sizeof(mapName));
        SV_StartMap(mapName, 0);
        return;
    }

    // Flipping the bit makes snapshots from here on differ from those before the restart.
    svs.snapshotFlagBit ^= SNAPFLAG_SERVERCOUNT;
    // The old id must be saved before it is overwritten: SV_ParseClientMessage quietly ignores
    // messages that still carry it, instead of sending a new game state.
    sv.previousServerId = sv.serverId;
    sv.serverId = sv_frameTime();
    Cvar_Assign("sv_serverid", va("%i", sv.serverId));
    // While the state is not SV_STATE_GAME, SV_RunClientCommand passes no client commands to the
    // game module.
    sv.state = SV_STATE_LOADING;
    sv.restartInProgress = 1;
    Cvar_Assign("sv_serverRestarting", "1");

    SV_RestartGameModule();
    // Three frames of 100 ms let the fresh world settle before players enter it.
    for (int i = 0; i < 3; i++) {
        VM_Call(gvm, GE_RUN_FRAME, svs.time);
        svs.time += 100;
    }
    sv.state = SV_STATE_GAME;
    sv.restartInProgress = 0;

    // Clients keep their slots and connections, but the new module knows none of them, so each is
    // admitted again. Bots are included.
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED)
            continue;
        SV_QueueReliableCommand(cl, "map_restart\n");
        // The 0 marks a client carried over, where SVC_DirectConnect passes 1 for a new one. Text
        // in the result is a refusal.
        const char *denied = SV_GameResultText(VM_Call(gvm, GE_CLIENT_CONNECT, i, 0, SV_ClientIsBot(cl)));
        if (denied) {
            SV_DisconnectClient(cl, denied);
            Com_ConsolePrint("SV_MapRestart_f(%d): dropped client %i - denied!\n", 0, i);
            continue;
        }
        cl->state = CS_ACTIVE;
        // The client's last command serves as its first one in the new round, as no new one has
        // arrived yet.
        usercmd_t cmd = cl->lastUserCommand;
        SV_ClientBeginPlaying(cl, &cmd);
    }

    // One more frame runs with the players in the world, so a restart moves the server time on by
    // 400 ms in all.
    VM_Call(gvm, GE_RUN_FRAME, svs.time);
    svs.time += 100;
    Cvar_Assign("sv_serverRestarting", "0");
}

// A savegame name that would change what the queued command line does.
static int SV_UnsafeSavegameName(const char *name)
{
    // A semicolon or line break would end the queued command and start another one, and a quote
    // would change how it is split.
    return strpbrk(name, ";\"\n\r") != nullptr;
}

static void SV_LoadSavegame_f(void)
{
    char fileName[MAX_YsPATH];
    Ys_strncpyz(fileName, Cmd_Arg(1), sizeof(fileName));
    if (!fileName[0]) {
        Com_ConsolePrint("You must specify a savegame to load\n");
        return;
    }
    // Short names are completed: "foo" becomes "save/foo" here and "save/foo.svg" below. Either
    // kind of slash is accepted in a prefix already given.
    if (Ys_strncmp(fileName, "save/", 5) && Ys_strncmp(fileName, "save\\", 5)) {
        char prefixed[MAX_YsPATH];
        Com_sprintf(prefixed, sizeof(prefixed), "save/%s", fileName);
        Ys_strncpyz(fileName, prefixed, sizeof(fileName));
    }
    if (!strstr(fileName, ".svg")) {
        int length = (int)strlen(fileName);
        // The suffix gets only the room left in the buffer, so a very long name is cut, not
        // overrun.
        Ys_strncpyz(fileName + length, ".svg", (int)sizeof(fileName) - length);
    }
    if (SV_UnsafeSavegameName(fileName)) {
        Com_ConsolePrint("Can't find savegame %s\n", fileName);
        return;
    }

    void *buffer = nullptr;
    // The buffer belongs to this function once read, and each way out below has to free it.
    int length = FS_ReadFile(fileName, &buffer);
    if (length < 0 || !buffer) {
        Com_ConsolePrint("Can't find savegame %s\n", fileName);
        return;
    }
    // The map name is a terminated text from byte 4 on.
    if (length < 5 || !memchr((char *)buffer + 4, 0, length - 4)) {
        FS_FreeFile(buffer);
        Com_ConsolePrint("Can't find savegame %s\n", fileName);
        return;
    }
    char savedMap[MAX_YsPATH];
    Ys_strncpyz(savedMap, (char *)buffer + 4, sizeof(savedMap));

    // The saved map is already up and was not restarted in this frame, so a restart in place is
    // enough.
    if (Cvar_IntValue("sv_running") && sv_frameTime() != sv.serverId &&
        !Ys_stricmp(savedMap, Cvar_StringValue("mapname"))) {
        // The save is copied to save/current.svg, unless it was read from there.
        if (Ys_stricmp(fileName, "save/current.svg"))
            FS_WriteFile("save/current.svg", buffer, length);
        FS_FreeFile(buffer);
        Cvar_Assign("savegame_loading", "2");
        SV_MapRestart_f();
        return;
    }
    FS_FreeFile(buffer);
    // Another map needs a full start. The command is chosen by sv_cheats, so the cheat setting
    // carries over.
    Cbuf_AddText(va("%s %s\n", Cvar_IntValue("sv_cheats") ? "spdevmap" : "spmap", fileName));
}

static void SV_StopServer_f(void)
{
    SV_ShutdownServer("killserver");
}

// ---------------------------------------------------------------- clients

static void SV_KickClient(serverClient_t *cl)
{
    // The host plays through the loopback connection and cannot be dropped. The notice goes to
    // every client.
    if (SV_ClientIsLoopback(cl)) {
        SV_SendReliableCommand(nullptr, "print \"%s\"", "Cannot kick host player\n");
        return;
    }
    SV_DisconnectClient(cl, "player kicked");
    cl->lastReceiveTime = svs.time;
}

static void SV_KickPlayer_f(void)
{
    if (!SV_Running())
        return;
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("Usage: kick <player name>\nkick all = kick everyone\n");
        return;
    }
    // Names come before the keywords, so a player who is called "all" is kicked alone.
    serverClient_t *cl = SV_FindClientByName();
    if (cl) {
        SV_KickClient(cl);
        return;
    }
    int all = !Ys_stricmp(Cmd_Arg(1), "all");
    int allBots = !Ys_stricmp(Cmd_Arg(1), "allbots");
    if (!all && !allBots)
        return;
    // "all" spares the host and takes bots along, while "allbots" takes bots only.
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        cl = &svs.clients[i];
        if (cl->state == CS_FREE)
            continue;
        if (all && SV_ClientIsLoopback(cl))
            continue;
        if (allBots && !SV_ClientIsBot(cl))
            continue;
        SV_DisconnectClient(cl, all ? "player kicked" : "was kicked");
        cl->lastReceiveTime = svs.time;
    }
}

static void SV_KickSlot_f(void)
{
    if (!SV_Running())
        return;
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("Usage: kicknum <client number>\n");
        return;
    }
    serverClient_t *cl = SV_FindClientBySlot();
    if (cl)
        SV_KickClient(cl);
}

static void SV_PrintPadded(const char *text, int width)
{
    Com_ConsolePrint("%s", text);
    // Padding counts visible characters, so colour codes do not shift the columns: "^1Bob" at
    // width 16 gets 13 spaces. Longer text is not cut.
    for (int n = Ys_VisibleLength(text); n < width; n++)
        Com_ConsolePrint(" ");
}

static void SV_PrintStatus_f(void)
{
    if (!SV_Running())
        return;
    Com_ConsolePrint("map: %s\n", Cvar_StringValue("mapname"));
    Com_ConsolePrint("num score ping name            lastmsg address               yport rate\n");
    Com_ConsolePrint("--- ----- ---- --------------- ------- --------------------- ----- -----\n");
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE)
            continue;
        Com_ConsolePrint("%3i ", i);
        // Without player states from the game module there is no score to read, and 0 is shown.
        int score = sv.gamePlayerStates ? SV_GameClientByNum(i)->persistant[0] : 0;
        Com_ConsolePrint("%5i ", score);
        if (cl->state == CS_CONNECTED)
            Com_ConsolePrint("CNCT ");
        else if (cl->state == CS_ZOMBIE)
            Com_ConsolePrint("ZMBI ");
        else
            Com_ConsolePrint("%4i ", cl->ping < 9999 ? cl->ping : 9999);
        SV_PrintPadded(cl->name, 16);
        // Milliseconds since the client was last heard from.
        Com_ConsolePrint("%7i ", svs.time - cl->lastReceiveTime);
        SV_PrintPadded(NET_AdrToText(cl->channel.remoteAddress), 22);
        Com_ConsolePrint("%5i", cl->channel.yport);
        Com_ConsolePrint(" %5i", cl->rate);
        Com_ConsolePrint("\n");
    }
    Com_ConsolePrint("\n");
}

static void SV_ConsoleSay_f(void)
{
    if (!SV_Running())
        return;
    if (Cmd_ArgCount() < 2)
        return;
    char text[MAX_STRING_CHARS];
    char said[MAX_STRING_CHARS];
    Ys_strncpyz(said, Cmd_JoinArgs(), sizeof(said));
    char *p = said;
    // Text that was typed in quotes loses the opening one and its last character, taken to be the
    // closing one.
    if (*p == '"') {
        p++;
        int length = (int)strlen(p);
        if (length > 0)
            p[length - 1] = 0;
    }
    // Cut so that the command, quotes and line break included, reaches the
    // clients whole.
    const int wrapping = (int)strlen("chat \"\n\"");
    // The wrapping is 8 characters. The size given includes the terminator, so the text holds at
    // most MAX_SENT_STRING_CHARS - 8 characters and the full command just fits.
    Com_sprintf(text, MAX_SENT_STRING_CHARS - wrapping + 1, "console: %s", p);
    SV_SendReliableCommand(nullptr, "chat \"%s\n\"", text);
}

static void SV_PrintServerinfo_f(void)
{
    // Built from cvars alone, so this report works without a running server.
    Com_ConsolePrint("Server info settings:\n");
    Info_Dump(Cvar_BuildInfo(CVF_SERVERINFO));
}

static void SV_PrintSysteminfo_f(void)
{
    Com_ConsolePrint("System info settings:\n");
    Info_Dump(Cvar_BuildInfo(CVF_SYSTEMINFO));
}

// The userinfo with the value of "password" replaced, pairs kept in order.
static void SV_MaskedUserinfo(const char *info, char *out, int size)
{
    char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
    out[0] = 0;
    const char *s = info;
    int n = 0;
    // n is the length written so far. The loop ends at the end of the input, at an empty key, or
    // when the output is full, as the mask may be longer than the value it replaces.
    while (*s && n < size - 1) {
        Info_ReadNextPair(&s, key, value);
        if (!key[0])
            break;
        const char *shown = Ys_stricmp(key, "password") ? value : "********";
        n += Com_sprintf(out + n, size - n, "\\%s\\%s", key, shown);
    }
}

static void SV_PrintUserinfo_f(void)
{
    if (!SV_Running())
        return;
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("Usage: info <userid>\n");
        return;
    }
    serverClient_t *cl = SV_FindClientByName();
    if (!cl)
        return;
    char masked[MAX_INFO_STRING];
    SV_MaskedUserinfo(cl->userinfo, masked, sizeof(masked));
    Com_ConsolePrint("userinfo\n");
    Com_ConsolePrint("--------\n");
    Info_Dump(masked);
}

static void SV_ForceHeartbeat_f(void)
{
    SV_ForceHeartbeat();
}

static void SV_GameCompleteStatusCommand(void)
{
    SV_SendGameCompleteStatus();
}

// Once per start-up: the commands go with the command list at shutdown.
void SV_AddOperatorCommands(void)
{
    Cmd_AddCommand("heartbeat", SV_ForceHeartbeat_f);
    Cmd_AddCommand("kick", SV_KickPlayer_f);
    Cmd_AddCommand("clientkick", SV_KickSlot_f);
    Cmd_AddCommand("status", SV_PrintStatus_f);
    Cmd_AddCommand("serverinfo", SV_PrintServerinfo_f);
    Cmd_AddCommand("systeminfo", SV_PrintSysteminfo_f);
    Cmd_AddCommand("dumpuser", SV_PrintUserinfo_f);
    // The flag marks the commands that can start, restart or stop a map, and with it the game
    // module.
    Cmd_AddCommandWithFlags("map_restart", SV_MapRestart_f, CMD_ENDS_MODULES);
    Cmd_AddCommand("sectorlist", SV_ListSectors_f);
    Cmd_AddCommandWithFlags("map", SV_MapCommand, CMD_ENDS_MODULES);
    // The same handler, telling the two apart by the name it was invoked
    // under: "devmap" starts the map with cheats allowed.
    Cmd_AddCommandWithFlags("devmap", SV_MapCommand, CMD_ENDS_MODULES);
    Cmd_AddCommand("gameCompleteStatus", SV_GameCompleteStatusCommand);
    Cmd_AddCommandWithFlags("loadgame", SV_LoadSavegame_f, CMD_ENDS_MODULES);
    Cmd_AddCommandWithFlags("killserver", SV_StopServer_f, CMD_ENDS_MODULES);
    // Read once, at registration: a listen server gets no "say" from here.
    if (Cvar_IntValue("dedicated"))
        Cmd_AddCommand("say", SV_ConsoleSay_f);
}
