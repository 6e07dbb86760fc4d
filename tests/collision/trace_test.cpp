// Box and point traces: the documented cases, oriented traces, and random
// traces against axial brushes checked by a slab test of their own.
#include "fixtures/cm_fixture.h"

#include <math.h>

#include <string>
#include <vector>

namespace {

struct Box {
    float mins[3], maxs[3];
};

// A world of the given solid brushes inside one open region.
std::string WorldOf(const Box *brushes, int count, bool asModel)
{
    std::string list;
    for (int i = 0; i < count; i++) {
        char b[256];
        snprintf(b, sizeof(b), "%s{\"mins\": [%g,%g,%g], \"maxs\": [%g,%g,%g]}", i ? "," : "",
                 brushes[i].mins[0], brushes[i].mins[1], brushes[i].mins[2], brushes[i].maxs[0],
                 brushes[i].maxs[1], brushes[i].maxs[2]);
        list += b;
    }
    std::string json = "{\"shaders\": [{\"name\": \"solid\", \"contents\": 1, \"surfaceFlags\": 4}],"
                       "\"regions\": [{\"mins\": [-1024,-1024,-1024], \"maxs\": [1024,1024,1024]}],";
    if (asModel)
        json += "\"brushes\": [{\"mins\": [2000,2000,2000], \"maxs\": [2010,2010,2010]}],"
                "\"models\": [{\"brushes\": [" +
                list + "]}]}";
    else
        json += "\"brushes\": [" + list + "]}";
    return json;
}

const float zero[3] = { 0, 0, 0 };

// ------------------------------------------------------------ the oracle

// What one brush does to a trace of a box with half size h from s to e,
// decided independently of the engine by slab tests on the brush grown by
// the box. Cases within `margin` of a decision boundary are "unsure".
enum Outcome { MISS, HIT, START_IN, ALL_IN, UNSURE };

struct OracleResult {
    Outcome outcome;
    float fraction; // for HIT
    int axis, sign; // entering face for HIT
};

// Entry time into the slab [lo, hi] along one axis, or the axis is never in.
bool SlabTimes(float s, float e, float lo, float hi, float *t0, float *t1)
{
    if (s == e) {
        if (s < lo || s > hi)
            return false;
        *t0 = -INFINITY;
        *t1 = INFINITY;
        return true;
    }
    float a = (lo - s) / (e - s), b = (hi - s) / (e - s);
    *t0 = a < b ? a : b;
    *t1 = a < b ? b : a;
    return true;
}

// Slab test of the move against box [lo - grow, hi + grow]: entry and exit.
bool SlabHit(const float *s, const float *e, const float *lo, const float *hi, float grow, float *enter,
             float *leave, int *axis)
{
    *enter = -INFINITY;
    *leave = INFINITY;
    *axis = -1;
    for (int i = 0; i < 3; i++) {
        float t0, t1;
        if (!SlabTimes(s[i], e[i], lo[i] - grow, hi[i] + grow, &t0, &t1))
            return false;
        if (t0 > *enter) {
            *enter = t0;
            *axis = i;
        }
        if (t1 < *leave)
            *leave = t1;
    }
    return *enter <= *leave && *leave >= 0 && *enter <= 1;
}

bool StrictlyInside(const float *p, const float *lo, const float *hi, float margin)
{
    for (int i = 0; i < 3; i++) {
        if (p[i] <= lo[i] + margin || p[i] >= hi[i] - margin)
            return false;
    }
    return true;
}

OracleResult Oracle(const Box &brush, const float *h, const float *s, const float *e)
{
    const float margin = 0.3f;
    float lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
        lo[i] = brush.mins[i] - h[i];
        hi[i] = brush.maxs[i] + h[i];
    }
    OracleResult r = { UNSURE, 1, -1, 0 };
    float enter, leave;
    int axis;
    if (StrictlyInside(s, lo, hi, margin)) {
        r.outcome = StrictlyInside(e, lo, hi, margin) ? ALL_IN : UNSURE;
        float grownLo[3], grownHi[3];
        for (int i = 0; i < 3; i++) {
            grownLo[i] = lo[i] - margin;
            grownHi[i] = hi[i] + margin;
        }
        bool endOut = false;
        for (int i = 0; i < 3; i++)
            endOut |= e[i] < grownLo[i] || e[i] > grownHi[i];
        if (endOut)
            r.outcome = START_IN;
        return r;
    }
    // Starts outside by a clear margin?
    if (SlabHit(s, s, lo, hi, margin, &enter, &leave, &axis))
        return r; // start within the margin of the grown brush
    if (!SlabHit(s, e, lo, hi, margin, &enter, &leave, &axis)) {
        r.outcome = MISS;
        return r;
    }
    if (!SlabHit(s, e, lo, hi, -margin, &enter, &leave, &axis))
        return r; // grazes the brush
    SlabHit(s, e, lo, hi, 0, &enter, &leave, &axis);
    // The pulled-back entry for each face the move crosses, the latest wins.
    float best = -1;
    int bestAxis = -1;
    for (int i = 0; i < 3; i++) {
        float d = e[i] - s[i];
        if (d == 0)
            continue;
        float face = d > 0 ? lo[i] : hi[i];
        float dist = d > 0 ? face - s[i] : s[i] - face; // distance in front of the face
        if (dist <= 0)
            continue;
        float f = (dist - 0.125f) / fabsf(d);
        if (f > best) {
            best = f;
            bestAxis = i;
        }
    }
    if (bestAxis < 0 || enter > 1 - margin / 1000)
        return r;
    r.outcome = HIT;
    r.fraction = best < 0 ? 0 : best;
    r.axis = bestAxis;
    r.sign = e[bestAxis] > s[bestAxis] ? -1 : 1;
    return r;
}

