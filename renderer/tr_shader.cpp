// The shader registry: shaders found by name and lightmap index, built
// around an image of the same name when no script defines them, finished
// (stage checks, multitexture collapse, sort and iterator) and copied into
// permanent storage where they get their handles.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "core/print.h"
#include "core/strings.h"
#include "renderer/tr_shader.h"
#include "core/parser.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_shader_parse.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_shader_text.h"
#include "renderer/tr_world.h"

// Shaders and images hash names by one rule.
int R_ShaderNameHash(const char *name)
{
    return R_ImageNameHash(name);
}

// The name up to its first '.', cut to fit 64 bytes.
static void StripName(const char *name, char out[MAX_IMAGE_NAME])
{
    int i = 0;
    // The first dot counts wherever it stands, so "old.set/wall" becomes "old". At most 63
    // characters are copied, which leaves room for the closing zero.
    while (name[i] && name[i] != '.' && i < MAX_IMAGE_NAME - 1) {
        out[i] = name[i];
        i++;
    }
    out[i] = 0;
}

// A shader is assembled in shared buffers, with the texture modifiers held outside the stages.
// Zeroing a stage also nulls its pointer to them, so each first bundle is tied to its block again
// here. The second bundle has no block until CollapseMultitexture gives it the folded one.
static void ClearWorkShader(void)
{
    memset(&trs.work, 0, sizeof(trs.work));
    memset(trs.workStages, 0, sizeof(trs.workStages));
    memset(trs.workTexMods, 0, sizeof(trs.workTexMods));
    memset(trs.workFoldedTexMods, 0, sizeof(trs.workFoldedTexMods));
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        trs.workStages[i].bundle[0].texMods = trs.workTexMods[i];
        trs.work.stages[i] = &trs.workStages[i];
    }
    trs.work.wantNormals = trs.work.wantTexCoords0 = trs.work.wantTexCoords1 = trs.work.wantColors = 1;
}

// Drops the tables without freeing the shaders they point to. The kept tables further down are
// separate statics and survive this, which is how shaders pass from one level to the next. The
// working shader has to be readied after the memset, which wipes its pointers too.
void R_ResetShaderRegistry(void)
{
    memset(&trs, 0, sizeof(trs));
    ClearWorkShader();
}

// Decides both where a block comes from and whether it is freed, so neither setting may change
// between a block's allocation and its release. Otherwise a hunk block would go to Z_Free, or a
// zone block would never be given back.
static int CacheOnZone(void)
{
    return r_cache->intValue && r_cacheShaders->intValue;
}

// Shaders kept for the next level live in the zone, which the level's hunk
// clear does not reach.
void *R_ShaderAlloc(int size)
{
    return CacheOnZone() ? ri->ZoneAlloc(size) : ri->Hunk_Alloc(size, 1);
}

// Null is accepted, since bundles without modifiers have a null texMods.
void R_ShaderFree(void *block)
{
    if (CacheOnZone() && block)
        ri->Z_Free(block);
}
#define ShaderAlloc R_ShaderAlloc

// The newest shader (the last of the table) into the sorted table, after
// every shader of an equal sort.
static void InsertSorted(shaderDef_t *shader)
{
    // The caller must have counted the new shader already, so that the last slot is the free one.
    // With sorts 3, 3, 7 in the table and a new 3, the 7 moves from slot 2 to slot 3 and the new
    // shader takes slot 2. Moved shaders get their sortPosition updated on the way.
    int pos = trs.numShaders - 1;
    while (pos > 0 && trs.sortedShaders[pos - 1]->sort > shader->sort) {
        trs.sortedShaders[pos] = trs.sortedShaders[pos - 1];
        trs.sortedShaders[pos]->sortPosition = pos;
        pos--;
    }
    trs.sortedShaders[pos] = shader;
    shader->sortPosition = pos;
}

