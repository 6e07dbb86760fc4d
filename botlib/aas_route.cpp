// Routing: travel times between the areas of the current world, answered
// from lazily built caches. An area cache holds, for one goal area, the
// time and first step from every area of the goal's cluster; a portal
// cache does the same one level up, from every portal of the world. Caches
// are keyed by the allowed travel flags and evicted oldest first once
// their total passes max_routingcache.
#include <string.h>

#include "botlib/aas_local.h"
#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routecache.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_visibility.h"
#include "botlib/bl_local.h"
#include "botlib/bl_weight.h"
#include "include/kest_assert.h"

aasRouting_t aasroutings[2];
aasRoutingStats_t aasroutingstats;

aasRouting_t *AAS_Routing(void)
{
    return &aasroutings[aasworld == &aasworlds[1] ? 1 : 0];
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

void AAS_InitTravelFlagTable(void)
{
    int *t = AAS_Routing()->travelFlagForType;
    for (int i = 0; i < 32; i++)
        t[i] = TFL_INVALID;
    t[TRAVEL_INVALID] = TFL_INVALID;
    t[TRAVEL_WALK] = TFL_WALK;
    t[TRAVEL_CROUCH] = TFL_CROUCH;
    t[TRAVEL_BARRIERJUMP] = TFL_BARRIERJUMP;
    t[TRAVEL_JUMP] = TFL_JUMP;
    t[TRAVEL_LADDER] = TFL_LADDER;
    t[TRAVEL_WALKOFFLEDGE] = TFL_WALKOFFLEDGE;
    t[TRAVEL_SWIM] = TFL_SWIM;
    t[TRAVEL_WATERJUMP] = TFL_WATERJUMP;
    t[TRAVEL_TELEPORT] = TFL_TELEPORT;
    t[TRAVEL_ELEVATOR] = TFL_ELEVATOR;
    t[TRAVEL_ROCKETJUMP] = TFL_ROCKETJUMP;
    t[TRAVEL_BFGJUMP] = TFL_BFGJUMP;
    t[TRAVEL_GRAPPLE] = TFL_GRAPPLEHOOK;
    t[TRAVEL_DOUBLEJUMP] = TFL_DOUBLEJUMP;
    t[TRAVEL_RAMPJUMP] = TFL_RAMPJUMP;
    t[TRAVEL_STRAFEJUMP] = TFL_STRAFEJUMP;
    t[TRAVEL_JUMPPAD] = TFL_JUMPPAD;
    t[TRAVEL_FUNCBOB] = TFL_FUNCBOB;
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
    if (s->cluster > 0)
        return s->clusterAreaNum;
    int portalNum = -s->cluster;
    if (portalNum <= 0 || portalNum >= aasworld->numPortals)
        return 0x7fffffff;
    const aasPortal_t *p = &aasworld->portals[portalNum];
    return p->clusterAreaNum[p->frontCluster == cluster ? 0 : 1];
}

static int AAS_ClusterReachAreas(int cluster)
{
    if (cluster <= 0 || cluster >= aasworld->numClusters)
        return 0;
    return aasworld->clusters[cluster].numReachabilityAreas;
}

// ---------------------------------------------------------------- set-up

static void AAS_BuildReversedReachability(aasRouting_t *r)
{
    aasWorld_t *w = aasworld;
    r->reversedReachability = (aasReversedReachability_t *)BotMem_AllocCleared(
        w->numAreas * (int)sizeof(aasReversedReachability_t));
    // One reversed link per (area, link) pair written below, however the
    // areas' ranges lie in the table.
    int pairs = 0;
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        for (int n = 0; n < s->numReachableAreas; n++) {
            int target = w->reachability[s->firstReachableArea + n].areaNum;
            pairs += target > 0 && target < w->numAreas;
        }
    }
    r->reversedLinkBlock = BotMem_AllocCleared((pairs + 1) * (int)sizeof(aasReversedLink_t));
    aasReversedLink_t *link = (aasReversedLink_t *)r->reversedLinkBlock;
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        for (int n = 0; n < s->numReachableAreas; n++) {
            int num = s->firstReachableArea + n;
            int target = w->reachability[num].areaNum;
            if (target <= 0 || target >= w->numAreas)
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

static void AAS_BuildPortalMaxTravelTimes(aasRouting_t *r)
{
    aasWorld_t *w = aasworld;
    r->portalMaxTravelTimes = (unsigned short *)BotMem_AllocCleared(w->numPortals * 2 + 2);
    for (int i = 0; i < w->numPortals; i++) {
        int area = w->portals[i].areaNum;
        if (area <= 0 || area >= w->numAreas)
            continue;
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
    aasroutingstats.totalCacheMemory = 0;
    aasroutingstats.maxCacheMemory = (int)BotLibVar_RequireNumber("max_routingcache", "4096") * 1024;
    if (AAS_LoadRouteCacheFile())
        return;
    // No stored caches: build them now, with the world answering queries,
    // and store them for the next load.
    int wasInitialised = w->initialised;
    w->initialised = 1;
    AAS_CreateVisibility();
    AAS_CreateAllRoutingCache();
    w->initialised = wasInitialised;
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
    if (!r->clusterAreaCache || cluster <= 0 || cluster >= aasworld->numClusters)
        return;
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

void AAS_ReleaseRouting(void)
{
    aasRouting_t *r = AAS_Routing();
    if (!r->setUp)
        return;
    if (r->clusterAreaCache) {
        for (int c = 0; c < aasworld->numClusters; c++) {
            AAS_FreeClusterCaches(r, c);
            BotMem_Free(r->clusterAreaCache[c]);
        }
        BotMem_Free(r->clusterAreaCache);
    }
    AAS_FreeAllPortalCaches(r);
    BotMem_Free(r->portalCache);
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

aasRoutingCache_t *AAS_FindAreaCache(int cluster, int areaNum, int travelFlags, int forceUpdate)
{
    aasRouting_t *r = AAS_Routing();
    if (cluster <= 0 || cluster >= aasworld->numClusters)
        return nullptr;
    int c = AAS_ClusterAreaNum(cluster, areaNum);
    if (c < 0 || c >= aasworld->clusters[cluster].numAreas)
        return nullptr;
    KEST_ASSERT(r->clusterAreaCache && r->clusterAreaCache[cluster]);
    aasRoutingCache_t **head = &r->clusterAreaCache[cluster][c];
    aasRoutingCache_t *cache;
    for (cache = *head; cache; cache = cache->next) {
        if (cache->travelFlags == travelFlags)
            break;
    }
    if (!cache) {
        if (!forceUpdate && r->frameRoutingUpdates > 100)
            return nullptr;
        cache = AAS_NewGoalCache(head, aasworld->clusters[cluster].numReachabilityAreas, cluster, areaNum,
                                 travelFlags);
        AAS_FillAreaCache(cache);
    }
    cache->time = AAS_WorldTime();
    return cache;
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
    if (goalCluster < 0 && -goalCluster < w->numPortals) {
        int goalPortal = -goalCluster;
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
            int index = cl->firstPortal + i;
            if (index < 0 || index >= w->portalIndexSize)
                break;
            int portalNum = w->portalIndex[index];
            if (portalNum <= 0 || portalNum >= w->numPortals)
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
    aasRoutingCache_t *cache;
    for (cache = *head; cache; cache = cache->next) {
        if (cache->travelFlags == travelFlags)
            break;
    }
    if (!cache) {
        cache = AAS_NewGoalCache(head, aasworld->numPortals, cluster, areaNum, travelFlags);
        AAS_FillPortalCache(cache);
    }
    cache->time = AAS_WorldTime();
    return cache;
}

int AAS_EvictOldestCaches(void)
{
    aasRouting_t *r = AAS_Routing();
    aasWorld_t *w = aasworld;
    if (!r->setUp)
        return 0;
    int freed = 0;
    aasRoutingCache_t *oldest = nullptr, **oldestHead = nullptr;
    float best = 1e9f;
    for (int c = 0; c < w->numClusters; c++) {
        for (int i = 0; i < w->clusters[c].numAreas; i++) {
            for (aasRoutingCache_t *cache = r->clusterAreaCache[c][i]; cache; cache = cache->next) {
                if (w->areaSettings[cache->areaNum].cluster < 0)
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
    if (AAS_AreaNoEntry(areaNum) || AAS_AreaNoEntry(goalAreaNum))
        travelFlags |= TFL_DONOTENTER;
    if (AAS_AreaNoEntryAlt(areaNum) || AAS_AreaNoEntryAlt(goalAreaNum))
        travelFlags |= TFL_DONOTENTER_LARGE;

    const aasAreaSettings_t *as = &w->areaSettings[areaNum];
    int clusterNum = as->cluster;
    int goalClusterNum = w->areaSettings[goalAreaNum].cluster;
    if (clusterNum < 0 && goalClusterNum > 0 && -clusterNum < w->numPortals) {
        const aasPortal_t *p = &w->portals[-clusterNum];
        if (p->frontCluster == goalClusterNum || p->backCluster == goalClusterNum)
            clusterNum = goalClusterNum;
    } else if (clusterNum > 0 && goalClusterNum < 0 && -goalClusterNum < w->numPortals) {
        const aasPortal_t *p = &w->portals[-goalClusterNum];
        if (p->frontCluster == clusterNum || p->backCluster == clusterNum)
            goalClusterNum = clusterNum;
    }
    if (clusterNum > 0 && clusterNum == goalClusterNum) {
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
    // Through the portals.
    int goalCluster = w->areaSettings[goalAreaNum].cluster;
    if (goalCluster < 0) {
        if (-goalCluster >= w->numPortals)
            return 0;
        goalCluster = w->portals[-goalCluster].frontCluster;
    }
    aasRoutingCache_t *portalCache = AAS_FindPortalCache(goalCluster, goalAreaNum, travelFlags);
    if (as->cluster < 0) {
        int p = -as->cluster;
        if (p >= w->numPortals)
            return 0;
        KEST_ASSERT(p < AAS_CacheEntries(portalCache));
        *travelTime = portalCache->travelTimes[p];
        *reachNum = as->firstReachableArea + portalCache->reachabilities[p];
        return 1;
    }
    int cluster = as->cluster;
    if (cluster <= 0 || cluster >= w->numClusters)
        return 0;
    int c = AAS_ClusterAreaNum(cluster, areaNum);
    if (c < 0 || c >= w->clusters[cluster].numReachabilityAreas)
        return 0;
    int bestTime = 0, bestReach = 0;
    const aasCluster_t *cl = &w->clusters[cluster];
    for (int i = 0; i < cl->numPortals; i++) {
        int index = cl->firstPortal + i;
        if (index < 0 || index >= w->portalIndexSize)
            break;
        int portalNum = w->portalIndex[index];
        if (portalNum <= 0 || portalNum >= w->numPortals)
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
    if (after != before && r->setUp) {
        int cluster = w->areaSettings[areaNum].cluster;
        if (cluster > 0) {
            AAS_FreeClusterCaches(r, cluster);
        } else if (-cluster < w->numPortals) {
            AAS_FreeClusterCaches(r, w->portals[-cluster].frontCluster);
            AAS_FreeClusterCaches(r, w->portals[-cluster].backCluster);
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

void AAS_CreateAllRoutingCache(void)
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
    for (int goal = 1; goal < w->numAreas; goal++) {
        if (!(w->areaSettings[goal].areaFlags & AREA_ALLCACHES))
            continue;
        for (int start = 1; start < w->numAreas; start++) {
            if (start == goal || !(w->areaSettings[start].areaFlags & AREA_ALLCACHES))
                continue;
            AAS_TimeToGoalArea(start, r->areaWaypoints ? r->areaWaypoints[start] : w->areas[start].center,
                               goal, TFL_DEFAULT);
        }
    }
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