struct Expected {
    bool sure;
    bool startSolid, allSolid;
    float fraction;
    int axis, sign;
};

Expected Combine(const Box *brushes, int count, const float *h, const float *s, const float *e)
{
    Expected x = { true, false, false, 1, -1, 0 };
    for (int b = 0; b < count; b++) {
        OracleResult r = Oracle(brushes[b], h, s, e);
        switch (r.outcome) {
        case UNSURE:
            x.sure = false;
            break;
        case MISS:
            break;
        case START_IN:
            x.startSolid = true;
            break;
        case ALL_IN:
            x.startSolid = x.allSolid = true;
            break;
        case HIT:
            if (r.fraction < x.fraction) {
                x.fraction = r.fraction;
                x.axis = r.axis;
                x.sign = r.sign;
            }
            break;
        }
    }
    if (x.allSolid)
        x.fraction = 0;
    return x;
}

float RandomIn(int *seed, float lo, float hi)
{
    return lo + (hi - lo) * Com_Random(seed);
}

void RandomBrushes(int *seed, Box *brushes, int count)
{
    for (int b = 0; b < count; b++) {
        for (int i = 0; i < 3; i++) {
            float lo = (float)(int)RandomIn(seed, -400, 350);
            brushes[b].mins[i] = lo;
            brushes[b].maxs[i] = lo + (float)(int)RandomIn(seed, 8, 120);
        }
    }
}

struct TraceStats {
    int checked = 0;
    int hits = 0;
    int solid = 0;
};

