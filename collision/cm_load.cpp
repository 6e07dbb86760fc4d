// Map loading: the world record, clip handles, inline models and the
// temporary box and capsule models.
//
// Map files come from servers and pk3 archives, so every count and index is
// checked before it is used; a bad map is a drop error, never an access
// outside a table.
#include <stdarg.h>
#include <stdio.h>

#include "collision/cm_local.h"

// The one loaded world. CM_ClearWorld zeroes it as a whole, so counts start at 0 and tables at
// null before the loaders fill them; the tables themselves live on the hunk.
clipWorld_t cm;
// These four are null until the first load reaches CM_RegisterVariables.
consoleVar_t *cm_noAreas;
consoleVar_t *cm_noCurves;
consoleVar_t *cm_playerCurveClip;
consoleVar_t *cm_debugSurfaceUpdate;

// Kept outside cm so that a client load which finds its map already held can return the checksum
// without the file.
static int cm_lastChecksum;

// The temporary box model, one per thread so that traces on several
// threads each clip against their own box: its leaf lists its one brush,
// whose six sides lie on the box's planes (+X first, each with its
// negation beside it).
typedef struct {
    clipModel_t model;
    clipBrush_t brush;
    // A brush list of one entry; the leaf's brushes field points at it, so the box's leaf reads
    // like a leaf of the map.
    clipBrush_t *pointer;
    clipBrushSide_t sides[6];
    // A plane and its negation for the upper and the lower bound of each axis; the sides use six
    // of the twelve.
    clipPlane_t planes[12];
    int world; // the serial of the world it was last set up for
} boxModel_t;
// Starts zeroed in every thread, so a null pointer field means that the box was not set up yet.
static thread_local boxModel_t cm_box;

// Worlds loaded so far, for the query marks' sizes.
static int cm_worldsLoaded;

// Handle 0 with no map loaded: an empty world.
static clipModel_t cm_emptyModel;

// Load state, so that an error in the middle of a load leaves no half-built
// world behind (its hunk memory is released with the error).
static int cm_loading;
// Set only while a file read by CM_LoadMap is being parsed. It stays null for a caller's own
// buffer, which is not freed here.
static void *cm_fileBuffer;
static const uint8_t *cm_base;
// Offsets and lengths as the file gives them. Only the lumps listed in lumpsRead are checked
// against the file's length, so no others may be read through CM_LumpData.
static struct {
    int fileOfs;
    int fileLen;
} cm_lumps[BSP_NUM_LUMPS];

// The new serial makes every thread's box model out of date, so each is rebuilt at its next use.
// The counter lives outside cm and so survives the memset.
static void CM_ClearWorld(void)
{
    memset(&cm, 0, sizeof(cm));
    cm.serial = ++cm_worldsLoaded;
}

// Callers carry on as if this cannot return: the code after a failed check uses the value without
// another test.
void CM_DropError(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    // The text is formatted before anything is cleared, as the arguments may point into the world
    // or the file buffer.
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    CM_FreeLiveWindings();
    if (cm_loading) {
        cm_loading = 0;
        CM_ClearWorld();
        if (cm_fileBuffer) {
            // The global is cleared before the call, so an error raised during the freeing could
            // not free the buffer a second time.
            void *buffer = cm_fileBuffer;
            cm_fileBuffer = NULL;
            FS_FreeFile(buffer);
        }
    }
    Com_RaiseError(ERRLEVEL_DROP, "%s", text);
}

// Only a component of exactly +1 makes a plane axial. A normal of (-1, 0, 0) is typed non-axial,
// and its sign is kept in signBits.
void CM_SetPlaneTypeAndSigns(clipPlane_t *plane)
{
    if (plane->normal[0] == 1.0f)
        plane->type = PLANE_X;
    else if (plane->normal[1] == 1.0f)
        plane->type = PLANE_Y;
    else if (plane->normal[2] == 1.0f)
        plane->type = PLANE_Z;
    else
        plane->type = PLANE_NON_AXIAL;
    plane->signBits = (uint8_t)PlaneSignBits(plane->normal);
}

// Unlike the plane type, this accepts both directions and insists that the other two components
// are 0. It returns the axis plus one, so (0, -1, 0) gives 2, and 0 stands for a slanted side.
int CM_SideAxis(const clipPlane_t *plane)
{
    const float *n = plane->normal;
    for (int a = 0; a < 3; a++) {
        if ((n[a] == 1.0f || n[a] == -1.0f) && n[(a + 1) % 3] == 0.0f && n[(a + 2) % 3] == 0.0f)
            return a + 1;
    }
    return 0;
}

// ---------------------------------------------------------------- reading

static int CM_ReadInt(const uint8_t *p)
{
    // Copied bytewise because a lump may start at any offset, so p need not be aligned.
    int32_t v;
    memcpy(&v, p, 4);
    return LittleLong(v);
}

static float CM_ReadFloat(const uint8_t *p)
{
    float v;
    memcpy(&v, p, 4);
    return LittleFloat(v);
}

// Valid only during a load, after CM_LoadWorld has checked the lump's range; cm_base is null again
// afterwards.
static const uint8_t *CM_LumpData(int lump)
{
    return cm_base + cm_lumps[lump].fileOfs;
}

static int CM_LumpLength(int lump)
{
    return cm_lumps[lump].fileLen;
}

// Record count of a lump, after its size check.
static int CM_LumpCount(int lump, int recordSize, const char *funnyText)
{
    // A remainder means that the lump is not made of whole records, so the map is refused instead
    // of rounding the count down.
    int len = cm_lumps[lump].fileLen;
    if (len % recordSize)
        CM_DropError("%s", funnyText);
    return len / recordSize;
}

static const char funnyBmodel[] = "MOD_LoadBmodel: funny lump size";

