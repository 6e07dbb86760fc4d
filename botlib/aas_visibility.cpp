// Area visibility and the tactical searches: a ground point per area, a
// run-length coded row per area of the areas visible from it, and the
// floods that look for a hiding spot out of an enemy's view or a vantage
// spot that sees the enemy within a range of an entity.
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routefill.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_visibility.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "include/platform_api.h"

// Builds a ground point and a visibility row for the areas that get one, then answers area-to-area
// sight queries and runs two floods over reachabilities on top of that data. AAS_CreateVisibility
// fills the tables in the shared routing record, and AAS_FreeVisibility must drop them before the
// world they were sized for goes. AAS_AreaSeesArea expands one stored row at a time into a shared
// buffer, so it and the searches belong on a single thread. Both searches use the coded rows as a
// cheap first test and ask the game for an exact answer only about areas that pass. The two times
// below let each search run once per world time.
static float hidingSearchTime, vantageSearchTime;

// ---------------------------------------------------------------- run-length rows

int AAS_CompressVisRow(const unsigned char *row, int length, unsigned char *out)
{
    // The output is pairs of value and run length, and a run stops at 255 to fit its byte: 300
    // zeros become 0 255 0 45. Alternating values are the worst case at two bytes per entry, so
    // out must hold 2 * length bytes.
    int n = 0;
    for (int i = 0; i < length;) {
        unsigned char value = row[i];
        int run = 1;
        while (i + run < length && row[i + run] == value && run < 255)
            run++;
        out[n++] = value;
        out[n++] = (unsigned char)run;
        i += run;
    }
    return n;
}

// Expands pairs until the output holds numAreas bytes or the encoded row
// ends, whichever comes first: a stored row may be short or damaged.
void DecompressVis(const unsigned char *in, int inLength, int numAreas, unsigned char *out)
{
    // Clearing first makes every area that a short row fails to cover count as not visible.
    memset(out, 0, numAreas);
    int o = 0;
    // An odd last byte has no count and is ignored, and the test on o keeps an overlong row from
    // writing past numAreas.
    for (int i = 0; i + 1 < inLength && o < numAreas; i += 2) {
        int count = in[i + 1];
        if (!count) {
            AAS_PrintFatal("DecompressVis: 0 repeat");
            continue;
        }
        // Any nonzero value becomes 1, so callers read only 0 or 1 whatever the row stored.
        unsigned char value = in[i] ? 1 : 0;
        for (int k = 0; k < count && o < numAreas; k++)
            out[o++] = value;
    }
}

// ---------------------------------------------------------------- building

void AAS_FreeVisibility(void)
{
    aasRouting_t *r = AAS_Routing();
    // A search at the first time of the next world is no repeat of one in
    // this world.
    hidingSearchTime = vantageSearchTime = 0;
    // The number of rows comes from the current world, so this must run while aasworld still
    // describes the world they were built for.
    AAS_FreeAreaRows(r->areaVisibility, aasworld->numAreas);
    BotMem_Free(r->areaVisibilitySize);
    BotMem_Free(r->decompressedVis);
    BotMem_Free(r->areaWaypoints);
    BotMem_Free(r->hideTravelTimes);
    BotMem_Free(r->visCache);
    BotMem_Free(r->searchUpdate);
    // The pointers must be null afterwards: AAS_AreaSeesArea takes a null row table as no
    // visibility, and AAS_PrepareSearch allocates its arrays anew only when they are null.
    r->areaVisibility = nullptr;
    r->areaVisibilitySize = nullptr;
    r->decompressedVis = nullptr;
    r->areaWaypoints = nullptr;
    r->hideTravelTimes = nullptr;
    r->visCache = nullptr;
    r->searchUpdate = nullptr;
    // Forgets which row was expanded, or a later query for the same area number would trust a
    // buffer that no longer holds it.
    r->decompressedVisArea = 0;
}

