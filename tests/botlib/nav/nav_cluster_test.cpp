// Clustering of computed worlds: portals found from the geometry, clusters
// flooded over the reachabilities, numbering inside clusters.
#include <set>

#include "botlib/aas_cluster.h"
#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "botlib/nav/nav_fixture.h"

using namespace navfix;

namespace {

// Builds small worlds from axis-aligned boxes, lets the library compute them and checks the
// portals and clusters it stores in aasworld. Most tests pass Room boxes to Compute, which loads
// the world, runs frames and returns what they printed; the checks then read that text and the
// tables. Areas are numbered from 1 in the order of the boxes, so a test names a room by its place
// in the list. The last two tests call single clustering steps and the flood directly on a
// computed world, where each call builds on the state left by the one before.
Box Room(float x0, float x1, float y0 = 0, float y1 = 100, float floor = 24)
{
    return Box{ { x0, y0, floor }, { x1, y1, 200 } };
}

class Clusters : public Nav {
  protected:
    // With no boxes nothing is built, so the map of that name is loaded as an earlier call left it
    // on disk. A test that needs its own library variables calls SetUpLibrary first; be is then
    // set and the default set-up here is skipped.
    std::string Compute(const std::vector<Box> &boxes, const char *name)
    {
        if (!boxes.empty()) {
            EXPECT_TRUE(Build(BoxesJson(boxes), std::string(name) + "_b0.aas"));
        }
        if (!be)
            SetUpLibrary();
        EXPECT_EQ(be->BotLoadMap(name), BOTLIB_OK);
        // Drops the text of the load, so the returned string holds only what the frames print, and
        // that is where clustering reports.
        blhost::TakePrinted();
        RunFrames();
        AAS_SetCurrentWorld(0);
        return blhost::TakePrinted();
    }
    // A value above 0 names a cluster, 0 means none, and a negative one names a portal: -1 is
    // portal 1.
    int Cluster(int area) { return aasworld->areaSettings[area].cluster; }
};

} // namespace

TEST_F(Clusters, ADoorwayBetweenTwoRoomsIsTheirPortal)
{
    std::string out =
        Compute({ Room(0, 256, 0, 256), Room(256, 288, 96, 160), Room(288, 544, 0, 256) }, "rooms");
    EXPECT_NE(out.find("1:     0 forced portals\n1:\r     1 possible portals\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1:     2 portals created\n1:     3 clusters created\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1:cluster 1 has 2 reachability areas\n"), std::string::npos) << out;
    // Record 0 of both tables is a placeholder, so the counts are one higher than what was found:
    // one portal gives 2, two rooms give 3.
    ASSERT_EQ(aasworld->numPortals, 2);
    ASSERT_EQ(aasworld->numClusters, 3);
    const aasPortal_t *p = &aasworld->portals[1];
    EXPECT_EQ(p->areaNum, 2);
    EXPECT_EQ(Cluster(2), -1);
    EXPECT_EQ(aasworld->areaSettings[2].contents & (AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL),
              AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL);
    EXPECT_EQ(p->frontCluster, Cluster(1));
    EXPECT_EQ(p->backCluster, Cluster(3));
    EXPECT_NE(Cluster(1), Cluster(3));
    for (int c = 1; c < 3; c++) {
        const aasCluster_t *cl = &aasworld->clusters[c];
        EXPECT_EQ(cl->numAreas, 2); // the room and the portal
        EXPECT_EQ(cl->numReachabilityAreas, 2);
        EXPECT_EQ(cl->numPortals, 1);
        EXPECT_EQ(aasworld->portalIndex[cl->firstPortal], 1);
    }
    // The portal has a number in each of its clusters.
    EXPECT_EQ(p->clusterAreaNum[0], 1);
    EXPECT_EQ(p->clusterAreaNum[1], 1);
    // The room has number 0 in its cluster and the portal 1, so together they fill the range 0 to
    // numAreas - 1.
    EXPECT_EQ(aasworld->areaSettings[1].clusterAreaNum, 0);
}

TEST_F(Clusters, WithoutPortalsEveryConnectedSetIsACluster)
{
    // Two separate pairs of rooms and a lone area nothing reaches.
    std::string out =
        Compute({ Room(0, 100), Room(100, 200), Room(400, 500), Room(500, 600), Room(800, 900) }, "sets");
    // The one portal printed is just the placeholder record; the three clusters are the
    // placeholder and the two pairs of rooms.
    EXPECT_NE(out.find("1:     1 portals created\n1:     3 clusters created\n"), std::string::npos) << out;
    EXPECT_EQ(Cluster(1), Cluster(2));
    EXPECT_EQ(Cluster(3), Cluster(4));
    EXPECT_NE(Cluster(1), Cluster(3));
    // No link leads to or from area 5, so it keeps cluster 0 and adds nothing to the cluster
    // count.
    EXPECT_EQ(Cluster(5), 0);
    EXPECT_EQ(aasworld->saveFile, 1);
}

