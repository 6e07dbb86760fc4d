// Patch facets: building them from control points, and tracing against
// flat and curved patches.
#include "fixtures/cm_fixture.h"

#include <math.h>

#include <string>
#include <vector>

namespace {

class Patches : public testing::Test {
  protected:
    void SetUp() override { cmfix::StartCore(); }
};

// A flat 3 x 3 patch over [0, 64] at z = 0, facing up.
void FlatPoints(float points[9][3], float size = 64)
{
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            points[j * 3 + i][0] = i * size / 2;
            points[j * 3 + i][1] = j * size / 2;
            points[j * 3 + i][2] = 0;
        }
    }
}

TEST_F(Patches, FlatPatchIsOneFacetWithFourBordersAndItsBackFace)
{
    float points[9][3];
    FlatPoints(points);
    const patchFacets_t *pf = CM_GeneratePatchFacets(3, 3, points);
    EXPECT_EQ(CM_LastPatchGrid()->width, 2);
    EXPECT_EQ(CM_LastPatchGrid()->height, 2);
    ASSERT_EQ(pf->numFacets, 1);
    const patchFacet_t *f = &pf->facets[0];
    const float *surface = pf->planes[f->surfacePlane].plane;
    EXPECT_EQ(surface[2], 1);
    EXPECT_EQ(surface[3], 0);
    // Four edge borders (no bevel is needed for an axial square), then the
    // surface plane itself, inward, as the back face.
    ASSERT_EQ(f->numBorders, 5);
    for (int k = 0; k < 4; k++) {
        const float *b = pf->planes[f->borderPlanes[k]].plane;
        EXPECT_NEAR(b[2], 0, 1e-6) << k; // standing on the surface
    }
    EXPECT_EQ(f->borderPlanes[4], f->surfacePlane);
    EXPECT_EQ(f->borderInward[4], 1);
    // Bounds widened by one unit.
    EXPECT_EQ(pf->bounds[0][0], -1);
    EXPECT_EQ(pf->bounds[1][0], 65);
    EXPECT_EQ(pf->bounds[0][2], -1);
    EXPECT_EQ(pf->bounds[1][2], 1);
}

TEST_F(Patches, EveryFacetEndsWithItsBackFace)
{
    // A bumpy patch: several facets, each closed by its own surface plane.
    float points[9][3];
    FlatPoints(points, 256);
    points[4][2] = 200;
    points[1][2] = -60;
    const patchFacets_t *pf = CM_GeneratePatchFacets(3, 3, points);
    ASSERT_GT(pf->numFacets, 4);
    for (int i = 0; i < pf->numFacets; i++) {
        const patchFacet_t *f = &pf->facets[i];
        ASSERT_LE(f->numBorders, MAX_FACET_BORDERS);
        EXPECT_EQ(f->borderPlanes[f->numBorders - 1], f->surfacePlane) << i;
        EXPECT_EQ(f->borderInward[f->numBorders - 1], 1) << i;
    }
}

TEST_F(Patches, CoplanarFacetsShareOnePoolPlane)
{
    // A patch curved within its own plane: many squares, one plane.
    float points[9][3];
    FlatPoints(points, 512);
    points[4][0] += 200;
    points[4][1] += 150;
    const patchFacets_t *pf = CM_GeneratePatchFacets(3, 3, points);
    ASSERT_GT(pf->numFacets, 2);
    for (int i = 1; i < pf->numFacets; i++)
        EXPECT_EQ(pf->facets[i].surfacePlane, pf->facets[0].surfacePlane);
}

