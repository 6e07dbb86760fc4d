# Level changes through the renderer's start and shutdown over a real
# window and OpenGL context, on an X server of its own.
kest_test(test_renderer_level_change SOURCES ${CMAKE_CURRENT_LIST_DIR}/level_change.cpp
  RUN_WITH xvfb-run -a -s "-screen 0 1024x768x24")
