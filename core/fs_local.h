// State shared by the file-system sources, kept by core/fs_state.cpp
// beneath them; nothing outside core/fs_*.cpp includes this.
#pragma once
#include "core/common.h"

typedef struct {
    void *file;         // FILE *, or a minizip reader inside an entry
    int privateArchive; // the reader's archive is closed with the handle
    int syncWrites;     // flush after every write
    int quietWrites;    // failed writes print nothing: one did, or the closer reports
    int startPosition;  // position when opened through FSH_FOpenFile
    int size;           // length FSH_FOpenFile returned, 0 otherwise
    int zipEntryPos;    // the entry's directory position
    int zipEntrySize;   // its uncompressed size
    int isZipEntry;
    int streamed; // never set on this platform
    int owner;    // module owner tag, 0 for the engine
    fsPak_t *pak; // pak whose shared reader this handle holds
    int replacement; // a new file under osPath, renamed over the old one only by its close
    char name[MAX_OSPATH];
    char osPath[MAX_OSPATH]; // the system path a write opened
} fsOpenFile_t;

extern fsOpenFile_t fs_handles[MAX_FILE_HANDLES];

extern consoleVar_t *fs_debug;
extern consoleVar_t *fs_copyfiles;
extern consoleVar_t *fs_cdpath;
extern consoleVar_t *fs_basepath;
extern consoleVar_t *fs_basegame;
extern consoleVar_t *fs_homepath;
extern consoleVar_t *fs_game;

extern char fs_gameDir[MAX_OSPATH];
extern int fs_checksumFeed;
extern int fs_tainted;
extern int fs_pakFileTotal;

// The pure list a server imposes; "set" while the count is nonzero.
extern int fs_pureCount;
extern int fs_pureChecksums[MAX_SERVER_PAKS];

void FS_CheckRunning(void);
// A path character as paths compare: letters in upper case, '\\' and ':'
// as '/'.
int FS_PathChar(int c);
// Ends with ext, ignoring case; a shorter path does not match.
int FS_HasExtension(const char *path, const char *ext);
// "%s/%s" of base and path, or null when it does not fit.
const char *FS_JoinOSPath(const char *base, const char *path);
// Looks path up in one pak; null when absent.
fsPakEntry_t *FS_FindPakEntry(fsPak_t *pak, const char *path);
// Releases a pak's archive (unless a handle took it over) and its memory.
void FS_FreePak(fsPak_t *pak);
// Gives every handle reading through a shared pak reader its own reader,
// so the pak can go away underneath it.
void FS_DetachPakHandles(void);
void FS_Path_f(void);
void FS_Dir_f(void);
void FS_NewDir_f(void);
void FS_TouchFile_f(void);

#include <stdio.h>
#include <sys/stat.h>
// Opens a file for reading; a folder (which Linux lets fopen open) or any
// other non-regular file counts as absent.
static inline FILE *FS_OpenRegularRead(const char *osPath)
{
    FILE *f = fopen(osPath, "rb");
    if (f) {
        struct stat st;
        if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
            fclose(f);
            return NULL;
        }
    }
    return f;
}
