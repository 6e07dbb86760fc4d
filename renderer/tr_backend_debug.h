// The back end's debug drawing (tr_backend_debug.cpp): the collision
// model's shapes over a view, skeletal bone lines and triangle outlines.
#pragma once
#include "renderer/tr_model_records.h"

// Draws the collision debug shapes of the command; answers the record's
// size.
int RB_DebugShapesCommand(const void *record);
// The skeletal surface's debug lines (r_bonesDebug): its bones' axes and
// links (refs: the surface's bone references), and the outlines of the
// batch's triangles from firstIndex on.
void RB_BoneDebugLines(const mdsHeader_t *header, const mdsSurface_t *surf, const int *refs);
void RB_TriangleDebugLines(int firstIndex);
