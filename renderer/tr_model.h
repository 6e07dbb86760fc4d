// The model table (tr_model.cpp), which owns every record it answers:
// registering, loading and keeping models, and the tag queries. Its
// records are in tr_model_records.h.
#pragma once
#include "renderer/tr_model_records.h"

// A zeroed record on the hunk at the table's end; null when the table is full.
renderModel_t *R_AllocModel(void);
// Empties the table but for the bad model and preloads model.cache when
// nothing is kept.
void R_InitModelTable(void);
// Entries in the table, the bad model included.
int R_ModelCount(void);
// The handle of the named model, registered (or revived) and loaded from
// its file's levels of detail; 0 for an empty or too long name, a full
// table or a file that cannot be loaded (printed).
modelHandle_t RE_RegisterModel(const char *name);
// The tag named tagName (the first from startIndex on) of the entity's
// model between its two frames; answers its index, or -1 when the model
// has none such.
int RE_InterpolateTag(tagOrientation_t *tag, const refEntity_t *entity, const char *tagName, int startIndex);
// The model's bounds (of its first frame); zero for a model without any.
void RE_GetModelBox(modelHandle_t model, vector3_t mins, vector3_t maxs);
// The modellist and taginfo commands.
void R_ModelListCmd(void);
void R_TagInfoCmd(void);

// Models kept across a level change in the renderer's own hunk, with
// r_cache and r_cacheModels.
void R_KeepModels(void);
// The kept model of that name copied into model (its index kept) and its
// shaders registered again: 1 for a mesh, 0 when none is kept by that
// name or it is skeletal (the caller loads it afresh).
int R_FindKeptModel(const char *name, renderModel_t *model);
// Releases the kept models and the hunk they live on; nothing when none.
void R_PurgeKeptModels(int count);
// Kept models not yet revived or purged.
int R_KeptModelCount(void);
