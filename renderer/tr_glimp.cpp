// The renderer's window layer over the platform's game window: driver
// choice and loading, the display mode and window, the pixel format and
// OpenGL context, the driver strings and extensions, the buffer swap and
// the close.

#include <stdio.h>
#include <string.h>

#include "core/strings.h"
#include "include/platform_api.h"
#include "renderer/tr_glimp.h"
#include "renderer/tr_gamma.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_local.h"
#include "renderer/tr_settings.h"
#include "renderer/tr_ygl.h"

// Brings OpenGL up on the platform's game window and takes it down again. GLimp_Init walks a list
// of driver names; for each, GLW_LoadDriver loads the library, then has GLW_SetDisplayMode make or
// reuse a window and a current context. After that the driver's strings are read, card defaults
// are applied and extensions are probed, in that order, since the later steps depend on the
// earlier ones. Results collect in glConfig and the ygl/ywgl pointers, while the glw_ statics
// remember what GLimp_Close has to undo. GLimp_EndFrame runs per frame in between.
#define WINDOW_TITLE "Kestrelmark"

// Set once GLW_LoadDriver has the library and cleared wherever it is unloaded again; GLimp_Close
// does nothing while it is 0.
static int glw_driverLoaded;
// Refreshed by GLW_ReadDesktop on each mode set, before the window is made: GLW_CreateWindow takes
// its default colour depth and its position limits from them.
static int glw_desktopBits, glw_desktopWidth, glw_desktopHeight;
// 1 while the display is held in full-screen mode by GLW_SetDisplayMode; it decides between
// switching, reusing and leaving that mode.
static int glw_displayChanged;

// The renderer string of the last start, archived so that GLW_ApplyCardDefaults can tell a new
// card from a known one.
consoleVar_t *r_lastValidRenderer;
consoleVar_t *r_allowSoftwareGL;
// When nonzero, GLW_LoadDriver classes a driver of whatever name as DRIVER_SYSTEM, which also
// gives it the second try at mode 3.
consoleVar_t *r_maskMinidriver;

int GLimp_WindowExists(void)
{
    return Sys_GameWindow() != nullptr;
}

// ---------------------------------------------------------------- display mode and window

static void GLW_ReadDesktop(void)
{
    if (!Sys_DesktopMode(&glw_desktopBits, &glw_desktopWidth, &glw_desktopHeight)) {
        glw_desktopBits = 32;
        glw_desktopWidth = 640;
        glw_desktopHeight = 480;
    }
}

// A question box that answers its default where no one can answer.
static int GLW_AskOkCancel(const char *title, const char *text)
{
    return Sys_AskOkCancel(title, text, 1);
}

// Depth and stencil asked of the pixel format for a colour depth.
void GLW_ChooseDepthStencil(int colorBits, int depthSetting, int stencilSetting, int *depthBits,
                            int *stencilBits)
{
    *depthBits = depthSetting;
    // A setting of 0 means choose by colour depth: 16 colour bits give 16 depth bits, 32 give 24.
    // Another setting is passed on as it is.
    if (!*depthBits)
        *depthBits = colorBits <= 16 ? 16 : 24;
    *stencilBits = stencilSetting;
    // Stencil is asked for only beside a depth buffer of at least 24 bits. Colour 16 with settings
    // 0 and 8 gives depth 16 and stencil 0; colour 32 with the same settings gives 24 and 8.
    if (*depthBits < 24)
        *stencilBits = 0;
}

// The window position: negative values raised to 0, and a window smaller
// than the desktop kept inside its right and bottom edges.
void GLW_ClampWindowPosition(int *x, int *y, int width, int height, int desktopWidth, int desktopHeight)
{
    if (*x < 0)
        *x = 0;
    if (*y < 0)
        *y = 0;
    // Both sides must be smaller than the desktop, which also keeps the results above 0. With x
    // 700, width 640 and a desktop 1024 wide, 1340 passes the edge, so x becomes 384.
    if (width < desktopWidth && height < desktopHeight) {
        if (*x + width > desktopWidth)
            *x = desktopWidth - width;
        if (*y + height > desktopHeight)
            *y = desktopHeight - height;
    }
}

