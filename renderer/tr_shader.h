// The shader registry (tr_shader.cpp): finding, building, registering,
// remapping and keeping shaders. Its records are in tr_shader_records.h.
#pragma once
#include "renderer/tr_shader_records.h"

// Empties the registry and readies an empty working shader.
void R_ResetShaderRegistry(void);

// Makes the built-in shaders, loads the script text and preloads the
// shader cache list; at every renderer start.
void R_StartShaders(void);
// The shaderlist command: prints every registered shader.
void R_ListShadersCmd(void);
// Shaders and images hash names by one rule (R_ImageNameHash).
int R_ShaderNameHash(const char *name);
// The shader of that name (up to its '.') and lightmap, found, revived
// from the kept ones or built from its script or its image; never null:
// tr.defaultShader for an empty name or one that cannot be built.
shaderDef_t *R_FindOrBuildShader(const char *name, int lightmapIndex, int mipRawImage);
// The handle of a 2D shader with (RE_RegisterShader) or without mip maps,
// or of a shader with a lightmap; 0 when only the default shader came of
// it or the name has 64 bytes or more (printed).
shaderHandle_t RE_RegisterShader(const char *name);
shaderHandle_t RE_RegisterShaderNoMip(const char *name);
// As RE_RegisterShader, but a damaged image file is warned of and gives
// the default shader (0) rather than its drop error: for media registered
// again inside an error's recovery, where a second error is fatal.
shaderHandle_t RE_RegisterShaderOrDefault(const char *name);
shaderHandle_t R_RegisterShaderWithLightmap(const char *name, int lightmapIndex);
// A registered shader of that name, of any lightmap; tr.defaultShader when
// none.
shaderDef_t *R_ShaderByName(const char *name);
// The handle of the registered shader of that name and lightmap, else of
// a new one built on the image alone.
shaderHandle_t R_ShaderForImage(const char *name, int lightmapIndex, textureImage_t *image);
// Draws newName wherever oldName is used, its time offset timeOffset
// seconds; a warning and nothing when oldName does not exist, nothing for
// names too long.
void R_RemapShader(const char *oldName, const char *newName, const char *timeOffset);

// Shaders kept from one level for the next (only while r_cache and
// r_cacheShaders are both on).
// Shader blocks come from the zone while shaders are kept (the level's
// hunk clear does not reach it), else from the hunk; the free gives back
// zone blocks only.
void *R_ShaderAlloc(int size);
void R_ShaderFree(void *block);
// Keeps the registered shaders for the next level; nothing unless kept.
void R_KeepShadersForNextMap(void);
// The kept shader of that name and lightmap registered again, or null
// (none, a sky, an image gone, or a full table).
shaderDef_t *R_ReviveKeptShader(const char *strippedName, int lightmapIndex, int hash);
// Frees up to count kept shaders, resuming where the last call stopped.
void R_ReleaseKeptShaders(int count);
// Registers the shaders listed in shader.cache when none are kept.
void R_PreloadShaderCacheList(void);
// Kept shaders neither revived nor released yet.
int R_KeptShaderCount(void);
