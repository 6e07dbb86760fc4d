// Trace statistics for the core's com_showtrace line.
#include "include/collision_api.h"

__thread int c_traces;
__thread int c_brushTraces;
__thread int c_patchTraces;
__thread int c_pointContents;
