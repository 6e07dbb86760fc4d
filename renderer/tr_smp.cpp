// The render thread's hand-over: the command list and the OpenGL context
// pass between the main thread and the back end's thread under three
// manual-reset events, so that exactly one thread holds the context.
#include "renderer/tr_smp.h"

#include "include/kest_assert.h"
#include "include/platform_api.h"
#include "renderer/tr_seams.h"

static sysManualEvent_t *commandsReady, *renderCompleted, *renderActive;
static void *volatile smpData;
static void (*smpFunction)(void);
static sysThread_t *smpThread;
static int smpRunning;

// The make-current steps (the seams may stand in for them).
void GLimp_TakeContext(void)
{
    Sys_GLMakeCurrent(1);
}

void GLimp_ReleaseContext(void)
{
    Sys_GLMakeCurrent(0);
}

static void TakeContext(void)
{
    (r_testSeams.takeContext ? r_testSeams.takeContext : GLimp_TakeContext)();
}

static void ReleaseContext(void)
{
    (r_testSeams.releaseContext ? r_testSeams.releaseContext : GLimp_ReleaseContext)();
}

static void GLimp_RenderThreadMain(void)
{
    smpFunction();
    ReleaseContext();
}

static void GLimp_DestroyEvents(void)
{
    Sys_DestroyManualEvent(commandsReady);
    Sys_DestroyManualEvent(renderCompleted);
    Sys_DestroyManualEvent(renderActive);
    commandsReady = renderCompleted = renderActive = nullptr;
}

int GLimp_CreateRenderThread(void (*function)(void))
{
    if (smpRunning)
        GLimp_StopRenderThread();
    commandsReady = Sys_CreateManualEvent();
    renderCompleted = Sys_CreateManualEvent();
    renderActive = Sys_CreateManualEvent();
    smpFunction = function;
    smpData = nullptr;
    if (r_testSeams.failThreadCreation || !commandsReady || !renderCompleted || !renderActive ||
        !(smpThread = Sys_StartThread(GLimp_RenderThreadMain))) {
        GLimp_DestroyEvents();
        return 0;
    }
    smpRunning = 1;
    return 1;
}

void *GLimp_BackEndWait(void)
{
    ReleaseContext();
    Sys_ResetManualEvent(renderActive);
    Sys_SetManualEvent(renderCompleted);
    Sys_WaitManualEventSince(commandsReady, Sys_ManualEventSetCount(commandsReady));
    TakeContext();
    Sys_ResetManualEvent(renderCompleted);
    Sys_ResetManualEvent(commandsReady);
    void *data = smpData;
    Sys_SetManualEvent(renderActive);
    return data;
}

void GLimp_FrontEndWait(void)
{
    Sys_WaitManualEventSince(renderCompleted, Sys_ManualEventSetCount(renderCompleted));
    TakeContext();
}

void GLimp_HandOver(void *data)
{
    // A list handed over with no render thread to take it would leave the
    // front end waiting for ever.
    KEST_ASSERT(smpRunning);
    smpData = data;
    ReleaseContext();
    // The back end may take the list, run it and reset render active
    // before this thread starts waiting: count the set from here on.
    unsigned activeSets = Sys_ManualEventSetCount(renderActive);
    Sys_SetManualEvent(commandsReady);
    Sys_WaitManualEventSince(renderActive, activeSets);
}

// Finishes the list in hand, ends the thread with a null list, joins it
// and gives the context back to the main thread, so that what follows
// (images, a new start) has a current context.
void GLimp_StopRenderThread(void)
{
    if (!smpRunning)
        return;
    GLimp_FrontEndWait();
    GLimp_HandOver(nullptr);
    Sys_JoinThread(smpThread);
    smpThread = nullptr;
    smpRunning = 0;
    GLimp_DestroyEvents();
    TakeContext();
}
