// Damaged navigation files of a whole computed world (links, portals and
// clusters included): every count and range field set to values that lie
// outside, overflow or overlap, each file refused or loaded, routed and
// queried inside its own records.
#include <limits.h>
#include <stddef.h>

#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {


// Takes one good file written by the library, overwrites single 4-byte fields in copies of it and
// loads each copy as a map. ComputeWorld fills good and has to run first, because LumpCount, Read
// and Patched find their records through its header. LoadAndRoute then writes the copy, loads it
// and, if it is accepted, asks for routes and point lookups. Three tests name fields and values
// that must be refused; the last one runs through the whole field table and accepts either
// outcome. This table gives the bytes per record, indexed by lump number.
const int kRecordSize[AAS_FILE_LUMPS] = {
    sizeof(aasBBox_t), sizeof(vector3_t),         sizeof(aasPlane_t),        sizeof(aasEdge_t),
    4,                 sizeof(aasFace_t),         4,                         sizeof(aasArea_t),
    sizeof(aasAreaSettings_t), sizeof(aasReachability_t), sizeof(aasNode_t), sizeof(aasPortal_t),
    4,                 sizeof(aasCluster_t),
};

// Names one 4-byte integer by lump and by its place in the record; the record number is chosen by
// the test.
struct Field {
    const char *name;
    int lump;
    int offset; // within the record
};

// Every field that counts records or names a record of some lump.
const Field kFields[] = {
    { "edge v0", AASLUMP_EDGES, offsetof(aasEdge_t, v) },
    { "edge v1", AASLUMP_EDGES, offsetof(aasEdge_t, v) + 4 },
    { "edge index", AASLUMP_EDGEINDEX, 0 },
    { "face plane", AASLUMP_FACES, offsetof(aasFace_t, planeNum) },
    { "face numEdges", AASLUMP_FACES, offsetof(aasFace_t, numEdges) },
    { "face firstEdge", AASLUMP_FACES, offsetof(aasFace_t, firstEdge) },
    { "face frontArea", AASLUMP_FACES, offsetof(aasFace_t, frontArea) },
    { "face backArea", AASLUMP_FACES, offsetof(aasFace_t, backArea) },
    { "face index", AASLUMP_FACEINDEX, 0 },
    { "area numFaces", AASLUMP_AREAS, offsetof(aasArea_t, numFaces) },
    { "area firstFace", AASLUMP_AREAS, offsetof(aasArea_t, firstFace) },
    { "settings cluster", AASLUMP_AREASETTINGS, offsetof(aasAreaSettings_t, cluster) },
    { "settings clusterAreaNum", AASLUMP_AREASETTINGS, offsetof(aasAreaSettings_t, clusterAreaNum) },
    { "settings numReachableAreas", AASLUMP_AREASETTINGS, offsetof(aasAreaSettings_t, numReachableAreas) },
    { "settings firstReachableArea", AASLUMP_AREASETTINGS, offsetof(aasAreaSettings_t, firstReachableArea) },
    { "reachability areaNum", AASLUMP_REACHABILITY, offsetof(aasReachability_t, areaNum) },
    { "reachability faceNum", AASLUMP_REACHABILITY, offsetof(aasReachability_t, faceNum) },
    { "reachability edgeNum", AASLUMP_REACHABILITY, offsetof(aasReachability_t, edgeNum) },
    { "node plane", AASLUMP_NODES, offsetof(aasNode_t, planeNum) },
    { "node child 0", AASLUMP_NODES, offsetof(aasNode_t, children) },
    { "node child 1", AASLUMP_NODES, offsetof(aasNode_t, children) + 4 },
    { "portal areaNum", AASLUMP_PORTALS, offsetof(aasPortal_t, areaNum) },
    { "portal frontCluster", AASLUMP_PORTALS, offsetof(aasPortal_t, frontCluster) },
    { "portal backCluster", AASLUMP_PORTALS, offsetof(aasPortal_t, backCluster) },
    { "portal clusterAreaNum 0", AASLUMP_PORTALS, offsetof(aasPortal_t, clusterAreaNum) },
    { "portal clusterAreaNum 1", AASLUMP_PORTALS, offsetof(aasPortal_t, clusterAreaNum) + 4 },
    { "portal index", AASLUMP_PORTALINDEX, 0 },
    { "cluster numAreas", AASLUMP_CLUSTERS, offsetof(aasCluster_t, numAreas) },
    { "cluster numReachabilityAreas", AASLUMP_CLUSTERS, offsetof(aasCluster_t, numReachabilityAreas) },
    { "cluster numPortals", AASLUMP_CLUSTERS, offsetof(aasCluster_t, numPortals) },
    { "cluster firstPortal", AASLUMP_CLUSTERS, offsetof(aasCluster_t, firstPortal) },
};

