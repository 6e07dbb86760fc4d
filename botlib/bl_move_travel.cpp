// The travel handlers: each reachability's travel type turned into
// elementary actions, on the ground and in the air, with the primitives
// they share, the free movement along a direction, movers and the grapple.
#include <math.h>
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
#include "include/kest_rows.h"

#define HOOK_MODEL "models/weapons/grapple/hook/tris.md2"

static int hookModelIndex = -1; // -1: not asked yet

void BotResetHookModel(void)
{
    hookModelIndex = -1;
}

void BotClearMoveResult(botMoveResult_t *result)
{
    memset(result, 0, sizeof(*result));
}

// a - b with z cleared, normalised; the horizontal length.
static float BotHorDir(const vector3_t a, const vector3_t b, vector3_t dir)
{
    VectorSubtract(a, b, dir);
    dir[2] = 0;
    return VectorNormalize(dir);
}

static float BotDir(const vector3_t a, const vector3_t b, vector3_t dir, int horizontal)
{
    VectorSubtract(a, b, dir);
    if (horizontal)
        dir[2] = 0;
    return VectorNormalize(dir);
}

static void BotMove(const botMoveState_t *ms, const vector3_t dir, float speed)
{
    BotAction_SetMove(ms->client, dir, speed);
}

static float BotMin(float a, float b)
{
    return a < b ? a : b;
}

static int BotSwimming(const botMoveState_t *ms)
{
    return ms->moveFlags & MFL_SWIMMING;
}

// ---------------------------------------------------------------- primitives

void BotTestBlocked(botMoveState_t *ms, const vector3_t dir, int groundCheck, botMoveResult_t *result)
{
    vector3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(ms->presenceType == PRESENCE_CROUCH ? PRESENCE_CROUCH : PRESENCE_NORMAL, mins,
                                maxs);
    // Moving level, the box without its lowest step height and its top 10
    // units: a step it walks up or a low edge it ducks under is no block.
    vector3_t smins, smaxs;
    VectorCopy(mins, smins);
    VectorCopy(maxs, smaxs);
    if (fabsf(dir[2]) < 0.7f) {
        smins[2] += botmovesettings.stepHeight;
        smaxs[2] -= 10;
    }
    VectorAddScaled(ms->origin, 3, dir, end);
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    AAS_HostTrace(&trace, ms->origin, smins, smaxs, end, ms->entityNum, AAS_MASK_PLAYERSOLID_BODIES);
    // Only an entity blocks: the world's walls are the route's business.
    if (!trace.startSolid && trace.entityNum != ENTITYNUM_WORLD && trace.entityNum != ENTITYNUM_NONE) {
        result->blocked = 1;
        result->blockEntity = trace.entityNum;
        return;
    }
    // An area without links, or none at all (area 0), is no floor of the
    // navigation: a bot there may stand on top of an entity.
    if (groundCheck && aasworld->loaded && ms->areaNum >= 0 && ms->areaNum < aasworld->numAreas &&
        !AAS_AreaReachability(ms->areaNum)) {
        VectorCopy(ms->origin, end);
        end[2] -= 3;
        memset(&trace, 0, sizeof(trace));
        AAS_HostTrace(&trace, ms->origin, mins, maxs, end, ms->entityNum, AAS_MASK_PLAYERSOLID);
        if (!trace.startSolid && trace.entityNum != ENTITYNUM_WORLD && trace.entityNum != ENTITYNUM_NONE) {
            result->blocked = 1;
            result->blockEntity = trace.entityNum;
            result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
        }
    }
}

int BotGapAhead(const vector3_t origin, const vector3_t hordir, int entityNum)
{
    // The floor underfoot, looked for 60 units down: none is a gap here.
    vector3_t end;
    VectorCopy(origin, end);
    end[2] -= 60;
    aasTrace_t trace = AAS_TraceBoundingBox(origin, end, PRESENCE_CROUCH, entityNum);
    if (trace.fraction >= 1)
        return 1;
    float floor = trace.endPos[2] + 1;
    // Every 8 units ahead, from an origin's height over the floor so far,
    // down as deep as a barrier and 48 more: a floor more than a step and 8
    // units lower is a gap, but water or slime there makes none; any other
    // becomes the floor the next probe starts from.
    for (int d = 8; d <= 96; d += 8) {
        vector3_t start;
        VectorAddScaled(origin, (float)d, hordir, start);
        start[2] = floor + 24;
        VectorCopy(start, end);
        end[2] = floor + 24 - (botmovesettings.barrierHeight + 48);
        trace = AAS_TraceBoundingBox(start, end, PRESENCE_CROUCH, entityNum);
        if (trace.startSolid)
            continue;
        if (trace.endPos[2] < floor - botmovesettings.stepHeight - 8) {
            vector3_t below;
            VectorCopy(trace.endPos, below);
            below[2] -= 20;
            if (AAS_ContentsAtPoint(below) & (CONTENTS_SLIME | CONTENTS_WATER))
                return 0;
            return d;
        }
        floor = trace.endPos[2];
    }
    return 0;
}

// Three traces decide a barrier jump: room above for a barrier's height
// (more than a step), room across at that height for half a frame's move,
// and a top there higher than a step that the box comes down on.
int BotTryBarrierJump(botMoveState_t *ms, const vector3_t dir, float speed)
{
    vector3_t end;
    VectorCopy(ms->origin, end);
    end[2] += botmovesettings.barrierHeight;
    aasTrace_t up = AAS_TraceBoundingBox(ms->origin, end, PRESENCE_NORMAL, ms->entityNum);
    if (up.startSolid || up.endPos[2] - ms->origin[2] < botmovesettings.stepHeight)
        return 0;
    vector3_t hordir, top;
    VectorCopy(dir, hordir);
    hordir[2] = 0;
    VectorNormalize(hordir);
    VectorAddScaled(ms->origin, speed * ms->thinkTime * 0.5f, hordir, end);
    end[2] = up.endPos[2];
    VectorCopy(up.endPos, top);
    aasTrace_t across = AAS_TraceBoundingBox(top, end, PRESENCE_NORMAL, ms->entityNum);
    if (across.startSolid)
        return 0;
    VectorCopy(across.endPos, top);
    VectorCopy(across.endPos, end);
    end[2] = ms->origin[2];
    aasTrace_t down = AAS_TraceBoundingBox(top, end, PRESENCE_NORMAL, ms->entityNum);
    if (down.startSolid || down.fraction >= 1 || down.endPos[2] - ms->origin[2] < botmovesettings.stepHeight)
        return 0;
    BotAction_Jump(ms->client);
    BotMove(ms, hordir, speed);
    ms->moveFlags |= MFL_BARRIERJUMP;
    return 1;
}

// The fall is followed in steps of a tenth of a second for up to five
// seconds; where it passes the target's height the bot steers from that
// point toward the target, at 13 units a second per unit off (up to 32).
int BotAirSteer(const vector3_t origin, const vector3_t velocity, const vector3_t target, vector3_t dir,
                float *speed)
{
    vector3_t p, v;
    VectorCopy(origin, p);
    VectorScale(velocity, 0.1f, v);
    for (int i = 0; i < 50; i++) {
        v[2] -= botmovesettings.gravity * 0.01f;
        if (v[2] < 0 && p[2] + v[2] < target[2]) {
            float t = (target[2] - p[2]) / v[2];
            vector3_t at;
            VectorAddScaled(p, t, v, at);
            VectorSubtract(target, at, dir);
            float len = VectorNormalize(dir);
            if (len > 32)
                len = 32;
            *speed = 13 * len;
            return 1;
        }
        VectorAdd(p, v, p);
    }
    VectorClear(dir);
    *speed = 400;
    return 0;
}

