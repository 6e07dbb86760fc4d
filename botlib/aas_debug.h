// Debug drawing of the navigation data through the host's debug lines and
// polygons (aas_debug.cpp).
#pragma once

#include "botlib/aas_local.h"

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
