// Movement physics: the physics settings, the player-box prediction frame
// by frame over the navigation world (gravity, friction, acceleration,
// stepping, sliding and the stop events), and the small tests and jump
// computations the movement and reachability code share.
#include <math.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_debug.h"
#include "botlib/aas_local.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// A module may ask for any frame count; one call stays bounded.
#define AAS_MAX_PREDICT_FRAMES 1000

// Set as a world loads; the worlds' shutdown clears them.
aasPhysicsSettings_t aassettings;

void AAS_InitPhysicsSettings(void)
{
    aasPhysicsSettings_t *s = &aassettings;
    s->liquidFriction = 6;
    s->stopSpeed = 100;
    s->gravity = 800;
    s->groundFriction = 1;
    s->liquidGravity = 400;
    s->maxVelocity = 320;
    s->maxWalkVelocity = 300;
    s->maxCrouchVelocity = 100;
    s->maxSwimVelocity = 150;
    s->walkAccelerate = 10;
    s->airAccelerate = 1;
    s->swimAccelerate = 4;
    s->maxStepHeight = 18;
    s->maxSteepness = 0.7f;
    s->maxWaterJump = 17;
    s->maxBarrier = 44.7625f;
    s->jumpVelocity = 270;
}

int AAS_PointInLiquid(const vector3_t point)
{
    if (!point || !botimport.PointContents)
        return 0;
    vector3_t p;
    VectorCopy(point, p);
    p[2] -= 2;
    return (botimport.PointContents(p) & AAS_MASK_LIQUID) ? 1 : 0;
}

void AAS_FrictionVelocity(vector3_t velocity, float friction, float stopSpeed, float frameTime)
{
    float speed = sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
    if (!speed)
        return;
    float control = speed < stopSpeed ? stopSpeed : speed;
    float newSpeed = speed - frameTime * control * friction;
    if (newSpeed < 0)
        newSpeed = 0;
    newSpeed /= speed;
    velocity[0] *= newSpeed;
    velocity[1] *= newSpeed;
}

void AAS_AccelerateVelocity(vector3_t velocity, float frameTime, const vector3_t wishDir, float wishSpeed,
                            float accel)
{
    float add = wishSpeed - DotProduct(velocity, wishDir);
    if (add <= 0)
        return;
    float step = accel * frameTime * wishSpeed;
    if (step > add)
        step = add;
    for (int i = 0; i < 3; i++)
        velocity[i] += step * wishDir[i];
}

int AAS_StandingOnGround(const vector3_t origin, int presenceType, int passEntity)
{
    vector3_t end;
    VectorCopy(origin, end);
    end[2] -= 10;
    aasTrace_t trace = AAS_TraceBoundingBox(origin, end, presenceType, passEntity);
    if (trace.startSolid || trace.fraction >= 1 || origin[2] - trace.endPos[2] > 10)
        return 0;
    const aasPlane_t *plane = AAS_PlaneByNumber(trace.planeNum);
    return plane && plane->normal[2] >= aassettings.maxSteepness;
}

int AAS_TouchingLadder(const vector3_t origin, int fallbackArea)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded)
        return 0;
    static const float offsets[5][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { -1, 1 }, { -1, -1 } };
    int areaNum = 0;
    for (int i = 0; i < 5 && !areaNum; i++) {
        vector3_t p = { origin[0] + offsets[i][0], origin[1] + offsets[i][1], origin[2] };
        areaNum = AAS_PointAreaNum(p);
    }
    if (!areaNum)
        areaNum = fallbackArea;
    if (areaNum <= 0 || areaNum >= w->numAreas)
        return 0;
    const aasAreaSettings_t *s = &w->areaSettings[areaNum];
    if (!(s->areaFlags & AREA_LADDER) || !(s->presenceType & PRESENCE_NORMAL))
        return 0;
    const aasArea_t *area = &w->areas[areaNum];
    for (int i = 0; i < area->numFaces; i++) {
        int index = area->firstFace + i;
        if (index < 0 || index >= w->faceIndexSize)
            break;
        int faceNum = w->faceIndex[index];
        int absFace = faceNum < 0 ? -faceNum : faceNum;
        if (absFace >= w->numFaces)
            continue;
        const aasFace_t *face = &w->faces[absFace];
        if (!(face->faceFlags & FACE_LADDER))
            continue;
        const aasPlane_t *plane = AAS_PlaneByNumber(face->planeNum ^ (faceNum < 0 ? 1 : 0));
        if (!plane)
            continue;
        int dist = (int)(DotProduct(plane->normal, origin) - plane->dist);
        if (dist < 3 && dist > -3 && AAS_PointWithinFace(absFace, origin, 0.1f))
            return 1;
    }
    return 0;
}

