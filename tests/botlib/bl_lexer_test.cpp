// The script lexer: every token kind, escapes, limits and hostile texts.
#include <random>

#include "fixtures/botlib/bl_fixture.h"
#include "botlib/bl_lexer.h"

using namespace blfix;

TEST_F(BotLib, LexerReadsEveryKindOfNumber)
{
    // A leading 0 means octal only if the digits allow it: 017 is 15, but 019 is decimal 19, and a
    // lone 0 counts as octal. Values wrap at 32 bits, so 4294967296 gives 0 and 0x100000001 gives
    // 1, in the float value as well. Length suffixes are recorded in the subtype and dropped from
    // the text, so 10ul reads as "10".
    struct {
        const char *text;
        int subtype;
        uint32_t intValue;
        double floatValue;
        const char *tokenText;
    } rows[] = {
        { "0x1F", LEXNUM_HEX | LEXNUM_INTEGER, 31, 31, "0x1F" },
        { "0XfF", LEXNUM_HEX | LEXNUM_INTEGER, 255, 255, "0XfF" },
        { "0b101", LEXNUM_BINARY | LEXNUM_INTEGER, 5, 5, "0b101" },
        { "017", LEXNUM_OCTAL | LEXNUM_INTEGER, 15, 15, "017" },
        { "019", LEXNUM_DECIMAL | LEXNUM_INTEGER, 19, 19, "019" },
        { "0", LEXNUM_OCTAL | LEXNUM_INTEGER, 0, 0, "0" },
        { "42", LEXNUM_DECIMAL | LEXNUM_INTEGER, 42, 42, "42" },
        { ".5", LEXNUM_DECIMAL | LEXNUM_FLOAT, 0, 0.5, ".5" },
        { "5.", LEXNUM_DECIMAL | LEXNUM_FLOAT, 5, 5, "5." },
        { "2.75", LEXNUM_DECIMAL | LEXNUM_FLOAT, 2, 2.75, "2.75" },
        { "1.2.3", LEXNUM_DECIMAL | LEXNUM_FLOAT, 0, 1.2, "1.2.3" },
        { "10ul", LEXNUM_DECIMAL | LEXNUM_INTEGER | LEXNUM_LONG | LEXNUM_UNSIGNED, 10, 10, "10" },
        { "7L", LEXNUM_DECIMAL | LEXNUM_INTEGER | LEXNUM_LONG, 7, 7, "7" },
        { "4294967295", LEXNUM_DECIMAL | LEXNUM_INTEGER, 4294967295u, 4294967295.0, "4294967295" },
        { "4294967296", LEXNUM_DECIMAL | LEXNUM_INTEGER, 0, 0, "4294967296" },
        { "0x100000001", LEXNUM_HEX | LEXNUM_INTEGER, 1, 1, "0x100000001" },
    };
    for (auto &row : rows) {
        std::vector<Tok> t = Lex(row.text);
        ASSERT_EQ(t.size(), 1u) << row.text;
        EXPECT_EQ(t[0].type, LEXTOK_NUMBER) << row.text;
        EXPECT_EQ(t[0].subtype, row.subtype) << row.text;
        EXPECT_EQ(t[0].intValue, row.intValue) << row.text;
        EXPECT_DOUBLE_EQ(t[0].floatValue, row.floatValue) << row.text;
        EXPECT_EQ(t[0].text, row.tokenText) << row.text;
    }
    // Neither the wrapped values nor the second dot in 1.2.3 cause a message.
    EXPECT_EQ(Printed(), "");
    // A 'u' on a float is not a suffix; the letters that follow start a name.
    std::vector<Tok> t = Lex("1.5u 3lu");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].text, "u");
    // The suffix letters may come in either order: lu here sets the same flags as ul in the table.
    EXPECT_EQ(t[2].subtype, LEXNUM_DECIMAL | LEXNUM_INTEGER | LEXNUM_LONG | LEXNUM_UNSIGNED);
}