// The window with a pixel format of these bits (and stereo when asked);
// 0 when the display has no such format.
static int GLW_WindowWithFormat(int x, int y, int width, int height, int fullscreen, int colorBits,
                                int depthBits, int stencilBits)
{
    ri->Printf(PRINT_ALL, "...GLW_ChoosePFD( %d, %d, %d )\n", colorBits, depthBits, stencilBits);
    return Sys_GLCreateWindow(WINDOW_TITLE, x, y, width, height, fullscreen, colorBits, depthBits,
                              stencilBits, glConfig.stereo);
}

static int GLW_CreateWindow(const char *driver, int width, int height, int colorBits, int fullscreen)
{
    // A second mode set during the same start finds the window of the first and keeps it, so
    // position, stereo and format are not chosen again; only the context check and the glConfig
    // fields below run.
    if (GLimp_WindowExists()) {
        ri->Printf(PRINT_ALL, "...window already present, CreateWindowEx skipped\n");
    } else {
        int x = 0, y = 0;
        // Only a windowed start reads the saved position; a full-screen window sits at 0, 0.
        if (!fullscreen) {
            consoleVar_t *xpos = ri->Cvar_Get("vid_xpos", "3", CVF_ARCHIVE);
            consoleVar_t *ypos = ri->Cvar_Get("vid_ypos", "22", CVF_ARCHIVE);
            x = xpos->intValue;
            y = ypos->intValue;
            GLW_ClampWindowPosition(&x, &y, width, height, glw_desktopWidth, glw_desktopHeight);
        }

        // 0 asks for the desktop's depth. It must be resolved before the depth and stencil choice,
        // which would otherwise treat 0 as a 16-bit colour depth.
        if (!colorBits)
            colorBits = glw_desktopBits;
        int depthBits, stencilBits;
        GLW_ChooseDepthStencil(colorBits, r_depthbits->intValue, r_stencilbits->intValue, &depthBits,
                               &stencilBits);
        glConfig.stereo = 0;
        if (r_stereo->intValue) {
            ri->Printf(PRINT_ALL, "...attempting to use stereo\n");
            glConfig.stereo = 1;
        }
        int made = GLW_WindowWithFormat(x, y, width, height, fullscreen, colorBits, depthBits, stencilBits);
        // Stereo is given up before any bits are, and glConfig.stereo is cleared so that the later
        // tries ask for a plain format.
        if (!made && glConfig.stereo) {
            ri->Printf(PRINT_ALL, "...failed to select stereo pixel format\n");
            glConfig.stereo = 0;
            made = GLW_WindowWithFormat(x, y, width, height, fullscreen, colorBits, depthBits, stencilBits);
        }
        // No format of these bits: once more with no stencil and at most
        // the desktop's colour depth, unless that is what was asked.
        if (!made && !(r_colorbits->intValue == glw_desktopBits && stencilBits == 0)) {
            // The depth bits stay as first chosen: 32-bit colour asked on a 16-bit desktop, with
            // both settings 0, retries as 16 colour, 24 depth and 0 stencil.
            if (colorBits > glw_desktopBits)
                colorBits = glw_desktopBits;
            made = GLW_WindowWithFormat(x, y, width, height, fullscreen, colorBits, depthBits, 0);
        }
        if (!made) {
            ri->Printf(PRINT_ALL, "...failed to find an appropriate PIXELFORMAT\n");
            return 0;
        }
        ri->Printf(PRINT_ALL, "...created window@%d,%d (%dx%d)\n", x, y, width, height);
    }

    ri->Printf(PRINT_ALL, "Initializing OpenGL driver\n");
    // A context that survives from an earlier call is kept along with its window.
    if (!Sys_GLHasContext()) {
        ri->Printf(PRINT_ALL, "...creating GL context: ");
        if (!Sys_GLCreateContext()) {
            ri->Printf(PRINT_ALL, "failed\n");
            ri->Printf(PRINT_ALL, "...failed hard\n");
            // The window goes too, so that the next attempt builds a new one instead of finding a
            // window present that has no context.
            Sys_GLDestroyWindow();
            return 0;
        }
        ri->Printf(PRINT_ALL, "succeeded\n");
        ri->Printf(PRINT_ALL, "...making context current: ");
        if (!Sys_GLMakeCurrent(1)) {
            // The context is deleted before its window, the same order GLimp_Close uses.
            Sys_GLDeleteContext();
            ri->Printf(PRINT_ALL, "failed\n");
            Sys_GLDestroyWindow();
            return 0;
        }
        ri->Printf(PRINT_ALL, "succeeded\n");
        // Every context here counts as accelerated: there are no generic formats.
        ri->Printf(PRINT_ALL, "...hardware acceleration found\n");
    }

    int r = 0, g = 0, b = 0, depth = 0, stencil = 0, stereo = 0;
    // What was granted can differ from what was asked, so glConfig is filled from the format
    // actually in use.
    Sys_GLPixelFormat(&r, &g, &b, &depth, &stencil, &stereo);
    // Sums above 16 are reported as 32: 8+8+8 is 24 and becomes 32, while 5+6+5 stays 16.
    glConfig.colorBits = r + g + b > 16 ? 32 : r + g + b;
    glConfig.depthBits = depth;
    glConfig.stencilBits = stencil;
    // A format can be accepted without stereo. The flag has to follow the real format, since
    // GLimp_EndFrame sets no swap interval while it is on.
    if (glConfig.stereo && !stereo) {
        ri->Printf(PRINT_ALL, "...failed to select stereo pixel format\n");
        glConfig.stereo = 0;
    }
    Sys_RaiseGameWindow();
    return 1;
}

