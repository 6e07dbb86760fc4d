# The client tests run a listen server with the server tests' game module,
# on the step clock (150 ms later at every reading), so that their
# drop errors never count as rapid.
if(TARGET test_client)
  if(TARGET sv_testgame)
    add_dependencies(test_client sv_testgame)
  endif()
  target_sources(test_client PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/step_clock.cpp)
  target_link_options(test_client PRIVATE "LINKER:--wrap=Sys_ElapsedMsec")
endif()
