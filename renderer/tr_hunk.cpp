// The renderer hunk: a 24 MiB range of address space reserved once per
// process without access and committed as it fills. Every renderer start
// reuses the same range, so level changes and restarts never lose address
// space (a 32-bit process has little). And the scratch buffers, from the
// C heap, that the image readers decode into and the upload resamples in.

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "include/kest_assert.h"
#include "include/platform_api.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_local.h"
#include "renderer/tr_seams.h"

static uint8_t *rh_base;
static int rh_used;
static int rh_committed;

void R_Hunk_Begin(void)
{
    if (!rh_base) {
        void *range = Sys_ReserveAddressSpace(R_HUNK_SIZE);
        if (!range)
            ri->Error(ERRLEVEL_DROP, "R_Hunk_Begin: reserve failed");
        rh_base = (uint8_t *)range;
        rh_committed = 0;
    }
    // What is in use stays: models kept for the next level live there until
    // they are revived or released.
}

void *R_Hunk_Alloc(int size)
{
    if (!rh_base)
        ri->Error(ERRLEVEL_DROP, "R_Hunk_Alloc overflow");
    size = (size + 31) & ~31;
    int cap = r_testSeams.hunkCap ? r_testSeams.hunkCap : R_HUNK_SIZE;
    if (size < 0 || rh_used + size > cap)
        ri->Error(ERRLEVEL_DROP, "VirtualAlloc commit failed.\n%s", strerror(ENOMEM));
    int end = rh_used + size;
    if (end > rh_committed) {
        int pages = (end + 4095) & ~4095;
        if (!Sys_CommitAddressSpace(rh_base, pages))
            ri->Error(ERRLEVEL_DROP, "VirtualAlloc commit failed.\n%s", strerror(errno));
        rh_committed = pages;
    }
    rh_used = end;
    return rh_base + rh_used - size;
}

void R_Hunk_Reset(void)
{
    if (!rh_base)
        ri->Error(ERRLEVEL_DROP, "R_Hunk_Reset called without a membase!");
    if (rh_committed)
        Sys_DecommitAddressSpace(rh_base, rh_committed);
    rh_committed = 0;
    rh_used = 0;
}

// The range stays reserved for the next start; only its pages go.
void R_Hunk_Free(void)
{
    if (rh_base && rh_committed)
        Sys_DecommitAddressSpace(rh_base, rh_committed);
    rh_committed = 0;
    rh_used = 0;
}

void R_Hunk_End(void) {}

int R_Hunk_SizeInUse(void)
{
    return rh_used;
}

// ---------------------------------------------------------------- scratch buffers

#define SCRATCH_BUFFERS   3
#define SCRATCH_MIN_BYTES 1048576

static uint8_t *scratch[SCRATCH_BUFFERS];
static int scratchSize[SCRATCH_BUFFERS];

uint8_t *R_ScratchBuffer(int index, int bytes)
{
    if (index < 0 || index >= SCRATCH_BUFFERS || bytes < 0) {
        ri->Error(ERRLEVEL_DROP, "R_ScratchBuffer: bad request %i, %i\n", index, bytes);
        return NULL;
    }
    int want = -1;
    if (bytes > scratchSize[index]) {
        want = bytes;
    } else if (scratchSize[index] < SCRATCH_MIN_BYTES) {
        want = SCRATCH_MIN_BYTES;
    }
    if (want >= 0) {
        free(scratch[index]);
        scratch[index] = (uint8_t *)malloc(want > 0 ? want : 1);
        scratchSize[index] = scratch[index] ? want : 0;
        if (!scratch[index]) {
            ri->Error(ERRLEVEL_DROP, "R_ScratchBuffer: couldn't allocate %i bytes\n", bytes);
            return NULL;
        }
    }
    return scratch[index];
}

void R_FreeScratchBuffers(void)
{
    for (int i = 0; i < SCRATCH_BUFFERS; i++) {
        free(scratch[i]);
        scratch[i] = NULL;
        scratchSize[i] = 0;
    }
}

// ---------------------------------------------------------------- held buffers

// Loads nest at most three deep (the world's file; a model's file, read by
// a module drawing during the world's screen refresh; its converted copy).
#define MAX_HELD 8

// How a held block goes back.
enum heldKind_t { HELD_FILE, HELD_TEMP, HELD_ZONE, HELD_NAMES };

static struct {
    void *buffer;
    heldKind_t kind;
} held[MAX_HELD];
static int numHeld;

static void *R_Hold(void *buffer, heldKind_t kind)
{
    // Only drop errors with no shutdown after them (a program without the
    // client's recovery) leave the table full: its oldest entry is
    // forgotten, as its memory may have gone with a hunk clear since.
    if (numHeld == MAX_HELD) {
        memmove(held, held + 1, sizeof(held[0]) * (MAX_HELD - 1));
        numHeld--;
    }
    held[numHeld].buffer = buffer;
    held[numHeld].kind = kind;
    numHeld++;
    return buffer;
}

void *R_HoldFile(void *buffer)
{
    return R_Hold(buffer, HELD_FILE);
}

void *R_HoldTemp(void *block)
{
    return R_Hold(block, HELD_TEMP);
}

void *R_HoldZone(void *block)
{
    return R_Hold(block, HELD_ZONE);
}

char **R_HoldNameList(char **list)
{
    return (char **)R_Hold(list, HELD_NAMES);
}

static void R_ReleaseTop(void)
{
    numHeld--;
    void *buffer = held[numHeld].buffer;
    held[numHeld].buffer = NULL;
    switch (held[numHeld].kind) {
    case HELD_FILE:
        ri->FS_FreeFile(buffer);
        break;
    case HELD_TEMP:
        ri->Hunk_FreeTempMemory(buffer);
        break;
    case HELD_ZONE:
        ri->Z_Free(buffer);
        break;
    case HELD_NAMES:
        ri->FS_FreeNameList((char **)buffer);
        break;
    }
}

void R_ReleaseHeld(void *buffer)
{
    if (!buffer)
        return;
    KEST_ASSERT(numHeld > 0 && held[numHeld - 1].buffer == buffer);
    R_ReleaseTop();
}

void R_ReleaseAllHeld(void)
{
    while (numHeld)
        R_ReleaseTop();
}
