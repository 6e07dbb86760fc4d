// The composition root: brings every subsystem up in a fixed order, then
// runs the program one frame at a time. It is the one place that knows all
// the layers; the layers below reach the ones above only through the hooks
// it registers (app/app_hooks.cpp).
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "core/common.h"
#include "include/client_api.h"
#include "include/collision_api.h"
#include "include/platform_api.h"
#include "include/server_api.h"

// Brings the engine up once and then runs it frame by frame without returning. App_Main builds the
// command line and calls Com_Startup, then alternates input polling with Com_RunFrame. A frame
// waits until enough time has passed, executes queued commands, and steps the server and then the
// client by the same adjusted time. The variable pointers below are filled during start-up and
// read in each frame, so Com_RunFrame must not run before Com_Startup. Both set com_abortPoint: a
// drop error ends the program during start-up but later only abandons the current frame.
#define VERSION_PRODUCT  "Kest 1.1"
#define VERSION_PLATFORM "win-x86"
#define VERSION_DATE     "Dec 17 2001"

// Event clock reading, in milliseconds, at which the last frame began; the next frame's length is
// measured from it.
static int com_previousFrameStart;

// Null until Com_Startup registers them. Com_AdjustFrameMsec tests its pointers for null, while
// Com_MinimumFrameMsec and Com_RunFrame read theirs unchecked.
static consoleVar_t *com_dedicated;
static consoleVar_t *com_maxfps;
static consoleVar_t *com_timescale;
static consoleVar_t *com_fixedtime;
static consoleVar_t *com_showtrace;
static consoleVar_t *com_viewlog;
static consoleVar_t *com_speeds;
static consoleVar_t *com_timedemo;
static consoleVar_t *com_svRunning;
static consoleVar_t *com_developer;
static consoleVar_t *com_recommendedSet;
static consoleVar_t *com_introplayed;

// ---------------------------------------------------------------- developer commands

static void Com_CmdError(void)
{
    // The command's own name counts as an argument, so "error 1" gives 2 and drops, while a bare
    // "error" gives 1 and is fatal.
    if (Cmd_ArgCount() > 1)
        Com_RaiseError(ERRLEVEL_DROP, "Testing drop error");
    Com_RaiseError(ERRLEVEL_FATAL, "Testing fatal error");
}

static void Com_CmdFreeze(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("freeze <seconds>\n");
        return;
    }
    float seconds = (float)atof(Cmd_Arg(1));
    int start = Com_EventClock();
    // Spins on the clock without yielding, so this thread does nothing else meanwhile. "freeze 2"
    // ends at the first reading more than 2000 ms after the start.
    for (;;) {
        int now = Com_EventClock();
        if ((now - start) * 0.001f > seconds)
            break;
    }
}

// A developer's way to test the crash handling of the whole process.
static void Com_CmdCrash(void)
{
    *(volatile int *)0 = 0x12345678;
}

static void Com_CmdQuit(void)
{
    Com_QuitProgram();
}

// ---------------------------------------------------------------- start-up

static int com_safeStart;

