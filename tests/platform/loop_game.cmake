# A native game module that spins for ever in its start, for the process
# tests of quitting a stuck program.
add_library(loop_game MODULE ${PROJECT_SOURCE_DIR}/tests/fixtures/loop_game.c)
set_target_properties(loop_game PROPERTIES PREFIX "" OUTPUT_NAME "yogame_mp_x86"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testmodules/loop)
target_compile_options(loop_game PRIVATE -m32 -fPIC -fno-sanitize=all -Wno-unused-parameter)
target_link_options(loop_game PRIVATE -m32 -fno-sanitize=all)
add_dependencies(test_platform loop_game)
# The process tests run the executable on the sample.
kest_test_runs_sample(test_platform)
