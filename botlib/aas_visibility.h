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
// Builds every area's ground point and visibility row for the current routing; never fails.
void AAS_CreateVisibility(void);
// Lets the rows, ground points and search records go; never fails.
void AAS_FreeVisibility(void);
// Bytes written to out (at most 2 x length): (value, run) pairs of runs up to 255.
int AAS_CompressVisRow(const unsigned char *row, int length, unsigned char *out);
// Expands (value, run) pairs into numAreas bytes of 0 or 1; a zero run is skipped after a fatal print.
void DecompressVis(const unsigned char *in, int inLength, int numAreas, unsigned char *out);
// 1 when the source area's row marks the destination visible; 0 without rows or for an invalid area.
int AAS_AreaSeesArea(int srcArea, int destArea);
// An area near the bot out of the enemy's sight; 0 when none, before set-up, for a bad bot area or twice in a frame.
int AAS_SearchHidingArea(int botEntity, const vector3_t botOrigin, int botArea, int enemyEntity,
                         const vector3_t enemyOrigin, int enemyArea, int travelFlags);
