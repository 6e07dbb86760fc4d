// Model entities into draw surfaces through a recording queue: the level
// of detail, frame checks, the cull counters, shadow surfaces, personal
// models in mirrors, skins; and the skeletal surface in the batch: vertex
// reduction along the collapse map, skinned positions, bone debugging.
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_mesh.h"
#include "renderer/tr_skin.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_light.h"
#include "renderer/tr_view.h"

namespace {

// Each record is one surface the renderer wanted drawn, with its shader and fog number. The
// fixture puts Record in place of the renderer's queueing hook, builds a fixed view, and registers
// a plain, a compressed and a skeletal model. A test then makes an entity, changes its fields,
// calls an add function and reads the records in the order they arrived. The batch tests go past
// the queue: they tessellate a surface straight into tess and compare vertices and indexes. Queue,
// view, settings and batch are globals, so a test clears what it is about to measure.
struct Queued {
    int32_t *surface;
    shaderDef_t *shader;
    int fog;
};
// A global because the hook is a plain function pointer and cannot carry a fixture object. It
// grows until cleared, so a test that adds entities in a loop clears it before each one.
std::vector<Queued> queued;
// The signature has to match r_testSeams.queueDrawSurface; the fourth argument is dropped because
// no test looks at it.
void Record(int32_t *surface, shaderDef_t *shader, int fog, int)
{
    queued.push_back({ surface, shader, fog });
}

// A printf template whose single %s takes the format name, so a literal percent sign added here
// must be doubled. Tests lean on its shape: two frames make frame numbers wrap modulo 2, and two
// shaders on body against one on lid show how a skin number picks.
const char *kMesh = R"({"format": "%s", "name": "crate",
  "frames": [{"mins": [-16,-16,-16], "maxs": [16,16,16], "origin": [0,0,0], "radius": 28},
             {"mins": [-16,-16,-16], "maxs": [16,16,16], "origin": [0,0,0], "radius": 28}],
  "surfaces": [{"name": "body", "shaders": ["models/crate", "models/other"], "box": {"mins": [-16,-16,-16], "maxs": [16,16,16]}},
               {"name": "lid", "shaders": ["models/crate"], "box": {"mins": [-4,-4,16], "maxs": [4,4,20]}}]})";

class ModelSurfaces : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ModelStart();
        WriteWhole(FakePath("models/crate.tga"), TGAFile(2, 2, SolidPixels(2, 2, 200, 100, 50, 255)));
        WriteWhole(FakePath("models/other.tga"), TGAFile(2, 2, SolidPixels(2, 2, 20, 100, 50, 255)));
        WriteWhole(FakePath("models/totem.tga"), TGAFile(2, 2, SolidPixels(2, 2, 20, 10, 50, 255)));
        // snprintf cuts off silently at this size, so a longer template needs a larger buffer or
        // the model files end in the middle of the JSON.
        char json[2048];
        snprintf(json, sizeof(json), kMesh, "md3");
        WriteModel(json, "models/crate.md3");
        snprintf(json, sizeof(json), kMesh, "mdc");
        WriteModel(json, "models/crate2.mdc");
        snprintf(json, sizeof(json), kSkeletal, "4");
        WriteModel(json, "models/totem.mds");
        mesh = RE_RegisterModel("models/crate.md3");
        compressed = RE_RegisterModel("models/crate2.mdc");
        skeletal = RE_RegisterModel("models/totem.mds");
        ASSERT_GT(mesh, 0);
        ASSERT_GT(compressed, 0);
        ASSERT_GT(skeletal, 0);
        R_ResetViewState();
        // The counters add up over calls and the tests compare exact values, so they have to start
        // at zero.
        memset(rf.frontEndStats, 0, sizeof(int) * 15);
        trv.refdef.def.sceneFlags = SCENEF_NO_WORLD;
        View(0, 0, 0);
        // The old hook is saved before it is replaced, so that TearDown can put it back for tests
        // that queue normally.
        saved = r_testSeams.queueDrawSurface;
        r_testSeams.queueDrawSurface = Record;
        queued.clear();
        // Bone state outlives a draw: it holds the sums and the level-of-detail scale that the
        // skeletal tests read, so nothing may carry over from an earlier test.
        memset(&rb_bones, 0, sizeof(rb_bones));
    }
    void TearDown() override
    {
        r_testSeams.queueDrawSurface = saved;
        // Tests point these at the shared view and at entities on their own stack. The entities
        // are gone by now, and a view left set would also end the full-detail case, which relies
        // on there being none.
        backEnd.viewParms = nullptr;
        backEnd.currentEntity = nullptr;
        backEnd.entity = nullptr;
        ModelStop();
    }
    // A 90 by 60 degree view from the point, looking along +x.
    void View(float x, float y, float z)
    {
        viewParms_t *v = &trv.viewParms;
        VectorSet(v->orient.origin, x, y, z);
        VectorSet(v->orient.axis[0], 1, 0, 0);
        VectorSet(v->orient.axis[1], 0, 1, 0);
        VectorSet(v->orient.axis[2], 0, 0, 1);
        v->fovX = 90;
        v->fovY = 60;
        v->viewportWidth = 640;
        v->viewportHeight = 480;
        SetSetting("r_zfar", "4000");
        // These calls take no arguments and work from the shared view state, so the origin, axes,
        // field of view and r_zfar are set first.
        R_ViewerOrientation();
        R_BuildFrustum();
        R_BuildProjection();
    }
    // Besides returning a zeroed entity at the given point, this writes the shared trv.orient. The
    // entity built last therefore owns the current orientation, and it should be added before
    // another is built. Fields a test changes afterwards do not alter that orientation.
    trRefEntity_t Entity(modelHandle_t model, float x, float y = 0, float z = 0)
    {
        trRefEntity_t ent;
        memset(&ent, 0, sizeof(ent));
        ent.e = EntityOf(model);
        VectorSet(ent.e.origin, x, y, z);
        R_EntityOrientation(&ent, &trv.viewParms, &trv.orient);
        return ent;
    }
    void (*saved)(int32_t *, shaderDef_t *, int, int);
    modelHandle_t mesh, compressed, skeletal;
};

