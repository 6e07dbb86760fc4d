// Navigation worlds: the records of the navigation file, the two world
// records and the operations the navigation units share.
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

extern aasWorld_t aasworlds[2];
extern aasWorld_t *aasworld; // the current world
#define defaultaasworld (&aasworlds[0])

void AAS_PrintFatal(const char *fmt, ...) BOTLIB_PRINTF(1, 2);

// ---------------------------------------------------------------- worlds (aas_main.cpp)

int AAS_WorldLoaded(void);
void AAS_SetStringIndexes(int count, const char *const *strings);
const char *AAS_StringForIndex(const char *caller, char **table, int size, int index);
int AAS_IndexForString(const char *caller, char **table, int size, const char *text);
int AAS_ModelIndexForName(const char *name);
int AAS_ZeroStub(void);
int AAS_LoadWorldFiles(const char *worldName);

// ---------------------------------------------------------------- navigation file (aas_file.cpp)

int AAS_LoadNavigationFile(const char *path);
int AAS_WriteNavigationFile(const char *path);
void AAS_FreeNavigationData(void);
void AAS_DataScramble(unsigned char *bytes, int length);
void AAS_SwapNavigationData(void);
// 0 when every number of the current world refers inside it; otherwise
// prints what is wrong and answers non-zero.
int AAS_CheckNavigationData(const char *path);

// ---------------------------------------------------------------- map queries (aas_bspq.cpp)

void AAS_HostTrace(botTrace_t *trace, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                   const vector3_t end, int passEntity, int contentMask);
int AAS_EntityCollisionTrace(int entityNum, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                             const vector3_t end, int contentMask, botTrace_t *trace);
int AAS_PointsInPVS(const vector3_t a, const vector3_t b);
int AAS_PointsAudible(const vector3_t a, const vector3_t b);
void AAS_ModelBounds(int modelIndex, const vector3_t angles, vector3_t mins, vector3_t maxs,
                     vector3_t origin);
void *AAS_LinkLeaves(const vector3_t mins, const vector3_t maxs, int entityNum);
void AAS_ReleaseLeafLinks(void *leaves);
int AAS_MapZeroStubA(void);
int AAS_MapZeroStubB(void);
int AAS_LoadMapEntities(void);
void AAS_FreeMapEntities(void);
int AAS_MapEntityValid(int entity);

// ---------------------------------------------------------------- area queries (aas_sample.cpp)

int AAS_AreaCluster(int areaNum);
int AAS_AreaPresenceType(int areaNum);
int AAS_PresenceTypeAtPoint(const vector3_t point);
aasPlane_t *AAS_PlaneByNumber(int planeNum);
aasTrace_t AAS_TraceBoundingBox(const vector3_t start, const vector3_t end, int presenceType, int passEntity);
int AAS_CollideAreaEntities(int areaNum, const vector3_t start, const vector3_t end, int presenceType,
                            int passEntity, aasTrace_t *trace);
int AAS_PointWithinFaceEdges(const aasFace_t *face, const vector3_t normal, const vector3_t point,
                             float epsilon);
int AAS_PointWithinFace(int faceNum, const vector3_t point, float epsilon);
aasFace_t *AAS_GroundFaceBelowPoint(int areaNum, const vector3_t point);
void AAS_PlaneOfFace(int faceNum, vector3_t normal, float *dist);
aasFace_t *AAS_TraceHitFace(const aasTrace_t *trace);
int AAS_BoxPlaneSides(const vector3_t mins, const vector3_t maxs, const aasPlane_t *plane);
aasLink_t *AAS_LinkEntity(const vector3_t absMins, const vector3_t absMaxs, int entNum);
aasLink_t *AAS_LinkPresenceBox(const vector3_t absMins, const vector3_t absMaxs, int entNum,
                               int presenceType);
void AAS_UnlinkAreaLinks(aasLink_t *links);
int AAS_AreasInBox(const vector3_t absMins, const vector3_t absMaxs, int *areas, int maxAreas);
void AAS_InitLinkHeap(void);
void AAS_FreeLinkHeap(void);
aasLink_t *AAS_AllocLink(void);
void AAS_FreeLink(aasLink_t *link);
void AAS_InitAreaEntityLinks(void);
void AAS_FreeAreaEntityLinks(void);

// ---------------------------------------------------------------- entities (aas_entity.cpp)

