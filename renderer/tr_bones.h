// The skeletal code (tr_bones.cpp): the bones of an entity's two frames
// posed and blended into a working set, and tags read from them.
#pragma once
#include "renderer/tr_model_records.h"

// Poses the listed bones (parents before children) of the entity's frames
// into the working set, reusing what the set already holds for the same
// model, entity and frames.
void R_ComputeBones(boneState_t *state, const mdsHeader_t *header, const refEntity_t *entity,
                    const int *boneList, int numBones);
// The tag named tagName (the first from startIndex on) of the entity's
// pose: its index, or -1 (out zeroed) when there is none such.
int R_BoneTagOrientation(boneState_t *state, tagOrientation_t *out, const mdsHeader_t *header, int startIndex,
                         const refEntity_t *entity, const char *tagName);
// Appends the bone and its parents, root first, to list (count entries so
// far, at most MDS_MAX_BONES); answers the new count.
int R_AddBoneWithParents(int bone, int *list, int count, const mdsBoneInfo_t *infos);
