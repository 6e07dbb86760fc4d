// The bot library's script precompiler as the module hosts hand it to the
// client game and interface modules: sources opened by handle.
#pragma once
#include "include/botlib_api.h"

// Bytes of the file name Precomp_SourcePosition fills.
#define PRECOMP_FILENAME_BYTES 260

// 1 when "name value" became a define of every source opened later; 0 for a null or malformed text.
int Precomp_DefineGlobal(const char *define);
// A handle 1..63 of the opened source; 0 when unreadable, null or all handles are in use.
int Precomp_OpenSource(const char *fileName);
// 1 when the handle's source was closed; 0 for a handle not open.
int Precomp_CloseSource(int handle);
// 1 and the next token (strings without their quotes); 0 and an empty token at the end or for a bad handle.
int Precomp_NextToken(int handle, sourceToken_t *token);
// 1 with the source's file name and current line; 0 for a bad handle.
int Precomp_SourcePosition(int handle, char *fileName, int *line);
