// The levels of the one error routine, shared by the engine and the records
// it hands its subsystems and modules.
#pragma once

#ifndef KEST_PRINTF
#define KEST_PRINTF(fmtArg, firstArg) __attribute__((format(printf, fmtArg, firstArg)))
#endif

// Error levels of Com_RaiseError. Any value other than these four is fatal,
// so the type is int-sized and holds any level a caller passes.
typedef enum : int {
    ERRLEVEL_FATAL = 0,               // the program ends
    ERRLEVEL_DROP = 1,                // server shut down, client disconnected, frame abandoned
    ERRLEVEL_SERVER_DISCONNECTED = 2, // client disconnected, local server untouched, no banner
    ERRLEVEL_DISCONNECTED = 3         // as DROP, but com_errorMessage is left alone
} errorLevel_t;
