// The composition root: the one layer that knows every subsystem.
#pragma once

// Lends each lower layer the entry points of the layers above it (the core's
// hooks, the server's and the client's view of each other, the sound
// system's connection state, collision's debug drawer). Start-up does it
// first; a test that drives the whole engine without start-up calls it.
void App_RegisterHooks(void);

// The process: start-up, then frames until quit.
int App_Main(int argc, char **argv);