void CheckRandomTraces(const Box *brushes, int count, clipHandle_t model, int seed, int cases,
                       TraceStats *stats)
{
    for (int c = 0; c < cases; c++) {
        float s[3], e[3], mins[3], maxs[3], h[3], centre[3];
        bool point = (c % 3) == 0;
        for (int i = 0; i < 3; i++) {
            s[i] = RandomIn(&seed, -500, 500);
            e[i] = RandomIn(&seed, -500, 500);
            if (point) {
                mins[i] = maxs[i] = 0;
            } else {
                // asymmetric boxes: the trace runs at the box centre
                mins[i] = -RandomIn(&seed, 1, 40);
                maxs[i] = RandomIn(&seed, 1, 40);
            }
            centre[i] = (mins[i] + maxs[i]) * 0.5f;
            h[i] = maxs[i] - centre[i];
        }
        if (c % 7 == 1) // axial moves
            for (int i = 0; i < 3; i++)
                if (i != c % 3)
                    e[i] = s[i];
        if (c % 11 == 5) // position tests
            for (int i = 0; i < 3; i++)
                e[i] = s[i];
        float cs[3], ce[3];
        for (int i = 0; i < 3; i++) {
            cs[i] = s[i] + centre[i];
            ce[i] = e[i] + centre[i];
        }
        Expected x = Combine(brushes, count, h, cs, ce);
        if (!x.sure)
            continue;
        traceResult_t tr;
        CM_TraceBox(&tr, s, e, point ? NULL : mins, point ? NULL : maxs, model, CONTENTS_SOLID, 0);
        stats->checked++;
        SCOPED_TRACE(testing::Message()
                     << "case " << c << " from (" << s[0] << "," << s[1] << "," << s[2] << ") to (" << e[0]
                     << "," << e[1] << "," << e[2] << ") box " << h[0] << "," << h[1] << "," << h[2]);
        ASSERT_EQ(tr.startSolid != 0, x.startSolid);
        ASSERT_EQ(tr.allSolid != 0, x.allSolid);
        ASSERT_NEAR(tr.fraction, x.fraction, 1e-3);
        if (x.allSolid) {
            stats->solid++;
            continue;
        }
        if (x.fraction == 1) {
            ASSERT_EQ(tr.fraction, 1.0f);
            for (int i = 0; i < 3; i++)
                ASSERT_EQ(tr.endPos[i], e[i]);
            continue;
        }
        stats->hits++;
        ASSERT_EQ(tr.plane.normal[x.axis], (float)x.sign);
        ASSERT_EQ(tr.plane.type < 3, x.sign == 1);
        ASSERT_EQ(tr.contents, CONTENTS_SOLID);
        ASSERT_EQ(tr.surfaceFlags, 4);
        for (int i = 0; i < 3; i++)
            ASSERT_NEAR(tr.endPos[i], s[i] + tr.fraction * (e[i] - s[i]), 1e-3);
    }
}

// The sweep's bounds rejection and its axial shortcut against the plain
// side-by-side sweep: every field of every result the same, bit for bit, on
// many random box, point and capsule traces through brushes with bevels,
// in the two-room fixture and in a world of slanted brushes.
void ExpectSweepsAgree(int seed, int count, float hi = 600)
{
    int mismatches = 0;
    for (int c = 0; c < count && mismatches < 5; c++) {
        float s[3], e[3], mins[3], maxs[3];
        for (int i = 0; i < 3; i++) {
            s[i] = RandomIn(&seed, -80, hi);
            e[i] = c % 5 == 0 ? s[i] + RandomIn(&seed, -8, 8) : RandomIn(&seed, -80, hi);
            mins[i] = -RandomIn(&seed, 0, 40);
            maxs[i] = RandomIn(&seed, 0, 40);
        }
        if (c % 13 == 3) // a hostile move
            e[c % 3] = c % 2 ? INFINITY : 1e30f;
        int point = c % 4 == 0, capsule = c % 6 == 1;
        traceResult_t fast, plain;
        cm_plainSweep = 0;
        CM_TraceBox(&fast, s, e, point ? NULL : mins, point ? NULL : maxs, 0, -1, capsule);
        cm_plainSweep = 1;
        CM_TraceBox(&plain, s, e, point ? NULL : mins, point ? NULL : maxs, 0, -1, capsule);
        cm_plainSweep = 0;
        if (memcmp(&fast, &plain, sizeof(fast)) != 0) {
            ADD_FAILURE() << "case " << c << " from (" << s[0] << "," << s[1] << "," << s[2] << ") to ("
                          << e[0] << "," << e[1] << "," << e[2] << "): fraction " << fast.fraction
                          << " against " << plain.fraction;
            mismatches++;
        }
    }
}

class Traces : public testing::Test {
  protected:
    void SetUp() override { cmfix::StartCore(); }
};

