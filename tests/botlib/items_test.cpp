// Items: the item configuration, level items from the map's entities and
// from dropped items, map locations and camp spots, over a fake map and
// navigation world.
#include <cstdio>

#include "fixtures/botlib/bl_config_fixture.h"
#include "botlib/bl_character.h"
#include "botlib/bl_items.h"
#include "botlib/bl_local.h"
#include "botlib/bl_weapon.h"
#include "botlib/bl_weight.h"

using namespace blfix;

// ---------------------------------------------------------------- the fake world

namespace {

struct FakeEntity {
    aasEntityInfo_t info;
};

// While active is false the wrappers below pass their calls on to the real functions. The fixture
// switches it on for each test and off again afterwards.
struct FakeWorld {
    bool active = false;
    bool loaded = true;
    float time = 0;
    std::vector<std::map<std::string, std::string>> mapEntities; // number i + 1
    // The map has to be ordered, because walking the entities looks for the next higher number.
    std::map<int, FakeEntity> entities;                          // valid navigation entities
    std::set<int> jumpPads;
    int pointArea = 0;        // what AAS_PointAreaNum answers
    float solidBelow = -1000; // a box starting below this height starts in solid
};

FakeWorld g_world;

// Entity numbers start at 1, so number n is element n - 1. The result is null for a number out of
// range or an absent key; otherwise it points into g_world and holds only until the entity list
// changes. Keys are matched with case.
const std::string *Key(int ent, const char *key)
{
    if (ent < 1 || ent > (int)g_world.mapEntities.size())
        return nullptr;
    auto &e = g_world.mapEntities[ent - 1];
    auto it = e.find(key);
    return it == e.end() ? nullptr : &it->second;
}

// The item's goal area: 100 + the height of its goal point, never 0.
int AreaAt(const float *p)
{
    // A goal one unit above the floor gives area 101, and one at height 41 gives 141. The tests
    // count on these numbers.
    return 100 + (int)p[2];
}

// Only heights matter in this trace: the box, the passed entity and the content mask are ignored,
// and there are no walls.
void FakeTrace(botTrace_t *result, const vector3_t start, const vector3_t mins, const vector3_t maxs,
               const vector3_t end, int passEntity, int contentMask)
{
    memset(result, 0, sizeof(*result));
    result->startSolid = start[2] < g_world.solidBelow;
    // The floor lies at height 0.
    VectorCopy(start, result->endPos);
    // A trace from 40 down to -60 stops at 0, one ending above the floor reaches its end height,
    // and one starting at or below the floor stays where it started. The horizontal position
    // remains that of the start.
    if (!result->startSolid)
        result->endPos[2] = end[2] > 0 ? end[2] : (start[2] > 0 ? 0 : start[2]);
}

} // namespace

// The macros paste the prefix onto a symbol that is already mangled, since the linker wraps
// symbols and not C++ names. extern "C" stops the compiler from mangling the result again.
#define REAL(ret, sym, params) extern "C" ret __real_##sym params
#define WRAP(ret, sym, params) extern "C" ret __wrap_##sym params

// The parameter types are part of each symbol, for example i for int and PKf for const float *. If
// a wrapped function's signature changes, its symbol must change here as well, or the call will no
// longer be redirected.
REAL(int, _Z17AAS_MapEntityNexti, (int));
REAL(int, _Z18AAS_MapEntityValueiPKcPci, (int, const char *, char *, int));
REAL(int, _Z19AAS_MapEntityVectoriPKcPf, (int, const char *, float *));
REAL(int, _Z18AAS_MapEntityFloatiPKcPf, (int, const char *, float *));
REAL(int, _Z16AAS_MapEntityIntiPKcPi, (int, const char *, int *));
REAL(int, _Z15AAS_WorldLoadedv, (void));
REAL(int, _Z16AAS_PointAreaNumPKf, (const float *));
REAL(int, _Z21AAS_BestReachableAreaPKfS0_S0_Pf, (const float *, const float *, const float *, float *));
REAL(int, _Z15AAS_AreaJumpPadi, (int));
REAL(int, _Z19AAS_NextValidEntityi, (int));
REAL(void, _Z14AAS_EntityInfoiP15aasEntityInfo_t, (int, aasEntityInfo_t *));
REAL(float, _Z13AAS_WorldTimev, (void));

