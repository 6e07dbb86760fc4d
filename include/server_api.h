// The server's entry points, for the composition root and its hooks.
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

#include "include/botlib_api.h"
#include "include/trace.h"
// The bot library's host services over the server's world, files, memory,
// debug polygons and game module, as the server hands them to the library.
// Another host of the library (the navigation tests) starts from these and
// replaces what it keeps apart from a running server.
botLibImports_t SV_BotLibraryImports(void);
// A collision trace in the bot library's form.
void SV_BotTraceFromCollision(botTrace_t *out, const traceResult_t *tr);

// What the server asks of a client in the same process; each may be null
// (a program without a client), and the server skips the call.
typedef struct {
    // The server game module's query of the client game module (three
    // values); 0 without module.
    int (*clientGameCall)(int a, int b, int c);
    // A local map load begins: the local client follows it.
    void (*prepareLocalMapLoad)(void);
    // Stops the client's media systems before a map loads.
    void (*stopMedia)(void);
    // The server went down: the local client leaves it.
    void (*disconnect)(int showMainMenu);
} serverLocalClient_t;
extern serverLocalClient_t sv_localClient;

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
