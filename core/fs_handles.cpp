// File handles: opening through the search path, reading, writing, seeking,
// whole-file reads, renames and copies.
#include "core/fs_local.h"
#include "include/platform_api.h"
#include "core/hooks.h"

#include <minizip/unzip.h>
#include <stdarg.h>
#include <errno.h>
#include <limits.h>
#include <unistd.h>

static int fs_loadStack;

// Slow file operations follow: keep the mixer from looping stale sound.
static void FS_ClearSoundOutput(void)
{
    COM_HOOK(clearSoundOutput);
}

static fsHandle_t fs_journalData;
static int fs_journalMode;

// Loose files a pure server still lets clients read from folders.
static const char *const fs_pureLooseExtensions[] = { ".cfg", ".menu", ".game", ".dm_50", ".dat" };
// Reads of these kinds do not mark a pak as used.
static const char *const fs_unusedExtensions[] = { ".shader", ".txt",   ".cfg", ".config",
                                                   ".bot",    ".arena", ".menu" };

int FS_LoadStackDepth(void)
{
    return fs_loadStack;
}
static const int fs_loadStackLent = Hunk_LendFilesOutstanding(FS_LoadStackDepth);

// The whole-file buffers a drop error's jump leaves are never freed: their
// temporary blocks go with the hunk's step, and the count starts again.
static void FS_ForgetLoadsOnError(errorLevel_t *level, const char *text)
{
    fs_loadStack = 0;
}
static const int fs_loadErrorStepLent = Com_AddErrorStep(ERRSTEP_UNWIND, FS_ForgetLoadsOnError);

void FS_SetJournalDataFile(fsHandle_t handle, int mode)
{
    fs_journalData = handle;
    fs_journalMode = handle ? mode : 0;
}

int FS_HasExtension(const char *path, const char *ext)
{
    int pl = (int)strlen(path), el = (int)strlen(ext);
    if (pl < el)
        return 0;
    return Ys_stricmp(path + pl - el, ext) == 0;
}

static int FS_HasAnyExtension(const char *path, const char *const *exts, int count)
{
    for (int i = 0; i < count; i++)
        if (FS_HasExtension(path, exts[i]))
            return 1;
    return 0;
}

int FS_UnsafePath(const char *path)
{
    return path && (strstr(path, "..") || strstr(path, "::"));
}

// ---------------------------------------------------------------- paths

static char fs_osPaths[2][MAX_OSPATH];
static int fs_osPathToggle;

static char *FS_NextOSPathBuffer(void)
{
    fs_osPathToggle ^= 1;
    return fs_osPaths[fs_osPathToggle];
}

// A path that does not fit comes back empty, so that it cannot open a
// shortened (different) file.
const char *FS_BuildSystemPath(const char *base, const char *game, const char *path)
{
    char tail[MAX_OSPATH];
    char *out = FS_NextOSPathBuffer();
    if (!game || !game[0])
        game = fs_gameDir;
    if (!base)
        base = "";
    if (!path)
        path = "";
    int n = snprintf(tail, sizeof(tail), "/%s/%s", game, path);
    if (n < 0 || n >= (int)sizeof(tail)) {
        out[0] = 0;
        return out;
    }
    for (char *p = tail; *p; p++)
        if (*p == '\\')
            *p = '/';
    n = snprintf(out, MAX_OSPATH, "%s%s", base, tail);
    if (n < 0 || n >= MAX_OSPATH)
        out[0] = 0;
    return out;
}

const char *FS_JoinOSPath(const char *base, const char *path)
{
    char *out = FS_NextOSPathBuffer();
    int n = snprintf(out, MAX_OSPATH, "%s/%s", base, path);
    if (n < 0 || n >= MAX_OSPATH)
        return NULL;
    for (char *p = out; *p; p++)
        if (*p == '\\')
            *p = '/';
    return out;
}

// The folders of an operating-system path; 0 when the path is refused.
// firstFailure gets the reason the first folder could not be made (0 when
// all are there): the reason a file in it then cannot be opened.
static int FS_MakeFolders(const char *osPath, int *firstFailure)
{
    char path[MAX_OSPATH];
    *firstFailure = 0;
    if (!osPath || !osPath[0])
        return 0;
    if (FS_UnsafePath(osPath)) {
        Com_ConsolePrint("WARNING: refusing to create relative path \"%s\"\n", osPath);
        return 0;
    }
    Ys_strncpyz(path, osPath, sizeof(path));
    for (char *p = path + 1; *p; p++) {
        if (*p == '/' || *p == '\\') {
            char c = *p;
            *p = 0;
            int failure = Sys_CreateDirectory(path);
            if (!*firstFailure)
                *firstFailure = failure;
            *p = c;
        }
    }
    return 1;
}

int FS_MakeDirsFor(const char *osPath)
{
    int failure;
    return FS_MakeFolders(osPath, &failure);
}

// ---------------------------------------------------------------- handles

// The first free handle, or 0 when every one is taken.
static fsHandle_t FS_FreeHandle(void)
{
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (!fs_handles[i].file)
            return i;
    return 0;
}

fsHandle_t FS_HandleForFile(void)
{
    fsHandle_t handle = FS_FreeHandle();
    if (!handle)
        Com_RaiseError(ERRLEVEL_DROP, "FS_HandleForFile: none free");
    return handle;
}