// The row of area a: each area with a ground point that a line from a's
// reaches unblocked, and a itself. Reads the world and the ground points
// only, so rows of different areas may be computed on several threads.
static void AAS_VisibilityRow(int a, const unsigned char *valid, unsigned char *row)
{
    static const vector3_t zero = { 0, 0, 0 };
    const aasRouting_t *r = AAS_Routing();
    int n = aasworld->numAreas;
    for (int b = 0; b < n; b++) {
        row[b] = 0;
        if (b == a) {
            row[b] = 1;
        } else if (b > 0 && valid[b]) {
            botTrace_t trace;
            memset(&trace, 0, sizeof(trace));
            // The box is zero in size, so this is a plain line between the two ground points,
            // stopped by solid contents alone. A fraction of 1 means that nothing was hit.
            AAS_HostTrace(&trace, r->areaWaypoints[a], zero, zero, r->areaWaypoints[b], -1, CONTENTS_SOLID);
            row[b] = trace.fraction >= 1 ? 1 : 0;
        }
    }
}

// The rows are computed on worker threads and the main thread: each
// claims the next few areas, computes their rows and keeps them coded in a
// store of its own; the main thread then gives every row its block, in
// area order, so that allocations and prints stay on it.
#define VIS_MAX_THREADS 8
// Areas taken per claim. A larger number means fewer atomic steps, but more uneven work among the
// threads at the end.
#define VIS_CLAIM 4

// Shared by the main thread and the workers during one build. The inputs are set before any thread
// starts; afterwards an entry of storeOf, offset and size is written only by the thread that
// claimed its index, so these arrays need no lock.
static struct {
    const unsigned char *valid;
    const int *areas; // the areas with a ground point, in order
    int numAreas;
    std::atomic<int> next, threadIds;
    // Per thread: its coded rows, and its row and coding space. They are
    // sized here before the threads start, so that no thread's stack holds
    // an object an error's unwinding would skip over.
    std::vector<unsigned char> store[VIS_MAX_THREADS], row[VIS_MAX_THREADS], coded[VIS_MAX_THREADS];
    // Which thread's store holds the row, where it begins there and how many bytes it has.
    int *storeOf, *offset, *size; // per entry of areas
} visrows;

// Runs on each thread under its own id until no areas are left. The id picks the store and the
// scratch space, so two threads must never share one.
static void AAS_ComputeVisibilityRows(int id)
{
    int n = aasworld->numAreas;
    unsigned char *row = visrows.row[id].data(), *coded = visrows.coded[id].data();
    std::vector<unsigned char> *store = &visrows.store[id];
    for (;;) {
        // The atomic add hands out separate ranges: with 10 areas the claims start at 0, 4 and 8,
        // the last covers 8 and 9, and a claim starting at 12 ends the thread.
        int first = visrows.next.fetch_add(VIS_CLAIM);
        if (first >= visrows.numAreas)
            return;
        int last = first + VIS_CLAIM < visrows.numAreas ? first + VIS_CLAIM : visrows.numAreas;
        for (int i = first; i < last; i++) {
            AAS_VisibilityRow(visrows.areas[i], visrows.valid, row);
            int size = AAS_CompressVisRow(row, n, coded);
            visrows.storeOf[i] = id;
            // An offset is kept rather than a pointer, because the store may move its bytes when
            // it grows.
            visrows.offset[i] = (int)store->size();
            visrows.size[i] = size;
            store->insert(store->end(), coded, coded + size);
        }
    }
}

// The thread entry takes no argument, so each worker draws its id from the counter, which starts
// at 1.
static void AAS_VisibilityRowsWorker(void)
{
    AAS_ComputeVisibilityRows(visrows.threadIds.fetch_add(1));
}

