// The client's entry points, for the composition root and its hooks.
#pragma once

// Leaves the current server or demo; nothing while the client is not running.
void CL_DisconnectFromServer(int showMainMenu);
// Releases per-map memory and restarts the client's media.
void CL_ResetMemory(void);
// Shuts the whole client down; nothing when it never started.
void CL_Shutdown(void);
// Feeds printed text to the client's console.
void Con_AddText(const char *text);
// Shut the client game and user-interface modules down (hunk clear).
void CL_StopCGameModule(void);
void CL_StopUIModule(void);
// Closes every cinematic.
void CIN_CloseAll(void);
// Offer an unknown console line (the current tokenized one) to the client
// game and user-interface modules; nonzero when handled, 0 without module.
int CL_CGameConsoleCommand(void);
int CL_UIConsoleCommand(void);
// Forwards a console line nobody took to the connected server, if any.
void CL_PassCommandToServer(const char *text);
// Writes "unbindall" and the "bind" lines into the open file.
void Key_SaveBindings(int fileHandle);

#include "include/net_types.h"
// Start-up and frames of the client.
void CL_InitializeClient(void);
void CL_StartSystems(void);
void CL_RunFrame(int msec);
void Key_RegisterCommands(void);
// Input events from the event loop.
void CL_HandleKeyEvent(int key, int down, int time);
void CL_HandleCharEvent(int character);
void CL_MouseMoveEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
// A packet addressed to the client.
void CL_ReceivePacket(netAddress_t from, msg_t *msg);
// A local map load begins on the server: the local client follows it.
void CL_PrepareLocalMapLoad(void);
// Stops the client's media systems before the server loads a map.
void CL_StopAllSystems(void);
// The server game module's query of the client game module (three values);
// 0 without module.
int CL_CGameForwardCall(int a, int b, int c);
// The client's connection state (connectionState_t); CONN_UNINITIALIZED
// while the client does not run.
int CL_ConnectionState(void);

// What the client asks of a server in the same process; each may be null
// (a program without a server), and the client skips the call.
typedef struct {
    // The client game module's call to the server game module.
    int (*serverGameCall)(int a, int b);
    // One server frame (0 msec runs the pending kill of the server).
    void (*runFrame)(int msec);
    void (*shutdown)(const char *finalMessage);
} clientLocalServer_t;
extern clientLocalServer_t cl_localServer;
