// The bot calls' rows against the listed forwarding: each call number
// reaches the export slot listed for it and named by the operation of its
// name, and every slot of the operation table but the set-up has a number.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <map>
#include <set>
#include <vector>

#include "include/botlib_api.h"
#include "include/game_api.h"
#include "server/server.h"

namespace {

// The forwarding table as listed: each row a list of system calls and
// the export slots they reach, "a … b" meaning the run from a to b.
const char *const kForwardingTable[][2] = {
    { "303, 304, 305, 306", "0, 1, 2, 3" },
    { "307", "20" },
    { "308 … 323", "4 … 19" },
    { "400 … 427", "21 … 48" },
    { "500 … 513", "49 … 62" },
    { "514 … 516", "64 … 66" },
    { "517 … 526", "68 … 77" },
    { "527 … 539", "79 … 91" },
    { "540 … 544", "94 … 98" },
    { "545", "100" },
    { "546 … 554", "102 … 110" },
    { "555 … 565", "112 … 122" },
    { "566, 567, 568, 569, 570, 571, 572, 573", "99, 101, 92, 93, 63, 67, 78, 111" },
    { "579, 580, 581, 582", "128, 129, 130, 131" },
};

// The library's own calls and their slots, listed the same way.
const char *const kLibraryTable[][2] = {
    { "201 … 204", "124 … 127" },
    { "205 … 208", "132 … 135" },
};

// Appends to out the numbers text stands for, in the order written: "303, 304" gives those two,
// "308 … 323" gives sixteen. What out already holds is kept, so a caller that wants one row alone
// passes an empty vector. Each item has to begin with a number, because strtol leaves end where it
// started when it finds no digits, and p would then stay on the same character.
void ExpandNumbers(const char *text, std::vector<int> &out)
{
    const char *p = text;
    while (*p) {
        char *end;
        // end comes back at the first character after the digits, which is how the scan moves on
        // without measuring the number itself.
        long a = strtol(p, &end, 10);
        p = end;
        // The mark of a run is looked for right at p, so the space in "308 … 323" has to be passed
        // first.
        while (*p == ' ')
            p++;
        // The ellipsis takes more than one byte in an encoding such as UTF-8, so it is compared
        // and skipped by its strlen and not as a single char. At the end of the text strncmp stops
        // at the terminator and the number counts as a single one.
        if (strncmp(p, "…", strlen("…")) == 0) {
            p += strlen("…");
            // No skipping of spaces is needed before the upper bound, since strtol passes leading
            // white space itself.
            long b = strtol(p, &end, 10);
            p = end;
            // Both ends belong to the run: "4 … 19" gives 16 numbers, as many as the "308 … 323"
            // it is paired with. A run written backwards would add nothing and show up as a
            // difference in length in ListSlots.
            for (long i = a; i <= b; i++)
                out.push_back((int)i);
        } else {
            out.push_back((int)a);
        }
        // Leaves p on the next number, or on the terminator, which ends the outer loop.
        while (*p == ',' || *p == ' ')
            p++;
    }
}

// Fills listed with call number to slot, pairing the two columns of each row by position. Entries
// already in the map stay, and a call number listed twice would keep its last slot. The function
// returns void because ASSERT_EQ needs that. A failed assertion leaves only this function: the
// calling test is marked as failed but goes on with the rows read so far.
void ListSlots(const char *const (*table)[2], size_t rows, std::map<int, int> &listed)
{
    for (size_t r = 0; r < rows; r++) {
        // Fresh vectors for each row, as ExpandNumbers only appends; shared ones would pair a row
        // with the numbers of the rows before it.
        std::vector<int> traps, slots;
        ExpandNumbers(table[r][0], traps);
        ExpandNumbers(table[r][1], slots);
        // The loop below indexes slots by the count of traps, so the two columns must be equally
        // long before it runs.
        ASSERT_EQ(traps.size(), slots.size()) << table[r][0];
        // In the row "546 … 554" to "102 … 110", call 550 is at position 4 and so gets slot 106.
        for (size_t i = 0; i < traps.size(); i++)
            listed[traps[i]] = slots[i];
    }
}

// The export slot a call number's row reaches; -1 for a number without a
// slot row.
int SlotOf(int trap)
{
    // The test asks for numbers far outside the listed ones, negative ones among them, so a null
    // row is an ordinary answer here. As slots count from 0, -1 cannot be mistaken for one.
    const moduleCall_t *row = SV_BotCallRow(trap);
    return row ? row->slot : -1;
}

} // namespace


