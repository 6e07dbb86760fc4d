// The navigation file: reading with a check of every number it holds,
// writing, the header scrambler and byte order.
#include <limits.h>
#include <string.h>

#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Record size of each lump, in lump order.
static const int aas_lumpRecordSize[AAS_FILE_LUMPS] = {
    sizeof(aasBBox_t),         sizeof(vector3_t),         sizeof(aasPlane_t), sizeof(aasEdge_t),
    sizeof(int32_t),           sizeof(aasFace_t),         sizeof(int32_t),    sizeof(aasArea_t),
    sizeof(aasAreaSettings_t), sizeof(aasReachability_t), sizeof(aasNode_t),  sizeof(aasPortal_t),
    sizeof(int32_t),           sizeof(aasCluster_t),
};

// The count and data fields of a lump in the world record.
static void AAS_LumpFields(aasWorld_t *w, int lump, int **count, void ***data)
{
    // Every pass over the lumps (loading, freeing, swapping, writing) goes through this switch, so
    // a lump's count and pointer are paired in one place. The addresses of the fields are handed
    // out, not their values, which lets a caller both read and replace them.
    switch (lump) {
    case AASLUMP_BBOXES:
        *count = &w->numBBoxes;
        *data = (void **)&w->bboxes;
        break;
    case AASLUMP_VERTEXES:
        *count = &w->numVertexes;
        *data = (void **)&w->vertexes;
        break;
    case AASLUMP_PLANES:
        *count = &w->numPlanes;
        *data = (void **)&w->planes;
        break;
    case AASLUMP_EDGES:
        *count = &w->numEdges;
        *data = (void **)&w->edges;
        break;
    case AASLUMP_EDGEINDEX:
        *count = &w->edgeIndexSize;
        *data = (void **)&w->edgeIndex;
        break;
    case AASLUMP_FACES:
        *count = &w->numFaces;
        *data = (void **)&w->faces;
        break;
    case AASLUMP_FACEINDEX:
        *count = &w->faceIndexSize;
        *data = (void **)&w->faceIndex;
        break;
    case AASLUMP_AREAS:
        *count = &w->numAreas;
        *data = (void **)&w->areas;
        break;
    case AASLUMP_AREASETTINGS:
        *count = &w->numAreaSettings;
        *data = (void **)&w->areaSettings;
        break;
    case AASLUMP_REACHABILITY:
        *count = &w->reachabilitySize;
        *data = (void **)&w->reachability;
        break;
    case AASLUMP_NODES:
        *count = &w->numNodes;
        *data = (void **)&w->nodes;
        break;
    case AASLUMP_PORTALS:
        *count = &w->numPortals;
        *data = (void **)&w->portals;
        break;
    case AASLUMP_PORTALINDEX:
        *count = &w->portalIndexSize;
        *data = (void **)&w->portalIndex;
        break;
    // The clusters are the last lump and take the default, so both results are set whatever the
    // number; callers pass 0 to 13.
    default:
        *count = &w->numClusters;
        *data = (void **)&w->clusters;
        break;
    }
}

// ---------------------------------------------------------------- scrambler and byte order

static int AAS_HostLittleEndian(void)
{
    // LittleLong leaves a number alone only where the host already has the file's byte order, so 1
    // comes back as 1 there and as 0x01000000 on a big-endian host.
    return LittleLong(1) == 1;
}

// XOR with a byte derived from the position in the scrambled range; its own
// inverse.
void AAS_DataScramble(unsigned char *bytes, int length)
{
    // The position counts from the start of the range passed in, not of the file, so reader and
    // writer must pass the same range. Position 0 gives 101; position 8 gives (296 + 101) ^ 1 =
    // 396, cut to the byte 140.
    for (int i = 0; i < length; i++)
        bytes[i] ^= (unsigned char)((i * 37 + 101) ^ (i >> 3));
}

// Floats go through here too: their four bytes are reversed as a plain word, without any
// conversion of the value.
static void AAS_SwapWords(void *data, int words)
{
    int32_t *w = (int32_t *)data;
    for (int i = 0; i < words; i++)
        w[i] = LittleLong(w[i]);
}

