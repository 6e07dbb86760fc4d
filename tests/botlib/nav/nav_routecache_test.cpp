// The route cache file on a clustered builder world whose routing built its
// caches, visibility rows and ground points: written and read back field by
// field, the header's
// checksums against Python's binascii.crc_hqx, stale files ignored, and
// damaged files refused with nothing left behind.
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routecache.h"
#include "botlib/aas_visibility.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {

// A cache as the test sees it: every field but the pointers.
struct Cache {
    int size, cluster, areaNum, travelFlags;
    float time, origin[3], startTravelTime;
    std::vector<int> times, steps;
    bool operator==(const Cache &o) const
    {
        return size == o.size && cluster == o.cluster && areaNum == o.areaNum &&
               travelFlags == o.travelFlags && time == o.time && origin[0] == o.origin[0] &&
               origin[1] == o.origin[1] && origin[2] == o.origin[2] && startTravelTime == o.startTravelTime &&
               times == o.times && steps == o.steps;
    }
};

struct Snapshot {
    std::vector<std::vector<Cache>> portal, area; // per list, head first
    std::vector<std::string> rows;
    std::string points;
    bool operator==(const Snapshot &o) const
    {
        return portal == o.portal && area == o.area && rows == o.rows && points == o.points;
    }
};

Cache Describe(const aasRoutingCache_t *c)
{
    Cache d = { .size = c->size,
                .cluster = c->cluster,
                .areaNum = c->areaNum,
                .travelFlags = c->travelFlags,
                .time = c->time,
                .origin = { c->origin[0], c->origin[1], c->origin[2] },
                .startTravelTime = c->startTravelTime,
                .times = {},
                .steps = {} };
    int n = (c->size - AAS_ROUTING_CACHE_HEADER) / 3;
    for (int i = 0; i < n; i++) {
        d.times.push_back(c->travelTimes[i]);
        d.steps.push_back(c->reachabilities[i]);
    }
    return d;
}

std::vector<Cache> DescribeList(const aasRoutingCache_t *head)
{
    std::vector<Cache> out;
    for (const aasRoutingCache_t *c = head; c; c = c->next) {
        if (c->next) {
            EXPECT_EQ(c->next->prev, c);
        }
        EXPECT_EQ((const unsigned char *)c->reachabilities,
                  (const unsigned char *)c + AAS_ROUTING_CACHE_HEADER + 2 * ((c->size - 52) / 3));
        out.push_back(Describe(c));
    }
    return out;
}

Snapshot Take(const aasWorld_t *w)
{
    const aasRouting_t *r = AAS_Routing();
    Snapshot s;
    for (int a = 0; a < w->numAreas; a++)
        s.portal.push_back(DescribeList(r->portalCache[a]));
    for (int c = 1; c < w->numClusters; c++) {
        for (int i = 0; i < w->clusters[c].numAreas; i++)
            s.area.push_back(DescribeList(r->clusterAreaCache[c][i]));
    }
    for (int a = 0; a < w->numAreas; a++) {
        const unsigned char *row = r->areaVisibility ? r->areaVisibility[a] : nullptr;
        std::string bytes;
        // Rows are {value, count} pairs covering every area.
        for (int covered = 0, k = 0; row && covered < w->numAreas; k += 2) {
            bytes += std::string((const char *)row + k, 2);
            covered += row[k + 1];
        }
        if (row) {
            EXPECT_EQ((int)bytes.size(), r->areaVisibilitySize[a]) << a;
        }
        s.rows.push_back(bytes);
    }
    if (r->areaWaypoints)
        s.points = std::string((const char *)r->areaWaypoints, w->numAreas * sizeof(vector3_t));
    return s;
}

bool Empty(const aasWorld_t *w)
{
    const aasRouting_t *r = AAS_Routing();
    for (int a = 0; a < w->numAreas; a++) {
        if (r->portalCache[a])
            return false;
    }
    for (int c = 1; c < w->numClusters; c++) {
        for (int i = 0; i < w->clusters[c].numAreas; i++) {
            if (r->clusterAreaCache[c][i])
                return false;
        }
    }
    return !r->areaVisibility && !r->areaVisibilitySize && !r->areaWaypoints && !r->decompressedVis;
}

