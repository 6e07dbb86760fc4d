// Chat text routines, synonyms, random strings, match templates and the
// message syntax shared by the chat files.
#include "fixtures/botlib/chat_fixture.h"
#include "botlib/bl_chat.h"
#include "botlib/bl_precomp.h"

using namespace blfix;

namespace {

// The collapse works in place, so the input is copied to a local buffer first; it must stay under
// 200 bytes with its terminator.
std::string Collapse(std::string s)
{
    char buf[200];
    strcpy(buf, s.c_str());
    BotTextCollapseSpaces(buf);
    return buf;
}

TEST_F(Chat, TextCollapseAndSearches)
{
    // Here '!' counts as a gap like a space while ',' is kept, so " , ! " shrinks to " , ". Gaps
    // at either end vanish entirely.
    EXPECT_EQ(Collapse("  a , ! b "), "a , b");
    EXPECT_EQ(Collapse("hello...   world!!"), "hello world");
    EXPECT_EQ(Collapse("it's (ok) [x]_y-z:w=v?+"), "it's (ok) [x]_y-z:w=v?+");
    // A tab, a byte above 127, a semicolon and a double quote are all gap characters, so nothing
    // is left.
    EXPECT_EQ(Collapse(" \t\x80;\""), "");
    EXPECT_EQ(Collapse(""), "");

    // A nonzero cs makes the search case sensitive; at is the index of the first match, or -1. An
    // empty part matches at 0, even in an empty text.
    struct {
        const char *text, *part;
        int cs, at;
    } subs[] = {
        { "Hello World", "world", 0, 6 },
        { "Hello World", "world", 1, -1 },
        { "abc", "", 0, 0 },
        { "ab", "abc", 0, -1 },
        { "aab", "ab", 1, 1 },
        { "", "", 1, 0 },
    };
    for (auto s : subs)
        EXPECT_EQ(BotTextFindSubstring(s.text, s.part, s.cs), s.at) << s.text << "/" << s.part;
    EXPECT_EQ(BotTextFindSubstring(nullptr, "a", 0), -1);
    EXPECT_EQ(BotTextFindSubstring("a", nullptr, 0), -1);

    // The words start at offsets 0, 4, 8, 16 and 21, which the pointer checks below rely on.
    char text[] = "the cat catches cats cat";
    EXPECT_EQ(BotTextFindWord(text, "cat", 1), text + 4);
    EXPECT_EQ(BotTextFindWord(text, "CATS", 0), text + 16);
    EXPECT_EQ(BotTextFindWord(text, "CATS", 1), nullptr);
    // "catch" only begins "catches", and a match must end where the word ends.
    EXPECT_EQ(BotTextFindWord(text, "catch", 0), nullptr);
    // Searching from inside the first "cat" passes over "catches" and "cats" and lands on the last
    // word.
    EXPECT_EQ(BotTextFindWord(text + 5, "cat", 0), text + 21);
}

TEST_F(Chat, ReplaceWordKeepsAbbreviationsAndLength)
{
    struct {
        const char *text, *word, *repl, *out;
    } cases[] = {
        { "u and U and you", "u", "you", "you and you and you" },
        { "lol lolly lol", "lol", "laughing out loud", "laughing out loud lolly laughing out loud" },
        // "ok" inside "ok then" already stands where the replacement does.
        { "ok then ok", "ok", "ok then", "ok then ok then" },
        { "nothing here", "zzz", "y", "nothing here" },
    };
    // The first case also shows that the word is found whatever its case, and that the "u" inside
    // "you" is left alone.
    for (auto c : cases) {
        char buf[160];
        strcpy(buf, c.text);
        BotTextReplaceWord(buf, c.word, c.repl);
        EXPECT_STREQ(buf, c.out) << c.text;
    }
    // A replacement that would pass 150 characters is left out.
    char buf[160];
    // The text is 144 characters long. Each swap of "u" for "you you" adds 6, so the first reaches
    // exactly 150 and is made; the second would reach 156, so that "u" stays.
    std::string longText = std::string(140, 'x') + " u u";
    strcpy(buf, longText.c_str());
    BotTextReplaceWord(buf, "u", "you you");
    EXPECT_LE(strlen(buf), 150u);
    EXPECT_EQ(std::string(buf), std::string(140, 'x') + " you you u");
}

TEST_F(Chat, SynonymsLoadAndReplace)
{
    SetUpChat();
    char buf[160];
    // Contexts are bit masks. The yes/yeah list has context 3, so it answers to 1 and to 2 but not
    // to 4, while the fine/ok list has context 4 only. The three calls here therefore change
    // different words of similar texts.
    strcpy(buf, "Hi u, howdy yeah");
    BotSynonymReplace(buf, 1);
    EXPECT_STREQ(buf, "hello u, hello yes"); // "u," is no whole word
    strcpy(buf, "yeah ok");
    BotSynonymReplace(buf, 2);
    EXPECT_STREQ(buf, "yes ok");
    strcpy(buf, "yeah ok");
    BotSynonymReplace(buf, 4);
    EXPECT_STREQ(buf, "yeah fine");

    // Weighted: a draw of 0.75 over the weights 1, 1, 0 picks "hi".
    Randoms({ 0.75f, 0.0f, 0.0f, 0.0f });
    strcpy(buf, "hello howdy you");
    // The weights sum to 2, so 0.75 gives 1.5, past "hello" and within "hi". The draw is made once
    // for the list, not once per word: "hello" and "howdy" both become "hi". The next draw, 0,
    // keeps "you".
    BotSynonymReplaceWeighted(buf, 1);
    EXPECT_STREQ(buf, "hi hi you");

    // At word starts: once per word, and a canonical word stays.
    strcpy(buf, "u hi hello");
    BotSynonymReplaceAtWords(buf, 1);
    EXPECT_STREQ(buf, "you hello hello");
}

TEST_F(Chat, SynonymFileErrors)
{
    struct {
        const char *text, *message;
    } cases[] = {
        { "1 { [(\"a\", 1)] }", "synonym must have at least two entries\n" },
        { "1 { [(\"\", 1), (\"b\", 1)] }", "empty string" },
        { "}", "too many }" },
        { "1 { [(\"a\", 1), (\"b\", 1)]", "missing }" },
        { "1 { ; }", "unexpected ;" },
        { "1 { [(\"a\" 1)] }", "expected ,, found 1" },
    };
    // Every bad text must give no list, name its file and line, and never report itself as loaded.
    for (auto c : cases) {
        EXPECT_EQ(LoadText(BotSynonymsLoad, c.text), nullptr) << c.text;
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, "file t.c, line ")) << out;
        EXPECT_TRUE(Contains(out, c.message)) << out;
        EXPECT_FALSE(Contains(out, "loaded")) << out;
    }
    // The limit is tested from both sides: 32 open contexts are refused, while 31, properly
    // closed, still load.
    std::string deep;
    for (int i = 0; i < 32; i++)
        deep += "1 { ";
    EXPECT_EQ(LoadText(BotSynonymsLoad, deep), nullptr);
    EXPECT_TRUE(Contains(Printed(), "more than 32 context levels"));
    std::string ok;
    for (int i = 0; i < 31; i++)
        ok += "1 { ";
    ok += "[(\"a\", 1), (\"b\", 2)]";
    for (int i = 0; i < 31; i++)
        ok += " }";
    botSynonymList_t *l = LoadText(BotSynonymsLoad, ok);
    ASSERT_NE(l, nullptr);
    // The total is the sum of the entries' weights, 1 + 2.
    EXPECT_FLOAT_EQ(l->totalWeight, 3.0f);
}

