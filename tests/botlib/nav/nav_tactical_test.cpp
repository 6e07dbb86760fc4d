// Area visibility and the tactical searches on a scene of two rooms joined
// by a doorway off the line between their middles.
#include <map>

#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_visibility.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {

class Tactical : public Nav {
  protected:
    // Writes the scene's map and both worlds' navigation files and loads them.
    void LoadScene(const std::string &scene, const std::string &name,
                   std::map<std::string, std::string> vars = {})
    {
        ASSERT_TRUE(BuildMap(scene, name));
        for (const char *world : { "_b0.aas", "_b1.aas" })
            ASSERT_TRUE(Build(scene, name + world, "--checksum-of=" + Path(name + ".bsp")));
        SetUpLibrary(vars);
        ASSERT_EQ(be->BotLoadMap(name.c_str()), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        blhost::TakePrinted();
    }
    // Entities 1, 2 and 3 of a player's size at the places, in world time 1.
    void PlaceEntities(const float places[3][3])
    {
        botEntityUpdate_t u;
        memset(&u, 0, sizeof(u));
        u.solid = 2;
        VectorSet(u.mins, -15, -15, -24);
        VectorSet(u.maxs, 15, 15, 32);
        aasworld->time = 1;
        be->BotStartFrame(1);
        for (int e = 1; e <= 3; e++) {
            VectorCopy(places[e - 1], u.origin);
            VectorCopy(places[e - 1], u.oldOrigin);
            ASSERT_EQ(be->BotUpdateEntity(e, &u), BOTLIB_OK);
        }
    }
    void Load()
    {
        const char *scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
  "rooms": [
    {"mins": [0, 0, 0], "maxs": [512, 512, 192], "openings": [{"mins": [512, 400, 0], "maxs": [528, 500, 128]}]},
    {"mins": [528, 0, 0], "maxs": [1040, 512, 192], "openings": [{"mins": [512, 400, 0], "maxs": [528, 500, 128]}]}
  ],
  "navigation": {"areas": [
    {"mins": [15, 15, 24], "maxs": [497, 497, 160]},
    {"mins": [497, 415, 24], "maxs": [543, 485, 96]},
    {"mins": [543, 15, 24], "maxs": [1025, 497, 160]}
  ]},
  "entities": [{"classname": "worldspawn"}]
})";
        LoadScene(scene, "rooms");
    }
};

// The game module's answer: the enemy sees the bot where it stands, and
// nothing else.
const float *g_botOrigin;
int SeesOnlyTheBot(int from, int fromEntity, int to, int toEntity, int unused)
{
    return (const float *)(intptr_t)to == g_botOrigin;
}

int AcceptEverySpot(int a, int b, int c, int d, int e)
{
    return 1;
}

std::vector<unsigned char> Bytes(std::initializer_list<int> v)
{
    return std::vector<unsigned char>(v.begin(), v.end());
}

} // namespace

TEST_F(Tactical, RowsAreRunLengthCoded)
{
    SetUpLibrary();
    struct Case {
        std::vector<unsigned char> row, code;
    } cases[] = {
        { Bytes({ 1, 1, 1, 0, 0 }), Bytes({ 1, 3, 0, 2 }) },
        { Bytes({ 0 }), Bytes({ 0, 1 }) },
        { std::vector<unsigned char>(300, 1), Bytes({ 1, 255, 1, 45 }) },
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> out(c.row.size() * 2 + 2);
        int n = AAS_CompressVisRow(c.row.data(), (int)c.row.size(), out.data());
        out.resize(n);
        EXPECT_EQ(out, c.code);
        std::vector<unsigned char> back(c.row.size(), 7);
        DecompressVis(c.code.data(), (int)c.code.size(), (int)back.size(), back.data());
        EXPECT_EQ(back, c.row);
    }
    // A zero count is reported and skipped; a short row leaves the rest 0;
    // a row longer than the areas stops at their end.
    std::vector<unsigned char> out(6, 9);
    std::vector<unsigned char> bad = Bytes({ 1, 0, 2, 2, 0, 1 });
    DecompressVis(bad.data(), (int)bad.size(), 6, out.data());
    EXPECT_EQ(out, Bytes({ 1, 1, 0, 0, 0, 0 }));
    EXPECT_EQ(blhost::TakePrinted(), "4:DecompressVis: 0 repeat");
    std::vector<unsigned char> longRow = Bytes({ 1, 200 });
    DecompressVis(longRow.data(), 2, 3, out.data());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 3), Bytes({ 1, 1, 1 }));
}