// Checks the listing in both directions: first from call numbers to slots, gaps included, then
// from slots back to call numbers, so that an operation reached twice or not at all fails as well.
TEST(BotCallRows, ReachTheListedSlots)
{
    // Kept apart because the slot checks further down expect the forwarded calls alone to leave
    // the library's slots unreached.
    std::map<int, int> forwarded, library;
    ListSlots(kForwardingTable, sizeof(kForwardingTable) / sizeof(kForwardingTable[0]), forwarded);
    ListSlots(kLibraryTable, sizeof(kLibraryTable) / sizeof(kLibraryTable[0]), library);
    // The range runs past both ends of the listing, whose numbers lie between 201 and 582, and
    // takes in its gaps, such as 428 to 499 and 574 to 578, where -1 is expected.
    for (int trap = -5; trap < 700; trap++) {
        // count comes before the index because operator[] on a map inserts a missing key with the
        // value 0. An unlisted number would then look like slot 0 and would also join the entries
        // the loops below walk through.
        int expected = forwarded.count(trap) ? forwarded[trap] : library.count(trap) ? library[trap] : -1;
        EXPECT_EQ(SlotOf(trap), expected) << "trap " << trap;
    }
    // Every operation the module reaches through the forwarding is reached
    // once; the library-level slots go through the 200s instead, and only
    // the library's set-up, which the server does itself, has no number.
    std::set<int> reached;
    // insert reports false in second when the slot is already in the set, which means that two
    // call numbers share one operation.
    for (const auto &t : forwarded)
        EXPECT_TRUE(reached.insert(t.second).second) << t.second;
    // Each slot is checked both ways: one the forwarding should reach but doesn't fails, and so
    // does a library slot that it does reach.
    for (int slot = 0; slot < BOTLIB_EXPORT_SLOTS; slot++) {
        // True for slots 123 to 127 and from 132 up. Slots 128 to 131 between them belong to the
        // forwarding, through calls 579 to 582.
        bool isLibrary = slot >= 123 && (slot <= 127 || slot >= 132);
        EXPECT_EQ(reached.count(slot) == 0, isLibrary) << "slot " << slot;
    }
    // Has to follow the loop over the slots, which expects these not yet in the set. A slot shared
    // by the two listings fails here.
    for (const auto &t : library)
        EXPECT_TRUE(reached.insert(t.second).second) << t.second;
    // The forwarding lists 127 slots and the library 8, so 135 different ones are reached and the
    // table must have 136.
    EXPECT_EQ(reached.size(), (size_t)BOTLIB_EXPORT_SLOTS - 1);
    // The size above only shows that one slot is left over; this shows which one. In the listing
    // it is 123, the number missing between 122 and 124.
    EXPECT_EQ(reached.count(BOTLIB_SLOT_OF(BotLibInitialize)), 0u);
}

