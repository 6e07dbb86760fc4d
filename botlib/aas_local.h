// Navigation worlds: the records of the navigation file and the two world
// records every navigation unit reads. Each unit's operations are declared
// in its own header (aas_main.h, aas_file.h, aas_sample.h, ...).
#pragma once

#include <stddef.h>

#include "botlib/bl_local.h"
#include "include/surface_flags.h"

// ---------------------------------------------------------------- navigation file

#define AAS_FILE_IDENT          "EAAS"
#define AAS_FILE_VERSION        8
#define AAS_FILE_HEADER_SIZE    124
#define AAS_FILE_LUMPS          14
#define AAS_FILE_SCRAMBLED_FROM 8 // header bytes before this stay plain

enum {
    AASLUMP_BBOXES,
    AASLUMP_VERTEXES,
    AASLUMP_PLANES,
    AASLUMP_EDGES,
    AASLUMP_EDGEINDEX,
    AASLUMP_FACES,
    AASLUMP_FACEINDEX,
    AASLUMP_AREAS,
    AASLUMP_AREASETTINGS,
    AASLUMP_REACHABILITY,
    AASLUMP_NODES,
    AASLUMP_PORTALS,
    AASLUMP_PORTALINDEX,
    AASLUMP_CLUSTERS
};

// The routing step to a reachability is one byte.
#define AAS_MAX_AREA_REACHABILITIES 256
#define AAS_MAX_STRING_INDEXES      2048

// Area flags.
#define AREA_GROUNDED   0x1
#define AREA_LADDER     0x2
#define AREA_LIQUID     0x4
#define AREA_DISABLED   0x8
#define AREA_ALLCACHES  0x400
#define AREA_WEAPONJUMP 0x2000

// Area contents.
#define AREACONTENTS_WATER         0x1
#define AREACONTENTS_LAVA          0x2
#define AREACONTENTS_SLIME         0x4
#define AREACONTENTS_CLUSTERPORTAL 0x8
#define AREACONTENTS_ROUTEPORTAL   0x20
#define AREACONTENTS_TELEPORTER    0x40
#define AREACONTENTS_JUMPPAD       0x80
#define AREACONTENTS_NOENTRY_A     0x100
#define AREACONTENTS_PORTALCOPY    0x200
#define AREACONTENTS_NOENTRY_B     0x400

// Face flags.
#define FACE_SOLID  0x1
#define FACE_LADDER 0x2
#define FACE_GROUND 0x4

typedef struct {
    int32_t presenceType;
    int32_t flags;
    vector3_t mins, maxs;
} aasBBox_t;

typedef struct {
    vector3_t normal;
    float dist;
    int32_t type;
} aasPlane_t;

typedef struct {
    int32_t v[2];
} aasEdge_t;

typedef struct {
    int32_t planeNum;
    int32_t faceFlags;
    int32_t numEdges;
    int32_t firstEdge;
    int32_t frontArea;
    int32_t backArea;
} aasFace_t;

typedef struct {
    int32_t areaNum;
    int32_t numFaces;
    int32_t firstFace;
    vector3_t mins, maxs;
    vector3_t center;
} aasArea_t;

typedef struct {
    int32_t contents;
    int32_t areaFlags;
    int32_t presenceType;
    int32_t cluster;
    int32_t clusterAreaNum;
    int32_t numReachableAreas;
    int32_t firstReachableArea;
    float groundSteepness;
} aasAreaSettings_t;

// An area's cluster field holds its cluster's number (above 0) or, for an
// area that is a cluster portal, minus the portal's number; 0 until the
// clustering has reached the area.
static inline int AAS_ClusterFieldIsCluster(int clusterField)
{
    return clusterField > 0;
}
static inline int AAS_ClusterFieldIsPortal(int clusterField)
{
    return clusterField < 0;
}
static inline int AAS_PortalOfClusterField(int clusterField)
{
    return -clusterField;
}
static inline int AAS_ClusterFieldOfPortal(int portalNum)
{
    return -portalNum;
}

