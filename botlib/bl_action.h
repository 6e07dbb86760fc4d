// Elementary actions (bl_action.cpp): the per-client input records that
// bot code fills in one frame and the game module reads and clears, and the
// text commands that go straight to the host as the client's own commands.
#pragma once

#include "botlib/bl_local.h"

// ---------------------------------------------------------------- export slots 21..48
// The commands go to the host as the client's own; a null text sends
// nothing. The input setters change the client's record of this frame; for
// a client number outside the set-up's range they print "invalid client
// number %d, [0, %d]" and do nothing (nothing at all before set-up).

// Sends "say <text>".
void BotAction_Say(int client, const char *text);
// Sends "say_team <text>".
void BotAction_SayTeam(int client, const char *text);
// Sends "use <text>".
void BotAction_Use(int client, const char *text);
// Sends "drop <text>".
void BotAction_Drop(int client, const char *text);
// Sends "invuse <text>".
void BotAction_InvUse(int client, const char *text);
// Sends "invdrop <text>".
void BotAction_InvDrop(int client, const char *text);
// Sets ACTION_0800.
void BotAction_Flag0800(int client);
// Sends the command as it is.
void BotAction_Command(int client, const char *command);
// Sets the weapon to select.
void BotAction_SetWeapon(int client, int weapon);
// Sets ACTION_0400.
void BotAction_Flag0400(int client);
// Sets ACTION_ATTACK.
void BotAction_Fire(int client);
// Sets ACTION_2000.
void BotAction_Flag2000(int client);
// Sets ACTION_0002.
void BotAction_Flag0002(int client);
// Sets ACTION_0004.
void BotAction_Flag0004(int client);
// Sets ACTION_JUMP, or clears it in the frame after a jump.
void BotAction_Jump(int client);
// Sets ACTION_DELAYEDJUMP, or clears it in the frame after a jump.
void BotAction_JumpSoon(int client);
// Sets ACTION_CROUCH.
void BotAction_Crouch(int client);
// Sets ACTION_JUMP even in the frame after a jump.
void BotAction_JumpForced(int client);
// Sets ACTION_CROUCH.
void BotAction_Flag0010(int client);
// Sets ACTION_MOVEUP.
void BotAction_Ascend(int client);
// Sets ACTION_0040.
void BotAction_Flag0040(int client);
// Sets ACTION_JUMPEDLASTFRAME.
void BotAction_Flag0080(int client);
// Sets ACTION_0100.
void BotAction_Flag0100(int client);
// Sets the move direction and speed (units per second, clamped to -400..400); a null direction does nothing.
void BotAction_SetMove(int client, const vector3_t dir, float speed);
// Sets the view angles (degrees); null does nothing.
void BotAction_SetView(int client, const vector3_t angles);
// Does nothing.
void BotAction_NoOp(int client);
// Stamps thinkTime (seconds) and copies the record into input; input cleared for a bad client.
void BotAction_ReadInput(int client, float thinkTime, botActionInput_t *input);
// Clears the record (keeping a jump as ACTION_JUMPEDLASTFRAME) or copies initial over it; 0 always.
int BotAction_ClearInput(int client, const botActionInput_t *initial);

// ---------------------------------------------------------------- unit life cycle and movement support

// Allocates one record per client on the hunk; BOTLIB_OK always.
int BotAction_Setup(void);
// Lets the records go; never fails.
void BotAction_Shutdown(void);
// Sets ACTION_WALK; used by the movement unit, not exported.
void BotAction_Walk(int client);
