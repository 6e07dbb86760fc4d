// Folders and directory listings over POSIX, the default search-path
// folders, plain text files and the empty streaming services.
#include "core/common.h"
#include "include/platform_api.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

const char *Sys_Cwd(void)
{
    static char cwd[MAX_OSPATH];
    if (!getcwd(cwd, sizeof(cwd) - 1))
        cwd[0] = 0;
    cwd[sizeof(cwd) - 1] = 0;
    return cwd;
}

const char *Sys_InitialCdPath(void)
{
    return "";
}

const char *Sys_InitialInstallPath(void)
{
    return Sys_Cwd();
}

const char *Sys_InitialBasePath(void)
{
    return Sys_Cwd();
}

// Each user's own folder for what the program writes (configuration,
// screenshots, demos, logs, downloads): "$HOME/.kest", made by the first
// write. Without a usable HOME there is none and the base path serves.
const char *Sys_InitialHomePath(void)
{
    static char home[MAX_OSPATH];
    const char *user = getenv("HOME");
    if (!user || user[0] != '/')
        return NULL;
    size_t length = strlen(user);
    while (length > 1 && user[length - 1] == '/')
        length--;
    if (length == 1)
        length = 0; // the root folder: "/.kest"
    if (length + sizeof("/.kest") > sizeof(home))
        return NULL;
    memcpy(home, user, length);
    memcpy(home + length, "/.kest", sizeof("/.kest"));
    return home;
}

int Sys_CreateDirectory(const char *osPath)
{
    if (mkdir(osPath, 0755) == 0 || errno == EEXIST)
        return 0;
    int reason = errno;
    Com_DeveloperPrint("Couldn't create folder %s\n", osPath);
    return reason;
}

// Whether an entry is a folder; links are followed only when asked, so a
// tree walk never loops through a link to a folder above it.
static int Sys_IsFolder(const char *folder, const struct dirent *d, int followLinks)
{
    if (d->d_type == DT_DIR)
        return 1;
    if (d->d_type != DT_UNKNOWN && !(followLinks && d->d_type == DT_LNK))
        return 0;
    char path[MAX_OSPATH];
    if (snprintf(path, sizeof(path), "%s/%s", folder, d->d_name) >= (int)sizeof(path))
        return 0;
    struct stat st;
    if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0)
        return 0;
    return S_ISDIR(st.st_mode);
}

static int Sys_EndsWithNoCase(const char *name, const char *ext)
{
    int nl = (int)strlen(name), el = (int)strlen(ext);
    return nl >= el && !Ys_stricmp(name + nl - el, ext);
}

static void Sys_ListTreeFiltered(const char *base, const char *sub, const char *filter, char **list,
                                 int *count, int depth)
{
    if (*count >= MAX_LISTED_NAMES || depth > 64)
        return;
    char folder[MAX_OSPATH];
    int n = sub[0] ? snprintf(folder, sizeof(folder), "%s/%s", base, sub)
                   : snprintf(folder, sizeof(folder), "%s", base);
    if (n < 0 || n >= (int)sizeof(folder))
        return;
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    struct dirent *d;
    while ((d = readdir(dir)) && *count < MAX_LISTED_NAMES) {
        if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
            continue;
        char rel[MAX_OSPATH];
        if (Sys_IsFolder(folder, d, 0)) {
            n = sub[0] ? snprintf(rel, sizeof(rel), "%s/%s", sub, d->d_name)
                       : snprintf(rel, sizeof(rel), "%s", d->d_name);
            if (n > 0 && n < (int)sizeof(rel))
                Sys_ListTreeFiltered(base, rel, filter, list, count, depth + 1);
        }
        n = snprintf(rel, sizeof(rel), "%s/%s", sub, d->d_name);
        if (n < 0 || n >= (int)sizeof(rel) || *count >= MAX_LISTED_NAMES)
            continue;
        if (Com_WildcardMatchPath(filter, rel, 0))
            list[(*count)++] = Z_CopyString(rel);
    }
    closedir(dir);
}

static int Sys_CompareNoCase(const void *a, const void *b)
{
    return Ys_stricmp(*(const char *const *)a, *(const char *const *)b);
}

// Descending byte order, bytes compared as signed; a name that is a prefix
// of its neighbour stays where it is.
static int Sys_FirstSmaller(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (*a != *b)
            return (signed char)*a < (signed char)*b;
    return 0;
}

char **Sys_ListDirectory(const char *folder, const char *extension, const char *filter, int *count,
                         int foldersOnly)
{
    char *names[MAX_LISTED_NAMES + 1];
    int n = 0;
    *count = 0;
    if (!folder || !folder[0])
        return NULL;

    if (filter) {
        Sys_ListTreeFiltered(folder, "", filter, names, &n, 0);
    } else {
        if (!extension)
            extension = "";
        if (!strcmp(extension, "/")) {
            foldersOnly = 1;
            extension = "";
        }
        DIR *dir = opendir(folder);
        if (!dir)
            return NULL;
        struct dirent *d;
        while ((d = readdir(dir)) && n < MAX_LISTED_NAMES) {
            int isFolder = Sys_IsFolder(folder, d, 1);
            if (foldersOnly ? !isFolder : isFolder)
                continue;
            if (!Sys_EndsWithNoCase(d->d_name, extension))
                continue;
            names[n++] = Z_CopyString(d->d_name);
        }
        closedir(dir);
        // The bubble sort keeps prefixes where it finds them, so its result
        // depends on the input order: start from the order a case-blind
        // directory would give, never from the order readdir happens to give.
        qsort(names, n, sizeof(names[0]), Sys_CompareNoCase);
        for (int pass = 0; pass < n; pass++) {
            int swapped = 0;
            for (int i = 0; i + 1 < n - pass; i++) {
                if (Sys_FirstSmaller(names[i], names[i + 1])) {
                    char *t = names[i];
                    names[i] = names[i + 1];
                    names[i + 1] = t;
                    swapped = 1;
                }
            }
            if (!swapped)
                break;
        }
    }

    *count = n;
    return FS_CopyNameList(names, n);
}

void Sys_FreeNameList(char **list)
{
    FS_FreeNameList(list);
}

// The record is the stream itself.
sysTextFile_t *Sys_CreateTextFile(const char *osPath)
{
    return (sysTextFile_t *)fopen(osPath, "w");
}

void Sys_WriteTextFile(sysTextFile_t *file, const char *text)
{
    if (file)
        fputs(text, (FILE *)file);
}

void Sys_CloseTextFile(sysTextFile_t *file)
{
    if (file)
        fclose((FILE *)file);
}

void Sys_StreamedOpen(int handle) {}

void Sys_StreamedClose(int handle) {}

int Sys_StreamedRead(void *buffer, int size, int count, int handle)
{
    return FS_Read(buffer, size * count, handle);
}

int Sys_StreamedSeek(int handle, int offset, int origin)
{
    return FS_Seek(handle, offset, origin);
}
