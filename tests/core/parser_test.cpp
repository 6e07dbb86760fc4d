// The text tokenizer: tokens, comments, quotes, line breaks, limits,
// blocks, matrices and comment stripping.
#include <gtest/gtest.h>

#include <cstring>

#include "core/common.h"
#include "fixtures/print_capture.h"

// All tokens of text, joined with '|'.
static const char *AllTokens(const char *text)
{
    // The result lives in one static buffer, so it is good until the next call. Nothing checks its
    // size.
    static char out[100000];
    out[0] = 0;
    const char *p = text;
    // The bound ends the loop even if the tokenizer never reports the end of the text.
    for (int n = 0; n < 4000; n++) {
        const char *token = Com_Parse(&p);
        // The end shows in the pointer turning null and not in an empty token, since a pair of
        // quotes with nothing between them is a real token that is empty.
        if (!p) {
            break;
        }
        // Tests the count and not whether out is empty, so an empty first token still gets its
        // separator, as in "|empty".
        if (n) {
            strcat(out, "|");
        }
        strcat(out, token);
    }
    return out;
}

TEST(Parser, TokenTable)
{
    struct Case {
        const char *text, *tokens;
    } cases[] = {
        { "a//b\nc", "a//b|c" },
        { "\"x y\" z", "x y|z" },
        { "// whole line\nnext", "next" },
        { "/* block */ after", "after" },
        { "/* two\nlines */ after", "after" },
        { "before /* never closed", "before" },
        { "a/*not-a-comment*/b", "a/*not-a-comment*/b" },
        { "\"// kept\" \"/* kept */\"", "// kept|/* kept */" },
        { "one\ttwo\rthree\x01"
          "four",
          "one|two|three|four" },
        { "high\xe9"
          "bytes\xff"
          "split",
          "high|bytes|split" },
        { "\"unterminated quote", "unterminated quote" },
        { "\"\" empty", "|empty" },
        { "{ nested { } }", "{|nested|{|}|}" },
        { "", "" },
        { "   \n\n  ", "" },
        { "/**/x", "x" },
        { "/*/ still comment */y", "y" },
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(AllTokens(c.text), c.tokens) << c.text;
    }
}

TEST(Parser, LineBreaksStopATokenReadOnOneLine)
{
    const char *p = "a\nb";
    EXPECT_STREQ(Com_ParseToken(&p, 0), "a");
    // With 0 as the second argument a line break gives an empty token, but the position still
    // moves past it. The pointer stays non-null, which tells this from the end of the text.
    EXPECT_STREQ(Com_ParseToken(&p, 0), "");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 'b'); // stopped at the next token's first character
    EXPECT_STREQ(Com_ParseToken(&p, 1), "b");
    EXPECT_STREQ(Com_ParseToken(&p, 1), "");
    EXPECT_EQ(p, nullptr);

    // A comment up to the line end does not hide the line break.
    p = "a // note\nb";
    EXPECT_STREQ(Com_ParseToken(&p, 0), "a");
    EXPECT_STREQ(Com_ParseToken(&p, 0), "");
    // The refused read has already consumed the line break, so even a read limited to one line now
    // finds b.
    EXPECT_STREQ(Com_ParseToken(&p, 0), "b");

    const char *none = nullptr;
    // A null text, or a null pointer to the text, gives an empty token and no crash.
    EXPECT_STREQ(Com_Parse(&none), "");
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(Com_ParseToken((const char **)nullptr, 1), "");
}

TEST(Parser, LongTokensAreConsumedButEmpty)
{
    static char text[4000];
    for (int len : { 1023, 1024, 2000 }) {
        for (int quoted = 0; quoted < 2; quoted++) {
            char *o = text;
            if (quoted) {
                *o++ = '"';
            }
            memset(o, 'q', len);
            o += len;
            if (quoted) {
                *o++ = '"';
            }
            strcpy(o, " next");
            const char *p = text;
            const char *token = Com_Parse(&p);
            // A token of MAX_TOKEN characters is already too long, quoted or not. It comes back
            // empty and not cut short, and the position moves past all of it, so the following
            // read gives "next".
            EXPECT_EQ(strlen(token), len < MAX_TOKEN ? (size_t)len : 0u) << len << " " << quoted;
            EXPECT_STREQ(Com_Parse(&p), "next");
        }
    }
}

