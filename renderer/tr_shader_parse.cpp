// The shader script language: a shader's block of general keywords and
// stage blocks, parsed into the working shader. Warnings name the shader;
// a failed parse leaves the shader to be marked defaulted.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "core/mathlib.h"
#include "core/parser.h"
#include "core/print.h"
#include "core/strings.h"
#include "renderer/tr_shader_parse.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_sky.h"
#include "renderer/tr_wave.h"
#include "renderer/tr_world.h"

static void SetFog(int kind, int start, int end, float r, float g, float b, float density)
{
    if (r_testSeams.shaderSetFog) {
        r_testSeams.shaderSetFog(kind, start, end, r, g, b, density);
    } else {
        RE_SetFog(kind, start, end, r, g, b, density);
    }
}

// One fog keyword's fog; the map fog is also faded to over 50 ms.
static void ApplyShaderFog(const shaderFog_t *f)
{
    SetFog(f->kind, 0, f->end, f->color[0], f->color[1], f->color[2], f->density);
    if (f->kind == FOG_MAP)
        SetFog(FOG_CMD_SWITCHFOG, FOG_MAP, 50, 0, 0, 0, 0);
}

void R_ApplyShaderLevelSettings(const shaderDef_t *shader)
{
    if (shader->sunShaderName[0])
        Ys_strncpyz(trw.sunShaderName, shader->sunShaderName, sizeof(trw.sunShaderName));
    for (int i = 0; i < SHADER_FOG_SLOTS; i++) {
        if (shader->levelFogs[i].kind)
            ApplyShaderFog(&shader->levelFogs[i]);
    }
    if (shader->lightGridMulAmbient > 0)
        trs.lightGridMulAmbient = shader->lightGridMulAmbient;
    if (shader->lightGridMulDirected > 0)
        trs.lightGridMulDirected = shader->lightGridMulDirected;
}

#define SH (*&trs.work)

// A fog keyword's fog, set now and remembered by the shader.
static void KeywordFog(int slot, int kind, int end, const float color[3], float density)
{
    shaderFog_t *f = &SH.levelFogs[slot];
    f->kind = kind;
    f->end = end;
    memcpy(f->color, color, sizeof(f->color));
    f->density = density;
    ApplyShaderFog(f);
}

// A tcMod line joined into one text.
#define TCMOD_TEXT 1024

static void Warn(const char *fmt, const char *arg)
{
    if (arg) {
        ri->Printf(PRINT_WARNING, fmt, arg, SH.name);
    } else {
        ri->Printf(PRINT_WARNING, fmt, SH.name);
    }
}

// Next token on the current line; "" at its end, and "" again for every
// later read until a read that may cross lines.
static const char *LineToken(const char **text)
{
    const char *before = *text;
    const char *token = Com_ParseToken(text, 0);
    if (!token[0] && *text && before && memchr(before, '\n', *text - before))
        *text = before;
    return token;
}

// value x 255 as a byte, clamped first: a value outside 0..1 in a script
// must not wrap.
static uint8_t ColorByte(float value)
{
    float v = value * 255.0f;
    if (!(v > 0))
        return 0;
    if (v > 255)
        return 255;
    return (uint8_t)v;
}

typedef struct {
    const char *name;
    int value;
} namedValue_t;

// The value named (ignoring case) in a table; 0 when the name is not there.
template <int N> static int FindNamed(const namedValue_t (&table)[N], const char *name, int *value)
{
    for (const namedValue_t &row : table) {
        if (!Ys_stricmp(name, row.name)) {
            *value = row.value;
            return 1;
        }
    }
    return 0;
}

// "(" numbers ")" on the current line.
static int ParseVector(const char **text, int count, float *out)
{
    const char *token = LineToken(text);
    if (strcmp(token, "(")) {
        Warn("WARNING: missing parenthesis in shader '%s'\n", NULL);
        return 0;
    }
    for (int i = 0; i < count; i++) {
        token = LineToken(text);
        if (!token[0]) {
            Warn("WARNING: missing vector element in shader '%s'\n", NULL);
            return 0;
        }
        out[i] = (float)atof(token);
    }
    token = LineToken(text);
    if (strcmp(token, ")")) {
        Warn("WARNING: missing parenthesis in shader '%s'\n", NULL);
        return 0;
    }
    return 1;
}

static int GenFuncNumber(const char *name)
{
    static const namedValue_t names[] = { { "sin", 1 },      { "square", 2 },          { "triangle", 3 },
                                          { "sawtooth", 4 }, { "inversesawtooth", 5 }, { "noise", 6 } };
    int func;
    if (FindNamed(names, name, &func))
        return func;
    Warn("WARNING: invalid genfunc name '%s' in shader '%s'\n", name);
    return 1;
}

// Function name, base, amplitude, phase, frequency; the values read before
// a missing one stay.
static void ParseWaveForm(const char **text, waveDef_t *wave)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing waveform parm in shader '%s'\n", NULL);
        return;
    }
    wave->func = GenFuncNumber(token);
    float *values[4] = { &wave->base, &wave->amplitude, &wave->phase, &wave->frequency };
    for (float *v : values) {
        token = LineToken(text);
        if (!token[0]) {
            Warn("WARNING: missing waveform parm in shader '%s'\n", NULL);
            return;
        }
        *v = (float)atof(token);
    }
}

// Reads count numbers of the line into out; 0 (with the warning) when one
// is missing.
static int ReadNumbers(const char **text, int count, float *out, const char *missing)
{
    for (int i = 0; i < count; i++) {
        const char *token = LineToken(text);
        if (!token[0]) {
            Warn(missing, NULL);
            return 0;
        }
        out[i] = (float)atof(token);
    }
    return 1;
}

