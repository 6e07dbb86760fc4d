// Routing on builder worlds: travel times against a shortest-path search
// written here over the world's links, the portal level, blocked areas,
// travel-flag filters, cache eviction and the route table.
#include <math.h>

#include <queue>
#include <random>

#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routetable.h"
#include "botlib/aas_visibility.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_fixture.h"
#include "botlib/nav/nav_rooms.h"

using namespace navfix;

namespace {

class Route : public Nav {
  protected:
    void Load(const std::vector<Box> &boxes, const char *name)
    {
        ASSERT_TRUE(Build(BoxesJson(boxes), std::string(name) + "_b0.aas"));
        if (!be)
            SetUpLibrary();
        ASSERT_EQ(be->BotLoadMap(name), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        ASSERT_TRUE(aasworld->initialised);
        blhost::TakePrinted();
    }

    // A query with a fresh per-frame budget.
    int Time(int from, int to, int flags = TFL_DEFAULT, const float *origin = nullptr)
    {
        AAS_ResetFrameRouting();
        return AAS_TimeToGoalArea(from, origin, to, flags);
    }
};

// A grid of cells with random floors and a few cells left out.
std::vector<Box> RandomGrid(std::mt19937 &rng, int nx, int ny)
{
    static const float floors[] = { 0, 0, 0, 0, 8, 16, 30, 60 };
    std::vector<Box> boxes;
    for (int x = 0; x < nx; x++) {
        for (int y = 0; y < ny; y++) {
            if (rng() % 7 == 0)
                continue;
            float f = floors[rng() % 8];
            boxes.push_back(Box{ { x * 64.0f, y * 64.0f, f }, { x * 64.0f + 64, y * 64.0f + 64, 300 } });
        }
    }
    return boxes;
}

// Walking inside an area as this test reckons it: a third of the
// distance on flat, dry, standable ground, at least 1.
int WalkTime(const float *a, const float *b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    int t = (int)(sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * 0.33f);
    return t < 1 ? 1 : t;
}

// Every link of an area leaves from the area's centre, so the walk inside
// an area depends only on where the bot came in.
void LeaveFromCentres(aasWorld_t *w)
{
    for (int a = 1; a < w->numAreas; a++) {
        const aasAreaSettings_t *s = &w->areaSettings[a];
        for (int i = 0; i < s->numReachableAreas; i++)
            VectorCopy(w->areas[a].center, w->reachability[s->firstReachableArea + i].start);
    }
}

// Shortest times to the goal over the links: a link costs its own time
// plus the walk from its end to the centre of the area it leads into;
// being in the goal costs 1.
std::vector<int> Dijkstra(const aasWorld_t *w, int goal, int flags)
{
    std::vector<int> best(w->numAreas, 0);
    typedef std::pair<int, int> Item;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    best[goal] = 1;
    open.push({ 1, goal });
    std::vector<bool> done(w->numAreas, false);
    while (!open.empty()) {
        Item it = open.top();
        open.pop();
        int b = it.second;
        if (done[b])
            continue;
        done[b] = true;
        for (int s = 1; s < w->numAreas; s++) {
            const aasAreaSettings_t *as = &w->areaSettings[s];
            for (int i = 0; i < as->numReachableAreas; i++) {
                const aasReachability_t *r = &w->reachability[as->firstReachableArea + i];
                if (r->areaNum != b || (AAS_TravelFlagOfType(r->travelType) & ~flags))
                    continue;
                if (w->areaSettings[b].areaFlags & AREA_DISABLED)
                    continue;
                int t = it.first + WalkTime(r->end, w->areas[b].center) + r->travelTime;
                if (!best[s] || t < best[s]) {
                    best[s] = t;
                    open.push({ t, s });
                }
            }
        }
    }
    return best;
}

} // namespace

TEST_F(Route, TimesOnRandomWorldsAreShortestPaths)
{
    std::mt19937 rng(1234);
    int clusters = 0;
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        Load(RandomGrid(rng, 6, 5), ("grid" + std::to_string(round)).c_str());
        // Within one cluster the times are the shortest; across portals
        // they count each portal's longest crossing, so never less.
        bool oneCluster = aasworld->numClusters == 2;
        clusters += !oneCluster;
        LeaveFromCentres(aasworld);
        AAS_SetupRouting();
        int checked = 0;
        for (int goal = 1; goal < aasworld->numAreas; goal++) {
            if (!aasworld->areaSettings[goal].numReachableAreas)
                continue;
            std::vector<int> want = Dijkstra(aasworld, goal, TFL_DEFAULT);
            for (int a = 1; a < aasworld->numAreas; a++) {
                if (a == goal || !aasworld->areaSettings[a].numReachableAreas)
                    continue;
                int t = Time(a, goal);
                if (oneCluster)
                    ASSERT_EQ(t, want[a]) << a << " -> " << goal;
                else {
                    ASSERT_GE(t, want[a]) << a << " -> " << goal;
                }
                ASSERT_EQ(t > 0, want[a] > 0) << a << " -> " << goal;
                checked += want[a] > 0;
            }
        }
        EXPECT_GT(checked, 100);
    }
    EXPECT_GT(clusters, 0) << "some worlds have portals";
    EXPECT_LT(clusters, 6) << "some worlds are one cluster";
}

