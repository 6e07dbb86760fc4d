// The precompiler: defines, conditionals, includes, global defines, source
// handles, and hostile scripts.
#include <random>

#include "fixtures/botlib/bl_fixture.h"
#include "botlib/bl_lexer.h"
#include "botlib/bl_precomp.h"

using namespace blfix;

// Feeds small scripts to the precompiler and compares both the tokens that come out and the
// messages it prints. Most tests build a source from text or from entries in g_files, read it to
// the end, and then take the messages with Printed(), which also empties them for the next check.
// Sources are used directly through the Precomp_ functions or by number through the exports table.
// Sources, global defines and handles have to be given back before a test looks at g_zone, because
// an empty g_zone is how it shows that no memory block was left behind.
TEST_F(BotLib, DefinesExpandWithAndWithoutParameters)
{
    // The expected text is the tokens joined by single spaces. A negative result comes out as two
    // tokens, so 2 - 5 gives "- 3", and $evalfloat keeps two decimals, so 1 / 3 gives 0.33.
    // Stringizing drops the blanks between tokens, which turns a b c into "abc". Parentheses
    // inside an argument protect its commas, so F((1, 2), 3) has two arguments and not three.
    struct {
        const char *text;
        const char *tokens;
    } rows[] = {
        { "#define SQUARE(x) x * x\nSQUARE(3)", "3 * 3" },
        { "#define STR(x) # x\nSTR(ab)", "\"ab\"" },
        { "#define STR2(x) #x\nSTR2(a b c)", "\"abc\"" },
        { "#define N 5\n#define M N + N\nM", "5 + 5" },
        { "#define CAT(a, b) a ## b\nCAT(x, 1) CAT(y, z)", "x1 yz" },
        { "#define C3(a, b, c) a ## b ## c\nC3(p, q, r)", "pqr" },
        { "#define S(a, b) a ## b\nS(\"ab\", \"cd\")", "\"abcd\"" },
        { "#define F(a, b) b a\nF((1, 2), 3)", "3 ( 1 , 2 )" },
        { "#define X 1\n#undef X\nX", "X" },
        { "#define X 1\n#define X 2\nX", "2" },
        { "#define LONG 1 \\\n 2\nLONG 3", "1 2 3" },
        { "#define E\nx", "x" },
        { "#define G (1)\nG", "( 1 )" },
        { "#define H(x) [x]\nH(\n1\n)", "[ 1 ]" },
        { "\"a\"\n\"b\"", "\"ab\"" },
        { "#define B \"b\"\nx\n\"a\"\nB\n\"c\"", "x \"abc\"" },
        { "#if 0\n\"hidden\"\n#endif\n\"shown\"", "\"shown\"" },
        { "#ifdef U\na\n#else\nb\n#endif", "b" },
        { "#define D\n#ifdef D\na\n#elif 1\nb\n#else\nc\n#endif", "a b" },
        { "#ifndef D\na\n#endif", "a" },
        { "#if 1\n#if 0\nx\n#else\ny\n#endif\n#endif", "y" },
        { "#if 0\n#if 1\nx\n#endif\n#else\nz\n#endif", "z" },
        { "#if defined(Q) || !defined Q\nyes\n#endif", "yes" },
        { "#define Q\n#if defined(Q) && defined Q\nyes\n#endif", "yes" },
        { "#if 0\n#error stop\n#pragma x\n#endif\nok", "ok" },
        { "#eval 2 - 5\n", "- 3" },
        { "#evalfloat 1 / 3\n", "0.33" },
        { "$evalint(1 + (2\n * 3)) x", "7 x" },
        { "$evalfloat(-1.5 * 2)", "- 3.00" },
        { "#define TWO 2\n#if TWO * 3 == 6\nsix\n#endif", "six" },
    };
    for (auto &row : rows)
        EXPECT_EQ(Texts(row.text), row.tokens) << row.text;
    // The messages of all rows are collected in one string here, so the check looks for the one
    // line it expects instead of comparing the whole output.
    std::string out = Printed();
    EXPECT_TRUE(Contains(out, "redefinition of X")) << out;
    EXPECT_TRUE(g_zone.empty()) << g_zone.size() << " blocks left";
}