void Com_Startup(char *commandLine)
{
    App_RegisterHooks();
    Com_ConsolePrint("%s %s %s\n", VERSION_PRODUCT, VERSION_PLATFORM, VERSION_DATE);

    // A drop error has printed its text in its banner.
    if (setjmp(com_abortPoint))
        Sys_ShowFatalError("Error during initialization");

    Com_ResetPushedEvents();
    Com_StartSmallZone();
    Cvar_Startup();
    Com_SplitCommandLine(commandLine);
    ByteOrder_Init();
    Cbuf_Startup();
    // The main zone's size must come from the command line to take effect
    // at all: it is read before any other set line or script runs.
    Com_ApplyStartupSets("com_zoneMegs");
    Com_StartMainZone();
    Cmd_Startup();
    Com_ApplyStartupSets(nullptr);
    Key_RegisterCommands();
    FS_InitialStartup();
    Com_StartJournal();

    // These lines are only queued. Their order matters because a later script overrides an earlier
    // one: defaults first, then the saved configuration, then autoexec.cfg.
    Cbuf_AddText("exec default.cfg\n");
    Cbuf_AddText("exec language.cfg\n");
    // A safe start leaves out the saved configuration, and further down also the choice of a
    // recommended one; autoexec.cfg still runs.
    com_safeStart = Com_CheckSafeStart();
    FS_SetSafeStart(com_safeStart);
    if (!com_safeStart)
        Cbuf_AddText("exec kestconfig_mp.cfg\n");
    Cbuf_AddText("exec autoexec.cfg\n");
    // Executed here and not left to the first frame, so that the scripts have run before variables
    // such as dedicated and com_maxfps are registered and read below.
    Cbuf_ExecuteBuffer();

    // Applied a second time because the scripts just executed may have overwritten values given on
    // the command line, which are meant to win.
    Com_ApplyStartupSets(nullptr);

    // Chosen at start-up: a restart of the variables must not bring the
    // client up under a dedicated server (a latched default would, at the
    // next frame), nor resize what the server allotted for it.
    com_dedicated = Cvar_Get("dedicated", "0", CVF_LATCH | CVF_NORESTART);
    Com_StartHunk();
    cvar_changedFlags &= ~CVF_ARCHIVE;

    com_maxfps = Cvar_Get("com_maxfps", "85", CVF_ARCHIVE);
    Cvar_Get("com_blood", "1", CVF_ARCHIVE);
    com_developer = Cvar_Get("developer", "0", CVF_TEMP);
    Cvar_Get("logfile", "0", CVF_TEMP);
    com_timescale = Cvar_Get("timescale", "1", CVF_CHEAT | CVF_SYSTEMINFO);
    com_fixedtime = Cvar_Get("fixedtime", "0", CVF_CHEAT);
    com_showtrace = Cvar_Get("com_showtrace", "0", CVF_CHEAT);
    Cvar_Get("com_dropsim", "0", CVF_CHEAT);
    com_viewlog = Cvar_Get("viewlog", "0", CVF_CHEAT);
    com_speeds = Cvar_Get("com_speeds", "0", 0);
    com_timedemo = Cvar_Get("timedemo", "0", CVF_CHEAT);
    Cvar_Get("com_cameraMode", "0", CVF_CHEAT);
    Cvar_Get("cl_paused", "0", CVF_READONLY);
    Cvar_Get("sv_paused", "0", CVF_READONLY);
    com_svRunning = Cvar_Get("sv_running", "0", CVF_READONLY);
    Cvar_Get("cl_running", "0", CVF_READONLY);
    Cvar_Get("com_buildScript", "0", 0);
    com_introplayed = Cvar_Get("com_introplayed", "0", CVF_ARCHIVE);
    com_recommendedSet = Cvar_Get("com_recommendedSet", "0", CVF_ARCHIVE);
    Cvar_Get("com_hunkused", "0", 0);

    if (com_dedicated->intValue && !com_viewlog->intValue)
        Cvar_Assign("viewlog", "1");

    // Read once at this point: turning developer on later does not add these three commands.
    if (com_developer->intValue) {
        Cmd_AddCommand("error", Com_CmdError);
        Cmd_AddCommand("crash", Com_CmdCrash);
        Cmd_AddCommand("freeze", Com_CmdFreeze);
    }
    Cmd_AddCommandWithFlags("quit", Com_CmdQuit, CMD_ENDS_MODULES);
    Cmd_AddCommand("changeVectors", MSG_ReportChangeVectors_f);
    Cmd_AddCommand("writeconfig", Com_CmdWriteconfig);

    Cvar_Get("version", va("%s %s %s", VERSION_PRODUCT, VERSION_PLATFORM, VERSION_DATE),
             CVF_READONLY | CVF_SERVERINFO);

    Sys_Startup();
    // The mask keeps the low 16 bits, so the value lies in 0..65535 and varies with the start
    // time; a clock of 70000 gives 4464.
    Netchan_Init(Com_EventClock() & 0xffff);
    VM_Init();
    SV_InitServer();

    // Without this the first Com_RunFrame would take the start-up value for a switch of mode and
    // initialize the client a second time.
    com_dedicated->changed = 0;
    if (!com_dedicated->intValue) {
        CL_InitializeClient();
        Sys_ShowConsole(com_viewlog->intValue, 0);
    }

    com_frameStartTime = Com_EventClock();
    // The first frame is measured from here, not from clock zero.
    com_previousFrameStart = com_frameStartTime;
    Com_QueueStartupCommands();

    Cvar_Assign("r_uiFullScreen", "1");
    CL_StartSystems();
    if (!com_dedicated->intValue)
        Sys_ShowConsole(com_viewlog->intValue, 0);

    // The renderer is already up by now, so a newly chosen configuration needs the queued
    // vid_restart to take effect. The variable is archived, which limits the choice to one run.
    if (!com_recommendedSet->intValue && !com_safeStart) {
        Com_ChooseRecommendedConfig();
        Cbuf_AddText("vid_restart\n");
    }
    Cvar_Assign("com_recommendedSet", "1");

    if (!com_dedicated->intValue) {
        Cbuf_AddText("cinematic tqlogo.RoQ\n");
        if (!com_introplayed->intValue) {
            Cvar_Assign("com_introplayed", "1");
            Cvar_Assign("nextmap", "cinematic kestintro.RoQ");
        }
    }

    com_startupComplete = 1;
    Com_ConsolePrint("--- Common Initialization Complete ---\n");
}

