// The game module's bot-library calls (200..208, 303..582) as rows of the
// module-call table form: each reaches the bot library's export slot of
// its row.
#include "server/server.h"

// Every slot of the export table in slot order, with the call number that
// reaches it (-1: none; the library's own set-up is done by the server).
// Letters as in core/module_calls.h, and the library's fixed-size records
// of SV_BotRecordSize: 'n' a file-name buffer of BOT_NAME_BUFFER bytes,
// 'I' an inventory, the rest one record each.
static const moduleCall_t sv_botSlotCalls[BOTLIB_EXPORT_SLOTS] = {
    { GT_AAS_ENTITY_INFO, 'v', "ie", nullptr, 0, 0 }, // AAS_EntityInfo
    { GT_AAS_WORLD_READY, 'i', "", nullptr, 1, 0 }, // AAS_WorldReady
    { GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, 'v', "iXX", nullptr, 2, 0 }, // AAS_PresenceTypeBoundingBox
    { GT_AAS_WORLD_TIME, 'f', "", nullptr, 3, 0 }, // AAS_WorldTime
    { GT_AAS_POINT_AREA_NUM, 'i', "X", nullptr, 4, 0 }, // AAS_PointAreaNum
    { GT_AAS_TRACE_AREAS, 'i', "XXAVi", nullptr, 5, 0 }, // AAS_TraceAreas
    { GT_AAS_CONTENTS_AT_POINT, 'i', "X", nullptr, 6, 0 }, // AAS_ContentsAtPoint
    { GT_AAS_MAP_ENTITY_NEXT, 'i', "i", nullptr, 7, 0 }, // AAS_MapEntityNext
    { GT_AAS_MAP_ENTITY_VALUE, 'i', "isbi", nullptr, 8, 0 }, // AAS_MapEntityValue
    { GT_AAS_MAP_ENTITY_VECTOR, 'i', "isv", nullptr, 9, 0 }, // AAS_MapEntityVector
    { GT_AAS_MAP_ENTITY_FLOAT, 'i', "isk", nullptr, 10, 0 }, // AAS_MapEntityFloat
    { GT_AAS_MAP_ENTITY_INT, 'i', "isk", nullptr, 11, 0 }, // AAS_MapEntityInt
    { GT_AAS_AREA_REACHABILITY, 'i', "i", nullptr, 12, 0 }, // AAS_AreaReachability
    { GT_AAS_TIME_TO_GOAL_AREA, 'i', "ivii", nullptr, 13, 0 }, // AAS_TimeToGoalArea
    { GT_AAS_POINT_IN_LIQUID, 'i', "v", nullptr, 14, 0 }, // AAS_PointInLiquid
    { GT_PREDICT_MOVEMENT, 'i', "Piviivviifiii", nullptr, 15, 0 }, // PredictMovement
    { GT_AAS_EMPTY_EXPORT, 'v', "", nullptr, 16, 0 }, // AAS_EmptyExport
    { GT_AAS_FIND_HIDING_SPOT, 'i', "viiviiv", nullptr, 17, 0 }, // AAS_FindHidingSpot
    { GT_AAS_FIND_VANTAGE_SPOT, 'i', "iiifiv", nullptr, 18, 0 }, // AAS_FindVantageSpot
    { GT_AAS_BLOCK_AREAS_IN_BOX, 'v', "vvi", nullptr, 19, 0 }, // AAS_BlockAreasInBox
    { GT_AAS_SET_CURRENT_WORLD, 'v', "i", nullptr, 20, 0 }, // AAS_SetCurrentWorld
    { GT_EA_SAY, 'v', "is", nullptr, 21, 0 }, // BotAction_Say
    { GT_EA_SAY_TEAM, 'v', "is", nullptr, 22, 0 }, // BotAction_SayTeam
    { GT_EA_USE, 'v', "is", nullptr, 23, 0 }, // BotAction_Use
    { GT_EA_DROP, 'v', "is", nullptr, 24, 0 }, // BotAction_Drop
    { GT_EA_INV_USE, 'v', "is", nullptr, 25, 0 }, // BotAction_InvUse
    { GT_EA_INV_DROP, 'v', "is", nullptr, 26, 0 }, // BotAction_InvDrop
    { GT_EA_FLAG0800, 'v', "i", nullptr, 27, 0 }, // BotAction_Flag0800
    { GT_EA_COMMAND, 'v', "is", nullptr, 28, 0 }, // BotAction_Command
    { GT_EA_SET_WEAPON, 'v', "ii", nullptr, 29, 0 }, // BotAction_SetWeapon
    { GT_EA_FLAG0400, 'v', "i", nullptr, 30, 0 }, // BotAction_Flag0400
    { GT_EA_FIRE, 'v', "i", nullptr, 31, 0 }, // BotAction_Fire
    { GT_EA_FLAG2000, 'v', "i", nullptr, 32, 0 }, // BotAction_Flag2000
    { GT_EA_FLAG0002, 'v', "i", nullptr, 33, 0 }, // BotAction_Flag0002
    { GT_EA_FLAG0004, 'v', "i", nullptr, 34, 0 }, // BotAction_Flag0004
    { GT_EA_JUMP, 'v', "i", nullptr, 35, 0 }, // BotAction_Jump
    { GT_EA_JUMP_SOON, 'v', "i", nullptr, 36, 0 }, // BotAction_JumpSoon
    { GT_EA_CROUCH, 'v', "i", nullptr, 37, 0 }, // BotAction_Crouch
    { GT_EA_JUMP_FORCED, 'v', "i", nullptr, 38, 0 }, // BotAction_JumpForced
    { GT_EA_FLAG0010, 'v', "i", nullptr, 39, 0 }, // BotAction_Flag0010
    { GT_EA_ASCEND, 'v', "i", nullptr, 40, 0 }, // BotAction_Ascend
    { GT_EA_FLAG0040, 'v', "i", nullptr, 41, 0 }, // BotAction_Flag0040
    { GT_EA_FLAG0080, 'v', "i", nullptr, 42, 0 }, // BotAction_Flag0080
    { GT_EA_FLAG0100, 'v', "i", nullptr, 43, 0 }, // BotAction_Flag0100
    { GT_EA_SET_MOVE, 'v', "ivf", nullptr, 44, 0 }, // BotAction_SetMove
    { GT_EA_SET_VIEW, 'v', "iv", nullptr, 45, 0 }, // BotAction_SetView
    { GT_EA_NO_OP, 'v', "i", nullptr, 46, 0 }, // BotAction_NoOp
    { GT_EA_READ_INPUT, 'v', "ifa", nullptr, 47, 0 }, // BotAction_ReadInput
    { GT_EA_CLEAR_INPUT, 'i', "ia", nullptr, 48, 0 }, // BotAction_ClearInput
    { GT_BOT_CHARACTER_LOAD, 'i', "si", nullptr, 49, 0 }, // BotCharacterLoad
    { GT_BOT_CHARACTER_FREE, 'v', "i", nullptr, 50, 0 }, // BotCharacterFree
    { GT_BOT_CHARACTERISTIC_FLOAT, 'f', "ii", nullptr, 51, 0 }, // BotCharacteristicFloat
    { GT_BOT_CHARACTERISTIC_FLOAT_BOUNDED, 'f', "iiff", nullptr, 52, 0 }, // BotCharacteristicFloatBounded
    { GT_BOT_CHARACTERISTIC_INT, 'i', "ii", nullptr, 53, 0 }, // BotCharacteristicInt
    { GT_BOT_CHARACTERISTIC_INT_BOUNDED, 'i', "iiii", nullptr, 54, 0 }, // BotCharacteristicIntBounded
    { GT_BOT_CHARACTERISTIC_STRING, 'v', "iibi", nullptr, 55, 0 }, // BotCharacteristicString
    { GT_BOT_CHAT_STATE_ALLOC, 'i', "", nullptr, 56, 0 }, // BotChatStateAlloc
    { GT_BOT_CHAT_STATE_FREE, 'v', "i", nullptr, 57, 0 }, // BotChatStateFree
    { GT_BOT_CONSOLE_MESSAGE_QUEUE, 'v', "iis", nullptr, 58, 0 }, // BotConsoleMessageQueue
    { GT_BOT_CONSOLE_MESSAGE_REMOVE, 'v', "ii", nullptr, 59, 0 }, // BotConsoleMessageRemove
    { GT_BOT_CONSOLE_MESSAGE_NEXT, 'i', "ic", nullptr, 60, 0 }, // BotConsoleMessageNext
    { GT_BOT_CONSOLE_MESSAGE_COUNT, 'i', "i", nullptr, 61, 0 }, // BotConsoleMessageCount
    { GT_BOT_CHAT_PICK_INITIAL, 'v', "isissssssss", nullptr, 62, 0 }, // BotChatPickInitial
    { GT_BOT_CHAT_COUNT_INITIAL, 'i', "is", nullptr, 63, 0 }, // BotChatCountInitial
    { GT_BOT_CHAT_PICK_REPLY, 'i', "isiissssssss", nullptr, 64, 0 }, // BotChatPickReply
    { GT_BOT_CHAT_MESSAGE_LENGTH, 'i', "i", nullptr, 65, 0 }, // BotChatMessageLength
    { GT_BOT_CHAT_SEND, 'v', "iii", nullptr, 66, 0 }, // BotChatSend
    { GT_BOT_CHAT_MESSAGE_COPY, 'v', "ibi", nullptr, 67, 0 }, // BotChatMessageCopy
    { GT_BOT_TEXT_FIND_SUBSTRING, 'i', "ssi", nullptr, 68, 0 }, // BotTextFindSubstring
    { GT_BOT_MATCH_MESSAGE, 'i', "smi", nullptr, 69, 0 }, // BotMatchMessage
    { GT_BOT_MATCH_VARIABLE, 'v', "mibi", nullptr, 70, 0 }, // BotMatchVariable
    { GT_BOT_TEXT_COLLAPSE_SPACES, 'v', "s", nullptr, 71, 0 }, // BotTextCollapseSpaces
    { GT_BOT_SYNONYM_REPLACE, 'v', "si", nullptr, 72, 0 }, // BotSynonymReplace
    { GT_BOT_CHAT_FILE_LOAD, 'i', "iss", nullptr, 73, 0 }, // BotChatFileLoad
    { GT_BOT_CHAT_GENDER_SET, 'v', "ii", nullptr, 74, 0 }, // BotChatGenderSet
    { GT_BOT_CHAT_NAME_SET, 'v', "is", nullptr, 75, 0 }, // BotChatNameSet
    { GT_BOT_GOAL_STATE_RESET, 'v', "i", nullptr, 76, 0 }, // BotGoalStateReset
    { GT_BOT_AVOID_GOALS_CLEAR, 'v', "i", nullptr, 77, 0 }, // BotAvoidGoalsClear
    { GT_BOT_AVOID_GOAL_REMOVE, 'v', "ii", nullptr, 78, 0 }, // BotAvoidGoalRemove
    { GT_BOT_GOAL_PUSH, 'v', "ig", nullptr, 79, 0 }, // BotGoalPush
    { GT_BOT_GOAL_POP, 'v', "i", nullptr, 80, 0 }, // BotGoalPop
    { GT_BOT_GOAL_STACK_CLEAR, 'v', "i", nullptr, 81, 0 }, // BotGoalStackClear
    { GT_BOT_AVOID_GOALS_DUMP, 'v', "i", nullptr, 82, 0 }, // BotAvoidGoalsDump
    { GT_BOT_GOAL_STACK_DUMP, 'v', "i", nullptr, 83, 0 }, // BotGoalStackDump
    { GT_BOT_GOAL_NAME_OF, 'v', "ibi", nullptr, 84, 0 }, // BotGoalNameOf
    { GT_BOT_GOAL_TOP, 'i', "ig", nullptr, 85, 0 }, // BotGoalTop
    { GT_BOT_GOAL_SECOND, 'i', "ig", nullptr, 86, 0 }, // BotGoalSecond
    { GT_BOT_GOAL_CHOOSE_LONG_TERM, 'i', "ivIi", nullptr, 87, 0 }, // BotGoalChooseLongTerm
    { GT_BOT_GOAL_CHOOSE_NEARBY, 'i', "ivIigf", nullptr, 88, 0 }, // BotGoalChooseNearby
    { GT_BOT_GOAL_TOUCHED, 'i', "vg", nullptr, 89, 0 }, // BotGoalTouched
    { GT_BOT_GOAL_ITEM_MISSING, 'i', "ivvg", nullptr, 90, 0 }, // BotGoalItemMissing
    { GT_BOT_GOAL_FOR_LEVEL_ITEM, 'i', "isg", nullptr, 91, 0 }, // BotGoalForLevelItem
    { GT_BOT_GOAL_FOR_CAMP_SPOT, 'i', "ig", nullptr, 92, 0 }, // BotGoalForCampSpot
    { GT_BOT_GOAL_FOR_MAP_LOCATION, 'i', "sg", nullptr, 93, 0 }, // BotGoalForMapLocation
    { GT_BOT_AVOID_GOAL_TIME_LEFT, 'f', "ii", nullptr, 94, 0 }, // BotAvoidGoalTimeLeft
    { GT_BOT_LEVEL_ITEMS_INIT, 'v', "", nullptr, 95, 0 }, // BotLevelItemsInit
    { GT_BOT_LEVEL_ITEMS_UPDATE, 'v', "", nullptr, 96, 0 }, // BotLevelItemsUpdate
    { GT_BOT_ITEM_WEIGHTS_LOAD, 'i', "is", nullptr, 97, 0 }, // BotItemWeightsLoad
    { GT_BOT_ITEM_WEIGHTS_FREE, 'v', "i", nullptr, 98, 0 }, // BotItemWeightsFree
    { GT_BOT_ITEM_WEIGHTS_INTERBREED, 'v', "iii", nullptr, 99, 0 }, // BotItemWeightsInterbreed
    { GT_BOT_ITEM_WEIGHTS_CHECK, 'v', "i", nullptr, 100, 0 }, // BotItemWeightsCheck
    { GT_BOT_ITEM_WEIGHTS_MUTATE, 'v', "i", nullptr, 101, 0 }, // BotItemWeightsMutate
    { GT_BOT_GOAL_STATE_ALLOC, 'i', "i", nullptr, 102, 0 }, // BotGoalStateAlloc
    { GT_BOT_GOAL_STATE_FREE, 'v', "i", nullptr, 103, 0 }, // BotGoalStateFree
    { GT_BOT_MOVE_STATE_RESET, 'v', "i", nullptr, 104, 0 }, // BotMoveStateReset
    { GT_BOT_MOVE_TOWARD_GOAL, 'v', "rigi", nullptr, 105, 0 }, // BotMoveTowardGoal
    { GT_BOT_MOVE_ALONG_DIRECTION, 'i', "ivfi", nullptr, 106, 0 }, // BotMoveAlongDirection
    { GT_BOT_MOVE_STATE_CLEAR_ROUTE, 'v', "i", nullptr, 107, 0 }, // BotMoveStateClearRoute
    { GT_BOT_MOVE_AVOID_REACH_RELEASE, 'v', "i", nullptr, 108, 0 }, // BotMoveAvoidReachRelease
    { GT_BOT_MOVE_START_AREA, 'i', "vi", nullptr, 109, 0 }, // BotMoveStartArea
    { GT_BOT_MOVE_LOOK_TARGET, 'i', "igifv", nullptr, 110, 0 }, // BotMoveLookTarget
    { GT_BOT_MOVE_VISIBLE_POSITION, 'i', "vigiv", nullptr, 111, 0 }, // BotMoveVisiblePosition
    { GT_BOT_MOVE_STATE_ALLOC, 'i', "", nullptr, 112, 0 }, // BotMoveStateAlloc
    { GT_BOT_MOVE_STATE_FREE, 'v', "i", nullptr, 113, 0 }, // BotMoveStateFree
    { GT_BOT_MOVE_STATE_INIT, 'v', "iM", nullptr, 114, 0 }, // BotMoveStateInit
    { GT_BOT_MOVE_AVOID_REACH_CLEAR, 'v', "i", nullptr, 115, 0 }, // BotMoveAvoidReachClear
    { GT_BOT_WEAPON_CHOOSE_BEST, 'i', "iI", nullptr, 116, 0 }, // BotWeaponChooseBest
    { GT_BOT_WEAPON_INFO_COPY, 'v', "iiw", nullptr, 117, 0 }, // BotWeaponInfoCopy
    { GT_BOT_WEAPON_WEIGHTS_LOAD, 'i', "is", nullptr, 118, 0 }, // BotWeaponWeightsLoad
    { GT_BOT_WEAPON_STATE_ALLOC, 'i', "", nullptr, 119, 0 }, // BotWeaponStateAlloc
    { GT_BOT_WEAPON_STATE_FREE, 'v', "i", nullptr, 120, 0 }, // BotWeaponStateFree
    { GT_BOT_WEAPON_STATE_CHECK, 'v', "i", nullptr, 121, 0 }, // BotWeaponStateCheck
    { GT_GENETIC_PARENTS_AND_CHILD_SELECTION, 'i', "iRkkk", nullptr, 122, 0 }, // GeneticParentsAndChildSelection
    { -1, 'i', "", nullptr, 123, 0 }, // BotLibInitialize
    { GT_BOTLIB_SHUTDOWN, 'i', "", nullptr, 124, -1 }, // BotLibShutdown
    { GT_BOTLIB_VAR_SET, 'i', "ss", nullptr, 125, 0 }, // BotLibVariableSet
    { GT_BOTLIB_VAR_GET, 'i', "sBi", nullptr, 126, 0 }, // BotLibVariableGet
    { GT_BOTLIB_DEFINE, 'i', "s", nullptr, 127, 0 }, // Precomp_DefineGlobal
    { GT_PRECOMP_OPEN_SOURCE, 'i', "s", nullptr, 128, 0 }, // Precomp_OpenSource
    { GT_PRECOMP_CLOSE_SOURCE, 'i', "i", nullptr, 129, 0 }, // Precomp_CloseSource
    { GT_PRECOMP_NEXT_TOKEN, 'i', "it", nullptr, 130, 0 }, // Precomp_NextToken
    { GT_LAST_TRAP, 'i', "ink", nullptr, 131, 0 }, // Precomp_SourcePosition
    { GT_BOTLIB_START_FRAME, 'i', "f", nullptr, 132, 0 }, // BotStartFrame
    { GT_BOTLIB_LOAD_MAP, 'i', "s", nullptr, 133, 0 }, // BotLoadMap
    { GT_BOTLIB_UPDATE_ENTITY, 'i', "iu", nullptr, 134, 0 }, // BotUpdateEntity
    { GT_BOTLIB_TEST, 'i', "isvv", nullptr, 135, 0 }, // BotLibTest
};

