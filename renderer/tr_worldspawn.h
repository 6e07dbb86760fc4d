// The world's entity text and light grid (tr_worldspawn.cpp): the first
// entity's keys, the entity tokens the modules read, and the light-grid
// lump.
#pragma once
#include <stdint.h>

// The next token of the world's entity text into buffer (size bytes, cut
// to fit); 0 at the end, where the next call starts over, or without a world.
int RE_GetEntityToken(char *buffer, int size);
// Entity text keys (first entity: grid size, shader remaps) and the
// light-grid lump; the loader calls them in this order, after brush model
// 0 exists. The text is copied to its first zero byte onto the hunk; a
// grid whose size does not match the world's bounds is dropped after a
// warning.
void R_LoadWorldSpawnKeys(const char *text, int length);
void R_LoadLightGridLump(const uint8_t *data, int length);
