// File lists over the whole search path, the mod list, and the "dir" and
// "fdir" commands.
#include "core/fs_local.h"
#include "include/platform_api.h"

// A colon doesn't count here, although FS_SlashPath turns one into '/', so depth and folder
// splitting ignore it.
static int FS_IsSeparator(int c)
{
    return c == '/' || c == '\\';
}

// Orders two paths by their characters after FS_PathChar has mapped them. The unsigned cast keeps
// bytes above 127 from reaching it as negative values.
int FS_ComparePaths(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = FS_PathChar((unsigned char)*a);
        int cb = FS_PathChar((unsigned char)*b);
        if (ca < cb)
            return -1;
        if (ca > cb)
            return 1;
        if (!ca)
            return 0;
    }
}

// Insertion sort in place. Only a strictly greater name is shifted, so names that compare equal
// keep their order. With a count of 0 the list is never touched and may be NULL.
void FS_SortNames(char **list, int count)
{
    for (int i = 1; i < count; i++) {
        char *v = list[i];
        int j = i - 1;
        while (j >= 0 && FS_ComparePaths(list[j], v) > 0) {
            list[j + 1] = list[j];
            j--;
        }
        list[j + 1] = v;
    }
}

void FS_SlashPath(char *path)
{
    for (; *path; path++)
        if (*path == '\\' || *path == ':')
            *path = '/';
}

// Copies what stands before the last separator and counts all separators as the depth:
// "maps/a/b.bsp" gives "maps/a" and 2. A name with no separator, or only a leading one, gives an
// empty folder. outSize must be at least 1; a longer folder is cut to fit, but the depth still
// covers the whole path.
void FS_DirPart(const char *path, char *out, int outSize, int *depth)
{
    int last = -1, separators = 0;
    for (int i = 0; path[i]; i++) {
        if (FS_IsSeparator(path[i])) {
            last = i;
            separators++;
        }
    }
    int n = last > 0 ? last : 0;
    if (n >= outSize)
        n = outSize - 1;
    memcpy(out, path, (size_t)n);
    out[n] = 0;
    if (depth)
        *depth = separators;
}

int FS_CountNames(char **list)
{
    int n = 0;
    while (list && list[n])
        n++;
    return n;
}

// Frees the strings as well as the array, so no pointer taken from the list may be used
// afterwards. NULL, which stands for an empty list here, is accepted.
void FS_FreeNameList(char **list)
{
    if (!list)
        return;
    for (int i = 0; list[i]; i++)
        Z_Free(list[i]);
    Z_Free(list);
}

// Copies only the pointers: the strings now belong to the returned list, and the caller's array
// must not free them too. An empty input gives NULL, not an array holding just the terminator.
char **FS_CopyNameList(char *const *names, int count)
{
    if (count <= 0)
        return NULL;
    char **list = (char **)Z_Malloc((count + 1) * (int)sizeof(char *));
    memcpy(list, names, (size_t)count * sizeof(char *));
    list[count] = NULL;
    return list;
}

// Takes over both lists. Their arrays are freed and their strings move to the result, so the
// caller must drop a and b. Either may be NULL, and duplicates are kept.
char **FS_MergeNameLists(char **a, char **b)
{
    int na = FS_CountNames(a), nb = FS_CountNames(b);
    if (!na && !nb) {
        if (a)
            Z_Free(a);
        if (b)
            Z_Free(b);
        return NULL;
    }
    char **out = (char **)Z_Malloc((na + nb + 1) * (int)sizeof(char *));
    for (int i = 0; i < na; i++)
        out[i] = a[i];
    for (int i = 0; i < nb; i++)
        out[na + i] = b[i];
    out[na + nb] = NULL;
    if (a)
        Z_Free(a);
    if (b)
        Z_Free(b);
    return out;
}

// Returns the new count, which is unchanged when the name is already there, ignoring case, or the
// list is full. The first spelling found is the one kept.
int FS_AddUniqueName(const char *name, char **list, int count)
{
    if (count >= MAX_LISTED_NAMES)
        return count;
    for (int i = 0; i < count; i++)
        if (!Ys_stricmp(name, list[i]))
            return count;
    list[count] = Z_CopyString(name);
    return count + 1;
}

