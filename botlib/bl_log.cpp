// The optional log file "botlib.log", written with the standard stream
// functions; the "log" variable asks for it at set-up.
#include <stdarg.h>
#include <stdio.h>

#include "botlib/bl_local.h"

// Keeps at most one log stream in a static record and sends formatted text to it. The writers
// return at once while the stream is null, so callers can log without testing for an open file
// first. Both flush before returning, so text already written is handed to the system even if the
// process dies right after.
typedef struct {
    FILE *fp;
    char fileName[1024];
    int numWrites;
} botLog_t;

static botLog_t botlog;

void BotLog_Open(const char *fileName)
{
    if (!fileName || !fileName[0]) {
        botimport.Print(BOTPRINT_MESSAGE, "openlog <filename>\n");
        return;
    }
    if (botlog.fp) {
        botimport.Print(BOTPRINT_ERROR, "log file %s is already opened\n", botlog.fileName);
        return;
    }
    botlog.fp = fopen(fileName, "wb");
    if (!botlog.fp) {
        botimport.Print(BOTPRINT_ERROR, "can't open the log file %s\n", fileName);
        return;
    }
    // The record's own copy lets later messages name the file after the caller's string is gone.
    Ys_strncpyz(botlog.fileName, fileName, sizeof(botlog.fileName));
    botimport.Print(BOTPRINT_MESSAGE, "Opened log %s\n", botlog.fileName);
}

void BotLog_OpenIfEnabled(const char *fileName)
{
    // Asking with a default of "0" makes the variable when the host never set it, so no log is
    // opened unless asked for.
    if (BotLibVar_RequireNumber("log", "0") != 0)
        BotLog_Open(fileName);
}

void BotLog_Close(void)
{
    if (!botlog.fp)
        return;
    if (fclose(botlog.fp)) {
        botimport.Print(BOTPRINT_ERROR, "can't close log file %s\n", botlog.fileName);
        return;
    }
    botlog.fp = nullptr;
    botimport.Print(BOTPRINT_MESSAGE, "Closed log %s\n", botlog.fileName);
}

void BotLog_Shutdown(void)
{
    if (botlog.fp)
        BotLog_Close();
}

void BotLog_Write(const char *fmt, ...)
{
    if (!botlog.fp)
        return;
    va_list args;
    va_start(args, fmt);
    vfprintf(botlog.fp, fmt, args);
    va_end(args);
    fflush(botlog.fp);
}

void BotLog_WriteStamped(const char *fmt, ...)
{
    if (!botlog.fp)
        return;
    float t = botlibglobals.time;
    // The last field is hundredths of a second: 12.5 gives 1250 - 1200 = 50.
    fprintf(botlog.fp, "%d   %02d:%02d:%02d:%02d   ", botlog.numWrites, (int)(t / 3600), (int)(t / 60),
            (int)t, (int)(t * 100) - 100 * (int)t);
    va_list args;
    va_start(args, fmt);
    vfprintf(botlog.fp, fmt, args);
    va_end(args);
    // The stream is opened in binary mode, so the carriage return has to be written explicitly.
    fprintf(botlog.fp, "\r\n");
    // Only stamped lines are counted, and opening another log does not restart the count.
    botlog.numWrites++;
    fflush(botlog.fp);
}

FILE *BotLog_File(void)
{
    return botlog.fp;
}

void BotLog_Flush(void)
{
    if (botlog.fp)
        fflush(botlog.fp);
}