size_t Count(const std::vector<std::vector<Cache>> &lists)
{
    size_t n = 0;
    for (const std::vector<Cache> &l : lists)
        n += l.size();
    return n;
}

class RouteCache : public Nav {
  protected:
    std::mt19937 rng{ 8125 };

    void SetUp() override
    {
        Nav::SetUp();
        // Two rooms joined by a doorway portal: clusters 1 and 2.
        std::vector<Box> boxes = { Box{ { 0, 0, 24 }, { 256, 256, 200 } },
                                   Box{ { 256, 96, 24 }, { 288, 160, 200 } },
                                   Box{ { 288, 0, 24 }, { 544, 256, 200 } } };
        ASSERT_TRUE(Build(BoxesJson(boxes), "rooms_b0.aas"));
        SetUpLibrary();
        ASSERT_EQ(be->BotLoadMap("rooms"), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        ASSERT_EQ(aasworld->numClusters, 3);
        ASSERT_EQ(aasworld->numPortals, 2);
        ASSERT_NE(AAS_Routing()->portalCache, nullptr);
        blhost::TakePrinted();
    }

    void Push(aasRoutingCache_t **head, aasRoutingCache_t *c)
    {
        c->next = *head;
        if (*head)
            (*head)->prev = c;
        *head = c;
        aasroutingstats.totalCacheMemory += c->size;
    }

    // Besides the caches routing built, a second cache under other travel
    // flags for every goal, so lists hold more than one.
    void Fill()
    {
        aasWorld_t *w = aasworld;
        aasRouting_t *r = AAS_Routing();
        auto copyHead = [&](aasRoutingCache_t **head) {
            if (!*head)
                return;
            aasRoutingCache_t *c = (aasRoutingCache_t *)BotMem_AllocCleared((*head)->size);
            memcpy(c, *head, (*head)->size);
            c->prev = c->next = nullptr;
            c->travelFlags ^= TFL_ROCKETJUMP;
            c->time = (float)(rng() % 1000) / 8;
            int n = (c->size - AAS_ROUTING_CACHE_HEADER) / 3;
            c->reachabilities = (unsigned char *)c + AAS_ROUTING_CACHE_HEADER + 2 * n;
            Push(head, c);
        };
        for (int a = 0; a < w->numAreas; a++)
            copyHead(&r->portalCache[a]);
        for (int c = 1; c < w->numClusters; c++) {
            for (int i = 0; i < w->clusters[c].numAreas; i++)
                copyHead(&r->clusterAreaCache[c][i]);
        }
    }

    void DropCaches()
    {
        aasWorld_t *w = aasworld;
        aasRouting_t *r = AAS_Routing();
        auto freeList = [](aasRoutingCache_t **head) {
            while (*head) {
                aasRoutingCache_t *n = (*head)->next;
                aasroutingstats.totalCacheMemory -= (*head)->size;
                BotMem_Free(*head);
                *head = n;
            }
        };
        for (int a = 0; a < w->numAreas; a++)
            freeList(&r->portalCache[a]);
        for (int c = 1; c < w->numClusters; c++) {
            for (int i = 0; i < w->clusters[c].numAreas; i++)
                freeList(&r->clusterAreaCache[c][i]);
        }
    }

    // What routing's release frees, keeping the list heads.
    void Drop()
    {
        DropCaches();
        AAS_FreeVisibility();
    }

    std::string File() const { return Path("rooms_b0.rcd"); }
};

int32_t Word(const std::string &data, size_t at)
{
    int32_t v;
    memcpy(&v, data.data() + at, 4);
    return v;
}

// binascii.crc_hqx(data, 0xFFFF) of each buffer.
std::vector<int> PythonCrcs(const std::string &dir, const std::vector<std::string> &buffers)
{
    std::string input;
    for (const std::string &b : buffers) {
        for (unsigned char c : b) {
            char h[3];
            snprintf(h, sizeof(h), "%02x", c);
            input += h;
        }
        input += "\n";
    }
    WriteWholeFile(dir + "/in.txt", input);
    WriteWholeFile(dir + "/crc.py", "import binascii, sys\nfor line in sys.stdin:\n"
                                    "    print(binascii.crc_hqx(bytes.fromhex(line.strip()), 0xFFFF))\n");
    std::vector<int> out;
    if (system(("python3 '" + dir + "/crc.py' < '" + dir + "/in.txt' > '" + dir + "/out.txt'").c_str()))
        return out;
    std::istringstream s(ReadWholeFile(dir + "/out.txt"));
    for (int v; s >> v;)
        out.push_back(v);
    return out;
}

// The offsets of the file's structural words, found by walking the format
// as written down, not by the reader.
struct Layout {
    std::vector<size_t> words; // 4-byte fields
    std::vector<size_t> bytes; // row count bytes
};

Layout Walk(const std::string &data, int numAreas)
{
    Layout l;
    for (size_t at = 0; at < RCD_HEADER_SIZE; at += 4)
        l.words.push_back(at);
    size_t at = RCD_HEADER_SIZE;
    int blocks = Word(data, 28) + Word(data, 32);
    for (int i = 0; i < blocks; i++) {
        l.words.push_back(at);     // size
        l.words.push_back(at + 8); // cluster
        at += (size_t)Word(data, at);
    }
    for (int a = 0; a < numAreas; a++) {
        int length = Word(data, at);
        l.words.push_back(at);
        for (int k = 1; k < length; k += 2)
            l.bytes.push_back(at + 4 + (size_t)k);
        at += 4 + (size_t)length;
    }
    EXPECT_EQ(at + (size_t)numAreas * 12, data.size()) << "the file ends with the ground points";
    return l;
}

} // namespace

