// pk3 archives: loading their directories, the search path built from the
// game folders, start-up and reloads, the pure list and the checksum lists.
#include "core/fs_local.h"
#include "include/platform_api.h"

#include <minizip/unzip.h>

// Builds and tears down the linked list of folders and pk3 archives that file lookups walk, and
// derives from it the texts exchanged with servers. FS_Startup mounts each game folder through
// FS_MountGameDir, which pushes the folder and then its sorted paks on the front of
// fs_searchPaths, so whatever is mounted last is found first. Opening a pak also computes its two
// checksums; the pure one depends on fs_checksumFeed, so a new feed takes effect only through
// FS_Reload. The list functions walk the same nodes and write into shared static buffers.
// FS_Teardown has to settle open handles before it frees any pak.
static char *fs_pureNames[MAX_SERVER_PAKS];

// Number of checksums in the used list. The name array may hold fewer names than this, and its
// remaining slots are then null.
static int fs_serverUsedCount;
static int fs_serverUsedChecksums[MAX_SERVER_PAKS];
static char *fs_serverUsedNames[MAX_SERVER_PAKS];

// Folders of the last start-up that could read default.cfg, which FS_Reload falls back to. An
// empty base means there is nothing to fall back to.
static char fs_lastValidBase[MAX_OSPATH];
static char fs_lastValidGame[MAX_OSPATH];
// While nonzero, a reload into a different game folder does not queue the player's config.
static int fs_safeStart;

#define FS_LIST_BYTES 8192
// One buffer for each kind of list, so asking for one list leaves the others intact. A returned
// pointer keeps its text only until the same list is built again.
static char fs_listBuffers[6][FS_LIST_BYTES];

void FS_SetSafeStart(int safe)
{
    fs_safeStart = safe;
}

const char *FS_CurrentGameDir(void)
{
    return fs_gameDir;
}

// ---------------------------------------------------------------- archives

// Reads the entry the reader is on; 0 when the directory is damaged.
static int FS_ReadEntryInfo(unzFile z, unz_file_info *info, char *name, int nameSize)
{
    // minizip ends the name with a zero byte only when it is shorter than nameSize, so callers
    // check size_filename before treating name as a string.
    return unzGetCurrentFileInfo(z, info, name, (uLong)nameSize, NULL, 0, NULL, 0) == UNZ_OK;
}

// minizip refuses an archive without entries (nothing but its end record);
// such a pak is valid and simply holds nothing.
static int FS_IsEmptyArchive(const char *osPath)
{
    FILE *f = FS_OpenRegularRead(osPath);
    if (!f)
        return 0;
    byte head[22];
    // Stays -1 when the file is shorter than an end record or cannot be measured, which the size
    // test below then refuses.
    int size = -1;
    if (fread(head, 1, sizeof(head), f) == sizeof(head) && !fseek(f, 0, SEEK_END))
        size = (int)ftell(f);
    fclose(f);
    if (size < 22 || memcmp(head, "PK\x05\x06", 4))
        return 0;
    // The end record stores its numbers low byte first: the total entry count at offset 10 and the
    // comment length at offset 20.
    int entries = head[10] | (head[11] << 8);
    int commentLength = head[20] | (head[21] << 8);
    // The record and its comment must fill the whole file: with a 5 byte comment, only a file of
    // exactly 27 bytes passes.
    return entries == 0 && size == 22 + commentLength;
}

// Deflate gives at most 258 bytes for two bits, 1032 for a byte: a larger
// declared size is one the entry's data cannot give.
#define FS_DEFLATE_MOST_PER_BYTE 1032
#define FS_DEFLATE_MOST_EXTRA    64
#define FS_ZIP_LOCAL_HEADER      30

static long long FS_FileBytes(const char *osPath)
{
    struct stat st;
    if (stat(osPath, &st) != 0)
        return -1;
    return (long long)st.st_size;
}

