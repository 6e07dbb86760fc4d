// Server messages into the client's per-map state: the game state, the
// reliable server commands and the delta-coded snapshots; and the downloads
// a game state starts, up to the map's load.
#include "include/kest_assert.h"
#include "client/client.h"
#include "include/collision_api.h"

// Reads a server message as a run of op bytes, each handled by the code for its kind. A game state
// clears the map's state, fills the config strings and entity baselines, then starts downloads or
// the load. Snapshots build on it: new entities are coded against those baselines, known ones
// against an earlier snapshot, and both land in a shared entity ring. Server commands are only
// stored here, under a sequence number that later snapshots record.
static const char *const cl_svcNames[] = {
    "svc_bad",      "svc_nop",           "svc_gamestate", "svc_configstring",
    "svc_baseline", "svc_serverCommand", "svc_download",  "svc_snapshot",
};

void CL_ShowNetPosition(msg_t *msg, const char *label)
{
    if (cl_shownet && cl_shownet->intValue >= 2)
        Com_ConsolePrint("%3i:%s\n", msg->readcount - 1, label);
}

// The result points into the store, so it holds only until CL_UpdateConfigString rebuilds it or a
// new game state clears it. An index out of range reads as an empty text, not as an error.
const char *CL_ConfigString(int index)
{
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        return "";
    // Offsets are only ever set within the store (CL_StoreConfigText).
    KEST_ASSERT(cl.gameState.stringOffsets[index] >= 0 &&
                cl.gameState.stringOffsets[index] < MAX_GAMESTATE_CHARS);
    return cl.gameState.stringData + cl.gameState.stringOffsets[index];
}

// ---------------------------------------------------------------- top level

void CL_ParseServerMessage(msg_t *msg)
{
    int shownet = cl_shownet ? cl_shownet->intValue : 0;
    if (shownet == 1)
        Com_ConsolePrint("%i ", msg->cursize);
    else if (shownet >= 2)
        Com_ConsolePrint("------------------\n");

    MSG_SetHuffmanMode(msg);
    conn.reliableAcknowledge = MSG_ReadLong(msg);
    // An acknowledgement too old for the command ring is replaced by the current sequence. Were
    // the ring 64 long, at sequence 100 an acknowledgement of 36 would stand and 35 would become
    // 100.
    if (conn.reliableAcknowledge < conn.reliableSequence - MAX_RELIABLE_COMMANDS)
        conn.reliableAcknowledge = conn.reliableSequence;

    for (;;) {
        // Tested before each op, so a handler that ran over the end is caught before anything more
        // is read.
        if (msg->readcount > msg->cursize)
            Com_RaiseError(ERRLEVEL_DROP, "CL_ParseServerMessage: read past end of server message");
        int op = MSG_ReadByte(msg);
        if (op == SVC_END) {
            CL_ShowNetPosition(msg, "END OF MESSAGE");
            break;
        }
        if (shownet >= 2) {
            if (op >= 0 && op < (int)(sizeof(cl_svcNames) / sizeof(cl_svcNames[0])))
                Com_ConsolePrint("%3i:%s\n", msg->readcount - 1, cl_svcNames[op]);
            else
                Com_ConsolePrint("%3i:BAD CMD %i\n", msg->readcount - 1, op);
        }
        switch (op) {
        case SVC_NOP:
            break;
        case SVC_GAMESTATE:
            CL_ParseGamestate(msg);
            break;
        case SVC_SERVERCOMMAND:
            CL_StoreServerCommand(msg);
            break;
        case SVC_SNAPSHOT:
            CL_ReadSnapshot(msg);
            break;
        // Config strings, baselines and downloads have names in the table but no case here: the
        // first two are read only inside a game state, and at this level all three are errors.
        default:
            Com_RaiseError(ERRLEVEL_DROP, "CL_ParseServerMessage: Illegible server message\n");
        }
    }
}

// ---------------------------------------------------------------- game state

