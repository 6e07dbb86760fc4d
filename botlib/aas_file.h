// The navigation file (aas_file.cpp): reading with a check of every number
// it holds, writing, the header scrambler and byte order.
#pragma once

#include "botlib/bl_local.h"

int AAS_LoadNavigationFile(const char *path);
int AAS_WriteNavigationFile(const char *path);
void AAS_FreeNavigationData(void);
void AAS_DataScramble(unsigned char *bytes, int length);
void AAS_SwapNavigationData(void);
// 0 when every number of the current world refers inside it; otherwise
// prints what is wrong and answers non-zero.
int AAS_CheckNavigationData(const char *path);
