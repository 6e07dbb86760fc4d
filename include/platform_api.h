// Calls the engine core makes into the platform layer.
#pragma once
#include "include/link_seam.h"

// Shows a fatal error and ends the process (on Linux: the text on stderr,
// exit status 1). Never returns.
KEST_LINK_SEAM [[noreturn]] void Sys_ShowFatalError(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));
// Appends printed text to the console window (stdout, colour codes dropped).
KEST_LINK_SEAM void Sys_ConsoleWindowPrint(const char *text);
// Milliseconds since the clock's first reading.
KEST_LINK_SEAM int Sys_ElapsedMsec(void);
// Whether the processor has the SIMD features the recommended settings
// count as a fast processor.
KEST_LINK_SEAM int Sys_CpuHasSimd(void);

// ---- Sockets (platform/net_sockets.cpp) ----
#include "include/net_types.h"
void NET_StartSockets(void);
void NET_StopSockets(void);
void NET_RestartSockets(void); // the "net_restart" command
void NET_ConfigureSockets(int enable);
void NET_RegisterSettings(void);
int NET_GetPacket(netAddress_t *from, msg_t *msg);
const char *NET_ErrorName(void);
KEST_LINK_SEAM void Sys_SendPacket(int length, const void *data, netAddress_t to);
int Sys_ResolveAddress(const char *text, netAddress_t *adr); // port left 0
int Sys_AddressIsLocalNet(netAddress_t adr);
void Sys_PrintLocalAddresses(void);
struct sockaddr;
void Sys_AddressToSockaddr(const netAddress_t *adr, struct sockaddr *s);
void Sys_SockaddrToAddress(const struct sockaddr *s, netAddress_t *adr);
int Sys_TextToSockaddr(const char *text, struct sockaddr *s);
// Replaces the list of local IPv4 addresses found when the UDP socket opened
// (tests of the local-network rule).
void NET_SetLocalAddresses(const unsigned char addresses[][4], int count);

// ---- Folders, listings and default paths (platform/sys_files.cpp) ----
const char *Sys_Cwd(void);
const char *Sys_InitialCdPath(void);      // "": no CD path
const char *Sys_InitialInstallPath(void); // the current folder
const char *Sys_InitialBasePath(void);
const char *Sys_InitialHomePath(void); // "$HOME/.kest"; null: none
// 0 when the folder was made or its name is taken already, else the
// system's reason (an errno value).
int Sys_CreateDirectory(const char *osPath);
// A zone array of small-zone names ending with null (free with
// Sys_FreeNameList), or null when nothing matched. With a filter the whole
// tree below the folder is walked and relative paths are returned; an
// extension of "/" lists folders only.
char **Sys_ListDirectory(const char *folder, const char *extension, const char *filter, int *count,
                         int foldersOnly);
void Sys_FreeNameList(char **list);
// Streaming is not offered here: these are plain reads and seeks.
// A text file at an operating-system path, made empty (the OpenGL call
// log): null when it cannot be created; text is appended as given.
typedef struct sysTextFile_s sysTextFile_t;
sysTextFile_t *Sys_CreateTextFile(const char *osPath);
void Sys_WriteTextFile(sysTextFile_t *file, const char *text);
void Sys_CloseTextFile(sysTextFile_t *file);
void Sys_StreamedOpen(int handle);
void Sys_StreamedClose(int handle);
int Sys_StreamedRead(void *buffer, int size, int count, int handle);
int Sys_StreamedSeek(int handle, int offset, int origin);

// ---- Native module libraries (platform/sys_dll.cpp) ----
#include "include/vm_types.h"
// Loads "<name>_mp_x86.so" from the base path's game folder and hands it
// the engine entry; null when it is missing, refused or incomplete.
void *Sys_LoadModuleDll(const char *name, vmMain_t *entryPoint, vmDllSyscall_t systemCall);
void Sys_UnloadDll(void *handle);
// The security question before loading a library from the home game
// folder: returns 1 for OK. Without a display it answers Cancel.
typedef int (*sysDllPrompt_t)(void);
extern sysDllPrompt_t sys_dllPrompt;
// Any other shared library by a name the system's loader resolves (its
// library path unless the name holds a '/'): null when it does not load.
void *Sys_OpenLibrary(const char *name);
// Null for a name the library lacks (or a null library).
void *Sys_LibrarySymbol(void *library, const char *name);
void Sys_CloseLibrary(void *library);
// Whether the question is due at engine time now (none accepted yet, or
// the last accepted more than 300 s ago).
int Sys_DllWarningDue(int now);
void Sys_ResetDllWarning(void);

