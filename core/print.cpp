// Console printing: the capture used for remote-console replies, the
// client's console, the platform's console window and the console log.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/print.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/hooks.h"
#include "include/platform_api.h"

#define LOG_FILE_NAME "kmgxconsole.log"

int com_journalEventFile;

static char *captureBuffer;
static int captureSize;
static printFlush_t captureFlush;

static fsHandle_t logHandle;
static int logOpening;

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

static void Com_OpenLog(void)
{
    logOpening = 1;
    logHandle = FS_FOpenFileWrite(LOG_FILE_NAME);
    if (logHandle) {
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
        if (!logHandle && !logOpening && FS_IsRunning())
            Com_OpenLog();
        if (logHandle && FS_IsRunning())
            FS_Write(text, (int)strlen(text), logHandle);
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
        FS_Write(text, (int)strlen(text), logHandle);
}

// Handles die with the file system, so there is nothing to close once it
// has stopped.
void Com_CloseLogAndJournal(void)
{
    if (logHandle && FS_IsRunning())
        FS_CloseHandle(logHandle);
    logHandle = 0;
    if (com_journalEventFile && FS_IsRunning())
        FS_CloseHandle(com_journalEventFile);
    com_journalEventFile = 0;
}