static void FS_CheckHandleRange(fsHandle_t handle)
{
    if (handle < 0 || handle >= MAX_FILE_HANDLES)
        Com_RaiseError(ERRLEVEL_DROP, "FS_FileForHandle: out of reange");
}

FILE *FS_FileForHandle(fsHandle_t handle)
{
    FS_CheckHandleRange(handle);
    if (fs_handles[handle].isZipEntry)
        Com_RaiseError(ERRLEVEL_DROP, "FS_FileForHandle: can't get FILE on zip file");
    if (!fs_handles[handle].file)
        Com_RaiseError(ERRLEVEL_DROP, "FS_FileForHandle: NULL");
    return (FILE *)fs_handles[handle].file;
}

void FS_SetHandleOwner(fsHandle_t handle, int owner)
{
    if (handle > 0 && handle < MAX_FILE_HANDLES && fs_handles[handle].file)
        fs_handles[handle].owner = owner;
}

void FS_CheckHandleOwner(fsHandle_t handle, int owner)
{
    FS_CheckHandleRange(handle);
    if (handle && fs_handles[handle].file && fs_handles[handle].owner != owner)
        Com_RaiseError(ERRLEVEL_DROP, "FS_CheckHandleOwner: handle %i is not the caller's", handle);
}

void FS_CloseOwnedHandles(int owner)
{
    if (!owner)
        return;
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        if (fs_handles[i].file && fs_handles[i].owner == owner)
            FS_CloseHandle(i);
    }
}

int FS_OpenFileLength(fsHandle_t handle)
{
    FS_CheckRunning();
    FILE *f = FS_FileForHandle(handle);
    long pos = ftell(f);
    fseek(f, 0, SEEK_END);
    long end = ftell(f);
    fseek(f, pos, SEEK_SET);
    return (int)end;
}

void FS_FlushHandle(fsHandle_t handle)
{
    FS_CheckRunning();
    fflush(FS_FileForHandle(handle));
}

void FS_MakeUnbuffered(fsHandle_t handle)
{
    FS_CheckRunning();
    setvbuf(FS_FileForHandle(handle), NULL, _IONBF, 0);
}

int FS_CloseHandle(fsHandle_t handle)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    fsOpenFile_t *h = &fs_handles[handle];
    if (!handle || !h->file) {
        memset(h, 0, sizeof(*h));
        return 0;
    }
    int failed = 0;
    if (h->streamed) {
        h->streamed = 0;
        Sys_StreamedClose(handle);
    }
    if (h->isZipEntry) {
        unzFile z = (unzFile)h->file;
        int err = unzCloseCurrentFile(z);
        if (err == UNZ_CRCERROR)
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s failed its CRC check\n", h->name);
        if (h->privateArchive)
            unzClose(z);
        else if (h->pak && h->pak->archiveUser == handle)
            h->pak->archiveUser = 0;
    } else {
        // Buffered bytes meet a full disk here, and a stream that failed
        // earlier keeps only its error flag.
        FILE *f = (FILE *)h->file;
        failed = ferror(f) != 0;
        if (fclose(f) != 0)
            failed = 1;
    }
    memset(h, 0, sizeof(*h));
    return failed ? -1 : 0;
}

void FS_DetachPakHandles(void)
{
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        fsOpenFile_t *h = &fs_handles[i];
        if (!h->file || !h->isZipEntry || h->privateArchive || !h->pak)
            continue;
        h->pak->archive = NULL;
        h->pak->archiveUser = 0;
        h->pak = NULL;
        h->privateArchive = 1;
    }
}

// ---------------------------------------------------------------- opening

// Positions a reader at an entry and opens it; 0 on failure.
static int FS_OpenZipEntry(unzFile z, int position)
{
    if (unzSetOffset(z, (uLong)(unsigned int)position) != UNZ_OK)
        return 0;
    return unzOpenCurrentFile(z) == UNZ_OK;
}

// Where the opened entry's data starts is known only once it is open.
static int FS_EntryDataInside(const fsPak_t *pak, const fsPakEntry_t *entry, unzFile z)
{
    unsigned long long start = unzGetCurrentFileZStreamPos64(z);
    if (start + entry->packedSize <= (unsigned long long)pak->archiveBytes)
        return 1;
    unzCloseCurrentFile(z);
    return 0;
}

static void FS_MarkPakUsed(fsPak_t *pak, const char *path)
{
    if (pak->usedBits & FS_PAKUSED_CONTENT)
        return;
    int count = (int)(sizeof(fs_unusedExtensions) / sizeof(fs_unusedExtensions[0]));
    if (FS_HasAnyExtension(path, fs_unusedExtensions, count))
        return;
    if (Com_FindSubstring(path, "levelshots", 0))
        return;
    pak->usedBits |= FS_PAKUSED_CONTENT;
}

static int FS_FileExistsAnywhere(const char *path)
{
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (s->pak) {
            if (FS_FindPakEntry(s->pak, path))
                return 1;
        } else {
            const char *os = FS_BuildSystemPath(s->dir->basePath, s->dir->gameDir, path);
            FILE *f = os[0] ? FS_OpenRegularRead(os) : NULL;
            if (f) {
                fclose(f);
                return 1;
            }
        }
    }
    return 0;
}