TEST_F(Patches, RefusedSizes)
{
    static float points[3 * 131][3];
    struct {
        int width, height;
        bool nullPoints;
        const char *message;
    } cases[] = {
        { 3, 131, false, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE" },
        { 131, 3, false, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE" },
        { 4, 3, false, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes" },
        { 3, 6, false, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes" },
        { 1, 3, false, "CM_GeneratePatchFacets: bad parameters: (1, 3, " },
        { 3, 3, true, "CM_GeneratePatchFacets: bad parameters: (3, 3, " },
    };
    for (auto &c : cases) {
        EXPECT_TRUE(
            cmfix::Raises([&] { CM_GeneratePatchFacets(c.width, c.height, c.nullPoints ? NULL : points); }));
        EXPECT_EQ(strncmp(com_errorText, c.message, strlen(c.message)), 0) << com_errorText;
    }
}

// A closed ring of 9 x 3 control points: four quadratic arcs around the z
// axis, first and last columns equal.
void RingPoints(float points[27][3], bool closed)
{
    static const float ring[9][2] = { { 1, 0 },   { 1, 1 },  { 0, 1 },  { -1, 1 }, { -1, 0 },
                                      { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 } };
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 9; i++) {
            float *p = points[j * 9 + i];
            p[0] = ring[i][0] * 128;
            p[1] = ring[i][1] * 128;
            p[2] = j * 64.0f;
            if (!closed && i == 8)
                p[1] = -40; // the last column misses the first
        }
    }
}

int NeighbourBorders(const patchFacets_t *pf, int facet)
{
    int count = 0;
    const patchFacet_t *f = &pf->facets[facet];
    for (int k = 0; k < f->numBorders - 1; k++) {
        for (int o = 0; o < pf->numFacets; o++) {
            if (o != facet && f->borderPlanes[k] == pf->facets[o].surfacePlane) {
                count++;
                break;
            }
        }
    }
    return count;
}

TEST_F(Patches, ClosedRingWrapsAtTheSeam)
{
    float points[27][3];
    RingPoints(points, true);
    const patchFacets_t *pf = CM_GeneratePatchFacets(9, 3, points);
    const patchGrid_t *grid = CM_LastPatchGrid();
    // The arc direction wraps (after the transpose it is the grid's rows).
    EXPECT_EQ(grid->wrapWidth + grid->wrapHeight, 1);
    EXPECT_EQ(grid->wrapHeight, 1);
    ASSERT_GE(pf->numFacets, 8);
    // Every facet, the ones at the seam too, borders on its two neighbours
    // along the ring.
    for (int i = 0; i < pf->numFacets; i++)
        EXPECT_GE(NeighbourBorders(pf, i), 2) << i;

    RingPoints(points, false);
    pf = CM_GeneratePatchFacets(9, 3, points);
    grid = CM_LastPatchGrid();
    EXPECT_EQ(grid->wrapWidth + grid->wrapHeight, 0);
    int ends = 0;
    for (int i = 0; i < pf->numFacets; i++)
        ends += NeighbourBorders(pf, i) < 2;
    EXPECT_EQ(ends, 2);
}

// A point of the biquadratic patch surface, row-major control points.
void SurfacePoint(const float points[9][3], float s, float t, float *out)
{
    float bs[3] = { (1 - s) * (1 - s), 2 * s * (1 - s), s * s };
    float bt[3] = { (1 - t) * (1 - t), 2 * t * (1 - t), t * t };
    out[0] = out[1] = out[2] = 0;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                out[k] += bs[i] * bt[j] * points[j * 3 + i][k];
}

float DistanceToSurface(const float points[9][3], const float *p)
{
    float best = 1e30f;
    for (int a = 0; a <= 120; a++) {
        for (int b = 0; b <= 120; b++) {
            float q[3];
            SurfacePoint(points, a / 120.0f, b / 120.0f, q);
            float d[3] = { p[0] - q[0], p[1] - q[1], p[2] - q[2] };
            best = fminf(best, DotProduct(d, d));
        }
    }
    return sqrtf(best);
}

TEST_F(Patches, GridPointsLieOnTheSurfaceAndChordsWithinSixteenUnits)
{
    float points[9][3] = { { 0, 512, 0 },    { 256, 512, 300 }, { 512, 512, 0 },
                           { 0, 256, -200 }, { 256, 256, 400 }, { 512, 256, 100 },
                           { 0, 0, 50 },     { 256, 0, -100 },  { 512, 0, 0 } };
    CM_GeneratePatchFacets(3, 3, points);
    const patchGrid_t *grid = CM_LastPatchGrid();
    ASSERT_GT(grid->width, 3);
    ASSERT_GT(grid->height, 3);
    float worst = 0;
    for (int i = 0; i < grid->width; i++) {
        for (int j = 0; j < grid->height; j++) {
            // Grid points are on the surface (the sampling is 1/120 apart).
            EXPECT_LT(DistanceToSurface(points, grid->points[i][j]), 4.0f) << i << "," << j;
            if (i + 1 < grid->width) {
                float mid[3];
                for (int k = 0; k < 3; k++)
                    mid[k] = (grid->points[i][j][k] + grid->points[i + 1][j][k]) / 2;
                worst = fmaxf(worst, DistanceToSurface(points, mid));
            }
            if (j + 1 < grid->height) {
                float mid[3];
                for (int k = 0; k < 3; k++)
                    mid[k] = (grid->points[i][j][k] + grid->points[i][j + 1][k]) / 2;
                worst = fmaxf(worst, DistanceToSurface(points, mid));
            }
        }
    }
    EXPECT_LT(worst, 16 + 4);
}

// ------------------------------------------------------------ traces

const char flatFloor[] = R"({
    "shaders": [{"name": "solid", "contents": 1},
                {"name": "curve", "contents": 1, "surfaceFlags": 16}],
    "regions": [{"mins": [-512,-512,-512], "maxs": [512,512,512]}],
    "brushes": [{"mins": [400,400,400], "maxs": [410,410,410]}],
    "patches": [{"flat": {"mins": [0,0], "maxs": [128,128], "z": 0}, "shader": 1}]})";