class Damaged : public Nav {
  protected:
    // The undamaged file. Patches are made on copies, so damage never carries over from one case
    // to the next.
    std::string good;

    // The rooms computed by the library and written back whole.
    void ComputeWorld()
    {
        ASSERT_TRUE(Build(kTwoRooms, "rooms_b0.aas"));
        SetUpLibrary();
        ASSERT_EQ(be->BotLoadMap("rooms"), BOTLIB_OK);
        RunFrames();
        // Read only after the frames have run, since the file first built is replaced by one that
        // holds the computed links and clusters. The counts below confirm that it was.
        good = ReadWholeFile(Path("rooms_b0.aas"));
        ASSERT_GT(LumpCount(AASLUMP_REACHABILITY), 0);
        // Both counts include placeholder record 0: two clusters with one portal between them.
        ASSERT_EQ(LumpCount(AASLUMP_CLUSTERS), 3);
        ASSERT_EQ(LumpCount(AASLUMP_PORTALS), 2);
        blhost::TakePrinted();
    }

    // Each lump has two words in the header: 0 selects its file offset, 1 its length in bytes.
    int HeaderWord(int lump, int second) const
    {
        unsigned char h[AAS_FILE_HEADER_SIZE - AAS_FILE_SCRAMBLED_FROM];
        memcpy(h, good.data() + AAS_FILE_SCRAMBLED_FROM, sizeof(h));
        // The header is stored scrambled from AAS_FILE_SCRAMBLED_FROM on, so a copy of that part
        // is decoded and good stays as it is on disk.
        AAS_DataScramble(h, sizeof(h));
        int v;
        // The lump table starts at byte 12 of the file with 8 bytes per lump: the length of lump 2
        // is at 12 + 16 + 4 = 32. The subtraction is needed because h begins at the scrambled
        // part, not at the start of the file.
        memcpy(&v, h + 12 + lump * 8 + second * 4 - AAS_FILE_SCRAMBLED_FROM, 4);
        return v;
    }
    int LumpCount(int lump) const { return HeaderWord(lump, 1) / kRecordSize[lump]; }

    int Read(int lump, int record, int offset) const
    {
        int v;
        memcpy(&v, &good[HeaderWord(lump, 0) + record * kRecordSize[lump] + offset], 4);
        return v;
    }

    // Only the record changes. Offsets and lengths stay the same, so the scrambled header needs no
    // update.
    std::string Patched(int lump, int record, int offset, int value) const
    {
        std::string f = good;
        memcpy(&f[HeaderWord(lump, 0) + record * kRecordSize[lump] + offset], &value, 4);
        return f;
    }

    // Loads the file as a map's only world (the result is then that of the
    // missing second world when the first is refused); a world that loads
    // is set up and routed between its areas.
    int LoadAndRoute(const std::string &file)
    {
        WriteWholeFile(Path("bad_b0.aas"), file);
        // Removes what may be stored under this map name from an earlier case, so that each file
        // is judged on its own.
        unlink(Path("bad_b0.rcd").c_str());
        int code = be->BotLoadMap("bad");
        if (code == BOTLIB_OK) {
            RunFrames();
            AAS_SetCurrentWorld(0);
            int n = aasworld->numAreas;
            // Area 0 is included on purpose as start and goal, and the limit of 8 keeps it to at
            // most 64 pairs per file. The answers are ignored: the point is that the queries stay
            // inside the loaded records.
            for (int from = 0; from < n && from < 8; from++) {
                for (int to = 0; to < n && to < 8; to++)
                    be->aas.AAS_TimeToGoalArea(from, aasworld->areas[from].center, to, TFL_DEFAULT);
                be->aas.AAS_PointAreaNum(aasworld->areas[from].center);
            }
        }
        blhost::TakePrinted();
        return code;
    }
};

} // namespace

