// The file system's shared state, beneath its units (handles, lists, paks):
// the search path and the handle table, the folder variables, the pure list
// and the rules every unit looks paks up by. It calls none of those units.
#include "core/fs_local.h"

fsOpenFile_t fs_handles[MAX_FILE_HANDLES];
fsSearchNode_t *fs_searchPaths;

consoleVar_t *fs_debug;
consoleVar_t *fs_copyfiles;
consoleVar_t *fs_cdpath;
consoleVar_t *fs_basepath;
consoleVar_t *fs_basegame;
consoleVar_t *fs_homepath;
consoleVar_t *fs_game;

char fs_gameDir[MAX_OSPATH];
int fs_checksumFeed;
int fs_tainted;
int fs_pakFileTotal;

int fs_pureCount;
int fs_pureChecksums[MAX_SERVER_PAKS];

int FS_IsRunning(void)
{
    return fs_searchPaths != NULL;
}

void FS_CheckRunning(void)
{
    if (!fs_searchPaths)
        Com_RaiseError(ERRLEVEL_FATAL, "Filesystem call made without initialization\n");
}

int FS_PakAllowed(const fsPak_t *pak)
{
    if (!fs_pureCount)
        return 1;
    for (int i = 0; i < fs_pureCount; i++)
        if (pak->pureChecksum == fs_pureChecksums[i])
            return 1;
    return 0;
}

int FS_PathChar(int c)
{
    if (c >= 'a' && c <= 'z')
        return c - ('a' - 'A');
    if (c == '\\' || c == ':')
        return '/';
    return c;
}

int FS_SamePath(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (FS_PathChar((unsigned char)*a) != FS_PathChar((unsigned char)*b))
            return 0;
        if (!*a)
            return 1;
    }
}

int FS_HashPath(const char *path, int bucketCount)
{
    int sum = 0;
    for (int i = 0; path[i] && path[i] != '.'; i++) {
        int c = path[i];
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c == '\\')
            c = '/';
        sum += c * (i + 119);
    }
    return (sum ^ (sum >> 10) ^ (sum >> 20)) & (bucketCount - 1);
}

fsPakEntry_t *FS_FindPakEntry(fsPak_t *pak, const char *path)
{
    if (!pak->buckets || pak->bucketCount <= 0)
        return NULL;
    int hash = FS_HashPath(path, pak->bucketCount);
    for (fsPakEntry_t *e = pak->buckets[hash]; e; e = e->next)
        if (FS_SamePath(e->name, path))
            return e;
    return NULL;
}
