// Move states and the movement step: the handles, the area a bot is routed
// from, the choice and keeping of the reachability it follows, and the
// route look-ahead queries.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_action.h"
#include "botlib/bl_local.h"
#include "botlib/bl_move.h"
#include "include/kest_assert.h"

botMoveSettings_t botmovesettings;
static botMoveState_t *botmovestates[MAX_MOVE_STATES + 1];
static botMoveTrack_t botmovetracks[MAX_MOVE_STATES + 1];

botMoveTrack_t *BotMoveTrack(const botMoveState_t *ms)
{
    for (int i = 1; ms && i <= MAX_MOVE_STATES; i++) {
        if (botmovestates[i] == ms)
            return &botmovetracks[i];
    }
    return nullptr;
}

int BotCameThroughArea(const botMoveState_t *ms, int areaNum)
{
    const botMoveTrack_t *track = BotMoveTrack(ms);
    for (int i = 0; track && areaNum && i < MOVE_TRAIL_AREAS; i++) {
        if (track->trail[i] == areaNum)
            return 1;
    }
    return 0;
}

static void BotTrackArea(botMoveState_t *ms, int areaNum)
{
    botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track || !areaNum || track->trail[0] == areaNum)
        return;
    memmove(track->trail + 1, track->trail, (MOVE_TRAIL_AREAS - 1) * sizeof(track->trail[0]));
    track->trail[0] = areaNum;
}

// 1 while a jump is followed from an area of its run-up behind its start area.
static int BotInJumpRunUp(const botMoveState_t *ms, const aasReachability_t *reach)
{
    const botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track || reach->travelType != TRAVEL_JUMP || track->runUpReach != ms->lastReachNum)
        return 0;
    for (int i = 0; i < MOVE_TRAIL_AREAS; i++) {
        if (track->runUpAreas[i] && track->runUpAreas[i] == ms->areaNum)
            return 1;
    }
    return 0;
}

