// Reachabilities that need a weapon: the areas worth a weapon jump, the
// grapple pulling to a wall or ceiling and the rocket jump.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Marks the areas worth a weapon jump, then tests pairs of areas for a grapple pull or a rocket
// jump and adds a link for each one that holds up in traces or a movement prediction. The rocket
// jump test accepts only target areas carrying AREA_WEAPONJUMP, so the marking has to run before
// it. Both tests take their start point from AAS_WeaponReachStart, scan the faces of area2, and
// put the cheap geometric refusals before the traces. Links and the counts in reach_counts are
// their results.
void AAS_MarkWeaponJumpAreas(void)
{
    aasWorld_t *w = aasworld;
    vector3_t mins = { -15, -15, -15 }, maxs = { 15, 15, 15 };
    char classname[128];
    int count = 0;
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)))
            continue;
        int listed = 0;
        for (const char *item : BOTLIB_WEAPONJUMP_ITEMS)
            listed |= !strcmp(classname, item);
        vector3_t origin;
        if (!listed || !AAS_MapEntityVector(ent, "origin", origin))
            continue;
        int spawnflags;
        // Without the key the item counts as not suspended and is dropped to the floor.
        if (!AAS_MapEntityInt(ent, "spawnflags", &spawnflags))
            spawnflags = 0;
        // A suspended item stays where it is; others fall to the floor.
        if (!(spawnflags & 1) && !AAS_SettleOnFloor(origin, mins, maxs))
            botimport.Print(BOTPRINT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0],
                            origin[1], origin[2]);
        vector3_t goal;
        int areaNum = AAS_BestReachableArea(origin, mins, maxs, goal);
        w->areaSettings[areaNum].areaFlags |= AREA_WEAPONJUMP;
        if (!AAS_AreaGrounded(areaNum))
            botimport.Print(BOTPRINT_MESSAGE, "area not grounded\n");
        count++;
    }
    // Jump pad areas get the same mark without any item in them. The scan starts at 1 because area
    // 0 is the no-area.
    for (int i = 1; i < w->numAreas; i++) {
        if (w->areaSettings[i].contents & AREACONTENTS_JUMPPAD) {
            w->areaSettings[i].areaFlags |= AREA_WEAPONJUMP;
            count++;
        }
    }
    botimport.Print(BOTPRINT_MESSAGE, "%d weapon jump areas\n", count);
}

// Where a shot up from area1 to area2 starts: the floor under area1's
// centre; 0 when area2 lies wholly below area1 or the drop starts in solid.
static int AAS_WeaponReachStart(int area1, int area2, vector3_t floor)
{
    if (aasworld->areas[area2].maxs[2] < aasworld->areas[area1].mins[2])
        return 0;
    vector3_t start, end;
    VectorCopy(aasworld->areas[area1].center, start);
    // Only logged: the startSolid test of the trace below decides whether the start is refused.
    if (!AAS_PointAreaNum(start))
        BotLog_Write("area %d center %f %f %f in solid?\r\n", area1, start[0], start[1], start[2]);
    VectorCopy(start, end);
    end[2] -= 1000;
    aasTrace_t trace = AAS_TraceBoundingBox(start, end, PRESENCE_CROUCH, -1);
    if (trace.startSolid)
        return 0;
    VectorCopy(trace.endPos, floor);
    return 1;
}

