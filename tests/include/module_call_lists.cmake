# The compiler's check of the hosts' rows and cases against what the
# modules' headers say of them: the lists of float answers
# (GameTrap_ReturnsFloat and the like) and the modules' last call numbers. The
# hosts' own units, compiled (not linked) with the project's warning flags
# against copies of the modules' headers in which a list loses a call or
# gains one, or a last number moves, under a switch of their own. Without
# a fault every unit compiles through the copies; with one, the unit that
# holds the call's row or case is refused.
set(_lists_dir ${CMAKE_CURRENT_BINARY_DIR}/call_lists)

# kest_list_variant(<header> <switch> <lines...>): a copy of include/<header>
# in which, when <switch> is <n>, each "<n>|-|<case>" line of the list is
# left out, each "<n>|+|<case>" added before its first answer, each
# "<n>|>|<name>" or "<n>|<|<name>" enumerator is one more or one less, and
# each "<n>|=|<name> = <value>|<after>" enumerator added after the
# enumerator <after>.
function(kest_list_variant header switch)
  set(_source ${PROJECT_SOURCE_DIR}/include/${header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_source})
  file(READ ${_source} _text)
  foreach(change ${ARGN})
    string(REPLACE "|" ";" change "${change}")
    list(GET change 0 _n)
    list(GET change 1 _how)
    list(GET change 2 _case)
    if(_how STREQUAL "=")
      list(GET change 3 _after)
      string(REGEX MATCH "\n    ${_after} = [0-9]+,[^\n]*\n" _anchor "${_text}")
      set(_with "${_anchor}#if ${switch} == ${_n}\n    ${_case},\n#endif\n")
    elseif(_how STREQUAL "-")
      set(_anchor "\n    case ${_case}:\n")
      set(_with "\n#if ${switch} != ${_n}\n    case ${_case}:\n#endif\n")
    elseif(_how STREQUAL ">" OR _how STREQUAL "<")
      # A second move of the same enumerator joins the first one's choice.
      string(REGEX MATCH "\n#else\n    ${_case} = ([0-9]+)\n#endif\n" _anchor "${_text}")
      set(_joined ${_anchor})
      if(NOT _joined)
        string(REGEX MATCH "\n    ${_case} = ([0-9]+)\n" _anchor "${_text}")
      endif()
      set(_value ${CMAKE_MATCH_1})
      if(_how STREQUAL ">")
        math(EXPR _moved "${_value} + 1")
      else()
        math(EXPR _moved "${_value} - 1")
      endif()
      if(_joined)
        set(_with "\n#elif ${switch} == ${_n}\n    ${_case} = ${_moved}${_anchor}")
      else()
        set(_with "\n#if ${switch} == ${_n}\n    ${_case} = ${_moved}\n#else\n    ${_case} = ${_value}\n#endif\n")
      endif()
    else()
      set(_anchor "\n        return 1;\n")
      set(_with "\n#if ${switch} == ${_n}\n    case ${_case}:\n#endif\n        return 1;\n")
    endif()
    string(FIND "${_text}" "${_anchor}" _at)
    if(_at LESS 0 OR _anchor STREQUAL "")
      message(FATAL_ERROR "float_answer_lists.cmake: no '${_anchor}' in ${_source}")
    endif()
    string(SUBSTRING "${_text}" 0 ${_at} _head)
    string(LENGTH "${_anchor}" _length)
    math(EXPR _rest "${_at} + ${_length}")
    string(SUBSTRING "${_text}" ${_rest} -1 _tail)
    set(_text "${_head}${_with}${_tail}")
  endforeach()
  file(WRITE ${_lists_dir}/include/${header} "${_text}")
endfunction()

kest_list_variant(game_api.h KEST_GAME_LIST_FAULT
  "1|-|GT_SIN" "2|-|GT_AAS_WORLD_TIME" "3|+|GT_CVAR_INTEGER_VALUE" "4|>|GT_LAST_TRAP" "5|<|GT_LAST_TRAP"
  "6|=|GT_NEW_CALL = 47|GT_QUERY_CLIENT_GAME"
  "7|=|GT_NEW_CALL = 583|GT_PRECOMP_SOURCE_POSITION" "7|>|GT_LAST_TRAP")
kest_list_variant(cgame_api.h KEST_CGAME_LIST_FAULT
  "1|-|CGT_CLAMPED_ACOS" "2|-|CGT_SIN" "3|+|CGT_PRINT" "4|<|CGT_LAST_TRAP"
  "5|=|CGT_NEW_CALL = 120|CGT_TRANSLATE_TEXT" "5|>|CGT_LAST_TRAP" "6|=|CGT_NEW_CALL = 21|CGT_CM_INLINE_MODEL")
kest_list_variant(ui_api.h KEST_UI_LIST_FAULT
  "1|-|UIT_CVAR_FLOAT_VALUE" "2|-|UIT_SIN" "3|<|UIT_LAST_TRAP"
  "4|=|UIT_NEW_CALL = 109|UIT_CEIL" "4|>|UIT_LAST_TRAP" "5|=|UIT_NEW_CALL = 33|UIT_R_INTERPOLATE_TAG")

