// Trace statistics for the core's com_showtrace line.
#include "include/collision_api.h"

thread_local int c_traces;
thread_local int c_brushTraces;
thread_local int c_patchTraces;
thread_local int c_pointContents;