TEST_F(ModelSurfaces, LevelOfDetail)
{
    // A hand-made frame with just a box. Together with the level count in each row it allows three
    // levels to be tried without a model file that has them.
    md3Frame_t frame;
    memset(&frame, 0, sizeof(frame));
    VectorSet(frame.bounds[0], -16, -16, -16);
    VectorSet(frame.bounds[1], 16, 16, 16);
    // The rows with a bias of 2 and -5 test the clamp to 0..lods-1: whatever level the distance
    // gives, adding 2 ends at 2 and subtracting 5 ends at 0. In the forced row a bias of -1 would
    // turn 2 into 1, so the expected 2 shows that the bias is left out.
    struct {
        float x;
        int lods;
        const char *bias, *scale;
        int flags, lod;
    } cases[] = {
        { 200, 1, "2", "5", 0, 0 }, // one level: bias ignored
        { 200, 3, "2", "5", 0, 2 },
        { 200, 3, "-5", "5", 0, 0 },
        { -50, 3, "0", "5", 0, 0 },                      // behind the viewer: projected radius 0, level 0
        { 0, 3, "0", "5", 0, 0 },                        // in the view plane
        { 3000, 3, "0", "5", 0, 2 },                     // far: little projected size
        { 3000, 3, "-1", "5", REF_FORCE_LOWEST_LOD, 2 }, // forced, bias not applied
        { 60, 3, "0", "100", 0, 0 },
        { 60, 3, "0", "20", 0, 0 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x << " lods " << c.lods << " bias " << c.bias << " scale " << c.scale);
        SetSetting("r_lodbias", c.bias);
        SetSetting("r_lodscale", c.scale);
        trRefEntity_t ent = Entity(mesh, c.x);
        ent.e.entityFlags = c.flags;
        EXPECT_EQ(R_SelectMeshLod(&ent, c.lods, &frame), c.lod);
    }
    // r_lodscale above 20 acts as 20 at every distance.
    SetSetting("r_lodbias", "0");
    for (float x : { 30.0f, 100.0f, 400.0f, 1600.0f }) {
        // One entity serves both settings, so a difference in level could come from r_lodscale
        // alone.
        trRefEntity_t ent = Entity(mesh, x);
        SetSetting("r_lodscale", "100");
        int a = R_SelectMeshLod(&ent, 3, &frame);
        SetSetting("r_lodscale", "20");
        EXPECT_EQ(R_SelectMeshLod(&ent, 3, &frame), a) << x;
    }
}