// A declared size the entry's data can give: a stored entry's is its data's,
// a deflated one's at most what its data expands to, and the data fits in
// the archive. Reads allocate the declared size before the data is seen.
static int FS_EntrySizeCredible(const unz_file_info *info, long long archiveBytes)
{
    unsigned long long packed = info->compressed_size, declared = info->uncompressed_size;
    // The data needs room for its local header and name too: 1000 packed bytes under a 12
    // character name need an archive of at least 1042 bytes.
    if (packed + FS_ZIP_LOCAL_HEADER + info->size_filename > (unsigned long long)archiveBytes)
        return 0;
    if (info->compression_method == 0)
        return declared == packed;
    // For example, 10 packed bytes may declare up to 10 * 1032 + 64 = 10384 bytes. The sum is done
    // in 64 bits, so large sizes do not wrap.
    if (info->compression_method == Z_DEFLATED)
        return declared <= packed * FS_DEFLATE_MOST_PER_BYTE + FS_DEFLATE_MOST_EXTRA;
    return 1; // any other method fails at its open
}

// Loads a pak's directory in two walks: the first proves every entry readable and counts the
// space, the second fills one block with entries and names. Returns null, with the archive closed,
// when the file cannot be opened or an entry cannot be read in the first walk. On success the pak
// owns the open reader, and the caller fills in gameName.
fsPak_t *FS_OpenPak(const char *osPath, const char *fileName)
{
    unz_global_info gi;
    // An empty archive has no reader, so these zeros stand in for its directory and both walks
    // below run no rounds.
    memset(&gi, 0, sizeof(gi));
    unzFile z = unzOpen(osPath);
    if (!z && !FS_IsEmptyArchive(osPath))
        return NULL;
    if (z && unzGetGlobalInfo(z, &gi) != UNZ_OK) {
        unzClose(z);
        return NULL;
    }

    // First walk: validate the directory and size the name block.
    char name[MAX_OSPATH];
    unz_file_info info;
    int count = 0, nameBytes = 0;
    int err = z ? unzGoToFirstFile(z) : UNZ_OK;
    for (uLong i = 0; i < gi.number_entry; i++) {
        if (err != UNZ_OK || !FS_ReadEntryInfo(z, &info, name, sizeof(name))) {
            Com_DeveloperPrint("%s is damaged, skipped\n", osPath);
            if (z)
                unzClose(z);
            return NULL;
        }
        // Only names that fit whole are counted here; the second walk refuses the same ones, so
        // the block is large enough for all it stores.
        if (info.size_filename < sizeof(name)) {
            nameBytes += (int)strlen(name) + 1;
            count++;
        }
        err = unzGoToNextFile(z);
    }

    int bucketCount = 1;
    // Picks the first power of two above the entry count, at most 2048: 5 entries give 8 buckets,
    // 8 give 16. It must be a power of two because FS_HashPath masks with bucketCount - 1.
    while (bucketCount <= (int)gi.number_entry && bucketCount < 2048)
        bucketCount <<= 1;

    // The bucket table shares the pak's allocation and goes with it. Its heads are not cleared
    // here, so the chains rely on Z_Malloc returning zeroed memory.
    fsPak_t *pak = (fsPak_t *)Z_Malloc((int)sizeof(fsPak_t) + bucketCount * (int)sizeof(fsPakEntry_t *));
    pak->buckets = (fsPakEntry_t **)(pak + 1);
    pak->bucketCount = bucketCount;
    // Entries come first and their name texts follow in the same block, so no name may be freed by
    // itself. The extra byte keeps the request above zero for an empty pak.
    pak->entries = (fsPakEntry_t *)Z_Malloc(count * (int)sizeof(fsPakEntry_t) + nameBytes + 1);
    char *names = (char *)(pak->entries + count);
    int *crcs = (int *)Z_Malloc((int)gi.number_entry * 4 + 4);
    int crcCount = 0;

    Ys_strncpyz(pak->pakPath, osPath, sizeof(pak->pakPath));
    Ys_strncpyz(pak->baseName, fileName, sizeof(pak->baseName));
    int bl = (int)strlen(pak->baseName);
    if (bl > 4 && !Ys_stricmp(pak->baseName + bl - 4, ".pk3"))
        pak->baseName[bl - 4] = 0;
    pak->archive = z;
    pak->archiveBytes = FS_FileBytes(osPath);
    // Counts every directory entry, including those refused below; entryCount holds the usable
    // ones.
    pak->fileCount = (int)gi.number_entry;
    fs_pakFileTotal += pak->fileCount;

    // Second walk: names, positions and CRCs in directory order.
    int n = 0;
    if (z)
        unzGoToFirstFile(z);
    for (uLong i = 0; i < gi.number_entry; i++) {
        if (!FS_ReadEntryInfo(z, &info, name, sizeof(name)))
            break;
        // The CRC is taken before the entry is judged, so refused entries still shape the
        // checksum, while entries of zero length, such as folders, do not. Moving this below the
        // tests would change the checksum of such paks.
        if (info.uncompressed_size > 0)
            crcs[crcCount++] = LittleLong((int32_t)info.crc);
        if (info.size_filename >= sizeof(name)) {
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s holds an entry name too long to use\n", osPath);
        } else if (info.uncompressed_size > 0x7fffffff) {
            // Lengths are ints everywhere a file is read.
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s holds an entry too large to use\n", osPath);
        } else if (!FS_EntrySizeCredible(&info, pak->archiveBytes)) {
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s holds an entry whose size its data cannot give\n",
                             osPath);
        } else if (n < count) {
            fsPakEntry_t *e = &pak->entries[n++];
            // Stored in lower case; lookups ignore case in both the hash and the comparison, so
            // they still match.
            Ys_strlwr(name);
            int len = (int)strlen(name) + 1;
            memcpy(names, name, (size_t)len);
            e->name = names;
            names += len;
            // Offset of the entry in the archive's directory, which lets a reader return to it
            // without walking the entries before it.
            e->position = (unsigned int)unzGetOffset(z);
            e->size = (unsigned int)info.uncompressed_size;
            e->packedSize = (unsigned int)info.compressed_size;
            int hash = FS_HashPath(e->name, bucketCount);
            // New entries go to the head of the chain, so when a pak holds the same name twice,
            // FS_FindPakEntry meets the later one first.
            e->next = pak->buckets[hash];
            pak->buckets[hash] = e;
        }
        if (unzGoToNextFile(z) != UNZ_OK)
            break;
    }

    // May be below count, since entries that passed the first walk can be refused for their size
    // in the second.
    pak->entryCount = n;
    pak->checksum = LittleLong(Com_MD4Checksum(crcs, crcCount * 4));
    // Same CRCs, but keyed with the feed current at this moment, so fs_checksumFeed must be set
    // before the paks are opened.
    pak->pureChecksum = LittleLong(Com_MD4ChecksumKeyed(crcs, crcCount * 4, fs_checksumFeed));
    Z_Free(crcs);
    return pak;
}

