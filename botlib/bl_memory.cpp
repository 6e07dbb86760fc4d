// Library memory over the host's zone and hunk, told apart by a guard word
// in front of each block.
#include <limits.h>
#include <string.h>

#include "botlib/bl_local.h"

// ---------------------------------------------------------------- memory

static void *BotMem_Guard(void *block, uint32_t guard)
{
    // A failed host allocation stays null here instead of becoming a small non-null address past
    // the guard.
    if (!block)
        return nullptr;
    memcpy(block, &guard, sizeof(guard));
    return (char *)block + sizeof(guard);
}

void *BotMem_Alloc(int size)
{
    return BotMem_Guard(botimport.GetMemory(size + (int)sizeof(uint32_t)), BOTMEM_ZONE_GUARD);
}

void *BotMem_AllocCleared(int size)
{
    void *block = BotMem_Alloc(size);
    // The pointer is already past the guard, so clearing size bytes leaves the guard intact.
    memset(block, 0, size);
    return block;
}

void *BotMem_TryAllocCleared(int size)
{
    // Keeps the added guard from overflowing int: the largest size let through is INT_MAX - 4,
    // which totals exactly INT_MAX.
    if (size < 0 || size > INT_MAX - (int)sizeof(uint32_t))
        return nullptr;
    return BotMem_Guard(botimport.TryGetMemory(size + (int)sizeof(uint32_t)), BOTMEM_ZONE_GUARD);
}

void *BotMem_HunkAlloc(int size)
{
    return BotMem_Guard(botimport.HunkAlloc(size + (int)sizeof(uint32_t)), BOTMEM_HUNK_GUARD);
}

void *BotMem_HunkAllocCleared(int size)
{
    void *block = BotMem_HunkAlloc(size);
    memset(block, 0, size);
    return block;
}

void BotMem_Free(void *block)
{
    if (!block)
        return;
    // The host must get back the address it handed out, which lies one guard before the caller's.
    char *base = (char *)block - sizeof(uint32_t);
    uint32_t guard;
    memcpy(&guard, base, sizeof(guard));
    // A hunk block carries the other guard, so freeing it does nothing.
    if (guard == BOTMEM_ZONE_GUARD)
        botimport.FreeMemory(base);
}

// Reads the word before the block, so any non-null pointer must come from these allocators.
int BotMem_IsZoneBlock(const void *block)
{
    if (!block)
        return 0;
    uint32_t guard;
    memcpy(&guard, (const char *)block - sizeof(uint32_t), sizeof(guard));
    return guard == BOTMEM_ZONE_GUARD;
}
