# The command layer, the error routine and the hunk call nothing of the module host,
# read from the core's object files.
add_test(NAME CoreLayers.TheLowerCoreDoesNotCallTheModuleHost
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/module_host_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/core.dir)
