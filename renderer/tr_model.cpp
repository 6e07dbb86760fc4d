// The model table: registration by name, the loaders' dispatch, models
// kept across a level change in the renderer's own hunk, the tag and box
// queries, and "modellist" / "taginfo".
#include "renderer/tr_model.h"

#include <string.h>
#include "core/mathlib.h"
#include "core/parser.h"
#include "core/print.h"
#include "core/strings.h"
#include "renderer/tr_bones.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_md3.h"
#include "renderer/tr_model_mds.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_queue.h"

// Keeps one table of model records whose position is the handle, with slot 0 held by a bad model
// so that handle 0 can mean failure. Registering a name looks in the table first, then among the
// images kept from the last level, and last reads the file and picks a loader by its magic.
// Keeping copies the mesh images into the renderer's own hunk, and revival copies them back, so
// R_KeepModels has to run while the table's records are still valid. The tag and box queries read
// the loaded images directly through their byte offsets.
#define MAX_MOD_KNOWN MAX_RENDER_MODELS

// References into r_modelTable, so a change made here is seen by everything else that uses that
// table.
static renderModel_t *(&models)[MAX_MOD_KNOWN] = r_modelTable.models;
static int &numModels = r_modelTable.numModels;

int R_ModelCount(void)
{
    return numModels;
}

renderModel_t *R_AllocModel(void)
{
    if (numModels == MAX_MOD_KNOWN)
        return nullptr;
    renderModel_t *mod = (renderModel_t *)ri->Hunk_Alloc(sizeof(renderModel_t), 1);
    memset(mod, 0, sizeof(*mod));
    // The index equals the slot and is what registration returns as the handle: the third record
    // allocated gets 2.
    mod->index = numModels;
    models[numModels++] = mod;
    return mod;
}

// ---------------------------------------------------------------- registration

// Reads a file and runs the loader its magic names; 1 loaded, 0 refused,
// -1 no such file. The file's magic goes to ident.
static int R_LoadModelFile(renderModel_t *mod, const char *path, int skeletalOnly, int32_t *ident)
{
    void *buffer = nullptr;
    int length = ri->FS_ReadFile(path, &buffer);
    if (!buffer)
        return -1;
    // The shaders and images the loaders register may raise drop errors.
    R_HoldFile(buffer);
    *ident = 0;
    // A file shorter than the magic leaves ident 0.
    if (length >= 4)
        memcpy(ident, buffer, 4);
    *ident = LittleLong(*ident);
    int loaded = 0;
    if (skeletalOnly) {
        // Another magic is refused without a warning here, because the caller goes on to try the
        // mesh formats; the mesh pass below does warn.
        if (*ident == MDS_IDENT)
            loaded = R_LoadMDS(mod, buffer, length, mod->name);
    } else if (*ident == MD3_IDENT) {
        loaded = R_LoadMD3(mod, 0, buffer, length, mod->name);
    } else if (*ident == MDC_IDENT) {
        loaded = R_LoadMDC(mod, 0, buffer, length, mod->name);
    } else {
        ri->Printf(PRINT_WARNING, "RE_RegisterModel: unknown fileid for %s\n", mod->name);
    }
    R_ReleaseHeld(buffer);
    return loaded;
}