char **FS_CollectFiles(const char *path, const char *extension, const char *filter, int *count)
{
    FS_CheckRunning();
    *count = 0;
    // The count is already 0 at this point, so callers may loop over it even when they get NULL
    // back.
    if (!path || FS_UnsafePath(path) || (filter && FS_UnsafePath(filter)))
        return NULL;
    if (!extension)
        extension = "";

    // One trailing separator is dropped, so "maps/" and "maps" both have length 4 and match the
    // same folders.
    int pathLength = (int)strlen(path);
    if (pathLength && FS_IsSeparator(path[pathLength - 1]))
        pathLength--;
    int pathDepth = 0;
    for (int i = 0; i < pathLength; i++)
        if (FS_IsSeparator(path[i]))
            pathDepth++;

    char *names[MAX_LISTED_NAMES + 1];
    int n = 0;

    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (s->pak) {
            if (!FS_PakAllowed(s->pak))
                continue;
            fsPak_t *pak = s->pak;
            for (int i = 0; i < pak->entryCount; i++) {
                const char *name = pak->entries[i].name;
                // With a filter, a pak entry is matched by its full name and added under it; path,
                // extension and the depth limit play no part.
                if (filter) {
                    if (Com_WildcardMatchPath(filter, name, 0))
                        n = FS_AddUniqueName(name, names, n);
                    continue;
                }
                char folder[MAX_OSPATH];
                int depth;
                FS_DirPart(name, folder, sizeof(folder), &depth);
                // Limits how far below the path an entry may lie. For "maps" pathDepth is 0, so
                // maps/a/b.bsp with depth 2 is listed and maps/a/b/c.bsp with depth 3 is not.
                if (depth > pathDepth + 2)
                    continue;
                int folderLength = (int)strlen(folder);
                if (folderLength < pathLength || Ys_stricmpn(folder, path, pathLength))
                    continue;
                // "maps" lists maps/..., not mapsx/...
                if (pathLength && folderLength > pathLength && !FS_IsSeparator(folder[pathLength]))
                    continue;
                if (!FS_HasExtension(name, extension))
                    continue;
                // The extra 1 skips the separator after the folder: "maps/q.bsp" with length 4 is
                // listed as "q.bsp". An empty path has no separator to skip, so the name stays
                // whole.
                n = FS_AddUniqueName(pathLength ? name + pathLength + 1 : name, names, n);
            }
            continue;
        }
        // While fs_pureCount is set, loose files are left out and only allowed paks add names.
        if (fs_pureCount)
            continue;
        // The path is copied because pathLength may leave out its trailing separator, which the
        // caller's string still has.
        char sub[MAX_OSPATH];
        memcpy(sub, path, (size_t)(pathLength < MAX_OSPATH ? pathLength : MAX_OSPATH - 1));
        sub[pathLength < MAX_OSPATH ? pathLength : MAX_OSPATH - 1] = 0;
        const char *os = FS_BuildSystemPath(s->dir->basePath, s->dir->gameDir, sub);
        if (!os[0])
            continue;
        int found = 0;
        char **loose = Sys_ListDirectory(os, extension, filter, &found, 0);
        for (int i = 0; i < found; i++)
            n = FS_AddUniqueName(loose[i], names, n);
        // FS_AddUniqueName stored its own copies, so the directory list can go at once.
        Sys_FreeNameList(loose);
    }

    *count = n;
    return FS_CopyNameList(names, n);
}

char **FS_ListGameFiles(const char *path, const char *extension, int *count)
{
    return FS_CollectFiles(path, extension, NULL, count);
}

// Packs the names one after another, each with its terminating zero, and returns how many went in.
// If none did, the buffer is left unwritten, so callers must go by the count.
int FS_PackFileList(const char *path, const char *extension, char *buffer, int size)
{
    if (!path || !buffer || size <= 0)
        return 0;
    if (!Ys_stricmp(path, "$modlist"))
        return FS_BuildModList(buffer, size);
    int count = 0, used = 0;
    char **list = FS_ListGameFiles(path, extension, &count);
    int copied = 0;
    for (int i = 0; i < count; i++) {
        int len = (int)strlen(list[i]);
        // Keeps at least 2 bytes unused: with size 16 and an empty buffer, a 13-character name
        // fits and a 14-character one doesn't. The first name that fails ends the list, even if a
        // later one is shorter.
        if (len + used + 2 >= size)
            break;
        memcpy(buffer + used, list[i], (size_t)len + 1);
        used += len + 1;
        copied++;
    }
    FS_FreeNameList(list);
    return copied;
}

static int FS_FolderHoldsPak(const char *base, const char *folder)
{
    if (!base[0])
        return 0;
    const char *os = FS_JoinOSPath(base, folder);
    if (!os)
        return 0;
    int n = 0;
    char **paks = Sys_ListDirectory(os, ".pk3", NULL, &n, 0);
    Sys_FreeNameList(paks);
    return n > 0;
}

static char **FS_ListFolders(const char *base)
{
    int n = 0;
    if (!base[0])
        return NULL;
    return Sys_ListDirectory(base, "/", NULL, &n, 1);
}

