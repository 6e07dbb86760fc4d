// Clustering (aas_cluster.cpp): portal areas, clusters flooded over the
// reachabilities and areas numbered inside their clusters.
#pragma once

#include "botlib/bl_local.h"

// Does nothing: the unit keeps no state of its own.
void AAS_StartClusterUnit(void);
// Does nothing.
void AAS_StopClusterUnit(void);
// Finds the portals and clusters of a loaded world that has none (or is
// forced to), retrying without portals that separate badly; never fails.
void AAS_ComputeClusters(void);
// 1 when the flood from the area numbered its cluster; 0 after a fatal print when it meets another cluster or a bad area.
int AAS_FloodClusterAreas_r(int areaNum, int clusterNum);

// Single steps of the clustering, for a caller that rebuilds part of it.
// Clears the cluster number of every area in the cluster.
void AAS_ClearCluster(int clusterNum);
// Clears the portals' references to the cluster.
void AAS_DropPortalClusterRefs(int clusterNum);
// Clears every area's portal bit.
void AAS_ClearPortalBits(void);
// Sets the portal bit again on every area whose copy bit is set.
void AAS_RestorePortalsFromCopies(void);
// Numbers the portals of the cluster inside it; a cluster out of range does nothing.
void AAS_NumberPortalsOfCluster(int clusterNum);
// 0 always.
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
// Floods from the area through its faces as above; nothing for an area out of range.
void AAS_FloodListedAreas_r(int areaNum);
