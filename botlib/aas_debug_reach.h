// Debug drawing of reachabilities (aas_debug_reach.cpp): a link with its
// predicted flight, and a cycle through an area's links.
#pragma once

#include "botlib/aas_local.h"

// Fills the start area and shows the link with its predicted flight.
void AAS_ShowReachabilityPath(const aasReachability_t *reach);
// Shows the area's reachabilities one after another every 1.5 seconds; an invalid area does nothing.
void AAS_CycleAreaReachabilities(int areaNum);
// Forgets the cycle: the next one starts at the area's first link.
void AAS_ForgetReachabilityCycle(void);