// Sizes follow the file's counts: one the hunk cannot hold is refused
// here, so that the half-built world is forgotten like any other bad map.
void *CM_HunkAlloc(int64_t size)
{
    // The size is 64 bits wide so that a count times a record size cannot wrap before this test.
    // Callers also depend on zeroed memory: the node loader's seen marks, the null entries of
    // non-patch surfaces and the entity text's last byte are not written by them.
    if (size < 0 || size > (int64_t)Hunk_FreeSpace() - 64)
        CM_DropError("Hunk_Alloc failed on %lld", (long long)size);
    return Hunk_Alloc((int)size, 1);
}

// A run [first, first + count) inside a table of `size` entries.
static int CM_RangeValid(int first, int count, int size)
{
    // Subtracting instead of adding keeps huge values from overflowing. With size 10, first 8 and
    // count 3 fails because 3 > 2, while first 10 and count 0 is a valid empty run.
    return first >= 0 && count >= 0 && first <= size && count <= size - first;
}

// ---------------------------------------------------------------- loaders

static void CMod_LoadShaders(void)
{
    // Comes first of the loaders, since sides, brushes and patches look up their flags here by
    // shader number.
    int count = CM_LumpCount(LUMP_SHADERS, BSP_SHADER_SIZE, "CMod_LoadShaders: funny lump size");
    if (count < 1)
        CM_DropError("Map with no shaders");
    const uint8_t *in = CM_LumpData(LUMP_SHADERS);
    cm.shaders = (bspShader_t *)CM_HunkAlloc(count * (int64_t)sizeof(bspShader_t));
    cm.numShaders = count;
    for (int i = 0; i < count; i++, in += BSP_SHADER_SIZE) {
        bspShader_t *out = &cm.shaders[i];
        memcpy(out->shader, in, 64);
        // The name fills 64 bytes in the file and may lack a terminator, so the last byte is
        // forced to zero.
        out->shader[63] = 0;
        out->surfaceFlags = CM_ReadInt(in + 64);
        out->contentFlags = CM_ReadInt(in + 68);
    }
}

// Besides the leaves this finds the number of clusters and areas, which the file does not state
// here: each is the largest number seen plus one. Clusters -1, 0 and 4 give a count of 5.
static void CM_LoadLeafLump(void)
{
    int count = CM_LumpCount(LUMP_LEAFS, BSP_LEAF_SIZE, funnyBmodel);
    if (count < 1)
        CM_DropError("Map with no leafs");
    const uint8_t *in = CM_LumpData(LUMP_LEAFS);
    cm.leafs = (clipLeaf_t *)CM_HunkAlloc(count * (int64_t)sizeof(clipLeaf_t));
    cm.numLeafs = count;
    for (int i = 0; i < count; i++, in += BSP_LEAF_SIZE) {
        clipLeaf_t *out = &cm.leafs[i];
        out->cluster = CM_ReadInt(in + 0);
        out->area = CM_ReadInt(in + 4);
        out->firstLeafSurface = CM_ReadInt(in + 32);
        out->numLeafSurfaces = CM_ReadInt(in + 36);
        out->firstLeafBrush = CM_ReadInt(in + 40);
        out->numLeafBrushes = CM_ReadInt(in + 44);
        // A value of -1 is allowed for both. INT32_MAX is refused as a cluster because the count
        // is one more and would overflow.
        if (out->cluster < -1 || out->area < -1 || out->cluster == INT32_MAX)
            CM_DropError("CM_LoadLeafLump: bad cluster or area in leaf %i", i);
        // Checked per leaf: one more than the largest area must not wrap.
        if (out->area >= MAX_MAP_AREAS)
            CM_DropError("CM_LoadLeafLump: too many areas (%lld > %i)", (long long)out->area + 1,
                         MAX_MAP_AREAS);
        if (out->cluster >= cm.numClusters)
            cm.numClusters = out->cluster + 1;
        if (out->area >= cm.numAreas)
            cm.numAreas = out->area + 1;
    }
    cm.areas = (clipArea_t *)CM_HunkAlloc(cm.numAreas * (int64_t)sizeof(clipArea_t));
    // A square table with one entry for each pair of areas. The limit checked per leaf above also
    // keeps this product small.
    cm.areaPortals = (int *)CM_HunkAlloc(cm.numAreas * cm.numAreas * (int64_t)sizeof(int));
}

// A list of int32 numbers that the leaves index by runs; `spare` entries
// are kept free at its end. Returns the count read.
static int CM_LoadLeafList(int lump, int spare, int **list, size_t firstField, size_t countField,
                           const char *badRange)
{
    // Serves both the brush and the surface list; the two field offsets say which run of each leaf
    // to check, so the leaves must be loaded already. The numbers in the list are not checked
    // here, because the tables they index are loaded later.
    int count = CM_LumpCount(lump, 4, funnyBmodel);
    const uint8_t *in = CM_LumpData(lump);
    *list = (int *)CM_HunkAlloc((count + spare) * (int64_t)sizeof(int));
    for (int i = 0; i < count; i++)
        (*list)[i] = CM_ReadInt(in + 4 * i);
    for (int i = 0; i < cm.numLeafs; i++) {
        const uint8_t *leaf = (const uint8_t *)&cm.leafs[i];
        int first, num;
        memcpy(&first, leaf + firstField, sizeof(int));
        memcpy(&num, leaf + countField, sizeof(int));
        if (!CM_RangeValid(first, num, count))
            CM_DropError("%s %i", badRange, i);
    }
    return count;
}

static void CM_LoadLeafBrushLump(void)
{
    // One spare entry for the temporary box model.
    cm.numLeafBrushes = CM_LoadLeafList(
        LUMP_LEAFBRUSHES, 1, &cm.leafBrushes, offsetof(clipLeaf_t, firstLeafBrush),
        offsetof(clipLeaf_t, numLeafBrushes), "CM_LoadLeafBrushLump: bad leaf brush range in leaf");
}

