# The real executable on the bundled sample data, its client on an X server
# of its own: the console's and the interface's text, the interface's
# server list of two dedicated servers, damaged pictures of its own, and
# bytecode modules that raise inside an error's recovery, and files spoiled
# after the start that only the recovery reads.
kest_test(test_sample
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_pixels.cpp ${CMAKE_CURRENT_LIST_DIR}/browser_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/long_commands.cpp ${CMAKE_CURRENT_LIST_DIR}/hunk_hint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_media.cpp ${CMAKE_CURRENT_LIST_DIR}/client_modules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_recovery.cpp
  LIBS core
  RUN_WITH xvfb-run -a -s "-screen 0 1024x768x24")
kest_test_runs_sample(test_sample)
# The module tests assemble their bytecode modules.
target_link_libraries(test_sample PRIVATE yvmasm)