// What ends a predicted free move as unsafe: lava, or a landing that hurts.
#define SE_UNSAFE    (SE_ENTERLAVA | SE_HITGROUNDDAMAGE)
// A jump's flight is followed to its landing, liquid or harm; a walk's two
// frames to liquid or harm.
#define SE_JUMP_ENDS (SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_UNSAFE)
#define SE_WALK_ENDS (SE_ENTERWATER | SE_ENTERSLIME | SE_UNSAFE)

// Whether a free move along hordir (with the box of presence, jumping as
// type says) is safe, by the movement prediction: a jump must land within 30
// frames, the move must meet no lava and no harmful landing, must not land
// before a gap, and must get at least half a frame's distance on.
static int BotFreeMoveSafe(const botMoveState_t *ms, const vector3_t hordir, float speed, int type,
                           int presence)
{
    vector3_t start, cmd;
    VectorCopy(ms->origin, start);
    start[2] += 0.5f;
    VectorScale(hordir, speed, cmd);
    aasPrediction_t move;
    if (type & MOVE_JUMP) {
        cmd[2] = 400;
        PredictMovement(&move, ms->entityNum, start, presence, 1, ms->velocity, cmd, 1, 30, 0.1f,
                        SE_JUMP_ENDS, 0, 0);
    } else {
        PredictMovement(&move, ms->entityNum, start, presence, 1, ms->velocity, cmd, 2, 2, 0.1f, SE_WALK_ENDS,
                        0, 0);
    }
    if ((type & MOVE_JUMP) && move.frames >= 30)
        return 0;
    if (move.stopEvent & SE_UNSAFE)
        return 0;
    if (move.stopEvent & SE_HITGROUND) {
        vector3_t vdir;
        VectorCopy(move.velocity, vdir);
        VectorNormalize(vdir);
        if (BotGapAhead(move.endPos, vdir, ms->entityNum) || BotGapAhead(move.endPos, hordir, ms->entityNum))
            return 0;
    }
    float dx = move.endPos[0] - ms->origin[0], dy = move.endPos[1] - ms->origin[1];
    return sqrtf(dx * dx + dy * dy) >= speed * ms->thinkTime * 0.5f;
}

int BotMoveAlongDirection(int moveState, const vector3_t dir, float speed, int type)
{
    botMoveState_t *ms = BotMoveStateFromHandle(moveState);
    if (!ms || !dir)
        return 0;
    if (AAS_PointInLiquid(ms->origin)) {
        vector3_t d;
        VectorCopy(dir, d);
        VectorNormalize(d);
        BotMove(ms, d, speed);
        return 1;
    }
    // In the air only a barrier jump past its rise is steered on.
    if (!(ms->moveFlags & MFL_ONGROUND)) {
        if ((ms->moveFlags & MFL_BARRIERJUMP) && ms->velocity[2] < 50)
            BotMove(ms, dir, speed);
        return 1;
    }
    if (BotTryBarrierJump(ms, dir, speed))
        return 1;
    ms->moveFlags &= ~MFL_BARRIERJUMP;
    // The box is the one the caller's type asks for, before a jump is added
    // for a gap.
    int presence = ((type & MOVE_CROUCH) && !(type & MOVE_JUMP)) ? PRESENCE_CROUCH : PRESENCE_NORMAL;
    vector3_t hordir;
    VectorCopy(dir, hordir);
    hordir[2] = 0;
    VectorNormalize(hordir);
    // A gap ahead is jumped.
    if (!(type & MOVE_JUMP) && BotGapAhead(ms->origin, hordir, ms->entityNum) > 0)
        type |= MOVE_JUMP;
    if (!BotFreeMoveSafe(ms, hordir, speed, type, presence))
        return 0;
    if (type & MOVE_JUMP)
        BotAction_Jump(ms->client);
    if (type & MOVE_CROUCH)
        BotAction_Crouch(ms->client);
    BotMove(ms, hordir, speed);
    return 1;
}

// ---------------------------------------------------------------- walking and jumping

// How far past point along dir the bot still stands on ground before a drop
// deeper than a step: 0 to 8 units, probed at 1, 2, 4 and 8; 16 when no such
// drop lies within 8 units (ground, a step down or a wall there).
static float BotRoomBeforeDrop(const botMoveState_t *ms, const vector3_t point, const vector3_t dir)
{
    int presence = ms->presenceType == PRESENCE_CROUCH ? PRESENCE_CROUCH : PRESENCE_NORMAL;
    float room = 0;
    for (float d = 1; d <= 8; d *= 2) {
        vector3_t p, below;
        VectorAddScaled(point, d, dir, p);
        // A unit up: a point within a trace's epsilon of the floor would
        // start in solid.
        p[2] += 1;
        if (AAS_StandingOnGround(p, presence, ms->entityNum)) {
            room = d;
            continue;
        }
        VectorCopy(p, below);
        below[2] -= botmovesettings.stepHeight + 8;
        aasTrace_t down = AAS_TraceBoundingBox(p, below, presence, ms->entityNum);
        return down.startSolid || down.fraction < 1 ? 16 : room;
    }
    return 16;
}

// 1 when the walk command wish (horizontal, units per second), predicted
// over one bot frame from the bot's origin at the given velocity, ends with
// the box over a drop deeper than a step.
static int BotFrameEndsOverDrop(const botMoveState_t *ms, const vector3_t velocity, const vector3_t wish)
{
    int presence = ms->presenceType == PRESENCE_CROUCH ? PRESENCE_CROUCH : PRESENCE_NORMAL;
    float frame = ms->thinkTime > 0 ? ms->thinkTime : 0.1f;
    aasPrediction_t move;
    PredictMovement(&move, ms->entityNum, ms->origin, presence, 1, velocity, wish, 1, 1, frame, SE_GAP, 0, 0);
    return (move.stopEvent & SE_GAP) != 0;
}

// The speed a bot brings decides where a frame ends more than what it asks
// in it: across a strip narrower than a frame's travel it is carried over
// the far edge. On a walk after which the route stays on the ground, a move
// whose predicted frame ends over a drop that the same move from rest keeps
// clear of is replaced by the first that the prediction keeps on the floor:
// the move with the bot's speed sideways of it cancelled, the move with all
// of its speed cancelled, or at last braking straight against that speed.
// A move that leads over the drop even from rest is the route's own and
// stays.
static void BotBrakeBeforeDrop(const botMoveState_t *ms, vector3_t dir, float *speed)
{
    const botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track || !track->walksOnReach || track->walksOnReach != ms->lastReachNum ||
        !(ms->moveFlags & MFL_ONGROUND))
        return;
    vector3_t v = { ms->velocity[0], ms->velocity[1], 0 }, wish;
    static const vector3_t rest = { 0, 0, 0 };
    if (VectorLength(v) < 1)
        return;
    VectorScale(dir, *speed, wish);
    wish[2] = 0;
    if (!BotFrameEndsOverDrop(ms, v, wish) || BotFrameEndsOverDrop(ms, rest, wish))
        return;
    vector3_t tries[3];
    float along = DotProduct(v, dir);
    VectorAddScaled(v, -along, dir, tries[0]);
    VectorSubtract(wish, tries[0], tries[0]);
    VectorSubtract(wish, v, tries[1]);
    VectorCopy(v, tries[2]);
    VectorNormalize(tries[2]);
    VectorScale(tries[2], -400, tries[2]);
    for (int i = 0; i < 3; i++) {
        tries[i][2] = 0;
        if (i < 2 && (VectorLength(tries[i]) < 1 || BotFrameEndsOverDrop(ms, v, tries[i])))
            continue;
        *speed = VectorNormalize(tries[i]);
        VectorCopy(tries[i], dir);
        return;
    }
}