void FS_FreePak(fsPak_t *pak)
{
    // Null for an empty archive, or once a handle has taken the reader over.
    if (pak->archive)
        unzClose((unzFile)pak->archive);
    Z_Free(pak->entries);
    Z_Free(pak);
}

// "mp_" paks sort after all others, so they are searched first; names are
// compared as if "mp_" were "zz_", and the real names are kept.
static int FS_PakSortCompare(const char *a, const char *b)
{
    char ka[MAX_OSPATH], kb[MAX_OSPATH];
    Ys_strncpyz(ka, a, sizeof(ka));
    Ys_strncpyz(kb, b, sizeof(kb));
    // Two letters are enough, as the underscore is already there: "mp_pak0.pk3" is compared as
    // "zz_pak0.pk3" and lands after "pak9.pk3". The prefix test is case-sensitive.
    if (!strncmp(ka, "mp_", 3))
        ka[0] = ka[1] = 'z';
    if (!strncmp(kb, "mp_", 3))
        kb[0] = kb[1] = 'z';
    int c = FS_ComparePaths(ka, kb);
    if (c)
        return c;
    // A genuine "zz_" pak sorts before its "mp_" namesake.
    return strcmp(b, a) < 0 ? -1 : (strcmp(b, a) > 0 ? 1 : 0);
}