TEST_F(Traces, RandomTracesAgreeWithSlabTestsInTheWorld)
{
    int seed = 777;
    TraceStats stats;
    for (int round = 0; round < 3; round++) {
        Box brushes[6];
        RandomBrushes(&seed, brushes, 6);
        Hunk_Clear();
        ASSERT_TRUE(cmfix::LoadJson(WorldOf(brushes, 6, false).c_str()));
        CheckRandomTraces(brushes, 6, 0, 1000 + round, 2500, &stats);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(stats.checked, 3000);
    EXPECT_GT(stats.hits, 400);
}

TEST_F(Traces, RandomTracesAgreeWithSlabTestsAgainstAnInlineModel)
{
    int seed = 4242;
    Box brushes[5];
    RandomBrushes(&seed, brushes, 5);
    ASSERT_TRUE(cmfix::LoadJson(WorldOf(brushes, 5, true).c_str()));
    TraceStats stats;
    CheckRandomTraces(brushes, 5, 1, 99, 3000, &stats);
    EXPECT_GT(stats.checked, 1000);
    EXPECT_GT(stats.hits, 80);
}

TEST_F(Traces, DocumentedCases)
{
    Box brush = { { 0, 0, 0 }, { 64, 64, 64 } };
    ASSERT_TRUE(cmfix::LoadJson(WorldOf(&brush, 1, false).c_str()));
    traceResult_t tr;
    float small[3] = { -4, -4, -4 }, smallMax[3] = { 4, 4, 4 };

    // A stationary box inside the brush.
    float inside[3] = { 32, 32, 32 };
    CM_TraceBox(&tr, inside, inside, small, smallMax, 0, -1, 0);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);

    // Touching a face counts as inside.
    float touching[3] = { -4, 32, 32 };
    CM_TraceBox(&tr, touching, touching, small, smallMax, 0, -1, 0);
    EXPECT_EQ(tr.startSolid, 1);
    float apart[3] = { -4.01f, 32, 32 };
    CM_TraceBox(&tr, apart, apart, small, smallMax, 0, -1, 0);
    EXPECT_EQ(tr.startSolid, 0);
    EXPECT_EQ(tr.fraction, 1);

    // Inside to outside: start solid only, the move completes.
    float out[3] = { 200, 32, 32 };
    CM_TraceBox(&tr, inside, out, small, smallMax, 0, -1, 0);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 0);
    EXPECT_EQ(tr.fraction, 1);

    // Staying inside: all solid, no contents.
    float inside2[3] = { 40, 40, 40 };
    CM_TraceBox(&tr, inside, inside2, small, smallMax, 0, -1, 0);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.contents, 0);

    // A miss: fraction exactly 1 and the end exactly where asked.
    float a[3] = { -100, -100.3f, 7.7f }, b[3] = { -100, 300.1f, 9.3f };
    CM_TraceBox(&tr, a, b, small, smallMax, 0, -1, 0);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.endPos[0], b[0]);
    EXPECT_EQ(tr.endPos[1], b[1]);
    EXPECT_EQ(tr.endPos[2], b[2]);

    // The contents mask: a mask without the brush's bits passes through.
    CM_TraceBox(&tr, inside, inside, small, smallMax, 0, 0x20, 0);
    EXPECT_EQ(tr.startSolid, 0);

    // A player box is traced at its centre, 4 units above the given points.
    float pmins[3] = { -15, -15, -24 }, pmaxs[3] = { 15, 15, 32 };
    float above[3] = { 32, 32, 200 }, below[3] = { 32, 32, 0 };
    CM_TraceBox(&tr, above, below, pmins, pmaxs, 0, -1, 0);
    // The box bottom (centre - 28, i.e. point - 24) stops 0.125 above z = 64.
    EXPECT_NEAR(tr.endPos[2], 64 + 24 + 0.125f, 1e-3);
    EXPECT_EQ(tr.plane.normal[2], 1);
    EXPECT_EQ(tr.plane.type, PLANE_Z);
    EXPECT_EQ(tr.plane.dist, 64);
    EXPECT_NEAR(tr.fraction, (200 - 88.125f) / 200, 1e-5);
}