static int FS_OpenFromPak(fsPak_t *pak, fsPakEntry_t *entry, const char *path, fsHandle_t slot,
                          int privateReader)
{
    fsOpenFile_t *h = &fs_handles[slot];
    unzFile z;
    // A second handle on a pak whose shared reader is busy gets a reader of
    // its own, so neither moves the other's position.
    if (privateReader || !pak->archive || pak->archiveUser) {
        z = unzOpen(pak->pakPath);
        if (!z)
            Com_RaiseError(ERRLEVEL_FATAL, "Couldn't reopen %s", pak->pakPath);
        h->privateArchive = 1;
    } else {
        z = (unzFile)pak->archive;
        h->privateArchive = 0;
        h->pak = pak;
        pak->archiveUser = slot;
    }
    if (!FS_OpenZipEntry(z, (int)entry->position) || !FS_EntryDataInside(pak, entry, z)) {
        Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: can't read %s from %s\n", path, pak->pakPath);
        if (h->privateArchive)
            unzClose(z);
        else
            pak->archiveUser = 0;
        memset(h, 0, sizeof(*h));
        return -1;
    }
    FS_MarkPakUsed(pak, path);
    h->file = z;
    Ys_strncpyz(h->name, path, sizeof(h->name));
    h->isZipEntry = 1;
    h->zipEntryPos = (int)entry->position;
    h->zipEntrySize = (int)entry->size;
    if (fs_debug && fs_debug->intValue)
        Com_ConsolePrint("FS_FOpenFileRead: %s (found in '%s')\n", path, pak->pakPath);
    return (int)entry->size;
}

int FS_FOpenFileRead(const char *path, fsHandle_t *handle, int privateReader)
{
    FS_CheckRunning();
    if (!handle) {
        if (!path || FS_UnsafePath(path))
            return 0;
        if (path[0] == '/' || path[0] == '\\')
            path++;
        return FS_FileExistsAnywhere(path);
    }
    if (!path)
        Com_RaiseError(ERRLEVEL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    if (path[0] == '/' || path[0] == '\\')
        path++;
    *handle = 0;
    if (FS_UnsafePath(path))
        return -1;

    fsHandle_t slot = FS_HandleForFile();
    fsOpenFile_t *h = &fs_handles[slot];
    memset(h, 0, sizeof(*h));

    int pureLoose =
        FS_HasAnyExtension(path, fs_pureLooseExtensions,
                           (int)(sizeof(fs_pureLooseExtensions) / sizeof(fs_pureLooseExtensions[0])));

    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (s->pak) {
            fsPak_t *pak = s->pak;
            if (!FS_PakAllowed(pak))
                continue;
            fsPakEntry_t *e = FS_FindPakEntry(pak, path);
            if (!e)
                continue;
            int len = FS_OpenFromPak(pak, e, path, slot, privateReader);
            if (len < 0)
                continue;
            *handle = slot;
            return len;
        }
        fsDirectory_t *dir = s->dir;
        if (fs_pureCount && !pureLoose)
            continue;
        const char *os = FS_BuildSystemPath(dir->basePath, dir->gameDir, path);
        FILE *f = os[0] ? FS_OpenRegularRead(os) : NULL;
        if (!f)
            continue;
        // Pure lists never carry a taint value: the draw this used to come
        // from is left out.
        h->file = f;
        Ys_strncpyz(h->name, path, sizeof(h->name));
        h->isZipEntry = 0;
        if (fs_debug && fs_debug->intValue)
            Com_ConsolePrint("FS_FOpenFileRead: %s (found in '%s/%s')\n", path, dir->basePath, dir->gameDir);
        if (fs_copyfiles && fs_copyfiles->intValue && fs_cdpath && fs_basepath &&
            !Ys_stricmp(dir->basePath, fs_cdpath->text)) {
            char from[MAX_OSPATH];
            Ys_strncpyz(from, os, sizeof(from));
            const char *to = FS_BuildSystemPath(fs_basepath->text, dir->gameDir, path);
            if (to[0])
                FS_Copyfiles(from, to);
        }
        long pos = ftell(f);
        fseek(f, 0, SEEK_END);
        long len = ftell(f);
        fseek(f, pos, SEEK_SET);
        *handle = slot;
        return (int)len;
    }
    Com_DeveloperPrint("Can't find %s\n", path);
    memset(h, 0, sizeof(*h));
    return -1;
}

