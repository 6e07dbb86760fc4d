// Console printing: the capture used for remote-console replies, the
// platform's console window and the outputs lent to it (print.h); a leaf
// of the core, calling none of the units that lend it outputs.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/print.h"
#include "core/lent_steps.h"
#include "include/platform_api.h"

static char *captureBuffer;
static int captureSize;
static printFlush_t captureFlush;

static Com_LentSteps<printSink_t, PRINTSINK_POINTS> sinks;
static const printLog_t *lentLog;

int Com_AddPrintSink(printSinkPoint_t point, printSink_t sink)
{
    return sinks.Add(point, sink);
}

int Com_LendPrintLog(const printLog_t *log)
{
    lentLog = log;
    return 1;
}

static void Com_RunSinks(printSinkPoint_t point, const char *text)
{
    for (int i = 0; i < sinks.counts[point]; i++)
        sinks.steps[point][i](text);
}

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

static void Com_PrintText(const char *text)
{
    if (captureBuffer) {
        Com_CaptureText(text);
        return;
    }

    Com_RunSinks(PRINTSINK_BEFORE_WINDOW, text);
    Sys_ConsoleWindowPrint(text);
    Com_RunSinks(PRINTSINK_AFTER_WINDOW, text);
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

int Com_LogIsOpen(void)
{
    return lentLog && lentLog->isOpen();
}

void Com_LogWrite(const char *text)
{
    if (lentLog)
        lentLog->write(text);
}

void Com_LogFlush(void)
{
    if (lentLog)
        lentLog->flush();
}

void Com_LogWritePendingFromSignal(void)
{
    if (lentLog)
        lentLog->writePendingFromSignal();
}
