// Console printing: the capture used for remote-console replies, the
// client's console, the platform's console window and the console log.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/print.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/hooks.h"
#include "include/platform_api.h"
#include "include/shared.h"

#define LOG_FILE_NAME "kmgxconsole.log"

int com_journalEventFile;

static char *captureBuffer;
static int captureSize;
static printFlush_t captureFlush;

static fsHandle_t logHandle;
static int logOpening;
// Set when the log could not be opened or written: it stays closed until
// "logfile" changes (its change count moves past this one).
static int logFailed;
static int logFailedChange;

void Com_StartRedirect(char *buffer, int size, printFlush_t flush)
{
    if (!buffer || size <= 0 || !flush)
        return;
    captureBuffer = buffer;
    captureSize = size;
    captureFlush = flush;
    captureBuffer[0] = 0;
}

void Com_StopRedirect(void)
{
    if (captureFlush)
        captureFlush(captureBuffer);
    captureBuffer = nullptr;
    captureSize = 0;
    captureFlush = nullptr;
}

// A message that does not fit goes out in pieces of the whole buffer, so a
// remote-console reply loses nothing however long the text.
static void Com_CaptureText(const char *text)
{
    int room = captureSize - 1;
    int used = (int)strlen(captureBuffer);
    int length = (int)strlen(text);

    // A one-byte buffer holds no text at all: nothing can go out in pieces.
    if (room < 1)
        return;
    if (used > 0 && used + length > room) {
        captureFlush(captureBuffer);
        captureBuffer[0] = 0;
        used = 0;
    }
    while (length > room) {
        memcpy(captureBuffer, text, room);
        captureBuffer[room] = 0;
        captureFlush(captureBuffer);
        captureBuffer[0] = 0;
        text += room;
        length -= room;
    }
    memcpy(captureBuffer + used, text, length + 1);
}

// A log that cannot be opened or written is closed and barred from
// reopening until "logfile" changes: every print would try again and fail
// the same way. The one report goes to the console and standard output
// only (the log is closed before it is printed). A log that no byte
// reached is removed rather than left empty.
static void Com_LogFailed(int reason)
{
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

static void Com_WriteLogText(const char *text)
{
    int length = (int)strlen(text);
    if (length && !FS_WriteUnreported(text, length, logHandle))
        Com_LogFailed(errno);
}

static void Com_OpenLog(void)
{
    logOpening = 1;
    errno = 0;
    logHandle = FS_FOpenFileWrite(LOG_FILE_NAME);
    if (!logHandle) {
        Com_LogFailed(errno);
    } else {
        // Buffering can only change before the first write.
        if (Cvar_IntValue("logfile") > 1)
            FS_MakeUnbuffered(logHandle);
        time_t now = time(nullptr);
        struct tm *local = localtime(&now);
        Com_ConsolePrint("logfile opened on %s\n", local ? asctime(local) : "\n");
    }
    logOpening = 0;
}

static void Com_PrintText(const char *text)
{
    if (captureBuffer) {
        Com_CaptureText(text);
        return;
    }

    consoleVar_t *dedicated = Cvar_Find("dedicated");
    if (dedicated && !dedicated->intValue)
        COM_HOOK(consoleText, text);

    Sys_ConsoleWindowPrint(text);

    if (Cvar_IntValue("logfile")) {
        if (Com_LogMayOpen())
            Com_OpenLog();
        if (logHandle && FS_IsRunning())
            Com_WriteLogText(text);
    }
}

void Com_ConsolePrint(const char *fmt, ...)
{
    char msg[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);
    Com_PrintText(msg);
}

void Com_DeveloperPrint(const char *fmt, ...)
{
    if (!Cvar_IntValue("developer"))
        return;
    char msg[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);
    Com_ConsolePrint("%s", msg);
}

int Com_LogIsOpen(void)
{
    return logHandle != 0 && FS_IsRunning();
}

void Com_LogWrite(const char *text)
{
    if (Com_LogIsOpen())
        Com_WriteLogText(text);
}

// Handles die with the file system, so there is nothing to close once it
// has stopped. A buffered log meets a full disk only when it is closed.
// A closed log opens again at the next print, as on a first start.
void Com_CloseLogAndJournal(void)
{
    if (logHandle && FS_IsRunning()) {
        fsHandle_t closing = logHandle;
        logHandle = 0;
        if (FS_CloseHandle(closing))
            Com_LogFailed(errno);
    }
    logHandle = 0;
    logFailed = 0;
    if (com_journalEventFile && FS_IsRunning())
        FS_CloseHandle(com_journalEventFile);
    com_journalEventFile = 0;
}
