# The print and error routines call nothing of the core above them, read
# from the core's object files.
add_test(NAME CoreLayers.TheErrorAndPrintRoutinesAreLeaves
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/leaf_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/core.dir)
