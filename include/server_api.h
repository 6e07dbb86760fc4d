// Calls the engine core makes into the server.
#pragma once

// Ends a running server, sending the message to its clients; nothing when
// no server runs.
void SV_ShutdownServer(const char *finalMessage);
// Shuts the server game module down when one is loaded (hunk clear).
void SV_ShutdownGameModule(void);
