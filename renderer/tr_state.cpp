// The renderer's shared records, each declared in its phase's header. They
// are defined here, in a file that calls no other renderer file, so that a
// unit reading a record forms no circle with the units that start or run
// it. Each record's reset stays with the unit that owns its life; the
// session's and the seams' have no other owner and sit beside them here,
// as does the back end's current entity, which the stage helpers read.
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_image_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"

// ---------------------------------------------------------------- renderer-wide (tr_local.h)

const rendererImports_t *ri;
rendererConfig_t glConfig;
rendererSession_t tr;
rendererSeams_t r_testSeams;

void R_ResetSession(void)
{
    memset(&tr, 0, sizeof(tr));
}

void R_ResetSeams(void)
{
    memset(&r_testSeams, 0, sizeof(r_testSeams));
}

// ---------------------------------------------------------------- front end

worldState_t trw;       // tr_world.h
frontEndView_t trv;     // tr_view_records.h
shaderRegistry_t trs;   // tr_shader_records.h
boneState_t r_tagBones; // tr_model_records.h

// ---------------------------------------------------------------- back end

rendererFrame_t rf;     // tr_backend_records.h
backEndScene_t backEnd; // tr_backend_records.h
tessBatch_t tess;       // tr_backend_records.h
// The applied OpenGL state goes with the context (the window's close clears it).
glStateCache_t glState; // tr_glstate.h
boneState_t rb_bones;   // tr_model_records.h

// ---------------------------------------------------------------- records by handle

// The registries' tables, which the registries alone fill and empty; the
// back end and the frame brackets look records up here by handle, so that
// neither calls a registry, while the registries call down into the queue
// to finish it before they change what a queued list may use.
imageTable_t r_imageTable; // tr_image_records.h
modelTable_t r_modelTable; // tr_model_records.h
skinTable_t r_skinTable;   // tr_model_records.h

int R_ImageCount(void)
{
    return r_imageTable.numImages;
}

textureImage_t *R_ImageByIndex(int index)
{
    return index >= 0 && index < r_imageTable.numImages ? r_imageTable.images[index] : NULL;
}

int R_UsedTexelCount(void)
{
    int total = 0;
    for (int i = 0; i < r_imageTable.numImages; i++) {
        const textureImage_t *image = r_imageTable.images[i];
        if (image->frameUsed == tr.frameCount - 1) {
            total += image->uploadWidth * image->uploadHeight;
        }
    }
    return total;
}

renderModel_t *R_ModelForHandle(modelHandle_t handle)
{
    if (handle < 1 || handle >= r_modelTable.numModels)
        return r_modelTable.models[0];
    return r_modelTable.models[handle];
}

renderSkin_t *R_SkinForHandle(skinHandle_t handle)
{
    if (handle < 1 || handle >= r_skinTable.numSkins)
        return r_skinTable.skins[0];
    return r_skinTable.skins[handle];
}

int R_SkinCount(void)
{
    return r_skinTable.numSkins;
}

shaderDef_t *R_GetShaderByHandle(shaderHandle_t handle)
{
    if (handle < 0 || handle >= trs.numShaders) {
        ri->Printf(PRINT_DEVELOPER, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
        return tr.defaultShader;
    }
    return trs.shaders[handle];
}

// ---------------------------------------------------------------- the back end's current entity

// What stands for the entity of world geometry (axes unused, no model).
static trRefEntity_t worldEntity;

trRefEntity_t *RB_CurrentEntity(void)
{
    return backEnd.currentEntity ? backEnd.currentEntity : &worldEntity;
}

void RB_EntityRiseDirection(float up[3])
{
    refEntity_t *e = &RB_CurrentEntity()->e;
    if (e->riseDirection[0] == 0 && e->riseDirection[1] == 0 && e->riseDirection[2] == 0)
        e->riseDirection[2] = 1;
    if (e->model)
        VectorRotate(e->riseDirection, e->axis, up);
    else
        memcpy(up, e->riseDirection, 3 * sizeof(float));
}
