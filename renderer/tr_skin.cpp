// Skins: which shader draws each named model surface, the models a skin
// names by key, and a player scale; the skin-file tokenizer; the
// lightmap-free shader of a brush model's surface; "skinlist".

#include <stdlib.h>
#include <string.h>
#include "core/print.h"
#include "core/strings.h"
#include "renderer/tr_skin.h"
#include "renderer/tr_image_records.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_world.h"

// Skins sit in a table whose index is the handle, with the default skin in slot 0. Registering a
// name either wraps one shader in a one-surface skin or reads a .skin file, whose text the
// tokenizer splits into surface, model and scale entries. The lookups read the filled records and
// fall back to slot 0 for a bad handle, so R_CreateDefaultSkin has to run before them. Both names
// here are references into r_skinTable, so a change through them changes that shared table.
static renderSkin_t *(&skins)[MAX_SKINS] = r_skinTable.skins;
static int &numSkins = r_skinTable.numSkins;

// Takes the next slot without checking for room, so the caller must test numSkins against
// MAX_SKINS first. The new skin's handle is the count before the call, or numSkins - 1 after it.
static renderSkin_t *R_AllocSkin(const char *name)
{
    renderSkin_t *skin = (renderSkin_t *)ri->Hunk_Alloc(sizeof(renderSkin_t), 1);
    memset(skin, 0, sizeof(*skin));
    Ys_strncpyz(skin->name, name, sizeof(skin->name));
    skins[numSkins++] = skin;
    return skin;
}

// Appends a surface entry, or gives nullptr when the skin is full. The callers ignore the result,
// so surfaces past MAX_SKIN_SURFACES are dropped while the rest of the skin stays usable.
static skinSurfaceEntry_t *R_AddSkinSurface(renderSkin_t *skin, const char *surfaceName, shaderDef_t *shader)
{
    if (skin->numSurfaces >= MAX_SKIN_SURFACES) {
        ri->Printf(PRINT_DEVELOPER, "WARNING: skin %s has more than %i surfaces\n", skin->name,
                   MAX_SKIN_SURFACES);
        return nullptr;
    }
    skinSurfaceEntry_t *entry = (skinSurfaceEntry_t *)ri->Hunk_Alloc(sizeof(skinSurfaceEntry_t), 1);
    memset(entry, 0, sizeof(*entry));
    Ys_strncpyz(entry->name, surfaceName, sizeof(entry->name));
    entry->shader = shader;
    skin->surfaces[skin->numSurfaces++] = entry;
    return entry;
}

// The count goes back to zero before the allocation, which is what puts the default skin in slot
// 0. Handles given out earlier no longer refer to their skins.
void R_CreateDefaultSkin(void)
{
    numSkins = 0;
    memset(skins, 0, sizeof(skins));
    renderSkin_t *skin = R_AllocSkin("<default skin>");
    R_AddSkinSurface(skin, "", tr.defaultShader);
}

// ---------------------------------------------------------------- the skin-file tokenizer

#define SKIN_TOKEN_CHARS 1024

// Zero is not a blank, so the skipping loops stop at the end of the text.
static int SkinBlank(unsigned char c)
{
    return (c >= 1 && c <= 32) || c >= 128;
}

const char *R_SkinParseToken(const char **text)
{
    static char token[SKIN_TOKEN_CHARS];
    token[0] = 0;
    if (!text || !*text)
        return token;
    const unsigned char *p = (const unsigned char *)*text;
    while (1) {
        while (*p && SkinBlank(*p))
            p++;
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/'))
                p++;
            // An unclosed comment stops on the terminating zero, and stepping two more bytes would
            // leave the text.
            if (*p)
                p += 2;
            continue;
        }
        break;
    }
    if (!*p) {
        *text = (const char *)p;
        return token;
    }
    int len = 0;
    if (*p == '"') {
        p++;
        // Inside quotes, blanks and commas belong to the token. Text past 1023 characters is
        // dropped but still consumed up to the closing quote, so the next call starts after it.
        while (*p && *p != '"') {
            if (len < SKIN_TOKEN_CHARS - 1)
                token[len++] = (char)*p;
            p++;
        }
        token[len] = 0;
        if (*p == '"')
            p++;
        *text = (const char *)p;
        return token;
    }
    // A bare token: its first character whatever it is, then up to a blank,
    // a byte of 128 or more, or a comma.
    int total = 0;
    do {
        if (len < SKIN_TOKEN_CHARS - 1)
            token[len++] = (char)*p;
        total++;
        p++;
    } while (*p > 32 && *p < 128 && *p != ',');
    // A bare token of 1023 characters is kept whole, while one of 1024 or more becomes empty,
    // which R_ParseSkinText takes as the end of the file.
    token[total >= SKIN_TOKEN_CHARS ? 0 : len] = 0;
    *text = (const char *)p;
    return token;
}

