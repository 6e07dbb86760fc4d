// Bounded copies, formatting, comparisons, colour codes, path pieces, bits
// and byte order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "fixtures/print_capture.h"

TEST(Strings, CopyCutsZeroFillsAndTerminates)
{
    char buf[8];
    // The x filler makes written bytes tell apart from untouched ones. With a size of 4, three
    // characters and the terminator land in bytes 0 to 3.
    memset(buf, 'x', sizeof(buf));
    Ys_strncpyz(buf, "abcdef", 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'x'); // nothing past destsize is touched

    memset(buf, 'x', sizeof(buf));
    Ys_strncpyz(buf, "ab", sizeof(buf));
    // The zeros must run to the end of the given size, not stop at the terminator: "ab" in 8 bytes
    // leaves bytes 2 to 7 zero.
    for (int i = 2; i < 8; i++) {
        EXPECT_EQ(buf[i], 0) << i;
    }

    // One byte is the smallest size accepted and has room for the terminator alone; a size of 0 is
    // fatal.
    Ys_strncpyz(buf, "anything", 1);
    EXPECT_STREQ(buf, "");
}

// Each EXPECT_EXIT runs its call in a child process, so the fatal exit ends only the child, and
// the message is matched against what the child wrote to stderr.
TEST(StringsDeathTest, CopyRefusesBrokenCalls)
{
    char buf[4];
    EXPECT_EXIT(Ys_strncpyz(buf, nullptr, 4), testing::ExitedWithCode(1), "Ys_strncpyz: NULL src");
    EXPECT_EXIT(Ys_strncpyz(buf, "a", 0), testing::ExitedWithCode(1), "Ys_strncpyz: destsize < 1");
    // The destination already holds 7 characters while the call claims a size of 4. That is a
    // broken call and fatal, unlike appended text that does not fit, which is only cut.
    char over[8] = "abcdefg";
    EXPECT_EXIT(Ys_strcat(over, 4, "x"), testing::ExitedWithCode(1), "Ys_strcat: already overflowed");
}

TEST(Strings, ConcatenateStaysWithinSize)
{
    char buf[8] = "abc";
    Ys_strcat(buf, sizeof(buf), "de");
    EXPECT_STREQ(buf, "abcde");
    // Five characters are in place and 8 bytes hold seven plus the terminator, so only "fg" of the
    // five new ones is kept.
    Ys_strcat(buf, sizeof(buf), "fghij");
    EXPECT_STREQ(buf, "abcdefg");
    Ys_strcat(buf, sizeof(buf), "more"); // 7 characters in 8 bytes: no room, no error
    EXPECT_STREQ(buf, "abcdefg");
}

// The C library's snprintf is the oracle for what fits; a result that does
// not fit is announced with its full length.
static void CheckFormat(int size, const char *expectedFull, int ourLen, const char *ours, const char *printed)
{
    char theirs[128];
    snprintf(theirs, size, "%s", expectedFull);
    EXPECT_STREQ(ours, theirs) << expectedFull << " in " << size;
    // The return value is the length of the stored text, where snprintf would return the full
    // length.
    EXPECT_EQ(ourLen, (int)strlen(ours));
    char warning[64] = "";
    // A length equal to the size already overflows, since the terminator needs a byte. For
    // "-42-hello" in 7 bytes the stored text is "-42-he", the return value 6 and the warning
    // "overflow of 9 in 7".
    if ((int)strlen(expectedFull) >= size) {
        snprintf(warning, sizeof(warning), "Com_sprintf: overflow of %d in %d\n", (int)strlen(expectedFull),
                 size);
    }
    EXPECT_STREQ(printed, warning);
}

// The format arguments are expanded twice, once for the oracle and once for Com_sprintf, so they
// must have no side effects. The full result has to fit in 128 bytes, or the oracle itself would
// be cut and the expected length wrong.
#define CHECK_FORMAT(size, ...)                                                                              \
    do {                                                                                                     \
        char full[128], ours[128];                                                                           \
        snprintf(full, sizeof(full), __VA_ARGS__);                                                           \
        PrintCapture::Start();                                                                               \
        int len = Com_sprintf(ours, size, __VA_ARGS__);                                                      \
        CheckFormat(size, full, len, ours, PrintCapture::Stop());                                            \
    } while (0)

