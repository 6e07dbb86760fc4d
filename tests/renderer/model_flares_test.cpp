// Flares over a fake scene clock: the fade in and out, new invisible
// flares freed at once, the viewport's edge, the pool's size, and which
// sources r_flares and the world allow.
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_flares.h"
#include "renderer/tr_light.h"
#include "renderer/tr_view.h"

namespace {

// Drives the flare code frame by frame without a scene, so tests can state exact intensities.
// SetUp builds a 640 by 480 view looking along +x and clears the flare list and counters. Each
// Frame call renders the given coronas and lights at the fake time, then advances the view's frame
// count and the clock, so successive calls form one view's history. The tests read the result
// through R_FlareIntensity, which gives -1 for an id without an active flare, and through the
// active count and back end statistics.
class Flares : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ModelStart();
        R_ResetViewState();
        viewParms_t *v = &trv.viewParms;
        VectorSet(v->orient.axis[0], 1, 0, 0);
        VectorSet(v->orient.axis[1], 0, 1, 0);
        VectorSet(v->orient.axis[2], 0, 0, 1);
        // The two angles match the 640 by 480 viewport: tan(45) is 1 and tan(36.87) is 0.75, which
        // is 480/640.
        v->fovX = 90;
        v->fovY = 73.74f;
        v->viewportWidth = 640;
        v->viewportHeight = 480;
        v->frameSceneNum = 1;
        SetSetting("r_zfar", "4000");
        R_ViewerOrientation();
        R_BuildProjection();
        // Frame calls RB_RenderFlares directly, with no scene drawn before it, so the view's
        // matrix is put into the back end here.
        memcpy(backEnd.ori.modelMatrix, v->world.modelMatrix, sizeof(backEnd.ori.modelMatrix));
        R_ClearFlareList();
        memset(&rf.backEndStats, 0, sizeof(rf.backEndStats));
        // Tests point trw.world at the empty tr.map or at null; TearDown puts this value back so
        // the change does not reach other tests.
        savedWorld = trw.world;
        time = 5000;
    }
    void TearDown() override
    {
        trw.world = savedWorld;
        ModelStop();
    }
    // The corona sits 100 units ahead, and with a 90 degree fovX its screen position is -y/100 in
    // ndc: y = -50 lands halfway between the centre and the right edge.
    corona_t Corona(int id, float y, int visible)
    {
        corona_t c;
        memset(&c, 0, sizeof(c));
        VectorSet(c.origin, 100, y, 0);
        VectorSet(c.color, 1, 0.5f, 0.25f);
        c.scale = 1;
        c.id = id;
        c.flags = visible;
        return c;
    }
    // One frame of the view: its flares added and drawn, then time moves on.
    void Frame(const corona_t *coronas, int count, const dlight_t *dlights = nullptr, int numDlights = 0,
               int step = 20)
    {
        RB_RenderFlares(&trv.viewParms, time, dlights, numDlights, coronas, count);
        trv.viewParms.frameCount++;
        time += step;
    }
    worldMap_t *savedWorld;
    int time;
};

TEST_F(Flares, VisibleCoronaFadesInAndOut)
{
    trw.world = &trw.map;
    corona_t c = Corona(7, 0, 1);
    std::vector<float> rise;
    // Twelve frames of 20 ms span 0 to 220 ms, past the 200 ms a full fade takes at setting 5.
    // Sample i should be (20i + 1) * 0.005: 0.905 at i = 9, and 1.005 at i = 10, which is held at
    // 1.
    for (int i = 0; i < 12; i++) {
        Frame(&c, 1);
        rise.push_back(R_FlareIntensity(7));
    }
    EXPECT_NEAR(rise[0], 0.005f, 1e-6) << "starts from 0 at the first add";
    EXPECT_NEAR(rise[5], (5 * 20 + 1) * 0.005f, 1e-5) << "linear at r_flareFade 5";
    EXPECT_EQ(rise[10], 1.0f) << "full after 200 ms";
    EXPECT_GT(rf.backEndStats.flareRenders, 0);
    c.flags = 0;
    std::vector<float> fall;
    for (int i = 0; i < 12; i++) {
        Frame(&c, 1);
        fall.push_back(R_FlareIntensity(7));
    }
    EXPECT_NEAR(fall[0], 1 - 0.005f, 1e-6);
    EXPECT_NEAR(fall[4], 1 - (4 * 20 + 1) * 0.005f, 1e-5);
    // At 200 ms the fall reaches 1 - 1.005, below 0, so the flare is already gone by sample 10;
    // the last frame adds it again while invisible and must not revive it.
    EXPECT_EQ(fall[11], -1) << "faded to 0 and freed";
    EXPECT_EQ(R_ActiveFlareCount(), 0);
    // A faster fade setting shortens it.
    SetSetting("r_flareFade", "10");
    c.flags = 1;
    Frame(&c, 1);
    // The long step puts the third frame 120 ms after the first. At setting 10 that is 121 * 0.01,
    // held at 1; at setting 5 it would be only 0.605.
    Frame(&c, 1, nullptr, 0, 100);
    Frame(&c, 1);
    EXPECT_EQ(R_FlareIntensity(7), 1.0f);
}

