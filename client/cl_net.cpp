// Getting onto a server and off it again: the connection state, the
// requests before a connection, connectionless replies, the packet entry,
// disconnects, the local map shortcut and the connection time-out.
#include <sys/random.h>

#include "client/client.h"
#include "include/ui_api.h"

static void CL_PrintResolved(const char *name, netAddress_t adr)
{
    // Ports above 32767 print as themselves, not as negative numbers.
    Com_ConsolePrint("%s resolved to %i.%i.%i.%i:%u\n", name, adr.ip[0], adr.ip[1], adr.ip[2], adr.ip[3],
                     (unsigned)(unsigned short)BigShort(adr.port));
}

// ---------------------------------------------------------------- connect

void CL_ConnectServer_f(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("usage: connect [server]\n");
        return;
    }
    // The tokens go away with the commands run below.
    char server[256];
    Ys_strncpyz(server, Cmd_Arg(1), sizeof(server));

    S_StopAll();
    Cvar_Assign("r_uiFullScreen", "0");
    CL_AskForMotd();
    conn.serverMessage[0] = 0;

    if (Cvar_IntValue("sv_running") && !strcmp(server, "localhost") && cl_localServer.shutdown)
        cl_localServer.shutdown("Server quit\n");
    CL_StopLocalServer();

    CL_DisconnectFromServer(1);
    Con_CloseConsole();

    Ys_strncpyz(cls.serverName, server, sizeof(cls.serverName));
    if (!NET_TextToAdr(cls.serverName, &conn.serverAddress)) {
        Com_ConsolePrint("Bad server address\n");
        cls.state = CONN_DISCONNECTED;
        return;
    }
    if (conn.serverAddress.port == 0)
        conn.serverAddress.port = BigShort(DEFAULT_SERVER_PORT);
    CL_PrintResolved(cls.serverName, conn.serverAddress);

    cls.state = conn.serverAddress.type == ADDR_LOOPBACK ? CONN_CHALLENGING : CONN_CONNECTING;
    cls.inputFocus = 0;
    conn.connectTime = -99999;
    conn.connectPacketCount = 0;

    Cvar_Assign("cl_currentServerAddress", server);
    static const char *const cleared[] = { "mp_playerType",       "mp_currentPlayerType",
                                           "mp_weapon",           "mp_team",
                                           "mp_currentTeam",      "ui_limboOptions",
                                           "ui_limboPrevOptions", "ui_limboObjective" };
    for (const char *name : cleared)
        Cvar_Assign(name, "0");
}

// The server stops now, not at its next frame: its shutdown disconnects this
// client, which would end whatever the client began in between.
void CL_StopLocalServer(void)
{
    Cvar_Assign("sv_killserver", "1");
    if (cl_localServer.runFrame)
        cl_localServer.runFrame(0);
}

void CL_ReconnectServer_f(void)
{
    if (cls.serverName[0] && strcmp(cls.serverName, "localhost"))
        Cbuf_AddText(va("connect %s\n", cls.serverName));
    else
        Com_ConsolePrint("Can't reconnect to localhost.\n");
}

void CL_LeaveServer_f(void)
{
    SCR_EndFullscreenCinematic();
    if (cls.state != CONN_DISCONNECTED && cls.state != CONN_CINEMATIC)
        Com_RaiseError(ERRLEVEL_DISCONNECTED, "Disconnected from server");
}