TEST(Strings, SprintfAgreesWithSnprintf)
{
    // The sizes fall on both sides of the results below. "%-10s|" makes 11 characters and so just
    // fails to fit in 11 bytes, "%5.2s!" makes 6 and fits in 7 but not in 5, and 64 holds all of
    // them.
    const int sizes[] = { 1, 2, 5, 7, 11, 64 };
    for (int size : sizes) {
        CHECK_FORMAT(size, "%d-%s", -42, "hello");
        CHECK_FORMAT(size, "%08.3f|%x", 3.14159, 0xbeefu);
        CHECK_FORMAT(size, "%-10s|", "abc");
        CHECK_FORMAT(size, "%c%c%c", 'x', 'y', 'z');
        CHECK_FORMAT(size, "%5.2s!", "abc");
        CHECK_FORMAT(size, "%%%i", 7);
        CHECK_FORMAT(size, "%s", "");
    }
}

TEST(StringsDeathTest, SprintfOfThirtyTwoThousandIsFatal)
{
    static char big[32001];
    memset(big, 'a', 32000);
    big[32000] = 0;
    char out[16];
    // The small output buffer is not what makes this fatal, as a result too long for it is only
    // cut and announced. The fatal limit is on the full formatted text: 32000 characters and a
    // terminator need 32001 bytes.
    EXPECT_EXIT(Com_sprintf(out, sizeof(out), "%s", big), testing::ExitedWithCode(1),
                "Com_sprintf: overflowed bigbuffer");
}

TEST(Strings, VaRingWrapsBeforeTheEnd)
{
    static char text[20001];
    memset(text, 'a', 20000);
    text[20000] = 0;
    // Whatever earlier formatting left, the second of two such texts starts
    // the ring anew.
    va("%s", text);
    // The call above left at least 20001 bytes of the 32000 in use, so another 20001 cannot follow
    // and this text must sit at offset 0.
    char *first = va("%s", text);
    text[15000] = 0;
    char *second = va("%s", text);
    EXPECT_EQ(second, first); // 20001 + 15000 would pass the end: back to 0
    EXPECT_EQ(strlen(second), 15000u);

    char *a = va("%d", 1);
    char *b = va("%d", 2);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    // Results are packed with no padding: "1" and its terminator take 2 bytes, so the next result
    // starts 2 bytes on.
    EXPECT_EQ(b, a + 2);

    // The longest result that fits at all.
    static char longest[32000];
    memset(longest, 'b', 31999);
    longest[31999] = 0;
    char *c = va("%s", longest);
    // With its terminator the text fills all 32000 bytes. Its length has to be read before the
    // next va call, which writes over the same start.
    EXPECT_EQ(strlen(c), 31999u);
    char *d = va("x");
    EXPECT_EQ(d, c); // the ring starts again
}

TEST(Strings, VaOverrunIsADropError)
{
    static char big[32001];
    memset(big, 'a', 32000);
    big[32000] = 0;
    // One character more than the longest text that fits. The error comes back to the test instead
    // of ending the process, so no child is needed; big is static, which lets the lambda use it
    // without a capture.
    EXPECT_EQ(RaisesError([] { va("%s", big); }), 1);
    EXPECT_STREQ(com_errorText, "Attempted to overrun string in call to va()\n");
}

TEST(Strings, Comparisons)
{
    // n limits the characters compared, and 99999 stands for no limit. Results are exactly -1, 0
    // or 1. "[" and "{" differ only in the bit that separates letter cases, yet must stay
    // different, and 0xe9 sorts after "a" because bytes compare as unsigned.
    struct Case {
        const char *a, *b;
        int n;
        int icase, exact;
    } cases[] = {
        { "ABC", "abd", 99999, -1, -1 }, { "abc", "ab", 99999, 1, 1 },  { "Hello", "hELLO", 99999, 0, -1 },
        { "abcX", "ABCy", 3, 0, 1 },     { "abcX", "abcy", 4, -1, -1 }, { "", "", 99999, 0, 0 },
        { "a", "", 99999, 1, 1 },        { "[", "{", 99999, -1, -1 },   { "\xe9", "a", 99999, 1, 1 },
        { "same", "same", 0, 0, 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ys_stricmpn(c.a, c.b, c.n), c.icase) << c.a << " " << c.b;
        EXPECT_EQ(Ys_strncmp(c.a, c.b, c.n), c.exact) << c.a << " " << c.b;
        // The Eq forms tell only equal from different. For "abc" against "ab" the ordered result
        // is 1 but this one is -1, so they cannot be used for sorting.
        EXPECT_EQ(Ys_stricmpnEq(c.a, c.b, c.n), c.icase ? -1 : 0);
    }
    EXPECT_EQ(Ys_stricmp("ABC", "abd"), -1);
    EXPECT_EQ(Ys_stricmp("abc", "ab"), 1);
    // A null on either side gives -1, so swapping the arguments does not flip the sign here.
    EXPECT_EQ(Ys_stricmp(nullptr, "a"), -1);
    EXPECT_EQ(Ys_stricmp("a", nullptr), -1);
    EXPECT_EQ(Ys_stricmpEq("MiXeD", "mixed"), 0);
    EXPECT_EQ(Ys_stricmpEq("MiXeD", "mixer"), -1);
}