TEST_F(ModelSurfaces, FrameWrapAndCheck)
{
    SetSetting("developer", "1");
    // One bad frame number resets both to 0, as the rows with 2 and -3 show. With RF_WRAP_FRAMES
    // the numbers are first reduced modulo the two frames: 5 and 4 become 1 and 0. The remainder
    // keeps its sign, so -1 stays -1, is still out of range, and is reported.
    struct {
        int frame, old, flags, wantFrame, wantOld;
        bool message;
    } cases[] = { { 1, 0, 0, 1, 0, false },
                  { 2, 0, 0, 0, 0, true },
                  { 5, 4, RF_WRAP_FRAMES, 1, 0, false },
                  { -1, 0, RF_WRAP_FRAMES, 0, 0, true },
                  { 0, -3, 0, 0, 0, true } };
    for (auto &c : cases) {
        for (modelHandle_t h : { mesh, compressed }) {
            trRefEntity_t ent = Entity(h, 200);
            ent.e.frame = c.frame;
            ent.e.previousFrame = c.old;
            ent.e.renderFlags = c.flags;
            // Emptying the text for each entity keeps a message from an earlier row from
            // satisfying the search below.
            fake.printed[0] = 0;
            if (h == mesh)
                R_AddMD3Surfaces(&ent);
            else
                R_AddMDCSurfaces(&ent);
            EXPECT_EQ(ent.e.frame, c.wantFrame) << c.frame;
            EXPECT_EQ(ent.e.previousFrame, c.wantOld) << c.old;
            char text[128];
            // The message gives the previous frame first, then the current one, both after
            // wrapping but before the reset. The row with frame -1 thus expects "0 to -1".
            snprintf(text, sizeof(text), "%s: no such frame %d to %d for '%s'\n",
                     h == mesh ? "R_AddMD3Surfaces" : "R_AddMDCSurfaces", c.flags ? c.old % 2 : c.old,
                     c.flags ? c.frame % 2 : c.frame, h == mesh ? "models/crate.md3" : "models/crate2.mdc");
            EXPECT_EQ(strstr(fake.printed, text) != nullptr, c.message) << fake.printed;
        }
    }
}

// A model record of a kind none of the loaders makes (damaged memory or a
// new loader without its surfaces) is a drop error, never a silent gap.
TEST_F(ModelSurfaces, UnknownModelKindIsADropError)
{
    renderModel_t *model = R_ModelForHandle(mesh);
    auto kept = model->type;
    // The value has to lie outside the kinds the dispatcher knows; a new kind placed directly
    // after MOD_MDC would make it valid and this test would need another number.
    model->type = MOD_MDC + 1;
    trRefEntity_t ent = Entity(mesh, 200);
    bool raised = RaisesError([&] { R_AddModelEntitySurfaces(&ent); });
    // Put back before the checks, so that nothing later meets the false kind in the shared model
    // record.
    model->type = kept;
    EXPECT_TRUE(raised);
    EXPECT_STREQ(fake.errorText, "R_AddEntitySurfaces: Bad modeltype");
    EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
    EXPECT_TRUE(queued.empty());
}