static void GLW_ReadRefreshRate(void)
{
    glConfig.displayFrequency = Sys_GameWindowRefreshRate();
}

// 0 ok, 1 full screen unavailable (windowed instead), 2 failed.
static int GLW_SetDisplayMode(const char *driver, int mode, int colorBits, int fullscreen)
{
    ri->Printf(PRINT_ALL, "...setting mode %d:", mode);
    // The mode's size goes straight into glConfig, from which the window calls below take it. An
    // unknown mode ends here, before any window is touched.
    if (!R_LookupDisplayMode(&glConfig.vidWidth, &glConfig.vidHeight, &glConfig.windowAspect, mode)) {
        ri->Printf(PRINT_ALL, " invalid mode\n");
        return 2;
    }
    ri->Printf(PRINT_ALL, " %d %d %s\n", glConfig.vidWidth, glConfig.vidHeight, fullscreen ? "FS" : "W");

    GLW_ReadDesktop();
    // Asks first when the desktop depth is below 15 or exactly 24, unless the driver is the Voodoo
    // one. On a 24-bit desktop, a windowed start at 32 bits asks, full screen at 32 does not, and
    // a colour depth of 0 asks in both cases.
    if (glConfig.driverType != DRIVER_VOODOO && (glw_desktopBits < 15 || glw_desktopBits == 24) &&
        (colorBits == 0 || (!fullscreen && colorBits >= 15))) {
        if (!GLW_AskOkCancel(
                "Low Desktop Color Depth",
                "It is highly unlikely that a correct\nwindowed display can be initialized with\n"
                "the current desktop display depth.  Select\n'OK' to try anyway.  Press 'Cancel' if you\n"
                "have a 3Dfx Voodoo, Voodoo-2, or Voodoo Rush\n3D accelerator installed, or if you "
                "otherwise\n"
                "wish to quit."))
            return 2;
    }

    if (!fullscreen) {
        // Full screen is left before the window step, because a window that already exists is
        // reused there and would otherwise stay full screen.
        if (glw_displayChanged)
            Sys_LeaveFullscreen();
        glw_displayChanged = 0;
        if (!GLW_CreateWindow(driver, glConfig.vidWidth, glConfig.vidHeight, colorBits, 0))
            return 2;
        GLW_ReadRefreshRate();
        glConfig.fullscreen = 0;
        return 0;
    }

    if (!colorBits)
        ri->Printf(PRINT_ALL, "...using desktop display depth of %d\n", glw_desktopBits);
    else
        ri->Printf(PRINT_ALL, "...using colorsbits of %d\n", colorBits);
    // The display is already switched, so only the window and context are checked or made.
    if (glw_displayChanged) {
        ri->Printf(PRINT_ALL, "...already fullscreen, avoiding redundant CDS\n");
        if (!GLW_CreateWindow(driver, glConfig.vidWidth, glConfig.vidHeight, colorBits, 1)) {
            ri->Printf(PRINT_ALL, "...restoring display settings\n");
            glw_displayChanged = 0;
            return 2;
        }
    } else {
        // The window system changes the display as it makes the full-screen
        // window.
        int made = GLW_CreateWindow(driver, glConfig.vidWidth, glConfig.vidHeight, colorBits, 1);
        ri->Printf(PRINT_ALL, "...calling CDS: ");
        if (!made ||
            !Sys_SetFullscreenMode(glConfig.vidWidth, glConfig.vidHeight, r_displayRefresh->intValue)) {
            ri->Printf(PRINT_ALL, "failed, DISP_CHANGE_FAILED\n");
            ri->Printf(PRINT_ALL, "...restoring display settings\n");
            // Falls back to a window. If one was made and only the switch failed, it is taken out
            // of full screen; if none was made, a windowed one is tried, and its failure turns the
            // result from 1 into 2.
            if (GLimp_WindowExists())
                Sys_LeaveFullscreen();
            else if (!GLW_CreateWindow(driver, glConfig.vidWidth, glConfig.vidHeight, colorBits, 0))
                return 2;
            GLW_ReadRefreshRate();
            glConfig.fullscreen = 0;
            return 1;
        }
        ri->Printf(PRINT_ALL, "ok\n");
        // Set only after the switch succeeded, so a later windowed mode set knows there is
        // something to leave.
        glw_displayChanged = 1;
    }
    GLW_ReadRefreshRate();
    glConfig.fullscreen = fullscreen;
    return 0;
}

