# File operations that clear the sound output, against a counting fake of
# the mixer's entry point (the linker sends the core's call to the test).
kest_test(test_fs_sound_hooks SOURCES ${CMAKE_CURRENT_LIST_DIR}/fs_sound_hooks.cpp)
target_link_options(test_fs_sound_hooks PRIVATE "LINKER:--wrap=_Z19S_ClearOutputBufferv")