TEST_F(ModelSurfaces, CullCounters)
{
    // The frame's radius is 28 and the nearest side planes lean 30 degrees from the view axis. At
    // x = 200 the centre is 200 x sin 30 = 100 inside them, so the sphere is wholly in; at -200 it
    // is 100 outside. At 20 it is just 10 inside, less than the radius, so the box is tested as
    // well. A clipped model still queues both its surfaces.
    struct {
        float x, y;
        int sphereIn, sphereClip, sphereOut, boxIn, boxClip, boxOut;
        size_t queued;
    } cases[] = {
        { 200, 0, 1, 0, 0, 0, 0, 0, 2 },  // wholly inside: no box test
        { -200, 0, 0, 0, 1, 0, 0, 0, 0 }, // behind: culled by the sphere
        { 20, 0, 0, 1, 0, 0, 1, 0, 2 },   // straddles the near planes
    };
    for (auto &c : cases) {
        memset(rf.frontEndStats, 0, sizeof(int) * 15);
        queued.clear();
        trRefEntity_t ent = Entity(mesh, c.x, c.y);
        R_AddMD3Surfaces(&ent);
        EXPECT_EQ(rf.frontEndStats[FS_MD3_SPHERE_IN], c.sphereIn) << c.x;
        EXPECT_EQ(rf.frontEndStats[FS_MD3_SPHERE_CLIP], c.sphereClip) << c.x;
        EXPECT_EQ(rf.frontEndStats[FS_MD3_SPHERE_OUT], c.sphereOut) << c.x;
        EXPECT_EQ(rf.frontEndStats[FS_MD3_BOX_IN], c.boxIn) << c.x;
        EXPECT_EQ(rf.frontEndStats[FS_MD3_BOX_CLIP], c.boxClip) << c.x;
        EXPECT_EQ(rf.frontEndStats[FS_MD3_BOX_OUT], c.boxOut) << c.x;
        EXPECT_EQ(queued.size(), c.queued) << c.x;
    }
    // Scaled axes skip the sphere test.
    memset(rf.frontEndStats, 0, sizeof(int) * 15);
    trRefEntity_t ent = Entity(mesh, 200);
    // The stored radius holds for axes of unit length, so this flag sends the cull straight to the
    // box. The axes themselves are still unit length here, which is why the box counts as wholly
    // inside.
    ent.e.axesUnnormalised = 1;
    R_AddMD3Surfaces(&ent);
    EXPECT_EQ(rf.frontEndStats[FS_MD3_SPHERE_IN], 0);
    EXPECT_EQ(rf.frontEndStats[FS_MD3_BOX_IN], 1);
}

TEST_F(ModelSurfaces, ShadowSurfacesAndPersonalModels)
{
    // Count less stencil less projection is the model's own drawing: 4 - 2 - 0 = 2 for an ordinary
    // entity in mode 2, and 2 - 0 - 2 = 0 for a personal model in mode 4. Mode 3 needs
    // RF_SHADOW_PLANE for its projection shadow; mode 4 does not.
    struct {
        const char *shadows;
        int flags;
        int portal;
        size_t count, stencil, projection;
    } cases[] = {
        { "1", 0, 0, 2, 0, 0 },
        { "2", 0, 0, 4, 2, 0 },
        { "2", RF_NOSHADOW, 0, 2, 0, 0 },
        { "2", RF_DEPTHHACK, 0, 2, 0, 0 },
        { "3", 0, 0, 2, 0, 0 },
        { "3", RF_SHADOW_PLANE, 0, 4, 0, 2 },
        { "4", 0, 0, 4, 0, 2 },
        { "4", RF_THIRD_PERSON, 0, 2, 0, 2 }, // personal: only its projection shadow
        { "3", RF_THIRD_PERSON | RF_SHADOW_PLANE, 0, 2, 0, 2 },
        { "2", RF_THIRD_PERSON, 0, 0, 0, 0 },
        { "1", RF_THIRD_PERSON, 1, 2, 0, 0 }, // in a mirror it is drawn
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "cg_shadows " << c.shadows << " flags " << c.flags);
        SetSetting("cg_shadows", c.shadows);
        trv.viewParms.isPortal = c.portal;
        for (modelHandle_t h : { mesh, compressed }) {
            queued.clear();
            trRefEntity_t ent = Entity(h, 200);
            ent.e.renderFlags = c.flags;
            if (h == mesh)
                R_AddMD3Surfaces(&ent);
            else
                R_AddMDCSurfaces(&ent);
            size_t stencil = 0, projection = 0;
            for (auto &q : queued) {
                // The comparison adds 1 for a match and 0 otherwise. Shaders are compared by
                // pointer.
                stencil += q.shader == tr.shadowShader;
                projection += q.shader == tr.projectionShadowShader;
            }
            EXPECT_EQ(queued.size(), c.count);
            EXPECT_EQ(stencil, c.stencil);
            EXPECT_EQ(projection, c.projection);
        }
    }
    // The skeletal model queues no shadow surfaces.
    SetSetting("cg_shadows", "4");
    // The last row of the table leaves the view marked as a mirror.
    trv.viewParms.isPortal = 0;
    queued.clear();
    trRefEntity_t ent = Entity(skeletal, 200);
    R_AddSkeletalSurfaces(&ent);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].shader, R_FindOrBuildShader("models/totem", LIGHTMAP_NONE, 1));
    EXPECT_EQ(queued[1].shader, tr.defaultShader) << "an empty shader name";
    // A queued surface pointer refers to the type tag that begins the surface, so reading one
    // integer through it tells the kind.
    EXPECT_EQ(*queued[0].surface, SF_MDS);
}

