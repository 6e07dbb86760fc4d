// Calls the engine core makes into the server.
#pragma once

// Ends a running server, sending the message to its clients; nothing when
// no server runs.
void SV_ShutdownServer(const char *finalMessage);
// Shuts the server game module down when one is loaded (hunk clear).
void SV_ShutdownGameModule(void);
// Offers an unknown console line (the current tokenized one) to the server
// game module; nonzero when handled, 0 without module.
int SV_GameConsoleCommand(void);
// The bot library's debug drawing, handed the collision model's polygon
// drawer when r_debugSurface is not 1.
void SV_BotDebugDraw(void (*drawPoly)(int colour, int numPoints, float *points), int value);

#include "include/net_types.h"
// Start-up: registers the server's variables and commands.
void SV_InitServer(void);
// One server frame of msec milliseconds.
void SV_RunFrame(int msec);
// A packet addressed to the server.
void SV_PacketEvent(netAddress_t from, msg_t *msg);
// The client game module's call to the server game module (two values);
// 0 without module.
int SV_ForwardClientGameCall(int a, int b);

// The key stream of the channel scramble over data[start, end): the one
// rule both ends of a channel apply (the client mirrors the server).
void SV_ScrambleBytes(unsigned char *data, int start, int end, int key, const char *text);
