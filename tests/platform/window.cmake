# Programs that open the game window run on an X server of their own.
kest_test(test_platform_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_checks.cpp
  RUN_WITH xvfb-run -a -s "-screen 0 1024x768x24")
kest_test_runs_sample(test_platform_window)