TEST(Strings, CaseAndCharacterClasses)
{
    char text[] = "Mixed Case 123 \xc9";
    // Only ASCII letters change case; the byte 0xc9 passes through both conversions as it is.
    EXPECT_STREQ(Ys_strlwr(text), "mixed case 123 \xc9");
    EXPECT_STREQ(Ys_strupr(text), "MIXED CASE 123 \xc9");
    EXPECT_TRUE(Ys_isprint(' ') && Ys_isprint('~') && !Ys_isprint(127) && !Ys_isprint(31));
    EXPECT_TRUE(Ys_islower('a') && !Ys_islower('A') && Ys_isupper('Z') && !Ys_isupper('z'));
    EXPECT_TRUE(Ys_isalpha('q') && Ys_isalpha('Q') && !Ys_isalpha('1') && !Ys_isalpha(0xe9));

    const char *path = "a/b/c";
    EXPECT_EQ(Ys_strrchr(path, '/'), path + 3);
    EXPECT_EQ(Ys_strrchr(path, 'x'), nullptr);
    // Searching for the zero character finds the terminator, as the C library's strrchr does.
    EXPECT_EQ(Ys_strrchr(path, 0), path + 5);
}

TEST(Strings, ColourCodes)
{
    // A caret followed by anything but another caret or the end is a colour code. In "^1Red^^x"
    // the "^1" goes, "Red" counts 3, the next caret counts 1 because a caret follows it, and "^x"
    // goes: 4 in all. The visible length still counts tabs, newlines and high bytes, which
    // stripping removes, hence 6 against "abc".
    struct Case {
        const char *in, *stripped;
        int visible;
    } cases[] = {
        { "^1Red^^x", "Red^", 4 },
        { "plain", "plain", 5 },
        { "end^", "end^", 4 },
        { "^^", "^^", 2 },
        { "^7^3", "", 0 },
        { "a\tb\x80"
          "c\n",
          "abc", 6 },
        { "^\x80z", "z", 1 },
        { "", "", 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ys_VisibleLength(c.in), c.visible) << c.in;
        char buf[32];
        strcpy(buf, c.in);
        EXPECT_STREQ(Ys_StripColors(buf), c.stripped) << c.in;
    }
    EXPECT_EQ(Ys_VisibleLength(nullptr), 0);
    EXPECT_EQ(ColourIndex('1'), 1);
    // A digit above 7 still gets a colour: '9' shares the index of '1', eight below it.
    EXPECT_EQ(ColourIndex('9'), 1);
    EXPECT_FLOAT_EQ(textColours[ColourIndex(COLOUR_YELLOW)][0], 1.0f);
    EXPECT_FLOAT_EQ(textColours[ColourIndex(COLOUR_YELLOW)][2], 0.0f);
}

