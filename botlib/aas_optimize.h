// Shrinking a recomputed world before it is written back (aas_optimize.cpp).
#pragma once

#include "botlib/bl_local.h"

// Keeps only the ladder faces with their edges and vertexes and renumbers the reachabilities' faces and edges; never fails.
void AAS_OptimizeNavigationData(void);
