# The server tests load a game module of their own from a base folder under
# the build tree; their engine clock is a fake that moves on by 150 ms at
# every reading, so that their many drop errors never count as rapid.
add_library(sv_testgame MODULE ${PROJECT_SOURCE_DIR}/tests/fixtures/sv_testgame.cpp)
target_include_directories(sv_testgame PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(sv_testgame PROPERTIES PREFIX "" OUTPUT_NAME "yogame_mp_x86"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/svtest/main)
target_compile_options(sv_testgame PRIVATE -m32 -fPIC -fno-sanitize=all -fno-exceptions -fno-rtti)
target_link_options(sv_testgame PRIVATE -m32 -fno-sanitize=all)
if(TARGET test_server)
  add_dependencies(test_server sv_testgame)
  target_sources(test_server PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/step_clock.cpp)
  # The bytecode tests assemble their module.
  target_link_libraries(test_server PRIVATE yvmasm)
  target_link_options(test_server PRIVATE "LINKER:--wrap=Sys_ElapsedMsec")
  # module_fault_test.cpp runs the dedicated server executable on the
  # sample map and game.
  kest_test_runs_sample(test_server)
endif()
