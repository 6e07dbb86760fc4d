// Capsules: capsule against capsule, box against capsule, sphere sweeps
// against a closed-form oracle, and the fast square root.
#include "fixtures/cm_fixture.h"

#include <math.h>

namespace {

// Traces need a map, even when they only meet the temporary models.
const char farRoom[] = R"({"rooms": [{"mins": [5000,5000,5000], "maxs": [5100,5100,5100]}]})";

class Capsules : public testing::Test {
  protected:
    void SetUp() override
    {
        cmfix::StartCore();
        ASSERT_TRUE(cmfix::LoadJson(farRoom));
    }
};

const float playerMins[3] = { -15, -15, -24 }, playerMaxs[3] = { 15, 15, 32 };

clipHandle_t CapsuleAt(float x, float y, float z)
{
    float mins[3] = { x + playerMins[0], y + playerMins[1], z + playerMins[2] };
    float maxs[3] = { x + playerMaxs[0], y + playerMaxs[1], z + playerMaxs[2] };
    return CM_BoxClipHandle(mins, maxs, 1);
}

TEST_F(Capsules, SideBySideCapsulesTouchWithinTheirRadii)
{
    struct {
        float x;
        int solid;
    } cases[] = { { 20, 1 }, { 29.9f, 1 }, { 30.1f, 0 }, { 31, 0 }, { -20, 1 }, { 0, 1 } };
    for (auto &c : cases) {
        clipHandle_t h = CapsuleAt(0, 0, 0);
        EXPECT_EQ(h, CLIPHANDLE_CAPSULE);
        float p[3] = { c.x, 0, 0 };
        traceResult_t tr;
        CM_TraceBox(&tr, p, p, playerMins, playerMaxs, h, -1, 1);
        EXPECT_EQ(tr.startSolid, c.solid) << c.x;
        EXPECT_EQ(tr.allSolid, c.solid) << c.x;
        EXPECT_EQ(tr.fraction, c.solid ? 0.0f : 1.0f) << c.x;
        EXPECT_EQ(tr.contents, 0) << c.x; // a capsule position test sets none
    }
}

TEST_F(Capsules, FallingCapsuleStopsOneUnitAboveTheSpheresTouching)
{
    CapsuleAt(0, 0, 0);
    float s[3] = { 0, 0, 200 }, e[3] = { 0, 0, 0 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, playerMins, playerMaxs, CLIPHANDLE_CAPSULE, -1, 1);
    // Sphere centres: the model's upper at z 17, the trace's lower at
    // point - 9; they stop 15 + 15 + 1 apart.
    EXPECT_NEAR(tr.endPos[2] - 9, 17 + 31, 1e-3);
    EXPECT_NEAR(tr.fraction, (200 - 57) / 200.0f, 1e-5);
    EXPECT_NEAR(tr.plane.normal[0], 0, 1e-6);
    EXPECT_NEAR(tr.plane.normal[1], 0, 1e-6);
    EXPECT_NEAR(tr.plane.normal[2], 1, 1e-5);
    EXPECT_EQ(tr.plane.signBits, 0);
    EXPECT_NEAR(tr.plane.dist, 48, 1e-3);
    EXPECT_EQ(tr.contents, BODY_CONTENTS);
    EXPECT_EQ(tr.startSolid, 0);

    // Rising from below meets the lower sphere: the normal points down and
    // the plane is typed from it, not left from the earlier hit.
    float s2[3] = { 0, 0, -200 }, e2[3] = { 0, 0, 0 };
    CM_TraceBox(&tr, s2, e2, playerMins, playerMaxs, CLIPHANDLE_CAPSULE, -1, 1);
    EXPECT_NEAR(tr.plane.normal[2], -1, 1e-5);
    EXPECT_EQ(tr.plane.type, PLANE_NON_AXIAL);
    EXPECT_EQ(tr.plane.signBits, 4);
}

TEST_F(Capsules, SideHitsMeetTheCylinder)
{
    CapsuleAt(0, 0, 0);
    float s[3] = { -200, 0, 0 }, e[3] = { 0, 0, 0 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, playerMins, playerMaxs, CLIPHANDLE_CAPSULE, -1, 1);
    EXPECT_NEAR(tr.endPos[0], -31, 1e-3);
    EXPECT_NEAR(tr.plane.normal[0], -1, 1e-5);
    EXPECT_EQ(tr.plane.normal[2], 0);
    EXPECT_NEAR(tr.plane.dist, 31, 1e-3);
}

TEST_F(Capsules, HitPlaneDistanceIsInWorldSpace)
{
    // The model capsule sits at the origin of its frame, placed at z 50.
    CapsuleAt(0, 0, 0);
    float origin[3] = { 0, 0, 50 }, angles[3] = { 0, 0, 0 };
    float s[3] = { 0, 0, 250 }, e[3] = { 0, 0, 50 };
    traceResult_t tr;
    CM_TraceBoxOriented(&tr, s, e, playerMins, playerMaxs, CLIPHANDLE_CAPSULE, -1, origin, angles, 1);
    EXPECT_NEAR(tr.endPos[2], 50 + 57, 1e-3);
    EXPECT_NEAR(tr.plane.dist, 50 + 48, 1e-3);
}

TEST_F(Capsules, StartingInsideAndLeaving)
{
    CapsuleAt(0, 0, 0);
    float s[3] = { 0, 0, 30 }, e[3] = { 0, 0, 300 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, playerMins, playerMaxs, CLIPHANDLE_CAPSULE, -1, 1);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 0);
    EXPECT_EQ(tr.fraction, 0);
}