TEST_F(Traces, OrientedTraceAgainstARotatedModel)
{
    // A slab in the model's frame at x 32..48; placed at (100, 0, 0) with
    // yaw 90 it stands across the world's y axis at y 32..48.
    ASSERT_TRUE(cmfix::LoadJson(R"({
        "regions": [{"mins": [-512,-512,-512], "maxs": [512,512,512]}],
        "brushes": [{"mins": [400,400,400], "maxs": [410,410,410]}],
        "models": [{"brushes": [{"mins": [32,-8,-64], "maxs": [48,8,64]}]}]})"));
    float origin[3] = { 100, 0, 0 }, angles[3] = { 0, 90, 0 };
    float s[3] = { 100, 0, 0 }, e[3] = { 100, 100, 0 };
    traceResult_t tr;
    CM_TraceBoxOriented(&tr, s, e, NULL, NULL, 1, -1, origin, angles, 0);
    EXPECT_NEAR(tr.fraction, (32 - 0.125f) / 100, 1e-5);
    // World orientation for the normal, the model's frame for the distance.
    EXPECT_NEAR(tr.plane.normal[0], 0, 1e-6);
    EXPECT_NEAR(tr.plane.normal[1], -1, 1e-6);
    EXPECT_NEAR(tr.plane.normal[2], 0, 1e-6);
    EXPECT_EQ(tr.plane.dist, -32);
    EXPECT_NEAR(tr.endPos[1], 32 - 0.125f, 1e-3);
    EXPECT_EQ(tr.endPos[0], 100);

    // Without rotation the same move misses the slab (it lies at x 132..148).
    float none[3] = { 0, 0, 0 };
    CM_TraceBoxOriented(&tr, s, e, NULL, NULL, 1, -1, origin, none, 0);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_EQ(tr.endPos[1], 100);
    float s2[3] = { 100, 0, 0 }, e2[3] = { 200, 0, 0 };
    CM_TraceBoxOriented(&tr, s2, e2, NULL, NULL, 1, -1, origin, none, 0);
    EXPECT_NEAR(tr.fraction, (32 - 0.125f) / 100, 1e-5);
    EXPECT_EQ(tr.plane.normal[0], -1);

    // Handle 511 is never rotated.
    float bmins[3] = { -8, -8, -8 }, bmaxs[3] = { 8, 8, 8 };
    clipHandle_t box = CM_BoxClipHandle(bmins, bmaxs, 0);
    float s3[3] = { -50, 0, 0 }, e3[3] = { 50, 0, 0 };
    CM_TraceBoxOriented(&tr, s3, e3, NULL, NULL, box, -1, zero, angles, 0);
    EXPECT_NEAR(tr.fraction, (42 - 0.125f) / 100, 1e-5);
    EXPECT_EQ(tr.plane.normal[0], -1);
}

TEST_F(Traces, NoMapHitsNothingAndReachesTheEnd)
{
    float s[3] = { 1, 2, 3 }, e[3] = { 40, 50, 60 };
    traceResult_t tr;
    memset(&tr, 0x55, sizeof(tr));
    CM_TraceBox(&tr, s, e, NULL, NULL, 0, -1, 0);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_EQ(tr.allSolid, 0);
    EXPECT_EQ(tr.startSolid, 0);
    EXPECT_EQ(tr.entityNum, 0);
    EXPECT_EQ(tr.endPos[0], 40);
    EXPECT_EQ(tr.endPos[2], 60);
    EXPECT_EQ(CM_ContentsAtPoint(s, 0), 0);
    EXPECT_EQ(CM_LeafAtPoint(s), 0);
}

TEST_F(Traces, StatisticsCountTracesBrushesAndPoints)
{
    Box brush = { { 0, 0, 0 }, { 64, 64, 64 } };
    ASSERT_TRUE(cmfix::LoadJson(WorldOf(&brush, 1, false).c_str()));
    c_traces = c_brushTraces = c_patchTraces = c_pointContents = 0;
    float s[3] = { -100, 32, 32 }, e[3] = { 100, 32, 32 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, NULL, NULL, 0, -1, 0);
    CM_TraceBox(&tr, s, e, NULL, NULL, 0, -1, 0);
    CM_ContentsAtPoint(s, 0);
    EXPECT_EQ(c_traces, 2);
    // Each trace sweeps the brush once however many leaves list it.
    EXPECT_EQ(c_brushTraces, 2);
    EXPECT_EQ(c_pointContents, 1);
}

