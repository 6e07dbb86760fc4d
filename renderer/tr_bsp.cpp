// World map loading: the map file (outside data, maybe from a downloaded
// pack) becomes the renderer's world. Every count, index and size is
// checked against its lump and the limits; a bad map is refused with a drop
// error naming it.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "core/mathlib.h"
#include "core/strings.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_curve.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_image.h"
#include "renderer/tr_light.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_stitch.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"
#include "renderer/tr_worldspawn.h"

// Loader state of the map being read.
static const uint8_t *fileBase;
// Byte offset and length of each lump, filled from the header by RE_LoadWorldMap and checked there
// against the file's length. The loaders below rely on that check: they test counts and indexes
// inside a lump, but not whether the lump itself lies in the file.
static int lumpOfs[BSP_NUM_LUMPS], lumpLen[BSP_NUM_LUMPS];
// The block AllocSurfaceMemory is currently cutting pieces from; surfaceChunkUsed is how many of
// its bytes are taken. LoadSurfaces clears both first, so that pieces are not cut from a chunk of
// an earlier level.
static uint8_t *surfaceChunk;
// The file being read: a load that ends in a drop error leaves it held
// (R_HoldFile), and the renderer's shutdown releases it.
static void *heldFile;
static int surfaceChunkUsed;

// Copies the four bytes instead of casting the pointer, because a lump may start at an offset that
// is not aligned for an int; LittleLong then puts the file's byte order into the machine's.
static int32_t ReadInt(const uint8_t *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return LittleLong(v);
}

