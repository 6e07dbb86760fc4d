// The shader script parser (tr_shader_parse.cpp): a definition's block
// parsed into the registry's working shader, and the level settings its
// keywords set.
#pragma once
#include "renderer/tr_shader_records.h"

// Parses the block at the cursor into the working shader and moves the
// cursor past it: 1, or 0 after a warning when the block is malformed.
int R_ParseShaderText(const char **text);
// The sun name and global fogs the shader's script set, set again.
void R_ApplyShaderLevelSettings(const shaderDef_t *shader);
