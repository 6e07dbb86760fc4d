// The virtual file system: a search path of game folders and pk3 archives,
// small integer file handles, whole-file reads, pure-server checksums and
// file listings.
#pragma once
#include <stdio.h>

#define MAX_OSPATH          256
#define MAX_FILE_HANDLES    64
#define MAX_SERVER_PAKS     4096
#define MAX_PAKS_PER_FOLDER 1024
#ifndef MAX_LISTED_NAMES
#define MAX_LISTED_NAMES 4095
#endif
#define FS_BASEGAME      "main"
#define FS_DEMO_PROTOCOL 50

// 1..63 name a slot of the handle table; 0 means no file.
typedef int fsHandle_t;

typedef enum { FSMODE_READ = 0, FSMODE_WRITE = 1, FSMODE_APPEND = 2, FSMODE_APPEND_SYNC = 3 } fsOpenMode_t;

typedef enum { FSSEEK_CURRENT = 0, FSSEEK_END = 1, FSSEEK_START = 2 } fsSeekFrom_t;

// Used bits of a pak.
#define FS_PAKUSED_CONTENT 1

typedef struct fsPakEntry_s {
    char *name;                // lower case, inside the pak's entry block
    unsigned int position;     // directory position for unzSetOffset
    unsigned int size;         // uncompressed size
    unsigned int packedSize;   // its bytes in the archive
    struct fsPakEntry_s *next; // hash chain
} fsPakEntry_t;

typedef struct fsPak_s {
    char pakPath[MAX_OSPATH];
    char baseName[MAX_OSPATH];
    char gameName[MAX_OSPATH];
    void *archive;          // minizip reader, open for the pak's life
    long long archiveBytes; // the archive file's length
    int archiveUser;        // handle currently reading through archive, or 0
    int checksum;
    int pureChecksum;
    int fileCount;  // entries in the archive
    int entryCount; // entries loaded (names that fit)
    int usedBits;
    int bucketCount;
    fsPakEntry_t **buckets;
    fsPakEntry_t *entries;
} fsPak_t;

typedef struct {
    char basePath[MAX_OSPATH];
    char gameDir[MAX_OSPATH];
} fsDirectory_t;

typedef struct fsSearchNode_s {
    struct fsSearchNode_s *next;
    fsPak_t *pak;
    fsDirectory_t *dir;
} fsSearchNode_t;

// Newest first; null while the file system is not running.
extern fsSearchNode_t *fs_searchPaths;

// ---- handles, reads and writes ----
int FS_IsRunning(void);
int FS_LoadStackDepth(void);

// Length, or -1 (handle 0) when absent. With a null handle pointer: 1 when
// the file exists, else 0.
int FS_FOpenFileRead(const char *path, fsHandle_t *handle, int privateReader);
// The opens for writing give 0 on failure, with the system's reason in
// errno (for a folder that could not be made, that folder's).
fsHandle_t FS_FOpenFileWrite(const char *path);
// As FS_FOpenFileWrite, but a full handle table refuses the open (0, errno
// EMFILE) instead of raising: for a write made while printing or recovering.
fsHandle_t FS_FOpenFileWriteOrRefuse(const char *path);
fsHandle_t FS_FOpenFileAppend(const char *path);
int FSH_FOpenFile(const char *path, fsHandle_t *handle, fsOpenMode_t mode);
int FS_SV_FOpenFileRead(const char *path, fsHandle_t *handle);
fsHandle_t FS_SV_FOpenFileWrite(const char *path);
fsHandle_t FS_HandleForFile(void);
// 0, or -1 when a written file did not take all its bytes (a full disk):
// buffered writes fail only here, so every writer checks it.
int FS_CloseHandle(fsHandle_t handle);
int FS_Read(void *buffer, int length, fsHandle_t handle);
int FS_ReadStreamed(void *buffer, int length, fsHandle_t handle);
int FS_Write(const void *buffer, int length, fsHandle_t handle);
// As FS_Write, but a failure is only the result (0), never printed: for
// writers that report through the console themselves.
int FS_WriteUnreported(const void *buffer, int length, fsHandle_t handle);
void FS_PrintToFile(fsHandle_t handle, const char *format, ...);
// 0 when positioned, -1 on failure.
int FS_Seek(fsHandle_t handle, int offset, int origin);
int FS_Position(fsHandle_t handle);
void FS_FlushHandle(fsHandle_t handle);
void FS_MakeUnbuffered(fsHandle_t handle);
int FS_OpenFileLength(fsHandle_t handle);
FILE *FS_FileForHandle(fsHandle_t handle);

// Module handles: a module host tags what it opens with its owner number
// (nonzero) and checks every handle the module passes back. A handle
// outside the table is a drop error; one of another owner too.
int FSH_FOpenFileOwned(const char *path, fsHandle_t *handle, fsOpenMode_t mode, int owner);
void FS_SetHandleOwner(fsHandle_t handle, int owner);
void FS_CheckHandleOwner(fsHandle_t handle, int owner);
// Closes every handle of an owner whose module is freed: nothing else may
// close them, and a module that faulted or raised left its open.
void FS_CloseOwnedHandles(int owner);

// Whole file into temporary hunk memory with a terminating 0.
int FS_ReadFile(const char *path, void **buffer);
// A text file opened as the modules' files are, whole in a zone block
// with a terminating 0 (Z_Free); null when it is missing, or longer than
// most bytes (with a warning: a file far bigger than its use would hold
// would otherwise fill the zone).
char *FS_ReadZoneText(const char *path, int most);

