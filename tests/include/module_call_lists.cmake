# The compiler's check of the module hosts against the modules' lists of
# calls (include/game_api.h and the like, one line a call): each step of
# adding a call left out is refused, with a message that names the call.
# The hosts' own units are compiled (not linked) with the project's
# warning flags against copies of the headers, lists or units in which a
# line is changed; the copies' folder comes first, so every include finds
# its copy. Without a change every unit compiles.
set(_calls_dir ${CMAKE_CURRENT_BINARY_DIR}/call_lists)

foreach(unit server/sv_game server/sv_botfwd client/cl_cgame client/cl_ui client/cl_module_host)
  get_filename_component(_folder ${unit} DIRECTORY)
  get_filename_component(_name ${unit} NAME)
  kest_variant_compile(_compile ${_folder} ${_calls_dir}/none)
  add_test(NAME ModuleCallLists.${_name}CompilesWithTheLists
           COMMAND ${_compile} ${PROJECT_SOURCE_DIR}/${unit}.cpp COMMAND_EXPAND_LISTS)
endforeach()

# kest_call_case(<name> <unit> <message> <file|old|new>...): <unit>
# (folder/name.cpp) compiled against copies of the files in which the text
# old becomes new; the compiler must refuse it with <message>, or, for a
# message of "", compile it.
function(kest_call_case name unit message)
  set(_dir ${_calls_dir}/${name})
  file(REMOVE_RECURSE ${_dir})
  set(_unit ${PROJECT_SOURCE_DIR}/${unit})
  foreach(change ${ARGN})
    string(REPLACE "|" ";" change "${change}")
    list(GET change 0 _file)
    list(GET change 1 _old)
    set(_new "")
    list(LENGTH change _parts)
    if(_parts GREATER 2)
      list(GET change 2 _new)
    endif()
    if(EXISTS ${_dir}/${_file})
      file(READ ${_dir}/${_file} _text)
    else()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_file})
      file(READ ${PROJECT_SOURCE_DIR}/${_file} _text)
    endif()
    string(FIND "${_text}" "${_old}" _at)
    if(_at LESS 0)
      message(FATAL_ERROR "module_call_lists.cmake: no '${_old}' in ${_file}")
    endif()
    string(REPLACE "${_old}" "${_new}" _text "${_text}")
    file(WRITE ${_dir}/${_file} "${_text}")
    if(_file STREQUAL unit)
      set(_unit ${_dir}/${unit})
    endif()
  endforeach()
  get_filename_component(_folder ${unit} DIRECTORY)
  kest_variant_compile(_compile ${_folder} ${_dir})
  if(message STREQUAL "")
    add_test(NAME ModuleCallLists.Compiles${name} COMMAND ${_compile} ${_unit} COMMAND_EXPAND_LISTS)
  else()
    add_test(NAME ModuleCallLists.Refuses${name} COMMAND ${_compile} ${_unit} COMMAND_EXPAND_LISTS)
    set_tests_properties(ModuleCallLists.Refuses${name} PROPERTIES PASS_REGULAR_EXPRESSION "${message}")
  endif()
endfunction()

# A new call's line goes after the first, under a number no call will take,
# so that the cases hold as calls are added.
set(_game include/game_api.h)
set(_cgame include/cgame_api.h)
set(_ui include/ui_api.h)
set(_game_rows server/sv_game_calls.h)
set(_ui_rows client/cl_ui_calls.h)
set(_first_game [=[X(0, GT_PRINT, 'i')]=])
set(_first_cgame [=[X(0, CGT_PRINT, 'i')]=])
set(_first_ui [=[X(0, UIT_ERROR, 'i')]=])
set(_game_row [=[RAW_ROW(GT_BOT_APPLY_USERCMD, SV_GameApplyUsercmd)]=])

# A call whose list line is there but not its host's row.
kest_call_case(ANewGameCallWithoutItsRow server/sv_botfwd.cpp "GT_NEW_CALL has no row, map entry or case"
  "${_game}|${_first_game}|${_first_game} X(9000, GT_NEW_CALL, 'i')")
