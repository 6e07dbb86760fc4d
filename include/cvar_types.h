// Console-variable records and flag bits shared by every subsystem and the
// game modules.
#pragma once
#include <stddef.h>

#define MAX_CVARS             1024
#define MAX_CVAR_VALUE_STRING 256

// cvarFlags: who may change a variable, when a change takes effect, whether
// it is saved and where it is published.
enum cvarFlags {
    CVF_ARCHIVE = 0x1,      // written to the configuration file ("seta")
    CVF_USERINFO = 0x2,     // part of the client's userinfo string
    CVF_SERVERINFO = 0x4,   // part of the server's serverinfo string
    CVF_SYSTEMINFO = 0x8,   // part of the server's systeminfo big info string
    CVF_INIT = 0x10,        // settable only from the command line at start-up
    CVF_LATCH = 0x20,       // new value waits until the next Cvar_Get
    CVF_READONLY = 0x40,    // never set by users
    CVF_USERCREATED = 0x80, // created by a set before code registered it
    CVF_TEMP = 0x100,       // temporary switches (developer, logfile)
    CVF_CHEAT = 0x200,      // settable only while sv_cheats is nonzero
    CVF_NORESTART = 0x400,  // kept by "cvar_restart"
    CVF_GAMEINFO = 0x800    // published by the server as a config string
};

// When queued command text runs.
typedef enum {
    EXECWHEN_NOW = 0,    // at once
    EXECWHEN_INSERT = 1, // in front of the buffered text
    EXECWHEN_APPEND = 2  // after the buffered text
} execWhen_t;

// One console variable. Code keeps the record returned by Cvar_Get and reads
// the fields directly; records are never freed or reused.
typedef struct consoleVar_s {
    char *name; // null once removed by "cvar_restart"
    char *text;
    char *defaultText;
    char *latchedText; // pending value of a latched variable, or null
    int flags;
    int changed; // set on every change; cleared by whoever reads it
    int changeCount;
    float floatValue;
    int intValue;
    struct consoleVar_s *nextVar;      // all variables, newest first
    struct consoleVar_s *nextInBucket; // hash chain
    // A server's values are the server's for the connection only.
    int serverOwned;     // created by a server's system info: removed when the connection ends
    int serverPublished; // created by a server, then registered by a module only: servers set it
    int serverValue;     // the text came from a server: never run as commands
    char *ownText;       // the value before a connection changed it: saved, and restored at its end
    int engineRegistered; // registered by the engine's own code: one of the entries kept for it
} consoleVar_t;

// A game module's mirror of one variable, inside the module's memory; the
// layout is fixed because the modules are built separately.
typedef struct {
    int handle;
    int changeCount;
    float floatValue;
    int intValue;
    char text[MAX_CVAR_VALUE_STRING];
} moduleCvar_t;

static_assert(sizeof(moduleCvar_t) == 272, "moduleCvar_t layout");
static_assert(offsetof(moduleCvar_t, handle) == 0, "moduleCvar_t layout");
static_assert(offsetof(moduleCvar_t, changeCount) == 4, "moduleCvar_t layout");
static_assert(offsetof(moduleCvar_t, floatValue) == 8, "moduleCvar_t layout");
static_assert(offsetof(moduleCvar_t, intValue) == 12, "moduleCvar_t layout");
static_assert(offsetof(moduleCvar_t, text) == 16, "moduleCvar_t layout");