int FS_GameFolderInstalled(const char *game)
{
    FS_CheckRunning();
    const char *bases[] = { fs_homepath->text, fs_basepath->text, fs_cdpath->text };
    int found = 0;
    for (const char *base : bases) {
        char **dirs = FS_ListFolders(base);
        // The name must match in exact case. A hit stops further comparing, but the remaining
        // bases are still listed and freed.
        for (int i = 0; dirs && dirs[i] && !found; i++)
            found = !strcmp(dirs[i], game);
        Sys_FreeNameList(dirs);
    }
    return found;
}

// Writes pairs of zero-terminated strings, folder name then description, and returns the number of
// pairs. Folders are taken in the order home, base, cd.
int FS_BuildModList(char *buffer, int size)
{
    FS_CheckRunning();
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    // Each description is opened and closed in turn, so the one handle it
    // needs is known free now: a drop error for none free comes before the
    // folder lists are taken, which it would skip the free of.
    FS_HandleForFile();
    char **dirs = FS_MergeNameLists(FS_ListFolders(fs_homepath->text), FS_ListFolders(fs_basepath->text));
    dirs = FS_MergeNameLists(dirs, FS_ListFolders(fs_cdpath->text));
    int total = FS_CountNames(dirs), used = 0, count = 0;

    for (int i = 0; i < total; i++) {
        const char *name = dirs[i];
        int seen = 0;
        // The merged list may name a folder once per root, so only its first appearance counts,
        // ignoring case.
        for (int j = 0; j < i && !seen; j++)
            if (!Ys_stricmp(dirs[j], name))
                seen = 1;
        if (seen || !Ys_stricmp(name, "basezk") || name[0] == '.')
            continue;
        // A pak in any one of the three roots is enough, whichever root the folder name came from.
        if (!FS_FolderHoldsPak(fs_basepath->text, name) && !FS_FolderHoldsPak(fs_cdpath->text, name) &&
            !FS_FolderHoldsPak(fs_homepath->text, name))
            continue;

        char description[49];
        fsHandle_t h;
        FS_SV_FOpenFileRead(va("%s/description.txt", name), &h);
        if (h) {
            // Reads at most 48 bytes, leaving the 49th for the terminator. An empty or failed read
            // gives an empty description; only a file that can't be opened falls back to the
            // folder name.
            int got = FS_Read(description, 48, h);
            description[got > 0 ? got : 0] = 0;
            FS_CloseHandle(h);
        } else {
            Ys_strncpyz(description, name, sizeof(description));
        }
        int nameLength = (int)strlen(name), descLength = (int)strlen(description);
        // An entry goes in only while more than 2 bytes of the buffer stay.
        if (used + nameLength + 1 + descLength + 1 >= size - 2)
            break;
        memcpy(buffer + used, name, (size_t)nameLength + 1);
        used += nameLength + 1;
        memcpy(buffer + used, description, (size_t)descLength + 1);
        used += descLength + 1;
        count++;
    }
    FS_FreeNameList(dirs);
    return count;
}

// ---------------------------------------------------------------- commands

void FS_Dir_f(void)
{
    int argc = Cmd_ArgCount();
    if (argc < 2 || argc > 3) {
        Com_ConsolePrint("usage: dir <directory> [extension]\n");
        return;
    }
    char path[MAX_OSPATH], extension[MAX_OSPATH];
    Cmd_ArgCopy(1, path, sizeof(path));
    if (argc == 3)
        Cmd_ArgCopy(2, extension, sizeof(extension));
    else
        extension[0] = 0;
    Com_ConsolePrint("Directory of %s %s\n", path, extension);
    Com_ConsolePrint("---------------\n");
    int n;
    // The names print in search order, unsorted, unlike those of fdir.
    char **list = FS_ListGameFiles(path, extension, &n);
    for (int i = 0; i < n; i++)
        Com_ConsolePrint("%s\n", list[i]);
    FS_FreeNameList(list);
}

void FS_NewDir_f(void)
{
    if (Cmd_ArgCount() < 2) {
        Com_ConsolePrint("usage: fdir <filter>\n");
        Com_ConsolePrint("example: fdir *zkdm*.bsp\n");
        return;
    }
    char filter[MAX_OSPATH];
    Cmd_ArgCopy(1, filter, sizeof(filter));
    Com_ConsolePrint("---------------\n");
    int n;
    char **list = FS_CollectFiles("", "", filter, &n);
    FS_SortNames(list, n);
    for (int i = 0; i < n; i++) {
        // The list holds its own copies of the names, so they can be rewritten in place.
        FS_SlashPath(list[i]);
        Com_ConsolePrint("%s\n", list[i]);
    }
    Com_ConsolePrint("%d files listed\n", n);
    FS_FreeNameList(list);
}