static void CM_LoadLeafSurfaceLump(void)
{
    // No spare entry is needed, as the box model has no surfaces. The surface numbers are checked
    // in CM_LoadPatches.
    cm.numLeafSurfaces = CM_LoadLeafList(
        LUMP_LEAFSURFACES, 0, &cm.leafSurfaces, offsetof(clipLeaf_t, firstLeafSurface),
        offsetof(clipLeaf_t, numLeafSurfaces), "CM_LoadLeafSurfaceLump: bad leaf surface range in leaf");
}

static void CM_LoadPlaneLump(void)
{
    int count = CM_LumpCount(LUMP_PLANES, BSP_PLANE_SIZE, funnyBmodel);
    if (count < 1)
        CM_DropError("Map with no planes");
    const uint8_t *in = CM_LumpData(LUMP_PLANES);
    // 12 spare planes for the temporary box model.
    cm.planes = (clipPlane_t *)CM_HunkAlloc((count + 12) * (int64_t)sizeof(clipPlane_t));
    // The spare planes are left out of the count, so a plane number from the file cannot reach
    // them.
    cm.numPlanes = count;
    for (int i = 0; i < count; i++, in += BSP_PLANE_SIZE) {
        clipPlane_t *out = &cm.planes[i];
        for (int j = 0; j < 3; j++)
            out->normal[j] = CM_ReadFloat(in + 4 * j);
        out->dist = CM_ReadFloat(in + 12);
        CM_SetPlaneTypeAndSigns(out);
    }
}

static void CMod_LoadBrushSides(void)
{
    // Needs the planes and shaders. Each side gets a pointer to its plane and a copy of its
    // shader's surface flags, which spares later lookups by number.
    int count = CM_LumpCount(LUMP_BRUSHSIDES, BSP_BRUSHSIDE_SIZE, funnyBmodel);
    const uint8_t *in = CM_LumpData(LUMP_BRUSHSIDES);
    // 6 spare sides for the temporary box model.
    cm.brushSides = (clipBrushSide_t *)CM_HunkAlloc((count + 6) * (int64_t)sizeof(clipBrushSide_t));
    cm.numBrushSides = count;
    for (int i = 0; i < count; i++, in += BSP_BRUSHSIDE_SIZE) {
        clipBrushSide_t *out = &cm.brushSides[i];
        int planeNum = CM_ReadInt(in + 0);
        int shaderNum = CM_ReadInt(in + 4);
        if (planeNum < 0 || planeNum >= cm.numPlanes)
            CM_DropError("CMod_LoadBrushSides: bad planeNum: %i", planeNum);
        if (shaderNum < 0 || shaderNum >= cm.numShaders)
            CM_DropError("CMod_LoadBrushSides: bad shaderNum: %i", shaderNum);
        out->plane = &cm.planes[planeNum];
        out->axis = CM_SideAxis(out->plane);
        out->shaderNum = shaderNum;
        out->surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
    }
}

// The first six sides are the axial planes -X, +X, -Y, +Y, -Z, +Z.
static void CM_BrushBoundsFromSides(clipBrush_t *b)
{
    // A lower side faces down its axis, so its distance is the negated bound. A brush from x -16
    // to 48 has distances 16 and 48 on its first two sides, which gives back -16 and 48.
    b->bounds[0][0] = -b->sides[0].plane->dist;
    b->bounds[1][0] = b->sides[1].plane->dist;
    b->bounds[0][1] = -b->sides[2].plane->dist;
    b->bounds[1][1] = b->sides[3].plane->dist;
    b->bounds[0][2] = -b->sides[4].plane->dist;
    b->bounds[1][2] = b->sides[5].plane->dist;
    b->axialBounds = 1;
    // Confirms that the file keeps to that order. Side 3, for example, must have the normal (0, 1,
    // 0) and side 4 (0, 0, -1); any difference clears axialBounds, so the bounds are not taken for
    // the sides' exact planes.
    for (int i = 0; i < 6; i++) {
        const float *n = b->sides[i].plane->normal;
        for (int a = 0; a < 3; a++) {
            float want = a != i / 2 ? 0.0f : i & 1 ? 1.0f : -1.0f;
            if (n[a] != want)
                b->axialBounds = 0;
        }
    }
    // Says that the sides also come in the order of the bounds, -X first. The box model has axial
    // bounds but another order, hence two flags.
    b->boundsSides = b->axialBounds;
}

static void CMod_LoadBrushes(void)
{
    int count = CM_LumpCount(LUMP_BRUSHES, BSP_BRUSH_SIZE, funnyBmodel);
    const uint8_t *in = CM_LumpData(LUMP_BRUSHES);
    // One spare brush for the temporary box model.
    cm.brushes = (clipBrush_t *)CM_HunkAlloc((count + 1) * (int64_t)sizeof(clipBrush_t));
    cm.numBrushes = count;
    for (int i = 0; i < count; i++, in += BSP_BRUSH_SIZE) {
        clipBrush_t *out = &cm.brushes[i];
        int firstSide = CM_ReadInt(in + 0);
        int numSides = CM_ReadInt(in + 4);
        int shaderNum = CM_ReadInt(in + 8);
        // The bounds come from sides 0-5, so a brush has none or at least six.
        if (!CM_RangeValid(firstSide, numSides, cm.numBrushSides) || (numSides != 0 && numSides < 6))
            CM_DropError("CMod_LoadBrushes: bad sides in brush %i", i);
        if (shaderNum < 0 || shaderNum >= cm.numShaders)
            CM_DropError("CMod_LoadBrushes: bad shaderNum: %i", shaderNum);
        out->sides = &cm.brushSides[firstSide];
        out->numSides = numSides;
        out->shaderNum = shaderNum;
        out->contents = cm.shaders[shaderNum].contentFlags;
        out->number = i;
        out->axialBounds = 0;
        out->boundsSides = 0;
        if (numSides)
            CM_BrushBoundsFromSides(out);
    }
    // The leaf lists were read before the number of brushes was known, so their entries are
    // checked here. CM_BuildLeafBrushPointers later uses them as indexes without a test.
    for (int i = 0; i < cm.numLeafBrushes; i++) {
        if (cm.leafBrushes[i] < 0 || cm.leafBrushes[i] >= count)
            CM_DropError("CM_LoadLeafBrushLump: bad brush number %i", cm.leafBrushes[i]);
    }
}