// Appends text as config string index of the store; the store's own
// offset bookkeeping keeps every text inside its area.
static void CL_StoreConfigText(int index, const char *text)
{
    // Texts are only appended: setting an index twice moves its offset to the newer text, and the
    // older one keeps its space until the store is rebuilt.
    configStringStore_t *gs = &cl.gameState;
    // The callers refuse the server's index outside the config strings.
    KEST_ASSERT(index >= 0 && index < MAX_CONFIGSTRINGS);
    int length = (int)strlen(text);
    // The 1 is for the terminator; a text that fills the store to its last byte still fits. The
    // error must not return, or the copy below would run past the end.
    if (gs->dataCount + length + 1 > MAX_GAMESTATE_CHARS)
        Com_RaiseError(ERRLEVEL_DROP, "MAX_GAMESTATE_CHARS exceeded");
    gs->stringOffsets[index] = gs->dataCount;
    memcpy(gs->stringData + gs->dataCount, text, length + 1);
    gs->dataCount += length + 1;
}

// The order matters: the old state is cleared before anything is read, the config strings are
// stored before the system info is taken from them, and the file system is brought up to date with
// that info before downloads or the load begin.
void CL_ParseGamestate(msg_t *msg)
{
    Con_CloseConsole();
    conn.connectPacketCount = 0;
    CL_ClearMapState();

    // Commands up to this number count as already received: CL_StoreServerCommand drops them if
    // they come again.
    conn.serverCommandSequence = MSG_ReadLong(msg);
    // Texts start at byte 1, which leaves offset 0 to the strings that are not set.
    cl.gameState.dataCount = 1;

    static const entityState_t nullState = {};
    for (;;) {
        // a message cut short reads -1 bytes: the bad-op error ends it
        int op = MSG_ReadByte(msg);
        if (op == SVC_END)
            break;
        if (op == SVC_CONFIGSTRING) {
            int index = MSG_ReadShort(msg);
            if (index < 0 || index >= MAX_CONFIGSTRINGS)
                Com_RaiseError(ERRLEVEL_DROP, "configstring > MAX_CONFIGSTRINGS");
            CL_StoreConfigText(index, MSG_ReadLongString(msg));
        } else if (op == SVC_BASELINE) {
            int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
            if (number < 0 || number >= MAX_GENTITIES)
                Com_RaiseError(ERRLEVEL_DROP, "Baseline number out of range: %i", number);
            MSG_ReadDeltaEntity(msg, &nullState, &cl.entityBaselines[number], number);
        } else {
            Com_RaiseError(ERRLEVEL_DROP, "CL_ParseGamestate: bad command byte");
        }
    }

    conn.clientNum = MSG_ReadLong(msg);
    conn.checksumFeed = MSG_ReadLong(msg);

    CL_ApplySystemInfo();
    FS_ReloadIfChanged(conn.checksumFeed);
    CL_BeginMapDownloads();
    Cvar_Assign("cl_paused", "0");
}

// The name of the pure-check command is kept scrambled, so that it is not
// found by reading the program's text.
static void CL_PureCommandName(char *buffer, int size)
{
    static const unsigned char hidden[] = { 'c' ^ 0x5a, 'p' ^ 0x5a, 0x5a };
    int i;
    // Stops one short of size, to keep room for the terminator written after the loop.
    for (i = 0; i < (int)sizeof(hidden) && i < size - 1; i++) {
        buffer[i] = (char)(hidden[i] ^ 0x5a);
        if (!buffer[i])
            break;
    }
    buffer[i < size ? i : size - 1] = 0;
}

void CL_SendPureChecksums(void)
{
    char name[8];
    CL_PureCommandName(name, sizeof(name));
    char command[MAX_STRING_CHARS];
    Com_sprintf(command, sizeof(command), "%s %s", name, FS_UsedPakPureChecksumList());
    CL_QueueReliableCommand(command);
}

// ---------------------------------------------------------------- server commands

