// Info strings: lookups, removal, setting, limits and hostile input.
#include <gtest/gtest.h>

#include <cstring>

#include "core/common.h"
#include "fixtures/print_capture.h"

// Exercises the info string routines on text made of alternating backslash-separated keys and
// values. Lookups leave the string alone, while removal and setting edit the caller's buffer in
// place, so most tests fill a local array, call a routine and compare the whole text. Setting is
// removal followed by an append, which is why the order of pairs and the length after a refusal
// are checked. Errors are observed through RaisesError and com_errorText, and printed refusals
// through PrintCapture, which has to be started before the call and stopped to get the text.
TEST(Info, ValueForKeyIgnoresCaseAndTakesTheFirstPair)
{
    // Four pairs: Name=x, name=y, an empty value for "empty" (the two backslashes in a row), and
    // last=z.
    const char *info = "\\Name\\x\\name\\y\\empty\\\\last\\z";
    EXPECT_STREQ(Info_ValueForKey(info, "NAME"), "x");
    EXPECT_STREQ(Info_ValueForKey(info, "last"), "z");
    EXPECT_STREQ(Info_ValueForKey(info, "empty"), "");
    EXPECT_STREQ(Info_ValueForKey(info, "absent"), "");
    EXPECT_STREQ(Info_ValueForKey("a\\1\\b\\2", "a"), "1"); // leading backslash optional
    // A key at the end of the text with no value reads as empty, the same result as an absent key.
    EXPECT_STREQ(Info_ValueForKey("\\lonely", "lonely"), "");
    EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
    EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");

    // Two results can be held at once.
    const char *first = Info_ValueForKey(info, "name");
    // This call must not overwrite the text that first points to, so the two results need separate
    // storage.
    const char *second = Info_ValueForKey(info, "last");
    EXPECT_STREQ(first, "x");
    EXPECT_STREQ(second, "z");
}

TEST(Info, OversizeStringsAreDropErrors)
{
    // Static, so the captureless lambdas below can name it. The extra byte holds the terminator
    // after BIG_INFO_STRING characters, one character more than the limit allows.
    static char big[BIG_INFO_STRING + 1];
    memset(big, 'a', BIG_INFO_STRING);
    big[BIG_INFO_STRING] = 0;
    EXPECT_EQ(RaisesError([] { Info_ValueForKey(big, "a"); }), 1);
    EXPECT_STREQ(com_errorText, "Info_ValueForKey: oversize infostring");

    static char small[MAX_INFO_STRING + 1];
    memset(small, 'a', MAX_INFO_STRING);
    small[MAX_INFO_STRING] = 0;
    // The same buffer goes to the setter next and must still be oversize there, so the error has
    // to come before any edit shortens it.
    EXPECT_EQ(RaisesError([] { Info_RemoveKey(small, "a"); }), 1);
    EXPECT_STREQ(com_errorText, "Info_RemoveKey: oversize infostring");
    EXPECT_EQ(RaisesError([] { Info_SetValueForKey(small, "a", "b"); }), 1);
    EXPECT_STREQ(com_errorText, "Info_SetValueForKey: oversize infostring");
}

TEST(Info, BigOversizeStringsAreDropErrors)
{
    static char big[BIG_INFO_STRING + 1];
    memset(big, 'a', BIG_INFO_STRING);
    big[BIG_INFO_STRING] = 0;
    EXPECT_EQ(RaisesError([] { Info_RemoveKey_Big(big, "a"); }), 1);
    EXPECT_STREQ(com_errorText, "Info_RemoveKey_Big: oversize infostring");
    EXPECT_EQ(RaisesError([] { Info_SetValueForKey_Big(big, "a", "b"); }), 1);
    EXPECT_STREQ(com_errorText, "Info_SetValueForKey: oversize infostring");
    // Just below the limit is fine.
    big[BIG_INFO_STRING - 1] = 0;
    // One character shorter, the string passes: the length must be strictly below BIG_INFO_STRING,
    // leaving room for the terminator.
    EXPECT_EQ(RaisesError([] { Info_RemoveKey_Big(big, "a"); }), 0);
}

