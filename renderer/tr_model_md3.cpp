// The mesh ("JXP3") and compressed-mesh ("JXPC") loaders, the compressed
// format's packing rules (its normal table is in tr_normals.cpp), and the conversion of a loaded
// mesh into the compressed form. Model files are outside data: every count
// and offset is checked against the file before anything is copied.

#include <math.h>
#include <stdio.h>
#include <string.h>
#include "core/mathlib.h"
#include "core/print.h"
#include "core/strings.h"
#include "renderer/tr_model_md3.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image_files.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_normals.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_world.h"

// ---------------------------------------------------------------- checks shared by the loaders

int R_ModelTableFits(int64_t container, int64_t offset, int64_t count, int64_t size, int align)
{
    // Negatives are refused before the remainder and the product. A table may end exactly at the
    // container's end: offset 100 with one 8-byte record fits in 108 bytes. An empty table at
    // offset 108 fits as well, so a passing offset alone does not mean that a record can be read
    // there.
    if (offset < 0 || count < 0 || container < 0)
        return 0;
    if (align > 1 && (offset % align) != 0)
        return 0;
    return offset + count * size <= container;
}

void R_TerminateName(char *name, int size)
{
    // The last byte is overwritten whatever it held, so a name that fills the whole field loses
    // its final character. The string functions can then be used on it.
    name[size - 1] = 0;
}

// Shader index of a surface's shader record: the registered shader, or 0
// when it ended up default.
int R_ModelShaderIndex(const char *name)
{
    shaderDef_t *sh = R_FindOrBuildShader(name, LIGHTMAP_NONE, 1);
    return sh->defaultShader ? 0 : sh->index;
}

// Lower case, and a name ending in '_' and one more character loses both.
static void R_CutSurfaceName(char *name)
{
    // "Head_1" becomes "head". The length test leaves a two-character name such as "_1" alone, as
    // cutting it would leave an empty name. The name must already be terminated.
    Ys_strlwr(name);
    int len = (int)strlen(name);
    if (len > 2 && name[len - 2] == '_')
        name[len - 2] = 0;
}

static void R_ForceFrameBounds(md3Frame_t *frame)
{
    frame->radius = 256;
    for (int i = 0; i < 3; i++) {
        frame->bounds[0][i] = 128;
        frame->bounds[1][i] = -128;
    }
}

static int R_ForcedBoundsName(const char *name)
{
    // Matches anywhere in the name, directories included, and is case-sensitive.
    return strstr(name, "sherman") || strstr(name, "mg42");
}

// ---------------------------------------------------------------- packing

int R_MDC_PackOffset(const vector3_t offset, const vector3_t normal, uint32_t *out)
{
    // Each axis becomes one byte, rounded to the nearest 0.05 step around 127. An offset of 1.0
    // gives (1.0 + 0.025) * 20 + 127 = 147.5, cut to 147, and decodes as (147 - 127) * 0.05 = 1.0.
    uint32_t word = 0;
    for (int i = 0; i < 3; i++) {
        // The limit is 127 * 0.05 = 6.35 units. Staying below it keeps the byte between 0 and 254,
        // so an axis cannot spill into its neighbour's bits. On failure *out is left unwritten.
        if (fabsf(offset[i]) >= MDC_MAX_DIST)
            return 0;
        uint32_t byte =
            (uint32_t)fabsf((offset[i] + MDC_DIST_SCALE * 0.5f) * (1.0f / MDC_DIST_SCALE) + MDC_MAX_OFS);
        word |= byte << (i * 8);
    }
    // The word holds x in its low byte, then y and z, and the normal's index in the top byte.
    word |= (uint32_t)R_MDC_NearestNormal(normal) << 24;
    *out = word;
    return 1;
}

