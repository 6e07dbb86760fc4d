// The area-cache fill over compact per-cluster link tables, and the
// whole-world build's fills computed ahead on worker threads.
//
// The list search takes an area off the list, relaxes every link into it
// and appends the link's start area when its time fell. Which link an
// area keeps among equal times, and how often each link is relaxed, follow
// from that order alone, so the tables keep it: per cluster, per area index,
// the area's reversed links in list order, each with what the search looks
// up for it (its start's index, its travel type, its step) and, per link
// the area may be left by, the in-area time plus the incoming link's travel
// time, all resolved once instead of at every relaxation, in one block per
// area.
//
// A fill depends only on the world, the cluster, the goal, the travel
// flags and the areas' disabled marks, none of which the build changes, so
// the build's fills can be computed ahead on other threads and copied into
// the caches when the build asks for them, in its own order. The workers
// read the world and the tables and write only their own buffers; every
// allocation, print and cache stays on the main thread.
#include "botlib/aas_routefill.h"

#include <string.h>

#include <atomic>

#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "include/kest_assert.h"
#include "include/platform_api.h"

aasFillSettings_t aasfillsettings;
int aasfillsahead;

// ---------------------------------------------------------------- tables

// One reversed link as the search relaxes it, in a word: its start
// area's index in the cluster (bits 0-15), its step among that area's
// links (16-23), and its travel type (24-29), FILL_SKIP for a link the
// search never relaxes from this cluster.
typedef uint32_t aasFillLink_t;
#define FILL_SKIP      32
#define FILL_MAX_INDEX 0xffff

// Per index, where its links lie in the cluster's block: `count` links,
// then per link of the area's own (at least one row) `count` sums of the
// in-area time towards it and the incoming link's travel time, capped at
// the largest time. A sum stands for the search's two capped additions:
// capping the first changes nothing the second would not.
typedef struct {
    int offset;
    int count;
} aasFillIndex_t;

enum { TABLES_UNBUILT, TABLES_USABLE, TABLES_IRREGULAR };

typedef struct {
    int state;
    int numReach;
    int numLinks;
    int *area;          // per index: the one area the search can put there
    int *contentsFlags; // per index: its contents' travel flags
    aasFillIndex_t *index;
    unsigned char *block;
} aasFillCluster_t;

// The work space of one fill: per index its list mark and whether its
// links are barred, and the list as a ring (an index is listed once at
// most). A listed index's time and first step are its cache entries: the
// search's update record always holds the two it last wrote there.
typedef struct {
    unsigned char *inList;
    unsigned char *barred;
    int *ring;
} aasFillScratch_t;

struct aasFillTables_s {
    int numClusters;
    aasFillCluster_t *clusters;
    int scratchSize;
    aasFillScratch_t scratch; // the main thread's
};

static void AAS_FreeScratch(aasFillScratch_t *s)
{
    BotMem_Free(s->inList);
    BotMem_Free(s->barred);
    BotMem_Free(s->ring);
    memset(s, 0, sizeof(*s));
}

static void AAS_AllocScratch(aasFillScratch_t *s, int size)
{
    s->inList = (unsigned char *)BotMem_AllocCleared(size);
    s->barred = (unsigned char *)BotMem_AllocCleared(size);
    s->ring = (int *)BotMem_AllocCleared((size + 1) * 4);
}

static void AAS_FreeFillCluster(aasFillCluster_t *fc)
{
    BotMem_Free(fc->area);
    BotMem_Free(fc->contentsFlags);
    BotMem_Free(fc->index);
    BotMem_Free(fc->block);
    fc->area = fc->contentsFlags = nullptr;
    fc->index = nullptr;
    fc->block = nullptr;
}

void AAS_FreeFillTables(aasRouting_t *r)
{
    aasFillTables_t *t = r->fillTables;
    if (!t)
        return;
    for (int c = 0; c < t->numClusters; c++)
        AAS_FreeFillCluster(&t->clusters[c]);
    BotMem_Free(t->clusters);
    AAS_FreeScratch(&t->scratch);
    BotMem_Free(t);
    r->fillTables = nullptr;
}

