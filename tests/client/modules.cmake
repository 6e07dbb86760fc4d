# Native client-game and user-interface modules for the client tests
# (plain C, 32-bit, position independent, without the sanitizers: the
# engine loads them with dlopen). The client fixture links them into its
# base folder.
foreach(_mod cgame ui)
  add_library(cl_testmod_${_mod} MODULE ${PROJECT_SOURCE_DIR}/tests/fixtures/cl_testmodule.c)
  set_target_properties(cl_testmod_${_mod} PROPERTIES PREFIX "" OUTPUT_NAME "${_mod}_mp_x86"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/cltest/main)
  target_compile_options(cl_testmod_${_mod} PRIVATE -m32 -fPIC -fno-sanitize=all)
  target_link_options(cl_testmod_${_mod} PRIVATE -m32 -fno-sanitize=all)
  if(TARGET test_client)
    add_dependencies(test_client cl_testmod_${_mod})
  endif()
endforeach()
target_compile_definitions(cl_testmod_ui PRIVATE CL_TESTMOD_UI=1)
# The bytecode module tests assemble their modules.
if(TARGET test_client)
  target_link_libraries(test_client PRIVATE yvmasm)
endif()
