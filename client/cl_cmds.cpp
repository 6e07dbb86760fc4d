// Console commands of the client: forwarding to the server, the remote
// console, restarts, listings, the environment and external pages.
#include <stdlib.h>

#include "client/client.h"
#include "include/platform_api.h"

// ---------------------------------------------------------------- forwarding

void CL_PassCommandToServer(const char *text)
{
    // Without a running client (a dedicated server) the state is
    // CONN_UNINITIALIZED: the line is unknown, and nothing is forwarded.
    const char *name = Cmd_Arg(0);
    // Names starting with '-' end here in silence, while those starting with '+' get the message
    // below. A key bound to an unknown +name therefore reports once on the press and not again on
    // the release.
    if (name[0] == '-')
        return;
    // A demo has no live server to answer, so an unknown name is only reported during playback,
    // whatever the connection state.
    if (conn.demoPlaying || cls.state < CONN_CONNECTED || name[0] == '+') {
        Com_ConsolePrint("Unknown command \"%s\"\n", name);
        return;
    }
    // With arguments the line goes out as typed; a lone name is sent as its parsed token, without
    // any surrounding blanks.
    if (Cmd_ArgCount() > 1)
        CL_QueueReliableCommand(text);
    else
        CL_QueueReliableCommand(name);
}

void CL_PassToServer_f(void)
{
    // Stricter than CL_PassCommandToServer, which already forwards from CONN_CONNECTED on: here
    // the client must be fully in the game.
    if (cls.state != CONN_ACTIVE || conn.demoPlaying) {
        Com_ConsolePrint("Not connected to a server.\n");
        return;
    }
    // Without an argument there is nothing to send, and the command ends without a message.
    if (Cmd_ArgCount() > 1)
        CL_QueueReliableCommand(Cmd_JoinArgs());
}

// ---------------------------------------------------------------- remote console

void CL_RemoteCommand_f(void)
{
    if (!cl_rconPassword->text[0]) {
        Com_ConsolePrint("You must set 'rcon_password' before\nissuing an rcon command.\n");
        return;
    }

    char message[MAX_STRING_CHARS];
    // Four 0xff bytes mark a packet outside the connection's sequenced channel. The zero after
    // them makes the buffer a valid string, so the appends below have an end to find.
    message[0] = message[1] = message[2] = message[3] = (char)0xff;
    message[4] = 0;
    Ys_strcat(message, sizeof(message), "rcon ");
    Ys_strcat(message, sizeof(message), cl_rconPassword->text);
    // Arguments are joined again with single spaces, so the quotes that grouped them are lost.
    // With password "pw", the command rcon say "a b" becomes "rcon pw say a b " after the marker.
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        Ys_strcat(message, sizeof(message), " ");
        Ys_strcat(message, sizeof(message), Cmd_Arg(i));
    }
    Ys_strcat(message, sizeof(message), " ");

    netAddress_t to;
    // A connection takes precedence: rconAddress is read only below CONN_CONNECTED.
    if (cls.state >= CONN_CONNECTED) {
        to = conn.channel.remoteAddress;
    } else {
        if (!cl_rconAddress->text[0]) {
            Com_ConsolePrint(
                "You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
            return;
        }
        memset(&to, 0, sizeof(to));
        NET_TextToAdr(cl_rconAddress->text, &to);
        // An address given without a port leaves it zero. Ports are kept in network byte order,
        // hence the swap of the default.
        if (to.port == 0)
            to.port = BigShort(DEFAULT_SERVER_PORT);
    }
    // None of the marker bytes is zero, so strlen counts them too; the extra one sends the
    // terminating zero.
    NET_SendPacket(NETSRC_CLIENT, (int)strlen(message) + 1, message, to);
}

// ---------------------------------------------------------------- restarts

void CL_SendVidRestartNotice(void)
{
    CL_QueueReliableCommand("vdr");
}