WRAP(int, _Z17AAS_MapEntityNexti, (int ent))
{
    if (!g_world.active)
        return __real__Z17AAS_MapEntityNexti(ent);
    // A walk starts with 0 and ends when 0 comes back: with three entities it goes 0, 1, 2, 3, 0.
    return ent >= 0 && ent < (int)g_world.mapEntities.size() ? ent + 1 : 0;
}

WRAP(int, _Z18AAS_MapEntityValueiPKcPci, (int ent, const char *key, char *value, int size))
{
    if (!g_world.active)
        return __real__Z18AAS_MapEntityValueiPKcPci(ent, key, value, size);
    // The buffer is emptied first, so a missing key leaves an empty string along with the result
    // 0.
    value[0] = 0;
    const std::string *v = Key(ent, key);
    if (!v)
        return 0;
    // A value too long for the buffer is cut and still counts as found.
    snprintf(value, size, "%s", v->c_str());
    return 1;
}

WRAP(int, _Z19AAS_MapEntityVectoriPKcPf, (int ent, const char *key, float *v))
{
    if (!g_world.active)
        return __real__Z19AAS_MapEntityVectoriPKcPf(ent, key, v);
    v[0] = v[1] = v[2] = 0;
    const std::string *s = Key(ent, key);
    // All three numbers must parse, so "1 2" counts as a failure even though the first two
    // components have been written.
    return s && sscanf(s->c_str(), "%f %f %f", &v[0], &v[1], &v[2]) == 3;
}

WRAP(int, _Z18AAS_MapEntityFloatiPKcPf, (int ent, const char *key, float *value))
{
    if (!g_world.active)
        return __real__Z18AAS_MapEntityFloatiPKcPf(ent, key, value);
    *value = 0;
    const std::string *s = Key(ent, key);
    return s && sscanf(s->c_str(), "%f", value) == 1;
}

WRAP(int, _Z16AAS_MapEntityIntiPKcPi, (int ent, const char *key, int *value))
{
    if (!g_world.active)
        return __real__Z16AAS_MapEntityIntiPKcPi(ent, key, value);
    *value = 0;
    const std::string *s = Key(ent, key);
    return s && sscanf(s->c_str(), "%d", value) == 1;
}

WRAP(int, _Z15AAS_WorldLoadedv, (void))
{
    return g_world.active ? g_world.loaded : __real__Z15AAS_WorldLoadedv();
}

WRAP(int, _Z16AAS_PointAreaNumPKf, (const float *p))
{
    return g_world.active ? g_world.pointArea : __real__Z16AAS_PointAreaNumPKf(p);
}

WRAP(int, _Z21AAS_BestReachableAreaPKfS0_S0_Pf,
     (const float *origin, const float *mins, const float *maxs, float *goal))
{
    if (!g_world.active)
        return __real__Z21AAS_BestReachableAreaPKfS0_S0_Pf(origin, mins, maxs, goal);
    // The goal is put one unit above the given origin, and the area follows from that raised
    // height. An item on the floor therefore gets goal height 1 and area 101.
    VectorCopy(origin, goal);
    goal[2] += 1;
    return AreaAt(goal);
}

WRAP(int, _Z15AAS_AreaJumpPadi, (int area))
{
    if (!g_world.active)
        return __real__Z15AAS_AreaJumpPadi(area);
    return g_world.jumpPads.count(area) ? 1 : 0;
}

