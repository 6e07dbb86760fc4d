// Routing: travel times between the areas of the current world, answered
// from lazily built caches. An area cache holds, for one goal area, the
// time and first step from every area of the goal's cluster; a portal
// cache does the same one level up, from every portal of the world. The
// split holds a goal's routes in its cluster's areas plus the world's
// portals rather than in every area of the world. Caches are keyed by the
// allowed travel flags and evicted oldest first once their total passes
// max_routingcache.
//
// The world's numbers come from a file AAS_CheckNavigationData accepted or
// from the library's own computation. Each cluster field, portal side,
// cluster-area number, portal-list entry, cluster portal range and link
// target lies in its range, and routing asserts that; the numbers are not
// checked against one another, so where one names another's record (the
// cluster an area's number belongs to, a listed portal's own clusters) the
// code still tests it.
#include <limits.h>
#include <string.h>

#include <algorithm>

#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routecache.h"
#include "botlib/aas_routefill.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_visibility.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "include/kest_assert.h"
#include "include/kest_rows.h"

aasRoutingStats_t aasroutingstats;

aasRouting_t *AAS_Routing(void)
{
    return &aasworld->routing;
}

// Sums of 16-bit times stop at the largest time instead of wrapping, so a
// long route never looks shorter than a short one.
static unsigned short AAS_AddTimes(int a, int b)
{
    int t = a + b;
    return (unsigned short)(t > AAS_MAX_TRAVELTIME ? AAS_MAX_TRAVELTIME : t);
}

int AAS_ValidArea(int areaNum)
{
    return aasworld->loaded && areaNum > 0 && areaNum < aasworld->numAreas;
}

// ---------------------------------------------------------------- travel flags

typedef struct {
    travelType_t type;
    int flag;
} travelFlagRow_t;

// One row per travel type, at its type; unsized, so that a type without
// its row is a count the check refuses.
static constexpr travelFlagRow_t aas_travelFlagRows[] = {
    { TRAVEL_NONE, TFL_INVALID },
    { TRAVEL_INVALID, TFL_INVALID },
    { TRAVEL_WALK, TFL_WALK },
    { TRAVEL_CROUCH, TFL_CROUCH },
    { TRAVEL_BARRIERJUMP, TFL_BARRIERJUMP },
    { TRAVEL_JUMP, TFL_JUMP },
    { TRAVEL_LADDER, TFL_LADDER },
    { TRAVEL_WALKOFFLEDGE, TFL_WALKOFFLEDGE },
    { TRAVEL_SWIM, TFL_SWIM },
    { TRAVEL_WATERJUMP, TFL_WATERJUMP },
    { TRAVEL_TELEPORT, TFL_TELEPORT },
    { TRAVEL_ELEVATOR, TFL_ELEVATOR },
    { TRAVEL_ROCKETJUMP, TFL_ROCKETJUMP },
    { TRAVEL_BFGJUMP, TFL_BFGJUMP },
    { TRAVEL_GRAPPLE, TFL_GRAPPLEHOOK },
    { TRAVEL_DOUBLEJUMP, TFL_DOUBLEJUMP },
    { TRAVEL_RAMPJUMP, TFL_RAMPJUMP },
    { TRAVEL_STRAFEJUMP, TFL_STRAFEJUMP },
    { TRAVEL_JUMPPAD, TFL_JUMPPAD },
    { TRAVEL_FUNCBOB, TFL_FUNCBOB },
};
KEST_CHECK_INDEXED_ROWS(aas_travelFlagRows, TRAVEL_NUM_TYPES, &travelFlagRow_t::type);

void AAS_InitTravelFlagTable(void)
{
    // Values past the types (a link's low five bits can hold them) are invalid.
    int *t = AAS_Routing()->travelFlagForType;
    for (int i = 0; i < 32; i++)
        t[i] = i < TRAVEL_NUM_TYPES ? aas_travelFlagRows[i].flag : TFL_INVALID;
}

int AAS_TravelFlagOfType(int travelType)
{
    if (travelType < 0 || travelType >= 32)
        return TFL_INVALID;
    const aasRouting_t *r = AAS_Routing();
    return r->setUp ? r->travelFlagForType[travelType] : TFL_INVALID;
}

int AAS_ContentsTravelFlags(int areaNum)
{
    if (!AAS_ValidArea(areaNum))
        return 0;
    int contents = aasworld->areaSettings[areaNum].contents;
    int flags;
    if (contents & AREACONTENTS_WATER)
        flags = TFL_WATER;
    else if (contents & AREACONTENTS_SLIME)
        flags = TFL_SLIME;
    else if (contents & AREACONTENTS_LAVA)
        flags = TFL_LAVA;
    else
        flags = TFL_AIR;
    if (contents & AREACONTENTS_NOENTRY_B)
        flags |= TFL_DONOTENTER_LARGE;
    if (contents & AREACONTENTS_NOENTRY_A)
        flags |= TFL_DONOTENTER;
    return flags;
}

int AAS_ReachAllowed(const aasReachability_t *reach, int travelFlags)
{
    if (AAS_TravelFlagOfType(reach->travelType) & ~travelFlags)
        return 0;
    if (AAS_ContentsTravelFlags(reach->areaNum) & ~travelFlags)
        return 0;
    return 1;
}

unsigned short AAS_TravelTimeInArea(int areaNum, const vector3_t start, const vector3_t end)
{
    vector3_t dir;
    VectorSubtract(start, end, dir);
    float dist = VectorLength(dir);
    KEST_ASSERT(areaNum >= 0 && areaNum < aasworld->numAreas);
    const aasAreaSettings_t *s = &aasworld->areaSettings[areaNum];
    dist *= 1 + 19 * s->groundSteepness;
    if (!(s->presenceType & PRESENCE_NORMAL))
        dist *= 1.3f; // crouching only
    else if (!(s->areaFlags & AREA_LIQUID))
        dist *= 0.33f;
    int t = (int)dist;
    if (t <= 0)
        t = 1;
    return (unsigned short)(t > AAS_MAX_TRAVELTIME ? AAS_MAX_TRAVELTIME : t);
}

int AAS_ClusterAreaNum(int cluster, int areaNum)
{
    KEST_ASSERT(areaNum >= 0 && areaNum < aasworld->numAreas);
    const aasAreaSettings_t *s = &aasworld->areaSettings[areaNum];
    if (AAS_ClusterFieldIsCluster(s->cluster))
        return s->clusterAreaNum;
    // Field 0: an area outside every cluster (area 0 among them) has no
    // number in any.
    int portalNum = AAS_PortalOfClusterField(s->cluster);
    if (portalNum <= 0)
        return 0x7fffffff;
    KEST_ASSERT(portalNum < aasworld->numPortals);
    const aasPortal_t *p = &aasworld->portals[portalNum];
    return p->clusterAreaNum[p->frontCluster == cluster ? 0 : 1];
}

// An area cache's cluster was checked when the cache was made
// (AAS_AreaCacheList) or read from the file (AAS_LoadCacheBlock).
static int AAS_ClusterReachAreas(int cluster)
{
    KEST_ASSERT(cluster > 0 && cluster < aasworld->numClusters);
    return aasworld->clusters[cluster].numReachabilityAreas;
}

// ---------------------------------------------------------------- set-up

static void AAS_BuildReversedReachability(aasRouting_t *r)
{
    aasWorld_t *w = aasworld;
    r->reversedReachability = (aasReversedReachability_t *)BotMem_AllocCleared(
        w->numAreas * (int)sizeof(aasReversedReachability_t));
    // One reversed link per (area, link) pair written below, however the
    // areas' ranges lie in the table. A link to area 0, the no-area, leads
    // nowhere a route can end and gets none.
    int pairs = 0;
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        for (int n = 0; n < s->numReachableAreas; n++) {
            int target = w->reachability[s->firstReachableArea + n].areaNum;
            KEST_ASSERT(target >= 0 && target < w->numAreas);
            pairs += target > 0;
        }
    }
    r->reversedLinkBlock = BotMem_AllocCleared((pairs + 1) * (int)sizeof(aasReversedLink_t));
    aasReversedLink_t *link = (aasReversedLink_t *)r->reversedLinkBlock;
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        for (int n = 0; n < s->numReachableAreas; n++) {
            int num = s->firstReachableArea + n;
            int target = w->reachability[num].areaNum;
            if (target <= 0)
                continue;
            aasReversedReachability_t *rev = &r->reversedReachability[target];
            link->linkNum = num;
            link->areaNum = i;
            link->next = rev->first;
            rev->first = link;
            rev->numLinks++;
            link++;
        }
    }
}