TEST_F(RouteCache, CachesRowsAndPointsReadBackFieldByField)
{
    Fill();
    Snapshot before = Take(aasworld);
    int bytesBefore = aasroutingstats.totalCacheMemory;
    ASSERT_GT(Count(before.area), 0u);
    ASSERT_GT(Count(before.portal), 0u);
    AAS_SaveRouteCacheFile();
    EXPECT_EQ(blhost::TakePrinted(), "1:\nroute cache written to maps/rooms_b0.rcd\n");
    std::string data = ReadWholeFile(File());
    ASSERT_GE(data.size(), (size_t)RCD_HEADER_SIZE);
    EXPECT_EQ(data.substr(0, 4), "MERC");
    EXPECT_EQ(Word(data, 4), 12);
    EXPECT_EQ(Word(data, 8), aasworld->numAreas);
    EXPECT_EQ(Word(data, 12), aasworld->numClusters);
    EXPECT_EQ(Word(data, 28), (int)Count(before.portal));
    EXPECT_EQ(Word(data, 32), (int)Count(before.area));
    // No heap addresses go into the file.
    size_t at = RCD_HEADER_SIZE;
    for (int i = 0; i < Word(data, 28) + Word(data, 32); i++) {
        EXPECT_EQ(Word(data, at + 36) | Word(data, at + 40) | Word(data, at + 44), 0) << at;
        at += (size_t)Word(data, at);
    }
    Walk(data, aasworld->numAreas);

    // The three checksums, computed apart.
    const aasWorld_t *w = aasworld;
    std::vector<int> crcs = PythonCrcs(
        base,
        { std::string((const char *)w->areas, w->numAreas * sizeof(aasArea_t)),
          std::string((const char *)w->clusters, w->numClusters * sizeof(aasCluster_t)),
          std::string((const char *)w->reachability, w->reachabilitySize * sizeof(aasReachability_t)) });
    ASSERT_EQ(crcs.size(), 3u);
    EXPECT_EQ(Word(data, 16), crcs[0]);
    EXPECT_EQ(Word(data, 20), crcs[1]);
    EXPECT_EQ(Word(data, 24), crcs[2]);

    Drop();
    EXPECT_EQ(aasroutingstats.totalCacheMemory, 0);
    ASSERT_EQ(AAS_LoadRouteCacheFile(), 1) << blhost::TakePrinted();
    // Each block read goes to the head of its list, so lists come back
    // reversed.
    for (auto *lists : { &before.portal, &before.area }) {
        for (std::vector<Cache> &l : *lists)
            std::reverse(l.begin(), l.end());
    }
    EXPECT_TRUE(Take(aasworld) == before);
    EXPECT_EQ(aasroutingstats.totalCacheMemory, bytesBefore);
    EXPECT_NE(AAS_Routing()->decompressedVis, nullptr);
    EXPECT_EQ(blhost::TakePrinted(), "");
}

