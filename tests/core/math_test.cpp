// Vector and geometry math, against Python's math module (math_oracle.txt,
// written by math_oracle.py), brute force and the documented cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "include/trace.h"

// Checks vector, angle, plane, bounds and colour math in three ways: against reference values read
// from a text file, against brute force, and against small cases worked by hand. The MathOracle
// tests pass a lambda to ForEachOracleLine, which parses each matching line into inputs and
// expected outputs and returns how many lines it ran, so a test can tell that it really had data.
// Angles that may differ by whole turns are compared through AngleDiff, which folds a difference
// into 0 to 180: 359 against 1 gives 2, not 358. The remaining Math tests need no data file and
// use fixed or seeded inputs.
static double AngleDiff(double a, double b)
{
    double d = fmod(a - b, 360.0);
    if (d > 180) {
        d -= 360;
    }
    if (d < -180) {
        d += 360;
    }
    return fabs(d);
}

// Runs check for every oracle line of the routine: in holds the inputs,
// out the expected outputs.
template <typename F> static int ForEachOracleLine(const char *routine, int numIn, int numOut, F check)
{
    char path[1024];
    snprintf(path, sizeof(path), "%s/tests/core/math_oracle.txt", KEST_SOURCE_DIR);
    FILE *f = fopen(path, "r");
    if (!f) {
        // A non-fatal failure, because gtest's fatal assertions can only be used in functions
        // returning void. The returned 0 then fails the caller's count check as well.
        ADD_FAILURE() << "cannot open " << path;
        return 0;
    }
    char line[1024];
    int count = 0;
    while (fgets(line, sizeof(line), f)) {
        char name[64];
        int used;
        // The name is limited to 63 characters to fit its buffer. %n stores how far the scan got
        // and is not counted in the result, so success is 1. Lines for other routines are skipped.
        if (sscanf(line, "%63s%n", name, &used) != 1 || strcmp(name, routine)) {
            continue;
        }
        // Sixteen slots each; the callers here use at most nine inputs and nine outputs, and a
        // larger count would run past the arrays.
        float in[16], out[16];
        const char *p = line + used;
        for (int i = 0; i < numIn + numOut; i++) {
            float v;
            int n;
            sscanf(p, "%f%n", &v, &n);
            // n is the number of characters this value took, so p lands on the next one. The first
            // numIn values go to in, the rest to out.
            p += n;
            (i < numIn ? in[i] : out[i - numIn]) = v;
        }
        check(in, out);
        count++;
    }
    fclose(f);
    return count;
}

TEST(MathOracle, AnglesToVectors)
{
    int n = ForEachOracleLine("AnglesToVectors", 3, 9, [](const float *in, const float *out) {
        vector3_t v[3];
        AnglesToVectors(in, v[0], v[1], v[2]);
        for (int i = 0; i < 9; i++) {
            // The nine outputs are three vectors in a row: i = 5 is v[1][2]. That is why out[3]
            // below is the first component of right.
            EXPECT_NEAR(v[i / 3][i % 3], out[i], 1e-5) << i;
        }
        // Null outputs are skipped; the others are unchanged.
        vector3_t right;
        AnglesToVectors(in, nullptr, right, nullptr);
        EXPECT_NEAR(right[0], out[3], 1e-5);
    });
    // Without a minimum count, a missing or renamed routine in the oracle file would let the test
    // pass with nothing compared.
    EXPECT_GE(n, 100);
}

TEST(MathOracle, VectorToAngles)
{
    int n = ForEachOracleLine("VectorToAngles", 3, 3, [](const float *in, const float *out) {
        vector3_t a;
        VectorToAngles(in, a);
        EXPECT_NEAR(a[0], out[0], 1e-3);
        EXPECT_NEAR(a[1], out[1], 1e-3);
        // A direction alone says nothing about roll, so it must be exactly zero.
        EXPECT_EQ(a[2], 0.0f);
        EXPECT_NEAR(VectorToYaw(in), out[1], 1e-3);
    });
    EXPECT_GE(n, 100);
}