botMoveState_t *BotMoveStateFromHandle(int handle)
{
    if (handle <= 0 || handle > MAX_MOVE_STATES) {
        botimport.Print(BOTPRINT_FATAL, "move state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botmovestates[handle]) {
        botimport.Print(BOTPRINT_FATAL, "invalid move state %d\n", handle);
        return nullptr;
    }
    // A handle that passes is a live zone record of its own, whose track
    // is the one beside it.
    KEST_ASSERT(BotMem_IsZoneBlock(botmovestates[handle]));
    KEST_ASSERT(BotMoveTrack(botmovestates[handle]) == &botmovetracks[handle]);
    return botmovestates[handle];
}

int BotMoveStateAlloc(void)
{
    for (int i = 1; i <= MAX_MOVE_STATES; i++) {
        if (!botmovestates[i]) {
            botmovestates[i] = (botMoveState_t *)BotMem_AllocCleared(sizeof(botMoveState_t));
            memset(&botmovetracks[i], 0, sizeof(botmovetracks[i]));
            return i;
        }
    }
    return 0;
}

void BotMoveStateFree(int moveState)
{
    if (!BotMoveStateFromHandle(moveState))
        return;
    BotMem_Free(botmovestates[moveState]);
    botmovestates[moveState] = nullptr;
    memset(&botmovetracks[moveState], 0, sizeof(botmovetracks[moveState]));
}

void BotMoveStateReset(int moveState)
{
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (ms) {
        memset(ms, 0, sizeof(*ms));
        memset(&botmovetracks[moveState], 0, sizeof(botmovetracks[moveState]));
    }
}

static void BotSetMoveFlag(botMoveState_t *ms, int flag, int on)
{
    if (on)
        ms->moveFlags |= flag;
    else
        ms->moveFlags &= ~flag;
}

void BotMoveStateInit(int moveState, const botMoveInit_t *init)
{
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (!ms || !init)
        return;
    memcpy(ms, init, MOVE_INIT_COPIED_WORDS * 4);
    BotSetMoveFlag(ms, MFL_ONGROUND, init->orMoveFlags & MFL_ONGROUND);
    BotSetMoveFlag(ms, MFL_TELEPORTED, init->orMoveFlags & MFL_TELEPORTED);
    BotSetMoveFlag(ms, MFL_WATERJUMP, init->orMoveFlags & MFL_WATERJUMP);
    BotSetMoveFlag(ms, MFL_WALK, init->orMoveFlags & MFL_WALK);
}

void BotMoveStateClearRoute(int moveState)
{
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (!ms)
        return;
    ms->lastAreaNum = 0;
    ms->lastGoalAreaNum = 0;
    ms->lastReachNum = 0;
    ms->avoidReachNum = 0;
    ms->avoidReachTime = 0;
    ms->avoidReachTries = 0;
    botMoveTrack_t *track = BotMoveTrack(ms);
    track->runUpReach = 0;
    memset(track->runUpAreas, 0, sizeof(track->runUpAreas));
    track->walksOnReach = 0;
    track->lipArea = 0;
    track->fellFromReach = 0;
}

void BotMoveAvoidReachClear(int moveState)
{
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (!ms)
        return;
    ms->avoidReachNum = 0;
    ms->avoidReachTime = 0;
    ms->avoidReachTries = 0;
}

void BotMoveAvoidReachRelease(int moveState)
{
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (!ms || ms->avoidReachTime <= 0)
        return;
    ms->avoidReachTime = 0;
    if (ms->avoidReachTries > 0)
        ms->avoidReachTries--;
}

void BotAvoidReachAdd(botMoveState_t *ms, int reachNum, float seconds)
{
    float now = AAS_WorldTime();
    if (ms->avoidReachNum == reachNum) {
        if (now < ms->avoidReachTime)
            ms->avoidReachTries++;
        else
            ms->avoidReachTries = 1;
        ms->avoidReachTime = now + seconds;
    } else if (now >= ms->avoidReachTime) {
        ms->avoidReachNum = reachNum;
        ms->avoidReachTries = 1;
        ms->avoidReachTime = now + seconds;
    }
}

void BotMoveShutdown(void)
{
    for (int i = 1; i <= MAX_MOVE_STATES; i++) {
        if (botmovestates[i]) {
            BotMem_Free(botmovestates[i]);
            botmovestates[i] = nullptr;
        }
        memset(&botmovetracks[i], 0, sizeof(botmovetracks[i]));
    }
    BotResetHookModel();
}

// ---------------------------------------------------------------- model types and settings

int BotModelTypesInit(void)
{
    memset(botmovesettings.modelTypes, 0, sizeof(botmovesettings.modelTypes));
    for (int ent = AAS_MapEntityNext(0); ent; ent = AAS_MapEntityNext(ent)) {
        char classname[128], model[128];
        if (!AAS_MapEntityValue(ent, "classname", classname, sizeof(classname)))
            continue;
        if (!AAS_MapEntityValue(ent, "model", model, sizeof(model)))
            continue;
        int modelNum = model[0] ? atoi(model + 1) : 0;
        if (modelNum < 0 || modelNum >= MAX_MODEL_TYPES) {
            botimport.Print(BOTPRINT_MESSAGE, "entity %s model number out of range\n", classname);
            continue;
        }
        if (!strcmp(classname, "func_bobbing"))
            botmovesettings.modelTypes[modelNum] = MODELTYPE_FUNC_BOB;
        else if (!strcmp(classname, "func_plat"))
            botmovesettings.modelTypes[modelNum] = MODELTYPE_FUNC_PLAT;
    }
    return BOTLIB_OK;
}

int BotModelType(int modelIndex)
{
    if (modelIndex < 0 || modelIndex >= MAX_MODEL_TYPES)
        return 0;
    return botmovesettings.modelTypes[modelIndex];
}

int BotMoveSetup(void)
{
    BotModelTypesInit();
    botmovesettings.stepHeight = BotLibVar_RequireNumber("sv_step", "18");
    botmovesettings.barrierHeight = BotLibVar_RequireNumber("sv_maxbarrier", "32");
    botmovesettings.gravity = BotLibVar_RequireNumber("sv_gravity", "800");
    return BOTLIB_OK;
}

float BotAngleDelta(float a, float b)
{
    float d = a - b;
    if (a > b) {
        if (d > 180)
            d -= 360;
    } else {
        if (d < -180)
            d += 360;
    }
    return d;
}

// ---------------------------------------------------------------- areas

int BotNearbyReachableArea(const vector3_t origin)
{
    if (!aasworld->loaded)
        return 0;
    int areaNum = AAS_PointAreaNum(origin);
    if (areaNum && AAS_AreaReachability(areaNum))
        return areaNum;
    int firstArea = areaNum;
    int areas[10];
    vector3_t points[10];
    vector3_t end;
    VectorCopy(origin, end);
    end[2] += 4;
    int n = AAS_TraceAreas(origin, end, areas, points, 10);
    for (int i = 0; i < n; i++) {
        if (AAS_AreaReachability(areas[i]))
            return areas[i];
    }
    static const float zs[3] = { 24, 0, -24 }, xy[3] = { 16, 0, -16 };
    for (int z = 0; z < 3; z++) {
        float bestDist = 999999;
        int bestArea = 0;
        for (int x = 0; x < 3; x++) {
            for (int y = 0; y < 3; y++) {
                vector3_t e = { origin[0] + xy[x], origin[1] + xy[y], origin[2] + zs[z] };
                n = AAS_TraceAreas(origin, e, areas, points, 10);
                for (int i = 0; i < n; i++) {
                    if (!firstArea)
                        firstArea = areas[i];
                    if (!AAS_AreaReachability(areas[i]))
                        continue;
                    vector3_t d;
                    VectorSubtract(points[i], origin, d);
                    float dist = VectorLength(d);
                    if (dist < bestDist) {
                        bestDist = dist;
                        bestArea = areas[i];
                    }
                }
            }
        }
        if (bestArea)
            return bestArea;
    }
    return firstArea;
}

int BotMoveStartArea(const vector3_t origin, int client)
{
    if (!origin || !aasworld->loaded)
        return 0;
    vector3_t start, end, mins, maxs;
    VectorCopy(origin, start);
    AAS_PresenceTypeBoundingBox(PRESENCE_CROUCH, mins, maxs);
    VectorCopy(start, end);
    end[2] -= 3;
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    AAS_HostTrace(&trace, start, mins, maxs, end, client, AAS_MASK_PLAYERSOLID);
    if (!trace.startSolid && trace.fraction < 1 && trace.entityNum != ENTITYNUM_NONE &&
        trace.entityNum != ENTITYNUM_WORLD) {
        int modelIndex = AAS_EntityModelindex(trace.entityNum);
        int type = BotModelType(modelIndex);
        if (type == MODELTYPE_FUNC_PLAT || type == MODELTYPE_FUNC_BOB) {
            int reachNum = AAS_NextMoverReachability(0, modelIndex);
            if (reachNum)
                return aasworld->reachability[reachNum].areaNum;
        }
        if (!AAS_PointInLiquid(start)) {
            int areaNum = BotNearbyReachableArea(start);
            if (areaNum && AAS_AreaReachability(areaNum))
                return areaNum;
            VectorCopy(start, end);
            end[2] -= 800;
            aasTrace_t down = AAS_TraceBoundingBox(start, end, PRESENCE_CROUCH, -1);
            if (!down.startSolid)
                VectorCopy(down.endPos, start);
        }
    }
    return BotNearbyReachableArea(start);
}

// ---------------------------------------------------------------- reachability choice

// The travel flags of a choice in an area toward the goal: areas marked
// not to be entered may be crossed when the bot or its goal is in one.
static void BotChoiceFlags(int areaNum, const botGoal_t *goal, int *travelFlags, int *validFlags)
{
    if (AAS_AreaNoEntry(areaNum) || AAS_AreaNoEntry(goal->areaNum)) {
        *travelFlags |= TFL_DONOTENTER;
        *validFlags |= TFL_DONOTENTER;
    }
    if (AAS_AreaNoEntryAlt(areaNum) || AAS_AreaNoEntryAlt(goal->areaNum)) {
        *travelFlags |= TFL_DONOTENTER_LARGE;
        *validFlags |= TFL_DONOTENTER_LARGE;
    }
}

static int BotAddTime(int a, int b)
{
    int total = a + b;
    return total > AAS_MAX_TRAVELTIME ? AAS_MAX_TRAVELTIME : total;
}

// The route time on from a link's end. Where that route turns straight
// back into the area the link leaves (a detour that only comes out ahead
// by where the way back lands), the bot will not take it: once there it
// never turns back, so the link is worth the best way on without turning
// back. 0 when the goal cannot be reached from there.
static int BotTimeOnwards(const aasReachability_t *reach, int fromArea, const botGoal_t *goal,
                          int travelFlags)
{
    int t = 0, step = 0;
    if (!AAS_AreaTravelTimeToGoalArea(reach->areaNum, reach->end, goal->areaNum, travelFlags, &t, &step) ||
        !t)
        return 0;
    const aasReachability_t *next = AAS_ReachabilityRecord(step);
    if (!next || next->areaNum != fromArea)
        return t;
    // The way on is chosen there with the travel flags alone.
    int area = reach->areaNum, validFlags = travelFlags;
    BotChoiceFlags(area, goal, &travelFlags, &validFlags);
    int best = 0;
    for (int r = AAS_NextAreaReachability(area, 0); r; r = AAS_NextAreaReachability(area, r)) {
        const aasReachability_t *on = &aasworld->reachability[r];
        if (on->areaNum == fromArea || !AAS_ReachAllowed(on, validFlags))
            continue;
        int onTime = AAS_TimeToGoalArea(on->areaNum, on->end, goal->areaNum, travelFlags);
        if (!onTime)
            continue;
        int total =
            BotAddTime(BotAddTime(onTime, AAS_TravelTimeInArea(area, reach->end, on->start)), on->travelTime);
        if (!best || total < best)
            best = total;
    }
    // With no way on but back, the route's own time stands.
    return best ? best : t;
}

// The choice of BotNextReachability, passing over the link avoid.
static int BotNextReachabilityBut(const vector3_t origin, int areaNum, int lastGoalAreaNum, int lastAreaNum,
                                  const botGoal_t *goal, int travelFlags, int validFlags, int avoid)
{
    if (!AAS_ValidArea(areaNum) || !goal || !AAS_ValidArea(goal->areaNum))
        return 0;
    BotChoiceFlags(areaNum, goal, &travelFlags, &validFlags);
    int best = 0, bestTime = 0;
    for (int r = AAS_NextAreaReachability(areaNum, 0); r; r = AAS_NextAreaReachability(areaNum, r)) {
        const aasReachability_t *reach = &aasworld->reachability[r];
        // Toward the same goal, never straight back into the area just
        // left: two links that each look best from the other's end would
        // hold the bot between them.
        if (lastGoalAreaNum == goal->areaNum && reach->areaNum == lastAreaNum)
            continue;
        if (r == avoid || !AAS_ReachAllowed(reach, validFlags))
            continue;
        int t = BotTimeOnwards(reach, areaNum, goal, travelFlags);
        if (!t)
            continue;
        int total =
            BotAddTime(BotAddTime(t, AAS_TravelTimeInArea(areaNum, origin, reach->start)), reach->travelTime);
        if (!best || total < bestTime) {
            best = r;
            bestTime = total;
        }
    }
    return best;
}

int BotNextReachability(const vector3_t origin, int areaNum, int lastGoalAreaNum, int lastAreaNum,
                        const botGoal_t *goal, int travelFlags, int validFlags)
{
    return BotNextReachabilityBut(origin, areaNum, lastGoalAreaNum, lastAreaNum, goal, travelFlags,
                                  validFlags, 0);
}

// ---------------------------------------------------------------- the step

static const aasReachability_t *BotRouteOnFrom(const aasReachability_t *reach, const botGoal_t *goal,
                                               int travelFlags);

// Inside the goal's area no link is left to follow: straight at the goal,
// level unless swimming, slowing over the last 100 units (but for a goal
// flagged to be run at) and stopping within a few; the route is forgotten so that the next goal is routed
// afresh.
static void BotMoveInsideGoalArea(botMoveState_t *ms, const botGoal_t *goal, botMoveResult_t *result)
{
    vector3_t dir;
    VectorSubtract(goal->origin, ms->origin, dir);
    int swimming = ms->moveFlags & MFL_SWIMMING;
    if (!swimming)
        dir[2] = 0;
    result->travelType = swimming ? TRAVEL_SWIM : TRAVEL_WALK;
    float dist = VectorNormalize(dir);
    if (dist > 100 || (goal->flags & 4))
        dist = 100;
    float speed = 4 * dist;
    if (speed < 10)
        speed = 0;
    BotTestBlocked(ms, dir, 1, result);
    BotAction_SetMove(ms->client, dir, speed);
    VectorCopy(dir, result->moveDir);
    if (swimming) {
        VectorToAngles(dir, result->idealViewAngles);
        result->flags |= MOVERESULT_SWIMVIEW;
    }
    ms->lastReachNum = 0;
    ms->lastAreaNum = 0;
    ms->lastGoalAreaNum = goal->areaNum;
    VectorCopy(ms->origin, ms->lastOrigin);
    ms->lastMoveTime = AAS_WorldTime();
}

// The followed reachability, unless it is stale for the current world.
static const aasReachability_t *BotFollowedReach(const botMoveState_t *ms)
{
    return AAS_ReachabilityRecord(ms->lastReachNum);
}

static int BotKeepReachability(botMoveState_t *ms, const aasReachability_t *reach, const botGoal_t *goal,
                               int travelFlags, const botMoveResult_t *result)
{
    float now = AAS_WorldTime();
    if (AAS_TravelFlagOfType(reach->travelType) & ~travelFlags)
        return 0;
    switch (reach->travelType) {
    case TRAVEL_GRAPPLE:
        return now <= ms->reachTimeout && !(ms->moveFlags & MFL_GRAPPLE_RELEASED);
    case TRAVEL_ELEVATOR:
    case TRAVEL_FUNCBOB:
        if (result->flags & MOVERESULT_ONTOPOF_FUNCBOB)
            ms->reachTimeout = now + 5;
        return ms->areaNum != reach->areaNum && now <= ms->reachTimeout;
    default: {
        if (ms->lastGoalAreaNum != goal->areaNum || now > ms->reachTimeout)
            return 0;
        // A jump stays followed while the bot runs up to it through the
        // areas behind its start area.
        if (ms->lastAreaNum != ms->areaNum && !BotInJumpRunUp(ms, reach))
            return 0;
        if (ms->lastMoveTime <= now - 0.5f)
            return 1;
        // Edging up to a ledge it drops straight down from, the bot moves
        // slowly on purpose.
        if (BotEdgesToLedge(ms, reach))
            return 1;
        return PointDistance(ms->origin, ms->lastOrigin) >= (now - ms->lastMoveTime) * 20;
    }
    }
}

// The areas the bot went across since the previous step, in order, when
// the first is the one the followed link led into (areas narrower than one
// frame's move); 0 when it is not.
static int BotPassedAreas(const botMoveState_t *ms, const aasReachability_t *reach, const botGoal_t *goal,
                          float now, int *areas, vector3_t *points, int max)
{
    if (!reach || reach->travelType == TRAVEL_ELEVATOR || reach->travelType == TRAVEL_FUNCBOB ||
        reach->travelType == TRAVEL_GRAPPLE)
        return 0;
    if (ms->lastGoalAreaNum != goal->areaNum || !ms->lastAreaNum || ms->lastAreaNum == ms->areaNum ||
        reach->areaNum == ms->areaNum || reach->areaNum == ms->lastAreaNum)
        return 0;
    if ((ms->moveFlags & MFL_TELEPORTED) || now - ms->lastMoveTime > 0.5f)
        return 0;
    int n = AAS_TraceAreas(ms->lastOrigin, ms->origin, areas, points, max);
    for (int i = 0; i < n; i++) {
        if (areas[i] == reach->areaNum) {
            memmove(areas, areas + i, (n - i) * sizeof(areas[0]));
            return n - i;
        }
    }
    return 0;
}

// The area with links nearest origin (3D distance to its bounds) that the
// bot could walk onto, within 256 units, and its point nearest origin; 0
// when there is none. A box of half size d holds every area nearer than d.
static int BotNearestLinkedArea(const vector3_t origin, vector3_t point)
{
    for (float size = 64; size <= 256; size *= 2) {
        vector3_t mins, maxs;
        for (int k = 0; k < 3; k++) {
            mins[k] = origin[k] - size;
            maxs[k] = origin[k] + size;
        }
        int areas[128];
        int n = AAS_AreasInBox(mins, maxs, areas, 128);
        int best = 0;
        float bestDist = 0;
        for (int i = 0; i < n && i < 128; i++) {
            const aasArea_t *area = &aasworld->areas[areas[i]];
            // An area whose floor lies above a step cannot be walked onto.
            if (!AAS_AreaReachability(areas[i]) || area->mins[2] > origin[2] + aassettings.maxStepHeight)
                continue;
            vector3_t p;
            for (int k = 0; k < 3; k++)
                p[k] = fminf(fmaxf(origin[k], area->mins[k]), area->maxs[k]);
            float dist = PointDistance(origin, p);
            if (!best || dist < bestDist) {
                best = areas[i];
                bestDist = dist;
                VectorCopy(p, point);
            }
        }
        if (best && bestDist <= size)
            return best;
    }
    return 0;
}

// A bot where no area with links lies near walks toward the nearest one;
// 0 when there is none to walk to.
static int BotMoveTowardNearestArea(botMoveState_t *ms, botMoveResult_t *result)
{
    vector3_t point, dir;
    int areaNum = BotNearestLinkedArea(ms->origin, point);
    if (!areaNum)
        return 0;
    VectorSubtract(point, ms->origin, dir);
    dir[2] = 0;
    // Straight above or below it: toward its middle.
    if (VectorLength(dir) < 1)
        VectorSubtract(aasworld->areas[areaNum].center, ms->origin, dir);
    dir[2] = 0;
    if (VectorNormalize(dir) < 1)
        return 0;
    BotTestBlocked(ms, dir, 1, result);
    BotAction_SetMove(ms->client, dir, 400);
    VectorCopy(dir, result->moveDir);
    result->travelType = TRAVEL_WALK;
    return 1;
}

// 1 when the bot stands off the link it followed toward this goal: in an
// area that is neither where the link was chosen nor where it leads.
static int BotLeftRoute(const botMoveState_t *ms, const aasReachability_t *reach, const botGoal_t *goal)
{
    return reach && ms->lastGoalAreaNum == goal->areaNum && ms->areaNum != reach->areaNum &&
           ms->areaNum != ms->reachAreaNum;
}

// A bot standing on an elevator or a bobbing mover rides it: it takes the
// mover's own link even when its route chose another, since only that link's
// handler waits for the mover and leaves it where the ride ends. 1 when the
// move ends here, the bot blocked on a mover the navigation has no link for.
static int BotRideMoverUnderfoot(botMoveState_t *ms, float now, botMoveResult_t *result)
{
    vector3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(ms->presenceType == PRESENCE_CROUCH ? PRESENCE_CROUCH : PRESENCE_NORMAL, mins,
                                maxs);
    VectorCopy(ms->origin, end);
    end[2] -= 3;
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    AAS_HostTrace(&trace, ms->origin, mins, maxs, end, ms->entityNum, AAS_MASK_PLAYERSOLID);
    if (trace.fraction < 1 && trace.entityNum != ENTITYNUM_WORLD && trace.entityNum != ENTITYNUM_NONE) {
        int modelIndex = AAS_EntityModelindex(trace.entityNum);
        int type = BotModelType(modelIndex);
        if (type == MODELTYPE_FUNC_PLAT || type == MODELTYPE_FUNC_BOB) {
            int wanted = type == MODELTYPE_FUNC_PLAT ? TRAVEL_ELEVATOR : TRAVEL_FUNCBOB;
            const aasReachability_t *reach = BotFollowedReach(ms);
            if (!reach || reach->travelType != wanted || (reach->faceNum & 0xffff) != modelIndex) {
                int r = AAS_NextMoverReachability(0, modelIndex);
                if (!r) {
                    if (bot_developer)
                        botimport.Print(BOTPRINT_MESSAGE,
                                        type == MODELTYPE_FUNC_PLAT
                                            ? "client %d: on func_plat without reachability\n"
                                            : "client %d: on func_bobbing without reachability\n",
                                        ms->client);
                    result->blocked = 1;
                    result->blockEntity = trace.entityNum;
                    result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
                    return 1;
                }
                ms->lastReachNum = r;
                ms->reachTimeout = now + BotReachTimeLimit(&aasworld->reachability[r]);
            }
            result->flags |=
                type == MODELTYPE_FUNC_PLAT ? MOVERESULT_ONTOPOF_ELEVATOR : MOVERESULT_ONTOPOF_FUNCBOB;
        }
    }
    return 0;
}

// The link to follow from the bot's area: on from an area it passed through
// since the last step, the one it follows while that still holds, or a new
// choice; 0 when no route leads on.
static int BotChooseReachability(botMoveState_t *ms, const botGoal_t *goal, int travelFlags, float now,
                                 botMoveResult_t *result)
{
    int r = 0;
    const aasReachability_t *reach = BotFollowedReach(ms);
    int passed[16];
    vector3_t passedPoints[16];
    int numPassed = BotPassedAreas(ms, reach, goal, now, passed, passedPoints, 16);
    for (int i = 0; i < numPassed; i++) {
        // The bot passed through the link's area: the route goes on
        // from there, and never straight back into it.
        int next = BotNextReachability(ms->origin, passed[i], goal->areaNum, ms->lastAreaNum, goal,
                                       travelFlags, travelFlags);
        const aasReachability_t *nextReach = AAS_ReachabilityRecord(next);
        ms->lastAreaNum = passed[i];
        if (!nextReach || nextReach->areaNum == ms->areaNum)
            break;
        if (i + 1 < numPassed && passed[i + 1] == nextReach->areaNum)
            continue; // and through the next one on the route too
        r = next;
        ms->reachAreaNum = passed[i];
        ms->jumpReachNum = 0;
        ms->moveFlags &= ~MFL_GRAPPLE_RELEASED;
        ms->reachTimeout = now + BotReachTimeLimit(nextReach);
        break;
    }
    if (!r && reach && BotKeepReachability(ms, reach, goal, travelFlags, result))
        r = ms->lastReachNum;
    if (!r) {
        // No turning back keeps a bot that entered an area along its
        // route from going straight back out. One carried past its
        // link into an area that is neither the link's start nor its
        // end left the route: the way back to it is open.
        int lastArea = ms->lastAreaNum;
        if (!numPassed && BotLeftRoute(ms, reach, goal))
            lastArea = 0;
        r = BotNextReachability(ms->origin, ms->areaNum, ms->lastGoalAreaNum, lastArea, goal, travelFlags,
                                travelFlags);
        ms->reachAreaNum = ms->areaNum;
        ms->jumpReachNum = 0;
        ms->moveFlags &= ~MFL_GRAPPLE_RELEASED;
        if (r)
            ms->reachTimeout = now + BotReachTimeLimit(&aasworld->reachability[r]);
    }
    // A walk the bot fell from lately is left for another way while there
    // is one.
    if (r && r == ms->avoidReachNum && now < ms->avoidReachTime) {
        int other = BotNextReachabilityBut(ms->origin, ms->areaNum, ms->lastGoalAreaNum, ms->lastAreaNum,
                                           goal, travelFlags, travelFlags, r);
        if (other) {
            r = other;
            ms->reachAreaNum = ms->areaNum;
            ms->reachTimeout = now + BotReachTimeLimit(&aasworld->reachability[r]);
        }
    }
    return r;
}

// Seconds a walk the bot fell from is left for another way.
#define FELL_FROM_AVOID_SECONDS 5

// Leaving the floor on a walk after which it was to stay on the ground,
// the bot notes that walk; landing in an area that is neither the walk's
// start nor its end nor where the route goes on from there, it fell from
// it, and the walk is avoided for a while rather than tried again at once
// the same way.
static void BotNoteFall(botMoveState_t *ms, const botGoal_t *goal, int travelFlags, int landed)
{
    botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track)
        return;
    if (!landed) {
        if (track->walksOnReach && track->walksOnReach == ms->lastReachNum)
            track->fellFromReach = ms->lastReachNum;
        return;
    }
    const aasReachability_t *reach = AAS_ReachabilityRecord(track->fellFromReach);
    int fellFrom = track->fellFromReach;
    track->fellFromReach = 0;
    if (!reach || ms->areaNum == reach->areaNum || ms->areaNum == ms->reachAreaNum)
        return;
    const aasReachability_t *on = BotRouteOnFrom(reach, goal, travelFlags);
    if (on && ms->areaNum == on->areaNum)
        return;
    BotAvoidReachAdd(ms, fellFrom, FELL_FROM_AVOID_SECONDS);
}