// A disk that cannot take the file keeps the old one byte for byte and
// leaves neither an empty nor a cut file, nor the one written beside it:
// the process's file size limit (a full disk that stops root as well, at
// the first byte or part way), and the new file a link to /dev/full (it
// opens, and the buffered bytes fail at the close). Each is a warning
// with the system's reason; with room again the file written is the same.
TEST_F(RouteCache, AFileTheDiskCannotTakeKeepsTheOldOne)
{
    Fill();
    AAS_SaveRouteCacheFile();
    blhost::TakePrinted();
    std::string whole = ReadWholeFile(File()), temp = File() + ".tmp";
    ASSERT_GT(whole.size(), 200u);
    const struct {
        bool old;      // an old file is there
        long limit;    // file size limit, -1: /dev/full
        const char *reason;
    } cases[] = {
        { false, 0, "File too large" },
        { true, 0, "File too large" },
        { true, 100, "File too large" },
        { false, -1, "No space left on device" },
        { true, -1, "No space left on device" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "old " << c.old << ", limit " << c.limit);
        remove(File().c_str());
        if (c.old)
            WriteWholeFile(File(), "old");
        if (c.limit < 0) {
            ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
        }
        struct rlimit before, limit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        limit = before;
        if (c.limit >= 0)
            limit.rlim_cur = (rlim_t)c.limit;
        void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        AAS_SaveRouteCacheFile();
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldSignal);
        EXPECT_EQ(blhost::TakePrinted(), std::string("2:couldn't write maps/rooms_b0.rcd: ") + c.reason + "\n");
        EXPECT_EQ(blhost::host.openFiles, 0);
        struct stat st;
        EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the file written beside is left";
        if (c.old) {
            EXPECT_EQ(ReadWholeFile(File()), "old");
        } else {
            EXPECT_NE(lstat(File().c_str(), &st), 0) << "a file is left";
        }
    }
    AAS_SaveRouteCacheFile();
    EXPECT_EQ(blhost::TakePrinted(), "1:\nroute cache written to maps/rooms_b0.rcd\n");
    EXPECT_TRUE(ReadWholeFile(File()) == whole);
}

// A route cache that cannot be opened for writing is said so by name, at
// fatal severity, and an old file stays as it was.
TEST_F(RouteCache, AFileThatCannotBeOpenedIsSaidSo)
{
    Fill();
    WriteWholeFile(File(), "old");
    blhost::TakePrinted();
    blhost::host.allowWrite = false;
    AAS_SaveRouteCacheFile();
    blhost::host.allowWrite = true;
    EXPECT_EQ(blhost::TakePrinted(), "4:Unable to open file: maps/rooms_b0.rcd\n");
    EXPECT_EQ(blhost::host.openFiles, 0);
    EXPECT_EQ(ReadWholeFile(File()), "old");
}