static void FS_PushNode(fsPak_t *pak, fsDirectory_t *dir)
{
    fsSearchNode_t *node = (fsSearchNode_t *)Z_Malloc(sizeof(fsSearchNode_t));
    node->pak = pak;
    node->dir = dir;
    node->next = fs_searchPaths;
    fs_searchPaths = node;
}

// Adds one game folder and its paks to the front of the search path. The folder's own node goes in
// first, so its paks stand ahead of its loose files, and the pak sorted last stands at the very
// front.
void FS_MountGameDir(const char *base, const char *game)
{
    // A folder that is already mounted keeps its place, and fs_gameDir is left as it was.
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->dir && !Ys_stricmp(s->dir->basePath, base) && !Ys_stricmp(s->dir->gameDir, game))
            return;

    // Each newly mounted folder replaces this, so after start-up it names the last one added.
    Ys_strncpyz(fs_gameDir, game, sizeof(fs_gameDir));
    fsDirectory_t *dir = (fsDirectory_t *)Z_Malloc(sizeof(fsDirectory_t));
    Ys_strncpyz(dir->basePath, base, sizeof(dir->basePath));
    Ys_strncpyz(dir->gameDir, game, sizeof(dir->gameDir));
    FS_PushNode(NULL, dir);

    char folder[MAX_OSPATH];
    const char *os = FS_JoinOSPath(base, game);
    if (!os)
        return;
    // Copied out because the pak loop calls FS_JoinOSPath again while it still needs the folder.
    Ys_strncpyz(folder, os, sizeof(folder));

    int count = 0;
    char **names = Sys_ListDirectory(folder, ".pk3", NULL, &count, 0);
    if (!names)
        return;
    if (count > MAX_PAKS_PER_FOLDER)
        count = MAX_PAKS_PER_FOLDER;
    // Insertion sort; at most 1024 names.
    for (int i = 1; i < count; i++) {
        char *v = names[i];
        int j = i - 1;
        while (j >= 0 && FS_PakSortCompare(names[j], v) > 0) {
            names[j + 1] = names[j];
            j--;
        }
        names[j + 1] = v;
    }
    for (int i = 0; i < count; i++) {
        // Paks with this prefix are left out of the search path altogether, so their checksums
        // appear in no list either.
        if (!strncmp(names[i], "sp_", 3))
            continue;
        const char *pakPath = FS_JoinOSPath(folder, names[i]);
        if (!pakPath)
            continue;
        fsPak_t *pak = FS_OpenPak(pakPath, names[i]);
        // A damaged or unreadable pak is passed over and the rest of the folder still loads.
        if (!pak)
            continue;
        Ys_strncpyz(pak->gameName, game, sizeof(pak->gameName));
        FS_PushNode(pak, NULL);
    }
    Sys_FreeNameList(names);
}

// ---------------------------------------------------------------- start-up

static void FS_MountUnderAllBases(const char *game)
{
    if (fs_cdpath->text[0])
        FS_MountGameDir(fs_cdpath->text, game);
    if (fs_basepath->text[0])
        FS_MountGameDir(fs_basepath->text, game);
    if (fs_homepath->text[0] && Ys_stricmp(fs_homepath->text, fs_basepath->text))
        FS_MountGameDir(fs_homepath->text, game);
}