// Whether the search of the cluster can reach the area through its links:
// an area of the cluster or a portal on it.
static int AAS_AreaOnCluster(int cluster, int areaNum)
{
    const aasWorld_t *w = aasworld;
    int field = w->areaSettings[areaNum].cluster;
    if (AAS_ClusterFieldIsCluster(field))
        return field == cluster;
    int p = AAS_PortalOfClusterField(field);
    if (p <= 0 || p >= w->numPortals)
        return 0;
    return w->portals[p].frontCluster == cluster || w->portals[p].backCluster == cluster;
}

static int AAS_FillRows(int areaNum)
{
    int rows = aasworld->areaSettings[areaNum].numReachableAreas;
    return rows > 0 ? rows : 1;
}

static int AAS_FillIndexBytes(int links, int rows)
{
    return links * (int)sizeof(aasFillLink_t) + ((links * rows * 2 + 7) & ~7);
}

static const unsigned short *AAS_FillRow(const aasFillCluster_t *fc, int index, int row)
{
    const aasFillIndex_t *x = &fc->index[index];
    return (const unsigned short *)(fc->block + x->offset + x->count * (int)sizeof(aasFillLink_t)) +
           row * x->count;
}

// The tables stand in for the search only when every index it can list
// names one area: the areas on the cluster have distinct indexes, and no
// link into them starts in an area that the search would put at another
// area's index. Anything else (a damaged file) leaves the cluster to the
// list search itself.
static void AAS_BuildFillCluster(aasFillCluster_t *fc, int cluster)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    int numReach = w->clusters[cluster].numReachabilityAreas;
    fc->state = TABLES_IRREGULAR;
    fc->numReach = numReach;
    if (numReach <= 0 || numReach > FILL_MAX_INDEX)
        return;
    fc->area = (int *)BotMem_AllocCleared(numReach * 4);
    for (int a = 1; a < w->numAreas; a++) {
        if (!AAS_AreaOnCluster(cluster, a))
            continue;
        int c = AAS_ClusterAreaNum(cluster, a);
        if (c < 0 || c >= numReach)
            continue;
        if (fc->area[c]) {
            AAS_FreeFillCluster(fc);
            return;
        }
        fc->area[c] = a;
    }
    fc->index = (aasFillIndex_t *)BotMem_AllocCleared(numReach * (int)sizeof(aasFillIndex_t));
    fc->contentsFlags = (int *)BotMem_AllocCleared(numReach * 4);
    int bytes = 0, links = 0;
    for (int c = 0; c < numReach; c++) {
        int area = fc->area[c];
        int count = area ? r->reversedReachability[area].numLinks : 0;
        fc->index[c].offset = bytes;
        fc->index[c].count = count;
        if (area)
            bytes += AAS_FillIndexBytes(count, AAS_FillRows(area));
        links += count;
    }
    fc->numLinks = links;
    fc->block = (unsigned char *)BotMem_AllocCleared(bytes > 0 ? bytes : 8);
    for (int c = 0; c < numReach; c++) {
        int area = fc->area[c];
        if (!area)
            continue;
        fc->contentsFlags[c] = AAS_ContentsTravelFlags(area);
        aasFillLink_t *out = (aasFillLink_t *)(fc->block + fc->index[c].offset);
        int k = 0;
        for (const aasReversedLink_t *l = r->reversedReachability[area].first; l; l = l->next, k++) {
            const aasReachability_t *reach = &w->reachability[l->linkNum];
            const aasAreaSettings_t *s = &w->areaSettings[l->areaNum];
            out[k] = (aasFillLink_t)FILL_SKIP << 24;
            int step = l->linkNum - s->firstReachableArea;
            if (s->cluster > 0 && s->cluster != cluster)
                continue;
            int source = AAS_ClusterAreaNum(cluster, l->areaNum);
            if (source < 0 || source >= numReach || step > 255)
                continue;
            if (fc->area[source] != l->areaNum) {
                AAS_FreeFillCluster(fc);
                return;
            }
            out[k] = (aasFillLink_t)source | (aasFillLink_t)step << 16 | (aasFillLink_t)(reach->travelType & 31) << 24;
        }
        int count = fc->index[c].count;
        for (int j = 0; j < AAS_FillRows(area); j++) {
            unsigned short *sums = (unsigned short *)AAS_FillRow(fc, c, j);
            k = 0;
            for (const aasReversedLink_t *l = r->reversedReachability[area].first; l && k < count;
                 l = l->next, k++) {
                int t = r->areaTravelTimes[area][j][k] + w->reachability[l->linkNum].travelTime;
                sums[k] = (unsigned short)(t > AAS_MAX_TRAVELTIME ? AAS_MAX_TRAVELTIME : t);
            }
        }
    }
    fc->state = TABLES_USABLE;
}

