// The main zone and the small zone: tagged blocks in address order, first
// fit with a roving start, free neighbours merged at once.
#include "include/kest_assert.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/print.h"
#include "core/strings.h"
#include "include/platform_api.h"
#include "include/shared.h"

#if defined(__SANITIZE_ADDRESS__)
// Each zone is a single calloc'd region: a zoneHeap_t, then blocks that touch end to end and are
// linked in a ring through the zone's sentinel. Allocation picks the zone by tag, rounds the
// request up to a block size and lets Z_TakeBlock find and split a free block. Z_Free checks the
// header and trailer marks, then merges the block with free neighbours, so two free blocks never
// stay side by side; the search relies on that. Both move searchStart, which the tagged free also
// uses as its cursor. Under AddressSanitizer the data of free blocks is poisoned until it is
// handed out again.
#define KEST_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEST_POISONING 1
#endif
#endif
#ifdef KEST_POISONING
#include <sanitizer/asan_interface.h>
#endif

#define ZONE_TRAILER_BYTES 4
#define ZONE_SPLIT_MIN     64 // a remainder this small stays inside the block

zoneHeap_t *mainZone;
zoneHeap_t *smallZone;

// Read-only copies for "" and "0".."9", complete with headers so that
// Z_Free recognises and ignores them.
typedef struct {
    // The header must sit directly before the text, since Z_Free finds it by stepping back one
    // zoneBlock_t from the pointer.
    zoneBlock_t header;
    char text[4];
} staticString_t;

// The links can be null and there is no trailer, because Z_Free returns on ZTAG_STATIC before it
// looks at either.
#define STATIC_STRING(s)                                                                                     \
    {                                                                                                        \
        { (int)sizeof(staticString_t), ZTAG_STATIC, nullptr, nullptr, ZONEID }, s                            \
    }
static const staticString_t staticStrings[11] = {
    STATIC_STRING(""),  STATIC_STRING("0"), STATIC_STRING("1"), STATIC_STRING("2"),
    STATIC_STRING("3"), STATIC_STRING("4"), STATIC_STRING("5"), STATIC_STRING("6"),
    STATIC_STRING("7"), STATIC_STRING("8"), STATIC_STRING("9"),
};
#if defined(__i386__)
static_assert(sizeof(staticString_t) == 24, "static string blocks are 24 bytes");
#endif

// The mark sits in the last four bytes of the block, behind any rounding or unsplit remainder, not
// right after the requested bytes.
static int Z_Trailer(const zoneBlock_t *block)
{
    int id;
    memcpy(&id, (const byte *)block + block->size - ZONE_TRAILER_BYTES, sizeof(id));
    return id;
}

static void Z_SetTrailer(zoneBlock_t *block)
{
    int id = ZONEID;
    memcpy((byte *)block + block->size - ZONE_TRAILER_BYTES, &id, sizeof(id));
}

void Com_PoisonMemory(const void *start, int length)
{
#ifdef KEST_POISONING
    if (length > 0)
        ASAN_POISON_MEMORY_REGION(start, (size_t)length);
#else
    (void)start, (void)length;
#endif
}

void Com_UnpoisonMemory(const void *start, int length)
{
#ifdef KEST_POISONING
    if (length > 0)
        ASAN_UNPOISON_MEMORY_REGION(start, (size_t)length);
#else
    (void)start, (void)length;
#endif
}

// Without the sanitizer this answers 0, and Z_Free then depends on the id, tag and trailer tests
// alone.
int Com_MemoryIsPoisoned(const void *start, int length)
{
#ifdef KEST_POISONING
    return length > 0 && __asan_region_is_poisoned((void *)start, (size_t)length) != nullptr;
#else
    (void)start, (void)length;
    return 0;
#endif
}

// A free block's header stays readable (the allocator walks the chain);
// what follows it up to the next header is nobody's.
static void Z_PoisonFreeData(zoneBlock_t *block)
{
    Com_PoisonMemory(block + 1, block->size - (int)sizeof(zoneBlock_t));
}

