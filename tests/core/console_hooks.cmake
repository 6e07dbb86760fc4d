# Command dispatch, the recommended settings and the written bindings
# against fake module, client and processor hooks (the linker sends the
# core's processor query to the test's own version).
kest_test(test_console_hooks SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_hooks.cpp LIBS core platform)
target_link_options(test_console_hooks PRIVATE "LINKER:--wrap=_Z14Sys_CpuHasSimdv")