// Every record is 32-bit words but the reachability's travel time.
static void AAS_SwapWorld(aasWorld_t *w)
{
    for (int lump = 0; lump < AAS_FILE_LUMPS; lump++) {
        int *count;
        void **data;
        AAS_LumpFields(w, lump, &count, &data);
        // A lump without data is skipped. AAS_WriteLump relies on this when it passes a world that
        // holds a single lump.
        if (!*data)
            continue;
        if (lump == AASLUMP_REACHABILITY) {
            for (int i = 0; i < *count; i++) {
                aasReachability_t *r = &w->reachability[i];
                // The first ten words are the three numbers, the two points and the travel type,
                // 40 of the 44 bytes. The travel time is a 16-bit half of the last word, and
                // swapping that whole word would move it into the padding.
                AAS_SwapWords(r, 10);
                r->travelTime = (uint16_t)LittleShort((short)r->travelTime);
            }
        } else {
            // The record size turns the count into words: 3 planes of 20 bytes are 60 bytes, so 15
            // words.
            AAS_SwapWords(*data, *count * aas_lumpRecordSize[lump] / 4);
        }
    }
}

// The swap is done in place and is its own inverse, so on a big-endian host it must run exactly
// once per load; a second call would put the numbers back into file order.
void AAS_SwapNavigationData(void)
{
    if (AAS_HostLittleEndian())
        return;
    AAS_SwapWorld(aasworld);
}

// ---------------------------------------------------------------- checking

static int AAS_Bad(const char *path, const char *what, int index)
{
    // The constant result lets a check print and fail in a single return statement.
    AAS_PrintFatal("aas file %s: %s %d refers outside the file\n", path, what, index);
    return 1;
}

// first .. first + count within 0 .. size.
static int AAS_RangeOk(int first, int count, int size)
{
    // The count is compared with what is left after first, because first + count could overflow on
    // numbers taken from a file. With size 15, first 10 and count 5 pass and count 6 fails; an
    // empty range may start at size itself.
    return first >= 0 && count >= 0 && first <= size && count <= size - first;
}

static int AAS_SignedOk(int n, int size)
{
    // The sign is ignored and only the magnitude must be below size: with size 8, 7 and -7 pass, 8
    // and -8 fail. INT_MIN is refused first because it has no positive counterpart and negating it
    // would overflow.
    return n != INT_MIN && (n < 0 ? -n : n) < size;
}