// The walk inside each area between two links, which the searches add
// when a route passes through it: one row per link out of the area, one
// column per link into it (in the order of its reversed links), from where
// the incoming link ends to where the outgoing one starts.
static void AAS_BuildAreaTravelTimes(aasRouting_t *r)
{
    aasWorld_t *w = aasworld;
    r->areaTravelTimes = (unsigned short ***)BotMem_AllocCleared(w->numAreas * (int)sizeof(void *));
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        const aasReversedReachability_t *rev = &r->reversedReachability[i];
        // A goal without reachabilities still seeds its searches with row 0.
        int rows = s->numReachableAreas > 0 ? s->numReachableAreas : 1;
        int links = rev->numLinks;
        char *block =
            (char *)BotMem_AllocCleared(rows * (int)sizeof(void *) + rows * (links > 0 ? links : 1) * 2);
        r->areaTravelTimes[i] = (unsigned short **)block;
        unsigned short *times = (unsigned short *)(block + rows * sizeof(void *));
        for (int j = 0; j < rows; j++) {
            r->areaTravelTimes[i][j] = times;
            if (j < s->numReachableAreas) {
                const aasReachability_t *out = &w->reachability[s->firstReachableArea + j];
                int k = 0;
                for (const aasReversedLink_t *l = rev->first; l; l = l->next, k++)
                    times[k] = AAS_TravelTimeInArea(i, w->reachability[l->linkNum].end, out->start);
            }
            times += links > 0 ? links : 1;
        }
    }
}

// The longest walk across each portal's area, between any link in and any
// link out: the portal search cannot know which links a route takes there,
// so it charges this for passing through a portal.
static void AAS_BuildPortalMaxTravelTimes(aasRouting_t *r)
{
    aasWorld_t *w = aasworld;
    r->portalMaxTravelTimes = (unsigned short *)BotMem_AllocCleared(w->numPortals * 2 + 2);
    for (int i = 0; i < w->numPortals; i++) {
        // Portal 0 is the unused dummy, on area 0.
        int area = w->portals[i].areaNum;
        if (area <= 0)
            continue;
        KEST_ASSERT(area < w->numAreas);
        int rows = w->areaSettings[area].numReachableAreas;
        int links = r->reversedReachability[area].numLinks;
        unsigned short best = 0;
        for (int j = 0; j < rows; j++) {
            for (int k = 0; k < links; k++) {
                if (r->areaTravelTimes[area][j][k] > best)
                    best = r->areaTravelTimes[area][j][k];
            }
        }
        r->portalMaxTravelTimes[i] = best;
    }
}

static void AAS_BuildCacheHeads(aasRouting_t *r)
{
    aasWorld_t *w = aasworld;
    r->clusterAreaCache = (aasRoutingCache_t ***)BotMem_AllocCleared(w->numClusters * (int)sizeof(void *));
    for (int c = 0; c < w->numClusters; c++) {
        int n = w->clusters[c].numAreas;
        r->clusterAreaCache[c] =
            (aasRoutingCache_t **)BotMem_AllocCleared((n > 0 ? n : 1) * (int)sizeof(void *));
    }
    r->portalCache = (aasRoutingCache_t **)BotMem_AllocCleared(w->numAreas * (int)sizeof(void *));
}

void AAS_ResetFrameRouting(void)
{
    AAS_Routing()->frameRoutingUpdates = 0;
}

void AAS_SetupRouting(void)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    AAS_ReleaseRouting();
    r->setUp = 1;
    AAS_InitTravelFlagTable();
    r->areaUpdate = (aasRoutingUpdate_t *)BotMem_AllocCleared(w->numAreas * (int)sizeof(aasRoutingUpdate_t));
    r->portalUpdate =
        (aasRoutingUpdate_t *)BotMem_AllocCleared((w->numPortals + 1) * (int)sizeof(aasRoutingUpdate_t));
    AAS_BuildReversedReachability(r);
    AAS_BuildCacheHeads(r);
    AAS_BuildAreaTravelTimes(r);
    AAS_BuildPortalMaxTravelTimes(r);
    aasroutingstats.areaCacheUpdates = 0;
    aasroutingstats.portalCacheUpdates = 0;
    // The total stays: the release above took this world's caches out of
    // it, and the other world's caches are still held.
    // Kilobytes past what an int counts in bytes set no limit rather than wrap.
    double maxKilobytes = BotLibVar_RequireNumber("max_routingcache", "4096");
    aasroutingstats.maxCacheMemory = maxKilobytes * 1024 < INT_MAX ? (int)maxKilobytes * 1024 : INT_MAX;
    if (AAS_LoadRouteCacheFile())
        return;
    // No stored caches: build them now, with the world answering queries,
    // and store them for the next load.
    int wasInitialised = w->initialised;
    w->initialised = 1;
    AAS_CreateVisibility();
    AAS_CreateAllRoutingCache();
    w->initialised = wasInitialised;
    if (!BotLibVar_Number("nowrite"))
        AAS_SaveRouteCacheFile();
}

static void AAS_FreeCache(aasRoutingCache_t *cache)
{
    aasroutingstats.totalCacheMemory -= cache->size;
    BotMem_Free(cache);
}

static void AAS_FreeCacheList(aasRoutingCache_t **head)
{
    for (aasRoutingCache_t *c = *head, *next; c; c = next) {
        next = c->next;
        AAS_FreeCache(c);
    }
    *head = nullptr;
}

static void AAS_FreeClusterCaches(aasRouting_t *r, int cluster)
{
    // Cluster 0 holds no caches: no area cache is made outside a cluster.
    if (!r->clusterAreaCache || cluster <= 0)
        return;
    KEST_ASSERT(cluster < aasworld->numClusters);
    for (int i = 0; i < aasworld->clusters[cluster].numAreas; i++)
        AAS_FreeCacheList(&r->clusterAreaCache[cluster][i]);
}

static void AAS_FreeAllPortalCaches(aasRouting_t *r)
{
    if (!r->portalCache)
        return;
    for (int i = 0; i < aasworld->numAreas; i++)
        AAS_FreeCacheList(&r->portalCache[i]);
}

void AAS_FreeRoutingCaches(void)
{
    aasRouting_t *r = AAS_Routing();
    for (int c = 0; r->clusterAreaCache && c < aasworld->numClusters; c++)
        AAS_FreeClusterCaches(r, c);
    AAS_FreeAllPortalCaches(r);
}

static void AAS_EndBuildIndex(aasRouting_t *r);

void AAS_ReleaseRouting(void)
{
    aasRouting_t *r = AAS_Routing();
    if (!r->setUp)
        return;
    AAS_FreeRoutingCaches();
    if (r->clusterAreaCache) {
        for (int c = 0; c < aasworld->numClusters; c++)
            BotMem_Free(r->clusterAreaCache[c]);
        BotMem_Free(r->clusterAreaCache);
    }
    BotMem_Free(r->portalCache);
    AAS_EndBuildIndex(r);
    AAS_FreeFillTables(r);
    AAS_FreeVisibility();
    AAS_FreeAreaRows(r->areaTravelTimes, aasworld->numAreas);
    BotMem_Free(r->portalMaxTravelTimes);
    BotMem_Free(r->reversedReachability);
    BotMem_Free(r->reversedLinkBlock);
    BotMem_Free(r->areaUpdate);
    BotMem_Free(r->portalUpdate);
    memset(r, 0, sizeof(*r));
}

