# The compiler's check of a table of slot rows and of its call numbers'
# index, the form of the bot library's calls (bot_slot_rows.cpp, compiled
# only): rows at their slots with distinct numbers of the list compile; a
# slot without its row, rows out of order, a call named twice or a number
# the list lacks do not, the last two named in the message.
kest_compile_checks(BotSlotRows ${CMAKE_CURRENT_LIST_DIR}/bot_slot_rows.cpp KEST_SLOT_ROWS
  RowsAtTheirSlotsCompile
  "1|ASlotWithoutItsRow|holds one row for each of its indexes"
  "2|TwoRowsSwapped|does not name that place"
  "3|ANumberNamedTwice|T_FIRST has more than one row"
  "4|ANumberOutsideTheIndex|20 is no call of its module's list")