// Gives every inline model a leaf of its own, with brush and surface lists like those of a map
// leaf. One pass checks the ranges and adds up the sizes; the second fills the enlarged lists.
static void CMod_LoadSubmodels(void)
{
    int count = CM_LumpCount(LUMP_MODELS, BSP_MODEL_SIZE, "CMod_LoadSubmodels: funny lump size");
    if (count < 1)
        CM_DropError("Map with no models");
    cm.subModels = (clipModel_t *)CM_HunkAlloc(count * (int64_t)sizeof(clipModel_t));
    cm.numSubModels = count;
    if (count > MAX_SUBMODELS)
        CM_DropError("MAX_SUBMODELS exceeded");

    const uint8_t *base = CM_LumpData(LUMP_MODELS);
    // Models may name overlapping ranges, so the sums can exceed the tables' own sizes; they are
    // kept in 64 bits until the limit below allows the casts to int.
    int64_t extraBrushes = 0, extraSurfaces = 0;
    for (int i = 1; i < count; i++) {
        const uint8_t *in = base + i * BSP_MODEL_SIZE;
        int firstSurface = CM_ReadInt(in + 24), numSurfaces = CM_ReadInt(in + 28);
        int firstBrush = CM_ReadInt(in + 32), numBrushes = CM_ReadInt(in + 36);
        if (!CM_RangeValid(firstBrush, numBrushes, cm.numBrushes))
            CM_DropError("CMod_LoadSubmodels: bad brush range in model %i", i);
        if (!CM_RangeValid(firstSurface, numSurfaces,
                           CM_LumpCount(LUMP_SURFACES, BSP_SURFACE_SIZE, funnyBmodel)))
            CM_DropError("CMod_LoadSubmodels: bad surface range in model %i", i);
        extraBrushes += numBrushes;
        extraSurfaces += numSurfaces;
    }
    if (extraBrushes > (1 << 24) || extraSurfaces > (1 << 24))
        CM_DropError("CMod_LoadSubmodels: too many model brushes or surfaces");

    // The private lists follow the lump's entries; the leaf-brush list keeps
    // its spare entry for the box model at index numLeafBrushes.
    int *leafBrushes =
        (int *)CM_HunkAlloc((cm.numLeafBrushes + 1 + (int)extraBrushes) * (int64_t)sizeof(int));
    memcpy(leafBrushes, cm.leafBrushes, cm.numLeafBrushes * sizeof(int));
    // From here on the list is the enlarged copy, so pointers into it must not be made before this
    // loader has run.
    cm.leafBrushes = leafBrushes;
    int *leafSurfaces = (int *)CM_HunkAlloc((cm.numLeafSurfaces + (int)extraSurfaces) * (int64_t)sizeof(int));
    memcpy(leafSurfaces, cm.leafSurfaces, cm.numLeafSurfaces * sizeof(int));
    cm.leafSurfaces = leafSurfaces;
    // Skips the spare entry: with 100 leaf brushes the spare is entry 100 and the first model's
    // list starts at 101.
    int nextBrush = cm.numLeafBrushes + 1;
    int nextSurface = cm.numLeafSurfaces;

    for (int i = 0; i < count; i++) {
        const uint8_t *in = base + i * BSP_MODEL_SIZE;
        clipModel_t *out = &cm.subModels[i];
        for (int j = 0; j < 3; j++) {
            // The bounds are widened by one unit on each side, so 0 to 64 becomes -1 to 65;
            // CM_GetModelBounds returns these wider values.
            out->mins[j] = CM_ReadFloat(in + 4 * j) - 1;
            out->maxs[j] = CM_ReadFloat(in + 12 + 4 * j) + 1;
        }
        if (i == 0)
            continue; // the world is traced through the tree; its leaf stays empty
        int firstSurface = CM_ReadInt(in + 24), numSurfaces = CM_ReadInt(in + 28);
        int firstBrush = CM_ReadInt(in + 32), numBrushes = CM_ReadInt(in + 36);
        out->leaf.firstLeafBrush = nextBrush;
        out->leaf.numLeafBrushes = numBrushes;
        // The file gives a model one run of consecutive brushes, written out here as single
        // numbers because a leaf refers to its brushes through the list.
        for (int j = 0; j < numBrushes; j++)
            cm.leafBrushes[nextBrush++] = firstBrush + j;
        out->leaf.firstLeafSurface = nextSurface;
        out->leaf.numLeafSurfaces = numSurfaces;
        for (int j = 0; j < numSurfaces; j++)
            cm.leafSurfaces[nextSurface++] = firstSurface + j;
    }
}

