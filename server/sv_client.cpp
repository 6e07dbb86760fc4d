// Client connections: admission, the game state, entering the world,
// dropping, and everything a connected client sends.
#include "server/server.h"

#include <stdlib.h>

// ---------------------------------------------------------------- helpers

static int SV_ConnectedCount(void)
{
    // Counts clients from CS_CONNECTED upward, which relies on the order of the state values. Free
    // slots and dropped clients in CS_ZOMBIE are not meant to count, as SV_DisconnectClient uses
    // this to notice an empty server.
    int count = 0;
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        if (svs.clients[i].state >= CS_CONNECTED)
            count++;
    }
    return count;
}

// The slot a requester owns already: same host and either the same yport
// or the same port.
static int SV_SlotMatchesRequester(const serverClient_t *cl, netAddress_t from, int yport)
{
    if (!NET_CompareBaseAdr(from, cl->channel.remoteAddress))
        return 0;
    // An address translator may give the same client a new source port, which its yport survives.
    // The port comparison covers the opposite case, a new yport from the same port.
    return cl->channel.yport == yport || from.port == cl->channel.remoteAddress.port;
}

// The "ip" key is the server's word, never the client's.
static void SV_SetUserinfoAddress(serverClient_t *cl)
{
    netAddress_t adr = cl->channel.remoteAddress;
    Info_SetValueForKey(cl->userinfo, "ip", adr.type == ADDR_LOOPBACK ? "localhost" : NET_AdrToText(adr));
}

// ---------------------------------------------------------------- connect