const float box8[2][3] = { { -8, -8, -8 }, { 8, 8, 8 } };

TEST_F(Patches, FallingBoxStopsAboveAFlatPatch)
{
    ASSERT_TRUE(cmfix::LoadJson(flatFloor));
    float s[3] = { 64, 64, 100 }, e[3] = { 64, 64, -100 };
    traceResult_t tr;
    c_patchTraces = 0;
    CM_TraceBox(&tr, s, e, box8[0], box8[1], 0, -1, 0);
    EXPECT_NEAR(tr.endPos[2], 8.125f, 1e-3);
    EXPECT_EQ(tr.plane.normal[2], 1);
    EXPECT_EQ(tr.plane.type, PLANE_Z);
    EXPECT_EQ(tr.plane.signBits, 0);
    EXPECT_EQ(tr.contents, 1);
    EXPECT_EQ(tr.surfaceFlags, 16);
    EXPECT_GT(c_patchTraces, 0);

    // From below it passes: the back face is ignored.
    CM_TraceBox(&tr, e, s, box8[0], box8[1], 0, -1, 0);
    EXPECT_EQ(tr.fraction, 1);

    // A point trace stops just above the surface.
    CM_TraceBox(&tr, s, e, NULL, NULL, 0, -1, 0);
    EXPECT_NEAR(tr.endPos[2], 0.125f, 1e-3);
    EXPECT_EQ(tr.plane.type, PLANE_Z);
    // ... but not when it starts on the surface plane.
    float on[3] = { 64, 64, 0 };
    CM_TraceBox(&tr, on, e, NULL, NULL, 0, -1, 0);
    EXPECT_EQ(tr.fraction, 1);

    // Beside the patch nothing is hit.
    float s2[3] = { 200, 64, 100 }, e2[3] = { 200, 64, -100 };
    CM_TraceBox(&tr, s2, e2, box8[0], box8[1], 0, -1, 0);
    EXPECT_EQ(tr.fraction, 1);

    // With cm_noCurves the patch is not there.
    Cvar_Assign("cm_noCurves", "1");
    CM_TraceBox(&tr, s, e, box8[0], box8[1], 0, -1, 0);
    EXPECT_EQ(tr.fraction, 1);
}

