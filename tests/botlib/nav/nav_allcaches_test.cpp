// The whole-world route-cache build that runs when no route cache file can
// be read, held to the same build running every one of its queries: on
// room worlds of several sizes, with no-entry areas, an unreachable island
// and cache limits from nothing to plenty, the route cache file (caches in
// list order with their times, rows, points), the fill counters, the cache
// memory, the frame's relaxations and the areas' marks are all equal.
#include <string.h>

#include "botlib/aas_route.h"
#include "botlib/aas_routecache.h"
#include "botlib/aas_world.h"
#include "botlib/nav/nav_fixture.h"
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
        o.file = ReadWhole(Path(map + "_b0.rcd"));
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
        ASSERT_TRUE(Build(navrooms::RoomsJson(c.rooms), map + "_b0.aas"));
        if (be) {
            be->BotLibShutdown();
            blhost::ReleaseMemory();
        }
        SetUpLibrary({ { "max_routingcache", c.limitKb } });
        ASSERT_EQ(be->BotLoadMap(map.c_str()), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        ASSERT_TRUE(aasworld->initialised);
        int rooms = c.rooms.across * c.rooms.down + (c.rooms.island ? 1 : 0);
        ASSERT_EQ(aasworld->numClusters, rooms + 1);
        // What the load's own set-up wrote, with the world time it ran at.
        std::string loaded = ReadWhole(Path(map + "_b0.rcd"));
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

} // namespace