// ---------------------------------------------------------------- registration

static int EndsWithSkin(const char *name)
{
    size_t len = strlen(name);
    return len >= 5 && !strcmp(name + len - 5, ".skin");
}

// Reads entries as a name, a comma and a value until an empty token. The kinds are tried as tag,
// model, scale and then surface, so a name holding both tag_ and md3_ counts as a tag.
static void R_ParseSkinText(renderSkin_t *skin, const char *text)
{
    const char *p = text;
    while (p && *p) {
        const char *token = R_SkinParseToken(&p);
        if (!token[0])
            break;
        // The entry's kind is read from the whole token, before the next
        // token overwrites it; the names keep 63 characters.
        const int isTag = strstr(token, "tag_") != nullptr;
        const int isModel = strstr(token, "md3_") != nullptr;
        const int isScale = strstr(token, "playerscale") != nullptr;
        char first[MAX_MODEL_NAME], written[MAX_MODEL_NAME];
        Ys_strncpyz(written, token, sizeof(written));
        Ys_strncpyz(first, token, sizeof(first));
        Ys_strlwr(first);
        // The tokenizer takes a first character whatever it is, so a comma left here would become
        // part of the value: ,models/a instead of models/a.
        if (*p == ',')
            p++;
        if (isTag)
            continue;
        if (isModel) {
            // The value is read before the room check, so a pair that does not fit is still
            // consumed and the next entry starts at the right place.
            const char *model = R_SkinParseToken(&p);
            if (skin->numModels >= MAX_SKIN_MODELS) {
                ri->Printf(PRINT_DEVELOPER, "WARNING: skin %s has more than %i models\n", skin->name,
                           MAX_SKIN_MODELS);
                continue;
            }
            skinModelPair_t *pair = (skinModelPair_t *)ri->Hunk_Alloc(sizeof(skinModelPair_t), 1);
            memset(pair, 0, sizeof(*pair));
            Ys_strncpyz(pair->key, written, sizeof(pair->key));
            Ys_strncpyz(pair->model, model, sizeof(pair->model));
            skin->models[skin->numModels++] = pair;
            continue;
        }
        if (isScale) {
            float scale = (float)atof(R_SkinParseToken(&p));
            skin->scale[0] = skin->scale[1] = skin->scale[2] = scale;
            continue;
        }
        char shaderName[MAX_MODEL_NAME];
        Ys_strncpyz(shaderName, R_SkinParseToken(&p), sizeof(shaderName));
        R_AddSkinSurface(skin, first, R_FindOrBuildShader(shaderName, LIGHTMAP_NONE, 1));
    }
}

