// The mesh files' vertex encodings (tr_normals.cpp), shared by the model
// readers and the mesh drawing.
#pragma once
#include "renderer/tr_model_records.h"

// The two angle bytes of a mesh vertex's normal as a unit vector.
void R_NormalFromLatLong(vector3_t out, int16_t latLong);
// The compressed mesh's normal table: the normal of an index (its low 8
// bits), and the index nearest to a unit normal.
void R_MDC_NormalFromIndex(int index, vector3_t out);
int R_MDC_NearestNormal(const vector3_t normal);
// The position and normal of a packed vertex over its base vertex.
void R_MDC_DecodeVertex(const md3Vertex_t *base, uint32_t packed, vector3_t xyz, vector3_t normal);
