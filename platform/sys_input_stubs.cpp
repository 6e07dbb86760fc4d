// Mouse and joystick input exist only with a game window; until then the
// input layer has nothing to start or poll.
#include "include/platform_api.h"

void IN_Initialize(void)
{
}

void IN_ShutdownDevices(void)
{
}

void IN_PollFrame(void)
{
}