// Every row is a script with one mistake and the exact message it must cause. The level digit,
// file name and line number are part of the comparison, so a change from level 2 to level 3 fails
// a row just as a change of wording does.
TEST_F(BotLib, DefineAndDirectiveErrors)
{
    struct {
        const char *text;
        const char *message;
    } rows[] = {
        { "#define", "3:file test.c, line 1: #define without name\n" },
        { "#define 1", "3:file test.c, line 1: expected name after #define, found 1\n" },
        { "#define A A", "3:file test.c, line 1: recursive define (removed recursion)\n" },
        { "#define A(x,x) x", "3:file test.c, line 1: two the same define parameters\n" },
        { "#define A(1) x", "3:file test.c, line 1: invalid define parameter\n" },
        { "#define A(x", "3:file test.c, line 1: define parameters not terminated\n" },
        { "#define A(x;", "3:file test.c, line 1: define not terminated\n" },
        { "#define A(", "3:file test.c, line 1: expected define parameter\n" },
        { "#define A ## x", "3:file test.c, line 1: define with misplaced ##\n" },
        { "#define A(x) x\nA", "3:file test.c, line 2: define A missing parms\n" },
        { "#define A(x) x\nA(1", "3:file test.c, line 2: define A incomplete\n" },
        { "#define A(x) x\nA(1, 2)", "2:file test.c, line 2: define A has too many parms\n" },
        { "#define A(x, y) x\nA(1)", "2:file test.c, line 2: too few define parms\n" },
        { "#define A(x) # y\nA(1)",
          "2:file test.c, line 2: stringizing operator without define parameter\n" },
        { "#define A(x, y) x ## y\nA(1, 2)", "3:file test.c, line 2: can't merge 1 with 2\n" },
        { "#undef", "3:file test.c, line 1: undef without name\n" },
        { "#undef 5", "3:file test.c, line 1: expected name, found 5\n" },
        { "#", "3:file test.c, line 1: found # without name\n" },
        { "#\nx", "3:file test.c, line 2: found # at end of line\n" },
        { "#foo", "3:file test.c, line 1: unknown precompiler directive foo\n" },
        { "#ifdef", "3:file test.c, line 1: #ifdef without name\n" },
        { "#ifndef 3", "3:file test.c, line 1: expected name after #ifdef, found 3\n" },
        { "#else", "3:file test.c, line 1: misplaced #else\n" },
        { "#elif 1", "3:file test.c, line 1: misplaced #elif\n" },
        { "#endif", "3:file test.c, line 1: misplaced #endif\n" },
        { "#if 1\n#else\n#else", "3:file test.c, line 3: #else after #else\n" },
        { "#if 1\n#else\n#elif 1", "3:file test.c, line 3: misplaced #elif\n" },
        { "#if 1\nx", "2:file test.c, line 2: missing #endif\n" },
        { "#line 5", "3:file test.c, line 1: #line directive not supported\n" },
        { "#error stop", "3:file test.c, line 1: #error directive: stop\n" },
        { "#pragma once", "2:file test.c, line 1: #pragma directive not supported\n" },
        { "#include", "3:file test.c, line 1: #include without file name\n" },
        { "#include 5", "3:file test.c, line 1: #include without file name\n" },
        { "#include \"nope.h\"", "3:file test.c, line 1: file nope.h not found\n" },
        { "#include <>", "3:file test.c, line 1: #include without file name between < >\n" },
        { "#if X\n#endif", "3:file test.c, line 1: can't evaluate X, not defined\n" },
        { "#if", "3:file test.c, line 1: no value after #if/#elif\n" },
        { "$", "3:file test.c, line 1: found $ without name\n" },
        { "$\nx", "3:file test.c, line 2: found $ at end of line\n" },
        { "$other(1)", "3:file test.c, line 1: unknown precompiler directive other\n" },
        { "$evalint", "3:file test.c, line 1: no leading ( after $evalint/$evalfloat\n" },
        { "$evalint(", "3:file test.c, line 1: nothing to evaluate\n" },
    };
    for (auto &row : rows) {
        // The tokens are ignored, since some of these scripts still deliver a few before or after
        // the mistake.
        Texts(row.text);
        // Comparing the whole output means a row may cause one message and no follow-up errors.
        // Taking it also leaves nothing over for the next row.
        EXPECT_EQ(Printed(), row.message) << row.text;
    }
    // Half-built defines, parameter lists and open conditionals from the failed rows must all have
    // been freed along with their sources.
    EXPECT_TRUE(g_zone.empty()) << g_zone.size() << " blocks left";
}

