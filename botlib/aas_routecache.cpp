// The route cache file: a world's routing caches, visibility rows and
// ground points, tied to its navigation data by CRC-16 checksums of the
// area, cluster and reachability lumps. Reading checks every number against
// the world and the file; anything wrong drops what was read, so routing
// builds it all again.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "botlib/aas_crc.h"
#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routecache.h"
#include "botlib/aas_visibility.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "include/kest_assert.h"

static_assert(offsetof(aasRoutingCache_t, travelTimes) == 48, "travel times at offset 48");
static_assert(sizeof(aasRoutingCache_t) == AAS_ROUTING_CACHE_HEADER, "routing cache header");

static int AAS_RouteCachePath(char *path, int size)
{
    int n = snprintf(path, (size_t)size, "maps/%s.rcd", aasworld->mapName);
    return n > 0 && n < size;
}

static void AAS_RouteCacheHeader(int32_t header[RCD_HEADER_SIZE / 4], int portalCaches, int areaCaches)
{
    aasWorld_t *w = aasworld;
    memcpy(&header[0], RCD_IDENT, 4);
    header[1] = LittleLong(RCD_VERSION);
    header[2] = LittleLong(w->numAreas);
    header[3] = LittleLong(w->numClusters);
    header[4] = LittleLong(Crc16_OfBytes(w->areas, w->numAreas * (int)sizeof(aasArea_t)));
    header[5] = LittleLong(Crc16_OfBytes(w->clusters, w->numClusters * (int)sizeof(aasCluster_t)));
    header[6] =
        LittleLong(Crc16_OfBytes(w->reachability, w->reachabilitySize * (int)sizeof(aasReachability_t)));
    header[7] = LittleLong(portalCaches);
    header[8] = LittleLong(areaCaches);
}

// The length of a run-length row: byte pairs {value, count} until the
// counts cover every area; 0 for a row that does not within its bytes.
static int AAS_VisRowLength(const unsigned char *row, int bytes, int numAreas)
{
    int covered = 0, length = 0;
    while (covered < numAreas) {
        if (length + 2 > bytes || !row[length + 1])
            return 0;
        covered += row[length + 1];
        length += 2;
    }
    return covered == numAreas ? length : 0;
}

// ---------------------------------------------------------------- writing

// One block as the file holds it: little-endian, no pointers.
static int AAS_WriteCacheBlock(const aasRoutingCache_t *cache, int handle)
{
    aasRoutingCache_t *copy = (aasRoutingCache_t *)BotMem_Alloc(cache->size);
    memcpy(copy, cache, (size_t)cache->size);
    copy->prev = copy->next = nullptr;
    copy->reachabilities = nullptr;
    int entries = AAS_CacheEntries(cache);
    int32_t *words = (int32_t *)copy;
    for (int i = 0; i < 9; i++)
        words[i] = LittleLong(words[i]);
    for (int i = 0; i < entries; i++)
        copy->travelTimes[i] = (uint16_t)LittleShort((short)copy->travelTimes[i]);
    int ok = botimport.FS_Write(copy, cache->size, handle) == cache->size;
    BotMem_Free(copy);
    return ok;
}

static void AAS_WarnUnwritten(const char *path, int reason)
{
    botimport.Print(BOTPRINT_WARNING, "couldn't write %s: %s\n", path,
                    reason ? strerror(reason) : "the host refused it");
}