// A new zone is one free block covering everything after the zoneHeap_t. That block and the
// sentinel point at each other both ways, so linking and unlinking need no null tests.
static void Z_LayOut(zoneHeap_t *zone, int size)
{
    zoneBlock_t *block = (zoneBlock_t *)(zone + 1);
    zone->totalSize = size;
    zone->usedBytes = 0;
    zone->sentinel.size = 0;
    zone->sentinel.tag = ZTAG_GENERAL; // never merges
    zone->sentinel.zoneId = 0;
    zone->sentinel.next = zone->sentinel.prev = block;
    zone->searchStart = block;
    block->size = size - (int)sizeof(zoneHeap_t);
    block->tag = ZTAG_FREE;
    block->next = block->prev = &zone->sentinel;
    block->zoneId = ZONEID;
    Z_PoisonFreeData(block);
}

void Com_StartSmallZone(void)
{
    if (smallZone)
        return;
    smallZone = (zoneHeap_t *)calloc(1, SMALL_ZONE_BYTES);
    if (!smallZone)
        Com_RaiseError(ERRLEVEL_FATAL, "Small zone data failed to allocate %1.1f megs",
                       (float)SMALL_ZONE_BYTES / (1024 * 1024));
    Z_LayOut(smallZone, SMALL_ZONE_BYTES);
}

void Z_StartMainZone(int megs)
{
    if (mainZone)
        return;
    if (megs < MIN_ZONE_MEGS)
        megs = MIN_ZONE_MEGS;
    // The zone's sizes are ints.
    if (megs > 1024)
        Com_RaiseError(ERRLEVEL_FATAL, "Zone data failed to allocate %i megs", megs);
    // The limit of 1024 megs gives 2^30 bytes, which fits an int; 2048 megs would be 2^31 and
    // overflow.
    int size = megs * 1024 * 1024;
    mainZone = (zoneHeap_t *)calloc(1, size);
    if (!mainZone)
        Com_RaiseError(ERRLEVEL_FATAL, "Zone data failed to allocate %i megs", megs);
    Z_LayOut(mainZone, size);
}

// Pointers into either zone are dead after this. Clearing the globals lets a later allocation
// create the zones afresh.
void Com_ShutdownZones(void)
{
    free(mainZone);
    mainZone = nullptr;
    free(smallZone);
    smallZone = nullptr;
}

// Pools are created at start-up; code that runs without it (tools, tests)
// gets them on first use.
static zoneHeap_t *Z_ZoneForTag(int tag)
{
    if (tag == ZTAG_SMALL) {
        if (!smallZone)
            Com_StartSmallZone();
        return smallZone;
    }
    // A main zone created here has the minimum size and keeps it, because Z_StartMainZone returns
    // at once when a zone exists. A larger size must therefore be requested before the first main
    // zone allocation.
    if (!mainZone)
        Z_StartMainZone(MIN_ZONE_MEGS);
    return mainZone;
}

// A block's whole size for a request of size bytes: header, data, trailer,
// rounding; -1 for a size no zone can hold (negative, or past the zone).
static int Z_BlockSize(const zoneHeap_t *zone, int size)
{
    // Testing against the zone's size first keeps the sum below from overflowing.
    if (size < 0 || size > zone->totalSize)
        return -1;
    // With a 20-byte header, a request for 5 bytes needs 29 with its trailer and is rounded up to
    // 32.
    return (size + (int)sizeof(zoneBlock_t) + ZONE_TRAILER_BYTES + 3) & ~3;
}

