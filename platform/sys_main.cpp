// The platform half of start-up, and the two ways the process ends.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/common.h"
#include "include/platform_api.h"
#include "platform/sys_local.h"

// Rebuilds the command line from the arguments: joined by blanks, an
// argument holding a blank put in quotes; cut to 1023 characters.
void Sys_BuildCommandLine(int argc, char **argv, char *out, int outSize)
{
    char joined[8192];
    joined[0] = 0;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            Ys_strcat(joined, sizeof(joined), " ");
        if (strchr(argv[i], ' ') || strchr(argv[i], '\t')) {
            Ys_strcat(joined, sizeof(joined), "\"");
            Ys_strcat(joined, sizeof(joined), argv[i]);
            Ys_strcat(joined, sizeof(joined), "\"");
        } else {
            Ys_strcat(joined, sizeof(joined), argv[i]);
        }
        if ((int)strlen(joined) >= outSize)
            break;
    }
    Ys_strncpyz(out, joined, outSize);
}

static void Sys_CmdInRestart(void)
{
    IN_ShutdownDevices();
    IN_Initialize();
}

static void Sys_CmdNetRestart(void)
{
    NET_RestartSockets();
}

void Sys_Startup(void)
{
    Cmd_AddCommand("in_restart", Sys_CmdInRestart);
    Cmd_AddCommand("net_restart", Sys_CmdNetRestart);
    Cvar_Assign("arch", "linux");
    // There is no instance handle and, until a game window exists, no
    // window procedure: both are published as 0.
    Cvar_Get("win_hinstance", va("%i", 0), CVF_READONLY);
    Cvar_Get("win_wndproc", va("%i", 0), CVF_READONLY);
    Sys_IdentifyCpu();
    Cvar_Assign("username", Sys_GetUserName());
    IN_Initialize();
}

void Sys_ShowFatalError(const char *fmt, ...)
{
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);

    char line[4100];
    snprintf(line, sizeof(line), "%s\n", text);
    Sys_ConsoleWindowAppend(line);
    // On a terminal nothing waits for a button: the error goes to the
    // error stream and the process ends with a failure status.
    Sys_SetConsoleErrorLine(text);
    Sys_ShowConsole(1, 1);
    IN_ShutdownDevices();
    exit(1);
}

void Sys_ExitProcess(void)
{
    NET_StopSockets();
    IN_ShutdownDevices();
    Sys_DestroyConsoleWindow();
    fflush(stdout);
    exit(0);
}