// Needs the world in host byte order. The first bad number ends the check. The order of the loops
// matters: a number is used as an index here only after an earlier loop, or an earlier test in the
// same condition, has bounded it.
int AAS_CheckNavigationData(const char *path)
{
    aasWorld_t *w = aasworld;
    // Edge and face 0 are unused dummies (an optimised world keeps them
    // with no vertexes); indexes never name them.
    for (int i = 1; i < w->numEdges; i++) {
        for (int k = 0; k < 2; k++) {
            if (w->edges[i].v[k] < 0 || w->edges[i].v[k] >= w->numVertexes)
                return AAS_Bad(path, "edge", i);
        }
    }
    for (int i = 0; i < w->edgeIndexSize; i++) {
        if (!w->edgeIndex[i] || !AAS_SignedOk(w->edgeIndex[i], w->numEdges))
            return AAS_Bad(path, "edge index", i);
    }
    // Setting the lowest bit names the higher plane of a pair, so one comparison covers both:
    // planes 6 and 7 each need at least 8 planes. Unlike the edges, face 0 is checked as well.
    for (int i = 0; i < w->numFaces; i++) {
        const aasFace_t *f = &w->faces[i];
        // The partner plane (number XOR 1) must exist too.
        if (f->planeNum < 0 || (f->planeNum | 1) >= w->numPlanes ||
            !AAS_RangeOk(f->firstEdge, f->numEdges, w->edgeIndexSize) || f->frontArea < 0 ||
            f->frontArea >= w->numAreas || f->backArea < 0 || f->backArea >= w->numAreas)
            return AAS_Bad(path, "face", i);
    }
    for (int i = 0; i < w->faceIndexSize; i++) {
        if (!w->faceIndex[i] || !AAS_SignedOk(w->faceIndex[i], w->numFaces))
            return AAS_Bad(path, "face index", i);
    }
    // Settings are looked up by area number, so each area needs an entry. Surplus entries are
    // allowed, and the loops below check those too.
    if (w->numAreas > 0 && w->numAreaSettings < w->numAreas)
        return AAS_Bad(path, "area settings count", w->numAreaSettings);
    for (int i = 0; i < w->numAreas; i++) {
        const aasArea_t *a = &w->areas[i];
        if (!AAS_RangeOk(a->firstFace, a->numFaces, w->faceIndexSize))
            return AAS_Bad(path, "area", i);
    }
    for (int i = 0; i < w->numAreaSettings; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        // A step is stored in one byte, so 256 reachabilities, numbered 0 to 255, are the most an
        // area can have. A negative count passes this test and is refused by the range test below.
        if (s->numReachableAreas > AAS_MAX_AREA_REACHABILITIES) {
            AAS_PrintFatal("aas file %s: area %d has %d reachabilities, more than %d\n", path, i,
                           s->numReachableAreas, AAS_MAX_AREA_REACHABILITIES);
            return 1;
        }
        // The cluster field is judged by its sign: 3 needs at least 4 clusters, -3 at least 4
        // portals, and 0 names neither and passes. INT_MIN is excluded before the portal number is
        // formed by negation.
        if (!AAS_RangeOk(s->firstReachableArea, s->numReachableAreas, w->reachabilitySize) ||
            (AAS_ClusterFieldIsCluster(s->cluster) && s->cluster >= w->numClusters) ||
            (AAS_ClusterFieldIsPortal(s->cluster) &&
             (s->cluster == INT_MIN || AAS_PortalOfClusterField(s->cluster) >= w->numPortals)) ||
            s->clusterAreaNum < 0)
            return AAS_Bad(path, "area settings", i);
    }
    for (int i = 0; i < w->reachabilitySize; i++) {
        const aasReachability_t *r = &w->reachability[i];
        if (r->areaNum < 0 || r->areaNum >= w->numAreas)
            return AAS_Bad(path, "reachability", i);
        // Face and edge numbers are checked only for travel types whose link numbers refer to
        // geometry; for other types they are left unchecked. Zero means no face or edge here, and
        // a negative number is judged by its magnitude.
        if (AAS_LinkNumbersAreGeometry(r->travelType) && ((r->faceNum && !AAS_SignedOk(r->faceNum, w->numFaces)) ||
                         (r->edgeNum && !AAS_SignedOk(r->edgeNum, w->numEdges))))
            return AAS_Bad(path, "reachability", i);
    }
    // Each link belongs to one area: ranges that overlap would hand one
    // link to several areas, and what is sized by the table's length
    // (the reversed links of routing) would be overrun.
    if (w->reachabilitySize > 0) {
        // One byte per reachability marks it as claimed. The ranges were bounded in the loop over
        // the settings above, so the writes below stay inside the block.
        unsigned char *owned = (unsigned char *)BotMem_AllocCleared(w->reachabilitySize);
        int bad = -1;
        for (int i = 0; i < w->numAreaSettings && bad < 0; i++) {
            const aasAreaSettings_t *s = &w->areaSettings[i];
            for (int n = 0; n < s->numReachableAreas; n++) {
                // The value before the increment is tested: the first area to claim a link sees 0,
                // a second one sees 1 and is reported. Ranges 0 to 3 and 3 to 5, for instance,
                // collide on link 3.
                if (owned[s->firstReachableArea + n]++) {
                    bad = i;
                    break;
                }
            }
        }
        // The block is released before the result is acted on, so the failing path frees it as
        // well.
        BotMem_Free(owned);
        if (bad >= 0)
            return AAS_Bad(path, "area settings", bad);
    }
    // Numbers inside clusters stay inside them.
    for (int i = 0; i < w->numAreaSettings; i++) {
        // The cluster number was bounded in the earlier loop over the settings, so it can index
        // the clusters here.
        const aasAreaSettings_t *s = &w->areaSettings[i];
        if (AAS_ClusterFieldIsCluster(s->cluster) && s->clusterAreaNum >= w->clusters[s->cluster].numAreas)
            return AAS_Bad(path, "area settings", i);
    }
    for (int i = 0; i < w->numPortals; i++) {
        const aasPortal_t *p = &w->portals[i];
        // Full portal checks come further down, so the cluster numbers are bounded here before
        // they are used as indexes; a portal that fails these tests is passed over now and refused
        // there. A side whose cluster is 0 has no area number to compare.
        if (p->frontCluster >= 0 && p->frontCluster < w->numClusters && p->backCluster >= 0 &&
            p->backCluster < w->numClusters &&
            ((p->frontCluster && p->clusterAreaNum[0] >= w->clusters[p->frontCluster].numAreas) ||
             (p->backCluster && p->clusterAreaNum[1] >= w->clusters[p->backCluster].numAreas)))
            return AAS_Bad(path, "portal", i);
    }
    for (int i = 0; i < w->numNodes; i++) {
        const aasNode_t *n = &w->nodes[i];
        if (n->planeNum < 0 || n->planeNum >= w->numPlanes)
            return AAS_Bad(path, "node", i);
        for (int k = 0; k < 2; k++) {
            int c = n->children[k];
            // A positive child is a node; zero or a negative child is an area, its number negated.
            // With 5 areas, -4 is the last valid one and -5 is refused. INT_MIN is caught before
            // the negation.
            if (c > 0 ? c >= w->numNodes : (c == INT_MIN || -c >= w->numAreas))
                return AAS_Bad(path, "node", i);
        }
    }
    // A tree: no node is entered twice and none leads back to the root, so
    // every descent from node 1 ends.
    if (w->numNodes > 0) {
        // One byte per node records that some parent leads to it. The children were bounded in the
        // loop above, so they can index this block.
        unsigned char *entered = (unsigned char *)BotMem_AllocCleared(w->numNodes);
        int bad = -1;
        for (int i = 0; i < w->numNodes && bad < 0; i++) {
            for (int k = 0; k < 2; k++) {
                int c = w->nodes[i].children[k];
                if (c <= 0)
                    continue;
                // Node 1 is the root and may have no parent, any other node at most one. If node 1
                // leads to 2 and 3 and node 2 also leads to 3, the second entry into 3 marks node
                // 2 as bad. A loop reachable from the root would need such a second entry or a way
                // back to the root.
                if (c == 1 || entered[c]) {
                    bad = i;
                    break;
                }
                entered[c] = 1;
            }
        }
        BotMem_Free(entered);
        if (bad >= 0)
            return AAS_Bad(path, "node", bad);
    }
    for (int i = 0; i < w->numPortals; i++) {
        const aasPortal_t *p = &w->portals[i];
        if (p->areaNum < 0 || p->areaNum >= w->numAreas || p->frontCluster < 0 ||
            p->frontCluster >= w->numClusters || p->backCluster < 0 || p->backCluster >= w->numClusters ||
            p->clusterAreaNum[0] < 0 || p->clusterAreaNum[1] < 0)
            return AAS_Bad(path, "portal", i);
    }
    for (int i = 0; i < w->portalIndexSize; i++) {
        if (w->portalIndex[i] < 0 || w->portalIndex[i] >= w->numPortals)
            return AAS_Bad(path, "portal index", i);
    }
    // Routing sizes a block per cluster by its area count: the counts stay
    // within the world's own. An area is in at most one cluster and a
    // portal in two, so together they hold at most the world's areas plus
    // its portals; a cluster's portals are portals of the world.
    int64_t clusterAreas = 0;
    for (int i = 0; i < w->numClusters; i++) {
        const aasCluster_t *c = &w->clusters[i];
        // The running total is 64 bits wide so that many large counts cannot overflow it. A
        // negative count adds nothing and is refused by the test below.
        clusterAreas += c->numAreas > 0 ? c->numAreas : 0;
        if (!AAS_RangeOk(c->firstPortal, c->numPortals, w->portalIndexSize) || c->numAreas < 0 ||
            c->numAreas > w->numAreas || c->numPortals > w->numPortals || c->numReachabilityAreas < 0 ||
            c->numReachabilityAreas > c->numAreas || clusterAreas > (int64_t)w->numAreas + w->numPortals)
            return AAS_Bad(path, "cluster", i);
    }
    return 0;
}

