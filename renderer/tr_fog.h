// Fog (tr_fog.cpp): the fog table and opacity the fog image and the fog
// coordinates share, and the global fogs the modules and shader keywords
// set.
#pragma once

// tr.fogTable: the square root ramp of FOG_TABLE_SIZE entries.
void R_BuildFogTable(void);
// The fog image's opacity at texture coordinates s, t: 0 before the
// image's start, rising with both; at most 1.
float R_FogOpacity(float s, float t);
// Clears the global fogs whole: no kind registered or active, the OpenGL
// fog switch taken as off, scene time 0.
void R_ResetGlobalFog(void);
// Forgets which kind was switched to (none is in effect), keeping the
// kinds' settings: each renderer start begins without the last level's.
void R_ForgetFogSelection(void);
// Sets the global fog of kind fogKind (start and end 0: clears it; a
// density above 1: linear fog); FOG_CMD_SWITCHFOG turns to the registered
// kind start over end milliseconds. Bad kinds are ignored after a print.
void RE_SetFog(int fogKind, int start, int end, float r, float g, float b, float density);
