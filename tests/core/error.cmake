# The error routine and the hunk clear against fake server and client hooks
# and fake platform entry points (the linker sends the core's calls of these
# to the test's own versions, a fake clock among them). The program links
# the core alone: it proves the core needs no server, client or sound.
kest_test(test_core_error SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_hooks.cpp LIBS core platform)
foreach(sym
    _Z15Sys_ElapsedMsecv
    _Z18Sys_ShowFatalErrorPKcz
    _Z22Sys_ConsoleWindowPrintPKc)
  target_link_options(test_core_error PRIVATE "LINKER:--wrap=${sym}")
endforeach()
