// Vector, angle, axis, plane and bounds math.
#include "core/common.h"

#include <math.h>

// Supplies numeric helpers: seeded random numbers, clamps, vector and matrix operations, indexed
// unit directions, colour packing, angle wrapping, and plane and box tests. Results go back
// through return values or the caller's arrays, and the random state lives in the caller's seed.
// The only state kept between calls belongs to the normal table, which is built on first use by
// either of its two lookups. Angles are degrees in the order pitch, yaw, roll; an axis set holds
// forward, left and up. Larger operations stack on smaller ones: AxisToAngles uses
// RotatePointAroundAxis, which gets its frame from MakePerpendicularVector.
int Com_Rand(int *seed)
{
    // Unsigned arithmetic lets the product wrap, where signed overflow would be undefined. Seed 0
    // gives 1, then 69070.
    uint32_t next = (uint32_t)*seed * 69069u + 1u;
    *seed = (int)next;
    return (int)next;
}

float Com_Random(int *seed)
{
    // Uses the low 16 bits, so the result runs from 0 to 65535/65536 and never reaches 1.
    return (float)(Com_Rand(seed) & 0xffff) / 65536.0f;
}

float Com_RandomSigned(int *seed)
{
    // Maps 0 to -1 and stops just short of +1.
    return 2.0f * (Com_Random(seed) - 0.5f);
}

float Com_FAbs(float f)
{
    // Clears the sign bit through memcpy, since reading a float through an integer pointer would
    // break aliasing rules. Negative zero becomes plain zero.
    uint32_t bits;
    memcpy(&bits, &f, 4);
    bits &= 0x7fffffffu;
    memcpy(&f, &bits, 4);
    return f;
}

signed char ClampChar(int i)
{
    if (i < -128) {
        return -128;
    }
    if (i > 127) {
        return 127;
    }
    return (signed char)i;
}

short ClampShort(int i)
{
    if (i < -32768) {
        return -32768;
    }
    if (i > 32767) {
        return 32767;
    }
    return (short)i;
}

float ClampFloat(float min, float max, float value)
{
    // A NaN fails both comparisons and is returned unchanged.
    if (value < min) {
        return min;
    }
    if (value > max) {
        return max;
    }
    return value;
}

int Com_Log2(int n)
{
    int r = 0;
    // Negative counts have no logarithm; shifting them would never end.
    if (n < 0) {
        return 0;
    }
    // Counts halvings, which rounds down: 9 goes 4, 2, 1 and gives 3. Both 0 and 1 give 0.
    while (n >>= 1) {
        r++;
    }
    return r;
}

float Com_ClampedAcos(float x)
{
    // A dot product a rounding step above 1 would give NaN.
    if (x >= 1.0f) {
        return 0.0f;
    }
    if (x <= -1.0f) {
        return 3.1415927f;
    }
    float r = (float)acos(x);
    if (r > 3.1415927f || r < -3.1415927f) {
        return 3.1415927f;
    }
    return r;
}

// ---------------------------------------------------------------- vectors