// Goes through ReadInt so that any byte swap happens on the integer bits, before they are looked
// at as a float.
static float ReadFloat(const uint8_t *p)
{
    int32_t v = ReadInt(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// Relies on a drop error not coming back: the unreachable mark lets callers use the checked value
// straight after the test, with no return path of their own.
[[noreturn]] static void BadMap(const char *what)
{
    ri->Error(ERRLEVEL_DROP, "RE_LoadWorldMap: %s: %s", trw.map.name, what);
    __builtin_unreachable();
}

static const uint8_t *LumpData(int lump)
{
    return fileBase + lumpOfs[lump];
}

// Records in a lump of recordSize-byte records.
static int LumpCount(int lump, int recordSize)
{
    // A remainder means the lump is not a whole number of records, so the map is refused rather
    // than cut short. An empty lump passes and counts 0; loaders that need at least one record
    // test for that themselves.
    if (lumpLen[lump] % recordSize)
        ri->Error(ERRLEVEL_DROP, "LoadMap: funny lump size in %s", trw.map.name);
    return lumpLen[lump] / recordSize;
}

// first..first+count inside 0..total (64-bit: no wrap).
static int RangeValid(int first, int count, int total)
{
    return first >= 0 && count >= 0 && (int64_t)first + count <= total;
}

// Run between the load steps so that the display is refreshed during a long load. The import is
// optional, hence the test for null.
static void UpdateScreen(void)
{
    if (ri->Cbuf_ExecuteText)
        ri->Cbuf_ExecuteText(EXECWHEN_NOW, "updatescreen\n");
}

// ---------------------------------------------------------------- colours

void R_HsvToRgb(float h, float s, float v, float out[3])
{
    // Splits the hue into a sector i and a position f inside it, then picks which channels get the
    // full value v, the floor p, the falling q or the rising t. Since the scale is 5, a hue of 1
    // lands exactly on sector 5 with f = 0. Example: h 0.5, s 1, v 0.5 gives hf 2.5, sector 2, f
    // 0.5, p 0, t 0.25, so the result is (0, 0.5, 0.25).
    float hf = h * 5.0f;
    int i = (int)floorf(hf);
    float f = hf - i;
    float p = v * (1 - s);
    float q = v * (1 - s * f);
    float t = v * (1 - s * (1 - f));
    switch (i) {
    case 0:
        out[0] = v;
        out[1] = t;
        out[2] = p;
        break;
    case 1:
        out[0] = q;
        out[1] = v;
        out[2] = p;
        break;
    case 2:
        out[0] = p;
        out[1] = v;
        out[2] = t;
        break;
    case 3:
        out[0] = p;
        out[1] = q;
        out[2] = v;
        break;
    case 4:
        out[0] = t;
        out[1] = p;
        out[2] = v;
        break;
    case 5:
        out[0] = v;
        out[1] = p;
        out[2] = q;
        break;
    // A hue outside the six sectors leaves out as the caller set it, which is why LoadLightmaps
    // zeroes its colour first.
    default:
        break;
    }
}

// Asked both when lightmaps are made and when surfaces choose their lightmap index. The two must
// agree, or surfaces would refer to lightmap images that were not created.
static int VertexLighting(void)
{
    return r_vertexLight->intValue || glConfig.hardwareType == HARDWARE_PERMEDIA2;
}

static void LoadLightmaps(void)
{
    int len = lumpLen[LUMP_LIGHTMAPS];
    if (!len)
        return;
    R_FinishCommands();
    // Integer division: bytes after the last whole lightmap are ignored, and a lump shorter than
    // one lightmap counts as none.
    int count = len / BSP_LIGHTMAP_BYTES;
    if (count == 0)
        return;
    // One lightmap is doubled: the second image copies the first.
    int images = count == 1 ? 2 : count;
    // Set before the vertex lighting test, so in that mode the count and the table's memory exist
    // although no image is made for them.
    trw.numLightmaps = images;
    trw.lightmaps = (textureImage_t **)ri->Hunk_Alloc(images * (int)sizeof(textureImage_t *), 1);
    if (VertexLighting())
        return;
    // Held above the world's file: an image table that fills raises.
    uint8_t *pixels =
        (uint8_t *)R_HoldTemp(ri->Hunk_AllocateTempMemory(BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 4));
    float brightest = 0;
    for (int i = 0; i < images; i++) {
        // With a single lightmap in the file, i = 1 is past count and reads lightmap 0 again.
        const uint8_t *in = LumpData(LUMP_LIGHTMAPS) + (i < count ? i : 0) * BSP_LIGHTMAP_BYTES;
        for (int j = 0; j < BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE; j++) {
            const uint8_t *src = in + j * 3;
            uint8_t *dst = pixels + j * 4;
            // Mode 2 replaces the light by a false colour picture of its brightness: intensity
            // becomes the hue. The other modes widen RGB to RGBA and shift it by the map's
            // overbright bits.
            if (r_lightmap->intValue == 2) {
                // The weights add up to 1.078, so bright texels can pass 255: white gives about
                // 274.9 and is held at 1.0, which keeps the hue within R_HsvToRgb's sectors.
                float intensity = src[0] * 0.33f + src[1] * 0.685f + src[2] * 0.063f;
                intensity = intensity > 255 ? 1.0f : intensity / 255.0f;
                if (intensity > brightest)
                    brightest = intensity;
                float rgb[3] = { 0, 0, 0 };
                R_HsvToRgb(intensity, 1.0f, 0.5f, rgb);
                dst[0] = (uint8_t)(rgb[0] * 255);
                dst[1] = (uint8_t)(rgb[1] * 255);
                dst[2] = (uint8_t)(rgb[2] * 255);
                dst[3] = 255;
            } else {
                uint8_t c[4] = { src[0], src[1], src[2], 255 };
                R_ShiftLightingColor(c, dst);
            }
        }
        char name[32];
        snprintf(name, sizeof(name), "*lightmap%d", i);
        trw.lightmaps[i] =
            R_CreateImage(name, pixels, BSP_LIGHTMAP_SIZE, BSP_LIGHTMAP_SIZE, 0, 0, GL_CLAMP_MODE);
    }
    // The one pixel buffer serves all the images, so it is given back after the last of them.
    R_ReleaseHeld(pixels);
    if (r_lightmap->intValue == 2)
        ri->Printf(PRINT_ALL, "Brightest lightmap value: %d\n", (int)(brightest * 255));
}

// ---------------------------------------------------------------- shaders and planes

static void LoadShaders(void)
{
    int count = LumpCount(LUMP_SHADERS, BSP_SHADER_SIZE);
    trw.map.numShaders = count;
    // The records are copied whole, so bspShader_t must have exactly the layout and size of the
    // file's record. Only the two flag words need their byte order fixed; the names stay as raw
    // 64-byte fields that may lack a terminator, which is why ShaderForShaderNum reads them
    // through BoundName.
    trw.map.shaders = (bspShader_t *)ri->Hunk_Alloc(count * BSP_SHADER_SIZE, 1);
    memcpy(trw.map.shaders, LumpData(LUMP_SHADERS), count * BSP_SHADER_SIZE);
    for (int i = 0; i < count; i++) {
        trw.map.shaders[i].surfaceFlags = LittleLong(trw.map.shaders[i].surfaceFlags);
        trw.map.shaders[i].contentFlags = LittleLong(trw.map.shaders[i].contentFlags);
    }
}

// Marks a plane as axial only if its normal is exactly +1 along an axis. A normal of -1 stays
// PLANE_NON_AXIAL, so code that takes the axial shortcut may assume the positive direction. The
// type is set to non-axial first and then overwritten by a match.
static void SetPlaneType(clipPlane_t *p)
{
    p->type = PLANE_NON_AXIAL;
    for (int k = 0; k < 3; k++) {
        if (p->normal[k] == 1.0f)
            p->type = (uint8_t)k;
    }
    SetPlaneSignBits(p);
}

static void LoadPlanes(void)
{
    int count = LumpCount(LUMP_PLANES, BSP_PLANE_SIZE);
    trw.map.numPlanes = count;
    // Room is taken for twice the planes, but the loop fills the first count of them, and
    // numPlanes, which bounds each later plane index, covers just those.
    trw.map.planes = (clipPlane_t *)ri->Hunk_Alloc(count * 2 * (int)sizeof(clipPlane_t), 1);
    const uint8_t *in = LumpData(LUMP_PLANES);
    for (int i = 0; i < count; i++, in += BSP_PLANE_SIZE) {
        clipPlane_t *p = &trw.map.planes[i];
        for (int k = 0; k < 3; k++)
            p->normal[k] = ReadFloat(in + 4 * k);
        p->dist = ReadFloat(in + 12);
        SetPlaneType(p);
    }
}

// A name of the file (64 bytes, maybe unterminated) as a string; null when
// it does not fit, like the registry refuses over-long names.
static const char *BoundName(const uint8_t *field, char out[64])
{
    if (!memchr(field, 0, 64))
        return NULL;
    memcpy(out, field, 64);
    return out;
}

static void LoadFogVolumes(void)
{
    int count = LumpCount(LUMP_FOGS, BSP_FOG_SIZE);
    // Slot 0 stands for no fog, so fog i of the file goes to slot i + 1 and numFogs is one more
    // than the lump holds. LoadSurfaces applies the same offset to its fog numbers. Even a map
    // without fogs gets slot 0.
    trw.map.numFogs = count + 1;
    trw.map.fogs = (fogVolume_t *)ri->Hunk_Alloc((count + 1) * (int)sizeof(fogVolume_t), 1);
    if (!count)
        return;
    int numBrushes = LumpCount(LUMP_BRUSHES, BSP_BRUSH_SIZE);
    int numSides = LumpCount(LUMP_BRUSHSIDES, BSP_BRUSHSIDE_SIZE);
    const uint8_t *in = LumpData(LUMP_FOGS);
    for (int i = 0; i < count; i++, in += BSP_FOG_SIZE) {
        fogVolume_t *out = &trw.map.fogs[i + 1];
        int brush = ReadInt(in + 64);
        if (brush < 0 || brush >= numBrushes)
            ri->Error(ERRLEVEL_DROP, "fog brushNumber out of range");
        out->brushNumber = brush;
        int firstSide = ReadInt(LumpData(LUMP_BRUSHES) + brush * BSP_BRUSH_SIZE);
        // Compared with numSides - 6 rather than adding 6 to firstSide, so a huge value from the
        // file cannot wrap. It also refuses a lump with fewer than six sides, where the limit
        // turns negative.
        if (firstSide < 0 || firstSide > numSides - 6)
            ri->Error(ERRLEVEL_DROP, "fog brush sideNumber out of range");
        // The planes are looked up in the plane table, so LoadPlanes has to run before this
        // loader.
        const clipPlane_t *sidePlanes[6];
        for (int k = 0; k < 6; k++) {
            int planeNum = ReadInt(LumpData(LUMP_BRUSHSIDES) + (firstSide + k) * BSP_BRUSHSIDE_SIZE);
            if (planeNum < 0 || planeNum >= trw.map.numPlanes)
                BadMap("fog side plane out of range");
            sidePlanes[k] = &trw.map.planes[planeNum];
        }
        // Reads the brush's first six sides as pairs, the lower face and then the upper face of
        // each axis. The lower face's normal points down the axis, so its distance is negated: a
        // face at x = -64 with normal (-1, 0, 0) has dist 64, and bounds[0][0] becomes -64.
        for (int j = 0; j < 3; j++) {
            out->bounds[0][j] = -sidePlanes[2 * j]->dist;
            out->bounds[1][j] = sidePlanes[2 * j + 1]->dist;
        }
        char name[64];
        // A name with no terminator in its 64 bytes yields null, and the fog then takes its colour
        // and distance from the default shader.
        const char *shaderName = BoundName(in, name);
        shaderDef_t *shader =
            shaderName ? R_FindOrBuildShader(shaderName, LIGHTMAP_NONE, 1) : tr.defaultShader;
        out->parms.color[0] = shader->fogParms.color[0];
        out->parms.color[1] = shader->fogParms.color[1];
        out->parms.color[2] = shader->fogParms.color[2];
        out->parms.depthForOpaque = shader->fogParms.opaqueDistance;
        for (int k = 0; k < 3; k++) {
            // Scaled by identityLight, so R_BuildColorTables must have run. The clamp comes before
            // the cast because converting a float outside 0..255 to a byte is undefined.
            float c = out->parms.color[k] * tr.identityLight * 255;
            out->colorInt[k] = (uint8_t)(c < 0 ? 0 : c > 255 ? 255 : c);
        }
        out->colorInt[3] = 255;
        // Depths below 1 are raised to 1, which keeps the division from blowing up on zero or
        // negative distances. A depth of 256 gives a tcScale of 1/2048.
        float depth = out->parms.depthForOpaque < 1 ? 1 : out->parms.depthForOpaque;
        out->tcScale = 1.0f / (depth * 8);
        int visibleSide = ReadInt(in + 68);
        // -1 marks a fog without a visible boundary side. The surface plane is then not written,
        // so it has a meaning only where hasSurface is set.
        if (visibleSide == -1) {
            out->hasSurface = 0;
            continue;
        }
        // The side number is relative to the brush's first side; the sum is made in 64 bits so
        // that it cannot wrap before the comparison.
        if (visibleSide < 0 || (int64_t)firstSide + visibleSide >= numSides)
            BadMap("fog visible side out of range");
        int planeNum = ReadInt(LumpData(LUMP_BRUSHSIDES) + (firstSide + visibleSide) * BSP_BRUSHSIDE_SIZE);
        if (planeNum < 0 || planeNum >= trw.map.numPlanes)
            BadMap("fog side plane out of range");
        const clipPlane_t *p = &trw.map.planes[planeNum];
        out->hasSurface = 1;
        // Stored flipped: a point behind the side's plane, where normal·p is less than dist, gives
        // a positive surface·p - surface[3].
        out->surface[0] = -p->normal[0];
        out->surface[1] = -p->normal[1];
        out->surface[2] = -p->normal[2];
        out->surface[3] = -p->dist;
    }
}

// ---------------------------------------------------------------- surfaces

static void *AllocSurfaceMemory(int size)
{
    // Sizes are rounded up to 32 bytes, so that each piece starts on a multiple of 32 within its
    // chunk: 100 becomes 128. A request of a chunk's size or more gets its own hunk block; smaller
    // ones are cut one after another from the current chunk. When the next piece does not fit, a
    // new chunk is started and the rest of the old one is left unused. Pieces are not freed
    // singly; they last as long as the hunk memory under them.
    size = (size + 31) & ~31;
    if (size >= SURFACE_CHUNK_BYTES)
        return ri->Hunk_Alloc(size, 1);
    if (!surfaceChunk || surfaceChunkUsed + size >= SURFACE_CHUNK_BYTES) {
        surfaceChunk = (uint8_t *)ri->Hunk_Alloc(SURFACE_CHUNK_BYTES, 1);
        surfaceChunkUsed = 0;
    }
    void *p = surfaceChunk + surfaceChunkUsed;
    surfaceChunkUsed += size;
    memset(p, 0, size);
    return p;
}

// Turns a surface's shader number into a shader for the given lightmap. A number outside the table
// is an error, while an unterminated name or a shader that could only be built as a default falls
// back to the shared tr.defaultShader. Because the number is checked here, a caller may index
// trw.map.shaders with it afterwards.
static shaderDef_t *ShaderForShaderNum(int shaderNum, int lightmapIndex)
{
    if (shaderNum < 0 || shaderNum >= trw.map.numShaders)
        ri->Error(ERRLEVEL_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
    char name[64];
    const char *shaderName = BoundName((const uint8_t *)trw.map.shaders[shaderNum].shader, name);
    if (!shaderName)
        return tr.defaultShader;
    shaderDef_t *shader = R_FindOrBuildShader(shaderName, lightmapIndex, 1);
    if (shader->defaultShader)
        shader = tr.defaultShader;
    // With r_singleShader set, everything but the sky is drawn with the default shader.
    if (r_singleShader->intValue && !shader->isSky)
        shader = tr.defaultShader;
    return shader;
}

// The lightmap index of a face or patch; values below the special ones
// mean vertex lighting rather than indexing before the lightmap table.
static int SurfaceLightmap(const uint8_t *in)
{
    int lm = ReadInt(in + BSP_SURF_LIGHTMAP);
    if (VertexLighting() || lm < LIGHTMAP_2D)
        return LIGHTMAP_BY_VERTEX;
    return lm;
}

// Unpacks one vertex record: position at byte 0, texture coordinates at 12, lightmap coordinates
// at 20, normal at 28 and colour at 40. The colour is shifted like the lightmaps, so that
// vertex-lit and lightmapped surfaces match in brightness.
static void ReadDrawVert(const uint8_t *v, drawVert_t *out)
{
    for (int k = 0; k < 3; k++)
        out->xyz[k] = ReadFloat(v + 4 * k);
    for (int k = 0; k < 2; k++) {
        out->st[k] = ReadFloat(v + 12 + 4 * k);
        out->lightmap[k] = ReadFloat(v + 20 + 4 * k);
    }
    for (int k = 0; k < 3; k++)
        out->normal[k] = ReadFloat(v + 28 + 4 * k);
    R_ShiftLightingColor(v + 40, out->color);
}

// Start and record count of the vertex and index lumps, gathered once by LoadSurfaces for all the
// parsers. The pointers lead into the file buffer, so they may not be kept beyond the load.
typedef struct {
    const uint8_t *verts;
    int numVerts;
    const uint8_t *indexes;
    int numIndexes;
} surfaceLumps_t;

static void CheckVertexRange(const uint8_t *in, const surfaceLumps_t *l)
{
    if (!RangeValid(ReadInt(in + BSP_SURF_FIRSTVERT), ReadInt(in + BSP_SURF_NUMVERTS), l->numVerts))
        BadMap("surface vertexes out of range");
}

static void CheckIndexRange(const uint8_t *in, const surfaceLumps_t *l)
{
    int numIndexes = ReadInt(in + BSP_SURF_NUMINDEXES);
    // The count must be a multiple of three: ParseFace steps by whole triangles and reads indexes
    // i to i + 2 each time.
    if (!RangeValid(ReadInt(in + BSP_SURF_FIRSTINDEX), numIndexes, l->numIndexes) || numIndexes % 3)
        BadMap("surface indexes out of range");
}

// Builds a flat surface as one block: the header, its points, then its indexes at ofsIndexes. The
// indexes are walked twice, first to check them and count the triangles that survive a cut to
// MAX_FACE_POINTS, which sizes the block, then to copy those same triangles. Both passes must
// apply the same test, or the copy would run past the block.
static void ParseFace(const uint8_t *in, const surfaceLumps_t *l, worldSurface_t *surf)
{
    int lightmapIndex = SurfaceLightmap(in);
    surf->shader = ShaderForShaderNum(ReadInt(in + BSP_SURF_SHADER), lightmapIndex);
    CheckVertexRange(in, l);
    CheckIndexRange(in, l);
    int numVerts = ReadInt(in + BSP_SURF_NUMVERTS);
    int numPoints = numVerts;
    if (numPoints > MAX_FACE_POINTS) {
        ri->Printf(PRINT_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
        numPoints = MAX_FACE_POINTS;
        surf->shader = tr.defaultShader;
    }
    const uint8_t *indexes = l->indexes + ReadInt(in + BSP_SURF_FIRSTINDEX) * BSP_INDEX_SIZE;
    int numIndexes = ReadInt(in + BSP_SURF_NUMINDEXES);
    // Triangles using points beyond the kept ones are dropped; an index
    // outside the face refuses the map.
    int keptIndexes = 0;
    for (int i = 0; i < numIndexes; i += 3) {
        int ok = 1;
        for (int k = 0; k < 3; k++) {
            int idx = ReadInt(indexes + (i + k) * 4);
            if (idx < 0 || idx >= numVerts)
                BadMap("bad index in face surface");
            if (idx >= numPoints)
                ok = 0;
        }
        keptIndexes += ok ? 3 : 0;
    }
    // The points array is the header's open end, so the indexes begin right after the last kept
    // point.
    int ofsIndexes = (int)offsetof(surfaceFace_t, points) + numPoints * (int)sizeof(facePoint_t);
    surfaceFace_t *face = (surfaceFace_t *)AllocSurfaceMemory(ofsIndexes + keptIndexes * 4);
    face->kind = SF_FACE;
    face->numPoints = numPoints;
    face->numIndexes = keptIndexes;
    face->ofsIndexes = ofsIndexes;
    const uint8_t *v = l->verts + ReadInt(in + BSP_SURF_FIRSTVERT) * BSP_DRAWVERT_SIZE;
    for (int i = 0; i < numPoints; i++, v += BSP_DRAWVERT_SIZE) {
        facePoint_t *p = &face->points[i];
        for (int k = 0; k < 3; k++)
            p->xyz[k] = ReadFloat(v + 4 * k);
        for (int k = 0; k < 2; k++) {
            p->st[k] = ReadFloat(v + 12 + 4 * k);
            p->lightmap[k] = ReadFloat(v + 20 + 4 * k);
        }
        R_ShiftLightingColor(v + 40, p->color);
    }
    int32_t *out = (int32_t *)((uint8_t *)face + ofsIndexes);
    for (int i = 0, n = 0; i < numIndexes; i += 3) {
        int32_t tri[3];
        for (int k = 0; k < 3; k++)
            tri[k] = ReadInt(indexes + (i + k) * 4);
        // Needs no test for negative values, because the first pass has already refused them.
        // Example: with 100 points kept, triangle (98, 99, 100) is left out, as 100 is not below
        // numPoints.
        if (tri[0] >= numPoints || tri[1] >= numPoints || tri[2] >= numPoints)
            continue;
        memcpy(out + n, tri, sizeof(tri));
        n += 3;
    }
    // The third of the record's three vectors is the face's normal. The file gives no distance, so
    // it is taken from the first point; a face without points gets 0 instead of reading a point
    // that is not there.
    for (int k = 0; k < 3; k++)
        face->plane.normal[k] = ReadFloat(in + BSP_SURF_LMVECS + 24 + 4 * k);
    face->plane.dist = numPoints ? DotProduct(face->points[0].xyz, face->plane.normal) : 0;
    SetPlaneType(&face->plane);
    surf->data = (int32_t *)face;
}

// A kind number with no surface behind it. Patches whose shader is not drawn point their data
// here, so the data still leads to a valid kind.
static int32_t skipSurface = SF_SKIP;

static void ParsePatch(const uint8_t *in, const surfaceLumps_t *l, worldSurface_t *surf)
{
    int lightmapIndex = SurfaceLightmap(in);
    int shaderNum = ReadInt(in + BSP_SURF_SHADER);
    surf->shader = ShaderForShaderNum(shaderNum, lightmapIndex);
    // shaderNum may be used as an index here only because ShaderForShaderNum has just checked it.
    // A patch that is not drawn leaves before its size and vertexes are looked at.
    if (trw.map.shaders[shaderNum].surfaceFlags & SURF_NODRAW) {
        surf->data = &skipSurface;
        return;
    }
    int width = ReadInt(in + BSP_SURF_PATCHWIDTH);
    int height = ReadInt(in + BSP_SURF_PATCHHEIGHT);
    // Both sides must be odd and at least 3, as curves share their end control points: 3, 5, 7 and
    // so on. Each side is limited before the product is formed, so width * height cannot overflow.
    if (width < 3 || height < 3 || width > MAX_PATCH_SIZE || height > MAX_PATCH_SIZE || !(width & 1) ||
        !(height & 1) || width * height > MAX_PATCH_CONTROLS)
        BadMap("bad patch size");
    int firstVert = ReadInt(in + BSP_SURF_FIRSTVERT);
    // The range is checked with width * height, the number of vertexes the loop reads, and not
    // with the record's own vertex count.
    if (!RangeValid(firstVert, width * height, l->numVerts))
        BadMap("patch vertexes out of range");
    // Static to keep a large array off the stack. It is overwritten by the next patch, so its
    // contents count only until R_SubdividePatch returns.
    static drawVert_t points[MAX_PATCH_CONTROLS];
    const uint8_t *v = l->verts + firstVert * BSP_DRAWVERT_SIZE;
    for (int i = 0; i < width * height; i++, v += BSP_DRAWVERT_SIZE)
        ReadDrawVert(v, &points[i]);
    patchGrid_t *grid = R_SubdividePatch(width, height, points);
    float bounds[2][3];
    for (int k = 0; k < 3; k++) {
        // For a patch, the first two vectors of the record hold the corners of a bounding box. The
        // level of detail is measured from its centre, with half the diagonal as radius: corners
        // (0, 0, 0) and (64, 64, 0) give centre (32, 32, 0) and radius about 45.3.
        bounds[0][k] = ReadFloat(in + BSP_SURF_LMVECS + 4 * k);
        bounds[1][k] = ReadFloat(in + BSP_SURF_LMVECS + 12 + 4 * k);
    }
    VectorAdd(bounds[0], bounds[1], grid->lodCentre);
    VectorScale(grid->lodCentre, 0.5f, grid->lodCentre);
    vector3_t d;
    VectorSubtract(bounds[0], grid->lodCentre, d);
    grid->lodRadius = VectorLength(d);
    surf->data = (int32_t *)grid;
}

// Triangle meshes are lit by their vertex colours, so the record's lightmap number is not read.
// Header, vertexes and indexes share one block: verts starts at the header's size rounded up to 4,
// indexes right after the last vertex. Both pointers lead into that block, so it cannot be moved
// or copied without setting them again.
static void ParseTriangles(const uint8_t *in, const surfaceLumps_t *l, worldSurface_t *surf)
{
    surf->shader = ShaderForShaderNum(ReadInt(in + BSP_SURF_SHADER), LIGHTMAP_BY_VERTEX);
    CheckVertexRange(in, l);
    CheckIndexRange(in, l);
    int numVerts = ReadInt(in + BSP_SURF_NUMVERTS);
    int numIndexes = ReadInt(in + BSP_SURF_NUMINDEXES);
    int head = ((int)sizeof(surfaceTriangles_t) + 3) & ~3;
    surfaceTriangles_t *tri =
        (surfaceTriangles_t *)AllocSurfaceMemory(head + numVerts * (int)sizeof(drawVert_t) + numIndexes * 4);
    tri->kind = SF_TRIANGLES;
    tri->numVerts = numVerts;
    tri->numIndexes = numIndexes;
    tri->verts = (drawVert_t *)((uint8_t *)tri + head);
    tri->indexes = (int32_t *)(tri->verts + numVerts);
    ClearBounds(tri->bounds[0], tri->bounds[1]);
    const uint8_t *v = l->verts + ReadInt(in + BSP_SURF_FIRSTVERT) * BSP_DRAWVERT_SIZE;
    for (int i = 0; i < numVerts; i++, v += BSP_DRAWVERT_SIZE) {
        ReadDrawVert(v, &tri->verts[i]);
        AddPointToBounds(tri->verts[i].xyz, tri->bounds[0], tri->bounds[1]);
    }
    const uint8_t *idx = l->indexes + ReadInt(in + BSP_SURF_FIRSTINDEX) * BSP_INDEX_SIZE;
    for (int i = 0; i < numIndexes; i++) {
        tri->indexes[i] = ReadInt(idx + 4 * i);
        // Indexes count from the surface's own first vertex, so they are checked against this
        // surface's numVerts and not against the whole lump.
        if (tri->indexes[i] < 0 || tri->indexes[i] >= numVerts)
            ri->Error(ERRLEVEL_DROP, "Bad index in triangle surface");
    }
    surf->data = (int32_t *)tri;
}

// A flare has no vertexes of its own: its origin, colour and normal are read from the fields that
// hold lightmap placement in the other surface types.
static void ParseFlare(const uint8_t *in, worldSurface_t *surf)
{
    surf->shader = ShaderForShaderNum(ReadInt(in + BSP_SURF_SHADER), LIGHTMAP_BY_VERTEX);
    surfaceFlare_t *flare = (surfaceFlare_t *)ri->Hunk_Alloc(sizeof(surfaceFlare_t), 1);
    flare->kind = SF_FLARE;
    for (int k = 0; k < 3; k++) {
        flare->origin[k] = ReadFloat(in + BSP_SURF_LMORIGIN + 4 * k);
        flare->color[k] = ReadFloat(in + BSP_SURF_LMVECS + 4 * k);
        flare->normal[k] = ReadFloat(in + BSP_SURF_LMVECS + 24 + 4 * k);
    }
    surf->data = (int32_t *)flare;
}

static void LoadSurfaces(void)
{
    int count = LumpCount(LUMP_SURFACES, BSP_SURFACE_SIZE);
    surfaceLumps_t l = {
        .verts = LumpData(LUMP_DRAWVERTS),
        .numVerts = LumpCount(LUMP_DRAWVERTS, BSP_DRAWVERT_SIZE),
        .indexes = LumpData(LUMP_DRAWINDEXES),
        .numIndexes = LumpCount(LUMP_DRAWINDEXES, BSP_INDEX_SIZE),
    };
    trw.map.numSurfaces = count;
    trw.map.surfaces = (worldSurface_t *)ri->Hunk_Alloc(count * (int)sizeof(worldSurface_t), 1);
    surfaceChunk = NULL;
    surfaceChunkUsed = 0;
    int faces = 0, meshes = 0, trisurfs = 0, flares = 0;
    const uint8_t *in = LumpData(LUMP_SURFACES);
    for (int i = 0; i < count; i++, in += BSP_SURFACE_SIZE) {
        worldSurface_t *surf = &trw.map.surfaces[i];
        // A fog number the fog table does not hold is no fog: compilers
        // write 0 for flares on maps without any fog.
        int fogNum = ReadInt(in + BSP_SURF_FOG);
        // Example: two fogs in the file make numFogs 3, so fog 0 becomes slot 1, fog 1 becomes
        // slot 2, and -1 or 2 becomes slot 0, no fog.
        surf->fogIndex = fogNum >= 0 && fogNum < trw.map.numFogs - 1 ? fogNum + 1 : 0;
        switch (ReadInt(in + BSP_SURF_TYPE)) {
        case MST_PLANAR:
            ParseFace(in, &l, surf);
            faces++;
            break;
        case MST_PATCH:
            ParsePatch(in, &l, surf);
            // Counts patches that are not drawn as well, since ParsePatch returns normally for
            // them.
            meshes++;
            break;
        case MST_TRIANGLE_SOUP:
            ParseTriangles(in, &l, surf);
            trisurfs++;
            break;
        case MST_FLARE:
            ParseFlare(in, surf);
            flares++;
            break;
        default:
            ri->Error(ERRLEVEL_DROP, "Bad surfaceType");
        }
    }
    // These passes work across patches, so they wait until all the surfaces are parsed. The move
    // to the hunk comes last, when stitching and the shared LOD errors have finished changing the
    // grids.
    R_StitchPatchCracks(&trw.map);
    R_ShareLodErrors(&trw.map);
    R_MovePatchesToHunk(&trw.map);
    ri->Printf(PRINT_ALL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", faces, meshes, trisurfs,
               flares);
}

// Turns the leaves' surface numbers into pointers into the surface array. LoadSurfaces must
// therefore have run, and the array must stay where it is. Each leaf later takes a run of this
// table.
static void LoadMarkSurfaces(void)
{
    int count = LumpCount(LUMP_LEAFSURFACES, 4);
    trw.map.numMarkSurfaces = count;
    trw.map.markSurfaces = (worldSurface_t **)ri->Hunk_Alloc(count * (int)sizeof(worldSurface_t *), 1);
    const uint8_t *in = LumpData(LUMP_LEAFSURFACES);
    for (int i = 0; i < count; i++) {
        int j = ReadInt(in + 4 * i);
        if (j < 0 || j >= trw.map.numSurfaces)
            BadMap("mark surface out of range");
        trw.map.markSurfaces[i] = &trw.map.surfaces[j];
    }
}

// ---------------------------------------------------------------- tree, models, visibility

static void LoadNodesAndLeaves(void)
{
    int numNodes = LumpCount(LUMP_NODES, BSP_NODE_SIZE);
    int numLeafs = LumpCount(LUMP_LEAFS, BSP_LEAF_SIZE);
    // The walk starts at node 0: a world needs one.
    if (numNodes + numLeafs == 0)
        BadMap("no nodes");
    // Decision nodes and leaves share one array, nodes first, so a child pointer can lead to
    // either. Leaf i sits at numNodes + i, and numDecisionNodes marks the border.
    trw.map.numNodes = numNodes + numLeafs;
    trw.map.numDecisionNodes = numNodes;
    trw.map.nodes = (worldNode_t *)ri->Hunk_Alloc((numNodes + numLeafs) * (int)sizeof(worldNode_t), 1);
    const uint8_t *in = LumpData(LUMP_NODES);
    for (int i = 0; i < numNodes; i++, in += BSP_NODE_SIZE) {
        worldNode_t *out = &trw.map.nodes[i];
        // -1 marks a decision node; leaves get 0 below. This field tells the two apart when the
        // tree is walked.
        out->contents = -1;
        for (int k = 0; k < 3; k++) {
            out->mins[k] = (float)ReadInt(in + 12 + 4 * k);
            out->maxs[k] = (float)ReadInt(in + 24 + 4 * k);
        }
        int planeNum = ReadInt(in);
        if (planeNum < 0 || planeNum >= trw.map.numPlanes)
            BadMap("node plane out of range");
        out->plane = &trw.map.planes[planeNum];
        for (int j = 0; j < 2; j++) {
            int p = ReadInt(in + 4 + 4 * j);
            // A child of 0 or more is a node number, a negative one is leaf -1 - p. With 10 nodes,
            // -3 means leaf 2, at index 12. The sum is 64-bit because a very negative p plus
            // numNodes could wrap. The index is used only after the next test, which also refuses
            // 0, the root, as a child.
            int64_t index = p >= 0 ? p : numNodes + (-1 - (int64_t)p);
            if ((p >= 0 && p >= numNodes) || (p < 0 && -1 - (int64_t)p >= numLeafs) || index == 0)
                BadMap("node child out of range");
            out->children[j] = &trw.map.nodes[index];
        }
    }
    in = LumpData(LUMP_LEAFS);
    trw.map.numClusters = 0;
    for (int i = 0; i < numLeafs; i++, in += BSP_LEAF_SIZE) {
        worldNode_t *out = &trw.map.nodes[numNodes + i];
        out->contents = 0;
        out->cluster = ReadInt(in);
        out->area = ReadInt(in + 4);
        for (int k = 0; k < 3; k++) {
            out->mins[k] = (float)ReadInt(in + 8 + 4 * k);
            out->maxs[k] = (float)ReadInt(in + 20 + 4 * k);
        }
        int first = ReadInt(in + 32), n = ReadInt(in + 36);
        if (!RangeValid(first, n, trw.map.numMarkSurfaces))
            BadMap("leaf surfaces out of range");
        out->firstMarkSurface = trw.map.markSurfaces + first;
        out->numMarkSurfaces = n;
        // Without visibility data the cluster count is the highest one named plus one: clusters
        // -1, 0 and 4 give 5. Leaves with a negative cluster do not raise it.
        if (out->cluster >= trw.map.numClusters)
            trw.map.numClusters = out->cluster + 1;
    }
    // Parents: a node reached twice (two parents, or the root as a child)
    // would make the tree a graph with cycles.
    for (int i = 0; i < numNodes; i++) {
        worldNode_t *n = &trw.map.nodes[i];
        for (int j = 0; j < 2; j++) {
            // Reads parent before this loop has set it, so the nodes must come zeroed from
            // Hunk_Alloc. With one parent at most for each node and none for the root, a walk down
            // from node 0 comes to an end, and so does a walk up through the parents.
            if (n->children[j]->parent)
                BadMap("node reached twice");
            n->children[j]->parent = n;
        }
    }
}

// Makes a brush model of each record, with its bounds and a run of the world's surfaces, and
// enters it in the model table. A map with no model is refused. As the surfaces are pointed to and
// not copied, LoadSurfaces has to come first.
static void LoadBrushModels(void)
{
    int count = LumpCount(LUMP_MODELS, BSP_MODEL_SIZE);
    if (!count)
        BadMap("no models");
    trw.map.numModels = count;
    trw.map.bmodels = (brushModel_t *)ri->Hunk_Alloc(count * (int)sizeof(brushModel_t), 1);
    const uint8_t *in = LumpData(LUMP_MODELS);
    for (int i = 0; i < count; i++, in += BSP_MODEL_SIZE) {
        brushModel_t *out = &trw.map.bmodels[i];
        for (int k = 0; k < 3; k++) {
            out->bounds[0][k] = ReadFloat(in + 4 * k);
            out->bounds[1][k] = ReadFloat(in + 12 + 4 * k);
        }
        int first = ReadInt(in + 24), n = ReadInt(in + 28);
        if (!RangeValid(first, n, trw.map.numSurfaces))
            BadMap("model surfaces out of range");
        out->firstSurface = trw.map.surfaces + first;
        out->numSurfaces = n;
        // Each inline model is a model of the model table, "*%d".
        renderModel_t *mod = R_AllocModel();
        if (!mod)
            ri->Error(ERRLEVEL_DROP, "R_LoadBrushModels: model table full");
        mod->type = MOD_BRUSH;
        mod->brush = out;
        // The name carries the record's number, so the first model is "*0" and the next "*1".
        snprintf(mod->name, sizeof(mod->name), "*%d", i);
    }
}

static void LoadVisData(void)
{
    // One bit for each cluster, rounded up to whole 64-bit words: 100 clusters become 128 bits, 16
    // bytes. All bits set means every cluster is visible, the row to use when there is no
    // visibility data. With no clusters it still gets 8 bytes.
    int bytes = ((trw.map.numClusters + 63) & ~63) >> 3;
    trw.map.novis = (uint8_t *)ri->Hunk_Alloc(bytes > 0 ? bytes : 8, 1);
    memset(trw.map.novis, 0xff, bytes > 0 ? bytes : 8);
    int len = lumpLen[LUMP_VISIBILITY];
    // A map without the lump keeps the cluster count found from its leaves, and vis stays null
    // from the clearing in RE_LoadWorldMap. External data is not used for such a map either.
    if (!len)
        return;
    if (len < 8)
        BadMap("visibility too short");
    const uint8_t *in = LumpData(LUMP_VISIBILITY);
    int numClusters = ReadInt(in), clusterBytes = ReadInt(in + 4);
    // The rows must fit behind the 8-byte header, and a row must have a bit for each cluster: 100
    // clusters need at least 13 bytes, as 12 bytes hold 96 bits. The products are 64-bit so that
    // large values from the file cannot wrap.
    if (numClusters < 0 || clusterBytes < 0 || (int64_t)numClusters * clusterBytes + 8 > len ||
        (int64_t)clusterBytes * 8 < numClusters)
        BadMap("visibility rows out of range");
    // From here on the lump's cluster count replaces the one found from the leaves, so each leaf
    // is checked against it first; otherwise its cluster could pick a row beyond the data.
    // Negative clusters pass.
    for (int i = trw.map.numDecisionNodes; i < trw.map.numNodes; i++) {
        if (trw.map.nodes[i].cluster >= numClusters)
            BadMap("leaf cluster out of range");
    }
    trw.map.numClusters = numClusters;
    trw.map.clusterBytes = clusterBytes;
    // External data replaces the rows alone: the cluster count and row size still come from this
    // map's lump, so the data has to match them. It is pointed to, while the map's own rows are
    // copied, because the file buffer is released at the end of the load.
    if (trw.externalVisData) {
        trw.map.vis = trw.externalVisData;
    } else {
        uint8_t *vis = (uint8_t *)ri->Hunk_Alloc(len - 8 > 0 ? len - 8 : 1, 1);
        memcpy(vis, in + 8, len - 8);
        trw.map.vis = vis;
    }
}

// ---------------------------------------------------------------- the load

void RE_SetExternalVisData(unsigned char *vis)
{
    // Just keeps the pointer; LoadVisData looks at it during the load, so it must be set before
    // RE_LoadWorldMap.
    trw.externalVisData = vis;
}

static void ReleaseHeldFile(void)
{
    R_ReleaseHeld(heldFile);
    // Cleared so that the next load does not release the same buffer again.
    heldFile = NULL;
}

void R_ForgetWorld(void)
{
    // The world's file, and a model's or skin's a drop error left held;
    // the patches of a load the error cut short.
    R_ReleaseAllHeld();
    R_FreeZoneGrids();
    // R_ReleaseAllHeld has already released the file, so just the pointer is dropped here; going
    // through ReleaseHeldFile would release it twice.
    heldFile = NULL;
    R_ResetWorldState();
    R_ResetViewState();
}

void R_ResetWorldState(void)
{
    // Clears the records without freeing anything, as the world's memory belongs to the hunk. With
    // worldMapLoaded back at 0, RE_LoadWorldMap accepts a map again. externalVisData is left as it
    // was set.
    memset(&trw.map, 0, sizeof(trw.map));
    trw.world = NULL;
    trw.worldMapLoaded = 0;
    trw.sunShader = NULL;
    trw.numLightmaps = 0;
    trw.lightmaps = NULL;
    trw.worldBaseName[0] = 0;
}

void RE_LoadWorldMap(const char *name)
{
    trw.skyPortalActive = 0;
    if (trw.worldMapLoaded)
        ri->Error(ERRLEVEL_DROP, "ERROR: attempted to redundantly load world map\n");
    // The sun direction each load starts from, normalized because the three numbers do not form a
    // unit vector.
    trw.sunDirection[0] = 0.45f;
    trw.sunDirection[1] = 0.3f;
    trw.sunDirection[2] = 0.9f;
    VectorNormalize(trw.sunDirection);
    // The sun and the fogs are the new level's: its shaders name them
    // again as they are parsed or revived.
    trw.sunShader = NULL;
    trw.sunShaderName[0] = 0;
    static const int clearedFogs[] = { 1, 2, 3, 4, 7, 9, 5, 6 };
    for (int kind : clearedFogs)
        RE_SetFog(kind, 0, 0, 0, 0, 0, 0);
    // Set before the file is even opened, so a load that ends in an error also counts: another try
    // is refused until R_ResetWorldState has cleared the flag.
    trw.worldMapLoaded = 1;
    // The new world's nodes carry no marks: its first view must build them
    // whatever cluster the last level's view ended in.
    trv.viewCluster = -1;

    ReleaseHeldFile();
    void *buffer = NULL;
    int length = ri->FS_ReadFile(name, &buffer);
    if (!buffer || length < 0)
        ri->Error(ERRLEVEL_DROP, "RE_LoadWorldMap: %s not found", name);
    heldFile = R_HoldFile(buffer);
    // Later steps count on these zeros, such as vis staying null on a map without visibility data.
    // The name is filled in right after, since BadMap prints it.
    memset(&trw.map, 0, sizeof(trw.map));
    trw.world = NULL;
    Ys_strncpyz(trw.map.name, name, sizeof(trw.map.name));
    // The base name is the path without directories and last extension: "maps/abc.bsp" gives
    // "abc".
    const char *slash = strrchr(trw.map.name, '/');
    Ys_strncpyz(trw.map.baseName, slash ? slash + 1 : trw.map.name, sizeof(trw.map.baseName));
    char *dot = strrchr(trw.map.baseName, '.');
    if (dot)
        *dot = 0;
    // An allocation of 0 bytes only reports where the hunk stands. The same call at the end gives
    // dataSize as the difference.
    const uint8_t *startMark = (const uint8_t *)ri->Hunk_Alloc(0, 1);

    fileBase = (const uint8_t *)buffer;
    // Must come before any header read, as the version and the lump table are taken from fixed
    // places in the first BSP_HEADER_SIZE bytes.
    if (length < BSP_HEADER_SIZE)
        BadMap("file too short");
    int version = ReadInt(fileBase + 4);
    if (version != BSP_VERSION) {
        ri->Error(ERRLEVEL_DROP, "RE_LoadWorldMap: %s has wrong version number (%i should be %i)", name,
                  version, BSP_VERSION);
    }
    for (int i = 0; i < BSP_NUM_LUMPS; i++) {
        // The lump table starts at byte 8 with an offset and a length for each lump, so lump 2 has
        // its offset at 24 and its length at 28. A lump may end exactly at the end of the file.
        lumpOfs[i] = ReadInt(fileBase + 8 + 8 * i);
        lumpLen[i] = ReadInt(fileBase + 12 + 8 * i);
        if (lumpOfs[i] < 0 || lumpLen[i] < 0 || (int64_t)lumpOfs[i] + lumpLen[i] > length)
            BadMap("lump outside the file");
    }

    // The order matters, because each loader checks its numbers against tables made earlier:
    // planes come before fogs and nodes, shaders and fogs before surfaces, surfaces before mark
    // surfaces and models, mark surfaces before leaves, and leaves before visibility.
    LoadShaders();
    UpdateScreen();
    LoadLightmaps();
    UpdateScreen();
    LoadPlanes();
    UpdateScreen();
    LoadFogVolumes();
    UpdateScreen();
    LoadSurfaces();
    UpdateScreen();
    LoadMarkSurfaces();
    UpdateScreen();
    LoadNodesAndLeaves();
    UpdateScreen();
    LoadBrushModels();
    UpdateScreen();
    LoadVisData();
    UpdateScreen();
    R_LoadWorldSpawnKeys((const char *)LumpData(LUMP_ENTITIES), lumpLen[LUMP_ENTITIES]);
    UpdateScreen();
    R_LoadLightGridLump(LumpData(LUMP_LIGHTGRID), lumpLen[LUMP_LIGHTGRID]);
    UpdateScreen();

    trw.map.dataSize = (int)((const uint8_t *)ri->Hunk_Alloc(0, 1) - startMark);
    Ys_strncpyz(trw.worldBaseName, trw.map.baseName, sizeof(trw.worldBaseName));
    // Published only when all the lumps are in, so a load cut short by an error leaves trw.world
    // null.
    trw.world = &trw.map;
    RE_SetFog(FOG_CMD_SWITCHFOG, FOG_MAP, 20, 0, 0, 0, 0);
    // The name was emptied at the start of the load, so if it is set now it comes from this level.
    if (trw.sunShaderName[0])
        trw.sunShader = R_FindOrBuildShader(trw.sunShaderName, LIGHTMAP_NONE, 1);
    // The file goes back once the world is built, so nothing in the world record may point into
    // it.
    ReleaseHeldFile();
}