void SVC_DirectConnect(netAddress_t from)
{
    Com_DeveloperPrint("SVC_DirectConnect ()\n");
    char userinfo[MAX_INFO_STRING];
    Ys_strncpyz(userinfo, Cmd_Arg(1), sizeof(userinfo));

    // A missing key reads as an empty text and so as version 0, which is refused like any other
    // mismatch.
    int version = atoi(Info_ValueForKey(userinfo, "protocol"));
    if (version != PROTOCOL_VERSION) {
        NET_SendConnectionlessText(NETSRC_SERVER, from, "print\nServer uses protocol version %i.\n",
                                   PROTOCOL_VERSION);
        Com_DeveloperPrint("    rejected connect from version %i\n", version);
        return;
    }
    int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
    int yport = atoi(Info_ValueForKey(userinfo, "yport"));
    int maxClients = sv_maxclients->intValue;

    // A repeated connect is held off before anything else is spent on it. With a limit of 3 and a
    // last connect at 10000, requests before 13000 are dropped without a reply. Only the first
    // matching slot is looked at, whatever its state.
    for (int i = 0; i < maxClients; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (!SV_SlotMatchesRequester(cl, from, yport))
            continue;
        if (svs.time - cl->connectTime < sv_reconnectlimit->intValue * 1000) {
            Com_DeveloperPrint("%s:reconnect rejected : too soon\n", NET_AdrToText(from));
            return;
        }
        break;
    }

    challengeEntry_t *record = NULL;
    // The local player sends no packets over the network, so there is no address to prove and no
    // ping to measure.
    if (from.type == ADDR_LOOPBACK) {
        Info_SetValueForKey(userinfo, "ip", "localhost");
    } else {
        if (!SV_ChallengeValid(from, challenge)) {
            NET_SendConnectionlessText(NETSRC_SERVER, from, "print\nNo or bad challenge for address.\n");
            return;
        }
        Info_SetValueForKey(userinfo, "ip", NET_AdrToText(from));
        // The ping needs the time the challenge went out; when a flood of
        // requests took its record, the player still gets in, unmeasured.
        record = SV_ChallengeRecord(from, challenge);
        int index = record ? (int)(record - svs.challengeTable) : -1;
        int ping = 0;
        if (record) {
            // The first measurement is kept for repeated attempts. If the challenge went out at
            // 1000 and the connect came at 1050, the ping is 50; a retry at 3050 would otherwise
            // measure 2050 and could fail the upper limit.
            if (!record->firstPing)
                record->firstPing = svs.time - record->pingTime;
            ping = record->firstPing;
            Com_ConsolePrint("Client %i connecting with %i challenge ping\n", index, ping);
        } else {
            Com_ConsolePrint("Client connecting with no challenge ping: its record was taken\n");
        }

        // Ping limits apply only where a ping was measured and the peer is not on the local
        // network. A limit of 0 is switched off.
        if (record && !Sys_AddressIsLocalNet(from)) {
            if (sv_minPing->intValue && ping < sv_minPing->intValue) {
                NET_SendConnectionlessText(NETSRC_SERVER, from, "print\nServer is for high pings only\n");
                Com_DeveloperPrint("Client %i rejected on a too low ping\n", index);
                return;
            }
            if (sv_maxPing->intValue && ping > sv_maxPing->intValue) {
                NET_SendConnectionlessText(NETSRC_SERVER, from, "print\nServer is for low pings only\n");
                Com_DeveloperPrint("Client %i rejected on a too high ping: %i\n", index, ping);
                return;
            }
        }
    }

    serverClient_t *slot = NULL;
    // A client that comes back while its old slot is still in use takes that slot over, instead of
    // filling a second one.
    for (int i = 0; i < maxClients; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state != CS_FREE && SV_SlotMatchesRequester(cl, from, yport)) {
            Com_ConsolePrint("%s:reconnect\n", NET_AdrToText(from));
            slot = cl;
            break;
        }
    }

    if (!slot) {
        // An empty private password opens no private slots.
        const char *password = Info_ValueForKey(userinfo, "password");
        // The first slots are reserved for holders of the private password. With 8 slots and 2 of
        // them private, the search starts at 2 for others and at 0 for a holder.
        int start = SV_ClampedPrivateClients();
        if (sv_privatePassword->text[0] && !strcmp(password, sv_privatePassword->text))
            start = 0;
        for (int i = start; i < maxClients; i++) {
            if (svs.clients[i].state == CS_FREE) {
                slot = &svs.clients[i];
                break;
            }
        }
        if (!slot) {
            if (from.type != ADDR_LOOPBACK) {
                NET_SendConnectionlessText(NETSRC_SERVER, from, "print\nServer is full.\n");
                Com_DeveloperPrint("Rejected a connection.\n");
                return;
            }
            // The local player of a listen server displaces a bot.
            int bots = 0;
            for (int i = start; i < maxClients; i++) {
                if (SV_ClientIsBot(&svs.clients[i]))
                    bots++;
            }
            // A bot gives way only when every slot open to this player holds one. With 8 slots and
            // a start of 2, that takes 6 bots; otherwise the connect ends in an error.
            if (bots != maxClients - start || maxClients <= start)
                Com_RaiseError(ERRLEVEL_DROP, "server is full on local connect\n");
            slot = &svs.clients[maxClients - 1];
            // The bot is dropped in the regular way before its slot is wiped, so the game module
            // and the other players hear of it.
            SV_DisconnectClient(slot, "only bots on server");
        }
    }

    int clientNum = SV_ClientNum(slot);
    // Nothing of the last occupant may survive, so all fields start at zero. What the game module
    // may need for its decision, such as entity, channel and userinfo, has to be filled in before
    // the call below.
    memset(slot, 0, sizeof(*slot));
    slot->entity = SV_GameEntityByNum(clientNum);
    slot->challenge = challenge;
    Netchan_Open(NETSRC_SERVER, &slot->channel, from, yport);
    Ys_strncpyz(slot->userinfo, userinfo, sizeof(slot->userinfo));

    // The 1 says this is a new connection and the 0 that it is no bot. Text in the result is the
    // reason for a refusal, which is passed on to the peer.
    const char *denied = SV_GameResultText(VM_Call(gvm, GE_CLIENT_CONNECT, clientNum, 1, 0));
    if (denied) {
        NET_SendConnectionlessText(NETSRC_SERVER, from, "print\n%s\n", denied);
        Com_DeveloperPrint("Game rejected a connection: %s.\n", denied);
        return;
    }

    // Done only after the module's call, so the rate, name and snapshot interval follow the
    // userinfo as it stands in the slot by then.
    SV_ApplyUserinfo(slot);
    // The stored ping has served its purpose. A later connect on the same challenge record is
    // measured afresh.
    if (record)
        record->firstPing = 0;
    NET_SendConnectionlessText(NETSRC_SERVER, from, "connectResponse");
    Com_DeveloperPrint("Going from CS_FREE to CS_CONNECTED for %s\n", slot->name);
    slot->state = CS_CONNECTED;
    slot->snapshotDueTime = svs.time;
    slot->lastReceiveTime = svs.time;
    slot->connectTime = svs.time;
    // No game state has been sent yet. As -1 is below any acknowledgement that
    // SV_ParseClientMessage accepts, the client's first message with a foreign server id brings it
    // one.
    slot->gamestateMessage = -1;

    // The first player and the last free slot both change how the server should be listed, so a
    // heartbeat goes out at once.
    int count = SV_ConnectedCount();
    if (count == 1 || count == maxClients)
        SV_ForceHeartbeat();
}

