// Shrinking a recomputed world before it is written back (aas_optimize.cpp).
#pragma once

#include "botlib/bl_local.h"

void AAS_OptimizeNavigationData(void);
