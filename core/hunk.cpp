// The hunk: one area used from both ends, permanent level data on one side
// and last-in first-out temporary blocks on the other; released at once.
#include "include/kest_assert.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/print.h"
#include "core/strings.h"
#include "core/hooks.h"
#include "include/shared.h"

extern zoneHeap_t *mainZone;
extern zoneHeap_t *smallZone;

// Larger requests could not be rounded within an int.
#define HUNK_MAX_REQUEST 0x7FFFFF00

static byte *hunkAllocation; // as obtained from the system
static byte *hunkData;       // aligned to 32
static int hunkTotal;
static hunkSide_t hunkLow, hunkHigh;
static hunkSide_t *hunkPermanent = &hunkLow;
static hunkSide_t *hunkTemporary = &hunkHigh;

// Exact for any size (a float assignment would round above 16 MB).
static void Com_AssignInt(const char *name, int value)
{
    char text[16];
    Com_sprintf(text, sizeof(text), "%i", value);
    Cvar_Assign(name, text);
}

// The file system's count of whole-file buffers not yet freed, lent by it
// (the hunk lies beneath the files): none lent, no file system, none out.
static int (*hunkFilesOutstanding)(void);

int Hunk_LendFilesOutstanding(int (*count)(void))
{
    hunkFilesOutstanding = count;
    return 1;
}

void Com_StartHunk(void)
{
    if (hunkFilesOutstanding && hunkFilesOutstanding())
        Com_RaiseError(ERRLEVEL_FATAL, "Hunk initialization failed. File system load stack not zero");

    int megs = Cvar_Get("com_hunkMegs", "56", CVF_ARCHIVE | CVF_LATCH)->intValue;
    int dedicated = Cvar_IntValue("dedicated");
    int minimum = dedicated ? MIN_DEDICATED_HUNK_MEGS : MIN_HUNK_MEGS;
    if (megs < minimum) {
        if (dedicated)
            Com_ConsolePrint("Minimum com_hunkMegs for a dedicated server is %i, allocating %i megs.\n",
                             minimum, minimum);
        else
            Com_ConsolePrint("Minimum com_hunkMegs is %i, allocating %i megs.\n", minimum, minimum);
        megs = minimum;
    }
    // The hunk's counts are ints.
    if (megs > 1024)
        Com_RaiseError(ERRLEVEL_FATAL, "Hunk data failed to allocate %i megs", megs);

    if (hunkAllocation)
        Com_UnpoisonMemory(hunkData, hunkTotal);
    free(hunkAllocation);
    hunkTotal = megs * 1024 * 1024;
    hunkAllocation = (byte *)malloc(hunkTotal + 31);
    if (!hunkAllocation)
        Com_RaiseError(ERRLEVEL_FATAL, "Hunk data failed to allocate %i megs", megs);
    hunkData = (byte *)(((uintptr_t)hunkAllocation + 31) & ~(uintptr_t)31);
    Hunk_Clear();

    Cmd_AddCommand("meminfo", Com_CmdMeminfo);
}

void Com_ShutdownHunk(void)
{
    free(hunkAllocation);
    hunkAllocation = nullptr;
    hunkData = nullptr;
    hunkTotal = 0;
    hunkPermanent = &hunkLow;
    hunkTemporary = &hunkHigh;
    memset(&hunkLow, 0, sizeof(hunkLow));
    memset(&hunkHigh, 0, sizeof(hunkHigh));
}

void Hunk_Clear(void)
{
    COM_HOOK(stopClientGame);
    COM_HOOK(stopUserInterface);
    COM_HOOK(stopServerGame);
    COM_HOOK(closeCinematics);

    hunkPermanent = &hunkLow;
    hunkTemporary = &hunkHigh;
    memset(&hunkLow, 0, sizeof(hunkLow));
    memset(&hunkHigh, 0, sizeof(hunkHigh));
    Com_PoisonMemory(hunkData, hunkTotal);

    Cvar_Assign("com_hunkused", "0");
    Com_ConsolePrint("Hunk_Clear: reset the hunk ok\n");
    COM_HOOK(clearModules);
}