void CL_StoreServerCommand(msg_t *msg)
{
    int sequence = MSG_ReadLong(msg);
    // The text is read before the sequence is judged: even a repeated command must be taken out of
    // the message, or the next op would be read from the wrong place.
    const char *text = MSG_ReadString(msg);
    if (sequence <= conn.serverCommandSequence)
        return;
    conn.serverCommandSequence = sequence;
    // Masking the sequence gives the ring place, which needs a power-of-two length; a newer
    // command overwrites the one MAX_RELIABLE_COMMANDS before it.
    Ys_strncpyz(conn.serverCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)], text, MAX_STRING_CHARS);
}

// ---------------------------------------------------------------- snapshots

void CL_ReadSnapshot(msg_t *msg)
{
    snapshotRecord_t newSnap;
    memset(&newSnap, 0, sizeof(newSnap));
    newSnap.serverCommandNum = conn.serverCommandSequence;
    newSnap.serverTime = MSG_ReadLong(msg);
    newSnap.messageNum = conn.serverMessageSequence;

    int deltaByte = MSG_ReadByte(msg);
    // The byte counts back from this message: at message 100, a 3 means a delta from 97, while 0
    // means a full snapshot.
    newSnap.deltaNum = deltaByte ? newSnap.messageNum - deltaByte : -1;
    newSnap.snapFlags = MSG_ReadByte(msg);

    const snapshotRecord_t *old = nullptr;
    if (newSnap.deltaNum <= 0) {
        newSnap.valid = 1;
        conn.demoWaiting = 0;
    } else {
        // The slot may have been invalidated or reused, so its own number is compared too, and the
        // window test refuses a base whose entities may have been overwritten in the ring. A
        // refused snapshot is still parsed, to move the reader past it, and then dropped.
        old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
        if (!old->valid)
            Com_ConsolePrint("Delta from invalid frame (not supposed to happen!).\n");
        else if (old->messageNum != newSnap.deltaNum)
            Com_DeveloperPrint("Delta frame too old.\n");
        else if (cl.parseEntitiesNum - old->parseEntitiesNum > CL_DELTA_ENTITY_WINDOW)
            Com_DeveloperPrint("Delta parseEntitiesNum too old.\n");
        else
            newSnap.valid = 1;
    }

    int maskBytes = MSG_ReadByte(msg);
    for (int i = 0; i < maskBytes; i++) {
        int b = MSG_ReadByte(msg);
        if (i < SNAPSHOT_AREAMASK_BYTES)
            newSnap.areamask[i] = (unsigned char)b;
        // a count the message cannot hold is the end-of-message error below
        if (msg->readcount > msg->cursize)
            break;
    }

    CL_ShowNetPosition(msg, "playerstate");
    static const playerState_t nullPlayer = {};
    MSG_ReadDeltaPlayer(msg, old ? &old->ps : &nullPlayer, &newSnap.ps);

    CL_ShowNetPosition(msg, "packet entities");
    CL_ParsePacketEntities(msg, old, &newSnap);

    // A dropped snapshot leaves cl.snap and the snapshot ring as they were, though its entities
    // have used up places in the entity ring.
    if (!newSnap.valid)
        return;

    // Slots of messages that brought no accepted snapshot are invalidated, so that no later delta
    // builds on an old occupant. After 10, snapshot 14 clears 11, 12 and 13. A wider gap is cut to
    // PACKET_BACKUP - 1 slots, which with the new snapshot's own make up the whole ring.
    int from = cl.snap.messageNum + 1;
    if (newSnap.messageNum - from >= PACKET_BACKUP)
        from = newSnap.messageNum - (PACKET_BACKUP - 1);
    for (int n = from; n < newSnap.messageNum; n++)
        cl.snapshots[n & PACKET_MASK].valid = 0;

    cl.snap = newSnap;
    cl.snap.ping = 999;
    for (int i = 0; i < PACKET_BACKUP; i++) {
        // Goes back from the newest sent packet to the first whose serverTime the player state has
        // reached. With commandTime 5000 and packets of 5040, 5020 and 5000, the third counts;
        // sent at realtime 8000 and matched at 8045, it gives a ping of 45. Without a match the
        // ping stays 999.
        const clientOutPacket_t *p = &conn.outPackets[(conn.channel.outgoingSequence - 1 - i) & PACKET_MASK];
        if (cl.snap.ps.commandTime >= p->serverTime) {
            cl.snap.ping = cls.realtime - p->realtime;
            break;
        }
    }

    cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;
    if (cl_shownet && cl_shownet->intValue == 3)
        Com_ConsolePrint("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum,
                         cl.snap.ping);
    cl.newSnapshots = 1;
}

