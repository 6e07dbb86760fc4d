# Models drawn in the sample yard through a real window and OpenGL context:
# Mesa's llvmpipe under its own virtual X server, judged by probe pixels.
find_program(XVFB_RUN xvfb-run)
add_executable(test_renderer_models ${CMAKE_CURRENT_LIST_DIR}/model_pixels.cpp)
target_include_directories(test_renderer_models PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_renderer_models PRIVATE kest_engine GTest::gtest GTest::gtest_main)
target_compile_definitions(test_renderer_models PRIVATE
  KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
if(XVFB_RUN)
  add_test(NAME ModelPixels
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_renderer_models>)
  set_tests_properties(ModelPixels PROPERTIES
    ENVIRONMENT "KEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};KEST_BINARY_DIR=${PROJECT_BINARY_DIR};LIBGL_ALWAYS_SOFTWARE=1"
    TIMEOUT 300)
endif()