TEST_F(Tactical, TheBotHidesWhereTheEnemysAreaCannotSee)
{
    Load();
    ASSERT_EQ(aasworld->numAreas, 4);
    EXPECT_EQ(AAS_AreaSeesArea(1, 2), 1) << "the doorway is seen from the first room";
    EXPECT_EQ(AAS_AreaSeesArea(1, 3), 0) << "the second room is not";
    EXPECT_EQ(AAS_AreaSeesArea(3, 3), 1);
    EXPECT_EQ(AAS_AreaSeesArea(3, 1), 0);

    float bot[3] = { 100, 100, 24 }, enemy[3] = { 120, 100, 24 }, spot[3] = { -1, -1, -1 };
    aasworld->time = 5;
    // Unseen, the bot keeps out of every area the enemy's area sees, so it
    // cannot leave the room.
    EXPECT_EQ(be->aas.AAS_FindHidingSpot(bot, 0, 1, enemy, 1, 1, spot), 0);
    aasworld->time = 6;
    g_botOrigin = bot;
    botimport.GameVisibilityQuery = SeesOnlyTheBot;
    ASSERT_EQ(be->aas.AAS_FindHidingSpot(bot, 0, 1, enemy, 1, 1, spot), 1);
    EXPECT_EQ(AAS_PointAreaNum(spot), 3);
    EXPECT_FLOAT_EQ(spot[0], aasworld->areas[3].center[0]);
    // Once per world time.
    float again[3] = { -1, -1, -1 };
    EXPECT_EQ(be->aas.AAS_FindHidingSpot(bot, 0, 1, enemy, 1, 1, again), 0);
    EXPECT_EQ(again[0], -1);
    aasworld->time = 6.1f;
    EXPECT_EQ(be->aas.AAS_FindHidingSpot(bot, 0, 1, enemy, 1, 1, again), 1);
}

TEST_F(Tactical, VantageSpotsSeeTheEnemyWithinTheRange)
{
    Load();
    const float places[3][3] = { { 100, 100, 24 }, { 120, 100, 24 }, { 800, 100, 24 } };
    PlaceEntities(places);
    if (HasFatalFailure())
        return;
    float spot[3] = { -1, -1, -1 };
    EXPECT_EQ(be->aas.AAS_FindVantageSpot(1, 2, 3, 0, TFL_DEFAULT, spot), 0);
    EXPECT_EQ(spot[0], -1);
    EXPECT_EQ(be->aas.AAS_FindVantageSpot(1, 2, 3, 10000, TFL_DEFAULT, spot), 0) << "once per world time";
    // The doorway sees the enemy's room; the game module agrees.
    botimport.GameAreaQuery = AcceptEverySpot;
    aasworld->time = 2;
    EXPECT_EQ(be->aas.AAS_FindVantageSpot(1, 2, 3, 10000, TFL_DEFAULT, spot), 2);
    EXPECT_EQ(AAS_PointAreaNum(spot), 2);
}

namespace {

// A corridor of 30 areas in a row, written twice (both worlds), so that one
// world can answer routes untouched by the other's searches. In a row each
// area's route runs through every area before it.
class TacticalCorridor : public Tactical {
  protected:
    void Load()
    {
        std::string areas;
        for (int i = 0; i < 30; i++) {
            char box[160];
            snprintf(box, sizeof(box), "%s{\"mins\": [%d, 15, 24], \"maxs\": [%d, 85, 160]}", i ? ", " : "",
                     15 + i * 64, 15 + (i + 1) * 64);
            areas += box;
        }
        std::string scene = R"({"shaders": [{"name": "textures/sample/wall", "contents": 1}],
  "rooms": [{"mins": [0, 0, 0], "maxs": [1950, 100, 192]}],
  "navigation": {"areas": [)" +
                            areas +
                            R"(]},
  "entities": [{"classname": "worldspawn"}]
})";
        LoadScene(scene, "corridor", { { "forcereachability", "1" }, { "forceclustering", "1" } });
    }
    // Travel times from the first area's middle to every area, a frame for
    // each: a frame fills at most a few new route caches.
    std::vector<int> Times()
    {
        std::vector<int> times;
        for (int goal = 1; goal < aasworld->numAreas; goal++) {
            frameTime += 0.1f;
            be->BotStartFrame(frameTime);
            times.push_back(AAS_TimeToGoalArea(1, aasworld->areas[1].center, goal, TFL_DEFAULT));
        }
        return times;
    }
    float frameTime = 100;
};

int RefuseEverySpot(int a, int b, int c, int d, int e)
{
    return 0;
}

} // namespace

// The vantage search asks for routes while its own list is live, and ends on
// its expansion limit with areas still listed: neither may change what the
// routes answer afterwards.
TEST_F(TacticalCorridor, AVantageSearchLeavesTheRoutesAsTheyWere)
{
    Load();
    AAS_SetCurrentWorld(1);
    ASSERT_EQ(aasworld->numAreas, 31);
    std::vector<int> untouched = Times();
    ASSERT_GT(untouched.back(), 0);
    AAS_SetCurrentWorld(0);
    const float places[3][3] = { { 50, 50, 24 }, { 1000, 50, 24 }, { 1900, 50, 24 } };
    PlaceEntities(places);
    if (HasFatalFailure())
        return;
    // Every area the search enters sees the enemy and is refused by the
    // game module, so the search runs into its limit.
    botimport.GameAreaQuery = RefuseEverySpot;
    aasworld->time = 2;
    float spot[3] = { -1, -1, -1 };
    EXPECT_EQ(be->aas.AAS_FindVantageSpot(1, 2, 3, 100000, TFL_DEFAULT, spot), 0);
    // The search stopped with areas still waiting; the route fills' own
    // records must not be left marked as waiting (a fill skips such areas).
    for (int i = 0; i < aasworld->numAreas; i++)
        EXPECT_EQ(AAS_Routing()->areaUpdate[i].inList, 0) << "area record " << i;
    EXPECT_EQ(Times(), untouched);
}
