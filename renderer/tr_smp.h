// The render thread's hand-over (tr_smp.cpp): the command list and the
// OpenGL context pass between the main thread and the back end's thread,
// so that exactly one thread holds the context.
#pragma once

// Creates the thread that runs function (the back end's loop); 1 on
// success, 0 (no thread, no events left) on failure.
int GLimp_CreateRenderThread(void (*function)(void));
// Render thread: releases the context, signals the previous list done,
// waits for the next, takes the context; null means stop.
void *GLimp_BackEndWait(void);
// Main thread: waits until the back end is idle and takes the context.
void GLimp_FrontEndWait(void);
// Main thread: hands a list (or null to stop) and the context over; the
// list stays the caller's and must live until the next wait.
void GLimp_HandOver(void *data);
// Stops the thread: hands over null, joins it and makes the context
// current on the main thread again; nothing when no thread runs.
void GLimp_StopRenderThread(void);
// The window's context made current on (take) or released from (release)
// the calling thread; the hand-over runs them through the seams.
void GLimp_TakeContext(void);
void GLimp_ReleaseContext(void);
