// Reachabilities made by map entities: teleporters, elevators, bobbing
// movers and jump pads.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_debug.h"
#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Turns map entities into reachability links: teleporters, lifts, bobbing movers and jump pads.
// Each of the four builders walks the entity list, takes its geometry from the entity's keys and
// the bounds of its inline model, and finds the areas where a bot gets on and where it ends up.
// Results go through AAS_AddReachabilityLink and are tallied in reach_counts, so a loaded world
// and a ready link heap are needed first. The bobbing code also draws temporary links from that
// heap and hands them back. Lifts and jump pads skip a pair of areas that is already linked, so
// links made earlier affect what they add.
#define ENTITY_VALUE_CHARS 128

// The inline model number of a "*N" model key, 0 when there is none.
static int AAS_ModelNumber(const char *model)
{
    // The first character is skipped without being looked at, so "*12" gives 12, and text without
    // digits after it gives 0 as well. The test on model[0] keeps atoi from reading beyond the
    // terminator of an empty string.
    return model[0] ? atoi(model + 1) : 0;
}

// Scans from the first entity and returns the first match, so of several entities sharing a
// targetname only the earliest is found. Both comparisons are case-sensitive. A null classname
// accepts an entity of any class, and 0 means that nothing matched.
static int AAS_EntityWithKeyValue(const char *key, const char *value, const char *classname)
{
    char buf[ENTITY_VALUE_CHARS];
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (classname) {
            if (!AAS_MapEntityValue(ent, "classname", buf, sizeof(buf)) || strcmp(buf, classname))
                continue;
        }
        if (AAS_MapEntityValue(ent, key, buf, sizeof(buf)) && !strcmp(buf, value))
            return ent;
    }
    return 0;
}

// Handles two ways of wiring a teleporter. A trigger_teleport names its destination directly,
// while a trigger_multiple names a target_teleporter, which in turn names the destination. Both
// then share the same steps: find the destination area, and link each teleporter area under the
// trigger's box to it.
void AAS_Reachability_Teleport(void)
{
    char classname[ENTITY_VALUE_CHARS], model[ENTITY_VALUE_CHARS], target[ENTITY_VALUE_CHARS];
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)))
            continue;
        int multiple = !strcmp(classname, "trigger_multiple");
        if (!multiple && strcmp(classname, "trigger_teleport"))
            continue;
        AAS_MapEntityValue(ent, "model", model, sizeof(model));
        botimport.Print(BOTPRINT_MESSAGE, "%s model = \"%s\"\n", classname, model);
        vector3_t mins, maxs, origin, angles = { 0, 0, 0 };
        AAS_ModelBounds(AAS_ModelNumber(model), angles, mins, maxs, origin);
        if (!AAS_MapEntityValue(ent, "target", target, sizeof(target))) {
            botimport.Print(BOTPRINT_ERROR, "%s at %1.0f %1.0f %1.0f without target\n", classname, origin[0],
                            origin[1], origin[2]);
            continue;
        }
        // A trigger_multiple may serve other purposes, so one that leads to no target_teleporter
        // is passed over silently. When there is one, target is overwritten with the second name,
        // and the destination lookup below works the same for both classes.
        if (multiple) {
            int tele = AAS_EntityWithKeyValue("targetname", target, "target_teleporter");
            if (!tele)
                continue;
            if (!AAS_MapEntityValue(tele, "target", target, sizeof(target))) {
                botimport.Print(BOTPRINT_ERROR, "target_teleporter without target\n");
                continue;
            }
        }
        int dest = AAS_EntityWithKeyValue("targetname", target, nullptr);
        if (!dest) {
            botimport.Print(BOTPRINT_ERROR, "teleporter without misc_teleporter_dest (%s)\n", target);
            continue;
        }
        vector3_t destOrigin;
        if (!AAS_MapEntityVector(dest, "origin", destOrigin)) {
            botimport.Print(BOTPRINT_ERROR, "teleporter destination (%s) without origin\n", target);
            continue;
        }
        int destArea = AAS_PointAreaNum(destOrigin);
        // The zero test must come first, as it keeps area 0 out of the settings lookup. A
        // destination already inside a teleporter or jump-pad area keeps its exact point.
        // Otherwise the point is raised by 24 and a crouching box is dropped 100 units, so floor
        // down to 76 units below the entity is found.
        if (!destArea ||
            !(aasworld->areaSettings[destArea].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD))) {
            vector3_t down;
            destOrigin[2] += 24;
            VectorCopy(destOrigin, down);
            down[2] -= 100;
            aasTrace_t trace = AAS_TraceBoundingBox(destOrigin, down, PRESENCE_CROUCH, -1);
            if (trace.startSolid) {
                botimport.Print(BOTPRINT_ERROR, "teleporter destination (%s) in solid\n", target);
                continue;
            }
            VectorCopy(trace.endPos, destOrigin);
            destArea = AAS_PointAreaNum(destOrigin);
        }
        // Model bounds are relative to the model's origin, so the origin is added to get the
        // trigger's box in the world. The centre of that box is the start point of each link made
        // below.
        vector3_t absMins, absMaxs, centre;
        VectorAdd(mins, origin, absMins);
        VectorAdd(maxs, origin, absMaxs);
        VectorAdd(absMins, absMaxs, centre);
        VectorScale(centre, 0.5f, centre);
        aasLink_t *links = AAS_LinkPresenceBox(absMins, absMaxs, -1, PRESENCE_CROUCH);
        if (!links)
            botimport.Print(BOTPRINT_MESSAGE, "trigger_multiple not in any area\n");
        // One trigger can overlap several areas, and only those marked as teleporter areas get a
        // link. When the link heap is spent the loop is left with break, not return, so that the
        // box links are still released below.
        for (aasLink_t *l = links; l; l = l->nextArea) {
            if (!AAS_AreaTeleporter(l->areaNum))
                continue;
            if (!AAS_AddReachabilityLink(l->areaNum, destArea, 0, 0, centre, destOrigin, TRAVEL_TELEPORT, 50))
                break;
            reach_counts[REACH_TELEPORT]++;
        }
        AAS_UnlinkAreaLinks(links);
    }
}

