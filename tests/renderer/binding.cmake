# The OpenGL binding, window rules, hunk, gamma and hand-over: the real
# window-layer entries, which the back-end program replaces with fakes.
kest_test(test_renderer_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/binding_checks.cpp)