// ---------------------------------------------------------------- caches

// One block holds a whole cache: the header, whose last field starts the
// 16-bit travel times, then from the header's size plus two bytes an entry
// on, one byte per entry naming the first step as an index into the start
// area's own links. The route cache file stores the block as it is, its
// pointers cleared.
static aasRoutingCache_t *AAS_AllocRoutingCache(int numEntries)
{
    int size = (int)sizeof(aasRoutingCache_t) + numEntries * 3;
    aasRoutingCache_t *cache = (aasRoutingCache_t *)BotMem_AllocCleared(size);
    cache->reachabilities = (unsigned char *)cache + sizeof(aasRoutingCache_t) + numEntries * 2;
    cache->size = size;
    aasroutingstats.totalCacheMemory += size;
    return cache;
}

static void AAS_UnlinkCache(aasRoutingCache_t **head, aasRoutingCache_t *cache)
{
    KEST_ASSERT(cache->prev ? cache->prev->next == cache : *head == cache);
    KEST_ASSERT(!cache->next || cache->next->prev == cache);
    if (cache->prev)
        cache->prev->next = cache->next;
    else
        *head = cache->next;
    if (cache->next)
        cache->next->prev = cache->prev;
}

static void AAS_LinkCache(aasRoutingCache_t **head, aasRoutingCache_t *cache)
{
    cache->prev = nullptr;
    cache->next = *head;
    if (*head)
        (*head)->prev = cache;
    *head = cache;
}

static void AAS_FillAreaCache(aasRoutingCache_t *cache)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    aasroutingstats.areaCacheUpdates++;
    int numReach = AAS_ClusterReachAreas(cache->cluster);
    int goal = AAS_ClusterAreaNum(cache->cluster, cache->areaNum);
    if (goal < 0 || goal >= numReach)
        return;
    // Every index below is checked against numReach; the block holds that many.
    KEST_ASSERT(numReach <= AAS_CacheEntries(cache));
    KEST_ASSERT(cache->areaNum > 0 && cache->areaNum < w->numAreas);
    if (AAS_FillAreaCacheFromTables(cache, goal, numReach))
        return;
    aasRoutingUpdate_t *u = &r->areaUpdate[goal];
    u->areaNum = cache->areaNum;
    u->areaTravelTimes = r->areaTravelTimes[cache->areaNum][0];
    u->tmpTravelTime = (unsigned short)cache->startTravelTime;
    aasSearchList list;
    list.Push(u);
    cache->travelTimes[goal] = (unsigned short)cache->startTravelTime;
    while ((u = list.Take()) != nullptr) {
        int k = 0;
        for (const aasReversedLink_t *l = r->reversedReachability[u->areaNum].first; l; l = l->next, k++) {
            const aasReachability_t *reach = &w->reachability[l->linkNum];
            if (r->travelFlagForType[reach->travelType & 31] & ~cache->travelFlags)
                continue;
            if (w->areaSettings[reach->areaNum].areaFlags & AREA_DISABLED)
                continue;
            if (AAS_ContentsTravelFlags(reach->areaNum) & ~cache->travelFlags)
                continue;
            // The search stays inside the goal's cluster and its portals:
            // the areas of other clusters are the portal search's.
            const aasAreaSettings_t *s = &w->areaSettings[l->areaNum];
            if (s->cluster > 0 && s->cluster != cache->cluster)
                continue;
            int c = AAS_ClusterAreaNum(cache->cluster, l->areaNum);
            if (c < 0 || c >= numReach)
                continue;
            // A first step is one byte: links past an area's 256th cannot be one.
            if (l->linkNum - s->firstReachableArea > 255)
                continue;
            unsigned short t =
                AAS_AddTimes(AAS_AddTimes(u->tmpTravelTime, u->areaTravelTimes[k]), reach->travelTime);
            r->frameRoutingUpdates++;
            if (!cache->travelTimes[c] || cache->travelTimes[c] > t) {
                cache->travelTimes[c] = t;
                cache->reachabilities[c] = (unsigned char)(l->linkNum - s->firstReachableArea);
                aasRoutingUpdate_t *n = &r->areaUpdate[c];
                n->areaNum = l->areaNum;
                n->tmpTravelTime = t;
                n->areaTravelTimes = r->areaTravelTimes[l->areaNum][l->linkNum - s->firstReachableArea];
                list.Append(n);
            }
        }
    }
}

// A new cache of `entries` travel times towards the goal area, linked
// at the head of its list; the caller fills it.
static aasRoutingCache_t *AAS_NewGoalCache(aasRoutingCache_t **head, int entries, int cluster, int areaNum,
                                           int travelFlags)
{
    aasRoutingCache_t *cache = AAS_AllocRoutingCache(entries);
    cache->cluster = cluster;
    cache->areaNum = areaNum;
    VectorCopy(aasworld->areas[areaNum].center, cache->origin);
    cache->startTravelTime = 1;
    cache->travelFlags = travelFlags;
    AAS_LinkCache(head, cache);
    return cache;
}

// The list of area caches towards areaNum inside cluster (its cluster-area
// number in *index); null when the area has no place in the cluster. The
// cluster is 0 for the far side of a portal that has none. The file's
// numbers are each in range but not checked against one another (a
// cluster's portal list may name a portal of another cluster, a portal an
// area of another cluster), so the area's number is tested here.
static aasRoutingCache_t **AAS_AreaCacheList(aasRouting_t *r, int cluster, int areaNum, int *index)
{
    if (cluster <= 0)
        return nullptr;
    KEST_ASSERT(cluster < aasworld->numClusters);
    int c = AAS_ClusterAreaNum(cluster, areaNum);
    if (c < 0 || c >= aasworld->clusters[cluster].numAreas)
        return nullptr;
    KEST_ASSERT(r->clusterAreaCache && r->clusterAreaCache[cluster]);
    *index = c;
    return &r->clusterAreaCache[cluster][c];
}

static aasRoutingCache_t *AAS_CacheWithFlags(aasRoutingCache_t *cache, int travelFlags)
{
    while (cache && cache->travelFlags != travelFlags)
        cache = cache->next;
    return cache;
}

static void AAS_BuildNoteAreaList(aasRouting_t *r, int cluster, int index, int areaNum);
static void AAS_BuildNotePortalList(aasRouting_t *r, int areaNum);

aasRoutingCache_t *AAS_FindAreaCache(int cluster, int areaNum, int travelFlags, int forceUpdate)
{
    aasRouting_t *r = AAS_Routing();
    int c;
    aasRoutingCache_t **head = AAS_AreaCacheList(r, cluster, areaNum, &c);
    if (!head)
        return nullptr;
    aasRoutingCache_t *cache = AAS_CacheWithFlags(*head, travelFlags);
    if (!cache) {
        if (!forceUpdate && r->frameRoutingUpdates > 100)
            return nullptr;
        if (r->build.active)
            AAS_BuildNoteAreaList(r, cluster, c, areaNum);
        cache = AAS_NewGoalCache(head, aasworld->clusters[cluster].numReachabilityAreas, cluster, areaNum,
                                 travelFlags);
        AAS_FillAreaCache(cache);
    }
    cache->time = AAS_WorldTime();
    return cache;
}

// The cluster's i-th portal; 0 for the dummy portal 0, which a file may
// list and which leads nowhere.
static int AAS_ClusterPortal(const aasCluster_t *cl, int i)
{
    const aasWorld_t *w = aasworld;
    int index = cl->firstPortal + i;
    KEST_ASSERT(index >= 0 && index < w->portalIndexSize);
    int portalNum = w->portalIndex[index];
    if (portalNum <= 0)
        return 0;
    KEST_ASSERT(portalNum < w->numPortals);
    return portalNum;
}