// Merges the old snapshot's entities with the message's, both rising by number. With 3, 5 and 9 in
// the old one and 5 and 7 in the message, 3 is copied, 5 is read as a delta from its old state, 7
// as one from its baseline, and 9 is copied by the last loop.
void CL_ParsePacketEntities(msg_t *msg, const snapshotRecord_t *oldframe, snapshotRecord_t *newframe)
{
    // The running count is stored unmasked and masked only on access, so that CL_ReadSnapshot can
    // subtract two of them to tell a base's age.
    newframe->parseEntitiesNum = cl.parseEntitiesNum;
    newframe->numEntities = 0;

    int oldindex = 0;
    const entityState_t *oldstate = nullptr;
    // 99999 marks the end of the old list. It must lie above every entity number, so that the rest
    // of the message's entities go to their baselines and the copying loops stop.
    int oldnum = 99999;
    if (oldframe && oldframe->numEntities > 0) {
        oldstate = &cl.parseEntities[oldframe->parseEntitiesNum & CL_PARSE_ENTITIES_MASK];
        oldnum = oldstate->number;
    }
    int shownet = cl_shownet ? cl_shownet->intValue : 0;

    auto advanceOld = [&]() {
        oldindex++;
        if (!oldframe || oldindex >= oldframe->numEntities) {
            oldnum = 99999;
        } else {
            oldstate = &cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & CL_PARSE_ENTITIES_MASK];
            oldnum = oldstate->number;
        }
    };

    // Both lists are merged in entity order; a number that does not rise
    // would store entities out of order or twice.
    int lastnum = -1;
    for (;;) {
        int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
        if (newnum == ENTITYNUM_NONE)
            break;
        if (msg->readcount > msg->cursize)
            Com_RaiseError(ERRLEVEL_DROP, "CL_ParsePacketEntities: end of message");
        if (newnum <= lastnum)
            Com_RaiseError(ERRLEVEL_DROP, "CL_ParsePacketEntities: entity %i after %i", newnum, lastnum);
        // The number's width keeps it among the entities: it indexes the
        // baselines below.
        KEST_ASSERT(newnum >= 0 && newnum < ENTITYNUM_NONE);
        lastnum = newnum;

        while (oldnum < newnum) {
            if (shownet == 3)
                Com_ConsolePrint("%3i:  unchanged: %i\n", msg->readcount, oldnum);
            CL_StoreParsedEntity(msg, newframe, oldnum, oldstate, 1);
            advanceOld();
        }
        if (oldnum == newnum) {
            if (shownet == 3)
                Com_ConsolePrint("%3i:  delta: %i\n", msg->readcount, newnum);
            CL_StoreParsedEntity(msg, newframe, newnum, oldstate, 0);
            advanceOld();
            continue;
        }
        if (oldnum > newnum) {
            if (shownet == 3)
                Com_ConsolePrint("%3i:  baseline: %i\n", msg->readcount, newnum);
            CL_StoreParsedEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], 0);
        }
    }

    while (oldnum != 99999) {
        if (shownet == 3)
            Com_ConsolePrint("%3i:  unchanged: %i\n", msg->readcount, oldnum);
        CL_StoreParsedEntity(msg, newframe, oldnum, oldstate, 1);
        advanceOld();
    }

    if (cl_shownuments && cl_shownuments->intValue)
        Com_ConsolePrint("Entities in packet: %i\n", newframe->numEntities);
}