// On failure errno holds the system's reason: the first folder that could
// not be made, rather than the file missing from it. A replacement opens
// its temporary beside osPath, the folders and a refusal being osPath's.
// refuseWhenFull: a full table answers 0 (errno EMFILE) rather than raising.
static fsHandle_t FS_OpenOSFileForWrite(const char *osPath, const char *path, const char *mode, int replacement,
                                        int refuseWhenFull)
{
    int folderFailure;
    if (!osPath || !osPath[0] || !FS_MakeFolders(osPath, &folderFailure))
        return 0;
    char opened[MAX_OSPATH];
    if (!replacement)
        Ys_strncpyz(opened, osPath, sizeof(opened));
    else if (!FS_ReplacementName(opened, sizeof(opened), osPath)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    fsHandle_t slot = refuseWhenFull ? FS_FreeHandle() : FS_HandleForFile();
    if (!slot) {
        errno = EMFILE;
        return 0;
    }
    fsOpenFile_t *h = &fs_handles[slot];
    memset(h, 0, sizeof(*h));
    FILE *f = fopen(opened, mode);
    if (!f) {
        if (folderFailure)
            errno = folderFailure;
        return 0;
    }
    h->file = f;
    h->replacement = replacement;
    Ys_strncpyz(h->name, path, sizeof(h->name));
    Ys_strncpyz(h->osPath, opened, sizeof(h->osPath));
    return slot;
}

// A path holding ".." or "::" is refused where its folders would be made,
// with the warning that names it.
static fsHandle_t FS_OpenGameFileForWrite(const char *path, int refuseWhenFull)
{
    FS_CheckRunning();
    if (!path)
        return 0;
    const char *os = FS_BuildSystemPath(fs_homepath->text, fs_gameDir, path);
    if (fs_debug->intValue)
        Com_ConsolePrint("FS_FOpenFileWrite: %s\n", os);
    return FS_OpenOSFileForWrite(os, path, "wb", 0, refuseWhenFull);
}

fsHandle_t FS_FOpenFileWrite(const char *path)
{
    return FS_OpenGameFileForWrite(path, 0);
}

fsHandle_t FS_FOpenFileWriteOrRefuse(const char *path)
{
    return FS_OpenGameFileForWrite(path, 1);
}

fsHandle_t FS_FOpenFileAppend(const char *path)
{
    FS_CheckRunning();
    if (!path)
        return 0;
    FS_ClearSoundOutput();
    const char *os = FS_BuildSystemPath(fs_homepath->text, fs_gameDir, path);
    if (fs_debug->intValue)
        Com_ConsolePrint("FS_FOpenFileAppend: %s\n", os);
    return FS_OpenOSFileForWrite(os, path, "ab", 0, 0);
}

fsHandle_t FS_SV_FOpenFileWrite(const char *path)
{
    FS_CheckRunning();
    if (!path)
        return 0;
    const char *os = FS_JoinOSPath(fs_homepath->text, path);
    if (!os)
        return 0;
    if (fs_debug->intValue)
        Com_ConsolePrint("FS_SV_FOpenFileWrite: %s\n", os);
    Com_DeveloperPrint("writing to: %s\n", os);
    return FS_OpenOSFileForWrite(os, path, "wb", 0, 0);
}

// Opens base/path for reading; an empty base (no CD path) is not tried, so
// nothing is ever looked for from the root of the disk.
static FILE *FS_OpenUnder(const char *base, const char *path, const char *debugFormat)
{
    if (!base || !base[0])
        return NULL;
    const char *os = FS_JoinOSPath(base, path);
    if (!os)
        return NULL;
    if (fs_debug->intValue)
        Com_ConsolePrint(debugFormat, os);
    return FS_OpenRegularRead(os);
}

int FS_SV_FOpenFileRead(const char *path, fsHandle_t *handle)
{
    FS_CheckRunning();
    *handle = 0;
    if (!path || FS_UnsafePath(path))
        return 0;
    fsHandle_t slot = FS_HandleForFile();
    fsOpenFile_t *h = &fs_handles[slot];
    memset(h, 0, sizeof(*h));
    Ys_strncpyz(h->name, path, sizeof(h->name));
    FS_ClearSoundOutput();

    FILE *f = FS_OpenUnder(fs_homepath->text, path, "FS_SV_FOpenFileRead (fs_homepath): %s\n");
    if (!f && Ys_stricmp(fs_homepath->text, fs_basepath->text))
        f = FS_OpenUnder(fs_basepath->text, path, "FS_SV_FOpenFileRead (fs_basepath): %s\n");
    if (!f)
        f = FS_OpenUnder(fs_cdpath->text, path, "FS_SV_FOpenFileRead (fs_cdpath) : %s\n");
    if (!f) {
        memset(h, 0, sizeof(*h));
        return 0;
    }
    h->file = f;
    *handle = slot;
    long pos = ftell(f);
    fseek(f, 0, SEEK_END);
    long len = ftell(f);
    fseek(f, pos, SEEK_SET);
    return (int)len;
}

int FSH_FOpenFile(const char *path, fsHandle_t *handle, fsOpenMode_t mode)
{
    int result;
    fsHandle_t h = 0;
    switch (mode) {
    case FSMODE_READ:
        if (!handle)
            return FS_FOpenFileRead(path, NULL, 1);
        result = FS_FOpenFileRead(path, &h, 1);
        break;
    case FSMODE_WRITE:
        h = FS_FOpenFileWrite(path);
        result = h ? 0 : -1;
        break;
    case FSMODE_APPEND:
    case FSMODE_APPEND_SYNC:
        h = FS_FOpenFileAppend(path);
        result = h ? 0 : -1;
        break;
    default:
        Com_RaiseError(ERRLEVEL_FATAL, "FSH_FOpenFile: bad mode");
        return -1;
    }
    if (!handle) {
        // Nobody will ever close it.
        if (h)
            FS_CloseHandle(h);
        return result;
    }
    *handle = h;
    if (h) {
        fsOpenFile_t *f = &fs_handles[h];
        f->startPosition = FS_Position(h);
        f->size = result;
        f->streamed = 0;
        f->syncWrites = mode == FSMODE_APPEND_SYNC;
    }
    return result;
}

int FSH_FOpenFileOwned(const char *path, fsHandle_t *handle, fsOpenMode_t mode, int owner)
{
    int result = FSH_FOpenFile(path, handle, mode);
    if (handle)
        FS_SetHandleOwner(*handle, owner);
    return result;
}

// ---------------------------------------------------------------- reading, writing

int FS_Read(void *buffer, int length, fsHandle_t handle)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    fsOpenFile_t *h = &fs_handles[handle];
    if (!handle || !h->file || length <= 0 || !buffer)
        return 0;
    if (h->isZipEntry) {
        int n = unzReadCurrentFile((unzFile)h->file, buffer, (unsigned)length);
        if (n < 0) {
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: error %i reading %s\n", n, h->name);
            return 0;
        }
        return n;
    }
    FILE *f = (FILE *)h->file;
    byte *out = (byte *)buffer;
    int remaining = length, tries = 0;
    while (remaining) {
        size_t n = fread(out, 1, (size_t)remaining, f);
        if (n == 0) {
            if (ferror(f))
                Com_RaiseError(ERRLEVEL_FATAL, "FS_Read: -1 bytes read");
            if (++tries > 1)
                return length - remaining;
            continue;
        }
        remaining -= (int)n;
        out += n;
    }
    return length;
}

