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