// Expects the ground points and the empty row tables to be in place already; valid holds 1 for
// each area with a ground point and 0 for the rest.
static void AAS_CreateVisibilityRows(const unsigned char *valid)
{
    aasRouting_t *r = AAS_Routing();
    int n = aasworld->numAreas;
    int count = 0;
    // Works as a count because the entries are exactly 0 or 1. Area 0 is left out here and below.
    for (int a = 1; a < n; a++)
        count += valid[a];
    int *areas = (int *)BotMem_AllocCleared(count * 4 + 4);
    for (int a = 1, i = 0; a < n; a++) {
        if (valid[a])
            areas[i++] = a;
    }
    visrows.valid = valid;
    visrows.areas = areas;
    visrows.numAreas = count;
    visrows.storeOf = (int *)BotMem_AllocCleared(count * 4 + 4);
    visrows.offset = (int *)BotMem_AllocCleared(count * 4 + 4);
    visrows.size = (int *)BotMem_AllocCleared(count * 4 + 4);
    visrows.next.store(0);
    visrows.threadIds.store(1); // the main thread is 0
    int threads = AAS_BuildThreads();
    if (threads > VIS_MAX_THREADS)
        threads = VIS_MAX_THREADS;
    // No more threads than there are claims: 10 areas make three claims, so at most three threads.
    // With no areas this gives 0, and the main thread finds nothing to claim.
    if (threads > (count + VIS_CLAIM - 1) / VIS_CLAIM)
        threads = (count + VIS_CLAIM - 1) / VIS_CLAIM;
    // The main thread's space is sized even when the thread count is 0, since it always runs the
    // row loop.
    for (int t = 0; t < (threads > 1 ? threads : 1); t++) {
        visrows.row[t].resize(n + 1);
        // Two bytes per area is the most the coding can produce, so the coder needs no bounds
        // check.
        visrows.coded[t].resize(2 * n + 2);
    }
    sysThread_t *workers[VIS_MAX_THREADS] = {};
    for (int t = 1; t < threads; t++)
        workers[t] = Sys_StartThread(AAS_VisibilityRowsWorker);
    // The main thread claims rows beside them, and all when none started.
    AAS_ComputeVisibilityRows(0);
    // The stores and the per-entry arrays may be read only after every worker has ended.
    for (int t = 1; t < threads; t++)
        Sys_JoinThread(workers[t]);

    // The printed size starts with four bytes per area, as the size table takes, and then adds the
    // coded rows.
    int total = n * 4;
    for (int i = 0; i < count; i++) {
        int a = areas[i], size = visrows.size[i];
        r->areaVisibility[a] = (unsigned char *)BotMem_Alloc(size);
        memcpy(r->areaVisibility[a], visrows.store[visrows.storeOf[i]].data() + visrows.offset[i], size);
        r->areaVisibilitySize[a] = size;
        total += size;
    }
    botimport.Print(BOTPRINT_MESSAGE, "AAS_CreateVisibility: compressed vis size = %i\n", total);
    // visrows is static, so its vectors would keep their memory until exit. Swapping with an empty
    // vector releases it, which clear() does not promise.
    for (int t = 0; t < VIS_MAX_THREADS; t++) {
        std::vector<unsigned char>().swap(visrows.store[t]);
        std::vector<unsigned char>().swap(visrows.row[t]);
        std::vector<unsigned char>().swap(visrows.coded[t]);
    }
    BotMem_Free(visrows.storeOf);
    BotMem_Free(visrows.offset);
    BotMem_Free(visrows.size);
    BotMem_Free(areas);
    visrows.areas = nullptr;
    visrows.valid = nullptr;
}

// Replaces any earlier visibility. The ground points are all found first, because each row traces
// to the points of the other areas.
void AAS_CreateVisibility(void)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    int n = w->numAreas;
    AAS_FreeVisibility();
    unsigned char *valid = (unsigned char *)BotMem_AllocCleared(n + 1);
    r->areaVisibility = (unsigned char **)BotMem_AllocCleared(n * (int)sizeof(void *) + 4);
    r->areaVisibilitySize = (int *)BotMem_AllocCleared(n * 4 + 4);
    r->decompressedVis = (unsigned char *)BotMem_AllocCleared(n + 1);
    r->areaWaypoints = (vector3_t *)BotMem_AllocCleared(n * (int)sizeof(vector3_t) + 12);
    r->decompressedVisArea = 0;

    vector3_t mins, maxs;
    AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mins, maxs);
    for (int a = 1; a < n; a++) {
        // Areas without reachabilities get no ground point and so no row; their entry in
        // areaVisibility stays null.
        if (!AAS_AreaReachability(a))
            continue;
        vector3_t end;
        VectorCopy(w->areas[a].center, end);
        // Drops the normal presence box up to 256 units from the area's centre to find the floor.
        end[2] -= 256;
        botTrace_t trace;
        memset(&trace, 0, sizeof(trace));
        AAS_HostTrace(&trace, w->areas[a].center, mins, maxs, end, -1, CONTENTS_SOLID);
        // The drop counts only if it starts free, lands on something and ends in this same area. A
        // centre above a deep pit, or one whose floor belongs to the area below, gives no ground
        // point.
        if (!trace.startSolid && trace.fraction < 1 && AAS_PointAreaNum(trace.endPos) == a) {
            VectorCopy(trace.endPos, r->areaWaypoints[a]);
            valid[a] = 1;
        }
    }
    AAS_CreateVisibilityRows(valid);
    BotMem_Free(valid);
}

