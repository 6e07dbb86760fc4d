// Server entry points the core calls, until the server exists. Each does
// nothing, which is right for a server that never started.
#include "include/server_api.h"

void SV_ShutdownServer(const char *finalMessage)
{
    (void)finalMessage;
}

void SV_ShutdownGameModule(void)
{
}

int SV_GameConsoleCommand(void)
{
    return 0;
}

void SV_BotDebugDraw(void (*drawPoly)(int colour, int numPoints, float *points), int value)
{
    (void)drawPoly;
    (void)value;
}
