// The route cache file (aas_routecache.cpp): a world's routing caches,
// visibility rows and ground points, tied to its navigation data by
// CRC-16 checksums.
#pragma once

#include "botlib/bl_local.h"

#define RCD_IDENT       "MERC"
#define RCD_VERSION     12
#define RCD_HEADER_SIZE 36

// A routing cache block's header; its travel times and first steps follow.
#define AAS_ROUTING_CACHE_HEADER 52

// Writes the current world's caches, rows and ground points to
// "maps/<mapName>.rcd".
void AAS_SaveRouteCacheFile(void);
// 1 when the file matched the current world and was read whole; 0 leaves
// the world without caches, rows or ground points so they are rebuilt.
int AAS_LoadRouteCacheFile(void);