# The copies' folder comes first, so every include of a module's header
# finds its copy.
set(_list_refusal "answer letter and its interface.s list of float answers disagree")
set(_last_refusal "GT_LAST_TRAP is the number of the game's last call")
set(_range_refusal "a call number of the table is outside its range or named by two rows")
set(_number_refusal "a call number is outside 0 to its module's last call number")
set(_unplaced_refusal "a call of the module has no row, shared-map entry or fast case of its host")
set(_refused_refusal "an enumerator of the module.s calls is a number its header refuses")
foreach(unit "server|sv_game" "server|sv_botfwd" "client|cl_cgame" "client|cl_ui")
  string(REPLACE "|" ";" unit "${unit}")
  list(GET unit 0 _folder)
  list(GET unit 1 _name)
  kest_variant_compile(_compile ${_folder} ${_lists_dir})
  set(_compile_${_name} ${_compile} ${PROJECT_SOURCE_DIR}/${_folder}/${_name}.cpp)
  add_test(NAME ModuleCallLists.${_name}CompilesWithTheHeaders COMMAND ${_compile_${_name}} COMMAND_EXPAND_LISTS)
endforeach()
foreach(case
    "AFastGameFloatCallTheListLacks|sv_game|KEST_GAME_LIST_FAULT=1"
    "ABotFloatCallTheListLacks|sv_botfwd|KEST_GAME_LIST_FAULT=2"
    "AListedGameCallItsRowAnswersAsAnInt|sv_game|KEST_GAME_LIST_FAULT=3"
    "AClientGameFloatRowTheListLacks|cl_cgame|KEST_CGAME_LIST_FAULT=1"
    "ASharedFloatCallTheClientGameListLacks|cl_cgame|KEST_CGAME_LIST_FAULT=2"
    "AListedSharedCallAnsweringAnInt|cl_cgame|KEST_CGAME_LIST_FAULT=3"
    "AnInterfaceFloatRowTheListLacks|cl_ui|KEST_UI_LIST_FAULT=1"
    "ASharedFloatCallTheInterfaceListLacks|cl_cgame|KEST_UI_LIST_FAULT=2"
    "ALastGameNumberNoRowNames|sv_botfwd|KEST_GAME_LIST_FAULT=4|last"
    "ABotCallAboveTheLastNumber|sv_botfwd|KEST_GAME_LIST_FAULT=5|range"
    "AClientGameCallAboveTheLastNumber|cl_cgame|KEST_CGAME_LIST_FAULT=4|number"
    "AnInterfaceCallAboveTheLastNumber|cl_cgame|KEST_UI_LIST_FAULT=3|number"
    "AGameCallInAGapOfItsHeader|sv_botfwd|KEST_GAME_LIST_FAULT=6|refused"
    "ANewLastGameCallNoRowNames|sv_botfwd|KEST_GAME_LIST_FAULT=7|unplaced"
    "ANewLastClientGameCallNoRowNames|cl_cgame|KEST_CGAME_LIST_FAULT=5|unplaced"
    "AClientGameCallOnARefusedNumber|cl_cgame|KEST_CGAME_LIST_FAULT=6|refused"
    "ANewLastInterfaceCallNoRowNames|cl_cgame|KEST_UI_LIST_FAULT=4|unplaced"
    "AnInterfaceCallOnARefusedNumber|cl_cgame|KEST_UI_LIST_FAULT=5|refused")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 _name)
  list(GET case 1 _unit)
  list(GET case 2 _fault)
  list(LENGTH case _fields)
  set(_refusal ${_list_refusal})
  if(_fields GREATER 3)
    list(GET case 3 _kind)
    set(_refusal ${_${_kind}_refusal})
  endif()
  add_test(NAME ModuleCallLists.Refuses${_name} COMMAND ${_compile_${_unit}} -D${_fault} COMMAND_EXPAND_LISTS)
  set_tests_properties(ModuleCallLists.Refuses${_name} PROPERTIES PASS_REGULAR_EXPRESSION "${_refusal}")
endforeach()

# A number map's entry whose operation lost its shared row: a copy of the
# client game's unit without one shared row is refused.
set(_shared_source ${PROJECT_SOURCE_DIR}/client/cl_cgame.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_shared_source})
file(READ ${_shared_source} _text)
string(REGEX REPLACE "\n    ROW\\(MOP_CIN_STOP, [^\n]*\n" "\n" _without "${_text}")
if(_without STREQUAL _text)
  message(FATAL_ERROR "module_call_lists.cmake: no shared row of MOP_CIN_STOP in ${_shared_source}")
endif()
file(WRITE ${_lists_dir}/unit/client/cl_cgame.cpp "${_without}")
kest_variant_compile(_compile client ${_lists_dir})
add_test(NAME ModuleCallLists.RefusesAMapEntryWhoseSharedRowIsMissing
         COMMAND ${_compile} ${_lists_dir}/unit/client/cl_cgame.cpp COMMAND_EXPAND_LISTS)
set_tests_properties(ModuleCallLists.RefusesAMapEntryWhoseSharedRowIsMissing PROPERTIES
  PASS_REGULAR_EXPRESSION "an operation of a client module.s number map has no shared row, or two")
