// Decal marks (tr_marks.cpp): a polygon projected onto the world's faces
// and patches and cut into fragments for the caller.
#pragma once
#include "renderer/tr_local.h"

// The decal square (four points) turned by orientation degrees and
// projected along projection, cut into fragments on the world's faces and
// patches; a negative maxFragments asks for the plain mapping (no texture
// coordinates). Answers the fragment count.
int RE_MarkFragments(int orientation, const vector3_t *points, const vector3_t projection, int maxPoints,
                     float *pointBuffer, int maxFragments, fragmentSpan_t *fragmentBuffer);
// Any polygon, no texture coordinates.
int R_MarkFragmentsPlain(int numPoints, const vector3_t *points, const vector3_t projection, int maxPoints,
                         float *pointBuffer, int maxFragments, fragmentSpan_t *fragmentBuffer);