kest_call_case(ANewGameFloatCallWithoutItsRow server/sv_botfwd.cpp "GT_NEW_CALL has no row"
  "${_game}|${_first_game}|${_first_game} X(9000, GT_NEW_CALL, 'f')")
kest_call_case(ANewClientGameCallWithoutItsRow client/cl_cgame.cpp "CGT_NEW_CALL has no row"
  "${_cgame}|${_first_cgame}|${_first_cgame} X(9000, CGT_NEW_CALL, 'i')")
kest_call_case(ANewInterfaceFloatCallWithoutItsRow client/cl_ui.cpp "UIT_NEW_CALL has no row"
  "${_ui}|${_first_ui}|${_first_ui} X(9000, UIT_NEW_CALL, 'f')")

# A call's answer is its list line's letter alone: a new float call takes
# a row without a letter, and compiles in the unit of its row and in the
# one that checks each call's place.
set(_new_float_game "${_game}|${_first_game}|${_first_game} X(9000, GT_NEW_CALL, 'f')"
  "${_game_rows}|${_game_row}|${_game_row} ROW(GT_NEW_CALL, \"f\", sqrtf)")
kest_call_case(ANewGameFloatCallWithItsRow server/sv_game.cpp "" ${_new_float_game})
kest_call_case(ANewGameFloatCallPlacedOnce server/sv_botfwd.cpp "" ${_new_float_game})
set(_new_float_ui "${_ui}|${_first_ui}|${_first_ui} X(9000, UIT_NEW_CALL, 'f')"
  [=[client/cl_ui_calls.h|NO_ROW(UIT_NOTHING_88)|NO_ROW(UIT_NOTHING_88) ROW(UIT_NEW_CALL, "T", Cvar_FloatValue)]=])
kest_call_case(ANewInterfaceFloatCallWithItsRow client/cl_ui.cpp "" ${_new_float_ui})

# A list line whose answer letter does not fit its row's routine.
set(_misfit "do not fit its routine's types")
kest_call_case(ANewGameFloatCallOfAnIntRoutine server/sv_game.cpp "${_misfit}"
  "${_game}|${_first_game}|${_first_game} X(9000, GT_NEW_CALL, 'f')"
  "${_game_rows}|${_game_row}|${_game_row} ROW(GT_NEW_CALL, \"s\", Cvar_IntValue)")
kest_call_case(ABotCallListedAsAnIntOfAFloatExport server/sv_botfwd.cpp "${_misfit}"
  [=[include/game_api.h|X(306, GT_AAS_WORLD_TIME, 'f')|X(306, GT_AAS_WORLD_TIME, 'i')]=])
kest_call_case(ANewClientGameFloatCallOfAnIntRoutine client/cl_cgame.cpp "${_misfit}"
  "${_cgame}|${_first_cgame}|${_first_cgame} X(9000, CGT_NEW_CALL, 'f')"
  [=[client/cl_cgame.cpp|NO_ROW(CGT_NOTHING_37)|NO_ROW(CGT_NOTHING_37) ROW(CGT_NEW_CALL, "", CM_InlineModelCount)]=])
kest_call_case(ASharedCallListedAsAnIntOfAFloatRoutine client/cl_module_host.cpp "${_misfit}"
  [=[include/cgame_api.h|X(103, CGT_SIN, 'f')|X(103, CGT_SIN, 'i')]=])
kest_call_case(AnInterfaceCallListedAsAnIntOfAFloatRoutine client/cl_ui.cpp "${_misfit}"
  [=[include/ui_api.h|X(4, UIT_CVAR_FLOAT_VALUE, 'f')|X(4, UIT_CVAR_FLOAT_VALUE, 'i')]=])
# One shared row serves both modules' numbers of it: their lists agree.
kest_call_case(ASharedCallTheModulesListDifferently client/cl_module_host.cpp
  "UIT_SIN answers otherwise than the client game's number of its shared row"
  [=[include/ui_api.h|X(103, UIT_SIN, 'f')|X(103, UIT_SIN, 'i')]=])

