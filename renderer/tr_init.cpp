// Renderer start and shutdown: settings and commands, the display-mode
// table, the wave and noise tables, the default OpenGL state, and the
// "gfxinfo" and "modelist" commands.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/strings.h"
#include "include/platform_api.h"
#include "renderer/tr_init.h"
#include "renderer/tr_backend.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_crop.h"
#include "renderer/tr_flares.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_font.h"
#include "renderer/tr_gamma.h"
#include "renderer/tr_glimp.h"
#include "renderer/tr_glsetup.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image.h"
#include "renderer/tr_kept.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model.h"
#include "renderer/tr_noise.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_settings.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_shots.h"
#include "renderer/tr_skin.h"
#include "renderer/tr_wave.h"

// ---------------------------------------------------------------- settings and commands

// The renderer's commands, registered at each start and removed at shutdown.
typedef struct {
    const char *name;
    void (*handler)(void);
} rendererCommand_t;

static const rendererCommand_t r_commands[] = {
    { "imagelist", R_ListImagesCmd },
    { "shaderlist", R_ListShadersCmd },
    { "modelist", R_ListModesCmd },
    { "screenshot", R_ScreenshotCmd },
    { "screenshotJPEG", R_ScreenshotJPEGCmd },
    { "gfxinfo", R_GfxInfoCmd },
    { "cropimages", R_CropImages_f },
    { "skinlist", R_SkinListCmd },
    { "modellist", R_ModelListCmd },
    { "taginfo", R_TagInfoCmd },
};

void R_RegisterSettings(void)
{
    // Both are forced before they are registered, so that neither can be
    // switched on from a configuration file.
    ri->Cvar_Assign("r_cacheShaders", "0");
    ri->Cvar_Assign("r_flareFade", "5");
#define R_REGISTER_SETTING(var, name, def, flags) var = ri->Cvar_Get(name, def, flags);
    R_SETTINGS(R_REGISTER_SETTING)
#undef R_REGISTER_SETTING
    R_ClampSetting(r_picmip, 0, 16, 1);
    R_ClampSetting(r_displayRefresh, 0, 200, 1);
    R_ClampSetting(r_znear, 0.001f, 200, 1);
    for (const rendererCommand_t &c : r_commands)
        ri->Cmd_AddCommand(c.name, c.handler);
}

// ---------------------------------------------------------------- OpenGL state

// The image registry's texture filters are applied on each unit in turn
// between the back end's state pieces.
void GL_ApplyDefaultState(void)
{
    GL_ApplyDefaultDrawState();
    if (GL_HasMultitexture()) {
        GL_SelectTexture(1);
        R_SetTextureMode(r_textureMode->text);
        GL_TexEnv(GL_MODULATE);
        GL_SetTexturing(0);
        GL_SelectTexture(0);
    }
    GL_SetTexturing(1);
    R_SetTextureMode(r_textureMode->text);
    GL_TexEnv(GL_MODULATE);
    GL_ApplyDefaultRasterState();
}

// The screenshot code's frame-buffer read, from the live context. With the
// render thread the context is the back end's between frames: what it was
// given is finished and the context taken back first.
static void R_ReadPixelsFromContext(int x, int y, int width, int height, int rgba, uint8_t *out)
{
    R_FinishCommands();
    RB_ReadPixels(x, y, width, height, rgba, out);
}

// ---------------------------------------------------------------- gfxinfo

