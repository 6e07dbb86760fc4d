// Posing the skeletal fixture's three bones against matrices worked out
// here from the fixture's angles, the interpolation rule, the one-entity
// cache, and the tag query with its own working set.
#include <gtest/gtest.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_bones.h"

namespace {

// A rotation worked out in doubles, so that rounding on the test's side stays far below the
// tolerance of the comparisons.
struct Mat {
    double m[3][3];
};

// Takes degrees and goes through the test's own TestAnglesToAxis, which keeps the expected values
// apart from the renderer's posing code.
Mat Angles(double pitch, double yaw, double roll)
{
    double a[3] = { pitch, yaw, roll };
    Mat out;
    TestAnglesToAxis(a, out.m);
    return out;
}

// Row by column, a on the left. The order matters: the torso test puts the blended torso turn on
// the left of the bone's own rotation.
Mat Mul(const Mat &a, const Mat &b)
{
    Mat out;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return out;
}

// Compares all nine matrix elements and the translation within 1e-4; what names the bone in a
// failure's trace.
void ExpectBone(const mdsBone_t &bone, const Mat &matrix, double x, double y, double z, const char *what)
{
    SCOPED_TRACE(what);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(bone.matrix[r][c], matrix.m[r][c], 1e-4) << r << "," << c;
    EXPECT_NEAR(bone.translation[0], x, 1e-4);
    EXPECT_NEAR(bone.translation[1], y, 1e-4);
    EXPECT_NEAR(bone.translation[2], z, 1e-4);
}

// Loads the three-bone model afresh for each test: bone 0 is the root, bone 1 its child and bone 2
// the tag bone below that child.
class Bones : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ModelStart();
        char json[4096];
        snprintf(json, sizeof(json), kSkeletal, "4");
        WriteModel(json, "models/totem.mds");
        model = RE_RegisterModel("models/totem.mds");
        ASSERT_GT(model, 0);
        header = R_ModelForHandle(model)->mds;
        // Clears both working sets, so that no cached entity or computation count of an earlier
        // test is left. The tests that compare counts rely on a start from 0.
        memset(&rb_bones, 0, sizeof(rb_bones));
        memset(&r_tagBones, 0, sizeof(r_tagBones));
    }
    void TearDown() override { ModelStop(); }
    void Compute(const refEntity_t &e)
    {
        // Parents come before their children, since a bone is placed from its parent's result.
        const int list[3] = { 0, 1, 2 };
        R_ComputeBones(&rb_bones, header, &e, list, 3);
    }
    modelHandle_t model;
    const mdsHeader_t *header;
};

// The torso turned 90 degrees to the left.
void TurnTorso(refEntity_t &e)
{
    // Row 0, the forward axis, points along +y, and row 1, the left axis, along -x.
    float axis[3][3] = { { 0, 1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } };
    memcpy(e.torsoAxis, axis, sizeof(axis));
}