int AAS_SettleOnFloor(vector3_t origin, const vector3_t mins, const vector3_t maxs)
{
    vector3_t end;
    VectorCopy(origin, end);
    end[2] -= 100;
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    AAS_HostTrace(&trace, origin, mins, maxs, end, 0, CONTENTS_SOLID);
    if (trace.startSolid)
        return 0;
    VectorCopy(trace.endPos, origin);
    return 1;
}

// ---------------------------------------------------------------- prediction

static void AAS_ClipAgainstPlane(vector3_t v, const vector3_t normal)
{
    for (int i = 0; i < 3; i++)
        v[i] -= normal[i] * DotProduct(v, normal);
}

static int AAS_FinishPrediction(aasPrediction_t *r, const vector3_t pos, const vector3_t v, float frameTime,
                                const aasTrace_t *trace, int presenceType, int event, float contents,
                                int frame)
{
    VectorCopy(pos, r->endPos);
    VectorScale(v, 1 / frameTime, r->velocity);
    if (trace)
        r->trace = *trace;
    else
        memset(&r->trace, 0, sizeof(r->trace));
    r->presenceType = presenceType;
    r->stopEvent = event;
    r->endContents = contents;
    r->frames = frame;
    r->time = frame * frameTime;
    return 1;
}

// What a prediction was asked for, the same in every frame.
typedef struct {
    int entityNum;
    const float *cmdMove;
    int cmdFrames;
    float frameTime;
    int stopEvent;
    int stopAreaNum;
    int visualize;
} aasPredictAsk_t;

// The predicted box between frames.
typedef struct {
    vector3_t pos;
    // The move of one frame; the rules in units per second (friction,
    // acceleration) see it scaled back to a velocity.
    vector3_t v;
    int presenceType;
    int onGround;
    // The frame the command jumped in; -1 before any jump.
    int lastJumpFrame;
    // Whether a command frame crouched: the box then stays crouched.
    int crouched;
    // The last trace of the frame's move.
    aasTrace_t trace;
} aasPredictBox_t;

// What a frame's move leaves the prediction with.
#define PREDICT_GOES_ON 0
#define PREDICT_STOPPED 1 // at a stop event, the result filled
#define PREDICT_WEDGED  2 // the prediction gives up

// Gravity's change of the frame's move, the speed it takes in a frame times
// a frame: the second factor is the tenth of a second the library's callers
// pass. On the ground or swimming friction follows. Gives that change.
static float AAS_PredictGravityAndFriction(aasPredictBox_t *b, float frameTime, int swimming)
{
    const aasPhysicsSettings_t *ps = &aassettings;
    float g = (swimming ? ps->liquidGravity : ps->gravity) * frameTime * 0.1f;
    b->v[2] -= g;
    if (b->onGround || swimming) {
        float friction = swimming ? ps->liquidFriction : ps->groundFriction;
        vector3_t vv;
        VectorScale(b->v, 1 / frameTime, vv);
        AAS_FrictionVelocity(vv, friction, ps->stopSpeed, frameTime);
        VectorScale(vv, frameTime, b->v);
    }
    return g;
}