// Returns 0 also when nothing is known, as for a source without a row or a destination without a
// ground point. Callers that need to tell this from a blocked view check areaVisibility for the
// area themselves.
int AAS_AreaSeesArea(int srcArea, int destArea)
{
    aasRouting_t *r = AAS_Routing();
    if (!r->areaVisibility || !AAS_ValidArea(srcArea) || !AAS_ValidArea(destArea))
        return 0;
    // Only the last source's row is kept expanded, so repeated queries from one source are cheap
    // while alternating sources expand a row on each call.
    if (srcArea != r->decompressedVisArea) {
        if (!r->areaVisibility[srcArea])
            return 0;
        DecompressVis(r->areaVisibility[srcArea], r->areaVisibilitySize[srcArea], aasworld->numAreas,
                      r->decompressedVis);
        r->decompressedVisArea = srcArea;
    }
    return r->decompressedVis[destArea];
}

// ---------------------------------------------------------------- searches

static int AAS_PrepareSearch(aasRouting_t *r)
{
    int n = aasworld->numAreas;
    // The arrays are allocated at the first search and cleared for later ones. A travel time of 0
    // means not reached yet, and a visCache of 0 means the game has not been asked about the area.
    if (!r->hideTravelTimes)
        r->hideTravelTimes = (unsigned short *)BotMem_AllocCleared(n * 2 + 2);
    else
        memset(r->hideTravelTimes, 0, n * 2);
    if (!r->visCache)
        r->visCache = (unsigned char *)BotMem_AllocCleared(n + 1);
    else
        memset(r->visCache, 0, n);
    if (!r->searchUpdate)
        r->searchUpdate = (aasRoutingUpdate_t *)BotMem_AllocCleared(n * (int)sizeof(aasRoutingUpdate_t));
    return 1;
}

static int AAS_PointerArg(const void *p)
{
    return (int)(intptr_t)p;
}

// Adds in int and caps the result, since an unsigned short would wrap: 65000 + 1000 would become
// 464 and make a long way look like the shortest.
static void AAS_SaturatedAdd(unsigned short *t, int add)
{
    int v = *t + add;
    *t = (unsigned short)(v > AAS_MAX_TRAVELTIME ? AAS_MAX_TRAVELTIME : v);
}

// Starts a search of the areas from `area` at `origin`; returns the seed.
static aasRoutingUpdate_t *AAS_StartSearch(aasRouting_t *r, aasSearchList *list, int area,
                                           const vector3_t origin)
{
    // The records outlive a search, and the vantage search can stop with areas still queued, so
    // the marks of the last search must go before the first append.
    for (int i = 0; i < aasworld->numAreas; i++)
        r->searchUpdate[i].inList = 0;
    aasRoutingUpdate_t *seed = &r->searchUpdate[area];
    seed->areaNum = area;
    VectorCopy(origin, seed->start);
    seed->tmpTravelTime = 0;
    list->Append(seed);
    return seed;
}

// Whether a search may take the reachability: into a valid, enabled area
// other than the enemy's, by travel the flags allow.
static int AAS_SearchMayCross(const aasReachability_t *reach, int travelFlags, int enemyArea)
{
    int ra = reach->areaNum;
    if (!AAS_ValidArea(ra))
        return 0;
    // Joins the flags of the link type and of the target area's contents; one flag outside
    // travelFlags is enough to refuse the link.
    if ((AAS_TravelFlagOfType(reach->travelType) | AAS_ContentsTravelFlags(ra)) & ~travelFlags)
        return 0;
    return !(aasworld->areaSettings[ra].areaFlags & AREA_DISABLED) && ra != enemyArea;
}