// Registers the folder variables, then mounts from lowest to highest precedence: gameName, then
// fs_basegame, then fs_game. Expects an empty search path, which FS_Teardown leaves behind, and
// must precede any file read.
void FS_Startup(const char *gameName)
{
    Com_ConsolePrint("----- FS_Startup -----\n");

    fs_debug = Cvar_Get("fs_debug", "0", 0);
    fs_copyfiles = Cvar_Get("fs_copyfiles", "0", CVF_INIT);
    fs_cdpath = Cvar_Get("fs_cdpath", Sys_InitialCdPath(), CVF_INIT);
    fs_basepath = Cvar_Get("fs_basepath", Sys_InitialInstallPath(), CVF_INIT);
    fs_basegame = Cvar_Get("fs_basegame", "", CVF_INIT);
    const char *home = Sys_InitialHomePath();
    // Without a home folder the install path serves as home, and the comparison below then mounts
    // it just once.
    if (!home || !home[0])
        home = fs_basepath->text;
    fs_homepath = Cvar_Get("fs_homepath", home, CVF_INIT);
    fs_game = Cvar_Get("fs_game", "", CVF_INIT | CVF_SYSTEMINFO);

    fs_pakFileTotal = 0;
    if (fs_cdpath->text[0])
        FS_MountGameDir(fs_cdpath->text, gameName);
    if (fs_basepath->text[0]) {
        FS_MountGameDir(fs_basepath->text, gameName);
        if (fs_homepath->text[0] && Ys_stricmp(fs_homepath->text, fs_basepath->text))
            FS_MountGameDir(fs_homepath->text, gameName);
    }
    // Extra folders are added only over the standard base game, and only when they differ from it.
    if (fs_basegame->text[0] && !Ys_stricmp(gameName, FS_BASEGAME) && Ys_stricmp(fs_basegame->text, gameName))
        FS_MountUnderAllBases(fs_basegame->text);
    if (fs_game->text[0] && !Ys_stricmp(gameName, FS_BASEGAME) && Ys_stricmp(fs_game->text, gameName))
        FS_MountUnderAllBases(fs_game->text);

    Cmd_AddCommand("path", FS_Path_f);
    Cmd_AddCommand("dir", FS_Dir_f);
    Cmd_AddCommand("fdir", FS_NewDir_f);
    Cmd_AddCommand("touchFile", FS_TouchFile_f);

    FS_Path_f();
    // The current value is now mounted; left set, the flag would make FS_ReloadIfChanged reload
    // again for nothing.
    fs_game->changed = 0;
    Com_ConsolePrint("----------------------\n");
    Com_ConsolePrint("%d files in pk3 files\n", fs_pakFileTotal);
}

static void FS_RememberValid(void)
{
    Ys_strncpyz(fs_lastValidBase, fs_basepath->text, sizeof(fs_lastValidBase));
    Ys_strncpyz(fs_lastValidGame, fs_game->text, sizeof(fs_lastValidGame));
}

void FS_InitialStartup(void)
{
    // These must come before FS_Startup, which mounts folders from the variables' values.
    Com_ApplyStartupSets("fs_cdpath");
    Com_ApplyStartupSets("fs_basepath");
    Com_ApplyStartupSets("fs_homepath");
    Com_ApplyStartupSets("fs_game");
    Com_ApplyStartupSets("fs_copyfiles");
    FS_Startup(FS_BASEGAME);
    // default.cfg is the proof that a usable game folder was found; a missing or empty one ends
    // start-up. The null buffer asks for the length alone.
    if (FS_ReadFile("default.cfg", NULL) <= 0)
        Com_RaiseError(ERRLEVEL_FATAL, "Couldn't load default.cfg");
    FS_RememberValid();
}

// Returns the file system to its state before start-up. Does nothing when no search path exists,
// so a second call does no harm.
void FS_Teardown(void)
{
    if (!fs_searchPaths)
        return;
    // Closes the handles with a recorded size, those opened through FSH_FOpenFile. Handles start
    // at 1, as 0 means no file.
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (fs_handles[i].file && fs_handles[i].size)
            FS_CloseHandle(i);
    // Handles still open may read through a pak's shared reader, so they need their own before
    // FS_FreePak closes it.
    FS_DetachPakHandles();

    fsSearchNode_t *s = fs_searchPaths;
    while (s) {
        // Read before the node is freed below.
        fsSearchNode_t *next = s->next;
        if (s->pak)
            FS_FreePak(s->pak);
        if (s->dir)
            Z_Free(s->dir);
        Z_Free(s);
        s = next;
    }
    // A null list is what FS_IsRunning and FS_CheckRunning take as not running.
    fs_searchPaths = NULL;
    fs_pakFileTotal = 0;

    Cmd_DeleteCommand("path");
    Cmd_DeleteCommand("dir");
    Cmd_DeleteCommand("fdir");
    Cmd_DeleteCommand("touchFile");
}

