// View set-up: the projection against the frustum matrix written from its
// textbook definition, projected points against the viewport, the culling
// tables with and without r_nocull, entity orientations, and the fog
// settings with their transitions.
#include <gtest/gtest.h>
#include <math.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_light.h"

namespace {

class WorldView : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        R_ResetViewState();
        R_ResetGlobalFog();
        viewParms_t *v = &trv.viewParms;
        VectorSet(v->orient.origin, 10, 20, 30);
        VectorSet(v->orient.axis[0], 1, 0, 0);
        VectorSet(v->orient.axis[1], 0, 1, 0);
        VectorSet(v->orient.axis[2], 0, 0, 1);
        v->fovX = 90;
        v->fovY = 60;
        v->viewportWidth = 640;
        v->viewportHeight = 480;
        R_ViewerOrientation();
        R_BuildFrustum();
        trv.orient = v->world;
    }
    void TearDown() override { FakeDrawStop(); }
};

TEST_F(WorldView, ProjectionIsTheFrustumMatrix)
{
    SetSetting("r_zfar", "3000");
    SetSetting("r_znear", "4");
    R_BuildProjection();
    EXPECT_FLOAT_EQ(trv.viewParms.zFar, 3000);
    // glFrustum(l, r, b, t, n, f), column-major.
    double n = 4, f = 3000, r = n * tan(M_PI / 4), t = n * tan(M_PI / 6), l = -r, b = -t;
    double expect[16] = { 2 * n / (r - l),
                          0,
                          0,
                          0,
                          0,
                          2 * n / (t - b),
                          0,
                          0,
                          (r + l) / (r - l),
                          (t + b) / (t - b),
                          -(f + n) / (f - n),
                          -1,
                          0,
                          0,
                          -2 * f * n / (f - n),
                          0 };
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(trv.viewParms.projectionMatrix[i], expect[i], 1e-5) << i;
    // A point straight ahead lands in the viewport's centre; one up and
    // left of it lands up and left.
    float eye[4], clip[4], ndc[3], win[3];
    float ahead[3] = { 110, 20, 30 };
    R_PointToClip(ahead, trv.viewParms.world.modelMatrix, trv.viewParms.projectionMatrix, eye, clip);
    R_ClipToWindow(clip, &trv.viewParms, ndc, win);
    EXPECT_FLOAT_EQ(eye[2], -100);
    EXPECT_EQ(win[0], 320);
    EXPECT_EQ(win[1], 240);
    // 45 degrees to the left is the left edge; tan 30 degrees up the top.
    float corner[3] = { 110, 120, 30 + 100 * (float)tan(M_PI / 6) };
    R_PointToClip(corner, trv.viewParms.world.modelMatrix, trv.viewParms.projectionMatrix, eye, clip);
    R_ClipToWindow(clip, &trv.viewParms, ndc, win);
    EXPECT_NEAR(win[0], 0, 1);
    EXPECT_NEAR(win[1], 480, 1);
    // The far distance from the visible bounds without r_zfar.
    SetSetting("r_zfar", "0");
    VectorSet(trv.viewParms.visBounds[0], 10, 20, 30);
    VectorSet(trv.viewParms.visBounds[1], 13, 24, 30);
    R_BuildProjection();
    EXPECT_FLOAT_EQ(trv.viewParms.zFar, 5);
}