// Queues the reachability's area, entered at the link's end after `t`.
static void AAS_SearchQueue(aasRouting_t *r, aasSearchList *list, const aasReachability_t *reach,
                            unsigned short t)
{
    // Each area has a single record, so queueing an area again overwrites its entry point and time
    // with the newer ones.
    aasRoutingUpdate_t *n = &r->searchUpdate[reach->areaNum];
    n->areaNum = reach->areaNum;
    n->tmpTravelTime = t;
    VectorCopy(reach->end, n->start);
    list->Append(n);
}

// Floods outward from the bot's area and returns the cheapest area found hidden from the enemy, or
// 0. Cost is travel time plus penalties for nearing the enemy and for occupied areas. It runs once
// per world time for all bots together: a second call at the same time returns 0.
int AAS_SearchHidingArea(int botEntity, const vector3_t botOrigin, int botArea, int enemyEntity,
                         const vector3_t enemyOrigin, int enemyArea, int travelFlags)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    if (AAS_WorldTime() == hidingSearchTime)
        return 0;
    // Set before the checks below, so a call they refuse uses up this time as well.
    hidingSearchTime = AAS_WorldTime();
    if (!w->initialised || !r->setUp || !AAS_ValidArea(botArea))
        return 0;
    if (enemyArea && !AAS_ValidArea(enemyArea))
        enemyArea = 0;
    AAS_PrepareSearch(r);
    int bestArea = 0;
    unsigned short bestTime = 0;
    int expansions = 0;
    if (enemyArea)
        AAS_TimeToGoalArea(botArea, botOrigin, enemyArea, travelFlags);
    vector3_t dir;
    VectorSubtract(enemyOrigin, botOrigin, dir);
    float enemyDist = VectorNormalize(dir);
    // Whether the enemy sees the bot where it stands now; taken as unseen when the game offers no
    // query.
    int seen = botimport.GameVisibilityQuery
                   ? botimport.GameVisibilityQuery(AAS_PointerArg(enemyOrigin), enemyEntity,
                                                   AAS_PointerArg(botOrigin), botEntity, 0)
                   : 0;
    aasSearchList list;
    AAS_StartSearch(r, &list, botArea, botOrigin)->areaTravelTimes = r->areaTravelTimes[botArea][0];
    while (aasRoutingUpdate_t *u = list.Take()) {
        const aasAreaSettings_t *s = &w->areaSettings[u->areaNum];
        for (int i = 0; i < s->numReachableAreas; i++) {
            const aasReachability_t *reach = &w->reachability[s->firstReachableArea + i];
            int ra = reach->areaNum;
            if (!AAS_SearchMayCross(reach, travelFlags, enemyArea))
                continue;
            // Total time to the link's far end: crossing the current area to the link, the link
            // itself, and the time spent to reach the current area.
            unsigned short t = AAS_TravelTimeInArea(u->areaNum, u->start, reach->start);
            AAS_SaturatedAdd(&t, reach->travelTime);
            AAS_SaturatedAdd(&t, u->tmpTravelTime);
            // An area is taken again when reached at least as quickly as before. The time stored
            // here leaves out the penalties added further down.
            if (r->hideTravelTimes[ra] && r->hideTravelTimes[ra] < t)
                continue;
            r->hideTravelTimes[ra] = t;
            // A quicker way into the current best area must be judged afresh, so the old result is
            // dropped rather than compared with. For other areas a time no better than the best
            // ends the branch, as times only grow along a path.
            if (ra == bestArea) {
                bestArea = 0;
                bestTime = 0;
            } else if (bestTime && t >= bestTime) {
                continue;
            }
            // The point of the line through the start and the link's end
            // nearest to the enemy, unless it lies beyond both.
            vector3_t lineDir, p, v;
            VectorSubtract(reach->end, u->start, lineDir);
            float len = VectorNormalize(lineDir);
            VectorSubtract(enemyOrigin, u->start, v);
            float along = len > 0 ? DotProduct(v, lineDir) : 0;
            VectorAddScaled(u->start, along, lineDir, p);
            // For a link running from x 0 to x 100, an enemy level with x 150 or x -50 puts p
            // outside the span, so the link's end is used instead. The 0.1 margin absorbs rounding
            // on axes where the line barely moves.
            for (int k = 0; k < 3; k++) {
                if ((p[k] > u->start[k] + 0.1f && p[k] > reach->end[k] + 0.1f) ||
                    (p[k] < u->start[k] - 0.1f && p[k] < reach->end[k] - 0.1f)) {
                    VectorCopy(reach->end, p);
                    break;
                }
            }
            VectorSubtract(enemyOrigin, p, v);
            float d = VectorLength(v);
            // With the enemy within 32 units, every way out starts close to it, so the tests on
            // approaching it are skipped.
            if (enemyDist > 32) {
                // Refuses a link that passes within 256 units of the enemy and nearer to it than
                // the bot is now.
                if (d < enemyDist && d < 256)
                    continue;
                VectorSubtract(reach->end, botOrigin, v);
                // Refuses a link ending more than halfway towards the enemy, measured along the
                // line to it: with the enemy 400 away, an end 250 units forward is out and one 150
                // forward is kept.
                if (DotProduct(v, dir) > enemyDist * 0.5f)
                    continue;
                VectorSubtract(enemyOrigin, u->start, v);
                float f = VectorLength(v);
                if (d < f) {
                    // Each unit the link brings the path nearer to the enemy costs 10: going from
                    // 300 to 280 units away adds 200.
                    AAS_SaturatedAdd(&t, (int)((f - d) * 10));
                    if (bestTime && t >= bestTime)
                        continue;
                }
            }
            if (AAS_AreaHoldsOtherEntity(botEntity, -1, ra))
                AAS_SaturatedAdd(&t, 1000);
            // An unseen bot must not cross areas visible from the enemy's area. One already in
            // view may, since it has no cover to lose.
            if (enemyArea && !seen && AAS_AreaSeesArea(enemyArea, ra))
                continue;
            if (bestTime && bestTime <= t)
                continue;
            // A candidate needs its own row, which also guarantees a ground point, and must not be
            // visible from the enemy's area. The game query then checks the line from the enemy's
            // actual origin, and visCache keeps the answer for this search: 2 hidden, 1 seen.
            if (r->areaVisibility[ra] && !AAS_AreaSeesArea(enemyArea, ra)) {
                if (r->visCache[ra] == 2) {
                    bestArea = ra;
                    bestTime = t;
                } else if (r->visCache[ra] == 0) {
                    int visible = botimport.GameVisibilityQuery
                                      ? botimport.GameVisibilityQuery(
                                            AAS_PointerArg(enemyOrigin), enemyEntity,
                                            AAS_PointerArg(r->areaWaypoints[ra]), botEntity, 0)
                                      : 0;
                    if (!visible) {
                        r->visCache[ra] = 2;
                        bestArea = ra;
                        bestTime = t;
                    } else {
                        r->visCache[ra] = 1;
                    }
                }
            }
            // After 4001 queued areas nothing more is added, but those still waiting are worked
            // off. The time queued includes the penalties, so they carry over to the areas beyond.
            if (expansions++ <= 4000)
                AAS_SearchQueue(r, &list, reach, t);
        }
    }
    return bestArea;
}

