// The surface kinds' tesselation and the draw-surfaces command
// (tr_surface.cpp): each kind appends its vertices to the batch; the
// command batches a view's sorted surfaces by shader, fog and entity.
#pragma once
#include "renderer/tr_world.h"

// Five-vertex quad whose corners fade to alpha 0 around an opaque centre:
// the camera quad's corners with the centre added as a fan (room made
// first).
void RB_AddCenteredQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4],
                        float s1, float t1, float s2, float t2);
// One rail-core quad for the current entity, width either side of the side
// vector, its start edge dimmer; no room check: the caller makes room.
void RB_EmitRailQuad(const float start[3], const float end[3], const float side[3], float length,
                     float width);
// The back end's side of the draw-surfaces command: the view's surfaces
// batched by shader, fog and entity; returns the record's size.
int RB_DrawSurfacesCommand(const void *record);
// A row of the surface-kind table: the kind it serves and the routine that
// appends a surface of that kind to tess.
typedef struct {
    surfaceKind_t kind;
    void (*tess)(int32_t *surface);
} surfaceKindRow_t;
// The surface-kind table, indexed by kind: one row per kind, each at its
// kind (the compiler checks both, KEST_CHECK_INDEXED_ROWS).
extern const surfaceKindRow_t rb_surfaceKindTable[];
// Appends the surface to tess by its kind (its first word); a kind outside
// the table is a fault (asserted), drawn as SF_BAD without checks.
void RB_TessSurface(int32_t *surface);