int FS_ReadStreamed(void *buffer, int length, fsHandle_t handle)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    fsOpenFile_t *h = &fs_handles[handle];
    if (!h->streamed)
        return FS_Read(buffer, length, handle);
    h->streamed = 0;
    int n = Sys_StreamedRead(buffer, length, 1, handle);
    h->streamed = 1;
    return n;
}

// Loops until everything is written: the length, 0 after a second write
// of nothing, -1 on a write error.
static int FS_WriteAll(FILE *f, const byte *in, int length)
{
    int remaining = length, tries = 0;
    while (remaining) {
        size_t n = fwrite(in, 1, (size_t)remaining, f);
        if (n == 0) {
            if (ferror(f))
                return -1;
            if (++tries > 1)
                return 0;
            continue;
        }
        remaining -= (int)n;
        in += n;
    }
    return length;
}

int FS_Write(const void *buffer, int length, fsHandle_t handle)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    if (!handle || length <= 0 || !buffer)
        return 0;
    FILE *f = FS_FileForHandle(handle);
    int written = FS_WriteAll(f, (const byte *)buffer, length);
    if (written <= 0) {
        // once per file: on a full disk every later write fails as well
        if (!fs_handles[handle].quietWrites)
            Com_ConsolePrint("FS_Write: %i bytes written\n", written < 0 ? -1 : 0);
        fs_handles[handle].quietWrites = 1;
        return 0;
    }
    if (fs_handles[handle].syncWrites)
        fflush(f);
    return length;
}

// A buffered stream takes bytes after a failed flush and only records the
// error, so the stream's error flag is checked as well as the count.
int FS_WriteUnreported(const void *buffer, int length, fsHandle_t handle)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    if (!handle || length <= 0 || !buffer)
        return 0;
    FILE *f = FS_FileForHandle(handle);
    if (FS_WriteAll(f, (const byte *)buffer, length) != length || ferror(f))
        return 0;
    if (fs_handles[handle].syncWrites && fflush(f))
        return 0;
    return length;
}

void FS_PrintToFile(fsHandle_t handle, const char *format, ...)
{
    char msg[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    FS_Write(msg, (int)strlen(msg), handle);
}

// Archive entries can only be read forward: a move backward reopens the
// entry and skips up to the target.
static int FS_SeekZipEntry(fsOpenFile_t *h, int offset, int origin)
{
    unzFile z = (unzFile)h->file;
    long current = unztell(z);
    long target;
    switch (origin) {
    case FSSEEK_START:
        target = offset;
        break;
    case FSSEEK_CURRENT:
        target = current + offset;
        break;
    case FSSEEK_END:
        target = (long)h->zipEntrySize + offset;
        break;
    default:
        Com_RaiseError(ERRLEVEL_FATAL, "Bad origin in FS_Seek\n");
        return -1;
    }
    if (target < 0 || target > h->zipEntrySize)
        return -1;
    if (target < current) {
        unzCloseCurrentFile(z);
        if (!FS_OpenZipEntry(z, h->zipEntryPos))
            return -1;
        current = 0;
    }
    byte scratch[4096];
    while (current < target) {
        int chunk = (int)(target - current);
        if (chunk > (int)sizeof(scratch))
            chunk = (int)sizeof(scratch);
        int n = unzReadCurrentFile(z, scratch, (unsigned)chunk);
        if (n <= 0)
            return -1;
        current += n;
    }
    return 0;
}

int FS_Seek(fsHandle_t handle, int offset, int origin)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    fsOpenFile_t *h = &fs_handles[handle];
    if (!handle || !h->file)
        return -1;
    if (h->streamed) {
        h->streamed = 0;
        int r = Sys_StreamedSeek(handle, offset, origin);
        h->streamed = 1;
        return r;
    }
    if (h->isZipEntry)
        return FS_SeekZipEntry(h, offset, origin);
    int whence;
    switch (origin) {
    case FSSEEK_CURRENT:
        whence = SEEK_CUR;
        break;
    case FSSEEK_END:
        whence = SEEK_END;
        break;
    case FSSEEK_START:
        whence = SEEK_SET;
        break;
    default:
        Com_RaiseError(ERRLEVEL_FATAL, "Bad origin in FS_Seek\n");
        return -1;
    }
    return fseek((FILE *)h->file, offset, whence) ? -1 : 0;
}

int FS_Position(fsHandle_t handle)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    fsOpenFile_t *h = &fs_handles[handle];
    if (!handle || !h->file)
        return 0;
    if (h->isZipEntry)
        return (int)unztell((unzFile)h->file);
    return (int)ftell((FILE *)h->file);
}

