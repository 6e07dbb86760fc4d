// Vector, angle, axis, plane and bounds math, a seeded random generator
// and a fast reciprocal square root. Single-precision throughout; angles in
// degrees (pitch, yaw, roll); an axis is forward, left, up.
#pragma once

#include "include/shared.h"

// ---------------------------------------------------------------- random

// seed = seed * 69069 + 1 (wrapping); returns the new seed.
int Com_Rand(int *seed);
float Com_Random(int *seed);       // [0, 1) in steps of 1/65536
float Com_RandomSigned(int *seed); // [-1, 1)

// ---------------------------------------------------------------- scalars

// Inline: the renderer runs it per vertex.
static inline float Com_RSqrt(float x)
{
    int32_t i;
    float y;
    memcpy(&i, &x, 4);
    i = 0x5f3759df - (i >> 1);
    memcpy(&y, &i, 4);
    return y * (1.5f - (x * 0.5f) * y * y);
}
float Com_FAbs(float f);
signed char ClampChar(int i);
short ClampShort(int i);
float ClampFloat(float min, float max, float value);
int Com_Log2(int n);
// acos of x clamped into [-1, 1].
float Com_ClampedAcos(float x);

// ---------------------------------------------------------------- vectors

float VectorLength(const vector3_t v);
float VectorLengthSquared(const vector3_t v);
float Distance(const vector3_t a, const vector3_t b);
float DistanceSquared(const vector3_t a, const vector3_t b);
float PointDistance(const vector3_t a, const vector3_t b);
int VectorCompare(const vector3_t a, const vector3_t b);
float VectorNormalize(vector3_t v);
float VectorNormalizeTo(const vector3_t in, vector3_t out);
static inline void VectorNormalizeFast(vector3_t v)
{
    float inv = Com_RSqrt(DotProduct(v, v));
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
}
void VectorRotate(const vector3_t in, const vector3_t matrix[3], vector3_t out);
void MakePerpendicularVector(vector3_t dst, const vector3_t src);
void PerpendicularPair(const vector3_t forward, vector3_t right, vector3_t up);
void RotatePointAroundAxis(vector3_t dst, const vector3_t dir, const vector3_t point, float degrees);
void ProjectPointOnPlane(vector3_t dst, const vector3_t p, const vector3_t normal);
void ProjectPointOntoLine(const vector3_t point, const vector3_t start, const vector3_t end, vector3_t out);
void NormalFromPoints(const vector3_t a, const vector3_t b, const vector3_t c, vector3_t out);

// The 162-entry table of unit normals.
#define NUM_VERTEX_NORMALS 162
int NearestNormalIndex(const vector3_t dir);
void NormalFromIndex(int index, vector3_t out);

// ---------------------------------------------------------------- colours

int PackColorRGB(float r, float g, float b);
int PackColorRGBA(float r, float g, float b, float a);
float NormalizeColor(const vector3_t in, vector3_t out);

// ---------------------------------------------------------------- angles, axes

void VectorToAngles(const vector3_t dir, vector3_t angles);
float VectorToYaw(const vector3_t dir);
void AnglesToVectors(const vector3_t angles, vector3_t forward, vector3_t right, vector3_t up);
void AnglesToAxis(const vector3_t angles, vector3_t axis[3]);
void AxisToAngles(const vector3_t axis[3], vector3_t angles);
void AxisIdentity(vector3_t axis[3]);
void AxisCopy(const vector3_t in[3], vector3_t out[3]);
void AxisFromDirectionAndYaw(vector3_t axis[3], float yaw);
void MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3]);

float LerpAngle(float from, float to, float fraction);
float AngleSubtract(float a, float b);
void AnglesSubtract(const vector3_t a, const vector3_t b, vector3_t out);
float QuantizeAngle(float a);
float NormalizeAngle360(float a);
float NormalizeAngle180(float a);
float AngleDelta(float a, float b);

// ---------------------------------------------------------------- planes, bounds

// plane: normal[3], dist. False when the points give no normal.
int PlaneFromPoints(vector4_t plane, const vector3_t a, const vector3_t b, const vector3_t c);
// Bit i set when normal[i] < 0.
int PlaneSignBits(const vector3_t normal);
// 1 in front, 2 behind, 3 crossing.
int BoxSideOfPlaneRaw(const vector3_t mins, const vector3_t maxs, const vector3_t normal, float dist,
                      int signBits);

// The plane records (clipPlane_t and friends) carry normal, dist and
// signBits; these take any of them.
template <typename Plane>
static inline int BoxSideOfPlane(const vector3_t mins, const vector3_t maxs, const Plane *plane)
{
    return BoxSideOfPlaneRaw(mins, maxs, plane->normal, plane->dist, plane->signBits);
}
template <typename Plane> static inline void SetPlaneSignBits(Plane *plane)
{
    plane->signBits = (byte)PlaneSignBits(plane->normal);
}

float RadiusFromBounds(const vector3_t mins, const vector3_t maxs);
void ClearBounds(vector3_t mins, vector3_t maxs);
static inline void AddPointToBounds(const vector3_t p, vector3_t mins, vector3_t maxs)
{
    for (int i = 0; i < 3; i++) {
        if (p[i] < mins[i]) {
            mins[i] = p[i];
        }
        if (p[i] > maxs[i]) {
            maxs[i] = p[i];
        }
    }
}
