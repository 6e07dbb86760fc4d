// The client's media systems around map loads: the renderer's
// registration, sound, the interface and the client game, started, stopped
// and reset with the hunk.
#include "client/client.h"
#include "include/collision_api.h"

void CL_StartSystems(void)
{
    if (!CL_Running())
        return;
    if (!cls.mediaRegistered) {
        cls.mediaRegistered = 1;
        CL_RegisterClientMedia();
    }
    if (!cls.soundStarted) {
        cls.soundStarted = 1;
        S_SystemInit();
    }
    if (!cls.soundRegistered) {
        cls.soundRegistered = 1;
        S_StartRegistration();
    }
    if (!cls.uiStarted) {
        cls.uiStarted = 1;
        CL_StartUIModule();
    }
}

void CL_StopAllSystems(void)
{
    if (!CL_Running())
        return;
    S_StopAllAndMute();
    CL_StopCGameModule();
    CL_StopUIModule();
    if (cls.rendererLoaded && cls.re.RE_Shutdown)
        cls.re.RE_Shutdown(0);
    cls.uiStarted = 0;
    cls.cgameStarted = 0;
    cls.mediaRegistered = 0;
    cls.soundRegistered = 0;
}

void CL_ResetMemory(void)
{
    SCR_ClearNesting();
    if (!CL_Running())
        return;
    CL_StopAllSystems();
    int gameFolderLeft = cls.serverGameFolderLeft;
    cls.serverGameFolderLeft = 0;
    if (Cvar_IntValue("sv_running")) {
        Hunk_RewindToMark();
    } else {
        // The search path, and the interface started next, are the
        // player's game folder again.
        if (gameFolderLeft && FS_GameFolderChanged())
            FS_Reload(conn.checksumFeed);
        Hunk_Clear();
        CM_ForgetMap();
    }
    CL_StartSystems();
}
