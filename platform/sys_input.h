// Shared by the platform's input parts: the window's event handler and the
// mouse, joystick and MIDI devices.
#pragma once
#include <SDL2/SDL.h>

// Time of the last event the pump dispatched (key, character and device
// events carry it).
extern int sys_msgTime;

// Dispatches every waiting SDL event (platform/sys_events.cpp).
void Sys_PumpWindowEvents(void);
// The window's event handler; the pump calls it for every SDL event.
void Sys_HandleSdlEvent(const SDL_Event *e);
// Runs the window's creation and destruction steps when the registered
// game window changed since the last pump.
void Sys_NoteGameWindow(void);
// The key code of a key message's scan-code word (bits 16..23 the PC scan
// code, bit 24 the extended flag), by the `cl_language` table.
int Sys_ScanToKey(int lParam);
// The scan-code word of an SDL scancode; 0 for keys a PC keyboard lacks.
int Sys_ScancodeToLParam(int scancode);
void VID_AppActivate(int active, int minimized);
int Sys_AppActive(void);
void Sys_BlockSystemKeys(void);
void Sys_UnblockSystemKeys(void);
int Sys_SystemKeysBlocked(void);

// Input devices (platform/sys_input.cpp).
void IN_SetAppActive(int active);
void IN_MouseButtons(int bits);
void IN_ForgetMouseButtons(void);
// Relative motion reported by the window, posted at the next input frame.
void IN_AddMouseMotion(int dx, int dy);
// Releases every held key through the client; nothing without one.
void IN_ReleaseAllKeys(void);
int IN_MouseTaken(void);
// One MIDI data message: status in the low byte, then two data bytes.
void IN_MidiMessage(unsigned int message);
