// Shadows over a recording OpenGL: the stencil volume draws only the
// silhouette's sides, in the order a mirror swaps; the darkening quad; the
// projection deform puts every vertex on the ground plane.
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_shadows.h"

namespace {

class Shadows : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ModelStart();
        memset(&ent, 0, sizeof(ent));
        VectorSet(ent.lightDir, 0, 0, -1);
        backEnd.currentEntity = &ent;
        backEnd.isMirror = 0;
        tess.numVertexes = tess.numIndexes = 0;
        fakeGL.calls.clear();
    }
    void TearDown() override
    {
        backEnd.currentEntity = nullptr;
        ModelStop();
    }
    void Vertex(float x, float y, float z)
    {
        VectorSet(tess.xyz[tess.numVertexes], x, y, z);
        tess.numVertexes++;
    }
    void Triangle(int a, int b, int c)
    {
        tess.indexes[tess.numIndexes++] = a;
        tess.indexes[tess.numIndexes++] = b;
        tess.indexes[tess.numIndexes++] = c;
    }
    // Side strips drawn, over both passes.
    size_t Strips() { return CallsStarting("Begin(5)").size(); }
    trRefEntity_t ent;
};

TEST_F(Shadows, ClosedMeshDrawsOnlyItsSilhouette)
{
    // A tetrahedron wound outwards, lit from below (the light direction
    // points towards the light): only the bottom face turns towards it,
    // and its three edges are the silhouette.
    Vertex(0, 0, 0);
    Vertex(1, 0, 0);
    Vertex(0, 1, 0);
    Vertex(0, 0, 1);
    Triangle(0, 2, 1); // bottom, normal -z
    Triangle(0, 1, 3); // y = 0
    Triangle(0, 3, 2); // x = 0
    Triangle(1, 2, 3); // slanted
    RB_ShadowVolumeEnd();
    EXPECT_EQ(Strips(), 3u * 2);
    // The extruded copies lie 512 away from the light.
    EXPECT_EQ(tess.xyz[4 + 3][2], 1 + 512);
    EXPECT_EQ(glState.faceCulling, -1) << "the cull cache is invalidated";
}

TEST_F(Shadows, OpenAndSharedEdges)
{
    // One lit triangle: every edge is open.
    Vertex(0, 0, 0);
    Vertex(0, 1, 0);
    Vertex(1, 0, 0);
    Triangle(0, 1, 2);
    RB_ShadowVolumeEnd();
    EXPECT_EQ(Strips(), 3u * 2);
    // Two lit triangles sharing an edge: that edge draws nothing.
    fakeGL.calls.clear();
    tess.numVertexes = tess.numIndexes = 0;
    Vertex(0, 0, 0);
    Vertex(0, 1, 0);
    Vertex(1, 1, 0);
    Vertex(1, 0, 0);
    Triangle(0, 1, 2);
    Triangle(0, 2, 3);
    RB_ShadowVolumeEnd();
    EXPECT_EQ(Strips(), 4u * 2);
}

TEST_F(Shadows, PassOrderAndConditions)
{
    Vertex(0, 0, 0);
    Vertex(0, 1, 0);
    Vertex(1, 0, 0);
    Triangle(0, 1, 2);
    for (int mirror = 0; mirror < 2; mirror++) {
        backEnd.isMirror = mirror;
        fakeGL.calls.clear();
        RB_ShadowVolumeEnd();
        std::vector<std::string> order;
        for (auto &c : fakeGL.calls)
            if (!c.compare(0, 8, "CullFace") || !c.compare(0, 9, "StencilOp"))
                order.push_back(c);
        char back[32], front[32], incr[32], decr[32];
        snprintf(back, sizeof(back), "CullFace(%d)", GL_BACK);
        snprintf(front, sizeof(front), "CullFace(%d)", GL_FRONT);
        snprintf(incr, sizeof(incr), "StencilOp(%d,%d,%d)", GL_KEEP, GL_KEEP, GL_INCR);
        snprintf(decr, sizeof(decr), "StencilOp(%d,%d,%d)", GL_KEEP, GL_KEEP, GL_DECR);
        std::vector<std::string> expect = { mirror ? front : back, incr, mirror ? back : front, decr };
        EXPECT_EQ(order, expect) << "mirror " << mirror;
    }
    // Too many vertices, or too few stencil bits: no volume.
    fakeGL.calls.clear();
    tess.numVertexes = 500;
    RB_ShadowVolumeEnd();
    EXPECT_TRUE(fakeGL.calls.empty());
    tess.numVertexes = 3;
    glConfig.stencilBits = 2;
    RB_ShadowVolumeEnd();
    EXPECT_TRUE(fakeGL.calls.empty());
}

TEST_F(Shadows, DarkeningOnlyForStencilShadows)
{
    for (const char *value : { "1", "3", "4" }) {
        SetSetting("cg_shadows", value);
        fakeGL.calls.clear();
        RB_ShadowDarken();
        EXPECT_TRUE(fakeGL.calls.empty()) << value;
    }
    SetSetting("cg_shadows", "2");
    fakeGL.calls.clear();
    RB_ShadowDarken();
    char func[48];
    snprintf(func, sizeof(func), "StencilFunc(%d,0,255)", GL_NOTEQUAL);
    EXPECT_FALSE(CallsStarting(func).empty());
    EXPECT_EQ(CallsStarting("Begin(7)").size(), 1u);
    EXPECT_EQ(CallsStarting("Vertex3f(").size(), 4u);
    EXPECT_FALSE(CallsStarting("Color3f(0.6,0.6,0.6)").empty());
    EXPECT_EQ(fakeGL.calls.back(), "Disable(" + std::to_string(GL_STENCIL_TEST) + ")");
}

TEST_F(Shadows, ProjectionFlattensOntoTheGround)
{
    // The entity stands at height 40 over a plane at 8, unturned.
    for (int i = 0; i < 3; i++) {
        VectorClear(backEnd.ori.axis[i]);
        backEnd.ori.axis[i][i] = 1;
    }
    VectorSet(backEnd.ori.origin, 0, 0, 40);
    ent.e.shadowPlaneHeight = 8;
    struct {
        float light[3];
        float expectD;
    } cases[] = {
        { { 0, 0, 1 }, 1 },
        { { 1, 0, 0 }, 0.5f }, // parallel to the ground: bent to 0.5
        { { 0.6f, 0, 0.8f }, 0.8f },
        { { 0, -1, 0.2f }, 0.5f },
    };
    for (auto &c : cases) {
        VectorCopy(c.light, ent.lightDir);
        tess.numVertexes = 0;
        Vertex(5, 6, 7);
        Vertex(-3, 2, -32);
        Vertex(0, 0, 100);
        RB_ProjectionShadowDeform();
        for (int v = 0; v < 3; v++)
            EXPECT_NEAR(tess.xyz[v][2] + 40, 8, 1e-3) << "on the plane: " << c.light[0] << "," << c.light[2];
        // The first vertex moved along the bent light direction.
        float bent[3] = { c.light[0], c.light[1], c.light[2] + (c.light[2] < 0.5f ? 0.5f - c.light[2] : 0) };
        float h = 7 + 32;
        EXPECT_NEAR(tess.xyz[0][0], 5 - h * bent[0] / bent[2], 1e-3);
        EXPECT_NEAR(bent[2], c.expectD, 1e-6);
    }
}

} // namespace