// The command of frame n: it holds for its first frames only, after them
// the box coasts. g is the frame's gravity change. A box that starts
// crouched keeps its box while the command holds, as the bot keeps its
// stance; once the box coasts it stands up where the standing box fits,
// unless the command crouched it.
static void AAS_PredictCommand(aasPredictBox_t *b, const aasPredictAsk_t *a, int n, int swimming, float g)
{
    const aasPhysicsSettings_t *ps = &aassettings;
    if (n < a->cmdFrames) {
        int crouch = 0;
        vector3_t wish;
        VectorCopy(a->cmdMove, wish);
        float cap = ps->maxWalkVelocity, accel = ps->airAccelerate;
        if (b->onGround) {
            // The command's vertical part: far down crouches, up jumps (a
            // jump's own frame accelerates as in the air).
            if (a->cmdMove[2] < -300) {
                crouch = 1;
                cap = ps->maxCrouchVelocity;
            }
            if (!swimming && a->cmdMove[2] > 1) {
                // The jump replaces the frame's rise: its speed's move less
                // this frame's gravity, counted whole where a real frame
                // loses half of it; the 5 units more bring the first frame
                // near the 23 units a jump rises in a tenth of a second.
                b->v[2] = ps->jumpVelocity * a->frameTime - g + 5;
                b->lastJumpFrame = n;
            } else {
                accel = ps->walkAccelerate;
            }
        }
        // Only a swimmer moves up or down by wish; on land it is level.
        if (swimming) {
            cap = ps->maxSwimVelocity;
            accel = ps->swimAccelerate;
        } else {
            wish[2] = 0;
        }
        float wishSpeed = VectorNormalize(wish);
        if (wishSpeed > cap)
            wishSpeed = cap;
        vector3_t vv;
        VectorScale(b->v, 1 / a->frameTime, vv);
        AAS_AccelerateVelocity(vv, a->frameTime, wish, wishSpeed, accel);
        VectorScale(vv, a->frameTime, b->v);
        if (crouch) {
            b->presenceType = PRESENCE_CROUCH;
            b->crouched = 1;
        }
    } else if (!b->crouched && b->presenceType == PRESENCE_CROUCH &&
               (AAS_PresenceTypeAtPoint(b->pos) & PRESENCE_NORMAL)) {
        b->presenceType = PRESENCE_NORMAL;
    }
}

// A wall hit in frame n may be a step. Not within two frames of a jump: the
// rising box clears what it clears by its jump. The hit plane faces the
// box, so a quarter unit against its normal lies past the trace's
// pull-back, over the step; a box lowered there from a step's height up
// lands on the step's top when the step is that low, and the rest of the
// move (to end) goes on from it. 1 when the box stepped up.
static int AAS_PredictStepUp(aasPredictBox_t *b, const aasPredictAsk_t *a, int n, const aasPlane_t *plane,
                             const vector3_t end, vector3_t move)
{
    const aasPhysicsSettings_t *ps = &aassettings;
    if (plane->normal[2] != 0 || (b->lastJumpFrame >= 0 && n - b->lastJumpFrame <= 2))
        return 0;
    vector3_t q, up;
    VectorAddScaled(b->pos, -0.25f, plane->normal, q);
    VectorCopy(q, up);
    up[2] += ps->maxStepHeight;
    aasTrace_t step = AAS_TraceBoundingBox(up, q, b->presenceType, a->entityNum);
    const aasPlane_t *stepPlane = AAS_PlaneByNumber(step.planeNum);
    if (step.startSolid || !stepPlane || !(stepPlane->normal[2] > ps->maxSteepness))
        return 0;
    VectorSubtract(end, step.endPos, move);
    move[2] = 0;
    b->v[2] = 0;
    if (a->visualize && step.endPos[2] - b->pos[2] > 0.125f) {
        vector3_t top = { b->pos[0], b->pos[1], step.endPos[2] };
        AAS_ShowDebugLine(b->pos, top, 3);
    }
    b->pos[2] = step.endPos[2];
    return 1;
}

// The speed an impact took away, the frame's vertical move z0 before it and
// z1 after: on ground the vertical change, against a wall or slope while
// falling the whole fall speed. Scaled to a second of tenth-second frames,
// the game hurts a landing whose change squared times 0.0001 passes 40
// (about 632 units a second). 1 when it would hurt.
static int AAS_PredictHurtsLanding(float z0, float z1, int grounded, int swimming)
{
    float delta = 0;
    if (grounded)
        delta = z1 - z0;
    else if (z0 < 0 && z1 > z0)
        delta = z0;
    if (delta == 0 || swimming)
        return 0;
    float d = 10 * delta;
    return d * d * 0.0001f > 40;
}