// In the air no area can be routed from: pick up the jump pad the bot flew
// through, searching back along where it came from, and let the link it
// follows finish its flight. Gives that link, or none.
static const aasReachability_t *BotMoveInAir(botMoveState_t *ms, const botGoal_t *goal, int travelFlags,
                                             botMoveResult_t *result)
{
    int areas[16];
    vector3_t points[16], end;
    VectorAddScaled(ms->origin, -2 * ms->thinkTime, ms->velocity, end);
    int n = AAS_TraceAreas(ms->origin, end, areas, points, 16);
    int sawJumpPad = 0;
    for (int i = n - 1; i >= 0; i--) {
        if (!AAS_AreaJumpPad(areas[i]))
            continue;
        sawJumpPad = 1;
        int r = BotNextReachability(end, areas[i], ms->lastGoalAreaNum, ms->lastAreaNum, goal, travelFlags,
                                    TFL_JUMPPAD);
        for (int k = AAS_NextAreaReachability(areas[i], 0); !r && k;
             k = AAS_NextAreaReachability(areas[i], k)) {
            if (aasworld->reachability[k].travelType == TRAVEL_JUMPPAD)
                r = k;
        }
        if (r) {
            ms->lastReachNum = r;
            ms->lastAreaNum = areas[i];
            break;
        }
    }
    if (bot_developer && sawJumpPad && !ms->lastReachNum)
        botimport.Print(BOTPRINT_MESSAGE, "client %d didn't find jumppad reachability\n", ms->client);
    const aasReachability_t *reach = BotFollowedReach(ms);
    if (reach) {
        botMoveResult_t handled;
        if (BotFinishTravel(ms, reach, &handled)) {
            *result = handled;
            result->travelType = reach->travelType;
        } else {
            botimport.Print(BOTPRINT_FATAL, "(last) travel type %d not implemented yet\n", reach->travelType);
        }
    }
    return reach;
}