// A move at a strip's edge: never faster than a walk slowing toward the
// gap ahead, nor than a walk when the bot walks, and braked before the speed
// it brings carries it over the drop.
static void BotMoveAtLip(botMoveState_t *ms, const vector3_t dir, float speed, botMoveResult_t *result)
{
    int gap = BotGapAhead(ms->origin, dir, ms->entityNum);
    if (gap > 0)
        speed = BotMin(speed, 40 + 2 * gap);
    if (ms->moveFlags & MFL_WALK) {
        BotAction_Walk(ms->client);
        speed = BotMin(speed, 200);
    }
    vector3_t move;
    VectorCopy(dir, move);
    BotBrakeBeforeDrop(ms, move, &speed);
    BotMove(ms, move, speed);
    VectorCopy(move, result->moveDir);
}

// Toward aim across a strip's edge (across: the direction from the strip's
// floor side to its drop): the speed across falls with the distance still
// to go, to a walk that the game's friction stops within a few units.
static void BotCrossSlowly(botMoveState_t *ms, const vector3_t aim, const vector3_t across,
                           botMoveResult_t *result)
{
    vector3_t toAim, dir;
    VectorSubtract(aim, ms->origin, toAim);
    float left = DotProduct(toAim, across);
    BotHorDir(aim, ms->origin, dir);
    float cosine = DotProduct(dir, across);
    float speedAcross = 40 + 3 * (left > 0 ? left : 0);
    BotMoveAtLip(ms, dir, cosine > speedAcross / 400 ? speedAcross / cosine : 400, result);
}

// A walk onto a strip narrower than the bot's box at the brink of a drop
// (the ground ends a few units past the link's end, across it), along
// which the route goes on walking: the bot crosses the edge at the link,
// to the middle of the strip's ground past its end, slowing its speed
// across, so that it comes onto the strip with little speed toward the
// drop. It aims along the link rather than at any other point of the
// strip's side: the strip's area may reach over the void, and only the
// link's own points are known to have floor. The strip and the link's
// start are remembered for the walk along it. Momentum across the edge
// would carry it over. 1 when that was the move.
static int BotWalkOntoLip(botMoveState_t *ms, const aasReachability_t *reach, float dist,
                          botMoveResult_t *result)
{
    botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track || track->walksOnReach != ms->lastReachNum || !(ms->moveFlags & MFL_ONGROUND) || dist > 128)
        return 0;
    vector3_t across;
    float length = BotHorDir(reach->end, reach->start, across);
    if (length < 1)
        return 0;
    float room = BotRoomBeforeDrop(ms, reach->end, across);
    if (room >= 16)
        return 0;
    track->lipArea = reach->areaNum;
    VectorCopy(across, track->lipAcross);
    VectorCopy(reach->start, track->lipEntry);
    // Into the strip by half the ground it has past the start.
    vector3_t aim;
    VectorAddScaled(reach->start, (length + room) * 0.5f, across, aim);
    BotCrossSlowly(ms, aim, across, result);
    return 1;
}

// How far inside the strip's floor side the walk along it keeps.
#define LIP_KEEP    2
// Within this many units along the strip of the start of a walk off it
// across its drop side, the bot crosses to that start.
#define LIP_ABREAST 8

// On the strip it walked onto, a walk that leaves it across its drop side
// (the link starts out toward the drop and leads on that way): the strip's
// area may reach over the void, and its drop side has floor only where the
// navigation says so, so the bot keeps two units inside the side it came
// in by (which borders floor) until abreast of the link's start, slowing on
// its way there so that it can turn, and only then crosses to it, slowly
// across as onto the strip. 1 when that was the move.
static int BotWalkAlongLip(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    const botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track || !track->lipArea || track->lipArea != ms->areaNum || !(ms->moveFlags & MFL_ONGROUND))
        return 0;
    const float *across = track->lipAcross;
    vector3_t link, fromEntry, toStart;
    VectorSubtract(reach->end, reach->start, link);
    VectorSubtract(reach->start, track->lipEntry, fromEntry);
    if (DotProduct(link, across) <= 0 || DotProduct(fromEntry, across) <= LIP_KEEP)
        return 0;
    // The way to the start along the strip.
    VectorSubtract(reach->start, ms->origin, toStart);
    toStart[2] = 0;
    vector3_t along;
    VectorAddScaled(toStart, -DotProduct(toStart, across), across, along);
    along[2] = 0;
    float ahead = VectorNormalize(along);
    if (ahead <= LIP_ABREAST) {
        BotCrossSlowly(ms, reach->end, across, result);
        return 1;
    }
    // Along the strip, slowing as it nears the start so that it can turn
    // there; across, back to the keeping line within a frame, against the
    // speed it already has across (the game's friction leaves it some).
    vector3_t fromEntryHere, wish;
    VectorSubtract(ms->origin, track->lipEntry, fromEntryHere);
    float out = DotProduct(fromEntryHere, across);
    float frame = ms->thinkTime > 0 ? ms->thinkTime : 0.1f;
    VectorScale(along, BotMin(400, 40 + 4 * ahead), wish);
    VectorAddScaled(wish, (LIP_KEEP - out) / frame - DotProduct(ms->velocity, across), across, wish);
    wish[2] = 0;
    float speed = VectorNormalize(wish);
    BotMoveAtLip(ms, wish, speed, result);
    return 1;
}

// On the strip it walked onto at the brink of a drop, the move along dir
// steers against the bot's own speed toward the drop, so that the bot
// keeps to the floor side.
static void BotKeepToLip(const botMoveState_t *ms, vector3_t dir, float *speed)
{
    const botMoveTrack_t *track = BotMoveTrack(ms);
    if (!track || !track->lipArea || track->lipArea != ms->areaNum || !(ms->moveFlags & MFL_ONGROUND))
        return;
    const float *across = track->lipAcross;
    vector3_t wish;
    VectorScale(dir, *speed, wish);
    float drift = DotProduct(ms->velocity, across);
    if (drift <= 0)
        return;
    VectorAddScaled(wish, -drift, across, wish);
    wish[2] = 0;
    *speed = VectorNormalize(wish);
    VectorCopy(wish, dir);
}

static void BotTravel_Walk(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    float dist = BotHorDir(reach->start, ms->origin, dir);
    BotTestBlocked(ms, dir, 1, result);
    if (BotWalkOntoLip(ms, reach, dist, result) || BotWalkAlongLip(ms, reach, result))
        return;
    // Near the start it heads for the end, so that it crosses over rather
    // than circling the start point.
    if (dist < 32)
        dist = BotHorDir(reach->end, ms->origin, dir);
    // Ducks just before an area only a crouch fits in.
    int presence = AAS_AreaPresenceType(reach->areaNum);
    if ((presence & PRESENCE_CROUCH) && !(presence & PRESENCE_NORMAL) && dist < 20)
        BotAction_Crouch(ms->client);
    // Slows down toward a gap ahead, the more the nearer it is.
    int gap = BotGapAhead(ms->origin, dir, ms->entityNum);
    float speed;
    if (ms->moveFlags & MFL_WALK) {
        BotAction_Walk(ms->client);
        speed = gap > 0 ? 20 + gap : 200;
    } else {
        speed = gap > 0 ? 40 + 2 * gap : 400;
    }
    BotKeepToLip(ms, dir, &speed);
    BotBrakeBeforeDrop(ms, dir, &speed);
    BotMove(ms, dir, speed);
    VectorCopy(dir, result->moveDir);
}