TEST(MathOracle, AxisToAngles)
{
    int n = ForEachOracleLine("AxisToAngles", 9, 3, [](const float *in, const float *out) {
        vector3_t axis[3];
        // The nine inputs are the three rows of the axis, laid out in the same order as the array.
        memcpy(axis, in, sizeof(axis));
        vector3_t a;
        AxisToAngles(axis, a);
        for (int i = 0; i < 3; i++) {
            // Compared around the circle, since 359.999 and 0.001 are almost the same angle but
            // far apart as numbers.
            EXPECT_LT(AngleDiff(a[i], out[i]), 2e-3) << i << ": " << a[i] << " vs " << out[i];
        }
        // And back: the angles give the same axis.
        vector3_t back[3];
        AnglesToAxis(a, back);
        for (int i = 0; i < 9; i++) {
            EXPECT_NEAR(back[i / 3][i % 3], in[i], 1e-4);
        }
    });
    EXPECT_GE(n, 100);
}

TEST(MathOracle, RotatePointAroundAxis)
{
    int n = ForEachOracleLine("RotatePointAroundAxis", 7, 3, [](const float *in, const float *out) {
        vector3_t r;
        // The seven inputs are two vectors followed by one number, passed on in that order.
        RotatePointAroundAxis(r, in, in + 3, in[6]);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r[i], out[i], 1e-5 * 100); // points up to 50 units out
        }
    });
    EXPECT_GE(n, 100);
}

TEST(MathOracle, PerpendicularPair)
{
    int n = ForEachOracleLine("PerpendicularPair", 3, 6, [](const float *in, const float *out) {
        vector3_t right, up;
        PerpendicularPair(in, right, up);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(right[i], out[i], 1e-5);
            EXPECT_NEAR(up[i], out[3 + i], 1e-5);
        }
    });
    EXPECT_GE(n, 100);
}

TEST(Math, RandomGenerator)
{
    int seed = 0;
    EXPECT_EQ(Com_Rand(&seed), 1);
    // The state is multiplied by 69069 and 1 is added: 0 gives 1, then 1 gives 69070.
    EXPECT_EQ(Com_Rand(&seed), 69070);
    seed = 0;
    // Starting from 0 the next state is 1, and the float is that over 65536.
    EXPECT_FLOAT_EQ(Com_Random(&seed), 1.0f / 65536.0f);
    seed = -1; // wraps: -69069 + 1
    EXPECT_EQ(Com_Rand(&seed), -69068);
    seed = 12345;
    for (int i = 0; i < 10000; i++) {
        float r = Com_Random(&seed);
        // One is excluded at the top, so scaling by a count and truncating cannot give an index
        // past the end.
        ASSERT_TRUE(r >= 0.0f && r < 1.0f);
        float s = Com_RandomSigned(&seed);
        ASSERT_TRUE(s >= -1.0f && s < 1.0f);
    }
}

TEST(Math, FastReciprocalSquareRoot)
{
    EXPECT_NEAR(Com_RSqrt(4.0f), 0.5f, 0.5f * 0.002f);
    // Multiplying by 1.7 covers 14 powers of ten in about 60 steps. The tolerance is relative, 0.2
    // percent of the exact value, because the results span a wide range too.
    for (float x = 1e-6f; x < 1e8f; x *= 1.7f) {
        float exact = 1.0f / sqrtf(x);
        ASSERT_NEAR(Com_RSqrt(x), exact, exact * 0.002f) << x;
    }
    vector3_t v = { 3.0f, 4.0f, 0.0f };
    VectorNormalizeFast(v);
    EXPECT_NEAR(VectorLength(v), 1.0f, 0.002f);
    vector3_t zero = { 0, 0, 0 };
    // A zero vector must stay zero; a NaN from dividing by its length would fail the comparison.
    VectorNormalizeFast(zero);
    EXPECT_EQ(VectorLength(zero), 0.0f);
}

// A test-side generator: the engine's own has short low-bit cycles.
static float Uniform(uint32_t *state)
{
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    // The shift leaves 24 bits, which a float holds exactly, so the largest value is 16777215 /
    // 8388608 - 1, just under 1, and never rounds up to it.
    return (float)(*state >> 8) / 8388608.0f - 1.0f; // [-1, 1)
}

