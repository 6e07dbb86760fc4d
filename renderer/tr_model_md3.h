// Mesh model files (tr_model_md3.cpp): the MD3 and MDC readers, their
// shared checks, and the compressed mesh's packing.
#pragma once
#include "renderer/tr_model_records.h"

// Loaders: the record, the file image and its length (every offset and
// count is checked against it), the name for messages. True on success;
// false after a warning, with the record's kind left for the caller.
int R_LoadMD3(renderModel_t *model, int lod, const void *buffer, int length, const char *name);
int R_LoadMDC(renderModel_t *model, int lod, const void *buffer, int length, const char *name);

// Load helpers: a table of count records of size bytes at offset inside a
// container of that many bytes, offset a multiple of align (64-bit sums);
// a fixed-width name terminated in place; a surface shader's index (0 when
// the shader ended up default).
int R_ModelTableFits(int64_t container, int64_t offset, int64_t count, int64_t size, int align);
void R_TerminateName(char *name, int size);
int R_ModelShaderIndex(const char *name);
// Replaces the record's mesh (in temporary memory) with its compressed form.
void R_MDC_ConvertMD3(renderModel_t *model, int lod);

// The compressed-mesh packing rules.
// An offset from the base frame with its normal's index as one word; 0
// when an axis is out of the word's reach.
int R_MDC_PackOffset(const vector3_t offset, const vector3_t normal, uint32_t *out);
// A frame vertex packed against base; 0 when it does not fit or, with
// check, when the decoded point is more than 0.1 away.
int R_MDC_PackFrameVertex(const md3Vertex_t *vertex, const vector3_t base, uint32_t *out, int check);
// The tag named tagName (the first from startIndex on) of a frame (clamped
// to the model's): its index and record, or -1 and null.
int R_MDC_TagForFrame(const mdcHeader_t *mdc, int frame, const char *tagName, int startIndex,
                      const mdcTag_t **out);
// A compressed tag's origin and axes.
void R_MDC_DecodeTag(const mdcTag_t *tag, vector3_t origin, vector3_t axis[3]);
