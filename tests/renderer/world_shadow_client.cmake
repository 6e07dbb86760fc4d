# A client on a listen server of the sample map, on an X server of its own,
# looking down at the blob shadow of its own crate.
kest_test(test_renderer_world_shadow_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_shadow_client.cpp
  RUN_WITH xvfb-run -a -s "-screen 0 1024x768x24")
kest_test_runs_sample(test_renderer_world_shadow_client)
