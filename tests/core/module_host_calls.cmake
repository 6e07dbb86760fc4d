# The command layer, the error routine and the hunk call nothing of the
# module host, read from the core's object files: they reach it only through
# the hooks it lends them. The host's own calls down show the objects were
# read.
set(_host core/vm.cpp,core/vm_interpreter.cpp,core/vm_recovery.cpp,core/vm_x86.cpp)
add_test(NAME CoreLayers.TheLowerCoreDoesNotCallTheModuleHost
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/object_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/core.dir
                 core/cbuf.cpp!${_host} core/cmd.cpp!${_host} core/error.cpp!${_host} core/hunk.cpp!${_host}
                 SEEN:core/vm.cpp>core/cmd.cpp)