namespace {

Box Room(float x0, float x1, float y0 = 0, float y1 = 100, float floor = 24)
{
    return Box{ { x0, y0, floor }, { x1, y1, 200 } };
}

// Two rooms joined by a doorway: areas 1 and 3, the doorway 2 their portal.
std::vector<Box> Rooms()
{
    return { Room(0, 256, 0, 256), Room(256, 288, 96, 160), Room(288, 544, 0, 256) };
}

} // namespace

TEST_F(Route, PortalsStartsGoalsAndDisabledAreas)
{
    Load(Rooms(), "rooms");
    ASSERT_EQ(aasworld->areaSettings[2].cluster, -1);
    int t, reach;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 1, TFL_DEFAULT, &t, &reach));
    EXPECT_EQ(t, 1);
    EXPECT_EQ(reach, 0);

    // Across the portal, from the portal and to it.
    int across = Time(1, 3);
    EXPECT_GT(across, 0);
    EXPECT_GT(Time(2, 3), 0);
    EXPECT_LT(Time(2, 3), across);
    EXPECT_GT(Time(1, 2), 0);
    EXPECT_GT(Time(3, 2), 0);
    int step = AAS_ReachabilityToGoalArea(1, nullptr, 3, TFL_DEFAULT);
    ASSERT_GT(step, 0);
    EXPECT_EQ(aasworld->reachability[step].areaNum, 2);
    // With an origin the walk to the first link is added.
    float far[3] = { 10, 10, 24 };
    EXPECT_GT(Time(1, 3, TFL_DEFAULT, far), across);

    // A disabled portal is never crossed; enabling it builds the caches anew.
    int fills = aasroutingstats.areaCacheUpdates;
    EXPECT_EQ(AAS_EnableRoutingArea(2, 0), 1);
    EXPECT_EQ(AAS_EnableRoutingArea(2, -1), 0);
    EXPECT_EQ(Time(1, 3), 0);
    EXPECT_GT(aasroutingstats.areaCacheUpdates, fills);
    EXPECT_EQ(AAS_EnableRoutingArea(2, 1), 0);
    EXPECT_EQ(Time(1, 3), across);

    // A disabled portal start still answers, with time 0 and a first link.
    AAS_EnableRoutingArea(3, 0);
    AAS_ResetFrameRouting();
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(2, nullptr, 3, TFL_DEFAULT, &t, &reach));
    EXPECT_EQ(t, 0);
    EXPECT_EQ(reach, aasworld->areaSettings[2].firstReachableArea);
    EXPECT_EQ(AAS_TimeToGoalArea(2, nullptr, 3, TFL_DEFAULT), 0);
    AAS_EnableRoutingArea(3, 1);

    // Blocking a box over the doorway, then unblocking everything; the
    // module's chosen world stays current.
    float mins[3] = { 260, 100, 0 }, maxs[3] = { 284, 150, 100 };
    AAS_SetCurrentWorld(0);
    AAS_BlockAreasInBox(mins, maxs, 1);
    EXPECT_EQ(aasworld, &aasworlds[0]);
    EXPECT_EQ(Time(1, 3), 0);
    AAS_BlockAreasInBox(mins, mins, 0);
    EXPECT_EQ(Time(1, 3), across);

    // Bad numbers answer 0; printed only for developers.
    EXPECT_EQ(Time(0, 3), 0);
    EXPECT_EQ(Time(1, aasworld->numAreas), 0);
    EXPECT_EQ(blhost::TakePrinted(), "");
}

