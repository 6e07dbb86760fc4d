// The engine's spine: start-up, the frame, the event loop and quitting.
#pragma once
#include "include/events.h"
#include "include/net_types.h"

#define MAX_START_LINES 32

extern int com_frameStartTime;    // event time at which the current frame began
extern int com_frameCounter;      // frames since start
extern int com_gameMsec;          // written by the server: time in the game module
extern int com_rendererFrontMsec; // written by the client: renderer front end
extern int com_rendererBackMsec;  // written by the client: renderer back end

void Com_Startup(char *commandLine);
void Com_RunFrame(void);
int Com_AdjustFrameMsec(int msec);
// The server, the client, the log and the file system, as quitting ends them.
void Com_Shutdown(void);
[[noreturn]] void Com_QuitProgram(void);

// Start-up lines of the command line.
void Com_SplitCommandLine(char *buffer);
int Com_CheckSafeStart(void);
void Com_ApplyStartupSets(const char *name);
int Com_QueueStartupCommands(void);
int Com_StartupLineCount(void);
const char *Com_StartupLine(int n);

// Events.
int Com_EventLoop(void);
int Com_EventClock(void);
systemEvent_t Com_NextEvent(void);
void Com_PushEvent(const systemEvent_t *event);
void Com_ResetPushedEvents(void);
systemEvent_t Com_FetchRealEvent(void);
void Com_StartJournal(void);
void Com_TimeServerPacket(netAddress_t from, msg_t *msg);

// Where real events come from: the platform's Sys_FetchEvent, or a test's
// scripted source.
extern systemEvent_t (*com_eventSource)(void);