// ---------------------------------------------------------------- whole files

char *FS_ReadZoneText(const char *path, int most)
{
    fsHandle_t handle = 0;
    int length = FSH_FOpenFile(path, &handle, FSMODE_READ);
    if (!handle)
        return nullptr;
    if (length > most) {
        FS_CloseHandle(handle);
        Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s is %i bytes, more than %i, not read\n", path, length, most);
        return nullptr;
    }
    if (length < 0)
        length = 0;
    char *text = (char *)Z_Malloc(length + 1);
    FS_Read(text, length, handle);
    text[length] = 0;
    FS_CloseHandle(handle);
    return text;
}

static int FS_JournalRead(void *out, int length)
{
    return FS_Read(out, length, fs_journalData);
}

static void FS_JournalWriteLength(int length)
{
    int le = LittleLong(length);
    FS_Write(&le, 4, fs_journalData);
}

int FS_ReadFile(const char *path, void **buffer)
{
    FS_CheckRunning();
    if (!path || !path[0])
        Com_RaiseError(ERRLEVEL_FATAL, "FS_ReadFile with empty name\n");

    int journaled = strstr(path, ".cfg") != NULL;
    if (journaled && fs_journalMode == 2 && fs_journalData) {
        Com_DeveloperPrint("Loading %s from journal file.\n", path);
        int len;
        if (buffer)
            *buffer = NULL;
        // A missing record and a recorded absence both mean the file is absent.
        if (FS_JournalRead(&len, 4) != 4)
            return -1;
        len = LittleLong(len);
        if (len <= 0)
            return -1;
        if (!buffer)
            return len;
        // No recording holds that many bytes, and the 0 after them would wrap.
        if (len == INT_MAX)
            Com_RaiseError(ERRLEVEL_FATAL, "Read from journalDataFile failed");
        byte *data = (byte *)Hunk_AllocateTempMemory(len + 1);
        if (FS_JournalRead(data, len) != len)
            Com_RaiseError(ERRLEVEL_FATAL, "Read from journalDataFile failed");
        data[len] = 0;
        fs_loadStack++;
        *buffer = data;
        return len;
    }
    int recording = journaled && fs_journalMode == 1 && fs_journalData;

    fsHandle_t h;
    int len = FS_FOpenFileRead(path, &h, 0);
    if (!h) {
        if (buffer)
            *buffer = NULL;
        if (recording) {
            Com_DeveloperPrint("Writing zero for %s to journal file.\n", path);
            FS_JournalWriteLength(0);
            FS_FlushHandle(fs_journalData);
        }
        return -1;
    }
    if (!buffer) {
        if (recording) {
            Com_DeveloperPrint("Writing len for %s to journal file.\n", path);
            FS_JournalWriteLength(len);
            FS_FlushHandle(fs_journalData);
        }
        FS_CloseHandle(h);
        return len;
    }
    // The terminating 0 needs room after the data. A file bigger than the
    // free memory is refused, not left to the allocator's error: a pk3 can
    // honestly hold far more than the memory. A file that gives fewer bytes
    // than its length is damaged, not padded.
    byte *data = len < INT_MAX ? (byte *)Hunk_TryAllocateTempMemory(len + 1) : NULL;
    int got = -1;
    if (!data) {
        Com_ConsolePrint(S_COLOUR_YELLOW
                         "WARNING: %s is %i bytes, more than the free memory holds, not read\n",
                         path, len);
    } else {
        got = FS_Read(data, len, h);
    }
    FS_CloseHandle(h);
    if (got != len) {
        if (data) {
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s gave %i of its %i bytes, not read\n", path,
                             got > 0 ? got : 0, len);
            Hunk_FreeTempMemory(data);
        }
        *buffer = NULL;
        if (recording) {
            FS_JournalWriteLength(0);
            FS_FlushHandle(fs_journalData);
        }
        return -1;
    }
    data[len] = 0;
    fs_loadStack++;
    *buffer = data;
    if (recording) {
        Com_DeveloperPrint("Writing %s to journal file.\n", path);
        FS_JournalWriteLength(len);
        FS_Write(data, len, fs_journalData);
        FS_FlushHandle(fs_journalData);
    }
    return len;
}

void FS_FreeFile(void *buffer)
{
    FS_CheckRunning();
    if (!buffer)
        Com_RaiseError(ERRLEVEL_FATAL, "FS_FreeFile( NULL )");
    fs_loadStack--;
    Hunk_FreeTempMemory(buffer);
    if (fs_loadStack <= 0) {
        fs_loadStack = 0;
        Hunk_DropTempMemory();
    }
}

// A file that replaces an old one is written under "<path>.tmp" and renamed
// over it only once all of it is on the disk: a failed write keeps the old
// file and leaves no temporary one.
int FS_ReplacementName(char *temp, int size, const char *path)
{
    if (!path || size <= 0)
        return 0;
    int n = snprintf(temp, size, "%s.tmp", path);
    return n >= 0 && n < size;
}