// ---- Process, events and console window (platform/sys_main.cpp,
// sys_events.cpp, sys_console.cpp, sys_services.cpp) ----
#include "include/events.h"
// The platform half of the core's start-up.
void Sys_Startup(void);
// Ends the process with exit status 0. Never returns.
[[noreturn]] void Sys_ExitProcess(void);
// A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) writes out what the
// console log holds pending, then ends the process by its signal as before.
void Sys_CatchFatalSignals(void);
// Events: producers queue, the core's event loop fetches.
void Sys_QueEvent(int time, systemEventKind_t kind, int value, int value2, int dataLength, void *data);
systemEvent_t Sys_FetchEvent(void);
// The raw millisecond counter (the time base of the empty event).
int Sys_RawMsec(void);
// Gives the processor away briefly while a frame waits for its time.
void Sys_IdleYield(void);
void Sys_Sleep(int msec);
// Rebuilds the command line from the arguments: joined by blanks, an
// argument holding a blank put in quotes; cut to outSize - 1 characters.
void Sys_BuildCommandLine(int argc, char **argv, char *out, int outSize);
// Console window: the terminal.
void Sys_CreateConsoleWindow(void);
void Sys_DestroyConsoleWindow(void);
void Sys_ShowConsole(int level, int quitOnClose);
void Sys_ConsoleWindowAppend(const char *text);
char *Sys_ConsoleWindowInput(void);
void Sys_SetConsoleErrorLine(const char *text);
// System services.
void Sys_RunProgram(const char *name, int exitAfter);
void Sys_OpenWebPage(const char *url, int quitAfter);
char *Sys_ReadClipboardText(void);
const char *Sys_GetUserName(void);
// The local date and time, as "Thu Dec 24 20:13:54 2026".
void Sys_LocalTimeText(char *out, int size);
int Sys_PhysicalMemoryIsLow(void);
void Sys_RoundVector(float *v);
int Sys_RoundFloat(float f);
void *Sys_SoundLockCreate(void);
void Sys_SoundLockAcquire(void *lock);
void Sys_SoundLockRelease(void *lock);
void NET_IdleWait(int msec);
// Input devices (mouse, joystick): nothing without a window.
void IN_Initialize(void);
void IN_ShutdownDevices(void);
void IN_PollFrame(void);

// ---- Video and the game window (platform/sys_window.cpp) ----
struct SDL_Window;
// Starts SDL's video and event subsystems; 0 when there is no display
// (SDL's text in Sys_VideoError). Prints nothing itself.
int Sys_StartVideo(void);
const char *Sys_VideoError(void);
// The game window whose events the pump turns into input; null before the
// window is destroyed.
void Sys_SetGameWindow(struct SDL_Window *window);
struct SDL_Window *Sys_GameWindow(void);

// An OK / Cancel question in a message box over the game window: 1 for
// OK. Where no box can be shown (video not started, or the environment
// sets KEST_NO_DIALOGS) or showing fails, the answer is `unanswered`,
// which is also the button Enter presses (0: Cancel); Escape is Cancel.
int Sys_AskOkCancel(const char *title, const char *text, int unanswered);

// ---- The renderer's window and OpenGL context (platform/sys_glwindow.cpp) ----
// Each acts on the game window and does nothing (or answers 0) without one.
#include <stdint.h>
int Sys_VideoRunning(void);
// The desktop's depth in bits, width and height; 0 when unknown.
int Sys_DesktopMode(int *bits, int *width, int *height);
// The game window, shown, with a double-buffered pixel format of these
// bits (stereo when asked); 0 when the display has no such format.
int Sys_GLCreateWindow(const char *title, int x, int y, int width, int height, int fullscreen, int colorBits,
                       int depthBits, int stencilBits, int stereo);
