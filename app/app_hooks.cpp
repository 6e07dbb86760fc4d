// The hooks through which the lower layers reach the layers above them.
#include "app/app.h"
#include "core/common.h"
#include "include/client_api.h"
#include "include/collision_api.h"
#include "include/server_api.h"
#include "include/sound_api.h"

// Stores the addresses of client, server, sound, console and collision routines in tables and
// pointers that lower layers call through. Nothing is run here, so a second call just stores the
// same values. Com_Startup makes it its first step, ahead of its first console print and of any
// error that has to shut down client or server.
void App_RegisterHooks(void)
{
    com_hooks.shutdownServer = SV_ShutdownServer;
    com_hooks.disconnectClient = CL_DisconnectFromServer;
    com_hooks.resetClientMemory = CL_ResetMemory;
    com_hooks.shutdownClient = CL_Shutdown;

    com_hooks.stopClientGame = CL_StopCGameModule;
    com_hooks.stopUserInterface = CL_StopUIModule;
    com_hooks.stopServerGame = SV_ShutdownGameModule;
    com_hooks.closeCinematics = CIN_CloseAll;

    com_hooks.serverPacket = SV_PacketEvent;
    com_hooks.clientPacket = CL_ReceivePacket;
    com_hooks.keyEvent = CL_HandleKeyEvent;
    com_hooks.charEvent = CL_HandleCharEvent;
    com_hooks.mouseEvent = CL_MouseMoveEvent;
    com_hooks.joystickEvent = CL_JoystickEvent;

    com_hooks.clientGameCommand = CL_CGameConsoleCommand;
    com_hooks.serverGameCommand = SV_GameConsoleCommand;
    com_hooks.userInterfaceCommand = CL_UIConsoleCommand;
    com_hooks.forwardCommand = CL_PassCommandToServer;

    com_hooks.consoleText = Con_AddText;
    com_hooks.writeBindings = Key_SaveBindings;
    com_hooks.clearSoundOutput = S_ClearOutputBuffer;

    // This table and cl_localServer are the two directions between a server and a client in one
    // process. CL_DisconnectFromServer and SV_ShutdownServer also sit in com_hooks, so replacing
    // either means changing two assignments.
    sv_localClient.clientGameCall = CL_CGameForwardCall;
    sv_localClient.prepareLocalMapLoad = CL_PrepareLocalMapLoad;
    sv_localClient.stopMedia = CL_StopAllSystems;
    sv_localClient.disconnect = CL_DisconnectFromServer;

    cl_localServer.serverGameCall = SV_ForwardClientGameCall;
    cl_localServer.runFrame = SV_RunFrame;
    cl_localServer.shutdown = SV_ShutdownServer;

    s_connectionState = CL_ConnectionState;
    cm_debugDrawOther = SV_BotDebugDraw;
}