int FS_PutReplacementInPlace(int closeFailed, const char *osPath)
{
    char temp[MAX_OSPATH];
    if (!FS_ReplacementName(temp, sizeof(temp), osPath)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (!closeFailed && rename(temp, osPath) == 0)
        return 0;
    // The removal must not hide why the file could not be kept.
    int reason = errno;
    remove(temp);
    errno = reason;
    return -1;
}

// A written file's system path, in the home path's game folder or in the
// home path itself; null or empty when it does not fit.
static const char *FS_HomeFilePath(const char *path, int homeRoot)
{
    return homeRoot ? FS_JoinOSPath(fs_homepath->text, path)
                    : FS_BuildSystemPath(fs_homepath->text, fs_gameDir, path);
}

static fsHandle_t FS_OpenReplacementUnder(const char *path, int homeRoot)
{
    FS_CheckRunning();
    const char *os = path ? FS_HomeFilePath(path, homeRoot) : NULL;
    if (!os || !os[0]) {
        errno = path ? ENAMETOOLONG : EINVAL;
        return 0;
    }
    if (fs_debug->intValue)
        Com_ConsolePrint("FS_FOpenReplacement: %s\n", os);
    errno = 0;
    // Replacements are written at frames and on the way out (the
    // configuration): a table the modules filled refuses one as a failed
    // write, not with an error at every frame.
    fsHandle_t handle = FS_OpenOSFileForWrite(os, path, "wb", 1, 1);
    if (handle)
        fs_handles[handle].quietWrites = 1;
    else if (!errno)
        errno = EINVAL; // a path the file system refuses
    return handle;
}

fsHandle_t FS_FOpenReplacement(const char *path)
{
    return FS_OpenReplacementUnder(path, 0);
}

fsHandle_t FS_SV_FOpenReplacement(const char *path)
{
    return FS_OpenReplacementUnder(path, 1);
}

// The system path a replacement of path takes the place of: 0, or the
// reason there is none.
static int FS_ReplacedOSPath(char *os, const char *path, int homeRoot)
{
    if (!path || FS_UnsafePath(path))
        return EINVAL;
    const char *built = FS_HomeFilePath(path, homeRoot);
    if (!built || !built[0])
        return ENAMETOOLONG;
    Ys_strncpyz(os, built, MAX_OSPATH);
    return 0;
}

// Closes a replacement and puts it in place unless the close or the writer
// (lost: bytes it could not write) failed. The rename is a slow file
// operation, as FS_Rename's, but for the whole-file writer (quiet), whose
// writes leave the sound output alone.
static int FS_FinishReplacement(fsHandle_t handle, const char *path, int homeRoot, int lost, int quiet)
{
    FS_CheckRunning();
    FS_CheckHandleRange(handle);
    char temp[MAX_OSPATH];
    Ys_strncpyz(temp, fs_handles[handle].replacement ? fs_handles[handle].osPath : "", sizeof(temp));
    int failed = FS_CloseHandle(handle) != 0 || lost;
    char os[MAX_OSPATH];
    int refused = FS_ReplacedOSPath(os, path, homeRoot);
    if (refused) {
        if (temp[0])
            remove(temp);
        errno = refused;
        return -1;
    }
    if (!quiet)
        FS_ClearSoundOutput();
    return FS_PutReplacementInPlace(failed, os);
}

int FS_CloseReplacement(fsHandle_t handle, const char *path)
{
    return FS_FinishReplacement(handle, path, 0, 0, 0);
}

int FS_SV_CloseReplacement(fsHandle_t handle, const char *path)
{
    return FS_FinishReplacement(handle, path, 1, 0, 0);
}

// A drop or fatal error leaves the writer between a replacement's open and
// its close for good: the slot is freed and the new file removed, the old
// one left as it was. Before the shutdowns, which may write the same file.
static void FS_DiscardReplacementsOnError(errorLevel_t *, const char *)
{
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        fsOpenFile_t *h = &fs_handles[i];
        if (!h->file || !h->replacement)
            continue;
        fclose((FILE *)h->file);
        remove(h->osPath);
        memset(h, 0, sizeof(*h));
    }
}

static const int fs_replacementStepLent = Com_AddErrorStep(ERRSTEP_BEGIN, FS_DiscardReplacementsOnError);

// The whole file or none, put in place of an old one only when whole: when
// the data cannot all be written (a full disk) the old file stays as it was.
// The length written, or -1 on failure.
int FS_WriteFile(const char *path, const void *buffer, int length)
{
    FS_CheckRunning();
    if (!path || !buffer)
        Com_RaiseError(ERRLEVEL_FATAL, "FS_WriteFile: NULL parameter");
    fsHandle_t h = FS_FOpenReplacement(path);
    if (!h) {
        Com_ConsolePrint("Failed to open %s\n", path);
        return -1;
    }
    int wanted = length > 0 ? length : 0;
    int written = wanted ? FS_WriteUnreported(buffer, length, h) : 0;
    if (FS_FinishReplacement(h, path, 0, written != wanted, 1)) {
        Com_ConsolePrint("Failed to write %s\n", path);
        return -1;
    }
    return wanted;
}

// ---------------------------------------------------------------- renames, copies