TEST_F(BotLib, ReadsFailAndContinueAfterTheFailedConstruct)
{
    // An empty define ends the read without a message.
    precompSource_t *source = Source("#define A\nA b");
    scriptToken_t t;
    // A false return is not proof that the text has ended. The define and the use of A are
    // consumed here and produce no token, and the next call goes on with b.
    EXPECT_FALSE(Precomp_ReadToken(source, &t));
    EXPECT_EQ(Printed(), "");
    ASSERT_TRUE(Precomp_ReadToken(source, &t));
    EXPECT_STREQ(t.text, "b");
    Precomp_Free(source);

    source = Source("#foo\nnext");
    // Only the unknown directive is consumed by the failed read, so the following line is still
    // there for the next one.
    EXPECT_FALSE(Precomp_ReadToken(source, &t));
    ASSERT_TRUE(Precomp_ReadToken(source, &t));
    EXPECT_STREQ(t.text, "next");
    Precomp_Free(source);
    // Empties the message of #foo, because the check after the next read compares the whole
    // output.
    Printed();

    // A define naming itself fails the read; the define stays, its own
    // name left out of the body, and the line is not read again.
    source = Source("#define A A + 1\nA x");
    EXPECT_FALSE(Precomp_ReadToken(source, &t));
    EXPECT_EQ(Printed(), "3:file test.c, line 1: recursive define (removed recursion)\n");
    std::string rest;
    for (const Tok &tok : ReadAll(source))
        rest += tok.text;
    EXPECT_EQ(rest, "+1x");
    Precomp_Free(source);
    // A global define obeys the same rule, but here the caller gets 0. Its text is parsed under
    // the file name *extern, which is what the message shows.
    EXPECT_EQ(exports->Precomp_DefineGlobal("R R"), 0);
    EXPECT_EQ(Printed(), "3:file *extern, line 1: recursive define (removed recursion)\n");
    // No global is removed before this check, so a refused global must not leave any block behind.
    EXPECT_TRUE(g_zone.empty()) << g_zone.size() << " blocks left";
}

TEST_F(BotLib, IncludesReadThroughTheHostFiles)
{
    // The quoted name mixes a slash with backslashes and still has to find scripts/inc.h. Inside
    // that file the same script is named with a plain slash, and it must be recognized as already
    // open even though the two spellings differ.
    g_files["scripts/main.c"] = "a\n#include \"scripts/\\\\inc.h\"\nd\n#include <scripts/angle.h>\nf";
    g_files["scripts/inc.h"] = "b\n#include \"scripts/inc.h\"\nc";
    g_files["scripts/angle.h"] = "e";
    precompSource_t *source = Precomp_LoadFile("scripts/main.c");
    ASSERT_NE(source, nullptr);
    std::string texts;
    for (const Tok &t : ReadAll(source))
        texts += t.text;
    // The order shows that an included script is read in place of its directive and that the outer
    // script goes on afterwards. The c after the refused include shows that the refusal skips only
    // that directive.
    EXPECT_EQ(texts, "abcdef");
    // The name is reported in its cleaned form, with the run of separators reduced to a single
    // backslash.
    EXPECT_EQ(Printed(), "3:file scripts\\inc.h, line 2: scripts\\inc.h recursively included\n");
    Precomp_Free(source);
    // Host files must be closed again after loading, whether they were included or named at the
    // top.
    EXPECT_EQ(g_openFiles, 0);
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, IncludePathsEndInASeparator)
{
    // An empty include path is the top folder: the name follows a separator.
    g_files["inc/a.h"] = "fromfolder";
    // The two entries hold different words, so the token tells which file was opened. There is no
    // plain a.h entry, so neither form of include can succeed without the path.
    g_files["/a.h"] = "fromtop";
    struct {
        const char *path;
        const char *tokens;
    } rows[] = {
        { "", "fromtop fromtop" },
        { "inc", "fromfolder fromfolder" },
        { "inc/", "fromfolder fromfolder" },
        { "inc\\", "fromfolder fromfolder" },
    };
    for (auto &row : rows) {
        precompSource_t *source = Source("#include <a.h>\n#include \"a.h\"");
        // The path has to be set before the first read, since the includes are resolved while
        // tokens are read and not when the source is created.
        Precomp_SetIncludePath(source, row.path);
        std::string texts;
        for (const Tok &t : ReadAll(source))
            texts += (texts.empty() ? "" : " ") + t.text;
        EXPECT_EQ(texts, row.tokens) << "path \"" << row.path << "\"";
        // A file found through the path must not leave a "not found" message from an earlier
        // attempt.
        EXPECT_EQ(Printed(), "") << "path \"" << row.path << "\"";
        Precomp_Free(source);
    }
    EXPECT_EQ(g_openFiles, 0);
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, LongIncludeChainsAndEndifsPerScript)
{
    // Each script includes the next one before its own word, so f0 to f299 are all still open when
    // f300 is read.
    for (int i = 0; i < 300; i++)
        g_files["f" + std::to_string(i)] =
            "#include \"f" + std::to_string(i + 1) + "\"\nt" + std::to_string(i);
    // The deepest script leaves its #if open. The warning must name f300, which means conditionals
    // are checked when their own script ends and not when the whole source does.
    g_files["f300"] = "#if 1\nend";
    precompSource_t *source = Precomp_LoadFile("f0");
    std::vector<Tok> toks = ReadAll(source);
    // One word from f300 and one from each of the 300 scripts above it make 301 tokens. They come
    // innermost first: end, t299, and so on up to t0.
    ASSERT_EQ(toks.size(), 301u);
    EXPECT_EQ(toks[0].text, "end");
    EXPECT_EQ(toks[300].text, "t0");
    EXPECT_EQ(Printed(), "2:file f300, line 2: missing #endif\n");
    Precomp_Free(source);
    EXPECT_TRUE(g_zone.empty());

    // A conditional opened in an including script is not closed from inside.
    g_files["outer.c"] = "#if 1\n#include \"closer.h\"\nx\n#endif";
    g_files["closer.h"] = "#endif\n";
    source = Precomp_LoadFile("outer.c");
    scriptToken_t t;
    // The #endif in closer.h finds no conditional of its own script, although outer.c has one
    // open. It is refused there, and the read fails before x is reached.
    EXPECT_FALSE(Precomp_ReadToken(source, &t));
    EXPECT_EQ(Printed(), "3:file closer.h, line 1: misplaced #endif\n");
    // The source is freed while the #if of outer.c is still open, so freeing must not depend on
    // conditionals being closed.
    Precomp_Free(source);
}

