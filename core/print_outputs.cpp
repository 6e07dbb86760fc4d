// The outputs of printing that read settings or write files, lent to the
// print routine as its sinks (print.h): the client's console, which a
// dedicated server has not, and the console log; with the log's and the
// journal's close, which a fatal error runs as its last step.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "core/print.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/hooks.h"
#include "include/shared.h"

#define LOG_FILE_NAME "kmgxconsole.log"

int com_journalEventFile;

static fsHandle_t logHandle;
static int logOpening;
// Set when the log could not be opened or written: it stays closed until
// "logfile" changes (its change count moves past this one).
static int logFailed;
static int logFailedChange;

// The log's text waits here, not in the C library's buffer (the stream is
// unbuffered), until the frame ends, the store fills or, with "logfile" 2,
// the print is done: so a fatal signal's handler can write out what is
// pending with write(2) on the log's descriptor. Both counts are read by
// the handler; the text is in place before the length covers it.
#define LOG_PENDING_SIZE 16384
static char logPending[LOG_PENDING_SIZE];
static volatile sig_atomic_t logPendingLength;
static volatile sig_atomic_t logDescriptor = -1;

static void Com_ForgetLogFile(void)
{
    logDescriptor = -1;
    logPendingLength = 0;
}

// A log that cannot be opened or written is closed and barred from
// reopening until "logfile" changes: every print would try again and fail
// the same way. The one report goes to the console and standard output
// only (the log is closed before it is printed). A log that no byte
// reached is removed rather than left empty.
static void Com_LogFailed(int reason)
{
    Com_ForgetLogFile();
    if (logHandle && FS_IsRunning())
        FS_CloseHandle(logHandle);
    logHandle = 0;
    if (FS_IsRunning())
        FS_DeleteEmptyGameFile(LOG_FILE_NAME);
    consoleVar_t *var = Cvar_Find("logfile");
    logFailed = 1;
    logFailedChange = var ? var->changeCount : 0;
    Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: couldn't write %s: %s, the log is closed until logfile is set "
                                     "again\n",
                     LOG_FILE_NAME, reason ? strerror(reason) : "the path is refused");
}

static int Com_LogMayOpen(void)
{
    if (logHandle || logOpening || !FS_IsRunning())
        return 0;
    if (logFailed) {
        consoleVar_t *var = Cvar_Find("logfile");
        if (var && var->changeCount == logFailedChange)
            return 0;
        logFailed = 0;
    }
    return 1;
}

// 0 when the log failed (and is closed).
static int Com_WriteRawLogText(const char *text, int length)
{
    if (length && !FS_WriteUnreported(text, length, logHandle)) {
        Com_LogFailed(errno);
        return 0;
    }
    return 1;
}

// A signal between the write and the emptied store writes the text twice
// rather than losing it.
static int Com_WritePendingLog(void)
{
    int length = logPendingLength;
    if (!Com_WriteRawLogText(logPending, length))
        return 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    logPendingLength = 0;
    return 1;
}

static void Com_WriteLogText(const char *text)
{
    int length = (int)strlen(text);
    if (logPendingLength + length > LOG_PENDING_SIZE && !Com_WritePendingLog())
        return;
    if (length > LOG_PENDING_SIZE) {
        Com_WriteRawLogText(text, length);
        return;
    }
    memcpy(logPending + logPendingLength, text, length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    logPendingLength = logPendingLength + length;
    if (Cvar_IntValue("logfile") > 1)
        Com_WritePendingLog();
}

static void Com_OpenLog(void)
{
    logOpening = 1;
    errno = 0;
    // The log opens at a print, which may be an error's, when a module
    // has taken every handle.
    logHandle = FS_FOpenFileWriteOrRefuse(LOG_FILE_NAME);
    if (!logHandle) {
        Com_LogFailed(errno);
    } else {
        // Buffering can only change before the first write; the log
        // buffers its text itself.
        FS_MakeUnbuffered(logHandle);
        logPendingLength = 0;
        logDescriptor = fileno(FS_FileForHandle(logHandle));
        time_t now = time(nullptr);
        struct tm *local = localtime(&now);
        Com_ConsolePrint("logfile opened on %s\n", local ? asctime(local) : "\n");
    }
    logOpening = 0;
}

// Printed text goes to the client's console unless this is a dedicated
// server (or nothing has said which it is yet).
static void Com_ClientConsoleSink(const char *text)
{
    consoleVar_t *dedicated = Cvar_Find("dedicated");
    if (dedicated && !dedicated->intValue)
        COM_HOOK(consoleText, text);
}

static void Com_LogSink(const char *text)
{
    if (Cvar_IntValue("logfile")) {
        if (Com_LogMayOpen())
            Com_OpenLog();
        if (logHandle && FS_IsRunning())
            Com_WriteLogText(text);
    }
}

static int Com_RawLogIsOpen(void)
{
    return logHandle != 0 && FS_IsRunning();
}

static void Com_RawLogWrite(const char *text)
{
    if (Com_RawLogIsOpen())
        Com_WriteLogText(text);
}

static void Com_FlushLog(void)
{
    if (logPendingLength && logHandle && FS_IsRunning())
        Com_WritePendingLog();
}

// Only calls a signal handler may make; errno is the interrupted code's.
static void Com_WritePendingLogFromSignal(void)
{
    int savedErrno = errno;
    int fd = logDescriptor;
    const char *text = logPending;
    int length = logPendingLength;
    logPendingLength = 0;
    while (fd >= 0 && length > 0) {
        ssize_t written = write(fd, text, (size_t)length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        text += written;
        length -= (int)written;
    }
    errno = savedErrno;
}

// Handles die with the file system, so there is nothing to close once it
// has stopped. A closed log opens again at the next print, as on a first
// start.
void Com_CloseLogAndJournal(void)
{
    if (logHandle && FS_IsRunning() && Com_WritePendingLog()) {
        fsHandle_t closing = logHandle;
        logHandle = 0;
        Com_ForgetLogFile();
        if (FS_CloseHandle(closing))
            Com_LogFailed(errno);
    }
    logHandle = 0;
    Com_ForgetLogFile();
    logFailed = 0;
    if (com_journalEventFile && FS_IsRunning())
        FS_CloseHandle(com_journalEventFile);
    com_journalEventFile = 0;
}

static void Com_CloseLogOnFatalError(errorLevel_t *level, const char *text)
{
    Com_CloseLogAndJournal();
}

static const printLog_t rawLog = { Com_RawLogIsOpen, Com_RawLogWrite, Com_FlushLog,
                                   Com_WritePendingLogFromSignal };
static const int outputsLent = Com_AddPrintSink(PRINTSINK_BEFORE_WINDOW, Com_ClientConsoleSink) +
                               Com_AddPrintSink(PRINTSINK_AFTER_WINDOW, Com_LogSink) +
                               Com_LendPrintLog(&rawLog) +
                               Com_AddErrorStep(ERRSTEP_END, Com_CloseLogOnFatalError);
