// Invariant checks of the engine's own state: the one assertion macro of
// the engine. On (KEST_ASSERTS) in the sanitizer build and in Debug builds,
// compiled out in release builds. A failed check is a fault in the
// engine, never bad outside data (that gets a refusal or a drop error), so
// it prints where it failed and aborts rather than unwinding.
#pragma once

#if KEST_ASSERTS
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Kest_AssertFailed(const char *what, const char *file, int line)
{
    fprintf(stderr, "assertion failed: %s (%s:%d)\n", what, file, line);
    abort();
}

#define KEST_ASSERT(cond) ((cond) ? (void)0 : Kest_AssertFailed(#cond, __FILE__, __LINE__))
#else
// Still parsed, so that a check cannot rot where it is off.
#define KEST_ASSERT(cond) ((void)sizeof(!(cond)))
#endif
