// Zone blocks: sizes, splitting, merging, static strings and the checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <random>

#include "core/common.h"
#include "fixtures/core_reset.h"

extern zoneHeap_t *mainZone;
extern zoneHeap_t *smallZone;

static zoneBlock_t *HeaderOf(void *data)
{
    return (zoneBlock_t *)data - 1;
}

static int CountBlocks(const zoneHeap_t *zone, int *freeBlocks)
{
    int count = 0;
    *freeBlocks = 0;
    for (const zoneBlock_t *b = zone->sentinel.next; b != &zone->sentinel; b = b->next) {
        count++;
        if (b->tag == ZTAG_FREE)
            (*freeBlocks)++;
    }
    return count;
}

// A byte of a freed block, which the sanitizer build poisons: looking at
// what the free left there is this test's business alone.
__attribute__((no_sanitize_address)) static unsigned char FreedByte(const char *p)
{
    return (unsigned char)*(const volatile char *)p;
}

// A fresh core: no pools until a test or its fixture starts them.
class ZoneTest : public testing::Test {
  protected:
    void SetUp() override { ResetCoreState(); }
};
class ZoneStart : public ZoneTest {};
class ZoneDeath : public ZoneTest {};
class Memory : public ZoneTest {};

class Zone : public testing::Test {
  protected:
    void SetUp() override
    {
        ResetCoreState();
        Com_StartSmallZone();
        Com_StartMainZone();
        // What start-up itself keeps in the small zone (the zone's own
        // console variable).
        smallBase = smallZone->usedBytes;
    }
    int smallBase = 0;
};

TEST_F(Zone, BlockSizeIsHeaderDataTrailerRoundedToFour)
{
    // size -> block size
    const int cases[][2] = { { 0, 24 },  { 1, 28 },  { 4, 28 },  { 5, 32 },
                             { 10, 36 }, { 12, 36 }, { 13, 40 }, { 1000, 1024 } };
    for (const auto &c : cases) {
        void *p = Z_Malloc(c[0]);
        EXPECT_EQ(HeaderOf(p)->size, c[1]) << "size " << c[0];
        EXPECT_EQ(HeaderOf(p)->zoneId, ZONEID);
        EXPECT_EQ(mainZone->usedBytes, c[1]);
        Z_Free(p);
        EXPECT_EQ(mainZone->usedBytes, 0);
    }
    Z_CheckHeap();
}

TEST_F(Zone, MallocClearsOnlyTheGeneralAllocation)
{
    // A freed block is filled with 0xAA; Z_Malloc clears it again, the
    // tagged and small allocations do not.
    char *p = (char *)Z_Malloc(64);
    memset(p, 'x', 64);
    Z_Free(p);
    EXPECT_EQ(FreedByte(p), 0xAA);
    char *q = (char *)Z_Malloc(64);
    ASSERT_EQ(q, p);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(q[i], 0);
    Z_Free(q);
    char *r = (char *)Z_TagMalloc(64, ZTAG_RENDERER);
    ASSERT_EQ(r, p);
    EXPECT_EQ((unsigned char)r[10], 0xAA);
    Z_Free(r);

    char *s = (char *)Z_SmallAlloc(16);
    EXPECT_EQ(HeaderOf(s)->tag, ZTAG_SMALL);
    EXPECT_EQ(smallZone->usedBytes, smallBase + 40);
    EXPECT_EQ(mainZone->usedBytes, 0);
    Z_Free(s);
    EXPECT_EQ(smallZone->usedBytes, smallBase);
}

// A 100-byte free block between two blocks in use, where the next search
// starts.
static void *MakeHundredByteHole(void **left, void **right)
{
    *left = Z_Malloc(8);
    void *middle = Z_Malloc(76); // block of 100
    *right = Z_Malloc(8);
    EXPECT_EQ(HeaderOf(middle)->size, 100);
    Z_Free(middle);
    return middle;
}

TEST_F(Zone, SplitsOnlyWhenMoreThan64BytesRemain)
{
    void *left, *right;
    void *hole = MakeHundredByteHole(&left, &right);
    void *p = Z_Malloc(12); // block of 36: 64 would remain
    EXPECT_EQ(p, hole);
    EXPECT_EQ(HeaderOf(p)->size, 100);
    EXPECT_EQ(mainZone->usedBytes, 32 + 100 + 32);
    Z_Free(p);

    void *q = Z_Malloc(8); // block of 32: 68 remain and split off
    EXPECT_EQ(q, hole);
    EXPECT_EQ(HeaderOf(q)->size, 32);
    zoneBlock_t *rest = HeaderOf(q)->next;
    EXPECT_EQ(rest->tag, ZTAG_FREE);
    EXPECT_EQ(rest->size, 68);
    EXPECT_EQ(rest->zoneId, ZONEID);
    EXPECT_EQ(rest->next, HeaderOf(right));
    Z_CheckHeap();
}

