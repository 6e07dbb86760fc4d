// The command buffer and its commands "exec", "vstr", "echo" and "wait".
#include "core/common.h"
#include "include/kest_assert.h"

#include <stdlib.h>
#include <string.h>

// A script or variable that runs itself again would otherwise loop for ever
// inside one execution of the buffer: insertions (scripts, variable
// commands) are limited per execution, and lines too, as a backstop for
// text that is appended again and again. Buffered text alone never reaches
// the line limit.
#define MAX_INSERTS_PER_PASS 1024
#define MAX_LINES_PER_PASS   CBUF_SIZE // every line takes at least one byte

// The buffered text is data[start .. start + length); the free space in
// front of it lets insertions avoid moving the whole text.
static struct {
    char data[CBUF_SIZE];
    int start;
    int length;
} cbuf;

// The text stays inside the store, whatever was added, inserted or run.
static inline void Cbuf_CheckText(void)
{
    KEST_ASSERT(cbuf.start >= 0 && cbuf.length >= 0 && cbuf.length <= CBUF_SIZE - cbuf.start);
}

// Lines held back because they were run from inside a module call (see
// CMD_ENDS_MODULES), each ended by a zero, in the order they came.
#define CBUF_HELD_SIZE  65536
#define MAX_HELD_LINE   8192 // what the tokenizer reads of a line
#define LINE_SHOWN      64   // of a dropped line, in its message
static struct {
    char data[CBUF_HELD_SIZE];
    int length;
} cbuf_held;

static const cbufScriptReader_t *cbuf_reader;

int Cbuf_LendScriptReader(const cbufScriptReader_t *reader)
{
    cbuf_reader = reader;
    return 1;
}

// The buffered commands are abandoned when an error unwinds.
static void Cbuf_AbandonOnError(errorLevel_t *level, const char *text)
{
    Cbuf_AbandonExecution();
}
static const int cbuf_errorStepLent = Com_AddErrorStep(ERRSTEP_UNWIND, Cbuf_AbandonOnError);

static int cbuf_wait;
static int cbuf_nesting;  // executions of the buffer in progress
static int cbuf_linesRun; // lines run by the outermost execution
static int cbuf_inserts;  // insertions during the outermost execution

void Cbuf_Startup(void)
{
    cbuf.start = 0;
    cbuf.length = 0;
    cbuf_held.length = 0;
    cbuf_wait = 0;
    Cbuf_AbandonExecution();
}

// An error unwinds out of every execution in progress: the next one is an
// outermost pass with limits of its own.
void Cbuf_AbandonExecution(void)
{
    cbuf_nesting = 0;
    cbuf_linesRun = 0;
    cbuf_inserts = 0;
}

static void Cbuf_Clear(void)
{
    cbuf.start = 0;
    cbuf.length = 0;
    cbuf_held.length = 0;
}

void Cbuf_HoldLine(const char *text)
{
    int len = (int)strnlen(text, MAX_HELD_LINE - 1);
    if (cbuf_held.length + len + 1 > CBUF_HELD_SIZE) {
        // Names the lost line: its start, up to a line break.
        int shown = 0;
        while (shown < LINE_SHOWN && text[shown] && text[shown] != '\n' && text[shown] != '\r')
            shown++;
        Com_ConsolePrint("Cbuf_HoldLine: overflow, dropped \"%.*s\"%s\n", shown, text,
                         text[shown] ? "..." : "");
        return;
    }
    memcpy(cbuf_held.data + cbuf_held.length, text, len);
    cbuf_held.data[cbuf_held.length + len] = 0;
    cbuf_held.length += len + 1;
}

// Takes the first held line out into line (MAX_HELD_LINE bytes).
static void Cbuf_TakeHeldLine(char *line)
{
    int len = (int)strlen(cbuf_held.data);
    memcpy(line, cbuf_held.data, len + 1);
    cbuf_held.length -= len + 1;
    memmove(cbuf_held.data, cbuf_held.data + len + 1, cbuf_held.length);
}

void Cbuf_AddText(const char *text)
{
    int len = (int)strlen(text);
    if (cbuf.length + len >= CBUF_SIZE) {
        Com_ConsolePrint("Cbuf_AddText: overflow\n");
        return;
    }
    if (cbuf.start + cbuf.length + len > CBUF_SIZE) {
        memmove(cbuf.data, cbuf.data + cbuf.start, cbuf.length);
        cbuf.start = 0;
    }
    memcpy(cbuf.data + cbuf.start + cbuf.length, text, len);
    cbuf.length += len;
    Cbuf_CheckText();
}

void Cbuf_InsertText(const char *text)
{
    int len = (int)strlen(text);
    if (cbuf_nesting && ++cbuf_inserts > MAX_INSERTS_PER_PASS) {
        Com_ConsolePrint("Cbuf_InsertText: more than %i scripts or variable commands at once, "
                         "a script probably runs itself; the command buffer is cleared\n",
                         MAX_INSERTS_PER_PASS);
        Cbuf_Clear();
        return;
    }
    if (cbuf.length + len + 1 > CBUF_SIZE) {
        Com_ConsolePrint("Cbuf_InsertText overflowed\n");
        return;
    }
    if (cbuf.start < len + 1) {
        // Move the buffered text to the end of the store to open the front.
        int newStart = CBUF_SIZE - cbuf.length;
        memmove(cbuf.data + newStart, cbuf.data + cbuf.start, cbuf.length);
        cbuf.start = newStart;
    }
    cbuf.start -= len + 1;
    memcpy(cbuf.data + cbuf.start, text, len);
    cbuf.data[cbuf.start + len] = '\n';
    cbuf.length += len + 1;
    Cbuf_CheckText();
}