static void BotTravel_Crouch(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    BotHorDir(reach->end, ms->origin, dir);
    BotTestBlocked(ms, dir, 1, result);
    BotAction_Crouch(ms->client);
    BotMove(ms, dir, 400);
    VectorCopy(dir, result->moveDir);
}

static void BotTravel_BarrierJump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    float dist = BotHorDir(reach->start, ms->origin, dir);
    BotTestBlocked(ms, dir, 1, result);
    // At the barrier's foot it jumps toward the top; on the way it slows
    // over the last 60 units so that it arrives at the foot, not past it.
    if (dist < 9) {
        BotAction_Jump(ms->client);
        BotHorDir(reach->end, reach->start, dir);
        BotMove(ms, dir, 360);
    } else {
        BotMove(ms, dir, 6 * BotMin(dist, 60));
    }
    VectorCopy(dir, result->moveDir);
}

// In the air after the jump: while still rising fast nothing, then on
// toward a point 32 units past the link's end, onto the top.
static void BotFinish_BarrierJump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    if (ms->velocity[2] >= 250)
        return;
    vector3_t r, p, dir;
    BotHorDir(reach->end, reach->start, r);
    VectorAddScaled(reach->end, 32, r, p);
    float dist = BotHorDir(p, ms->origin, dir);
    BotTestBlocked(ms, dir, 1, result);
    BotMove(ms, dir, 6 * BotMin(dist, 60));
    VectorCopy(dir, result->moveDir);
}

// The run-up behind a jump's start, probed every 10 units: 2 units above
// the start inside the area the jump was chosen in, or else along the
// floor itself (a floor area can be thinner than 2 units, the point above
// then lying in the air) through that area and the areas the bot came
// through. The run-up areas beyond the start area are recorded so that
// the jump stays followed in them.
static int BotJumpRunUp(botMoveState_t *ms, const aasReachability_t *reach, const vector3_t back, int *behind)
{
    botMoveTrack_t *track = BotMoveTrack(ms);
    int areas[MOVE_TRAIL_AREAS] = { ms->reachAreaNum };
    int numAreas = 1, runDist = 0;
    for (int d = 10; d <= 80; d += 10) {
        vector3_t p;
        VectorAddScaled(reach->start, (float)d, back, p);
        p[2] = reach->start[2] + 2;
        int area = AAS_PointAreaNum(p);
        if (area != ms->reachAreaNum) {
            p[2] = reach->start[2] + 0.25f;
            area = AAS_PointAreaNum(p);
            if (area != ms->reachAreaNum && !BotCameThroughArea(ms, area))
                break;
            int known = 0;
            for (int i = 0; i < numAreas; i++)
                known |= areas[i] == area;
            if (!known) {
                if (numAreas == MOVE_TRAIL_AREAS)
                    break;
                areas[numAreas++] = area;
            }
        }
        runDist = d;
    }
    if (track && numAreas > 1) {
        track->runUpReach = ms->lastReachNum;
        memcpy(track->runUpAreas, areas, sizeof(areas));
    } else if (track && track->runUpReach == ms->lastReachNum) {
        track->runUpReach = 0;
    }
    *behind = numAreas > 1;
    return runDist;
}

static void BotTravel_Jump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t runStart, back;
    AAS_JumpRunStart(reach, runStart);
    BotHorDir(runStart, reach->start, back);
    // With a run-up through the areas behind the start area the bot took
    // the jump only on entering its start area, already near the ledge.
    int behind = 0;
    int runDist = BotJumpRunUp(ms, reach, back, &behind);
    VectorAddScaled(reach->start, (float)runDist, back, runStart);
    // Between the run-up point and the start (seen from the bot the two lie
    // in nearly opposite directions) it runs for the jump.
    vector3_t a, b, dir;
    float l1 = BotHorDir(ms->origin, reach->start, a);
    float l2 = BotHorDir(ms->origin, runStart, b);
    int between = DotProduct(a, b) < -0.8f;
    if (between && behind && ms->jumpReachNum != ms->lastReachNum) {
        // Not running yet: unless it already moves fast enough for the
        // jump, it goes back to the run-up point first.
        vector3_t across;
        float need = 0;
        AAS_JumpHorizontalSpeed(aassettings.jumpVelocity, reach->start, reach->end, &need);
        BotHorDir(reach->end, reach->start, across);
        between = DotProduct(ms->velocity, across) >= need;
    }
    if (between || l2 < 5) {
        // Within 32 units of the start the jump is asked for the next
        // frame, within 24 now, so that it leaves near the edge whatever
        // its speed.
        BotHorDir(reach->end, ms->origin, dir);
        if (l1 < 24)
            BotAction_Jump(ms->client);
        else if (l1 < 32)
            BotAction_JumpSoon(ms->client);
        BotMove(ms, dir, 600);
        ms->jumpReachNum = ms->lastReachNum;
    } else {
        BotHorDir(runStart, ms->origin, dir);
        BotMove(ms, dir, 5 * BotMin(l2, 80));
    }
    VectorCopy(dir, result->moveDir);
}

// In the air after the jump: on toward the end, but for the last 24 units
// once past it (a bot that overshot does not turn back in the air). A fall
// without the jump taken leaves the air to itself.
static void BotFinish_Jump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    if (!ms->jumpReachNum)
        return;
    vector3_t dir, r;
    float dist = BotHorDir(reach->end, ms->origin, dir);
    BotHorDir(reach->end, reach->start, r);
    if (DotProduct(r, dir) < -0.5f && dist < 24)
        return;
    BotMove(ms, dir, 800);
    VectorCopy(dir, result->moveDir);
}

static void BotTravel_Ladder(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    // On the ground away from the ladder: first to a point 24 units in
    // front of the start, then from within 32 of it toward the end, so that
    // it walks into the ladder squarely.
    if ((ms->moveFlags & MFL_ONGROUND) && !(ms->moveFlags & MFL_AGAINSTLADDER)) {
        vector3_t r, p;
        BotHorDir(reach->end, reach->start, r);
        VectorAddScaled(reach->start, -24, r, p);
        float dist = BotDir(p, ms->origin, dir, 0);
        if (dist < 32)
            dist = BotDir(reach->end, ms->origin, dir, 0);
        dir[2] = 0;
        BotMove(ms, dir, 200 + 4 * BotMin(dist, 50));
    } else {
        // On the ladder the view does the climbing: level along the climb
        // going up, turned back up the ladder going down, so that the bot
        // faces it; the ascend action holds it on.
        BotDir(reach->end, reach->start, dir, 0);
        vector3_t view;
        VectorCopy(dir, view);
        if (dir[2] >= 0)
            view[2] = 0;
        else
            VectorNegate(view);
        VectorToAngles(view, result->idealViewAngles);
        result->flags |= MOVERESULT_MOVEMENTVIEW;
        static const vector3_t zero = { 0, 0, 0 };
        BotMove(ms, zero, 0);
        BotAction_Ascend(ms->client);
    }
    VectorCopy(dir, result->moveDir);
}

