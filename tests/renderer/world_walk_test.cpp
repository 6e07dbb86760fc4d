// The world walk over the sample yard: visible clusters and the surfaces
// queued change between the two rooms, an area bit hides a room, cluster -1
// and r_novis see everything, each surface is queued once per view, faces
// are culled 8 units behind their plane, and brush models take the fog
// their corners are in. The view is set up by the view code itself. And
// the walk's box test against a frustum plane gives BoxSideOfPlane's side.
#include <gtest/gtest.h>
#include <math.h>
#include <set>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "fixtures/world_fixture.h"
#include "core/mathlib.h"
#include "renderer/tr_view.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_walk.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_light.h"

namespace {

std::vector<int32_t *> queued;
std::vector<int> queuedLit;
void RecordSurface(int32_t *surface, shaderDef_t *, int, int dlight)
{
    queued.push_back(surface);
    queuedLit.push_back(dlight);
}

class WorldWalk : public ::testing::Test {
  protected:
    void SetUp() override
    {
        FakeDrawStart();
        tr.identityLight = 1;
        R_ForgetWorld();
        R_ResetViewState();
        trv.viewCluster = -1;
        std::string log = WriteYard(false);
        ASSERT_FALSE(RaisesError([] { RE_LoadWorldMap("maps/yard.bsp"); })) << fake.errorText << log;
        r_testSeams.queueDrawSurface = RecordSurface;
    }
    void TearDown() override
    {
        r_testSeams.queueDrawSurface = saved;
        R_ForgetWorld();
        FakeDrawStop();
    }
    // A view from origin looking along yaw (degrees), 90 x 74 degrees.
    void View(float x, float y, float z, float yaw)
    {
        viewParms_t *v = &trv.viewParms;
        VectorSet(v->orient.origin, x, y, z);
        VectorCopy(v->orient.origin, v->pvsOrigin);
        ViewAxes(yaw, 0, v->orient.axis);
        v->fovX = 90;
        v->fovY = 73.74f;
        R_ViewerOrientation();
        R_BuildFrustum();
        trv.viewCount++;
        queued.clear();
        R_WalkWorld();
    }
    void (*saved)(int32_t *, shaderDef_t *, int, int) = r_testSeams.queueDrawSurface;
};

TEST_F(WorldWalk, RoomsSeeTheirClustersAndAreaBitsHide)
{
    View(96, 96, 64, 0);
    EXPECT_EQ(trv.viewCluster, 0);
    size_t fromRoom0 = queued.size();
    EXPECT_GT(fromRoom0, 0u);
    std::set<int32_t *> once(queued.begin(), queued.end());
    EXPECT_EQ(once.size(), queued.size());
    // Room 1 is seen through the doorway: hiding its area drops surfaces.
    trv.refdef.def.areaMask[0] = 1 << 1;
    trv.refdef.areamaskModified = 1;
    View(96, 96, 64, 0);
    size_t hidden = queued.size();
    EXPECT_LT(hidden, fromRoom0);
    trv.refdef.def.areaMask[0] = 0;
    trv.refdef.areamaskModified = 1;
    // From the other room, looking back.
    View(900, 256, 64, 180);
    trv.refdef.areamaskModified = 0;
    EXPECT_EQ(trv.viewCluster, 1);
    EXPECT_NE(queued.size(), fromRoom0);
    EXPECT_GT(rf.frontEndStats[FS_LEAFS], 0);
    // A view looking at nothing behind a wall queues fewer.
    View(96, 96, 64, 180);
    EXPECT_LT(queued.size(), fromRoom0);
}

// A new level starts with no marks: its first view builds them even when it
// stands in the cluster the last level's view ended in.
TEST_F(WorldWalk, ANewLevelMarksItsFirstView)
{
    View(96, 96, 64, 0);
    size_t first = queued.size();
    ASSERT_GT(first, 0u);
    R_ForgetWorld();
    std::string log = WriteYard(false);
    ASSERT_FALSE(RaisesError([] { RE_LoadWorldMap("maps/yard.bsp"); })) << fake.errorText << log;
    View(96, 96, 64, 0);
    EXPECT_EQ(queued.size(), first);
}

TEST_F(WorldWalk, NovisAndTheShowClusterPrint)
{
    worldMap_t *w = trw.world;
    SetSetting("r_novis", "1");
    View(96, 96, 64, 0);
    for (int i = 0; i < w->numNodes; i++)
        EXPECT_EQ(w->nodes[i].visFrame, trv.visCount) << i;
    SetSetting("r_novis", "0");
    // Only r_showcluster changes: the marks are rebuilt and printed.
    int before = trv.visCount;
    fake.printed[0] = 0;
    SetSetting("r_showcluster", "1");
    View(96, 96, 64, 0);
    EXPECT_EQ(trv.visCount, before + 1);
    EXPECT_STREQ(fake.printed, "cluster:0  area:0\n");
    // The same cluster again: marks kept.
    fake.printed[0] = 0;
    SetSetting("r_showcluster", "0");
    View(100, 96, 64, 0);
    View(104, 96, 64, 0);
    EXPECT_EQ(trv.visCount, before + 2);
    EXPECT_STREQ(fake.printed, "");
}

TEST_F(WorldWalk, FacesAreCulledEightUnitsBehindTheirPlane)
{
    worldMap_t *w = trw.world;
    worldSurface_t *surf = NULL;
    for (int i = 0; i < w->numSurfaces && !surf; i++) {
        if (*w->surfaces[i].data == SF_FACE)
            surf = &w->surfaces[i];
    }
    ASSERT_TRUE(surf);
    surfaceFace_t *face = (surfaceFace_t *)surf->data;
    surf->shader->cullType = CT_FRONT_SIDED;
    trv.currentEntityNum = REFENTITYNUM_WORLD;
    struct Case {
        float behind;
        bool culled;
    } cases[] = { { 8.0f, false }, { 8.01f, true }, { -100, false } };
    for (const Case &c : cases) {
        // Put the viewer "behind" units behind the plane.
        for (int k = 0; k < 3; k++)
            trv.orient.viewOrigin[k] = face->plane.normal[k] * (face->plane.dist - c.behind);
        worldNode_t leaf;
        memset(&leaf, 0, sizeof(leaf));
        worldSurface_t *list[1] = { surf };
        leaf.firstMarkSurface = list;
        leaf.numMarkSurfaces = 1;
        SetSetting("r_nocull", "0");
        trv.viewCount++;
        queued.clear();
        // Through the walk's own surface step: a lone leaf marked visible.
        leaf.visFrame = trv.visCount;
        leaf.mins[0] = leaf.mins[1] = leaf.mins[2] = -1e6f;
        leaf.maxs[0] = leaf.maxs[1] = leaf.maxs[2] = 1e6f;
        worldNode_t *saved = w->nodes;
        int savedFrame = trv.visCount;
        w->nodes = &leaf;
        SetSetting("r_lockpvs", "1");
        trv.viewParms.orient = trv.viewParms.world = trv.orient;
        VectorCopy(trv.orient.viewOrigin, trv.viewParms.world.viewOrigin);
        R_BuildFrustum();
        SetSetting("r_nocull", "0");
        // The node box test is skipped by the huge leaf only when it
        // crosses every plane: cull only the face.
        R_WalkWorld();
        w->nodes = saved;
        SetSetting("r_lockpvs", "0");
        EXPECT_EQ(trv.visCount, savedFrame);
        EXPECT_EQ(queued.size(), c.culled ? 0u : 1u) << c.behind;
    }
}

// A moved brush model (a door raised 200 units) keeps its faces and grids
// in its own frame: a light by the raised floor and patch lights them, one
// by where they were before the move does not.
TEST_F(WorldWalk, MovedBrushModelSurfacesTakeLightsInTheirOwnFrame)
{
    surfaceFace_t face;
    memset(&face, 0, sizeof(face));
    face.kind = SF_FACE;
    VectorSet(face.plane.normal, 0, 0, 1);
    face.plane.dist = 0;
    patchGrid_t grid;
    memset(&grid, 0, sizeof(grid));
    grid.kind = SF_GRID;
    VectorSet(grid.bounds[0], -64, -64, -8);
    VectorSet(grid.bounds[1], 64, 64, 8);
    worldSurface_t surfs[2];
    memset(surfs, 0, sizeof(surfs));
    surfs[0].shader = surfs[1].shader = tr.defaultShader;
    surfs[0].data = &face.kind;
    surfs[1].data = &grid.kind;
    brushModel_t bm;
    memset(&bm, 0, sizeof(bm));
    VectorSet(bm.bounds[0], -64, -64, -8);
    VectorSet(bm.bounds[1], 64, 64, 8);
    bm.firstSurface = surfs;
    bm.numSurfaces = 2;
    trRefEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.e.reType = RT_MODEL;
    VectorSet(ent.e.origin, 0, 0, 200);
    for (int k = 0; k < 3; k++)
        ent.e.axis[k][k] = 1;
    SetSetting("r_nocull", "1");
    struct Case {
        float z;
        int lit;
    } cases[] = { { 230, 1 }, { 30, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        dlight_t light;
        memset(&light, 0, sizeof(light));
        VectorSet(light.origin, 0, 0, c.z);
        light.radius = 50;
        trv.refdef.dlights = &light;
        trv.refdef.numDlights = 1;
        trv.currentEntity = &ent;
        trv.currentBrushModel = &bm;
        R_EntityOrientation(&ent, &trv.viewParms, &trv.orient);
        trv.viewCount++;
        queued.clear();
        queuedLit.clear();
        R_AddBrushEntitySurfaces(&ent);
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(queuedLit[0], c.lit) << "face";
        EXPECT_EQ(queuedLit[1], c.lit) << "grid";
    }
    SetSetting("r_nocull", "0");
    trv.refdef.dlights = NULL;
    trv.refdef.numDlights = 0;
}

TEST_F(WorldWalk, BrushModelFogByItsCorners)
{
    worldMap_t *w = trw.world;
    fogVolume_t fogs[2];
    memset(fogs, 0, sizeof(fogs));
    VectorSet(fogs[1].bounds[0], 0, 0, 0);
    VectorSet(fogs[1].bounds[1], 100, 100, 100);
    fogVolume_t *savedFogs = w->fogs;
    int savedNum = w->numFogs;
    w->fogs = fogs;
    w->numFogs = 2;
    brushModel_t bm;
    memset(&bm, 0, sizeof(bm));
    VectorSet(bm.bounds[0], -10, -10, -10);
    VectorSet(bm.bounds[1], 10, 10, 10);
    trRefEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    struct Case {
        float origin[3];
        int fog;
    } cases[] = { { { 50, 50, 50 }, 1 },   { { -5, 50, 50 }, 1 },  { { 95, 50, 50 }, 1 },
                  { { -20, 50, 50 }, 0 },  { { 120, 50, 50 }, 0 }, { { 110, 110, 110 }, 1 },
                  { { -10, -10, -10 }, 1 } };
    for (const Case &c : cases) {
        VectorCopy(c.origin, ent.e.origin);
        EXPECT_EQ(R_FogVolumeForBrushModel(&ent, &bm), c.fog) << c.origin[0];
    }
    w->fogs = savedFogs;
    w->numFogs = savedNum;
    EXPECT_EQ(R_FogVolumeForBrushModel(&ent, &bm), 0);
}

// The walk written plainly: every plane the parent straddles tested in
// order, the leaves in the order they are reached, their corners added to
// the bounds one by one.
void PlainWalk(worldNode_t *node, int planeBits, std::vector<worldNode_t *> *leaves)
{
    for (;;) {
        if (node->visFrame != trv.visCount)
            return;
        for (int k = 0; k < 4 && !r_nocull->intValue; k++) {
            if (!(planeBits & (1 << k)))
                continue;
            int side = BoxSideOfPlane(node->mins, node->maxs, &trv.viewParms.frustum[k]);
            if (side == 2)
                return;
            if (side == 1)
                planeBits &= ~(1 << k);
        }
        if (node->contents != -1)
            break;
        PlainWalk(node->children[0], planeBits, leaves);
        node = node->children[1];
    }
    leaves->push_back(node);
}

// Views from both rooms, the doorway and above, looking every way, culled
// and not: the leaves counted, the visible bounds to the bit and the
// surfaces in the order the plain walk's leaves first list them.
TEST_F(WorldWalk, TheWalkIsThePlainWalk)
{
    const float views[][4] = { { 96, 96, 64, 0 },   { 96, 96, 64, 180 }, { 900, 256, 64, 180 },
                               { 512, 200, 64, 90 }, { 300, 40, 200, 45 }, { 700, 300, 30, 270 },
                               { 512, 256, 500, 135 } };
    int leavesSeen = 0;
    for (const char *nocull : { "0", "1" }) {
        SetSetting("r_nocull", nocull);
        for (const auto &v : views) {
            SCOPED_TRACE(testing::Message() << v[0] << "," << v[1] << "," << v[2] << " yaw " << v[3]
                                            << " r_nocull " << nocull);
            rf.frontEndStats[FS_LEAFS] = 0;
            View(v[0], v[1], v[2], v[3]);
            std::vector<worldNode_t *> leaves;
            PlainWalk(trw.world->nodes, 15, &leaves);
            EXPECT_EQ(rf.frontEndStats[FS_LEAFS], (int)leaves.size());
            leavesSeen += (int)leaves.size();
            float bounds[2][3];
            ClearBounds(bounds[0], bounds[1]);
            std::vector<int32_t *> firsts;
            std::set<int32_t *> listed, wasQueued(queued.begin(), queued.end());
            for (worldNode_t *leaf : leaves) {
                AddPointToBounds(leaf->mins, bounds[0], bounds[1]);
                AddPointToBounds(leaf->maxs, bounds[0], bounds[1]);
                for (int i = 0; i < leaf->numMarkSurfaces; i++) {
                    int32_t *data = leaf->firstMarkSurface[i]->data;
                    if (listed.insert(data).second && wasQueued.count(data))
                        firsts.push_back(data);
                }
            }
            EXPECT_EQ(memcmp(bounds, trv.viewParms.visBounds, sizeof(bounds)), 0);
            EXPECT_EQ(queued, firsts);
        }
    }
    SetSetting("r_nocull", "0");
    EXPECT_GT(leavesSeen, 20);
}

// What the walk queued, whole.
struct Queued {
    int32_t *surface;
    shaderDef_t *shader;
    int fog, dlight;
    bool operator==(const Queued &o) const
    {
        return surface == o.surface && shader == o.shader && fog == o.fog && dlight == o.dlight;
    }
};
std::vector<Queued> queuedWhole;
void RecordWhole(int32_t *surface, shaderDef_t *shader, int fog, int dlight)
{
    queuedWhole.push_back(Queued{ surface, shader, fog, dlight });
}

// The surface step written plainly for a world surface with no lights in
// the scene: culled by its plane (faces) or its sphere and box (grids),
// queued lit with every light bit kept.
bool PlainCulled(const worldSurface_t *surf)
{
    if (r_nocull->intValue)
        return false;
    if (*surf->data == SF_GRID) {
        const patchGrid_t *g = (const patchGrid_t *)surf->data;
        int sphere = R_CullWorldSphere(g->cullCentre, g->cullRadius);
        return sphere == CULL_OUT || (sphere == CULL_CLIP && R_CullModelBox(g->bounds) == CULL_OUT);
    }
    if (*surf->data != SF_FACE)
        return false;
    const surfaceFace_t *face = (const surfaceFace_t *)surf->data;
    int cullType = surf->shader->cullType;
    if (cullType == CT_TWO_SIDED || !r_facePlaneCull->intValue)
        return false;
    float d = face->plane.normal[0] * trv.orient.viewOrigin[0] + face->plane.normal[1] * trv.orient.viewOrigin[1] +
              face->plane.normal[2] * trv.orient.viewOrigin[2];
    return cullType == CT_FRONT_SIDED ? d < face->plane.dist - 8 : d > face->plane.dist + 8;
}

// Views from everywhere, the shaders' cull types front, back and two-sided
// in turn, plane culling on and off, culling on and off: the surfaces
// queued (their shader, fog and light flag), their light bits and the
// light counters are the plain step's over the plain walk's leaves.
TEST_F(WorldWalk, TheSurfaceStepIsThePlainStep)
{
    r_testSeams.queueDrawSurface = RecordWhole;
    worldMap_t *w = trw.world;
    std::vector<int> savedCull;
    for (int i = 0; i < w->numSurfaces; i++)
        savedCull.push_back(w->surfaces[i].shader->cullType);
    const float views[][4] = { { 96, 96, 64, 0 },    { 96, 96, 64, 180 },   { 900, 256, 64, 180 },
                               { 512, 200, 64, 90 }, { 300, 40, 200, 45 },  { 700, 300, 30, 270 },
                               { 512, 256, 500, 135 }, { 512, 256, -50, 300 } };
    const int cullTypes[] = { CT_FRONT_SIDED, CT_BACK_SIDED, CT_TWO_SIDED };
    int facesCulled = 0, facesQueued = 0, gridsCulled = 0, gridsQueued = 0;
    for (int turn = 0; turn < 3; turn++) {
        for (int i = 0; i < w->numSurfaces; i++)
            w->surfaces[i].shader->cullType = cullTypes[(i + turn) % 3];
        for (const char *planeCull : { "1", "0" }) {
            for (const char *nocull : { "0", "1" }) {
                SetSetting("r_facePlaneCull", planeCull);
                SetSetting("r_nocull", nocull);
                for (const auto &v : views) {
                    SCOPED_TRACE(testing::Message() << v[0] << "," << v[1] << "," << v[2] << " yaw " << v[3]
                                                    << " turn " << turn << " planeCull " << planeCull
                                                    << " nocull " << nocull);
                    for (int i = 0; i < w->numSurfaces; i++) {
                        int32_t *data = w->surfaces[i].data;
                        if (*data == SF_FACE)
                            ((surfaceFace_t *)data)->dlightBits[rf.smpFrame] = 0x1234;
                        if (*data == SF_GRID)
                            ((patchGrid_t *)data)->dlightBits[rf.smpFrame] = 0x1234;
                    }
                    memset(rf.frontEndStats, 0, sizeof(rf.frontEndStats));
                    queuedWhole.clear();
                    View(v[0], v[1], v[2], v[3]);
                    std::vector<worldNode_t *> leaves;
                    PlainWalk(trw.world->nodes, 15, &leaves);
                    std::set<const worldSurface_t *> listed;
                    std::vector<Queued> want;
                    int lit = 0;
                    for (worldNode_t *leaf : leaves) {
                        for (int i = 0; i < leaf->numMarkSurfaces; i++) {
                            const worldSurface_t *surf = leaf->firstMarkSurface[i];
                            if (!listed.insert(surf).second)
                                continue;
                            bool face = *surf->data == SF_FACE;
                            bool grid = *surf->data == SF_GRID;
                            if (PlainCulled(surf)) {
                                facesCulled += face;
                                gridsCulled += grid;
                                continue;
                            }
                            facesQueued += face;
                            gridsQueued += grid;
                            want.push_back(Queued{ surf->data, surf->shader, surf->fogIndex, 1 });
                            if (face || *surf->data == SF_GRID)
                                lit++;
                            if (face) {
                                EXPECT_EQ(((surfaceFace_t *)surf->data)->dlightBits[rf.smpFrame], -1);
                            } else if (*surf->data == SF_GRID) {
                                EXPECT_EQ(((patchGrid_t *)surf->data)->dlightBits[rf.smpFrame], -1);
                            }
                        }
                    }
                    EXPECT_TRUE(queuedWhole == want) << queuedWhole.size() << " queued, " << want.size()
                                                     << " plainly";
                    EXPECT_EQ(rf.frontEndStats[FS_DLIGHT_SURFACES], lit);
                    EXPECT_EQ(rf.frontEndStats[FS_DLIGHT_SURFACES_CULLED], 0);
                }
            }
        }
    }
    for (int i = 0; i < w->numSurfaces; i++)
        w->surfaces[i].shader->cullType = savedCull[i];
    SetSetting("r_facePlaneCull", "1");
    SetSetting("r_nocull", "0");
    // Both ways were taken.
    EXPECT_GT(facesCulled, 20);
    EXPECT_GT(facesQueued, 20);
    EXPECT_GT(gridsCulled, 0);
    EXPECT_GT(gridsQueued, 0);
}

// Planes of every sign combination (and axial ones), boxes crossing them,
// touching them at a corner, flat, and with mins above maxs.
TEST(WalkBoxSide, SidesAreBoxSideOfPlanes)
{
    int seed = 11, counts[4] = { 0, 0, 0, 0 };
    for (int trial = 0; trial < 20000; trial++) {
        clipPlane_t plane;
        memset(&plane, 0, sizeof(plane));
        for (int k = 0; k < 3; k++) {
            int kind = Com_Rand(&seed) & 7;
            plane.normal[k] = kind == 0 ? 0.0f : kind == 1 ? -1.0f : Com_RandomSigned(&seed);
        }
        SetPlaneSignBits(&plane);
        float bounds[6];
        for (int k = 0; k < 3; k++) {
            float a = Com_RandomSigned(&seed) * 512, b = Com_RandomSigned(&seed) * 64;
            int shape = Com_Rand(&seed) & 7;
            bounds[k] = a;
            bounds[k + 3] = shape == 0 ? a : shape == 1 ? a - fabsf(b) : a + fabsf(b);
        }
        // Through a corner now and then, where >= and < decide.
        if (trial % 3 == 0) {
            int c = Com_Rand(&seed) & 7;
            float corner[3] = { bounds[(c & 1) ? 3 : 0], bounds[(c & 2) ? 4 : 1], bounds[(c & 4) ? 5 : 2] };
            plane.dist = plane.normal[0] * corner[0] + plane.normal[1] * corner[1] + plane.normal[2] * corner[2];
        } else {
            plane.dist = Com_RandomSigned(&seed) * 600;
        }
        boxPlane_t bp;
        R_SetBoxPlane(&plane, &bp);
        int want = BoxSideOfPlane(bounds, bounds + 3, &plane);
        ASSERT_EQ(R_BoxSide(&bp, bounds), want) << "trial " << trial;
        counts[want]++;
    }
    // Every side came up, the inverted boxes' none (0) too.
    for (int side = 0; side < 4; side++)
        EXPECT_GT(counts[side], 0) << side;
}

// A tree deeper than the walk's own stack (a chain of decision nodes each
// with a leaf behind it): every leaf is reached, front to back, the
// deepest first.
TEST_F(WorldWalk, ADeepTreeIsWalkedInOrder)
{
    View(96, 96, 64, 0);
    const int chain = 700;
    std::vector<worldNode_t> nodes(2 * chain + 1);
    std::vector<worldSurface_t> surfaces(chain + 1);
    std::vector<worldSurface_t *> marks(chain + 1);
    std::vector<int32_t> kinds(chain + 1, SF_SKIP);
    trv.viewCount++;
    for (int i = 0; i <= chain; i++) {
        memset(&surfaces[i], 0, sizeof(surfaces[i]));
        surfaces[i].data = &kinds[i];
        surfaces[i].shader = tr.defaultShader;
        marks[i] = &surfaces[i];
    }
    for (worldNode_t &n : nodes) {
        memset(&n, 0, sizeof(n));
        n.visFrame = trv.visCount;
        VectorSet(n.mins, 90, 90, 60); // in front of the view, inside every plane
        VectorSet(n.maxs, 200, 102, 68);
    }
    // Node i (0..chain-1) decides between node i + 1 and leaf chain + 1 + i;
    // node chain is the deepest leaf.
    for (int i = 0; i < chain; i++) {
        nodes[i].contents = -1;
        nodes[i].children[0] = &nodes[i + 1];
        nodes[i].children[1] = &nodes[chain + 1 + i];
        nodes[chain + 1 + i].firstMarkSurface = &marks[i];
        nodes[chain + 1 + i].numMarkSurfaces = 1;
    }
    nodes[chain].firstMarkSurface = &marks[chain];
    nodes[chain].numMarkSurfaces = 1;
    worldNode_t *saved = trw.world->nodes;
    trw.world->nodes = nodes.data();
    SetSetting("r_lockpvs", "1");
    queued.clear();
    R_WalkWorld();
    SetSetting("r_lockpvs", "0");
    trw.world->nodes = saved;
    ASSERT_EQ(queued.size(), (size_t)chain + 1);
    EXPECT_EQ(queued[0], &kinds[chain]);
    for (int i = 0; i < chain; i++)
        EXPECT_EQ(queued[1 + i], &kinds[chain - 1 - i]) << i;
}

// The box cull written plainly: the corners one by one into the world, and
// every plane against them.
int PlainCullModelBox(const float bounds[2][3])
{
    float corners[8][3];
    for (int i = 0; i < 8; i++) {
        float local[3] = { bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2] };
        R_LocalPointToWorld(local, corners[i]);
    }
    int anyBack = 0;
    for (int p = 0; p < 4; p++) {
        const clipPlane_t *f = &trv.viewParms.frustum[p];
        int front = 0, back = 0;
        for (int i = 0; i < 8; i++) {
            if (DotProduct(corners[i], f->normal) > f->dist)
                front = 1;
            else
                back = 1;
        }
        if (!front)
            return CULL_OUT;
        anyBack |= back;
    }
    return anyBack ? CULL_CLIP : CULL_IN;
}

// Random orientations, frustums and boxes (flat ones, inverted ones and
// boxes touching a plane at a corner among them): the same answer as the
// plain cull, each answer coming up.
TEST(CullModelBox, FourCornersAtATimeAnswerAsThePlainCull)
{
    FakeDrawStart();
    int seed = 5, counts[3] = { 0, 0, 0 };
    for (int trial = 0; trial < 20000; trial++) {
        orientation_t *o = &trv.orient;
        for (int k = 0; k < 3; k++) {
            o->origin[k] = Com_RandomSigned(&seed) * 300;
            for (int j = 0; j < 3; j++)
                o->axis[k][j] = trial % 4 ? Com_RandomSigned(&seed) : (float)(k == j);
        }
        for (int p = 0; p < 4; p++) {
            clipPlane_t *f = &trv.viewParms.frustum[p];
            for (int k = 0; k < 3; k++)
                f->normal[k] = Com_RandomSigned(&seed);
            f->dist = Com_RandomSigned(&seed) * 200;
        }
        float bounds[2][3];
        for (int k = 0; k < 3; k++) {
            float a = Com_RandomSigned(&seed) * 256, b = Com_RandomSigned(&seed) * 128;
            int shape = Com_Rand(&seed) & 7;
            bounds[0][k] = a;
            bounds[1][k] = shape == 0 ? a : shape == 1 ? a - fabsf(b) : a + fabsf(b);
        }
        if (trial % 5 == 0) {
            // A plane through one of the corners: > decides.
            clipPlane_t *f = &trv.viewParms.frustum[trial % 4];
            float local[3] = { bounds[1][0], bounds[0][1], bounds[1][2] }, world[3];
            R_LocalPointToWorld(local, world);
            f->dist = DotProduct(world, f->normal);
        }
        int want = PlainCullModelBox(bounds);
        ASSERT_EQ(R_CullModelBox(bounds), want) << "trial " << trial;
        counts[want]++;
    }
    for (int c = 0; c < 3; c++)
        EXPECT_GT(counts[c], 0) << c;
    R_ResetViewState();
    FakeDrawStop();
}

} // namespace