// Fills ring with eight horizontal points around a box: the middles of the four sides first, then
// the four corners. A box from -64 to 64 on both axes gives (-64, 0) as the first point and (-64,
// 64) as the fifth.
static void AAS_PlatRing(const vector3_t mins, const vector3_t maxs, const vector3_t mid, float ring[8][2])
{
    const float points[8][2] = {
        { mins[0], mid[1] },  { mid[0], maxs[1] },  { maxs[0], mid[1] },  { mid[0], mins[1] },
        { mins[0], maxs[1] }, { maxs[0], maxs[1] }, { maxs[0], mins[1] }, { mins[0], mins[1] },
    };
    memcpy(ring, points, sizeof(points));
}

// The model's bounds are taken as the raised position and the low one is worked out from the
// height. Up to nine start points at the bottom are each paired with rings of points around the
// top, and a link is added where both ends lie in usable areas and the way off the plat is free.
// Links run upwards only.
void AAS_Reachability_Elevator(void)
{
    char classname[ENTITY_VALUE_CHARS], model[ENTITY_VALUE_CHARS];
    BotLog_Write("AAS_Reachability_Elevator\r\n");
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)) ||
            strcmp(classname, "func_plat"))
            continue;
        BotLog_Write("found func plat\r\n");
        if (!AAS_MapEntityValue(ent, "model", model, sizeof(model))) {
            botimport.Print(BOTPRINT_ERROR, "func_plat without model\n");
            continue;
        }
        int modelNum = AAS_ModelNumber(model);
        if (modelNum <= 0) {
            botimport.Print(BOTPRINT_ERROR, "func_plat with invalid model number\n");
            continue;
        }
        vector3_t mins, maxs, origin, angles = { 0, 0, 0 }, pos1, pos2;
        AAS_ModelBounds(modelNum, angles, mins, maxs, nullptr);
        AAS_MapEntityVector(ent, "origin", origin);
        VectorCopy(origin, pos1);
        VectorCopy(origin, pos2);
        float lip, height, speed;
        AAS_MapEntityFloat(ent, "lip", &lip);
        // Zero counts as not set for lip, height and speed. The default height needs the final
        // lip: a model 72 units tall with the default lip of 8 travels 64 units.
        if (!lip)
            lip = 8;
        AAS_MapEntityFloat(ent, "height", &height);
        if (!height)
            height = maxs[2] - mins[2] - lip;
        AAS_MapEntityFloat(ent, "speed", &speed);
        if (!speed)
            speed = 200;
        pos2[2] -= height;
        botimport.Print(BOTPRINT_MESSAGE, "pos2[2] = %1.1f pos1[2] = %1.1f\n", pos2[2], pos1[2]);
        vector3_t sum, platbottom, plattop, mid;
        VectorAdd(mins, maxs, sum);
        // These heights are taken before the box is widened below, so they follow the model's real
        // top. With maxs[2] at 72 and a height of 64, platbottom[2] is 72 - 64 + 2 = 10 and
        // plattop[2] is 74.
        VectorSet(platbottom, pos2[0] + sum[0] / 2, pos2[1] + sum[1] / 2, maxs[2] - (pos1[2] - pos2[2]) + 2);
        VectorCopy(platbottom, plattop);
        plattop[2] = maxs[2] + 2;
        // Widening by one unit puts the ring points just outside the plat's sides, where a waiting
        // bot would stand. The middle stays the same because both sides move equally.
        for (int k = 0; k < 3; k++) {
            mins[k] -= 1;
            maxs[k] += 1;
        }
        botimport.Print(BOTPRINT_MESSAGE, "platbottom[2] = %1.1f plattop[2] = %1.1f\n", platbottom[2],
                        plattop[2]);
        VectorAdd(mins, maxs, mid);
        VectorScale(mid, 0.5f, mid);
        float bottomRing[8][2];
        AAS_PlatRing(mins, maxs, mid, bottomRing);

        for (int i = 0; i < 9; i++) {
            vector3_t bottom;
            int area1 = 0;
            // The first eight starts are the points around the lowered plat. Each is probed at 16
            // heights, 4 units apart, until it falls in a grounded or liquid area, which allows
            // for floors up to 60 units above the first probe. The ninth start is the plat's own
            // middle: its area is looked up above the raised plat, while its start point lies
            // above the lowered one.
            if (i < 8) {
                VectorSet(bottom, origin[0] + bottomRing[i][0], origin[1] + bottomRing[i][1],
                          platbottom[2] + 16);
                int tries;
                for (tries = 0; tries < 16; tries++) {
                    area1 = AAS_PointAreaNum(bottom);
                    if (area1 && (AAS_AreaGrounded(area1) || AAS_AreaSwim(area1)))
                        break;
                    bottom[2] += 4;
                }
                if (tries >= 16)
                    continue;
            } else {
                vector3_t above;
                VectorCopy(plattop, above);
                above[2] += 24;
                area1 = AAS_PointAreaNum(above);
                if (!area1)
                    continue;
                VectorCopy(platbottom, bottom);
                bottom[2] += 24;
            }
            int linked = 0;
            // Each pass widens the box by another 4 units before taking the top ring from it, to
            // reach floor that begins a little away from the plat. A pass that adds a link ends
            // the search for this start, but only after all eight points of its ring were tried.
            for (int n = 0; n < 3 && !linked; n++) {
                for (int k = 0; k < 3; k++) {
                    mins[k] -= 4;
                    maxs[k] += 4;
                }
                float topRing[8][2];
                AAS_PlatRing(mins, maxs, mid, topRing);
                for (int j = 0; j < 8; j++) {
                    vector3_t top;
                    VectorSet(top, origin[0] + topRing[j][0], origin[1] + topRing[j][1], plattop[2] + 16);
                    int area2 = 0, tries;
                    for (tries = 0; tries < 16; tries++) {
                        area2 = AAS_PointAreaNum(top);
                        // An area alone is not enough: a crouching box must also pass unhindered
                        // from above the raised plat to the point. If something blocks it, the
                        // point is raised by 4 units and tried again, just as when no area was
                        // found.
                        if (area2 && (AAS_AreaGrounded(area2) || AAS_AreaSwim(area2))) {
                            vector3_t from, to;
                            VectorCopy(plattop, from);
                            from[2] += 32;
                            VectorCopy(top, to);
                            to[2] += 1;
                            aasTrace_t trace = AAS_TraceBoundingBox(from, to, PRESENCE_CROUCH, -1);
                            if (trace.fraction >= 1)
                                break;
                        }
                        top[2] += 4;
                    }
                    // The tries test comes first because after 16 failures area2 may be 0, which
                    // AAS_AreaGrounded does not accept. A liquid area can end the probing above,
                    // but the top must also be grounded to get a link.
                    if (tries >= 16 || area2 == area1 || !AAS_AreaGrounded(area2) ||
                        AAS_ReachabilityLinkExists(area1, area2))
                        continue;
                    // Moves the waiting point outwards from the plat's middle by up to 24 units. A
                    // start that still lies within the widened box is refused, as the bot would be
                    // standing where the plat moves.
                    vector3_t dir, start;
                    VectorSubtract(bottom, platbottom, dir);
                    VectorNormalize(dir);
                    VectorSet(start, bottom[0] + 24 * dir[0], bottom[1] + 24 * dir[1], bottom[2]);
                    int inside = 1;
                    for (int k = 0; k < 3; k++)
                        inside &= start[k] >= origin[k] + mins[k] && start[k] <= origin[k] + maxs[k];
                    if (inside)
                        continue;
                    // Travel time is in hundredths of a second: 64 units at a speed of 200 give
                    // 100 / 200 * 64 = 32. A lift so short or fast that this truncates to 0 gets
                    // 50 instead.
                    int time = (int)(100 / speed * height);
                    if (!time)
                        time = 50;
                    // An elevator link has no face or edge of its own, so those two fields carry
                    // the model number and the travel height.
                    if (!AAS_AddReachabilityLink(area1, area2, modelNum, (int)height, start, top,
                                                 TRAVEL_ELEVATOR, time))
                        continue;
                    reach_counts[REACH_ELEVATOR]++;
                    BotLog_Write("elevator reach from %d to %d\r\n", area1, area2);
                    linked = 1;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- bobbing movers

// Temporary links between the areas beside a mover's top face (given as a
// polygon with its plane) and the face: start on the area and end on the
// face when towards, the other way round when not.
static aasReachLink_t *AAS_LinksToMoverFace(const vector3_t *points, int numPoints, const aasPlane_t *plane,
                                            int towards)
{
    aasWorld_t *w = aasworld;
    aasReachLink_t *list = nullptr;
    float maxReach = 2 * AAS_JumpReachForVelocity(aassettings.jumpVelocity);
    for (int i = 1; i < w->numAreas; i++) {
        const aasArea_t *area = &w->areas[i];
        // The search is done anew for each area: the edges of its ground faces are measured
        // against the edges of the mover's face. The best distance is passed into each call and
        // carried on, so the four points end up describing the closest pair found in the area.
        float best = 999999;
        int bestFace = 0;
        const aasPlane_t *bestPlane = nullptr;
        vector3_t start1 = { 0, 0, 0 }, start2 = { 0, 0, 0 }, end1 = { 0, 0, 0 }, end2 = { 0, 0, 0 };
        for (int j = 0; j < area->numFaces; j++) {
            int faceNum = w->faceIndex[area->firstFace + j];
            const aasFace_t *face = &w->faces[abs(faceNum)];
            if (!(face->faceFlags & FACE_GROUND))
                continue;
            const aasPlane_t *facePlane = &w->planes[face->planeNum];
            for (int k = 0; k < face->numEdges; k++) {
                const aasEdge_t *edge = &w->edges[abs(w->edgeIndex[face->firstEdge + k])];
                for (int l = 0; l < numPoints; l++) {
                    float d = AAS_NearestEdgePoints(w->vertexes[edge->v[0]], w->vertexes[edge->v[1]],
                                                    points[l], points[(l + 1) % numPoints], facePlane, plane,
                                                    start1, end1, start2, end2, best);
                    if (d < best) {
                        best = d;
                        bestFace = faceNum;
                        bestPlane = facePlane;
                    }
                }
            }
        }
        // An area without ground faces leaves bestPlane null and is dropped here, as is one whose
        // closest edge is more than 192 units away.
        if (best > 192 || !bestPlane)
            continue;
        vector3_t start, end;
        // Parallel edges can be equally close along a stretch, so the link uses the middle of that
        // stretch on either side. The points are swapped for leaving the mover, and the checks
        // below then see start and end in the direction of travel.
        AAS_MidPoint(start1, start2, start);
        AAS_MidPoint(end1, end2, end);
        if (!towards) {
            vector3_t t;
            VectorCopy(start, t);
            VectorCopy(end, start);
            VectorCopy(t, end);
        }
        float hd =
            sqrtf((end[0] - start[0]) * (end[0] - start[0]) + (end[1] - start[1]) * (end[1] - start[1]));
        float speed;
        // A link may rise at most 32 units and drop at most 128. A gap wider than 32 units must
        // also be crossable with no upward speed at the start. For example, an end 40 units above
        // the start is refused however close it is.
        if (hd > maxReach || end[2] - 32 > start[2] || start[2] - 128 > end[2] ||
            (hd > 32 && !AAS_JumpHorizontalSpeed(0, start, end, &speed)))
            continue;
        start[2] += 1;
        end[2] += 1;
        vector3_t test;
        // Takes the mover's end of the link and moves it straight up or down onto the area's
        // ground plane. The test on normal[2] prevents a division by zero. A link that climbs more
        // than 16 units is kept only if that point lies within the ground face.
        VectorCopy(towards ? end : start, test);
        if (bestPlane->normal[2])
            test[2] = (bestPlane->dist - bestPlane->normal[0] * test[0] - bestPlane->normal[1] * test[1]) /
                      bestPlane->normal[2];
        if (!AAS_PointWithinFace(abs(bestFace), test, 0.1f) && end[2] - 16 > start[2])
            continue;
        // When the heap is spent, the links made so far are still returned. The caller owns the
        // list and must free it.
        aasReachLink_t *link = AAS_AllocReachabilityLink();
        if (!link)
            return list;
        // areaNum holds the area beside the mover, whichever way the link runs. These links are
        // only raw material for AAS_Reachability_FuncBob, so the face, edge and travel fields stay
        // 0.
        link->areaNum = i;
        link->faceNum = 0;
        link->edgeNum = 0;
        VectorCopy(start, link->start);
        VectorCopy(end, link->end);
        link->travelType = 0;
        link->travelTime = 0;
        link->next = list;
        list = link;
        AAS_AddFixedLine(start, end, towards ? 1 : 2);
    }
    return list;
}

// The top face of a bobbing mover at one end of its path, as a polygon.
static void AAS_MoverTopFace(const vector3_t at, const vector3_t mins, const vector3_t maxs,
                             const vector3_t mid, vector3_t points[4], aasPlane_t *plane)
{
    // Half the mover's height is added because at is the centre of its box. With the centre at 100
    // and a half height of 16, the face lies at 100 + 16 + 24 = 140.
    float z = at[2] + (maxs[2] - mid[2]) + 24;
    // The corners go round the rectangle in order, since AAS_LinksToMoverFace takes each point and
    // the next one as an edge.
    const float offsets[4][2] = { { maxs[0] - mid[0], maxs[1] - mid[1] },
                                  { maxs[0] - mid[0], mins[1] - mid[1] },
                                  { mins[0] - mid[0], mins[1] - mid[1] },
                                  { mins[0] - mid[0], maxs[1] - mid[1] } };
    for (int i = 0; i < 4; i++)
        VectorSet(points[i], at[0] + offsets[i][0], at[1] + offsets[i][1], z);
    VectorSet(plane->normal, 0, 0, 1);
    plane->dist = z;
    plane->type = 0;
}

static void AAS_FreeLinkList(aasReachLink_t *list)
{
    // The next pointer is read before the link is freed, because freeing clears the link.
    while (list) {
        aasReachLink_t *next = list->next;
        AAS_FreeReachabilityLink(list);
        list = next;
    }
}

// Works out the mover's top face at both ends of its path, collects links onto the face at one end
// and off it at the other, and joins them in pairs. Each pair becomes one link: board beside the
// first end, ride, and get off beside the second.
void AAS_Reachability_FuncBob(void)
{
    char classname[ENTITY_VALUE_CHARS], model[ENTITY_VALUE_CHARS];
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)) ||
            strcmp(classname, "func_bobbing"))
            continue;
        float height;
        AAS_MapEntityFloat(ent, "height", &height);
        if (!height)
            height = 32;
        if (!AAS_MapEntityValue(ent, "model", model, sizeof(model))) {
            botimport.Print(BOTPRINT_ERROR, "func_bobbing without model\n");
            continue;
        }
        int modelNum = AAS_ModelNumber(model);
        if (modelNum <= 0) {
            botimport.Print(BOTPRINT_ERROR, "func_bobbing with invalid model number\n");
            continue;
        }
        vector3_t mins, maxs, mid, start, end, angles = { 0, 0, 0 };
        AAS_ModelBounds(modelNum, angles, mins, maxs, nullptr);
        VectorAdd(mins, maxs, mid);
        VectorScale(mid, 0.5f, mid);
        VectorCopy(mid, start);
        VectorCopy(mid, end);
        int spawnflags;
        AAS_MapEntityInt(ent, "spawnflags", &spawnflags);
        // Bit 1 selects movement along x and bit 2 along y, with x winning if both are set;
        // otherwise the mover goes up and down. The path reaches height units to either side of
        // the centre, so a height of 32 gives a ride of 64.
        int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
        start[axis] -= height;
        end[axis] += height;
        BotLog_Write("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n",
                     modelNum, start[0], start[1], start[2], end[0], end[1], end[2]);
        vector3_t startFace[4], endFace[4], startTop, endTop;
        aasPlane_t startPlane, endPlane;
        AAS_MoverTopFace(start, mins, maxs, mid, startFace, &startPlane);
        AAS_MoverTopFace(end, mins, maxs, mid, endFace, &endPlane);
        VectorCopy(start, startTop);
        startTop[2] += maxs[2] - mid[2] + 24;
        VectorCopy(end, endTop);
        endTop[2] += maxs[2] - mid[2] + 24;
        // Both ends must have room above the mover that belongs to some area, or it cannot be
        // ridden from one end to the other.
        if (!AAS_PointAreaNum(startTop) || !AAS_PointAreaNum(endTop))
            continue;
        // A sideways mover can be ridden both ways, so a second pass swaps the ends. A vertical
        // one gets a single pass, from the low end to the high end.
        for (int pass = 0; pass < ((spawnflags & 3) ? 2 : 1); pass++) {
            aasReachLink_t *toStart, *fromEnd;
            if (!pass) {
                toStart = AAS_LinksToMoverFace(startFace, 4, &startPlane, 1);
                fromEnd = AAS_LinksToMoverFace(endFace, 4, &endPlane, 0);
            } else {
                toStart = AAS_LinksToMoverFace(endFace, 4, &endPlane, 1);
                fromEnd = AAS_LinksToMoverFace(startFace, 4, &startPlane, 0);
            }
            const float *org = pass ? endTop : startTop;
            int from = (int)(pass ? end[axis] : start[axis]), to = (int)(pass ? start[axis] : end[axis]);
            for (aasReachLink_t *s = toStart; s; s = s->next) {
                for (aasReachLink_t *e = fromEnd; e; e = e->next) {
                    BotLog_Write("funcbob reach from area %d to %d\n", s->areaNum, e->areaNum);
                    // Looks from 1 to 16 units outwards, away from the mover's middle, to move the
                    // waiting point back from the edge. If the line stays in one area, the far
                    // point is used; otherwise the point where it enters the second area.
                    vector3_t dir = { s->start[0] - org[0], s->start[1] - org[1], 0 }, a, b;
                    VectorNormalize(dir);
                    VectorAdd(s->start, dir, a);
                    VectorAddScaled(s->start, 16, dir, b);
                    a[2] += 1;
                    b[2] += 1;
                    int areas[10];
                    vector3_t entries[10];
                    int crossed = AAS_TraceAreas(a, b, areas, entries, 10);
                    if (!crossed)
                        continue;
                    if (crossed == 1)
                        VectorCopy(b, s->start);
                    else
                        VectorCopy(entries[1], s->start);
                    if (!AAS_PointAreaNum(s->start) || !AAS_PointAreaNum(e->end))
                        continue;
                    // The mover's data is packed into the two spare fields. faceNum has the model
                    // number in its low 16 bits and the spawnflags above them: model 5 with flag 1
                    // gives 65541. edgeNum has the starting coordinate in the high half and the
                    // final one in the low half, each as 16-bit two's complement: from -64 to 64
                    // gives 0xffc00040. The unsigned casts avoid shifting a negative number.
                    int faceNum = modelNum | (spawnflags << 16);
                    int edgeNum = (int)(((unsigned)from & 0xffff) << 16 | ((unsigned)to & 0xffff));
                    if (!AAS_AddReachabilityLink(s->areaNum, e->areaNum, faceNum, edgeNum, s->start, e->end,
                                                 TRAVEL_FUNCBOB, 300))
                        continue;
                    reach_counts[REACH_FUNCBOB]++;
                }
            }
            // The temporary links must go back in each pass, as they come from the same heap as
            // the permanent ones.
            AAS_FreeLinkList(toStart);
            AAS_FreeLinkList(fromEnd);
        }
    }
}