void CL_BuildConnectInfo(char *buffer, int size)
{
    Ys_strncpyz(buffer, Cvar_BuildInfo(CVF_USERINFO), size);
    Info_SetValueForKey(buffer, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(buffer, "yport", va("%i", netchan_yport ? netchan_yport->intValue : 0));
    Info_SetValueForKey(buffer, "challenge", va("%i", conn.challenge));
}

void CL_CheckForResend(void)
{
    if (conn.demoPlaying)
        return;
    if (cls.state != CONN_CONNECTING && cls.state != CONN_CHALLENGING)
        return;
    if (cls.realtime - conn.connectTime < CL_RESEND_MSEC)
        return;
    conn.connectTime = cls.realtime;
    conn.connectPacketCount++;

    if (cls.state == CONN_CONNECTING) {
        NET_SendConnectionlessText(NETSRC_CLIENT, conn.serverAddress, "getchallenge");
        return;
    }

    char info[MAX_INFO_STRING];
    CL_BuildConnectInfo(info, sizeof(info));
    char data[MAX_INFO_STRING + 16];
    int length = Com_sprintf(data, sizeof(data), "connect \"%s\"", info);
    NET_SendConnectionlessData(NETSRC_CLIENT, conn.serverAddress, (const unsigned char *)data, length);
    // what the request carried need not go again as a "userinfo" command
    cvar_changedFlags &= ~CVF_USERINFO;
}

// ---------------------------------------------------------------- message of the day

static int CL_FreshChallenge(void)
{
    unsigned int value = 0;
    if (getrandom(&value, sizeof(value), GRND_NONBLOCK) != (ssize_t)sizeof(value))
        value = (unsigned int)Sys_ElapsedMsec() * 2654435761u;
    return (int)(value & 0x7fffffff);
}

void CL_AskForMotd(void)
{
    if (!cl_motd || !cl_motd->intValue)
        return;
    const char *host = cl_motdServer ? cl_motdServer->text : "";
    // No host named: nothing is sent to a third party.
    if (!host[0])
        return;
    Com_ConsolePrint("Resolving %s\n", host);
    if (!NET_TextToAdr(host, &cls.motdAddress)) {
        Com_ConsolePrint("Couldn't resolve address\n");
        return;
    }
    cls.motdAddress.port = BigShort(CL_MOTD_PORT);
    CL_PrintResolved(host, cls.motdAddress);

    char info[MAX_INFO_STRING];
    info[0] = 0;
    Com_sprintf(cls.motdChallenge, sizeof(cls.motdChallenge), "%i", CL_FreshChallenge());
    Info_SetValueForKey(info, "challenge", cls.motdChallenge);
    Info_SetValueForKey(info, "renderer", cls.rendererConfig.rendererString);
    Info_SetValueForKey(info, "version", Cvar_StringValue("version"));
    NET_SendConnectionlessText(NETSRC_CLIENT, cls.motdAddress, "getmotd \"%s\"\n", info);
}

void CL_HandleMotdPacket(netAddress_t from)
{
    if (!NET_CompareAdr(from, cls.motdAddress))
        return;
    const char *info = Cmd_Arg(1);
    if (strcmp(Info_ValueForKey(info, "challenge"), cls.motdChallenge))
        return;
    Ys_strncpyz(cls.motdInfo, info, sizeof(cls.motdInfo));
    Cvar_Assign("cl_motdString", Info_ValueForKey(cls.motdInfo, "motd"));
}

// ---------------------------------------------------------------- connectionless packets

void CL_HandleDisconnectPacket(netAddress_t from)
{
    if (cls.state < CONN_CONNECTED)
        return;
    if (!NET_CompareAdr(from, conn.channel.remoteAddress))
        return;
    // Honoured only once the channel has been silent a while, so a forged
    // one is ignored while the server still talks. The silence is the
    // channel's: a server that no longer knows the client answers each of
    // its packets with this very packet, which must not keep it waiting.
    if (cls.realtime - conn.lastChannelTime < CL_RESEND_MSEC)
        return;
    Com_ConsolePrint("Server disconnected for unknown reason\n");
    CL_DisconnectFromServer(1);
}

static void CL_HandleChallengeResponse(netAddress_t from)
{
    if (cls.state != CONN_CONNECTING) {
        Com_ConsolePrint("Unwanted challenge response received.  Ignored.\n");
        return;
    }
    // The reply moves the connection to its sender, so only the host asked
    // may give it; another port of that host is still taken.
    if (!NET_CompareBaseAdr(from, conn.serverAddress)) {
        Com_DeveloperPrint("challengeResponse from %s ignored\n", NET_AdrToText(from));
        return;
    }
    conn.challenge = atoi(Cmd_Arg(1));
    conn.playerVisibility = Cmd_ArgCount() >= 3 ? atoi(Cmd_Arg(2)) : 0;
    conn.connectTime = -99999;
    conn.connectPacketCount = 0;
    cls.state = CONN_CHALLENGING;
    conn.serverAddress = from;
    Com_DeveloperPrint("challenge: %d\n", conn.challenge);
}

static void CL_HandleConnectResponse(netAddress_t from)
{
    if (cls.state >= CONN_CONNECTED) {
        Com_ConsolePrint("Dup connect received.  Ignored.\n");
        return;
    }
    if (cls.state != CONN_CHALLENGING) {
        Com_ConsolePrint("connectResponse packet while not connecting.  Ignored.\n");
        return;
    }
    if (!NET_CompareBaseAdr(from, conn.serverAddress)) {
        Com_ConsolePrint("connectResponse from a different address.  Ignored.\n");
        char expected[64];
        Ys_strncpyz(expected, NET_AdrToText(conn.serverAddress), sizeof(expected));
        Com_ConsolePrint("%s should have been %s\n", NET_AdrToText(from), expected);
        return;
    }
    Netchan_Open(NETSRC_CLIENT, &conn.channel, from, netchan_yport ? netchan_yport->intValue : 0);
    cls.state = CONN_CONNECTED;
    conn.lastPacketSentTime = -9999;
    conn.lastChannelTime = cls.realtime;
}

void CL_HandleConnectionlessPacket(netAddress_t from, msg_t *msg)
{
    MSG_StartReadingRaw(msg);
    MSG_ReadLong(msg);
    const char *line = MSG_ReadTextLine(msg);
    Cmd_Tokenize(line);
    const char *c = Cmd_Arg(0);
    Com_DeveloperPrint("CL packet %s: %s\n", NET_AdrToText(from), c);

    if (!Ys_stricmp(c, "challengeResponse")) {
        CL_HandleChallengeResponse(from);
    } else if (!Ys_stricmp(c, "connectResponse")) {
        CL_HandleConnectResponse(from);
    } else if (!Ys_stricmp(c, "infoResponse")) {
        CL_HandleInfoResponse(from, msg);
    } else if (!Ys_stricmp(c, "statusResponse")) {
        CL_HandleStatusResponse(from, msg);
    } else if (!Ys_stricmp(c, "disconnect")) {
        CL_HandleDisconnectPacket(from);
    } else if (!Ys_stricmp(c, "echo")) {
        // Only the server we are connected or connecting to: otherwise any
        // host could bounce packets off us at a third address.
        if (cls.state >= CONN_CONNECTING && cls.state != CONN_CINEMATIC && !conn.demoPlaying &&
            NET_CompareAdr(from,
                           cls.state >= CONN_CONNECTED ? conn.channel.remoteAddress : conn.serverAddress))
            NET_SendConnectionlessText(NETSRC_CLIENT, from, "%s", Cmd_Arg(1));
    } else if (!Ys_stricmp(c, "motd")) {
        CL_HandleMotdPacket(from);
    } else if (!Ys_stricmp(c, "print")) {
        Ys_strncpyz(conn.serverMessage, MSG_ReadString(msg), sizeof(conn.serverMessage));
        Com_ConsolePrint("%s", conn.serverMessage);
    } else if (!strncmp(c, "getserversResponse", 18)) {
        CL_ServersResponsePacket(from, msg);
    } else {
        Com_DeveloperPrint("Unknown connectionless packet command.\n");
    }
}

// ---------------------------------------------------------------- packets

void CL_ReceivePacket(netAddress_t from, msg_t *msg)
{
    int first = 0;
    if (msg->cursize >= 4)
        memcpy(&first, msg->data, 4);
    if (msg->cursize >= 4 && LittleLong(first) == CONNECTIONLESS_MARK) {
        CL_HandleConnectionlessPacket(from, msg);
        conn.lastPacketTime = cls.realtime;
        return;
    }
    conn.lastPacketTime = cls.realtime;
    if (cls.state < CONN_CONNECTED)
        return;
    if (msg->cursize < 4) {
        Com_ConsolePrint("%s: Runt packet\n", NET_AdrToText(from));
        return;
    }
    if (!NET_CompareAdr(from, conn.channel.remoteAddress)) {
        Com_DeveloperPrint("%s:sequenced packet without connection\n", NET_AdrToText(from));
        return;
    }
    if (!CL_ProcessIncoming(from, &conn.channel, msg))
        return;

    int headerBytes = msg->readcount;
    // a reassembled message carries its sequence without the fragment bit
    memcpy(&first, msg->data, 4);
    conn.serverMessageSequence = LittleLong(first);
    conn.lastPacketTime = cls.realtime;
    conn.lastChannelTime = cls.realtime;
    // Recorded before its parse, which can run the event loop again: a
    // message handled by that nested loop then follows this one in the demo.
    // The first complete snapshot is recorded after the parse that ends the
    // wait for it.
    int recorded = conn.demoRecording && !conn.demoWaiting;
    if (recorded)
        CL_WriteDemoRecord(msg, headerBytes);
    CL_ParseServerMessage(msg);
    if (!recorded && conn.demoRecording && !conn.demoWaiting)
        CL_WriteDemoRecord(msg, headerBytes);
}

// ---------------------------------------------------------------- disconnect

void CL_DisconnectFromServer(int showMainMenu)
{
    if (!CL_Running())
        return;

    Cvar_Assign("r_uiFullScreen", "1");
    if (conn.demoRecording)
        CL_StopDemoRecording_f();

    if (conn.download) {
        FS_CloseHandle(conn.download);
        conn.download = 0;
    }
    conn.downloadName[0] = 0;
    conn.downloadTempName[0] = 0;
    Cvar_Assign("cl_downloadName", "");

    if (conn.demoFile) {
        FS_CloseHandle(conn.demoFile);
        conn.demoFile = 0;
    }
    // a demo that ends or fails while its sound is captured
    CL_CloseDemoWave();
    conn.waveRecording = 0;

    if (uivm && showMainMenu)
        VM_CallGuarded(uivm, UIE_SET_ACTIVE_MENU, UIMENU_NONE);

    SCR_EndFullscreenCinematic();
    S_ClearOutputBuffer();

    if (cls.state >= CONN_CONNECTED) {
        // A full queue (a server that stopped acknowledging; its overflow
        // may be the error being recovered from) gives its oldest command
        // up for the farewell: the server then ends the slot for the gap
        // or for the "disconnect", and the connection ends either way.
        if (conn.reliableSequence - conn.reliableAcknowledge >= MAX_RELIABLE_COMMANDS)
            conn.reliableAcknowledge = conn.reliableSequence - MAX_RELIABLE_COMMANDS + 1;
        CL_QueueReliableCommand("disconnect");
        CL_SendClientPacket();
        CL_SendClientPacket();
        CL_SendClientPacket();
    }

    CL_ClearMapState();
    memset(&conn, 0, sizeof(conn));
    cls.state = CONN_DISCONNECTED;
    if (Cvar_HoldsServerValue("fs_game"))
        cls.serverGameFolderLeft = 1;
    Cvar_ForgetServerValues();
    Cvar_Assign("sv_cheats", "1");
    FS_SetServerPaks("", "");
    FS_SetServerUsedPaks("", "");
    cl_connectedToPureServer = 0;
}

// ---------------------------------------------------------------- local map

void CL_PrepareLocalMapLoad(void)
{
    if (!CL_Running())
        return;

    Con_CloseConsole();
    cls.inputFocus = 0;

    if (cls.state >= CONN_CONNECTED && !Ys_stricmp(cls.serverName, "localhost")) {
        // The server sends a new game state on the channel already open.
        cls.state = CONN_CONNECTED;
        cls.motdInfo[0] = 0;
        conn.serverMessage[0] = 0;
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        conn.lastPacketSentTime = -9999;
        CL_RefreshScreen();
        return;
    }

    Cvar_Assign("nextmap", "");
    CL_DisconnectFromServer(1);
    Ys_strncpyz(cls.serverName, "localhost", sizeof(cls.serverName));
    cls.state = CONN_CHALLENGING;
    cls.inputFocus = 0;
    CL_RefreshScreen();
    conn.connectTime = -3000;
    NET_TextToAdr(cls.serverName, &conn.serverAddress);
    CL_CheckForResend();
}

// ---------------------------------------------------------------- frame steps

void CL_CheckConnectionTimeout(void)
{
    int paused = Cvar_IntValue("cl_paused") && Cvar_IntValue("sv_paused");
    if (!paused && cls.state >= CONN_CONNECTED && cls.state != CONN_CINEMATIC &&
        cls.realtime - conn.lastPacketTime > cl_timeout->floatValue * 1000) {
        if (++cl.timeoutCount > 5) {
            Com_ConsolePrint("\nServer connection timed out.\n");
            CL_DisconnectFromServer(1);
            return;
        }
    } else {
        cl.timeoutCount = 0;
    }
}

void CL_SendChangedUserinfo(void)
{
    if (cls.state < CONN_CHALLENGING || Cvar_IntValue("cl_paused"))
        return;
    if (!(cvar_changedFlags & CVF_USERINFO))
        return;
    cvar_changedFlags &= ~CVF_USERINFO;
    CL_QueueReliableCommand(va("userinfo \"%s\"", Cvar_BuildInfo(CVF_USERINFO)));
}