static void CM_LoadNodeLump(void)
{
    int count = CM_LumpCount(LUMP_NODES, BSP_NODE_SIZE, funnyBmodel);
    if (count < 1)
        CM_DropError("Map has no nodes");
    const uint8_t *in = CM_LumpData(LUMP_NODES);
    cm.nodes = (clipNode_t *)CM_HunkAlloc(count * (int64_t)sizeof(clipNode_t));
    cm.numNodes = count;
    for (int i = 0; i < count; i++, in += BSP_NODE_SIZE) {
        clipNode_t *out = &cm.nodes[i];
        int planeNum = CM_ReadInt(in + 0);
        if (planeNum < 0 || planeNum >= cm.numPlanes)
            CM_DropError("CM_LoadNodeLump: bad planeNum %i in node %i", planeNum, i);
        out->plane = &cm.planes[planeNum];
        // Type and distance are copied from the plane so that a walk can use them without
        // following the pointer.
        out->type = out->plane->type;
        out->dist = out->plane->dist;
        const float *n = out->plane->normal;
        // Stays -1 unless the normal is exactly a positive axis, with both other components 0;
        // this is stricter than the plane's type.
        out->boxAxis = -1;
        for (int a = 0; a < 3; a++) {
            if (n[a] == 1.0f && n[(a + 1) % 3] == 0.0f && n[(a + 2) % 3] == 0.0f)
                out->boxAxis = a;
        }
        for (int j = 0; j < 2; j++) {
            // A negative child names a leaf as -1 - child: -1 is leaf 0 and -5 is leaf 4. Both
            // kinds are checked against their table.
            int child = CM_ReadInt(in + 4 + 4 * j);
            if (child >= count || (child < 0 && -1 - child >= cm.numLeafs))
                CM_DropError("CM_LoadNodeLump: bad child %i in node %i", child, i);
            out->children[j] = child;
        }
    }

    // Every walk starts at node 0: it must reach each node at most once (no
    // cycles, which would loop for ever) and not go deeper than the walks'
    // recursion can afford.
    uint8_t *seen = (uint8_t *)CM_HunkAlloc(count);
    // Holds pairs of node and depth. A node is marked seen when it is pushed and so goes in at
    // most once, which makes two ints per node enough.
    int *stack = (int *)CM_HunkAlloc(count * 2 * (int64_t)sizeof(int));
    int top = 0;
    stack[top++] = 0;
    stack[top++] = 1;
    seen[0] = 1;
    while (top) {
        // The depth was pushed last, so it comes off first.
        int depth = stack[--top];
        int node = stack[--top];
        if (depth > MAX_TREE_DEPTH)
            CM_DropError("CM_LoadNodeLump: node tree deeper than %i", MAX_TREE_DEPTH);
        for (int j = 0; j < 2; j++) {
            int child = cm.nodes[node].children[j];
            if (child < 0)
                continue;
            // Node 0 was marked at the start, so a child leading back to the root is caught as
            // well. Leaves are skipped above and may be shared.
            if (seen[child])
                CM_DropError("CM_LoadNodeLump: node %i is reached twice", child);
            seen[child] = 1;
            stack[top++] = child;
            stack[top++] = depth + 1;
        }
    }
}

static void CM_LoadEntityLump(void)
{
    int len = CM_LumpLength(LUMP_ENTITIES);
    // One more byte so that the text always ends with a zero.
    cm.entityText = (char *)CM_HunkAlloc(len + 1);
    memcpy(cm.entityText, CM_LumpData(LUMP_ENTITIES), len);
    // The length from the file, without the added zero byte.
    cm.numEntityChars = len;
}

// Must follow the leaves, whose largest cluster number is compared with the file's count.
static void CM_LoadVisibilityLump(void)
{
    int len = CM_LumpLength(LUMP_VISIBILITY);
    if (!len) {
        cm.vised = 0;
        // Without visibility data there is a single row with all bits set. Rounding up to a
        // multiple of 32 gives 64 bytes for 40 clusters, more than the one bit per cluster needs.
        cm.clusterBytes = (cm.numClusters + 31) & ~31;
        cm.visibility = (uint8_t *)CM_HunkAlloc(cm.clusterBytes);
        memset(cm.visibility, 0xff, cm.clusterBytes);
        return;
    }
    const uint8_t *in = CM_LumpData(LUMP_VISIBILITY);
    if (len < 8)
        CM_DropError("CM_LoadVisibilityLump: bad visibility lump");
    int numClusters = CM_ReadInt(in + 0);
    // The length of one row in bytes; 100 clusters need at least 13.
    int clusterBytes = CM_ReadInt(in + 4);
    // Each row must hold a bit for every cluster, and all rows must fit.
    if (numClusters < 0 || clusterBytes < 0 || clusterBytes < (numClusters + 7) / 8 ||
        (int64_t)numClusters * clusterBytes > len - 8)
        CM_DropError("CM_LoadVisibilityLump: bad visibility lump");
    // Up to here cm.numClusters is the count derived from the leaves, so this refuses a leaf whose
    // cluster has no row.
    if (cm.numClusters > numClusters)
        CM_DropError("CM_LoadVisibilityLump: leaf cluster %i beyond %i clusters", cm.numClusters - 1,
                     numClusters);
    cm.vised = 1;
    cm.numClusters = numClusters;
    cm.clusterBytes = clusterBytes;
    cm.visibility = (uint8_t *)CM_HunkAlloc(len - 8);
    memcpy(cm.visibility, in + 8, len - 8);
}

