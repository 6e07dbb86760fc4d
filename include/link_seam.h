// An entry point that tests may replace at link time (--wrap=<name>): it
// carries its plain, unmangled name, so a change of its parameters cannot
// leave a test's replacement silently unused.
#pragma once

#define KEST_LINK_SEAM extern "C"