TEST_F(Route, TravelFlagsFilterTheLinks)
{
    Load({ Room(0, 100), Room(100, 200, 0, 100, 42) }, "barrier");
    ASSERT_EQ(aasworld->reachability[aasworld->areaSettings[1].firstReachableArea].travelType,
              TRAVEL_BARRIERJUMP);
    EXPECT_GT(Time(1, 2), 900);
    EXPECT_EQ(Time(1, 2, TFL_DEFAULT & ~TFL_BARRIERJUMP), 0);
    EXPECT_GT(Time(2, 1), 300);
    EXPECT_EQ(Time(2, 1, TFL_WALK | TFL_AIR), 0);
    EXPECT_EQ(AAS_TravelFlagOfType(TRAVEL_FUNCBOB), TFL_FUNCBOB);
    EXPECT_EQ(AAS_TravelFlagOfType(20), TFL_INVALID);
    EXPECT_EQ(AAS_ContentsTravelFlags(1), TFL_AIR);
}

TEST_F(Route, ACacheLimitOfZeroKeepsOnlyWhatOneQueryNeeds)
{
    SetUpLibrary({ { "max_routingcache", "0" } });
    Load({ Room(0, 100), Room(100, 200), Room(200, 300) }, "line");
    Time(1, 3);
    Time(1, 2);
    int fills = aasroutingstats.areaCacheUpdates;
    Time(1, 3);
    EXPECT_EQ(aasroutingstats.areaCacheUpdates, fills + 1) << "the first goal's cache was evicted";
}

TEST_F(Route, CachesAreKeptWithinTheirLimit)
{
    Load({ Room(0, 100), Room(100, 200), Room(200, 300) }, "line");
    Time(1, 3);
    Time(1, 2);
    int fills = aasroutingstats.areaCacheUpdates;
    Time(1, 3);
    EXPECT_EQ(aasroutingstats.areaCacheUpdates, fills);
}