// Builds collision facets for the curved surfaces. The table keeps one entry per surface of the
// file, null for those that are not patches, so that surface numbers index it directly.
static void CM_LoadPatches(void)
{
    static float points[MAX_PATCH_VERTS][3];

    int count = CM_LumpCount(LUMP_SURFACES, BSP_SURFACE_SIZE, funnyBmodel);
    int numVerts = CM_LumpCount(LUMP_DRAWVERTS, BSP_DRAWVERT_SIZE, funnyBmodel);
    cm.numSurfaces = count;
    cm.surfaces = (clipPatch_t **)CM_HunkAlloc(count * (int64_t)sizeof(clipPatch_t *));

    // Covers the entries added for the inline models too, since CMod_LoadSubmodels has already
    // enlarged the list.
    for (int i = 0; i < cm.numLeafSurfaces; i++) {
        if (cm.leafSurfaces[i] < 0 || cm.leafSurfaces[i] >= count)
            CM_DropError("CM_LoadLeafSurfaceLump: bad surface number %i", cm.leafSurfaces[i]);
    }

    const uint8_t *in = CM_LumpData(LUMP_SURFACES);
    const uint8_t *verts = CM_LumpData(LUMP_DRAWVERTS);
    for (int i = 0; i < count; i++, in += BSP_SURFACE_SIZE) {
        if (CM_ReadInt(in + 8) != MST_PATCH)
            continue;
        int shaderNum = CM_ReadInt(in + 0);
        int firstVert = CM_ReadInt(in + 12);
        int width = CM_ReadInt(in + 96);
        int height = CM_ReadInt(in + 100);
        if (shaderNum < 0 || shaderNum >= cm.numShaders)
            CM_DropError("ParseMesh: bad shaderNum: %i", shaderNum);
        // The product is taken in 64 bits so that large sizes cannot wrap past the limit. One
        // negative dimension passes this test and is caught by the minimum of 3 below.
        if ((int64_t)width * height > MAX_PATCH_VERTS)
            CM_DropError("ParseMesh: MAX_PATCH_VERTS");
        clipPatch_t *patch = (clipPatch_t *)CM_HunkAlloc((int64_t)sizeof(clipPatch_t));
        patch->number = i;
        cm.surfaces[i] = patch;
        if (width < 3 || height < 3) {
            CM_GeneratePatchFacets(width, height, points); // refuses the size
            continue;
        }
        if (!CM_RangeValid(firstVert, width * height, numVerts))
            CM_DropError("ParseMesh: bad firstVert %i", firstVert);
        // The range check just above makes sure that all width * height vertices lie inside the
        // lump; only the three position floats of each are read.
        const uint8_t *v = verts + firstVert * BSP_DRAWVERT_SIZE;
        for (int j = 0; j < width * height; j++, v += BSP_DRAWVERT_SIZE) {
            for (int k = 0; k < 3; k++)
                points[j][k] = CM_ReadFloat(v + 4 * k);
        }
        patch->contents = cm.shaders[shaderNum].contentFlags;
        patch->surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
        patch->facets = CM_GeneratePatchFacets(width, height, points);
    }
}

// Must use the same test as CM_ListLeafPatches: the table is sized from this count, and a
// difference would overrun it or leave a gap.
static int CM_CountLeafPatches(const clipLeaf_t *leaf)
{
    int n = 0;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        const clipPatch_t *patch = cm.surfaces[cm.leafSurfaces[leaf->firstLeafSurface + k]];
        n += patch && patch->facets;
    }
    return n;
}

// next runs on from leaf to leaf, so each gets one unbroken run in the shared table. A patch that
// several leaves touch is listed once for each of them.
static void CM_ListLeafPatches(clipLeaf_t *leaf, int *next)
{
    leaf->firstLeafPatch = *next;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        clipPatch_t *patch = cm.surfaces[cm.leafSurfaces[leaf->firstLeafSurface + k]];
        if (patch && patch->facets)
            cm.leafPatches[(*next)++] = patch;
    }
    leaf->numLeafPatches = *next - leaf->firstLeafPatch;
}

// After the patches: every leaf's and model's list of them.
static void CM_BuildLeafPatchLists(void)
{
    int64_t total = 0;
    for (int i = 0; i < cm.numLeafs; i++)
        total += CM_CountLeafPatches(&cm.leafs[i]);
    for (int i = 0; i < cm.numSubModels; i++)
        total += CM_CountLeafPatches(&cm.subModels[i].leaf);
    // At least one entry is reserved, so a map without patches still has a real table for the
    // empty runs to point into.
    cm.leafPatches = (clipPatch_t **)CM_HunkAlloc((total > 0 ? total : 1) * (int64_t)sizeof(clipPatch_t *));
    int next = 0;
    for (int i = 0; i < cm.numLeafs; i++) {
        CM_ListLeafPatches(&cm.leafs[i], &next);
    }
    for (int i = 0; i < cm.numSubModels; i++) {
        CM_ListLeafPatches(&cm.subModels[i].leaf, &next);
    }
}

// ---------------------------------------------------------------- box model

static boxModel_t *CM_ThreadBox(void)
{
    // Sets the box up on a thread's first use and again after each change of world. The pointer
    // test covers a thread that asks before any load, when the serials are both 0.
    boxModel_t *box = &cm_box;
    if (box->world == cm.serial && box->pointer)
        return box;
    // Each world starts with a fresh box, as a load leaves it.
    memset(box, 0, sizeof(*box));
    box->world = cm.serial;
    // Its mark follows the world's brushes.
    box->brush.number = cm.numBrushes;
    box->brush.numSides = 6;
    box->brush.sides = box->sides;
    box->brush.contents = BODY_CONTENTS;
    // its sides are the six planes of the bounds CM_BoxClipHandle sets
    box->brush.axialBounds = 1;
    box->brush.boundsSides = 0; // its sides come +X first
    box->pointer = &box->brush;
    box->model.leaf.numLeafBrushes = 1;
    // Points into this thread's own storage, so the leaf must not be handed to another thread as a
    // lasting value.
    box->model.leaf.brushes = &box->pointer;
    for (int i = 0; i < 6; i++) {
        int axis = i >> 1;
        clipPlane_t *p = &box->planes[2 * i];
        p->normal[axis] = 1;
        p->type = (uint8_t)axis;
        p->signBits = 0;
        p = &box->planes[2 * i + 1];
        p->normal[axis] = -1;
        // Types 3 to 5 mark the negative axes here, which CM_SetPlaneTypeAndSigns does not
        // produce.
        p->type = (uint8_t)(3 + axis);
        p->signBits = (uint8_t)PlaneSignBits(p->normal);
    }
    for (int i = 0; i < 6; i++) {
        clipBrushSide_t *s = &box->sides[i];
        // Picks planes 0, 3, 4, 7, 8 and 11: the positive plane for an upper bound and the negated
        // one for a lower bound, so every side faces outwards.
        s->plane = &box->planes[2 * i + (i & 1)];
        s->surfaceFlags = 0;
        // Reads the normals, so the planes have to be filled in before this loop.
        s->axis = CM_SideAxis(s->plane);
    }
    return box;
}