typedef struct {
    int32_t areaNum;
    int32_t faceNum;
    int32_t edgeNum;
    vector3_t start, end;
    int32_t travelType;
    uint16_t travelTime;
    uint16_t pad;
} aasReachability_t;

typedef struct {
    int32_t planeNum;
    int32_t children[2];
} aasNode_t;

typedef struct {
    int32_t areaNum;
    int32_t frontCluster;
    int32_t backCluster;
    int32_t clusterAreaNum[2];
} aasPortal_t;

typedef struct {
    int32_t numAreas;
    int32_t numReachabilityAreas;
    int32_t numPortals;
    int32_t firstPortal;
} aasCluster_t;

static_assert(sizeof(aasBBox_t) == 32, "aasBBox_t is 32 bytes");
static_assert(sizeof(aasPlane_t) == 20, "aasPlane_t is 20 bytes");
static_assert(sizeof(aasEdge_t) == 8, "aasEdge_t is 8 bytes");
static_assert(sizeof(aasFace_t) == 24, "aasFace_t is 24 bytes");
static_assert(sizeof(aasArea_t) == 48, "aasArea_t is 48 bytes");
static_assert(sizeof(aasAreaSettings_t) == 32, "aasAreaSettings_t is 32 bytes");
static_assert(sizeof(aasReachability_t) == 44, "aasReachability_t is 44 bytes");
static_assert(sizeof(aasNode_t) == 12, "aasNode_t is 12 bytes");
static_assert(sizeof(aasPortal_t) == 20, "aasPortal_t is 20 bytes");
static_assert(sizeof(aasCluster_t) == 16, "aasCluster_t is 16 bytes");

// ---------------------------------------------------------------- entity links

typedef struct aasLink_s {
    int entNum;
    int areaNum;
    struct aasLink_s *nextEnt, *prevEnt;   // entities of one area
    struct aasLink_s *nextArea, *prevArea; // areas of one entity
} aasLink_t;

#define AAS_LINK_HEAP_SIZE 4096

// A navigation entity: the exported record and its links.
typedef struct {
    aasEntityInfo_t i;
    aasLink_t *areas;
    void *leaves; // always empty
} aasEntity_t;

// ---------------------------------------------------------------- per-world state

// The routing and the reachability computation each keep state per world;
// the world record holds both, so the current world names all of it.

typedef struct aasRoutingCache_s {
    int size;   // bytes of the whole block
    float time; // world time of the last use
    int cluster;
    int areaNum; // goal area
    vector3_t origin;
    float startTravelTime;
    int travelFlags;
    struct aasRoutingCache_s *prev, *next;
    unsigned char *reachabilities; // first step per entry, inside the block
    unsigned short travelTimes[1]; // per entry, 0 unreachable
} aasRoutingCache_t;

typedef struct aasRoutingUpdate_s {
    int cluster;
    int areaNum;
    vector3_t start;
    unsigned short tmpTravelTime;
    unsigned short *areaTravelTimes;
    int inList;
    struct aasRoutingUpdate_s *next, *prev;
} aasRoutingUpdate_t;

typedef struct aasReversedLink_s {
    int linkNum; // reachability number
    int areaNum; // area the reachability starts in
    struct aasReversedLink_s *next;
} aasReversedLink_t;

typedef struct {
    int numLinks;
    aasReversedLink_t *first;
} aasReversedReachability_t;

// The fill's compact link tables (aas_routefill.cpp).
typedef struct aasFillTables_s aasFillTables_t;

