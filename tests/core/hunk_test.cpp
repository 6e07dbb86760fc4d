// The hunk: block sizes, temporary blocks last-in first-out, marks, the
// side swap, exhaustion and the "meminfo" report.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/common.h"
#include "fixtures/core_reset.h"

static char captured[65536];
static void Flush(char *text)
{
    strncat(captured, text, sizeof(captured) - strlen(captured) - 1);
}

// A fresh core without a hunk.
class HunkTest : public testing::Test {
  protected:
    void SetUp() override
    {
        ResetCoreState();
        captured[0] = 0;
    }
};
class HunkDeath : public HunkTest {};
class HunkBeforeStart : public HunkTest {};
class HunkStart : public HunkTest {};

class Hunk : public HunkTest {
  protected:
    void SetUp() override
    {
        HunkTest::SetUp();
        Com_StartHunk();
    }
};

TEST_F(Hunk, PermanentBlocksAreZeroedAndRoundedTo32)
{
    int before = Hunk_FreeSpace();
    EXPECT_EQ(before, 56 * 1024 * 1024);
    unsigned char *base = (unsigned char *)Hunk_Alloc(1, 0);
    unsigned char *end = base + 56 * 1024 * 1024;
    EXPECT_EQ((uintptr_t)base % 32, 0u);
    EXPECT_EQ(Hunk_FreeSpace(), before - 32);
    // The high side's temporary reach (0) now exceeds the low side's
    // (0 - 32), so the sides swap and permanent data grows down from the end.
    EXPECT_EQ(Hunk_Alloc(0, 0), end);
    unsigned char *b = (unsigned char *)Hunk_Alloc(33, 0);
    EXPECT_EQ(b, end - 64);
    EXPECT_EQ(Hunk_FreeSpace(), before - 32 - 64);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(b[i], 0);
    // While nothing temporary was ever used, each side's reach is minus its
    // permanent use, so permanent blocks go to whichever side holds less.
    EXPECT_EQ(Hunk_Alloc(32, 0), base + 32);
    // Equal reach: no swap; temporary blocks grow down below the high side's
    // permanent data.
    EXPECT_EQ(Hunk_AllocateTempMemory(4), end - 64 - 12 + 8);
}

TEST_F(Hunk, TemporaryBlocksAreReleasedLastInFirstOut)
{
    int before = Hunk_FreeSpace();
    void *a = Hunk_AllocateTempMemory(1);
    EXPECT_EQ(Hunk_FreeSpace(), before - 12);
    void *b = Hunk_AllocateTempMemory(100);
    EXPECT_EQ(Hunk_FreeSpace(), before - 12 - 108);
    EXPECT_EQ((char *)a - (char *)b, 108); // the high side grows down

    Hunk_FreeTempMemory(b);
    EXPECT_EQ(Hunk_FreeSpace(), before - 12);
    Hunk_FreeTempMemory(a);
    EXPECT_EQ(Hunk_FreeSpace(), before);
}

// A block freed before the blocks above it is the engine's own fault:
// where checks are on it aborts; without them it is warned about, and its
// space comes back only when the temporary memory is dropped.
#if KEST_ASSERTS
TEST_F(HunkDeath, ATemporaryBlockFreedOutOfOrderAborts)
{
    Com_StartHunk();
    void *a = Hunk_AllocateTempMemory(1);
    Hunk_AllocateTempMemory(100);
    EXPECT_DEATH(Hunk_FreeTempMemory(a), "assertion failed: \\(byte \\*\\)header == top");
}
#else
TEST_F(Hunk, ATemporaryBlockFreedOutOfOrderIsWarnedAndKeptUntilDropped)
{
    int before = Hunk_FreeSpace();
    void *a = Hunk_AllocateTempMemory(1);
    void *b = Hunk_AllocateTempMemory(100);
    char buffer[256];
    Com_StartRedirect(buffer, sizeof(buffer), Flush);
    Hunk_FreeTempMemory(a);
    Com_StopRedirect();
    EXPECT_STREQ(captured, "Hunk_FreeTempMemory: not the final block\n");
    EXPECT_EQ(Hunk_FreeSpace(), before - 120);

    Hunk_FreeTempMemory(b);
    EXPECT_EQ(Hunk_FreeSpace(), before - 12); // a stays out until dropped
    Hunk_DropTempMemory();
    EXPECT_EQ(Hunk_FreeSpace(), before);
}
#endif