// ---------------------------------------------------------------- reading

void AAS_FreeNavigationData(void)
{
    // Clearing each pointer and count makes a repeated call harmless and leaves loops over the
    // world with nothing to visit. The checksum, the names and the entity and routing state are
    // not touched.
    aasWorld_t *w = aasworld;
    for (int lump = 0; lump < AAS_FILE_LUMPS; lump++) {
        int *count;
        void **data;
        AAS_LumpFields(w, lump, &count, &data);
        if (*data)
            BotMem_Free(*data);
        *data = nullptr;
        *count = 0;
    }
    w->loaded = 0;
    w->initialised = 0;
    w->saveFile = 0;
}

// State of one load: the file length bounds every lump, and the reached offset tells whether a
// seek is needed.
typedef struct {
    int handle;
    int fileLength;
    int reached; // offset sequential reading has come to
} aasReader_t;

// The lump's bytes, or null: for an empty lump, and after a failure (the
// file is then closed and the world's data freed).
static void *AAS_LoadLump(aasReader_t *r, int offset, int length, const char *path)
{
    // An empty lump returns before its offset is looked at, so that offset need not be valid and
    // does not count as a break in the sequence.
    if (!length)
        return nullptr;
    // The offset is bounded before it is subtracted, so the remaining length is not negative and
    // no sum can overflow. In a file of 1000 bytes, a lump at 900 may hold 100 bytes but not 101.
    if (offset < 0 || length < 0 || offset > r->fileLength || length > r->fileLength - offset) {
        AAS_PrintFatal("aas lump at %d of %d bytes lies outside %s\n", offset, length, path);
        goto fail;
    }
    // Files from AAS_WriteNavigationFile hold their lumps back to back after the header, so they
    // load without a seek. Another layout still loads, after a warning; the offset counts from the
    // start of the file.
    if (offset != r->reached) {
        botimport.Print(BOTPRINT_WARNING, "AAS file not sequentially read\n");
        if (botimport.FS_Seek(r->handle, offset, 2)) {
            AAS_PrintFatal("can't seek to aas lump\n");
            goto fail;
        }
    }
    {
        void *data = BotMem_HunkAllocCleared(length + 1);
        // A short read is a failure as well. This block is not in the world record yet, so it has
        // to be freed here.
        if (botimport.FS_Read(data, length, r->handle) != length) {
            BotMem_Free(data);
            AAS_PrintFatal("can't read aas lump from %s\n", path);
            goto fail;
        }
        r->reached = offset + length;
        return data;
    }
// Lumps loaded earlier already hang in the world, so the whole world is released, not just this
// lump. The file is closed here too, and the caller must not close it again.
fail:
    AAS_FreeNavigationData();
    botimport.FS_CloseHandle(r->handle);
    return nullptr;
}

