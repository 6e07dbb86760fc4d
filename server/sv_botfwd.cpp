// Forwarding of the game module's bot-library calls (303..582) to the bot
// library's operation table.
#include "server/server.h"

// Kind of each export slot: the result ('v' none, 'i' int, 'f' float, 'p'
// pointer) and one letter per argument: 'i' int, 'f' float, and pointers of
// the module, each checked whole against its image: 's' a terminated text,
// 'b' a buffer whose size is the next argument, 'n' a file-name buffer of
// BOT_NAME_BUFFER bytes, 'k' one 4-byte word, 'v' a vector, 'I' an
// inventory, 'A' ints and 'V' vectors counted by the slot's last argument,
// 'R' floats counted by its first, and the fixed-size records of
// SV_BotRecordSize.
typedef struct {
    char result;
    const char *args;
} botSlotSignature_t;

static const botSlotSignature_t sv_botSlots[BOTLIB_EXPORT_SLOTS] = {
    { 'v', "ie" },            // 0 AAS_EntityInfo
    { 'i', "" },              // 1 AAS_WorldReady
    { 'v', "ivv" },           // 2 AAS_PresenceTypeBoundingBox
    { 'f', "" },              // 3 AAS_WorldTime
    { 'i', "v" },             // 4 AAS_PointAreaNum
    { 'i', "vvAVi" },         // 5 AAS_TraceAreas
    { 'i', "v" },             // 6 AAS_ContentsAtPoint
    { 'i', "i" },             // 7 AAS_MapEntityNext
    { 'i', "isbi" },          // 8 AAS_MapEntityValue
    { 'i', "isv" },           // 9 AAS_MapEntityVector
    { 'i', "isk" },           // 10 AAS_MapEntityFloat
    { 'i', "isk" },           // 11 AAS_MapEntityInt
    { 'i', "i" },             // 12 AAS_AreaReachability
    { 'i', "ivii" },          // 13 AAS_TimeToGoalArea
    { 'i', "v" },             // 14 AAS_PointInLiquid
    { 'i', "Piviivviifiii" }, // 15 PredictMovement
    { 'v', "" },              // 16 AAS_EmptyExport
    { 'i', "viiviiv" },       // 17 AAS_FindHidingSpot
    { 'i', "iiifiv" },        // 18 AAS_FindVantageSpot
    { 'v', "vvi" },           // 19 AAS_BlockAreasInBox
    { 'v', "i" },             // 20 AAS_SetCurrentWorld
    { 'v', "is" },            // 21 BotAction_Say
    { 'v', "is" },            // 22 BotAction_SayTeam
    { 'v', "is" },            // 23 BotAction_Use
    { 'v', "is" },            // 24 BotAction_Drop
    { 'v', "is" },            // 25 BotAction_InvUse
    { 'v', "is" },            // 26 BotAction_InvDrop
    { 'v', "i" },             // 27 BotAction_Flag0800
    { 'v', "is" },            // 28 BotAction_Command
    { 'v', "ii" },            // 29 BotAction_SetWeapon
    { 'v', "i" },             // 30 BotAction_Flag0400
    { 'v', "i" },             // 31 BotAction_Fire
    { 'v', "i" },             // 32 BotAction_Flag2000
    { 'v', "i" },             // 33 BotAction_Flag0002
    { 'v', "i" },             // 34 BotAction_Flag0004
    { 'v', "i" },             // 35 BotAction_Jump
    { 'v', "i" },             // 36 BotAction_JumpSoon
    { 'v', "i" },             // 37 BotAction_Crouch
    { 'v', "i" },             // 38 BotAction_JumpForced
    { 'v', "i" },             // 39 BotAction_Flag0010
    { 'v', "i" },             // 40 BotAction_Ascend
    { 'v', "i" },             // 41 BotAction_Flag0040
    { 'v', "i" },             // 42 BotAction_Flag0080
    { 'v', "i" },             // 43 BotAction_Flag0100
    { 'v', "ivf" },           // 44 BotAction_SetMove
    { 'v', "iv" },            // 45 BotAction_SetView
    { 'v', "i" },             // 46 BotAction_NoOp
    { 'v', "ifa" },           // 47 BotAction_ReadInput
    { 'i', "ia" },            // 48 BotAction_ClearInput
    { 'i', "si" },            // 49 BotCharacterLoad
    { 'v', "i" },             // 50 BotCharacterFree
    { 'f', "ii" },            // 51 BotCharacteristicFloat
    { 'f', "iiff" },          // 52 BotCharacteristicFloatBounded
    { 'i', "ii" },            // 53 BotCharacteristicInt
    { 'i', "iiii" },          // 54 BotCharacteristicIntBounded
    { 'v', "iibi" },          // 55 BotCharacteristicString
    { 'i', "" },              // 56 BotChatStateAlloc
    { 'v', "i" },             // 57 BotChatStateFree
    { 'v', "iis" },           // 58 BotConsoleMessageQueue
    { 'v', "ii" },            // 59 BotConsoleMessageRemove
    { 'i', "ic" },            // 60 BotConsoleMessageNext
    { 'i', "i" },             // 61 BotConsoleMessageCount
    { 'v', "isissssssss" },   // 62 BotChatPickInitial
    { 'i', "is" },            // 63 BotChatCountInitial
    { 'i', "isiissssssss" },  // 64 BotChatPickReply
    { 'i', "i" },             // 65 BotChatMessageLength
    { 'v', "iii" },           // 66 BotChatSend
    { 'v', "ibi" },           // 67 BotChatMessageCopy
    { 'i', "ssi" },           // 68 BotTextFindSubstring
    { 'i', "smi" },           // 69 BotMatchMessage
    { 'v', "mibi" },          // 70 BotMatchVariable
    { 'v', "s" },             // 71 BotTextCollapseSpaces
    { 'v', "si" },            // 72 BotSynonymReplace
    { 'i', "iss" },           // 73 BotChatFileLoad
    { 'v', "ii" },            // 74 BotChatGenderSet
    { 'v', "is" },            // 75 BotChatNameSet
    { 'v', "i" },             // 76 BotGoalStateReset
    { 'v', "i" },             // 77 BotAvoidGoalsClear
    { 'v', "ii" },            // 78 BotAvoidGoalRemove
    { 'v', "ig" },            // 79 BotGoalPush
    { 'v', "i" },             // 80 BotGoalPop
    { 'v', "i" },             // 81 BotGoalStackClear
    { 'v', "i" },             // 82 BotAvoidGoalsDump
    { 'v', "i" },             // 83 BotGoalStackDump
    { 'v', "ibi" },           // 84 BotGoalNameOf
    { 'i', "ig" },            // 85 BotGoalTop
    { 'i', "ig" },            // 86 BotGoalSecond
    { 'i', "ivIi" },          // 87 BotGoalChooseLongTerm
    { 'i', "ivIigf" },        // 88 BotGoalChooseNearby
    { 'i', "vg" },            // 89 BotGoalTouched
    { 'i', "ivvg" },          // 90 BotGoalItemMissing
    { 'i', "isg" },           // 91 BotGoalForLevelItem
    { 'i', "ig" },            // 92 BotGoalForCampSpot
    { 'i', "sg" },            // 93 BotGoalForMapLocation
    { 'f', "ii" },            // 94 BotAvoidGoalTimeLeft
    { 'v', "" },              // 95 BotLevelItemsInit
    { 'v', "" },              // 96 BotLevelItemsUpdate
    { 'i', "is" },            // 97 BotItemWeightsLoad
    { 'v', "i" },             // 98 BotItemWeightsFree
    { 'v', "iii" },           // 99 BotItemWeightsInterbreed
    { 'v', "i" },             // 100 BotItemWeightsCheck
    { 'v', "i" },             // 101 BotItemWeightsMutate
    { 'i', "i" },             // 102 BotGoalStateAlloc
    { 'v', "i" },             // 103 BotGoalStateFree
    { 'v', "i" },             // 104 BotMoveStateReset
    { 'v', "rigi" },          // 105 BotMoveTowardGoal
    { 'i', "ivfi" },          // 106 BotMoveAlongDirection
    { 'v', "i" },             // 107 BotMoveStateClearRoute
    { 'v', "i" },             // 108 BotMoveAvoidReachRelease
    { 'i', "vi" },            // 109 BotMoveStartArea
    { 'i', "igifv" },         // 110 BotMoveLookTarget
    { 'i', "vigiv" },         // 111 BotMoveVisiblePosition
    { 'i', "" },              // 112 BotMoveStateAlloc
    { 'v', "i" },             // 113 BotMoveStateFree
    { 'v', "iM" },            // 114 BotMoveStateInit
    { 'v', "i" },             // 115 BotMoveAvoidReachClear
    { 'i', "iI" },            // 116 BotWeaponChooseBest
    { 'v', "iiw" },           // 117 BotWeaponInfoCopy
    { 'i', "is" },            // 118 BotWeaponWeightsLoad
    { 'i', "" },              // 119 BotWeaponStateAlloc
    { 'v', "i" },             // 120 BotWeaponStateFree
    { 'v', "i" },             // 121 BotWeaponStateCheck
    { 'i', "iRkkk" },         // 122 GeneticParentsAndChildSelection
    { 'i', "" },              // 123 BotLibInitialize
    { 'i', "" },              // 124 BotLibShutdown
    { 'i', "ss" },            // 125 BotLibVariableSet
    { 'i', "sbi" },           // 126 BotLibVariableGet
    { 'i', "s" },             // 127 Precomp_DefineGlobal
    { 'i', "s" },             // 128 Precomp_OpenSource
    { 'i', "i" },             // 129 Precomp_CloseSource
    { 'i', "it" },            // 130 Precomp_NextToken
    { 'i', "ink" },           // 131 Precomp_SourcePosition
    { 'i', "f" },             // 132 BotStartFrame
    { 'i', "s" },             // 133 BotLoadMap
    { 'i', "iu" },            // 134 BotUpdateEntity
    { 'i', "isvv" },          // 135 BotLibTest
};

