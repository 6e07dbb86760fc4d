// Debug drawing of the navigation data through the host's debug lines and
// polygons (aas_debug.cpp).
#pragma once

#include "botlib/aas_local.h"

// Does nothing.
void AAS_DebugStub(void);
// Shows the line with the first hidden pooled line id (1024 at most); nothing when every one is showing.
void AAS_ShowDebugLine(const vector3_t start, const vector3_t end, int color);
// Deletes every pooled line.
void AAS_HideDebugLines(void);
// Shows the line with an id of its own that no pool reuses.
void AAS_AddFixedLine(const vector3_t start, const vector3_t end, int color);
// The host's polygon id in the first free pool slot; the last slot's id when the pool is full.
int AAS_AddDebugPolygon(int color, int numPoints, const vector3_t *points);
// Deletes every pooled polygon.
void AAS_DropDebugPolygons(void);
// Shows three lines of size units across origin from the pool.
void AAS_ShowCross(const vector3_t origin, float size, int color);
// As AAS_ShowCross with fixed lines.
void AAS_AddFixedCross(const vector3_t origin, float size, int color);
// Shows a 12-unit cross on the plane at point; nothing when the plane is parallel to its type's axis.
void AAS_ShowPlaneMark(const vector3_t point, const vector3_t normal, float dist, int type, int color);
// Shows the box's twelve edges at origin.
void AAS_ShowBox(const vector3_t origin, const vector3_t mins, const vector3_t maxs);
// Shows the line and a 6-unit head at end.
void AAS_ShowArrow(const vector3_t start, const vector3_t end, int lineColor, int headColor);
// Shows the face's edges and normal; an error print for a face or edge out of range.
void AAS_ShowFaceEdges(int faceNum);
// Adds the face as a polygon (reversed on request); an error print for a face or edge out of range.
void AAS_ShowFaceFill(int faceNum, int color, int reverse);
// Shows the area's edges (ground faces only on request); an error print for an area out of range.
void AAS_ShowAreaEdges(int areaNum, int groundOnly);
// Adds the area's faces as polygons; an area out of range does nothing.
void AAS_ShowAreaFill(int areaNum, int color, int groundOnly);
