// The bot library's own shared state and routines: the host services it was
// handed, its memory and log, its variables, and the set-up test. Every
// unit of the library includes this header; each unit's operations are
// declared in its own header, named after its file.
#pragma once

#include <stdio.h>

#include "include/botlib_api.h"
#include "core/common.h"

#define BOTLIB_PRINTF(f, a) __attribute__((format(printf, f, a)))

// ---------------------------------------------------------------- entry and library state

// The library's copy of the host services; every host call goes through it.
extern botLibImports_t botimport;

typedef struct {
    int setUp;        // set by a successful BotLibInitialize, cleared by shutdown
    int shuttingDown; // keeps BotLibShutdown from re-entering itself
    int maxClients;   // fixed at set-up; 0 before
    int maxEntities;  // fixed at set-up; 0 before
    float time;       // library time in seconds; nothing in the foundation advances it
} botLibGlobals_t;

extern botLibGlobals_t botlibglobals;
extern int bot_developer;

// 1 when set up; otherwise prints "%s: bot library used before being setup".
int BotLib_IsSetUp(const char *operation);
// 1 for 0..maxentities - 1; 0 after "%s: invalid entity number %d, [0, %d]".
int BotLib_ValidEntityNumber(int number, const char *operation);
// 1 for 0..maxclients - 1; 0 after "%s: invalid client number %d, [0, %d]".
int BotLib_ValidClientNumber(int number, const char *operation);
// Milliseconds since the first call.
int BotLib_Milliseconds(void);
// A 15-bit draw of the standard generator over 32767: [0, 1], 1 included.
float BotLib_Random(void);
// 2 x (BotLib_Random() - 0.5): [-1, 1].
float BotLib_CRandom(void);

// ---------------------------------------------------------------- memory

#define BOTMEM_ZONE_GUARD 0x12345678u
#define BOTMEM_HUNK_GUARD 0x87654321u

// A zone block of size bytes from the host (null when the host gives none).
void *BotMem_Alloc(int size);
// As BotMem_Alloc, zeroed.
void *BotMem_AllocCleared(int size);
// As BotMem_AllocCleared, but null when the host's zone cannot hold it: for
// a block a file sizes, whose file is then refused.
void *BotMem_TryAllocCleared(int size);
// A hunk block of size bytes from the host (null when the host gives none).
void *BotMem_HunkAlloc(int size);
// As BotMem_HunkAlloc, zeroed.
void *BotMem_HunkAllocCleared(int size);
// Zone blocks go back to the host; hunk blocks stay until the host's hunk clear.
void BotMem_Free(void *block);
// 1 when the block carries the zone guard BotMem_Alloc put in front of it;
// for the invariant checks on records the library keeps by handle.
int BotMem_IsZoneBlock(const void *block);

// ---------------------------------------------------------------- log file

// Opens the log file; a usage or error print for an empty name, an open log or a file that cannot be made.
void BotLog_Open(const char *fileName);
// Opens the log file when the "log" variable is set.
void BotLog_OpenIfEnabled(const char *fileName);
// Closes the log file; an error print when closing fails (the file then stays).
void BotLog_Close(void);
// Closes the log file when one is open.
void BotLog_Shutdown(void);
// Writes the formatted text to the log file and flushes it; nothing without one.
void BotLog_Write(const char *fmt, ...) BOTLIB_PRINTF(1, 2);
// As BotLog_Write after a count and library-time stamp, ending the line.
void BotLog_WriteStamped(const char *fmt, ...) BOTLIB_PRINTF(1, 2);
// The open log file; null without one.
FILE *BotLog_File(void);
// Flushes the log file; nothing without one.
void BotLog_Flush(void);

// ---------------------------------------------------------------- library variables

typedef struct botLibVar_s {
    char *name;   // in the record's own block, after it
    char *string; // a block of its own, replaced on assignment
    int changed;
    float value;
    struct botLibVar_s *next;
} botLibVar_t;

// The variable of that name (case ignored); null when unknown.
botLibVar_t *BotLibVar_Find(const char *name);
// The variable's text; "" when unknown.
const char *BotLibVar_Text(const char *name);
// The variable's number; 0 when unknown.
float BotLibVar_Number(const char *name);
// The variable, made with defaultText when unknown.
botLibVar_t *BotLibVar_Require(const char *name, const char *defaultText);
// The text of BotLibVar_Require.
const char *BotLibVar_RequireText(const char *name, const char *defaultText);
// The number of BotLibVar_Require.
float BotLibVar_RequireNumber(const char *name, const char *defaultText);
// BotLibVar_RequireNumber as the record count of a table, truncated; 0 above
// BOTLIB_MAX_TABLE_RECORDS.
int BotLibVar_RequireCount(const char *name, const char *defaultText);
#define BOTLIB_MAX_TABLE_RECORDS (1 << 20)
// Sets the variable's text and number, making it when unknown, and marks it changed.
void BotLibVar_Assign(const char *name, const char *value);
// 1 when the variable changed since its mark was cleared; 0 when unknown.
int BotLibVar_WasChanged(const char *name);
// Clears the variable's changed mark; unknown names do nothing.
void BotLibVar_ClearChanged(const char *name);
// Frees every variable; never fails.
void BotLibVar_FreeAll(void);
// The decimal number of digits with at most one point; 0 for anything else.
float BotLibVar_ParseNumber(const char *text);

// ---------------------------------------------------------------- top-level operations

// Export slots 123..126 and 132..135. Before set-up each but the first
// three prints "%s: bot library used before being setup" and answers
// BOTLIB_NOT_SETUP.

// Sets up every unit; BOTLIB_OK, or the code of the world or input set-up that failed.
int BotLibInitialize(void);
// Shuts every unit down and frees the variables; BOTLIB_OK (also when re-entered).
int BotLibShutdown(void);
// Assigns the library variable (null value: ""); 0 always.
int BotLibVariableSet(const char *name, const char *value);
// Copies the variable's text (at most size - 1 bytes, "" when unknown); 0 always.
int BotLibVariableGet(const char *name, char *buffer, int size);
// Advances both worlds to time (seconds); 0.
int BotStartFrame(float time);
// Loads the map's worlds, level items and mover types; BOTLIB_OK or the world load's code.
int BotLoadMap(const char *mapName);
// BOTLIB_INVALID_ENTITY after "invalid entity number" for one outside 0..maxentities - 1; else as AAS_UpdateEntity.
int BotUpdateEntity(int entityNum, const botEntityUpdate_t *update);
// Does nothing; 0.
int BotLibTest(int parm0, char *parm1, vector3_t parm2, vector3_t parm3);

