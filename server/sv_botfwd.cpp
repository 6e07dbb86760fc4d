// The game module's bot-library calls (200..208, 303..582) as rows of the
// module-call table form: each reaches the bot library's export slot of
// its row.
#include "server/server.h"
#include "server/sv_game_calls.h"

// A row reaching the export named by its field, whose type the compiler
// checks the row's letters against, the answer the module's list gives.
#define SV_BOT_ROW(number, args, field, unavailable)                                                         \
    MODCALL_LIST_FIELD_ROW(GameTrap_Answer, number, args, botLibExports_t, field, unavailable)

// Every slot of the export table in slot order, with the call number that
// reaches it (-1: none; the library's own set-up is done by the server):
// the one map of the bot calls' numbers to the slots, which the compiler
// checks whole below. Letters as in core/module_calls.h, and the library's
// fixed-size records of SV_BotRecordSize: 'n' a file-name buffer of
// BOT_NAME_BUFFER bytes, 'I' an inventory, the rest one record each.
static constexpr moduleCall_t sv_botSlotCalls[] = {
    SV_BOT_ROW(GT_AAS_ENTITY_INFO, "ie", aas.AAS_EntityInfo, 0),
    SV_BOT_ROW(GT_AAS_WORLD_READY, "", aas.AAS_WorldReady, 0),
    SV_BOT_ROW(GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, "iXX", aas.AAS_PresenceTypeBoundingBox, 0),
    SV_BOT_ROW(GT_AAS_WORLD_TIME, "", aas.AAS_WorldTime, 0),
    SV_BOT_ROW(GT_AAS_POINT_AREA_NUM, "X", aas.AAS_PointAreaNum, 0),
    SV_BOT_ROW(GT_AAS_TRACE_AREAS, "XXAVi", aas.AAS_TraceAreas, 0),
    SV_BOT_ROW(GT_AAS_CONTENTS_AT_POINT, "X", aas.AAS_ContentsAtPoint, 0),
    SV_BOT_ROW(GT_AAS_MAP_ENTITY_NEXT, "i", aas.AAS_MapEntityNext, 0),
    SV_BOT_ROW(GT_AAS_MAP_ENTITY_VALUE, "isbi", aas.AAS_MapEntityValue, 0),
    SV_BOT_ROW(GT_AAS_MAP_ENTITY_VECTOR, "isv", aas.AAS_MapEntityVector, 0),
    SV_BOT_ROW(GT_AAS_MAP_ENTITY_FLOAT, "isk", aas.AAS_MapEntityFloat, 0),
    SV_BOT_ROW(GT_AAS_MAP_ENTITY_INT, "isk", aas.AAS_MapEntityInt, 0),
    SV_BOT_ROW(GT_AAS_AREA_REACHABILITY, "i", aas.AAS_AreaReachability, 0),
    SV_BOT_ROW(GT_AAS_TIME_TO_GOAL_AREA, "ivii", aas.AAS_TimeToGoalArea, 0),
    SV_BOT_ROW(GT_AAS_POINT_IN_LIQUID, "v", aas.AAS_PointInLiquid, 0),
    SV_BOT_ROW(GT_PREDICT_MOVEMENT, "Piviivviifiii", aas.PredictMovement, 0),
    SV_BOT_ROW(GT_AAS_EMPTY_EXPORT, "", aas.AAS_EmptyExport, 0),
    SV_BOT_ROW(GT_AAS_FIND_HIDING_SPOT, "viiviiv", aas.AAS_FindHidingSpot, 0),
    SV_BOT_ROW(GT_AAS_FIND_VANTAGE_SPOT, "iiifiv", aas.AAS_FindVantageSpot, 0),
    SV_BOT_ROW(GT_AAS_BLOCK_AREAS_IN_BOX, "vvi", aas.AAS_BlockAreasInBox, 0),
    SV_BOT_ROW(GT_AAS_SET_CURRENT_WORLD, "i", aas.AAS_SetCurrentWorld, 0),
    SV_BOT_ROW(GT_EA_SAY, "is", ea.BotAction_Say, 0),
    SV_BOT_ROW(GT_EA_SAY_TEAM, "is", ea.BotAction_SayTeam, 0),
    SV_BOT_ROW(GT_EA_USE, "is", ea.BotAction_Use, 0),
    SV_BOT_ROW(GT_EA_DROP, "is", ea.BotAction_Drop, 0),
    SV_BOT_ROW(GT_EA_INV_USE, "is", ea.BotAction_InvUse, 0),
    SV_BOT_ROW(GT_EA_INV_DROP, "is", ea.BotAction_InvDrop, 0),
    SV_BOT_ROW(GT_EA_FLAG0800, "i", ea.BotAction_Flag0800, 0),
    SV_BOT_ROW(GT_EA_COMMAND, "is", ea.BotAction_Command, 0),
    SV_BOT_ROW(GT_EA_SET_WEAPON, "ii", ea.BotAction_SetWeapon, 0),
    SV_BOT_ROW(GT_EA_FLAG0400, "i", ea.BotAction_Flag0400, 0),
    SV_BOT_ROW(GT_EA_FIRE, "i", ea.BotAction_Fire, 0),
    SV_BOT_ROW(GT_EA_FLAG2000, "i", ea.BotAction_Flag2000, 0),
    SV_BOT_ROW(GT_EA_FLAG0002, "i", ea.BotAction_Flag0002, 0),
    SV_BOT_ROW(GT_EA_FLAG0004, "i", ea.BotAction_Flag0004, 0),
    SV_BOT_ROW(GT_EA_JUMP, "i", ea.BotAction_Jump, 0),
    SV_BOT_ROW(GT_EA_JUMP_SOON, "i", ea.BotAction_JumpSoon, 0),
    SV_BOT_ROW(GT_EA_CROUCH, "i", ea.BotAction_Crouch, 0),
    SV_BOT_ROW(GT_EA_JUMP_FORCED, "i", ea.BotAction_JumpForced, 0),
    SV_BOT_ROW(GT_EA_FLAG0010, "i", ea.BotAction_Flag0010, 0),
    SV_BOT_ROW(GT_EA_ASCEND, "i", ea.BotAction_Ascend, 0),
    SV_BOT_ROW(GT_EA_FLAG0040, "i", ea.BotAction_Flag0040, 0),
    SV_BOT_ROW(GT_EA_FLAG0080, "i", ea.BotAction_Flag0080, 0),
    SV_BOT_ROW(GT_EA_FLAG0100, "i", ea.BotAction_Flag0100, 0),
    SV_BOT_ROW(GT_EA_SET_MOVE, "ivf", ea.BotAction_SetMove, 0),
    SV_BOT_ROW(GT_EA_SET_VIEW, "iv", ea.BotAction_SetView, 0),
    SV_BOT_ROW(GT_EA_NO_OP, "i", ea.BotAction_NoOp, 0),
    SV_BOT_ROW(GT_EA_READ_INPUT, "ifa", ea.BotAction_ReadInput, 0),
    SV_BOT_ROW(GT_EA_CLEAR_INPUT, "ia", ea.BotAction_ClearInput, 0),
    SV_BOT_ROW(GT_BOT_CHARACTER_LOAD, "si", ai.BotCharacterLoad, 0),
    SV_BOT_ROW(GT_BOT_CHARACTER_FREE, "i", ai.BotCharacterFree, 0),
    SV_BOT_ROW(GT_BOT_CHARACTERISTIC_FLOAT, "ii", ai.BotCharacteristicFloat, 0),
    SV_BOT_ROW(GT_BOT_CHARACTERISTIC_FLOAT_BOUNDED, "iiff", ai.BotCharacteristicFloatBounded, 0),
    SV_BOT_ROW(GT_BOT_CHARACTERISTIC_INT, "ii", ai.BotCharacteristicInt, 0),
    SV_BOT_ROW(GT_BOT_CHARACTERISTIC_INT_BOUNDED, "iiii", ai.BotCharacteristicIntBounded, 0),
    SV_BOT_ROW(GT_BOT_CHARACTERISTIC_STRING, "iibi", ai.BotCharacteristicString, 0),
    SV_BOT_ROW(GT_BOT_CHAT_STATE_ALLOC, "", ai.BotChatStateAlloc, 0),
    SV_BOT_ROW(GT_BOT_CHAT_STATE_FREE, "i", ai.BotChatStateFree, 0),
    SV_BOT_ROW(GT_BOT_CONSOLE_MESSAGE_QUEUE, "iis", ai.BotConsoleMessageQueue, 0),
    SV_BOT_ROW(GT_BOT_CONSOLE_MESSAGE_REMOVE, "ii", ai.BotConsoleMessageRemove, 0),
    SV_BOT_ROW(GT_BOT_CONSOLE_MESSAGE_NEXT, "ic", ai.BotConsoleMessageNext, 0),
    SV_BOT_ROW(GT_BOT_CONSOLE_MESSAGE_COUNT, "i", ai.BotConsoleMessageCount, 0),
    SV_BOT_ROW(GT_BOT_CHAT_PICK_INITIAL, "isissssssss", ai.BotChatPickInitial, 0),
    SV_BOT_ROW(GT_BOT_CHAT_COUNT_INITIAL, "is", ai.BotChatCountInitial, 0),
    SV_BOT_ROW(GT_BOT_CHAT_PICK_REPLY, "isiissssssss", ai.BotChatPickReply, 0),
    SV_BOT_ROW(GT_BOT_CHAT_MESSAGE_LENGTH, "i", ai.BotChatMessageLength, 0),
    SV_BOT_ROW(GT_BOT_CHAT_SEND, "iii", ai.BotChatSend, 0),
    SV_BOT_ROW(GT_BOT_CHAT_MESSAGE_COPY, "ibi", ai.BotChatMessageCopy, 0),
    SV_BOT_ROW(GT_BOT_TEXT_FIND_SUBSTRING, "ssi", ai.BotTextFindSubstring, 0),
    SV_BOT_ROW(GT_BOT_MATCH_MESSAGE, "smi", ai.BotMatchMessage, 0),
    SV_BOT_ROW(GT_BOT_MATCH_VARIABLE, "mibi", ai.BotMatchVariable, 0),
    SV_BOT_ROW(GT_BOT_TEXT_COLLAPSE_SPACES, "s", ai.BotTextCollapseSpaces, 0),
    SV_BOT_ROW(GT_BOT_SYNONYM_REPLACE, "si", ai.BotSynonymReplace, 0),
    SV_BOT_ROW(GT_BOT_CHAT_FILE_LOAD, "iss", ai.BotChatFileLoad, 0),
    SV_BOT_ROW(GT_BOT_CHAT_GENDER_SET, "ii", ai.BotChatGenderSet, 0),
    SV_BOT_ROW(GT_BOT_CHAT_NAME_SET, "is", ai.BotChatNameSet, 0),
    SV_BOT_ROW(GT_BOT_GOAL_STATE_RESET, "i", ai.BotGoalStateReset, 0),
    SV_BOT_ROW(GT_BOT_AVOID_GOALS_CLEAR, "i", ai.BotAvoidGoalsClear, 0),
    SV_BOT_ROW(GT_BOT_AVOID_GOAL_REMOVE, "ii", ai.BotAvoidGoalRemove, 0),
    SV_BOT_ROW(GT_BOT_GOAL_PUSH, "ig", ai.BotGoalPush, 0),
    SV_BOT_ROW(GT_BOT_GOAL_POP, "i", ai.BotGoalPop, 0),
    SV_BOT_ROW(GT_BOT_GOAL_STACK_CLEAR, "i", ai.BotGoalStackClear, 0),
    SV_BOT_ROW(GT_BOT_AVOID_GOALS_DUMP, "i", ai.BotAvoidGoalsDump, 0),
    SV_BOT_ROW(GT_BOT_GOAL_STACK_DUMP, "i", ai.BotGoalStackDump, 0),
    SV_BOT_ROW(GT_BOT_GOAL_NAME_OF, "ibi", ai.BotGoalNameOf, 0),
    SV_BOT_ROW(GT_BOT_GOAL_TOP, "ig", ai.BotGoalTop, 0),
    SV_BOT_ROW(GT_BOT_GOAL_SECOND, "ig", ai.BotGoalSecond, 0),
    SV_BOT_ROW(GT_BOT_GOAL_CHOOSE_LONG_TERM, "ivIi", ai.BotGoalChooseLongTerm, 0),
    SV_BOT_ROW(GT_BOT_GOAL_CHOOSE_NEARBY, "ivIigf", ai.BotGoalChooseNearby, 0),
    SV_BOT_ROW(GT_BOT_GOAL_TOUCHED, "vg", ai.BotGoalTouched, 0),
    SV_BOT_ROW(GT_BOT_GOAL_ITEM_MISSING, "ivvg", ai.BotGoalItemMissing, 0),
    SV_BOT_ROW(GT_BOT_GOAL_FOR_LEVEL_ITEM, "isg", ai.BotGoalForLevelItem, 0),
    SV_BOT_ROW(GT_BOT_GOAL_FOR_CAMP_SPOT, "ig", ai.BotGoalForCampSpot, 0),
    SV_BOT_ROW(GT_BOT_GOAL_FOR_MAP_LOCATION, "sg", ai.BotGoalForMapLocation, 0),
    SV_BOT_ROW(GT_BOT_AVOID_GOAL_TIME_LEFT, "ii", ai.BotAvoidGoalTimeLeft, 0),
    SV_BOT_ROW(GT_BOT_LEVEL_ITEMS_INIT, "", ai.BotLevelItemsInit, 0),
    SV_BOT_ROW(GT_BOT_LEVEL_ITEMS_UPDATE, "", ai.BotLevelItemsUpdate, 0),
    SV_BOT_ROW(GT_BOT_ITEM_WEIGHTS_LOAD, "is", ai.BotItemWeightsLoad, 0),
    SV_BOT_ROW(GT_BOT_ITEM_WEIGHTS_FREE, "i", ai.BotItemWeightsFree, 0),
    SV_BOT_ROW(GT_BOT_ITEM_WEIGHTS_INTERBREED, "iii", ai.BotItemWeightsInterbreed, 0),
    SV_BOT_ROW(GT_BOT_ITEM_WEIGHTS_CHECK, "i", ai.BotItemWeightsCheck, 0),
    SV_BOT_ROW(GT_BOT_ITEM_WEIGHTS_MUTATE, "i", ai.BotItemWeightsMutate, 0),
    SV_BOT_ROW(GT_BOT_GOAL_STATE_ALLOC, "i", ai.BotGoalStateAlloc, 0),
    SV_BOT_ROW(GT_BOT_GOAL_STATE_FREE, "i", ai.BotGoalStateFree, 0),
    SV_BOT_ROW(GT_BOT_MOVE_STATE_RESET, "i", ai.BotMoveStateReset, 0),
    SV_BOT_ROW(GT_BOT_MOVE_TOWARD_GOAL, "rigi", ai.BotMoveTowardGoal, 0),
    SV_BOT_ROW(GT_BOT_MOVE_ALONG_DIRECTION, "ivfi", ai.BotMoveAlongDirection, 0),
    SV_BOT_ROW(GT_BOT_MOVE_STATE_CLEAR_ROUTE, "i", ai.BotMoveStateClearRoute, 0),
    SV_BOT_ROW(GT_BOT_MOVE_AVOID_REACH_RELEASE, "i", ai.BotMoveAvoidReachRelease, 0),
    SV_BOT_ROW(GT_BOT_MOVE_START_AREA, "vi", ai.BotMoveStartArea, 0),
    SV_BOT_ROW(GT_BOT_MOVE_LOOK_TARGET, "igifv", ai.BotMoveLookTarget, 0),
    SV_BOT_ROW(GT_BOT_MOVE_VISIBLE_POSITION, "vigiv", ai.BotMoveVisiblePosition, 0),
    SV_BOT_ROW(GT_BOT_MOVE_STATE_ALLOC, "", ai.BotMoveStateAlloc, 0),
    SV_BOT_ROW(GT_BOT_MOVE_STATE_FREE, "i", ai.BotMoveStateFree, 0),
    SV_BOT_ROW(GT_BOT_MOVE_STATE_INIT, "iM", ai.BotMoveStateInit, 0),
    SV_BOT_ROW(GT_BOT_MOVE_AVOID_REACH_CLEAR, "i", ai.BotMoveAvoidReachClear, 0),
    SV_BOT_ROW(GT_BOT_WEAPON_CHOOSE_BEST, "iI", ai.BotWeaponChooseBest, 0),
    SV_BOT_ROW(GT_BOT_WEAPON_INFO_COPY, "iiw", ai.BotWeaponInfoCopy, 0),
    SV_BOT_ROW(GT_BOT_WEAPON_WEIGHTS_LOAD, "is", ai.BotWeaponWeightsLoad, 0),
    SV_BOT_ROW(GT_BOT_WEAPON_STATE_ALLOC, "", ai.BotWeaponStateAlloc, 0),
    SV_BOT_ROW(GT_BOT_WEAPON_STATE_FREE, "i", ai.BotWeaponStateFree, 0),
    SV_BOT_ROW(GT_BOT_WEAPON_STATE_CHECK, "i", ai.BotWeaponStateCheck, 0),
    SV_BOT_ROW(GT_GENETIC_PARENTS_AND_CHILD_SELECTION, "iRkkk", ai.GeneticParentsAndChildSelection, 0),
    MODCALL_FIELD_ROW(-1, 'i', "", botLibExports_t, BotLibInitialize, 0),
    SV_BOT_ROW(GT_BOTLIB_SHUTDOWN, "", BotLibShutdown, -1),
    SV_BOT_ROW(GT_BOTLIB_VAR_SET, "ss", BotLibVariableSet, 0),
    SV_BOT_ROW(GT_BOTLIB_VAR_GET, "sBi", BotLibVariableGet, 0),
    SV_BOT_ROW(GT_BOTLIB_DEFINE, "s", Precomp_DefineGlobal, 0),
    SV_BOT_ROW(GT_PRECOMP_OPEN_SOURCE, "s", Precomp_OpenSource, 0),
    SV_BOT_ROW(GT_PRECOMP_CLOSE_SOURCE, "i", Precomp_CloseSource, 0),
    SV_BOT_ROW(GT_PRECOMP_NEXT_TOKEN, "it", Precomp_NextToken, 0),
    SV_BOT_ROW(GT_PRECOMP_SOURCE_POSITION, "ink", Precomp_SourcePosition, 0),
    SV_BOT_ROW(GT_BOTLIB_START_FRAME, "f", BotStartFrame, 0),
    SV_BOT_ROW(GT_BOTLIB_LOAD_MAP, "s", BotLoadMap, 0),
    SV_BOT_ROW(GT_BOTLIB_UPDATE_ENTITY, "iu", BotUpdateEntity, 0),
    SV_BOT_ROW(GT_BOTLIB_TEST, "isvv", BotLibTest, 0),
};
// The table has to follow the slot order of botLibExports_t, since SV_RunBotCall hands the export
// table on as a plain array of function pointers. When a slot is added to or moved in that struct,
// its row must be added or moved to the same position here, even if no call number reaches it;
// BotLibInitialize shows how, with -1 as its number.
MODCALL_CHECK_SLOT_ROWS(sv_botSlotCalls, BOTLIB_EXPORT_SLOTS);
// The row of each number the rows name, found by index (the entity updates
// come every frame for every entity).
static constexpr Mod_NumberIndex<GT_LAST_TRAP> sv_botCallIndex =
    Mod_IndexNumbers<GT_LAST_TRAP>(sv_botSlotCalls);

