// Navigation-world fixtures: scenes described as JSON, written by the
// navigation-file builder (tools/navwriter.py, which knows nothing of the
// library's reader) into a folder of their own, and the library set up
// through the test host.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "botlib/aas_local.h"
#include "botlib/aas_routefill.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "fixtures/whole_file.h"
#include "tools/bl_testhost.h"

namespace navfix {

// Two rooms joined by a doorway area: two clusters and their portal.
inline const char *const kTwoRooms = R"({"navigation": {"areas": [
  {"mins": [0, 0, 24], "maxs": [256, 256, 100]},
  {"mins": [256, 96, 24], "maxs": [288, 160, 100]},
  {"mins": [288, 0, 24], "maxs": [544, 256, 100]}]}})";

struct Box {
    float mins[3], maxs[3];
    int contents = 0;
    int presence = 6;
};

inline std::string BoxesJson(const std::vector<Box> &boxes)
{
    std::ostringstream s;
    s << "{\"navigation\": {\"areas\": [";
    for (size_t i = 0; i < boxes.size(); i++) {
        const Box &b = boxes[i];
        s << (i ? ", " : "") << "{\"mins\": [" << b.mins[0] << ", " << b.mins[1] << ", " << b.mins[2]
          << "], \"maxs\": [" << b.maxs[0] << ", " << b.maxs[1] << ", " << b.maxs[2]
          << "], \"contents\": " << b.contents << ", \"presence\": " << b.presence << "}";
    }
    s << "]}}";
    return s.str();
}

// A world's reachability links of one travel type, in area order.
struct TypedLink {
    int from, to, type, time, faceNum, edgeNum;
};

inline std::vector<TypedLink> LinksOfType(const aasWorld_t *w, int type)
{
    std::vector<TypedLink> out;
    for (int a = 1; a < w->numAreas; a++) {
        const aasAreaSettings_t *s = &w->areaSettings[a];
        for (int i = 0; i < s->numReachableAreas; i++) {
            const aasReachability_t *r = &w->reachability[s->firstReachableArea + i];
            if (r->travelType == type)
                out.push_back({ a, r->areaNum, r->travelType, r->travelTime, r->faceNum, r->edgeNum });
        }
    }
    return out;
}

// Every lump of a world as bytes, for field-by-field comparison.
inline std::vector<std::string> Lumps(const aasWorld_t *w)
{
    auto bytes = [](const void *p, size_t n) { return std::string((const char *)p, p ? n : 0); };
    return {
        bytes(w->bboxes, w->numBBoxes * sizeof(aasBBox_t)),
        bytes(w->vertexes, w->numVertexes * sizeof(vector3_t)),
        bytes(w->planes, w->numPlanes * sizeof(aasPlane_t)),
        bytes(w->edges, w->numEdges * sizeof(aasEdge_t)),
        bytes(w->edgeIndex, w->edgeIndexSize * 4),
        bytes(w->faces, w->numFaces * sizeof(aasFace_t)),
        bytes(w->faceIndex, w->faceIndexSize * 4),
        bytes(w->areas, w->numAreas * sizeof(aasArea_t)),
        bytes(w->areaSettings, w->numAreaSettings * sizeof(aasAreaSettings_t)),
        bytes(w->reachability, w->reachabilitySize * sizeof(aasReachability_t)),
        bytes(w->nodes, w->numNodes * sizeof(aasNode_t)),
        bytes(w->portals, w->numPortals * sizeof(aasPortal_t)),
        bytes(w->portalIndex, w->portalIndexSize * 4),
        bytes(w->clusters, w->numClusters * sizeof(aasCluster_t)),
    };
}

class Nav : public ::testing::Test {
  protected:
    std::string base;
    botLibExports_t *be = nullptr;
    // The route fills' settings as the test found them, put back after it.
    aasFillSettings_t savedFill = aasfillsettings;

    void SetUp() override
    {
        base = std::string(KEST_BINARY_DIR) + "/nav_tests/" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(system(("rm -rf '" + base + "' && mkdir -p '" + base + "/maps'").c_str()), 0);
        blhost::host.basePath = base;
        blhost::host.printed.clear();
        // Nothing of an earlier test's map carries over.
        blhost::host.mapLoaded = false;
        blhost::host.mapChecksum = 0;
        blhost::host.useEntityText = false;
        blhost::host.entityText.clear();
        blhost::host.entities.clear();
        blhost::host.allowWrite = true;
    }

    void TearDown() override
    {
        aasfillsettings = savedFill;
        if (be)
            be->BotLibShutdown();
        blhost::ReleaseMemory();
        system(("rm -rf '" + base + "'").c_str());
    }

    // Runs the builder on a description; extra holds its options.
    bool Build(const std::string &json, const std::string &file, const std::string &extra = "")
    {
        std::string cmd = "python3 " + std::string(KEST_SOURCE_DIR) + "/tools/navwriter.py - '" + base +
                          "/maps/" + file + "' " + extra;
        FILE *p = popen(cmd.c_str(), "w");
        if (!p)
            return false;
        fputs(json.c_str(), p);
        return pclose(p) == 0;
    }

    // Writes the map file itself (for its entities and collision).
    bool BuildMap(const std::string &json, const std::string &name)
    {
        std::string cmd = "python3 " + std::string(KEST_SOURCE_DIR) + "/tools/mapwriter.py - '" + base +
                          "/maps/" + name + ".bsp'";
        FILE *p = popen(cmd.c_str(), "w");
        if (!p)
            return false;
        fputs(json.c_str(), p);
        if (pclose(p) != 0)
            return false;
        std::string error;
        bool ok = blhost::LoadMap(name.c_str(), &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    void SetUpLibrary(std::map<std::string, std::string> vars = {})
    {
        be = blhost::SetUpLibrary(vars);
        ASSERT_NE(be, nullptr);
        blhost::TakePrinted();
    }

    // Frames until both loaded worlds are ready (bounded).
    void RunFrames(int limit = 100000)
    {
        float t = 0;
        for (int i = 0; i < limit; i++) {
            bool pending = false;
            for (int n = 0; n < 2; n++)
                pending |= aasworlds[n].loaded && !aasworlds[n].initialised;
            if (!pending)
                return;
            t += 0.1f;
            be->BotStartFrame(t);
        }
        ADD_FAILURE() << "worlds not ready after " << limit << " frames";
    }

    // Sets the library up, loads the map's navigation world and computes it
    // (world 0 current after); answers what the library printed.
    std::string LoadAndCompute(const char *name)
    {
        SetUpLibrary();
        EXPECT_EQ(be->BotLoadMap(name), BOTLIB_OK);
        RunFrames();
        AAS_SetCurrentWorld(0);
        return blhost::TakePrinted();
    }

    // A map with entities and models and its navigation world (tied to the
    // map by its checksum), computed.
    std::string ComputeMap(const std::string &json, const char *name)
    {
        EXPECT_TRUE(BuildMap(json, name));
        EXPECT_TRUE(
            Build(json, std::string(name) + "_b0.aas", "--checksum-of=" + Path(std::string(name) + ".bsp")));
        return LoadAndCompute(name);
    }

    std::string Path(const std::string &file) const { return base + "/maps/" + file; }
};

} // namespace navfix
