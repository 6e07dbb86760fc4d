// The core's only calls upward: entry points that the layers above lend it
// at start-up (and the module host within the core, below). Each may be
// null (a program or test without that layer); the core then skips the call.
#pragma once
#include "include/net_types.h"

typedef struct {
    // The error routine and quitting.
    void (*shutdownServer)(const char *finalMessage);
    void (*disconnectClient)(int showMainMenu);
    void (*resetClientMemory)(void);
    void (*shutdownClient)(void);

    // The hunk clear: everything that keeps memory in the hunk.
    void (*stopClientGame)(void);
    void (*stopUserInterface)(void);
    void (*stopServerGame)(void);
    void (*closeCinematics)(void);

    // The event loop.
    void (*serverPacket)(netAddress_t from, msg_t *msg);
    void (*clientPacket)(netAddress_t from, msg_t *msg);
    void (*keyEvent)(int key, int down, int time);
    void (*charEvent)(int character);
    void (*mouseEvent)(int dx, int dy, int time);
    void (*joystickEvent)(int axis, int value, int time);

    // A console line no command or variable took: offered to the modules
    // (nonzero when one handled it), then forwarded to the server.
    int (*clientGameCommand)(void);
    int (*serverGameCommand)(void);
    int (*userInterfaceCommand)(void);
    void (*forwardCommand)(const char *text);

    // Printed text for the client's console.
    void (*consoleText)(const char *text);
    // The key bindings written into the configuration file.
    void (*writeBindings)(int fileHandle);
    // Slow file operations follow: keeps the mixer from looping stale sound.
    void (*clearSoundOutput)(void);

    // The module host lends these itself while it holds modules, so the
    // command layer and the error routine beneath it need not call it:
    // the number of calls into modules now on the stack (null: none), and
    // forgetting them when an error leaves module code for good, and
    // freeing every module when the hunk their images live in is cleared.
    int (*moduleCallsRunning)(void);
    void (*abandonModuleCalls)(void);
    void (*clearModules)(void);
} comHooks_t;

extern comHooks_t com_hooks;

// Calls a hook when it is set.
#define COM_HOOK(name, ...)                                                                                  \
    do {                                                                                                     \
        if (com_hooks.name)                                                                                  \
            com_hooks.name(__VA_ARGS__);                                                                     \
    } while (0)