static void AAS_FillPortalCache(aasRoutingCache_t *cache)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    aasroutingstats.portalCacheUpdates++;
    KEST_ASSERT(AAS_CacheEntries(cache) == w->numPortals);
    aasRoutingUpdate_t *u = &r->portalUpdate[w->numPortals];
    u->cluster = cache->cluster;
    u->areaNum = cache->areaNum;
    u->tmpTravelTime = (unsigned short)cache->startTravelTime;
    aasSearchList list;
    list.Push(u);
    int goalCluster = w->areaSettings[cache->areaNum].cluster;
    if (AAS_ClusterFieldIsPortal(goalCluster)) {
        int goalPortal = AAS_PortalOfClusterField(goalCluster);
        KEST_ASSERT(goalPortal < w->numPortals);
        cache->travelTimes[goalPortal] = (unsigned short)cache->startTravelTime;
        // A goal that is itself a portal is entered from either of its
        // clusters; searching only the one named would leave everything
        // behind the other side unreachable.
        const aasPortal_t *p = &w->portals[goalPortal];
        aasRoutingUpdate_t *other = &r->portalUpdate[goalPortal];
        other->cluster = p->frontCluster == cache->cluster ? p->backCluster : p->frontCluster;
        other->areaNum = cache->areaNum;
        other->tmpTravelTime = (unsigned short)cache->startTravelTime;
        list.Push(other);
    }
    while ((u = list.Take()) != nullptr) {
        aasRoutingCache_t *areaCache = AAS_FindAreaCache(u->cluster, u->areaNum, cache->travelFlags, 1);
        if (!areaCache)
            continue;
        const aasCluster_t *cl = &w->clusters[u->cluster];
        int numReach = cl->numReachabilityAreas;
        KEST_ASSERT(numReach <= AAS_CacheEntries(areaCache));
        for (int i = 0; i < cl->numPortals; i++) {
            int portalNum = AAS_ClusterPortal(cl, i);
            if (!portalNum)
                continue;
            const aasPortal_t *p = &w->portals[portalNum];
            if (p->areaNum == u->areaNum)
                continue;
            int c = AAS_ClusterAreaNum(u->cluster, p->areaNum);
            if (c < 0 || c >= numReach || !areaCache->travelTimes[c])
                continue;
            unsigned short t = AAS_AddTimes(areaCache->travelTimes[c], u->tmpTravelTime);
            if (!cache->travelTimes[portalNum] || cache->travelTimes[portalNum] > t) {
                cache->travelTimes[portalNum] = t;
                cache->reachabilities[portalNum] = areaCache->reachabilities[c];
                aasRoutingUpdate_t *n = &r->portalUpdate[portalNum];
                n->cluster = p->frontCluster == u->cluster ? p->backCluster : p->frontCluster;
                n->areaNum = p->areaNum;
                n->tmpTravelTime = AAS_AddTimes(t, r->portalMaxTravelTimes[portalNum]);
                list.Append(n);
            }
        }
    }
}

aasRoutingCache_t *AAS_FindPortalCache(int cluster, int areaNum, int travelFlags)
{
    aasRouting_t *r = AAS_Routing();
    KEST_ASSERT(r->portalCache && areaNum > 0 && areaNum < aasworld->numAreas);
    aasRoutingCache_t **head = &r->portalCache[areaNum];
    aasRoutingCache_t *cache = AAS_CacheWithFlags(*head, travelFlags);
    if (!cache) {
        if (r->build.active)
            AAS_BuildNotePortalList(r, areaNum);
        cache = AAS_NewGoalCache(head, aasworld->numPortals, cluster, areaNum, travelFlags);
        AAS_FillPortalCache(cache);
    }
    cache->time = AAS_WorldTime();
    return cache;
}

static int AAS_BuildEvict(aasRouting_t *r);

int AAS_EvictOldestCaches(void)
{
    aasRouting_t *r = AAS_Routing();
    aasWorld_t *w = aasworld;
    if (!r->setUp)
        return 0;
    if (r->build.active)
        return AAS_BuildEvict(r);
    int freed = 0;
    aasRoutingCache_t *oldest = nullptr, **oldestHead = nullptr;
    float best = 1e9f;
    for (int c = 0; c < w->numClusters; c++) {
        for (int i = 0; i < w->clusters[c].numAreas; i++) {
            for (aasRoutingCache_t *cache = r->clusterAreaCache[c][i]; cache; cache = cache->next) {
                // Caches towards a portal are read by every route through
                // the portals; dropping one would only have it rebuilt.
                if (AAS_ClusterFieldIsPortal(w->areaSettings[cache->areaNum].cluster))
                    continue;
                if (cache->time < best) {
                    best = cache->time;
                    oldest = cache;
                    oldestHead = &r->clusterAreaCache[c][i];
                }
            }
        }
    }
    if (oldest) {
        AAS_UnlinkCache(oldestHead, oldest);
        AAS_FreeCache(oldest);
        freed = 1;
    }
    oldest = nullptr;
    best = 1e9f;
    for (int i = 0; i < w->numAreas; i++) {
        for (aasRoutingCache_t *cache = r->portalCache[i]; cache; cache = cache->next) {
            if (cache->time < best) {
                best = cache->time;
                oldest = cache;
                oldestHead = &r->portalCache[i];
            }
        }
    }
    if (oldest) {
        AAS_UnlinkCache(oldestHead, oldest);
        AAS_FreeCache(oldest);
        freed = 1;
    }
    return freed;
}

// ---------------------------------------------------------------- queries

// A start or goal inside a no-entry area may be left or reached.
static int AAS_QueryTravelFlags(int areaNum, int goalAreaNum, int travelFlags)
{
    if (AAS_AreaNoEntry(areaNum) || AAS_AreaNoEntry(goalAreaNum))
        travelFlags |= TFL_DONOTENTER;
    if (AAS_AreaNoEntryAlt(areaNum) || AAS_AreaNoEntryAlt(goalAreaNum))
        travelFlags |= TFL_DONOTENTER_LARGE;
    return travelFlags;
}

// The clusters of a query's start and goal, a portal counting as lying in
// the other's cluster when it touches it.
static void AAS_QueryClusters(int areaNum, int goalAreaNum, int *clusterNum, int *goalClusterNum)
{
    const aasWorld_t *w = aasworld;
    int a = w->areaSettings[areaNum].cluster;
    int g = w->areaSettings[goalAreaNum].cluster;
    if (AAS_ClusterFieldIsPortal(a) && AAS_ClusterFieldIsCluster(g)) {
        KEST_ASSERT(AAS_PortalOfClusterField(a) < w->numPortals);
        const aasPortal_t *p = &w->portals[AAS_PortalOfClusterField(a)];
        if (p->frontCluster == g || p->backCluster == g)
            a = g;
    } else if (AAS_ClusterFieldIsCluster(a) && AAS_ClusterFieldIsPortal(g)) {
        KEST_ASSERT(AAS_PortalOfClusterField(g) < w->numPortals);
        const aasPortal_t *p = &w->portals[AAS_PortalOfClusterField(g)];
        if (p->frontCluster == a || p->backCluster == a)
            g = a;
    }
    *clusterNum = a;
    *goalClusterNum = g;
}

// The cluster a goal's portal cache is keyed by: its own, or its portal's
// front cluster, so that a portal goal reached from either side shares one.
static int AAS_GoalPortalCluster(int goalAreaNum)
{
    int c = aasworld->areaSettings[goalAreaNum].cluster;
    if (AAS_ClusterFieldIsPortal(c)) {
        KEST_ASSERT(AAS_PortalOfClusterField(c) < aasworld->numPortals);
        c = aasworld->portals[AAS_PortalOfClusterField(c)].frontCluster;
    }
    return c;
}

