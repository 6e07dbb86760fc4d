// The renderer's single entry point and its export table.

#include <string.h>
#include "renderer/tr_backend.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_font.h"
#include "renderer/tr_init.h"
#include "renderer/tr_local.h"
#include "renderer/tr_marks.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_skin.h"
#include "renderer/tr_worldspawn.h"

// Connects the renderer to its host through two static tables. R_GetRendererExports copies the
// host's functions into r_imports, points the global ri at that copy, and returns r_exports filled
// with the renderer's own functions. It has to be called before anything that uses ri, and the
// returned pointer refers to storage that a later call clears and fills again.
static rendererImports_t r_imports;
static rendererExports_t r_exports;

// ---------------------------------------------------------------- the entry point

rendererExports_t *R_GetRendererExports(int apiVersion, const rendererImports_t *imports)
{
    // The table is copied, so the caller's structure need not outlive the call. This comes before
    // the version check because the mismatch message is printed through ri.
    r_imports = *imports;
    ri = &r_imports;
    // Entries not assigned below stay null, and after a version mismatch the whole table does.
    memset(&r_exports, 0, sizeof(r_exports));
    if (apiVersion != REF_API_VERSION) {
        ri->Printf(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION,
                   apiVersion);
        // The caller must test for null; ri still points at the copied imports.
        return nullptr;
    }
    rendererExports_t *re = &r_exports;
    re->RE_Shutdown = RE_Shutdown;
    re->RE_StartRegistration = RE_StartRegistration;
    re->RE_RegisterModel = RE_RegisterModel;
    re->RE_RegisterSkin = RE_RegisterSkin;
    re->RE_RegisterShader = RE_RegisterShader;
    re->RE_RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re->RE_RegisterFont = RE_RegisterFont;
    re->RE_LoadWorldMap = RE_LoadWorldMap;
    re->RE_SkinModelName = RE_SkinModelName;
    re->RE_ModelSurfaceShader = RE_ModelSurfaceShader;
    re->RE_SetExternalVisData = RE_SetExternalVisData;
    re->RE_FinishRegistration = RE_FinishRegistration;
    re->RE_ClearScene = RE_ClearScene;
    re->RE_AddRefEntityToScene = RE_AddRefEntityToScene;
    re->RE_AddPolyToScene = RE_AddPolyToScene;
    re->RE_AddPolysToScene = RE_AddPolysToScene;
    re->RE_AddLightToScene = RE_AddLightToScene;
    re->RE_AddFlareToScene = RE_AddFlareToScene;
    re->RE_SetFog = RE_SetFog;
    re->RE_RenderScene = RE_RenderScene;
    re->RE_SetColor = RE_SetColor;
    re->RE_StretchPic = RE_StretchPic;
    re->RE_RotatedPic = RE_RotatedPic;
    re->RE_StretchPicFade = RE_StretchPicFade;
    re->Draw_StretchRaw = Draw_StretchRaw;
    re->RE_LoadCinematicFrame = RE_LoadCinematicFrame;
    re->RE_BeginFrame = RE_BeginFrame;
    re->RE_EndFrame = RE_EndFrame;
    re->RE_MarkFragments = RE_MarkFragments;
    re->RE_InterpolateTag = RE_InterpolateTag;
    re->RE_GetModelBox = RE_GetModelBox;
    re->R_RemapShader = R_RemapShader;
    re->RE_GetEntityToken = RE_GetEntityToken;
    re->RE_RegisterShaderOrDefault = RE_RegisterShaderOrDefault;
    return re;
}