// The cluster's tables, built on first use; null when the list search
// must run.
static const aasFillCluster_t *AAS_FillClusterOf(int cluster)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    if (cluster <= 0 || cluster >= w->numClusters || !r->reversedReachability || !r->areaTravelTimes)
        return nullptr;
    aasFillTables_t *t = r->fillTables;
    if (!t) {
        t = r->fillTables = (aasFillTables_t *)BotMem_AllocCleared((int)sizeof(aasFillTables_t));
        t->numClusters = w->numClusters;
        t->clusters = (aasFillCluster_t *)BotMem_AllocCleared(w->numClusters * (int)sizeof(aasFillCluster_t));
    }
    aasFillCluster_t *fc = &t->clusters[cluster];
    if (fc->state == TABLES_UNBUILT)
        AAS_BuildFillCluster(fc, cluster);
    if (fc->state != TABLES_USABLE)
        return nullptr;
    if (t->scratchSize < fc->numReach) {
        AAS_FreeScratch(&t->scratch);
        AAS_AllocScratch(&t->scratch, fc->numReach);
        t->scratchSize = fc->numReach;
    }
    return fc;
}

// ---------------------------------------------------------------- the fill

// The list search over the tables: times and steps (zeroed) towards the
// goal at goalIndex; the number of relaxations. Reads only its arguments,
// so any thread may run it.
static unsigned AAS_RunFill(const aasFillCluster_t *fc, const aasAreaSettings_t *settings,
                            const int *travelFlagForType, int goalIndex, int travelFlags,
                            unsigned short startTime, unsigned short *times, unsigned char *steps,
                            const aasFillScratch_t *s)
{
    const int n = fc->numReach;
    const aasFillIndex_t *index = fc->index;
    const unsigned char *block = fc->block;
    unsigned char *inList = s->inList;
    unsigned char *barred = s->barred;
    int *ring = s->ring;
    // Every link into an area ends in it: its contents and its mark bar
    // them all alike.
    for (int u = 0; u < n; u++) {
        barred[u] = (fc->contentsFlags[u] & ~travelFlags) ||
                    (fc->area[u] && (settings[fc->area[u]].areaFlags & AREA_DISABLED));
    }
    unsigned char allowed[64];
    memset(allowed, 0, sizeof(allowed));
    for (int type = 0; type < 32; type++)
        allowed[type] = !(travelFlagForType[type] & ~travelFlags);
    const int slots = n + 1;
    unsigned relaxations = 0;
    int head = 0, tail = 1, listed = 1;
    times[goalIndex] = startTime;
    inList[goalIndex] = 1;
    ring[0] = goalIndex;
    while (listed) {
        int u = ring[head];
        head = head + 1 == slots ? 0 : head + 1;
        listed--;
        // The next areas' links are wanted soon: fetch them while these run.
        if (listed > 1) {
            int next = head + 1 == slots ? 0 : head + 1;
            __builtin_prefetch(block + index[ring[next]].offset);
        }
        inList[u] = 0;
        if (barred[u])
            continue;
        const int tu = times[u];
        const int count = index[u].count;
        const aasFillLink_t *l = (const aasFillLink_t *)(block + index[u].offset);
        const unsigned short *sums = (const unsigned short *)(l + count) + steps[u] * count;
        for (int k = 0; k < count; k++) {
            aasFillLink_t link = l[k];
            if (!allowed[link >> 24])
                continue;
            int c = link & 0xffff;
            int t = tu + sums[k];
            t = t > AAS_MAX_TRAVELTIME ? AAS_MAX_TRAVELTIME : t;
            relaxations++;
            if (!times[c] || times[c] > t) {
                times[c] = (unsigned short)t;
                steps[c] = (unsigned char)(link >> 16);
                if (!inList[c]) {
                    inList[c] = 1;
                    ring[tail] = c;
                    tail = tail + 1 == slots ? 0 : tail + 1;
                    listed++;
                }
            }
        }
    }
    return relaxations;
}