// The route's link on from the end of the one being followed; null when
// there is none (or the link leads into the goal's area).
static const aasReachability_t *BotRouteOnFrom(const aasReachability_t *reach, const botGoal_t *goal,
                                               int travelFlags)
{
    int t, next;
    if (reach->areaNum == goal->areaNum ||
        !AAS_AreaTravelTimeToGoalArea(reach->areaNum, reach->end, goal->areaNum, travelFlags, &t, &next))
        return nullptr;
    return AAS_ReachabilityRecord(next);
}

// Notes whether the route walks on (`on`, BotRouteOnFrom) from the end of
// the walk being followed, or ends in the area it leads into: the bot is
// then to stay on the ground there (a walk onto a strip at the brink of a
// drop must not carry it over).
static void BotNoteWayOn(botMoveState_t *ms, const aasReachability_t *reach, const botGoal_t *goal,
                         const aasReachability_t *on)
{
    botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track)
        return;
    track->walksOnReach = 0;
    if (reach->travelType != TRAVEL_WALK)
        return;
    if (reach->areaNum == goal->areaNum || (on && on->travelType == TRAVEL_WALK))
        track->walksOnReach = ms->lastReachNum;
}

// Aims the view past the link being followed: at the goal when the link
// leads into its area, else at the end of the route's next link, so a bot
// turns toward where it goes next rather than the point it is crossing.
// `on` is the route's next link (BotRouteOnFrom).
static void BotLookAlongRoute(const botMoveState_t *ms, const aasReachability_t *reach, const botGoal_t *goal,
                              const aasReachability_t *on, botMoveResult_t *result)
{
    vector3_t target;
    int aim = 0;
    if (reach->areaNum == goal->areaNum) {
        VectorCopy(goal->origin, target);
        aim = 1;
    } else if (on) {
        VectorCopy(on->end, target);
        aim = 1;
    }
    if (aim) {
        vector3_t dir;
        VectorSubtract(target, ms->origin, dir);
        VectorNormalize(dir);
        VectorToAngles(dir, result->idealViewAngles);
        result->flags |= MOVERESULT_LOOKAHEAD_VIEW;
    }
}