TEST_F(BotLib, LexerReadsStringsLiteralsAndEscapes)
{
    // Neighbouring strings join even across a line break, but the literal between them keeps the
    // last string separate. Numeric escapes without an x are decimal, so \65 and \x41 both give A.
    std::vector<Tok> t = Lex("\"a\"\n\"b\" 'c' \"\\x41\\n\\t\\\\\\\"\\'\\?\\65\"");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].type, LEXTOK_STRING);
    EXPECT_EQ(t[0].text, "\"ab\"");
    // For strings and literals the subtype is the length with both quotes: "ab" counts 4 and 'c'
    // counts 3.
    EXPECT_EQ(t[0].subtype, 4);
    EXPECT_EQ(t[1].type, LEXTOK_LITERAL);
    EXPECT_EQ(t[1].text, "'c'");
    EXPECT_EQ(t[1].subtype, 3);
    EXPECT_EQ(t[2].text, "\"A\n\t\\\"'?A\"");

    t = Lex("\"a\" /* c */ \"b\"", LEXFL_NOSTRINGJOIN);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].text, "\"b\"");

    // Backslashes are plain characters when escapes are off.
    t = Lex("\"a\\nb\"", LEXFL_NOESCAPES);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "\"a\\nb\"");
    EXPECT_EQ(Printed(), "");

    // An unknown escape yields a zero and reads the letter again.
    lexScript_t *script = Lex_LoadMemory("\"\\q\"", 4, "esc.c");
    scriptToken_t token;
    ASSERT_TRUE(Lex_ReadToken(script, &token));
    // The zero ends the text early for any C string function, so the rest of the token has to be
    // looked at from index 2.
    EXPECT_EQ(token.text[1], 0);
    EXPECT_STREQ(token.text + 2, "q\"");
    EXPECT_EQ(Printed(), "3:file esc.c, line 1: unknown escape char\n");
    Lex_Free(script);

    t = Lex("\"\\x1ff\" \"\\300\"");
    ASSERT_EQ(t.size(), 1u); // two strings on one line join
    // 0x1ff is 511 and the decimal escape 300 is also above a byte. Both are capped at 255, each
    // with its own warning, and the token is still returned.
    EXPECT_EQ((unsigned char)t[0].text[1], 255);
    EXPECT_EQ((unsigned char)t[0].text[2], 255);
    EXPECT_EQ(Printed(), "2:file lex.c, line 1: too large value in escape character\n"
                         "2:file lex.c, line 1: too large value in escape character\n");
}

TEST_F(BotLib, LexerReadsNamesAndLongestPunctuation)
{
    // The longest match wins: >>= is one token, not >> and =. For names the subtype is the length,
    // which is why _x9 expects 3.
    std::vector<Tok> t = Lex(">>= a->b _x9 ... ## \\ $ # >>");
    std::vector<std::pair<int, int>> want = {
        { LEXTOK_PUNCTUATION, P_RSHIFT_ASSIGN },
        { LEXTOK_NAME, 1 },
        { LEXTOK_PUNCTUATION, P_POINTERREF },
        { LEXTOK_NAME, 1 },
        { LEXTOK_NAME, 3 },
        { LEXTOK_PUNCTUATION, P_PARMS },
        { LEXTOK_PUNCTUATION, P_PRECOMPMERGE },
        { LEXTOK_PUNCTUATION, P_BACKSLASH },
        { LEXTOK_PUNCTUATION, P_DOLLAR },
        { LEXTOK_PUNCTUATION, P_PRECOMP },
        { LEXTOK_PUNCTUATION, P_RSHIFT },
    };
    // A wrong count has to stop the test here, since the loop below indexes t by the size of want.
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(t[i].type, want[i].first) << i;
        EXPECT_EQ(t[i].subtype, want[i].second) << i;
    }
    // Every entry of the default list reads as itself with its id.
    for (const lexPunctuation_t *p = lex_defaultPunctuations; p->text; p++) {
        t = Lex(std::string(p->text) + " ");
        ASSERT_EQ(t.size(), 1u) << p->text;
        EXPECT_EQ(t[0].subtype, p->id) << p->text;
    }
    // A byte above 127 is white space.
    t = Lex("ab\xc8"
            "cd");
    // The text is written as two literals because c and d are hex digits, which the \x escape
    // would otherwise take in.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "ab");
    EXPECT_EQ(t[1].text, "cd");
}