TEST(Parser, LineCounterCountsEveryNewlineOnce)
{
    Com_BeginParsing("script.txt");
    EXPECT_EQ(Com_GetParseLine(), 0);
    // Six line breaks: after a, inside the block comment, inside the quotes, after the line
    // comment, the blank line, and after b.
    const char *p = "a\n/* x\ny */ \"q\nr\" // c\n\nb\n";
    int count = 0;
    // The comma reads first and then tests the pointer, so the last read, which finds the end, is
    // not counted as a token.
    while (Com_Parse(&p), p) {
        count++;
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Com_GetParseLine(), 6);

    PrintCapture::Start();
    Com_SetParseLine(12);
    Com_ParseError("bad %s", "thing");
    Com_ParseWarning("odd %d", 7);
    EXPECT_STREQ(PrintCapture::Stop(),
                 "ERROR: script.txt, line 12: bad thing\nWARNING: script.txt, line 12: odd 7\n");
}

TEST(Parser, SavedPositionRewindsToTheLastToken)
{
    Com_BeginParsing("t");
    const char *p = "first\nsecond third";
    Com_Parse(&p);
    EXPECT_STREQ(Com_Parse(&p), "second");
    EXPECT_EQ(Com_GetParseLine(), 1);
    // Both the pointer and the line counter go back. The line break before "second" had been
    // counted, so the counter returns from 1 to 0.
    Com_RestoreParsePosition(&p); // back to before "second"
    EXPECT_EQ(Com_GetParseLine(), 0);
    EXPECT_STREQ(Com_Parse(&p), "second");
    EXPECT_STREQ(Com_Parse(&p), "third");
}

TEST(Parser, SkipWhitespaceTreatsHighBytesAsBlank)
{
    int crossed = 0;
    const char *text = " \t\x80\xff\nx";
    // Five blanks are passed: space, tab, two high bytes and the line break. The flag reports that
    // a line was crossed.
    EXPECT_EQ(Com_SkipWhitespace(text, &crossed), text + 5);
    EXPECT_EQ(crossed, 1);
    crossed = 0;
    // Nothing but blanks up to the terminator gives null and not a pointer to the end.
    EXPECT_EQ(Com_SkipWhitespace(" \x90 ", &crossed), nullptr);
    EXPECT_EQ(crossed, 0);
}

TEST(Parser, SkipBlockAndLine)
{
    const char *p = "{ a { b } { { c } } } after";
    // Braces are counted token by token until the depth is back at 0: here 1, 2, 1, 2, 3, 2, 1, 0.
    Com_SkipBlock(&p);
    EXPECT_STREQ(Com_Parse(&p), "after");

    p = "{ a { b"; // ends inside the block
    Com_SkipBlock(&p);
    EXPECT_EQ(p, nullptr);

    p = "{ \"}\" } after"; // a quoted brace is a one-character token too
    Com_SkipBlock(&p);
    EXPECT_STREQ(Com_Parse(&p), "}");

    Com_BeginParsing("t");
    p = "rest of line\nnext";
    Com_SkipLine(&p);
    EXPECT_STREQ(p, "next");
    // The skip steps over the line break and counts it.
    EXPECT_EQ(Com_GetParseLine(), 1);
    Com_SkipLine(&p);
    EXPECT_STREQ(p, ""); // stops at the terminator
    Com_SkipLine(&p);
    EXPECT_STREQ(p, "");
}

TEST(Parser, Matrices)
{
    const char *p = "( 1 -2.5 3e2 )";
    float v[3];
    Com_ReadMatrix1D(&p, 3, v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], -2.5f);
    EXPECT_FLOAT_EQ(v[2], 300.0f);

    p = "( ( 1 2 ) ( 3 4 ) ( 5 6 ) )";
    float m[3][2];
    Com_ReadMatrix2D(&p, 3, 2, &m[0][0]);
    // The values are stored row by row in a flat array: row 2, column 1 is number 2 * 2 + 1,
    // counting from 0, which is the 6.
    EXPECT_FLOAT_EQ(m[2][1], 6.0f);
    EXPECT_FLOAT_EQ(m[1][0], 3.0f);

    p = "( ( ( 1 2 ) ) ( ( 3 4 ) ) )";
    float c[2][1][2];
    Com_ReadMatrix3D(&p, 2, 1, 2, &c[0][0][0]);
    EXPECT_FLOAT_EQ(c[1][0][0], 3.0f);
    // An empty token here shows that the closing parentheses were consumed too.
    EXPECT_STREQ(Com_Parse(&p), "");
}

TEST(Parser, MatchTokenMismatchIsADropError)
{
    const char *p = "1 2 3";
    float v[3];
    // The opening parenthesis is missing, so the first number is compared with it and the read
    // fails at once.
    EXPECT_EQ(RaisesError([&] { Com_ReadMatrix1D(&p, 3, v); }), 1);
    EXPECT_STREQ(com_errorText, "MatchToken: 1 != (");

    p = "( 1 2";
    EXPECT_EQ(RaisesError([&] { Com_ReadMatrix1D(&p, 2, v); }), 1);
    // The text ended before the closing parenthesis. The token found is empty, hence the two
    // spaces in the message.
    EXPECT_STREQ(com_errorText, "MatchToken:  != )");

    // A token holding format directives is printed as text.
    p = "%s%n";
    EXPECT_EQ(RaisesError([&] { MatchToken(&p, "x"); }), 1);
    EXPECT_STREQ(com_errorText, "MatchToken: %s%n != x");
}