static int AAS_TakeFillAhead(aasRoutingCache_t *cache, int numReach, unsigned *relaxations);

int AAS_FillAreaCacheFromTables(aasRoutingCache_t *cache, int goalIndex, int numReach)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    if (aasfillsettings.reference)
        return 0;
    const aasFillCluster_t *fc = AAS_FillClusterOf(cache->cluster);
    if (!fc || fc->numReach != numReach || fc->area[goalIndex] != cache->areaNum)
        return 0;
    unsigned relaxations;
    if (!AAS_TakeFillAhead(cache, numReach, &relaxations)) {
        relaxations = AAS_RunFill(fc, w->areaSettings, r->travelFlagForType, goalIndex, cache->travelFlags,
                                  (unsigned short)cache->startTravelTime, cache->travelTimes, cache->reachabilities,
                                  &r->fillTables->scratch);
    }
    // The count wraps as the search's own increments would.
    r->frameRoutingUpdates = (int)((unsigned)r->frameRoutingUpdates + relaxations);
    return 1;
}

// ---------------------------------------------------------------- fills ahead

// One fill the build is expected to ask for, in the order of its goals.
typedef struct {
    int cluster, goal, goalIndex, travelFlags;
    const aasFillCluster_t *tables;
} aasFillKey_t;

enum { KEY_PENDING, KEY_RUNNING, KEY_DONE, KEY_TAKEN, KEY_DEAD, KEY_ABANDONED };

#define FILL_AHEAD_MIN_LINKS 8192
#define FILL_AHEAD_MAX_THREADS 8 // the main thread among them

static struct {
    int active;
    int numKeys;
    aasFillKey_t *keys;
    std::atomic<int> *state;
    int *bufferOf;       // the buffer a done key's result is in
    int *firstKeyOfArea; // per goal area, then the end
    int numWorkers, window;
    sysThread_t *threads[FILL_AHEAD_MAX_THREADS];
    aasFillScratch_t scratch[FILL_AHEAD_MAX_THREADS];
    int numBuffers, bufferEntries;
    unsigned short *bufferTimes;
    unsigned char *bufferSteps;
    unsigned *bufferRelaxations;
    std::atomic<int> *bufferBusy;
    const aasAreaSettings_t *settings;
    const int *travelFlagForType;
    unsigned short startTime;
    std::atomic<int> nextClaim, base, stop, workerIds;
    // Pulsed when the build moved on and a worker waits for it, and when a
    // fill ended and the build waits for one.
    sysManualEvent_t *progress, *done;
    std::atomic<int> workersWaiting, buildWaiting;
    int unused;                        // keys passed unused since the last one taken
} fillahead;

static void AAS_Pulse(sysManualEvent_t *e)
{
    Sys_SetManualEvent(e);
    Sys_ResetManualEvent(e);
}

// There are more buffers than keys can hold at once (see the start), so
// the first scan finds one.
static int AAS_ClaimBuffer(void)
{
    for (;;) {
        for (int b = 0; b < fillahead.numBuffers; b++) {
            int expected = 0;
            if (fillahead.bufferBusy[b].compare_exchange_strong(expected, 1))
                return b;
        }
    }
}