// ---------------------------------------------------------------- jump pads

static int AAS_InLinks(const aasLink_t *links, int areaNum)
{
    for (const aasLink_t *l = links; l; l = l->nextArea) {
        if (l->areaNum == areaNum)
            return 1;
    }
    return 0;
}

// Links from every jump-pad area of the pad to the target area, unless one
// exists; 0 when the heap is spent.
static int AAS_LinkJumpPadAreas(const aasLink_t *links, int target, const vector3_t start,
                                const vector3_t end, int faceNum, int edgeNum, int time)
{
    // Areas under the box that are not jump pads are passed over, so a result of 1 does not mean
    // that a link was added. On 0 the callers release their box links and give up the remaining
    // pads.
    for (const aasLink_t *l = links; l; l = l->nextArea) {
        if (!AAS_AreaJumpPad(l->areaNum) || AAS_ReachabilityLinkExists(l->areaNum, target))
            continue;
        if (!AAS_AddReachabilityLink(l->areaNum, target, faceNum, edgeNum, start, end, TRAVEL_JUMPPAD, time))
            return 0;
        reach_counts[REACH_JUMPPAD]++;
    }
    return 1;
}

// Derives the launch velocity from the pad and its target, then looks for landing places in two
// ways. A pad that pushes sideways is flown without any steering to see where the bot comes down.
// A pad with little sideways push is also tried with steering towards the ground faces above it.
void AAS_Reachability_JumpPad(void)
{
    aasWorld_t *w = aasworld;
    char classname[ENTITY_VALUE_CHARS], model[ENTITY_VALUE_CHARS], target[ENTITY_VALUE_CHARS];
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)) ||
            strcmp(classname, "trigger_push"))
            continue;
        if (!AAS_MapEntityValue(ent, "model", model, sizeof(model)))
            model[0] = 0;
        vector3_t mins, maxs, origin, angles = { 0, 0, 0 }, absMins, absMaxs, centre;
        AAS_ModelBounds(AAS_ModelNumber(model), angles, mins, maxs, origin);
        VectorAdd(mins, origin, absMins);
        VectorAdd(maxs, origin, absMaxs);
        botimport.Print(BOTPRINT_MESSAGE, "absmins = %f %f %f\n", absMins[0], absMins[1], absMins[2]);
        botimport.Print(BOTPRINT_MESSAGE, "absmaxs = %f %f %f\n", absMaxs[0], absMaxs[1], absMaxs[2]);
        VectorAdd(absMins, absMaxs, centre);
        VectorScale(centre, 0.5f, centre);

        // Drops a crouching box from 64 units above the trigger's centre to find where the bot is
        // launched. If the box starts in solid, the centre itself is used.
        vector3_t above, areastart;
        VectorCopy(centre, above);
        above[2] += 64;
        aasTrace_t trace = AAS_TraceBoundingBox(above, centre, PRESENCE_CROUCH, -1);
        if (trace.startSolid) {
            botimport.Print(BOTPRINT_MESSAGE, "trigger_push start solid\n");
            VectorCopy(centre, areastart);
        } else {
            VectorCopy(trace.endPos, areastart);
        }
        areastart[2] += 0.125f;

        if (!AAS_MapEntityValue(ent, "target", target, sizeof(target)))
            target[0] = 0;
        int dest = AAS_EntityWithKeyValue("targetname", target, nullptr);
        if (!dest) {
            botimport.Print(BOTPRINT_MESSAGE, "trigger_push without target entity %s\n", target);
            continue;
        }
        vector3_t destOrigin;
        AAS_MapEntityVector(dest, "origin", destOrigin);
        // A target at or below the pad gives no flight time (and no
        // square root of a negative rise).
        float rise = destOrigin[2] - centre[2];
        // The target is taken as the highest point of the flight, so the time comes from rise =
        // gravity * t * t / 2. With a gravity of 800 and a rise of 100, t is sqrt(100 / 400) = 0.5
        // seconds.
        float t = rise > 0 ? sqrtf(rise / (0.5f * aassettings.gravity)) : 0;
        if (!(t > 0)) {
            botimport.Print(BOTPRINT_MESSAGE, "trigger_push without time\n");
            continue;
        }
        // Normalising and then multiplying by dist cancel out, so each sideways speed is the
        // offset divided by t, plus a tenth. A target 200 units along x with t = 0.5 gives 200 /
        // 0.5 * 1.1 = 440. The upward speed is t * gravity, here 400, which is just enough to
        // reach the target's height.
        vector3_t dir = { destOrigin[0] - centre[0], destOrigin[1] - centre[1], rise }, velocity;
        float dist = VectorNormalize(dir);
        float forward = dist / t * 1.1f;
        VectorSet(velocity, dir[0] * forward, dir[1] * forward, t * aassettings.gravity);

        aasLink_t *links = AAS_LinkPresenceBox(absMins, absMaxs, -1, PRESENCE_CROUCH);
        int padAreas = 0;
        // A push trigger over no jump-pad area has nowhere to start a link from. The box links
        // must be released before moving on to the next entity.
        for (aasLink_t *l = links; l; l = l->nextArea)
            padAreas += AAS_AreaJumpPad(l->areaNum) != 0;
        if (!padAreas) {
            botimport.Print(BOTPRINT_MESSAGE, "trigger_multiple not in any jump pad area\n");
            AAS_UnlinkAreaLinks(links);
            continue;
        }
        botimport.Print(BOTPRINT_MESSAGE, "found a trigger_push with velocity %f %f %f\n", velocity[0],
                        velocity[1], velocity[2]);

        vector3_t zero = { 0, 0, 0 };
        // A pad that pushes straight up has no landing place of its own and is left to the
        // steering search below.
        if (velocity[0] || velocity[1]) {
            aasPrediction_t move;
            int landing = 0, tries;
            for (tries = 0; tries < 20; tries++) {
                // A flight that cannot be predicted lands nowhere: its
                // cleared end point would name whatever area holds the
                // world's origin.
                if (!PredictMovement(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, zero, 0, 30, 0.1f,
                                     SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA |
                                         SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER,
                                     0, 0)) {
                    landing = 0;
                    break;
                }
                landing = AAS_PointAreaNum(move.endPos);
                // Landing on the pad itself launches again from there.
                int onPad = 0;
                for (aasLink_t *l = links; l && !onPad; l = l->nextArea)
                    onPad = AAS_AreaJumpPad(l->areaNum) && l->areaNum == landing;
                if (!onPad)
                    break;
                // The next flight goes on from this landing point with the speed left at the end.
                // The new values also serve as the start of the link and of the steering search
                // below.
                VectorCopy(move.endPos, areastart);
                VectorCopy(move.velocity, velocity);
            }
            // Reaching 20 tries means the bot kept coming down on the pad, so no link is made. The
            // link carries the upward speed in its face field and the sideways speed in its edge
            // field: a velocity of (440, 0, 400) stores 400 and 440.
            if (landing && tries < 20 &&
                !AAS_LinkJumpPadAreas(links, landing, areastart, move.endPos, (int)velocity[2],
                                      (int)sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1]),
                                      200)) {
                AAS_UnlinkAreaLinks(links);
                return;
            }
        }
        if (fabsf(velocity[0]) <= 100 && fabsf(velocity[1]) <= 100) {
            // A mostly upward pad: the bot can steer in the air to areas
            // around it.
            for (int i = 1; i < w->numAreas; i++) {
                // Skips the pad's own areas, and areas that some area under the box already links
                // to, such as the landing area found above. This saves costly predictions.
                int known = AAS_AreaJumpPad(i) && AAS_InLinks(links, i);
                for (aasLink_t *l = links; l && !known; l = l->nextArea)
                    known = AAS_ReachabilityLinkExists(l->areaNum, i);
                if (known)
                    continue;
                const aasArea_t *area = &w->areas[i];
                for (int j = 0; j < area->numFaces; j++) {
                    int faceNum = abs(w->faceIndex[area->firstFace + j]);
                    if (!(w->faces[faceNum].faceFlags & FACE_GROUND))
                        continue;
                    vector3_t c;
                    AAS_FaceCenterPoint(faceNum, c);
                    // Only ground at or above the launch point is considered, and only if the
                    // sideways speed needed to reach it is below 150.
                    if (c[2] < areastart[2])
                        continue;
                    float speed;
                    if (!AAS_JumpHorizontalSpeed(velocity[2], areastart, c, &speed) || speed >= 150)
                        continue;
                    // The steering is purely horizontal, aimed at the face's centre with the speed
                    // just worked out. It is held for all 30 frames of a tenth of a second, so
                    // flights of up to 3 seconds are tried.
                    vector3_t h = { c[0] - areastart[0], c[1] - areastart[1], 0 }, cmdMove;
                    VectorNormalize(h);
                    VectorScale(h, speed, cmdMove);
                    aasPrediction_t move;
                    int predicted =
                        PredictMovement(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdMove, 30, 30, 0.1f,
                                        SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE |
                                            SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER | SE_HITGROUNDAREA,
                                        i, 0);
                    // Running out of frames means the bot never arrived. Harmful stops are
                    // refused, and entering water ends the flight without counting as an arrival.
                    // What remains is touching a jump pad or teleporter, or landing in area i.
                    if (predicted && move.frames < 30 &&
                        !(move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) &&
                        (move.stopEvent & (SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER | SE_HITGROUNDAREA))) {
                        if (!AAS_LinkJumpPadAreas(
                                links, i, areastart, c, (int)velocity[2],
                                (int)sqrtf(cmdMove[0] * cmdMove[0] + cmdMove[1] * cmdMove[1]), 250)) {
                            AAS_UnlinkAreaLinks(links);
                            return;
                        }
                        // One reachable face is enough, as links are kept per area and not per
                        // face.
                        break;
                    }
                }
            }
        }
        AAS_UnlinkAreaLinks(links);
    }
}
