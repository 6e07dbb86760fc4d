// The platform clock as the collision tests see it: every reading is a
// second after the last, so the drop errors the tests provoke never form a
// burst of rapid errors (which the error routine makes fatal).
#include "include/platform_api.h"

static int fakeClock;

int FakeSys_ElapsedMsec(void) __asm__("__wrap_Sys_ElapsedMsec");
int FakeSys_ElapsedMsec(void)
{
    fakeClock += 1000;
    return fakeClock;
}
