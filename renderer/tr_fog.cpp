// Global fog settings by kind, set through the export table and by the
// shader and world loaders, with timed transitions to a target fog; and the
// fog table, the opacity by depth that the fog image and the fog pass read.
#include <math.h>
#include <string.h>
#include "renderer/tr_fog.h"
#include "renderer/tr_local.h"
#include "renderer/tr_world.h"

#define GL_LINEAR_FOG     0x2601
#define GL_EXP_FOG        0x0800
#define GL_DONT_CARE_HINT 0x1100

void R_ResetGlobalFog(void)
{
    memset(&trw.fog, 0, sizeof(trw.fog));
}

void R_ForgetFogSelection(void)
{
    trw.fog.kind = FOG_NONE;
}

void RE_SetFog(int fogKind, int start, int end, float r, float g, float b, float density)
{
    // Kinds come from the modules: anything outside the table is ignored.
    if (fogKind < 0 || fogKind > FOG_CMD_SWITCHFOG) {
        ri->Printf(PRINT_DEVELOPER, "RE_SetFog: bad fog kind %i\n", fogKind);
        return;
    }
    if (fogKind == FOG_CMD_SWITCHFOG) {
        if (start < 0 || start >= NUM_FOGS) {
            ri->Printf(PRINT_DEVELOPER, "RE_SetFog: bad fog kind %i\n", start);
            return;
        }
        if (!trw.fog.settings[start].registered)
            return;
        trw.fog.kind = start;
        trw.fog.settings[FOG_LAST] = trw.fog.settings[FOG_CURRENT].registered ? trw.fog.settings[FOG_CURRENT]
                                                                              : trw.fog.settings[FOG_MAP];
        trw.fog.settings[FOG_TARGET] = trw.fog.settings[start];
        trw.fog.settings[FOG_TARGET].startTime = trw.fog.sceneTime;
        trw.fog.settings[FOG_TARGET].finishTime = trw.fog.sceneTime + end;
        return;
    }
    globalFog_t *f = &trw.fog.settings[fogKind];
    if (start == 0 && end == 0) {
        f->registered = 0;
        return;
    }
    f->start = (float)start;
    f->end = (float)end;
    f->color[0] = r;
    f->color[1] = g;
    f->color[2] = b;
    f->color[3] = 1.0f;
    if (density > 1.0f) {
        f->mode = GL_LINEAR_FOG;
        f->drawsky = 0;
        f->clearscreen = 1;
        f->density = 1.0f;
    } else {
        f->mode = GL_EXP_FOG;
        f->drawsky = 1;
        f->clearscreen = 0;
        f->density = density;
    }
    f->hint = GL_DONT_CARE_HINT;
    f->registered = 1;
}

// ---------------------------------------------------------------- fog table

void R_BuildFogTable(void)
{
    for (int i = 0; i < FOG_TABLE_SIZE; i++) {
        tr.fogTable[i] = sqrtf(i / 255.0f);
    }
}

float R_FogOpacity(float s, float t)
{
    s -= 1.0f / 512;
    if (s < 0) {
        return 0;
    }
    if (t < 1.0f / 32) {
        return 0;
    }
    if (t < 31.0f / 32) {
        s *= (t - 1.0f / 32) * (16.0f / 15);
    }
    s *= 8;
    if (s > 1) {
        s = 1;
    }
    return tr.fogTable[(int)(s * (FOG_TABLE_SIZE - 1))];
}