// Tears down from the users to the used: sound and both modules stop before the renderer, and all
// of them before the hunk memory is released. The way back up runs in the opposite direction,
// renderer first and client game last.
void CL_RestartVideo_f(void)
{
    Cvar_Assign("com_expectedhunkusage", "-1");

    S_StopAll();
    CL_StopUIModule();
    CL_StopCGameModule();
    CL_StopRenderer();
    CL_SendVidRestartNotice();

    FS_ResetPakUse(6);
    FS_ReloadIfChanged(conn.checksumFeed);
    S_StartRegistration();

    // These flags describe what was just shut down, and must be cleared before CL_StartSystems
    // brings things up again.
    cls.mediaRegistered = 0;
    cls.uiStarted = 0;
    cls.cgameStarted = 0;
    cls.soundRegistered = 0;
    Cvar_Assign("cl_paused", "0");

    // A server running in this process keeps its own data on the hunk, so only the part above the
    // mark may go. Clearing everything would pull the memory from under it.
    if (Cvar_IntValue("sv_running"))
        Hunk_RewindToMark();
    else
        Hunk_Clear();

    CL_StartRenderer();
    CL_StartSystems();

    // Only these states have a client game to bring back; in earlier ones the normal connection
    // sequence starts it later.
    if (cls.state == CONN_LOADING || cls.state == CONN_PRIMED || cls.state == CONN_ACTIVE) {
        cls.cgameStarted = 1;
        CL_InitCGame();
        CL_SendPureChecksums();
    }
}

// The video restart follows because it also stops both modules and begins sound registration anew,
// so nothing keeps using sounds from before the shutdown.
void CL_RestartSound_f(void)
{
    S_SystemShutdown();
    S_SystemInit();
    CL_RestartVideo_f();
}

void CL_RestartUI_f(void)
{
    CL_StopUIModule();
    CL_StartUIModule();
}

// ---------------------------------------------------------------- listings

void CL_ListOpenedPaks_f(void)
{
    Com_ConsolePrint("Opened PK3 Names: %s\n", FS_PakNameList());
}

void CL_ListReferencedPaks_f(void)
{
    Com_ConsolePrint("Referenced PK3 Names: %s\n", FS_UsedPakNameList());
}

void CL_ListConfigStrings_f(void)
{
    if (cls.state != CONN_ACTIVE) {
        Com_ConsolePrint("Not connected to a server.\n");
        return;
    }
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        // a text the game state sent empty has a place but nothing to list
        const char *text = CL_ConfigString(i);
        if (text[0])
            Com_ConsolePrint("%4i: %s\n", i, text);
    }
}

void CL_PrintClientInfo_f(void)
{
    // No connection is required. The user info is built from the cvars at this moment, so it shows
    // the current settings.
    Com_ConsolePrint("--------- Client Information ---------\n");
    Com_ConsolePrint("state: %i\n", cls.state);
    Com_ConsolePrint("Server: %s\n", cls.serverName);
    Com_ConsolePrint("User info settings:\n");
    Info_Dump(Cvar_BuildInfo(CVF_USERINFO));
    Com_ConsolePrint("--------------------------------------\n");
}

// ---------------------------------------------------------------- environment and programs

void CL_SetEnvironment_f(void)
{
    int argc = Cmd_ArgCount();
    // Three or more words set a variable, two print it, and the bare command does nothing.
    if (argc >= 3) {
        char line[MAX_STRING_CHARS];
        Com_sprintf(line, sizeof(line), "%s=%s", Cmd_Arg(1), Cmd_JoinArgsFrom(2));
        // The first '=' divides name from value. "A b c" after the command becomes "A=b c", which
        // sets A to "b c"; later equals signs stay in the value.
        char *equals = strchr(line, '=');
        *equals = 0;
        // The last argument makes setenv replace a value that already exists.
        setenv(line, equals + 1, 1);
    } else if (argc == 2) {
        const char *value = getenv(Cmd_Arg(1));
        if (value)
            Com_ConsolePrint("%s=%s\n", Cmd_Arg(1), value);
        else
            Com_ConsolePrint("%s undefined\n", Cmd_Arg(1));
    }
}

void CL_LaunchSinglePlayer_f(void)
{
    Sys_RunProgram("KestSP.exe", 1);
}

// The pages are settings, empty unless an operator names them; an empty
// one opens nothing.
static void CL_OpenPageSetting(const char *name)
{
    const char *url = Cvar_StringValue(name);
    if (!url[0]) {
        Com_ConsolePrint("%s is not set\n", name);
        return;
    }
    Sys_OpenWebPage(url, 1);
}

void CL_OpenPurchasePage_f(void)
{
    CL_OpenPageSetting("cl_purchasePage");
}

void CL_OpenHomePage_f(void)
{
    CL_OpenPageSetting("cl_homePage");
}

void CL_ApplyRecommendedSettings_f(void)
{
    Com_ChooseRecommendedConfig();
}

void CL_SaveTranslations_f(void)
{
    CL_SaveTranslationTable();
}

void CL_ReloadTranslations_f(void)
{
    CL_ReloadTranslationTable();
}
