# The error routine and the hunk clear against fake server, client and
# platform hooks: the linker sends the core's calls of these entry points to
# the test's own versions (a fake clock among them).
kest_test(test_core_error SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_hooks.cpp)
foreach(sym
    _Z11CL_Shutdownv
    _Z11Con_AddTextPKc
    _Z12CIN_CloseAllv
    _Z14CL_ResetMemoryv
    _Z15CL_StopUIModulev
    _Z15Sys_ElapsedMsecv
    _Z17SV_ShutdownServerPKc
    _Z18CL_StopCGameModulev
    _Z18Sys_ShowFatalErrorPKcz
    _Z21SV_ShutdownGameModulev
    _Z22Sys_ConsoleWindowPrintPKc
    _Z23CL_DisconnectFromServeri)
  target_link_options(test_core_error PRIVATE "LINKER:--wrap=${sym}")
endforeach()
