# Script shaders drawn by Mesa into a real window under its own virtual X
# server: the sky box, and one picture from the multitexture and two-pass
# paths.
find_program(XVFB_RUN xvfb-run)
add_executable(test_renderer_shader_window ${CMAKE_CURRENT_LIST_DIR}/window_shaders.cpp)
target_include_directories(test_renderer_shader_window PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_renderer_shader_window PRIVATE renderer core platform GTest::gtest GTest::gtest_main)
target_compile_definitions(test_renderer_shader_window PRIVATE
  KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
if(XVFB_RUN)
  add_test(NAME ShaderWindow
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_renderer_shader_window>)
  set_tests_properties(ShaderWindow PROPERTIES
    ENVIRONMENT "KEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};KEST_BINARY_DIR=${PROJECT_BINARY_DIR};LIBGL_ALWAYS_SOFTWARE=1"
    TIMEOUT 300)
endif()
