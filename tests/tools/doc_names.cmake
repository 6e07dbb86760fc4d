# The design documents name only routines and files the tree has; and the
# check finds a stale name when there is one.
add_test(NAME DocNames.TheDocumentsNameOnlyWhatTheTreeHas
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/doc_names.py ${PROJECT_SOURCE_DIR}
                 ${PROJECT_SOURCE_DIR}/ARCHITECTURE.md ${PROJECT_SOURCE_DIR}/BEHAVIOURS.md)
add_test(NAME DocNames.AStaleNameIsReported
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/doc_names.py ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_LIST_DIR}/fixtures/stale_names.md)
# The fixture's stale names are written only in it, so no source file has
# them; its line 4 names a routine and a file that are there.
set_tests_properties(DocNames.AStaleNameIsReported PROPERTIES
  PASS_REGULAR_EXPRESSION "stale_names.md:3: `[A-Za-z_]+` is not in the tree\nstale_names.md:3: `core/[a-z_]+\\.cpp` is not in the tree\n2 names missing")