TEST_F(Traces, BoundsRejectionChangesNoResult)
{
    ASSERT_TRUE(cmfix::LoadFixture("two_rooms.json"));
    ExpectSweepsAgree(4242, 20000);

    Hunk_Clear();
    std::string slanted = R"({"shaders": [{"name": "solid", "contents": 1, "surfaceFlags": 4}],
        "regions": [{"mins": [-1024,-1024,-1024], "maxs": [1024,1024,1024]}],
        "brushes": [)";
    int seed = 99;
    for (int b = 0; b < 12; b++) {
        float lo[3], hi[3];
        for (int i = 0; i < 3; i++) {
            lo[i] = RandomIn(&seed, -60, 500);
            hi[i] = lo[i] + RandomIn(&seed, 4, 120);
        }
        // a bevel through the box's corner region, and a negative zero in a normal
        float n[3] = { RandomIn(&seed, 0.2f, 1), RandomIn(&seed, 0.2f, 1), b % 3 ? -0.0f : 0.5f };
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float &v : n)
            v /= len;
        float d = n[0] * hi[0] + n[1] * hi[1] + n[2] * hi[2] - RandomIn(&seed, 1, 30);
        char text[512];
        snprintf(text, sizeof(text),
                 "%s{\"mins\": [%g,%g,%g], \"maxs\": [%g,%g,%g], \"planes\": [[%.9g,%.9g,%.9g,%.9g]]}",
                 b ? "," : "", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], n[0], n[1], n[2], d);
        slanted += text;
    }
    slanted += "]}";
    ASSERT_TRUE(cmfix::LoadJson(slanted.c_str()));
    ExpectSweepsAgree(777, 20000);
}

// The fast sweep against the plain one for one move; true when every field
// of the result agrees.
bool SweepAgrees(const float *s, const float *e, const float *mins, const float *maxs, clipHandle_t model,
                 int capsule)
{
    traceResult_t fast, plain;
    cm_plainSweep = 0;
    CM_TraceBox(&fast, s, e, mins, maxs, model, -1, capsule);
    cm_plainSweep = 1;
    CM_TraceBox(&plain, s, e, mins, maxs, model, -1, capsule);
    cm_plainSweep = 0;
    return memcmp(&fast, &plain, sizeof(fast)) == 0;
}

// Moves whose swept bounds stop short of a brush's face by a gap around
// the rejection's margin of 1 and the surface gap: along the face, and
// straight at it, for each face of each brush of the world, of the box
// model and of a brush with a bevel beyond its six bounds sides.
TEST_F(Traces, BoundsRejectionAtItsMarginChangesNoResult)
{
    const float gaps[] = { 0, 0.0625f, 0.125f, 0.126f, 0.5f, 0.999f, 1, 1.001f, 1.125f, 2 };
    const float mins[3] = { -15, -15, -24 }, maxs[3] = { 15, 15, 32 };
    int checked = 0;
    auto facesOf = [&](const float *lo, const float *hi, clipHandle_t model) {
        for (int side = 0; side < 6; side++) {
            int a = side >> 1, along = (a + 1) % 3;
            for (float gap : gaps) {
                for (int capsule = 0; capsule < 2; capsule++) {
                    float s[3], e[3];
                    for (int i = 0; i < 3; i++)
                        s[i] = e[i] = (lo[i] + hi[i]) / 2;
                    // the box's near face `gap` away from the brush's
                    s[a] = side & 1 ? hi[a] + gap - mins[a] : lo[a] - gap - maxs[a];
                    e[a] = s[a];
                    s[along] = lo[along] - 40;
                    e[along] = hi[along] + 40;
                    EXPECT_TRUE(SweepAgrees(s, e, mins, maxs, model, capsule))
                        << "along side " << side << " gap " << gap << " capsule " << capsule;
                    // straight at the face, stopping the gap short of it
                    float away = side & 1 ? 50.0f : -50.0f;
                    float toward[3] = { s[0], s[1], s[2] }, from[3] = { s[0], s[1], s[2] };
                    from[a] += away;
                    toward[along] = from[along] = (lo[along] + hi[along]) / 2;
                    EXPECT_TRUE(SweepAgrees(from, toward, mins, maxs, model, capsule))
                        << "toward side " << side << " gap " << gap << " capsule " << capsule;
                    EXPECT_TRUE(SweepAgrees(from, toward, NULL, NULL, model, capsule))
                        << "point toward side " << side << " gap " << gap;
                    checked += 3;
                }
            }
        }
    };

    ASSERT_TRUE(cmfix::LoadFixture("two_rooms.json"));
    for (int b = 0; b < cm.numBrushes; b++)
        facesOf(cm.brushes[b].bounds[0], cm.brushes[b].bounds[1], 0);
    const float bmins[3] = { 100, 100, 40 }, bmaxs[3] = { 164, 132, 72 };
    facesOf(bmins, bmaxs, CM_BoxClipHandle(bmins, bmaxs, 0));

    Hunk_Clear();
    ASSERT_TRUE(cmfix::LoadJson(R"({"shaders": [{"name": "solid", "contents": 1, "surfaceFlags": 4}],
        "regions": [{"mins": [-1024,-1024,-1024], "maxs": [1024,1024,1024]}],
        "brushes": [{"mins": [0,0,0], "maxs": [128,96,64], "planes": [[0.6,0.8,0,120]]}]})"));
    ASSERT_EQ(cm.numBrushes, 1);
    ASSERT_GT(cm.brushes[0].numSides, 6);
    facesOf(cm.brushes[0].bounds[0], cm.brushes[0].bounds[1], 0);
    EXPECT_GT(checked, 1000);
}

} // namespace

