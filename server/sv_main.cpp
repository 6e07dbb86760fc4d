// The server's start-up, its frame, packet dispatch, pings and time-outs.
#include "server/server.h"

// ---------------------------------------------------------------- start-up

void SV_InitServer(void)
{
    SV_AddOperatorCommands();
    // Starts the reply buckets empty at the present event clock, before any packet is handled.
    SV_ResetFloodLimits();
    SV_RegisterSettings();
    // A fresh variable table counts its changes from the start again.
    SV_ForgetMasterAddresses();
    SV_RegisterBotCvars();
    SV_ConnectBotLibrary();
}

// ---------------------------------------------------------------- packets

void SV_PacketEvent(netAddress_t from, msg_t *msg)
{
    // The mark is copied out because the packet data need not be aligned for an int. Packets
    // shorter than four bytes leave it at 0.
    int32_t mark = 0;
    if (msg->cursize >= 4)
        memcpy(&mark, msg->data, sizeof(mark));
    if (msg->cursize >= 4 && LittleLong(mark) == CONNECTIONLESS_MARK) {
        SV_OutOfBandPacket(from, msg);
        return;
    }
    // Too short for a channel header: nothing can own it.
    if (msg->cursize < 6)
        return;

    MSG_StartReadingRaw(msg);
    MSG_ReadLong(msg); // sequence
    // The mask undoes sign extension: a port of 65534 may be read as -2 and would then never
    // match. Sequence and port together are the six bytes checked for above.
    int yport = MSG_ReadShort(msg) & 0xffff;

    // Without a running server there is no client array, and the packet falls through to the reply
    // at the end.
    for (int i = 0; svs.clients && i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE)
            continue;
        // The address is compared without its port, and yport tells apart several clients behind
        // one address.
        if (!NET_CompareBaseAdr(from, cl->channel.remoteAddress))
            continue;
        if ((cl->channel.yport & 0xffff) != yport)
            continue;
        // An address translator can give a client a new port in mid-game. Replies must follow it,
        // or they would go to the old one.
        if (cl->channel.remoteAddress.port != from.port) {
            Com_ConsolePrint("SV_ReadPackets: fixing up a translated port\n");
            cl->channel.remoteAddress.port = from.port;
        }
        if (SV_ChannelReceive(cl, msg)) {
            // A zombie's messages are received but not parsed, and its receive time stays put, so
            // continued traffic cannot keep the slot from being freed.
            if (cl->state != CS_ZOMBIE) {
                cl->lastReceiveTime = svs.time;
                SV_ParseClientMessage(cl, msg);
            }
        }
        return;
    }
    // A packet of no slot: its sender may be a client whose slot was freed,
    // told to leave; under the reply limits, so a flood of small packets
    // draws a bounded answer while such a client still hears it.
    if (SV_ReplyAllowed(from))
        NET_SendConnectionlessText(NETSRC_SERVER, from, "disconnect");
}

// ---------------------------------------------------------------- frame steps

int SV_PausedCheck(void)
{
    // The client's request pauses the server only while at most one human is connected. One player
    // with three bots can pause; once a second human joins, sv_paused is set back to 0 and the
    // game runs on.
    if (!Cvar_IntValue("cl_paused"))
        return 0;
    int humans = 0;
    for (int i = 0; svs.clients && i < sv_maxclients->intValue; i++) {
        if (svs.clients[i].state >= CS_CONNECTED && !SV_ClientIsBot(&svs.clients[i]))
            humans++;
    }
    if (humans > 1) {
        Cvar_Assign("sv_paused", "0");
        return 0;
    }
    Cvar_Assign("sv_paused", "1");
    return 1;
}

void SV_UpdatePings(void)
{
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        // A client not yet in the world has no measurable ping and shows the ceiling of 999.
        if (cl->state != CS_ACTIVE || !cl->entity) {
            cl->ping = 999;
            continue;
        }
        if (cl->entity->r.serverFlags & SVF_BOT) {
            cl->ping = 0;
            continue;
        }
        int total = 0, count = 0;
        for (int j = 0; j < PACKET_BACKUP; j++) {
            const snapshotFrame_t *frame = &cl->snapshotFrames[j];
            // Frames without an acknowledgement are left out of the average. Two frames answered
            // after 50 and 70 ms give a ping of 60; none answered gives 999.
            if (frame->ackTime <= 0)
                continue;
            total += frame->ackTime - frame->sentTime;
            count++;
        }
        cl->ping = count ? total / count : 999;
        if (cl->ping > 999)
            cl->ping = 999;
        SV_GameClientByNum(i)->ping = cl->ping;
    }
}