TEST_F(RouteCache, AWorldWithoutCachesStillStoresItsRowsAndPoints)
{
    Snapshot built = Take(aasworld);
    DropCaches();
    EXPECT_EQ(aasroutingstats.totalCacheMemory, 0);
    AAS_SaveRouteCacheFile();
    std::string data = ReadWholeFile(File());
    EXPECT_EQ(Word(data, 28), 0);
    EXPECT_EQ(Word(data, 32), 0);
    size_t rows = 0;
    for (const std::string &r : built.rows)
        rows += 4 + r.size();
    EXPECT_EQ(data.size(), RCD_HEADER_SIZE + rows + aasworld->numAreas * 12u);
    Drop();
    ASSERT_EQ(AAS_LoadRouteCacheFile(), 1);
    Snapshot read = Take(aasworld);
    EXPECT_EQ(read.rows, built.rows);
    EXPECT_EQ(read.points, built.points);
}

TEST_F(RouteCache, MissingForeignAndStaleFilesAreIgnored)
{
    // The world stored its caches when it became ready; start without them.
    remove(File().c_str());
    EXPECT_EQ(AAS_LoadRouteCacheFile(), 0);
    EXPECT_EQ(blhost::TakePrinted(), "");

    Fill();
    AAS_SaveRouteCacheFile();
    blhost::TakePrinted();
    Drop();
    std::string good = ReadWholeFile(File());

    std::string foreign = good;
    foreign[0] = 'X';
    WriteWholeFile(File(), foreign);
    EXPECT_EQ(AAS_LoadRouteCacheFile(), 0);
    EXPECT_EQ(blhost::TakePrinted(), "4:maps/rooms_b0.rcd is not a route cache dump\n");

    std::string old = good;
    old[4] = 11;
    WriteWholeFile(File(), old);
    EXPECT_EQ(AAS_LoadRouteCacheFile(), 0);
    EXPECT_EQ(blhost::TakePrinted(), "4:route cache dump has wrong version 11, should be 12");

    // One reachability's travel time changes the reachability checksum.
    WriteWholeFile(File(), good);
    aasworld->reachability[1].travelTime++;
    EXPECT_EQ(AAS_LoadRouteCacheFile(), 0);
    EXPECT_EQ(blhost::TakePrinted(), "");
    EXPECT_TRUE(Empty(aasworld));
    aasworld->reachability[1].travelTime--;
    EXPECT_EQ(AAS_LoadRouteCacheFile(), 1);
}

TEST_F(RouteCache, DamagedFilesAreRefusedAndLeaveNothingBehind)
{
    Fill();
    AAS_SaveRouteCacheFile();
    Drop();
    const std::string good = ReadWholeFile(File());
    ASSERT_EQ(AAS_LoadRouteCacheFile(), 1);
    Drop();
    Layout layout = Walk(good, aasworld->numAreas);

    int loads = 0;
    auto refused = [&](const std::string &bad, const std::string &what) {
        WriteWholeFile(File(), bad);
        loads++;
        int result = AAS_LoadRouteCacheFile();
        blhost::TakePrinted();
        EXPECT_EQ(result, 0) << what;
        EXPECT_TRUE(Empty(aasworld)) << what;
        EXPECT_EQ(aasroutingstats.totalCacheMemory, 0) << what;
        Drop();
    };
    for (size_t n = 0; n < good.size(); n++)
        refused(good.substr(0, n), "truncated to " + std::to_string(n));
    refused(good + std::string(1 + rng() % 16, '\0'), "bytes appended");
    // Every bit of every structural field.
    for (size_t at : layout.words) {
        for (int bit = 0; bit < 32; bit++) {
            std::string bad = good;
            bad[at + bit / 8] ^= (char)(1 << (bit % 8));
            refused(bad, "word at " + std::to_string(at) + " bit " + std::to_string(bit));
        }
    }
    for (size_t at : layout.bytes) {
        for (int bit = 0; bit < 8; bit++) {
            std::string bad = good;
            bad[at] ^= (char)(1 << bit);
            refused(bad, "row count at " + std::to_string(at) + " bit " + std::to_string(bit));
        }
    }
    // Damage anywhere: whatever is accepted is whole and consistent.
    for (int i = 0; i < 2000; i++) {
        std::string bad = good;
        for (int k = 1 + (int)(rng() % 4); k > 0; k--)
            bad[rng() % bad.size()] ^= (char)(1 << (rng() % 8));
        WriteWholeFile(File(), bad);
        if (AAS_LoadRouteCacheFile()) {
            Snapshot s = Take(aasworld);
            EXPECT_EQ(s.rows.size(), (size_t)aasworld->numAreas);
        } else {
            EXPECT_TRUE(Empty(aasworld));
        }
        blhost::TakePrinted();
        Drop();
    }
    EXPECT_GT(loads, 1000);
    EXPECT_EQ(blhost::host.openFiles, 0);
}