TEST_F(Patches, BoxStraddlingAPatchIsInsideWithoutContents)
{
    ASSERT_TRUE(cmfix::LoadJson(flatFloor));
    float p[3] = { 64, 64, 0 };
    traceResult_t tr;
    CM_TraceBox(&tr, p, p, box8[0], box8[1], 0, -1, 0);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.contents, 0);
    float above[3] = { 64, 64, 8.5f };
    CM_TraceBox(&tr, above, above, box8[0], box8[1], 0, -1, 0);
    EXPECT_EQ(tr.startSolid, 0);
    // A capsule uses its box for this test as well.
    CM_TraceBox(&tr, p, p, box8[0], box8[1], 0, -1, 1);
    EXPECT_EQ(tr.startSolid, 1);
}

// The quadratic arc of the writer's quarter cylinder, radius 128 about
// the origin, in the horizontal plane.
float ArcDistanceAlongRay(float angle)
{
    // Dense samples of the arc; the one nearest the ray gives the hit.
    float dir[2] = { cosf(angle), sinf(angle) };
    float best = 1e30f, along = 0;
    for (int k = 0; k <= 20000; k++) {
        float t = k / 20000.0f;
        float x = (1 - t) * (1 - t) * 128 + 2 * t * (1 - t) * 128;
        float y = 2 * t * (1 - t) * 128 + t * t * 128;
        float a = x * dir[0] + y * dir[1];
        float off = fabsf(-x * dir[1] + y * dir[0]);
        if (off < best) {
            best = off;
            along = a;
        }
    }
    return along;
}

TEST_F(Patches, QuarterCylinderIsHitNearItsTrueSurface)
{
    ASSERT_TRUE(cmfix::LoadJson(R"({
        "regions": [{"mins": [-512,-512,-512], "maxs": [512,512,512]}],
        "brushes": [{"mins": [400,400,400], "maxs": [410,410,410]}],
        "patches": [{"cylinder": {"centre": [0,0], "radius": 128, "z": [0,128]}}]})"));
    int hits = 0;
    for (int a = 3; a <= 87; a += 4) {
        float angle = a * (float)M_PI / 180;
        float dir[3] = { cosf(angle), sinf(angle), 0 };
        float s[3] = { 300 * dir[0], 300 * dir[1], 64 }, e[3] = { 0, 0, 64 };
        traceResult_t tr;
        CM_TraceBox(&tr, s, e, NULL, NULL, 0, -1, 0);
        ASSERT_LT(tr.fraction, 1) << a;
        float radial = 300 - tr.fraction * 300;
        float expected = ArcDistanceAlongRay(angle);
        // The facets are chords of the arc, inside it by at most 16 units.
        EXPECT_LE(radial, expected + 0.2f) << a;
        EXPECT_GE(radial, expected - 16.2f) << a;
        // The normal faces away from the axis.
        EXPECT_GT(DotProduct(tr.plane.normal, dir), 0) << a;
        hits++;
        // A box meets it a little earlier, and from the axis it is passed.
        CM_TraceBox(&tr, s, e, box8[0], box8[1], 0, -1, 0);
        EXPECT_GT(300 - tr.fraction * 300, radial) << a;
        CM_TraceBox(&tr, e, s, NULL, NULL, 0, -1, 0);
        EXPECT_EQ(tr.fraction, 1) << a;
    }
    EXPECT_EQ(hits, 22);
}

std::vector<int> &DrawnColours()
{
    static std::vector<int> colours;
    return colours;
}

void CaptureDraw(int colour, int numPoints, float *points)
{
    EXPECT_GE(numPoints, 3);
    DrawnColours().push_back(colour);
}