// ---------------------------------------------------------------- the frame

int Com_AdjustFrameMsec(int msec)
{
    // A fixedtime replaces the measured time outright; otherwise timescale multiplies it and the
    // fraction is cut, so 16 ms at 0.5 becomes 8. A timescale of 0 skips the multiplication.
    if (com_fixedtime && com_fixedtime->intValue) {
        msec = com_fixedtime->intValue;
    } else if (com_timescale && com_timescale->floatValue) {
        msec = (int)(msec * com_timescale->floatValue);
    }
    // Slow motion can cut a short frame to nothing: 1 ms at 0.5 becomes 0 and is raised to 1 here,
    // so time still advances.
    if (msec < 1 && com_timescale && com_timescale->floatValue)
        msec = 1;

    int clamp;
    // Limits how far one frame may step after a stall. With a local server running, a 900 ms hitch
    // advances the game by 200 ms; a dedicated server accepts up to 5000 and reports anything
    // above 500.
    if (com_dedicated && com_dedicated->intValue) {
        if (msec > 500)
            Com_ConsolePrint("Hitch warning: %i msec frame time\n", msec);
        clamp = 5000;
    } else if (com_svRunning && com_svRunning->intValue) {
        clamp = 200;
    } else {
        clamp = 5000;
    }
    return msec < clamp ? msec : clamp;
}

// The minimum frame length in milliseconds.
static int Com_MinimumFrameMsec(void)
{
    // Integer division rounds the length down: 85 gives 11 ms, which is about 90 frames a second.
    // A value above 1000 gives 0, so the wait in Com_RunFrame ends at once.
    if (!com_dedicated->intValue && com_maxfps->intValue > 0 && !com_timedemo->intValue)
        return 1000 / com_maxfps->intValue;
    return 1;
}