TEST_F(RouteCache, ALaterLoadReadsTheStoredCachesUntilATravelTimeChanges)
{
    // The first load computed the world, wrote it back, built its caches
    // and stored them.
    Snapshot stored = Take(aasworld);
    ASSERT_FALSE(ReadWholeFile(File()).empty());
    ASSERT_EQ(be->BotLoadMap("rooms"), BOTLIB_OK);
    RunFrames();
    AAS_SetCurrentWorld(0);
    std::string out = blhost::TakePrinted();
    EXPECT_EQ(out.find("route cache written"), std::string::npos) << out;
    Snapshot read = Take(aasworld);
    for (auto *lists : { &read.portal, &read.area }) {
        for (std::vector<Cache> &l : *lists)
            std::reverse(l.begin(), l.end());
    }
    EXPECT_TRUE(read == stored);

    // One reachability's travel time, patched in the navigation file.
    std::string nav = ReadWholeFile(Path("rooms_b0.aas"));
    unsigned char header[116];
    memcpy(header, nav.data() + 8, sizeof(header));
    AAS_DataScramble(header, sizeof(header));
    int offset, length;
    memcpy(&offset, header + 4 + AASLUMP_REACHABILITY * 8, 4);
    memcpy(&length, header + 8 + AASLUMP_REACHABILITY * 8, 4);
    ASSERT_GE(length, 2 * (int)sizeof(aasReachability_t));
    nav[offset + sizeof(aasReachability_t) + 36] ^= 1;
    WriteWholeFile(Path("rooms_b0.aas"), nav);
    ASSERT_EQ(be->BotLoadMap("rooms"), BOTLIB_OK);
    RunFrames();
    out = blhost::TakePrinted();
    EXPECT_NE(out.find("1:\nroute cache written to maps/rooms_b0.rcd\n"), std::string::npos) << out;
}

// A file whose first block claims more than the zone holds, and is as big
// as it says (sparse), is refused with a warning as a damaged one is: the
// routes are then computed without it. The good file still loads after.
TEST_F(RouteCache, ABlockBiggerThanTheZoneRefusesTheFile)
{
    AAS_SaveRouteCacheFile();
    blhost::TakePrinted();
    Drop();
    const std::string good = ReadWholeFile(File());
    ASSERT_GT(good.size(), (size_t)RCD_HEADER_SIZE);
    // Entries of 3 bytes each past the block's header.
    int32_t entries = blhost::host.zoneBytes / 3 + 1000;
    int32_t size = AAS_ROUTING_CACHE_HEADER + 3 * entries;
    std::string bad = good.substr(0, RCD_HEADER_SIZE);
    const int32_t one = 1, none = 0;
    memcpy(&bad[28], &one, 4);
    memcpy(&bad[32], &none, 4);
    bad.append((const char *)&size, 4);
    WriteWholeFile(File(), bad);
    ASSERT_EQ(truncate(File().c_str(), (off_t)RCD_HEADER_SIZE + size), 0);

    EXPECT_EQ(AAS_LoadRouteCacheFile(), 0);
    EXPECT_EQ(blhost::TakePrinted(), "2:maps/rooms_b0.rcd: no memory for a cache block of " + std::to_string(size) +
                                         " bytes, file ignored\n");
    EXPECT_TRUE(Empty(aasworld));
    EXPECT_EQ(aasroutingstats.totalCacheMemory, 0);
    EXPECT_EQ(blhost::host.openFiles, 0);

    WriteWholeFile(File(), good);
    EXPECT_EQ(AAS_LoadRouteCacheFile(), 1);
}