TEST_F(BotLib, LexerErrorsNameTheFileAndLine)
{
    // MAX_TOKEN is 1024, but the usable length differs by kind. A string of 1021 letters has 1023
    // characters with its quotes and is refused, as is a number of 1023 digits, while a name is
    // refused only from 1024.
    struct {
        // The text is a std::string because the long rows are built at run time and have to
        // outlive the initialiser.
        std::string text;
        const char *message;
    } rows[] = {
        { "\n\"abc", "3:file lex.c, line 2: missing trailing quote\n" },
        { "\"ab\ncd\"", "3:file lex.c, line 1: newline inside string \"ab\n" },
        { "x @", "3:file lex.c, line 1: can't read token\n" },
        { "\"" + std::string(1021, 'a') + "\"",
          "3:file lex.c, line 1: string longer than MAX_TOKEN = 1024\n" },
        { std::string(1024, 'n'), "3:file lex.c, line 1: name longer than MAX_TOKEN = 1024\n" },
        { std::string(1023, '1'), "3:file lex.c, line 1: number longer than MAX_TOKEN = 1024\n" },
        { "0x" + std::string(1022, 'f'),
          "3:file lex.c, line 1: hexadecimal number longer than MAX_TOKEN = 1024\n" },
        { "0b" + std::string(1022, '1'),
          "3:file lex.c, line 1: binary number longer than MAX_TOKEN = 1024\n" },
    };
    for (auto &row : rows) {
        // The tokens are dropped, as only the message matters. Printed() also empties the buffer,
        // so each row sees just its own output.
        Lex(row.text);
        EXPECT_EQ(Printed(), row.message) << row.text.substr(0, 20);
    }
    // The longest texts that fit.
    EXPECT_EQ(Lex("\"" + std::string(1020, 'a') + "\"")[0].subtype, 1022);
    // One character less than the refused row. The string above fits at 1020 letters plus two
    // quotes, and the number below at 1022 digits.
    EXPECT_EQ(Lex(std::string(1023, 'n'))[0].subtype, 1023);
    EXPECT_EQ(Lex(std::string(1022, '1')).size(), 1u);
    EXPECT_EQ(Printed(), "");

    lexScript_t *script = Lex_LoadMemory("@", 1, "quiet.c");
    // The flag has to be set before the first read. It silences the message only: the @ still
    // gives no token.
    Lex_SetFlags(script, LEXFL_NOERRORS);
    EXPECT_EQ(LexAll(script).size(), 0u);
    Lex_Free(script);
    EXPECT_EQ(Printed(), "");
}

TEST_F(BotLib, FilesLoseTheirCommentsBeforeReading)
{
    g_files["c.c"] = "a /* one\ntwo\nthree */ b\n// line\nc";
    lexScript_t *script = Lex_LoadFile("c.c");
    ASSERT_NE(script, nullptr);
    // The host's file is closed once the text is in memory, before any token is read.
    EXPECT_EQ(g_openFiles, 0);
    scriptToken_t t;
    ASSERT_TRUE(Lex_ReadToken(script, &t));
    ASSERT_TRUE(Lex_ReadToken(script, &t));
    EXPECT_STREQ(t.text, "b");
    EXPECT_EQ(t.line, 1);
    ASSERT_TRUE(Lex_ReadToken(script, &t));
    EXPECT_STREQ(t.text, "c");
    EXPECT_EQ(t.line, 3);
    EXPECT_EQ(t.linesCrossed, 2);
    EXPECT_TRUE(Lex_AtEnd(script));
    Lex_Free(script);
    EXPECT_EQ(Lex_LoadFile("absent.c"), nullptr);

    // Memory scripts keep their comments, which the reader skips.
    std::vector<Tok> toks = Lex("a /* x\ny */ b // z\nc");
    ASSERT_EQ(toks.size(), 3u);
    // Also shows that the failed load of absent.c left no memory behind.
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, ExpectAndCheckRoutines)
{
    // The calls below depend on their order, as each starts where the one before stopped. An
    // Expect call uses up the token even when it does not match, while a Check call puts a token
    // that does not match back.
    lexScript_t *script = Lex_LoadMemory("1.5 { x ) 7", 11, "e.c");
    scriptToken_t t;
    EXPECT_FALSE(Lex_ExpectType(script, LEXTOK_NUMBER, LEXNUM_DECIMAL | LEXNUM_INTEGER, &t));
    EXPECT_EQ(Printed(), "3:file e.c, line 1: expected decimal integer, found 1.5\n");
    EXPECT_FALSE(Lex_CheckString(script, "}"));
    EXPECT_TRUE(Lex_CheckString(script, "{"));
    EXPECT_FALSE(Lex_ExpectType(script, LEXTOK_STRING, 0, &t));
    EXPECT_EQ(Printed(), "3:file e.c, line 1: expected a string, found x\n");
    EXPECT_FALSE(Lex_ExpectType(script, LEXTOK_PUNCTUATION, P_BRACECLOSE, &t));
    EXPECT_EQ(Printed(), "3:file e.c, line 1: expected }, found )\n");
    // The failed expectation above already took the bracket, so it is put back for the next call
    // to find.
    Lex_UnreadLast(script);
    EXPECT_TRUE(Lex_ExpectString(script, ")"));
    // The 7 is an integer, so the check fails and leaves it for the next line to take.
    EXPECT_FALSE(Lex_CheckType(script, LEXTOK_NUMBER, LEXNUM_FLOAT, &t));
    EXPECT_TRUE(Lex_CheckType(script, LEXTOK_NUMBER, LEXNUM_INTEGER, &t));
    EXPECT_EQ(t.intValue, 7u);
    EXPECT_FALSE(Lex_ExpectAny(script, &t));
    EXPECT_EQ(Printed(), "3:file e.c, line 1: couldn't read expected token\n");
    EXPECT_FALSE(Lex_ExpectString(script, "z"));
    EXPECT_EQ(Printed(), "3:file e.c, line 1: couldn't find expected z\n");
    EXPECT_STREQ(Lex_PunctuationText(script, P_LOGIC_AND), "&&");
    EXPECT_STREQ(Lex_PunctuationText(script, 99), "unkown punctuation");

    Lex_Reset(script);
    // Skipping until a token also reads that token, so the next read gives the 7.
    EXPECT_TRUE(Lex_SkipUntil(script, ")"));
    EXPECT_EQ(Lex_ReadSignedInt(script), 7);
    Lex_Reset(script);
    EXPECT_DOUBLE_EQ(Lex_ReadSignedFloat(script), 1.5);
    // Unlike Lex_SkipUntil this searches the raw text, here across two tokens, and stops in front
    // of the match rather than after it.
    EXPECT_TRUE(Lex_SkipTo(script, "x )"));
    EXPECT_EQ(*script->scriptPtr, 'x');
    Lex_Free(script);

    char empty[1] = "";
    Lex_StripDoubleQuotes(empty);
    EXPECT_STREQ(empty, "");
    char quoted[] = "\"ab\"";
    Lex_StripDoubleQuotes(quoted);
    EXPECT_STREQ(quoted, "ab");
    // A lone quote is both the first and the last character. It may be removed only once, leaving
    // an empty text.
    char single[] = "'";
    Lex_StripSingleQuotes(single);
    EXPECT_STREQ(single, "");
}