void R_GfxInfoCmd(void)
{
    static const char *enablestrings[] = { "disabled", "enabled" };
    consoleVar_t *cpu = ri->Cvar_Get("sys_cpustring", "", 0);
    ri->Printf(PRINT_ALL, "\nGL_VENDOR: %s\n", glConfig.vendorString);
    ri->Printf(PRINT_ALL, "GL_RENDERER: %s\n", glConfig.rendererString);
    ri->Printf(PRINT_ALL, "GL_VERSION: %s\n", glConfig.versionString);
    ri->Printf(PRINT_ALL, "GL_EXTENSIONS: %s\n", glConfig.extensionsString);
    ri->Printf(PRINT_ALL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
    ri->Printf(PRINT_ALL, "GL_MAX_ACTIVE_TEXTURES_ARB: %d\n", glConfig.textureUnits);
    ri->Printf(PRINT_ALL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
               glConfig.depthBits, glConfig.stencilBits);
    ri->Printf(PRINT_ALL, "MODE: %d, %d x %d %s hz:", r_mode->intValue, glConfig.vidWidth, glConfig.vidHeight,
               r_fullscreen->intValue == 1 ? "fullscreen" : "windowed");
    if (glConfig.displayFrequency)
        ri->Printf(PRINT_ALL, "%d\n", glConfig.displayFrequency);
    else
        ri->Printf(PRINT_ALL, "N/A\n");
    if (glConfig.hardwareGamma)
        ri->Printf(PRINT_ALL, "GAMMA: hardware w/ %d overbright bits\n", tr.overbrightBits);
    else
        ri->Printf(PRINT_ALL, "GAMMA: software w/ %d overbright bits\n", tr.overbrightBits);
    ri->Printf(PRINT_ALL, "CPU: %s\n", cpu->text);
    ri->Printf(PRINT_ALL, "rendering primitives: ");
    int primitives = r_primitives->intValue;
    if (primitives == 0)
        primitives = GL_HasLockArrays() ? 2 : 1;
    if (primitives == -1)
        ri->Printf(PRINT_ALL, "none\n");
    else if (primitives == 2)
        ri->Printf(PRINT_ALL, "single glDrawElements\n");
    else if (primitives == 1)
        ri->Printf(PRINT_ALL, "multiple glArrayElement\n");
    else if (primitives == 3)
        ri->Printf(PRINT_ALL, "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n");
    ri->Printf(PRINT_ALL, "texturemode: %s\n", r_textureMode->text);
    ri->Printf(PRINT_ALL, "picmip: %d\n", r_picmip->intValue);
    ri->Printf(PRINT_ALL, "texture bits: %d\n", r_texturebits->intValue);
    ri->Printf(PRINT_ALL, "multitexture: %s\n", enablestrings[GL_HasMultitexture()]);
    ri->Printf(PRINT_ALL, "compiled vertex arrays: %s\n", enablestrings[GL_HasLockArrays()]);
    ri->Printf(PRINT_ALL, "texenv add: %s\n", enablestrings[glConfig.textureEnvAdd != 0]);
    ri->Printf(PRINT_ALL, "compressed textures: %s\n", enablestrings[glConfig.textureCompression != 0]);
    if (r_vertexLight->intValue || glConfig.hardwareType == HARDWARE_PERMEDIA2)
        ri->Printf(PRINT_ALL, "HACK: using vertex lightmap approximation\n");
    if (glConfig.hardwareType == HARDWARE_RAGEPRO)
        ri->Printf(PRINT_ALL, "HACK: ragePro approximations\n");
    if (glConfig.hardwareType == HARDWARE_RIVA128)
        ri->Printf(PRINT_ALL, "HACK: riva128 approximations\n");
    if (glConfig.smpActive)
        ri->Printf(PRINT_ALL, "Using dual processor acceleration\n");
    if (r_finish->intValue)
        ri->Printf(PRINT_ALL, "Forcing glFinish\n");
}

// ---------------------------------------------------------------- start and shutdown

void R_Init(void)
{
    ri->Printf(PRINT_ALL, "----- R_Init -----\n");
    R_ResetSession();
    // The last registration's images are gone or kept by now; the default
    // state below must not bind a record of a cleared hunk.
    R_ForgetImageTable();
    R_ClearBackEndState();
    ByteOrder_Init();
    R_BuildWaveTables(&tr.waves);
    R_Hunk_Begin();
    R_BuildFogTable();
    R_BuildNoiseTables();
    R_RegisterSettings();

    rf.maxPolysInUse = r_maxpolys->intValue < 4096 ? 4096 : r_maxpolys->intValue;
    rf.maxPolyVertsInUse = r_maxpolyverts->intValue < 8192 ? 8192 : r_maxpolyverts->intValue;
    R_AllocFrameData(rf.maxPolysInUse, rf.maxPolyVertsInUse, r_smp->intValue ? 2 : 1);
    R_SwapFrameData();

    if (glConfig.vidWidth == 0) {
        GLimp_Init();
        glConfig.maxTextureSize = GL_MaxTextureSize();
    }
    r_testSeams.readPixels = R_ReadPixelsFromContext;
    r_testSeams.loadGammaRamps = GLW_SetGammaRamp;
    R_StartRenderThread();
    R_GfxInfoCmd();

    GL_ApplyDefaultState();

    R_InitImageTable();
    R_StartShaders();
    R_CreateDefaultSkin();
    R_InitModelTable();
    R_StartFonts();

    int err = GL_TakeError();
    if (err != GL_NO_ERROR)
        ri->Printf(PRINT_ALL, "glGetError() = 0x%x\n", err);
    ri->Printf(PRINT_ALL, "----- finished R_Init -----\n");
}

void RE_Shutdown(int destroyWindow)
{
    ri->Printf(PRINT_ALL, "RE_Shutdown( %i )\n", destroyWindow);
    static const char *removed[] = { "modellist",   "screenshotJPEG", "screenshot", "imagelist",
                                     "shaderlist",  "skinlist",       "gfxinfo",    "modelist",
                                     "shaderstate", "taginfo",        "cropimages" };
    for (const char *name : removed)
        ri->Cmd_DeleteCommand(name);

    R_StopRenderThread();
    // What an earlier level kept and this one did not take back goes first.
    R_ReleaseAllKept();
    if (tr.registered) {
        if (r_cache->intValue && !destroyWindow) {
            R_StopRenderThread();
            R_KeepModels();
            R_KeepShadersForNextMap();
            // Images are kept whole, records off the hunk, or not at all:
            // what is not kept goes now, textures included.
            if (!R_KeepImages())
                R_DeleteAllImages();
        } else {
            R_FinishCommands();
            R_StopRenderThread();
            R_DeleteAllImages();
        }
    }
    R_StopFonts();
    // The world lives on the hunk the level's end clears.
    R_ForgetWorld();

    if (destroyWindow) {
        GLimp_Close();
        // The fog switch it mirrors went with the context; the modules
        // that set the fogs start again with the window.
        R_ResetGlobalFog();
        R_Hunk_Free();
        R_FreeScratchBuffers();
        ri->ZoneFreeAll();
    }
    tr.registered = 0;
}

void RE_StartRegistration(rendererConfig_t *config)
{
    R_Init();
    *config = glConfig;
    R_FinishCommands();
    R_ClearFlareList();
    tr.registered = 1;
    // The frame's first command is an empty picture: the first 2D drawing
    // finds the back end in its 2D projection with the default shader.
    RE_StretchPic(0, 0, 0, 0, 0, 0, 1, 1, 0);
}

void RE_FinishRegistration(void)
{
    R_FinishCommands();
    if (!Sys_PhysicalMemoryIsLow())
        RB_ImageGrid();
}