TEST_F(Capsules, StartWithinOneUnitGivesAUnitNormal)
{
    // A sphere model (radius 20): start 20.5 from its centre, moving in.
    float mins[3] = { -20, -20, -20 }, maxs[3] = { 20, 20, 20 };
    CM_BoxClipHandle(mins, maxs, 1);
    float s[3] = { 20.5f, 0, 0 }, e[3] = { 0, 0, 0 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, NULL, NULL, CLIPHANDLE_CAPSULE, -1, 1);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.startSolid, 0);
    EXPECT_NEAR(VectorLength(tr.plane.normal), 1, 1e-5);
    EXPECT_NEAR(tr.plane.normal[0], 1, 1e-5);
    EXPECT_NEAR(tr.plane.dist, 20.5f, 1e-3);
}

TEST_F(Capsules, BoxAgainstCapsuleReshapesTheTemporaryBox)
{
    CapsuleAt(0, 0, 0);
    float bmins[3] = { -8, -8, -8 }, bmaxs[3] = { 8, 8, 8 };
    float s[3] = { -200, 0, 0 }, e[3] = { 0, 0, 0 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, bmins, bmaxs, CLIPHANDLE_CAPSULE, -1, 0);
    EXPECT_LT(tr.fraction, 1);
    EXPECT_EQ(tr.contents, BODY_CONTENTS);
    float mins[3], maxs[3];
    CM_GetModelBounds(CLIPHANDLE_BOX, mins, maxs);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(mins[i], -8);
        EXPECT_EQ(maxs[i], 8);
    }
}

// The box-against-capsule position test compares the trace's own bounds
// with a box of the trace's size at the world origin, so it ignores where
// and how large the capsule is. Movement code may rely on it; pinned here.
TEST_F(Capsules, BoxAgainstCapsulePositionTestIsTheDocumentedBoundsTest)
{
    float bmins[3] = { -8, -8, -8 }, bmaxs[3] = { 8, 8, 8 };
    traceResult_t tr;

    CapsuleAt(1000, 0, 0);
    float atOrigin[3] = { 0, 0, 0 };
    CM_TraceBox(&tr, atOrigin, atOrigin, bmins, bmaxs, CLIPHANDLE_CAPSULE, -1, 0);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.contents, BODY_CONTENTS);

    CapsuleAt(1000, 0, 0);
    float onCapsule[3] = { 1000, 0, 4 };
    CM_TraceBox(&tr, onCapsule, onCapsule, bmins, bmaxs, CLIPHANDLE_CAPSULE, -1, 0);
    EXPECT_EQ(tr.startSolid, 0);
    EXPECT_EQ(tr.fraction, 1);
}

