# Module host tests run in a program of their own whose engine clock is a
# fake (tests/core/vm_clock.cpp): they raise many drop errors in a row,
# and the native-library warning depends on the time.
get_target_property(_core_srcs test_core SOURCES)
list(FILTER _core_srcs EXCLUDE REGEX "/vm_[^/]*_test\\.cpp$")
set_property(TARGET test_core PROPERTY SOURCES ${_core_srcs})
file(GLOB _vm_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/vm_*_test.cpp)
kest_test(test_vm SOURCES ${_vm_srcs} ${CMAKE_CURRENT_LIST_DIR}/vm_clock.cpp)
target_link_libraries(test_vm PRIVATE yvmasm)
# The assembler's tests run its command-line program too.
add_dependencies(test_vm yvmasm_tool)
target_link_options(test_vm PRIVATE "LINKER:--wrap=Sys_ElapsedMsec")

# The native test module: plain C, 32-bit, position independent, without
# the sanitizers (the engine loads it with dlopen).
add_library(testmod MODULE ${PROJECT_SOURCE_DIR}/tests/fixtures/vm_testmod.c)
set_target_properties(testmod PROPERTIES PREFIX "" OUTPUT_NAME "testmod_mp_x86"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testmodules/main)
target_compile_options(testmod PRIVATE -m32 -fPIC -fno-sanitize=all)
target_link_options(testmod PRIVATE -m32 -fno-sanitize=all)
# A library without dllEntry, which the loader must refuse.
add_library(testmod_noentry MODULE ${PROJECT_SOURCE_DIR}/tests/fixtures/vm_testmod.c)
set_target_properties(testmod_noentry PROPERTIES PREFIX "" OUTPUT_NAME "noentry_mp_x86"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testmodules/main)
target_compile_definitions(testmod_noentry PRIVATE TESTMOD_NO_DLLENTRY=1)
target_compile_options(testmod_noentry PRIVATE -m32 -fPIC -fno-sanitize=all)
target_link_options(testmod_noentry PRIVATE -m32 -fno-sanitize=all)
add_dependencies(test_vm testmod testmod_noentry)