int R_MDC_PackFrameVertex(const md3Vertex_t *vertex, const vector3_t base, uint32_t *out, int check)
{
    vector3_t position, offset, normal;
    for (int i = 0; i < 3; i++) {
        // File coordinates are in 1/64 units, while base is expected already scaled to whole
        // units, so only the vertex is converted here.
        position[i] = vertex->xyz[i] * (1.0f / 64.0f);
        offset[i] = position[i] - base[i];
    }
    R_NormalFromLatLong(normal, vertex->normal);
    if (!R_MDC_PackOffset(offset, normal, out))
        return 0;
    // Undoes the packing and measures the distance. Rounding costs at most about 0.025 an axis, or
    // 0.043 in length, which is inside the 0.1 allowed. When this test refuses, *out already holds
    // the word, so callers must go by the return value.
    if (check) {
        vector3_t decoded;
        for (int i = 0; i < 3; i++)
            decoded[i] = ((float)((*out >> (i * 8)) & 0xff) - MDC_MAX_OFS) * MDC_DIST_SCALE + base[i];
        vector3_t d;
        VectorSubtract(decoded, position, d);
        if (VectorLength(d) > 0.1f)
            return 0;
    }
    return 1;
}

void R_MDC_DecodeTag(const mdcTag_t *tag, vector3_t origin, vector3_t axis[3])
{
    // Reverses the tag packing of R_MDC_ConvertMD3: an xyz of 64 is one unit, and an angle of 8175
    // is 8175 * 360 / 32700 = 90 degrees.
    vector3_t angles;
    for (int i = 0; i < 3; i++) {
        origin[i] = tag->xyz[i] * (1.0f / 64.0f);
        angles[i] = tag->angles[i] * MDC_TAG_ANGLE_SCALE;
    }
    AnglesToAxis(angles, axis);
}