// The two ends grow towards each other and never cross; the permanent
// side's temporary count follows its permanent one, and the temporary side's
// blocks lie above its permanent data.
static void Hunk_CheckSides(void)
{
    int low = hunkLow.temp > hunkLow.permanent ? hunkLow.temp : hunkLow.permanent;
    int high = hunkHigh.temp > hunkHigh.permanent ? hunkHigh.temp : hunkHigh.permanent;
    KEST_ASSERT(hunkLow.permanent >= 0 && hunkHigh.permanent >= 0 && low + high <= hunkTotal);
    KEST_ASSERT(hunkPermanent != hunkTemporary && hunkPermanent->temp == hunkPermanent->permanent);
    KEST_ASSERT(hunkTemporary->temp >= hunkTemporary->permanent);
}

// Permanent data goes where temporary use once reached furthest.
static void Hunk_ChooseSides(void)
{
    if (hunkTemporary->temp != hunkTemporary->permanent)
        return;
    if (hunkTemporary->tempHighwater - hunkTemporary->permanent >
        hunkPermanent->tempHighwater - hunkPermanent->permanent) {
        hunkSide_t *side = hunkTemporary;
        hunkTemporary = hunkPermanent;
        hunkPermanent = side;
    }
}

// Grows one of a side's counts by size and answers where the new block
// starts: the low side grows up from the base, the high side down from the end.
static byte *Hunk_Grow(hunkSide_t *side, int *count, int size)
{
    *count += size;
    if (side == &hunkLow)
        return hunkData + *count - size;
    return hunkData + hunkTotal - *count;
}

void *Hunk_Alloc(int size, int preference)
{
    (void)preference;
    if (!hunkData)
        Com_RaiseError(ERRLEVEL_FATAL, "Hunk_Alloc: Hunk memory system not initialized");

    // Sizes come from map lumps and modules: one that is negative or too
    // large to round is refused like one that does not fit.
    if (size < 0 || size > HUNK_MAX_REQUEST)
        Com_RaiseError(ERRLEVEL_DROP, "Hunk_Alloc failed on %i", size);

    Hunk_ChooseSides();
    size = (size + 31) & ~31;
    if (size > hunkTotal - hunkLow.temp - hunkHigh.temp)
        Com_RaiseError(ERRLEVEL_DROP, "Hunk_Alloc failed on %i", size);

    byte *block = Hunk_Grow(hunkPermanent, &hunkPermanent->permanent, size);
    hunkPermanent->temp = hunkPermanent->permanent;
    Hunk_CheckSides();
    Com_UnpoisonMemory(block, size);
    memset(block, 0, size);

    // The published figure lags by up to 10000 bytes to spare assignments.
    int used = hunkLow.permanent + hunkHigh.permanent;
    if (Cvar_IntValue("com_hunkused") + 10000 < used)
        Com_AssignInt("com_hunkused", used);
    return block;
}

// A temporary block's whole size (data rounded to 4, and its header) for a
// request of size bytes; -1 for a size no hunk holds.
static int Hunk_TempBlockSize(int size)
{
    if (size < 0 || size > HUNK_MAX_REQUEST)
        return -1;
    return ((size + 3) & ~3) + (int)sizeof(hunkTempHeader_t);
}

void *Hunk_TryAllocateTempMemory(int size)
{
    // Before the hunk exists (start-up) the zone serves temporary requests.
    if (!hunkData)
        return Z_TryMalloc(size);

    Hunk_ChooseSides();
    size = Hunk_TempBlockSize(size);
    if (size < 0 || size > hunkTotal - hunkPermanent->permanent - hunkTemporary->temp)
        return NULL;

    byte *block = Hunk_Grow(hunkTemporary, &hunkTemporary->temp, size);
    Hunk_CheckSides();
    if (hunkTemporary->temp > hunkTemporary->tempHighwater)
        hunkTemporary->tempHighwater = hunkTemporary->temp;

    Com_UnpoisonMemory(block, size);
    hunkTempHeader_t *header = (hunkTempHeader_t *)block;
    header->magic = HUNK_TEMP_MAGIC;
    header->size = size;
    return header + 1;
}