TEST(Strings, PathPieces)
{
    EXPECT_STREQ(Com_PathTail("maps/q/foo.bsp"), "foo.bsp");
    EXPECT_STREQ(Com_PathTail("foo.bsp"), "foo.bsp");
    EXPECT_STREQ(Com_PathTail("dir/"), "");

    char out[64];
    Com_CutExtension("maps/foo.bsp", out);
    EXPECT_STREQ(out, "maps/foo");
    // The cut is at the first dot, not the last.
    Com_CutExtension("a.b.c", out);
    EXPECT_STREQ(out, "a");
    Com_CutExtension("noext", out);
    EXPECT_STREQ(out, "noext");

    Com_StripFileName("maps/sub/foo.bsp", out);
    EXPECT_STREQ(out, "maps/sub/");
    // A slash at the very end is not taken as the end of the folder part, so applying the routine
    // to its own result goes up one level: "maps/sub/foo.bsp", "maps/sub/", "maps/".
    Com_StripFileName("maps/sub/", out);
    EXPECT_STREQ(out, "maps/");
    Com_StripFileName("foo", out);
    EXPECT_STREQ(out, "");
    Com_StripFileName("", out);
    EXPECT_STREQ(out, "");

    // Only a dot after the last slash counts as an extension, so "a.dir/file" gets one. A dot as
    // the very first character does not count, but one right after a slash does, which is why
    // ".hidden" and "x/.hidden" differ.
    struct Case {
        const char *in, *out;
    } cases[] = { { "autoexec", "autoexec.cfg" },     { "autoexec.cfg", "autoexec.cfg" },
                  { "a.dir/file", "a.dir/file.cfg" }, { ".hidden", ".hidden.cfg" },
                  { "x/.hidden", "x/.hidden" },       { "", ".cfg" } };
    for (const Case &c : cases) {
        char path[MAX_YsPATH];
        strcpy(path, c.in);
        Com_EnsureExtension(path, sizeof(path), ".cfg");
        EXPECT_STREQ(path, c.out) << c.in;
    }
    // Cut to the path size, never past it.
    char path[12] = "abcdefghij";
    PrintCapture::Start();
    // The full result would be 14 characters; 12 bytes keep 11 of them, so just the dot of the
    // extension survives. Whatever is printed about the cut is captured and not checked.
    Com_EnsureExtension(path, sizeof(path), ".cfg");
    PrintCapture::Stop();
    EXPECT_STREQ(path, "abcdefghij.");
}

TEST(Strings, BitsAndTriples)
{
    int32_t words[3] = { 0, 0, 0 };
    BitSet(words, 0);
    BitSet(words, 31);
    // Bit 33 is bit 1 of the second word, which gives that word the value 2.
    BitSet(words, 33);
    // Bit 31 is the sign bit of the word, so the comparison is made unsigned.
    EXPECT_EQ((uint32_t)words[0], 0x80000001u);
    EXPECT_EQ(words[1], 2);
    EXPECT_TRUE(BitIsSet(words, 31));
    EXPECT_TRUE(BitIsSet(words, 33));
    EXPECT_FALSE(BitIsSet(words, 32));
    BitClear(words, 31);
    EXPECT_EQ(words[0], 1);
    // Twenty records go round the ring twice and into a third turn. Nothing is read back; the test
    // asks only that the calls return.
    for (int i = 0; i < 20; i++) {
        Com_RecordTriple(i, i * 2, i * 3); // the ring of 8 wraps
    }
}

// The C library's network-order routines are the oracle.
TEST(ByteOrder, WorksBeforeAndAfterInit)
{
    // These calls come before this test's first ByteOrder_Init, so the routines must not depend on
    // it. The expected values of the Little routines hold on a little-endian host.
    EXPECT_EQ(LittleLong(0x12345678), 0x12345678);
    EXPECT_EQ(BigLong(0x12345678), (int32_t)htonl(0x12345678));
    // The second round shows that initialising again does not undo or reverse the swapping.
    for (int round = 0; round < 2; round++) {
        ByteOrder_Init();
        // Values with the top bit set are negative once cast, so a swap that let the sign spread
        // through a shift would fail here.
        const uint32_t longs[] = { 0, 1, 0x12345678u, 0x80000000u, 0xdeadbeefu, 0xffffffffu };
        for (uint32_t v : longs) {
            EXPECT_EQ((uint32_t)BigLong((int32_t)v), htonl(v));
            EXPECT_EQ((uint32_t)LittleLong((int32_t)v), v);
        }
        const uint16_t shorts[] = { 0, 1, 0x1234, 0x8000, 0xff00, 0xffff };
        for (uint16_t v : shorts) {
            EXPECT_EQ((uint16_t)BigShort((short)v), htons(v));
            EXPECT_EQ((uint16_t)LittleShort((short)v), v);
        }
        // Eight different bytes make any misplaced one show. The reversed constant is what a
        // little-endian host gives.
        EXPECT_EQ((uint64_t)BigLong64((int64_t)0x0102030405060708ull), 0x0807060504030201ull);
        EXPECT_EQ(LittleLong64(-5), -5);

        float f = 1.5f;
        byte bytes[4];
        float swapped = BigFloat(f);
        // The copy reads the bytes in memory order, where a big-endian float has its sign and
        // exponent first.
        memcpy(bytes, &swapped, 4);
        EXPECT_EQ(bytes[0], 0x3f); // 1.5f is 0x3fc00000
        EXPECT_EQ(bytes[1], 0xc0);
        // Swapping twice restores the value. The swapped bits, 0x0000c03f, form a denormal float,
        // so the routine must carry the bits through unchanged.
        EXPECT_EQ(BigFloat(swapped), f);
        EXPECT_EQ(LittleFloat(-2.25f), -2.25f);
    }
}