WRAP(int, _Z19AAS_NextValidEntityi, (int ent))
{
    if (!g_world.active)
        return __real__Z19AAS_NextValidEntityi(ent);
    // upper_bound finds the first number strictly above the given one, so starting from 0 gives
    // the lowest entity, and gaps such as 5, 9, 12 are no problem.
    auto it = g_world.entities.upper_bound(ent);
    return it == g_world.entities.end() ? 0 : it->first;
}

WRAP(void, _Z14AAS_EntityInfoiP15aasEntityInfo_t, (int ent, aasEntityInfo_t *info))
{
    if (!g_world.active)
        return __real__Z14AAS_EntityInfoiP15aasEntityInfo_t(ent, info);
    // An unknown number yields an all-zero record, whose valid field is therefore 0.
    auto it = g_world.entities.find(ent);
    if (it == g_world.entities.end())
        memset(info, 0, sizeof(*info));
    else
        *info = it->second.info;
}

WRAP(float, _Z13AAS_WorldTimev, (void))
{
    return g_world.active ? g_world.time : __real__Z13AAS_WorldTimev();
}

// ---------------------------------------------------------------- tests

namespace {

// Each test starts with a fresh fake world, the fake trace, known library variables and no item
// configuration. Tests that need the configuration call LoadItemConfig themselves.
class Items : public BotLib {
  protected:
    void SetUp() override
    {
        BotLib::SetUp();
        // The base set-up has to run first. The exports are then fetched again with a changed
        // import table, so that traces reach FakeTrace.
        botLibImports_t im = Imports();
        im.Trace = FakeTrace;
        exports = BotLibGetExports(BOTLIB_API_VERSION, &im);
        // Assigning a new FakeWorld clears what the last test left; it has to come before active
        // is set, as the default is false.
        g_world = FakeWorld();
        g_world.active = true;
        ServeFixture("items.c", "items.c");
        // Several tests may share one process.
        BotGoalShutdown();
        // Some tests change these variables, for instance max_iteminfo to 2 or g_gametype to 3, so
        // they are set again for each test.
        BotLibVariableSet("g_gametype", "0");
        BotLibVariableSet("itemconfig", "items.c");
        BotLibVariableSet("max_iteminfo", "256");
        BotLibVariableSet("max_levelitems", "256");
        bot_developer = 0;
    }

    void TearDown() override
    {
        // Shut down while the fake world is still active, and only then give the AAS calls back to
        // the real functions.
        BotGoalShutdown();
        g_world.active = false;
        BotLib::TearDown();
    }

    // An entity's number is its place in the list, so the first one added is number 1.
    static void AddEntity(std::map<std::string, std::string> keys) { g_world.mapEntities.push_back(keys); }

    static void LoadItemConfig()
    {
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(BotGoalSetup(), BOTLIB_OK);
        // Throws the loading messages away, so that the tests compare only what comes later.
        Printed();
    }

    // The numbers of the listed level items, newest first.
    static std::vector<int> Listed()
    {
        // The walk follows the library's own list, which puts new items at the head, so the order
        // is checked along with the numbers.
        std::vector<int> out;
        for (botLevelItem_t *li = botitems.levelItems; li; li = li->next)
            out.push_back(li->number);
        return out;
    }

    // Equal current and previous origins make the item count as resting. A test changes one of the
    // two, or passes ground 0, to make an item that must be passed over.
    static void Dropped(int ent, int modelIndex, vector3_t origin, int ground = 1022)
    {
        FakeEntity &e = g_world.entities[ent];
        // The record may already exist under this number, so old fields are wiped before the new
        // ones are set.
        memset(&e.info, 0, sizeof(e.info));
        e.info.valid = 1;
        e.info.type = 2;
        e.info.number = ent;
        e.info.modelIndex = modelIndex;
        e.info.groundEntity = ground;
        VectorCopy(origin, e.info.origin);
        VectorCopy(origin, e.info.previousOrigin);
    }
};

} // namespace

