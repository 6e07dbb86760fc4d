// The call log's wrappers (tr_ygl_log.cpp), which stand in for the yglX
// entries while r_logFile counts frames.
#pragma once

// The name the glBegin and glDrawElements log lines use for a primitive
// mode; a static string, never null.
const char *GL_PrimitiveName(int mode);
