// Clustering (aas_cluster.cpp): portal areas, clusters flooded over the
// reachabilities and areas numbered inside their clusters.
#pragma once

#include "botlib/bl_local.h"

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