// Searches with the default travel flags and gives the hidden area's ground point. On a 0 return
// spot is left untouched, which also happens when a hiding search already ran at this world time.
int AAS_FindHidingSpot(const vector3_t botOrigin, int botEntity, int botArea, const vector3_t enemyOrigin,
                       int enemyEntity, int enemyArea, vector3_t spot)
{
    if (!botOrigin || !enemyOrigin || !spot)
        return 0;
    int area =
        AAS_SearchHidingArea(botEntity, botOrigin, botArea, enemyEntity, enemyOrigin, enemyArea, TFL_DEFAULT);
    if (!area)
        return 0;
    VectorCopy(AAS_Routing()->areaWaypoints[area], spot);
    return 1;
}

// Floods from the range entity's area, not from the source, and picks the area in range that sees
// the enemy and that the source reaches soonest. Returns the area with its ground point in spot,
// or 0 with spot untouched. Like the hiding search it runs once per world time, on a time of its
// own.
int AAS_FindVantageSpot(int sourceEntity, int rangeEntity, int enemyEntity, float range, int travelFlags,
                        vector3_t spot)
{
    aasWorld_t *w = aasworld;
    aasRouting_t *r = AAS_Routing();
    if (AAS_WorldTime() == vantageSearchTime)
        return 0;
    vantageSearchTime = AAS_WorldTime();
    if (!w->initialised || !r->setUp || !spot)
        return 0;
    AAS_PrepareSearch(r);
    int sourceArea = AAS_EntityRouteArea(sourceEntity);
    int rangeArea = AAS_EntityRouteArea(rangeEntity);
    int enemyArea = AAS_EntityRouteArea(enemyEntity);
    vector3_t sourceOrigin, rangeOrigin;
    AAS_EntityOrigin(sourceEntity, sourceOrigin);
    AAS_EntityOrigin(rangeEntity, rangeOrigin);
    if (!AAS_ValidArea(rangeArea))
        return 0;
    int best = 0, bestTime = 0, expansions = 0;
    AAS_TimeToGoalArea(sourceArea, sourceOrigin, enemyArea, travelFlags);
    aasSearchList list;
    AAS_StartSearch(r, &list, rangeArea, rangeOrigin);
    while (aasRoutingUpdate_t *u = list.Take()) {
        const aasAreaSettings_t *s = &w->areaSettings[u->areaNum];
        for (int i = 0; i < s->numReachableAreas; i++) {
            const aasReachability_t *reach = &w->reachability[s->firstReachableArea + i];
            int ra = reach->areaNum;
            // Here an area is queued at most once, as a nonzero time marks it done; the hiding
            // search instead reopens an area for a quicker way.
            if (!AAS_SearchMayCross(reach, travelFlags, enemyArea) || r->hideTravelTimes[ra])
                continue;
            // A budget for the whole search. Each link tried costs 1 and each game query 10 more,
            // so at most 19 queries are made before it stops with the best found so far.
            if (expansions++ > 200)
                goto done;
            {
                unsigned short t = AAS_TravelTimeInArea(u->areaNum, u->start, reach->start);
                AAS_SaturatedAdd(&t, reach->travelTime);
                AAS_SaturatedAdd(&t, u->tmpTravelTime);
                vector3_t v;
                VectorSubtract(r->areaWaypoints[ra], rangeOrigin, v);
                // Areas out of range are neither marked nor queued, so the flood does not spread
                // through them.
                if (VectorLength(v) > range)
                    continue;
                // T, the source's own travel time, decides which spot is best. The flood time t
                // counts from the range entity and serves only to mark and queue the area.
                int T = AAS_TimeToGoalArea(sourceArea, sourceOrigin, ra, travelFlags);
                if (bestTime && T >= bestTime)
                    continue;
                // The reverse of the hiding test: the enemy's area must see this one, and the game
                // must confirm the ground point. Here 2 in visCache means a confirmed vantage
                // spot, and without a game query no area qualifies.
                if (r->areaVisibility[ra] && AAS_AreaSeesArea(enemyArea, ra)) {
                    if (r->visCache[ra] == 2) {
                        best = ra;
                        bestTime = T;
                    } else if (r->visCache[ra] == 0) {
                        expansions += 10;
                        int ok = botimport.GameAreaQuery
                                     ? botimport.GameAreaQuery(sourceEntity, enemyEntity,
                                                               AAS_PointerArg(r->areaWaypoints[ra]), 0, 0)
                                     : 0;
                        if (ok) {
                            r->visCache[ra] = 2;
                            best = ra;
                            bestTime = T;
                        } else {
                            r->visCache[ra] = 1;
                        }
                    }
                }
                r->hideTravelTimes[ra] = t;
                AAS_SearchQueue(r, &list, reach, t);
            }
        }
    }
done:
    if (best)
        VectorCopy(r->areaWaypoints[best], spot);
    return best;
}