// Frame n's move, slid along each plane it meets and stepped up walls low
// enough; a box that meets more than 20 planes in one frame is wedged.
// Stops on entering the stop area, touching its ground or a landing that
// hurts, as asked.
static int AAS_PredictFrameMove(aasPredictBox_t *b, const aasPredictAsk_t *a, int n, int swimming,
                                aasPrediction_t *result)
{
    const aasPhysicsSettings_t *ps = &aassettings;
    vector3_t move;
    VectorCopy(b->v, move);
    int traces = 0;
    for (;;) {
        if (++traces > 20)
            return PREDICT_WEDGED;
        vector3_t end;
        VectorAdd(b->pos, move, end);
        b->trace = AAS_TraceBoundingBox(b->pos, end, b->presenceType, a->entityNum);
        if (a->visualize) {
            if (b->trace.startSolid)
                botimport.Print(BOTPRINT_MESSAGE, "PredictMovement: start solid\n");
            AAS_ShowDebugLine(b->pos, b->trace.endPos, 1);
        }
        // The stop area counts when the move passes through it, not only
        // when it ends there.
        if (a->stopEvent & SE_ENTERAREA) {
            int areas[20];
            vector3_t points[20];
            int count = AAS_TraceAreas(b->pos, b->trace.endPos, areas, points, 20);
            for (int i = 0; i < count; i++) {
                if (areas[i] == a->stopAreaNum) {
                    AAS_FinishPrediction(result, points[i], b->v, a->frameTime, &b->trace, b->presenceType,
                                         SE_ENTERAREA, 0, n);
                    return PREDICT_STOPPED;
                }
            }
        }
        VectorCopy(b->trace.endPos, b->pos);
        if (b->trace.fraction >= 1)
            return PREDICT_GOES_ON;
        const aasPlane_t *plane = AAS_PlaneByNumber(b->trace.planeNum);
        if (!plane)
            return PREDICT_GOES_ON;
        if ((a->stopEvent & SE_HITGROUNDAREA) && plane->normal[2] > ps->maxSteepness) {
            vector3_t p = { b->pos[0], b->pos[1], b->pos[2] + 0.5f };
            if (AAS_PointAreaNum(p) == a->stopAreaNum) {
                AAS_FinishPrediction(result, p, b->v, a->frameTime, &b->trace, b->presenceType,
                                     SE_HITGROUNDAREA, 0, n);
                return PREDICT_STOPPED;
            }
        }
        if (AAS_PredictStepUp(b, a, n, plane, end, move))
            continue;
        // Slide: the move and the speed lose their part into the plane.
        float z0 = b->v[2];
        AAS_ClipAgainstPlane(move, plane->normal);
        AAS_ClipAgainstPlane(b->v, plane->normal);
        int grounded = plane->normal[2] > ps->maxSteepness;
        if ((a->stopEvent & SE_HITGROUNDDAMAGE) && AAS_PredictHurtsLanding(z0, b->v[2], grounded, swimming)) {
            AAS_FinishPrediction(result, b->pos, b->v, a->frameTime, &b->trace, b->presenceType,
                                 SE_HITGROUNDDAMAGE, 0, n);
            return PREDICT_STOPPED;
        }
    }
}

// The liquids underfoot (SE_ENTERLAVA, SE_ENTERSLIME, SE_ENTERWATER) by the
// host's contents 22 units below the origin, 2 above the box's bottom, and
// by the area's; contents gives the host's.
static int AAS_PredictLiquidUnderfoot(const vector3_t pos, int *contents)
{
    vector3_t below = { pos[0], pos[1], pos[2] - 22 };
    *contents = botimport.PointContents ? botimport.PointContents(below) : 0;
    int areaNum = AAS_PointAreaNum(pos);
    int areaContents = areaNum > 0 ? aasworld->areaSettings[areaNum].contents : 0;
    int events = 0;
    if ((*contents & CONTENTS_LAVA) || (areaContents & AREACONTENTS_LAVA))
        events |= SE_ENTERLAVA;
    if ((*contents & CONTENTS_SLIME) || (areaContents & AREACONTENTS_SLIME))
        events |= SE_ENTERSLIME;
    if ((*contents & CONTENTS_WATER) || (areaContents & AREACONTENTS_WATER))
        events |= SE_ENTERWATER;
    return events;
}

// Whether the box stands on the ground after its move; the stop event that
// gives, as asked: landing, leaving the ground, or being off the ground
// over a gap (no floor within a step and a unit below, looking as deep as a
// barrier and 48 units more, and no water or slime there to land in).
static int AAS_PredictGroundEvent(aasPredictBox_t *b, const aasPredictAsk_t *a)
{
    const aasPhysicsSettings_t *ps = &aassettings;
    b->onGround = AAS_StandingOnGround(b->pos, b->presenceType, a->entityNum);
    if (b->onGround)
        return a->stopEvent & SE_HITGROUND;
    if (a->stopEvent & SE_LEAVEGROUND)
        return SE_LEAVEGROUND;
    if (a->stopEvent & SE_GAP) {
        vector3_t down = { b->pos[0], b->pos[1], b->pos[2] - (ps->maxBarrier + 48) };
        aasTrace_t gap = AAS_TraceBoundingBox(b->pos, down, PRESENCE_CROUCH, -1);
        int contents = botimport.PointContents ? botimport.PointContents(down) : 0;
        if (!gap.startSolid && gap.endPos[2] < b->pos[2] - ps->maxStepHeight - 1 &&
            !(contents & (CONTENTS_SLIME | CONTENTS_WATER)))
            return SE_GAP;
    }
    return 0;
}

