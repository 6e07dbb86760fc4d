// The single error routine and the abort point that drop errors return to;
// a leaf of the core: what it does in the units above it runs as the steps
// they lend it (print.h) and through the hooks (core/hooks.h).
#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/print.h"
#include "core/hooks.h"
#include "core/lent_steps.h"
#include "include/platform_api.h"
#include "include/shared.h"

jmp_buf com_abortPoint;
char com_errorText[MAX_PRINT_MSG];
int com_inErrorHandler;

// Errors in a row, each less than this after the one before, turn fatal at
// the fifth.
#define RAPID_ERROR_MSEC 100
#define MAX_RAPID_ERRORS 3

static int anyError; // the first error follows none
static int lastErrorTime;
static int rapidErrorCount;

// Static initialisation runs on the main thread.
static const pthread_t com_mainThread = pthread_self();

static Com_LentSteps<errorStep_t, ERRSTEP_POINTS> errorSteps;

// Where an error raised inside a guarded call of a recovery returns to, or
// null outside such a call; and whether a fatal error returns there too.
static jmp_buf *com_recoveryGuard;
static int com_recoveryGuardTakesFatal;

static int Com_GuardedCall(void (*call)(void *context), void *context, int takesFatal)
{
    jmp_buf guard;
    jmp_buf *volatile outer = com_recoveryGuard;
    volatile int outerTakesFatal = com_recoveryGuardTakesFatal;
    com_recoveryGuard = &guard;
    com_recoveryGuardTakesFatal = takesFatal;
    if (setjmp(guard)) {
        com_recoveryGuard = outer;
        com_recoveryGuardTakesFatal = outerTakesFatal;
        return 1;
    }
    call(context);
    com_recoveryGuard = outer;
    com_recoveryGuardTakesFatal = outerTakesFatal;
    return 0;
}

int Com_RecoveryGuardedCall(void (*call)(void *context), void *context)
{
    return Com_GuardedCall(call, context, 0);
}

int Com_RecoveryGuardedCallAnyLevel(void (*call)(void *context), void *context)
{
    return Com_GuardedCall(call, context, 1);
}

int Com_AddErrorStep(errorStepPoint_t point, errorStep_t step)
{
    return errorSteps.Add(point, step);
}

static void Com_RunErrorSteps(errorStepPoint_t point, errorLevel_t *level, const char *text)
{
    for (int i = 0; i < errorSteps.counts[point]; i++)
        errorSteps.steps[point][i](level, text);
}

// Set once the fatal path runs: an error its shutdowns raise has nowhere
// left to go.
static int com_inFatalPath;

// The fatal path, whole: the client and the server shut down, the server
// telling its clients, the end steps run, and the process ends with text.
[[noreturn]] static void Com_RunFatalPath(const char *text)
{
    com_inFatalPath = 1;
    com_inErrorHandler = 1;
    if (text != com_errorText)
        snprintf(com_errorText, sizeof(com_errorText), "%s", text);
    // The calls a second error left are as lost as the first's.
    COM_HOOK(abandonModuleCalls);
    errorLevel_t level = ERRLEVEL_FATAL;
    if (text != com_errorText)
        Com_RunErrorSteps(ERRSTEP_RECORD, &level, com_errorText);
    COM_HOOK(shutdownClient);
    char message[MAX_PRINT_MSG + 32];
    snprintf(message, sizeof(message), "Server fatal crashed: %s\n", com_errorText);
    COM_HOOK(shutdownServer, message);
    Com_RunErrorSteps(ERRSTEP_END, &level, com_errorText);
    Sys_ShowFatalError("%s", com_errorText);
}

// Jumping to an abort point nobody set would land anywhere.
static int Com_AbortPointSet(void)
{
    static const jmp_buf unset = {};
    return memcmp(&com_abortPoint, &unset, sizeof(jmp_buf)) != 0;
}

void Com_RaiseError(errorLevel_t level, const char *fmt, ...)
{
    char text[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);

    // Another thread (the render back end) must neither jump into the main
    // thread's frame nor run the shutdowns: report and end the process.
    if (!pthread_equal(pthread_self(), com_mainThread)) {
        fprintf(stderr, "%s\n", text);
        fflush(stderr);
        _exit(1);
    }

    Com_RunErrorSteps(ERRSTEP_SETTLE_LEVEL, &level, text);
    Com_RunErrorSteps(ERRSTEP_BEGIN, &level, text);

    int now = Sys_ElapsedMsec();
    if (anyError && now - lastErrorTime < RAPID_ERROR_MSEC) {
        if (++rapidErrorCount > MAX_RAPID_ERRORS)
            level = ERRLEVEL_FATAL;
    } else {
        rapidErrorCount = 0;
    }
    lastErrorTime = now;
    anyError = 1;

    if (com_inErrorHandler) {
        // Code a file brought (a module's shutdown), called by the recovery,
        // ends its own call: the recovery goes on with the first error.
        if (com_recoveryGuard && (level != ERRLEVEL_FATAL || com_recoveryGuardTakesFatal)) {
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s, raised while handling: %s\n", text, com_errorText);
            longjmp(*com_recoveryGuard, 1);
        }
        // Only the fatal path's own shutdowns raising again are past help.
        if (com_inFatalPath)
            Sys_ShowFatalError("recursive error after: %s", com_errorText);
        // A drop error's recovery that meets another error cannot go on:
        // the two run the whole fatal path, from where the second was met.
        // Bounded like any error's text: cut, not refused.
        char both[MAX_PRINT_MSG];
        if (snprintf(both, sizeof(both), "%s, raised while handling: %s", text, com_errorText) >= (int)sizeof(both))
            both[sizeof(both) - 1] = 0;
        Com_RunFatalPath(both);
    }
    com_inErrorHandler = 1;
    memcpy(com_errorText, text, sizeof(com_errorText));
    // The jump below leaves every module call on the stack for good: the
    // shutdowns that follow may free those modules.
    COM_HOOK(abandonModuleCalls);

    if (level != ERRLEVEL_DISCONNECTED)
        Com_RunErrorSteps(ERRSTEP_RECORD, &level, com_errorText);

    if (level < ERRLEVEL_FATAL || level > ERRLEVEL_DISCONNECTED || !Com_AbortPointSet())
        level = ERRLEVEL_FATAL;

    if (level == ERRLEVEL_SERVER_DISCONNECTED) {
        COM_HOOK(disconnectClient, 1);
        COM_HOOK(resetClientMemory);
        Com_RunErrorSteps(ERRSTEP_UNWIND, &level, com_errorText);
        com_inErrorHandler = 0;
        longjmp(com_abortPoint, -1);
    }

    char message[MAX_PRINT_MSG + 32];
    if (level == ERRLEVEL_DROP || level == ERRLEVEL_DISCONNECTED) {
        Com_ConsolePrint("********************\nERROR: %s\n********************\n", com_errorText);
        snprintf(message, sizeof(message), "Server crashed: %s\n", com_errorText);
        COM_HOOK(shutdownServer, message);
        COM_HOOK(disconnectClient, 1);
        COM_HOOK(resetClientMemory);
        Com_RunErrorSteps(ERRSTEP_UNWIND, &level, com_errorText);
        com_inErrorHandler = 0;
        longjmp(com_abortPoint, -1);
    }

    Com_RunFatalPath(com_errorText);
}