TEST_F(Clusters, AThirdFacePlaneRefusesThePortal)
{
    // The middle area opens on three sides.
    std::string out = Compute(
        { Room(0, 100, 0, 100), Room(100, 140, 0, 100), Room(140, 240, 0, 100), Room(100, 140, 100, 200) },
        "three");
    // Area 2 meets area 1 at x = 100, area 3 at x = 140 and area 4 at y = 100. A portal has just a
    // front and a back cluster, so a third opening rules it out and the four areas share one
    // cluster.
    EXPECT_NE(out.find("1:\r     0 possible portals\n"), std::string::npos) << out;
    EXPECT_EQ(aasworld->numPortals, 1);
    EXPECT_EQ(aasworld->numClusters, 2);
}

TEST_F(Clusters, AreasWithReachabilitiesAreNumberedFirst)
{
    // Area 2 is only entered by a drop: it has no way back and no links of
    // its own, and joins area 1's cluster by the flood.
    std::string out = Compute(
        { Room(0, 100, 0, 100, 124), Room(100, 200, 0, 100, 24), Room(0, 100, 100, 200, 124) }, "drop");
    ASSERT_EQ(aasworld->areaSettings[2].numReachableAreas, 0) << out;
    int c = Cluster(1);
    ASSERT_GT(c, 0);
    EXPECT_EQ(Cluster(2), c);
    const aasCluster_t *cl = &aasworld->clusters[c];
    EXPECT_EQ(cl->numAreas, 3);
    EXPECT_EQ(cl->numReachabilityAreas, 2);
    // Areas 1 and 3 have links of their own and take numbers 0 and 1; area 2 has none and follows
    // with 2, although it comes before area 3 in the file. Numbers below numReachabilityAreas thus
    // belong to areas with links.
    EXPECT_EQ(aasworld->areaSettings[2].clusterAreaNum, 2);
}

TEST_F(Clusters, AFileWithClustersIsLeftAloneUnlessForced)
{
    // Set up before Compute so that this variable is in force during the first load. The second
    // Compute relies on the clustered world having been written back to the file.
    SetUpLibrary({ { "forcewrite", "1" } });
    Compute({ Room(0, 256, 0, 256), Room(256, 288, 96, 160), Room(288, 544, 0, 256) }, "kept");
    std::string out = Compute({}, "kept");
    EXPECT_EQ(out.find("clusters created"), std::string::npos) << out;
    EXPECT_EQ(aasworld->numClusters, 3);
    be->BotLibVariableSet("forceclustering", "1");
    out = Compute({}, "kept");
    EXPECT_NE(out.find("3 clusters created"), std::string::npos) << out;
}

TEST_F(Clusters, AGridOfRoomsHasAClusterPerRoomAndADoorwayPortalBetweenNeighbours)
{
    // 3 x 3 rooms of 128 with doorways 32 long and 64 wide between
    // neighbours; the doorways come first, so no room is taken for a portal.
    const int n = 3;
    std::vector<Box> boxes;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            // The pitch of 160 is a room of 128 plus a doorway of 32, so each doorway touches the
            // rooms on both sides of it.
            float x = i * 160.0f, y = j * 160.0f;
            if (i + 1 < n)
                boxes.push_back(Room(x + 128, x + 160, y + 32, y + 96));
            if (j + 1 < n)
                boxes.push_back(Room(x + 32, x + 96, y + 128, y + 160));
        }
    }
    int doorways = (int)boxes.size();
    ASSERT_EQ(doorways, 12);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++)
            boxes.push_back(Room(i * 160.0f, i * 160.0f + 128, j * 160.0f, j * 160.0f + 128));
    }
    std::string out = Compute(boxes, "grid");
    EXPECT_NE(out.find("1:\r    12 possible portals\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1:    13 portals created\n1:    10 clusters created\n"), std::string::npos) << out;
    ASSERT_EQ(aasworld->numPortals, 13);
    ASSERT_EQ(aasworld->numClusters, 10);
    std::set<int> roomClusters;
    // The 12 doorways are areas 1 to 12, which leaves 13 to 21 for the rooms.
    for (int a = doorways + 1; a <= doorways + n * n; a++) {
        EXPECT_GT(Cluster(a), 0) << a;
        roomClusters.insert(Cluster(a));
    }
    EXPECT_EQ(roomClusters.size(), 9u);
    for (int p = 1; p < aasworld->numPortals; p++) {
        const aasPortal_t *portal = &aasworld->portals[p];
        EXPECT_EQ(Cluster(portal->areaNum), -p);
        EXPECT_LE(portal->areaNum, doorways);
        EXPECT_TRUE(roomClusters.count(portal->frontCluster) && roomClusters.count(portal->backCluster));
        EXPECT_NE(portal->frontCluster, portal->backCluster);
    }
    // A room's cluster holds the room and its doorways: 2 at a corner, 3 at
    // a side, 4 in the middle.
    std::multiset<int> sizes;
    for (int c = 1; c < aasworld->numClusters; c++) {
        sizes.insert(aasworld->clusters[c].numAreas);
        EXPECT_EQ(aasworld->clusters[c].numReachabilityAreas, aasworld->clusters[c].numAreas);
        // One area of each cluster is the room itself and the rest are its doorways, hence one
        // portal fewer than areas.
        EXPECT_EQ(aasworld->clusters[c].numPortals, aasworld->clusters[c].numAreas - 1);
    }
    EXPECT_EQ(sizes, (std::multiset<int>{ 3, 3, 3, 3, 4, 4, 4, 4, 5 }));
}