TEST_F(Chat, RandomStrings)
{
    SetUpChat();
    // Strings are held in reverse file order: "buddy" then "pal".
    Randoms({ 0.0f, 0.5f, 1.0f });
    // With two strings, a draw of 0 selects the first held and 0.5 the second.
    EXPECT_STREQ(BotRandomString("friend"), "buddy");
    EXPECT_STREQ(BotRandomString("friend"), "pal");
    EXPECT_EQ(BotRandomString("friend"), nullptr); // a draw of 1 runs off the list
    // List names are matched with their case, so "Friend" is unknown although "friend" exists.
    EXPECT_EQ(BotRandomString("Friend"), nullptr);
    EXPECT_EQ(BotRandomString("nobody"), nullptr);
    // The reference to the "friend" list comes back as an escaped marker, not expanded; Escaped
    // shows the control byte as <1>.
    EXPECT_EQ(Escaped(BotRandomString("greet")), "hello <1>rfriend<1>");

    // A list's name must be a bare word; a quoted one is rejected.
    EXPECT_EQ(LoadText(BotRandomStringsLoad, "\"x\" = { \"a\"; }"), nullptr);
    EXPECT_TRUE(Contains(Printed(), "file t.c, line 1: unknown random \"x\""));
    EXPECT_EQ(LoadText(BotRandomStringsLoad, "x = { \"a\" }"), nullptr);
    EXPECT_TRUE(Contains(Printed(), "expected ,, found }"));
}