// Brute force over the eight corners for random boxes and planes in every
// sign combination (axial planes included).
TEST(Math, BoxSideOfPlaneAgreesWithCorners)
{
    vector3_t mins = { 0, 0, 0 }, maxs = { 1, 1, 1 };
    // The plane x = 0.5 cuts the unit box, giving 3: bit 1 for the front, bit 2 for the back. At
    // 1.5 the box is wholly behind (2), at -0.5 wholly in front (1).
    clipPlane_t plane = { { 1, 0, 0 }, 0.5f, 0, 0, { 0, 0 } };
    // The sign bits come from the normal, so they are set again whenever it changes. The changes
    // of dist below do not need it.
    SetPlaneSignBits(&plane);
    EXPECT_EQ(BoxSideOfPlane(mins, maxs, &plane), 3);
    plane.dist = 1.5f;
    EXPECT_EQ(BoxSideOfPlane(mins, maxs, &plane), 2);
    plane.dist = -0.5f;
    EXPECT_EQ(BoxSideOfPlane(mins, maxs, &plane), 1);

    // Must not be 0: Uniform only shifts and xors its state, so zero would stay zero.
    uint32_t seed = 5;
    int seen[8][4] = {};
    for (int round = 0; round < 20000; round++) {
        for (int i = 0; i < 3; i++) {
            float a = Uniform(&seed) * 10, b = Uniform(&seed) * 10;
            mins[i] = a < b ? a : b;
            maxs[i] = a < b ? b : a;
            float kind = Uniform(&seed);
            // About a quarter of the components are forced to zero, which brings in axial planes
            // and planes parallel to an axis.
            plane.normal[i] = kind < -0.5f ? 0.0f : Uniform(&seed);
        }
        plane.dist = Uniform(&seed) * 15;
        SetPlaneSignBits(&plane);
        float hi = -1e30f, lo = 1e30f;
        for (int c = 0; c < 8; c++) {
            // Each bit of c picks the maximum or minimum on one axis: c = 5 is maxs[0], mins[1],
            // maxs[2].
            vector3_t corner = { (c & 1) ? maxs[0] : mins[0], (c & 2) ? maxs[1] : mins[1],
                                 (c & 4) ? maxs[2] : mins[2] };
            float d = plane.normal[0] * corner[0] + plane.normal[1] * corner[1] + plane.normal[2] * corner[2];
            hi = d > hi ? d : hi;
            lo = d < lo ? d : lo;
        }
        // A corner exactly on the plane counts as in front. Since hi is never below lo, at least
        // one bit is set and 0 cannot occur.
        int expected = (hi >= plane.dist ? 1 : 0) | (lo < plane.dist ? 2 : 0);
        int side = BoxSideOfPlane(mins, maxs, &plane);
        ASSERT_EQ(side, expected) << round;
        seen[plane.signBits][side]++;
    }
    // Proves the random boxes reached each of the three answers for each of the eight sign
    // patterns; otherwise a broken pattern could go untested.
    for (int bits = 0; bits < 8; bits++) {
        for (int side = 1; side <= 3; side++) {
            EXPECT_GT(seen[bits][side], 0) << bits << " " << side;
        }
    }
}