// The library set itself up when the server connected it.
static const moduleCall_t sv_botLibrarySetUp = { GT_BOTLIB_SETUP, 'i', "", nullptr, -1, 0 };

#define BOT_NAME_BUFFER 260

// Bytes of a record argument of the given kind.
static int SV_BotRecordSize(char kind)
{
    switch (kind) {
    case 'n':
        return BOT_NAME_BUFFER;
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
    Com_RaiseError(ERRLEVEL_FATAL, "SV: unknown bot argument form '%c'", kind);
}

static void *SV_BotRecord(char kind, int offset, int *length)
{
    int size = SV_BotRecordSize(kind);
    // The file-name buffer is bytes; every other record holds ints or floats.
    *length = kind == 'n' ? 0 : size;
    return VM_DataRange(offset, size);
}

const moduleCall_t *SV_BotCallRow(int trap)
{
    int slot = GameTrap_BotExportSlot(trap);
    if (slot >= 0)
        return &sv_botSlotCalls[slot];
    if (trap == GT_BOTLIB_SETUP)
        return &sv_botLibrarySetUp;
    if (trap < GT_BOTLIB_SHUTDOWN || trap > GT_BOTLIB_TEST)
        return nullptr;
    // The library's own calls sit among its own slots (124..135): a short
    // search, as the entity updates come every frame for every entity.
    for (int slot = BOTLIB_SLOT_OF(BotLibShutdown); slot <= BOTLIB_SLOT_OF(BotLibTest); slot++) {
        if (sv_botSlotCalls[slot].number == trap)
            return &sv_botSlotCalls[slot];
    }
    return nullptr;
}

int SV_RunBotCall(const moduleCall_t *row, const int *args)
{
    return Mod_RunCall(row, (void (*const *)(void))botlib_export, args, SV_BotRecord);
}
