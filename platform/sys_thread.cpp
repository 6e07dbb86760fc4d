// Threads and manual-reset events (the render thread's hand-over, the bot
// library's route-cache fills) and the processor count.
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include "include/kest_assert.h"
#include "include/platform_api.h"

// Builds two things on pthreads: an event that stays set until it is reset, and a thread that runs
// a plain function. Setting an event raises its flag and its count under the event's lock and
// wakes the waiters, which compare the count with one read earlier. A thread's record is shared by
// its starter and the new thread until the join frees it.
struct sysManualEvent_s {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    int signalled;
    unsigned sets; // a waiter released by a set stays released after a reset
};

sysManualEvent_t *Sys_CreateManualEvent(void)
{
    sysManualEvent_t *e = (sysManualEvent_t *)calloc(1, sizeof(sysManualEvent_t));
    if (!e)
        return nullptr;
    pthread_mutex_init(&e->lock, nullptr);
    pthread_cond_init(&e->cond, nullptr);
    return e;
}

void Sys_DestroyManualEvent(sysManualEvent_t *e)
{
    if (!e)
        return;
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->lock);
    free(e);
}

void Sys_SetManualEvent(sysManualEvent_t *e)
{
    pthread_mutex_lock(&e->lock);
    e->signalled = 1;
    e->sets++;
    pthread_cond_broadcast(&e->cond);
    pthread_mutex_unlock(&e->lock);
}

void Sys_ResetManualEvent(sysManualEvent_t *e)
{
    pthread_mutex_lock(&e->lock);
    e->signalled = 0;
    pthread_mutex_unlock(&e->lock);
}

unsigned Sys_ManualEventSetCount(sysManualEvent_t *e)
{
    pthread_mutex_lock(&e->lock);
    unsigned sets = e->sets;
    pthread_mutex_unlock(&e->lock);
    return sets;
}

// Returns at once if the event is set or has been set since the caller read the count. With a
// count of 4 read earlier, a set makes it 5; even if a reset then clears the flag, 5 differs from
// 4 and the waiter goes on.
void Sys_WaitManualEventSince(sysManualEvent_t *e, unsigned sets)
{
    pthread_mutex_lock(&e->lock);
    while (!e->signalled && e->sets == sets)
        pthread_cond_wait(&e->cond, &e->lock);
    pthread_mutex_unlock(&e->lock);
}

struct sysThread_s {
    pthread_t thread;
    void (*function)(void);
};

static void *Sys_ThreadMain(void *arg)
{
    ((sysThread_t *)arg)->function();
    return nullptr;
}

sysThread_t *Sys_StartThread(void (*function)(void))
{
    sysThread_t *t = (sysThread_t *)calloc(1, sizeof(sysThread_t));
    if (!t)
        return nullptr;
    t->function = function;
    // The function is stored before this call because the new thread may read it immediately. On
    // failure no thread holds the record, so it is freed here.
    if (pthread_create(&t->thread, nullptr, Sys_ThreadMain, t) != 0) {
        free(t);
        return nullptr;
    }
    return t;
}

void Sys_JoinThread(sysThread_t *thread)
{
    if (!thread)
        return;
    // Joined from another thread (its starter's), never from itself, which
    // would wait forever.
    KEST_ASSERT(!pthread_equal(thread->thread, pthread_self()));
    pthread_join(thread->thread, nullptr);
    free(thread);
}

int Sys_ProcessorCount(void)
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}