typedef struct {
    vector3_t origin;
    vector3_t angles;
    vector3_t absMins, absMaxs;
    int solid;
    int modelNum;
} aasEntityCollision_t;

void AAS_EntityOrigin(int entNum, vector3_t origin);
int AAS_EntityModelindex(int entNum);
int AAS_EntityModelNum(int entNum);
int AAS_EntityType(int entNum);
void AAS_EntitySize(int entNum, vector3_t mins, vector3_t maxs);
int AAS_EntityCollisionInfo(int entNum, aasEntityCollision_t *out);
int AAS_MoverOrigin(int modelIndex, vector3_t origin);
int AAS_NearestEntityWithModel(const vector3_t origin, int modelIndex);
int AAS_BestAreaInLinks(const aasLink_t *links);
int AAS_EntityRouteArea(int entNum);
int AAS_AreaHoldsOtherEntity(int entA, int entB, int areaNum);
void AAS_ClearEntityLinks(void);
void AAS_InvalidateAllEntities(void);

// ---------------------------------------------------------------- reachability (aas_reach.cpp)

enum {
    TRAVEL_INVALID = 1,
    TRAVEL_WALK = 2,
    TRAVEL_CROUCH = 3,
    TRAVEL_BARRIERJUMP = 4,
    TRAVEL_JUMP = 5,
    TRAVEL_LADDER = 6,
    TRAVEL_WALKOFFLEDGE = 7,
    TRAVEL_SWIM = 8,
    TRAVEL_WATERJUMP = 9,
    TRAVEL_TELEPORT = 10,
    TRAVEL_ELEVATOR = 11,
    TRAVEL_ROCKETJUMP = 12,
    TRAVEL_GRAPPLE = 14,
    TRAVEL_JUMPPAD = 18,
    TRAVEL_FUNCBOB = 19
};

// The current world's counters.
int *AAS_ReachabilityCounters(void);
#define reach_counts (AAS_ReachabilityCounters())

typedef struct {
    float liquidFriction;
    float stopSpeed;
    float gravity;
    float groundFriction;
    float liquidGravity;
    float maxVelocity;
    float maxWalkVelocity;
    float maxCrouchVelocity;
    float maxSwimVelocity;
    float walkAccelerate;
    float airAccelerate;
    float swimAccelerate;
    float maxStepHeight;
    float maxSteepness;
    float maxWaterJump;
    float maxBarrier;
    float jumpVelocity;
} aasPhysicsSettings_t;

extern aasPhysicsSettings_t aassettings;
void AAS_InitPhysicsSettings(void);

void AAS_InitReachabilityHeap(void);
void AAS_FreeReachabilityHeap(void);
int AAS_ReachabilityLinksInUse(void);

aasReachLink_t *AAS_AllocReachabilityLink(void);
void AAS_FreeReachabilityLink(aasReachLink_t *link);
int AAS_ReachabilityLinkExists(int area, int other);
int AAS_AreaGrounded(int areaNum);
int AAS_AreaLadder(int areaNum);
int AAS_AreaSwim(int areaNum);
int AAS_AreaLiquid(int areaNum);
int AAS_AreaCrouchOnly(int areaNum);
int AAS_AreaLava(int areaNum);
int AAS_AreaSlime(int areaNum);
int AAS_AreaTeleporter(int areaNum);
int AAS_AreaNoEntry(int areaNum);
int AAS_AreaNoEntryAlt(int areaNum);
float AAS_FaceSurface(const aasFace_t *face);
float AAS_AreaVolumeEstimate(int areaNum);
float AAS_AreaGroundSurface(int areaNum);
void AAS_FaceCenterPoint(int faceNum, vector3_t center);
float AAS_FallDeltaForHeight(float height);
int AAS_FallDamageHeight(void);
float AAS_JumpHeightForVelocity(float velocity);
float AAS_JumpReachForVelocity(float velocity);
int AAS_JumpRiseFrames(void);
void AAS_MidPoint(const vector3_t a, const vector3_t b, vector3_t out);
int AAS_PointBetweenPoints(const vector3_t p, const vector3_t a, const vector3_t b);
// The closest points of two ground-face edges, lifted onto their planes;
// best is the best distance so far, the result the new best.
float AAS_NearestEdgePoints(const vector3_t a1, const vector3_t a2, const vector3_t b1, const vector3_t b2,
                            const aasPlane_t *plane1, const aasPlane_t *plane2, vector3_t start1,
                            vector3_t end1, vector3_t start2, vector3_t end2, float best);