// First fit from where the last search stopped; NULL when no free block holds it.
static void *Z_TakeBlock(zoneHeap_t *zone, int blockSize, int tag)
{
    // The candidate is base, and rover runs ahead of it. A free block that is too small is
    // followed by one in use, so the next pass moves base beyond both. The sentinel's tag makes it
    // count as in use, which lets the search wrap round the zone. Reaching the block before the
    // starting point means the whole ring has been tried.
    zoneBlock_t *base = zone->searchStart;
    zoneBlock_t *rover = base;
    zoneBlock_t *start = base->prev;
    do {
        if (rover == start)
            return NULL;
        if (rover->tag != ZTAG_FREE)
            base = rover = rover->next;
        else
            rover = rover->next;
    } while (base->tag != ZTAG_FREE || base->size < blockSize);

    int extra = base->size - blockSize;
    // A remainder of 64 bytes stays in the block as slack, while one of 68 becomes a free block of
    // its own.
    if (extra > ZONE_SPLIT_MIN) {
        zoneBlock_t *rest = (zoneBlock_t *)((byte *)base + blockSize);
        // The new header lies inside poisoned free data, so it has to be opened before the writes
        // below.
        Com_UnpoisonMemory(rest, (int)sizeof(zoneBlock_t));
        rest->size = extra;
        rest->tag = ZTAG_FREE;
        rest->prev = base;
        rest->next = base->next;
        rest->next->prev = rest;
        rest->zoneId = ZONEID;
        base->next = rest;
        base->size = blockSize;
    }

    // The chain stays whole: the block ends where its successor starts.
    KEST_ASSERT(base->next->prev == base && base->prev->next == base);
    KEST_ASSERT(base->size >= blockSize && (base->size & 3) == 0);
    base->tag = tag;
    zone->searchStart = base->next;
    // Whole blocks are counted, with header, trailer and slack; Z_Free subtracts the same size.
    zone->usedBytes += base->size;
    base->zoneId = ZONEID;
    // This must come before Z_SetTrailer, whose mark lies in the range being opened. The size must
    // be final by then too, as it decides where the mark goes.
    Com_UnpoisonMemory(base + 1, base->size - (int)sizeof(zoneBlock_t));
    Z_SetTrailer(base);
    return base + 1;
}

// The memory is not cleared and may hold the 0xAA fill of an earlier block. The result is not
// tested by callers such as Z_Malloc, which count on Com_RaiseError not returning.
void *Z_TagMalloc(int size, int tag)
{
    if (tag == ZTAG_FREE)
        Com_RaiseError(ERRLEVEL_FATAL, "Z_TagMalloc: tried to use a 0 tag");

    zoneHeap_t *zone = Z_ZoneForTag(tag);
    const char *zoneName = zone == smallZone ? "small" : "main";

    // A negative size or one that overflows the rounding can never fit.
    int blockSize = Z_BlockSize(zone, size);
    if (blockSize < 0)
        Com_RaiseError(ERRLEVEL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", size,
                       zoneName);
    void *data = Z_TakeBlock(zone, blockSize, tag);
    if (!data)
        Com_RaiseError(ERRLEVEL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone",
                       blockSize, zoneName);
    return data;
}

// An oversized, negative or unplaceable request gives NULL here instead of an error, but a zero
// tag is still fatal. On success the requested bytes are cleared, not the slack behind them.
void *Z_TryTagMalloc(int size, int tag)
{
    if (tag == ZTAG_FREE)
        Com_RaiseError(ERRLEVEL_FATAL, "Z_TagMalloc: tried to use a 0 tag");
    zoneHeap_t *zone = Z_ZoneForTag(tag);
    int blockSize = Z_BlockSize(zone, size);
    void *data = blockSize < 0 ? NULL : Z_TakeBlock(zone, blockSize, tag);
    if (data)
        memset(data, 0, size);
    return data;
}

void *Z_TryMalloc(int size)
{
    return Z_TryTagMalloc(size, ZTAG_GENERAL);
}

void *Z_Malloc(int size)
{
    void *data = Z_TagMalloc(size, ZTAG_GENERAL);
    memset(data, 0, size);
    return data;
}

// The contents are left as they were, so the caller has to fill them; Z_CopyString does so at
// once.
void *Z_SmallAlloc(int size)
{
    return Z_TagMalloc(size, ZTAG_SMALL);
}

