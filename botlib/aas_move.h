// Movement physics (aas_move.cpp): the physics settings, the player-box
// prediction frame by frame and the small tests and jump computations the
// movement and reachability code share.
#pragma once

#include "botlib/aas_local.h"

typedef struct {
    float liquidFriction;
    float stopSpeed;
    float gravity;
    float groundFriction;
    float liquidGravity;
    float maxVelocity;
    float maxWalkVelocity;
    float maxCrouchVelocity;
    float maxSwimVelocity;
    float walkAccelerate;
    float airAccelerate;
    float swimAccelerate;
    float maxStepHeight;
    float maxSteepness;
    float maxWaterJump;
    float maxBarrier;
    float jumpVelocity;
} aasPhysicsSettings_t;

extern aasPhysicsSettings_t aassettings;
// Sets the movement constants (units, seconds) the computation and prediction use.
void AAS_InitPhysicsSettings(void);

// 1 when the point 2 units below is in water, slime or lava; 0 without the host service.
int AAS_PointInLiquid(const vector3_t point);
// 1 and where the predicted move stops (stop event SE_*, frames, time in seconds); 0 and result cleared without a world or vector.
int PredictMovement(aasPrediction_t *result, int entityNum, const vector3_t origin, int presenceType,
                    int onGround, const vector3_t velocity, const vector3_t cmdMove, int cmdFrames,
                    int maxFrames, float frameTime, int stopEvent, int stopAreaNum, int visualize);
// 1 when ground no steeper than maxSteepness lies within 10 units below; 0 otherwise or in solid.
int AAS_StandingOnGround(const vector3_t origin, int presenceType, int passEntity);
// 1 when a normal-presence ladder area at origin (or fallbackArea) has a ladder face the box touches; 0 otherwise.
int AAS_TouchingLadder(const vector3_t origin, int fallbackArea);
// 1 and origin dropped onto the floor up to 100 units below; 0 (origin kept) when the box starts in solid.
int AAS_SettleOnFloor(vector3_t origin, const vector3_t mins, const vector3_t maxs);
// Slows the horizontal velocity (units per second) by friction over frameTime seconds, never below 0.
void AAS_FrictionVelocity(vector3_t velocity, float friction, float stopSpeed, float frameTime);
// Adds up to accel x frameTime x wishSpeed along wishDir without passing wishSpeed (units per second).
void AAS_AccelerateVelocity(vector3_t velocity, float frameTime, const vector3_t wishDir, float wishSpeed,
                            float accel);
// 1 and the horizontal speed (units per second) that lands at end; 0 with max velocity when unreachable, 0 and 0 without gravity.
int AAS_JumpHorizontalSpeed(float zVelocity, const vector3_t start, const vector3_t end, float *speed);
// The upward speed (units per second) a blast of radiusDamage under the feet gives on top of a jump.
float AAS_BlastJumpVelocity(const vector3_t origin, float radiusDamage);
// AAS_BlastJumpVelocity with the rocket's 120 damage.
float AAS_RocketJumpVelocity(const vector3_t origin);
// Where a two-frame run-up back from the jump's start ends; the start itself when it runs into lava or damage.
void AAS_JumpRunStart(const aasReachability_t *reach, vector3_t runStart);
// The unit direction of view angles (degrees); (0, -1, 0) is straight up and (0, -2, 0) straight down.
void AAS_MoveDirectionFromAngles(const vector3_t angles, vector3_t dir);
// As AAS_RocketJumpVelocity.
float AAS_SecondBlastJumpVelocity(const vector3_t origin);
// Draws a 13-frame predicted walk along direction; prints "leave ground" when it leaves the ground.
void AAS_DebugPredictWalk(int entityNum, const vector3_t origin, const vector3_t direction);
// Does nothing.
void AAS_PhysicsStub(void);

#define SE_HITGROUND       0x1
#define SE_LEAVEGROUND     0x2
#define SE_ENTERWATER      0x4
#define SE_ENTERSLIME      0x8
#define SE_ENTERLAVA       0x10
#define SE_HITGROUNDDAMAGE 0x20
#define SE_GAP             0x40
#define SE_TOUCHJUMPPAD    0x80
#define SE_TOUCHTELEPORTER 0x100
#define SE_ENTERAREA       0x200
#define SE_HITGROUNDAREA   0x400