// Rebuilds the search path under a new feed. If default.cfg cannot be read, it reloads once with
// the last valid folders and then raises a drop error; if that fails as well, the error is fatal.
void FS_Reload(int checksumFeed)
{
    FS_Teardown();
    // Set between teardown and start-up, because FS_OpenPak keys every pure checksum with it.
    fs_checksumFeed = checksumFeed;
    FS_Startup(FS_BASEGAME);

    if (FS_ReadFile("default.cfg", NULL) <= 0) {
        if (fs_lastValidBase[0]) {
            // With the list empty FS_PakAllowed accepts every pak, so a server's list cannot shut
            // out those of the fallback folder.
            FS_SetServerPaks("", "");
            Cvar_Assign("fs_basepath", fs_lastValidBase);
            Cvar_Assign("fs_game", fs_lastValidGame);
            // Cleared before the nested call so that it cannot fall back again: a second failure
            // finds an empty base and goes to the fatal error. A success fills both in again.
            fs_lastValidBase[0] = 0;
            fs_lastValidGame[0] = 0;
            FS_Reload(checksumFeed);
            Com_RaiseError(ERRLEVEL_DROP, "Invalid game folder\n");
        }
        Com_RaiseError(ERRLEVEL_FATAL, "Couldn't load default.cfg");
    }
    // Runs the config only when the game folder differs from the last valid one. This must come
    // before FS_RememberValid, which makes the two equal.
    if (Ys_stricmp(fs_game->text, fs_lastValidGame) && !fs_safeStart)
        Cbuf_AddText("exec kestconfig_mp.cfg\n");
    FS_RememberValid();
}

int FS_ReloadIfChanged(int checksumFeed)
{
    // A different feed alone forces a reload, since the paks' pure checksums were keyed with the
    // old one. A null fs_game means start-up has not run yet.
    if (fs_game && !fs_game->changed && checksumFeed == fs_checksumFeed)
        return 0;
    FS_Reload(checksumFeed);
    return 1;
}

int FS_GameFolderChanged(void)
{
    return fs_game && fs_game->changed;
}

// ---------------------------------------------------------------- pure list

// Fills a checksum/name list from server texts. Every previous name is
// released first, so none leaks and none is freed twice.
static int FS_ParseServerList(const char *checksums, const char *names, int *sums, char **nameList)
{
    for (int i = 0; i < MAX_SERVER_PAKS; i++) {
        if (nameList[i]) {
            Z_Free(nameList[i]);
            nameList[i] = NULL;
        }
    }
    // A null text counts as an empty list, which is how callers clear it.
    Cmd_Tokenize(checksums ? checksums : "");
    int count = Cmd_ArgCount();
    if (count > MAX_SERVER_PAKS)
        count = MAX_SERVER_PAKS;
    // All checksums are read out before the names are tokenized, because Cmd_Arg then gives the
    // new text's words.
    for (int i = 0; i < count; i++)
        sums[i] = atoi(Cmd_Arg(i));
    if (names && names[0]) {
        Cmd_Tokenize(names);
        int n = Cmd_ArgCount();
        if (n > MAX_SERVER_PAKS)
            n = MAX_SERVER_PAKS;
        for (int i = 0; i < n; i++)
            nameList[i] = Z_CopyString(Cmd_Arg(i));
    }
    // Counts checksums, not names: "11 22 33" with two names returns 3 and leaves the third name
    // null.
    return count;
}

void FS_SetServerPaks(const char *checksums, const char *names)
{
    fs_pureCount = FS_ParseServerList(checksums, names, fs_pureChecksums, fs_pureNames);
    // A count of zero lifts the restriction instead of refusing every pak.
    if (fs_pureCount)
        Com_DeveloperPrint("Connected to a pure server.\n");
}

// An error drops the server's pure list. The running check comes first:
// the pure list call is itself an error before the file system runs.
static void FS_ForgetServerPaksOnError(errorLevel_t *level, const char *text)
{
    if (FS_IsRunning())
        FS_SetServerPaks("", "");
}
// The initialiser is there for its side effect: it registers the step during static
// initialisation, with no call from start-up code.
static const int fs_errorStepLent = Com_AddErrorStep(ERRSTEP_BEGIN, FS_ForgetServerPaksOnError);

