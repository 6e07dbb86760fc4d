// Skeletal model files (tr_model_mds.cpp).
#pragma once
#include "renderer/tr_model_records.h"

// As R_LoadMD3 for an MDS file: true on success; false after a warning,
// with the record's kind left for the caller.
int R_LoadMDS(renderModel_t *model, const void *buffer, int length, const char *name);
