// Model surfaces (tr_mesh.cpp): a model entity's level of detail, skin
// and shaders chosen and its surfaces queued, and the mesh and skeletal
// surfaces tesselated into the back end's batch.
#pragma once
#include "renderer/tr_model_records.h"
#include "renderer/tr_view_records.h"

// Scene entities of the three model kinds into draw surfaces of the view.
void R_AddMD3Surfaces(trRefEntity_t *ent);
void R_AddMDCSurfaces(trRefEntity_t *ent);
void R_AddSkeletalSurfaces(trRefEntity_t *ent);
// The level of detail (0..numLods-1) of a mesh entity whose level-0 frame
// is given.
int R_SelectMeshLod(const trRefEntity_t *ent, int numLods, const md3Frame_t *frame);
// The skeletal detail scale 0..1 of an entity at that frame in that view
// (1 without a view).
float R_SkeletalLodFraction(const viewParms_t *view, const refEntity_t *ent, const mdsHeader_t *header,
                            const mdsFrame_t *frame);
// The back end's skeletal surface: poses the bones, reduces the vertices and
// skins the surface into the batch for the current entity (backEnd.entity).
void RB_SurfaceSkeletal(const mdsSurface_t *surface);
// The mesh surfaces of an entity's frames into the batch: interpolated, and
// decoded from the packed offsets.
void RB_TessMeshSurface(const refEntity_t *e, const md3Surface_t *surface);
void RB_TessCompressedMesh(const refEntity_t *e, const mdcSurface_t *surface, int numFrames);
// A model entity by its model's kind; 0 for the bad model, whose entity
// surface the caller adds.
void R_AddModelEntitySurfaces(trRefEntity_t *ent);