TEST_F(Items, ConfigurationLoadsItemRecords)
{
    botItemConfig_t *config = BotItemConfigLoad("items.c");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Printed(), "1:loaded items.c\n");
    ASSERT_EQ(config->numItemInfo, 3);
    const botItemInfo_t &health = config->itemInfo[0];
    EXPECT_STREQ(health.classname, "item_health");
    EXPECT_STREQ(health.name, "Health");
    EXPECT_STREQ(health.model, "models/health.md3");
    EXPECT_EQ(health.modelindex, 3);
    EXPECT_EQ(health.type, 4);
    EXPECT_EQ(health.index, 10);
    EXPECT_EQ(health.respawntime, 30.0f);
    EXPECT_EQ(health.mins[0], -15.0f);
    EXPECT_EQ(health.maxs[2], 15.0f);
    // The number is the record's index in file order, which level items later store as their
    // itemInfo.
    EXPECT_EQ(health.number, 0);
    EXPECT_STREQ(config->itemInfo[1].name, "Railgun");
    EXPECT_EQ(config->itemInfo[1].number, 1);
    EXPECT_EQ(config->itemInfo[2].modelindex, 0);
    EXPECT_EQ(config->itemInfo[2].number, 2);

    // A file without records is no failure: the result is an empty configuration, and the warning
    // comes before the "loaded" line.
    g_files["empty.c"] = "// nothing but a comment\n/* and another */\n";
    config = BotItemConfigLoad("empty.c");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->numItemInfo, 0);
    EXPECT_EQ(Printed(), "2:no item info loaded\n1:loaded empty.c\n");

    // A long class name keeps 31 characters.
    g_files["long.c"] = "iteminfo \"" + std::string(40, 'c') + "\" { name \"n\" }";
    config = BotItemConfigLoad("long.c");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(std::string(config->itemInfo[0].classname), std::string(31, 'c'));
}

TEST_F(Items, MalformedConfigurationsAreRefused)
{
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        { "item \"a\" { }", "3:file bad.c, line 1: unknown definition item\n\n" },
        { "iteminfo a { }", "expected a string, found a" },
        { "iteminfo \"a\" { nmae \"x\" }", "unknown structure field nmae" },
        { "iteminfo \"a\" { mins {1, 2 3} }", "expected a comma, found 3" },
        { "iteminfo \"a\" { modelindex \"3\" }", "expected number, found \"3\"" },
        { "iteminfo \"a\" { name \"x\" ", "couldn't read expected token" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        g_files["bad.c"] = c.text;
        // A refusal is all or nothing: the loader returns null and never prints "loaded", even
        // when only the closing brace is missing.
        EXPECT_EQ(BotItemConfigLoad("bad.c"), nullptr);
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, c.message)) << out;
        EXPECT_FALSE(Contains(out, "loaded")) << out;
    }
    // The fixture holds three records, so with a limit of 2 the third one stops the load. The file
    // is not shortened to fit.
    BotLibVariableSet("max_iteminfo", "2");
    EXPECT_EQ(BotItemConfigLoad("items.c"), nullptr);
    EXPECT_EQ(Printed(), "3:file items.c, line 26: more than 2 item info defined\n\n");
    EXPECT_EQ(BotItemConfigLoad("missing.c"), nullptr);
    EXPECT_EQ(Printed(), "3:counldn't load missing.c\n");

    // The set-up names the file through a library variable.
    BotLibVariableSet("max_iteminfo", "256");
    BotLibVariableSet("itemconfig", "missing.c");
    // Unlike the bare loader, the goal set-up turns a missing configuration into an error code and
    // adds a message of its own.
    EXPECT_EQ(BotGoalSetup(), BOTLIB_ITEM_CONFIG_FAILED);
    EXPECT_EQ(Printed(), "3:counldn't load missing.c\n4:couldn't load item config\n");
    BotLibVariableSet("itemconfig", "items.c");
    BotLibVariableSet("g_gametype", "3");
    // Set-up also copies g_gametype into botitems, so the variable must be set before the call.
    EXPECT_EQ(BotGoalSetup(), BOTLIB_OK);
    EXPECT_EQ(botitems.gameType, 3);
}