static void ParseTexMod(const char *joined, stageDef_t *stage)
{
    stageTexture_t *bundle = &stage->bundle[0];
    if (bundle->numTexMods == TR_MAX_TEXMODS) {
        if (!tr.warnOfDamagedMedia)
            ri->Error(ERRLEVEL_DROP, "ERROR: too many tcMod stages in shader '%s'\n", SH.name);
        // Registered where no drop error may come: the default stands in.
        Warn("WARNING: too many tcMod stages in shader '%s'\n", NULL);
        SH.defaultShader = 1;
        return;
    }
    tcModDef_t *mod = &bundle->texMods[bundle->numTexMods];
    bundle->numTexMods++;
    const char *p = joined;
    const char **text = &p;
    const char *token = LineToken(text);
    if (!Ys_stricmp(token, "turb")) {
        float v[4];
        token = LineToken(text);
        if (!token[0]) {
            Warn("WARNING: missing tcMod turb parms in shader '%s'\n", NULL);
            return;
        }
        v[0] = (float)atof(token);
        if (!ReadNumbers(text, 3, v + 1, "WARNING: missing tcMod turb in shader '%s'\n"))
            return;
        mod->wave.base = v[0];
        mod->wave.amplitude = v[1];
        mod->wave.phase = v[2];
        mod->wave.frequency = v[3];
        mod->type = 2;
    } else if (!Ys_stricmp(token, "scale")) {
        if (!ReadNumbers(text, 2, mod->scale, "WARNING: missing scale parms in shader '%s'\n"))
            return;
        mod->type = 4;
    } else if (!Ys_stricmp(token, "scroll")) {
        if (!ReadNumbers(text, 2, mod->scroll, "WARNING: missing scale scroll parms in shader '%s'\n"))
            return;
        mod->type = 3;
    } else if (!Ys_stricmp(token, "stretch")) {
        token = LineToken(text);
        if (!token[0]) {
            Warn("WARNING: missing stretch parms in shader '%s'\n", NULL);
            return;
        }
        mod->wave.func = GenFuncNumber(token);
        float v[4];
        if (!ReadNumbers(text, 4, v, "WARNING: missing stretch parms in shader '%s'\n"))
            return;
        mod->wave.base = v[0];
        mod->wave.amplitude = v[1];
        mod->wave.phase = v[2];
        mod->wave.frequency = v[3];
        mod->type = 5;
    } else if (!Ys_stricmp(token, "transform")) {
        float v[6];
        if (!ReadNumbers(text, 6, v, "WARNING: missing transform parms in shader '%s'\n"))
            return;
        mod->matrix[0][0] = v[0];
        mod->matrix[0][1] = v[1];
        mod->matrix[1][0] = v[2];
        mod->matrix[1][1] = v[3];
        mod->translate[0] = v[4];
        mod->translate[1] = v[5];
        mod->type = 1;
    } else if (!Ys_stricmp(token, "rotate")) {
        if (!ReadNumbers(text, 1, &mod->rotateRate, "WARNING: missing tcMod rotate parms in shader '%s'\n"))
            return;
        mod->type = 6;
    } else if (!Ys_stricmp(token, "entityTranslate")) {
        mod->type = 7;
    } else if (!Ys_stricmp(token, "swap")) {
        mod->type = 8;
    } else {
        Warn("WARNING: unknown tcMod '%s' in shader '%s'\n", token);
    }
}

static void ParseDeform(const char **text)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing deform parm in shader '%s'\n", NULL);
        return;
    }
    if (SH.numDeforms == MAX_SHADER_DEFORMS) {
        Warn("WARNING: MAX_SHADER_DEFORMS in '%s'\n", NULL);
        return;
    }
    deformDef_t *ds = &SH.deforms[SH.numDeforms];
    SH.numDeforms++;
    const char *missing = "WARNING: missing deformVertexes parm in shader '%s'\n";
    if (!Ys_stricmp(token, "projectionShadow")) {
        ds->deformation = 5;
    } else if (!Ys_stricmp(token, "autosprite")) {
        ds->deformation = 6;
    } else if (!Ys_stricmp(token, "autosprite2")) {
        ds->deformation = 7;
    } else if (!Ys_stricmpn(token, "text", 4)) {
        int n = token[4] - '0';
        if (n < 0 || n > 7)
            n = 0;
        ds->deformation = 8 + n;
    } else if (!Ys_stricmp(token, "bulge")) {
        float v[3];
        if (!ReadNumbers(text, 3, v, "WARNING: missing deformVertexes bulge parm in shader '%s'\n"))
            return;
        ds->bulgeWidth = v[0];
        ds->bulgeHeight = v[1];
        ds->bulgeSpeed = v[2];
        ds->deformation = 3;
    } else if (!Ys_stricmp(token, "wave")) {
        float spread;
        if (!ReadNumbers(text, 1, &spread, missing))
            return;
        if (spread == 0) {
            Warn("WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n", NULL);
            ds->waveSpread = 100;
        } else {
            ds->waveSpread = 1.0f / spread;
        }
        ParseWaveForm(text, &ds->deformWave);
        ds->deformation = 1;
    } else if (!Ys_stricmp(token, "normal")) {
        float v[2];
        if (!ReadNumbers(text, 2, v, missing))
            return;
        ds->deformWave.amplitude = v[0];
        ds->deformWave.frequency = v[1];
        ds->deformation = 2;
    } else if (!Ys_stricmp(token, "move")) {
        if (!ReadNumbers(text, 3, ds->moveAmount, missing))
            return;
        ParseWaveForm(text, &ds->deformWave);
        ds->deformation = 4;
    } else {
        Warn("WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token);
    }
}

static void LoadBox(const char *base, textureImage_t *box[6])
{
    static const char *const suffix[6] = { "rt", "bk", "lf", "ft", "up", "dn" };
    for (int i = 0; i < 6; i++) {
        char name[MAX_IMAGE_NAME];
        int n = snprintf(name, sizeof(name), "%s_%s.tga", base, suffix[i]);
        box[i] = n < (int)sizeof(name) ? R_FindImageFile(name, 1, 1, GL_CLAMP) : NULL;
        if (!box[i])
            box[i] = tr.defaultImage;
    }
}