// The renderer, the bot library and the camera code call these directly,
// with these types; a change of signature must fail here first.
TEST(Strings, RoutinesTheLibrariesCallKeepTheirTypes)
{
    // The assignments are the real check and happen at compile time: a changed return type,
    // parameter or const no longer matches the pointer's type and the build stops.
    float (*normalize)(vector3_t) = VectorNormalize;
    float (*normalizeTo)(const vector3_t, vector3_t) = VectorNormalizeTo;
    void (*normalizeFast)(vector3_t) = VectorNormalizeFast;
    float (*rsqrt)(float) = Com_RSqrt;
    float (*distance)(const vector3_t, const vector3_t) = PointDistance;
    int (*compare)(const vector3_t, const vector3_t) = VectorCompare;
    void (*rotate)(const vector3_t, const vector3_t[3], vector3_t) = VectorRotate;
    void (*toAxis)(const vector3_t, vector3_t[3]) = AnglesToAxis;
    void (*toVectors)(const vector3_t, vector3_t, vector3_t, vector3_t) = AnglesToVectors;
    void (*toAngles)(const vector3_t, vector3_t) = VectorToAngles;
    float (*norm180)(float) = NormalizeAngle180;
    void (*aroundAxis)(vector3_t, const vector3_t, const vector3_t, float) = RotatePointAroundAxis;
    void (*ontoLine)(const vector3_t, const vector3_t, const vector3_t, vector3_t) = ProjectPointOntoLine;
    float (*radius)(const vector3_t, const vector3_t) = RadiusFromBounds;
    float (*acosClamped)(float) = Com_ClampedAcos;
    int (*pack)(float, float, float, float) = PackColorRGBA;
    short (*littleShort)(short) = LittleShort;
    int32_t (*littleLong)(int32_t) = LittleLong;
    float (*littleFloat)(float) = LittleFloat;
    void (*copy)(char *, const char *, int) = Ys_strncpyz;
    void (*cat)(char *, int, const char *) = Ys_strcat;
    int (*icmp)(const char *, const char *) = Ys_stricmp;
    int (*icmpn)(const char *, const char *, int) = Ys_stricmpn;
    int (*format)(char *, int, const char *, ...) = Com_sprintf;
    char *(*vaFormat)(const char *, ...) = va;
    char *(*parse)(const char **, int) = Com_ParseToken;
    void (*skipBlock)(const char **) = Com_SkipBlock;
    int (*strip)(char *) = Com_StripComments;
    void (*ensure)(char *, int, const char *) = Com_EnsureExtension;
    // Collecting the pointers gives each a use. Casting a function pointer to void * is only
    // conditionally supported by C++, but POSIX platforms allow it.
    const void *all[] = { (void *)normalize,   (void *)normalizeTo, (void *)normalizeFast, (void *)rsqrt,
                          (void *)distance,    (void *)compare,     (void *)rotate,        (void *)toAxis,
                          (void *)toVectors,   (void *)toAngles,    (void *)norm180,       (void *)aroundAxis,
                          (void *)ontoLine,    (void *)radius,      (void *)acosClamped,   (void *)pack,
                          (void *)littleShort, (void *)littleLong,  (void *)littleFloat,   (void *)copy,
                          (void *)cat,         (void *)icmp,        (void *)icmpn,         (void *)format,
                          (void *)vaFormat,    (void *)parse,       (void *)skipBlock,     (void *)strip,
                          (void *)ensure };
    // The address of a function is not null, so this loop passes once the test has compiled and
    // linked.
    for (const void *p : all) {
        EXPECT_NE(p, nullptr);
    }
}