// Each map's hunk use at its last load, one "name number" line a map, read
// before a level loads and written by the client after it. A name fits
// MAX_YsPATH, a number 11 characters: the bound holds some 3,000 maps.
#define HUNKUSAGE_FILE      "hunkusage.dat"
#define HUNKUSAGE_MAX_BYTES (256 * 1024)
void FS_FreeFile(void *buffer);
// The length written, or -1 when the file could not be written whole (no
// part of it is left then, and an old file at path stays as it was).
int FS_WriteFile(const char *path, const void *buffer, int length);
// Writing a file that replaces an old one: the open goes to "<path>.tmp",
// the close renames it over path when every byte was written (0), else
// removes it and keeps the old file (-1). On failure errno holds the
// system's reason. A drop or fatal error before the close removes the new
// file and frees the handle. The FS_SV_ pair writes relative to the home
// path itself, as FS_SV_FOpenFileWrite.
fsHandle_t FS_FOpenReplacement(const char *path);
int FS_CloseReplacement(fsHandle_t handle, const char *path);
fsHandle_t FS_SV_FOpenReplacement(const char *path);
int FS_SV_CloseReplacement(fsHandle_t handle, const char *path);
// The same steps at a system path, for hosts that keep files of their own
// (they need no running file system): the temporary's name beside the file
// (0 when it does not fit), and, once the host closed it, the rename over
// osPath when closeFailed is 0 (0), else the temporary's removal (-1, errno
// the reason).
int FS_ReplacementName(char *temp, int size, const char *path);
int FS_PutReplacementInPlace(int closeFailed, const char *osPath);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to);
void FS_Copyfiles(const char *fromOSPath, const char *toOSPath);
void FS_DeleteOSFile(const char *osPath);
// Removes a game path from the current game folder of the home path.
void FS_DeleteGameFile(const char *path);
int FS_GameFileExists(const char *path);
// Bytes on the disk of a game path in the home path's current game folder,
// or -1 when there is no such file.
int FS_GameFileLength(const char *path);
// Removes a plain file of the home path's current game folder that holds
// no byte (a link or anything else stays).
void FS_DeleteEmptyGameFile(const char *path);
int FS_HomeFileExists(const char *path);
int FS_FindInPaks(const char *path, int *pureChecksum);

// Result lies in one of two buffers used in turn.
const char *FS_BuildSystemPath(const char *base, const char *game, const char *path);
int FS_SamePath(const char *a, const char *b);
// 0 when the path was refused.
int FS_MakeDirsFor(const char *osPath);
// True for paths holding ".." or "::".
int FS_UnsafePath(const char *path);

// The journal of configuration-file reads: mode 1 records, 2 replays,
// 0 is off. Set by whoever opens the journal files.
void FS_SetJournalDataFile(fsHandle_t handle, int mode);
// Whether the command line asked for a safe start (no user configuration).
void FS_SetSafeStart(int safe);

// ---- pk3 archives, pure lists, start-up ----
void FS_InitialStartup(void);
void FS_Startup(const char *gameName);
void FS_Reload(int checksumFeed);
int FS_ReloadIfChanged(int checksumFeed);
// Whether fs_game changed since the search path was built.
int FS_GameFolderChanged(void);
void FS_Teardown(void);
fsPak_t *FS_OpenPak(const char *osPath, const char *fileName);
void FS_MountGameDir(const char *base, const char *game);
int FS_HashPath(const char *path, int bucketCount);
int FS_PakAllowed(const fsPak_t *pak);
void FS_SetServerPaks(const char *checksums, const char *names);
void FS_SetServerUsedPaks(const char *checksums, const char *names);
const char *FS_PakChecksumList(void);
const char *FS_PakPureChecksumList(void);
const char *FS_PakNameList(void);
const char *FS_UsedPakChecksumList(void);
const char *FS_UsedPakPureChecksumList(void);
const char *FS_UsedPakNameList(void);
void FS_ResetPakUse(int bits);
int FS_IsStockPak(const char *name, const char *game);
int FS_MissingPaks(char *buffer, int size, int downloadForm);
const char *FS_FlaggedPakChecksum(void);
const char *FS_CurrentGameDir(void);

// ---- file lists ----
char **FS_CollectFiles(const char *path, const char *extension, const char *filter, int *count);
char **FS_ListGameFiles(const char *path, const char *extension, int *count);
void FS_FreeNameList(char **list);
// The first count names in a zone list ended by null, which takes the
// names over (FS_FreeNameList frees both); null when count is 0 or less.
char **FS_CopyNameList(char *const *names, int count);
int FS_PackFileList(const char *path, const char *extension, char *buffer, int size);
int FS_BuildModList(char *buffer, int size);
// Whether a game folder of that name is under the CD, install or home path.
int FS_GameFolderInstalled(const char *game);
int FS_AddUniqueName(const char *name, char **list, int count);
void FS_DirPart(const char *path, char *out, int outSize, int *depth);
int FS_CountNames(char **list);
char **FS_MergeNameLists(char **a, char **b);
int FS_ComparePaths(const char *a, const char *b);
void FS_SortNames(char **list, int count);
void FS_SlashPath(char *path);