skinHandle_t RE_RegisterSkin(const char *name)
{
    if (!name || !name[0]) {
        // Deliberately straight to the console, not through ri->Printf.
        Com_ConsolePrint("Empty name passed to RE_RegisterSkin\n");
        return 0;
    }
    if (strlen(name) >= MAX_MODEL_NAME) {
        // Deliberately straight to the console, not through ri->Printf.
        Com_ConsolePrint("Skin name exceeds MAX_YsPATH\n");
        return 0;
    }
    // Slot 0 is left out, so the default skin cannot be found by name. A skin already registered
    // without surfaces answers 0 here without its file being read again.
    for (int i = 1; i < numSkins; i++) {
        if (!Ys_stricmp(skins[i]->name, name))
            return skins[i]->numSurfaces ? i : 0;
    }
    if (numSkins >= MAX_SKINS) {
        ri->Printf(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
        return 0;
    }
    R_FinishCommands();

    if (!EndsWithSkin(name)) {
        renderSkin_t *skin = R_AllocSkin(name);
        R_AddSkinSurface(skin, "", R_FindOrBuildShader(name, LIGHTMAP_NONE, 1));
        return numSkins - 1;
    }
    char *text = nullptr;
    ri->FS_ReadFile(name, (void **)&text);
    // This comes before R_AllocSkin, so a missing file uses no slot and the next request for the
    // name tries the file again.
    if (!text)
        return 0;
    // The shaders and images the skin names may raise drop errors.
    R_HoldFile(text);
    int handle = numSkins;
    renderSkin_t *skin = R_AllocSkin(name);
    R_ParseSkinText(skin, text);
    R_ReleaseHeld(text);
    if (skin->numSurfaces)
        return handle;
    return strstr(name, "loper") && strstr(name, "upper") ? handle : 0;
}

int RE_SkinModelName(skinHandle_t handle, const char *key, char *modelName)
{
    // Module input: a handle the table does not hold reads the default skin.
    const renderSkin_t *skin = skins[handle >= 0 && handle < numSkins ? handle : 0];
    // The scale always answers 1; a skin whose file set none gives 0.00 0.00 0.00 from the cleared
    // record.
    if (!Ys_stricmp(key, "playerscale")) {
        Com_sprintf(modelName, MAX_MODEL_NAME, "%.2f %.2f %.2f", skin->scale[0], skin->scale[1],
                    skin->scale[2]);
        return 1;
    }
    for (int i = 0; i < skin->numModels; i++) {
        if (!Ys_stricmp(skin->models[i]->key, key)) {
            Ys_strncpyz(modelName, skin->models[i]->model, MAX_MODEL_NAME);
            return 1;
        }
    }
    return 0;
}

shaderHandle_t RE_ModelSurfaceShader(modelHandle_t handle, int surfaceIndex)
{
    if (surfaceIndex < 0)
        surfaceIndex = 0;
    const renderModel_t *mod = R_ModelForHandle(handle);
    const brushModel_t *brush = mod->brush;
    if (!brush || brush->numSurfaces <= 0 || !brush->firstSurface)
        return 0;
    if (surfaceIndex >= brush->numSurfaces)
        surfaceIndex = 0;
    shaderDef_t *shader = brush->firstSurface[surfaceIndex].shader;
    if (!shader)
        return 0;
    if (shader->lightmapIndex < 0)
        return shader->index;
    // The registration without a lightmap takes over the mipmap setting of the image that has the
    // shader's name, and uses 1 when no such image is found.
    int mip = 1;
    for (int i = 0; i < R_ImageCount(); i++) {
        const textureImage_t *image = R_ImageByIndex(i);
        if (image && !strcmp(image->name, shader->name)) {
            mip = image->mipmap;
            break;
        }
    }
    shaderDef_t *unlit = R_FindOrBuildShader(shader->name, LIGHTMAP_NONE, mip);
    // A shader without stages keeps its colour generator unset.
    if (unlit->stageCount > 0 && unlit->stages[0])
        unlit->stages[0]->rgbGen = CGEN_LIGHTING_DIFFUSE;
    return unlit->index;
}

void R_SkinListCmd(void)
{
    ri->Printf(PRINT_ALL, "------------------\n");
    for (int i = 0; i < numSkins; i++) {
        const renderSkin_t *skin = skins[i];
        ri->Printf(PRINT_ALL, "%3i:%s\n", i, skin->name);
        for (int j = 0; j < skin->numSurfaces; j++)
            ri->Printf(PRINT_ALL, "       %s = %s\n", skin->surfaces[j]->name,
                       skin->surfaces[j]->shader->name);
    }
    ri->Printf(PRINT_ALL, "------------------\n");
}