modelHandle_t RE_RegisterModel(const char *name)
{
    if (!name || !name[0])
        return 0;
    if (strlen(name) >= MAX_MODEL_NAME) {
        // Deliberately straight to the console, not through ri->Printf.
        Com_ConsolePrint("Model name exceeds MAX_YsPATH\n");
        return 0;
    }
    if (r_cacheGathering->intValue) {
        // The 32 extra bytes hold the 21 characters of command text before the name, the newline
        // and the terminator.
        char text[MAX_MODEL_NAME + 32];
        Com_sprintf(text, sizeof(text), "cache_usedfile model %s\n", name);
        ri->Cbuf_ExecuteText(EXECWHEN_NOW, text);
    }
    // Starts past the bad model. The comparison ignores case, and a name that failed before is
    // found as MOD_BAD and answers 0 without touching the disk again.
    for (int i = 1; i < numModels; i++) {
        if (!Ys_stricmp(models[i]->name, name))
            return models[i]->type == MOD_BAD ? 0 : i;
    }
    renderModel_t *mod = R_AllocModel();
    if (!mod) {
        ri->Printf(PRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    // The name is stored before loading, so a failed load is remembered under it too.
    Ys_strncpyz(mod->name, name, sizeof(mod->name));
    R_FinishCommands();
    // A revived model is complete at this point: its type and level count came with the kept
    // record, and no file is read.
    if (R_FindKeptModel(name, mod))
        return mod->index;
    mod->numLods = 0;

    int32_t ident = 0;
    if (strstr(name, ".mds")) {
        if (R_LoadModelFile(mod, name, 1, &ident) == 1)
            return mod->index;
        // The mesh formats are tried next under the same name.
        mod->type = MOD_BAD;
        // Clears what a refused skeletal load may have set, so a mesh loaded next does not carry a
        // skeletal pointer.
        mod->mds = nullptr;
    }

    char path[1024];
    Ys_strncpyz(path, name, sizeof(path));
    int last = (int)strlen(path) - 1;
    // Swaps the last letter to choose the format tried first. Without r_compressModels, a.md3 is
    // looked for as a.mdc and then as a.md3; with it the order is reversed. A name ending in .mds
    // falls back the same way.
    path[last] = r_compressModels->intValue ? '3' : 'c';
    int loaded = R_LoadModelFile(mod, path, 0, &ident);
    // Only a missing file leads to the other extension. One that exists but is refused ends the
    // attempt.
    if (loaded == -1) {
        path[last] = r_compressModels->intValue ? 'c' : '3';
        loaded = R_LoadModelFile(mod, path, 0, &ident);
    }
    if (loaded != 1) {
        mod->type = MOD_BAD;
        return 0;
    }
    // Only a mesh converted here is exported; a compressed file read as it
    // is stays untouched.
    if (r_compressModels->intValue && r_exportCompressedModels->intValue && ident == MD3_IDENT &&
        mod->mdc) {
        path[last] = 'c';
        ri->FS_WriteFile(path, mod->mdc, mod->mdc->ofsEnd);
        if (r_buildScript->intValue)
            ri->FS_ReadFile(path, nullptr);
    }
    mod->numLods++;
    return mod->index;
}

// A model of the cache list is a hint read at every start, inside an
// error's recovery too: one whose load would be a drop error is left out
// with the warning, and not cached, so the level that uses it gets the
// drop error.
static void R_PreloadModel(const char *name)
{
    int count = numModels, refused = tr.damagedMediaRefused;
    tr.warnOfDamagedMedia = tr.leaveOutDamagedMedia = 1;
    RE_RegisterModel(name);
    tr.warnOfDamagedMedia = tr.leaveOutDamagedMedia = 0;
    // The refusal counter moved, so the table is cut back to its earlier length. The name is then
    // unknown, and a later registration loads it afresh instead of finding a bad entry.
    if (tr.damagedMediaRefused != refused)
        numModels = count;
}

void R_InitModelTable(void)
{
    // The count must be zero before the next allocation, so that the bad model lands in slot 0.
    numModels = 0;
    renderModel_t *bad = R_AllocModel();
    bad->type = MOD_BAD;
    // Kept models take the place of the preload: with any present, model.cache is not read.
    if (!r_cacheModels->intValue || R_KeptModelCount() > 0)
        return;
    char *text = nullptr;
    int length = ri->FS_ReadFile("model.cache", (void **)&text);
    if (!text)
        return;
    // Held, as a model's loader may raise a drop error.
    R_HoldFile(text);
    if (length > 0) {
        const char *p = text;
        while (1) {
            const char *token = Com_ParseToken(&p, 1);
            if (!token[0])
                break;
            char name[MAX_MODEL_NAME];
            Ys_strncpyz(name, token, sizeof(name));
            R_PreloadModel(name);
        }
    }
    R_ReleaseHeld(text);
}

// ---------------------------------------------------------------- models kept across levels

static renderModel_t keptModels[MAX_MOD_KNOWN];
// Slots used in keptModels. Revival blanks a slot without lowering this; only a purge sets it back
// to zero.
static int numKeptModels;

int R_KeptModelCount(void)
{
    return numKeptModels;
}

// Size in bytes of a mesh image, which is one block with offsets counted from its own start, so a
// plain memcpy can move it. The 0 for other types is what keeps them from being kept.
static int R_ModelImageSize(const renderModel_t *mod)
{
    if (mod->type == MOD_MESH && mod->md3)
        return mod->md3->ofsEnd;
    if (mod->type == MOD_MDC && mod->mdc)
        return mod->mdc->ofsEnd;
    return 0;
}

void R_PurgeKeptModels(int count)
{
    if (numKeptModels <= 0)
        return;
    numKeptModels = 0;
    memset(keptModels, 0, sizeof(keptModels));
    R_Hunk_Reset();
}

void R_KeepModels(void)
{
    if (!r_cache->intValue || !r_cacheModels->intValue)
        return;
    // The old copies go first, since resetting the hunk afterwards would take the new ones with
    // it.
    R_PurgeKeptModels(9999999);
    for (int i = 1; i < numModels; i++) {
        const renderModel_t *mod = models[i];
        int size = R_ModelImageSize(mod);
        if (!size)
            continue;
        // Cannot overflow: the loop skips slot 0, so at most one entry fewer than the table's size
        // is kept.
        renderModel_t *kept = &keptModels[numKeptModels++];
        *kept = *mod;
        void *copy = R_Hunk_Alloc(size);
        memcpy(copy, mod->type == MOD_MESH ? (void *)mod->md3 : (void *)mod->mdc, size);
        // The record copy still points at the level's image, so its pointers are redirected to the
        // new copy or cleared.
        kept->md3 = mod->type == MOD_MESH ? (md3Header_t *)copy : nullptr;
        kept->mdc = mod->type == MOD_MDC ? (mdcHeader_t *)copy : nullptr;
        kept->mds = nullptr;
        kept->brush = nullptr;
    }
}

// Shader indexes of a revived image, registered again in the new level.
static void R_ReregisterShaders(renderModel_t *mod)
{
    if (mod->md3) {
        md3Surface_t *surf = (md3Surface_t *)((uint8_t *)mod->md3 + mod->md3->ofsSurfaces);
        for (int s = 0; s < mod->md3->numSurfaces; s++) {
            md3Shader_t *sh = (md3Shader_t *)((uint8_t *)surf + surf->ofsShaders);
            for (int j = 0; j < surf->numShaders; j++)
                sh[j].shaderIndex = R_ModelShaderIndex(sh[j].name);
            // Surfaces differ in size, so the walk steps by bytes, with ofsEnd counted from the
            // current surface's start.
            surf = (md3Surface_t *)((uint8_t *)surf + surf->ofsEnd);
        }
    }
    if (mod->mdc) {
        mdcSurface_t *surf = (mdcSurface_t *)((uint8_t *)mod->mdc + mod->mdc->ofsSurfaces);
        for (int s = 0; s < mod->mdc->numSurfaces; s++) {
            md3Shader_t *sh = (md3Shader_t *)((uint8_t *)surf + surf->ofsShaders);
            for (int j = 0; j < surf->numShaders; j++)
                sh[j].shaderIndex = R_ModelShaderIndex(sh[j].name);
            surf = (mdcSurface_t *)((uint8_t *)surf + surf->ofsEnd);
        }
    }
}

int R_FindKeptModel(const char *name, renderModel_t *mod)
{
    if (!r_cacheModels->intValue || numKeptModels <= 0)
        return 0;
    for (int i = 0; i < numKeptModels; i++) {
        renderModel_t *kept = &keptModels[i];
        // Revived slots have an empty name and are passed over. Unlike the table lookup, this
        // match is case-sensitive.
        if (!kept->name[0] || strncmp(kept->name, name, MAX_MODEL_NAME))
            continue;
        // The record copy overwrites the index, which must stay that of the new table slot.
        int index = mod->index;
        *mod = *kept;
        mod->index = index;
        int size = R_ModelImageSize(kept);
        if (size) {
            // The image moves to the level's hunk, so the revived model does not depend on the
            // kept copy, which a purge releases.
            void *copy = ri->Hunk_Alloc(size, 1);
            memcpy(copy, kept->md3 ? (void *)kept->md3 : (void *)kept->mdc, size);
            mod->md3 = kept->md3 ? (md3Header_t *)copy : nullptr;
            mod->mdc = kept->mdc ? (mdcHeader_t *)copy : nullptr;
            R_ReregisterShaders(mod);
        }
        int skeletal = kept->type == MOD_MDS;
        kept->type = MOD_BAD;
        // Blanking the slot lets each kept image be revived once; its memory stays in use until
        // the purge.
        kept->name[0] = 0;
        return !skeletal;
    }
    return 0;
}

// ---------------------------------------------------------------- queries

static const md3Tag_t *R_MD3TagForFrame(const md3Header_t *md3, int frame, const char *tagName,
                                        int startIndex, int *index)
{
    // Frames out of range are clamped: with 10 frames, 12 becomes 9 and -3 becomes 0. The lower
    // bound comes second, so a count of 0 also ends at 0 and not at -1.
    if (frame >= md3->numFrames)
        frame = md3->numFrames - 1;
    if (frame < 0)
        frame = 0;
    if (startIndex > md3->numTags)
        return nullptr;
    // Tags are stored frame by frame: with 3 tags per frame, frame 2 starts at tag 6.
    const md3Tag_t *tags = (const md3Tag_t *)((const uint8_t *)md3 + md3->ofsTags) + frame * md3->numTags;
    for (int i = 0; i < md3->numTags; i++) {
        // Passing the last result plus one as startIndex finds the next tag of the same name.
        if (i >= startIndex && !strcmp(tags[i].name, tagName)) {
            *index = i;
            return &tags[i];
        }
    }
    return nullptr;
}

int RE_InterpolateTag(tagOrientation_t *tag, const refEntity_t *entity, const char *tagName, int startIndex)
{
    // backLerp is the weight of previousFrame. At 0.25, an origin going from 0 to 8 comes out as 0
    // * 0.25 + 8 * 0.75 = 6.
    float frontLerp = 1.0f - entity->backLerp;
    float backLerp = entity->backLerp;
    char name[MAX_MODEL_NAME];
    Ys_strncpyz(name, tagName ? tagName : "", sizeof(name));
    const renderModel_t *mod = R_ModelForHandle(entity->model);

    vector3_t startOrigin, endOrigin, startAxis[3], endAxis[3];
    int found = -1;
    if (mod->type == MOD_MDS && mod->mds) {
        int r = R_BoneTagOrientation(&r_tagBones, tag, mod->mds, startIndex, entity, name);
        if (r >= 0)
            return r;
        // A missing bone tag zeroes the axes as well, whereas the mesh formats answer a miss with
        // identity axes.
        memset(tag, 0, sizeof(*tag));
        return -1;
    }
    if (mod->type == MOD_MESH && mod->md3) {
        int oldIndex = -1, newIndex = -1;
        const md3Tag_t *start =
            R_MD3TagForFrame(mod->md3, entity->previousFrame, name, startIndex, &oldIndex);
        const md3Tag_t *end = R_MD3TagForFrame(mod->md3, entity->frame, name, startIndex, &newIndex);
        // The tag must be present in both frames, or there is nothing to blend.
        if (start && end) {
            VectorCopy(start->origin, startOrigin);
            VectorCopy(end->origin, endOrigin);
            for (int i = 0; i < 3; i++) {
                VectorCopy(start->axis[i], startAxis[i]);
                VectorCopy(end->axis[i], endAxis[i]);
            }
            found = newIndex;
        }
    } else if (mod->type == MOD_MDC && mod->mdc) {
        const mdcTag_t *start, *end;
        R_MDC_TagForFrame(mod->mdc, entity->previousFrame, name, startIndex, &start);
        int newIndex = R_MDC_TagForFrame(mod->mdc, entity->frame, name, startIndex, &end);
        if (start && end) {
            // Packed tags are unpacked into the same arrays the other format fills, so both share
            // the blend below.
            R_MDC_DecodeTag(start, startOrigin, startAxis);
            R_MDC_DecodeTag(end, endOrigin, endAxis);
            found = newIndex;
        }
    }
    if (found < 0) {
        VectorClear(tag->origin);
        AxisIdentity(tag->axis);
        return -1;
    }
    for (int i = 0; i < 3; i++) {
        tag->origin[i] = startOrigin[i] * backLerp + endOrigin[i] * frontLerp;
        for (int j = 0; j < 3; j++)
            tag->axis[i][j] = startAxis[i][j] * backLerp + endAxis[i][j] * frontLerp;
    }
    // Blended axes come out short: halfway between (1,0,0) and (0,1,0) is (0.5,0.5,0), about 0.71
    // long. Each is scaled back to unit length on its own, so they need not be exactly
    // perpendicular.
    for (int i = 0; i < 3; i++)
        VectorNormalize(tag->axis[i]);
    return found;
}

void RE_GetModelBox(modelHandle_t handle, vector3_t mins, vector3_t maxs)
{
    const renderModel_t *mod = R_ModelForHandle(handle);
    const float *bounds = nullptr;
    if (mod->type == MOD_BRUSH && mod->brush) {
        bounds = mod->brush->bounds[0];
    } else if (mod->md3) {
        bounds = ((const md3Frame_t *)((const uint8_t *)mod->md3 + mod->md3->ofsFrames))->bounds[0];
    } else if (mod->mdc) {
        // Both mesh formats use the same frame record, so the box is read alike.
        bounds = ((const md3Frame_t *)((const uint8_t *)mod->mdc + mod->mdc->ofsFrames))->bounds[0];
    }
    if (!bounds) {
        VectorClear(mins);
        VectorClear(maxs);
        return;
    }
    VectorCopy(bounds, mins);
    // The bounds are two vectors in a row, so the maximum starts three floats after the minimum.
    VectorCopy(bounds + 3, maxs);
}

void R_ModelListCmd(void)
{
    int total = 0;
    for (int i = 1; i < numModels; i++) {
        // The number in parentheses is a constant 1, not the model's level count.
        ri->Printf(PRINT_ALL, "%8i : (%i) %s\n", models[i]->dataSize, 1, models[i]->name);
        total += models[i]->dataSize;
    }
    ri->Printf(PRINT_ALL, "%8i : Total models\n", total);
}

void R_TagInfoCmd(void)
{
    // Deliberately straight to the console, not through ri->Printf.
    Com_ConsolePrint("command not functional\n");
}
