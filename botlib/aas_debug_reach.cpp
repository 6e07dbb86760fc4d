// Debug drawing of reachabilities: a link with the flight that movement
// prediction gives its jumps, and a cycle through an area's links.
#include <string.h>

#include "botlib/aas_debug.h"
#include "botlib/aas_debug_reach.h"
#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Draws one reachability link as a filled area, an arrow from start to end and, for the travel
// types that fly, the path of a predicted movement. AAS_CycleAreaReachabilities uses it to step
// through an area's links: a static record holds the area, the next index and a copy of the link
// on show, which is drawn again on each call. Nothing here clears earlier drawing, so repeated
// calls use up the debug pools unless the caller empties them.
void AAS_ShowReachabilityPath(const aasReachability_t *reach)
{
    AAS_ShowAreaFill(reach->areaNum, 5, 1);
    AAS_ShowArrow(reach->start, reach->end, 3, 4);
    // The flight of jumps, rocket jumps and jump pads, as predicted.
    vector3_t dir = { reach->end[0] - reach->start[0], reach->end[1] - reach->start[1], 0 };
    // With z held at 0 the unit vector is horizontal, so a speed scales into x and y alone: an
    // offset of (30, 40, 100) gives (0.6, 0.8, 0).
    VectorNormalize(dir);
    vector3_t velocity = { 0, 0, 0 }, cmdMove = { 0, 0, 0 };
    aasPrediction_t move;
    float speed;
    const int landing = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
    const int flight = SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
                       SE_HITGROUNDAREA;
    switch (AAS_TravelTypeOf(reach->travelType)) {
    case TRAVEL_JUMP:
    case TRAVEL_WALKOFFLEDGE:
        AAS_JumpHorizontalSpeed(aassettings.jumpVelocity, reach->start, reach->end, &speed);
        VectorScale(dir, speed, velocity);
        cmdMove[2] = aassettings.jumpVelocity;
        PredictMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdMove, 3, 30, 0.1f, landing,
                        0, 1);
        if (reach->travelType == TRAVEL_JUMP) {
            vector3_t runStart;
            AAS_JumpRunStart(reach, runStart);
            AAS_ShowCross(runStart, 4, 3);
        }
        break;
    case TRAVEL_ROCKETJUMP: {
        float zvel = AAS_RocketJumpVelocity(reach->start);
        AAS_JumpHorizontalSpeed(zvel, reach->start, reach->end, &speed);
        VectorScale(dir, speed, cmdMove);
        velocity[2] = zvel;
        PredictMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdMove, 30, 30, 0.1f, flight,
                        reach->areaNum, 1);
        break;
    }
    case TRAVEL_JUMPPAD:
        // For this travel type the link's edgeNum and faceNum are used as speeds, not indices: 300
        // and 800 along (1, 0, 0) start the flight at (300, 0, 800).
        VectorScale(dir, (float)reach->edgeNum, velocity);
        velocity[2] = (float)reach->faceNum;
        PredictMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdMove, 30, 30, 0.1f, flight,
                        reach->areaNum, 1);
        break;
    case TRAVEL_NONE:
    case TRAVEL_INVALID:
    case TRAVEL_WALK:
    case TRAVEL_CROUCH:
    case TRAVEL_BARRIERJUMP:
    case TRAVEL_LADDER:
    case TRAVEL_SWIM:
    case TRAVEL_WATERJUMP:
    case TRAVEL_TELEPORT:
    case TRAVEL_ELEVATOR:
    case TRAVEL_BFGJUMP:
    case TRAVEL_GRAPPLE:
    case TRAVEL_DOUBLEJUMP:
    case TRAVEL_RAMPJUMP:
    case TRAVEL_STRAFEJUMP:
    case TRAVEL_FUNCBOB:
    case TRAVEL_NUM_TYPES: // the count, no type
        // No flight to predict.
        break;
    }
}

static struct {
    int area;
    int index;
    float lastTime;
    aasReachability_t reach;
} cycle;

void AAS_ForgetReachabilityCycle(void)
{
    memset(&cycle, 0, sizeof(cycle));
}

void AAS_CycleAreaReachabilities(int areaNum)
{
    aasWorld_t *w = aasworld;
    if (areaNum <= 0 || areaNum >= w->numAreas)
        return;
    // A new area starts over at its first link, and the 0 in lastTime makes that link due at once
    // when the world clock is past 1.5. Area 0 is turned away above, so a cleared record counts as
    // new for any valid area.
    if (areaNum != cycle.area) {
        cycle.area = areaNum;
        cycle.index = 0;
        cycle.lastTime = 0;
        memset(&cycle.reach, 0, sizeof(cycle.reach));
    }
    const aasAreaSettings_t *s = &w->areaSettings[areaNum];
    if (!s->numReachableAreas)
        return;
    // index is raised after its use, so with 3 links it reaches 3 and has to return to 0 before
    // the next read.
    if (cycle.index >= s->numReachableAreas)
        cycle.index = 0;
    if (AAS_WorldTime() - cycle.lastTime > 1.5f) {
        cycle.reach = w->reachability[s->firstReachableArea + cycle.index];
        cycle.index++;
        cycle.lastTime = AAS_WorldTime();
        botimport.Print(BOTPRINT_MESSAGE, "(traveltime: %i)\n", cycle.reach.travelTime);
    }
    AAS_ShowReachabilityPath(&cycle.reach);
}
