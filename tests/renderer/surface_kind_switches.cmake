# The compiler's refusal of a surface kind that a routine switching on the
# kind does not name: each unit that switches on the kind, and the kind
# table's, compiled (not linked) with the project's own warning flags
# against a copy of the kinds' header that holds one kind more under
# KEST_ADDED_KIND. Without it every unit compiles through the copy; with it
# each is refused, naming the new kind.
set(_kinds_header ${PROJECT_SOURCE_DIR}/renderer/tr_world.h)
set(_variant_dir ${CMAKE_CURRENT_BINARY_DIR}/added_kind)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_kinds_header})
file(READ ${_kinds_header} _kinds)
string(REGEX MATCH "\n    SF_NUM_KINDS = ([0-9]+)\n" _count_line "${_kinds}")
if(NOT _count_line)
  message(FATAL_ERROR "surface_kind_switches.cmake: no SF_NUM_KINDS line in ${_kinds_header}")
endif()
set(_count ${CMAKE_MATCH_1})
math(EXPR _more "${_count} + 1")
string(REPLACE "${_count_line}" "
#if KEST_ADDED_KIND
    SF_ADDED_KIND = ${_count},
    SF_NUM_KINDS = ${_more}
#else
    SF_NUM_KINDS = ${_count}
#endif
" _kinds "${_kinds}")
file(WRITE ${_variant_dir}/renderer/tr_world.h "${_kinds}")

# The copy's folder comes first, so every include of the kinds' header,
# the renderer's own among them, finds the copy.
kest_variant_compile(_kind_compile renderer ${_variant_dir})
set(_switch_refusal "enumeration value [^ ]*SF_ADDED_KIND[^ ]* not handled in switch \\[-Werror=switch\\]")
foreach(unit
    "WorldWalk|tr_walk.cpp|${_switch_refusal}"
    "PortalPlane|tr_main.cpp|${_switch_refusal}"
    "BrushModelLights|tr_light.cpp|${_switch_refusal}"
    "MarkFragments|tr_marks.cpp|${_switch_refusal}"
    "KindTable|tr_surface.cpp|holds one row for each of its indexes")
  string(REPLACE "|" ";" unit "${unit}")
  list(GET unit 0 _name)
  list(GET unit 1 _source)
  list(GET unit 2 _message)
  add_test(NAME SurfaceKindSwitches.${_name}CompilesWithEveryKind
    COMMAND ${_kind_compile} -DKEST_ADDED_KIND=0 ${PROJECT_SOURCE_DIR}/renderer/${_source}
    COMMAND_EXPAND_LISTS)
  add_test(NAME SurfaceKindSwitches.${_name}RefusesAKindItDoesNotName
    COMMAND ${_kind_compile} -DKEST_ADDED_KIND=1 ${PROJECT_SOURCE_DIR}/renderer/${_source}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(SurfaceKindSwitches.${_name}RefusesAKindItDoesNotName PROPERTIES
    PASS_REGULAR_EXPRESSION "${_message}")
endforeach()