// The leaves' and models' brush lists as pointers (the spare entry at
// numLeafBrushes names the spare brush, which no leaf lists).
static void CM_BuildLeafBrushPointers(void)
{
    // The size matches the list made by CMod_LoadSubmodels: the leaves' entries, the spare one and
    // then the inline models' entries. Model 0 adds none, as its leaf is empty.
    int64_t total = cm.numLeafBrushes + 1;
    cm.leafBrushes[cm.numLeafBrushes] = cm.numBrushes;
    for (int i = 1; i < cm.numSubModels; i++)
        total += cm.subModels[i].leaf.numLeafBrushes;
    cm.leafBrushPointers = (clipBrush_t **)CM_HunkAlloc(total * (int64_t)sizeof(clipBrush_t *));
    for (int i = 0; i < total; i++)
        cm.leafBrushPointers[i] = &cm.brushes[cm.leafBrushes[i]];
    for (int i = 0; i < cm.numLeafs; i++) {
        cm.leafs[i].brushes = cm.leafBrushPointers + cm.leafs[i].firstLeafBrush;
    }
    for (int i = 0; i < cm.numSubModels; i++) {
        clipLeaf_t *leaf = &cm.subModels[i].leaf;
        leaf->brushes = cm.leafBrushPointers + leaf->firstLeafBrush;
    }
}

// The handle stands for the calling thread's single box, so a second call on that thread replaces
// the first one's shape.
clipHandle_t CM_BoxClipHandle(const float *mins, const float *maxs, int capsule)
{
    boxModel_t *box = CM_ThreadBox();
    VectorCopy(mins, box->model.mins);
    VectorCopy(maxs, box->model.maxs);
    // A capsule needs only the bounds, from which the capsule code works out its spheres; the
    // planes and the brush keep their former values.
    if (capsule)
        return CLIPHANDLE_CAPSULE;
    for (int a = 0; a < 3; a++) {
        // For x from -10 to 20 the four distances are 20, -20, -10 and 10. The sides use the first
        // and the last, which bound the box with outward normals.
        box->planes[4 * a + 0].dist = maxs[a];
        box->planes[4 * a + 1].dist = -maxs[a];
        box->planes[4 * a + 2].dist = mins[a];
        box->planes[4 * a + 3].dist = -mins[a];
    }
    VectorCopy(mins, box->brush.bounds[0]);
    VectorCopy(maxs, box->brush.bounds[1]);
    return CLIPHANDLE_BOX;
}

// The value stays for later boxes on this thread, since CM_BoxClipHandle leaves it alone; a new
// world brings back BODY_CONTENTS.
void CM_SetBoxContents(int contents)
{
    CM_ThreadBox()->brush.contents = contents;
}

// ---------------------------------------------------------------- handles

clipModel_t *CM_ClipHandleToModel(clipHandle_t handle)
{
    // Inline models are looked up first, so handle 0 is the world while a map is loaded and falls
    // through to the empty model otherwise. Other values end in a drop error, which is why the
    // function needs no return after the last line.
    if (handle < 0)
        CM_DropError("CM_ClipHandleToModel: bad handle %i", handle);
    if (handle < cm.numSubModels)
        return &cm.subModels[handle];
    if (handle == CLIPHANDLE_BOX || handle == CLIPHANDLE_CAPSULE)
        return &CM_ThreadBox()->model;
    if (handle == 0)
        return &cm_emptyModel; // no map loaded
    if (handle < MAX_SUBMODELS)
        CM_DropError("CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels, handle, MAX_SUBMODELS);
    CM_DropError("CM_ClipHandleToModel: bad handle %i", handle);
}

// A handle of an inline model is simply its index; the call exists for the range check.
clipHandle_t CM_InlineModel(int index)
{
    if (index < 0 || index >= cm.numSubModels)
        CM_DropError("CM_InlineModel: bad number");
    return index;
}

int CM_InlineModelCount(void)
{
    return cm.numSubModels;
}

int CM_ClusterCount(void)
{
    return cm.numClusters;
}

const char *CM_MapEntityText(void)
{
    // With no map loaded the result is an empty string, so callers get text in either case.
    return cm.entityText ? cm.entityText : "";
}

// May return -1, which the loader accepts for a leaf's cluster.
int CM_LeafCluster(int leafNum)
{
    if (leafNum < 0 || leafNum >= cm.numLeafs)
        CM_DropError("CM_LeafCluster: bad number");
    return cm.leafs[leafNum].cluster;
}

int CM_LeafArea(int leafNum)
{
    if (leafNum < 0 || leafNum >= cm.numLeafs)
        CM_DropError("CM_LeafArea: bad number");
    return cm.leafs[leafNum].area;
}

void CM_GetModelBounds(clipHandle_t model, float *mins, float *maxs)
{
    const clipModel_t *cmod = CM_ClipHandleToModel(model);
    VectorCopy(cmod->mins, mins);
    VectorCopy(cmod->maxs, maxs);
}

// ---------------------------------------------------------------- loading

void CM_ForgetMap(void)
{
    // Only the references are dropped here; the old tables' hunk memory is not released by this
    // call.
    CM_ClearWorld();
    CM_ForgetDebugFacet();
}

static void CM_RegisterVariables(void)
{
    cm_noAreas = Cvar_Get("cm_noAreas", "0", CVF_CHEAT);
    cm_noCurves = Cvar_Get("cm_noCurves", "0", CVF_CHEAT);
    cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVF_ARCHIVE | CVF_CHEAT);
    cm_debugSurfaceUpdate = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
}