float VectorLength(const vector3_t v)
{
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float VectorLengthSquared(const vector3_t v)
{
    // Omits the square root, which is enough when lengths are only compared.
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

float Distance(const vector3_t a, const vector3_t b)
{
    vector3_t d;
    VectorSubtract(b, a, d);
    return VectorLength(d);
}

float DistanceSquared(const vector3_t a, const vector3_t b)
{
    vector3_t d;
    VectorSubtract(b, a, d);
    return VectorLengthSquared(d);
}

float PointDistance(const vector3_t a, const vector3_t b)
{
    vector3_t d;
    VectorSubtract(b, a, d);
    return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

int VectorCompare(const vector3_t a, const vector3_t b)
{
    // Exact comparison with no tolerance, so results that differ by rounding count as different.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

float VectorNormalize(vector3_t v)
{
    float length = VectorLength(v);
    // A zero vector is left as it is and 0 is returned, which is how PlaneFromPoints detects
    // degenerate input.
    if (length) {
        float inv = 1.0f / length;
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
    return length;
}

float VectorNormalizeTo(const vector3_t in, vector3_t out)
{
    // Unlike VectorNormalize, the zero case writes the output, so out is always set.
    float length = VectorLength(in);
    if (length) {
        float inv = 1.0f / length;
        out[0] = in[0] * inv;
        out[1] = in[1] * inv;
        out[2] = in[2] * inv;
    } else {
        VectorClear(out);
    }
    return length;
}

void VectorRotate(const vector3_t in, const vector3_t matrix[3], vector3_t out)
{
    // Each output is the dot product with one row. out must not be the same array as in, because
    // out[0] is written before in is read again.
    out[0] = DotProduct(in, matrix[0]);
    out[1] = DotProduct(in, matrix[1]);
    out[2] = DotProduct(in, matrix[2]);
}

void ProjectPointOnPlane(vector3_t dst, const vector3_t p, const vector3_t normal)
{
    // Dividing by the squared length lets the normal have any nonzero length. For normal (0,0,2)
    // and p (1,1,3), d is 6/4 = 1.5 and the result is (1,1,0). The plane passes through the
    // origin.
    float len2 = DotProduct(normal, normal);
    if (len2 == 0.0f) {
        VectorCopy(p, dst);
        return;
    }
    float d = DotProduct(normal, p) / len2;
    dst[0] = p[0] - d * normal[0];
    dst[1] = p[1] - d * normal[1];
    dst[2] = p[2] - d * normal[2];
}

void MakePerpendicularVector(vector3_t dst, const vector3_t src)
{
    // Projects the coordinate axis on which src has its smallest component, since that axis leans
    // least towards a unit src. For (0,0,1) this picks x and gives (1,0,0).
    int pos = 0;
    float minElem = 1.0f;
    for (int i = 0; i < 3; i++) {
        if (fabsf(src[i]) < minElem) {
            pos = i;
            minElem = fabsf(src[i]);
        }
    }
    vector3_t axis = { 0.0f, 0.0f, 0.0f };
    axis[pos] = 1.0f;
    ProjectPointOnPlane(dst, axis, src);
    VectorNormalize(dst);
}

void PerpendicularPair(const vector3_t forward, vector3_t right, vector3_t up)
{
    right[0] = forward[2];
    right[1] = -forward[0];
    right[2] = forward[1];
    // Removing the part along forward makes right perpendicular to it. forward must be unit
    // length, as d is not divided by its squared length. Forward (1,0,0) gives right (0,-1,0) and
    // up (0,0,1).
    float d = DotProduct(right, forward);
    VectorAddScaled(right, -d, forward, right);
    VectorNormalize(right);
    CrossProduct(right, forward, up);
}

static void MatrixMultiplyRaw(const float a[3][3], const float b[3][3], float out[3][3])
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // out must be separate from a and b, whose elements are still read after the first
            // writes.
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
}

void MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3])
{
    MatrixMultiplyRaw(a, b, out);
}

void RotatePointAroundAxis(vector3_t dst, const vector3_t dir, const vector3_t point, float degrees)
{
    vector3_t vr, vup, vf;
    // dir is used without normalising, so it must be unit length for the frame to be orthonormal.
    VectorCopy(dir, vf);
    MakePerpendicularVector(vr, dir);
    CrossProduct(vr, vf, vup);

    // m has the frame as its columns; the rotation is m * z * transpose(m).
    float m[3][3], im[3][3], zrot[3][3], tmp[3][3], rot[3][3];
    for (int i = 0; i < 3; i++) {
        m[i][0] = vr[i];
        m[i][1] = vup[i];
        m[i][2] = vf[i];
    }
    // For an orthonormal frame the transpose is the inverse, so it takes the point into frame
    // coordinates.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            im[i][j] = m[j][i];
        }
    }
    float rad = DEG_TO_RAD(degrees);
    float c = cosf(rad), s = sinf(rad);
    memset(zrot, 0, sizeof(zrot));
    // vup is vr cross vf, which makes the frame left-handed, so this sign layout turns
    // counter-clockwise about dir: 90 degrees around (0,0,1) takes (1,0,0) to (0,1,0).
    zrot[0][0] = c;
    zrot[0][1] = s;
    zrot[1][0] = -s;
    zrot[1][1] = c;
    zrot[2][2] = 1.0f;
    MatrixMultiplyRaw(m, zrot, tmp);
    MatrixMultiplyRaw(tmp, im, rot);
    for (int i = 0; i < 3; i++) {
        // dst must not be point, whose components are all needed for each row.
        dst[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
    }
}

void ProjectPointOntoLine(const vector3_t point, const vector3_t start, const vector3_t end, vector3_t out)
{
    vector3_t d, rel;
    VectorSubtract(end, start, d);
    // With a unit d the dot product below is the distance along the line. The result is not
    // limited to the segment, and if start equals end it is start.
    VectorNormalize(d);
    VectorSubtract(point, start, rel);
    VectorAddScaled(start, DotProduct(rel, d), d, out);
}

void NormalFromPoints(const vector3_t a, const vector3_t b, const vector3_t c, vector3_t out)
{
    vector3_t d1, d2;
    VectorSubtract(a, b, d1);
    VectorNormalize(d1);
    VectorSubtract(a, c, d2);
    VectorNormalize(d2);
    // Points (0,0,0), (1,0,0), (0,1,0) give (0,0,1). Repeated or collinear points give a zero
    // vector.
    CrossProduct(d1, d2, out);
    VectorNormalize(out);
}

// ---------------------------------------------------------------- normal table

static const float normalFirst[3] = { -0.525731f, 0.0f, 0.850651f };
static const float normalSecond[3] = { -0.442863f, 0.238856f, 0.864188f };
static const float normalLast[3] = { -0.688191f, -0.587785f, -0.425325f };

// Entries 0, 1 and the last are the fixed ones; the rest follow in generation order, so changing
// the build order changes what an index means.
static vector3_t normalTable[NUM_VERTEX_NORMALS];
static int normalTableBuilt;

// A geodesic sphere: an icosahedron whose faces are split in four twice
// (12 + 30 + 120 points), with three entries at fixed places.
static void BuildNormalTable(void)
{
    // Each of two splits turns one face into four, hence 20 * 4 * 4.
    enum { MAX_FACES = 20 * 16 };
    static vector3_t points[NUM_VERTEX_NORMALS];
    static int faces[MAX_FACES][3];
    int numPoints = 0, numFaces = 0;

    const float a = 0.525731112f, b = 0.850650808f;
    for (int s1 = -1; s1 <= 1; s1 += 2) {
        for (int s2 = -1; s2 <= 1; s2 += 2) {
            // Four sign combinations times three coordinate layouts give the 12 vertices. a and b
            // have squares summing to 1, so each vertex is on the unit sphere.
            VectorSet(points[numPoints++], 0.0f, s1 * a, s2 * b);
            VectorSet(points[numPoints++], s1 * a, s2 * b, 0.0f);
            VectorSet(points[numPoints++], s2 * b, 0.0f, s1 * a);
        }
    }
    // The faces are the triples of mutually neighbouring vertices.
    const float edge2 = 4.0f * a * a;
    for (int i = 0; i < 12; i++) {
        for (int j = i + 1; j < 12; j++) {
            for (int k = j + 1; k < 12; k++) {
                // Neighbours are about 1.106 apart in squared distance and the next nearest
                // vertices about 2.894, so the tolerance cannot confuse them.
                if (fabsf(DistanceSquared(points[i], points[j]) - edge2) < 1e-3f &&
                    fabsf(DistanceSquared(points[j], points[k]) - edge2) < 1e-3f &&
                    fabsf(DistanceSquared(points[i], points[k]) - edge2) < 1e-3f) {
                    faces[numFaces][0] = i;
                    faces[numFaces][1] = j;
                    faces[numFaces][2] = k;
                    numFaces++;
                }
            }
        }
    }
    for (int level = 0; level < 2; level++) {
        // The count is fixed before the loop, so faces appended during this level wait for the
        // next one: 20, then 80, then 320.
        int count = numFaces;
        for (int f = 0; f < count; f++) {
            int mid[3];
            for (int e = 0; e < 3; e++) {
                vector3_t m;
                VectorAdd(points[faces[f][e]], points[faces[f][(e + 1) % 3]], m);
                // Pushes the edge's midpoint out onto the unit sphere.
                VectorNormalize(m);
                int found = -1;
                // Two faces share each edge, so the midpoint may already be stored. Storing it
                // twice would overfill points.
                for (int p = 0; p < numPoints; p++) {
                    if (DistanceSquared(points[p], m) < 1e-8f) {
                        found = p;
                        break;
                    }
                }
                if (found < 0) {
                    found = numPoints;
                    VectorCopy(m, points[numPoints++]);
                }
                mid[e] = found;
            }
            int v0 = faces[f][0], v1 = faces[f][1], v2 = faces[f][2];
            // mid[e] lies between corners e and e + 1, so corner v0 touches mid[0] and mid[2]. The
            // corner indices are read out before the face is overwritten.
            int sub[4][3] = { { v0, mid[0], mid[2] },
                              { mid[0], v1, mid[1] },
                              { mid[2], mid[1], v2 },
                              { mid[0], mid[1], mid[2] } };
            // The centre quarter takes the parent's slot and the three corner quarters are
            // appended.
            memcpy(faces[f], sub[3], sizeof(faces[f]));
            for (int s = 0; s < 3; s++) {
                memcpy(faces[numFaces++], sub[s], sizeof(faces[0]));
            }
        }
    }

    // The three fixed entries replace the generated points nearest them.
    int taken[NUM_VERTEX_NORMALS] = { 0 };
    const float *fixedEntries[3] = { normalFirst, normalSecond, normalLast };
    for (int f = 0; f < 3; f++) {
        int best = -1;
        float bestDist = 0.0f;
        for (int p = 0; p < NUM_VERTEX_NORMALS; p++) {
            float d = DistanceSquared(points[p], fixedEntries[f]);
            // A point already claimed is skipped. If two fixed entries shared one, an extra
            // generated point would remain and overwrite the last table entry.
            if (!taken[p] && (best < 0 || d < bestDist)) {
                best = p;
                bestDist = d;
            }
        }
        taken[best] = 1;
    }
    VectorCopy(normalFirst, normalTable[0]);
    VectorCopy(normalSecond, normalTable[1]);
    VectorCopy(normalLast, normalTable[NUM_VERTEX_NORMALS - 1]);
    int next = 2;
    for (int p = 0; p < NUM_VERTEX_NORMALS; p++) {
        if (!taken[p]) {
            VectorCopy(points[p], normalTable[next++]);
        }
    }
    normalTableBuilt = 1;
}

int NearestNormalIndex(const vector3_t dir)
{
    if (!normalTableBuilt) {
        BuildNormalTable();
    }
    int best = 0;
    // Only directions with a positive dot product can win, so a zero dir gives index 0. dir need
    // not be unit length, as scaling does not change which entry wins; ties keep the lower index.
    float bestDot = 0.0f;
    for (int i = 0; i < NUM_VERTEX_NORMALS; i++) {
        float d = DotProduct(dir, normalTable[i]);
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

void NormalFromIndex(int index, vector3_t out)
{
    // A bad index yields a zero vector, not a unit normal.
    if (index < 0 || index >= NUM_VERTEX_NORMALS) {
        VectorClear(out);
        return;
    }
    if (!normalTableBuilt) {
        BuildNormalTable();
    }
    VectorCopy(normalTable[index], out);
}

// ---------------------------------------------------------------- colours

static uint32_t ColourByte(float f)
{
    // Truncates and then keeps the low 8 bits without clamping: 0.5 gives 127, 1.0 gives 255, but
    // 1.01 gives 257, which wraps to 1. Callers must keep components within 0 to 1.
    return (uint32_t)(int)(f * 255.0f) & 0xffu;
}

int PackColorRGB(float r, float g, float b)
{
    // Red is the lowest byte; the top byte stays 0.
    return (int)(ColourByte(r) | (ColourByte(g) << 8) | (ColourByte(b) << 16));
}

int PackColorRGBA(float r, float g, float b, float a)
{
    // Alpha fills the top byte, so from about one half upward the returned int is negative.
    return (int)(ColourByte(r) | (ColourByte(g) << 8) | (ColourByte(b) << 16) | (ColourByte(a) << 24));
}

float NormalizeColor(const vector3_t in, vector3_t out)
{
    // Scales so the largest component becomes 1 and returns the old maximum: (0.5, 1, 2) becomes
    // (0.25, 0.5, 1) and returns 2.
    float max = in[0];
    if (in[1] > max) {
        max = in[1];
    }
    if (in[2] > max) {
        max = in[2];
    }
    if (!max) {
        VectorClear(out);
    } else {
        out[0] = in[0] / max;
        out[1] = in[1] / max;
        out[2] = in[2] / max;
    }
    return max;
}

// ---------------------------------------------------------------- angles, axes

#define PITCH 0
#define YAW   1
#define ROLL  2

static float YawOf(const vector3_t dir)
{
    float yaw;
    // A zero x is handled apart, with y choosing 90 or 270. A vector with x and y both zero would
    // get 270, so both callers deal with that case first.
    if (dir[0]) {
        yaw = (float)(atan2(dir[1], dir[0]) * 180.0 / M_PI);
    } else if (dir[1] > 0) {
        yaw = 90.0f;
    } else {
        yaw = 270.0f;
    }
    // atan2 yields -180 to 180; this moves the negative half up to 180 to 360.
    if (yaw < 0) {
        yaw += 360.0f;
    }
    return yaw;
}

void VectorToAngles(const vector3_t dir, vector3_t angles)
{
    float yaw, pitch;
    if (dir[1] == 0 && dir[0] == 0) {
        yaw = 0.0f;
        pitch = dir[2] > 0 ? 90.0f : 270.0f;
    } else {
        yaw = YawOf(dir);
        float forward = sqrtf(dir[0] * dir[0] + dir[1] * dir[1]);
        pitch = (float)(atan2(dir[2], forward) * 180.0 / M_PI);
        if (pitch < 0) {
            pitch += 360.0f;
        }
    }
    // Positive pitch looks down, hence the sign change. (1,0,1) gives -45, while (1,0,-1) gives
    // -315, the same direction as 45.
    angles[PITCH] = -pitch;
    angles[YAW] = yaw;
    angles[ROLL] = 0.0f;
}

float VectorToYaw(const vector3_t dir)
{
    if (dir[1] == 0 && dir[0] == 0) {
        return 0.0f;
    }
    return YawOf(dir);
}

void AnglesToVectors(const vector3_t angles, vector3_t forward, vector3_t right, vector3_t up)
{
    float angle = DEG_TO_RAD(angles[YAW]);
    float sy = sinf(angle), cy = cosf(angle);
    angle = DEG_TO_RAD(angles[PITCH]);
    float sp = sinf(angle), cp = cosf(angle);
    angle = DEG_TO_RAD(angles[ROLL]);
    float sr = sinf(angle), cr = cosf(angle);

    // Each output may be null when the caller doesn't need it. Zero angles give forward (1,0,0),
    // right (0,-1,0) and up (0,0,1).
    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

void AnglesToAxis(const vector3_t angles, vector3_t axis[3])
{
    vector3_t right;
    AnglesToVectors(angles, axis[0], right, axis[2]);
    // The middle axis points left, the opposite of what AnglesToVectors produces.
    VectorNegate(right, axis[1]);
}

void AxisToAngles(const vector3_t axis[3], vector3_t angles)
{
    static const vector3_t zAxis = { 0.0f, 0.0f, 1.0f };
    static const vector3_t yAxis = { 0.0f, 1.0f, 0.0f };
    vector3_t turned, left, rollAngles;

    // Forward alone fixes pitch and yaw. Undoing yaw and then pitch on the left axis leaves only
    // roll, which is read as that axis's elevation.
    VectorToAngles(axis[0], angles);
    RotatePointAroundAxis(turned, zAxis, axis[1], -angles[YAW]);
    RotatePointAroundAxis(left, yAxis, turned, -angles[PITCH]);
    VectorToAngles(left, rollAngles);
    float q = rollAngles[PITCH];
    // VectorToAngles returns pitch between -360 and 0, so a roll of -30 arrives as -330 and
    // becomes 30 here, before the final negation.
    if (q < -180.0f) {
        q += 360.0f;
    } else if (q > 180.0f) {
        q -= 360.0f;
    }
    // Elevation cannot exceed 90 degrees, so a left axis pointing backwards means a larger roll.
    // For roll 120, q is -60, becomes -120 here, and is negated to 120.
    if (left[1] < 0) {
        q = q < 0 ? -180.0f - q : 180.0f - q;
    }
    angles[ROLL] = -q;
}

void AxisIdentity(vector3_t axis[3])
{
    VectorSet(axis[0], 1.0f, 0.0f, 0.0f);
    VectorSet(axis[1], 0.0f, 1.0f, 0.0f);
    VectorSet(axis[2], 0.0f, 0.0f, 1.0f);
}

void AxisCopy(const vector3_t in[3], vector3_t out[3])
{
    VectorCopy(in[0], out[0]);
    VectorCopy(in[1], out[1]);
    VectorCopy(in[2], out[2]);
}

void AxisFromDirectionAndYaw(vector3_t axis[3], float yaw)
{
    // axis[0] is the input and must be unit length; the other two axes are overwritten.
    MakePerpendicularVector(axis[1], axis[0]);
    if (yaw) {
        // A temporary is needed because the rotation cannot write over the point it reads.
        vector3_t turned;
        RotatePointAroundAxis(turned, axis[0], axis[1], yaw);
        VectorCopy(turned, axis[1]);
    }
    CrossProduct(axis[0], axis[1], axis[2]);
}

float LerpAngle(float from, float to, float fraction)
{
    // Takes the shorter way round: from 350 to 10 turns the target into 370, and halfway is 360.
    // The result is not wrapped, and only one turn is corrected, so the inputs should be less than
    // 540 degrees apart.
    if (to - from > 180.0f) {
        to -= 360.0f;
    }
    if (to - from < -180.0f) {
        to += 360.0f;
    }
    return from + fraction * (to - from);
}

float AngleSubtract(float a, float b)
{
    float d = a - b;
    // Stepping by 360 would never end for infinities and take long for
    // huge values.
    if (!isfinite(d)) {
        return d;
    }
    // fmodf leaves less than one turn, so the loops below then need at most one step.
    if (fabsf(d) > 3600.0f) {
        d = fmodf(d, 360.0f);
    }
    // The result lies within -180 to 180, both ends included: 350 minus 10 gives 340, then -20.
    while (d > 180.0f) {
        d -= 360.0f;
    }
    while (d < -180.0f) {
        d += 360.0f;
    }
    return d;
}

void AnglesSubtract(const vector3_t a, const vector3_t b, vector3_t out)
{
    out[0] = AngleSubtract(a[0], b[0]);
    out[1] = AngleSubtract(a[1], b[1]);
    out[2] = AngleSubtract(a[2], b[2]);
}

float QuantizeAngle(float a)
{
    float units = a * (65536.0f / 360.0f);
    // Out of int range (or NaN) the x86 conversion gives 0x80000000, whose
    // low 16 bits are 0; converting such values in C++ is undefined.
    if (!(fabsf(units) < 2147483648.0f)) {
        return 0.0f;
    }
    // Truncates to one of 65536 steps per turn, and the mask wraps negatives: -90 is -16384 steps,
    // masked to 49152, giving 270. The result is at least 0 and below 360.
    return (360.0f / 65536.0f) * (float)((int)units & 65535);
}

float NormalizeAngle360(float a)
{
    return QuantizeAngle(a);
}

float NormalizeAngle180(float a)
{
    a = NormalizeAngle360(a);
    // Exactly 180 stays positive, so the range excludes -180.
    if (a > 180.0f) {
        a -= 360.0f;
    }
    return a;
}

float AngleDelta(float a, float b)
{
    // Goes through the 16-bit steps, so the difference is rounded, unlike that of AngleSubtract.
    return NormalizeAngle180(a - b);
}

// ---------------------------------------------------------------- planes, bounds

int PlaneFromPoints(vector4_t plane, const vector3_t a, const vector3_t b, const vector3_t c)
{
    vector3_t d1, d2;
    VectorSubtract(b, a, d1);
    VectorSubtract(c, a, d2);
    // This order gives the opposite direction to NormalFromPoints: (0,0,0), (1,0,0), (0,1,0) yield
    // (0,0,-1).
    CrossProduct(d2, d1, plane);
    // Coincident or collinear points have no plane; plane[3] is then left unwritten, so callers
    // must check the result.
    if (VectorNormalize(plane) == 0) {
        return 0;
    }
    // Points on the plane satisfy dot(point, normal) == plane[3].
    plane[3] = DotProduct(a, plane);
    return 1;
}

int PlaneSignBits(const vector3_t normal)
{
    int bits = 0;
    for (int i = 0; i < 3; i++) {
        // Bit i is set when component i is negative, so (1,-2,-3) gives 6. BoxSideOfPlaneRaw
        // chooses its corners by this layout.
        if (normal[i] < 0) {
            bits |= 1 << i;
        }
    }
    return bits;
}

int BoxSideOfPlaneRaw(const vector3_t mins, const vector3_t maxs, const vector3_t n, float dist, int signBits)
{
    float d1, d2;
    // One path per sign combination: d1 takes the corner furthest along the
    // normal, d2 the nearest.
    switch (signBits & 7) {
    // signBits must describe n. No negative components means maxs is the far corner; each set bit
    // swaps mins and maxs on its axis.
    case 0:
        d1 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * maxs[2];
        d2 = n[0] * mins[0] + n[1] * mins[1] + n[2] * mins[2];
        break;
    case 1:
        d1 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * maxs[2];
        d2 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * mins[2];
        break;
    case 2:
        d1 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * maxs[2];
        d2 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * mins[2];
        break;
    case 3:
        d1 = n[0] * mins[0] + n[1] * mins[1] + n[2] * maxs[2];
        d2 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * mins[2];
        break;
    case 4:
        d1 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * mins[2];
        d2 = n[0] * mins[0] + n[1] * mins[1] + n[2] * maxs[2];
        break;
    case 5:
        d1 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * mins[2];
        d2 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * maxs[2];
        break;
    case 6:
        d1 = n[0] * maxs[0] + n[1] * mins[1] + n[2] * mins[2];
        d2 = n[0] * mins[0] + n[1] * maxs[1] + n[2] * maxs[2];
        break;
    default:
        d1 = n[0] * mins[0] + n[1] * mins[1] + n[2] * mins[2];
        d2 = n[0] * maxs[0] + n[1] * maxs[1] + n[2] * maxs[2];
        break;
    }
    // Returns 1 for in front, 2 for behind and 3 for crossing. For a box from 0 to 2 on z and
    // normal (0,0,1), dist 0 gives 1, dist 1 gives 3 and dist 3 gives 2. A far corner exactly on
    // the plane still counts as in front.
    int sides = 0;
    if (d1 >= dist) {
        sides = 1;
    }
    if (d2 < dist) {
        sides |= 2;
    }
    return sides;
}

float RadiusFromBounds(const vector3_t mins, const vector3_t maxs)
{
    vector3_t corner;
    // The radius is measured from the origin, not the box centre. Mins (-3,0,0) and maxs (1,4,0)
    // give the corner (3,4,0) and radius 5.
    for (int i = 0; i < 3; i++) {
        float a = fabsf(mins[i]);
        float b = fabsf(maxs[i]);
        corner[i] = a > b ? a : b;
    }
    return VectorLength(corner);
}

void ClearBounds(vector3_t mins, vector3_t maxs)
{
    // The box starts inside out, so taking the minimum and maximum with a first point sets both
    // ends to it, provided its coordinates are within 99999 of zero.
    mins[0] = mins[1] = mins[2] = 99999.0f;
    maxs[0] = maxs[1] = maxs[2] = -99999.0f;
}

