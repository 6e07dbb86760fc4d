// The translation table: lookups by language with debug marks, the file
// read and written back, its refusals, and the limbo chat lines.
#include <sys/stat.h>

#include "client/text_fixture.h"

using textfix::Text;

namespace {

struct Translate : Text {
    std::string Path() { return base + "/main/scripts/translation.cfg"; }
    void WriteTable(const std::string &text)
    {
        mkdir((base + "/main/scripts").c_str(), 0755);
        WriteFile(Path(), text);
    }
    std::string Tr(const char *text)
    {
        // The next call reuses this buffer; the std::string returned is a copy, so results stay
        // valid side by side.
        static char out[TRANSLATION_OUT_SIZE];
        CL_TranslateText(text, out);
        return out;
    }
};

// The counts in the tests below rest on these three entries. Hello lacks Italian, the second has
// upper-case keywords and an offset, which loading accepts, and Quit lacks French. So in French
// two of the three are translated.
const char *const table =
    "#version \"2.5 test\"\n"
    "{\n"
    "  english \"Hello\"\n"
    "  french \"Bonjour\"\n"
    "  german \"Hallo\"\n"
    "  italian \"\"\n"
    "  spanish \"Hola\"\n"
    "}\n"
    "{ ENGLISH \"%i kills by %s\" FRENCH \"%i tues par %s\" GERMAN \"\" ITALIAN \"\" SPANISH \"\"\n"
    "  offset 1.5 -2 }\n"
    "{ english \"Quit\" french \"\" german \"Beenden\" italian \"Esci\" spanish \"Salir\" }\n";

// Each lower-case character is multiplied by 119 plus its position and the sum is cut to 10 bits:
// "Ab" gives 11543 + 11760 = 23303, and & 1023 leaves 775. Byte 0xE9 counts as -23, so its -2737
// gives 335; taken as 233 it would give 79.
TEST(TranslationHash, SumsLowerCaseSignedBytes)
{
    EXPECT_EQ(CL_TranslationHash("Ab"), (97 * 119 + 98 * 120) & 1023);
    EXPECT_EQ(CL_TranslationHash("AB"), CL_TranslationHash("ab"));
    EXPECT_EQ(CL_TranslationHash("\xE9"), (-23 * 119) & 1023);
    EXPECT_EQ(CL_TranslationHash(""), 0);
}

// The conversions of both texts must agree in kind, case, number and order. An empty translation
// passes, while "none" fails for dropping the %i. A %% may stand at another place in the sentence.
TEST(TranslationFormat, SpecifiersMustMatchInOrder)
{
    struct {
        const char *english, *translation;
        int ok;
    } cases[] = {
        { "%i kills by %s", "%s par %i", 0 },
        { "%i kills by %s", "%i tues par %s", 1 },
        { "%i", "", 1 },
        { "%i", "none", 0 },
        { "none", "%d", 0 },
        { "100%% sure", "sur a 100%%", 1 },
        { "%s", "%S", 0 },
    };
    for (auto c : cases)
        EXPECT_EQ(CL_CheckTranslationFormat(c.english, c.translation), c.ok)
            << c.english << " / " << c.translation;
}

// cl_language counts from 0: English, French, German, Italian, Spanish. A trailing newline is
// taken off for the lookup and put back outside the debug marks. A missing translation gives the
// English text, and the unknown language 5 gives it without marks even in debug mode.
TEST_F(Translate, LookupsByLanguage)
{
    WriteTable(table);
    EXPECT_EQ(Printed("loadtranslations"), "Loaded 3 translation strings from scripts/translation.cfg\n");
    struct {
        const char *language, *debug, *text, *result;
    } cases[] = {
        { "0", "0", "Hello", "Hello" },
        { "1", "0", "Hello", "Bonjour" },
        { "1", "0", "hello\n", "Bonjour\n" }, // any case; the newline comes back
        { "1", "1", "Hello\n", "^1[Bonjour]^7\n" },
        { "2", "0", "Hello", "Hallo" },
        { "3", "0", "Hello", "Hello" }, // no Italian text
        { "3", "1", "Hello\n", "^1[Hello]^7\n" },
        { "4", "0", "Quit", "Salir" },
        { "1", "0", "Quit", "Quit" },
        { "5", "1", "Quit", "Quit" }, // no such language
        { "1", "0", "", "" },
        { "1", "0", "%i kills by %s", "%i tues par %s" },
    };
    for (auto c : cases) {
        Cvar_Assign("cl_language", c.language);
        Cvar_Assign("cl_debugTranslation", c.debug);
        EXPECT_EQ(Tr(c.text), c.result) << c.language << " " << c.text;
    }
    EXPECT_EQ(Tr(nullptr), "(null)");
}

TEST_F(Translate, MissingTextsAreAddedOnce)
{
    // English never adds entries...
    Cvar_Assign("cl_debugTranslation", "1");
    PrintCapture::Start();
    EXPECT_EQ(Tr("Fresh text"), "Fresh text");
    EXPECT_STREQ(PrintCapture::Stop(), "");
    // ...another language does, and reports it the first time only.
    Cvar_Assign("cl_language", "1");
    PrintCapture::Start();
    EXPECT_EQ(Tr("Fresh text"), "^1[Fresh text]^7");
    EXPECT_STREQ(PrintCapture::Stop(), "Missing translation: 'Fresh text'\n");
    PrintCapture::Start();
    // Another case and a trailing newline still find the entry added above, so nothing is printed.
    // The answer keeps the caller's spelling, not that of the stored entry.
    EXPECT_EQ(Tr("fresh TEXT\n"), "^1[fresh TEXT]^7\n");
    EXPECT_STREQ(PrintCapture::Stop(), "");
    Cvar_Assign("cl_debugTranslation", "0");
    EXPECT_EQ(Tr("Fresh text"), "Fresh text");

    // At level 2 every addition writes the file.
    Cvar_Assign("cl_debugTranslation", "2");
    PrintCapture::Start();
    Tr("Another");
    std::string printed = PrintCapture::Stop();
    EXPECT_NE(printed.find("Saved translation table.\n"), std::string::npos) << printed;
    EXPECT_NE(ReadWholeFile(Path()).find("\tenglish\t\t\"Another\"\n"), std::string::npos);
}

TEST_F(Translate, SavedFileListsTranslatedFirstAndLoadsBack)
{
    WriteTable(table);
    ASSERT_TRUE(Exec("loadtranslations"));
    Cvar_Assign("cl_language", "1");
    Tr("Untranslated");
    // The counts are for the current language. Hello and the kills line have French; Quit has none
    // and counts as untranslated although it has German, and the fourth entry is the one Tr just
    // added.
    EXPECT_EQ(Printed("savetranslations"), "Saved translation table.\nTotal = 4, Translated = 2, "
                                           "Untranslated = 2, aveblen = 1.00, maxblen = 1\n");
    std::string saved = ReadWholeFile(Path());
    EXPECT_EQ(saved.rfind("#version\t\t\"2.5 test\"\n{\n", 0), 0u) << saved;
    size_t hello = saved.find("\tenglish\t\t\"Hello\"\n\tfrench\t\t\"Bonjour\"\n\tgerman\t\t\"Hallo\"\n"
                              "\titalian\t\t\"\"\n\tspanish\t\t\"Hola\"\n}\n");
    size_t kills = saved.find("\"%i kills by %s\"");
    size_t quit = saved.find("\"Quit\"");
    size_t untranslated = saved.find("\"Untranslated\"");
    ASSERT_NE(hello, std::string::npos) << saved;
    ASSERT_NE(kills, std::string::npos);
    ASSERT_NE(quit, std::string::npos);
    ASSERT_NE(untranslated, std::string::npos);
    // The order inside either group is left open, so the later translated entry is compared with
    // the earlier untranslated one.
    EXPECT_LT(std::max(hello, kills), std::min(quit, untranslated));
    EXPECT_EQ(saved.find("offset"), std::string::npos);

    // Read back, the same texts come out.
    EXPECT_EQ(Printed("loadtranslations"), "Loaded 4 translation strings from scripts/translation.cfg\n");
    // The table was saved with French selected, so this shows that an entry's texts in the other
    // languages are written too.
    Cvar_Assign("cl_language", "2");
    EXPECT_EQ(Tr("Quit"), "Beenden");
    EXPECT_EQ(Tr("Hello"), "Hallo");
    // French has to be back before the second save. The file's order depends on which entries are
    // translated: in German, Quit would move to the front and the kills line back, and the bytes
    // would differ.
    Cvar_Assign("cl_language", "1");
    EXPECT_EQ(Tr("%i kills by %s"), "%i tues par %s");
    std::string again = ReadWholeFile(Path());
    Exec("savetranslations");
    EXPECT_EQ(ReadWholeFile(Path()), again);
}

// A quote inside a text would end its token early, and a text longer than MAX_TOKEN cannot be read
// back whole. Both stay out of the file and the counts: three loaded entries plus "plain words"
// make 4.
TEST_F(Translate, TextsTheFormatCannotHoldAreLeftOutOfTheSavedTable)
{
    WriteTable(table);
    ASSERT_TRUE(Exec("loadtranslations"));
    Cvar_Assign("cl_language", "1");
    Tr("say \"hi\" now");
    Tr(std::string(MAX_TOKEN + 10, 'x').c_str());
    Tr("plain words");
    std::string printed = Printed("savetranslations");
    EXPECT_NE(printed.find("WARNING: translation of \"say \"hi\" now\" cannot be saved"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Total = 4, Translated = 2, Untranslated = 2"), std::string::npos) << printed;
    // What was written loads back whole, to the same entries.
    EXPECT_EQ(Printed("loadtranslations"), "Loaded 4 translation strings from scripts/translation.cfg\n");
    EXPECT_EQ(Tr("Hello"), "Bonjour");
    EXPECT_EQ(Tr("Quit"), "Quit");
    std::string saved = ReadWholeFile(Path());
    EXPECT_NE(saved.find("\"plain words\""), std::string::npos);
    std::string again = Printed("savetranslations");
    EXPECT_EQ(ReadWholeFile(Path()), saved);
}

// With no entries the average must come out as 0.00 and not as a division by zero, and the file is
// the version line alone.
TEST_F(Translate, EmptyTableSavesTheDefaultVersion)
{
    EXPECT_EQ(Printed("savetranslations"), "Saved translation table.\nTotal = 0, Translated = 0, "
                                           "Untranslated = 0, aveblen = 0.00, maxblen = 0\n");
    EXPECT_EQ(ReadWholeFile(Path()), "#version\t\t\"1.0 01/01/01\"\n");
}

// A full disk (the new table's file a link to /dev/full: it opens, and the
// bytes fail when they go out) is reported once and keeps the old table.
TEST_F(Translate, ASaveOnAFullDiskKeepsTheOldTable)
{
    WriteTable(table);
    ASSERT_TRUE(Exec("loadtranslations"));
    std::string temp = Path() + ".tmp";
    ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
    EXPECT_EQ(Printed("savetranslations"), S_COLOUR_YELLOW "WARNING: couldn't write scripts/translation.cfg\n");
    EXPECT_EQ(ReadWholeFile(Path()), table);
    struct stat st;
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the temporary file is left behind";

    // With the link gone the same save goes to an ordinary file and succeeds, still with the
    // version that was loaded, so the failed save left the table in memory intact.
    std::string printed = Printed("savetranslations");
    EXPECT_EQ(printed.rfind("Saved translation table.\n", 0), 0u) << printed;
    EXPECT_EQ(ReadWholeFile(Path()).rfind("#version\t\t\"2.5 test\"\n", 0), 0u);
}

TEST_F(Translate, AReloadKeepsNoVersionOfTheTableBefore)
{
    WriteTable(table);
    ASSERT_EQ(Printed("loadtranslations"), "Loaded 3 translation strings from scripts/translation.cfg\n");
    struct {
        const char *what;
        bool file; // a table without a version line, or none at all
    } cases[] = { { "a table without a version", true }, { "no table", false } };
    for (auto &c : cases) {
        // Each case starts from a loaded table with its own version, so there is an old one that
        // the reload could wrongly keep.
        WriteTable(table);
        ASSERT_TRUE(Exec("loadtranslations"));
        if (c.file)
            WriteTable("{ english \"Quit\" french \"\" german \"\" italian \"\" spanish \"\" }\n");
        else
            unlink(Path().c_str());
        ASSERT_TRUE(Exec("loadtranslations"));
        ASSERT_TRUE(Exec("savetranslations"));
        // 25 characters are the length of the default version line; in the first case the Quit
        // entry follows it and is not compared.
        EXPECT_EQ(ReadWholeFile(Path()).substr(0, 25), "#version\t\t\"1.0 01/01/01\"\n") << c.what;
    }
}

// Loading stops at the damage but keeps what it had read, so A still has its French text. In the
// first case the entry survives without its closing brace, and the line reported is that of the {
// found in its place. After a failed load saving is refused, which leaves the file as it was.
TEST_F(Translate, DamagedFilesStopLoadingAndSaving)
{
    struct {
        const char *name;
        std::string text;
        std::string printed;
        const char *kept; // a text whose entry survives, French
    } cases[] = {
        { "missing brace", "{ english \"A\" french \"a\" german \"\" italian \"\" spanish \"\"\n\n{",
          "^3WARNING: Problem loading scripts/translation.cfg on line 3\n", "a" },
        { "wrong keyword",
          "{ english \"A\" french \"a\" german \"\" italian \"\" spanish \"\" }\n{ english \"B\"\n"
          " francais \"b\" }",
          "^3WARNING: Problem loading scripts/translation.cfg on line 3\n", "a" },
        { "specifiers",
          "{ english \"A\" french \"a\" german \"\" italian \"\" spanish \"\" }\n"
          "{ english \"%i of %s\" french \"%s de %i\" }",
          "^3WARNING: Translation formatting doesn't match up with English version!\n"
          "^3WARNING: Problem loading scripts/translation.cfg on line 2\n",
          "a" },
    };
    for (auto &c : cases) {
        WriteTable(c.text);
        EXPECT_EQ(Printed("loadtranslations"), c.printed) << c.name;
        Cvar_Assign("cl_language", "1");
        EXPECT_EQ(Tr("A"), c.kept) << c.name;
        Cvar_Assign("cl_language", "0");
        EXPECT_EQ(Printed("savetranslations"),
                  "^3WARNING: Cannot save corrupted translation file. Please reload first.")
            << c.name;
        EXPECT_EQ(ReadWholeFile(Path()), c.text) << c.name;
    }

    // A duplicate warns and the later texts win.
    WriteTable("{ english \"A\" french \"un\" german \"\" italian \"\" spanish \"\" }\n"
               "{ english \"a\" french \"deux\" german \"\" italian \"\" spanish \"\" }\n");
    // Duplicates are found without regard to case. The count is of entries read, so it says 2
    // although the second entry replaced the texts of the first.
    EXPECT_EQ(Printed("loadtranslations"), "^3WARNING: Duplicate string found: \"a\"\nLoaded 2 translation "
                                           "strings from scripts/translation.cfg\n");
    Cvar_Assign("cl_language", "1");
    EXPECT_EQ(Tr("A"), "deux");

    // No file: silently nothing.
    unlink(Path().c_str());
    // A load without a file still empties the table, so A loses the translation it had a moment
    // ago.
    EXPECT_EQ(Printed("loadtranslations"), "");
    EXPECT_EQ(Tr("A"), "A");
}

TEST(LimboChat, SevenNewestLinesOf140Characters)
{
    for (int i = 1; i <= 8; i++)
        CL_AddLimboChatLine(va("line %i", i));
    // One byte more than a copy fills: zeroed, it ends the string; set to #, it shows that nothing
    // was written past the limit.
    char out[LIMBO_CHAT_VISIBLE + 1];
    for (int i = 0; i < LIMBO_CHAT_LINES; i++) {
        memset(out, 0, sizeof(out));
        EXPECT_EQ(CL_LimboChatLine(i, out), 1);
        EXPECT_STREQ(out, va("line %i", 8 - i));
    }
    EXPECT_EQ(CL_LimboChatLine(7, out), 0);
    EXPECT_EQ(CL_LimboChatLine(-1, out), 0);

    // Colour codes are kept and not counted; the copy out is cut at 140
    // bytes without a terminator.
    std::string text = "^1" + std::string(200, 'x');
    CL_AddLimboChatLine(text.c_str());
    memset(out, '#', sizeof(out));
    CL_LimboChatLine(0, out);
    EXPECT_EQ(std::string(out, LIMBO_CHAT_VISIBLE), text.substr(0, LIMBO_CHAT_VISIBLE));
    EXPECT_EQ(out[LIMBO_CHAT_VISIBLE], '#');

    std::string coloured;
    for (int i = 0; i < 150; i++)
        coloured += "^2y";
    CL_AddLimboChatLine(coloured.c_str());
    CL_LimboChatLine(1, out); // the previous line moved down
    EXPECT_EQ(std::string(out, LIMBO_CHAT_VISIBLE), text.substr(0, LIMBO_CHAT_VISIBLE));
    // The stored line has 150 visible characters in 450 bytes, but the copy counts bytes: 140 of
    // them hold 46 whole groups of ^2y and a last ^2 cut off from its letter.
    CL_LimboChatLine(0, out);
    EXPECT_EQ(std::string(out, LIMBO_CHAT_VISIBLE), coloured.substr(0, LIMBO_CHAT_VISIBLE));
}

} // namespace