TEST_F(Hunk, RewindingToAMarkReturnsTheSameAddress)
{
    Hunk_Alloc(1000, 0);
    EXPECT_FALSE(Hunk_HasMark());
    Hunk_RecordMark();
    EXPECT_TRUE(Hunk_HasMark());
    void *first = Hunk_Alloc(64, 0);
    Hunk_Alloc(5000, 0);
    Hunk_RewindToMark();
    EXPECT_EQ(Hunk_Alloc(64, 0), first);
    Hunk_Clear();
    EXPECT_FALSE(Hunk_HasMark());
}

TEST_F(Hunk, PermanentDataMovesToWhereTemporaryUseReachedFurthest)
{
    // Temporary use on the high side reaches far; once released, the next
    // permanent allocation takes the high side and temporary blocks the low.
    void *t = Hunk_AllocateTempMemory(4096);
    Hunk_FreeTempMemory(t);
    char *top = (char *)t + 4096;
    char *p = (char *)Hunk_Alloc(32, 0);
    EXPECT_EQ(p, top - 32);
    char *low = (char *)Hunk_AllocateTempMemory(4);
    char *q = (char *)Hunk_Alloc(32, 0);
    EXPECT_EQ(q, p - 32); // no swap while a temporary block is out
    Hunk_FreeTempMemory(low);
    char *afterLow = (char *)Hunk_AllocateTempMemory(4);
    EXPECT_EQ(afterLow, low); // the low side stays temporary
}

// At most four errors per test: a fifth in quick succession is fatal. A
// pause first, so that errors of an earlier test do not count toward it.
static void ExpectDropErrors(const int (*cases)[2], const char *const *texts, int count)
{
    static int i;
    usleep(110 * 1000);
    for (i = 0; i < count; i++) {
        if (setjmp(com_abortPoint) == 0) {
            if (cases[i][0])
                Hunk_AllocateTempMemory(cases[i][1]);
            else
                Hunk_Alloc(cases[i][1], 0);
            ADD_FAILURE() << "no error for case " << i;
        } else {
            EXPECT_STREQ(com_errorText, texts[i]);
            EXPECT_EQ(com_inErrorHandler, 0);
        }
    }
    EXPECT_EQ(Hunk_FreeSpace(), 56 * 1024 * 1024);
}

TEST_F(Hunk, PermanentExhaustionAndBadSizesAreDropErrors)
{
    static const int cases[][2] = { { 0, 57 * 1024 * 1024 }, { 0, -1 }, { 0, 0x7FFFFFF0 } };
    static const char *const texts[] = { "Hunk_Alloc failed on 59768832", "Hunk_Alloc failed on -1",
                                         "Hunk_Alloc failed on 2147483632" };
    ExpectDropErrors(cases, texts, 3);
}

TEST_F(Hunk, TemporaryExhaustionAndBadSizesAreDropErrors)
{
    static const int cases[][2] = { { 1, 57 * 1024 * 1024 }, { 1, -8 }, { 1, 0x7FFFFFFE } };
    static const char *const texts[] = { "Hunk_AllocateTempMemory: failed on 59768840",
                                         "Hunk_AllocateTempMemory: failed on -8",
                                         "Hunk_AllocateTempMemory: failed on 2147483646" };
    ExpectDropErrors(cases, texts, 3);
}

// The trying allocation answers NULL where the other raises, and takes
// nothing; the last free byte still serves an exact fit. Before the hunk
// exists the zone answers the same way.
TEST_F(Hunk, TryingTemporaryMemoryAnswersNullWhereItWouldFail)
{
    int free = Hunk_FreeSpace();
    for (int size : { 57 * 1024 * 1024, -8, 0x7FFFFFFE, free - 7 }) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Hunk_TryAllocateTempMemory(size), nullptr);
        EXPECT_EQ(Hunk_FreeSpace(), free);
    }
    // Data rounded to 4 and the 8-byte header fill the hunk.
    void *all = Hunk_TryAllocateTempMemory(free - 8);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(Hunk_FreeSpace(), 0);
    EXPECT_EQ(Hunk_TryAllocateTempMemory(0), nullptr);
    Hunk_FreeTempMemory(all);
    EXPECT_EQ(Hunk_FreeSpace(), free);

    Com_ShutdownHunk();
    for (int size : { MIN_ZONE_MEGS * 1024 * 1024, -8, 0x7FFFFFFE }) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Hunk_TryAllocateTempMemory(size), nullptr);
    }
    unsigned char *p = (unsigned char *)Hunk_TryAllocateTempMemory(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(((zoneBlock_t *)p - 1)->tag, ZTAG_GENERAL);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(p[i], 0);
    Hunk_FreeTempMemory(p);
}

