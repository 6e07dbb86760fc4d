# The compiler's refusal of a travel type that a table or a switch over the
# types lacks: each unit that keeps a row or a case per type, compiled with
# the project's own warning flags against a copy of the types' header that
# holds one type more, is refused, naming its fault.
set(_rows_refusal "holds one row for each of its indexes")
kest_added_enumerator_tests(TravelTypes botlib botlib/aas_travel.h TRAVEL_NUM_TYPES TRAVEL_ADDED_TYPE
  CompilesWithEveryType RefusesATypeItLacks
  "FlagTable|aas_route.cpp|${_rows_refusal}"
  "MoveTable|bl_move_travel.cpp|${_rows_refusal}"
  "DebugFlight|aas_debug_reach.cpp|enumeration value [^ ]*TRAVEL_ADDED_TYPE[^ ]* not handled in switch \\[-Werror=switch\\]")