int R_MDC_TagForFrame(const mdcHeader_t *mdc, int frame, const char *tagName, int startIndex,
                      const mdcTag_t **out)
{
    *out = nullptr;
    // The upper clamp comes first, so that the lower one also catches a negative result. The
    // loader guarantees at least one frame, which makes frame 0 valid.
    if (frame >= mdc->numFrames)
        frame = mdc->numFrames - 1;
    if (frame < 0)
        frame = 0;
    if (startIndex > mdc->numTags)
        return -1;
    // The names are stored once for the whole model, while the tag records repeat for each frame.
    // With 3 tags, frame 2 owns records 6 to 8, and name i goes with record 6 + i.
    const mdcTagName_t *names = (const mdcTagName_t *)((const uint8_t *)mdc + mdc->ofsTagNames);
    const mdcTag_t *tags = (const mdcTag_t *)((const uint8_t *)mdc + mdc->ofsTags) + frame * mdc->numTags;
    // A negative start counts as 0. Passing the last returned index plus one continues the search
    // behind that match.
    for (int i = startIndex < 0 ? 0 : startIndex; i < mdc->numTags; i++) {
        if (!strcmp(names[i].name, tagName)) {
            *out = &tags[i];
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- mesh files

static int Damaged(const char *loader, const char *name, const char *what)
{
    // The return value is a constant 0, so a check can warn and fail in a single return statement.
    ri->Printf(PRINT_WARNING, "%s: %s is damaged (%s)\n", loader, name, what);
    return 0;
}

// A surface past a limit: the drop error, or in the model cache's preload
// (read inside an error's recovery too) a warning, the model refused.
static int R_RefuseOverLimit(const char *L, const char *name, const char *what, int limit, int count)
{
    char text[2 * MAX_YsPATH + 96];
    snprintf(text, sizeof(text), "%s: %s has more than %i %s on a surface (%i)", L, name, limit, what, count);
    // This call may raise the drop error and not come back. The return below serves the case where
    // it only warns, so callers must still handle a 0.
    R_RefuseImageFile(name, text);
    return 0;
}

// The header of a mesh file of either kind: long enough, of the version,
// its size inside the file, at least one frame and no negative count.
template <typename Header>
static int R_CheckMeshHeader(const uint8_t *data, int length, int expected, const char *L, const char *name,
                             Header *h)
{
    // The length has to be tested before the copy, which reads a whole header from the buffer.
    if (length < (int)sizeof(Header))
        return Damaged(L, name, "size");
    memcpy(h, data, sizeof(*h));
    int version = LittleLong(h->version);
    if (version != expected) {
        ri->Printf(PRINT_WARNING, "%s: %s has wrong version (%i should be %i)\n", L, name, version, expected);
        return 0;
    }
    // From here on ofsEnd, not the file length, is the bound for the tables. Bytes behind it are
    // tolerated but not loaded, since the loaders copy just ofsEnd bytes.
    if (h->ofsEnd < (int)sizeof(*h) || h->ofsEnd > length)
        return Damaged(L, name, "size");
    // Later code relies on frame 0 existing: R_MDC_ConvertMD3 takes it as the first base frame,
    // and R_MDC_TagForFrame clamps to it.
    if (h->numFrames < 1) {
        ri->Printf(PRINT_WARNING, "%s: %s has no frames\n", L, name);
        return 0;
    }
    if (h->numTags < 0 || h->numSurfaces < 0)
        return Damaged(L, name, "counts");
    return 1;
}

// What a surface's own layout adds to the checks every surface gets: its
// frame counts, its vertex tables, and the compressed kind's frame table.
static int R_SurfaceFrameCountsFit(const md3Surface_t &sf, int numFrames)
{
    // The converter walks a surface's vertices with the header's frame count, so a surface with
    // fewer frames would be read past its table.
    return sf.numFrames == numFrames;
}

static int R_SurfaceFrameCountsFit(const mdcSurface_t &sf, int numFrames)
{
    // One base frame is the minimum because the frame table must name a base for each model frame.
    // No packed frames is legal: then each frame is a base frame itself.
    return sf.numBaseFrames >= 1 && sf.numCompFrames >= 0;
}

static int R_SurfaceVertexTablesFit(const md3Surface_t &sf, int numFrames)
{
    // The vertices of all frames lie in one table, frame after frame. The product is formed in 64
    // bits, since numFrames comes straight from the file.
    return R_ModelTableFits(sf.ofsEnd, sf.ofsVertices, (int64_t)sf.numVerts * sf.numFrames,
                            sizeof(md3Vertex_t), 4);
}

static int R_SurfaceVertexTablesFit(const mdcSurface_t &sf, int numFrames)
{
    // Base vertices take 8 bytes and packed ones 4. The two frame tables hold one 16-bit entry per
    // model frame, so they are sized by the header's frame count, not by the surface's own counts.
    int64_t end = sf.ofsEnd;
    return R_ModelTableFits(end, sf.ofsBaseVerts, (int64_t)sf.numVerts * sf.numBaseFrames,
                            sizeof(md3Vertex_t), 4) &&
           R_ModelTableFits(end, sf.ofsCompVerts, (int64_t)sf.numVerts * sf.numCompFrames, 4, 4) &&
           R_ModelTableFits(end, sf.ofsFrameBaseFrames, numFrames, 2, 2) &&
           R_ModelTableFits(end, sf.ofsFrameCompFrames, numFrames, 2, 2);
}

static int R_SurfaceFrameTableFits(const uint8_t *surface, const md3Surface_t &sf, int numFrames)
{
    // An MD3 frame is found by its number alone, so there is no table to check. The overload lets
    // R_CheckSurfaceChain treat both kinds alike.
    return 1;
}

static int R_SurfaceFrameTableFits(const uint8_t *surface, const mdcSurface_t &sf, int numFrames)
{
    for (int f = 0; f < numFrames; f++) {
        int16_t base, packed;
        memcpy(&base, surface + sf.ofsFrameBaseFrames + f * 2, 2);
        memcpy(&packed, surface + sf.ofsFrameCompFrames + f * 2, 2);
        // A packed index of -1 marks a frame that is a base frame itself. With 2 base and 3 packed
        // frames, base may be 0 to 1 and packed -1 to 2.
        if (base < 0 || base >= sf.numBaseFrames || packed < -1 || packed >= sf.numCompFrames)
            return 0;
    }
    return 1;
}

// Every surface of the chain inside the file, its counts at their limits and
// its tables inside the surface, every triangle corner one of its vertices.
// The chain's start is inside the file even when it holds no surface: the
// code that walks it forms its first pointer all the same.
template <typename Surface>
static int R_CheckSurfaceChain(const uint8_t *data, int64_t fileEnd, int64_t ofs, int numSurfaces,
                               int numFrames, const char *L, const char *name)
{
    if (!R_ModelTableFits(fileEnd, ofs, 0, 0, 4))
        return Damaged(L, name, "surface");
    for (int s = 0; s < numSurfaces; s++) {
        if (!R_ModelTableFits(fileEnd, ofs, 1, sizeof(Surface), 4))
            return Damaged(L, name, "surface");
        Surface sf;
        memcpy(&sf, data + ofs, sizeof(sf));
        if (sf.numVerts > MD3_MAX_VERTS)
            return R_RefuseOverLimit(L, name, "verts", MD3_MAX_VERTS, sf.numVerts);
        // Multiplying in 64 bits keeps a huge count from wrapping below the limit. A negative
        // count passes here and is caught by the next test.
        if ((int64_t)sf.numTriangles * 3 > MD3_MAX_TRIANGLES * 3)
            return R_RefuseOverLimit(L, name, "triangles", MD3_MAX_TRIANGLES, sf.numTriangles);
        if (sf.numVerts < 0 || sf.numTriangles < 0 || sf.numShaders < 0 ||
            !R_SurfaceFrameCountsFit(sf, numFrames))
            return Damaged(L, name, "surface counts");
        // The minimum size makes the chain advance past a whole surface record at each step, and
        // the multiple of 4 keeps the following surface aligned for the pointer casts made after
        // loading.
        if (sf.ofsEnd < (int)sizeof(Surface) || !R_ModelTableFits(fileEnd, ofs, sf.ofsEnd, 1, 4) ||
            sf.ofsEnd % 4)
            return Damaged(L, name, "surface size");
        // Table offsets count from the surface's start, so they are held against the surface's own
        // size. A triangle is three 32-bit corners (12 bytes), a texture coordinate pair 8 bytes.
        int64_t end = sf.ofsEnd;
        if (!R_ModelTableFits(end, sf.ofsTriangles, sf.numTriangles, 12, 4) ||
            !R_ModelTableFits(end, sf.ofsShaders, sf.numShaders, sizeof(md3Shader_t), 4) ||
            !R_ModelTableFits(end, sf.ofsTexCoords, sf.numVerts, 8, 4) ||
            !R_SurfaceVertexTablesFit(sf, numFrames))
            return Damaged(L, name, "surface tables");
        const uint8_t *tri = data + ofs + sf.ofsTriangles;
        for (int i = 0; i < sf.numTriangles * 3; i++) {
            int32_t v;
            memcpy(&v, tri + i * 4, 4);
            if (v < 0 || v >= sf.numVerts)
                return Damaged(L, name, "triangle");
        }
        // Has to follow R_SurfaceVertexTablesFit, which proves that the two frame tables lie
        // inside the surface before they are read here.
        if (!R_SurfaceFrameTableFits(data + ofs, sf, numFrames))
            return Damaged(L, name, "frame table");
        ofs += sf.ofsEnd;
    }
    return 1;
}

// A loaded surface chain: each surface of its kind, its name cut and its
// shaders registered.
template <typename Surface> static void R_PrepareSurfaceChain(uint8_t *first, int numSurfaces, int ident)
{
    Surface *surf = (Surface *)first;
    for (int s = 0; s < numSurfaces; s++) {
        surf->ident = ident;
        // Termination comes first because the name cutting reads up to the zero byte. The same
        // order holds for the shader names below, which are looked up once terminated.
        R_TerminateName(surf->name, sizeof(surf->name));
        R_CutSurfaceName(surf->name);
        md3Shader_t *shaders = (md3Shader_t *)((uint8_t *)surf + surf->ofsShaders);
        for (int j = 0; j < surf->numShaders; j++) {
            R_TerminateName(shaders[j].name, sizeof(shaders[j].name));
            shaders[j].shaderIndex = R_ModelShaderIndex(shaders[j].name);
        }
        surf = (Surface *)((uint8_t *)surf + surf->ofsEnd);
    }
}

// Frame names terminated; the bounds forced for the named models, and (where
// the kind asks) for frames whose radius is the placeholder 1.
static void R_PrepareFrames(md3Frame_t *frames, int numFrames, const char *modelName, int forceUnitRadius)
{
    int forcedByName = R_ForcedBoundsName(modelName);
    for (int i = 0; i < numFrames; i++) {
        R_TerminateName(frames[i].name, sizeof(frames[i].name));
        // R_LoadMD3 asks for the radius test, R_LoadMDC does not. A model matched by name gets the
        // forced bounds on all its frames either way.
        if (forcedByName || (forceUnitRadius && frames[i].radius == 1.0f))
            R_ForceFrameBounds(&frames[i]);
    }
}

// All checks run on the caller's buffer before the record is touched, so a refused file leaves the
// model unchanged. After that the image is copied whole and fixed up in place.
int R_LoadMD3(renderModel_t *model, int lod, const void *buffer, int length, const char *name)
{
    const char *L = "R_LoadMD3";
    const uint8_t *data = (const uint8_t *)buffer;
    md3Header_t h;
    if (!R_CheckMeshHeader(data, length, MD3_VERSION, L, name, &h))
        return 0;
    if (!R_ModelTableFits(h.ofsEnd, h.ofsFrames, h.numFrames, sizeof(md3Frame_t), 4))
        return Damaged(L, name, "frames");
    // The frame table was checked first, which limits numFrames to ofsEnd / 56. That keeps frames
    // * tags * 112 within 64 bits for whatever tag count the file gives.
    if (!R_ModelTableFits(h.ofsEnd, h.ofsTags, (int64_t)h.numFrames * h.numTags, sizeof(md3Tag_t), 4))
        return Damaged(L, name, "tags");
    if (!R_CheckSurfaceChain<md3Surface_t>(data, h.ofsEnd, h.ofsSurfaces, h.numSurfaces, h.numFrames, L,
                                           name))
        return 0;

    model->type = MOD_MESH;
    int size = h.ofsEnd;
    // The size is added, not assigned, so several loads into the same record sum up.
    model->dataSize += size;
    int convert = r_compressModels->intValue != 0;
    // A mesh about to be converted is needed only until R_MDC_ConvertMD3 releases it, so it goes
    // into held temporary memory. Otherwise it stays on the hunk as the model's data.
    md3Header_t *md3 =
        (md3Header_t *)(convert ? R_HoldTemp(ri->Hunk_AllocateTempMemory(size)) : ri->Hunk_Alloc(size, 1));
    memcpy(md3, data, size);
    model->md3 = md3;
    R_TerminateName(md3->name, sizeof(md3->name));

    R_PrepareFrames((md3Frame_t *)((uint8_t *)md3 + md3->ofsFrames), md3->numFrames, model->name, 1);
    md3Tag_t *tags = (md3Tag_t *)((uint8_t *)md3 + md3->ofsTags);
    for (int i = 0; i < md3->numFrames * md3->numTags; i++)
        R_TerminateName(tags[i].name, sizeof(tags[i].name));
    R_PrepareSurfaceChain<md3Surface_t>((uint8_t *)md3 + md3->ofsSurfaces, md3->numSurfaces, SF_MD3);
    // Conversion comes last because it copies the forced bounds, cut names and shader indexes made
    // above. It also sets the type to MOD_MDC and clears model->md3, so the local md3 pointer must
    // not be used afterwards.
    if (convert)
        R_MDC_ConvertMD3(model, lod);
    return 1;
}

// ---------------------------------------------------------------- compressed-mesh files

int R_LoadMDC(renderModel_t *model, int lod, const void *buffer, int length, const char *name)
{
    const char *L = "R_LoadMDC";
    const uint8_t *data = (const uint8_t *)buffer;
    mdcHeader_t h;
    if (!R_CheckMeshHeader(data, length, MDC_VERSION, L, name, &h))
        return 0;
    if (!R_ModelTableFits(h.ofsEnd, h.ofsFrames, h.numFrames, sizeof(md3Frame_t), 4) ||
        !R_ModelTableFits(h.ofsEnd, h.ofsTagNames, h.numTags, sizeof(mdcTagName_t), 4) ||
        !R_ModelTableFits(h.ofsEnd, h.ofsTags, (int64_t)h.numFrames * h.numTags, sizeof(mdcTag_t), 4))
        return Damaged(L, name, "tables");
    if (!R_CheckSurfaceChain<mdcSurface_t>(data, h.ofsEnd, h.ofsSurfaces, h.numSurfaces, h.numFrames, L,
                                           name))
        return 0;

    model->type = MOD_MDC;
    int size = h.ofsEnd;
    model->dataSize += size;
    mdcHeader_t *mdc = (mdcHeader_t *)ri->Hunk_Alloc(size, 1);
    memcpy(mdc, data, size);
    model->mdc = mdc;
    R_TerminateName(mdc->name, sizeof(mdc->name));

    // The final 0 leaves frames with a radius of 1 as they are; only the models matched by name
    // get forced bounds.
    R_PrepareFrames((md3Frame_t *)((uint8_t *)mdc + mdc->ofsFrames), mdc->numFrames, model->name, 0);
    mdcTagName_t *names = (mdcTagName_t *)((uint8_t *)mdc + mdc->ofsTagNames);
    for (int i = 0; i < mdc->numTags; i++)
        R_TerminateName(names[i].name, sizeof(names[i].name));
    R_PrepareSurfaceChain<mdcSurface_t>((uint8_t *)mdc + mdc->ofsSurfaces, mdc->numSurfaces, SF_MDC);
    return 1;
}

// ---------------------------------------------------------------- conversion

static int16_t ClampShort(float v)
{
    // Saturates instead of wrapping. An origin of 512 units gives 32768 and is stored as 32767,
    // about 511.98. Fractions are cut toward zero.
    if (v > 32767.0f)
        return 32767;
    if (v < -32768.0f)
        return -32768;
    return (int16_t)(int)v;
}

// Works in two passes: the first picks base frames for the whole model, then the exact size is
// summed, and the second writes everything into one hunk block. The source must be in held
// temporary memory, as it is released at the end.
void R_MDC_ConvertMD3(renderModel_t *model, int lod)
{
    md3Header_t *md3 = model->md3;
    int numFrames = md3->numFrames;
    // Room for the worst case, in which each frame becomes a base frame.
    int *bases = (int *)ri->Hunk_AllocateTempMemory(numFrames * (int)sizeof(int));
    int numBases = 1;
    bases[0] = 0;

    // A frame becomes a base frame at its first vertex that does not pack
    // against the last base frame.
    for (int f = 1; f < numFrames; f++) {
        int packs = 1;
        const md3Surface_t *surf = (const md3Surface_t *)((uint8_t *)md3 + md3->ofsSurfaces);
        for (int s = 0; s < md3->numSurfaces && packs; s++) {
            const md3Vertex_t *verts = (const md3Vertex_t *)((const uint8_t *)surf + surf->ofsVertices);
            const md3Vertex_t *frameVerts = verts + f * surf->numVerts;
            // The comparison is with the latest base frame, not the previous frame, so errors do
            // not build up from frame to frame.
            const md3Vertex_t *baseVerts = verts + bases[numBases - 1] * surf->numVerts;
            for (int v = 0; v < surf->numVerts; v++) {
                vector3_t base;
                for (int k = 0; k < 3; k++)
                    base[k] = baseVerts[v].xyz[k] * (1.0f / 64.0f);
                uint32_t word;
                if (!R_MDC_PackFrameVertex(&frameVerts[v], base, &word, 1)) {
                    packs = 0;
                    break;
                }
            }
            surf = (const md3Surface_t *)((const uint8_t *)surf + surf->ofsEnd);
        }
        // One failing vertex in one surface makes the frame a base for all surfaces. If a vertex
        // has x at 0, 4, 8 and 12 units, frame 1 packs against frame 0, frame 2 is 8 away and
        // becomes a base, and frame 3 packs against frame 2: bases are 0 and 2.
        if (!packs)
            bases[numBases++] = f;
    }

    int B = numBases;
    int64_t ofsFrames = sizeof(mdcHeader_t);
    int64_t ofsTagNames = ofsFrames + (int64_t)sizeof(md3Frame_t) * numFrames;
    int64_t ofsTags = ofsTagNames + 64LL * md3->numTags;
    int64_t ofsSurfaces = ofsTags + 12LL * md3->numTags * numFrames;
    int64_t end = ofsSurfaces;
    const md3Surface_t *surf = (const md3Surface_t *)((uint8_t *)md3 + md3->ofsSurfaces);
    for (int s = 0; s < md3->numSurfaces; s++) {
        // These terms must match the offsets assigned to each surface below, or the writes would
        // run past the block. With 100 vertices, 10 frames and 2 bases, the vertex data takes 1600
        // + 3200 bytes against 8000 in the MD3 form.
        end += 124 + 12LL * surf->numTriangles + 68LL * surf->numShaders + 8LL * surf->numVerts +
               8LL * surf->numVerts * B + 4LL * surf->numVerts * (numFrames - B) + 4LL * numFrames;
        surf = (const md3Surface_t *)((const uint8_t *)surf + surf->ofsEnd);
    }
    // The format's offsets are 32-bit, so the total is checked before it is narrowed.
    if (end > 0x7fffffff)
        ri->Error(ERRLEVEL_DROP, "R_MDC_ConvertMD3: tried to compress an unsuitable frame\n");
    // Deliberately straight to the console, not through ri->Printf.
    Com_ConsolePrint("Compressed %s. Old = %i, New = %i\n", model->name, md3->ofsEnd, (int)end);

    mdcHeader_t *mdc = (mdcHeader_t *)ri->Hunk_Alloc((int)end, 1);
    model->mdc = mdc;
    mdc->ident = MDC_IDENT;
    mdc->version = MDC_VERSION;
    Ys_strncpyz(mdc->name, md3->name, sizeof(mdc->name));
    mdc->flags = md3->flags;
    mdc->numFrames = numFrames;
    mdc->numTags = md3->numTags;
    mdc->numSurfaces = md3->numSurfaces;
    mdc->numSkins = md3->numSkins;
    mdc->ofsFrames = (int)ofsFrames;
    mdc->ofsTagNames = (int)ofsTagNames;
    mdc->ofsTags = (int)ofsTags;
    mdc->ofsSurfaces = (int)ofsSurfaces;
    mdc->ofsEnd = (int)end;
    memcpy((uint8_t *)mdc + ofsFrames, (uint8_t *)md3 + md3->ofsFrames, sizeof(md3Frame_t) * numFrames);

    const md3Tag_t *tags = (const md3Tag_t *)((uint8_t *)md3 + md3->ofsTags);
    mdcTagName_t *names = (mdcTagName_t *)((uint8_t *)mdc + ofsTagNames);
    // Names come from the tag records of frame 0; the tag order is taken to be the same in the
    // other frames.
    for (int i = 0; i < md3->numTags; i++)
        Ys_strncpyz(names[i].name, tags[i].name, sizeof(names[i].name));
    mdcTag_t *outTags = (mdcTag_t *)((uint8_t *)mdc + ofsTags);
    for (int i = 0; i < numFrames * md3->numTags; i++) {
        vector3_t angles;
        AxisToAngles(tags[i].axis, angles);
        for (int k = 0; k < 3; k++) {
            // Origins beyond +-512 units do not fit 1/64 steps in 16 bits.
            outTags[i].xyz[k] = ClampShort(tags[i].origin[k] * 64.0f);
            outTags[i].angles[k] = ClampShort(angles[k] * (1.0f / MDC_TAG_ANGLE_SCALE));
        }
    }

    surf = (const md3Surface_t *)((uint8_t *)md3 + md3->ofsSurfaces);
    mdcSurface_t *out = (mdcSurface_t *)((uint8_t *)mdc + ofsSurfaces);
    for (int s = 0; s < md3->numSurfaces; s++) {
        int nv = surf->numVerts;
        out->ident = SF_MDC;
        Ys_strncpyz(out->name, surf->name, sizeof(out->name));
        out->flags = surf->flags;
        out->numCompFrames = numFrames - B;
        out->numBaseFrames = B;
        out->numShaders = surf->numShaders;
        out->numVerts = nv;
        out->numTriangles = surf->numTriangles;
        out->ofsTriangles = sizeof(mdcSurface_t);
        out->ofsShaders = out->ofsTriangles + 12 * surf->numTriangles;
        out->ofsTexCoords = out->ofsShaders + 68 * surf->numShaders;
        out->ofsBaseVerts = out->ofsTexCoords + 8 * nv;
        out->ofsCompVerts = out->ofsBaseVerts + 8 * nv * B;
        out->ofsFrameBaseFrames = out->ofsCompVerts + 4 * nv * (numFrames - B);
        out->ofsFrameCompFrames = out->ofsFrameBaseFrames + 2 * numFrames;
        out->ofsEnd = out->ofsFrameCompFrames + 2 * numFrames;
        uint8_t *o = (uint8_t *)out;
        const uint8_t *i = (const uint8_t *)surf;
        memcpy(o + out->ofsTriangles, i + surf->ofsTriangles, 12 * surf->numTriangles);
        // The shader records already carry their registered indexes, so nothing is looked up
        // again.
        memcpy(o + out->ofsShaders, i + surf->ofsShaders, 68 * surf->numShaders);
        memcpy(o + out->ofsTexCoords, i + surf->ofsTexCoords, 8 * nv);

        const md3Vertex_t *verts = (const md3Vertex_t *)(i + surf->ofsVertices);
        md3Vertex_t *baseOut = (md3Vertex_t *)(o + out->ofsBaseVerts);
        uint32_t *packedOut = (uint32_t *)(o + out->ofsCompVerts);
        int16_t *frameBase = (int16_t *)(o + out->ofsFrameBaseFrames);
        int16_t *framePacked = (int16_t *)(o + out->ofsFrameCompFrames);
        // b counts the base frames written so far and c the packed ones. For bases 0 and 2 of four
        // frames, frameBase becomes 0, 0, 1, 1 and framePacked -1, 0, -1, 1.
        int b = 0, c = 0;
        for (int f = 0; f < numFrames; f++) {
            if (b < B && f == bases[b]) {
                memcpy(baseOut + b * nv, verts + f * nv, sizeof(md3Vertex_t) * nv);
                framePacked[f] = -1;
                frameBase[f] = (int16_t)b;
                b++;
                continue;
            }
            // Frame 0 is in bases, so b is at least 1 here and b - 1 is the base this frame was
            // tested against in the first pass.
            const md3Vertex_t *baseVerts = verts + bases[b - 1] * nv;
            for (int v = 0; v < nv; v++) {
                vector3_t base;
                for (int k = 0; k < 3; k++)
                    base[k] = baseVerts[v].xyz[k] * (1.0f / 64.0f);
                // The distance check is off because the first pass already ran it for the same
                // vertex and base.
                if (!R_MDC_PackFrameVertex(&verts[f * nv + v], base, &packedOut[c * nv + v], 0))
                    ri->Error(ERRLEVEL_DROP, "R_MDC_ConvertMD3: tried to compress an unsuitable frame\n");
            }
            framePacked[f] = (int16_t)c;
            frameBase[f] = (int16_t)(b - 1);
            c++;
        }
        surf = (const md3Surface_t *)((const uint8_t *)surf + surf->ofsEnd);
        out = (mdcSurface_t *)((uint8_t *)out + out->ofsEnd);
    }

    model->type = MOD_MDC;
    // The two temporary blocks go back in the reverse order of their allocation, and model->md3 is
    // cleared because its memory is gone.
    ri->Hunk_FreeTempMemory(bases);
    R_ReleaseHeld(md3);
    model->md3 = nullptr;
}