int AAS_AreaTravelTimeToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags,
                                 int *travelTime, int *reachNum)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    *travelTime = 0;
    *reachNum = 0;
    if (!w->initialised || !r->setUp)
        return 0;
    if (areaNum == goalAreaNum) {
        *travelTime = 1;
        return 1;
    }
    if (areaNum <= 0 || areaNum >= w->numAreas) {
        if (bot_developer)
            botimport.Print(BOTPRINT_ERROR, "AAS_AreaTravelTimeToGoalArea: areanum %d out of range\n",
                            areaNum);
        return 0;
    }
    if (goalAreaNum <= 0 || goalAreaNum >= w->numAreas) {
        if (bot_developer)
            botimport.Print(BOTPRINT_ERROR, "AAS_AreaTravelTimeToGoalArea: goalareanum %d out of range\n",
                            goalAreaNum);
        return 0;
    }
    while (aasroutingstats.totalCacheMemory > aasroutingstats.maxCacheMemory && AAS_EvictOldestCaches()) {
    }
    travelFlags = AAS_QueryTravelFlags(areaNum, goalAreaNum, travelFlags);
    const aasAreaSettings_t *as = &w->areaSettings[areaNum];
    int clusterNum, goalClusterNum;
    AAS_QueryClusters(areaNum, goalAreaNum, &clusterNum, &goalClusterNum);
    if (AAS_ClusterFieldIsCluster(clusterNum) && clusterNum == goalClusterNum) {
        aasRoutingCache_t *cache = AAS_FindAreaCache(clusterNum, goalAreaNum, travelFlags, 0);
        if (!cache)
            return 0;
        int c = AAS_ClusterAreaNum(clusterNum, areaNum);
        if (c < 0 || c >= w->clusters[clusterNum].numReachabilityAreas)
            return 0;
        KEST_ASSERT(c < AAS_CacheEntries(cache));
        if (cache->travelTimes[c]) {
            *reachNum = as->firstReachableArea + cache->reachabilities[c];
            int t = cache->travelTimes[c];
            if (origin)
                t = AAS_AddTimes(t, AAS_TravelTimeInArea(areaNum, origin, w->reachability[*reachNum].start));
            *travelTime = t;
            return 1;
        }
    }
    // Through the portals: the portal cache gives the time from each portal
    // to the goal, the start's own area cache the time to each portal of
    // its cluster; the best sum over those portals is the route.
    aasRoutingCache_t *portalCache =
        AAS_FindPortalCache(AAS_GoalPortalCluster(goalAreaNum), goalAreaNum, travelFlags);
    if (AAS_ClusterFieldIsPortal(as->cluster)) {
        int p = AAS_PortalOfClusterField(as->cluster);
        KEST_ASSERT(p < w->numPortals);
        KEST_ASSERT(p < AAS_CacheEntries(portalCache));
        *travelTime = portalCache->travelTimes[p];
        *reachNum = as->firstReachableArea + portalCache->reachabilities[p];
        return 1;
    }
    // A start outside every cluster has no route through portals.
    int cluster = as->cluster;
    if (cluster <= 0)
        return 0;
    KEST_ASSERT(cluster < w->numClusters);
    int c = AAS_ClusterAreaNum(cluster, areaNum);
    if (c < 0 || c >= w->clusters[cluster].numReachabilityAreas)
        return 0;
    int bestTime = 0, bestReach = 0;
    const aasCluster_t *cl = &w->clusters[cluster];
    for (int i = 0; i < cl->numPortals; i++) {
        int portalNum = AAS_ClusterPortal(cl, i);
        if (!portalNum)
            continue;
        if (!portalCache->travelTimes[portalNum])
            continue;
        int portalArea = w->portals[portalNum].areaNum;
        if (w->areaSettings[portalArea].areaFlags & AREA_DISABLED)
            continue;
        aasRoutingCache_t *areaCache = AAS_FindAreaCache(cluster, portalArea, travelFlags, 0);
        if (!areaCache)
            return 0;
        KEST_ASSERT(c < AAS_CacheEntries(areaCache));
        if (!areaCache->travelTimes[c])
            continue;
        int step = as->firstReachableArea + areaCache->reachabilities[c];
        unsigned short t =
            AAS_AddTimes(AAS_AddTimes(r->portalMaxTravelTimes[portalNum], areaCache->travelTimes[c]),
                         portalCache->travelTimes[portalNum]);
        if (origin)
            t = AAS_AddTimes(t, AAS_TravelTimeInArea(areaNum, origin, w->reachability[step].start));
        if (!bestTime || t < bestTime) {
            bestTime = t;
            bestReach = step;
        }
    }
    if (!bestTime)
        return 0;
    *travelTime = bestTime;
    *reachNum = bestReach;
    return 1;
}

int AAS_TimeToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags)
{
    int t, reach;
    if (AAS_AreaTravelTimeToGoalArea(areaNum, origin, goalAreaNum, travelFlags, &t, &reach))
        return t;
    return 0;
}

int AAS_ReachabilityToGoalArea(int areaNum, const vector3_t origin, int goalAreaNum, int travelFlags)
{
    int t, reach;
    if (AAS_AreaTravelTimeToGoalArea(areaNum, origin, goalAreaNum, travelFlags, &t, &reach))
        return reach;
    return 0;
}

// ---------------------------------------------------------------- reachabilities

const aasReachability_t *AAS_ReachabilityRecord(int reachNum)
{
    if (!aasworld->initialised || reachNum <= 0 || reachNum >= aasworld->reachabilitySize)
        return nullptr;
    return &aasworld->reachability[reachNum];
}