void Sys_GLDestroyWindow(void);
// One OpenGL context for the game window; 1 on success.
int Sys_GLCreateContext(void);
int Sys_GLHasContext(void);
void Sys_GLDeleteContext(void);
// Makes the context current on the calling thread (current 1) or
// releases it (0); 1 on success.
int Sys_GLMakeCurrent(int current);
// The bits the window's pixel format got.
void Sys_GLPixelFormat(int *red, int *green, int *blue, int *depth, int *stencil, int *stereo);
void Sys_RaiseGameWindow(void);
// Hz; 0 when unknown.
int Sys_GameWindowRefreshRate(void);
void Sys_LeaveFullscreen(void);
// Changes the display to this mode for the full-screen window; 1 on success.
int Sys_SetFullscreenMode(int width, int height, int refreshRate);
// 1 when the window system took the interval.
int Sys_GLSetSwapInterval(int interval);
void Sys_GLSwapBuffers(void);
// Whether a Glide-based driver library loaded after this shows its splash
// screen (it reads the choice from the environment).
void Sys_GLDriverSplash(int shown);
// An entry point through the window system's loader (null when absent);
// only while video runs.
void *Sys_GLProcAddress(const char *name);
// The display's gamma ramp, 16 bits per entry; 1 on success.
int Sys_GetGammaRamp(uint16_t ramp[3][256]);
int Sys_SetGammaRamp(const uint16_t ramp[3][256]);

// ---- Threads and manual-reset events (platform/sys_thread.cpp) ----
typedef struct sysThread_s sysThread_t;
// Runs function on a new thread; null when none starts.
sysThread_t *Sys_StartThread(void (*function)(void));
// Waits for the thread's end and frees its record.
void Sys_JoinThread(sysThread_t *thread);
// Processors online, at least 1.
int Sys_ProcessorCount(void);
// An event stays set until reset; a waiter released by a set stays
// released even when a reset follows before it runs.
typedef struct sysManualEvent_s sysManualEvent_t;
sysManualEvent_t *Sys_CreateManualEvent(void); // null when out of memory
void Sys_DestroyManualEvent(sysManualEvent_t *event);
void Sys_SetManualEvent(sysManualEvent_t *event);
void Sys_ResetManualEvent(sysManualEvent_t *event);
// How often the event has been set; with Sys_WaitManualEventSince a set
// between the count and the wait is not missed.
unsigned Sys_ManualEventSetCount(sysManualEvent_t *event);
// Waits until the event is set, or has been set since sets was read.
void Sys_WaitManualEventSince(sysManualEvent_t *event, unsigned sets);

// ---- Address space and code pages (platform/sys_memory.cpp) ----
// A range of address space without access; null when none is left.
void *Sys_ReserveAddressSpace(int bytes);
// Readable and writable pages from base on; 1 on success (errno set otherwise).
int Sys_CommitAddressSpace(void *base, int bytes);
// Back to no access, the pages' contents dropped.
void Sys_DecommitAddressSpace(void *base, int bytes);
int Sys_PageSize(void);
// Writable pages for generated code; null when none are left.
void *Sys_AllocCodePages(int bytes);
// Readable and executable, never writable again; 1 on success.
int Sys_MakeCodeExecutable(void *mem, int bytes);
void Sys_FreeCodePages(void *mem, int bytes);

// ---- Sound output (platform/sys_sound.cpp) ----
#include "include/sound_types.h"
// The output ring the mixer paints into; zeroed while closed.
extern soundDma_t soundDma;
// 1 when sound output works; 0 (after printing why) when no device opens.
KEST_LINK_SEAM int SNDDMA_Open(void);
KEST_LINK_SEAM void SNDDMA_Close(void);
// Play position in mono samples, masked by samples - 1; 0 while closed.
KEST_LINK_SEAM int SNDDMA_PlayPosition(void);
KEST_LINK_SEAM void SNDDMA_BeginPainting(void);
KEST_LINK_SEAM void SNDDMA_EndPainting(void);
void SNDDMA_WindowActivated(void);

// ---- What the input layer needs of the client above it (platform/sys_input.cpp) ----
typedef struct {
    void (*releaseAllKeys)(void); // every held key released, its "-" command run
    int (*inputFocus)(void);      // INPUTFOCUS_* bits
} sysInputClient_t;
// The client installs its entries at start; null forgets them.
void IN_SetClient(const sysInputClient_t *client);
// Whether the game window is minimised (the outer loop then idles).
int Sys_WindowMinimized(void);