TEST_F(Chat, MessageSyntax)
{
    // A null result means the read must fail, an empty one that it must succeed without its text
    // being compared. A null message means nothing may be printed.
    struct {
        std::string text;
        const char *result;
        const char *message;
    } cases[] = {
        { "\"a\", 3, name, \"b\";", "a<1>v3<1><1>rname<1>b", nullptr },
        { "\"a\", 1.5;", nullptr, "unknown message component 1.5\n" },
        { "\"a\", { ;", nullptr, "unknown message component {\n" },
        { "\"" + std::string(150, 'x') + "\";", nullptr, "chat message too long\n" },
        { "\"" + std::string(149, 'x') + "\";", "", nullptr },
        { "\"" + std::string(144, 'x') + "\", 1;", nullptr, "chat message too long\n" },
        { "\"" + std::string(143, 'x') + "\", 1;", "", nullptr },
        { "\"" + std::string(140, 'x') + "\", 123456789;", nullptr, "chat message too long\n" },
        { "\"" + std::string(140, 'x') + "\", averylongname;", nullptr, "chat message too long\n" },
        { "\"a\"", nullptr, "couldn't find expected ," },
    };
    // Plain text may hold 149 characters. Variables and names meet a tighter bound: 143 characters
    // plus the number 1 make 147 bytes and pass, but 144 plus 1 make 148 and fail.
    for (auto &c : cases) {
        precompSource_t *s = Source(c.text, "m.c");
        char buf[BOT_MESSAGE_TEXT_BYTES];
        int ok = BotChatMessageRead(s, buf);
        Precomp_Free(s);
        // Printed hands over only what came since its last call, so one case's error does not
        // reach the next case's check for silence.
        std::string out = Printed();
        EXPECT_EQ(ok, c.result ? 1 : 0) << c.text << out;
        if (c.result && c.result[0]) {
            EXPECT_EQ(Escaped(buf), c.result);
        }
        if (c.message)
            EXPECT_TRUE(Contains(out, c.message)) << out;
        else
            EXPECT_EQ(out, "");
    }
}

TEST_F(Chat, MatchMessageFindsTemplatesAndVariables)
{
    SetUpChat();
    botMatch_t m;
    char var[160];
    // The template "hi " matches despite the capitals, and the trailing newlines do not end up in
    // the variable.
    ASSERT_EQ(BotMatchMessage("HI Bobby Joe\n\n", &m, 1), 1);
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.subtype, 0);
    BotMatchVariable(&m, 0, var, sizeof(var));
    EXPECT_STREQ(var, "Bobby Joe");
    // The size includes the terminator, so 4 bytes leave room for three characters.
    BotMatchVariable(&m, 0, var, 4);
    EXPECT_STREQ(var, "Bob");
    // Index 3 is valid but this template never sets it, which yields an empty string and no
    // message.
    BotMatchVariable(&m, 3, var, sizeof(var));
    EXPECT_STREQ(var, "");

    // " is a " is not in the text, so the second alternative, " is the ", splits it into variables
    // 0 and 1.
    ASSERT_EQ(BotMatchMessage("Sam is the best camper", &m, 1), 1);
    EXPECT_EQ(m.type, 2);
    EXPECT_EQ(m.subtype, 1);
    BotMatchVariable(&m, 0, var, sizeof(var));
    EXPECT_STREQ(var, "Sam");
    BotMatchVariable(&m, 1, var, sizeof(var));
    EXPECT_STREQ(var, "best camper");

    // An empty alternative lets a text lack that piece; else the text must end.
    EXPECT_EQ(BotMatchMessage("gg", &m, 1), 1);
    EXPECT_EQ(m.type, 3);
    EXPECT_EQ(BotMatchMessage("gg!", &m, 1), 1);
    EXPECT_EQ(BotMatchMessage("gg wp", &m, 1), 0);
    EXPECT_EQ(BotMatchMessage("say gg", &m, 1), 0);

    // Contexts select templates.
    EXPECT_EQ(BotMatchMessage("team go", &m, 1), 0);
    // The same text that failed under context 1 matches under context 2.
    ASSERT_EQ(BotMatchMessage("team go", &m, 2), 1);
    EXPECT_EQ(m.subtype, 7);
    EXPECT_EQ(BotMatchMessage("hi x", &m, 2), 0);
    EXPECT_EQ(Printed(), "");

    // Valid indices are 0 to 7. Index 8 empties the output and also prints an error, unlike the
    // unset variable above.
    BotMatchVariable(&m, 8, var, sizeof(var));
    EXPECT_STREQ(var, "");
    EXPECT_EQ(Printed(), "4:BotMatchVariable: variable out of range\n");

    // A record that comes back altered is read only inside its text.
    ASSERT_EQ(BotMatchMessage("hi there", &m, 1), 1);
    // The variable starts at offset 3 of "hi there"; the oversized length is cut at the end of the
    // text.
    m.variables[0].length = 100000;
    BotMatchVariable(&m, 0, var, sizeof(var));
    EXPECT_STREQ(var, "there");
    // This start points outside the record's own text, so nothing is read from it.
    m.variables[0].start = var;
    BotMatchVariable(&m, 0, var, sizeof(var));
    EXPECT_STREQ(var, "");
}

