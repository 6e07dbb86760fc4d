# The print and error routines call nothing of the core above them, read
# from the core's object files: what they do in the units above them those
# units lend them (error steps, print sinks). The callers' arrows show the
# objects were read.
add_test(NAME CoreLayers.TheErrorAndPrintRoutinesAreLeaves
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/object_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/core.dir
                 core/print.cpp= core/error.cpp=core/print.cpp,core/hooks.cpp
                 SEEN:core/cvar.cpp>core/error.cpp SEEN:core/print_outputs.cpp>core/print.cpp)
