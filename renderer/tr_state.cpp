// The renderer's shared records, each declared in its phase's header. They
// are defined here, in a file that calls no other renderer file, so that a
// unit reading a record forms no circle with the units that start or run
// it. Each record's reset stays with the unit that owns its life; the
// session's and the seams' have no other owner and sit beside them here,
// as does the back end's current entity, which the stage helpers read.
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_model.h"
#include "renderer/tr_shader.h"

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
frontEndView_t trv;     // tr_view.h
shaderRegistry_t trs;   // tr_shader.h
boneState_t r_tagBones; // tr_model.h

// ---------------------------------------------------------------- back end

rendererFrame_t rf;     // tr_backend.h
backEndScene_t backEnd; // tr_backend.h
tessBatch_t tess;       // tr_backend.h
// The applied OpenGL state goes with the context (the window's close clears it).
glStateCache_t glState; // tr_glstate.h
boneState_t rb_bones;   // tr_model.h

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
