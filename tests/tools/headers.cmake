# The header check: its own cases on a small tree, and the renderer's
# headers (each compiles alone and includes nothing it does not need) and
# sources (no unit's header included for nothing), compiled the way the
# build compiles them.
separate_arguments(_hc_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
set(_hc_compile ${CMAKE_CXX_COMPILER} ${_hc_flags} -std=c++17 -Wall -Wextra -Werror -Wno-unused-parameter)
add_test(NAME HeaderCheck.ReportsWhatAHeaderLacksOrDoesNotNeed
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/header_check_test.py
                 ${PROJECT_SOURCE_DIR}/tools/header_check.py ${_hc_compile})
add_test(NAME HeaderCheck.RendererIncludesWhatItUses
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/header_check.py
                 --root ${PROJECT_SOURCE_DIR} -I ${PROJECT_BINARY_DIR}/generated --jobs 4 --sources
                 --compiler ${_hc_compile} -- renderer)