void FS_SetServerUsedPaks(const char *checksums, const char *names)
{
    fs_serverUsedCount = FS_ParseServerList(checksums, names, fs_serverUsedChecksums, fs_serverUsedNames);
}

// ---------------------------------------------------------------- lists

static void FS_ListAppend(char *buf, const char *text)
{
    int used = (int)strlen(buf), n = (int)strlen(text);
    // Text goes in whole or not at all, so a number is never cut in half. With 8185 bytes used, 6
    // more fit beside the terminator and 7 do not.
    if (used + n >= FS_LIST_BYTES)
        return;
    memcpy(buf + used, text, (size_t)n + 1);
}

static int FS_PakChosenForUsedLists(const fsPak_t *pak)
{
    // A pak outside the base game is chosen even when unused. Only the first four letters are
    // compared, ignoring case, so a folder that shares them with the base game counts as the base
    // game.
    return pak->usedBits || Ys_stricmpn(pak->gameName, FS_BASEGAME, 4);
}

// "%i " of every pak's checksum (or pure checksum), optionally only of the
// paks the used lists choose.
static const char *FS_ChecksumList(int which, int pure, int usedOnly)
{
    char *buf = fs_listBuffers[which];
    buf[0] = 0;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->pak && (!usedOnly || FS_PakChosenForUsedLists(s->pak)))
            FS_ListAppend(buf, va("%i ", pure ? s->pak->pureChecksum : s->pak->checksum));
    return buf;
}

const char *FS_PakChecksumList(void)
{
    return FS_ChecksumList(0, 0, 0);
}

const char *FS_PakPureChecksumList(void)
{
    return FS_ChecksumList(1, 1, 0);
}

// Pak names separated by spaces; the used form names only the chosen paks,
// as "game/name", though every pak still adds its space.
static const char *FS_NameList(int which, int usedForm)
{
    char *buf = fs_listBuffers[which];
    buf[0] = 0;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (!s->pak)
            continue;
        // Comes before the choice below, so a pak left out between two named ones leaves a double
        // space: "g/a  g/c". Paks left out before the first name add nothing, as the buffer is
        // still empty.
        if (buf[0])
            FS_ListAppend(buf, " ");
        if (usedForm && !FS_PakChosenForUsedLists(s->pak))
            continue;
        if (usedForm) {
            FS_ListAppend(buf, s->pak->gameName);
            FS_ListAppend(buf, "/");
        }
        FS_ListAppend(buf, s->pak->baseName);
    }
    return buf;
}

const char *FS_PakNameList(void)
{
    return FS_NameList(2, 0);
}

const char *FS_UsedPakChecksumList(void)
{
    return FS_ChecksumList(3, 0, 1);
}

const char *FS_UsedPakNameList(void)
{
    return FS_NameList(4, 1);
}

// Lists the pure checksums of paks flagged FS_PAKUSED_CONTENT and ends with a folded check number:
// the feed XORed with each listed checksum and with their count. With feed 5 and checksums 9 and
// 12 that is 5 ^ 9 ^ 12 ^ 2 = 2, giving "9 12 2 ".
const char *FS_UsedPakPureChecksumList(void)
{
    char *buf = fs_listBuffers[5];
    buf[0] = 0;
    int fold = fs_checksumFeed, listed = 0;
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (!s->pak || !(s->pak->usedBits & FS_PAKUSED_CONTENT))
            continue;
        FS_ListAppend(buf, va("%i ", s->pak->pureChecksum));
        fold ^= s->pak->pureChecksum;
        listed++;
    }
    // This value is neither folded in nor counted.
    if (fs_tainted)
        FS_ListAppend(buf, va("%i ", fs_tainted));
    fold ^= listed;
    FS_ListAppend(buf, va("%i ", fold));
    return buf;
}

void FS_ResetPakUse(int bits)
{
    // Zero clears every mark; otherwise only the given bits go, so clearing 3 from 11 leaves 8.
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->pak)
            s->pak->usedBits &= bits ? ~bits : 0;
}

