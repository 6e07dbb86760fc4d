# A client on a listen server changing level over three maps of different
# sizes, on an X server of its own.
kest_test(test_renderer_level_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/level_client.cpp
  RUN_WITH xvfb-run -a -s "-screen 0 1024x768x24")
kest_test_runs_sample(test_renderer_level_client)