TEST_F(Bones, TorsoWeightBlendsMatricesAboutTheTorsoParent)
{
    refEntity_t e = EntityOf(model);
    // Only the torso moves to frame 1; the legs stay on frame 0, which is why the root is still
    // expected at height 3.
    e.torsoFrame = e.previousTorsoFrame = 1;
    TurnTorso(e);
    Compute(e);
    Mat identity = Angles(0, 0, 0);
    ExpectBone(rb_bones.bones[0], identity, 1, 2, 3, "root: the leg frame's parent offset");
    // The child: leg yaw 0 and torso yaw 90 blend to 45; then
    // A = 0.5 x transpose(torso axis) + 0.5 x identity turns it about the
    // root, which it sits straight above.
    Mat a;
    // The transpose of the axis that TurnTorso sets.
    const double t[3][3] = { { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            a.m[r][c] = 0.5 * t[r][c] + 0.5 * (r == c);
    Mat child = Mul(a, Angles(0, 45, 0));
    ExpectBone(rb_bones.bones[1], child, 1, 2, 13, "child");
    double rowLength =
        sqrt(child.m[0][0] * child.m[0][0] + child.m[0][1] * child.m[0][1] + child.m[0][2] * child.m[0][2]);
    // A is half a 90 degree turn plus half the identity, so its first row is (0.5, -0.5, 0), of
    // length about 0.707, and the product keeps that length. A true 45 degree turn would have rows
    // of length 1.
    EXPECT_LT(rowLength, 0.99) << "a blend of matrices, not a turn by half the angle";
    ExpectBone(rb_bones.rawBones[1], Angles(0, 45, 0), 1, 2, 13, "child before the torso turn");
    ExpectBone(rb_bones.bones[2], identity, 1, 2, 18, "tag bone, weight 0, from the child's raw place");

    // The tag query answers the tag bone.
    tagOrientation_t tag;
    // Goes through r_tagBones and not the set posed above, yet must give the same height: 3 for
    // the root, 10 up to the child and 5 more to the tag.
    ASSERT_EQ(RE_InterpolateTag(&tag, &e, "tag_head", 0), 0);
    EXPECT_NEAR(tag.origin[2], 18, 1e-4);
    EXPECT_NEAR(tag.axis[0][0], 1, 1e-5);
}

TEST_F(Bones, EqualFramesIgnoreTheBackLerp)
{
    refEntity_t e = EntityOf(model);
    e.frame = e.previousFrame = 1;
    e.torsoFrame = e.previousTorsoFrame = 1;
    Compute(e);
    mdsBone_t still[3];
    memcpy(still, rb_bones.bones, sizeof(still));
    ExpectBone(still[0], Angles(0, 40, 0), 1, 2, 5, "root of frame 1");
    ExpectBone(still[1], Angles(0, 90, 0), 1, 2, 15, "child: leg and torso both 90, no torso turn");
    // The changed bytes make the next call pose the bones again instead of reusing the cached
    // ones, so the comparison below tests the arithmetic.
    e.backLerp = 0.7f;
    e.torsoBackLerp = 0.3f;
    Compute(e);
    EXPECT_EQ(rb_bones.backLerp, 0);
    // Compared byte for byte and not within a tolerance: with equal frames the back lerp must not
    // enter the result even as rounding.
    for (int b = 0; b < 3; b++)
        EXPECT_EQ(memcmp(&rb_bones.bones[b], &still[b], sizeof(mdsBone_t)), 0) << b;
}

TEST_F(Bones, InterpolationBetweenFrames)
{
    refEntity_t e = EntityOf(model);
    e.previousFrame = 0;
    e.frame = 1;
    // The back lerp is the share of the previous frame: a quarter of frame 0 and three quarters of
    // frame 1.
    e.backLerp = 0.25f;
    Compute(e);
    // new - back x (new - old): 40 - 0.25 x 40 = 30; origin 0.75 x 5 + 0.25 x 3.
    ExpectBone(rb_bones.bones[0], Angles(0, 30, 0), 1, 2, 4.5, "root");
    // Leg yaw 90 - 0.25 x 90 = 67.5, torso frames equal at yaw 0: 33.75.
    ExpectBone(rb_bones.bones[1], Angles(0, 33.75, 0), 1, 2, 14.5, "child");
    // Five above the child's 14.5. Its rotation stays the identity although the child is turned by
    // 33.75, so a bone's angles are not added to its parent's.
    ExpectBone(rb_bones.bones[2], Angles(0, 0, 0), 1, 2, 19.5, "tag bone");
}

TEST_F(Bones, CacheReusedUntilAnyByteChanges)
{
    refEntity_t e = EntityOf(model);
    TurnTorso(e);
    e.torsoFrame = e.previousTorsoFrame = 1;
    Compute(e);
    int first = rb_bones.computations;
    // One computation for each bone in the list.
    EXPECT_EQ(first, 3);
    mdsBone_t before[3];
    memcpy(before, rb_bones.bones, sizeof(before));
    Compute(e);
    EXPECT_EQ(rb_bones.computations, first) << "the same entity reuses its bones";
    for (int b = 0; b < 3; b++)
        EXPECT_EQ(memcmp(&rb_bones.bones[b], &before[b], sizeof(mdsBone_t)), 0) << b;
    // The shader time has no part in posing, as the equal bones below show, but the cache compares
    // the whole entity and so must miss.
    e.shaderTime = 1.5f;
    Compute(e);
    EXPECT_EQ(rb_bones.computations, first + 3) << "any changed byte recomputes";
    for (int b = 0; b < 3; b++)
        EXPECT_EQ(memcmp(&rb_bones.bones[b], &before[b], sizeof(mdsBone_t)), 0) << b;
}

TEST_F(Bones, TagQueryKeepsItsOwnWorkingSet)
{
    refEntity_t e = EntityOf(model);
    e.previousFrame = 0;
    e.frame = 1;
    e.backLerp = 0.25f;
    Compute(e);
    // The count before the tag query; a query that posed through rb_bones would raise it or
    // replace the entity cached there.
    int backEnd = rb_bones.computations;
    tagOrientation_t tag;
    ASSERT_EQ(RE_InterpolateTag(&tag, &e, "tag_head", 0), 0);
    EXPECT_EQ(rb_bones.computations, backEnd) << "the back end's set is untouched";
    EXPECT_GT(r_tagBones.computations, 0);
    for (int i = 0; i < 3; i++) {
        // Exact equality holds because both sets are posed from the same entity by the same
        // arithmetic.
        EXPECT_EQ(tag.origin[i], rb_bones.bones[2].translation[i]);
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(tag.axis[i][j], rb_bones.bones[2].matrix[i][j]);
    }

    int list[MDS_MAX_BONES];
    const mdsBoneInfo_t *infos = (const mdsBoneInfo_t *)((const uint8_t *)header + header->ofsBones);
    // Asking for bone 2 alone brings in its parents, 1 and 0, and lists them root first, the order
    // that Compute passes by hand.
    ASSERT_EQ(R_AddBoneWithParents(2, list, 0, infos), 3);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 1);
    EXPECT_EQ(list[2], 2);

    // Not found: -1 and every float zero.
    struct {
        const char *name;
        int start;
    } misses[] = {
        { "tag_hat", 0 }, { "tag_head", 1 }, { "tag_head", 2 }, { "tag_head", -1 }, { "TAG_HEAD", 0 }
    };
    for (auto &m : misses) {
        // Filled with a nonzero pattern first, so that a miss which left the tag untouched would
        // fail the zero check.
        memset(&tag, 0x55, sizeof(tag));
        EXPECT_EQ(RE_InterpolateTag(&tag, &e, m.name, m.start), -1) << m.name << " " << m.start;
        // Walks the three floats of the origin and the nine of the axis as one run, which needs
        // the axis to follow the origin directly in tagOrientation_t.
        const float *f = tag.origin;
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(f[i], 0) << i;
    }
    // Frames the model does not have pose frame 0.
    refEntity_t wild = EntityOf(model);
    // One frame number past the end and one below zero. Height 18 tells frame 0 from frame 1,
    // where the tag would be at 5 + 10 + 5 = 20.
    wild.frame = wild.previousFrame = 99;
    wild.torsoFrame = wild.previousTorsoFrame = -4;
    ASSERT_EQ(RE_InterpolateTag(&tag, &wild, "tag_head", 0), 0);
    EXPECT_NEAR(tag.origin[2], 18, 1e-4);
}

} // namespace