TEST_F(Flares, NewInvisibleFlareIsFreedAtOnce)
{
    trw.world = &trw.map;
    corona_t c = Corona(3, 0, 0);
    Frame(&c, 1);
    EXPECT_EQ(R_ActiveFlareCount(), 0);
    // The add is counted although the flare is gone by the end of the same call.
    EXPECT_EQ(rf.backEndStats.flareAdds, 1);
    EXPECT_EQ(rf.backEndStats.flareRenders, 0);
    // One not refreshed for a frame of its view goes too.
    c.flags = 1;
    Frame(&c, 1);
    EXPECT_EQ(R_ActiveFlareCount(), 1);
    Frame(nullptr, 0);
    EXPECT_EQ(R_ActiveFlareCount(), 1) << "kept while added in the previous frame";
    Frame(nullptr, 0);
    EXPECT_EQ(R_ActiveFlareCount(), 0);
}

TEST_F(Flares, ViewportEdgeAndPoolSize)
{
    trw.world = &trw.map;
    // Screen right is -y. ndc 0.9995 rounds to window x 640: outside.
    corona_t edge = Corona(1, -99.95f, 1), inside = Corona(2, -99.0f, 1), behind = Corona(3, 0, 1);
    behind.origin[0] = -100;
    corona_t three[3] = { edge, inside, behind };
    // With ndc 0.99, the inside corona lands at about x = 637, so only a few pixels separate it
    // from the rejected one.
    Frame(three, 3);
    EXPECT_EQ(R_FlareIntensity(1), -1);
    EXPECT_GT(R_FlareIntensity(2), 0);
    EXPECT_EQ(R_FlareIntensity(3), -1);

    // Flares left from the first half would take up slots and spoil the count of 128.
    R_ClearFlareList();
    std::vector<corona_t> many;
    for (int i = 0; i < 129; i++)
        many.push_back(Corona(100 + i, (i - 64) * 0.5f, 1));
    Frame(many.data(), (int)many.size());
    EXPECT_EQ(R_ActiveFlareCount(), 128);
    EXPECT_EQ(R_FlareIntensity(100 + 128), -1) << "the 129th is dropped";
}

TEST_F(Flares, SourcesBySettingAndWorld)
{
    dlight_t light;
    memset(&light, 0, sizeof(light));
    VectorSet(light.origin, 100, 10, 0);
    VectorSet(light.color, 1, 1, 1);
    corona_t c = Corona(50, -10, 1);
    struct {
        const char *flares;
        bool world;
        int count;
    } cases[] = { { "0", true, 0 }, { "1", true, 1 },  { "2", true, 1 },
                  { "3", true, 2 }, { "1", false, 0 }, { "3", false, 1 } };
    for (auto &k : cases) {
        // Flares outlive their last add by a frame, so without this the previous case's would be
        // counted too.
        R_ClearFlareList();
        SetSetting("r_flares", k.flares);
        trw.world = k.world ? &trw.map : nullptr;
        Frame(&c, 1, &light, 1);
        EXPECT_EQ(R_ActiveFlareCount(), k.count) << "r_flares " << k.flares << " world " << k.world;
        if (!strcmp(k.flares, "1") && k.world) {
            EXPECT_GT(R_FlareIntensity(50), 0) << "the corona";
        }
        if (!strcmp(k.flares, "2")) {
            EXPECT_GT(R_FlareIntensity(0), 0) << "the light, id 0";
        }
    }
}

TEST_F(Flares, DrawnInAnOrthographicView)
{
    trw.world = &trw.map;
    corona_t c = Corona(9, 0, 1);
    // Drops the calls made during SetUp, so the single Ortho expected below comes from this frame.
    fakeGL.calls.clear();
    Frame(&c, 1);
    EXPECT_EQ(CallsStarting("Ortho(0,640,0,480,-99999,99999)").size(), 1u);
    EXPECT_EQ(rf.backEndStats.flareRenders, 1);
    EXPECT_EQ(tess.numIndexes, 0) << "the batch was drawn and emptied";
}

} // namespace