// A walk off a ledge shorter than 20 units falls almost straight down
// from its start.
static int BotShortLedge(const aasReachability_t *reach)
{
    float dx = reach->end[0] - reach->start[0], dy = reach->end[1] - reach->start[1];
    return reach->travelType == TRAVEL_WALKOFFLEDGE && dx * dx + dy * dy < 20 * 20;
}

int BotEdgesToLedge(const botMoveState_t *ms, const aasReachability_t *reach)
{
    float dx = reach->start[0] - ms->origin[0], dy = reach->start[1] - ms->origin[1];
    return BotShortLedge(reach) && dx * dx + dy * dy < LEDGE_EDGING_DIST * LEDGE_EDGING_DIST;
}

// How far past the start of a short walk off a ledge the bot still falls,
// probed along dir: 1 to 16 units, 0 when ground lies 1 unit past it.
static float BotFallWindow(const botMoveState_t *ms, const vector3_t start, const vector3_t dir)
{
    float window = 0;
    for (float d = 1; d <= 16; d *= 2) {
        vector3_t p;
        VectorAddScaled(start, d, dir, p);
        if (AAS_StandingOnGround(p, ms->presenceType == PRESENCE_CROUCH ? PRESENCE_CROUCH : PRESENCE_NORMAL,
                                 ms->entityNum))
            break;
        window = d;
    }
    return window;
}

// The speed along dir at which the bot may step off a short walk off a
// ledge (the fall is straight down from its start): slow enough to stay
// inside a window narrower than a frame's move, and to come down on the
// landing before the far end of the area below. The bot's momentum
// carries it on past the edge, so it has to be slowed to this before.
static float BotLedgeSpeed(const botMoveState_t *ms, const aasReachability_t *reach, const vector3_t dir)
{
    float frame = ms->thinkTime > 0 ? ms->thinkTime : 0.1f;
    float speed = aassettings.maxVelocity;
    float window = BotFallWindow(ms, reach->start, dir);
    if (window < 16)
        speed = BotMin(speed, (window < 1 ? 1 : window) / frame);
    // Come down at least 16 units short of where the area below ends along
    // dir (a wall there stops the bot anyway).
    vector3_t from, to, points[8];
    int areas[8];
    VectorCopy(reach->end, from);
    from[2] += 1;
    VectorAddScaled(from, 1024, dir, to);
    int n = AAS_TraceAreas(from, to, areas, points, 8);
    for (int i = 0; i < n; i++) {
        if (areas[i] == reach->areaNum)
            continue;
        vector3_t far, d;
        VectorSubtract(points[i], reach->end, d);
        d[2] = 0;
        float length = VectorLength(d) - 16;
        VectorAddScaled(reach->end, length > 0 ? length : 0, dir, far);
        far[2] = reach->end[2];
        float land = 0;
        AAS_JumpHorizontalSpeed(0, reach->start, far, &land);
        speed = BotMin(speed, land);
        break;
    }
    // At least a unit a frame, or it would never leave the edge.
    return speed < 1 / frame ? 1 / frame : speed;
}

// Past the start (it lies behind the bot, within 72 units), over the edge
// along the link: at 100 units a second for a short drop, else at the
// speed that carries a fall from the start to the end; crouched.
static float BotStepOffLedge(const aasReachability_t *reach, const vector3_t r, float reachLen, vector3_t dir,
                             int client)
{
    float speed;
    VectorCopy(r, dir);
    VectorNormalize(dir);
    if (reachLen < 20) {
        speed = 100;
    } else if (!AAS_JumpHorizontalSpeed(0, reach->start, reach->end, &speed)) {
        speed = 400;
    }
    BotAction_Crouch(client);
    return speed;
}

// Toward the start, along h from dist units away: a long walk off slows
// over its last 128 units, a short one from 400 down to 144 over its last
// 64 and further to the speed it may leave the start at.
static float BotApproachLedge(const botMoveState_t *ms, const aasReachability_t *reach, const vector3_t h,
                              float dist, float reachLen, vector3_t dir)
{
    float speed;
    VectorCopy(h, dir);
    if (reachLen >= 20)
        speed = dist < 128 ? dist / 128 * 400 : 400;
    else
        speed = 144 + 4 * BotMin(dist, 64);
    // Slowed down over the last 128 units to the speed it may leave
    // the start at.
    if (reachLen < 20 && dist < 128)
        speed = BotMin(speed, BotLedgeSpeed(ms, reach, h) + dist / 128 * 400);
    return speed;
}

static void BotTravel_WalkOffLedge(botMoveState_t *ms, const aasReachability_t *reach,
                                   botMoveResult_t *result)
{
    vector3_t dir, r, h;
    VectorSubtract(reach->start, ms->origin, dir);
    BotTestBlocked(ms, dir, 1, result);
    VectorSubtract(reach->end, reach->start, r);
    r[2] = 0;
    float reachLen = VectorLength(r);
    float dist = BotHorDir(reach->start, ms->origin, h);
    float speed;
    if (dist < 72 && DotProduct(h, r) < 0)
        speed = BotStepOffLedge(reach, r, reachLen, dir, ms->client);
    else
        speed = BotApproachLedge(ms, reach, h, dist, reachLen, dir);
    BotTestBlocked(ms, dir, 1, result);
    BotMove(ms, dir, speed);
    VectorCopy(dir, result->moveDir);
}

// Falling: steered to land 16 units past the end (at the end when nearer),
// so that it comes down inside the area below rather than on its edge.
static void BotFinish_WalkOffLedge(botMoveState_t *ms, const aasReachability_t *reach,
                                   botMoveResult_t *result)
{
    vector3_t dir0, h, aim, dir;
    VectorSubtract(reach->end, ms->origin, dir0);
    BotTestBlocked(ms, dir0, 1, result);
    float dist = BotHorDir(reach->end, ms->origin, h);
    if (dist <= 16)
        VectorCopy(reach->end, aim);
    else
        VectorAddScaled(reach->end, 16, h, aim);
    float speed;
    if (!BotAirSteer(ms->origin, ms->velocity, aim, dir, &speed)) {
        VectorCopy(dir0, dir);
        dir[2] = 0;
        VectorNormalize(dir);
        speed = 400;
    }
    BotAction_Crouch(ms->client);
    BotMove(ms, dir, speed);
    VectorCopy(dir, result->moveDir);
}

static void BotTravel_Swim(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    BotDir(reach->start, ms->origin, dir, 0);
    BotTestBlocked(ms, dir, 1, result);
    BotMove(ms, dir, 400);
    VectorCopy(dir, result->moveDir);
    VectorToAngles(dir, result->idealViewAngles);
    result->flags |= MOVERESULT_SWIMVIEW;
}

static float BotRandomOffset(void)
{
    return 2 * (BotLib_Random() - 0.5f);
}

static void BotTravel_WaterJump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir, h;
    VectorSubtract(reach->end, ms->origin, dir);
    VectorCopy(dir, h);
    h[2] = 0;
    float dist = VectorLength(h);
    dir[2] += 15 + BotRandomOffset() * 40;
    VectorNormalize(dir);
    BotAction_Ascend(ms->client);
    if (dist < 40)
        BotAction_JumpForced(ms->client);
    VectorToAngles(dir, result->idealViewAngles);
    result->flags |= MOVERESULT_MOVEMENTVIEW;
    VectorCopy(dir, result->moveDir);
}