#define BOT_MAX_SLOT_ARGS 13
#define BOT_NAME_BUFFER   260

// The library is built for this 32-bit x86 calling convention: every
// argument takes one 4-byte stack word (a float as its bit pattern), the
// caller removes them, and a float result comes back on the x87 stack. So
// one call form with 13 words serves every slot; surplus words are ignored.
typedef int (*botIntSlot_t)(int, int, int, int, int, int, int, int, int, int, int, int, int);
typedef float (*botFloatSlot_t)(int, int, int, int, int, int, int, int, int, int, int, int, int);

// Bytes of a record argument of the given kind; -1 for arguments that are
// not fixed-size records.
static int SV_BotRecordSize(char kind)
{
    switch (kind) {
    case 'k':
        return 4;
    case 'v':
        return (int)sizeof(vector3_t);
    case 'I':
        return BOT_INVENTORY_ENTRIES * 4;
    case 'e':
        return (int)sizeof(aasEntityInfo_t);
    case 'P':
        return (int)sizeof(aasPrediction_t);
    case 'a':
        return (int)sizeof(botActionInput_t);
    case 'c':
        return (int)sizeof(botConsoleMessage_t);
    case 'm':
        return (int)sizeof(botMatch_t);
    case 'g':
        return (int)sizeof(botGoal_t);
    case 'r':
        return (int)sizeof(botMoveResult_t);
    case 'M':
        return (int)sizeof(botMoveInit_t);
    case 'w':
        return (int)sizeof(botWeaponInfo_t);
    case 't':
        return (int)sizeof(sourceToken_t);
    case 'u':
        return (int)sizeof(botEntityUpdate_t);
    }
    return -1;
}

