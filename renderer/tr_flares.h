// Flares and coronas (tr_flares.cpp): each light source's flare tested
// against the depth buffer, faded in and out by its visibility, and drawn
// after the view.
#pragma once
#include "renderer/tr_view_records.h"

// Forgets every flare (registration start).
void R_ClearFlareList(void);
// Adds or refreshes the flare of id for the view (scene time in ms);
// normal may be null.
void RB_AddFlare(const viewParms_t *view, int time, const void *source, int fogNum, const vector3_t point,
                 const vector3_t color, float scale, const float *normal, int id, int visible);
// A flare for each dynamic light, and for each corona, of the view.
void RB_AddDlightFlares(const viewParms_t *view, int time, const dlight_t *dlights, int count);
void RB_AddCoronaFlares(const viewParms_t *view, int time, const corona_t *coronas, int count);
// The back end's per-view step: adds the scene's flares, fades, frees and
// draws them.
void RB_RenderFlares(const viewParms_t *view, int time, const dlight_t *dlights, int numDlights,
                     const corona_t *coronas, int numCoronas);
// For tests and statistics: active records, and one flare's intensity (-1
// when it has none).
int R_ActiveFlareCount(void);
float R_FlareIntensity(int id);