TEST_F(ModelSurfaces, ShaderChoice)
{
    SetSetting("developer", "1");
    // Looked up with the name and options the models' shaders resolve to, so the same records come
    // back and pointers can be compared.
    shaderDef_t *crate = R_FindOrBuildShader("models/crate", LIGHTMAP_NONE, 1);
    shaderDef_t *other = R_FindOrBuildShader("models/other", LIGHTMAP_NONE, 1);
    // The skin number picks among the surface's shader entries, negative
    // numbers too.
    struct {
        // Body has two entries, so even numbers give the first and odd ones the second, whatever
        // the sign. Lid has one, and every number lands on it.
        int skin;
        shaderDef_t *body;
    } numbers[] = { { 0, crate }, { 1, other }, { 2, crate }, { -1, other }, { -4, crate } };
    for (auto &n : numbers) {
        queued.clear();
        trRefEntity_t ent = Entity(mesh, 200);
        ent.e.skinIndex = n.skin;
        R_AddMD3Surfaces(&ent);
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(queued[0].shader, n.body) << n.skin;
        EXPECT_EQ(queued[1].shader, crate) << "one entry";
    }
    // The body_b line is the one chosen for body when RF_WRAP_FRAMES is set. Lid has no such
    // variant and keeps its plain line under either flag; that line names a shader with no image,
    // which brings the warning.
    WriteWhole(FakePath("models/p/b.skin"), "body,models/other\nbody_b,models/crate\nlid,models/nothing\n");
    skinHandle_t skin = RE_RegisterSkin("models/p/b.skin");
    ASSERT_GT(skin, 0);
    struct {
        int flags;
        shaderDef_t *body;
    } skins[] = { { 0, other }, { RF_WRAP_FRAMES, crate } };
    for (auto &s : skins) {
        queued.clear();
        // Both rows expect the warning, so it must be printed again each time the entity is added,
        // not just at the first use.
        fake.printed[0] = 0;
        trRefEntity_t ent = Entity(mesh, 200);
        ent.e.customSkin = skin;
        ent.e.renderFlags = s.flags;
        R_AddMD3Surfaces(&ent);
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(queued[0].shader, s.body);
        EXPECT_TRUE(queued[1].shader->defaultShader);
        EXPECT_NE(strstr(fake.printed, "WARNING: shader models/nothing in skin models/p/b.skin not found\n"),
                  nullptr);
    }
    // Here lid is absent from the skin altogether. It gets tr.defaultShader and a different
    // warning from the one for a shader that is named but not found.
    WriteWhole(FakePath("models/p/c.skin"), "body,models/other\n");
    skinHandle_t partial = RE_RegisterSkin("models/p/c.skin");
    queued.clear();
    fake.printed[0] = 0;
    trRefEntity_t ent = Entity(mesh, 200);
    ent.e.customSkin = partial;
    R_AddMD3Surfaces(&ent);
    EXPECT_EQ(queued[1].shader, tr.defaultShader);
    EXPECT_NE(strstr(fake.printed, "WARNING: no shader for surface lid in skin models/p/c.skin\n"), nullptr);
    // The compressed mesh prints neither warning.
    fake.printed[0] = 0;
    trRefEntity_t ent2 = Entity(compressed, 200);
    ent2.e.customSkin = partial;
    R_AddMDCSurfaces(&ent2);
    EXPECT_EQ(strstr(fake.printed, "WARNING"), nullptr);
    // A skin handle outside the table is ignored; a custom shader wins.
    queued.clear();
    trRefEntity_t ent3 = Entity(mesh, 200);
    ent3.e.customSkin = 999;
    R_AddMD3Surfaces(&ent3);
    EXPECT_EQ(queued[0].shader, crate);
    queued.clear();
    // The bad skin handle is still set, and the custom shader, given by its index, replaces the
    // shader of both surfaces.
    ent3.e.customShader = other->index;
    R_AddMD3Surfaces(&ent3);
    EXPECT_EQ(queued[0].shader, other);
    EXPECT_EQ(queued[1].shader, other);
}

