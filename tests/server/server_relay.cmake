# Hostile system calls from a bytecode game module (relay_calls.cpp): the
# server tests' game module and step clock, and the relay's seams in place
# of the fatal-error box and the name resolver.
kest_test(test_server_relay SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_calls.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/relay_seams.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/step_clock.cpp)
target_link_libraries(test_server_relay PRIVATE yvmasm)
# Defined in this folder's server.cmake, or later: the dependency is
# resolved when the build is generated.
add_dependencies(test_server_relay sv_testgame)
foreach(sym Sys_ElapsedMsec Sys_ShowFatalError getaddrinfo)
  target_link_options(test_server_relay PRIVATE "LINKER:--wrap=${sym}")
endforeach()
