// Trace statistics for the core's com_showtrace line.
#include "include/collision_api.h"

int c_traces;
int c_brushTraces;
int c_patchTraces;
int c_pointContents;