// Per world; lives from routing set-up to its release.
typedef struct {
    int setUp;
    int travelFlagForType[32];
    aasRoutingUpdate_t *areaUpdate;
    aasRoutingUpdate_t *portalUpdate;
    aasReversedReachability_t *reversedReachability;
    void *reversedLinkBlock;
    aasRoutingCache_t ***clusterAreaCache; // [cluster][clusterAreaNum]
    aasRoutingCache_t **portalCache;       // [area]
    unsigned short ***areaTravelTimes;     // [area][reach][link]
    unsigned short *portalMaxTravelTimes;
    int frameRoutingUpdates;
    // Visibility and ground points.
    vector3_t *areaWaypoints;
    unsigned char **areaVisibility;
    int *areaVisibilitySize;
    unsigned char *decompressedVis;
    int decompressedVisArea;
    unsigned short *hideTravelTimes;
    unsigned char *visCache;
    // The tactical searches' own records, by area number: the vantage
    // search asks for routes while its list is live, and the cache fills
    // use areaUpdate by cluster area number.
    aasRoutingUpdate_t *searchUpdate;
    struct aasRouteTable_s *routeTable;
    aasFillTables_t *fillTables; // built per cluster on its first fill
    // Live only while AAS_CreateAllRoutingCache runs: one bit per list that
    // holds caches eviction may take.
    struct {
        int active;
        int *clusterStart;     // per cluster, its lists' first bit; then the total
        uint32_t *areaLists;   // by cluster start + cluster-area number
        uint32_t *portalLists; // by goal area
        int areaWords, portalWords;
        int areaCount, portalCount; // bits set
    } build;
} aasRouting_t;

// Counters of created links, in the order they are printed.
enum {
    REACH_SWIM,
    REACH_EQUALFLOOR,
    REACH_STEP,
    REACH_BARRIER,
    REACH_WATERJUMP,
    REACH_WALKOFFLEDGE,
    REACH_JUMP,
    REACH_LADDER,
    REACH_WALK,
    REACH_TELEPORT,
    REACH_FUNCBOB,
    REACH_ELEVATOR,
    REACH_GRAPPLE,
    REACH_ROCKETJUMP,
    REACH_JUMPPAD,
    REACH_COUNTERS
};

// A reachability while the computation runs.
typedef struct aasReachLink_s {
    int areaNum;
    int faceNum;
    int edgeNum;
    vector3_t start, end;
    int travelType;
    uint16_t travelTime;
    struct aasReachLink_s *next;
} aasReachLink_t;

// The reachability computation's state: both worlds of a map are computed
// in the same frames, so each world holds its own.
typedef struct {
    aasReachLink_t *heap;
    aasReachLink_t *freeLinks;
    int linksInUse;
    aasReachLink_t **areaLinks;
    int counts[REACH_COUNTERS];
    int lastProgress;
    int areaBudget;
    int timeBudget;
} aasReachState_t;

// ---------------------------------------------------------------- worlds

typedef struct {
    int loaded;
    int initialised;
    int saveFile;
    int checksum;
    float time;
    int numFrames;
    char fileName[64];
    char mapName[64];

    int numBBoxes;
    aasBBox_t *bboxes;
    int numVertexes;
    vector3_t *vertexes;
    int numPlanes;
    aasPlane_t *planes;
    int numEdges;
    aasEdge_t *edges;
    int edgeIndexSize;
    int32_t *edgeIndex;
    int numFaces;
    aasFace_t *faces;
    int faceIndexSize;
    int32_t *faceIndex;
    int numAreas;
    aasArea_t *areas;
    int numAreaSettings;
    aasAreaSettings_t *areaSettings;
    int reachabilitySize;
    aasReachability_t *reachability;
    int numNodes;
    aasNode_t *nodes;
    int numPortals;
    aasPortal_t *portals;
    int portalIndexSize;
    int32_t *portalIndex;
    int numClusters;
    aasCluster_t *clusters;

    int reachabilityProgress;

    aasLink_t *linkHeap;
    int linkHeapSize;
    aasLink_t *freeLinks;
    aasLink_t **areaEntityLinks;

    int maxEntities, maxClients;
    aasEntity_t *entities;

    char *stringIndexes[AAS_MAX_STRING_INDEXES];
    int stringIndexesSetUp;

    aasRouting_t routing;  // from routing set-up to its release
    aasReachState_t reach; // while the reachability computation runs
} aasWorld_t;