// The library set itself up when the server connected it.
static constexpr moduleCall_t sv_botLibrarySetUp = MODCALL_LIST_NO_ROW(GameTrap_Answer, GT_BOTLIB_SETUP);

// Every call of the game's list has its one place: a bot row, the
// library's set-up, a game row or a fast case of the dispatcher
// (server/sv_game_calls.h).
static constexpr int sv_gameRowNumbers[] = { SV_GAME_CALLS(MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM) };
// Only the numbers are taken from the list here, for the count below; the fast cases themselves
// are handled in the dispatcher.
static constexpr int sv_gameFastNumbers[] = { SV_GAME_FAST_CALLS(MODCALL_NUMBER_ITEM) };
// Counts the places that claim a call number, and the right answer for a number of the game's list
// is exactly 1. A call that was added to the list but handled nowhere gives 0, and one entered
// both as a bot row and as a game row gives 2. Being constexpr, it can be asked while compiling.
static constexpr int SV_GameCallPlaces(int number)
{
    // The comparison adds 1 for the set-up call alone. GT_BOTLIB_SETUP is in none of the slot
    // rows, because the row of BotLibInitialize carries -1, so its count is 0 + 1 + 0 + 0 as long
    // as the game lists leave it out.
    return Mod_Times(sv_botSlotCalls, &moduleCall_t::number, number) + (number == sv_botLibrarySetUp.number) +
           Mod_Times(sv_gameRowNumbers, number) + Mod_Times(sv_gameFastNumbers, number);
}
// The game rows are found by halving: each comes after the one before it.
#define SV_GAME_PLACED(number, name, answer)                                                                 \
    MODCALL_PLACED_ONCE(SV_GameCallPlaces(number), name)                                                     \
    static_assert(Mod_InOrder(sv_gameRowNumbers, number), #name " is out of number order in SV_GAME_CALLS");
// Applies both checks to each entry of GAME_TRAPS, so a misplaced call stops the build and costs
// nothing at run time. To add a call, enter it in GAME_TRAPS and in just one of the places counted
// above; a game row must also go in at its place by number, or the search by halving could miss
// it.
GAME_TRAPS(SV_GAME_PLACED)

#define BOT_NAME_BUFFER 260

// Bytes of a record argument of the given kind.
static int SV_BotRecordSize(char kind)
{
    // The letters are case-sensitive and share one alphabet with the general forms of
    // core/module_calls.h: 'm' is a match and 'M' a move set-up, while 'i' is a plain number and
    // 'I' an inventory. A new record kind needs an unused letter, a case here and its use in a
    // row.
    switch (kind) {
    case 'n':
        // The row "ink" of GT_PRECOMP_SOURCE_POSITION has no argument for the length of the name
        // buffer, so the size is fixed: the module has to provide the full 260 bytes, however
        // short the name is.
        return BOT_NAME_BUFFER;
    case 'I':
        // An inventory is a bare array with no struct to measure, so its size is worked out as 4
        // bytes for each entry. The module must pass the whole array, even when it cares about a
        // few entries only.
        return BOT_INVENTORY_ENTRIES * 4;
    case 'e':
        // From here on the size is that of the host's struct. The module's copy of each record
        // must agree with it in size and layout, so changing one of these structs means changing
        // the module along with it.
        return (int)sizeof(aasEntityInfo_t);
    case 'P':
        return (int)sizeof(aasPrediction_t);
    case 'a':
        return (int)sizeof(botActionInput_t);
    case 'c':
        return (int)sizeof(botConsoleMessage_t);
    case 'm':
        // Two rows share this record: GT_BOT_MATCH_MESSAGE takes the text with it, and
        // GT_BOT_MATCH_VARIABLE takes it again to get at one variable. The module passes it each
        // time, so the record has to stay unchanged in its memory between the two calls.
        return (int)sizeof(botMatch_t);
    case 'g':
        // The goal rows and some of the movement rows both use this letter, so a change to
        // botGoal_t reaches calls in both groups.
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
    // The letter comes from the constant rows and never from the module's arguments, so an unknown
    // one is a mistake in the table and ends the program instead of just the game. No return
    // follows, which means the function depends on this call not coming back.
    Com_RaiseError(ERRLEVEL_FATAL, "SV: unknown bot argument form '%c'", kind);
}

// Callback that SV_RunBotCall hands to Mod_HostCall for the record letters. It turns the module's
// offset into a host pointer and reports through length how many bytes hold 4-byte values. For the
// 'g' of GT_BOT_GOAL_PUSH, "ig", both the range and the length are sizeof(botGoal_t); for 'n' the
// range is 260 bytes and the length 0.
static void *SV_BotRecord(char kind, int offset, int *length)
{
    // Worked out first, because both the length and the range below depend on it.
    int size = SV_BotRecordSize(kind);
    // The file-name buffer is bytes; every other record holds ints or floats.
    *length = kind == 'n' ? 0 : size;
    // The range is asked for with the size of the whole record, not just its start, since the
    // library may touch any part of it.
    return VM_DataRange(offset, size);
}

// Finds the row that SV_RunBotCall needs for a call number; the two are separate steps, so the
// caller can look at the row before it runs anything.
const moduleCall_t *SV_BotCallRow(int trap)
{
    // Has to be tested by itself: the slot row of BotLibInitialize is numbered -1, so the index
    // has no entry that leads from this number to a row.
    if (trap == GT_BOTLIB_SETUP)
        return &sv_botLibrarySetUp;
    // The index holds positions in sv_botSlotCalls and was built from that same table, so the two
    // must always be used together.
    return sv_botCallIndex.Row(sv_botSlotCalls, trap);
}

// Runs one bot call with the module's raw integer arguments; the letters of the row decide how
// each is read. The row should come from SV_BotCallRow, because its slot is counted in the bot
// library's export table and would mean another function in any other table.
int SV_RunBotCall(const moduleCall_t *row, const int *args)
{
    // The library is the game module's host's: its files are the game's.
    const moduleHost_t host = { (void (*const *)(void))botlib_export, SV_BotRecord, SV_GAME_FILE_OWNER };
    // The host record is built afresh on each call, so it picks up the botlib_export that
    // SV_ConnectBotLibrary last stored. Its cast to an array of function pointers holds only while
    // botLibExports_t, with its aas, ea and ai groups, contains nothing but function pointers. The
    // file owner is the same one SV_Bot_FOpenFile gives to files opened for reading.
    return Mod_HostCall(&host, row, args);
}