void Cbuf_ExecuteText(int when, const char *text)
{
    switch (when) {
    case EXECWHEN_NOW:
        if (text && text[0]) {
            Cmd_ExecuteLine(text);
        } else {
            Cbuf_ExecuteBuffer();
        }
        break;
    case EXECWHEN_INSERT:
        Cbuf_InsertText(text);
        break;
    case EXECWHEN_APPEND:
        Cbuf_AddText(text);
        break;
    default:
        Com_RaiseError(ERRLEVEL_FATAL, "Cbuf_ExecuteText: bad exec_when");
    }
}

static void Cbuf_ReportRunaway(void)
{
    Com_ConsolePrint("Cbuf_ExecuteBuffer: more than %i commands at once, a script "
                     "probably runs itself; the command buffer is cleared\n",
                     MAX_LINES_PER_PASS);
    Cbuf_Clear();
}

void Cbuf_ExecuteBuffer(void)
{
    char line[MAX_HELD_LINE];

    if (!cbuf_nesting) {
        cbuf_linesRun = 0;
        cbuf_inserts = 0;
    }
    cbuf_nesting++;
    for (;;) {
        if (cbuf_held.length) {
            // Inside a module call nothing runs: what is buffered comes
            // after the held lines.
            if (Cmd_ModuleCallsRunning())
                break;
            if (++cbuf_linesRun > MAX_LINES_PER_PASS) {
                Cbuf_ReportRunaway();
                break;
            }
            Cbuf_TakeHeldLine(line);
            Cmd_ExecuteLine(line);
            continue;
        }
        if (!cbuf.length)
            break;
        if (cbuf_wait) {
            cbuf_wait--;
            break;
        }
        if (++cbuf_linesRun > MAX_LINES_PER_PASS) {
            Cbuf_ReportRunaway();
            break;
        }

        const char *text = cbuf.data + cbuf.start;
        int quotes = 0;
        int i;
        for (i = 0; i < cbuf.length; i++) {
            char c = text[i];
            if (c == '"') {
                quotes++;
            }
            if (c == ';' && !(quotes & 1)) {
                break;
            }
            if (c == '\n' || c == '\r') {
                break;
            }
        }
        // A line too long to run goes whole: cut, its start would run with
        // a wrong value and its end as a command of its own.
        int tooLong = i > MAX_CMD_LINE;
        if (tooLong) {
            Com_ConsolePrint("Cbuf_ExecuteBuffer: a line longer than %i characters is dropped: "
                             "\"%.*s...\"\n",
                             MAX_CMD_LINE, LINE_SHOWN, text);
        } else {
            memcpy(line, text, i);
            line[i] = 0;
        }

        int consumed = i + 1;
        if (consumed >= cbuf.length) {
            Cbuf_Clear();
        } else {
            cbuf.start += consumed;
            cbuf.length -= consumed;
        }
        Cbuf_CheckText();
        if (!tooLong)
            Cmd_ExecuteLine(line);
    }
    cbuf_nesting--;
}

static void Cbuf_CmdExec(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("exec <filename> : execute a script file\n");
        return;
    }
    char typed[MAX_YsPATH];
    char filename[MAX_YsPATH];
    Ys_strncpyz(typed, Cmd_Arg(1), sizeof(typed));
    Ys_strncpyz(filename, typed, sizeof(filename));
    Com_EnsureExtension(filename, sizeof(filename), ".cfg");

    char *data = NULL;
    if (cbuf_reader)
        cbuf_reader->read(filename, (void **)&data);
    if (!data) {
        Com_ConsolePrint("couldn't exec %s\n", typed);
        return;
    }
    Com_ConsolePrint("execing %s\n", typed);
    Cbuf_InsertText(data);
    cbuf_reader->free(data);
}

static void Cbuf_CmdVstr(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("vstr <variablename> : execute a variable command\n");
        return;
    }
    // The insertion ends the value with its own line break.
    Cbuf_InsertText(Cvar_CommandText(Cmd_Arg(1)));
}

static void Cbuf_CmdEcho(void)
{
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        Com_ConsolePrint("%s ", Cmd_Arg(i));
    }
    Com_ConsolePrint("\n");
}

static void Cbuf_CmdWait(void)
{
    if (Cmd_ArgCount() == 2) {
        cbuf_wait = atoi(Cmd_Arg(1));
        // A negative count would never reach 0 and stall the buffer.
        if (cbuf_wait < 0) {
            cbuf_wait = 1;
        }
    } else {
        cbuf_wait = 1;
    }
}

void Cbuf_RegisterCommands(void)
{
    Cmd_AddCommand("exec", Cbuf_CmdExec);
    Cmd_AddCommand("vstr", Cbuf_CmdVstr);
    Cmd_AddCommand("echo", Cbuf_CmdEcho);
    Cmd_AddCommand("wait", Cbuf_CmdWait);
}