void AAS_SaveRouteCacheFile(void)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *rt = AAS_Routing();
    int portalCaches = 0, areaCaches = 0;
    for (int a = 0; rt->portalCache && a < w->numAreas; a++) {
        for (aasRoutingCache_t *c = rt->portalCache[a]; c; c = c->next)
            portalCaches++;
    }
    for (int cl = 0; rt->clusterAreaCache && cl < w->numClusters; cl++) {
        for (int i = 0; rt->clusterAreaCache[cl] && i < w->clusters[cl].numAreas; i++) {
            for (aasRoutingCache_t *c = rt->clusterAreaCache[cl][i]; c; c = c->next)
                areaCaches++;
        }
    }
    // The file is a cache the next load may do without: one that cannot be
    // opened is said so, one whose writing fails is told with the system's
    // reason, and an old file stays whole until the new one is.
    char path[64];
    int handle = 0;
    if (!AAS_RouteCachePath(path, sizeof(path))) {
        AAS_PrintFatal("Unable to open file: %s\n", path);
        return;
    }
    botimport.FS_FOpenFile(path, &handle, BOTFILE_REPLACE);
    if (!handle) {
        AAS_PrintFatal("Unable to open file: %s\n", path);
        return;
    }
    errno = 0;
    int32_t header[RCD_HEADER_SIZE / 4];
    AAS_RouteCacheHeader(header, portalCaches, areaCaches);
    botimport.FS_Write(header, RCD_HEADER_SIZE, handle);
    for (int a = 0; rt->portalCache && a < w->numAreas; a++) {
        for (aasRoutingCache_t *c = rt->portalCache[a]; c; c = c->next)
            AAS_WriteCacheBlock(c, handle);
    }
    for (int cl = 0; rt->clusterAreaCache && cl < w->numClusters; cl++) {
        for (int i = 0; rt->clusterAreaCache[cl] && i < w->clusters[cl].numAreas; i++) {
            for (aasRoutingCache_t *c = rt->clusterAreaCache[cl][i]; c; c = c->next)
                AAS_WriteCacheBlock(c, handle);
        }
    }
    for (int a = 0; a < w->numAreas; a++) {
        const unsigned char *row = rt->areaVisibility ? rt->areaVisibility[a] : nullptr;
        // Rows are stored as built; only whole rows go to the file.
        int32_t length = row && rt->areaVisibilitySize ? rt->areaVisibilitySize[a] : 0;
        if (length && AAS_VisRowLength(row, length, w->numAreas) != length)
            length = 0;
        int32_t stored = LittleLong(length);
        botimport.FS_Write(&stored, 4, handle);
        if (length)
            botimport.FS_Write(row, length, handle);
    }
    for (int a = 0; a < w->numAreas; a++) {
        vector3_t point = { 0, 0, 0 };
        if (rt->areaWaypoints)
            VectorCopy(rt->areaWaypoints[a], point);
        for (int k = 0; k < 3; k++)
            point[k] = LittleFloat(point[k]);
        botimport.FS_Write(point, sizeof(point), handle);
    }
    if (botimport.FS_CloseHandle(handle)) {
        AAS_WarnUnwritten(path, errno);
        return;
    }
    botimport.Print(BOTPRINT_MESSAGE, "\nroute cache written to %s\n", path);
}

// ---------------------------------------------------------------- reading

typedef struct {
    const char *path;
    int handle;
    int left;    // bytes of the file not read yet
    int *areaOf; // area of each cluster-area number, per cluster from clusterStart
    int *clusterStart;
} aasCacheReader_t;

static int AAS_ReadExactly(aasCacheReader_t *r, void *buffer, int length)
{
    if (length < 0 || length > r->left)
        return 0;
    if (length && botimport.FS_Read(buffer, length, r->handle) != length)
        return 0;
    r->left -= length;
    return 1;
}

// Which area each cluster-area number stands for, so the first steps read
// can be checked against the start area's reachabilities. The world's
// cluster fields, portal sides and cluster-area numbers were refused at load
// outside their ranges.
static void AAS_MapClusterAreas(aasCacheReader_t *r)
{
    aasWorld_t *w = aasworld;
    r->clusterStart = (int *)BotMem_AllocCleared((w->numClusters + 1) * (int)sizeof(int));
    int total = 0;
    for (int c = 0; c < w->numClusters; c++) {
        r->clusterStart[c] = total;
        total += w->clusters[c].numAreas;
    }
    r->clusterStart[w->numClusters] = total;
    r->areaOf = (int *)BotMem_AllocCleared((total + 1) * (int)sizeof(int));
    for (int a = 1; a < w->numAreas; a++) {
        const aasAreaSettings_t *s = &w->areaSettings[a];
        int clusters[2] = { s->cluster, 0 };
        if (AAS_ClusterFieldIsPortal(s->cluster)) {
            KEST_ASSERT(AAS_PortalOfClusterField(s->cluster) < w->numPortals);
            const aasPortal_t *p = &w->portals[AAS_PortalOfClusterField(s->cluster)];
            clusters[0] = p->frontCluster;
            clusters[1] = p->backCluster;
        }
        for (int k = 0; k < 2; k++) {
            int c = clusters[k];
            // An area outside every cluster, or the far side of a portal
            // with one cluster only.
            if (c <= 0)
                continue;
            KEST_ASSERT(c < w->numClusters);
            int n = AAS_ClusterAreaNum(c, a);
            KEST_ASSERT(n >= 0 && n < w->clusters[c].numAreas);
            r->areaOf[r->clusterStart[c] + n] = a;
        }
    }
}

// A first step must be one of the start area's own reachabilities.
static int AAS_StepOk(const aasRoutingCache_t *cache, int entry, int startArea)
{
    if (!cache->travelTimes[entry] || startArea == cache->areaNum)
        return 1;
    int steps = aasworld->areaSettings[startArea].numReachableAreas;
    return startArea > 0 && cache->reachabilities[entry] < steps;
}