static void ParseSkyParms(const char **text)
{
    const char *missing = "WARNING: 'skyParms' missing parameter in shader '%s'\n";
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn(missing, NULL);
        return;
    }
    if (strcmp(token, "-")) {
        char base[MAX_TOKEN];
        Ys_strncpyz(base, token, sizeof(base));
        LoadBox(base, SH.sky.outerbox);
    }
    token = LineToken(text);
    if (!token[0]) {
        Warn(missing, NULL);
        return;
    }
    SH.sky.cloudHeight = (float)atof(token);
    if (SH.sky.cloudHeight == 0)
        SH.sky.cloudHeight = 512;
    R_InitCloudTexCoords(SH.sky.cloudHeight);
    token = LineToken(text);
    if (!token[0]) {
        Warn(missing, NULL);
        return;
    }
    if (strcmp(token, "-")) {
        char base[MAX_TOKEN];
        Ys_strncpyz(base, token, sizeof(base));
        LoadBox(base, SH.sky.innerbox);
    }
    SH.isSky = 1;
}

static void ParseSort(const char **text)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing sort parameter in shader '%s'\n", NULL);
        return;
    }
    static const struct {
        const char *name;
        float sort;
    } names[] = {
        { "portal", SS_PORTAL },   { "sky", SS_ENVIRONMENT },        { "opaque", SS_OPAQUE },
        { "decal", SS_DECAL },     { "seeThrough", SS_SEE_THROUGH }, { "banner", SS_BANNER },
        { "additive", SS_BLEND1 }, { "nearest", SS_NEAREST },        { "underwater", SS_UNDERWATER }
    };
    for (const auto &n : names) {
        if (!Ys_stricmp(token, n.name)) {
            SH.sort = n.sort;
            return;
        }
    }
    SH.sort = (float)atof(token);
}

// ---------------------------------------------------------------- surface parameters

static const struct {
    const char *name;
    int surface, contents;
} surfaceParms[] = {
    { "clipmissile", 0, CONTENTS_MISSILECLIP },
    { "water", 0, CONTENTS_WATER },
    { "slag", 0, CONTENTS_SLIME },
    { "lava", 0, CONTENTS_LAVA },
    { "playerclip", 0, CONTENTS_PLAYERCLIP },
    { "monsterclip", 0, CONTENTS_MONSTERCLIP },
    { "nodrop", 0, (int)CONTENTS_NODROP },
    { "nonsolid", SURF_NONSOLID, 0 },
    { "origin", 0, CONTENTS_ORIGIN },
    { "trans", 0, CONTENTS_TRANSLUCENT },
    { "detail", 0, CONTENTS_DETAIL },
    { "structural", 0, CONTENTS_STRUCTURAL },
    { "areaportal", 0, CONTENTS_AREAPORTAL },
    { "clusterportal", 0, CONTENTS_CLUSTERPORTAL },
    { "donotenter", 0, CONTENTS_DONOTENTER },
    { "donotenterlarge", 0, CONTENTS_DONOTENTER_LARGE },
    { "fog", 0, CONTENTS_FOG },
    { "sky", SURF_SKY, 0 },
    { "lightfilter", SURF_LIGHTFILTER, 0 },
    { "alphashadow", SURF_ALPHASHADOW, 0 },
    { "hint", SURF_HINT, 0 },
    { "slick", SURF_SLICK, 0 },
    { "noimpact", SURF_NOIMPACT, 0 },
    { "nomarks", SURF_NOMARKS, 0 },
    { "ladder", SURF_LADDER, 0 },
    { "nodamage", SURF_NODAMAGE, 0 },
    { "monsterslick", SURF_MONSTERSLICK, 0 },
    { "glass", SURF_GLASS, 0 },
    { "ceramic", SURF_CERAMIC, 0 },
    { "metal", SURF_METALSTEPS, 0 },
    { "metalsteps", SURF_METALSTEPS, 0 },
    { "nosteps", SURF_NOSTEPS, 0 },
    { "woodsteps", SURF_WOODSTEPS, 0 },
    { "grasssteps", SURF_GRASSSTEPS, 0 },
    { "gravelsteps", SURF_GRAVELSTEPS, 0 },
    { "carpetsteps", SURF_CARPETSTEPS, 0 },
    { "snowsteps", SURF_SNOWSTEPS, 0 },
    { "roofsteps", SURF_ROOFSTEPS, 0 },
    { "rubble", SURF_RUBBLE, 0 },
    { "nodraw", SURF_NODRAW, 0 },
    { "pointlight", SURF_POINTLIGHT, 0 },
    { "nolightmap", SURF_NOLIGHTMAP, 0 },
    { "nodlight", SURF_NODLIGHT, 0 },
    { "monsterslicknorth", SURF_MONSTERSLICK_NORTH, 0 },
    { "monsterslickeast", SURF_MONSTERSLICK_EAST, 0 },
    { "monsterslicksouth", SURF_MONSTERSLICK_SOUTH, 0 },
    { "monsterslickwest", SURF_MONSTERSLICK_WEST, 0 },
};

static void ParseSurfaceParm(const char **text)
{
    const char *token = LineToken(text);
    for (const auto &row : surfaceParms) {
        if (!Ys_stricmp(token, row.name)) {
            SH.surfaceFlags |= row.surface;
            SH.contentFlags |= row.contents;
            return;
        }
    }
}

// ---------------------------------------------------------------- stages

typedef struct {
    uint32_t depthMask, depthFunc, blendSrc, blendDst, alphaTest;
    int depthMaskExplicit;
} stageBits_t;

