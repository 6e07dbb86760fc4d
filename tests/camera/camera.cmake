# The camera tests raise many parse errors in a row: the engine clock is the
# module tests' fake, which moves on by a second a reading, so that they
# never count as an error loop.
target_sources(test_camera PRIVATE ${PROJECT_SOURCE_DIR}/tests/core/vm_clock.cpp)
target_link_options(test_camera PRIVATE "LINKER:--wrap=Sys_ElapsedMsec")
