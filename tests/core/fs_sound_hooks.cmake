# File operations that clear the sound output, against a counting fake of
# the mixer's hook.
kest_test(test_fs_sound_hooks SOURCES ${CMAKE_CURRENT_LIST_DIR}/fs_sound_hooks.cpp LIBS core platform)
