// Reachabilities made by map entities: teleporters and elevators.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_local.h"

#define ENTITY_VALUE_CHARS 128

// The inline model number of a "*N" model key, 0 when there is none.
static int AAS_ModelNumber(const char *model)
{
    return model[0] ? atoi(model + 1) : 0;
}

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
        vector3_t mins, maxs, origin, angles = {0, 0, 0};
        AAS_ModelBounds(AAS_ModelNumber(model), angles, mins, maxs, origin);
        if (!AAS_MapEntityValue(ent, "target", target, sizeof(target))) {
            botimport.Print(BOTPRINT_ERROR, "%s at %1.0f %1.0f %1.0f without target\n", classname,
                            origin[0], origin[1], origin[2]);
            continue;
        }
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
        if (!destArea || !(aasworld->areaSettings[destArea].contents &
                           (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD))) {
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
        vector3_t absMins, absMaxs, centre;
        VectorAdd(mins, origin, absMins);
        VectorAdd(maxs, origin, absMaxs);
        VectorAdd(absMins, absMaxs, centre);
        VectorScale(centre, 0.5f, centre);
        aasLink_t *links = AAS_LinkPresenceBox(absMins, absMaxs, -1, PRESENCE_CROUCH);
        if (!links)
            botimport.Print(BOTPRINT_MESSAGE, "trigger_multiple not in any area\n");
        for (aasLink_t *l = links; l; l = l->nextArea) {
            if (!AAS_AreaTeleporter(l->areaNum))
                continue;
            if (!AAS_AddReachabilityLink(l->areaNum, destArea, 0, 0, centre, destOrigin,
                                         TRAVEL_TELEPORT, 50))
                break;
            reach_counts[REACH_TELEPORT]++;
        }
        AAS_UnlinkAreaLinks(links);
    }
}

static void AAS_PlatRing(const vector3_t mins, const vector3_t maxs, const vector3_t mid,
                         float ring[8][2])
{
    const float points[8][2] = {
        {mins[0], mid[1]}, {mid[0], maxs[1]}, {maxs[0], mid[1]}, {mid[0], mins[1]},
        {mins[0], maxs[1]}, {maxs[0], maxs[1]}, {maxs[0], mins[1]}, {mins[0], mins[1]},
    };
    memcpy(ring, points, sizeof(points));
}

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
        vector3_t mins, maxs, origin, angles = {0, 0, 0}, pos1, pos2;
        AAS_ModelBounds(modelNum, angles, mins, maxs, nullptr);
        AAS_MapEntityVector(ent, "origin", origin);
        VectorCopy(origin, pos1);
        VectorCopy(origin, pos2);
        float lip, height, speed;
        AAS_MapEntityFloat(ent, "lip", &lip);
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
        VectorSet(platbottom, pos2[0] + sum[0] / 2, pos2[1] + sum[1] / 2, maxs[2] - (pos1[2] - pos2[2]) + 2);
        VectorCopy(platbottom, plattop);
        plattop[2] = maxs[2] + 2;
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
                    if (tries >= 16 || area2 == area1 || !AAS_AreaGrounded(area2) ||
                        AAS_ReachabilityLinkExists(area1, area2))
                        continue;
                    vector3_t dir, start;
                    VectorSubtract(bottom, platbottom, dir);
                    VectorNormalize(dir);
                    VectorSet(start, bottom[0] + 24 * dir[0], bottom[1] + 24 * dir[1], bottom[2]);
                    int inside = 1;
                    for (int k = 0; k < 3; k++)
                        inside &= start[k] >= origin[k] + mins[k] && start[k] <= origin[k] + maxs[k];
                    if (inside)
                        continue;
                    int time = (int)(100 / speed * height);
                    if (!time)
                        time = 50;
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