// ---------------------------------------------------------------- userinfo

void SV_ApplyUserinfo(serverClient_t *client)
{
    Ys_strncpyz(client->name, Info_ValueForKey(client->userinfo, "name"), sizeof(client->name));

    // Clients on the local network get a rate beyond the usual limit, unless dedicated is 2. Their
    // own "rate" key is then not read.
    if (Sys_AddressIsLocalNet(client->channel.remoteAddress) && Cvar_IntValue("dedicated") != 2) {
        client->rate = 99999;
    } else {
        const char *rate = Info_ValueForKey(client->userinfo, "rate");
        if (rate[0]) {
            // Rates are held between 1000 and 90000: "500" becomes 1000 and "200000" becomes
            // 90000. Text that is no number reads as 0 and ends at 1000 too.
            client->rate = atoi(rate);
            if (client->rate < 1000)
                client->rate = 1000;
            else if (client->rate > 90000)
                client->rate = 90000;
        } else {
            client->rate = 3000;
        }
    }

    const char *handicap = Info_ValueForKey(client->userinfo, "handicap");
    if (handicap[0]) {
        int value = atoi(handicap);
        // Only 1 to 100 in at most four characters is kept. "150", "0" and "00050" are all
        // rewritten to "100" in the userinfo itself, so later readers see the corrected value.
        if (value <= 0 || value > 100 || strlen(handicap) > 4)
            Info_SetValueForKey(client->userinfo, "handicap", "100");
    }

    const char *snaps = Info_ValueForKey(client->userinfo, "snaps");
    if (snaps[0]) {
        int value = atoi(snaps);
        if (value < 1)
            value = 1;
        else if (value > 30)
            value = 30;
        // Snapshots per second become milliseconds between them: 20 gives 50, 30 gives 33. The
        // clamp to at least 1 also keeps the division from dividing by zero.
        client->snapshotInterval = 1000 / value;
    } else {
        client->snapshotInterval = 50;
    }
}

// ---------------------------------------------------------------- game state

