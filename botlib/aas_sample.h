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

// The area's cluster (negative: minus its portal number); 0 after an error print for an invalid area.
int AAS_AreaCluster(int areaNum);
// The area's PRESENCE_* bits; 0 without a world, or after an error print for an invalid area.
int AAS_AreaPresenceType(int areaNum);
// The PRESENCE_* bits of the area at point; 1 in solid, 0 without a world.
int AAS_PresenceTypeAtPoint(const vector3_t point);
// The plane record; null without a world or for a number out of range.
aasPlane_t *AAS_PlaneByNumber(int planeNum);
// The presence box's trace through the area tree, stopping where the presence cannot be; all zero without a world.
aasTrace_t AAS_TraceBoundingBox(const vector3_t start, const vector3_t end, int presenceType, int passEntity);
// 1 with the nearest entity the box hits in the area copied into trace; 0 when none hits or the area is invalid.
int AAS_CollideAreaEntities(int areaNum, const vector3_t start, const vector3_t end, int presenceType,
                            int passEntity, aasTrace_t *trace);
// 1 when point lies inside every edge of the face seen along normal (epsilon in units); 0 without a world.
int AAS_PointWithinFaceEdges(const aasFace_t *face, const vector3_t normal, const vector3_t point,
                             float epsilon);
// As AAS_PointWithinFaceEdges with the face's own normal; 0 for a face out of range.
int AAS_PointWithinFace(int faceNum, const vector3_t point, float epsilon);
// The area's ground face under point; null when none or the area is invalid.
aasFace_t *AAS_GroundFaceBelowPoint(int areaNum, const vector3_t point);
// The face's plane, flipped for a negative face number; the face must be valid.
void AAS_PlaneOfFace(int faceNum, vector3_t normal, float *dist);
// The face of the trace's stopping area it ended on; null when it started in solid or stopped in none.
aasFace_t *AAS_TraceHitFace(const aasTrace_t *trace);
// Bit 1 when the box reaches the front of the plane, bit 2 when it reaches the back.
int AAS_BoxPlaneSides(const vector3_t mins, const vector3_t maxs, const aasPlane_t *plane);
// The entity's links into every area the box overlaps; null (with an error print) without a world, cut short when the link heap is spent.
aasLink_t *AAS_LinkEntity(const vector3_t absMins, const vector3_t absMaxs, int entNum);
// As AAS_LinkEntity for the box grown by the presence type's box.
aasLink_t *AAS_LinkPresenceBox(const vector3_t absMins, const vector3_t absMaxs, int entNum,
                               int presenceType);
// Unlinks and frees every link of the chain; null does nothing.
void AAS_UnlinkAreaLinks(aasLink_t *links);
// The areas the box overlaps (at most maxAreas written, all counted).
int AAS_AreasInBox(const vector3_t absMins, const vector3_t absMaxs, int *areas, int maxAreas);
// Allocates the world's link heap once and frees every link.
void AAS_InitLinkHeap(void);
// Lets the link heap go; never fails.
void AAS_FreeLinkHeap(void);
// A free link; null after a fatal "empty aas link heap".
aasLink_t *AAS_AllocLink(void);
// Returns the link to the free list.
void AAS_FreeLink(aasLink_t *link);
// Allocates the empty per-area entity lists of a loaded world; nothing without one.
void AAS_InitAreaEntityLinks(void);
// Lets the per-area entity lists go.
void AAS_FreeAreaEntityLinks(void);
