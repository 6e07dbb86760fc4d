// The platform half of start-up, the two ways the process ends, and a
// crash.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <signal.h>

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

static const int sys_fatalSignals[] = { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL };
#define SYS_FATAL_SIGNALS ((int)(sizeof(sys_fatalSignals) / sizeof(sys_fatalSignals[0])))
// What each signal did before: the default, or a sanitizer's report.
static struct sigaction sys_fatalPrevious[SYS_FATAL_SIGNALS];
// A stack overflow leaves no stack for the handler to run on.
static char sys_signalStack[64 * 1024];

static void Sys_FatalSignal(int sig, siginfo_t *info, void *context)
{
    (void)context;
    Com_LogWritePendingFromSignal();
    for (int i = 0; i < SYS_FATAL_SIGNALS; i++)
        if (sys_fatalSignals[i] == sig)
            sigaction(sig, &sys_fatalPrevious[i], nullptr);
    // A fault the processor raised comes again when the handler returns,
    // now to the earlier action with its own context; a signal that was
    // sent (kill, abort) is sent again, delivered as the handler returns.
    if (!info || info->si_code <= 0)
        raise(sig);
}

void Sys_CatchFatalSignals(void)
{
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t own = {};
        own.ss_sp = sys_signalStack;
        own.ss_size = sizeof(sys_signalStack);
        sigaltstack(&own, nullptr);
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = Sys_FatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < SYS_FATAL_SIGNALS; i++)
        sigaction(sys_fatalSignals[i], &sa, &sys_fatalPrevious[i]);
}
