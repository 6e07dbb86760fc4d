# The model drawing benchmark (run by hand, not under CTest): the time of
# one frame of 64 animated mesh entities and 16 skeletal entities.
add_executable(bench_models ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp)
target_include_directories(bench_models PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_models PRIVATE kest_engine)
target_compile_definitions(bench_models PRIVATE
  KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
