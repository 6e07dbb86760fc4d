# Hostile system calls from bytecode client modules (relay_calls.cpp): the
# client tests' modules, game module and step clock, and the relay's seams
# in place of the fatal-error box and the name resolver.
kest_test(test_client_relay SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_calls.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/relay_seams.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/step_clock.cpp)
target_link_libraries(test_client_relay PRIVATE yvmasm)
# The server folder's game module comes later: the dependencies are
# resolved when the build is generated.
add_dependencies(test_client_relay sv_testgame cl_testmod_cgame cl_testmod_ui)
foreach(sym Sys_ElapsedMsec Sys_ShowFatalError getaddrinfo)
  target_link_options(test_client_relay PRIVATE "LINKER:--wrap=${sym}")
endforeach()