// Random point sweeps against a sphere model (a capsule whose half height
// equals its radius), against the closed-form ray-sphere intersection.
TEST_F(Capsules, RandomSphereSweepsAgreeWithTheClosedForm)
{
    int seed = 31337;
    int hits = 0, checked = 0;
    for (int n = 0; n < 4000; n++) {
        double r = 8 + 60 * Com_Random(&seed);
        double c[3], s[3], e[3];
        for (int i = 0; i < 3; i++) {
            c[i] = Com_RandomSigned(&seed) * 100;
            s[i] = Com_RandomSigned(&seed) * 150;
            e[i] = Com_RandomSigned(&seed) * 150;
        }
        float mins[3], maxs[3];
        for (int i = 0; i < 3; i++) {
            mins[i] = (float)(c[i] - r);
            maxs[i] = (float)(c[i] + r);
        }
        CM_BoxClipHandle(mins, maxs, 1);
        // The model capsule as the engine sees it (float bounds).
        double cf[3], rf = (maxs[0] - mins[0]) * 0.5;
        for (int i = 0; i < 3; i++)
            cf[i] = (mins[i] + maxs[i]) * 0.5;
        rf = fmin(rf, (maxs[2] - mins[2]) * 0.5);

        double d[3], len = 0, v[3];
        for (int i = 0; i < 3; i++) {
            d[i] = e[i] - s[i];
            len += d[i] * d[i];
            v[i] = s[i] - cf[i];
        }
        len = sqrt(len);
        for (int i = 0; i < 3; i++)
            d[i] /= len;
        double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        double b = 2 * (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]);
        // Closest approach of the segment to the centre.
        double t = -b / 2;
        t = fmax(0, fmin(len, t));
        double closest = 0, endDist = 0;
        for (int i = 0; i < 3; i++) {
            double p = s[i] + d[i] * t - cf[i];
            closest += p * p;
            double q = e[i] - cf[i];
            endDist += q * q;
        }
        closest = sqrt(closest);
        endDist = sqrt(endDist);
        double startDist = sqrt(vv);
        // Stay clear of the decision boundaries.
        if (fabs(startDist - rf) < 0.05 || fabs(closest - rf) < 0.05 || fabs(endDist - rf) < 0.05 ||
            fabs(endDist - rf - 0.125) < 0.05)
            continue;

        float fs[3] = { (float)s[0], (float)s[1], (float)s[2] };
        float fe[3] = { (float)e[0], (float)e[1], (float)e[2] };
        traceResult_t tr;
        CM_TraceBox(&tr, fs, fe, NULL, NULL, CLIPHANDLE_CAPSULE, -1, 1);
        checked++;
        SCOPED_TRACE(testing::Message() << "case " << n);
        if (startDist < rf) {
            EXPECT_EQ(tr.startSolid, 1);
            EXPECT_EQ(tr.fraction, 0);
            EXPECT_EQ(tr.allSolid, endDist < rf);
            continue;
        }
        if (closest >= rf && endDist > rf + 0.125) {
            EXPECT_EQ(tr.fraction, 1);
            continue;
        }
        double r1 = rf + 1;
        double disc = b * b - 4 * (vv - r1 * r1);
        ASSERT_GT(disc, 0);
        double f = (-b - sqrt(disc)) / 2;
        f = f < 0 ? 0 : f / len;
        EXPECT_NEAR(tr.fraction, f, 1e-3);
        EXPECT_EQ(tr.startSolid, 0);
        if (f > 0) {
            double hit[3], nl = 0;
            for (int i = 0; i < 3; i++) {
                hit[i] = s[i] + f * (e[i] - s[i]) - cf[i];
                nl += hit[i] * hit[i];
            }
            nl = sqrt(nl);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(tr.plane.normal[i], hit[i] / nl, 1e-3);
        }
        hits++;
    }
    EXPECT_GT(checked, 3500);
    EXPECT_GT(hits, 200);
}

TEST(CapsuleMath, FastSquareRootIsCloseToTheSquareRoot)
{
    for (float x = 1e-3f; x < 1e7f; x *= 1.37f)
        EXPECT_NEAR(CM_FastSquareRoot(x) / sqrtf(x), 1, 1e-5) << x;
    EXPECT_EQ(CM_FastSquareRoot(0), 0);
}

} // namespace
