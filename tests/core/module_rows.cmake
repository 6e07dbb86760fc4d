# The compiler's check of module-call rows against their routines
# (module_row_fit.cpp, compiled only): rows that fit compile, and each kind
# of misfit is refused with the check's message.
set(_row_fit ${CMAKE_CXX_COMPILER} -m32 -std=c++17 -fsyntax-only -I${PROJECT_SOURCE_DIR}
  -I${PROJECT_BINARY_DIR}/generated ${CMAKE_CURRENT_LIST_DIR}/module_row_fit.cpp)
add_test(NAME ModuleRows.FittingRowsCompile COMMAND ${_row_fit} -DKEST_ROW_MISFIT=0)
set(_misfit 0)
foreach(kind FloatForAnInt ALetterTooFew AnIntAnswerOfAFloatRoutine ARawRowOfATypedRoutine ASlotOfAnotherType)
  math(EXPR _misfit "${_misfit} + 1")
  add_test(NAME ModuleRows.Refuses${kind} COMMAND ${_row_fit} -DKEST_ROW_MISFIT=${_misfit})
  set_tests_properties(ModuleRows.Refuses${kind} PROPERTIES
    PASS_REGULAR_EXPRESSION "do not fit its routine's types")
endforeach()
