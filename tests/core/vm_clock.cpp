// The module tests' clock: the linker sends the engine's Sys_ElapsedMsec
// here. It moves on by a second a reading by default, so that the many
// drop errors these tests provoke never count as an error loop; a test
// may stop it and set the time itself.
#include "tests/fixtures/vm_clock.h"

int vmTestNow = 0;
int vmTestStep = 1000;

extern "C" int __wrap_Sys_ElapsedMsec(void)
{
    int t = vmTestNow;
    vmTestNow += vmTestStep;
    return t;
}
