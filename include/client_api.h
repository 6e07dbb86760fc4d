// Calls the engine core makes into the client.
#pragma once

// Leaves the current server or demo; nothing while the client is not running.
void CL_DisconnectFromServer(int showMainMenu);
// Releases per-map memory and restarts the client's media.
void CL_ResetMemory(void);
// Shuts the whole client down; nothing when it never started.
void CL_Shutdown(void);
// Feeds printed text to the client's console.
void Con_AddText(const char *text);
// Shut the client game and user-interface modules down (hunk clear).
void CL_StopCGameModule(void);
void CL_StopUIModule(void);
// Closes every cinematic.
void CIN_CloseAll(void);