static void BotFinish_WaterJump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    if (ms->moveFlags & MFL_WATERJUMP)
        return;
    vector3_t below;
    VectorCopy(ms->origin, below);
    below[2] -= 32;
    if (!(AAS_ContentsAtPoint(below) & AAS_MASK_LIQUID))
        return;
    vector3_t dir;
    VectorSubtract(reach->end, ms->origin, dir);
    dir[0] += BotRandomOffset() * 10;
    dir[1] += BotRandomOffset() * 10;
    dir[2] += BotRandomOffset() * 10 + 70;
    BotMove(ms, dir, 400);
    VectorToAngles(dir, result->idealViewAngles);
    result->flags |= MOVERESULT_MOVEMENTVIEW;
    VectorCopy(dir, result->moveDir);
}

static void BotTravel_Teleport(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    if (ms->moveFlags & MFL_TELEPORTED)
        return;
    vector3_t dir;
    float dist = BotDir(reach->start, ms->origin, dir, !BotSwimming(ms));
    BotTestBlocked(ms, dir, 1, result);
    BotMove(ms, dir, dist < 30 ? 200 : 400);
    VectorCopy(dir, result->moveDir);
    if (BotSwimming(ms))
        result->flags |= MOVERESULT_SWIMVIEW;
}

static void BotTravel_RocketJump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    float dist = BotHorDir(reach->start, ms->origin, dir);
    if (dist < 5) {
        BotHorDir(reach->end, ms->origin, dir);
        BotAction_Jump(ms->client);
        BotAction_Fire(ms->client);
        BotMove(ms, dir, 800);
        ms->jumpReachNum = ms->lastReachNum;
    } else {
        BotMove(ms, dir, 5 * BotMin(dist, 80));
    }
    VectorToAngles(dir, result->idealViewAngles);
    result->idealViewAngles[0] = 90;
    BotAction_SetView(ms->client, result->idealViewAngles);
    result->flags |= MOVERESULT_MOVEMENTVIEWSET;
    BotAction_SetWeapon(ms->client, 5);
    result->flags |= MOVERESULT_MOVEMENTWEAPON;
    result->weapon = 5;
    VectorCopy(dir, result->moveDir);
}

static void BotFinish_RocketJump(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    if (!ms->jumpReachNum)
        return;
    vector3_t dir;
    BotHorDir(reach->end, ms->origin, dir);
    BotMove(ms, dir, 800);
    VectorCopy(dir, result->moveDir);
}

static void BotTravel_JumpPad(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    BotHorDir(reach->start, ms->origin, dir);
    BotTestBlocked(ms, dir, 1, result);
    BotMove(ms, dir, 400);
    VectorCopy(dir, result->moveDir);
}

static void BotFinish_JumpPad(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    float speed;
    if (!BotAirSteer(ms->origin, ms->velocity, reach->end, dir, &speed)) {
        BotHorDir(reach->end, ms->origin, dir);
        speed = 400;
    }
    BotTestBlocked(ms, dir, 1, result);
    BotMove(ms, dir, speed);
    VectorCopy(dir, result->moveDir);
}

// ---------------------------------------------------------------- movers

static int BotMoverModel(const aasReachability_t *reach)
{
    return reach->faceNum & 0xffff;
}

// The mover's model bounds and its current origin; 0 when no entity has
// the model (the message is printed).
static int BotMoverPlace(int model, vector3_t mins, vector3_t maxs, vector3_t origin)
{
    static const vector3_t angles = { 0, 0, 0 };
    vector3_t modelOrigin;
    AAS_ModelBounds(model, angles, mins, maxs, modelOrigin);
    if (!AAS_MoverOrigin(model, origin)) {
        botimport.Print(BOTPRINT_MESSAGE, "no entity with model %d\n", model);
        VectorCopy(modelOrigin, origin);
        return 0;
    }
    return 1;
}

int BotStandsOnMover(const vector3_t origin, int entityNum, const aasReachability_t *reach)
{
    int model = BotMoverModel(reach);
    vector3_t mins, maxs, mo;
    if (!BotMoverPlace(model, mins, maxs, mo))
        return 0;
    for (int i = 0; i < 2; i++) {
        if (origin[i] > mo[i] + maxs[i] + 16 || origin[i] < mo[i] + mins[i] - 16)
            return 0;
    }
    static const vector3_t bmins = { -16, -16, -8 }, bmaxs = { 16, 16, 8 };
    vector3_t start, end;
    VectorCopy(origin, start);
    start[2] += 24;
    VectorCopy(origin, end);
    end[2] -= 48;
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    AAS_HostTrace(&trace, start, bmins, bmaxs, end, entityNum, AAS_MASK_PLAYERSOLID);
    return !trace.startSolid && !trace.allSolid && trace.entityNum != ENTITYNUM_NONE &&
           trace.entityNum >= 0 && AAS_EntityModelNum(trace.entityNum) == model;
}

int BotMoverIsDown(const aasReachability_t *reach)
{
    vector3_t mins, maxs, mo;
    if (!BotMoverPlace(BotMoverModel(reach), mins, maxs, mo))
        return 0;
    return mo[2] + maxs[2] < reach->start[2];
}

void BotMoverBottomCenter(const aasReachability_t *reach, vector3_t point)
{
    vector3_t mins, maxs, mo;
    BotMoverPlace(BotMoverModel(reach), mins, maxs, mo);
    for (int i = 0; i < 3; i++)
        point[i] = mo[i] + (mins[i] + maxs[i]) * 0.5f;
    point[2] = reach->start[2];
}

void BotFuncBobStartEnd(const aasReachability_t *reach, vector3_t start, vector3_t end, vector3_t origin)
{
    int model = BotMoverModel(reach);
    static const vector3_t angles = { 0, 0, 0 };
    vector3_t mins, maxs, modelOrigin, mo;
    AAS_ModelBounds(model, angles, mins, maxs, modelOrigin);
    if (!AAS_MoverOrigin(model, mo)) {
        botimport.Print(BOTPRINT_MESSAGE, "BotFuncBobStartEnd: no entity with model %d\n", model);
        VectorClear(start);
        VectorClear(end);
        VectorClear(origin);
        return;
    }
    vector3_t mid;
    for (int i = 0; i < 3; i++)
        mid[i] = (mins[i] + maxs[i]) * 0.5f;
    VectorCopy(mid, start);
    VectorCopy(mid, end);
    // The link packs the mover: its model in the face number's low half,
    // its spawn flags (which name the axis it moves along) in the high
    // half, and its two positions along that axis in the edge number's
    // halves.
    int spawnFlags = (reach->faceNum >> 16) & 0xffff;
    int axis = (spawnFlags & 1) ? 0 : (spawnFlags & 2) ? 1 : 2;
    start[axis] = (float)(short)((reach->edgeNum >> 16) & 0xffff);
    end[axis] = (float)(short)(reach->edgeNum & 0xffff);
    VectorCopy(mid, origin);
    origin[axis] = mo[axis] + mid[axis];
}

// Steps toward the exit when close to it; 1 when that was the step.
static int BotMoverExit(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t v;
    VectorSubtract(reach->end, ms->origin, v);
    float len = VectorLength(v);
    if (len >= 64)
        return 0;
    float speed = 6 * BotMin(len, 60);
    if ((BotSwimming(ms) || !BotTryBarrierJump(ms, v, 50)) && speed > 5)
        BotMove(ms, v, speed);
    VectorCopy(v, result->moveDir);
    if (BotSwimming(ms))
        result->flags |= MOVERESULT_SWIMVIEW;
    ms->reachTimeout = 0;
    return 1;
}

