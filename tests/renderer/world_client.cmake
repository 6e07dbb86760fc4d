# A client on a listen server of the sample map, on an X server of its own:
# its screenshots show the yard.
kest_test(test_renderer_world_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_client.cpp
  RUN_WITH xvfb-run -a -s "-screen 0 1024x768x24")
kest_test_runs_sample(test_renderer_world_client)
