// The skin registry (tr_skin.cpp): .skin files mapping surface names to
// shaders and keys to models, and the brush models' surface shaders.
#pragma once
#include "renderer/tr_model_records.h"

// Empties the table and registers the default skin (handle 0).
void R_CreateDefaultSkin(void);
// The handle of the named skin file's skin, registered once; 0 for an
// empty or too long name or a full table (printed), or a skin without
// surfaces.
skinHandle_t RE_RegisterSkin(const char *name);
// The skin's model for key (or its "playerscale") into modelName
// (MAX_MODEL_NAME bytes): 1, or 0 when the skin has no such key.
int RE_SkinModelName(skinHandle_t skin, const char *key, char *modelName);
// The handle of a brush model's surface shader (surface 0 for an index out
// of range), registered again without its lightmap; 0 for other models.
shaderHandle_t RE_ModelSurfaceShader(modelHandle_t model, int surfaceIndex);
// The next token of a skin file, comments skipped and commas splitting;
// a static buffer, "" at the end.
const char *R_SkinParseToken(const char **text);
// The skinlist command.
void R_SkinListCmd(void);
