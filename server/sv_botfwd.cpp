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
    { GT_AAS_ENTITY_INFO, 0, 'v', "ie", 0 }, // AAS_EntityInfo
    { GT_AAS_WORLD_READY, 1, 'i', "", 0 }, // AAS_WorldReady
    { GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, 2, 'v', "ivv", 0 }, // AAS_PresenceTypeBoundingBox
    { GT_AAS_WORLD_TIME, 3, 'f', "", 0 }, // AAS_WorldTime
    { GT_AAS_POINT_AREA_NUM, 4, 'i', "v", 0 }, // AAS_PointAreaNum
    { GT_AAS_TRACE_AREAS, 5, 'i', "vvAVi", 0 }, // AAS_TraceAreas
    { GT_AAS_CONTENTS_AT_POINT, 6, 'i', "v", 0 }, // AAS_ContentsAtPoint
    { GT_AAS_MAP_ENTITY_NEXT, 7, 'i', "i", 0 }, // AAS_MapEntityNext
    { GT_AAS_MAP_ENTITY_VALUE, 8, 'i', "isbi", 0 }, // AAS_MapEntityValue
    { GT_AAS_MAP_ENTITY_VECTOR, 9, 'i', "isv", 0 }, // AAS_MapEntityVector
    { GT_AAS_MAP_ENTITY_FLOAT, 10, 'i', "isk", 0 }, // AAS_MapEntityFloat
    { GT_AAS_MAP_ENTITY_INT, 11, 'i', "isk", 0 }, // AAS_MapEntityInt
    { GT_AAS_AREA_REACHABILITY, 12, 'i', "i", 0 }, // AAS_AreaReachability
    { GT_AAS_TIME_TO_GOAL_AREA, 13, 'i', "ivii", 0 }, // AAS_TimeToGoalArea
    { GT_AAS_POINT_IN_LIQUID, 14, 'i', "v", 0 }, // AAS_PointInLiquid
    { GT_PREDICT_MOVEMENT, 15, 'i', "Piviivviifiii", 0 }, // PredictMovement
    { GT_AAS_EMPTY_EXPORT, 16, 'v', "", 0 }, // AAS_EmptyExport
    { GT_AAS_FIND_HIDING_SPOT, 17, 'i', "viiviiv", 0 }, // AAS_FindHidingSpot
    { GT_AAS_FIND_VANTAGE_SPOT, 18, 'i', "iiifiv", 0 }, // AAS_FindVantageSpot
    { GT_AAS_BLOCK_AREAS_IN_BOX, 19, 'v', "vvi", 0 }, // AAS_BlockAreasInBox
    { GT_AAS_SET_CURRENT_WORLD, 20, 'v', "i", 0 }, // AAS_SetCurrentWorld
    { GT_EA_SAY, 21, 'v', "is", 0 }, // BotAction_Say
    { GT_EA_SAY_TEAM, 22, 'v', "is", 0 }, // BotAction_SayTeam
    { GT_EA_USE, 23, 'v', "is", 0 }, // BotAction_Use
    { GT_EA_DROP, 24, 'v', "is", 0 }, // BotAction_Drop
    { GT_EA_INV_USE, 25, 'v', "is", 0 }, // BotAction_InvUse
    { GT_EA_INV_DROP, 26, 'v', "is", 0 }, // BotAction_InvDrop
    { GT_EA_FLAG0800, 27, 'v', "i", 0 }, // BotAction_Flag0800
    { GT_EA_COMMAND, 28, 'v', "is", 0 }, // BotAction_Command
    { GT_EA_SET_WEAPON, 29, 'v', "ii", 0 }, // BotAction_SetWeapon
    { GT_EA_FLAG0400, 30, 'v', "i", 0 }, // BotAction_Flag0400
    { GT_EA_FIRE, 31, 'v', "i", 0 }, // BotAction_Fire
    { GT_EA_FLAG2000, 32, 'v', "i", 0 }, // BotAction_Flag2000
    { GT_EA_FLAG0002, 33, 'v', "i", 0 }, // BotAction_Flag0002
    { GT_EA_FLAG0004, 34, 'v', "i", 0 }, // BotAction_Flag0004
    { GT_EA_JUMP, 35, 'v', "i", 0 }, // BotAction_Jump
    { GT_EA_JUMP_SOON, 36, 'v', "i", 0 }, // BotAction_JumpSoon
    { GT_EA_CROUCH, 37, 'v', "i", 0 }, // BotAction_Crouch
    { GT_EA_JUMP_FORCED, 38, 'v', "i", 0 }, // BotAction_JumpForced
    { GT_EA_FLAG0010, 39, 'v', "i", 0 }, // BotAction_Flag0010
    { GT_EA_ASCEND, 40, 'v', "i", 0 }, // BotAction_Ascend
    { GT_EA_FLAG0040, 41, 'v', "i", 0 }, // BotAction_Flag0040
    { GT_EA_FLAG0080, 42, 'v', "i", 0 }, // BotAction_Flag0080
    { GT_EA_FLAG0100, 43, 'v', "i", 0 }, // BotAction_Flag0100
    { GT_EA_SET_MOVE, 44, 'v', "ivf", 0 }, // BotAction_SetMove
    { GT_EA_SET_VIEW, 45, 'v', "iv", 0 }, // BotAction_SetView
    { GT_EA_NO_OP, 46, 'v', "i", 0 }, // BotAction_NoOp
    { GT_EA_READ_INPUT, 47, 'v', "ifa", 0 }, // BotAction_ReadInput
    { GT_EA_CLEAR_INPUT, 48, 'i', "ia", 0 }, // BotAction_ClearInput
    { GT_BOT_CHARACTER_LOAD, 49, 'i', "si", 0 }, // BotCharacterLoad
    { GT_BOT_CHARACTER_FREE, 50, 'v', "i", 0 }, // BotCharacterFree
    { GT_BOT_CHARACTERISTIC_FLOAT, 51, 'f', "ii", 0 }, // BotCharacteristicFloat
    { GT_BOT_CHARACTERISTIC_FLOAT_BOUNDED, 52, 'f', "iiff", 0 }, // BotCharacteristicFloatBounded
    { GT_BOT_CHARACTERISTIC_INT, 53, 'i', "ii", 0 }, // BotCharacteristicInt
    { GT_BOT_CHARACTERISTIC_INT_BOUNDED, 54, 'i', "iiii", 0 }, // BotCharacteristicIntBounded
    { GT_BOT_CHARACTERISTIC_STRING, 55, 'v', "iibi", 0 }, // BotCharacteristicString
    { GT_BOT_CHAT_STATE_ALLOC, 56, 'i', "", 0 }, // BotChatStateAlloc
    { GT_BOT_CHAT_STATE_FREE, 57, 'v', "i", 0 }, // BotChatStateFree
    { GT_BOT_CONSOLE_MESSAGE_QUEUE, 58, 'v', "iis", 0 }, // BotConsoleMessageQueue
    { GT_BOT_CONSOLE_MESSAGE_REMOVE, 59, 'v', "ii", 0 }, // BotConsoleMessageRemove
    { GT_BOT_CONSOLE_MESSAGE_NEXT, 60, 'i', "ic", 0 }, // BotConsoleMessageNext
    { GT_BOT_CONSOLE_MESSAGE_COUNT, 61, 'i', "i", 0 }, // BotConsoleMessageCount
    { GT_BOT_CHAT_PICK_INITIAL, 62, 'v', "isissssssss", 0 }, // BotChatPickInitial
    { GT_BOT_CHAT_COUNT_INITIAL, 63, 'i', "is", 0 }, // BotChatCountInitial
    { GT_BOT_CHAT_PICK_REPLY, 64, 'i', "isiissssssss", 0 }, // BotChatPickReply
    { GT_BOT_CHAT_MESSAGE_LENGTH, 65, 'i', "i", 0 }, // BotChatMessageLength
    { GT_BOT_CHAT_SEND, 66, 'v', "iii", 0 }, // BotChatSend
    { GT_BOT_CHAT_MESSAGE_COPY, 67, 'v', "ibi", 0 }, // BotChatMessageCopy
    { GT_BOT_TEXT_FIND_SUBSTRING, 68, 'i', "ssi", 0 }, // BotTextFindSubstring
    { GT_BOT_MATCH_MESSAGE, 69, 'i', "smi", 0 }, // BotMatchMessage
    { GT_BOT_MATCH_VARIABLE, 70, 'v', "mibi", 0 }, // BotMatchVariable
    { GT_BOT_TEXT_COLLAPSE_SPACES, 71, 'v', "s", 0 }, // BotTextCollapseSpaces
    { GT_BOT_SYNONYM_REPLACE, 72, 'v', "si", 0 }, // BotSynonymReplace
    { GT_BOT_CHAT_FILE_LOAD, 73, 'i', "iss", 0 }, // BotChatFileLoad
    { GT_BOT_CHAT_GENDER_SET, 74, 'v', "ii", 0 }, // BotChatGenderSet
    { GT_BOT_CHAT_NAME_SET, 75, 'v', "is", 0 }, // BotChatNameSet
    { GT_BOT_GOAL_STATE_RESET, 76, 'v', "i", 0 }, // BotGoalStateReset
    { GT_BOT_AVOID_GOALS_CLEAR, 77, 'v', "i", 0 }, // BotAvoidGoalsClear
    { GT_BOT_AVOID_GOAL_REMOVE, 78, 'v', "ii", 0 }, // BotAvoidGoalRemove
    { GT_BOT_GOAL_PUSH, 79, 'v', "ig", 0 }, // BotGoalPush
    { GT_BOT_GOAL_POP, 80, 'v', "i", 0 }, // BotGoalPop
    { GT_BOT_GOAL_STACK_CLEAR, 81, 'v', "i", 0 }, // BotGoalStackClear
    { GT_BOT_AVOID_GOALS_DUMP, 82, 'v', "i", 0 }, // BotAvoidGoalsDump
    { GT_BOT_GOAL_STACK_DUMP, 83, 'v', "i", 0 }, // BotGoalStackDump
    { GT_BOT_GOAL_NAME_OF, 84, 'v', "ibi", 0 }, // BotGoalNameOf
    { GT_BOT_GOAL_TOP, 85, 'i', "ig", 0 }, // BotGoalTop
    { GT_BOT_GOAL_SECOND, 86, 'i', "ig", 0 }, // BotGoalSecond
    { GT_BOT_GOAL_CHOOSE_LONG_TERM, 87, 'i', "ivIi", 0 }, // BotGoalChooseLongTerm
    { GT_BOT_GOAL_CHOOSE_NEARBY, 88, 'i', "ivIigf", 0 }, // BotGoalChooseNearby
    { GT_BOT_GOAL_TOUCHED, 89, 'i', "vg", 0 }, // BotGoalTouched
    { GT_BOT_GOAL_ITEM_MISSING, 90, 'i', "ivvg", 0 }, // BotGoalItemMissing
    { GT_BOT_GOAL_FOR_LEVEL_ITEM, 91, 'i', "isg", 0 }, // BotGoalForLevelItem
    { GT_BOT_GOAL_FOR_CAMP_SPOT, 92, 'i', "ig", 0 }, // BotGoalForCampSpot
    { GT_BOT_GOAL_FOR_MAP_LOCATION, 93, 'i', "sg", 0 }, // BotGoalForMapLocation
    { GT_BOT_AVOID_GOAL_TIME_LEFT, 94, 'f', "ii", 0 }, // BotAvoidGoalTimeLeft
    { GT_BOT_LEVEL_ITEMS_INIT, 95, 'v', "", 0 }, // BotLevelItemsInit
    { GT_BOT_LEVEL_ITEMS_UPDATE, 96, 'v', "", 0 }, // BotLevelItemsUpdate
    { GT_BOT_ITEM_WEIGHTS_LOAD, 97, 'i', "is", 0 }, // BotItemWeightsLoad
    { GT_BOT_ITEM_WEIGHTS_FREE, 98, 'v', "i", 0 }, // BotItemWeightsFree
    { GT_BOT_ITEM_WEIGHTS_INTERBREED, 99, 'v', "iii", 0 }, // BotItemWeightsInterbreed
    { GT_BOT_ITEM_WEIGHTS_CHECK, 100, 'v', "i", 0 }, // BotItemWeightsCheck
    { GT_BOT_ITEM_WEIGHTS_MUTATE, 101, 'v', "i", 0 }, // BotItemWeightsMutate
    { GT_BOT_GOAL_STATE_ALLOC, 102, 'i', "i", 0 }, // BotGoalStateAlloc
    { GT_BOT_GOAL_STATE_FREE, 103, 'v', "i", 0 }, // BotGoalStateFree
    { GT_BOT_MOVE_STATE_RESET, 104, 'v', "i", 0 }, // BotMoveStateReset
    { GT_BOT_MOVE_TOWARD_GOAL, 105, 'v', "rigi", 0 }, // BotMoveTowardGoal
    { GT_BOT_MOVE_ALONG_DIRECTION, 106, 'i', "ivfi", 0 }, // BotMoveAlongDirection
    { GT_BOT_MOVE_STATE_CLEAR_ROUTE, 107, 'v', "i", 0 }, // BotMoveStateClearRoute
    { GT_BOT_MOVE_AVOID_REACH_RELEASE, 108, 'v', "i", 0 }, // BotMoveAvoidReachRelease
    { GT_BOT_MOVE_START_AREA, 109, 'i', "vi", 0 }, // BotMoveStartArea
    { GT_BOT_MOVE_LOOK_TARGET, 110, 'i', "igifv", 0 }, // BotMoveLookTarget
    { GT_BOT_MOVE_VISIBLE_POSITION, 111, 'i', "vigiv", 0 }, // BotMoveVisiblePosition
    { GT_BOT_MOVE_STATE_ALLOC, 112, 'i', "", 0 }, // BotMoveStateAlloc
    { GT_BOT_MOVE_STATE_FREE, 113, 'v', "i", 0 }, // BotMoveStateFree
    { GT_BOT_MOVE_STATE_INIT, 114, 'v', "iM", 0 }, // BotMoveStateInit
    { GT_BOT_MOVE_AVOID_REACH_CLEAR, 115, 'v', "i", 0 }, // BotMoveAvoidReachClear
    { GT_BOT_WEAPON_CHOOSE_BEST, 116, 'i', "iI", 0 }, // BotWeaponChooseBest
    { GT_BOT_WEAPON_INFO_COPY, 117, 'v', "iiw", 0 }, // BotWeaponInfoCopy
    { GT_BOT_WEAPON_WEIGHTS_LOAD, 118, 'i', "is", 0 }, // BotWeaponWeightsLoad
    { GT_BOT_WEAPON_STATE_ALLOC, 119, 'i', "", 0 }, // BotWeaponStateAlloc
    { GT_BOT_WEAPON_STATE_FREE, 120, 'v', "i", 0 }, // BotWeaponStateFree
    { GT_BOT_WEAPON_STATE_CHECK, 121, 'v', "i", 0 }, // BotWeaponStateCheck
    { GT_GENETIC_PARENTS_AND_CHILD_SELECTION, 122, 'i', "iRkkk", 0 }, // GeneticParentsAndChildSelection
    { -1, 123, 'i', "", 0 }, // BotLibInitialize
    { GT_BOTLIB_SHUTDOWN, 124, 'i', "", -1 }, // BotLibShutdown
    { GT_BOTLIB_VAR_SET, 125, 'i', "ss", 0 }, // BotLibVariableSet
    { GT_BOTLIB_VAR_GET, 126, 'i', "sBi", 0 }, // BotLibVariableGet
    { GT_BOTLIB_DEFINE, 127, 'i', "s", 0 }, // Precomp_DefineGlobal
    { GT_PRECOMP_OPEN_SOURCE, 128, 'i', "s", 0 }, // Precomp_OpenSource
    { GT_PRECOMP_CLOSE_SOURCE, 129, 'i', "i", 0 }, // Precomp_CloseSource
    { GT_PRECOMP_NEXT_TOKEN, 130, 'i', "it", 0 }, // Precomp_NextToken
    { GT_LAST_TRAP, 131, 'i', "ink", 0 }, // Precomp_SourcePosition
    { GT_BOTLIB_START_FRAME, 132, 'i', "f", 0 }, // BotStartFrame
    { GT_BOTLIB_LOAD_MAP, 133, 'i', "s", 0 }, // BotLoadMap
    { GT_BOTLIB_UPDATE_ENTITY, 134, 'i', "iu", 0 }, // BotUpdateEntity
    { GT_BOTLIB_TEST, 135, 'i', "isvv", 0 }, // BotLibTest
};

// The library set itself up when the server connected it.
static const moduleCall_t sv_botLibrarySetUp = { GT_BOTLIB_SETUP, -1, 'i', "", 0 };

#define BOT_NAME_BUFFER 260

// Bytes of a record argument of the given kind; -1 for other letters.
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
    return -1;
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
    const int first = BOTLIB_SLOT_OF(BotLibShutdown), last = BOTLIB_SLOT_OF(BotLibTest);
    return Mod_FindCall(sv_botSlotCalls + first, last - first + 1, trap);
}

int SV_RunBotCall(const moduleCall_t *row, const int *args)
{
    return Mod_RunCall(row, (void (*const *)(void))botlib_export, args, SV_BotRecordSize);
}