static int AAS_ReadInt(const unsigned char *p)
{
    // Put together from single bytes, lowest first, so the result does not depend on the host's
    // byte order. The unsigned casts keep a top byte of 0x80 or more from being shifted into a
    // sign bit.
    return (int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The same 32 bits may be printed signed or unsigned: "-1" and "4294967295" both give -1. Reading
// stops at the first character that is not a digit, and text without digits gives 0.
static int AAS_ParseChecksum(const char *text)
{
    // Signed decimal; wider than an int so a large unsigned text wraps
    // like the number it was printed from.
    long long value = 0;
    int negative = 0;
    while (*text == ' ' || *text == '\t')
        text++;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Stopping once the value exceeds 32 bits keeps an overlong text from overflowing the
        // wider type.
        if (value > 0xffffffffLL)
            break;
    }
    return (int)(uint32_t)(negative ? -value : value);
}

int AAS_LoadNavigationFile(const char *path)
{
    botimport.Print(BOTPRINT_MESSAGE, "trying to load %s\n", path);
    // The old world goes before the new file is opened, so a failed load leaves no world rather
    // than the previous one.
    AAS_FreeNavigationData();

    aasReader_t r;
    r.fileLength = botimport.FS_FOpenFile(path, &r.handle, 0);
    if (!r.handle) {
        AAS_PrintFatal("can't open %s\n", path);
        return BOTLIB_NAV_CANNOT_OPEN;
    }
    unsigned char header[AAS_FILE_HEADER_SIZE];
    // Clearing first lets the ident and version be compared before the length is: bytes that a
    // short file did not supply are zero, not leftovers from the stack.
    memset(header, 0, sizeof(header));
    int got = botimport.FS_Read(header, AAS_FILE_HEADER_SIZE, r.handle);
    if (memcmp(header, AAS_FILE_IDENT, 4)) {
        AAS_PrintFatal("%s is not an AAS file\n", path);
        botimport.FS_CloseHandle(r.handle);
        return BOTLIB_NAV_WRONG_ID;
    }
    int version = AAS_ReadInt(header + 4);
    if (version != AAS_FILE_VERSION) {
        AAS_PrintFatal("aas file %s is version %i, not %i\n", path, version, AAS_FILE_VERSION);
        botimport.FS_CloseHandle(r.handle);
        return BOTLIB_NAV_WRONG_VERSION;
    }
    if (got != AAS_FILE_HEADER_SIZE) {
        AAS_PrintFatal("aas file %s is shorter than its header\n", path);
        botimport.FS_CloseHandle(r.handle);
        return BOTLIB_NAV_LUMP_FAILED;
    }
    // Ident and version were readable as they stood. The remaining 116 bytes, the checksum and the
    // lump table, must be unscrambled before they are read.
    AAS_DataScramble(header + AAS_FILE_SCRAMBLED_FROM, AAS_FILE_HEADER_SIZE - AAS_FILE_SCRAMBLED_FROM);

    aasWorld_t *w = aasworld;
    // The map's checksum is kept in the world even when the file does not match, and
    // AAS_WriteNavigationFile later stores it in the header.
    w->checksum = AAS_ParseChecksum(BotLibVar_Text("sv_mapChecksum"));
    if (AAS_ReadInt(header + 8) != w->checksum) {
        AAS_PrintFatal("aas file %s is out of date\n", path);
        botimport.FS_CloseHandle(r.handle);
        return BOTLIB_NAV_WRONG_VERSION;
    }

    r.reached = AAS_FILE_HEADER_SIZE;
    // The table holds an offset and a length for each lump: lump 0 at bytes 12 and 16, lump 13 at
    // 116 and 120, which ends exactly at 124. The count is rounded down, so 50 bytes of 20-byte
    // planes count as 2.
    for (int lump = 0; lump < AAS_FILE_LUMPS; lump++) {
        int offset = AAS_ReadInt(header + 12 + lump * 8);
        int length = AAS_ReadInt(header + 16 + lump * 8);
        int *count;
        void **data;
        AAS_LumpFields(w, lump, &count, &data);
        *data = AAS_LoadLump(&r, offset, length, path);
        // A null pointer alone may just mean an empty lump; only together with a non-zero length
        // is it a failure.
        if (!*data && length) {
            // The lump loader has closed the file and freed what was read.
            return BOTLIB_NAV_LUMP_FAILED;
        }
        *count = length / aas_lumpRecordSize[lump];
    }
    botimport.FS_CloseHandle(r.handle);
    // The swap has to come before the check, which compares the numbers in host order.
    AAS_SwapNavigationData();
    if (AAS_CheckNavigationData(path)) {
        AAS_FreeNavigationData();
        return BOTLIB_NAV_LUMP_FAILED;
    }
    // Set only once all the checks have passed, so a world marked loaded has indexes that stay
    // within its tables.
    w->loaded = 1;
    return BOTLIB_OK;
}

// ---------------------------------------------------------------- writing

static void AAS_WriteInt(unsigned char *p, int v)
{
    // Lowest byte first on any host, the counterpart of AAS_ReadInt.
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static int AAS_WriteLump(int handle, const void *data, int length, int lump)
{
    // A lump without data counts as written.
    if (length <= 0)
        return 1;
    if (AAS_HostLittleEndian())
        return botimport.FS_Write(data, length, handle) == length;
    // Convert a copy: routing goes on using the world in host order.
    void *copy = BotMem_Alloc(length);
    memcpy(copy, data, length);
    // A zeroed world holding only this lump lets AAS_SwapWorld do the conversion: the other lumps
    // have null data and are skipped.
    aasWorld_t tmp;
    memset(&tmp, 0, sizeof(tmp));
    int *count;
    void **field;
    AAS_LumpFields(&tmp, lump, &count, &field);
    *count = length / aas_lumpRecordSize[lump];
    *field = copy;
    AAS_SwapWorld(&tmp);
    // The result is kept so that the copy is freed whether or not the write succeeded.
    int ok = botimport.FS_Write(copy, length, handle) == length;
    BotMem_Free(copy);
    return ok;
}

int AAS_WriteNavigationFile(const char *path)
{
    botimport.Print(BOTPRINT_MESSAGE, "writing %s\n", path);
    aasWorld_t *w = aasworld;
    unsigned char header[AAS_FILE_HEADER_SIZE];
    memset(header, 0, sizeof(header));
    memcpy(header, AAS_FILE_IDENT, 4);
    AAS_WriteInt(header + 4, AAS_FILE_VERSION);
    AAS_WriteInt(header + 8, w->checksum);

    int handle = 0;
    botimport.FS_FOpenFile(path, &handle, 1);
    if (!handle) {
        botimport.Print(BOTPRINT_ERROR, "error opening %s\n", path);
        return 0;
    }
    // This first header only reserves the 124 bytes: its lump table is still zero and nothing is
    // scrambled. The final one replaces it once the offsets are known.
    int ok = botimport.FS_Write(header, AAS_FILE_HEADER_SIZE, handle) == AAS_FILE_HEADER_SIZE;
    int offset = AAS_FILE_HEADER_SIZE;
    for (int lump = 0; lump < AAS_FILE_LUMPS; lump++) {
        int *count;
        void **data;
        AAS_LumpFields(w, lump, &count, &data);
        // A lump with a null pointer is entered with length 0, whatever its count says.
        int length = *data ? *count * aas_lumpRecordSize[lump] : 0;
        AAS_WriteInt(header + 12 + lump * 8, offset);
        AAS_WriteInt(header + 16 + lump * 8, length);
        if (ok)
            ok = AAS_WriteLump(handle, *data, length, lump);
        // Offsets simply add up: with 2 boxes of 32 bytes, lump 0 starts at 124 and lump 1 at 188.
        // An empty lump shares its offset with the next one, so the reader's sequence is unbroken.
        offset += length;
    }
    // Scrambling waits until the table is complete, since values written into it afterwards would
    // stay plain and be garbled on loading.
    AAS_DataScramble(header + AAS_FILE_SCRAMBLED_FROM, AAS_FILE_HEADER_SIZE - AAS_FILE_SCRAMBLED_FROM);
    // After a failed write the header is not rewritten; the file is still closed below and the
    // caller gets 0.
    if (ok)
        ok = botimport.FS_Seek(handle, 0, 2) == 0;
    if (ok)
        ok = botimport.FS_Write(header, AAS_FILE_HEADER_SIZE, handle) == AAS_FILE_HEADER_SIZE;
    botimport.FS_CloseHandle(handle);
    return ok;
}