TEST_F(Items, LocationsAndCampSpotsWithoutAnItemConfiguration)
{
    AddEntity({ { "classname", "target_location" }, { "origin", "1 2 3" }, { "message", "Red Base" } });
    AddEntity({ { "classname", "info_camp" },
                { "origin", "10 20 30" },
                { "message", "A" },
                { "range", "50" },
                { "weight", "2" },
                { "wait", "3" },
                { "random", "4" } });
    // Class names are compared with case, so this entity is not taken as a location. The message
    // given to a location query is not: "red base" finds "Red Base".
    AddEntity({ { "classname", "Target_Location" }, { "origin", "9 9 9" }, { "message", "case" } });
    AddEntity({ { "classname", "item_health" }, { "origin", "0 0 40" } });
    AddEntity({ { "classname", "info_camp" }, { "origin", "-1 -2 -3" }, { "message", "B" } });
    // The fake answers 7 for any point, so both camp spots lie in an area and are kept.
    g_world.pointArea = 7;
    BotLevelItemsInit();
    EXPECT_EQ(Printed(), ""); // no level items without a configuration
    EXPECT_TRUE(Listed().empty());

    botGoal_t goal;
    // Filling the goal with 0x7f shows that the box and the zero entity number below are written
    // by the call.
    memset(&goal, 0x7f, sizeof(goal));
    EXPECT_EQ(exports->ai.BotGoalForMapLocation("red base", &goal), 1);
    EXPECT_EQ(goal.areaNum, 7);
    EXPECT_EQ(goal.origin[2], 3.0f);
    EXPECT_EQ(goal.mins[0], -8.0f);
    EXPECT_EQ(goal.maxs[1], 8.0f);
    EXPECT_EQ(goal.entityNum, 0);
    EXPECT_EQ(exports->ai.BotGoalForMapLocation("case", &goal), 0);

    // Camp spots newest first; a negative index counts as 0.
    struct Spot {
        int n, result;
        float x;
    } spots[] = { { -5, 1, -1 }, { 0, 1, -1 }, { 1, 2, 10 }, { 2, 0, 0 } };
    // The result is the index to ask for next, and 0 ends the walk: 0 gives 1, 1 gives 2, and 2
    // finds nothing. The x value tells the spots apart: -1 is B, 10 is A.
    for (const Spot &s : spots) {
        SCOPED_TRACE(s.n);
        EXPECT_EQ(exports->ai.BotGoalForCampSpot(s.n, &goal), s.result);
        if (s.result) {
            EXPECT_EQ(goal.origin[0], s.x);
        }
    }
    EXPECT_EQ(botitems.campSpots->next->range, 50.0f);
    EXPECT_EQ(botitems.campSpots->next->random, 4.0f);

    // Without a configuration the item queries answer nothing.
    char name[8] = "keep";
    // With no configuration the buffer is left untouched, whereas with one loaded an unknown
    // number empties it.
    exports->ai.BotGoalNameOf(1, name, sizeof(name));
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "Health", &goal), -1);

    // A camp spot outside every area is dropped; the developer counts.
    g_world.pointArea = 0;
    bot_developer = 1;
    // Running the set-up again builds the lists anew: the location is still counted once, while
    // both camp spots are gone because their area is now 0.
    BotLevelItemsInit();
    EXPECT_EQ(Printed(), "1:camp spot at 10.0 20.0 30.0 in solid\n"
                         "1:camp spot at -1.0 -2.0 -3.0 in solid\n"
                         "1:1 map locations\n1:0 camp spots\n");
    EXPECT_EQ(exports->ai.BotGoalForCampSpot(0, &goal), 0);
    bot_developer = 0;
}

