/* The sample client-game and (with SAMPLE_UI) user-interface modules: the
 * least a client needs to join a game and show nothing, loaded as native
 * libraries from the base path's game folder. */
#include "include/cgame_api.h"
#include "include/ui_api.h"

// The engine finds both entry points by name.

typedef int (*syscall_t)(int number, ...);
static syscall_t engine;

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr)
{
    engine = syscallptr;
}

extern "C" __attribute__((visibility("default"))) int vmMain(int command, int a0, int a1, int a2, int a3, int a4,
                                                  int a5, int a6, int a7, int a8, int a9, int a10, int a11)
{
    (void)a0, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8, (void)a9,
        (void)a10, (void)a11;
#ifdef SAMPLE_UI
    switch (command) {
    case UIE_GET_API_VERSION:
        return UI_API_VERSION;
    case UIE_INIT:
        engine(UIT_PRINT, "sample ui: ready\n");
        return 0;
    default:
        return 0;
    }
#else
    switch (command) {
    case CGE_INIT:
        engine(CGT_PRINT, "sample cgame: ready\n");
        return 0;
    case CGE_TELL_TARGET:
    case CGE_TELL_OTHER_TARGET:
        return -1;
    default:
        return 0;
    }
#endif
}
