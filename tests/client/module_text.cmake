# Text the modules run at once with commands that end modules
# (module_text.cpp): the client tests' listen engine, its modules and step
# clock; the module under test is loaded through a wrapper of VM_Create
# that picks its bytecode form.
kest_test(test_module_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_text.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/step_clock.cpp)
target_link_libraries(test_module_text PRIVATE yvmasm)
add_dependencies(test_module_text sv_testgame cl_testmod_cgame cl_testmod_ui)
foreach(sym Sys_ElapsedMsec VM_Create)
  target_link_options(test_module_text PRIVATE "LINKER:--wrap=${sym}")
endforeach()
