# Navigation-world tests: the library through the test host, with worlds
# written by the navigation-file builder.
file(GLOB _nav_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/nav/*_test.cpp)
kest_test(test_nav SOURCES ${_nav_srcs})
target_link_libraries(test_nav PRIVATE bl_testhost)

# The navigation host program on the sample map: both worlds' counts, the
# links by travel type, the clusters and a travel time between two points.
add_test(NAME NavHost.PrintsTheYardsWorldsAndATravelTime
         COMMAND nav_host ${CMAKE_BINARY_DIR}/sample/main yard --quiet --travel 96 96 40 800 300 40)
set_tests_properties(NavHost.PrintsTheYardsWorldsAndATravelTime PROPERTIES
  PASS_REGULAR_EXPRESSION "world 0: maps/yard_b0.aas\n  areas 8, faces 51, planes 32, edges 95, vertexes 52, nodes 33\n  reachability links 16\n    travel type 2: 12\n    travel type 7: 4\n  clusters 2, portals 1\n  travel from area 1 to area 7: [1-9][0-9]* [(]hundredths of a second, 0 unreachable[)]\nworld 1: maps/yard_b1.aas")

# Given the base path, the host program reads the game folder inside it.
add_test(NAME NavHost.TakesTheBasePathWithTheGameFolderInside
         COMMAND nav_host ${CMAKE_BINARY_DIR}/sample yard --quiet)
set_tests_properties(NavHost.TakesTheBasePathWithTheGameFolderInside PROPERTIES
  PASS_REGULAR_EXPRESSION "world 0: maps/yard_b0.aas\n  areas 8, faces 51"
  FAIL_REGULAR_EXPRESSION "no map file")

# The host program frees the host's memory before it exits: the leak check
# of the sanitizer build finds nothing, with the worlds as loaded and as
# computed again.
if(KEST_SANITIZE)
  add_test(NAME NavHost.LeavesNothingAllocatedAtExit
           COMMAND nav_host ${CMAKE_BINARY_DIR}/sample/main yard --quiet --travel 96 96 40 800 300 40)
  add_test(NAME NavHost.LeavesNothingAllocatedAtExitAfterComputing
           COMMAND nav_host ${CMAKE_BINARY_DIR}/sample/main yard --quiet --force)
  set_tests_properties(NavHost.LeavesNothingAllocatedAtExit NavHost.LeavesNothingAllocatedAtExitAfterComputing
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:handle_segv=1")
endif()