TEST_F(Clusters, SingleStepsClearDropRestoreAndNumber)
{
    Compute({ Room(0, 256, 0, 256), Room(256, 288, 96, 160), Room(288, 544, 0, 256) }, "steps");
    // Routing is sized by the clusters these steps change.
    AAS_ReleaseRouting();
    ASSERT_EQ(aasworld->numPortals, 2);
    aasPortal_t *p = &aasworld->portals[1];
    int front = p->frontCluster, back = p->backCluster;
    ASSERT_EQ(Cluster(1), front);

    // Numbering a cluster's portals again gives each the next number there.
    ASSERT_EQ(aasworld->clusters[front].numAreas, 2);
    // The step adds to the counts already there and does not start over: numAreas is 2, so the
    // portal gets number 2 and the count becomes 3. Only the front entry changes, and
    // numReachabilityAreas stays as it was.
    AAS_NumberPortalsOfCluster(front);
    EXPECT_EQ(p->clusterAreaNum[0], 2);
    EXPECT_EQ(p->clusterAreaNum[1], 1);
    EXPECT_EQ(aasworld->clusters[front].numAreas, 3);
    EXPECT_EQ(aasworld->clusters[front].numReachabilityAreas, 2);
    AAS_NumberPortalsOfCluster(back);
    EXPECT_EQ(p->clusterAreaNum[1], 2);

    // Only areas that hold this cluster's number go back to 0. The portal area holds -1 and is
    // left alone, so the portal's own reference has to be dropped separately.
    AAS_ClearCluster(front);
    EXPECT_EQ(Cluster(1), 0);
    EXPECT_EQ(Cluster(2), -1);
    EXPECT_EQ(Cluster(3), back);
    AAS_DropPortalClusterRefs(front);
    EXPECT_EQ(p->frontCluster, 0);
    EXPECT_EQ(p->backCluster, back);

    // The portal bit goes and comes back from its copy.
    AAS_ClearPortalBits();
    for (int a = 1; a < aasworld->numAreas; a++)
        EXPECT_EQ(aasworld->areaSettings[a].contents & AREACONTENTS_CLUSTERPORTAL, 0) << a;
    AAS_RestorePortalsFromCopies();
    EXPECT_NE(aasworld->areaSettings[2].contents & AREACONTENTS_CLUSTERPORTAL, 0);
    EXPECT_EQ(aasworld->areaSettings[1].contents & AREACONTENTS_CLUSTERPORTAL, 0);
    EXPECT_EQ(aasworld->areaSettings[3].contents & AREACONTENTS_CLUSTERPORTAL, 0);
    EXPECT_EQ(AAS_ClusterZeroStub(), 0);
}

TEST_F(Clusters, TheListedFloodEntersOnlyPendingAreasThroughFaces)
{
    Compute({ Room(0, 100), Room(100, 200), Room(200, 300), Room(500, 600) }, "flood");
    int list[8];
    // One flag per area number, with slot 0 unused by the cases: four areas need five.
    unsigned char pending[5];
    struct Case {
        std::vector<int> pending;
        int from;
        std::vector<int> listed;
    } cases[] = {
        { { 1, 2, 3, 4 }, 1, { 1, 2, 3 } }, // area 4 shares no face
        { { 2, 3 }, 3, { 3, 2 } },
        { { 1, 3 }, 1, { 1 } },             // area 2, not pending, is not crossed
        { { 1, 2, 3 }, 2, { 2, 1, 3 } },
    };
    // The expected order is also the order of the walk: an area is listed on entry, before its
    // neighbours, so starting in the middle gives 2, 1, 3.
    for (const Case &c : cases) {
        memset(pending, 0, sizeof(pending));
        for (int a : c.pending)
            pending[a] = 1;
        aasfloodlist = { list, 0, 8, pending };
        AAS_FloodListedAreas_r(c.from);
        EXPECT_EQ(std::vector<int>(list, list + aasfloodlist.numAreas), c.listed) << c.from;
        for (int a : c.listed)
            EXPECT_EQ(pending[a], 0) << a;
    }
    // The list keeps what fits.
    memset(pending, 1, sizeof(pending));
    aasfloodlist = { list, 0, 2, pending };
    AAS_FloodListedAreas_r(1);
    EXPECT_EQ(aasfloodlist.numAreas, 2);
    // Area 3 found the list full after areas 1 and 2, yet its flag was cleared. A cleared flag
    // therefore doesn't prove that the area was listed.
    EXPECT_EQ(pending[3], 0);
    // Without its tables the flood does nothing.
    aasfloodlist = {};
    // Emptying the struct also removes its pointers to this test's local arrays, which end with
    // the test.
    AAS_FloodListedAreas_r(1);
    EXPECT_EQ(aasfloodlist.numAreas, 0);
}