// Writes into the next place of the ring but advances the counters only for an entity that is
// kept. A removed one comes out of the delta read as ENTITYNUM_NONE, and its place is overwritten
// by the next.
void CL_StoreParsedEntity(msg_t *msg, snapshotRecord_t *frame, int number, const entityState_t *base,
                          int unchanged)
{
    entityState_t *state = &cl.parseEntities[cl.parseEntitiesNum & CL_PARSE_ENTITIES_MASK];
    if (unchanged)
        *state = *base;
    else
        MSG_ReadDeltaEntity(msg, base, state, number);
    if (state->number == ENTITYNUM_NONE)
        return;
    // A kept entity has the number it was parsed under (the delta read
    // sets it; an unchanged one is the old frame's entity of that number),
    // which the merge of the next delta and the visibility marks go by.
    KEST_ASSERT(state->number == number && number >= 0 && number < ENTITYNUM_NONE);

    if (conn.playerVisibility && state->number < CL_MAX_PLAYERS) {
        // A clear line of sight removes the mark at once, but it is set only after more than 600
        // of server time unseen: last seen at 10000, the flag is left alone at 10600 and set at
        // 10601.
        if (CL_PlayerVisibleToViewer(state)) {
            cl.lastSeenTime[state->number] = frame->serverTime;
            state->eFlags &= ~EF_ENGINE_MARK;
        } else if (frame->serverTime - cl.lastSeenTime[state->number] > 600) {
            state->eFlags |= EF_ENGINE_MARK;
        }
    }
    cl.parseEntitiesNum++;
    frame->numEntities++;
    // A snapshot's entities fit the ring whole.
    KEST_ASSERT(frame->numEntities <= CL_PARSE_ENTITIES);
}

// ---------------------------------------------------------------- player visibility