TEST_F(BotLib, BuiltinDefinesGiveLineFileDateAndTime)
{
    precompSource_t *source = Source("__LINE__\n\n__LINE__ __FILE__ __DATE__ __TIME__", "b.c");
    // The builtin defines are added to this one source and must be there before the first read, or
    // __LINE__ would come out as an ordinary name.
    Precomp_AddBuiltinDefines(source);
    std::vector<Tok> t = ReadAll(source);
    ASSERT_EQ(t.size(), 5u);
    // The value follows the line on which the name stands: 1 for the first use and 3 for the
    // second, which comes after an empty line.
    EXPECT_EQ(t[0].text, "1");
    EXPECT_EQ(t[0].subtype, LEXNUM_DECIMAL | LEXNUM_INTEGER);
    EXPECT_EQ(t[1].intValue, 3u);
    // The file name comes without quotes, unlike the date and time below.
    EXPECT_EQ(t[2].text, "b.c");
    // Date and time differ on every run, so only their shape is checked. Eleven characters and two
    // quotes make 13, and eight characters and two quotes make 10.
    EXPECT_EQ(t[3].text.size(), 13u); // "Mmm dd yyyy"
    EXPECT_EQ(t[3].text[0], '"');
    EXPECT_EQ(t[4].text.size(), 10u); // "hh:mm:ss"
    // Index 0 is the opening quote and 1 and 2 are the hour, which puts the first colon at 3.
    EXPECT_EQ(t[4].text[3], ':');
    Precomp_Free(source);

    source = Source("#undef __LINE__\n#define __FILE__ x\n");
    Precomp_AddBuiltinDefines(source);
    ReadAll(source);
    // Undefining a builtin is a warning and redefining one is an error. Both messages appear, so
    // the first refusal does not stop the reading of the second line.
    EXPECT_EQ(Printed(), "2:file test.c, line 1: can't undef __LINE__\n"
                         "3:file test.c, line 2: can't redefine __FILE__\n");
    Precomp_Free(source);
}