static uint32_t SrcBlendBits(const char *name)
{
    static const namedValue_t names[] = { { "GL_ONE", 2 },
                                          { "GL_ZERO", 1 },
                                          { "GL_DST_COLOR", 3 },
                                          { "GL_ONE_MINUS_DST_COLOR", 4 },
                                          { "GL_SRC_ALPHA", 5 },
                                          { "GL_ONE_MINUS_SRC_ALPHA", 6 },
                                          { "GL_DST_ALPHA", 7 },
                                          { "GL_ONE_MINUS_DST_ALPHA", 8 },
                                          { "GL_SRC_ALPHA_SATURATE", 9 } };
    int bits;
    if (FindNamed(names, name, &bits))
        return (uint32_t)bits;
    Warn("WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name);
    return GLS_SRCBLEND_ONE;
}

static uint32_t DstBlendBits(const char *name)
{
    static const namedValue_t names[] = { { "GL_ONE", 0x20 },       { "GL_ZERO", 0x10 },
                                          { "GL_SRC_ALPHA", 0x50 }, { "GL_ONE_MINUS_SRC_ALPHA", 0x60 },
                                          { "GL_DST_ALPHA", 0x70 }, { "GL_ONE_MINUS_DST_ALPHA", 0x80 },
                                          { "GL_SRC_COLOR", 0x30 }, { "GL_ONE_MINUS_SRC_COLOR", 0x40 } };
    int bits;
    if (FindNamed(names, name, &bits))
        return (uint32_t)bits;
    Warn("WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name);
    return GLS_DSTBLEND_ONE;
}

static uint32_t AlphaFuncBits(const char *name)
{
    if (!Ys_stricmp(name, "GT0"))
        return GLS_ATEST_GT_0;
    if (!Ys_stricmp(name, "LT128"))
        return GLS_ATEST_LT_80;
    if (!Ys_stricmp(name, "GE128"))
        return GLS_ATEST_GE_80;
    Warn("WARNING: invalid alphaFunc name '%s' in shader '%s'\n", name);
    return 0;
}

// An image of a "map" line into bundle slot; 0 (with its warning) when it
// cannot be found.
static int LoadStageImage(stageTexture_t *bundle, int slot, const char *name, int wrap)
{
    textureImage_t *image = NULL;
    if (!Ys_stricmp(name, "$whiteimage") || !Ys_stricmp(name, "*white")) {
        image = tr.whiteImage;
    } else if (!Ys_stricmp(name, "$dlight")) {
        image = tr.dlightImage;
    } else if (!Ys_stricmp(name, "$lightmap")) {
        bundle->holdsLightmap = 1;
        int lm = SH.lightmapIndex;
        image = lm < 0 || !trw.lightmaps || lm >= trw.numLightmaps ? tr.whiteImage : trw.lightmaps[lm];
    } else if (strlen(name) < MAX_IMAGE_NAME) {
        image = R_FindImageFile(name, !SH.noMipMaps, !SH.noPicMip, wrap);
    }
    if (!image) {
        Warn("WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name);
        return 0;
    }
    bundle->image[slot] = image;
    return 1;
}

// A word of "rgbGen" or "alphaGen": the generator it sets, and what reads
// the rest of its line (null for nothing).
typedef struct {
    const char *name;
    int value;
    void (*parameters)(const char **text, stageDef_t *stage);
} generatorWord_t;

// keyword's line: its word (ignoring case) sets *generator from the table.
template <int N>
static void ParseGenerator(const char **text, stageDef_t *stage, const char *keyword,
                           const generatorWord_t (&words)[N], int32_t *generator)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing parameters for %s in shader '%s'\n", keyword);
        return;
    }
    for (const generatorWord_t &word : words) {
        if (!Ys_stricmp(token, word.name)) {
            *generator = word.value;
            if (word.parameters)
                word.parameters(text, stage);
            return;
        }
    }
    ri->Printf(PRINT_WARNING, "WARNING: unknown %s parameter '%s' in shader '%s'\n", keyword, token, SH.name);
}

static void ReadRgbConst(const char **text, stageDef_t *stage)
{
    float color[3] = { 0, 0, 0 };
    ParseVector(text, 3, color);
    for (int i = 0; i < 3; i++)
        stage->constantColor[i] = ColorByte(color[i]);
}

// Vertex colours bring the vertex alpha along unless alphaGen chose.
static void ReadRgbVertex(const char **text, stageDef_t *stage)
{
    if (stage->alphaGen == AGEN_IDENTITY)
        stage->alphaGen = AGEN_VERTEX;
}

static void ParseRgbGen(const char **text, stageDef_t *stage)
{
    static const generatorWord_t words[] = {
        { "wave", CGEN_WAVEFORM,
          [](const char **text, stageDef_t *stage) { ParseWaveForm(text, &stage->rgbWave); } },
        { "const", CGEN_CONST, ReadRgbConst },
        { "vertex", CGEN_VERTEX, ReadRgbVertex },
        { "identity", CGEN_IDENTITY, nullptr },
        { "identityLighting", CGEN_IDENTITY_LIGHTING, nullptr },
        { "entity", CGEN_ENTITY, nullptr },
        { "oneMinusEntity", CGEN_ONE_MINUS_ENTITY, nullptr },
        { "exactVertex", CGEN_EXACT_VERTEX, nullptr },
        { "lightingDiffuse", CGEN_LIGHTING_DIFFUSE, nullptr },
        { "oneMinusVertex", CGEN_ONE_MINUS_VERTEX, nullptr },
    };
    ParseGenerator(text, stage, "rgbGen", words, &stage->rgbGen);
}

static void ReadAlphaNormalZFade(const char **text, stageDef_t *stage)
{
    const char *token = LineToken(text);
    stage->constantColor[3] = token[0] ? ColorByte((float)atof(token)) : 255;
    token = LineToken(text);
    if (token[0]) {
        stage->zFadeRange[0] = (float)atof(token);
        stage->zFadeRange[1] = (float)atof(LineToken(text));
    } else {
        stage->zFadeRange[0] = -1.0f;
        stage->zFadeRange[1] = 1.0f;
    }
}

static void ReadAlphaPortal(const char **text, stageDef_t *stage)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
             NULL);
        SH.portalRange = 256;
    } else {
        SH.portalRange = (float)atof(token);
    }
}

