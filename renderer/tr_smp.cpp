// The render thread's hand-over: the command list and the OpenGL context
// pass between the main thread and the back end's thread under three
// manual-reset events, so that exactly one thread holds the context.
#include "renderer/tr_local.h"

#include "include/platform_api.h"

static sysManualEvent_t *commandsReady, *renderCompleted, *renderActive;
static void *volatile smpData;
static void (*smpFunction)(void);
static sysThread_t *smpThread;
static int smpRunning;
int glimp_failThreadCreation;

// Make-current hooks: the window's context by default; tests hand over a
// token of their own.
static void GLimp_TakeContext(void)
{
    Sys_GLMakeCurrent(1);
}

static void GLimp_ReleaseContext(void)
{
    Sys_GLMakeCurrent(0);
}

void (*glimp_takeContext)(void) = GLimp_TakeContext;
void (*glimp_releaseContext)(void) = GLimp_ReleaseContext;

static void GLimp_RenderThreadMain(void)
{
    smpFunction();
    glimp_releaseContext();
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
    if (glimp_failThreadCreation || !commandsReady || !renderCompleted || !renderActive ||
        !(smpThread = Sys_StartThread(GLimp_RenderThreadMain))) {
        GLimp_DestroyEvents();
        return 0;
    }
    smpRunning = 1;
    return 1;
}

void *GLimp_BackEndWait(void)
{
    glimp_releaseContext();
    Sys_ResetManualEvent(renderActive);
    Sys_SetManualEvent(renderCompleted);
    Sys_WaitManualEventSince(commandsReady, Sys_ManualEventSetCount(commandsReady));
    glimp_takeContext();
    Sys_ResetManualEvent(renderCompleted);
    Sys_ResetManualEvent(commandsReady);
    void *data = smpData;
    Sys_SetManualEvent(renderActive);
    return data;
}

void GLimp_FrontEndWait(void)
{
    Sys_WaitManualEventSince(renderCompleted, Sys_ManualEventSetCount(renderCompleted));
    glimp_takeContext();
}

void GLimp_HandOver(void *data)
{
    smpData = data;
    glimp_releaseContext();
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
    glimp_takeContext();
}