# A row past the module's last call, or on a number that is no call.
kest_call_case(AGameRowPastTheLastCall server/sv_game.cpp "GT_LAST_TRAP \\+ 1 is no call of its module's list"
  "${_game_rows}|${_game_row}|${_game_row} ROW(GT_LAST_TRAP + 1, \"s\", Cvar_IntValue)")
kest_call_case(AGameRowWithoutItsListLine server/sv_game.cpp "GT_NEW_CALL[^ ]* was not declared"
  "${_game_rows}|${_game_row}|${_game_row} ROW(GT_NEW_CALL, \"s\", Cvar_IntValue)")
kest_call_case(AClientGameRowPastTheLastCall client/cl_cgame.cpp "CGT_LAST_TRAP \\+ 1 is no call"
  [=[client/cl_cgame.cpp|NO_ROW(CGT_NOTHING_37)|NO_ROW(CGT_NOTHING_37) NO_ROW(CGT_LAST_TRAP + 1)]=])
kest_call_case(AnInterfaceRowPastTheLastCall client/cl_ui.cpp "UIT_LAST_TRAP \\+ 1 is no call"
  [=[client/cl_ui_calls.h|NO_ROW(UIT_NOTHING_88)|NO_ROW(UIT_NOTHING_88) NO_ROW(UIT_LAST_TRAP + 1)]=])

# A call with two rows, or a row and a map entry or case.
kest_call_case(AGameRowTwice server/sv_botfwd.cpp "GT_CVAR_INTEGER_VALUE has more than one row"
  [=[server/sv_game_calls.h|ROW(GT_CVAR_INTEGER_VALUE, "s", Cvar_IntValue)|ROW(GT_CVAR_INTEGER_VALUE, "s", Cvar_IntValue) ROW(GT_CVAR_INTEGER_VALUE, "s", Cvar_IntValue)]=])
kest_call_case(AGameRowOfAFastCase server/sv_botfwd.cpp "GT_SIN has more than one row"
  "${_game_rows}|${_game_row}|${_game_row} ROW(GT_SIN, \"f\", sinf)")
kest_call_case(AClientGameRowOfASharedCall client/cl_cgame.cpp "CGT_SIN has more than one row"
  [=[client/cl_cgame.cpp|NO_ROW(CGT_NOTHING_37)|NO_ROW(CGT_NOTHING_37) ROW(CGT_SIN, "f", sinf)]=])
kest_call_case(AnInterfaceRowTwice client/cl_ui.cpp "UIT_NOTHING_88 has more than one row"
  [=[client/cl_ui_calls.h|NO_ROW(UIT_NOTHING_88)|NO_ROW(UIT_NOTHING_88) NO_ROW(UIT_NOTHING_88)]=])

# A game row out of number order, which the halving search would miss.
kest_call_case(AGameRowOutOfOrder server/sv_botfwd.cpp "GT_CVAR_UPDATE is out of number order in SV_GAME_CALLS"
  [=[server/sv_game_calls.h|RAW_ROW(GT_CVAR_UPDATE, Mod_CvarUpdateCall)|]=]
  "${_game_rows}|${_game_row}|${_game_row} RAW_ROW(GT_CVAR_UPDATE, Mod_CvarUpdateCall)")

# A map entry whose operation lost its shared row.
kest_call_case(AMapEntryWhoseSharedRowIsMissing client/cl_cgame.cpp
  "CGT_CIN_STOP_CINEMATIC reaches an operation without a shared row"
  [=[client/cl_module_host.h|ROW(MOP_CIN_STOP, "i", CIN_StopCinematic)|]=])
kest_call_case(AnInterfaceMapEntryWhoseSharedRowIsMissing client/cl_ui.cpp
  "UIT_CIN_STOP_CINEMATIC reaches an operation without a shared row"
  [=[client/cl_module_host.h|ROW(MOP_CIN_STOP, "i", CIN_StopCinematic)|]=])
# A shared row that no module's number reaches any more.
kest_call_case(ASharedRowNoNumberReaches client/cl_module_host.cpp
  "RE_RotatedPic is a shared row no module's number reaches"
  [=[client/cl_cgame_calls.h|X(CGT_R_ROTATED_PIC, MOP_RE(RE_RotatedPic))|]=])
