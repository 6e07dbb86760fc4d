// The render thread's hand-over: the command list and the OpenGL context
// pass between the main thread and the back end's thread under three
// manual-reset events, so that exactly one thread holds the context.
#include "renderer/tr_local.h"

#include <pthread.h>

#include <SDL2/SDL.h>

extern SDL_Window *glw_window;
extern SDL_GLContext glw_context;

typedef struct {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    int signalled;
    unsigned sets; // a waiter released by a set stays released after a reset
} manualResetEvent_t;

static void Event_Init(manualResetEvent_t *e)
{
    pthread_mutex_init(&e->lock, nullptr);
    pthread_cond_init(&e->cond, nullptr);
    e->signalled = 0;
    e->sets = 0;
}

static void Event_Destroy(manualResetEvent_t *e)
{
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->lock);
}

static void Event_Set(manualResetEvent_t *e)
{
    pthread_mutex_lock(&e->lock);
    e->signalled = 1;
    e->sets++;
    pthread_cond_broadcast(&e->cond);
    pthread_mutex_unlock(&e->lock);
}

static void Event_Reset(manualResetEvent_t *e)
{
    pthread_mutex_lock(&e->lock);
    e->signalled = 0;
    pthread_mutex_unlock(&e->lock);
}

static unsigned Event_SetCount(manualResetEvent_t *e)
{
    pthread_mutex_lock(&e->lock);
    unsigned sets = e->sets;
    pthread_mutex_unlock(&e->lock);
    return sets;
}

// Waits until the event is set, or has been set since sets was read.
static void Event_WaitSince(manualResetEvent_t *e, unsigned sets)
{
    pthread_mutex_lock(&e->lock);
    while (!e->signalled && e->sets == sets)
        pthread_cond_wait(&e->cond, &e->lock);
    pthread_mutex_unlock(&e->lock);
}

static void Event_Wait(manualResetEvent_t *e)
{
    Event_WaitSince(e, Event_SetCount(e));
}

static manualResetEvent_t commandsReady, renderCompleted, renderActive;
static void *volatile smpData;
static void (*smpFunction)(void);
static pthread_t smpThread;
static int smpRunning;
int glimp_failThreadCreation;

// Make-current hooks: the window's context by default; tests hand over a
// token of their own.
static void GLimp_TakeContext(void)
{
    if (glw_window && glw_context)
        SDL_GL_MakeCurrent(glw_window, glw_context);
}

static void GLimp_ReleaseContext(void)
{
    if (glw_window)
        SDL_GL_MakeCurrent(glw_window, nullptr);
}

void (*glimp_takeContext)(void) = GLimp_TakeContext;
void (*glimp_releaseContext)(void) = GLimp_ReleaseContext;

static void *GLimp_RenderThreadMain(void *)
{
    smpFunction();
    glimp_releaseContext();
    return nullptr;
}

int GLimp_CreateRenderThread(void (*function)(void))
{
    if (smpRunning)
        GLimp_StopRenderThread();
    Event_Init(&commandsReady);
    Event_Init(&renderCompleted);
    Event_Init(&renderActive);
    smpFunction = function;
    smpData = nullptr;
    if (glimp_failThreadCreation ||
        pthread_create(&smpThread, nullptr, GLimp_RenderThreadMain, nullptr) != 0) {
        Event_Destroy(&commandsReady);
        Event_Destroy(&renderCompleted);
        Event_Destroy(&renderActive);
        return 0;
    }
    smpRunning = 1;
    return 1;
}

void *GLimp_BackEndWait(void)
{
    glimp_releaseContext();
    Event_Reset(&renderActive);
    Event_Set(&renderCompleted);
    Event_Wait(&commandsReady);
    glimp_takeContext();
    Event_Reset(&renderCompleted);
    Event_Reset(&commandsReady);
    void *data = smpData;
    Event_Set(&renderActive);
    return data;
}

void GLimp_FrontEndWait(void)
{
    Event_Wait(&renderCompleted);
    glimp_takeContext();
}

void GLimp_HandOver(void *data)
{
    smpData = data;
    glimp_releaseContext();
    // The back end may take the list, run it and reset render active
    // before this thread starts waiting: count the set from here on.
    unsigned activeSets = Event_SetCount(&renderActive);
    Event_Set(&commandsReady);
    Event_WaitSince(&renderActive, activeSets);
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
    pthread_join(smpThread, nullptr);
    smpRunning = 0;
    Event_Destroy(&commandsReady);
    Event_Destroy(&renderCompleted);
    Event_Destroy(&renderActive);
    glimp_takeContext();
}