// Bytes of count elements of elementSize, negative counts as none; past
// any image when it does not fit an int.
static int SV_BotArrayBytes(int count, int elementSize)
{
    if (count <= 0)
        return 0;
    int64_t bytes = (int64_t)count * elementSize;
    return bytes > INT32_MAX ? INT32_MAX : (int)bytes;
}

int SV_ForwardBotTrap(int trap, int *args)
{
    int slot = GameTrap_BotExportSlot(trap);
    if (slot < 0)
        Com_RaiseError(ERRLEVEL_DROP, "Bad game system trap: %i", trap);
    const botSlotSignature_t *sig = &sv_botSlots[slot];
    if (!botlib_export)
        return sig->result == 'f' ? FloatAsBits(0.0f) : 0;
    void (*const *table)(void) = (void (*const *)(void))botlib_export;
    void (*fn)(void) = table[slot];
    if (!fn)
        return 0;

    int words[BOT_MAX_SLOT_ARGS] = { 0 };
    int argCount = (int)strlen(sig->args);
    for (int i = 0; sig->args[i] && i < BOT_MAX_SLOT_ARGS; i++) {
        int value = args[1 + i];
        // Every pointer must lie whole inside a bytecode module's image.
        int record = SV_BotRecordSize(sig->args[i]);
        if (record >= 0) {
            words[i] = (int)(intptr_t)VM_DataRange(value, record);
            continue;
        }
        switch (sig->args[i]) {
        case 'A':
            value = (int)(intptr_t)VM_DataRange(value, SV_BotArrayBytes(args[argCount], 4));
            break;
        case 'V':
            value =
                (int)(intptr_t)VM_DataRange(value, SV_BotArrayBytes(args[argCount], (int)sizeof(vector3_t)));
            break;
        case 'R':
            value = (int)(intptr_t)VM_DataRange(value, SV_BotArrayBytes(args[1], 4));
            break;
        case 's':
            value = (int)(intptr_t)VM_DataString(value);
            break;
        case 'b': {
            int size = args[2 + i];
            value = (int)(intptr_t)VM_DataRange(value, size > 0 ? size : 0);
            break;
        }
        case 'n':
            value = (int)(intptr_t)VM_DataRange(value, BOT_NAME_BUFFER);
            break;
        }
        words[i] = value;
    }
    if (sig->result == 'f') {
        float r = ((botFloatSlot_t)fn)(words[0], words[1], words[2], words[3], words[4], words[5], words[6],
                                       words[7], words[8], words[9], words[10], words[11], words[12]);
        return FloatAsBits(r);
    }
    int r = ((botIntSlot_t)fn)(words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7],
                               words[8], words[9], words[10], words[11], words[12]);
    return sig->result == 'v' ? 0 : r;
}