static void AAS_ReleaseBuffer(int b)
{
    fillahead.bufferBusy[b].store(0);
}

// Runs key i when it is still pending, into a buffer of its own; the
// caller has claimed the number.
static void AAS_RunFillAheadKey(int i, const aasFillScratch_t *scratch)
{
    int expected = KEY_PENDING;
    if (!fillahead.state[i].compare_exchange_strong(expected, KEY_RUNNING))
        return;
    const aasFillKey_t *key = &fillahead.keys[i];
    int b = AAS_ClaimBuffer();
    unsigned short *times = fillahead.bufferTimes + (size_t)b * fillahead.bufferEntries;
    unsigned char *steps = fillahead.bufferSteps + (size_t)b * fillahead.bufferEntries;
    memset(times, 0, (size_t)key->tables->numReach * 2);
    memset(steps, 0, (size_t)key->tables->numReach);
    fillahead.bufferRelaxations[b] =
        AAS_RunFill(key->tables, fillahead.settings, fillahead.travelFlagForType, key->goalIndex,
                    key->travelFlags, fillahead.startTime, times, steps, scratch);
    fillahead.bufferOf[i] = b;
    expected = KEY_RUNNING;
    if (!fillahead.state[i].compare_exchange_strong(expected, KEY_DONE)) {
        // The build passed it meanwhile.
        AAS_ReleaseBuffer(b);
        fillahead.state[i].store(KEY_DEAD);
    }
    if (fillahead.buildWaiting.load())
        AAS_Pulse(fillahead.done);
}

static void AAS_FillAheadWorker(void)
{
    int id = fillahead.workerIds.fetch_add(1);
    const aasFillScratch_t *scratch = &fillahead.scratch[id];
    while (!fillahead.stop.load()) {
        int i = fillahead.nextClaim.fetch_add(1);
        if (i >= fillahead.numKeys)
            return;
        // Keep within the window ahead of the build.
        while (i >= fillahead.base.load() + fillahead.window && !fillahead.stop.load()) {
            fillahead.workersWaiting.fetch_add(1);
            unsigned sets = Sys_ManualEventSetCount(fillahead.progress);
            if (i >= fillahead.base.load() + fillahead.window && !fillahead.stop.load())
                Sys_WaitManualEventSince(fillahead.progress, sets);
            fillahead.workersWaiting.fetch_sub(1);
        }
        if (fillahead.stop.load())
            return;
        AAS_RunFillAheadKey(i, scratch);
    }
}

// While the build waits for a fill under way, it runs the next one of the
// window itself; 0 when none is left to run.
static int AAS_HelpFillAhead(void)
{
    int limit = fillahead.base.load() + fillahead.window;
    if (limit > fillahead.numKeys)
        limit = fillahead.numKeys;
    int i = fillahead.nextClaim.load();
    while (i < limit) {
        if (fillahead.nextClaim.compare_exchange_weak(i, i + 1)) {
            AAS_RunFillAheadKey(i, &AAS_Routing()->fillTables->scratch);
            return 1;
        }
    }
    return 0;
}

static int AAS_FindFillKey(int cluster, int goal, int travelFlags)
{
    if (goal <= 0 || goal >= aasworld->numAreas)
        return -1;
    for (int i = fillahead.firstKeyOfArea[goal]; i < fillahead.firstKeyOfArea[goal + 1]; i++) {
        const aasFillKey_t *k = &fillahead.keys[i];
        if (k->cluster == cluster && k->travelFlags == travelFlags)
            return i;
    }
    return -1;
}

