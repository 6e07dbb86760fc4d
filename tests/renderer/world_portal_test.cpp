// Mirrors and portals: a portal-sorted face of a one-leaf world is seen
// through when a portal entity lies within 64 units of its plane; portals
// keep to their shader's range, mirrors do not; r_portalOnly drops the main
// view; a mirror wholly outside the view is not seen through; a mirror
// seen from a mirror view is refused with the warning. The
// views are read back from the queued draw-surface commands.
#include <gtest/gtest.h>
#include <math.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "core/mathlib.h"
#include "renderer/tr_view.h"
#include "renderer/tr_main.h"
#include "renderer/tr_light.h"

namespace {

class WorldPortals : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        tr.identityLight = 1;
        R_ResetViewState();
        trv.viewCluster = -1;
        SetSetting("r_fastsky", "0");
        WriteWhole(FakePath("gfx/mirror.tga"), TGAFile(4, 4, SolidPixels(4, 4, 9, 9, 9, 255)));
        shader = R_FindOrBuildShader("gfx/mirror", LIGHTMAP_NONE, 1);
        shader->sort = SS_PORTAL;
        shader->portalRange = 256;
        // The mirror: a 64-unit square in the plane x = 100 facing -x.
        // Laid out as the loader lays faces out: points, then indexes.
        face = (surfaceFace_t *)calloc(1, 512);
        face->kind = SF_FACE;
        face->numPoints = 4;
        face->numIndexes = 6;
        face->ofsIndexes = (int)offsetof(surfaceFace_t, points) + 4 * (int)sizeof(facePoint_t);
        const float corners[4][3] = {
            { 100, 32, -32 }, { 100, -32, -32 }, { 100, -32, 32 }, { 100, 32, 32 }
        };
        for (int i = 0; i < 4; i++)
            VectorCopy(corners[i], face->points[i].xyz);
        int32_t *idx = (int32_t *)((uint8_t *)face + face->ofsIndexes);
        const int32_t tris[6] = { 0, 1, 2, 0, 2, 3 };
        memcpy(idx, tris, sizeof(tris));
        VectorSet(face->plane.normal, -1, 0, 0);
        face->plane.dist = -100;
        memset(&world, 0, sizeof(world));
        memset(&surf, 0, sizeof(surf));
        surf.shader = shader;
        surf.data = (int32_t *)face;
        marks[0] = &surf;
        memset(&leaf, 0, sizeof(leaf));
        leaf.cluster = -1;
        for (int k = 0; k < 3; k++) {
            leaf.mins[k] = -1000;
            leaf.maxs[k] = 1000;
        }
        leaf.firstMarkSurface = marks;
        leaf.numMarkSurfaces = 1;
        world.nodes = &leaf;
        world.numNodes = 1;
        world.surfaces = &surf;
        world.numSurfaces = 1;
        trw.world = &world;
    }
    void TearDown() override
    {
        trw.world = NULL;
        free(face);
        FakeDrawStop();
    }
    // A portal entity at origin whose other end is other.
    void Portal(float x, const float other[3])
    {
        trRefEntity_t &e = ents[numEnts++];
        memset(&e, 0, sizeof(e));
        e.e.reType = RT_PORTAL_SURFACE;
        VectorSet(e.e.origin, x, 0, 0);
        VectorCopy(other, e.e.previousOrigin);
        VectorSet(e.e.axis[0], 1, 0, 0);
        VectorSet(e.e.axis[1], 0, 1, 0);
        VectorSet(e.e.axis[2], 0, 0, 1);
    }
    // Renders the view from (x, 0, 0) looking +x; the views queued.
    std::vector<viewParms_t> Render(float x)
    {
        rf.frameData[0]->commands.used = 0;
        trv.refdef.entities = ents;
        trv.refdef.numEntities = numEnts;
        trv.refdef.drawSurfs = rf.frameData[0]->drawSurfs;
        trv.refdef.numDrawSurfs = 0;
        viewParms_t v;
        memset(&v, 0, sizeof(v));
        VectorSet(v.orient.origin, x, 0, 0);
        VectorCopy(v.orient.origin, v.pvsOrigin);
        VectorSet(v.orient.axis[0], 1, 0, 0);
        VectorSet(v.orient.axis[1], 0, 1, 0);
        VectorSet(v.orient.axis[2], 0, 0, 1);
        v.fovX = 90;
        v.fovY = 73.74f;
        v.viewportWidth = 640;
        v.viewportHeight = 480;
        R_DrawView(&v);
        std::vector<viewParms_t> views;
        const uint8_t *p = rf.frameData[0]->commands.cmds;
        const uint8_t *end = p + rf.frameData[0]->commands.used;
        while (p < end) {
            const drawSurfsCmd_t *cmd = (const drawSurfsCmd_t *)p;
            EXPECT_EQ(cmd->id, CMD_SURFACES);
            views.push_back(cmd->viewParms);
            p += sizeof(drawSurfsCmd_t);
        }
        return views;
    }
    shaderDef_t *shader;
    surfaceFace_t *face = nullptr;
    worldMap_t world;
    worldSurface_t surf, *marks[1];
    worldNode_t leaf;
    trRefEntity_t ents[4];
    int numEnts = 0;
};