TEST_F(Damaged, OverlappingLinkRangesAreRefused)
{
    ComputeWorld();
    AAS_SetCurrentWorld(0);
    // s points into the loaded world, so it is used only up to the case table, before LoadAndRoute
    // replaces that world.
    const aasAreaSettings_t *s = &aasworlds[0].areaSettings[1];
    int total = LumpCount(AASLUMP_REACHABILITY);
    // There must be links after area 1's range, or neither case would overlap anything. With first
    // 1, count 1 and total 4, the first case covers links 1 to 3 and the second covers link 3
    // alone.
    ASSERT_LT(s->firstReachableArea + s->numReachableAreas, total);
    struct Case {
        const char *what;
        int field;
        int value;
    } cases[] = {
        // Area 1's range reaches over the ranges of the areas after it.
        { "count over the neighbours", offsetof(aasAreaSettings_t, numReachableAreas), total - s->firstReachableArea },
        // Area 1 takes the last area's links as well as its own.
        { "start inside a neighbour", offsetof(aasAreaSettings_t, firstReachableArea), total - s->numReachableAreas },
    };
    for (const Case &c : cases) {
        EXPECT_NE(LoadAndRoute(Patched(AASLUMP_AREASETTINGS, 1, c.field, c.value)), BOTLIB_OK) << c.what;
        // The returned code may be that of the missing second world, so the first world is checked
        // directly for having been refused.
        EXPECT_EQ(aasworlds[0].loaded, 0) << c.what;
    }
    // The world itself loads.
    EXPECT_EQ(LoadAndRoute(good), BOTLIB_OK);
}

TEST_F(Damaged, ClusterCountsBeyondTheWorldAreRefused)
{
    ComputeWorld();
    const int numAreas = LumpCount(AASLUMP_AREAS), numPortals = LumpCount(AASLUMP_PORTALS);
    const int areas = offsetof(aasCluster_t, numAreas), portals = offsetof(aasCluster_t, numPortals);
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> patches; // cluster record's field, value
        // Holds a value only where the damage lies in the sum of two clusters that each pass
        // alone.
        int cluster2Value;                          // cluster 2's same field, or -1
    } cases[] = {
        // n pointers of 4 bytes would wrap to a 4-byte block.
        { "wrapping area count", { { areas, 0x40000001 } }, -1 },
        { "more areas than the world", { { areas, numAreas + 1 } }, -1 },
        // Each alone fits the world; together more areas than it has.
        { "both clusters claim every area", { { areas, numAreas } }, numAreas },
        { "more portals than the world", { { portals, numPortals + 1 } }, -1 },
    };
    for (const Case &c : cases) {
        // 0x40000001 pointers of 4 bytes are 0x100000004 bytes, of which 32 bits keep just 4.
        std::string f = good;
        for (const auto &p : c.patches) {
            f = Patched(AASLUMP_CLUSTERS, 1, p.first, p.second);
            if (c.cluster2Value >= 0) {
                // Cluster 2 is patched in f itself, because Patched starts from good again and
                // would lose the change to cluster 1.
                int at = HeaderWord(AASLUMP_CLUSTERS, 0) + 2 * kRecordSize[AASLUMP_CLUSTERS] + p.first;
                memcpy(&f[at], &c.cluster2Value, 4);
            }
        }
        EXPECT_NE(LoadAndRoute(f), BOTLIB_OK) << c.what;
        EXPECT_EQ(aasworlds[0].loaded, 0) << c.what;
    }
}