void Com_RunFrame(void)
{
    // Set anew in each frame, since a jump to a point in a function that has returned is
    // undefined. After a drop error the rest of the frame is skipped, including the frame counter.
    if (setjmp(com_abortPoint)) {
        // An error may have left a module call half done.
        VM_ResetCallState();
        return;
    }

    Com_SaveConfigIfChanged();

    if (com_viewlog->changed) {
        if (com_dedicated->floatValue == 0)
            Sys_ShowConsole(com_viewlog->intValue, 0);
        com_viewlog->changed = 0;
    }

    int t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    if (com_speeds->intValue)
        t0 = Sys_ElapsedMsec();

    int minMsec = Com_MinimumFrameMsec();
    int msec;
    for (;;) {
        // Events are handled on each turn of the wait, so input is taken in while time passes.
        // Should the clock step back, the previous start follows it and msec becomes 0 instead of
        // negative.
        com_frameStartTime = Com_EventLoop();
        if (com_previousFrameStart > com_frameStartTime)
            com_previousFrameStart = com_frameStartTime;
        msec = com_frameStartTime - com_previousFrameStart;
        if (msec >= minMsec)
            break;
        // Yields only while more than 1 ms is left and spins through the last one, so as not to
        // oversleep. For an 11 ms frame it yields at 9 and spins at 10.
        if (minMsec - msec > 1)
            Sys_IdleYield();
    }

    Cbuf_ExecuteBuffer();

    com_previousFrameStart = com_frameStartTime;
    msec = Com_AdjustFrameMsec(msec);

    if (com_speeds->intValue)
        t1 = Sys_ElapsedMsec();
    SV_RunFrame(msec);

    // Placed between server and client so that a switch takes effect in this same frame: a client
    // just initialized gets its CL_RunFrame, one just shut down does not.
    if (com_dedicated->changed) {
        com_dedicated = Cvar_Get("dedicated", "0", 0);
        com_dedicated->changed = 0;
        if (!com_dedicated->intValue) {
            CL_InitializeClient();
            Sys_ShowConsole(com_viewlog->intValue, 0);
        } else {
            CL_Shutdown();
            Sys_ShowConsole(1, 1);
        }
    }

    if (!com_dedicated->intValue) {
        if (com_speeds->intValue)
            t2 = Sys_ElapsedMsec();
        // The server's frame took time, so events that arrived meanwhile, and the commands they
        // queued, are handled before the client runs.
        Com_EventLoop();
        Cbuf_ExecuteBuffer();
        if (com_speeds->intValue)
            t3 = Sys_ElapsedMsec();
        CL_RunFrame(msec);
        if (com_speeds->intValue)
            t4 = Sys_ElapsedMsec();
    }

    // Game time is taken out of the server's share and renderer time out of the client's: t1 100,
    // t2 110 and g 4 print sv 6 and gm 4. The ev figure includes the wait for the minimum frame
    // length, because t0 is read before it.
    if (com_speeds->intValue) {
        int g = com_gameMsec, f = com_rendererFrontMsec, b = com_rendererBackMsec;
        Com_ConsolePrint("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameCounter,
                         t4 - t1, t2 - t1 - g, (t1 - t0) + (t3 - t2), t4 - t3 - f - b, g, f, b);
    }

    if (com_showtrace->intValue) {
        Com_ConsolePrint("%4i traces  (%ib %ip) %4i points\n", c_traces, c_brushTraces, c_patchTraces,
                         c_pointContents);
        c_traces = 0;
        c_brushTraces = 0;
        c_patchTraces = 0;
        c_pointContents = 0;
    }

    // Once a frame, so a process killed outright loses at most this frame's lines.
    Com_LogFlush();
    com_frameCounter++;
}

// ---------------------------------------------------------------- the process

#define MAX_COMMAND_LINE 1024

// The core cuts this buffer into start-up lines and keeps pointers into it.
static char app_commandLine[MAX_COMMAND_LINE];

int App_Main(int argc, char **argv)
{
    Sys_BuildCommandLine(argc, argv, app_commandLine, sizeof(app_commandLine));
    Sys_CreateConsoleWindow();
    Sys_CatchFatalSignals();
    Sys_ElapsedMsec();
    Com_Startup(app_commandLine);
    NET_StartSockets();
    Com_ConsolePrint("Working directory: %s\n", Sys_Cwd());

    consoleVar_t *dedicated = Cvar_Find("dedicated");
    consoleVar_t *viewlog = Cvar_Find("viewlog");
    // Hides the console window created above unless a dedicated server or viewlog needs it.
    if (!(dedicated && dedicated->intValue) && !(viewlog && viewlog->intValue))
        Sys_ShowConsole(0, 0);

    Sys_RaiseGameWindow();

    for (;;) {
        // Looked up on each turn because Com_RunFrame can switch the mode. The 5 ms sleep leaves
        // processor time to others when no one is watching a game window.
        dedicated = Cvar_Find("dedicated");
        if ((dedicated && dedicated->intValue) || Sys_WindowMinimized())
            Sys_Sleep(5);
        IN_PollFrame();
        Com_RunFrame();
    }
}
