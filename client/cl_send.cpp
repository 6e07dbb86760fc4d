// The client-to-server message: header, unacknowledged reliable commands
// and the due user commands, sent when the packet rate allows.
#include "client/client.h"
#include "include/platform_api.h"

// Queues one user command per CL_SendInput call from CONN_PRIMED on and, when CL_PacketDue allows,
// sends a packet with the commands queued since an earlier packet. The commands wait in the ring
// cl.cmds, numbered by cl.cmdNumber, so a call that sends nothing leaves its command for a later
// packet. Each packet leaves its time and newest command number in conn.outPackets, from which
// later calls reckon the rate and the commands to send.
void CL_QueueUserCmds(void)
{
    if (cls.state < CONN_PRIMED)
        return;
    cl.cmdNumber++;
    usercmd_t *cmd = &cl.cmds[cl.cmdNumber & CL_CMD_MASK];
    memset(cmd, 0, sizeof(*cmd));
    CL_BuildUserCmd(cmd);
}

int CL_PacketDue(void)
{
    if (conn.demoPlaying || cls.state == CONN_CINEMATIC)
        return 0;
    int sinceLast = cls.realtime - conn.lastPacketSentTime;
    if (conn.downloadName[0]) {
        if (sinceLast < 50)
            return 0;
    } else if (cls.state != CONN_PRIMED && cls.state != CONN_ACTIVE && sinceLast < 1000) {
        return 0;
    }
    // Loopback and local-network servers skip the cl_maxpackets limit, though not the waits above.
    if (conn.serverAddress.type == ADDR_LOOPBACK || Sys_AddressIsLocalNet(conn.serverAddress))
        return 1;

    if (cl_maxpackets->intValue < 15)
        Cvar_Assign("cl_maxpackets", "15");
    else if (cl_maxpackets->intValue > 100)
        Cvar_Assign("cl_maxpackets", "100");
    const clientOutPacket_t *last = &conn.outPackets[(conn.channel.outgoingSequence - 1) & PACKET_MASK];
    // Whole milliseconds: at cl_maxpackets 30 the gap is 1000 / 30 = 33 ms.
    return cls.realtime - last->realtime >= 1000 / cl_maxpackets->intValue;
}

void CL_SendInput(void)
{
    if (cls.state < CONN_CONNECTED)
        return;
    if (Cvar_IntValue("sv_running") && Cvar_IntValue("sv_paused") && Cvar_IntValue("cl_paused"))
        return;
    CL_QueueUserCmds();
    if (CL_PacketDue())
        CL_SendClientPacket();
    else if (cl_showSend->intValue)
        Com_ConsolePrint(". ");
}

void CL_SendClientPacket(void)
{
    if (conn.demoPlaying || cls.state == CONN_CINEMATIC)
        return;

    static unsigned char data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    MSG_SetHuffmanMode(&msg);

    MSG_WriteLong(&msg, cl.serverId);
    MSG_WriteLong(&msg, conn.serverMessageSequence);
    MSG_WriteLong(&msg, conn.serverCommandSequence);
    // Every command past the acknowledged one is written again: with 5 acknowledged and 8 the
    // newest, 6, 7 and 8 go out.
    for (int i = conn.reliableAcknowledge + 1; i <= conn.reliableSequence; i++) {
        MSG_WriteByte(&msg, CLC_CLIENT_COMMAND);
        MSG_WriteLong(&msg, i);
        MSG_WriteString(&msg, conn.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }

    if (cl_packetdup->intValue < 0)
        Cvar_Assign("cl_packetdup", "0");
    else if (cl_packetdup->intValue > 5)
        Cvar_Assign("cl_packetdup", "5");
    // With cl_packetdup 1 and outgoing sequence 10 this is packet 8: if it ended at command 100
    // and the newest is 106, commands 101 to 106 go out, those of packet 9 a second time.
    int oldPacket = (conn.channel.outgoingSequence - 1 - cl_packetdup->intValue) & PACKET_MASK;
    int count = cl.cmdNumber - conn.outPackets[oldPacket].cmdNumber;
    if (count > MAX_PACKET_USERCMDS) {
        count = MAX_PACKET_USERCMDS;
        Com_ConsolePrint("MAX_PACKET_USERCMDS\n");
    }

    int lastServerTime = 0;
    if (count >= 1) {
        if (cl_showSend->intValue)
            Com_ConsolePrint("(%i)", count);
        int delta = !cl_nodelta->intValue && cl.snap.valid && !conn.demoWaiting &&
                    conn.serverMessageSequence == cl.snap.messageNum;
        MSG_WriteByte(&msg, delta ? CLC_MOVE : CLC_MOVE_NODELTA);
        MSG_WriteByte(&msg, count);

        const char *lastCommand =
            conn.serverCommands[conn.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)];
        int key = conn.checksumFeed ^ conn.serverMessageSequence ^ Com_TextHash(lastCommand, 32);
        static const usercmd_t nullCommand = {};
        const usercmd_t *from = &nullCommand;
        for (int i = 0; i < count; i++) {
            // A count cut to MAX_PACKET_USERCMDS keeps the newest commands. They go oldest first,
            // each coded against the one before, so the order matters.
            const usercmd_t *cmd = &cl.cmds[(cl.cmdNumber - count + 1 + i) & CL_CMD_MASK];
            MSG_WriteDeltaUserCmdKeyed(&msg, key, from, cmd);
            from = cmd;
        }
        lastServerTime = from->serverTime;
    }

    // Recorded before the send, while outgoingSequence is still this packet's number; later calls
    // look it up as outgoingSequence - 1.
    clientOutPacket_t *packet = &conn.outPackets[conn.channel.outgoingSequence & PACKET_MASK];
    packet->realtime = cls.realtime;
    packet->serverTime = lastServerTime;
    packet->cmdNumber = cl.cmdNumber;
    conn.lastPacketSentTime = cls.realtime;

    if (cl_showSend->intValue)
        Com_ConsolePrint("%i ", msg.cursize);

    CL_SendPacketOnChannel(&conn.channel, &msg);
    while (conn.channel.unsentFragments)
        CL_SendNextFragment(&conn.channel);
}