TEST_F(Chat, MatchFileErrors)
{
    // An empty alternative counts as no separator: in the fourth case "a" | "" could vanish and
    // leave variables 0 and 1 side by side, with nothing to tell where one ends.
    struct {
        const char *text, *message;
    } cases[] = {
        { "x { }", "expected integer, found x\n" },
        { "1 { 8 = (1, 0); }", "can't have more than 8 match variables\n" },
        { "1 { 0, 1 = (1, 0); }", "not allowed to have adjacent variables\n" },
        { "1 { 0, \"a\" | \"\", 1 = (1, 0); }", "not allowed to have adjacent variables\n" },
        { "1 { 1.5 = (1, 0); }", "invalid token 1.5\n" },
        { "1 { \"a\" = (1 0); }", "expected ,, found 0" },
        { "1 { \"a\" = (1, 0) }", "expected ;, found }" },
        { "1 { \"a\" | x = (1, 0); }", "expected a string, found x" },
    };
    for (auto c : cases) {
        EXPECT_EQ(LoadText(BotMatchTemplatesLoad, c.text), nullptr) << c.text;
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, std::string("file t.c, line 1: ") + c.message)) << out;
    }
    botMatchTemplate_t *t = LoadText(BotMatchTemplatesLoad, "1 { 0, \"a\", 1 = (1, 0); }");
    ASSERT_NE(t, nullptr);
    botMatch_t m;
    // The pieces are matched directly here, without BotMatchMessage, so the test clears the record
    // and fills in the text itself.
    memset(&m, 0, sizeof(m));
    strcpy(m.text, "xay");
    EXPECT_EQ(BotMatchPieces(t->first, &m), 1);
    // With no pieces left, the match holds only if the text is used up too: "xay" fails and the
    // empty text passes.
    EXPECT_EQ(BotMatchPieces(nullptr, &m), 0);
    m.text[0] = 0;
    EXPECT_EQ(BotMatchPieces(nullptr, &m), 1);
}

} // namespace

TEST_F(Chat, TablesAreDumpedToTheLogWhenItIsOpen)
{
    SetUpChat();
    // The lists come out one per line with their context first and each weight to two decimals,
    // including the zero weight of "howdy".
    std::string synonyms = Logged([] { BotDumpSynonymList(botchat.synonyms); });
    EXPECT_EQ(synonyms, "1 : [(\"hello\", 1.00), (\"hi\", 1.00), (\"howdy\", 0.00)]\n"
                        "1 : [(\"you\", 1.00), (\"u\", 1.00)]\n"
                        "3 : [(\"yes\", 1.00), (\"yeah\", 1.00)]\n"
                        "4 : [(\"fine\", 1.00), (\"ok\", 1.00)]\n");
    // A list's strings are held last first.
    std::string randoms = Escaped(Logged([] { BotDumpRandomStringList(botchat.randomStrings); }));
    EXPECT_EQ(randoms, "friend = {\"buddy\", \"pal\"}\n"
                       "greet = {\"hello <1>rfriend<1>\"}\n"
                       "deep = {\"<1>rdeep2<1>!\"}\n"
                       "deep2 = {\"bottom\"}\n"
                       "loop = {\"<1>rloop<1>\"}\n");
    std::string templates = Logged([] { BotDumpMatchTemplates(botchat.matchTemplates); });
    // Alternatives of one piece are joined by '|', with the empty one written as "", and the pair
    // at the end is the type and subtype that a match reports.
    EXPECT_EQ(templates, "\"hi \", 0 = (1, 0);}\n"
                         "0, \" is a \"|\" is the \", 1 = (2, 1);}\n"
                         "\"gg\", \"!\"|\"\" = (3, 0);}\n"
                         "\"team \", 0 = (4, 7);}\n");
    // Without an open log nothing is written and nothing printed.
    BotDumpSynonymList(botchat.synonyms);
    BotDumpRandomStringList(botchat.randomStrings);
    BotDumpMatchTemplates(botchat.matchTemplates);
    EXPECT_EQ(Printed(), "");
}