TEST_F(Items, MapItemsBecomeLevelItems)
{
    LoadItemConfig();
    // This entity takes no item number. Item numbers count only the entities that are listed, so
    // the first health below is number 1.
    AddEntity({ { "classname", "worldspawn" } });
    AddEntity({ { "classname", "item_health" }, { "origin", "10 0 40" } });
    // In this world an item with bit 0 of spawnflags set is left out without a message. The next
    // one has 6, where that bit is clear, and is kept as number 2.
    AddEntity({ { "classname", "item_health" }, { "origin", "20 0 40" }, { "spawnflags", "1" } });
    AddEntity({ { "classname", "item_health" },
                { "origin", "30 0 40" },
                { "spawnflags", "6" },
                { "notteam", "1" } });
    // At -2000 the box starts below the fake world's solid height of -1000. That is reported, but
    // the item is still listed, as number 3.
    AddEntity({ { "classname", "weapon_railgun" }, { "origin", "40 0 -2000" }, { "notfree", "1" } });
    AddEntity({ { "classname", "weapon_railgun" } });
    AddEntity({ { "classname", "weapon_railgun" }, { "origin", "60 0 8" }, { "notsingle", "1" } });
    BotLevelItemsInit();
    std::string out = Printed();
    EXPECT_EQ(out, "1:weapon_railgun in solid at (40.0 0.0 -2000.0)\n"
                   "3:item weapon_railgun without origin\n"
                   "1:found 4 level items\n");
    EXPECT_EQ(Listed(), (std::vector<int>{ 4, 3, 2, 1 }));

    // Newest first: the notteam health comes before the first one.
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    // Only items numbered above the given index count, and the newest match wins. Index 1 thus
    // finds health 2, index 2 finds no further health, and index 3 finds railgun 4.
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "health", &goal), 2);
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(1, "HEALTH", &goal), 2);
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(2, "Health", &goal), -1);
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "Railgun", &goal), 4);
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(3, "Railgun", &goal), 4);
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(4, "Railgun", &goal), -1);

    // The origin is dropped to the floor, the goal lies in the area the world gives.
    botitems.gameType = 3;
    // The game type is checked in each query and not when the list is built, so changing the field
    // is enough: health 2 is now hidden and number 1 is found.
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "health", &goal), 1);
    EXPECT_EQ(goal.origin[0], 10.0f);
    // The item was placed at height 40, falls to the floor at 0, and its goal is raised by one
    // unit.
    EXPECT_EQ(goal.origin[2], 1.0f);
    EXPECT_EQ(goal.areaNum, 101);
    EXPECT_EQ(goal.mins[0], -15.0f);
    EXPECT_EQ(goal.maxs[0], 15.0f);
    EXPECT_EQ(goal.number, 1);
    EXPECT_EQ(goal.entityNum, 0);
    // Still in solid: the origin stays where the map put it.
    botitems.gameType = 2;
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "Railgun", &goal), 3);
    // The height stays at -2000 because the box starts in solid; the goal point adds 1.
    EXPECT_EQ(goal.origin[2], -1999.0f);
    botitems.gameType = 0;

    char name[5];
    // Five bytes hold four characters and the terminator, so "Railgun" is cut to "Rail".
    exports->ai.BotGoalNameOf(3, name, sizeof(name));
    EXPECT_STREQ(name, "Rail");
    exports->ai.BotGoalNameOf(99, name, sizeof(name));
    EXPECT_STREQ(name, "");

    // Game types: 2 hides notsingle, below 2 notfree, 3 and above notteam.
    struct GameType {
        int type;
        int health, rail; // the first goal found of each
    } types[] = { { 0, 2, 4 }, { 1, 2, 4 }, { 2, 2, 3 }, { 3, 1, 4 }, { 4, 1, 4 } };
    // With type 2, railgun 4 is notsingle and drops out, leaving 3; with 0 or 1, railgun 3 is
    // notfree, so 4 is found. From type 3 on both can be seen and the newer 4 wins, while health
    // falls back to 1.
    for (const GameType &t : types) {
        SCOPED_TRACE(t.type);
        botitems.gameType = t.type;
        EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "Health", &goal), t.health);
        EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "Railgun", &goal), t.rail);
    }
    botitems.gameType = 3;
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(1, "Health", &goal), -1); // number 2 is notteam
    botitems.gameType = 0;
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(1, "Health", &goal), 2);

    // Without navigation data the items are not listed; the rest is rebuilt.
    g_world.loaded = false;
    BotLevelItemsInit();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(Printed(), "");
}

