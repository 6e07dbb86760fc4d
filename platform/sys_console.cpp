// The console window is the terminal: printed text goes to standard output
// (colour codes removed), typed lines come from standard input, the error
// line goes to standard error. Closing the window is a SIGINT, SIGTERM or
// SIGHUP.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "core/common.h"
#include "include/kest_assert.h"
#include "include/platform_api.h"
#include "platform/sys_local.h"

#define CONSOLE_INPUT_SIZE  512
// A pending text stays within this many characters plus its newline; a
// longer line can never be pending and is dropped whole.
#define CONSOLE_MAX_PENDING 507
// Bytes read but not yet split into lines: a line that finds no room in
// the pending text waits here, with what came after it, for the next fetch.
#define CONSOLE_BACKLOG_SIZE 1024
#define CONSOLE_LINE_SHOWN   32 // of a dropped line, in its warning

static char con_pending[CONSOLE_INPUT_SIZE];
static char con_returned[CONSOLE_INPUT_SIZE];
static char con_partial[CONSOLE_MAX_PENDING + 1];
static int con_partialLength;
static int con_partialTooLong; // the line being typed has overrun the bound
static char con_backlog[CONSOLE_BACKLOG_SIZE];
static int con_backlogLength;
static int con_inputClosed;
static int con_created;
static int con_visLevel = 1;
static int con_quitOnClose;
static int con_errorShown;

volatile int sys_closeRequested;
// Signals since the frame loop last took a close request.
static volatile sig_atomic_t sys_closeSignals;
// Seconds the frame loop has to take a close request: a module stuck in a
// loop never returns to it.
#define CLOSE_GRACE_SECONDS 3

static void Sys_ExitUnresponsive(int sig)
{
    (void)sig;
    static const char line[] = "Quit requested but the program is not responding: exiting now\n";
    Com_LogWritePendingFromSignal();
    (void)!write(2, line, sizeof(line) - 1);
    _exit(1);
}

static void Sys_ConsoleSignal(int sig)
{
    if (sys_closeSignals++)
        Sys_ExitUnresponsive(sig);
    sys_closeRequested = 1;
    alarm(CLOSE_GRACE_SECONDS);
}

void Sys_CreateConsoleWindow(void)
{
    if (con_created)
        return;
    con_created = 1;
    con_visLevel = 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = Sys_ConsoleSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = Sys_ExitUnresponsive;
    sigaction(SIGALRM, &sa, nullptr);
    // A closed terminal must not kill the process on its next print.
    signal(SIGPIPE, SIG_IGN);
}

void Sys_DestroyConsoleWindow(void)
{
    if (!con_created)
        return;
    con_created = 0;
    fflush(stdout);
}

int Sys_ConsoleLevel(void)
{
    return con_visLevel;
}

void Sys_ShowConsole(int level, int quitOnClose)
{
    con_quitOnClose = quitOnClose;
    if (level == con_visLevel)
        return;
    if (level < 0 || level > 2) {
        // A stray viewlog value must not end the program.
        Com_ConsolePrint("WARNING: Invalid visLevel %d sent to Sys_ShowConsole\n", level);
        return;
    }
    // A terminal cannot be hidden or minimised: only the level is kept.
    con_visLevel = level;
}

int Sys_ConsoleStripText(const char *src, char *dest, int destSize)
{
    int n = 0;
    if (destSize < 1)
        return 0;
    for (const char *p = src; *p && n < destSize - 1; p++) {
        if (p[0] == '^' && p[1] && p[1] != '^') {
            p++;
            continue;
        }
        dest[n++] = *p;
    }
    dest[n] = 0;
    return n;
}

void Sys_ConsoleWindowAppend(const char *text)
{
    // One pass with the same colour rule as Sys_ConsoleStripText, written
    // out whenever the buffer fills, so that no text is too long.
    char out[4096];
    int n = 0;
    for (const char *p = text; *p; p++) {
        if (p[0] == '^' && p[1] && p[1] != '^') {
            p++;
            continue;
        }
        out[n++] = *p;
        if (n == (int)sizeof(out)) {
            fwrite(out, 1, n, stdout);
            n = 0;
        }
    }
    if (n)
        fwrite(out, 1, n, stdout);
    fflush(stdout);
}

void Sys_ConsoleWindowPrint(const char *text)
{
    Sys_ConsoleWindowAppend(text);
}

void Sys_SetConsoleErrorLine(const char *text)
{
    con_errorShown = 1;
    fflush(stdout);
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
}