const char *FS_FlaggedPakChecksum(void)
{
    static char text[16];
    text[0] = 0;
    // Each match overwrites the text, so with several flagged paks the one furthest back in the
    // search path is returned; with none the text is empty.
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->pak && (s->pak->usedBits & 8))
            Com_sprintf(text, sizeof(text), "%d", s->pak->checksum);
    return text;
}

// Expects "game/pak" without an extension and tries 27 names, numbers 0 to 8 in three forms.
// FS_SamePath ignores case and the kind of slash.
int FS_IsStockPak(const char *name, const char *game)
{
    static const char *const forms[] = { "%s/pak%d", "%s/mp_pak%d", "%s/sp_pak%d" };
    for (int f = 0; f < 3; f++)
        for (int i = 0; i < 9; i++)
            if (FS_SamePath(name, va(forms[f], game, i)))
                return 1;
    return 0;
}

static int FS_ChecksumLoaded(int checksum)
{
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next)
        if (s->pak && s->pak->checksum == checksum)
            return 1;
    return 0;
}

// Names the server publishes must be of the plain "game/pak" form before
// they become local file names.
static int FS_ServerPakNameUsable(const char *name)
{
    return name && name[0] && !FS_UnsafePath(name) && strchr(name, '/') && name[0] != '/' &&
           !strchr(name, '\\');
}

// Lists the server's used paks that are not loaded here and returns whether there are any. The
// download form gives "@remote@local" pairs; the other form is one readable line per pak.
int FS_MissingPaks(char *buffer, int size, int downloadForm)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int any = 0;
    for (int i = 0; i < fs_serverUsedCount; i++) {
        const char *name = fs_serverUsedNames[i];
        // Also passes over slots left null when the server sent fewer names than checksums.
        if (!FS_ServerPakNameUsable(name))
            continue;
        if (FS_IsStockPak(name, "basezk") || FS_IsStockPak(name, "zkaddon"))
            continue;
        // Matched by content, not name: a loaded pak with the same checksum will do whatever its
        // file is called.
        if (FS_ChecksumLoaded(fs_serverUsedChecksums[i]))
            continue;
        char local[MAX_OSPATH];
        Com_sprintf(local, sizeof(local), "%s.pk3", name);
        int exists = FS_HomeFileExists(local);
        if (downloadForm) {
            // The checksum goes into the local name so the file already there is not overwritten:
            // "mod/maps" with checksum 0x1a2b becomes "mod/maps.00001a2b.pk3".
            if (exists)
                Com_sprintf(local, sizeof(local), "%s.%08x.pk3", name, (unsigned)fs_serverUsedChecksums[i]);
            Ys_strcat(buffer, size, va("@%s.pk3@%s", name, local));
        } else {
            Ys_strcat(buffer, size, va("%s.pk3", name));
            if (exists)
                Ys_strcat(buffer, size, " (local file exists with wrong checksum)");
            Ys_strcat(buffer, size, "\n");
        }
        any = 1;
    }
    if (any)
        Com_ConsolePrint("Need paks: %s\n", buffer);
    return any;
}

// ---------------------------------------------------------------- commands

void FS_Path_f(void)
{
    Com_ConsolePrint("Current search path:\n");
    // Prints from the head of the list, so the order shown is the order of precedence. A node
    // without a pak is a folder.
    for (fsSearchNode_t *s = fs_searchPaths; s; s = s->next) {
        if (s->pak) {
            Com_ConsolePrint("%s (%i files)\n", s->pak->pakPath, s->pak->fileCount);
            if (fs_pureCount)
                Com_ConsolePrint(FS_PakAllowed(s->pak) ? "    on the pure list\n"
                                                       : "    not on the pure list\n");
        } else {
            Com_ConsolePrint("%s/%s\n", s->dir->basePath, s->dir->gameDir);
        }
    }
    Com_ConsolePrint("\n");
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (fs_handles[i].file)
            Com_ConsolePrint("handle %i: %s\n", i, fs_handles[i].name);
}

void FS_TouchFile_f(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("Usage: touchFile <file>\n");
        return;
    }
    fsHandle_t h;
    FS_FOpenFileRead(Cmd_Arg(1), &h, 0);
    // Zero means the open failed, so there is nothing to close.
    if (h)
        FS_CloseHandle(h);
}