TEST_F(BotLib, GlobalDefinesReachSourcesOpenedLater)
{
    g_files["g.c"] = "NAME(1) V";
    // This source is opened before any global exists and must stay without them, even though its
    // first token is read only after they were added.
    int before = exports->Precomp_OpenSource("g.c");
    EXPECT_EQ(exports->Precomp_DefineGlobal("NAME(x) got x"), 1);
    // Both definitions of V are accepted. The second one returns 1 as well and only warns about
    // the redefinition.
    EXPECT_EQ(exports->Precomp_DefineGlobal("V 1"), 1);
    EXPECT_EQ(exports->Precomp_DefineGlobal("V 2"), 1);
    // The text is read as if it followed #define, and the lexer splits 9bad so that the number 9
    // stands where a name is needed.
    EXPECT_EQ(exports->Precomp_DefineGlobal("9bad"), 0);
    // The parse of a global sees the globals made before it.
    EXPECT_EQ(Printed(), "2:file *extern, line 1: redefinition of V\n"
                         "3:file *extern, line 1: expected name after #define, found 9\n");
    int after = exports->Precomp_OpenSource("g.c");

    sourceToken_t t;
    // The older source still sees the plain name, while the newer one expands the same text into
    // got 1 2.
    ASSERT_EQ(exports->Precomp_NextToken(before, &t), 1);
    EXPECT_STREQ(t.text, "NAME");
    ASSERT_EQ(exports->Precomp_NextToken(after, &t), 1);
    EXPECT_STREQ(t.text, "got");
    ASSERT_EQ(exports->Precomp_NextToken(after, &t), 1);
    // This 1 is the argument passed to NAME, not the first definition of V.
    EXPECT_EQ(t.intValue, 1);
    // The newest definition of a name wins.
    ASSERT_EQ(exports->Precomp_NextToken(after, &t), 1);
    EXPECT_STREQ(t.text, "2");
    EXPECT_EQ(exports->Precomp_NextToken(after, &t), 0);

    // The return value tells whether a global of that name was found.
    EXPECT_EQ(Precomp_RemoveGlobalDefine("V"), 1);
    EXPECT_EQ(Precomp_RemoveGlobalDefine("nothing"), 0);
    exports->Precomp_CloseSource(before);
    exports->Precomp_CloseSource(after);
    // Global defines outlive the sources that used them. NAME still holds blocks at this point and
    // would fail the check below.
    Precomp_RemoveAllGlobalDefines();
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, SourceHandlesAreNumberedOneToSixtyThree)
{
    g_files["h.c"] = "\"quoted text\" 2.5\nname";
    // Exactly as many handles as the table can give out. The first open returns 1, which leaves 0
    // free to mean failure.
    int handles[63];
    for (int i = 0; i < 63; i++) {
        handles[i] = exports->Precomp_OpenSource("h.c");
        EXPECT_EQ(handles[i], i + 1);
    }
    EXPECT_EQ(exports->Precomp_OpenSource("h.c"), 0);
    EXPECT_EQ(exports->Precomp_CloseSource(5), 1);
    // A closed handle is no longer valid, so closing it twice reports 0 the second time.
    EXPECT_EQ(exports->Precomp_CloseSource(5), 0);
    // Slot 5 is the only free one here. The failed open must not keep it, which the next line
    // proves by getting 5.
    EXPECT_EQ(exports->Precomp_OpenSource("absent.c"), 0);
    EXPECT_EQ(exports->Precomp_OpenSource("h.c"), 5);

    sourceToken_t t;
    // Filling the token with a known pattern makes it visible that a bad handle leaves the
    // caller's memory untouched. 0 and 64 lie just outside the valid range on either side.
    memset(&t, 0x55, sizeof(t));
    EXPECT_EQ(exports->Precomp_NextToken(0, &t), 0);
    EXPECT_EQ(exports->Precomp_NextToken(64, &t), 0);
    EXPECT_EQ(t.type, 0x55555555);
    ASSERT_EQ(exports->Precomp_NextToken(1, &t), 1);
    EXPECT_EQ(t.type, TT_STRING);
    // Strings lose their quotes on the way through the handle interface, whereas tokens read
    // directly from a source keep them.
    EXPECT_STREQ(t.text, "quoted text");
    ASSERT_EQ(exports->Precomp_NextToken(1, &t), 1);
    EXPECT_EQ(t.type, TT_NUMBER);
    // A float token fills both values: 2.5 gives 2 as the integer and 2.5 as the float.
    EXPECT_EQ(t.intValue, 2);
    EXPECT_FLOAT_EQ(t.floatValue, 2.5f);
    EXPECT_EQ(t.subtype, LEXNUM_DECIMAL | LEXNUM_FLOAT);

    char name[SOURCE_FILENAME_BYTES];
    int line = -1;
    EXPECT_EQ(exports->Precomp_SourcePosition(1, name, &line), 1);
    EXPECT_STREQ(name, "h.c");
    EXPECT_EQ(line, 1);
    ASSERT_EQ(exports->Precomp_NextToken(1, &t), 1);
    EXPECT_EQ(t.type, TT_NAME);
    exports->Precomp_SourcePosition(1, name, &line);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(exports->Precomp_NextToken(1, &t), 0);
    EXPECT_EQ(exports->Precomp_SourcePosition(70, name, &line), 0);
    // Handle 5 was opened again above, so all 63 must close successfully here.
    for (int i = 1; i <= 63; i++)
        EXPECT_EQ(exports->Precomp_CloseSource(i), 1);
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, SelfFeedingDefinesEndInAnError)
{
    // These defines would expand for ever. The third row delivers an x at each step, so it keeps
    // producing output and has to be stopped by a limit on depth. The other rows accept any
    // message containing "define".
    struct {
        const char *text;
        const char *message;
    } rows[] = {
        { "#define A B\n#define B A\nA", "define" },
        { "#define A B B\n#define B A A\nA", "define" },
        { "#define A x B\n#define B x A\nA", "expands too deeply" },
        { "#define F(x) F(x x)\nF(1)", "define" },
    };
    for (auto &row : rows) {
        precompSource_t *source = Source(row.text);
        std::vector<Tok> toks = ReadAll(source);
        // The limit has to act early: a row that was stopped only after thousands of tokens would
        // fail here.
        EXPECT_LT(toks.size(), 1000u) << row.text;
        EXPECT_TRUE(Contains(Printed(), row.message)) << row.text;
        Precomp_Free(source);
    }
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, JoinedStringsHaveALimit)
{
    // Two neighbouring strings are joined into one token. Here that would be 1200 letters and two
    // quotes, which does not fit into 1024, so the read fails and no token comes out.
    std::string text = "#define S \"" + std::string(600, 'a') + "\"\nS S";
    EXPECT_EQ(Texts(text), "");
    EXPECT_EQ(Printed(), "3:file test.c, line 2: string longer than MAX_TOKEN 1024\n\n");
    std::string half = std::string(510, 'b');
    // Two halves of 510 letters and two quotes make 1022 characters, which still leaves room for
    // the terminating zero.
    EXPECT_EQ(Texts("#define S \"" + half + "\"\nS S").size(), 1022u);
}