void FS_Copyfiles(const char *from, const char *to)
{
    if (!from || !to || FS_UnsafePath(from) || FS_UnsafePath(to))
        return;
    Com_ConsolePrint("copy %s to %s\n", from, to);
    if (strstr(from, "journal.dat") || strstr(from, "journaldata.dat")) {
        Com_ConsolePrint("Ignoring journal files\n");
        return;
    }
    FILE *in = FS_OpenRegularRead(from);
    if (!in)
        return;
    fseek(in, 0, SEEK_END);
    long len = ftell(in);
    fseek(in, 0, SEEK_SET);
    if (len < 0) {
        fclose(in);
        return;
    }
    void *buf = Z_Malloc((int)len + 1);
    if (fread(buf, 1, (size_t)len, in) != (size_t)len) {
        fclose(in);
        Z_Free(buf);
        Com_RaiseError(ERRLEVEL_FATAL, "Short read in FS_Copyfiles()\n");
    }
    fclose(in);
    if (!FS_MakeDirsFor(to)) {
        Z_Free(buf);
        return;
    }
    FILE *out = fopen(to, "wb");
    if (!out) {
        Z_Free(buf);
        return;
    }
    if (fwrite(buf, 1, (size_t)len, out) != (size_t)len) {
        fclose(out);
        Z_Free(buf);
        Com_RaiseError(ERRLEVEL_FATAL, "Short write in FS_Copyfiles()\n");
    }
    fclose(out);
    Z_Free(buf);
}

void FS_DeleteOSFile(const char *osPath)
{
    FS_CheckRunning();
    if (!osPath || FS_UnsafePath(osPath))
        return;
    remove(osPath);
}

void FS_DeleteGameFile(const char *path)
{
    FS_CheckRunning();
    if (!path || FS_UnsafePath(path))
        return;
    const char *os = FS_BuildSystemPath(fs_homepath->text, fs_gameDir, path);
    if (os[0])
        remove(os);
}

static void FS_RenameOSPaths(const char *from, const char *to)
{
    if (rename(from, to)) {
        FS_Copyfiles(from, to);
        FS_DeleteOSFile(from);
    }
}

void FS_Rename(const char *from, const char *to)
{
    FS_CheckRunning();
    if (!from || !to || FS_UnsafePath(from) || FS_UnsafePath(to))
        return;
    FS_ClearSoundOutput();
    char fromOS[MAX_OSPATH], toOS[MAX_OSPATH];
    Ys_strncpyz(fromOS, FS_BuildSystemPath(fs_homepath->text, fs_gameDir, from), sizeof(fromOS));
    Ys_strncpyz(toOS, FS_BuildSystemPath(fs_homepath->text, fs_gameDir, to), sizeof(toOS));
    if (!fromOS[0] || !toOS[0])
        return;
    if (fs_debug->intValue)
        Com_ConsolePrint("FS_Rename: %s --> %s\n", fromOS, toOS);
    FS_RenameOSPaths(fromOS, toOS);
}

void FS_SV_Rename(const char *from, const char *to)
{
    FS_CheckRunning();
    if (!from || !to || FS_UnsafePath(from) || FS_UnsafePath(to))
        return;
    FS_ClearSoundOutput();
    const char *f = FS_JoinOSPath(fs_homepath->text, from);
    if (!f)
        return;
    char fromOS[MAX_OSPATH];
    Ys_strncpyz(fromOS, f, sizeof(fromOS));
    const char *t = FS_JoinOSPath(fs_homepath->text, to);
    if (!t)
        return;
    char toOS[MAX_OSPATH];
    Ys_strncpyz(toOS, t, sizeof(toOS));
    if (fs_debug->intValue)
        Com_ConsolePrint("FS_SV_Rename: %s --> %s\n", fromOS, toOS);
    FS_RenameOSPaths(fromOS, toOS);
}

static int FS_OSFileExists(const char *os)
{
    if (!os || !os[0])
        return 0;
    FILE *f = FS_OpenRegularRead(os);
    if (!f)
        return 0;
    fclose(f);
    return 1;
}

int FS_GameFileExists(const char *path)
{
    FS_CheckRunning();
    if (!path || FS_UnsafePath(path))
        return 0;
    return FS_OSFileExists(FS_BuildSystemPath(fs_homepath->text, fs_gameDir, path));
}

int FS_GameFileLength(const char *path)
{
    FS_CheckRunning();
    if (!path || FS_UnsafePath(path))
        return -1;
    const char *os = FS_BuildSystemPath(fs_homepath->text, fs_gameDir, path);
    struct stat st;
    if (!os[0] || stat(os, &st) != 0)
        return -1;
    return st.st_size > INT_MAX ? INT_MAX : (int)st.st_size;
}

void FS_DeleteEmptyGameFile(const char *path)
{
    FS_CheckRunning();
    if (!path || FS_UnsafePath(path))
        return;
    const char *os = FS_BuildSystemPath(fs_homepath->text, fs_gameDir, path);
    struct stat st;
    if (os[0] && lstat(os, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        remove(os);
}

int FS_HomeFileExists(const char *path)
{
    FS_CheckRunning();
    if (!path || FS_UnsafePath(path))
        return 0;
    return FS_OSFileExists(FS_JoinOSPath(fs_homepath->text, path));
}

int FS_FindInPaks(const char *path, int *pureChecksum)
{
    FS_CheckRunning();
    if (!path)
        return -1;
    if (path[0] == '/' || path[0] == '\\')
        path++;
    if (FS_UnsafePath(path))
        return -1;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (!s->pak || !FS_PakAllowed(s->pak))
            continue;
        if (FS_FindPakEntry(s->pak, path)) {
            if (pureChecksum)
                *pureChecksum = s->pak->pureChecksum;
            return 1;
        }
    }
    return -1;
}

static const cbufScriptReader_t fs_scriptReader = { FS_ReadFile, FS_FreeFile };
static const int fs_scriptReaderLent = Cbuf_LendScriptReader(&fs_scriptReader);
