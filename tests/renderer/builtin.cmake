# The built-in images and colour tables, with a fake image registry that
# records what R_CreateImage is given (so it cannot share the program of
# tests that link the real registry), and the held buffers its fixture
# gives back.
kest_test(test_renderer_builtin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/builtin_images.cpp ${PROJECT_SOURCE_DIR}/renderer/tr_builtin.cpp
          ${PROJECT_SOURCE_DIR}/renderer/tr_fog.cpp ${PROJECT_SOURCE_DIR}/renderer/tr_hunk.cpp
          ${PROJECT_SOURCE_DIR}/renderer/tr_settings.cpp ${PROJECT_SOURCE_DIR}/renderer/tr_state.cpp
  LIBS core platform)
# The renderer's headers need its generated OpenGL entry list.
add_dependencies(test_renderer_builtin ygl_header)
target_include_directories(test_renderer_builtin PRIVATE ${PROJECT_BINARY_DIR}/generated)