static void ParseAlphaGen(const char **text, stageDef_t *stage)
{
    static const generatorWord_t words[] = {
        { "wave", AGEN_WAVEFORM,
          [](const char **text, stageDef_t *stage) { ParseWaveForm(text, &stage->alphaWave); } },
        { "const", AGEN_CONST,
          [](const char **text, stageDef_t *stage) {
              stage->constantColor[3] = ColorByte((float)atof(LineToken(text)));
          } },
        { "normalzfade", AGEN_NORMALZFADE, ReadAlphaNormalZFade },
        { "portal", AGEN_PORTAL, ReadAlphaPortal },
        { "identity", AGEN_IDENTITY, nullptr },
        { "entity", AGEN_ENTITY, nullptr },
        { "oneMinusEntity", AGEN_ONE_MINUS_ENTITY, nullptr },
        { "vertex", AGEN_VERTEX, nullptr },
        { "lightingSpecular", AGEN_LIGHTING_SPECULAR, nullptr },
        { "oneMinusVertex", AGEN_ONE_MINUS_VERTEX, nullptr },
    };
    ParseGenerator(text, stage, "alphaGen", words, &stage->alphaGen);
}

static void ParseTcGen(const char **text, stageDef_t *stage)
{
    stageTexture_t *bundle = &stage->bundle[0];
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing texgen parm in shader '%s'\n", NULL);
        return;
    }
    if (!Ys_stricmp(token, "environment")) {
        bundle->tcGen = TCGEN_ENVIRONMENT_MAPPED;
    } else if (!Ys_stricmp(token, "firerisenv")) {
        bundle->tcGen = TCGEN_FIRERISEENV_MAPPED;
    } else if (!Ys_stricmp(token, "lightmap")) {
        bundle->tcGen = TCGEN_LIGHTMAP;
    } else if (!Ys_stricmp(token, "texture") || !Ys_stricmp(token, "base")) {
        bundle->tcGen = TCGEN_TEXTURE;
    } else if (!Ys_stricmp(token, "vector")) {
        ParseVector(text, 3, bundle->tcGenAxes[0]);
        ParseVector(text, 3, bundle->tcGenAxes[1]);
        bundle->tcGen = TCGEN_VECTOR;
    } else {
        Warn("WARNING: unknown texgen parm in shader '%s'\n", NULL);
    }
}

// The rest of the line's tokens, each followed by one space; a line too
// long to hold is cut after its last whole token.
static void JoinLine(const char **text, char out[TCMOD_TEXT])
{
    int used = 0;
    out[0] = 0;
    for (;;) {
        const char *token = LineToken(text);
        if (!token[0])
            break;
        int n = (int)strlen(token);
        if (used + n + 1 > TCMOD_TEXT - 1) {
            Com_SkipLine(text);
            break;
        }
        memcpy(out + used, token, n);
        out[used + n] = ' ';
        used += n + 1;
        out[used] = 0;
    }
}

// The quality variants of "map" and "animMap": the keyword to use, or
// null when this one is skipped (its argument already consumed).
static const char *FoldQualityVariant(const char *token, const char **text)
{
    int compression = glConfig.textureCompression != 0;
    int useCompressed = compression && r_ext_compressed_textures->intValue;
    int use = -1, line = 0;
    if (!Ys_stricmp(token, "map16")) {
        use = glConfig.colorBits <= 16;
    } else if (!Ys_stricmp(token, "map32")) {
        use = glConfig.colorBits > 16;
    } else if (!Ys_stricmp(token, "mapcomp")) {
        use = useCompressed;
    } else if (!Ys_stricmp(token, "mapnocomp")) {
        use = !compression;
    } else if (!Ys_stricmp(token, "animmapcomp")) {
        use = useCompressed;
        line = 1;
    } else if (!Ys_stricmp(token, "animmapnocomp")) {
        use = !compression;
        line = 1;
    }
    if (use < 0)
        return token;
    if (use)
        return line ? "animMap" : "map";
    if (line) {
        Com_SkipLine(text);
    } else {
        LineToken(text);
    }
    return NULL;
}

// "map" and "clampmap": the stage's one image; 0 when the parse fails.
static int ParseStageMap(const char **text, stageDef_t *stage, int clamp)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn(clamp ? "WARNING: missing parameter for 'clampmap' keyword in shader '%s'\n"
                   : "WARNING: missing parameter for 'map' keyword in shader '%s'\n",
             NULL);
        return 0;
    }
    // The token buffer is shared: keep the name while the image is found.
    char name[MAX_TOKEN];
    Ys_strncpyz(name, token, sizeof(name));
    return LoadStageImage(&stage->bundle[0], 0, name, clamp ? GL_CLAMP : GL_REPEAT);
}

// "animMap": the frames per second, then the frames' images to the line's
// end; 0 when the parse fails.
static int ParseStageAnimMap(const char **text, stageDef_t *stage)
{
    stageTexture_t *bundle = &stage->bundle[0];
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing parameter for 'animMmap' keyword in shader '%s'\n", NULL);
        return 0;
    }
    bundle->animFrequency = (float)atof(token);
    for (;;) {
        token = LineToken(text);
        if (!token[0])
            return 1;
        // Frames past the bundle's room are read and dropped, so the rest
        // of the line is not taken for keywords.
        int slot = bundle->numAnimImages;
        if (slot >= MAX_IMAGE_ANIMATIONS)
            continue;
        char name[MAX_TOKEN];
        Ys_strncpyz(name, token, sizeof(name));
        if (!LoadStageImage(bundle, slot, name, GL_REPEAT))
            return 0;
        bundle->numAnimImages++;
    }
}

