// The world map file (version 47): a header of the identifier, the version
// and 17 lump offset/length pairs, then the lumps. Every word is
// little-endian; readers take records by these byte sizes and offsets, so
// nothing here depends on the host's alignment. The collision model and
// the renderer both read it.
#pragma once
#include <stdint.h>

#define BSP_VERSION     47
#define BSP_NUM_LUMPS   17
#define BSP_HEADER_SIZE 144

enum {
    LUMP_ENTITIES = 0,
    LUMP_SHADERS = 1,
    LUMP_PLANES = 2,
    LUMP_NODES = 3,
    LUMP_LEAFS = 4,
    LUMP_LEAFSURFACES = 5,
    LUMP_LEAFBRUSHES = 6,
    LUMP_MODELS = 7,
    LUMP_BRUSHES = 8,
    LUMP_BRUSHSIDES = 9,
    LUMP_DRAWVERTS = 10,
    LUMP_DRAWINDEXES = 11,
    LUMP_FOGS = 12,
    LUMP_SURFACES = 13,
    LUMP_LIGHTMAPS = 14,
    LUMP_LIGHTGRID = 15,
    LUMP_VISIBILITY = 16
};

// Record sizes in the file.
#define BSP_SHADER_SIZE    72 // name[64], surface flags, content flags
#define BSP_PLANE_SIZE     16 // normal[3], dist
#define BSP_NODE_SIZE      36 // plane, children[2], mins[3], maxs[3] (ints)
#define BSP_LEAF_SIZE      48 // cluster, area, mins[3], maxs[3], first/num leaf surfaces, first/num leaf brushes
#define BSP_MODEL_SIZE     40 // mins[3], maxs[3] (floats), first/num surfaces, first/num brushes
#define BSP_BRUSH_SIZE     12 // first side, side count, shader
#define BSP_BRUSHSIDE_SIZE 8  // plane, shader
#define BSP_DRAWVERT_SIZE  44 // xyz[3], st[2], lightmap[2], normal[3] (floats), colour[4] bytes
#define BSP_INDEX_SIZE     4
#define BSP_FOG_SIZE       72  // shader name[64], brush, visible side (-1 none)
#define BSP_SURFACE_SIZE   104 // see the offsets below
#define BSP_LIGHTMAP_SIZE  128
#define BSP_LIGHTMAP_BYTES (BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 3)
#define BSP_GRIDCELL_BYTES 8 // ambient rgb, directed rgb, latitude, longitude

// Byte offsets of a surface record's fields.
#define BSP_SURF_SHADER      0
#define BSP_SURF_FOG         4
#define BSP_SURF_TYPE        8
#define BSP_SURF_FIRSTVERT   12
#define BSP_SURF_NUMVERTS    16
#define BSP_SURF_FIRSTINDEX  20
#define BSP_SURF_NUMINDEXES  24
#define BSP_SURF_LIGHTMAP    28
#define BSP_SURF_LMORIGIN    48
#define BSP_SURF_LMVECS      60
#define BSP_SURF_PATCHWIDTH  96
#define BSP_SURF_PATCHHEIGHT 100

// Surface types in the file.
#define MST_BAD           0
#define MST_PLANAR        1
#define MST_PATCH         2
#define MST_TRIANGLE_SOUP 3
#define MST_FLARE         4

typedef struct bspShader_s {
    char shader[64];
    int surfaceFlags;
    int contentFlags;
} bspShader_t;
static_assert(sizeof(bspShader_t) == BSP_SHADER_SIZE, "bspShader_t");
