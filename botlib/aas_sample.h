// Area queries on the current navigation world (aas_sample.cpp): the area
// holding a point, box traces through the area tree, the areas along a
// segment, faces under points, and the links of entity boxes into areas.
#pragma once

#include "botlib/aas_local.h"

// The presence type's box; a fatal print and the crouch box for an unknown type.
void AAS_PresenceTypeBoundingBox(int presenceType, vector3_t mins, vector3_t maxs);
// The area holding point; 0 in solid, or with an error print when no world is loaded.
int AAS_PointAreaNum(const vector3_t point);
// Areas the segment crosses, in order, with their entry points (at most maxAreas); 0 without a world.
int AAS_TraceAreas(const vector3_t start, const vector3_t end, int *areas, vector3_t *points, int maxAreas);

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