void SV_SendClientGameState(serverClient_t *client)
{
    Com_DeveloperPrint("SV_SendClientGameState() for %s\n", client->name);
    Com_DeveloperPrint("Going from CS_CONNECTED to CS_PRIMED for %s\n", client->name);
    // A client may come here again when its game state was lost or the map changed. It falls back
    // to CS_PRIMED and enters the world anew with its next moves.
    client->state = CS_PRIMED;
    // The pak check must be passed again for this game state, as the feed it is mixed with is sent
    // along below.
    client->pureState = 0;
    // Noted before sending. SV_ParseClientMessage sends the game state again only when the client
    // acknowledges something later than this and still has the wrong server id.
    client->gamestateMessage = client->channel.outgoingSequence;

    unsigned char buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, client->clientCommandSequence);
    SV_WritePendingReliable(client, &msg);

    MSG_WriteByte(&msg, SVC_GAMESTATE);
    MSG_WriteLong(&msg, client->serverCommandSequence);
    // Empty strings are left out, so the client must take an index it was not sent as empty.
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (!sv.configStrings[i] || !sv.configStrings[i][0])
            continue;
        MSG_WriteByte(&msg, SVC_CONFIGSTRING);
        MSG_WriteShort(&msg, i);
        MSG_WriteLongString(&msg, sv.configStrings[i]);
    }
    static const entityState_t nullState = {};
    for (int i = 0; i < MAX_GENTITIES; i++) {
        // Number 0 marks a record without a baseline. The others are written as differences from
        // an all-zero state, which both sides have without any exchange.
        const entityState_t *base = &sv.entityRecords[i].baseline;
        if (!base->number)
            continue;
        MSG_WriteByte(&msg, SVC_BASELINE);
        MSG_WriteDeltaEntity(&msg, &nullState, base, 1);
    }
    MSG_WriteByte(&msg, SVC_END);
    MSG_WriteLong(&msg, SV_ClientNum(client));
    // The client needs the feed for its pak checksum key and for the key of its user moves.
    MSG_WriteLong(&msg, sv.pakChecksumFeed);

    // A cut game state would leave the client with a broken world.
    if (msg.overflowed) {
        Com_ConsolePrint("WARNING: gamestate overflowed for %s\n", client->name);
        SV_DisconnectClient(client, "gamestate overflowed");
        return;
    }
    Com_DeveloperPrint("Sending %i bytes in gamestate to client: %i\n", msg.cursize, SV_ClientNum(client));
    SV_TransmitClientMessage(&msg, client);
}

void SV_MakeClientActive(serverClient_t *client)
{
    int n = SV_ClientNum(client);
    // State and entity are set before the call, so the game module finds a complete client when it
    // starts the player.
    client->state = CS_ACTIVE;
    gameEntity_t *ent = SV_GameEntityByNum(n);
    ent->s.number = n;
    client->entity = ent;
    // -1 means there is no earlier snapshot to build on, so the first one in the world must not be
    // a delta.
    client->deltaBaseMessage = -1;
    client->snapshotDueTime = svs.time;
    VM_Call(gvm, GE_CLIENT_BEGIN, n);
}