TEST(Parser, StripCommentsIgnoresQuotes)
{
    // A line comment goes but its line break stays, while a block comment takes its line breaks
    // with it. Quotes give no protection, so a // inside a string cuts off the rest of that line.
    struct Case {
        const char *in, *out;
    } cases[] = {
        { "a // c\nb", "a \nb" },
        { "a /* x\ny */b", "a b" },
        { "\"quoted // not safe\" x", "\"quoted " },
        { "open /* never closed", "open " },
        { "no comments", "no comments" },
        { "/**/", "" },
        { "a/b*c", "a/b*c" },
    };
    for (const Case &c : cases) {
        char buf[64];
        // The text is edited in place, so it must be in a writable buffer and not in the literal.
        strcpy(buf, c.in);
        EXPECT_EQ(Com_StripComments(buf), (int)strlen(c.out)) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// A generated script with every comment form and separator between known
// tokens must give the tokens back, and count its lines.
TEST(Parser, GeneratedScriptRoundTrip)
{
    static char script[200000];
    static char expected[100000];
    const char *separators[] = { " ",
                                 "\t",
                                 "\n",
                                 "\r\n",
                                 " // line comment\n",
                                 " /* block */ ",
                                 " /* multi\nline\n*/ ",
                                 "\x80",
                                 " \xff ",
                                 "\n// a\n// b\n" };
    int seed = 99;
    char *o = script;
    expected[0] = 0;
    int newlines = 0;
    for (int i = 0; i < 2000; i++) {
        char token[64];
        // The mask makes the number non-negative; a negative remainder would be no use as a kind,
        // a length or an index.
        int kind = (Com_Rand(&seed) & 0xffff) % 3;
        int len = 1 + (Com_Rand(&seed) & 0xffff) % 20;
        for (int j = 0; j < len; j++) {
            token[j] = 'a' + (Com_Rand(&seed) & 0xffff) % 26;
        }
        token[len] = 0;
        if (kind == 1) {
            token[len / 2] = ' '; // quoted with a space inside
        }
        if (kind == 2) {
            token[0] = '{'; // punctuation-like characters stay in the run
        }
        o += sprintf(o, kind == 1 ? "\"%s\"" : "%s", token);
        const char *sep = separators[(Com_Rand(&seed) & 0xffff) % 10];
        for (const char *s = sep; *s; s++) {
            // Line breaks come from the separators alone, since the tokens hold letters, spaces
            // and braces.
            newlines += *s == '\n';
        }
        o += sprintf(o, "%s", sep);
        if (expected[0]) {
            strcat(expected, "|");
        }
        strcat(expected, token);
    }
    Com_BeginParsing("generated");
    const char *got = AllTokens(script);
    size_t at = 0;
    // Finds the first difference, because the joined text is too long to compare by eye when the
    // test fails.
    while (got[at] && got[at] == expected[at]) {
        at++;
    }
    EXPECT_EQ(strcmp(got, expected), 0) << "first difference at " << at << ": " << (got + at);
    EXPECT_EQ(Com_GetParseLine(), newlines);
}

// Random bytes must never make the tokenizer read past the text.
TEST(Parser, RandomBytesStayInBounds)
{
    int seed = 7;
    const char alphabet[] = "ab \n\"/*{}\x80\xff\t";
    for (int round = 0; round < 2000; round++) {
        int len = (Com_Rand(&seed) & 0xffff) % 200;
        // Exactly as long as the text and its terminator, so a memory checker can notice a read
        // one byte too far.
        char *text = new char[len + 1];
        for (int i = 0; i < len; i++) {
            // The - 1 leaves out the alphabet's own terminator, which would otherwise end the text
            // early.
            text[i] = alphabet[(Com_Rand(&seed) & 0xffff) % (sizeof(alphabet) - 1)];
        }
        text[len] = 0;
        const char *p = text;
        for (int guard = 0; p && guard < 1000; guard++) {
            // Alternates between reads that stop at a line break and reads that cross it. The text
            // has at most 199 characters, so 1000 reads are ample if they move forward.
            Com_ParseToken(&p, guard & 1);
        }
        EXPECT_EQ(p, nullptr);
        p = text;
        Com_SkipBlock(&p);
        // Comes last because it rewrites the text that the other calls read.
        Com_StripComments(text);
        delete[] text;
    }
}