void SV_ExpireClients(void)
{
    // Both limits are set in seconds. At a server time of 500000 with a time-out of 40, clients
    // last heard before 460000 count as stale.
    int dropPoint = svs.time - sv_timeout->intValue * 1000;
    int zombiePoint = svs.time - sv_zombietime->intValue * 1000;
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        // A receive time ahead of the clock would postpone the client's expiry, so it is pulled
        // back to now.
        if (cl->lastReceiveTime > svs.time)
            cl->lastReceiveTime = svs.time;
        if (cl->state == CS_ZOMBIE && cl->lastReceiveTime < zombiePoint) {
            Com_DeveloperPrint("Going from CS_ZOMBIE to CS_FREE for %s\n", cl->name);
            cl->state = CS_FREE;
            continue;
        }
        if (cl->state >= CS_CONNECTED && cl->lastReceiveTime < dropPoint) {
            // Takes six stale frames in a row, so that one long hitch, which moves the clock past
            // the limit at once, leaves time for waiting packets to be read. Any frame in which
            // the client is not stale resets the count.
            if (++cl->staleFrames > 5) {
                SV_DisconnectClient(cl, "timed out");
                // The slot is free at once, without the zombie wait.
                cl->state = CS_FREE;
            }
            continue;
        }
        cl->staleFrames = 0;
    }
}

int SV_FrameLength(void)
{
    // Guards the division below against zero and negative rates.
    if (sv_fps->intValue < 1)
        Cvar_Assign("sv_fps", "10");
    // Whole milliseconds only: 20 frames a second give 50, and 30 give 33.
    int length = 1000 / sv_fps->intValue;
    // Above 1000 frames a second the length would be 0 and the catch-up
    // loop below would never end.
    return length < 1 ? 1 : length;
}

static void SV_RestartForWrap(const char *reason)
{
    char mapName[MAX_YsPATH];
    // The name is copied before the shutdown, and the map command is only queued, so the new start
    // happens outside this frame. The shutdown zeroes svs, which restarts both the clock and the
    // snapshot counter.
    Cvar_CopyStringValue("mapname", mapName, sizeof(mapName));
    SV_ShutdownServer(reason);
    Cbuf_AddText(va("map %s\n", mapName));
}

void SV_RunFrame(int msec)
{
    if (sv_killserver && sv_killserver->intValue) {
        SV_ShutdownServer("Server was killed.\n");
        Cvar_Assign("sv_killserver", "0");
        return;
    }
    // While paused the function returns before time is added, so no backlog of frames builds up to
    // be run on resuming.
    if (!Cvar_IntValue("sv_running") || SV_PausedCheck())
        return;

    int frameLength = SV_FrameLength();
    sv.pendingFrameMsec += msec;
    int dedicated = Cvar_IntValue("dedicated");
    // A dedicated server waits out the rest of the frame: with 30 of 50 ms pending, it waits up to
    // 20. A listen server goes on and may send snapshots without running a game frame.
    if (dedicated && sv.pendingFrameMsec < frameLength) {
        NET_IdleWait(frameLength - sv.pendingFrameMsec);
        return;
    }

    if (svs.time > TIME_WRAP_LIMIT) {
        SV_RestartForWrap("Restarting server due to time wrapping");
        return;
    }
    if (svs.nextSnapshotEntities >= SNAPSHOT_COUNTER_LIMIT - svs.numSnapshotEntities) {
        SV_RestartForWrap("Restarting server due to numSnapshotEntities wrapping");
        return;
    }
    if (sv.restartDueTime && svs.time >= sv.restartDueTime) {
        // Cleared first, so the restart is queued once and not again on the next frame.
        sv.restartDueTime = 0;
        Cbuf_AddText("map_restart 0\n");
        return;
    }

    // Changed settings are gathered by flag and published here, so several changes between two
    // frames cost one configstring update.
    if (cvar_changedFlags & CVF_SERVERINFO) {
        SV_SetConfigstring(CS_SERVERINFO, Cvar_BuildInfo(CVF_SERVERINFO));
        cvar_changedFlags &= ~CVF_SERVERINFO;
    }
    if (cvar_changedFlags & CVF_SYSTEMINFO) {
        SV_SetConfigstring(CS_SYSTEMINFO, Cvar_BuildBigInfo(CVF_SYSTEMINFO));
        cvar_changedFlags &= ~CVF_SYSTEMINFO;
    }
    if (cvar_changedFlags & CVF_GAMEINFO) {
        SV_SetConfigstring(CS_GAMEINFO, Cvar_BuildInfo(CVF_GAMEINFO));
        cvar_changedFlags &= ~CVF_GAMEINFO;
    }

    consoleVar_t *speeds = Cvar_Find("com_speeds");
    int startTime = (speeds && speeds->intValue) ? Sys_ElapsedMsec() : 0;

    // Done before the game runs, so that its frames see the current pings.
    SV_UpdatePings();

    // Catches up in fixed steps and keeps the remainder: 120 ms pending at a length of 50 runs two
    // frames and leaves 20 for the next call.
    while (sv.pendingFrameMsec >= frameLength) {
        sv.pendingFrameMsec -= frameLength;
        svs.time += frameLength;
        VM_Call(gvm, GE_RUN_FRAME, svs.time);
    }

    if (speeds && speeds->intValue)
        com_gameMsec = Sys_ElapsedMsec() - startTime;

    // Time-outs are handled before the snapshots, so no snapshot is spent on a client dropped in
    // this frame.
    SV_ExpireClients();
    SV_SendSnapshots();
    SV_SendHeartbeats(HEARTBEAT_TAG);
}
