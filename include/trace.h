#pragma once
// Records of the collision model that cross into the server, the game
// modules and the bot library. Their layouts are fixed: bytecode modules
// read them field by field.
#include <stddef.h>
#include <stdint.h>
#include "include/surface_flags.h"

// Names a clip model: 0 the world, 1..numSubModels-1 the inline models,
// CLIPHANDLE_CAPSULE and CLIPHANDLE_BOX the temporary models.
typedef int32_t clipHandle_t;

#define CLIPHANDLE_CAPSULE 510
#define CLIPHANDLE_BOX     511
#define MAX_SUBMODELS      512

// Plane types 0..2: the normal is exactly that axis; 3 or more: non-axial.
#define PLANE_X         0
#define PLANE_Y         1
#define PLANE_Z         2
#define PLANE_NON_AXIAL 3

typedef struct clipPlane_s {
    float normal[3];
    float dist;
    uint8_t type;     // see PLANE_*; the box planes also use 3..5
    uint8_t signBits; // bit i set when normal[i] < 0
    uint8_t pad[2];
} clipPlane_t;

static_assert(sizeof(clipPlane_t) == 20, "clipPlane_t is 20 bytes");
static_assert(offsetof(clipPlane_t, dist) == 12, "clipPlane_t.dist");
static_assert(offsetof(clipPlane_t, type) == 16, "clipPlane_t.type");
static_assert(offsetof(clipPlane_t, signBits) == 17, "clipPlane_t.signBits");

typedef struct traceResult_s {
    int32_t allSolid;   // the whole move lies inside solid
    int32_t startSolid; // the start lies inside solid
    float fraction;     // 0..1; exactly 1.0 when nothing was hit
    float endPos[3];    // position reached
    clipPlane_t plane;  // plane of the surface hit
    int32_t surfaceFlags;
    int32_t contents;  // contents of what was hit
    int32_t entityNum; // left 0 here; the server fills it
} traceResult_t;

static_assert(sizeof(traceResult_t) == 56, "traceResult_t is 56 bytes");
static_assert(offsetof(traceResult_t, fraction) == 8, "traceResult_t.fraction");
static_assert(offsetof(traceResult_t, endPos) == 12, "traceResult_t.endPos");
static_assert(offsetof(traceResult_t, plane) == 24, "traceResult_t.plane");
static_assert(offsetof(traceResult_t, surfaceFlags) == 44, "traceResult_t.surfaceFlags");
static_assert(offsetof(traceResult_t, contents) == 48, "traceResult_t.contents");
static_assert(offsetof(traceResult_t, entityNum) == 52, "traceResult_t.entityNum");

// An upright capsule: a cylinder with a hemisphere on each end.
typedef struct capsuleShape_s {
    int32_t use;
    float radius;
    float halfHeight;
    float offset[3]; // centre to the upper sphere's centre; the lower is at -offset
} capsuleShape_t;