void SV_ClientBeginPlaying(serverClient_t *client, const usercmd_t *firstCommand)
{
    Com_DeveloperPrint("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
    // The command is stored first, so it is in place when the game module begins the player.
    client->lastUserCommand = *firstCommand;
    SV_MakeClientActive(client);
}

// ---------------------------------------------------------------- dropping

// A bot leaves its slot: the game module frees it, and the disconnect
// below frees a bot's slot the same way.
void SV_BotFreeClient(int client)
{
    // The number can come straight from the game module, so it is checked before it indexes the
    // table.
    if (client < 0 || client >= sv_maxclients->intValue)
        Com_RaiseError(ERRLEVEL_DROP, "SV_BotFreeClient: bad clientNum: %i", client);
    serverClient_t *cl = &svs.clients[client];
    cl->state = CS_FREE;
    cl->name[0] = 0;
    // A slot may have no entity yet. Clearing the flag keeps the next occupant from passing for a
    // bot.
    if (cl->entity)
        cl->entity->r.serverFlags &= ~SVF_BOT;
}

void SV_DisconnectClient(serverClient_t *client, const char *reason)
{
    // A client already dropped is left alone. This makes repeated drops harmless, including one
    // that the game module asks for during the drop itself.
    if (client->state == CS_ZOMBIE)
        return;
    if (client->downloadFile) {
        FS_CloseHandle(client->downloadFile);
        client->downloadFile = 0;
    }
    // The name must go with the file: while it is set, SV_ParseClientMessage lets messages with an
    // old server id through.
    client->downloadName[0] = 0;
    for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
        if (client->downloadBlocks[i]) {
            Z_Free(client->downloadBlocks[i]);
            client->downloadBlocks[i] = nullptr;
        }
    }

    // Everyone is told while the name is still there, as SV_BotFreeClient empties it for bots.
    SV_SendReliableCommand(nullptr, "print \"[lof]%s^7 [lon]%s\n\"", client->name, reason);
    Com_DeveloperPrint("Going to CS_ZOMBIE for %s\n", client->name);
    // Set before the module is called, so that a nested call for the same client returns at once.
    client->state = CS_ZOMBIE;
    if (gvm)
        VM_Call(gvm, GE_CLIENT_DISCONNECT, SV_ClientNum(client));
    SV_SendReliableCommand(client, "disconnect \"%s\"", reason);
    // A bot has no peer that still needs the disconnect message, so its slot goes from CS_ZOMBIE
    // straight to CS_FREE.
    if (SV_ClientIsBot(client))
        SV_BotFreeClient(SV_ClientNum(client));
    SV_SetUserinfo(SV_ClientNum(client), "");

    // The server has just become empty, which is worth a heartbeat of its own.
    if (!SV_ConnectedCount())
        SV_ForceHeartbeat();
}

// ---------------------------------------------------------------- client commands

static void SV_ClientUserinfoCommand(serverClient_t *client)
{
    // The client's text replaces the whole userinfo, so the server's "ip" key has to be set again
    // before the rest is applied. The game module is told last, when all derived fields are up to
    // date.
    Ys_strncpyz(client->userinfo, Cmd_Arg(1), sizeof(client->userinfo));
    SV_SetUserinfoAddress(client);
    SV_ApplyUserinfo(client);
    VM_Call(gvm, GE_USERINFO_CHANGED, SV_ClientNum(client));
}

static void SV_ClientDisconnectCommand(serverClient_t *client)
{
    SV_DisconnectClient(client, "disconnected");
}

#define MAX_PURE_CHECKSUMS 1024

static int SV_PakCheckPasses(void)
{
    int argc = Cmd_ArgCount();
    if (argc < 2)
        return 0;
    // With "cp 5 9 9" there are 4 arguments, so count is 2: the sums are 5 and 9, and the last 9
    // is the key.
    int count = argc - 2; // checksums; the last argument is the key
    int sums[MAX_LINE_TOKENS];
    for (int i = 0; i < count; i++)
        sums[i] = atoi(Cmd_Arg(i + 1));
    int key = atoi(Cmd_Arg(argc - 1));

    int pure[MAX_PURE_CHECKSUMS];
    int pureCount = 0;
    const char *p = FS_PakPureChecksumList();
    // The list is read as decimal numbers until the text ends, something else than a number turns
    // up, or the table is full.
    while (p && *p && pureCount < MAX_PURE_CHECKSUMS) {
        char *end;
        long v = strtol(p, &end, 10);
        if (end == p)
            break;
        pure[pureCount++] = (int)v;
        p = end;
    }

    int mix = sv.pakChecksumFeed;
    for (int i = 0; i < count; i++) {
        // Each checksum may appear once. Two equal ones would cancel out in the mix below and
        // leave no trace in the key.
        for (int j = i + 1; j < count; j++) {
            if (sums[i] == sums[j])
                return 0;
        }
        int j;
        // A single checksum that is not on the server's own list fails the whole check.
        for (j = 0; j < pureCount; j++) {
            if (pure[j] == sums[i])
                break;
        }
        if (j == pureCount)
            return 0;
        mix ^= sums[i];
    }
    // The count is mixed in last. With a feed of 7 and the sums 5 and 9, the steps are 7 ^ 5 = 2,
    // 2 ^ 9 = 11 and 11 ^ 2 = 9, so the key must be 9.
    mix ^= count;
    return mix == key;
}

