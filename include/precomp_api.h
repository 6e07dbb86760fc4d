// The bot library's script precompiler as the module hosts hand it to the
// client game and interface modules: sources opened by handle.
#pragma once
#include "include/botlib_api.h"

// Bytes of the file name Precomp_SourcePosition fills.
#define PRECOMP_FILENAME_BYTES 260

int Precomp_DefineGlobal(const char *define);
int Precomp_OpenSource(const char *fileName);
int Precomp_CloseSource(int handle);
int Precomp_NextToken(int handle, sourceToken_t *token);
int Precomp_SourcePosition(int handle, char *fileName, int *line);
