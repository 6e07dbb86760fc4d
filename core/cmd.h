// Command buffer, command-line tokenizer and console commands.
#pragma once
#include "include/cvar_types.h"

#define MAX_LINE_TOKENS 256
// The longest line the command buffer runs; a longer one is dropped whole,
// so whatever the engine writes for reading back stays within it.
#define MAX_CMD_LINE    1023
// Large enough that the written configuration (every archived variable at
// its longest line, plus the key bindings) always loads back in one piece.
#define CBUF_SIZE       (2 * 1024 * 1024)

typedef void (*cmdHandler_t)(void);

// Flags of a command. CMD_ENDS_MODULES: the command ends, restarts or
// replaces a game module (or ends the process). Run from inside a call
// into a module, it would free modules under the call: it waits in the
// command buffer until no module call is on the stack, and then runs
// before anything buffered.
#define CMD_ENDS_MODULES 1

typedef struct consoleCmd_s {
    struct consoleCmd_s *next;
    char *name;
    cmdHandler_t handler; // null: the name is only reserved for the game modules
    int flags;            // CMD_ bits
} consoleCmd_t;

// Command buffer.
void Cbuf_Startup(void);
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int when, const char *text);
void Cbuf_ExecuteBuffer(void);
void Cbuf_AbandonExecution(void);
// The script files "exec" reads, lent by the file system (fs_handles.cpp)
// as the program links it, so the buffer calls nothing of it: read answers
// the file's length with *buffer its text (null when there is none), free
// lets that text go.
typedef struct {
    int (*read)(const char *path, void **buffer);
    void (*free)(void *buffer);
} cbufScriptReader_t;
int Cbuf_LendScriptReader(const cbufScriptReader_t *reader); // answers 1, for a static initialiser
// Keeps a line to run at the buffer's next execution with no module call on
// the stack, before the buffered text (lines held so far run in order).
void Cbuf_HoldLine(const char *text);

// Tokenizer; the token texts stay valid until the next tokenize.
void Cmd_Tokenize(const char *text);
int Cmd_ArgCount(void);
const char *Cmd_Arg(int n);
// Where token n began in the tokenized text (at its opening quote when it
// was quoted), for a caller that needs the text raw; -1 without token n.
int Cmd_ArgOffset(int n);
void Cmd_ArgCopy(int n, char *buffer, int size);
const char *Cmd_JoinArgs(void);
const char *Cmd_JoinArgsFrom(int n);
void Cmd_JoinArgsCopy(char *buffer, int size);

// Command table.
void Cmd_AddCommand(const char *name, cmdHandler_t handler);
void Cmd_AddCommandWithFlags(const char *name, cmdHandler_t handler, int flags);
void Cmd_DeleteCommand(const char *name);
void Cmd_ForEachName(void (*callback)(const char *name));
void Cmd_ExecuteLine(const char *text);
// The calls into modules now on the stack, as the module host tells it;
// 0 when no module host is there.
int Cmd_ModuleCallsRunning(void);
void Cmd_Startup(void);
void Cmd_Shutdown(void);