static void BotMoverWait(botMoveState_t *ms, const vector3_t d1, float l1, botMoveResult_t *result)
{
    BotTestBlocked(ms, d1, 0, result);
    float speed = 6 * BotMin(l1, 60);
    if (!BotSwimming(ms) && !BotTryBarrierJump(ms, d1, 50) && speed > 5)
        BotMove(ms, d1, speed);
    VectorCopy(d1, result->moveDir);
    if (BotSwimming(ms))
        result->flags |= MOVERESULT_SWIMVIEW;
    result->type = 1;
    result->flags |= MOVERESULT_WAITING;
}

static void BotMoverBoard(botMoveState_t *ms, const aasReachability_t *reach, vector3_t d1, float l1,
                          botMoveResult_t *result)
{
    vector3_t bottom, d2;
    BotMoverBottomCenter(reach, bottom);
    float l2 = BotDir(bottom, ms->origin, d2, !BotSwimming(ms));
    const float *d = d1;
    float l = l1;
    if (l1 < 20 || l2 < l1 || DotProduct(d2, d1) < 0) {
        d = d2;
        l = l2;
    }
    BotTestBlocked(ms, d, 0, result);
    if (!BotSwimming(ms) && !BotTryBarrierJump(ms, d, 50))
        BotMove(ms, d, 6 * BotMin(l, 60));
    VectorCopy(d, result->moveDir);
    if (BotSwimming(ms))
        result->flags |= MOVERESULT_SWIMVIEW;
}

static void BotRideToCenter(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result,
                            float near)
{
    vector3_t bottom, dir;
    BotMoverBottomCenter(reach, bottom);
    float dist = BotHorDir(bottom, ms->origin, dir);
    if (dist > near)
        BotMove(ms, dir, 4 * BotMin(dist, 100));
    VectorCopy(dir, result->moveDir);
}

static void BotStepOff(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t dir;
    BotHorDir(reach->end, ms->origin, dir);
    if (!BotTryBarrierJump(ms, dir, 100))
        BotMove(ms, dir, 400);
    VectorCopy(dir, result->moveDir);
}

// On the platform: it steps off once within a barrier's height of the
// end's level, and keeps to the middle while riding. Off it: it steps out
// near the end, waits while the platform is up, and boards it when down.
static void BotTravel_Elevator(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    if (BotStandsOnMover(ms->origin, ms->entityNum, reach)) {
        if (fabsf((float)(int)(ms->origin[2] - reach->end[2])) < botmovesettings.barrierHeight)
            BotStepOff(ms, reach, result);
        else
            BotRideToCenter(ms, reach, result, 10);
        return;
    }
    if (BotMoverExit(ms, reach, result))
        return;
    vector3_t d1;
    float l1 = BotDir(reach->start, ms->origin, d1, !BotSwimming(ms));
    if (!BotMoverIsDown(reach))
        BotMoverWait(ms, d1, l1, result);
    else
        BotMoverBoard(ms, reach, d1, l1, result);
}

static void BotFinish_Elevator(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t bottom, b, t;
    BotMoverBottomCenter(reach, bottom);
    VectorSubtract(bottom, ms->origin, b);
    VectorSubtract(reach->end, ms->origin, t);
    if (fabsf(t[2]) <= fabsf(b[2])) {
        VectorNormalize(t);
        BotMove(ms, t, 300);
    } else {
        VectorNormalize(b);
        BotMove(ms, b, 300);
    }
}

static void BotTravel_FuncBob(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t start, end, mo, v;
    BotFuncBobStartEnd(reach, start, end, mo);
    if (BotStandsOnMover(ms->origin, ms->entityNum, reach)) {
        VectorSubtract(mo, end, v);
        if (VectorLength(v) >= 24)
            BotRideToCenter(ms, reach, result, 10);
        else
            BotStepOff(ms, reach, result);
        return;
    }
    if (BotMoverExit(ms, reach, result))
        return;
    vector3_t d1;
    float l1 = BotDir(reach->start, ms->origin, d1, !BotSwimming(ms));
    VectorSubtract(mo, start, v);
    if (VectorLength(v) > 16)
        BotMoverWait(ms, d1, l1, result);
    else
        BotMoverBoard(ms, reach, d1, l1, result);
}

static void BotFinish_FuncBob(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    vector3_t start, end, mo, v, dir;
    BotFuncBobStartEnd(reach, start, end, mo);
    VectorSubtract(mo, end, v);
    if (VectorLength(v) >= 16) {
        vector3_t bottom;
        BotMoverBottomCenter(reach, bottom);
        float dist = BotDir(bottom, ms->origin, dir, !BotSwimming(ms));
        if (dist > 5)
            BotMove(ms, dir, 4 * BotMin(dist, 100));
        return;
    }
    float dist = BotDir(reach->end, ms->origin, dir, !BotSwimming(ms));
    float speed = 6 * BotMin(dist, 60);
    if (speed > 5)
        BotMove(ms, dir, speed);
    VectorCopy(dir, result->moveDir);
    if (BotSwimming(ms))
        result->flags |= MOVERESULT_SWIMVIEW;
}

// ---------------------------------------------------------------- grapple

int BotGrappleHookState(botMoveState_t *ms, const aasReachability_t *reach)
{
    if (BotLibVar_RequireNumber("laserhook", "0"))
        return 0;
    if (hookModelIndex < 0)
        hookModelIndex = AAS_ModelIndexForName(HOOK_MODEL);
    // Index 0 is every entity without a model: there is no hook to see.
    if (hookModelIndex <= 0)
        return 0;
    for (int ent = AAS_NextValidEntity(0); ent; ent = AAS_NextValidEntity(ent)) {
        aasEntityInfo_t info;
        AAS_EntityInfo(ent, &info);
        if (info.modelIndex != hookModelIndex)
            continue;
        if (!VectorCompare(info.origin, info.oldOrigin))
            return 1;
        vector3_t d;
        VectorSubtract(reach->end, info.origin, d);
        if (VectorLength(d) < 32)
            return 2;
    }
    return 0;
}

void BotGrappleRelease(botMoveState_t *ms)
{
    const aasReachability_t *reach = AAS_ReachabilityRecord(ms->lastReachNum);
    if (reach && reach->travelType == TRAVEL_GRAPPLE)
        return;
    if ((ms->moveFlags & MFL_GRAPPLE_OUT) || ms->grappleSeenTime) {
        BotAction_Command(ms->client, "hookoff");
        ms->grappleSeenTime = 0;
        ms->moveFlags &= ~MFL_GRAPPLE_OUT;
    }
}

static void BotGrappleLetGo(botMoveState_t *ms)
{
    BotAction_Command(ms->client, "hookoff");
    ms->moveFlags &= ~MFL_GRAPPLE_OUT;
    ms->moveFlags |= MFL_GRAPPLE_RELEASED;
    ms->reachTimeout = 0;
}

