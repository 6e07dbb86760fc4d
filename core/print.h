// Console printing, the capture used by remote-console replies, the
// outputs printing feeds, and the single error routine with its abort
// point and its steps. Both routines are leaves of the core: what they do
// in units above them (variables, the command buffer, the file system, the
// log) those units lend them as steps and outputs.
#pragma once
#include <csetjmp>

#include "include/error_levels.h"

#define MAX_PRINT_MSG 4096

// Printing. Texts carry their own "\n"; colour codes pass through.
void Com_ConsolePrint(const char *fmt, ...) KEST_PRINTF(1, 2);
// As Com_ConsolePrint, only while `developer` exists and is nonzero
// (defined with the variables, cvar.cpp, as it reads one).
void Com_DeveloperPrint(const char *fmt, ...) KEST_PRINTF(1, 2);

// Capture: while active every print goes only into the caller's buffer;
// when it would overflow, flush is called with the text and it starts anew.
typedef void (*printFlush_t)(char *text);
void Com_StartRedirect(char *buffer, int size, printFlush_t flush);
void Com_StopRedirect(void);

// The outputs of a printed text besides the capture and the console
// window, lent by the units that keep them (print_outputs.cpp: the client's
// console, which reads "dedicated", and the console log, which reads
// "logfile" and writes a file) as the program links them, from a static
// initialiser, so printing calls none of them. At each point the sinks run
// in the order lent.
typedef enum {
    PRINTSINK_BEFORE_WINDOW, // the client's console
    PRINTSINK_AFTER_WINDOW,  // the console log
    PRINTSINK_POINTS
} printSinkPoint_t;
typedef void (*printSink_t)(const char *text);
// Answers 1 (for a static initialiser); a point holds at most 4 sinks.
int Com_AddPrintSink(printSinkPoint_t point, printSink_t sink);

// The console log's raw side, for the memory logs, the frame's end and a
// fatal signal, lent by the log's unit as its sinks are.
typedef struct {
    int (*isOpen)(void);
    void (*write)(const char *text);
    void (*flush)(void);
    void (*writePendingFromSignal)(void);
} printLog_t;
int Com_LendPrintLog(const printLog_t *log);

// Closes the console log and the journal's event file when open
// (print_outputs.cpp).
void Com_CloseLogAndJournal(void);
// The journal (event loop) stores its event file's handle here so that a
// quit or a fatal error can close it; 0 while none is open.
extern int com_journalEventFile;

// Errors unwind with longjmp to com_abortPoint (set by start-up and at the
// top of every frame): nothing with a non-trivial destructor (std::string,
// std::vector, ...) may live in a frame across a call that can raise.
extern jmp_buf com_abortPoint;

// The error routine: a drop level jumps to com_abortPoint, the fatal level
// ends the program. Never returns to its caller.
[[noreturn]] void Com_RaiseError(errorLevel_t level, const char *fmt, ...) KEST_PRINTF(2, 3);

extern char com_errorText[MAX_PRINT_MSG]; // the current error's text
extern int com_inErrorHandler;            // set while an error is handled

// For a recovery's calls into code a file brought (a module's entries,
// VM_CallGuarded): runs call(context); an error below the fatal level
// inside it is printed as a warning and ends the call, not the process.
// 1 when the call raised, 0 when it returned. Outside a recovery an error
// goes its usual way.
int Com_RecoveryGuardedCall(void (*call)(void *context), void *context);
// As Com_RecoveryGuardedCall, and a fatal error inside the call ends only
// the call too: for a module the recovery loads again, whose file's
// refusals are fatal outside a recovery.
int Com_RecoveryGuardedCallAnyLevel(void (*call)(void *context), void *context);

// The error routine's steps in units above it, each lent by its own unit as
// the program links it (a static initialiser there), so the routine calls
// none of them and a program has a step exactly when it has the state the
// step works on. The points run in this order, the steps of a point in the
// order lent; the hooks (core/hooks.h) run between the begin step and the
// unwind or the end.
typedef enum {
    // First: may make the error fatal (cvar.cpp: com_buildScript).
    ERRSTEP_SETTLE_LEVEL,
    // Then, before the rapid-error count (fs_paks.cpp: the server's pure list;
    // fs_handles.cpp: the replacements the error leaves unfinished).
    ERRSTEP_BEGIN,
    // The text kept for the user, but at ERRLEVEL_DISCONNECTED (cvar.cpp: com_errorMessage).
    ERRSTEP_RECORD,
    // Last before the jump to the abort point (cbuf.cpp: the buffered commands;
    // hunk.cpp: the temporary blocks; fs_handles.cpp: the whole-file count).
    ERRSTEP_UNWIND,
    // Last before a fatal error ends the process (print_outputs.cpp: the log).
    ERRSTEP_END,
    ERRSTEP_POINTS
} errorStepPoint_t;
typedef void (*errorStep_t)(errorLevel_t *level, const char *text);
// Answers 1 (for a static initialiser); a point holds at most 4 steps.
int Com_AddErrorStep(errorStepPoint_t point, errorStep_t step);

// The console log, for the memory logs: whether it is open (and the file
// system runs), and a raw write of text to it; 0 and nothing without a log
// lent.
int Com_LogIsOpen(void);
void Com_LogWrite(const char *text);
// Writes out what the log holds pending, when anything: run at each
// frame's end, so a process killed outright loses at most its last frame.
void Com_LogFlush(void);
// The same for a fatal signal's handler: write(2) on the log's descriptor
// alone, nothing else that is unsafe in a handler.
void Com_LogWritePendingFromSignal(void);
