// Snapshots: what each client sees, the per-client frame ring, the shared
// entity ring, the snapshot op, and pacing by rate.
#include "include/kest_assert.h"
#include "server/server.h"

#include <emmintrin.h>
#include <stdlib.h>

// Delta bases this many messages back or more are not trusted.
#define MAX_DELTA_DISTANCE (PACKET_BACKUP - 3)
#define BPS_WINDOW         20

// Bytes sent in the current frame, for the bandwidth statistics.
static int sv_frameBytes;
static int sv_frameUncompressedBytes;
static int sv_frameClientsSent;

// ---------------------------------------------------------------- rate

int SV_MessageDelayForRate(serverClient_t *client, int bytes)
{
    if (bytes > 1500)
        bytes = 1500;
    int rate = client->rate;
    if (sv_maxRate->intValue) {
        if (sv_maxRate->intValue < 1000)
            Cvar_Assign("sv_MaxRate", "1000");
        if (sv_maxRate->intValue < rate)
            rate = sv_maxRate->intValue;
    }
    if (rate < 1)
        rate = 1;
    return ((bytes + 48) * 1000) / rate;
}

// ---------------------------------------------------------------- reliable commands

void SV_WritePendingReliable(serverClient_t *client, msg_t *msg)
{
    for (int i = client->serverCommandAcked + 1; i <= client->serverCommandSequence; i++) {
        MSG_WriteByte(msg, SVC_SERVERCOMMAND);
        MSG_WriteLong(msg, i);
        MSG_WriteString(msg, client->serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    client->serverCommandSent = client->serverCommandSequence;
}

// ---------------------------------------------------------------- visibility

static void SV_EntityStateWritten(int number);
static void SV_ForgetEntityDeltas(void);

typedef struct {
    int count;
    int numbers[MAX_SNAPSHOT_LIST];
} snapshotList_t;

static void SV_SnapshotAddEntity(int number, snapshotList_t *list)
{
    sv.entityRecords[number].snapshotMark = sv.snapshotsBuilt;
    if (list->count < MAX_SNAPSHOT_LIST)
        list->numbers[list->count++] = number;
}

static int SV_Marked(int number)
{
    return sv.entityRecords[number].snapshotMark == sv.snapshotsBuilt;
}

static int SV_ClusterBit(const uint8_t *row, int cluster)
{
    return cluster >= 0 && (row[cluster >> 3] & (1 << (cluster & 7)));
}

static int SV_EntityInView(const serverEntity_t *record, int area, const uint8_t *row)
{
    if (!CM_AreasJoined(area, record->area) && !CM_AreasJoined(area, record->secondArea))
        return 0;
    if (!record->clusterCount)
        return 0;
    for (int i = 0; i < record->clusterCount; i++) {
        if (SV_ClusterBit(row, record->clusters[i]))
            return 1;
    }
    // The cluster list overflowed: try the rest of the range it covered.
    if (record->highestCluster) {
        for (int c = record->clusters[record->clusterCount - 1]; c <= record->highestCluster; c++) {
            if (SV_ClusterBit(row, c))
                return 1;
        }
    }
    return 0;
}

// Set when a gathering met something that makes its list depend on the
// viewer beyond the viewer's own entity (or on more than the area and
// cluster of the viewer's leaf).
static int sv_viewDependent;

// Portals and vis dummies met by a gathering: they add the same entities
// for every viewer, unless the viewer's own entity is one of them (a viewer
// never looks at its own entity, so never through it).
#define VIEW_SENSITIVE_MAX 16
static int sv_viewSensitiveCount;
static int sv_viewSensitive[VIEW_SENSITIVE_MAX];

static void SV_CollectVisibleEntities(const float *origin, snapshotFrame_t *frame, snapshotList_t *list,
                                      int portal, int localPlayer)
{
    if (sv.state == SV_STATE_DEAD)
        return;

    int leaf = CM_LeafAtPoint(origin);
    int area = CM_LeafArea(leaf);
    int cluster = CM_LeafCluster(leaf);
    uint8_t mask[MAX_MAP_AREA_BYTES * 2] = {};
    int bytes = CM_BuildAreaMask(mask, area);
    if (bytes > MAX_MAP_AREA_BYTES)
        bytes = MAX_MAP_AREA_BYTES;
    for (int i = 0; i < bytes; i++)
        frame->areaBits[i] |= mask[i];
    frame->areaByteCount = bytes;
    const uint8_t *row = CM_ClusterVisRow(cluster);

    int viewerNum = frame->playerState.clientNum;
    const gameEntity_t *viewer = SV_GameEntityByNum(viewerNum);
    int throughPortalsOnly = (viewer->s.eFlags & EF_PORTAL_ONLY) && !portal;
    int gametype2Local = localPlayer && Cvar_IntValue("g_gametype") == 2;
    // When the count fits the module's array every number below it is an
    // entity; otherwise each lookup raises as it comes.
    const bool direct =
        sv.gameEntities && sv.gameEntityCount <= sv.gameEntityRoom && sv.gameEntityCount <= MAX_GENTITIES;

    int end = direct && sv.linkedCeiling < sv.gameEntityCount ? sv.linkedCeiling : sv.gameEntityCount;
    for (int e = 0; e < end; e++) {
        gameEntity_t *ent =
            direct ? (gameEntity_t *)(sv.gameEntities + e * sv.gameEntitySize) : SV_GameEntityByNum(e);
        if (!ent->r.isLinked)
            continue;
        if (ent->s.number != e) {
            Com_DeveloperPrint("FIXING ENT->S.NUMBER!!!\n");
            ent->s.number = e;
            SV_EntityStateWritten(e);
        }
        int flags = ent->r.serverFlags;
        if (flags & SVF_NOCLIENT)
            continue;
        if (flags & (SVF_SINGLECLIENT | SVF_NOTSINGLECLIENT))
            sv_viewDependent = 1;
        if (flags & (SVF_PORTAL | SVF_VISDUMMY | SVF_VISDUMMY_MULTIPLE)) {
            if (sv_viewSensitiveCount < VIEW_SENSITIVE_MAX)
                sv_viewSensitive[sv_viewSensitiveCount++] = e;
            else
                sv_viewDependent = 1;
        }
        if ((flags & SVF_SINGLECLIENT) && ent->r.targetClient != viewerNum)
            continue;
        if ((flags & SVF_NOTSINGLECLIENT) && ent->r.targetClient == viewerNum)
            continue;
        if (SV_Marked(e))
            continue;

        if (throughPortalsOnly) {
            if (flags & SVF_PORTAL) {
                SV_SnapshotAddEntity(e, list);
                SV_CollectVisibleEntities(ent->s.origin2, frame, list, 1, localPlayer);
            }
            continue;
        }
        if (flags & SVF_BROADCAST) {
            SV_SnapshotAddEntity(e, list);
            continue;
        }

        if (SV_EntityInView(&sv.entityRecords[e], area, row)) {
            if (flags & SVF_VISDUMMY) {
                int other = ent->s.otherEntityNum;
                if (other >= 0 && other < sv.gameEntityCount && SV_GameEntityByNum(other)->r.isLinked &&
                    !SV_Marked(other))
                    SV_SnapshotAddEntity(other, list);
            } else if (flags & SVF_VISDUMMY_MULTIPLE) {
                for (int h = 0; h < sv.gameEntityCount; h++) {
                    if (h == e)
                        continue;
                    gameEntity_t *member = SV_GameEntityByNum(h);
                    if (!member->r.isLinked || member->s.otherEntityNum != e ||
                        (member->r.serverFlags & SVF_NOCLIENT) || SV_Marked(h))
                        continue;
                    if (member->s.number != h) {
                        Com_DeveloperPrint("FIXING vis dummy multiple ment->S.NUMBER!!!\n");
                        member->s.number = h;
                        SV_EntityStateWritten(h);
                    }
                    SV_SnapshotAddEntity(h, list);
                }
            } else {
                SV_SnapshotAddEntity(e, list);
                if (flags & SVF_PORTAL)
                    SV_CollectVisibleEntities(ent->s.origin2, frame, list, 1, localPlayer);
                continue;
            }
        }

        // The local player of game type 2 also gets this frame's events and
        // the module's type-1 entities.
        if (gametype2Local && !SV_Marked(e)) {
            if (ent->r.lastEventTime == svs.time) {
                ent->s.eFlags |= EF_ENGINE_MARK;
                SV_EntityStateWritten(e);
                SV_SnapshotAddEntity(e, list);
            } else if (ent->s.eType == ET_LISTED && !(ent->s.eFlags & EF_NOT_LISTED)) {
                ent->s.eFlags |= EF_ENGINE_MARK;
                SV_EntityStateWritten(e);
                SV_SnapshotAddEntity(e, list);
            }
        }
    }
}

// ---------------------------------------------------------------- ring contents

// Each ring slot's content id: slots with the same id hold the same state
// (a fill that equals the last fill of its entity takes that fill's id), so
// that deltas between slots can be matched by id. 0 is unknown.
static long long *sv_ringIds;
// Each slot's entity number beside it, so that walking frames reads no
// state that it does not write out.
static int *sv_ringNumbers;
static int sv_ringIdCount;
static long long sv_lastContentId;
static struct {
    long long id;
    int slot;
    int pass; // the fill pass that last saw the entity's state unchanged
} sv_lastFill[MAX_GENTITIES];

// Nonzero while SV_SendSnapshots fills frames: no module code runs then, so
// a state met earlier in the pass is unchanged unless the engine itself
// wrote it (which clears the entity's mark).
static int sv_fillPass, sv_fillPassCount;

void SV_ForgetRingContents(void)
{
    SV_ForgetEntityDeltas();
    sv_fillPass = 0;
    free(sv_ringIds);
    free(sv_ringNumbers);
    int slots = svs.numSnapshotEntities > 0 ? svs.numSnapshotEntities : 1;
    sv_ringIds = (long long *)calloc(slots, sizeof(long long));
    sv_ringNumbers = (int *)calloc(slots, sizeof(int));
    if (!sv_ringIds || !sv_ringNumbers) {
        free(sv_ringIds);
        free(sv_ringNumbers);
        sv_ringIds = NULL;
        sv_ringNumbers = NULL;
    }
    sv_ringIdCount = sv_ringIds ? svs.numSnapshotEntities : 0;
    memset(sv_lastFill, 0, sizeof(sv_lastFill));
}

// Before slot is filled with entity number's state.
static void SV_NoteRingFill(int slot, int number, const entityState_t *state)
{
    if (!sv_ringIds || sv_ringIdCount != svs.numSnapshotEntities || number < 0 || number >= MAX_GENTITIES)
        return;
    int last = sv_lastFill[number].slot;
    long long id = sv_lastFill[number].id;
    if (id && sv_ringIds[last] == id &&
        ((sv_fillPass && sv_lastFill[number].pass == sv_fillPass) ||
         !memcmp(&svs.snapshotEntityRing[last], state, sizeof(*state)))) {
        sv_ringIds[slot] = id;
        sv_lastFill[number].pass = sv_fillPass;
        return;
    }
    sv_ringIds[slot] = ++sv_lastContentId;
    sv_lastFill[number].id = sv_ringIds[slot];
    sv_lastFill[number].slot = slot;
    sv_lastFill[number].pass = sv_fillPass;
}

// The engine wrote an entity's state during a fill pass.
static void SV_EntityStateWritten(int number)
{
    if (number >= 0 && number < MAX_GENTITIES)
        sv_lastFill[number].pass = 0;
}

static int SV_CompareNumbers(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    if (x == y)
        Com_RaiseError(ERRLEVEL_DROP, "SV_QsortEntityStates: duplicated entity");
    return x < y ? -1 : 1;
}

// What viewers in leaves of one area and cluster see (a gathering reads
// nothing else of the leaf), gathered once per fill pass: the list with
// every client's entity in it (each viewer's own is left out as it is
// copied) and the area bits, for lists that depend on nothing else.
#define SHARED_VIEWS 8

static struct {
    int pass;
    int area, cluster;
    int count;
    int sensitiveCount;
    int sensitive[VIEW_SENSITIVE_MAX];
    int areaByteCount;
    uint8_t areaBits[MAX_MAP_AREA_BYTES];
    int numbers[MAX_SNAPSHOT_LIST];
} sv_sharedViews[SHARED_VIEWS];
static int sv_sharedViewNext;
static int sv_sharedViewsTaken, sv_sharedViewsGathered;

int SV_SharedViewsTaken(void)
{
    return sv_sharedViewsTaken;
}

int SV_SharedViewsGathered(void)
{
    return sv_sharedViewsGathered;
}

// The viewer's list is gathered again, alone: forget what a shared
// gathering set.
static void SV_ForgetGathering(snapshotFrame_t *frame, snapshotList_t *list)
{
    memset(frame->areaBits, 0, sizeof(frame->areaBits));
    frame->areaByteCount = 0;
    list->count = 0;
    sv.snapshotsBuilt++;
}

// Fills list and the frame's area bits from the view shared by the
// viewer's leaf; false when the view is not shared and the viewer's list
// must be gathered alone.
static bool SV_SharedView(const float *origin, snapshotFrame_t *frame, snapshotList_t *list, int viewer,
                          int local)
{
    if (!sv_fillPass || local || sv.state == SV_STATE_DEAD ||
        (SV_GameEntityByNum(viewer)->s.eFlags & EF_PORTAL_ONLY))
        return false;
    int leaf = CM_LeafAtPoint(origin);
    int area = CM_LeafArea(leaf), cluster = CM_LeafCluster(leaf);
    int found = -1;
    for (int i = 0; i < SHARED_VIEWS && found < 0; i++)
        if (sv_sharedViews[i].pass == sv_fillPass && sv_sharedViews[i].area == area &&
            sv_sharedViews[i].cluster == cluster)
            found = i;
    if (found < 0) {
        // Gather with no entity marked; the result is kept only when it
        // depends on the area and cluster alone and was not cut short.
        sv_viewDependent = 0;
        sv_viewSensitiveCount = 0;
        list->count = 0;
        SV_CollectVisibleEntities(origin, frame, list, 0, local);
        if (sv_viewDependent || list->count >= MAX_SNAPSHOT_LIST) {
            SV_ForgetGathering(frame, list);
            return false;
        }
        found = sv_sharedViewNext;
        sv_sharedViewNext = (sv_sharedViewNext + 1) % SHARED_VIEWS;
        sv_sharedViews[found].pass = sv_fillPass;
        sv_sharedViewsGathered++;
        sv_sharedViews[found].area = area;
        sv_sharedViews[found].cluster = cluster;
        sv_sharedViews[found].count = list->count;
        memcpy(sv_sharedViews[found].numbers, list->numbers, list->count * sizeof(list->numbers[0]));
        sv_sharedViews[found].sensitiveCount = sv_viewSensitiveCount;
        memcpy(sv_sharedViews[found].sensitive, sv_viewSensitive,
               sv_viewSensitiveCount * sizeof(sv_viewSensitive[0]));
        sv_sharedViews[found].areaByteCount = frame->areaByteCount;
        memcpy(sv_sharedViews[found].areaBits, frame->areaBits, sizeof(frame->areaBits));
    }
    for (int i = 0; i < sv_sharedViews[found].sensitiveCount; i++) {
        if (sv_sharedViews[found].sensitive[i] == viewer) {
            SV_ForgetGathering(frame, list);
            return false;
        }
    }
    sv_sharedViewsTaken++;
    const int *numbers = sv_sharedViews[found].numbers;
    int n = 0;
    for (int i = 0; i < sv_sharedViews[found].count; i++)
        if (numbers[i] != viewer)
            list->numbers[n++] = numbers[i];
    list->count = n;
    frame->areaByteCount = sv_sharedViews[found].areaByteCount;
    memcpy(frame->areaBits, sv_sharedViews[found].areaBits, sizeof(frame->areaBits));
    return true;
}

// A state into its ring slot, by 16-byte blocks.
static void SV_CopyToRing(entityState_t *slot, const entityState_t *state)
{
    static_assert(sizeof(entityState_t) % 16 == 0, "whole 16-byte blocks");
    __m128i *d = (__m128i *)slot;
    const __m128i *from = (const __m128i *)state;
    if (((uintptr_t)slot & 15) == 0) {
        // Past the cache: a slot is read again only as a later frame's
        // base, long after, so reading its old line in first is waste.
#pragma GCC unroll 16
        for (int q = 0; q < (int)(sizeof(entityState_t) / 16); q++)
            _mm_stream_si128(d + q, _mm_loadu_si128(from + q));
        return;
    }
#pragma GCC unroll 16
    for (int q = 0; q < (int)(sizeof(entityState_t) / 16); q++)
        _mm_storeu_si128(d + q, _mm_loadu_si128(from + q));
}

void SV_FillSnapshotFrame(serverClient_t *client)
{
    sv.snapshotsBuilt++;
    snapshotFrame_t *frame = &client->snapshotFrames[client->channel.outgoingSequence & PACKET_MASK];
    memset(frame->areaBits, 0, sizeof(frame->areaBits));
    frame->areaByteCount = 0;
    frame->entityCount = 0;
    frame->firstEntity = svs.nextSnapshotEntities;
    if (!client->entity || client->state == CS_ZOMBIE)
        return;

    frame->playerState = *SV_GameClientByNum(SV_ClientNum(client));
    int viewer = frame->playerState.clientNum;
    if (viewer < 0 || viewer >= MAX_GENTITIES)
        Com_RaiseError(ERRLEVEL_DROP, "SV_SvEntityForGentity: bad gEnt");

    vector3_t origin;
    VectorCopy(frame->playerState.origin, origin);
    origin[2] += frame->playerState.viewheight;
    if (frame->playerState.leanf != 0) {
        vector3_t angles, forward, right, up;
        VectorCopy(frame->playerState.viewangles, angles);
        angles[2] += frame->playerState.leanf / 2;
        AnglesToVectors(angles, forward, right, up);
        VectorAddScaled(origin, frame->playerState.leanf, right, origin);
    }

    static snapshotList_t list;
    list.count = 0;
    int local = SV_ClientIsLoopback(client);
    if (!SV_SharedView(origin, frame, &list, viewer, local)) {
        // A client never sees its own entity.
        sv.entityRecords[viewer].snapshotMark = sv.snapshotsBuilt;
        SV_CollectVisibleEntities(origin, frame, &list, 0, local);
    }
    // Gathered in order unless a portal or a dummy added out of turn.
    bool ordered = true;
    for (int i = 1; i < list.count && ordered; i++)
        ordered = list.numbers[i - 1] < list.numbers[i];
    if (!ordered)
        qsort(list.numbers, list.count, sizeof(list.numbers[0]), SV_CompareNumbers);

    for (int i = 0; i < MAX_MAP_AREA_BYTES; i++)
        frame->areaBits[i] ^= 0xff;

    KEST_ASSERT(svs.numSnapshotEntities > 0 && list.count <= svs.numSnapshotEntities);
    int slot = svs.nextSnapshotEntities % svs.numSnapshotEntities;
    const uint8_t *entities = sv.gameEntities;
    const int room = sv.gameEntityRoom < MAX_GENTITIES ? sv.gameEntityRoom : MAX_GENTITIES;
    int *numbers = sv_ringNumbers && sv_ringIdCount == svs.numSnapshotEntities ? sv_ringNumbers : NULL;
    for (int i = 0; i < list.count; i++) {
        int n = list.numbers[i];
        const gameEntity_t *ent = entities && n >= 0 && n < room
                                      ? (const gameEntity_t *)(entities + n * sv.gameEntitySize)
                                      : SV_GameEntityByNum(n);
        SV_NoteRingFill(slot, n, &ent->s);
        SV_CopyToRing(&svs.snapshotEntityRing[slot], &ent->s);
        if (numbers)
            numbers[slot] = ent->s.number;
        if (++slot == svs.numSnapshotEntities)
            slot = 0;
        svs.nextSnapshotEntities++;
        if (svs.nextSnapshotEntities >= SNAPSHOT_COUNTER_LIMIT)
            Com_RaiseError(ERRLEVEL_FATAL, "svs.nextSnapshotEntities wrapped");
        frame->entityCount++;
    }
}

// ---------------------------------------------------------------- the snapshot op

static const entityState_t *SV_RingEntity(const snapshotFrame_t *frame, int index)
{
    // A frame's entities are still in the ring: none overwritten since.
    KEST_ASSERT(svs.numSnapshotEntities > 0 && index >= 0 && index < frame->entityCount);
    KEST_ASSERT(svs.nextSnapshotEntities - frame->firstEntity <= svs.numSnapshotEntities);
    return &svs.snapshotEntityRing[(frame->firstEntity + index) % svs.numSnapshotEntities];
}

// ---------------------------------------------------------------- shared deltas

// The coded bits of the entity deltas written in this frame, by the two
// states and the force flag: clients whose bases agree reuse them. A
// delta's bits do not depend on where in a message they start.
#define DELTA_CACHE_ENTRIES 2048
#define DELTA_CACHE_BYTES   (512 * 1024)

typedef struct {
    // Ring states are matched by content id; any other base (a baseline)
    // by a copy of it.
    long long fromId, toId;
    entityState_t from;
    int hasFrom, force;
    int next;         // next entry of the same entity number, or -1
    int offset, bits; // the coded bits in the store
    int bitsWritten;  // what the writes add to the message's uncoded count
} deltaCacheEntry_t;

static struct {
    int enabled;
    // Starts above the zeroed heads' 0: a client command may write a
    // snapshot before the first frame's sending forgets the deltas.
    int generation;
    int headGeneration[MAX_GENTITIES];
    int head[MAX_GENTITIES];
    int count, used;
    int hits; // deltas reused, for tests
    deltaCacheEntry_t entries[DELTA_CACHE_ENTRIES];
    unsigned char store[DELTA_CACHE_BYTES];
} sv_deltaCache = { 1, 1, {}, {}, 0, 0, 0, {}, {} };

static void SV_ForgetEntityDeltas(void)
{
    sv_deltaCache.generation++;
    sv_deltaCache.count = 0;
    sv_deltaCache.used = 0;
}

void SV_ShareEntityDeltas(int enabled)
{
    sv_deltaCache.enabled = enabled;
    sv_deltaCache.hits = 0;
    sv_sharedViewsTaken = 0;
    sv_sharedViewsGathered = 0;
    SV_ForgetEntityDeltas();
}

int SV_EntityDeltasShared(void)
{
    return sv_deltaCache.hits;
}

// The base id of an entity's baseline: a cache chain holds one entity
// number's deltas, and baselines stay as they are until the deltas are
// forgotten.
#define DELTA_BASELINE_ID (-1LL)

// The baselines were stored anew: deltas from the old ones are stale.
void SV_ForgetBaselineDeltas(void)
{
    SV_ForgetEntityDeltas();
}

static int SV_SameBase(const deltaCacheEntry_t *e, const entityState_t *from, long long fromId)
{
    if (e->fromId != fromId || e->hasFrom != (from != NULL))
        return 0;
    return fromId || !from || !memcmp(&e->from, from, sizeof(*from));
}

// Appending bits cannot meet either overflow rule of the writes they came
// from when the message has this much room after them.
static int SV_DeltaFits(const msg_t *msg, int bits)
{
    return !msg->rawMode && msg->cursize <= msg->maxsize - 4 &&
           (long long)msg->bit + bits + 64 < 8LL * (msg->maxsize - 8);
}

// The content ids of the two states come with them (0 for a state outside
// the ring or one whose content is not known), and the number of the state
// written (to's, or from's for a removal).
static void SV_WriteEntityDelta(msg_t *msg, int number, const entityState_t *from, const entityState_t *to,
                                int force, long long fromId, long long toId, bool fromInRing)
{
    // a state of the ring whose content is not known is written as it is
    bool unknown = (to && !toId) || (fromInRing && !fromId);
    if (!sv_deltaCache.enabled || unknown || number < 0 || number >= MAX_GENTITIES ||
        (msg_shownet && msg_shownet->intValue) || !SV_DeltaFits(msg, 0)) {
        MSG_WriteDeltaEntity(msg, from, to, force);
        return;
    }
    if (sv_deltaCache.headGeneration[number] == sv_deltaCache.generation) {
        for (int i = sv_deltaCache.head[number]; i >= 0; i = sv_deltaCache.entries[i].next) {
            const deltaCacheEntry_t *e = &sv_deltaCache.entries[i];
            if (e->force != force || e->toId != toId || !SV_SameBase(e, from, fromId))
                continue;
            if (!SV_DeltaFits(msg, e->bits))
                break;
            // Entries and their bits lie in the parts already filled.
            KEST_ASSERT(i < sv_deltaCache.count && e->bits >= 0 && e->offset >= 0 &&
                        e->offset + ((e->bits + 7) >> 3) <= sv_deltaCache.used);
            sv_deltaCache.hits++;
            msg->bitsWritten += e->bitsWritten;
            MSG_WriteCodedBits(msg, sv_deltaCache.store + e->offset, e->bits);
            return;
        }
    }

    int startBit = msg->bit, startWritten = msg->bitsWritten;
    MSG_WriteDeltaEntity(msg, from, to, force);
    int bits = msg->bit - startBit;
    int bytes = (bits + 7) >> 3;
    if (msg->overflowed || !SV_DeltaFits(msg, 0) || sv_deltaCache.count >= DELTA_CACHE_ENTRIES ||
        sv_deltaCache.used + bytes + 1 > DELTA_CACHE_BYTES)
        return;
    if (sv_deltaCache.headGeneration[number] != sv_deltaCache.generation) {
        sv_deltaCache.headGeneration[number] = sv_deltaCache.generation;
        sv_deltaCache.head[number] = -1;
    }
    deltaCacheEntry_t *e = &sv_deltaCache.entries[sv_deltaCache.count];
    e->hasFrom = from != NULL;
    e->fromId = fromId;
    e->toId = toId;
    if (from && !fromId)
        e->from = *from;
    e->force = force;
    e->offset = sv_deltaCache.used;
    e->bits = bits;
    e->bitsWritten = msg->bitsWritten - startWritten;
    // the message's bits from startBit on, least significant first
    unsigned char *out = sv_deltaCache.store + e->offset;
    for (int k = 0; k < bytes; k++) {
        int p = startBit + 8 * k;
        const unsigned char *b = msg->data + (p >> 3);
        unsigned window = (unsigned)(b[0] | b[1] << 8) >> (p & 7);
        out[k] = (unsigned char)window;
    }
    if (bits & 7)
        out[bytes - 1] &= (unsigned char)((1u << (bits & 7)) - 1);
    e->next = sv_deltaCache.head[number];
    sv_deltaCache.head[number] = sv_deltaCache.count++;
    sv_deltaCache.used += bytes + 1;
    KEST_ASSERT(sv_deltaCache.count <= DELTA_CACHE_ENTRIES && sv_deltaCache.used <= DELTA_CACHE_BYTES);
}

static void SV_WriteEntityDeltas(const snapshotFrame_t *from, const snapshotFrame_t *to, msg_t *msg)
{
    int oldCount = from ? from->entityCount : 0;
    int oldIndex = 0, newIndex = 0;
    // The frames' entities in ring order, walked by slot without a division
    // each.
    const int ringSize = svs.numSnapshotEntities;
    entityState_t *ring = svs.snapshotEntityRing;
    int oldSlot = oldCount ? (int)(SV_RingEntity(from, 0) - ring) : 0;
    int newSlot = to->entityCount ? (int)(SV_RingEntity(to, 0) - ring) : 0;
    const long long *ids = sv_ringIds && sv_ringIdCount == ringSize && ring ? sv_ringIds : NULL;
    const int *numbers = ids ? sv_ringNumbers : NULL;
    int oldNum = 9999, newNum = 9999;
    long long oldId = 0, newId = 0;
    auto readOld = [&]() {
        oldNum = oldIndex >= oldCount ? 9999 : numbers ? numbers[oldSlot] : ring[oldSlot].number;
        oldId = oldIndex < oldCount && ids ? ids[oldSlot] : 0;
    };
    auto readNew = [&]() {
        newNum = newIndex >= to->entityCount ? 9999 : numbers ? numbers[newSlot] : ring[newSlot].number;
        newId = newIndex < to->entityCount && ids ? ids[newSlot] : 0;
    };
    readOld();
    readNew();
    while (oldIndex < oldCount || newIndex < to->entityCount) {
        bool advanceOld = false, advanceNew = false;
        if (newNum == oldNum) {
            // Slots of one content id hold equal states: such a delta
            // writes nothing.
            if (!oldId || oldId != newId)
                SV_WriteEntityDelta(msg, newNum, &ring[oldSlot], &ring[newSlot], 0, oldId, newId, true);
            advanceOld = advanceNew = true;
        } else if (newNum < oldNum) {
            SV_WriteEntityDelta(msg, newNum, &sv.entityRecords[newNum].baseline, &ring[newSlot], 1,
                                DELTA_BASELINE_ID, newId, false);
            advanceNew = true;
        } else {
            SV_WriteEntityDelta(msg, oldNum, &ring[oldSlot], NULL, 1, oldId, 0, true);
            advanceOld = true;
        }
        if (advanceOld) {
            if (++oldIndex < oldCount && ++oldSlot == ringSize)
                oldSlot = 0;
            readOld();
        }
        if (advanceNew) {
            if (++newIndex < to->entityCount && ++newSlot == ringSize)
                newSlot = 0;
            readNew();
        }
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

static void SV_WriteSnapshotMessage(serverClient_t *client, msg_t *msg)
{
    int sequence = client->channel.outgoingSequence;
    snapshotFrame_t *frame = &client->snapshotFrames[sequence & PACKET_MASK];
    const snapshotFrame_t *base = NULL;
    int deltaNumber = 0;
    if (client->deltaBaseMessage > 0 && client->state == CS_ACTIVE) {
        int distance = sequence - client->deltaBaseMessage;
        if (distance <= 0) {
            // A base the server never sent: send everything.
        } else if (distance >= MAX_DELTA_DISTANCE) {
            Com_DeveloperPrint("%s: Delta request from out of date packet.\n", client->name);
        } else {
            base = &client->snapshotFrames[client->deltaBaseMessage & PACKET_MASK];
            deltaNumber = distance;
            if (base->firstEntity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
                Com_DeveloperPrint("%s: Delta request from out of date entities.\n", client->name);
                base = NULL;
                deltaNumber = 0;
            }
        }
    }

    MSG_WriteByte(msg, SVC_SNAPSHOT);
    MSG_WriteLong(msg, svs.time);
    MSG_WriteByte(msg, deltaNumber);
    int flags = svs.snapshotFlagBit;
    if (client->heldByRate)
        flags |= SNAPFLAG_RATE_DELAYED;
    if (client->state != CS_ACTIVE)
        flags |= SNAPFLAG_NOT_ACTIVE;
    MSG_WriteByte(msg, flags);
    MSG_WriteByte(msg, frame->areaByteCount);
    MSG_WriteBytes(msg, frame->areaBits, frame->areaByteCount);
    MSG_WriteDeltaPlayer(msg, base ? &base->playerState : NULL, &frame->playerState);
    SV_WriteEntityDeltas(base, frame, msg);
    for (int i = 0; i < sv_padPackets->intValue; i++)
        MSG_WriteByte(msg, SVC_NOP);
}

// ---------------------------------------------------------------- sending

void SV_TransmitClientMessage(msg_t *msg, serverClient_t *client)
{
    snapshotFrame_t *frame = &client->snapshotFrames[client->channel.outgoingSequence & PACKET_MASK];
    frame->messageSize = msg->cursize;
    frame->sentTime = svs.time;
    frame->ackTime = -1;
    SV_ChannelSend(client, msg);

    netAddress_t adr = client->channel.remoteAddress;
    if (adr.type == ADDR_LOOPBACK || Sys_AddressIsLocalNet(adr)) {
        client->snapshotDueTime = svs.time - 1;
        return;
    }
    int delay = SV_MessageDelayForRate(client, frame->messageSize);
    if (delay < client->snapshotInterval) {
        delay = client->snapshotInterval;
        client->heldByRate = 0;
    } else {
        client->heldByRate = 1;
    }
    client->snapshotDueTime = svs.time + delay;
    // A client still connecting gets at most one message a second.
    if (client->state != CS_ACTIVE && !client->downloadName[0] && client->snapshotDueTime < svs.time + 1000)
        client->snapshotDueTime = svs.time + 1000;
}

void SV_SnapshotToClient(serverClient_t *client)
{
    SV_FillSnapshotFrame(client);
    if (client->entity && (client->entity->r.serverFlags & SVF_BOT))
        return;

    unsigned char buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    SV_WriteClientSnapshot(client, &msg);
    SV_TransmitClientMessage(&msg, client);
    sv_frameBytes += msg.cursize;
    sv_frameUncompressedBytes += msg.bitsWritten / 8;
    sv_frameClientsSent++;
}

void SV_WriteClientSnapshot(serverClient_t *client, msg_t *msg)
{
    msg->allowOverflow = 1;
    MSG_WriteLong(msg, client->clientCommandSequence);
    SV_WritePendingReliable(client, msg);
    SV_WriteSnapshotMessage(client, msg);
    if (msg->overflowed) {
        Com_ConsolePrint("WARNING: msg overflowed for %s\n", client->name);
        SV_WriteCommandsMessage(client, msg);
    }
}

void SV_WriteCommandsMessage(serverClient_t *client, msg_t *msg)
{
    // Keep the header the client reads first, and the reliable commands
    // when they fit alone.
    msg->allowOverflow = 1;
    MSG_Reset(msg);
    MSG_WriteLong(msg, client->clientCommandSequence);
    SV_WritePendingReliable(client, msg);
    if (msg->overflowed) {
        MSG_Reset(msg);
        MSG_WriteLong(msg, client->clientCommandSequence);
    }
}

// A client's game takes the server's commands only up to a snapshot's
// mark: a playing client gets its last snapshot once more, written from the
// server's own copy of it (the game's entities are not read again), so that
// its game acts on the commands just written before it.
static void SV_RepeatLastSnapshot(serverClient_t *client, msg_t *msg)
{
    int sequence = client->channel.outgoingSequence;
    if (client->state != CS_ACTIVE || msg->overflowed || sequence < 1)
        return;
    const snapshotFrame_t *last = &client->snapshotFrames[(sequence - 1) & PACKET_MASK];
    // Its entities must still be in the ring.
    if (last->firstEntity <= svs.nextSnapshotEntities - svs.numSnapshotEntities)
        return;
    client->snapshotFrames[sequence & PACKET_MASK] = *last;
    SV_WriteSnapshotMessage(client, msg);
    if (msg->overflowed)
        SV_WriteCommandsMessage(client, msg);
}

void SV_CommandsToClient(serverClient_t *client)
{
    unsigned char buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    SV_WriteCommandsMessage(client, &msg);
    SV_RepeatLastSnapshot(client, &msg);
    SV_TransmitClientMessage(&msg, client);
}

static void SV_UpdateBandwidthStatistics(void)
{
    if (!sv_showAverageBPS->intValue || !sv_frameClientsSent)
        return;
    sv.bpsWindow[sv.bpsWindowSteps] = sv_frameBytes;
    sv.ubpsWindow[sv.bpsWindowSteps] = sv_frameUncompressedBytes;
    if (sv_frameBytes > sv.bpsMaxBytes)
        sv.bpsMaxBytes = sv_frameBytes;
    if (sv_frameUncompressedBytes > sv.ubpsMaxBytes)
        sv.ubpsMaxBytes = sv_frameUncompressedBytes;
    if (++sv.bpsWindowSteps < BPS_WINDOW)
        return;

    float average = 0, uncompressed = 0;
    for (int i = 0; i < BPS_WINDOW; i++) {
        average += sv.bpsWindow[i];
        uncompressed += sv.ubpsWindow[i];
    }
    average /= BPS_WINDOW;
    uncompressed /= BPS_WINDOW;
    float ratio = uncompressed > 0 ? (1 - average / uncompressed) * 100 : 0;
    sv.bpsTotalRatio += ratio;
    sv.bpsTotalRatioCount++;
    Com_DeveloperPrint("bpspc(%2.0f) bps(%2.0f) pk(%i) ubps(%2.0f) upk(%i) cr(%2.2f) acr(%2.2f)\n",
                       average / sv_frameClientsSent, average, sv.bpsMaxBytes, uncompressed, sv.ubpsMaxBytes,
                       ratio, sv.bpsTotalRatio / sv.bpsTotalRatioCount);
    sv.bpsWindowSteps = 0;
    sv.bpsMaxBytes = 0;
    sv.ubpsMaxBytes = 0;
}

void SV_BeginFillPass(void)
{
    SV_ForgetEntityDeltas();
    sv_fillPass = 0;
    if (sv_deltaCache.enabled)
        sv_fillPass = ++sv_fillPassCount ? sv_fillPassCount : ++sv_fillPassCount;
}

void SV_EndFillPass(void)
{
    sv_fillPass = 0;
}

void SV_SendSnapshots(void)
{
    SV_BeginFillPass();
    sv_frameBytes = 0;
    sv_frameUncompressedBytes = 0;
    sv_frameClientsSent = 0;
    for (int i = 0; svs.clients && i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE || cl->snapshotDueTime > svs.time)
            continue;
        if (cl->channel.unsentFragments) {
            cl->snapshotDueTime = svs.time + SV_MessageDelayForRate(cl, cl->channel.unsentLength -
                                                                            cl->channel.unsentFragmentStart);
            SV_ChannelSendNextFragment(cl);
            continue;
        }
        SV_SnapshotToClient(cl);
    }
    SV_EndFillPass();
    SV_UpdateBandwidthStatistics();
}