TEST_F(Route, RouteTableReadsWhatItWroteAndQueriesARing)
{
    Load({ Room(0, 100), Room(100, 200), Room(200, 300) }, "line");
    float origin[3] = { 50, 50, 24 };
    EXPECT_EQ(AAS_RouteQuery(1, origin, 3), nullptr) << "no table";

    aasRouting_t *r = AAS_Routing();
    aasRouteTable_t *t = (aasRouteTable_t *)AAS_RouteTableAlloc(sizeof(aasRouteTable_t));
    t->numChildren = 2;
    t->children = (aasRouteChild_t *)AAS_RouteTableAlloc(2 * sizeof(aasRouteChild_t));
    t->children[0] = { 3, 0, 7, -8 };
    t->children[1] = { 1, 0, 9, 10 };
    t->numParents = 1;
    t->parents = (aasRouteParent_t *)AAS_RouteTableAlloc(sizeof(aasRouteParent_t));
    t->parents[0] = { 2, 0, 11, 1, 12, 13 };
    t->numParentChildren = 0;
    t->numVisibleParents = 1;
    t->visibleParents = (uint16_t *)AAS_RouteTableAlloc(2);
    t->visibleParents[0] = 0xBEEF;
    t->numParentLinks = 2;
    t->parentLinks = (aasRouteParentLink_t *)AAS_RouteTableAlloc(8);
    t->parentLinks[0] = { 1, 2 };
    t->parentLinks[1] = { 3, 4 };
    r->routeTable = t;
    Ys_strncpyz(aasworld->mapName, "line", sizeof(aasworld->mapName));
    AAS_WriteRouteTable();
    std::string file = ReadWholeFile(Path("line.rtb"));
    ASSERT_EQ(file.size(), 10u + 4 + 24 + 4 + 20 + 4 + 4 + 2 + 4 + 8);
    EXPECT_EQ(file.substr(0, 8), std::string("XRTB\x11\0\0\0", 8));

    // The ring of results: the 65th query reuses the first slot.
    aasRouteResult_t *first = AAS_RouteQuery(1, origin, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->travelTime, Time(1, 3, TFL_DEFAULT, origin));
    for (int i = 0; i < 63; i++)
        EXPECT_NE(AAS_RouteQuery(1, origin, 2), first);
    EXPECT_EQ(AAS_RouteQuery(1, origin, 2), first);

    // Read back into a fresh record.
    AAS_FreeRouteTable();
    r->routeTable = (aasRouteTable_t *)AAS_RouteTableAlloc(sizeof(aasRouteTable_t));
    int handle = 0;
    int length = botimport.FS_FOpenFile("maps/line.rtb", &handle, 0);
    ASSERT_TRUE(AAS_ReadRouteTable(handle, length));
    EXPECT_NE(blhost::TakePrinted().find("1:Total Parents: 1\n1:Total Children: 2\n"), std::string::npos);
    t = r->routeTable;
    ASSERT_EQ(t->numChildren, 2);
    EXPECT_EQ(t->children[0].childWordB, -8);
    EXPECT_EQ(AAS_RouteTableChild(1), &t->children[1]);
    EXPECT_EQ(AAS_RouteTableChild(2), nullptr);
    EXPECT_EQ(AAS_RouteParentLinks(&t->parents[0])->linkWordA, 3);
    EXPECT_EQ(t->visibleParents[0], 0xBEEF);

    // Another world's table, and damaged counts, are refused.
    struct Bad {
        size_t at;
        std::string bytes;
        const char *message;
    } bads[] = {
        { 8, std::string("\0\0", 2), "4:Route-table is from different AAS file, ignoring.\n" },
        { 10, std::string("\xff\xff\xff\x7f", 4), "4:Route-table is damaged, ignoring.\n" },
        { 14, std::string("\x09\0", 2), "4:Route-table is damaged, ignoring.\n" },
        { 0, "XRTC", "4:File is not an RTB file\n" },
    };
    for (const Bad &b : bads) {
        std::string copy = file;
        copy.replace(b.at, b.bytes.size(), b.bytes);
        WriteWholeFile(Path("line.rtb"), copy);
        length = botimport.FS_FOpenFile("maps/line.rtb", &handle, 0);
        EXPECT_FALSE(AAS_ReadRouteTable(handle, length)) << b.message;
        EXPECT_EQ(blhost::TakePrinted(), b.message);
    }
}

TEST_F(Route, ShutdownReturnsEveryRoutingBlock)
{
    Load(Rooms(), "rooms");
    Time(1, 3);
    Time(3, 1);
    float bot[3] = { 100, 100, 24 }, enemy[3] = { 110, 100, 24 }, spot[3];
    aasworld->time = 3;
    AAS_FindHidingSpot(bot, 0, 1, enemy, 1, 1, spot);
    ASSERT_GT(blhost::ZoneBlocks(), 0u);
    be->BotLibShutdown();
    be = nullptr;
    EXPECT_EQ(blhost::ZoneBlocks(), 0u);
}

// Bytes of the routing caches a world holds, counted from its lists.
static int HeldCacheBytes(const aasWorld_t *w)
{
    const aasRouting_t *r = &w->routing;
    int bytes = 0;
    for (int c = 0; r->clusterAreaCache && c < w->numClusters; c++) {
        for (int i = 0; i < w->clusters[c].numAreas; i++) {
            for (const aasRoutingCache_t *cache = r->clusterAreaCache[c][i]; cache; cache = cache->next)
                bytes += cache->size;
        }
    }
    for (int a = 0; r->portalCache && a < w->numAreas; a++) {
        for (const aasRoutingCache_t *cache = r->portalCache[a]; cache; cache = cache->next)
            bytes += cache->size;
    }
    return bytes;
}

