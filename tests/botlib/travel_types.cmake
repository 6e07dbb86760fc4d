# The compiler's refusal of a travel type that a table or a switch over the
# types lacks: each unit that keeps a row or a case per type compiled (not
# linked) with the project's own warning flags against a copy of the types'
# header that holds one type more under KEST_ADDED_TYPE. Without it every
# unit compiles through the copy; with it each is refused, naming its fault.
set(_types_header ${PROJECT_SOURCE_DIR}/botlib/aas_travel.h)
set(_variant_dir ${CMAKE_CURRENT_BINARY_DIR}/added_travel_type)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_types_header})
file(READ ${_types_header} _types)
string(REGEX MATCH "\n    TRAVEL_NUM_TYPES = ([0-9]+)\n" _count_line "${_types}")
if(NOT _count_line)
  message(FATAL_ERROR "travel_types.cmake: no TRAVEL_NUM_TYPES line in ${_types_header}")
endif()
set(_count ${CMAKE_MATCH_1})
math(EXPR _more "${_count} + 1")
string(REPLACE "${_count_line}" "
#if KEST_ADDED_TYPE
    TRAVEL_ADDED_TYPE = ${_count},
    TRAVEL_NUM_TYPES = ${_more}
#else
    TRAVEL_NUM_TYPES = ${_count}
#endif
" _types "${_types}")
file(WRITE ${_variant_dir}/botlib/aas_travel.h "${_types}")

# The copy's folder comes first, so every include of the types' header
# finds the copy.
kest_variant_compile(_type_compile botlib ${_variant_dir})
set(_rows_refusal "holds one row for each of its indexes")
foreach(unit
    "FlagTable|aas_route.cpp|${_rows_refusal}"
    "MoveTable|bl_move_travel.cpp|${_rows_refusal}"
    "DebugFlight|aas_debug_reach.cpp|enumeration value [^ ]*TRAVEL_ADDED_TYPE[^ ]* not handled in switch \\[-Werror=switch\\]")
  string(REPLACE "|" ";" unit "${unit}")
  list(GET unit 0 _name)
  list(GET unit 1 _source)
  list(GET unit 2 _message)
  add_test(NAME TravelTypes.${_name}CompilesWithEveryType
    COMMAND ${_type_compile} -DKEST_ADDED_TYPE=0 ${PROJECT_SOURCE_DIR}/botlib/${_source}
    COMMAND_EXPAND_LISTS)
  add_test(NAME TravelTypes.${_name}RefusesATypeItLacks
    COMMAND ${_type_compile} -DKEST_ADDED_TYPE=1 ${PROJECT_SOURCE_DIR}/botlib/${_source}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(TravelTypes.${_name}RefusesATypeItLacks PROPERTIES
    PASS_REGULAR_EXPRESSION "${_message}")
endforeach()
