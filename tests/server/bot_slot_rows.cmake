# The compiler's check of a table of slot rows and of its call numbers'
# index, the form of the bot library's calls (bot_slot_rows.cpp, compiled
# only): rows at their slots with distinct numbers compile; a slot without
# its row, rows out of order, a number named twice or one outside the
# index do not.
kest_compile_checks(BotSlotRows ${CMAKE_CURRENT_LIST_DIR}/bot_slot_rows.cpp KEST_SLOT_ROWS
  RowsAtTheirSlotsCompile
  "1|ASlotWithoutItsRow|holds one row for each of its indexes"
  "2|TwoRowsSwapped|does not name that place"
  "3|ANumberNamedTwice|outside its range or named by two rows"
  "4|ANumberOutsideTheIndex|outside its range or named by two rows")