int AAS_NextAreaReachability(int areaNum, int reachNum)
{
    aasWorld_t *w = aasworld;
    if (!w->initialised)
        return 0;
    if (areaNum <= 0 || areaNum >= w->numAreas) {
        botimport.Print(BOTPRINT_ERROR, "AAS_NextAreaReachability: areanum %d out of range\n", areaNum);
        return 0;
    }
    const aasAreaSettings_t *s = &w->areaSettings[areaNum];
    if (!reachNum)
        return s->numReachableAreas > 0 ? s->firstReachableArea : 0;
    if (reachNum < s->firstReachableArea) {
        botimport.Print(BOTPRINT_FATAL, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
        return 0;
    }
    reachNum++;
    if (reachNum >= s->firstReachableArea + s->numReachableAreas)
        return 0;
    return reachNum;
}

void AAS_CopyReachability(int reachNum, aasReachability_t *reach)
{
    const aasReachability_t *r = AAS_ReachabilityRecord(reachNum);
    if (r)
        memcpy(reach, r, sizeof(*reach));
    else
        memset(reach, 0, sizeof(*reach));
}

int AAS_NextMoverReachability(int reachNum, int modelNum)
{
    aasWorld_t *w = aasworld;
    if (!w->initialised)
        return 0;
    if (reachNum <= 0)
        reachNum = 0;
    for (int i = reachNum + 1; i < w->reachabilitySize; i++) {
        const aasReachability_t *r = &w->reachability[i];
        if (r->travelType == TRAVEL_ELEVATOR && r->faceNum == modelNum)
            return i;
        if (r->travelType == TRAVEL_FUNCBOB && (r->faceNum & 0xffff) == modelNum)
            return i;
    }
    return 0;
}

// ---------------------------------------------------------------- disabled areas

int AAS_EnableRoutingArea(int areaNum, int enable)
{
    aasWorld_t *w = aasworld;
    if (areaNum <= 0 || areaNum >= w->numAreas) {
        if (bot_developer)
            botimport.Print(BOTPRINT_ERROR, "AAS_EnableRoutingArea: areanum %d out of range\n", areaNum);
        return 0;
    }
    int *flags = &w->areaSettings[areaNum].areaFlags;
    int before = (*flags & AREA_DISABLED) ? 0 : 1;
    if (enable < 0)
        return before;
    if (enable)
        *flags &= ~AREA_DISABLED;
    else
        *flags |= AREA_DISABLED;
    int after = (*flags & AREA_DISABLED) ? 0 : 1;
    aasRouting_t *r = AAS_Routing();
    // An area opened or closed changes the routes inside its cluster (both
    // clusters, for a portal) and may change any route across clusters:
    // those caches are dropped and rebuilt when next asked for.
    if (after != before && r->setUp) {
        int cluster = w->areaSettings[areaNum].cluster;
        if (AAS_ClusterFieldIsCluster(cluster)) {
            AAS_FreeClusterCaches(r, cluster);
        } else if (AAS_PortalOfClusterField(cluster) < w->numPortals) {
            const aasPortal_t *p = &w->portals[AAS_PortalOfClusterField(cluster)];
            AAS_FreeClusterCaches(r, p->frontCluster);
            AAS_FreeClusterCaches(r, p->backCluster);
        }
        AAS_FreeAllPortalCaches(r);
    }
    return before;
}

void AAS_BlockAreasInBox(const vector3_t mins, const vector3_t maxs, int block)
{
    if (!mins || !maxs)
        return;
    // The module's next query goes to the world it had chosen.
    aasWorld_t *current = aasworld;
    int all = VectorCompare(mins, maxs) && !block;
    for (int n = 0; n < 2; n++) {
        AAS_SetCurrentWorld(n);
        if (!aasworld->loaded)
            continue;
        if (all) {
            for (int i = 1; i < aasworld->numAreas; i++)
                AAS_EnableRoutingArea(i, 1);
            continue;
        }
        int areas[128];
        int count = AAS_AreasInBox(mins, maxs, areas, 128);
        for (int i = 0; i < count; i++)
            AAS_EnableRoutingArea(areas[i], !block);
    }
    aasworld = current;
}

// ---------------------------------------------------------------- whole-world work

// While the whole-world build runs, every cache carries the same world
// time, so eviction takes the first cache in list order: the first area
// cache of the lowest (cluster, cluster-area number) whose goal is no
// portal, and the first portal cache of the lowest area. The build keeps
// one bit per list that holds such caches, so eviction finds them without
// walking every list.

static void AAS_SetBit(uint32_t *bits, int n, int *count)
{
    if (!(bits[n >> 5] & (1u << (n & 31)))) {
        bits[n >> 5] |= 1u << (n & 31);
        (*count)++;
    }
}

static void AAS_ClearBit(uint32_t *bits, int n, int *count)
{
    if (bits[n >> 5] & (1u << (n & 31))) {
        bits[n >> 5] &= ~(1u << (n & 31));
        (*count)--;
    }
}

static int AAS_FirstBit(const uint32_t *bits, int words)
{
    for (int i = 0; i < words; i++) {
        if (bits[i])
            return i * 32 + __builtin_ctz(bits[i]);
    }
    return -1;
}

// What one query of the build did to the lists: each list it changed as it
// was before, and the caches it evicted. A query that leaves every list as
// it found them (it evicted caches and built the same ones again) does the
// same again from the same lists; the build then counts its fills instead
// of repeating it.
#define BUILD_LISTS   16
#define BUILD_FLAGS   8
#define BUILD_EVICTED 32
enum { BUILD_AREA_LIST, BUILD_PORTAL_LIST };

static struct {
    int overflow;
    int numLists;
    struct {
        int kind, list, count;
        int flags[BUILD_FLAGS]; // of the caches from the head
    } lists[BUILD_LISTS];
    int numEvicted;
    struct {
        int kind, list, flags;
    } evicted[BUILD_EVICTED];
    // The last query that left the lists as it found them.
    struct {
        int valid, goal, travelFlags;
        int areaFills, portalFills, relaxations;
    } cycle;
} buildlog;

// A list by its bit: a portal-cache list by goal area, an area-cache list
// by its cluster's first bit plus the goal's cluster-area number.
static aasRoutingCache_t **AAS_BuildList(const aasRouting_t *r, int kind, int list)
{
    if (kind == BUILD_PORTAL_LIST)
        return &r->portalCache[list];
    const int *first = r->build.clusterStart;
    int c = (int)(std::upper_bound(first, first + aasworld->numClusters + 1, list) - first) - 1;
    return &r->clusterAreaCache[c][list - first[c]];
}

// Notes a list before its first change in the query under way.
static void AAS_BuildTouch(const aasRouting_t *r, int kind, int list)
{
    for (int i = 0; i < buildlog.numLists; i++) {
        if (buildlog.lists[i].kind == kind && buildlog.lists[i].list == list)
            return;
    }
    if (buildlog.numLists == BUILD_LISTS) {
        buildlog.overflow = 1;
        return;
    }
    auto *l = &buildlog.lists[buildlog.numLists++];
    l->kind = kind;
    l->list = list;
    l->count = 0;
    for (const aasRoutingCache_t *c = *AAS_BuildList(r, kind, list); c; c = c->next) {
        if (l->count == BUILD_FLAGS) {
            buildlog.overflow = 1;
            return;
        }
        l->flags[l->count++] = c->travelFlags;
    }
}

static void AAS_BuildNoteEviction(const aasRouting_t *r, int kind, int list, const aasRoutingCache_t *cache)
{
    AAS_BuildTouch(r, kind, list);
    if (buildlog.numEvicted == BUILD_EVICTED) {
        buildlog.overflow = 1;
        return;
    }
    buildlog.evicted[buildlog.numEvicted].kind = kind;
    buildlog.evicted[buildlog.numEvicted].list = list;
    buildlog.evicted[buildlog.numEvicted].flags = cache->travelFlags;
    buildlog.numEvicted++;
}

static int AAS_BuildEvicted(int kind, int list, int travelFlags)
{
    for (int i = 0; i < buildlog.numEvicted; i++) {
        if (buildlog.evicted[i].kind == kind && buildlog.evicted[i].list == list &&
            buildlog.evicted[i].flags == travelFlags)
            return 1;
    }
    return 0;
}

// Whether the query just run changed lists and left each as it found it.
static int AAS_BuildListsAsFound(const aasRouting_t *r)
{
    if (buildlog.overflow || !buildlog.numLists)
        return 0;
    for (int i = 0; i < buildlog.numLists; i++) {
        const auto *l = &buildlog.lists[i];
        int n = 0;
        for (const aasRoutingCache_t *c = *AAS_BuildList(r, l->kind, l->list); c; c = c->next, n++) {
            if (n == l->count || c->travelFlags != l->flags[n])
                return 0;
        }
        if (n != l->count)
            return 0;
    }
    return 1;
}

static void AAS_BuildNoteAreaList(aasRouting_t *r, int cluster, int index, int areaNum)
{
    int list = r->build.clusterStart[cluster] + index;
    AAS_BuildTouch(r, BUILD_AREA_LIST, list);
    if (!AAS_ClusterFieldIsPortal(aasworld->areaSettings[areaNum].cluster))
        AAS_SetBit(r->build.areaLists, list, &r->build.areaCount);
}

static void AAS_BuildNotePortalList(aasRouting_t *r, int areaNum)
{
    AAS_BuildTouch(r, BUILD_PORTAL_LIST, areaNum);
    AAS_SetBit(r->build.portalLists, areaNum, &r->build.portalCount);
}

// Eviction takes nothing once the world time is not below its start value.
static int AAS_BuildCanEvict(const aasRouting_t *r)
{
    return AAS_WorldTime() < 1e9f && (r->build.areaCount || r->build.portalCount);
}

// Frees the first cache of the first list whose bit is set.
static int AAS_BuildEvictFirst(aasRouting_t *r, int kind, uint32_t *bits, int words, int *count)
{
    int list = AAS_FirstBit(bits, words);
    if (list < 0)
        return 0;
    aasRoutingCache_t **head = AAS_BuildList(r, kind, list);
    aasRoutingCache_t *oldest = *head;
    AAS_BuildNoteEviction(r, kind, list, oldest);
    AAS_UnlinkCache(head, oldest);
    AAS_FreeCache(oldest);
    if (!*head)
        AAS_ClearBit(bits, list, count);
    return 1;
}

static int AAS_BuildEvict(aasRouting_t *r)
{
    if (!AAS_BuildCanEvict(r))
        return 0;
    int area =
        AAS_BuildEvictFirst(r, BUILD_AREA_LIST, r->build.areaLists, r->build.areaWords, &r->build.areaCount);
    int portal = AAS_BuildEvictFirst(r, BUILD_PORTAL_LIST, r->build.portalLists, r->build.portalWords,
                                     &r->build.portalCount);
    return area || portal;
}

static void AAS_EndBuildIndex(aasRouting_t *r)
{
    BotMem_Free(r->build.clusterStart);
    BotMem_Free(r->build.areaLists);
    BotMem_Free(r->build.portalLists);
    memset(&r->build, 0, sizeof(r->build));
}

static void AAS_StartBuildIndex(aasRouting_t *r)
{
    aasWorld_t *w = aasworld;
    AAS_EndBuildIndex(r);
    r->build.clusterStart = (int *)BotMem_AllocCleared((w->numClusters + 1) * (int)sizeof(int));
    int total = 0;
    for (int c = 0; c < w->numClusters; c++) {
        r->build.clusterStart[c] = total;
        total += w->clusters[c].numAreas;
    }
    r->build.clusterStart[w->numClusters] = total;
    r->build.areaWords = total / 32 + 1;
    r->build.portalWords = w->numAreas / 32 + 1;
    r->build.areaLists = (uint32_t *)BotMem_AllocCleared(r->build.areaWords * 4);
    r->build.portalLists = (uint32_t *)BotMem_AllocCleared(r->build.portalWords * 4);
    r->build.active = 1;
}

static int AAS_AnyRoutingCache(const aasRouting_t *r)
{
    for (int a = 0; a < aasworld->numAreas; a++) {
        if (r->portalCache[a])
            return 1;
    }
    for (int c = 0; c < aasworld->numClusters; c++) {
        for (int i = 0; i < aasworld->clusters[c].numAreas; i++) {
            if (r->clusterAreaCache[c][i])
                return 1;
        }
    }
    return 0;
}

// Whether a query of the build ends before the portal level, the budget
// refusing new area caches: inside the goal's cluster with an answer or a
// refusal. With afterEvictions the caches the recorded query evicted count
// as gone.
static int AAS_BuildQueryEndsInCluster(aasRouting_t *r, int start, int goal, int flags, int afterEvictions)
{
    aasWorld_t *w = aasworld;
    int clusterNum, goalClusterNum;
    AAS_QueryClusters(start, goal, &clusterNum, &goalClusterNum);
    if (AAS_ClusterFieldIsCluster(clusterNum) && clusterNum == goalClusterNum) {
        int index;
        aasRoutingCache_t **head = AAS_AreaCacheList(r, clusterNum, goal, &index);
        const aasRoutingCache_t *cache = head ? AAS_CacheWithFlags(*head, flags) : nullptr;
        if (cache && afterEvictions &&
            AAS_BuildEvicted(BUILD_AREA_LIST, r->build.clusterStart[clusterNum] + index, flags))
            cache = nullptr;
        if (!cache)
            return 1;
        int c = AAS_ClusterAreaNum(clusterNum, start);
        if (c < 0 || c >= w->clusters[clusterNum].numReachabilityAreas || cache->travelTimes[c])
            return 1;
    }
    return 0;
}

// Whether the build's query from start to goal would change nothing: no
// eviction is due, the frame's budget refuses new area caches, and the
// query ends inside the goal's cluster or finds the goal's portal cache
// built. Such a query only stamps caches with the world time they carry
// already, and its answer is not kept.
static int AAS_BuildQueryIsIdle(aasRouting_t *r, int start, int goal)
{
    if (r->frameRoutingUpdates <= 100)
        return 0;
    if (aasroutingstats.totalCacheMemory > aasroutingstats.maxCacheMemory && AAS_BuildCanEvict(r))
        return 0;
    int flags = AAS_QueryTravelFlags(start, goal, TFL_DEFAULT);
    return AAS_BuildQueryEndsInCluster(r, start, goal, flags, 0) ||
           AAS_CacheWithFlags(r->portalCache[goal], flags) != nullptr;
}

// The idle test above for one goal's starts, in the order the build takes
// them: what it reads of the goal, of the budget and of the caches changes
// only when a query runs, so it is gathered once per goal and again after
// every query that runs; per start only its no-entry kind, cluster and
// cluster-area number are read, kept in one array. A goal on a portal is
// left to the full test.
typedef struct {
    int area, kind, cluster, clusterAreaNum;
} aasBuildStart_t;

static struct {
    aasBuildStart_t *starts;
    int numStarts;
    int goal, valid;
    int refusing; // the budget refuses new area caches and no eviction is due
    int goalCluster, numReach;
    const aasRoutingCache_t *areaCache[4]; // by the no-entry kind of the start
    int portalCached[4];
} buildidle;

static void AAS_BuildIdleGather(aasRouting_t *r, int goal)
{
    aasWorld_t *w = aasworld;
    buildidle.goal = goal;
    buildidle.valid = 1;
    buildidle.refusing = r->frameRoutingUpdates > 100 &&
                         !(aasroutingstats.totalCacheMemory > aasroutingstats.maxCacheMemory && AAS_BuildCanEvict(r));
    buildidle.goalCluster = w->areaSettings[goal].cluster;
    int index;
    aasRoutingCache_t **head = AAS_AreaCacheList(r, buildidle.goalCluster, goal, &index);
    buildidle.numReach = head ? w->clusters[buildidle.goalCluster].numReachabilityAreas : 0;
    for (int kind = 0; kind < 4; kind++) {
        int flags = TFL_DEFAULT | ((kind & 1) ? TFL_DONOTENTER : 0) | ((kind & 2) ? TFL_DONOTENTER_LARGE : 0);
        flags = AAS_QueryTravelFlags(goal, goal, flags);
        buildidle.areaCache[kind] = head ? AAS_CacheWithFlags(*head, flags) : nullptr;
        buildidle.portalCached[kind] = AAS_CacheWithFlags(r->portalCache[goal], flags) != nullptr;
    }
}

// AAS_BuildQueryIsIdle for the start of the gathered goal.
static int AAS_BuildStartIsIdle(aasRouting_t *r, const aasBuildStart_t *s, int goal)
{
    if (!AAS_ClusterFieldIsCluster(aasworld->areaSettings[goal].cluster))
        return AAS_BuildQueryIsIdle(r, s->area, goal);
    if (!buildidle.valid || buildidle.goal != goal)
        AAS_BuildIdleGather(r, goal);
    if (!buildidle.refusing)
        return 0;
    if (buildidle.portalCached[s->kind])
        return 1;
    int c;
    if (AAS_ClusterFieldIsCluster(s->cluster)) {
        if (s->cluster != buildidle.goalCluster)
            return 0;
        c = s->clusterAreaNum;
    } else {
        // A portal counts as lying in the goal's cluster when it touches it.
        if (!AAS_ClusterFieldIsPortal(s->cluster))
            return 0;
        int p = AAS_PortalOfClusterField(s->cluster);
        KEST_ASSERT(p < aasworld->numPortals);
        if (aasworld->portals[p].frontCluster != buildidle.goalCluster &&
            aasworld->portals[p].backCluster != buildidle.goalCluster)
            return 0;
        c = AAS_ClusterAreaNum(buildidle.goalCluster, s->area);
    }
    const aasRoutingCache_t *cache = buildidle.areaCache[s->kind];
    if (!cache || c < 0 || c >= buildidle.numReach || cache->travelTimes[c])
        return 1;
    return 0;
}

// Whether no query from an area after `start` to goal can change anything:
// no eviction is due, the budget refuses new area caches, and the goal has
// its portal cache for every set of travel flags the later starts ask for.
// `lastOfKind` holds the last marked area of each no-entry kind.
static int AAS_BuildGoalIsDone(aasRouting_t *r, int start, int goal, const int lastOfKind[4])
{
    if (r->frameRoutingUpdates <= 100)
        return 0;
    if (aasroutingstats.totalCacheMemory > aasroutingstats.maxCacheMemory && AAS_BuildCanEvict(r))
        return 0;
    for (int kind = 0; kind < 4; kind++) {
        if (lastOfKind[kind] <= start)
            continue;
        int flags = TFL_DEFAULT | ((kind & 1) ? TFL_DONOTENTER : 0) | ((kind & 2) ? TFL_DONOTENTER_LARGE : 0);
        if (!AAS_CacheWithFlags(r->portalCache[goal], AAS_QueryTravelFlags(goal, goal, flags)))
            return 0;
    }
    return 1;
}

// Whether the query from start to goal would do just what the recorded
// query did: evict the same caches, the goal's portal cache among them,
// reach the portal level and build them again.
static int AAS_BuildQueryRepeatsCycle(aasRouting_t *r, int start, int goal)
{
    if (!buildlog.cycle.valid || buildlog.cycle.goal != goal || r->frameRoutingUpdates <= 100 ||
        r->frameRoutingUpdates > INT_MAX - buildlog.cycle.relaxations)
        return 0;
    int flags = AAS_QueryTravelFlags(start, goal, TFL_DEFAULT);
    return flags == buildlog.cycle.travelFlags && !AAS_BuildQueryEndsInCluster(r, start, goal, flags, 1);
}

static int AAS_NoEntryKind(int areaNum)
{
    return (AAS_AreaNoEntry(areaNum) ? 1 : 0) | (AAS_AreaNoEntryAlt(areaNum) ? 2 : 0);
}

static void AAS_CreateAllRoutingCacheAs(int everyQuery)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    botimport.Print(BOTPRINT_MESSAGE, "AAS_CreateAllRoutingCache\n");
    for (int i = 1; i < w->numAreas; i++) {
        aasAreaSettings_t *s = &w->areaSettings[i];
        for (int j = 0; j < s->numReachableAreas; j++) {
            const aasReachability_t *reach = &w->reachability[s->firstReachableArea + j];
            if (r->travelFlagForType[reach->travelType & 31] & TFL_DEFAULT) {
                s->areaFlags |= AREA_ALLCACHES;
                break;
            }
        }
    }
    // Skipping idle queries is sound only while every cache carries the
    // build's world time: so only when the build starts from no caches.
    int skipIdle = !everyQuery && r->setUp && w->initialised && !AAS_AnyRoutingCache(r);
    int lastOfKind[4] = { 0, 0, 0, 0 };
    if (skipIdle) {
        AAS_StartBuildIndex(r);
        memset(&buildlog, 0, sizeof(buildlog));
        for (int i = 1; i < w->numAreas; i++) {
            if (w->areaSettings[i].areaFlags & AREA_ALLCACHES)
                lastOfKind[AAS_NoEntryKind(i)] = i;
        }
    }
    // The marked areas are every goal's starts, in increasing order.
    buildidle.starts = (aasBuildStart_t *)BotMem_Alloc(w->numAreas * (int)sizeof(aasBuildStart_t));
    buildidle.numStarts = 0;
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        if (s->areaFlags & AREA_ALLCACHES)
            buildidle.starts[buildidle.numStarts++] = { i, AAS_NoEntryKind(i), s->cluster, s->clusterAreaNum };
    }
    buildidle.valid = 0;
    AAS_StartFillAhead();
    for (int goal = 1; goal < w->numAreas; goal++) {
        if (!(w->areaSettings[goal].areaFlags & AREA_ALLCACHES))
            continue;
        AAS_FillAheadAtGoal(goal);
        for (int i = 0; i < buildidle.numStarts; i++) {
            const aasBuildStart_t *s = &buildidle.starts[i];
            int start = s->area;
            if (start == goal)
                continue;
            if (!skipIdle) {
                AAS_TimeToGoalArea(start, r->areaWaypoints ? r->areaWaypoints[start] : w->areas[start].center,
                                   goal, TFL_DEFAULT);
                continue;
            }
            if (AAS_BuildStartIsIdle(r, s, goal))
                continue;
            // What follows changes the caches or the counts the test read.
            buildidle.valid = 0;
            if (AAS_BuildQueryRepeatsCycle(r, start, goal)) {
                aasroutingstats.areaCacheUpdates += buildlog.cycle.areaFills;
                aasroutingstats.portalCacheUpdates += buildlog.cycle.portalFills;
                r->frameRoutingUpdates += buildlog.cycle.relaxations;
                continue;
            }
            buildlog.overflow = buildlog.numLists = buildlog.numEvicted = 0;
            int areaFills = aasroutingstats.areaCacheUpdates,
                portalFills = aasroutingstats.portalCacheUpdates;
            int relaxations = r->frameRoutingUpdates;
            AAS_TimeToGoalArea(start, r->areaWaypoints ? r->areaWaypoints[start] : w->areas[start].center,
                               goal, TFL_DEFAULT);
            int flags = AAS_QueryTravelFlags(start, goal, TFL_DEFAULT);
            buildlog.cycle.valid = relaxations > 100 && AAS_BuildListsAsFound(r) &&
                                   AAS_BuildEvicted(BUILD_PORTAL_LIST, goal, flags);
            buildlog.cycle.goal = goal;
            buildlog.cycle.travelFlags = flags;
            buildlog.cycle.areaFills = aasroutingstats.areaCacheUpdates - areaFills;
            buildlog.cycle.portalFills = aasroutingstats.portalCacheUpdates - portalFills;
            buildlog.cycle.relaxations = r->frameRoutingUpdates - relaxations;
            if (AAS_BuildGoalIsDone(r, start, goal, lastOfKind))
                break;
        }
    }
    BotMem_Free(buildidle.starts);
    buildidle.starts = nullptr;
    AAS_EndFillAhead();
    AAS_EndBuildIndex(r);
}