TEST(Info, RemoveKeyTakesEveryPairOfThatName)
{
    struct Case {
        const char *in, *key, *out;
    } cases[] = {
        { "\\Name\\x\\name\\y", "name", "" },
        { "\\a\\1\\b\\2\\c\\3", "b", "\\a\\1\\c\\3" },
        { "\\a\\1\\b\\2\\c\\3", "a", "\\b\\2\\c\\3" },
        { "\\a\\1\\b\\2\\c\\3", "c", "\\a\\1\\b\\2" },
        { "a\\1\\b\\2", "a", "\\b\\2" },
        { "\\a\\1\\b\\2", "missing", "\\a\\1\\b\\2" },
        { "\\a\\1\\b\\2", "a\\1", "\\a\\1\\b\\2" }, // a key holding a backslash removes nothing
        { "\\ab\\1\\a\\2", "a", "\\ab\\1" },        // whole keys only
        { "\\x\\1\\X\\2\\y\\3\\x\\4", "x", "\\y\\3" },
    };
    // Both removal routines must give the same text. In the last row, removing "x" takes \x\1,
    // \X\2 and \x\4 and leaves only \y\3.
    for (const Case &c : cases) {
        char s[MAX_INFO_STRING];
        strcpy(s, c.in);
        Info_RemoveKey(s, c.key);
        EXPECT_STREQ(s, c.out) << c.in << " - " << c.key;
        // The first removal edited s in place, so the input is copied in again for the second
        // routine.
        strcpy(s, c.in);
        Info_RemoveKey_Big(s, c.key);
        EXPECT_STREQ(s, c.out) << c.in << " - " << c.key;
    }
}

TEST(Info, SetValueMovesReplacesAndRemoves)
{
    char s[MAX_INFO_STRING] = "\\a\\1\\b\\2";
    // The old pair is cut out and the new one appended, so a moves behind b: \a\1\b\2 becomes
    // \b\2\a\3.
    Info_SetValueForKey(s, "a", "3");
    EXPECT_STREQ(s, "\\b\\2\\a\\3");
    // An empty value removes the pair and appends nothing; a null value does the same below.
    Info_SetValueForKey(s, "b", "");
    EXPECT_STREQ(s, "\\a\\3");
    Info_SetValueForKey(s, "a", nullptr);
    EXPECT_STREQ(s, "");
    Info_SetValueForKey(s, "new", "value with spaces");
    EXPECT_STREQ(Info_ValueForKey(s, "new"), "value with spaces");
}

// A peer cannot keep a pair ahead of one the engine sets under another
// spelling of the same key.
TEST(Info, ForgedKeyInAnotherCaseIsReplaced)
{
    char s[MAX_INFO_STRING] = "\\IP\\1.2.3.4\\name\\player\\Ip\\9.9.9.9";
    Info_SetValueForKey(s, "ip", "5.6.7.8");
    EXPECT_STREQ(Info_ValueForKey(s, "ip"), "5.6.7.8");
    EXPECT_STREQ(s, "\\name\\player\\ip\\5.6.7.8");

    char big[BIG_INFO_STRING] = "\\IP\\1.2.3.4";
    Info_SetValueForKey_Big(big, "ip", "5.6.7.8");
    EXPECT_STREQ(big, "\\ip\\5.6.7.8");
}

TEST(Info, RefusedCharactersLeaveTheStringAlone)
{
    struct Case {
        const char *key, *value, *message;
    } cases[] = {
        { "a\\b", "v", "Can't use keys or values with a \\\n" },
        { "k", "v\\w", "Can't use keys or values with a \\\n" },
        { "k;", "v", "Can't use keys or values with a semicolon\n" },
        { "k", "v;quit", "Can't use keys or values with a semicolon\n" },
        { "k\"", "v", "Can't use keys or values with a \"\n" },
        { "k", "\"v", "Can't use keys or values with a \"\n" },
        { "k", "a\\b;c", "Can't use keys or values with a \\\n" }, // the backslash is named first
    };
    for (const Case &c : cases) {
        char s[MAX_INFO_STRING] = "\\k\\old";
        PrintCapture::Start();
        Info_SetValueForKey(s, c.key, c.value);
        EXPECT_STREQ(PrintCapture::Stop(), c.message) << c.key << " " << c.value;
        // Rows with key "k" name the pair already present, so this also shows that the characters
        // are checked before the old pair is removed.
        EXPECT_STREQ(s, "\\k\\old");
    }
    // Validity concerns the whole string, where backslashes are separators and therefore accepted;
    // a semicolon or a double quote is not.
    EXPECT_TRUE(Info_IsValid("\\a\\b"));
    EXPECT_FALSE(Info_IsValid("\\a\\b;c"));
    EXPECT_FALSE(Info_IsValid("\\a\\\"b"));
}