void BotMoveTowardGoal(botMoveResult_t *result, int moveState, const botGoal_t *goal, int travelFlags)
{
    if (!result)
        return;
    BotClearMoveResult(result);
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (!ms) {
        result->failure = 1;
        return;
    }
    BotGrappleRelease(ms);
    if (!goal) {
        result->failure = 1;
        return;
    }
    // A goal area the world does not have counts as no goal.
    if (!AAS_ValidArea(goal->areaNum) || !aasworld->initialised) {
        result->failure = 1;
        return;
    }
    float now = AAS_WorldTime();
    ms->moveFlags &= ~(MFL_SWIMMING | MFL_AGAINSTLADDER);
    if (AAS_StandingOnGround(ms->origin, ms->presenceType, ms->entityNum))
        ms->moveFlags |= MFL_ONGROUND;

    if ((ms->moveFlags & MFL_ONGROUND) && BotRideMoverUnderfoot(ms, now, result))
        return;
    if (AAS_PointInLiquid(ms->origin))
        ms->moveFlags |= MFL_SWIMMING;
    if (AAS_TouchingLadder(ms->origin, AAS_ValidArea(ms->areaNum) ? ms->areaNum : 0))
        ms->moveFlags |= MFL_AGAINSTLADDER;

    int followed = 0;
    // The route's link on from the followed one's end: the ground rule and
    // the look-ahead both read it, from one query a frame.
    const aasReachability_t *reach = nullptr, *on = nullptr;
    if (ms->moveFlags & (MFL_ONGROUND | MFL_SWIMMING | MFL_AGAINSTLADDER)) {
        ms->areaNum = BotNearbyReachableArea(ms->origin);
        BotTrackArea(ms, ms->areaNum);
        BotNoteFall(ms, goal, travelFlags, 1);
        if (ms->areaNum == goal->areaNum) {
            BotMoveInsideGoalArea(ms, goal, result);
            return;
        }
        int r = BotChooseReachability(ms, goal, travelFlags, now, result);
        ms->lastReachNum = r;
        ms->lastAreaNum = ms->areaNum;
        ms->lastGoalAreaNum = goal->areaNum;
        reach = AAS_ReachabilityRecord(r);
        if (!reach) {
            // Outside every area with links it cannot be routed, but it
            // can walk back onto the navigation.
            if (AAS_AreaReachability(ms->areaNum) || !BotMoveTowardNearestArea(ms, result))
                result->failure = 1;
        } else {
            on = BotRouteOnFrom(reach, goal, travelFlags);
            BotNoteWayOn(ms, reach, goal, on);
            botMoveResult_t handled;
            if (BotTravel(ms, reach, &handled)) {
                *result = handled;
                result->travelType = reach->travelType;
                followed = 1;
            } else {
                botimport.Print(BOTPRINT_FATAL, "travel type %d not implemented yet\n", reach->travelType);
            }
        }
    } else {
        BotNoteFall(ms, goal, travelFlags, 0);
        reach = BotMoveInAir(ms, goal, travelFlags, result);
    }
    if (result->blocked)
        ms->reachTimeout -= 10 * ms->thinkTime;
    VectorCopy(ms->origin, ms->lastOrigin);
    ms->lastMoveTime = now;

    // Only a link followed from the ground looks ahead, and never over a
    // handler that set its own view.
    if (followed && reach && !(result->flags & (MOVERESULT_MOVEMENTVIEW | MOVERESULT_SWIMVIEW)))
        BotLookAlongRoute(ms, reach, goal, on, result);
}