// "videoMap": the cinematic, started now; its frames arrive in the scratch
// image of its handle. 0 when the parse fails.
static int ParseStageVideoMap(const char **text, stageDef_t *stage)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing parameter for 'videoMmap' keyword in shader '%s'\n", NULL);
        return 0;
    }
    int handle = ri->SCR_PlayCinematic ? ri->SCR_PlayCinematic(token, 0, 0, 256, 256, 26) : -1;
    stage->bundle[0].cinematicHandle = handle;
    // A failed start, or a handle past the scratch images, leaves the stage
    // without an image.
    if (handle >= 0 && handle < NUM_SCRATCH_IMAGES) {
        stage->bundle[0].image[0] = tr.scratchImage[handle];
        stage->bundle[0].isCinematic = 1;
    }
    return 1;
}

// "depthfunc": lequal or equal; 0 when the parse fails (an unknown name is
// warned of and leaves the function as it was).
static int ParseDepthFunc(const char **text, stageBits_t *bits)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n", NULL);
        return 0;
    }
    if (!Ys_stricmp(token, "lequal")) {
        bits->depthFunc = 0;
    } else if (!Ys_stricmp(token, "equal")) {
        bits->depthFunc = GLS_DEPTHFUNC_EQUAL;
    } else {
        Warn("WARNING: unknown depthfunc '%s' in shader '%s'\n", token);
    }
    return 1;
}

// "blendfunc": a named blend (add, filter, blend) or a source and a
// destination factor. 1 when the blend was set; a missing factor is warned
// of and sets nothing.
static int ParseBlendFunc(const char **text, stageBits_t *bits)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing parm for blendFunc in shader '%s'\n", NULL);
        return 0;
    }
    if (!Ys_stricmp(token, "add")) {
        bits->blendSrc = GLS_SRCBLEND_ONE;
        bits->blendDst = GLS_DSTBLEND_ONE;
    } else if (!Ys_stricmp(token, "filter")) {
        bits->blendSrc = GLS_SRCBLEND_DST_COLOR;
        bits->blendDst = GLS_DSTBLEND_ZERO;
    } else if (!Ys_stricmp(token, "blend")) {
        bits->blendSrc = GLS_SRCBLEND_SRC_ALPHA;
        bits->blendDst = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    } else {
        // The source is looked up (and an unknown one warned of) before the
        // destination is read.
        uint32_t src = SrcBlendBits(token);
        token = LineToken(text);
        if (!token[0]) {
            Warn("WARNING: missing parm for blendFunc in shader '%s'\n", NULL);
            return 0;
        }
        bits->blendSrc = src;
        bits->blendDst = DstBlendBits(token);
    }
    return 1;
}

// The stage's defaults and its state word, once its block is read.
static void FinishStage(stageDef_t *stage, stageBits_t *bits)
{
    // Without an rgbGen, a stage that replaces what lies below or blends by
    // its own alpha is lit like the lightmaps (the identity light of the
    // overbright bits); one that multiplies or adds to what lies below
    // takes full white, so that it does not darken what it combines with.
    if (stage->rgbGen == CGEN_BAD) {
        int plain = bits->blendSrc == 0 || bits->blendSrc == GLS_SRCBLEND_ONE ||
                    bits->blendSrc == GLS_SRCBLEND_SRC_ALPHA;
        stage->rgbGen = plain ? CGEN_IDENTITY_LIGHTING : CGEN_IDENTITY;
    }
    // GL_ONE GL_ZERO is no blend at all: the stage is drawn as an opaque
    // one, writing depth.
    if (bits->blendSrc == GLS_SRCBLEND_ONE && bits->blendDst == GLS_DSTBLEND_ZERO) {
        bits->blendSrc = bits->blendDst = 0;
        bits->depthMask = GLS_DEPTHMASK_TRUE;
    }
    // The entity's alpha is dropped on a white or diffuse-lit stage: its
    // alpha stays the colour generator's full 255.
    if (stage->alphaGen == AGEN_ENTITY &&
        (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_DIFFUSE)) {
        stage->alphaGen = AGEN_SKIP;
    }
    stage->stateWord = bits->depthMask | bits->blendSrc | bits->blendDst | bits->alphaTest | bits->depthFunc;
    stage->active = 1;
}

// One stage block, after its '{': 1 with the stage filled, 0 when the
// parse fails (the shader is then defaulted).
static int ParseStage(const char **text, stageDef_t *stage)
{
    // A stage writes depth until a blend says otherwise.
    stageBits_t bits = { GLS_DEPTHMASK_TRUE, 0, 0, 0, 0, 0 };
    for (;;) {
        const char *token = Com_ParseToken(text, 1);
        if (!token[0]) {
            ri->Printf(PRINT_WARNING, "WARNING: no matching '}' found\n");
            return 0;
        }
        if (token[0] == '}' && !token[1])
            break;
        // The token buffer is shared: keep the keyword.
        char keyword[64];
        Ys_strncpyz(keyword, token, sizeof(keyword));
        const char *kw = FoldQualityVariant(keyword, text);
        if (!kw)
            continue;

        if (!Ys_stricmp(kw, "map") || !Ys_stricmp(kw, "clampmap")) {
            if (!ParseStageMap(text, stage, !Ys_stricmp(kw, "clampmap")))
                return 0;
        } else if (!Ys_stricmp(kw, "animMap")) {
            if (!ParseStageAnimMap(text, stage))
                return 0;
        } else if (!Ys_stricmp(kw, "videoMap")) {
            if (!ParseStageVideoMap(text, stage))
                return 0;
        } else if (!Ys_stricmp(kw, "alphaFunc")) {
            token = LineToken(text);
            if (!token[0]) {
                Warn("WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n", NULL);
                return 0;
            }
            bits.alphaTest = AlphaFuncBits(token);
        } else if (!Ys_stricmp(kw, "depthfunc")) {
            if (!ParseDepthFunc(text, &bits))
                return 0;
        } else if (!Ys_stricmp(kw, "detail")) {
            stage->isDetail = 1;
        } else if (!Ys_stricmp(kw, "fog")) {
            token = LineToken(text);
            if (!token[0]) {
                Warn("WARNING: missing parm for fog in shader '%s'\n", NULL);
            } else {
                stage->isFogged = !Ys_stricmp(token, "on");
            }
        } else if (!Ys_stricmp(kw, "blendfunc")) {
            // A blended stage leaves the depth buffer alone, so that what
            // lies behind it still shows, unless the stage asks for
            // depthwrite (before or after its blend).
            if (ParseBlendFunc(text, &bits) && !bits.depthMaskExplicit)
                bits.depthMask = 0;
        } else if (!Ys_stricmp(kw, "rgbGen")) {
            ParseRgbGen(text, stage);
        } else if (!Ys_stricmp(kw, "alphaGen")) {
            ParseAlphaGen(text, stage);
        } else if (!Ys_stricmp(kw, "texgen") || !Ys_stricmp(kw, "tcGen")) {
            ParseTcGen(text, stage);
        } else if (!Ys_stricmp(kw, "tcMod")) {
            // The modifier's words are read from the whole line at once.
            char joined[TCMOD_TEXT];
            JoinLine(text, joined);
            ParseTexMod(joined, stage);
        } else if (!Ys_stricmp(kw, "depthwrite")) {
            bits.depthMask = GLS_DEPTHMASK_TRUE;
            bits.depthMaskExplicit = 1;
        } else {
            Warn("WARNING: unknown parameter '%s' in shader '%s'\n", kw);
            return 0;
        }
    }
    FinishStage(stage, &bits);
    return 1;
}