// Copies a fill computed ahead into the cache; 0 when there is none to
// take (the caller fills it itself).
static int AAS_TakeFillAhead(aasRoutingCache_t *cache, int numReach, unsigned *relaxations)
{
    if (!fillahead.active || (unsigned short)cache->startTravelTime != fillahead.startTime)
        return 0;
    int i = AAS_FindFillKey(cache->cluster, cache->areaNum, cache->travelFlags);
    if (i < 0)
        return 0;
    fillahead.unused = 0;
    for (;;) {
        int s = fillahead.state[i].load();
        // A worker reaches a key only inside the window and before the stop.
        int waitForWorkers = aasfillsettings.workersOnly && !fillahead.stop.load() &&
                             i < fillahead.base.load() + fillahead.window;
        if (s == KEY_PENDING && !waitForWorkers) {
            if (fillahead.state[i].compare_exchange_strong(s, KEY_TAKEN))
                return 0;
            continue;
        }
        if (s == KEY_PENDING || s == KEY_RUNNING) {
            if (!waitForWorkers && AAS_HelpFillAhead())
                continue;
            fillahead.buildWaiting.store(1);
            unsigned sets = Sys_ManualEventSetCount(fillahead.done);
            int now = fillahead.state[i].load();
            if (now == KEY_PENDING || now == KEY_RUNNING)
                Sys_WaitManualEventSince(fillahead.done, sets);
            fillahead.buildWaiting.store(0);
            continue;
        }
        if (s != KEY_DONE)
            return 0;
        int b = fillahead.bufferOf[i];
        KEST_ASSERT(fillahead.keys[i].tables->numReach == numReach);
        memcpy(cache->travelTimes, fillahead.bufferTimes + (size_t)b * fillahead.bufferEntries,
               (size_t)numReach * 2);
        memcpy(cache->reachabilities, fillahead.bufferSteps + (size_t)b * fillahead.bufferEntries,
               (size_t)numReach);
        *relaxations = fillahead.bufferRelaxations[b];
        AAS_ReleaseBuffer(b);
        fillahead.state[i].store(KEY_TAKEN);
        aasfillsahead++;
        return 1;
    }
}

// The build moved past key i without asking for it.
static void AAS_PassFillKey(int i)
{
    for (;;) {
        int s = fillahead.state[i].load();
        if (s == KEY_PENDING) {
            if (!fillahead.state[i].compare_exchange_strong(s, KEY_DEAD))
                continue;
        } else if (s == KEY_RUNNING) {
            if (!fillahead.state[i].compare_exchange_strong(s, KEY_ABANDONED))
                continue;
        } else if (s == KEY_DONE) {
            AAS_ReleaseBuffer(fillahead.bufferOf[i]);
            fillahead.state[i].store(KEY_DEAD);
        } else {
            return;
        }
        fillahead.unused++;
        return;
    }
}

static void AAS_FreeFillAhead(void)
{
    for (int i = 0; i < fillahead.numWorkers; i++)
        AAS_FreeScratch(&fillahead.scratch[i]);
    BotMem_Free(fillahead.keys);
    BotMem_Free(fillahead.state);
    BotMem_Free(fillahead.bufferOf);
    BotMem_Free(fillahead.firstKeyOfArea);
    BotMem_Free(fillahead.bufferTimes);
    BotMem_Free(fillahead.bufferSteps);
    BotMem_Free(fillahead.bufferRelaxations);
    BotMem_Free(fillahead.bufferBusy);
    Sys_DestroyManualEvent(fillahead.progress);
    Sys_DestroyManualEvent(fillahead.done);
    fillahead.active = 0;
    fillahead.numWorkers = 0;
    fillahead.keys = nullptr;
    fillahead.state = nullptr;
    fillahead.bufferOf = fillahead.firstKeyOfArea = nullptr;
    fillahead.bufferTimes = nullptr;
    fillahead.bufferSteps = nullptr;
    fillahead.bufferRelaxations = nullptr;
    fillahead.bufferBusy = nullptr;
    fillahead.progress = fillahead.done = nullptr;
}

int AAS_BuildThreads(void)
{
    int threads = aasfillsettings.threads > 0 ? aasfillsettings.threads : Sys_ProcessorCount();
    if (threads > FILL_AHEAD_MAX_THREADS)
        threads = FILL_AHEAD_MAX_THREADS;
    return threads;
}