TEST_F(HunkDeath, MisuseIsFatal)
{
    EXPECT_EXIT(Hunk_Alloc(10, 0), testing::ExitedWithCode(1),
                "Hunk_Alloc: Hunk memory system not initialized");
    EXPECT_EXIT(
        {
            Com_StartHunk();
            int *p = (int *)Hunk_AllocateTempMemory(16);
            Hunk_FreeTempMemory(p);
            Hunk_FreeTempMemory(p);
        },
        testing::ExitedWithCode(1), "Hunk_FreeTempMemory: bad magic");
}

TEST_F(HunkBeforeStart, TemporaryMemoryComesFromTheZone)
{
    void *p = Hunk_AllocateTempMemory(10);
    zoneBlock_t *header = (zoneBlock_t *)p - 1;
    EXPECT_EQ(header->tag, ZTAG_GENERAL);
    EXPECT_EQ(header->size, 36);
    Hunk_FreeTempMemory(p);
    EXPECT_EQ(header->tag, ZTAG_FREE);
}

TEST_F(Hunk, MeminfoReport)
{
    Hunk_Alloc(100, 0);                      // 128 low permanent
    void *t = Hunk_AllocateTempMemory(1000); // the sides swap: 1008 low temp
    Z_TagMalloc(100, ZTAG_BOTLIB);           // 124
    Z_TagMalloc(40, ZTAG_RENDERER);          // 64
    Z_Malloc(10);                            // 36
    // The small zone already holds the console variables of start-up.
    extern zoneHeap_t *smallZone;
    int smallBefore = smallZone->usedBytes;
    Z_SmallAlloc(5); // 32
    (void)t;
    char smallLine[64];
    snprintf(smallLine, sizeof(smallLine), "%16d bytes in small Zone memory\n", smallBefore + 32);

    static char buffer[8192];
    captured[0] = 0;
    Com_StartRedirect(buffer, sizeof(buffer), Flush);
    Cmd_ExecuteLine("meminfo");
    Com_StopRedirect();
    EXPECT_EQ(std::string(captured), "58720256 bytes total hunk\n"
                                     "16777216 bytes total zone\n"
                                     "\n"
                                     "       0 low mark\n"
                                     "     128 low permanent\n"
                                     "    1136 low temp\n"
                                     "    1136 low tempHighwater\n"
                                     "\n"
                                     "       0 high mark\n"
                                     "       0 high permanent\n"
                                     "       0 high tempHighwater\n"
                                     "\n"
                                     "     128 total hunk in use\n"
                                     "    1008 unused highwater\n"
                                     "\n"
                                     "     224 bytes in 3 zone blocks\n"
                                     "             124 bytes in dynamic botlib\n"
                                     "              64 bytes in dynamic renderer\n"
                                     "              36 bytes in dynamic other\n" +
                                         std::string(smallLine));
}

TEST_F(HunkStart, SizeFollowsTheVariableWithAMinimum)
{
    static const struct {
        const char *dedicated;
        const char *megs;
        int expectedMegs;
        const char *message;
    } cases[] = {
        { "0", "20", 42, "Minimum com_hunkMegs is 42, allocating 42 megs.\n" },
        { "0", "64", 64, "" },
        { "1", "20", 20, "" },
        { "1", "0", 1, "Minimum com_hunkMegs for a dedicated server is 1, allocating 1 megs.\n" },
    };
    for (const auto &c : cases) {
        Cvar_Get("dedicated", "0", 0);
        Cvar_Assign("dedicated", c.dedicated);
        Cvar_Get("com_hunkMegs", "56", 0);
        Cvar_Assign("com_hunkMegs", c.megs);
        static char buffer[1024];
        captured[0] = 0;
        Com_StartRedirect(buffer, sizeof(buffer), Flush);
        Com_StartHunk();
        Com_StopRedirect();
        EXPECT_EQ(Hunk_FreeSpace(), c.expectedMegs * 1024 * 1024) << c.megs;
        // (A second start in one process registers "meminfo" again: ignored.)
        std::string expected = std::string(c.message) + "Hunk_Clear: reset the hunk ok\n";
        EXPECT_EQ(std::string(captured).substr(0, expected.size()), expected);
        EXPECT_STREQ(Cvar_StringValue("com_hunkused"), "0");
    }
}