static void SV_ClientPakCheckCommand(serverClient_t *client)
{
    // On a server that is not pure the answer is ignored and pureState keeps its value.
    if (!sv_pure->intValue)
        return;
    if (SV_PakCheckPasses()) {
        client->pureState = 1;
        return;
    }
    // Starting from 0, one failure gives -1 and is forgiven, and the second gives -2 and drops the
    // client. A client that had passed starts from 1 and has one failure more.
    client->pureState--;
    if (client->pureState < -1) {
        // Send what is queued before the drop, so the client learns why.
        client->state = CS_ACTIVE;
        client->snapshotDueTime = -1;
        SV_SnapshotToClient(client);
        SV_DisconnectClient(client, "Unpure client detected. Invalid files referenced!");
    }
}

static void SV_ClientPakResetCommand(serverClient_t *client)
{
    // Back to unchecked: on a pure server, moves that arrive before a new passing "cp" get the
    // client dropped.
    client->pureState = 0;
}

typedef struct {
    const char *name;
    void (*handler)(serverClient_t *client);
} clientCommand_t;

// Commands the server handles itself. Names are matched exactly, upper and lower case included,
// and a match is not passed on to the game module.
static const clientCommand_t sv_clientCommands[] = {
    { "userinfo", SV_ClientUserinfoCommand },
    { "disconnect", SV_ClientDisconnectCommand },
    { "cp", SV_ClientPakCheckCommand },
    { "vdr", SV_ClientPakResetCommand },
};

void SV_RunClientCommand(serverClient_t *client, const char *text, int allowedToGame)
{
    // Handlers and the game module both read their arguments from this tokenized line, so it must
    // be split before either is called.
    Cmd_Tokenize(text);
    for (const clientCommand_t &c : sv_clientCommands) {
        if (!strcmp(Cmd_Arg(0), c.name)) {
            c.handler(client);
            return;
        }
    }
    // allowedToGame holds back only the game module. The commands in the table run even while the
    // client is being throttled.
    if (allowedToGame && sv.state == SV_STATE_GAME && gvm)
        VM_Call(gvm, GE_CLIENT_COMMAND, SV_ClientNum(client));
}

// 0 when the client was dropped and reading must stop.
static int SV_ParseClientCommand(serverClient_t *client, msg_t *msg)
{
    // Number and text are both read before the check for a repeat, as the reader has to move past
    // them to reach the next operation.
    int sequence = MSG_ReadLong(msg);
    char text[MAX_STRING_CHARS];
    Ys_strncpyz(text, MSG_ReadString(msg), sizeof(text));
    // Commands are resent until they are acknowledged, so one that has already run is skipped
    // without being an error.
    if (sequence <= client->clientCommandSequence)
        return 1;

    Com_DeveloperPrint("clientCommand: %s : %i : %s\n", client->name, sequence, text);
    if (sequence > client->clientCommandSequence + 1) {
        // The count names the span from the last command run to this one,
        // both ends included.
        Com_ConsolePrint("Client %s lost %i clientCommands\n", client->name,
                         sequence - client->clientCommandSequence + 1);
        // A gap cannot be filled any more, and running later commands without the missing ones
        // would break their order.
        SV_DisconnectClient(client, "Lost reliable commands");
        return 0;
    }

    int allowed = 1;
    // Only the beginnings are compared, so longer commands that start with one of these words are
    // exempt too.
    int exempt = !strncmp(text, "team", 4) || !strncmp(text, "setspawnpt", 10) || !strncmp(text, "score", 5);
    if (!exempt) {
        if (!Cvar_IntValue("cl_running") && client->state == CS_ACTIVE && sv_floodProtect->intValue &&
            svs.time < client->commandFloodTime) {
            Cmd_Tokenize(text);
            Com_DeveloperPrint("client text ignored for %s: %s\n", client->name, Cmd_Arg(0));
            allowed = 0;
        }
        // The wait starts over with each command that is not exempt, even an ignored one. After
        // one at 1000 the next is free from 1800; one sent at 1500 is ignored and moves that to
        // 2300.
        client->commandFloodTime = svs.time + 800;
    }

    SV_RunClientCommand(client, text, allowed);
    // An ignored command counts as received as well, or the next one would look like a gap.
    client->clientCommandSequence = sequence;
    Ys_strncpyz(client->lastClientCommandText, text, sizeof(client->lastClientCommandText));
    return 1;
}