// The jump pad or teleporter the box's area is, as asked; 0 otherwise.
static int AAS_PredictTouchEvent(const vector3_t pos, int stopEvent)
{
    int areaNum = AAS_PointAreaNum(pos);
    int areaContents = areaNum > 0 ? aasworld->areaSettings[areaNum].contents : 0;
    if ((stopEvent & SE_TOUCHJUMPPAD) && (areaContents & AREACONTENTS_JUMPPAD))
        return SE_TOUCHJUMPPAD;
    if ((stopEvent & SE_TOUCHTELEPORTER) && (areaContents & AREACONTENTS_TELEPORTER))
        return SE_TOUCHTELEPORTER;
    return 0;
}

int PredictMovement(aasPrediction_t *result, int entityNum, const vector3_t origin, int presenceType,
                    int onGround, const vector3_t velocity, const vector3_t cmdMove, int cmdFrames,
                    int maxFrames, float frameTime, int stopEvent, int stopAreaNum, int visualize)
{
    if (!result)
        return 0;
    memset(result, 0, sizeof(*result));
    // An unloaded world has no planes for the traces to stop on.
    if (!aasworld->loaded || !origin || !velocity || !cmdMove)
        return 0;
    if (frameTime <= 0)
        frameTime = 0.1f;
    if (maxFrames > AAS_MAX_PREDICT_FRAMES)
        maxFrames = AAS_MAX_PREDICT_FRAMES;
    const aasPredictAsk_t ask = {
        entityNum, cmdMove, cmdFrames, frameTime, stopEvent, stopAreaNum, visualize
    };
    aasPredictBox_t b;
    memset(&b, 0, sizeof(b));
    VectorCopy(origin, b.pos);
    // An origin standing on a floor lies within the area trace's epsilon
    // (an eighth of a unit) of the floor's plane, where a trace starts in
    // solid; a quarter unit up the first trace starts in the open.
    b.pos[2] += 0.25f;
    VectorScale(velocity, frameTime, b.v);
    b.presenceType = presenceType;
    b.onGround = onGround;
    b.lastJumpFrame = -1;

    for (int n = 0; n < maxFrames; n++) {
        int swimming = AAS_PointInLiquid(b.pos);
        float g = AAS_PredictGravityAndFriction(&b, frameTime, swimming);
        AAS_PredictCommand(&b, &ask, n, swimming, g);
        vector3_t frameStart;
        VectorCopy(b.pos, frameStart);
        int moved = AAS_PredictFrameMove(&b, &ask, n, swimming, result);
        if (moved != PREDICT_GOES_ON)
            return moved == PREDICT_STOPPED;
        // Liquid underfoot, checked while the box does not rise fast (at
        // most 10 units a frame).
        if (b.v[2] <= 10) {
            int contents = 0;
            int events = AAS_PredictLiquidUnderfoot(b.pos, &contents) & stopEvent;
            if (events)
                return AAS_FinishPrediction(result, b.pos, b.v, frameTime, nullptr, b.presenceType, events,
                                            (float)contents, n);
        }
        // Over a gap the event gives where the frame started, the last
        // place on the ground.
        int ground = AAS_PredictGroundEvent(&b, &ask);
        if (ground)
            return AAS_FinishPrediction(result, ground == SE_GAP ? frameStart : b.pos, b.v, frameTime,
                                        &b.trace, b.presenceType, ground, 0, n);
        int touch = AAS_PredictTouchEvent(b.pos, stopEvent);
        if (touch)
            return AAS_FinishPrediction(result, b.pos, b.v, frameTime, &b.trace, b.presenceType, touch, 0, n);
    }
    if (maxFrames < 0)
        maxFrames = 0;
    return AAS_FinishPrediction(result, b.pos, b.v, frameTime, nullptr, b.presenceType, 0, 0, maxFrames);
}

// ---------------------------------------------------------------- jumps