void Z_Free(void *ptr)
{
    if (!ptr)
        Com_RaiseError(ERRLEVEL_DROP, "Z_Free: NULL pointer");

    zoneBlock_t *block = (zoneBlock_t *)ptr - 1;
    // A header inside free zone data belonged to a block freed and merged
    // into its neighbour.
    if (Com_MemoryIsPoisoned(block, (int)sizeof(zoneBlock_t)))
        Com_RaiseError(ERRLEVEL_FATAL, "Z_Free: freed a freed pointer");
    // The id is tested before the tag, because the tag means nothing unless this really is a block
    // header.
    if (block->zoneId != ZONEID)
        Com_RaiseError(ERRLEVEL_FATAL, "Z_Free: freed a pointer without ZONEID");
    // A freed block keeps its ZONEID, so a second free gets past the id test and is caught here by
    // the tag.
    if (block->tag == ZTAG_FREE)
        Com_RaiseError(ERRLEVEL_FATAL, "Z_Free: freed a freed pointer");
    if (block->tag == ZTAG_STATIC)
        return;
    if (Z_Trailer(block) != ZONEID)
        Com_RaiseError(ERRLEVEL_FATAL, "Z_Free: memory block wrote past end");

    zoneHeap_t *zone = block->tag == ZTAG_SMALL ? smallZone : mainZone;
    KEST_ASSERT(zone && block->next->prev == block && block->prev->next == block);
    zone->usedBytes -= block->size;
    KEST_ASSERT(zone->usedBytes >= 0);
    // The fill makes stale reads stand out and also wipes the trailer. It has to run before
    // merging, while block->size still describes this block alone.
    memset(ptr, 0xAA, block->size - sizeof(zoneBlock_t));
    block->tag = ZTAG_FREE;

    zoneBlock_t *other = block->prev;
    // The earlier block absorbs this one and its header becomes the surviving one. The sentinel is
    // never tagged free, so merging stops at both ends of the zone.
    if (other->tag == ZTAG_FREE) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        block = other;
    }
    // searchStart may have pointed at a block that is being absorbed, so it is moved to the
    // survivor. Z_FreeAllTagged depends on this as well.
    zone->searchStart = block;

    // With free neighbours of 100 and 200 bytes, freeing 64 leaves a single block of 364.
    other = block->next;
    if (other->tag == ZTAG_FREE) {
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
    }
    // This also covers the headers that merging swallowed, which is how the first test in this
    // method recognises a second free of such a block.
    Z_PoisonFreeData(block);
}

void Z_FreeAllTagged(int tag)
{
    // Free and static blocks are never "freed" wholesale.
    if (tag == ZTAG_FREE || tag == ZTAG_STATIC)
        return;
    zoneHeap_t *zone = tag == ZTAG_SMALL ? smallZone : mainZone;
    if (!zone)
        return;
    // The walk uses searchStart itself as its cursor, because Z_Free can merge the current block
    // into the one before it. A local pointer would then be left on a dead header, while
    // searchStart is set to the surviving free block, and the next pass steps on from there.
    zone->searchStart = zone->sentinel.next;
    while (zone->searchStart != &zone->sentinel) {
        if (zone->searchStart->tag == tag)
            Z_Free(zone->searchStart + 1); // leaves searchStart on the free block
        else
            zone->searchStart = zone->searchStart->next;
    }
}

// Empty and one-digit strings come back as shared constants, so callers must not write to the
// result. It can be passed to Z_Free either way. Text "7" picks entry 8, because entry 0 is the
// empty string.
char *Z_CopyString(const char *text)
{
    if (!text[0])
        return (char *)staticStrings[0].text;
    if (!text[1] && text[0] >= '0' && text[0] <= '9')
        return (char *)staticStrings[text[0] - '0' + 1].text;
    int length = (int)strlen(text) + 1;
    char *copy = (char *)Z_SmallAlloc(length);
    memcpy(copy, text, length);
    return copy;
}