// ---------------------------------------------------------------- look-ahead queries

static int BotAdvanceAlongSegment(const vector3_t start, const vector3_t end, float limit, float *travelled,
                                  vector3_t point)
{
    vector3_t dir;
    VectorSubtract(end, start, dir);
    float d = VectorNormalize(dir);
    if (*travelled + d < limit) {
        VectorCopy(end, point);
        *travelled += d;
        return 0;
    }
    VectorAddScaled(start, limit - *travelled, dir, point);
    *travelled = limit;
    return 1;
}

int BotMoveLookTarget(int moveState, const botGoal_t *goal, int travelFlags, float lookAhead,
                      vector3_t target)
{
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (!ms || !goal || !target || !AAS_ReachabilityRecord(ms->lastReachNum) || !AAS_ValidArea(goal->areaNum))
        return 0;
    float travelled = 0;
    int lastArea = ms->lastAreaNum;
    vector3_t from;
    VectorCopy(ms->origin, from);
    int r = ms->lastReachNum;
    for (int guard = 0; r && travelled < lookAhead && guard < 256; guard++) {
        const aasReachability_t *reach = AAS_ReachabilityRecord(r);
        if (!reach)
            break;
        if (BotAdvanceAlongSegment(from, reach->start, lookAhead, &travelled, target))
            return 1;
        if (reach->travelType == TRAVEL_TELEPORT)
            return 1;
        if (reach->travelType != TRAVEL_JUMPPAD && reach->travelType != TRAVEL_ELEVATOR &&
            reach->travelType != TRAVEL_FUNCBOB) {
            if (BotAdvanceAlongSegment(reach->start, reach->end, lookAhead, &travelled, target))
                return 1;
        }
        int next = BotNextReachability(reach->end, reach->areaNum, ms->lastGoalAreaNum, lastArea, goal,
                                       travelFlags, travelFlags);
        if (reach->areaNum == goal->areaNum) {
            BotAdvanceAlongSegment(reach->end, goal->origin, lookAhead, &travelled, target);
            return 1;
        }
        VectorCopy(reach->end, from);
        lastArea = reach->areaNum;
        r = next;
    }
    return 0;
}