static void BotTravel_Grapple(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    float now = AAS_WorldTime();
    if (ms->moveFlags & MFL_GRAPPLE_RELEASED) {
        BotAction_Command(ms->client, "hookoff");
        ms->moveFlags &= ~MFL_GRAPPLE_OUT;
        return;
    }
    // Not fired yet: to the start, looking at the end; fired once there and
    // aimed within 2 degrees. A bot that left the link's area gives the
    // link up.
    if (!(ms->moveFlags & MFL_GRAPPLE_OUT)) {
        ms->grappleSeenTime = now;
        vector3_t dir, eye, view;
        float dist = BotDir(reach->start, ms->origin, dir, !BotSwimming(ms));
        VectorAdd(ms->origin, ms->viewOffset, eye);
        VectorSubtract(reach->end, eye, view);
        VectorToAngles(view, result->idealViewAngles);
        result->flags |= MOVERESULT_MOVEMENTVIEW;
        if (dist < 5 && fabsf(BotAngleDelta(result->idealViewAngles[0], ms->viewAngles[0])) < 2 &&
            fabsf(BotAngleDelta(result->idealViewAngles[1], ms->viewAngles[1])) < 2) {
            BotAction_Command(ms->client, "hookon");
            ms->lastGrappleDist = 999999;
            ms->moveFlags |= MFL_GRAPPLE_OUT;
        } else {
            BotTestBlocked(ms, dir, 1, result);
            BotMove(ms, dir, dist < 70 ? 4 * dist : 400);
            VectorCopy(dir, result->moveDir);
        }
        int areaNum = AAS_PointAreaNum(ms->origin);
        if (areaNum && areaNum != ms->reachAreaNum)
            ms->reachTimeout = 0;
        return;
    }
    // The hook is out. It is kept while it flies, or while it pulls the
    // bot at least 2 units nearer the end a step; within 48 units of the
    // end the bot lets go once it no longer comes a unit nearer. A hook that
    // has neither flown nor pulled so for 0.4 seconds is let go.
    int state = BotGrappleHookState(ms, reach);
    float dx = reach->end[0] - ms->origin[0], dy = reach->end[1] - ms->origin[1];
    float d = sqrtf(dx * dx + dy * dy);
    if (state && d >= 48) {
        if (state == 1 || d <= ms->lastGrappleDist - 2) {
            ms->grappleSeenTime = now;
            ms->lastGrappleDist = d;
            return;
        }
    } else if (state) {
        if (ms->lastGrappleDist - d < 1)
            BotGrappleLetGo(ms);
        ms->lastGrappleDist = d;
        return;
    }
    if (ms->grappleSeenTime < now - 0.4f)
        BotGrappleLetGo(ms);
    else
        ms->lastGrappleDist = d;
}

// ---------------------------------------------------------------- helpers without callers

// A walk straight at the link's end, slowing within 100 units of it.
void BotTravel_WalkToEnd(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    BotClearMoveResult(result);
    vector3_t dir;
    float dist = BotHorDir(reach->end, ms->origin, dir);
    BotMove(ms, dir, 3 * BotMin(dist, 100));
    VectorCopy(dir, result->moveDir);
}

void BotFinish_Nothing(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    BotClearMoveResult(result);
}

int BotLineIntersection2D(const vector3_t p1, const vector3_t p2, const vector3_t p3, const vector3_t p4,
                          vector3_t out)
{
    float d1x = p2[0] - p1[0], d1y = p2[1] - p1[1];
    float d2x = p4[0] - p3[0], d2y = p4[1] - p3[1];
    float det = d2x * d1y - d2y * d1x;
    if (det == 0)
        return 0;
    float a = d2x * p3[1] - d2y * p3[0], b = d1x * p1[1] - d1y * p1[0];
    out[0] = (float)(int)((a * d1x - b * d2x) / det);
    out[1] = (float)(int)((a * d1y - b * d2y) / det);
    return 1;
}

// ---------------------------------------------------------------- dispatch

typedef void (*botTravelHandler_t)(botMoveState_t *ms, const aasReachability_t *reach,
                                   botMoveResult_t *result);

typedef struct {
    travelType_t type;
    botTravelHandler_t travel; // null: no move, BotTravel answers 0
    botTravelHandler_t finish; // null: a cleared result
    // Seconds a link is followed before it is chosen anew: time enough for
    // its move to finish, so that a bot stuck on it gives it up. 0: no move
    // of its own, 8 after an error print.
    int timeLimit;
} botTravelRow_t;

// One row per travel type, at its type; unsized, so that a type without
// its row is a count the check refuses.
static constexpr botTravelRow_t bot_travelRows[] = {
    { TRAVEL_NONE, nullptr, nullptr, 0 },
    { TRAVEL_INVALID, nullptr, nullptr, 0 },
    { TRAVEL_WALK, BotTravel_Walk, BotTravel_Walk, 5 },
    { TRAVEL_CROUCH, BotTravel_Crouch, nullptr, 5 },
    { TRAVEL_BARRIERJUMP, BotTravel_BarrierJump, BotFinish_BarrierJump, 5 },
    { TRAVEL_JUMP, BotTravel_Jump, BotFinish_Jump, 5 },
    { TRAVEL_LADDER, BotTravel_Ladder, BotTravel_Ladder, 6 },
    { TRAVEL_WALKOFFLEDGE, BotTravel_WalkOffLedge, BotFinish_WalkOffLedge, 5 },
    { TRAVEL_SWIM, BotTravel_Swim, BotTravel_Swim, 5 },
    { TRAVEL_WATERJUMP, BotTravel_WaterJump, BotFinish_WaterJump, 5 },
    { TRAVEL_TELEPORT, BotTravel_Teleport, nullptr, 5 },
    { TRAVEL_ELEVATOR, BotTravel_Elevator, BotFinish_Elevator, 10 },
    { TRAVEL_ROCKETJUMP, BotTravel_RocketJump, BotFinish_RocketJump, 6 },
    { TRAVEL_BFGJUMP, nullptr, nullptr, 0 },
    { TRAVEL_GRAPPLE, BotTravel_Grapple, BotTravel_Grapple, 8 },
    { TRAVEL_DOUBLEJUMP, nullptr, nullptr, 0 },
    { TRAVEL_RAMPJUMP, nullptr, nullptr, 0 },
    { TRAVEL_STRAFEJUMP, nullptr, nullptr, 0 },
    { TRAVEL_JUMPPAD, BotTravel_JumpPad, BotFinish_JumpPad, 10 },
    { TRAVEL_FUNCBOB, BotTravel_FuncBob, BotFinish_FuncBob, 10 },
};
KEST_CHECK_INDEXED_ROWS(bot_travelRows, TRAVEL_NUM_TYPES, &botTravelRow_t::type);

// The row of a link's type; null for a type without a move.
static const botTravelRow_t *BotTravelRow(int travelType)
{
    if (travelType < 0 || travelType >= TRAVEL_NUM_TYPES || !bot_travelRows[travelType].travel)
        return nullptr;
    return &bot_travelRows[travelType];
}

int BotReachTimeLimit(const aasReachability_t *reach)
{
    const botTravelRow_t *e = BotTravelRow(reach->travelType);
    if (!e) {
        botimport.Print(BOTPRINT_ERROR, "travel type %d not implemented yet\n", reach->travelType);
        return 8;
    }
    return e->timeLimit;
}

int BotTravel(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    BotClearMoveResult(result);
    const botTravelRow_t *e = BotTravelRow(reach->travelType);
    if (!e)
        return 0;
    e->travel(ms, reach, result);
    return 1;
}

int BotFinishTravel(botMoveState_t *ms, const aasReachability_t *reach, botMoveResult_t *result)
{
    BotClearMoveResult(result);
    const botTravelRow_t *e = BotTravelRow(reach->travelType);
    if (!e)
        return 0;
    if (e->finish)
        e->finish(ms, reach, result);
    return 1;
}