// ---------------------------------------------------------------- driver

static int GLW_LoadDriver(const char *name)
{
    // The name is matched in lower case on a copy, while the loader and the log get it as given.
    char lower[1024];
    Ys_strncpyz(lower, name, sizeof(lower));
    Ys_strlwr(lower);
    // A substring test, so a path that contains "opengl32" counts as well. The class matters
    // below: only DRIVER_SYSTEM gets a second mode.
    if (strstr(lower, "opengl32") || r_maskMinidriver->intValue) {
        glConfig.driverType = DRIVER_SYSTEM;
    } else {
        ri->Printf(PRINT_ALL, "...assuming '%s' is a standalone driver\n", name);
        glConfig.driverType = strstr(lower, "3dfxvgl") ? DRIVER_VOODOO : DRIVER_STANDALONE;
    }
    Sys_GLDriverSplash(1);

    if (!YGL_Load(name)) {
        YGL_Unload();
        return 0;
    }
    // Set before the mode is tried, because from here on the library is loaded and each failing
    // path that unloads it must clear the flag again.
    glw_driverLoaded = 1;

    int result = GLW_SetDisplayMode(name, r_mode->intValue, r_colorbits->intValue, r_fullscreen->intValue);
    if (result == 0) {
        // For this driver class glConfig reports full screen even when r_fullscreen asked for a
        // window.
        if (glConfig.driverType == DRIVER_VOODOO)
            glConfig.fullscreen = 1;
        return 1;
    }
    if (result == 1)
        ri->Printf(PRINT_ALL, "...WARNING: fullscreen unavailable in this mode\n");
    else
        ri->Printf(PRINT_ALL, "...WARNING: could not set the given mode (%d)\n", r_mode->intValue);

    // Other drivers get no second mode: unloading and returning 0 lets GLW_StartDriver go on to
    // the next name.
    if (glConfig.driverType != DRIVER_SYSTEM) {
        YGL_Unload();
        glw_driverLoaded = 0;
        return 0;
    }
    // The settings already were the fallback's own (mode 3, 16 bits, full screen), so trying them
    // again is pointless. The windowed result is accepted if a window exists.
    if (r_colorbits->intValue == 16 && r_fullscreen->intValue && r_mode->intValue == 3)
        return GLimp_WindowExists();
    // Last resort for the system driver. Here only a true full-screen result counts; a windowed
    // one (1) is reported and ends in failure like 2.
    result = GLW_SetDisplayMode(name, 3, 16, 1);
    if (result == 0)
        return 1;
    if (result == 1)
        ri->Printf(PRINT_ALL, "...WARNING: fullscreen unavailable in this mode\n");
    else
        ri->Printf(PRINT_ALL, "...WARNING: could not set the given mode (%d)\n", 3);
    YGL_Unload();
    glw_driverLoaded = 0;
    return 0;
}