static int AAS_FillAheadWorkers(void)
{
    return AAS_BuildThreads() - 1;
}

// The sets of travel flags the build's fills towards the goal ask for: the
// default flags with the no-entry flags of the goal and of each kind of
// start in `kinds` (a bit per kind).
static int AAS_BuildFlagSets(int goal, int kinds, int flags[4])
{
    int n = 0;
    for (int kind = 0; kind < 4; kind++) {
        if (!(kinds & (1 << kind)))
            continue;
        int f = TFL_DEFAULT | ((kind & 1) ? TFL_DONOTENTER : 0) | ((kind & 2) ? TFL_DONOTENTER_LARGE : 0);
        if (AAS_AreaNoEntry(goal))
            f |= TFL_DONOTENTER;
        if (AAS_AreaNoEntryAlt(goal))
            f |= TFL_DONOTENTER_LARGE;
        int seen = 0;
        for (int j = 0; j < n; j++)
            seen |= flags[j] == f;
        if (!seen)
            flags[n++] = f;
    }
    return n;
}

static int AAS_NoEntryKindOf(int areaNum)
{
    return (AAS_AreaNoEntry(areaNum) ? 1 : 0) | (AAS_AreaNoEntryAlt(areaNum) ? 2 : 0);
}

void AAS_StartFillAhead(void)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    AAS_EndFillAhead();
    int workers = AAS_FillAheadWorkers();
    if (aasfillsettings.reference || workers <= 0 || !r->setUp || !w->initialised)
        return;
    int minLinks = aasfillsettings.aheadLinks > 0 ? aasfillsettings.aheadLinks : FILL_AHEAD_MIN_LINKS;
    // Once the budget refuses new area caches, a goal's cache in its
    // cluster is filled for the portal cache of a query from outside the
    // cluster: the kinds of start that count are those outside it.
    int *kindsIn = (int *)BotMem_AllocCleared(w->numClusters * 4 * 4);
    int kindsAll[4] = { 0, 0, 0, 0 };
    int goals = 0;
    for (int a = 1; a < w->numAreas; a++) {
        if (!(w->areaSettings[a].areaFlags & AREA_ALLCACHES))
            continue;
        int kind = AAS_NoEntryKindOf(a);
        int field = w->areaSettings[a].cluster;
        kindsAll[kind]++;
        if (field > 0 && field < w->numClusters)
            kindsIn[field * 4 + kind]++;
        goals++;
    }
    // At most two cluster sides and four sets of flags per goal.
    int maxKeys = goals * 8;
    if (!maxKeys) {
        BotMem_Free(kindsIn);
        return;
    }
    fillahead.keys = (aasFillKey_t *)BotMem_AllocCleared(maxKeys * (int)sizeof(aasFillKey_t));
    fillahead.firstKeyOfArea = (int *)BotMem_AllocCleared((w->numAreas + 1) * 4);
    int n = 0, entries = 0;
    for (int a = 1; a < w->numAreas; a++) {
        fillahead.firstKeyOfArea[a] = n;
        if (!(w->areaSettings[a].areaFlags & AREA_ALLCACHES))
            continue;
        int sides[2], numSides = 0;
        int field = w->areaSettings[a].cluster;
        if (AAS_ClusterFieldIsCluster(field)) {
            sides[numSides++] = field;
        } else if (AAS_PortalOfClusterField(field) > 0 && AAS_PortalOfClusterField(field) < w->numPortals) {
            const aasPortal_t *p = &w->portals[AAS_PortalOfClusterField(field)];
            sides[numSides++] = p->frontCluster;
            if (p->backCluster != p->frontCluster)
                sides[numSides++] = p->backCluster;
        }
        for (int s = 0; s < numSides; s++) {
            int kinds = 0;
            for (int kind = 0; kind < 4; kind++) {
                int in = numSides == 1 ? kindsIn[sides[s] * 4 + kind] : 0;
                kinds |= kindsAll[kind] > in ? 1 << kind : 0;
            }
            int flags[4];
            int numFlags = AAS_BuildFlagSets(a, kinds, flags);
            const aasFillCluster_t *fc = AAS_FillClusterOf(sides[s]);
            if (!fc || fc->numLinks < minLinks)
                continue;
            int g = AAS_ClusterAreaNum(sides[s], a);
            if (g < 0 || g >= fc->numReach || fc->area[g] != a)
                continue;
            for (int f = 0; f < numFlags; f++) {
                aasFillKey_t *k = &fillahead.keys[n++];
                k->cluster = sides[s];
                k->goal = a;
                k->goalIndex = g;
                k->travelFlags = flags[f];
                k->tables = fc;
            }
            if (fc->numReach > entries)
                entries = fc->numReach;
        }
    }
    fillahead.firstKeyOfArea[w->numAreas] = n;
    BotMem_Free(kindsIn);
    if (!n) {
        AAS_FreeFillAhead();
        return;
    }
    fillahead.numKeys = n;
    fillahead.numWorkers = workers;
    fillahead.window = 2 * workers + 2;
    // Keys within the window hold a buffer while done, every thread one
    // while running, even on a key the build has passed.
    fillahead.numBuffers = fillahead.window + workers + 2;
    fillahead.bufferEntries = entries;
    fillahead.state = (std::atomic<int> *)BotMem_AllocCleared(n * (int)sizeof(std::atomic<int>));
    fillahead.bufferOf = (int *)BotMem_AllocCleared(n * 4);
    fillahead.bufferTimes = (unsigned short *)BotMem_AllocCleared(fillahead.numBuffers * entries * 2);
    fillahead.bufferSteps = (unsigned char *)BotMem_AllocCleared(fillahead.numBuffers * entries);
    fillahead.bufferRelaxations = (unsigned *)BotMem_AllocCleared(fillahead.numBuffers * 4);
    fillahead.bufferBusy =
        (std::atomic<int> *)BotMem_AllocCleared(fillahead.numBuffers * (int)sizeof(std::atomic<int>));
    for (int i = 0; i < workers; i++)
        AAS_AllocScratch(&fillahead.scratch[i], entries);
    fillahead.progress = Sys_CreateManualEvent();
    fillahead.done = Sys_CreateManualEvent();
    fillahead.settings = w->areaSettings;
    fillahead.travelFlagForType = r->travelFlagForType;
    fillahead.startTime = 1;
    fillahead.nextClaim.store(0);
    fillahead.base.store(0);
    fillahead.stop.store(0);
    fillahead.workerIds.store(0);
    fillahead.workersWaiting.store(0);
    fillahead.buildWaiting.store(0);
    fillahead.unused = 0;
    if (!fillahead.progress || !fillahead.done) {
        AAS_FreeFillAhead();
        return;
    }
    fillahead.active = 1;
    for (int i = 0; i < workers; i++)
        fillahead.threads[i] = Sys_StartThread(AAS_FillAheadWorker);
}

void AAS_FillAheadAtGoal(int goal)
{
    if (!fillahead.active || goal <= 0 || goal >= aasworld->numAreas)
        return;
    int first = fillahead.firstKeyOfArea[goal];
    int base = fillahead.base.load();
    if (first <= base)
        return;
    for (int i = base; i < first; i++)
        AAS_PassFillKey(i);
    fillahead.base.store(first);
    // Fills ahead that go unused (a world whose build asks for few) stop.
    if (fillahead.unused > 4 * fillahead.window)
        fillahead.stop.store(1);
    if (fillahead.workersWaiting.load())
        AAS_Pulse(fillahead.progress);
}

void AAS_EndFillAhead(void)
{
    if (!fillahead.active)
        return;
    fillahead.stop.store(1);
    AAS_Pulse(fillahead.progress);
    for (int i = 0; i < fillahead.numWorkers; i++) {
        Sys_JoinThread(fillahead.threads[i]);
        fillahead.threads[i] = nullptr;
    }
    AAS_FreeFillAhead();
}