TEST(Math, AnglesAndAxes)
{
    vector3_t a;
    vector3_t up = { 0, 0, 1 }, down = { 0, 0, -1 }, west = { 0, -3, 0 }, north = { 0, 2, 0 };
    VectorToAngles(up, a);
    EXPECT_EQ(a[0], -90.0f);
    EXPECT_EQ(a[1], 0.0f);
    VectorToAngles(down, a);
    EXPECT_EQ(a[0], -270.0f); // callers rely on straight down being -270
    VectorToAngles(west, a);
    // Yaw is given as 270 rather than -90, and the length of 3 does not matter.
    EXPECT_EQ(a[1], 270.0f);
    EXPECT_EQ(VectorToYaw(north), 90.0f);
    // A vertical direction has no yaw of its own; it is defined as 0.
    EXPECT_EQ(VectorToYaw(up), 0.0f);

    vector3_t axis[3], copy[3];
    AxisIdentity(axis);
    AxisCopy(axis, copy);
    vector3_t zeroAngles = { 0, 0, 0 };
    AnglesToAxis(zeroAngles, axis);
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(axis[i / 3][i % 3], copy[i / 3][i % 3], 1e-6);
    }
    vector3_t rolled = { 0, 0, 90 };
    AnglesToAxis(rolled, axis);
    AxisToAngles(axis, a);
    EXPECT_NEAR(a[2], 90.0f, 1e-3);

    // The axis from a direction and a yaw is orthonormal.
    vector3_t dirs[] = { { 1, 0, 0 }, { 0, 0, 1 }, { 0.6f, 0.8f, 0 }, { 0.48f, 0.6f, 0.64f } };
    for (auto &d : dirs) {
        for (float yaw : { 0.0f, 33.0f, -120.0f }) {
            // The caller supplies the first row and the routine works out the other two from it.
            // The directions listed are already unit length, for example 0.2304 + 0.36 + 0.4096 =
            // 1.
            VectorCopy(d, axis[0]);
            AxisFromDirectionAndYaw(axis, yaw);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(VectorLength(axis[i]), 1.0f, 1e-5);
                // With the wrap at 3 this tests rows 0 and 1, 1 and 2, then 2 and 0.
                EXPECT_NEAR(DotProduct(axis[i], axis[(i + 1) % 3]), 0.0f, 1e-5);
            }
        }
        vector3_t perp;
        MakePerpendicularVector(perp, d);
        EXPECT_NEAR(DotProduct(perp, d), 0.0f, 1e-6);
        EXPECT_NEAR(VectorLength(perp), 1.0f, 1e-6);
    }

    float m1[3][3] = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 10 } },
          m2[3][3] = { { 2, 0, 1 }, { 1, 3, 0 }, { 0, 1, 4 } };
    float out[3][3];
    MatrixMultiply(m1, m2, out);
    // Row 0 of m1 by column 0 of m2: 1*2 + 2*1 + 3*0 = 4. The reverse order would give 9, so this
    // also fixes the order of the factors.
    EXPECT_EQ(out[0][0], 4.0f);
    EXPECT_EQ(out[1][2], 28.0f);
    EXPECT_EQ(out[2][1], 34.0f);
    vector3_t rows[3] = { { 1, 0, 0 }, { 0, 0, 1 }, { 0, -1, 0 } };
    vector3_t in = { 1, 2, 3 }, rotated;
    VectorRotate(in, rows, rotated);
    // Each result is the dot product of one row with the input: row 1 picks z = 3 and row 2 gives
    // -2. Using columns instead would give -3 here.
    EXPECT_EQ(rotated[1], 3.0f);
    EXPECT_EQ(rotated[2], -2.0f);
}

TEST(Math, AngleArithmetic)
{
    struct Case {
        float a, norm180, norm360;
    } cases[] = { { 270, -90, 270 }, { -90, -90, 270 },  { 360, 0, 0 },  { 720.5f, 0.5f, 0.5f },
                  { 180, 180, 180 }, { -180, 180, 180 }, { 1e30f, 0, 0 } };
    for (const Case &c : cases) {
        // The half turn belongs to the positive end: both 180 and -180 give 180, so the range is
        // above -180 up to and including 180.
        EXPECT_NEAR(NormalizeAngle180(c.a), c.norm180, 0.01) << c.a;
        EXPECT_NEAR(NormalizeAngle360(c.a), c.norm360, 0.01) << c.a;
    }
    EXPECT_EQ(QuantizeAngle(90.0f), 90.0f);
    // The raw difference is -340; the short way round from 350 to 10 is +20.
    EXPECT_NEAR(AngleDelta(10, 350), 20, 0.01);
    EXPECT_FLOAT_EQ(AngleSubtract(10, 350), 20);
    EXPECT_FLOAT_EQ(AngleSubtract(350, 10), -20);
    EXPECT_NEAR(AngleSubtract(1e20f, 0), 0, 360); // ends, and lands in range
    // Taking whole turns off infinity never brings it into range, so the routine must give it back
    // instead of looping.
    EXPECT_TRUE(std::isinf(AngleSubtract(INFINITY, 0)));
    vector3_t x = { 370, -190, 0 }, y = { 0, 0, 0 }, d;
    AnglesSubtract(x, y, d);
    EXPECT_FLOAT_EQ(d[0], 10);
    EXPECT_FLOAT_EQ(d[1], 170);
    // The step from 350 to 10 goes up by 20, not down by 340, so half way is 360. The result is
    // not folded back to 0.
    EXPECT_FLOAT_EQ(LerpAngle(350, 10, 0.5f), 360);
    // Here the short way is down: 350 is taken as -10, and 10 + 0.25 * -20 = 5.
    EXPECT_FLOAT_EQ(LerpAngle(10, 350, 0.25f), 5);
    EXPECT_FLOAT_EQ(LerpAngle(0, 90, 0.5f), 45);
}

