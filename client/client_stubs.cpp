// Client entry points the core calls, until the client exists. Each does
// nothing, which is right for a client that never started.
#include "include/client_api.h"

void CL_DisconnectFromServer(int showMainMenu)
{
    (void)showMainMenu;
}

void CL_ResetMemory(void)
{
}

void CL_Shutdown(void)
{
}

void Con_AddText(const char *text)
{
    (void)text;
}

void CL_StopCGameModule(void)
{
}

void CL_StopUIModule(void)
{
}

void CIN_CloseAll(void)
{
}

int CL_CGameConsoleCommand(void)
{
    return 0;
}

int CL_UIConsoleCommand(void)
{
    return 0;
}

void CL_PassCommandToServer(const char *text)
{
    (void)text;
}

void Key_SaveBindings(int fileHandle)
{
    (void)fileHandle;
}

void CL_InitializeClient(void)
{
}

void CL_StartSystems(void)
{
}

void CL_RunFrame(int msec)
{
    (void)msec;
}

void Key_RegisterCommands(void)
{
}

void CL_HandleKeyEvent(int key, int down, int time)
{
    (void)key;
    (void)down;
    (void)time;
}

void CL_HandleCharEvent(int character)
{
    (void)character;
}

void CL_MouseMoveEvent(int dx, int dy, int time)
{
    (void)dx;
    (void)dy;
    (void)time;
}

void CL_JoystickEvent(int axis, int value, int time)
{
    (void)axis;
    (void)value;
    (void)time;
}

void CL_ReceivePacket(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}

void CL_PrepareLocalMapLoad(void)
{
}

void CL_StopAllSystems(void)
{
}

int CL_CGameForwardCall(int a, int b, int c)
{
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

int CL_ConnectionState(void)
{
    return 0;
}