TEST_F(BotLib, PrimitiveModeTakesRunsUpToSemicolons)
{
    // In primitive mode a run goes on through punctuation until white space or a semicolon, and
    // its type is 0. Quoted strings and numbers are still recognised, and each semicolon is a
    // token of its own.
    std::vector<Tok> t = Lex("a.b-c;d \"s t\" 12;;", LEXFL_PRIMITIVE);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].text, "a.b-c");
    EXPECT_EQ(t[0].type, 0);
    EXPECT_EQ(t[1].text, ";");
    EXPECT_EQ(t[2].text, "d");
    EXPECT_EQ(t[3].type, LEXTOK_STRING);
    EXPECT_EQ(t[4].type, LEXTOK_NUMBER);
    EXPECT_EQ(t[6].text, ";");
}

TEST_F(BotLib, RandomBytesNeverCrashTheLexer)
{
    // The fixed seed gives the same byte sequence on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    // Characters that start or end tokens, escapes and comments are gathered here so that even
    // rounds hit those paths often. Odd rounds draw from all 256 byte values, zero included.
    const char alphabet[] = "\"'\\/*\n x0.9aZ_#$<>=|&-+(){}\x80\xff";
    for (int round = 0; round < 400; round++) {
        std::string text;
        // Lengths run from 0 to 299, so empty scripts can occur too.
        int len = rng() % 300;
        for (int i = 0; i < len; i++)
            text += round % 2 ? (char)(rng() % 256) : alphabet[rng() % (sizeof(alphabet) - 1)];
        for (int flags : { 0, LEXFL_PRIMITIVE, LEXFL_NOSTRINGJOIN | LEXFL_NOESCAPES }) {
            lexScript_t *script = Lex_LoadMemory(text.data(), (int)text.size(), "rnd.c");
            // Both kinds of message are switched off, which the last check of this test relies on.
            Lex_SetFlags(script, flags | LEXFL_NOERRORS | LEXFL_NOWARNINGS);
            scriptToken_t t;
            int reads = 0;
            char *before = script->scriptPtr;
            while (Lex_ReadToken(script, &t)) {
                // If a successful read left the pointer in place, this loop would not end.
                ASSERT_GT(script->scriptPtr, before) << "a read did not move on";
                ASSERT_LT(strlen(t.text), (size_t)MAX_TOKEN);
                before = script->scriptPtr;
                reads++;
            }
            // The pointer may come to rest on the end of the script but not beyond it.
            ASSERT_LE(script->scriptPtr, script->end);
            Lex_Free(script);
        }
    }
    EXPECT_TRUE(g_zone.empty());
    EXPECT_EQ(Printed(), "");
}