// ---------------------------------------------------------------- user commands

void SV_ApplyUsercmd(serverClient_t *client, const usercmd_t *command)
{
    // The command is stored in any state, but the game module lets the player act on it only when
    // the client is in the world. The state is checked per command, so a client dropped halfway
    // through a batch stops there.
    client->lastUserCommand = *command;
    if (client->state != CS_ACTIVE)
        return;
    VM_Call(gvm, GE_CLIENT_THINK, SV_ClientNum(client));
}

// The client keys its moves on the command as its message reader gave it:
// '%' and bytes above 127 arrive as '.'.
static int SV_ReceivedTextHash(const char *command)
{
    // Room for the 32 characters that go into the hash and a terminator. A command such as "50%"
    // is hashed as "50.".
    char received[33];
    int i;
    for (i = 0; i < 32 && command[i]; i++) {
        unsigned char c = (unsigned char)command[i];
        received[i] = c == '%' || c > 127 ? '.' : (char)c;
    }
    received[i] = 0;
    return Com_TextHash(received, 32);
}

static void SV_ParseUserMoves(serverClient_t *client, msg_t *msg, int delta)
{
    // Moves sent without delta show that the client has no usable snapshot, so the next one must
    // be complete.
    client->deltaBaseMessage = delta ? client->lastAckedMessage : -1;

    int count = MSG_ReadByte(msg);
    if (count < 1) {
        Com_ConsolePrint("cmdCount < 1\n");
        return;
    }
    // The count comes from the client and sizes the reads into commands[], so it is checked before
    // the loop.
    if (count > MAX_PACKET_USERCMDS) {
        Com_ConsolePrint("cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }

    // The commands are kept in a ring, and the mask finds the slot of the one last acknowledged.
    // It relies on MAX_RELIABLE_COMMANDS being a power of two.
    const char *lastCommand =
        client->serverCommands[client->serverCommandAcked & (MAX_RELIABLE_COMMANDS - 1)];
    // Both sides must arrive at the same key: the client from what it received, the server from
    // what the client acknowledged. A difference in any of the three parts garbles the moves.
    int key = client->lastAckedMessage ^ sv.pakChecksumFeed ^ SV_ReceivedTextHash(lastCommand);
    usercmd_t commands[MAX_PACKET_USERCMDS];
    usercmd_t nullCommand = {};
    const usercmd_t *from = &nullCommand;
    for (int i = 0; i < count; i++) {
        // The first command is a delta from an all-zero one and each later one from its
        // predecessor, so they have to be read in order and none can be skipped.
        MSG_ReadDeltaUserCmdKeyed(msg, key, from, &commands[i]);
        from = &commands[i];
    }

    // Pings come from the first acknowledgement of a message still in the
    // window; later or older ones would inflate them.
    int acked = client->lastAckedMessage;
    if (acked < client->channel.outgoingSequence &&
        acked >= client->channel.outgoingSequence - PACKET_BACKUP) {
        snapshotFrame_t *frame = &client->snapshotFrames[acked & PACKET_MASK];
        if (frame->ackTime == -1)
            frame->ackTime = svs.time;
    }

    // The first moves after a game state bring the client into the world. commands[0] becomes its
    // last command, so outside game type 2 the loop below does not run it a second time.
    if (client->state == CS_PRIMED)
        SV_ClientBeginPlaying(client, &commands[0]);

    // On a pure server the pak check has to be passed before the first moves arrive. An unanswered
    // check, still at 0, counts as a failed one here.
    if (sv_pure->intValue && client->pureState <= 0) {
        SV_DisconnectClient(client, "Unpure client detected. Invalid files referenced!");
        return;
    }
    // A client that is not in the world has no snapshots to build on.
    if (client->state != CS_ACTIVE) {
        client->deltaBaseMessage = -1;
        return;
    }

    // In game type 2 the filter against commands already run is left out, so repeated ones run
    // again.
    int replay = Cvar_IntValue("g_gametype") == 2;
    int last = commands[count - 1].serverTime;
    // Packets may repeat earlier commands. If the last one run was at 150 and a packet brings 100,
    // 150 and 200, only 200 runs. Times later than the packet's final command are out of order and
    // are skipped.
    for (int i = 0; i < count; i++) {
        if (commands[i].serverTime > last)
            continue;
        if (!replay && commands[i].serverTime <= client->lastUserCommand.serverTime)
            continue;
        SV_ApplyUsercmd(client, &commands[i]);
    }
}

// ---------------------------------------------------------------- client messages

void SV_ParseClientMessage(serverClient_t *client, msg_t *msg)
{
    MSG_SetHuffmanMode(msg);
    int serverId = MSG_ReadLong(msg);
    client->lastAckedMessage = MSG_ReadLong(msg);
    // A negative number cannot be a message of ours, and it would also reach the frame lookup and
    // the key of the moves.
    if (client->lastAckedMessage < 0)
        return;
    client->serverCommandAcked = MSG_ReadLong(msg);
    // An acknowledgement too old, or of commands never sent, is not trusted.
    if (client->serverCommandAcked < client->serverCommandSequence - MAX_RELIABLE_COMMANDS ||
        client->serverCommandAcked > client->serverCommandSequence) {
        // Taking everything as acknowledged brings the value back into the range the command ring
        // can serve. The rest of the message is dropped.
        client->serverCommandAcked = client->serverCommandSequence;
        return;
    }

    // The client still belongs to another map or round, so its commands and moves mean nothing
    // here. A client in the middle of a download is let through all the same.
    if (serverId != sv.serverId && !client->downloadName[0]) {
        // The id from before a restart in place: the client has yet to notice the restart and
        // needs no new game state.
        if (serverId == sv.previousServerId)
            return;
        // The client has seen a message later than its game state and still has a wrong id, so the
        // game state was lost. A new client, with -1 stored, gets its first one this way.
        if (client->lastAckedMessage > client->gamestateMessage) {
            Com_DeveloperPrint("%s : dropped gamestate, resending\n", client->name);
            SV_SendClientGameState(client);
        }
        return;
    }

    for (;;) {
        int op = MSG_ReadByte(msg);
        if (op == CLC_END)
            return;
        if (op == CLC_CLIENT_COMMAND) {
            // A command such as "disconnect" can drop the client while its message is being read,
            // so the state is checked after each one.
            if (!SV_ParseClientCommand(client, msg) || client->state == CS_ZOMBIE)
                return;
            continue;
        }
        if (op == CLC_MOVE || op == CLC_MOVE_NODELTA) {
            // Moves are the last thing read from a message, and whatever follows them is ignored.
            SV_ParseUserMoves(client, msg, op == CLC_MOVE);
            return;
        }
        // Operations carry no length, so after an unknown one there is no telling where the next
        // begins.
        Com_ConsolePrint("WARNING: bad command byte for client %i\n", SV_ClientNum(client));
        return;
    }
}