// The fallback order: every other name tries "3dfxvgl" then "opengl32",
// and no name is tried twice. loader is GLW_LoadDriver outside tests.
int GLW_StartDriver(int (*loader)(const char *name))
{
    // A copy, so the first entry of the order does not hang on the setting's text, which is
    // reassigned below.
    char first[256];
    Ys_strncpyz(first, r_glDriver->text, sizeof(first));
    const char *order[3] = { first, nullptr, nullptr };
    // The comparison ignores case, so "OpenGL32" yields the order "OpenGL32", "3dfxvgl" and does
    // not try the system driver twice.
    if (!Ys_stricmp(first, "opengl32")) {
        order[1] = "3dfxvgl";
    } else if (!Ys_stricmp(first, "3dfxvgl")) {
        order[1] = "opengl32";
    } else {
        order[1] = "3dfxvgl";
        order[2] = "opengl32";
    }
    for (int i = 0; i < 3 && order[i]; i++) {
        if (loader(order[i])) {
            // The setting is rewritten only when a fallback won, so the next start begins with the
            // name that worked.
            if (i > 0)
                ri->Cvar_Assign("r_glDriver", order[i]);
            // Cleared on success so that no earlier change of the name stays pending once a driver
            // runs.
            r_glDriver->changed = 0;
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- strings, card defaults, extensions

// Card defaults and class from the driver's renderer string.
void GLW_ApplyCardDefaults(const char *rendererString)
{
    char lower[1024];
    Ys_strncpyz(lower, rendererString, sizeof(lower));
    Ys_strlwr(lower);
    // Only a renderer other than the last one resets these settings; on the same card the user's
    // own choices survive a restart.
    if (Ys_stricmp(rendererString, r_lastValidRenderer->text)) {
        glConfig.hardwareType = HARDWARE_GENERIC;
        ri->Cvar_Assign("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
        // This card gets r_picmip 2 and skips the tests below; other new cards get 1, and some of
        // them a further adjustment.
        if (strstr(lower, "voodoo graphics/1 tmu/2 mb")) {
            ri->Cvar_Assign("r_picmip", "2");
        } else {
            ri->Cvar_Assign("r_picmip", "1");
            if (strstr(lower, "rage 128") || strstr(lower, "rage128"))
                ri->Cvar_Assign("r_finish", "0");
            else if (strstr(lower, "savage3d") || strstr(lower, "s3 savage4"))
                ri->Cvar_Assign("r_textureMode", "GL_LINEAR_MIPMAP_LINEAR");
        }
    }
    // Runs on each start, and the first match wins. The empty branches end the search with the
    // class unchanged, so their order relative to the later tests matters.
    if (strstr(lower, "banshee") || strstr(lower, "voodoo3"))
        glConfig.hardwareType = HARDWARE_VOODOO_BANSHEE;
    else if (strstr(lower, "voodoo graphics/1 tmu/2 mb") || strstr(lower, "glzicd"))
        ;
    else if (strstr(lower, "rage pro") || strstr(lower, "ragepro"))
        glConfig.hardwareType = HARDWARE_RAGEPRO;
    else if (strstr(lower, "rage 128"))
        ;
    else if (strstr(lower, "permedia2"))
        glConfig.hardwareType = HARDWARE_PERMEDIA2;
    else if (strstr(lower, "riva 128"))
        glConfig.hardwareType = HARDWARE_RIVA128;
    else if (strstr(lower, "matrox"))
        ri->Cvar_Assign("r_allowExtensions", "0");

    // Unlike the defaults above, this is set again on each start, so a user's own
    // r_highQualityVideo does not last.
    int high = strstr(lower, "geforce") || strstr(lower, "ge-force") || strstr(lower, "radeon") ||
               strstr(lower, "nv20") || strstr(lower, "nv30") || strstr(lower, "quadro");
    ri->Cvar_Assign("r_highQualityVideo", high ? "1" : "0");
    ri->Cvar_Assign("r_lastValidRenderer", rendererString);
}

// One probe's verdict: an extension missing or turned off is reported
// here; one to use is reported by the caller, which may check more first.
static int GLW_ExtensionWanted(int present, const char *name, int allowed)
{
    // Absence is reported before the setting is looked at, so "ignoring" in the log means the
    // driver does have the extension.
    if (!present) {
        ri->Printf(PRINT_ALL, "...%s not found\n", name);
        return 0;
    }
    if (!allowed) {
        ri->Printf(PRINT_ALL, "...ignoring %s\n", name);
        return 0;
    }
    return 1;
}

static int GLW_Has(const char *extensions, const char *name)
{
    // A plain substring search, which is why the shorter "EXT_texture_env_add" is found inside
    // "GL_EXT_texture_env_add".
    return strstr(extensions, name) != nullptr;
}

static void GLW_InitMultitexture(void)
{
    yglMultiTexCoord2fARB = (void (*)(GLenum, GLfloat, GLfloat))YGL_ExtensionSymbol("glMultiTexCoord2fARB");
    yglActiveTextureARB = (void (*)(GLenum))YGL_ExtensionSymbol("glActiveTextureARB");
    yglClientActiveTextureARB = (void (*)(GLenum))YGL_ExtensionSymbol("glClientActiveTextureARB");
    if (!yglActiveTextureARB)
        return;
    // Starts at 0 so that a query that writes nothing counts as too few units.
    GLint units = 0;
    yglGetIntegerv(0x84E2 /* GL_MAX_TEXTURE_UNITS_ARB */, &units);
    glConfig.textureUnits = units;
    if (units > 1) {
        ri->Printf(PRINT_ALL, "...using GL_ARB_multitexture\n");
        return;
    }
    // Cleared again because a single unit cannot multitexture, and a null pointer is how the
    // extension shows as unused.
    yglMultiTexCoord2fARB = nullptr;
    yglActiveTextureARB = nullptr;
    yglClientActiveTextureARB = nullptr;
    ri->Printf(PRINT_ALL, "...not using GL_ARB_multitexture, < 2 texture units\n");
}

// The extension probes, searched in the driver's whole extension string
// (the copy in glConfig is cut at 1023 characters).
void GLW_InitExtensions(const char *extensions)
{
    if (!r_allowExtensions->intValue) {
        ri->Printf(PRINT_ALL, "*** IGNORING OPENGL EXTENSIONS ***\n");
        return;
    }
    ri->Printf(PRINT_ALL, "Initializing OpenGL extensions\n");

    glConfig.textureCompression = TEXTURE_COMPRESSION_NONE;
    if (GLW_ExtensionWanted(GLW_Has(extensions, "GL_EXT_texture_compression_s3tc"),
                            "GL_EXT_texture_compression_s3tc", r_ext_compressed_textures->intValue)) {
        glConfig.textureCompression = TEXTURE_COMPRESSION_S3TC;
        ri->Printf(PRINT_ALL, "...using GL_EXT_texture_compression_s3tc\n");
    }

    glConfig.textureEnvAdd = 0;
    if (GLW_ExtensionWanted(GLW_Has(extensions, "EXT_texture_env_add"), "GL_EXT_texture_env_add",
                            r_ext_texture_env_add->intValue)) {
        glConfig.textureEnvAdd = 1;
        ri->Printf(PRINT_ALL, "...using GL_EXT_texture_env_add\n");
    }

    // The window system's swap control is always there.
    ywglSwapIntervalEXT = GLimp_WindowExists() ? Sys_GLSetSwapInterval : nullptr;
    if (ywglSwapIntervalEXT) {
        ri->Printf(PRINT_ALL, "...using WGL_EXT_swap_control\n");
        // Marks the setting as changed so that the first GLimp_EndFrame applies the interval to
        // the new context.
        r_swapInterval->changed = 1;
    } else {
        ri->Printf(PRINT_ALL, "...WGL_EXT_swap_control not found\n");
    }

    // Cleared before the probe, so that a missing or disabled extension leaves null instead of a
    // pointer from an earlier driver.
    yglMultiTexCoord2fARB = nullptr;
    yglActiveTextureARB = nullptr;
    yglClientActiveTextureARB = nullptr;
    if (GLW_ExtensionWanted(GLW_Has(extensions, "GL_ARB_multitexture"), "GL_ARB_multitexture",
                            r_ext_multitexture->intValue))
        GLW_InitMultitexture();

    yglLockArraysEXT = nullptr;
    yglUnlockArraysEXT = nullptr;
    // A Riva 128 is treated as lacking the extension and logged as "not found". This relies on
    // GLW_ApplyCardDefaults having set the hardware class first.
    if (GLW_ExtensionWanted(GLW_Has(extensions, "GL_EXT_compiled_vertex_array") &&
                                glConfig.hardwareType != HARDWARE_RIVA128,
                            "GL_EXT_compiled_vertex_array", r_ext_compiled_vertex_array->intValue)) {
        ri->Printf(PRINT_ALL, "...using GL_EXT_compiled_vertex_array\n");
        yglLockArraysEXT = (void (*)(GLint, GLsizei))YGL_ExtensionSymbol("glLockArraysEXT");
        yglUnlockArraysEXT = (void (*)(void))YGL_ExtensionSymbol("glUnlockArraysEXT");
        // Both entry points are needed as a pair, so a driver that lists the extension but lacks
        // either one is a fatal error.
        if (!yglLockArraysEXT || !yglUnlockArraysEXT)
            ri->Error(ERRLEVEL_FATAL, "bad getprocaddress");
    }

    // The 3Dfx gamma extension does not exist here: even a wanted one is
    // left unused.
    ywglGetDeviceGammaRamp3DFX = nullptr;
    ywglSetDeviceGammaRamp3DFX = nullptr;
    // Called for its log lines alone; the verdict is dropped.
    GLW_ExtensionWanted(GLW_Has(extensions, "WGL_3DFX_gamma_control"), "WGL_3DFX_gamma_control",
                        !r_ignorehwgamma->intValue && r_ext_gamma_control->intValue);
}

static void GLW_CopyString(char *out, GLenum name)
{
    // glGetString can return null, which is stored as an empty string. The copy is cut to the size
    // of the glConfig fields.
    const char *text = (const char *)yglGetString(name);
    Ys_strncpyz(out, text ? text : "", RENDERER_STRING_CHARS);
}

void GLimp_Init(void)
{
    // The default text matches no real renderer string, so a first start takes the new-card path
    // in GLW_ApplyCardDefaults.
    r_lastValidRenderer = ri->Cvar_Get("r_lastValidRenderer", "(uninitialized)", CVF_ARCHIVE);
    ri->Printf(PRINT_ALL, "Initializing OpenGL subsystem\n");

    if (!Sys_StartVideo())
        ri->Error(ERRLEVEL_FATAL, "No display to open the game window on: %s", Sys_VideoError());

    r_allowSoftwareGL = ri->Cvar_Get("r_allowSoftwareGL", "0", CVF_LATCH);
    r_maskMinidriver = ri->Cvar_Get("r_maskMinidriver", "0", CVF_LATCH);

    // Must come before GLW_StartDriver, which takes its first name from r_glDriver.
    if (r_glIgnoreWicked3D->intValue)
        ri->Cvar_Assign("r_glDriver", "opengl32");

    if (!GLW_StartDriver(GLW_LoadDriver))
        ri->Error(ERRLEVEL_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");

    // glGetString needs a current context, so the strings can be read only after the driver has
    // started.
    GLW_CopyString(glConfig.vendorString, GL_VENDOR);
    GLW_CopyString(glConfig.rendererString, GL_RENDERER);
    GLW_CopyString(glConfig.versionString, GL_VERSION);
    GLW_CopyString(glConfig.extensionsString, GL_EXTENSIONS);

    // Goes before the extension probes: it can turn r_allowExtensions off for a Matrox card and
    // sets the class the vertex array probe checks.
    GLW_ApplyCardDefaults(glConfig.rendererString);
    const char *extensions = (const char *)yglGetString(GL_EXTENSIONS);
    GLW_InitExtensions(extensions ? extensions : "");
    GLW_ProbeHardwareGamma();
}

void GLimp_EndFrame(void)
{
    // The interval is sent only after a change, not each frame. The flag is cleared even when
    // stereo or a missing swap control keeps it from being applied.
    if (r_swapInterval->changed) {
        r_swapInterval->changed = 0;
        if (!glConfig.stereo && ywglSwapIntervalEXT)
            ywglSwapIntervalEXT(r_swapInterval->intValue);
    }
    // With GL_FRONT the drawing goes straight to the visible buffer, so there is nothing to swap.
    if (Ys_stricmp(r_drawBuffer->text, "GL_FRONT"))
        Sys_GLSwapBuffers();
    YGL_SetLogging(r_logFile->intValue);
}

void GLimp_Close(void)
{
    // Makes a second close harmless, as the flag is cleared at the end.
    if (!glw_driverLoaded)
        return;
    ri->Printf(PRINT_ALL, "Shutting down OpenGL subsystem\n");
    // Gamma is restored first, while the window and context still exist.
    GLW_RestoreGamma();
    if (Sys_GLHasContext()) {
        // The context is released before it is deleted, and both happen before the window it draws
        // to is destroyed.
        int ok = Sys_GLMakeCurrent(0);
        ri->Printf(PRINT_ALL, "...wglMakeCurrent( NULL, NULL ): %s\n", ok ? "success" : "failed");
        Sys_GLDeleteContext();
        ri->Printf(PRINT_ALL, "...deleting GL context: %s\n", "success");
    }
    if (GLimp_WindowExists()) {
        ri->Printf(PRINT_ALL, "...destroying window\n");
        Sys_GLDestroyWindow();
    }
    YGL_CloseLog();
    // No mode call is made at this point; only the flag is reset, so that the next start does not
    // believe it is already full screen.
    if (glw_displayChanged) {
        ri->Printf(PRINT_ALL, "...resetting display\n");
        glw_displayChanged = 0;
    }
    YGL_Unload();
    glw_driverLoaded = 0;
    // The next start reads some fields before setting them, such as the hardware class on an
    // unchanged card, so they must begin at zero.
    memset(&glConfig, 0, sizeof(glConfig));
    // The cached state described the deleted context and would be wrong for a new one.
    GL_ResetStateCache();
}
