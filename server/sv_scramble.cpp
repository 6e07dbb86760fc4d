// The server's wrappers around the channel: the scramble's keys and texts
// on the server's side (the scramble itself is Netchan_ScrambleBytes).
#include "server/server.h"

void SV_ChannelScramble(serverClient_t *client, msg_t *msg)
{
    if (msg->cursize < 4)
        return;
    int key = Netchan_ServerMessageKey(client->challenge, client->channel.outgoingSequence);
    Netchan_ScrambleBytes(msg->data, 4, msg->cursize, key, client->lastClientCommandText);
}

void SV_ChannelUnscramble(serverClient_t *client, msg_t *msg)
{
    // Peek at the three longs the message parser reads again afterwards.
    int readcount = msg->readcount, bit = msg->bit, rawMode = msg->rawMode;
    MSG_SetHuffmanMode(msg);
    int serverId = MSG_ReadLong(msg);
    int messageAck = MSG_ReadLong(msg);
    int reliableAck = MSG_ReadLong(msg);
    msg->readcount = readcount;
    msg->bit = bit;
    msg->rawMode = rawMode;

    int key = Netchan_ClientMessageKey(client->challenge, serverId, messageAck);
    const char *text = client->serverCommands[reliableAck & (MAX_RELIABLE_COMMANDS - 1)];
    Netchan_ScrambleBytes(msg->data, readcount + 12, msg->cursize, key, text);
}

void SV_ChannelSend(serverClient_t *client, msg_t *msg)
{
    MSG_WriteByte(msg, SVC_END);
    SV_ChannelScramble(client, msg);
    Netchan_Transmit(&client->channel, msg->cursize, msg->data);
}

void SV_ChannelSendNextFragment(serverClient_t *client)
{
    Netchan_SendNextFragment(&client->channel);
}

int SV_ChannelReceive(serverClient_t *client, msg_t *msg)
{
    if (!Netchan_Receive(&client->channel, msg))
        return 0;
    SV_ChannelUnscramble(client, msg);
    return 1;
}