TEST_F(WorldPortals, MirrorWithinSixtyFourUnitsDrawsItsSecondView)
{
    const float same[3] = { 100, 0, 0 };
    Portal(100, same);
    auto views = Render(0);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].isPortal, 1);
    EXPECT_EQ(views[0].isMirror, 1);
    EXPECT_EQ(views[1].isPortal, 0);
    // The mirrored viewer stands behind the mirror, looking back.
    EXPECT_NEAR(views[0].orient.origin[0], 200, 1e-3);
    EXPECT_NEAR(views[0].orient.axis[0][0], -1, 1e-5);
    EXPECT_NEAR(views[0].portalPlane.normal[0], -1, 1e-5);
    // An entity 65 units off the plane is not this surface's.
    numEnts = 0;
    Portal(165, same);
    EXPECT_EQ(Render(0).size(), 1u);
    numEnts = 0;
    Portal(164, same);
    EXPECT_EQ(Render(0).size(), 2u);
}

TEST_F(WorldPortals, PortalsKeepToTheirRangeMirrorsDoNot)
{
    const float camera[3] = { 500, 500, 0 };
    Portal(100, camera);
    EXPECT_EQ(Render(-200).size(), 1u) << "300 units from a 256-unit portal";
    auto near = Render(-100);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0].isMirror, 0);
    EXPECT_FLOAT_EQ(near[0].pvsOrigin[0], 500);
    numEnts = 0;
    const float same[3] = { 100, 0, 0 };
    Portal(100, same);
    EXPECT_EQ(Render(-200).size(), 2u) << "a mirror at the same distance";
    // Behind the mirror's plane nothing is seen through it.
    EXPECT_EQ(Render(150).size(), 1u);
}

TEST_F(WorldPortals, PortalOnlyAndRecursion)
{
    const float same[3] = { 100, 0, 0 };
    Portal(100, same);
    SetSetting("r_portalOnly", "1");
    auto views = Render(0);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].isMirror, 1);
    SetSetting("r_portalOnly", "0");
    // Without the face-plane cull the mirror view sees the mirror again.
    SetSetting("r_facePlaneCull", "0");
    fake.printed[0] = 0;
    EXPECT_EQ(Render(0).size(), 2u);
    EXPECT_TRUE(strstr(fake.printed, "WARNING: recursive mirror/portal found\n")) << fake.printed;
    SetSetting("r_noportals", "1");
    EXPECT_EQ(Render(0).size(), 1u);
}

TEST_F(WorldPortals, AMirrorOutsideTheViewFromBehindTheEyeIsNotSeenThrough)
{
    // A wall to the viewer's left, from behind the eye (x = -50, within
    // the side planes' reach there) to far left in front: no part of it
    // is in view. Behind the eye a vertex within both clip bounds is
    // past each of them, so every vertex is past the left plane.
    const float corners[4][3] = {
        { -50, 40, -32 }, { 50, 200, -32 }, { 50, 200, 32 }, { -50, 40, 32 }
    };
    for (int i = 0; i < 4; i++)
        VectorCopy(corners[i], face->points[i].xyz);
    vector3_t normal = { 160, -100, 0 };
    VectorNormalize(normal);
    VectorCopy(normal, face->plane.normal);
    face->plane.dist = DotProduct(normal, corners[0]);
    const float middle[3] = { 0, 120, 0 };
    trRefEntity_t &e = ents[numEnts++];
    memset(&e, 0, sizeof(e));
    e.e.reType = RT_PORTAL_SURFACE;
    VectorCopy(middle, e.e.origin);
    VectorCopy(middle, e.e.previousOrigin);
    EXPECT_EQ(Render(0).size(), 1u);
    // The same wall moved into the view, facing the viewer, is seen
    // through.
    for (int i = 0; i < 4; i++)
        face->points[i].xyz[1] -= 160;
    VectorScale(normal, -1, face->plane.normal);
    face->plane.dist = DotProduct(face->plane.normal, face->points[0].xyz);
    e.e.origin[1] = e.e.previousOrigin[1] = -40;
    EXPECT_EQ(Render(0).size(), 2u);
}

TEST_F(WorldPortals, APortalsRangeIsToItsNearestCornerWhicheverWayItFaces)
{
    // A triangle soup: one triangle 300 units ahead facing the viewer, on
    // the portal's plane, and one 100 units ahead facing away. The range
    // of 256 is measured to the nearer one.
    drawVert_t verts[6];
    memset(verts, 0, sizeof(verts));
    const float corners[6][3] = { { 300, -32, -32 }, { 300, 32, -32 }, { 300, 0, 32 },
                                  { 100, -32, -32 }, { 100, 32, -32 }, { 100, 0, 32 } };
    for (int i = 0; i < 6; i++) {
        VectorCopy(corners[i], verts[i].xyz);
        VectorSet(verts[i].normal, i < 3 ? -1.0f : 1.0f, 0, 0);
    }
    int32_t indexes[6] = { 0, 1, 2, 3, 4, 5 };
    surfaceTriangles_t soup;
    memset(&soup, 0, sizeof(soup));
    soup.kind = SF_TRIANGLES;
    VectorSet(soup.bounds[0], 100, -32, -32);
    VectorSet(soup.bounds[1], 300, 32, 32);
    soup.numIndexes = 6;
    soup.indexes = indexes;
    soup.numVerts = 6;
    soup.verts = verts;
    surf.data = (int32_t *)&soup;
    const float camera[3] = { 500, 500, 0 };
    Portal(300, camera);
    EXPECT_EQ(Render(0).size(), 2u);
    // Turned to face the viewer too, the near triangle is still the range's.
    for (int i = 3; i < 6; i++)
        verts[i].normal[0] = -1;
    EXPECT_EQ(Render(0).size(), 2u);
    // Both far: out of range.
    for (int i = 3; i < 6; i++)
        verts[i].xyz[0] = 300;
    EXPECT_EQ(Render(0).size(), 1u);
}

} // namespace
