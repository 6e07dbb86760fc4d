// Quitting: the server, the client, the log and the file system end in that
// order, then the process; above the file system it tears down.
#include "core/common.h"
#include "core/hooks.h"
#include "include/platform_api.h"

void Com_Shutdown(void)
{
    COM_HOOK(shutdownServer, "Server quit\n");
    COM_HOOK(shutdownClient);
    Com_CloseLogAndJournal();
    FS_Teardown();
}

void Com_QuitProgram(void)
{
    if (!com_inErrorHandler)
        Com_Shutdown();
    Sys_ExitProcess();
}