// Ties the call constants to the table's fields by name, where the test above knows only numbers.
// A constant with another number, or a field moved within botLibExports_t, makes a row's two sides
// disagree even if the numeric listing still holds.
TEST(BotCallRows, NamesMatchTheirOperations)
{
    // The name of each forwarded call and the table field it reaches.
    const struct {
        int trap;
        // In bytes from the start of the whole table, so fields inside the aas, ea and ai groups
        // count from the same origin as the Precomp_ ones at the top level.
        size_t offset;
    } rows[] = {
        { GT_AAS_ENTITY_INFO, offsetof(botLibExports_t, aas.AAS_EntityInfo) },
        { GT_AAS_WORLD_READY, offsetof(botLibExports_t, aas.AAS_WorldReady) },
        { GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, offsetof(botLibExports_t, aas.AAS_PresenceTypeBoundingBox) },
        { GT_AAS_WORLD_TIME, offsetof(botLibExports_t, aas.AAS_WorldTime) },
        { GT_AAS_SET_CURRENT_WORLD, offsetof(botLibExports_t, aas.AAS_SetCurrentWorld) },
        { GT_AAS_POINT_AREA_NUM, offsetof(botLibExports_t, aas.AAS_PointAreaNum) },
        { GT_AAS_TRACE_AREAS, offsetof(botLibExports_t, aas.AAS_TraceAreas) },
        { GT_AAS_CONTENTS_AT_POINT, offsetof(botLibExports_t, aas.AAS_ContentsAtPoint) },
        { GT_AAS_MAP_ENTITY_NEXT, offsetof(botLibExports_t, aas.AAS_MapEntityNext) },
        { GT_AAS_MAP_ENTITY_VALUE, offsetof(botLibExports_t, aas.AAS_MapEntityValue) },
        { GT_AAS_MAP_ENTITY_VECTOR, offsetof(botLibExports_t, aas.AAS_MapEntityVector) },
        { GT_AAS_MAP_ENTITY_FLOAT, offsetof(botLibExports_t, aas.AAS_MapEntityFloat) },
        { GT_AAS_MAP_ENTITY_INT, offsetof(botLibExports_t, aas.AAS_MapEntityInt) },
        { GT_AAS_AREA_REACHABILITY, offsetof(botLibExports_t, aas.AAS_AreaReachability) },
        { GT_AAS_TIME_TO_GOAL_AREA, offsetof(botLibExports_t, aas.AAS_TimeToGoalArea) },
        { GT_AAS_POINT_IN_LIQUID, offsetof(botLibExports_t, aas.AAS_PointInLiquid) },
        { GT_PREDICT_MOVEMENT, offsetof(botLibExports_t, aas.PredictMovement) },
        { GT_AAS_EMPTY_EXPORT, offsetof(botLibExports_t, aas.AAS_EmptyExport) },
        { GT_AAS_FIND_HIDING_SPOT, offsetof(botLibExports_t, aas.AAS_FindHidingSpot) },
        { GT_AAS_FIND_VANTAGE_SPOT, offsetof(botLibExports_t, aas.AAS_FindVantageSpot) },
        { GT_AAS_BLOCK_AREAS_IN_BOX, offsetof(botLibExports_t, aas.AAS_BlockAreasInBox) },
        { GT_EA_SAY, offsetof(botLibExports_t, ea.BotAction_Say) },
        { GT_EA_SAY_TEAM, offsetof(botLibExports_t, ea.BotAction_SayTeam) },
        { GT_EA_USE, offsetof(botLibExports_t, ea.BotAction_Use) },
        { GT_EA_DROP, offsetof(botLibExports_t, ea.BotAction_Drop) },
        { GT_EA_INV_USE, offsetof(botLibExports_t, ea.BotAction_InvUse) },
        { GT_EA_INV_DROP, offsetof(botLibExports_t, ea.BotAction_InvDrop) },
        { GT_EA_FLAG0800, offsetof(botLibExports_t, ea.BotAction_Flag0800) },
        { GT_EA_COMMAND, offsetof(botLibExports_t, ea.BotAction_Command) },
        { GT_EA_SET_WEAPON, offsetof(botLibExports_t, ea.BotAction_SetWeapon) },
        { GT_EA_FLAG0400, offsetof(botLibExports_t, ea.BotAction_Flag0400) },
        { GT_EA_FIRE, offsetof(botLibExports_t, ea.BotAction_Fire) },
        { GT_EA_FLAG2000, offsetof(botLibExports_t, ea.BotAction_Flag2000) },
        { GT_EA_FLAG0002, offsetof(botLibExports_t, ea.BotAction_Flag0002) },
        { GT_EA_FLAG0004, offsetof(botLibExports_t, ea.BotAction_Flag0004) },
        { GT_EA_JUMP, offsetof(botLibExports_t, ea.BotAction_Jump) },
        { GT_EA_JUMP_SOON, offsetof(botLibExports_t, ea.BotAction_JumpSoon) },
        { GT_EA_CROUCH, offsetof(botLibExports_t, ea.BotAction_Crouch) },
        { GT_EA_JUMP_FORCED, offsetof(botLibExports_t, ea.BotAction_JumpForced) },
        { GT_EA_FLAG0010, offsetof(botLibExports_t, ea.BotAction_Flag0010) },
        { GT_EA_ASCEND, offsetof(botLibExports_t, ea.BotAction_Ascend) },
        { GT_EA_FLAG0040, offsetof(botLibExports_t, ea.BotAction_Flag0040) },
        { GT_EA_FLAG0080, offsetof(botLibExports_t, ea.BotAction_Flag0080) },
        { GT_EA_FLAG0100, offsetof(botLibExports_t, ea.BotAction_Flag0100) },
        { GT_EA_SET_MOVE, offsetof(botLibExports_t, ea.BotAction_SetMove) },
        { GT_EA_SET_VIEW, offsetof(botLibExports_t, ea.BotAction_SetView) },
        { GT_EA_NO_OP, offsetof(botLibExports_t, ea.BotAction_NoOp) },
        { GT_EA_READ_INPUT, offsetof(botLibExports_t, ea.BotAction_ReadInput) },
        { GT_EA_CLEAR_INPUT, offsetof(botLibExports_t, ea.BotAction_ClearInput) },
        { GT_BOT_CHARACTER_LOAD, offsetof(botLibExports_t, ai.BotCharacterLoad) },
        { GT_BOT_CHARACTER_FREE, offsetof(botLibExports_t, ai.BotCharacterFree) },
        { GT_BOT_CHARACTERISTIC_FLOAT, offsetof(botLibExports_t, ai.BotCharacteristicFloat) },
        { GT_BOT_CHARACTERISTIC_FLOAT_BOUNDED, offsetof(botLibExports_t, ai.BotCharacteristicFloatBounded) },
        { GT_BOT_CHARACTERISTIC_INT, offsetof(botLibExports_t, ai.BotCharacteristicInt) },
        { GT_BOT_CHARACTERISTIC_INT_BOUNDED, offsetof(botLibExports_t, ai.BotCharacteristicIntBounded) },
        { GT_BOT_CHARACTERISTIC_STRING, offsetof(botLibExports_t, ai.BotCharacteristicString) },
        { GT_BOT_CHAT_STATE_ALLOC, offsetof(botLibExports_t, ai.BotChatStateAlloc) },
        { GT_BOT_CHAT_STATE_FREE, offsetof(botLibExports_t, ai.BotChatStateFree) },
        { GT_BOT_CONSOLE_MESSAGE_QUEUE, offsetof(botLibExports_t, ai.BotConsoleMessageQueue) },
        { GT_BOT_CONSOLE_MESSAGE_REMOVE, offsetof(botLibExports_t, ai.BotConsoleMessageRemove) },
        { GT_BOT_CONSOLE_MESSAGE_NEXT, offsetof(botLibExports_t, ai.BotConsoleMessageNext) },
        { GT_BOT_CONSOLE_MESSAGE_COUNT, offsetof(botLibExports_t, ai.BotConsoleMessageCount) },
        { GT_BOT_CHAT_PICK_INITIAL, offsetof(botLibExports_t, ai.BotChatPickInitial) },
        { GT_BOT_CHAT_PICK_REPLY, offsetof(botLibExports_t, ai.BotChatPickReply) },
        { GT_BOT_CHAT_MESSAGE_LENGTH, offsetof(botLibExports_t, ai.BotChatMessageLength) },
        { GT_BOT_CHAT_SEND, offsetof(botLibExports_t, ai.BotChatSend) },
        { GT_BOT_TEXT_FIND_SUBSTRING, offsetof(botLibExports_t, ai.BotTextFindSubstring) },
        { GT_BOT_MATCH_MESSAGE, offsetof(botLibExports_t, ai.BotMatchMessage) },
        { GT_BOT_MATCH_VARIABLE, offsetof(botLibExports_t, ai.BotMatchVariable) },
        { GT_BOT_TEXT_COLLAPSE_SPACES, offsetof(botLibExports_t, ai.BotTextCollapseSpaces) },
        { GT_BOT_SYNONYM_REPLACE, offsetof(botLibExports_t, ai.BotSynonymReplace) },
        { GT_BOT_CHAT_FILE_LOAD, offsetof(botLibExports_t, ai.BotChatFileLoad) },
        { GT_BOT_CHAT_GENDER_SET, offsetof(botLibExports_t, ai.BotChatGenderSet) },
        { GT_BOT_CHAT_NAME_SET, offsetof(botLibExports_t, ai.BotChatNameSet) },
        { GT_BOT_GOAL_STATE_RESET, offsetof(botLibExports_t, ai.BotGoalStateReset) },
        { GT_BOT_AVOID_GOALS_CLEAR, offsetof(botLibExports_t, ai.BotAvoidGoalsClear) },
        { GT_BOT_GOAL_PUSH, offsetof(botLibExports_t, ai.BotGoalPush) },
        { GT_BOT_GOAL_POP, offsetof(botLibExports_t, ai.BotGoalPop) },
        { GT_BOT_GOAL_STACK_CLEAR, offsetof(botLibExports_t, ai.BotGoalStackClear) },
        { GT_BOT_AVOID_GOALS_DUMP, offsetof(botLibExports_t, ai.BotAvoidGoalsDump) },
        { GT_BOT_GOAL_STACK_DUMP, offsetof(botLibExports_t, ai.BotGoalStackDump) },
        { GT_BOT_GOAL_NAME_OF, offsetof(botLibExports_t, ai.BotGoalNameOf) },
        { GT_BOT_GOAL_TOP, offsetof(botLibExports_t, ai.BotGoalTop) },
        { GT_BOT_GOAL_SECOND, offsetof(botLibExports_t, ai.BotGoalSecond) },
        { GT_BOT_GOAL_CHOOSE_LONG_TERM, offsetof(botLibExports_t, ai.BotGoalChooseLongTerm) },
        { GT_BOT_GOAL_CHOOSE_NEARBY, offsetof(botLibExports_t, ai.BotGoalChooseNearby) },
        { GT_BOT_GOAL_TOUCHED, offsetof(botLibExports_t, ai.BotGoalTouched) },
        { GT_BOT_GOAL_ITEM_MISSING, offsetof(botLibExports_t, ai.BotGoalItemMissing) },
        { GT_BOT_GOAL_FOR_LEVEL_ITEM, offsetof(botLibExports_t, ai.BotGoalForLevelItem) },
        { GT_BOT_AVOID_GOAL_TIME_LEFT, offsetof(botLibExports_t, ai.BotAvoidGoalTimeLeft) },
        { GT_BOT_LEVEL_ITEMS_INIT, offsetof(botLibExports_t, ai.BotLevelItemsInit) },
        { GT_BOT_LEVEL_ITEMS_UPDATE, offsetof(botLibExports_t, ai.BotLevelItemsUpdate) },
        { GT_BOT_ITEM_WEIGHTS_LOAD, offsetof(botLibExports_t, ai.BotItemWeightsLoad) },
        { GT_BOT_ITEM_WEIGHTS_FREE, offsetof(botLibExports_t, ai.BotItemWeightsFree) },
        { GT_BOT_ITEM_WEIGHTS_CHECK, offsetof(botLibExports_t, ai.BotItemWeightsCheck) },
        { GT_BOT_GOAL_STATE_ALLOC, offsetof(botLibExports_t, ai.BotGoalStateAlloc) },
        { GT_BOT_GOAL_STATE_FREE, offsetof(botLibExports_t, ai.BotGoalStateFree) },
        { GT_BOT_MOVE_STATE_RESET, offsetof(botLibExports_t, ai.BotMoveStateReset) },
        { GT_BOT_MOVE_TOWARD_GOAL, offsetof(botLibExports_t, ai.BotMoveTowardGoal) },
        { GT_BOT_MOVE_ALONG_DIRECTION, offsetof(botLibExports_t, ai.BotMoveAlongDirection) },
        { GT_BOT_MOVE_STATE_CLEAR_ROUTE, offsetof(botLibExports_t, ai.BotMoveStateClearRoute) },
        { GT_BOT_MOVE_AVOID_REACH_RELEASE, offsetof(botLibExports_t, ai.BotMoveAvoidReachRelease) },
        { GT_BOT_MOVE_START_AREA, offsetof(botLibExports_t, ai.BotMoveStartArea) },
        { GT_BOT_MOVE_LOOK_TARGET, offsetof(botLibExports_t, ai.BotMoveLookTarget) },
        { GT_BOT_MOVE_STATE_ALLOC, offsetof(botLibExports_t, ai.BotMoveStateAlloc) },
        { GT_BOT_MOVE_STATE_FREE, offsetof(botLibExports_t, ai.BotMoveStateFree) },
        { GT_BOT_MOVE_STATE_INIT, offsetof(botLibExports_t, ai.BotMoveStateInit) },
        { GT_BOT_MOVE_AVOID_REACH_CLEAR, offsetof(botLibExports_t, ai.BotMoveAvoidReachClear) },
        { GT_BOT_WEAPON_CHOOSE_BEST, offsetof(botLibExports_t, ai.BotWeaponChooseBest) },
        { GT_BOT_WEAPON_INFO_COPY, offsetof(botLibExports_t, ai.BotWeaponInfoCopy) },
        { GT_BOT_WEAPON_WEIGHTS_LOAD, offsetof(botLibExports_t, ai.BotWeaponWeightsLoad) },
        { GT_BOT_WEAPON_STATE_ALLOC, offsetof(botLibExports_t, ai.BotWeaponStateAlloc) },
        { GT_BOT_WEAPON_STATE_FREE, offsetof(botLibExports_t, ai.BotWeaponStateFree) },
        { GT_BOT_WEAPON_STATE_CHECK, offsetof(botLibExports_t, ai.BotWeaponStateCheck) },
        { GT_GENETIC_PARENTS_AND_CHILD_SELECTION,
          offsetof(botLibExports_t, ai.GeneticParentsAndChildSelection) },
        { GT_BOT_ITEM_WEIGHTS_INTERBREED, offsetof(botLibExports_t, ai.BotItemWeightsInterbreed) },
        { GT_BOT_ITEM_WEIGHTS_MUTATE, offsetof(botLibExports_t, ai.BotItemWeightsMutate) },
        { GT_BOT_GOAL_FOR_CAMP_SPOT, offsetof(botLibExports_t, ai.BotGoalForCampSpot) },
        { GT_BOT_GOAL_FOR_MAP_LOCATION, offsetof(botLibExports_t, ai.BotGoalForMapLocation) },
        { GT_BOT_CHAT_COUNT_INITIAL, offsetof(botLibExports_t, ai.BotChatCountInitial) },
        { GT_BOT_CHAT_MESSAGE_COPY, offsetof(botLibExports_t, ai.BotChatMessageCopy) },
        { GT_BOT_AVOID_GOAL_REMOVE, offsetof(botLibExports_t, ai.BotAvoidGoalRemove) },
        { GT_BOT_MOVE_VISIBLE_POSITION, offsetof(botLibExports_t, ai.BotMoveVisiblePosition) },
        { GT_PRECOMP_OPEN_SOURCE, offsetof(botLibExports_t, Precomp_OpenSource) },
        { GT_PRECOMP_CLOSE_SOURCE, offsetof(botLibExports_t, Precomp_CloseSource) },
        { GT_PRECOMP_NEXT_TOKEN, offsetof(botLibExports_t, Precomp_NextToken) },
        { GT_PRECOMP_SOURCE_POSITION, offsetof(botLibExports_t, Precomp_SourcePosition) },
    };
    // As many rows as the forwarding table has call numbers, so a row dropped from this list, or a
    // call added only here, is noticed.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 127u);
    // Dividing by the size of a function pointer turns the byte offset into a slot index, which
    // holds as long as the table consists of nothing but function pointers. With 4-byte pointers
    // an offset of 84 is slot 21. A call without a row gives -1 from SlotOf, which no offset can
    // match.
    for (const auto &r : rows)
        EXPECT_EQ(SlotOf(r.trap), (int)(r.offset / sizeof(void (*)(void))))
            << "trap " << r.trap;
}

