# The question box with the message-box call of the video library replaced
# by one that presses a key, so no display is needed.
kest_test(test_platform_question SOURCES ${CMAKE_CURRENT_LIST_DIR}/question_box_checks.cpp LIBS platform core)
