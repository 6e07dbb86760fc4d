# The input and text tests stand fake user-interface and client-game
# modules behind VM_Call; calls for any other module reach the real one.
if(TARGET test_client)
  target_sources(test_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fake_modules.cpp)
  target_link_options(test_client PRIVATE "LINKER:--wrap=VM_Call")
endif()
