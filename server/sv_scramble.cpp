// The channel scramble and the server's wrappers around the channel.
//
// Every channel message is XORed byte by byte with a one-byte key that
// evolves along the message, built from data both ends share: the
// challenge, the sequence numbers and the last reliable command the other
// end sent. It is not protection; both ends must merely apply it the same.
#include "server/server.h"

void SV_ScrambleBytes(unsigned char *data, int start, int end, int key, const char *text)
{
    int index = 0;
    for (int p = start; p < end; p++) {
        // The walk restarts at the terminator; an empty text stays on it,
        // so the key keeps its initial value.
        if (!text[index])
            index = 0;
        int c = (unsigned char)text[index];
        if (c)
            index++;
        if (c > 127 || c == '%')
            c = '.';
        key ^= (c << (p & 1)) & 0xff;
        data[p] ^= (unsigned char)key;
    }
}

void SV_ChannelScramble(serverClient_t *client, msg_t *msg)
{
    if (msg->cursize < 4)
        return;
    int key = (client->channel.outgoingSequence ^ client->challenge) & 0xff;
    SV_ScrambleBytes(msg->data, 4, msg->cursize, key, client->lastClientCommandText);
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

    int key = (client->challenge ^ serverId ^ messageAck) & 0xff;
    const char *text = client->serverCommands[reliableAck & (MAX_RELIABLE_COMMANDS - 1)];
    SV_ScrambleBytes(msg->data, readcount + 12, msg->cursize, key, text);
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