TEST(Math, ScalarsAndColours)
{
    EXPECT_EQ(ClampChar(200), 127);
    EXPECT_EQ(ClampChar(-200), -128);
    EXPECT_EQ(ClampChar(5), 5);
    EXPECT_EQ(ClampShort(40000), 32767);
    EXPECT_EQ(ClampShort(-40000), -32768);
    // The limits come first and the value last.
    EXPECT_EQ(ClampFloat(0, 1, 2), 1);
    EXPECT_EQ(ClampFloat(0, 1, -2), 0);
    EXPECT_EQ(ClampFloat(0, 1, 0.5f), 0.5f);
    EXPECT_EQ(Com_FAbs(-2.5f), 2.5f);
    // Tested by the sign bit because -0.0 compares equal to 0.0.
    EXPECT_FALSE(std::signbit(Com_FAbs(-0.0f)));

    const int logs[][2] = { { 0, 0 }, { 1, 0 },    { 2, 1 },     { 3, 1 },
                            { 4, 2 }, { 1023, 9 }, { 1024, 10 }, { -5, 0 } };
    // The logarithm is rounded down, so 1023 gives 9 and 1024 gives 10. Zero and negative input
    // give 0.
    for (auto &l : logs) {
        EXPECT_EQ(Com_Log2(l[0]), l[1]) << l[0];
    }

    // A dot product a rounding step outside [-1, 1] must not give NaN.
    EXPECT_EQ(Com_ClampedAcos(1.0000001f), 0.0f);
    EXPECT_FLOAT_EQ(Com_ClampedAcos(-1.00001f), 3.1415927f);
    EXPECT_NEAR(Com_ClampedAcos(0.5f), acos(0.5), 1e-6);
    EXPECT_NEAR(Com_ClampedAcos(0.0f), M_PI / 2, 1e-6);

    // Red is in the lowest byte, alpha in the highest. 0.5 * 255 = 127.5 is cut to 127, which is
    // 7f.
    EXPECT_EQ((uint32_t)PackColorRGBA(1.0f, 0.5f, 0.0f, 1.0f), 0xff007fffu);
    // Blue is 0.2 * 255 = 51, or 33 in hex; with no alpha given, the top byte is 0.
    EXPECT_EQ((uint32_t)PackColorRGB(0.0f, 1.0f, 0.2f), 0x0033ff00u);
    vector3_t c = { 2, 4, 1 }, n;
    // Returns the largest component and divides by it: 2, 4, 1 becomes 0.5, 1, 0.25.
    EXPECT_EQ(NormalizeColor(c, n), 4.0f);
    EXPECT_EQ(n[0], 0.5f);
    EXPECT_EQ(n[1], 1.0f);
    vector3_t black = { 0, 0, 0 };
    EXPECT_EQ(NormalizeColor(black, n), 0.0f);
    // n still held 1 here from the previous colour, so black has to write zeros and not just
    // return early.
    EXPECT_EQ(n[1], 0.0f);
}