TEST_F(WorldView, CullTables)
{
    struct Case {
        float centre[3], radius;
        int sphere;
    } spheres[] = {
        { { 100, 20, 30 }, 10, CULL_IN },
        { { 0, 20, 30 }, 5, CULL_OUT }, // behind the viewer
        { { 11, 20, 30 }, 5, CULL_CLIP },
        { { 100, 200, 30 }, 10, CULL_OUT }, // far left of a 90-degree view
    };
    for (const Case &c : spheres) {
        EXPECT_EQ(R_CullWorldSphere(c.centre, c.radius), c.sphere) << c.centre[0] << " " << c.centre[1];
        float box[2][3];
        for (int k = 0; k < 3; k++) {
            box[0][k] = c.centre[k] - c.radius;
            box[1][k] = c.centre[k] + c.radius;
        }
        EXPECT_EQ(R_CullModelBox(box), c.sphere);
    }
    // Through an entity's orientation: a box at its local origin, the
    // entity 100 ahead.
    trRefEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    VectorSet(ent.e.origin, 110, 20, 30);
    VectorSet(ent.e.axis[0], 0, 1, 0);
    VectorSet(ent.e.axis[1], -1, 0, 0);
    VectorSet(ent.e.axis[2], 0, 0, 1);
    R_EntityOrientation(&ent, &trv.viewParms, &trv.orient);
    float local[2][3] = { { -5, -5, -5 }, { 5, 5, 5 } };
    EXPECT_EQ(R_CullModelBox(local), CULL_IN);
    float c0[3] = { 0, 0, 0 };
    EXPECT_EQ(R_CullModelSphere(c0, 5), CULL_IN);
    // The viewer in the entity's frame: 100 behind along its local -y.
    EXPECT_NEAR(trv.orient.viewOrigin[1], 100, 1e-4);
    ent.e.reType = RT_SPRITE;
    orientation_t o;
    R_EntityOrientation(&ent, &trv.viewParms, &o);
    EXPECT_EQ(memcmp(&o, &trv.viewParms.world, sizeof(o)), 0);
    SetSetting("r_nocull", "1");
    EXPECT_EQ(R_CullWorldSphere(spheres[1].centre, 1), CULL_CLIP);
    EXPECT_EQ(R_CullModelBox(local), CULL_CLIP);
}

TEST_F(WorldView, FogSettingsAndTransitions)
{
    RE_SetFog(FOG_MAP, 0, 3000, 0.5f, 0.5f, 0.5f, 0.0005f);
    EXPECT_TRUE(trw.fog.settings[FOG_MAP].registered);
    EXPECT_EQ(trw.fog.settings[FOG_MAP].mode, 0x0800); // exponential
    EXPECT_FLOAT_EQ(trw.fog.settings[FOG_MAP].density, 0.0005f);
    EXPECT_EQ(trw.fog.settings[FOG_MAP].drawsky, 1);
    RE_SetFog(FOG_WATER, 10, 500, 0, 0, 1, 2.0f);
    EXPECT_EQ(trw.fog.settings[FOG_WATER].mode, 0x2601); // linear
    EXPECT_FLOAT_EQ(trw.fog.settings[FOG_WATER].density, 1.0f);
    EXPECT_EQ(trw.fog.settings[FOG_WATER].clearscreen, 1);
    RE_SetFog(FOG_MAP, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(trw.fog.settings[FOG_MAP].registered);
    // A transition to a set fog: from the map fog (current unset), timed
    // from the scene time.
    trw.fog.sceneTime = 1000;
    RE_SetFog(FOG_CMD_SWITCHFOG, FOG_WATER, 1000, 0, 0, 0, 0);
    EXPECT_EQ(trw.fog.kind, FOG_WATER);
    EXPECT_EQ(trw.fog.settings[FOG_TARGET].startTime, 1000);
    EXPECT_EQ(trw.fog.settings[FOG_TARGET].finishTime, 2000);
    // To an unset fog: nothing changes; kinds outside the table are ignored.
    RE_SetFog(FOG_CMD_SWITCHFOG, FOG_SKY, 1000, 0, 0, 0, 0);
    EXPECT_EQ(trw.fog.kind, FOG_WATER);
    RE_SetFog(11, 1, 2, 0, 0, 0, 0);
    RE_SetFog(-1, 1, 2, 0, 0, 0, 0);
    RE_SetFog(FOG_CMD_SWITCHFOG, 12, 1000, 0, 0, 0, 0);
    EXPECT_EQ(trw.fog.kind, FOG_WATER);
}

} // namespace