int AAS_GapOrSolidAhead(const vector3_t start, const vector3_t end);
int AAS_Reachability_Swim(int area1, int area2);
int AAS_Reachability_EqualFloor(int area1, int area2);
int AAS_Reachability_StepBarrierWaterJumpLedge(int area1, int area2);
int AAS_Reachability_Ladder(int area1, int area2);
void AAS_Reachability_AreaLedges(int areaNum);
// A link at the head of area's list; 0 when the heap is spent.
int AAS_AddReachabilityLink(int area, int other, int faceNum, int edgeNum, const vector3_t start,
                            const vector3_t end, int travelType, int travelTime);
int AAS_Reachability_Jump(int area1, int area2);
void AAS_Reachability_Teleport(void);
void AAS_Reachability_Elevator(void);
void AAS_Reachability_FuncBob(void);
void AAS_Reachability_JumpPad(void);
void AAS_MarkWeaponJumpAreas(void);
int AAS_Reachability_Grapple(int area1, int area2);
int AAS_Reachability_RocketJump(int area1, int area2);
void AAS_StartReachability(void);
void AAS_StopReachability(void);
int AAS_ContinueReachability(void);
void AAS_StoreReachabilityLinks(void);

// ---------------------------------------------------------------- clustering (aas_cluster.cpp)

void AAS_StartClusterUnit(void);
void AAS_StopClusterUnit(void);
void AAS_ComputeClusters(void);
int AAS_FloodClusterAreas_r(int areaNum, int clusterNum);
// Single steps of the clustering, for a caller that rebuilds part of it.
void AAS_ClearCluster(int clusterNum);
void AAS_DropPortalClusterRefs(int clusterNum);
void AAS_ClearPortalBits(void);
void AAS_RestorePortalsFromCopies(void);
void AAS_NumberPortalsOfCluster(int clusterNum);
int AAS_ClusterZeroStub(void);
// The areas a flood through faces lists: it enters the areas marked
// pending (one byte per area), clears their marks and appends them to the
// list (at most maxAreas). Without both tables it does nothing.
typedef struct {
    int *areas;
    int numAreas;
    int maxAreas;
    unsigned char *pending;
} aasFloodList_t;
extern aasFloodList_t aasfloodlist;
void AAS_FloodListedAreas_r(int areaNum);

// ---------------------------------------------------------------- optimisation (aas_optimize.cpp)

void AAS_OptimizeNavigationData(void);

// ---------------------------------------------------------------- debug drawing (aas_debug.cpp)

void AAS_DebugStub(void);
void AAS_ShowDebugLine(const vector3_t start, const vector3_t end, int color);
void AAS_HideDebugLines(void);
void AAS_AddFixedLine(const vector3_t start, const vector3_t end, int color);
int AAS_AddDebugPolygon(int color, int numPoints, const vector3_t *points);
void AAS_DropDebugPolygons(void);
void AAS_ShowCross(const vector3_t origin, float size, int color);
void AAS_AddFixedCross(const vector3_t origin, float size, int color);
void AAS_ShowPlaneMark(const vector3_t point, const vector3_t normal, float dist, int type, int color);
void AAS_ShowBox(const vector3_t origin, const vector3_t mins, const vector3_t maxs);
void AAS_ShowArrow(const vector3_t start, const vector3_t end, int lineColor, int headColor);
void AAS_ShowFaceEdges(int faceNum);
void AAS_ShowFaceFill(int faceNum, int color, int reverse);
void AAS_ShowAreaEdges(int areaNum, int groundOnly);
void AAS_ShowAreaFill(int areaNum, int color, int groundOnly);
void AAS_ShowReachabilityPath(const aasReachability_t *reach);
void AAS_CycleAreaReachabilities(int areaNum);

// ---------------------------------------------------------------- route cache file (aas_routecache.cpp)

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

// ---------------------------------------------------------------- CRC-16 (aas_crc.cpp)

void Crc16_Start(unsigned short *crc);
void Crc16_AddByte(unsigned short *crc, unsigned char byte);
void Crc16_AddBytes(unsigned short *crc, const void *bytes, int length);
unsigned short Crc16_OfBytes(const void *bytes, int length);
unsigned short Crc16_Finish(unsigned short crc);