// Moves the typed line into the pending text; 0 when it does not fit
// there now (it then waits, whole, for the next fetch).
static int Sys_ConsoleCompleteLine(void)
{
    KEST_ASSERT(con_partialLength >= 0 && con_partialLength <= CONSOLE_MAX_PENDING);
    con_partial[con_partialLength] = 0;
    if (con_partialTooLong) {
        // A cut line would run as another command (a cut "set" stores a
        // wrong value): the whole line goes.
        Com_ConsolePrint("WARNING: console line longer than %i characters dropped: \"%.*s...\"\n",
                         CONSOLE_MAX_PENDING, CONSOLE_LINE_SHOWN, con_partial);
        con_partialLength = 0;
        con_partialTooLong = 0;
        return 1;
    }
    int have = (int)strlen(con_pending);
    if (have + con_partialLength > CONSOLE_MAX_PENDING)
        return 0;
    char echo[CONSOLE_MAX_PENDING + 4];
    Com_sprintf(echo, sizeof(echo), "]%s\n", con_partial);
    Sys_ConsoleWindowAppend(echo);
    memcpy(con_pending + have, con_partial, con_partialLength);
    have += con_partialLength;
    con_pending[have++] = '\n';
    con_pending[have] = 0;
    // The pending text with its newline and terminator fits its buffer,
    // and so the copy Sys_ConsoleWindowInput returns.
    KEST_ASSERT(have < (int)sizeof(con_pending));
    con_partialLength = 0;
    return 1;
}

// Splits the backlog into lines until it is empty or a line waits.
static void Sys_ConsoleTakeBacklog(void)
{
    int used = 0;
    while (used < con_backlogLength) {
        char c = con_backlog[used];
        if (c == '\n') {
            if (!Sys_ConsoleCompleteLine())
                break;
        } else if (c != '\r') {
            if (con_partialLength < CONSOLE_MAX_PENDING)
                con_partial[con_partialLength++] = c;
            else
                con_partialTooLong = 1;
        }
        used++;
    }
    con_backlogLength -= used;
    memmove(con_backlog, con_backlog + used, con_backlogLength);
}

void Sys_ConsoleFeedInput(const char *bytes, int length)
{
    while (length > 0) {
        int room = (int)sizeof(con_backlog) - con_backlogLength;
        if (!room) {
            // Only bytes fed directly get here: the terminal is read no
            // further while a line waits.
            Com_ConsolePrint("WARNING: console input overflow, %i bytes dropped\n", length);
            return;
        }
        int take = length < room ? length : room;
        memcpy(con_backlog + con_backlogLength, bytes, take);
        con_backlogLength += take;
        bytes += take;
        length -= take;
        Sys_ConsoleTakeBacklog();
    }
}

static void Sys_ConsoleReadTerminal(void)
{
    if (con_errorShown)
        return;
    // What waited since the last fetch goes first.
    Sys_ConsoleTakeBacklog();
    if (con_inputClosed)
        return;
    for (int rounds = 0; rounds < 8; rounds++) {
        // While a line waits, the rest of the input waits in the pipe.
        if (con_backlogLength)
            return;
        struct pollfd pfd = { STDIN_FILENO, POLLIN, 0 };
        int ready = poll(&pfd, 1, 0);
        if (ready <= 0)
            return;
        if (pfd.revents & (POLLERR | POLLNVAL)) {
            con_inputClosed = 1;
            return;
        }
        ssize_t got = read(STDIN_FILENO, con_backlog, sizeof(con_backlog));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                return;
            con_inputClosed = 1;
            return;
        }
        if (got == 0) {
            // End of input: stop reading for good, but keep running.
            con_inputClosed = 1;
            return;
        }
        con_backlogLength = (int)got;
        Sys_ConsoleTakeBacklog();
    }
}

char *Sys_ConsoleWindowInput(void)
{
    Sys_ConsoleReadTerminal();
    if (!con_pending[0])
        return nullptr;
    Ys_strncpyz(con_returned, con_pending, sizeof(con_returned));
    con_pending[0] = 0;
    return con_returned;
}

// Closing the window: a dedicated server (and, on a terminal that cannot
// be hidden, every program) quits through the command buffer; with
// quit-on-close set the program ends at once.
int Sys_ConsoleCloseRequested(void)
{
    if (!sys_closeRequested)
        return 0;
    sys_closeRequested = 0;
    // Taken: the clean quit goes ahead; a further signal still ends it.
    alarm(0);
    if (con_quitOnClose)
        Com_QuitProgram();
    return 1;
}