TEST_F(BotLib, RandomScriptsNeverCrashThePrecompiler)
{
    // The fixed seed gives the same scripts on every run, so a failing round can be repeated.
    std::mt19937 rng(99);
    // The pieces are chosen to collide: directives without arguments, unclosed quotes and
    // comments, merge operators, a number at the edge of the integer range, and an include that
    // may appear anywhere.
    const char *pieces[] = {
        "#define ",  "#undef ", "#if ",       "#ifdef ",     "#elif ", "#else",   "#endif",
        "#include ", "#eval ",  "$evalint(",  "$evalfloat(", "A",      "B",       "F(",
        "x",         "##",      "#",          "(",           ")",      ",",       "\"s\"",
        "'c'",       "1",       "0x7fffffff", "-",           "/",      "%",       "?",
        ":",         "\n",      " ",          "\\\n",        "<r.h>",  "\"r.h\"", "defined",
        "&&",        "!",       "~",          "\"",          "/*",     "*/",      "0.5",
    };
    // Including this file defines A in terms of itself through F and then tries to include the
    // file again, so random text can run into both recursion checks.
    g_files["r.h"] = "#define A F(A)\n#include \"r.h\"\nA B";
    for (int round = 0; round < 300; round++) {
        std::string text = "#define F(a, b) a ## b # a\n#define B A A\n";
        int n = rng() % 120;
        // A round is either all pieces or all raw bytes: every third one uses bytes. A count of
        // zero is possible and leaves only the two defines.
        for (int i = 0; i < n; i++) {
            if (round % 3 == 2)
                text += (char)(rng() % 256); // raw bytes as well
            else
                text += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        }
        precompSource_t *source = Source(text);
        scriptToken_t t;
        // Failed reads continue after the failure; the text always runs out.
        for (int reads = 0; reads < 5000; reads++) {
            // A failed read alone does not end the loop. The text has run out only when no tokens
            // are pushed back, no including script is waiting, and the last script is at its end.
            if (!Precomp_ReadToken(source, &t) && !source->tokens && source->scriptStack &&
                !source->scriptStack->next && Lex_AtEnd(source->scriptStack))
                break;
            ASSERT_LT(strlen(t.text), (size_t)MAX_TOKEN);
        }
        Precomp_Free(source);
        // Throws away the messages of this round, which may be many, before the next one starts.
        Printed();
    }
    EXPECT_TRUE(g_zone.empty());
}