int AAS_JumpHorizontalSpeed(float zVelocity, const vector3_t start, const vector3_t end, float *speed)
{
    const aasPhysicsSettings_t *ps = &aassettings;
    // Settings are zero until a world loads: no gravity, no answer.
    if (ps->gravity <= 0) {
        *speed = 0;
        return 0;
    }
    float t = zVelocity / ps->gravity;
    float h = t * (ps->gravity * t) * 0.5f + start[2] - end[2];
    if (h < 0) {
        *speed = ps->maxVelocity;
        return 0;
    }
    float dx = end[0] - start[0], dy = end[1] - start[1];
    float s = sqrtf(dx * dx + dy * dy) / (sqrtf(h / (ps->gravity * 0.5f)) + t);
    if (s > ps->maxVelocity) {
        *speed = ps->maxVelocity;
        return 0;
    }
    *speed = s;
    return 1;
}

float AAS_BlastJumpVelocity(const vector3_t origin, float radiusDamage)
{
    static const vector3_t angles = { 90, 0, 0 };
    vector3_t forward, right, start, end;
    AnglesToVectors(angles, forward, right, nullptr);
    VectorCopy(origin, start);
    start[2] += 8;
    VectorAddScaled(start, 8, right, start);
    VectorAddScaled(start, 8, forward, start);
    start[2] -= 8;
    VectorAddScaled(start, 500, forward, end);
    static const vector3_t zero = { 0, 0, 0 };
    botTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    AAS_HostTrace(&trace, start, zero, zero, end, 1, CONTENTS_SOLID);
    vector3_t center = { origin[0], origin[1], origin[2] + 4 }, v;
    VectorSubtract(trace.endPos, center, v);
    float points = radiusDamage - 0.5f * VectorLength(v);
    if (points < 0)
        points = 0;
    vector3_t dir;
    VectorSubtract(origin, trace.endPos, dir);
    VectorNormalize(dir);
    return points * 0.5f * 8 * dir[2] + aassettings.jumpVelocity;
}

float AAS_RocketJumpVelocity(const vector3_t origin)
{
    return AAS_BlastJumpVelocity(origin, 120);
}

void AAS_JumpRunStart(const aasReachability_t *reach, vector3_t runStart)
{
    vector3_t start, dir, cmd;
    VectorCopy(reach->start, start);
    start[2] += 1;
    VectorSubtract(reach->start, reach->end, dir);
    dir[2] = 0;
    VectorNormalize(dir);
    VectorScale(dir, 400, cmd);
    static const vector3_t zero = { 0, 0, 0 };
    aasPrediction_t move;
    PredictMovement(&move, -1, start, PRESENCE_NORMAL, 1, zero, cmd, 1, 2, 0.1f,
                    SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_GAP, 0, 0);
    VectorCopy(move.endPos, runStart);
    if (move.stopEvent & (SE_ENTERLAVA | SE_HITGROUNDDAMAGE))
        VectorCopy(start, runStart);
}

void AAS_MoveDirectionFromAngles(const vector3_t angles, vector3_t dir)
{
    if (angles[0] == 0 && angles[1] == -1 && angles[2] == 0) {
        VectorSet(dir, 0, 0, 1);
    } else if (angles[0] == 0 && angles[1] == -2 && angles[2] == 0) {
        VectorSet(dir, 0, 0, -1);
    } else {
        AnglesToVectors(angles, dir, nullptr, nullptr);
    }
}

float AAS_SecondBlastJumpVelocity(const vector3_t origin)
{
    return AAS_BlastJumpVelocity(origin, 120);
}

void AAS_DebugPredictWalk(int entityNum, const vector3_t origin, const vector3_t direction)
{
    vector3_t dir, cmd;
    VectorCopy(direction, dir);
    if (!AAS_PointInLiquid(origin))
        dir[2] = 0;
    VectorNormalize(dir);
    VectorSet(cmd, 400 * dir[0], 400 * dir[1], 224);
    AAS_HideDebugLines();
    static const vector3_t zero = { 0, 0, 0 };
    aasPrediction_t move;
    PredictMovement(&move, entityNum, origin, PRESENCE_NORMAL, 1, zero, cmd, 13, 13, 0.1f, SE_HITGROUND, 0,
                    1);
    if (move.stopEvent & SE_LEAVEGROUND)
        botimport.Print(BOTPRINT_MESSAGE, "leave ground\n");
}

void AAS_PhysicsStub(void) {}
