// Area visibility and the tactical searches (aas_visibility.cpp): a ground
// point per area, a coded row per area of the areas visible from it, and
// the hiding-spot and vantage-spot searches.
#pragma once

#include "botlib/bl_local.h"

// 1 and a hiding spot's ground point out of the enemy's sight; 0 when none or an argument is null.
int AAS_FindHidingSpot(const vector3_t botOrigin, int botEntity, int botArea, const vector3_t enemyOrigin,
                       int enemyEntity, int enemyArea, vector3_t spot);
// The area of a spot within range that sees the enemy, spot its point; 0 when none, before set-up or twice in a frame.
int AAS_FindVantageSpot(int sourceEntity, int rangeEntity, int enemyEntity, float range, int travelFlags,
                        vector3_t spot);
void AAS_CreateVisibility(void);
void AAS_FreeVisibility(void);
int AAS_CompressVisRow(const unsigned char *row, int length, unsigned char *out);
void DecompressVis(const unsigned char *in, int inLength, int numAreas, unsigned char *out);
int AAS_AreaSeesArea(int srcArea, int destArea);
int AAS_SearchHidingArea(int botEntity, const vector3_t botOrigin, int botArea, int enemyEntity,
                         const vector3_t enemyOrigin, int enemyArea, int travelFlags);
