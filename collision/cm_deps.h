#pragma once
// The engine core services the collision model uses.
#include "core/common.h"

// TEMPORARY: printing, errors and memory until core/print.h and
// core/memory.h carry them; remove when they land.
typedef enum : int {
    ERRLEVEL_FATAL = 0,
    ERRLEVEL_DROP = 1,
    ERRLEVEL_SERVER_DISCONNECTED = 2,
    ERRLEVEL_DISCONNECTED = 3
} errorLevel_t;
void Com_ConsolePrint(const char *fmt, ...);
void Com_DeveloperPrint(const char *fmt, ...);
[[noreturn]] void Com_RaiseError(errorLevel_t level, const char *fmt, ...);
void *Z_Malloc(int size);
void Z_Free(void *ptr);
void *Hunk_Alloc(int size, int preference);
