// Console printing, the capture used by remote-console replies, the
// console log, and the single error routine with its abort point.
#pragma once
#include <csetjmp>

#include "include/error_levels.h"

#define MAX_PRINT_MSG 4096

// Printing. Texts carry their own "\n"; colour codes pass through.
void Com_ConsolePrint(const char *fmt, ...) KEST_PRINTF(1, 2);
// As Com_ConsolePrint, only while `developer` exists and is nonzero.
void Com_DeveloperPrint(const char *fmt, ...) KEST_PRINTF(1, 2);

// Capture: while active every print goes only into the caller's buffer;
// when it would overflow, flush is called with the text and it starts anew.
typedef void (*printFlush_t)(char *text);
void Com_StartRedirect(char *buffer, int size, printFlush_t flush);
void Com_StopRedirect(void);

// Closes the console log and the journal's event file when open.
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

// The console log, for the memory logs: whether it is open (and the file
// system runs), and a raw write of text to it.
int Com_LogIsOpen(void);
void Com_LogWrite(const char *text);