TEST_F(Items, TheLevelItemHeapBoundsTheList)
{
    LoadItemConfig();
    for (int i = 0; i < 256; i++)
        AddEntity({ { "classname", "item_health" }, { "origin", std::to_string(i) + " 0 0" } });
    // 256 items exactly fill the heap. With one more, the error appears in place of the "found"
    // line, and the 256 items already listed stay.
    BotLevelItemsInit();
    EXPECT_EQ(Printed(), "1:found 256 level items\n");
    EXPECT_EQ(Listed().size(), 256u);
    AddEntity({ { "classname", "item_health" }, { "origin", "0 0 0" } });
    BotLevelItemsInit();
    EXPECT_EQ(Printed(), "4:out of level items\n");
    EXPECT_EQ(Listed().size(), 256u);
    // The limit is read again on each set-up, so the new value applies without loading the
    // configuration again.
    BotLibVariableSet("max_levelitems", "0");
    BotLevelItemsInit();
    EXPECT_EQ(Printed(), "4:out of level items\n");
    EXPECT_TRUE(Listed().empty());
}

TEST_F(Items, DroppedItemsAreAdoptedBoundAndForgotten)
{
    LoadItemConfig();
    AddEntity({ { "classname", "item_health" }, { "origin", "0 0 0" } });
    BotLevelItemsInit();
    Printed();
    ASSERT_EQ(Listed(), (std::vector<int>{ 1 }));

    // A health resting 20 units from the map item binds to it.
    vector3_t near = { 20, 0, 0 };
    Dropped(5, 3, near);
    // A railgun far away is a new dropped item; one in a jump-pad area is not.
    vector3_t far = { 500, 0, 0 };
    // Model index 5 leads to the railgun record, number 1 in the configuration, which is checked
    // through itemInfo below.
    Dropped(9, 5, far);
    vector3_t pad = { 0, 700, 40 };
    // At height 40 the goal is at 41, which gives area 141, the one marked as a jump pad on the
    // next line.
    Dropped(12, 5, pad);
    g_world.jumpPads.insert(141);
    // Moving, airborne, unknown or model-less entities are passed over.
    vector3_t a = { 0, 900, 0 };
    Dropped(14, 5, a, 0);
    Dropped(15, 5, a);
    // Only the previous position differs, which is enough for the item to count as moving.
    g_world.entities[15].info.previousOrigin[0] = 1;
    Dropped(16, 77, a);
    // The fixture's third record has model index 0, so an entity without a model must be passed
    // over before models are compared.
    Dropped(17, 0, a);
    g_world.time = 10;
    BotLevelItemsUpdate();
    EXPECT_EQ(Printed(), "");
    // The adopted railgun is number 10: its entity number 9 added to the one number the map item
    // used. It goes to the head of the list.
    EXPECT_EQ(Listed(), (std::vector<int>{ 1 + 9, 1 }));

    botLevelItem_t *rail = botitems.levelItems;
    EXPECT_EQ(rail->entityNum, 9);
    // Adopted at time 10 with 30 seconds to live. The health below came from the map, so its
    // timeout stays 0 and binding it to an entity does not make it expire.
    EXPECT_EQ(rail->timeout, 40.0f);
    EXPECT_EQ(rail->goalAreaNum, 101);
    EXPECT_EQ(rail->itemInfo, 1);
    botLevelItem_t *health = rail->next;
    EXPECT_EQ(health->entityNum, 5);
    EXPECT_EQ(health->origin[0], 20.0f);
    EXPECT_EQ(health->timeout, 0.0f);

    botGoal_t goal;
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "Railgun", &goal), 10);
    EXPECT_EQ(goal.entityNum, 9);

    // The bound item follows its entity; the dropped one too, and lives 30 s.
    g_world.entities[5].info.origin[0] = g_world.entities[5].info.previousOrigin[0] = 60;
    g_world.entities[9].info.origin[1] = g_world.entities[9].info.previousOrigin[1] = 5;
    // One second before the timeout of 40: the railgun must still be listed, and both items must
    // have moved with their entities.
    g_world.time = 39;
    BotLevelItemsUpdate();
    EXPECT_EQ(Listed(), (std::vector<int>{ 10, 1 }));
    EXPECT_EQ(health->origin[0], 60.0f);
    EXPECT_EQ(rail->origin[1], 5.0f);
    // The entity has to go before the time passes 40, since one still lying there could be adopted
    // again. After this update the rail pointer must not be used.
    g_world.entities.erase(9);
    g_world.time = 41;
    BotLevelItemsUpdate();
    EXPECT_EQ(Listed(), (std::vector<int>{ 1 }));
    EXPECT_EQ(Printed(), "");
}