int CL_PlayerVisibleToViewer(const entityState_t *ent)
{
    // The eye comes from the last accepted snapshot, since cl.snap is replaced only after the
    // entities are parsed. A lean moves it along the view's right vector, itself rolled by half
    // the lean.
    vector3_t start = { cl.viewOrigin[0], cl.viewOrigin[1], cl.viewOrigin[2] };
    start[2] += cl.snap.ps.viewheight - 1;
    if (cl.snap.ps.leanf != 0.0f) {
        vector3_t angles = { cl.snap.ps.viewangles[0], cl.snap.ps.viewangles[1],
                             cl.snap.ps.viewangles[2] + cl.snap.ps.leanf * 0.5f };
        vector3_t forward, right, up;
        AnglesToVectors(angles, forward, right, up);
        for (int i = 0; i < 3; i++)
            start[i] += cl.snap.ps.leanf * right[i];
    }

    const float *t = ent->pos.trBase;
    vector3_t dir = { t[0] - start[0], t[1] - start[1], t[2] - start[2] };
    VectorNormalize(dir);
    static const float zAxis[3] = { 0, 0, 1 };
    vector3_t side;
    // The cross product with the vertical is level and square to the line of sight, so the
    // sideways offsets below spread across the player as the viewer sees him.
    CrossProduct(dir, zAxis, side);
    VectorNormalize(side);
    int crouched = ent->animMovetype != 0;
    float e = crouched ? 16.0f : 40.0f;

    // Each point is an offset from the player's origin, along side and then straight up; the first
    // is 40 up when standing and 16 when crouched. One unblocked trace is enough to count as
    // visible.
    struct {
        float sideScale;
        float up;
    } const points[7] = {
        { 0, e },
        { 0, e + 16 },
        { 0, 0 },
        { 18, 8 },
        { 10, crouched ? 28.0f : 52.0f },
        { -10, 2 },
        { -18, crouched ? 16.0f : 36.0f },
    };
    for (const auto &p : points) {
        vector3_t end;
        for (int i = 0; i < 3; i++)
            end[i] = t[i] + p.sideScale * side[i];
        end[2] += p.up;
        traceResult_t tr;
        CM_TraceBox(&tr, start, end, nullptr, nullptr, 0, 1, 0);
        if (tr.fraction == 1.0f)
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- config strings

void CL_ApplySystemInfo(void)
{
    const char *systemInfo = CL_ConfigString(CS_SYSTEMINFO);
    cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
    memset(cl.lastSeenTime, 0, sizeof(cl.lastSeenTime));
    // For a demo only the server id and the reset of the seen times apply; the cvars and pak lists
    // stay as they are.
    if (conn.demoPlaying)
        return;

    if (!atoi(Info_ValueForKey(systemInfo, "sv_cheats")))
        Cvar_RevertCheats();

    char paks[BIG_INFO_STRING], names[BIG_INFO_STRING];
    Ys_strncpyz(paks, Info_ValueForKey(systemInfo, "sv_paks"), sizeof(paks));
    Ys_strncpyz(names, Info_ValueForKey(systemInfo, "sv_pakNames"), sizeof(names));
    FS_SetServerPaks(paks, names);
    Ys_strncpyz(paks, Info_ValueForKey(systemInfo, "sv_referencedPaks"), sizeof(paks));
    Ys_strncpyz(names, Info_ValueForKey(systemInfo, "sv_referencedPakNames"), sizeof(names));
    FS_SetServerUsedPaks(paks, names);

    const char *s = systemInfo;
    for (;;) {
        char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
        Info_ReadNextPair(&s, key, value);
        if (!key[0])
            break;
        if (!Ys_stricmp(key, "fs_game")) {
            // Only a plain folder name passes: "a/b" is refused, and the loop goes on with the
            // next pair.
            if (strstr(value, "..") || strchr(value, '/') || strchr(value, '\\') || strchr(value, ':')) {
                Com_ConsolePrint("WARNING: server sent an unsafe fs_game \"%s\"; ignored\n", value);
                continue;
            }
            // Without the folder the file system would restart without the
            // interface module: the player goes back to the menu instead.
            if (value[0] && strcmp(value, Cvar_StringValue("fs_game")) && !FS_GameFolderInstalled(value))
                Com_RaiseError(ERRLEVEL_DROP, "The server's game folder \"%s\" is not installed", value);
        }
        // A server sets only what it publishes itself or what nothing here
        // registered: never a driver, a path or a password.
        if (!Cvar_SetFromServer(key, value))
            Com_DeveloperPrint("systeminfo: %s not taken from the server\n", key);
    }
    // Read after the loop, as sv_pure may be among the pairs just applied.
    cl_connectedToPureServer = Cvar_IntValue("sv_pure");
}

// The server sends a config string's text between quotes without escaping
// it, so it is taken raw from the quote that opens token 2 to the command's
// last quote: quotes, comment marks, backslashes and line breaks within are
// the text's own, and only the enclosing quotes (with the line end after
// them) are the command's. A text without quotes reads as it always did. A
// token 2 that is not quoted gives the tokens from 2 on, as any command's
// arguments; an unclosed quote, the rest of the command.
const char *CL_ConfigCommandText(const char *command, int *length)
{
    // The offset belongs to the command last split into tokens, so the caller must pass that same
    // text.
    int at = Cmd_ArgOffset(2);
    if (at < 0) {
        *length = 0;
        return "";
    }
    if (command[at] != '"') {
        const char *joined = Cmd_JoinArgsFrom(2);
        *length = (int)strlen(joined);
        return joined;
    }
    // For cs 5 "a "b" c" the text is a "b" c, 7 long. It points into the command and does not end
    // there, so callers must go by the length.
    const char *start = command + at + 1;
    const char *close = strrchr(start, '"');
    *length = close ? (int)(close - start) : (int)strlen(start);
    return start;
}

void CL_UpdateConfigString(const char *command)
{
    int index = atoi(Cmd_Arg(1));
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(ERRLEVEL_DROP, "configstring > MAX_CONFIGSTRINGS");
    static char text[BIG_INFO_STRING];
    int length;
    const char *raw = CL_ConfigCommandText(command, &length);
    if (length >= (int)sizeof(text))
        length = (int)sizeof(text) - 1;
    memcpy(text, raw, length);
    text[length] = 0;
    if (!strcmp(CL_ConfigString(index), text))
        return;

    static configStringStore_t old;
    // The strings are read back from this copy, because the store itself is wiped and refilled.
    // The rebuild also wins back the space of replaced texts.
    old = cl.gameState;
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    cl.gameState.dataCount = 1;
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        const char *s = i == index ? text : old.stringData + old.stringOffsets[i];
        // An empty string keeps offset 0, whose byte the memset left zero, and takes no space.
        if (!s[0])
            continue;
        CL_StoreConfigText(i, s);
    }
    if (index == CS_SYSTEMINFO)
        CL_ApplySystemInfo();
}

// ---------------------------------------------------------------- downloads

void CL_BeginDownload(const char *localName, const char *remoteName)
{
    Com_DeveloperPrint("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n"
                       "****************************\n",
                       localName, remoteName);
    Ys_strncpyz(conn.downloadName, localName, sizeof(conn.downloadName));
    Com_sprintf(conn.downloadTempName, sizeof(conn.downloadTempName), "%s.tmp", localName);
    Cvar_Assign("cl_downloadName", remoteName);
    Cvar_Assign("cl_downloadSize", "0");
    Cvar_Assign("cl_downloadCount", "0");
    Cvar_AssignNumber("cl_downloadTime", (float)cls.realtime);
    conn.downloadBlock = 0;
    conn.downloadCount = 0;
    CL_QueueReliableCommand(va("download %s", remoteName));
}

// Takes one pair off the front of the list per call and finishes once none is left. From
// "@r1@l1@r2@l2" it requests r1 as l1 and leaves "@r2@l2".
void CL_StartNextDownload(void)
{
    char *s = conn.downloadList;
    if (!*s) {
        CL_FinishDownloads();
        return;
    }
    if (*s == '@')
        s++;
    char *remote = s;
    char *sep = strchr(s, '@');
    if (!sep) {
        // a list without a local name is unusable: drop it
        conn.downloadList[0] = 0;
        CL_FinishDownloads();
        return;
    }
    *sep = 0;
    char *local = sep + 1;
    char *rest = strchr(local, '@');
    if (rest)
        *rest = 0;

    char remoteName[MAX_STRING_CHARS], localName[MAX_STRING_CHARS];
    Ys_strncpyz(remoteName, remote, sizeof(remoteName));
    Ys_strncpyz(localName, local, sizeof(localName));
    char remaining[MAX_STRING_CHARS];
    // A separate buffer is needed, as rest points into the very list that is written back below.
    // The leading @ is put back because it was zeroed to end the local name.
    if (rest) {
        remaining[0] = '@';
        Ys_strncpyz(remaining + 1, rest + 1, sizeof(remaining) - 1);
    } else {
        remaining[0] = 0;
    }
    CL_BeginDownload(localName, remoteName);
    conn.downloadRestart = 1;
    Ys_strncpyz(conn.downloadList, remaining, sizeof(conn.downloadList));
}

// After a download this reloads the file system, tells the server and returns without loading; the
// flag is then clear, so a later call goes on to the load. With no download made, it loads at
// once.
void CL_FinishDownloads(void)
{
    if (conn.downloadRestart) {
        conn.downloadRestart = 0;
        FS_Reload(conn.checksumFeed);
        CL_QueueReliableCommand("donedl");
        return;
    }

    cls.state = CONN_LOADING;
    Com_EventLoop();
    // Handling events can change the state; the load is then given up.
    if (cls.state != CONN_LOADING)
        return;
    Cvar_Assign("r_uiFullScreen", "0");
    CL_ResetMemoryForLoad();
    cls.cgameStarted = 1;
    CL_InitCGame();
    // Sent only after the cgame's start, so that the list can take in the paks used by it.
    CL_SendPureChecksums();
    CL_SendClientPacket();
    CL_SendClientPacket();
    CL_SendClientPacket();
}

void CL_BeginMapDownloads(void)
{
    // The pending list is empty unless something filled it: then this
    // finishes at once.
    CL_StartNextDownload();
}