// Reads one block; portal says whether it is a portal cache. Null when the
// block does not fit the world or the file.
static aasRoutingCache_t *AAS_LoadCacheBlock(aasCacheReader_t *r, int portal)
{
    aasWorld_t *w = aasworld;
    int32_t size;
    if (!AAS_ReadExactly(r, &size, 4))
        return nullptr;
    size = LittleLong(size);
    if (size < AAS_ROUTING_CACHE_HEADER || size - 4 > r->left || (size - AAS_ROUTING_CACHE_HEADER) % 3)
        return nullptr;
    int entries = (size - AAS_ROUTING_CACHE_HEADER) / 3;
    // The file is a hint: one the zone cannot hold is refused, and the
    // routes are computed as without it.
    aasRoutingCache_t *cache = (aasRoutingCache_t *)BotMem_TryAllocCleared(size);
    if (!cache) {
        botimport.Print(BOTPRINT_WARNING, "%s: no memory for a cache block of %d bytes, file ignored\n", r->path,
                        size);
        return nullptr;
    }
    cache->size = size;
    if (!AAS_ReadExactly(r, (char *)cache + 4, size - 4)) {
        BotMem_Free(cache);
        return nullptr;
    }
    int32_t *words = (int32_t *)cache;
    for (int i = 1; i < 9; i++)
        words[i] = LittleLong(words[i]);
    for (int i = 0; i < entries; i++)
        cache->travelTimes[i] = (uint16_t)LittleShort((short)cache->travelTimes[i]);
    cache->prev = cache->next = nullptr;
    cache->reachabilities = (unsigned char *)cache + AAS_ROUTING_CACHE_HEADER + 2 * entries;

    int ok = cache->areaNum > 0 && cache->areaNum < w->numAreas;
    if (ok && portal) {
        // Keyed by the goal's cluster, the front one for a portal goal.
        int s = w->areaSettings[cache->areaNum].cluster;
        int key = AAS_ClusterFieldIsPortal(s) ? w->portals[AAS_PortalOfClusterField(s)].frontCluster : s;
        ok = entries == w->numPortals && cache->cluster == key;
        for (int i = 0; ok && i < entries; i++)
            ok = AAS_StepOk(cache, i, w->portals[i].areaNum);
    } else if (ok) {
        int c = cache->cluster;
        ok = c > 0 && c < w->numClusters && entries == w->clusters[c].numReachabilityAreas &&
             entries <= w->clusters[c].numAreas;
        if (ok) {
            int s = w->areaSettings[cache->areaNum].cluster;
            const aasPortal_t *p =
                AAS_ClusterFieldIsPortal(s) ? &w->portals[AAS_PortalOfClusterField(s)] : nullptr;
            ok = s == c || (p && (p->frontCluster == c || p->backCluster == c));
        }
        for (int i = 0; ok && i < entries; i++)
            ok = AAS_StepOk(cache, i, r->areaOf[r->clusterStart[c] + i]);
    }
    if (!ok) {
        BotMem_Free(cache);
        return nullptr;
    }
    return cache;
}

static void AAS_PushCache(aasRoutingCache_t **head, aasRoutingCache_t *cache)
{
    cache->next = *head;
    if (*head)
        (*head)->prev = cache;
    *head = cache;
    aasroutingstats.totalCacheMemory += cache->size;
}

static void AAS_DropCacheList(aasRoutingCache_t **head)
{
    while (*head) {
        aasRoutingCache_t *next = (*head)->next;
        aasroutingstats.totalCacheMemory -= (*head)->size;
        BotMem_Free(*head);
        *head = next;
    }
}

// Everything a failed read may have left behind.
static void AAS_DropRouteCacheData(void)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *rt = AAS_Routing();
    for (int a = 0; rt->portalCache && a < w->numAreas; a++)
        AAS_DropCacheList(&rt->portalCache[a]);
    for (int cl = 0; rt->clusterAreaCache && cl < w->numClusters; cl++) {
        for (int i = 0; rt->clusterAreaCache[cl] && i < w->clusters[cl].numAreas; i++)
            AAS_DropCacheList(&rt->clusterAreaCache[cl][i]);
    }
    AAS_FreeVisibility();
}