// ---------------------------------------------------------------- general keywords

// "(" r g b ")" and then one value on the line; 0 when the vector is bad,
// *missing set when the value is absent.
static int ColorAndValue(const char **text, float color[3], float *value, int *missing)
{
    if (!ParseVector(text, 3, color))
        return 0;
    const char *token = LineToken(text);
    *missing = !token[0];
    *value = (float)atof(token);
    return 1;
}

// "zkmap_sun": the sun's colour (normalized, then scaled by its intensity)
// and its direction from an azimuth and an elevation in degrees.
static void ParseSunKeyword(const char **text)
{
    float v[6];
    for (float &f : v)
        f = (float)atof(LineToken(text));
    float c[3] = { v[0], v[1], v[2] };
    VectorNormalize(c);
    for (int i = 0; i < 3; i++)
        tr.sunLight[i] = c[i] * v[3];
    float d = v[4] * (float)M_PI / 180.0f, e = v[5] * (float)M_PI / 180.0f;
    trw.sunDirection[0] = cosf(e) * cosf(d);
    trw.sunDirection[1] = cosf(e) * sinf(d);
    trw.sunDirection[2] = sinf(e);
}

// "fogParms": the fog volume's colour and the distance at which it turns
// opaque; 0 when the colour is bad.
static int ParseFogParms(const char **text)
{
    if (!ParseVector(text, 3, SH.fogParms.color))
        return 0;
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing parm for 'fogParms' keyword in shader '%s'\n", NULL);
        return 1;
    }
    SH.fogParms.opaqueDistance = (float)atof(token);
    Com_SkipLine(text);
    return 1;
}

// The fog keywords: a colour and one value each, set as the level's fog of
// their kind and kept by the shader, so that a kept shader sets them again
// for the next level. 0 when the colour is bad.
static int ParseFogKeyword(const char *keyword, const char **text)
{
    float color[3], value;
    int missing;
    if (!ColorAndValue(text, color, &value, &missing))
        return 0;
    if (!Ys_stricmp(keyword, "skyfogvars")) {
        // The value is the sky fog's density.
        if (missing) {
            ri->Printf(PRINT_WARNING, "WARNING: missing density value for sky fog\n");
        } else if (value > 1.0f) {
            ri->Printf(PRINT_WARNING,
                       "WARNING: last value for skyfogvars is 'density' which needs to be 0.0-1.0\n");
        } else {
            KeywordFog(SHADER_FOG_SKY, FOG_SKY, 5, color, value);
        }
    } else if (!Ys_stricmp(keyword, "waterfogvars")) {
        // Above 1 the value is the distance at which the water turns
        // opaque, else a density; 0 sets no fog.
        if (missing) {
            ri->Printf(PRINT_WARNING, "WARNING: missing density/distance value for water fog\n");
        } else if (value > 1) {
            KeywordFog(SHADER_FOG_WATER, FOG_WATER, R_TruncToInt(value), color, 1.1f);
        } else if (value != 0) {
            KeywordFog(SHADER_FOG_WATER, FOG_WATER, 5, color, value);
        }
    } else {
        // "fogvars": the map's fog; above 1 the value is also its end.
        if (missing) {
            ri->Printf(PRINT_WARNING, "WARNING: missing density value for the fog\n");
        } else {
            KeywordFog(SHADER_FOG_MAP, FOG_MAP, value > 1 ? R_TruncToInt(value) : 5, color, value);
        }
    }
    return 1;
}

// "sunshader": the shader drawn as the level's sun, named for the world and
// kept by the shader for the next level.
static void ParseSunShader(const char **text)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        ri->Printf(PRINT_WARNING, "WARNING: missing shader name for 'sunshader'\n");
    } else if (strlen(token) >= sizeof(trw.sunShaderName)) {
        // Refused as the registry refuses an over-long name.
        // Deliberately straight to the console, not through ri->Printf.
        Com_ConsolePrint("Shader name exceeds MAX_YsPATH\n");
    } else {
        Ys_strncpyz(trw.sunShaderName, token, sizeof(trw.sunShaderName));
        Ys_strncpyz(SH.sunShaderName, token, sizeof(SH.sunShaderName));
    }
}

