// The navigation file (aas_file.cpp): reading with a check of every number
// it holds, writing, the header scrambler and byte order.
#pragma once

#include "botlib/bl_local.h"

// Reads and checks the file into the current world; BOTLIB_OK, or a BOTLIB_NAV_* code after a fatal print (world left unloaded).
int AAS_LoadNavigationFile(const char *path);
// 1 when the current world was written whole; 0 when the file cannot be opened or a write fails.
int AAS_WriteNavigationFile(const char *path);
// Lets every lump of the current world go and marks it unloaded; never fails.
void AAS_FreeNavigationData(void);
// XORs the bytes with the header scramble (its own inverse).
void AAS_DataScramble(unsigned char *bytes, int length);
// Swaps the current world's numbers to host order; nothing on a little-endian host.
void AAS_SwapNavigationData(void);
// 0 when every number of the current world refers inside it; otherwise
// prints what is wrong and answers non-zero.
int AAS_CheckNavigationData(const char *path);