TEST_F(Zone, FreeingBetweenTwoFreeBlocksLeavesOne)
{
    void *a = Z_Malloc(40);
    void *b = Z_Malloc(40);
    void *c = Z_Malloc(40);
    void *d = Z_Malloc(40); // keeps c's right neighbour in use
    Z_Free(a);
    Z_Free(c);
    int freeBlocks;
    int before = CountBlocks(mainZone, &freeBlocks);
    EXPECT_EQ(freeBlocks, 3); // a, c and the rest of the zone
    Z_Free(b);
    int after = CountBlocks(mainZone, &freeBlocks);
    EXPECT_EQ(after, before - 2);
    EXPECT_EQ(freeBlocks, 2);
    EXPECT_EQ(mainZone->sentinel.next->tag, ZTAG_FREE);
    EXPECT_EQ(mainZone->sentinel.next->size, 3 * 64);
    EXPECT_EQ(mainZone->searchStart, mainZone->sentinel.next);
    Z_Free(d);
    after = CountBlocks(mainZone, &freeBlocks);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(mainZone->sentinel.next->size, mainZone->totalSize - (int)sizeof(zoneHeap_t));
    Z_CheckHeap();
}

TEST_F(Zone, CopyStringSharesDigitsAndEmpty)
{
    char *five = Z_CopyString("5");
    EXPECT_STREQ(five, "5");
    EXPECT_EQ(five, Z_CopyString("5"));
    EXPECT_EQ(HeaderOf(five)->tag, ZTAG_STATIC);
    Z_Free(five); // nothing happens
    EXPECT_STREQ(five, "5");
    char *empty = Z_CopyString("");
    EXPECT_STREQ(empty, "");
    Z_Free(empty);
    EXPECT_EQ(smallZone->usedBytes, smallBase);

    char *word = Z_CopyString("55");
    EXPECT_STREQ(word, "55");
    EXPECT_EQ(HeaderOf(word)->tag, ZTAG_SMALL);
    EXPECT_NE(word, Z_CopyString("55"));
}

TEST_F(Zone, FreeAllTaggedFreesOnlyThatTag)
{
    void *kept[8];
    for (int i = 0; i < 8; i++) {
        Z_TagMalloc(100 + i, ZTAG_BOTLIB);
        kept[i] = Z_TagMalloc(50, ZTAG_RENDERER);
    }
    Z_FreeAllTagged(ZTAG_BOTLIB);
    Z_CheckHeap();
    EXPECT_EQ(mainZone->usedBytes, 8 * 76);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(HeaderOf(kept[i])->tag, ZTAG_RENDERER);
    Z_FreeAllTagged(ZTAG_RENDERER);
    EXPECT_EQ(mainZone->usedBytes, 0);
    int freeBlocks;
    EXPECT_EQ(CountBlocks(mainZone, &freeBlocks), 1);

    // The variables go first: the wipe would free their texts under them.
    Cvar_Shutdown();
    Z_SmallAlloc(10);
    Z_SmallAlloc(10);
    Z_FreeAllTagged(ZTAG_SMALL);
    EXPECT_EQ(smallZone->usedBytes, 0);
}

// Random allocations and frees against a list of what should be live:
// after every step the heap is consistent, usedBytes is the sum of the
// live blocks, and no block's contents were disturbed.
TEST_F(Zone, SeededStressKeepsTheHeapConsistent)
{
    struct Live {
        unsigned char *data;
        int size;
        int tag;
        unsigned char fill;
    };
    static Live live[512];
    int count = 0;
    std::mt19937 rng(12345);
    const int tags[] = { ZTAG_GENERAL, ZTAG_BOTLIB, ZTAG_RENDERER, ZTAG_SMALL };

    for (int step = 0; step < 6000; step++) {
        bool allocate = count == 0 || (count < 512 && rng() % 100 < 55);
        if (allocate) {
            int tag = tags[rng() % 4];
            int size = tag == ZTAG_SMALL ? (int)(rng() % 200) : (int)(rng() % 3000);
            if (rng() % 50 == 0 && tag != ZTAG_SMALL)
                size = 100000 + (int)(rng() % 200000);
            Live &l = live[count++];
            l.data = (unsigned char *)Z_TagMalloc(size, tag);
            l.size = size;
            l.tag = tag;
            l.fill = (unsigned char)rng();
            memset(l.data, l.fill, size);
        } else {
            int i = (int)(rng() % count);
            Live &l = live[i];
            for (int k = 0; k < l.size; k++)
                ASSERT_EQ(l.data[k], l.fill) << "step " << step;
            Z_Free(l.data);
            live[i] = live[--count];
        }
        Z_CheckHeap();
        int mainSum = 0, smallSum = smallBase;
        for (int i = 0; i < count; i++) {
            int block = HeaderOf(live[i].data)->size;
            int need = (live[i].size + 27) & ~3;
            ASSERT_GE(block, need);
            ASSERT_LE(block, need + 64); // an unsplit remainder
            (live[i].tag == ZTAG_SMALL ? smallSum : mainSum) += block;
        }
        ASSERT_EQ(mainZone->usedBytes, mainSum) << "step " << step;
        ASSERT_EQ(smallZone->usedBytes, smallSum) << "step " << step;
    }
}