// Returns 0 on every path, even after adding links, because a link leads to the area where the bot
// lands after letting go, which need not be area2. One call can add several links, one per
// distinct landing area.
int AAS_Reachability_Grapple(int area1, int area2)
{
    aasWorld_t *w = aasworld;
    // Taken together these tests require a grounded area1 that is not swim and has normal
    // presence; the swim alternative in the first test is cancelled by the last.
    if (!(AAS_AreaGrounded(area1) || AAS_AreaSwim(area1)) ||
        !(AAS_AreaPresenceType(area1) & PRESENCE_NORMAL) || AAS_AreaSwim(area1))
        return 0;
    vector3_t areastart;
    if (!AAS_WeaponReachStart(area1, area2, areastart))
        return 0;
    const aasArea_t *area = &w->areas[area2];
    for (int i = 0; i < area->numFaces; i++) {
        int f = w->faceIndex[area->firstFace + i];
        const aasFace_t *face = &w->faces[abs(f)];
        if (!(face->faceFlags & FACE_SOLID))
            continue;
        const aasPlane_t *plane = &w->planes[face->planeNum];
        // Any point of the face's plane serves for the side test, so the first edge's first vertex
        // will do. For a wall at x = 100 with normal (-1, 0, 0) and a start at x = 0 the product
        // is -100, and the face is kept.
        const float *v = w->vertexes[w->edges[abs(w->edgeIndex[face->firstEdge])].v[0]];
        vector3_t d;
        VectorSubtract(v, areastart, d);
        if (DotProduct(plane->normal, d) > 0)
            continue; // the face looks away
        vector3_t c;
        AAS_FaceCenterPoint(abs(f), c);
        // Faces tilted upwards are refused, which leaves walls and ceilings at least 64 above the
        // start.
        if (c[2] < areastart[2] + 64 || plane->normal[2] > 0)
            continue;
        vector3_t dir;
        VectorSubtract(c, areastart, dir);
        float hd = sqrtf(dir[0] * dir[0] + dir[1] * dir[1]);
        // The zero test comes first to guard the division, and it also refuses a point straight
        // overhead. The angle is 15 degrees, a slope of about 0.268: at a distance of 1000 the
        // centre must be at least 268 higher.
        if (hd == 0 || hd > 2000 || tanf(0.2617994f) > dir[2] / hd)
            continue;
        // The hook must hold near the wall, and not in the sky.
        vector3_t into;
        VectorAddScaled(c, -500, plane->normal, into);
        botTrace_t hookTrace;
        AAS_HostTrace(&hookTrace, c, nullptr, nullptr, into, 0, CONTENTS_SOLID);
        if ((hookTrace.surfaceFlags & SURF_SKY) || hookTrace.fraction * 500 > 32)
            continue;
        vector3_t hook, from;
        VectorCopy(hookTrace.endPos, hook);
        VectorNormalize(dir);
        VectorAddScaled(areastart, 4, dir, from);
        aasTrace_t pull = AAS_TraceBoundingBox(from, hook, PRESENCE_NORMAL, -1);
        vector3_t miss;
        VectorSubtract(pull.endPos, c, miss);
        // A pull blocked on the way ends far from the face centre. The 24 units leave room for the
        // player's box, which stops before its middle reaches the surface.
        if (VectorLength(miss) > 24)
            continue;
        vector3_t down;
        VectorCopy(pull.endPos, down);
        down[2] -= AAS_FallDamageHeight();
        aasTrace_t fall = AAS_TraceBoundingBox(pull.endPos, down, PRESENCE_NORMAL, -1);
        if (fall.fraction >= 1)
            continue; // nothing to land on
        int landing = AAS_PointAreaNum(fall.endPos);
        // The existing-link test keeps a second face that drops into the same landing area from
        // adding a duplicate.
        if (!landing || AAS_AreaLava(landing) || landing == area1 ||
            AAS_ReachabilityLinkExists(area1, landing) || !AAS_AreaGrounded(landing))
            continue;
        int crossed[20];
        int n = AAS_TraceAreas(areastart, hook, crossed, nullptr, 20);
        // A full list may have been cut short, and a cluster portal beyond it would go unnoticed.
        if (n >= 20)
            continue;
        int portal = 0;
        for (int k = 0; k < n && !portal; k++)
            portal = w->areaSettings[crossed[k]].contents & AREACONTENTS_CLUSTERPORTAL;
        if (portal)
            continue;
        vector3_t span;
        VectorSubtract(hook, areastart, span);
        // The time grows with the rope: 400 units cost 400 * 0.25 + 500 = 600. A failed add ends
        // the scan, but links added earlier stay.
        if (!AAS_AddReachabilityLink(area1, landing, f, 0, areastart, hook, TRAVEL_GRAPPLE,
                                     (int)(VectorLength(span) * 0.25f + 500)))
            return 0;
        reach_counts[REACH_GRAPPLE]++;
    }
    return 0;
}

// Unlike the grapple test, this links to area2 itself and returns 1 at the first ground face that
// works, so a call adds at most one link.
int AAS_Reachability_RocketJump(int area1, int area2)
{
    aasWorld_t *w = aasworld;
    if (!AAS_AreaGrounded(area1) || AAS_AreaSwim(area1) || !AAS_AreaGrounded(area2) ||
        !(w->areaSettings[area2].areaFlags & AREA_WEAPONJUMP))
        return 0;
    vector3_t areastart;
    if (!AAS_WeaponReachStart(area1, area2, areastart))
        return 0;
    const aasArea_t *area = &w->areas[area2];
    for (int i = 0; i < area->numFaces; i++) {
        int f = w->faceIndex[area->firstFace + i];
        if (!(w->faces[abs(f)].faceFlags & FACE_GROUND))
            continue;
        vector3_t c;
        AAS_FaceCenterPoint(abs(f), c);
        if (c[2] < areastart[2] + 64)
            continue;
        float zvel = AAS_RocketJumpVelocity(areastart), speed;
        // Refuses a face the jump cannot reach at this upward speed, or only with a horizontal
        // speed of 270 or more.
        if (!AAS_JumpHorizontalSpeed(zvel, areastart, c, &speed) || speed >= 270)
            continue;
        vector3_t h = { c[0] - areastart[0], c[1] - areastart[1], 0 }, cmdMove, velocity = { 0, 0, zvel };
        VectorNormalize(h);
        VectorScale(h, speed, cmdMove);
        aasPrediction_t move;
        PredictMovement(&move, -1, areastart, PRESENCE_NORMAL, 1, velocity, cmdMove, 30, 30, 0.1f,
                        SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
                            SE_HITGROUNDAREA,
                        area2, 0);
        // Running out of the 30 frames means no landing was found. Entering water also stops the
        // prediction, and by itself it fails the last test, since only a jump pad or ground in
        // area2 counts as arrival.
        if (move.frames >= 30 || (move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) ||
            !(move.stopEvent & (SE_TOUCHJUMPPAD | SE_HITGROUNDAREA)))
            continue;
        if (!AAS_AddReachabilityLink(area1, area2, 0, 0, areastart, c, TRAVEL_ROCKETJUMP, 300))
            return 0;
        reach_counts[REACH_ROCKETJUMP]++;
        return 1;
    }
    return 0;
}