TEST_F(ModelSurfaces, MeshSurfacesIntoTheBatch)
{
    // Frames 0 and 1 of the mesh are the same box; a two-frame lift shows
    // the interpolation.
    WriteModel(R"({"format": "md3", "frames": [{}, {"move": [0,0,8]}],
                   "surfaces": [{"name": "l_hand", "box": {"mins": [-2,-2,-2], "maxs": [2,2,2]}},
                                {"name": "body", "strip": {"verts": 5}}]})",
               "models/lift.md3");
    // With this setting on, an md3 file is loaded as the compressed kind. It is switched off again
    // before lift is registered, because that model must stay an md3 for the uncompressed path.
    SetSetting("r_compressModels", "1");
    WriteModel(R"({"format": "md3", "frames": [{}, {"move": [0,0,3]}],
                   "surfaces": [{"name": "l_hand", "box": {"mins": [-2,-2,-2], "maxs": [2,2,2]}}]})",
               "models/liftc.md3");
    modelHandle_t packed = RE_RegisterModel("models/liftc.md3");
    SetSetting("r_compressModels", "0");
    modelHandle_t lift = RE_RegisterModel("models/lift.md3");
    ASSERT_GT(lift, 0);
    ASSERT_EQ(R_ModelForHandle(packed)->type, MOD_MDC);
    const md3Header_t *md3 = R_ModelForHandle(lift)->md3;
    // Surfaces are found by byte offsets: ofsSurfaces counts from the header, and each surface's
    // ofsEnd counts from that surface to the next one.
    const md3Surface_t *hand = (const md3Surface_t *)((const uint8_t *)md3 + md3->ofsSurfaces);
    refEntity_t e = EntityOf(lift);
    e.frame = 1;
    e.previousFrame = 0;
    e.backLerp = 0.25f;
    // Tessellation appends to the batch, so the counts go back to zero for index 0 to mean this
    // surface's first vertex.
    tess.numVertexes = tess.numIndexes = 0;
    RB_TessMeshSurface(&e, hand);
    // Six faces with four corners of their own make 24 vertices, and two triangles to a face make
    // 36 indexes.
    ASSERT_EQ(tess.numVertexes, 24);
    ASSERT_EQ(tess.numIndexes, 36);
    // The first corner of the +x face, (2,-2,-2), lifted 0.75 of 8.
    EXPECT_NEAR(tess.xyz[0][0], 2, 1e-5);
    EXPECT_NEAR(tess.xyz[0][2], -2 + 6, 1e-5);
    // The looser tolerance allows for the coarse packed form in which an md3 stores its normals.
    EXPECT_NEAR(tess.normal[0][0], 1, 2e-2);
    EXPECT_EQ(tess.texCoords[2][0][0], 1);
    e.frame = e.previousFrame = 1;
    tess.numVertexes = tess.numIndexes = 0;
    RB_TessMeshSurface(&e, hand);
    EXPECT_NEAR(tess.xyz[0][2], 6, 1e-5) << "equal frames ignore the back-lerp";
    // Hands only: the body is skipped, the hand drawn.
    e.entityFlags = REF_HANDS_ONLY;
    tess.numVertexes = tess.numIndexes = 0;
    // The second surface is body. It adds nothing, so the counts are still zero when the hand is
    // drawn next.
    RB_TessMeshSurface(&e, (const md3Surface_t *)((const uint8_t *)hand + hand->ofsEnd));
    EXPECT_EQ(tess.numVertexes, 0);
    RB_TessMeshSurface(&e, hand);
    EXPECT_EQ(tess.numVertexes, 24);

    // The compressed copy decodes to the same corners within its steps.
    const mdcHeader_t *mdc = R_ModelForHandle(packed)->mdc;
    refEntity_t c = EntityOf(packed);
    c.frame = 1;
    c.previousFrame = 0;
    c.backLerp = 0.5f;
    tess.numVertexes = tess.numIndexes = 0;
    RB_TessCompressedMesh(&c, (const mdcSurface_t *)((const uint8_t *)mdc + mdc->ofsSurfaces),
                          mdc->numFrames);
    ASSERT_EQ(tess.numVertexes, 24);
    // The lift is 3 and the back-lerp one half, so the corner rises 1.5 from -2 to -0.5. The
    // tolerance covers the rounding of the compressed offsets.
    EXPECT_NEAR(tess.xyz[0][2], -2 + 1.5f, 0.05f);
    EXPECT_NEAR(tess.xyz[0][1], -2, 0.05f);

    // The entity pass dispatches by the model's kind.
    queued.clear();
    trRefEntity_t ent = Entity(lift, 200);
    R_AddModelEntitySurfaces(&ent);
    EXPECT_EQ(queued.size(), 2u);
    queued.clear();
    // Model handle 0 stands for no usable model: the dispatch queues nothing and raises no error.
    trRefEntity_t bad = Entity(0, 200);
    R_AddModelEntitySurfaces(&bad);
    EXPECT_TRUE(queued.empty());
}

