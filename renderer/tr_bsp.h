// The world loader (tr_bsp.cpp): a map file's lumps read into the world
// record, its lightmaps made, and the world forgotten at the level's end.
#pragma once

// Loads maps/<name>.bsp as the world; a drop error for a second load
// without R_ForgetWorld between, a missing file or a damaged lump.
void RE_LoadWorldMap(const char *name);
// Vis data the server's collision model already holds, used in place of
// the map's own; the caller owns it and keeps it for the level.
void RE_SetExternalVisData(unsigned char *vis);
// Renderer shutdown: the world goes with the hunk; the map file held for
// it is released and the world and view records are reset.
void R_ForgetWorld(void);
// The colour of hue h (0..1 around the wheel), saturation s and value v.
void R_HsvToRgb(float h, float s, float v, float out[3]);