// Six rooms of stairs, pillars cut by diagonal planes, crates and curved
// patches: the shortcuts against the plain sweep again, on a map with many
// brushes per leaf and patches beside them.
TEST_F(Traces, BoundsRejectionChangesNoResultInPillaredHalls)
{
    ASSERT_TRUE(cmfix::LoadFixture("pillared_halls.json"));
    ExpectSweepsAgree(9191, 20000, 1200);
}

// Each leaf's and model's patch list holds exactly the surfaces of its
// surface list that are patches with facets, in list order, duplicates kept.
TEST_F(Traces, LeafPatchListsAreTheLeafSurfacesThatArePatches)
{
    for (const char *map : { "pillared_halls.json", "two_rooms.json" }) {
        Hunk_Clear();
        ASSERT_TRUE(cmfix::LoadFixture(map));
        int withPatches = 0;
        auto check = [&](const clipLeaf_t &leaf) {
            std::vector<const clipPatch_t *> want, got;
            for (int k = 0; k < leaf.numLeafSurfaces; k++) {
                const clipPatch_t *p = cm.surfaces[cm.leafSurfaces[leaf.firstLeafSurface + k]];
                if (p && p->facets)
                    want.push_back(p);
            }
            for (int k = 0; k < leaf.numLeafPatches; k++)
                got.push_back(cm.leafPatches[leaf.firstLeafPatch + k]);
            withPatches += !want.empty();
            return want == got;
        };
        for (int i = 0; i < cm.numLeafs; i++)
            ASSERT_TRUE(check(cm.leafs[i])) << map << " leaf " << i;
        for (int i = 0; i < cm.numSubModels; i++)
            ASSERT_TRUE(check(cm.subModels[i].leaf)) << map << " model " << i;
        EXPECT_GT(withPatches, 0) << map;
    }
}

#if KEST_ASSERTS
// The tree's children are refused at load when they leave the nodes and
// leaves, so a trace that meets one anyway stops at the invariant.
using TracesDeathTest = Traces;

TEST_F(TracesDeathTest, AChildPastTheNodesAborts)
{
    Box brush = { { 0, 0, 0 }, { 64, 64, 64 } };
    ASSERT_TRUE(cmfix::LoadJson(WorldOf(&brush, 1, false).c_str()));
    int kept[2] = { cm.nodes[0].children[0], cm.nodes[0].children[1] };
    cm.nodes[0].children[0] = cm.nodes[0].children[1] = cm.numNodes + 3;
    float s[3] = { -100, 32, 32 }, e[3] = { 100, 32, 32 };
    traceResult_t tr;
    EXPECT_DEATH(CM_TraceBox(&tr, s, e, NULL, NULL, 0, -1, 0), "assertion failed: num < cm.numNodes");
    cm.nodes[0].children[0] = kept[0];
    cm.nodes[0].children[1] = kept[1];
}
#endif