// Copies the working shader and its stages into blocks of their own, so the next build can reuse
// the buffers. The copy is then entered in three places: the handle table, the sorted table and
// the hash chains. A full table gives the default shader and registers nothing.
static shaderDef_t *GeneratePermanentShader(void)
{
    if (trs.numShaders == MAX_SHADERS) {
        ri->Printf(PRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        return tr.defaultShader;
    }
    shaderDef_t *shader = (shaderDef_t *)ShaderAlloc(sizeof(shaderDef_t));
    *shader = trs.work;
    // The copied pointers still lead into the shared working stages. Unused slots must end up
    // null, as FreeKeptShader takes a null for the end of the stages.
    memset(shader->stages, 0, sizeof(shader->stages));
    shader->next = NULL;
    if (shader->sort <= SS_OPAQUE) {
        shader->fogPassKind = 1;
    } else if (shader->contentFlags & CONTENTS_FOG) {
        shader->fogPassKind = 2;
    }
    shader->index = trs.numShaders;
    trs.shaders[trs.numShaders] = shader;
    trs.numShaders++;

    // The copy ends at the first inactive stage, so the array may hold fewer stages than
    // stageCount says. Readers have to accept null entries.
    for (int i = 0; i < MAX_SHADER_STAGES && i < trs.work.stageCount; i++) {
        if (!trs.workStages[i].active)
            break;
        stageDef_t *stage = (stageDef_t *)ShaderAlloc(sizeof(stageDef_t));
        *stage = trs.workStages[i];
        for (int b = 0; b < 2; b++) {
            stageTexture_t *bundle = &stage->bundle[b];
            int n = bundle->numTexMods;
            if (n > TR_MAX_TEXMODS)
                n = bundle->numTexMods = TR_MAX_TEXMODS;
            if (n > 0 && trs.workStages[i].bundle[b].texMods) {
                // The stage copied above still points at the working modifiers, which the next
                // build overwrites, so it gets its own block sized to the modifiers in use.
                bundle->texMods = (tcModDef_t *)ShaderAlloc(n * sizeof(tcModDef_t));
                memcpy(bundle->texMods, trs.workStages[i].bundle[b].texMods, n * sizeof(tcModDef_t));
            } else {
                bundle->texMods = NULL;
            }
        }
        shader->stages[i] = stage;
    }

    InsertSorted(shader);

    int hash = R_ShaderNameHash(shader->name);
    // New shaders go to the head of the chain, so among several of one name the newest is met
    // first.
    shader->next = trs.hash[hash];
    trs.hash[hash] = shader;
    return shader;
}

// Tells whether two blend states can be drawn as one multitexture pass. On success env is the way
// the textures combine and after is the blend left for the merged stage: 0 followed by 0x13 gives
// GL_MODULATE and 0, while 0x22 twice gives GL_ADD and stays 0x22. A pair that is not listed
// returns 0 with the outputs untouched.
static int BlendPair(uint32_t stage0, uint32_t stage1, int *env, uint32_t *after)
{
    static const struct {
        uint32_t a, b;
        int env;
        uint32_t after;
    } rows[] = {
        { 0, 0x31, GL_MODULATE, 0 },
        { 0, 0x13, GL_MODULATE, 0 },
        { 0x13, 0x13, GL_MODULATE, 0x13 },
        { 0x31, 0x13, GL_MODULATE, 0x13 },
        { 0x13, 0x31, GL_MODULATE, 0x13 },
        { 0x31, 0x31, GL_MODULATE, 0x13 },
        { 0, 0x22, GL_ADD, 0 },
        { 0x22, 0x22, GL_ADD, 0x22 },
    };
    for (const auto &row : rows) {
        if (row.a == stage0 && row.b == stage1) {
            *env = row.env;
            *after = row.after;
            return 1;
        }
    }
    return 0;
}

// Wave records are compared only when the generator is a waveform, so leftover differences in an
// unused wave do not prevent a merge.
static int SameGenerator(const stageDef_t *a, const stageDef_t *b)
{
    if (a->rgbGen != b->rgbGen || a->alphaGen != b->alphaGen)
        return 0;
    if (a->rgbGen == CGEN_WAVEFORM && memcmp(&a->rgbWave, &b->rgbWave, sizeof(waveDef_t)))
        return 0;
    if (a->alphaGen == AGEN_WAVEFORM && memcmp(&a->alphaWave, &b->alphaWave, sizeof(waveDef_t)))
        return 0;
    return 1;
}

// Folds the first two working stages into one stage with two bundles and lowers the count by one.
// It runs once per shader, so a three-stage shader ends with two. All the tests come before the
// first write, so a return of 0 leaves the stages as they were.
static int CollapseMultitexture(int *stageCount)
{
    if (*stageCount < 2 || !GL_HasMultitexture())
        return 0;
    stageDef_t *s0 = &trs.workStages[0], *s1 = &trs.workStages[1];
    if (!s0->active || !s1->active)
        return 0;
    if (glConfig.driverType == DRIVER_VOODOO && s0->bundle[0].image[0] && s1->bundle[0].image[0] &&
        s0->bundle[0].image[0]->TMU == s1->bundle[0].image[0]->TMU) {
        return 0;
    }
    // The merged stage keeps only the first stage's state word, so all bits above the low nine
    // must agree. The blend bits may differ and are judged by the table in BlendPair.
    if ((s0->stateWord ^ s1->stateWord) & ~0x1ffu)
        return 0;
    int env;
    uint32_t after;
    if (!BlendPair(s0->stateWord & GLS_BLEND_BITS_ALL, s1->stateWord & GLS_BLEND_BITS_ALL, &env, &after)) {
        return 0;
    }
    // Together with the generator check below, this means an additive merge happens only when both
    // stages are CGEN_IDENTITY.
    if (env == GL_ADD && (!glConfig.textureEnvAdd || s0->rgbGen != CGEN_IDENTITY))
        return 0;
    if (!SameGenerator(s0, s1))
        return 0;

    // Each bundle keeps its own modifiers: the folded stage's first bundle
    // in block 0, its second in the folded block.
    tcModDef_t first[TR_MAX_TEXMODS], second[TR_MAX_TEXMODS];
    int lightmapFirst = s0->bundle[0].holdsLightmap;
    // Both blocks are set aside before the shift below, which overwrites block 1 with the third
    // stage's modifiers.
    memcpy(first, trs.workTexMods[lightmapFirst ? 1 : 0], sizeof(first));
    memcpy(second, trs.workTexMods[lightmapFirst ? 0 : 1], sizeof(second));
    // The lightmap always ends up in the second bundle, whichever stage it came from. FinishShader
    // looks for exactly that arrangement when it picks the lightmapped multitexture iterator.
    if (lightmapFirst) {
        s0->bundle[1] = s0->bundle[0];
        s0->bundle[0] = s1->bundle[0];
    } else {
        s0->bundle[1] = s1->bundle[0];
    }
    trs.work.texEnvMode = env;
    s0->stateWord = (s0->stateWord & ~(uint32_t)GLS_BLEND_BITS_ALL) | after;
    memmove(&trs.workStages[1], &trs.workStages[2], (MAX_SHADER_STAGES - 2) * sizeof(stageDef_t));
    memset(&trs.workStages[MAX_SHADER_STAGES - 1], 0, sizeof(stageDef_t));
    // The later stages' modifiers move down with them.
    memmove(trs.workTexMods[1], trs.workTexMods[2], (MAX_SHADER_STAGES - 2) * sizeof(trs.workTexMods[0]));
    memset(trs.workTexMods[MAX_SHADER_STAGES - 1], 0, sizeof(trs.workTexMods[0]));
    memcpy(trs.workTexMods[0], first, sizeof(first));
    memcpy(trs.workFoldedTexMods, second, sizeof(second));
    // The moved stages brought along pointers to their old blocks, one too high now, and the
    // cleared last stage has a null. All are tied to the block of their own index again.
    for (int i = 0; i < MAX_SHADER_STAGES; i++)
        trs.workStages[i].bundle[0].texMods = trs.workTexMods[i];
    s0->bundle[1].texMods = trs.workFoldedTexMods;
    (*stageCount)--;
    return 1;
}

// Completes the working shader and registers it. The order matters: the sort is derived from the
// stages' blend bits before the collapse rewrites them, and the iterator is chosen after it,
// because that choice depends on the reduced stage count and texEnvMode. The working shader is not
// cleared afterwards; that is up to whoever builds the next one.
static shaderDef_t *FinishShader(void)
{
    // A sort of 0 means undecided until the stage loop is over. A sky overrides a sort already
    // set, while a polygon offset only fills in a missing one.
    if (trs.work.isSky)
        trs.work.sort = SS_ENVIRONMENT;
    if (trs.work.polygonOffset && !trs.work.sort)
        trs.work.sort = SS_DECAL;

    int hasLightmapStage = 0;
    int stage = 0;
    while (stage < MAX_SHADER_STAGES && trs.workStages[stage].active) {
        stageDef_t *s = &trs.workStages[stage];
        if (!s->bundle[0].image[0] && !s->bundle[0].isCinematic) {
            ri->Printf(PRINT_WARNING, "Shader %s has a stage with no image\n", trs.work.name);
            s->active = 0;
            stage++;
            continue;
        }
        // A detail stage that is switched off is removed by sliding the later stages and their
        // modifiers down. The index does not advance, so the stage that moved into this slot is
        // examined next.
        if (s->isDetail && !r_detailTextures->intValue) {
            if (stage < MAX_SHADER_STAGES - 1) {
                memmove(s, s + 1, (MAX_SHADER_STAGES - stage - 1) * sizeof(stageDef_t));
                for (int i = stage; i < MAX_SHADER_STAGES - 1; i++) {
                    memcpy(trs.workTexMods[i], trs.workTexMods[i + 1], sizeof(trs.workTexMods[i]));
                }
            }
            memset(&trs.workStages[MAX_SHADER_STAGES - 1], 0, sizeof(stageDef_t));
            for (int i = stage; i < MAX_SHADER_STAGES; i++)
                trs.workStages[i].bundle[0].texMods = trs.workTexMods[i];
            continue;
        }
        if (s->bundle[0].holdsLightmap) {
            if (!s->bundle[0].tcGen)
                s->bundle[0].tcGen = TCGEN_LIGHTMAP;
            hasLightmapStage = 1;
        } else if (!s->bundle[0].tcGen) {
            s->bundle[0].tcGen = TCGEN_TEXTURE;
        }
        uint32_t blend = s->stateWord & GLS_BLEND_BITS_ALL;
        // Only a shader whose first stage blends counts as translucent. A lightmap with a
        // multiplied texture over it has an opaque first stage, so it gets no fog adjustment and
        // sorts as SS_OPAQUE. A lone stage blending one to one without a depth write gets
        // fogColorAdjust 1 and SS_BLEND0.
        if (blend && (trs.workStages[0].stateWord & GLS_BLEND_BITS_ALL)) {
            uint32_t src = blend & GLS_SRCBLEND_BITS, dst = blend & GLS_DSTBLEND_BITS;
            if (src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE) {
                s->fogColorAdjust = 1;
            } else if (src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA) {
                s->fogColorAdjust = 2;
            } else if (src == GLS_SRCBLEND_ZERO && dst == GLS_DSTBLEND_ONE_MINUS_SRC_COLOR) {
                s->fogColorAdjust = 1;
            } else if (src == GLS_SRCBLEND_SRC_ALPHA && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA) {
                s->fogColorAdjust = 3;
            }
            // The first blended stage settles the sort; later ones find it set.
            if (!trs.work.sort)
                trs.work.sort = s->stateWord & GLS_DEPTHMASK_TRUE ? SS_SEE_THROUGH : SS_BLEND0;
        }
        stage++;
    }
    if (!trs.work.sort)
        trs.work.sort = SS_OPAQUE;

    // A lightmap and texture pair drops from two stages to one here, which is what lets it meet
    // the single-stage test below.
    CollapseMultitexture(&stage);

    // With a negative index the shader matches a request for any lightmap in FindInChain, so
    // surfaces with different lightmaps share it instead of each building a copy.
    if (trs.work.lightmapIndex >= 0 && !hasLightmapStage) {
        ri->Printf(PRINT_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n",
                   trs.work.name);
        trs.work.lightmapIndex = LIGHTMAP_NONE;
    }
    trs.work.stageCount = stage;
    // A shader without stages sorts as fog, whatever sort was set above.
    if (!stage)
        trs.work.sort = SS_FOG;

    // The generic iterator is the fallback for every shader. The two fast ones need a single stage
    // with plain texture coordinates and no deforms or polygon offset; texEnvMode tells them
    // apart, as it must be zero for the vertex-lit one and set for the multitexture one.
    trs.work.preferredIterator = ITER_GENERIC;
    if (trs.work.isSky) {
        trs.work.preferredIterator = ITER_SKY;
    } else if (!r_ignoreFastPath->intValue && stage == 1) {
        const stageDef_t *s = &trs.workStages[0];
        if (s->rgbGen == CGEN_LIGHTING_DIFFUSE && s->alphaGen == AGEN_IDENTITY &&
            s->bundle[0].tcGen == TCGEN_TEXTURE && !trs.work.polygonOffset && !trs.work.texEnvMode &&
            !trs.work.numDeforms) {
            trs.work.preferredIterator = ITER_VERTEX_LIT;
        } else if (s->rgbGen == CGEN_IDENTITY && s->alphaGen == AGEN_IDENTITY &&
                   s->bundle[0].tcGen == TCGEN_TEXTURE && s->bundle[1].tcGen == TCGEN_LIGHTMAP &&
                   !trs.work.polygonOffset && !trs.work.numDeforms && trs.work.texEnvMode) {
            trs.work.preferredIterator = ITER_LIGHTMAPPED_MULTITEXTURE;
        }
    }
    // At 2 the permission is withdrawn after each finished shader, so one granted while this
    // shader was built does not carry over to the next.
    if (r_ext_compressed_textures->intValue == 2)
        tr.allowCompression = 0;
    return GeneratePermanentShader();
}

// Sets only what an image shader needs; the other fields rely on ClearWorkShader having zeroed
// them.
static void SetStage(int i, textureImage_t *image, int rgbGen, int alphaGen, uint32_t stateWord)
{
    trs.workStages[i].bundle[0].image[0] = image;
    trs.workStages[i].rgbGen = rgbGen;
    trs.workStages[i].alphaGen = alphaGen;
    trs.workStages[i].stateWord = stateWord;
    trs.workStages[i].active = 1;
}

// The stages of a shader around one image, by the lightmap index.
static void ImageStages(textureImage_t *image)
{
    int lm = trs.work.lightmapIndex;
    if (lm == LIGHTMAP_NONE) {
        SetStage(0, image, CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, GLS_DEPTHMASK_TRUE);
    } else if (lm == LIGHTMAP_BY_VERTEX) {
        SetStage(0, image, CGEN_EXACT_VERTEX, AGEN_SKIP, GLS_DEPTHMASK_TRUE);
    } else if (lm == LIGHTMAP_2D) {
        SetStage(0, image, CGEN_VERTEX, AGEN_VERTEX,
                 GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    } else if (lm == LIGHTMAP_WHITEIMAGE) {
        // The second stage multiplies the image into what the white stage drew. This blend pair is
        // also one that can be merged into a single pass later.
        SetStage(0, tr.whiteImage, CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, GLS_DEPTHMASK_TRUE);
        SetStage(1, image, CGEN_IDENTITY, AGEN_IDENTITY, GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
    } else {
        textureImage_t *lightmap = trw.lightmaps && lm < trw.numLightmaps ? trw.lightmaps[lm] : NULL;
        SetStage(0, lightmap, CGEN_IDENTITY, AGEN_IDENTITY, GLS_DEPTHMASK_TRUE);
        // This mark makes FinishShader give the stage lightmap coordinates. Without it the shader
        // would count as having no lightmap stage and lose its index.
        trs.workStages[0].bundle[0].holdsLightmap = 1;
        SetStage(1, image, CGEN_IDENTITY, AGEN_IDENTITY, GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
    }
}

// A request for lightmap 5 accepts a shader built for 5 or one with any negative index, whereas a
// request with a negative index needs an exact match. The first acceptable shader in the chain
// wins.
static shaderDef_t *FindInChain(const char *stripped, int hash, int lightmapIndex)
{
    for (shaderDef_t *sh = trs.hash[hash]; sh; sh = sh->next) {
        if (Ys_stricmp(sh->name, stripped))
            continue;
        if (sh->lightmapIndex == lightmapIndex || (sh->lightmapIndex < 0 && lightmapIndex >= 0)) {
            return sh;
        }
    }
    return NULL;
}

// A shader of the model cache's preload that a refused file spoiled is not
// kept: the level that registers it reads the file again and gets its drop
// error.
static shaderDef_t *FinishUnlessRefused(int refusedBefore)
{
    if (tr.leaveOutDamagedMedia && tr.damagedMediaRefused != refusedBefore)
        return tr.defaultShader;
    return FinishShader();
}

shaderDef_t *R_FindOrBuildShader(const char *name, int lightmapIndex, int mipRawImage)
{
    if (!name || !name[0])
        return tr.defaultShader;
    // With 4 lightmaps loaded, index 7 falls back to vertex lighting; with none loaded, every
    // index from 0 up does.
    if (lightmapIndex >= 0 && lightmapIndex >= trw.numLightmaps)
        lightmapIndex = LIGHTMAP_BY_VERTEX;

    char stripped[MAX_IMAGE_NAME];
    StripName(name, stripped);
    int hash = R_ShaderNameHash(stripped);
    shaderDef_t *found = FindInChain(stripped, hash, lightmapIndex);
    if (found)
        return found;

    // Reviving or building a shader shifts the sorted table and the positions of registered
    // shaders, so with r_smp the queued commands are finished first. A hit in the chain above
    // changes nothing and skips the wait.
    if (r_smp->intValue)
        R_FinishCommands();

    found = R_ReviveKeptShader(stripped, lightmapIndex, hash);
    if (found)
        return found;

    ClearWorkShader();
    strcpy(trs.work.name, stripped);
    trs.work.lightmapIndex = lightmapIndex;
    // Read before any script or image is loaded, so that a later difference can only come from
    // files refused for this shader.
    int refused = tr.damagedMediaRefused;

    const char *text = R_FindShaderText(stripped);
    if (text) {
        if (r_printShaders->intValue)
            ri->Printf(PRINT_ALL, "*SHADER* %s\n", name);
        // A script that fails to parse still leaves a registered shader, marked as default. Later
        // requests find it in the chain rather than parsing the text again.
        if (!R_ParseShaderText(&text))
            trs.work.defaultShader = 1;
        return FinishUnlessRefused(refused);
    }

    // Without script text the shader is built around an image of its name.
    char imageName[MAX_IMAGE_NAME + 4];
    // The image is looked up by the full name, so an extension given by the caller is kept. A
    // 63-character name without a dot grows to 67 with ".tga", which the buffer holds, but it is
    // then too long for the lookup and counts as missing.
    snprintf(imageName, sizeof(imageName), "%.*s", MAX_IMAGE_NAME - 1, name);
    if (!strchr(imageName, '.'))
        strcat(imageName, ".tga");
    textureImage_t *image = NULL;
    if (strlen(imageName) < MAX_IMAGE_NAME) {
        image = R_FindImageFile(imageName, mipRawImage, mipRawImage, mipRawImage ? GL_REPEAT : GL_CLAMP);
    }
    if (!image) {
        ri->Printf(PRINT_DEVELOPER, "Couldn't find image for shader %s\n", name);
        // Registered without stages, so the next request for this name does not look for the image
        // again.
        trs.work.defaultShader = 1;
        return FinishUnlessRefused(refused);
    }
    ImageStages(image);
    return FinishShader();
}

// Built where no file may end in a drop error: a damaged picture or a
// script past its limits is warned of and the default stands in. A drop
// error that escapes leaves the flag to the session's reset at the
// renderer's next start, which the error's recovery runs.
static shaderDef_t *FindOrBuildWarningOfDamage(const char *name, int lightmapIndex, int mip)
{
    tr.warnOfDamagedMedia = 1;
    shaderDef_t *shader = R_FindOrBuildShader(name, lightmapIndex, mip);
    tr.warnOfDamagedMedia = 0;
    return shader;
}

// The name must not be null, as its length is taken before anything else looks at it.
static shaderHandle_t Register(const char *name, int lightmapIndex, int mip, int warnOfDamage = 0)
{
    if (strlen(name) >= MAX_IMAGE_NAME) {
        // Deliberately straight to the console, not through ri->Printf.
        Com_ConsolePrint("Shader name exceeds MAX_YsPATH\n");
        return 0;
    }
    shaderDef_t *shader = warnOfDamage ? FindOrBuildWarningOfDamage(name, lightmapIndex, mip)
                                       : R_FindOrBuildShader(name, lightmapIndex, mip);
    // Handle 0 is also the default shader's own index, since R_StartShaders builds it first. A
    // caller that ignores the failure therefore draws with the default.
    return shader->defaultShader ? 0 : shader->index;
}

shaderHandle_t RE_RegisterShader(const char *name)
{
    return Register(name, LIGHTMAP_2D, 1);
}
shaderHandle_t RE_RegisterShaderNoMip(const char *name)
{
    return Register(name, LIGHTMAP_2D, 0);
}
shaderHandle_t RE_RegisterShaderOrDefault(const char *name)
{
    return Register(name, LIGHTMAP_2D, 1, 1);
}
shaderHandle_t R_RegisterShaderWithLightmap(const char *name, int lightmapIndex)
{
    return Register(name, lightmapIndex, 1);
}

shaderDef_t *R_ShaderByName(const char *name)
{
    if (!name || !name[0])
        return tr.defaultShader;
    char stripped[MAX_IMAGE_NAME];
    StripName(name, stripped);
    for (shaderDef_t *sh = trs.hash[R_ShaderNameHash(stripped)]; sh; sh = sh->next) {
        if (!Ys_stricmp(sh->name, stripped))
            return sh;
    }
    return tr.defaultShader;
}

shaderHandle_t R_ShaderForImage(const char *name, int lightmapIndex, textureImage_t *image)
{
    int hash = R_ShaderNameHash(name);
    for (shaderDef_t *sh = trs.hash[hash]; sh; sh = sh->next) {
        // A defaulted shader of this name is taken for any lightmap, and its own index is returned
        // rather than the 0 that Register would give.
        if (!Ys_stricmp(sh->name, name) && (sh->lightmapIndex == lightmapIndex || sh->defaultShader)) {
            return sh->index;
        }
    }
    if (r_smp->intValue)
        R_FinishCommands();
    ClearWorkShader();
    StripName(name, trs.work.name);
    trs.work.lightmapIndex = lightmapIndex;
    ImageStages(image);
    return FinishShader()->index;
}

void R_RemapShader(const char *oldName, const char *newName, const char *timeOffset)
{
    if (!oldName || !newName || strlen(oldName) >= MAX_IMAGE_NAME || strlen(newName) >= MAX_IMAGE_NAME) {
        return;
    }
    shaderDef_t *oldShader = R_ShaderByName(oldName);
    if (oldShader == tr.defaultShader) {
        // An unregistered name is registered now, with lightmap 0. A shader that only defaults
        // comes back as handle 0, which is how the next test notices the failure.
        oldShader = R_GetShaderByHandle(R_RegisterShaderWithLightmap(oldName, 0));
        if (oldShader == tr.defaultShader) {
            ri->Printf(PRINT_WARNING, "WARNING: R_RemapShader: shader %s not found\n", oldName);
            return;
        }
    }
    shaderDef_t *newShader = R_ShaderByName(newName);
    if (newShader == tr.defaultShader) {
        newShader = R_GetShaderByHandle(R_RegisterShaderWithLightmap(newName, 0));
        if (newShader == tr.defaultShader) {
            ri->Printf(PRINT_WARNING, "WARNING: R_RemapShader: new shader %s not found\n", newName);
            return;
        }
    }
    char stripped[MAX_IMAGE_NAME];
    StripName(oldName, stripped);
    for (shaderDef_t *sh = trs.hash[R_ShaderNameHash(stripped)]; sh; sh = sh->next) {
        // Every lightmap variant of the old name is redirected. Remapping a shader to itself sets
        // the target to null, which undoes an earlier remap.
        if (!Ys_stricmp(sh->name, stripped))
            sh->remapTarget = sh == newShader ? NULL : newShader;
    }
    // The offset is stored in the new shader itself, so it applies wherever that shader is drawn
    // and not just in place of the old one.
    if (timeOffset)
        newShader->timeOffset = (float)atof(timeOffset);
}

void R_ListShadersCmd(void)
{
    // Any argument at all switches the listing from handle order to sort order.
    int sorted = ri->Cmd_ArgCount() > 1;
    ri->Printf(PRINT_ALL, "-----------------------\n");
    for (int i = 0; i < trs.numShaders; i++) {
        const shaderDef_t *sh = sorted ? trs.sortedShaders[i] : trs.shaders[i];
        const char *env = sh->texEnvMode == GL_ADD        ? "MT(a) "
                          : sh->texEnvMode == GL_MODULATE ? "MT(m) "
                          : sh->texEnvMode == GL_DECAL    ? "MT(d) "
                                                          : "      ";
        const char *iter = sh->preferredIterator == ITER_GENERIC                    ? "gen "
                           : sh->preferredIterator == ITER_SKY                      ? "sky "
                           : sh->preferredIterator == ITER_LIGHTMAPPED_MULTITEXTURE ? "lmmt"
                           : sh->preferredIterator == ITER_VERTEX_LIT               ? "vlt "
                                                                                    : "    ";
        ri->Printf(PRINT_ALL, "%i %s%s%s%s", sh->stageCount, sh->lightmapIndex >= 0 ? "L " : "  ", env,
                   sh->fromScript ? "E " : "  ", iter);
        ri->Printf(PRINT_ALL, sh->defaultShader ? ": %s (DEFAULTED)\n" : ": %s\n", sh->name);
    }
    ri->Printf(PRINT_ALL, "%i total shaders\n", trs.numShaders);
    ri->Printf(PRINT_ALL, "------------------\n");
}

// The default shader has to come first: it takes index 0, and the later lookups fall back on it.
// The script text is loaded before the named shaders, since their definitions are searched there.
// The cache list is preloaded only when no shaders were kept from the previous level.
void R_StartShaders(void)
{
    ri->Printf(PRINT_ALL, "Initializing Shaders\n");
    R_ResetShaderRegistry();
    // A fog kind left switched on by the last level, its record cleared by
    // the next load, would count as in effect and hide the sky.
    R_ForgetFogSelection();

    strcpy(trs.work.name, "<default>");
    trs.work.lightmapIndex = LIGHTMAP_NONE;
    trs.workStages[0].bundle[0].image[0] = tr.defaultImage;
    trs.workStages[0].active = 1;
    trs.workStages[0].stateWord = GLS_DEFAULT;
    tr.defaultShader = FinishShader();

    // The working shader still holds the default's stage, so this one gets the same image under
    // its own name and sort.
    strcpy(trs.work.name, "<stencil shadow>");
    trs.work.sort = SS_STENCIL_SHADOW;
    tr.shadowShader = FinishShader();

    R_LoadShaderText();

    // Built at every start, inside an error's recovery too, where a second
    // error ends the program.
    tr.projectionShadowShader = FindOrBuildWarningOfDamage("projectionShadow", LIGHTMAP_NONE, 1);
    tr.flareShader = FindOrBuildWarningOfDamage("flareShader", LIGHTMAP_NONE, 1);
    tr.sunShader = FindOrBuildWarningOfDamage("sunflare1", LIGHTMAP_NONE, 1);
    trs.dlightShader = FindOrBuildWarningOfDamage("dlightshader", LIGHTMAP_NONE, 1);

    if (r_cacheShaders->intValue && !R_KeptShaderCount())
        R_PreloadShaderCacheList();
}

// ---------------------------------------------------------------- kept shaders

static shaderDef_t *kept[MAX_SHADERS];
// Nonzero while the kept tables are in use. It is not lowered as shaders are revived or freed, so
// R_KeptShaderCount scans the slots for the real number.
static int keptCount;
// The slot at which the next R_ReleaseKeptShaders call takes up its scan.
static int keptResume;
// These chains run through the same next fields as the live ones, so a shader can be in only one
// of the two.
static shaderDef_t *keptHash[SHADER_HASH_SIZE];

int R_KeptShaderCount(void)
{
    int n = 0;
    for (int i = 0; keptCount && i < MAX_SHADERS; i++)
        n += kept[i] != NULL;
    return n;
}

// Copies pointers only, so it must run before R_ResetShaderRegistry clears the tables. It also
// overwrites the previous kept set, whose leftovers need to be released beforehand.
void R_KeepShadersForNextMap(void)
{
    if (!CacheOnZone())
        return;
    memcpy(kept, trs.shaders, sizeof(kept));
    keptCount = trs.numShaders;
    keptResume = 0;
    memcpy(keptHash, trs.hash, sizeof(keptHash));
}

// Every image of the shader's stages still usable for the new level.
static int TouchShaderImages(const shaderDef_t *sh)
{
    for (int s = 0; s < sh->stageCount && s < MAX_SHADER_STAGES; s++) {
        const stageDef_t *stage = sh->stages[s];
        if (!stage)
            continue;
        for (int b = 0; b < 2; b++) {
            for (int i = 0; i < MAX_IMAGE_ANIMATIONS && stage->bundle[b].image[i]; i++) {
                if (!R_ReviveKeptImage(stage->bundle[b].image[i]))
                    return 0;
            }
        }
    }
    return 1;
}

shaderDef_t *R_ReviveKeptShader(const char *name, int lightmapIndex, int hash)
{
    if (!r_cacheShaders->intValue || !keptCount || !name)
        return NULL;
    shaderDef_t **link = &keptHash[hash];
    for (shaderDef_t *sh = *link; sh; link = &sh->next, sh = sh->next) {
        // The lightmap index must match exactly here, unlike in FindInChain, where a negative one
        // also serves lightmapped requests.
        if (sh->lightmapIndex != lightmapIndex || Ys_stricmp(sh->name, name))
            continue;
        // The refusals come before any table is changed, so a refused shader stays among the kept
        // ones until they are released, and the caller builds a new one.
        if (sh->isSky || !TouchShaderImages(sh))
            return NULL;
        if (trs.numShaders == MAX_SHADERS)
            return NULL;
        *link = sh->next;
        // The shader was unlinked just above because next now serves the live chain. In the other
        // order the kept chain would run on into registered shaders.
        sh->next = trs.hash[hash];
        trs.hash[hash] = sh;
        // The index is still the one from the last level, which is also the slot in the kept
        // table. It must be emptied before the new index is assigned, or R_ReleaseKeptShaders
        // would free a shader that is in use again.
        if (sh->index >= 0 && sh->index < MAX_SHADERS && kept[sh->index] == sh)
            kept[sh->index] = NULL;
        sh->index = trs.numShaders;
        // With 12 shaders registered this one gets handle 12 and the count becomes 13, which
        // InsertSorted needs to find the free last slot.
        trs.shaders[trs.numShaders++] = sh;
        InsertSorted(sh);
        // Not parsed again: what its script set for the level is set now.
        R_ApplyShaderLevelSettings(sh);
        return sh;
    }
    return NULL;
}

// Works from the inside out, as the pointers to the modifiers lie in the stage and those to the
// stages in the shader. The images are left alone.
static void FreeKeptShader(shaderDef_t *sh)
{
    for (int s = 0; s < sh->stageCount && s < MAX_SHADER_STAGES && sh->stages[s]; s++) {
        for (int b = 0; b < 2; b++)
            R_ShaderFree(sh->stages[s]->bundle[b].texMods);
        R_ShaderFree(sh->stages[s]);
    }
    R_ShaderFree(sh);
}

void R_ReleaseKeptShaders(int count)
{
    if (!keptCount) {
        keptResume = 0;
        return;
    }
    int freed = 0;
    for (int i = keptResume; i < MAX_SHADERS; i++) {
        if (!kept[i])
            continue;
        FreeKeptShader(kept[i]);
        kept[i] = NULL;
        // With slots 0, 3 and 5 filled, a count of 2 frees 0 and 3 and resumes at 3, now empty and
        // skipped; the next call frees 5, runs off the end and clears the tables. A count of 0 or
        // less is never met, so it frees everything in one call.
        if (++freed == count) {
            keptResume = i;
            return;
        }
    }
    keptCount = 0;
    keptResume = 0;
    memset(keptHash, 0, sizeof(keptHash));
}

void R_PreloadShaderCacheList(void)
{
    if (!r_cacheShaders->intValue || keptCount)
        return;
    char *buffer = NULL;
    int length = ri->FS_ReadFile("shader.cache", (void **)&buffer);
    // An empty file may still come with a buffer, which has to be given back.
    if (length <= 0 || !buffer) {
        if (buffer)
            ri->FS_FreeFile(buffer);
        return;
    }
    // Held, as a shader's images may raise a drop error.
    R_HoldFile(buffer);
    const char *p = buffer;
    for (;;) {
        const char *token = Com_ParseToken(&p, 1);
        if (!p)
            break;
        // An empty token is not the end of the list; only a null p is. Names too long for the
        // buffer are passed over silently.
        if (!token[0] || strlen(token) >= MAX_IMAGE_NAME)
            continue;
        char name[MAX_IMAGE_NAME];
        Ys_strncpyz(name, token, sizeof(name));
        // Any lightmap index: a later lightmapped request takes it.
        R_FindOrBuildShader(name, LIGHTMAP_NONE, 1);
    }
    R_ReleaseHeld(buffer);
}
