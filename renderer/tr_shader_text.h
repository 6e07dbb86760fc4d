// The shader scripts' text (tr_shader_text.cpp): every scripts/*.shader
// file read into one block at shader start-up, found by definition name.
#pragma once

// Reads the script files into the renderer's text block (and indexes it
// with r_cacheShaders); no text when there are none.
void R_LoadShaderText(void);
// The cursor just after the definition's name, into the text block (valid
// until the next load), or null when no definition has that name.
const char *R_FindShaderText(const char *strippedName);
