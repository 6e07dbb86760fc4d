# The helper program of the configuration round trip: the fresh engine that
# the round-trip test starts to read its file back. Not a test of its own.
add_executable(config_readback ${CMAKE_CURRENT_LIST_DIR}/config_readback.cpp)
target_include_directories(config_readback PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(config_readback PRIVATE kest_engine GTest::gtest GTest::gtest_main GTest::gmock)
target_compile_definitions(config_readback PRIVATE
  KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
if(TARGET test_core)
  add_dependencies(test_core config_readback)
endif()