void AAS_CreateAllRoutingCache(void)
{
    AAS_CreateAllRoutingCacheAs(0);
}

void AAS_CreateAllRoutingCacheQueryByQuery(void)
{
    AAS_CreateAllRoutingCacheAs(1);
}

int AAS_PickRandomGoalArea(int areaNum, int travelFlags, int *goalAreaNum, vector3_t goalOrigin)
{
    aasWorld_t *w = aasworld;
    if (!AAS_ValidArea(areaNum) || !w->areaSettings[areaNum].numReachableAreas)
        return 0;
    int n = (int)(BotLib_Random() * w->numAreas);
    for (int i = 0; i < w->numAreas; i++, n++) {
        if (n < 1 || n >= w->numAreas)
            n = 1;
        if (!w->areaSettings[n].numReachableAreas)
            continue;
        if (AAS_TimeToGoalArea(areaNum, w->areas[areaNum].center, n, travelFlags) <= 0)
            continue;
        if (AAS_AreaSwim(n)) {
            *goalAreaNum = n;
            VectorCopy(w->areas[n].center, goalOrigin);
            return 1;
        }
        vector3_t start, end;
        VectorCopy(w->areas[n].center, start);
        if (!AAS_PointAreaNum(start))
            BotLog_Write("area %d center %f %f %f in solid?", n, start[0], start[1], start[2]);
        VectorCopy(start, end);
        end[2] -= 300;
        aasTrace_t trace = AAS_TraceBoundingBox(start, end, PRESENCE_CROUCH, -1);
        if (!trace.startSolid && AAS_PointAreaNum(trace.endPos) == n && AAS_AreaGroundSurface(n) > 300) {
            *goalAreaNum = n;
            VectorCopy(trace.endPos, goalOrigin);
            return 1;
        }
    }
    return 0;
}

void AAS_PrintRoutingStats(void)
{
    botimport.Print(BOTPRINT_MESSAGE, "%d area cache updates\n", aasroutingstats.areaCacheUpdates);
    botimport.Print(BOTPRINT_MESSAGE, "%d portal cache updates\n", aasroutingstats.portalCacheUpdates);
    botimport.Print(BOTPRINT_MESSAGE, "%d bytes routing cache\n", aasroutingstats.totalCacheMemory);
}
