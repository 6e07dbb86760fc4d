// The map-entity store: entity texts parsed into key/value pairs and the
// queries the goal, movement and reachability code make of them.
#include <locale.h>

#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_bspq.h"

using namespace navfix;

namespace {

// Feeds entity text to the library through the test host and checks what the entity queries
// answer. Load puts the text into the shared host, has the store parse it and returns what was
// printed, so a test can check messages and contents separately. Entities are numbered from 1, and
// 0 both starts a walk and ends it. Failed queries return 0 and also clear their output, so the
// tests fill outputs beforehand to see that.
class MapEntities : public Nav {
  protected:
    std::string Load(const std::string &text)
    {
        blhost::host.useEntityText = true;
        blhost::host.entityText = text;
        AAS_LoadMapEntities();
        return blhost::TakePrinted();
    }
    void TearDown() override
    {
        // The host outlives the test, so its entity text is switched off before the base class
        // tears down.
        blhost::host.useEntityText = false;
        Nav::TearDown();
    }
};

} // namespace

TEST_F(MapEntities, PairsAreFoundByExactKey)
{
    SetUpLibrary();
    EXPECT_EQ(Load("{ \"classname\" \"worldspawn\" }\n"
                   "{ \"classname\" \"info_player_start\" \"origin\" \"96 -12.5\"\n"
                   "  \"angle\" \"90.75\" \"count\" \"-3x\" \"angle\" \"45\" }\n"),
              "");
    char buffer[64];
    EXPECT_EQ(be->aas.AAS_MapEntityNext(0), 1);
    EXPECT_EQ(be->aas.AAS_MapEntityNext(1), 2);
    EXPECT_EQ(be->aas.AAS_MapEntityNext(2), 0);
    EXPECT_EQ(be->aas.AAS_MapEntityValue(2, "classname", buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "info_player_start");
    // A key given twice keeps the later value.
    float f;
    EXPECT_EQ(be->aas.AAS_MapEntityFloat(2, "angle", &f), 1);
    EXPECT_EQ(f, 45);
    int n;
    // Reading stops at the first character that is no part of the number, so "-3x" gives -3.
    EXPECT_EQ(be->aas.AAS_MapEntityInt(2, "count", &n), 1);
    EXPECT_EQ(n, -3);
    // Two numbers leave the third 0.
    vector3_t v = { 7, 7, 7 };
    EXPECT_EQ(be->aas.AAS_MapEntityVector(2, "origin", v), 1);
    EXPECT_EQ(v[0], 96);
    EXPECT_EQ(v[1], -12.5f);
    EXPECT_EQ(v[2], 0);
    // Case matters; a size of 1 still finds the key.
    EXPECT_EQ(be->aas.AAS_MapEntityValue(2, "ClassName", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "");
    memset(buffer, 'x', sizeof(buffer));
    // A size of 1 has room only for the terminator, and 5 keeps four characters and the
    // terminator. The x filling shows that the terminator is really written.
    EXPECT_EQ(be->aas.AAS_MapEntityValue(2, "classname", buffer, 1), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(be->aas.AAS_MapEntityValue(2, "classname", buffer, 5), 1);
    EXPECT_STREQ(buffer, "info");
    EXPECT_EQ(be->aas.AAS_MapEntityFloat(2, "missing", &f), 0);
    EXPECT_EQ(f, 0);
    // A key that is not there is an ordinary answer and prints nothing; an entity number past the
    // last, here 3 of 2, prints a message.
    EXPECT_EQ(blhost::TakePrinted(), "");
    EXPECT_EQ(be->aas.AAS_MapEntityValue(3, "classname", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(blhost::TakePrinted(), "1:bsp entity out of range\n");
}

TEST_F(MapEntities, NumbersReadTheSameInAnyLocale)
{
    SetUpLibrary();
    Load("{ \"origin\" \"1.5 2.25 -3e1\" \"wait\" \"0.125\" }");
    const char *old = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    std::string saved = old ? old : "C";
    // A locale whose decimal mark is a comma, where the machine has one.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    vector3_t v;
    float f;
    EXPECT_EQ(AAS_MapEntityVector(1, "origin", v), 1);
    EXPECT_EQ(AAS_MapEntityFloat(1, "wait", &f), 1);
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[1], 2.25f);
    // Exponents are read as well: "-3e1" is -30.
    EXPECT_EQ(v[2], -30);
    EXPECT_EQ(f, 0.125f);
}

TEST_F(MapEntities, MalformedTextsLeaveTheStoreEmpty)
{
    SetUpLibrary();
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        { "{ classname \"worldspawn\" }", "invalid classname" },
        { "\"classname\" \"worldspawn\"", "invalid \"classname\"" },
        { "{ \"classname\" \"worldspawn\"", "missing }" },
        { "{ \"classname\" 12 }", "" },
    };
    for (auto &c : cases) {
        std::string out = Load(c.text);
        EXPECT_NE(out.find(c.message), std::string::npos) << c.text << " -> " << out;
        EXPECT_EQ(AAS_MapEntityNext(0), 0) << c.text;
        // Clears the output so that the next comparison sees only the message of
        // AAS_MapEntityValid.
        blhost::TakePrinted();
        EXPECT_EQ(AAS_MapEntityValid(1), 0) << c.text;
        EXPECT_EQ(blhost::TakePrinted(), "1:bsp entity out of range\n");
    }
}

TEST_F(MapEntities, TheStoreKeepsAtMost2047Entities)
{
    SetUpLibrary();
    std::string text;
    // Each entity carries its own number, so the last one kept shows which was dropped: it reads
    // 2047, so the 2048th is missing.
    for (int i = 1; i <= 2048; i++)
        text += "{ \"n\" \"" + std::to_string(i) + "\" }\n";
    EXPECT_EQ(Load(text), "1:too many entities in BSP file\n");
    int count = 0, last = 0;
    for (int e = AAS_MapEntityNext(0); e; e = AAS_MapEntityNext(e)) {
        count++;
        last = e;
    }
    EXPECT_EQ(count, 2047);
    int n;
    EXPECT_EQ(AAS_MapEntityInt(last, "n", &n), 1);
    EXPECT_EQ(n, 2047);
}

TEST_F(Nav, MapQueriesBeforeSetUpAnswerZero)
{
    botLibImports_t im = blhost::Imports();
    botLibExports_t *ex = BotLibGetExports(BOTLIB_API_VERSION, &im);
    ASSERT_NE(ex, nullptr);
    // All outputs start non-zero, so the zeros checked below must have been written by the
    // queries.
    char buffer[8] = "x";
    vector3_t v = { 1, 1, 1 };
    float f = 1;
    int n = 1;
    EXPECT_EQ(ex->aas.AAS_MapEntityNext(0), 0);
    EXPECT_EQ(ex->aas.AAS_MapEntityValue(1, "a", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(ex->aas.AAS_MapEntityVector(1, "a", v), 0);
    EXPECT_EQ(ex->aas.AAS_MapEntityFloat(1, "a", &f), 0);
    EXPECT_EQ(ex->aas.AAS_MapEntityInt(1, "a", &n), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(v[0] + v[1] + v[2] + f + n, 0);
    // Four messages for five calls: each value query reports entity 1 as out of range, while
    // AAS_MapEntityNext just returns 0.
    EXPECT_EQ(blhost::TakePrinted(), "1:bsp entity out of range\n1:bsp entity out of range\n"
                                     "1:bsp entity out of range\n1:bsp entity out of range\n");
}
