// The whole-world route-cache build that runs when no route cache file can
// be read, held to the same build running every one of its queries: on
// room worlds of several sizes, with no-entry areas, an unreachable island
// and cache limits from nothing to plenty, the route cache file (caches in
// list order with their times, rows, points), the fill counters, the cache
// memory, the frame's relaxations and the areas' marks are all equal. And
// the fills over the clusters' link tables, on one thread and with the
// build's fills computed ahead on several, held to the list search over
// the reversed links: the same build outcome on worlds of one big cluster,
// and the same times, steps and relaxations fill by fill.
#include <limits.h>
#include <string.h>

#include "botlib/aas_route.h"
#include "botlib/aas_routecache.h"
#include "botlib/aas_routefill.h"
#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/nav/nav_floor.h"
#include "botlib/nav/nav_rooms.h"

using namespace navfix;

namespace {

struct Outcome {
    std::string file;
    int areaFills = 0, portalFills = 0, memory = 0, relaxations = 0;
    std::vector<int> areaFlags;
    bool operator==(const Outcome &o) const
    {
        return file == o.file && areaFills == o.areaFills && portalFills == o.portalFills &&
               memory == o.memory && relaxations == o.relaxations && areaFlags == o.areaFlags;
    }
};

int32_t Word(const std::string &file, int offset)
{
    int32_t v = 0;
    if ((int)file.size() >= offset + 4)
        memcpy(&v, file.data() + offset, 4);
    return v;
}

class AllCaches : public Nav {
  protected:
    // Writes and loads a world with the cache limit; its own set-up runs
    // with the fills as they are by default.
    void Load(const std::string &json, const std::string &map, const char *limitKb)
    {
        ASSERT_TRUE(Build(json, map + "_b0.aas"));
        if (be) {
            be->BotLibShutdown();
            blhost::ReleaseMemory();
        }
        SetUpLibrary({ { "max_routingcache", limitKb } });
        ASSERT_EQ(be->BotLoadMap(map.c_str()), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        ASSERT_TRUE(aasworld->initialised);
    }

    // One build from the state the routing set-up starts it in: no caches,
    // zeroed counters, no marks.
    Outcome Run(void (*build)(void), const std::string &map)
    {
        aasWorld_t *w = aasworld;
        AAS_FreeRoutingCaches();
        EXPECT_EQ(aasroutingstats.totalCacheMemory, 0);
        aasroutingstats.areaCacheUpdates = 0;
        aasroutingstats.portalCacheUpdates = 0;
        AAS_Routing()->frameRoutingUpdates = 0;
        for (int a = 1; a < w->numAreas; a++)
            w->areaSettings[a].areaFlags &= ~AREA_ALLCACHES;
        build();
        Outcome o;
        o.areaFills = aasroutingstats.areaCacheUpdates;
        o.portalFills = aasroutingstats.portalCacheUpdates;
        o.memory = aasroutingstats.totalCacheMemory;
        o.relaxations = AAS_Routing()->frameRoutingUpdates;
        for (int a = 0; a < w->numAreas; a++)
            o.areaFlags.push_back(w->areaSettings[a].areaFlags);
        AAS_SaveRouteCacheFile();
        o.file = ReadWholeFile(Path(map + "_b0.rcd"));
        return o;
    }
};

TEST_F(AllCaches, SkippingIdleQueriesLeavesWhatEveryQueryLeaves)
{
    struct Case {
        navrooms::Rooms rooms;
        const char *limitKb;
        bool evicts; // the limit is passed, so caches are dropped and rebuilt
    };
    const navrooms::Rooms four = { .across = 2, .down = 2, .cells = 4, .doors = 1 };
    const navrooms::Rooms six = {
        .across = 3, .down = 2, .cells = 6, .doors = 2, .noEntryEvery = 7, .island = true
    };
    const navrooms::Rooms nine = { .across = 3, .down = 3, .cells = 6, .doors = 2, .noEntryEvery = 11 };
    const navrooms::Rooms twelve = {
        .across = 4, .down = 3, .cells = 5, .doors = 1, .noEntryEvery = 13, .island = true
    };
    // From no eviction, through dropping the oldest goals' caches, to a
    // limit below what is never evicted, where every query rebuilds.
    const Case cases[] = {
        { four, "4096", false }, { six, "4096", false }, { six, "64", true },   { six, "16", true },
        { six, "0", true },      { nine, "24", true },   { twelve, "8", true },
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string map = "rooms" + std::to_string(n++);
        SCOPED_TRACE(map + " limit " + c.limitKb);
        ASSERT_NO_FATAL_FAILURE(Load(navrooms::RoomsJson(c.rooms), map, c.limitKb));
        int rooms = c.rooms.across * c.rooms.down + (c.rooms.island ? 1 : 0);
        ASSERT_EQ(aasworld->numClusters, rooms + 1);
        // What the load's own set-up wrote, with the world time it ran at.
        std::string loaded = ReadWholeFile(Path(map + "_b0.rcd"));
        ASSERT_GT(loaded.size(), 36u);

        Outcome every = Run(AAS_CreateAllRoutingCacheQueryByQuery, map);
        Outcome fast = Run(AAS_CreateAllRoutingCache, map);
        EXPECT_EQ(fast.file.size(), every.file.size());
        EXPECT_TRUE(fast.file == every.file) << "the route cache files differ";
        EXPECT_EQ(fast.areaFills, every.areaFills);
        EXPECT_EQ(fast.portalFills, every.portalFills);
        EXPECT_EQ(fast.memory, every.memory);
        EXPECT_EQ(fast.relaxations, every.relaxations);
        EXPECT_TRUE(fast.areaFlags == every.areaFlags);
        EXPECT_TRUE(loaded == every.file) << "the load's file differs";

        int kept = Word(every.file, 28) + Word(every.file, 32);
        EXPECT_GT(kept, 0);
        if (c.evicts) {
            EXPECT_GT(every.areaFills + every.portalFills, kept) << "nothing was evicted";
        } else {
            EXPECT_EQ(every.areaFills + every.portalFills, kept);
        }
        blhost::TakePrinted();
    }
}

// The floor's big cluster: every area but the side room's and its doorway.
int FloorCluster()
{
    return aasworld->areaSettings[1].cluster;
}

TEST_F(AllCaches, FillTablesAndThreadsLeaveWhatTheListSearchLeaves)
{
    struct Limit {
        int kb;
        int disableEvery; // every n-th area disabled from this build on (0: none)
    };
    struct World {
        navfloor::Floor floor;
        std::vector<Limit> limits;
    };
    // From no eviction, through the oldest goals' caches dropped and
    // rebuilt, to a limit at which every query rebuilds.
    const World worlds[] = {
        { { .strips = 12, .width = 3000 }, { { 4096, 0 }, { 64, 0 }, { 0, 0 } } },
        { { .strips = 28, .width = 7000, .noEntryEvery = 13, .seed = 9 }, { { 4096, 0 }, { 1024, 0 }, { 256, 31 } } },
    };
    int n = 0;
    for (const World &world : worlds) {
        std::string map = "floor" + std::to_string(n++);
        aasfillsettings = savedFill;
        ASSERT_NO_FATAL_FAILURE(Load(navfloor::FloorJson(world.floor), map, "4096"));
        ASSERT_EQ(aasworld->numClusters, 3);
        int clusterAreas = aasworld->clusters[FloorCluster()].numReachabilityAreas;
        ASSERT_GT(clusterAreas, 300);
        std::string loaded = ReadWholeFile(Path(map + "_b0.rcd"));
        for (const Limit &limit : world.limits) {
            SCOPED_TRACE(map + " limit " + std::to_string(limit.kb));
            // As the set-up sets it from max_routingcache.
            aasroutingstats.maxCacheMemory = limit.kb * 1024;
            for (int a = 1; limit.disableEvery && a < aasworld->numAreas; a += limit.disableEvery)
                AAS_EnableRoutingArea(a, 0);
            aasfillsettings = { .reference = 1, .threads = 1, .aheadLinks = 0, .workersOnly = 0 };
            Outcome list = Run(AAS_CreateAllRoutingCache, map);
            aasfillsettings = { .reference = 0, .threads = 1, .aheadLinks = 0, .workersOnly = 0 };
            Outcome tables = Run(AAS_CreateAllRoutingCache, map);
            // Every cluster filled ahead, the side room's too, and every
            // fill of theirs waited for from the workers (a loaded machine
            // would otherwise leave them few).
            aasfillsettings = { .reference = 0, .threads = 4, .aheadLinks = 1, .workersOnly = 1 };
            int takenBefore = aasfillsahead;
            Outcome ahead = Run(AAS_CreateAllRoutingCache, map);
            EXPECT_GT(aasfillsahead - takenBefore, clusterAreas / 4) << "the threads filled too few";
            for (const Outcome *o : { &tables, &ahead }) {
                SCOPED_TRACE(o == &tables ? "tables" : "threads");
                EXPECT_EQ(o->file.size(), list.file.size());
                EXPECT_TRUE(o->file == list.file) << "the route cache files differ";
                EXPECT_EQ(o->areaFills, list.areaFills);
                EXPECT_EQ(o->portalFills, list.portalFills);
                EXPECT_EQ(o->memory, list.memory);
                EXPECT_EQ(o->relaxations, list.relaxations);
                EXPECT_TRUE(o->areaFlags == list.areaFlags);
            }
            if (limit.kb == 4096 && !limit.disableEvery) {
                EXPECT_TRUE(loaded == list.file) << "the load's file differs";
            }
            int kept = Word(list.file, 28) + Word(list.file, 32);
            if (limit.kb < 4096) {
                EXPECT_GT(list.areaFills + list.portalFills, kept) << "nothing was evicted";
            }
            EXPECT_GE(list.areaFills, clusterAreas);
            blhost::TakePrinted();
        }
    }
}

// One cache filled by the list search and by the tables.
struct Fill {
    std::vector<unsigned short> times;
    std::vector<unsigned char> steps;
    int relaxations = 0;
};

Fill FillOnce(int cluster, int goal, int travelFlags, int relaxationsBefore = 0)
{
    AAS_FreeRoutingCaches();
    AAS_Routing()->frameRoutingUpdates = relaxationsBefore;
    const aasRoutingCache_t *cache = AAS_FindAreaCache(cluster, goal, travelFlags, 1);
    Fill f;
    f.relaxations = AAS_Routing()->frameRoutingUpdates;
    if (cache) {
        int n = aasworld->clusters[cluster].numReachabilityAreas;
        f.times.assign(cache->travelTimes, cache->travelTimes + n);
        f.steps.assign(cache->reachabilities, cache->reachabilities + n);
    }
    return f;
}

// Goal by goal, with travel flags that bar links by their type and areas
// by their contents, and disabled areas in the way.
TEST_F(AllCaches, EveryFillOfTheTablesIsTheListSearchs)
{
    const navfloor::Floor floor = { .strips = 16, .width = 5000, .noEntryEvery = 7, .seed = 3 };
    ASSERT_NO_FATAL_FAILURE(Load(navfloor::FloorJson(floor), "floor", "4096"));
    int cluster = FloorCluster();
    for (int a = 5; a < aasworld->numAreas; a += 41)
        AAS_EnableRoutingArea(a, 0);
    const int flagSets[] = { TFL_DEFAULT, TFL_DEFAULT | TFL_DONOTENTER | TFL_DONOTENTER_LARGE,
                             TFL_WALK | TFL_AIR | TFL_DONOTENTER, TFL_DEFAULT & ~TFL_WALKOFFLEDGE };
    int compared = 0, differ = 0;
    for (int goal = 1; goal < aasworld->numAreas; goal += 3) {
        if (aasworld->areaSettings[goal].cluster != cluster)
            continue;
        for (int flags : flagSets) {
            aasfillsettings.reference = 1;
            Fill list = FillOnce(cluster, goal, flags);
            aasfillsettings.reference = 0;
            Fill tables = FillOnce(cluster, goal, flags);
            ASSERT_FALSE(list.times.empty());
            compared++;
            differ += !(tables.times == list.times && tables.steps == list.steps &&
                        tables.relaxations == list.relaxations);
        }
    }
    EXPECT_EQ(differ, 0) << "of " << compared << " fills";
    EXPECT_GT(compared, 400);
    // A whole-world build of a big world counts past the largest int: the
    // count wraps as the search's own increments do.
    aasfillsettings.reference = 1;
    Fill list = FillOnce(cluster, 1, TFL_DEFAULT, INT_MAX - 10);
    aasfillsettings.reference = 0;
    Fill tables = FillOnce(cluster, 1, TFL_DEFAULT, INT_MAX - 10);
    EXPECT_LT(list.relaxations, 0);
    EXPECT_EQ(tables.relaxations, list.relaxations);
}

} // namespace
