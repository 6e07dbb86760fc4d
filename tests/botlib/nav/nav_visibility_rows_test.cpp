// The visibility rows of halls whose collision leaves list many brushes,
// computed on one thread and on several: the same rows and ground points,
// and the same route cache file byte for byte, as the build before the
// rows were computed on worker threads wrote (the file's digest).
#include "nav_fixture.h"

#include "botlib/aas_route.h"
#include "botlib/aas_routefill.h"
#include "botlib/aas_visibility.h"
#include "fixtures/digest.h"
#include "tests/bench/many_brush_world.h"

namespace {

using namespace navfix;

uint32_t Digest(const std::string &bytes)
{
    return DigestBytes(DIGEST_START, bytes.data(), bytes.size());
}

class VisibilityRows : public Nav {
  protected:
    struct Outcome {
        std::string file;
        std::vector<std::string> rows;
        std::vector<std::string> points;
        int withPoints = 0, seen = 0;
    };

    // Writes the hall's map and navigation files, then loads and computes
    // it with the given threads and no route cache file beside it.
    Outcome Compute(const std::string &json, const std::string &name, int threads)
    {
        Outcome o;
        if (be) {
            be->BotLibShutdown();
            blhost::ReleaseMemory();
            be = nullptr;
        }
        unlink(Path(name + "_b0.rcd").c_str());
        aasfillsettings = savedFill;
        aasfillsettings.threads = threads;
        EXPECT_TRUE(BuildMap(json, name.c_str()));
        EXPECT_TRUE(Build(json, name + "_b0.aas", "--checksum-of=" + Path(name + ".bsp")));
        LoadAndCompute(name.c_str());
        EXPECT_TRUE(aasworld->initialised);
        const aasRouting_t *r = AAS_Routing();
        for (int a = 0; a < aasworld->numAreas; a++) {
            const unsigned char *row = r->areaVisibility ? r->areaVisibility[a] : nullptr;
            o.rows.push_back(row ? std::string((const char *)row, r->areaVisibilitySize[a]) : std::string());
            o.points.push_back(std::string((const char *)r->areaWaypoints[a], sizeof(vector3_t)));
            o.withPoints += row != nullptr;
        }
        // how much the rows see, through the library's own query
        for (int a = 1; a < aasworld->numAreas; a += 7) {
            for (int b = 1; b < aasworld->numAreas; b += 5)
                o.seen += AAS_AreaSeesArea(a, b);
        }
        o.file = ReadWholeFile(Path(name + "_b0.rcd"));
        return o;
    }
};

TEST_F(VisibilityRows, SeveralThreadsComputeTheRowsAndFileOfOne)
{
    struct Hall {
        manybrush::World world;
        uint32_t fileDigest; // the route cache file the build before wrote
    };
    const Hall halls[] = {
        { { .cells = 10, .cell = 64, .posts = 40, .beams = 10, .pillars = 1 }, 0x7b48cedb },
        { { .cells = 22, .cell = 64, .posts = 300, .beams = 80, .pillars = 2, .seed = 3 }, 0x88fe8d97 },
    };
    int n = 0;
    for (const Hall &hall : halls) {
        std::string name = "hall" + std::to_string(n++);
        SCOPED_TRACE(name);
        std::string json = manybrush::WorldJson(hall.world);
        Outcome one = Compute(json, name, 1);
        Outcome several = Compute(json, name, 4);
        int areas = hall.world.cells * hall.world.cells - hall.world.pillars * hall.world.pillars;
        EXPECT_EQ((int)one.rows.size(), areas + 1);
        // nearly every area has its ground point; rows see some, not all
        EXPECT_GT(one.withPoints, areas * 9 / 10);
        EXPECT_GT(one.seen, 0);
        EXPECT_LT(one.seen, ((areas + 6) / 7) * ((areas + 4) / 5));
        EXPECT_TRUE(several.rows == one.rows) << "the rows differ";
        EXPECT_TRUE(several.points == one.points) << "the ground points differ";
        EXPECT_EQ(several.seen, one.seen);
        ASSERT_FALSE(one.file.empty());
        EXPECT_EQ(several.file.size(), one.file.size());
        EXPECT_TRUE(several.file == one.file) << "the route cache files differ";
        printf("%s: %d areas, route cache file %zu bytes, digest %08x\n", name.c_str(), areas, one.file.size(),
               Digest(one.file));
        if (hall.fileDigest) {
            EXPECT_EQ(Digest(one.file), hall.fileDigest);
        }
        blhost::TakePrinted();
    }
}

} // namespace