// Every prefix of every fixture script, and bytes flipped in them, end in a
// result or a message from each loader, never a crash.
TEST_F(Items, DamagedScriptsNeverCrashTheLoaders)
{
    struct Script {
        const char *fixture;
        const char *path;
    } scripts[] = {
        { "items.c", "items.c" },
        { "weapons.c", "weapons.c" },
        { "weights_w.c", "bots/test_w.c" },
        { "scout_c.c", "bots/scout_c.c" },
        { "default_c.c", "bots/default_c.c" },
    };
    BotLibVariableSet("bot_reloadcharacters", "1");
    // A fixed seed makes the damaged bytes repeatable for a given C library.
    srand(5);
    for (const Script &s : scripts) {
        std::string text = FixtureText(s.fixture);
        std::vector<std::string> variants;
        // Prefix lengths go up in steps of 7, starting with the empty file, which keeps the number
        // of loads moderate.
        for (size_t n = 0; n < text.size(); n += 7)
            variants.push_back(text.substr(0, n));
        for (int i = 0; i < 60; i++) {
            std::string t = text;
            // Three bytes are overwritten at random positions, with any value including 0.
            // Positions may repeat, so a variant can have fewer than three changes.
            for (int k = 0; k < 3; k++)
                t[rand() % t.size()] = (char)(rand() % 256);
            variants.push_back(t);
        }
        for (const std::string &v : variants) {
            g_files[s.path] = v;
            // Each damaged text goes through all four loaders and not just the one it was written
            // for, so each loader also meets foreign syntax.
            BotItemConfigLoad(s.path);
            BotWeaponConfig_Load(s.path);
            BotWeights_Free(BotWeights_Load(s.path));
            botCharacter_t *ch = BotCharacter_ReadFile(s.path, -1);
            if (ch) {
                // The cached load is tried only for text that the direct read accepted. Handle 0
                // means no character, so there is nothing to release.
                int h = BotCharacter_LoadCached(s.path, -1, 1);
                if (h)
                    BotCharacter_Release(h);
                // The record from BotCharacter_ReadFile belongs to the caller. Its strings are
                // separate blocks and have to be freed before the record that holds their
                // pointers.
                for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
                    if (ch->c[i].type == CT_STRING)
                        BotMem_Free(ch->c[i].value.string);
                }
                BotMem_Free(ch);
            }
        }
        // Empties the collected messages after each script so that they don't pile up.
        Printed();
    }
}
