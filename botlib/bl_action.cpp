// Elementary actions: the per-client input records that bot code fills in
// one frame and the game module reads and clears, and the text commands
// that go straight to the host as the client's own commands.
#include <string.h>

#include "botlib/bl_action.h"
#include "botlib/bl_local.h"
#include "core/strings.h"

// Gathers what bot code wants each client to do into one record per client, and passes text
// commands straight to the host. The setters add flag bits or store the weapon, move direction,
// speed and view angles; BotAction_ReadInput hands out a copy of the whole record, and
// BotAction_ClearInput then prepares it for the next round. Every access to a record goes through
// BotAction_Record, so nothing happens before BotAction_Setup or after BotAction_Shutdown. A jump
// is remembered across the clearing as ACTION_JUMPEDLASTFRAME, which is why reading has to come
// before clearing.
static botActionInput_t *botinputs;

int BotAction_Setup(void)
{
    // Client numbers index this array directly, so botlibglobals.maxClients must hold its final
    // value by now.
    botinputs =
        (botActionInput_t *)BotMem_HunkAllocCleared(botlibglobals.maxClients * (int)sizeof(botActionInput_t));
    return BOTLIB_OK;
}

void BotAction_Shutdown(void)
{
    if (botinputs)
        BotMem_Free(botinputs);
    // BotAction_Record tests for this null, so later calls do nothing instead of touching freed
    // memory, and a second shutdown skips the free.
    botinputs = nullptr;
}

// The client's record; null before set-up or for a client number outside
// the set-up's range, where the operation then does nothing.
static botActionInput_t *BotAction_Record(int client, const char *operation)
{
    if (!botinputs || !BotLib_ValidClientNumber(client, operation))
        return nullptr;
    return &botinputs[client];
}

static void BotAction_SetFlag(int client, int flag, const char *operation)
{
    botActionInput_t *ei = BotAction_Record(client, operation);
    // Bits are added with OR, so several actions in one round combine and none of them takes back
    // an earlier one.
    if (ei)
        ei->actionFlags |= flag;
}

// ---------------------------------------------------------------- commands sent at once

static void BotAction_Send(int client, const char *command)
{
    // The host may leave ClientCommand unset; the command is then dropped.
    if (botimport.ClientCommand && command)
        botimport.ClientCommand(client, command);
}

// "<verb> <text>"; a missing text sends nothing.
static void BotAction_SendWith(int client, const char *verb, const char *text)
{
    if (text)
        BotAction_Send(client, va("%s %s", verb, text));
}

void BotAction_Say(int client, const char *text)
{
    BotAction_SendWith(client, "say", text);
}
void BotAction_SayTeam(int client, const char *text)
{
    BotAction_SendWith(client, "say_team", text);
}
void BotAction_Use(int client, const char *text)
{
    BotAction_SendWith(client, "use", text);
}
void BotAction_Drop(int client, const char *text)
{
    BotAction_SendWith(client, "drop", text);
}
void BotAction_InvUse(int client, const char *text)
{
    BotAction_SendWith(client, "invuse", text);
}
void BotAction_InvDrop(int client, const char *text)
{
    BotAction_SendWith(client, "invdrop", text);
}
void BotAction_Command(int client, const char *command)
{
    BotAction_Send(client, command);
}

// ---------------------------------------------------------------- collected input

void BotAction_Flag0800(int client)
{
    BotAction_SetFlag(client, ACTION_0800, "BotAction_Flag0800");
}
void BotAction_Flag0400(int client)
{
    BotAction_SetFlag(client, ACTION_0400, "BotAction_Flag0400");
}
void BotAction_Fire(int client)
{
    BotAction_SetFlag(client, ACTION_ATTACK, "BotAction_Fire");
}
void BotAction_Flag2000(int client)
{
    BotAction_SetFlag(client, ACTION_2000, "BotAction_Flag2000");
}
void BotAction_Flag0002(int client)
{
    BotAction_SetFlag(client, ACTION_0002, "BotAction_Flag0002");
}
void BotAction_Flag0004(int client)
{
    BotAction_SetFlag(client, ACTION_0004, "BotAction_Flag0004");
}
void BotAction_Crouch(int client)
{
    BotAction_SetFlag(client, ACTION_CROUCH, "BotAction_Crouch");
}
void BotAction_JumpForced(int client)
{
    BotAction_SetFlag(client, ACTION_JUMP, "BotAction_JumpForced");
}
void BotAction_Flag0010(int client)
{
    BotAction_SetFlag(client, ACTION_CROUCH, "BotAction_Flag0010");
}
void BotAction_Ascend(int client)
{
    BotAction_SetFlag(client, ACTION_MOVEUP, "BotAction_Ascend");
}
void BotAction_Flag0040(int client)
{
    BotAction_SetFlag(client, ACTION_0040, "BotAction_Flag0040");
}
void BotAction_Flag0080(int client)
{
    BotAction_SetFlag(client, ACTION_JUMPEDLASTFRAME, "BotAction_Flag0080");
}
void BotAction_Flag0100(int client)
{
    BotAction_SetFlag(client, ACTION_0100, "BotAction_Flag0100");
}
void BotAction_Walk(int client)
{
    BotAction_SetFlag(client, ACTION_WALK, "BotAction_Walk");
}