// Routing takes these numbers as they are once the file is loaded: each one
// just outside its range is refused at load.
TEST_F(Damaged, NumbersRoutingTakesAsTheyAreAreRefusedJustOutsideTheirRanges)
{
    ComputeWorld();
    const int numAreas = LumpCount(AASLUMP_AREAS), numPortals = LumpCount(AASLUMP_PORTALS);
    const int numClusters = LumpCount(AASLUMP_CLUSTERS);
    const int settingsCluster = offsetof(aasAreaSettings_t, cluster);
    // Must be above 0: a portal area holds a negative number here, which could not be used as a
    // cluster record below.
    const int area1Cluster = Read(AASLUMP_AREASETTINGS, 1, settingsCluster);
    ASSERT_GT(area1Cluster, 0);
    const int portalFront = Read(AASLUMP_PORTALS, 1, offsetof(aasPortal_t, frontCluster));
    ASSERT_GT(portalFront, 0);
    // A cluster without portals would have no entries to look up, and the firstPortal case needs
    // some to run past the list.
    ASSERT_GT(Read(AASLUMP_CLUSTERS, 1, offsetof(aasCluster_t, numPortals)), 0);
    auto clusterAreas = [&](int cluster) {
        return Read(AASLUMP_CLUSTERS, cluster, offsetof(aasCluster_t, numAreas));
    };
    // Most values are a count itself, the first number outside 0 to count - 1: with 2 portals,
    // portal 2 is refused. A cluster's area numbers also start at 0, so its numAreas is the first
    // one too high.
    struct Case {
        const char *what;
        int lump, record, offset, value;
    } cases[] = {
        { "area on a portal past the last", AASLUMP_AREASETTINGS, 1, settingsCluster,
          AAS_ClusterFieldOfPortal(numPortals) },
        { "area numbered past its cluster's areas", AASLUMP_AREASETTINGS, 1,
          offsetof(aasAreaSettings_t, clusterAreaNum), clusterAreas(area1Cluster) },
        { "link to an area past the last", AASLUMP_REACHABILITY, 1, offsetof(aasReachability_t, areaNum),
          numAreas },
        { "portal on an area past the last", AASLUMP_PORTALS, 1, offsetof(aasPortal_t, areaNum), numAreas },
        { "portal's front past the last cluster", AASLUMP_PORTALS, 1, offsetof(aasPortal_t, frontCluster),
          numClusters },
        { "portal's back below cluster 0", AASLUMP_PORTALS, 1, offsetof(aasPortal_t, backCluster), -1 },
        { "portal numbered past its front cluster's areas", AASLUMP_PORTALS, 1,
          offsetof(aasPortal_t, clusterAreaNum), clusterAreas(portalFront) },
        { "portal list naming a portal past the last", AASLUMP_PORTALINDEX, 0, 0, numPortals },
        { "cluster's portals past the portal list", AASLUMP_CLUSTERS, 1, offsetof(aasCluster_t, firstPortal),
          LumpCount(AASLUMP_PORTALINDEX) },
    };
    for (const Case &c : cases) {
        EXPECT_NE(LoadAndRoute(Patched(c.lump, c.record, c.offset, c.value)), BOTLIB_OK) << c.what;
        EXPECT_EQ(aasworlds[0].loaded, 0) << c.what;
    }
    // A link to the last area loads.
    EXPECT_EQ(
        LoadAndRoute(Patched(AASLUMP_REACHABILITY, 1, offsetof(aasReachability_t, areaNum), numAreas - 1)),
        BOTLIB_OK);
}

TEST_F(Damaged, EveryCountAndRangeFieldDamagedIsRefusedOrRoutedSafely)
{
    ComputeWorld();
    // Mixes negative numbers, both ends of int, a count that wraps when multiplied by 4, and small
    // numbers that may well be in range but name the wrong record.
    const int values[] = { -1, INT_MIN, INT_MAX, 0x40000001, 257, 0, 1, 2, 3, 5, 8 };
    int refused = 0, loaded = 0;
    for (const Field &field : kFields) {
        int count = LumpCount(field.lump);
        ASSERT_GT(count, 0) << field.name;
        for (int record : { 0, 1, count - 1 }) {
            // Record 0 is skipped where a lump has others, except in the area settings. In a lump
            // of two records, 1 and count - 1 are the same and the record is tried twice.
            if (record < 0 || record >= count || (record == 0 && count > 1 && field.lump != AASLUMP_AREASETTINGS))
                continue;
            for (int value : values) {
                int code = LoadAndRoute(Patched(field.lump, record, field.offset, value));
                // Checked after refused loads as well, since an early way out of the loader must
                // still close its file.
                ASSERT_EQ(blhost::host.openFiles, 0) << field.name;
                (code ? refused : loaded)++;
            }
        }
    }
    // Both outcomes have to occur: if nothing loaded, routing would never have been tried on a
    // damaged world.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