static int AAS_ReadRouteCacheBody(aasCacheReader_t *r, int portalCaches, int areaCaches)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *rt = AAS_Routing();
    AAS_MapClusterAreas(r);
    for (int i = 0; i < portalCaches; i++) {
        aasRoutingCache_t *cache = AAS_LoadCacheBlock(r, 1);
        if (!cache)
            return 0;
        KEST_ASSERT(AAS_CacheEntries(cache) == w->numPortals);
        AAS_PushCache(&rt->portalCache[cache->areaNum], cache);
    }
    for (int i = 0; i < areaCaches; i++) {
        aasRoutingCache_t *cache = AAS_LoadCacheBlock(r, 0);
        if (!cache)
            return 0;
        int n = AAS_ClusterAreaNum(cache->cluster, cache->areaNum);
        // The block reader took only goals of its cluster, and the map of
        // cluster areas refused any number outside a cluster.
        KEST_ASSERT(n >= 0 && n < w->clusters[cache->cluster].numAreas);
        AAS_PushCache(&rt->clusterAreaCache[cache->cluster][n], cache);
    }
    int n = w->numAreas;
    rt->areaVisibility = (unsigned char **)BotMem_AllocCleared(n * (int)sizeof(unsigned char *) + 4);
    rt->areaVisibilitySize = (int *)BotMem_AllocCleared(n * 4 + 4);
    rt->decompressedVis = (unsigned char *)BotMem_AllocCleared(n + 1);
    rt->decompressedVisArea = 0;
    for (int a = 0; a < n; a++) {
        int32_t length;
        if (!AAS_ReadExactly(r, &length, 4))
            return 0;
        length = LittleLong(length);
        if (!length)
            continue;
        if (length < 0 || length > n * 2 || length > r->left)
            return 0;
        rt->areaVisibility[a] = (unsigned char *)BotMem_AllocCleared(length);
        rt->areaVisibilitySize[a] = length;
        if (!AAS_ReadExactly(r, rt->areaVisibility[a], length) ||
            AAS_VisRowLength(rt->areaVisibility[a], length, n) != length)
            return 0;
    }
    rt->areaWaypoints = (vector3_t *)BotMem_AllocCleared(n * (int)sizeof(vector3_t) + 12);
    if (!AAS_ReadExactly(r, rt->areaWaypoints, n * (int)sizeof(vector3_t)))
        return 0;
    for (int a = 0; a < n; a++) {
        for (int k = 0; k < 3; k++)
            rt->areaWaypoints[a][k] = LittleFloat(rt->areaWaypoints[a][k]);
    }
    // The counts must account for the whole file.
    return r->left == 0;
}

int AAS_LoadRouteCacheFile(void)
{
    aasWorld_t *w = aasworld;
    char path[64];
    aasRouting_t *rt = AAS_Routing();
    if (!w->loaded || !rt->portalCache || !rt->clusterAreaCache || !AAS_RouteCachePath(path, sizeof(path)))
        return 0;
    aasCacheReader_t r = { .path = path, .handle = 0, .left = 0, .areaOf = nullptr, .clusterStart = nullptr };
    r.left = botimport.FS_FOpenFile(path, &r.handle, 0);
    if (!r.handle)
        return 0;
    int32_t header[RCD_HEADER_SIZE / 4];
    if (!AAS_ReadExactly(&r, header, RCD_HEADER_SIZE)) {
        botimport.FS_CloseHandle(r.handle);
        return 0;
    }
    if (memcmp(header, RCD_IDENT, 4)) {
        botimport.FS_CloseHandle(r.handle);
        AAS_PrintFatal("%s is not a route cache dump\n", path);
        return 0;
    }
    if (LittleLong(header[1]) != RCD_VERSION) {
        botimport.FS_CloseHandle(r.handle);
        AAS_PrintFatal("route cache dump has wrong version %d, should be %d", LittleLong(header[1]),
                       RCD_VERSION);
        return 0;
    }
    int32_t expected[RCD_HEADER_SIZE / 4];
    AAS_RouteCacheHeader(expected, 0, 0);
    if (memcmp(header, expected, 7 * 4)) {
        botimport.FS_CloseHandle(r.handle);
        return 0;
    }
    // Every block is at least a header long, so the counts are bounded by
    // the file before anything is allocated.
    int portalCaches = LittleLong(header[7]), areaCaches = LittleLong(header[8]);
    int ok = portalCaches >= 0 && areaCaches >= 0 && portalCaches <= r.left / AAS_ROUTING_CACHE_HEADER &&
             areaCaches <= r.left / AAS_ROUTING_CACHE_HEADER - portalCaches;
    AAS_DropRouteCacheData();
    ok = ok && AAS_ReadRouteCacheBody(&r, portalCaches, areaCaches);
    botimport.FS_CloseHandle(r.handle);
    BotMem_Free(r.areaOf);
    BotMem_Free(r.clusterStart);
    if (!ok) {
        AAS_DropRouteCacheData();
        return 0;
    }
    return 1;
}