// A jump pressed in the frame after a jump would be lost by the game's
// movement anyway; leaving the bit clear lets the key come up first.
static void BotAction_JumpUnlessJumped(int client, int flag, const char *operation)
{
    botActionInput_t *ei = BotAction_Record(client, operation);
    if (!ei)
        return;
    // BotAction_ClearInput leaves this bit when the previous round held ACTION_JUMP. Clearing the
    // flag also takes back a jump that BotAction_JumpForced set earlier in the same round.
    if (ei->actionFlags & ACTION_JUMPEDLASTFRAME)
        ei->actionFlags &= ~flag;
    else
        ei->actionFlags |= flag;
}

void BotAction_Jump(int client)
{
    BotAction_JumpUnlessJumped(client, ACTION_JUMP, "BotAction_Jump");
}
void BotAction_JumpSoon(int client)
{
    // Only ACTION_JUMP is carried over by BotAction_ClearInput, so a delayed jump alone does not
    // block the next one.
    BotAction_JumpUnlessJumped(client, ACTION_DELAYEDJUMP, "BotAction_JumpSoon");
}

void BotAction_SetWeapon(int client, int weapon)
{
    botActionInput_t *ei = BotAction_Record(client, "BotAction_SetWeapon");
    if (ei)
        ei->weapon = weapon;
}

void BotAction_SetMove(int client, const vector3_t dir, float speed)
{
    botActionInput_t *ei = BotAction_Record(client, "BotAction_SetMove");
    if (!ei || !dir)
        return;
    VectorCopy(dir, ei->moveDir);
    // The sign survives the clamp: -650 is stored as -400. The direction is stored as given,
    // without normalising.
    if (speed > 400)
        speed = 400;
    else if (speed < -400)
        speed = -400;
    ei->speed = speed;
}

void BotAction_SetView(int client, const vector3_t angles)
{
    botActionInput_t *ei = BotAction_Record(client, "BotAction_SetView");
    if (ei && angles)
        VectorCopy(angles, ei->viewAngles);
}

void BotAction_NoOp(int client) {}

void BotAction_ReadInput(int client, float thinkTime, botActionInput_t *input)
{
    if (!input)
        return;
    botActionInput_t *ei = BotAction_Record(client, "BotAction_ReadInput");
    if (!ei) {
        // A caller that goes on with a bad client gets an input without movement or flags rather
        // than leftover memory.
        memset(input, 0, sizeof(*input));
        return;
    }
    // The stamp goes into the record first so that the copy carries it. The record is not cleared
    // here: a second read returns the same actions.
    ei->thinkTime = thinkTime;
    memcpy(input, ei, sizeof(*input));
}

int BotAction_ClearInput(int client, const botActionInput_t *initial)
{
    botActionInput_t *ei = BotAction_Record(client, "BotAction_ClearInput");
    if (!ei)
        return 0;
    // The weapon and view angles are not reset here, so they last until they are set anew or
    // replaced by initial.
    ei->thinkTime = 0;
    VectorClear(ei->moveDir);
    ei->speed = 0;
    // The whole flag word is replaced, an older ACTION_JUMPEDLASTFRAME included. With
    // BotAction_Jump called every round, the first jumps, the second is held back and the third
    // jumps again.
    ei->actionFlags = (ei->actionFlags & ACTION_JUMP) ? ACTION_JUMPEDLASTFRAME : 0;
    // A given initial record overwrites everything set above, the remembered jump included.
    if (initial)
        memcpy(ei, initial, sizeof(*ei));
    return 0;
}
