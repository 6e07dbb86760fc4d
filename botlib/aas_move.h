// Movement physics (aas_move.cpp): the player-box prediction frame by frame
// and the small tests and jump computations the movement and reachability
// code share.
#pragma once

#include "botlib/aas_local.h"

// 1 when the point 2 units below is in water, slime or lava; 0 without the host service.
int AAS_PointInLiquid(const vector3_t point);
// 1 and where the predicted move stops (stop event SE_*, frames, time in seconds); 0 and result cleared without a world or vector.
int PredictMovement(aasPrediction_t *result, int entityNum, const vector3_t origin, int presenceType,
                    int onGround, const vector3_t velocity, const vector3_t cmdMove, int cmdFrames,
                    int maxFrames, float frameTime, int stopEvent, int stopAreaNum, int visualize);
int AAS_StandingOnGround(const vector3_t origin, int presenceType, int passEntity);
int AAS_TouchingLadder(const vector3_t origin, int fallbackArea);
int AAS_SettleOnFloor(vector3_t origin, const vector3_t mins, const vector3_t maxs);
void AAS_FrictionVelocity(vector3_t velocity, float friction, float stopSpeed, float frameTime);
void AAS_AccelerateVelocity(vector3_t velocity, float frameTime, const vector3_t wishDir, float wishSpeed,
                            float accel);
int AAS_JumpHorizontalSpeed(float zVelocity, const vector3_t start, const vector3_t end, float *speed);
float AAS_BlastJumpVelocity(const vector3_t origin, float radiusDamage);
float AAS_RocketJumpVelocity(const vector3_t origin);
void AAS_JumpRunStart(const aasReachability_t *reach, vector3_t runStart);
void AAS_MoveDirectionFromAngles(const vector3_t angles, vector3_t dir);
float AAS_SecondBlastJumpVelocity(const vector3_t origin);
void AAS_DebugPredictWalk(int entityNum, const vector3_t origin, const vector3_t direction);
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