int BotMoveVisiblePosition(const vector3_t origin, int areaNum, const botGoal_t *goal, int travelFlags,
                           vector3_t target)
{
    if (!origin || !goal || !target || !AAS_ValidArea(areaNum) || !AAS_ValidArea(goal->areaNum))
        return 0;
    vector3_t pos;
    VectorCopy(origin, pos);
    int lastArea = areaNum;
    static const vector3_t zero = { 0, 0, 0 };
    for (int i = 0; i < 20; i++) {
        if (areaNum == goal->areaNum)
            return 0;
        int r = BotNextReachability(pos, areaNum, goal->areaNum, lastArea, goal, travelFlags, travelFlags);
        const aasReachability_t *reach = AAS_ReachabilityRecord(r);
        if (!reach)
            return 0;
        botTrace_t trace;
        memset(&trace, 0, sizeof(trace));
        AAS_HostTrace(&trace, goal->origin, zero, zero, reach->start, goal->entityNum, AAS_MASK_PLAYERSOLID);
        if (trace.fraction >= 1) {
            VectorCopy(reach->start, target);
            return 1;
        }
        memset(&trace, 0, sizeof(trace));
        AAS_HostTrace(&trace, goal->origin, zero, zero, reach->end, goal->entityNum, AAS_MASK_PLAYERSOLID);
        if (trace.fraction >= 1 || reach->areaNum == goal->areaNum) {
            VectorCopy(reach->end, target);
            return 1;
        }
        lastArea = areaNum;
        areaNum = reach->areaNum;
        VectorCopy(reach->end, pos);
    }
    return 0;
}