void Z_CheckHeap(void)
{
    if (!mainZone)
        return;
    // The loop stops at the last block, since its successor is the sentinel, which lies at the
    // front of the zone and can't touch it.
    for (zoneBlock_t *block = mainZone->sentinel.next; block->next != &mainZone->sentinel;
         block = block->next) {
        if ((byte *)block + block->size != (byte *)block->next)
            Com_RaiseError(ERRLEVEL_FATAL, "Z_CheckHeap: block size does not touch the next block\n");
        if (block->next->prev != block)
            Com_RaiseError(ERRLEVEL_FATAL, "Z_CheckHeap: next block doesn't have proper back link\n");
        // Z_TakeBlock steps over the block after a free one that is too small, so a free pair
        // would hide space from it.
        if (block->tag == ZTAG_FREE && block->next->tag == ZTAG_FREE)
            Com_RaiseError(ERRLEVEL_FATAL, "Z_CheckHeap: two consecutive free blocks\n");
    }
}

static void Z_WriteZoneLog(const zoneHeap_t *zone, const char *name)
{
    int bytes = 0, blocks = 0;
    for (const zoneBlock_t *block = zone->sentinel.next; block != &zone->sentinel; block = block->next) {
        if (block->tag != ZTAG_FREE) {
            bytes += block->size;
            blocks++;
        }
    }
    char text[256];
    Com_sprintf(text, sizeof(text), "\r\n================\r\n%s log\r\n================\r\n", name);
    Com_LogWrite(text);
    Com_sprintf(text, sizeof(text), "%d %s memory in %d blocks\r\n", bytes, name, blocks);
    Com_LogWrite(text);
    Com_sprintf(text, sizeof(text), "%d %s memory overhead\r\n", bytes - blocks * (int)sizeof(zoneBlock_t),
                name);
    Com_LogWrite(text);
}

void Z_WriteAllZoneLogs(void)
{
    if (!Com_LogIsOpen())
        return;
    if (mainZone)
        Z_WriteZoneLog(mainZone, "MAIN");
    if (smallZone)
        Z_WriteZoneLog(smallZone, "SMALL");
}

void Com_TouchMemory(void)
{
    Z_CheckHeap();
    int start = Sys_ElapsedMsec();
    // The volatile sum keeps the compiler from dropping the reads.
    volatile int sum = 0;
    if (mainZone) {
        for (zoneBlock_t *block = mainZone->sentinel.next; block != &mainZone->sentinel;
             block = block->next) {
            // Free data is nobody's to touch.
            if (block->tag == ZTAG_FREE)
                continue;
            const int *words = (const int *)(block + 1);
            int count = (block->size - (int)sizeof(zoneBlock_t)) / 4;
            // One int in 16 is read, so the walk touches memory at 64-byte steps.
            for (int i = 0; i < count; i += 16)
                sum = sum + words[i];
        }
    }
    Com_ConsolePrint("Com_TouchMemory: %i msec\n", Sys_ElapsedMsec() - start);
}

void Com_CopyMemory(void *dest, const void *src, int length)
{
#ifndef NDEBUG
    const byte *d = (const byte *)dest, *s = (const byte *)src;
    // The ranges overlap when each starts before the other ends. For 8 bytes, starts at 100 and
    // 104 are refused, while 100 and 108 merely touch and pass. Builds with NDEBUG leave this test
    // out, so callers must keep the ranges apart themselves.
    if (length > 0 && d < s + length && s < d + length)
        Com_RaiseError(ERRLEVEL_FATAL, "Com_CopyMemory: overlapping ranges");
#endif
    if (length > 0)
        memcpy(dest, src, length);
}

void Com_FillMemory(void *dest, int byteValue, int length)
{
    if (length > 0)
        memset(dest, byteValue, length);
}

// A length of zero or less counts as equal, and neither pointer is read.
int Com_SameMemory(const void *a, const void *b, int length)
{
    return length <= 0 || memcmp(a, b, length) == 0;
}
