// The client's layer over its channel: the reliable command queue,
// sending a finished message and receiving one, with the scramble that
// mirrors the server's.
#include "client/client.h"

void CL_QueueReliableCommand(const char *text)
{
    if (conn.reliableSequence - conn.reliableAcknowledge >= MAX_RELIABLE_COMMANDS)
        Com_RaiseError(ERRLEVEL_DROP, "Client command overflow");
    conn.reliableSequence++;
    // Cut to what a server reads back whole.
    Ys_strncpyz(conn.reliableCommands[conn.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], text,
                MAX_SENT_STRING_CHARS + 1);
}

// The first three longs of a Huffman-coded message starting at its read
// position, leaving the reader as it was.
static void CL_PeekLongs(msg_t *msg, int *values, int count)
{
    int readcount = msg->readcount, bit = msg->bit, rawMode = msg->rawMode;
    MSG_SetHuffmanMode(msg);
    for (int i = 0; i < count; i++)
        values[i] = MSG_ReadLong(msg);
    msg->readcount = readcount;
    msg->bit = bit;
    msg->rawMode = rawMode;
}

void CL_ScrambleOutgoing(msg_t *msg)
{
    if (msg->cursize <= 12)
        return;
    // a reader over the written bytes: the writer's state stays untouched
    msg_t reader = *msg;
    reader.readcount = 0;
    reader.bit = 0;
    int header[3];
    CL_PeekLongs(&reader, header, 3);
    int key = Netchan_ClientMessageKey(conn.challenge, header[0], header[1]);
    const char *text = conn.serverCommands[header[2] & (MAX_RELIABLE_COMMANDS - 1)];
    Netchan_ScrambleBytes(msg->data, 12, msg->cursize, key, text);
}

void CL_UnscrambleIncoming(msg_t *msg)
{
    int reliableAck;
    CL_PeekLongs(msg, &reliableAck, 1);
    int sequence;
    memcpy(&sequence, msg->data, 4);
    int key = Netchan_ServerMessageKey(conn.challenge, LittleLong(sequence));
    const char *text = conn.reliableCommands[reliableAck & (MAX_RELIABLE_COMMANDS - 1)];
    Netchan_ScrambleBytes(msg->data, msg->readcount + 4, msg->cursize, key, text);
}

void CL_SendPacketOnChannel(netChannel_t *chan, msg_t *msg)
{
    MSG_WriteByte(msg, CLC_END);
    CL_ScrambleOutgoing(msg);
    Netchan_Transmit(chan, msg->cursize, msg->data);
}

void CL_SendNextFragment(netChannel_t *chan)
{
    Netchan_SendNextFragment(chan);
}

int CL_ProcessIncoming(netAddress_t from, netChannel_t *chan, msg_t *msg)
{
    (void)from;
    if (!Netchan_Receive(chan, msg))
        return 0;
    CL_UnscrambleIncoming(msg);
    return 1;
}
