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

void SV_InitServer(void)
{
}

void SV_RunFrame(int msec)
{
    (void)msec;
}

void SV_PacketEvent(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}