// Steps shared by the file and the buffer load; returns 1 when the map is
// already held for a client load. The loaded map is not let go here: the
// caller does that once it has the new one's bytes.
static int CM_BeginLoad(const char *name, int clientLoad, int *checksum)
{
    // Raised directly instead of through CM_DropError, as no load has begun and the current world
    // should stay.
    if (!name || !name[0])
        Com_RaiseError(ERRLEVEL_DROP, "CM_LoadMap: NULL name");
    CM_RegisterVariables();
    Com_DeveloperPrint("CM_LoadMap( %s, %i )\n", name, clientLoad);
    // Only a client load may reuse the held world; any other load of the same name reads the map
    // again. The name is stored at the end of a load that is not a client's, so a world loaded for
    // a client alone is not recognised here.
    if (!strcmp(cm.name, name) && clientLoad) {
        *checksum = cm_lastChecksum;
        return 1;
    }
    return 0;
}

static void CM_LoadWorld(const char *name, const void *data, int length, int clientLoad, int *checksum)
{
    // Set before the first check, so that any drop error from here on clears the world and frees
    // the file buffer.
    cm_loading = 1;
    cm_base = (const uint8_t *)data;

    cm_lastChecksum = LittleLong(Com_MD4Checksum(data, length));
    *checksum = cm_lastChecksum;

    // Has to come before the version and the lump table are read from the header.
    if (length < BSP_HEADER_SIZE)
        CM_DropError("CM_LoadMap: %s has a bad header", name);
    int version = CM_ReadInt(cm_base + 4);
    if (version != BSP_VERSION)
        CM_DropError("CM_LoadMap: %s has wrong version number (%i should be %i)", name, version, BSP_VERSION);
    for (int i = 0; i < BSP_NUM_LUMPS; i++) {
        // The table starts at byte 8 with eight bytes per lump, so lump 2 has its offset at byte
        // 24 and its length at 28.
        cm_lumps[i].fileOfs = CM_ReadInt(cm_base + 8 + 8 * i);
        cm_lumps[i].fileLen = CM_ReadInt(cm_base + 12 + 8 * i);
    }
    // The renderer's lumps are its own business.
    static const int lumpsRead[] = { LUMP_ENTITIES,  LUMP_SHADERS,      LUMP_PLANES,      LUMP_NODES,
                                     LUMP_LEAFS,     LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES, LUMP_MODELS,
                                     LUMP_BRUSHES,   LUMP_BRUSHSIDES,   LUMP_DRAWVERTS,   LUMP_SURFACES,
                                     LUMP_VISIBILITY };
    for (int lump : lumpsRead) {
        if (!CM_RangeValid(cm_lumps[lump].fileOfs, cm_lumps[lump].fileLen, length))
            CM_DropError("CM_LoadMap: %s has a bad lump %i", name, lump);
    }

    // The order matters: lists need the leaves, sides need planes and shaders, brushes need sides,
    // models need brushes and both lists, nodes need planes and leaves, and patches need the lists
    // as the models have enlarged them.
    CMod_LoadShaders();
    CM_LoadLeafLump();
    CM_LoadLeafBrushLump();
    CM_LoadLeafSurfaceLump();
    CM_LoadPlaneLump();
    CMod_LoadBrushSides();
    CMod_LoadBrushes();
    CMod_LoadSubmodels();
    CM_LoadNodeLump();
    CM_LoadEntityLump();
    CM_LoadVisibilityLump();
    CM_LoadPatches();
    CM_BuildLeafPatchLists();

    // Every lump has been copied by now, so the file can go; the steps below work on the tables
    // alone.
    cm_base = NULL;
    if (cm_fileBuffer) {
        void *buffer = cm_fileBuffer;
        cm_fileBuffer = NULL;
        FS_FreeFile(buffer);
    }
    // Waits until the models have replaced the brush list and the brushes have checked its
    // entries, because the pointers are taken straight from it.
    CM_BuildLeafBrushPointers();
    CM_BuildLeafTrees();
    CM_FloodAllAreas();
    // Cleared last, so an error in the steps above still counts as a failed load.
    cm_loading = 0;

    if (!clientLoad)
        Ys_strncpyz(cm.name, name, sizeof(cm.name));
}

void CM_LoadMap(const char *name, int clientLoad, int *checksum)
{
    if (CM_BeginLoad(name, clientLoad, checksum))
        return;
    // A name that does not load leaves the world as it was: a listen
    // server still runs on it while the drop error shuts it down.
    void *buffer = NULL;
    int length = FS_ReadFile(name, &buffer);
    if (!buffer)
        Com_RaiseError(ERRLEVEL_DROP, "Couldn't load %s", name);
    // Only now, with the new bytes in hand, is the old world dropped; the buffer is then recorded
    // so that a failed load frees it.
    CM_ForgetMap();
    cm_fileBuffer = buffer;
    CM_LoadWorld(name, buffer, length, clientLoad, checksum);
}

// The caller keeps ownership of data. It must stay readable until this returns, but not longer, as
// the loaders copy what they need.
void CM_LoadMapFromBuffer(const char *name, const void *data, int length, int clientLoad, int *checksum)
{
    if (CM_BeginLoad(name, clientLoad, checksum))
        return;
    CM_ForgetMap();
    // Null tells both CM_LoadWorld and CM_DropError that there is no file buffer to free.
    cm_fileBuffer = NULL;
    CM_LoadWorld(name, data, length, clientLoad, checksum);
}