TEST_F(Nav, TheCacheTotalIsWhatBothWorldsHold)
{
    const navrooms::Rooms small = { .across = 2, .down = 1, .cells = 3, .doors = 1 };
    const navrooms::Rooms large = { .across = 3, .down = 2, .cells = 5, .doors = 2, .noEntryEvery = 7 };
    const struct {
        const char *map;
        navrooms::Rooms first, second;
    } cases[] = { { "larger_first", large, small }, { "smaller_first", small, large } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map);
        const std::string map = c.map;
        ASSERT_TRUE(Build(navrooms::RoomsJson(c.first), map + "_b0.aas"));
        ASSERT_TRUE(Build(navrooms::RoomsJson(c.second), map + "_b1.aas"));
        SetUpLibrary();
        auto total = [] { return aasroutingstats.totalCacheMemory; };
        auto held = [](int n) { return HeldCacheBytes(&aasworlds[n]); };

        // Each world builds its caches as it becomes ready (the second
        // load reads them back from the files the first one wrote).
        for (int load = 0; load < 2; load++) {
            ASSERT_EQ(be->BotLoadMap(c.map), BOTLIB_OK);
            RunFrames();
            ASSERT_TRUE(aasworlds[0].initialised && aasworlds[1].initialised);
            ASSERT_GT(held(0), 0);
            ASSERT_GT(held(1), 0);
            EXPECT_EQ(total(), held(0) + held(1)) << "load " << load;
        }

        // Caches built later in one world count beside the other's.
        AAS_SetCurrentWorld(0);
        int before = held(0);
        for (int a = 2; a < aasworld->numAreas; a++) {
            AAS_ResetFrameRouting();
            AAS_TimeToGoalArea(1, nullptr, a, TFL_WALK | TFL_AIR);
        }
        EXPECT_GT(held(0), before);
        EXPECT_EQ(total(), held(0) + held(1));

        // A world's set-up and release take away only its own caches.
        AAS_SetCurrentWorld(1);
        AAS_SetupRouting();
        EXPECT_EQ(total(), held(0) + held(1));
        AAS_SetCurrentWorld(0);
        AAS_ReleaseRouting();
        EXPECT_EQ(held(0), 0);
        EXPECT_EQ(total(), held(1));
        AAS_SetCurrentWorld(1);
        AAS_ReleaseRouting();
        EXPECT_EQ(total(), 0);

        // The library's shutdown releases both.
        ASSERT_EQ(be->BotLoadMap(c.map), BOTLIB_OK);
        RunFrames();
        EXPECT_EQ(total(), held(0) + held(1));
        be->BotLibShutdown();
        be = nullptr;
        blhost::ReleaseMemory();
        EXPECT_EQ(total(), 0);
        blhost::TakePrinted();
    }
}

TEST_F(Route, WalkingInsideAnAreaCostsByItsKind)
{
    Box crouch = Room(100, 200);
    crouch.presence = PRESENCE_CROUCH;
    Box water = Room(200, 300);
    water.contents = AREACONTENTS_WATER;
    Load({ Room(0, 100), crouch, water }, "kinds");
    ASSERT_TRUE(aasworld->areaSettings[3].areaFlags & AREA_LIQUID);
    float a[3] = { 0, 0, 0 }, b[3] = { 100, 0, 0 }, c[3] = { 1, 0, 0 };
    EXPECT_EQ(AAS_TravelTimeInArea(1, a, b), 33);  // a third on standable dry ground
    EXPECT_EQ(AAS_TravelTimeInArea(2, a, b), 130); // crouching only
    EXPECT_EQ(AAS_TravelTimeInArea(3, a, b), 100); // swimming
    EXPECT_EQ(AAS_TravelTimeInArea(1, a, c), 1) << "never less than 1";
    EXPECT_EQ(AAS_ContentsTravelFlags(3), TFL_WATER);
}

// The frame in which a world becomes ready builds every routing cache; the
// budget of new area caches is a frame's, so the module's queries after
// that frame's step still get new caches rather than the build's spent
// budget.
TEST_F(Route, TheReadyFrameLeavesTheBudgetToTheModule)
{
    std::vector<Box> grid;
    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++)
            grid.push_back(Box{ { x * 64.0f, y * 64.0f, 0 }, { x * 64.0f + 64, y * 64.0f + 64, 100 } });
    }
    Load(grid, "budget");
    EXPECT_EQ(AAS_Routing()->frameRoutingUpdates, 0);
    // Flags no cache was built for: a new area cache.
    EXPECT_GT(AAS_TimeToGoalArea(1, nullptr, 2, TFL_DEFAULT | TFL_ROCKETJUMP), 0);
}