TEST_F(Hunk, UsedFigureLagsByUpTo10000Bytes)
{
    Cvar_Get("com_hunkused", "0", 0);
    static const int steps[][2] = { { 5000, 0 }, { 5000, 10048 }, { 9000, 10048 }, { 1000, 20096 } };
    for (const auto &s : steps) {
        Hunk_Alloc(s[0], 0);
        EXPECT_EQ(Cvar_IntValue("com_hunkused"), s[1]);
    }
    Hunk_Clear();
    EXPECT_STREQ(Cvar_StringValue("com_hunkused"), "0");
}

TEST_F(Hunk, MeminfoWithAnArgumentListsEveryMainZoneBlock)
{
    void *a = Z_TagMalloc(100, ZTAG_BOTLIB);
    Z_Malloc(10);
    static char buffer[8192];
    captured[0] = 0;
    Com_StartRedirect(buffer, sizeof(buffer), Flush);
    Cmd_ExecuteLine("meminfo all");
    Com_StopRedirect();
    char line[128];
    snprintf(line, sizeof(line), "block:%p    size:    124    tag:  2\n", (void *)((zoneBlock_t *)a - 1));
    EXPECT_NE(strstr(captured, line), nullptr) << captured;
    int blocks = 0;
    for (const char *p = captured; (p = strstr(p, "block:")); p++)
        blocks++;
    EXPECT_EQ(blocks, 3); // two in use and the free rest
    EXPECT_EQ(strstr(captured, "ERROR"), nullptr);
}

// The sanitizer build poisons the hunk outside its blocks: every way of
// handing memory out leaves the block addressable, every way of taking it
// back poisons it, and a write through a released pointer is reported
// where it happens.
#ifdef KEST_SANITIZE
TEST_F(Hunk, ReleasedMemoryIsPoisonedAndHandedOutMemoryIsNot)
{
    auto poisoned = [](const void *p, int n) { return Com_MemoryIsPoisoned(p, n) != 0; };
    char *low = (char *)Hunk_Alloc(100, 0);
    EXPECT_FALSE(poisoned(low, 128)) << "the whole rounded block";
    EXPECT_TRUE(poisoned(low + 128, 32)) << "past the low side's blocks";
    // Temporary blocks and the permanent blocks after them (the sides swap
    // as temporary use reaches further).
    char *t = (char *)Hunk_AllocateTempMemory(8192);
    EXPECT_FALSE(poisoned(t - 8, 8192 + 8)) << "header and data";
    Hunk_FreeTempMemory(t);
    EXPECT_TRUE(poisoned(t - 8, 8192 + 8));
    char *high = (char *)Hunk_Alloc(64, 0);
    EXPECT_FALSE(poisoned(high, 64));
    char *t2 = (char *)Hunk_AllocateTempMemory(100);
    EXPECT_FALSE(poisoned(t2 - 8, 108));
    Hunk_FreeTempMemory(t2);
    EXPECT_TRUE(poisoned(t2 - 8, 108));
    // Temporary blocks still out when the temporary memory is dropped (a
    // block released out of order is an assertion failure in this build).
    char *a = (char *)Hunk_AllocateTempMemory(40);
    char *b = (char *)Hunk_AllocateTempMemory(40);
    EXPECT_FALSE(poisoned(a - 8, 48));
    Hunk_DropTempMemory();
    EXPECT_TRUE(poisoned(b - 8, 48));
    EXPECT_TRUE(poisoned(a - 8, 48));
    // Above a mark, rewinding poisons; below it nothing changes.
    Hunk_RecordMark();
    char *above = (char *)Hunk_Alloc(256, 0);
    Hunk_RewindToMark();
    EXPECT_TRUE(poisoned(above, 256));
    EXPECT_FALSE(poisoned(high, 64));
    EXPECT_EQ(Hunk_Alloc(256, 0), above);
    EXPECT_FALSE(poisoned(above, 256)) << "handed out again";
    Hunk_Clear();
    EXPECT_TRUE(poisoned(low, 128));
    EXPECT_TRUE(poisoned(high, 64));
    EXPECT_TRUE(poisoned(above, 256));
}

TEST(HunkPoisonDeath, WritesThroughReleasedPointersAreReported)
{
    EXPECT_DEATH(
        {
            Com_StartHunk();
            int *p = (int *)Hunk_Alloc(64, 0);
            Hunk_Clear();
            p[3] = 0;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            Com_StartHunk();
            Hunk_RecordMark();
            int *p = (int *)Hunk_Alloc(64, 0);
            Hunk_RewindToMark();
            p[0] = 0;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            Com_StartHunk();
            int *p = (int *)Hunk_AllocateTempMemory(64);
            Hunk_FreeTempMemory(p);
            p[1] = 0;
        },
        "use-after-poison");
}
#endif
