// The renderer's single entry point and its export table; the operations
// of scenes that this renderer does not draw yet answer their defaults.
#include "renderer/tr_local.h"
#include "renderer/tr_model.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

#include <string.h>

static rendererImports_t r_imports;
static rendererExports_t r_exports;

// ---------------------------------------------------------------- scene, model and world operations

static void RE_ClearScene(void)
{
}

static void RE_AddRefEntityToScene(const refEntity_t *entity)
{
    if (!tr.registered)
        return;
    if (entity->reType < 0 || entity->reType >= RT_MAX_REF_ENTITY_TYPE)
        ri->Error(ERRLEVEL_DROP, "RE_AddRefEntityToScene: bad reType %i", entity->reType);
}

static void RE_AddPolyToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts)
{
}

static void RE_AddPolysToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts, int numPolys)
{
}

static void RE_AddLightToScene(const vector3_t origin, float intensity, float r, float g, float b, int flags)
{
}

static void RE_AddFlareToScene(const vector3_t origin, float r, float g, float b, float scale, int id, int flags)
{
}

static void RE_RenderScene(const sceneDef_t *scene)
{
    if (!tr.registered || r_norefresh->intValue)
        return;
    R_LogComment("====== RE_RenderScene =====\n");
    if (!(scene->sceneFlags & SCENEF_NO_WORLD))
        ri->Error(ERRLEVEL_DROP, "R_RenderScene: NULL worldmodel");
    tr.sceneCount++;
}

// ---------------------------------------------------------------- the entry point

rendererExports_t *R_GetRendererExports(int apiVersion, const rendererImports_t *imports)
{
    r_imports = *imports;
    ri = &r_imports;
    memset(&r_exports, 0, sizeof(r_exports));
    if (apiVersion != REF_API_VERSION) {
        ri->Printf(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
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
    r_shaderSetFog = RE_SetFog;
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
    return re;
}