TEST_F(ZoneStart, PoolsHaveTheirSizesAndStartOnFirstUse)
{
    // The small zone first: starting the main zone registers a console
    // variable, which starts the small zone.
    EXPECT_EQ(smallZone, nullptr);
    Z_SmallAlloc(1);
    ASSERT_NE(smallZone, nullptr);
    EXPECT_EQ(smallZone->totalSize, 512 * 1024);
    EXPECT_EQ(mainZone, nullptr);
    Z_Malloc(1);
    ASSERT_NE(mainZone, nullptr);
    EXPECT_EQ(mainZone->totalSize, 16 * 1024 * 1024);
}

TEST_F(ZoneDeath, CorruptionIsFatal)
{
    EXPECT_EXIT(
        {
            char *p = (char *)Z_Malloc(10);
            p[12] = 0; // over the trailer
            Z_Free(p);
        },
        testing::ExitedWithCode(1), "Z_Free: memory block wrote past end");
    EXPECT_EXIT(
        {
            void *p = Z_Malloc(10);
            Z_Free(p);
            Z_Free(p);
        },
        testing::ExitedWithCode(1), "Z_Free: freed a freed pointer");
    EXPECT_EXIT(
        {
            static int fake[16];
            Z_Free(fake + 8);
        },
        testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
    EXPECT_EXIT(Z_TagMalloc(10, ZTAG_FREE), testing::ExitedWithCode(1), "Z_TagMalloc: tried to use a 0 tag");
    EXPECT_EXIT(Z_TagMalloc(-5, ZTAG_GENERAL), testing::ExitedWithCode(1), "Z_Malloc: failed on allocation");
    EXPECT_EXIT(Z_TagMalloc(0x7FFFFFF0, ZTAG_GENERAL), testing::ExitedWithCode(1),
                "Z_Malloc: failed on allocation");
    EXPECT_EXIT(Z_SmallAlloc(600 * 1024), testing::ExitedWithCode(1),
                "Z_Malloc: failed on allocation of [0-9]+ bytes from the small zone");
    EXPECT_EXIT(
        {
            for (;;)
                Z_SmallAlloc(1000);
        },
        testing::ExitedWithCode(1), "Z_Malloc: failed on allocation of 1024 bytes from the small zone");
}

TEST_F(ZoneDeath, CheckHeapFindsBrokenLinks)
{
    EXPECT_EXIT(
        {
            void *a = Z_Malloc(10);
            Z_Malloc(10);
            HeaderOf(a)->size += 4;
            Z_CheckHeap();
        },
        testing::ExitedWithCode(1), "Z_CheckHeap: block size does not touch the next block");
    EXPECT_EXIT(
        {
            void *a = Z_Malloc(10);
            void *b = Z_Malloc(10);
            HeaderOf(b)->prev = HeaderOf(b);
            (void)a;
            Z_CheckHeap();
        },
        testing::ExitedWithCode(1), "Z_CheckHeap: next block doesn't have proper back link");
    EXPECT_EXIT(
        {
            void *a = Z_Malloc(10);
            Z_Malloc(10);
            HeaderOf(a)->tag = ZTAG_FREE;
            HeaderOf(a)->next->tag = ZTAG_FREE;
            Z_CheckHeap();
        },
        testing::ExitedWithCode(1), "Z_CheckHeap: two consecutive free blocks");
}

TEST_F(ZoneDeath, StaticStringsAreReadOnly)
{
    EXPECT_DEATH(
        {
            char *zero = Z_CopyString("0");
            zero[0] = '1';
            volatile char c = zero[0];
            (void)c;
            if (zero[0] == '1')
                abort(); // writable: still a failure
        },
        "");
}

TEST_F(Memory, CopyFillCompare)
{
    unsigned char a[300], b[300];
    for (int length : { 0, 1, 3, 7, 8, 31, 32, 33, 100, 299 }) {
        for (int i = 0; i < 300; i++)
            a[i] = (unsigned char)(i * 7 + length);
        memset(b, 0, sizeof(b));
        Com_CopyMemory(b, a, length);
        EXPECT_EQ(memcmp(a, b, length), 0);
        EXPECT_EQ(b[length], 0);
        EXPECT_EQ(Com_SameMemory(a, b, length), 1);
        if (length) {
            b[length - 1] ^= 1;
            EXPECT_EQ(Com_SameMemory(a, b, length), 0);
        }
        Com_FillMemory(b, 0x5C, length);
        for (int i = 0; i < length; i++)
            ASSERT_EQ(b[i], 0x5C);
        EXPECT_EQ(b[length], length ? 0 : 0);
    }
}

TEST_F(ZoneStart, MainZoneHasAtLeast16Megabytes)
{
    Cvar_Get("com_zoneMegs", "8", 0);
    Com_StartMainZone();
    EXPECT_EQ(mainZone->totalSize, 16 * 1024 * 1024);
}

TEST_F(ZoneStart, MainZoneFollowsTheVariable)
{
    Cvar_Get("com_zoneMegs", "20", 0);
    Com_StartMainZone();
    EXPECT_EQ(mainZone->totalSize, 20 * 1024 * 1024);
}

TEST_F(Zone, NullFreeIsADropError)
{
    if (setjmp(com_abortPoint) == 0) {
        Z_Free(nullptr);
        ADD_FAILURE() << "no error";
    }
    EXPECT_STREQ(com_errorText, "Z_Free: NULL pointer");
}

TEST_F(Zone, TouchMemoryChecksAndTimesTheWalk)
{
    Z_Malloc(1000);
    static char buffer[256], seen[256];
    Com_StartRedirect(buffer, sizeof(buffer), [](char *text) { strcpy(seen, text); });
    Com_TouchMemory();
    Com_StopRedirect();
    EXPECT_THAT(seen, testing::MatchesRegex("Com_TouchMemory: [0-9]+ msec\n"));
}

// Freeing a block a second time after it merged with a free neighbour:
// its header lies inside free data then.
TEST_F(ZoneDeath, FreeingAMergedBlockAgainIsFatal)
{
    EXPECT_EXIT(
        {
            void *a = Z_Malloc(100);
            void *b = Z_Malloc(100);
            Z_Malloc(100);
            Z_Free(a);
            Z_Free(b); // merges into a's free block
            Z_Free(b);
        },
        testing::ExitedWithCode(1), "Z_Free: freed a freed pointer");
}

// The sanitizer build poisons free zone data (headers stay readable for the
// allocator's walk): blocks handed out, split or reused are addressable,
// freed ones are not, in both zones.
#ifdef KEST_SANITIZE
TEST_F(Zone, FreeDataIsPoisonedAndBlocksHandedOutAreNot)
{
    auto poisoned = [](const void *p, int n) { return Com_MemoryIsPoisoned(p, n) != 0; };
    for (int tag : { (int)ZTAG_GENERAL, (int)ZTAG_SMALL, (int)ZTAG_RENDERER }) {
        SCOPED_TRACE(tag);
        char *a = (char *)Z_TagMalloc(200, tag);
        char *b = (char *)Z_TagMalloc(13, tag);
        EXPECT_FALSE(poisoned(a, 200));
        EXPECT_FALSE(poisoned(b, 13));
        EXPECT_FALSE(poisoned(HeaderOf(b), (int)sizeof(zoneBlock_t)));
        Z_Free(a);
        EXPECT_TRUE(poisoned(a, 200));
        EXPECT_FALSE(poisoned(HeaderOf(a), (int)sizeof(zoneBlock_t))) << "a free block's header";
        EXPECT_FALSE(poisoned(b, 13)) << "its neighbour";
        // A smaller block in the freed space splits it: both headers are
        // readable, the rest of the free data stays poisoned.
        char *c = (char *)Z_TagMalloc(20, tag);
        ASSERT_EQ(c, a);
        EXPECT_FALSE(poisoned(c, 20));
        zoneBlock_t *rest = HeaderOf(c)->next;
        EXPECT_EQ(rest->tag, ZTAG_FREE);
        EXPECT_TRUE(poisoned(rest + 1, rest->size - (int)sizeof(zoneBlock_t)));
        Z_Free(c);
        Z_Free(b);
        EXPECT_TRUE(poisoned(b, 13));
    }
    Z_CheckHeap();
    Com_TouchMemory();
}

TEST(ZonePoisonDeath, WritesThroughFreedPointersAreReported)
{
    EXPECT_DEATH(
        {
            int *p = (int *)Z_Malloc(64);
            Z_Malloc(8);
            Z_Free(p);
            p[2] = 0;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            char *p = (char *)Z_SmallAlloc(32);
            Z_Free(p);
            p[0] = 0;
        },
        "use-after-poison");
}
#endif