TEST_F(Patches, DebugDrawingShowsTheFacetLastHit)
{
    ASSERT_TRUE(cmfix::LoadJson(flatFloor));
    DrawnColours().clear();
    Cvar_Get("r_debugSurface", "0", 0);
    CM_DebugDrawFacets(CaptureDraw);
    EXPECT_TRUE(DrawnColours().empty()); // handed to the bot library's hook

    Cvar_Assign("r_debugSurface", "1");
    CM_DebugDrawFacets(CaptureDraw);
    EXPECT_TRUE(DrawnColours().empty()); // no patch remembered yet

    float s[3] = { 64, 64, 100 }, e[3] = { 64, 64, -100 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, box8[0], box8[1], 0, -1, 0);
    ASSERT_LT(tr.fraction, 1);
    CM_DebugDrawFacets(CaptureDraw);
    ASSERT_FALSE(DrawnColours().empty());
    for (int c : DrawnColours())
        EXPECT_EQ(c, 4); // the single facet is the one hit

    // Forgetting the map forgets the facet.
    CM_ForgetMap();
    DrawnColours().clear();
    CM_DebugDrawFacets(CaptureDraw);
    EXPECT_TRUE(DrawnColours().empty());
}

TEST_F(Patches, DebugFacetIsNotUpdatedWhenSwitchedOff)
{
    ASSERT_TRUE(cmfix::LoadJson(R"({
        "regions": [{"mins": [-512,-512,-512], "maxs": [512,512,512]}],
        "brushes": [{"mins": [400,400,400], "maxs": [410,410,410]}],
        "patches": [{"cylinder": {"centre": [0,0], "radius": 128, "z": [0,128]}}]})"));
    Cvar_Get("r_debugSurfaceUpdate", "1", 0);
    Cvar_Assign("r_debugSurfaceUpdate", "0");
    Cvar_Get("r_debugSurface", "0", 0);
    Cvar_Assign("r_debugSurface", "1");
    float s[3] = { 300, 50, 64 }, e[3] = { 0, 0, 64 };
    traceResult_t tr;
    CM_TraceBox(&tr, s, e, box8[0], box8[1], 0, -1, 0);
    ASSERT_LT(tr.fraction, 1);
    DrawnColours().clear();
    CM_DebugDrawFacets(CaptureDraw);
    EXPECT_TRUE(DrawnColours().empty());

    Cvar_Assign("r_debugSurfaceUpdate", "1");
    CM_TraceBox(&tr, s, e, box8[0], box8[1], 0, -1, 0);
    CM_DebugDrawFacets(CaptureDraw);
    int hit = 0, other = 0;
    for (int c : DrawnColours()) {
        hit += c == 4;
        other += c == 1;
    }
    EXPECT_GT(hit, 0);
    EXPECT_GT(other, 0);
}

} // namespace

namespace {

// Control points from a damaged map (not-a-number, infinities, far-off
// values): every build ends in facets or a drop error.
TEST(PatchPoints, OddControlPointsEndInFacetsOrADropError)
{
    cmfix::StartCore();
    static float points[1024][3];
    const float odd[] = { NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3e38f, 1e-30f };
    int seed = 5, built = 0;
    for (int round = 0; round < 80; round++) {
        int w = 3 + 2 * ((unsigned)Com_Rand(&seed) % 8), h = 3 + 2 * ((unsigned)Com_Rand(&seed) % 8);
        for (int i = 0; i < w * h; i++) {
            for (int k = 0; k < 3; k++) {
                unsigned r = (unsigned)Com_Rand(&seed) % 20;
                unsigned v = (unsigned)Com_Rand(&seed);
                points[i][k] = r == 0 ? odd[v % 7] : r < 5 ? (float)(v % 200000) - 100000 : (float)(v % 512);
            }
        }
        Hunk_Clear();
        if (!cmfix::Raises([&] { CM_GeneratePatchFacets(w, h, points); })) {
            built++;
            continue;
        }
        EXPECT_STREQ(com_errorText, "BaseWindingForPlane: no axis found") << "round " << round;
    }
    EXPECT_GT(built, 5);
}

} // namespace
