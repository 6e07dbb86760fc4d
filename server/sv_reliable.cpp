// Config strings, userinfo and the reliable-command queue: what the server
// tells its clients, read and written by the game, the commands and the
// connections alike.
#include "server/server.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static int SV_EntityFlags(const serverClient_t *client)
{
    return client->entity ? client->entity->r.serverFlags : 0;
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