// ---------------------------------------------------------------- the skeletal surface

class SkeletalSurface : public ModelSurfaces {
  protected:
    const mdsSurface_t *First()
    {
        const mdsHeader_t *h = R_ModelForHandle(skeletal)->mds;
        return (const mdsSurface_t *)((const uint8_t *)h + h->ofsSurfaces);
    }
    // Starts an empty batch and draws the first surface. The view is left as the test set it: with
    // backEnd.viewParms null the surface comes out at full detail.
    void Draw(trRefEntity_t &ent)
    {
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.entity = &ent.e;
        RB_SurfaceSkeletal(First());
    }
};

TEST_F(SkeletalSurface, FullDetailSkinsEveryVertex)
{
    trRefEntity_t ent = Entity(skeletal, 200);
    Draw(ent);
    EXPECT_EQ(rb_bones.lodScale, 1.0f) << "no view: full detail";
    ASSERT_EQ(tess.numVertexes, 5);
    ASSERT_EQ(tess.numIndexes, 12);
    // Four triangles fan around the centre, vertex 4, each taking one edge of the square.
    const uint32_t expectIndexes[12] = { 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4 };
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(tess.indexes[i], expectIndexes[i]);
    // Bone 1 rests at (1,2,13) unturned, bone 2 at (1,2,18): the corners
    // are bone 1 plus their offsets; the centre is half of each bone's
    // point, (0,0,0) from bone 1 and (0,0,2) from bone 2.
    const float expect[5][3] = {
        { -7, -6, 13 }, { 9, -6, 13 }, { 9, 10, 13 }, { -7, 10, 13 }, { 1, 2, 16.5f }
    };
    // For the centre's height, bone 1 gives 13 + 0 and bone 2 gives 18 + 2; half of each is 6.5 +
    // 10 = 16.5.
    for (int v = 0; v < 5; v++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(tess.xyz[v][k], expect[v][k], 1e-4) << v << "," << k;
    EXPECT_EQ(tess.texCoords[2][0][0], 1);
    EXPECT_EQ(tess.texCoords[4][0][1], 0.5f);
    EXPECT_NEAR(tess.normal[0][2], 1, 1e-5);

    // Appended after what the batch holds already.
    tess.numVertexes = 3;
    tess.numIndexes = 6;
    backEnd.entity = &ent.e;
    // Called directly because Draw would zero the counts. The five new vertices follow the three
    // pretended ones, so the first new index is 0 + 3 and the centre lands in slot 4 + 3 = 7.
    RB_SurfaceSkeletal(First());
    EXPECT_EQ(tess.numVertexes, 8);
    EXPECT_EQ(tess.indexes[6], 3u);
    EXPECT_NEAR(tess.xyz[7][2], 16.5f, 1e-4);
}

TEST_F(SkeletalSurface, ReductionAlongTheCollapseMap)
{
    backEnd.viewParms = &trv.viewParms;
    // A bias of 8 either way is large enough to push the scale to its limit. With
    // REF_REDUCED_DETAIL the scale is 0.35, and 5 x 0.35 = 1.75 is cut to 1 vertex, too few for
    // any triangle.
    struct {
        const char *bias;
        int flags;
        int verts, indexes;
    } cases[] = {
        { "8", 0, 3, 3 },                  // scale 0: the surface minimum; one triangle survives
        { "8", REF_REDUCED_DETAIL, 1, 0 }, // the 0.35 floor, below the minimum: nothing drawn
        { "-8", 0, 5, 12 },                // scale 1
    };
    for (auto &c : cases) {
        SetSetting("r_lodbias", c.bias);
        trRefEntity_t ent = Entity(skeletal, 200);
        ent.e.entityFlags = c.flags;
        Draw(ent);
        EXPECT_EQ(tess.numVertexes, c.verts) << c.bias << " " << c.flags;
        EXPECT_EQ(tess.numIndexes, c.indexes) << c.bias << " " << c.flags;
    }
    // The triangle (0,1,4) with 3 and 4 collapsed into 2 is (0,1,2).
    SetSetting("r_lodbias", "8");
    trRefEntity_t ent = Entity(skeletal, 200);
    Draw(ent);
    // The other three triangles lose a corner in the collapse: (1,2,4) becomes (1,2,2), (2,3,4)
    // becomes (2,2,2) and (3,0,4) becomes (2,0,2). They are dropped, which leaves three indexes.
    EXPECT_EQ(tess.indexes[0], 0u);
    EXPECT_EQ(tess.indexes[1], 1u);
    EXPECT_EQ(tess.indexes[2], 2u);
    // Behind the viewer the scale is 1 before the bias.
    SetSetting("r_lodbias", "0");
    trRefEntity_t behind = Entity(skeletal, -300);
    Draw(behind);
    EXPECT_EQ(rb_bones.lodScale, 1.0f);
    // In view, the projected size and the header's scale decide.
    trRefEntity_t near = Entity(skeletal, 100);
    Draw(near);
    // The expected scale comes from the renderer's own function with the same view, entity and
    // frame 0, so exact equality is right; the range checks below are the independent part.
    float s = R_SkeletalLodFraction(&trv.viewParms, &near.e, R_ModelForHandle(skeletal)->mds,
                                    MDS_Frame(R_ModelForHandle(skeletal)->mds, 0));
    EXPECT_EQ(rb_bones.lodScale, s);
    EXPECT_GT(s, 0);
    EXPECT_LE(s, 1);
}

TEST_F(SkeletalSurface, BoneDebugging)
{
    SetSetting("r_bonesDebug", "2");
    trRefEntity_t ent = Entity(skeletal, 200);
    fakeGL.calls.clear();
    Draw(ent);
    EXPECT_EQ(tess.numVertexes, 0) << "only the lines show";
    EXPECT_EQ(tess.numIndexes, 0);
    // Three axis lines per bone reference, and two parent links.
    int vertices = 0;
    // compare gives 0 when the call's text begins with Vertex3f, and the negation turns that into
    // a count of 1.
    for (auto &call : fakeGL.calls)
        vertices += !call.compare(0, 8, "Vertex3f");
    // Three bones with three axis lines of two ends each give 18, and two parent links add 4.
    EXPECT_EQ(vertices, 3 * 3 * 2 + 2 * 2);
    EXPECT_FALSE(CallsStarting("LineWidth(2)").empty());

    SetSetting("r_bonesDebug", "3");
    fake.printed[0] = 0;
    fakeGL.calls.clear();
    Draw(ent);
    EXPECT_NE(strstr(fake.printed, "Lod 1.00  verts    5/   5  tris    4/   4  (100.00%)\n"), nullptr)
        << fake.printed;
    // Primitive 2 is GL_LINE_LOOP, and the surface has four triangles.
    EXPECT_EQ(CallsStarting("Begin(2)").size(), 4u) << "one line loop per triangle";

    SetSetting("r_bonesDebug", "4");
    Draw(ent);
    // Mode 4 gathers sums instead of judging each draw alone; after one draw they equal the
    // surface's own numbers.
    EXPECT_EQ(rb_bones.totalTris, 4);
    EXPECT_EQ(rb_bones.totalVertsAvailable, 5);
    // The entity keeps its address, so the change has to be noticed in its contents. The line
    // printed then covers the draw before the change, hence 5 of 5 and not 10 of 10.
    fake.printed[0] = 0;
    ent.e.shaderTime = 2; // a changed entity prints the sums and starts over
    Draw(ent);
    EXPECT_NE(strstr(fake.printed, "Lod 1.00  verts    5/   5  tris    4/   4  (100.00%)\n"), nullptr)
        << fake.printed;
}

} // namespace