void *Hunk_AllocateTempMemory(int size)
{
    if (!hunkData)
        return Z_Malloc(size);
    void *data = Hunk_TryAllocateTempMemory(size);
    if (!data) {
        int block = Hunk_TempBlockSize(size);
        Com_RaiseError(ERRLEVEL_DROP, "Hunk_AllocateTempMemory: failed on %i", block < 0 ? size : block);
    }
    return data;
}

void Hunk_FreeTempMemory(void *ptr)
{
    if (!hunkData) {
        Z_Free(ptr);
        return;
    }

    hunkTempHeader_t *header = (hunkTempHeader_t *)ptr - 1;
    // A header outside every block was released already.
    if (Com_MemoryIsPoisoned(header, (int)sizeof(*header)) || header->magic != HUNK_TEMP_MAGIC)
        Com_RaiseError(ERRLEVEL_FATAL, "Hunk_FreeTempMemory: bad magic");
    header->magic = HUNK_TEMP_FREED;

    byte *top;
    if (hunkTemporary == &hunkLow)
        top = hunkData + hunkTemporary->temp - header->size;
    else
        top = hunkData + hunkTotal - hunkTemporary->temp;
    if ((byte *)header == top) {
        // The top block was the last taken: a block's size holds its header.
        KEST_ASSERT(header->size >= (int)sizeof(*header));
        hunkTemporary->temp -= header->size;
        Hunk_CheckSides();
        Com_PoisonMemory(header, header->size);
    } else {
        // Only the engine's own code frees temporary blocks, so one freed
        // out of order is its fault (the blocks above it may be dropped
        // with the last file while still in use): checked where checks are
        // on. Without them its space comes back when the temporary memory
        // is dropped; its header stays readable for the magic check of a
        // second release.
        KEST_ASSERT((byte *)header == top);
        Com_PoisonMemory(ptr, header->size - (int)sizeof(*header));
        Com_ConsolePrint("Hunk_FreeTempMemory: not the final block\n");
    }
}

// Poisons what lies between a side's new and old reach (byte counts from
// the side's own end).
static void Hunk_PoisonReleased(const hunkSide_t *side, int from, int to)
{
    if (to <= from)
        return;
    if (side == &hunkLow)
        Com_PoisonMemory(hunkData + from, to - from);
    else
        Com_PoisonMemory(hunkData + hunkTotal - to, to - from);
}

void Hunk_DropTempMemory(void)
{
    if (!hunkData)
        return;
    int reach = hunkTemporary->temp;
    hunkTemporary->temp = hunkTemporary->permanent;
    Hunk_PoisonReleased(hunkTemporary, hunkTemporary->temp, reach);
    Hunk_CheckSides();
}

// A drop error leaves for good every routine that holds a temporary block,
// so none of them is ever given back: the jump empties the temporary side.
static void Hunk_DropTempOnError(errorLevel_t *level, const char *text)
{
    Hunk_DropTempMemory();
}
static const int hunk_errorStepLent = Com_AddErrorStep(ERRSTEP_UNWIND, Hunk_DropTempOnError);

void Hunk_RecordMark(void)
{
    hunkLow.mark = hunkLow.permanent;
    hunkHigh.mark = hunkHigh.permanent;
}

void Hunk_RewindToMark(void)
{
    int lowReach = hunkLow.temp > hunkLow.permanent ? hunkLow.temp : hunkLow.permanent;
    int highReach = hunkHigh.temp > hunkHigh.permanent ? hunkHigh.temp : hunkHigh.permanent;
    hunkLow.permanent = hunkLow.temp = hunkLow.mark;
    hunkHigh.permanent = hunkHigh.temp = hunkHigh.mark;
    if (hunkData) {
        Hunk_PoisonReleased(&hunkLow, hunkLow.mark, lowReach);
        Hunk_PoisonReleased(&hunkHigh, hunkHigh.mark, highReach);
    }
}

int Hunk_HasMark(void)
{
    return hunkLow.mark || hunkHigh.mark;
}

int Hunk_FreeSpace(void)
{
    int high = hunkHigh.permanent > hunkHigh.temp ? hunkHigh.permanent : hunkHigh.temp;
    int low = hunkLow.permanent > hunkLow.temp ? hunkLow.permanent : hunkLow.temp;
    return hunkTotal - high - low;
}