TEST(Math, VectorsPlanesAndBounds)
{
    vector3_t v = { 3, 4, 12 }, out;
    EXPECT_EQ(VectorLength(v), 13.0f);
    EXPECT_EQ(VectorLengthSquared(v), 169.0f);
    vector3_t o = { 0, 0, 0 };
    EXPECT_EQ(Distance(o, v), 13.0f);
    EXPECT_EQ(PointDistance(o, v), 13.0f);
    EXPECT_EQ(DistanceSquared(o, v), 169.0f);
    EXPECT_EQ(VectorNormalizeTo(v, out), 13.0f);
    EXPECT_NEAR(out[2], 12.0f / 13.0f, 1e-7);
    EXPECT_EQ(VectorNormalize(v), 13.0f);
    // Both ways of normalising must agree on v, the one in place and the one into out.
    EXPECT_TRUE(VectorCompare(v, out));
    vector3_t zero = { 0, 0, 0 };
    EXPECT_EQ(VectorNormalize(zero), 0.0f);
    EXPECT_EQ(VectorNormalizeTo(zero, out), 0.0f);
    // out held a unit vector before; a zero input must clear it rather than leave the old result.
    EXPECT_EQ(VectorLength(out), 0.0f);
    vector3_t neg = { 1, -2, 3 };
    VectorNegate(neg);
    EXPECT_EQ(neg[1], 2.0f);

    vector3_t a = { 0, 0, 0 }, b = { 0, 1, 0 }, c = { 1, 0, 0 };
    vector4_t plane;
    ASSERT_TRUE(PlaneFromPoints(plane, a, b, c));
    EXPECT_EQ(plane[2], 1.0f); // normalise(cross(c - a, b - a))
    EXPECT_EQ(plane[3], 0.0f);
    vector3_t a2 = { 0, 0, 5 }, b2 = { 0, 1, 5 }, c2 = { 1, 0, 5 };
    ASSERT_TRUE(PlaneFromPoints(plane, a2, b2, c2));
    // The distance is the dot product of the normal with a point of the plane, here 5 along z.
    EXPECT_EQ(plane[3], 5.0f);
    vector3_t d = { 0, 2, 0 };
    EXPECT_FALSE(PlaneFromPoints(plane, a, b, d)); // collinear
    NormalFromPoints(a, b, c, out);
    // Only the line of the normal is tested here, not which way it points.
    EXPECT_NEAR(fabsf(out[2]), 1.0f, 1e-6);

    vector3_t p = { 3, 4, 5 }, normal = { 0, 0, 2 };
    // The normal has length 2, so its length must be divided out: 10 / 4 = 2.5, times 2 is 5, and
    // z becomes 5 - 5 = 0.
    ProjectPointOnPlane(out, p, normal);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[0], 3.0f);
    vector3_t start = { 0, 0, 0 }, end = { 10, 0, 0 };
    ProjectPointOntoLine(p, start, end, out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 0.0f);

    vector3_t mins, maxs;
    // Empty bounds are inside out, so the first point added replaces both mins and maxs.
    ClearBounds(mins, maxs);
    EXPECT_EQ(mins[0], 99999.0f);
    EXPECT_EQ(maxs[2], -99999.0f);
    vector3_t p1 = { 1, -2, 3 }, p2 = { -4, 5, 0 };
    AddPointToBounds(p1, mins, maxs);
    AddPointToBounds(p2, mins, maxs);
    EXPECT_EQ(mins[0], -4.0f);
    EXPECT_EQ(maxs[1], 5.0f);
    EXPECT_EQ(mins[2], 0.0f);
    vector3_t bmin = { -3, -1, -12 }, bmax = { 1, 4, 2 };
    // Takes the larger absolute value on each axis, 3, 4 and 12, and returns the length to that
    // corner, 13.
    EXPECT_EQ(RadiusFromBounds(bmin, bmax), 13.0f);
}

TEST(Math, NormalTable)
{
    const float fixed[][4] = { { 0, -0.525731f, 0, 0.850651f },
                               { 1, -0.442863f, 0.238856f, 0.864188f },
                               { 161, -0.688191f, -0.587785f, -0.425325f } };
    for (auto &f : fixed) {
        vector3_t n;
        NormalFromIndex((int)f[0], n);
        EXPECT_EQ(n[0], f[1]);
        EXPECT_EQ(n[1], f[2]);
        EXPECT_EQ(n[2], f[3]);
    }
    for (int i = 0; i < NUM_VERTEX_NORMALS; i++) {
        vector3_t n;
        NormalFromIndex(i, n);
        EXPECT_NEAR(VectorLength(n), 1.0f, 1e-5) << i;
        // Looking up an entry's own vector must lead back to its index, which fails if two entries
        // are equal.
        EXPECT_EQ(NearestNormalIndex(n), i); // every entry is distinct
    }
    vector3_t n, zero = { 0, 0, 0 };
    // Indexes past either end give a zero vector instead of reading outside the table.
    NormalFromIndex(162, n);
    EXPECT_EQ(VectorLength(n), 0.0f);
    NormalFromIndex(-1, n);
    EXPECT_EQ(VectorLength(n), 0.0f);
    // A zero vector is equally far from fitting any entry, and the answer is then the first index.
    EXPECT_EQ(NearestNormalIndex(zero), 0);
}