// "lightgridmulamb" and "lightgridmuldir": a multiplier of the light
// grid's ambient or directed light, set now and remembered by the shader;
// a value of 0 or less changes nothing.
static void ParseLightGridMultiplier(const char **text, int ambient)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        ri->Printf(PRINT_WARNING, ambient ? "WARNING: missing value for 'lightgrid ambient multiplier'\n"
                                          : "WARNING: missing value for 'lightgrid directional multiplier'\n");
        return;
    }
    float value = (float)atof(token);
    if (value > 0) {
        (ambient ? trs.lightGridMulAmbient : trs.lightGridMulDirected) = value;
        (ambient ? SH.lightGridMulAmbient : SH.lightGridMulDirected) = value;
    }
}

// "cull": the sides drawn; front only unless the keyword says otherwise.
static void ParseCull(const char **text)
{
    const char *token = LineToken(text);
    if (!token[0]) {
        Warn("WARNING: missing cull parms in shader '%s'\n", NULL);
    } else if (!Ys_stricmp(token, "none") || !Ys_stricmp(token, "twosided") || !Ys_stricmp(token, "disable")) {
        SH.cullType = CT_TWO_SIDED;
    } else if (!Ys_stricmp(token, "back") || !Ys_stricmp(token, "backside") ||
               !Ys_stricmp(token, "backsided")) {
        SH.cullType = CT_BACK_SIDED;
    } else {
        Warn("WARNING: invalid cull parm '%s' in shader '%s'\n", token);
    }
}

// One general keyword: 1 handled, 0 the parse fails.
static int ParseGeneralKeyword(const char *keyword, const char **text)
{
    // The keywords of the map editor ("yxr...") and of the map compiler
    // ("zkmap...", "tesssize", "light") are the map tools' own: the
    // renderer skips their words. The compiler's sun is the one read here,
    // so it is looked for before the compiler's other keywords.
    if (!Ys_stricmpn(keyword, "yxr", 3)) {
        Com_SkipLine(text);
    } else if (!Ys_stricmp(keyword, "zkmap_sun")) {
        ParseSunKeyword(text);
    } else if (!Ys_stricmp(keyword, "deformVertexes")) {
        ParseDeform(text);
    } else if (!Ys_stricmp(keyword, "tesssize")) {
        Com_SkipLine(text);
    } else if (!Ys_stricmp(keyword, "clampTime")) {
        const char *token = LineToken(text);
        if (token[0])
            SH.clampTime = (float)atof(token);
    } else if (!Ys_stricmpn(keyword, "zkmap", 5)) {
        Com_SkipLine(text);
    } else if (!Ys_stricmp(keyword, "surfaceParm")) {
        ParseSurfaceParm(text);
    } else if (!Ys_stricmp(keyword, "nomipmaps") || !Ys_stricmp(keyword, "nomipmap")) {
        // An image without mip maps is never reduced by picmip either.
        SH.noMipMaps = 1;
        SH.noPicMip = 1;
    } else if (!Ys_stricmp(keyword, "nopicmip")) {
        SH.noPicMip = 1;
    } else if (!Ys_stricmp(keyword, "polygonOffset")) {
        SH.polygonOffset = 1;
    } else if (!Ys_stricmp(keyword, "entityMergable")) {
        SH.entityMergable = 1;
    } else if (!Ys_stricmp(keyword, "fogParms")) {
        return ParseFogParms(text);
    } else if (!Ys_stricmp(keyword, "portal")) {
        SH.sort = SS_PORTAL;
    } else if (!Ys_stricmp(keyword, "skyparms")) {
        ParseSkyParms(text);
    } else if (!Ys_stricmp(keyword, "skyfogvars") || !Ys_stricmp(keyword, "waterfogvars") ||
               !Ys_stricmp(keyword, "fogvars")) {
        return ParseFogKeyword(keyword, text);
    } else if (!Ys_stricmp(keyword, "sunshader")) {
        ParseSunShader(text);
    } else if (!Ys_stricmp(keyword, "lightgridmulamb") || !Ys_stricmp(keyword, "lightgridmuldir")) {
        ParseLightGridMultiplier(text, !Ys_stricmp(keyword, "lightgridmulamb"));
    } else if (!Ys_stricmp(keyword, "nofog")) {
        SH.noFog = 1;
    } else if (!Ys_stricmp(keyword, "allowcompress")) {
        tr.allowCompression = 1;
    } else if (!Ys_stricmp(keyword, "nocompress")) {
        tr.allowCompression = -1;
    } else if (!Ys_stricmp(keyword, "light")) {
        LineToken(text);
    } else if (!Ys_stricmp(keyword, "cull")) {
        ParseCull(text);
    } else if (!Ys_stricmp(keyword, "sort")) {
        ParseSort(text);
    } else {
        Warn("WARNING: unknown general shader parameter '%s' in '%s'\n", keyword);
        return 0;
    }
    return 1;
}

int R_ParseShaderText(const char **text)
{
    const char *token = Com_ParseToken(text, 1);
    if (strcmp(token, "{")) {
        Warn("WARNING: expecting '{', found '%s' instead in shader '%s'\n", token);
        return 0;
    }
    int stages = 0;
    for (;;) {
        token = Com_ParseToken(text, 1);
        if (!token[0]) {
            ri->Printf(PRINT_WARNING, "WARNING: no concluding '}' in shader %s\n", SH.name);
            return 0;
        }
        if (!strcmp(token, "}"))
            break;
        if (!strcmp(token, "{")) {
            // The working shader holds eight stages.
            if (stages == MAX_SHADER_STAGES) {
                Warn("WARNING: more than 8 stages in shader '%s'\n", NULL);
                return 0;
            }
            if (!ParseStage(text, &trs.workStages[stages]))
                return 0;
            stages++;
            continue;
        }
        char keyword[64];
        Ys_strncpyz(keyword, token, sizeof(keyword));
        if (!ParseGeneralKeyword(keyword, text))
            return 0;
    }
    if (!stages && !SH.isSky && !(SH.contentFlags & 0x40))
        return 0;
    SH.fromScript = 1;
    return 1;
}
