// Client slots: dropping, entering the world, user commands; and the entry
// points of the connection, snapshot and master-server handling, which are
// thin until those exchanges are spoken.
#include "server/server.h"

#include <stdlib.h>

void SV_DisconnectClient(serverClient_t *client, const char *reason)
{
    if (client->state == CS_ZOMBIE)
        return;
    if (!client->entity || !(client->entity->r.serverFlags & SVF_BOT)) {
        for (int i = 0; i < MAX_CHALLENGES; i++) {
            if (NET_CompareAdr(client->channel.remoteAddress, svs.challengeTable[i].address)) {
                svs.challengeTable[i].connected = 0;
                break;
            }
        }
    }
    if (client->downloadFile) {
        FS_CloseHandle(client->downloadFile);
        client->downloadFile = 0;
    }
    client->downloadName[0] = 0;
    for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
        if (client->downloadBlocks[i]) {
            Z_Free(client->downloadBlocks[i]);
            client->downloadBlocks[i] = nullptr;
        }
    }

    SV_SendReliableCommand(nullptr, "print \"[lof]%s^7 [lon]%s\n\"", client->name, reason);
    Com_DeveloperPrint("Going to CS_ZOMBIE for %s\n", client->name);
    client->state = CS_ZOMBIE;
    if (gvm)
        VM_Call(gvm, GE_CLIENT_DISCONNECT, SV_ClientNum(client));
    SV_SendReliableCommand(client, "disconnect \"%s\"", reason);
    if (SV_ClientIsBot(client))
        SV_BotFreeClient(SV_ClientNum(client));
    SV_SetUserinfo(SV_ClientNum(client), "");

    int i;
    for (i = 0; i < sv_maxclients->intValue; i++) {
        if (svs.clients[i].state >= CS_CONNECTED)
            break;
    }
    if (i == sv_maxclients->intValue)
        SV_ForceHeartbeat();
}

void SV_ApplyUserinfo(serverClient_t *client)
{
    Ys_strncpyz(client->name, Info_ValueForKey(client->userinfo, "name"), sizeof(client->name));

    const char *rate = Info_ValueForKey(client->userinfo, "rate");
    if (rate[0]) {
        client->rate = atoi(rate);
        if (client->rate < 1000)
            client->rate = 1000;
        else if (client->rate > 90000)
            client->rate = 90000;
    } else {
        client->rate = 3000;
    }

    const char *handicap = Info_ValueForKey(client->userinfo, "handicap");
    if (handicap[0]) {
        int value = atoi(handicap);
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
        client->snapshotInterval = 1000 / value;
    } else {
        client->snapshotInterval = 50;
    }
}

void SV_ClientBeginPlaying(serverClient_t *client, const usercmd_t *firstCommand)
{
    int n = SV_ClientNum(client);
    Com_DeveloperPrint("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
    client->state = CS_ACTIVE;
    gameEntity_t *ent = SV_GameEntityByNum(n);
    ent->s.number = n;
    client->entity = ent;
    client->deltaBaseMessage = -1;
    client->snapshotDueTime = svs.time;
    client->lastUserCommand = *firstCommand;
    VM_Call(gvm, GE_CLIENT_BEGIN, n);
}

void SV_ApplyUsercmd(serverClient_t *client, const usercmd_t *command)
{
    client->lastUserCommand = *command;
    if (client->state != CS_ACTIVE)
        return;
    VM_Call(gvm, GE_CLIENT_THINK, SV_ClientNum(client));
}

void SV_RunClientCommand(serverClient_t *client, const char *text, int allowedToGame)
{
    Cmd_Tokenize(text);
    if (allowedToGame && sv.state == SV_STATE_GAME && gvm)
        VM_Call(gvm, GE_CLIENT_COMMAND, SV_ClientNum(client));
}

int SV_ChannelReceive(serverClient_t *client, msg_t *msg)
{
    return Netchan_Receive(&client->channel, msg);
}

// Connected clients' messages are read once the client exchange is spoken.
void SV_ParseClientMessage(serverClient_t *client, msg_t *msg)
{
    (void)client;
    (void)msg;
}

void SV_OutOfBandPacket(netAddress_t from, msg_t *msg)
{
    (void)msg;
    Com_DeveloperPrint("bad connectionless packet from %s\n", NET_AdrToText(from));
}

void SV_SendSnapshots(void)
{
}

void SV_SnapshotToClient(serverClient_t *client)
{
    (void)client;
}

void SV_SendHeartbeats(const char *tag)
{
    (void)tag;
}

void SV_SendFinalHeartbeat(void)
{
    svs.heartbeatDueTime = -9999;
    SV_SendHeartbeats(FINAL_HEARTBEAT_TAG);
}

void SV_ForceHeartbeat(void)
{
    svs.heartbeatDueTime = -9999999;
}

void SV_SendGameCompleteStatus(void)
{
}
