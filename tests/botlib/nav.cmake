# Navigation-world tests: the library through the test host, with worlds
# written by the navigation-file builder.
file(GLOB _nav_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/nav/*_test.cpp)
kest_test(test_nav SOURCES ${_nav_srcs})
target_link_libraries(test_nav PRIVATE bl_testhost)
