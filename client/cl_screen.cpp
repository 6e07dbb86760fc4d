// The screen refresh: each frame's screen, through the renderer's export
// table (nothing while none is loaded); the drawing is cl_draw.cpp's.
#include "client/client.h"
#include "include/ui_api.h"

// Draws a frame in layers: what the connection state calls for, then the menus, the console and
// the debug graph. SCR_UpdateScreen is the way in; it does nothing before SCR_Initialize, draws
// once or once per eye, and then ends the renderer's frame.
static int scr_initialised;
static int scr_nesting;

// ---------------------------------------------------------------- the frame

void SCR_Initialize(void)
{
    SCR_RegisterGraphSettings();
    scr_initialised = 1;
}

void SCR_DrawScreenField(int stereoFrame)
{
    if (cls.rendererLoaded && cls.re.RE_BeginFrame)
        cls.re.RE_BeginFrame(stereoFrame);

    int w = cls.rendererConfig.vidWidth, h = cls.rendererConfig.vidHeight;
    // Cross-multiplied to stay in integers: 1280x720 gives 614400 against 460800 and is cleared,
    // while 1024x768 gives 491520 on both sides and is not.
    if (cls.state != CONN_ACTIVE && w * 480 > h * 640) {
        // wider than 4:3: the menus do not cover the sides
        SCR_SetColour(textColours[0]);
        SCR_StretchPic(0, 0, (float)w, (float)h, 0, 0, 0, 0, cls.whiteShader);
        SCR_SetColour(nullptr);
    }

    if (!uivm) {
        Com_DeveloperPrint("draw screen without UI loaded\n");
        return;
    }

    // A full-screen menu hides everything else, so the state's own drawing is skipped and the menu
    // is drawn by the refresh further down.
    if (!VM_Call(uivm, UIE_IS_FULLSCREEN)) {
        switch (cls.state) {
        case CONN_DISCONNECTED:
            S_StopAll();
            VM_Call(uivm, UIE_SET_ACTIVE_MENU, UIMENU_MAIN);
            break;
        case CONN_CONNECTING:
        case CONN_CHALLENGING:
        case CONN_CONNECTED:
            VM_Call(uivm, UIE_REFRESH, cls.realtime);
            VM_Call(uivm, UIE_DRAW_CONNECT_SCREEN, 0);
            break;
        case CONN_LOADING:
        case CONN_PRIMED:
            // The connect screen is drawn after the cgame's frame, and so lies over it.
            CL_DrawCGameFrame(stereoFrame);
            VM_Call(uivm, UIE_REFRESH, cls.realtime);
            VM_Call(uivm, UIE_DRAW_CONNECT_SCREEN, 1);
            break;
        case CONN_ACTIVE:
            CL_DrawCGameFrame(stereoFrame);
            SCR_DrawRecordingNotice();
            break;
        case CONN_CINEMATIC:
            SCR_DrawFullscreenCinematic();
            break;
        default:
            Com_RaiseError(ERRLEVEL_FATAL, "SCR_DrawScreenField: bad cls.state");
        }
    }

    if ((cls.inputFocus & INPUTFOCUS_UI) && uivm)
        VM_Call(uivm, UIE_REFRESH, cls.realtime);

    // Drawn after the game and the menus, to lie on top of them.
    Con_DrawAll();

    if (SCR_GraphShown())
        SCR_PlotDebugGraph();
}

void SCR_UpdateScreen(void)
{
    if (!scr_initialised)
        return;
    // A module draw may refresh once from inside a refresh, never deeper.
    if (++scr_nesting > 2)
        Com_RaiseError(ERRLEVEL_FATAL, "SCR_UpdateScreen: recursively called");

    if (cls.rendererConfig.stereo) {
        SCR_DrawScreenField(STEREO_LEFT);
        SCR_DrawScreenField(STEREO_RIGHT);
    } else {
        SCR_DrawScreenField(STEREO_CENTER);
    }

    if (cls.rendererLoaded && cls.re.RE_EndFrame) {
        // The renderer's timings are asked for only when com_speeds is set.
        if (Cvar_IntValue("com_speeds"))
            cls.re.RE_EndFrame(&com_rendererFrontMsec, &com_rendererBackMsec);
        else
            cls.re.RE_EndFrame(nullptr, nullptr);
    }
    scr_nesting--;
}

void SCR_ClearNesting(void)
{
    // An error raised in mid-frame skips the decrement in SCR_UpdateScreen; without this reset the
    // count would stay up and later refreshes would fail as recursive.
    scr_nesting = 0;
}