TEST(Info, LengthLimits)
{
    // 1000 characters refuse a 30-character pair.
    char s[MAX_INFO_STRING];
    strcpy(s, "\\fill\\");
    memset(s + 6, 'f', 994);
    s[1000] = 0;
    char value[64];
    memset(value, 'v', 25);
    value[25] = 0;
    PrintCapture::Start();
    Info_SetValueForKey(s, "key", value); // "\key\" + 25 = 30 characters
    EXPECT_STREQ(PrintCapture::Stop(), "Info string length exceeded\n");
    EXPECT_EQ(strlen(s), 1000u);

    // A refused new value still removes the old pair.
    memcpy(s, "\\key\\old\\", 9); // the filler becomes a pair of its own
    // Removing \key\old takes 8 characters and leaves 992. The new pair is 5 + 40 = 45, for a
    // total of 1037, which is refused. With the earlier 25-character value the total would be
    // 1022, a length shown to fit below.
    memset(value, 'v', 40);
    value[40] = 0;
    PrintCapture::Start();
    Info_SetValueForKey(s, "key", value);
    EXPECT_STREQ(PrintCapture::Stop(), "Info string length exceeded\n");
    EXPECT_STREQ(Info_ValueForKey(s, "key"), "");
    EXPECT_EQ(strlen(s), 1000u - strlen("\\key\\old"));

    // A pair that just fits: 1023 characters in all.
    char t[MAX_INFO_STRING] = "";
    char longValue[1024];
    memset(longValue, 'w', 1019);
    longValue[1019] = 0;
    Info_SetValueForKey(t, "k", longValue);
    EXPECT_EQ(strlen(t), 1022u);
    Info_SetValueForKey(t, "k", "x");
    EXPECT_STREQ(t, "\\k\\x");

    static char big[BIG_INFO_STRING] = "";
    static char bigValue[BIG_INFO_STRING];
    memset(bigValue, 'b', 8000);
    bigValue[8000] = 0;
    Info_SetValueForKey_Big(big, "k", bigValue);
    EXPECT_EQ(strlen(big), 8003u);
    PrintCapture::Start();
    Info_SetValueForKey_Big(big, "other", bigValue + 7800);
    EXPECT_STREQ(PrintCapture::Stop(), "BIG Info string length exceeded\n");
}

TEST(Info, ReadNextPairWalksTheString)
{
    const char *s = "\\a\\1\\bb\\22\\last";
    // Info_ReadNextPair is given no buffer sizes, so both arrays are as large as the longest
    // string allowed.
    char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
    const char *expected[][2] = { { "a", "1" }, { "bb", "22" }, { "last", "" } };
    for (auto &e : expected) {
        ASSERT_TRUE(*s);
        // The call moves s past the pair it read, so repeated calls walk the string. The final key
        // has no value and gives an empty one.
        Info_ReadNextPair(&s, key, value);
        EXPECT_STREQ(key, e[0]);
        EXPECT_STREQ(value, e[1]);
    }
    EXPECT_EQ(*s, 0);
    // At the end of the string both outputs are still written: key held "last" until now and must
    // become empty.
    Info_ReadNextPair(&s, key, value);
    EXPECT_STREQ(key, "");
    EXPECT_STREQ(value, "");
}

// Random bytes (backslashes likely) through every routine: they must stay
// within their buffers and keep the string within its limit.
TEST(Info, RandomInputStaysInBounds)
{
    // A fixed seed makes each run use the same strings, so a failing round can be repeated.
    int seed = 1234;
    const char alphabet[] = "\\\\\\ab;\"c\x01\xff";
    for (int round = 0; round < 3000; round++) {
        char s[MAX_INFO_STRING];
        // The mask clears the sign bit, since a negative remainder would give a negative length.
        // The result is at most MAX_INFO_STRING - 2.
        int len = (Com_Rand(&seed) & 0x7fffffff) % (MAX_INFO_STRING - 1);
        for (int i = 0; i < len; i++) {
            // Three of the ten characters are backslashes; subtracting 1 from sizeof keeps the
            // terminator out of the choice.
            s[i] = alphabet[(Com_Rand(&seed) & 0xffff) % (sizeof(alphabet) - 1)];
        }
        s[len] = 0;
        // Indexes 3 to 5 of the alphabet are a, b and the semicolon, so some rounds also take the
        // setter's refusal path.
        char key[4] = { alphabet[(Com_Rand(&seed) & 0xff) % 3 + 3], 0, 0, 0 };
        Info_ValueForKey(s, key);
        const char *p = s;
        static char k[BIG_INFO_STRING], v[BIG_INFO_STRING];
        // Ends only if each call moves p forward, even over runs of backslashes and empty keys.
        while (*p) {
            Info_ReadNextPair(&p, k, v);
        }
        // Refused keys and exceeded lengths print messages here; capturing keeps them out of the
        // test output.
        PrintCapture::Start();
        Info_SetValueForKey(s, key, "value");
        Info_RemoveKey(s, "b");
        PrintCapture::Stop();
        ASSERT_LT(strlen(s), (size_t)MAX_INFO_STRING);
    }
}
