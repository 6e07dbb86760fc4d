# Command dispatch, the recommended settings and the written bindings
# against fake module, client and processor hooks: the linker sends the core's calls of these entry
# points to the test's own versions.
kest_test(test_console_hooks SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_hooks.cpp)
foreach(sym
    _Z22CL_CGameConsoleCommandv
    _Z21SV_GameConsoleCommandv
    _Z19CL_UIConsoleCommandv
    _Z22CL_PassCommandToServerPKc
    _Z14Sys_CpuHasSimdv
    _Z16Key_SaveBindingsi)
  target_link_options(test_console_hooks PRIVATE "LINKER:--wrap=${sym}")
endforeach()
