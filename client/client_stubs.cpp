// Client entry points whose own parts do not exist yet. Each is safe with
// nothing started; the part that implements one deletes it here.
#include "client/client.h"

// ---------------------------------------------------------------- screen and cinematics

void SCR_DrawFullscreenCinematic(void)
{
}

void SCR_EndFullscreenCinematic(void)
{
}

void SCR_AdvanceFullscreenCinematic(void)
{
}

void CL_PlayCinematic_f(void)
{
}

void CIN_CloseAll(void)
{
}

// ---------------------------------------------------------------- renderer

void CL_StartRenderer(void)
{
}

void CL_StopRenderer(void)
{
    cls.rendererLoaded = 0;
}

void CL_RegisterClientMedia(void)
{
}

// ---------------------------------------------------------------- user interface

vm_t *uivm;

void CL_StartUIModule(void)
{
}

void CL_StopUIModule(void)
{
    cls.uiStarted = 0;
}

int CL_UIConsoleCommand(void)
{
    return 0;
}

// ---------------------------------------------------------------- client game

vm_t *cgvm;

// Without a module the client goes straight through loading to waiting
// for its first snapshot.
void CL_InitCGame(void)
{
    Con_CloseConsole();
    cls.state = CONN_LOADING;
    cls.state = CONN_PRIMED;
}

void CL_StopCGameModule(void)
{
    cls.cgameStarted = 0;
    cls.inputFocus &= ~INPUTFOCUS_CGAME;
}

int CL_CGameConsoleCommand(void)
{
    return 0;
}

int CL_CGameForwardCall(int a, int b, int c)
{
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

void CL_DrawCGameFrame(int stereoFrame)
{
    (void)stereoFrame;
}

void CL_SaveHunkUsage(void)
{
}

static int cl_extrapolated;

static void CL_EnterActiveState(void)
{
    if (cl.snap.snapFlags & 2)
        return;
    cls.state = CONN_ACTIVE;
    cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
    cl.oldServerTime = cl.snap.serverTime;
    conn.timeDemoBaseTime = cl.snap.serverTime;
    char action[MAX_STRING_CHARS];
    Cvar_CopyStringValue("activeAction", action, sizeof(action));
    if (action[0]) {
        Cbuf_AddText(action);
        Cvar_Assign("activeAction", "");
    }
}

static void CL_TuneServerTimeDelta(void)
{
    cl.newSnapshots = 0;
    if (conn.demoPlaying)
        return;
    int newDelta = cl.snap.serverTime - cls.realtime;
    int diff = newDelta - cl.serverTimeDelta;
    if (diff < 0)
        diff = -diff;
    if (diff > 500) {
        cl.serverTimeDelta = newDelta;
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
    } else if (diff > 100) {
        cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
    } else {
        float timescale = Cvar_FloatValue("timescale");
        if (timescale == 0.0f || timescale == 1.0f) {
            if (cl_extrapolated) {
                cl_extrapolated = 0;
                cl.serverTimeDelta -= 2;
            } else {
                cl.serverTimeDelta++;
            }
        }
    }
}

// The client server time: follows the snapshots, and paces demo playback.
void CL_SetCGameTime(void)
{
    if (cls.state != CONN_ACTIVE) {
        if (cls.state != CONN_PRIMED)
            return;
        if (conn.demoPlaying) {
            if (!conn.firstDemoFrameSkipped) {
                conn.firstDemoFrameSkipped = 1;
                return;
            }
            CL_ReadDemoMessage();
        }
        if (cl.newSnapshots) {
            cl.newSnapshots = 0;
            CL_EnterActiveState();
        }
        if (cls.state != CONN_ACTIVE)
            return;
    }
    if (!cl.snap.valid)
        Com_RaiseError(ERRLEVEL_DROP, "CL_SetCGameTime: !cl.snap.valid");
    if (Cvar_IntValue("sv_running") && Cvar_IntValue("sv_paused") && Cvar_IntValue("cl_paused"))
        return;
    if (cl.snap.serverTime < cl.oldFrameServerTime) {
        if (!Ys_stricmp(cls.serverName, "localhost"))
            CL_EnterActiveState();
        else
            Com_RaiseError(ERRLEVEL_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    }
    cl.oldFrameServerTime = cl.snap.serverTime;

    if (!(conn.demoPlaying && cl_freezeDemo->intValue)) {
        int nudge = cl_timeNudge->intValue;
        nudge = nudge < -30 ? -30 : nudge > 30 ? 30 : nudge;
        cl.serverTime = cls.realtime + cl.serverTimeDelta - nudge;
        if (cl.serverTime < cl.oldServerTime)
            cl.serverTime = cl.oldServerTime;
        cl.oldServerTime = cl.serverTime;
        if (cls.realtime + cl.serverTimeDelta >= cl.snap.serverTime - 5)
            cl_extrapolated = 1;
    }
    if (cl.newSnapshots)
        CL_TuneServerTimeDelta();

    if (!conn.demoPlaying)
        return;
    if (cl_timedemo->intValue) {
        if (!conn.timeDemoStart)
            conn.timeDemoStart = Sys_ElapsedMsec();
        conn.timeDemoFrames++;
        cl.serverTime = conn.timeDemoBaseTime + conn.timeDemoFrames * 50;
    }
    while (cl.serverTime >= cl.snap.serverTime) {
        CL_ReadDemoMessage();
        if (cls.state != CONN_ACTIVE)
            return;
    }
}

// ---------------------------------------------------------------- server browser

void CL_ServerInfoPacket(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}

void CL_ServerStatusResponse(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}

void CL_ServersResponsePacket(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}

void CL_ScanLocalServers_f(void)
{
}

void CL_QueryMaster_f(void)
{
}

void CL_PingServer_f(void)
{
}

void CL_PrintServerStatus_f(void)
{
}

void CL_PrintLocalAddresses_f(void)
{
}
