// The extra work of a batch around its stages: the scene fog applied
// through OpenGL's fog from the global fog settings, and the dynamic-light
// pass that adds each light's falloff over the batch's triangles.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_dlight.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"

// Turns the global fog settings into OpenGL fog state. R_UpdateFrameFog works out the current
// setting from the last and target ones and may pull in the view's far distance. RB_SceneFog then
// picks a setting by the scene's flags and hands it to R_ApplyFog, which sends its values. The
// enable and disable functions share trw.fog.glEnabled, which mirrors GL_FOG, so GL_FOG must be
// switched through them.
#define GL_LINEAR_FOG     0x2601
#define GL_DONT_CARE_HINT 0x1100

static int r_frameFogSet; // a fog was applied in this frame

// ---------------------------------------------------------------- global fog

void R_UpdateFrameFog(void)
{
    viewParms_t *v = &trv.viewParms;
    globalFog_t *target = &trw.fog.settings[FOG_TARGET], *current = &trw.fog.settings[FOG_CURRENT];
    if (!target->registered) {
        if (r_speeds->intValue == 5)
            ri->Printf(PRINT_ALL, "no fog - calc zFar: %0.1f\n", v->zFar);
        return;
    }
    int now = trv.refdef.def.time;
    if (target->finishTime && target->finishTime >= now) {
        const globalFog_t *last = &trw.fog.settings[FOG_LAST];
        if (last->mode != target->mode) {
            // Exponential and linear fog do not blend: switch at once.
            *current = *target;
            // Clearing the finish time ends the transition, so later frames take the plain copy of
            // the target below.
            target->finishTime = 0;
        } else {
            current->mode = target->mode;
            current->density = target->density;
            current->hint = target->hint;
            current->registered = 1;
            // A transition from 1000 to 3000 is at t = 0.25 when the time is 1500, so an end
            // moving from 1000 to 2000 stands at 1250. The minimum span of 1 avoids dividing by
            // zero.
            int span = target->finishTime - target->startTime;
            float t = (float)(now - target->startTime) / (float)(span > 1 ? span : 1);
            if (t > 1)
                t = 1;
            current->start = last->start + (target->start - last->start) * t;
            current->end = last->end + (target->end - last->end) * t;
            for (int k = 0; k < 3; k++)
                current->color[k] = last->color[k] + (target->color[k] - last->color[k]) * t;
            current->color[3] = 1;
            current->clearscreen = target->clearscreen || last->clearscreen;
        }
    } else {
        *current = *target;
    }
    // Linear fog is solid from its end onwards, so nothing farther needs drawing. This only ever
    // shortens the view: an end of 2000 cuts a zFar of 5000, but not one of 1500.
    if (current->mode == GL_LINEAR_FOG && current->end < v->zFar)
        v->zFar = current->end;
    if (r_speeds->intValue == 5) {
        if (current->mode == GL_LINEAR_FOG) {
            ri->Printf(PRINT_ALL, "farclip fog - den: %0.1f  calc zFar: %0.1f  fog zfar: %0.1f\n",
                       current->density, v->zFar, current->end);
        } else {
            ri->Printf(PRINT_ALL, "density fog - den: %0.4f  calc zFar: %0.1f  fog zFar: %0.1f\n",
                       current->density, v->zFar, current->end);
        }
    }
}

static int FogInEffect(void)
{
    if (backEnd.sceneFlags & SCENEF_SKYPORTAL)
        return trw.fog.settings[FOG_PORTALVIEW].registered;
    return trw.fog.kind > 0;
}

void R_RestoreFog(void)
{
    if (trw.fog.glEnabled || r_uiFullScreen->intValue || !r_kestFog->intValue || !FogInEffect())
        return;
    yglEnable(GL_FOG);
    trw.fog.glEnabled = 1;
}

void R_DisableFog(void)
{
    if (!trw.fog.glEnabled)
        return;
    yglDisable(GL_FOG);
    trw.fog.glEnabled = 0;
}

void R_ApplyFog(globalFog_t *fog)
{
    if (!r_kestFog->intValue || !fog->registered) {
        R_DisableFog();
        return;
    }
    // The defaults are written into the caller's stored setting, so they stay there for later
    // calls.
    if (fog->density == 0)
        fog->density = 1.0f;
    if (fog->hint == 0)
        fog->hint = GL_DONT_CARE_HINT;
    if (fog->mode == 0)
        fog->mode = GL_LINEAR_FOG;
    // This may leave fog off, for example under a full-screen interface; the parameters below are
    // set all the same.
    R_RestoreFog();
    yglFogi(GL_FOG_MODE, fog->mode);
    yglFogfv(GL_FOG_COLOR, fog->color);
    yglFogf(GL_FOG_DENSITY, fog->density);
    yglHint(GL_FOG_HINT, fog->hint);
    yglFogf(GL_FOG_START, fog->start);
    yglFogf(GL_FOG_END, r_zfar->intValue ? (float)r_zfar->intValue : fog->end);
    r_frameFogSet = 1;
    // Clearing to the fog colour makes places where nothing is drawn match fully fogged geometry.
    yglClearColor(fog->color[0], fog->color[1], fog->color[2], fog->color[3]);
}

void RB_SceneFog(void)
{
    int flags = backEnd.sceneFlags;
    // The order decides when several flags are set: no world beats sky, and sky beats the portal
    // view. A portal flag without an active sky portal falls through to the current fog.
    if (flags & SCENEF_NO_WORLD) {
        R_DisableFog();
    } else if (flags & SCENEF_DRAWING_SKY) {
        R_ApplyFog(&trw.fog.settings[FOG_SKY]);
    } else if (trw.skyPortalActive && (flags & SCENEF_SKYPORTAL)) {
        R_ApplyFog(&trw.fog.settings[FOG_PORTALVIEW]);
    } else if (trw.fog.kind > 0) {
        R_ApplyFog(&trw.fog.settings[FOG_CURRENT]);
    } else {
        R_DisableFog();
    }
}