// Hunk allocations are not recorded, so both logs report nothing.
static void Hunk_WriteLog(const char *title)
{
    if (!Com_LogIsOpen())
        return;
    char text[256];
    Com_sprintf(text, sizeof(text), "\r\n================\r\n%s\r\n================\r\n", title);
    Com_LogWrite(text);
    Com_sprintf(text, sizeof(text), "%d Hunk memory\r\n", 0);
    Com_LogWrite(text);
    Com_sprintf(text, sizeof(text), "%d hunk blocks\r\n", 0);
    Com_LogWrite(text);
}

void Hunk_Log(void)
{
    Hunk_WriteLog("Hunk log");
}

void Hunk_SmallLog(void)
{
    Hunk_WriteLog("Hunk Small log");
}

static void Com_PrintSide(const char *name, const hunkSide_t *side)
{
    Com_ConsolePrint("%8i %s mark\n", side->mark, name);
    Com_ConsolePrint("%8i %s permanent\n", side->permanent, name);
    if (side->temp != side->permanent)
        Com_ConsolePrint("%8i %s temp\n", side->temp, name);
    Com_ConsolePrint("%8i %s tempHighwater\n", side->tempHighwater, name);
    Com_ConsolePrint("\n");
}

void Com_CmdMeminfo(void)
{
    int zoneBytes = 0, zoneBlocks = 0;
    int botlibBytes = 0, rendererBytes = 0, smallBytes = 0;
    int listBlocks = Cmd_ArgCount() > 1;

    if (mainZone) {
        for (zoneBlock_t *block = mainZone->sentinel.next;; block = block->next) {
            if (listBlocks)
                Com_ConsolePrint("block:%p    size:%7i    tag:%3i\n", (void *)block, block->size, block->tag);
            if (block->tag != ZTAG_FREE) {
                zoneBytes += block->size;
                zoneBlocks++;
                if (block->tag == ZTAG_BOTLIB)
                    botlibBytes += block->size;
                else if (block->tag == ZTAG_RENDERER)
                    rendererBytes += block->size;
            }
            if (block->next == &mainZone->sentinel)
                break;
            if ((byte *)block + block->size != (byte *)block->next)
                Com_ConsolePrint("ERROR: block size does not touch the next block\n");
            if (block->next->prev != block)
                Com_ConsolePrint("ERROR: next block doesn't have proper back link\n");
            if (block->tag == ZTAG_FREE && block->next->tag == ZTAG_FREE)
                Com_ConsolePrint("ERROR: two consecutive free blocks\n");
        }
    }
    if (smallZone)
        smallBytes = smallZone->usedBytes;

    Com_ConsolePrint("%8i bytes total hunk\n", hunkTotal);
    Com_ConsolePrint("%8i bytes total zone\n", mainZone ? mainZone->totalSize : 0);
    Com_ConsolePrint("\n");
    Com_PrintSide("low", &hunkLow);
    Com_PrintSide("high", &hunkHigh);
    Com_ConsolePrint("%8i total hunk in use\n", hunkLow.permanent + hunkHigh.permanent);
    int unused = 0;
    if (hunkLow.tempHighwater > hunkLow.permanent)
        unused += hunkLow.tempHighwater - hunkLow.permanent;
    if (hunkHigh.tempHighwater > hunkHigh.permanent)
        unused += hunkHigh.tempHighwater - hunkHigh.permanent;
    Com_ConsolePrint("%8i unused highwater\n", unused);
    Com_ConsolePrint("\n");
    Com_ConsolePrint("%8i bytes in %i zone blocks\n", zoneBytes, zoneBlocks);
    Com_ConsolePrint("        %8i bytes in dynamic botlib\n", botlibBytes);
    Com_ConsolePrint("        %8i bytes in dynamic renderer\n", rendererBytes);
    Com_ConsolePrint("        %8i bytes in dynamic other\n", zoneBytes - botlibBytes - rendererBytes);
    Com_ConsolePrint("        %8i bytes in small Zone memory\n", smallBytes);
}
